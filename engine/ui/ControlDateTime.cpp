/** @file
  The date and time controls: "[hh:mm:ss]" and "[weekday mm/dd/yyyy]",
  edited field by field with +/- stepping that wraps and with typed digits,
  over the question's store (a varstore, the real-time clock or the wake-up
  time). A value no calendar has (31 February, 24:00:00) is never stored.
**/
#include "engine/ui/ValueControls.h"
#include "engine/ifr/IfrFields.h"

#include "engine/expr/Callbacks.h"
#include "engine/HiiHelpers.h"
#include "engine/Hooks.h"
#include "engine/SupportLib.h"
#include "engine/vars/Varstore.h"
#include "engine/ui/TextScreen.h"
#include "platform/Memory.h"
#include "platform/uefi/HiiIfr.h"

/// Storage bits of a DATE or TIME opcode's flags; 0 is a varstore.
#define DATE_TIME_STORAGE_MASK 0x30

// Draws and edits a time and a date that live in a question's store. An action handler sends ticks
// to the refresh countdown and, while the control has focus, keys and clicks to an input routine
// that moves the field selection, steps a field or collects digits, then redraws through the
// method table. The base State links these parts: at 0 the selected field shows its stored value,
// otherwise the digit buffer. Steps write to the store at once, while typed digits wait for a
// commit. The buffers are global to each class and do not record which field they belong to, so
// SelectedField must still name it at commit.
CHAR16 gTimeDigits[3];
// Four year digits and the terminator; month and day use at most two of the places.
CHAR16 gDateDigits[5];

OBJECT_METHODS gTimeControlMethods = {
    .Create = TimeCtlCreate,
    .Destroy = ControlDestroyFreeText,
    .Initialise = TimeCtlInitialise,
    .Draw = TimeCtlDraw,
    .HandleAction = TimeCtlHandleAction,
    .SetCallback = OBJECT_SLOT(OBJECT_SET_CALLBACK, ObjectUnsupported),
    .SetFocus = TimeCtlSetFocus,
    .SetPosition = ControlInheritSetPosition,
    .SetDimensions = ControlInheritSetDimensions,
    .SetAttributes = ControlInheritSetAttributes,
    .GetHeight = ControlGetPromptHeight,
    .Extra1 = nullptr,
    .Extra2 = nullptr,
};

// Unlike the time class, this one keeps no EFI_TIME of its own between calls: drawing, stepping
// and committing each read the store into a local.
OBJECT_METHODS gDateControlMethods = {
    .Create = DateCtlCreate,
    .Destroy = ControlDestroyNoBuffer,
    .Initialise = DateCtlInitialise,
    .Draw = DateCtlDraw,
    .HandleAction = DateCtlHandleAction,
    .SetCallback = OBJECT_SLOT(OBJECT_SET_CALLBACK, ObjectUnsupported),
    .SetFocus = DateCtlSetFocus,
    .SetPosition = ControlInheritSetPosition,
    .SetDimensions = ControlInheritSetDimensions,
    .SetAttributes = ControlInheritSetAttributes,
    .GetHeight = ControlGetPromptHeight,
    .Extra1 = nullptr,
    .Extra2 = nullptr,
};

EFI_STATUS EFIAPI TimeCtlCreate(IN OUT VOID **Control) {
  return ObjectDeriveCreate(Control, sizeof(TIME_CONTROL), &gControlMethods, &gTimeControlMethods);
}

EFI_STATUS EFIAPI DateCtlCreate(IN OUT VOID **Control) {
  return ObjectDeriveCreate(Control, sizeof(DATE_CONTROL), &gControlMethods, &gDateControlMethods);
}

//
// ---- shared helpers -------------------------------------------------------------------
//

/// The colours both classes take: normal pair, selected pair, separator and value foregrounds.
static VOID TakeColours(CONTROL *Base, UINT8 *SelectedForeground, UINT8 *SelectedBackground,
                        UINT8 *Separator, UINT8 *ValueFocused, UINT8 *Value) {
  HookGetColors(nullptr, nullptr, nullptr, &Base->Foreground, SelectedBackground,
                SelectedForeground, &Base->Background, Separator, nullptr, ValueFocused, Value,
                nullptr, nullptr, nullptr, nullptr);
}

/// Whether the question lives in a varstore (so its driver is told of changes).
static BOOLEAN InVarstore(const CONTROL *Control) {
  const UINT8 *Opcode = ControlOpcode(Control);
  // An opcode too short to hold the Flags byte counts as varstore storage, and a missing opcode
  // does not. The DATE layout also serves TIME opcodes, whose Flags byte sits at the same offset.
  if (Opcode == nullptr || !IfrOpReaches(Opcode, IFR_FIELD(EFI_IFR_DATE, Flags), 1)) {
    return Opcode != nullptr;
  }
  // Flags of 0x10, the real-time clock, leave 0x10 after the mask and give FALSE; flags with both
  // storage bits clear give TRUE.
  return (IfrOpU8(Opcode, IFR_FIELD(EFI_IFR_DATE, Flags)) & DATE_TIME_STORAGE_MASK) == 0;
}

/// Writes the value when it is one a calendar has.
static EFI_STATUS WritePossible(CONTROL *Control, const EFI_TIME *Time, BOOLEAN IsDate) {
  // The check comes before the write, so a refused value leaves the store as it was. DateStepWrite
  // relies on the error to try another date.
  if (!DateTimeIsPossible(Time, IsDate)) {
    return EFI_INVALID_PARAMETER;
  }
  return DateTimeWriteValue(&Control->Info, Time);
}

/// The prompt in the label column: cut to the column or as a block.
static VOID DrawPrompt(CONTROL *Control, UINT8 LabelWidth, UINT8 Attribute) {
  // Signed arithmetic matters here: a control starting at or right of the label column gets zero
  // or fewer cells and draws no prompt, where an unsigned difference would wrap to a huge width.
  // With a label width of 30 and column 2, 28 cells remain.
  INTN Cells = (INTN)LabelWidth - (INTN)Control->Column;
  if (Cells <= 0) {
    return;
  }
  // The fetched string belongs to this function, which may therefore cut it in place and must free
  // it after drawing.
  CHAR16 *Prompt = ControlFetchString(Control, IfrGetPromptId(ControlOpcode(Control)));
  if (Prompt == nullptr) {
    ScreenDrawString(Control->Column, Control->Row, u" ", Attribute);
    return;
  }
  if (Control->Height < 2) {
    Prompt[ScreenFitWidth(Prompt, (UINT64)Cells)] = 0;
    ScreenDrawString(Control->Column, Control->Row, Prompt, Attribute);
  } else {
    ScreenDrawTextBlock(Control->Column, Control->Row, (UINT64)Cells, Control->Height, Prompt,
                        Attribute);
  }
  FreeAndNull(&Prompt);
}

/// Draws one field: the typed digits while typing into it, else the value.
static VOID DrawField(UINT64 Column, UINT64 Row, UINTN Value, BOOLEAN Year, const CHAR16 *Typed,
                      UINT8 Attribute) {
  CHAR16 Text[12];
  // Typed digits are drawn exactly as they stand in the buffer, without padding, so the user sees
  // what has been entered so far.
  if (Typed != nullptr) {
    ScreenDrawString(Column, Row, Typed, Attribute);
    return;
  }
  if (Year) {
    WideFormat(Text, Value < 1000 ? u"%04d" : u"%d", (int)Value);
  } else {
    FormatTwoDigits(Value, Text);
  }
  ScreenDrawString(Column, Row, Text, Attribute);
}

/// Loads the digit buffer with a field's value ("%d"; the year "%04d").
static VOID LoadDigits(CHAR16 *Buffer, UINTN Size, UINTN Value, BOOLEAN Year) {
  // Size counts CHAR16 units, terminator included, not bytes. The padding fills all four year
  // places, so the next typed digit shifts the year, while a month of 7 is loaded as a single
  // digit and leaves room for one more.
  WideFormatN(Buffer, Size, Year ? u"%04d" : u"%d", (int)Value);
}

/// Keeps the last digits typed: the first moves out when the buffer is full.
static VOID AppendDigit(CHAR16 *Buffer, UINTN Capacity, CHAR16 Digit) {
  // Capacity is the number of digits without the terminator, so the buffer needs Capacity + 1
  // elements. With capacity 2, "45" followed by 7 moves the 5 to the front, drops Length to 1 and
  // ends as "57"; "4" followed by 7 simply becomes "47".
  UINTN Length = WideStrLen(Buffer);
  if (Length >= Capacity) {
    for (UINTN Index = 1; Index < Length; Index++) {
      Buffer[Index - 1] = Buffer[Index];
    }
    Length--;
  }
  Buffer[Length] = Digit;
  Buffer[Length + 1] = 0;
}

/// The action code of an input; a click selects only on the control (on its row when RowOnly).
static UI_KEY MapInput(CONTROL *Control, ACTION *Action, BOOLEAN RowOnly, BOOLEAN *OtherClick) {
  *OtherClick = FALSE;
  // A key takes precedence and leaves OtherClick FALSE. An action with neither key nor click gives
  // UI_KEY_NONE, which the input routines handle in their default case.
  KEY_RECORD *Key = ActionKey(Action);
  if (Key != nullptr) {
    return HookMapKey(Key);
  }
  CLICK_RECORD *Click = ActionClick(Action);
  if (Click == nullptr) {
    return UI_KEY_NONE;
  }
  // The row test accepts a click in any column of the control's first row, while the other test
  // asks ValueCtlClickInside. A click that misses, or that the hook does not map to select, is
  // reported through OtherClick.
  BOOLEAN On = RowOnly ? Click->Row == Control->Row : ValueCtlClickInside(Control, Click);
  if (HookMapClick(Click) == UI_KEY_SELECT && On) {
    return UI_KEY_SELECT;
  }
  *OtherClick = TRUE;
  return UI_KEY_NONE;
}

//
// ---- TIME_CONTROL ---------------------------------------------------------------------
//

EFI_STATUS EFIAPI TimeCtlInitialise(IN VOID *Control, IN VOID *Info) {
  // The base class must be set up first, because the lines below read the opcode through it and
  // then overwrite base fields such as Focus and State.
  EFI_STATUS Status = gControlMethods.Initialise(Control, Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  TIME_CONTROL *Self = static_cast<TIME_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  Base->Info.HelpStringId = IfrGetHelpId(ControlOpcode(Base));
  Self->SelectedField = DATE_TIME_FIELD_FIRST;
  Base->Focus = FALSE;
  Base->State = 0;
  Self->RefreshCountdown = ValueCtlRefreshByte(Base);
  Self->LabelWidth = gLabelWidth;
  // StepLower is the value at which a minus step wraps to the top of the field; 0 allows the full
  // range.
  Self->StepLower = 0;
  Self->StepUpper = 0xFFFF;
  TakeColours(Base, &Self->SelectedForeground, &Self->SelectedBackground,
              &Self->SeparatorForeground, &Self->ValueForegroundFocused, &Self->ValueForeground);
  // The buffer is allocated once and kept if the control is initialised again, so a repeated call
  // does not leak it. If the allocation fails, the base part is already initialised when the error
  // returns.
  if (Self->Time == nullptr) {
    Self->Time = static_cast<EFI_TIME *>(MemAllocZeroed(sizeof(EFI_TIME)));
    if (Self->Time == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return EFI_SUCCESS;
}

// Returns a pointer into Time, so callers can read or change the field in place; it is valid only
// as long as that structure. Any selector other than the first two means the seconds.
static UINT8 *TimeField(EFI_TIME *Time, UINT8 Field) {
  return Field == DATE_TIME_FIELD_FIRST    ? &Time->Hour
         : Field == DATE_TIME_FIELD_SECOND ? &Time->Minute
                                           : &Time->Second;
}

EFI_STATUS EFIAPI TimeCtlDraw(IN VOID *Control) {
  TIME_CONTROL *Self = static_cast<TIME_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  if (Self->Time == nullptr) {
    return EFI_NOT_READY;
  }
  // While State is set the cached time is kept, so a redraw during typing does not replace the
  // fields around the digits. TimeStep refreshes this copy itself for the same reason.
  if (!Base->State) {
    DateTimeReadValue(&Base->Info, Self->Time);
  }
  UINT8 Separator = Self->SeparatorForeground;
  UINT8 Prompt = Base->Focus ? Self->ValueForegroundFocused : Self->ValueForeground;
  // A greyed control is still drawn, in the grey-out colour, and its condition code is returned as
  // the status. Any other code that is not "shown" leaves before anything is drawn.
  UINT8 Code = ControlConditionCode(Base);
  EFI_STATUS Result = EFI_SUCCESS;
  if (Code == CONDITION_GREYED) {
    Separator = CONTROL_GRAYOUT_FOREGROUND;
    Prompt = CONTROL_GRAYOUT_FOREGROUND;
    Result = (EFI_STATUS)CONDITION_GREYED;
  } else if (Code != CONDITION_SHOWN) {
    return EFI_UNSUPPORTED;
  }
  DrawPrompt(Base, Self->LabelWidth, (UINT8)(Prompt | Base->Background));
  UINT64 Column = (UINT64)Base->Column + Self->LabelWidth;
  UINT8 Normal = (UINT8)(Separator | Base->Background);
  ScreenDrawString(Column, Base->Row, u"[  :  :  ]", Normal);
  // The template places the hours at cell 1, the minutes at 4 and the seconds at 7, which is 1 + 3
  // * Field. Each field is drawn over the blanks between the colons.
  for (UINT8 Field = 0; Field < 3; Field++) {
    BOOLEAN Selected = Field == Self->SelectedField;
    UINT8 Attribute = Selected && Base->Focus
                          ? (UINT8)(Self->SelectedForeground | Self->SelectedBackground)
                          : Normal;
    const CHAR16 *Typed = Selected && Base->State ? gTimeDigits : nullptr;
    DrawField(Column + 1 + 3 * Field, Base->Row, *TimeField(Self->Time, Field), FALSE, Typed,
              Attribute);
  }
  ScreenMarkDirty(Base->Row, Base->Row);
  return Result;
}

/**
  Moves the focus the way every control does; typed digits end with it. FALSE
  when the focus stays as it was (refused, or asked for while already held),
  so the caller keeps its field selection.
**/
static BOOLEAN DateTimeMoveFocus(CONTROL *Base, BOOLEAN On, EFI_STATUS *Status) {
  // Sampled before ControlSetFocus, which may change Focus; afterwards a repeated request could
  // not be told from a new one.
  BOOLEAN Held = On && Base->Focus;
  *Status = ControlSetFocus(Base, On);
  if (EFI_ERROR(*Status) || Held) {
    return FALSE;
  }
  // Clearing State discards digits that were typed but not committed. A stepped value survives, as
  // the step has already written it.
  if (!On) {
    Base->State = 0;
  }
  return TRUE;
}

// A real focus change, gained or lost, returns the selection to the hours and resets the step
// limits. A repeated request for focus leaves the user on the current field.
EFI_STATUS EFIAPI TimeCtlSetFocus(IN VOID *Control, IN BOOLEAN On) {
  TIME_CONTROL *Self = static_cast<TIME_CONTROL *>(Control);
  EFI_STATUS Status = EFI_SUCCESS;
  if (DateTimeMoveFocus(&Self->Control, On, &Status)) {
    Self->SelectedField = DATE_TIME_FIELD_FIRST;
    Self->StepLower = 0;
    Self->StepUpper = 0xFFFF;
  }
  return Status;
}

/// Reads the stored time; FALSE when it cannot be read.
static BOOLEAN ReadTime(TIME_CONTROL *Self, EFI_TIME *Time) {
  return !EFI_ERROR(DateTimeReadValue(&Self->Control.Info, Time));
}

// Steps the selected field of the stored time, not of the typed digits, so pending digits must be
// committed first. There is no carry: one minute up from 10:59 gives 10:00, and one hour down from
// 0 gives 23.
static EFI_STATUS TimeStep(TIME_CONTROL *Self, BOOLEAN Up) {
  EFI_TIME Time;
  if (!ReadTime(Self, &Time)) {
    return EFI_NOT_READY;
  }
  UINT8 *Field = TimeField(&Time, Self->SelectedField);
  UINT8 Last = Self->SelectedField == DATE_TIME_FIELD_FIRST ? 23 : 59;
  if (Up) {
    *Field = *Field >= Last ? 0 : (UINT8)(*Field + 1);
  } else {
    *Field = *Field <= Self->StepLower ? Last : (UINT8)(*Field - 1);
  }
  EFI_STATUS Status = WritePossible(&Self->Control, &Time, FALSE);
  // The digits and the cached time both take the new value, because the caller sets State next and
  // Draw then shows these two instead of reading the store.
  LoadDigits(gTimeDigits, sizeof(gTimeDigits) / sizeof(CHAR16), *Field, FALSE);
  if (Self->Time != nullptr) {
    CopyMem(Self->Time, &Time, sizeof(Time));
  }
  return Status;
}

EFI_STATUS TimeIncrement(TIME_CONTROL *Control) {
  return TimeStep(Control, TRUE);
}

EFI_STATUS TimeDecrement(TIME_CONTROL *Control) {
  return TimeStep(Control, FALSE);
}

// Writes the typed digits into the selected field and does nothing when no digits are pending.
// Minutes of "75" are refused with EFI_INVALID_PARAMETER and the stored time stays as it was.
EFI_STATUS DateTimeCommitDigits(TIME_CONTROL *Control) {
  CONTROL *Base = &Control->Control;
  if (!Base->State) {
    return EFI_SUCCESS;
  }
  // Cleared before anything can fail, so typing ends even when the value is refused, and the next
  // draw goes back to the stored time.
  Base->State = 0;
  EFI_TIME Time;
  if (!ReadTime(Control, &Time)) {
    return EFI_NOT_READY;
  }
  UINT64 Typed = WideStrParseNumber(gTimeDigits, NUMBER_BASE_DECIMAL);
  UINT8 *Field = TimeField(&Time, Control->SelectedField);
  *Field = Typed > 0xFF ? 0xFF : (UINT8)Typed;
  if (!DateTimeIsPossible(&Time, FALSE)) {
    return EFI_INVALID_PARAMETER;
  }
  // The old value has to be captured before the write replaces it. The change callback then runs
  // only after a successful write, for an interactive question kept in a varstore.
  CallbackKeepOldValue(&Base->Info);
  EFI_STATUS Status = DateTimeWriteValue(&Base->Info, &Time);
  if (!EFI_ERROR(Status) && (Base->Info.Flags & CONTROL_FLAG_INTERACTIVE) != 0 &&
      InVarstore(Base)) {
    ControlRunCallback(&Base->Info, Base->Info.QuestionId, 0, CALLBACK_RUN_VALUE_CHANGED);
  }
  return Status;
}

/// The time control's input; Installed: the setup-start handler's click test.
static EFI_STATUS TimeInput(TIME_CONTROL *Self, ACTION *Action, BOOLEAN Installed) {
  CONTROL *Base = &Self->Control;
  if ((Base->Info.Flags & CONTROL_FLAG_READ_ONLY) != 0) {
    return EFI_UNSUPPORTED;
  }
  BOOLEAN OtherClick = FALSE;
  UI_KEY Code = MapInput(Base, Action, Installed, &OtherClick);
  EFI_STATUS Status = EFI_SUCCESS;
  // A click elsewhere finishes the edit but still returns EFI_UNSUPPORTED, so the caller sees the
  // click as not handled here.
  if (OtherClick) {
    DateTimeCommitDigits(Self);
    Status = EFI_UNSUPPORTED;
  } else {
    switch (Code) {
    case UI_KEY_PREVIOUS:
      // The commit must come before the selection moves, since it writes to whatever field is
      // selected at that moment. A refused value does not stop the move; the redraw shows the
      // stored one.
      DateTimeCommitDigits(Self);
      Self->SelectedField = Self->SelectedField == 0 ? 2 : (UINT8)(Self->SelectedField - 1);
      break;
    // Select acts like next: hours, minutes, seconds, then hours again.
    case UI_KEY_SELECT:
    case UI_KEY_NEXT:
      DateTimeCommitDigits(Self);
      Self->SelectedField = Self->SelectedField == 2 ? 0 : (UINT8)(Self->SelectedField + 1);
      break;
    case UI_KEY_PLUS:
    case UI_KEY_MINUS:
      // TimeStep starts from the store, so digits typed just before must get there first: typing a
      // valid 30 and pressing plus gives 31.
      DateTimeCommitDigits(Self);
      TimeStep(Self, Code == UI_KEY_PLUS);
      // The stepped value is shown from the digits and written again by the next commit.
      Base->State = 1;
      break;
    case UI_KEY_ESCAPE:
      // The first escape drops the pending digits and counts as handled; with nothing pending it
      // is passed back as unsupported. It does not undo a step, which is already stored.
      Status = Base->State ? EFI_SUCCESS : EFI_UNSUPPORTED;
      Base->State = 0;
      break;
    case UI_KEY_DIGIT: {
      // The key is present here because MapInput can return a digit code only from its key branch;
      // a click yields select or none.
      KEY_RECORD *Key = ActionKey(Action);
      // The first digit extends the stored value instead of replacing it: with 12 stored, typing 3
      // gives "23", and a further 5 gives "35". An unreadable store starts from 0.
      if (!Base->State) {
        Base->State = 1;
        EFI_TIME Time;
        UINTN Value = ReadTime(Self, &Time) ? *TimeField(&Time, Self->SelectedField) : 0;
        LoadDigits(gTimeDigits, sizeof(gTimeDigits) / sizeof(CHAR16), Value, FALSE);
      }
      AppendDigit(gTimeDigits, 2, Key->UnicodeChar);
      break;
    }
    default:
      DateTimeCommitDigits(Self);
      Status = EFI_UNSUPPORTED;
      break;
    }
  }
  Self->StepLower = 0;
  Self->StepUpper = 0xFFFF;
  // Only handled input redraws, through the object's own method table; unsupported input leaves
  // the screen to the caller.
  if (Status == EFI_SUCCESS) {
    Base->Object.Methods->Draw(Base);
  }
  return Status;
}

// Differs from TimeControlHandleInput only in the click test: here a click must lie inside the
// control, there its row is enough.
EFI_STATUS EFIAPI TimeCtlHandleInput(IN VOID *Control, IN ACTION *Action) {
  return TimeInput(static_cast<TIME_CONTROL *>(Control), Action, FALSE);
}

EFI_STATUS EFIAPI TimeControlHandleInput(IN VOID *Control, IN ACTION *Action) {
  return TimeInput(static_cast<TIME_CONTROL *>(Control), Action, TRUE);
}

static EFI_STATUS TimeAction(TIME_CONTROL *Self, ACTION *Action, BOOLEAN Installed) {
  if (Action == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // Ticks are served even without focus, so an unfocused control can still refresh; keys and
  // clicks require focus.
  if (Action->Kind == ACTION_TICK) {
    return ValueCtlRefreshTick(&Self->Control, &Self->RefreshCountdown);
  }
  if ((Action->Kind == ACTION_KEY || Action->Kind == ACTION_CLICK) && Self->Control.Focus) {
    return TimeInput(Self, Action, Installed);
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI TimeCtlHandleAction(IN VOID *Control, IN ACTION *Action) {
  return TimeAction(static_cast<TIME_CONTROL *>(Control), Action, FALSE);
}

EFI_STATUS EFIAPI TimeControlHandleAction(IN VOID *Control, IN ACTION *Action) {
  return TimeAction(static_cast<TIME_CONTROL *>(Control), Action, TRUE);
}

//
// ---- DATE_CONTROL ---------------------------------------------------------------------
//

EFI_STATUS EFIAPI DateCtlInitialise(IN VOID *Control, IN VOID *Info) {
  EFI_STATUS Status = gControlMethods.Initialise(Control, Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  DATE_CONTROL *Self = static_cast<DATE_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  Base->Info.HelpStringId = IfrGetHelpId(ControlOpcode(Base));
  Self->SelectedField = DATE_TIME_FIELD_FIRST;
  Base->Focus = FALSE;
  Base->State = 0;
  Self->RefreshCountdown = ValueCtlRefreshByte(Base);
  Self->LabelWidth = gLabelWidth;
  TakeColours(Base, &Self->SelectedForeground, &Self->SelectedBackground,
              &Self->SeparatorForeground, &Self->ValueForegroundFocused, &Self->ValueForeground);
  return EFI_SUCCESS;
}

// Widens month, day or year to one type, so drawing and digit loading can treat the fields alike;
// any selector past the second means the year.
static UINTN DateFieldValue(const EFI_TIME *Time, UINT8 Field) {
  return Field == DATE_TIME_FIELD_FIRST    ? Time->Month
         : Field == DATE_TIME_FIELD_SECOND ? Time->Day
                                           : Time->Year;
}

// Values saturate instead of being truncated: cast to UINT8, 257 would become month 1 and pass for
// valid, while 0xFF is refused by the calendar check.
static VOID SetDateField(EFI_TIME *Time, UINT8 Field, UINT64 Value) {
  if (Field == DATE_TIME_FIELD_FIRST) {
    Time->Month = Value > 0xFF ? 0xFF : (UINT8)Value;
  } else if (Field == DATE_TIME_FIELD_SECOND) {
    Time->Day = Value > 0xFF ? 0xFF : (UINT8)Value;
  } else {
    Time->Year = Value > 0xFFFF ? 0xFFFF : (UINT16)Value;
  }
}

EFI_STATUS EFIAPI DateCtlDraw(IN VOID *Control) {
  DATE_CONTROL *Self = static_cast<DATE_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  EFI_TIME Time;
  DateTimeReadValue(&Base->Info, &Time);
  UINT8 Separator = Self->SeparatorForeground;
  UINT8 Prompt = Base->Focus ? Self->ValueForegroundFocused : Self->ValueForeground;
  UINT8 Code = ControlConditionCode(Base);
  EFI_STATUS Result = EFI_SUCCESS;
  if (Code == CONDITION_GREYED) {
    Separator = CONTROL_GRAYOUT_FOREGROUND;
    Prompt = CONTROL_GRAYOUT_FOREGROUND;
    Result = (EFI_STATUS)CONDITION_GREYED;
  } else if (Code != CONDITION_SHOWN) {
    return EFI_UNSUPPORTED;
  }
  DrawPrompt(Base, Self->LabelWidth, (UINT8)(Prompt | Base->Background));

  // The weekday is computed from the date just read from the store, so it does not follow digits
  // still being typed. If the name cannot be fetched, a single blank stands in for it.
  CHAR16 *Name = HiiFetchString(HII_HANDLE_ENGINE, gDayNameIds[DateDayOfWeek(&Time)], nullptr);
  const CHAR16 *Shown = Name != nullptr ? Name : u" ";
  // Cells and characters are counted separately: the cells place the fields on the screen, the
  // characters size and fill the buffer. They can differ for wide glyphs.
  UINTN NameCells = ScreenTextCells(Shown);
  UINTN NameLength = WideStrLen(Shown);
  // The line needs the bracket, the name, 12 template characters and a terminator, NameLength + 14
  // in all, which fits in NameLength + 16. The copies below bring no terminator; the zeroed memory
  // supplies it.
  CHAR16 *Line = static_cast<CHAR16 *>(MemAllocZeroed((NameLength + 16) * sizeof(CHAR16)));
  if (Line == nullptr) {
    FreeAndNull(&Name);
    return EFI_OUT_OF_RESOURCES;
  }
  Line[0] = u'[';
  CopyMem(Line + 1, Shown, NameLength * sizeof(CHAR16));
  CopyMem(Line + 1 + NameLength, u" XX/XX/XXXX]", 12 * sizeof(CHAR16));
  FreeAndNull(&Name);
  UINT64 Column = (UINT64)Base->Column + Self->LabelWidth;
  UINT8 Normal = (UINT8)(Separator | Base->Background);
  ScreenDrawString(Column, Base->Row, Line, Normal);
  FreeAndNull(&Line);
  // Offsets count from the line start plus the name's cells, covering the bracket and the blank
  // after the name. With a name of 3 cells the month starts at cell 5, the day at 8 and the year
  // at 11.
  static const UINT8 Offsets[3] = {2, 5, 8};
  for (UINT8 Field = 0; Field < 3; Field++) {
    BOOLEAN Selected = Field == Self->SelectedField;
    UINT8 Attribute = Selected && Base->Focus
                          ? (UINT8)(Self->SelectedForeground | Self->SelectedBackground)
                          : Normal;
    const CHAR16 *Typed = Selected && Base->State ? gDateDigits : nullptr;
    DrawField(Column + NameCells + Offsets[Field], Base->Row, DateFieldValue(&Time, Field),
              Field == DATE_TIME_FIELD_THIRD, Typed, Attribute);
  }
  ScreenMarkDirty(Base->Row, Base->Row);
  return Result;
}

EFI_STATUS EFIAPI DateCtlSetFocus(IN VOID *Control, IN BOOLEAN On) {
  DATE_CONTROL *Self = static_cast<DATE_CONTROL *>(Control);
  EFI_STATUS Status = EFI_SUCCESS;
  if (DateTimeMoveFocus(&Self->Control, On, &Status)) {
    Self->SelectedField = DATE_TIME_FIELD_FIRST;
  }
  return Status;
}

/// Writes Time, or when the store or the calendar refuses it, the nearest date the step allows.
static EFI_STATUS DateStepWrite(DATE_CONTROL *Self, EFI_TIME *Time, BOOLEAN Up) {
  CONTROL *Base = &Self->Control;
  EFI_STATUS Status = WritePossible(Base, Time, TRUE);
  if (!EFI_ERROR(Status)) {
    return Status;
  }
  if (Up) {
    Time->Day = 1;
    Status = WritePossible(Base, Time, TRUE);
    // Reached when even the first of the month is refused, as when the store rejects the new year;
    // the step then falls back one year. The guard keeps year 0 from wrapping to 65535.
    if (EFI_ERROR(Status) && Time->Year > 0) {
      Time->Year--;
      Status = WritePossible(Base, Time, TRUE);
    }
    return Status;
  }
  // Every month has a day 28, so going lower could not cure a calendar refusal; what remains is
  // left to the year correction below.
  while (EFI_ERROR(Status) && Time->Day >= 29) {
    Time->Day--;
    Status = WritePossible(Base, Time, TRUE);
  }
  if (EFI_ERROR(Status)) {
    Time->Year++;
    Status = WritePossible(Base, Time, TRUE);
  }
  return Status;
}

// Changes one field without carrying into the others: a month up from December gives January of
// the same year. DateStepWrite then adjusts the result where it is refused.
static EFI_STATUS DateStep(DATE_CONTROL *Self, BOOLEAN Up) {
  EFI_TIME Time;
  EFI_STATUS Status = DateTimeReadValue(&Self->Control.Info, &Time);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  switch (Self->SelectedField) {
  case DATE_TIME_FIELD_FIRST:
    Time.Month = Up ? (Time.Month >= 12 ? 1 : (UINT8)(Time.Month + 1))
                    : (Time.Month <= 1 ? 12 : (UINT8)(Time.Month - 1));
    break;
  case DATE_TIME_FIELD_SECOND:
    // The day wraps at 31 whatever the month. In April, up from 30 tries 31 and ends at 1, while
    // down from 1 tries 31 and ends at 30, both through DateStepWrite.
    Time.Day = Up ? (Time.Day >= 31 ? 1 : (UINT8)(Time.Day + 1))
                  : (Time.Day <= 1 ? 31 : (UINT8)(Time.Day - 1));
    break;
  default:
    if (Up) {
      Time.Year = Time.Year >= 9999 ? 0 : (UINT16)(Time.Year + 1);
    } else {
      Time.Year = Time.Year == 0 ? 9999 : (UINT16)(Time.Year - 1);
    }
    break;
  }
  Status = DateStepWrite(Self, &Time, Up);
  // Loaded after the write, so the digits show the date as DateStepWrite adjusted it, not the one
  // first tried.
  LoadDigits(gDateDigits, sizeof(gDateDigits) / sizeof(CHAR16),
             DateFieldValue(&Time, Self->SelectedField),
             Self->SelectedField == DATE_TIME_FIELD_THIRD);
  return Status;
}

EFI_STATUS DateIncrement(DATE_CONTROL *Control) {
  return DateStep(Control, TRUE);
}

EFI_STATUS DateDecrement(DATE_CONTROL *Control) {
  return DateStep(Control, FALSE);
}

// Follows the same order as the time commit: end typing, read the store, replace the selected
// field, check, then write. The whole date is checked, so a day of 31 is refused while the stored
// month is April.
EFI_STATUS DateCommitDigits(DATE_CONTROL *Control) {
  CONTROL *Base = &Control->Control;
  if (!Base->State) {
    return EFI_SUCCESS;
  }
  Base->State = 0;
  EFI_TIME Time;
  EFI_STATUS Status = DateTimeReadValue(&Base->Info, &Time);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT64 Typed = WideStrParseNumber(gDateDigits, NUMBER_BASE_DECIMAL);
  SetDateField(&Time, Control->SelectedField, Typed);
  // A typed month or day of 0 is no date, even where the stored one is unset.
  if (!DateTimeIsPossible(&Time, TRUE) ||
      (Control->SelectedField != DATE_TIME_FIELD_THIRD && Typed == 0)) {
    return EFI_INVALID_PARAMETER;
  }
  CallbackKeepOldValue(&Base->Info);
  Status = DateTimeWriteValue(&Base->Info, &Time);
  if (!EFI_ERROR(Status) && (Base->Info.Flags & CONTROL_FLAG_INTERACTIVE) != 0 &&
      InVarstore(Base)) {
    ControlRunCallback(&Base->Info, Base->Info.QuestionId, 0, CALLBACK_RUN_VALUE_CHANGED);
  }
  return Status;
}

/// The date control's input; Installed: the setup-start handler, which does not commit.
static EFI_STATUS DateInput(DATE_CONTROL *Self, ACTION *Action, BOOLEAN Installed) {
  CONTROL *Base = &Self->Control;
  if ((Base->Info.Flags & CONTROL_FLAG_READ_ONLY) != 0) {
    return EFI_UNSUPPORTED;
  }
  BOOLEAN OtherClick = FALSE;
  UI_KEY Code = MapInput(Base, Action, Installed, &OtherClick);
  if (OtherClick) {
    if (!Installed) {
      DateCommitDigits(Self);
    }
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  switch (Code) {
  case UI_KEY_PREVIOUS:
    if (!Installed) {
      DateCommitDigits(Self);
    }
    Self->SelectedField = Self->SelectedField == 0 ? 2 : (UINT8)(Self->SelectedField - 1);
    break;
  case UI_KEY_SELECT:
  case UI_KEY_NEXT:
    if (!Installed) {
      DateCommitDigits(Self);
    }
    Self->SelectedField = Self->SelectedField == 2 ? 0 : (UINT8)(Self->SelectedField + 1);
    break;
  case UI_KEY_PLUS:
  case UI_KEY_MINUS:
    if (!Installed) {
      DateCommitDigits(Self);
    }
    // Works on the stored date and reloads the digit buffer; the return status is not used, and
    // the redraw shows what the step left in the buffer.
    DateStep(Self, Code == UI_KEY_PLUS);
    Base->State = 1;
    break;
  case UI_KEY_ESCAPE:
    Status = Base->State ? EFI_SUCCESS : EFI_UNSUPPORTED;
    Base->State = 0;
    break;
  case UI_KEY_DIGIT: {
    KEY_RECORD *Key = ActionKey(Action);
    BOOLEAN Year = Self->SelectedField == DATE_TIME_FIELD_THIRD;
    // Only the first digit loads the stored field; later ones build on the buffer.
    if (!Base->State) {
      Base->State = 1;
      EFI_TIME Time;
      DateTimeReadValue(&Base->Info, &Time);
      LoadDigits(gDateDigits, sizeof(gDateDigits) / sizeof(CHAR16),
                 DateFieldValue(&Time, Self->SelectedField), Year);
    }
    // The year arrives with all four places filled, so each digit pushes one out: 2024 followed by
    // 1, 9, 9, 9 passes through "0241", "2419" and "4199" to "1999".
    AppendDigit(gDateDigits, Year ? 4 : 2, Key->UnicodeChar);
    break;
  }
  default:
    if (!Installed) {
      DateCommitDigits(Self);
    }
    return EFI_UNSUPPORTED;
  }
  if (Status == EFI_SUCCESS) {
    Base->Object.Methods->Draw(Base);
  }
  return Status;
}

EFI_STATUS EFIAPI DateCtlHandleInput(IN VOID *Control, IN ACTION *Action) {
  return DateInput(static_cast<DATE_CONTROL *>(Control), Action, FALSE);
}

EFI_STATUS EFIAPI DateControlHandleInput(IN VOID *Control, IN ACTION *Action) {
  return DateInput(static_cast<DATE_CONTROL *>(Control), Action, TRUE);
}

// Gives the same routing as TimeAction: ticks regardless of focus, keys and clicks only with it,
// and EFI_UNSUPPORTED for a null action or another kind.
static EFI_STATUS DateAction(DATE_CONTROL *Self, ACTION *Action, BOOLEAN Installed) {
  if (Action == nullptr) {
    return EFI_UNSUPPORTED;
  }
  if (Action->Kind == ACTION_TICK) {
    return ValueCtlRefreshTick(&Self->Control, &Self->RefreshCountdown);
  }
  if ((Action->Kind == ACTION_KEY || Action->Kind == ACTION_CLICK) && Self->Control.Focus) {
    return DateInput(Self, Action, Installed);
  }
  return EFI_UNSUPPORTED;
}

// This is the handler in gDateControlMethods; it commits pending digits before a field change or a
// step and accepts a select click only inside the control.
EFI_STATUS EFIAPI DateCtlHandleAction(IN VOID *Control, IN ACTION *Action) {
  return DateAction(static_cast<DATE_CONTROL *>(Control), Action, FALSE);
}

EFI_STATUS EFIAPI DateControlHandleAction(IN VOID *Control, IN ACTION *Action) {
  return DateAction(static_cast<DATE_CONTROL *>(Control), Action, TRUE);
}
