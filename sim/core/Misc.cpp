// The small boot services: configuration tables, the monotonic count, the
// watchdog, CRC-32, CopyMem and SetMem, and the HOB list that carries the boot mode.
#include "sim/core/CoreInternal.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace sim {

namespace {

// Host memory, not pool: the tables the core installs itself must not show up
// in the pool balance the tests check.
std::vector<EFI_CONFIGURATION_TABLE> mTables;

UINT64 mMonotonicCount = 0;

EFI_EVENT mWatchdogEvent = nullptr;
UINT64 mWatchdogCode = 0;
std::string mWatchdogData;

constexpr uint64_t kUnitsPerSecond = 10000000;

// The HOB list: the hand-off table, one UEFI-capsule HOB per capsule handed
// over, the end marker. Built in 8-byte words so every HOB is aligned.
std::vector<uint64_t> mHobList;
EFI_BOOT_MODE mBootMode = BOOT_WITH_FULL_CONFIGURATION;
// The capsules' data, kept here for the boot as firmware keeps it in memory.
std::vector<std::vector<uint8_t>> mCapsules;

void PublishTables() {
  EFI_SYSTEM_TABLE *St = SystemTable();
  St->NumberOfTableEntries = mTables.size();
  St->ConfigurationTable = mTables.empty() ? nullptr : mTables.data();
  UpdateSystemTableCrc();
}

EFI_STATUS InstallTable(const EFI_GUID *Guid, VOID *Table) {
  size_t Found = mTables.size();
  for (size_t I = 0; I < mTables.size(); I++) {
    if (CompareGuid(&mTables[I].VendorGuid, Guid)) {
      Found = I;
      break;
    }
  }
  if (Table == nullptr) {
    if (Found == mTables.size()) {
      return EFI_NOT_FOUND;
    }
    mTables.erase(mTables.begin() + (ptrdiff_t)Found);
  } else if (Found < mTables.size()) {
    mTables[Found].VendorTable = Table;
  } else {
    mTables.push_back(EFI_CONFIGURATION_TABLE{*Guid, Table});
  }
  PublishTables();
  // Whoever waits for this table hears about every change of it.
  CoreSignalEventGroup(Guid);
  return EFI_SUCCESS;
}

VOID EFIAPI WatchdogExpired(EFI_EVENT Event, VOID *Context) {
  (void)Event;
  (void)Context;
  char Line[64];
  std::snprintf(Line, sizeof(Line), "watchdog expired, code 0x%llx",
                (unsigned long long)mWatchdogCode);
  Log("boot", std::string(Line) + (mWatchdogData.empty() ? "" : ": " + mWatchdogData));
  EndBoot(BootEnded::Reset, "watchdog");
}

} // namespace

EFI_STATUS EFIAPI CoreInstallConfigurationTable(EFI_GUID *Guid, VOID *Table) {
  CoreDispatch();
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return InstallTable(Guid, Table);
}

EFI_STATUS EFIAPI CoreGetNextMonotonicCount(UINT64 *Count) {
  CoreDispatch();
  if (Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = mMonotonicCount++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreSetWatchdogTimer(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize,
                                       CHAR16 *WatchdogData) {
  CoreDispatch();
  if (DataSize != 0 && WatchdogData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!CoreIsValidEvent(mWatchdogEvent)) {
    // The core's events went with the last reset; the watchdog's timer with them.
    mWatchdogEvent = nullptr;
    EFI_STATUS Status = CreateCoreEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_HIGH_LEVEL,
                                        WatchdogExpired, nullptr, &mWatchdogEvent);
    if (EFI_ERROR(Status)) {
      return EFI_DEVICE_ERROR;
    }
  }
  if (Timeout == 0) {
    CoreSetTimer(mWatchdogEvent, TimerCancel, 0);
    return EFI_SUCCESS;
  }
  mWatchdogCode = WatchdogCode;
  // The data is a string, optionally followed by binary data: only the string is kept.
  mWatchdogData = WatchdogData == nullptr ? "" : Utf16ToUtf8(WatchdogData, DataSize / 2);
  UINT64 Units = Timeout > UINT64_MAX / kUnitsPerSecond ? UINT64_MAX : Timeout * kUnitsPerSecond;
  CoreSetTimer(mWatchdogEvent, TimerRelative, Units);
  return EFI_SUCCESS;
}

uint32_t Crc32(const void *Data, size_t Size) {
  static uint32_t Table[256];
  static bool Ready = false;
  if (!Ready) {
    for (uint32_t I = 0; I < 256; I++) {
      uint32_t C = I;
      for (int K = 0; K < 8; K++) {
        C = (C & 1) ? 0xEDB88320U ^ (C >> 1) : C >> 1;
      }
      Table[I] = C;
    }
    Ready = true;
  }
  const uint8_t *P = static_cast<const uint8_t *>(Data);
  uint32_t Crc = 0xFFFFFFFFU;
  for (size_t I = 0; I < Size; I++) {
    Crc = Table[(Crc ^ P[I]) & 0xFF] ^ (Crc >> 8);
  }
  return Crc ^ 0xFFFFFFFFU;
}

EFI_STATUS EFIAPI CoreCalculateCrc32(VOID *Data, UINTN DataSize, UINT32 *Crc32Out) {
  CoreDispatch();
  if (Data == nullptr || DataSize == 0 || Crc32Out == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Crc32Out = Crc32(Data, DataSize);
  return EFI_SUCCESS;
}

VOID EFIAPI CoreCopyMem(VOID *Destination, VOID *Source, UINTN Length) {
  CoreDispatch();
  if (Length == 0 || Destination == Source) {
    return;
  }
  if (Destination == nullptr || Source == nullptr) {
    Log("core", "CopyMem with a NULL buffer ignored");
    return;
  }
  std::memmove(Destination, Source, Length);
}

VOID EFIAPI CoreSetMem(VOID *Buffer, UINTN Size, UINT8 Value) {
  CoreDispatch();
  if (Size == 0) {
    return;
  }
  if (Buffer == nullptr) {
    Log("core", "SetMem with a NULL buffer ignored");
    return;
  }
  std::memset(Buffer, Value, Size);
}

namespace {

void BuildHobList() {
  size_t Bytes = sizeof(EFI_HOB_HANDOFF_INFO_TABLE) +
                 mCapsules.size() * sizeof(EFI_HOB_UEFI_CAPSULE) + sizeof(EFI_HOB_GENERIC_HEADER);
  mHobList.assign((Bytes + 7) / 8, 0);
  uint8_t *Base = reinterpret_cast<uint8_t *>(mHobList.data());
  EFI_PHYSICAL_ADDRESS Start = reinterpret_cast<uintptr_t>(Base);
  size_t EndOffset = Bytes - sizeof(EFI_HOB_GENERIC_HEADER);
  EFI_HOB_HANDOFF_INFO_TABLE H = {};
  H.Header.HobType = EFI_HOB_TYPE_HANDOFF;
  H.Header.HobLength = sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
  H.Version = EFI_HOB_HANDOFF_TABLE_VERSION;
  H.BootMode = mBootMode;
  // The list is the only thing in its "memory": it describes itself.
  H.EfiMemoryBottom = Start;
  H.EfiMemoryTop = Start + mHobList.size() * 8;
  H.EfiFreeMemoryBottom = H.EfiMemoryTop;
  H.EfiFreeMemoryTop = H.EfiMemoryTop;
  H.EfiEndOfHobList = Start + EndOffset;
  std::memcpy(Base, &H, sizeof(H));
  size_t At = sizeof(H);
  for (const std::vector<uint8_t> &Data : mCapsules) {
    EFI_HOB_UEFI_CAPSULE C = {};
    C.Header.HobType = EFI_HOB_TYPE_UEFI_CAPSULE;
    C.Header.HobLength = sizeof(EFI_HOB_UEFI_CAPSULE);
    C.BaseAddress = reinterpret_cast<uintptr_t>(Data.data());
    C.Length = Data.size();
    std::memcpy(Base + At, &C, sizeof(C));
    At += sizeof(C);
  }
  EFI_HOB_GENERIC_HEADER End = {};
  End.HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
  End.HobLength = sizeof(EFI_HOB_GENERIC_HEADER);
  std::memcpy(Base + EndOffset, &End, sizeof(End));
  InstallTable(&gEfiHobListGuid, Base);
}

} // namespace

void SetBootMode(EFI_BOOT_MODE Mode) {
  mBootMode = Mode;
  BuildHobList();
}

void SetCapsules(const std::vector<std::vector<uint8_t>> &Capsules) {
  mCapsules = Capsules;
  BuildHobList();
}

size_t CapsuleBytesFrom(const void *Address) {
  uintptr_t At = reinterpret_cast<uintptr_t>(Address);
  for (const std::vector<uint8_t> &Data : mCapsules) {
    uintptr_t Start = reinterpret_cast<uintptr_t>(Data.data());
    if (!Data.empty() && At >= Start && At - Start < Data.size()) {
      return Data.size() - (At - Start);
    }
  }
  return 0;
}

void MiscReset(EFI_BOOT_MODE BootMode) {
  mTables.clear();
  mMonotonicCount = 0;
  // The event itself went with EventsReset.
  mWatchdogEvent = nullptr;
  mWatchdogCode = 0;
  mWatchdogData.clear();
  PublishTables();
  mCapsules.clear();
  SetBootMode(BootMode);
}

} // namespace sim
