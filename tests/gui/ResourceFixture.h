// Fixture of the file-port and image-cache tests: the platform link with an
// image handle of the driver's own, and volumes built per test: host folders
// as simple file systems (the driver's own volume among them, its label the
// folder's name), a firmware volume with Firmware Volume Block, a memory disk
// and a load-file device. What the resource code keeps is released before the
// pool balance is checked.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/ports/SkPorts.h"
#include "gui/resource/DevFile.h"
#include "gui/resource/FileStream.h"
#include "gui/resource/ImageCache.h"
#include "platform/uefi/Protocol/LoadFile.h"
#include "platform/uefi/Protocol/LoadedImage.h"
#include "sim/board/ImagePackageService.h"
#include "sim/storage/BlockDevice.h"
#include "sim/storage/FileSystem.h"
#include "sim/storage/FirmwareVolume.h"
#include "tests/support/Files.h"
#include "tests/support/PlatformFixture.h"
#include "tools/fvbuild/FvBuild.h"

namespace guitest {

inline std::vector<uint8_t> Bytes(const std::string &Text) {
  return std::vector<uint8_t>(Text.begin(), Text.end());
}

class ResourceTest : public support::PlatformTest {
protected:
  support::PlatformOptions Platform() const override {
    support::PlatformOptions Options = support::PlatformOptions::WithoutHii();
    Options.ImageHandle = true;
    return Options;
  }

  void TearDown() override {
    ImageCacheFree();
    DevFileFreeHandles();
    SkSetFilePort(nullptr);
    SkSetFontPort(nullptr);
    PlatformTest::TearDown();
  }

  /// A host folder Name (its volume label) with Files, served as a simple file system.
  EFI_HANDLE AddVolume(const std::string &Name,
                       const std::vector<std::pair<std::string, std::vector<uint8_t>>> &Files) {
    std::filesystem::path Folder = mRoot / Name;
    std::filesystem::create_directories(Folder);
    for (const auto &[File, Data] : Files) {
      WriteFile(Folder / File, Data);
    }
    EFI_GUID Node = {0x7A3C0000u + static_cast<UINT32>(mVolumes++),
                     0x1E2D,
                     0x4B5A,
                     {0x9C, 0x8D, 0x7E, 0x6F, 0x50, 0x41, 0x32, 0x23}};
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(sim::InstallHostFileSystem(
                  Folder.string(), sim::MakeDevicePath({sim::VendorNode(Node)}), false, &Handle),
              EFI_SUCCESS);
    return Handle;
  }

  void WriteFile(const std::filesystem::path &Path, const std::vector<uint8_t> &Data) {
    std::filesystem::create_directories(Path.parent_path());
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char *>(Data.data()),
               static_cast<std::streamsize>(Data.size()));
  }

  /// The driver's image as loaded from Device.
  void LoadedFrom(EFI_HANDLE Device) {
    std::memset(&mLoadedImage, 0, sizeof(mLoadedImage));
    mLoadedImage.DeviceHandle = Device;
    ASSERT_EQ(Bs->InstallProtocolInterface(&ImageHandle, &gEfiLoadedImageProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &mLoadedImage),
              EFI_SUCCESS);
  }

  /// A firmware volume of Files, with Firmware Volume Block over its image.
  EFI_HANDLE AddFirmwareVolume(const std::vector<fvbuild::File> &Files,
                               std::vector<uint8_t> *Image = nullptr) {
    fvbuild::Volume Volume;
    Volume.Files = Files;
    std::vector<uint8_t> Built = fvbuild::BuildVolume(Volume);
    if (Image != nullptr) {
      *Image = Built;
    }
    EFI_GUID Name = {0x3F1E0000u + static_cast<UINT32>(mVolumes++),
                     0x55AA,
                     0x4C3B,
                     {0x8D, 0x2E, 0x1F, 0x00, 0x11, 0x22, 0x33, 0x44}};
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(sim::InstallFirmwareVolume(Built, &Name, &Handle), EFI_SUCCESS);
    EXPECT_EQ(sim::InstallFirmwareVolumeBlock(Handle, Built), EFI_SUCCESS);
    return Handle;
  }

  std::filesystem::path Root() const { return mRoot.Path; }

private:
  support::TestFolder mRoot{"orn-resource-"};
  EFI_LOADED_IMAGE_PROTOCOL mLoadedImage;
  size_t mVolumes = 0;
};

} // namespace guitest
