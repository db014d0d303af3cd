// The page containers: focus navigation by mode from the events their
// controls raise, the keys that reach the container itself, the slide-in
// and fade on the screen, the property-354 tick on the virtual clock, the
// sliding container's wrap-around and second slide, and the Advanced Mode
// container's tab strip and focused-control report.
#include <gtest/gtest.h>

#include "gui/containers/HorizontalListContainer.h"
#include "gui/containers/PageContainer.h"
#include "gui/containers/SlidingPageContainer.h"
#include "tests/gui/ContainerFixture.h"

namespace {

using guitest::PropertyList;

class PageContainerTest : public guitest::ContainerTest {
protected:
  /// A page of Count items 20 px apart under Parent (the page layer by default).
  template <typename T = CPageContainer>
  T *Page(UINT32 Mode, int Count = 3, CElement *Parent = nullptr, std::vector<UINT32> States = {}) {
    T *P = Make<T>(Parent != nullptr ? Parent : Layer);
    PropertyList List;
    List.U32(303, 100).U32(304, 100).U32(353, Mode);
    Lists.push_back(std::move(List));
    P->ApplyProperties(Lists.back().Head());
    Items.clear();
    for (int I = 0; I < Count; ++I) {
      UINT32 State = (size_t)I < States.size() ? States[I] : CONTROL_STATE_NORMAL;
      Items.push_back(Item(P->GetElement(), 0, I * 20, 20, 10, State));
    }
    return P;
  }

  /// The index of the focused item; -1 for none or another element.
  int FocusedItem() const {
    for (size_t I = 0; I < Items.size(); ++I) {
      if (Items[I]->GetElement() == Focused()) {
        return (int)I;
      }
    }
    return -1;
  }

  void FocusItem(int Index) {
    App->FocusElement(Items[Index]->GetElement());
    TakeNavigation();
  }

  std::vector<CControl *> Items;
  std::vector<PropertyList> Lists;
};

// The controls raise the keys as events; the page serves them by its mode.
TEST_F(PageContainerTest, NavigationEventsByMode) {
  struct Case {
    UINT32 Mode;
    bool OnDesktop;
    int Start;
    UINT32 Key;
    int Expected;
    std::vector<UINT32> Passed;
  } const Cases[] = {
      {1, true, 2, UI_KEY_DOWN, 0, {}},         // on the desktop the search wraps
      {1, false, 2, UI_KEY_DOWN, 2, {0x9009}},  // elsewhere it is passed on
      {1, false, 0, UI_KEY_DOWN, 1, {}},        //
      {1, false, 1, UI_KEY_LEFT, 0, {}},        //
      {0, false, 2, UI_KEY_RIGHT, 0, {}},       // mode 0 wraps anywhere
      {0, false, 0, UI_KEY_UP, 2, {}},          //
      {0, false, 1, UI_KEY_NEXT, 1, {0x900D}},  // Tab is passed on
      {6, false, 1, UI_KEY_UP, 1, {}},          // mode 6 ignores up and down
      {6, false, 1, UI_KEY_DOWN, 1, {}},        //
      {6, false, 2, UI_KEY_RIGHT, 2, {}},       // and stops at the last control
      {6, false, 1, UI_KEY_RIGHT, 2, {}},       //
      {3, false, 1, UI_KEY_DOWN, 1, {0x9009}},  // mode 3 passes down on
      {3, false, 1, UI_KEY_UP, 1, {}},          // and ignores up
      {3, false, 2, UI_KEY_RIGHT, 0, {}},       //
      {4, false, 1, UI_KEY_UP, 1, {0x9008}},    //
      {4, false, 1, UI_KEY_DOWN, 1, {}},        //
      {5, false, 1, UI_KEY_DOWN, 1, {0x9009}},  //
      {2, false, 2, UI_KEY_NEXT, 0, {}},        // Tab wraps in a row
      {2, false, 2, UI_KEY_RIGHT, 2, {0x9007}}, // left and right never do
      {2, false, 1, UI_KEY_DOWN, 1, {}},        //
      {9, false, 0, UI_KEY_LEFT, 0, {0x9006}},  // modes above 7 are rows
      {7, false, 0, UI_KEY_RIGHT, 0, {0x9007}}, // mode 7 passes everything on
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << "mode " << C.Mode << " start " << C.Start << " key " << C.Key
                                    << (C.OnDesktop ? " on the desktop" : ""));
    Sink = nullptr;
    CElement *Parent = C.OnDesktop ? Layer : Host();
    CPageContainer *P = Page(C.Mode, 3, Parent);
    FocusItem(C.Start);
    EXPECT_EQ(P->GetElement()->GetLinkedElement(),
              C.Mode == 7 ? nullptr : Items[C.Start]->GetElement());
    EXPECT_TRUE(Items[C.Start]->OnKey(C.Key));
    EXPECT_EQ(FocusedItem(), C.Expected);
    EXPECT_EQ(TakeNavigation(), C.Passed);
    App->ClearFocusChains();
    if (C.OnDesktop) {
      Layer->RemoveChild(P->GetElement());
    } else {
      Root->RemoveChild(Parent);
    }
  }
}

TEST_F(PageContainerTest, NothingFocusableLeavesTheFocusAlone) {
  for (UINT32 Mode = 0; Mode <= 9; ++Mode) {
    CPageContainer *P = Page(
        Mode, 3, Host(), {CONTROL_STATE_DISABLED, CONTROL_STATE_DISABLED, CONTROL_STATE_HIDDEN});
    CControl *Outside = Item(Root, 150, 0);
    App->FocusElement(Outside->GetElement());
    for (UINT32 Code : {0x9006u, 0x9007u, 0x9008u, 0x9009u, 0x900Du}) {
      P->OnEvent(Code);
      EXPECT_EQ(Focused(), Outside->GetElement()) << "mode " << Mode << " event " << Code;
    }
    App->ClearFocusChains();
    Root->RemoveChild(Outside->GetElement());
    Root->RemoveChild(Sink->GetElement());
  }
}

// A remembered control that left the page (and was freed) is forgotten
// before any search starts from it.
TEST_F(PageContainerTest, ARemovedRememberedControlIsForgotten) {
  CPageContainer *P = Page(0, 3, Host());
  FocusItem(1);
  App->ClearFocusChains();
  P->GetElement()->RemoveChild(Items[1]->GetElement());
  Items[0]->JoinFocusChains();
  Items[2]->JoinFocusChains();
  P->OnEvent(CONTROL_EVENT_DOWN);
  EXPECT_EQ(P->GetElement()->GetLinkedElement(), Items[0]->GetElement());
  EXPECT_EQ(Focused(), Items[0]->GetElement());
}

/// A widget that handles every key and records it (the tab strip, a group).
class CTabStrip : public guitest::CEventSink {
public:
  BOOLEAN OnKey(UINT32 Key) override {
    Keys.push_back(Key);
    return TRUE;
  }
  std::vector<UINT32> Keys;
};

UINT8 mHandleKeys = 0;
std::vector<UINT32> mKeysSeen;
VOID KeyCallback(VOID *, CONTROL_EVENT_RECORD *Event, VOID *Data) {
  mKeysSeen.push_back(Event->Code);
  if (Data != nullptr) {
    *static_cast<UINT8 *>(Data) = mHandleKeys;
  }
}

// Keys that reach the container walk the focus chains in joining order.
TEST_F(PageContainerTest, KeysWalkTheFocusChainsAndTheRestGoToTheCallback) {
  CPageContainer *P = Page(1, 3);
  FocusItem(0);
  EXPECT_TRUE(P->OnKey(UI_KEY_UP));
  EXPECT_EQ(FocusedItem(), 2);
  EXPECT_TRUE(P->OnKey(UI_KEY_NEXT));
  EXPECT_EQ(FocusedItem(), 0);
  EXPECT_TRUE(P->OnKey(UI_KEY_RIGHT));
  EXPECT_EQ(FocusedItem(), 1);
  EXPECT_TRUE(P->OnKey(UI_KEY_HOME));
  EXPECT_EQ(FocusedItem(), 0);
  // End focuses the last enabled element and offers End to its ancestors
  // below the container.
  CElement *Group = Box(P->GetElement(), 0, 70, 50, 20, 0);
  CTabStrip *GroupWidget = PoolNew<CTabStrip>();
  Group->SetWidget(GroupWidget);
  GroupWidget->Release();
  CControl *Last = Item(Group, 0, 0);
  Item(P->GetElement(), 30, 70, 20, 10, CONTROL_STATE_DISABLED);
  EXPECT_TRUE(P->OnKey(UI_KEY_END));
  EXPECT_EQ(Focused(), Last->GetElement());
  EXPECT_EQ(GroupWidget->Keys, std::vector<UINT32>({UI_KEY_END}));
  P->SetCallback(KeyCallback);
  P->SetContext(reinterpret_cast<VOID *>(0x55));
  mHandleKeys = 0;
  EXPECT_FALSE(P->OnKey(UI_KEY_SELECT));
  mHandleKeys = 1;
  EXPECT_TRUE(P->OnKey(UI_KEY_SELECT));
  EXPECT_EQ(mKeysSeen, std::vector<UINT32>({UI_KEY_SELECT, UI_KEY_SELECT}));
}

TEST_F(PageContainerTest, SlideInComesFromTheRightAndEndsAtHome) {
  CPageContainer *P = Page(1, 0);
  CElement *E = P->GetElement();
  E->SetX(40);
  E->SetY(10);
  E->SetBackgroundColour(0xff20c040);
  Pass(0);
  Pass();
  EXPECT_EQ(Screen(50, 50), 0x20c040u);
  P->SlideIn();
  EXPECT_EQ(gTimedRefreshEnabled, 0);
  Pass(200); // t = 0.5, eased 0.125: 140 - 100 x 0.125
  EXPECT_EQ(E->GetX(), 127);
  Pass();
  EXPECT_NE(Screen(50, 50), 0x20c040u) << "the page has left its place";
  EXPECT_EQ(Screen(130, 50), 0x20c040u);
  // A second slide ends the first at home and starts again from there.
  P->SlideIn();
  EXPECT_EQ(E->GetX(), 40);
  Pass(100);
  EXPECT_GT(E->GetX(), 130);
  E->SetY(30); // moved meanwhile: every slide still ends at home
  P->SlideIn();
  Pass(400);
  EXPECT_EQ(E->GetX(), 40);
  EXPECT_EQ(E->GetY(), 10);
  EXPECT_EQ(gTimedRefreshEnabled, 1);
  Pass();
  EXPECT_EQ(Screen(50, 50), 0x20c040u);
  EXPECT_EQ(Screen(145, 50), 0u);
}

TEST_F(PageContainerTest, FadeOutHidesThePage) {
  CPageContainer *P = Page(1, 0);
  CElement *E = P->GetElement();
  E->SetVisible(FALSE);
  P->fade = 1;
  P->SlideIn();
  EXPECT_TRUE(E->GetVisible());
  Pass(200);
  EXPECT_EQ(E->GetAlpha(), (UINT8)((1.0 - 0.125) * 255));
  EXPECT_EQ(E->GetX(), 0);
  Pass(200);
  EXPECT_FALSE(E->GetVisible());
  EXPECT_EQ(E->GetAlpha(), 255);
  EXPECT_EQ(P->fade, 0);
}

// One timer per container, the sliding one too: event 23 once a period.
TEST_F(PageContainerTest, Property354TicksOnceAPeriod) {
  CPageContainer *Plain = Page(1, 0);
  CSlidingPageContainer *Sliding = Page<CSlidingPageContainer>(1, 0);
  for (CPageContainer *P : std::vector<CPageContainer *>{Plain, Sliding}) {
    PropertyList List;
    List.U32(354, 0x30A); // the low byte: 10 ticks of 100 ms
    P->ApplyProperties(List.Head());
    P->ApplyProperties(List.Head()); // applied again: still one timer
    EXPECT_EQ(P->timerId & kCallbackTimerBit, kCallbackTimerBit);
    Bind(P);
  }
  Pass(0);
  for (int Step = 0; Step < 30; ++Step) {
    Pass(100);
  }
  EXPECT_EQ(Codes(), std::vector<UINT32>(6, CONTROL_EVENT_TICK));
  // A destroyed container stops its timer.
  UINT32 Id = Plain->timerId;
  Layer->RemoveChild(Plain->GetElement());
  EXPECT_FALSE(CTimerService::GetInstance()->mCallbackTimers[Id & ~kCallbackTimerBit].Active);
  PropertyList Zero;
  Zero.U32(354, 0x100);
  Sliding->ApplyProperties(Zero.Head());
  EXPECT_EQ(Sliding->timerId, kTimerRefused);
}

TEST_F(PageContainerTest, SlidingContainerWrapsAroundItsChildren) {
  CSlidingPageContainer *P = Page<CSlidingPageContainer>(1, 4, Host(), {0, 1, 0, 0});
  // Nothing remembered yet: down starts at the first child.
  P->OnEvent(CONTROL_EVENT_DOWN);
  EXPECT_EQ(FocusedItem(), 0);
  struct Case {
    int Start;
    UINT32 Key;
    int Expected;
  } const Cases[] = {
      {3, UI_KEY_DOWN, 0}, {3, UI_KEY_RIGHT, 0}, {3, UI_KEY_NEXT, 0}, {0, UI_KEY_UP, 3},
      {0, UI_KEY_LEFT, 3}, {0, UI_KEY_DOWN, 2},  {2, UI_KEY_UP, 0},
  };
  for (const Case &C : Cases) {
    FocusItem(C.Start);
    EXPECT_TRUE(Items[C.Start]->OnKey(C.Key));
    EXPECT_EQ(FocusedItem(), C.Expected) << C.Start << " " << C.Key;
    EXPECT_TRUE(TakeNavigation().empty()) << "nothing is passed on";
  }
}

TEST_F(PageContainerTest, SlidingContainerWithEveryChildDisabledKeepsTheFocus) {
  CSlidingPageContainer *P = Page<CSlidingPageContainer>(1, 3, Host(), {1, 1, 1});
  CControl *Outside = Item(Root, 150, 0);
  App->FocusElement(Outside->GetElement());
  for (UINT32 Code : {0x9008u, 0x9009u, 0x9006u, 0x9007u, 0x900Du}) {
    P->OnEvent(Code);
    EXPECT_EQ(Focused(), Outside->GetElement());
  }
}

TEST_F(PageContainerTest, SlidingContainerSecondSlideAndInheritedSlideIn) {
  CSlidingPageContainer *P = Page<CSlidingPageContainer>(1, 0);
  CElement *E = P->GetElement();
  E->SetX(30);
  E->SetY(20);
  // The slide-in keeps its own positions: it never jumps to (0, 0).
  P->SlideIn();
  Pass(200);
  EXPECT_EQ(E->GetX(), 117); // 130 - 100 x 0.125
  EXPECT_EQ(E->GetY(), 20);
  Pass(200);
  EXPECT_EQ(E->GetX(), 30);
  P->Slide(0, 100, 40, 0);
  EXPECT_TRUE(P->sliding);
  Pass(200);
  EXPECT_EQ(E->GetX(), 5);
  EXPECT_EQ(E->GetY(), 87);
  Pass(200);
  EXPECT_EQ(E->GetX(), 40);
  EXPECT_EQ(E->GetY(), 0);
  EXPECT_FALSE(P->sliding);
}

// The same name at another address: a widget that only calls itself a tab
// strip is not taken for one.
const CHAR8 mLookAlikeName[] = "CHorizontalListContainer";

TEST_F(PageContainerTest, AdvancedFrameHandsSidesToItsTabsAndReportsTheFocusedControl) {
  CElement *Parent = Host();
  CVelkSetupPageContainer *Frame = Make<CVelkSetupPageContainer>(Parent);
  CElement *F = Frame->GetElement();
  EXPECT_TRUE(Frame->IsKindOf(gVelkSetupPageContainerClassName));
  EXPECT_FALSE(Frame->IsKindOf(gPageContainerClassName));
  CElement *LookAlikeElement = Box(F, 0, 0, 100, 20, 0);
  CTabStrip *LookAlike = PoolNew<CTabStrip>();
  LookAlike->SetClassInfo(mLookAlikeName);
  LookAlikeElement->SetWidget(LookAlike);
  LookAlike->Release();
  CElement *TabsElement = Box(F, 0, 0, 100, 20, 0);
  CTabStrip *Tabs = PoolNew<CTabStrip>();
  Tabs->SetClassInfo(gHorizontalListContainerClassName);
  TabsElement->SetWidget(Tabs);
  Tabs->Release();
  CPageContainer *Form = Make<CPageContainer>(F);
  CControl *Setting = Item(Form->GetElement(), 0, 30);
  Setting->SetContext(reinterpret_cast<VOID *>(0x77));
  Bind(Frame);
  Frame->OnEvent(CONTROL_EVENT_LEFT);
  Frame->OnEvent(CONTROL_EVENT_RIGHT);
  EXPECT_EQ(Tabs->Keys, std::vector<UINT32>({UI_KEY_LEFT, UI_KEY_RIGHT}));
  EXPECT_TRUE(LookAlike->Keys.empty());
  EXPECT_FALSE(Frame->OnKey(UI_KEY_DOWN));
  App->FocusElement(Setting->GetElement());
  ASSERT_EQ(Codes(), std::vector<UINT32>({PAGE_EVENT_FOCUSED_CONTROL}));
  EXPECT_EQ(Raised()[0].Data, reinterpret_cast<VOID *>(0x77));
  EXPECT_EQ(App->lastFocused, F);
  Frame->OnEvent(CONTROL_EVENT_NEXT);
  Frame->OnEvent(CONTROL_EVENT_DOWN);
  EXPECT_EQ(TakeNavigation(), std::vector<UINT32>({CONTROL_EVENT_NEXT}));
}

} // namespace
