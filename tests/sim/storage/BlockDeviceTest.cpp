// Memory disks whose image is made on first use: nothing is made at install,
// the first transfer makes it once, and writes made before any read keep
// what the maker made around them.
#include <cstring>
#include <vector>

#include "platform/uefi/Protocol/BlockIo.h"
#include "platform/uefi/Protocol/DiskIo.h"
#include "sim/storage/BlockDevice.h"
#include "tests/support/UefiFixture.h"

namespace sim {
namespace {

constexpr uint32_t kBlock = 512;
constexpr uint32_t kMediaId = 3;

int mMade = 0;

/// Three blocks, each filled with its number plus one.
std::vector<uint8_t> NumberedBlocks() {
  mMade++;
  std::vector<uint8_t> Image(3 * kBlock);
  for (size_t I = 0; I < Image.size(); I++) {
    Image[I] = (uint8_t)(I / kBlock + 1);
  }
  return Image;
}

/// Fewer bytes than the disk holds.
std::vector<uint8_t> ShortImage() {
  return std::vector<uint8_t>(100, 0xAB);
}

class MemoryDiskTest : public SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    mMade = 0;
    static int Marker;
    static EFI_GUID MarkerGuid = {
        0x4A1C7E20, 0x93B5, 0x4D1E, {0x8F, 0x02, 0x6B, 0x3D, 0x91, 0xC4, 0x5E, 0x70}};
    ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &MarkerGuid, EFI_NATIVE_INTERFACE, &Marker),
              EFI_SUCCESS);
  }

  EFI_BLOCK_IO_PROTOCOL *BlockIo() {
    EFI_BLOCK_IO_PROTOCOL *Io = nullptr;
    EXPECT_EQ(Bs->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&Io)),
              EFI_SUCCESS);
    return Io;
  }

  EFI_HANDLE Handle = nullptr;
};

TEST_F(MemoryDiskTest, IsMadeOnceAtItsFirstTransfer) {
  EXPECT_EQ(InstallMemoryDiskMadeOnUse(nullptr, 3 * kBlock, NumberedBlocks, kBlock, kMediaId),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(InstallMemoryDiskMadeOnUse(Handle, 3 * kBlock, nullptr, kBlock, kMediaId),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(InstallMemoryDiskMadeOnUse(Handle, kBlock - 1, NumberedBlocks, kBlock, kMediaId),
            EFI_INVALID_PARAMETER);
  ASSERT_EQ(InstallMemoryDiskMadeOnUse(Handle, 3 * kBlock, NumberedBlocks, kBlock, kMediaId),
            EFI_SUCCESS);
  EFI_BLOCK_IO_PROTOCOL *Io = BlockIo();
  ASSERT_NE(Io, nullptr);
  EXPECT_EQ(Io->Media->LastBlock, 2u);
  EXPECT_EQ(mMade, 0) << "made at install";

  std::vector<uint8_t> Block(kBlock, 0x55);
  EXPECT_EQ(Io->ReadBlocks(Io, kMediaId, 3, kBlock, Block.data()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Io->ReadBlocks(Io, kMediaId + 1, 0, kBlock, Block.data()), EFI_MEDIA_CHANGED);
  EXPECT_EQ(mMade, 0) << "made for a refused transfer";

  // A write first: the rest of the disk is still what the maker made.
  ASSERT_EQ(Io->WriteBlocks(Io, kMediaId, 1, kBlock, Block.data()), EFI_SUCCESS);
  std::vector<uint8_t> Whole(3 * kBlock);
  ASSERT_EQ(Io->ReadBlocks(Io, kMediaId, 0, Whole.size(), Whole.data()), EFI_SUCCESS);
  EXPECT_EQ(mMade, 1);
  std::vector<uint8_t> Want = NumberedBlocks();
  std::memset(Want.data() + kBlock, 0x55, kBlock);
  EXPECT_EQ(Whole, Want);
}

TEST_F(MemoryDiskTest, AShortImageIsPaddedWithZeros) {
  ASSERT_EQ(InstallMemoryDiskMadeOnUse(Handle, 2 * kBlock, ShortImage, kBlock, kMediaId),
            EFI_SUCCESS);
  EFI_DISK_IO_PROTOCOL *Io = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Handle, &gEfiDiskIoProtocolGuid, reinterpret_cast<VOID **>(&Io)),
            EFI_SUCCESS);
  std::vector<uint8_t> Whole(2 * kBlock);
  ASSERT_EQ(Io->ReadDisk(Io, kMediaId, 0, Whole.size(), Whole.data()), EFI_SUCCESS);
  std::vector<uint8_t> Want(2 * kBlock, 0);
  std::memset(Want.data(), 0xAB, 100);
  EXPECT_EQ(Whole, Want);
}

} // namespace
} // namespace sim
