// A SendForm whose form set links into a form set of another package list:
// the post client hands over its front page alone, whose link names the
// board's network-stack form set by GUID. The browser finds that form set in
// the HII database: the link opens its form, a setting changed there is
// saved, and Esc returns to the front page, which stays the one menu item.
#include <string>

#include "tests/e2e/NetworkStackRun.h"
#include "tests/support/Screenshot.h"

namespace {

using namespace e2e_test;

constexpr const char *kLinkPageFormSet = "2C6F8E5A-41B7-4D09-9E3A-57D10B846C2F";

class LinkedFormSetRun : public NetworkStackRun {
protected:
  /// A boot whose post client adds its front page and sends it, with Keys played in setup.
  BoardRun SendTheFrontPage(const std::string &Keys) {
    return PostClientRun("link-page\nsend-form " + std::string(kLinkPageFormSet) + "\n", Keys);
  }
};

TEST_F(LinkedFormSetRun, TheLinkOpensTheOtherPackageListsFormAndEscReturnsToTheFrontPage) {
  ASSERT_EQ(Boot().ExitCode, 0) << "the first boot writes the board's defaults";
  ASSERT_EQ(StackSwitch(), 0);
  const struct {
    const char *Name;
    const char *KeysBefore; // played before the screenshot
    bool BackRow;           // the linked form's row back to the front page
    bool LinkRow;           // the front page's link, "Network Stack Settings"
    bool StackOptions;      // "IPv4 PXE Support", shown once the stack is on
  } Shots[] = {
      {"front", "", false, true, false},
      {"linked", "key Enter\nwait 2s\n", true, false, false},
      {"changed", "key Down\nkey Enter\nwait 1s\n", true, false, true},
      {"back", "key Esc\nwait 2s\n", false, true, false},
  };
  std::string Keys;
  for (const auto &S : Shots) {
    Keys += std::string(S.KeysBefore) + "screenshot " + (Dir / S.Name).string() + ".png\n";
  }
  BoardRun Run = SendTheFrontPage(Keys + "key F10\nwait 2s\nkey Enter\nwait 4s\n");
  ExpectInOrder(Run.Log, {"post-client: link page added -> Success", kSetupShown,
                          "orn-setup: linked form sets loaded", "SetVariable NetworkStackVar",
                          "boot ends: reset"});
  for (const auto &S : Shots) {
    Shot Screen = ReadShot((Dir / S.Name).string() + ".png");
    EXPECT_GT(Screen.Count(44, 80, 270, 108, IsText), 50u) << S.Name << ": the front page's item";
    EXPECT_EQ(Screen.Count(280, 80, 790, 108, IsText), 0u)
        << S.Name << ": the linked form set is reached, not listed";
    EXPECT_EQ(Screen.Count(32, 118, 400, 147, IsText) > 100, S.BackRow) << S.Name;
    // "Settings", past the end of the linked form's "Network Stack".
    EXPECT_EQ(Screen.Count(140, 150, 260, 175, IsText) > 50, S.LinkRow) << S.Name;
    EXPECT_EQ(Screen.Count(16, 182, 300, 205, IsText) > 100, S.StackOptions) << S.Name;
  }
  EXPECT_EQ(StackSwitch(), 1) << "the linked form set's setting is saved";
}

} // namespace
