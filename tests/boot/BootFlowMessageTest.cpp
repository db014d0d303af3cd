// A boot-flow row with a message: the box comes up on the text screen when
// the flow is applied and its timer takes it down with the screen it covered.
#include "boot/post/BootFlow.h"

#include "boot/post/PostInternal.h"
#include "boot/post/PostManager.h"
#include "sim/console/Console.h"
#include "tests/boot/BootMenuTestFixture.h"

namespace boot_test {
namespace {

constexpr uint64_t kSecond = 10000000;
constexpr UINT16 kEnterSetupString = 83; // "Enter Setup", one of the fixture's strings

class BootFlowMessage : public MenuTest {
protected:
  void SetUp() override {
    MenuTest::SetUp();
    for (BOOT_FLOW_ENTRY *Row = gBootFlowTable; Row->Flow != BOOT_FLOW_TABLE_END; Row++) {
      if (Row->Flow == BOOT_FLOW_NO_WAIT) {
        NoWait = Row;
      }
    }
    ASSERT_NE(NoWait, nullptr);
    Kept = *NoWait;
    UINT32 Flow = BOOT_FLOW_NO_WAIT;
    ASSERT_EQ(sim::PutVariable(u"BootFlow", gOrnBootFlowVariableGuid,
                               EFI_VARIABLE_BOOTSERVICE_ACCESS,
                               std::vector<uint8_t>((uint8_t *)&Flow, (uint8_t *)&Flow + 4)),
              EFI_SUCCESS);
    ASSERT_EQ(sim::TextScreenContains("Enter Setup"), false);
  }
  void TearDown() override {
    BootFlowCloseMessage(nullptr, nullptr);
    *NoWait = Kept;
    MenuTest::TearDown();
  }

  BOOT_FLOW_ENTRY *NoWait = nullptr;
  BOOT_FLOW_ENTRY Kept = {};
};

TEST_F(BootFlowMessage, TheRowsMessageShowsUntilItsTimerClosesIt) {
  NoWait->MessageId = kEnterSetupString;
  NoWait->MessageSeconds = 2;
  EXPECT_EQ(BootFlowApply(), EFI_NOT_STARTED) << "the row's own result stands";
  ASSERT_NE(gBootFlowMessage, nullptr);
  EXPECT_TRUE(sim::TextScreenContains("Enter Setup")) << sim::TextScreenString();
  sim::Step(kSecond);
  Bs->Stall(0);
  EXPECT_TRUE(sim::TextScreenContains("Enter Setup")) << "closed too early";
  sim::Step(kSecond + 1);
  Bs->Stall(0);
  EXPECT_EQ(gBootFlowMessage, nullptr);
  EXPECT_FALSE(sim::TextScreenContains("Enter Setup")) << sim::TextScreenString();
}

TEST_F(BootFlowMessage, AMessageWithoutSecondsStaysAndASecondApplyReplacesIt) {
  NoWait->MessageId = kEnterSetupString;
  NoWait->MessageSeconds = 0;
  EXPECT_EQ(BootFlowApply(), EFI_NOT_STARTED);
  MESSAGE_BOX *First = gBootFlowMessage;
  ASSERT_NE(First, nullptr);
  sim::Step(60 * kSecond);
  Bs->Stall(0);
  EXPECT_TRUE(sim::TextScreenContains("Enter Setup"));
  // Applied again (a key asked for the flow during the wait): one box, not two;
  // the first went back to the pool (the fixture checks the balance).
  EXPECT_EQ(BootFlowApply(), EFI_NOT_STARTED);
  EXPECT_NE(gBootFlowMessage, nullptr);
  BootFlowCloseMessage(nullptr, nullptr);
  EXPECT_EQ(gBootFlowMessage, nullptr);
  EXPECT_FALSE(sim::TextScreenContains("Enter Setup")) << sim::TextScreenString();
}

TEST_F(BootFlowMessage, RowsWithoutAMessageLeaveTheScreenAlone) {
  EXPECT_EQ(BootFlowApply(), EFI_NOT_STARTED);
  EXPECT_EQ(gBootFlowMessage, nullptr);
}

} // namespace
} // namespace boot_test
