// The version line: outside sign-on text is never a format of anything but
// numbers, the firmware-info record fills the template, the sign-on shows
// it as the first POST message, and the sign-on set-up survives a hostile
// sign-on record in the firmware volume.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/Services.h"
#include "engine/ui/TextApp.h"
#include "engine/ui/TextScreen.h"
#include "sim/hii/PackageBuilder.h"
#include "sim/console/Console.h"
#include "sim/storage/FirmwareVolume.h"
#include "tests/boot/PostFixture.h"
#include "tools/fvbuild/FvBuild.h"

namespace post_test {
namespace {

std::u16string Line(const char16_t *Template) {
  CHAR16 Buffer[64];
  WideFormatNumbers(Buffer, 64, Template, 2, 0x17, 0x1246, 0x2019);
  return std::u16string(Buffer);
}

TEST(PostVersionLine, FormatsOnlyTemplatesOfNumbers) {
  struct Case {
    const char16_t *Template;
    const char16_t *Expected;
  } Cases[] = {
      {u"Version %x.%02x.%04x. (C) %04x", u"Version 2.17.1246. (C) 2019"},
      {u"100%% %d", u"100% 2"},
      {u"%s%s%s%s", u"%s%s%s%s"},     // a string argument would read a number as a pointer
      {u"%x%x%x%x%x", u"%x%x%x%x%x"}, // a fifth number was never passed
      {u"%0999x", u"%0999x"},         // a width that could run past the line
      {u"%lx %p %*x", u"%lx %p %*x"}, // 64-bit, pointer and width arguments
      {u"trailing %", u"trailing %"},
      {u"", u""},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Line(C.Template), std::u16string(C.Expected));
  }
  CHAR16 Small[8];
  WideFormatNumbers(Small, 8, u"Version %x.%02x", 2, 0x17, 0, 0);
  EXPECT_EQ(std::u16string(Small), u"Version") << "cut at the buffer, terminated";
}

struct FakeInfo {
  ORN_FIRMWARE_INFO_PROTOCOL Protocol;
  std::string Record;
  EFI_STATUS Status = EFI_SUCCESS;
};
FakeInfo *gInfo = nullptr;

EFI_STATUS EFIAPI InfoGetItem(UINTN Item, VOID **Data, UINTN *Size) {
  if (Item != FIRMWARE_INFO_ITEM_VERSION) {
    return EFI_NOT_FOUND;
  }
  *Data = gInfo->Record.data();
  *Size = gInfo->Record.size();
  return gInfo->Status;
}

class SignOn : public PostTest {
protected:
  void InstallInfo(const std::string &Record) {
    Info.Protocol = {{nullptr, nullptr, nullptr}, InfoGetItem};
    Info.Record = Record;
    gInfo = &Info;
    ASSERT_EQ(Bs->InstallProtocolInterface(&InfoHandle, &gOrnFirmwareInfoProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &Info.Protocol),
              EFI_SUCCESS);
  }
  void TearDown() override {
    if (ConsolesUp) {
      ScreenFreeBuffers();
      sim::ShutdownConsoles();
    }
    if (InfoHandle != nullptr) {
      Bs->UninstallProtocolInterface(InfoHandle, &gOrnFirmwareInfoProtocolGuid, &Info.Protocol);
    }
    if (FvHandle != nullptr) {
      sim::UninstallFirmwareVolume(FvHandle);
    }
    gInfo = nullptr;
    PostTest::TearDown();
  }

  static CHAR16 *PoolText(const char16_t *Text) {
    size_t Bytes = (std::char_traits<char16_t>::length(Text) + 1) * sizeof(CHAR16);
    CHAR16 *Copy = static_cast<CHAR16 *>(MemAlloc(Bytes));
    std::memcpy(Copy, Text, Bytes);
    return Copy;
  }

  /// A firmware volume whose sign-on file holds Record in a freeform section.
  void InstallSignOnVolume(const std::vector<uint8_t> &Record) {
    fvbuild::Volume Volume;
    fvbuild::File File;
    File.Name = gOrnSignOnFileGuid;
    // A section of another sub-type comes first and must be passed over.
    File.Sections.push_back(fvbuild::FreeformSection(kFormSetB, {1, 2, 3}));
    File.Sections.push_back(fvbuild::FreeformSection(gOrnSignOnSectionGuid, Record));
    Volume.Files.push_back(File);
    EFI_GUID Name = kFormSetD;
    ASSERT_EQ(sim::InstallFirmwareVolume(fvbuild::BuildVolume(Volume), &Name, &FvHandle),
              EFI_SUCCESS);
  }

  /// The text console of a board without graphics, and the engine's screen over it.
  void InstallTextConsole() {
    sim::ConsoleOptions Options;
    Options.Graphics = false;
    Options.Pointer = false;
    ASSERT_EQ(sim::InstallConsoles(Options), EFI_SUCCESS);
    ConsolesUp = true;
    ASSERT_EQ(ScreenAllocBuffers(), EFI_SUCCESS);
    ScreenSetGeometry(80, 25);
    PostResetMessageWindow();
  }

  /// A sign-on record: its version and the two strings.
  static std::vector<uint8_t> SignOnRecord(const char *First, const char *Second) {
    std::vector<uint8_t> Record = {'$', 'S', 'G', 'N', '$', 2, 0, 0};
    Record.insert(Record.end(), First, First + std::strlen(First) + 1);
    Record.insert(Record.end(), Second, Second + std::strlen(Second) + 1);
    return Record;
  }

  FakeInfo Info;
  EFI_HANDLE InfoHandle = nullptr;
  bool ConsolesUp = false;
  EFI_HANDLE FvHandle = nullptr;
};

TEST_F(SignOn, TheFirmwareInfoRecordFillsTheTemplate) {
  InstallInfo("3.05.0042.2026");
  CHAR16 *Text = PoolText(u"Version %x.%02x.%04x (C) %04x");
  ASSERT_EQ(PostFormatVersion(&Text), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Text), u"Version 3.05.0042 (C) 2026");
  FreeAndNull(&Text);
}

TEST_F(SignOn, AShortOrNonNumericRecordOrAHostileTemplateIsRefused) {
  InstallInfo("3.05.00");
  CHAR16 *Text = PoolText(u"Version %x.%02x.%04x (C) %04x");
  EXPECT_EQ(PostFormatVersion(&Text), EFI_COMPROMISED_DATA);
  Info.Record = "3.05.00x2.2026";
  EXPECT_EQ(PostFormatVersion(&Text), EFI_COMPROMISED_DATA);
  EXPECT_EQ(std::u16string(Text), u"Version %x.%02x.%04x (C) %04x") << "left as it was";
  FreeAndNull(&Text);
  Text = PoolText(u"Version %s");
  Info.Record = "3.05.0042.2026";
  EXPECT_EQ(PostFormatVersion(&Text), EFI_INVALID_PARAMETER);
  FreeAndNull(&Text);
  EXPECT_EQ(PostFormatVersion(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(SignOn, WithoutTheProtocolTheLookupFailureIsReturned) {
  CHAR16 *Text = PoolText(u"Version %x");
  EXPECT_EQ(PostFormatVersion(&Text), EFI_NOT_FOUND);
  FreeAndNull(&Text);
}

// Strings 4 (version) and 3 (setup title) of every language: the firmware
// record's version when there is one, else the built-in one, and the build
// year; a template that is not numbers only is stored back as it is.
TEST_F(SignOn, VersionAndTitleLinesAreFilledInEveryLanguage) {
  EFI_HII_DATABASE_PROTOCOL *Db = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Db), EFI_SUCCESS);
  const char16_t *VersionTemplate = u"Version %x.%02x.%04x. (C) %04x";
  std::vector<uint8_t> List = sim::BuildPackageList(
      kFormSetD, {sim::BuildStringPackage("en-US", {{3, u"Setup (C) %04x"}, {4, VersionTemplate}}),
                  sim::BuildStringPackage("fr-FR", {{3, u"Config (C) %04x"}, {4, u"%s hostile"}})});
  EFI_HII_HANDLE Handle = nullptr;
  ASSERT_EQ(
      Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr, &Handle),
      EFI_SUCCESS);
  LANGUAGE_ENTRY Rows[2] = {};
  Rows[0].Code = const_cast<CHAR16 *>(u"en-US");
  Rows[1].Code = const_cast<CHAR16 *>(u"fr-FR");
  gLanguageTable = Rows;
  gLanguageCount = 2;
  gEngineHiiHandle = Handle;
  auto Read = [&](EFI_STRING_ID Id, const char16_t *Language) {
    CHAR16 *Text = HiiFetchString(Handle, Id, Language);
    std::u16string Out = Text != nullptr ? std::u16string(Text) : u"<none>";
    FreeAndNull(&Text);
    return Out;
  };

  EngineSetBootServices(nullptr);
  UiFillVersionStrings();
  EXPECT_EQ(Read(4, u"en-US"), u"Version 2.17.1246. (C) 2019");
  EXPECT_EQ(Read(3, u"en-US"), u"Setup (C) 2019");
  EXPECT_EQ(Read(4, u"fr-FR"), u"%s hostile");
  EXPECT_EQ(Read(3, u"fr-FR"), u"Config (C) 2019");
  UiFillVersionStrings();
  EXPECT_EQ(Read(3, u"en-US"), u"Setup (C) 2019") << "a filled line stays as it is";

  HiiStoreString(Handle, 4, u"en-US", VersionTemplate);
  InstallInfo("3.05.0042.2026");
  ENGINE_BOOT_SERVICES Services = {};
  Services.FormatVersion = PostFormatVersion;
  EngineSetBootServices(&Services);
  PostUpdateVersionStrings();
  EXPECT_EQ(Read(4, u"en-US"), u"Version 3.05.0042. (C) 2026");

  EngineSetBootServices(nullptr);
  gEngineHiiHandle = nullptr;
  gLanguageTable = nullptr;
  gLanguageCount = 0;
  Db->RemovePackageList(Db, Handle);
}

TEST_F(SignOn, TheSignOnLineIsShownAsTheFirstPostMessage) {
  InstallSignOnVolume(SignOnRecord("Board firmware %x.%02x.%04x (%04x)", "second"));
  InstallTextConsole();
  EXPECT_EQ(PostShowSignOn(), EFI_SUCCESS);
  EXPECT_TRUE(sim::TextScreenContains("Board firmware 2.17.1246 (2019)"))
      << sim::TextScreenString();
  EXPECT_FALSE(sim::TextScreenContains("second")) << "only the first string is the line";
  EXPECT_EQ(gPostCursorRow, 1u) << "the next POST message goes below it";
}

TEST_F(SignOn, AHostileSignOnRecordIsNeverUsedAsAFormat) {
  // Were it a format, each %s would read one of the four numbers as a pointer.
  InstallSignOnVolume(SignOnRecord("%s%s%s%s%s%n", "second"));
  InstallTextConsole();
  EXPECT_EQ(PostShowSignOn(), EFI_SUCCESS);
  EXPECT_TRUE(sim::TextScreenContains("%s%s%s%s%s%n")) << "shown as the text it is";
}

TEST_F(SignOn, TruncatedSignOnRecordsAreIgnored) {
  // The first string runs to the end of the section without its terminator.
  std::vector<uint8_t> Record = {'$', 'S', 'G', 'N', '$', 2, 0, 0, 'V', '%', 'x'};
  InstallSignOnVolume(Record);
  EXPECT_EQ(PostShowSignOn(), EFI_SUCCESS);
}

} // namespace
} // namespace post_test
