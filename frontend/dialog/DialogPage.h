/** @file
  The dialog page: the one page through which the graphical setup asks its
  yes/no questions. A caller picks a text set and a DialogKind, then shows
  gDialogPage; the kind decides what "Ok" and "Cancel" do.
**/
#pragma once

#include "frontend/nodes/LayoutNode.h"

/// What the dialog's two buttons do.
enum DialogKind : UINT32 {
  DIALOG_KIND_SAVE_AND_EXIT = 1,
  DIALOG_KIND_EXIT_WITHOUT_SAVING = 2,
  DIALOG_KIND_SAVE_VALUES = 3,
  DIALOG_KIND_PREVIOUS_VALUES = 4,
  DIALOG_KIND_OPTIMIZED_DEFAULTS = 5,
  DIALOG_KIND_SAVE_USER_DEFAULTS = 6,
  DIALOG_KIND_RESTORE_USER_DEFAULTS = 7,
  DIALOG_KIND_SAVE_AND_RESET = 9,
  DIALOG_KIND_RESET_WITHOUT_SAVING = 10,
  DIALOG_KIND_WRITE_BOOT_ORDER = 15,
  DIALOG_KIND_DISCARD_TO_START_PAGE = 16,
  DIALOG_KIND_CLEAR_PASSWORD = 18,
  DIALOG_KIND_PASSWORD_RETRY = 19,
  DIALOG_KIND_NOTICE = 20,
  DIALOG_KIND_NOTICE_2 = 21,
  DIALOG_KIND_MESSAGE_BOX = 22,
  DIALOG_KIND_NOTICE_3 = 23,
  DIALOG_KIND_LEAVE_BBS_MENU = 24,
};

/// A dialog's texts: word 1 the title's string id, word 8 the message's.
struct DialogTextSet {
  UINT16 Words[12];
};

#define DIALOG_TEXT_TITLE_WORD 1
#define DIALOG_TEXT_MESSAGE_WORD 8

/// The text sets, in table order.
enum : UINT32 {
  DIALOG_TEXT_LOAD_PREVIOUS_VALUES,
  DIALOG_TEXT_LOAD_FAILSAFE_DEFAULTS,
  DIALOG_TEXT_LOAD_OPTIMIZED_DEFAULTS,
  DIALOG_TEXT_SAVE_SETUP_VALUES,
  DIALOG_TEXT_SAVE_AND_EXIT,
  DIALOG_TEXT_EXIT_WITHOUT_SAVING,
  DIALOG_TEXT_SAVE_AND_RESET,
  DIALOG_TEXT_RESET_WITHOUT_SAVING,
  DIALOG_TEXT_GENERAL_HELP,
  DIALOG_TEXT_SAVE_USER_DEFAULTS,
  DIALOG_TEXT_RESTORE_USER_DEFAULTS,
  DIALOG_TEXT_INVALID_PASSWORD,
  DIALOG_TEXT_CLEAR_OLD_PASSWORD,
  DIALOG_TEXT_CHANGE_WARNING,
  DIALOG_TEXT_SECURE_BOOT,
  DIALOG_TEXT_INVALID_INPUT_RANGE,
  DIALOG_TEXT_RESERVED_BOOT_OPTION,
  DIALOG_TEXT_BOOT_OPTION_NAME_RESERVED,
  DIALOG_TEXT_SET_BOOT_OPTION,
  DIALOG_TEXT_SET_DRIVER_OPTION,
  DIALOG_TEXT_SET_COUNT
};

extern const DialogTextSet gDialogTextSets[DIALOG_TEXT_SET_COUNT];
/// F1's set: "General Help" with the graphical setup's own key help.
extern const DialogTextSet gFrontEndHelpTextSet;

/// The dialog rows' local ids.
enum : UINT32 {
  DIALOG_ROW_ROOT = 62,
  DIALOG_ROW_BACKDROP = 63,
  DIALOG_ROW_BAND = 64,
  DIALOG_ROW_TITLE = 65,
  DIALOG_ROW_MESSAGE = 66,
  DIALOG_ROW_OK = 67,
  DIALOG_ROW_CANCEL = 68,
};

/// The style key (node id) of the first button, whose x a one-button message box moves.
#define DIALOG_OK_BUTTON_ID 0x1005
/// The first button's design x: beside "Cancel", or alone in the middle.
#define DIALOG_OK_X_PAIRED 520
#define DIALOG_OK_X_ALONE 480

/// The rows' binding kind: their text is the row record's string id.
#define DIALOG_ROW_TEXT_KIND 0x10030

/**
  Builds the dialog page into gDialogPage, replacing an earlier one (its
  widgets and nodes are released first). Without pool gDialogPage stays NULL.
**/
VOID BuildDialogPage(VOID);

/// Releases the dialog page's widgets and nodes; gDialogPage becomes NULL.
VOID FreeDialogPage(VOID);

/**
  Gives the dialog its texts and its kind: the title and message ids of Set,
  "Ok" and "Cancel" on the buttons, Kind in both buttons' records; the four
  rows get a text update. Nothing unless gDialogPage is the dialog page.
**/
VOID SetDialogText(IN const DialogTextSet *Set, IN UINT32 Kind);

/**
  Sets the two buttons' texts and kind without touching title and message
  (a message box's "Yes" and "No").
**/
VOID SetDialogButtons(IN UINT16 FirstId, IN UINT16 SecondId, IN UINT32 Kind);

/**
  Moves the first button's design x in the dialog's style table (applied at
  the next BuildDialogPage or ApplyDialogStyles) and, with Alone, leaves the
  second button out of the page's tree; without Alone it puts it back.
**/
VOID DialogSetSingleButton(IN BOOLEAN Alone);

/**
  The dialog's buttons: what they do is their record's DialogKind. A call
  with a binding of all bits set does nothing.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS DialogPageOk(IN NodeBinding *Binding);
EFI_STATUS DialogPageCancel(IN NodeBinding *Binding);

/// What a message box on the dialog page overwrites: the four rows' texts and the kind.
typedef struct {
  UINT16 TitleId;
  UINT16 MessageId;
  UINT16 FirstButtonId;
  UINT16 SecondButtonId;
  UINT32 Kind;
} DIALOG_STATE;

/// Copies the dialog's texts and kind into State (zeros and DIALOG_KIND_NOTICE without a page).
VOID DialogSaveState(OUT DIALOG_STATE *State);

/// Gives the dialog back the texts and kind DialogSaveState took; nothing without a page.
VOID DialogRestoreState(IN const DIALOG_STATE *State);

/// The kind of the dialog's buttons, DIALOG_KIND_NOTICE while there is no dialog page.
UINT32 DialogCurrentKind(VOID);

/// Shows gDialogPage with Set and Kind; only ShowPage (NULL), which does nothing, without one.
VOID ShowDialog(IN const DialogTextSet *Set, IN UINT32 Kind);

/// The pending boot order (BootOrder's option numbers) of the Boot Order and ZO Mode pages.
extern UINT16 *gPendingBootOrder;
extern UINTN gPendingBootOrderSize;

/// TRUE after "Save Setup Values" until an exit or reset without saving.
BOOLEAN DialogValuesSaved(VOID);

/// Forgets an earlier "Save Setup Values": each entry into setup starts without it.
VOID DialogForgetSavedValues(VOID);
