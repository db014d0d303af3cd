// A save that a reset cut short, on the board: the store holds the journal
// the save wrote first and only some of its writes (here Timeout is new,
// ORNHLXSetup and the board's HII varstore "Setup" still old, as after a
// reset between them). The next power-on applies the journal's plain
// variables before anything reads the settings, so the boot runs on them;
// the HII varstore's record waits in the journal for the engine to parse its
// form set (its driver takes it then, before the engine reads it). A journal
// that fails its checks is deleted and the settings stay all old.
#include <string>
#include <vector>

#include "sim/board/PlatformSetup.h"
#include "tests/support/BoardRunFixture.h"
#include "tests/engine/SaveJournalBuilder.h"

namespace {

using namespace e2e_test;
using namespace save_journal_test;

const EFI_GUID kEngineSettingsGuid = {
    0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}};
const EFI_GUID kJournalGuid = {
    0x5E0A37C4, 0x9B1D, 0x4F62, {0x8C, 0x47, 0x2D, 0x91, 0xE6, 0x0B, 0x73, 0xA8}};
constexpr size_t kQuietBootByte = 80;

class SaveJournalRun : public BoardRunTest {
protected:
  /// After a first boot wrote the defaults: the store as the cut save left it.
  void LeaveCutSave(bool Damaged) {
    BoardRun First = Boot();
    ASSERT_EQ(First.ExitCode, 0) << First.Log;
    PrepareStore([&] {
      ASSERT_TRUE(sim::GetVariableData(u"Timeout", gEfiGlobalVariableGuid, &OldTimeout));
      ASSERT_TRUE(sim::GetVariableData(u"ORNHLXSetup", kEngineSettingsGuid, &OldSettings));
      NewSettings = OldSettings;
      // Quiet boot turned the other way: the boot shows which settings it ran on.
      NewSettings[kQuietBootByte] = OldSettings[kQuietBootByte] == 2 ? 0 : 2;
      ASSERT_TRUE(sim::GetVariableData(u"Setup", sim::kSetupVariableGuid, &OldSetup));
      NewSetup = OldSetup;
      NewSetup[0] ^= 1;
      Bytes J = Journal({{u"Timeout", gEfiGlobalVariableGuid, kNvBsRt, Le16({9})},
                         {u"ORNHLXSetup", kEngineSettingsGuid, kNvBsRt, NewSettings},
                         {u"Setup", sim::kSetupVariableGuid, 0, NewSetup}});
      if (Damaged) {
        J.back() ^= 0x40; // the checksum no longer matches
      }
      ASSERT_EQ(sim::PutVariable(u"OrnSaveJournal", kJournalGuid, 3, J), EFI_SUCCESS);
      ASSERT_EQ(sim::PutVariable(u"Timeout", gEfiGlobalVariableGuid, kNvBsRt, Le16({9})),
                EFI_SUCCESS);
    });
  }

  /// Reads the store after the boot.
  /// Reads the store after the boot; Journal is empty when none is left.
  void ReadBack(Bytes *Timeout, Bytes *Settings, Bytes *Setup, Bytes *Journal) {
    PrepareStore([&] {
      sim::GetVariableData(u"Setup", sim::kSetupVariableGuid, Setup);
      sim::GetVariableData(u"Timeout", gEfiGlobalVariableGuid, Timeout);
      sim::GetVariableData(u"ORNHLXSetup", kEngineSettingsGuid, Settings);
      sim::GetVariableData(u"OrnSaveJournal", kJournalGuid, Journal);
    });
  }

  /// The power-on after the cut save; the store as it left it is read back.
  BoardRun PowerOnAfterCutSave(bool Damaged) {
    LeaveCutSave(Damaged);
    BoardRun Run = Boot();
    EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
    ReadBack(&Timeout, &Settings, &Setup, &Left);
    return Run;
  }

  Bytes OldTimeout, OldSettings, NewSettings, OldSetup, NewSetup;
  Bytes Timeout, Settings, Setup, Left; // after the power-on
};

TEST_F(SaveJournalRun, TheNextPowerOnFinishesACutSave) {
  BoardRun Run = PowerOnAfterCutSave(false);
  EXPECT_EQ(Timeout, Le16({9}));
  EXPECT_EQ(Settings, NewSettings);
  // This board's setup does not parse its form sets at POST: the record waits.
  EXPECT_EQ(Setup, OldSetup);
  EXPECT_EQ(Left, Journal({{u"Setup", sim::kSetupVariableGuid, 0, NewSetup}}))
      << "only the waiting record stays";
  // Applied before POST read the settings: this very boot runs on the new ones.
  EXPECT_EQ(Run.Log.find("acpi: install BGRT") != std::string::npos,
            NewSettings[kQuietBootByte] == 2)
      << Run.Log;
  size_t Applied = Run.Log.find("SetVariable ORNHLXSetup");
  size_t Rewritten = Run.Log.find("SetVariable OrnSaveJournal");
  EXPECT_NE(Applied, std::string::npos) << Run.Log;
  EXPECT_LT(Applied, Rewritten) << Run.Log;
}

TEST_F(SaveJournalRun, ADamagedJournalIsDroppedAndNothingOfItApplied) {
  BoardRun Run = PowerOnAfterCutSave(true);
  EXPECT_EQ(Settings, OldSettings) << "no record of a damaged journal is applied";
  EXPECT_EQ(Setup, OldSetup);
  EXPECT_EQ(Timeout, Le16({9})) << "what the save wrote before the reset stays";
  EXPECT_TRUE(Left.empty());
  EXPECT_EQ(Run.Log.find("acpi: install BGRT") != std::string::npos,
            OldSettings[kQuietBootByte] == 2)
      << Run.Log;
}

} // namespace
