// The page trees: the tree primitives, trimming template tables, freeing a
// page's nodes, and the page builder over good, broken and starved tables.
#include "frontend/nodes/PageBuilder.h"
#include "frontend/page/NodeEvents.h"
#include "frontend/page/PageDisplay.h"
#include "tests/frontend/PageFixture.h"
#include "tests/support/PlatformFixture.h"

namespace frontendtest {
namespace {

// Adds nothing to PlatformTest; the alias gives these tests their suite name and the base
// fixture's set-up and tear-down.
class LayoutNodeTest : public support::PlatformTest {};

// Walks FirstChild and then NextSibling, so the result shows the forward chain alone. PrevSibling
// and Parent are not covered by it, which is why the append and remove test checks those links
// separately.
std::vector<UINT32> ChildIds(const LayoutNode *Parent) {
  std::vector<UINT32> Ids;
  for (const LayoutNode *Child = Parent->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    Ids.push_back(Child->Id);
  }
  return Ids;
}

TEST_F(LayoutNodeTest, ChildrenAreAppendedLastAndUnlinkedByIdentity) {
  LayoutNode Parent{}, A{}, B{}, C{}, Stranger{};
  A.Id = 1, B.Id = 2, C.Id = 3;
  NodeAppendChild(&Parent, &A);
  NodeAppendChild(&Parent, &B);
  NodeAppendChild(&Parent, &C);
  EXPECT_EQ(ChildIds(&Parent), (std::vector<UINT32>{1, 2, 3}));
  EXPECT_EQ(C.PrevSibling, &B);
  EXPECT_EQ(C.Parent, &Parent);

  // Taking out the middle child has to mend both neighbours: A's next link must lead to C, and C's
  // previous link must lead back to A. The two expectations below cover one direction each.
  NodeRemoveChild(&Parent, &B);
  EXPECT_EQ(ChildIds(&Parent), (std::vector<UINT32>{1, 3}));
  EXPECT_EQ(C.PrevSibling, &A);
  // The removed child keeps its own links; nothing else changes.
  EXPECT_EQ(B.NextSibling, &C);
  // Stranger was never appended, and its Id of 0 matches no child. Removing a node that is not in
  // the list is accepted and leaves the chain as it was.
  NodeRemoveChild(&Parent, &Stranger);
  EXPECT_EQ(ChildIds(&Parent), (std::vector<UINT32>{1, 3}));

  NodeRemoveChild(&Parent, &A);
  EXPECT_EQ(Parent.FirstChild, &C) << "the first child's next takes its place";
  NodeRemoveChild(&Parent, &C);
  EXPECT_EQ(Parent.FirstChild, nullptr);
}

TEST_F(LayoutNodeTest, FindByIdSearchesDescendantsInPreOrder) {
  // Root -> First -> Deep (id 7); Root -> Second (id 7): the one in the first
  // child's subtree wins, and the root itself is never tested.
  LayoutNode Root{}, First{}, Deep{}, Second{};
  // The root carries the searched id as well, so a search that tested its starting node would
  // return Root instead of Deep.
  Root.Id = 7;
  First.Id = 1;
  Deep.Id = 7;
  Second.Id = 7;
  NodeAppendChild(&Root, &First);
  NodeAppendChild(&First, &Deep);
  NodeAppendChild(&Root, &Second);
  // The walk visits First (1, no match), goes down to Deep (7, match) and stops before it reaches
  // Second, which is nearer to the root but later in pre-order.
  EXPECT_EQ(NodeFindById(&Root, 7), &Deep);
  EXPECT_EQ(NodeFindById(&Root, 1), &First);
  // Deep has the right id but no descendants, so the search finds nothing. A null starting node
  // gives the same answer.
  EXPECT_EQ(NodeFindById(&Deep, 7), nullptr);
  EXPECT_EQ(NodeFindById(nullptr, 7), nullptr);

  // Both bindings are zeroed and hold the same content, so the address alone tells them apart.
  NodeBinding Mine{}, Other{};
  Root.Binding = &Mine;
  Deep.Binding = &Other;
  EXPECT_EQ(NodeFindByBinding(&Mine, &Root), &Root) << "the node itself is tested first";
  EXPECT_EQ(NodeFindByBinding(&Other, &Root), &Deep);
  EXPECT_EQ(NodeFindByBinding(&Other, &Second), nullptr);
}

// Makes a live row for the trimming cases. Local id 1 gets parent 0 and any other id hangs under
// 1; the id is repeated in the last column. An id of 0 would read as the end row, so callers use
// an empty NodeTemplate for that.
NodeTemplate Row(UINT32 LocalId) {
  return NodeTemplate{nullptr, 0, 0, 1001, LocalId == 1 ? 0u : 1u, LocalId, LocalId};
}

TEST_F(LayoutNodeTest, RemoveRowsTrimsTablesThatEndInAZeroRow) {
  struct Case {
    const char *What;
    std::vector<UINT32> LocalIds; // the table's rows, the end row (0) included
    std::vector<UINT32> Remove;
    std::vector<UINT32> Left; // live rows afterwards
    // The count expected after the call, with the end row included. "Two of five" goes in with 6
    // rows and comes out with 4: the three live rows 1, 3, 5 and the end row.
    UINT32 Count;
  };
  const Case Cases[] = {
      {"two of five", {1, 2, 3, 4, 5, 0}, {2, 4}, {1, 3, 5}, 4},
      {"an id no row has", {1, 2, 3, 0}, {9}, {1, 2, 3}, 4},
      {"the last live row", {1, 2, 3, 0}, {3}, {1, 2}, 3},
      // The row that moves into the removed one's place is not tested again.
      {"the same id twice in a row", {1, 2, 2, 3, 0}, {2}, {1, 2, 3}, 4},
      {"the same id apart", {1, 2, 3, 2, 0}, {2}, {1, 3}, 3},
  };
  for (const Case &C : Cases) {
    std::vector<NodeTemplate> Rows;
    for (UINT32 Id : C.LocalIds) {
      Rows.push_back(Id == 0 ? NodeTemplate{} : Row(Id));
    }
    // The count passed in must cover the end row too, so it is the size of the whole vector.
    UINT32 Count = (UINT32)Rows.size();
    ASSERT_EQ(NodeTemplateRemoveRows(Rows.data(), &Count, C.Remove.data(), (UINT32)C.Remove.size()),
              EFI_SUCCESS)
        << C.What;
    std::vector<UINT32> Left;
    // The vector keeps its size when rows are removed, so the live part has to be found by reading
    // up to the first zero LocalId. For {1, 2, 3, 0} without 3 that stops at index 2, although the
    // vector still has four elements.
    for (const NodeTemplate &R : Rows) {
      if (R.LocalId == 0) {
        break;
      }
      Left.push_back(R.LocalId);
    }
    EXPECT_EQ(Left, C.Left) << C.What;
    EXPECT_EQ(Count, C.Count) << C.What;
    // Whatever was moved forward, the last slot of the table must still hold a zero row, so that a
    // reader going by LocalId finds an end within the array.
    EXPECT_EQ(Rows.back().LocalId, 0u) << C.What;
  }
  NodeTemplate One[] = {Row(1), NodeTemplate{}};
  // A count of 0 is refused, and so is a null table with a valid count. The row in One must come
  // through both refusals unchanged.
  UINT32 Count = 0;
  UINT32 Id = 1;
  EXPECT_EQ(NodeTemplateRemoveRows(One, &Count, &Id, 1), EFI_INVALID_PARAMETER);
  Count = 2;
  EXPECT_EQ(NodeTemplateRemoveRows(nullptr, &Count, &Id, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(One[0].LocalId, 1u);
}

// The nodes stay readable after FreeNodeTree, which is what lets the test inspect them: the call
// releases what hangs on a node, not the node's own memory. The three children stand for three
// reasons to leave a binding alone, and the root has one that must go.
TEST_F(LayoutNodeTest, FreeNodeTreeLeavesBindingsThatBelongToOthers) {
  NodeSet Nodes(4);
  LayoutNode *Root = Nodes.Make(0, 2001, 1, 0x10100);
  Root->Binding->Data = NewRowRecord(5);
  LayoutNode *Copy = Nodes.Make(1, 1004, 2, -1);
  // This local id marks the node whose binding is a copy of a pointer owned elsewhere. Copied
  // lives on the stack, so releasing it would hand the pool an address it never gave out.
  Copy->LocalId = NODE_LOCAL_ID_LIST_POPUP_LIST;
  NodeBinding Copied{};
  Copy->Binding = &Copied;
  LayoutNode *Field = Nodes.Make(2, 1006, 3, -1);
  NodeBinding Shared{};
  // Here the kind inside the binding, not the node's local id, says that the binding is shared and
  // must be kept.
  Shared.Kind = BINDING_KIND_PASSWORD_FIELD;
  Field->Binding = &Shared;
  LayoutNode *Plain = Nodes.Make(3, 1001, 4, -1);
  // NODE_NO_BINDING is a marker and not the address of a binding. It may be compared but must not
  // be read through or freed.
  Plain->Binding = NODE_NO_BINDING;
  // Every child gets a property record and a widget pointer, so the test can show that these are
  // dropped even where the binding stays.
  for (LayoutNode *Child : {Copy, Field, Plain}) {
    NodeAppendChild(Root, Child);
    UINT32 X = 10;
    ASSERT_EQ(PropertyListAppend(&Child->Properties, PROP_X, 4, &X), EFI_SUCCESS);
    // Any non-null pointer will do here; the node's own address is at hand, and the test checks
    // that the field is cleared.
    Child->Widget = Child;
  }
  FreeNodeTree(Root);
  EXPECT_EQ(Root->Binding, nullptr);
  EXPECT_EQ(Copy->Binding, &Copied);
  EXPECT_EQ(Field->Binding, &Shared);
  EXPECT_EQ(Plain->Binding, NODE_NO_BINDING);
  for (LayoutNode *Child : {Copy, Field, Plain}) {
    EXPECT_EQ(Child->Properties, nullptr);
    EXPECT_EQ(Child->Widget, nullptr);
  }
  FreeNodeTree(nullptr);
  // The pool balance at tear-down shows the root's binding and record went.
}

// Does nothing when called. Its address is what counts: the builder tests compare it with the
// handler stored in a row's record.
VOID Activate(NodeBinding *, VOID *) {}

// Gives each row of kPage a kind of its own, for example 0x2000D for local id 13, so a kind stored
// on the wrong node shows up.
UINT32 KindByLocalId(const NodeTemplate *Row) {
  return 0x20000 + Row->LocalId;
}

// Root 10 with a band 11 holding a title 12 and a button 13; a label 14
// under the root after the band.
const NodeTemplate kPage[] = {
    {nullptr, 0, 0, 2001, 0, 10, 0x500},     {nullptr, 0, 0, 1007, 10, 11, 0x501},
    {nullptr, 40, 105, 1001, 11, 12, 0x502}, {Activate, 56, 105, 1002, 11, 13, 0x503},
    {nullptr, 41, 105, 1001, 10, 14, 0x504},
};

// The single set is keyed by 0x502, the title's last column, so Block[2] alone should receive
// properties. The end markers close the set and then the table.
const StyleEntry kPageStyle[] = {
    StyleRow(0x502, PROP_X, 25),
    StyleRow(0x502, PROP_WIDTH, 600),
    StyleSetEnd(0x502),
    StyleTableEnd(),
};

TEST_F(LayoutNodeTest, BuilderMakesOneTreeInTableOrder) {
  PAGE_BUILD_RULES Rules{PAGE_RECORD_ROW, 0, KindByLocalId, kPageStyle};
  TEMPLATE_PAGE Page{};
  ASSERT_EQ(BuildTemplatePage(kPage, 5, &Rules, &Page), EFI_SUCCESS);
  // Nodes sit in the block in table order: Block[n] is built from row n. The other checks index
  // Block and kPage side by side and depend on this.
  ASSERT_EQ(Page.Root, &Page.Block[0]);
  EXPECT_EQ(Page.Count, 5u);
  EXPECT_EQ(ChildIds(Page.Root), (std::vector<UINT32>{0x501, 0x504}));
  EXPECT_EQ(ChildIds(&Page.Block[1]), (std::vector<UINT32>{0x502, 0x503}));
  EXPECT_EQ(Page.Root->Binding->Kind, BINDING_KIND_PAGE_ROOT);
  // The root reports a handler although row 0 has none. The loop below therefore leaves index 0
  // out of its kind and handler checks.
  EXPECT_EQ(Page.Root->HasHandler, 1);
  for (UINT32 Index = 0; Index < 5; Index++) {
    const LayoutNode &Node = Page.Block[Index];
    const NodeBinding *Binding = Node.Binding;
    ASSERT_NE(Binding, nullptr);
    EXPECT_EQ(Binding->Origin, NODE_ORIGIN_FRONTEND);
    // The cast is valid because the rules chose PAGE_RECORD_ROW; with PAGE_RECORD_ROW_EX the data
    // would have the layout of ROW_RECORD_EX.
    const auto *Record = static_cast<const ROW_RECORD *>(Binding->Data);
    EXPECT_EQ(Record->StringId, kPage[Index].StringId);
    EXPECT_EQ(Record->Handler, kPage[Index].Handler);
    EXPECT_EQ(Node.PendingUpdate, PENDING_FULL);
    EXPECT_EQ(Node.WidgetType, kPage[Index].WidgetType);
    EXPECT_EQ(Node.ValueKind, kPage[Index].ValueKind);
    EXPECT_EQ(Node.LocalId, kPage[Index].LocalId);
    if (Index > 0) {
      EXPECT_EQ(Binding->Kind, 0x20000 + kPage[Index].LocalId);
      EXPECT_EQ(Node.HasHandler, kPage[Index].Handler != nullptr ? 1 : 0);
    }
  }
  const PropertyRecord *Width = FindProperty(Page.Block[2].Properties, PROP_WIDTH);
  ASSERT_NE(Width, nullptr);
  EXPECT_EQ(PropertyU32(Width), 600u);
  EXPECT_EQ(Page.Block[3].Properties, nullptr);
  FreeTemplatePage(&Page);
  EXPECT_EQ(Page.Block, nullptr);
  // The first call cleared Block, so freeing the same page again has nothing to release and is
  // accepted.
  FreeTemplatePage(&Page);
}

TEST_F(LayoutNodeTest, BuilderGivesExtendedRecordsTheirRowHandler) {
  // Asks for records 8 bytes longer than ROW_RECORD_EX and gives neither a kind rule nor a style
  // table; both may be null.
  PAGE_BUILD_RULES Rules{PAGE_RECORD_ROW_EX, sizeof(ROW_RECORD_EX) + 8, nullptr, nullptr};
  TEMPLATE_PAGE Page{};
  ASSERT_EQ(BuildTemplatePage(kPage, 5, &Rules, &Page), EFI_SUCCESS);
  const auto *Record = static_cast<const ROW_RECORD_EX *>(Page.Block[3].Binding->Data);
  EXPECT_EQ(Record->StringId, 56);
  // The template has one handler column. In the extended form it lands in RowHandler, while
  // ListHandler stays null for the page's owner to set.
  EXPECT_EQ(Record->RowHandler, Activate);
  EXPECT_EQ(Record->ListHandler, nullptr);
  // Without a kind rule, rows below the root keep kind 0.
  EXPECT_EQ(Page.Block[3].Binding->Kind, 0u);
  FreeTemplatePage(&Page);
}

TEST_F(LayoutNodeTest, BuilderSkipsTheEndRowOfATrimmedTable) {
  NodeTemplate Rows[] = {kPage[0], kPage[1], kPage[2], kPage[3], NodeTemplate{}};
  UINT32 Count = 5;
  UINT32 Remove = 13;
  // Removing 13 moves the end row up to index 3 and lowers the count from 5 to 4. That count still
  // includes the end row, so the builder meets it as its last row.
  ASSERT_EQ(NodeTemplateRemoveRows(Rows, &Count, &Remove, 1), EFI_SUCCESS);
  ASSERT_EQ(Count, 4u);
  PAGE_BUILD_RULES Rules{PAGE_RECORD_ROW, 0, nullptr, nullptr};
  TEMPLATE_PAGE Page{};
  ASSERT_EQ(BuildTemplatePage(Rows, Count, &Rules, &Page), EFI_SUCCESS);
  EXPECT_EQ(ChildIds(&Page.Block[1]), (std::vector<UINT32>{0x502}));
  EXPECT_EQ(Page.Block[3].Binding, nullptr) << "the end row builds nothing";
  FreeTemplatePage(&Page);
}

TEST_F(LayoutNodeTest, BuilderRefusesTablesThatMakeNoSingleTree) {
  // Root has local id 1 and parent 0, and the cases add rows to it that break one rule. In "no
  // root", rows 2 and 3 name each other as parent; "a loop beside the root" puts the same pair
  // next to a valid root, so counting roots is not enough to find it.
  const NodeTemplate Root = {nullptr, 0, 0, 2001, 0, 1, 1};
  struct Case {
    const char *What;
    std::vector<NodeTemplate> Rows;
  };
  const Case Cases[] = {
      {"a parent no row carries", {Root, {nullptr, 0, 0, 1001, 9, 2, 2}}},
      {"two roots", {Root, {nullptr, 0, 0, 2001, 0, 2, 2}}},
      {"no root", {{nullptr, 0, 0, 1001, 3, 2, 2}, {nullptr, 0, 0, 1001, 2, 3, 3}}},
      {"a loop beside the root",
       {Root, {nullptr, 0, 0, 1001, 3, 2, 2}, {nullptr, 0, 0, 1001, 2, 3, 3}}},
      {"a local id twice", {Root, {nullptr, 0, 0, 1001, 1, 2, 2}, {nullptr, 0, 0, 1001, 1, 2, 3}}},
  };
  PAGE_BUILD_RULES Rules{PAGE_RECORD_ROW, 0, nullptr, nullptr};
  for (const Case &C : Cases) {
    // Compares Allocations and not Blocks, because something allocated and then freed on the error
    // path would leave the number of blocks unchanged.
    size_t Before = sim::Pool().Allocations;
    TEMPLATE_PAGE Page{};
    EXPECT_EQ(BuildTemplatePage(C.Rows.data(), (UINT32)C.Rows.size(), &Rules, &Page),
              EFI_INVALID_PARAMETER)
        << C.What;
    EXPECT_EQ(Page.Block, nullptr) << C.What;
    EXPECT_EQ(sim::Pool().Allocations, Before) << C.What << ": refused before allocating";
  }
}

TEST_F(LayoutNodeTest, BuilderOutOfPoolLeavesNothing) {
  PAGE_BUILD_RULES Rules{PAGE_RECORD_ROW, 0, nullptr, kPageStyle};
  // The number of blocks held before any build. After a failed build it must be back at this
  // value, whichever allocation failed.
  size_t Blocks = sim::Pool().Blocks;
  // The block, then a binding and a record per row: every one of them fails once.
  for (size_t Nth = 1; Nth <= 11; Nth++) {
    sim::FailAllocation(Nth);
    TEMPLATE_PAGE Page{};
    EXPECT_EQ(BuildTemplatePage(kPage, 5, &Rules, &Page), EFI_OUT_OF_RESOURCES) << Nth;
    EXPECT_EQ(Page.Block, nullptr) << Nth;
    EXPECT_EQ(sim::Pool().Blocks, Blocks) << "allocation " << Nth;
  }
  // The style's records are left out when their allocation fails: the page still builds.
  sim::FailAllocation(12);
  TEMPLATE_PAGE Page{};
  ASSERT_EQ(BuildTemplatePage(kPage, 5, &Rules, &Page), EFI_SUCCESS);
  // The twelfth allocation is the first one after the 1 + 2 * 5 = 11 the page needs, and belongs
  // to the set's first entry, PROP_X. PROP_WIDTH is still added afterwards, so one lost record
  // does not end the styling.
  EXPECT_EQ(FindProperty(Page.Block[2].Properties, PROP_X), nullptr);
  EXPECT_NE(FindProperty(Page.Block[2].Properties, PROP_WIDTH), nullptr);
  // Zero names no allocation, so no failure stays armed for the code that runs next.
  sim::FailAllocation(0);
  FreeTemplatePage(&Page);
}

// Collects the handler calls in order, with the arguments they received. It outlives a single test
// and stores bare pointers, so entries must not be followed once their page is freed.
std::vector<std::pair<NodeBinding *, VOID *>> mActivations;
VOID RecordActivation(NodeBinding *Binding, VOID *Data) {
  mActivations.push_back({Binding, Data});
}

TEST_F(LayoutNodeTest, ActivatingAFrontEndRowRunsItsRecordsHandler) {
  ROW_RECORD Plain{7, 3, RecordActivation};
  ROW_RECORD_EX Extended{};
  Extended.RowHandler = RecordActivation;
  // Starts from a zeroed binding, so RecordForm stays 0 unless the caller sets it, as is done for
  // Row.
  auto Bind = [](UINT32 Origin, UINT32 Kind, VOID *Data) {
    NodeBinding Binding{};
    Binding.Origin = Origin;
    Binding.Kind = Kind;
    Binding.Data = Data;
    return Binding;
  };
  NodeBinding Dialog = Bind(NODE_ORIGIN_FRONTEND, 0x10030, &Plain);
  NodeBinding Row = Bind(NODE_ORIGIN_FRONTEND, 0x10015, &Extended);
  // The form tells the event code which record layout Data has. Row's handler sits in RowHandler,
  // which is found by this field and not by the kind.
  Row.RecordForm = PAGE_RECORD_ROW_EX;
  NodeBinding Empty = Bind(NODE_ORIGIN_FRONTEND, 0x10030, nullptr);
  CONTROL_EVENT_RECORD Activated{NODE_EVENT_ACTIVATED}, Tick{NODE_EVENT_TICK};
  int Data = 0;
  // Of the seven calls just the first two may reach the handler. The others each lack one
  // condition: the event is a tick, the binding has no record, the binding is null or the marker,
  // or the event itself is null.
  OnNodeControlEvent(&Dialog, &Activated, &Data);
  OnNodeControlEvent(&Row, &Activated, nullptr);
  OnNodeControlEvent(&Dialog, &Tick, nullptr);
  OnNodeControlEvent(&Empty, &Activated, nullptr);
  OnNodeControlEvent(nullptr, &Activated, nullptr);
  OnNodeControlEvent(NODE_NO_BINDING, &Activated, nullptr);
  OnNodeControlEvent(&Dialog, nullptr, nullptr);
  ASSERT_EQ(mActivations.size(), 2u);
  EXPECT_EQ(mActivations[0].first, &Dialog);
  EXPECT_EQ(mActivations[0].second, &Data);
  EXPECT_EQ(mActivations[1].first, &Row) << "an extended record's row handler";
}

UINT32 KindOfRowsWithHandlers(const NodeTemplate *Row) {
  return Row->Handler != nullptr ? 0x10015 : 0x10030;
}

// Whatever kinds a page gives its rows, activation reads the record the
// builder made: a plain record is 16 bytes (ASan catches a read past it),
// and the root's handler runs on either form.
TEST_F(LayoutNodeTest, ActivationFollowsTheRecordFormThePageWasBuiltWith) {
  const NodeTemplate Rows[] = {
      {RecordActivation, 0, 0, 2001, 0, 10, 0x500},
      {RecordActivation, 40, 105, 1002, 10, 11, 0x501},
  };
  CONTROL_EVENT_RECORD Activated{NODE_EVENT_ACTIVATED};
  for (UINT8 Form : {PAGE_RECORD_ROW, PAGE_RECORD_ROW_EX}) {
    // The braces need elements of one type, so the null rule is cast; a bare nullptr would stop
    // the loop from compiling. With the two forms this makes four builds.
    for (PAGE_KIND_RULE KindOf : {&KindOfRowsWithHandlers, (PAGE_KIND_RULE) nullptr}) {
      PAGE_BUILD_RULES Rules{Form, 0, KindOf, nullptr};
      TEMPLATE_PAGE Page{};
      ASSERT_EQ(BuildTemplatePage(Rows, 2, &Rules, &Page), EFI_SUCCESS);
      // Cleared for each build, so the count of 2 covers this page alone and nothing recorded for
      // a page already freed.
      mActivations.clear();
      OnNodeControlEvent(Page.Block[0].Binding, &Activated, nullptr);
      OnNodeControlEvent(Page.Block[1].Binding, &Activated, nullptr);
      ASSERT_EQ(mActivations.size(), 2u) << "form " << (int)Form;
      EXPECT_EQ(mActivations[0].first, Page.Block[0].Binding) << "the root's handler";
      EXPECT_EQ(mActivations[1].first, Page.Block[1].Binding);
      FreeTemplatePage(&Page);
    }
  }
  // The last page is gone, so its binding pointers are dropped from the list.
  mActivations.clear();
}

} // namespace
} // namespace frontendtest
