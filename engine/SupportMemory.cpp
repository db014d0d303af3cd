/** @file
  Memory and ownership helpers, configuration tables and HOB walking.
**/
#include "engine/SupportLib.h"

namespace {

// Word reads over buffers of any type: the compiler must not assume they
// alias nothing.
typedef UINT64 __attribute__((may_alias)) ALIASED_UINT64;

} // namespace

VOID WipeAndFreeStr(CHAR16 **String) {
  if (String == nullptr || *String == nullptr) {
    return;
  }
  SecureZeroMem(*String, WideStrLen(*String) * sizeof(CHAR16));
  FreeAndNull(String);
}

INTN CompareBuffers(const VOID *First, const VOID *Second, UINTN Length) {
  if (Length == 0 || First == Second) {
    return 0;
  }
  if (First == nullptr) {
    return -1;
  }
  if (Second == nullptr) {
    return 1;
  }
  const UINT8 *A = static_cast<const UINT8 *>(First);
  const UINT8 *B = static_cast<const UINT8 *>(Second);
  UINTN I = 0;
  if ((reinterpret_cast<UINTN>(A) & 7) == (reinterpret_cast<UINTN>(B) & 7)) {
    while (I < Length && (reinterpret_cast<UINTN>(A + I) & 7) != 0 && A[I] == B[I]) {
      I++;
    }
    if (I < Length && (reinterpret_cast<UINTN>(A + I) & 7) == 0) {
      while (Length - I >= 8 && *reinterpret_cast<const ALIASED_UINT64 *>(A + I) ==
                                    *reinterpret_cast<const ALIASED_UINT64 *>(B + I)) {
        I += 8;
      }
    }
  }
  for (; I < Length; I++) {
    if (A[I] != B[I]) {
      return (INTN)(INT8)A[I] - (INTN)(INT8)B[I];
    }
  }
  return 0;
}

VOID *FindConfigTable(const EFI_SYSTEM_TABLE *SystemTable, const EFI_GUID *Guid) {
  if (SystemTable == nullptr || Guid == nullptr || SystemTable->ConfigurationTable == nullptr) {
    return nullptr;
  }
  for (UINTN I = 0; I < SystemTable->NumberOfTableEntries; I++) {
    if (CompareGuid(&SystemTable->ConfigurationTable[I].VendorGuid, Guid)) {
      return SystemTable->ConfigurationTable[I].VendorTable;
    }
  }
  return nullptr;
}

EFI_STATUS NextCapsuleHob(VOID *Reserved, EFI_HOB_GENERIC_HEADER **Hob) {
  (void)Reserved;
  if (Hob == nullptr || *Hob == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const EFI_HOB_GENERIC_HEADER *Current = *Hob;
  for (;;) {
    // A HOB shorter than its own header cannot be stepped over; treat it as
    // the end rather than spin on it.
    if (Current->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST ||
        Current->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) {
      return EFI_NOT_FOUND;
    }
    Current = reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(
        reinterpret_cast<const UINT8 *>(Current) + Current->HobLength);
    if (Current->HobType == EFI_HOB_TYPE_UEFI_CAPSULE) {
      *Hob = const_cast<EFI_HOB_GENERIC_HEADER *>(Current);
      return EFI_SUCCESS;
    }
  }
}
