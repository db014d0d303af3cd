// The POST handshake on the virtual clock: its order of steps and re-entry
// count, the boot timeout, the boot-flow requests it reconciles, and the
// outside variables it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "boot/post/PostScreen.h"
#include "sim/board/Acpi.h"
#include "sim/console/Console.h"
#include "tests/boot/PostFixture.h"

namespace post_test {
namespace {

constexpr uint64_t kSecond = 10000000;
constexpr uint64_t kTenth = 1000000;

class Handshake : public PostTest {
protected:
  void SetUp() override {
    PostTest::SetUp();
    LoadSetupData();
  }

  // Without a boot option the run of attempts is empty and the handshake
  // ends in setup; the recorder's setup entry ends the boot there.
  void StopAtSetupAfterBooting() {
    Rec.OnSetup = [this] {
      if (Rec.Count("hook before boot state 7") > 0) {
        StopHandshake("setup after the attempts");
      }
      return EFI_SUCCESS;
    };
  }

  std::vector<std::string> Without(const std::string &Prefix) const {
    std::vector<std::string> Out;
    for (const std::string &S : Rec.Steps) {
      if (S.rfind(Prefix, 0) != 0) {
        Out.push_back(S);
      }
    }
    return Out;
  }
};

TEST_F(Handshake, RunsItsStepsInOrderAndEndsInSetupWhenNothingBoots) {
  Put(u"Timeout", kGlobalGuid, U16(1));
  RunClock(kTenth / 10);
  StopAtSetupAfterBooting();
  std::string EndedBy;
  EXPECT_EQ(RunHandshake(&EndedBy), EFI_ABORTED);
  EXPECT_EQ(EndedBy, "setup after the attempts");
  std::vector<std::string> Expected = {"hook handshake",           "decision",
                                       "before timeout",           "after timeout",
                                       "hook before boot state 7", "setup depth 1 state 4"};
  EXPECT_EQ(Without("key"), Expected);
  EXPECT_GE(Rec.KeyChecks, 2u) << "step 12 and the wait loop";
  EXPECT_EQ(gPostState, (UINTN)POST_STATE_SETUP_ENTERED);
}

TEST_F(Handshake, ASetupKeyEndsTheWaitAndSetupRunsBeforeBooting) {
  Put(u"Timeout", kGlobalGuid, U16(30));
  RunClock(kTenth / 10);
  Rec.Keys.push_back({2 * kSecond, true, 0});
  StopAtSetupAfterBooting();
  RunHandshake();
  std::vector<std::string> Expected = {"hook handshake",       "decision",
                                       "before timeout",       "key setup",
                                       "after timeout",        "setup depth 1 state 4",
                                       "after setup",          "hook before boot state 7",
                                       "setup depth 1 state 4"};
  EXPECT_EQ(Rec.Steps, Expected);
  uint64_t Waited = Rec.TimeOf("after timeout") - Rec.TimeOf("before timeout");
  EXPECT_LT(Waited, 3 * kSecond) << "the key, not the 30 s timeout, ended the wait";
}

TEST_F(Handshake, SetupRunsWithPostMessagesOffAndTheSetupFlagOn) {
  Put(u"Timeout", kGlobalGuid, U16(0));
  VarCacheLoad(&gVariableCache, nullptr);
  Rec.Keys.push_back({0, true, 0});
  bool InSetup[2] = {};
  bool AtBoot[3] = {};
  Rec.OnSetup = [&]() -> EFI_STATUS {
    if (Rec.Count("hook before boot state 7") > 0) {
      StopHandshake("setup after the attempts");
    }
    InSetup[0] = gPostMessagesEnabled;
    InSetup[1] = gSetupActive;
    return EFI_SUCCESS;
  };
  Rec.OnBeforeBoot = [&] {
    AtBoot[0] = gPostMessagesEnabled;
    AtBoot[1] = gSetupActive;
    AtBoot[2] = gEnterSetup;
  };
  RunHandshake();
  EXPECT_FALSE(InSetup[0]);
  EXPECT_TRUE(InSetup[1]);
  EXPECT_TRUE(AtBoot[0]) << "messages are allowed again once setup returned";
  EXPECT_FALSE(AtBoot[1]);
  EXPECT_FALSE(AtBoot[2]) << "the request was served";
}

TEST_F(Handshake, ANestedCallOnlyOffersSetupAndReturnsItsStatus) {
  Put(u"Timeout", kGlobalGuid, U16(0));
  Rec.Keys.push_back({0, true, 0});
  EFI_STATUS NestedStatus = EFI_SUCCESS;
  UINTN DepthAfterNested = 0;
  Rec.OnSetup = [&]() -> EFI_STATUS {
    if (gBootFlowDepth == 2) {
      return EFI_ACCESS_DENIED;
    }
    if (Rec.Count("setup depth 1 state 4") == 1) {
      // A boot option started from setup calls the handshake again.
      NestedStatus = PostMgrRunBootFlow();
      DepthAfterNested = gBootFlowDepth;
      return EFI_SUCCESS;
    }
    StopHandshake("second setup");
  };
  RunHandshake();
  EXPECT_EQ(NestedStatus, EFI_ACCESS_DENIED);
  EXPECT_EQ(DepthAfterNested, 1u);
  std::vector<std::string> Expected = {"hook handshake",
                                       "decision",
                                       "before timeout",
                                       "after timeout",
                                       "setup depth 1 state 4",
                                       "setup depth 2 state 4",
                                       "after setup",
                                       "after setup",
                                       "hook before boot state 7",
                                       "setup depth 1 state 4"};
  EXPECT_EQ(Without("key"), Expected) << "the nested call neither waited nor booted";
}

TEST_F(Handshake, BootTimeoutFollowsTheTimeoutVariable) {
  struct Case {
    int Seconds; // -1: no Timeout variable, -2: a Timeout of one byte
    uint64_t Wait;
  } Cases[] = {
      {0, 0},
      {3, 3 * kSecond},
      {6552, 6552 * kSecond},
      {6553, 65534 * kTenth}, // capped at 0xFFFE tenths
      {9000, 65534 * kTenth},
      {-1, 10 * kSecond},
      {-2, 10 * kSecond},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Seconds);
    // Each case runs in a fresh child so that the driver's state starts over.
    EXPECT_EXIT(
        {
          if (C.Seconds >= 0) {
            Put(u"Timeout", kGlobalGuid, U16((uint16_t)C.Seconds));
          } else if (C.Seconds == -2) {
            Put(u"Timeout", kGlobalGuid, {5});
          }
          VarCacheLoad(&gVariableCache, nullptr);
          RunClock(kTenth / 10);
          StopAtSetupAfterBooting();
          RunHandshake();
          uint64_t Waited = Rec.TimeOf("after timeout") - Rec.TimeOf("before timeout");
          // The clock moves in steps of a hundredth of a second around the wait.
          bool Ok = Waited + kTenth > C.Wait && Waited < C.Wait + kTenth;
          if (!Ok) {
            std::fprintf(stderr, "waited %llu\n", (unsigned long long)Waited);
          }
          std::vector<uint8_t> Stored;
          if (C.Seconds < 0) {
            Ok = Ok && PostTest::Stored(u"Timeout", kGlobalGuid, &Stored) && Stored == U16(10);
          }
          std::_Exit(Ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(Handshake, AnUnlimitedTimeoutWaitsForTheKey) {
  Put(u"Timeout", kGlobalGuid, U16(0xFFFF));
  VarCacheLoad(&gVariableCache, nullptr);
  RunClock(kSecond / 10);
  Rec.Keys.push_back({20000 * kSecond, true, 0});
  StopAtSetupAfterBooting();
  RunHandshake();
  EXPECT_GE(Rec.TimeOf("after timeout"), 20000 * kSecond);
  EXPECT_EQ(Rec.Count("setup depth 1 state 4"), 2u);
}

TEST_F(Handshake, EnterZoUpdateOneOpensTheFlashUpdatePage) {
  struct Case {
    std::vector<uint8_t> Value;
    bool Setup;
  } Cases[] = {
      {{1}, true}, {{2}, false}, {{1, 0, 0, 0}, false}, // not a byte: ignored
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Value.size() * 10 + C.Value[0]);
    EXPECT_EXIT(
        {
          Put(u"EnterZoUpdate", gOrnEnterZoUpdateVariableGuid, C.Value);
          Put(u"Timeout", kGlobalGuid, U16(0));
          VarCacheLoad(&gVariableCache, nullptr);
          uint32_t StartPage = 0;
          Rec.OnSetup = [&]() -> EFI_STATUS {
            StartPage = gSetupStartPage;
            StopHandshake("setup");
          };
          RunHandshake();
          std::vector<uint8_t> Flow;
          bool FlowWritten = PostTest::Stored(u"BootFlow", gOrnBootFlowVariableGuid, &Flow);
          bool SetupFirst = !Rec.Steps.empty() && Rec.Count("hook before boot state 7") == 0;
          bool Ok = C.Setup ? (SetupFirst && StartPage == kPageFlashUpdate && FlowWritten &&
                               Flow == U32(0xA001))
                            : (!FlowWritten && Rec.Count("hook before boot state 7") == 1);
          std::_Exit(Ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(Handshake, BootFlowSevenWithSetupKeyClearsTheFlowAndDoesNotBoot) {
  SetBootFlow(BOOT_FLOW_BOOT_AT_ONCE);
  Rec.Keys.push_back({0, true, 0});
  EXPECT_EQ(RunHandshake(), EFI_UNSUPPORTED);
  std::vector<uint8_t> Flow;
  ASSERT_TRUE(Stored(u"BootFlow", gOrnBootFlowVariableGuid, &Flow));
  EXPECT_EQ(Flow, U32(0));
  EXPECT_EQ(Rec.Count("hook before boot state 7"), 0u);
  EXPECT_EQ(Rec.Count("setup depth 1 state 4"), 0u);
  EXPECT_EQ(gBootFlowDepth, 0u);
  EXPECT_EQ(gPendingBootFlow, 0u);
}

TEST_F(Handshake, BootFlowSevenLeavesBootNextToTheCaller) {
  SetBootFlow(BOOT_FLOW_BOOT_AT_ONCE);
  Put(u"Timeout", kGlobalGuid, U16(5));
  VarCacheLoad(&gVariableCache, nullptr);
  Put(u"BootNext", kGlobalGuid, U16(3));
  RunClock(kTenth / 10);
  size_t Before = sim::LogLines().size();
  EXPECT_EQ(RunHandshake(), EFI_SUCCESS);
  // Flow 7 was asked for before the wait and no key asked for anything
  // during it: BootFlow is not written back after the wait, only the reset
  // clears it.
  size_t Writes = 0;
  for (size_t I = Before; I < sim::LogLines().size(); I++) {
    Writes += sim::LogLines()[I].find("SetVariable BootFlow ") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(Writes, 1u);
  std::vector<uint8_t> Data;
  EXPECT_FALSE(Stored(u"BootNext", kGlobalGuid, &Data)) << "used once";
  ASSERT_TRUE(Stored(u"BootFlow", gOrnBootFlowVariableGuid, &Data));
  EXPECT_EQ(Data, U32(0));
  EXPECT_EQ(Rec.TimeOf("after timeout") - Rec.TimeOf("before timeout") < kSecond, true)
      << "flow 7 does not wait";
  EXPECT_EQ(gBootFlowDepth, 0u);
  EXPECT_EQ(Rec.Count("setup depth 1 state 4"), 0u);
}

TEST_F(Handshake, BootFlowSevenWithAnUnverifiedUserPasswordIsRefused) {
  SetBootFlow(BOOT_FLOW_BOOT_AT_ONCE);
  std::vector<uint8_t> Settings(81, 0);
  Settings[0] = 'U'; // a user password is set, and nobody has typed it
  Put(u"ORNHLXSetup", kEngineVarGuid, Settings);
  VarCacheLoad(&gVariableCache, nullptr);
  Put(u"BootNext", kGlobalGuid, U16(3));
  EXPECT_EQ(RunHandshake(), EFI_UNSUPPORTED);
  std::vector<uint8_t> Data;
  EXPECT_TRUE(Stored(u"BootNext", kGlobalGuid, &Data)) << "nothing was booted";
  ASSERT_TRUE(Stored(u"BootFlow", gOrnBootFlowVariableGuid, &Data));
  EXPECT_EQ(Data, U32(0));
  EXPECT_EQ(gBootFlowDepth, 0u);
  EXPECT_EQ(Rec.Count("hook before boot state 7"), 0u);
}

TEST_F(Handshake, BootNextOfAnotherSizeIsNeitherDeletedNorBooted) {
  Put(u"Timeout", kGlobalGuid, U16(0));
  VarCacheLoad(&gVariableCache, nullptr);
  Put(u"BootNext", kGlobalGuid, U32(0x00010002));
  StopAtSetupAfterBooting();
  RunHandshake();
  std::vector<uint8_t> Data;
  ASSERT_TRUE(Stored(u"BootNext", kGlobalGuid, &Data));
  EXPECT_EQ(Data, U32(0x00010002));
}

TEST_F(Handshake, MalformedBootFlowVariablesCountAsNoFlow) {
  Put(u"Timeout", kGlobalGuid, U16(0));
  VarCacheLoad(&gVariableCache, nullptr);
  // BootFlow 1 would block booting; in two bytes it is not a flow at all.
  Put(u"BootFlow", gOrnBootFlowVariableGuid, U16(1), EFI_VARIABLE_BOOTSERVICE_ACCESS);
  Put(u"TPMBootFlow", gOrnTpmBootFlowVariableGuid, {9, 0, 0, 0, 0, 0, 0, 0});
  StopAtSetupAfterBooting();
  RunHandshake();
  EXPECT_EQ(Rec.Count("hook before boot state 7"), 1u);
  EXPECT_FALSE(gBootBlocked);
}

TEST_F(Handshake, BlockedBootAtUserLevelReturnsInsteadOfSpinning) {
  SetBootFlow(1);   // blocks booting; its page is entered as setup ...
  gAccessLevel = 1; // ... which a user-level password holder may not enter
  RunClock(kTenth);
  Rec.Keys.push_back({5 * kSecond, true, 0});
  EXPECT_EQ(RunHandshake(), EFI_UNSUPPORTED);
  EXPECT_TRUE(gBootBlocked);
  EXPECT_EQ(Rec.Count("setup depth 1 state 4"), 0u);
  EXPECT_EQ(Rec.Count("hook before boot state 7"), 0u);
  EXPECT_EQ(gBootFlowDepth, 0u);
  std::vector<uint8_t> Flow;
  ASSERT_TRUE(Stored(u"BootFlow", gOrnBootFlowVariableGuid, &Flow));
  EXPECT_EQ(Flow, U32(0)) << "the blocking flow is abandoned";
}

TEST_F(Handshake, BlockedBootEntersTheFlowsSetupPageAgainAndAgain) {
  SetBootFlow(1);
  uint32_t StartPage = 0;
  Rec.OnSetup = [&]() -> EFI_STATUS {
    StartPage = gSetupStartPage;
    if (Rec.Count("setup depth 1 state 4") == 3) {
      StopHandshake("third setup");
    }
    return EFI_SUCCESS;
  };
  RunHandshake();
  EXPECT_EQ(StartPage, kPageF00C);
  EXPECT_EQ(Rec.Count("hook before boot state 7"), 0u) << "booting is blocked";
}

int gNoticeShows = 0;
EFI_STATUS EFIAPI ShowNotice(UINT8 *Choice) {
  gNoticeShows++;
  *Choice = 0;
  return EFI_SUCCESS;
}

TEST_F(Handshake, APlatformNoticeOverTheLogoMarksTheBgrtNotDisplayed) {
  ASSERT_EQ(sim::InstallAcpiTables(), EFI_SUCCESS);
  ASSERT_EQ(BgrtInstall(MemAllocZeroed(64), 10, 20, TRUE), EFI_SUCCESS);
  gNoticeShows = 0;
  ORN_POST_NOTICE_PROTOCOL Notice = {};
  Notice.Pending2 = 1;
  Notice.Show = ShowNotice;
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &gOrnPostNoticeProtocolGuid, EFI_NATIVE_INTERFACE,
                                         &Notice),
            EFI_SUCCESS);
  Put(u"Timeout", kGlobalGuid, U16(0));
  Rec.OnSetup = [&]() -> EFI_STATUS { StopHandshake("setup"); };
  RunHandshake();
  EXPECT_EQ(gNoticeShows, 1);
  auto *Bgrt = reinterpret_cast<const EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE *>(
      sim::FindAcpiTable(EFI_ACPI_BGRT_SIGNATURE));
  ASSERT_NE(Bgrt, nullptr);
  EXPECT_EQ(Bgrt->Status & EFI_ACPI_BGRT_STATUS_DISPLAYED, 0) << "the notice wiped the logo";
  EXPECT_TRUE(sim::AcpiChecksumValid(&Bgrt->Header));
  Bs->UninstallProtocolInterface(Handle, &gOrnPostNoticeProtocolGuid, &Notice);
  BgrtRemove();
}

TEST_F(Handshake, AKeysBootFlowIsWrittenAndApplied) {
  Put(u"Timeout", kGlobalGuid, U16(0xFFFF));
  VarCacheLoad(&gVariableCache, nullptr);
  RunClock(kTenth);
  Rec.Keys.push_back({3 * kSecond, false, BOOT_FLOW_BOOT_MENU});
  Rec.OnSetup = [&]() -> EFI_STATUS { StopHandshake("setup"); };
  RunHandshake();
  std::vector<uint8_t> Flow;
  ASSERT_TRUE(Stored(u"BootFlow", gOrnBootFlowVariableGuid, &Flow));
  EXPECT_EQ(Flow, U32(BOOT_FLOW_BOOT_MENU));
  // Flow 6 requests setup in state 6, which setup entry keeps.
  EXPECT_EQ(Rec.Count("setup depth 1 state 6"), 1u);
}

} // namespace
} // namespace post_test

namespace post_test {
namespace {

class HandshakeWithConsoles : public Handshake {
protected:
  void SetUp() override {
    Handshake::SetUp();
    ASSERT_EQ(sim::InstallConsoles(), EFI_SUCCESS);
  }
  void TearDown() override {
    sim::ShutdownConsoles();
    Handshake::TearDown();
  }
};

TEST_F(HandshakeWithConsoles, WithNoOptionTheNoWaitFlowWaitsForAKeyAgainAndAgain) {
  SetBootFlow(BOOT_FLOW_NO_WAIT);
  Put(u"Timeout", kGlobalGuid, U16(30));
  VarCacheLoad(&gVariableCache, nullptr);
  KEY_RECORD Key = sim::KeyForChar(u'x');
  ASSERT_TRUE(sim::PushKey(Key));
  std::string EndedBy;
  EXPECT_EQ(RunHandshake(&EndedBy), EFI_ABORTED);
  // The typed key ended the first wait and was taken; the second wait has
  // nothing left to wake it, which ends a headless boot.
  EXPECT_EQ(EndedBy, "waiting with nothing to wake");
  EXPECT_EQ(sim::PendingKeys(), 0u);
  EXPECT_EQ(Rec.Count("setup depth 1 state 4"), 0u) << "flow 5 never enters setup by itself";
  EXPECT_LT(Rec.TimeOf("after timeout") - Rec.TimeOf("before timeout"), kSecond)
      << "flow 5 does not wait";
}

} // namespace
} // namespace post_test
