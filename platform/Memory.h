/** @file
  Pool memory for driver code. Every block comes from the boot services pool;
  C++ objects are built in pool blocks with PoolNew and destroyed with
  PoolDelete. There is no global operator new in the driver.
**/
#pragma once

#include <new>

#include "platform/UefiLib.h"

/// Pool block of Size bytes (boot-services data); NULL on failure or before entry.
VOID *MemAlloc(UINTN Size);

/// MemAlloc, then the block is set to zero; NULL on failure.
VOID *MemAllocZeroed(UINTN Size);

/**
  Frees the block *Buffer points to and sets *Buffer to NULL.

  @return FreePool's status; 0 for a NULL address or a NULL pointer.
**/
EFI_STATUS FreeAndNull(VOID **Buffer);

/// Typed form of FreeAndNull.
template <typename T> inline EFI_STATUS FreeAndNull(T **Buffer) {
  return FreeAndNull(reinterpret_cast<VOID **>(Buffer));
}

/**
  A zeroed block of NewSize bytes holding the first min(OldSize, NewSize)
  bytes of Old, which is then freed.

  @return The new block; NULL when it could not be allocated (Old is kept).
**/
VOID *PoolRealloc(VOID *Old, UINTN OldSize, UINTN NewSize);

/// Overwrites Size bytes with zeros in a way the compiler cannot remove.
void SecureZeroMem(VOID *Buffer, UINTN Size);

// Inline, so that the many copies of a few fixed bytes (offsets, ids, heads)
// compile to moves instead of calls; the C library's routines on the host and
// the image's own runtime in firmware do the rest.

/// Sets Size bytes at Buffer to zero.
inline void ZeroMem(VOID *Buffer, UINTN Size) {
  if (Size != 0) {
    __builtin_memset(Buffer, 0, Size);
  }
}

/// Copies Size bytes from Source to Destination; overlapping ranges stay safe.
inline void CopyMem(VOID *Destination, const VOID *Source, UINTN Size) {
  if (Destination == Source || Size == 0) {
    return;
  }
  __builtin_memmove(Destination, Source, Size);
}

/**
  CopyMem for buffers that do not overlap, with the sizes of fields and
  values (1, 2, 4 and 8 bytes) moved as one load and store each instead of a
  call to the library's copy; other sizes take CopyMem.
**/
inline void CopySmallMem(VOID *Destination, const VOID *Source, UINTN Size) {
  switch (Size) {
  case 1:
    __builtin_memcpy(Destination, Source, 1);
    break;
  case 2:
    __builtin_memcpy(Destination, Source, 2);
    break;
  case 4:
    __builtin_memcpy(Destination, Source, 4);
    break;
  case 8:
    __builtin_memcpy(Destination, Source, 8);
    break;
  default:
    CopyMem(Destination, Source, Size);
    break;
  }
}

/// A T built in a zeroed pool block; NULL when the pool is exhausted.
template <typename T, typename... Args> inline T *PoolNew(Args &&...Arguments) {
  VOID *Block = MemAllocZeroed(sizeof(T));
  if (Block == nullptr) {
    return nullptr;
  }
  return ::new (Block) T(static_cast<Args &&>(Arguments)...);
}

/// Destroys an object made by PoolNew and frees its block; NULL does nothing.
template <typename T> inline void PoolDelete(T *Object) {
  if (Object == nullptr) {
    return;
  }
  Object->~T();
  VOID *Block = const_cast<VOID *>(static_cast<const VOID *>(Object));
  FreeAndNull(&Block);
}
