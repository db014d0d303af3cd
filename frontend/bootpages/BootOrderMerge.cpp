// The merge of a reordered boot list into the whole BootOrder image.
#include "frontend/bootpages/BootOrderMerge.h"

#include "engine/SupportLib.h"
#include "frontend/dialog/DialogPage.h"
#include "platform/Memory.h"

namespace {

// Puts a reordered part of the boot list back into the full BootOrder, either in the stored
// variable or in the order kept pending until the user saves. Both entry points go through
// BootOrderMerge, which marks the places of the named entries and then refills those places in the
// new order. BootOrderTakePending works on gPendingBootOrder and its size, so successive drags
// build on each other.
constexpr UINT16 kPlaceholder = 0xFFFF;
constexpr UINT32 kBootOrderAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

/// Marks, for each pending entry, the first unmarked place of Image that holds it.
BOOLEAN MarkPlaces(const UINT16 *Pending, UINTN PendingCount, const UINT16 *Image, UINTN ImageCount,
                   BOOLEAN *Taken) {
  for (UINTN Index = 0; Index < PendingCount; ++Index) {
    if (Pending[Index] == kPlaceholder) {
      continue;
    }
    UINTN Place = 0;
    // Skipping places already taken lets an option number that occurs twice in Image be named
    // twice, each time for its own place.
    while (Place < ImageCount && (Taken[Place] || Image[Place] != Pending[Index])) {
      ++Place;
    }
    if (Place == ImageCount) {
      return FALSE;
    }
    Taken[Place] = TRUE;
  }
  return TRUE;
}

} // namespace

EFI_STATUS BootOrderMerge(IN CONST UINT16 *Pending, IN UINTN PendingCount, IN OUT UINT16 *Image,
                          IN UINTN ImageCount) {
  if ((Pending == nullptr && PendingCount != 0) || (Image == nullptr && ImageCount != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  if (ImageCount == 0) {
    // Nothing to place, so any real option number pending is one Image lacks.
    for (UINTN Index = 0; Index < PendingCount; ++Index) {
      if (Pending[Index] != kPlaceholder) {
        return EFI_INVALID_PARAMETER;
      }
    }
    return EFI_SUCCESS;
  }
  // One flag per entry of Image; zeroed memory means that no place is taken yet.
  auto *Taken = static_cast<BOOLEAN *>(MemAllocZeroed(ImageCount * sizeof(BOOLEAN)));
  if (Taken == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  if (MarkPlaces(Pending, PendingCount, Image, ImageCount, Taken)) {
    // Validated whole before the first store, so a refused order leaves Image as it was.
    UINTN Next = 0;
    // With Image {1, 2, 3, 4} and Pending {4, 2}, places 1 and 3 are marked and the result is {1,
    // 4, 3, 2}.
    for (UINTN Place = 0; Place < ImageCount; ++Place) {
      if (!Taken[Place]) {
        continue;
      }
      // Next cannot run past Pending: MarkPlaces took exactly one place for each entry that is not
      // a placeholder.
      while (Pending[Next] == kPlaceholder) {
        ++Next;
      }
      Image[Place] = Pending[Next++];
    }
    Status = EFI_SUCCESS;
  }
  FreeAndNull(&Taken);
  return Status;
}

EFI_STATUS BootOrderWriteMerged(IN CONST UINT16 *Pending, IN UINTN PendingCount,
                                IN UINTN ExpectedSize) {
  UINTN Size = 0;
  auto *Image =
      static_cast<UINT16 *>(VarReadAlloc(u"BootOrder", &gEfiGlobalVariableGuid, nullptr, &Size));
  if (Image == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = EFI_ABORTED;
  if (Size == ExpectedSize && Size % sizeof(UINT16) == 0) {
    UINTN Count = Size / sizeof(UINT16);
    // The merge works on a copy, so the result can be compared with the stored order and an
    // unchanged one costs no variable write.
    auto *Merged = static_cast<UINT16 *>(MemAlloc(Size));
    if (Merged == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      CopyMem(Merged, Image, Size);
      Status = BootOrderMerge(Pending, PendingCount, Merged, Count);
      if (!EFI_ERROR(Status) && __builtin_memcmp(Merged, Image, Size) != 0) {
        Status = gRT->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &gEfiGlobalVariableGuid,
                                  kBootOrderAttributes, Size, Merged);
      }
      FreeAndNull(&Merged);
    }
  }
  FreeAndNull(&Image);
  return Status;
}

EFI_STATUS BootOrderTakePending(IN CONST UINT16 *Pending, IN UINTN PendingCount, IN UINT16 *Image,
                                IN UINTN Size) {
  if (Image == nullptr) {
    return EFI_NOT_FOUND;
  }
  // A second drag goes on from the first one's order.
  if (gPendingBootOrder != nullptr && gPendingBootOrderSize == Size) {
    // Replaces the stored order in Image with the pending one; equal sizes make the copy fit.
    CopyMem(Image, gPendingBootOrder, Size);
  }
  EFI_STATUS Status = BootOrderMerge(Pending, PendingCount, Image, Size / sizeof(UINT16));
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Image);
    return Status;
  }
  // The earlier pending order is released only after the merge succeeded, so a refused drag keeps
  // it.
  FreeAndNull(&gPendingBootOrder);
  gPendingBootOrder = Image;
  gPendingBootOrderSize = Size;
  return EFI_SUCCESS;
}
