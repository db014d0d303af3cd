/*
 * Turns raw platform readings into the numbers and coloured texts that the pages fetch through
 * BoardInfoOps. A sensor index selects a row of mSensors, ReadSensor follows that row to a
 * protocol located afresh for each reading, and the summary code picks format and limits by item
 * number. Display texts are built by BoardFormatText in new pool memory that passes to the caller.
 * BoardInfoInit does its work on the first call only and must run before gMemoryProfile or the
 * drive table holds anything useful. The remaining functions read the board type register and the
 * CPUID signature that the drive scan uses to choose its wiring row.
 */
#include "frontend/board/BoardInfo.h"

#include <stdarg.h>

#include "engine/SupportLib.h"
#include "frontend/board/MemoryInfo.h"
#include "frontend/fan/FanProfiles.h"
#include "frontend/services/SetupServices.h"
#include "platform/Hardware.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/CpuMemoryData.h"
#include "platform/uefi/Protocol/CpuName.h"
#include "platform/uefi/Protocol/DimmInfo.h"
#include "platform/uefi/Protocol/HwMonitor.h"
#include "platform/uefi/Protocol/MemoryProfile.h"
#include "platform/uefi/Protocol/PlatformRegister.h"
#include "platform/uefi/Protocol/RailVoltage.h"
#include "platform/uefi/SetupVariable.h"

namespace {

// Fills the HookFunction entry of BoardInfoOps so the pointer can be called without a null test;
// it ignores the context, which is null there.
BOOLEAN EmptyPageHook(VOID *Context) {
  (VOID) Context;
  return FALSE;
}

EFI_STATUS ReservedOperation(VOID) {
  return EFI_SUCCESS;
}

// Set by the first BoardInfoInit and not cleared here, so later calls return at once.
BOOLEAN mInitDone = FALSE;

// ---- sensors ----------------------------------------------------------------

template <typename T> T *Locate(EFI_GUID *Guid) {
  // Lookup failure becomes a null pointer, which callers must test before use. The cast is
  // unchecked: T has to be the interface type that belongs to Guid.
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(Guid, nullptr, &Interface))) {
    return nullptr;
  }
  return static_cast<T *>(Interface);
}

// Tells ReadSensor which protocol serves a row and how to interpret Arg; the DRAM source ignores
// Arg.
enum SENSOR_SOURCE : UINT8 {
  SourceNone,
  SourceCpuRecord,   ///< Arg: byte offset of the record's field
  SourceTemperature, ///< Arg: reading id; divided by 10
  SourceVoltage,     ///< Arg: reading id
  SourceFan,         ///< Arg: reading id
  SourceDramVoltage,
};

struct SENSOR_ROW {
  SENSOR_SOURCE Source;
  UINT16 Arg;
};

// The position in this table is the sensor index that callers pass, so rows must not be moved or
// removed. An index without a source keeps a SourceNone row to hold its place.
const SENSOR_ROW mSensors[] = {
    {SourceCpuRecord, 0},                               // 0 CPU frequency, MHz
    {SourceCpuRecord, 4},                               // 1 reference clock, 0.1 MHz
    {SourceCpuRecord, 8},                               // 2 CPU ratio x 1000
    {SourceVoltage, HWM_READING_CPU_CORE_VOLTAGE},      // 3
    {SourceTemperature, HWM_READING_CPU_TEMPERATURE},   // 4
    {SourceTemperature, HWM_READING_BOARD_TEMPERATURE}, // 5
    {SourceNone, 0},                                    // 6
    {SourceCpuRecord, 12},                              // 7 memory frequency
    {SourceDramVoltage, 0},                             // 8
    {SourceNone, 0},                                    // 9
    {SourceCpuRecord, 16},                              // 10 memory size
    {SourceVoltage, HWM_READING_12V},                   // 11
    {SourceVoltage, HWM_READING_5V},                    // 12
    {SourceVoltage, HWM_READING_3V3},                   // 13
    {SourceFan, HWM_READING_FAN1},                      // 14
    {SourceFan, HWM_READING_FAN2},                      // 15
    {SourceFan, HWM_READING_FAN3},                      // 16
    {SourceFan, 0},                                     // 17
    {SourceFan, 0},                                     // 18
    {SourceFan, 0},                                     // 19
};

// Every failure path gives 0, so a caller cannot tell a missing source from a true reading of
// zero.
UINT64 ReadSensor(const SENSOR_ROW &Row) {
  switch (Row.Source) {
  case SourceCpuRecord: {
    auto *Record = Locate<VELK_CPU_MEMORY_DATA_PROTOCOL>(&gVelkCpuMemoryDataProtocolGuid);
    if (Record == nullptr) {
      return 0;
    }
    UINT32 Field = 0;
    // The located interface is itself the data record. Copying four bytes from the offset avoids
    // any assumption about alignment or field types, and the value is then widened to 64 bits.
    CopyMem(&Field, reinterpret_cast<const UINT8 *>(Record) + Row.Arg, sizeof(Field));
    return Field;
  }
  case SourceTemperature: {
    auto *Monitor = Locate<VELK_HW_MONITOR_PROTOCOL>(&gVelkHwMonitorProtocolGuid);
    INT32 Tenths = 0;
    if (Monitor == nullptr || Monitor->GetTemperature == nullptr ||
        EFI_ERROR(Monitor->GetTemperature(Row.Arg, &Tenths))) {
      return 0;
    }
    // Division drops the tenths towards zero, so 456 gives 45. Going through INT64 keeps the sign
    // of a negative temperature inside the unsigned result; TemperatureText casts it back.
    return (UINT64)(INT64)(Tenths / 10);
  }
  case SourceVoltage:
  case SourceFan: {
    auto *Monitor = Locate<VELK_HW_MONITOR_PROTOCOL>(&gVelkHwMonitorProtocolGuid);
    if (Monitor == nullptr) {
      return 0;
    }
    // Voltage and fan readings share one function signature, so a single call and error path
    // serves both once the member is chosen.
    VELK_HW_MONITOR_VOLTAGE Read =
        Row.Source == SourceVoltage ? Monitor->GetVoltage : Monitor->GetFanSpeed;
    UINT32 Value = 0;
    if (Read == nullptr || EFI_ERROR(Read(Row.Arg, &Value))) {
      return 0;
    }
    return Value;
  }
  case SourceDramVoltage: {
    auto *Rail = Locate<VELK_RAIL_VOLTAGE_PROTOCOL>(&gVelkDramVoltageProtocolGuid);
    UINT64 MilliVolts = 0;
    if (Rail == nullptr || Rail->GetVoltage == nullptr ||
        EFI_ERROR(Rail->GetVoltage(&MilliVolts))) {
      return 0;
    }
    return MilliVolts;
  }
  default:
    return 0;
  }
}

// ---- summary texts -----------------------------------------------------------

/// The voltage format; Low and High bound the normal range (0 for none).
CHAR16 *VoltageText(UINT64 MilliVolts, UINT64 Low, UINT64 High) {
  // Both limits are themselves still normal: with 2970 and 3630, a reading of 2970 gets no warning
  // and 2969 does. A Low of 0 can never trigger because the value is unsigned. A failed reading
  // arrives as 0 and is therefore marked wherever Low is above 0.
  BOOLEAN Warn = MilliVolts < Low || (High != 0 && MilliVolts > High);
  // Integer division splits millivolts into volts and a zero-padded fraction: 1350 gives "1.350 V"
  // and 12050 gives "12.050 V".
  return BoardFormatText(u"%s%d.%03d V", Warn ? BOARD_TEXT_WARNING : u"",
                         (INT32)(MilliVolts / 1000), (INT32)(MilliVolts % 1000));
}

CHAR16 *TemperatureText(UINT64 Degrees, INT32 WarnAt) {
  // Restores the sign that ReadSensor carried through the unsigned value, so the comparison with
  // WarnAt is a signed one. The warning starts at WarnAt itself.
  INT32 Value = (INT32)(INT64)Degrees;
  return BoardFormatText(u"%s%d\u00B0C", Value >= WarnAt ? BOARD_TEXT_WARNING : u"", Value);
}

/// "36x", "36.25x": the three-digit fraction without its trailing zeros.
CHAR16 *RatioText(UINT64 Value) {
  UINT32 Fraction = (UINT32)(Value % 1000);
  if (Fraction == 0) {
    return BoardFormatText(u"%dx", (INT32)(Value / 1000));
  }
  // Digits counts the places left after trimming and becomes the padded width, which keeps leading
  // zeros. 36050 leaves 50, then 5 with two digits, and prints "36.05x" rather than "36.5x". The
  // loop ends because Fraction is not zero here.
  UINT32 Digits = 3;
  while (Fraction % 10 == 0) {
    Fraction /= 10;
    Digits--;
  }
  return BoardFormatText(u"%d.%0*dx", (INT32)(Value / 1000), (INT32)Digits, (INT32)Fraction);
}

/// The CPU brand string, read with a bound; a long name wraps at its last blank within 38.
CHAR16 *BrandText(VOID) {
  auto *Name = Locate<VELK_CPU_NAME_PROTOCOL>(&gVelkCpuNameProtocolGuid);
  VELK_CPU_NAME_RECORD Record = {};
  if (Name == nullptr || Name->GetCpuName == nullptr ||
      EFI_ERROR(Name->GetCpuName(Name, 0, &Record)) || Record.BrandString == nullptr) {
    // A single blank stands in for an unavailable name, so the caller still gets a text.
    return BoardFormatText(u" ");
  }
  // The extra zeroed element terminates the copy even when the source has no terminator within
  // BOARD_TEXT_CHARS.
  CHAR8 Brand[BOARD_TEXT_CHARS + 1] = {};
  UINTN Length = 0;
  while (Length < BOARD_TEXT_CHARS && Record.BrandString[Length] != 0) {
    Brand[Length] = Record.BrandString[Length];
    Length++;
  }
  const UINTN WrapWithin = 38;
  // The search runs backwards from index 37 and turns the first blank it meets into a line break,
  // so the length stays the same. A name without a blank in that span stays on one line.
  if (Length >= WrapWithin) {
    for (UINTN I = WrapWithin; I > 0; I--) {
      if (Brand[I - 1] == ' ') {
        Brand[I - 1] = '\n';
        break;
      }
    }
  }
  return BoardFormatText(u"%a", Brand);
}

/// A fan speed with its warning limit: (limit byte + 1) x 100 RPM; a limit of 100 never warns.
CHAR16 *FanText(UINT64 Rpm, UINT8 LimitByte) {
  // A speed of 0 shows as "N/A" whether the fan stands still or the reading failed, and it carries
  // the label colour, not the warning.
  if (Rpm == 0) {
    return BoardFormatText(u"%sN/A", BOARD_TEXT_LABEL);
  }
  // A limit byte of 5 gives 600, so 600 RPM warns and 601 does not. Byte 0 gives 100, the value
  // that switches the warning off.
  UINT32 Limit = ((UINT32)LimitByte + 1) * 100;
  BOOLEAN Warn = Limit != 100 && Rpm <= Limit;
  return BoardFormatText(u"%s%d RPM", Warn ? BOARD_TEXT_WARNING : u"", (INT32)Rpm);
}

UINT64 Sensor(UINTN Index) {
  UINT64 Value = 0;
  BoardInfoGetSensorValue(Index, &Value);
  return Value;
}

// Ties a summary item to its sensor index and to the byte of the "RFan" data that holds its
// warning limit.
struct FAN_ITEM {
  UINT8 Item;
  UINT8 Sensor;
  UINT8 LimitOffset; ///< in "RFan"
};

const FAN_ITEM mFanItems[] = {{16, 14, 4}, {17, 15, 22}, {18, 16, 40}, {21, 19, 4}};

// Returns a new text owned by the caller, or null for an unknown item or when allocation fails.
// Fan items are matched in mFanItems first; they alone write RawValue, so for other items the
// caller's variable keeps its old content.
CHAR16 *SummaryText(UINTN Item, const UINT8 *RFan, UINTN RFanSize, UINT64 *RawValue) {
  for (const FAN_ITEM &Fan : mFanItems) {
    if (Fan.Item == Item) {
      UINT64 Rpm = Sensor(Fan.Sensor);
      if (RawValue != nullptr) {
        *RawValue = Rpm;
      }
      // An offset beyond the stored data falls back to limit byte 0, which shows the speed without
      // a warning instead of reading past the buffer.
      return FanText(Rpm, Fan.LimitOffset < RFanSize ? RFan[Fan.LimitOffset] : 0);
    }
  }
  switch (Item) {
  case 0:
    return BoardFormatText(u"%a    BIOS Ver. %a%a", gBoardModelText, gBoardVersionMajorText,
                           gBoardVersionMinorText);
  case 1:
    return BrandText();
  case 2:
    return BoardFormatText(u"%d MHz", (INT32)Sensor(0));
  case 3: {
    UINT64 Clock = Sensor(1);
    // The clock is in tenths of a MHz, so 1000 prints as "100.0 MHz".
    return BoardFormatText(u"%d.%d MHz", (INT32)(Clock / 10), (INT32)(Clock % 10));
  }
  case 4:
    return RatioText(Sensor(2));
  case 5:
    // There is no lower bound, so a missing reading shows as 0.000 V without the warning colour.
    return VoltageText(Sensor(3), 0, 1630);
  case 6:
    return TemperatureText(Sensor(4), 85);
  case 7:
    return TemperatureText(Sensor(5), 60);
  case 8:
    return BoardFormatText(u"%d MB (DDR4 %dMHz)", (INT32)Sensor(10), (INT32)Sensor(7));
  case 9:
    return BoardFormatText(u"%d MHz", (INT32)Sensor(7));
  case 10:
    return VoltageText(Sensor(8), 0, 2000);
  case 11:
    return VoltageText(0, 0, 0);
  case 12:
    return BoardFormatText(u"%d MB", (INT32)Sensor(10));
  case 13:
    // The bounds of the three supply rails lie ten percent either side of 3.3 V, 5 V and 12 V.
    return VoltageText(Sensor(13), 2970, 3630);
  case 14:
    return VoltageText(Sensor(12), 4500, 5500);
  case 15:
    return VoltageText(Sensor(11), 10800, 13200);
  default:
    return nullptr;
  }
}

// ---- DIMM texts ------------------------------------------------------------------

const CHAR16 *const mDimmNames[BOARD_DIMM_SLOTS] = {u"DIMM_A1", u"DIMM_A2", u"DIMM_B1", u"DIMM_B2"};

} // namespace

const CHAR8 gBoardModelText[] = "TALON K550-C";
const CHAR8 gBoardVersionMajorText[] = "52";
const CHAR8 gBoardVersionMinorText[] = "14";

VOID *gMemoryProfile = nullptr;

// Pages reach the service through these pointers and counts, so an entry has to match its
// function's signature in the header.
BOARD_INFO_OPS BoardInfoOps = {
    .GetSensorValue = BoardInfoGetSensorValue,
    .FanCount = 3,
    .DimmCount = BOARD_DIMM_SLOTS,
    .GetDimmText = BoardInfoGetDimmText,
    .GetSummaryText = BoardInfoGetSummaryText,
    .MonitorFanCount = 3,
    .GetMemoryProfileChoice = GetMemoryProfileChoice,
    .SetMemoryProfileChoice = SetMemoryProfileChoice,
    .DriveCount = BOARD_DRIVE_SLOTS,
    .GetDrive = BoardInfoGetDrive,
    .HookContext = nullptr,
    .HookFunction = EmptyPageHook,
    .Reserved = ReservedOperation,
    .ClassifyMemoryQuestion = BoardInfoClassifyMemoryQuestion,
    .GetMemoryStatusText = BoardInfoGetMemoryStatusText,
};

CHAR16 *BoardFormatText(const CHAR16 *Format, ...) {
  // Room for the terminator is added here and again in the bound given to WideFormatV; the two
  // sizes must stay equal or the formatter could write past the buffer. Colour codes count towards
  // the limit as well.
  CHAR16 *Text = static_cast<CHAR16 *>(MemAllocZeroed((BOARD_TEXT_CHARS + 1) * sizeof(CHAR16)));
  if (Text == nullptr) {
    return nullptr;
  }
  va_list Args;
  va_start(Args, Format);
  WideFormatV(Text, BOARD_TEXT_CHARS + 1, Format, Args);
  va_end(Args);
  return Text;
}

// An index past the table reads as 0, just like a row without a source, so callers need no range
// check.
EFI_STATUS BoardInfoGetSensorValue(UINTN Index, UINT64 *Value) {
  if (Value == nullptr) {
    return EFI_SUCCESS;
  }
  *Value = Index < sizeof(mSensors) / sizeof(mSensors[0]) ? ReadSensor(mSensors[Index]) : 0;
  return EFI_SUCCESS;
}

UINTN BoardInfoGetSummaryText(UINTN Item, CHAR16 **Text, UINT64 *RawValue) {
  if (Text == nullptr) {
    return 0;
  }
  UINT8 *Setup = nullptr;
  UINT8 *RFan = nullptr;
  UINTN SetupSize = 0;
  UINTN RFanSize = 0;
  // The "Setup" data serves only as a presence test; "RFan" supplies the fan limits. The check
  // comes before the old text is freed, so a failure leaves the page showing what it had.
  if (EFI_ERROR(SetupServicesFindVariable(u"Setup", &gOrnSetupVariableGuid, &Setup, &SetupSize)) ||
      EFI_ERROR(SetupServicesFindVariable(u"RFan", &gOrnSetupVariableGuid, &RFan, &RFanSize))) {
    return 0;
  }
  // *Text must be null or a pool text on entry, because it is released here before the new one is
  // stored.
  FreeAndNull(Text);
  *Text = SummaryText(Item, RFan, RFanSize, RawValue);
  return 0;
}

VOID BoardInfoGetDimmText(UINTN Slot, CHAR16 **Text) {
  // A text that is already set is not refreshed; a caller who wants a new one has to free it and
  // null the pointer first. The slot check also protects the mDimmNames index and the UINT8 cast
  // below.
  if (Text == nullptr || *Text != nullptr || Slot >= BOARD_DIMM_SLOTS) {
    return;
  }
  auto *Dimms = Locate<VELK_DIMM_INFO_PROTOCOL>(&gVelkDimmInfoProtocolGuid);
  if (Dimms == nullptr || Dimms->GetDimm == nullptr) {
    *Text = BoardFormatText(u"%s%s: %s", BOARD_TEXT_LABEL, mDimmNames[Slot], BOARD_TEXT_VALUE);
    return;
  }
  VELK_DIMM_RECORD Record = {};
  if (EFI_ERROR(Dimms->GetDimm((UINT8)Slot, &Record))) {
    *Text = BoardFormatText(u"%s%s: %sN/A", BOARD_TEXT_LABEL, mDimmNames[Slot], BOARD_TEXT_VALUE);
    return;
  }
  // The other driver's text need not end inside its field.
  CHAR16 Module[VELK_DIMM_MODULE_TEXT_CHARS + 1] = {};
  // Module is one character longer than the field and zeroed, so the copied text ends even when it
  // fills the field completely.
  CopyMem(Module, Record.ModuleText, sizeof(Record.ModuleText));
  *Text = BoardFormatText(u"%s%s: %s%s %ldMB %ldMHz", BOARD_TEXT_LABEL, mDimmNames[Slot],
                          BOARD_TEXT_VALUE, Module, Record.SizeMb, Record.SpeedMhz);
}

VOID BoardInfoInit(VOID) {
  if (mInitDone) {
    return;
  }
  // Set before the work starts, so a nested call returns immediately and a step that fails is not
  // tried again.
  mInitDone = TRUE;
  (VOID) SetupServicesLocate();
  gMemoryProfile = Locate<MEMORY_PROFILE_PROTOCOL>(&gMemoryProfileProtocolGuid);
  // The setup services are located before this and the drive scan, an order to keep when adding
  // steps.
  LoadFanCalibration();
  BoardInfoScanDrives();
  // The first reads wake the record's driver; the values are not used.
  UINT64 Ignored = 0;
  BoardInfoGetSensorValue(1, &Ignored);
  BoardInfoGetSensorValue(2, &Ignored);
}

EFI_STATUS PlatformReadBoardType(UINT8 *Type, UINT8 *Flag) {
  auto *Registers = Locate<VELK_PLATFORM_REGISTER_PROTOCOL>(&gVelkPlatformRegisterProtocolGuid);
  if (Registers == nullptr || Registers->ReadRegister == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINT8 Byte = 0;
  // One register byte carries both results: 0x83 gives type 3 and flag 1. Either output pointer
  // may be null.
  EFI_STATUS Status = Registers->ReadRegister(Registers, PLATFORM_REGISTER_BOARD_TYPE, &Byte);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Type != nullptr) {
    *Type = Byte & 0x0F;
  }
  if (Flag != nullptr) {
    *Flag = (Byte >> 7) & 1;
  }
  return EFI_SUCCESS;
}

VOID BoardReadCpuSignature(UINT32 *Signature, UINT32 *Package) {
  UINT32 Eax = 0, Ebx = 0, Ecx = 0, Edx = 0;
  // The mask keeps the family fields and the extended model but clears the base model and
  // stepping, so 0x00800F82 becomes 0x00800F00, the form used in the drive scan's CPU table. Both
  // output pointers must be valid.
  AsmCpuidEx(0x80000001, 0, &Eax, &Ebx, &Ecx, &Edx);
  *Signature = Eax & 0x0FFF0F00;
  *Package = Ebx >> 28;
}

BOOLEAN IsCpuFamily17Model8(VOID) {
  UINT32 Eax = 0, Ebx = 0, Ecx = 0, Edx = 0;
  AsmCpuidEx(0x80000001, 0, &Eax, &Ebx, &Ecx, &Edx);
  // Unlike the signature above, this mask keeps the base model and drops only the stepping among
  // the low bits. Extended family 8 added to base family 0xF gives 0x17.
  return (Eax & 0xFF0FF0) == 0x800F80;
}
