// F8 at POST on the default board, headless: the graphical boot menu comes
// up, the chosen item boots, and a chosen item that fails falls through to
// the other items.
#include <string>
#include <vector>

#include "sim/board/Board.h"
#include "tests/support/BoardRunFixture.h"

namespace {

using namespace e2e_test;

/// A file on the default disk that does not exist.
std::vector<uint8_t> MissingFilePath() {
  std::vector<uint8_t> Path = sim::DefaultDiskPath();
  Path.resize(Path.size() - 4); // the end node
  std::vector<uint8_t> File = sim::FilePathNode(u"\\EFI\\orn\\missing.efi");
  Path.insert(Path.end(), File.begin(), File.end());
  std::vector<uint8_t> End = sim::DevicePathEnd();
  Path.insert(Path.end(), End.begin(), End.end());
  return Path;
}

class BootMenuRun : public BoardRunTest {
protected:
  /// One power-on playing Keys as its key script (none when empty).
  BoardRun Boot(const std::string &Keys = "", const std::string &Until = "120s") {
    return BoardRunTest::Boot(Keys.empty() ? "" : KeysOption(Keys), Until);
  }

  /// The board's own ORN Linux (Boot0000), a second loader entry and a broken
  /// one; the menu lists them in that order whatever BootOrder says.
  void ThreeOptions(std::initializer_list<uint16_t> Order = {0x0000, 0x0001, 0x0002}) {
    ASSERT_EQ(Boot().ExitCode, 0) << "the first boot writes the board's defaults";
    PrepareStore([Order] {
      ASSERT_EQ(sim::PutVariable(u"Boot0001", gEfiGlobalVariableGuid, kNvBsRt,
                                 LoadOption(u"Second", sim::DefaultLoaderPath(), u"second")),
                EFI_SUCCESS);
      ASSERT_EQ(sim::PutVariable(u"Boot0002", gEfiGlobalVariableGuid, kNvBsRt,
                                 LoadOption(u"Broken", MissingFilePath())),
                EFI_SUCCESS);
      ASSERT_EQ(sim::PutVariable(u"BootOrder", gEfiGlobalVariableGuid, kNvBsRt, Le16(Order)),
                EFI_SUCCESS);
    });
  }

  /// F8 at POST, then the menu's keys once it is on the screen.
  static std::string F8Then(const std::string &MenuKeys) {
    return "key F8\nwait 4s\nkeys " + MenuKeys + "\nwait 4s\nhalt\n";
  }
};

TEST_F(BootMenuRun, F8OpensTheMenuAndTheChosenItemBoots) {
  ThreeOptions();
  BoardRun Run = Boot(F8Then("Down Enter"));
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  EXPECT_EQ(Run.Log.find("text not seen"), std::string::npos) << Run.Log;
  EXPECT_NE(Run.Log.find("load options: \"second\""), std::string::npos) << Run.Log;
  EXPECT_EQ(Run.Log.find("load options: none"), std::string::npos)
      << "the first BootOrder entry was not booted instead";
  EXPECT_NE(Run.Log.find("boot ended: booted"), std::string::npos) << Run.Log;
}

TEST_F(BootMenuRun, FailingChoiceFallsThroughToTheOtherItems) {
  // BootOrder would boot Second first; the menu's fall-through goes by the
  // items' own order, so ORN Linux boots.
  ThreeOptions({0x0001, 0x0002, 0x0000});
  BoardRun Run = Boot(F8Then("Down Down Enter"));
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  size_t Missing = Run.Log.find("missing.efi");
  size_t Booted = Run.Log.find("boot: os-loader");
  ASSERT_NE(Missing, std::string::npos) << Run.Log;
  ASSERT_NE(Booted, std::string::npos) << Run.Log;
  EXPECT_LT(Missing, Booted) << "the broken choice is tried first";
  EXPECT_NE(Run.Log.find("load options: none", Missing), std::string::npos) << Run.Log;
  EXPECT_EQ(Run.Log.find("load options: \"second\""), std::string::npos) << Run.Log;
}

TEST_F(BootMenuRun, EnterSetupInTheMenuEntersSetup) {
  ThreeOptions();
  BoardRun Run = Boot(F8Then("Down Down Down Enter"));
  EXPECT_EQ(Run.ExitCode, 3) << "the script's halt, in setup\n" << Run.Log;
  // Setup's first page again after the menu, and no boot.
  ExpectInOrder(Run.Log, {kListPopupShown, kSetupShown});
  EXPECT_EQ(Run.Log.find("boot: os-loader"), std::string::npos) << Run.Log;
}

} // namespace
