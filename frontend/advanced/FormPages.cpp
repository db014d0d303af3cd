// The form pages of Advanced Mode: one page container per engine page that
// was opened, its rows bound to the engine's controls, and the moves
// between pages (menu items, sub-form links, parent links).
#include "frontend/advanced/AdvancedMode.h"

#include "boot/post/BootFlow.h"
#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/ifr/IfrFields.h"
#include "engine/setupdata/Tables.h"
#include "engine/ui/Controls.h"
#include "engine/vars/Varstore.h"
#include "frontend/advanced/AdvancedInternal.h"
#include "frontend/advanced/AdvancedStyles.h"
#include "frontend/board/MemoryInfo.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/mirror/PageMirror.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/values/DisplayValues.h"
#include "gui/app/Application.h"
#include "gui/containers/PageContainer.h"
#include "gui/core/Element.h"
#include "gui/controls/ValueFormat.h"
#include "gui/core/DeferredUpdate.h"
#include "platform/Memory.h"
#include "platform/uefi/HiiIfr.h"

// Builds, shows and switches the form pages under the frame's form area. BuildAdvancedMenu creates
// the frame, then some pages ahead; TabOrBuild makes others when a menu item, a parent link or
// another caller of ShowTabForm asks for them. A page's rows point at the engine's control
// records. Showing a page sets the shared current page, form id and return binding, rebuilds its
// nodes, makes missing widgets and applies pending updates before the page is raised and focused.
// The words in a page's binding remember which row had the focus.
LayoutNode *gPreviousFormPage = nullptr;
UINT16 gMenuRootPage = 0;
NodeBinding *gMenuItemBinding = nullptr;
UINT8 gPinTabMode = 0;
UINT8 gPinTabDepth = 0;
UINT8 gPinTabStep = 0;
UINT8 gMenuFocusBusy = 0;

namespace {

/// Node ids of form-page rows.
enum : UINT32 {
  ROW_ID_CONTROL = 0x10000,
  ROW_ID_STATEMENT = 0x10020,
  ROW_ID_DATE_TIME = 0x10021,
  ROW_ID_SUBMENU = 0x10022,
  LABEL_ID_PLAIN = 0x10001,
  LABEL_ID_BUTTON = 0x10002,
  LABEL_ID_SUBTITLE = 0x10005,
  LABEL_ID_TEXT = 0x10006,
  LABEL_ID_CHECKBOX = 0x10009,
  LABEL_ID_ONE_OF = 0x1000B,
  LABEL_ID_MEMO = 0x1000D,
  ALT_ID_SUBTITLE = 0x1001D,
  ALT_ID_TEXT = 0x1001E,
  ALT_ID_TEXT_VALUE = 0x1001F,
  ID_ARROW = 30790,
  ID_SEPARATOR = 30789,
  ID_PARENT_LINK_IMAGE = 30791,
  // AddLevelMarkers adds 0 to 3 to this id, so 30784 to 30786 are taken as well.
  ID_MARKER_FIRST = 30783,
  ID_MARKER_HIGH = 30787,
  ID_MARKER_UNKNOWN = 30788,
};

/// Form set 80E1202E-2697-4264-9CC9-80762C3E5863: its form 1 shows only when a boot asks for it.
constexpr EFI_GUID kStartPageFormSetGuid = {
    0x80E1202E, 0x2697, 0x4264, {0x9C, 0xC9, 0x80, 0x76, 0x2C, 0x3E, 0x58, 0x63}};

/// The forms Advanced Mode builds at entry, after the main menu and the start form.
constexpr UINT16 kPrebuiltForms[] = {10009, 10010, 10003, 10013, 10015, 10017, 10018, 0xFFFF};

/// Memory-level markers show a labelled image's value kind.
constexpr UINT32 kMarkerValueKind = 117;

/// The fixed countdown of interactive one-ofs without an interval on form 10013.
constexpr UINT8 kFixedCountdown = 3;

// A null record, a handle of 0 and the removed mark are all refused, so callers here use this test
// before they read a record's page index or form id.
BOOLEAN IsUsedPage(const PAGE_INFO *Page) {
  return Page != nullptr && Page->HiiHandle != 0 && Page->HiiHandle != PAGE_HANDLE_REMOVED;
}

// The record keeps the handle as a number, and CONTROL_HANDLE_ENGINE is a reserved value in it
// that has to be translated rather than cast.
EFI_HII_HANDLE HandleOf(const CONTROL_INFO *Control) {
  return Control->HiiHandle == CONTROL_HANDLE_ENGINE
             ? HII_HANDLE_ENGINE
             : reinterpret_cast<EFI_HII_HANDLE>((UINTN)Control->HiiHandle);
}

const UINT8 *OpcodeOf(const CONTROL_INFO *Control) {
  return reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode);
}

/// A form page or form-list node of Page, with the page's words.
LayoutNode *NewPageNode(UINT32 WidgetType, UINT32 Id, UINT32 Kind, PAGE_INFO *Page) {
  // The words are allocated first: without them no node is made, and when the node fails they have
  // no owner yet and are freed here.
  auto *Words = static_cast<FORM_PAGE_WORDS *>(MemAllocZeroed(sizeof(FORM_PAGE_WORDS)));
  LayoutNode *Node =
      Words != nullptr ? NodeNewBound(WidgetType, Id, NODE_ORIGIN_ENGINE, Kind, Page) : nullptr;
  if (Node == nullptr) {
    FreeAndNull(&Words);
    return nullptr;
  }
  Words->PageIndex = Page->PageIndex;
  Words->FormId = Page->FormId;
  Node->Binding->Options = Words;
  return Node;
}

/// The state a row starts in, from the control's conditions.
UINT8 RowState(const CONTROL_INFO *Control) {
  // Results 1 and 2 both hide the row and 3 disables it. AddFormControlRow gives the outcome to
  // the row, arrow, label, markers and value, so they start alike.
  switch (ControlEvalConditions(Control)) {
  case 1:
  case 2:
    return NODE_STATE_HIDDEN;
  case 3:
    return NODE_STATE_DISABLED;
  default:
    return NODE_STATE_NORMAL;
  }
}

BOOLEAN IsSubtitle(const CONTROL_INFO *Control) {
  const UINT8 *Opcode = OpcodeOf(Control);
  return Opcode != nullptr && IfrOpCode(Opcode) == EFI_IFR_SUBTITLE_OP;
}

/// A text statement whose prompt is exactly ":--:" is drawn as a separator line.
BOOLEAN IsSeparator(const CONTROL_INFO *Control) {
  if (Control->ControlType != CONTROL_TYPE_TEXT) {
    return FALSE;
  }
  CHAR16 *Prompt = HiiFetchString(HandleOf(Control), IfrGetPromptId(OpcodeOf(Control)), nullptr);
  // The compared length is 5, the literal with its terminator, so ":--:x" differs at the fifth
  // character and is no separator. A prompt that could not be fetched counts as ordinary text.
  BOOLEAN Separator = Prompt != nullptr && WideStrNCompare(Prompt, u":--:", sizeof(":--:")) == 0;
  FreeAndNull(&Prompt);
  return Separator;
}

UINT32 RowIdOf(const CONTROL_INFO *Control) {
  UINT16 Type = Control->ControlType;
  if (IsSubtitle(Control) || Type == CONTROL_TYPE_MEMO || Type == CONTROL_TYPE_TEXT) {
    return ROW_ID_STATEMENT;
  }
  if (Type == CONTROL_TYPE_DATE || Type == CONTROL_TYPE_TIME) {
    return ROW_ID_DATE_TIME;
  }
  return Type == CONTROL_TYPE_SUBMENU ? ROW_ID_SUBMENU : ROW_ID_CONTROL;
}

VOID DressLabel(LayoutNode *Label, const CONTROL_INFO *Control, BOOLEAN Alternative,
                BOOLEAN Separator) {
  UINT16 Type = Control->ControlType;
  Label->ValueKind = VALUE_KIND_TEXT;
  Label->EditKind = EDIT_KIND_TEXT_LIMITS;
  // These kinds are operated through their label, which is why it becomes a button with a handler.
  if (Type == CONTROL_TYPE_SUBMENU || Type == CONTROL_TYPE_PASSWORD ||
      Type == CONTROL_TYPE_ACTION) {
    Label->WidgetType = WIDGET_BUTTON;
    Label->Id = LABEL_ID_BUTTON;
    Label->HasHandler = 1;
    return;
  }
  // IsSeparator accepts text controls alone, so this has to come before the text case below, which
  // would give the line a normal label.
  if (Separator) {
    Label->WidgetType = WIDGET_SEPARATOR;
    Label->Id = ID_SEPARATOR;
    return;
  }
  Label->WidgetType = WIDGET_TEXT;
  // The engine gives subtitles the memo type: the opcode tells them apart.
  if (IsSubtitle(Control)) {
    Label->Id = Alternative ? ALT_ID_SUBTITLE : LABEL_ID_SUBTITLE;
  } else if (Type == CONTROL_TYPE_MEMO) {
    Label->Id = LABEL_ID_MEMO;
  } else if (Type == CONTROL_TYPE_TEXT) {
    Label->Id = Alternative ? ALT_ID_TEXT : LABEL_ID_TEXT;
  } else if (Type == CONTROL_TYPE_CHECKBOX) {
    Label->Id = LABEL_ID_CHECKBOX;
  } else if (Type == CONTROL_TYPE_ONE_OF) {
    Label->Id = LABEL_ID_ONE_OF;
  } else {
    Label->Id = LABEL_ID_PLAIN;
  }
}

/// The memory-level markers of a memory question; FALSE without pool.
BOOLEAN AddLevelMarkers(LayoutNode *Row, LayoutNode *Label, CONTROL_INFO *Control, UINT16 FormId,
                        UINT8 State) {
  UINT16 Prompt = IfrGetPromptId(OpcodeOf(Control));
  UINT8 Level = 0;
  // A prompt that is not classified is no failure: the row keeps its label, gets no markers, and
  // TRUE lets the caller go on.
  if (!BoardInfoClassifyMemoryQuestion(Prompt, &Level)) {
    return TRUE;
  }
  SetLevelStyle(Label, Level);
  // Levels 0 to 3 get one marker more than the level: level 2 yields ids 30783, 30784 and 30785
  // with Index 0, 1 and 2. Other levels get a single marker whose Index is the level itself, with
  // id 30788 for 255 and 30787 for 4 to 254.
  UINT8 Markers = Level <= 3 ? (UINT8)(Level + 1) : 1;
  for (UINT8 Marker = 0; Marker < Markers; Marker++) {
    auto *Item = static_cast<MEMORY_STATUS_ITEM *>(MemAllocZeroed(sizeof(MEMORY_STATUS_ITEM)));
    UINT32 Id =
        Level <= 3 ? ID_MARKER_FIRST + Marker : (Level == 255 ? ID_MARKER_UNKNOWN : ID_MARKER_HIGH);
    LayoutNode *Node = Item != nullptr ? NodeNewBound(WIDGET_LABELED_IMAGE, Id, NODE_ORIGIN_ENGINE,
                                                      BINDING_KIND_MEMORY_STATUS, Item)
                                       : nullptr;
    if (Node == nullptr) {
      // Item has no node to hold it yet. Markers appended in earlier rounds stay under Row, which
      // the caller frees when it gets FALSE.
      FreeAndNull(&Item);
      return FALSE;
    }
    Item->PromptStringId = Prompt;
    Item->FormId = FormId;
    Item->Index = Level <= 3 ? Marker : Level;
    Item->Control = Control;
    Node->ValueKind = kMarkerValueKind;
    Node->Binding->State = State;
    Node->Binding->RefreshCountdown = kFixedCountdown;
    Node->Binding->RefreshReload = kFixedCountdown;
    NodeAppendChild(Row, Node);
  }
  return TRUE;
}

VOID StartCountdown(NodeBinding *Binding, const CONTROL_INFO *Control, UINT16 FormId) {
  // The interval is a bit field of the control's flags, and the divisions below drop remainders:
  // an interval of 25 starts a date or time at 5, an action at 25 and other kinds at 2.
  UINT8 Interval =
      (UINT8)((Control->Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
  switch (Control->ControlType) {
  case CONTROL_TYPE_DATE:
  case CONTROL_TYPE_TIME:
    Binding->RefreshCountdown = (UINT8)(Interval / 5);
    break;
  case CONTROL_TYPE_ACTION:
    Binding->RefreshCountdown = Interval;
    break;
  default:
    Binding->RefreshCountdown = (UINT8)(Interval / 10);
    break;
  }
  // Only an interval of 0 is replaced here, so a one-of with its own interval keeps the value
  // computed above. This is also the one case in which RefreshReload is written.
  if (Interval == 0 && FormId == FORM_ID_FIXED_REFRESH &&
      (Control->Flags & CONTROL_FLAG_INTERACTIVE) != 0 &&
      Control->ControlType == CONTROL_TYPE_ONE_OF) {
    Binding->RefreshCountdown = kFixedCountdown;
    Binding->RefreshReload = kFixedCountdown;
  }
}

/// The parent-link row that heads a sub-form's list; FALSE without pool.
BOOLEAN AddParentLinkRow(LayoutNode *List, PAGE_INFO *Page) {
  auto *Record = static_cast<PARENT_LINK_RECORD *>(MemAllocZeroed(sizeof(PARENT_LINK_RECORD)));
  LayoutNode *Row = NodeNewBound(WIDGET_PACKING_CONTAINER, NODE_ID_FORM_HEADER,
                                 NODE_ORIGIN_FRONTEND, BINDING_KIND_CONTROL_ROW, nullptr);
  LayoutNode *Image =
      NodeNewBound(WIDGET_IMAGE_BOX, ID_PARENT_LINK_IMAGE, NODE_ORIGIN_ENGINE, 0, nullptr);
  LayoutNode *Link = Record != nullptr
                         ? NodeNewBound(WIDGET_BUTTON, ADVANCED_ID_PARENT_LINK,
                                        NODE_ORIGIN_FRONTEND, BINDING_KIND_PARENT_LINK, Record)
                         : nullptr;
  if (Row == nullptr || Image == nullptr || Link == nullptr) {
    FreeEngineNodeTree(Row);
    FreeEngineNodeTree(Image);
    // Without Link nothing else refers to Record, so it is freed by hand; once Link exists its
    // binding holds Record, and freeing it is left to the release of Link.
    if (Link == nullptr) {
      FreeAndNull(&Record);
    }
    FreeEngineNodeTree(Link);
    return FALSE;
  }
  Record->Page = Page;
  Record->PageIndex = Page->PageIndex;
  Record->ParentPageIndex = Page->ParentPageIndex;
  Record->FormId = Page->FormId;
  Record->Row.RowHandler = OnParentLinkRow;
  Link->Binding->RecordForm = PAGE_RECORD_ROW_EX;
  Link->ValueKind = VALUE_KIND_TEXT;
  Link->HasHandler = 1;
  NodeAppendChild(Row, Image);
  NodeAppendChild(Row, Link);
  NodeAppendChild(List, Row);
  return TRUE;
}

/// Builds one form page; FALSE when the pool ran out.
BOOLEAN BuildOneFormPage(LayoutNode *Area, PAGE_INFO *Page) {
  LayoutNode *PageNode =
      NewPageNode(WIDGET_PAGE_CONTAINER, ADVANCED_ID_FORM_PAGE, BINDING_KIND_FORM_PAGE, Page);
  LayoutNode *Image =
      NodeNewBound(WIDGET_IMAGE_BOX, ADVANCED_ID_FORM_IMAGE, NODE_ORIGIN_FRONTEND, 0, nullptr);
  LayoutNode *List = NewFormListNode(Page);
  if (PageNode == nullptr || Image == nullptr || List == nullptr) {
    FreeEngineNodeTree(PageNode);
    FreeEngineNodeTree(Image);
    FreeEngineNodeTree(List);
    return FALSE;
  }
  NodeAppendChild(PageNode, Image);
  NodeAppendChild(PageNode, List);
  NodeAppendChild(Area, PageNode);
  // Pages whose parent is 0 or the menu root are reached from the menu bar and get no link back.
  // gMenuRootPage must be known by now: with root 1, a page with parent 1 gets no link and one
  // with parent 4 does.
  if (Page->ParentPageIndex != 0 && Page->ParentPageIndex != gMenuRootPage &&
      !AddParentLinkRow(List, Page)) {
    return FALSE;
  }
  for (UINT32 Position = 0; Position < Page->ControlCount; Position++) {
    CONTROL_INFO *Control = PageGetControl(Page, Position);
    if (Control == nullptr) {
      continue;
    }
    GUID_INFO *Special = nullptr;
    // A control with this result gets no row of its own. If a special record came with it,
    // NodeExpandOptions works on the list instead; it is given the address of a copy so that List
    // keeps naming the list node.
    if (IfrGetConditionValue(Control, &Special) == 0xFFFF) {
      LayoutNode *At = List;
      if (Special != nullptr) {
        NodeExpandOptions(&At, Control, Special, EXPAND_APPEND);
      }
      continue;
    }
    if (!AddFormControlRow(List, Control, Page->FormId, Page->FormId)) {
      return FALSE;
    }
  }
  // Node ids are the style keys, so this runs after the labels and markers have received their
  // final ids.
  ApplyStyleTable(PageNode, gFormPageStyles);
  return TRUE;
}

LayoutNode *FormArea(VOID) {
  return NodeFindById(gAdvancedPage, ADVANCED_ID_FORM_AREA);
}

CPageContainer *PageContainerOf(const LayoutNode *Node) {
  return Node != nullptr && Node->Widget != nullptr && WidgetTypeIsPageContainer(Node->WidgetType)
             ? static_cast<CPageContainer *>(NodeControl(Node))
             : nullptr;
}

/// The widgets of a form page, made and bound when it has none yet.
VOID EnsureWidgets(LayoutNode *Node) {
  // Pages are built as nodes alone and get their widgets when first shown; later shows skip these
  // three calls.
  if (Node->Widget == nullptr) {
    NodeTreeCreateWidgets(Node);
    NodeTreeBind(Node, NODE_BIND_PASS_BIND);
    NodeTreeBind(Node, NODE_BIND_PASS_REFRESH);
  }
}

VOID MakeCurrent(LayoutNode *Node) {
  // This must precede the next assignment. When the current page is shown again, both variables
  // name the same node, so the previous page need not be a different one.
  gPreviousFormPage = gCurrentFormPage;
  gCurrentFormPage = Node;
  CElement *Element = NodeElement(Node);
  if (Element != nullptr) {
    Element->SetVisible(TRUE);
    Element->BringToFront();
  }
}

/// Focuses the remembered row after a rebuild, else the page's first focusable element.
VOID RefocusFormPage(LayoutNode *Node) {
  CApplication *App = CApplication::GetInstance();
  // The flag is used up here, so one rebuild leads to one search for the remembered row. If that
  // row has no element, control falls through to the first focusable element, as for a page opened
  // normally.
  if (gPageRebuilt != 0) {
    gPageRebuilt = 0;
    CElement *Found = FindControlWidget(Node);
    if (Found != nullptr) {
      App->FocusElement(Found);
      // The found element may have no panel itself, so the walk climbs to the nearest one that
      // has. Pending updates run before the event is sent there; without such an element the focus
      // alone is moved.
      CElement *Up = Found;
      while (Up != nullptr && PanelOf(Up) == nullptr) {
        Up = Up->GetParent();
      }
      if (Up != nullptr) {
        App->lastFocused = Up;
        CDeferredUpdateList::GetInstance()->RunPending();
        Up->SendEventToWidget(0x900C);
      }
      return;
    }
  }
  CElement *Element = NodeElement(Node);
  CElement *First =
      Element != nullptr ? Element->FindNextFocusable(Element->GetFirstChild()) : nullptr;
  if (First != nullptr) {
    App->FocusElement(First);
  }
}

/// The page record of a form page.
PAGE_INFO *PageOf(const LayoutNode *Node) {
  // Data is cast without a look at the kind, so the result may be read only when the node is known
  // to be a form page.
  const NodeBinding *Binding = NodeGetBinding(Node);
  return Binding != nullptr ? static_cast<PAGE_INFO *>(Binding->Data) : nullptr;
}

/// The form page of Index, built first when there is none.
LayoutNode *TabOrBuild(UINT32 Index) {
  LayoutNode *Node = FindTabByFormIndex(Index);
  if (Node != nullptr) {
    return Node;
  }
  for (UINT32 Entry = 0; Entry < PageTableGetCount(); Entry++) {
    PAGE_INFO *Page = PageTableGetRecord(Entry);
    if (IsUsedPage(Page) && Page->PageIndex == Index) {
      // The builder takes table positions, not page indexes, so Entry and Entry + 1 select just
      // this record. It skips some forms and can run out of pool, so the second search may still
      // give null and callers have to test for it.
      BuildFormPageControls(Entry, Entry + 1);
      return FindTabByFormIndex(Index);
    }
  }
  return nullptr;
}

} // namespace

BOOLEAN IsStartPageForm(const PAGE_INFO *Page) {
  const FORM_SET_GUID_INFO *FormSet = FormSetGuidGetRecord(Page->FormSetIndex);
  // Form ids are unique only within a form set, so form 1 alone would also match pages of other
  // form sets.
  return Page->FormId == 1 && FormSet != nullptr &&
         CompareGuid(&FormSet->Guid, &kStartPageFormSetGuid);
}

BOOLEAN AddFormControlRow(LayoutNode *List, CONTROL_INFO *Control, UINT16 FormId,
                          UINT16 MarkerFormId) {
  BOOLEAN Alternative = FormId == FORM_ID_ALTERNATIVE_STYLES;
  BOOLEAN Separator = IsSeparator(Control);
  UINT8 State = RowState(Control);
  UINT16 Type = Control->ControlType;
  LayoutNode *Row = NodeNewBound(WIDGET_PACKING_CONTAINER, RowIdOf(Control), NODE_ORIGIN_ENGINE,
                                 BINDING_KIND_CONTROL_ROW, Control);
  if (Row == nullptr) {
    return FALSE;
  }
  Row->HasHandler = 1;
  Row->Binding->State = State;
  Row->Binding->RowHandler = OnControlRowFocus;
  BOOLEAN Built = TRUE;
  if (Type == CONTROL_TYPE_SUBMENU) {
    LayoutNode *Arrow = NodeNewBound(WIDGET_IMAGE_BOX, ID_ARROW, NODE_ORIGIN_ENGINE, 0, Control);
    Built = Arrow != nullptr;
    if (Built) {
      Arrow->Binding->State = State;
      NodeAppendChild(Row, Arrow);
    }
  }
  LayoutNode *Label = Built ? NodeNewBound(WIDGET_TEXT, LABEL_ID_PLAIN, NODE_ORIGIN_ENGINE,
                                           BINDING_KIND_ENGINE_ROW, Control)
                            : nullptr;
  // A failed arrow leaves Label null too, so this test covers both. Built then carries a failure
  // past the remaining steps to the one cleanup below.
  Built = Label != nullptr;
  if (Built) {
    Label->Binding->State = State;
    DressLabel(Label, Control, Alternative, Separator);
    NodeAppendChild(Row, Label);
  }
  if (Built && (FormId == FORM_ID_MEMORY_1 || FormId == FORM_ID_MEMORY_2) &&
      (Type == CONTROL_TYPE_ONE_OF || Type == CONTROL_TYPE_STRING)) {
    // FormId decides whether the row gets markers, while MarkerFormId is what the markers record;
    // they may differ when the row is shown on a page other than its own.
    Built = AddLevelMarkers(Row, Label, Control, MarkerFormId, State);
  }
  // Subtitles and separators have nothing to show beside the label, and submenus and passwords are
  // operated by their label button. Texts, actions and memos that are not subtitles do get a value
  // node.
  BOOLEAN HasValue = !IsSubtitle(Control) && !Separator && Type != CONTROL_TYPE_SUBMENU &&
                     Type != CONTROL_TYPE_PASSWORD;
  if (Built && HasValue) {
    LayoutNode *Value = NodeNewBound(0, 0, NODE_ORIGIN_ENGINE, BINDING_KIND_ENGINE_VALUE, Control);
    Built = Value != nullptr;
    if (Built) {
      // The node starts with type and id 0, and its kinds are chosen from the control. The id for
      // form 10082 is set after this call so that it has the last word.
      NodeSetControlKinds(Value, Control);
      Value->PendingUpdate = PENDING_FULL;
      Value->Binding->State = State;
      StartCountdown(Value->Binding, Control, FormId);
      if (Alternative && Type == CONTROL_TYPE_TEXT) {
        Value->Id = ALT_ID_TEXT_VALUE;
      }
      NodeAppendChild(Row, Value);
    }
  }
  // Row is not in List yet, so freeing it takes the parts already appended with it and leaves the
  // page as it was.
  if (!Built) {
    FreeEngineNodeTree(Row);
    return FALSE;
  }
  NodeAppendChild(List, Row);
  return TRUE;
}

LayoutNode *NewFormListNode(PAGE_INFO *Page) {
  LayoutNode *List =
      NewPageNode(WIDGET_VERTICAL_LIST, ADVANCED_ID_FORM_LIST, BINDING_KIND_FORM_LIST, Page);
  if (List != nullptr) {
    List->LocalId = 28700;
  }
  return List;
}

FORM_PAGE_WORDS *FormPageWords(const LayoutNode *Node) {
  const NodeBinding *Binding = NodeGetBinding(Node);
  // FrameKindOf gives the form-page kind to two frame rows as well, so the origin is checked along
  // with the kind before Options is cast. Callers use a null result to pass over nodes that are no
  // form pages.
  if (Binding == nullptr || Binding->Origin != NODE_ORIGIN_ENGINE ||
      (Binding->Kind != BINDING_KIND_FORM_PAGE && Binding->Kind != BINDING_KIND_FORM_LIST)) {
    return nullptr;
  }
  return static_cast<FORM_PAGE_WORDS *>(Binding->Options);
}

VOID BuildFormPageControls(UINT32 First, UINT32 Last) {
  LayoutNode *Area = FormArea();
  if (Area == nullptr) {
    return;
  }
  // Last is exclusive and is cut at the table's length. A page that already exists is not noticed
  // here, so a caller that might repeat one has to ask FindTabByFormIndex first.
  for (UINT32 Entry = First; Entry < Last && Entry < PageTableGetCount(); Entry++) {
    PAGE_INFO *Page = PageTableGetRecord(Entry);
    if (!IsUsedPage(Page) || Page->FormId == FORM_ID_NEVER_SHOWN ||
        (IsStartPageForm(Page) && gSetupStartPage == 0)) {
      continue;
    }
    // The main menu gets no page of its own. Its index is recorded for the pages built after it,
    // whose parent is compared with it to decide on a parent link.
    if (Page->FormId == FORM_ID_MAIN_MENU) {
      gMenuRootPage = Page->PageIndex;
      continue;
    }
    if (!BuildOneFormPage(Area, Page)) {
      return;
    }
  }
}

EFI_STATUS BuildAdvancedMenu(VOID) {
  gPreviousFormPage = nullptr;
  gCurrentFormPage = nullptr;
  // The frame comes first because the menu items, the monitor panel and the form pages hang under
  // its nodes. Its failure is the only one reported; a form page not built here is built by
  // TabOrBuild when it is asked for.
  EFI_STATUS Status = BuildAdvancedFrame();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  BuildMenuItemsOnce();
  BuildAdvancedFaqPopup();
  BuildHwMonitorPanel();
  PAGE_INFO *Page = nullptr;
  // The main menu leads so that gMenuRootPage is set before other pages are built. A form that is
  // not found is passed over.
  UINT16 First[] = {FORM_ID_MAIN_MENU, FORM_ID_START};
  for (UINT16 FormId : First) {
    if (!EFI_ERROR(FindPageByFormId(FormId, &Page))) {
      BuildFormPageControls(Page->PageIndex, Page->PageIndex + 1U);
    }
  }
  for (UINTN Index = 0; kPrebuiltForms[Index] != 0xFFFF; Index++) {
    // The search by index keeps a page that already stands in the form area from being added a
    // second time. 0xFFFF ends the list and must stay its last entry.
    if (!EFI_ERROR(FindPageByFormId(kPrebuiltForms[Index], &Page)) &&
        FindTabByFormIndex(Page->PageIndex) == nullptr) {
      BuildFormPageControls(Page->PageIndex, Page->PageIndex + 1U);
    }
  }
  gPinTabDepth = 0;
  gPinTabStep = 0;
  return EFI_SUCCESS;
}

VOID FreeAdvancedMenu(VOID) {
  FreeAdvancedFaqPopup();
  FreeHoverTipText();
  // This frees the form pages and menu items, so the variables that point at them are cleared
  // right after it.
  ReleaseAdvancedFrame();
  gPreviousFormPage = nullptr;
  gCurrentFormPage = nullptr;
  gMenuItemBinding = nullptr;
  gCurrentPageIndex = 0;
  gCurrentFormId = 0;
  gPinTabMode = 0;
}

LayoutNode *FindTabByFormIndex(UINT32 PageIndex) {
  LayoutNode *Area = FormArea();
  for (LayoutNode *Child = Area != nullptr ? Area->FirstChild : nullptr; Child != nullptr;
       Child = Child->NextSibling) {
    const FORM_PAGE_WORDS *Words = FormPageWords(Child);
    const PAGE_INFO *Page = PageOf(Child);
    // Words is tested before Page is read: it is non-null only for form-page and form-list nodes,
    // whose Data is a PAGE_INFO. With the tests in another order, a different record could be read
    // as one.
    if (Child->Id == ADVANCED_ID_FORM_PAGE && Words != nullptr && Words->PageIndex == PageIndex &&
        Page != nullptr && Page->HiiHandle != PAGE_HANDLE_REMOVED) {
      return Child;
    }
  }
  return nullptr;
}

LayoutNode *FindTabByFormId(UINT16 FormId) {
  LayoutNode *Area = FormArea();
  for (LayoutNode *Child = Area != nullptr ? Area->FirstChild : nullptr; Child != nullptr;
       Child = Child->NextSibling) {
    const FORM_PAGE_WORDS *Words = FormPageWords(Child);
    if (Child->Id == ADVANCED_ID_FORM_PAGE && Words != nullptr && Words->FormId == FormId) {
      return Child;
    }
  }
  return nullptr;
}

VOID HideFormPages(VOID) {
  LayoutNode *Area = FormArea();
  for (LayoutNode *Child = Area != nullptr ? Area->FirstChild : nullptr; Child != nullptr;
       Child = Child->NextSibling) {
    CElement *Element = Child->Id == ADVANCED_ID_FORM_PAGE ? NodeElement(Child) : nullptr;
    if (Element != nullptr) {
      Element->SetVisible(FALSE);
    }
  }
}

VOID StopFormPageSlides(VOID) {
  // Both are stopped because SlideInFormPages moves the leaving page along with the arriving one.
  LayoutNode *const Pages[] = {gPreviousFormPage, gCurrentFormPage};
  for (LayoutNode *Page : Pages) {
    CPageContainer *Container = PageContainerOf(Page);
    if (Container != nullptr && Container->slideAnimation != nullptr) {
      Container->slideAnimation->Stop();
    }
  }
}

VOID SlideInFormPages(VOID) {
  CPageContainer *Previous = PageContainerOf(gPreviousFormPage);
  if (Previous != nullptr) {
    if (Previous->slideAnimation != nullptr) {
      Previous->slideAnimation->Stop();
    }
    Previous->SlideIn();
  }
  CPageContainer *Current = PageContainerOf(gCurrentFormPage);
  if (Current != nullptr) {
    Current->SlideIn();
  }
  CApplication *App = CApplication::GetInstance();
  // The request works once: it is cleared before the event is raised, so a handler that leads back
  // here does not raise it again.
  if (App->raiseAnimation) {
    App->raiseAnimation = FALSE;
    App->RaiseEvent(3);
  }
}

VOID SelectTab(UINT32 PageIndex) {
  PAGE_INFO *Page = nullptr;
  for (UINT32 Entry = 0; Entry < PageTableGetCount() && Page == nullptr; Entry++) {
    PAGE_INFO *Each = PageTableGetRecord(Entry);
    Page = IsUsedPage(Each) && Each->PageIndex == PageIndex ? Each : nullptr;
  }
  // Parent links come from the forms: a loop ends after the table's length.
  for (UINT32 Hops = 0; Page != nullptr && gPinTabMode == 0 && Hops < PageTableGetCount(); Hops++) {
    // The climb ends at the page that has a menu item. If the main menu is page 1, page 5 has
    // parent 1 and page 9 has parent 5, showing 9 moves from 9 to 5 and stops, so the item of 5
    // remembers page 9.
    if (Page->ParentPageIndex == gMenuRootPage || Page->ParentPageIndex == 0) {
      break;
    }
    PAGE_INFO *Parent = PageTableGetRecord(Page->ParentPageIndex);
    Page = IsUsedPage(Parent) ? Parent : nullptr;
  }
  if (Page == nullptr) {
    return;
  }
  // On the pinboard the climb is skipped, as the way back leads to MyPinboard and not to the
  // form's own ancestors; its menu item remembers the page.
  UINT16 FormId = gPinTabMode != 0 ? (UINT16)FORM_ID_MY_PINBOARD : Page->FormId;
  LayoutNode *MenuBar = NodeFindById(gAdvancedPage, ADVANCED_ID_MENU_BAR);
  for (LayoutNode *Item = MenuBar != nullptr ? MenuBar->FirstChild : nullptr; Item != nullptr;
       Item = Item->NextSibling) {
    NodeBinding *Binding = NodeGetBinding(Item);
    auto *Record = Binding != nullptr ? static_cast<MENU_ITEM_RECORD *>(Binding->Data) : nullptr;
    if (Record != nullptr && Record->FormId == FormId) {
      Record->RememberedPageIndex = (UINT16)PageIndex;
      return;
    }
  }
}

VOID ShowTabForm(UINT32 PageIndex) {
  // Slides are stopped while the two page variables still name the pages that may be moving;
  // MakeCurrent replaces them below.
  StopFormPageSlides();
  LayoutNode *Node = TabOrBuild(PageIndex);
  if (Node == nullptr) {
    return;
  }
  if (gPinTabMode != 0) {
    // Unless another step was set, a show counts as going one level deeper: from depth 0 a
    // sub-form gives 1, and its parent link gives 0 again. NAVIGATION_PIN_ITEM leaves the depth
    // alone. The step is then reset, so a caller has to set it before each call.
    if (gPinTabStep == NAVIGATION_INTO_SUBFORM) {
      gPinTabDepth++;
    } else if (gPinTabStep == NAVIGATION_PARENT_LINK && gPinTabDepth != 0) {
      gPinTabDepth--;
    }
    gPinTabStep = NAVIGATION_INTO_SUBFORM;
  }
  HideFormPages();
  SelectTab(PageIndex);
  PAGE_INFO *Page = PageOf(Node);
  gReturnBinding = Node->Binding;
  gCurrentPageIndex = (UINT16)PageIndex;
  // The form is the one shown before its values are read: a read-out that
  // shows only on its own form comes with the page, not a refresh later.
  gCurrentFormId = Page != nullptr ? Page->FormId : 0;
  // The rows are rebuilt before EnsureWidgets, so a first show makes widgets for the final set of
  // nodes, and pending updates are applied before MakeCurrent brings the page to the front.
  NodeTreeMarkChanged(Node);
  RebuildPageNodes(Node, Page);
  gPageChanged = 1;
  EnsureWidgets(Node);
  NodeTreeApplyPending(gAdvancedPage);
  MakeCurrent(Node);
  RefocusFormPage(Node);
}

VOID ReshowTabForm(UINT32 PageIndex, UINT16 KeyA, UINT16 KeyB) {
  // On the pinboard, showing the same page again would count as a step into a sub-form and turn
  // depth 1 into 2, so both values are saved and put back.
  const UINT8 Depth = gPinTabDepth;
  const UINT8 Step = gPinTabStep;
  ShowTabForm(PageIndex);
  gPinTabDepth = Depth;
  gPinTabStep = Step;
  // Showing it focused its first row, which took the keys: the row that had
  // the focus before its driver's update gets it back.
  FORM_PAGE_WORDS *Words = FormPageWords(FindTabByFormIndex(PageIndex));
  // ShowTabForm reports no failure. If the page could not be shown, another one is still current
  // and the focus must not be moved on it.
  if (Words == nullptr || gCurrentFormPage != FindTabByFormIndex(PageIndex)) {
    return;
  }
  Words->KeyA = KeyA;
  Words->KeyB = KeyB;
  // RefocusFormPage looks for the stored keys only while this flag is set; without it the first
  // focusable element would get the focus again.
  gPageRebuilt = 1;
  RefocusFormPage(gCurrentFormPage);
}

VOID OnMenuItemActivated(NodeBinding *Binding, VOID *Data) {
  (VOID) Data;
  auto *Record = Binding != nullptr ? static_cast<MENU_ITEM_RECORD *>(Binding->Data) : nullptr;
  if (Record == nullptr) {
    return;
  }
  // A menu item leaves the pinboard, so from here on ShowTabForm no longer counts the depth and
  // SelectTab climbs to the real top-level page.
  gPinTabMode = 0;
  HideFormPages();
  StopFormPageSlides();
  LayoutNode *Node = TabOrBuild(Record->RememberedPageIndex);
  if (Node == nullptr) {
    return;
  }
  PAGE_INFO *Page = PageOf(Node);
  gCurrentPageIndex = Record->RememberedPageIndex;
  gReturnBinding = Binding;
  // Kept because gCurrentFormId is overwritten next; the test at the end needs it to leave out the
  // slide when the form stays the same.
  UINT16 OldFormId = gCurrentFormId;
  // As in ShowTabForm: the new form is current before its values are read.
  gCurrentFormId = Page != nullptr ? Page->FormId : 0;
  NodeTreeMarkChanged(Node);
  RebuildPageNodes(Node, Page);
  gPageChanged = 1;
  EnsureWidgets(Node);
  NodeTreeApplyPending(Node);
  MakeCurrent(Node);
  RefocusFormPage(Node);
  if (IsPageAnimationEnabled() && gMenuFocusBusy == 0 && OldFormId != gCurrentFormId) {
    SlideInFormPages();
  }
  gMenuItemBinding = Binding;
}

VOID OnParentLinkRow(NodeBinding *Binding, VOID *Data) {
  (VOID) Data;
  auto *Record = Binding != nullptr ? static_cast<PARENT_LINK_RECORD *>(Binding->Data) : nullptr;
  if (Record == nullptr) {
    return;
  }
  gPinTabStep = NAVIGATION_PARENT_LINK;
  UINT32 Target = Record->ParentPageIndex;
  PAGE_INFO *Pinned = nullptr;
  // At depth 1 the link returns to MyPinboard, whatever the form's own parent is. At depth 2 the
  // real parent is shown and ShowTabForm lowers the depth to 1, so the next link leads to the
  // pinboard.
  if (gPinTabMode != 0 && gPinTabDepth == 1 &&
      !EFI_ERROR(FindPageByFormId(FORM_ID_MY_PINBOARD, &Pinned))) {
    Target = Pinned->PageIndex;
  }
  ShowTabForm(Target);
}

namespace {

/// The row of FormPage whose control has the keys the page remembered, or NULL.
LayoutNode *FindRememberedRow(LayoutNode *FormPage) {
  const FORM_PAGE_WORDS *Words = FormPageWords(FormPage);
  LayoutNode *Form = NodeFindForm(FormPage);
  if (Words == nullptr || Form == nullptr) {
    return nullptr;
  }
  LayoutNode *Row = Form->FirstChild;
  if (Row != nullptr && Row->Id == NODE_ID_FORM_HEADER) {
    Row = Row->NextSibling;
  }
  for (; Row != nullptr; Row = Row->NextSibling) {
    const NodeBinding *Binding = NodeGetBinding(Row);
    const auto *Control = Binding != nullptr && Binding->Origin == NODE_ORIGIN_ENGINE
                              ? static_cast<const CONTROL_INFO *>(Binding->Data)
                              : nullptr;
    // Both keys must match, and the first such row wins. Rows of front-end origin were ruled out
    // above, since their Data is no control record.
    if (Control != nullptr && Control->QuestionId == Words->KeyA &&
        Control->PromptStringId == Words->KeyB) {
      return Row;
    }
  }
  return nullptr;
}

} // namespace

VOID OnControlRowFocus(NodeBinding *Binding, VOID *Data) {
  if (Binding == nullptr || Binding->Origin != NODE_ORIGIN_ENGINE || Binding->Data == nullptr) {
    return;
  }
  // Null data counts as gaining the focus, which is how RefreshHelpLine calls this handler.
  BOOLEAN Leaving = Data != nullptr && *static_cast<const UINT8 *>(Data) != 0;
  const auto *Control = static_cast<const CONTROL_INFO *>(Binding->Data);
  CHAR16 *Text = nullptr;
  if (!Leaving) {
    UINT16 Help = IfrGetHelpId(OpcodeOf(Control));
    Text = Help != 0xFFFF && Help != 0 ? HiiFetchString(HandleOf(Control), Help, nullptr) : nullptr;
    FORM_PAGE_WORDS *Words = FormPageWords(gCurrentFormPage);
    if (Words != nullptr) {
      // The keys are written on gaining the focus and kept on leaving, so the page still names its
      // last row when FindRememberedRow looks for it.
      Words->KeyA = Control->QuestionId;
      Words->KeyB = Control->PromptStringId;
    }
  }
  // Text is null when the row is left or has no help. A fetched string is not freed here, because
  // it is handed over with this call.
  NodeShowOwnedText(NodeFindById(gAdvancedPage, ADVANCED_ID_HELP_LINE), Text);
}

CElement *FindControlWidget(LayoutNode *FormPage) {
  return NodeElement(FindRememberedRow(FormPage));
}

VOID RefreshHelpLine(VOID) {
  // The help line keeps the text of the row that had it last, also while
  // the focus is on a button; no focus event re-reads it after a language switch.
  LayoutNode *Row = FindRememberedRow(gCurrentFormPage);
  if (Row != nullptr) {
    OnControlRowFocus(NodeGetBinding(Row), nullptr);
  }
}

VOID FocusTabOfForm(UINT16 FormId) {
  // The flag stays set until RunPending has returned, because the focus change may activate the
  // menu item from a deferred update, and OnMenuItemActivated reads the flag to hold back its
  // slide.
  gMenuFocusBusy = 1;
  LayoutNode *MenuBar = NodeFindById(gAdvancedPage, ADVANCED_ID_MENU_BAR);
  for (LayoutNode *Item = MenuBar != nullptr ? MenuBar->FirstChild : nullptr; Item != nullptr;
       Item = Item->NextSibling) {
    NodeBinding *Binding = NodeGetBinding(Item);
    auto *Record = Binding != nullptr ? static_cast<MENU_ITEM_RECORD *>(Binding->Data) : nullptr;
    if (Record == nullptr || Record->FormId != FormId) {
      continue;
    }
    CElement *Element = NodeElement(Item);
    if (Element != nullptr) {
      CApplication::GetInstance()->FocusElement(Element);
      CDeferredUpdateList::GetInstance()->RunPending();
    }
    break;
  }
  gMenuFocusBusy = 0;
}

VOID SetLevelStyle(LayoutNode *Node, UINT8 Level) {
  if (Node == nullptr) {
    return;
  }
  // Levels above 3 share the fifth style: a one-of label at level 2 becomes 0x1001A, a plain label
  // at level 255 becomes 0x10017. The new id matches neither test, so a second call with another
  // level changes nothing.
  UINT32 Index = Level <= 3 ? Level : 4;
  if (Node->Id == LABEL_ID_ONE_OF) {
    Node->Id = 0x10018 + Index;
  } else if (Node->Id == LABEL_ID_PLAIN) {
    Node->Id = 0x10013 + Index;
  }
}
