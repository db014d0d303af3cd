// Save, defaults and discard on the default board across resets: the core is
// made again over the same variable store file, as after a machine reset. The
// board's setup data comes from its build; the questions that the IFR parser
// will make of the board's forms are added here in code, with the defaults
// the board's forms give (default store 0 and 0x20).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "engine/HiiHelpers.h"
#include "engine/vars/Save.h"
#include "engine/vars/SaveJournal.h"
#include "engine/setupdata/SetupData.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "sim/board/Board.h"
#include "sim/board/Defaults.h"
#include "sim/board/PlatformSetup.h"
#include "sim/core/SimCore.h"
#include "sim/hii/Hii.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/engine/SaveTestFixture.h"
#include "tools/setupdata/Description.h"
#include "tests/support/Files.h"

namespace engine_test {
namespace {

namespace fs = std::filesystem;

const EFI_GUID kEngineSettingsGuid = {
    0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}};

class SaveBoardTest : public ::testing::Test {
protected:
  void SetUp() override {
    StorePath = (fs::temp_directory_path() /
                 ("orn-save-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                    .string();
    fs::remove(StorePath);
    ChooseSetupQuestion();
  }

  void TearDown() override {
    if (Booted) {
      Shutdown();
    }
    std::error_code Ignored;
    fs::remove(StorePath, Ignored);
  }

  /// A byte of the board's "Setup" whose standard and manufacturing defaults differ.
  void ChooseSetupQuestion() {
    sim::CoreInit();
    ASSERT_EQ(sim::RuntimeInit(), EFI_SUCCESS);
    ASSERT_EQ(sim::InstallHii(), EFI_SUCCESS);
    ASSERT_EQ(sim::InstallPlatformSetup(), EFI_SUCCESS);
    for (const sim::SetupVarStore &S : sim::PlatformSetupVarStores()) {
      if (S.Name != u"Setup") {
        continue;
      }
      SetupBytes = S.StdDefaults.size();
      for (size_t At = 0; At < S.StdDefaults.size(); At++) {
        if (S.StdDefaults[At] != S.MfgDefaults[At]) {
          SetupOffset = (uint16_t)At;
          StdValue = S.StdDefaults[At];
          MfgValue = S.MfgDefaults[At];
          break;
        }
      }
    }
    sim::RuntimeShutdown();
    sim::CoreShutdown();
    ASSERT_NE(StdValue, MfgValue) << "the board's forms give no differing defaults";
    UserValue = (uint8_t)(StdValue + MfgValue + 1);
  }

  /// One boot of the board up to a loaded cache with its defaults.
  void Boot() {
    sim::CoreInit();
    Booted = true;
    sim::RuntimeOptions Options;
    Options.StorePath = StorePath;
    ASSERT_EQ(sim::RuntimeInit(Options), EFI_SUCCESS);
    ASSERT_EQ(sim::InstallHii(), EFI_SUCCESS);
    ASSERT_EQ(sim::SetUpDefaultBoard(sim::BoardOptions()), EFI_SUCCESS);
    ASSERT_EQ(sim::WriteBoardDefaultImages(ORN_SAVE_DEFAULTS_DIR), EFI_SUCCESS);
    EFI_SYSTEM_TABLE *St = sim::SystemTable();
    ASSERT_EQ(PlatformLibInit(nullptr, St), EFI_SUCCESS);
    ASSERT_EQ(HiiLocateProtocols(), EFI_SUCCESS);
    Writes.clear();
    gWrites = &Writes;
    gRealSetVariable = St->RuntimeServices->SetVariable;
    St->RuntimeServices->SetVariable = RecordingSetVariable;

    setupdata::SetupDescription D =
        setupdata::ParseDescription(support::ReadFileText(ORN_BOARD_SETUP_DATA));
    uint64_t Handle = (uint64_t)(uintptr_t)sim::PlatformSetupHiiHandle();
    setupdata::Variable Setup;
    Setup.Index = kSetup;
    Setup.Name = u"Setup";
    Setup.Guid = sim::kSetupVariableGuid;
    Setup.VarStoreId = kSetupVarStore;
    Setup.HiiHandle = Handle;
    Setup.Size = (uint16_t)SetupBytes;
    D.Variables.push_back(Setup);
    setupdata::Page Page;
    Page.HiiHandle = Handle;
    Page.FormId = 0x2711;
    Page.Controls.push_back(Question(kSetup, kSetupVarStore, SetupOffset, MfgValue, StdValue, 1));
    // The control's own default is overridden by the board's NVAR stores.
    Page.Controls.push_back(Question(VARIDX_TIMEOUT, 0, 0, 10, 10, 2));
    D.Pages.push_back(Page);
    Blob = setupdata::BuildSetupData(D);
    gPageArea = Blob.data();
    gSetupDataSize = Blob.size();
    ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
    // As the engine's entry does it: a save cut short is finished first.
    RecoveryStatus = SaveRecoverJournal();
    ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
    ASSERT_EQ(VarCacheBuildDefaults(), EFI_SUCCESS);
  }

  /// The engine's state goes, then the core, as the reset does it.
  void Shutdown() {
    EFI_SYSTEM_TABLE *St = sim::SystemTable();
    if (gRealSetVariable != nullptr) {
      St->RuntimeServices->SetVariable = gRealSetVariable;
      gRealSetVariable = nullptr;
    }
    gBeforeWrite = nullptr;
    gWrites = nullptr;
    VisitedPagesClear();
    VarDefaultsFree();
    VarCacheFree();
    VarCacheFreeNvramCopy();
    SetupDataFree();
    gPageArea = nullptr;
    HiiHelpersCleanup();
    SupportLibCleanup();
    PlatformLibDone();
    sim::RuntimeShutdown();
    EXPECT_EQ(sim::Pool().Blocks, 0u) << "pool blocks left allocated";
    EXPECT_EQ(sim::OpenEvents(), 0u) << "events left open";
    sim::CoreShutdown();
    Booted = false;
  }

  void Reset() {
    Shutdown();
    Boot();
  }

  setupdata::Control Question(uint32_t Variable, uint16_t VarStoreId, uint16_t Offset, uint8_t Mfg,
                              uint8_t Std, uint16_t Width) {
    std::vector<uint8_t> O(18, 0);
    O[0] = EFI_IFR_ONE_OF_OP;
    O[1] = 18;
    O[6] = (uint8_t)(0x100 + Opcodes.size());
    O[7] = 1;
    O[8] = (uint8_t)VarStoreId;
    O[10] = Offset & 0xFF;
    O[11] = Offset >> 8;
    O[13] = Width == 2 ? 1 : 0;
    Opcodes.push_back(O);
    setupdata::Control C;
    C.HiiHandle = (uint64_t)(uintptr_t)sim::PlatformSetupHiiHandle();
    C.VariableIndex = Variable;
    C.ControlType = 6;
    C.Flags = CONTROL_FLAG_PARSED;
    C.Opcode = (uint64_t)(uintptr_t)Opcodes.back().data();
    C.ValueSize = Width;
    C.MfgDefault = setupdata::LittleEndian(Mfg, Width);
    C.StdDefault = setupdata::LittleEndian(Std, Width);
    return C;
  }

  static std::vector<uint8_t> Entry(const VAR_CACHE_ENTRY *Array, UINTN Index) {
    const uint8_t *P = static_cast<const uint8_t *>(Array[Index].Buffer);
    return P == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(P, P + Array[Index].Size);
  }

  /// The question's value in the current cache.
  uint8_t CachedSetup() const {
    uint8_t Value = 0;
    EXPECT_EQ(VarCacheGetValue(kSetup, SetupOffset, 1, &Value, FALSE), EFI_SUCCESS);
    return Value;
  }
  uint16_t CachedTimeout() const {
    uint16_t Value = 0;
    EXPECT_EQ(VarCacheGetValue(VARIDX_TIMEOUT, 0, 2, &Value, FALSE), EFI_SUCCESS);
    return Value;
  }
  uint8_t StoredSetup() const {
    std::vector<uint8_t> Data;
    sim::GetVariableData(u"Setup", sim::kSetupVariableGuid, &Data);
    return Data.size() > SetupOffset ? Data[SetupOffset] : 0xEE;
  }
  uint16_t StoredTimeout() const {
    std::vector<uint8_t> Data;
    sim::GetVariableData(u"Timeout", kGlobalGuid, &Data);
    return Data.size() == 2 ? (uint16_t)(Data[0] | Data[1] << 8) : 0xEEEE;
  }

  uint8_t StoredQuietBoot() const {
    std::vector<uint8_t> Data;
    sim::GetVariableData(u"ORNHLXSetup", kEngineSettingsGuid, &Data);
    return Data.size() > 80 ? Data[80] : 0xEE;
  }

  void EditBoth(uint16_t Timeout, uint8_t Setup) {
    ASSERT_EQ(VarCacheSetValue(VARIDX_TIMEOUT, 0, 2, &Timeout), EFI_SUCCESS);
    ASSERT_EQ(VarCacheSetValue(kSetup, SetupOffset, 1, &Setup), EFI_SUCCESS);
  }

  std::string StorePath;
  bool Booted = false;
  EFI_STATUS RecoveryStatus = EFI_SUCCESS;
  size_t SetupBytes = 0;
  uint16_t SetupOffset = 0;
  uint8_t StdValue = 0;
  uint8_t MfgValue = 0;
  uint8_t UserValue = 0;
  std::vector<uint8_t> Blob;
  std::deque<std::vector<uint8_t>> Opcodes;
  std::vector<VariableWrite> Writes;
};

TEST_F(SaveBoardTest, SavedValuesSurviveAResetThenDefaultsAndDiscard) {
  Boot();
  // The board's NVAR stores give the engine variables' defaults.
  EXPECT_EQ(gNvramDefaultsSkippedRecords, 0u);
  EXPECT_EQ(Entry(gStdDefaults, VARIDX_TIMEOUT), (std::vector<uint8_t>{3, 0}));
  EXPECT_EQ(Entry(gMfgDefaults, VARIDX_TIMEOUT), (std::vector<uint8_t>{5, 0}));
  EditBoth(8, UserValue);
  ASSERT_EQ(VarCacheSaveAll(), EFI_SUCCESS);

  Reset();
  EXPECT_EQ(CachedTimeout(), 8);
  EXPECT_EQ(CachedSetup(), UserValue);
  ASSERT_EQ(VarCacheLoadDefaults(gStdDefaults, nullptr), EFI_SUCCESS);
  EXPECT_EQ(CachedTimeout(), 3);
  EXPECT_EQ(CachedSetup(), StdValue);
  ASSERT_EQ(VarCacheLoadDefaults(gMfgDefaults, nullptr), EFI_SUCCESS);
  EXPECT_EQ(CachedTimeout(), 5);
  EXPECT_EQ(CachedSetup(), MfgValue);
  EXPECT_TRUE(gSavePending);
  // Loading defaults writes nothing; discarding brings the saved values back.
  EXPECT_EQ(StoredTimeout(), 8);
  EXPECT_EQ(VarCacheDiscardChanges(FALSE, 0), EFI_SUCCESS);
  EXPECT_EQ(CachedTimeout(), 8);
  EXPECT_EQ(CachedSetup(), UserValue);
  EXPECT_FALSE(gSavePending);

  // Optimized defaults, saved, are what the next boot finds.
  ASSERT_EQ(VarCacheLoadDefaults(gStdDefaults, nullptr), EFI_SUCCESS);
  ASSERT_TRUE(SaveChangesAndExit());
  Reset();
  EXPECT_EQ(CachedTimeout(), 3);
  EXPECT_EQ(CachedSetup(), StdValue);
}

// Power is cut during the k-th SetVariable of a save, for every k: nothing
// after it reaches the store. After the reset Timeout, the quiet-boot byte of
// ORNHLXSetup and the board's "Setup" (an HII varstore, which its driver
// stores) are all old (the cut hit the journal itself) or all new (the
// engine's start applied the journal the save left), and the journal is
// gone. Saving again works.
TEST_F(SaveBoardTest, APowerCutAtAnyWriteOfASaveLeavesAllOldOrAllNew) {
  const UINTN kQuietBoot = 80;
  size_t Cuts = 0;
  for (size_t K = 0;; K++) {
    Boot();
    ASSERT_EQ(sim::PutVariable(u"Timeout", kGlobalGuid, 7, {3, 0}), EFI_SUCCESS);
    VarCacheLoad(&gVariableCache, nullptr);
    uint8_t OldSetup = StoredSetup();
    uint8_t OldQuiet = StoredQuietBoot();
    EditBoth(9, UserValue);
    uint8_t NewQuiet = (uint8_t)(OldQuiet ^ 2);
    ASSERT_EQ(VarCacheSetValue(VARIDX_ENGINE_SETTINGS, kQuietBoot, 1, &NewQuiet), EFI_SUCCESS);
    bool PowerGone = false;
    gBeforeWrite = [&](size_t Position, const std::u16string &Name) {
      if (Position == K) {
        sim::InterruptNextStoreWrite(0);
        PowerGone = true;
      } else if (PowerGone) {
        sim::FailSetVariable(Name); // the machine is off: nothing more is written
      }
    };
    EFI_STATUS Status = VarCacheSaveAll();
    gBeforeWrite = nullptr;
    sim::InterruptNextStoreWrite(-1);
    sim::FailSetVariable(u"");
    if (!PowerGone) {
      EXPECT_EQ(Status, EFI_SUCCESS);
      EXPECT_FALSE(sim::GetVariableData(SAVE_JOURNAL_NAME, gOrnSaveJournalGuid, nullptr));
      Shutdown();
      break;
    }
    Cuts++;
    EXPECT_TRUE(EFI_ERROR(Status)) << "cut before write " << K;
    EXPECT_EQ(Writes[0].Name, std::u16string(SAVE_JOURNAL_NAME)) << "the journal comes first";
    bool AllOld = K == 0;

    Reset();
    EXPECT_EQ(RecoveryStatus, EFI_SUCCESS) << K;
    EXPECT_FALSE(sim::GetVariableData(SAVE_JOURNAL_NAME, gOrnSaveJournalGuid, nullptr)) << K;
    EXPECT_EQ(StoredTimeout(), AllOld ? 3 : 9) << "cut before write " << K;
    EXPECT_EQ(StoredQuietBoot(), AllOld ? OldQuiet : NewQuiet) << "cut before write " << K;
    EXPECT_EQ(CachedTimeout(), AllOld ? 3 : 9) << K;
    EXPECT_EQ(StoredSetup(), AllOld ? OldSetup : UserValue) << "cut before write " << K;
    EXPECT_EQ(CachedSetup(), AllOld ? OldSetup : UserValue) << K;
    // The retry.
    EditBoth(9, UserValue);
    EXPECT_EQ(VarCacheSaveAll(), EFI_SUCCESS) << K;
    Reset();
    EXPECT_EQ(CachedTimeout(), 9) << K;
    EXPECT_EQ(CachedSetup(), UserValue) << K;
    ASSERT_EQ(sim::PutVariable(u"Setup", sim::kSetupVariableGuid, 7,
                               [&] {
                                 std::vector<uint8_t> Data;
                                 sim::GetVariableData(u"Setup", sim::kSetupVariableGuid, &Data);
                                 Data[SetupOffset] = OldSetup;
                                 return Data;
                               }()),
              EFI_SUCCESS);
    Shutdown();
  }
  // The journal, Timeout, ORNHLXSetup, Setup, the journal's deletion.
  EXPECT_GE(Cuts, 5u);
}

} // namespace
} // namespace engine_test
