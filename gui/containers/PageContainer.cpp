// Page containers. The focus moves in two ways: keys that reach the
// container itself walk the application's focus chains, and navigation
// events that its controls raise walk the container's own children from the
// descendant it remembers. The mode (property 353) decides which of those
// events the container serves, which it passes to the container above, and
// whether a search that runs out wraps around.
#include "gui/containers/PageContainer.h"

#include "gui/app/Application.h"
#include "gui/containers/ContainerFocus.h"
#include "gui/containers/HorizontalListContainer.h"
#include "gui/core/Element.h"
#include "gui/input/FocusChain.h"

// Turns keys, navigation events, timer ticks and animation steps into focus moves, callbacks and
// position changes for one page. ApplyProperties stores the mode that OnEvent reads and starts the
// timer whose ticks RaiseTick reports. SlideIn fixes the end points before it starts the
// animation; Progress then moves or fades the element and FinishSlide settles it, with
// gTimedRefreshEnabled at 0 in between. The derived container replaces the mode logic with fixed
// routing and, on a focus change, follows the links between remembered elements to the control it
// reports.
UINT8 gTimedRefreshEnabled = 1;

const CHAR8 gPageContainerClassName[] = "CPageContainer";
const CHAR8 gVelkSetupPageContainerClassName[] = "CVelkSetupPageContainer";

namespace {

constexpr UINT32 kSlideMs = 400;
// A chain of remembered descendants longer than this loops back on itself.
constexpr UINT32 kChainLimit = 0x10000;
} // namespace

// ---- CPageContainer ------------------------------------------------------------------

void CPageTick::OnTimer() {
  mOwner->RaiseTick();
}

CPageContainer::CPageContainer(CElement *Parent) : CControl(Parent) {
  SetClassInfo(gPageContainerClassName);
  slideAnimation = PoolNew<CAnimation>();
  if (slideAnimation != nullptr) {
    slideAnimation->mState.Duration = kSlideMs;
    slideAnimation->mEasing = EaseInCubic;
    // Progress and Finished of this object receive the animation's calls, and the tag tells them
    // apart from those of other animations. If the allocation fails, slideAnimation stays null and
    // SlideIn returns without doing anything.
    slideAnimation->mSink = this;
    slideAnimation->mTag = PAGE_ANIMATION_SLIDE_IN;
  }
}

CPageContainer::~CPageContainer() {
  PoolDelete(slideAnimation);
  slideAnimation = nullptr;
  // The timer calls through mTick, a member of this object, so it must be stopped before the
  // members go. An id of 0 means that no timer was started.
  if (timerId != 0) {
    CTimerService::GetInstance()->StopTimer(timerId);
  }
}

// Both timer paths meet here: mTick for property 354 and the element timer through OnTimer. A tick
// expects no answer, so the third argument is null, where OnKey passes its result byte.
void CPageContainer::RaiseTick() {
  if (mCallback != nullptr) {
    CONTROL_EVENT_RECORD Event = {CONTROL_EVENT_TICK};
    mCallback(mContext, &Event, nullptr);
  }
}

void CPageContainer::OnTimer(UINT32 TimerId) {
  (void)TimerId;
  RaiseTick();
}

void CPageContainer::ApplyProperties(const PROPERTY_RECORD *List) {
  CControl::ApplyProperties(List);
  for (const PROPERTY_RECORD *Record = List; Record != nullptr; Record = Record->Next) {
    UINT32 Value = PropertyU32(Record);
    switch (Record->Id) {
    case 353:
      navigationMode = Value;
      break;
    case 354:
      // A list applied again restarts the tick; two timers would tick twice.
      if (timerId != 0) {
        CTimerService::GetInstance()->StopTimer(timerId);
      }
      // Only the low byte counts, in units of 100 ms: 0x105 gives 5, a tick every 500 ms.
      timerId = CTimerService::GetInstance()->AddCallbackTimer(&mTick, (INT32)(Value & 0xFF));
      break;
    case 405:
      // The record's value is not read: its presence turns clipping on, and no value turns it off
      // here.
      if (mInner != nullptr) {
        mInner->SetClipChildren(TRUE);
      }
      if (mElement != nullptr) {
        mElement->SetClipChildren(TRUE);
      }
      break;
    default:
      break;
    }
  }
}

// Starts at the parent of Found, so the found element's own widget is not asked, and climbs until
// a widget handles End. A list around the element thus gets the chance to go to its own last row.
BOOLEAN CPageContainer::OfferEndToAncestors(CElement *Found) {
  // The offer stops below this container: its own End would search again.
  for (CElement *E = Found->GetParent(); E != nullptr && E != mElement; E = E->GetParent()) {
    CWidget *Widget = E->GetWidget();
    if (Widget != nullptr && Widget->OnKey(UI_KEY_END)) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN CPageContainer::OnKey(UINT32 Key) {
  switch (Key) {
  case UI_KEY_LEFT:
  case UI_KEY_UP:
    // The second search is the wrap and runs only when the first finds nothing. If both fail, the
    // key still goes to the callback below.
    if (FocusThroughChains(this, FOCUS_NAV_PREVIOUS) != nullptr ||
        FocusThroughChains(this, FOCUS_NAV_LAST) != nullptr) {
      return TRUE;
    }
    break;
  case UI_KEY_RIGHT:
  case UI_KEY_DOWN:
  case UI_KEY_NEXT:
    if (FocusThroughChains(this, FOCUS_NAV_NEXT) != nullptr ||
        FocusThroughChains(this, FOCUS_NAV_FIRST) != nullptr) {
      return TRUE;
    }
    break;
  case UI_KEY_HOME:
    CApplication::GetInstance()->FocusFirst();
    return TRUE;
  case UI_KEY_END: {
    CElement *Found = FocusThroughChains(this, FOCUS_NAV_LAST_ENABLED);
    if (Found != nullptr) {
      OfferEndToAncestors(Found);
    }
    // End counts as handled even when nothing was found or no ancestor took the offer, so the
    // callback never sees it, nor Home.
    return TRUE;
  }
  default:
    break;
  }
  if (mCallback == nullptr) {
    return FALSE;
  }
  // Starts at 0, so a callback that leaves the byte alone reports the key as not handled.
  UINT8 Handled = 0;
  CONTROL_EVENT_RECORD Event = {Key};
  mCallback(mContext, &Event, &Handled);
  return Handled != 0;
}

BOOLEAN CPageContainer::IsDetached() const {
  CDesktop *Desktop = CDesktop::GetInstance();
  return mElement == nullptr || mElement->GetParent() == nullptr ||
         (Desktop != nullptr && mElement == Desktop->GetElement());
}

void CPageContainer::PassOn(UINT32 Code) {
  if (mElement != nullptr) {
    mElement->SendEventToAncestor(Code);
  }
}

void CPageContainer::RememberFocus(BOOLEAN FollowSelection) {
  RememberFocusedDescendant(mElement, FollowSelection);
}

void CPageContainer::OnEvent(UINT32 Code) {
  if (IsDetached()) {
    return;
  }
  UINT32 Mode = navigationMode;
  if (Mode == PAGE_NAV_PASS_ALL) {
    PassOn(Code);
    return;
  }
  // IsDetached has already ruled out a null element or parent. Elements without a widget are
  // skipped, so Above is the nearest ancestor that has one.
  CElement *Above = mElement->GetParent();
  while (Above != nullptr && Above->GetWidget() == nullptr) {
    Above = Above->GetParent();
  }
  CDesktop *Desktop = CDesktop::GetInstance();
  BOOLEAN OnDesktop = Above != nullptr && Desktop != nullptr && Above == Desktop->GetElement();
  // Modes above 7 behave like mode 2.
  BOOLEAN Row = Mode == PAGE_NAV_ROW_TAB || Mode > PAGE_NAV_PASS_ALL;
  // Mode 1 wraps only directly on the desktop, where no container above could carry the search on.
  BOOLEAN Wraps = Mode == PAGE_NAV_WRAP || Mode == PAGE_NAV_DOWN_OUT || Mode == PAGE_NAV_UP_OUT ||
                  Mode == PAGE_NAV_VERTICAL_OUT || (OnDesktop && !Row);
  BOOLEAN Forward = TRUE;
  switch (Code) {
  case CONTROL_EVENT_FOCUS_GAINED:
    RememberFocus(!Row);
    return;
  case kPageEventRepaint:
    mElement->Invalidate();
    PassOn(Code);
    return;
  case CONTROL_EVENT_LEFT:
    Forward = FALSE;
    break;
  case CONTROL_EVENT_RIGHT:
    break;
  case CONTROL_EVENT_UP:
  case CONTROL_EVENT_DOWN: {
    BOOLEAN Up = Code == CONTROL_EVENT_UP;
    // Mode 3 drops Up and passes Down on, mode 4 does the reverse, and mode 5 passes both. Modes 2
    // and 6 drop both, so only modes 0 and 1 go on to search with Up and Down.
    BOOLEAN Ignored = Row || Mode == PAGE_NAV_ROW_STOP || (Up && Mode == PAGE_NAV_DOWN_OUT) ||
                      (!Up && Mode == PAGE_NAV_UP_OUT);
    BOOLEAN Passed = (!Up && Mode == PAGE_NAV_DOWN_OUT) || (Up && Mode == PAGE_NAV_UP_OUT) ||
                     Mode == PAGE_NAV_VERTICAL_OUT;
    if (Passed) {
      PassOn(Code);
    }
    if (Ignored || Passed) {
      return;
    }
    Forward = !Up;
    break;
  }
  case CONTROL_EVENT_NEXT:
    if (!Row) {
      PassOn(Code);
      return;
    }
    SearchFocusFrom(mElement, TRUE, TRUE);
    return;
  default:
    return;
  }
  // Left and right of a row never wrap; mode 6 stops where the others pass on.
  if (!SearchFocusFrom(mElement, Forward, Wraps && !Row) && Mode != PAGE_NAV_ROW_STOP &&
      !(Wraps && !Row)) {
    // In mode 1 below another container, Down on the last control arrives here, and the container
    // above can continue the move.
    PassOn(Code);
  }
}

void CPageContainer::SlideIn() {
  if (mElement == nullptr || slideAnimation == nullptr) {
    return;
  }
  // The old run is settled first, so that the position read below is its final one and not a point
  // on the way.
  if (slideAnimation->mState.Running) {
    slideAnimation->Stop();
    FinishSlide();
  }
  finalX = mElement->GetX();
  finalY = mElement->GetY();
  // The pair -1, -1 means that no slide has run yet. Later slides end at the stored home even if
  // the container was moved in the meantime.
  if (homeX == -1 && homeY == -1) {
    homeX = finalX;
    homeY = finalY;
  } else {
    finalX = homeX;
    finalY = homeY;
  }
  slideFromX = finalX + mElement->GetWidth();
  slideFromY = finalY;
  if (fade) {
    mElement->SetVisible(TRUE);
  }
  gTimedRefreshEnabled = 0;
  slideAnimation->Start();
}

void CPageContainer::FinishSlide() {
  // The fade flag serves one run: alpha returns to 255 for the next showing, and the element is
  // hidden instead of moved.
  if (fade) {
    mElement->SetAlpha(255);
    mElement->SetVisible(FALSE);
    fade = 0;
  } else {
    mElement->SetX(finalX);
    mElement->SetY(finalY);
  }
  gTimedRefreshEnabled = 1;
}

void CPageContainer::Finished(UINT32 Tag) {
  if (Tag == PAGE_ANIMATION_SLIDE_IN && mElement != nullptr) {
    FinishSlide();
  }
}

void CPageContainer::Progress(UINT32 Tag, double Value) {
  if (Tag != PAGE_ANIMATION_SLIDE_IN) {
    CControl::Progress(Tag, Value);
    return;
  }
  if (mElement == nullptr) {
    return;
  }
  if (fade) {
    // At Value 0.25 alpha is 191, and at 1.0 it is 0.
    mElement->SetAlpha((UINT8)((1.0 - Value) * 255.0));
    return;
  }
  // With a final X of 100 and a width of 800 the slide starts at 900; at Value 0.25 X is 900 - 200
  // = 700.
  mElement->SetX((INT32)(slideFromX + (double)(finalX - slideFromX) * Value));
  mElement->SetY((INT32)(slideFromY + (double)(finalY - slideFromY) * Value));
}

// ---- CVelkSetupPageContainer ------------------------------------------------------------

CVelkSetupPageContainer::CVelkSetupPageContainer(CElement *Parent) : CPageContainer(Parent) {
  SetClassInfo(gVelkSetupPageContainerClassName);
}

BOOLEAN CVelkSetupPageContainer::OnKey(UINT32 Key) {
  return CWidget::OnKey(Key);
}

void CVelkSetupPageContainer::OnEvent(UINT32 Code) {
  if (IsDetached()) {
    return;
  }
  switch (Code) {
  case CONTROL_EVENT_LEFT:
  case CONTROL_EVENT_RIGHT:
    for (CElement *Child = mElement->GetFirstChild(); Child != nullptr;
         Child = Child->GetNextSibling()) {
      CWidget *Widget = Child->GetWidget();
      if (Widget != nullptr && Widget->IsKindOf(gHorizontalListContainerClassName)) {
        // The strip's answer is ignored and the event goes no further up, whether or not a strip
        // was found.
        Widget->OnKey(Code == CONTROL_EVENT_LEFT ? UI_KEY_LEFT : UI_KEY_RIGHT);
        break;
      }
    }
    return;
  case CONTROL_EVENT_NEXT:
    PassOn(Code);
    return;
  case CONTROL_EVENT_FOCUS_GAINED:
    break;
  default:
    return;
  }
  // Must precede the walk below, which reads the links that remembering the focus updates.
  RememberFocus(TRUE);
  CElement *Page = mElement->GetLinkedElement();
  CWidget *PageWidget = Page != nullptr ? Page->GetWidget() : nullptr;
  if (PageWidget == nullptr || !PageWidget->IsKindOf(gPageContainerClassName)) {
    return;
  }
  // A page with no link of its own is itself the end, and its own context is then reported.
  CElement *End = Page;
  for (UINT32 Steps = 0; Steps < kChainLimit; ++Steps) {
    CElement *Next = End->GetLinkedElement();
    if (Next == nullptr) {
      break;
    }
    End = Next;
  }
  // Every remembered descendant was a focused control or a container (both
  // controls), so the end of the chain is a control's element.
  CControl *Focused = static_cast<CControl *>(End->GetWidget());
  if (Focused != nullptr && mCallback != nullptr) {
    CONTROL_EVENT_RECORD Event = {PAGE_EVENT_FOCUSED_CONTROL};
    // For this event the third argument carries the focused control's context, not a result byte,
    // so the callback must check the event code before using it.
    mCallback(mContext, &Event, Focused->GetContext());
  }
}
