// Boots the default board headless with quiet boot on, as the board's settings
// leave it after a user chose it, and checks what POST puts in the frame
// buffer and the ACPI tables: the logo with the enter-setup prompt, and the
// dialogs that wait for the user over it.
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "sim/gop/Gop.h"
#include "tests/support/BoardRunFixture.h"

namespace {

using namespace e2e_test;

// The engine settings (quiet boot in byte 80) and the board's item control
// (the prompt in byte 7).
const EFI_GUID kEngineSettingsGuid = {
    0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}};
const EFI_GUID kBoardItemControlGuid = {
    0x0024FD50, 0x3BC1, 0x436C, {0xBD, 0xDD, 0x2C, 0x92, 0x51, 0x5C, 0x12, 0x85}};

class PostScreenRun : public BoardRunTest {
protected:
  /// Sets one byte of a variable the first boot wrote.
  void SetStoredByte(const std::u16string &Name, const EFI_GUID &Guid, size_t Offset,
                     uint8_t Value) {
    PrepareStore([&] {
      std::vector<uint8_t> Data;
      EXPECT_TRUE(sim::GetVariableData(Name, Guid, &Data));
      if (Data.size() > Offset) {
        Data[Offset] = Value;
        EXPECT_EQ(sim::PutVariable(Name, Guid, kNvBsRt, Data), EFI_SUCCESS);
      } else {
        ADD_FAILURE() << "variable too short: " << Data.size();
      }
    });
  }

  /// The first boot writes the board's defaults; quiet boot on from the next.
  void QuietBoot() {
    BoardRun First = Boot();
    ASSERT_EQ(First.ExitCode, 0) << First.Log;
    SetStoredByte(u"ORNHLXSetup", kEngineSettingsGuid, 80, 2);
  }

  /// The screenshot at Path, 0xRRGGBB per pixel.
  struct Shot {
    std::vector<uint32_t> Pixels;
    uint32_t Width = 0;
    uint32_t Height = 0;
    size_t Count(uint32_t Top, uint32_t Bottom, const std::function<bool(uint32_t)> &Match) const {
      size_t N = 0;
      for (uint32_t Y = Top; Y < Bottom && Y < Height; Y++) {
        for (uint32_t X = 0; X < Width; X++) {
          N += Match(Pixels[(size_t)Y * Width + X]) ? 1 : 0;
        }
      }
      return N;
    }
  };
  static Shot Read(const fs::path &Path) {
    Shot Out;
    std::string Error;
    EXPECT_TRUE(sim::ReadPng(Path.string(), &Out.Pixels, &Out.Width, &Out.Height, &Error)) << Error;
    return Out;
  }
  static bool IsPromptGrey(uint32_t P) { return P == 0x989898; }
  static bool IsLit(uint32_t P) { return P != 0; }
  /// The blue of a message box (attribute 0x1F's background).
  static bool IsBoxBlue(uint32_t P) {
    return (P & 0xFF) >= 0x80 && ((P >> 8) & 0xFF) < 0x40 && ((P >> 16) & 0xFF) < 0x40;
  }
};

TEST_F(PostScreenRun, QuietBootShowsTheLogoAndTheDefaultBoardsPromptAndPublishesTheBgrt) {
  QuietBoot();
  fs::path Path = Dir / "post.png";
  BoardRun Run = Boot(KeysOption("wait 1s\nscreenshot " + Path.string() + "\n"));
  ASSERT_EQ(Run.ExitCode, 0) << Run.Log;
  EXPECT_NE(Run.Log.find("acpi: install BGRT"), std::string::npos) << Run.Log;
  Shot Post = Read(Path);
  ASSERT_GT(Post.Height, 100u);
  // The prompt is grey text centred 60 pixels above the bottom; the logo
  // stands in the upper half.
  EXPECT_GT(Post.Count(Post.Height - 60 - 19, Post.Height - 60 + 19, IsPromptGrey), 50u)
      << "no prompt text";
  EXPECT_GT(Post.Count(0, Post.Height / 2, IsLit), 500u) << "no logo";
}

TEST_F(PostScreenRun, TheBoardsItemControlTurnsThePromptOff) {
  QuietBoot();
  SetStoredByte(u"SIBoardItemControl", kBoardItemControlGuid, 7, 0);
  fs::path Path = Dir / "post.png";
  ASSERT_EQ(Boot(KeysOption("wait 1s\nscreenshot " + Path.string() + "\n")).ExitCode, 0);
  Shot Post = Read(Path);
  EXPECT_EQ(Post.Count(0, Post.Height, IsPromptGrey), 0u);
  EXPECT_GT(Post.Count(0, Post.Height / 2, IsLit), 500u) << "no logo";
}

// Another driver's message box waits for an answer over the logo: it must be
// on the screen while it waits, and the logo comes back once it is answered.
TEST_F(PostScreenRun, AMessageBoxThatWaitsOverTheLogoIsOnTheScreen) {
  QuietBoot();
  std::ofstream(Dir / "state" / "post-client.txt") << "message-box 1 | Fan | Keep booting?\n";
  fs::path During = Dir / "during.png";
  fs::path After = Dir / "after.png";
  BoardRun Run =
      Boot(KeysOption("wait-text 30s Keep booting?\nwait 300ms\nscreenshot " + During.string() +
                      "\nkey Enter\nwait 200ms\nscreenshot " + After.string() + "\n"));
  ASSERT_EQ(Run.ExitCode, 0) << Run.Log;
  EXPECT_NE(Run.Log.find("post-client: ShowMessageBox kind 1 -> Success button 0"),
            std::string::npos)
      << Run.Log;
  Shot Box = Read(During);
  EXPECT_GT(Box.Count(0, Box.Height, IsBoxBlue), 5000u) << "the box is not on the screen";
  Shot Logo = Read(After);
  EXPECT_LT(Logo.Count(0, Logo.Height, IsBoxBlue), 100u) << "the box stayed";
  EXPECT_GT(Logo.Count(0, Logo.Height / 2, IsLit), 500u) << "the logo did not come back";
}

// F8 over the logo: the boot menu comes up where the person can see it.
TEST_F(PostScreenRun, TheF8MenuOverTheLogoIsOnTheScreen) {
  QuietBoot();
  fs::path Logo = Dir / "logo.png";
  fs::path Menu = Dir / "menu.png";
  BoardRun Run = Boot(KeysOption("wait 500ms\nscreenshot " + Logo.string() +
                                 "\nkey F8\nwait 4s\n"
                                 "screenshot " +
                                 Menu.string() + "\nkey Enter\n"));
  ASSERT_EQ(Run.ExitCode, 0) << Run.Log;
  EXPECT_NE(Run.Log.find(kListPopupShown), std::string::npos) << Run.Log;
  Shot Before = Read(Logo);
  Shot Shown = Read(Menu);
  // The logo at the display's own mode; the menu in setup's 1024-wide mode,
  // its band, title, items and help text where the logo was.
  EXPECT_EQ(Before.Width, 1920u);
  EXPECT_EQ(Shown.Width, 1024u);
  EXPECT_EQ(Shown.Height, 768u);
  EXPECT_GT(Shown.Count(0, Shown.Height, IsLit), 100000u);
  EXPECT_GT(Shown.Count(0, Shown.Height, [](uint32_t P) { return P == 0x2B2C2D; }), 100000u);
}

// Tab over the logo: the POST text view with its small logo and, below it,
// the sign-on line printed while the logo was up.
TEST_F(PostScreenRun, TabOverTheLogoShowsTheTextViewWithTheSignOnLine) {
  QuietBoot();
  fs::path Path = Dir / "text-view.png";
  BoardRun Run =
      Boot(KeysOption("wait 500ms\nkey Tab\nwait 300ms\nscreenshot " + Path.string() + "\n"));
  ASSERT_EQ(Run.ExitCode, 0) << Run.Log;
  Shot View = Read(Path);
  // The sign-on line: light grey glyphs (attribute 7) under the small logo.
  EXPECT_GT(View.Count(0, View.Height, [](uint32_t P) { return P == 0xAAAAAA; }), 300u);
  EXPECT_EQ(View.Count(View.Height - 80, View.Height, IsPromptGrey), 0u) << "the prompt stayed";
}

} // namespace
