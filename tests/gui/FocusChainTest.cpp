// The focus chain: navigation over enabled and disabled nodes, key delivery
// with bubbling, pass-keys-on and the global-key element, reordering runs
// (with elements that are not in the chain and runs longer than 20),
// splicing runs in and out, and focus changes.
#include "gui/input/FocusChain.h"

#include "gui/render/Compositor.h"
#include "tests/gui/InputFixture.h"

namespace {

using guitest::CLogElement;
using guitest::EventLog;
using guitest::InputTest;
using guitest::NameOf;

// Drives a CFocusChain of its own with logging elements whose one-letter names make an order
// readable as a string. Tests insert elements, change the chain, then compare Order for the links,
// Navigated for single moves and TakeLog for the focus and key calls the elements received. The
// log is emptied by TakeLog, so a test calls it before a step to drop entries from its setup. The
// chain must be emptied before the base fixture is torn down.
class FocusChainTest : public InputTest {
protected:
  /// Elements named by the letters of Names, children of the root.
  std::vector<CLogElement *> Make(const std::string &Names) {
    std::vector<CLogElement *> Made;
    for (char Letter : Names) {
      Made.push_back(Add(std::string(1, Letter), 0, 0));
    }
    return Made;
  }

  /// The chain's order walked forwards, checked against the backward walk.
  std::string Order() {
    // Before is followed from the last node and each name goes in at the front, so both strings
    // read first to last. A link mended in one direction only makes them differ.
    std::string Forward, Backward;
    for (FOCUS_NODE *Node = Chain.first; Node != nullptr; Node = Node->After) {
      Forward += NameOf(Node->Element);
    }
    for (FOCUS_NODE *Node = Chain.last; Node != nullptr; Node = Node->Before) {
      Backward.insert(0, NameOf(Node->Element));
    }
    EXPECT_EQ(Forward, Backward) << "the links agree both ways";
    return Forward;
  }

  std::string Navigated(UINT8 Kind) {
    CElement *Out = nullptr;
    Chain.Navigate(Kind, &Out);
    // Out starts as null and stays so when there is nowhere to go, which shows as a dash.
    return Out == nullptr ? "-" : NameOf(Out);
  }

  void TearDown() override {
    // With quit set, Clear sends no OnFocusLost, so no element is called back during teardown.
    // Chain is a member and outlives the base TearDown, so its nodes have to go first.
    App->quit = TRUE;
    Chain.Clear();
    App->quit = FALSE;
    InputTest::TearDown();
  }

  CFocusChain Chain;
};

TEST_F(FocusChainTest, NavigateKindsSkipDisabledNodesAndStopAtTheEnds) {
  std::vector<CLogElement *> E = Make("ABCDE");
  for (size_t I = 0; I < E.size(); ++I) {
    // Odd indexes are enabled. NEXT and PREVIOUS therefore step between B and D, while FIRST and
    // LAST ignore the enabled state and give A and E.
    Chain.Insert(E[I], I % 2 == 1); // B and D enabled
  }
  EXPECT_EQ(Navigated(FOCUS_NAV_NEXT), "-") << "no focus yet";
  Chain.FocusFirst();
  EXPECT_EQ(Chain.GetFocusedElement(), E[1]);
  struct {
    CElement *Focus;
    UINT8 Kind;
    const char *Expected;
  } const Cases[] = {
      {E[1], FOCUS_NAV_PREVIOUS, "-"},     {E[1], FOCUS_NAV_NEXT, "D"},
      {E[1], FOCUS_NAV_FIRST, "A"},        {E[1], FOCUS_NAV_LAST, "E"},
      {E[1], FOCUS_NAV_LAST_ENABLED, "D"}, {E[1], FOCUS_NAV_FIRST_ENABLED, "B"},
      {E[1], FOCUS_NAV_FOCUSED, "B"},      {E[1], 9, "-"},
      {E[3], FOCUS_NAV_NEXT, "-"},         {E[3], FOCUS_NAV_PREVIOUS, "B"},
  };
  for (const auto &Case : Cases) {
    Chain.SetFocus(Case.Focus);
    // The cast to int prints the kind as a number; a UINT8 would be streamed as a character.
    EXPECT_EQ(Navigated(Case.Kind), Case.Expected)
        << "kind " << (int)Case.Kind << " from " << NameOf(Case.Focus);
  }
  // Past the last enabled node a caller wraps to the first enabled one.
  Chain.SetFocus(E[3]);
  // Navigate does not wrap by itself: NEXT from D leaves Out null, and the caller asks again for
  // the first enabled node, B.
  CElement *Out = nullptr;
  Chain.Navigate(FOCUS_NAV_NEXT, &Out);
  if (Out == nullptr) {
    Chain.Navigate(FOCUS_NAV_FIRST_ENABLED, &Out);
  }
  EXPECT_EQ(Out, E[1]);
}

TEST_F(FocusChainTest, FocusChangesAndDisabledElements) {
  std::vector<CLogElement *> E = Make("ABC");
  for (CLogElement *Element : E) {
    Chain.Insert(Element, TRUE);
  }
  Chain.SetFocus(E[0]);
  // Inserting an element a second time makes no second node; it returns the existing one and takes
  // over the new enabled state.
  EXPECT_EQ(Chain.Insert(E[1], FALSE), Chain.FindNode(E[1])) << "the node already there";
  EXPECT_EQ(Order(), "ABC") << "disabling does not move it";
  Chain.SetFocus(E[1]);
  EXPECT_EQ(Chain.GetFocusedElement(), E[0]) << "a disabled element keeps the old focus";
  Chain.SetFocus(E[0]);
  Chain.SetFocus(Root); // not in the chain
  Chain.Blur(E[2]);     // not focused
  // EnsureFocus returns the focused node if there is one. When it has to give the focus itself it
  // returns null, as the call after Blur shows.
  EXPECT_EQ(Chain.EnsureFocus(), Chain.FindNode(E[0]));
  Chain.Blur(E[0]);
  EXPECT_EQ(Chain.EnsureFocus(), nullptr) << "nothing focused: the first enabled gets it";
  EXPECT_EQ(Chain.GetFocusedElement(), E[0]);
  // The first gain is the first SetFocus, and the last loss and gain are Blur and the second
  // EnsureFocus. The pair in the middle comes from the SetFocus calls between them, which still
  // leave A focused.
  EXPECT_EQ(TakeLog(),
            (std::vector<std::string>{"A.OnFocusGained", "A.OnFocusLost", "A.OnFocusGained",
                                      "A.OnFocusLost", "A.OnFocusGained"}));

  Chain.Clear();
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"A.OnFocusLost"}));
  EXPECT_EQ(Order(), "");
  Chain.Insert(E[2], TRUE);
  Chain.FocusFirst();
  TakeLog();
  App->quit = TRUE;
  Chain.Clear();
  App->quit = FALSE;
  EXPECT_TRUE(TakeLog().empty()) << "no focus-lost while the application quits";
}

TEST_F(FocusChainTest, KeysGoToTheFocusedElementAndBubbleFromItsParent) {
  CLogElement *Grand = Add("G", 0, 0, 300, 300);
  CLogElement *Parent = PoolNew<CLogElement>(Grand, "P", 0, 0, 200, 200);
  CLogElement *Focused = PoolNew<CLogElement>(Parent, "F", 0, 0, 50, 50);
  CLogElement *Next = PoolNew<CLogElement>(Parent, "N", 0, 60, 50, 50);
  CLogElement *Global = Add("K", 0, 0);
  // An element that lists a key in Handles ends the bubbling there, so DOWN stops at G and SELECT
  // at N.
  Grand->Handles = {UI_KEY_DOWN};
  Next->Handles = {UI_KEY_SELECT};

  Chain.DispatchKey(UI_KEY_DOWN);
  EXPECT_TRUE(TakeLog().empty()) << "no focus, no global-key element: dropped";
  // The global-key element is tried when nothing has the focus. It is set on the shared
  // compositor, so it is reset right after the check.
  CScreenCompositor::GetInstance()->globalKey = Global;
  Chain.DispatchKey(UI_KEY_DOWN);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"K.OnKey(4)"}));
  CScreenCompositor::GetInstance()->globalKey = nullptr;

  Chain.Insert(Focused, TRUE);
  Chain.Insert(Next, TRUE);
  Chain.SetFocus(Focused);
  TakeLog();
  Chain.DispatchKey(UI_KEY_DOWN);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"F.OnKey(4)", "P.OnKey(4)", "G.OnKey(4)"}));
  Chain.DispatchKey(UI_KEY_UP);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"F.OnKey(3)", "P.OnKey(3)", "G.OnKey(3)"}))
      << "up to the root, which nobody handles";

  // With pass-keys-on the key goes to the element after F in the chain, so F itself logs nothing.
  Focused->SetPassKeysOn(TRUE);
  Chain.DispatchKey(UI_KEY_SELECT);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"N.OnKey(9)"}));
  Chain.DispatchKey(UI_KEY_DOWN);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"N.OnKey(4)", "P.OnKey(4)", "G.OnKey(4)"}))
      << "bubbling starts at the focused element's parent";
}

TEST_F(FocusChainTest, ReorderGivesARunItsNewOrderBetweenItsNeighbours) {
  std::vector<CLogElement *> E = Make("XABCYZ");
  for (CLogElement *Element : E) {
    Chain.Insert(Element, TRUE);
  }
  CLogElement *Outside = Add("o", 0, 0);
  // The cases build on one another: each starts from the order the previous one left. That is why
  // the third expects A, X and then B, C, Y, Z.
  struct {
    const char *Name;
    std::vector<CElement *> Run;
    const char *Expected;
  } const Cases[] = {
      {"A, B, C as C, A, B", {E[3], E[1], E[2]}, "XCABYZ"},
      {"an element outside the chain is skipped", {E[1], Outside, E[2], E[3]}, "XABCYZ"},
      {"a run holding the first node", {E[1], E[0]}, "AXBCYZ"},
      {"a run holding the last node", {E[5], E[4]}, "AXBCZY"},
      {"nothing in the chain", {Outside, nullptr}, "AXBCZY"},
  };
  for (const auto &Case : Cases) {
    Chain.Reorder(Case.Run.data(), (INT32)Case.Run.size());
    EXPECT_EQ(Order(), Case.Expected) << Case.Name;
  }
  // A null run and a count of 0 both leave the chain untouched.
  Chain.Reorder(nullptr, 3);
  Chain.Reorder(Cases[0].Run.data(), 0);
  EXPECT_EQ(Order(), "AXBCZY");
}

TEST_F(FocusChainTest, AScatteredRunTakesTheRunsPlacesAndTheNodesBetweenStay) {
  std::vector<CLogElement *> E = Make("XABCYZ");
  for (CLogElement *Element : E) {
    Chain.Insert(Element, TRUE);
  }
  // The run's members share out the places they already hold. Y and A hold places 1 and 4 of
  // XABCYZ, so Y goes to 1 and A to 4 while B and C between them stay.
  struct {
    const char *Name;
    std::vector<CElement *> Run;
    const char *Expected;
  } const Cases[] = {
      {"A and Y as Y, A", {E[4], E[1]}, "XYBCAZ"},
      {"X, B and Z as Z, X, B", {E[5], E[0], E[2]}, "ZYXCAB"},
      {"the first and the last as they stand", {E[5], E[2]}, "ZYXCAB"},
  };
  for (const auto &Case : Cases) {
    Chain.Reorder(Case.Run.data(), (INT32)Case.Run.size());
    EXPECT_EQ(Order(), Case.Expected) << Case.Name;
  }
  EXPECT_EQ(Navigated(FOCUS_NAV_LAST), "B");
  EXPECT_EQ(Navigated(FOCUS_NAV_FIRST), "Z");
}

TEST_F(FocusChainTest, ReorderTakesAtMostTwentyTheRestKeepTheirPlaces) {
  const std::string Names = "abcdefghijklmnopqrstuvwxy"; // 25
  std::vector<CLogElement *> E = Make(Names);
  for (CLogElement *Element : E) {
    Chain.Insert(Element, TRUE);
  }
  std::vector<CElement *> Reversed(E.rbegin(), E.rend());
  // The first twenty of the reversed list are y down to f. They fill the twenty places f to y
  // held, and a to e, beyond the limit, stay in front.
  Chain.Reorder(Reversed.data(), (INT32)Reversed.size());
  EXPECT_EQ(Order(), "abcdeyxwvutsrqponmlkjihgf");
}

TEST_F(FocusChainTest, RunsAreSplicedInAfterAnAnchorAndTakenOutAgain) {
  std::vector<CLogElement *> E = Make("ABCpqr");
  Chain.Insert(E[0], TRUE);
  Chain.Insert(E[1], TRUE);
  CElement *Run[] = {E[3], E[4], E[5]};
  Chain.InsertAfter(E[1], Run, 3);
  EXPECT_EQ(Order(), "ABpqr");
  EXPECT_EQ(Navigated(FOCUS_NAV_LAST), "r") << "after the last node, the run's end is last";
  CElement *One[] = {E[2]};
  Chain.InsertAfter(E[0], One, 1);
  EXPECT_EQ(Order(), "ACBpqr");
  Chain.InsertAfter(E[3], One, 0);
  Chain.InsertAfter(Root, One, 1);
  EXPECT_EQ(Order(), "ACBpqr") << "no count or an anchor not in the chain";

  Chain.SetFocus(E[4]);
  TakeLog();
  // Taking out the run that holds the focus clears focused without an OnFocusLost call, unlike
  // Blur and Clear.
  Chain.RemoveAfter(E[1], Run, 3);
  EXPECT_EQ(Order(), "ACB");
  EXPECT_EQ(Navigated(FOCUS_NAV_LAST), "B");
  EXPECT_EQ(Chain.focused, nullptr) << "the focused node went with the run";
  EXPECT_TRUE(TakeLog().empty());
  Chain.RemoveAfter(E[1], Run, 3);
  EXPECT_EQ(Order(), "ACB") << "a run no longer there";
}

} // namespace
