// The removable-media default path for options that name only a device (a
// disk controller port, no partition and no file): it is tried only on a file
// system whose path is the option's own; the partitions below a device are
// not searched, and the device is not connected for them.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>

#include <gtest/gtest.h>

#include "platform/uefi/Protocol/BlockIo.h"
#include "platform/uefi/Protocol/LoadedImage.h"
#include "platform/uefi/Protocol/SimpleFileSystem.h"
#include "sim/storage/FileSystem.h"
#include "tests/boot/BootOptionsTestFixture.h"
#include "tests/support/UsbStick.h"

namespace boot_test {
namespace {

struct CHILD_RUN {
  EFI_HANDLE Device = nullptr;
  std::string FilePath;
};
std::vector<CHILD_RUN> gChildRuns;

struct CONNECT_CALL {
  EFI_HANDLE Controller;
  BOOLEAN Recursive;
};
std::vector<CONNECT_CALL> gConnects;
// What connecting a controller recursively makes appear (its partitions).
std::map<EFI_HANDLE, std::function<void()>> gOnConnect;
decltype(EFI_BOOT_SERVICES::ConnectController) gCoreConnect = nullptr;

EFI_STATUS EFIAPI RecordingConnect(EFI_HANDLE Controller, EFI_HANDLE *Driver,
                                   EFI_DEVICE_PATH_PROTOCOL *Remaining, BOOLEAN Recursive) {
  gConnects.push_back({Controller, Recursive});
  auto Found = gOnConnect.find(Controller);
  if (Recursive && Found != gOnConnect.end()) {
    std::function<void()> Appear = std::move(Found->second);
    gOnConnect.erase(Found);
    Appear();
    return EFI_SUCCESS;
  }
  return gCoreConnect(Controller, Driver, Remaining, Recursive);
}

EFI_STATUS EFIAPI ReadNothing(EFI_BLOCK_IO_PROTOCOL *, UINT32, EFI_LBA, UINTN, VOID *) {
  return EFI_SUCCESS;
}

std::vector<uint8_t> PciRootNode() {
  return {ACPI_DEVICE_PATH, ACPI_DP, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0};
}
std::vector<uint8_t> PciNode(uint8_t Device) {
  return {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 0, Device};
}
std::vector<uint8_t> SataNode(uint8_t Port) {
  return {MESSAGING_DEVICE_PATH, MSG_SATA_DP, 10, 0, Port, 0, 0xFF, 0xFF, 0, 0};
}

/// Path of a disk on a SATA port, optionally followed by more nodes.
std::vector<uint8_t> DiskPath(uint8_t Port, std::initializer_list<std::vector<uint8_t>> More = {}) {
  std::vector<uint8_t> Nodes;
  for (const auto &Node : {PciRootNode(), PciNode(0x1F), SataNode(Port)}) {
    Nodes.insert(Nodes.end(), Node.begin(), Node.end());
  }
  for (const auto &Node : More) {
    Nodes.insert(Nodes.end(), Node.begin(), Node.end());
  }
  return sim::MakeDevicePath({Nodes});
}

class BootLaunchChildFsTest : public BootTest {
protected:
  void SetUp() override {
    BootTest::SetUp();
    gChildRuns.clear();
    gConnects.clear();
    gOnConnect.clear();
    sim::RegisterImage("record", [](EFI_HANDLE Image, EFI_SYSTEM_TABLE *Table) {
      CHILD_RUN Run;
      EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
      Table->BootServices->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded);
      if (Loaded != nullptr) {
        Run.Device = Loaded->DeviceHandle;
        Run.FilePath = sim::DevicePathToText(Loaded->FilePath);
      }
      gChildRuns.push_back(Run);
      return EFI_SUCCESS;
    });
    gCoreConnect = Bs->ConnectController;
    Bs->ConnectController = RecordingConnect;
  }

  void TearDown() override {
    Bs->ConnectController = gCoreConnect;
    gOnConnect.clear();
    for (const std::string &Folder : Folders) {
      std::error_code Error;
      std::filesystem::remove_all(Folder, Error);
    }
    BootTest::TearDown();
  }

  /// A handle carrying nothing but Path, as a disk's controller handle before it is connected.
  EFI_HANDLE AddDevice(std::vector<uint8_t> Path) {
    Paths.push_back(std::move(Path));
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, &gEfiDevicePathProtocolGuid,
                                           EFI_NATIVE_INTERFACE, Paths.back().data()),
              EFI_SUCCESS);
    return Handle;
  }

  /// A file-system volume at Path over a fresh host folder holding Files (name -> image).
  EFI_HANDLE AddVolume(const std::vector<uint8_t> &Path,
                       std::initializer_list<std::pair<std::string, std::string>> Files) {
    std::string Folder = support::MakeStickFolder("orn-child-fs-", Files);
    EXPECT_FALSE(Folder.empty());
    Folders.push_back(Folder);
    return support::InstallStickFolder(Folder, Path);
  }

  static EFI_STATUS Launch(std::vector<uint8_t> Path) {
    return BootLaunchOption(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), nullptr, 0,
                            TRUE);
  }

  static size_t LoadImageCalls() {
    size_t Count = 0;
    for (const std::string &Line : sim::LogLines()) {
      Count += Line.rfind("image: LoadImage", 0) == 0;
    }
    return Count;
  }

  static bool Connected(EFI_HANDLE Controller) {
    for (const CONNECT_CALL &Call : gConnects) {
      if (Call.Controller == Controller && Call.Recursive) {
        return true;
      }
    }
    return false;
  }

  std::list<std::vector<uint8_t>> Paths;
  std::vector<std::string> Folders;
};

TEST_F(BootLaunchChildFsTest, DeviceOnlyOptionsAreNotFoundUnlessTheirOwnPathIsAVolume) {
  // A disk whose partitions (one with the default file) would appear only
  // once it is connected, and whose neighbour's partition holds one too.
  EFI_HANDLE Disk = AddDevice(DiskPath(0));
  AddDevice(DiskPath(1));
  AddVolume(DiskPath(1, {HdNode(1, 0x40)}), {{"EFI/BOOT/BOOTX64.EFI", "record"}});
  gOnConnect[Disk] = [&] {
    AddVolume(DiskPath(0, {HdNode(2, 0x30)}), {{"EFI/BOOT/BOOTX64.EFI", "record"}});
  };
  AddDevice(DiskPath(4));
  AddVolume(DiskPath(4, {HdNode(1, 0x60)}), {{"EFI/BOOT/BOOTX64.EFI", "record"}});
  struct CASE {
    const char *What;
    std::vector<uint8_t> Option;
  } Cases[] = {
      {"a disk whose partitions appear only when connected", DiskPath(0)},
      {"a disk whose partition holds the default file", DiskPath(4)},
      {"a named file is never swapped for the default file",
       DiskPath(1, {HdNode(1, 0x40), sim::FilePathNode(u"\\missing.efi")})},
      {"a device no handle carries", DiskPath(0, {UsbNode(9)})},
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE(Case.What);
    gConnects.clear();
    EXPECT_EQ(Launch(Case.Option), EFI_NOT_FOUND);
    EXPECT_TRUE(gChildRuns.empty());
    EXPECT_FALSE(Connected(Disk));
  }

  // A stick without a partition table: its file system's path is the
  // device's own, so the default file boots from it.
  EFI_HANDLE Volume = AddVolume(DiskPath(2), {{"EFI/BOOT/BOOTX64.EFI", "record"}});
  ASSERT_EQ(Launch(DiskPath(2)), EFI_SUCCESS);
  ASSERT_EQ(gChildRuns.size(), 1u);
  EXPECT_EQ(gChildRuns[0].Device, Volume);
}

TEST_F(BootLaunchChildFsTest, HardDriveShortFormsKeepTheirOwnRules) {
  AddDevice(DiskPath(0));
  EFI_HANDLE Partition =
      AddVolume(DiskPath(0, {HdNode(1, 0x20)}), {{"EFI/BOOT/BOOTX64.EFI", "record"}});
  EFI_BLOCK_IO_MEDIA Media = {};
  Media.LogicalPartition = TRUE;
  Media.MediaPresent = TRUE;
  Media.BlockSize = 512;
  EFI_BLOCK_IO_PROTOCOL BlockIo = {};
  BlockIo.Media = &Media;
  BlockIo.ReadBlocks = ReadNothing;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Partition, &gEfiBlockIoProtocolGuid, EFI_NATIVE_INTERFACE,
                                         &BlockIo),
            EFI_SUCCESS);

  // A partition that is gone: no load at all, not even of a default file
  // on some other disk's partition.
  size_t Before = LoadImageCalls();
  EXPECT_EQ(Launch(sim::MakeDevicePath({HdNode(1, 0x21)})), EFI_NOT_FOUND);
  EXPECT_EQ(LoadImageCalls(), Before);
  EXPECT_TRUE(gConnects.empty());
  EXPECT_TRUE(gChildRuns.empty());

  // The partition itself: the short form expands onto it and its default file boots.
  ASSERT_EQ(Launch(sim::MakeDevicePath({HdNode(1, 0x20)})), EFI_SUCCESS);
  ASSERT_EQ(gChildRuns.size(), 1u);
  EXPECT_EQ(gChildRuns[0].Device, Partition);
}

} // namespace
} // namespace boot_test
