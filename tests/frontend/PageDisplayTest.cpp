// The page switch and node upkeep: a first show builds and binds, showing a
// page again keeps or rebuilds its focus chains as it must, a rebuild mark
// re-creates a subtree once, the page tick follows the page shown, popup
// pages hide the on-screen keyboard, focusability follows the node's kind,
// and the markers raise what must be refreshed.
#include <cstring>

#include "engine/setupdata/SetupDataLayout.h"
#include "frontend/osk/OskBridge.h"
#include "frontend/values/DisplayValues.h"
#include "gui/app/AppServices.h"
#include "gui/containers/PageContainer.h"
#include "gui/controls/TextControl.h"
#include "gui/controls/EmbeddedWindow.h"
#include "gui/input/FocusChain.h"
#include "gui/text/Label.h"
#include "sim/board/OskWindow.h"
#include "tests/frontend/PageFixture.h"

namespace frontendtest {
namespace {

// Builds small node trees by hand, shows them with ShowPage and checks the resulting widgets,
// focus chain, timers and marks. NewSet owns the nodes, MakePage links them into a page and
// registers it for tear-down, and ShowPage creates and binds the widgets. The marker functions
// raise a node's PendingUpdate, which NodeTreeApplyPending or the next ShowPage works off. The
// page shown, the tick's timer index and the keyboard flags are globals that carry over from one
// show to the next, so the order of calls inside a test matters.
class PageDisplayTest : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    // ShowPage is never handed the chain. Being one of the application's key listeners is what
    // connects the two, so this must come before a page is shown.
    ASSERT_GE(App->AddKeyListener(&Chain), 0);
  }
  void TearDown() override {
    // The chain's nodes point at the pages' elements, so it is emptied before the widgets are
    // released.
    Chain.Clear();
    for (LayoutNode *Page : Pages) {
      // Widgets are reached through their nodes, so they go before the tree does.
      NodeTreeReleaseWidgets(Page);
      FreeNodeTree(Page);
    }
    // The slot is cleared in place because the chain is a member of this fixture and the
    // application would otherwise keep a pointer to it. Other listeners keep their positions.
    for (CKeyListener *&Listener : App->keyListeners) {
      Listener = Listener == &Chain ? nullptr : Listener;
    }
    PageTest::TearDown();
  }

  /// A page container (id Id) with Buttons buttons (ids Id + 1 ...).
  LayoutNode *MakePage(NodeSet *Nodes, UINT32 Id, size_t Buttons) {
    // The page takes slot 0 and the buttons slots 1 to Buttons, so the set needs at least Buttons
    // + 1 nodes: NewSet(3) for two buttons.
    LayoutNode *Page = Nodes->Make(0, WIDGET_PAGE_CONTAINER, Id, BINDING_KIND_PAGE_ROOT);
    Page->HasHandler = 1;
    for (size_t Index = 1; Index <= Buttons; Index++) {
      NodeAppendChild(Page, Nodes->Make(Index, WIDGET_BUTTON, Id + (UINT32)Index));
    }
    // From here TearDown frees the page, so a test may release its widgets early but must not free
    // the tree.
    Pages.push_back(Page);
    return Page;
  }

  // Gives the elements in chain order, so one comparison checks the order and also that nothing
  // else got in.
  std::vector<CElement *> ChainElements() const {
    std::vector<CElement *> Out;
    for (FOCUS_NODE *Node = Chain.first; Node != nullptr; Node = Node->After) {
      Out.push_back(Node->Element);
    }
    return Out;
  }

  /// Nodes that live until tear-down, when the pages are taken down.
  NodeSet &NewSet(size_t Count) {
    // Each set is held by pointer, so references handed out earlier stay valid when the vector
    // grows.
    Sets.push_back(std::make_unique<NodeSet>(Count));
    return *Sets.back();
  }

  CFocusChain Chain;
  std::vector<LayoutNode *> Pages;
  std::vector<std::unique_ptr<NodeSet>> Sets;
};

TEST_F(PageDisplayTest, AFirstShowBuildsBindsFocusesAndLogsThePage) {
  // A null page is accepted and leaves nothing shown.
  ShowPage(nullptr, nullptr);
  EXPECT_EQ(gShownPage, nullptr);

  NodeSet &Nodes = NewSet(3);
  LayoutNode *Page = MakePage(&Nodes, 0x700, 2);
  ShowPage(Page, nullptr);
  CElement *Element = NodeElement(Page);
  ASSERT_NE(Element, nullptr);
  EXPECT_EQ(Element->GetParent(), Layer);
  EXPECT_EQ(gShownPage, Page);
  EXPECT_EQ(gShownPageBinding, Page->Binding);
  EXPECT_EQ(gPageChanged, 0);
  EXPECT_EQ(Compositor->globalKey, Element) << "keys nothing focused takes go to the page";
  // Fresh nodes start with PENDING_FULL, so PENDING_NONE proves the show worked the marks off. The
  // context must be the binding, as that is how a control's callback gets back to its data.
  for (LayoutNode *Node : {Page, &Nodes[1], &Nodes[2]}) {
    EXPECT_EQ(Node->PendingUpdate, PENDING_NONE);
    EXPECT_EQ(NodeControl(Node)->GetContext(), Node->Binding);
  }
  // The page container is no stop of its own; only its two buttons are in the chain.
  EXPECT_EQ(ChainElements(),
            (std::vector<CElement *>{NodeElement(&Nodes[1]), NodeElement(&Nodes[2])}));
  EXPECT_EQ(Chain.GetFocusedElement(), NodeElement(&Nodes[1])) << "every chain gets a focus";
  EXPECT_TRUE(DebugLogged("page: shown 0x700"));
}

// A button is made with a dark grey label; the page must give it the look of
// its style and its state at once, not when the pointer or the focus first
// comes by. A greyed button looks disabled, and one greyed later changes too.
TEST_F(PageDisplayTest, WidgetsShowTheLookOfTheirStyleAndStateFromTheFirstShow) {
  constexpr UINT32 kNormal = 0xFF102030, kFocused = 0xFFF0E0D0, kDisabled = 0xFF607080;
  // Each id's rows are closed by StyleSetEnd and the whole table by StyleTableEnd. The three
  // colours differ, so a look taken from the wrong state shows up.
  const StyleEntry Styles[] = {
      StyleRow(0x701, PROP_TEXT_COLOUR, kNormal),
      StyleRow(0x701, PROP_FOCUSED_TEXT_COLOUR, kFocused),
      StyleRow(0x701, PROP_DISABLED_TEXT_COLOUR, kDisabled),
      StyleSetEnd(0x701),
      StyleRow(0x702, PROP_TEXT_COLOUR, kNormal),
      StyleRow(0x702, PROP_FOCUSED_TEXT_COLOUR, kFocused),
      StyleRow(0x702, PROP_DISABLED_TEXT_COLOUR, kDisabled),
      StyleSetEnd(0x702),
      StyleRow(0x703, PROP_TEXT_COLOUR, kNormal),
      StyleRow(0x703, PROP_FOCUSED_TEXT_COLOUR, kFocused),
      StyleRow(0x703, PROP_DISABLED_TEXT_COLOUR, kDisabled),
      StyleSetEnd(0x703),
      StyleTableEnd(),
  };
  NodeSet &Nodes = NewSet(4);
  LayoutNode *Page = MakePage(&Nodes, 0x700, 3);
  ApplyStyleTable(Page, Styles);
  // Set before the first show, so the show itself has to apply the disabled look.
  Nodes[3].Binding->State = NODE_STATE_DISABLED;
  ShowPage(Page, nullptr);
  // The cast holds only for indexes 1 to 3, which are buttons; slot 0 is the page container.
  auto LabelColour = [&](size_t Index) {
    auto *Button = static_cast<CButton *>(NodeControl(&Nodes[Index]));
    return Button->label->GetElement()->GetForegroundColour();
  };
  EXPECT_EQ(LabelColour(1), kFocused) << "the focused button";
  EXPECT_EQ(LabelColour(2), kNormal) << "a button nothing has touched yet";
  EXPECT_EQ(LabelColour(3), kDisabled) << "a greyed button";

  Nodes[2].Binding->State = NODE_STATE_DISABLED;
  // Changing the state in the binding does not reach the widget by itself. The mark makes the walk
  // below visit this node.
  Nodes[2].PendingUpdate = PENDING_STATE;
  NodeTreeApplyPending(Page);
  EXPECT_EQ(LabelColour(2), kDisabled) << "greyed while shown";
}

TEST_F(PageDisplayTest, ShowingThePageAgainKeepsItsChainsAndAppliesItsMarks) {
  NodeSet &Nodes = NewSet(4);
  LayoutNode *Page = MakePage(&Nodes, 0x700, 2);
  LayoutNode *Note = Nodes.Make(3, WIDGET_TEXT, 0x710, BINDING_KIND_EMPTY_TEXT_1);
  Note->ValueKind = 105;
  NodeAppendChild(Page, Note);
  ShowPage(Page, nullptr);
  // The chain node is remembered, not its element, because a rebuild would put the same buttons
  // into new nodes.
  FOCUS_NODE *First = Chain.first;

  Note->PendingUpdate = PENDING_TEXT; // as a marker leaves a text that changed
  // The second argument names the binding to focus. Here it moves the focus from the first button
  // to the second within the existing chain.
  ShowPage(Page, Nodes[2].Binding);
  EXPECT_EQ(Chain.first, First) << "the same page: no rebuild of the chains";
  EXPECT_EQ(Note->PendingUpdate, PENDING_NONE) << "marks are still applied";
  EXPECT_EQ(Chain.GetFocusedElement(), NodeElement(&Nodes[2])) << "the focus binding is honoured";
}

TEST_F(PageDisplayTest, ComingBackToAPageRebuildsTheChainsFromItsOwnWidgets) {
  NodeSet &NodesA = NewSet(3);
  NodeSet &NodesB = NewSet(2);
  LayoutNode *A = MakePage(&NodesA, 0x700, 2);
  LayoutNode *B = MakePage(&NodesB, 0x800, 1);
  ShowPage(A, nullptr);
  VOID *WidgetOfA = NodesA[1].Widget;
  ShowPage(B, nullptr);
  // A's widgets still exist but have left the chain, so keys cannot move the focus onto a page
  // behind this one.
  EXPECT_EQ(ChainElements(), std::vector<CElement *>{NodeElement(&NodesB[1])});
  EXPECT_EQ(Layer->GetLastChild(), NodeElement(B));

  // Lets the drawing left over from the first shows happen, so the dirty check below speaks for
  // the second show of A alone.
  Pass();
  ShowPage(A, nullptr);
  EXPECT_EQ(NodesA[1].Widget, WidgetOfA) << "A's widgets live on";
  EXPECT_EQ(Layer->GetLastChild(), NodeElement(A)) << "A comes to the front";
  EXPECT_EQ(ChainElements(),
            (std::vector<CElement *>{NodeElement(&NodesA[1]), NodeElement(&NodesA[2])}));
  EXPECT_TRUE(NodeElement(A)->IsDirty()) << "A is drawn again whole";
  EXPECT_EQ(gShownPage, A);
}

TEST_F(PageDisplayTest, ARebuildMarkRemakesItsSubtreeOnce) {
  // Page -> Panel (marked 8) -> Button (marked 4): the rebuild binds and
  // refreshes the button; the walk does not visit it again.
  NodeSet &Nodes = NewSet(3);
  LayoutNode *Page = MakePage(&Nodes, 0x700, 0);
  LayoutNode *Panel = Nodes.Make(1, WIDGET_PAGE_CONTAINER, 0x701);
  LayoutNode *Button = Nodes.Make(2, WIDGET_BUTTON, 0x702);
  NodeAppendChild(Page, Panel);
  NodeAppendChild(Panel, Button);
  // The first show creates the panel and then meets this mark, so the rebuild has to replace a
  // panel that already exists.
  Panel->PendingUpdate = PENDING_REBUILD;
  ShowPage(Page, nullptr);
  ASSERT_NE(NodeControl(Button), nullptr);
  EXPECT_EQ(NodeElement(Panel)->GetParent(), NodeElement(Page));
  EXPECT_EQ(NodeControl(Button)->GetContext(), Button->Binding);
  EXPECT_EQ(Panel->PendingUpdate, PENDING_NONE);
  // The mark left here is expected: the rebuild handles the whole subtree itself, and the walk
  // goes on past it without clearing the children's marks.
  EXPECT_EQ(Button->PendingUpdate, PENDING_FULL) << "its children are not visited a second time";
  int Widgets = 0;
  // Only children that carry a widget are counted. A second one would mean the old panel stayed
  // under the page beside its replacement.
  for (CElement *Child = NodeElement(Page)->GetFirstChild(); Child != nullptr;
       Child = Child->GetNextSibling()) {
    Widgets += Child->GetWidget() != nullptr ? 1 : 0;
  }
  EXPECT_EQ(Widgets, 1) << "one panel, not two";
  EXPECT_EQ(NodeElement(Page)->GetLastChild(), NodeElement(Panel));
}

TEST_F(PageDisplayTest, APostedRefreshIsShownByTheNextPassOfTheLoop) {
  NodeSet &NodesA = NewSet(3);
  NodeSet &NodesB = NewSet(1);
  LayoutNode *A = MakePage(&NodesA, 0x700, 2);
  LayoutNode *B = MakePage(&NodesB, 0x800, 0);
  GUI_APP_SERVICES Services = {};
  // The main loop reaches the page switch through this service, so it must be set before MainPass
  // or the posted request would not be shown.
  Services.ShowRequestedPage = ShowRequestedPage;
  GuiSetAppServices(&Services);
  ShowPage(B, nullptr);
  PostPageRefresh(A, NodesA[2].Binding);
  EXPECT_EQ(gShownPage, B) << "posting shows nothing yet";
  App->MainPass();
  EXPECT_EQ(gShownPage, A);
  EXPECT_EQ(gPageRefreshRequest, 0);
  EXPECT_EQ(Chain.GetFocusedElement(), NodeElement(&NodesA[2]));
  // The request was used up by the pass above, so the next pass must not pull A back over B.
  ShowPage(B, nullptr);
  App->MainPass();
  EXPECT_EQ(gShownPage, B) << "a request is shown once";
  // Services lives on this function's stack, so the pointer is withdrawn before the test returns.
  GuiSetAppServices(nullptr);
}

TEST_F(PageDisplayTest, ThePageTickFollowsThePageShown) {
  NodeSet &NodesA = NewSet(1);
  NodeSet &NodesB = NewSet(1);
  LayoutNode *A = MakePage(&NodesA, 0x700, 0);
  LayoutNode *B = MakePage(&NodesB, 0x800, 0);
  CTimerService *Timers = CTimerService::GetInstance();
  // With entry 0 busy the page has to take entry 1, which tells a real search for a free timer
  // from a fixed index.
  Timers->mElementTimers[0].Active = TRUE; // someone else's
  ShowPage(A, nullptr);
  ASSERT_EQ(gRefreshTimerIndex, 1);
  EXPECT_EQ(gRefreshTimerArmed, 1);
  // A reference to the table entry, so after the second show it reads the moved timer and not a
  // copy of the old one.
  const ELEMENT_TIMER &Tick = Timers->mElementTimers[1];
  EXPECT_TRUE(Tick.Active);
  EXPECT_EQ(Tick.Element, NodeElement(A));
  EXPECT_EQ(Tick.Period, PAGE_TICK_PERIOD);
  ShowPage(B, nullptr);
  EXPECT_EQ(gRefreshTimerIndex, 1) << "taken once, then moved";
  EXPECT_EQ(Tick.Element, NodeElement(B));

  // Static, because the callback is a lambda without captures and can reach no ordinary local.
  static int Ticks = 0;
  NodeControl(B)->SetCallback([](VOID *, CONTROL_EVENT_RECORD *Event, VOID *) {
    Ticks += Event->Code == CONTROL_EVENT_TICK ? 1 : 0;
  });
  Pass(0);
  Pass(1000);
  EXPECT_EQ(Ticks, 1) << "one tick a second";
  // The timer service outlives the test, so the entry borrowed above is given back.
  Timers->mElementTimers[0].Active = FALSE;
}

TEST_F(PageDisplayTest, ThePageTickLeavesATimerTakenAfterItsPageWentAlone) {
  NodeSet &NodesA = NewSet(1);
  NodeSet &NodesB = NewSet(1);
  LayoutNode *A = MakePage(&NodesA, 0x700, 0);
  LayoutNode *B = MakePage(&NodesB, 0x800, 0);
  CTimerService *Timers = CTimerService::GetInstance();
  ShowPage(A, nullptr);
  ASSERT_EQ(gRefreshTimerIndex, 0);
  // A's element ends (its timers stop) and another element takes the entry.
  NodeTreeReleaseWidgets(A);
  ASSERT_FALSE(Timers->mElementTimers[0].Active);
  CElement *Other = PoolNew<CElement>();
  // The period of 1 differs from PAGE_TICK_PERIOD, so an overwritten entry would be noticed by its
  // period as well as its element.
  ASSERT_EQ(Timers->AddElementTimer(Other, 1), 0u);

  ShowPage(B, nullptr);
  EXPECT_EQ(Timers->mElementTimers[0].Element, Other) << "the other timer is kept";
  EXPECT_EQ(Timers->mElementTimers[0].Period, 1);
  ASSERT_EQ(gRefreshTimerIndex, 1);
  EXPECT_EQ(Timers->mElementTimers[1].Element, NodeElement(B));
  EXPECT_EQ(Timers->mElementTimers[1].Period, PAGE_TICK_PERIOD);

  // A freed entry nobody took is simply taken again.
  NodeTreeReleaseWidgets(B);
  // A gets new widgets here, as its first ones were released. Entry 0 still belongs to Other, so
  // the tick returns to entry 1.
  ShowPage(A, nullptr);
  EXPECT_EQ(gRefreshTimerIndex, 1);
  EXPECT_EQ(Timers->mElementTimers[1].Element, NodeElement(A));
  EXPECT_TRUE(Timers->mElementTimers[1].Active);
  // This element hangs under no node, so tear-down would not find it.
  Other->Release();
}

TEST_F(PageDisplayTest, WithEveryTimerBusyAPageGetsNoTick) {
  CTimerService *Timers = CTimerService::GetInstance();
  for (ELEMENT_TIMER &Timer : Timers->mElementTimers) {
    // Active but without an element, so the check at the end can tell whether the show wrote into
    // a busy entry.
    Timer.Active = TRUE;
  }
  NodeSet &Nodes = NewSet(1);
  LayoutNode *Page = MakePage(&Nodes, 0x700, 0);
  ShowPage(Page, nullptr);
  // Having no timer is no error: the index becomes -1 and the page is shown without a tick.
  EXPECT_EQ(gRefreshTimerIndex, -1);
  EXPECT_EQ(gShownPage, Page);
  for (ELEMENT_TIMER &Timer : Timers->mElementTimers) {
    EXPECT_EQ(Timer.Element, nullptr);
    Timer.Active = FALSE;
  }
}

TEST_F(PageDisplayTest, PopupPagesHideTheKeyboardUntilAnotherPageComes) {
  NodeSet &DialogNodes = NewSet(1);
  NodeSet &ListNodes = NewSet(1);
  NodeSet &FormNodes = NewSet(1);
  // ShowPage is not told what sort of page it gets. These globals mark the first two as popups,
  // while Form is an ordinary page.
  gDialogPage = MakePage(&DialogNodes, 0x700, 0);
  gListPopupPage = MakePage(&ListNodes, 0x800, 0);
  LayoutNode *Form = MakePage(&FormNodes, 0x900, 0);
  // The board's keyboard, brought up by the user.
  ASSERT_EQ(sim::InstallOskWindow(), EFI_SUCCESS);
  gOskWindow = Make<CEmbeddedWindow>();
  CElement *Keyboard = gOskWindow->GetElement();
  OskShow();
  ASSERT_EQ(gOskVisible, 1);

  ShowPage(gDialogPage, nullptr);
  EXPECT_EQ(gOskVisible, 0);
  // The suspended flag remembers that the keyboard was up. It outlasts a second popup and is used
  // up by the first ordinary page, which brings the keyboard back.
  EXPECT_EQ(gOskSuspended, 1);
  EXPECT_FALSE(Keyboard->GetVisible());
  ShowPage(gListPopupPage, nullptr);
  EXPECT_EQ(gOskVisible, 0) << "popups in a row leave it hidden";
  ShowPage(Form, nullptr);
  EXPECT_EQ(gOskVisible, 1);
  EXPECT_EQ(gOskSuspended, 0);
  EXPECT_TRUE(Keyboard->GetVisible());
  // Pushed behind the page on purpose: showing the same form again must still raise the keyboard
  // to the front.
  Keyboard->SendToBack();
  ShowPage(Form, nullptr);
  EXPECT_EQ(Root->GetLastChild(), Keyboard) << "a shown keyboard stays in front of a form";
  // The bridge lets go of the keyboard while its window pointer is still set.
  OskRelease();
  gOskWindow = nullptr;
}

TEST_F(PageDisplayTest, FocusabilityFollowsOriginTypeAndKind) {
  struct FrontEndCase {
    UINT32 Type;
    UINT32 Kind;
    bool Focusable;
  };
  // The widget type decides at first, but the last two rows show that certain binding kinds take
  // the focus away even from a button.
  const FrontEndCase FrontEnd[] = {
      {WIDGET_BUTTON, 0, true},        {WIDGET_TOGGLE_SWITCH, 0, true},
      {WIDGET_LIST_BOX, 0, true},      {WIDGET_EDIT_BOX, 0, true},
      {WIDGET_IMAGE_BUTTON, 0, true},  {WIDGET_BADGE_BUTTON, 0, true},
      {WIDGET_LIST_ITEM, 0, true},     {WIDGET_TEXT, 0, false},
      {WIDGET_IMAGE_BOX, 0, false},    {WIDGET_PAGE_CONTAINER, 0, false},
      {WIDGET_BUTTON, 0x10017, false}, {WIDGET_BUTTON, 0x10026, false},
  };
  for (const FrontEndCase &C : FrontEnd) {
    NodeSet Nodes(1);
    LayoutNode *Node = Nodes.Make(0, C.Type, 1, C.Kind);
    NodeTreeCreateWidgets(Node);
    ASSERT_NE(NodeControl(Node), nullptr) << C.Type;
    // Starts from the opposite of the expected answer, so a call that changes nothing fails the
    // case.
    NodeControl(Node)->SetFocusable(!C.Focusable);
    NodeApplyFocusable(Node);
    EXPECT_EQ(NodeElement(Node)->GetFocusable() != FALSE, C.Focusable)
        << "type " << C.Type << " kind 0x" << std::hex << C.Kind;
    NodeTreeReleaseWidgets(Node);
    FreeNodeTree(Node);
  }
  struct EngineCase {
    UINT32 Kind;
    UINT16 Type;
    UINT32 Flags;
    bool Focusable;
  };
  // For engine nodes the control's type and flags decide, not the widget, which is a button in
  // each case. Type 11 takes the focus as a value but not as a row, and types 1, 13 and 27 take it
  // as a row. Flag 0x10 removes it from rows and values, while the special kind keeps it.
  const EngineCase Engine[] = {
      {BINDING_KIND_ENGINE_ROW, 1, 0, true},        {BINDING_KIND_ENGINE_ROW, 13, 0, true},
      {BINDING_KIND_ENGINE_ROW, 27, 0, true},       {BINDING_KIND_ENGINE_ROW, 1, 0x10, false},
      {BINDING_KIND_ENGINE_ROW, 11, 0, false},      {BINDING_KIND_ENGINE_HELP, 1, 0, false},
      {BINDING_KIND_ENGINE_VALUE, 11, 0, true},     {BINDING_KIND_ENGINE_VALUE, 6, 0, true},
      {BINDING_KIND_ENGINE_VALUE, 11, 0x10, false}, {BINDING_KIND_ENGINE_VALUE, 3, 0, false},
      {BINDING_KIND_ENGINE_VALUE, 4, 0, false},     {BINDING_KIND_ENGINE_VALUE, 5, 0, false},
      {BINDING_KIND_ENGINE_VALUE, 8, 0, false},     {BINDING_KIND_ENGINE_VALUE, 27, 0, false},
      {BINDING_KIND_ENGINE_SPECIAL, 3, 0x10, true}, {BINDING_KIND_ENGINE_PART, 11, 0, false},
  };
  for (const EngineCase &C : Engine) {
    CONTROL_INFO Control{};
    Control.ControlType = C.Type;
    Control.Flags = C.Flags;
    NodeSet Nodes(1);
    LayoutNode *Node = Nodes.Make(0, WIDGET_BUTTON, 1, -1);
    NodeBinding Binding{};
    Binding.Origin = NODE_ORIGIN_ENGINE;
    Binding.Kind = C.Kind;
    Binding.Data = &Control;
    // The binding and its control live on the stack for one round, so this loop releases the
    // widgets but, unlike the one above, does not free the tree.
    Node->Binding = &Binding;
    NodeTreeCreateWidgets(Node);
    NodeControl(Node)->SetFocusable(!C.Focusable);
    NodeApplyFocusable(Node);
    EXPECT_EQ(NodeElement(Node)->GetFocusable() != FALSE, C.Focusable)
        << "kind 0x" << std::hex << C.Kind << " type " << std::dec << C.Type;
    NodeTreeReleaseWidgets(Node);
  }
}

// The cache follows the text the widget shows: a marking after it was shown
// raises nothing, one after another text was shown raises a text update.
TEST_F(PageDisplayTest, OnlyATextThatChangedIsMarked) {
  NodeSet &Nodes = NewSet(2);
  LayoutNode *Page = MakePage(&Nodes, 0x700, 0);
  LayoutNode *Text = Nodes.Make(1, WIDGET_TEXT, 0x701, BINDING_KIND_EMPTY_TEXT_2);
  Text->ValueKind = 105;
  NodeAppendChild(Page, Text);
  ShowPage(Page, nullptr);
  ASSERT_NE(Text->Binding->CachedValue, nullptr) << "the first show caches what it showed";
  NodeTreeMarkChanged(Page);
  EXPECT_EQ(Text->PendingUpdate, PENDING_NONE) << "the same text again";

  // The widget was given another text (a marker that does not cache, say).
  std::memset(Text->Binding->CachedValue, 0x41, Text->Binding->CachedSize);
  NodeTreeMarkChanged(Page);
  EXPECT_EQ(Text->PendingUpdate, PENDING_TEXT);
  NodeTreeApplyPending(Page);
  // Marking and applying have brought the cache back in line with the text, so a further marking
  // finds no difference.
  NodeTreeMarkChanged(Page);
  EXPECT_EQ(Text->PendingUpdate, PENDING_NONE);
}

TEST_F(PageDisplayTest, MarkersRaiseWhatMustBeRefreshedAndNeverLower) {
  // A local set, not one from NewSet: this page is unknown to TearDown and is freed at the end of
  // the test. Slot 6 stays unlinked until the second half.
  NodeSet Nodes(7);
  LayoutNode *Page = Nodes.Make(0, WIDGET_SETUP_PAGE_CONTAINER, 1);
  LayoutNode *Edit = Nodes.Make(1, WIDGET_EDIT_BOX, 2);
  Edit->EditKind = 201;
  LayoutNode *Packing = Nodes.Make(2, WIDGET_PACKING_CONTAINER, 3);
  LayoutNode *Text = Nodes.Make(3, WIDGET_TEXT, 4, BINDING_KIND_EMPTY_TEXT_2);
  Text->ValueKind = 105;
  LayoutNode *Rebuilt = Nodes.Make(4, WIDGET_EDIT_BOX, 5);
  Rebuilt->EditKind = 201;
  LayoutNode *Mute = Nodes.Make(5, WIDGET_TEXT, 6, 0x12345);
  Mute->ValueKind = 105;
  for (size_t Index = 0; Index < 6; Index++) {
    // Clears the PENDING_FULL that new nodes carry. As marks are never lowered, it would hide what
    // the marker raises.
    Nodes[Index].PendingUpdate = PENDING_NONE;
    if (Index > 0) {
      NodeAppendChild(Page, &Nodes[Index]);
    }
  }
  Rebuilt->PendingUpdate = PENDING_REBUILD;
  NodeTreeMarkChanged(Page);
  EXPECT_EQ(Page->PendingUpdate, PENDING_STATE) << "a setup page container: its state";
  EXPECT_EQ(Edit->PendingUpdate, PENDING_FULL);
  EXPECT_EQ(Packing->PendingUpdate, PENDING_FULL);
  EXPECT_EQ(Text->PendingUpdate, PENDING_TEXT);
  ASSERT_NE(Text->Binding->CachedValue, nullptr);
  // Two bytes are a single CHAR16, room for a terminator and nothing more.
  EXPECT_EQ(Text->Binding->CachedSize, 2u);
  EXPECT_EQ(Rebuilt->PendingUpdate, PENDING_REBUILD) << "never lowered";
  EXPECT_EQ(Mute->PendingUpdate, PENDING_NONE) << "a kind that shows nothing keeps its value";
  // PENDING_TEXT ranks above the PENDING_STATE this container gets from the marker, so it has to
  // survive.
  Page->PendingUpdate = PENDING_TEXT;
  NodeTreeMarkChanged(Page);
  EXPECT_EQ(Page->PendingUpdate, PENDING_TEXT);

  // The engine kind is passed as the node's id here, not as its binding kind. The two markers
  // below choose nodes by that id.
  LayoutNode *Values = Nodes.Make(6, WIDGET_EDIT_BOX, BINDING_KIND_ENGINE_PART);
  Values->EditKind = 205;
  Values->PendingUpdate = PENDING_NONE;
  NodeAppendChild(Edit, Values);
  Edit->PendingUpdate = PENDING_NONE;
  Edit->Id = BINDING_KIND_ONE_OF_VALUE;
  // Reaches the edit box with the one-of id and leaves the child inside it alone.
  NodeTreeMarkSelections(Page);
  EXPECT_EQ(Edit->PendingUpdate, PENDING_FULL);
  EXPECT_EQ(Values->PendingUpdate, PENDING_NONE);
  Edit->PendingUpdate = PENDING_NONE;
  // Marks the child in full and also raises its parent, though only to a text update.
  NodeTreeMarkEditValues(Page);
  EXPECT_EQ(Values->PendingUpdate, PENDING_FULL);
  EXPECT_EQ(Edit->PendingUpdate, PENDING_TEXT) << "its parent shows the value";
  FreeNodeTree(Page);
}

TEST_F(PageDisplayTest, BootPageMarksReachOnlyPagesThatHaveWidgets) {
  NodeSet &StartNodes = NewSet(2);
  NodeSet &OrderNodes = NewSet(2);
  NodeSet &AdvancedNodes = NewSet(2);
  gStartPage = MakePage(&StartNodes, 0x700, 0);
  gBootOrderPage = MakePage(&OrderNodes, 0x800, 0);
  gAdvancedPage = MakePage(&AdvancedNodes, 0x900, 0);
  for (NodeSet *Set : {&StartNodes, &OrderNodes, &AdvancedNodes}) {
    LayoutNode *Edit = Set->Make(1, WIDGET_EDIT_BOX, 1);
    Edit->EditKind = 201;
    // Cleared so that a mark found later can only come from MarkBootPagesChanged.
    Edit->PendingUpdate = PENDING_NONE;
    NodeAppendChild(&(*Set)[0], Edit);
  }
  // Only the boot order page gets widgets. The start page is passed over for having none, whereas
  // the advanced page is marked without them.
  NodeTreeCreateWidgets(gBootOrderPage);
  MarkBootPagesChanged();
  EXPECT_EQ(StartNodes[1].PendingUpdate, PENDING_NONE) << "never shown";
  EXPECT_EQ(OrderNodes[1].PendingUpdate, PENDING_FULL);
  EXPECT_EQ(AdvancedNodes[1].PendingUpdate, PENDING_FULL);
}

} // namespace
} // namespace frontendtest
