// The scroll panel and the vertical list container.
//
// The list's current item is the container element's linked element: it
// stays when the focus leaves the list, and a focus search from an ancestor
// enters the list there first. Keys arrive as the events the rows raise
// (the scroll panel passes them up); Up and Down move to the neighbour of
// the current item and scroll it into view, the page keys scroll by a page
// and focus the first row that is then wholly inside.
#include "gui/containers/ScrollPanel.h"

#include "gfx/SkCanvas.h"
#include "gfx/SkPaint.h"
#include "gui/app/Application.h"
#include "gui/containers/ContainerFocus.h"
#include "gui/core/Element.h"
#include "gui/render/FrameBuffer.h"

const CHAR8 gVerticalListContainerClassName[] = "CVerticalListContainer";

namespace {
constexpr INT32 kThumbMinimum = 10;
} // namespace

SCROLL_THUMB ScrollThumb(INT32 Viewport, INT32 Content, INT32 ContentY) {
  SCROLL_THUMB Thumb = {0, kThumbMinimum};
  if (Content <= 0) {
    return Thumb;
  }
  // 64-bit products: a long list times a tall viewport leaves 32 bits.
  INT64 Hidden = (INT64)(Content - Viewport) * Viewport / Content;
  Thumb.Length = Hidden == Viewport ? kThumbMinimum : (INT32)(Viewport - Hidden);
  Thumb.Top = (INT32)(-((INT64)Viewport * ContentY / Content));
  if (Viewport < Thumb.Length + Thumb.Top) {
    Thumb.Top = Viewport - Thumb.Length;
  }
  return Thumb;
}

// ---- CScrollPanel ----------------------------------------------------------------------

CScrollPanel::CScrollPanel(CElement *Parent, INT32 Mode)
    : mode(Mode),
      kineticScroller(Mode == SCROLL_MODE_VERTICAL_LIST ? DRAG_MODE_VERTICAL : DRAG_MODE_BOTH) {
  if (Parent == nullptr) {
    return;
  }
  CElement *Viewport = PoolNew<CElement>(Parent);
  if (Viewport == nullptr) {
    return;
  }
  Viewport->SetWidget(this);
  Viewport->SetClipChildren(TRUE);
  Viewport->SetAcceptsPointer(TRUE);
  Viewport->SetHasContent(TRUE);
  mViewportUpdate = CMemberUpdate<CScrollPanel>::Listen(Viewport, ELEMENT_NOTIFY_Y, this,
                                                        &CScrollPanel::InvalidateViewport);
}

CScrollPanel::~CScrollPanel() {
  CMemberUpdate<CScrollPanel>::Drop(&mViewportUpdate);
  CMemberUpdate<CScrollPanel>::Drop(&mContentUpdate);
}

void CScrollPanel::InvalidateViewport() {
  if (mElement != nullptr) {
    mElement->Invalidate();
  }
}

void CScrollPanel::SetContent(CElement *Content) {
  CMemberUpdate<CScrollPanel>::Drop(&mContentUpdate);
  content = Content;
  kineticScroller.SetTarget(Content);
  SetRange();
  // The range follows the content's size; the thumb also follows its
  // position, which the viewport's own listener would never see.
  mContentUpdate = CMemberUpdate<CScrollPanel>::Listen(
      Content, ELEMENT_NOTIFY_Y | ELEMENT_NOTIFY_WIDTH | ELEMENT_NOTIFY_HEIGHT, this,
      &CScrollPanel::SetRange);
}

void CScrollPanel::SetRange() {
  if (mElement == nullptr || content == nullptr) {
    return;
  }
  kineticScroller.SetBounds(DragBound(mElement->GetWidth() - content->GetWidth()), DragBound(0),
                            DragBound(mElement->GetHeight() - content->GetHeight()), DragBound(0));
  InvalidateViewport();
}

BOOLEAN CScrollPanel::HasThumb() const {
  return mElement != nullptr && content != nullptr && content->GetHeight() > mElement->GetHeight();
}

void CScrollPanel::Paint(SkCanvas *Canvas) {
  if (mode != SCROLL_MODE_VERTICAL_LIST || !HasThumb()) {
    return;
  }
  INT32 W = mElement->GetWidth();
  SCROLL_THUMB Thumb = ScrollThumb(mElement->GetHeight(), content->GetHeight(), content->GetY());
  SkPaint Paint;
  Paint.setColor(kThumbColour);
  Canvas->drawRectCoords((SkScalar)(W - kThumbLeft), (SkScalar)Thumb.Top,
                         (SkScalar)(W - kThumbRight), (SkScalar)(Thumb.Top + Thumb.Length), Paint);
}

// A press that reaches the panel from a row keeps the row's coordinates; the
// thumb is hit-tested in the viewport's.
void CScrollPanel::OnLeftDown(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)Buttons;
  thumbPressed = FALSE;
  if (mElement != nullptr && mode == SCROLL_MODE_VERTICAL_LIST && HasThumb()) {
    if (Target != nullptr && Target != mElement) {
      X += Target->GetScreenX() - mElement->GetScreenX();
      Y += Target->GetScreenY() - mElement->GetScreenY();
    }
    INT32 W = mElement->GetWidth();
    SCROLL_THUMB Thumb = ScrollThumb(mElement->GetHeight(), content->GetHeight(), content->GetY());
    thumbPressed = X > W - kThumbLeft && X <= W - kThumbRight && Y > Thumb.Top &&
                   Y <= Thumb.Top + Thumb.Length;
  }
  kineticScroller.tracker.thumbDrag = thumbPressed ? 1 : 0;
  kineticScroller.Press();
}

void CScrollPanel::OnLeftUp(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  kineticScroller.Fling();
  CWidget::OnLeftUp(X, Y, Buttons, Target);
}

void CScrollPanel::OnEvent(UINT32 Code) {
  BOOLEAN Passed = Code == 3 || (Code >= CONTROL_EVENT_LEFT && Code <= CONTROL_EVENT_DOWN) ||
                   Code == CONTROL_EVENT_SHOW_FOCUSED || Code == CONTROL_EVENT_NEXT ||
                   (Code >= CONTROL_EVENT_PAGE_UP && Code <= CONTROL_EVENT_END) ||
                   Code == CONTROL_EVENT_FOCUS_GAINED || Code == CONTROL_EVENT_FOCUS_LOST;
  if (Passed && mElement != nullptr) {
    mElement->SendEventToAncestor(Code);
  }
}

// ---- CVerticalListContainer --------------------------------------------------------------

CVerticalListContainer::CVerticalListContainer(CElement *Parent) : CControl(Parent) {
  SetClassInfo(gVerticalListContainerClassName);
  if (mInner == nullptr) {
    return;
  }
  scrollPanel = PoolNew<CScrollPanel>(mInner, SCROLL_MODE_VERTICAL_LIST);
  if (scrollPanel == nullptr) {
    return;
  }
  if (scrollPanel->GetElement() == nullptr) {
    // Without a viewport nothing else holds the panel.
    scrollPanel->Release();
    scrollPanel->Release();
    scrollPanel = nullptr;
    return;
  }
  // The viewport holds one reference, the container keeps the other.
  content = PoolNew<CVerticalListElement>(scrollPanel->GetElement());
  if (content == nullptr) {
    return;
  }
  content->SetSizeToContent(FALSE);
  content->SetSizeHeightToContent(TRUE);
  scrollPanel->SetContent(content);
  listLayout = PoolNew<CListLayout>();
  if (listLayout != nullptr) {
    listLayout->SetOrientation(1);
    content->SetLayout(listLayout);
    listLayout->Release();
  }
}

CVerticalListContainer::~CVerticalListContainer() {
  if (scrollPanel != nullptr) {
    scrollPanel->Release();
    scrollPanel = nullptr;
  }
}

// The inner element, the content (unless it sizes itself on that axis) and
// the viewport take the outer size less the insets.
void CVerticalListContainer::FollowSize(BOOLEAN Width) {
  if (mElement == nullptr || mInner == nullptr) {
    return;
  }
  INT32 Size = Width ? mElement->GetWidth() - 2 * insetX : mElement->GetHeight() - 2 * insetY;
  CElement *Viewport = scrollPanel != nullptr ? scrollPanel->GetElement() : nullptr;
  BOOLEAN ContentSizesItself = content == nullptr || (Width ? content->GetSizeWidthToContent()
                                                            : content->GetSizeHeightToContent());
  CElement *Followers[] = {mInner, ContentSizesItself ? nullptr : content, Viewport};
  for (CElement *E : Followers) {
    if (E != nullptr && Width) {
      E->SetWidth(Size);
    } else if (E != nullptr) {
      E->SetHeight(Size);
    }
  }
}

void CVerticalListContainer::ApplyProperties(const PROPERTY_RECORD *List) {
  CControl::ApplyProperties(List);
  if (listLayout == nullptr) {
    return;
  }
  listLayout->SetStartOffset((INT32)((float)layoutParameters[6] * gScaleX));
  listLayout->SetSpacing(MarginX());
  listLayout->Arrange(content);
}

INT32 CVerticalListContainer::MarginY() const {
  return (INT32)((float)layoutParameters[7] * gScaleY);
}

INT32 CVerticalListContainer::MarginX() const {
  return (INT32)((float)layoutParameters[7] * gScaleX);
}

void CVerticalListContainer::ScrollElementIntoView(CElement *Target, UINT32 Mode, INT32 Margin) {
  ScrollIntoView(content, Target, mInner, Margin, 0, Mode);
}

// Up and Down from the current item; with nothing before or after it they
// act as Home and End.
BOOLEAN CVerticalListContainer::StepFocus(BOOLEAN Forward) {
  CElement *Current = mElement->GetLinkedElement();
  if (Current == nullptr || content == nullptr) {
    return TRUE;
  }
  CElement *Found = Forward ? content->FindNextFocusable(Current->GetNextSibling())
                            : content->FindPrevFocusable(Current->GetPrevSibling());
  if (Found == nullptr) {
    return Edge(Forward, TRUE);
  }
  // The row comes into view from whichever side it lies on: after the
  // pointer scrolled the list, the neighbour may lie past either edge.
  if (IsInSubtree(content, Found) &&
      !ScrollInWhenBeyond(this, content, Found, mInner, MarginY(), 0, FALSE)) {
    ScrollInWhenBeyond(this, content, Found, mInner, MarginY(), 0, TRUE);
  }
  CApplication::GetInstance()->FocusElement(Found);
  return TRUE;
}

// The first row whose focusable element lies strictly inside the container.
void CVerticalListContainer::FocusFirstInside() {
  INT32 Top = mElement->GetScreenY();
  INT32 Bottom = Top + mElement->GetHeight();
  for (CElement *Child = content->GetFirstChild(); Child != nullptr;
       Child = Child->GetNextSibling()) {
    CElement *Found = content->FindNextFocusable(Child);
    if (Found != nullptr && Found->GetScreenY() > Top && Found->GetScreenY() < Bottom) {
      CApplication::GetInstance()->FocusElement(Found);
      return;
    }
  }
}

void CVerticalListContainer::PageUp() {
  INT32 Height = mElement->GetHeight();
  if (content->GetHeight() < Height) {
    return;
  }
  INT32 Top = mElement->GetScreenY();
  INT32 Page = Height;
  for (CElement *Child = content->GetFirstChild(); Child != nullptr;
       Child = Child->GetNextSibling()) {
    INT32 ChildTop = Child->GetScreenY();
    INT32 ChildBottom = ChildTop + Child->GetHeight();
    if (ChildTop < Top && ChildBottom > Top) {
      Page -= ChildBottom - Top;
      break;
    }
  }
  INT32 Y = content->GetY();
  if (Y == 0) {
    return;
  }
  INT32 Step = -Y < Page ? -Y : Page;
  content->SetY(Y + Step);
  if (Step != 0) {
    FocusFirstInside();
  }
}

void CVerticalListContainer::PageDown() {
  INT32 Height = mElement->GetHeight();
  if (content->GetHeight() < Height) {
    return;
  }
  INT32 Top = mElement->GetScreenY();
  INT32 Bottom = Top + Height;
  INT32 Page = Height;
  for (CElement *Child = content->GetFirstChild(); Child != nullptr;
       Child = Child->GetNextSibling()) {
    INT32 ChildTop = Child->GetScreenY();
    if (ChildTop < Bottom && ChildTop + Child->GetHeight() > Bottom) {
      Page = ChildTop - Top;
      break;
    }
  }
  INT32 Y = content->GetY();
  INT32 Rest = content->GetHeight() + Y - Page;
  if (Rest <= 0) {
    return;
  }
  INT32 Step = Rest > Page ? Page : content->GetHeight() + Y - Height;
  content->SetY(Y - Step);
  if (Step != 0) {
    FocusFirstInside();
  }
}

// Home and End: the first or last visible row, scrolled to its edge when the
// content is taller than the viewport. Key 25 only lets the containers
// remember the last row: it is told focus gained and lost at once.
BOOLEAN CVerticalListContainer::Edge(BOOLEAN Last, BOOLEAN MoveFocus) {
  CElement *Row = Last ? content->GetLastChild() : content->GetFirstChild();
  while (Row != nullptr && !Row->GetVisible()) {
    Row = Last ? Row->GetPrevSibling() : Row->GetNextSibling();
  }
  if (Row == nullptr) {
    return TRUE;
  }
  if (content->GetHeight() > mInner->GetHeight()) {
    ScrollElementIntoView(Row, Last ? 2 : 1, MarginX());
  }
  CElement *Found = Last ? content->FindPrevFocusable(Row) : content->FindNextFocusable(Row);
  if (Found == nullptr) {
    return TRUE;
  }
  if (MoveFocus) {
    CApplication::GetInstance()->FocusElement(Found);
  } else {
    Found->OnFocusGained();
    Found->OnFocusLost();
  }
  return TRUE;
}

BOOLEAN CVerticalListContainer::OnKey(UINT32 Key) {
  if (mElement == nullptr || content == nullptr || mInner == nullptr) {
    return FALSE;
  }
  switch (Key) {
  case UI_KEY_UP:
    return StepFocus(FALSE);
  case UI_KEY_DOWN:
    return StepFocus(TRUE);
  case UI_KEY_PAGE_UP:
    PageUp();
    return TRUE;
  case UI_KEY_PAGE_DOWN:
    PageDown();
    return TRUE;
  case UI_KEY_HOME:
    return Edge(FALSE, TRUE);
  case UI_KEY_END:
    return Edge(TRUE, TRUE);
  case kListKeyRememberEnd:
    return Edge(TRUE, FALSE);
  default:
    return FALSE;
  }
}

void CVerticalListContainer::ShowFocused() {
  CElement *Focused = CApplication::GetInstance()->lastFocused;
  if (IsInSubtree(content, Focused) &&
      !ScrollInWhenBeyond(this, content, Focused, mInner, MarginY(), 0, TRUE)) {
    ScrollInWhenBeyond(this, content, Focused, mInner, MarginY(), 0, FALSE);
  }
}

void CVerticalListContainer::OnEvent(UINT32 Code) {
  if (mElement == nullptr) {
    return;
  }
  static const UINT32 kEventKeys[][2] = {
      {CONTROL_EVENT_UP, UI_KEY_UP},           {CONTROL_EVENT_DOWN, UI_KEY_DOWN},
      {CONTROL_EVENT_PAGE_UP, UI_KEY_PAGE_UP}, {CONTROL_EVENT_PAGE_DOWN, UI_KEY_PAGE_DOWN},
      {CONTROL_EVENT_HOME, UI_KEY_HOME},       {CONTROL_EVENT_END, UI_KEY_END},
  };
  for (const UINT32 *Entry : kEventKeys) {
    if (Entry[0] == Code) {
      OnKey(Entry[1]);
      return;
    }
  }
  switch (Code) {
  case 3:
    ApplyParentChildOrder(mElement, FALSE);
    mElement->Invalidate();
    return;
  case CONTROL_EVENT_SHOW_FOCUSED:
    if (content != nullptr && mInner != nullptr) {
      ShowFocused();
    }
    return;
  case CONTROL_EVENT_FOCUS_GAINED:
    RememberFocusedDescendant(mElement, TRUE);
    return;
  case CONTROL_EVENT_FOCUS_LOST:
    return;
  default:
    mElement->SendEventToAncestor(Code);
    return;
  }
}
