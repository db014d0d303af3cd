/** @file
  The time picker: the date picker's editor over a time of day, with hour,
  minute and second fields that each wrap on their own.
**/
#pragma once

#include "gui/controls/DatePicker.h"

class CTimePicker : public CDatePicker {
public:
  ORN_GUI_POOL_DELETE
  /// The date picker's widgets; the value label is dark grey.
  explicit CTimePicker(CElement *Parent);

protected:
  void ReadWorking(const EFI_TIME &Value) override;
  void WriteWorking(EFI_TIME *Value) const override;
  /// " %02d " for the hour and the minute, "%02d" for the second.
  const CHAR16 *FieldFormat(INT32 Field) const override;
  /// Hours wrap between 23 and 0, minutes and seconds between 59 and 0.
  INT32 SteppedValue(INT32 Field, BOOLEAN Up) const override;
};
