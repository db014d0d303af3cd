// The packing layout and container: placements from the top-left around a
// fixed child and from the bottom-right row by row, the content height, the
// focus report and highlight on the screen, the focus cycle by mode, the
// layout request passed up, and removed children in the item list.
#include <gtest/gtest.h>

#include <algorithm>

#include "gui/containers/PackingContainer.h"
#include "gui/core/Element.h"
#include "tests/gui/ArrangeFixture.h"

namespace {

using guitest::PropertyList;

struct Spot {
  INT32 X;
  INT32 Y;
  bool operator==(const Spot &Other) const { return X == Other.X && Y == Other.Y; }
};

std::ostream &operator<<(std::ostream &Stream, const Spot &S) {
  return Stream << "(" << S.X << "," << S.Y << ")";
}

class PackingContainerTest : public guitest::ArrangeTest {
protected:
  /// A packing container W x H at (X, Y) with margins M, gaps G and Mode.
  CPackingContainer *Packing(INT32 W, INT32 H, INT32 M, INT32 G, INT32 Mode = 0, INT32 X = 0,
                             INT32 Y = 0, CElement *Parent = nullptr) {
    CPackingContainer *P = Make<CPackingContainer>(Parent);
    Lists.emplace_back();
    Lists.back().U32(301, X).U32(302, Y).U32(303, W).U32(304, H);
    Lists.back().U32(342, M).U32(343, M).U32(344, G).U32(345, G).U32(407, Mode);
    Lists.back().U32(336, 0xff3366cc).U32(337, 0xff22aa22);
    P->ApplyProperties(Lists.back().Head());
    return P;
  }

  /// A child that keeps its own place at (X, Y), W x H.
  static CElement *Fixed(CElement *Host, INT32 X, INT32 Y, INT32 W, INT32 H) {
    CElement *E = PoolNew<CElement>();
    E->SetSuppressParentRelayout(TRUE);
    E->SetX(X);
    E->SetY(Y);
    E->SetWidth(W);
    E->SetHeight(H);
    Host->AppendChild(E);
    E->Release();
    return E;
  }

  static Spot At(CControl *C) { return {C->GetElement()->GetX(), C->GetElement()->GetY()}; }

  std::vector<PropertyList> Lists;
};

TEST_F(PackingContainerTest, ChildrenGoToTheFirstFreeSpot) {
  struct Case {
    const char *Name;
    INT32 W, H, Mode;
    bool WithFixed;
    INT32 ChildW, ChildH, Count;
    std::vector<Spot> Expected;
  } const Cases[] = {
      {"row by row from the top left",
       200,
       100,
       0,
       false,
       80,
       30,
       3,
       {{10, 10}, {95, 10}, {10, 45}}},
      {"around a fixed child", 200, 100, 0, true, 40, 20, 1, {{65, 10}}},
      {"mode 3 from the bottom right, then the row above",
       300,
       100,
       3,
       false,
       60,
       20,
       5,
       {{230, 55}, {5, 80}, {80, 80}, {155, 80}, {230, 80}}},
  };
  for (const Case &C : Cases) {
    CPackingContainer *P = Packing(C.W, C.H, C.Mode == 3 ? 0 : 10, 5, C.Mode);
    if (C.WithFixed) {
      Fixed(P->GetChildHost(), 10, 10, 50, 50);
    }
    std::vector<CControl *> Items;
    for (INT32 I = 0; I < C.Count; ++I) {
      Items.push_back(Item(P->GetChildHost(), C.ChildW, C.ChildH));
    }
    std::vector<Spot> Placed;
    for (CControl *Child : Items) {
      Placed.push_back(At(Child));
    }
    EXPECT_EQ(Placed, C.Expected) << C.Name;
    Root->RemoveChild(P->GetElement());
  }
}

TEST_F(PackingContainerTest, NegativeGapsEndTheSearchInsteadOfSpinning) {
  // A gap of -40 sends the second child from the first's right edge (90)
  // back to x 50, still over the first, again and again: only the step
  // limit ends the search, and the child stays where it stopped.
  CPackingContainer *P = Packing(200, 100, 10, -40);
  Item(P->GetChildHost(), 80, 30);
  CControl *Second = Item(P->GetChildHost(), 80, 30);
  EXPECT_EQ(At(Second), (Spot{50, 10}));
}

TEST_F(PackingContainerTest, TheContentHeightStopsAtTheFirstInvisibleChild) {
  CPackingContainer *P = Packing(200, 100, 10, 5);
  Item(P->GetChildHost(), 80, 30);
  CControl *Hidden = Item(P->GetChildHost(), 80, 30);
  Item(P->GetChildHost(), 80, 30);
  EXPECT_EQ(P->GetLayout()->contentHeight, 75 - 10 + 2 * 10);
  Hidden->GetElement()->SetVisible(FALSE);
  EXPECT_EQ(P->GetLayout()->contentHeight, 40 - 10 + 2 * 10);
}

TEST_F(PackingContainerTest, FocusInAndOutIsReportedAndTintsTheHighlightOnTheScreen) {
  CPackingContainer *P = Packing(100, 40, 0, 5, 0, 0, 10);
  Bind(P);
  CControl *A = Item(P->GetChildHost(), 40, 20);
  CControl *Outside = Item(Root, 10, 10);
  EXPECT_EQ(P->GetHighlight()->GetY(), 3);
  EXPECT_EQ(P->GetHighlight()->GetHeight(), 40 - 6);
  Pass();
  EXPECT_EQ(Screen(90, 30), 0u);
  App->FocusElement(A->GetElement());
  ASSERT_EQ(Codes(), std::vector<UINT32>({3}));
  EXPECT_EQ(Raised()[0].Data, nullptr);
  EXPECT_EQ(P->focusFlag, 1);
  Pass();
  EXPECT_EQ(Screen(90, 30), 0x3366ccu);
  // The pointer over a child keeps the focused tint while the focus is inside.
  P->OnEvent(CONTROL_EVENT_POINTER_ENTERED);
  P->OnEvent(CONTROL_EVENT_POINTER_LEFT);
  EXPECT_EQ(P->GetHighlight()->GetBackgroundColour(), 0xff3366ccu);
  App->FocusElement(Outside->GetElement());
  ASSERT_EQ(Codes(), std::vector<UINT32>({3, 3}));
  ASSERT_NE(Raised()[1].Data, nullptr);
  EXPECT_EQ(*static_cast<UINT32 *>(Raised()[1].Data), 3u);
  Pass();
  EXPECT_EQ(Screen(90, 30), 0u);
  P->OnEvent(CONTROL_EVENT_POINTER_ENTERED);
  EXPECT_EQ(P->GetHighlight()->GetBackgroundColour(), 0xff22aa22u) << "hovered without focus";
  P->OnEvent(CONTROL_EVENT_POINTER_LEFT);
  EXPECT_EQ(P->GetHighlight()->GetBackgroundColour(), 0u);
}

TEST_F(PackingContainerTest, LeftRightAndTabCycleTheFocusByMode) {
  guitest::CEventSink *Sink = nullptr;
  CElement *Above = Recorder(&Sink);
  struct Case {
    INT32 Mode;
    UINT32 Key;
    int From;
    int To; // -1: the key goes on to the ancestors
  } const Cases[] = {
      {1, UI_KEY_RIGHT, 2, 0}, {1, UI_KEY_LEFT, 0, 2},  {1, UI_KEY_NEXT, 0, 1},
      {2, UI_KEY_RIGHT, 0, 1}, {2, UI_KEY_NEXT, 0, -1}, {0, UI_KEY_RIGHT, 0, -1},
  };
  for (const Case &C : Cases) {
    CPackingContainer *P = Packing(200, 100, 10, 5, C.Mode, 0, 0, Above);
    std::vector<CControl *> Items;
    for (int I = 0; I < 3; ++I) {
      Items.push_back(Item(P->GetChildHost(), 40, 20));
    }
    App->FocusElement(Items[C.From]->GetElement());
    Sink->Codes.clear();
    Chain().DispatchKey(C.Key);
    CElement *Expected = C.To >= 0 ? Items[C.To]->GetElement() : Items[C.From]->GetElement();
    EXPECT_EQ(Focused(), Expected) << "mode " << C.Mode << " key " << C.Key;
    size_t Passed = std::count_if(Sink->Codes.begin(), Sink->Codes.end(), [](UINT32 Code) {
      return Code == CONTROL_EVENT_LEFT || Code == CONTROL_EVENT_RIGHT ||
             Code == CONTROL_EVENT_NEXT;
    });
    EXPECT_EQ(Passed, C.To >= 0 ? 0u : 1u) << "mode " << C.Mode << " key " << C.Key;
    Above->RemoveChild(P->GetElement());
  }
}

TEST_F(PackingContainerTest, ALayoutRequestReordersTheParentAndGoesOnUp) {
  guitest::CEventSink *Sink = nullptr;
  CElement *Above = Recorder(&Sink);
  CElement *List = PoolNew<CElement>(Above);
  CListLayout *Layout = PoolNew<CListLayout>();
  List->SetLayout(Layout);
  Layout->Release();
  CPackingContainer *First = Packing(50, 20, 0, 0, 0, 0, 0, List);
  CPackingContainer *Second = Packing(50, 20, 0, 0, 0, 0, 0, List);
  List->MoveChildToBottom(Second->GetElement());
  First->OnEvent(3);
  EXPECT_EQ(List->GetFirstChild(), First->GetElement()) << "relinked in the recorded order";
  EXPECT_EQ(Second->GetElement()->GetX(), 50);
  EXPECT_EQ(Sink->Codes, std::vector<UINT32>({3}));
  // Without a layout on the parent, nothing more happens.
  Sink->Codes.clear();
  CPackingContainer *Lone = Packing(50, 20, 0, 0, 0, 0, 0, Above);
  Lone->OnEvent(3);
  EXPECT_TRUE(Sink->Codes.empty());
}

TEST_F(PackingContainerTest, ARemovedChildLeavesTheItemListAndIsNeverRelinked) {
  CPackingContainer *P = Packing(200, 100, 10, 5);
  CControl *A = Item(P->GetChildHost(), 80, 30);
  CControl *B = Item(P->GetChildHost(), 80, 30);
  CControl *C = Item(P->GetChildHost(), 80, 30);
  P->GetChildHost()->RemoveChild(B->GetElement());
  EXPECT_EQ(P->GetLayout()->GetOrderCount(), 2);
  P->GetLayout()->ApplyChildOrder(P->GetChildHost());
  EXPECT_EQ(Children(P->GetChildHost()),
            std::vector<CElement *>({A->GetElement(), C->GetElement()}));
  EXPECT_EQ(At(C), (Spot{95, 10}));
}

// The remembered child is removed (and freed): the cycle starts again from
// the first child instead of reading the freed one's siblings.
TEST_F(PackingContainerTest, ARemovedRememberedChildIsForgottenByTheFocusCycle) {
  CPackingContainer *P = Packing(200, 100, 10, 5, 1);
  std::vector<CControl *> Items;
  for (int I = 0; I < 3; ++I) {
    Items.push_back(Item(P->GetChildHost(), 40, 20));
  }
  App->FocusElement(Items[1]->GetElement());
  ASSERT_EQ(P->GetElement()->GetLinkedElement(), Items[1]->GetElement());
  App->ClearFocusChains();
  P->GetChildHost()->RemoveChild(Items[1]->GetElement());
  App->AddToFocusChains(Items[0]->GetElement(), TRUE);
  App->AddToFocusChains(Items[2]->GetElement(), TRUE);
  EXPECT_EQ(P->GetElement()->GetLinkedElement(), nullptr);
  P->OnEvent(CONTROL_EVENT_RIGHT);
  EXPECT_EQ(Focused(), Items[0]->GetElement());
}

} // namespace
