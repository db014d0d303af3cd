// The front end's setup entry as the handshake calls it: it takes over the
// boot-delay timer, runs with gSetupActive set, and its stand-in records
// each request.
#include <gtest/gtest.h>

#include <cstring>

#include "frontend/SetupEntry.h"
#include "tests/boot/PostFixture.h"

namespace post_test {
namespace {

class SetupEntry : public PostTest {
protected:
  static SETUP_REQUEST_RECORD Recorded() {
    std::vector<uint8_t> Data;
    SETUP_REQUEST_RECORD Record = {};
    if (sim::GetVariableData(SETUP_REQUEST_VARIABLE_NAME, gOrnFrontEndVariableGuid, &Data) &&
        Data.size() == sizeof(Record)) {
      std::memcpy(&Record, Data.data(), sizeof(Record));
    }
    return Record;
  }
};

TEST_F(SetupEntry, CancelsTheBootDelayTimerAndRecordsEachRequest) {
  ASSERT_EQ(Bs->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &gBootDelayTimer),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->SetTimer(gBootDelayTimer, TimerRelative, 10000000), EFI_SUCCESS);
  SetBootFlow(0xA001);
  gPostState = POST_STATE_FLOW_SETUP;
  gSetupStartPage = 3;
  EXPECT_EQ(EnterGraphicalSetup(), EFI_SUCCESS);
  EXPECT_EQ(gBootDelayTimer, nullptr) << "closed: the fixture counts open events";
  EXPECT_FALSE(gSetupActive);
  SETUP_REQUEST_RECORD Record = Recorded();
  EXPECT_EQ(Record.Count, 1u);
  EXPECT_EQ(Record.PostState, (UINT32)POST_STATE_FLOW_SETUP);
  EXPECT_EQ(Record.StartPage, 3u);
  EXPECT_EQ(Record.BootFlow, 0xA001u);
  gPostState = POST_STATE_SETUP_ENTERED;
  EXPECT_EQ(EnterGraphicalSetup(), EFI_SUCCESS);
  EXPECT_EQ(Recorded().Count, 2u);
  EXPECT_EQ(Recorded().PostState, (UINT32)POST_STATE_SETUP_ENTERED);
}

TEST_F(SetupEntry, AMalformedRecordStartsOver) {
  Put(SETUP_REQUEST_VARIABLE_NAME, gOrnFrontEndVariableGuid, {9, 9, 9},
      EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS);
  EXPECT_EQ(EnterGraphicalSetup(), EFI_SUCCESS);
  EXPECT_EQ(Recorded().Count, 1u);
}

TEST_F(SetupEntry, TheHandshakeCallsTheRegisteredEntry) {
  LoadSetupData();
  UseSetupEntry(EnterGraphicalSetup);
  Put(u"Timeout", kGlobalGuid, U16(0));
  VarCacheLoad(&gVariableCache, nullptr);
  Rec.Keys.push_back({0, true, 0});
  // With no boot option the handshake enters setup again after its attempts;
  // the before-boot hook ends the run at the second pass.
  Rec.OnBeforeBoot = [this] {
    if (Recorded().Count >= 1) {
      StopHandshake("booting after setup");
    }
  };
  std::string EndedBy;
  RunHandshake(&EndedBy);
  EXPECT_EQ(EndedBy, "booting after setup");
  EXPECT_EQ(Recorded().Count, 1u);
  EXPECT_EQ(Recorded().PostState, (UINT32)POST_STATE_SETUP_ENTERED);
}

} // namespace
} // namespace post_test
