/** @file
  Setup's own popups over the engine's questions and the clock: the password
  dialog (set, change or clear a password question), the date and time popup
  (the firmware clock) and the language popup (the setup language).

  The bridge opens the password dialog for an engine password control and
  hands it the typed characters; the date and time popup's fields are tied
  to the bridge's gDateTimeFields, which the popup points at its time while
  it is open and which the bridge writes within the clock's limits.
**/
#pragma once

#include "frontend/nodes/PageBuilder.h"
#include "platform/uefi/UefiBaseType.h"

//
// ---- the password dialog ----------------------------------------------------------------
//

/// The outcome of the last check (PasswordDialogCheck).
enum : UINT8 {
  PASSWORD_RESULT_NONE = 0,    ///< no check yet, or the store failed
  PASSWORD_RESULT_STORED = 1,  ///< the new password is stored
  PASSWORD_RESULT_CLEAR = 2,   ///< the current one was right and both entries are empty
  PASSWORD_RESULT_INVALID = 3, ///< an entry is out of limits, the two differ, or one is missing
  PASSWORD_RESULT_WRONG_CURRENT = 4, ///< the current password is not the stored one
};

/// The dialog's rows' local ids.
enum : UINT32 {
  PASSWORD_ROW_ROOT = 24,
  PASSWORD_ROW_TITLE = 27,
  PASSWORD_ROW_LIST = 28,
  PASSWORD_ROW_CURRENT = 29,
  PASSWORD_ROW_CURRENT_LABEL = 30,
  PASSWORD_ROW_CURRENT_FIELD = 31,
  PASSWORD_ROW_NEW_FIELD = 34,
  PASSWORD_ROW_CONFIRM_FIELD = 37,
  PASSWORD_ROW_OK = 38,
  PASSWORD_ROW_CANCEL = 39,
};

/// The dialog root's binding kind.
#define PASSWORD_ROOT_KIND 0x10140

/// The result of the last check; it persists until the next.
extern UINT8 gPasswordDialogResult;

/**
  Builds the dialog into gPasswordPage (node ids 8192-8213), replacing an
  earlier one; the three fields get value kind 114 and edit kind 201. Without
  pool gPasswordPage is NULL.
**/
VOID BuildPasswordDialog(VOID);

/// Releases the dialog's widgets, nodes and the field bindings; wipes every typed text.
VOID FreePasswordDialog(VOID);

/**
  Ties the dialog under Node to a password control: every field gets its own
  copy of ControlBinding (kind 0x10002), the copies of an earlier binding are
  released, and the current-password row is shown when a current password is
  required (a disk that has one, or any other question with a stored value),
  else hidden. NULL for ControlBinding binds the dialog to its last control
  again.
**/
VOID BindPasswordDialog(IN LayoutNode *Node, IN const NodeBinding *ControlBinding OPTIONAL);

/**
  TRUE when the question of Binding (an engine password control's) has a
  stored value: any non-zero byte in its storage width at its offset, in the
  current variable cache.
**/
BOOLEAN PasswordIsSet(IN const NodeBinding *Binding);

/**
  A key of a dialog field (the bridge hands on those of a password control's
  fields): a printable character (0x20-0x7E) is added to the text of the
  field whose binding is Binding, the erase key (code 12) removes its last
  character, and any other character is turned into 0x2000 so that the field
  ignores it. A full field takes nothing more.

  @param Binding    The field's binding (the event's context).
  @param Code       The key event's code.
  @param Character  The character the field is about to take; may be changed.
**/
VOID PasswordDialogKey(IN NodeBinding *Binding, IN UINT32 Code, IN OUT CHAR16 *Character);

/**
  Checks the three entries of the dialog under Node against the question's
  limits and its stored password, and stores a new password: through the
  stored hash for the engine's settings, through the disk for a disk
  password, compared in constant time for another driver's question. A
  third wrong current password in a boot stops the machine. The entries are
  wiped and freed afterwards, whatever the result.

  @return The result (PASSWORD_RESULT_*), also left in gPasswordDialogResult.
**/
UINT8 PasswordDialogCheck(IN LayoutNode *Node OPTIONAL, IN NodeBinding *Binding OPTIONAL);

/// Wipes and frees the three typed texts and clears the fields' widgets.
VOID PasswordDialogClear(IN LayoutNode *Node OPTIONAL);

/**
  Shows the dialog BuildPasswordDialog built for an engine password control:
  creates and binds its widgets, binds it to ControlBinding and shows it with
  the focus on its first visible field. The page shown before is where the
  dialog returns to, with ControlBinding focused.
**/
VOID ShowPasswordDialog(IN NodeBinding *ControlBinding);

/// "Ok": checks the entries; a stored one goes back, the others show their message.
VOID OnPasswordOk(IN NodeBinding *Binding, IN VOID *Data);
/// "Cancel": wipes the entries and goes back.
VOID OnPasswordCancel(IN NodeBinding *Binding, IN VOID *Data);
/// The message's way back into the dialog (retry, or "Cancel" to the clear question).
VOID PasswordDialogRetry(VOID);
/// "Cancel" to a message: back to the page the dialog was opened from.
VOID PasswordDialogLeave(VOID);
/// "Ok" to the clear question: the question's stored password becomes empty; then back.
VOID PasswordDialogConfirmClear(VOID);

//
// ---- the date and time popup --------------------------------------------------------------
//

/// The fields' binding kinds, one per member of the popup's time.
enum : UINT32 {
  DATE_TIME_FIELD_YEAR = 0x10020,
  DATE_TIME_FIELD_MONTH = 0x10021,
  DATE_TIME_FIELD_DAY = 0x10022,
  DATE_TIME_FIELD_HOUR = 0x10023,
  DATE_TIME_FIELD_MINUTE = 0x10024,
  DATE_TIME_FIELD_SECOND = 0x10025,
};

/// 1 while the fields follow the clock; the first field focus stops it until the next opening.
extern UINT8 gDateTimeRefresh;

/**
  Opens the popup (a row handler: the date and time rows of the frames carry
  it; both arguments are ignored): the fields follow the clock again, the
  time is read, and a fresh popup is built and shown.
**/
VOID OpenDateTimePopup(IN NodeBinding *Binding, IN VOID *Data);
/// Builds the popup into gDateTimePopup (node ids 40987-41012); NULL without pool.
VOID BuildDateTimePopup(VOID);
/// Releases the popup's widgets and nodes; gDateTimePopup becomes NULL. The time stays.
VOID FreeDateTimePopup(VOID);
/// Setup's end: the popup and its time go.
VOID DateTimePopupCleanup(VOID);
/// The root's one-second tick: while the fields follow the clock, the time is read again.
VOID OnDateTimeTick(IN NodeBinding *Binding, IN VOID *Data);
/**
  A field's events: with Data (typing began) the fields stop following the
  clock; without (a value was stored) the popup shows the time again.
**/
VOID OnDateTimeFieldFocus(IN NodeBinding *Binding, IN VOID *Data);
/// "Save": SetTime with the popup's time, then back to the page before.
VOID OnDateTimeSave(IN NodeBinding *Binding, IN VOID *Data);
/// "Cancel": back to the page before; the clock keeps its time.
VOID OnDateTimeCancel(IN NodeBinding *Binding, IN VOID *Data);

/**
  The member of the popup's time a field kind shows.

  @retval EFI_SUCCESS    *Value is the member.
  @retval EFI_NOT_FOUND  Kind is no field kind, or there is no time yet.
**/
EFI_STATUS DateTimePopupFieldValue(IN UINT32 Kind, OUT UINT16 *Value);

/**
  The range a field's edit box takes (year 1970-2999, month 1-12, day 1 to
  the length of the popup's month, hour 0-23, minute and second 0-59).

  @return FALSE for a kind that is no field kind, or a NULL argument.
**/
BOOLEAN DateTimePopupFieldRange(IN UINT32 Kind, OUT UINT16 *Minimum, OUT UINT16 *Maximum);

/// Days in Month (1-12) of Year: February has 29 in a leap year; 31 for a month out of range.
UINT8 DateTimeDaysInMonth(IN UINT16 Year, IN UINT8 Month);

//
// ---- the language popup ------------------------------------------------------------------
//

/// The language popup's root, rebuilt at each opening; NULL while there is none.
extern LayoutNode *gLanguagePopup;

/// (Re)builds the popup and shows it; OnLanguageButton places it under its button.
VOID OpenLanguagePopup(VOID);
/// Builds the popup into gLanguagePopup.
VOID BuildLanguagePopup(VOID);
/// Releases the popup; gLanguagePopup becomes NULL.
VOID FreeLanguagePopup(VOID);
/**
  The list's handler: index -1 fills the list with the languages' own names
  and selects the current one; an index chooses that language, which is
  written to its store at once, becomes the language texts are fetched in,
  and the main page is shown again in it.
**/
VOID OnLanguageChosen(IN NodeBinding *Binding, IN ROW_LIST_EVENT *Event);
/**
  The language button (Advanced Mode's and ZO Mode's): activation (Data
  NULL) opens the popup right under the button.
**/
VOID OnLanguageButton(IN NodeBinding *Binding, IN VOID *Data);
VOID OnZoLanguageButton(IN NodeBinding *Binding, IN VOID *Data);
