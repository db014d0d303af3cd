// The default board: its disk, its OS loader and the variables of a first boot.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/uefi/Protocol/BlockIo.h"
#include "platform/uefi/Protocol/DiskIo.h"
#include "platform/uefi/Protocol/DriverHealth.h"
#include "platform/uefi/Protocol/FirmwareVolumeBlock.h"
#include "platform/uefi/Protocol/ImagePackageService.h"
#include "platform/uefi/Protocol/LoadFile.h"
#include "platform/uefi/Protocol/HardwareAccess.h"
#include "sim/board/Board.h"
#include "sim/board/ImagePackageService.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/UefiFixture.h"
#include "tests/support/Files.h"

namespace {

namespace fs = std::filesystem;

// Sets up the default board over a variable store in a temporary folder and checks what it offers:
// variables and boot option, disk, load-file device, firmware volume blocks and image package
// service. The fixture starts the runtime but leaves SetUpDefaultBoard to each test, which can so
// choose the options or reboot in between. Reboot replaces core and runtime but keeps the store
// file, so what is read afterwards shows which variables are non-volatile. The boot option tests
// go from Variable through ParseLoadOption to the boot services that take its device path.
constexpr uint32_t kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

class DefaultBoardTest : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    // Process id and test name together keep tests that run at the same time from sharing a
    // variable store. The folder must exist before RuntimeInit, whose store path lies in it.
    Folder = fs::temp_directory_path() /
             ("orn-board-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(Folder);
    ASSERT_EQ(sim::RuntimeInit(Runtime()), EFI_SUCCESS);
  }

  void TearDown() override {
    sim::RuntimeShutdown();
    SimTest::TearDown();
    // The error_code overload reports a failed removal instead of throwing, so leftover files do
    // not fail the test. The folder goes last, after the runtime that uses the store in it has
    // shut down.
    std::error_code Ignored;
    fs::remove_all(Folder, Ignored);
  }

  sim::RuntimeOptions Runtime() const {
    sim::RuntimeOptions Options;
    Options.StorePath = (Folder / "variables.store").string();
    return Options;
  }

  /// A reset: a new core and runtime over the same variable store.
  void Reboot() {
    // Runtime before core on the way down, core before runtime on the way up. The board is not set
    // up again here: a test that needs it calls SetUpDefaultBoard once more.
    sim::RuntimeShutdown();
    sim::CoreShutdown();
    sim::CoreInit(Options());
    ASSERT_EQ(sim::RuntimeInit(Runtime()), EFI_SUCCESS);
  }

  // Looks under the EFI global variable GUID. A missing variable is a non-fatal failure, so the
  // test goes on with the returned bytes.
  std::vector<uint8_t> Variable(const std::u16string &Name, uint32_t *Attributes = nullptr) {
    std::vector<uint8_t> Data;
    EXPECT_TRUE(sim::GetVariableData(Name, gEfiGlobalVariableGuid, &Data, Attributes))
        << sim::Utf16ToUtf8(Name) << " missing";
    return Data;
  }

  // Compares whole lines: a line with any further text does not match.
  bool Logged(const std::string &Line) const {
    const std::vector<std::string> &Lines = sim::LogLines();
    return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
  }

  fs::path Folder;
};

// Keeps the terminating NUL, as the language variables are stored with it: "en-US" gives 6 bytes.
std::vector<uint8_t> Ascii(const char *Text) {
  return std::vector<uint8_t>(Text, Text + std::strlen(Text) + 1);
}

/// An EFI_LOAD_OPTION taken apart; Valid is false when a length does not fit.
struct LoadOption {
  bool Valid = false;
  uint32_t Attributes = 0;
  std::u16string Description;
  std::vector<uint8_t> FilePath;
  // Bytes left after the device path; their content is not kept.
  size_t OptionalDataSize = 0;
};

// Walks the packed layout: 4 bytes of attributes, 2 bytes of path length, the NUL-terminated
// UTF-16 description, the device path, then optional data. For "ORN Linux" the description takes
// 10 * 2 = 20 bytes, so the path starts at offset 26. Valid is set last; an early return can leave
// other fields already filled, so callers check Valid first.
LoadOption ParseLoadOption(const std::vector<uint8_t> &Data) {
  LoadOption Option;
  if (Data.size() < 6) {
    return Option;
  }
  uint16_t PathLength;
  // Copied rather than read through a cast pointer, since packed fields need not be aligned.
  std::memcpy(&Option.Attributes, Data.data(), 4);
  std::memcpy(&PathLength, Data.data() + 4, 2);
  size_t Offset = 6;
  for (;;) {
    // Ends the walk when the data runs out before a terminator, also when a single odd byte is
    // left.
    if (Offset + 2 > Data.size()) {
      return Option;
    }
    char16_t C;
    std::memcpy(&C, Data.data() + Offset, 2);
    Offset += 2;
    if (C == 0) {
      break;
    }
    Option.Description += C;
  }
  if (Offset + PathLength > Data.size()) {
    return Option;
  }
  Option.FilePath.assign(Data.begin() + Offset, Data.begin() + Offset + PathLength);
  // Cannot wrap below zero, because the check above ensured that the path fits.
  Option.OptionalDataSize = Data.size() - Offset - PathLength;
  Option.Valid = true;
  return Option;
}

TEST_F(DefaultBoardTest, FirstBootWritesTheDefaultVariables) {
  ASSERT_EQ(sim::SetUpDefaultBoard({}), EFI_SUCCESS);
  EXPECT_TRUE(Logged("board: default board, first boot: default variables written"));

  uint32_t Attributes = 0;
  // One little-endian 16-bit entry, 0x0000, which names the Boot0000 option read below.
  EXPECT_EQ(Variable(u"BootOrder", &Attributes), (std::vector<uint8_t>{0x00, 0x00}));
  EXPECT_EQ(Attributes, kNvBsRt);
  EXPECT_EQ(Variable(u"Timeout", &Attributes), (std::vector<uint8_t>{0x03, 0x00}));
  EXPECT_EQ(Attributes, kNvBsRt);
  EXPECT_EQ(Variable(u"PlatformLang", &Attributes), Ascii("en-US"));
  EXPECT_EQ(Attributes, kNvBsRt);
  EXPECT_EQ(Variable(u"PlatformLangCodes", &Attributes),
            Ascii("en-US;fr-FR;zh-cht;chs;ja-JP;de-DE;es-ES;ru-RU;ko-KR"));
  // No non-volatile attribute here: this list is lost at a reset and has to be written on every
  // boot.
  EXPECT_EQ(Attributes, (uint32_t)(EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS));

  LoadOption Boot = ParseLoadOption(Variable(u"Boot0000", &Attributes));
  EXPECT_EQ(Attributes, kNvBsRt);
  ASSERT_TRUE(Boot.Valid);
  EXPECT_EQ(Boot.Attributes, 0x1u) << "LOAD_OPTION_ACTIVE";
  EXPECT_EQ(Boot.Description, u"ORN Linux");
  EXPECT_EQ(Boot.FilePath, sim::DefaultLoaderPath());
  EXPECT_EQ(Boot.OptionalDataSize, 0u);
  EXPECT_EQ(sim::DevicePathToText(
                reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Boot.FilePath.data())),
            "PciRoot(0x0)/Pci(0x11,0x0)/Sata(0x0,0xFFFF,0x0)/"
            "HD(1,GPT,6A558E3C-421F-9D4B-A507-6E21C4D09318,0x800,0x100000)/"
            "\\EFI\\orn\\grubx64.efi");

  VOID *Hw = nullptr;
  EXPECT_EQ(Bs->LocateProtocol(&gOrnHardwareAccessProtocolGuid, nullptr, &Hw), EFI_SUCCESS);
}

TEST_F(DefaultBoardTest, LaterBootsKeepWhatTheUserChanged) {
  ASSERT_EQ(sim::SetUpDefaultBoard({}), EFI_SUCCESS);
  // Changes the default of 3 seconds to 10, with the same attributes, so that a rewritten default
  // would show after the reset.
  ASSERT_EQ(sim::PutVariable(u"Timeout", gEfiGlobalVariableGuid, kNvBsRt, {0x0A, 0x00}),
            EFI_SUCCESS);
  Reboot();

  // A null data pointer just asks whether the variable exists. This has to run before the board is
  // set up again, which writes the list anew.
  EXPECT_FALSE(sim::GetVariableData(u"PlatformLangCodes", gEfiGlobalVariableGuid, nullptr))
      << "volatile variables do not survive a reset";
  ASSERT_EQ(sim::SetUpDefaultBoard({}), EFI_SUCCESS);
  EXPECT_TRUE(Logged("board: default board, variables kept"));
  EXPECT_EQ(Variable(u"Timeout"), (std::vector<uint8_t>{0x0A, 0x00}));
  EXPECT_EQ(Variable(u"BootOrder"), (std::vector<uint8_t>{0x00, 0x00}));
  EXPECT_FALSE(Variable(u"PlatformLangCodes").empty()) << "written again on every boot";
}

TEST_F(DefaultBoardTest, TheBootOptionsPathLeadsToTheDiskAndLoadsTheOsLoader) {
  ASSERT_EQ(sim::SetUpDefaultBoard({}), EFI_SUCCESS);
  LoadOption Boot = ParseLoadOption(Variable(u"Boot0000"));
  ASSERT_TRUE(Boot.Valid);

  // The disk handle owns the path up to the file node.
  EFI_DEVICE_PATH_PROTOCOL *Remaining =
      reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Boot.FilePath.data());
  EFI_HANDLE Disk = nullptr;
  // LocateDevicePath picks the handle with the longest matching path and advances Remaining to the
  // first node left over.
  ASSERT_EQ(Bs->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Disk), EFI_SUCCESS);
  EXPECT_EQ(Remaining->Type, MEDIA_DEVICE_PATH);
  EXPECT_EQ(Remaining->SubType, MEDIA_FILEPATH_DP);

  // The disk's storage driver asks for a repair at power-on: until then the
  // loader cannot be read.
  EFI_HANDLE Image = nullptr;
  // Takes the full path from the start of FilePath, since Remaining has been advanced to the file
  // node.
  EXPECT_TRUE(EFI_ERROR(
      Bs->LoadImage(FALSE, Disk, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Boot.FilePath.data()),
                    nullptr, 0, &Image)));
  EFI_DRIVER_HEALTH_PROTOCOL *Health = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gEfiDriverHealthProtocolGuid, nullptr,
                               reinterpret_cast<VOID **>(&Health)),
            EFI_SUCCESS);
  ASSERT_EQ(Health->Repair(Health, Disk, nullptr, nullptr), EFI_SUCCESS);
  ASSERT_EQ(Bs->LoadImage(FALSE, Disk,
                          reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Boot.FilePath.data()),
                          nullptr, 0, &Image),
            EFI_SUCCESS);
  // A started loader ends the boot by throwing BootEnded, so the catch block is the expected way
  // out and a return from StartImage is the failure.
  try {
    Bs->StartImage(Image, nullptr, nullptr);
    ADD_FAILURE() << "the OS loader returned";
  } catch (const sim::BootEnded &End) {
    EXPECT_EQ(End.What, sim::BootEnded::Booted);
  }
}

TEST_F(DefaultBoardTest, BoardFolderMustExist) {
  sim::BoardOptions Missing;
  Missing.BoardDir = (Folder / "no-such-board").string();
  // A refused folder must leave nothing behind: neither the hardware access protocol nor the boot
  // variables exist afterwards, and the same runtime can then set up a board from a valid folder.
  EXPECT_EQ(sim::SetUpDefaultBoard(Missing), EFI_NOT_FOUND);
  VOID *Hw = nullptr;
  EXPECT_EQ(Bs->LocateProtocol(&gOrnHardwareAccessProtocolGuid, nullptr, &Hw), EFI_NOT_FOUND);
  EXPECT_FALSE(sim::GetVariableData(u"BootOrder", gEfiGlobalVariableGuid, nullptr));

  sim::BoardOptions Existing;
  Existing.BoardDir = Folder.string();
  EXPECT_EQ(sim::SetUpDefaultBoard(Existing), EFI_SUCCESS);
  EXPECT_TRUE(sim::GetVariableData(u"BootOrder", gEfiGlobalVariableGuid, nullptr));
}

} // namespace

namespace {

// Adds nothing to the fixture; it gives the device tests a suite name of their own.
class BoardDevicesTest : public DefaultBoardTest {};

TEST_F(BoardDevicesTest, TheDiskAnswersBlockAndByteReads) {
  ASSERT_EQ(sim::SetUpDefaultBoard({}), EFI_SUCCESS);
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(Bs->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count, &Handles),
            EFI_SUCCESS);
  ASSERT_EQ(Count, 1u);
  // The handle is copied out before the array that LocateHandleBuffer allocated is freed.
  EFI_HANDLE Disk = Handles[0];
  Bs->FreePool(Handles);
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Disk, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Path)),
            EFI_SUCCESS);
  std::vector<uint8_t> Want = sim::DefaultDiskPath();
  EXPECT_EQ(std::memcmp(Path, Want.data(), Want.size()), 0);
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  EFI_DISK_IO_PROTOCOL *DiskIo = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Disk, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo)),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->HandleProtocol(Disk, &gEfiDiskIoProtocolGuid, reinterpret_cast<VOID **>(&DiskIo)),
            EFI_SUCCESS);
  const EFI_BLOCK_IO_MEDIA *Media = BlockIo->Media;
  EXPECT_EQ(Media->BlockSize, 512u);
  // 1 MiB in 512-byte blocks is 2048 blocks, so LastBlock is 2047.
  EXPECT_EQ((Media->LastBlock + 1) * Media->BlockSize, 1u << 20);
  std::vector<uint8_t> Block(512);
  ASSERT_EQ(BlockIo->ReadBlocks(BlockIo, Media->MediaId, 3, Block.size(), Block.data()),
            EFI_SUCCESS);
  EXPECT_EQ(Block[5], sim::BoardDiskByte(3 * 512 + 5));
  // The whole disk holds the board's bytes, block after block.
  std::vector<uint8_t> Whole(1u << 20);
  ASSERT_EQ(BlockIo->ReadBlocks(BlockIo, Media->MediaId, 0, Whole.size(), Whole.data()),
            EFI_SUCCESS);
  // Mismatches are counted and checked once, so a wrong disk gives one failure instead of up to a
  // million.
  size_t Wrong = 0;
  for (size_t Offset = 0; Offset < Whole.size(); Offset++) {
    Wrong += Whole[Offset] != sim::BoardDiskByte(Offset);
  }
  EXPECT_EQ(Wrong, 0u);
  uint8_t Bytes[3];
  // Byte access needs no block alignment: 0x201 is the second byte of block 1, and the third byte
  // read comes from 0x203.
  ASSERT_EQ(DiskIo->ReadDisk(DiskIo, Media->MediaId, 0x201, 3, Bytes), EFI_SUCCESS);
  EXPECT_EQ(Bytes[2], sim::BoardDiskByte(0x203));
  // An id other than the current media's is refused before any data counts as read.
  EXPECT_EQ(DiskIo->ReadDisk(DiskIo, Media->MediaId + 1, 0, 3, Bytes), EFI_MEDIA_CHANGED);
  // Starts 2 bytes before the end and asks for 3, so it runs one byte over.
  EXPECT_EQ(DiskIo->ReadDisk(DiskIo, Media->MediaId, (1u << 20) - 2, 3, Bytes),
            EFI_INVALID_PARAMETER);
  // 100 is not a multiple of the 512-byte block size.
  EXPECT_EQ(BlockIo->ReadBlocks(BlockIo, Media->MediaId, 0, 100, Block.data()),
            EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ(BlockIo->ReadBlocks(BlockIo, Media->MediaId, Media->LastBlock + 1, 512, Block.data()),
            EFI_INVALID_PARAMETER);
}

TEST_F(BoardDevicesTest, TheLoadFileDeviceAnswersAZeroSizeProbeWithItsSize) {
  ASSERT_EQ(sim::SetUpDefaultBoard({}), EFI_SUCCESS);
  EFI_LOAD_FILE_PROTOCOL *LoadFile = nullptr;
  ASSERT_EQ(
      Bs->LocateProtocol(&gEfiLoadFileProtocolGuid, nullptr, reinterpret_cast<VOID **>(&LoadFile)),
      EFI_SUCCESS);
  std::vector<uint8_t> Want = sim::BoardLoadFileBytes();
  std::vector<uint8_t> Path = sim::MakeDevicePath({});
  auto *Node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
  // Zero size with a null buffer is the probe: the call fails but stores the needed size, which
  // then sizes the buffer for the second call.
  UINTN Size = 0;
  EXPECT_EQ(LoadFile->LoadFile(LoadFile, Node, FALSE, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, Want.size());
  std::vector<uint8_t> Got(Size);
  ASSERT_EQ(LoadFile->LoadFile(LoadFile, Node, FALSE, &Size, Got.data()), EFI_SUCCESS);
  EXPECT_EQ(Got, Want);
}

TEST_F(BoardDevicesTest, TheVolumesBlocksAreItsImage) {
  ASSERT_EQ(sim::SetUpDefaultBoard({}), EFI_SUCCESS);
  EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *Fvb = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(sim::BoardFirmwareVolumeHandle(),
                               &gEfiFirmwareVolumeBlockProtocolGuid,
                               reinterpret_cast<VOID **>(&Fvb)),
            EFI_SUCCESS);
  std::vector<uint8_t> Image = support::ReadFileBytes(sim::BoardFirmwareVolumePath());
  EFI_PHYSICAL_ADDRESS Base = 0;
  ASSERT_EQ(Fvb->GetPhysicalAddress(Fvb, &Base), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void *>(Base), Image.data(), Image.size()), 0);
  uint64_t Total = 0;
  EFI_LBA Lba = 0;
  UINTN BlockSize = 0, Blocks = 0;
  // Each call reports the block size at Lba and how many blocks of that size follow from there, so
  // the loop jumps from run to run and stops at the first error, past the last block. The runs
  // together must cover the whole image.
  while (Fvb->GetBlockSize(Fvb, Lba, &BlockSize, &Blocks) == EFI_SUCCESS) {
    Total += static_cast<uint64_t>(BlockSize) * Blocks;
    Lba += Blocks;
  }
  EXPECT_EQ(Total, Image.size());
  uint8_t Header[16];
  UINTN Length = sizeof(Header);
  ASSERT_EQ(Fvb->Read(Fvb, 0, 0x10, &Length, Header), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(Header, Image.data() + 0x10, sizeof(Header)), 0);
  // Even a single byte is refused: the volume is read-only through this protocol.
  Length = 1;
  EXPECT_EQ(Fvb->Write(Fvb, 0, 0, &Length, Header), EFI_ACCESS_DENIED);
}

TEST_F(BoardDevicesTest, TheImagePackageServiceCountsItsCalls) {
  ASSERT_EQ(sim::SetUpDefaultBoard({}), EFI_SUCCESS);
  IMAGE_PACKAGE_SERVICE_PROTOCOL *Service = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gImagePackageServiceProtocolGuid, nullptr,
                               reinterpret_cast<VOID **>(&Service)),
            EFI_SUCCESS);
  VOID *Data = nullptr;
  UINTN Size = 0;
  const EFI_GUID *Package = &sim::kBoardImagePackageGuid;
  // The package is loaded by the front end before its images are asked for.
  EXPECT_EQ(Service->Get(Package, 2560, &Data, &Size), EFI_NOT_READY);
  ASSERT_EQ(Service->Load(Package), EFI_SUCCESS);
  ASSERT_EQ(Service->Get(Package, 2560, &Data, &Size), EFI_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t *>(Data), static_cast<uint8_t *>(Data) + Size),
            sim::ControlImage(2560, 0, 0));
  // The returned image is a pool block that the caller frees; the comparison above has already
  // copied its bytes.
  Bs->FreePool(Data);
  ASSERT_EQ(Service->GetTyped(Package, 2386, 28, 1, &Data, &Size), EFI_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t *>(Data), static_cast<uint8_t *>(Data) + Size),
            sim::ControlImage(2386, 28, 1));
  Bs->FreePool(Data);
  EXPECT_EQ(Service->Other[3](), EFI_UNSUPPORTED);
  ASSERT_EQ(Service->Unload(Package), EFI_SUCCESS);
  const EFI_GUID Unknown = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(Service->Get(&Unknown, 1, &Data, &Size), EFI_NOT_FOUND);
  const sim::ImagePackageCalls &Calls = sim::ImagePackageCallCounts();
  EXPECT_EQ(Calls.Load, 1u);
  // Failed calls count too: one Get before Load, one that succeeds and one for the unknown GUID. A
  // call added to this test changes these numbers.
  EXPECT_EQ(Calls.Get, 3u);
  EXPECT_EQ(Calls.GetTyped, 1u);
  EXPECT_EQ(Calls.Unload, 1u);
  EXPECT_EQ(Calls.Other, 1u);
  EXPECT_EQ(Calls.LastIndex, 1);
}

} // namespace
