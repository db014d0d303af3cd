/*
 * Wraps the boot services pool so that failures come back as null, and adds zeroing, resizing and
 * wiping on top.
 */
#include "platform/Memory.h"

VOID *MemAlloc(UINTN Size) {
  if (gBS == nullptr) {
    return nullptr;
  }
  VOID *Buffer = nullptr;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Size, &Buffer))) {
    return nullptr;
  }
  return Buffer;
}

VOID *MemAllocZeroed(UINTN Size) {
  VOID *Buffer = MemAlloc(Size);
  if (Buffer != nullptr) {
    ZeroMem(Buffer, Size);
  }
  return Buffer;
}

EFI_STATUS FreeAndNull(VOID **Buffer) {
  if (Buffer == nullptr || *Buffer == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = gBS->FreePool(*Buffer);
  *Buffer = nullptr;
  return Status;
}

VOID *PoolRealloc(VOID *Old, UINTN OldSize, UINTN NewSize) {
  VOID *New = MemAlloc(NewSize);
  if (New == nullptr) {
    return nullptr;
  }
  // Only the part the old block does not fill is zeroed: zeroing all of it
  // first would write every kept byte twice.
  UINTN Kept = Old == nullptr ? 0 : (OldSize < NewSize ? OldSize : NewSize);
  if (Kept != 0) {
    CopyMem(New, Old, Kept);
  }
  // Growing from 16 to 24 bytes keeps 16 and zeroes the last 8; when shrinking, nothing is left to
  // zero.
  ZeroMem(static_cast<UINT8 *>(New) + Kept, NewSize - Kept);
  if (Old != nullptr) {
    // This clears only the local copy of the pointer; the caller must replace its own with the
    // result.
    FreeAndNull(&Old);
  }
  return New;
}

void SecureZeroMem(VOID *Buffer, UINTN Size) {
  volatile UINT8 *Bytes = static_cast<volatile UINT8 *>(Buffer);
  for (UINTN I = 0; I < Size; I++) {
    Bytes[I] = 0;
  }
}
