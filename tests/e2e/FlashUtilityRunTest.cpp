// The flash utility on the board, driven headless by key scripts: opened by
// EnterZoUpdate, by command 39 and by the flash update and recovery boots;
// folders and the core builder's images on the board's sticks; the image's
// information, the questions, the progress bar, the success message and the
// reset; the refusals; and the pages' looks against golden images.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "sim/board/PlatformSetup.h"
#include "sim/gop/Gop.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/BoardRunFixture.h"
#include "tests/support/Files.h"
#include "tests/support/Screenshot.h"
#include "tests/update/UpdateImageBuilder.h"

namespace {

using namespace e2e_test;
using update_test::UpdateImageBuilder;

const EFI_GUID kEnterZoUpdateGuid = {
    0x96569704, 0xFCF8, 0x4D11, {0x99, 0x72, 0x95, 0xC0, 0xE1, 0xFF, 0x65, 0xB7}};
const EFI_GUID kBoardItemControlGuid = {
    0x0024FD50, 0x3BC1, 0x436C, {0xBD, 0xDD, 0x2C, 0x92, 0x51, 0x5C, 0x12, 0x85}};

/// The flash page and the update-method page, as the page switch logs them.
constexpr const char *kFlashPageShown = "debug: page: shown 0xab800";
constexpr const char *kMethodPageShown = "debug: page: shown 0xab825";

/// Pixels of a colour, alpha aside.
std::function<bool(uint32_t)> Colour(uint32_t Rgb) {
  return [Rgb](uint32_t Pixel) { return (Pixel & 0xFFFFFF) == Rgb; };
}

class FlashUtilityRun : public BoardRunTest {
protected:
  void SetUp() override {
    BoardRunTest::SetUp();
    Stick = Dir / "state" / "usb";
    fs::create_directories(Stick);
  }

  static void WriteBytes(const fs::path &Path, const std::vector<uint8_t> &Bytes) {
    fs::create_directories(Path.parent_path());
    std::ofstream Out(Path, std::ios::binary);
    Out.write(reinterpret_cast<const char *>(Bytes.data()), (std::streamsize)Bytes.size());
  }

  /// The board's first boot writes its defaults; the variables then get Edit.
  void StoreAfterFirstBoot(const std::function<void()> &Edit) {
    ASSERT_EQ(Boot("", "30s").ExitCode, 0);
    PrepareStore(Edit);
  }

  /// SIBoardItemControl's byte 24 = Internet and byte 9 = NoSmallLogo; with
  /// Request, EnterZoUpdate = 1 as well, so that setup entry opens the utility.
  void RequestUtility(uint8_t Internet = 0, uint8_t NoSmallLogo = 0, bool Request = true) {
    StoreAfterFirstBoot([&] {
      std::vector<uint8_t> Items;
      ASSERT_TRUE(sim::GetVariableData(u"SIBoardItemControl", kBoardItemControlGuid, &Items));
      ASSERT_EQ(Items.size(), 29u);
      Items[24] = Internet;
      Items[9] = NoSmallLogo;
      ASSERT_EQ(sim::PutVariable(u"SIBoardItemControl", kBoardItemControlGuid, 7, Items),
                EFI_SUCCESS);
      if (Request) {
        ASSERT_EQ(sim::PutVariable(u"EnterZoUpdate", kEnterZoUpdateGuid, 7, {1}), EFI_SUCCESS);
      }
    });
  }

  /// Enters setup and waits for the flash page, then plays Script.
  BoardRun OpenAndPlay(const std::string &Script, const std::string &Extra = "",
                       const std::string &Until = "120s") {
    return Boot(Extra + " " +
                    KeysOption("key Del\nwait-log " + std::string(kFlashPageShown) + "\nwait 1s\n" +
                               Script),
                Until);
  }

  fs::path ShotPath(const std::string &Name) const { return Dir / (Name + ".png"); }
  std::string ShotLine(const std::string &Name) const {
    return "screenshot " + ShotPath(Name).string() + "\n";
  }

  fs::path Stick;
};

/// Whether Actual matches the golden image tests/data/e2e/flash/Name.png
/// within 40 per channel; the drive list's first row is left out (its title
/// carries the host's volume size).
::testing::AssertionResult MatchesGolden(const fs::path &Actual, const std::string &Name) {
  return MatchesGoldenImage(Actual, "flash/" + Name + ".png", 40, [](uint32_t X, uint32_t Y) {
    return X >= 20 && X < 200 && Y >= 228 && Y < 260;
  });
}

/// Fixed times, so that the file list's lines look the same on every run.
void FixTimes(const fs::path &Root) {
  const timespec When[2] = {{1735689600, 0}, {1735689600, 0}}; // 01/01/2025 00:00 UTC
  for (const auto &Entry : fs::recursive_directory_iterator(Root)) {
    utimensat(AT_FDCWD, Entry.path().c_str(), When, 0);
  }
}

/// The keys from the flash page to the image in fs0:\a\b\: the drive, "a",
/// then "b" and the file (each after "..").
const char kToImage[] = "key Enter\nwait 500ms\nkey Enter\nwait 500ms\n"
                        "key Down\nkey Enter\nwait 500ms\nkey Down\nkey Enter\nwait 1s\n";

TEST_F(FlashUtilityRun, AnImageInAFolderIsShownConfirmedFlashedAndTheBoardResets) {
  UpdateImageBuilder Builder;
  std::vector<uint8_t> Firmware = Builder.Firmware();
  WriteBytes(Stick / "a" / "b" / "X570.CAP", Firmware);
  FixTimes(Stick);
  RequestUtility();
  // The Bitlocker notice: stored "Setup" byte 13 is 1, the cached byte 18 is 0.
  PrepareStore([] {
    std::vector<uint8_t> Setup;
    ASSERT_TRUE(sim::GetVariableData(u"Setup", sim::kSetupVariableGuid, &Setup));
    ASSERT_GT(Setup.size(), 18u);
    Setup[13] = 1;
    Setup[18] = 0;
    ASSERT_EQ(sim::PutVariable(u"Setup", sim::kSetupVariableGuid, 7, Setup), EFI_SUCCESS);
  });
  BoardRun Run = OpenAndPlay(ShotLine("page") + kToImage + ShotLine("notice") +
                             "key Enter\nwait 1s\n" + ShotLine("read") + "key Enter\nwait 1s\n" +
                             ShotLine("really") + "key Enter\nwait-log flash: flash wrote\n" +
                             "wait 700ms\n" + ShotLine("success") + "wait 10s\n");
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  ExpectInOrder(
      Run.Log, {"[boot 1] debug: page: shown 0xab800", "[boot 1] flash: validate running accepted",
                "[boot 1] flash: image driver started", "[boot 1] flash: validate image accepted",
                "[boot 1] flash: flash wrote", "[boot 1] reset: cold", "[boot 2] boot: os-loader"});
  // Nothing of the image ran before the last yes.
  size_t Really = Run.Log.find("screenshot " + ShotPath("really").string());
  ASSERT_NE(Really, std::string::npos);
  EXPECT_GT(Run.Log.find("flash: image driver started"), Really);
  // No key after the success message: the timer reset the board.
  EXPECT_GT(Run.Log.find("[boot 1] reset: cold"),
            Run.Log.find("screenshot " + ShotPath("success").string()));
  EXPECT_EQ(support::ReadFileBytes(Dir / "state" / "flash.bin"), Firmware);
  EXPECT_TRUE(MatchesGolden(ShotPath("page"), "flash-page"));
  EXPECT_TRUE(MatchesGolden(ShotPath("notice"), "notice-box"));
  EXPECT_TRUE(MatchesGolden(ShotPath("read"), "read-file-box"));
  EXPECT_TRUE(MatchesGolden(ShotPath("really"), "really-update-box"));
  EXPECT_TRUE(MatchesGolden(ShotPath("success"), "update-success-box"));
  // The small logo (byte 9 = 0) is on the page; byte 24 = 0 leaves out the internet button.
  Shot Page = ReadShot(ShotPath("page").string());
  EXPECT_GT(Page.Count(944, 12, 1004, 48, Colour(0xE0262A)), 1500u);
  // EnterZoUpdate was consumed at the opening.
  PrepareStore([] {
    std::vector<uint8_t> Enter;
    ASSERT_TRUE(sim::GetVariableData(u"EnterZoUpdate", kEnterZoUpdateGuid, &Enter));
    EXPECT_EQ(Enter, std::vector<uint8_t>{0});
  });
}

// Each refusal shows its box and brings the page back, where Exit still asks
// whether to leave.
TEST_F(FlashUtilityRun, RefusedImagesComeBackToThePage) {
  struct CASE {
    const char *Name;
    std::function<std::vector<uint8_t>()> File;
    const char *Extra; // keys after "read this file?"
    const char *Logged;
    const char *Golden;
  } Cases[] = {
      {"no flash driver", [] { return std::vector<uint8_t>(4096, 0x5A); }, "", nullptr,
       "not-uefi-bios-box"},
      {"a foreign board's image",
       [] {
         UpdateImageBuilder Foreign;
         Foreign.Tag.BoardTag = "ORN-B450";
         return Foreign.Firmware();
       },
       "", "flash: validate running refused", "not-proper-bios-box"},
      {"a failing flash",
       [] {
         UpdateImageBuilder Failing;
         Failing.Driver.Failure = "flash";
         return Failing.Firmware();
       },
       "key Enter\nwait 2s\n", "flash: flash failed", "update-failed-box"},
  };
  RequestUtility();
  for (const CASE &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    WriteBytes(Stick / "a" / "b" / "X570.CAP", Case.File());
    FixTimes(Stick);
    PrepareStore([] {
      ASSERT_EQ(sim::PutVariable(u"EnterZoUpdate", kEnterZoUpdateGuid, 7, {1}), EFI_SUCCESS);
    });
    BoardRun Run =
        OpenAndPlay(std::string(kToImage) + "key Enter\nwait 1s\nkey Enter\nwait 1s\n" +
                    Case.Extra + ShotLine("refused") + "key Enter\nwait 1s\n" +
                    "click 935 717\nwait 1s\n" + ShotLine("leave") + "key Enter\nwait 1s\nhalt\n");
    EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
    EXPECT_EQ(Run.Log.find("reset: cold"), std::string::npos) << Run.Log;
    if (Case.Logged != nullptr) {
      EXPECT_NE(Run.Log.find(Case.Logged), std::string::npos) << Run.Log;
    } else {
      EXPECT_EQ(Run.Log.find("flash: validate"), std::string::npos) << Run.Log;
    }
    EXPECT_EQ(Run.Log.find("flash: flash wrote"), std::string::npos);
    // After the box the page came back and took the pointer: Exit asked whether to leave.
    ExpectInOrder(Run.Log,
                  {"screenshot " + ShotPath("refused").string(), kFlashPageShown,
                   "debug: page: shown 0x1000", "screenshot " + ShotPath("leave").string()});
    // Each box shows its own texts and buttons: a one-button box after a yes/no
    // box has no second button left on screen.
    EXPECT_TRUE(MatchesGolden(ShotPath("refused"), Case.Golden));
    if (&Case == &Cases[0]) {
      EXPECT_TRUE(MatchesGolden(ShotPath("leave"), "leave-box"));
    }
    Shot Refused = ReadShot(ShotPath("refused").string());
    uint32_t Face = Refused.At(640, 530) & 0xFFFFFF;
    EXPECT_EQ(Refused.Count(620, 530, 720, 560, Colour(Face)), 100u * 30u)
        << "a second button shows";
  }
}

// Storage pressed twice, or once and then Next, goes on to the flash page
// with the drive list focused.
TEST_F(FlashUtilityRun, TheUpdateMethodPageLeadsToTheDriveList) {
  struct CASE {
    const char *Name;
    const char *Keys;
  } Cases[] = {
      {"Storage twice", "key Enter\nwait 500ms\nkey Enter\nwait 1s\n"},
      {"Storage, then Next", "key Enter\nwait 500ms\nclick 512 531\nwait 1s\n"},
      // The flash page is the page that closing pages go back to: Esc on the
      // method page leaves to it, not to setup's start page.
      {"Esc", "key Esc\nwait 1s\n"},
  };
  FixTimes(Stick);
  RequestUtility(/* Internet */ 1, /* NoSmallLogo */ 1);
  for (const CASE &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    PrepareStore([] {
      ASSERT_EQ(sim::PutVariable(u"EnterZoUpdate", kEnterZoUpdateGuid, 7, {1}), EFI_SUCCESS);
    });
    BoardRun Run =
        Boot(KeysOption(std::string("key Del\nwait-log ") + kMethodPageShown + "\nwait 1s\n" +
                        ShotLine("method") + Case.Keys + ShotLine("drives") + "halt\n"));
    EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
    ExpectInOrder(Run.Log, {kFlashPageShown, kMethodPageShown, kFlashPageShown});
    size_t MethodShown = Run.Log.find(kMethodPageShown);
    EXPECT_EQ(Run.Log.find("debug: page: shown 0x7800", MethodShown), std::string::npos) << Run.Log;
    EXPECT_EQ(Run.Log.find("debug: page: shown 0x1000", MethodShown), std::string::npos) << Run.Log;
    Shot Page = ReadShot(ShotPath("drives").string());
    // Byte 9 = 1: no small logo. The drive list has the focus (its title is cyan).
    EXPECT_EQ(Page.Count(944, 12, 1004, 48, Colour(0xE0262A)), 0u);
    EXPECT_GT(Page.Count(24, 232, 196, 252, Colour(0x1CECFE)), 30u);
    if (&Case != &Cases[0]) {
      continue;
    }
    // The method page's rows sit inside its panel: the title and the cyan rule
    // under the question, the storage button focused on the left.
    EXPECT_TRUE(MatchesGolden(ShotPath("method"), "update-method-page"));
    Shot Method = ReadShot(ShotPath("method").string());
    EXPECT_GT(Method.Count(256, 329, 768, 331, Colour(0x1CECFE)), 400u);
    EXPECT_GT(Method.Count(272, 241, 500, 271, [](uint32_t P) { return (P & 0xFF) > 0xC0; }), 100u)
        << "no title in the panel";
    EXPECT_GT(Method.Count(292, 369, 452, 389, Colour(0x1CECFE)), 50u) << "storage not focused";
    EXPECT_TRUE(MatchesGolden(ShotPath("drives"), "flash-page-internet"));
  }
}

TEST_F(FlashUtilityRun, LeavingAfterARecoveryBootResets) {
  RequestUtility(/* Internet */ 1);
  BoardRun Run =
      Boot("--recovery-boot " + KeysOption(std::string("key Del\nwait-log ") + kFlashPageShown +
                                           "\nwait 1s\nclick 935 717\nwait 1s\n" +
                                           ShotLine("leave") + "key Enter\nwait 2s\n"));
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  EXPECT_EQ(Run.Log.find(kMethodPageShown), std::string::npos) << Run.Log;
  ExpectInOrder(Run.Log, {kFlashPageShown, "[boot 1] reset: cold", "[boot 2] boot: os-loader"});
}

// Esc asks whether to leave, from the drive list (a volume) and from the page
// itself (none): the box stays until it is answered, "No" keeps the utility
// and "Yes" goes back to the page setup showed when the utility opened.
TEST_F(FlashUtilityRun, EscAsksToLeaveAndTheBoxWaitsForItsAnswer) {
  struct CASE {
    const char *Name;
    const char *Extra;
    const char *Golden;
  } Cases[] = {
      {"the drive list has the focus", "", nullptr},
      {"no volume at all", "--no-stick", "flash-page-no-volume"},
  };
  FixTimes(Stick);
  RequestUtility();
  for (const CASE &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    PrepareStore([] {
      ASSERT_EQ(sim::PutVariable(u"EnterZoUpdate", kEnterZoUpdateGuid, 7, {1}), EFI_SUCCESS);
    });
    BoardRun Run =
        OpenAndPlay(ShotLine("page") + "key Esc\nwait 3s\n" + ShotLine("asked") +
                        "key Right\nkey Enter\nwait 1s\n" + ShotLine("kept") +
                        "key Esc\nwait 1s\nkey Enter\nwait 1s\n" + ShotLine("left") + "halt\n",
                    Case.Extra);
    EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
    // The box (0x1000) stayed up until its answer: the flash page came back
    // only after the "No", and the start page (0x7800) only after the "Yes".
    ExpectInOrder(Run.Log,
                  {"screenshot " + ShotPath("page").string(), "debug: page: shown 0x1000",
                   "screenshot " + ShotPath("asked").string(), kFlashPageShown,
                   "screenshot " + ShotPath("kept").string(), "debug: page: shown 0x1000",
                   "debug: page: shown 0x7800", "screenshot " + ShotPath("left").string()});
    size_t Asked = Run.Log.find("screenshot " + ShotPath("asked").string());
    size_t Left = Run.Log.find("screenshot " + ShotPath("left").string());
    EXPECT_EQ(Run.Log.find(kFlashPageShown, Run.Log.find("debug: page: shown 0x1000")),
              Run.Log.find(kFlashPageShown, Asked))
        << "the box went away before it was answered";
    size_t Box = Run.Log.find("debug: page: shown 0x1000");
    EXPECT_GT(Run.Log.find("debug: page: shown 0x7800", Box), Run.Log.find(kFlashPageShown, Box))
        << "the start page showed between the No and the utility";
    EXPECT_EQ(Run.Log.find(kFlashPageShown, Run.Log.rfind("debug: page: shown 0x7800", Left)),
              std::string::npos)
        << "the utility came back after the yes";
    // What a person sees: the question after three seconds, then the utility, then setup.
    Shot AskedShot = ReadShot(ShotPath("asked").string());
    EXPECT_GT(AskedShot.Count(225, 390, 460, 406, [](uint32_t P) { return (P & 0xFF) > 0xC0; }),
              150u)
        << "no question on the screen";
    EXPECT_TRUE(MatchesGolden(ShotPath("kept"),
                              Case.Golden != nullptr ? Case.Golden : "flash-page-esc-no"));
    Shot LeftShot = ReadShot(ShotPath("left").string());
    EXPECT_LT(LeftShot.Count(0, 0, 400, 60, [](uint32_t P) { return (P & 0xFFFFFF) == 0x2B2C2D; }),
              1000u)
        << "the utility's title band is still there";
    if (Case.Golden != nullptr) {
      // No lists: nothing framed where the drive and file lists would be.
      Shot Page = ReadShot(ShotPath("page").string());
      EXPECT_EQ(Page.Count(22, 230, 198, 256, Colour(0xFFFFFF)), 0u);
      EXPECT_EQ(Page.Count(222, 230, 500, 526, Colour(0xFFFFFF)), 0u);
    }
  }
}

// A flash update boot without a capsule: "Update failed!" at POST and again
// when setup opens the utility, whose page then stays; the update-method page
// never shows, though byte 24 is 1.
TEST_F(FlashUtilityRun, AFlashUpdateBootWithoutACapsuleKeepsTheUtilityPage) {
  RequestUtility(/* Internet */ 1, /* NoSmallLogo */ 0, /* Request */ false);
  BoardRun Run = Boot("--flash-update-boot " +
                      KeysOption("wait-text Update failed!\nkey Enter\nkey Del\nwait-log " +
                                 std::string(kFlashPageShown) + "\nwait 1s\n" + ShotLine("failed") +
                                 "key Enter\nwait 2s\n" + ShotLine("page") + "halt\n"));
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  EXPECT_EQ(Run.Log.find(kMethodPageShown), std::string::npos) << Run.Log;
  EXPECT_EQ(Run.Log.find("boot: os-loader"), std::string::npos) << Run.Log;
  EXPECT_EQ(Run.Log.find("flash: image driver started"), std::string::npos) << Run.Log;
  ExpectInOrder(Run.Log, {kFlashPageShown, "debug: page: shown 0x1000",
                          "screenshot " + ShotPath("failed").string(), kFlashPageShown,
                          "screenshot " + ShotPath("page").string()});
  EXPECT_TRUE(MatchesGolden(ShotPath("failed"), "capsule-update-failed-box"));
  EXPECT_TRUE(MatchesGolden(ShotPath("page"), "flash-page-flash-update-boot"));
}

} // namespace
