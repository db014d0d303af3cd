/*
 * Puts the time of day of an EFI_TIME on the date picker's editor: ReadWorking loads the working
 * array, SteppedValue computes a field's neighbour without storing it, and WriteWorking copies the
 * array back.
 */
#include "gui/controls/TimePicker.h"

#include "gui/core/Element.h"
#include "gui/text/Label.h"

namespace {
constexpr UINT32 kTimeValueColour = 0xff404040;
enum : INT32 { FIELD_HOUR = 0, FIELD_MINUTE = 1, FIELD_SECOND = 2 };
} // namespace

CTimePicker::CTimePicker(CElement *Parent) : CDatePicker(Parent) {
  if (valueLabel != nullptr && valueLabel->GetElement() != nullptr) {
    valueLabel->GetElement()->SetForegroundColour(kTimeValueColour);
  }
}

void CTimePicker::ReadWorking(const EFI_TIME &Value) {
  working[FIELD_HOUR] = Value.Hour;
  working[FIELD_MINUTE] = Value.Minute;
  working[FIELD_SECOND] = Value.Second;
}

// Writes just the three time bytes, so the date and the other members of Value stay as the caller
// had them.
void CTimePicker::WriteWorking(EFI_TIME *Value) const {
  Value->Hour = (UINT8)working[FIELD_HOUR];
  Value->Minute = (UINT8)working[FIELD_MINUTE];
  Value->Second = (UINT8)working[FIELD_SECOND];
}

const CHAR16 *CTimePicker::FieldFormat(INT32 Field) const {
  return Field == FIELD_SECOND ? u"%02d" : u" %02d ";
}

// Only the bounds wrap: a value outside its range (an hour of 25) steps by one.
INT32 CTimePicker::SteppedValue(INT32 Field, BOOLEAN Up) const {
  INT32 Last = Field == FIELD_HOUR ? 23 : 59;
  INT32 Value = working[Field];
  if (Up) {
    return Value == Last ? 0 : Value + 1;
  }
  return Value == 0 ? Last : Value - 1;
}
