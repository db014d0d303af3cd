// The runner hands the driver an image handle from which the setup data is
// found as the engine finds it: Loaded Image -> DeviceHandle -> Firmware
// Volume 2 -> the file named by the FilePath node -> freeform sections until
// the one with the setup-data GUID. The image handle carries the package list
// of the driver's firmware file, and the engine's form-set loader, run inside
// the boot, finds every form set the board published.
//
// This executable brings its own OrnDriverEntry, so the linker never takes
// the driver's from orn_driver: the stand-in runs inside a real board boot.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "driver/DriverEntry.h"
#include "engine/ifr/FormSetLoad.h"
#include "engine/HiiHelpers.h"
#include "engine/setupdata/SetupData.h"
#include "engine/setupdata/SetupDataLayout.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/PiFirmwareVolume.h"
#include "platform/uefi/Protocol/FirmwareVolume2.h"
#include "platform/uefi/Protocol/LoadedImage.h"
#include "platform/uefi/Protocol/HiiPackageList.h"
#include "resources/OrnSetupStringsGuid.h"
#include "sim/board/Board.h"
#include "sim/board/PlatformSetup.h"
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
  // The package list on the image handle.
  EFI_STATUS PackageList = EFI_NOT_STARTED;
  bool ListIsTheFilesStrings = false;
  // The engine's form-set load.
  EFI_STATUS Load = EFI_NOT_STARTED;
  UINTN FormSets = 0;
  UINT64 DynamicPageCount = 0;
  UINT16 RecoveryClass = 0;
  bool RecoveryForm1 = false;
  bool NetworkForm1 = false;
  std::vector<std::u16string> NamedValues; // the recovery store's values, as variables
  std::vector<uint8_t> RecoveryDelay;      // read by the engine through the driver
  std::vector<uint8_t> NetworkStackVar;    // read by the engine with GetVariable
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

/// The package list the image loader put on the image handle, compared with
/// the one in the driver's firmware file.
void CheckPackageList(EFI_HANDLE ImageHandle, EFI_BOOT_SERVICES *Bs) {
  EFI_HII_PACKAGE_LIST_HEADER *List = nullptr;
  mSeen.PackageList = Bs->HandleProtocol(ImageHandle, &gEfiHiiPackageListProtocolGuid,
                                         reinterpret_cast<VOID **>(&List));
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = nullptr;
  std::vector<uint8_t> InFile;
  if (EFI_ERROR(mSeen.PackageList) ||
      EFI_ERROR(Bs->HandleProtocol(sim::BoardFirmwareVolumeHandle(),
                                   &gEfiFirmwareVolume2ProtocolGuid,
                                   reinterpret_cast<VOID **>(&Fv))) ||
      !sim::ReadFileHiiPackageList(Fv, sim::kDriverFileGuid, &InFile)) {
    return;
  }
  mSeen.ListIsTheFilesStrings = CompareGuid(&List->PackageListGuid, &gOrnSetupStringsGuid) &&
                                List->PackageLength == InFile.size() &&
                                std::memcmp(List, InFile.data(), InFile.size()) == 0;
}

std::vector<uint8_t> EngineRead(UINTN Index) {
  UINTN Size = 0;
  VOID *Data = VarRead(Index, &Size);
  std::vector<uint8_t> Bytes;
  if (Data != nullptr) {
    Bytes.assign(static_cast<uint8_t *>(Data), static_cast<uint8_t *>(Data) + Size);
    FreeAndNull(&Data);
  }
  return Bytes;
}

/// The engine's loader over the HII database the board filled.
void LoadFormSets(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  if (EFI_ERROR(PlatformLibInit(ImageHandle, SystemTable)) || EFI_ERROR(HiiLocateProtocols()) ||
      EFI_ERROR(LoadSetupData(ImageHandle)) || EFI_ERROR(ParseSetupData())) {
    return;
  }
  mSeen.Load = FormSetsLoadAll();
  mSeen.FormSets = gFormSetCount;
  mSeen.DynamicPageCount = gDynamicPageCount;
  UINT64 Recovery = (UINT64)(UINTN)sim::PlatformSetupFormSetHandle(sim::kBootRecoveryFormSetGuid);
  UINT64 Network = (UINT64)(UINTN)sim::PlatformSetupFormSetHandle(sim::kNetworkStackFormSetGuid);
  for (UINTN Row = 0; Row < gFormSetCount; Row++) {
    if (gFormSetTable[Row].HiiHandle == Recovery && Recovery != 0) {
      mSeen.RecoveryClass = gFormSetTable[Row].Class;
    }
  }
  for (UINT32 I = 0; I < PageTableGetCount(); I++) {
    PAGE_INFO *P = PageTableGetRecord(I);
    mSeen.RecoveryForm1 |= P->HiiHandle == Recovery && P->FormId == 1;
    mSeen.NetworkForm1 |= P->HiiHandle == Network && P->FormId == 1;
  }
  for (UINT32 I = 0; I < VarTableGetCount(); I++) {
    VARIABLE_INFO *V = VarTableGetInfo(I);
    if (V->HiiHandle == Recovery && (V->Flags & VARIABLE_FLAG_NAME_VALUE) != 0) {
      mSeen.NamedValues.push_back(V->Name);
      if (std::u16string(V->Name) == u"RecoveryDelay") {
        mSeen.RecoveryDelay = EngineRead(I);
      }
    }
    if (V->HiiHandle == Network && std::u16string(V->Name) == u"NetworkStackVar") {
      mSeen.NetworkStackVar = EngineRead(I);
    }
  }
  FormSetLoadCleanup();
  SetupDataFree();
  HiiHelpersCleanup();
  SupportLibCleanup();
  PlatformLibDone();
}

} // namespace

EFI_STATUS EFIAPI OrnDriverEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  mSeen.Entered = true;
  FindSetupData(ImageHandle, SystemTable->BootServices);
  CheckPackageList(ImageHandle, SystemTable->BootServices);
  LoadFormSets(ImageHandle, SystemTable);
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

  // As for an image with HII resources: the package list of its file.
  EXPECT_EQ(mSeen.PackageList, EFI_SUCCESS);
  EXPECT_TRUE(mSeen.ListIsTheFilesStrings);

  // The engine's loader finds the board's three form sets (and adds its main
  // page); each is parsed from its IFR.
  EXPECT_EQ(mSeen.Load, EFI_SUCCESS);
  EXPECT_EQ(mSeen.FormSets, 4u);
  EXPECT_EQ(mSeen.DynamicPageCount, 3u);
  EXPECT_EQ(mSeen.RecoveryClass, 0xF00C) << "the class the boot flow names";
  EXPECT_TRUE(mSeen.RecoveryForm1);
  EXPECT_TRUE(mSeen.NetworkForm1);
  // Each named value is a variable of its own; the engine reads it through
  // the platform driver's Config Access protocol.
  EXPECT_EQ(mSeen.NamedValues,
            (std::vector<std::u16string>{u"RecoveryAction", u"RecoveryRetries", u"RecoveryDelay",
                                         u"RecoveryWatchdog"}));
  EXPECT_EQ(mSeen.RecoveryDelay, (std::vector<uint8_t>{30, 0}));
  EXPECT_EQ(mSeen.NetworkStackVar, (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 1, 0}));
}

} // namespace
