// The board's random number generator (EFI_RNG_PROTOCOL).
#include "sim/board/Rng.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/uefi/Protocol/Rng.h"
#include "sim/core/SimCore.h"

namespace sim {
namespace {

// Publishes one static protocol instance whose GetRNG fills the caller's buffer from
// std::random_device. The handle, failure switch and byte count are file-wide state, shared by the
// protocol functions and the public ones. A fresh InstallRng resets all three, so a failure must
// be switched on after installing, not before.
EFI_HANDLE mHandle = nullptr;
bool mFailing = false;
size_t mServed = 0;

EFI_STATUS EFIAPI RngGetInfo(EFI_RNG_PROTOCOL *This, UINTN *ListSize, EFI_RNG_ALGORITHM *List) {
  if (This == nullptr || ListSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Checked before List, so a caller can pass size 0 with a null List to learn the size needed.
  if (*ListSize < sizeof(EFI_RNG_ALGORITHM)) {
    *ListSize = sizeof(EFI_RNG_ALGORITHM);
    return EFI_BUFFER_TOO_SMALL;
  }
  if (List == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *List = gEfiRngAlgorithmRaw;
  *ListSize = sizeof(EFI_RNG_ALGORITHM);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RngGetRng(EFI_RNG_PROTOCOL *This, EFI_RNG_ALGORITHM *Algorithm, UINTN Length,
                            UINT8 *Value) {
  if (This == nullptr || Value == nullptr || Length == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Algorithm != nullptr && !CompareGuid(Algorithm, &gEfiRngAlgorithmRaw)) {
    return EFI_UNSUPPORTED;
  }
  // Comes after the argument checks, so bad requests keep their own status; a failed call writes
  // and counts nothing.
  if (mFailing) {
    return EFI_DEVICE_ERROR;
  }
  std::random_device Source;
  // Length 10 copies 4, 4 and 2 bytes; the min keeps the last word inside Value.
  for (UINTN I = 0; I < Length; I += sizeof(unsigned int)) {
    unsigned int Word = Source();
    std::memcpy(Value + I, &Word, std::min<UINTN>(sizeof(Word), Length - I));
  }
  mServed += Length;
  return EFI_SUCCESS;
}

EFI_RNG_PROTOCOL mRng = {RngGetInfo, RngGetRng};

// A handle of an earlier core (a boot that ended) no longer counts.
bool Installed() {
  VOID *Interface = nullptr;
  return mHandle != nullptr &&
         !EFI_ERROR(BootServices()->HandleProtocol(mHandle, &gEfiRngProtocolGuid, &Interface)) &&
         Interface == &mRng;
}

} // namespace

EFI_STATUS InstallRng() {
  if (Installed()) {
    return EFI_ALREADY_STARTED;
  }
  // A null handle makes InstallProtocolInterface create a new one instead of using a stale value.
  mHandle = nullptr;
  mFailing = false;
  mServed = 0;
  EFI_STATUS Status = BootServices()->InstallProtocolInterface(&mHandle, &gEfiRngProtocolGuid,
                                                               EFI_NATIVE_INTERFACE, &mRng);
  if (EFI_ERROR(Status)) {
    mHandle = nullptr;
  }
  return Status;
}

void UninstallRng() {
  if (Installed()) {
    BootServices()->UninstallProtocolInterface(mHandle, &gEfiRngProtocolGuid, &mRng);
  }
  // Dropped even when stale; mServed stays readable until the next install.
  mHandle = nullptr;
}

void SetRngFailing(bool Failing) {
  mFailing = Failing;
}

size_t RngBytesServed() {
  return mServed;
}

} // namespace sim
