// A volume that CMake built with fvbuild at build time serves the hosted
// firmware: Firmware Volume 2 finds its sections and LoadImage starts its file.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/common/ToolCommon.h"
#include "platform/uefi/Protocol/FirmwareVolume2.h"
#include "sim/storage/FirmwareVolume.h"
#include "tests/support/UefiFixture.h"
#include "tools/fvbuild/FvBuild.h"

namespace sim {
namespace {

using FvBuildAtBuildTime = SimTest;

TEST_F(FvBuildAtBuildTime, VolumeInstallsAndItsFileStarts) {
  EFI_GUID VolumeName, FileName, SubType;
  ASSERT_TRUE(tools::ParseGuidText("3F1E2D4C-5B6A-4978-8A9B-0C1D2E3F4051", &VolumeName));
  ASSERT_TRUE(tools::ParseGuidText("3F1E2D4C-5B6A-4978-8A9B-0C1D2E3F4052", &FileName));
  ASSERT_TRUE(tools::ParseGuidText("2EBE0275-6458-4AF9-91ED-D3F4EDB100AA", &SubType));
  EFI_HANDLE Volume = nullptr;
  ASSERT_EQ(InstallFirmwareVolumeFile(FVBUILD_SAMPLE, nullptr, &Volume), EFI_SUCCESS);
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = nullptr;
  ASSERT_EQ(
      Bs->HandleProtocol(Volume, &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Fv)),
      EFI_SUCCESS);
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  UINT32 Auth = 0;
  ASSERT_EQ(
      Fv->ReadSection(Fv, &FileName, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0, &Buffer, &Size, &Auth),
      EFI_SUCCESS);
  ASSERT_GT(Size, 16u);
  EXPECT_EQ(std::memcmp(Buffer, &SubType, 16), 0);
  EXPECT_EQ(std::string(static_cast<char *>(Buffer) + 16, Size - 16),
            "setup data of the sample volume\n");
  Bs->FreePool(Buffer);

  bool Started = false;
  RegisterImage("fvbuild-sample", [&](EFI_HANDLE, EFI_SYSTEM_TABLE *) {
    Started = true;
    return EFI_SUCCESS;
  });
  std::vector<uint8_t> Path = MakeDevicePath({FvNode(VolumeName), FwFileNode(FileName)});
  EFI_HANDLE Image = nullptr;
  // The volume's handle stands in for the parent image: any handle will do.
  ASSERT_EQ(Bs->LoadImage(FALSE, Volume, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()),
                          nullptr, 0, &Image),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->StartImage(Image, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(Started);
}

} // namespace
} // namespace sim
