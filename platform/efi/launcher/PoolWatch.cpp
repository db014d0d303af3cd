// The table is open addressing over the block's address with linear probing;
// a free moves later entries of the same run back (no tombstones), so a
// long run of allocations and frees never fills it. When it is nine tenths
// full, new blocks are no longer counted and the report says the peak is a
// lower bound.
#include "platform/efi/launcher/PoolWatch.h"

#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/efi/launcher/Report.h"
#include "platform/uefi/Protocol/PoolWatch.h"

namespace {

constexpr UINTN kSlotBits = 17;
constexpr UINTN kSlots = (UINTN)1 << kSlotBits;
constexpr UINTN kMostUsed = kSlots / 10 * 9;

using EFI_ALLOCATE_POOL = decltype(EFI_BOOT_SERVICES::AllocatePool);
using EFI_FREE_POOL = decltype(EFI_BOOT_SERVICES::FreePool);

struct SLOT {
  UINTN Block; // 0: empty
  UINTN Size;
};

SLOT *mSlots = nullptr;
UINTN mUsed = 0;
UINTN mInUse = 0;
UINTN mPeak = 0;
BOOLEAN mMissed = FALSE;
EFI_ALLOCATE_POOL mAllocatePool = nullptr;
EFI_FREE_POOL mFreePool = nullptr;

UINTN Home(UINTN Block) {
  return (UINTN)(((UINT64)(Block >> 3) * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
}

VOID Note(UINTN Block, UINTN Size) {
  if (mUsed >= kMostUsed) {
    mMissed = TRUE;
    return;
  }
  UINTN At = Home(Block);
  while (mSlots[At].Block != 0) {
    At = (At + 1) & (kSlots - 1);
  }
  mSlots[At] = {Block, Size};
  mUsed++;
  mInUse += Size;
  if (mInUse > mPeak) {
    mPeak = mInUse;
  }
}

VOID Forget(UINTN Block) {
  UINTN At = Home(Block);
  while (mSlots[At].Block != Block) {
    if (mSlots[At].Block == 0) {
      return; // a block from before the count began
    }
    At = (At + 1) & (kSlots - 1);
  }
  mInUse -= mSlots[At].Size;
  mUsed--;
  // Later entries of the run move back into the hole when their home allows.
  UINTN Hole = At;
  for (UINTN Next = (Hole + 1) & (kSlots - 1); mSlots[Next].Block != 0;
       Next = (Next + 1) & (kSlots - 1)) {
    UINTN Want = Home(mSlots[Next].Block);
    BOOLEAN Moves = Hole <= Next ? (Want <= Hole || Want > Next) : (Want <= Hole && Want > Next);
    if (Moves) {
      mSlots[Hole] = mSlots[Next];
      Hole = Next;
    }
  }
  mSlots[Hole] = {0, 0};
}

EFI_STATUS EFIAPI CountedAllocatePool(IN EFI_MEMORY_TYPE PoolType, IN UINTN Size,
                                      OUT VOID **Buffer) {
  EFI_STATUS Status = mAllocatePool(PoolType, Size, Buffer);
  if (!EFI_ERROR(Status) && Buffer != nullptr && *Buffer != nullptr) {
    // A timer's callback may allocate while the table changes.
    EFI_TPL Old = gBS->RaiseTPL(TPL_HIGH_LEVEL);
    Note((UINTN)*Buffer, Size);
    gBS->RestoreTPL(Old);
  }
  return Status;
}

EFI_STATUS EFIAPI CountedFreePool(IN VOID *Buffer) {
  EFI_STATUS Status = mFreePool(Buffer);
  if (!EFI_ERROR(Status) && Buffer != nullptr) {
    EFI_TPL Old = gBS->RaiseTPL(TPL_HIGH_LEVEL);
    Forget((UINTN)Buffer);
    gBS->RestoreTPL(Old);
  }
  return Status;
}

EFI_STATUS EFIAPI PoolWatchReport(IN CONST CHAR8 *Moment) {
  if (Moment == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR8 Line[160];
  UINTN Length = TextAppend(Line, sizeof(Line), 0, "orn-launcher: pool peak ");
  Length = TextAppend(Line, sizeof(Line), Length, mMissed ? "at least " : "");
  Length = TextAppendDecimal(Line, sizeof(Line), Length, mPeak / 1024);
  Length = TextAppend(Line, sizeof(Line), Length, " KiB, in use ");
  Length = TextAppendDecimal(Line, sizeof(Line), Length, mInUse / 1024);
  Length = TextAppend(Line, sizeof(Line), Length, " KiB, at ");
  TextAppend(Line, sizeof(Line), Length, Moment);
  Report(Line);
  return EFI_SUCCESS;
}

ORN_POOL_WATCH_PROTOCOL mPoolWatch = {PoolWatchReport};

VOID SwapPoolFunctions(EFI_ALLOCATE_POOL Allocate, EFI_FREE_POOL Free) {
  EFI_TPL Old = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->AllocatePool = Allocate;
  gBS->FreePool = Free;
  gBS->Hdr.CRC32 = 0;
  UINT32 Crc = 0;
  gBS->CalculateCrc32(gBS, gBS->Hdr.HeaderSize, &Crc);
  gBS->Hdr.CRC32 = Crc;
  gBS->RestoreTPL(Old);
}

} // namespace

EFI_STATUS PoolWatchStart(VOID) {
  EFI_PHYSICAL_ADDRESS Pages = 0;
  UINTN Bytes = kSlots * sizeof(SLOT);
  if (EFI_ERROR(gBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, EFI_SIZE_TO_PAGES(Bytes),
                                   &Pages))) {
    return EFI_OUT_OF_RESOURCES;
  }
  mSlots = reinterpret_cast<SLOT *>((UINTN)Pages);
  ZeroMem(mSlots, Bytes);
  mAllocatePool = gBS->AllocatePool;
  mFreePool = gBS->FreePool;
  SwapPoolFunctions(CountedAllocatePool, CountedFreePool);
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(&Handle, &gOrnPoolWatchProtocolGuid,
                                                             &mPoolWatch, nullptr);
  if (EFI_ERROR(Status)) {
    SwapPoolFunctions(mAllocatePool, mFreePool);
  }
  return Status;
}
