/** @file
  What the value controls share (registration, timer refresh, click tests,
  the look-up after a driver callback), the weekday of a date, and the slot
  replacement that runs at every setup start.
**/
#include "engine/ui/DateTime.h"

#include "engine/setupdata/Tables.h"
#include "engine/vars/Varstore.h"
#include "engine/ui/ValueControls.h"
#include "platform/Memory.h"

// Holds what the value controls have in common: registering their classes, timed re-reading of
// values, click tests, finding a control's record again and sending it a key, along with the
// checks on dates and times. Most helpers work on the CONTROL part, so they serve each class
// alike, and the refresh countdown stays with the caller. The optional hook here lets a page hold
// back timed refreshes while it is being edited. ValueControlsRegister fills rows of the control
// type table, while DateTimeInstallHandlers changes slots in the class tables themselves.
VALUE_PAGE_EDITING gValuePageEditing = nullptr;

const UINT16 gDayNameIds[8] = {60, 61, 62, 63, 64, 65, 66, 0xFFFF};
// Indexed by the result of DateDayOfWeek, so Sunday has to stay first.
const CHAR16 *const gDayNames[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                    u"Thursday", u"Friday", u"Saturday"};

EFI_STATUS ValueControlsRegister(VOID) {
  static const struct {
    UINT64 Type;
    OBJECT_METHODS *Methods;
  } Rows[] = {
      {CONTROL_TYPE_NUMERIC, &gNumericControlMethods},
      {CONTROL_TYPE_ONE_OF, &gPopupSelControlMethods},
      {CONTROL_TYPE_CHECKBOX, &gPopupSelControlMethods},
      {CONTROL_TYPE_ORDERED_LIST, &gOrderedListControlMethods},
      {CONTROL_TYPE_DATE, &gDateControlMethods},
      {CONTROL_TYPE_TIME, &gTimeControlMethods},
  };
  for (UINTN Index = 0; Index < sizeof(Rows) / sizeof(Rows[0]); Index++) {
    // The NULL callback leaves the one already in the row untouched. The first failure ends the
    // loop, and rows registered before it stay registered.
    EFI_STATUS Status = ControlTypeRegister(Rows[Index].Type, Rows[Index].Methods, nullptr);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

UINT8 ValueCtlRefreshByte(const CONTROL *Control) {
  return (UINT8)((Control->Info.Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
}

EFI_STATUS ValueCtlRefreshTick(CONTROL *Control, UINT8 *Countdown) {
  UINT8 Refresh = ValueCtlRefreshByte(Control);
  // A control with State set, one without a refresh interval and a page under edit are all left
  // alone, and the countdown stands still meanwhile.
  if (Control->State || Refresh == 0 || (gValuePageEditing != nullptr && gValuePageEditing())) {
    return EFI_UNSUPPORTED;
  }
  if (*Countdown > 0) {
    (*Countdown)--;
  }
  // With interval 3 and countdown 3, two ticks only count (2, 1) and the third reads the value. A
  // countdown that is already 0 reads at once.
  if (*Countdown != 0) {
    return EFI_SUCCESS;
  }
  *Countdown = Refresh;
  // The countdown has been reloaded by now, so a failed read is tried again only after a full
  // interval.
  return ControlRefreshFromStore(&Control->Info);
}

BOOLEAN ValueCtlClickInside(const CONTROL *Control, const CLICK_RECORD *Click) {
  if (Click == nullptr) {
    return FALSE;
  }
  // A height of 0 is treated as one row, so such a control can still be clicked.
  UINT32 Height = Control->Height == 0 ? 1 : Control->Height;
  // The far edges are excluded: column 10 with width 5 accepts columns 10 to 14.
  return Click->Column >= Control->Column &&
         Click->Column < (UINT32)Control->Column + Control->Width && Click->Row >= Control->Row &&
         Click->Row < (UINT32)Control->Row + Height;
}

// Finds the control's record by handle, type and question id and copies it over Info. Fields read
// from Info before the call may be out of date afterwards; on FALSE Info is unchanged.
BOOLEAN ValueCtlLookUpAgain(CONTROL *Control) {
  PAGE_INFO *Page = PageTableGetRecord(Control->Info.PageIndex);
  if (Page == nullptr) {
    return FALSE;
  }
  for (UINTN At = 0; At < Page->ControlCount; At++) {
    CONTROL_INFO *Record = PageGetControl(Page, At);
    if (Record == nullptr || Record->HiiHandle != Control->Info.HiiHandle ||
        Record->ControlType != Control->Info.ControlType ||
        Record->QuestionId != Control->Info.QuestionId) {
      continue;
    }
    // The numeric control keeps its value width in the default-size field.
    UINT16 ValueSize = Control->Info.ValueSize;
    CopyMem(&Control->Info, Record, sizeof(CONTROL_INFO));
    if (Control->Info.ControlType == CONTROL_TYPE_NUMERIC) {
      Control->Info.ValueSize = ValueSize;
    }
    return TRUE;
  }
  return FALSE;
}

EFI_STATUS ValueCtlSendKey(CONTROL *Control, CHAR16 Character, UINT16 ScanCode) {
  // The action lives on the stack, so a handler must not keep a pointer to it after returning.
  ACTION_SOURCE Action = {};
  Action.Methods = &gActionSourceMethods;
  Action.Kind = ACTION_KEY;
  Action.Payload.Key.UnicodeChar = Character;
  Action.Payload.Key.ScanCode = ScanCode;
  // Marks the shift state as known with no shift key held.
  Action.Payload.Key.KeyShiftState = EFI_SHIFT_STATE_VALID;
  // Goes through the control's method table, so a handler installed there later is the one that
  // runs.
  return Control->Object.Methods->HandleAction(Control, &Action);
}

UINTN DateDayOfWeek(const EFI_TIME *Time) {
  // NULL gives 0, the same value as Sunday, so callers cannot tell the two apart.
  if (Time == nullptr) {
    return 0;
  }
  // Months counted from March, so that February's leap day ends the year.
  INTN Month = Time->Month > 2 ? (INTN)Time->Month - 2 : (INTN)Time->Month + 10;
  INTN Year = (INTN)Time->Year - (Time->Month < 3 ? 1 : 0);
  // Only January or February of year 0 gets here, turning -1 into 399.
  if (Year < 0) {
    Year += 400; // the weekdays repeat every 400 years
  }
  INTN Century = Year / 100;
  INTN InCentury = Year % 100;
  // For 29 February 2024, Month is 12 and Year 2023: 29 + 31 + 23 + 5 + 5 + 100 = 193, and 193 mod
  // 7 is 4, Thursday. The 5 * Century term equals the usual -2 * Century modulo 7 but keeps the
  // sum positive.
  INTN Week = ((INTN)Time->Day + (13 * Month - 1) / 5 + InCentury + InCentury / 4 + Century / 4 +
               5 * Century) %
              7;
  return (UINTN)(Week < 0 ? Week + 7 : Week);
}

UINT8 DateDaysInMonth(UINT16 Year, UINT8 Month) {
  if (Month < 1 || Month > 12) {
    return 0;
  }
  static const UINT8 Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years are leap years only when divisible by 400: February has 28 days in 1900 and 29
  // in 2000.
  BOOLEAN Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  return Month == 2 && Leap ? 29 : Days[Month - 1];
}

BOOLEAN DateTimeIsPossible(const EFI_TIME *Time, BOOLEAN IsDate) {
  if (Time == nullptr) {
    return FALSE;
  }
  if (!IsDate) {
    // The fields are unsigned, so only the upper limits need a test.
    return Time->Hour <= 23 && Time->Minute <= 59 && Time->Second <= 59;
  }
  if (Time->Month > 12 || Time->Day > 31) {
    return FALSE;
  }
  // A varstore date never set has neither month nor day; it may be set field by field.
  if (Time->Month == 0) {
    return TRUE;
  }
  // The month is 1 to 12 here, so the day count is never 0. 31 April and 29 February 2023 are
  // refused.
  return Time->Day >= 1 && Time->Day <= DateDaysInMonth(Time->Year, Time->Month);
}

EFI_STATUS EFIAPI DateTimeInstallHandlers(VOID) {
  // Setup runs through the graphical front end: the date and numeric
  // questions are drawn there, only their refresh stays here.
  gDateControlMethods.Draw = OBJECT_SLOT(OBJECT_DRAW, ObjectUnsupported);
  // Each assignment stores a fixed value, so running this at every start leaves the same tables.
  // The time control's Draw slot is not touched.
  gDateControlMethods.HandleAction = DateControlHandleAction;
  gTimeControlMethods.HandleAction = TimeControlHandleAction;
  gNumericControlMethods.HandleAction = NumericControlHandleAction;
  gNumericControlMethods.Draw = OBJECT_SLOT(OBJECT_DRAW, ObjectUnsupported);
  return EFI_SUCCESS;
}
