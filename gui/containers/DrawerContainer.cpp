// The drawer. Its slide has an animation of its own (the control's serves
// scrolling) that reports to a sink of its own.
#include "gui/containers/DrawerContainer.h"

#include "gui/app/Application.h"
#include "gui/containers/ContainerFocus.h"
#include "gui/core/Element.h"
#include "gui/input/FocusChain.h"
#include "gui/render/FrameBuffer.h"

// Slides a panel in from the right and out again, driven by the pointer. The pointer handlers
// decide when to move and call Slide, which fixes the two end points, starts the animation and
// switches the children in the focus chains. The animation then reports to the sink, which moves
// the outer element between those points and settles it at home. Both sides share the animating,
// open and opening flags: while animating is set, neither pointer handler starts another slide.
void CDrawerSlideSink::Progress(UINT32 Tag, double Value) {
  (void)Tag;
  CElement *Outer = Owner->mElement;
  Outer->SetX((INT32)((double)(Owner->toX - Owner->fromX) * Value + Owner->fromX));
  Outer->SetY((INT32)((double)(Owner->toY - Owner->fromY) * Value + Owner->fromY));
  Outer->SetVisible(TRUE);
  Owner->mContent->SetVisible(TRUE);
}

void CDrawerSlideSink::Finished(UINT32 Tag) {
  (void)Tag;
  CElement *Outer = Owner->mElement;
  // The last progress of a closing slide leaves x at homeX + width, so home is restored in both
  // directions.
  Outer->SetX(Owner->homeX);
  Outer->SetY(Owner->homeY);
  Owner->animating = 0;
  if (Owner->opening) {
    return;
  }
  Outer->SetVisible(FALSE);
  Owner->mContent->SetVisible(FALSE);
  // Slide took the children out of the chains when closing began, so each chain settles its focus
  // once the drawer is hidden.
  for (CKeyListener *Chain : CApplication::GetInstance()->keyListeners) {
    if (Chain != nullptr) {
      Chain->EnsureFocus();
    }
  }
}

CDrawerContainer::CDrawerContainer(CElement *Parent) : CControl(Parent) {
  mSink.Owner = this;
  if (mInner == nullptr) {
    return;
  }
  mContent = PoolNew<CElement>(mInner);
  mSlide = PoolNew<CAnimation>();
  if (mContent == nullptr || mSlide == nullptr) {
    return;
  }
  mContent->SetVisible(FALSE);
  CListLayout *Layout = PoolNew<CListLayout>();
  if (Layout != nullptr) {
    Layout->SetOrientation(0);
    mContent->SetLayout(Layout);
    mLayout = Layout;
    // The content's reference keeps the layout alive from here on; mLayout only borrows it.
    Layout->Release();
  }
  mSlide->mState.Duration = kDrawerSlideMs;
  mSlide->mEasing = EaseInCubic;
  mSlide->mSink = &mSink;
  mSlide->mTag = 0;
  mElement->SetAcceptsPointer(TRUE);
  mElement->SetVisible(TRUE);
}

CDrawerContainer::~CDrawerContainer() {
  // The slide points at mSink, a member, so it must go before the members are destroyed.
  PoolDelete(mSlide);
  mSlide = nullptr;
}

void CDrawerContainer::SetChildrenInFocusOrder(BOOLEAN Enabled) {
  CApplication *App = CApplication::GetInstance();
  for (CElement *Child = mContent->GetFirstChild(); Child != nullptr;
       Child = Child->GetNextSibling()) {
    App->AddToFocusChains(Child, Enabled);
  }
}

void CDrawerContainer::Slide(BOOLEAN Opening) {
  INT32 Width = mElement->GetWidth();
  // With homeX 100 and width 200, opening runs x from 300 to 100 and closing from 100 to 300.
  fromX = Opening ? homeX + Width : homeX;
  fromY = homeY;
  toX = Opening ? homeX : homeX + Width;
  toY = homeY;
  opening = Opening ? 1 : 0;
  animating = 1;
  // Progress reads the end points and Finished reads opening, so all of them are set before the
  // start.
  mSlide->Start();
  open = Opening ? 1 : 0;
  SetChildrenInFocusOrder(Opening);
}

void CDrawerContainer::OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)Buttons, (void)Target;
  if (mSlide == nullptr || animating || open) {
    return;
  }
  // At width 300 the zone is x from 280 up and y up to 20.
  if (X < mElement->GetWidth() - kDrawerCornerZone || Y > kDrawerCornerZone) {
    return;
  }
  // Home is taken once, before the first slide moves the element.
  if (homeNotRecorded) {
    homeX = mElement->GetX();
    homeY = mElement->GetY();
    homeNotRecorded = 0;
  }
  Slide(TRUE);
}

void CDrawerContainer::OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)Y, (void)Buttons;
  if (mSlide == nullptr) {
    return;
  }
  INT32 PointerX = X + (Target != nullptr ? Target->GetScreenX() : mElement->GetScreenX());
  if (!animating && open && PointerX < homeX) {
    Slide(FALSE);
  }
}

BOOLEAN CDrawerContainer::OnKey(UINT32 Key) {
  if (mElement == nullptr || (Key != UI_KEY_UP && Key != UI_KEY_DOWN)) {
    return FALSE;
  }
  CElement *Found = FocusableBeside(mElement, Key == UI_KEY_DOWN);
  if (Found == nullptr) {
    return FALSE;
  }
  CApplication::GetInstance()->FocusElement(Found);
  return TRUE;
}

void CDrawerContainer::OnEvent(UINT32 Code) {
  static const UINT32 kKeys[][2] = {
      {CONTROL_EVENT_UP, UI_KEY_UP},
      {CONTROL_EVENT_DOWN, UI_KEY_DOWN},
  };
  // Up and Down end here even when OnKey moves nothing; a lost focus is passed on to the
  // ancestors.
  RouteLineEvent(this, Code, kKeys, 2, TRUE);
}

void CDrawerContainer::OnWidthChanged() {
  if (mElement == nullptr || mContent == nullptr) {
    return;
  }
  mInner->SetWidth(mElement->GetWidth() - 2 * insetX);
  mContent->SetWidth(mInner->GetWidth());
}

void CDrawerContainer::OnHeightChanged() {
  if (mElement == nullptr || mContent == nullptr) {
    return;
  }
  mInner->SetHeight(mElement->GetHeight() - 2 * insetY);
  mContent->SetHeight(mInner->GetHeight());
}

void CDrawerContainer::ApplyProperties(const PROPERTY_RECORD *List) {
  CControl::ApplyProperties(List);
  if (mLayout == nullptr) {
    return;
  }
  // Direction 0 gives orientation 1 with vertical scaling: a start of 10 at scale 1.5 becomes 15.
  // Values other than 0 and 1 keep the previous settings.
  INT32 Direction = layoutParameters[340 - 340];
  if (Direction == 0 || Direction == 1) {
    float Scale = Direction == 0 ? gScaleY : gScaleX;
    mLayout->SetStartOffset((INT32)((float)layoutParameters[346 - 340] * Scale));
    mLayout->SetSpacing((INT32)((float)layoutParameters[347 - 340] * Scale));
    mLayout->SetOrientation(Direction == 0 ? 1 : 0);
  }
  ShowSlotImage(mContent, IMAGE_NORMAL);
  mLayout->Arrange(mContent);
}
