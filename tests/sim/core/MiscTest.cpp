// Configuration tables, the HOB list, CRC-32, CopyMem/SetMem, the monotonic
// count and the watchdog of the hosted core.
#include <cstring>
#include <string>
#include <vector>

#include "sim/core/CoreInternal.h"
#include "tests/support/UefiFixture.h"

namespace sim {
namespace {

// Exercises the small services of the core through the boot services table and reads their effects
// from the system table, the HOB list and the simulated clock. Find is how the tests look up a
// configuration table, and it checks the system table's CRC on each lookup. CoreHobTest starts
// from a chosen boot mode and walks the HOB list that Find returns. The watchdog tests move time
// forward with Step, and an expired watchdog arrives as a BootEnded exception.
EFI_GUID kTableA = {0x5b1e0c7a, 0x31c2, 0x4d0f, {0x8a, 0x61, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};
// Differs from kTableA only in the last byte, so a comparison that stops early would mix the two
// up.
EFI_GUID kTableB = {0x5b1e0c7a, 0x31c2, 0x4d0f, {0x8a, 0x61, 0x01, 0x02, 0x03, 0x04, 0x05, 0x07}};

class CoreMiscTest : public SimTest {
protected:
  /// The table for Guid, or NULL; checks the system table CRC on the way.
  VOID *Find(const EFI_GUID &Guid) {
    // Keeps the stored CRC before the field is cleared in the copy.
    EFI_TABLE_HEADER Hdr = St->Hdr;
    std::vector<uint8_t> Copy(reinterpret_cast<uint8_t *>(St),
                              reinterpret_cast<uint8_t *>(St) + Hdr.HeaderSize);
    // A table's CRC is defined with its own CRC field set to zero. Clearing it in a copy leaves
    // the live table untouched.
    reinterpret_cast<EFI_TABLE_HEADER *>(Copy.data())->CRC32 = 0;
    EXPECT_EQ(Crc32(Copy.data(), Copy.size()), Hdr.CRC32) << "system table CRC is stale";
    for (UINTN I = 0; I < St->NumberOfTableEntries; I++) {
      if (CompareGuid(&St->ConfigurationTable[I].VendorGuid, &Guid)) {
        return St->ConfigurationTable[I].VendorTable;
      }
    }
    return nullptr;
  }
};

TEST_F(CoreMiscTest, ConfigurationTablesAreAddedReplacedAndRemoved) {
  int A1 = 0, A2 = 0, B = 0;
  UINTN Base = St->NumberOfTableEntries; // the core's own HOB list is there already
  ASSERT_EQ(Bs->InstallConfigurationTable(&kTableA, &A1), EFI_SUCCESS);
  ASSERT_EQ(Bs->InstallConfigurationTable(&kTableB, &B), EFI_SUCCESS);
  EXPECT_EQ(St->NumberOfTableEntries, Base + 2);
  EXPECT_EQ(Find(kTableA), &A1);

  // The same GUID with a new pointer replaces the entry, so the count stays the same.
  ASSERT_EQ(Bs->InstallConfigurationTable(&kTableA, &A2), EFI_SUCCESS);
  EXPECT_EQ(St->NumberOfTableEntries, Base + 2);
  EXPECT_EQ(Find(kTableA), &A2);

  // A null table removes the entry for its GUID; doing so again below finds nothing to remove.
  ASSERT_EQ(Bs->InstallConfigurationTable(&kTableA, nullptr), EFI_SUCCESS);
  EXPECT_EQ(St->NumberOfTableEntries, Base + 1);
  EXPECT_EQ(Find(kTableA), nullptr);
  EXPECT_EQ(Find(kTableB), &B);

  EXPECT_EQ(Bs->InstallConfigurationTable(&kTableA, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->InstallConfigurationTable(nullptr, &B), EFI_INVALID_PARAMETER);
  EXPECT_EQ(St->NumberOfTableEntries, Base + 1);
}

VOID EFIAPI CountNotify(EFI_EVENT, VOID *Context) {
  ++*static_cast<int *>(Context);
}

TEST_F(CoreMiscTest, EveryTableChangeSignalsTheGroupNamedByItsGuid) {
  int Count = 0, Other = 0;
  EFI_EVENT E, F;
  ASSERT_EQ(Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &Count, &kTableA, &E),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &Other, &kTableB, &F),
            EFI_SUCCESS);
  int Table = 0;
  Bs->InstallConfigurationTable(&kTableA, &Table);
  Bs->InstallConfigurationTable(&kTableA, nullptr);
  // Adding and removing signal once each, and the notifications have run by the time the calls
  // return.
  EXPECT_EQ(Count, 2);
  EXPECT_EQ(Other, 0);
  Bs->CloseEvent(E);
  Bs->CloseEvent(F);
}

class CoreHobTest : public CoreMiscTest {
protected:
  // Starts the core in a mode different from the one set later, so both the initial value and the
  // change can be seen.
  CoreOptions Options() const override {
    CoreOptions O;
    O.BootMode = BOOT_ON_FLASH_UPDATE;
    return O;
  }
  EFI_BOOT_MODE HobBootMode() {
    auto *Hob = static_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Find(gEfiHobListGuid));
    EXPECT_NE(Hob, nullptr);
    if (Hob == nullptr) {
      // EXPECT does not leave the function, so a missing list needs its own way out. This value
      // matches neither mode the test expects.
      return 0xFFFFFFFF;
    }
    EXPECT_EQ(Hob->Header.HobType, EFI_HOB_TYPE_HANDOFF);
    // The list ends where the hand-off table says it does.
    auto *Next = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(reinterpret_cast<uint8_t *>(Hob) +
                                                            Hob->Header.HobLength);
    // Expects the end marker right after the hand-off table, so this helper fits only a list
    // without capsules.
    EXPECT_EQ(Next->HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);
    // The field holds the address of the end marker itself, not of the byte after it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Next), Hob->EfiEndOfHobList);
    return Hob->BootMode;
  }
};

TEST_F(CoreHobTest, HobListCarriesTheBootModeWithoutTouchingThePool) {
  EXPECT_EQ(HobBootMode(), (EFI_BOOT_MODE)BOOT_ON_FLASH_UPDATE);
  UINTN Entries = St->NumberOfTableEntries;
  SetBootMode(BOOT_IN_RECOVERY_MODE);
  EXPECT_EQ(HobBootMode(), (EFI_BOOT_MODE)BOOT_IN_RECOVERY_MODE);
  // The new mode shows up under the same GUID without a second table entry.
  EXPECT_EQ(St->NumberOfTableEntries, Entries);
  EXPECT_EQ(Pool().Allocations, 0u);
}

TEST_F(CoreHobTest, CapsulesFollowTheHandOffTableInOrderAndKeepTheirExtent) {
  // The two capsules differ in length and fill byte, so a swap or a mixed-up address would show.
  std::vector<uint8_t> First(100, 0x11);
  std::vector<uint8_t> Second(3000, 0x22);
  SetCapsules({First, Second});
  SetBootMode(BOOT_ON_FLASH_UPDATE); // the capsules stay through a new boot mode
  auto *Hob = static_cast<uint8_t *>(Find(gEfiHobListGuid));
  ASSERT_NE(Hob, nullptr);
  auto *Handoff = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Hob);
  EXPECT_EQ(Handoff->BootMode, (EFI_BOOT_MODE)BOOT_ON_FLASH_UPDATE);
  std::vector<EFI_HOB_UEFI_CAPSULE> Capsules;
  auto *At = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Hob + Handoff->Header.HobLength);
  // Each header gives the distance to the next one. The type check inside stops the walk at the
  // first entry that is not a capsule.
  while (At->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST) {
    ASSERT_EQ(At->HobType, EFI_HOB_TYPE_UEFI_CAPSULE);
    Capsules.push_back(*reinterpret_cast<EFI_HOB_UEFI_CAPSULE *>(At));
    At =
        reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(reinterpret_cast<uint8_t *>(At) + At->HobLength);
  }
  EXPECT_EQ(reinterpret_cast<uintptr_t>(At), Handoff->EfiEndOfHobList);
  ASSERT_EQ(Capsules.size(), 2u);
  EXPECT_EQ(Capsules[0].Length, 100u);
  EXPECT_EQ(Capsules[1].Length, 3000u);
  // BaseAddress is usable as a host pointer. From offset 1000 of this 3000-byte capsule, 2000
  // bytes remain.
  auto *Data = reinterpret_cast<const uint8_t *>((uintptr_t)Capsules[1].BaseAddress);
  EXPECT_EQ(Data[2999], 0x22);
  // A service handed only an address learns how far the memory goes.
  EXPECT_EQ(MemoryBytesFrom(Data + 1000), 2000u);
  VOID *Block = nullptr;
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 64, &Block), EFI_SUCCESS);
  // Pool blocks are known as well: 64 - 10 = 54 bytes remain, none at the block's end, and none
  // for memory the core does not own.
  EXPECT_EQ(MemoryBytesFrom(static_cast<uint8_t *>(Block) + 10), 54u);
  EXPECT_EQ(MemoryBytesFrom(static_cast<uint8_t *>(Block) + 64), 0u);
  Bs->FreePool(Block);
  int OnTheStack = 0;
  EXPECT_EQ(MemoryBytesFrom(&OnTheStack), 0u);
}

TEST_F(CoreMiscTest, Crc32IsTheIeeeCrc) {
  const char Check[] = "123456789";
  // The length 9 leaves out the terminator; the result is the published check value of CRC-32.
  EXPECT_EQ(Crc32(Check, 9), 0xCBF43926u);
  UINT32 Out = 0;
  ASSERT_EQ(Bs->CalculateCrc32(const_cast<char *>(Check), 9, &Out), EFI_SUCCESS);
  EXPECT_EQ(Out, 0xCBF43926u);
  uint8_t Zeros[32] = {};
  // A CRC without the initial all-ones value and final inversion would give zero for a run of
  // zeros.
  EXPECT_EQ(Crc32(Zeros, sizeof(Zeros)), 0x190A55ADu);
}

TEST_F(CoreMiscTest, CalculateCrc32RefusesBadArguments) {
  uint8_t Data[4] = {1, 2, 3, 4};
  UINT32 Out = 0x12345678;
  EXPECT_EQ(Bs->CalculateCrc32(nullptr, 4, &Out), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->CalculateCrc32(Data, 0, &Out), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->CalculateCrc32(Data, 4, nullptr), EFI_INVALID_PARAMETER);
  // None of the refused calls touched the output.
  EXPECT_EQ(Out, 0x12345678u);
}

TEST_F(CoreMiscTest, CopyMemHandlesOverlapInBothDirectionsAndSetMemFills) {
  char Up[] = "abcdefgh";
  // The target lies above the source, so a plain forward copy would overwrite "c" before reading
  // it and give "abababah".
  Bs->CopyMem(Up + 2, Up, 5);
  EXPECT_STREQ(Up, "ababcdeh");
  char Down[] = "abcdefgh";
  // Here the target lies below the source, and a copy from the end backwards would do the damage.
  Bs->CopyMem(Down, Down + 2, 5);
  EXPECT_STREQ(Down, "cdefgfgh");
  char Fill[] = "abcdefgh";
  // SetMem takes the size before the value, the reverse of memset.
  Bs->SetMem(Fill + 1, 3, 'x');
  EXPECT_STREQ(Fill, "axxxefgh");
  // A length of zero must touch nothing, even with a null pointer.
  Bs->CopyMem(nullptr, Fill, 0);
  Bs->SetMem(nullptr, 0, 0);
}

TEST_F(CoreMiscTest, MonotonicCountOnlyGoesUp) {
  UINT64 A = 0, B = 0;
  ASSERT_EQ(Bs->GetNextMonotonicCount(&A), EFI_SUCCESS);
  ASSERT_EQ(Bs->GetNextMonotonicCount(&B), EFI_SUCCESS);
  EXPECT_GT(B, A);
  EXPECT_EQ(Bs->GetNextMonotonicCount(nullptr), EFI_INVALID_PARAMETER);
}

// The simulated clock counts in units of 100 ns, so ten million make a second.
constexpr uint64_t kSecond = 10000000;

TEST_F(CoreMiscTest, ArmedWatchdogResetsTheMachineWhenItExpires) {
  CHAR16 Why[] = u"stuck";
  ASSERT_EQ(Bs->SetWatchdogTimer(5, 0x10000, sizeof(Why), Why), EFI_SUCCESS);
  EXPECT_EQ(OpenEvents(), 0u) << "the watchdog's timer is the core's own";
  // Stops one tick before the five seconds are up, where nothing may happen yet; the next tick
  // must end the boot.
  Step(5 * kSecond - 1);
  try {
    Step(1);
    FAIL() << "the watchdog did not fire";
  } catch (const BootEnded &End) {
    EXPECT_EQ(End.What, BootEnded::Reset);
    EXPECT_EQ(End.Detail, "watchdog");
  }
  // The clock stands exactly at the deadline when the reset comes.
  EXPECT_EQ(Now100ns(), 5 * kSecond);
}

TEST_F(CoreMiscTest, WatchdogCanBeRearmedAndDisarmed) {
  ASSERT_EQ(Bs->SetWatchdogTimer(2, 0, 0, nullptr), EFI_SUCCESS);
  Step(kSecond);
  ASSERT_EQ(Bs->SetWatchdogTimer(2, 0, 0, nullptr), EFI_SUCCESS); // counts from now again
  // Re-armed at 1 s, the watchdog is due at 3 s. This step reaches 2.5 s, past the first deadline
  // of 2 s but short of the new one.
  Step(kSecond + kSecond / 2);
  // A timeout of zero disarms it, so the minute that follows passes without a reset.
  ASSERT_EQ(Bs->SetWatchdogTimer(0, 0, 0, nullptr), EFI_SUCCESS);
  Step(60 * kSecond);
  // A data size without data is refused, and the last step shows that the refused call did not arm
  // the timer.
  EXPECT_EQ(Bs->SetWatchdogTimer(5, 0, 4, nullptr), EFI_INVALID_PARAMETER);
  Step(60 * kSecond);
}

} // namespace
} // namespace sim
