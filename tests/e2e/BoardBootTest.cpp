// Boots the default board with orn-board, headless, as a person would from
// the command line, and checks the exit code, the log and the kept state.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/board/Board.h"
#include "sim/gop/Gop.h"
#include "tests/support/BoardRunFixture.h"
#include "tests/support/Files.h"

namespace {

using namespace e2e_test;

class BoardBoot : public BoardRunTest {};

TEST_F(BoardBoot, FirstBootRunsTheDriverAndBootsTheFirstOption) {
  BoardRun First = Boot();
  EXPECT_EQ(First.ExitCode, 0) << First.Log;
  EXPECT_NE(First.Log.find("driver: entry returned Success"), std::string::npos) << First.Log;
  // The driver's start-up as the board reports it: its strings in every
  // language, its three protocols on one handle, the console arrivals it waits for.
  EXPECT_NE(First.Log.find("driver: strings registered: 9 string packages"), std::string::npos)
      << First.Log;
  EXPECT_NE(First.Log.find("driver: protocols on one handle: post manager, Form Browser 2, "
                           "logo invalidate"),
            std::string::npos)
      << First.Log;
  EXPECT_NE(First.Log.find("driver: protocol notifications registered: "), std::string::npos);
  EXPECT_NE(First.Log.find("Graphics Output"), std::string::npos) << First.Log;
  // The board hands over to the driver's handshake, which waits and boots.
  EXPECT_NE(First.Log.find("boot: ready to boot: post-manager handshake"), std::string::npos)
      << First.Log;
  EXPECT_EQ(First.Log.find("boots BootOrder itself"), std::string::npos) << First.Log;
  EXPECT_NE(First.Log.find("GetVariable Timeout"), std::string::npos) << First.Log;
  EXPECT_NE(First.Log.find("boot: os-loader \\EFI\\orn\\grubx64.efi load options: none"),
            std::string::npos)
      << First.Log;
  EXPECT_NE(First.Log.find("boot ended: booted"), std::string::npos) << First.Log;
  EXPECT_EQ(First.Log.find(kSetupShown), std::string::npos) << "no key, no setup";
  EXPECT_TRUE(fs::exists(Dir / "state" / "variables.bin"));
}

TEST_F(BoardBoot, SecondBootKeepsTheVariablesOfTheFirst) {
  ASSERT_EQ(Boot().ExitCode, 0);
  PrepareStore([] {
    ASSERT_EQ(sim::PutVariable(u"Timeout", gEfiGlobalVariableGuid, kNvBsRt, Le16({7})),
              EFI_SUCCESS);
  });
  BoardRun Second = Boot();
  EXPECT_EQ(Second.ExitCode, 0) << Second.Log;
  PrepareStore([] {
    std::vector<uint8_t> Data;
    ASSERT_TRUE(sim::GetVariableData(u"Timeout", gEfiGlobalVariableGuid, &Data));
    EXPECT_EQ(Data, Le16({7}));
  });
}

TEST_F(BoardBoot, BootNextIsHonouredOnce) {
  ASSERT_EQ(Boot().ExitCode, 0);
  PrepareStore([] {
    ASSERT_EQ(sim::PutVariable(u"Boot0001", gEfiGlobalVariableGuid, kNvBsRt,
                               LoadOption(u"Next", sim::DefaultLoaderPath(), u"next")),
              EFI_SUCCESS);
    ASSERT_EQ(sim::PutVariable(u"BootNext", gEfiGlobalVariableGuid, kNvBsRt, Le16({0x0001})),
              EFI_SUCCESS);
  });
  BoardRun Next = Boot();
  EXPECT_EQ(Next.ExitCode, 0) << Next.Log;
  EXPECT_NE(Next.Log.find("load options: \"next\""), std::string::npos) << Next.Log;
  BoardRun After = Boot();
  EXPECT_EQ(After.ExitCode, 0) << After.Log;
  EXPECT_EQ(After.Log.find("load options: \"next\""), std::string::npos) << After.Log;
  EXPECT_NE(After.Log.find("load options: none"), std::string::npos) << After.Log;
  PrepareStore([] {
    std::vector<uint8_t> Data;
    EXPECT_FALSE(sim::GetVariableData(u"BootNext", gEfiGlobalVariableGuid, &Data));
  });
}

TEST_F(BoardBoot, AResetStartsTheNextBootWithTheVariablesKept) {
  ASSERT_EQ(Boot().ExitCode, 0);
  PrepareStore([] {
    ASSERT_EQ(sim::PutVariable(u"Boot0002", gEfiGlobalVariableGuid, kNvBsRt,
                               LoadOption(u"Reboot", sim::DefaultResetToolPath())),
              EFI_SUCCESS);
    ASSERT_EQ(sim::PutVariable(u"BootNext", gEfiGlobalVariableGuid, kNvBsRt, Le16({0x0002})),
              EFI_SUCCESS);
  });
  BoardRun Result = Boot();
  EXPECT_EQ(Result.ExitCode, 0) << Result.Log;
  EXPECT_NE(Result.Log.find("[boot 1] boot: reset tool: warm reset"), std::string::npos)
      << Result.Log;
  EXPECT_NE(Result.Log.find("[boot 1] board: boot ended: reset"), std::string::npos) << Result.Log;
  // BootNext, deleted before the first boot's attempt, stays deleted across the reset.
  EXPECT_NE(Result.Log.find("[boot 2] board: default board, variables kept"), std::string::npos)
      << Result.Log;
  EXPECT_NE(Result.Log.find("[boot 2] boot: os-loader"), std::string::npos) << Result.Log;
  EXPECT_EQ(CountOf(Result.Log, "reset tool: warm reset"), 1u) << Result.Log;
}

TEST_F(BoardBoot, TheSetupKeyAtPostOpensTheGraphicalSetup) {
  // DEL is seen by the POST key check; the graphical setup then holds the
  // screen (no page leads out of it yet) until the board's time limit.
  BoardRun Result = Boot(KeysOption("key Del\n"), "30s");
  EXPECT_EQ(Result.ExitCode, 4) << Result.Log;
  EXPECT_NE(Result.Log.find(kSetupShown), std::string::npos) << Result.Log;
  EXPECT_EQ(Result.Log.find("boot: os-loader"), std::string::npos) << "no boot while setup runs";
}

TEST_F(BoardBoot, MissingAndMalformedOptionsAreDroppedAndTheNextBoots) {
  ASSERT_EQ(Boot().ExitCode, 0);
  PrepareStore([] {
    // Boot0005 is missing; Boot0006 claims a path list longer than its data.
    std::vector<uint8_t> Broken = {1, 0, 0, 0, 0xFF, 0x00, 'X', 0, 0, 0, 0x04, 0x04};
    ASSERT_EQ(sim::PutVariable(u"Boot0006", gEfiGlobalVariableGuid, kNvBsRt, Broken), EFI_SUCCESS);
    ASSERT_EQ(sim::PutVariable(u"BootOrder", gEfiGlobalVariableGuid, kNvBsRt,
                               Le16({0x0005, 0x0006, 0x0000})),
              EFI_SUCCESS);
  });
  BoardRun Result = Boot();
  EXPECT_EQ(Result.ExitCode, 0) << Result.Log;
  EXPECT_NE(Result.Log.find("boot: os-loader"), std::string::npos) << Result.Log;
}

// The stick holds only the removable-media default file: an option that
// names the stick's file system, or the stick's USB device above its
// partition (as firmware writes "UEFI USB" options), boots that file.
TEST_F(BoardBoot, TheStickBootsItsDefaultFileOnlyWhenTheOptionNamesItsFileSystem) {
  std::vector<uint8_t> Volume = sim::DefaultUsbPath();
  // The device: every node but the partition, then the end node.
  std::vector<uint8_t> Device;
  for (size_t At = 0, Length = 0; At + 4 <= Volume.size() && Volume[At] != 0x7F; At += Length) {
    Length = (size_t)Volume[At + 2] | ((size_t)Volume[At + 3] << 8);
    ASSERT_GE(Length, 4u);
    if (Volume[At] == MEDIA_DEVICE_PATH && Volume[At + 1] == MEDIA_HARDDRIVE_DP) {
      break;
    }
    Device.insert(Device.end(), Volume.begin() + (long)At, Volume.begin() + (long)(At + Length));
  }
  std::vector<uint8_t> End = sim::DevicePathEnd();
  Device.insert(Device.end(), End.begin(), End.end());
  ASSERT_LT(Device.size(), Volume.size()) << "the stick's path has a partition";
  // An option naming the device alone gets no default file from a partition
  // below it: the removable-media path is tried only on the option's own volume.
  const struct {
    const char *Name;
    std::vector<uint8_t> Path;
    bool Boots;
  } Cases[] = {{"the file system", Volume, true}, {"the USB device", Device, false}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dir / "state");
    fs::create_directories(Dir / "state");
    ASSERT_EQ(Boot().ExitCode, 0);
    fs::create_directories(Dir / "state" / "usb" / "EFI" / "BOOT");
    std::vector<uint8_t> Image = sim::MakeImageFile("os-loader");
    std::ofstream(Dir / "state" / "usb" / "EFI" / "BOOT" / "BOOTX64.EFI", std::ios::binary)
        .write(reinterpret_cast<const char *>(Image.data()), (std::streamsize)Image.size());
    PrepareStore([&] {
      ASSERT_EQ(sim::PutVariable(u"Boot0003", gEfiGlobalVariableGuid, kNvBsRt,
                                 LoadOption(u"USB stick", Case.Path)),
                EFI_SUCCESS);
      ASSERT_EQ(sim::PutVariable(u"BootOrder", gEfiGlobalVariableGuid, kNvBsRt, Le16({0x0003})),
                EFI_SUCCESS);
    });
    BoardRun Result = Boot("", Case.Boots ? "120s" : "10s");
    if (!Case.Boots) {
      EXPECT_EQ(Result.Log.find("boot: os-loader \\EFI\\BOOT\\BOOTX64.EFI"), std::string::npos)
          << Result.Log.substr(0, 4000);
      continue;
    }
    EXPECT_EQ(Result.ExitCode, 0) << Result.Log;
    EXPECT_NE(Result.Log.find("boot: os-loader \\EFI\\BOOT\\BOOTX64.EFI"), std::string::npos)
        << Result.Log;
    EXPECT_EQ(CountOf(Result.Log, "boot: os-loader"), 1u) << Result.Log;
  }
}

TEST_F(BoardBoot, WithoutABootOptionSetupIsEnteredUntilTheTimeLimit) {
  ASSERT_EQ(Boot().ExitCode, 0);
  PrepareStore([] {
    ASSERT_EQ(sim::PutVariable(u"Boot0000", gEfiGlobalVariableGuid, 0, {}), EFI_SUCCESS);
    ASSERT_EQ(sim::PutVariable(u"BootOrder", gEfiGlobalVariableGuid, kNvBsRt, Le16({0x0009})),
              EFI_SUCCESS);
  });
  // With nothing to boot the handshake opens setup, which holds the
  // screen until the time limit.
  BoardRun Result = Boot("", "10s");
  EXPECT_EQ(Result.ExitCode, 4) << Result.Log.substr(0, 4000);
  EXPECT_NE(Result.Log.find(kSetupShown), std::string::npos);
  EXPECT_EQ(Result.Log.find("boot: os-loader"), std::string::npos);
}

TEST_F(BoardBoot, CorruptStoreIsReportedAndLeftAlone) {
  fs::path Store = Dir / "state" / "variables.bin";
  {
    std::ofstream Out(Store, std::ios::binary);
    Out << "not a variable store";
  }
  BoardRun Result = Boot();
  EXPECT_EQ(Result.ExitCode, 1) << Result.Log;
  EXPECT_EQ(support::ReadFileText(Store), "not a variable store");
}

// Boot flow 7 (boot at once) leaves the boot to the platform's boot manager:
// the handshake skips its wait and returns, and the board, playing the boot
// manager, then boots BootOrder as one does.
TEST_F(BoardBoot, BootFlowSevenHandsTheBootToTheBoardWhichBoots) {
  ASSERT_EQ(Boot().ExitCode, 0);
  PrepareStore([] {
    const EFI_GUID BootFlowGuid = {
        0xEF152FB4, 0x7B2F, 0x427D, {0xBD, 0xB4, 0x7E, 0x0A, 0x05, 0x82, 0x6E, 0x64}};
    ASSERT_EQ(sim::PutVariable(u"BootFlow", BootFlowGuid, kNvBsRt, {7, 0, 0, 0}), EFI_SUCCESS);
  });
  BoardRun Run = Boot();
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  ExpectInOrder(Run.Log, {"boot: post-manager handshake returned", "boots BootOrder itself",
                          "boot: attempt Boot0000", "boot ended: booted"});
}

TEST_F(BoardBoot, ABootNextOfTheWrongSizeIsLeftAndTheLogSaysSo) {
  ASSERT_EQ(Boot().ExitCode, 0);
  PrepareStore([] {
    ASSERT_EQ(sim::PutVariable(u"BootNext", gEfiGlobalVariableGuid, kNvBsRt, {1, 0, 0, 0}),
              EFI_SUCCESS);
  });
  BoardRun Run = Boot();
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  EXPECT_NE(Run.Log.find("debug: orn-setup: BootNext is not 2 bytes long, left alone"),
            std::string::npos)
      << Run.Log;
}

// The key-script example of README.md, as it stands there, enters setup.
TEST_F(BoardBoot, TheReadmeKeyScriptExampleEntersSetup) {
  std::string Readme = support::ReadFileText(fs::path(ORN_SOURCE_DIR) / "README.md");
  const std::string Marker = "A key script is a text file, one command a line:\n\n```\n";
  size_t Start = Readme.find(Marker);
  ASSERT_NE(Start, std::string::npos) << "the example moved";
  Start += Marker.size();
  size_t End = Readme.find("```", Start);
  ASSERT_NE(End, std::string::npos);
  std::string Script = Readme.substr(Start, End - Start);
  fs::create_directories(Dir / "shots");
  // Relative paths of the script are taken from the current folder.
  BoardRun Run = Boot(KeysOption(Script), "120s", Dir);
  // Setup holds the screen after the script until the time limit.
  EXPECT_EQ(Run.ExitCode, 4) << Run.Log;
  EXPECT_EQ(Run.Log.find("text not seen"), std::string::npos) << Run.Log;
  EXPECT_NE(Run.Log.find(kSetupShown), std::string::npos) << Run.Log;
  EXPECT_TRUE(fs::exists(Dir / "shots" / "post.png"));
}

// The POST screen as a picture, besides the last screen of the boot.
TEST_F(BoardBoot, ThePostScreenshotShowsThePostScreen) {
  fs::path Post = Dir / "post.png";
  fs::path Last = Dir / "last.png";
  BoardRun Run = Boot("--post-screenshot " + Post.string() + " --screenshot " + Last.string());
  ASSERT_EQ(Run.ExitCode, 0) << Run.Log;
  EXPECT_NE(Run.Log.find("console: POST screenshot written to " + Post.string()), std::string::npos)
      << Run.Log;
  auto Lit = [](const fs::path &Path) {
    std::vector<uint32_t> Pixels;
    uint32_t Width = 0, Height = 0;
    std::string Error;
    EXPECT_TRUE(sim::ReadPng(Path.string(), &Pixels, &Width, &Height, &Error)) << Error;
    size_t N = 0;
    for (uint32_t P : Pixels) {
      N += P != 0 ? 1 : 0;
    }
    return N;
  };
  // The text view's logo and version line; the OS loader leaves a cleared screen.
  EXPECT_GT(Lit(Post), 2000u);
  EXPECT_LT(Lit(Last), Lit(Post));
}

TEST_F(BoardBoot, OnlyABoardFolderIsTakenForTheBoard) {
  fs::path Board = Dir / "board";
  fs::create_directories(Board);
  struct Case {
    const char *Text; // board.txt, or NULL for none
    int ExitCode;
    const char *Says;
  } Cases[] = {
      {nullptr, 1, "is not a board folder: it has no board.txt"},
      {"name Bench board\n", 1, "no 'base default' line"},
      {"base laptop\n", 1, "unknown base 'laptop'"},
      {"base default\nfans 3\n", 1, "expected 'base default' or 'name TEXT'"},
      {"# the bench machine\nbase default\nname Bench board\n", 0, ""},
  };
  for (const Case &C : Cases) {
    fs::remove(Board / "board.txt");
    if (C.Text != nullptr) {
      std::ofstream(Board / "board.txt") << C.Text;
    }
    BoardRun Run = Boot("--board " + Board.string());
    const std::string &Said = Run.Output;
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << (C.Text ? C.Text : "none") << Said << Run.Log;
    if (C.ExitCode != 0) {
      EXPECT_NE(Said.find("orn-board: the board could not be set up: "), std::string::npos) << Said;
      EXPECT_NE(Said.find(C.Says), std::string::npos) << Said;
    }
  }
}

TEST_F(BoardBoot, BadOptionsAreRefused) {
  EXPECT_EQ(Boot("--until soon").ExitCode, 1);
  EXPECT_EQ(Boot("--no-such-option").ExitCode, 1);
  EXPECT_EQ(Boot("--board " + (Dir / "missing").string()).ExitCode, 1);
}

} // namespace
