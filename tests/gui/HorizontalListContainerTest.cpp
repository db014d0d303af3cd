// The horizontal list: wrapping and stopping at the ends, the scroll that
// keeps the focused child in view, activation on move, and its class name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "gui/containers/HorizontalListContainer.h"
#include "gui/core/Element.h"
#include "tests/gui/ArrangeFixture.h"

namespace {

using guitest::PropertyList;

// A child that counts the select keys it is sent.
class CSelectCounter : public CControl {
public:
  ORN_GUI_POOL_DELETE
  using CControl::CControl;
  BOOLEAN OnKey(UINT32 Key) override {
    if (Key == UI_KEY_SELECT) {
      ++Selects;
      return TRUE;
    }
    return CControl::OnKey(Key);
  }
  int Selects = 0;
};

class HorizontalListContainerTest : public guitest::ArrangeTest {
protected:
  void SetUp() override {
    ArrangeTest::SetUp();
    Above = Recorder(&Sink);
  }

  /// A list 100 x 30 under the sink with gap 5 and four 40-wide children.
  CHorizontalListContainer *Strip(UINT8 StopAtEnds, UINT8 Activate) {
    CHorizontalListContainer *H = Make<CHorizontalListContainer>(Above);
    List.U32(303, 100).U32(304, 30).U32(347, 5).Flag(400, StopAtEnds).Flag(388, Activate);
    H->ApplyProperties(List.Head());
    for (int I = 0; I < 4; ++I) {
      CSelectCounter *C = Make<CSelectCounter>(H->GetChildHost());
      C->GetElement()->SetWidth(40);
      C->GetElement()->SetHeight(30);
      C->GetElement()->SetFocusable(TRUE);
      C->SetState(CONTROL_STATE_NORMAL);
      App->AddToFocusChains(C->GetElement(), TRUE);
      Items.push_back(C);
    }
    return H;
  }

  size_t Raised(UINT32 Code) const {
    return (size_t)std::count(Sink->Codes.begin(), Sink->Codes.end(), Code);
  }
  CElement *E(int I) const { return Items[I]->GetElement(); }

  CElement *Above = nullptr;
  guitest::CEventSink *Sink = nullptr;
  PropertyList List;
  std::vector<CSelectCounter *> Items;
};

TEST_F(HorizontalListContainerTest, ChildrenStandSideBySideAndTheClassNameIsKnown) {
  CHorizontalListContainer *H = Strip(0, 0);
  std::vector<INT32> Xs;
  for (int I = 0; I < 4; ++I) {
    Xs.push_back(E(I)->GetX());
  }
  EXPECT_EQ(Xs, std::vector<INT32>({0, 45, 90, 135}));
  EXPECT_EQ(H->GetChildHost()->GetWidth(), 175) << "the strip's width follows its children";
  ASSERT_NE(H->GetClassInfo(), nullptr);
  EXPECT_STREQ(H->GetClassInfo(), "CHorizontalListContainer");
}

TEST_F(HorizontalListContainerTest, MovingRightScrollsThePartlyHiddenChildInAndWrapsBack) {
  CHorizontalListContainer *H = Strip(0, 0);
  CElement *Content = H->GetChildHost();
  App->FocusElement(E(1));
  Chain().DispatchKey(UI_KEY_RIGHT);
  Pass(200);
  EXPECT_EQ(Focused(), E(2));
  // Its right edge (130) comes 5 px inside the viewport's (100).
  EXPECT_EQ(Content->GetX(), 95 - 130);
  // The children's End goes past the list (only Left and Right come back as keys).
  Chain().DispatchKey(UI_KEY_END);
  EXPECT_EQ(Raised(CONTROL_EVENT_END), 1u);
  EXPECT_TRUE(H->OnKey(UI_KEY_END));
  Pass(200);
  EXPECT_EQ(Focused(), E(3));
  EXPECT_EQ(Content->GetX(), 95 - 175);
  Chain().DispatchKey(UI_KEY_RIGHT);
  Pass(200);
  EXPECT_EQ(Focused(), E(0)) << "wrapped to the first";
  EXPECT_EQ(Content->GetX(), 5) << "scrolled back to show it, 5 px in";
  Chain().DispatchKey(UI_KEY_LEFT);
  Pass(200);
  EXPECT_EQ(Focused(), E(3)) << "wrapped to the last";
  EXPECT_EQ(Content->GetX(), 95 - 175);
  EXPECT_EQ(Raised(CONTROL_EVENT_LEFT) + Raised(CONTROL_EVENT_RIGHT), 0u);
}

TEST_F(HorizontalListContainerTest, StoppingAtTheEndsLeavesTheKeyAndOnlyLeftIsRaised) {
  CHorizontalListContainer *H = Strip(1, 0);
  App->FocusElement(E(3));
  EXPECT_FALSE(H->OnKey(UI_KEY_RIGHT));
  EXPECT_EQ(Focused(), E(3));
  EXPECT_EQ(Raised(CONTROL_EVENT_RIGHT), 0u);
  App->FocusElement(E(0));
  EXPECT_FALSE(H->OnKey(UI_KEY_LEFT));
  EXPECT_EQ(Focused(), E(0));
  EXPECT_EQ(Raised(CONTROL_EVENT_LEFT), 1u);
  // A child's own Left reaches the list as an event, and from there the page.
  Chain().DispatchKey(UI_KEY_LEFT);
  EXPECT_EQ(Raised(CONTROL_EVENT_LEFT), 2u);
}

TEST_F(HorizontalListContainerTest, ActivateOnMoveSelectsEachChildTheArrowsReach) {
  CHorizontalListContainer *H = Strip(0, 1);
  App->FocusElement(E(0));
  Chain().DispatchKey(UI_KEY_RIGHT);
  Chain().DispatchKey(UI_KEY_RIGHT);
  Chain().DispatchKey(UI_KEY_LEFT);
  EXPECT_EQ(Items[0]->Selects, 0);
  EXPECT_EQ(Items[1]->Selects, 2);
  EXPECT_EQ(Items[2]->Selects, 1);
  EXPECT_TRUE(H->OnKey(UI_KEY_END));
  EXPECT_TRUE(H->OnKey(UI_KEY_HOME));
  EXPECT_EQ(Items[3]->Selects, 0);
  EXPECT_EQ(Items[0]->Selects, 0);
  EXPECT_EQ(Focused(), E(0));
}

// The remembered child is removed (and freed): the strip no longer moves
// from it and reads nothing of it.
TEST_F(HorizontalListContainerTest, ARemovedRememberedChildIsForgotten) {
  CHorizontalListContainer *H = Strip(0, 0);
  App->FocusElement(E(1));
  ASSERT_EQ(H->GetElement()->GetLinkedElement(), E(1));
  App->ClearFocusChains();
  H->GetChildHost()->RemoveChild(E(1));
  EXPECT_EQ(H->GetElement()->GetLinkedElement(), nullptr);
  EXPECT_FALSE(H->OnKey(UI_KEY_RIGHT));
  EXPECT_FALSE(H->OnKey(UI_KEY_LEFT));
}

// Nobody clears the chains before the focused tab goes: a second chain of the
// application (as the front end's pages have) and the strip's remembered
// focus let go of it by themselves, and the keys go on working.
TEST_F(HorizontalListContainerTest, AFocusedChildThatIsDestroyedLeavesEveryChainAndMemory) {
  CFocusChain Second;
  ASSERT_GE(App->AddKeyListener(&Second), 0);
  CHorizontalListContainer *H = Strip(0, 0);
  App->FocusElement(E(1));
  ASSERT_EQ(Second.GetFocusedElement(), E(1));
  ASSERT_EQ(H->GetElement()->GetLinkedElement(), E(1));
  const CElement *Gone = E(1);
  H->GetChildHost()->RemoveChild(E(1));
  Items.erase(Items.begin() + 1);

  for (CFocusChain *C : {&Chain(), &Second}) {
    EXPECT_EQ(C->FindNode(Gone), nullptr);
    EXPECT_EQ(C->GetFocusedElement(), nullptr);
  }
  EXPECT_NE(App->lastFocused, Gone);
  EXPECT_NE(gFocusedElement, Gone);
  EXPECT_EQ(H->GetElement()->GetLinkedElement(), nullptr) << "the strip forgets the focus it kept";
  for (UINT32 Key : {UI_KEY_RIGHT, UI_KEY_LEFT, UI_KEY_SELECT}) {
    Second.DispatchKey(Key);
    Chain().DispatchKey(Key);
    EXPECT_FALSE(H->OnKey(Key)) << "no focus to move from";
  }
  App->FocusElement(E(0));
  Second.DispatchKey(UI_KEY_RIGHT);
  Pass(200);
  EXPECT_EQ(Second.GetFocusedElement(), E(1)) << "the next tab after the first";
  EXPECT_EQ(Focused(), E(1));

  App->quit = TRUE;
  Second.Clear();
  App->quit = FALSE;
  for (CKeyListener *&Listener : App->keyListeners) {
    Listener = Listener == &Second ? nullptr : Listener;
  }
}

} // namespace
