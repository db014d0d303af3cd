/*
 * Runs a one-line editor for numbers, text and passwords on top of a label. Three texts are kept
 * apart: the control's value, the committed text formatted from it, and the entry that keys
 * change. SetValueKind derives the length limits from the descriptor, and SetValue sizes the entry
 * buffers from them, so the kind has to be set before the value. Keys arrive in OnKey, which edits
 * the entry, steps a number or hands the entry to Commit; that raises the activation event or puts
 * the committed text back. A password has a mask buffer of the same length, and the label shows
 * the mask instead of the entry.
 */
#include "gui/controls/EditBox.h"

#include "engine/SupportLib.h"
#include "gui/controls/ControlDescriptor.h"
#include "gui/controls/ControlServices.h"
#include "gui/controls/EmbeddedWindow.h"
#include "gui/controls/TextControl.h"
#include "gui/controls/ValueFormat.h"
#include "gui/core/Element.h"
#include "gui/render/FrameBuffer.h"
#include "gui/text/Label.h"
#include "resources/OrnSetupStrings.h"

// StepKey sets one bit here just for the duration of a commit started by + or -, so code running
// inside that commit can tell which key caused it.
UINT64 gEditConfirmFlags = 0;

namespace {

const CHAR16 kNoText[] = u"";

// Keyboard layouts the edit box asks for, by what it edits.
enum : UINT32 {
  EDIT_LAYOUT_NONE = 0,
  EDIT_LAYOUT_DECIMAL = 1,
  // OnClick asks for the full layout for both hex and text, since hex needs the letters A to F;
  // only the decimal one selects the numeric layout.
  EDIT_LAYOUT_HEX = 2,
  EDIT_LAYOUT_TEXT = 3
};

// A password character the callback turned down.
BOOLEAN IsRefused(CHAR16 Character) {
  return Character == 0 || Character == 0x2000;
}

// A range test: the signed kinds have to stay next to one another in the enumeration, from I8 to
// I64.
BOOLEAN IsSignedKind(UINT32 Kind) {
  return Kind >= VALUE_KIND_I8 && Kind <= VALUE_KIND_I64;
}

// Bytes of a numeric value kind; 0 for another kind.
UINT8 KindWidth(UINT32 Kind) {
  switch (Kind) {
  case VALUE_KIND_U8:
  case VALUE_KIND_I8:
    return 1;
  case VALUE_KIND_U16:
  case VALUE_KIND_I16:
    return 2;
  case VALUE_KIND_U32:
  case VALUE_KIND_I32:
    return 4;
  case VALUE_KIND_U64:
  case VALUE_KIND_I64:
    return 8;
  default:
    return 0;
  }
}

// The low Width bytes of Value, sign-extended when Signed.
UINT64 Extend(UINT64 Value, UINT8 Width, BOOLEAN Signed) {
  // Shifting a 64-bit number by 64 is undefined, so the full width leaves before the mask is
  // built.
  if (Width >= 8) {
    return Value;
  }
  UINT32 Bits = 8u * Width;
  UINT64 Low = Value & ((1ULL << Bits) - 1);
  if (Signed && (Low >> (Bits - 1)) != 0) {
    Low |= ~0ULL << Bits;
  }
  return Low;
}

// The text's characters, at most Limit of them.
UINT16 BoundedLength(const CHAR16 *Text, UINT16 Limit) {
  UINT16 Length = 0;
  while (Text != nullptr && Length < Limit && Text[Length] != 0) {
    ++Length;
  }
  return Length;
}

} // namespace

// The label exists only when the inner element does, and its allocation may fail, so the other
// methods check it before use.
CEditBox::CEditBox(CElement *Parent) : CControl(Parent) {
  frameColour = frameColours[LOOK_NORMAL];
  fillColour = 0x33ffffff;
  if (mElement != nullptr) {
    mElement->SetFill(TRUE);
    mElement->SetFrame(TRUE);
    mElement->SetShadow(TRUE);
  }
  if (mInner != nullptr) {
    label = PoolNew<CLabel>(mInner);
  }
  if (label != nullptr) {
    // The element holds the label; the creator's reference goes.
    label->Release();
    label->fontSize = (INT32)(20.0f * gScaleY);
    label->hAlign = 0;
  }
}

CEditBox::~CEditBox() {
  // The element tree let go of the label before its widget.
  label = nullptr;
  // With the label already null, ReleaseText frees the buffers without touching it.
  ReleaseEntry();
  ReleaseText(&committedText, committedText != nullptr ? WideStrLen(committedText) + 1 : 0);
  ReleaseSecretValue();
}

BOOLEAN CEditBox::IsNumber() const {
  return KindWidth(mValueKind) != 0;
}

BOOLEAN CEditBox::IsPassword() const {
  return mValueKind == VALUE_KIND_PASSWORD;
}

// Every buffer that may hold a secret is wiped before it goes back to the pool.
VOID CEditBox::ReleaseText(CHAR16 **Text, UINTN Characters) {
  if (*Text == nullptr) {
    return;
  }
  // The label may still point at this buffer, so it is moved to the constant empty text before the
  // memory goes.
  if (label != nullptr && label->text == *Text) {
    label->SetText(kNoText);
  }
  SecureZeroMem(*Text, Characters * sizeof(CHAR16));
  FreeAndNull(Text);
}

// The control frees its value without looking at it: a password's is wiped first.
VOID CEditBox::ReleaseSecretValue() {
  if (!IsPassword() || mValue == nullptr) {
    return;
  }
  CHAR16 *Secret = static_cast<CHAR16 *>(mValue);
  // Cleared first, so the base class does not find and free the same buffer again.
  mValue = nullptr;
  ReleaseText(&Secret, WideStrLen(Secret) + 1);
}

VOID CEditBox::ReleaseEntry() {
  // The whole capacity is wiped, not just the entry's length: a shorter text taken later leaves
  // older characters behind its terminator.
  ReleaseText(&entry, mCapacity);
  ReleaseText(&mask, mCapacity);
  mCapacity = 0;
  entryLength = 0;
}

// TRUE when the descriptor gave the range, FALSE when the bounds come from the value kind; Range
// is filled either way.
BOOLEAN CEditBox::ReadRange(NUMERIC_RANGE *Range) const {
  if (ReadNumericRange(mDescriptor, Range)) {
    return TRUE;
  }
  // Without a range the kind's own bounds hold.
  UINT8 Width = KindWidth(mValueKind);
  BOOLEAN Signed = IsSignedKind(mValueKind);
  UINT64 All = Width >= 8 ? ~0ULL : (1ULL << (8u * Width)) - 1;
  Range->Width = Width;
  // The bounds are bit patterns of the kind's width, which Extend turns into numbers. For I8, All
  // is 0xFF, the minimum 0x80 (-128) and the maximum 0x7F (127).
  Range->Minimum = Signed ? (All >> 1) + 1 : 0;
  Range->Maximum = Signed ? All >> 1 : All;
  // A step of 0 means none: StepNumber then leaves the value where it is, and CommitNumber skips
  // the alignment.
  Range->Step = 0;
  Range->Display = displayFlags;
  return FALSE;
}

// Works out how many characters an entry may have. A number takes the text lengths of its two
// bounds, so 10 to 250 gives 2 to 3 characters. Without a descriptor, or with one that does not
// fit the kind, the earlier limits stay.
void CEditBox::SetValueKind(UINT32 Kind) {
  CControl::SetValueKind(Kind);
  if (mDescriptor == nullptr) {
    return;
  }
  NUMERIC_RANGE Range;
  if (IsNumber()) {
    if (!ReadNumericRange(mDescriptor, &Range)) {
      return;
    }
    displayFlags = Range.Display;
    if (displayFlags != VALUE_DISPLAY_SIGNED && displayFlags != VALUE_DISPLAY_UNSIGNED &&
        displayFlags != VALUE_DISPLAY_HEX) {
      return;
    }
    // The bounds are counted as the question's own values, whatever the descriptor's width.
    BOOLEAN Signed = IsSignedKind(Kind);
    UINT64 Minimum = Extend(Range.Minimum, Range.Width, Signed);
    UINT64 Maximum = Extend(Range.Maximum, Range.Width, Signed);
    UINT32 Wide = Signed ? VALUE_KIND_I64 : VALUE_KIND_U64;
    minimumLength = NumberTextLength(nullptr, &Minimum, displayFlags, Wide);
    maximumLength = NumberTextLength(nullptr, &Maximum, displayFlags, Wide);
    // Below zero the minimum's text is the longer one ("-50" against "50"),
    // and a shorter entry such as "5" is still in range.
    if (Signed && displayFlags == VALUE_DISPLAY_SIGNED && (INT64)Minimum < 0) {
      // For -50 to 50 the texts have 3 and 2 characters: the maximum length becomes 3 and the
      // minimum 0.
      maximumLength = minimumLength > maximumLength ? minimumLength : maximumLength;
      minimumLength = 0;
    }
  } else if (Kind == VALUE_KIND_TEXT || Kind == VALUE_KIND_PASSWORD) {
    UINT32 DescriptorKind;
    // The descriptor's leading 32 bits tell its type, and they are read before it is used as text
    // limits.
    CopyMem(&DescriptorKind, mDescriptor, sizeof(DescriptorKind));
    if (DescriptorKind == EDIT_KIND_TEXT_LIMITS) {
      const TEXT_LIMITS_DESCRIPTOR *Limits =
          static_cast<const TEXT_LIMITS_DESCRIPTOR *>(mDescriptor);
      minimumLength = Limits->Minimum;
      maximumLength = Limits->Maximum;
    }
  } else {
    // A maximum of 0 makes SetValue allocate no entry, which leaves a value of such a kind without
    // editing.
    minimumLength = 0;
    maximumLength = 0;
  }
}

// The entry becomes Text cut to the maximum length and is shown.
VOID CEditBox::TakeText(const CHAR16 *Text) {
  if (entry == nullptr) {
    return;
  }
  // One place of the capacity is kept for the terminator that ShowEntry writes.
  entryLength = BoundedLength(Text, (UINT16)(mCapacity - 1));
  CopyMem(entry, Text, entryLength * sizeof(CHAR16));
  if (mask != nullptr) {
    for (UINT16 Index = 0; Index < entryLength; ++Index) {
      mask[Index] = maskCharacter;
    }
  }
  ShowEntry();
}

VOID CEditBox::ShowEntry() {
  if (entry == nullptr || label == nullptr) {
    return;
  }
  // The terminator is written here and not where the entry changes; code that alters entryLength
  // has to call this before the buffer is read as a string.
  entry[entryLength] = 0;
  if (mask != nullptr) {
    mask[entryLength] = 0;
  }
  label->SetText(IsPassword() && mask != nullptr ? mask : entry);
}

// Text (owned) replaces the committed text.
VOID CEditBox::SetCommitted(CHAR16 *Text) {
  ReleaseText(&committedText, committedText != nullptr ? WideStrLen(committedText) + 1 : 0);
  committedText = Text;
}

// Rebuilds all the texts from a new value: the old buffers are wiped and released, the value is
// formatted into the committed text, and the entry starts as a copy of it.
void CEditBox::SetValue(VOID *Value, UINT32 Argument) {
  // When the same pointer is set again, wiping it would destroy the value about to be shown.
  if (Value != mValue) {
    ReleaseSecretValue();
  }
  CControl::SetValue(Value, Argument);
  ReleaseEntry();
  if (mValue != nullptr) {
    CHAR16 *Text = nullptr;
    FormatValue(nullptr, mValue, &Text, mValueKind, displayFlags);
    SetCommitted(Text);
    if (maximumLength != 0) {
      UINTN Bytes = ((UINTN)maximumLength + 1) * sizeof(CHAR16);
      entry = static_cast<CHAR16 *>(MemAllocZeroed(Bytes));
      if (entry != nullptr && IsPassword()) {
        mask = static_cast<CHAR16 *>(MemAllocZeroed(Bytes));
        if (mask == nullptr) {
          // A password is never shown without its mask.
          FreeAndNull(&entry);
        }
      }
      mCapacity = entry != nullptr ? (UINT16)(maximumLength + 1) : 0;
    }
  }
  if (entry != nullptr) {
    TakeText(committedText);
  }
  CElement *L = ElementOf(label);
  if (L == nullptr || mElement == nullptr) {
    return;
  }
  // The label gets the full committed text even where the entry had to be cut or does not exist. A
  // password is left out, as this would show it in the clear.
  if (!IsPassword() && committedText != nullptr) {
    label->SetText(committedText);
  }
  // An element whose label sizes itself to its content follows the label, with the inset on both
  // sides: a height of 24 with an inset of 4 gives 32.
  if (L->GetSizeHeightToContent()) {
    mElement->SetHeight(L->GetHeight() + 2 * insetY);
  }
  if (L->GetSizeWidthToContent()) {
    mElement->SetWidth(L->GetWidth() + 2 * insetX);
  }
}

BOOLEAN CEditBox::PasswordCharacter(UINT32 Key, CHAR16 *Character) {
  // The callback sees the character first and may change or refuse it.
  if (HasRealCallback()) {
    CONTROL_EVENT_RECORD Event = {Key};
    mCallback(mContext, &Event, Character);
  }
  // The answer is read from the character after the callback ran, so a callback refuses by
  // overwriting it.
  return !IsRefused(*Character);
}

// A character key: TRUE when it was taken.
BOOLEAN CEditBox::TypeCharacter(UINT32 Key, BOOLEAN ClearFirst) {
  if (entry == nullptr) {
    return CControl::OnKey(Key);
  }
  // In a box that commits at once, the first character typed replaces the shown entry instead of
  // extending it. This is also why a full entry is accepted then: "12" with a maximum length of 2
  // becomes "5" after typing 5.
  BOOLEAN Fresh = commitAtOnce && !modified;
  if (entryLength >= maximumLength && !(ClearFirst && Fresh)) {
    return CControl::OnKey(Key);
  }
  CHAR16 Character = GetLastKeyChar();
  if (Character == 0) {
    return FALSE;
  }
  // Raised before the entry changes, and for each character that gets this far, even one that is
  // then not stored.
  RaiseEvent(CONTROL_EVENT_ENTRY_CHANGED, nullptr, TRUE);
  if (ClearFirst && Fresh) {
    entryLength = 0;
  }
  modified = 1;
  if (entryLength >= maximumLength) {
    // Only + and - of a password reach here with a full entry.
    return CControl::OnKey(Key);
  }
  if (IsPassword()) {
    if (!PasswordCharacter(Key, &Character)) {
      return FALSE;
    }
    // Mask and entry are written at the same index, so the label shows as many characters as were
    // typed.
    mask[entryLength] = maskCharacter;
    entry[entryLength++] = Character;
  } else if (mValueKind == VALUE_KIND_TEXT) {
    entry[entryLength++] = Character;
  } else if (IsNumber()) {
    // A character that is no digit of the display is dropped, yet the key still counts as handled.
    BOOLEAN Digit = Character >= u'0' && Character <= u'9';
    BOOLEAN Hex = displayFlags == VALUE_DISPLAY_HEX && ((Character >= u'A' && Character <= u'F') ||
                                                        (Character >= u'a' && Character <= u'f'));
    if ((displayFlags == VALUE_DISPLAY_SIGNED || displayFlags == VALUE_DISPLAY_UNSIGNED ||
         displayFlags == VALUE_DISPLAY_HEX) &&
        (Digit || Hex)) {
      // Hex letters are stored in upper case, so a typed "b" becomes "B".
      entry[entryLength++] =
          Hex && Character >= u'a' ? (CHAR16)(Character - u'a' + u'A') : Character;
    }
  }
  ShowEntry();
  return TRUE;
}

BOOLEAN CEditBox::InRange(const NUMERIC_RANGE &Range, UINT64 Value) const {
  BOOLEAN Signed = IsSignedKind(mValueKind);
  UINT64 Minimum = Extend(Range.Minimum, Range.Width, Signed);
  UINT64 Maximum = Extend(Range.Maximum, Range.Width, Signed);
  // As unsigned numbers -1 would lie above each positive bound, so signed kinds compare as INT64.
  if (Signed) {
    return (INT64)Minimum <= (INT64)Value && (INT64)Value <= (INT64)Maximum;
  }
  return Minimum <= Value && Value <= Maximum;
}

// Text as a 64-bit number in the display flags; FALSE when it holds none.
BOOLEAN CEditBox::ParseNumber(const CHAR16 *Text, UINT64 *Value) const {
  VOID *Parsed = nullptr;
  ParseValue(nullptr, Text, &Parsed, mValueKind, displayFlags);
  if (Parsed == nullptr) {
    return FALSE;
  }
  CopyMem(Value, Parsed, sizeof(*Value));
  FreeAndNull(&Parsed);
  return TRUE;
}

// A stepped or aligned Value becomes the committed text and the entry when its text fits.
BOOLEAN CEditBox::ShowNumber(UINT64 Value) {
  CHAR16 *Text = nullptr;
  FormatValue(nullptr, &Value, &Text, IsSignedKind(mValueKind) ? VALUE_KIND_I64 : VALUE_KIND_U64,
              displayFlags);
  if (Text == nullptr || WideStrLen(Text) > maximumLength) {
    FreeAndNull(&Text);
    return FALSE;
  }
  SetCommitted(Text);
  TakeText(committedText);
  return TRUE;
}

// + and - on a number: the committed value moves by the step within the range.
BOOLEAN CEditBox::StepNumber(BOOLEAN Up) {
  if (committedText == nullptr) {
    return FALSE;
  }
  RaiseEvent(CONTROL_EVENT_ENTRY_CHANGED, nullptr, TRUE);
  UINT64 Value;
  if (!ParseNumber(committedText, &Value)) {
    return FALSE;
  }
  NUMERIC_RANGE Range;
  ReadRange(&Range);
  BOOLEAN Signed = IsSignedKind(mValueKind);
  // The step is a count, never below zero, whatever the signedness of the question.
  UINT64 Step = Range.Step;
  UINT64 Minimum = Extend(Range.Minimum, Range.Width, Signed);
  UINT64 Maximum = Extend(Range.Maximum, Range.Width, Signed);
  if (Signed) {
    INT64 Next;
    BOOLEAN Fits =
        Up ? !__builtin_add_overflow((INT64)Value, (INT64)Step, &Next) && Next <= (INT64)Maximum
           : !__builtin_sub_overflow((INT64)Value, (INT64)Step, &Next) && Next >= (INT64)Minimum;
    if (Fits) {
      Value = (UINT64)Next;
    }
  } else if (Up && Value <= Maximum && Step <= Maximum - Value) {
    Value += Step;
  } else if (!Up && Value >= Minimum && Value - Minimum >= Step) {
    Value -= Step;
  }
  ShowNumber(Value);
  if (commitAtOnce) {
    // ShowNumber has put the stepped number into the entry, and the commit takes it from there.
    OnKey(UI_KEY_SELECT);
  }
  return FALSE;
}

BOOLEAN CEditBox::StepKey(UINT32 Key) {
  if (IsPassword()) {
    // In a password + and - are ordinary characters; the entry is extended and not replaced.
    return TypeCharacter(Key, FALSE);
  }
  if (IsNumber()) {
    return StepNumber(Key == UI_KEY_PLUS);
  }
  if (mValueKind == VALUE_KIND_TEXT) {
    if (!commitAtOnce) {
      return TypeCharacter(UI_KEY_LETTER, TRUE);
    }
    UINT64 Bit = Key == UI_KEY_PLUS ? EDIT_CONFIRM_PLUS : EDIT_CONFIRM_MINUS;
    // The bit has to be set before the commit and cleared after it, as the activation event is
    // raised inside OnKey.
    gEditConfirmFlags |= Bit;
    BOOLEAN Handled = OnKey(UI_KEY_SELECT);
    gEditConfirmFlags &= ~Bit;
    return Handled;
  }
  return FALSE;
}

VOID CEditBox::CommitNumber() {
  NUMERIC_RANGE Range;
  ReadRange(&Range);
  UINT64 Value = 0;
  // The parse has to come first: InRange needs the number it stores in Value.
  BOOLEAN Valid =
      ParseNumber(entry, &Value) && entryLength >= minimumLength && InRange(Range, Value);
  // Cleared before the message box and the event, so that a focus loss during either finds nothing
  // left to commit.
  modified = 0;
  if (!Valid) {
    const GUI_CONTROL_SERVICES *Services = GuiControlServices();
    if (Services->MessageBoxByIds != nullptr) {
      Services->MessageBoxByIds(STR_ERROR_TITLE, STR_INVALID_INPUT_RANGE);
    }
    if (Services->ShowCurrentPage != nullptr) {
      Services->ShowCurrentPage(mContext);
    }
    // A refused entry goes back to the last committed text.
    TakeText(committedText);
    return;
  }
  UINT64 Minimum = Extend(Range.Minimum, Range.Width, IsSignedKind(mValueKind));
  // Typed numbers are rounded down to the step grid that starts at the minimum. With minimum 10
  // and step 5, 23 is 13 above the minimum, Off is 3 and the value becomes 20. The unsigned
  // difference also holds below zero: -43 over -50 is 7, so Off is 2 and the result is -45.
  UINT64 Off = Range.Step != 0 ? (Value - Minimum) % Range.Step : 0;
  // An aligned value whose text does not fit leaves the entry, and so the value, as typed.
  if (Off != 0 && ShowNumber(Value - Off)) {
    Value -= Off;
  }
  if (RaiseEvent(CONTROL_EVENT_ACTIVATED, &Value,
                 mElement != nullptr && mElement->GetFocusable())) {
    // The entry becomes the committed text only when the event was accepted. If the copy cannot be
    // allocated, the earlier committed text stays.
    CHAR16 *Copy = CopyCharacters(entry, entryLength);
    if (Copy != nullptr) {
      SetCommitted(Copy);
    }
  }
}

// TRUE means the Enter key was used up. Text and numbers report that even when the entry was
// turned down and replaced by the committed text.
BOOLEAN CEditBox::Commit() {
  if (entry == nullptr) {
    return FALSE;
  }
  if (IsPassword()) {
    BOOLEAN Taken = FALSE;
    // Enter in a password acts as the down key for the ancestors, asked from the parent upwards
    // until one takes it.
    for (CElement *Up = mElement != nullptr ? mElement->GetParent() : nullptr;
         Up != nullptr && !Taken; Up = Up->GetParent()) {
      Taken = Up->OnKey(UI_KEY_DOWN);
    }
    const GUI_CONTROL_SERVICES *Services = GuiControlServices();
    if (Services->BindingKind != nullptr && mContext != nullptr &&
        Services->BindingKind(mContext) == CONTROL_BINDING_NETWORK_PASSWORD) {
      // For this binding the entry is also handed over through the activation event; other
      // passwords raise no event here.
      RaiseEvent(CONTROL_EVENT_ACTIVATED, entry, TRUE);
    }
    return Taken;
  }
  if (mValueKind == VALUE_KIND_TEXT) {
    // With limits of 3 to 8 characters, "ab" is not committed and the committed text returns.
    if (minimumLength <= entryLength && entryLength <= maximumLength) {
      RaiseEvent(CONTROL_EVENT_ACTIVATED, entry, TRUE);
    } else {
      TakeText(committedText);
    }
    return TRUE;
  }
  if (IsNumber()) {
    CommitNumber();
    return TRUE;
  }
  return FALSE;
}

BOOLEAN CEditBox::OnKey(UINT32 Key) {
  BOOLEAN Handled;
  switch (Key) {
  case UI_KEY_LEFT:
  case UI_KEY_RIGHT:
  case UI_KEY_UP:
  case UI_KEY_DOWN:
  case UI_KEY_NEXT:
    return CControl::OnKey(Key);
  case UI_KEY_SPACE:
    // A space is accepted in text only, and it extends the entry even where a first character
    // would replace it.
    if (mValueKind != VALUE_KIND_TEXT || entry == nullptr || entryLength >= maximumLength) {
      return FALSE;
    }
    modified = 1;
    entry[entryLength++] = u' ';
    ShowEntry();
    return TRUE;
  case UI_KEY_BACKSPACE: {
    if (entry == nullptr || entryLength == 0) {
      return FALSE;
    }
    // The change event is raised by the first deletion only, unlike typing, which raises it for
    // each character.
    if (!modified) {
      RaiseEvent(CONTROL_EVENT_ENTRY_CHANGED, nullptr, TRUE);
    }
    --entryLength;
    modified = 1;
    if (IsPassword()) {
      CHAR16 Character = GetLastKeyChar();
      // Tells the password callback about the deletion; its answer is ignored because the
      // character is already gone.
      PasswordCharacter(Key, &Character);
    }
    ShowEntry();
    return TRUE;
  }
  case UI_KEY_PLUS:
  case UI_KEY_MINUS:
    return StepKey(Key);
  case UI_KEY_SELECT: {
    Handled = Commit();
    const GUI_CONTROL_SERVICES *Services = GuiControlServices();
    if (Services->OskHide != nullptr) {
      Services->OskHide();
    }
    // After Enter the entry counts as unmodified, so a later focus loss does not commit it a
    // second time.
    modified = 0;
    return Handled;
  }
  default:
    // A key with a scan code is not a character and goes to the base class.
    if (GetLastKeyScanCode() != 0) {
      return CControl::OnKey(Key);
    }
    return TypeCharacter(Key, TRUE);
  }
}

// Shared by the outside click and the focus loss. Whichever comes first clears the modified mark,
// so the other does not commit again.
VOID CEditBox::CommitAtOnceIfModified() {
  if (commitAtOnce && modified) {
    OnKey(UI_KEY_SELECT);
    modified = 0;
  }
}

void CEditBox::OnLeftUpOutside(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons, (void)Target;
  if (IsIdle()) {
    return;
  }
  const GUI_CONTROL_SERVICES *Services = GuiControlServices();
  // A press on the on-screen keyboard also arrives as a click outside the box, and must not hide
  // the keyboard being used.
  BOOLEAN KeyboardPressed = gOskWindow != nullptr && gOskWindow->pressed;
  if (!KeyboardPressed && Services->OskHide != nullptr) {
    Services->OskHide();
  }
  CommitAtOnceIfModified();
  UpdateStateVisuals();
}

void CEditBox::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons, (void)Target;
  if (IsIdle()) {
    return;
  }
  UINT32 Layout = EDIT_LAYOUT_NONE;
  if (mValueKind == VALUE_KIND_TEXT || IsPassword()) {
    Layout = EDIT_LAYOUT_TEXT;
  } else if (displayFlags == VALUE_DISPLAY_SIGNED || displayFlags == VALUE_DISPLAY_UNSIGNED) {
    Layout = EDIT_LAYOUT_DECIMAL;
  } else if (displayFlags == VALUE_DISPLAY_HEX) {
    Layout = EDIT_LAYOUT_HEX;
  }
  const GUI_CONTROL_SERVICES *Services = GuiControlServices();
  // The keyboard's globals are read only after the binding succeeded; when it fails, the click
  // just refreshes the looks.
  if (Services->OskBind != nullptr && !EFI_ERROR(Services->OskBind())) {
    OSK_WINDOW_PROTOCOL *Keyboard = gOskKeyboard;
    if (Keyboard != nullptr && Keyboard->SetLayout != nullptr && Layout != EDIT_LAYOUT_NONE) {
      Keyboard->SetLayout(Keyboard,
                          Layout == EDIT_LAYOUT_DECIMAL ? OSK_LAYOUT_NUMERIC : OSK_LAYOUT_FULL);
    }
    CElement *Window = gOskWindow != nullptr ? gOskWindow->GetElement() : nullptr;
    if (gOskVisible) {
      // Records whether this click brought the keyboard out: 0 when it was already visible, 1 when
      // it was not.
      gOskEditShown = 0;
    } else {
      BOOLEAN Shown = Keyboard != nullptr && (UINT8)Keyboard->Shown != 0;
      if (!Shown && Services->OskRedraw != nullptr) {
        Services->OskRedraw();
      }
      gOskEditShown = 1;
    }
    if (Window != nullptr) {
      Window->BringToFront();
    }
  }
  UpdateStateVisuals();
}

void CEditBox::OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  EnterShowing(X, Y, Buttons, Target);
}

void CEditBox::OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  LeaveShowing(X, Y, Buttons, Target);
}

void CEditBox::OnFocusGained() {
  CControl::OnFocusGained();
  UpdateStateVisuals();
}

void CEditBox::OnFocusLost() {
  CControl::OnFocusLost();
  // An entry deleted down to nothing is refilled before the commit below, so leaving an emptied
  // box commits the old text and not an empty one.
  if (entry != nullptr && entryLength == 0) {
    TakeText(committedText);
  }
  CommitAtOnceIfModified();
  UpdateStateVisuals();
  const GUI_CONTROL_SERVICES *Services = GuiControlServices();
  if (Services->OskHide != nullptr) {
    Services->OskHide();
  }
}

void CEditBox::OnWidthChanged() {
  CControl::OnWidthChanged();
  FitToInner(ElementOf(label), TRUE);
}

void CEditBox::OnHeightChanged() {
  CControl::OnHeightChanged();
  FitToInner(ElementOf(label), FALSE);
}

void CEditBox::ApplyProperties(const PROPERTY_RECORD *List) {
  CControl::ApplyProperties(List);
  CElement *L = ElementOf(label);
  if (L == nullptr || mElement == nullptr) {
    return;
  }
  // When an Id occurs more than once in the list, the last record wins.
  for (const PROPERTY_RECORD *Record = List; Record != nullptr; Record = Record->Next) {
    if (Record->Id == 312) {
      label->hAlign = (INT32)PropertyU32(Record);
      L->Invalidate();
    } else if (Record->Id == 333) {
      L->SetX((INT32)PropertyU32(Record));
    } else if (Record->Id == 355) {
      commitAtOnce = (UINT8)(PropertyU32(Record) != 0);
    }
  }
  label->fontKey = font;
  // A size of 0 means none was given, and the label keeps the scaled size from the constructor.
  if (fontSize != 0) {
    label->fontSize = fontSize;
    L->Invalidate();
  }
  if (textColours[LOOK_NORMAL] != 0) {
    L->SetForegroundColour(textColours[LOOK_NORMAL]);
  }
  // The element's own background is remembered as the normal look, so UpdateStateVisuals can
  // return to it after a hover or focus colour.
  if (backgroundColours[LOOK_NORMAL] == 0) {
    backgroundColours[LOOK_NORMAL] = mElement->GetBackgroundColour();
  }
}

CElement *CEditBox::GetChildHost() {
  return ElementOf(label);
}

void CEditBox::UpdateStateVisuals() {
  // Background, text, frame and fill colour of each look.
  struct LOOK_COLOURS {
    UINT32 Background;
    UINT32 Text;
  };
  UINT32 Look = CurrentLook();
  // Hovered and focused together borrow the hovered background and text, while frame and fill
  // below fall back to the focused ones.
  UINT32 ColourLook = Look == LOOK_HOVERED_FOCUSED ? LOOK_HOVERED : Look;
  LOOK_COLOURS Colours = {backgroundColours[ColourLook], textColours[ColourLook]};
  // A background of 0 means the look has none and the current one stays, except in the normal
  // look, which applies 0 too.
  if (mElement != nullptr && (Colours.Background != 0 || Look == LOOK_NORMAL) &&
      mElement->GetBackgroundColour() != Colours.Background) {
    mElement->SetBackgroundColour(Colours.Background);
  }
  CElement *L = ElementOf(label);
  if (L != nullptr && Colours.Text != 0 && L->GetForegroundColour() != Colours.Text) {
    L->SetForegroundColour(Colours.Text);
  }
  // The hovered-and-focused pair is 0 unless a style gives it (the class's defaults are): a box
  // clicked into would lose its frame and fill under the pointer and look like no box at all, so
  // a colour the pair leaves at 0 is the focused one. The other looks store 0 as it is.
  UINT32 Frame = frameColours[Look];
  UINT32 Fill = fillColours[Look];
  if (Look == LOOK_HOVERED_FOCUSED) {
    Frame = Frame != 0 ? Frame : frameColours[LOOK_FOCUSED];
    Fill = Fill != 0 ? Fill : fillColours[LOOK_FOCUSED];
  }
  BOOLEAN Changed = frameColour != Frame || fillColour != Fill;
  frameColour = Frame;
  fillColour = Fill;
  // Redraws only when frame or fill changed, so repeated calls in the same state cost nothing.
  if (Changed && mElement != nullptr) {
    mElement->Invalidate();
  }
}
