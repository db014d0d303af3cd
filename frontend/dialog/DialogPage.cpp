/*
 * Keeps one dialog page and changes its texts, button kind and number of buttons in place instead
 * of building a page per question. BuildDialogPage turns the row and style tables into nodes held
 * by mDialog, and gDialogPage points at their root. The setters look a row up by local id in the
 * live tree and write to the record behind its binding; when the page or the row is missing, the
 * write is skipped. While "Cancel" is cut out of the tree those lookups miss it, so
 * DialogSetSingleButton(FALSE) has to come before its text or kind is set.
 */
#include "frontend/dialog/DialogPage.h"

#include "frontend/dialog/DialogStyles.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/nodes/PageBuilder.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "frontend/shell/Shell.h"
#include "gui/core/Element.h"
#include "resources/OrnSetupStrings.h"

UINT16 *gPendingBootOrder = nullptr;
UINTN gPendingBootOrderSize = 0;

namespace {

// The empty initialiser leaves the words other than title and message at zero.
constexpr DialogTextSet TextSet(UINT16 Title, UINT16 Message) {
  DialogTextSet Set = {};
  Set.Words[DIALOG_TEXT_TITLE_WORD] = Title;
  Set.Words[DIALOG_TEXT_MESSAGE_WORD] = Message;
  return Set;
}

} // namespace

// Indexed by the DIALOG_TEXT_ enum, so the rows must keep its order: DIALOG_TEXT_GENERAL_HELP is 8
// and picks the ninth row. A missing row would still compile, shifting the later texts and leaving
// the last set zero.
const DialogTextSet gDialogTextSets[DIALOG_TEXT_SET_COUNT] = {
    TextSet(STR_LOAD_PREVIOUS_VALUES, STR_LOAD_PREVIOUS_VALUES_QUERY),
    TextSet(STR_LOAD_FAILSAFE_DEFAULTS, STR_LOAD_FAILSAFE_DEFAULTS_QUERY),
    TextSet(STR_LOAD_OPTIMIZED_DEFAULTS, STR_LOAD_OPTIMIZED_DEFAULTS_QUERY),
    TextSet(STR_SAVE_SETUP_VALUES, STR_SAVE_CONFIGURATION_QUERY),
    TextSet(STR_SAVE_AND_EXIT, STR_SAVE_AND_EXIT_QUERY),
    TextSet(STR_EXIT_WITHOUT_SAVING, STR_QUIT_WITHOUT_SAVING_QUERY),
    TextSet(STR_SAVE_AND_RESET, STR_SAVE_AND_RESET_QUERY),
    TextSet(STR_RESET_WITHOUT_SAVING, STR_RESET_WITHOUT_SAVING_QUERY),
    TextSet(STR_GENERAL_HELP_TITLE, STR_GENERAL_HELP_TEXT),
    TextSet(STR_FE_SAVE_USER_DEFAULTS, STR_SAVE_CONFIGURATION_QUERY),
    TextSet(STR_FE_RESTORE_USER_DEFAULTS, STR_FE_RESTORE_USER_DEFAULTS_QUERY),
    TextSet(STR_ERROR_TITLE, STR_INVALID_PASSWORD),
    TextSet(STR_WARNING_TITLE, STR_CLEAR_OLD_PASSWORD_QUERY),
    TextSet(STR_WARNING_TITLE, STR_FE_PASSWORDS_DIFFER),
    TextSet(STR_WARNING_TITLE, STR_SECURE_BOOT_ENABLED_NOTICE),
    TextSet(STR_ERROR_TITLE, STR_INVALID_INPUT_RANGE),
    TextSet(STR_WARNING_TITLE, STR_FE_RESERVED_BOOT_OPTION),
    TextSet(STR_WARNING_TITLE, STR_FE_BOOT_OPTION_NAME_RESERVED),
    TextSet(STR_WARNING_TITLE, STR_FE_SET_BOOT_OPTION_NAME),
    TextSet(STR_WARNING_TITLE, STR_FE_SET_DRIVER_OPTION_NAME),
};

const DialogTextSet gFrontEndHelpTextSet = TextSet(STR_GENERAL_HELP_TITLE, STR_FE_KEY_HELP);

namespace {

VOID OnDialogOkRow(NodeBinding *Binding, VOID *Data) {
  (VOID) Data;
  DialogPageOk(Binding);
}

VOID OnDialogCancelRow(NodeBinding *Binding, VOID *Data) {
  (VOID) Data;
  DialogPageCancel(Binding);
}

// "Ok" must stay at index 5 with "Cancel" right behind it, because RejoinCancelRow relinks the two
// by index. The last column is the key under which mDialogStyles lists the row's looks, so change
// both together.
const NodeTemplate mDialogRows[] = {
    {nullptr, 0, 0, 2010, 0, DIALOG_ROW_ROOT, 0x1000},
    {nullptr, 0, 0, 1005, DIALOG_ROW_ROOT, DIALOG_ROW_BACKDROP, 0x1001},
    {nullptr, 0, 0, 1005, DIALOG_ROW_ROOT, DIALOG_ROW_BAND, 0x1002},
    {nullptr, 0, 105, 1001, DIALOG_ROW_ROOT, DIALOG_ROW_TITLE, 0x1003},
    {nullptr, 0, 105, 1001, DIALOG_ROW_ROOT, DIALOG_ROW_MESSAGE, 0x1004},
    {OnDialogOkRow, STR_BUTTON_OK, 105, 1002, DIALOG_ROW_ROOT, DIALOG_ROW_OK, DIALOG_OK_BUTTON_ID},
    {OnDialogCancelRow, STR_BUTTON_CANCEL, 105, 1002, DIALOG_ROW_ROOT, DIALOG_ROW_CANCEL, 0x1006},
};

const EFI_GUID mFirstSetupFont = {
    0x10131007, 0x9EDD, 0x469F, {0xA0, 0x7A, 0x6D, 0x87, 0x5C, 0x1F, 0xF8, 0x5F}};

/// Not constant: a one-button message box moves the first button's x here.
StyleEntry mDialogStyles[] = {
    POPUP_ROOT_STYLE(0x1000),
    POPUP_BACKDROP_STYLE(0x1001),
    POPUP_BAND_STYLE(0x1002),
    // The title, in the first setup font.
    StyleRow(0x1003, PROP_X, 225),
    StyleRow(0x1003, PROP_Y, 239),
    StyleRow(0x1003, PROP_WIDTH, 600),
    StyleRow(0x1003, PROP_HEIGHT, 30),
    StyleRow(0x1003, PROP_FONT_SIZE, 18),
    StyleGuidRow(0x1003, PROP_FONT, mFirstSetupFont),
    StyleRow(0x1003, PROP_TEXT_COLOUR, 0xFFFFFFFF),
    StyleSetEnd(0x1003),
    POPUP_TEXT_STYLE(0x1004, 225, 279, 600, 240, 14, 0xFFFFFFFF),
    // "Ok" (its x first: DialogSetSingleButton writes it) and "Cancel".
    POPUP_BUTTON_STYLE(DIALOG_OK_BUTTON_ID, DIALOG_OK_X_PAIRED, 534),
    POPUP_BUTTON_STYLE(0x1006, 660, 534),
    StyleTableEnd(),
};

// Local ids 65 to 68 (title, message and the two buttons) take their text from the row record;
// root, backdrop and band, 62 to 64, get kind 0.
UINT32 DialogRowKind(const NodeTemplate *Row) {
  return Row->LocalId >= DIALOG_ROW_TITLE && Row->LocalId <= DIALOG_ROW_CANCEL
             ? DIALOG_ROW_TEXT_KIND
             : 0;
}

const PAGE_BUILD_RULES mDialogRules = {PAGE_RECORD_ROW, 0, DialogRowKind, mDialogStyles};

// Holds the page's node block and root; gDialogPage is a second pointer to that root and must be
// cleared whenever this is freed.
TEMPLATE_PAGE mDialog = {};

// The binding kind is checked too, so a gDialogPage that is not a page root is never written to as
// a dialog.
BOOLEAN DialogPageExists(VOID) {
  return gDialogPage != nullptr && NodeHasBinding(gDialogPage) &&
         gDialogPage->Binding->Kind == BINDING_KIND_PAGE_ROOT;
}

// The cast is unchecked: pass only nodes whose binding data is a ROW_RECORD. A null result covers
// a node without a binding as well as a binding without data.
ROW_RECORD *RowOf(LayoutNode *Node) {
  NodeBinding *Binding = NodeGetBinding(Node);
  return Binding != nullptr ? static_cast<ROW_RECORD *>(Binding->Data) : nullptr;
}

VOID SetRowText(LayoutNode *Node, UINT16 StringId) {
  ROW_RECORD *Row = RowOf(Node);
  if (Row != nullptr) {
    Row->StringId = StringId;
    // The record alone changes nothing on screen; this marks the node as needing its text redrawn.
    Node->PendingUpdate = PENDING_TEXT;
  }
}

VOID SetRowKind(LayoutNode *Node, UINT32 Kind) {
  ROW_RECORD *Row = RowOf(Node);
  if (Row != nullptr) {
    // The kind is not displayed, so no pending update is set.
    Row->Argument = Kind;
  }
}

// Searches the root's direct children only. The result is null without a page, and also for
// "Cancel" while a one-button box has it unlinked.
LayoutNode *DialogRow(UINT32 LocalId) {
  for (LayoutNode *Child = DialogPageExists() ? gDialogPage->FirstChild : nullptr; Child != nullptr;
       Child = Child->NextSibling) {
    if (Child->LocalId == LocalId) {
      return Child;
    }
  }
  return nullptr;
}

} // namespace

namespace {

/// Puts "Cancel" back behind "Ok" after a one-button box cut it out of the tree.
VOID RejoinCancelRow(VOID) {
  constexpr UINT32 kOkRow = 5;
  // The count check makes sure indexes 5 and 6 exist in the block before they are linked; without
  // a built page nothing happens.
  if (mDialog.Block != nullptr && mDialog.Count == sizeof(mDialogRows) / sizeof(mDialogRows[0])) {
    mDialog.Block[kOkRow].NextSibling = &mDialog.Block[kOkRow + 1];
  }
}

UINT16 RowText(UINT32 LocalId) {
  ROW_RECORD *Row = RowOf(DialogRow(LocalId));
  return Row != nullptr ? Row->StringId : 0;
}

} // namespace

VOID FreeDialogPage(VOID) {
  // "Cancel" goes with the others even while a one-button box runs.
  RejoinCancelRow();
  // The unlinked node must be back in the tree by now, so that a release that walks the tree
  // reaches its widget too.
  PopupFreePage(&mDialog);
  gDialogPage = nullptr;
}

VOID BuildDialogPage(VOID) {
  FreeDialogPage();
  // On failure gDialogPage keeps the null that FreeDialogPage gave it, which the other functions
  // here take as "no dialog".
  if (!EFI_ERROR(BuildTemplatePage(mDialogRows, sizeof(mDialogRows) / sizeof(mDialogRows[0]),
                                   &mDialogRules, &mDialog))) {
    gDialogPage = mDialog.Root;
  }
}

VOID DialogSetSingleButton(IN BOOLEAN Alone) {
  const StyleEntry *Set = StyleFindSet(mDialogStyles, DIALOG_OK_BUTTON_ID);
  // Only the first style row of the button is rewritten, so x has to stay first in
  // POPUP_BUTTON_STYLE; otherwise the move is silently skipped. Casting const away is allowed
  // because mDialogStyles itself is not constant.
  if (Set != nullptr && Set->PropertyId == PROP_X) {
    *const_cast<StyleEntry *>(Set) =
        StyleRow(DIALOG_OK_BUTTON_ID, PROP_X, Alone ? DIALOG_OK_X_ALONE : DIALOG_OK_X_PAIRED);
  }
  LayoutNode *Ok = DialogRow(DIALOG_ROW_OK);
  // The NextSibling tests make repeated calls with the same value harmless: a second TRUE finds
  // nothing to cut, a second FALSE nothing to rejoin.
  if (Alone && Ok != nullptr && Ok->NextSibling != nullptr) {
    // The second button stays in the node block (freed with it) but leaves the tree; its
    // widget, made while it was in the tree, must not go on showing the previous box's button.
    CElement *Second = NodeElement(Ok->NextSibling);
    if (Second != nullptr) {
      Second->SetVisible(FALSE);
    }
    Ok->NextSibling = nullptr;
  } else if (!Alone && Ok != nullptr && Ok->NextSibling == nullptr) {
    // Relink first: the widget to show again is reached through Ok->NextSibling, which is null
    // until then.
    RejoinCancelRow();
    CElement *Second = NodeElement(Ok->NextSibling);
    if (Second != nullptr) {
      Second->SetVisible(TRUE);
    }
  }
  if (DialogPageExists()) {
    // Applied last, so the new x reaches a page that is already built; without a page the changed
    // table waits for the next build.
    ApplyStyleTable(gDialogPage, mDialogStyles);
  }
}

// Both buttons get the same kind; which one was pressed tells the answers apart. With "Cancel"
// unlinked, its two writes do nothing.
VOID SetDialogButtons(IN UINT16 FirstId, IN UINT16 SecondId, IN UINT32 Kind) {
  LayoutNode *Ok = DialogRow(DIALOG_ROW_OK);
  LayoutNode *Cancel = DialogRow(DIALOG_ROW_CANCEL);
  SetRowText(Ok, FirstId);
  SetRowKind(Ok, Kind);
  SetRowText(Cancel, SecondId);
  SetRowKind(Cancel, Kind);
}

VOID SetDialogText(IN const DialogTextSet *Set, IN UINT32 Kind) {
  if (Set == nullptr || !DialogPageExists()) {
    return;
  }
  SetRowText(DialogRow(DIALOG_ROW_TITLE), Set->Words[DIALOG_TEXT_TITLE_WORD]);
  SetRowText(DialogRow(DIALOG_ROW_MESSAGE), Set->Words[DIALOG_TEXT_MESSAGE_WORD]);
  SetDialogButtons(STR_BUTTON_OK, STR_BUTTON_CANCEL, Kind);
}

// Take the state before switching to one button: afterwards "Cancel" is not found and its id is
// saved as 0.
VOID DialogSaveState(OUT DIALOG_STATE *State) {
  State->TitleId = RowText(DIALOG_ROW_TITLE);
  State->MessageId = RowText(DIALOG_ROW_MESSAGE);
  State->FirstButtonId = RowText(DIALOG_ROW_OK);
  State->SecondButtonId = RowText(DIALOG_ROW_CANCEL);
  State->Kind = DialogCurrentKind();
}

VOID DialogRestoreState(IN const DIALOG_STATE *State) {
  if (!DialogPageExists()) {
    return;
  }
  SetRowText(DialogRow(DIALOG_ROW_TITLE), State->TitleId);
  SetRowText(DialogRow(DIALOG_ROW_MESSAGE), State->MessageId);
  // Put the second button back with DialogSetSingleButton(FALSE) before restoring, or its old text
  // is dropped here.
  SetDialogButtons(State->FirstButtonId, State->SecondButtonId, State->Kind);
}

UINT32 DialogCurrentKind(VOID) {
  // Read from "Ok" because that row stays in the tree in one-button boxes, while "Cancel" may be
  // missing.
  ROW_RECORD *Row = RowOf(DialogRow(DIALOG_ROW_OK));
  return Row != nullptr ? Row->Argument : DIALOG_KIND_NOTICE;
}

VOID ShowDialog(IN const DialogTextSet *Set, IN UINT32 Kind) {
  if (!DialogPageExists()) {
    ShowPage(nullptr, nullptr);
    return;
  }
  // Texts and kind go in before the page is shown, so it does not appear with the previous
  // question.
  SetDialogText(Set, Kind);
  ShowPage(gDialogPage, nullptr);
}
