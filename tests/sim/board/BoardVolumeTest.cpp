// The default board's firmware volume, built by the tools at build time: the
// driver's own file with its image, its name, its setup data and its HII
// package list; the front end's fonts in a nested volume; the package lists
// of the board's other setup modules.
#include <cstring>
#include <string>
#include <vector>

#include "engine/setupdata/SetupDataLayout.h"
#include "platform/uefi/PiFirmwareVolume.h"
#include "platform/uefi/Protocol/FirmwareVolume2.h"
#include "resources/OrnSetupStringsGuid.h"
#include "sim/board/Board.h"
#include "sim/board/PlatformSetup.h"
#include "sim/hii/PackageBuilder.h"
#include "sim/runtime/SimRuntime.h"
#include "sim/storage/FirmwareVolume.h"
#include "tests/support/UefiFixture.h"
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
  std::vector<uint8_t> First, Second, Third, Fourth;
  ASSERT_EQ(Section(EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0, &First), EFI_SUCCESS);
  ASSERT_GE(First.size(), 16u);
  EXPECT_NE(std::memcmp(First.data(), &gOrnSetupDataSectionGuid, 16), 0);
  ASSERT_EQ(Section(EFI_SECTION_FREEFORM_SUBTYPE_GUID, 1, &Second), EFI_SUCCESS);
  ASSERT_GE(Second.size(), 16u + sizeof(SETUP_DATA_HEADER));
  ASSERT_EQ(std::memcmp(Second.data(), &gOrnSetupDataSectionGuid, 16), 0);
  // The package list comes after the setup data, so the engine's search for
  // its own section never reads it.
  ASSERT_EQ(Section(EFI_SECTION_FREEFORM_SUBTYPE_GUID, 2, &Third), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(Third.data(), &kHiiPackageListSectionGuid, 16), 0);
  EXPECT_EQ(Section(EFI_SECTION_FREEFORM_SUBTYPE_GUID, 3, &Fourth), EFI_NOT_FOUND);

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

TEST_F(BoardVolumeTest, TheDriversFileCarriesItsStringsInEveryBoardLanguage) {
  std::vector<uint8_t> List;
  ASSERT_TRUE(ReadFileHiiPackageList(Fv, kDriverFileGuid, &List));
  EXPECT_TRUE(CompareGuid(reinterpret_cast<const EFI_GUID *>(List.data()), &gOrnSetupStringsGuid));
  std::vector<std::vector<uint8_t>> Packages;
  ASSERT_TRUE(SplitPackageList(List.data(), List.size(), &Packages));
  std::string Languages;
  for (const std::vector<uint8_t> &P : Packages) {
    ASSERT_EQ(P[3], EFI_HII_PACKAGE_STRINGS);
    // The language tag follows the string package's fixed header.
    const char *Tag =
        reinterpret_cast<const char *>(P.data()) + EFI_HII_STRING_PACKAGE_HDR_FIXED_SIZE;
    Languages += (Languages.empty() ? "" : ";") + std::string(Tag);
  }
  EXPECT_EQ(Languages, "en-US;fr-FR;zh-cht;chs;ja-JP;de-DE;es-ES;ru-RU;ko-KR");
  // Another file has none.
  EXPECT_FALSE(ReadFileHiiPackageList(Fv, kBoardFvGuid, &List));
  EXPECT_TRUE(List.empty());
}

/// A TrueType face's glyph count (the 'maxp' table), 0 when Data is not one.
uint32_t GlyphCount(const std::vector<uint8_t> &Data) {
  auto U16 = [&](size_t At) { return At + 2 <= Data.size() ? Data[At] << 8 | Data[At + 1] : 0; };
  auto U32 = [&](size_t At) { return (uint32_t)U16(At) << 16 | (uint32_t)U16(At + 2); };
  // A collection ("ttcf") is counted by its first face; its offsets run from the file's start.
  size_t Face = U32(0) == 0x74746366 ? U32(12) : 0;
  if (Data.size() < Face + 12 || U32(Face) != 0x00010000) {
    return 0;
  }
  for (size_t T = 0, Count = U16(Face + 4); T < Count; T++) {
    size_t Entry = Face + 12 + 16 * T;
    if (std::memcmp(Data.data() + std::min(Entry, Data.size() - 4), "maxp", 4) == 0) {
      return U16(U32(Entry + 8) + 4);
    }
  }
  return 0;
}

TEST_F(BoardVolumeTest, TheFontsAreRawSectionsOfTheFilesTheFrontEndLooksFor) {
  // The front end reads each font file's raw section from whichever volume
  // holds it: here the nested fonts volume, installed on a handle of its own.
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(Bs->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &Count,
                                   &Handles),
            EFI_SUCCESS);
  std::vector<EFI_FIRMWARE_VOLUME2_PROTOCOL *> Volumes;
  for (UINTN I = 0; I < Count; I++) {
    VOID *Interface = nullptr;
    ASSERT_EQ(Bs->HandleProtocol(Handles[I], &gEfiFirmwareVolume2ProtocolGuid, &Interface),
              EFI_SUCCESS);
    Volumes.push_back(static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(Interface));
  }
  Bs->FreePool(Handles);
  ASSERT_GE(Volumes.size(), 2u);
  auto Read = [&](const EFI_GUID &File, uint8_t Type, std::vector<uint8_t> *Out) {
    for (EFI_FIRMWARE_VOLUME2_PROTOCOL *V : Volumes) {
      VOID *Buffer = nullptr;
      UINTN Size = 0;
      UINT32 Auth = 0;
      EFI_GUID Name = File;
      if (!EFI_ERROR(V->ReadSection(V, &Name, Type, 0, &Buffer, &Size, &Auth))) {
        const uint8_t *Bytes = static_cast<const uint8_t *>(Buffer);
        Out->assign(Bytes, Bytes + Size);
        Bs->FreePool(Buffer);
        return true;
      }
    }
    return false;
  };
  struct {
    EFI_GUID File;
    const char16_t *Name;
    uint32_t MinGlyphs;
  } Fonts[] = {
      // The Latin sans face under the built-in font's name.
      {{0x10131007, 0x9EDD, 0x469F, {0xA0, 0x7A, 0x6D, 0x87, 0x5C, 0x1F, 0xF8, 0x5F}},
       u"DroidSans.ttf",
       1000},
      // The CJK face: tens of thousands of glyphs.
      {{0x5C617E2E, 0xB148, 0x41C2, {0xA6, 0xBA, 0x88, 0x6B, 0xC6, 0xA0, 0x94, 0x20}},
       u"DroidSansFallback.ttf",
       20000},
      {{0xF1D5B606, 0xABF8, 0x4DD1, {0x93, 0xF3, 0x16, 0x5E, 0xFB, 0x07, 0xC8, 0xA1}},
       u"DroidSans-Bold.ttf",
       1000},
  };
  for (const auto &F : Fonts) {
    SCOPED_TRACE(Utf16ToUtf8(F.Name));
    std::vector<uint8_t> Face, Name;
    ASSERT_TRUE(Read(F.File, EFI_SECTION_RAW, &Face));
    EXPECT_GE(GlyphCount(Face), F.MinGlyphs);
    ASSERT_TRUE(Read(F.File, EFI_SECTION_USER_INTERFACE, &Name));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(Name.data())), F.Name);
  }
  // The fonts are not in the board's own volume: only their volume is.
  std::vector<uint8_t> Face;
  EFI_GUID Latin = Fonts[0].File;
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  UINT32 Auth = 0;
  EXPECT_EQ(Fv->ReadSection(Fv, &Latin, EFI_SECTION_RAW, 0, &Buffer, &Size, &Auth), EFI_NOT_FOUND);
}

TEST_F(BoardVolumeTest, TheModuleFilesCarryTheirFormSetsPackageLists) {
  const struct {
    const EFI_GUID *File;
    const EFI_GUID *FormSet;
  } Modules[] = {{&kBootRecoveryFileGuid, &kBootRecoveryFormSetGuid},
                 {&kNetworkStackFileGuid, &kNetworkStackFormSetGuid}};
  for (const auto &M : Modules) {
    SCOPED_TRACE(GuidToText(*M.FormSet));
    std::vector<uint8_t> List;
    ASSERT_TRUE(ReadFileHiiPackageList(Fv, *M.File, &List));
    EXPECT_TRUE(CompareGuid(reinterpret_cast<const EFI_GUID *>(List.data()), M.FormSet));
    std::vector<std::vector<uint8_t>> Packages;
    ASSERT_TRUE(SplitPackageList(List.data(), List.size(), &Packages));
    ASSERT_EQ(Packages.size(), 2u);
    EXPECT_EQ(Packages[0][3], EFI_HII_PACKAGE_FORMS);
    // The forms package's FORM_SET names the same GUID.
    ASSERT_GT(Packages[0].size(), 6u + sizeof(EFI_GUID));
    EXPECT_EQ(Packages[0][4], EFI_IFR_FORM_SET_OP);
    EXPECT_TRUE(CompareGuid(reinterpret_cast<const EFI_GUID *>(Packages[0].data() + 6), M.FormSet));
    EXPECT_EQ(Packages[1][3], EFI_HII_PACKAGE_STRINGS);
  }
}

} // namespace
} // namespace sim
