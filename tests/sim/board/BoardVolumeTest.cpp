// The default board's firmware volume, built by the tools at build time: the
// driver's own file with its image, its name and its setup data.
#include <cstring>
#include <string>
#include <vector>

#include "engine/SetupDataLayout.h"
#include "platform/uefi/PiFirmwareVolume.h"
#include "platform/uefi/Protocol/FirmwareVolume2.h"
#include "sim/board/Board.h"
#include "sim/runtime/SimRuntime.h"
#include "sim/storage/FirmwareVolume.h"
#include "tests/sim/SimFixture.h"
#include "tools/setupdata/SetupDataReader.h"

namespace sim {
namespace {

class BoardVolumeTest : public SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(RuntimeInit(), EFI_SUCCESS);
    ASSERT_EQ(SetUpDefaultBoard(BoardOptions()), EFI_SUCCESS);
    ASSERT_NE(BoardFirmwareVolumeHandle(), nullptr);
    ASSERT_EQ(Bs->HandleProtocol(BoardFirmwareVolumeHandle(), &gEfiFirmwareVolume2ProtocolGuid,
                                 reinterpret_cast<VOID **>(&Fv)),
              EFI_SUCCESS);
  }
  void TearDown() override {
    RuntimeShutdown();
    SimTest::TearDown();
  }

  /// ReadSection of the driver's file into a vector; the pool block is freed.
  EFI_STATUS Section(uint8_t Type, UINTN Instance, std::vector<uint8_t> *Out) {
    VOID *Buffer = nullptr;
    UINTN Size = 0;
    UINT32 Auth = 0;
    EFI_STATUS Status =
        Fv->ReadSection(Fv, &kDriverFileGuid, Type, Instance, &Buffer, &Size, &Auth);
    if (!EFI_ERROR(Status)) {
      const uint8_t *Bytes = static_cast<const uint8_t *>(Buffer);
      Out->assign(Bytes, Bytes + Size);
      Bs->FreePool(Buffer);
    }
    return Status;
  }

  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = nullptr;
};

TEST_F(BoardVolumeTest, TheVolumeHandleIsNamedByItsDevicePath) {
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(BoardFirmwareVolumeHandle(), &gEfiDevicePathProtocolGuid,
                               reinterpret_cast<VOID **>(&Path)),
            EFI_SUCCESS);
  std::vector<uint8_t> Expected = MakeDevicePath({FvNode(kBoardFvGuid)});
  EXPECT_EQ(std::memcmp(Path, Expected.data(), Expected.size()), 0);
}

TEST_F(BoardVolumeTest, TheDriversFileHoldsItsImageAndName) {
  std::vector<uint8_t> Image, Name;
  ASSERT_EQ(Section(EFI_SECTION_PE32, 0, &Image), EFI_SUCCESS);
  EXPECT_EQ(std::string(Image.begin(), Image.end()), "ORN-SIM-IMAGE\norn-setup\n");
  ASSERT_EQ(Section(EFI_SECTION_USER_INTERFACE, 0, &Name), EFI_SUCCESS);
  ASSERT_EQ(Name.size() % 2, 0u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(Name.data()), Name.size() / 2),
            std::u16string(u"OrnSetup", 9));
}

TEST_F(BoardVolumeTest, TheSetupDataIsTheSecondFreeformSectionFoundByItsGuid) {
  std::vector<uint8_t> First, Second, Third;
  ASSERT_EQ(Section(EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0, &First), EFI_SUCCESS);
  ASSERT_GE(First.size(), 16u);
  EXPECT_NE(std::memcmp(First.data(), &gOrnSetupDataSectionGuid, 16), 0);
  ASSERT_EQ(Section(EFI_SECTION_FREEFORM_SUBTYPE_GUID, 1, &Second), EFI_SUCCESS);
  ASSERT_GE(Second.size(), 16u + sizeof(SETUP_DATA_HEADER));
  ASSERT_EQ(std::memcmp(Second.data(), &gOrnSetupDataSectionGuid, 16), 0);
  EXPECT_EQ(Section(EFI_SECTION_FREEFORM_SUBTYPE_GUID, 2, &Third), EFI_NOT_FOUND);

  // The board's blob: a main page and every fixed variable at its index.
  std::vector<uint8_t> Blob(Second.begin() + 16, Second.end());
  setupdata::SetupDescription D = setupdata::ReadSetupData(Blob);
  ASSERT_FALSE(D.Pages.empty());
  ASSERT_FALSE(D.FormSets.empty());
  EXPECT_EQ(std::memcmp(&D.FormSets[D.Pages[0].FormSetIndex].Guid, &D.FormSetGuid, 16), 0)
      << "page 0 is the engine's own form set";
  struct Fixed {
    uint32_t Index;
    const char16_t *Name;
    uint16_t Size;
  };
  const Fixed Expected[] = {
      {VARIDX_LANGUAGE, u"PlatformLang", 6},
      {VARIDX_TIMEOUT, u"Timeout", 2},
      {VARIDX_USER_DEFAULTS, u"UserDefaults", 4},
      {VARIDX_ENGINE_SETTINGS, u"ORNHLXSetup", 81},
      {VARIDX_HDD_SECURITY, u"IDESecDev", 146},
      {VARIDX_BOOT_ORDER, u"BootOrder", 2},
      {VARIDX_LEGACY_DEV_ORDER, u"LegacyDevOrder", 0},
      {VARIDX_DYNAMIC_PAGE_COUNT, u"DynamicPageCount", 8},
      {VARIDX_DRIVER_ORDER, u"DriverOrder", 0},
  };
  ASSERT_GT(D.Variables.size(), (size_t)VARIDX_DRIVER_ORDER);
  for (const Fixed &F : Expected) {
    SCOPED_TRACE(F.Index);
    EXPECT_EQ(D.Variables[F.Index].Name, F.Name);
    EXPECT_EQ(D.Variables[F.Index].Size, F.Size);
    EXPECT_TRUE(D.Variables[F.Index].Flags & VARIABLE_FLAG_EFI_VARIABLE);
  }
  EXPECT_TRUE(CompareGuid(&D.Variables[VARIDX_TIMEOUT].Guid, &gEfiGlobalVariableGuid));
  EXPECT_FALSE(D.Guids.empty());
}

} // namespace
} // namespace sim
