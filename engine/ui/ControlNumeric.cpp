/** @file
  The numeric control: a NUMERIC question on the one-line edit base, shown
  in hexadecimal, decimal or signed decimal, checked against its bounds at
  its storage width, stepped with + and -, and typed digit by digit.
**/
#include "engine/ui/ValueControls.h"
#include "engine/ifr/IfrFields.h"

#include "engine/expr/Callbacks.h"
#include "engine/Hooks.h"
#include "engine/SupportLib.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "engine/ui/TextScreen.h"
#include "platform/Memory.h"
#include "platform/uefi/HiiIfr.h"

/// The fixed (title, message) record of "ERROR" / "Invalid Input Range".
static const MSGBOX_STRINGS mInvalidRange = {
    .Reserved0 = 0, .TitleId = 71, .Reserved1 = {}, .MessageId = 74, .Reserved2 = 0};

/// Display bits of the NUMERIC opcode's flags.
#define NUMERIC_DISPLAY_MASK 0x30
// Of the four values the mask can give, 0x20 selects hexadecimal and 0x00 signed decimal; 0x10 and
// 0x30 both fall through to unsigned decimal in NumericCtlInitialise.
#define NUMERIC_DISPLAY_HEX 0x20
#define NUMERIC_DISPLAY_SIGNED 0x00
/// Offset of the NUMERIC opcode's flags byte.

OBJECT_METHODS gNumericControlMethods = {
    .Create = NumericCtlCreate,
    .Destroy = NumericCtlDestroy,
    .Initialise = NumericCtlInitialise,
    .Draw = NumericCtlDraw,
    .HandleAction = NumericCtlHandleAction,
    .SetCallback = NumericCtlSetCallback,
    .SetFocus = ControlSetFocus,
    .SetPosition = NumericCtlSetPosition,
    .SetDimensions = NumericCtlSetDimensions,
    .SetAttributes = NumericCtlSetAttributes,
    .GetHeight = NumericCtlGetHeight,
    .Extra1 = nullptr,
    .Extra2 = nullptr,
};

EFI_STATUS EFIAPI NumericCtlCreate(IN OUT VOID **Control) {
  return ObjectDeriveCreate(Control, sizeof(NUMERIC_CONTROL), &gEditControlMethods,
                            &gNumericControlMethods);
}

EFI_STATUS EFIAPI NumericCtlDestroy(IN VOID *Control, IN BOOLEAN Free) {
  return gEditControlMethods.Destroy(Control, Free);
}

EFI_STATUS EFIAPI NumericCtlSetCallback(IN VOID *Control, IN VOID *Container,
                                        IN OBJECT_CALLBACK Callback, IN VOID *Cookie) {
  return gEditControlMethods.SetCallback(Control, Container, Callback, Cookie);
}

EFI_STATUS EFIAPI NumericCtlSetPosition(IN VOID *Control, IN UINT16 Column, IN UINT16 Row) {
  return gEditControlMethods.SetPosition(Control, Column, Row);
}

EFI_STATUS EFIAPI NumericCtlSetDimensions(IN VOID *Control, IN UINT16 Width, IN UINT16 Height) {
  return gEditControlMethods.SetDimensions(Control, Width, Height);
}

EFI_STATUS EFIAPI NumericCtlSetAttributes(IN VOID *Control, IN UINT8 Foreground,
                                          IN UINT8 Background) {
  return gEditControlMethods.SetAttributes(Control, Foreground, Background);
}

// Drops const, so the result allows writes even when the caller holds a const pointer.
static CONTROL *Base(const NUMERIC_CONTROL *Self) {
  return const_cast<CONTROL *>(&Self->Edit.Control);
}

// Width in bytes, valid once NumericCtlInitialise has stored it; the helpers below accept 0 and
// widths above 8.
static UINTN ValueWidth(const NUMERIC_CONTROL *Self) {
  return Self->Edit.Control.Info.ValueSize;
}

/// Value sign-extended from the control's value width.
static INT64 SignExtend(UINT64 Value, UINTN Width) {
  // A width of 0 would need a shift by 64, which is undefined, and a width above 8 would make the
  // subtraction wrap.
  if (Width == 0 || Width >= 8) {
    return (INT64)Value;
  }
  // Moves the value's top bit to bit 63, then shifts back arithmetically. Width 1 and 0xFE: Shift
  // is 56, and the result is -2.
  UINTN Shift = 64 - Width * 8;
  return (INT64)(Value << Shift) >> Shift;
}

/// Value cut to the control's value width.
static UINT64 ToWidth(UINT64 Value, UINTN Width) {
  // At width 2 the mask is 0xFFFF, so -1 becomes 0xFFFF. Width 8 is passed through because
  // shifting by 64 is undefined.
  return Width == 0 || Width >= 8 ? Value : Value & ((1ull << (Width * 8)) - 1);
}

static BOOLEAN SignedWidth(UINTN Width) {
  return Width == 1 || Width == 2 || Width == 4 || Width == 8;
}

// Signed bounds are sign-extended like the value before comparing. At width 1 with bounds 0x80 and
// 0x7F, 0xFF counts as -1 and is in range, although as an unsigned number it exceeds 0x7F.
BOOLEAN NumericOutOfRange(const NUMERIC_CONTROL *Control, UINT64 Value) {
  UINTN Width = ValueWidth(Control);
  if (Control->Base == NUMBER_BASE_SIGNED) {
    // A signed control whose width is not 1, 2, 4 or 8 has no bounds check: every value counts as
    // in range.
    if (!SignedWidth(Width)) {
      return FALSE;
    }
    INT64 V = SignExtend(Value, Width);
    return V < SignExtend(Control->Minimum, Width) || V > SignExtend(Control->Maximum, Width);
  }
  // The value is compared uncut, so typing 1FF into a one-byte hexadecimal field with maximum 0xFF
  // is rejected instead of being shortened to 0xFF.
  return Value < Control->Minimum || Value > Control->Maximum;
}

BOOLEAN NumericInRange(const NUMERIC_CONTROL *Control, UINT64 Value) {
  return !NumericOutOfRange(Control, Value);
}

// A step that would leave the bounds is dropped, neither clamped nor wrapped: 95 plus 10 with
// maximum 100 stays 95. Changed may be null; otherwise it tells whether the value moved.
UINT64 NumericStep(UINT64 Value, const NUMERIC_CONTROL *Control, UI_KEY Key, BOOLEAN *Changed) {
  BOOLEAN Stepped = FALSE;
  UINT64 Result = Value;
  UINTN Width = ValueWidth(Control);
  if (Control->Base == NUMBER_BASE_SIGNED) {
    INT64 V = SignExtend(Value, Width);
    INT64 Step = (INT64)Control->Step;
    INT64 Next = 0;
    // Signed overflow is undefined in C++, so the builtins detect it; this matters at width 8. At
    // width 1, 127 + 1 gives 128 without overflow and is stopped by the maximum instead.
    BOOLEAN Wrapped = Key == UI_KEY_PLUS ? __builtin_add_overflow(V, Step, &Next)
                                         : __builtin_sub_overflow(V, Step, &Next);
    if (!Wrapped && Next >= SignExtend(Control->Minimum, Width) &&
        Next <= SignExtend(Control->Maximum, Width)) {
      // Back to the storage form: at width 1 a result of -1 is returned as 0xFF.
      Result = ToWidth((UINT64)Next, Width);
      Stepped = TRUE;
    }
  } else if (Key == UI_KEY_PLUS) {
    UINT64 Next = Value + Control->Step;
    // Next >= Value fails when the 64-bit addition wrapped. The minimum is tested too, since the
    // starting value may lie below it.
    if (Next >= Value && Next <= Control->Maximum && Next >= Control->Minimum) {
      Result = Next;
      Stepped = TRUE;
    }
  } else if (Key == UI_KEY_MINUS && Control->Step <= Value) {
    // Cannot wrap below zero, because the branch condition requires Step <= Value.
    UINT64 Next = Value - Control->Step;
    if (Next >= Control->Minimum && Next <= Control->Maximum) {
      Result = Next;
      Stepped = TRUE;
    }
  }
  // A step of 0 passes the bounds but leaves Result equal to Value, so it is reported as no
  // change.
  if (Changed != nullptr) {
    *Changed = Stepped && Result != Value;
  }
  return Result;
}

/// Unsigned decimal text of Value (the formatter's %ld is signed).
static VOID FormatUnsigned(CHAR16 *Buffer, UINTN Size, UINT64 Value) {
  // The largest 64-bit value has 20 decimal digits.
  CHAR16 Digits[21];
  UINTN Count = 0;
  // Digits come out lowest first; the body runs at least once so that 0 yields "0".
  do {
    Digits[Count++] = (CHAR16)(u'0' + Value % 10);
    Value /= 10;
  } while (Value != 0 && Count < 20);
  UINTN At = 0;
  // Copies the digits in reverse to restore reading order, keeping one place for the terminator.
  // Size must be at least 1.
  while (Count > 0 && At + 1 < Size) {
    Buffer[At++] = Digits[--Count];
  }
  Buffer[At] = 0;
}

// Changes the edit text alone; Self->Value and the stored variable stay as they are.
VOID NumericFormatValue(NUMERIC_CONTROL *Control, UINT64 Value) {
  EDIT_CONTROL *Edit = &Control->Edit;
  if (Edit->Text == nullptr) {
    return;
  }
  CHAR16 Text[32];
  if (Control->Base == NUMBER_BASE_HEX) {
    WideFormat(Text, u"%lx", Value);
  } else if (Control->Base == NUMBER_BASE_SIGNED) {
    WideFormat(Text, u"%ld", SignExtend(Value, ValueWidth(Control)));
  } else {
    FormatUnsigned(Text, sizeof(Text) / sizeof(Text[0]), Value);
  }
  UINTN Length = 0;
  // Text beyond Capacity is cut off. The terminator may land at index Capacity, so the buffer
  // needs Capacity + 1 characters.
  while (Text[Length] != 0 && Length < Edit->Capacity) {
    Edit->Text[Length] = Text[Length];
    Length++;
  }
  Edit->Text[Length] = 0;
}

/// The stored value: the standard default when out of range, clamped into the bounds.
static UINT64 NumericReadValue(NUMERIC_CONTROL *Self) {
  CONTROL *Control = Base(Self);
  UINTN Width = ValueWidth(Self);
  // Zeroed so that a read narrower than 8 bytes leaves the upper bytes of the 64-bit value 0.
  UINT8 Bytes[8] = {};
  UINTN Offset = IfrGetVarOffset(ControlOpcode(Control));
  if (Width != 0) {
    VarCacheGetValue(Control->Info.VariableIndex, Offset, Width > 8 ? 8 : Width, Bytes, FALSE);
  }
  UINT64 Value = 0;
  CopyMem(&Value, Bytes, sizeof(Value));
  // The buffer is cleared again before the default is read, so no byte of the rejected value can
  // remain. With width 0 nothing is read and Value stays 0.
  if (NumericOutOfRange(Self, Value) && Width != 0) {
    ZeroMem(Bytes, sizeof(Bytes));
    VarCacheGetValue(Control->Info.VariableIndex, Offset, Width > 8 ? 8 : Width, Bytes, TRUE);
    CopyMem(&Value, Bytes, sizeof(Value));
  }
  // The default may itself be out of bounds, hence the clamp after it. Signed controls of an odd
  // width are left unclamped, matching NumericOutOfRange.
  if (Self->Base == NUMBER_BASE_SIGNED && SignedWidth(Width)) {
    INT64 V = SignExtend(Value, Width);
    if (V < SignExtend(Self->Minimum, Width)) {
      Value = Self->Minimum;
    } else if (V > SignExtend(Self->Maximum, Width)) {
      Value = Self->Maximum;
    }
  } else if (Self->Base != NUMBER_BASE_SIGNED) {
    Value = Value < Self->Minimum ? Self->Minimum : (Value > Self->Maximum ? Self->Maximum : Value);
  }
  // Keeps a copy in the control; the corrected value is not written back to the variable here.
  Self->Value = Value;
  return Value;
}

EFI_STATUS EFIAPI NumericCtlInitialise(IN VOID *Control, IN VOID *Info) {
  NUMERIC_CONTROL *Self = static_cast<NUMERIC_CONTROL *>(Control);
  const CONTROL_INFO *Head = static_cast<const CONTROL_INFO *>(Info);
  const UINT8 *Opcode =
      Head != nullptr ? reinterpret_cast<const UINT8 *>((UINTN)Head->Opcode) : nullptr;
  // The width decides the text capacity: 4 characters up to one byte, enough for "-128", else
  // three per byte. Two bytes give 6, enough for "-32768", and eight give 24 for at most 20
  // digits.
  UINTN Width = IfrGetStorageWidth(Opcode);
  // Set before the edit base runs, so that it keeps it.
  Self->Edit.Capacity = (UINT16)(Width < 2 ? 4 : Width * 3);
  EFI_STATUS Status = gEditControlMethods.Initialise(Control, Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Self->Edit.Echo = 0;
  Self->Minimum = IfrGetMinimum(Opcode);
  Self->Maximum = IfrGetMaximum(Opcode);
  Self->Step = IfrGetStep(Opcode);
  // ValueWidth reads this field, so it must be set before the value is read and formatted below.
  Self->Edit.Control.Info.ValueSize = (UINT16)Width;
  // Stays in force for an opcode that is not NUMERIC or is too short to hold the flags byte.
  Self->Base = NUMBER_BASE_HEX;
  if (Opcode != nullptr && IfrOpCode(Opcode) == EFI_IFR_NUMERIC_OP &&
      IfrOpReaches(Opcode, IFR_FIELD(EFI_IFR_NUMERIC, Flags), 1)) {
    UINT8 Display = IfrOpU8(Opcode, IFR_FIELD(EFI_IFR_NUMERIC, Flags)) & NUMERIC_DISPLAY_MASK;
    Self->Base = Display == NUMERIC_DISPLAY_HEX      ? (UINT8)NUMBER_BASE_HEX
                 : Display == NUMERIC_DISPLAY_SIGNED ? (UINT8)NUMBER_BASE_SIGNED
                                                     : (UINT8)NUMBER_BASE_DECIMAL;
  }
  Self->RefreshCountdown = ValueCtlRefreshByte(Base(Self));
  // Comes last because reading needs the width, bounds and base, and formatting needs the text
  // buffer.
  NumericFormatValue(Self, NumericReadValue(Self));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NumericCtlDraw(IN VOID *Control) {
  NUMERIC_CONTROL *Self = static_cast<NUMERIC_CONTROL *>(Control);
  UINT8 Code = ControlConditionCode(Base(Self));
  if (Code != CONDITION_SHOWN && Code != CONDITION_GREYED) {
    return EFI_UNSUPPORTED;
  }
  // Outside an edit the text is rebuilt from the stored value at each draw, so changes made
  // elsewhere show up. During an edit this would erase what the user has typed.
  if (!Self->Edit.Control.State) {
    NumericFormatValue(Self, NumericReadValue(Self));
  }
  return gEditControlMethods.Draw(Control);
}

EFI_STATUS EFIAPI NumericCtlHandleAction(IN VOID *Control, IN ACTION *Action) {
  NUMERIC_CONTROL *Self = static_cast<NUMERIC_CONTROL *>(Control);
  if (Action == nullptr) {
    return EFI_UNSUPPORTED;
  }
  if (Action->Kind == ACTION_TICK) {
    return ValueCtlRefreshTick(Base(Self), &Self->RefreshCountdown);
  }
  if (Action->Kind == ACTION_KEY || Action->Kind == ACTION_CLICK) {
    return NumericCtlHandleInput(Control, Action);
  }
  return EFI_UNSUPPORTED;
}

// Serves ticks alone and refuses keys and clicks, unlike NumericCtlHandleAction.
EFI_STATUS EFIAPI NumericControlHandleAction(IN VOID *Control, IN ACTION *Action) {
  NUMERIC_CONTROL *Self = static_cast<NUMERIC_CONTROL *>(Control);
  if (Action == nullptr || Action->Kind != ACTION_TICK) {
    return EFI_UNSUPPORTED;
  }
  return ValueCtlRefreshTick(Base(Self), &Self->RefreshCountdown);
}

/// Parses the text in the control's base; FALSE when a signed value does not fit the width.
static BOOLEAN NumericParse(const NUMERIC_CONTROL *Self, UINT64 *Value) {
  const CHAR16 *Text = Self->Edit.Text;
  *Value = WideStrParseNumber(Text, Self->Base);
  // Left uncut on purpose of the bounds check, which must see an oversized number in full.
  if (Self->Base != NUMBER_BASE_SIGNED) {
    return TRUE;
  }
  UINTN Width = ValueWidth(Self);
  INT64 Parsed = (INT64)*Value;
  // Cuts to the width, extends again and compares. At width 1, 200 becomes 0xC8 and then -56, so
  // it does not fit, while -56 survives the round trip.
  if (SignedWidth(Width) && Width < 8 && SignExtend(ToWidth(*Value, Width), Width) != Parsed) {
    return FALSE;
  }
  *Value = ToWidth(*Value, Width);
  return TRUE;
}

// Examines text that starts with a minus: "--5" and "-5-" give TRUE, "5-3" gives FALSE.
static BOOLEAN HasSecondMinus(const CHAR16 *Text) {
  if (Text == nullptr || Text[0] != u'-') {
    return FALSE;
  }
  for (const CHAR16 *At = Text + 1; *At != 0; At++) {
    if (*At == u'-') {
      return TRUE;
    }
  }
  return FALSE;
}

/// Select: the typed or stepped text, checked against the bounds, goes to the callback.
static EFI_STATUS NumericCommit(NUMERIC_CONTROL *Self) {
  CONTROL *Control = Base(Self);
  EDIT_CONTROL *Edit = &Self->Edit;
  if (Edit->Text == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // Empty text and a doubled minus are replaced by the minimum and then committed like typed
  // input, without an error message.
  if (Edit->Text[0] == 0 || (Self->Base == NUMBER_BASE_SIGNED && HasSecondMinus(Edit->Text))) {
    NumericFormatValue(Self, Self->Minimum);
  }
  UINT64 Value = 0;
  BOOLEAN Fits = NumericParse(Self, &Value);
  if (!Fits || NumericOutOfRange(Self, Value)) {
    DlgMessageBoxWait(&mInvalidRange, MSGBOX_BUTTONS_OK);
    // The edit base puts the text from before the edit back on Escape.
    ACTION_SOURCE Escape = {};
    Escape.Methods = &gActionSourceMethods;
    Escape.Kind = ACTION_KEY;
    Escape.Payload.Key.ScanCode = SCAN_ESC;
    Escape.Payload.Key.KeyShiftState = EFI_SHIFT_STATE_VALID;
    gEditControlMethods.HandleAction(Control, &Escape);
    return EFI_ABORTED;
  }
  // Must precede the notification, since the event carries the address of this field rather than a
  // copy.
  Self->Value = Value;
  const UINT8 *Opcode = ControlOpcode(Control);
  CONTROL_EVENT *Event = static_cast<CONTROL_EVENT *>(Control->Object.Cookie);
  if (Control->Object.Callback != nullptr && Event != nullptr) {
    Event->Data.Value.VariableIndex = Control->Info.VariableIndex;
    Event->Data.Value.ValueOffset = IfrGetVarOffset(Opcode);
    Event->Data.Value.ValueSize = (UINT32)ValueWidth(Self);
    Event->Data.Value.Value = &Self->Value;
    // The old value has to be saved before the listener is handed the new one.
    CallbackKeepOldValue(&Control->Info);
    ControlNotify(Control, Event);
  }
  if ((Control->Info.Flags & CONTROL_FLAG_INTERACTIVE) != 0) {
    ControlRunCallback(&Control->Info, Control->Info.QuestionId, 0, CALLBACK_RUN_VALUE_CHANGED);
    // The callback may have changed the form, so the control is looked up again; if that fails,
    // the edit ends without a redraw.
    if (!ValueCtlLookUpAgain(Control)) {
      Control->State = 0;
      return EFI_SUCCESS;
    }
  }
  // Cleared before drawing, because NumericCtlDraw reloads the stored value only when no edit is
  // active.
  Control->State = 0;
  Control->Object.Methods->Draw(Control);
  return EFI_SUCCESS;
}

/// TRUE for a character the control's base accepts.
static BOOLEAN NumericAccepts(const NUMERIC_CONTROL *Self, CHAR16 C) {
  if (C >= u'0' && C <= u'9') {
    return TRUE;
  }
  // A minus sign is not accepted here; it arrives as UI_KEY_MINUS and goes through
  // NumericPlusMinus.
  return Self->Base == NUMBER_BASE_HEX && ((C >= u'a' && C <= u'f') || (C >= u'A' && C <= u'F'));
}

/// Plus and minus: steps the shown value by the step and commits it.
static EFI_STATUS NumericPlusMinus(NUMERIC_CONTROL *Self, UI_KEY Code, ACTION *Action) {
  CONTROL *Control = Base(Self);
  if (Control->State) {
    // While typing a signed value the sign is a character of the text.
    return Self->Base == NUMBER_BASE_SIGNED ? gEditControlMethods.HandleAction(Control, Action)
                                            : EFI_UNSUPPORTED;
  }
  if (Self->Step == 0) {
    return EFI_UNSUPPORTED;
  }
  UINT64 Value = 0;
  // Steps from the text on display, not from Self->Value.
  NumericParse(Self, &Value);
  BOOLEAN Changed = FALSE;
  UINT64 Limit = Code == UI_KEY_PLUS ? Self->Maximum : Self->Minimum;
  if (Value != Limit) {
    Value = NumericStep(Value, Self, Code, &Changed);
  }
  NumericFormatValue(Self, Value);
  // The new text is already in place when Enter is sent, as NumericCommit parses the text and
  // takes no value argument.
  if (Changed && NumericInRange(Self, Value)) {
    ValueCtlSendKey(Control, CHAR_CARRIAGE_RETURN, SCAN_NULL);
  }
  Control->Object.Methods->Draw(Control);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NumericCtlHandleInput(IN VOID *Control, IN ACTION *Action) {
  NUMERIC_CONTROL *Self = static_cast<NUMERIC_CONTROL *>(Control);
  CONTROL *Own = Base(Self);
  if ((Own->Info.Flags & CONTROL_FLAG_READ_ONLY) != 0) {
    return EFI_UNSUPPORTED;
  }
  KEY_RECORD *Key = ActionKey(Action);
  CLICK_RECORD *Click = ActionClick(Action);
  UI_KEY Code = UI_KEY_NONE;
  if (Key != nullptr) {
    Code = HookMapKey(Key);
  } else if (Click != nullptr) {
    Code = HookMapClick(Click);
    BOOLEAN Inside = ValueCtlClickInside(Own, Click);
    // During an edit, a click inside the control that does not map to select is ignored, leaving
    // the typed text untouched.
    if (Inside && Code != UI_KEY_SELECT && Own->State) {
      return EFI_UNSUPPORTED;
    }
  } else {
    return EFI_UNSUPPORTED;
  }
  switch (Code) {
  case UI_KEY_LEFT:
  case UI_KEY_RIGHT:
  case UI_KEY_UP:
  case UI_KEY_DOWN:
    // Moving away finishes a running edit with Enter first. The arrow is still returned as
    // unsupported, so the caller can use it for navigation.
    if (Own->State) {
      ValueCtlSendKey(Own, CHAR_CARRIAGE_RETURN, SCAN_NULL);
    }
    return EFI_UNSUPPORTED;
  case UI_KEY_SELECT:
    return NumericCommit(Self);
  case UI_KEY_PLUS:
  case UI_KEY_MINUS:
    return NumericPlusMinus(Self, Code, Action);
  case UI_KEY_BACKSPACE:
    return gEditControlMethods.HandleAction(Control, Action);
  case UI_KEY_LETTER:
  case UI_KEY_DIGIT:
    // A click can carry no character, so the key record is checked before its character is read.
    if (Key == nullptr || !NumericAccepts(Self, Key->UnicodeChar)) {
      return EFI_UNSUPPORTED;
    }
    return gEditControlMethods.HandleAction(Control, Action);
  default:
    if (Own->State) {
      ValueCtlSendKey(Own, CHAR_CARRIAGE_RETURN, SCAN_NULL);
    }
    // Keys with a scan code go on to the edit base; a plain character that reached this case is
    // refused.
    if (Key != nullptr && Key->ScanCode != SCAN_NULL) {
      return gEditControlMethods.HandleAction(Control, Action);
    }
    return EFI_UNSUPPORTED;
  }
}

EFI_STATUS EFIAPI NumericCtlGetHeight(IN VOID *Control, IN VOID *Frame OPTIONAL, OUT UINT16 *Rows) {
  NUMERIC_CONTROL *Self = static_cast<NUMERIC_CONTROL *>(Control);
  if (Self == nullptr || Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The fetched prompt belongs to this method and is freed once the lines are counted.
  CHAR16 *Prompt = ControlFetchString(Base(Self), IfrGetPromptId(ControlOpcode(Base(Self))));
  if (Prompt == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  INTN Left = Frame != nullptr ? (INTN) static_cast<FRAME_HEAD *>(Frame)->Layout.Left : 0;
  // Signed arithmetic, so a label narrower than its margins gives a negative width instead of a
  // huge one. With LabelWidth 40, Left 2 and indent 1, 37 columns remain.
  INTN Width = (INTN)Self->Edit.LabelWidth - Left - (INTN)gPromptIndent;
  UINT16 Lines = 0;
  if (Width > 0) {
    // Wrapping is done just for the line count, so the wrapped text is freed at once. If it is
    // skipped, Lines stays 0 and the height becomes one row.
    CHAR16 *Wrapped = ScreenWrapText(Prompt, (UINT64)Width, &Lines);
    FreeAndNull(&Wrapped);
  }
  FreeAndNull(&Prompt);
  *Rows = Lines == 0 ? 1 : Lines;
  return EFI_SUCCESS;
}
