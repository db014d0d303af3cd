// The MyPinboard page: its template, the page buttons of the top-level
// pages, the setup tree maps built when first shown, the pinned rows, and
// what its buttons and rows do.
#include "frontend/pinboard/Pinboard.h"

#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/ui/Controls.h"
#include "engine/ui/KeyMap.h"
#include "engine/vars/Varstore.h"
#include "frontend/advanced/AdvancedInternal.h"
#include "frontend/advanced/AdvancedMode.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/mirror/PageMirror.h"
#include "frontend/nodes/PageBuilder.h"
#include "frontend/page/PageDisplay.h"
#include "gui/app/Application.h"
#include "gui/containers/ScrollPanel.h"
#include "gui/containers/TreeNodeContainer.h"
#include "gui/controls/ValueFormat.h"
#include "gui/core/DeferredUpdate.h"
#include "gui/core/Element.h"
#include "platform/Memory.h"
#include "resources/OrnSetupStrings.h"

namespace {

/// Submenus to these forms are plain tree items: their pages are not browsed from the map.
constexpr UINT16 kUnexpandedForms[] = {10025, 10022, 10023, 10024, 10038,
                                       10081, 10259, 10027, 10028};

/// The tree map follows submenus this deep at most (forms may link back to their parents).
constexpr UINT32 kTreeDepthLimit = 8;

/// The list widget's key that moves to its last entry without moving the focus.
constexpr UINT32 kListKeyToEnd = 25;

// Filled by LoadMyPinList and emptied by ReleaseMyPinboardPage. gMyPinPage is its Root while a
// page is loaded and null otherwise, and the lookups by id start from there.
TEMPLATE_PAGE mPage = {};

/// Rows taken off the pinned list: their elements stay (hidden) until the page goes.
LayoutNode mRetired = {};

// A handler decides before the widget type does, so a row with a handler is a button kind whatever
// widget it uses. Containers and image boxes without a handler get 0.
UINT32 PinboardKindOf(const NodeTemplate *Row) {
  if (Row->Handler != nullptr) {
    return PINBOARD_KIND_BUTTON;
  }
  return Row->WidgetType == WIDGET_TEXT ? (UINT32)PINBOARD_KIND_TEXT : 0u;
}

// OnExpandAll later casts the toolbar label's record to ROW_RECORD_EX, so the record form named
// here and that cast have to change together.
const PAGE_BUILD_RULES kRules = {PAGE_RECORD_ROW_EX, 0, PinboardKindOf, gPinboardStyles};

// Searches only the current page, so gMyPinPage must be set before anything is filled in. Page
// buttons, tree items and pinned rows share one id per sort; look up only ids that occur once, and
// walk the list for the others. Retired rows hang outside this tree and are not found.
LayoutNode *Find(UINT32 Id) {
  return NodeFindById(gMyPinPage, Id);
}

// A page table entry can be empty (handle 0) or carry the removed marker. Null is accepted, so a
// failed lookup can be passed straight in.
BOOLEAN IsUsedPage(const PAGE_INFO *Page) {
  return Page != nullptr && Page->HiiHandle != 0 && Page->HiiHandle != PAGE_HANDLE_REMOVED;
}

// A page holds only an index into the form set table, so the GUID is fetched through it. An index
// without a record counts as outside the main form set.
BOOLEAN InMainFormSet(const PAGE_INFO *Page) {
  const FORM_SET_GUID_INFO *FormSet = FormSetGuidGetRecord(Page->FormSetIndex);
  return FormSet != nullptr && CompareGuid(&FormSet->Guid, &gMainSetupFormSetGuid);
}

/// A top-level page the page list and the tree map show, below menu root Root.
BOOLEAN IsListedPage(const PAGE_INFO *Page, UINT16 Root) {
  // IsUsedPage comes first because it also rules out null before the fields are read. With Root 5,
  // pages whose parent is 5 or 0 pass and one whose parent is 7 does not.
  return IsUsedPage(Page) && Page->FormId != FORM_ID_MY_PINBOARD &&
         Page->FormId != FORM_ID_NEVER_SHOWN && Page->FormId != FORM_ID_MAIN_MENU &&
         (Page->ParentPageIndex == Root || Page->ParentPageIndex == 0) &&
         (Page->Flags & PAGE_FLAG_UNLISTED_ROOT) == 0;
}

// Control must not be null. The result can be null for a control without an opcode, which callers
// test before they read ids from it.
const UINT8 *OpcodeOf(const CONTROL_INFO *Control) {
  return reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode);
}

/// A tree item or pinned row of Control (binding kind 0x41001).
LayoutNode *NewPinItem(UINT32 WidgetType, UINT32 Id, CONTROL_INFO *Control,
                       NODE_LIST_HANDLER Handler, UINT8 Expandable) {
  auto *Record = static_cast<PIN_ITEM_RECORD *>(MemAllocZeroed(sizeof(PIN_ITEM_RECORD)));
  LayoutNode *Node = Record != nullptr ? NodeNewBound(WidgetType, Id, NODE_ORIGIN_FRONTEND,
                                                      BINDING_KIND_PIN_ITEM, Record)
                                       : nullptr;
  if (Node == nullptr) {
    // Without a node no binding holds the record, so it is freed here. On success it belongs to
    // the node's binding.
    FreeAndNull(&Record);
    return nullptr;
  }
  const UINT8 *Opcode = OpcodeOf(Control);
  Record->TextId = Opcode != nullptr ? IfrGetPromptId(Opcode) : Control->PromptStringId;
  Record->Control = Control;
  Record->Handler = Handler;
  // Only parked here: MarkExpandable copies it into the node's property list once the style table
  // has been applied.
  Record->Reserved = Expandable;
  Node->ValueKind = VALUE_KIND_TEXT;
  Node->HasHandler = 1;
  return Node;
}

// Checks the kind before the cast, since Data points to other record types for other kinds. Null
// therefore means "not a pin item" as well as "no binding".
const PIN_ITEM_RECORD *PinRecordOf(const NodeBinding *Binding) {
  return Binding != nullptr && Binding->Kind == BINDING_KIND_PIN_ITEM
             ? static_cast<const PIN_ITEM_RECORD *>(Binding->Data)
             : nullptr;
}

/// The stored form of the question a tree item or pinned row shows; FALSE for none.
BOOLEAN PinOfBinding(const NodeBinding *Binding, MY_PIN_RECORD *Pin) {
  const PIN_ITEM_RECORD *Record = PinRecordOf(Binding);
  PAGE_INFO *Page = Record != nullptr && Record->Control != nullptr
                        ? PinPageOfIndex(Record->Control->PageIndex)
                        : nullptr;
  // The form id comes from the page, so a control whose page is gone has no stored form. Pin is
  // left untouched in that case.
  if (Page == nullptr) {
    return FALSE;
  }
  Pin->FormId = Page->FormId;
  PinKeysOf(Record->Control, &Pin->KeyA, &Pin->KeyB);
  return TRUE;
}

// The order matters: binding needs the widgets to exist, and the refresh pass needs the bindings.
// ShowTreeMapPage runs the same steps for a tree built late.
VOID CreateAndBind(LayoutNode *Node) {
  NodeTreeCreateWidgets(Node);
  NodeTreeBind(Node, NODE_BIND_PASS_BIND);
  NodeTreeBind(Node, NODE_BIND_PASS_REFRESH);
}

// A node without an element is passed over, so rows can be retired before the page has widgets.
VOID SetVisible(LayoutNode *Node, BOOLEAN Visible) {
  CElement *Element = NodeElement(Node);
  if (Element != nullptr) {
    Element->SetVisible(Visible);
  }
}

VOID Invalidate(LayoutNode *Node) {
  CElement *Element = NodeElement(Node);
  if (Element != nullptr) {
    Element->Invalidate();
  }
}

/// Takes Row off the pinned list; its hidden element stays until the page is released.
VOID RetirePinnedRow(LayoutNode *Row) {
  // The list is read first because the row changes parent below. The sibling links are cleared so
  // that the row enters mRetired without pointing at its former neighbours. The node is not freed
  // here: ReleaseMyPinboardPage does that after the elements have gone.
  LayoutNode *List = Row->Parent;
  NodeRemoveChild(List, Row);
  Row->PrevSibling = nullptr;
  Row->NextSibling = nullptr;
  NodeAppendChild(&mRetired, Row);
  SetVisible(Row, FALSE);
}

// ---- page buttons and tree map -------------------------------------------------------

/// One page button under the page list.
BOOLEAN AddPageButton(LayoutNode *List, const PAGE_INFO *Page) {
  auto *Record = static_cast<MENU_ITEM_RECORD *>(MemAllocZeroed(sizeof(MENU_ITEM_RECORD)));
  LayoutNode *Node = Record != nullptr
                         ? NodeNewBound(WIDGET_BUTTON, PINBOARD_ID_PAGE_BUTTON,
                                        NODE_ORIGIN_FRONTEND, BINDING_KIND_MENU_ITEM, Record)
                         : nullptr;
  if (Node == nullptr) {
    FreeAndNull(&Record);
    return FALSE;
  }
  // OnTreeMapPageButton reads FormId back from this record to choose the tree page. The form set
  // GUID can be a constant because BuildPageButtons passes on only pages of the main form set.
  Record->Row.RowHandler = OnTreeMapPageButton;
  Record->FormId = Page->FormId;
  Record->FormSetGuid = gMainSetupFormSetGuid;
  Record->PageIndex = Page->PageIndex;
  Record->PageFormId = Page->FormId;
  Node->Binding->RecordForm = PAGE_RECORD_ROW_EX;
  Node->ValueKind = VALUE_KIND_TEXT;
  Node->HasHandler = 1;
  NodeAppendChild(List, Node);
  return TRUE;
}

// Works in a single pass: Root stays 0 until the main menu's entry is met, so entries before it
// are listed only if their parent index is 0. When a button cannot be allocated the pass ends and
// the buttons made so far stay.
VOID BuildPageButtons(VOID) {
  LayoutNode *List = Find(PINBOARD_ID_PAGE_LIST);
  UINT16 Root = 0;
  for (UINT32 Index = 0; List != nullptr && Index < PageTableGetCount(); Index++) {
    PAGE_INFO *Page = PageTableGetRecord(Index);
    if (!IsUsedPage(Page) || !InMainFormSet(Page)) {
      continue;
    }
    if (Page->FormId == FORM_ID_MAIN_MENU) {
      Root = Page->PageIndex;
      continue;
    }
    if (IsListedPage(Page, Root) && !AddPageButton(List, Page)) {
      return;
    }
  }
}

// Form id 0 and the never-shown form count as unexpanded too, beside the table's entries.
BOOLEAN IsUnexpandedForm(UINT16 FormId) {
  if (FormId == 0 || FormId == FORM_ID_NEVER_SHOWN) {
    return TRUE;
  }
  for (UINT16 Each : kUnexpandedForms) {
    if (Each == FormId) {
      return TRUE;
    }
  }
  return FALSE;
}

/// The tree of Page's questions under Parent; Depth counts the submenus above it.
BOOLEAN BuildSetupTreeMap(LayoutNode *Parent, PAGE_INFO *Page, UINT32 Depth) {
  for (UINT32 Position = 0; Position < Page->ControlCount; Position++) {
    CONTROL_INFO *Control = PageGetControl(Page, Position);
    // A condition value of 0xFFFF keeps a question out of the tree; BuildMyPinRows applies the
    // same test to the pinned list.
    if (Control == nullptr || IfrGetConditionValue(Control, nullptr) == 0xFFFF) {
      continue;
    }
    UINT16 Type = Control->ControlType;
    const UINT8 *Opcode = OpcodeOf(Control);
    // Pure text controls and controls without an opcode or a prompt cannot become items. This also
    // means NewPinItem takes the prompt from the opcode for every tree item.
    if (Type == CONTROL_TYPE_LABEL || Type == CONTROL_TYPE_TEXT || Type == CONTROL_TYPE_MEMO ||
        Opcode == nullptr || IfrGetPromptId(Opcode) == 0) {
      continue;
    }
    BOOLEAN Submenu = Type == CONTROL_TYPE_SUBMENU;
    // A submenu that leads back to its own page gets no target, so it is shown but not followed.
    PAGE_INFO *Target = Submenu && Control->TargetPageIndex != Page->PageIndex
                            ? PinPageOfIndex(Control->TargetPageIndex)
                            : nullptr;
    // The limit ends loops over several pages. Top items have Depth 0; at Depth 6, 7 < 8 still
    // lets a submenu open, at Depth 7, 8 < 8 fails, so a tree has at most eight levels. A submenu
    // that is not expandable still gets an item and can be pinned.
    BOOLEAN Expandable =
        Target != nullptr && !IsUnexpandedForm(Target->FormId) && Depth + 1 < kTreeDepthLimit;
    LayoutNode *Item =
        NewPinItem(WIDGET_TREE_NODE, Submenu ? PINBOARD_ID_SUBMENU_ITEM : PINBOARD_ID_TREE_ITEM,
                   Control, OnTreeItemEvent, Expandable ? 1 : 0);
    if (Item == nullptr) {
      return FALSE;
    }
    // The item is linked before its subtree is built, so when the recursion fails the part already
    // made still hangs on the page and is released with it.
    NodeAppendChild(Parent, Item);
    if (Expandable && !BuildSetupTreeMap(Item, Target, Depth + 1)) {
      return FALSE;
    }
  }
  return TRUE;
}

/// The expandable flag of every item of a tree, after the style rows gave their lists.
VOID MarkExpandable(LayoutNode *Node) {
  // Starts at the children because Node itself is the tree page, which has no pin record. Each
  // item is then descended into, so nested submenus are reached as well.
  for (LayoutNode *Item = Node->FirstChild; Item != nullptr; Item = Item->NextSibling) {
    const PIN_ITEM_RECORD *Record = PinRecordOf(NodeGetBinding(Item));
    if (Record != nullptr) {
      UINT8 Expandable = Record->Reserved;
      (VOID) PropertyListAppend(&Item->Properties, 348, sizeof(Expandable), &Expandable);
    }
    MarkExpandable(Item);
  }
}

/// The page-owned words of a tree page: its page index and form id.
const FORM_PAGE_WORDS *TreePageWords(const LayoutNode *Node) {
  // The id is tested before Options is read as these words. Callers use a null result to skip
  // children of the tree area that are not tree pages.
  const NodeBinding *Binding = NodeGetBinding(Node);
  return Node->Id == PINBOARD_ID_TREE_PAGE && Binding != nullptr
             ? static_cast<const FORM_PAGE_WORDS *>(Binding->Options)
             : nullptr;
}

/// The tree pages of the page-table entries First .. Last-1.
VOID BuildTreeMapPages(UINT32 First, UINT32 Last) {
  LayoutNode *Area = Find(PINBOARD_ID_TREE_AREA);
  for (UINT32 Entry = First; Area != nullptr && Entry < Last && Entry < PageTableGetCount();
       Entry++) {
    PAGE_INFO *Page = PageTableGetRecord(Entry);
    if (!IsUsedPage(Page)) {
      continue;
    }
    // The main menu gets no tree; its entry only sets gMenuRootPage, which the IsListedPage test
    // below relies on. It has to be visited before any page whose parent it is.
    if (Page->FormId == FORM_ID_MAIN_MENU) {
      gMenuRootPage = Page->PageIndex;
      continue;
    }
    if (!IsListedPage(Page, gMenuRootPage)) {
      continue;
    }
    auto *Words = static_cast<FORM_PAGE_WORDS *>(MemAllocZeroed(sizeof(FORM_PAGE_WORDS)));
    // The binding's Data is the page table's own entry, not a copy, while Words is allocated for
    // this node and hung on Options below.
    LayoutNode *Tree = Words != nullptr ? NodeNewBound(WIDGET_VERTICAL_LIST, PINBOARD_ID_TREE_PAGE,
                                                       NODE_ORIGIN_ENGINE, 0, Page)
                                        : nullptr;
    if (Tree == nullptr) {
      FreeAndNull(&Words);
      return;
    }
    Words->PageIndex = Page->PageIndex;
    Words->FormId = Page->FormId;
    Tree->Binding->Options = Words;
    NodeAppendChild(Area, Tree);
    // A tree that ran out of memory is still styled and marked, so its finished items are usable;
    // only then does the loop stop. Styling must precede MarkExpandable, which adds to the
    // property lists.
    BOOLEAN Built = BuildSetupTreeMap(Tree, Page, 0);
    ApplyStyleTable(Tree, gPinboardStyles);
    MarkExpandable(Tree);
    if (!Built) {
      return;
    }
  }
}

// Null means that no tree has been built for the form yet, which ShowTreeMapPage takes as the sign
// to build one.
LayoutNode *FindTreePage(UINT16 FormId) {
  LayoutNode *Area = Find(PINBOARD_ID_TREE_AREA);
  for (LayoutNode *Child = Area != nullptr ? Area->FirstChild : nullptr; Child != nullptr;
       Child = Child->NextSibling) {
    const FORM_PAGE_WORDS *Words = TreePageWords(Child);
    if (Words != nullptr && Words->FormId == FormId) {
      return Child;
    }
  }
  return nullptr;
}

/// The visible tree page; NULL when none shows.
LayoutNode *VisibleTreePage(VOID) {
  // Which tree page is shown is recorded nowhere but in the elements' visible state, so before the
  // widgets exist this returns null.
  LayoutNode *Area = Find(PINBOARD_ID_TREE_AREA);
  for (LayoutNode *Child = Area != nullptr ? Area->FirstChild : nullptr; Child != nullptr;
       Child = Child->NextSibling) {
    CElement *Element = TreePageWords(Child) != nullptr ? NodeElement(Child) : nullptr;
    if (Element != nullptr && Element->GetVisible()) {
      return Child;
    }
  }
  return nullptr;
}

// ---- pinned rows -----------------------------------------------------------------------

/// A pinned row for Control, appended to the pinned list; FALSE without pool.
BOOLEAN AddPinnedRow(LayoutNode *List, CONTROL_INFO *Control) {
  // The new row has neither style nor widget yet. The caller applies the style table and, when the
  // list already has a widget, runs CreateAndBind on the row.
  LayoutNode *Row =
      NewPinItem(WIDGET_BADGE_BUTTON, PINBOARD_ID_PINNED_ROW, Control, OnPinnedItemEvent, 0);
  if (Row == nullptr) {
    return FALSE;
  }
  NodeAppendChild(List, Row);
  return TRUE;
}

VOID BuildMyPinRows(VOID) {
  LayoutNode *List = Find(PINBOARD_ID_PINNED_LIST);
  for (UINT32 Index = 0; List != nullptr && gPinList != nullptr && Index < gPinCount; Index++) {
    // A pin whose question is not found, or whose condition value is 0xFFFF, gets no row but stays
    // in gPinList. The list can thus be shorter than gPinCount, and a row's position is not its
    // pin's index.
    CONTROL_INFO *Control = FindPinnedControl(&gPinList[Index]);
    if (Control != nullptr && IfrGetConditionValue(Control, nullptr) != 0xFFFF &&
        !AddPinnedRow(List, Control)) {
      break;
    }
  }
  ApplyStyleTable(List, gPinboardStyles);
}

/// Builds the pinned rows anew; with widgets the new rows get theirs.
VOID RebuildPinnedRows(VOID) {
  LayoutNode *List = Find(PINBOARD_ID_PINNED_LIST);
  if (List == nullptr) {
    return;
  }
  // Each retirement unlinks the first child, so the loop ends with an empty list. Old rows are
  // kept rather than freed because their elements still exist.
  while (List->FirstChild != nullptr) {
    RetirePinnedRow(List->FirstChild);
  }
  BuildMyPinRows();
  // Until the list has a widget only the nodes are made; afterwards each new row needs its own
  // widget, and the list is marked before its changes are applied.
  if (List->Widget != nullptr) {
    for (LayoutNode *Row = List->FirstChild; Row != nullptr; Row = Row->NextSibling) {
      CreateAndBind(Row);
    }
    NodeTreeMarkChanged(List);
    NodeTreeApplyPending(List);
  }
}

/// Focus for the element after Removed's (or, at the end, before it); Removed is still linked.
VOID FocusNeighbourOf(CElement *Removed) {
  if (Removed == nullptr || Removed->GetParent() == nullptr) {
    return;
  }
  CElement *After = Removed->GetNextSibling();
  CElement *Target = After != nullptr ? Removed->GetParent()->FindNextFocusable(After) : nullptr;
  // The search can come back to Removed itself, which counts as nothing found. The way back is
  // then walked by hand, testing visibility because hidden elements of retired rows may still lie
  // between the visible ones.
  if (Target == nullptr || Target == Removed) {
    Target = nullptr;
    for (CElement *Each = Removed->GetPrevSibling(); Each != nullptr && Target == nullptr;
         Each = Each->GetPrevSibling()) {
      Target = Each->GetVisible() && Each->GetFocusable() ? Each : nullptr;
    }
  }
  if (Target != nullptr) {
    CApplication::GetInstance()->FocusElement(Target);
  }
}

/// The pinned row that has the focus: the current item of the pinned list.
LayoutNode *CurrentPinnedRow(VOID) {
  LayoutNode *List = Find(PINBOARD_ID_PINNED_LIST);
  CElement *Focused = CApplication::GetInstance()->lastFocused;
  for (LayoutNode *Row = List != nullptr ? List->FirstChild : nullptr; Row != nullptr;
       Row = Row->NextSibling) {
    // The null test keeps a row without an element from matching when nothing has the focus.
    if (NodeElement(Row) != nullptr && NodeElement(Row) == Focused) {
      return Row;
    }
  }
  return nullptr;
}

VOID OnMyPinRemove(NodeBinding *Binding) {
  LayoutNode *List = Find(PINBOARD_ID_PINNED_LIST);
  LayoutNode *Row = CurrentPinnedRow();
  if (Row == nullptr) {
    // Without a focused row the binding that reported names its row.
    Row = NodeFindByBinding(Binding, List);
  }
  // The stored pin goes first. If that fails the row stays, so list and store do not drift apart.
  if (Row == nullptr || Row->Parent != List || !RemoveMyPinRecord(NodeGetBinding(Row))) {
    return;
  }
  // Focus moves on before the row is retired, while its element is still visible and in its place
  // among its siblings.
  FocusNeighbourOf(NodeElement(Row));
  RetirePinnedRow(Row);
  Invalidate(Find(PINBOARD_ID_PINNED_AREA));
}

/// The value or action child of the row of FormList that shows the question of Control.
LayoutNode *FindQuestionTarget(LayoutNode *FormList, const CONTROL_INFO *Control) {
  UINT16 KeyA = 0;
  UINT16 KeyB = 0;
  PinKeysOf(Control, &KeyA, &KeyB);
  for (LayoutNode *Row = FormList != nullptr ? FormList->FirstChild : nullptr; Row != nullptr;
       Row = Row->NextSibling) {
    const NodeBinding *Binding = NodeGetBinding(Row);
    // Only rows of engine origin keep a CONTROL_INFO in Data; the others hold different records
    // and must not be read as one.
    const auto *Shown = Binding != nullptr && Binding->Origin == NODE_ORIGIN_ENGINE
                            ? static_cast<const CONTROL_INFO *>(Binding->Data)
                            : nullptr;
    UINT16 ShownA = 0;
    UINT16 ShownB = 0;
    PinKeysOf(Shown, &ShownA, &ShownB);
    if (Shown == nullptr || Shown->PageIndex != Control->PageIndex || ShownA != KeyA ||
        ShownB != KeyB) {
      continue;
    }
    for (LayoutNode *Child = Row->FirstChild; Child != nullptr; Child = Child->NextSibling) {
      const NodeBinding *Part = NodeGetBinding(Child);
      if (Child->Id == BINDING_KIND_ENGINE_VALUE ||
          (Part != nullptr && Part->Kind == BINDING_KIND_ENGINE_VALUE)) {
        return Child;
      }
    }
    // The first row that matches page and both keys settles the search, even if it has no value
    // child to focus.
    return nullptr;
  }
  return nullptr;
}

/// Shows the question of a pinned row in Advanced Mode with its value focused.
VOID JumpToQuestion(const CONTROL_INFO *Control) {
  // The main page is shown before any tab is chosen, since the steps below work on its tabs and
  // widgets.
  ShowPage(gMainPage, gReturnBinding);
  PAGE_INFO *Top = PinPageOfIndex(Control->PageIndex);
  // Parent links come from the forms: the climb ends after the table's length.
  for (UINT32 Hops = 0; Top != nullptr && Hops < PageTableGetCount(); Hops++) {
    // Finds the top-level page that owns the tab. With menu root 3 and page 12 under page 7 under
    // 3, the climb stops at 7: the tab of 7 gets the focus, then form 12 is shown in it.
    if (Top->ParentPageIndex == gMenuRootPage || Top->ParentPageIndex == 0) {
      break;
    }
    Top = PinPageOfIndex(Top->ParentPageIndex);
  }
  // A broken parent chain ends here, with the main page already showing but no question selected.
  if (Top == nullptr) {
    return;
  }
  FocusTabOfForm(Top->FormId);
  ShowTabForm(Control->PageIndex);
  LayoutNode *Target =
      FindQuestionTarget(NodeFindForm(FindTabByFormIndex(Control->PageIndex)), Control);
  CElement *Element = NodeElement(Target);
  if (Element == nullptr) {
    return;
  }
  CApplication *App = CApplication::GetInstance();
  App->FocusElement(Element);
  App->lastFocused = Element;
  // Deferred updates run before the panel is told to show the focused element, so that it works
  // with the new form's current state. The panel is the nearest one at or above the element.
  CDeferredUpdateList::GetInstance()->RunPending();
  CElement *Up = Element;
  while (Up != nullptr && PanelOf(Up) == nullptr) {
    Up = Up->GetParent();
  }
  if (Up != nullptr) {
    Up->SendEventToWidget(CONTROL_EVENT_SHOW_FOCUSED);
  }
}

/// Puts the help of a tree item's question into the help node.
VOID ShowItemHelp(const PIN_ITEM_RECORD *Record) {
  LayoutNode *HelpNode = Find(PINBOARD_ID_HELP);
  CControl *Widget = NodeControl(HelpNode);
  if (Widget == nullptr || Record == nullptr || Record->Control == nullptr) {
    return;
  }
  const UINT8 *Opcode = OpcodeOf(Record->Control);
  // No opcode gives 0xFFFF and no help gives 0; both leave Text null, and that null is still
  // handed to the help node. A fetched string is not freed here.
  UINT16 Help = Opcode != nullptr ? IfrGetHelpId(Opcode) : 0xFFFF;
  CHAR16 *Text =
      Help != 0xFFFF && Help != 0
          ? HiiFetchString((EFI_HII_HANDLE)(UINTN)Record->Control->HiiHandle, Help, nullptr)
          : nullptr;
  NodeShowOwnedText(HelpNode, Text);
  Invalidate(HelpNode);
}

/**
  The expand toggle's normal, hover and focused images from First on (the
  focused one also while hovered): in its property list, which a full
  refresh applies again, and in its widget.
**/
VOID SetToggleImages(LayoutNode *Toggle, UINT16 First) {
  if (Toggle == nullptr) {
    return;
  }
  const struct {
    UINT32 Property;
    UINT16 Id;
  } Slots[] = {{372, First},
               {375, (UINT16)(First + 1)},
               {373, (UINT16)(First + 2)},
               {376, (UINT16)(First + 2)}};
  // Existing records are patched in place and none is added, so the style table must already
  // supply all four properties. The value lies directly behind the record header, and the length
  // test keeps the copy inside it. With First 522, 372 gets 522, 375 gets 523, and 373 and 376
  // both get 524.
  for (PropertyRecord *Record = Toggle->Properties; Record != nullptr; Record = Record->Next) {
    for (const auto &Slot : Slots) {
      if (Record->Id == Slot.Property && Record->Length >= sizeof(UINT16)) {
        CopyMem(Record + 1, &Slot.Id, sizeof(UINT16));
      }
    }
  }
  CControl *Widget = NodeControl(Toggle);
  if (Widget != nullptr) {
    Widget->ApplyProperties(Toggle->Properties);
    Widget->UpdateStateVisuals();
  }
}

} // namespace

VOID LoadMyPinList(VOID) {
  // The pins are loaded before the old page is released, so a failed load leaves that page as it
  // was. Calling this again replaces the page.
  if (EFI_ERROR(LoadPinRecords())) {
    return;
  }
  ReleaseMyPinboardPage();
  if (EFI_ERROR(BuildTemplatePage(gPinboardTemplate, PINBOARD_TEMPLATE_ROWS, &kRules, &mPage))) {
    return;
  }
  gMyPinPage = mPage.Root;
  gMyPinPage->Binding->Kind = PINBOARD_KIND_ROOT;
  // The buttons are added before the style table runs over the page, so that one pass styles them
  // along with the template's rows.
  BuildPageButtons();
  ApplyStyleTable(gMyPinPage, gPinboardStyles);
  PAGE_INFO *Page = nullptr;
  // The main menu must come first: its pass only sets gMenuRootPage, by which the start form's
  // page is then accepted. Trees of other pages are built by ShowTreeMapPage when first asked for.
  const UINT16 TreeForms[] = {FORM_ID_MAIN_MENU, FORM_ID_START};
  for (UINT16 FormId : TreeForms) {
    if (!EFI_ERROR(FindPageByFormId(FormId, &Page))) {
      BuildTreeMapPages(Page->PageIndex, Page->PageIndex + 1U);
    }
  }
  BuildMyPinRows();
  gPinsChanged = 1;
}

VOID ReleaseMyPinboardPage(VOID) {
  if (gMyPinPage == nullptr) {
    return;
  }
  if (gShownPage == gMyPinPage) {
    gShownPage = nullptr;
  }
  // The page's bindings go with it: nothing may point at them afterwards.
  NodeBinding **const Kept[] = {&gMenuItemBinding, &gReturnBinding};
  for (NodeBinding **Binding : Kept) {
    if (*Binding != nullptr && (NodeFindByBinding(*Binding, gMyPinPage) != nullptr ||
                                NodeFindByBinding(*Binding, &mRetired) != nullptr)) {
      *Binding = nullptr;
    }
  }
  // Widgets are released before the nodes they belong to.
  NodeTreeReleaseWidgets(gMyPinPage);
  // The retired rows' elements went with the page's.
  NodeTreeClearWidgets(&mRetired);
  // These holders are looked up while the page still exists. Their children were added at run
  // time, not by the template, so they are detached and freed one by one before FreeTemplatePage
  // takes the rest.
  LayoutNode *const Holders[] = {Find(PINBOARD_ID_PAGE_LIST), Find(PINBOARD_ID_TREE_AREA),
                                 Find(PINBOARD_ID_PINNED_LIST), &mRetired};
  for (LayoutNode *Holder : Holders) {
    while (Holder != nullptr && Holder->FirstChild != nullptr) {
      LayoutNode *Child = Holder->FirstChild;
      NodeRemoveChild(Holder, Child);
      FreeEngineNodeTree(Child);
    }
  }
  mRetired = LayoutNode{};
  FreeTemplatePage(&mPage);
  // Null marks the page as released and turns a second release, or an open without a load, into a
  // no-op.
  gMyPinPage = nullptr;
}

VOID OpenMyPinboard(VOID) {
  if (gMyPinPage == nullptr) {
    return;
  }
  NodeTreeMarkChanged(gMyPinPage);
  // The page is shown first because ShowTreeMapPage needs the tree's elements to make one visible
  // and focus it.
  ShowPage(gMyPinPage, nullptr);
  ShowTreeMapPage(FORM_ID_START);
}

VOID ShowTreeMapPage(IN UINT16 FormId) {
  LayoutNode *Area = Find(PINBOARD_ID_TREE_AREA);
  // Every tree page is hidden before one is shown, so at most one is visible, which
  // VisibleTreePage depends on.
  for (LayoutNode *Child = Area != nullptr ? Area->FirstChild : nullptr; Child != nullptr;
       Child = Child->NextSibling) {
    if (TreePageWords(Child) != nullptr) {
      SetVisible(Child, FALSE);
    }
  }
  LayoutNode *Tree = FindTreePage(FormId);
  PAGE_INFO *Page = nullptr;
  if (Tree == nullptr && !EFI_ERROR(FindPageByFormId(FormId, &Page))) {
    for (UINT32 Entry = 0; Entry < PageTableGetCount(); Entry++) {
      if (PageTableGetRecord(Entry) == Page) {
        BuildTreeMapPages(Entry, Entry + 1);
        break;
      }
    }
    Tree = FindTreePage(FormId);
    // A tree built after the area got its widget has none of its own yet, so it is created and
    // bound here. If the area has no widget either, this is skipped and the function ends at the
    // element test below.
    if (Tree != nullptr && Tree->Widget == nullptr && Area != nullptr && Area->Widget != nullptr) {
      NodeTreeCreateWidgets(Tree);
      NodeTreeBind(Tree, NODE_BIND_PASS_BIND);
      NodeTreeBind(Tree, NODE_BIND_PASS_REFRESH);
      NodeTreeApplyPending(Tree);
    }
  }
  CElement *Element = NodeElement(Tree);
  if (Element == nullptr) {
    return;
  }
  Element->SetVisible(TRUE);
  Element->BringToFront();
  CElement *First = Element->FindNextFocusable(Element->GetFirstChild());
  if (First != nullptr) {
    CApplication::GetInstance()->FocusElement(First);
  }
}

VOID AddMyPin(IN NodeBinding *Binding) {
  MY_PIN_RECORD Pin = {};
  const PIN_ITEM_RECORD *Record = PinRecordOf(Binding);
  // The pin is stored before a row is made, so a failed or refused append leaves the list
  // unchanged.
  if (!PinOfBinding(Binding, &Pin) || AppendPinRecord(&Pin) != EFI_SUCCESS) {
    return;
  }
  LayoutNode *List = Find(PINBOARD_ID_PINNED_LIST);
  if (List != nullptr && AddPinnedRow(List, Record->Control)) {
    ApplyStyleTable(List, gPinboardStyles);
    CControl *ListWidget = NodeControl(List);
    if (ListWidget != nullptr) {
      gPageChanged = 1;
      // AddPinnedRow appended the new row, so it is the last child and the list cannot be empty
      // here. Only this row needs widgets; the others keep theirs.
      LayoutNode *Row = List->FirstChild;
      while (Row->NextSibling != nullptr) {
        Row = Row->NextSibling;
      }
      CreateAndBind(Row);
      NodeTreeMarkChanged(List);
      NodeTreeApplyPending(List);
      ListWidget->OnKey(kListKeyToEnd);
    }
  }
  // Resets the mark that DeleteAllMyPins sets to 1, even when the stored pin could not be given a
  // row.
  WriteCheckPinDelAll(0);
}

// Removes only the stored pin; the row stays in the list until the caller retires it.
BOOLEAN RemoveMyPinRecord(IN NodeBinding *Binding) {
  MY_PIN_RECORD Pin = {};
  return PinOfBinding(Binding, &Pin) && RemovePinRecord(Pin.KeyA, Pin.KeyB, Pin.FormId);
}

VOID OnTreeMapPageButton(NodeBinding *Binding, VOID *Data) {
  (VOID) Data;
  auto *Record = Binding != nullptr ? static_cast<MENU_ITEM_RECORD *>(Binding->Data) : nullptr;
  if (Record == nullptr) {
    return;
  }
  ShowTreeMapPage(Record->FormId);
  // Keeps a pointer into this page's button, which is why ReleaseMyPinboardPage compares it with
  // the page's bindings and clears it.
  gMenuItemBinding = Binding;
}

VOID OnTreeItemEvent(NodeBinding *Binding, ROW_LIST_EVENT *Event) {
  // The tree node reports its activation with a pointer to a u32.
  UINT32 Action = Event != nullptr ? (UINT32)Event->Index : PIN_EVENT_ACTIVATE;
  if (Action == PIN_EVENT_SHOW) {
    ShowItemHelp(PinRecordOf(Binding));
    return;
  }
  AddMyPin(Binding);
}

VOID OnPinnedItemEvent(NodeBinding *Binding, ROW_LIST_EVENT *Event) {
  // The badge button reports its value in the data pointer itself.
  UINT32 Action = (UINT32)(UINTN)Event;
  const PIN_ITEM_RECORD *Record = PinRecordOf(Binding);
  if (Action == PIN_EVENT_SHOW) {
    if (Record != nullptr && Record->Control != nullptr) {
      JumpToQuestion(Record->Control);
    }
    return;
  }
  OnMyPinRemove(Binding);
}

VOID DeleteAllMyPins(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  WriteCheckPinDelAll(1);
  LayoutNode *List = Find(PINBOARD_ID_PINNED_LIST);
  LayoutNode *Row = List != nullptr ? List->FirstChild : nullptr;
  while (Row != nullptr) {
    // Read before the row is retired, because retiring clears its sibling links. A row whose
    // stored pin could not be removed stays in the list.
    LayoutNode *Next = Row->NextSibling;
    if (RemoveMyPinRecord(NodeGetBinding(Row))) {
      RetirePinnedRow(Row);
    }
    Row = Next;
  }
  Invalidate(Find(PINBOARD_ID_PINNED_AREA));
}

VOID OnRecoverDefault(NodeBinding *Binding, VOID *Data) {
  DeleteAllMyPins(Binding, Data);
  // The flag is raised only around RebuildMyPinList, so later rebuilds are not forced to defaults.
  // The rows follow from the new list, and the final write takes back the 1 that DeleteAllMyPins
  // wrote.
  gPinForceDefaults = 1;
  RebuildMyPinList();
  gPinForceDefaults = 0;
  RebuildPinnedRows();
  gPinsChanged = 1;
  WriteCheckPinDelAll(0);
}

VOID OnMyPinboardExit(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  ShowPage(gMainPage, gReturnBinding);
}

VOID OnExpandAll(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  LayoutNode *Tree = VisibleTreePage();
  if (Tree == nullptr) {
    return;
  }
  // The code is taken from the state before the click and the flag flips only after the items were
  // told. Label and images below are chosen from the new state, so they offer the opposite action.
  UINT32 Code = gTreeExpanded != 0 ? TREE_EVENT_COLLAPSE : TREE_EVENT_EXPAND;
  for (LayoutNode *Item = Tree->FirstChild; Item != nullptr; Item = Item->NextSibling) {
    CElement *Element = NodeElement(Item);
    if (Element != nullptr) {
      Element->SendEventToWidget(Code);
    }
  }
  // The cast holds because BuildTreeMapPages creates tree pages as vertical lists. The content
  // returns to its origin because its height has just changed.
  auto *List = static_cast<CVerticalListContainer *>(NodeControl(Tree));
  if (List != nullptr && List->GetContent() != nullptr) {
    List->GetContent()->SetX(0);
    List->GetContent()->SetY(0);
  }
  gTreeExpanded = gTreeExpanded != 0 ? 0 : 1;
  LayoutNode *Label = Find(PINBOARD_ID_EXPAND_LABEL);
  NodeBinding *LabelBinding = NodeGetBinding(Label);
  if (LabelBinding != nullptr && LabelBinding->Data != nullptr) {
    static_cast<ROW_RECORD_EX *>(LabelBinding->Data)->StringId =
        gTreeExpanded != 0 ? STR_FE_PIN_COLLAPSE_ALL : STR_FE_PIN_EXPAND_ALL;
  }
  SetToggleImages(Find(PINBOARD_ID_EXPAND_TOGGLE), gTreeExpanded != 0 ? 525 : 522);
  LayoutNode *Toolbar = Find(PINBOARD_ID_TOOLBAR);
  NodeTreeMarkChanged(Toolbar);
  NodeTreeApplyPending(Toolbar);
  Invalidate(Toolbar);
}

namespace {

VOID ScrollVisibleTree(UINT32 Key) {
  // The key goes straight to the list, so it scrolls even though the focus is on the toolbar
  // button.
  CControl *List = NodeControl(VisibleTreePage());
  if (List != nullptr) {
    List->OnKey(Key);
  }
}

} // namespace

VOID OnTreeScrollUp(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  ScrollVisibleTree(UI_KEY_PAGE_UP);
}

VOID OnTreeScrollDown(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  ScrollVisibleTree(UI_KEY_PAGE_DOWN);
}
