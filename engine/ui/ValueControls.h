/** @file
  The value controls of the text-mode UI: the numeric field (on the edit
  base), the popup select of one-of and checkbox questions, the ordered list
  (which the boot, legacy and driver order controls reuse), and the date and
  time controls, with the helpers they share.

  Every class is a CONTROL followed by its own fields and has a writable
  method table in the OBJECT_METHODS order; DateTimeInstallHandlers replaces
  slots of the date, time and numeric tables at setup start, so a class
  always calls its own slots through its table.
**/
#pragma once

#include "engine/ui/Controls.h"
#include "engine/ui/Popup.h"

//
// ---- shared --------------------------------------------------------------------------
//

/**
  Registers the numeric, popup-select, ordered-list, date and time classes in
  gControlTypeTable.

  @retval EFI_SUCCESS  Registered.
  @return ControlTypeRegister's failure.
**/
/// "[Text]" in a new pool string: the text cut to Cells with "..." appended
/// when it is wider than Limit cells.
CHAR16 *PopupSelBracketed(const CHAR16 *Text, INTN Limit, INTN Cells);

EFI_STATUS ValueControlsRegister(VOID);

/**
  Whether some control of the current page is in its edit state; the page
  browser sets it. NULL: none is. Timer refreshes wait while one is.
**/
typedef BOOLEAN (*VALUE_PAGE_EDITING)(VOID);
extern VALUE_PAGE_EDITING gValuePageEditing;

/// The refresh byte of a control (timer ticks between refreshes; 0 none).
UINT8 ValueCtlRefreshByte(const CONTROL *Control);

/**
  The timer-tick refresh of a value control: while nothing is typed, the
  control has a refresh byte and no control of the page is editing, the
  countdown runs down and at zero is reloaded and the question re-read.

  @retval EFI_UNSUPPORTED  Not refreshing (typing, no refresh byte, page editing).
  @return EFI_SUCCESS while counting, ControlRefreshFromStore's status at zero.
**/
EFI_STATUS ValueCtlRefreshTick(CONTROL *Control, UINT8 *Countdown);

/// TRUE when the click lies inside the control's rectangle.
BOOLEAN ValueCtlClickInside(const CONTROL *Control, const CLICK_RECORD *Click);

/**
  After a driver callback: finds the control's question again on its page
  (package list, engine type, question id) and takes the record's head, as a
  callback may have rebuilt the tables.

  @return FALSE when the question is gone from the page.
**/
BOOLEAN ValueCtlLookUpAgain(CONTROL *Control);

/// Sends the control a key (Enter to commit, Escape to restore) through its table's handle-action
/// slot.
EFI_STATUS ValueCtlSendKey(CONTROL *Control, CHAR16 Character, UINT16 ScanCode);

//
// ---- NUMERIC_CONTROL ----------------------------------------------------------------------
//

typedef struct {
  EDIT_CONTROL Edit;
  UINT8 Base; ///< NUMBER_BASE_HEX, NUMBER_BASE_DECIMAL or NUMBER_BASE_SIGNED
  UINT64 Minimum;
  UINT64 Maximum;
  UINT64 Value; ///< at the value width (Edit.Control.Info.ValueSize)
  UINT64 Step;
  UINT8 RefreshCountdown;
} NUMERIC_CONTROL;

extern OBJECT_METHODS gNumericControlMethods;

EFI_STATUS EFIAPI NumericCtlCreate(IN OUT VOID **Control);
/// Edit-base destroy (the texts freed), then the instance when asked.
EFI_STATUS EFIAPI NumericCtlDestroy(IN VOID *Control, IN BOOLEAN Free);
/**
  Capacity, the edit base, bounds, step, value width and base, then the
  value read (out of range: the standard default; clamped) and formatted.

  @return The edit base's failure.
**/
EFI_STATUS EFIAPI NumericCtlInitialise(IN VOID *Control, IN VOID *Info);
/// Reads and formats the value unless editing, then the edit base's draw.
EFI_STATUS EFIAPI NumericCtlDraw(IN VOID *Control);
/// Ticks refresh; keys and clicks go to NumericCtlHandleInput.
EFI_STATUS EFIAPI NumericCtlHandleAction(IN VOID *Control, IN ACTION *Action);
/**
  Arrows, select (commit with the range check), plus and minus (step), and
  the digits of the base.

  @retval EFI_SUCCESS      Handled.
  @retval EFI_ABORTED      The typed value is out of range; the old text is back.
  @retval EFI_UNSUPPORTED  Not for this control.
**/
EFI_STATUS EFIAPI NumericCtlHandleInput(IN VOID *Control, IN ACTION *Action);
EFI_STATUS EFIAPI NumericCtlSetCallback(IN VOID *Control, IN VOID *Container,
                                        IN OBJECT_CALLBACK Callback, IN VOID *Cookie);
EFI_STATUS EFIAPI NumericCtlSetPosition(IN VOID *Control, IN UINT16 Column, IN UINT16 Row);
EFI_STATUS EFIAPI NumericCtlSetDimensions(IN VOID *Control, IN UINT16 Width, IN UINT16 Height);
EFI_STATUS EFIAPI NumericCtlSetAttributes(IN VOID *Control, IN UINT8 Foreground,
                                          IN UINT8 Background);
/**
  Prompt lines wrapped to the label column, at least 1.

  @retval EFI_OUT_OF_RESOURCES  The question has no prompt text.
**/
EFI_STATUS EFIAPI NumericCtlGetHeight(IN VOID *Control, IN VOID *Frame OPTIONAL, OUT UINT16 *Rows);

/// TRUE when Value lies outside [minimum, maximum] (signed at the value width in signed mode).
BOOLEAN NumericOutOfRange(const NUMERIC_CONTROL *Control, UINT64 Value);
BOOLEAN NumericInRange(const NUMERIC_CONTROL *Control, UINT64 Value);
/**
  Adds (UI_KEY_PLUS) or subtracts (UI_KEY_MINUS) the step when the result
  stays within the bounds without wrapping.

  @return The new value (Value itself when it did not step).
**/
UINT64 NumericStep(UINT64 Value, const NUMERIC_CONTROL *Control, UI_KEY Key, BOOLEAN *Changed);
/// Writes Value into the text in the control's base, at most the capacity.
VOID NumericFormatValue(NUMERIC_CONTROL *Control, UINT64 Value);

//
// ---- POPUP_SEL_CONTROL ------------------------------------------------------------------
//

/// One option of a popup select or ordered list.
typedef struct {
  UINT16 StringId;
  UINT64 Value;
} POPUP_OPTION;

static_assert(sizeof(POPUP_OPTION) == 16, "an option entry is 16 bytes");

typedef struct {
  CONTROL Control;
  UINT16 PromptId;
  UINT8 ValueForegroundFocused;
  UINT8 ValueForeground;
  UINT8 LabelWidth;
  UINT8 SelectedForeground;
  UINT8 SelectedBackground;
  UINT8 NormalValueForeground;
  LIST_POPUP *Popup; ///< NULL while closed
  UINT64 OptionHandle;
  UINT16 Selected;
  UINT16 OptionCount;
  UINT8 Interactive;
  UINT16 QuestionId;
  POPUP_OPTION *Options;
  UINT8 RefreshCountdown;
  UINT8 PopupClosed;
} POPUP_SEL_CONTROL;

extern OBJECT_METHODS gPopupSelControlMethods;

EFI_STATUS EFIAPI PopupSelCtlCreate(IN OUT VOID **Control);
EFI_STATUS EFIAPI PopupSelCtlDestroy(IN VOID *Control, IN BOOLEAN Free);
/**
  @retval EFI_OUT_OF_RESOURCES  No option array.
  @return CONTROL initialise's or IfrGetOptionList's failure.
**/
EFI_STATUS EFIAPI PopupSelCtlInitialise(IN VOID *Control, IN VOID *Info);
/// @return EFI_SUCCESS, 3 for grayout, EFI_UNSUPPORTED when hidden.
EFI_STATUS EFIAPI PopupSelCtlDraw(IN VOID *Control);
EFI_STATUS EFIAPI PopupSelCtlHandleAction(IN VOID *Control, IN ACTION *Action);
/// Select opens the list popup; plus and minus cycle (order controls move their entry).
EFI_STATUS EFIAPI PopupSelCtlHandleInput(IN VOID *Control, IN ACTION *Action);
EFI_STATUS EFIAPI PopupSelCtlGetHeight(IN VOID *Control, IN VOID *Frame OPTIONAL, OUT UINT16 *Rows);

/**
  Reports the selected option's value to the callback; an interactive
  question then runs its driver's callback.

  @return FALSE when the control's question vanished from its page.
**/
BOOLEAN PopupSelCommit(POPUP_SEL_CONTROL *Control);
/// Selected index = the option whose value is stored; repairs a stored value that is no option.
VOID PopupSelSyncSelection(POPUP_SEL_CONTROL *Control);
/// Selected index = the option whose value is stored (first 8 bytes), 0 when none.
VOID PopupSelFindSelected(POPUP_SEL_CONTROL *Control);
/**
  Moves the entry of an order control (boot, driver or legacy order) one
  position up or down by storing the neighbour's number at this position.

  @retval EFI_SUCCESS      Stored, or nothing to move.
  @retval EFI_UNSUPPORTED  No neighbour routine for the legacy order.
**/
EFI_STATUS PopupSelMoveOrder(POPUP_SEL_CONTROL *Control, BOOLEAN Up);
/// The list popup's callback: (control, popup, chosen index or NULL).
EFI_STATUS EFIAPI ListPopupDone(IN VOID *Control, IN VOID *Popup, IN VOID *Record);
/**
  Re-reads the question's options into the option array (resized when the
  count changed).

  @retval EFI_OUT_OF_RESOURCES  No memory; the old array is kept.
  @return IfrGetOptionList's failure.
**/
EFI_STATUS PopupSelLoadOptions(POPUP_SEL_CONTROL *Control);
/**
  The start of a popup-select draw: the value colours for the control's focus
  (grey when its condition greys it) and its options loaded.

  @retval EFI_SUCCESS        Shown; draw on.
  @retval CONDITION_GREYED   Greyed; draw on in grey and return this status.
  @retval EFI_UNSUPPORTED    The condition hides the control.
  @retval EFI_OUT_OF_RESOURCES  The options could not be loaded.
**/
EFI_STATUS PopupSelDrawBegin(POPUP_SEL_CONTROL *Control, UINT8 *ValueForeground,
                             UINT8 *NormalValue);
/// The prompt in the label column: cut to it, or as a block over the control's height.
VOID PopupSelDrawPrompt(POPUP_SEL_CONTROL *Control, UINT8 Attribute);

//
// ---- ORDERED_LIST_CONTROL ---------------------------------------------------------------
//

typedef struct {
  POPUP_SEL_CONTROL Select;
} ORDERED_LIST_CONTROL;

extern OBJECT_METHODS gOrderedListControlMethods;
/// TRUE while an ordered-list entry is dragged with the pointer.
extern BOOLEAN gOrderedListDragging;

EFI_STATUS EFIAPI OrderedListCtlCreate(IN OUT VOID **Control);
EFI_STATUS EFIAPI OrderedListCtlDestroy(IN VOID *Control, IN BOOLEAN Free);
EFI_STATUS EFIAPI OrderedListCtlInitialise(IN VOID *Control, IN VOID *Info);
/// Every entry on its own row in the stored order.
EFI_STATUS EFIAPI OrderedListCtlDraw(IN VOID *Control);
/// Select opens the list; in it + and - (or a drag) move the selected entry; closing commits.
EFI_STATUS EFIAPI OrderedListCtlHandleAction(IN VOID *Control, IN ACTION *Action);
EFI_STATUS EFIAPI OrderedListCtlSetCallback(IN VOID *Control, IN VOID *Container,
                                            IN OBJECT_CALLBACK Callback, IN VOID *Cookie);
EFI_STATUS EFIAPI OrderedListCtlSetFocus(IN VOID *Control, IN BOOLEAN On);
EFI_STATUS EFIAPI OrderedListCtlSetPosition(IN VOID *Control, IN UINT16 Column, IN UINT16 Row);
EFI_STATUS EFIAPI OrderedListCtlSetDimensions(IN VOID *Control, IN UINT16 Width, IN UINT16 Height);
EFI_STATUS EFIAPI OrderedListCtlSetAttributes(IN VOID *Control, IN UINT8 Foreground,
                                              IN UINT8 Background);
/// Prompt lines, at least the number of entries.
EFI_STATUS EFIAPI OrderedListCtlGetHeight(IN VOID *Control, IN VOID *Frame OPTIONAL,
                                          OUT UINT16 *Rows);
/**
  Exchanges the selected entry with the one above (Up) or below and moves
  the open popup's highlight with it.

  @retval EFI_NOT_FOUND  Already first (Up) or last.
**/
EFI_STATUS OrderedListMoveItem(ORDERED_LIST_CONTROL *Control, BOOLEAN Up);
/// Puts the entries in the order of the stored value.
VOID OrderedListSortByStored(ORDERED_LIST_CONTROL *Control);
/**
  Reports the entries' values in their order (u16 each for the boot and
  legacy orders, else at the element width filled to MaxContainers).

  @retval EFI_OUT_OF_RESOURCES  No value buffer.
**/
EFI_STATUS OrderedListCommit(ORDERED_LIST_CONTROL *Control);
/// The list popup's callback: closes it; a choice takes the popup's index.
EFI_STATUS EFIAPI OrderedListPopupDone(IN VOID *Control, IN VOID *Popup, IN VOID *Record);

//
// ---- DATE_CONTROL and TIME_CONTROL ------------------------------------------------------
//

#define DATE_TIME_FIELD_FIRST 0 ///< hour, or month
#define DATE_TIME_FIELD_SECOND 1
#define DATE_TIME_FIELD_THIRD 2 ///< second, or year

typedef struct {
  CONTROL Control;
  /// Where ControlDestroyFreeText finds it: right behind the CONTROL.
  EFI_TIME *Time; ///< the value last read
  UINT8 ValueForegroundFocused;
  UINT8 ValueForeground;
  UINT8 LabelWidth;
  UINT8 SelectedField; ///< 0 hour, 1 minute, 2 second
  UINT8 SelectedForeground;
  UINT8 SelectedBackground;
  UINT8 SeparatorForeground;
  UINT16 StepLower;
  UINT16 StepUpper;
  UINT8 RefreshCountdown;
} TIME_CONTROL;

static_assert(__builtin_offsetof(TIME_CONTROL, Time) ==
                  __builtin_offsetof(CONTROL_WITH_TEXT, Buffer),
              "the time buffer is the buffer ControlDestroyFreeText frees");

typedef struct {
  CONTROL Control;
  UINT8 ValueForegroundFocused;
  UINT8 ValueForeground;
  UINT8 SelectedForeground;
  UINT8 SelectedBackground;
  UINT8 SeparatorForeground;
  UINT8 LabelWidth;
  UINT8 SelectedField; ///< 0 month, 1 day, 2 year
  UINT8 RefreshCountdown;
} DATE_CONTROL;

extern OBJECT_METHODS gTimeControlMethods;
extern OBJECT_METHODS gDateControlMethods;

/// Engine string ids of the weekday names, 0 = Sunday, ended by 0xFFFF.
extern const UINT16 gDayNameIds[8];
/// The same names as fixed texts, by the same index.
extern const CHAR16 *const gDayNames[7];

/// The typed digits of the selected field (time: 2, date: 4 at most).
extern CHAR16 gTimeDigits[3];
extern CHAR16 gDateDigits[5];

/// Weekday of the date: 0 Sunday .. 6 Saturday.
UINTN DateDayOfWeek(const EFI_TIME *Time);

/// The last day of Month (1-12) of the Gregorian Year; 0 for any other month.
UINT8 DateDaysInMonth(UINT16 Year, UINT8 Month);

/**
  FALSE for a value no clock or varstore should take: a month past 12, a day
  past the month's last (31 February), an hour past 23, a minute or second
  past 59; a month or day of 0 only when the date has a month.
**/
BOOLEAN DateTimeIsPossible(const EFI_TIME *Time, BOOLEAN IsDate);

EFI_STATUS EFIAPI TimeCtlCreate(IN OUT VOID **Control);
/// @retval EFI_OUT_OF_RESOURCES  No time buffer.
EFI_STATUS EFIAPI TimeCtlInitialise(IN VOID *Control, IN VOID *Info);
/// @return EFI_SUCCESS, 3 for grayout, EFI_UNSUPPORTED when hidden.
EFI_STATUS EFIAPI TimeCtlDraw(IN VOID *Control);
EFI_STATUS EFIAPI TimeCtlHandleAction(IN VOID *Control, IN ACTION *Action);
EFI_STATUS EFIAPI TimeCtlHandleInput(IN VOID *Control, IN ACTION *Action);
EFI_STATUS EFIAPI TimeCtlSetFocus(IN VOID *Control, IN BOOLEAN On);

EFI_STATUS EFIAPI DateCtlCreate(IN OUT VOID **Control);
EFI_STATUS EFIAPI DateCtlInitialise(IN VOID *Control, IN VOID *Info);
EFI_STATUS EFIAPI DateCtlDraw(IN VOID *Control);
EFI_STATUS EFIAPI DateCtlHandleAction(IN VOID *Control, IN ACTION *Action);
EFI_STATUS EFIAPI DateCtlHandleInput(IN VOID *Control, IN ACTION *Action);
EFI_STATUS EFIAPI DateCtlSetFocus(IN VOID *Control, IN BOOLEAN On);

/**
  Steps the selected field of the stored value (wrapping) and writes it;
  the digit buffer gets the new field value.

  @return The write's status (a date the store refuses is adjusted first).
**/
EFI_STATUS TimeIncrement(TIME_CONTROL *Control);
EFI_STATUS TimeDecrement(TIME_CONTROL *Control);
EFI_STATUS DateIncrement(DATE_CONTROL *Control);
EFI_STATUS DateDecrement(DATE_CONTROL *Control);

/**
  Writes the typed digits into the selected field; an impossible time or
  date is not stored.

  @retval EFI_SUCCESS            Written, or nothing typed.
  @retval EFI_INVALID_PARAMETER  The digits give an impossible value.
  @return DateTimeReadValue's or DateTimeWriteValue's failure.
**/
EFI_STATUS DateTimeCommitDigits(TIME_CONTROL *Control);
EFI_STATUS DateCommitDigits(DATE_CONTROL *Control);

/// The handlers DateTimeInstallHandlers puts in.
EFI_STATUS EFIAPI TimeControlHandleAction(IN VOID *Control, IN ACTION *Action);
EFI_STATUS EFIAPI TimeControlHandleInput(IN VOID *Control, IN ACTION *Action);
EFI_STATUS EFIAPI DateControlHandleAction(IN VOID *Control, IN ACTION *Action);
EFI_STATUS EFIAPI DateControlHandleInput(IN VOID *Control, IN ACTION *Action);
EFI_STATUS EFIAPI NumericControlHandleAction(IN VOID *Control, IN ACTION *Action);
