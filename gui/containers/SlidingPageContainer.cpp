// The sliding page container. Its slide-in is the page container's, reported
// through the page container's own handling, so that it moves between the
// positions the slide-in records; the second slide reports to the handling
// here, between the positions its owner gives. The property-354 tick is the
// page container's too: one timer, one event 23 per period.
#include "gui/containers/SlidingPageContainer.h"

#include "gui/app/Application.h"
#include "gui/containers/ContainerFocus.h"
#include "gui/core/Element.h"

namespace {
constexpr UINT32 kSlideMs = 400;
} // namespace

CSlidingPageContainer::CSlidingPageContainer(CElement *Parent) : CPageContainer(Parent) {
  slide.mState.Duration = kSlideMs;
  slide.mEasing = EaseInCubic;
  slide.mSink = this;
  slide.mTag = PAGE_ANIMATION_SLIDE;
}

void CSlidingPageContainer::Slide(INT32 FromX, INT32 FromY, INT32 ToX, INT32 ToY) {
  slide.Stop();
  slideStartX = FromX;
  slideStartY = FromY;
  slideEndX = ToX;
  slideEndY = ToY;
  slideFinalX = ToX;
  slideFinalY = ToY;
  sliding = TRUE;
  slide.Start();
}

void CSlidingPageContainer::Finished(UINT32 Tag) {
  if (Tag != PAGE_ANIMATION_SLIDE) {
    CPageContainer::Finished(Tag);
    return;
  }
  if (mElement != nullptr) {
    mElement->SetX(slideFinalX);
    mElement->SetY(slideFinalY);
  }
  sliding = FALSE;
}

void CSlidingPageContainer::Progress(UINT32 Tag, double Value) {
  if (Tag != PAGE_ANIMATION_SLIDE) {
    CPageContainer::Progress(Tag, Value);
    return;
  }
  if (mElement != nullptr) {
    mElement->SetX((INT32)((double)(slideEndX - slideStartX) * Value + slideStartX));
    mElement->SetY((INT32)((double)(slideEndY - slideStartY) * Value + slideStartY));
  }
}

void CSlidingPageContainer::OnEvent(UINT32 Code) {
  if (mElement == nullptr) {
    return;
  }
  switch (Code) {
  case CONTROL_EVENT_LEFT:
  case CONTROL_EVENT_UP:
    SearchFocusFrom(mElement, FALSE, TRUE);
    break;
  case CONTROL_EVENT_RIGHT:
  case CONTROL_EVENT_DOWN:
  case CONTROL_EVENT_NEXT:
    SearchFocusFrom(mElement, TRUE, TRUE);
    break;
  case CONTROL_EVENT_FOCUS_GAINED:
    RememberFocus(TRUE);
    break;
  default:
    break;
  }
}
