// The board's Exit page, headless: its links run the setup's commands (Save
// & Exit boots, Reset Without Saving resets, Save Changes stays), its boot
// override item boots the disk, its flash utility link opens the flash
// utility, and while its Save Lock is on (a no-submit check) Save & reset
// writes nothing and setup stays.
#include <string>
#include <vector>

#include "tests/support/BoardRunFixture.h"
#include "tests/support/Screenshot.h"

namespace {

using namespace e2e_test;

const EFI_GUID kEventLogGuid = {
    0x4034591C, 0x48EA, 0x4CDC, {0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2}};

constexpr const char *kDialogShown = "debug: page: shown 0x1000";
constexpr const char *kAdvancedShown = "debug: page: shown 0x7800";

/// The top bar's clock and date change from run to run, and the monitor panel fills a
/// reading a second from setup's entry.
bool ClockArea(uint32_t X, uint32_t Y) {
  return (X < 420 && Y < 46) || X >= 840;
}

/// Down presses from the Exit page's first row to its Row-th focusable row.
std::string DownTo(int Row) {
  std::string Keys = "keys";
  for (int I = 0; I < Row; ++I) {
    Keys += " Down";
  }
  return Row == 0 ? std::string() : Keys + "\n";
}

// The Exit page's focusable rows, top to bottom.
enum ExitRow {
  kSaveAndExit = 0,
  kResetWithoutSaving = 3,
  kSaveChanges = 4,
  kBootOverrideDisk = 9,
  kFlashUtility = 10,
  kSaveLock = 11,
};

class ExitPageRun : public BoardRunTest {
protected:
  /// DEL at POST, the menu's Exit tab (the last, at the bar's right end), then Keys.
  BoardRun OnExitPage(const std::string &Keys) {
    return Boot(KeysOption("key Del\nwait 5s\nclick 715 91\nwait 2s\n" + Keys), "90s");
  }
};

TEST_F(ExitPageRun, TheCommandsBootResetOrStayInSetup) {
  ASSERT_EQ(Boot().ExitCode, 0) << "the first boot writes the board's defaults";
  struct {
    const char *What;
    int Row;
    int ExitCode;
    const char *Ends; // the log line the boot ends with (none: still in setup)
  } const Cases[] = {
      {"Save Changes and Exit boots", kSaveAndExit, 0, "boot ends: booted"},
      {"Reset Without Saving resets", kResetWithoutSaving, 3, "boot ends: reset"},
      {"Save Changes stays in setup", kSaveChanges, 3, nullptr},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    // The row, its question's Ok, then a halt that only a boot still in setup reaches.
    BoardRun Run = OnExitPage(DownTo(C.Row) + "key Enter\nwait 2s\nkey Enter\nwait 3s\nhalt\n");
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << Run.Log;
    size_t Asked = Run.Log.find(kDialogShown);
    ASSERT_NE(Asked, std::string::npos) << Run.Log;
    if (C.Ends != nullptr) {
      EXPECT_NE(Run.Log.find(C.Ends, Asked), std::string::npos) << Run.Log;
    } else {
      EXPECT_EQ(Run.Log.find("boot ends: reset"), std::string::npos) << Run.Log;
      EXPECT_NE(Run.Log.find(kAdvancedShown, Asked), std::string::npos) << "back on the page";
      EXPECT_NE(Run.Log.find("boot ends: halted (script halt)", Asked), std::string::npos);
    }
  }
}

TEST_F(ExitPageRun, TheBootOverrideItemBootsTheDisk) {
  ASSERT_EQ(Boot().ExitCode, 0);
  BoardRun Run = OnExitPage(DownTo(kBootOverrideDisk) + "key Enter\nwait 3s\n");
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  ExpectInOrder(Run.Log,
                {kAdvancedShown, "boot: os-loader \\EFI\\orn\\grubx64.efi", "boot ends: booted"});
}

TEST_F(ExitPageRun, TheFlashUtilityLinkOpensTheFlashUtility) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path Exit = Dir / "exit-page.png";
  fs::path Flash = Dir / "flash.png";
  BoardRun Run = OnExitPage("screenshot " + Exit.string() + "\n" + DownTo(kFlashUtility) +
                            "key Enter\nwait 3s\nscreenshot " + Flash.string() + "\nhalt\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  ExpectInOrder(Run.Log, {kAdvancedShown, "debug: page: shown 0xab800"});
  EXPECT_TRUE(MatchesGoldenImage(Exit, "exit-page.png", 8, ClockArea));
  EXPECT_TRUE(MatchesGoldenImage(Flash, "exit-page-flash-utility.png", 8));
}

TEST_F(ExitPageRun, WhileSaveLockIsOnSaveAndResetWritesNothingAndSetupStays) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path Listed = Dir / "listed.png";
  fs::path Refused = Dir / "refused.png";
  // Save Lock's combo: On, then F10 and Ok.
  BoardRun Run = OnExitPage(DownTo(kSaveLock) + "key Enter\nwait 2s\nkeys Down Enter\nwait 2s\n" +
                            "key F10\nwait 2s\nscreenshot " + Listed.string() +
                            "\nkey Enter\nwait 3s\nscreenshot " + Refused.string() + "\nhalt\n");
  EXPECT_EQ(Run.ExitCode, 3) << "still in setup\n" << Run.Log;
  size_t Ok = Run.Log.find("debug: page: shown 0xa100");
  ASSERT_NE(Ok, std::string::npos) << Run.Log;
  for (const char *Write : {"SetVariable BiosEventLog", "SetVariable ExitOptions",
                            "SetVariable FPLayoutOrder", "boot ends: reset"}) {
    EXPECT_EQ(Run.Log.find(Write, Ok), std::string::npos) << Write << "\n" << Run.Log;
  }
  EXPECT_TRUE(MatchesGoldenImage(Listed, "exit-page-save-lock-listed.png", 8, ClockArea));
  // The engine's "Submit error" with the lock's text, over the dialog.
  EXPECT_TRUE(MatchesGoldenImage(Refused, "exit-page-save-lock-refused.png", 8, ClockArea));
  std::vector<uint8_t> Log;
  PrepareStore([&] { EXPECT_FALSE(sim::GetVariableData(u"BiosEventLog", kEventLogGuid, &Log)); });
}

} // namespace
