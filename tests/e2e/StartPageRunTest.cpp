// The start page on the default board, headless: Esc and Ok in Advanced
// Mode lead to it; its EFI shell tile starts the shell of the board's volume
// (or the stick's shell.efi on the variant without it) and the screen comes
// back as it was; tiles dragged into a new order come back in that order
// after Save & reset, and are dropped when the Exit tile leaves instead.
#include <string>
#include <vector>

#include "tests/support/BoardRunFixture.h"
#include "tests/support/Screenshot.h"

namespace {

using namespace e2e_test;

const EFI_GUID kStartLayoutGuid = {
    0x4DB88A62, 0x6721, 0x47A0, {0x90, 0x82, 0x28, 0x0B, 0x00, 0x32, 0x35, 0x94}};

constexpr const char *kStartShown = "debug: page: shown 0x100";
constexpr const char *kVolumeShell = "board: EFI shell started from firmware volume, returns";
constexpr const char *kStickShell = "board: EFI shell started from shell.efi, returns";

// The tiles' centres, in the places they take from the left.
constexpr int kTileY = 165;
constexpr int kTileX[] = {187, 397, 607, 817};

std::string At(int Place) {
  return std::to_string(kTileX[Place]) + " " + std::to_string(kTileY);
}

class StartPageRun : public BoardRunTest {
protected:
  /// DEL at POST, Esc and Ok in Advanced Mode (the start page), then Keys.
  BoardRun FromStartPage(const std::string &Keys, const std::string &Extra = "") {
    return Boot(Extra + " " +
                    KeysOption("key Del\nwait 5s\nkey Esc\nwait 2s\nkey Enter\nwait 2s\n" + Keys),
                "90s");
  }

  std::vector<uint8_t> StoredLayout() {
    std::vector<uint8_t> Data;
    PrepareStore([&] { (void)sim::GetVariableData(u"FPLayoutOrder", kStartLayoutGuid, &Data); });
    return Data;
  }
};

TEST_F(StartPageRun, EscOkLeadsToTheStartPageWhoseShellTileComesBackToTheSameScreen) {
  ASSERT_EQ(Boot().ExitCode, 0) << "the first boot writes the board's defaults";
  fs::path Start = Dir / "start.png";
  fs::path Before = Dir / "before-shell.png";
  fs::path After = Dir / "after-shell.png";
  // The shell tile is two to the right of Advanced Mode, which has the focus.
  BoardRun Run = FromStartPage("screenshot " + Start.string() + "\nkeys Right Right\nwait 1s\n" +
                               "screenshot " + Before.string() + "\nkey Enter\nwait 2s\n" +
                               "screenshot " + After.string() + "\nhalt\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  ExpectInOrder(Run.Log, {kSetupShown, "debug: page: shown 0x1000", kStartShown,
                          "LoadImage Fv(2B0A6E55-41C7-4E3D-9F10-77C23A5D0B19)/"
                          "FvFile(C57AD6B7-0515-40A8-9D21-551652854E37): Success",
                          kVolumeShell, kStartShown});
  EXPECT_EQ(Run.Log.find("shell.efi"), std::string::npos) << "the volume's shell started";
  EXPECT_TRUE(MatchesGoldenImage(Start, "start-page.png", 8));
  EXPECT_TRUE(MatchesGoldenImage(After, "start-page-shell-focused.png", 8));
  Shot ShotBefore = ReadShot(Before.string());
  Shot ShotAfter = ReadShot(After.string());
  ASSERT_EQ(ShotAfter.Width, ShotBefore.Width) << "the shell's mode was put back";
  ASSERT_EQ(ShotAfter.Height, ShotBefore.Height);
  EXPECT_EQ(ShotAfter.Pixels, ShotBefore.Pixels) << "the screen came back as it was";
}

TEST_F(StartPageRun, OnTheVariantWithoutTheVolumesShellTheSticksShellStarts) {
  ASSERT_EQ(Boot("--no-efi-shell").ExitCode, 0);
  ASSERT_TRUE(fs::exists(Dir / "state" / "usb" / "shell.efi")) << "the board put it on the stick";
  BoardRun Run = FromStartPage("keys Right Right Enter\nwait 2s\nhalt\n", "--no-efi-shell");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  ExpectInOrder(Run.Log, {"board: variant without the EFI shell in its volume", kStartShown,
                          "/shell.efi: Success", kStickShell, kStartShown});
  EXPECT_EQ(Run.Log.find(kVolumeShell), std::string::npos) << Run.Log;
}

TEST_F(StartPageRun, DraggedTilesSavedWithSaveAndResetComeBackInTheirNewOrder) {
  ASSERT_EQ(Boot().ExitCode, 0);
  // Boot Order (the fourth tile) to the front; Advanced Mode is then second.
  fs::path Dragged = Dir / "dragged.png";
  BoardRun Run = FromStartPage("drag " + At(3) + " " + At(0) + " steps 12\nwait 2s\nscreenshot " +
                               Dragged.string() + "\nclick " + At(1) +
                               "\nwait 3s\nkey F10\nwait 2s\nkey Enter\nwait 3s\n");
  EXPECT_EQ(Run.ExitCode, 0) << "Ok resets and the next boot boots\n" << Run.Log;
  ExpectInOrder(Run.Log, {kStartShown, "debug: page: shown 0xa100", "SetVariable FPLayoutOrder",
                          "boot ends: reset", "[boot 2]"});
  EXPECT_TRUE(MatchesGoldenImage(Dragged, "start-page-dragged.png", 8));
  // Rows 5-9 are Advanced Mode, Exit, EFI shell, Boot Order and BBS Menu.
  EXPECT_EQ(StoredLayout(), (std::vector<uint8_t>{8, 0, 5, 0, 6, 0, 7, 0, 9, 0}));

  fs::path Next = Dir / "next.png";
  BoardRun Again = FromStartPage("screenshot " + Next.string() + "\nhalt\n");
  EXPECT_EQ(Again.ExitCode, 3) << Again.Log;
  EXPECT_NE(Again.Log.find("GetVariable FPLayoutOrder"), std::string::npos) << Again.Log;
  // The next boot's start page shows the stored order: Boot Order first.
  EXPECT_TRUE(MatchesGoldenImage(Next, "start-page-stored-order.png", 8));
}

TEST_F(StartPageRun, ADragThenTheExitTileLeavesTheOrderAndBoots) {
  ASSERT_EQ(Boot().ExitCode, 0);
  // Boot Order to the front, which moves Exit to the third place.
  BoardRun Run = FromStartPage("drag " + At(3) + " " + At(0) + " steps 12\nwait 2s\nclick " +
                               At(2) + "\nwait 3s\n");
  EXPECT_EQ(Run.ExitCode, 0) << "setup was left and the board booted\n" << Run.Log;
  EXPECT_EQ(Run.Log.find("SetVariable FPLayoutOrder"), std::string::npos) << Run.Log;
  EXPECT_EQ(Run.Log.find("boot ends: reset"), std::string::npos) << Run.Log;
  EXPECT_NE(Run.Log.find("boot ends: booted"), std::string::npos) << Run.Log;
  EXPECT_TRUE(StoredLayout().empty());
}

} // namespace
