// The tree-node container: the expand icon on the screen and the toggle
// zone, nested and disabled nodes, the walk over visible nodes, collapse and
// expand of a whole tree, the node heights that follow, and paging inside a
// vertical list.
#include <gtest/gtest.h>

#include <deque>

#include "gui/containers/ScrollPanel.h"
#include "gui/containers/TreeNodeContainer.h"
#include "gui/controls/ValueFormat.h"
#include "gui/text/Label.h"
#include "tests/gui/ContainerFixture.h"

namespace {

using guitest::PropertyList;

constexpr UINT16 kCollapsedIcon = 0x4080; // drawn as 0x804000
constexpr UINT16 kExpandedIcon = 0x20C0;  // drawn as 0xC02000
constexpr INT32 kHeader = 23;

class TreeNodeTest : public guitest::ContainerTest {
protected:
  /// A node under Parent: 23-px header, height following its content.
  CTreeNodeContainer *Node(CElement *Parent, bool Expandable = true,
                           UINT32 State = CONTROL_STATE_NORMAL, UINT16 Collapsed = kCollapsedIcon) {
    CTreeNodeContainer *N = Make<CTreeNodeContainer>(Parent);
    Lists.emplace_back();
    Lists.back().U32(303, 140).Flag(330).U32(310, 16).Flag(348, Expandable ? 1 : 0);
    Lists.back().U16(600, Collapsed).U16(599, kExpandedIcon).Flag(335);
    N->ApplyProperties(Lists.back().Head());
    N->SetState(State);
    N->JoinFocusChains();
    return N;
  }

  /// R { A { A1, A2 }, B, C (disabled) } under Parent.
  void Build(CElement *Parent) {
    R = Node(Parent);
    A = Node(R->GetChildHost());
    A1 = Node(A->GetChildHost(), false);
    A2 = Node(A->GetChildHost(), false);
    B = Node(R->GetChildHost(), false);
    C = Node(R->GetChildHost(), true, CONTROL_STATE_DISABLED);
    Pass(0);
  }

  static bool Shown(CTreeNodeContainer *N) { return N->GetElement()->GetVisible(); }

  std::deque<PropertyList> Lists;
  CTreeNodeContainer *R = nullptr, *A = nullptr, *A1 = nullptr, *A2 = nullptr, *B = nullptr,
                     *C = nullptr;
};

TEST_F(TreeNodeTest, ExpandIconAndToggleZone) {
  struct Case {
    UINT16 Collapsed;
    INT32 ClickX;
    bool Toggles;
  } const Cases[] = {
      {kCollapsedIcon, 20, true},
      {kCollapsedIcon, 21, false},
      {kCollapsedIcon, 0, true},
      {0, 20, true},
      {0, 21, false},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(testing::Message() << "icon " << K.Collapsed << " x " << K.ClickX);
    CElement *Host = Box(Root, 0, 0, 100, 60, 0);
    CTreeNodeContainer *N = Node(Host, true, CONTROL_STATE_NORMAL, K.Collapsed);
    Pass(0);
    Pass();
    EXPECT_EQ(Screen(8, 11), K.Collapsed != 0 ? 0x804000u : 0u) << "the collapsed icon";
    N->OnClick(K.ClickX, 10, 1, N->GetElement());
    EXPECT_EQ(N->expanded, K.Toggles);
    Pass();
    EXPECT_EQ(Screen(8, 11), K.Toggles ? 0xC02000u : (K.Collapsed != 0 ? 0x804000u : 0u));
    App->ClearFocusChains();
    Root->RemoveChild(Host);
  }
  // A node that does not expand draws no icon and ignores the zone.
  CTreeNodeContainer *Leaf = Node(Root, false);
  Pass();
  Leaf->OnClick(5, 10, 1, Leaf->GetElement());
  EXPECT_FALSE(Leaf->expanded);
  EXPECT_EQ(Screen(8, 11), 0u);
  // The action zone, the right 23 px of the header, fires the callback.
  Bind(Leaf);
  INT32 W = Leaf->GetInner()->GetWidth();
  Leaf->OnClick(W - 23, 10, 1, Leaf->GetElement());
  Leaf->OnClick(W - 22, 24, 1, Leaf->GetElement());
  EXPECT_TRUE(Raised().empty());
  Leaf->OnClick(W, 1, 1, Leaf->GetElement());
  EXPECT_TRUE(Leaf->OnKey(UI_KEY_SELECT));
  EXPECT_EQ(Codes(), std::vector<UINT32>({9, 9}));
}

TEST_F(TreeNodeTest, ActionZoneUnderThePointer) {
  CTreeNodeContainer *N = Node(Root, false);
  INT32 W = N->GetInner()->GetWidth();
  struct Case {
    INT32 X, Y;
    bool Over;
  } const Cases[] = {
      {W - 15, 10, false}, {W - 14, 10, true}, {W - 5, 10, true},  {W - 4, 10, false},
      {W - 10, 6, false},  {W - 10, 7, true},  {W - 10, 21, true}, {W - 10, 22, false},
  };
  for (const Case &C : Cases) {
    N->OnPointerEnter(C.X, C.Y, 0, N->GetElement());
    EXPECT_EQ(N->overAction, C.Over) << C.X << " " << C.Y;
    EXPECT_EQ(N->hovered, 1u);
  }
  N->OnPointerLeave(0, 0, 0, N->GetElement());
  EXPECT_FALSE(N->overAction);
  EXPECT_EQ(N->hovered, 0u);
  // A disabled node ignores the pointer.
  N->SetState(CONTROL_STATE_DISABLED);
  N->OnPointerEnter(W - 10, 10, 0, N->GetElement());
  EXPECT_FALSE(N->overAction);
  EXPECT_EQ(N->hovered, 0u);
}

// The page behind a tree shows a node's help while the pointer is over it
// and pins its question on activation: the callback tells the two apart by
// the result cell.
std::vector<UINT32> gCells;
VOID RecordCell(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data) {
  (void)Context;
  if (Event->Code == CONTROL_EVENT_ACTIVATED && Data != nullptr) {
    gCells.push_back(*static_cast<const UINT32 *>(Data));
  }
}

TEST_F(TreeNodeTest, ThePointersArrivalAndTheActivationReachTheCallbackWithTheirCells) {
  CTreeNodeContainer *N = Node(Root, false);
  N->SetCallback(RecordCell);
  N->SetContext(reinterpret_cast<VOID *>(0x1234));
  gCells.clear();
  INT32 W = N->GetInner()->GetWidth();
  // Moves over the header, into the action zone and out of it, are one arrival.
  N->OnPointerEnter(30, 10, 0, N->GetElement());
  N->OnPointerEnter(W - 10, 10, 0, N->GetElement());
  N->OnPointerEnter(40, 12, 0, N->GetElement());
  EXPECT_EQ(gCells, std::vector<UINT32>({TREE_CELL_HOVERED}));
  EXPECT_TRUE(N->OnKey(UI_KEY_SELECT));
  N->OnPointerLeave(0, 0, 0, N->GetElement());
  N->OnPointerEnter(30, 10, 0, N->GetElement());
  EXPECT_EQ(gCells,
            std::vector<UINT32>({TREE_CELL_HOVERED, TREE_CELL_ACTIVATE, TREE_CELL_HOVERED}));
  // Neither a disabled node nor one that takes no focus reports.
  N->OnPointerLeave(0, 0, 0, N->GetElement());
  N->SetState(CONTROL_STATE_DISABLED);
  N->OnPointerEnter(30, 10, 0, N->GetElement());
  N->SetState(CONTROL_STATE_NORMAL);
  N->GetElement()->SetFocusable(FALSE);
  N->OnPointerEnter(30, 10, 0, N->GetElement());
  EXPECT_EQ(gCells.size(), 3u);
}

TEST_F(TreeNodeTest, NestedNodesStartHiddenAndADisabledOneStaysHidden) {
  Build(Root);
  EXPECT_TRUE(Shown(R));
  EXPECT_EQ(R->GetElement()->GetHeight(), kHeader);
  for (CTreeNodeContainer *N : {A, A1, A2, B, C}) {
    EXPECT_FALSE(Shown(N));
  }
  EXPECT_TRUE(R->OnKey(UI_KEY_RIGHT));
  Pass(0);
  EXPECT_TRUE(Shown(A));
  EXPECT_TRUE(Shown(B));
  EXPECT_FALSE(Shown(C)) << "hidden by its own state";
  EXPECT_FALSE(Shown(A1)) << "A is still collapsed";
  EXPECT_EQ(R->GetElement()->GetHeight(), 3 * kHeader);
  A->OnKey(UI_KEY_RIGHT);
  Pass(0);
  EXPECT_EQ(A->GetElement()->GetHeight(), 3 * kHeader);
  EXPECT_EQ(R->GetElement()->GetHeight(), 5 * kHeader);
  EXPECT_EQ(B->GetElement()->GetY(), 4 * kHeader) << "B moved down below A's children";
  EXPECT_TRUE(R->OnKey(UI_KEY_LEFT));
  Pass(0);
  EXPECT_FALSE(Shown(A));
  EXPECT_EQ(R->GetElement()->GetHeight(), kHeader);
  // A node that does not expand hands left and right to its container.
  EXPECT_TRUE(B->OnKey(UI_KEY_LEFT));
  EXPECT_FALSE(B->expanded);
}

TEST_F(TreeNodeTest, UpAndDownWalkTheVisibleNodes) {
  Build(Root);
  R->Expand();
  A->Expand();
  Pass(0);
  struct Step {
    CTreeNodeContainer **From;
    UINT32 Key;
    CTreeNodeContainer **To;
  } const Steps[] = {
      {&A, UI_KEY_UP, &R}, // up on the first child: the parent
      {&R, UI_KEY_DOWN, &A},   {&A, UI_KEY_DOWN, &A1},
      {&A1, UI_KEY_DOWN, &A2}, {&A2, UI_KEY_DOWN, &B}, // out of A, on with A's sibling
      {&B, UI_KEY_UP, &A2},                            // into A's last child
      {&A1, UI_KEY_UP, &A},    {&B, UI_KEY_DOWN, &B},  // C is disabled: B is the last
  };
  for (const Step &S : Steps) {
    App->FocusElement((*S.From)->GetElement());
    EXPECT_TRUE((*S.From)->OnKey(S.Key));
    EXPECT_EQ(Focused(), (*S.To)->GetElement());
  }
  // The events of a child node move the same way.
  App->FocusElement(A2->GetElement());
  A2->OnEvent(CONTROL_EVENT_UP);
  EXPECT_EQ(Focused(), A1->GetElement());
  // The parent remembers its focused child.
  EXPECT_EQ(A->GetElement()->GetLinkedElement(), A1->GetElement());
  EXPECT_EQ(A->indentLayout->GetOrderEntry((UINT16)A->indentLayout->GetFocusedIndex()),
            A1->GetElement());
}

TEST_F(TreeNodeTest, CollapseAndExpandAllFromTheRoot) {
  Build(Root);
  R->GetElement()->SendEventToWidget(TREE_EVENT_EXPAND);
  Pass(0);
  for (CTreeNodeContainer *N : {R, A}) {
    EXPECT_TRUE(N->expanded);
  }
  for (CTreeNodeContainer *N : {A, A1, A2, B}) {
    EXPECT_TRUE(Shown(N));
  }
  EXPECT_FALSE(Shown(C));
  EXPECT_EQ(R->GetElement()->GetHeight(), 5 * kHeader);
  R->GetElement()->SendEventToWidget(TREE_EVENT_COLLAPSE);
  Pass(0);
  EXPECT_FALSE(R->expanded);
  EXPECT_FALSE(A->expanded);
  EXPECT_EQ(R->GetElement()->GetHeight(), kHeader);
  // Opened again, A's children stay folded.
  R->Expand();
  Pass(0);
  EXPECT_FALSE(Shown(A1));
}

TEST_F(TreeNodeTest, PageKeysInAListWalkNodeByNodeAndStopAtTheLast) {
  CVerticalListContainer *List = Make<CVerticalListContainer>(Host());
  PropertyList Geometry;
  Geometry.U32(303, 140).U32(304, 100);
  List->ApplyProperties(Geometry.Head());
  CTreeNodeContainer *Top = Node(List->GetChildHost());
  std::vector<CTreeNodeContainer *> Leaves;
  for (int I = 0; I < 10; ++I) {
    Leaves.push_back(Node(Top->GetChildHost(), false));
  }
  // Room below the tree that no node fills.
  CElement *Footer = Box(List->GetChildHost(), 0, 0, 100, 60, 0);
  Top->Expand();
  Pass(0);
  CElement *Content = List->GetContent();
  ASSERT_EQ(Content->GetHeight(), 11 * kHeader + 60);
  App->FocusElement(Top->GetElement());
  EXPECT_TRUE(Top->OnKey(UI_KEY_PAGE_DOWN));
  EXPECT_LE(Content->GetY(), -100) << "scrolled by a viewport";
  CElement *F = Focused();
  ASSERT_NE(F, nullptr);
  EXPECT_GE(F->GetScreenY() + kHeader, List->GetViewport()->GetScreenY());
  EXPECT_LE(F->GetScreenY() + kHeader,
            List->GetViewport()->GetScreenY() + List->GetViewport()->GetHeight());
  EXPECT_TRUE(AsTreeNode(F)->OnKey(UI_KEY_PAGE_UP));
  EXPECT_EQ(Content->GetY(), 0);
  // Page Down on the last node: the content could scroll on, but no node
  // follows; the walk ends where it is.
  App->FocusElement(Leaves.back()->GetElement());
  INT32 Y = Content->GetY();
  EXPECT_TRUE(Leaves.back()->OnKey(UI_KEY_PAGE_DOWN));
  EXPECT_EQ(Focused(), Leaves.back()->GetElement());
  EXPECT_EQ(Content->GetY(), Y);
  EXPECT_EQ(Footer->GetY() + Footer->GetHeight() + Y, List->GetViewport()->GetHeight() + 60)
      << "the footer lies below the view";
  // Outside a list the page keys are not the node's.
  EXPECT_FALSE(Node(Root)->OnKey(UI_KEY_PAGE_DOWN));
}

TEST_F(TreeNodeTest, TitleShowsTheFormattedValue) {
  CTreeNodeContainer *N = Node(Root);
  N->SetValueKind(VALUE_KIND_TEXT);
  static const CHAR16 kText[] = u"Storage";
  auto *Value = static_cast<CHAR16 *>(MemAlloc(sizeof(kText)));
  CopyMem(Value, kText, sizeof(kText));
  N->SetValue(Value, 0);
  ASSERT_NE(N->valueText, nullptr);
  EXPECT_EQ(std::u16string(N->valueText), u"Storage");
  EXPECT_EQ(N->titleLabel->text, N->valueText);
  auto *Again = static_cast<CHAR16 *>(MemAlloc(sizeof(kText)));
  CopyMem(Again, kText, sizeof(kText));
  N->SetValue(Again, 0);
  EXPECT_EQ(N->titleLabel->text, N->valueText);
}

} // namespace
