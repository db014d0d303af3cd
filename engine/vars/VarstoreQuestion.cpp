/** @file
  A question's value: which variable holds it, reading and writing it in the
  cache, the date and time questions of the real-time clock, and the refresh
  of a question from its store.
**/
#include "engine/SupportLib.h"
#include "engine/ifr/IfrFields.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/VariableCacheInternal.h"
#include "engine/vars/Varstore.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/HiiIfr.h"

// Engine control types of the date and time controls.
#define CONTROL_TYPE_DATE 4
#define CONTROL_TYPE_TIME 5
#define CONTROL_TYPE_ORDERED_LIST 15

// Where a DATE or TIME question keeps its value (its flags' storage bits).
#define DATE_TIME_STORAGE_MASK 0x30
// The two storage bits allow a fourth pattern, 0x30, which matches none of these values; reading
// and writing refuse it with EFI_UNSUPPORTED.
#define DATE_TIME_STORAGE_VARSTORE 0x00
#define DATE_TIME_STORAGE_CLOCK 0x10
#define DATE_TIME_STORAGE_WAKEUP 0x20

// The result is null for a control that has no IFR opcode, so callers test it before reading
// fields. Control itself must not be null.
static const UINT8 *ControlOpcode(const CONTROL_INFO *Control) {
  return reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode);
}

// Reading, writing and refreshing all get their variable index here, so they agree on which
// controls have a variable. *VariableIndex is written only on success.
EFI_STATUS ControlFindVariable(const CONTROL_INFO *Control, UINTN *VariableIndex) {
  if (Control == nullptr || VariableIndex == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Opcode = ControlOpcode(Control);
  if (Control->VariableIndex >= VarTableGetCount()) {
    return EFI_NOT_FOUND;
  }
  // Controls the engine made itself name their variable directly, and the
  // form-set parser names an index only from a matched varstore (an
  // unmatched one leaves VARIABLE_INDEX_NONE, refused above).
  if (Opcode == nullptr || Control->VariableIndex != 0) {
    *VariableIndex = Control->VariableIndex;
    return EFI_SUCCESS;
  }
  // Records from elsewhere may still leave index 0 for "none": accept it
  // only when variable 0 really is this question's varstore.
  const VARIABLE_INFO *Info = VarTableGetInfo(0);
  UINT16 VarStoreId = IfrGetVarStoreId(Opcode);
  // Varstore ids are unique only within a package list, so the HII handle has to match as well. A
  // store id of 0 means the question has no varstore.
  if (VarStoreId == 0 || Info == nullptr || Info->VarStoreId != VarStoreId ||
      Info->HiiHandle != Control->HiiHandle) {
    return EFI_NOT_FOUND;
  }
  *VariableIndex = 0;
  return EFI_SUCCESS;
}

/// The question's offset in its varstore (0 for a control without an opcode).
static UINTN QuestionOffset(const CONTROL_INFO *Control) {
  const UINT8 *Opcode = ControlOpcode(Control);
  return Opcode != nullptr ? IfrGetVarOffset(Opcode) : 0;
}

// Buffer is cleared before the variable is looked up, so a caller that ignores a failed lookup
// sees zeros rather than old contents.
EFI_STATUS ControlReadValue(const CONTROL_INFO *Control, VOID *Buffer, UINTN Size,
                            BOOLEAN UseDefaults) {
  if (Buffer == nullptr || Size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  ZeroMem(Buffer, Size);
  UINTN Index = 0;
  EFI_STATUS Status = ControlFindVariable(Control, &Index);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return VarCacheGetValue(Index, QuestionOffset(Control), Size, Buffer, UseDefaults);
}

// A null Control is refused by ControlFindVariable, which must therefore run before QuestionOffset
// reads the control.
EFI_STATUS ControlWriteValue(const CONTROL_INFO *Control, const VOID *Value, UINTN Size) {
  UINTN Index = 0;
  EFI_STATUS Status = ControlFindVariable(Control, &Index);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return VarCacheSetValue(Index, QuestionOffset(Control), Size, Value);
}

/// The storage bits of a DATE or TIME question (a REF's question flags).
static UINT8 DateTimeStorage(const UINT8 *Opcode) {
  if (IfrOpCode(Opcode) == EFI_IFR_REF_OP) {
    return IfrQuestionFlags(Opcode) & DATE_TIME_STORAGE_MASK;
  }
  return IfrOpU8(Opcode, IFR_FIELD(EFI_IFR_DATE, Flags)) & DATE_TIME_STORAGE_MASK;
}

// The storage bits choose the source: the clock, the wake-up alarm or the varstore. From the
// varstore only the three date or the three time fields are filled, and the others stay 0. A
// control without an opcode uses the clock.
EFI_STATUS DateTimeReadValue(const CONTROL_INFO *Control, EFI_TIME *Time) {
  if (Control == nullptr || Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ZeroMem(Time, sizeof(*Time));
  const UINT8 *Opcode = ControlOpcode(Control);
  UINT8 Storage = Opcode != nullptr ? DateTimeStorage(Opcode) : DATE_TIME_STORAGE_CLOCK;
  if (Storage == DATE_TIME_STORAGE_CLOCK) {
    return gRT != nullptr ? gRT->GetTime(Time, nullptr) : EFI_NOT_READY;
  }
  if (Storage == DATE_TIME_STORAGE_WAKEUP) {
    BOOLEAN Enabled = FALSE;
    BOOLEAN Pending = FALSE;
    return gRT != nullptr ? gRT->GetWakeupTime(&Enabled, &Pending, Time) : EFI_NOT_READY;
  }
  if (Storage != DATE_TIME_STORAGE_VARSTORE) {
    return EFI_UNSUPPORTED;
  }
  // A date takes four bytes, the year in the first two, then month and day; a time takes three,
  // for hour, minute and second. DateTimeWriteValue writes the same layout.
  UINT8 Bytes[4] = {0, 0, 0, 0};
  EFI_STATUS Status =
      ControlReadValue(Control, Bytes, Control->ControlType == CONTROL_TYPE_DATE ? 4 : 3, FALSE);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Control->ControlType == CONTROL_TYPE_DATE) {
    Time->Year = ByteLoadU16(Bytes);
    Time->Month = Bytes[2];
    Time->Day = Bytes[3];
  } else {
    Time->Hour = Bytes[0];
    Time->Minute = Bytes[1];
    Time->Second = Bytes[2];
  }
  return EFI_SUCCESS;
}

/// Given when it is at most Limit, else Stored when that is, else Fallback.
static UINT8 KeepInRange(UINT8 Given, UINT8 Stored, UINT8 Limit, UINT8 Fallback) {
  // With a limit of 23 and a fallback of 0, a given hour of 24 becomes 7 if 7 is stored, and 0 if
  // the stored byte is 0xFF.
  if (Given <= Limit) {
    return Given;
  }
  return Stored <= Limit ? Stored : Fallback;
}

// Mirrors DateTimeReadValue and picks the target by the same storage bits. The clock and the alarm
// receive the whole EFI_TIME, while the varstore receives only the fields of the control's kind.
EFI_STATUS DateTimeWriteValue(const CONTROL_INFO *Control, const EFI_TIME *Time) {
  if (Control == nullptr || Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Opcode = ControlOpcode(Control);
  UINT8 Storage = Opcode != nullptr ? DateTimeStorage(Opcode) : DATE_TIME_STORAGE_CLOCK;
  if (Storage == DATE_TIME_STORAGE_CLOCK) {
    return gRT != nullptr ? gRT->SetTime(const_cast<EFI_TIME *>(Time)) : EFI_NOT_READY;
  }
  if (Storage == DATE_TIME_STORAGE_WAKEUP) {
    // TRUE enables the alarm, so writing the time of a wake-up question also arms it.
    return gRT != nullptr ? gRT->SetWakeupTime(TRUE, const_cast<EFI_TIME *>(Time)) : EFI_NOT_READY;
  }
  if (Storage != DATE_TIME_STORAGE_VARSTORE) {
    return EFI_UNSUPPORTED;
  }
  BOOLEAN IsDate = Control->ControlType == CONTROL_TYPE_DATE;
  UINTN Width = IsDate ? 4 : 3;
  UINT8 Stored[4] = {0, 0, 0, 0};
  // The old bytes serve as the first replacement for fields that are out of range. Only
  // EFI_NOT_FOUND stops here, since without a variable there is nothing to write to; other read
  // errors let the write go on.
  EFI_STATUS Status = ControlReadValue(Control, Stored, Width, FALSE);
  if (Status == EFI_NOT_FOUND) {
    return Status;
  }
  UINT8 Bytes[4];
  if (IsDate) {
    // The year is stored as given; only the single-byte fields pass through KeepInRange.
    WriteU16(Bytes, Time->Year);
    Bytes[2] = KeepInRange(Time->Month, Stored[2], 12, 1);
    Bytes[3] = KeepInRange(Time->Day, Stored[3], 31, 1);
  } else {
    Bytes[0] = KeepInRange(Time->Hour, Stored[0], 23, 0);
    Bytes[1] = KeepInRange(Time->Minute, Stored[1], 59, 0);
    Bytes[2] = KeepInRange(Time->Second, Stored[2], 59, 0);
  }
  return ControlWriteValue(Control, Bytes, Width);
}

/// Reads Width bytes at Offset afresh from the variable's store; NULL when
/// the store does not reach that far.
static UINT8 *ReadStoredRange(UINTN Index, UINTN Offset, UINTN Width) {
  VARIABLE_INFO *Info = VarTableGetInfo(Index);
  if (Info == nullptr) {
    return nullptr;
  }
  // A UEFI variable is read whole and the range cut out of it: offset 6 with width 4 needs at
  // least 10 bytes. Other stores are asked for just the range. Either way the caller owns the
  // returned buffer and must free it.
  if (VarIsUefiVariable(Index, Info)) {
    UINTN Size = 0;
    UINT32 Attributes = 0;
    UINT8 *Whole = static_cast<UINT8 *>(
        VarReadAlloc(VarTableGetName(Index), VarTableGetGuid(Index), &Attributes, &Size));
    if (Whole == nullptr || Size < Offset + Width) {
      FreeAndNull(&Whole);
      return nullptr;
    }
    UINT8 *Range = static_cast<UINT8 *>(MemAlloc(Width));
    if (Range != nullptr) {
      CopyMem(Range, Whole + Offset, Width);
    }
    FreeAndNull(&Whole);
    return Range;
  }
  if (Info->Size < Offset + Width) {
    return nullptr;
  }
  VOID *Value = nullptr;
  UINTN ValueSize = 0;
  // Fewer bytes than requested count as a failure, because the caller compares and copies the full
  // Width.
  if (EFI_ERROR(HiiVarExtract(Index, &Value, &ValueSize, Offset, Width)) || ValueSize < Width) {
    FreeAndNull(&Value);
    return nullptr;
  }
  return static_cast<UINT8 *>(Value);
}

// Brings the cached bytes of one question in line with its store, overwriting a value that was
// changed only in the cache. A question with no width, or a store that cannot supply the range, is
// left alone and reported as success.
EFI_STATUS ControlRefreshFromStore(const CONTROL_INFO *Control) {
  if (Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Index = 0;
  EFI_STATUS Status = ControlFindVariable(Control, &Index);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT8 *Opcode = ControlOpcode(Control);
  UINTN Width;
  // An ordered list stores one element for each option, so its width depends on the options now
  // visible: five options of 2 bytes give 10 bytes.
  if (Control->ControlType == CONTROL_TYPE_ORDERED_LIST) {
    UINT16 *StringIds = nullptr;
    UINT64 *Values = nullptr;
    UINTN Count = 0;
    UINTN ElementSize = 0;
    // Only Count is wanted here; the two arrays come along with it and are freed at once, before
    // the status is looked at.
    Status = IfrCollectOptions(Opcode, &StringIds, &Values, &Count);
    FreeAndNull(&StringIds);
    FreeAndNull(&Values);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    IfrGetOptionValueType(Opcode, nullptr, &ElementSize);
    Width = ElementSize * Count;
  } else {
    Width = IfrGetStorageWidth(Opcode);
    if (Width == 0) {
      Width = ControlGetValueWidth(Control);
    }
  }
  if (Width == 0) {
    return EFI_SUCCESS;
  }
  UINTN Offset = QuestionOffset(Control);
  UINT8 *Stored = ReadStoredRange(Index, Offset, Width);
  if (Stored == nullptr) {
    return EFI_SUCCESS;
  }
  // Stored is already allocated at this point, so each exit from the switch has to free it.
  switch (Control->ControlType) {
  case CONTROL_TYPE_DATE:
  case CONTROL_TYPE_TIME:
    // A date or time kept by the clock or the alarm has no value in the varstore to refresh.
    if (Opcode != nullptr && DateTimeStorage(Opcode) != DATE_TIME_STORAGE_VARSTORE) {
      FreeAndNull(&Stored);
      return EFI_SUCCESS;
    }
    break;
  case 6:
  case 10:
  case 11:
  case 13:
  case CONTROL_TYPE_ORDERED_LIST:
  case 19:
    break;
  default:
    FreeAndNull(&Stored);
    return EFI_UNSUPPORTED;
  }
  UINT8 *Current = static_cast<UINT8 *>(MemAllocZeroed(Width));
  if (Current == nullptr) {
    FreeAndNull(&Stored);
    return EFI_OUT_OF_RESOURCES;
  }
  // Current starts zeroed and the result of this copy is not tested, so bytes it leaves unfilled
  // are compared as zeros.
  VarCacheCopyBytes(VAR_COPY_OUT, gVariableCache, Index, Offset, Width, Current);
  // The cache is written only when the bytes differ; otherwise Status still holds the success of
  // the earlier steps.
  if (CompareBuffers(Current, Stored, Width) != 0) {
    Status = VarCacheCopyBytes(VAR_COPY_IN, gVariableCache, Index, Offset, Width, Stored);
  }
  FreeAndNull(&Current);
  FreeAndNull(&Stored);
  return Status;
}
