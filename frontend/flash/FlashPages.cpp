/*
 * Builds and releases the flash utility's two pages, the flash page and the update-method page.
 * Each page is a table of rows, a table of styles keyed by node id and a rule set that
 * BuildTemplatePage turns into a node tree held in a static page block. Before a build the old
 * page is freed and the rows that the utility state rules out are removed; afterwards the root is
 * published in a global and the nodes get their edit kinds. The flash page also gets its list
 * handlers and the offline text of its Internet button. FlashState() must therefore be filled in
 * before either build.
 */
#include "frontend/flash/FlashUtility.h"

#include "frontend/factory/WidgetFactory.h"
#include "frontend/flash/FlashInternal.h"
#include "frontend/netpages/NetPages.h"
#include "frontend/nodes/PageBuilder.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "engine/HiiHelpers.h"
#include "platform/Memory.h"
#include "gui/controls/Control.h"
#include "gui/controls/ValueFormat.h"
#include "resources/OrnSetupStrings.h"

// Points into mFlashPageBlock, which holds the page. It is NULL before the first build, after
// FreeFlashPage and after a failed build, so users test it first.
LayoutNode *gFlashPage = nullptr;
LayoutNode *gUpdateMethodPage = nullptr;

namespace {

/// Node id of a flash page row.
constexpr UINT32 FlashNode(UINT32 LocalId) {
  // Keeps the distance from the root's local id, so the root itself gets FLASH_NODE_BASE and row
  // 700430 gets the base plus 14.
  return FLASH_NODE_BASE + (LocalId - FLASH_LOCAL_ROOT);
}
constexpr UINT32 MethodNode(UINT32 LocalId) {
  return METHOD_NODE_BASE + (LocalId - METHOD_LOCAL_ROOT);
}

// The node id is derived from the local id, so the two can't drift apart. Parent is a local id as
// well, not a node id.
#define FLASH_ROW(Handler, Text, Value, Widget, Parent, Local)                                     \
  { Handler, Text, Value, Widget, Parent, Local, FlashNode(Local) }
#define METHOD_ROW(Handler, Text, Value, Widget, Parent, Local)                                    \
  { Handler, Text, Value, Widget, Parent, Local, MethodNode(Local) }

constexpr UINT32 kText = VALUE_KIND_TEXT;
constexpr UINT32 kList = VALUE_KIND_OPTION_TEXT;
constexpr UINT32 kBar = 113;

// The flash page. Rows the board's feature bytes leave out are removed from
// this table for good (NodeTemplateRemoveRows), so it is not constant; the
// end row (local id 0) keeps the trimmed length.
NodeTemplate mFlashRows[] = {
    FLASH_ROW(OnFlashEsc, 0, 0, WIDGET_PAGE_CONTAINER, 0, 700416),
    FLASH_ROW(nullptr, 0, 0, WIDGET_IMAGE_BOX, 700416, 700417),
    FLASH_ROW(nullptr, 0, 0, WIDGET_IMAGE_BOX, 700416, 700418),
    FLASH_ROW(nullptr, 0, 0, WIDGET_IMAGE_BOX, 700416, 700419),
    FLASH_ROW(nullptr, STR_FLASH_TITLE, kText, WIDGET_TEXT, 700416, 700420),
    FLASH_ROW(nullptr, 0, 0, WIDGET_IMAGE_BOX, 700416, 700421),
    FLASH_ROW(nullptr, STR_FLASH_HEADING, kText, WIDGET_TEXT, 700416, 700422),
    FLASH_ROW(nullptr, STR_FLASH_CURRENT_MODEL, kText, WIDGET_TEXT, 700416, 700423),
    FLASH_ROW(nullptr, STR_FLASH_CURRENT_VERSION, kText, WIDGET_TEXT, 700416, 700424),
    FLASH_ROW(nullptr, STR_FLASH_CURRENT_DATE, kText, WIDGET_TEXT, 700416, 700425),
    FLASH_ROW(nullptr, STR_FLASH_FILE_PATH_LINE, kText, WIDGET_TEXT, 700416, 700426),
    FLASH_ROW(nullptr, STR_FLASH_DRIVE, kText, WIDGET_TEXT, 700416, 700427),
    FLASH_ROW(nullptr, STR_FLASH_FOLDER, kText, WIDGET_TEXT, 700416, 700428),
    FLASH_ROW(nullptr, 0, 0, WIDGET_PAGE_CONTAINER, 700416, 700429),
    FLASH_ROW(SelectUpdateServer, STR_FLASH_INTERNET_BUTTON, kText, WIDGET_BUTTON, 700429, 700430),
    FLASH_ROW(nullptr, 0, 0, WIDGET_SEPARATOR, 700416, 700431),
    FLASH_ROW(nullptr, 0, 0, WIDGET_PAGE_CONTAINER, 700416, 700432),
    FLASH_ROW(nullptr, 0, 0, WIDGET_IMAGE_BOX, 700432, 700433),
    FLASH_ROW(nullptr, STR_FLASH_STORAGE_DEVICES, kText, WIDGET_TEXT, 700432, 700434),
    FLASH_ROW(nullptr, 0, 0, WIDGET_PAGE_CONTAINER, 700416, 700435),
    FLASH_ROW(nullptr, 0, 0, WIDGET_PAGE_CONTAINER, 700416, 700436),
    FLASH_ROW(nullptr, 0, kList, WIDGET_LIST_BOX, 700435, 700437),
    FLASH_ROW(nullptr, 0, kList, WIDGET_LIST_BOX, 700436, 700438),
    FLASH_ROW(nullptr, 0, 0, WIDGET_PAGE_CONTAINER, 700416, 700439),
    FLASH_ROW(nullptr, 0, 0, WIDGET_IMAGE_BOX, 700439, 700440),
    FLASH_ROW(nullptr, STR_FLASH_FILE, kText, WIDGET_TEXT, 700439, 700441),
    FLASH_ROW(nullptr, STR_FLASH_IMAGE_MODEL, kText, WIDGET_TEXT, 700439, 700442),
    FLASH_ROW(nullptr, STR_FLASH_IMAGE_VERSION, kText, WIDGET_TEXT, 700439, 700443),
    FLASH_ROW(nullptr, STR_FLASH_IMAGE_DATE, kText, WIDGET_TEXT, 700439, 700444),
    FLASH_ROW(nullptr, 0, 0, WIDGET_PAGE_CONTAINER, 700416, 700445),
    FLASH_ROW(nullptr, 0, 0, WIDGET_IMAGE_BOX, 700445, 700446),
    FLASH_ROW(nullptr, STR_FLASH_HELP, kText, WIDGET_TEXT, 700445, 700447),
    FLASH_ROW(nullptr, STR_FLASH_HELP_LINE, kText, WIDGET_TEXT, 700445, 700448),
    FLASH_ROW(nullptr, STR_FLASH_STATUS_LINE, kText, WIDGET_TEXT, 700416, 700449),
    FLASH_ROW(nullptr, 0, kBar, WIDGET_PROGRESS_BAR, 700416, 700450),
    FLASH_ROW(nullptr, 0, 0, WIDGET_PAGE_CONTAINER, 700416, 700451),
    FLASH_ROW(OnFlashExit, STR_FLASH_EXIT, kText, WIDGET_BUTTON, 700451, 700452),
    {nullptr, 0, 0, 0, 0, 0, 0},
};
// Counts the end row too: 37 rows and the end make 38. It is a variable because
// NodeTemplateRemoveRows gets its address and the count has to follow the trimmed table.
UINT32 mFlashRowCount = sizeof(mFlashRows) / sizeof(mFlashRows[0]);

// This table is trimmed in place like mFlashRows, so it can't be constant either. Local id 700454
// is not used; the styles name their rows through MethodNode and so skip it as well.
NodeTemplate mMethodRows[] = {
    METHOD_ROW(nullptr, 0, 0, WIDGET_PAGE_CONTAINER, 0, 700453),
    METHOD_ROW(nullptr, 0, 0, WIDGET_IMAGE_BOX, 700453, 700455),
    METHOD_ROW(nullptr, 0, 0, WIDGET_PAGE_CONTAINER, 700453, 700456),
    METHOD_ROW(nullptr, STR_FLASH_METHOD_TITLE, kText, WIDGET_TEXT, 700456, 700457),
    METHOD_ROW(nullptr, STR_FLASH_METHOD_PROMPT, kText, WIDGET_TEXT, 700456, 700458),
    METHOD_ROW(nullptr, 0, 0, WIDGET_SEPARATOR, 700456, 700459),
    METHOD_ROW(nullptr, 0, 0, WIDGET_PAGE_CONTAINER, 700456, 700460),
    METHOD_ROW(OnUpdateMethodStorage, STR_FLASH_VIA_STORAGE, kText, WIDGET_BUTTON, 700460, 700461),
    METHOD_ROW(nullptr, 0, 0, WIDGET_IMAGE_BOX, 700460, 700462),
    METHOD_ROW(OnUpdateMethodInternet, STR_FLASH_VIA_INTERNET, kText, WIDGET_BUTTON, 700460,
               700463),
    METHOD_ROW(OnUpdateMethodNext, STR_FLASH_NEXT, kText, WIDGET_BUTTON, 700456, 700464),
    {nullptr, 0, 0, 0, 0, 0, 0},
};
UINT32 mMethodRowCount = sizeof(mMethodRows) / sizeof(mMethodRows[0]);

// The list sits at the origin of its holder and is 300 high like it. Width has to match the
// holder's in mFlashStyles, 180 for the drives and 660 for the files.
#define LIST_BOX(Key, Width)                                                                       \
  BOX_ROWS(Key, 0, 0, Width, 300), StyleRow(Key, PROP_FONT_SIZE, 14),                              \
      StyleRow(Key, PROP_TEXT_COLOUR, 0xFFFFFFFF),                                                 \
      StyleRow(Key, PROP_FOCUSED_TEXT_COLOUR, 0xFF1CECFE), StyleSetEnd(Key)

constexpr UINT32 kWhite = 0xFFFFFFFF;
// BUTTON_BOX and LIST_BOX spell this value out for focused text, so a new accent colour has to be
// changed there too.
constexpr UINT32 kCyan = 0xFF1CECFE;
constexpr UINT32 kGrey = 0xFFB0B0B0;
constexpr UINT32 kPanel = 0xFF2B2C2D;

// The page on the 1024 x 768 design: the running firmware on top, the drive
// and file lists side by side, the image's information and the help below,
// the progress bar at y 640.
const StyleEntry mFlashStyles[] = {
    FILLED_BOX(702464, 0, 0, 1024, 768, 0xFF161718),
    FILLED_BOX(702465, 0, 0, 1024, 60, kPanel),
    FILLED_BOX(702466, 944, 12, 60, 36, 0xFFE0262A),
    FILLED_BOX(702467, 0, 60, 1024, 3, kCyan),
    TEXT_BOX(702468, 20, 15, 600, 30, 20, kWhite),
    FILLED_BOX(702469, 0, 680, 1024, 2, 0xFF3A3B3C),
    TEXT_BOX(702470, 20, 72, 200, 28, 18, kCyan),
    TEXT_BOX(702471, 20, 104, 320, 24, 14, kWhite),
    TEXT_BOX(702472, 350, 104, 320, 24, 14, kWhite),
    TEXT_BOX(702473, 680, 104, 320, 24, 14, kWhite),
    TEXT_BOX(702474, 20, 134, 980, 24, 14, kGrey),
    TEXT_BOX(702475, 20, 200, 180, 24, 14, kCyan),
    TEXT_BOX(702476, 220, 200, 660, 24, 14, kCyan),
    PLAIN_BOX(702477, 800, 164, 200, 35),
    BUTTON_BOX(702478, 0, 0, 200),
    FILLED_BOX(702479, 20, 196, 984, 2, 0xFF3A3B3C),
    PLAIN_BOX(702480, 20, 164, 400, 30),
    FILLED_BOX(702481, 0, 7, 16, 16, kCyan),
    TEXT_BOX(702482, 24, 0, 370, 30, 16, kWhite),
    FILLED_BOX(702483, 20, 228, 180, 300, kPanel),
    FILLED_BOX(702484, 220, 228, 660, 300, kPanel),
    LIST_BOX(702485, 180),
    LIST_BOX(702486, 660),
    PLAIN_BOX(702487, 20, 528, 480, 88),
    FILLED_BOX(702488, 0, 4, 16, 16, kCyan),
    TEXT_BOX(702489, 24, 0, 300, 24, 16, kCyan),
    TEXT_BOX(702490, 0, 26, 480, 20, 13, kWhite),
    TEXT_BOX(702491, 0, 46, 480, 20, 13, kWhite),
    TEXT_BOX(702492, 0, 66, 480, 20, 13, kWhite),
    PLAIN_BOX(702493, 520, 528, 484, 88),
    FILLED_BOX(702494, 0, 4, 16, 16, kCyan),
    TEXT_BOX(702495, 24, 0, 300, 24, 16, kCyan),
    TEXT_BOX(702496, 0, 28, 484, 60, 12, kGrey),
    TEXT_BOX(702497, 20, 616, 770, 22, 14, kCyan),
    StyleRow(702498, PROP_X, 20),
    StyleRow(702498, PROP_Y, 640),
    StyleRow(702498, PROP_WIDTH, 770),
    StyleRow(702498, PROP_HEIGHT, 20),
    StyleRow(702498, PROP_BACKGROUND, kCyan),
    StyleSetEnd(702498),
    PLAIN_BOX(702499, 870, 700, 134, 40),
    BUTTON_BOX(702500, 0, 0, 130),
    StyleTableEnd(),
};

// The update-method page: a 512 x 340 panel at (256, 229) over a dimmed
// backdrop. Its node ids follow the local ids, gap (700454) included.
const StyleEntry mMethodStyles[] = {
    PLAIN_BOX(MethodNode(700453), 0, 0, 1024, 768),
    BOX_ROWS(MethodNode(700455), 0, 0, 1024, 768),
    StyleRow(MethodNode(700455), PROP_BACKGROUND, 0xFF000000),
    StyleRow(MethodNode(700455), PROP_ALPHA, 70),
    StyleSetEnd(MethodNode(700455)),
    FILLED_BOX(MethodNode(700456), 256, 229, 512, 340, kPanel),
    TEXT_BOX(MethodNode(700457), 16, 12, 480, 30, 18, kWhite),
    TEXT_BOX(MethodNode(700458), 16, 52, 480, 40, 14, kWhite),
    FILLED_BOX(MethodNode(700459), 0, 100, 512, 2, kCyan),
    PLAIN_BOX(MethodNode(700460), 0, 140, 512, 40),
    BUTTON_BOX(MethodNode(700461), 36, 0, 200),
    FILLED_BOX(MethodNode(700462), 255, 0, 2, 35, 0xFF727271),
    BUTTON_BOX(MethodNode(700463), 276, 0, 200),
    BUTTON_BOX(MethodNode(700464), 191, 285, 130),
    StyleTableEnd(),
};

/// Buttons 0x10015, text rows without a handler 0x10013, the lists 0x10029.
UINT32 FlashRowKind(const NodeTemplate *Row) {
  // These rows are picked out by local id because the general tests below would give them another
  // kind: the Internet button would be an ordinary button with 0x10015, while the root, the lists
  // and the progress bar have no string and would get 0.
  switch (Row->LocalId) {
  case FLASH_LOCAL_ROOT:
    return 0x41006;
  case FLASH_LOCAL_INTERNET_BUTTON:
    return 0x10028;
  case FLASH_LOCAL_DRIVE_LIST:
  case FLASH_LOCAL_FILE_LIST:
    return 0x10029;
  case 700450:
    return 0x10121;
  default:
    break;
  }
  // Buttons carry a string too, so this test has to come before the string test. The exit button
  // gets 0x10015, the title 0x10013 and an image box 0.
  if (Row->WidgetType == WIDGET_BUTTON) {
    return 0x10015;
  }
  return Row->StringId != 0 ? 0x10013 : 0;
}

// No row of this page needs a kind of its own, so the widget type and the string decide alone; the
// root has no string and gets 0.
UINT32 MethodRowKind(const NodeTemplate *Row) {
  if (Row->WidgetType == WIDGET_BUTTON) {
    return 0x10015;
  }
  return Row->StringId != 0 ? 0x10013 : 0;
}

// The record type chosen here matters to SetListHandler, which casts a node's binding data to
// ROW_RECORD_EX.
const PAGE_BUILD_RULES mFlashRules = {PAGE_RECORD_ROW_EX, 0, FlashRowKind, mFlashStyles};
const PAGE_BUILD_RULES mMethodRules = {PAGE_RECORD_ROW_EX, 0, MethodRowKind, mMethodStyles};
// One block for each page, used again by every build. The old contents have to be released before
// BuildTemplatePage fills the block anew, which is why both builders start with their free
// function.
TEMPLATE_PAGE mFlashPageBlock = {};
TEMPLATE_PAGE mMethodPageBlock = {};

// Walks the siblings in a loop and goes into the children by recursion, so one call on the root
// reaches the whole tree. The progress bar gets 212 and all other nodes, texts and images
// included, the option list kind.
VOID MarkEditKinds(LayoutNode *Node) {
  for (; Node != nullptr; Node = Node->NextSibling) {
    Node->EditKind = Node->WidgetType == WIDGET_PROGRESS_BAR ? 212u : (UINT32)EDIT_KIND_OPTION_LIST;
    MarkEditKinds(Node->FirstChild);
  }
}

/// A list's events (fill, choice, leave) go to its list handler, which makes it a row with a
/// handler.
VOID SetListHandler(LayoutNode *Root, UINT32 NodeId, NODE_LIST_HANDLER Handler) {
  LayoutNode *List = NodeFindById(Root, NodeId);
  NodeBinding *Binding = NodeGetBinding(List);
  // Without binding data there is no record to hold the handler, so HasHandler stays as it was and
  // never promises a handler that isn't set.
  if (Binding != nullptr && Binding->Data != nullptr) {
    static_cast<ROW_RECORD_EX *>(Binding->Data)->ListHandler = Handler;
    List->HasHandler = 1;
  }
}

} // namespace

// Rebuilds the flash page from the current state. On failure the builder's status is returned and
// gFlashPage stays NULL, because the old page is already gone by then.
EFI_STATUS BuildZoFlashPage(VOID) {
  FreeFlashPage();
  if (!FlashState()->Internet) {
    static const UINT32 kInternetRows[] = {FLASH_LOCAL_INTERNET_HOLDER, FLASH_LOCAL_INTERNET_BUTTON,
                                           FLASH_LOCAL_INTERNET_SEPARATOR};
    // The holder, its button and the separator leave the shared table, so a later build can't
    // bring them back. Internet has to be settled before the first build; the same goes for
    // NoSmallLogo below.
    NodeTemplateRemoveRows(mFlashRows, &mFlashRowCount, kInternetRows, 3);
  }
  if (FlashState()->NoSmallLogo) {
    static const UINT32 kLogoRow[] = {FLASH_LOCAL_SMALL_LOGO};
    NodeTemplateRemoveRows(mFlashRows, &mFlashRowCount, kLogoRow, 1);
  }
  // Without a volume the lists are left out of this build only.
  NodeTemplate Rows[sizeof(mFlashRows) / sizeof(mFlashRows[0])];
  UINT32 Count = mFlashRowCount;
  // Rows has room for the full table and mFlashRowCount can only shrink, so the copy fits. The
  // count includes the end row, so the copy is terminated as well.
  CopyMem(Rows, mFlashRows, Count * sizeof(NodeTemplate));
  // UsbPresent may differ at the next build, hence the work on the copy. Only the two list boxes
  // go; their holders remain, so the empty panels are still drawn.
  if (!FlashState()->UsbPresent) {
    static const UINT32 kListRows[] = {FLASH_LOCAL_DRIVE_LIST, FLASH_LOCAL_FILE_LIST};
    NodeTemplateRemoveRows(Rows, &Count, kListRows, 2);
  }
  EFI_STATUS Status = BuildTemplatePage(Rows, Count, &mFlashRules, &mFlashPageBlock);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gFlashPage = mFlashPageBlock.Root;
  // The same value that FlashRowKind gives for the root row; the two have to stay in step.
  gFlashPage->Binding->Kind = 0x41006;
  MarkEditKinds(gFlashPage);
  // The list rows have no handler in the table. Their handlers go into the built records instead,
  // so this has to be repeated after every build.
  SetListHandler(gFlashPage, FlashNode(FLASH_LOCAL_DRIVE_LIST), OnFlashDriveChosen);
  SetListHandler(gFlashPage, FlashNode(FLASH_LOCAL_FILE_LIST), OnFlashFileChosen);
  if (FlashState()->Internet) {
    // The button reads "Internet (Offline)" until the network road is up.
    CHAR16 *Offline = HiiFetchString(HII_HANDLE_ENGINE, STR_FLASH_INTERNET_OFFLINE, nullptr);
    // The offline text replaces the button's own string, so the button's row needs no second
    // string id. The fetched copy belongs to this function and is released right after it is
    // stored.
    FlashStoreText(STR_FLASH_INTERNET_BUTTON, Offline);
    FreeAndNull(&Offline);
    LayoutNode *Button = NodeFindById(gFlashPage, FLASH_NODE_INTERNET_BUTTON);
    if (Button != nullptr) {
      // The page was built before the string changed, so the button has to be made again to show
      // the new text. The rebuild request is set after the node is marked and before the pending
      // work is applied.
      NodeTreeMarkChanged(Button);
      Button->PendingUpdate = PENDING_REBUILD;
      // Pending work is applied at once only if the button already has a widget; otherwise the
      // request stays on the node.
      if (Button->Widget != nullptr) {
        NodeTreeApplyPending(Button);
      }
    }
  }
  return EFI_SUCCESS;
}

// Builds the page that asks for the update method. It passes its table to the builder directly,
// with no copy, because its only optional rows depend on Internet and are removed for good.
EFI_STATUS BuildUpdateMethodPage(VOID) {
  FreeUpdateMethodPage();
  if (!FlashState()->Internet) {
    static const UINT32 kInternetRows[] = {METHOD_LOCAL_DIVIDER, METHOD_LOCAL_INTERNET};
    // The divider goes along with the Internet button, since it only parts that button from the
    // storage button. The storage button keeps its place at x 36 and the Next button is not
    // affected.
    NodeTemplateRemoveRows(mMethodRows, &mMethodRowCount, kInternetRows, 2);
  }
  EFI_STATUS Status =
      BuildTemplatePage(mMethodRows, mMethodRowCount, &mMethodRules, &mMethodPageBlock);
  // gUpdateMethodPage is still NULL here from the free at the top, so MethodNodeById finds nothing
  // after a failed build.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gUpdateMethodPage = mMethodPageBlock.Root;
  MarkEditKinds(gUpdateMethodPage);
  return EFI_SUCCESS;
}

VOID FreeFlashPage(VOID) {
  // The flash page may be standing in for setup's main page, so the main page has to be current
  // again before the nodes are released. Otherwise the current page and focus could point into
  // freed memory.
  FlashGiveBackMainPage();
  PopupFreePage(&mFlashPageBlock);
  gFlashPage = nullptr;
}

// This page never replaces the main page in this code, so it has nothing to give back before its
// block is released.
VOID FreeUpdateMethodPage(VOID) {
  PopupFreePage(&mMethodPageBlock);
  gUpdateMethodPage = nullptr;
}

LayoutNode *FlashNodeById(UINT32 NodeId) {
  if (gFlashPage == nullptr) {
    return nullptr;
  }
  // The root's own id is compared here and the search is left to find the nodes under it, so a
  // caller can ask for the root like any other node.
  return gFlashPage->Id == NodeId ? gFlashPage : NodeFindById(gFlashPage, NodeId);
}

LayoutNode *MethodNodeById(UINT32 NodeId) {
  // The root gets no separate comparison here, unlike in FlashNodeById; a caller that needs it has
  // gUpdateMethodPage.
  return gUpdateMethodPage != nullptr ? NodeFindById(gUpdateMethodPage, NodeId) : nullptr;
}
