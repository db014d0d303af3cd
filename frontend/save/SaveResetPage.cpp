// The Save & reset and Last modified pages. Each opening builds its tree
// anew, so the list's fill (run when the list's widget is made) always shows
// the differences or the log of that moment.
#include "frontend/save/SaveResetPage.h"

#include "engine/HiiHelpers.h"
#include "engine/ui/BrowserControls.h"
#include "engine/ui/TextScreen.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/nodes/PageBuilder.h"
#include "frontend/nodes/PageRoots.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "frontend/save/ChangeList.h"
#include "frontend/save/EventLog.h"
#include "frontend/save/SaveReset.h"
#include "gui/app/Application.h"
#include "platform/Memory.h"
#include "resources/OrnSetupStrings.h"

// Builds two overlay pages from row templates and one shared style table, and fills the list on
// each with text. Opening a page frees its previous tree, builds a new one, hooks the fill handler
// to the list, and only then creates the widgets, binds them and shows the page. The list asks for
// its rows through that handler, which copies them from the change list or the stored log into the
// list's record. Ok runs the save and, on success, asks the application to quit with a reset;
// Cancel only returns to the main page. Two static page objects own the trees, and the global root
// pointers merely refer to them.
LayoutNode *gLastModifiedPage = nullptr;

namespace {

constexpr UINT32 kTextValueKind = 105;
constexpr UINT32 kListValueKind = 106;
constexpr UINT32 kEditKind = 202;
constexpr UINT32 kTextRowKind = 0x10030;
constexpr UINT32 kListRowKind = 0x1001E;

// Style keys: both pages share the layout, so they share the keys.
enum : UINT32 {
  // The values count up from here, so kKeyList is 0xA107. They do double duty: they tie a template
  // row to its style set and are the ids given to NodeFindById, which is not searched by the
  // SAVE_RESET_ROW_ local ids.
  kKeyRoot = 0xA100,
  kKeyBackdrop,
  kKeyPanel,
  kKeyColumn,
  kKeyTitle,
  kKeyMessage,
  kKeyRule,
  kKeyList,
  kKeyOk,
  kKeyCancel,
};

// Serves Cancel on both pages. It only changes the page shown: edits already in the variable cache
// are not undone here.
VOID OnCancelRow(NodeBinding *Binding, VOID *Data) {
  (VOID) Data;
  if (Binding == NODE_NO_BINDING) {
    return;
  }
  // The pending image lives only until the next fill; nothing is written.
  ShowPage(gMainPage, gReturnBinding);
}

// The eight rows both pages start with. The fifth field names the parent's local id and the sixth
// the row's own, and each parent stands before its children: title, message, rule and list hang
// under the column 0xA003, the rest under the root. The list row has no handler here; BuildPage
// attaches one, as it differs per page.
#define SAVE_RESET_FRAME_ROWS(TitleId, MessageId)                                                  \
  {nullptr, 0, 0, 2010, 0, SAVE_RESET_ROW_ROOT, kKeyRoot},                                         \
      {nullptr, 0, 0, 1005, SAVE_RESET_ROW_ROOT, 0xA001, kKeyBackdrop},                            \
      {nullptr, 0, 0, 1005, SAVE_RESET_ROW_ROOT, 0xA002, kKeyPanel},                               \
      {nullptr, 0, 0, 2004, SAVE_RESET_ROW_ROOT, 0xA003, kKeyColumn},                              \
      {nullptr, TitleId, kTextValueKind, 1001, 0xA003, SAVE_RESET_ROW_TITLE, kKeyTitle},           \
      {nullptr, MessageId, kTextValueKind, 1001, 0xA003, 0xA006, kKeyMessage},                     \
      {nullptr, 0, 0, 1018, 0xA003, 0xA005, kKeyRule}, {                                           \
    nullptr, 0, kListValueKind, 1004, 0xA003, SAVE_RESET_ROW_LIST, kKeyList                        \
  }

// The buttons are children of the root, not of the column, so their positions share the panel's
// coordinates: 594 + 35 = 629 ends above the panel's lower edge at 229 + 410 = 639.
const NodeTemplate mSaveResetRows[] = {
    SAVE_RESET_FRAME_ROWS(STR_SAVE_AND_RESET, STR_SAVE_AND_RESET_QUERY),
    {OnSaveResetOk, STR_BUTTON_OK, kTextValueKind, 1002, SAVE_RESET_ROW_ROOT, SAVE_RESET_ROW_OK,
     kKeyOk},
    {OnCancelRow, STR_BUTTON_CANCEL, kTextValueKind, 1002, SAVE_RESET_ROW_ROOT,
     SAVE_RESET_ROW_CANCEL, kKeyCancel},
};

const NodeTemplate mLastModifiedRows[] = {
    SAVE_RESET_FRAME_ROWS(STR_FE_LAST_MODIFIED_TITLE, STR_FE_LAST_MODIFIED_MESSAGE),
    // The Last modified page's Cancel sits where the other's is, with the other's local id.
    {OnCancelRow, STR_BUTTON_CANCEL, kTextValueKind, 1002, SAVE_RESET_ROW_ROOT, SAVE_RESET_ROW_OK,
     kKeyCancel},
};

const EFI_GUID mSetupFont = {
    0x10131007, 0x9EDD, 0x469F, {0xA0, 0x7A, 0x6D, 0x87, 0x5C, 0x1F, 0xF8, 0x5F}};

// Sets no fixed height, as the text decides it; the width of 512 equals the column's. The macro
// closes its own style set, so a use needs only a comma after it.
#define SAVE_RESET_TEXT_STYLE(Key, Size)                                                           \
  StyleRow(Key, PROP_X, 0), StyleRow(Key, PROP_Y, 0), StyleRow(Key, PROP_WIDTH, 512),              \
      StyleRow(Key, PROP_HEIGHT_FOLLOWS_CONTENT, 1), StyleRow(Key, PROP_FONT_SIZE, Size),          \
      StyleRow(Key, PROP_TEXT_COLOUR, 0xFFFFFFFF), StyleSetEnd(Key)

// Only X differs between the buttons. Ok spans 498 to 628 and Cancel 638 to 768, which leaves a
// gap of 10 and lines Cancel up with the column's right edge, 256 + 512. A new width needs both X
// values worked out again.
#define SAVE_RESET_BUTTON_STYLE(Key, X)                                                            \
  StyleRow(Key, PROP_X, X), StyleRow(Key, PROP_Y, 594), StyleRow(Key, PROP_WIDTH, 130),            \
      StyleRow(Key, PROP_HEIGHT, 35), StyleRow(Key, PROP_FONT_SIZE, 14),                           \
      StyleRow(Key, PROP_TEXT_ALIGN, 1), StyleRow(Key, 328, 1),                                    \
      StyleRow(Key, PROP_TEXT_COLOUR, 0xFFFFFFFF),                                                 \
      StyleRow(Key, PROP_HOVERED_TEXT_COLOUR, 0xFF1CECFE),                                         \
      StyleRow(Key, PROP_FOCUSED_TEXT_COLOUR, 0xFFFFFFFF),                                         \
      StyleRow(Key, PROP_HOVERED_FOCUSED_TEXT_COLOUR, 0xFFFFFFFF), StyleRow(Key, PROP_FILL, 1),    \
      StyleRow(Key, PROP_OUTLINE, 1), StyleRow(Key, PROP_SHADOW, 1),                               \
      StyleRow(Key, 1000, 0xFFFFFFFF), StyleRow(Key, 1001, 0xCC1CECFE),                            \
      StyleRow(Key, 1002, 0xFF727271), StyleRow(Key, 1003, 0xCC1CECFE),                            \
      StyleRow(Key, 1004, 0xCC1CECFE), StyleRow(Key, 1005, 1), StyleRow(Key, 1006, 0xCC1CECFE),    \
      StyleRow(Key, 1007, 1), StyleRow(Key, 1008, 1), StyleRow(Key, 1009, 0xCC1CECFE),             \
      StyleSetEnd(Key)

// Each key's rows stand together and close with StyleSetEnd for the same key; StyleTableEnd closes
// the whole table. Both pages use it through mRules, so a change here shows on both, though the Ok
// set matches no row of the Last modified page.
const StyleEntry mSaveResetStyles[] = {
    // 786 high, as the page has always been: the page container clips nothing below 768.
    StyleRow(kKeyRoot, PROP_X, 0),
    StyleRow(kKeyRoot, PROP_Y, 0),
    StyleRow(kKeyRoot, PROP_WIDTH, 1024),
    StyleRow(kKeyRoot, PROP_HEIGHT, 786),
    StyleSetEnd(kKeyRoot),
    StyleRow(kKeyBackdrop, PROP_X, 0),
    StyleRow(kKeyBackdrop, PROP_Y, 0),
    StyleRow(kKeyBackdrop, PROP_WIDTH, 1024),
    StyleRow(kKeyBackdrop, PROP_HEIGHT, 768),
    StyleRow(kKeyBackdrop, PROP_BACKGROUND, 0xFF000000),
    StyleRow(kKeyBackdrop, PROP_ALPHA, 70),
    StyleSetEnd(kKeyBackdrop),
    StyleRow(kKeyPanel, PROP_X, 0),
    StyleRow(kKeyPanel, PROP_Y, 229),
    StyleRow(kKeyPanel, PROP_WIDTH, 1024),
    StyleRow(kKeyPanel, PROP_HEIGHT, 410),
    StyleRow(kKeyPanel, PROP_BACKGROUND, 0xFF2B2C2D),
    StyleSetEnd(kKeyPanel),
    StyleRow(kKeyColumn, PROP_X, 256),
    StyleRow(kKeyColumn, PROP_Y, 239),
    StyleRow(kKeyColumn, PROP_WIDTH, 512),
    StyleRow(kKeyColumn, PROP_HEIGHT, 360),
    StyleSetEnd(kKeyColumn),
    SAVE_RESET_TEXT_STYLE(kKeyTitle, 18),
    SAVE_RESET_TEXT_STYLE(kKeyMessage, 14),
    StyleRow(kKeyRule, PROP_TEXT_COLOUR, 0xFF777777),
    StyleRow(kKeyRule, PROP_WIDTH, 512),
    StyleRow(kKeyRule, PROP_HEIGHT, 10),
    StyleSetEnd(kKeyRule),
    StyleRow(kKeyList, PROP_X, 0),
    StyleRow(kKeyList, PROP_Y, 0),
    StyleRow(kKeyList, PROP_WIDTH, 512),
    StyleRow(kKeyList, PROP_HEIGHT, 240),
    StyleRow(kKeyList, PROP_MARGIN_X, 0),
    StyleRow(kKeyList, 347, 0),
    StyleRow(kKeyList, 341, 240),
    StyleRow(kKeyList, PROP_TEXT_COLOUR, 0xFFFFFFFF),
    StyleRow(kKeyList, PROP_BACKGROUND, 0),
    StyleRow(kKeyList, PROP_HOVERED_TEXT_COLOUR, 0xFF1CECFE),
    StyleRow(kKeyList, PROP_FOCUSED_TEXT_COLOUR, 0xFF1CECFE),
    StyleRow(kKeyList, 1016, 0xFFFFFFFF),
    StyleRow(kKeyList, 1017, 0),
    StyleRow(kKeyList, 1018, 0xFFFFFFFF),
    StyleRow(kKeyList, 1019, 0x991CECFE),
    StyleRow(kKeyList, 1020, 0xFFFFFFFF),
    StyleRow(kKeyList, 1021, 0x661CECFE),
    StyleRow(kKeyList, PROP_FONT_SIZE, 14),
    StyleRow(kKeyList, PROP_TEXT_ALIGN, 0),
    StyleGuidRow(kKeyList, PROP_FONT, mSetupFont),
    StyleRow(kKeyList, 333, 0),
    StyleRow(kKeyList, PROP_FILL, 0),
    StyleRow(kKeyList, PROP_OUTLINE, 0),
    StyleRow(kKeyList, PROP_SHADOW, 0),
    StyleSetEnd(kKeyList),
    SAVE_RESET_BUTTON_STYLE(kKeyOk, 498),
    SAVE_RESET_BUTTON_STYLE(kKeyCancel, 638),
    StyleTableEnd(),
};

// The list is told by its local id before the value kind is looked at, since its kind 106 would
// otherwise give 0. Title, message and buttons, all of kind 105, give kTextRowKind; the remaining
// frame rows give 0.
UINT32 RowKind(const NodeTemplate *Row) {
  if (Row->LocalId == SAVE_RESET_ROW_LIST) {
    return kListRowKind;
  }
  return Row->ValueKind == kTextValueKind ? kTextRowKind : 0;
}

// PAGE_RECORD_ROW_EX is what the casts to ROW_RECORD_EX in this code rest on, and IsFillRequest
// tests for the same form. Change them together.
const PAGE_BUILD_RULES mRules = {PAGE_RECORD_ROW_EX, 0, RowKind, mSaveResetStyles};

// Zeroed at start, and BuildPage frees before it builds, so the helpers called by FreePage have to
// cope with a NULL Root on the first opening.
TEMPLATE_PAGE mSaveResetPage = {};
TEMPLATE_PAGE mLastModified = {};

ROW_RECORD_EX *ListRecordOf(LayoutNode *Root) {
  NodeBinding *Binding = NodeGetBinding(NodeFindById(Root, kKeyList));
  return Binding != nullptr ? static_cast<ROW_RECORD_EX *>(Binding->Data) : nullptr;
}

// The list's texts go first, because their record is reached through the tree that PopupFreePage
// then takes down.
VOID FreePage(TEMPLATE_PAGE *Page) {
  RowRecordFreeTexts(ListRecordOf(Page->Root));
  PopupFreePage(Page);
}

/**
  Gives the list record a new copy of each of Count texts (selected index
  0), or the single "no changes" row without a text. A text that cannot be
  copied leaves its row empty.
**/
VOID FillListRecord(ROW_RECORD_EX *Record, CHAR16 *CONST *Texts, UINTN Count) {
  // A record may be filled more than once, so the texts of the previous fill are released before
  // TextList is overwritten.
  RowRecordFreeTexts(Record);
  Record->Index = 0;
  CHAR16 *NoChange = nullptr;
  // Treats the single message as an array of one, so the copy loop below serves both cases. The
  // record gets its own duplicate, which is why NoChange can be freed at the end.
  if (Count == 0) {
    NoChange = HiiFetchString(HII_HANDLE_ENGINE, STR_FE_NO_CHANGES, nullptr);
    Texts = &NoChange;
    Count = 1;
  }
  Record->TextList = static_cast<CHAR16 **>(MemAllocZeroed(Count * sizeof(CHAR16 *)));
  if (Record->TextList != nullptr) {
    Record->TextCount = (UINT32)Count;
    for (UINTN Index = 0; Index < Count; ++Index) {
      Record->TextList[Index] = Texts[Index] != nullptr ? WideStrDup(Texts[Index]) : nullptr;
    }
  }
  FreeAndNull(&NoChange);
}

/// TRUE for the fill request (-1); a list box reports a 16-bit index.
BOOLEAN IsFillRequest(NodeBinding *Binding, ROW_LIST_EVENT *Event) {
  // The sentinel is ruled out before Binding is dereferenced, and the record form is checked so
  // that the handlers may cast Data.
  if (Binding == nullptr || Binding == NODE_NO_BINDING || Binding->Data == nullptr ||
      Binding->RecordForm != PAGE_RECORD_ROW_EX || Event == nullptr) {
    return FALSE;
  }
  INT16 Request = 0;
  // Reads just the first 16 bits of the event as a signed number: 0xFFFF is -1 and asks for a
  // fill, while a chosen row such as 3 is ignored.
  CopyMem(&Request, Event, sizeof(Request));
  return Request == -1;
}

VOID SetEditKinds(TEMPLATE_PAGE *Page) {
  for (UINT32 Index = 0; Index < Page->Count; ++Index) {
    Page->Block[Index].EditKind = kEditKind;
  }
}

LayoutNode *BuildPage(const NodeTemplate *Rows, UINT32 Count, TEMPLATE_PAGE *Page,
                      NODE_LIST_HANDLER Fill) {
  // Frees the old tree even if the new build then fails. The global root is stale until the caller
  // stores the result, so callers assign it at once; a NULL result clears it.
  FreePage(Page);
  if (EFI_ERROR(BuildTemplatePage(Rows, Count, &mRules, Page))) {
    return nullptr;
  }
  SetEditKinds(Page);
  LayoutNode *List = NodeFindById(Page->Root, kKeyList);
  ROW_RECORD_EX *Record = ListRecordOf(Page->Root);
  // Must happen before NodeTreeCreateWidgets, since the list asks for its rows while its widget is
  // made; a handler set later would miss that request.
  if (List != nullptr && Record != nullptr) {
    Record->ListHandler = Fill;
    List->HasHandler = 1;
  }
  return Page->Root;
}

// Widgets are created first, then bound, then shown. A NULL root from a failed build leaves the
// current page up, and FocusKey 0 passes no binding to focus.
VOID ShowBuilt(LayoutNode *Root, UINT32 FocusKey) {
  if (Root == nullptr) {
    return;
  }
  NodeTreeCreateWidgets(Root);
  NodeTreeBind(Root, NODE_BIND_PASS_BIND);
  ShowPage(Root, FocusKey != 0 ? NodeGetBinding(NodeFindById(Root, FocusKey)) : nullptr);
}

} // namespace

VOID SaveResetDialog(VOID) {
  // Only builds the tree and does not show it; OpenSaveResetPage does both.
  gSaveResetDialog = BuildPage(mSaveResetRows, sizeof(mSaveResetRows) / sizeof(mSaveResetRows[0]),
                               &mSaveResetPage, OnSaveResetList);
}

VOID BuildLastModifiedPage(VOID) {
  gLastModifiedPage =
      BuildPage(mLastModifiedRows, sizeof(mLastModifiedRows) / sizeof(mLastModifiedRows[0]),
                &mLastModified, OnLastModifiedList);
}

// The globals are cleared as well, because they would otherwise still point at the freed roots.
VOID FreeSaveResetPages(VOID) {
  FreePage(&mSaveResetPage);
  FreePage(&mLastModified);
  gSaveResetDialog = nullptr;
  gLastModifiedPage = nullptr;
}

VOID OpenSaveResetPage(VOID) {
  SaveResetDialog();
  ShowBuilt(gSaveResetDialog, kKeyOk);
}

VOID OpenLastModifiedPage(VOID) {
  BuildLastModifiedPage();
  ShowBuilt(gLastModifiedPage, 0);
}

VOID OnSaveResetList(IN NodeBinding *Binding, IN ROW_LIST_EVENT *Event) {
  if (!IsFillRequest(Binding, Event)) {
    return;
  }
  // Without memory for a line the lines found so far are shown.
  (VOID) BuildChangeRecords();
  // The record receives copies, so it stays valid when SaveResetCommit later empties and rebuilds
  // gChangeList. An empty list shows the "no changes" row.
  FillListRecord(static_cast<ROW_RECORD_EX *>(Binding->Data), gChangeList.Lines,
                 gChangeList.Lines != nullptr ? gChangeList.Count : 0);
}

VOID OnLastModifiedList(IN NodeBinding *Binding, IN ROW_LIST_EVENT *Event) {
  if (!IsFillRequest(Binding, Event)) {
    return;
  }
  EVENT_LOG_ROWS Rows = {};
  (VOID) EventLogRead(&Rows);
  // The first row shown is the save's time stamp, as the log stores it ahead of the change lines.
  // An absent or unreadable log leaves Rows empty and gives the "no changes" row.
  FillListRecord(static_cast<ROW_RECORD_EX *>(Binding->Data), Rows.Rows,
                 Rows.Rows != nullptr ? Rows.Count : 0);
  EventLogFreeRows(&Rows);
}

VOID OnSaveResetOk(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Data;
  if (Binding == NODE_NO_BINDING) {
    return;
  }
  // A refused or failed save goes back to the main page without a reset, so the user can go on
  // editing.
  if (EFI_ERROR(SaveResetCommit())) {
    ShowPage(gMainPage, gReturnBinding);
    return;
  }
  // Reached only after a successful save. The reset is not done here: the flag records the wish,
  // and quit asks the application to end.
  gResetOnExit = TRUE;
  CApplication::GetInstance()->quit = TRUE;
}
