// The widget factory: every type it makes gives its own class under the
// parent element it was handed, held by its element alone; types it does not
// make give a status and nothing; trees are placed through bare elements and
// child hosts; binding gives context, properties and the bridge's callback.
#include "frontend/page/NodeEvents.h"
#include "gui/containers/DrawerContainer.h"
#include "gui/containers/FlowContainer.h"
#include "gui/containers/FreePositionContainer.h"
#include "gui/containers/HorizontalListContainer.h"
#include "gui/containers/PackingContainer.h"
#include "gui/containers/PageContainer.h"
#include "gui/containers/ScrollPanel.h"
#include "gui/containers/SlidingPageContainer.h"
#include "gui/containers/TreeNodeContainer.h"
#include "gui/controls/BadgeButton.h"
#include "gui/controls/ClockDisplay.h"
#include "gui/controls/ComboBox.h"
#include "gui/controls/DatePicker.h"
#include "gui/controls/EditBox.h"
#include "gui/controls/FanCurveChart.h"
#include "gui/controls/Gauges.h"
#include "gui/controls/ImageControls.h"
#include "gui/controls/Line.h"
#include "gui/controls/ListBox.h"
#include "gui/controls/TextControl.h"
#include "gui/controls/TimePicker.h"
#include "gui/controls/ToggleSwitch.h"
#include "tests/frontend/PageFixture.h"

namespace frontendtest {
namespace {

// Checks what the widget factory makes from a node's type, who holds the result and what remains
// after a failure. CreateNodeWidget handles one node under a given parent element; the NodeTree
// functions do the same for whole trees and run in the order create, bind, release, after which
// the nodes are freed. A control is held by its element and goes when that element is removed from
// its parent, while a bare element is released directly. The tests compare virtual tables to tell
// classes apart and count pool blocks to find leftovers.
class WidgetFactoryTest : public PageTest {
protected:
  /// The operation table of a T made under a scratch element (the class's identity).
  template <typename T> const VOID *TableOf() {
    // The control is made on an element of its own, so that removing this one element afterwards
    // takes everything made here with it and leaves Root as it was.
    CElement *Scratch = PoolNew<CElement>(Root);
    T *Control = PoolNew<T>(Scratch);
    // With the usual C++ object layouts the first word of an object with virtual methods points to
    // its class's table, so two objects of exactly the same class share the value and a derived
    // class has another one.
    const VOID *Table = *reinterpret_cast<const VOID *const *>(Control);
    // Gives up the reference held by this function; the last one belongs to the element and ends
    // with it. The table pointer stays valid, as it belongs to the class and not to the object.
    Control->Release();
    Root->RemoveChild(Scratch);
    return Table;
  }
  // Made must point to the start of the object, where the table pointer lies. It is compared only,
  // never followed.
  static const VOID *TableOfMade(const VOID *Made) {
    return *reinterpret_cast<const VOID *const *>(Made);
  }
};

TEST_F(WidgetFactoryTest, EveryTypeOfTheTableMakesItsClass) {
  // A list item's constructor takes a second argument, so TableOf, which passes just the parent,
  // cannot make one.
  CListItem *Probe = PoolNew<CListItem>(Root, 80);
  const VOID *ListItemTable = TableOfMade(Probe);
  Probe->Release();
  const struct {
    UINT32 Type;
    const VOID *Table;
  } Cases[] = {
      {WIDGET_TEXT, TableOf<CTextControl>()},
      {WIDGET_BUTTON, TableOf<CButton>()},
      {WIDGET_TOGGLE_SWITCH, TableOf<CToggleSwitch>()},
      {WIDGET_LIST_BOX, TableOf<CListBox>()},
      {WIDGET_IMAGE_BOX, TableOf<CImageBox>()},
      {WIDGET_EDIT_BOX, TableOf<CEditBox>()},
      {WIDGET_COMBO_BOX, TableOf<CComboBox>()},
      {WIDGET_DIAL_GAUGE, TableOf<CDialGauge>()},
      {WIDGET_DATE_PICKER, TableOf<CDatePicker>()},
      {WIDGET_TIME_PICKER, TableOf<CTimePicker>()},
      {WIDGET_PROGRESS_BAR, TableOf<CProgressBar>()},
      {WIDGET_LIST_ITEM, ListItemTable},
      {WIDGET_CLOCK, TableOf<CClock>()},
      {WIDGET_LABELED_IMAGE, TableOf<CLabeledImage>()},
      {WIDGET_SEPARATOR, TableOf<CSeparator>()},
      {WIDGET_BUSY_SPINNER, TableOf<CBusySpinner>()},
      {WIDGET_ANIMATED_IMAGE, TableOf<CAnimatedImage>()},
      {WIDGET_IMAGE_BUTTON, TableOf<CImageButton>()},
      {WIDGET_BADGE_BUTTON, TableOf<CBadgeButton>()},
      {WIDGET_PAGE_CONTAINER, TableOf<CPageContainer>()},
      {WIDGET_VERTICAL_LIST, TableOf<CVerticalListContainer>()},
      {WIDGET_HORIZONTAL_LIST, TableOf<CHorizontalListContainer>()},
      {WIDGET_PACKING_CONTAINER, TableOf<CPackingContainer>()},
      {WIDGET_DRAWER, TableOf<CDrawerContainer>()},
      {WIDGET_FLOW_CONTAINER, TableOf<CFlowContainer>()},
      {WIDGET_FREE_POSITION, TableOf<CFreePositionContainer>()},
      {WIDGET_TREE_NODE, TableOf<CTreeNodeContainer>()},
      {WIDGET_FAN_CURVE_CHART, TableOf<CFanCurveChart>()},
      {WIDGET_SLIDING_PAGE_CONTAINER, TableOf<CSlidingPageContainer>()},
      {WIDGET_SETUP_PAGE_CONTAINER, TableOf<CVelkSetupPageContainer>()},
  };
  CElement *Parent = PoolNew<CElement>(Root);
  // Gives the parent a width that the list item case can recognise when the row takes it over.
  Parent->SetWidth(120);
  for (const auto &C : Cases) {
    LayoutNode Node{};
    Node.WidgetType = C.Type;
    VOID *Made = nullptr;
    ASSERT_EQ(CreateNodeWidget(&Node, Parent, &Made), EFI_SUCCESS) << C.Type;
    // This cast holds because the table has no bare element in it; all types listed here are
    // controls.
    auto *Control = static_cast<CControl *>(Made);
    EXPECT_EQ(TableOfMade(Made), C.Table) << "type " << C.Type;
    EXPECT_EQ(Control->GetElement()->GetParent(), Parent) << C.Type;
    EXPECT_EQ(Control->GetRefCount(), 1u) << C.Type << ": the element holds the only reference";
    if (C.Type == WIDGET_LIST_ITEM) {
      EXPECT_EQ(Control->GetElement()->GetWidth(), 120) << "a row takes its parent's width";
    }
    // Removing the element drops the only reference, so the control is gone and the next type
    // starts with a parent without children.
    Parent->RemoveChild(Control->GetElement());
  }
  // The table comparison proves the class; this proves the names it answers to. A setup page is
  // not found by a search for the page container's name, so code that treats both alike has to ask
  // for both.
  LayoutNode Setup{};
  Setup.WidgetType = WIDGET_SETUP_PAGE_CONTAINER;
  VOID *Made = nullptr;
  ASSERT_EQ(CreateNodeWidget(&Setup, Parent, &Made), EFI_SUCCESS);
  EXPECT_TRUE(static_cast<CWidget *>(Made)->IsKindOf(gVelkSetupPageContainerClassName));
  EXPECT_FALSE(static_cast<CWidget *>(Made)->IsKindOf(gPageContainerClassName));
}

TEST_F(WidgetFactoryTest, EveryCodeOfBothRangesMakesAWidgetBut1014) {
  CElement *Parent = PoolNew<CElement>(Root);
  std::vector<UINT32> Types;
  // Walks the codes by number, so a new code between the first and last of a range is tested
  // without being listed, and fails here until the factory makes it.
  for (UINT32 Type = WIDGET_TEXT; Type <= WIDGET_BADGE_BUTTON; Type++) {
    Types.push_back(Type);
  }
  for (UINT32 Type = WIDGET_PAGE_CONTAINER; Type <= WIDGET_SETUP_PAGE_CONTAINER; Type++) {
    Types.push_back(Type);
  }
  for (UINT32 Type : Types) {
    LayoutNode Node{};
    Node.WidgetType = Type;
    VOID *Made = nullptr;
    EFI_STATUS Status = CreateNodeWidget(&Node, Parent, &Made);
    // This code lies inside the first range but stands for no widget, so it is the one gap that is
    // expected.
    if (Type == WIDGET_NONE) {
      EXPECT_EQ(Status, EFI_UNSUPPORTED);
      continue;
    }
    ASSERT_EQ(Status, EFI_SUCCESS) << "type " << Type;
    ASSERT_NE(Made, nullptr) << "type " << Type;
    // A bare element is no control, so it must not be cast to one. It is released directly, while
    // a control is removed through its element.
    if (Type == WIDGET_BARE_ELEMENT) {
      static_cast<CElement *>(Made)->Release();
    } else {
      Parent->RemoveChild(static_cast<CControl *>(Made)->GetElement());
    }
  }
  EXPECT_EQ(Parent->GetFirstChild(), nullptr);
}

TEST_F(WidgetFactoryTest, TypesItDoesNotMakeGiveAStatusAndNothing) {
  CElement *Parent = PoolNew<CElement>(Root);
  // Counted after the parent is made, so any difference at the end comes from the factory calls
  // alone.
  size_t Blocks = sim::Pool().Blocks;
  // 1000 and 2000 lie one below the first codes of the two ranges, 1001 and 2001; 1023 and 2012
  // lie above the ranges. 0 and the largest UINT32 cover a node never filled in and a value far
  // outside.
  for (UINT32 Type :
       std::vector<UINT32>{0u, 1000u, WIDGET_NONE, 1023u, 2000u, 2012u, 0xFFFFFFFFu}) {
    LayoutNode Node{};
    Node.WidgetType = Type;
    // Starts as junk, so the check for null proves that a refusal clears the result and a caller
    // cannot pick up an old pointer.
    VOID *Made = reinterpret_cast<VOID *>(1);
    EXPECT_EQ(CreateNodeWidget(&Node, Parent, &Made), EFI_UNSUPPORTED) << Type;
    EXPECT_EQ(Made, nullptr) << Type;
  }
  EXPECT_EQ(Parent->GetFirstChild(), nullptr);
  EXPECT_EQ(sim::Pool().Blocks, Blocks);
  EXPECT_EQ(CreateNodeWidget(nullptr, Parent, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(WidgetFactoryTest, AControlWithoutPoolLeavesNothingBehind) {
  CElement *Parent = PoolNew<CElement>(Root);
  size_t Blocks = sim::Pool().Blocks;
  for (UINT32 Type : std::vector<UINT32>{WIDGET_TEXT, WIDGET_BUTTON, WIDGET_PAGE_CONTAINER,
                                         WIDGET_BARE_ELEMENT}) {
    // Fails the first, second and third allocation in turn, so a widget is cut off at different
    // stages of its making. A type that needs fewer allocations than Nth simply succeeds, which is
    // why both outcomes are handled below.
    for (size_t Nth = 1; Nth <= 3; Nth++) {
      LayoutNode Node{};
      Node.WidgetType = Type;
      VOID *Made = nullptr;
      sim::FailAllocation(Nth);
      EFI_STATUS Status = CreateNodeWidget(&Node, Parent, &Made);
      // Switched off at once, so that a failure not yet used up cannot hit the clean-up or the
      // next round.
      sim::FailAllocation(0);
      if (EFI_ERROR(Status)) {
        EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES) << Type << " " << Nth;
        EXPECT_EQ(Made, nullptr);
        // The block count must be back where it was: whatever was allocated before the failing
        // step has been given back.
        EXPECT_EQ(sim::Pool().Blocks, Blocks) << "type " << Type << ", allocation " << Nth;
      } else if (Type == WIDGET_BARE_ELEMENT) {
        static_cast<CElement *>(Made)->Release();
      } else {
        Parent->RemoveChild(static_cast<CControl *>(Made)->GetElement());
      }
      EXPECT_EQ(Parent->GetFirstChild(), nullptr);
    }
  }
}

TEST_F(WidgetFactoryTest, TreesArePlacedThroughBareElementsAndChildHosts) {
  // Page (2001) -> Bare (1007) -> Label (1001); Page -> Nothing (1014) -> Orphan (1001).
  NodeSet Nodes(5);
  LayoutNode *Page = Nodes.Make(0, WIDGET_PAGE_CONTAINER, 1, 0x10100);
  LayoutNode *Bare = Nodes.Make(1, WIDGET_BARE_ELEMENT, 2);
  LayoutNode *Label = Nodes.Make(2, WIDGET_TEXT, 3);
  LayoutNode *Nothing = Nodes.Make(3, WIDGET_NONE, 4);
  LayoutNode *Orphan = Nodes.Make(4, WIDGET_TEXT, 5);
  NodeAppendChild(Page, Bare);
  NodeAppendChild(Bare, Label);
  NodeAppendChild(Page, Nothing);
  NodeAppendChild(Nothing, Orphan);
  // The tree must be linked before this call, because a node's place comes from the widget of its
  // parent node.
  NodeTreeCreateWidgets(Page);

  CElement *PageElement = NodeElement(Page);
  ASSERT_NE(PageElement, nullptr);
  EXPECT_EQ(PageElement->GetParent(), Layer) << "a root goes on the page layer";
  EXPECT_EQ(PageElement->GetId(), NodePageElementId(Page));
  EXPECT_NE(PageElement->GetId(), 0);
  CElement *BareElement = NodeElement(Bare);
  ASSERT_NE(BareElement, nullptr);
  // A bare node has an element but no control, so code that walks a tree has to ask for
  // NodeElement when it only needs a place.
  EXPECT_EQ(NodeControl(Bare), nullptr);
  EXPECT_EQ(BareElement->GetWidth(), kWidth);
  EXPECT_EQ(BareElement->GetParent(), PageElement);
  EXPECT_EQ(NodeElement(Label)->GetParent(), BareElement)
      << "a bare element's child sits in it directly";
  // The two nodes end alike for different reasons: this one has a type that makes nothing, and its
  // child has a type that could be made but no parent widget to sit in.
  EXPECT_EQ(Nothing->Widget, nullptr);
  EXPECT_EQ(Orphan->Widget, nullptr) << "no parent widget, no place to go";

  // A second run makes nothing new.
  VOID *Before = Label->Widget;
  NodeTreeCreateWidgets(Page);
  EXPECT_EQ(Label->Widget, Before);

  // Widgets are released before the nodes are freed, while the nodes still point to them. The
  // pointers are cleared, so the tree could be given widgets again.
  NodeTreeReleaseWidgets(Page);
  EXPECT_EQ(Layer->GetFirstChild(), nullptr);
  EXPECT_EQ(Label->Widget, nullptr);
  FreeNodeTree(Page);
}

TEST_F(WidgetFactoryTest, PageIdsAreCountedOncePerBinding) {
  // Two pages whose bindings' addresses share their low 32 bits would share
  // an address-made id; counted ids never do, and a page keeps its id when
  // its widgets are made again.
  NodeSet Nodes(3);
  LayoutNode *First = Nodes.Make(0, WIDGET_PAGE_CONTAINER, 1, BINDING_KIND_PAGE_ROOT);
  LayoutNode *Second = Nodes.Make(1, WIDGET_SETUP_PAGE_CONTAINER, 2, BINDING_KIND_PAGE_ROOT);
  // A binding argument of -1 leaves the node without a binding, and so with nothing to carry an
  // id.
  LayoutNode *Bare = Nodes.Make(2, WIDGET_PAGE_CONTAINER, 3, -1);
  EXPECT_EQ(NodePageElementId(First), 0) << "no id before its widget";
  for (LayoutNode *Page : {First, Second, Bare}) {
    NodeTreeCreateWidgets(Page);
  }
  INT32 FirstId = NodePageElementId(First);
  EXPECT_NE(FirstId, 0);
  EXPECT_NE(NodePageElementId(Second), 0);
  EXPECT_NE(NodePageElementId(Second), FirstId);
  EXPECT_EQ(NodeElement(Second)->GetId(), NodePageElementId(Second));
  EXPECT_EQ(NodePageElementId(Bare), 0) << "a page without binding has no id";
  // Releasing takes the widgets but not the binding, so the second creation finds the old id and
  // puts it on the new element.
  NodeTreeReleaseWidgets(First);
  NodeTreeCreateWidgets(First);
  EXPECT_EQ(NodePageElementId(First), FirstId);
  EXPECT_EQ(NodeElement(First)->GetId(), FirstId);
  for (LayoutNode *Page : {First, Second, Bare}) {
    NodeTreeReleaseWidgets(Page);
    FreeNodeTree(Page);
  }
}

TEST_F(WidgetFactoryTest, BindingGivesContextPropertiesAndTheBridgeWhenNeeded) {
  NodeSet Nodes(4);
  LayoutNode *Page = Nodes.Make(0, WIDGET_PAGE_CONTAINER, 1, 0x10100);
  Page->HasHandler = 1;
  LayoutNode *Button = Nodes.Make(1, WIDGET_BUTTON, 2);
  Button->HasHandler = 1;
  LayoutNode *Text = Nodes.Make(2, WIDGET_TEXT, 3);
  // Made without a binding first, so that the engine binding assigned on the next line replaces
  // nothing.
  LayoutNode *EngineText = Nodes.Make(3, WIDGET_TEXT, 4, -1);
  EngineText->Binding = NewBinding(NODE_ORIGIN_ENGINE, BINDING_KIND_ENGINE_ROW);
  for (LayoutNode *Child : {Button, Text, EngineText}) {
    NodeAppendChild(Page, Child);
  }
  INT32 X = 40;
  // Stored on the node for now; the value 40 reaches the element only when the tree is bound.
  ASSERT_EQ(PropertyListAppend(&Button->Properties, PROP_X, 4, &X), EFI_SUCCESS);
  NodeTreeCreateWidgets(Page);
  // Binding comes after creation, since context, callback and properties are set on controls that
  // must already exist.
  NodeTreeBind(Page, NODE_BIND_PASS_BIND);
  CControl *ButtonControl = NodeControl(Button);
  EXPECT_EQ(ButtonControl->GetContext(), Button->Binding);
  EXPECT_EQ(ButtonControl->GetElement()->GetX(), 40);
  EXPECT_TRUE(NodeControl(Page)->HasRealCallback());
  EXPECT_TRUE(ButtonControl->HasRealCallback());
  // A text of the page without a handler stays without the bridge, while the engine text gets it
  // through its binding's origin and kind although its handler flag was not set here.
  EXPECT_FALSE(NodeControl(Text)->HasRealCallback()) << "no handler, no bridge";
  EXPECT_TRUE(NodeControl(EngineText)->HasRealCallback()) << "engine texts report to the bridge";

  // Bound again: the same context and callback, the properties applied again.
  ButtonControl->GetElement()->SetX(3);
  NodeTreeBind(Page, NODE_BIND_PASS_BIND);
  EXPECT_EQ(ButtonControl->GetContext(), Button->Binding);
  EXPECT_TRUE(ButtonControl->HasRealCallback());
  EXPECT_EQ(ButtonControl->GetElement()->GetX(), 40);
  NodeTreeReleaseWidgets(Page);
  FreeNodeTree(Page);
}

// Lives outside the test because the callback is a plain function and cannot capture a local
// counter.
int mTicks = 0;
VOID CountTicks(VOID *, CONTROL_EVENT_RECORD *Event, VOID *) {
  // Other events also arrive through this callback; counting ticks alone keeps them from changing
  // the result.
  mTicks += Event->Code == CONTROL_EVENT_TICK ? 1 : 0;
}

TEST_F(WidgetFactoryTest, ALineChartForwardsItsTimerAsThePageTick) {
  NodeSet Nodes(1);
  LayoutNode *Chart = Nodes.Make(0, WIDGET_LINE_CHART, 1);
  NodeTreeCreateWidgets(Chart);
  CControl *Control = NodeControl(Chart);
  ASSERT_NE(Control, nullptr);
  // Context and callback are set by hand, without the binding pass, so the tick goes straight to
  // the counter and not to the bridge.
  Control->SetContext(Chart->Binding);
  Control->SetCallback(CountTicks);
  Control->GetElement()->SetFocusable(TRUE);
  // Calls the timer handler directly, so the test waits for no clock and exactly one tick is due.
  Control->OnTimer(0);
  EXPECT_EQ(mTicks, 1);
  NodeTreeReleaseWidgets(Chart);
  FreeNodeTree(Chart);
}

} // namespace
} // namespace frontendtest
