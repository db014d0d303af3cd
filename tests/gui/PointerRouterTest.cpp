// Pointer routing, driven through the application's button steps: presses,
// releases and clicks, the focus moving to a clicked element, hover, drags
// of the captured element, a release over nothing, the right button's
// capture, and an element destroyed while it is captured.
#include "gui/input/PointerRouter.h"

#include "gui/render/Compositor.h"
#include "tests/gui/InputFixture.h"

namespace {

using guitest::At;
using guitest::CLogElement;
using guitest::EventLog;
using guitest::InputTest;

// A and B lie side by side at x 0 and x 60, C below at y 100, and all three are in the focus
// chain. The log takes each call as name, method, position and the element under the pointer, so a
// test compares order and coordinates at once.
class PointerRouterTest : public InputTest {
protected:
  void SetUp() override {
    InputTest::SetUp();
    A = Add("A", 0, 0);
    B = Add("B", 60, 0);
    C = Add("C", 0, 100);
    Chain = &Router()->focusChain;
    // The casts give the list one element type, which a range-for over braces needs.
    for (CElement *E : {(CElement *)A, (CElement *)B, (CElement *)C}) {
      Chain->Insert(E, TRUE);
    }
  }

  /// Back to nothing pressed, hovered or focused, with an empty log.
  void Reset() {
    // The fields are written directly, not through the router's methods, so no leave, release or
    // focus-lost call reaches an element or the log.
    CPointerRouter *R = Router();
    R->captured = R->hovered = nullptr;
    R->rightCapture = FALSE;
    Chain->focused = nullptr;
    // The application remembers held buttons on its own. The drag case ends with the left button
    // still down, and without this the next case's press would not be seen as a new one.
    App->leftHeld = App->rightHeld = App->thirdHeld = FALSE;
    EventLog().clear();
  }

  CLogElement *A = nullptr;
  CLogElement *B = nullptr;
  CLogElement *C = nullptr;
  CFocusChain *Chain = nullptr;
};

TEST_F(PointerRouterTest, PressesReleasesClicksAndHover) {
  EXPECT_EQ(Router()->listenerIndex, 0);
  EXPECT_EQ(Chain->keyListenerIndex, 0);
  // Positions are local to an element: screen x 65 is 5 in B, which starts at 60, and 65 in A.
  // OnLeftUpOutside gets them relative to the element under the pointer, or in screen pixels when
  // there is none. A release 20 px from the press, 45 to 65, still clicks, and 10 to 31 does not.
  // A move reported while the button is down cancels the click at any distance.
  struct {
    const char *Name;
    bool FocusC;
    std::vector<POINTER_STATE> States;
    std::vector<std::string> Events;
  } const Cases[] = {
      {"a click without a movement report",
       false,
       {At(10, 10, "L"), At(10, 10)},
       {"A.OnLeftDown(10,10,A)", "A.OnLeftUp(10,10,A)", "A.OnClick(10,10,A)",
        "A.OnPointerEnter(10,10,A)"}},
      {"a 1 px movement report cancels the click",
       false,
       {At(10, 10, "L"), At(11, 10, "L"), At(10, 10)},
       {"A.OnLeftDown(10,10,A)", "A.OnDragMove(11,10,A)", "A.OnLeftUp(10,10,A)",
        "A.OnPointerEnter(10,10,A)"}},
      {"a release over B within 20 px clicks A and moves the focus from C",
       true,
       {At(45, 10, "L"), At(65, 10)},
       {"A.OnLeftDown(45,10,A)", "C.OnLeftUpOutside(5,10,B)", "A.OnLeftUp(65,10,B)",
        "C.OnFocusLost", "A.OnFocusGained", "A.OnClick(65,10,B)", "B.OnPointerEnter(5,10,B)"}},
      {"21 px on one axis is no click",
       true,
       {At(45, 10, "L"), At(45, 31)},
       {"A.OnLeftDown(45,10,A)", "C.OnLeftUpOutside(45,31,A)", "A.OnLeftUp(45,31,A)",
        "A.OnPointerEnter(45,31,A)"}},
      {"with nothing captured nothing is sent", true, {At(500, 500, "L"), At(500, 500)}, {}},
      {"A to B: leave, then enter on every move",
       false,
       {At(10, 10), At(70, 10), At(75, 12)},
       {"A.OnPointerEnter(10,10,A)", "A.OnPointerLeave(70,10,A)", "B.OnPointerEnter(10,10,B)",
        "B.OnPointerEnter(15,12,B)"}},
      {"moves of a captured element are drags without hover",
       false,
       {At(10, 10, "L"), At(70, 10, "L"), At(75, 10, "L")},
       {"A.OnLeftDown(10,10,A)", "A.OnDragMove(70,10,B)", "A.OnDragMove(75,10,B)"}},
      {"a release over nothing: the focused element hears of it in screen pixels",
       true,
       {At(10, 10, "L"), At(500, 10)},
       {"A.OnLeftDown(10,10,A)", "C.OnLeftUpOutside(500,10,null)", "A.OnLeftUp(500,10,null)"}},
      {"a right press holds the capture until the right release",
       false,
       {At(10, 10, "R"), At(70, 10, "R"), At(70, 10), At(72, 10)},
       {"A.OnRightDown(10,10,A)", "A.OnDragMove(70,10,B)", "A.OnRightUp(70,10,B)",
        "B.OnPointerEnter(10,10,B)", "B.OnPointerEnter(12,10,B)"}},
  };
  for (const auto &Case : Cases) {
    Reset();
    if (Case.FocusC) {
      // C gets the focus before the states are played, and its OnFocusGained is cleared from the
      // log so that only the pointer's effects are compared.
      Chain->SetFocus(C);
      EventLog().clear();
    }
    App->pointerDevice = &Pointer.Filter;
    for (const POINTER_STATE &S : Case.States) {
      // One state is queued per poll, so every report is handled before the next exists.
      Pointer.States.push_back(S);
      App->PollPointer();
    }
    EXPECT_EQ(EventLog(), Case.Events) << Case.Name;
  }
}

TEST_F(PointerRouterTest, ADisabledRouterOrOneWithoutRootSendsNothing) {
  Router()->disabled = TRUE;
  Poll({At(10, 10, "L"), At(10, 10)});
  Router()->disabled = FALSE;
  Router()->root = nullptr;
  Poll({At(10, 10, "L"), At(10, 10)});
  EXPECT_TRUE(EventLog().empty());
  // No press position was recorded in either round, so the router stopped before it took note of
  // the press.
  EXPECT_EQ(Router()->pressX, -1);
  Router()->root = Root;
}

TEST_F(PointerRouterTest, CancelPointerInputEndsThePressWithoutAClick) {
  Poll({At(10, 10, "L")});
  EventLog().clear();
  // The release is sent at 0, 0, only 10 px from the press on each axis and so within click
  // distance. That no OnClick follows is due to the cancelling, not to the distance.
  App->CancelPointerInput();
  EXPECT_EQ(EventLog(), (std::vector<std::string>{"A.OnLeftUp(0,0,A)"}));
  EXPECT_EQ(Router()->captured, nullptr);
  EXPECT_EQ(Router()->pressX, 10) << "the press position is put back";
}

TEST_F(PointerRouterTest, AnElementDestroyedWhileCapturedIsLetGo) {
  CLogElement *D = Add("D", 200, 200);
  Poll({At(210, 210, "L")});
  EXPECT_EQ(Router()->captured, D);
  // D is destroyed here; the router has to drop its pointer by itself, as no release event comes
  // first.
  D->Release();
  EXPECT_EQ(Router()->captured, nullptr);
  EventLog().clear();
  // The button is still held, so the first state is no new press, and the release after it finds
  // nothing captured.
  Poll({At(220, 210, "L"), At(220, 210)});
  EXPECT_EQ(EventLog(), (std::vector<std::string>{})) << "nothing reaches the freed element";
}

TEST_F(PointerRouterTest, AnElementDestroyedWhileFocusedLeavesTheChainAndTheGlobalKey) {
  // This reference hides the fixture's pointer of the same name and stands for the same chain.
  CFocusChain &Chain = Router()->focusChain;
  CLogElement *F = Add("F", 200, 200);
  CLogElement *G = Add("G", 300, 200);
  Chain.Insert(A, TRUE);
  Chain.Insert(F, TRUE);
  CElement *Run[] = {F};
  Chain.InsertAfter(A, Run, 1); // a second node for F
  Chain.SetFocus(F);
  // G is set as the global key only and is never put in the chain, so its release tests the
  // compositor's pointer apart from the focus nodes.
  CScreenCompositor::GetInstance()->globalKey = G;
  EventLog().clear();
  F->Release();
  G->Release();
  EXPECT_EQ(EventLog(), (std::vector<std::string>{})) << "a going element is told nothing";
  EXPECT_EQ(Chain.GetFocusedElement(), nullptr);
  EXPECT_EQ(Chain.FindNode(F), nullptr);
  // Each node must be the Before of its follower, and the one without a follower must be the
  // chain's last. A node of F unlinked on one side only would fail here.
  for (FOCUS_NODE *Node = Chain.first; Node != nullptr; Node = Node->After) {
    EXPECT_NE(Node->Element, F) << "both nodes of F are gone";
    EXPECT_EQ(Node->After != nullptr ? Node->After->Before : Chain.last, Node) << "links agree";
  }
  EXPECT_EQ(CScreenCompositor::GetInstance()->globalKey, nullptr);
  // Keys, a focus change and the end of the chain touch only live elements.
  Chain.DispatchKey(UI_KEY_SELECT);
  // Nothing held the focus, so the key above reaches no element and A's gain is the first entry;
  // clearing the chain then takes the focus from A.
  Chain.SetFocus(A);
  Chain.Clear();
  EXPECT_EQ(EventLog(), (std::vector<std::string>{"A.OnFocusGained", "A.OnFocusLost"}));
}

TEST_F(PointerRouterTest, TheKeyFaceHandsKeysToItsTarget) {
  CPointerRouter *R = Router();
  // Without a focused element the key is dropped, so the log holds only the second one, sent after
  // B got the focus.
  R->DispatchKey(UI_KEY_SELECT);
  R->SetFocus(B);
  R->DispatchKey(UI_KEY_SELECT);
  EXPECT_EQ(EventLog(), (std::vector<std::string>{"B.OnKey(9)"}));
  // Clearing through the router also drops its root, which the test then puts back for the
  // fixture.
  R->Clear();
  EXPECT_EQ(R->root, nullptr);
  R->root = Root;
}

} // namespace
