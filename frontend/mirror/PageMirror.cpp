// How engine controls become nodes, and how the node trees follow the
// engine: re-pointing after a table rebuild, re-expanding template
// controls, row states and timed refreshes.
#include "frontend/mirror/PageMirror.h"

#include "engine/expr/Callbacks.h"
#include "engine/HiiNotify.h"
#include "engine/expr/Condition.h"
#include "engine/ifr/IfrFields.h"
#include "engine/setupdata/Tables.h"
#include "engine/ui/Controls.h"
#include "engine/vars/Varstore.h"
#include "frontend/advanced/AdvancedMode.h"
#include "frontend/advanced/AdvancedStyles.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/shell/Shell.h"
#include "frontend/values/DisplayValues.h"
#include "frontend/values/OptionList.h"
#include "gui/app/Application.h"
#include "engine/SupportLib.h"
#include "gui/containers/PageContainer.h"
#include "gui/core/Element.h"
#include "gui/controls/ValueFormat.h"
#include "platform/Memory.h"
#include "platform/uefi/HiiIfr.h"

UINT8 gBoardItemFlag = 0;
// Result of the last RebuildPageNodes call: 0 when it starts, 1 once at least one template was
// expanded again.
UINT8 gPageRebuilt = 0;
UINT8 gLanguageChanged = 0;
// Raised by RebuildPageNodes when a page has a control on variable index 9 or 25. It is not
// lowered there, so it stays set across pages.
UINT8 gSpecialVariable = 0;

namespace {

/// The main setup form set: FindPageByFormId looks only at its pages.
constexpr EFI_GUID kMainFormSetGuid = {
    0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};

/// Value and edit kinds of numerics by storage size class (1, 2, 4, 8 bytes).
constexpr UINT32 kSignedValueKinds[4] = {110, 111, 112, 113};
constexpr UINT32 kUnsignedValueKinds[4] = {101, 102, 103, 104};
constexpr UINT32 kSignedEditKinds[4] = {204, 205, 206, 207};
constexpr UINT32 kUnsignedEditKinds[4] = {208, 209, 210, 211};

/// One row of the kinds table.
struct CONTROL_KINDS {
  UINT16 Type;
  UINT32 ValueKind;
  UINT32 EditKind;
  UINT32 WidgetType;
  UINT32 Id;
  UINT8 HasHandler; ///< 1 sets the flag; 0 leaves it
  UINT8 Pending;    ///< 0 leaves the node's pending update
};

// NodeSetControlKinds takes the first row whose type matches. The zero kinds of the numeric row
// are placeholders that NumericKinds replaces, because they depend on the opcode's width and
// display flags.
const CONTROL_KINDS kControlKinds[] = {
    {CONTROL_TYPE_SUBMENU, 105, 201, 1001, 0x10002, 1, 0},
    {CONTROL_TYPE_ACTION, 105, 201, 1001, 0x10002, 1, 0},
    {CONTROL_TYPE_LABEL, 105, 201, 1001, 0x10001, 0, 0},
    {CONTROL_TYPE_TEXT, 105, 0, 1001, 0x10007, 0, 0},
    {CONTROL_TYPE_DATE, 108, 201, 1010, 0x1000F, 0, 0},
    {CONTROL_TYPE_TIME, 109, 201, 1011, 0x10010, 0, 0},
    {CONTROL_TYPE_ONE_OF, 106, 202, 1008, 0x1000A, 1, PENDING_FULL},
    {CONTROL_TYPE_CHECKBOX, 107, 0, 1003, 0x10004, 1, PENDING_FULL},
    {CONTROL_TYPE_NUMERIC, 0, 0, 1006, 0x10012, 1, 0},
    {CONTROL_TYPE_PASSWORD, 114, 201, 1006, 0x1000C, 1, 0},
    {CONTROL_TYPE_STRING, 105, 201, 1006, 0x10012, 1, 0},
};

const UINT8 *OpcodeOf(const CONTROL_INFO *Control) {
  return reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode);
}

const CONTROL_INFO *ControlOf(const LayoutNode *Node) {
  // The origin is tested but not the kind, and some engine bindings hold other records than a
  // CONTROL_INFO. RebuildTemplate therefore asks IsControlRow before it calls this.
  const NodeBinding *Binding = NodeGetBinding(Node);
  return Binding != nullptr && Binding->Origin == NODE_ORIGIN_ENGINE
             ? static_cast<const CONTROL_INFO *>(Binding->Data)
             : nullptr;
}

// A numeric's size class and whether it shows signed decimals.
VOID NumericKinds(const CONTROL_INFO *Control, UINT32 *ValueKind, UINT32 *EditKind) {
  const UINT8 *Opcode = OpcodeOf(Control);
  // The reach test makes sure the opcode is long enough to hold its Flags byte before that byte is
  // read.
  BOOLEAN Numeric = Opcode != nullptr && IfrOpCode(Opcode) == EFI_IFR_NUMERIC_OP &&
                    IfrOpReaches(Opcode, IFR_FIELD(EFI_IFR_NUMERIC, Flags), 1);
  UINTN Width = Opcode != nullptr ? IfrGetStorageWidth(Opcode) : 0;
  // Widths round down to a class, and 0 or 1 gives class 0. A 4-byte numeric is class 2: value
  // kind 112 and edit kind 206 when signed, 103 and 210 when not.
  UINTN Class = Width >= 8 ? 3 : Width >= 4 ? 2 : Width >= 2 ? 1 : 0;
  // Anything but a numeric opcode has no display flags: it shows hexadecimal.
  UINT8 Display =
      Numeric ? (UINT8)(IfrOpU8(Opcode, IFR_FIELD(EFI_IFR_NUMERIC, Flags)) & EFI_IFR_DISPLAY)
              : (UINT8)EFI_IFR_DISPLAY_UINT_HEX;
  BOOLEAN Signed = Display == EFI_IFR_DISPLAY_INT_DEC;
  *ValueKind = Signed ? kSignedValueKinds[Class] : kUnsignedValueKinds[Class];
  *EditKind = Signed ? kSignedEditKinds[Class] : kUnsignedEditKinds[Class];
}

// TRUE when the control is a template special control (its condition compares with 0xFFFF).
BOOLEAN IsTemplate(CONTROL_INFO *Control, GUID_INFO **Special) {
  GUID_INFO *Record = nullptr;
  // A control without an opcode is not asked for its condition; it counts as an ordinary control
  // and Special receives null.
  BOOLEAN Template = Control->Opcode != 0 && IfrGetConditionValue(Control, &Record) == 0xFFFF;
  if (Special != nullptr) {
    *Special = Record;
  }
  return Template;
}

NodeBinding *NewEngineBinding(UINT32 Kind, VOID *Data) {
  // Data is stored as given, not copied. The zeroed allocation leaves the option list, cached
  // value and countdown empty; null means out of memory.
  auto *Binding = static_cast<NodeBinding *>(MemAllocZeroed(sizeof(NodeBinding)));
  if (Binding != nullptr) {
    Binding->Origin = NODE_ORIGIN_ENGINE;
    Binding->Kind = Kind;
    Binding->Data = Data;
  }
  return Binding;
}

LayoutNode *NewNode(UINT32 WidgetType, UINT32 Id, NodeBinding *Binding) {
  // A null Binding is accepted here, so callers have to check both the node and its binding. The
  // full update makes a new node draw completely the first time.
  auto *Node = static_cast<LayoutNode *>(MemAllocZeroed(sizeof(LayoutNode)));
  if (Node != nullptr) {
    Node->WidgetType = WidgetType;
    Node->Id = Id;
    Node->Binding = Binding;
    Node->PendingUpdate = PENDING_FULL;
  }
  return Node;
}

/// The label id of an item row by its opcode and type.
UINT32 ItemLabelId(const CONTROL_INFO *Control) {
  const UINT8 *Opcode = OpcodeOf(Control);
  // The subtitle opcode is tested before the control type, so it decides the label id whatever
  // type the control carries.
  if (Opcode != nullptr && IfrOpCode(Opcode) == EFI_IFR_SUBTITLE_OP) {
    return 0x10005;
  }
  switch (Control->ControlType) {
  case CONTROL_TYPE_TEXT:
    return 0x10006;
  case CONTROL_TYPE_CHECKBOX:
    return 0x10009;
  case CONTROL_TYPE_ONE_OF:
    return 0x1000B;
  default:
    return 0x10001;
  }
}

/// Points a row and its first three children at Control.
VOID RepointRow(LayoutNode *Row, CONTROL_INFO *Control) {
  if (NodeHasBinding(Row)) {
    Row->Binding->Data = Control;
  }
  LayoutNode *Child = Row->FirstChild;
  for (UINTN Count = 0; Child != nullptr && Count < 3; Count++, Child = Child->NextSibling) {
    // Front-end bindings are skipped because FreeEngineNodeTree frees their Data with the node; a
    // pointer into the control table must not land there.
    if (NodeHasBinding(Child) && Child->Binding->Origin == NODE_ORIGIN_ENGINE) {
      Child->Binding->Data = Control;
    }
  }
}

/// Copies of one special control share its question, variable and scope.
BOOLEAN SameSpecialKey(const CONTROL_INFO *Copy, const CONTROL_INFO *Control) {
  // All four fields have to match, so two neighbouring templates on one page stay separate runs as
  // long as one of them differs.
  return Copy != nullptr && Copy->QuestionId == Control->QuestionId &&
         Copy->VariableIndex == Control->VariableIndex &&
         Copy->ScopeOpcodeBase == Control->ScopeOpcodeBase && Copy->PageIndex == Control->PageIndex;
}

BOOLEAN IsControlRow(const LayoutNode *Node) {
  const NodeBinding *Binding = NodeGetBinding(Node);
  return Binding != nullptr && Binding->Kind == BINDING_KIND_CONTROL_ROW &&
         Binding->Origin == NODE_ORIGIN_ENGINE;
}

/// The first child of a form node, past its header (the parent-link row).
LayoutNode *FirstFormRow(LayoutNode *Form) {
  LayoutNode *Child = Form != nullptr ? Form->FirstChild : nullptr;
  // A form without a header row starts directly with its first child, so both layouts give the
  // same starting point for the walk over the controls.
  return Child != nullptr && Child->Id == NODE_ID_FORM_HEADER ? Child->NextSibling : Child;
}

/// The start of the block a copied control's condition and opcode live in.
VOID *CopyBlockOf(const CONTROL_INFO *Control) {
  // The condition precedes the opcode when both share a block, so the lower address is the one
  // that was allocated. With the condition at 0x1000 and the opcode at 0x1040, 0x1000 is returned;
  // with no condition, the opcode's own address is.
  if (Control->Condition != 0 && Control->Condition < Control->Opcode) {
    return reinterpret_cast<VOID *>((UINTN)Control->Condition);
  }
  return reinterpret_cast<VOID *>((UINTN)Control->Opcode);
}

/// Frees an expanded row: its control copy, its children with their bindings, its binding.
VOID FreeItemRow(LayoutNode *Row) {
  // Widgets are released while the nodes that refer to them still exist; FreeEngineNodeTree then
  // frees those nodes.
  NodeTreeReleaseWidgets(Row);
  FreeEngineNodeTree(Row);
}

/// Cuts the sibling run from First on out of Parent's children; returns First.
LayoutNode *CutFrom(LayoutNode *Parent, LayoutNode *First) {
  if (First == nullptr) {
    return nullptr;
  }
  // The link into First is cut on whichever side holds it: the previous sibling, or the parent
  // when First leads the list. The siblings after First stay chained to it, so the whole tail
  // moves as one run.
  if (First->PrevSibling != nullptr) {
    First->PrevSibling->NextSibling = nullptr;
  } else {
    Parent->FirstChild = nullptr;
  }
  First->PrevSibling = nullptr;
  return First;
}

/// Appends a cut-off run again.
VOID AppendRun(LayoutNode *Parent, LayoutNode *Run) {
  while (Run != nullptr) {
    // Next is saved before the links are cleared, because NodeAppendChild must receive a detached
    // node and the rest of the run would otherwise be lost.
    LayoutNode *Next = Run->NextSibling;
    Run->NextSibling = nullptr;
    Run->PrevSibling = nullptr;
    NodeAppendChild(Parent, Run);
    Run = Next;
  }
}

/// Re-expands one template at *Row (the current node of the form's walk).
VOID RebuildTemplate(LayoutNode *Form, LayoutNode **Row, CONTROL_INFO *Control,
                     GUID_INFO *Special) {
  LayoutNode *RunEnd = *Row;
  // The run is recognised by its rows' keys, not by a count, since the number of copies made last
  // time may differ from the number needed now.
  while (RunEnd != nullptr && IsControlRow(RunEnd) && SameSpecialKey(ControlOf(RunEnd), Control)) {
    RunEnd = RunEnd->NextSibling;
  }
  // The rows after the run are kept; the run itself goes.
  LayoutNode *Rest = CutFrom(Form, RunEnd);
  // The tail has to be cut off first. That ends the run with a null link, so the freeing loop
  // below stops before the rows that are kept. When no old copy exists, *Row equals RunEnd and
  // nothing is freed.
  LayoutNode *Run = *Row != RunEnd ? CutFrom(Form, *Row) : nullptr;
  while (Run != nullptr) {
    LayoutNode *Next = Run->NextSibling;
    FreeItemRow(Run);
    Run = Next;
  }
  LayoutNode *End = Form;
  // New copies are appended to the form while the tail is detached, which puts them in the old
  // run's place. For rows a, t1, t2, b the form shrinks to a, gains the new copies, then gets b
  // back, and the caller's walk goes on at b.
  NodeExpandOptions(&End, Control, Special, EXPAND_APPEND);
  AppendRun(Form, Rest);
  *Row = Rest;
}

BOOLEAN PointerBusy(VOID) {
  // Each link is tested before use; a missing filter, device or IsBusy function counts as not
  // busy, so refreshes go on without a pointer.
  POINTER_FILTER *Filter = CApplication::GetInstance()->pointerDevice;
  return Filter != nullptr && Filter->Device != nullptr && Filter->Device->IsBusy != nullptr &&
         Filter->Device->IsBusy(Filter);
}

/// The countdown reload of a control whose countdown ran out.
UINT8 CountdownReload(const NodeBinding *Binding, const CONTROL_INFO *Control) {
  // The interval is packed into the control's flags and scaled by type: 30 gives 6 for a date or
  // time, 30 for an action and 3 for other types without a reload of their own. The divisions
  // round down, and a reload of 0 ends the timed refresh of that node.
  UINT8 Interval =
      (UINT8)((Control->Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
  switch (Control->ControlType) {
  case CONTROL_TYPE_DATE:
  case CONTROL_TYPE_TIME:
    return (UINT8)(Interval / 5);
  case CONTROL_TYPE_ACTION:
    return Interval;
  default:
    return Binding->RefreshReload != 0 ? Binding->RefreshReload : (UINT8)(Interval / 10);
  }
}

/// One control whose countdown ran out; returns whether it refreshed and which step ran.
BOOLEAN RefreshOneControl(LayoutNode *Node, BOOLEAN *Interactive) {
  NodeBinding *Binding = Node->Binding;
  auto *Control = static_cast<CONTROL_INFO *>(Binding->Data);
  *Interactive = FALSE;
  // This kind has to be handled first: its Data is a MEMORY_STATUS_ITEM, so the Control pointer
  // above must not be read for it.
  if (Binding->Kind == BINDING_KIND_MEMORY_STATUS) {
    if (Binding->RefreshReload == 0 || !gTimedRefreshEnabled || gInValueChange || PointerBusy()) {
      return FALSE;
    }
    Node->PendingUpdate = PENDING_TEXT;
    return TRUE;
  }
  BOOLEAN Flagged = (Control->Flags & CONTROL_FLAG_INTERACTIVE) != 0;
  switch (Control->ControlType) {
  case CONTROL_TYPE_ACTION: {
    Node->PendingUpdate = PENDING_TEXT;
    const UINT8 *Scope = reinterpret_cast<const UINT8 *>((UINTN)Control->Condition);
    // Under a suppress-if value of 11 the action also affects the row before its own, so the
    // children of that previous row are marked for new text. The callback runs first, so that text
    // is read after it.
    if (Scope != nullptr && IfrGetSuppressIfValue(Scope, OpcodeOf(Control)) == 11) {
      if (Flagged) {
        RefRunCallback(Control, Control->QuestionId);
      }
      LayoutNode *Row = Node->Parent != nullptr ? Node->Parent->PrevSibling : nullptr;
      for (LayoutNode *Child = Row != nullptr ? Row->FirstChild : nullptr; Child != nullptr;
           Child = Child->NextSibling) {
        Child->PendingUpdate = PENDING_TEXT;
      }
    }
    *Interactive = TRUE;
    return TRUE;
  }
  case CONTROL_TYPE_ONE_OF:
  case CONTROL_TYPE_CHECKBOX:
  case CONTROL_TYPE_STRING:
    // Without a reload of its own the control leaves the switch and is simply read again from the
    // store, like a numeric, date or time.
    if (Binding->RefreshReload == 0) {
      break;
    }
    if (gCurrentFormId == FORM_ID_FIXED_REFRESH && PointerBusy()) {
      return FALSE;
    }
    if (gTimedRefreshEnabled && Flagged && Control->ControlType != CONTROL_TYPE_STRING) {
      // The old value is kept before the callback runs, because the callback may replace it.
      CallbackKeepOldValue(Control);
      ControlRunCallback(Control, Control->QuestionId, 0, CALLBACK_RUN_VALUE_CHANGED);
    }
    *Interactive = TRUE;
    return TRUE;
  default:
    break;
  }
  // A failed read from the store reports no refresh, so the caller leaves the row and its Changed
  // flag alone.
  return !EFI_ERROR(ControlRefreshFromStore(Control));
}

VOID RefreshTimedNode(LayoutNode *Node, UINT8 *Changed) {
  NodeBinding *Binding = NodeGetBinding(Node);
  // The order of these tests matters: the countdown is decremented only for an engine node with
  // data and a running timer. A countdown of 3 returns on two calls and refreshes on the third; 0
  // means the node is not timed and must not wrap to 255.
  if (Binding == nullptr || Binding->Origin != NODE_ORIGIN_ENGINE || Binding->Data == nullptr ||
      Binding->RefreshCountdown == 0 || --Binding->RefreshCountdown != 0) {
    return;
  }
  const CONTROL_INFO *Control =
      Binding->Kind == BINDING_KIND_MEMORY_STATUS
          ? static_cast<const MEMORY_STATUS_ITEM *>(Binding->Data)->Control
          : static_cast<const CONTROL_INFO *>(Binding->Data);
  if (Control == nullptr) {
    return;
  }
  // Reloaded before the refresh is tried, so a node held back by a busy pointer or a value change
  // gets its next turn a full period later.
  Binding->RefreshCountdown = Binding->Kind == BINDING_KIND_MEMORY_STATUS
                                  ? Binding->RefreshReload
                                  : CountdownReload(Binding, Control);
  BOOLEAN ByCallback = FALSE;
  if (!RefreshOneControl(Node, &ByCallback)) {
    return;
  }
  *Changed = 1;
  LayoutNode *Row = Node->Parent;
  if (gTimedRefreshEnabled && ByCallback && gMainPage == gAdvancedPage) {
    NodeReevaluateRowStates(Row, 1);
    if (Node->Id == BINDING_KIND_ONE_OF_VALUE) {
      Node->PendingUpdate = PENDING_FULL;
      NodeTreeMarkSelections(Node);
    }
  } else {
    // The second argument decides whether label texts are compared too; after a plain read from
    // the store, states and value nodes are enough.
    NodeReevaluateRowStates(Row, ByCallback ? 1 : 0);
  }
}

/// Compares a node's display value with its binding's cached one; a change replaces it.
VOID ReevaluateValue(LayoutNode *Node) {
  VOID *Value = nullptr;
  UINT32 Size = 0;
  // On success Value is an allocation this function has to dispose of: it either becomes the
  // binding's cached value or is freed at the end. On failure the cached text stays.
  if (EFI_ERROR(NodeGetDisplayText(Node->Binding, &Value, &Size))) {
    return;
  }
  NodeBinding *Binding = Node->Binding;
  // The sizes are compared before the bytes, so the byte comparison never runs past the shorter
  // buffer.
  if (Binding->CachedValue == nullptr || Binding->CachedSize != Size ||
      CompareBuffers(Binding->CachedValue, Value, Size) != 0) {
    FreeAndNull(&Binding->CachedValue);
    Binding->CachedValue = Value;
    Binding->CachedSize = Size;
    // The update is only raised, never lowered, so a heavier one already waiting is not lost.
    if (Node->PendingUpdate < PENDING_TEXT) {
      Node->PendingUpdate = PENDING_TEXT;
    }
    return;
  }
  if (Node->Id == BINDING_KIND_ONE_OF_VALUE) {
    Node->PendingUpdate = PENDING_FULL;
  }
  FreeAndNull(&Value);
}

/// Stores a new state in Node's binding; a change gives the node a state update.
VOID ReevaluateState(LayoutNode *Node) {
  NodeBinding *Binding = NodeGetBinding(Node);
  if (Binding == nullptr) {
    return;
  }
  // Seeded with the stored state, so if NodeGetState leaves it alone no change is seen.
  UINT8 State = Binding->State;
  NodeGetState(&State, Binding);
  if (State != Binding->State) {
    Binding->State = State;
    // A state update only fills an empty slot; any other pending update stays as it is.
    if (Node->PendingUpdate == PENDING_NONE) {
      Node->PendingUpdate = PENDING_STATE;
    }
  }
}

/// A page's used form-list node and page node are both re-pointed at Page.
VOID RebindPage(PAGE_INFO *Page) {
  LayoutNode *Tab = FindTabByFormIndex(Page->PageIndex);
  const FORM_PAGE_WORDS *Words = Tab != nullptr ? FormPageWords(Tab) : nullptr;
  // An index alone is not proof after the tables were rebuilt: the same index may now belong to
  // another form. Tabs whose recorded index or form id differs are left untouched.
  if (Words == nullptr || Words->PageIndex != Page->PageIndex || Words->FormId != Page->FormId) {
    return;
  }
  Tab->Binding->Data = Page;
  LayoutNode *Form = NodeFindForm(Tab);
  if (Form == nullptr) {
    return;
  }
  // NodeFindForm returns only nodes that have a form-list binding, so Form->Binding needs no test
  // here.
  Form->Binding->Data = Page;
  LayoutNode *Row = Form->FirstChild;
  if (Row != nullptr && Row->Id == NODE_ID_FORM_HEADER) {
    for (LayoutNode *Child = Row->FirstChild; Child != nullptr; Child = Child->NextSibling) {
      NodeBinding *Binding = NodeGetBinding(Child);
      if (Binding != nullptr && Binding->Kind == BINDING_KIND_PARENT_LINK && Binding->Data) {
        static_cast<PARENT_LINK_RECORD *>(Binding->Data)->Page = Page;
      }
    }
    Row = Row->NextSibling;
  }
  // Controls and rows are walked in step. Children that are not control rows are passed over, and
  // an empty table slot consumes no row. If the order of rows differed from the page's control
  // order, rows would be pointed at the wrong controls.
  for (UINT32 Position = 0; Position < Page->ControlCount && Row != nullptr; Position++) {
    CONTROL_INFO *Control = PageGetControl(Page, Position);
    while (Row != nullptr && !IsControlRow(Row)) {
      Row = Row->NextSibling;
    }
    if (Control == nullptr || Row == nullptr) {
      continue;
    }
    GUID_INFO *Special = nullptr;
    // One template can own several rows, so Row is handed over by address and the walk resumes
    // wherever NodeExpandOptions leaves it; adding a NextSibling step here would skip a row.
    if (IsTemplate(Control, &Special)) {
      NodeExpandOptions(&Row, Control, Special, EXPAND_REPOINT);
      continue;
    }
    RepointRow(Row, Control);
    Row = Row->NextSibling;
  }
}

} // namespace

VOID NodeSetControlKinds(LayoutNode *Node, CONTROL_INFO *Control) {
  if (Node == nullptr || Control == nullptr) {
    return;
  }
  // A control type that is not in the table leaves the node as it was.
  for (const CONTROL_KINDS &Row : kControlKinds) {
    if (Row.Type != Control->ControlType) {
      continue;
    }
    Node->ValueKind = Row.ValueKind;
    Node->EditKind = Row.EditKind;
    if (Row.Type == CONTROL_TYPE_NUMERIC) {
      NumericKinds(Control, &Node->ValueKind, &Node->EditKind);
    }
    Node->WidgetType = Row.WidgetType;
    Node->Id = Row.Id;
    // The flag is only ever set here, so a handler flag the node already has survives a row with
    // 0.
    if (Row.HasHandler != 0) {
      Node->HasHandler = 1;
    }
    if (Row.Pending != 0) {
      Node->PendingUpdate = Row.Pending;
    }
    // The list is built once per binding. It hangs on the binding, which therefore has to be
    // attached before this function is called for a one-of.
    if (Row.Type == CONTROL_TYPE_ONE_OF && NodeHasBinding(Node) &&
        Node->Binding->Options == nullptr) {
      BuildOptionList(Node->Binding);
    }
    return;
  }
}

EFI_STATUS NodeAddControlParts(LayoutNode *Parent, CONTROL_INFO *Control) {
  if (Parent == nullptr || Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Opcode = OpcodeOf(Control);
  BOOLEAN Subtitle = Opcode != nullptr && IfrOpCode(Opcode) == EFI_IFR_SUBTITLE_OP;
  BOOLEAN Submenu = Control->ControlType == CONTROL_TYPE_SUBMENU;
  // Nothing is attached to Parent until all the parts are known to exist, so running out of memory
  // leaves the tree as it was.
  LayoutNode *Row = NewNode(WIDGET_PACKING_CONTAINER, 0x10000,
                            NewEngineBinding(BINDING_KIND_CONTROL_ROW, Control));
  LayoutNode *Label =
      NewNode(Submenu ? WIDGET_BUTTON : WIDGET_TEXT, Submenu ? 0x10002 : ItemLabelId(Control),
              NewEngineBinding(BINDING_KIND_ENGINE_ROW, Control));
  // Subtitles and submenus have no value to show. For other controls the type and id start at 0
  // and NodeSetControlKinds fills them in below.
  LayoutNode *Value = Subtitle || Submenu
                          ? nullptr
                          : NewNode(0, 0, NewEngineBinding(BINDING_KIND_ENGINE_VALUE, Control));
  BOOLEAN Failed = Row == nullptr || !NodeHasBinding(Row) || Label == nullptr ||
                   !NodeHasBinding(Label) ||
                   (!Subtitle && !Submenu && (Value == nullptr || !NodeHasBinding(Value)));
  if (Failed) {
    // The row is not yet marked as owner of the control, so freeing the parts here leaves Control
    // with the caller.
    FreeEngineNodeTree(Row);
    FreeEngineNodeTree(Label);
    FreeEngineNodeTree(Value);
    return EFI_OUT_OF_RESOURCES;
  }
  Row->Binding->RowHandler = OnControlRowFocus;
  // From here the row owns Control: FreeEngineNodeTree frees it and its opcode block with the row.
  // The caller must therefore pass a heap copy, not a record of the control table, and must not
  // free it after success.
  Row->Binding->RecordForm = ENGINE_RECORD_OWN_COPY;
  Row->HasHandler = 1;
  Label->ValueKind = VALUE_KIND_TEXT;
  Label->EditKind = EDIT_KIND_TEXT_LIMITS;
  Label->HasHandler = Submenu ? 1 : 0;
  NodeAppendChild(Parent, Row);
  NodeAppendChild(Row, Label);
  if (Value != nullptr) {
    NodeSetControlKinds(Value, Control);
    Value->PendingUpdate = PENDING_FULL;
    NodeAppendChild(Row, Value);
  }
  return EFI_SUCCESS;
}

EFI_STATUS FindPageByFormId(UINT16 FormId, PAGE_INFO **Page) {
  if (Page == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FORM_KEY Key = {FormId, kMainFormSetGuid};
  // The lookup below also accepts a page whose form set record is missing; this wrapper turns such
  // a match into not found and clears *Page again.
  return FindPageByGuidAndFormId(&Key, Page) == EFI_SUCCESS &&
                 FormSetGuidGetRecord((*Page)->FormSetIndex) != nullptr
             ? EFI_SUCCESS
             : (*Page = nullptr, EFI_NOT_FOUND);
}

EFI_STATUS FindPageByGuidAndFormId(const FORM_KEY *Key, PAGE_INFO **Page) {
  if (Key == nullptr || Page == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Page = nullptr;
  for (UINT32 Index = 0; Index < PageTableGetCount(); Index++) {
    PAGE_INFO *Each = PageTableGetRecord(Index);
    // Slots without a handle and removed pages still occupy table positions and must not match.
    // The key's form id is cut to 16 bits to compare with the page's.
    if (Each == nullptr || Each->HiiHandle == 0 || Each->HiiHandle == PAGE_HANDLE_REMOVED ||
        Each->FormId != (UINT16)Key->FormId) {
      continue;
    }
    FORM_SET_GUID_INFO *FormSet = FormSetGuidGetRecord(Each->FormSetIndex);
    // The first match in table order wins, and a page without a form set record matches on the
    // form id alone.
    if (FormSet == nullptr || CompareGuid(&FormSet->Guid, &Key->FormSetGuid)) {
      *Page = Each;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

LayoutNode *NodeFindForm(LayoutNode *Node) {
  if (Node == nullptr) {
    return nullptr;
  }
  // The search goes depth first and starts with Node itself, so callers may pass either a page
  // node or the form. Null comes back when the subtree holds no form list.
  NodeBinding *Binding = NodeGetBinding(Node);
  if (Binding != nullptr && Binding->Kind == BINDING_KIND_FORM_LIST) {
    return Node;
  }
  for (LayoutNode *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    NodeBinding *ChildBinding = NodeGetBinding(Child);
    if (ChildBinding != nullptr && ChildBinding->Kind == BINDING_KIND_FORM_LIST) {
      CElement *Element = NodeElement(Child);
      if (Child->Widget == nullptr || (Element != nullptr && Element->GetVisible())) {
        return Child;
      }
    }
    LayoutNode *Found = NodeFindForm(Child);
    if (Found != nullptr) {
      return Found;
    }
  }
  return nullptr;
}

VOID NodeReevaluateRowStates(LayoutNode *Row, UINT8 WithLabels) {
  if (!IsControlRow(Row)) {
    return;
  }
  ReevaluateState(Row);
  for (LayoutNode *Child = Row->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    // States are compared for every child, whatever its origin; the display texts below only for
    // engine nodes, whose values come from the controls.
    ReevaluateState(Child);
    NodeBinding *Binding = NodeGetBinding(Child);
    if (Binding == nullptr || Binding->Origin != NODE_ORIGIN_ENGINE) {
      continue;
    }
    if (Binding->Kind == BINDING_KIND_ENGINE_VALUE ||
        (WithLabels != 0 && Binding->Kind == BINDING_KIND_ENGINE_ROW)) {
      ReevaluateValue(Child);
    }
  }
}

VOID FormReevaluateRowStates(LayoutNode *Node) {
  NodeBinding *Binding = NodeGetBinding(Node);
  // A form page holds its rows one level further down, so it is replaced by its form before the
  // children are walked.
  if (Binding != nullptr && Binding->Kind == BINDING_KIND_FORM_PAGE) {
    Node = NodeFindForm(Node);
    Binding = NodeGetBinding(Node);
  }
  if (Binding == nullptr || Binding->Origin != NODE_ORIGIN_ENGINE) {
    return;
  }
  for (LayoutNode *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    NodeReevaluateRowStates(Child, 1);
  }
}

VOID RefreshTimedControls(LayoutNode *Node, UINT8 *Changed) {
  UINT8 Ignored = 0;
  // All levels of the recursion write to one flag. It is only ever set to 1, so a caller that
  // wants the result of this pass alone must zero it first.
  UINT8 *Out = Changed != nullptr ? Changed : &Ignored;
  if (Node == nullptr) {
    return;
  }
  // One call is one tick for the whole subtree: each running countdown drops by one, so the
  // calling rate sets the real refresh period.
  RefreshTimedNode(Node, Out);
  for (LayoutNode *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    RefreshTimedControls(Child, Out);
  }
}

VOID RebindPageNodes(VOID) {
  for (UINT32 Index = 0; Index < PageTableGetCount(); Index++) {
    PAGE_INFO *Page = PageTableGetRecord(Index);
    // Empty and removed slots are skipped; nodes of a removed page are taken away by
    // TakeAwayRemovedPage instead.
    if (Page != nullptr && Page->HiiHandle != 0 && Page->HiiHandle != PAGE_HANDLE_REMOVED) {
      RebindPage(Page);
    }
  }
}

VOID RebuildPageNodes(LayoutNode *PageNode, PAGE_INFO *Page) {
  if (PageNode == nullptr || Page == nullptr) {
    return;
  }
  gPageRebuilt = 0;
  LayoutNode *Form = NodeFindForm(PageNode);
  if (Form == nullptr) {
    return;
  }
  BOOLEAN Expanded = FALSE;
  LayoutNode *Row = FirstFormRow(Form);
  // Row follows the controls: an ordinary control uses up one row, a template its whole run, an
  // empty slot none. When the rows run out the walk still goes on, and a template then has its
  // copies appended at the form's end.
  for (UINT32 Position = 0; Position < Page->ControlCount; Position++) {
    CONTROL_INFO *Control = PageGetControl(Page, Position);
    if (Control == nullptr) {
      continue;
    }
    // Tested before the template check so that ordinary and template controls both count.
    if (Control->VariableIndex == 9 || Control->VariableIndex == 25) {
      gSpecialVariable = 1;
    }
    GUID_INFO *Special = nullptr;
    if (!IsTemplate(Control, &Special)) {
      Row = Row != nullptr ? Row->NextSibling : nullptr;
      continue;
    }
    RebuildTemplate(Form, &Row, Control, Special);
    Expanded = TRUE;
  }
  if (Expanded) {
    // The new rows carry no styles yet, so the table is applied to the form again. A page without
    // templates keeps its nodes and asks for no rebuild.
    ApplyStyleTable(Form, gFormPageStyles);
    gPageRebuilt = 1;
    PageNode->PendingUpdate = PENDING_REBUILD;
  }
}

VOID FreeEngineNodeTree(LayoutNode *Node) {
  if (Node == nullptr) {
    return;
  }
  LayoutNode *Child = Node->FirstChild;
  // Node is not unlinked from its parent or siblings, so a caller freeing part of a live tree must
  // cut it out first, as RebuildTemplate and TakeAwayRemovedPage do.
  while (Child != nullptr) {
    LayoutNode *Next = Child->NextSibling;
    FreeEngineNodeTree(Child);
    Child = Next;
  }
  NodeBinding *Binding = NodeGetBinding(Node);
  if (Binding != nullptr && Binding->Origin == NODE_ORIGIN_ENGINE &&
      Binding->RecordForm == ENGINE_RECORD_OWN_COPY && Binding->Data != nullptr) {
    // An expanded item's row owns the copy its children point at too.
    auto *Copy = static_cast<CONTROL_INFO *>(Binding->Data);
    // The block's address is read out of the copy, so it has to be found before the copy is freed.
    // The children were freed earlier without touching this shared copy, which keeps it from being
    // freed twice.
    VOID *Block = CopyBlockOf(Copy);
    FreeAndNull(&Block);
    FreeAndNull(&Copy);
    Binding->Data = nullptr;
  }
  if (Binding != nullptr) {
    FreeAndNull(&Binding->Options);
    FreeAndNull(&Binding->CachedValue);
    // Front-end records of engine pages (parent links, memory items) are the binding's own.
    if (Binding->Origin == NODE_ORIGIN_FRONTEND || Binding->Kind == BINDING_KIND_MEMORY_STATUS) {
      FreeAndNull(&Binding->Data);
    }
    FreeAndNull(&Binding);
  }
  FreePropertyList(&Node->Properties);
  FreeAndNull(&Node);
}

namespace {

// Adapts FindTabByFormIndex to the notify table, handing the node over as a plain pointer.
VOID *FindTabForEngine(UINT32 PageIndex) {
  return FindTabByFormIndex(PageIndex);
}

/// The form on show when its driver replaced its forms (HiiUpdateForm from a
/// callback): its form set and form, and the focused row's keys, to show it
/// again once the new forms are built. A form that grew is parsed into another
/// page than the one it left, so it is found again by its ids.
struct RESHOW_FORM {
  BOOLEAN Pending;
  EFI_GUID FormSet;
  UINT16 FormId;
  UINT16 KeyA;
  UINT16 KeyB;
};
RESHOW_FORM mReshow = {};

/// A page of a removed form set: its form page leaves Advanced Mode with it.
VOID TakeAwayRemovedPage(const PAGE_INFO *Page) {
  LayoutNode *Tab = FindTabByFormIndex(Page->PageIndex);
  if (Tab == nullptr || Tab->Parent == nullptr) {
    return;
  }
  if (gCurrentFormPage == Tab) {
    const FORM_PAGE_WORDS *Words = FormPageWords(Tab);
    const FORM_SET_GUID_INFO *FormSet = FormSetGuidGetRecord(Page->FormSetIndex);
    // Cleared first, so a page without a form set record leaves nothing pending. What is saved are
    // ids and keys rather than pointers, because the tab is freed below.
    mReshow = {};
    if (FormSet != nullptr) {
      mReshow = {TRUE, FormSet->Guid, Page->FormId, Words != nullptr ? Words->KeyA : (UINT16)0,
                 Words != nullptr ? Words->KeyB : (UINT16)0};
    }
    gCurrentFormPage = nullptr;
  }
  // Both globals are dropped before the tab is freed, so neither is left pointing at freed memory.
  if (gPreviousFormPage == Tab) {
    gPreviousFormPage = nullptr;
  }
  // The order is fixed: the widgets go while their nodes exist, the tab is unlinked while its
  // parent link is valid, and then the memory is freed.
  NodeTreeReleaseWidgets(Tab);
  NodeRemoveChild(Tab->Parent, Tab);
  FreeEngineNodeTree(Tab);
}

/// The form pages of pages First .. Last-1; the form that was on show when its
/// old forms went comes back in front, the focus on the row that had it.
VOID BuildPagesAndReshow(UINT32 First, UINT32 Last) {
  BuildFormPageControls(First, Last);
  UINT16 PageIndex = 0;
  // Last is exclusive: with First 12 and Last 15, pages 12 to 14 qualify. A form outside the range
  // stays pending, so a later call that builds its page can still show it.
  if (!mReshow.Pending ||
      EFI_ERROR(PageFindByFormSetAndForm(&mReshow.FormSet, mReshow.FormId, &PageIndex)) ||
      PageIndex < First || PageIndex >= Last) {
    return;
  }
  // Copied and cleared before the form is shown, so a build started from within ReshowTabForm does
  // not show it a second time.
  const RESHOW_FORM Reshow = mReshow;
  mReshow = {};
  ReshowTabForm(PageIndex, Reshow.KeyA, Reshow.KeyB);
}

const HII_NOTIFY_FRONT_END mAdvancedNotify = {
    .RebindPageNodes = RebindPageNodes,
    .PageRemoved = TakeAwayRemovedPage,
    .FindTabByFormIndex = FindTabForEngine,
    .BuildFormPageControls = BuildPagesAndReshow,
    .ShowTabForm = ShowTabForm,
};

const HII_NOTIFY_FRONT_END *mPreviousNotify = nullptr;

} // namespace

VOID InstallPageMirrorNotify(VOID) {
  // The test makes a second install harmless: without it this table would be saved as its own
  // predecessor and could no longer be removed.
  if (gHiiNotifyFrontEnd != &mAdvancedNotify) {
    mPreviousNotify = gHiiNotifyFrontEnd;
    gHiiNotifyFrontEnd = &mAdvancedNotify;
  }
}

VOID RemovePageMirrorNotify(VOID) {
  // The predecessor is put back only while this table is the active one, so a table installed
  // later by someone else stays. The pending form is dropped as well, so a later install starts
  // with nothing to show again.
  if (gHiiNotifyFrontEnd == &mAdvancedNotify) {
    gHiiNotifyFrontEnd = mPreviousNotify;
  }
  mPreviousNotify = nullptr;
  mReshow = {};
}
