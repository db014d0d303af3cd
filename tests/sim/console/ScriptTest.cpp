// Key and pointer scripts: their syntax, their timing on the virtual clock,
// pointer steps and screenshots.
#include "tests/sim/console/ConsoleFixture.h"

#include <unistd.h>
#include <algorithm>
#include <filesystem>

#include "platform/uefi/Protocol/KeyCode.h"
#include "platform/uefi/Protocol/Pointer.h"

namespace sim {
namespace {

constexpr uint64_t kMs = 10000;

class ScriptTest : public GraphicsConsoleTest {
protected:
  void Load(const std::string &Text) {
    std::string Error;
    ASSERT_TRUE(LoadInputScript(Text, &Error)) << Error;
  }

  // Every key the key-code protocol gives until it has nothing twice in a
  // row: script keys come one per read, the next after a read found none.
  std::string ReadAll() {
    ORN_KEY_CODE_PROTOCOL *Code = nullptr;
    EXPECT_EQ(Bs->HandleProtocol(St->ConsoleInHandle, &gOrnKeyCodeProtocolGuid,
                                 reinterpret_cast<VOID **>(&Code)),
              EFI_SUCCESS);
    std::string Out;
    KEY_RECORD Key;
    int Misses = 0;
    while (Misses < 2) {
      if (EFI_ERROR(Code->ReadKey(Code, &Key))) {
        Misses++;
        continue;
      }
      Misses = 0;
      Out += Key.ScanCode != 0 ? "<" + std::to_string(Key.ScanCode) + ">"
                               : Utf16ToUtf8(std::u16string(1, Key.UnicodeChar));
    }
    return Out;
  }
};

TEST(ScriptSyntaxTest, MalformedLinesAreReportedWithTheirLineNumber) {
  struct {
    const char *Text;
    const char *Message;
  } const Cases[] = {
      {"key F2\nkey Hyper+x", "line 2: unknown modifier 'Hyper'"},
      {"# comment\n\nwait soon", "line 3: wait needs a duration"},
      {"move 10", "line 1: move needs X Y"},
      {"click left 10 twenty", "line 1: bad position"},
      {"wheel sideways", "line 1: wheel needs up or down"},
      {"drag 1 2 3", "line 1: drag needs X1 Y1 X2 Y2"},
      {"key", "line 1: key needs a key name"},
      {"type", "line 1: type needs text"},
      {"jump 3", "line 1: unknown command 'jump'"},
      {"halt now", "line 1: halt takes nothing"},
  };
  for (const auto &C : Cases) {
    std::string Error;
    EXPECT_FALSE(LoadInputScript(C.Text, &Error)) << C.Text;
    EXPECT_EQ(Error.rfind(C.Message, 0), 0u) << C.Text << " gave: " << Error;
  }
  std::string Error;
  EXPECT_FALSE(LoadInputScriptFile("/nonexistent/keys.txt", &Error));
  EXPECT_NE(Error.find("/nonexistent/keys.txt"), std::string::npos);
}

TEST_F(ScriptTest, AMalformedScriptLeavesThePlayingOneAlone) {
  Load("wait 10ms\nkey a");
  std::string Error;
  EXPECT_FALSE(LoadInputScript("key b\nbogus", &Error));
  Step(20 * kMs);
  EXPECT_EQ(ReadAll(), "a");
}

TEST_F(ScriptTest, WaitsRunOnTheVirtualClockAfterEarlierKeysWereRead) {
  Load("key F2\nwait 500ms\ntype hi\nwait 1s # comment\nkeys Esc Enter");
  Step(1);
  EXPECT_EQ(ReadAll(), "<12>");
  Step(499 * kMs);
  EXPECT_EQ(ReadAll(), "") << "the wait counts from the moment F2 was read";
  Step(1 * kMs);
  EXPECT_EQ(ReadAll(), "hi");
  Step(999 * kMs);
  EXPECT_EQ(ReadAll(), "");
  EXPECT_FALSE(InputScriptFinished());
  Step(1 * kMs);
  EXPECT_EQ(ReadAll(), "<23>\r");
  EXPECT_TRUE(InputScriptFinished());
}

TEST_F(ScriptTest, UnreadKeysHoldTheScriptBack) {
  Load("key a\nwait 10ms\nkey b");
  Step(100 * kMs);
  EXPECT_EQ(PendingKeys(), 1u) << "b waits until a has been read";
  EXPECT_EQ(ReadAll(), "a");
  Step(10 * kMs);
  EXPECT_EQ(ReadAll(), "b");
}

TEST_F(ScriptTest, PointerStepsQueueOneChangePerPoll) {
  ORN_POINTER_PROTOCOL *P = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gOrnPointerProtocolGuid, nullptr, reinterpret_cast<VOID **>(&P)),
            EFI_SUCCESS);
  Load("click 30 40\ndrag 0 0 8 4 steps 2 right\nwheel down 1");
  Step(1);
  std::vector<std::string> Seen;
  for (int I = 0; I < 9; I++) {
    P->Update(P);
    INT32 X, Y, Buttons;
    P->GetState(P, &X, &Y, &Buttons);
    Seen.push_back(std::to_string(X) + "," + std::to_string(Y) + ":" +
                   std::to_string(P->GetButtonCode(P)));
  }
  const std::vector<std::string> Expected = {"30,40:0", "30,40:6", "30,40:0", "0,0:0", "0,0:1",
                                             "4,2:1",   "8,4:1",   "8,4:0",   "8,4:10"};
  EXPECT_EQ(Seen, Expected);
}

// A setup that reads one pointer report per slow pass: the step after a drag waits for its
// release to be read; a reader that stops reading holds the script back no longer.
TEST_F(ScriptTest, QueuedPointerReportsHoldTheNextStepWhileTheReaderTakesThem) {
  ORN_POINTER_PROTOCOL *P = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gOrnPointerProtocolGuid, nullptr, reinterpret_cast<VOID **>(&P)),
            EFI_SUCCESS);
  auto Logged = [](const std::string &Text) {
    const std::vector<std::string> &Lines = LogLines();
    return std::find(Lines.begin(), Lines.end(), "script: " + Text) != Lines.end();
  };
  P->Update(P); // the setup reads the pointer from here on
  Load("drag 0 0 8 4 steps 2\nwait 100ms\nlog dragged\nclick 30 40\nlog clicked");
  // Move, press, two moves, release: each waits for the one before it to be read.
  for (int Report = 0; Report < 5; Report++) {
    Step(500 * kMs);
    EXPECT_FALSE(Logged("dragged")) << "report " << Report;
    EXPECT_EQ(PendingPointerReports(), 1u) << "report " << Report;
    P->Update(P);
  }
  Step(99 * kMs);
  EXPECT_FALSE(Logged("dragged")) << "the wait counts from the release";
  Step(11 * kMs);
  INT32 X, Y, Buttons;
  P->GetState(P, &X, &Y, &Buttons);
  EXPECT_EQ(X, 8);
  EXPECT_EQ(Buttons, 0) << "the release was read last";
  EXPECT_TRUE(Logged("dragged")) << "100 ms after the release was read";
  EXPECT_FALSE(Logged("clicked")) << "the click's reports are not read yet";
  Step(3000 * kMs); // the reader is gone
  EXPECT_TRUE(Logged("clicked"));
  EXPECT_EQ(PendingPointerReports(), 3u) << "its reports stay queued";
}

TEST_F(ScriptTest, ScreenshotsAreWrittenWhenTheirStepRuns) {
  std::string Path = (std::filesystem::path(::testing::TempDir()) /
                      ("orn-script-shot-" + std::to_string(getpid()) + ".png"))
                         .string();
  std::filesystem::remove(Path);
  Load("wait 2s\nscreenshot " + Path + "\nlog done");
  Step(1999 * kMs);
  EXPECT_FALSE(std::filesystem::exists(Path));
  Step(1 * kMs);
  EXPECT_TRUE(std::filesystem::exists(Path));
  ASSERT_EQ(InputScriptScreenshots().size(), 1u);
  bool Logged = false;
  for (const std::string &Line : LogLines()) {
    Logged |= Line == "script: done";
  }
  EXPECT_TRUE(Logged);
  std::filesystem::remove(Path);
}

TEST_F(ScriptTest, WaitTextWaitsForTheScreen) {
  Load("wait-text 1s Ready\nkey y\nwait-text 100ms Never\nkey n");
  Step(300 * kMs);
  EXPECT_EQ(ReadAll(), "");
  Print(u"System Ready.");
  Step(10 * kMs);
  EXPECT_EQ(ReadAll(), "y");
  Step(100 * kMs);
  EXPECT_EQ(ReadAll(), "n") << "a wait for text ends at its time-out";
}

TEST_F(ScriptTest, WaitLogWaitsForEachLineInTurn) {
  // A line logged before the wait counts; each wait looks after the line the
  // one before it matched, so the second wait needs a second line.
  Log("debug", "page: shown 0x1100");
  Load("wait-log 1s page: shown 0x1100\nkey a\nwait-log 1s page: shown\nkey b\n"
       "wait-log 100ms never\nkey c");
  Step(10 * kMs);
  EXPECT_EQ(ReadAll(), "a");
  Step(300 * kMs);
  EXPECT_EQ(ReadAll(), "");
  Log("debug", "page: shown 0x7000");
  Step(20 * kMs);
  EXPECT_EQ(ReadAll(), "b");
  Step(120 * kMs);
  EXPECT_EQ(ReadAll(), "c") << "a wait for a log line ends at its time-out";
  bool TimedOut = false;
  for (const std::string &Line : LogLines()) {
    TimedOut = TimedOut || Line.find("log line not seen: never") != std::string::npos;
  }
  EXPECT_TRUE(TimedOut);
  std::string Error;
  EXPECT_FALSE(LoadInputScript("wait-log 2s", &Error));
  EXPECT_EQ(Error, "line 1: wait-log needs text");
}

TEST_F(ScriptTest, HaltEndsTheBoot) {
  Load("wait 5ms\nhalt");
  try {
    Step(10 * kMs);
    FAIL() << "the boot did not end";
  } catch (const BootEnded &Ended) {
    EXPECT_EQ(Ended.What, BootEnded::Halted);
    EXPECT_EQ(Ended.Detail, "script halt");
  }
}

// A script outlives the boot it started in: keys it has not released yet
// carry over to the next boot, as the runner plays them after a reset.
TEST(ScriptAcrossBootsTest, HeldKeysAndLaterStepsCarryOverToTheNextBoot) {
  ConsoleOptions Options;
  Options.Graphics = false;
  CoreInit();
  ASSERT_EQ(InstallConsoles(Options), EFI_SUCCESS);
  std::string Error;
  ASSERT_TRUE(LoadInputScript("keys a b\nwait 100ms\nkey c", &Error)) << Error;
  Step(1);
  EFI_INPUT_KEY Key;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = SystemTable()->ConIn;
  ASSERT_EQ(In->ReadKeyStroke(In, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'a');
  ShutdownConsoles(); // b is still held back: a is the only key the first boot saw
  CoreShutdown();

  CoreInit();
  ASSERT_EQ(InstallConsoles(Options), EFI_SUCCESS);
  In = SystemTable()->ConIn;
  Step(1);
  EXPECT_EQ(In->ReadKeyStroke(In, &Key), EFI_NOT_READY) << "b comes after a read found nothing";
  ASSERT_EQ(In->ReadKeyStroke(In, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'b');
  Step(99 * kMs);
  EXPECT_EQ(In->ReadKeyStroke(In, &Key), EFI_NOT_READY);
  EXPECT_EQ(In->ReadKeyStroke(In, &Key), EFI_NOT_READY);
  Step(1 * kMs);
  ASSERT_EQ(In->ReadKeyStroke(In, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'c');
  EXPECT_TRUE(InputScriptFinished());
  ShutdownConsoles();
  ClearInputScript();
  CoreShutdown();
}

} // namespace
} // namespace sim
