// Boot services of the fuzz targets: no hosted UEFI, only what the parsers
// under test call. Pool blocks are plain malloc blocks so that ASan checks
// every access and LeakSanitizer reports every block a parse forgets.
#include "fuzz/HostServices.h"

#include <cstdlib>
#include <cstring>

#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/UefiSpec.h"

namespace {

// A size of 0 still gets one byte, because malloc(0) may return null and that would look like
// running out of memory.
EFI_STATUS EFIAPI HostAllocatePool(EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer) {
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Buffer = std::malloc(Size == 0 ? 1 : Size);
  return *Buffer == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// A null pointer is accepted, since free ignores it.
EFI_STATUS EFIAPI HostFreePool(VOID *Buffer) {
  std::free(Buffer);
  return EFI_SUCCESS;
}

// The result is cleared as well, so a caller that looks only at the pointer also sees that nothing
// was found.
EFI_STATUS EFIAPI HostLocateProtocol(EFI_GUID *, VOID *, VOID **Interface) {
  if (Interface != nullptr) {
    *Interface = nullptr;
  }
  return EFI_NOT_FOUND;
}

// The default for targets without devices. The path target puts its own function in this slot
// after FuzzHostInit.
EFI_STATUS EFIAPI HostHandleProtocol(EFI_HANDLE, EFI_GUID *, VOID **Interface) {
  if (Interface != nullptr) {
    *Interface = nullptr;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI HostCreateEventEx(UINT32, EFI_TPL, EFI_EVENT_NOTIFY, CONST VOID *,
                                    CONST EFI_GUID *, EFI_EVENT *Event) {
  if (Event != nullptr) {
    *Event = nullptr;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI HostCreateEvent(UINT32, EFI_TPL, EFI_EVENT_NOTIFY, VOID *, EFI_EVENT *Event) {
  if (Event != nullptr) {
    *Event = nullptr;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI HostGetTime(EFI_TIME *, EFI_TIME_CAPABILITIES *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI HostCloseEvent(EFI_EVENT) {
  return EFI_SUCCESS;
}

// The UEFI CRC-32 (IEEE 802.3, reflected), for the checksummed records.
EFI_STATUS EFIAPI HostCalculateCrc32(VOID *Data, UINTN DataSize, UINT32 *Crc32) {
  if (Data == nullptr || Crc32 == nullptr || DataSize == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Starting from all ones makes leading zero bytes count towards the result.
  UINT32 Crc = 0xFFFFFFFFu;
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  for (UINTN At = 0; At < DataSize; At++) {
    Crc ^= Bytes[At];
    for (int Bit = 0; Bit < 8; Bit++) {
      // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
      // applied without a branch. For a first byte of 0, 0xFFFFFFFF becomes 0x7FFFFFFF ^
      // 0xEDB88320 = 0x92477CDF.
      Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
    }
  }
  *Crc32 = ~Crc;
  return EFI_SUCCESS;
}

EFI_BOOT_SERVICES mBootServices;
EFI_RUNTIME_SERVICES mRuntimeServices;
EFI_SYSTEM_TABLE mSystemTable;

} // namespace

void FuzzHostInit() {
  // Runs once per process: a second pass would clear the table and lose any service a target has
  // replaced.
  static bool Done = false;
  if (Done) {
    return;
  }
  Done = true;
  // Services not assigned below stay null, so a parser that needs another one requires a new entry
  // here.
  std::memset(&mBootServices, 0, sizeof(mBootServices));
  mBootServices.AllocatePool = HostAllocatePool;
  mBootServices.FreePool = HostFreePool;
  mBootServices.LocateProtocol = HostLocateProtocol;
  mBootServices.HandleProtocol = HostHandleProtocol;
  mBootServices.CreateEventEx = HostCreateEventEx;
  mBootServices.CreateEvent = HostCreateEvent;
  mBootServices.CloseEvent = HostCloseEvent;
  mBootServices.CalculateCrc32 = HostCalculateCrc32;
  std::memset(&mSystemTable, 0, sizeof(mSystemTable));
  mSystemTable.BootServices = &mBootServices;
  std::memset(&mRuntimeServices, 0, sizeof(mRuntimeServices));
  mRuntimeServices.GetTime = HostGetTime;
  mSystemTable.RuntimeServices = &mRuntimeServices;
  // Comes last, when the tables it receives are complete.
  PlatformLibInit(nullptr, &mSystemTable);
}

unsigned char *FuzzCopyInput(const unsigned char *Data, unsigned long Size) {
  auto *Copy = static_cast<unsigned char *>(MemAlloc(Size == 0 ? 1 : Size));
  // For an empty input Data may be null, and memcpy must not be given a null pointer even for zero
  // bytes.
  if (Copy != nullptr && Size != 0) {
    std::memcpy(Copy, Data, Size);
  }
  return Copy;
}
