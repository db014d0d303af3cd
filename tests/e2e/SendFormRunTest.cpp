// Another driver's SendForm of its own form set on the default board: the
// board's network-stack module sends its forms, and Advanced Mode shows that
// form set alone, its form in front, driven by keys and the pointer; a save
// keeps the setting over the reset, and leaving through the start page's
// Exit returns to the caller with nothing changed.
#include <string>

#include "tests/e2e/NetworkStackRun.h"
#include "tests/support/Screenshot.h"

namespace {

using namespace e2e_test;

constexpr const char *kNetworkStackFormSet = "941BC855-BF7E-4FCB-882F-7AEAD15C9D47";
class SendFormRun : public NetworkStackRun {
protected:
  /// A boot whose post client sends the network-stack form set, with Keys played in setup.
  BoardRun SendNetworkForms(const std::string &Keys) {
    return PostClientRun("send-form " + std::string(kNetworkStackFormSet) + "\n", Keys);
  }

  /// The screen shows the form set's menu item alone and its form's first row.
  void ExpectOnlyTheNetworkForm(const Shot &Screen, const std::string &What) {
    EXPECT_GT(Screen.Count(44, 80, 270, 108, IsText), 100u) << What << ": the form set's item";
    EXPECT_EQ(Screen.Count(280, 80, 790, 108, IsText), 0u)
        << What << ": no item of the board's own form sets";
    EXPECT_GT(Screen.Count(16, 122, 200, 145, IsText), 100u) << What << ": \"Network Stack\"";
  }
};

TEST_F(SendFormRun, KeysChangeTheSettingAndTheSaveKeepsItOverTheReset) {
  ASSERT_EQ(Boot().ExitCode, 0) << "the first boot writes the board's defaults";
  ASSERT_EQ(StackSwitch(), 0);
  fs::path Opened = Dir / "opened.png";
  fs::path Changed = Dir / "changed.png";
  BoardRun Run =
      SendNetworkForms("screenshot " + Opened.string() + "\nkey Enter\nwait 1s\nscreenshot " +
                       Changed.string() + "\nkey F10\nwait 2s\nkey Enter\nwait 4s\n");
  EXPECT_NE(Run.Log.find("post-client: POST ready"), std::string::npos) << Run.Log;
  ExpectInOrder(Run.Log, {kSetupShown, "SetVariable NetworkStackVar", "boot ends: reset"});
  Shot Before = ReadShot(Opened.string());
  ExpectOnlyTheNetworkForm(Before, "opened");
  EXPECT_EQ(Before.Count(16, 152, 200, 175, IsText), 0u) << "the stack's options hide while off";
  Shot After = ReadShot(Changed.string());
  ExpectOnlyTheNetworkForm(After, "changed");
  EXPECT_GT(After.Count(16, 152, 200, 175, IsText), 100u) << "\"IPv4 PXE Support\" once on";
  EXPECT_EQ(StackSwitch(), 1);
}

TEST_F(SendFormRun, ThePointerChangesTheSettingAndLeavingReturnsToTheCallerUnsaved) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path Clicked = Dir / "clicked.png";
  // "On" in the stack's row; Esc, the dialog's Ok, and the start page's Exit tile.
  BoardRun Run = SendNetworkForms("click 460 131\nwait 2s\nscreenshot " + Clicked.string() +
                                  "\nkey Esc\nwait 2s\nclick 529 543\nwait 2s\n"
                                  "click 397 165\nwait 6s\n");
  EXPECT_EQ(Run.ExitCode, 0) << "the boot goes on after SendForm\n" << Run.Log;
  ExpectInOrder(Run.Log,
                {kSetupShown, "post-client: SendForm -> Success action 0", "boot: os-loader"});
  EXPECT_EQ(Run.Log.find("SetVariable NetworkStackVar"), std::string::npos) << Run.Log;
  Shot Screen = ReadShot(Clicked.string());
  ExpectOnlyTheNetworkForm(Screen, "clicked");
  EXPECT_GT(Screen.Count(16, 152, 200, 175, IsText), 100u) << "\"IPv4 PXE Support\" once on";
  EXPECT_EQ(StackSwitch(), 0) << "left without saving";
}

TEST_F(SendFormRun, AFormSetNoPackageListHoldsOpensNothing) {
  ASSERT_EQ(Boot().ExitCode, 0);
  std::ofstream(Dir / "state" / "post-client.txt")
      << "send-form 00000000-1111-2222-3333-444444444444\n";
  BoardRun Run = Boot("", "60s");
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  ExpectInOrder(Run.Log, {"post-client: SendForm -> Not Found", "boot: os-loader"});
  EXPECT_EQ(Run.Log.find(kSetupShown), std::string::npos) << Run.Log;
}

} // namespace
