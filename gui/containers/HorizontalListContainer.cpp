// The horizontal list. Its strip scrolls in a free-position scroll panel
// inside the inner element; the content's width follows its children.
#include "gui/containers/HorizontalListContainer.h"

#include "gui/app/Application.h"
#include "gui/containers/ContainerFocus.h"
#include "gui/core/Element.h"
#include "gui/input/FocusChain.h"
#include "gui/render/FrameBuffer.h"

const CHAR8 gHorizontalListContainerClassName[] = "CHorizontalListContainer";

CHorizontalListContainer::CHorizontalListContainer(CElement *Parent) : CLineContainer(Parent) {
  SetClassInfo(gHorizontalListContainerClassName);
  if (mContent == nullptr) {
    return;
  }
  mContent->SetSizeToContent(TRUE);
  mContent->SetSizeWidthToContent(TRUE);
  CListLayout *Layout = PoolNew<CListLayout>();
  if (Layout != nullptr) {
    Layout->SetOrientation(0);
    mContent->SetLayout(Layout);
    mLayout = Layout;
    Layout->Release();
  }
}

CHorizontalListContainer::~CHorizontalListContainer() = default;

void CHorizontalListContainer::ApplyProperties(const PROPERTY_RECORD *List) {
  CControl::ApplyProperties(List);
  for (const PROPERTY_RECORD *Record = List; Record != nullptr; Record = Record->Next) {
    if (Record->Id == 388) {
      activateOnMove = (UINT8)PropertyU32(Record);
    } else if (Record->Id == 400) {
      stopAtEnds = (UINT8)PropertyU32(Record);
    }
  }
  if (mLayout == nullptr) {
    return;
  }
  mLayout->SetStartOffset((INT32)((float)layoutParameters[346 - 340] * gScaleX));
  mScrollMargin = (INT32)((float)layoutParameters[347 - 340] * gScaleX);
  mLayout->SetSpacing(mScrollMargin);
  mLayout->Arrange(mContent);
}

void CHorizontalListContainer::OnWidthChanged() {
  if (mElement == nullptr || mContent == nullptr) {
    return;
  }
  INT32 Inner = mElement->GetWidth() - 2 * insetX;
  mInner->SetWidth(Inner);
  if (!mContent->GetSizeWidthToContent()) {
    mContent->SetWidth(Inner);
  }
  mScrollPanel->GetElement()->SetWidth(Inner);
}

void CHorizontalListContainer::OnHeightChanged() {
  if (mElement == nullptr || mContent == nullptr) {
    return;
  }
  INT32 Inner = mElement->GetHeight() - 2 * insetY;
  mInner->SetHeight(Inner);
  if (!mContent->GetSizeHeightToContent()) {
    mContent->SetHeight(Inner);
  }
  mScrollPanel->GetElement()->SetHeight(Inner);
}

// A wrapped move comes from the other end of the strip, so it scrolls
// toward the opposite edge.
BOOLEAN CHorizontalListContainer::MoveBeside(BOOLEAN Forward) {
  CElement *Remembered = mElement->GetLinkedElement();
  if (Remembered == nullptr) {
    return FALSE;
  }
  CElement *Candidate = FocusableBeside(mElement, Forward);
  BOOLEAN Wrapped = FALSE;
  if (Candidate == nullptr) {
    if (stopAtEnds) {
      if (!Forward) {
        mElement->SendEventToAncestor(CONTROL_EVENT_LEFT);
      }
      return FALSE;
    }
    CElement *Parent = Remembered->GetParent();
    CElement *End =
        Parent == nullptr ? nullptr : (Forward ? Parent->GetFirstChild() : Parent->GetLastChild());
    if (End != nullptr) {
      Candidate = Forward ? mElement->FindNextFocusable(End) : mElement->FindPrevFocusable(End);
    }
    if (Candidate == nullptr) {
      return FALSE;
    }
    Wrapped = TRUE;
  }
  if (IsInSubtree(mContent, Candidate)) {
    ScrollInWhenBeyond(this, mContent, Candidate, mInner, mScrollMargin, 1, Forward != Wrapped);
  }
  CApplication::GetInstance()->FocusElement(Candidate);
  if (activateOnMove) {
    Candidate->OnKey(UI_KEY_SELECT);
  }
  return TRUE;
}

// The arrow keys scroll before they move the focus; a child focused any
// other way (the pointer on a title the bar cuts off, a page shown again
// with its item focused) is brought in here, so the focused child is always
// whole in the strip.
void CHorizontalListContainer::KeepInView(CElement *Focused) {
  CElement *Child = Focused;
  while (Child != nullptr && Child->GetParent() != mContent) {
    Child = Child->GetParent();
  }
  if (Child == nullptr || mInner == nullptr) {
    return;
  }
  if (!ScrollInWhenBeyond(this, mContent, Child, mInner, mScrollMargin, 1, FALSE)) {
    ScrollInWhenBeyond(this, mContent, Child, mInner, mScrollMargin, 1, TRUE);
  }
}

void CHorizontalListContainer::OnEvent(UINT32 Code) {
  static const UINT32 kKeys[][2] = {
      {CONTROL_EVENT_LEFT, UI_KEY_LEFT},
      {CONTROL_EVENT_RIGHT, UI_KEY_RIGHT},
  };
  if (Code == CONTROL_EVENT_FOCUS_GAINED && mContent != nullptr) {
    KeepInView(CApplication::GetInstance()->lastFocused);
  }
  RouteLineEvent(this, Code, kKeys, 2, TRUE);
}
