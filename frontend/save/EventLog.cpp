// BiosEventLog: built from the change list, written on save, read back with a bound.
#include "frontend/save/EventLog.h"

#include "engine/SupportLib.h"
#include "platform/Memory.h"

// Packs a time stamp and change lines into one block of NUL-ended strings, and unpacks such a
// block into separately owned texts. A save stores the built block whole; a read fetches the
// variable, splits it and frees the raw bytes, so the rows never point into them. Building and
// splitting each walk their input twice, first to size the allocation and then to fill it, and
// both walks must apply the same rule.
EFI_GUID gOrnEventLogVariableGuid = {
    0x4034591C, 0x48EA, 0x4CDC, {0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2}};

namespace {

constexpr UINT32 kLogAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Joins two bytes, low byte first, so Bytes needs no 16-bit alignment: 0x41, 0x00 gives 0x0041.
// The caller keeps Index below the data's size / 2.
UINT16 CharAt(const UINT8 *Bytes, UINTN Index) {
  return (UINT16)(Bytes[2 * Index] | (Bytes[2 * Index + 1] << 8));
}

/// A new text of Length characters from the log data at character First.
CHAR16 *CopyRow(const UINT8 *Bytes, UINTN First, UINTN Length) {
  auto *Row = static_cast<CHAR16 *>(MemAlloc((Length + 1) * sizeof(CHAR16)));
  if (Row != nullptr) {
    for (UINTN Index = 0; Index < Length; ++Index) {
      Row[Index] = CharAt(Bytes, First + Index);
    }
    Row[Length] = 0;
  }
  return Row;
}

} // namespace

VOID EventLogFormatStamp(IN CONST EFI_TIME *Time, OUT CHAR16 (&Stamp)[EVENT_LOG_STAMP_CHARS]) {
  EFI_TIME Zero = {};
  const EFI_TIME *T = Time != nullptr ? Time : &Zero;
  // %02d sets a least width, not a limit: the widest values, 65535 for the year and 255 elsewhere,
  // make 27 characters, which the buffer holds.
  WideFormat(Stamp, u"[%02d/%02d/%02d %02d:%02d:%02d]", (INT32)T->Year, (INT32)T->Month,
             (INT32)T->Day, (INT32)T->Hour, (INT32)T->Minute, (INT32)T->Second);
}

EFI_STATUS EventLogBuild(IN CONST CHAR16 *Stamp, IN CHAR16 *CONST *Lines, IN UINTN Count,
                         OUT VOID **Image, OUT UINTN *Size) {
  if (Image == nullptr || Size == nullptr || Stamp == nullptr || (Lines == nullptr && Count != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  *Image = nullptr;
  *Size = 0;
  // A stamp alone is no log: the NULL image makes SaveResetCommit skip the write, so the previous
  // log stays.
  if (Count == 0) {
    return EFI_SUCCESS;
  }
  UINTN Total = (WideStrLen(Stamp) + 1) * sizeof(CHAR16);
  for (UINTN Index = 0; Index < Count; ++Index) {
    Total += (WideStrLen(Lines[Index]) + 1) * sizeof(CHAR16);
  }
  auto *Out = static_cast<UINT8 *>(MemAlloc(Total));
  if (Out == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN At = 0;
  // Runs Count + 1 times: pass 0 copies the stamp, pass n copies Lines[n - 1].
  for (UINTN Index = 0; Index <= Count; ++Index) {
    const CHAR16 *Text = Index == 0 ? Stamp : Lines[Index - 1];
    UINTN Bytes = (WideStrLen(Text) + 1) * sizeof(CHAR16);
    CopyMem(Out + At, Text, Bytes);
    At += Bytes;
  }
  *Image = Out;
  *Size = Total;
  return EFI_SUCCESS;
}

EFI_STATUS EventLogSplit(IN CONST VOID *Data, IN UINTN Size, OUT EVENT_LOG_ROWS *Rows) {
  if (Rows == nullptr || (Data == nullptr && Size != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  *Rows = {};
  const auto *Bytes = static_cast<const UINT8 *>(Data);
  const UINTN Chars = Size / sizeof(CHAR16);
  // Count first, then allocate once: a string ends at its NUL or at the data's end.
  UINTN Count = 0;
  for (UINTN Index = 0; Index < Chars; ++Index) {
    // A NUL that is also the last character counts once: "A", NUL gives one row; "A", NUL, "B"
    // gives two.
    if (CharAt(Bytes, Index) == 0 || Index + 1 == Chars) {
      ++Count;
    }
  }
  if (Count == 0) {
    return EFI_SUCCESS;
  }
  // Zeroed because EventLogFreeRows walks all Count entries and must find NULL in the rows not yet
  // copied when a copy fails.
  auto *List = static_cast<CHAR16 **>(MemAllocZeroed(Count * sizeof(CHAR16 *)));
  if (List == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EVENT_LOG_ROWS Built = {List, Count};
  UINTN First = 0;
  UINTN Row = 0;
  for (UINTN Index = 0; Index < Chars; ++Index) {
    BOOLEAN AtNul = CharAt(Bytes, Index) == 0;
    if (!AtNul && Index + 1 != Chars) {
      continue;
    }
    // Leaves the NUL out but keeps a last character without one: "AB" from First 0 has length 2
    // both with its NUL at Index 2 (2 - 0) and cut off at Index 1 (1 - 0 + 1).
    UINTN Length = Index - First + (AtNul ? 0 : 1);
    List[Row] = CopyRow(Bytes, First, Length);
    if (List[Row] == nullptr) {
      EventLogFreeRows(&Built);
      return EFI_OUT_OF_RESOURCES;
    }
    ++Row;
    First = Index + 1;
  }
  *Rows = Built;
  return EFI_SUCCESS;
}

EFI_STATUS EventLogRead(OUT EVENT_LOG_ROWS *Rows) {
  if (Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Rows = {};
  UINTN Size = 0;
  VOID *Data = VarReadAlloc(u"BiosEventLog", &gOrnEventLogVariableGuid, nullptr, &Size);
  if (Data == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = EventLogSplit(Data, Size, Rows);
  FreeAndNull(&Data);
  return Status;
}

VOID EventLogFreeRows(IN OUT EVENT_LOG_ROWS *Rows) {
  if (Rows == nullptr) {
    return;
  }
  for (UINTN Index = 0; Rows->Rows != nullptr && Index < Rows->Count; ++Index) {
    FreeAndNull(&Rows->Rows[Index]);
  }
  FreeAndNull(&Rows->Rows);
  Rows->Count = 0;
}

EFI_STATUS EventLogWrite(IN CONST VOID *Image, IN UINTN Size) {
  // SetVariable deletes a variable when Size is 0, so callers pass only a built image.
  return gRT->SetVariable(const_cast<CHAR16 *>(u"BiosEventLog"), &gOrnEventLogVariableGuid,
                          kLogAttributes, Size, const_cast<VOID *>(Image));
}
