// The indent and list layouts and their child-order list.
#include "gui/core/Layout.h"

#include "gui/core/Element.h"
#include "tests/gui/GuiFixture.h"

namespace {

using guitest::GuiTest;

// The only owner a test has to let go is the container: children are created under it and it holds
// their references, so releasing it ends the tree. Tests with loose elements or an extra layout
// reference give those back themselves.
class LayoutTest : public GuiTest {
protected:
  /// A container element owning Layout (the creator's reference is dropped).
  template <typename T> CElement *Container(T *Layout) {
    // SetLayout keeps a reference of its own, so after the Release below the element alone holds
    // the layout. The caller's raw pointer stays usable only while the element lives.
    CElement *Element = PoolNew<CElement>();
    Element->SetLayout(Layout);
    Layout->Release();
    return Element;
  }
  CElement *Child(CElement *Parent, INT32 Height, BOOLEAN Visible = TRUE) {
    CElement *Element = PoolNew<CElement>(Parent);
    Element->SetVisible(Visible);
    Element->SetWidth(10);
    Element->SetHeight(Height);
    return Element;
  }
};

// Each row places the third child. With start 7 the first sits at 7, the middle at 7 + 20 + 5 = 32
// and the third at 32 + 25 = 57. When the middle is skipped, its gap goes too and the third moves
// up to 32.
TEST_F(LayoutTest, ListLayoutStacksVisibleChildrenWithTheGap) {
  struct {
    INT32 Start;
    BOOLEAN MiddleVisible;
    BOOLEAN MiddleFixed;
    INT32 ThirdY;
  } const Cases[] = {
      {0, TRUE, FALSE, 50},
      {7, TRUE, FALSE, 57},
      {7, FALSE, FALSE, 32}, // an invisible child takes no room
      {7, TRUE, TRUE, 32},   // nor does one kept out of the layout
  };
  for (const auto &Case : Cases) {
    CListLayout *Layout = PoolNew<CListLayout>();
    Layout->SetOrientation(1);
    Layout->SetStartOffset(Case.Start);
    Layout->SetSpacing(5);
    CElement *List = Container(Layout);
    CElement *First = Child(List, 20);
    CElement *Middle = PoolNew<CElement>(List);
    // Set before the visibility and the height, so that those changes already come from a child
    // the layout leaves out.
    Middle->SetSuppressParentRelayout(Case.MiddleFixed);
    Middle->SetVisible(Case.MiddleVisible);
    Middle->SetHeight(20);
    CElement *Third = Child(List, 20);
    EXPECT_EQ(First->GetY(), Case.Start);
    // A skipped child's own Y is left unchecked; only its effect on the third child counts.
    if (Case.MiddleVisible && !Case.MiddleFixed) {
      EXPECT_EQ(Middle->GetY(), Case.Start + 25);
    }
    EXPECT_EQ(Third->GetY(), Case.ThirdY) << "start " << Case.Start;
    List->Release();
  }
}

TEST_F(LayoutTest, IndentLayoutIndentsAndMeasuresItsContent) {
  CIndentLayout *Layout = PoolNew<CIndentLayout>();
  Layout->SetMarginX(10);
  Layout->SetMarginY(4);
  Layout->SetSpacingY(2);
  CElement *Tree = Container(Layout);
  EXPECT_EQ(Layout->GetContentHeight(), 0) << "no child";
  // Hidden stays the first child until it is removed below, which is what shifts the start of the
  // measure.
  CElement *Hidden = Child(Tree, 23, FALSE);
  EXPECT_EQ(Layout->GetContentHeight(), 0) << "no visible child";
  CElement *A = Child(Tree, 23);
  CElement *B = Child(Tree, 23);
  EXPECT_EQ(A->GetX(), 30);
  EXPECT_EQ(B->GetX(), 30);
  EXPECT_EQ(A->GetY(), 4);
  // 4 + 23 + 2 = 29: the hidden child ahead of both adds neither height nor spacing.
  EXPECT_EQ(B->GetY(), 29);
  // The measure starts at the first child, or at 0 when that one is hidden.
  EXPECT_EQ(Layout->GetContentHeight(), (29 + 23 - 0) + 2 * 4);
  // The count includes the hidden child, unlike the placement.
  EXPECT_EQ(Layout->GetChildCount(), 3);
  // With Hidden gone, A at 4 is the first child, so the measure drops from 52 + 8 = 60 to 48 + 8 =
  // 56 although nothing visible moved.
  Tree->RemoveChild(Hidden);
  EXPECT_EQ(Layout->GetChildCount(), 2);
  EXPECT_EQ(Layout->GetContentHeight(), (29 + 23 - 4) + 2 * 4);
  Tree->Release();
}

TEST_F(LayoutTest, ChildOrderListGrowsBy200KeepingTheOrder) {
  CListLayout *Layout = PoolNew<CListLayout>();
  // One element more than a single step holds, so the last RecordChild has to grow the list.
  CElement *Elements[kChildOrderStep + 1];
  for (int Index = 0; Index <= kChildOrderStep; ++Index) {
    Elements[Index] = PoolNew<CElement>();
    ASSERT_EQ(Layout->RecordChild(Elements[Index]), EFI_SUCCESS);
    // Index 199 fills the 200 entries without growing; index 200 is the one that brings 400.
    EXPECT_EQ(Layout->GetOrderCapacity(), Index < kChildOrderStep ? 200 : 400);
  }
  // Read back only after the growth, to show that the earlier entries were carried over in order.
  for (int Index = 0; Index <= kChildOrderStep; ++Index) {
    EXPECT_EQ(Layout->GetOrderEntry((UINT16)Index), Elements[Index]);
  }
  EXPECT_EQ(Layout->RecordChild(nullptr), EFI_INVALID_PARAMETER) << "a hole would cut the chain";
  EXPECT_EQ(Layout->GetOrderCount(), 201);
  // These elements have no parent, so the test holds their references and drops them itself.
  for (CElement *Element : Elements) {
    Element->Release();
  }
  Layout->Release();
}

TEST_F(LayoutTest, RemovedChildIsNeverRelinked) {
  CListLayout *Layout = PoolNew<CListLayout>();
  Layout->SetOrientation(1);
  CElement *List = Container(Layout);
  CElement *A = Child(List, 10);
  CElement *B = Child(List, 10);
  CElement *C = Child(List, 10);
  List->RemoveChild(B); // freed here: the list held the only reference
  EXPECT_EQ(Layout->GetOrderCount(), 2);
  // Whatever SendToBack does to the sibling chain, ApplyChildOrder sets it again from the recorded
  // order, now A then C. Both link directions and both ends are checked, since a stale link to B
  // could remain in just one of them.
  C->SendToBack();
  Layout->ApplyChildOrder(List); // under ASan: the freed child is not touched
  EXPECT_EQ(List->GetFirstChild(), A);
  EXPECT_EQ(A->GetNextSibling(), C);
  EXPECT_EQ(C->GetPrevSibling(), A);
  EXPECT_EQ(List->GetLastChild(), C);
  EXPECT_EQ(C->GetNextSibling(), nullptr);
  // C closes up to A's bottom edge at 10, the place B had.
  EXPECT_EQ(C->GetY(), 10);
  List->Release();
}

TEST_F(LayoutTest, ChildrenAddedBeforeTheLayoutKeepTheirPlace) {
  CElement *List = PoolNew<CElement>();
  // Attached while List has no layout, so it gets no order entry; Late, attached after SetLayout,
  // does.
  CElement *Early = PoolNew<CElement>(List);
  CListLayout *Layout = PoolNew<CListLayout>();
  List->SetLayout(Layout);
  Layout->Release();
  CElement *Late = PoolNew<CElement>(List);
  Layout->ApplyChildOrder(List);
  EXPECT_EQ(List->GetFirstChild(), Early) << "an unrecorded child is not dropped from the chain";
  EXPECT_EQ(Early->GetNextSibling(), Late);
  List->Release();
}

/// A column that counts its layout passes (a request inside a running pass is none).
class CCountingList : public CListLayout {
public:
  void Arrange(CElement *Element) override {
    // Read before the base call, while mArranging still tells whether a pass over this same
    // element is already running.
    Passes += Element != mArranging ? 1 : 0;
    CListLayout::Arrange(Element);
  }
  int Passes = 0;
};

// A child that grows, directly or through a nested element sized to its own
// content, has its parent laid out once, and what follows it moves down.
TEST_F(LayoutTest, AGrowingChildLaysItsParentOutOnce) {
  for (BOOLEAN Nested : {FALSE, TRUE}) {
    CCountingList *Layout = PoolNew<CCountingList>();
    Layout->SetOrientation(1);
    // Container drops the creator's reference; this extra one keeps Passes readable and is given
    // back after the column at the end of the loop.
    Layout->AddRef();
    CElement *Column = Container(Layout);
    CElement *Grown = Child(Column, 10);
    CElement *Below = Child(Column, 10);
    CElement *Inner = nullptr;
    if (Nested) {
      CListLayout *InnerLayout = PoolNew<CListLayout>();
      InnerLayout->SetOrientation(1);
      Grown->SetLayout(InnerLayout);
      InnerLayout->Release();
      Grown->SetSizeHeightToContent(TRUE);
      // At 10 px Inner gives Grown the same height as in the direct case, so both cases start with
      // Below at 10.
      Inner = Child(Grown, 10);
    }
    ASSERT_EQ(Below->GetY(), 10);
    // Building the column has already run passes; only those caused by the growth should count.
    Layout->Passes = 0;
    (Nested ? Inner : Grown)->SetHeight(30);
    EXPECT_EQ(Grown->GetHeight(), 30) << (Nested ? "nested" : "direct");
    EXPECT_EQ(Below->GetY(), 30) << (Nested ? "nested" : "direct");
    EXPECT_EQ(Layout->Passes, 1) << (Nested ? "nested" : "direct");
    Column->Release();
    Layout->Release();
  }
}

} // namespace
