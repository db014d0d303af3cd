// Order and language questions expanded from their template option: one
// option per boot option (hidden ones skipped under the build setting, the
// selected position flagged), the final "Disabled", the cached name ids,
// a legacy group's devices, and the language list moved into the engine's
// package.
#include <gtest/gtest.h>

#include "engine/HiiHelpers.h"
#include "platform/Memory.h"
#include "tests/engine/ui/BrowserFixture.h"

namespace engine_test {
namespace {

// One decoded option opcode of 8 bytes: the string id comes from bytes 2-3, the flags from byte 4
// and the value from bytes 6-7, low byte first. Byte 5, the value type, is not kept.
struct OPTION {
  uint16_t StringId;
  uint8_t Flags;
  uint16_t Value;
};

// Each test builds a question with OneOf, lets one of the SpecialExpand functions replace the
// opcode in its CONTROL_INFO, and decodes the result with Options. The boot list, the legacy group
// and the changed flag reach the expansion through globals, so a test sets them before the call.
class ControlOrderTest : public BrowserTest {
protected:
  void TearDown() override {
    // FreeAndNull clears only the loop's own pointer. mCopies keeps the old addresses and must not
    // be read after this loop.
    for (VOID *Copy : mCopies) {
      FreeAndNull(&Copy);
    }
    // These globals outlive the test. gLegacyExpandGroup may still point at a local of the
    // finished test body, so it has to be cleared before another test expands a question.
    gSuppressHiddenBootOptions = FALSE;
    gLegacyExpandGroup = nullptr;
    BrowserTest::TearDown();
  }

  /// ONE_OF at varstore offset 4 (u16 options) followed by its template option and END.
  CONTROL_INFO OneOf(uint16_t Prompt) {
    std::vector<uint8_t> Op = Question(EFI_IFR_ONE_OF_OP, 18, Prompt, kStrHelp);
    // The top bit of the length byte marks an opcode that opens a scope, and the low seven bits
    // remain the length: 18 becomes 0x92. The options and END that follow belong to that scope.
    Op[1] |= 0x80;
    Op[10] = 4;
    // The template carries string id 0x77 and value 0xAAAA, which no test expects, so a template
    // left in the expanded list would show up as a wrong entry.
    std::vector<uint8_t> Template = {EFI_IFR_ONE_OF_OPTION_OP, 8, 0x77, 0, 0, 1, 0xAA, 0xAA};
    Op.insert(Op.end(), Template.begin(), Template.end());
    Op.insert(Op.end(), {EFI_IFR_END_OP, 2});
    return Head(Keep(Op), CONTROL_TYPE_ONE_OF);
  }

  /// The options written behind the control's opcode (the copy is freed at tear-down).
  std::vector<OPTION> Options(const CONTROL_INFO &Info) {
    // Call this only after an expansion. The opcode is then recorded for freeing, which must not
    // happen to the buffer that OneOf built.
    const uint8_t *Op = reinterpret_cast<const uint8_t *>((UINTN)Info.Opcode);
    // Reading the same control twice must record its copy once, otherwise TearDown would free it
    // twice.
    if (std::find(mCopies.begin(), mCopies.end(), (VOID *)Op) == mCopies.end()) {
      mCopies.push_back((VOID *)Op);
    }
    std::vector<OPTION> Out;
    // The mask removes the scope bit, so 0x92 gives 18 and the first option is read at byte 18.
    // The walk ends at the first opcode that is not an option.
    for (const uint8_t *At = Op + (Op[1] & 0x7F); At[0] == EFI_IFR_ONE_OF_OPTION_OP;
         At += At[1] & 0x7F) {
      Out.push_back({(uint16_t)(At[2] | At[3] << 8), At[4], (uint16_t)(At[6] | At[7] << 8)});
    }
    // Counts a fixed 8 bytes per option: after an 18-byte question, three options put END at 18 +
    // 24 = 42. An option written with another length would make this check miss END.
    const uint8_t *End = Op + (Op[1] & 0x7F) + Out.size() * 8;
    EXPECT_EQ(End[0], EFI_IFR_END_OP);
    return Out;
  }

  static std::u16string String(EFI_HII_HANDLE Handle, uint16_t Id) {
    CHAR16 *S = HiiFetchString(Handle, Id, nullptr);
    // A missing string becomes a visible marker, so the comparison in the test fails with a
    // readable text instead of building a string from a null pointer.
    std::u16string Out = S != nullptr ? S : u"<none>";
    FreeAndNull(&S);
    return Out;
  }

  void SetBootOptions(std::vector<BOOT_OPTION> Options) {
    // The global points into mBoot and not at a copy, so a test can edit mBoot afterwards and the
    // next expansion sees the change.
    mBoot = std::move(Options);
    gBootOptions = mBoot.data();
    gBootOptionCount = mBoot.size();
  }

  std::vector<BOOT_OPTION> mBoot;
  std::vector<VOID *> mCopies;
};

BOOT_OPTION Option(uint16_t Number, const CHAR16 *Name, uint32_t Attributes = 1) {
  BOOT_OPTION O = {};
  O.OptionNumber = Number;
  O.Attributes = Attributes;
  O.Description = const_cast<CHAR16 *>(Name);
  return O;
}

TEST_F(ControlOrderTest, BootOrderListsEveryOptionThenDisabled) {
  gBootDisabledMarker = 0xFFFF;
  SetBootOptions({Option(3, u"Disk"), Option(1, u"Network"), Option(7, u"Shell")});
  CONTROL_INFO Info = OneOf(kStrPromptBase);
  SpecialExpandBootOrder(&Info, 1);
  std::vector<OPTION> List = Options(Info);
  ASSERT_EQ(List.size(), 4u);
  // The values are the option numbers in list order, 3, 1, 7, and are not sorted.
  EXPECT_EQ(List[0].Value, 3);
  EXPECT_EQ(List[1].Value, 1);
  EXPECT_EQ(List[2].Value, 7);
  EXPECT_EQ(List[3].Value, 0xFFFF);
  EXPECT_EQ(List[0].Flags, 0x01);
  // Position 1 was passed as the selection, so only this entry gets 0x10 on top of the 0x01 that
  // the others have.
  EXPECT_EQ(List[1].Flags, 0x11) << "the selected position";
  EXPECT_EQ(List[3].Flags, 0x01);
  EXPECT_EQ(String(HII_HANDLE_ENGINE, List[0].StringId), u"Disk");
  EXPECT_EQ(String(HII_HANDLE_ENGINE, List[2].StringId), u"Shell");
  EXPECT_EQ(String(HII_HANDLE_ENGINE, List[3].StringId), u"Disabled");
  EXPECT_EQ(Info.HelpStringId, kStrHelp);

  // Again without a setting change: the same ids; a renamed option keeps its id.
  mBoot[2].Description = const_cast<CHAR16 *>(u"UEFI Shell");
  // With no change flagged, the expansion reuses the string ids of the first run. The renamed
  // third option shows that the text behind a reused id is still updated.
  gValuesChanged = FALSE;
  CONTROL_INFO Again = OneOf(kStrPromptBase);
  SpecialExpandBootOrder(&Again, 0);
  std::vector<OPTION> Second = Options(Again);
  ASSERT_EQ(Second.size(), 4u);
  EXPECT_EQ(Second[0].StringId, List[0].StringId);
  EXPECT_EQ(Second[2].StringId, List[2].StringId);
  EXPECT_EQ(String(HII_HANDLE_ENGINE, Second[2].StringId), u"UEFI Shell");
  // The selection now is position 0, so the flag follows the argument of this call and is not
  // remembered with the cached ids.
  EXPECT_EQ(Second[0].Flags, 0x11);
  // After a change every name is added anew.
  gValuesChanged = TRUE;
  CONTROL_INFO Third = OneOf(kStrPromptBase);
  SpecialExpandBootOrder(&Third, 0);
  EXPECT_NE(Options(Third)[0].StringId, List[0].StringId);
  gValuesChanged = FALSE;
}

TEST_F(ControlOrderTest, HiddenOptionsAreSkippedButPositionsStillCountThem) {
  gBootDisabledMarker = 0xFFFF;
  SetBootOptions({Option(1, u"Hidden", 1 | BOOT_OPTION_ATTRIBUTE_HIDDEN), Option(2, u"Disk"),
                  Option(4, u"Usb")});
  gSuppressHiddenBootOptions = TRUE;
  CONTROL_INFO Info = OneOf(kStrPromptBase);
  SpecialExpandBootOrder(&Info, 2);
  std::vector<OPTION> List = Options(Info);
  ASSERT_EQ(List.size(), 3u);
  // The hidden option at position 0 leaves no entry, so Disk at position 1 becomes the first one.
  EXPECT_EQ(List[0].Value, 2);
  EXPECT_EQ(List[1].Value, 4);
  // Usb is position 2 of the boot options but entry 1 of the expanded list. Comparing the
  // selection with the entry number would flag nothing here.
  EXPECT_EQ(List[1].Flags, 0x11) << "position 2 of the option list";
  // Without options only "Disabled" is left.
  SetBootOptions({});
  CONTROL_INFO Empty = OneOf(kStrPromptBase);
  SpecialExpandBootOrder(&Empty, 0);
  List = Options(Empty);
  ASSERT_EQ(List.size(), 1u);
  EXPECT_EQ(List[0].Value, 0xFFFF);
  EXPECT_EQ(String(HII_HANDLE_ENGINE, List[0].StringId), u"Disabled");
}

TEST_F(ControlOrderTest, ALegacyGroupMovesTheQuestionOntoItsDeviceList) {
  gBootDisabledMarker = 0xFFFF;
  LEGACY_DEVICE_ENTRY Devices[2] = {};
  Devices[0].BbsIndex = 5;
  // Twelve bytes are five UTF-16 characters and their terminator.
  memcpy(Devices[0].Name, u"SATA0", 12);
  Devices[1].BbsIndex = 9;
  memcpy(Devices[1].Name, u"SATA1", 12);
  BOOT_OPTION Group = Option(0x10, u"Hard disks");
  Group.GroupOffset = 0x20;
  Group.DeviceCount = 2;
  Group.Devices = Devices;
  gLegacyExpandGroup = &Group;
  CONTROL_INFO Info = OneOf(kStrPromptBase);
  SpecialExpandLegacyDevOrder(&Info, 1);
  std::vector<OPTION> List = Options(Info);
  ASSERT_EQ(List.size(), 3u);
  // The option values are the BbsIndex numbers of the devices, not their positions in the array.
  EXPECT_EQ(List[0].Value, 5);
  EXPECT_EQ(List[1].Value, 9);
  EXPECT_EQ(List[1].Flags, 0x11);
  EXPECT_EQ(String(HII_HANDLE_ENGINE, List[1].StringId), u"SATA1");
  const uint8_t *Op = reinterpret_cast<const uint8_t *>((UINTN)Info.Opcode);
  // The question started at offset 4. Adding the group's offset 0x20 and the 6 bytes in front of
  // its device list gives 42.
  EXPECT_EQ(Op[10] | Op[11] << 8, 4 + 0x20 + 6) << "past the group's type and length";
}

TEST_F(ControlOrderTest, TheLanguageListBelongsToTheEnginePackageAfterwards) {
  // Both rows start as copies of the fixture's language. Only the codes of the second one are
  // changed, so the two share the remaining fields.
  LANGUAGE_ENTRY Rows[2] = {mLanguage, mLanguage};
  Rows[1].Code = const_cast<CHAR16 *>(u"fr-FR");
  Rows[1].AsciiCode = const_cast<CHAR8 *>("fr-FR");
  gLanguageTable = Rows;
  gLanguageCount = 2;
  // The control lives in a driver's package of its own.
  EFI_HII_DATABASE_PROTOCOL *Db = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Db), EFI_SUCCESS);
  EFI_GUID Guid = {0x7E57C0DE, 7, 7, {3, 4, 5, 6, 7, 8, 9, 10}};
  std::vector<uint8_t> List = sim::BuildPackageList(
      Guid, {sim::BuildStringPackage("en-US", {{1, u"Language"}, {2, u"Pick one"}})});
  EFI_HII_HANDLE Driver = nullptr;
  ASSERT_EQ(
      Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr, &Driver),
      EFI_SUCCESS);
  // Prompt 1 and help 2 are ids in the driver's package built above and mean something else in the
  // engine's package. No END is appended here, yet Options still expects one behind the expanded
  // list.
  std::vector<uint8_t> Op = Question(EFI_IFR_ONE_OF_OP, 18, 1, 2);
  Op[1] |= 0x80;
  std::vector<uint8_t> Template = {EFI_IFR_ONE_OF_OPTION_OP, 8, 0, 0, 0, 1, 0, 0};
  Op.insert(Op.end(), Template.begin(), Template.end());
  CONTROL_INFO Info = Head(Keep(Op), CONTROL_TYPE_ONE_OF);
  Info.HiiHandle = (UINT64)(UINTN)Driver;
  Info.HelpStringId = 2;
  SpecialExpandLanguages(&Info);
  std::vector<OPTION> Languages = Options(Info);
  ASSERT_EQ(Languages.size(), 2u);
  // The value of a language option is its row in the table.
  EXPECT_EQ(Languages[1].Value, 1);
  EXPECT_EQ(Languages[0].Flags, 0x01);
  EXPECT_EQ(Languages[0].StringId, Rows[0].NameId);
  EXPECT_EQ(String(HII_HANDLE_ENGINE, Languages[0].StringId), u"English");
  // Once the handle changes, every string id of the control is looked up in the engine's package.
  // The prompt and help must therefore have been given ids there, which the next checks resolve.
  EXPECT_EQ(Info.HiiHandle, (UINT64)(UINTN)gEngineHiiHandle);
  const uint8_t *Copied = reinterpret_cast<const uint8_t *>((UINTN)Info.Opcode);
  EXPECT_EQ(String(gEngineHiiHandle, (uint16_t)(Copied[2] | Copied[3] << 8)), u"Language");
  EXPECT_EQ(String(gEngineHiiHandle, Info.HelpStringId), u"Pick one");
  Db->RemovePackageList(Db, Driver);
  // Rows is a local array, so the global must point at the fixture's entry again before the test
  // returns.
  gLanguageTable = &mLanguage;
  gLanguageCount = 1;
}

} // namespace
} // namespace engine_test
