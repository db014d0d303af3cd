// Special setup actions run from controls whose condition names a GUID-table
// varstore, and the deletion of boot and driver options from setup.
#include "boot/bootmgr/SetupActions.h"

#include "boot/bootmgr/DriverHealth.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "engine/vars/Save.h"
#include "engine/setupdata/Tables.h"
#include "engine/Services.h"
#include "platform/uefi/HiiIfr.h"
#include "sim/board/Board.h"
#include "sim/storage/FileSystem.h"
#include "tests/boot/BootMenuTestFixture.h"
#include "tests/support/UsbStick.h"

namespace boot_test {
namespace {

// Each test fills a simulated board with options and variables, loads the caches, runs one action
// or deletion and checks what it left: names in gBooted, cached and stored variables, log lines or
// screen text. An action is found through a chain: the condition names a question, the page
// control with that question names a varstore, and the varstore's GUID selects a record with kind
// and flags. LoadSpecial builds that chain and must run before Special. The deletion tests compare
// cache and store separately, because a deletion changes the cache and only a save carries it to
// the store.
constexpr EFI_GUID SpecialGuid(uint8_t N) {
  return {0x5BEC1A10u + N, 0x1234, 0x4321, {0x8A, 0xBC, 0, 0, 0, 0, 0, N}};
}

// One special varstore per action; its question is the N-th of page 0.
enum : uint8_t { kOverride, kCommand, kPaths, kLegacy, kHealth, kUnknown, kPlain, kSpecialCount };
constexpr UINT32 kFirstSpecialVariable = 30;
// Above 0xFF, so both bytes of a question ID matter in the opcodes: question 2 is 0x103, written
// as 0x03, 0x01.
constexpr UINT16 kFirstQuestion = 0x101;

// Index 0 counts CommandFive and index 1 CommandFlash, the reverse of their order in kCommands.
int gCommandRuns[2] = {};
EFI_STATUS EFIAPI CommandFive(VOID) {
  gCommandRuns[0]++;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI CommandFlash(VOID) {
  gCommandRuns[1]++;
  return EFI_SUCCESS;
}
// The low byte of 0x305 is 5, so parameter 5 picks the second row; 39 is 0x27, so parameter 9
// picks none. The SETUP_COMMAND_END row closes the table, which is handed over without a count.
const SETUP_COMMAND kCommands[] = {
    {39, CommandFlash}, {0x305, CommandFive}, {SETUP_COMMAND_END, nullptr}};

class SetupActionsTest : public MenuTest {
protected:
  void SetUp() override {
    MenuTest::SetUp();
    gCommandRuns[0] = gCommandRuns[1] = 0;
  }

  void TearDown() override {
    // Stick stays empty in tests that install no stick. With the error_code argument, a folder
    // that cannot be removed does not throw out of the tear-down.
    if (!Stick.empty()) {
      std::error_code Error;
      std::filesystem::remove_all(Stick, Error);
    }
    MenuTest::TearDown();
  }

  /// Options, the special varstores and their GUID records, then the cache.
  void LoadSpecial() {
    B.AddPage(0, 7, 0x30);
    for (uint8_t N = 0; N < kSpecialCount; N++) {
      // The names run from SpecialA for kOverride to SpecialG for kPlain, at indexes 30 to 36. The
      // control added in the same pass takes the same index, so control N of page 0 leads to the
      // varstore of action N.
      B.AddVariable(kFirstSpecialVariable + N, u"Special" + std::u16string(1, u'A' + N),
                    SpecialGuid(N), 2)
          .Flags = VARIABLE_FLAG_EFI_VARIABLE;
      B.AddControl(0).VariableIndex = kFirstSpecialVariable + N;
    }
    B.AddGuid(SpecialGuid(kOverride), SPECIAL_KIND_BOOT_OVERRIDE, SPECIAL_FLAG_BY_KIND);
    B.AddGuid(SpecialGuid(kCommand), SPECIAL_KIND_COMMAND, SPECIAL_FLAG_BY_KIND);
    // Found by its flag instead of a kind, which is 0 here; the text lists the paths in the order
    // they are tried, separated by a bar.
    B.AddGuid(SpecialGuid(kPaths), 0, SPECIAL_FLAG_BOOT_FILE_PATHS).Text =
        u"\\EFI\\a.efi|\\EFI\\b.efi";
    B.AddGuid(SpecialGuid(kLegacy), SPECIAL_KIND_LEGACY_GROUP, SPECIAL_FLAG_BY_KIND);
    B.AddGuid(SpecialGuid(kHealth), SPECIAL_KIND_DRIVER_HEALTH_LIST, SPECIAL_FLAG_BY_KIND);
    // Has a record, unlike kPlain, but of a kind with no action, so the lookup succeeds and the
    // action must still return FALSE.
    B.AddGuid(SpecialGuid(kUnknown), 99, SPECIAL_FLAG_BY_KIND);
    // kPlain's varstore has no record: its controls are not special.
    B.AddVariable(VARIDX_HDD_SECURITY, u"IDESecDev", kBootManagerGuid, 0);
    Load();
    // The questions the conditions test: one checkbox per special varstore.
    PAGE_INFO *Page = PageTableGetRecord(0);
    ASSERT_NE(Page, nullptr);
    // The page controls keep raw addresses of these inner buffers, so the vector is a fixture
    // member and must stay unchanged once the loop has run.
    Questions.resize(kSpecialCount);
    for (uint8_t N = 0; N < kSpecialCount; N++) {
      uint16_t Qid = (uint16_t)(kFirstQuestion + N);
      // The question ID sits in bytes 6 and 7, low byte first, behind the prompt and help IDs.
      Questions[N] = {EFI_IFR_CHECKBOX_OP,
                      15,
                      0,
                      0,
                      0,
                      0,
                      (uint8_t)Qid,
                      (uint8_t)(Qid >> 8),
                      1,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0};
      PageGetControl(Page, N)->Opcode = (UINT64)(UINTN)Questions[N].data();
    }
  }

  /// A control shown when question N equals Value: SUPPRESS_IF over EQ_ID_VAL.
  CONTROL_INFO Special(uint8_t N, uint16_t Value) {
    uint16_t Qid = (uint16_t)(kFirstQuestion + N);
    // Controls made earlier in a test stay valid when Ifr grows: the outer vector moves its
    // elements, and their byte buffers keep their addresses. In 0x82 the low bits give the length
    // 2 and the top bit opens a scope.
    Ifr.push_back({EFI_IFR_SUPPRESS_IF_OP, 0x82, EFI_IFR_EQ_ID_VAL_OP, 6, (uint8_t)Qid,
                   (uint8_t)(Qid >> 8), (uint8_t)Value, (uint8_t)(Value >> 8), EFI_IFR_END_OP, 2,
                   EFI_IFR_ACTION_OP, 2});
    CONTROL_INFO Control = {};
    Control.HiiHandle = PageTableGetRecord(0)->HiiHandle;
    Control.PageIndex = 0;
    Control.Condition = (UINT64)(UINTN)Ifr.back().data();
    // SUPPRESS_IF takes 2 bytes, EQ_ID_VAL 6 and END 2, so offset 10 is the ACTION opcode.
    Control.Opcode = Control.Condition + 10;
    return Control;
  }

  /// A USB stick over a fresh host folder holding Files.
  void InstallStick(std::initializer_list<std::pair<std::string, std::string>> Files) {
    Stick = support::MakeStickFolder("orn-actions-stick-", Files);
    ASSERT_FALSE(Stick.empty());
    support::InstallStickFolder(Stick, sim::DefaultUsbPath());
  }

  // Lists attempts, not successes: a file that is missing from the stick still shows up. The
  // search at position 0 only accepts lines that begin with the prefix.
  static std::vector<std::string> LoadedFiles() {
    std::vector<std::string> Out;
    for (const std::string &Line : sim::LogLines()) {
      if (Line.rfind("image: LoadImage", 0) == 0) {
        Out.push_back(Line);
      }
    }
    return Out;
  }

  std::vector<std::vector<uint8_t>> Questions;
  std::vector<std::vector<uint8_t>> Ifr;
  std::string Stick;
};

TEST_F(SetupActionsTest, BootOverrideBootsTheParametersItemUnlessBlocked) {
  AddOption(0, u"Alpha");
  AddOption(1, u"Bravo");
  LoadSpecial();
  // The value compared in the condition serves as the action's parameter; 1 picks Bravo, whose
  // number and position are both 1.
  CONTROL_INFO Control = Special(kOverride, 1);
  EXPECT_TRUE(SpecialRunAction(&Control));
  EXPECT_EQ(gBooted, std::vector<std::string>({"Bravo"}));
  // While booting is blocked the override still counts as carried out.
  gBootBlocked = TRUE;
  EXPECT_TRUE(SpecialRunAction(&Control));
  EXPECT_EQ(gBooted.size(), 1u);
}

TEST_F(SetupActionsTest, BootOverrideWithChangesPendingSavesAndLeavesInstead) {
  AddOption(0, u"Alpha");
  LoadSpecial();
  gSavePending = TRUE;
  Keys({"Enter"}); // the save-and-reset confirmation
  // Item 0 exists and nothing blocks booting, so an empty gBooted can only come from the pending
  // changes.
  CONTROL_INFO Control = Special(kOverride, 0);
  EXPECT_TRUE(SpecialRunAction(&Control));
  EXPECT_TRUE(gBooted.empty());
  EXPECT_TRUE(gSetupExitRequested);
}

TEST_F(SetupActionsTest, CommandRunsTheRowWhoseLowByteMatches) {
  LoadSpecial();
  // All three runs return TRUE, whether the table is absent, a row matches or none does, so only
  // the counters show that a command ran.
  CONTROL_INFO Five = Special(kCommand, 5);
  EXPECT_TRUE(SpecialRunAction(&Five)) << "without a table the command does nothing";
  gCommandTable = kCommands;
  EXPECT_TRUE(SpecialRunAction(&Five));
  CONTROL_INFO Unknown = Special(kCommand, 9);
  EXPECT_TRUE(SpecialRunAction(&Unknown));
  EXPECT_EQ(gCommandRuns[0], 1);
  EXPECT_EQ(gCommandRuns[1], 0);
}

TEST_F(SetupActionsTest, FilePathsAreTriedInTurnUntilOneStarts) {
  LoadSpecial();
  // Only the second path exists, so a.efi has to fail before b.efi starts, and that first failure
  // must not raise the warning.
  InstallStick({{"EFI/b.efi", "record"}});
  CONTROL_INFO Control = Special(kPaths, 0);
  EXPECT_TRUE(SpecialRunAction(&Control));
  EXPECT_EQ(gBooted.size(), 1u);
  std::vector<std::string> Loaded = LoadedFiles();
  ASSERT_GE(Loaded.size(), 2u);
  EXPECT_NE(Loaded.front().find("a.efi"), std::string::npos) << Loaded.front();
  EXPECT_NE(Loaded.back().find("b.efi"), std::string::npos) << Loaded.back();
  EXPECT_FALSE(Logged("WARNING"));
}

TEST_F(SetupActionsTest, FailedFileBootWarnsOverTheRestoredScreen) {
  LoadSpecial();
  // Drawn first so that the check of these 21 characters can tell whether the warning gave the
  // screen back. No stick is installed, so both paths fail.
  ScreenDrawString(0, 0, const_cast<CHAR16 *>(u"page under the action"), 0x07);
  Keys({"Enter"});
  CONTROL_INFO Control = Special(kPaths, 0);
  EXPECT_FALSE(SpecialRunAction(&Control));
  EXPECT_TRUE(Logged("WARNING"));
  EXPECT_EQ(ImageText(0, 0, 21), u"page under the action");
  EXPECT_EQ(gActionSource, nullptr);
}

TEST_F(SetupActionsTest, FileBootsDoNothingWhileBlockedOrSaveInstead) {
  LoadSpecial();
  InstallStick({{"EFI/a.efi", "record"}});
  CONTROL_INFO Control = Special(kPaths, 0);
  // Blocked file boots return FALSE, whereas a blocked boot override returns TRUE.
  gBootBlocked = TRUE;
  EXPECT_FALSE(SpecialRunAction(&Control));
  EXPECT_TRUE(gBooted.empty());
  EXPECT_FALSE(Logged("WARNING"));
  // The test leaves gBootBlocked set, so this also shows that pending changes are dealt with
  // before the block is considered.
  gSavePending = TRUE;
  Keys({"Enter"});
  EXPECT_TRUE(SpecialRunAction(&Control)) << "save and exit counts as done";
  EXPECT_TRUE(gBooted.empty());
}

TEST_F(SetupActionsTest, LegacyGroupPublishesItsDeviceCount) {
  Put(u"LegacyDev", kBootManagerGuid, U16s({0}));
  LoadSpecial();
  // Two legacy options as the boot manager holds them after building the groups.
  BOOT_OPTION Options[2] = {};
  std::vector<uint8_t> Path = BbsPath(BBS_HARDDISK);
  for (int I = 0; I < 2; I++) {
    Options[I].OptionNumber = (UINT16)(8 + I);
    Options[I].Attributes = kActive;
    Options[I].DevicePath = Path.data();
    Options[I].DeviceCount = (UINT16)(3 + I);
  }
  // Options and Path belong to this test, so the globals point at them only around the action.
  // gCurrentLegacyGroup ends up inside the same array and is cleared for the same reason.
  BOOT_OPTION *Kept = gBootOptions;
  UINTN KeptCount = gBootOptionCount;
  gBootOptions = Options;
  gBootOptionCount = 2;
  // Parameter 1 selects Options[1], whose count is 3 + 1 = 4. The action returns FALSE although it
  // did its work, so the result alone does not show success.
  CONTROL_INFO Control = Special(kLegacy, 1);
  EXPECT_FALSE(SpecialRunAction(&Control));
  EXPECT_EQ(gCurrentLegacyGroup, &Options[1]);
  EXPECT_EQ(Cached(VARIDX_LEGACY_GROUP_DEVICES), U16s({4}));
  gCurrentLegacyGroup = nullptr;
  gBootOptions = Kept;
  gBootOptionCount = KeptCount;
}

TEST_F(SetupActionsTest, DriverHealthPageListsTheChosenDriver) {
  LoadSpecial();
  CONTROL_INFO Control = Special(kHealth, 0);
  // FALSE here does not mean that nothing happened; the variable checked next is the evidence that
  // the list was built.
  EXPECT_FALSE(SpecialRunAction(&Control));
  EXPECT_TRUE(Has(u"DrvHealthCtrlCnt", gOrnDrvHealthCountGuid));
}

TEST_F(SetupActionsTest, ControlsThatAreNotSpecialDoNothing) {
  AddOption(0, u"Alpha");
  LoadSpecial();
  CONTROL_INFO NoCondition = {};
  EXPECT_FALSE(SpecialRunAction(&NoCondition));
  CONTROL_INFO NoRecord = Special(kPlain, 0);
  EXPECT_FALSE(SpecialRunAction(&NoRecord));
  CONTROL_INFO UnknownKind = Special(kUnknown, 0);
  EXPECT_FALSE(SpecialRunAction(&UnknownKind));
  // The record and kind are those of a working override, so the parameter alone causes the
  // refusal.
  CONTROL_INFO NoParameter = Special(kOverride, SPECIAL_NO_PARAMETER);
  EXPECT_FALSE(SpecialRunAction(&NoParameter));
  EXPECT_TRUE(gBooted.empty());
}

/// The save and the discard as the driver entry wires them to the boot manager.
class DeletionTest : public SetupActionsTest {
protected:
  void SetUp() override {
    SetupActionsTest::SetUp();
    // This hook is what lets the engine's save and discard settle the boot manager's pending
    // deletions; the other members stay null.
    ENGINE_BOOT_SERVICES Services = {};
    Services.SettleDeletedOptions = BootSettleDeletedOptions;
    EngineSetBootServices(&Services);
  }
  /// The save; the fixture's bare count variables refuse their write, the
  /// order and option variables are written all the same.
  static void Save() { (void)VarCacheSaveAll(); }
  void TearDown() override {
    EngineSetBootServices(nullptr);
    SetupActionsTest::TearDown();
  }
  /// The next POST's option list.
  std::vector<uint16_t> NextPost() {
    // Dropping the list first makes the result depend on the variables instead of on what the
    // deletion left in memory.
    BootFreeOptions();
    EXPECT_EQ(BootLoadOptions(), EFI_SUCCESS);
    return Numbers();
  }
};

TEST_F(DeletionTest, ADeletedBootOptionGoesWithTheSaveAndNotBefore) {
  AddOption(0, u"Alpha");
  AddOption(1, u"Bravo");
  AddOption(2, u"Charlie");
  Load();
  // Queued ahead for the message that follows a deletion; tests where nothing is deleted queue no
  // key.
  Keys({"Enter"});
  gCurrentLegacyGroup = &gBootOptions[2]; // the page's group is an entry that moves
  ASSERT_EQ(BootDeleteOption(1), EFI_SUCCESS);
  EXPECT_EQ(Numbers(), std::vector<uint16_t>({0, 2}));
  // Charlie moves from index 2 to index 1 when Bravo goes, so the pointer has to be moved with it;
  // left alone, it would point past the two remaining entries.
  ASSERT_NE(gCurrentLegacyGroup, nullptr);
  EXPECT_EQ(gCurrentLegacyGroup->OptionNumber, 2);
  gCurrentLegacyGroup = nullptr;
  EXPECT_EQ(Cached(VARIDX_BOOT_ORDER), U16s({0, 2}));
  EXPECT_EQ(Cached(VARIDX_BOOT_OPTION_COUNT), U16s({2}));
  EXPECT_EQ(Cached(VARIDX_BOOT_ITEM_COUNT), U16s({2}));
  EXPECT_TRUE(Logged("Boot Option Deleted Successfully"));
  EXPECT_TRUE(Has(u"Boot0001")) << "nothing is stored before the save";
  EXPECT_EQ(AsU16s(Stored(u"BootOrder")), std::vector<uint16_t>({0, 1, 2}));

  Save();
  EXPECT_FALSE(Has(u"Boot0001"));
  EXPECT_EQ(AsU16s(Stored(u"BootOrder")), std::vector<uint16_t>({0, 2}));
  // The next POST does not find it again, not even as an inactive option.
  EXPECT_EQ(NextPost(), std::vector<uint16_t>({0, 2}));
  EXPECT_EQ(AsU16s(Stored(u"BootOrder")), std::vector<uint16_t>({0, 2}));
}

// Must be filled before the counting function is installed, as that function forwards each call
// through it.
decltype(EFI_RUNTIME_SERVICES::GetVariable) mRealGetVariable = nullptr;
size_t mBootOrderReads = 0;

EFI_STATUS EFIAPI CountingGetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes, UINTN *Size,
                                      VOID *Data) {
  mBootOrderReads += std::u16string(Name) == u"BootOrder" ? 1 : 0;
  return mRealGetVariable(Name, Guid, Attributes, Size, Data);
}

// Settling after a save looks at the stored boot order once, however many
// options were deleted, and still removes each of them.
TEST_F(DeletionTest, SettlingReadsTheBootOrderOnce) {
  for (uint16_t N = 0; N < 4; N++) {
    AddOption(N, u"Option");
  }
  Load();
  for (uint16_t N = 1; N < 4; N++) {
    Keys({"Enter"});
    ASSERT_EQ(BootDeleteOption(N), EFI_SUCCESS);
  }
  // Two zero bytes are one 16-bit entry, an order naming only Boot0000. Writing it directly gives
  // the stored state of a finished save without running one, so the settling can be called and
  // measured alone.
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &gEfiGlobalVariableGuid,
                             EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                 EFI_VARIABLE_RUNTIME_ACCESS,
                             2, (VOID *)"\0\0"),
            EFI_SUCCESS);
  mRealGetVariable = gRT->GetVariable;
  gRT->GetVariable = CountingGetVariable;
  UINTN Size = 0;
  // One VarReadAlloc may need several GetVariable calls, such as one for the size and one for the
  // data, so the cost of a single read is measured instead of taken as 1.
  VOID *Once = VarReadAlloc(u"BootOrder", &gEfiGlobalVariableGuid, nullptr, &Size);
  FreeAndNull(&Once);
  const size_t OneRead = mBootOrderReads;
  mBootOrderReads = 0;
  BootSettleDeletedOptions(TRUE);
  // Restored before the checks, so that their own variable reads do not pass through the counter.
  gRT->GetVariable = mRealGetVariable;
  EXPECT_EQ(mBootOrderReads, OneRead);
  EXPECT_TRUE(Has(u"Boot0000"));
  for (const char16_t *Gone : {u"Boot0001", u"Boot0002", u"Boot0003"}) {
    EXPECT_FALSE(Has(Gone)) << std::string(Gone, Gone + 8);
  }
}

TEST_F(DeletionTest, ExitWithoutSavingKeepsTheDeletedOption) {
  AddOption(0, u"Alpha");
  AddOption(1, u"Bravo");
  Load();
  Keys({"Enter"});
  ASSERT_EQ(BootDeleteOption(1), EFI_SUCCESS);
  // The discard has to forget the pending deletion too, not just restore the cached order;
  // otherwise the later Save would still remove Boot0001.
  ASSERT_EQ(VarCacheDiscardChanges(FALSE, 0), EFI_SUCCESS);
  EXPECT_TRUE(Has(u"Boot0001"));
  EXPECT_EQ(NextPost(), std::vector<uint16_t>({0, 1}));
  EXPECT_EQ(AsU16s(Stored(u"BootOrder")), std::vector<uint16_t>({0, 1}));
  // A later save of the same session does not take the discarded deletion up again.
  Save();
  EXPECT_TRUE(Has(u"Boot0001"));
}

TEST_F(SetupActionsTest, DeletingTheOnlyOptionLeavesEmptyListAndImage) {
  // Number 4 sits at position 0, so the deletion has to search by option number and not use it as
  // an index.
  AddOption(4, u"Only");
  Load();
  Keys({"Enter"});
  ASSERT_EQ(BootDeleteOption(4), EFI_SUCCESS);
  EXPECT_EQ(gBootOptionCount, 0u);
  // The order must have no bytes at all; a single zero entry would name Boot0000.
  EXPECT_TRUE(Cached(VARIDX_BOOT_ORDER).empty());
  EXPECT_EQ(Cached(VARIDX_BOOT_ITEM_COUNT), U16s({0}));
}

TEST_F(SetupActionsTest, UnknownOrLegacyOptionsAreNotDeleted) {
  AddOption(0, u"Alpha");
  Load();
  // An unknown number is no error: the call succeeds, with the list unchanged and no message.
  ASSERT_EQ(BootDeleteOption(7), EFI_SUCCESS);
  EXPECT_EQ(Numbers(), std::vector<uint16_t>({0}));
  EXPECT_FALSE(Logged("Deleted")) << "nothing to report";
  std::vector<uint8_t> Path = BbsPath(BBS_HARDDISK);
  void *Kept = gBootOptions[0].DevicePath;
  // The BBS path alone makes this entry a legacy option. The original pointer goes back before the
  // test ends because Path belongs to the test.
  gBootOptions[0].DevicePath = Path.data();
  EXPECT_EQ(BootDeleteOption(0), EFI_SUCCESS);
  gBootOptions[0].DevicePath = Kept;
  EXPECT_EQ(Numbers(), std::vector<uint16_t>({0}));
  EXPECT_TRUE(Has(u"Boot0000"));
}

TEST_F(SetupActionsTest, WithoutThePostManagerNothingIsDeleted) {
  AddOption(0, u"Alpha");
  Load();
  ASSERT_EQ(Bs->UninstallProtocolInterface(PostManagerHandle, &gOrnPostManagerProtocolGuid,
                                           &gPostManager),
            EFI_SUCCESS);
  // The missing protocol is reported even though option 0 exists, and the list and its variable
  // stay as they were.
  EXPECT_EQ(BootDeleteOption(0), EFI_NOT_FOUND);
  EXPECT_EQ(BootDeleteDriverOption(0), EFI_NOT_FOUND);
  EXPECT_EQ(Numbers(), std::vector<uint16_t>({0}));
  EXPECT_TRUE(Has(u"Boot0000"));
  // The last protocol took its handle with it; the fixture's tear-down uninstalls again.
  PostManagerHandle = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&PostManagerHandle, &gOrnPostManagerProtocolGuid,
                                         EFI_NATIVE_INTERFACE, &gPostManager),
            EFI_SUCCESS);
}

TEST_F(DeletionTest, ADeletedDriverOptionLeavesDriverOrderAndItsVariableGoesWithTheSave) {
  std::vector<uint8_t> Path = ImageFile(u"\\drv.efi", "record");
  PutGlobal(u"Driver0001", LoadOption(kActive, u"One", Path));
  PutGlobal(u"Driver0002", LoadOption(kActive, u"Two", Path));
  // Reversed, so number and position differ: option 2 is at index 0 and option 1 at index 1.
  // Deleting number 1 must leave option 2 in front.
  PutGlobal(u"DriverOrder", U16s({2, 1}));
  Load();
  ASSERT_EQ(gDriverOptionCount, 2u);
  Keys({"Enter"});
  ASSERT_EQ(BootDeleteDriverOption(1), EFI_SUCCESS);
  ASSERT_EQ(gDriverOptionCount, 1u);
  EXPECT_EQ(gDriverOptions[0].OptionNumber, 2);
  EXPECT_EQ(Cached(VARIDX_DRIVER_ORDER), U16s({2}));
  EXPECT_EQ(Cached(VARIDX_DRIVER_OPTION_COUNT), U16s({1}));
  EXPECT_TRUE(Logged("Driver Deleted Successfully"));
  EXPECT_TRUE(Has(u"Driver0001"));
  Save();
  EXPECT_FALSE(Has(u"Driver0001"));
  EXPECT_TRUE(Has(u"Driver0002"));
  EXPECT_EQ(AsU16s(Stored(u"DriverOrder")), std::vector<uint16_t>({2}));
}

} // namespace
} // namespace boot_test
