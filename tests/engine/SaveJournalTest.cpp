// The save journal: a journal a reset left behind is applied at the engine's
// start and deleted; one that fails any check (bounds, names, sizes,
// attributes, the checksum, a variable no save writes) is deleted without a
// single record applied; a write that fails during a save leaves the journal
// for the next start. The journals are laid out here byte by byte, so that the
// tests do not depend on the engine's own encoder (SaveJournalBuilder.h).
#include "engine/vars/SaveJournal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/SaveJournalBuilder.h"
#include "tests/engine/SaveTestFixture.h"

namespace engine_test {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace save_journal_test;

const EFI_GUID kDisabledDevsGuid = ORN_DISABLED_DEVS_GUID;

class SaveJournalTest : public SaveTest {
protected:
  void SetUp() override {
    SaveTest::SetUp();
    DescribePages();
    PutStartValues();
    if (ParseAtStart) {
      Parse();
    }
  }

  static void PutJournal(const Bytes &J, uint32_t Attributes = SAVE_JOURNAL_ATTRIBUTES) {
    ASSERT_EQ(sim::PutVariable(SAVE_JOURNAL_NAME, gOrnSaveJournalGuid, Attributes, J), EFI_SUCCESS);
  }
  static bool JournalLeft() {
    return sim::GetVariableData(SAVE_JOURNAL_NAME, gOrnSaveJournalGuid, nullptr);
  }

  const JournalRecord Timeout{u"Timeout", kGlobalGuid, 7, {12, 0}};
  const JournalRecord Tuning{u"Tuning", kTestVarGuid, 7, {9, 9, 9, 9, 9, 9, 9, 9}};
  bool ParseAtStart = true;
};

/// The engine's start before the form sets: the table holds no HII varstore yet.
class SaveJournalBeforeFormsTest : public SaveJournalTest {
protected:
  SaveJournalBeforeFormsTest() { ParseAtStart = false; }
};

// A routed record the start had to leave waiting is routed when its form set
// arrives (the table then holds its varstore), and the journal goes.
TEST_F(SaveJournalBeforeFormsTest, AWaitingHiiRecordIsRoutedWhenItsFormSetArrives) {
  Bytes NewSetup = Stored(u"Setup", sim::kSetupVariableGuid);
  ASSERT_FALSE(NewSetup.empty());
  NewSetup[0] ^= 0x5A;
  PutJournal(Journal({{u"Setup", sim::kSetupVariableGuid, SAVE_JOURNAL_ROUTED, NewSetup}}));
  EXPECT_EQ(SaveRecoverJournal(), EFI_SUCCESS);
  EXPECT_TRUE(JournalLeft());
  EXPECT_NE(Stored(u"Setup", sim::kSetupVariableGuid), NewSetup);
  Parse();
  ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
  EXPECT_EQ(VarCacheGrow(nullptr, VarTableGetCount()), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"Setup", sim::kSetupVariableGuid), NewSetup);
  EXPECT_FALSE(JournalLeft());
}

// A record that waits for a form set not parsed yet survives a save made
// meanwhile: the save's own journal goes, the waiting record is put back.
TEST_F(SaveJournalTest, ASaveKeepsTheRecordsStillWaitingForTheirFormSets) {
  const EFI_GUID LaterGuid = {0x5A5A0001, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
  PutJournal(Journal({{u"Later", LaterGuid, SAVE_JOURNAL_ROUTED, {1, 2, 3}}}));
  ASSERT_EQ(SaveRecoverJournal(), EFI_SUCCESS);
  ASSERT_TRUE(JournalLeft());
  ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
  uint8_t NewTimeout[2] = {12, 0};
  ASSERT_EQ(VarCacheSetValue(VARIDX_TIMEOUT, 0, 2, NewTimeout), EFI_SUCCESS);
  EXPECT_EQ(VarCacheSaveAll(), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"Timeout", kGlobalGuid), (Bytes{12, 0}));
  EXPECT_EQ(Stored(SAVE_JOURNAL_NAME, gOrnSaveJournalGuid),
            Journal({{u"Later", LaterGuid, SAVE_JOURNAL_ROUTED, {1, 2, 3}}}))
      << "only the waiting record stays";
  SaveForgetPendingJournal();
}

TEST_F(SaveJournalTest, AJournalLeftBehindIsAppliedAtStartAndDeleted) {
  const JournalRecord NoDisabledDevs{u"DisabledDevs", kDisabledDevsGuid, 3, {}};
  Put(u"DisabledDevs", kDisabledDevsGuid, {1, 2});
  PutJournal(Journal({Timeout, Tuning, NoDisabledDevs}));
  EXPECT_EQ(SaveRecoverJournal(), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"Timeout", kGlobalGuid), Timeout.Data);
  EXPECT_EQ(Stored(u"Tuning", kTestVarGuid), Tuning.Data);
  EXPECT_FALSE(sim::GetVariableData(u"DisabledDevs", kDisabledDevsGuid, nullptr));
  EXPECT_FALSE(JournalLeft());
  // No journal: nothing to do, nothing written.
  Writes.clear();
  EXPECT_EQ(SaveRecoverJournal(), EFI_SUCCESS);
  EXPECT_TRUE(Writes.empty());
}

TEST_F(SaveJournalTest, AMalformedJournalIsDeletedWithoutApplyingAnyRecord) {
  JournalRecord LongName = Timeout;
  LongName.Name = std::u16string(SAVE_JOURNAL_MAX_NAME, u'A');
  JournalRecord ControlChar = Timeout;
  ControlChar.Name = u"Time\u0001out";
  JournalRecord Unterminated = Timeout;
  Unterminated.Unterminated = true;
  JournalRecord NameTooShort = Timeout;
  NameTooShort.NameLengthDelta = -3;
  JournalRecord NamePastEnd = Tuning;
  NamePastEnd.NameLengthDelta = 40;
  JournalRecord DataPastEnd = Tuning;
  DataPastEnd.DataSizeDelta = 1;
  JournalRecord DataSizeHuge = Tuning;
  DataSizeHuge.DataSizeDelta = 0xFFFFFF00ll;
  JournalRecord NoBootServices = Timeout;
  NoBootServices.Attributes = EFI_VARIABLE_NON_VOLATILE;
  JournalRecord Volatile = Timeout;
  Volatile.Attributes = 6;
  JournalRecord OtherAttributes = Tuning;
  OtherAttributes.Attributes = 3; // the save writes Tuning with 7
  JournalRecord Deletion = Timeout;
  Deletion.Data.clear();
  const JournalRecord Unknown{u"Evil", kGlobalGuid, 7, {1}};
  const JournalRecord ItsOwn{SAVE_JOURNAL_NAME, gOrnSaveJournalGuid, 3, {1}};
  const JournalRecord MissingOption{u"Boot0009", kGlobalGuid, 7, {1, 0, 0, 0}};
  const JournalRecord LowerHexOption{u"Boot000a", kGlobalGuid, 7, {1, 0, 0, 0}};
  const JournalRecord OddOrder{u"BootOrder", kGlobalGuid, 7, {1, 0, 2}};
  JournalRecord RoutedTimeout = Timeout;
  RoutedTimeout.Attributes = SAVE_JOURNAL_ROUTED;
  const JournalRecord RoutedGlobal{u"Later", kGlobalGuid, SAVE_JOURNAL_ROUTED, {1}};
  const JournalRecord CacheOnly{u"Scratch", kTestVarGuid, 7, Bytes(4, 1)};
  const JournalRecord HiiVarstore{u"Setup", sim::kSetupVariableGuid, 7, Bytes(SetupSize(), 1)};
  const JournalRecord DisabledDevsRuntime{u"DisabledDevs", kDisabledDevsGuid, 7, {}};
  const JournalRecord ShortSettings{u"ORNHLXSetup", kSettingsGuid, 7,
                                    Bytes(ENGINE_SETTINGS_SIZE - 1, 0)};

  Bytes Good = Journal({Timeout, Tuning});
  Bytes BadSignature = Good;
  BadSignature[0] = 'X';
  Bytes BadCrc = Good;
  BadCrc.back() ^= 1;
  Bytes BadVersion = Good;
  BadVersion[8] = 2;
  Bytes SizeField = Good;
  SizeField[12] += 1;
  Bytes Reserved = Good;
  Reserved[16] = 1;
  Bytes Trailing = Good;
  Trailing.push_back(0);
  Bytes Truncated(Good.begin(), Good.end() - 1);
  Bytes HeaderOnly(Good.begin(), Good.begin() + 20);
  HeaderOnly[12] = 20;
  struct Case {
    const char *Fault;
    Bytes Image;
  } Cases[] = {
      {"bad signature", BadSignature},
      {"bad checksum", BadCrc},
      {"other version", Resealed(BadVersion)},
      {"size field", Resealed(SizeField)},
      {"reserved word", Resealed(Reserved)},
      {"byte after the last record", Resealed(Trailing)},
      {"cut short", Resealed(Truncated)},
      {"shorter than a header", Bytes(Good.begin(), Good.begin() + 12)},
      {"no record", Resealed(HeaderOnly)},
      {"count above the records", Journal({Timeout, Tuning}, 1)},
      {"count below the records", Journal({Timeout, Tuning}, -1)},
      {"name too long", Journal({Timeout, LongName})},
      {"control character in a name", Journal({Timeout, ControlChar})},
      {"unterminated name", Journal({Timeout, Unterminated})},
      {"name length too short", Journal({Timeout, NameTooShort})},
      {"name past the end", Journal({Timeout, NamePastEnd})},
      {"data past the end", Journal({Timeout, DataPastEnd})},
      {"huge data size", Journal({Timeout, DataSizeHuge})},
      {"no boot-service access", Journal({Timeout, NoBootServices})},
      {"volatile", Journal({Timeout, Volatile})},
      {"attributes the save does not use", Journal({Timeout, OtherAttributes})},
      {"deletion of a setting", Journal({Timeout, Deletion})},
      {"variable no save writes", Journal({Timeout, Unknown})},
      {"the journal itself", Journal({Timeout, ItsOwn})},
      {"load option that does not exist", Journal({Timeout, MissingOption})},
      {"load option in lower-case hex", Journal({Timeout, LowerHexOption})},
      {"order of an odd size", Journal({Timeout, OddOrder})},
      {"variable without a store", Journal({Timeout, CacheOnly})},
      {"HII varstore as a plain variable", Journal({Timeout, HiiVarstore})},
      {"plain variable as an HII varstore", Journal({Timeout, RoutedTimeout})},
      {"HII varstore in the global namespace", Journal({Timeout, RoutedGlobal})},
      {"DisabledDevs with runtime access", Journal({Timeout, DisabledDevsRuntime})},
      {"password record of another size", Journal({Timeout, ShortSettings})},
  };
  Put(u"Boot000A", kGlobalGuid, {1, 0, 0, 0});
  for (const Case &C : Cases) {
    PutJournal(C.Image);
    Writes.clear();
    EXPECT_EQ(SaveRecoverJournal(), EFI_VOLUME_CORRUPTED) << C.Fault;
    ASSERT_EQ(Writes.size(), 1u) << C.Fault << ": only the journal's deletion";
    EXPECT_EQ(Writes[0].Name, std::u16string(SAVE_JOURNAL_NAME)) << C.Fault;
    EXPECT_TRUE(Writes[0].Data.empty()) << C.Fault;
    EXPECT_FALSE(JournalLeft()) << C.Fault;
    EXPECT_EQ(Stored(u"Timeout", kGlobalGuid), (Bytes{3, 0})) << C.Fault;
  }
  // A journal the OS could have written (runtime access) is not the save's.
  PutJournal(Good, SAVE_JOURNAL_ATTRIBUTES | EFI_VARIABLE_RUNTIME_ACCESS);
  EXPECT_EQ(SaveRecoverJournal(), EFI_VOLUME_CORRUPTED);
  EXPECT_EQ(Stored(u"Timeout", kGlobalGuid), (Bytes{3, 0}));
  EXPECT_FALSE(JournalLeft());
  // The same records, well formed, are applied: the checks above refused only the faults.
  const JournalRecord UpperHexOption{u"Boot000A", kGlobalGuid, 7, {0, 0, 0, 0}};
  PutJournal(Journal({Timeout, Tuning, UpperHexOption}));
  EXPECT_EQ(SaveRecoverJournal(), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"Timeout", kGlobalGuid), Timeout.Data);
  EXPECT_EQ(Stored(u"Boot000A", kGlobalGuid), UpperHexOption.Data);
}

// An HII varstore's record goes to its driver through configuration routing;
// one whose form set the table does not hold yet waits, alone in the journal,
// while the rest is applied.
TEST_F(SaveJournalTest, HiiVarstoreRecordsAreRoutedOrWaitForTheirFormSet) {
  Bytes NewSetup = Stored(u"Setup", sim::kSetupVariableGuid);
  ASSERT_FALSE(NewSetup.empty());
  NewSetup[0] ^= 0x5A;
  const JournalRecord Setup{u"Setup", sim::kSetupVariableGuid, SAVE_JOURNAL_ROUTED, NewSetup};
  const JournalRecord Later{u"Later", kTestVarGuid, SAVE_JOURNAL_ROUTED, {7, 7}};
  PutJournal(Journal({Timeout, Setup, Later}));
  EXPECT_EQ(SaveRecoverJournal(), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"Timeout", kGlobalGuid), Timeout.Data);
  EXPECT_EQ(Stored(u"Setup", sim::kSetupVariableGuid), NewSetup) << "routed to its driver";
  Bytes Left;
  ASSERT_TRUE(sim::GetVariableData(SAVE_JOURNAL_NAME, gOrnSaveJournalGuid, &Left));
  EXPECT_EQ(Left, Journal({Later})) << "only the waiting record stays";
  // Its form set is still not there: it keeps waiting.
  EXPECT_EQ(SaveApplyPendingJournal(), EFI_SUCCESS);
  EXPECT_TRUE(JournalLeft());
  SaveForgetPendingJournal();
  // The next start finds the waiting record alone and keeps it waiting too,
  // without writing the journal again.
  Writes.clear();
  EXPECT_EQ(SaveRecoverJournal(), EFI_SUCCESS);
  EXPECT_TRUE(JournalLeft());
  EXPECT_TRUE(Writes.empty());
  SaveForgetPendingJournal();
}

TEST_F(SaveJournalTest, ARecordTheStoreRefusesAtStartIsReportedAndTheRestWritten) {
  PutJournal(Journal({Timeout, Tuning}));
  sim::FailSetVariable(u"Timeout");
  EXPECT_EQ(SaveRecoverJournal(), EFI_DEVICE_ERROR);
  sim::FailSetVariable(u"");
  EXPECT_EQ(Stored(u"Timeout", kGlobalGuid), (Bytes{3, 0}));
  EXPECT_EQ(Stored(u"Tuning", kTestVarGuid), Tuning.Data);
  EXPECT_FALSE(JournalLeft()) << "applied once, not at every start";
}

// A save whose write of a plain variable fails keeps its journal: the next
// start brings every journaled variable to the saved value.
TEST_F(SaveJournalTest, AFailedWriteOfASaveLeavesTheJournalForTheNextStart) {
  ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
  uint8_t NewTimeout[2] = {12, 0};
  ASSERT_EQ(VarCacheSetValue(VARIDX_TIMEOUT, 0, 2, NewTimeout), EFI_SUCCESS);
  uint8_t NewTuning[2] = {0x51, 0x52};
  ASSERT_EQ(VarCacheSetValue(kTuning, 0, 2, NewTuning), EFI_SUCCESS);
  sim::FailSetVariable(u"Timeout");
  EXPECT_EQ(VarCacheSaveAll(), EFI_DEVICE_ERROR);
  sim::FailSetVariable(u"");
  EXPECT_TRUE(JournalLeft());
  EXPECT_EQ(Stored(u"Timeout", kGlobalGuid), (Bytes{3, 0}));
  EXPECT_EQ(Stored(u"Tuning", kTestVarGuid)[0], 0x51);

  EXPECT_EQ(SaveRecoverJournal(), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"Timeout", kGlobalGuid), (Bytes{12, 0}));
  EXPECT_EQ(Stored(u"Tuning", kTestVarGuid)[0], 0x51);
  EXPECT_FALSE(JournalLeft());

  // A journal the store refuses to take: the save writes nothing at all.
  ASSERT_EQ(VarCacheSetValue(VARIDX_TIMEOUT, 0, 2, NewTuning), EFI_SUCCESS);
  sim::FailSetVariable(SAVE_JOURNAL_NAME, EFI_OUT_OF_RESOURCES);
  Writes.clear();
  EXPECT_EQ(VarCacheSaveAll(), EFI_OUT_OF_RESOURCES);
  sim::FailSetVariable(u"");
  EXPECT_EQ(WrittenNames(), std::vector<std::u16string>{SAVE_JOURNAL_NAME});
  EXPECT_EQ(Stored(u"Timeout", kGlobalGuid), (Bytes{12, 0}));
}

// The password record is locked once a boot has been tried, but the journal is
// not: a program started by that boot could write a journal for the next start
// to apply before the lock. So a journal's engine settings record brings only
// the bytes after the password fields; the fields stay as the store has them
// (none when it has no record), and a stored record of another size is left.
TEST_F(SaveJournalTest, AJournalNeverChangesThePasswordFields) {
  Bytes Forged(ENGINE_SETTINGS_SIZE, 0);
  Forged.back() = 1;
  struct Case {
    const char *Name;
    bool Present;
    Bytes Before;
    EFI_STATUS Status;
    Bytes After;
  } Cases[] = {
      {"stored record", true, Bytes(ENGINE_SETTINGS_SIZE, 0x41), EFI_SUCCESS, {}},
      {"no record", false, {}, EFI_SUCCESS, Forged},
      {"long record", true, Bytes(ENGINE_SETTINGS_SIZE + 1, 0x41), EFI_COMPROMISED_DATA, {}},
      {"short record", true, Bytes(ENGINE_SETTINGS_SIZE - 1, 0x41), EFI_COMPROMISED_DATA, {}},
  };
  Cases[0].After = Cases[0].Before;
  Cases[0].After.back() = 1;
  Cases[2].After = Cases[2].Before;
  Cases[3].After = Cases[3].Before;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    if (C.Present) {
      Put(u"ORNHLXSetup", kSettingsGuid, C.Before);
    } else {
      ASSERT_EQ(sim::PutVariable(u"ORNHLXSetup", kSettingsGuid, 0, {}), EFI_SUCCESS);
    }
    PutJournal(Journal({Timeout, {u"ORNHLXSetup", kSettingsGuid, 7, Forged}}));
    EFI_STATUS Status = SaveRecoverJournal();
    // A record the store holds at another size is refused; the others are still written.
    EXPECT_EQ(Status, C.Status);
    EXPECT_EQ(Stored(u"ORNHLXSetup", kSettingsGuid), C.After);
    EXPECT_EQ(Stored(u"Timeout", kGlobalGuid), Timeout.Data);
    EXPECT_FALSE(JournalLeft());
  }
}

} // namespace
} // namespace engine_test
