// The launcher's image-package service. The set is checked once, whole, when
// the service is installed; a fetch then walks records known to be in
// bounds. Answers are pool copies the caller frees, as the board's are.
#include "platform/efi/launcher/ImagePackageService.h"

#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/efi/launcher/GeneratedImage.h"
#include "platform/efi/launcher/ImageSet.h"

namespace {

IMAGE_PACKAGE_SERVICE_PROTOCOL mService;
// Doubles as the installed flag: it is null exactly while the service is not installed.
EFI_HANDLE mHandle = nullptr;
// The service's own pool copy of the set, held from installation to uninstallation; FindImage
// reads it without further bounds checks.
UINT8 *mSet = nullptr;
UINTN mSetSize = 0;
UINT32 mRecords = 0;
EFI_GUID mPackage;
BOOLEAN mLoaded = FALSE;

// Assembled byte by byte because records follow images of any length, so a field may lie at an
// unaligned address. The casts keep the shift by 24 out of a signed int.
UINT32 ReadU32(const UINT8 *Bytes) {
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16) |
         ((UINT32)Bytes[3] << 24);
}

UINT16 ReadU16(const UINT8 *Bytes) {
  return (UINT16)(Bytes[0] | (Bytes[1] << 8));
}

/// TRUE when Set is a whole, well-formed image set within the bounds.
BOOLEAN SetIsWellFormed(const UINT8 *Set, UINTN Size) {
  if (Size < kImageSetHeaderSize || ReadU32(Set) != kImageSetSignature) {
    return FALSE;
  }
  UINT32 Count = ReadU32(Set + 4);
  if (Count > kImageSetMaxRecords) {
    return FALSE;
  }
  UINTN At = kImageSetHeaderSize;
  for (UINT32 I = 0; I < Count; I++) {
    // At never exceeds Size here, so the subtraction cannot wrap; the header must fit before any
    // of its fields is read.
    if (Size - At < kImageSetRecordHeaderSize || ReadU16(Set + At + 2) != 0) {
      return FALSE;
    }
    UINT32 Bytes = ReadU32(Set + At + 12);
    At += kImageSetRecordHeaderSize;
    // The length is compared with what remains, not added to At first, so a huge value cannot
    // overflow past the check.
    if (Bytes == 0 || Bytes > kImageSetMaxImageSize || Bytes > Size - At) {
      return FALSE;
    }
    At += Bytes;
  }
  // Bytes left over make the set malformed. With one record of a 100-byte image, Size must be 24 +
  // 16 + 100 = 140; an empty set is exactly 24 bytes.
  return At == Size;
}

/// The record that answers the fetch, NULL when none does; *Bytes its length.
const UINT8 *FindImage(UINT16 Id, UINT32 Type, INT32 Index, UINT32 *Bytes) {
  UINTN At = kImageSetHeaderSize;
  for (UINT32 I = 0; I < mRecords; I++) {
    const UINT8 *Record = mSet + At;
    UINT32 RecordType = ReadU32(Record + 4);
    *Bytes = ReadU32(Record + 12);
    // The first match in file order wins, so a type 0 record placed ahead of a typed one of the
    // same id hides it. A plain fetch comes with type 0 and can match only type 0 records.
    if (ReadU16(Record) == Id &&
        (RecordType == 0 || (RecordType == Type && (INT32)ReadU32(Record + 8) == Index))) {
      return Record + kImageSetRecordHeaderSize;
    }
    At += kImageSetRecordHeaderSize + *Bytes;
  }
  return nullptr;
}

// Both outputs are cleared before the package is looked at, so later failures leave a null pointer
// and a zero size. A foreign package gives EFI_NOT_FOUND whether or not this one is loaded.
EFI_STATUS Answer(const EFI_GUID *Package, UINT16 Id, UINT32 Type, INT32 Index, VOID **Data,
                  UINTN *Size) {
  if (Data == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Data = nullptr;
  *Size = 0;
  if (Package == nullptr || !CompareGuid(Package, &mPackage)) {
    return EFI_NOT_FOUND;
  }
  if (!mLoaded) {
    return EFI_NOT_READY;
  }
  UINT32 Bytes = 0;
  const UINT8 *Image = FindImage(Id, Type, Index, &Bytes);
  // An id without a record is no error: the answer is then the generated bitmap of 54 + 16 * 16 *
  // 3 = 822 bytes. Bytes counts only when a record was found, as the search overwrites it along
  // the way.
  UINTN Length = Image != nullptr ? Bytes : kGeneratedImageSize;
  EFI_STATUS Status = gBS->AllocatePool(EfiBootServicesData, Length, Data);
  if (EFI_ERROR(Status)) {
    *Data = nullptr;
    return Status;
  }
  if (Image != nullptr) {
    CopyMem(*Data, Image, Length);
  } else {
    GeneratedImageDraw(Id, Type, Index, static_cast<UINT8 *>(*Data));
  }
  *Size = Length;
  return EFI_SUCCESS;
}

// Fills each slot of mService.Other, so that a call through one returns a status instead of
// jumping through a null pointer.
EFI_STATUS EFIAPI ServiceOther(VOID) {
  return EFI_UNSUPPORTED;
}

// Loading is a flag, not a count: a repeated load succeeds, and a single unload undoes them all.
EFI_STATUS EFIAPI ServiceLoad(const EFI_GUID *Package) {
  if (Package == nullptr || !CompareGuid(Package, &mPackage)) {
    return EFI_NOT_FOUND;
  }
  mLoaded = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ServiceUnload(const EFI_GUID *Package) {
  if (Package == nullptr || !CompareGuid(Package, &mPackage) || !mLoaded) {
    return EFI_NOT_FOUND;
  }
  mLoaded = FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ServiceGet(const EFI_GUID *Package, UINT16 Id, VOID **Data, UINTN *Size) {
  return Answer(Package, Id, 0, 0, Data, Size);
}

EFI_STATUS EFIAPI ServiceGetTyped(const EFI_GUID *Package, UINT16 Id, UINT32 Type, INT32 Index,
                                  VOID **Data, UINTN *Size) {
  return Answer(Package, Id, Type, Index, Data, Size);
}

} // namespace

EFI_STATUS ImagePackageServiceInstall(const VOID *Set, UINTN Size) {
  if (Set == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Tested before any state is touched, so a second call cannot replace the set that the running
  // service reads.
  if (mHandle != nullptr) {
    return EFI_ALREADY_STARTED;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Set);
  if (!SetIsWellFormed(Bytes, Size)) {
    return EFI_VOLUME_CORRUPTED;
  }
  mSet = static_cast<UINT8 *>(MemAlloc(Size));
  if (mSet == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(mSet, Bytes, Size);
  mSetSize = Size;
  mRecords = ReadU32(mSet + 4);
  CopyMem(&mPackage, mSet + 8, sizeof(mPackage));
  mLoaded = FALSE;
  // The table is filled before it is installed, since others can call it from that moment on.
  for (auto &Other : mService.Other) {
    Other = ServiceOther;
  }
  mService.Load = ServiceLoad;
  mService.Get = ServiceGet;
  mService.Unload = ServiceUnload;
  mService.GetTyped = ServiceGetTyped;
  // With mHandle null, the firmware creates a new handle and stores it there.
  EFI_STATUS Status = gBS->InstallProtocolInterface(&mHandle, &gImagePackageServiceProtocolGuid,
                                                    EFI_NATIVE_INTERFACE, &mService);
  if (EFI_ERROR(Status)) {
    mHandle = nullptr;
    FreeAndNull(&mSet);
    mSetSize = 0;
    mRecords = 0;
  }
  return Status;
}

EFI_STATUS ImagePackageServiceUninstall(VOID) {
  if (mHandle == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status =
      gBS->UninstallProtocolInterface(mHandle, &gImagePackageServiceProtocolGuid, &mService);
  // If the firmware refuses, the protocol is still published, so the set has to stay allocated for
  // fetches that may follow.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mHandle = nullptr;
  FreeAndNull(&mSet);
  mSetSize = 0;
  mRecords = 0;
  mLoaded = FALSE;
  return EFI_SUCCESS;
}

IMAGE_PACKAGE_SERVICE_PROTOCOL *ImagePackageServiceProtocol(VOID) {
  return mHandle != nullptr ? &mService : nullptr;
}
