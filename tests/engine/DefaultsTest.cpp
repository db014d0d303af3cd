// Defaults: the two images built from stores, control defaults and the NVAR
// default stores; loading them question by question; the user-default
// snapshot, which never carries a password.
#include "engine/vars/Defaults.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/engine/SaveTestFixture.h"
#include "tools/nvar/NvarImage.h"

namespace engine_test {
namespace {

constexpr EFI_GUID kDefaultsGuid = ORN_DEFAULTS_VARIABLE_GUID;

class DefaultsTest : public SaveTest {
protected:
  /// Writes an NVAR store as "StdDefaults" or "MfgDefaults".
  static void PutStore(const std::u16string &Name, const nvar::NvarImageBuilder &Store) {
    Put(Name, kDefaultsGuid, Store.Build());
  }

  void Build() {
    Parse();
    ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
    ASSERT_EQ(VarCacheBuildDefaults(), EFI_SUCCESS);
  }
};

TEST_F(DefaultsTest, StoresThenControlDefaultsThenNvarStores) {
  DescribePages();
  PutStartValues();
  nvar::NvarImageBuilder Std;
  // A three-record chain: the last, data-only record counts.
  size_t T = Std.AddVariable(u"Tuning", kTestVarGuid, {0xA0}, {.AsciiName = true});
  Std.AddUpdate(T, {0xA1});
  Std.AddUpdate(T, {0xA2, 0xB2, 0xC2}, {.Checksum = true});
  // Damaged: its checksum fails, so the standard Timeout stays the control's.
  std::vector<size_t> Offsets;
  Std.AddVariable(u"Timeout", kGlobalGuid, {0x55, 0}, {.Checksum = true});
  std::vector<uint8_t> StdImage = Std.Build(&Offsets);
  StdImage[Offsets[3] + 40] ^= 1;
  Put(u"StdDefaults", kDefaultsGuid, StdImage);
  nvar::NvarImageBuilder Mfg;
  Mfg.AddVariable(u"Timeout", kGlobalGuid, {0x0F, 0}, {.GuidInSlot = true});
  // Longer than the stored value: the default replaces it whole.
  Mfg.AddVariable(u"Tuning", kTestVarGuid, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, {.GuidInSlot = true});
  PutStore(u"MfgDefaults", Mfg);
  Build();

  // Tuning: stored bytes, the controls' bytes 0 and 1, then the store's first three bytes.
  EXPECT_EQ(Entry(gStdDefaults, kTuning), (std::vector<uint8_t>{0xA2, 0xB2, 0xC2, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Entry(gMfgDefaults, kTuning), std::vector<uint8_t>(10, 9));
  EXPECT_EQ(Entry(gStdDefaults, VARIDX_TIMEOUT), U16s({7}));
  EXPECT_EQ(Entry(gMfgDefaults, VARIDX_TIMEOUT), U16s({0x0F}));
  EXPECT_EQ(gNvramDefaultsSkippedRecords, 1u);
  // The HII varstore's default comes from its question.
  EXPECT_EQ(Entry(gStdDefaults, kSetup)[0], 1);
  EXPECT_EQ(Entry(gMfgDefaults, kSetup)[0], 0);
  // The cache itself is untouched.
  EXPECT_EQ(Cached(kTuning), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(DefaultsTest, DefaultStoresNeverChangeThePasswords) {
  DescribePages();
  PutStartValues();
  nvar::NvarImageBuilder Std;
  std::vector<uint8_t> Settings(ENGINE_SETTINGS_SIZE, 0);
  Settings[0] = 'x';
  Settings[40] = 'y';
  Settings[80] = 0;
  Std.AddVariable(u"ORNHLXSetup", kSettingsGuid, Settings);
  PutStore(u"StdDefaults", Std);
  Build();
  std::vector<uint8_t> Default = Entry(gStdDefaults, VARIDX_ENGINE_SETTINGS);
  ASSERT_EQ(Default.size(), ENGINE_SETTINGS_SIZE);
  EXPECT_EQ(Default[0], 'O');
  EXPECT_EQ(Default[40], 0);
  EXPECT_EQ(Default[80], 0); // the store's quiet-boot byte wins over the question's
}

TEST_F(DefaultsTest, OrderDefaultsAndTheLanguageOfSetupEntry) {
  DescribePages();
  PutStartValues();
  Put(u"BootOrder", kGlobalGuid, U16s({1, 2}));
  Put(u"DefaultBootOrder", ORN_DEFAULT_BOOT_ORDER_GUID, U16s({2, 1}));
  Put(u"PlatformLang", kGlobalGuid, {'e', 'n', '-', 'U', 'S', 0});
  Build();
  EXPECT_EQ(Entry(gStdDefaults, VARIDX_BOOT_ORDER), U16s({2, 1}));
  EXPECT_TRUE(Entry(gMfgDefaults, VARIDX_BOOT_ORDER).empty());
  EXPECT_TRUE(Entry(gStdDefaults, VARIDX_DRIVER_ORDER).empty());
  const VAR_CACHE_ENTRY *Language = VarGetSetupEntryLanguage();
  ASSERT_EQ(Language->Size, 6u);
  EXPECT_EQ(static_cast<const char *>(Language->Buffer), std::string("en-US"));
}

// DefaultLegacyDevOrder gives each group's default device order; the groups
// stay in the stored order.
TEST_F(DefaultsTest, LegacyDefaultsKeepTheStoredGroupOrder) {
  DescribePages();
  InstallLegacyDevices();
  std::vector<uint8_t> Stored = Group(BBS_HARDDISK, {1, 2});
  std::vector<uint8_t> Cd = Group(BBS_CDROM, {3});
  Stored.insert(Stored.end(), Cd.begin(), Cd.end());
  Put(u"LegacyDevOrder", ORN_LEGACY_DEV_ORDER_GUID, Stored);
  std::vector<uint8_t> Default = Group(BBS_CDROM, {3});
  std::vector<uint8_t> Hdd = Group(BBS_HARDDISK, {2, 1});
  Default.insert(Default.end(), Hdd.begin(), Hdd.end());
  Put(u"DefaultLegacyDevOrder", ORN_DEFAULT_LEGACY_DEV_ORDER_GUID, Default);
  Build();
  std::vector<uint8_t> Expected = Group(BBS_HARDDISK, {2, 1});
  Expected.insert(Expected.end(), Cd.begin(), Cd.end());
  EXPECT_EQ(Entry(gStdDefaults, VARIDX_LEGACY_DEV_ORDER), Expected);
  EXPECT_TRUE(Entry(gMfgDefaults, VARIDX_LEGACY_DEV_ORDER).empty());

  // A corrupt default group length gives no legacy default at all.
  Default[4] = 0;
  Put(u"DefaultLegacyDevOrder", ORN_DEFAULT_LEGACY_DEV_ORDER_GUID, Default);
  ASSERT_EQ(VarCacheBuildDefaults(), EFI_SUCCESS);
  EXPECT_TRUE(Entry(gStdDefaults, VARIDX_LEGACY_DEV_ORDER).empty());
}

/// Driver callbacks for DEFAULT_* actions: handles them for one question id.
struct CallbackLog {
  std::vector<std::pair<uint16_t, UINTN>> Calls;
  uint16_t Handled = 0;
};
CallbackLog *gCallbackLog = nullptr;

EFI_STATUS DefaultCallback(const CONTROL_INFO *Control, UINTN Action) {
  gCallbackLog->Calls.push_back({Control->QuestionId, Action});
  return Control->QuestionId == gCallbackLog->Handled ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

TEST_F(DefaultsTest, LoadingCopiesQuestionByQuestion) {
  DescribePages();
  // Interactive questions: one whose driver sets its own default, one that leaves it to the engine.
  Question(kTuning, kTuningVarStore, 2, 0x23, 0x13).Flags |= CONTROL_FLAG_INTERACTIVE;
  Question(kTuning, kTuningVarStore, 3, 0x24, 0x14).Flags |= CONTROL_FLAG_INTERACTIVE;
  Question(kTuning, kTuningVarStore, 4, 0x25, 0x15).Flags |= CONTROL_FLAG_DEFAULT_EXPRESSION;
  for (setupdata::Control &C : B.Description.Pages.back().Controls) {
    C.QuestionId = (uint16_t)(0x200 + (&C - &B.Description.Pages.back().Controls[0]));
  }
  PutStartValues();
  Put(u"IDESecDev", kHddGuid, {9, 9, 9, 9});
  Build();
  CallbackLog Log;
  Log.Handled = 0x200 + 6; // the question at Tuning[2]
  gCallbackLog = &Log;
  SAVE_SERVICES Services = {};
  Services.ControlDefaultCallback = DefaultCallback;
  SaveSetServices(&Services);
  // The user changed the password in setup; loading defaults must not bring the old one back.
  std::vector<uint8_t> NewPassword = {'n', 0, 'e', 0, 'w', 0};
  ASSERT_EQ(VarCacheSetValue(VARIDX_ENGINE_SETTINGS, 0, NewPassword.size(), NewPassword.data()),
            EFI_SUCCESS);
  std::vector<uint8_t> LanguageBefore = Cached(VARIDX_LANGUAGE);
  gSavePending = FALSE;

  ASSERT_EQ(VarCacheLoadDefaults(gStdDefaults, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Cached(kTuning), (std::vector<uint8_t>{0x11, 0x12, 3, 0x14, 5, 6, 7, 8}));
  EXPECT_EQ(Cached(VARIDX_TIMEOUT), U16s({7}));
  EXPECT_EQ(Cached(kSetup)[0], 1);
  std::vector<uint8_t> Settings = Cached(VARIDX_ENGINE_SETTINGS);
  EXPECT_EQ(std::vector<uint8_t>(Settings.begin(), Settings.begin() + 6), NewPassword);
  EXPECT_EQ(Settings[80], 1);
  EXPECT_EQ(Cached(VARIDX_HDD_SECURITY), (std::vector<uint8_t>{9, 9, 9, 9}));
  EXPECT_EQ(Cached(VARIDX_LANGUAGE), LanguageBefore);
  EXPECT_TRUE(gSavePending);
  EXPECT_EQ(MilestoneCount(ORN_DEFAULTS_LOADED_EVENT_GUID), 1u);
  // Only the interactive questions were asked, with the standard action.
  ASSERT_EQ(Log.Calls.size(), 2u);
  EXPECT_EQ(Log.Calls[0].second, (UINTN)EFI_BROWSER_ACTION_DEFAULT_STANDARD);

  Log.Calls.clear();
  ASSERT_EQ(VarCacheLoadDefaults(gMfgDefaults, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Cached(kTuning), (std::vector<uint8_t>{0x21, 0x22, 3, 0x24, 5, 6, 7, 8}));
  EXPECT_EQ(Cached(VARIDX_TIMEOUT), U16s({9}));
  ASSERT_EQ(Log.Calls.size(), 2u);
  EXPECT_EQ(Log.Calls[0].second, (UINTN)EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING);
  // Nothing reached a store.
  for (const VariableWrite &W : Writes) {
    EXPECT_NE(W.Name, u"Tuning");
    EXPECT_NE(W.Name, u"Timeout");
  }
}

UINT8 Decline(const SAVE_CONFIRMATION *, UINT8) {
  return 1;
}

TEST_F(DefaultsTest, DeclinedConfirmationLoadsNothing) {
  DescribePages();
  PutStartValues();
  Build();
  SAVE_SERVICES Services = {};
  Services.Confirm = Decline;
  SaveSetServices(&Services);
  EXPECT_EQ(
      VarCacheLoadDefaults(gStdDefaults, (VOID *)SaveGetConfirmation(SaveConfirmLoadOptimized)),
      EFI_ABORTED);
  EXPECT_EQ(Cached(kTuning), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_FALSE(gSavePending);
}

TEST_F(DefaultsTest, UserDefaultsLeaveThePasswordsOut) {
  DescribePages();
  PutStartValues();
  Put(u"IDESecDev", kHddGuid, {1, 1, 1, 1});
  Build();
  ASSERT_EQ(VarCacheSaveUserDefaults(), EFI_SUCCESS);
  std::vector<uint8_t> Snapshot = Stored(u"UserDefaults", kSettingsGuid);
  ASSERT_GE(Snapshot.size(), 4u);
  // No record for the engine settings or the disk security state.
  for (size_t At = 4; At + USER_DEFAULTS_RECORD_HEAD <= Snapshot.size();) {
    uint32_t Index = Snapshot[At] | Snapshot[At + 1] << 8;
    uint16_t Size = Snapshot[At + 4] | Snapshot[At + 5] << 8;
    EXPECT_NE(Index, VARIDX_ENGINE_SETTINGS);
    EXPECT_NE(Index, VARIDX_HDD_SECURITY);
    EXPECT_NE(Index, VARIDX_USER_DEFAULTS);
    At += USER_DEFAULTS_RECORD_HEAD + Size;
  }

  // Later: new values, a new password; restoring brings the values back, not the password.
  uint8_t Changed[2] = {0x77, 0x78};
  ASSERT_EQ(VarCacheSetValue(kTuning, 0, 2, Changed), EFI_SUCCESS);
  std::vector<uint8_t> NewPassword = {'n', 0, 'e', 0, 'w', 0};
  ASSERT_EQ(VarCacheSetValue(VARIDX_ENGINE_SETTINGS, 0, NewPassword.size(), NewPassword.data()),
            EFI_SUCCESS);
  ASSERT_EQ(VarCacheSetValue(VARIDX_HDD_SECURITY, 0, 1, Changed), EFI_SUCCESS);
  gSavePending = FALSE;
  ASSERT_EQ(VarCacheRestoreUserDefaults(), EFI_SUCCESS);
  EXPECT_EQ(Cached(kTuning), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Cached(VARIDX_ENGINE_SETTINGS)[0], 'n');
  EXPECT_EQ(Cached(VARIDX_HDD_SECURITY)[0], 0x77);
  EXPECT_TRUE(gSavePending);
}

TEST_F(DefaultsTest, RestoreMatchesGrownVariablesOnlyByTheirRecord) {
  DescribePages();
  PutStartValues();
  Build();
  // An older snapshot: Tuning was 4 bytes then; a stray record of an
  // unknown variable; a password record written by older firmware; a record
  // that runs past the snapshot's end.
  std::vector<uint8_t> Snap = {4, 0, 0, 0};
  auto Record = [&](uint32_t Index, const std::u16string &Name, const EFI_GUID &Guid,
                    std::vector<uint8_t> Data, uint16_t Claimed) {
    std::vector<uint8_t> R(USER_DEFAULTS_RECORD_HEAD, 0);
    R[0] = (uint8_t)Index;
    R[4] = Claimed & 0xFF;
    R[5] = Claimed >> 8;
    std::memcpy(&R[6], &Guid, 16);
    for (size_t I = 0; I < Name.size(); I++) {
      R[22 + 2 * I] = (uint8_t)Name[I];
    }
    Snap.insert(Snap.end(), R.begin(), R.end());
    Snap.insert(Snap.end(), Data.begin(), Data.end());
  };
  Record(kTuning, u"Tuning", kTestVarGuid, {9, 9, 9, 9}, 4);
  Record(77, u"Gone", kTestVarGuid, {1}, 1);
  std::vector<uint8_t> OldSettings(ENGINE_SETTINGS_SIZE, 'x');
  Record(VARIDX_ENGINE_SETTINGS, u"ORNHLXSetup", kSettingsGuid, OldSettings, ENGINE_SETTINGS_SIZE);
  Record(VARIDX_TIMEOUT, u"Timeout", kGlobalGuid, {1, 0}, 0x4000);
  ASSERT_EQ(VarWrite(VARIDX_USER_DEFAULTS, Snap.data(), Snap.size()), EFI_SUCCESS);
  ASSERT_EQ(VarCacheRestoreUserDefaults(), EFI_SUCCESS);
  EXPECT_EQ(Cached(kTuning), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Cached(VARIDX_ENGINE_SETTINGS)[0], 'O');
  EXPECT_EQ(Cached(VARIDX_TIMEOUT), U16s({3}));
}

} // namespace
} // namespace engine_test
