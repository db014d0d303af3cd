// The O.C. Profile tool on the default board, headless: the Tool form's
// "O.C. Profile" action opens it through the setup services with the board
// overclocking driver's profile callback (the state folder's oc-profile.txt
// sets the callback's bytes and its answer to a load). F2 saves the bytes
// over an older, longer file; loading shows the message of each answer;
// Ctrl+F2 writes the settings report; Esc then No keeps the tool open.
#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/BoardRunFixture.h"
#include "tests/support/Screenshot.h"

namespace {

using namespace e2e_test;

/// DEL at POST, the Tool tab, its fourth row: the tool's page is up.
const char kOpenTool[] = "key Del\nwait 5s\nclick 666 91\nwait 1s\nkeys Down Down Enter\nwait 2s\n";
/// Enter on the drive focuses the folder list; Enter on the file, Yes.
const char kLoadFirstFile[] = "key Enter\nwait 1s\nkey Enter\nwait 1s\nkey Enter\nwait 1s\n";

/// Where the message box's text lies.
constexpr uint32_t kMessageX0 = 220, kMessageY0 = 370, kMessageX1 = 820, kMessageY1 = 420;

bool IsLight(uint32_t P) {
  return ((P >> 16) & 0xFF) > 0xC0 && ((P >> 8) & 0xFF) > 0xC0 && (P & 0xFF) > 0xC0;
}
/// The title strip's red block at the top left of the tool's page.
bool IsToolRed(uint32_t P) {
  return ((P >> 16) & 0xFF) > 0xC0 && ((P >> 8) & 0xFF) < 0x50 && (P & 0xFF) < 0x50;
}

class OcProfileRun : public BoardRunTest {
protected:
  void SetUp() override {
    BoardRunTest::SetUp();
    ASSERT_EQ(Boot().ExitCode, 0) << "the first boot writes the board's defaults";
  }
  fs::path Stick() const { return Dir / "state" / "usb"; }
  void Profile(const std::string &Text) { std::ofstream(Dir / "state" / "oc-profile.txt") << Text; }
  BoardRun Run(const std::string &Keys) {
    return Boot(KeysOption(std::string(kOpenTool) + Keys + "halt\n"), "90s");
  }
  /// The message box's text pixels, for telling two messages apart.
  static std::vector<uint32_t> MessagePixels(const Shot &Screen) {
    std::vector<uint32_t> Pixels;
    for (uint32_t Y = kMessageY0; Y < kMessageY1; Y++) {
      for (uint32_t X = kMessageX0; X < kMessageX1; X++) {
        Pixels.push_back(IsLight(Screen.At(X, Y)) ? 1u : 0u);
      }
    }
    return Pixels;
  }
};

TEST_F(OcProfileRun, F2SavesTheCallbacksBytesOverAnOlderLongerFile) {
  Profile("text ORN-OC bytes of this run\n");
  std::ofstream(Stick() / "abc.CMO", std::ios::binary) << std::string(500, 'o');
  fs::path Saved = Dir / "saved.png";
  BoardRun Result = Run("key F2\nwait 1s\ntype abc\nkey Enter\nwait 1s\nscreenshot " +
                        Saved.string() + "\nkey Enter\nwait 1s\n");
  EXPECT_EQ(Result.ExitCode, 3) << Result.Log;
  ExpectInOrder(Result.Log, {"debug: page: shown 0xab800", "oc-profile: save 24 bytes"});
  EXPECT_EQ(ReadText(Stick() / "abc.CMO"), "ORN-OC bytes of this run")
      << "the callback's bytes, nothing of the older file";
  EXPECT_TRUE(MatchesGoldenImage(Saved, "oc-profile-saved.png", 8));
}

TEST_F(OcProfileRun, LoadingShowsTheMessageOfEachAnswer) {
  std::ofstream(Stick() / "abc.CMO", std::ios::binary) << "ORN-OC-PROFILE 1\n";
  std::map<int, std::vector<uint32_t>> Messages;
  for (int Answer : {0, -1, -2, -3, 5}) {
    Profile("load-answer " + std::to_string(Answer) + "\n");
    fs::path Shot = Dir / ("answer" + std::to_string(Answer) + ".png");
    BoardRun Result = Run(std::string(kLoadFirstFile) + "screenshot " + Shot.string() + "\n");
    EXPECT_EQ(Result.ExitCode, 3) << Result.Log;
    EXPECT_NE(Result.Log.find("oc-profile: load 17 bytes, answer " + std::to_string(Answer)),
              std::string::npos)
        << Answer;
    Messages[Answer] = MessagePixels(ReadShot(Shot.string()));
    EXPECT_GT(std::count(Messages[Answer].begin(), Messages[Answer].end(), 1u), 200)
        << "a message is shown for " << Answer;
  }
  for (auto A = Messages.begin(); A != Messages.end(); ++A) {
    for (auto B = std::next(A); B != Messages.end(); ++B) {
      EXPECT_NE(A->second, B->second) << A->first << " and " << B->first << " read alike";
    }
  }
  EXPECT_TRUE(MatchesGoldenImage(Dir / "answer-2.png", "oc-profile-other-platform.png", 8));
}

TEST_F(OcProfileRun, CtrlF2WritesTheSettingsReport) {
  BoardRun Result = Run("key Ctrl+F2\nwait 1s\ntype abc\nkey Enter\nwait 1s\nkey Enter\nwait 1s\n");
  EXPECT_EQ(Result.ExitCode, 3) << Result.Log;
  std::string Bytes = ReadText(Stick() / "abc_setting.txt");
  ASSERT_GT(Bytes.size(), 100u);
  ASSERT_EQ(Bytes.size() % 2, 0u);
  EXPECT_EQ((uint8_t)Bytes[0], 0xFF);
  EXPECT_EQ((uint8_t)Bytes[1], 0xFE);
  std::u16string Text;
  for (size_t At = 2; At + 1 < Bytes.size(); At += 2) {
    Text.push_back((char16_t)((uint8_t)Bytes[At] | ((uint8_t)Bytes[At + 1] << 8)));
  }
  EXPECT_EQ(Text.substr(0, 6), u"[2026/") << "the stamp with a four-digit year";
  EXPECT_EQ(Text.substr(20, 3), u"]\r\n");
  EXPECT_NE(Text.find(u"\r\nSVM Mode [Enabled]\r\n"), std::u16string::npos);
  EXPECT_NE(Text.find(u"\r\nDRAM Profile [Auto]\r\n"), std::u16string::npos);
  EXPECT_EQ(Text.substr(Text.size() - 2), u"\r\n") << "every line ends with CR LF, no terminator";
  for (size_t Start = 0, End; (End = Text.find(u"\r\n", Start)) != std::u16string::npos;
       Start = End + 2) {
    EXPECT_LE(End - Start, 99u);
  }
}

TEST_F(OcProfileRun, EscThenNoKeepsTheToolOpenAndYesLeavesIt) {
  fs::path Stay = Dir / "stay.png";
  BoardRun Result = Run("key Esc\nwait 1s\nkey Right\nkey Enter\nwait 1s\nscreenshot " +
                        Stay.string() + "\nlog still open\nkey Esc\nwait 1s\nkey Enter\nwait 1s\n");
  EXPECT_EQ(Result.ExitCode, 3) << Result.Log;
  ExpectInOrder(Result.Log,
                {"debug: page: shown 0x1000", "script: still open", "debug: page: shown 0x1000",
                 "oc-profile: LaunchOcProfilePage returned Success"});
  Shot Screen = ReadShot(Stay.string());
  EXPECT_GT(Screen.Count(20, 12, 110, 48, IsToolRed), 2500u) << "the tool's page is up";
}

} // namespace
