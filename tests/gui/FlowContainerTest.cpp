// The flow container: rows that wrap (the gap after a child counts), hidden
// children, a drag that exchanges two children and snaps on release, the
// vertical clamp, the focus keys, and children removed while the layout
// still follows them.
#include <gtest/gtest.h>

#include "gui/containers/FlowContainer.h"
#include "gui/core/Element.h"
#include "tests/gui/ArrangeFixture.h"

namespace {

using guitest::At;
using guitest::PropertyList;

// Builds small flow containers from property lists, fills them with fixed-size items and compares
// positions with sums worked out by hand. Flow makes the container and Item adds children to its
// child host; positions are read straight after, with no pass between. Drags go through the
// fixture's pointer input and are judged by positions, ChainOrder and the layout's counts.
class FlowContainerTest : public guitest::ArrangeTest {
protected:
  /// A flow container W x H at (X, Y) with margins M and gaps G.
  CFlowContainer *Flow(INT32 W, INT32 H, INT32 M, INT32 G, INT32 X = 0, INT32 Y = 0) {
    CFlowContainer *F = Make<CFlowContainer>();
    // The list lives in a member, so the head handed to ApplyProperties does not point into a
    // local that dies with Flow.
    Lists.emplace_back();
    Lists.back().U32(301, X).U32(302, Y).U32(303, W).U32(304, H);
    Lists.back().U32(342, M).U32(343, M).U32(344, G).U32(345, G);
    F->ApplyProperties(Lists.back().Head());
    return F;
  }
  static INT32 X(CControl *C) { return C->GetElement()->GetX(); }
  static INT32 Y(CControl *C) { return C->GetElement()->GetY(); }

  std::vector<PropertyList> Lists;
};

// A child wraps when its left edge, its width and the gap after it exceed the container's width of
// 330. The third 100-wide child gives 230 + 100 + 10 = 340 and wraps; the second 150-wide one
// gives 170 + 150 + 10 = 330 and stays. The 320-wide child leaves a row of height 0 above it, so
// its y is 10 + 0 + 10 = 20.
TEST_F(FlowContainerTest, RowsWrapWhenTheChildAndTheGapAfterItDoNotFit) {
  struct Case {
    const char *Name;
    std::vector<INT32> Widths;
    std::vector<INT32> Heights;
    std::vector<std::pair<INT32, INT32>> Expected;
  } const Cases[] = {
      {"the third of three 100-wide children wraps",
       {100, 100, 100},
       {20, 40, 30},
       {{10, 10}, {120, 10}, {10, 10 + 40 + 10}}},
      {"a first child too wide leaves an empty band", {320}, {20}, {{10, 20}}},
      {"a child that ends exactly at the width with its gap stays",
       {150, 150},
       {20, 20},
       {{10, 10}, {170, 10}}},
  };
  for (const Case &C : Cases) {
    CFlowContainer *F = Flow(330, 200, 10, 10);
    std::vector<CControl *> Items;
    for (size_t I = 0; I < C.Widths.size(); ++I) {
      Items.push_back(Item(F->GetChildHost(), C.Widths[I], C.Heights[I]));
    }
    for (size_t I = 0; I < Items.size(); ++I) {
      EXPECT_EQ(X(Items[I]), C.Expected[I].first) << C.Name << " child " << I;
      EXPECT_EQ(Y(Items[I]), C.Expected[I].second) << C.Name << " child " << I;
    }
    Root->RemoveChild(F->GetElement());
  }
}

TEST_F(FlowContainerTest, AnInvisibleChildKeepsItsPlaceAndTakesNoRoom) {
  CFlowContainer *F = Flow(330, 200, 10, 10);
  CControl *A = Item(F->GetChildHost(), 100, 20);
  CControl *B = Item(F->GetChildHost(), 100, 20);
  CControl *C = Item(F->GetChildHost(), 100, 20);
  ASSERT_EQ(X(B), 120);
  // C began on the second row at (10, 40). Hiding B must bring it back to the first row, while B's
  // own x stays as it was.
  B->GetElement()->SetVisible(FALSE);
  EXPECT_EQ(X(A), 10);
  EXPECT_EQ(X(B), 120);
  EXPECT_EQ(X(C), 120);
  EXPECT_EQ(Y(C), 10);
}

TEST_F(FlowContainerTest, PassingTheMiddleOfANeighbourExchangesThemAndTheFocusFollows) {
  CFlowContainer *F = Flow(160, 100, 5, 5);
  CControl *A = Item(F->GetChildHost(), 40, 30);
  CControl *B = Item(F->GetChildHost(), 40, 30);
  CControl *C = Item(F->GetChildHost(), 40, 30);
  ASSERT_EQ(X(C), 95);
  // A's right edge passes B's middle (x 70) once A is 26 px right of home.
  Drag(20, 20, 50, 20);
  // The pointer moved 30 px, which alone would leave A at 35; the release puts it in the second
  // slot, 5 + 40 + 5 = 50.
  EXPECT_EQ(X(A), 50);
  EXPECT_EQ(Y(A), 5);
  EXPECT_EQ(X(B), 5);
  EXPECT_EQ(X(C), 95);
  EXPECT_EQ(ChainOrder(),
            std::vector<CElement *>({B->GetElement(), A->GetElement(), C->GetElement()}));
  // Every child id is 0 again after the order was built.
  for (CControl *Child : {A, B, C}) {
    EXPECT_EQ(Child->GetElement()->GetId(), 0);
  }
}

TEST_F(FlowContainerTest, AShortDragSnapsBackToItsSlot) {
  CFlowContainer *F = Flow(160, 100, 5, 5);
  CControl *A = Item(F->GetChildHost(), 40, 30);
  CControl *B = Item(F->GetChildHost(), 40, 30);
  // A's right edge reaches 60, short of B's middle at 70, so both axes return home.
  Drag(20, 20, 35, 28);
  EXPECT_EQ(X(A), 5);
  EXPECT_EQ(Y(A), 5);
  EXPECT_EQ(X(B), 50);
}

TEST_F(FlowContainerTest, TheVerticalPositionIsClampedAndNeverExchanges) {
  CFlowContainer *F = Flow(160, 100, 5, 5);
  CControl *A = Item(F->GetChildHost(), 40, 30);
  CControl *B = Item(F->GetChildHost(), 40, 30);
  // The button stays down through the next Play as well, so this is one drag. Pointer y 0 would
  // put A at -15 and y 110 would put it at 95; the clamp holds it between 5 and 65.
  Play({At(20, 20), At(20, 20, "L"), At(20, 10, "L"), At(20, 0, "L")});
  EXPECT_EQ(Y(A), 5) << "above the top margin";
  Play({At(20, 40, "L"), At(20, 80, "L"), At(20, 110, "L")});
  EXPECT_EQ(Y(A), 100 - 5 - 30) << "below the bottom bound";
  EXPECT_EQ(X(A), 5);
  EXPECT_EQ(X(B), 50);
  Play({At(20, 110)});
  EXPECT_EQ(Y(A), 5);
}

TEST_F(FlowContainerTest, KeysMoveTheFocusThroughTheChainsAndHomeIsAlwaysHandled) {
  CFlowContainer *Empty = Flow(160, 100, 5, 5);
  EXPECT_TRUE(Empty->OnKey(UI_KEY_HOME));
  EXPECT_EQ(Focused(), nullptr);
  EXPECT_FALSE(Empty->OnKey(UI_KEY_RIGHT));
  EXPECT_FALSE(Empty->OnKey(UI_KEY_END));

  CFlowContainer *F = Flow(160, 100, 5, 5);
  CControl *A = Item(F->GetChildHost(), 40, 30);
  CControl *B = Item(F->GetChildHost(), 40, 30);
  CControl *C = Item(F->GetChildHost(), 40, 30);
  // C is last in the chain but disabled, so the END step below must stop at B.
  C->SetState(CONTROL_STATE_DISABLED);
  App->AddToFocusChains(C->GetElement(), FALSE);
  App->FocusElement(A->GetElement());
  struct Step {
    UINT32 Key;
    BOOLEAN Handled;
    CControl *Focus;
  } const Steps[] = {
      {UI_KEY_RIGHT, TRUE, B},   {UI_KEY_DOWN, FALSE, B}, {UI_KEY_LEFT, TRUE, A},
      {UI_KEY_UP, FALSE, A},     {UI_KEY_END, TRUE, B},   {UI_KEY_HOME, TRUE, A},
      {UI_KEY_SELECT, FALSE, A},
  };
  // Each step starts from the focus the one before it left, so their order matters.
  for (const Step &S : Steps) {
    EXPECT_EQ(F->OnKey(S.Key), S.Handled) << "key " << S.Key;
    EXPECT_EQ(Focused(), S.Focus->GetElement()) << "key " << S.Key;
  }
}

TEST_F(FlowContainerTest, ARemovedChildLeavesTheLayoutAndItsUpdatesGo) {
  CFlowContainer *F = Flow(160, 100, 5, 5);
  CControl *A = Item(F->GetChildHost(), 40, 30);
  CControl *B = Item(F->GetChildHost(), 40, 30);
  CControl *C = Item(F->GetChildHost(), 40, 30);
  CElement *Kept = B->GetElement();
  // Keeps B alive past RemoveChild, so that its listener count and flag can still be read; the
  // Release at the end pairs with this.
  Kept->AddRef();
  EXPECT_EQ(Kept->GetListenerCount(), 3);
  F->GetChildHost()->RemoveChild(Kept);
  EXPECT_EQ(F->GetLayout()->GetChildCount(), 2);
  EXPECT_EQ(Kept->GetListenerCount(), 0);
  EXPECT_FALSE(Kept->GetSuppressParentRelayout());
  EXPECT_EQ(X(C), 50);
  // The release orders the two children still there, nothing else.
  Drag(20, 20, 22, 20);
  // Moving A by 2 px exchanges nothing, yet the release still builds the order. The focus chain
  // keeps three entries because RemoveChild on the host does not take B out of it.
  EXPECT_EQ(F->GetLayout()->GetOrderCount(), 2u);
  EXPECT_EQ(ChainOrder().size(), 3u);
  EXPECT_EQ(X(A), 5);
  // The removed child moves without reaching the layout.
  Kept->SetX(7);
  Pass(10);
  EXPECT_EQ(Kept->GetX(), 7);
  Kept->Release();
}

TEST_F(FlowContainerTest, AChildThatIsNoPanelIsArrangedButNeverDragged) {
  CFlowContainer *F = Flow(160, 100, 5, 5);
  CElement *Plain = PoolNew<CElement>();
  auto *Widget = PoolNew<guitest::CEventSink>();
  Plain->SetWidget(Widget);
  Widget->Release();
  Plain->SetWidth(40);
  Plain->SetHeight(30);
  F->GetChildHost()->AppendChild(Plain);
  Plain->Release();
  CControl *A = Item(F->GetChildHost(), 40, 30);
  EXPECT_EQ(Plain->GetX(), 5);
  EXPECT_EQ(X(A), 50);
  // These 40 px would take Plain's right edge to 85, past A's middle at 70, so a draggable child
  // would have changed places.
  Drag(20, 20, 60, 20);
  EXPECT_EQ(Plain->GetX(), 5);
  EXPECT_EQ(X(A), 50);
}

} // namespace
