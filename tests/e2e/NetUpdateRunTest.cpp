// The flash utility's internet road on the board, driven headless by key
// scripts: the network-stack question with its write-back and reset, the
// utility opening by itself afterwards, the type panel and the result panel
// of a device without a lease, Enter and Tab through the PPPoE panel; each
// panel against its golden image.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/runtime/SimRuntime.h"
#include "tests/e2e/NetUpdateRun.h"

namespace {

using namespace e2e_test;

const EFI_GUID kNetworkStackGuid = {
    0xD1405D16, 0x7AFC, 0x4695, {0xBB, 0x12, 0x41, 0x45, 0x9D, 0x36, 0x95, 0xA2}};
const EFI_GUID kSetupGuid = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};

/// The type panel's DHCP button and the result panel's OK.
constexpr const char *kDhcpButton = "click 347 386\n";
constexpr const char *kResultOk = "click 512 531\n";

class NetUpdateRun : public NetUpdateRunTest {
protected:
  /// The board's first boot writes its defaults; then EnterZoUpdate = 1 opens the utility.
  void RequestUtility() {
    ASSERT_EQ(Boot("", "30s").ExitCode, 0);
    PrepareStore([&] {
      ASSERT_EQ(sim::PutVariable(u"EnterZoUpdate", kEnterZoUpdateGuid, 7, {1}), EFI_SUCCESS);
    });
  }

  /// The utility requested with the network stack already on: the road goes straight to the page.
  void RequestUtilityWithStack() {
    RequestUtility();
    PrepareStore([&] {
      std::vector<uint8_t> Stack, Setup;
      ASSERT_TRUE(sim::GetVariableData(u"NetworkStackVar", kNetworkStackGuid, &Stack));
      ASSERT_TRUE(sim::GetVariableData(u"Setup", kSetupGuid, &Setup));
      ASSERT_FALSE(Stack.empty());
      ASSERT_GT(Setup.size(), 444u);
      Stack[0] = 1;
      Setup[444] = 6;
      ASSERT_EQ(sim::PutVariable(u"NetworkStackVar", kNetworkStackGuid, 7, Stack), EFI_SUCCESS);
      ASSERT_EQ(sim::PutVariable(u"Setup", kSetupGuid, 7, Setup), EFI_SUCCESS);
    });
    WriteNetwork("device 02:00:00:00:47:01 no-server\n");
  }

  /// Keys that open the network page and its PPPoE panel (PPPoE pressed twice: the focus is
  /// on the account).
  static std::string OpenPppoePanel() {
    return std::string("key Del\nwait-log ") + kMethodPageShown + "\nwait 1s\n" + kViaInternet +
           "wait-log " + kNetPageShown + "\nwait 1s\n" +
           "click 457 386\nwait 300ms\nclick 457 386\nwait 1s\n";
  }

  std::vector<uint8_t> Variable(const CHAR16 *Name, const EFI_GUID &Guid) {
    std::vector<uint8_t> Data;
    PrepareStore([&] { EXPECT_TRUE(sim::GetVariableData(Name, Guid, &Data)) << "variable"; });
    return Data;
  }
};

TEST_F(NetUpdateRun, YesEnablesTheStackResetsAndTheUtilityOpensByItself) {
  RequestUtility();
  std::vector<uint8_t> SetupBefore = Variable(u"Setup", kSetupGuid);
  ASSERT_GT(SetupBefore.size(), 444u);
  EXPECT_EQ(SetupBefore[438], 1);
  EXPECT_EQ(SetupBefore[444], 0);
  WriteNetwork("device 02:00:00:00:47:01 no-server\n");
  BoardRun Run =
      Boot(KeysOption(std::string("key Del\nwait-log ") + kMethodPageShown + "\nwait 1s\n" +
                      kViaInternet + "wait 3s\n" + ShotLine("stack-question") +
                      "key Enter\nwait-log driver: entry returned\nkey Del\nwait-log " +
                      kMethodPageShown + "\nwait 1s\n" + ShotLine("after-reset") + kViaInternet +
                      "wait-log " + kNetPageShown + "\nwait 1s\n" + ShotLine("type-panel") +
                      kDhcpButton + "wait 300ms\n" + kDhcpButton + "wait 30s\n" +
                      ShotLine("no-lease") + kResultOk + "wait 1s\n" + ShotLine("back") + "halt\n"),
           "200s");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  ExpectInOrder(Run.Log, {kFlashPageShown, "[boot 1] reset: cold", "[boot 2]", kFlashPageShown,
                          kNetPageShown, "velkcable->Start"});
  EXPECT_TRUE(Matches("stack-question"));
  EXPECT_TRUE(Matches("type-panel"));
  EXPECT_TRUE(Matches("no-lease"));
  // OK goes back to the flash page.
  EXPECT_TRUE(Matches("back"));
  std::vector<uint8_t> Stack = Variable(u"NetworkStackVar", kNetworkStackGuid);
  ASSERT_EQ(Stack.size(), 8u);
  EXPECT_EQ(Stack[0], 1);
  std::vector<uint8_t> Setup = Variable(u"Setup", kSetupGuid);
  ASSERT_EQ(Setup.size(), SetupBefore.size());
  EXPECT_EQ(Setup[444], 6);
  // Nothing else of "Setup" moved.
  Setup[444] = SetupBefore[444];
  EXPECT_EQ(Setup, SetupBefore);
}

TEST_F(NetUpdateRun, EnterMovesThePppoeFocusFromTheAccountToThePasswordAndOnToBack) {
  RequestUtilityWithStack();
  // Each field is typed and ended with Enter only; Enter on "Back" then returns to the type
  // panel.
  BoardRun Run =
      Boot(KeysOption(OpenPppoePanel() + "type orn-user\nkey Enter\n" +
                      "wait 300ms\ntype s3cret\nkey Enter\nwait 300ms\n" + ShotLine("pppoe-focus") +
                      "key Enter\nwait 1s\n" + ShotLine("pppoe-focus-back") + "halt\n"),
           "100s");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  // The account holds what was typed before its Enter, the password the rest, and "Back" has
  // the focus.
  EXPECT_TRUE(Matches("pppoe-focus"));
  EXPECT_TRUE(Matches("pppoe-focus-back"));
}

// Tab walks the PPPoE panel: account, password, Back, OK and round to the account again, each
// field taking what is typed while it has the focus. The field with the focus wears the focused
// frame (amber), the other its cyan one; the pointer is parked away so that no hover mixes in.
bool IsFocusFrame(uint32_t P) {
  uint32_t R = (P >> 16) & 0xFF, G = (P >> 8) & 0xFF, B = P & 0xFF;
  return R > 0x80 && R > G && G > B + 0x30;
}
bool IsFieldFrame(uint32_t P) {
  uint32_t R = (P >> 16) & 0xFF, G = (P >> 8) & 0xFF, B = P & 0xFF;
  return G > R + 0x30 && B > R + 0x30;
}

TEST_F(NetUpdateRun, TabMovesThePppoeFocusThroughTheFieldsAndButtonsAndRound) {
  RequestUtilityWithStack();
  BoardRun Run = Boot(KeysOption(OpenPppoePanel() + "move 1000 750\nwait 300ms\n" +
                                 "type orn-user\nkey Tab\nwait 300ms\ntype s3cret\nwait 300ms\n" +
                                 ShotLine("pppoe-tab-password") + "key Tab\nwait 300ms\n" +
                                 ShotLine("pppoe-tab-back") + "key Tab\nkey Tab\nwait 300ms\n" +
                                 ShotLine("pppoe-tab-round") + "halt\n"),
                      "100s");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  // The two fields' frames: the account's top edge at y 361, the password's at y 411.
  auto Frames = [](const Shot &S, uint32_t Y, const std::function<bool(uint32_t)> &Match) {
    return S.Count(440, Y - 1, 728, Y + 2, Match);
  };
  struct Case {
    const char *Shot;
    bool AccountFocused, PasswordFocused;
  } const Cases[] = {
      {"pppoe-tab-password", false, true},
      {"pppoe-tab-back", false, false},
      {"pppoe-tab-round", true, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Shot);
    Shot S = ReadShot(ShotPath(C.Shot).string());
    EXPECT_EQ(Frames(S, 361, IsFocusFrame) > 200, C.AccountFocused) << "account";
    EXPECT_EQ(Frames(S, 361, IsFieldFrame) > 200, !C.AccountFocused) << "account";
    EXPECT_EQ(Frames(S, 411, IsFocusFrame) > 200, C.PasswordFocused) << "password";
    EXPECT_EQ(Frames(S, 411, IsFieldFrame) > 200, !C.PasswordFocused) << "password";
    EXPECT_TRUE(Matches(C.Shot));
  }
}

} // namespace
