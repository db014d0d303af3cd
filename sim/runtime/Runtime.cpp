// The runtime services table, ResetSystem and the services this system does
// not offer.
#include "sim/runtime/SimRuntime.h"

#include <cstring>

#include "sim/core/CoreInternal.h"
#include "sim/core/SimCore.h"

namespace sim {

namespace {

EFI_RUNTIME_SERVICES mRuntime;
// The fault knob: ResetSystem logs the reset and returns, as broken reset
// hardware would, so that what the caller does then can be seen.
bool mResetReturns = false;
bool mAttached = false;
UINT32 mHighCount = 0;

// The driver never runs after ExitBootServices in this system, so there is
// no virtual address map to switch to.
EFI_STATUS EFIAPI RtSetVirtualAddressMap(UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI RtConvertPointer(UINTN, VOID **) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI RtGetNextHighMonotonicCount(UINT32 *HighCount) {
  if (HighCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *HighCount = ++mHighCount;
  return EFI_SUCCESS;
}

// Firmware updates go through the vendor flash service, not capsules.
EFI_STATUS EFIAPI RtUpdateCapsule(EFI_CAPSULE_HEADER **, UINTN, EFI_PHYSICAL_ADDRESS) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI RtQueryCapsuleCapabilities(EFI_CAPSULE_HEADER **, UINTN, UINT64 *,
                                             EFI_RESET_TYPE *) {
  return EFI_UNSUPPORTED;
}

/// The string a caller may put at the start of ResetData, if it is one.
std::string ResetText(UINTN DataSize, const VOID *ResetData) {
  if (ResetData == nullptr) {
    return "";
  }
  const uint8_t *Bytes = static_cast<const uint8_t *>(ResetData);
  std::u16string Text;
  for (UINTN At = 0; At + sizeof(CHAR16) <= DataSize; At += sizeof(CHAR16)) {
    char16_t C;
    std::memcpy(&C, Bytes + At, sizeof(C));
    if (C == 0) {
      return Utf16ToUtf8(Text);
    }
    Text.push_back(C);
  }
  return ""; // not terminated within DataSize: not a string
}

VOID EFIAPI RtResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize,
                          VOID *ResetData) {
  const char *Word = "cold";
  switch (ResetType) {
  case EfiResetWarm:
    Word = "warm";
    break;
  case EfiResetShutdown:
    Word = "shutdown";
    break;
  case EfiResetPlatformSpecific:
    Word = "platform specific";
    break;
  default:
    // An unknown type resets the machine the only way always available.
    ResetType = EfiResetCold;
    break;
  }
  std::string Line = std::string(Word) + " status=" + StatusText(ResetStatus);
  std::string Text = ResetText(DataSize, ResetData);
  if (!Text.empty()) {
    Line += " data=\"" + Text + "\"";
  }
  if (mResetReturns) {
    Log("reset", Line + " (returned: the reset fault knob is on)");
    return;
  }
  Log("reset", Line);
  EndBoot(BootEnded::Reset, Word, ResetType);
}

void BuildTable() {
  std::memset(&mRuntime, 0, sizeof(mRuntime));
  mRuntime.Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
  mRuntime.Hdr.Revision = EFI_2_70_SYSTEM_TABLE_REVISION;
  mRuntime.Hdr.HeaderSize = sizeof(mRuntime);
  mRuntime.GetTime = RtGetTime;
  mRuntime.SetTime = RtSetTime;
  mRuntime.GetWakeupTime = RtGetWakeupTime;
  mRuntime.SetWakeupTime = RtSetWakeupTime;
  mRuntime.SetVirtualAddressMap = RtSetVirtualAddressMap;
  mRuntime.ConvertPointer = RtConvertPointer;
  mRuntime.GetVariable = RtGetVariable;
  mRuntime.GetNextVariableName = RtGetNextVariableName;
  mRuntime.SetVariable = RtSetVariable;
  mRuntime.GetNextHighMonotonicCount = RtGetNextHighMonotonicCount;
  mRuntime.ResetSystem = RtResetSystem;
  mRuntime.UpdateCapsule = RtUpdateCapsule;
  mRuntime.QueryCapsuleCapabilities = RtQueryCapsuleCapabilities;
  mRuntime.QueryVariableInfo = RtQueryVariableInfo;
  mRuntime.Hdr.CRC32 = Crc32(&mRuntime, mRuntime.Hdr.HeaderSize);
}

} // namespace

EFI_STATUS RuntimeInit(const RuntimeOptions &Options) {
  RuntimeShutdown();
  EFI_STATUS Status = TimeInit(Options);
  if (!EFI_ERROR(Status)) {
    Status = VariablesInit(Options);
  }
  if (EFI_ERROR(Status)) {
    VariablesShutdown();
    return Status;
  }
  mHighCount = 0;
  mResetReturns = false;
  BuildTable();
  SetRuntimeServices(&mRuntime);
  mAttached = true;
  return EFI_SUCCESS;
}

void SetResetSystemReturns(bool Returns) {
  mResetReturns = Returns;
}

void RuntimeShutdown() {
  if (mAttached) {
    // The core may have been rebuilt since; only detach our own table.
    if (SystemTable() != nullptr && SystemTable()->RuntimeServices == &mRuntime) {
      SetRuntimeServices(nullptr);
    }
    mAttached = false;
  }
  VariablesShutdown();
}

EFI_RUNTIME_SERVICES *RuntimeServices() {
  return mAttached ? &mRuntime : nullptr;
}

} // namespace sim
