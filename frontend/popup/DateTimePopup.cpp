// The date and time popup. Its six fields show the members of one EFI_TIME
// record; while none of them has been touched the page's tick reads the clock
// into it again, so the fields follow the clock. "Save" hands the record to
// SetTime; a clock that refuses it keeps its own time, as GetTime failures
// leave the fields with the last time read.
#include "frontend/popup/SetupPopups.h"

#include "frontend/bridge/Bridge.h"
#include "frontend/dialog/DialogStyles.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/page/PageDisplay.h"
#include "gui/controls/ControlDescriptor.h"
#include "frontend/popup/Popups.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "resources/OrnSetupStrings.h"

// 1 while the fields follow the clock. Opening the popup sets it and a field call with Data clears
// it; OnDateTimeTick does nothing at any other value, so following resumes only at the next
// opening.
UINT8 gDateTimeRefresh = 0;

namespace {

/// The popup's time: allocated at the first opening, kept for the boot.
EFI_TIME *mTime = nullptr;

constexpr UINT32 kRoot = 40960;
/// Node ids: 40987 for the root.
constexpr UINT32 Id(UINT32 LocalId) {
  // Shifts local ids 40960 to 40986 onto node ids 40987 to 41013, so the two ranges do not
  // overlap: Id(40970) is 40997. Styles and NodeFindById take the shifted ids.
  return 40987 + (LocalId - kRoot);
}

constexpr UINT32 kTextKind = 0x10013;
constexpr UINT32 kButtonKind = 0x10015;
constexpr UINT32 kNumberValueKind = 111;

// Each container row stands ahead of the rows that name its local id in the fifth column. The last
// column is the key under which mDateTimeStyles places the node, so a row added here needs a style
// set there as well.
const NodeTemplate mDateTimeRows[] = {
    {OnDateTimeTick, 0, 0, 2010, 0, kRoot, Id(40960)},
    {nullptr, 0, 0, 1005, kRoot, 40961, Id(40961)},
    {nullptr, 0, 0, 1005, kRoot, 40962, Id(40962)},
    {nullptr, STR_FE_DATE_TIME_TITLE, 105, 1001, kRoot, 40963, Id(40963)},
    {nullptr, STR_FE_DATE_TIME_HELP, 105, 1001, kRoot, 40964, Id(40964)},
    // The date row: month / day / year.
    {nullptr, 0, 0, 2001, kRoot, 40965, Id(40965)},
    {nullptr, STR_FE_DATE_TIME_MONTH, 105, 1001, 40965, 40969, Id(40969)},
    {nullptr, STR_FE_DATE_TIME_DAY, 105, 1001, 40965, 40972, Id(40972)},
    {nullptr, STR_FE_DATE_TIME_YEAR, 105, 1001, 40965, 40966, Id(40966)},
    {OnDateTimeFieldFocus, 0, kNumberValueKind, 1006, 40965, 40970, Id(40970)},
    {nullptr, STR_FE_DATE_SEPARATOR, 105, 1001, 40965, 40971, Id(40971)},
    {OnDateTimeFieldFocus, 0, kNumberValueKind, 1006, 40965, 40973, Id(40973)},
    {nullptr, STR_FE_DATE_SEPARATOR, 105, 1001, 40965, 40974, Id(40974)},
    {OnDateTimeFieldFocus, 0, kNumberValueKind, 1006, 40965, 40967, Id(40967)},
    // The time row: hour : minute : second.
    {nullptr, 0, 0, 2001, kRoot, 40975, Id(40975)},
    {nullptr, STR_FE_DATE_TIME_HOUR, 105, 1001, 40975, 40976, Id(40976)},
    {nullptr, STR_FE_DATE_TIME_MINUTE, 105, 1001, 40975, 40979, Id(40979)},
    {nullptr, STR_FE_DATE_TIME_SECOND, 105, 1001, 40975, 40982, Id(40982)},
    {OnDateTimeFieldFocus, 0, kNumberValueKind, 1006, 40975, 40977, Id(40977)},
    {nullptr, STR_FE_TIME_SEPARATOR, 105, 1001, 40975, 40978, Id(40978)},
    {OnDateTimeFieldFocus, 0, kNumberValueKind, 1006, 40975, 40980, Id(40980)},
    {nullptr, STR_FE_TIME_SEPARATOR, 105, 1001, 40975, 40981, Id(40981)},
    {OnDateTimeFieldFocus, 0, kNumberValueKind, 1006, 40975, 40983, Id(40983)},
    {nullptr, 0, 0, 2001, kRoot, 40984, Id(40984)},
    {OnDateTimeSave, STR_FE_DATE_TIME_SAVE, 105, 1002, 40984, 40985, Id(40985)},
    {OnDateTimeCancel, STR_FE_DATE_TIME_CANCEL, 105, 1002, 40984, 40986, Id(40986)},
};

/// The binding kind of each field, by its local id.
struct FIELD_ROW {
  // A local id: apply Id() before searching the node tree with it.
  UINT32 LocalId;
  UINT32 Kind;
};
const FIELD_ROW mFields[] = {
    {40970, DATE_TIME_FIELD_MONTH},  {40973, DATE_TIME_FIELD_DAY},
    {40967, DATE_TIME_FIELD_YEAR},   {40977, DATE_TIME_FIELD_HOUR},
    {40980, DATE_TIME_FIELD_MINUTE}, {40983, DATE_TIME_FIELD_SECOND},
};

/// A row of the popup: a label above its field (X is the column's left edge). A
/// field commits what was typed when it is left, by a click elsewhere as much
/// as by Enter: "Save" must find the number the user sees.
#define DATE_TIME_LABEL_STYLE(Key, X) POPUP_TEXT_STYLE(Key, X, 0, 100, 24, 12, 0xFFB0B0B0)
#define DATE_TIME_SEPARATOR_STYLE(Key, X) POPUP_TEXT_STYLE(Key, X, 28, 24, 32, 16, 0xFFFFFFFF)
#define DATE_TIME_FIELD_STYLE(Key, X, Width)                                                       \
  StyleRow(Key, PROP_X, X), StyleRow(Key, PROP_Y, 28), StyleRow(Key, PROP_WIDTH, Width),           \
      StyleRow(Key, PROP_HEIGHT, 32), StyleRow(Key, PROP_FONT_SIZE, 16),                           \
      StyleRow(Key, PROP_MARGIN_X, 6), StyleRow(Key, PROP_TEXT_COLOUR, 0xFFFFFFFF),                \
      StyleRow(Key, PROP_FRAME_COLOUR, 0xCC1CECFE), StyleRow(Key, PROP_COMMIT_AT_ONCE, 1),         \
      StyleSetEnd(Key)
#define DATE_TIME_ROW_STYLE(Key, Y)                                                                \
  StyleRow(Key, PROP_X, 232), StyleRow(Key, PROP_Y, Y), StyleRow(Key, PROP_WIDTH, 560),            \
      StyleRow(Key, PROP_HEIGHT, 64), StyleSetEnd(Key)

// Within a row the columns run from the left: month field 0 to 70, separator 78 to 102, day field
// 104 to 174, separator 182 to 206, year from 208. Widening a field means moving everything to its
// right.
const StyleEntry mDateTimeStyles[] = {
    POPUP_ROOT_STYLE(Id(40960)),
    POPUP_BACKDROP_STYLE(Id(40961)),
    // The band: 1024 x 351 from y 216.
    StyleRow(Id(40962), PROP_X, 0),
    StyleRow(Id(40962), PROP_Y, 216),
    StyleRow(Id(40962), PROP_WIDTH, 1024),
    StyleRow(Id(40962), PROP_HEIGHT, 351),
    StyleRow(Id(40962), PROP_BACKGROUND, 0xFF2B2C2D),
    StyleSetEnd(Id(40962)),
    POPUP_TEXT_STYLE(Id(40963), 232, 230, 560, 30, 18, 0xFFFFFFFF),
    POPUP_TEXT_STYLE(Id(40964), 232, 264, 560, 24, 12, 0xFFB0B0B0),
    DATE_TIME_ROW_STYLE(Id(40965), 302),
    DATE_TIME_LABEL_STYLE(Id(40969), 0),
    DATE_TIME_FIELD_STYLE(Id(40970), 0, 70),
    DATE_TIME_SEPARATOR_STYLE(Id(40971), 78),
    DATE_TIME_LABEL_STYLE(Id(40972), 104),
    DATE_TIME_FIELD_STYLE(Id(40973), 104, 70),
    DATE_TIME_SEPARATOR_STYLE(Id(40974), 182),
    DATE_TIME_LABEL_STYLE(Id(40966), 208),
    DATE_TIME_FIELD_STYLE(Id(40967), 208, 100),
    DATE_TIME_ROW_STYLE(Id(40975), 386),
    DATE_TIME_LABEL_STYLE(Id(40976), 0),
    DATE_TIME_FIELD_STYLE(Id(40977), 0, 70),
    DATE_TIME_SEPARATOR_STYLE(Id(40978), 78),
    DATE_TIME_LABEL_STYLE(Id(40979), 104),
    DATE_TIME_FIELD_STYLE(Id(40980), 104, 70),
    DATE_TIME_SEPARATOR_STYLE(Id(40981), 182),
    DATE_TIME_LABEL_STYLE(Id(40982), 208),
    DATE_TIME_FIELD_STYLE(Id(40983), 208, 70),
    StyleRow(Id(40984), PROP_X, 232),
    StyleRow(Id(40984), PROP_Y, 500),
    StyleRow(Id(40984), PROP_WIDTH, 560),
    StyleRow(Id(40984), PROP_HEIGHT, 40),
    StyleSetEnd(Id(40984)),
    POPUP_BUTTON_STYLE(Id(40985), 288, 0),
    POPUP_BUTTON_STYLE(Id(40986), 428, 0),
    StyleTableEnd(),
};

// The order of the tests matters. A field has no string and would otherwise end as 0; a button has
// one and would otherwise be taken for text. "Save" has widget type 1002 and gets kButtonKind, the
// month label gets kTextKind, and a container gets 0.
UINT32 DateTimeRowKind(const NodeTemplate *Row) {
  for (const FIELD_ROW &Field : mFields) {
    if (Row->LocalId == Field.LocalId) {
      return Field.Kind;
    }
  }
  if (Row->WidgetType == 1002) {
    return kButtonKind;
  }
  return Row->StringId != 0 ? kTextKind : 0;
}

const PAGE_BUILD_RULES mDateTimeRules = {PAGE_RECORD_ROW, 0, DateTimeRowKind, mDateTimeStyles};
// Holds the built page; gDateTimePopup is a second pointer to its root.
TEMPLATE_PAGE mDateTimePage = {};
/// The page the popup goes back to, and its focus then.
LayoutNode *mPageBefore = nullptr;
NodeBinding *mFocusBefore = nullptr;

/// GetTime into the popup's record; a failing clock leaves the last time read.
VOID ReadClock(VOID) {
  // Read into a local first, so that a failing call cannot leave mTime half written. The whole
  // record is copied, so the time zone and daylight members go back to SetTime too.
  EFI_TIME Now = {};
  if (mTime != nullptr && gRT != nullptr && !EFI_ERROR(gRT->GetTime(&Now, nullptr))) {
    *mTime = Now;
  }
}

/// The fields show the record again.
VOID ShowTime(VOID) {
  if (gDateTimePopup != nullptr) {
    NodeTreeMarkChanged(gDateTimePopup);
    NodeTreeApplyPending(gDateTimePopup);
  }
}

VOID GoBack(VOID) {
  // The fields commit through this pointer, so clearing it cuts them off from the record once the
  // popup closes.
  gDateTimeFields = nullptr;
  // Without a remembered page the main page is shown; without either, the shown page stays.
  if (mPageBefore != nullptr) {
    ShowPage(mPageBefore, mFocusBefore);
  } else if (gMainPage != nullptr) {
    ShowPage(gMainPage, gReturnBinding);
  }
}

} // namespace

// Month is checked first because Days is indexed with Month - 1; 0 or 13 gives 31. February gains
// a day in a leap year: 2024 and 2000 give 29, while 2100 gives 28 because it divides by 100 but
// not by 400.
UINT8 DateTimeDaysInMonth(IN UINT16 Year, IN UINT8 Month) {
  static const UINT8 Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) {
    return 31;
  }
  BOOLEAN Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  return (UINT8)(Days[Month - 1] + (Month == 2 && Leap ? 1 : 0));
}

// Reads mTime rather than gDateTimeFields, so values stay readable after GoBack has cleared that
// pointer. Without a record, or for an unknown kind, it returns EFI_NOT_FOUND and leaves Value
// unwritten.
EFI_STATUS DateTimePopupFieldValue(IN UINT32 Kind, OUT UINT16 *Value) {
  const EFI_TIME *Time = mTime;
  if (Value == nullptr || Time == nullptr) {
    return EFI_NOT_FOUND;
  }
  switch (Kind) {
  case DATE_TIME_FIELD_YEAR:
    *Value = Time->Year;
    return EFI_SUCCESS;
  case DATE_TIME_FIELD_MONTH:
    *Value = Time->Month;
    return EFI_SUCCESS;
  case DATE_TIME_FIELD_DAY:
    *Value = Time->Day;
    return EFI_SUCCESS;
  case DATE_TIME_FIELD_HOUR:
    *Value = Time->Hour;
    return EFI_SUCCESS;
  case DATE_TIME_FIELD_MINUTE:
    *Value = Time->Minute;
    return EFI_SUCCESS;
  case DATE_TIME_FIELD_SECOND:
    *Value = Time->Second;
    return EFI_SUCCESS;
  default:
    return EFI_NOT_FOUND;
  }
}

BOOLEAN DateTimePopupFieldRange(IN UINT32 Kind, OUT UINT16 *Minimum, OUT UINT16 *Maximum) {
  if (Minimum == nullptr || Maximum == nullptr) {
    return FALSE;
  }
  switch (Kind) {
  case DATE_TIME_FIELD_YEAR:
    *Minimum = 1970;
    *Maximum = 2999;
    return TRUE;
  case DATE_TIME_FIELD_MONTH:
    *Minimum = 1;
    *Maximum = 12;
    return TRUE;
  // The upper limit follows the record's current year and month: 28 for February 2023, 30 for
  // April. It has to be asked for again after either changes.
  case DATE_TIME_FIELD_DAY:
    *Minimum = 1;
    *Maximum = mTime != nullptr ? DateTimeDaysInMonth(mTime->Year, mTime->Month) : 31;
    return TRUE;
  case DATE_TIME_FIELD_HOUR:
    *Minimum = 0;
    *Maximum = 23;
    return TRUE;
  case DATE_TIME_FIELD_MINUTE:
  case DATE_TIME_FIELD_SECOND:
    *Minimum = 0;
    *Maximum = 59;
    return TRUE;
  default:
    return FALSE;
  }
}

// Leaves mTime alone: OpenDateTimePopup rebuilds the page after pointing gDateTimeFields at the
// record, so freeing it here would leave that pointer dangling.
VOID FreeDateTimePopup(VOID) {
  PopupFreePage(&mDateTimePage);
  gDateTimePopup = nullptr;
}

// gDateTimeFields can hold the same pointer as mTime and has to go with it. With mTime null, a
// later opening allocates a fresh record.
VOID DateTimePopupCleanup(VOID) {
  FreeDateTimePopup();
  FreeAndNull(&mTime);
  gDateTimeFields = nullptr;
  gDateTimeRefresh = 0;
  mPageBefore = nullptr;
  mFocusBefore = nullptr;
}

VOID BuildDateTimePopup(VOID) {
  // The earlier page goes first, so a failed build leaves gDateTimePopup null, which
  // OpenDateTimePopup tests.
  FreeDateTimePopup();
  if (EFI_ERROR(BuildTemplatePage(mDateTimeRows, sizeof(mDateTimeRows) / sizeof(mDateTimeRows[0]),
                                  &mDateTimeRules, &mDateTimePage))) {
    return;
  }
  gDateTimePopup = mDateTimePage.Root;
  for (const FIELD_ROW &Field : mFields) {
    LayoutNode *Node = NodeFindById(gDateTimePopup, Id(Field.LocalId));
    if (Node != nullptr) {
      Node->EditKind = EDIT_KIND_NUMBER_FIELD;
    }
  }
}

VOID OpenDateTimePopup(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  gDateTimeRefresh = 1;
  if (mTime == nullptr) {
    mTime = static_cast<EFI_TIME *>(MemAllocZeroed(sizeof(EFI_TIME)));
    if (mTime == nullptr) {
      return;
    }
  }
  // A successful read also discards edits left in the record by an earlier Cancel. If the very
  // first read fails, the zeroed record is shown.
  ReadClock();
  // The fields commit into the popup's time.
  gDateTimeFields = mTime;
  // Taken before the build, which frees the old popup page. When the popup itself is showing, the
  // earlier values are kept; otherwise going back would lead to the popup instead of the page
  // beneath it.
  if (gShownPage == nullptr || gShownPage != gDateTimePopup) {
    mPageBefore = gShownPage;
    mFocusBefore = gShownPageBinding;
  }
  BuildDateTimePopup();
  if (gDateTimePopup == nullptr) {
    return;
  }
  NodeTreeCreateWidgets(gDateTimePopup);
  NodeTreeBind(gDateTimePopup, NODE_BIND_PASS_BIND);
  ShowPage(gDateTimePopup, nullptr);
}

VOID OnDateTimeTick(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  if (gDateTimeRefresh != 1 || mTime == nullptr) {
    return;
  }
  ReadClock();
  ShowTime();
}

// A call with Data stops the clock from refreshing the fields; a call without it leaves the flag
// alone and redraws them from the record.
VOID OnDateTimeFieldFocus(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding;
  if (Data != nullptr) {
    // The user's typing is not to be overwritten by the clock.
    gDateTimeRefresh = 0;
    return;
  }
  ShowTime();
}

VOID OnDateTimeSave(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  if (mTime != nullptr && gRT != nullptr) {
    (VOID) gRT->SetTime(mTime);
  }
  // The popup closes whatever status SetTime returned.
  GoBack();
}

VOID OnDateTimeCancel(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  // Nothing is rolled back: the clock is not written, and the record keeps its edits until the
  // next successful read.
  GoBack();
}
