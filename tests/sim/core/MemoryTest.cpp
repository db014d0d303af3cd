// Pool and page memory of the hosted core: accounting, the fault knob, bad input.
#include <cstring>
#include <vector>

#include "sim/core/CoreInternal.h"
#include "tests/support/UefiFixture.h"

namespace sim {
namespace {

using CoreMemoryTest = SimTest;

// Takes four blocks, keeps them all live while the counters are read, then frees them. The sizes
// add up to 0 + 1 + 13 + 4096 = 4110 bytes, and the zero-size block counts as a block while adding
// no bytes.
TEST_F(CoreMemoryTest, PoolBlocksAreAlignedUsableAndCounted) {
  const UINTN Sizes[] = {0, 1, 13, 4096};
  std::vector<VOID *> Blocks;
  size_t Bytes = 0;
  for (UINTN Size : Sizes) {
    VOID *P = nullptr;
    ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, Size, &P), EFI_SUCCESS);
    ASSERT_NE(P, nullptr);
    // UEFI promises eight-byte alignment for pool memory, whatever the size asked for.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(P) % 8, 0u);
    std::memset(P, 0xA5, Size); // the sanitizer checks that every byte is the block's
    Blocks.push_back(P);
    Bytes += Size;
  }
  EXPECT_NE(Blocks[0], Blocks[1]) << "a zero-size block is still a block of its own";
  EXPECT_EQ(Pool().Blocks, 4u);
  EXPECT_EQ(Pool().Bytes, Bytes);
  EXPECT_EQ(Pool().Allocations, 4u);
  for (VOID *P : Blocks) {
    EXPECT_EQ(Bs->FreePool(P), EFI_SUCCESS);
  }
  EXPECT_EQ(Pool().Blocks, 0u);
  EXPECT_EQ(Pool().Bytes, 0u);
}

TEST_F(CoreMemoryTest, FreePoolRefusesPointersItDidNotHandOut) {
  VOID *P = nullptr;
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 32, &P), EFI_SUCCESS);
  VOID *Freed = nullptr;
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 32, &Freed), EFI_SUCCESS);
  // Nothing is taken from the pool after this, so the address cannot come back as a live block
  // while the cases run.
  ASSERT_EQ(Bs->FreePool(Freed), EFI_SUCCESS);
  char *HostFreed = new char[64];
  delete[] HostFreed; // reading it would be a sanitizer failure
  int OnStack = 0;
  // A freed block's pointer is also the one that would free another's block
  // on a firmware that hands freed pool out again at once: it alone is
  // counted and logged as a stale free.
  struct Case {
    const char *What;
    VOID *Pointer;
    size_t StaleFrees; // the count after this case
  } Cases[] = {
      {"NULL", nullptr, 0},
      {"a freed block", Freed, 1},
      {"inside a live block", static_cast<char *>(P) + 8, 1},
      {"a stack address", &OnStack, 1},
      {"host memory freed", HostFreed, 1},
      {"the freed block again", Freed, 2},
  };
  // StaleFrees is a running total, so the order of the cases matters: it reads 0, 1, 1, 1, 1 and
  // then 2.
  for (const Case &C : Cases) {
    EXPECT_EQ(Bs->FreePool(C.Pointer), EFI_INVALID_PARAMETER) << C.What;
    EXPECT_EQ(Pool().StaleFrees, C.StaleFrees) << C.What;
  }
  size_t Logged = 0;
  for (const std::string &Line : LogLines()) {
    Logged += Line == "pool: FreePool of a block freed before" ? 1 : 0;
  }
  // Two of the six refusals concern a block freed before; the other four leave no such line.
  EXPECT_EQ(Logged, 2u);
  // The block behind P survived every refused call, including the one with a pointer into its
  // middle.
  EXPECT_EQ(Pool().Blocks, 1u);
  EXPECT_EQ(Bs->FreePool(P), EFI_SUCCESS);
  EXPECT_EQ(Pool().StaleFrees, 2u) << "a live block's free is no stale one";
}

TEST_F(CoreMemoryTest, AllocatePoolRefusesBadArguments) {
  struct Case {
    const char *What;
    EFI_MEMORY_TYPE Type;
    bool NullBuffer;
  } Cases[] = {
      {"NULL Buffer", EfiBootServicesData, true},
      {"past the last type", EfiMaxMemoryType, false},
      {"persistent memory", EfiPersistentMemory, false},
      {"free memory", EfiConventionalMemory, false},
  };
  // P starts as null and must stay so: a refused call stores nothing through Buffer.
  for (const Case &C : Cases) {
    VOID *P = nullptr;
    EXPECT_EQ(Bs->AllocatePool(C.Type, 8, C.NullBuffer ? nullptr : &P), EFI_INVALID_PARAMETER)
        << C.What;
    EXPECT_EQ(P, nullptr) << C.What;
  }
  VOID *Huge = nullptr;
  // The largest possible size would wrap around if anything were added to it. It has to fail as a
  // lack of memory, not turn into a small block.
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, ~(UINTN)0, &Huge), EFI_OUT_OF_RESOURCES);
  // Refused requests do not count as allocations, whether the arguments were bad or the memory ran
  // out.
  EXPECT_EQ(Pool().Allocations, 0u);
}

TEST_F(CoreMemoryTest, FailAllocationFailsExactlyTheNthAllocationOfEitherKind) {
  VOID *A = nullptr, *B = nullptr, *C = nullptr;
  // The count starts at this call: A is the first and passes, B is the second and fails, and C
  // passes because the knob fires once.
  FailAllocation(2);
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, &A), EFI_SUCCESS);
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, &B), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, &C), EFI_SUCCESS);
  EXPECT_EQ(Pool().Blocks, 2u);

  // Page allocations use up the same count as pool allocations, so this one fails at once.
  FailAllocation(1);
  EFI_PHYSICAL_ADDRESS Pages = 0;
  EXPECT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Pages),
            EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Pool().Pages, 0u);

  FailAllocation(1);
  // Zero disarms the knob; otherwise the 1 set just before would make D fail.
  FailAllocation(0);
  VOID *D = nullptr;
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, &D), EFI_SUCCESS);
  // B is left out because its allocation failed.
  for (VOID *P : {A, C, D}) {
    Bs->FreePool(P);
  }
}

TEST_F(CoreMemoryTest, PagesAreAlignedCountedAndGivenBackWhole) {
  // For AllocateMaxAddress the variable is input as well as output: it goes in as the highest
  // address allowed and comes back as the address given.
  EFI_PHYSICAL_ADDRESS Any = 0, Below = 0xFFFFFFFF;
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 3, &Any), EFI_SUCCESS);
  ASSERT_EQ(Bs->AllocatePages(AllocateMaxAddress, EfiLoaderData, 1, &Below), EFI_SUCCESS);
  EXPECT_EQ(Any % EFI_PAGE_SIZE, 0u);
  EXPECT_EQ(Below % EFI_PAGE_SIZE, 0u);
  // Simulated physical addresses are usable host pointers, and all three pages must be writable.
  std::memset(reinterpret_cast<void *>(Any), 0, 3 * EFI_PAGE_SIZE);
  EXPECT_EQ(Pool().Pages, 4u);
  EXPECT_EQ(Pool().Blocks, 0u) << "pages are not pool";

  // FreePages wants the exact start and page count of one allocation; a shorter count or a start
  // inside it matches nothing.
  EXPECT_EQ(Bs->FreePages(Any, 2), EFI_NOT_FOUND) << "part of an allocation";
  EXPECT_EQ(Bs->FreePages(Any + EFI_PAGE_SIZE, 1), EFI_NOT_FOUND);
  // The count is right but the address is not page aligned, and that is reported as a bad
  // argument, not as an unknown allocation.
  EXPECT_EQ(Bs->FreePages(Any + 1, 3), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->FreePages(Any, 3), EFI_SUCCESS);
  EXPECT_EQ(Bs->FreePages(Any, 3), EFI_NOT_FOUND) << "already freed";
  EXPECT_EQ(Bs->FreePages(Below, 1), EFI_SUCCESS);
  EXPECT_EQ(Pool().Pages, 0u);
}

TEST_F(CoreMemoryTest, AllocatePagesRefusesBadArguments) {
  EFI_PHYSICAL_ADDRESS At = 0x200000;
  // The arguments are well formed, so a request for a fixed address, here 2 MiB, ends in "not
  // found" and not in "invalid parameter".
  EXPECT_EQ(Bs->AllocatePages(AllocateAddress, EfiBootServicesData, 1, &At), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 0, &At),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->AllocatePages(MaxAllocateType, EfiBootServicesData, 1, &At), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiMaxMemoryType, 1, &At), EFI_INVALID_PARAMETER);
  // None of the refused calls wrote to the address.
  EXPECT_EQ(At, 0x200000u);
  EXPECT_EQ(Pool().Pages, 0u);
}

TEST_F(CoreMemoryTest, MemoryMapDescribesLivePagesAndItsKeyFollowsEveryChange) {
  EFI_PHYSICAL_ADDRESS Pages = 0;
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiLoaderData, 2, &Pages), EFI_SUCCESS);

  UINTN Size = 0, Key = 0, DescSize = 0;
  UINT32 Version = 0;
  // A size of zero asks how much room is needed; the answer comes back in Size along with the
  // descriptor size.
  ASSERT_EQ(Bs->GetMemoryMap(&Size, nullptr, &Key, &DescSize, &Version), EFI_BUFFER_TOO_SMALL);
  EXPECT_GE(DescSize, sizeof(EFI_MEMORY_DESCRIPTOR));
  // One descriptor is for the two live pages and one is for free memory.
  EXPECT_EQ(Size, 2 * DescSize);
  // Size is now large enough, so the null map itself is what gets refused.
  EXPECT_EQ(Bs->GetMemoryMap(&Size, nullptr, &Key, &DescSize, &Version), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->GetMemoryMap(nullptr, nullptr, &Key, &DescSize, &Version), EFI_INVALID_PARAMETER);

  std::vector<uint8_t> Map(Size);
  auto *First = reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.data());
  ASSERT_EQ(Bs->GetMemoryMap(&Size, First, &Key, &DescSize, &Version), EFI_SUCCESS);
  EXPECT_EQ(Version, (UINT32)EFI_MEMORY_DESCRIPTOR_VERSION);
  bool SawPages = false, SawFree = false;
  // Steps by the reported DescSize, as UEFI asks, because it may be larger than the structure.
  for (UINTN Off = 0; Off + DescSize <= Size; Off += DescSize) {
    EFI_MEMORY_DESCRIPTOR D;
    // Copying the descriptor out avoids relying on the alignment of the byte buffer.
    std::memcpy(&D, Map.data() + Off, sizeof(D));
    if (D.PhysicalStart == Pages) {
      SawPages = D.Type == EfiLoaderData && D.NumberOfPages == 2;
    }
    SawFree = SawFree || (D.Type == EfiConventionalMemory && D.NumberOfPages > 0);
  }
  EXPECT_TRUE(SawPages);
  EXPECT_TRUE(SawFree);

  // Keys holds the key before an allocation, after it, and after the free. The first and last must
  // differ too, although the same memory is live at both points.
  UINTN Keys[3] = {Key};
  VOID *P = nullptr;
  Bs->AllocatePool(EfiBootServicesData, 4, &P);
  Bs->GetMemoryMap(&Size, First, &Keys[1], &DescSize, &Version);
  Bs->FreePool(P);
  Keys[2] = CoreMemoryMapKey();
  EXPECT_NE(Keys[0], Keys[1]);
  EXPECT_NE(Keys[1], Keys[2]);
  EXPECT_NE(Keys[0], Keys[2]);
  Bs->FreePages(Pages, 2);
}

TEST_F(CoreMemoryTest, ANewCoreFreesWhatTheLastOneLeftBehind) {
  VOID *P = nullptr;
  EFI_PHYSICAL_ADDRESS Pages = 0;
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 100, &P), EFI_SUCCESS);
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Pages), EFI_SUCCESS);
  // Left armed on purpose, so that the loop below can tell whether CoreInit resets it.
  FailAllocation(5);
  // The leak checker at exit sees whether the blocks were really released.
  CoreInit();
  EXPECT_EQ(Pool().Blocks, 0u);
  EXPECT_EQ(Pool().Pages, 0u);
  EXPECT_EQ(Pool().Allocations, 0u);
  // P belonged to the previous core, so the new one does not know it.
  EXPECT_EQ(Bs->FreePool(P), EFI_INVALID_PARAMETER);
  // Six rounds go past the fifth allocation, where the old setting would have struck.
  for (int I = 0; I < 6; I++) {
    VOID *Q = nullptr;
    ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 1, &Q), EFI_SUCCESS) << "knob was reset";
    Bs->FreePool(Q);
  }
}

} // namespace
} // namespace sim
