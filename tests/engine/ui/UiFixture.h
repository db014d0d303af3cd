// The engine's text UI over a fresh hosted UEFI: runtime, HII with an engine
// package of the strings the popups read, the console (80 x 25 cell grid and
// the key-code protocol), the text screen buffers and one language row, all
// released before the pool balance is checked.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/ui/Dialogs.h"
#include "sim/console/Console.h"
#include "sim/hii/PackageBuilder.h"
#include "tests/engine/SupportFixture.h"

namespace engine_test {

/// Strings of the test's engine package.
enum : uint16_t {
  kStrPrompt = 200,  // "Name"
  kStrMessage = 201, // "Hello world"
  kStrTitle = 202,   // "Title"
  kStrItemA = 210,   // menu items
  kStrItemB = 211,
  kStrItemC = 212,
  kStrItemD = 213,
  kStrButton1 = 220, // caller's buttons
  kStrButton2 = 221,
  kStrButton3 = 222,
  kStrLong = 230,  // a 60-cell message
  kStrLines = 231, // three lines
  kStrPin = 240,   // text-box labels
  kStrUser = 241,
};

class UiTest : public SupportTest {
public:
  /// A head for a popup or control: the engine's package, flag bit 0, Opcode.
  static CONTROL_INFO Head(const void *Opcode, UINT16 ControlType = 0) {
    CONTROL_INFO Info = {};
    Info.HiiHandle = CONTROL_HANDLE_ENGINE;
    Info.Flags = CONTROL_FLAG_PARSED;
    Info.ControlType = ControlType;
    Info.Opcode = (UINT64)(UINTN)Opcode;
    return Info;
  }

protected:
  void SetUp() override {
    SupportTest::SetUp();
    sim::ConsoleOptions Options;
    Options.Graphics = false;
    Options.Pointer = false;
    ASSERT_EQ(sim::InstallConsoles(Options), EFI_SUCCESS);
    ASSERT_EQ(ScreenAllocBuffers(), EFI_SUCCESS);
    ScreenSetGeometry(80, 25);
    RegisterEngineStrings();
    mLanguage.AsciiCode = const_cast<CHAR8 *>("en-US");
    mLanguage.Code = const_cast<CHAR16 *>(u"en-US");
    mLanguage.Name = const_cast<CHAR16 *>(u"English");
    gLanguageTable = &mLanguage;
    gLanguageCount = 1;
    gControlConditionEvaluator = nullptr;
  }

  void TearDown() override {
    DlgInfoBoxCloseAll();
    if (gActionSource != nullptr) {
      ADD_FAILURE() << "a dialog left gActionSource behind";
      gActionSource->Methods->Destroy(gActionSource, TRUE);
      gActionSource = nullptr;
    }
    gControlConditionEvaluator = ControlEvalConditions;
    ScreenFreeBuffers();
    gLanguageTable = nullptr;
    gLanguageCount = 0;
    gEngineHiiHandle = nullptr;
    sim::ShutdownConsoles();
    SupportTest::TearDown();
  }

  void RegisterEngineStrings() {
    std::map<uint16_t, std::u16string> Strings = {
        {56, u"Ok"},
        {57, u"Cancel"},
        {58, u"Yes"},
        {59, u"No"},
        {71, u"ERROR"},
        {74, u"Invalid Input Range"},
        {118, u"ORN Progress Box"},
        {119, u"Message Box for Progress Update"},
        {kStrPrompt, u"Name"},
        {kStrMessage, u"Hello world"},
        {kStrTitle, u"Title"},
        {kStrItemA, u"Alpha"},
        {kStrItemB, u"Bravo"},
        {kStrItemC, u"Charlie"},
        {kStrItemD, u"Delta"},
        {kStrButton1, u"One"},
        {kStrButton2, u"Two"},
        {kStrButton3, u"Three"},
        {kStrLong, std::u16string(60, u'x')},
        {kStrLines, u"first line\r\nsecond\r\nthird one"},
        {kStrPin, u"PIN"},
        {kStrUser, u"User"},
    };
    for (int I = 0; I < 40; I++) {
      Strings[(uint16_t)(300 + I)] = u"Entry " + Number(I);
    }
    EFI_HII_DATABASE_PROTOCOL *Db = nullptr;
    ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Db), EFI_SUCCESS);
    EFI_GUID Guid = {0x7E57C0DE, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    std::vector<uint8_t> List =
        sim::BuildPackageList(Guid, {sim::BuildStringPackage("en-US", Strings)});
    ASSERT_EQ(Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr,
                                 &gEngineHiiHandle),
              EFI_SUCCESS);
  }

  static std::u16string Number(int N) {
    std::string S = std::to_string(N);
    return std::u16string(S.begin(), S.end());
  }

  /// Types keys into the keyboard buffer by their script names.
  static void Keys(const std::vector<std::string> &Names) {
    for (const std::string &Name : Names) {
      KEY_RECORD Key = {};
      std::string Error;
      ASSERT_TRUE(sim::ParseKeyName(Name, &Key, &Error)) << Error;
      ASSERT_TRUE(sim::PushKey(Key));
    }
  }

  /// The image's row as ASCII (other characters as '?').
  static std::string ImageRow(UINT64 Row) {
    std::string Out;
    for (UINT64 C = 0; C < gScreenColumns; C++) {
      CHAR16 Ch = gScreen->Cells[Row * gScreenColumns + C];
      Out += Ch < 0x80 ? (char)Ch : '?';
    }
    return Out;
  }

  static CHAR16 Cell(UINT64 Column, UINT64 Row) {
    return gScreen->Cells[Row * gScreenColumns + Column];
  }
  static UINT8 Attr(UINT64 Column, UINT64 Row) {
    return gScreen->Attributes[Row * gScreenColumns + Column];
  }

  /// True when Text appears on some row of the image.
  static bool ImageContains(const std::string &Text) {
    for (UINT64 Row = 0; Row < gScreenRows; Row++) {
      if (ImageRow(Row).find(Text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  LANGUAGE_ENTRY mLanguage = {};
};

} // namespace engine_test
