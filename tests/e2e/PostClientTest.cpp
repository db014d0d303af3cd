// Boots the default board with orn-board, headless, with a request file for
// the board's POST-services client in the state folder: the client prints
// POST messages and opens each post-manager dialog at the handshake's
// before-timeout milestone, and a key script answers every dialog once its
// text is on the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "sim/board/PostClient.h"
#include "tests/support/Files.h"

namespace fs = std::filesystem;

namespace {

// One step of the scripted conversation: a line of the request file, the screen text that proves
// it is up, the keys sent and the log text expected.
struct CLIENT_CASE {
  const char *Request;
  const char *Seen;   // the script waits for this text before it answers
  const char *Keys;   // the answer
  const char *Result; // the client's log line
};

// Order matters: the request file, the key script and the log search all follow this table from
// top to bottom. Each Result must run to the end of its log line, because the test appends a
// newline before searching. The doubled backslashes put a literal backslash in the request file,
// not an escape byte or a line break.
const std::vector<CLIENT_CASE> kCases = {
    {"print \\e[1;33;40mFan warning\\nsecond line", "Fan warning", "", "PrintMessage -> Success"},
    {"message-box 2 | Board Notice | Continue with the update", "Continue with the update",
     "keys Right Enter", "ShowMessageBox kind 2 -> Success button 1"},
    {"message-box-ex 4 | Board Choice | Pick one | | 58, 59", "Pick one", "keys Right Enter",
     "ShowMessageBoxEx -> Success button 1 key none"},
    {"message-box-ex 0 | Board Keys | Press F2 | | | F1, F2", "Press F2", "key F2",
     "ShowMessageBoxEx -> Success button 255 key 0x000C/0x0000"},
    {"progress-box Board Progress | Writing the flash | 50 100", "Writing the flash", "key y",
     "ShowProgressBox close -> Success"},
    {"info-box 1 | Board Info | Done", "Board Info", "", "ShowInfoBox 1s -> Success"},
    {"menu 0 | Board Menu | Pick a device | Disk | Stick | Network", "Pick a device",
     "keys Down Down Enter", "ShowMenu -> Success selection 2"},
    {"text-box Board Form | Code:3:1", "Board Form", "type 4x2\nkey Enter",
     "ShowTextBox -> Success \"42\""},
};

class PostClientBoot : public ::testing::Test {
protected:
  void SetUp() override {
    const ::testing::TestInfo *Info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id plus test name keeps parallel runs and the two tests apart.
    Dir = fs::path(::testing::TempDir()) /
          ("orn-e2e-post-client-" + std::to_string(getpid()) + "-" + Info->name());
    fs::remove_all(Dir);
    // This also creates Dir itself. Write does not check its stream, so a missing folder would
    // only show up later in the boot.
    fs::create_directories(Dir / "state");
  }
  // The log goes with the folder, which is why the assertions print its text.
  void TearDown() override { fs::remove_all(Dir); }

  void Write(const fs::path &Path, const std::string &Text) {
    std::ofstream Out(Path);
    Out << Text;
  }

  /// One boot; the exit code and the log.
  int Boot(std::string *Log) {
    fs::path LogPath = Dir / "board.log";
    std::string Command = std::string(ORN_BOARD_EXE) + " --headless --quiet --until 300s --state " +
                          (Dir / "state").string() + " --keys " + (Dir / "keys.txt").string() +
                          " --log " + LogPath.string() + " >/dev/null 2>&1";
    // Returns a wait status, not the exit code, and blocks until the board has ended, so the log
    // is read afterwards.
    int Status = std::system(Command.c_str());
    *Log = support::ReadFileText(LogPath);
    // A run that did not exit normally gives -1, which fails the callers' check for 0.
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  }

  fs::path Dir;
};

TEST_F(PostClientBoot, TheClientsRequestsAreShownAndAnsweredBeforeTheBoot) {
  std::string Requests;
  std::string Keys;
  for (const CLIENT_CASE &Case : kCases) {
    Requests += std::string(Case.Request) + "\n";
    // The menu case, for example, adds "wait-text Pick a device" and then "keys Down Down Enter".
    // A case with empty Keys adds a blank line after its wait.
    Keys += std::string("wait-text ") + Case.Seen + "\n" + Case.Keys + "\n";
  }
  Write(Dir / "state" / sim::kPostClientFileName, Requests);
  Write(Dir / "keys.txt", Keys);

  std::string Log;
  int Exit = Boot(&Log);
  ASSERT_EQ(Exit, 0) << Log;
  EXPECT_EQ(Log.find("text not seen"), std::string::npos) << "every dialog came up:\n" << Log;
  size_t At = Log.find("post-client: POST ready: " + std::to_string(kCases.size()) + " requests");
  ASSERT_NE(At, std::string::npos) << Log;
  for (const CLIENT_CASE &Case : kCases) {
    SCOPED_TRACE(Case.Request);
    // Searching from the previous match enforces the table's order. The newline keeps "button 1"
    // from matching "button 1 key none".
    size_t Found = Log.find(std::string("post-client: ") + Case.Result + "\n", At);
    ASSERT_NE(Found, std::string::npos) << Log;
    // At stays on the start of the match, so neighbouring cases need different Results or one log
    // line would satisfy both.
    At = Found;
  }
  // The progress box saw the key typed while it ran.
  EXPECT_NE(Log.find("% -> Success key 0x0000/0x0079"), std::string::npos) << Log;
  // Both searches start at the last result, so earlier mentions do not count.
  size_t Done = Log.find("post-client: requests done", At);
  size_t Loader = Log.find("os-loader", At);
  ASSERT_NE(Done, std::string::npos) << Log;
  EXPECT_NE(Loader, std::string::npos) << "the boot goes on after the requests:\n" << Log;
}

TEST_F(PostClientBoot, AMalformedRequestFileIsReportedAndTheBoardStillBoots) {
  Write(Dir / "state" / sim::kPostClientFileName, "print fine\nmessage-box one | T | M\n");
  Write(Dir / "keys.txt", "");
  std::string Log;
  int Exit = Boot(&Log);
  EXPECT_EQ(Exit, 0) << Log;
  EXPECT_NE(Log.find("post-client: line 2: "), std::string::npos) << Log;
  // Without the ready line, the valid first request is not announced either.
  EXPECT_EQ(Log.find("post-client: POST ready"), std::string::npos) << Log;
}

} // namespace
