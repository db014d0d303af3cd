// The runner hands the driver an image handle from which the setup data is
// found as the engine finds it: Loaded Image -> DeviceHandle -> Firmware
// Volume 2 -> the file named by the FilePath node -> freeform sections until
// the one with the setup-data GUID.
//
// This executable brings its own OrnDriverEntry, so the linker never takes
// the driver's from orn_driver: the stand-in runs inside a real board boot.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "driver/DriverEntry.h"
#include "engine/SetupDataLayout.h"
#include "platform/uefi/PiFirmwareVolume.h"
#include "platform/uefi/Protocol/FirmwareVolume2.h"
#include "platform/uefi/Protocol/LoadedImage.h"
#include "sim/board/Board.h"
#include "sim/runner/Runner.h"
#include "tools/setupdata/SetupDataReader.h"

namespace {

struct SEEN {
  bool Entered = false;
  EFI_STATUS LoadedImage = EFI_NOT_STARTED;
  EFI_STATUS Volume = EFI_NOT_STARTED;
  bool FileNodeNamesTheDriver = false;
  EFI_STATUS LastRead = EFI_NOT_STARTED;
  int SetupDataInstance = -1;
  std::vector<uint8_t> Blob;
};
SEEN mSeen;

/// LoadSetupData's search, step by step.
void FindSetupData(EFI_HANDLE ImageHandle, EFI_BOOT_SERVICES *Bs) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  mSeen.LoadedImage = Bs->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid,
                                         reinterpret_cast<VOID **>(&Loaded));
  if (EFI_ERROR(mSeen.LoadedImage)) {
    return;
  }
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = nullptr;
  mSeen.Volume = Bs->HandleProtocol(Loaded->DeviceHandle, &gEfiFirmwareVolume2ProtocolGuid,
                                    reinterpret_cast<VOID **>(&Fv));
  if (EFI_ERROR(mSeen.Volume) || Loaded->FilePath == nullptr) {
    return;
  }
  const uint8_t *Node = reinterpret_cast<const uint8_t *>(Loaded->FilePath);
  EFI_GUID File;
  std::memcpy(&File, Node + 4, sizeof(File));
  mSeen.FileNodeNamesTheDriver = Node[0] == MEDIA_DEVICE_PATH && Node[1] == MEDIA_PIWG_FW_FILE_DP &&
                                 CompareGuid(&File, &sim::kDriverFileGuid);
  for (UINTN Instance = 0;; Instance++) {
    VOID *Buffer = nullptr;
    UINTN Size = 0;
    UINT32 Auth = 0;
    mSeen.LastRead = Fv->ReadSection(Fv, &File, EFI_SECTION_FREEFORM_SUBTYPE_GUID, Instance,
                                     &Buffer, &Size, &Auth);
    if (EFI_ERROR(mSeen.LastRead)) {
      return;
    }
    const uint8_t *Bytes = static_cast<const uint8_t *>(Buffer);
    bool Found = Size >= 16 && std::memcmp(Bytes, &gOrnSetupDataSectionGuid, 16) == 0;
    if (Found) {
      mSeen.SetupDataInstance = (int)Instance;
      mSeen.Blob.assign(Bytes + 16, Bytes + Size);
    }
    Bs->FreePool(Buffer);
    if (Found) {
      return;
    }
  }
}

} // namespace

EFI_STATUS EFIAPI OrnDriverEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  mSeen.Entered = true;
  FindSetupData(ImageHandle, SystemTable->BootServices);
  return EFI_SUCCESS;
}

namespace {

TEST(BoardDriverImage, TheImageHandleLeadsToTheSetupDataInTheBoardsVolume) {
  sim::RunnerOptions Options;
  Options.Echo = false;
  Options.MaxBoots = 1;
  sim::RunOutcome Outcome = sim::RunBoard(Options);
  EXPECT_FALSE(Outcome.SetupFailed) << Outcome.Error;
  ASSERT_TRUE(mSeen.Entered);
  EXPECT_EQ(mSeen.LoadedImage, EFI_SUCCESS);
  EXPECT_EQ(mSeen.Volume, EFI_SUCCESS) << "DeviceHandle carries Firmware Volume 2";
  EXPECT_TRUE(mSeen.FileNodeNamesTheDriver);
  EXPECT_EQ(mSeen.LastRead, EFI_SUCCESS);
  EXPECT_EQ(mSeen.SetupDataInstance, 1) << "the first freeform section is another's";
  setupdata::SetupDescription D = setupdata::ReadSetupData(mSeen.Blob);
  EXPECT_GT(D.Variables.size(), (size_t)VARIDX_DRIVER_ORDER);
}

} // namespace
