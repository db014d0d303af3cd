// Save & reset and Last modified on the default board, headless: F10 in
// Advanced Mode lists what changed since setup began (here: nothing, the
// single "no changes" row) and Ok resets without writing BiosEventLog; the
// bottom bar's Last Modified lists the stored log, the stamp first, across
// boots.
#include <string>
#include <vector>

#include "tests/support/BoardRunFixture.h"
#include "tests/support/Screenshot.h"

namespace {

using namespace e2e_test;

const EFI_GUID kEventLogGuid = {
    0x4034591C, 0x48EA, 0x4CDC, {0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2}};

constexpr const char *kSaveResetShown = "debug: page: shown 0xa100";

bool IsBright(uint32_t P) {
  return ((P >> 16) & 0xFF) > 0xC0 && ((P >> 8) & 0xFF) > 0xC0 && (P & 0xFF) > 0xC0;
}

/// The top bar's clock and date change from run to run.
bool ClockArea(uint32_t X, uint32_t Y) {
  return X < 420 && Y < 46;
}

/// UCS-2 strings back to back, each with its NUL: the log's stored form.
std::vector<uint8_t> LogImage(const std::vector<std::u16string> &Strings) {
  std::vector<uint8_t> Bytes;
  for (const std::u16string &Text : Strings) {
    for (char16_t C : Text) {
      Bytes.push_back((uint8_t)(C & 0xFF));
      Bytes.push_back((uint8_t)(C >> 8));
    }
    Bytes.push_back(0);
    Bytes.push_back(0);
  }
  return Bytes;
}

class SaveResetRun : public BoardRunTest {
protected:
  /// DEL at POST, then Keys.
  BoardRun Setup(const std::string &Keys) {
    return Boot(KeysOption("key Del\nwait 5s\n" + Keys), "90s");
  }

  /// The list's rows (22 pixels each from y 300) that show bright text,
  /// left of the pointer that rests in the screen's middle.
  static int RowsWithText(const Shot &Screen) {
    int Rows = 0;
    for (uint32_t Top = 300; Top + 22 <= 540; Top += 22) {
      Rows += Screen.Count(260, Top, 500, Top + 22, IsBright) > 100 ? 1 : 0;
    }
    return Rows;
  }

  /// The screenshot at Path lists Rows rows and matches the golden Golden.
  static void ExpectListed(const fs::path &Path, int Rows, const std::string &Golden) {
    Shot Screen = ReadShot(Path.string());
    ASSERT_EQ(Screen.Width, 1024u);
    EXPECT_EQ(RowsWithText(Screen), Rows) << Path;
    EXPECT_TRUE(MatchesGoldenImage(Path, Golden, 8, ClockArea));
  }
};

TEST_F(SaveResetRun, NothingChangedListsTheSingleRowAndOkResetsWithoutALog) {
  ASSERT_EQ(Boot().ExitCode, 0) << "the first boot writes the board's defaults";
  fs::path Path = Dir / "save-reset.png";
  BoardRun Run = Setup("key F10\nwait 2s\nscreenshot " + Path.string() + "\nkey Enter\nwait 3s\n");
  EXPECT_EQ(Run.ExitCode, 0) << "Ok resets and the next boot boots\n" << Run.Log;
  ExpectInOrder(Run.Log, {kSetupShown, kSaveResetShown, "boot ends: reset", "[boot 2]"});
  EXPECT_EQ(Run.Log.find("SetVariable BiosEventLog"), std::string::npos) << Run.Log;
  // "You have not made any changes to the BIOS settings."
  ExpectListed(Path, 1, "save-reset-no-changes.png");
}

TEST_F(SaveResetRun, TwoChangesAreListedSavedLoggedAndKeptAcrossTheReset) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path Listed = Dir / "two-changes.png";
  // OC Tweaker: "Memory Auto Overclocking" and "DRAM Profile" one option down each.
  BoardRun Run = Setup("click 258 91\nwait 2s\nclick 616 250\nwait 2s\nkey Down\nkey Enter\n"
                       "wait 2s\nclick 616 280\nwait 2s\nkey Down\nkey Enter\nwait 2s\n"
                       "key F10\nwait 2s\nscreenshot " +
                       Listed.string() + "\nkey Enter\nwait 3s\n");
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  ExpectInOrder(Run.Log, {kSaveResetShown, "SetVariable BiosEventLog", "boot ends: reset"});
  ExpectListed(Listed, 2, "save-reset-two-changes.png");

  std::vector<uint8_t> Log;
  PrepareStore([&] { ASSERT_TRUE(sim::GetVariableData(u"BiosEventLog", kEventLogGuid, &Log)); });
  std::vector<std::u16string> Strings(1);
  for (size_t At = 0; At + 1 < Log.size(); At += 2) {
    char16_t C = (char16_t)(Log[At] | (Log[At + 1] << 8));
    if (C == 0) {
      Strings.emplace_back();
    } else {
      Strings.back().push_back(C);
    }
  }
  ASSERT_EQ(Strings.size(), 4u) << "three strings, each with its NUL";
  EXPECT_EQ(Strings[0].size(), 21u) << "[YYYY/MM/DD hh:mm:ss]";
  EXPECT_EQ(Strings[0].front(), u'[');
  EXPECT_EQ(Strings[1], u"Memory Auto Overclocking [Disabled]->[Enabled]");
  EXPECT_EQ(Strings[2], u"DRAM Profile [Auto]->[EXPO Profile 1]");

  // The next setup starts from the saved values: nothing to list; the log shows three rows.
  fs::path Again = Dir / "again.png";
  fs::path Last = Dir / "last.png";
  BoardRun Next = Setup("key F10\nwait 2s\nscreenshot " + Again.string() +
                        "\nclick 702 610\nwait 2s\nclick 603 717\nwait 2s\nscreenshot " +
                        Last.string() + "\nhalt\n");
  EXPECT_EQ(Next.ExitCode, 3) << Next.Log;
  EXPECT_EQ(RowsWithText(ReadShot(Again.string())), 1) << "the settings were kept";
  EXPECT_EQ(RowsWithText(ReadShot(Last.string())), 3);
}

TEST_F(SaveResetRun, CancelStaysInSetupAndWritesNothing) {
  ASSERT_EQ(Boot().ExitCode, 0);
  // Cancel, the second button, by a click.
  BoardRun Run = Setup("key F10\nwait 2s\nclick 702 610\nwait 2s\nhalt\n");
  EXPECT_EQ(Run.ExitCode, 3) << "still in setup\n" << Run.Log;
  size_t Shown = Run.Log.find(kSaveResetShown);
  ASSERT_NE(Shown, std::string::npos) << Run.Log;
  EXPECT_NE(Run.Log.find("debug: page: shown 0x7800", Shown), std::string::npos) << Run.Log;
  EXPECT_EQ(Run.Log.find("SetVariable BiosEventLog"), std::string::npos);
  EXPECT_EQ(Run.Log.find("boot ends: reset"), std::string::npos);
}

TEST_F(SaveResetRun, LastModifiedListsTheStoredLogStampFirst) {
  ASSERT_EQ(Boot().ExitCode, 0);
  PrepareStore([] {
    ASSERT_EQ(sim::PutVariable(u"BiosEventLog", kEventLogGuid, kNvBsRt,
                               LogImage({u"[2026/01/01 00:00:07]", u"CPU Frequency [Auto]->[4500]",
                                         u"DRAM Voltage [Auto]->[1.350V]"})),
              EFI_SUCCESS);
  });
  fs::path Path = Dir / "last-modified.png";
  BoardRun Run = Setup("click 603 717\nwait 2s\nscreenshot " + Path.string() + "\nhalt\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  EXPECT_NE(Run.Log.find("GetVariable BiosEventLog"), std::string::npos) << Run.Log;
  // The stamp and two changes.
  ExpectListed(Path, 3, "last-modified-three-rows.png");
}

TEST_F(SaveResetRun, LastModifiedWithoutALogShowsTheSingleRow) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path Path = Dir / "last-modified-empty.png";
  BoardRun Run = Setup("click 603 717\nwait 2s\nscreenshot " + Path.string() + "\nhalt\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  EXPECT_EQ(RowsWithText(ReadShot(Path.string())), 1);
}

} // namespace
