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
  VOID *New = MemAllocZeroed(NewSize);
  if (New == nullptr) {
    return nullptr;
  }
  if (Old != nullptr) {
    CopyMem(New, Old, OldSize < NewSize ? OldSize : NewSize);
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

void ZeroMem(VOID *Buffer, UINTN Size) {
  UINT8 *Bytes = static_cast<UINT8 *>(Buffer);
  for (UINTN I = 0; I < Size; I++) {
    Bytes[I] = 0;
  }
}

void CopyMem(VOID *Destination, const VOID *Source, UINTN Size) {
  UINT8 *To = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  if (To == From || Size == 0) {
    return;
  }
  if (To < From) {
    for (UINTN I = 0; I < Size; I++) {
      To[I] = From[I];
    }
  } else {
    for (UINTN I = Size; I > 0; I--) {
      To[I - 1] = From[I - 1];
    }
  }
}
