// Free-and-clear of secrets, the byte compare, configuration tables and the
// capsule HOB walk.
#include <cstring>

#include "tests/engine/SupportFixture.h"

namespace engine_test {
namespace {

// FreePool stand-in that records what a block held when it was released.
EFI_STATUS(EFIAPI *gRealFreePool)(VOID *) = nullptr;
// Holds the copy taken by the hook, because the block itself may no longer be read once it has
// been released.
std::vector<uint8_t> gFreedBytes;
// FreePool is given no length, so the test states here how many bytes to copy. It must not exceed
// the size of the block being freed.
size_t gFreedLength = 0;

// Copies the contents first and only then forwards to the real service; the other order would read
// released memory. gRealFreePool must be set before this is installed.
EFI_STATUS EFIAPI RecordingFreePool(VOID *Buffer) {
  const uint8_t *Bytes = static_cast<const uint8_t *>(Buffer);
  gFreedBytes.assign(Bytes, Bytes + gFreedLength);
  return gRealFreePool(Buffer);
}

using SupportMemoryTest = SupportTest;

TEST_F(SupportMemoryTest, WipeAndFreeStrZeroesTheCharactersBeforeTheBlockIsFreed) {
  const std::u16string Secret = u"hunter2";
  CHAR16 *Password = static_cast<CHAR16 *>(MemAlloc((Secret.size() + 1) * sizeof(CHAR16)));
  ASSERT_NE(Password, nullptr);
  memcpy(Password, Secret.c_str(), (Secret.size() + 1) * sizeof(CHAR16));

  // The real service and the length are stored before the hook goes in, because the hook uses both
  // on its first call. Seven characters and the NUL make 16 bytes.
  gRealFreePool = Bs->FreePool;
  gFreedLength = (Secret.size() + 1) * sizeof(CHAR16);
  Bs->FreePool = RecordingFreePool;
  WipeAndFreeStr(&Password);
  Bs->FreePool = gRealFreePool;

  EXPECT_EQ(Password, nullptr);
  // Without this size check a hook that never ran would leave an empty vector, and the loop below
  // would pass without looking at a byte.
  ASSERT_EQ(gFreedBytes.size(), gFreedLength);
  for (uint8_t B : gFreedBytes) {
    EXPECT_EQ(B, 0) << "a password byte survived the free";
  }
  EXPECT_EQ(sim::Pool().Blocks, 0u);

  // A null address and the address of a null pointer must both be accepted. Nothing is asserted,
  // so a crash is the only way these calls can fail.
  WipeAndFreeStr(nullptr);
  CHAR16 *Empty = nullptr;
  WipeAndFreeStr(&Empty);
}

TEST_F(SupportMemoryTest, CompareBuffersGivesTheSignedDifferenceOfTheFirstUnequalByte) {
  // Both arrays start on an 8-byte boundary, so OffsetA and OffsetB alone decide how each side is
  // aligned.
  alignas(8) uint8_t A[40];
  alignas(8) uint8_t B[48];
  for (int I = 0; I < 40; I++) {
    A[I] = (uint8_t)(I * 7 + 1);
  }
  // DiffAt counts from the start of the compared range, not of the array. Expected is ValueA minus
  // ValueB with both taken as signed bytes.
  struct Case {
    size_t OffsetA, OffsetB, Length, DiffAt;
    uint8_t ValueA, ValueB;
    INTN Expected;
  };
  const size_t None = 999;
  const Case Cases[] = {
      {0, 0, 0, None, 0, 0, 0},       // nothing to compare
      {0, 0, 32, None, 0, 0, 0},      // equal, word path
      {0, 0, 32, 21, 0x10, 0x05, 11}, // difference inside a word
      {3, 3, 29, 25, 0x01, 0x02, -1}, // equally misaligned: bytes, then words
      {1, 2, 30, 17, 0x40, 0x30, 16}, // differently aligned: bytes only
      {0, 0, 8, 0, 0x80, 0x01, -129}, // signed bytes: 0x80 is -128
      {0, 0, 8, 7, 0x7F, 0xFF, 128},  // 127 - (-1)
      {0, 0, 33, 32, 0x00, 0x01, -1}, // the tail after the last word
  };
  for (const Case &C : Cases) {
    // Refreshing B from A leaves the planted byte as the only difference in the range.
    memcpy(B + C.OffsetB, A + C.OffsetA, C.Length);
    uint8_t SavedA = 0;
    if (C.DiffAt != None) {
      SavedA = A[C.OffsetA + C.DiffAt];
      A[C.OffsetA + C.DiffAt] = C.ValueA;
      B[C.OffsetB + C.DiffAt] = C.ValueB;
    }
    EXPECT_EQ(CompareBuffers(A + C.OffsetA, B + C.OffsetB, C.Length), C.Expected)
        << "offsets " << C.OffsetA << "/" << C.OffsetB << " difference at " << C.DiffAt;
    if (C.DiffAt != None) {
      // A is the source of the later copies, so its byte is put back; B is written afresh by each
      // round's copy.
      A[C.OffsetA + C.DiffAt] = SavedA;
    }
  }
  // A null buffer sorts before a real one and two nulls are equal, but a length of zero gives 0
  // before either pointer matters.
  EXPECT_EQ(CompareBuffers(nullptr, nullptr, 4), 0);
  EXPECT_EQ(CompareBuffers(nullptr, A, 4), -1);
  EXPECT_EQ(CompareBuffers(A, nullptr, 4), 1);
  EXPECT_EQ(CompareBuffers(nullptr, A, 0), 0);
}

TEST_F(SupportMemoryTest, FindConfigTableReturnsTheTableOfTheGuidOrNull) {
  EXPECT_NE(FindConfigTable(St, &gEfiHobListGuid), nullptr);
  EFI_GUID Unknown = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EXPECT_EQ(FindConfigTable(St, &Unknown), nullptr);
  EXPECT_EQ(FindConfigTable(nullptr, &gEfiHobListGuid), nullptr);
  EXPECT_EQ(FindConfigTable(St, nullptr), nullptr);
}

/// A HOB list of {type, length} records; each record is zero-filled to its length.
std::vector<uint8_t> BuildHobs(std::initializer_list<std::pair<UINT16, UINT16>> Hobs) {
  std::vector<uint8_t> List;
  for (auto [Type, Length] : Hobs) {
    size_t At = List.size();
    // A length under 8 still gets room for the 8-byte header, while the stored length keeps the
    // small value. That lets a list carry a bad length without its header running past the vector.
    List.resize(At + (Length < 8 ? 8 : Length));
    memcpy(&List[At], &Type, 2);
    memcpy(&List[At + 2], &Length, 2);
  }
  return List;
}

TEST_F(SupportMemoryTest, NextCapsuleHobStepsFromCapsuleToCapsuleAndStopsAtTheEnd) {
  const UINT16 Capsule = EFI_HOB_TYPE_UEFI_CAPSULE;
  std::vector<uint8_t> List = BuildHobs({{0x0001, 56},
                                         {Capsule, 24},
                                         {0x0004, 16},
                                         {Capsule, 24},
                                         {EFI_HOB_TYPE_END_OF_HOB_LIST, 8}});
  auto *Hob = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(List.data());
  // The records start at 0, 56, 80, 96 and 120. The second call begins on the capsule at 56 and
  // has to step past it, or it would return the same one again.
  ASSERT_EQ(NextCapsuleHob(nullptr, &Hob), EFI_SUCCESS);
  EXPECT_EQ(reinterpret_cast<uint8_t *>(Hob) - List.data(), 56);
  ASSERT_EQ(NextCapsuleHob(nullptr, &Hob), EFI_SUCCESS);
  EXPECT_EQ(reinterpret_cast<uint8_t *>(Hob) - List.data(), 96);
  EFI_HOB_GENERIC_HEADER *Last = Hob;
  EXPECT_EQ(NextCapsuleHob(nullptr, &Hob), EFI_NOT_FOUND);
  EXPECT_EQ(Hob, Last) << "a failed walk leaves the pointer where it was";

  // A HOB whose length cannot be stepped over ends the walk instead of spinning.
  std::vector<uint8_t> Broken = BuildHobs({{0x0001, 16}, {0x0004, 0}, {Capsule, 24}});
  // The zero-length record is at 16 and a capsule follows at 24, so EFI_NOT_FOUND shows that the
  // walk ended before reaching it.
  Hob = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Broken.data());
  EXPECT_EQ(NextCapsuleHob(nullptr, &Hob), EFI_NOT_FOUND);

  EXPECT_EQ(NextCapsuleHob(nullptr, nullptr), EFI_INVALID_PARAMETER);
  EFI_HOB_GENERIC_HEADER *None = nullptr;
  EXPECT_EQ(NextCapsuleHob(nullptr, &None), EFI_INVALID_PARAMETER);
}

} // namespace
} // namespace engine_test
