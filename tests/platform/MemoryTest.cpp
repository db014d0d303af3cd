// The driver's pool helpers over the hosted boot services.
#include "platform/Memory.h"

#include <cstring>
#include <string>

#include "platform/Hardware.h"
#include "tests/support/UefiFixture.h"

namespace {

// Exercises object creation, freeing, resizing and wiping on the simulated firmware pool.
// PlatformLibInit ties the helpers to the fixture's system table before a test allocates. The
// pool's count of live blocks then shows whether memory was taken or given back, and
// FailAllocation forces the out-of-memory paths. Tests compare that count with absolute numbers,
// so each has to free what it allocates.
class MemoryTest : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(PlatformLibInit(nullptr, sim::SystemTable()), EFI_SUCCESS);
    HardwareAccessReset();
  }
  void TearDown() override {
    PlatformLibDone();
    SimTest::TearDown();
  }
};

// These counters are shared by the whole process and keep their values between tests, so a test
// sets the one it checks to zero first.
int gConstructed = 0;
int gDestroyed = 0;

struct Tracked {
  Tracked(int A, UINT64 B) : First(A), Second(B) { gConstructed++; }
  ~Tracked() { gDestroyed++; }
  int First;
  UINT64 Second;
};

TEST_F(MemoryTest, PoolNewConstructsInAPoolBlockAndPoolDeleteDestroysAndFrees) {
  gDestroyed = 0;
  // Every byte of the 64-bit argument differs, so a value cut or shifted on its way to the
  // constructor would show.
  Tracked *Object = PoolNew<Tracked>(7, 0x1122334455667788ULL);
  ASSERT_NE(Object, nullptr);
  EXPECT_EQ(sim::Pool().Blocks, 1u);
  EXPECT_EQ(Object->First, 7);
  EXPECT_EQ(Object->Second, 0x1122334455667788ULL);
  PoolDelete(Object);
  EXPECT_EQ(gDestroyed, 1);
  EXPECT_EQ(sim::Pool().Blocks, 0u);

  // The type is spelled out because nullptr gives the template nothing to deduce it from. The
  // destructor count must stay at 1.
  PoolDelete<Tracked>(nullptr);
  EXPECT_EQ(gDestroyed, 1);
}

TEST_F(MemoryTest, PoolNewReturnsNullWithoutConstructingWhenThePoolIsExhausted) {
  gConstructed = 0;
  // Makes the next allocation fail. The constructor must then not run, as there is no storage for
  // it to fill.
  sim::FailAllocation(1);
  EXPECT_EQ(PoolNew<Tracked>(1, 2), nullptr);
  EXPECT_EQ(gConstructed, 0);
  EXPECT_EQ(sim::Pool().Blocks, 0u);
}

TEST_F(MemoryTest, FreeAndNullAcceptsNullAndClearsThePointer) {
  // Both kinds of null succeed: no pointer variable at all, and a variable that holds null.
  EXPECT_EQ(FreeAndNull(static_cast<VOID **>(nullptr)), EFI_SUCCESS);
  VOID *Empty = nullptr;
  EXPECT_EQ(FreeAndNull(&Empty), EFI_SUCCESS);

  UINT32 *Block = static_cast<UINT32 *>(MemAlloc(16));
  ASSERT_NE(Block, nullptr);
  EXPECT_EQ(FreeAndNull(&Block), EFI_SUCCESS);
  EXPECT_EQ(Block, nullptr);
  EXPECT_EQ(sim::Pool().Blocks, 0u);
}

struct ReallocCase {
  UINTN OldSize;
  UINTN NewSize;
};

class PoolReallocTest : public MemoryTest, public ::testing::WithParamInterface<ReallocCase> {};

TEST_P(PoolReallocTest, CopiesTheSmallerSizeAndZeroesTheRest) {
  const ReallocCase &C = GetParam();
  UINT8 *Old = static_cast<UINT8 *>(MemAlloc(C.OldSize));
  ASSERT_NE(Old, nullptr);
  for (UINTN I = 0; I < C.OldSize; I++) {
    Old[I] = (UINT8)(0xA0 + I);
  }
  // Old is freed by this call and must not be read again, so the loop below works out the expected
  // bytes from the index.
  UINT8 *New = static_cast<UINT8 *>(PoolRealloc(Old, C.OldSize, C.NewSize));
  ASSERT_NE(New, nullptr);
  EXPECT_EQ(sim::Pool().Blocks, 1u) << "the old block is freed";
  // For 8 to 24, bytes 0-7 are 0xA0-0xA7 and 8-23 are zero; for 24 to 8, only the first eight
  // remain. The pattern stops at 0xB7, so a copied byte is never zero.
  UINTN Copied = C.OldSize < C.NewSize ? C.OldSize : C.NewSize;
  for (UINTN I = 0; I < C.NewSize; I++) {
    EXPECT_EQ(New[I], I < Copied ? (UINT8)(0xA0 + I) : 0) << "byte " << I;
  }
  FreeAndNull(&New);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PoolReallocTest,
                         ::testing::Values(ReallocCase{8, 24}, ReallocCase{24, 8},
                                           ReallocCase{16, 16}),
                         [](const ::testing::TestParamInfo<ReallocCase> &Info) {
                           // gtest allows only letters, digits and underscores in these names, and
                           // they must be unique: 8 and 24 give "8to24".
                           return std::to_string(Info.param.OldSize) + "to" +
                                  std::to_string(Info.param.NewSize);
                         });

TEST_F(MemoryTest, PoolReallocOfNullIsAZeroedBlock) {
  UINT8 *New = static_cast<UINT8 *>(PoolRealloc(nullptr, 0, 12));
  ASSERT_NE(New, nullptr);
  for (UINTN I = 0; I < 12; I++) {
    EXPECT_EQ(New[I], 0);
  }
  FreeAndNull(&New);
}

TEST_F(MemoryTest, PoolReallocKeepsTheOldBlockWhenAllocationFails) {
  UINT8 *Old = static_cast<UINT8 *>(MemAlloc(8));
  ASSERT_NE(Old, nullptr);
  // Seven letters and the terminator fill the 8-byte block exactly, and the string comparison
  // below needs that terminator.
  std::memcpy(Old, "keepme!", 8);
  // Armed after MemAlloc, so it is PoolRealloc's allocation that fails. The caller still owns Old
  // and frees it at the end.
  sim::FailAllocation(1);
  EXPECT_EQ(PoolRealloc(Old, 8, 64), nullptr);
  EXPECT_EQ(sim::Pool().Blocks, 1u);
  EXPECT_STREQ(reinterpret_cast<char *>(Old), "keepme!");
  FreeAndNull(&Old);
}

TEST_F(MemoryTest, SecureZeroMemClearsExactlyTheRange) {
  UINT8 Secret[12];
  std::memset(Secret, 0x5A, sizeof(Secret));
  // Clears bytes 2 to 9, leaving two guard bytes on each side to reveal a wipe that starts early
  // or runs long.
  SecureZeroMem(Secret + 2, 8);
  EXPECT_EQ(Secret[0], 0x5A);
  EXPECT_EQ(Secret[1], 0x5A);
  for (int I = 2; I < 10; I++) {
    EXPECT_EQ(Secret[I], 0) << "byte " << I;
  }
  EXPECT_EQ(Secret[10], 0x5A);
  EXPECT_EQ(Secret[11], 0x5A);
  SecureZeroMem(Secret, 0);
  EXPECT_EQ(Secret[0], 0x5A);
}

} // namespace
