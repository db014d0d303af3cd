/** @file
  The network page: its template, its five panels (only one visible at a
  time), the texts it shows and the type-selection handlers.
**/
#include "frontend/netpages/NetPages.h"

#include "engine/HiiHelpers.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/flash/FlashInternal.h"
#include "frontend/netpages/NetPagesInternal.h"
#include "frontend/nodes/PageBuilder.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "gui/app/Application.h"
#include "gui/controls/Control.h"
#include "gui/controls/ControlDescriptor.h"
#include "gui/controls/EditBox.h"
#include "gui/controls/ValueFormat.h"
#include "gui/core/Element.h"
#include "platform/Memory.h"
#include "resources/OrnSetupStrings.h"

// Builds the network page's node tree from a row table and a style table and switches between its
// panels. BuildNetConnectionPage frees the old tree, builds a new one and keeps its root in this
// pointer, through which the page's nodes are looked up by id; while it is null, the lookups give
// null and no panel is touched. The button handlers work on the one state record from NetState: a
// type button goes through PressType, either straight to the bring-up or to a details panel.
// ShowNetPanel relies on the visible panel recorded there to know which one to hide.
LayoutNode *gNetConnectionPage = nullptr;

namespace {

// Maps a template row's local id to its node id by a fixed shift of 2048, so 700494 becomes
// 702542. The NET_NODE_* constants and the style keys spell the results out, so a row that gets
// another local id needs those changed with it.
constexpr UINT32 NetNode(UINT32 LocalId) {
  return NET_NODE_BASE + (LocalId - NET_LOCAL_ROOT);
}

/// A field's widget reports its commits only when its row has a handler; the
/// bridge stores the committed text or number itself, so nothing is left to do.
VOID OnNetFieldCommitted(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding, (VOID)Data;
}

LayoutNode *NetNodeById(UINT32 NodeId);

/// Set while the OK button commits the fields itself (NetCommitField).
BOOLEAN mCommittingFields = FALSE;

/// Enter in the account field commits it and goes on to the password, as Enter there goes on
/// to the buttons. The OK button's commit of both fields leaves the focus where it is.
VOID OnNetAccountCommitted(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding, (VOID)Data;
  // Looked up at each commit instead of being kept, because BuildNetConnectionPage replaces the
  // whole tree.
  CElement *Password = NodeElement(NetNodeById(NET_NODE_PASSWORD));
  if (!mCommittingFields && Password != nullptr) {
    CApplication::GetInstance()->FocusElement(Password);
  }
}

// Derives the node id from the local id, so the two cannot drift apart in the table. Parent is a
// local id too, 0 for the root.
#define NET_ROW(Handler, Text, Value, Widget, Parent, Local)                                       \
  { Handler, Text, Value, Widget, Parent, Local, NetNode(Local) }
/// One address row: its label and four octet fields with three dots between them.
#define NET_ADDRESS_ROW(Label, LabelLocal)                                                         \
  NET_ROW(nullptr, Label, kText, WIDGET_TEXT, 700489, LabelLocal),                                 \
      NET_ROW(OnNetFieldCommitted, 0, kNumber, WIDGET_EDIT_BOX, 700489, LabelLocal + 1),           \
      NET_ROW(nullptr, STR_NET_DOT, kText, WIDGET_TEXT, 700489, LabelLocal + 2),                   \
      NET_ROW(OnNetFieldCommitted, 0, kNumber, WIDGET_EDIT_BOX, 700489, LabelLocal + 3),           \
      NET_ROW(nullptr, STR_NET_DOT, kText, WIDGET_TEXT, 700489, LabelLocal + 4),                   \
      NET_ROW(OnNetFieldCommitted, 0, kNumber, WIDGET_EDIT_BOX, 700489, LabelLocal + 5),           \
      NET_ROW(nullptr, STR_NET_DOT, kText, WIDGET_TEXT, 700489, LabelLocal + 6),                   \
      NET_ROW(OnNetFieldCommitted, 0, kNumber, WIDGET_EDIT_BOX, 700489, LabelLocal + 7)

/// A panel moves the focus among its own rows with the arrows and Tab, from the last round to
/// the first: a plain page container passes Tab on, and above the panels nothing takes it.
constexpr UINT32 kPanelWidget = WIDGET_SLIDING_PAGE_CONTAINER;
// The macros above may use these names before they are declared, because a macro's names are
// resolved only where it is expanded.
constexpr UINT32 kText = VALUE_KIND_TEXT;
constexpr UINT32 kNumber = VALUE_KIND_I16;
constexpr UINT32 kPassword = VALUE_KIND_PASSWORD;

// NetRowKind picks the account and the password out by these ids, since their widget type alone
// would make them octets.
constexpr UINT32 kAccountLocal = 700484;
constexpr UINT32 kPasswordLocal = 700486;
// The octets fall on 700494, 700496 and so on up to 700524. An address row takes 8 ids, so the
// step of 2 holds across the rows too: 700500 ends the first one and 700502 begins the next.
// NetRowKind and BuildNetConnectionPage both count on this.
constexpr UINT32 kFirstOctetLocal = 700494;
constexpr UINT32 kLastOctetLocal = 700524;

// A row comes after the parent it names. The ids 700468, 700525 and 700526 are left out, and
// mNetStyles has the matching gaps at 702516, 702573 and 702574.
const NodeTemplate mNetRows[] = {
    NET_ROW(nullptr, 0, 0, WIDGET_PAGE_CONTAINER, 0, 700466),
    NET_ROW(nullptr, 0, 0, WIDGET_IMAGE_BOX, 700466, 700467),
    // The type selection.
    NET_ROW(nullptr, 0, 0, kPanelWidget, 700466, 700469),
    NET_ROW(nullptr, STR_NET_TITLE, kText, WIDGET_TEXT, 700469, 700470),
    NET_ROW(nullptr, STR_NET_SELECT_TYPE, kText, WIDGET_TEXT, 700469, 700471),
    NET_ROW(nullptr, 0, 0, WIDGET_SEPARATOR, 700469, 700472),
    NET_ROW(nullptr, 0, 0, WIDGET_PAGE_CONTAINER, 700469, 700473),
    NET_ROW(OnNetTypeDhcp, STR_NET_DHCP, kText, WIDGET_BUTTON, 700473, 700474),
    NET_ROW(OnNetTypePppoe, STR_NET_PPPOE, kText, WIDGET_BUTTON, 700473, 700475),
    NET_ROW(OnNetTypeFixedIp, STR_NET_FIXED_IP, kText, WIDGET_BUTTON, 700473, 700476),
    NET_ROW(OnNetTypeNext, STR_FLASH_NEXT, kText, WIDGET_BUTTON, 700469, 700477),
    NET_ROW(OnNetBack, STR_NET_CANCEL, kText, WIDGET_BUTTON, 700469, 700478),
    // PPPoE.
    NET_ROW(nullptr, 0, 0, kPanelWidget, 700466, 700479),
    NET_ROW(nullptr, STR_NET_PPPOE_TITLE, kText, WIDGET_TEXT, 700479, 700480),
    NET_ROW(nullptr, STR_NET_PPPOE_PROMPT, kText, WIDGET_TEXT, 700479, 700481),
    NET_ROW(nullptr, 0, 0, WIDGET_SEPARATOR, 700479, 700482),
    NET_ROW(nullptr, STR_NET_ACCOUNT, kText, WIDGET_TEXT, 700479, 700483),
    NET_ROW(OnNetAccountCommitted, 0, kText, WIDGET_EDIT_BOX, 700479, kAccountLocal),
    NET_ROW(nullptr, STR_NET_PASSWORD, kText, WIDGET_TEXT, 700479, 700485),
    NET_ROW(OnNetFieldCommitted, 0, kPassword, WIDGET_EDIT_BOX, 700479, kPasswordLocal),
    NET_ROW(OnNetDetailsBack, STR_NET_BACK, kText, WIDGET_BUTTON, 700479, 700487),
    NET_ROW(OnNetDetailsConnect, STR_NET_OK, kText, WIDGET_BUTTON, 700479, 700488),
    // The fixed address.
    NET_ROW(nullptr, 0, 0, kPanelWidget, 700466, 700489),
    NET_ROW(nullptr, STR_NET_FIXED_TITLE, kText, WIDGET_TEXT, 700489, 700490),
    NET_ROW(nullptr, STR_NET_FIXED_PROMPT, kText, WIDGET_TEXT, 700489, 700491),
    NET_ROW(nullptr, 0, 0, WIDGET_SEPARATOR, 700489, 700492),
    NET_ADDRESS_ROW(STR_NET_IP_ADDRESS, 700493),
    NET_ADDRESS_ROW(STR_NET_SUBNET_MASK, 700501),
    NET_ADDRESS_ROW(STR_NET_GATEWAY, 700509),
    NET_ADDRESS_ROW(STR_NET_DNS_SERVER, 700517),
    NET_ROW(OnNetDetailsBack, STR_NET_BACK, kText, WIDGET_BUTTON, 700489, 700527),
    NET_ROW(OnNetDetailsConnect, STR_NET_OK, kText, WIDGET_BUTTON, 700489, 700528),
    // The note.
    NET_ROW(nullptr, 0, 0, kPanelWidget, 700466, 700529),
    NET_ROW(nullptr, 0, 0, WIDGET_IMAGE_BOX, 700529, 700530),
    NET_ROW(nullptr, STR_NET_NOTE, kText, WIDGET_TEXT, 700529, 700531),
    NET_ROW(nullptr, STR_NET_LATEST_FILE, kText, WIDGET_TEXT, 700529, 700532),
    NET_ROW(nullptr, STR_NET_FILE_NAME, kText, WIDGET_TEXT, 700529, 700533),
    NET_ROW(nullptr, STR_NET_DOWNLOAD_QUESTION, kText, WIDGET_TEXT, 700529, 700534),
    NET_ROW(nullptr, STR_NET_DOWNLOADING, kText, WIDGET_TEXT, 700529, 700535),
    NET_ROW(OnNetDownload, STR_NET_NOTE_OK, kText, WIDGET_BUTTON, 700529, 700536),
    NET_ROW(OnNetBack, STR_NET_CANCEL, kText, WIDGET_BUTTON, 700529, 700537),
    // The result.
    NET_ROW(nullptr, 0, 0, kPanelWidget, 700466, 700538),
    NET_ROW(nullptr, STR_NET_RESULT_LINE1, kText, WIDGET_TEXT, 700538, 700539),
    NET_ROW(nullptr, STR_NET_RESULT_LINE2, kText, WIDGET_TEXT, 700538, 700540),
    NET_ROW(OnNetResultOk, STR_NET_OK, kText, WIDGET_BUTTON, 700538, 700541),
};

// Closes the key's style set itself, so a further property for a field belongs inside the macro
// and not after it.
#define FIELD_BOX(Key, X, Y, Width)                                                                \
  BOX_ROWS(Key, X, Y, Width, 30), StyleRow(Key, PROP_FONT_SIZE, 14),                               \
      StyleRow(Key, PROP_MARGIN_X, 6), StyleRow(Key, PROP_TEXT_COLOUR, kWhite),                    \
      StyleRow(Key, PROP_FRAME_COLOUR, 0xCC1CECFE), StyleSetEnd(Key)
/// A panel of 512 x 340 at (256, 229).
#define PANEL_BOX(Key) FILLED_BOX(Key, 256, 229, 512, 340, kPanel)
/// A panel's title, prompt and separator.
#define PANEL_HEAD(Title)                                                                          \
  TEXT_BOX(Title, 16, 12, 480, 30, 18, kWhite), TEXT_BOX(Title + 1, 16, 52, 480, 40, 14, kWhite),  \
      FILLED_BOX(Title + 2, 0, 100, 512, 2, kCyan)
/// An address row at Y: the label, then the octets 58 wide with a dot after each but the last.
#define ADDRESS_BOX(Label, Y)                                                                      \
  TEXT_BOX(Label, 16, Y, 180, 30, 14, kWhite), FIELD_BOX(Label + 1, 200, Y, 58),                   \
      TEXT_BOX(Label + 2, 262, Y, 12, 30, 16, kWhite), FIELD_BOX(Label + 3, 278, Y, 58),           \
      TEXT_BOX(Label + 4, 340, Y, 12, 30, 16, kWhite), FIELD_BOX(Label + 5, 356, Y, 58),           \
      TEXT_BOX(Label + 6, 418, Y, 12, 30, 16, kWhite), FIELD_BOX(Label + 7, 434, Y, 58)

constexpr UINT32 kWhite = 0xFFFFFFFF;
constexpr UINT32 kCyan = 0xFF1CECFE;
constexpr UINT32 kGrey = 0xFFB0B0B0;
constexpr UINT32 kPanel = 0xFF2B2C2D;

// The keys are node ids. Children are placed relative to their panel: the last octet field starts
// at 434 and is 58 wide, so it ends at 492 within the panel's 512. The panels share one rectangle,
// so only visibility and stacking keep them apart.
const StyleEntry mNetStyles[] = {
    BOX_ROWS(702514, 0, 0, 1024, 768),
    StyleSetEnd(702514),
    BOX_ROWS(702515, 0, 0, 1024, 768),
    StyleRow(702515, PROP_BACKGROUND, 0xFF000000),
    StyleRow(702515, PROP_ALPHA, 70),
    StyleSetEnd(702515),
    PANEL_BOX(702517),
    PANEL_HEAD(702518),
    BOX_ROWS(702521, 0, 140, 512, 40),
    StyleSetEnd(702521),
    BUTTON_BOX(702522, 16, 0, 150),
    BUTTON_BOX(702523, 181, 0, 150),
    BUTTON_BOX(702524, 346, 0, 150),
    BUTTON_BOX(702525, 111, 285, 130),
    BUTTON_BOX(702526, 271, 285, 130),
    PANEL_BOX(702527),
    PANEL_HEAD(702528),
    TEXT_BOX(702531, 36, 130, 140, 30, 14, kWhite),
    FIELD_BOX(702532, 180, 130, 296),
    TEXT_BOX(702533, 36, 180, 140, 30, 14, kWhite),
    FIELD_BOX(702534, 180, 180, 296),
    BUTTON_BOX(702535, 111, 285, 130),
    BUTTON_BOX(702536, 271, 285, 130),
    PANEL_BOX(702537),
    PANEL_HEAD(702538),
    ADDRESS_BOX(702541, 116),
    ADDRESS_BOX(702549, 156),
    ADDRESS_BOX(702557, 196),
    ADDRESS_BOX(702565, 236),
    BUTTON_BOX(702575, 111, 290, 130),
    BUTTON_BOX(702576, 271, 290, 130),
    PANEL_BOX(702577),
    FILLED_BOX(702578, 16, 16, 24, 24, kCyan),
    TEXT_BOX(702579, 52, 12, 440, 30, 18, kWhite),
    TEXT_BOX(702580, 16, 60, 480, 24, 14, kGrey),
    TEXT_BOX(702581, 16, 88, 480, 24, 14, kCyan),
    TEXT_BOX(702582, 16, 124, 480, 48, 14, kWhite),
    TEXT_BOX(702583, 16, 196, 480, 24, 14, kCyan),
    BUTTON_BOX(702584, 111, 285, 130),
    BUTTON_BOX(702585, 271, 285, 130),
    PANEL_BOX(702586),
    TEXT_BOX(702587, 16, 40, 480, 40, 20, kCyan),
    TEXT_BOX(702588, 16, 100, 480, 80, 14, kWhite),
    BUTTON_BOX(702589, 191, 285, 130),
    StyleTableEnd(),
};

/// Buttons 0x10015, text rows without a handler 0x10013; the account, the
/// password and the sixteen octets their own kinds.
UINT32 NetRowKind(const NodeTemplate *Row) {
  // The two login fields are tested by id before the widget type, because they are edit boxes as
  // well. The octet formula would take 700494 from the smaller 700484 in unsigned arithmetic and
  // give a huge index.
  if (Row->LocalId == kAccountLocal) {
    return BRIDGE_KIND_NET_ACCOUNT;
  }
  if (Row->LocalId == kPasswordLocal) {
    return BRIDGE_KIND_NET_PASSWORD;
  }
  // For example, 700502 gives (700502 - 700494) / 2 = 4, the fifth octet, which is the first one
  // of the subnet mask.
  if (Row->WidgetType == WIDGET_EDIT_BOX) {
    // The sixteen octets lie on every second local id from the first on.
    return BRIDGE_KIND_NET_OCTET_FIRST + (Row->LocalId - kFirstOctetLocal) / 2;
  }
  if (Row->WidgetType == WIDGET_BUTTON) {
    return 0x10015;
  }
  // What remains is told apart by its string: a row with one is a text row, while containers,
  // images and separators get 0.
  return Row->StringId != 0 ? 0x10013 : 0;
}

const PAGE_BUILD_RULES mNetRules = {PAGE_RECORD_ROW, 0, NetRowKind, mNetStyles};
// Owns the built tree. gNetConnectionPage only points into it, so NetPagesRelease drops both
// together.
TEMPLATE_PAGE mNetPage = {};

// NetHideAllPanels walks this list, so a new panel has to be entered here or it stays visible when
// the page opens.
const UINT32 kPanels[] = {NET_NODE_TYPE_PANEL, NET_NODE_PPPOE_PANEL, NET_NODE_FIXED_PANEL,
                          NET_NODE_NOTE_PANEL, NET_NODE_RESULT_PANEL};

LayoutNode *NetNodeById(UINT32 NodeId) {
  return gNetConnectionPage != nullptr ? NodeFindById(gNetConnectionPage, NodeId) : nullptr;
}

VOID SetPanelShown(UINT32 PanelId, BOOLEAN Shown) {
  // A panel without an element is passed over, so callers need not check whether the page is
  // built. Raising the shown panel and lowering the hidden one keeps the right one on top in the
  // rectangle they share.
  CElement *Element = NodeElement(NetNodeById(PanelId));
  if (Element == nullptr) {
    return;
  }
  Element->SetVisible(Shown);
  if (Shown) {
    Element->BringToFront();
  } else {
    Element->SendToBack();
  }
}

/// The type button's first press selects it, the second (or Next) proceeds.
VOID PressType(UINT8 Type) {
  NET_PAGE_STATE *State = NetState();
  // Pressing a different type only moves the selection: after DHCP, a press on PPPoE selects
  // PPPoE, and one more press on PPPoE goes on.
  if (State->Selection != Type) {
    State->Selection = Type;
    return;
  }
  // Cleared before going on, so that a return to the type panel starts again with a selecting
  // press. Type is stored before the switch because NetConnect and OnNetDetailsConnect read it
  // from the state.
  State->Selection = NET_TYPE_NONE;
  State->Type = Type;
  switch (Type) {
  case NET_TYPE_DHCP:
    // The order counts: NetConnect needs the interface pointers that the installation fills in,
    // and the index is fetched only over a complete connection. A failed NetConnect has shown its
    // result panel itself.
    if (!EFI_ERROR(InstallNetClientProtocols()) && !EFI_ERROR(NetConnect())) {
      BuildIndexPath();
    }
    break;
  case NET_TYPE_PPPOE:
    // PPPoE and the fixed address need input first, so only their panel opens here; its OK button
    // runs the bring-up through OnNetDetailsConnect.
    ShowNetPanel(NET_NODE_PPPOE_PANEL, NET_NODE_ACCOUNT);
    break;
  default:
    ShowNetPanel(NET_NODE_FIXED_PANEL, NET_NODE_FIRST_OCTET);
    break;
  }
}

} // namespace

EFI_STATUS BuildNetConnectionPage(VOID) {
  // Frees the previous tree first, so node pointers taken before this call are stale after it. The
  // release also clears the root, which is why it is null when the build fails.
  NetPagesRelease();
  EFI_STATUS Status =
      BuildTemplatePage(mNetRows, sizeof(mNetRows) / sizeof(mNetRows[0]), &mNetRules, &mNetPage);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gNetConnectionPage = mNetPage.Root;
  // The edit kind set here decides how NetCommitField hands an entry over: a number field as a
  // parsed value, the two login fields as text.
  for (UINT32 Local = kFirstOctetLocal; Local <= kLastOctetLocal; Local += 2) {
    LayoutNode *Octet = NetNodeById(NetNode(Local));
    if (Octet != nullptr && Octet->WidgetType == WIDGET_EDIT_BOX) {
      Octet->EditKind = EDIT_KIND_NUMBER_FIELD;
    }
  }
  static const UINT32 kTextFields[] = {NET_NODE_ACCOUNT, NET_NODE_PASSWORD};
  for (UINT32 Id : kTextFields) {
    LayoutNode *Field = NetNodeById(Id);
    if (Field != nullptr) {
      Field->EditKind = EDIT_KIND_TEXT_LIMITS;
    }
  }
  return EFI_SUCCESS;
}

VOID NetPagesRelease(VOID) {
  // BuildNetConnectionPage also comes through here before the first build, when mNetPage is still
  // all zero.
  PopupFreePage(&mNetPage);
  gNetConnectionPage = nullptr;
}

VOID ShowNetPanel(IN UINT32 PanelId, IN UINT32 FocusId) {
  NET_PAGE_STATE *State = NetState();
  // 0 means that no panel has been recorded yet. Showing the recorded panel again raises it and
  // sets the focus without hiding it in between.
  if (State->VisiblePanel != 0 && State->VisiblePanel != PanelId) {
    SetPanelShown(State->VisiblePanel, FALSE);
  }
  SetPanelShown(PanelId, TRUE);
  CElement *Focus = NodeElement(NetNodeById(FocusId));
  if (Focus != nullptr) {
    CApplication::GetInstance()->FocusElement(Focus);
  }
  State->VisiblePanel = PanelId;
}

VOID HideNetPanel(IN UINT32 PanelId) {
  // Leaves VisiblePanel as it is. A caller that hides panels this way has to set the record
  // itself, as SelectUpdateServer does, or follow with ShowNetPanel.
  SetPanelShown(PanelId, FALSE);
}

VOID NetHideAllPanels(VOID) {
  for (UINT32 Panel : kPanels) {
    HideNetPanel(Panel);
  }
}

VOID NetShowPages(IN UINT32 FocusId) {
  NET_PAGE_STATE *State = NetState();
  // The return page is shown first so that the network page ends up as the current one; without a
  // recorded return page this step falls away.
  if (State->ReturnPage != nullptr) {
    ShowPage(State->ReturnPage, State->ReturnFocus);
  }
  if (gNetConnectionPage != nullptr) {
    ShowPage(gNetConnectionPage, NodeGetBinding(NetNodeById(FocusId)));
  }
}

VOID SetNetFieldText(IN UINT16 StringId, IN const CHAR16 *Text, IN LayoutNode *Root,
                     IN UINT32 NodeId) {
  // Stored as it stands: a file name's "%" is a character, never a conversion.
  FlashStoreText(StringId, Text);
  // The string has been stored by now, so a null root still changes the text and only skips the
  // update of a node.
  if (Root == nullptr) {
    return;
  }
  // The root may itself be the node asked for, so its own id is compared before its tree is
  // searched.
  LayoutNode *Node = Root->Id == NodeId ? Root : NodeFindById(Root, NodeId);
  if (Node == nullptr) {
    return;
  }
  NodeTreeMarkChanged(Node);
  // The text in place, widgets kept: the node may be the button whose press runs this
  // (the flash page's internet button), and a rebuild would free it under its own handler.
  Node->PendingUpdate = PENDING_TEXT;
  // Without a widget there is nothing to refresh yet, and the update stays marked on the node.
  if (Node->Widget != nullptr) {
    NodeTreeApplyPending(Node);
  }
}

VOID SetNetPageText(IN UINT16 TargetId, IN LayoutNode *Root, IN UINT32 NodeId, IN UINT16 SourceId) {
  // Replaces the text of TargetId by that of SourceId while the row keeps its own string id.
  // NetDisconnect puts its different messages into the same two result rows this way. The fetched
  // copy is freed once it is stored.
  CHAR16 *Text = HiiFetchString(HII_HANDLE_ENGINE, SourceId, nullptr);
  SetNetFieldText(TargetId, Text, Root, NodeId);
  FreeAndNull(&Text);
}

VOID NetShowDownloadingLine(IN BOOLEAN Shown) {
  CElement *Line = NodeElement(NetNodeById(NET_NODE_DOWNLOADING));
  if (Line != nullptr) {
    Line->SetVisible(Shown);
  }
}

VOID NetSetInternetButton(IN UINT16 TextId) {
  SetNetPageText(STR_FLASH_INTERNET_BUTTON, gFlashPage, FLASH_NODE_INTERNET_BUTTON, TextId);
}

VOID NetCommitField(IN UINT32 NodeId) {
  // Commits what stands in the field even if the user never pressed Enter there. With no page, no
  // control, another widget type or no entry buffer, nothing is raised and the stored value stays.
  LayoutNode *Node = NetNodeById(NodeId);
  CControl *Control = NodeControl(Node);
  if (Control == nullptr || Node->WidgetType != WIDGET_EDIT_BOX) {
    return;
  }
  CEditBox *Box = static_cast<CEditBox *>(Control);
  if (Box->entry == nullptr) {
    return;
  }
  if (Node->EditKind != EDIT_KIND_NUMBER_FIELD) {
    mCommittingFields = TRUE;
    Box->RaiseEvent(CONTROL_EVENT_ACTIVATED, Box->entry, TRUE);
    mCommittingFields = FALSE;
    return;
  }
  UINT64 Value = 0;
  // Reads the leading digits only: "12x" gives 12 and an empty entry gives 0. The limit is tested
  // before each digit, so the value can pass 65535 by one digit, up to 655359, and never comes
  // near overflowing 64 bits.
  for (const CHAR16 *C = Box->entry; *C >= u'0' && *C <= u'9' && Value <= 0xFFFF; C++) {
    Value = Value * 10 + (UINT64)(*C - u'0');
  }
  Box->RaiseEvent(CONTROL_EVENT_ACTIVATED, &Value, TRUE);
}

VOID OnNetTypeDhcp(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding, (VOID)Data;
  PressType(NET_TYPE_DHCP);
}

VOID OnNetTypePppoe(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding, (VOID)Data;
  PressType(NET_TYPE_PPPOE);
}

VOID OnNetTypeFixedIp(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding, (VOID)Data;
  PressType(NET_TYPE_FIXED);
}

VOID OnNetTypeNext(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding, (VOID)Data;
  UINT8 Selection = NetState()->Selection;
  // The type handed on equals the selection, so PressType takes the call as the second press.
  if (Selection != NET_TYPE_NONE) {
    PressType(Selection);
  }
}

VOID OnNetDetailsBack(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding, (VOID)Data;
  // PressType cleared the selection before it opened the details, so the type panel comes back
  // with DHCP focused but nothing selected.
  ShowNetPanel(NET_NODE_TYPE_PANEL, NET_NODE_DHCP_BUTTON);
}

VOID OnNetBack(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding, (VOID)Data;
  NET_PAGE_STATE *State = NetState();
  // Without a recorded return page the press has no effect and the network page stays.
  if (State->ReturnPage != nullptr) {
    ShowPage(State->ReturnPage, State->ReturnFocus);
  }
}

VOID OnNetResultOk(IN NodeBinding *Binding, IN VOID *Data) {
  OnNetBack(Binding, Data);
  NetState()->VisiblePanel = NET_NODE_TYPE_PANEL;
}
