// The front end's setup entry as the handshake calls it: it takes the POST
// flow's timers away, runs with gSetupActive set, and on a machine without
// a screen and pointer for the graphical setup gives control back.
#include <gtest/gtest.h>

#include "frontend/SetupEntry.h"
#include "tests/boot/PostFixture.h"

namespace post_test {
namespace {

int mEntries = 0;
EFI_STATUS mEntryStatus = EFI_SUCCESS;

EFI_STATUS EFIAPI CountingEntry(VOID) {
  ++mEntries;
  mEntryStatus = EnterGraphicalSetup();
  return mEntryStatus;
}

class SetupEntry : public PostTest {};

TEST_F(SetupEntry, CancelsThePostTimersAndReturnsWithoutAScreenForSetup) {
  for (EFI_EVENT *Timer : {&gBootDelayTimer, &gKeyPollTimer}) {
    ASSERT_EQ(Bs->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, Timer), EFI_SUCCESS);
    ASSERT_EQ(Bs->SetTimer(*Timer, TimerPeriodic, 5000000), EFI_SUCCESS);
  }
  EXPECT_EQ(EnterGraphicalSetup(), EFI_NOT_FOUND) << "no Graphics Output, no pointer device";
  EXPECT_EQ(gBootDelayTimer, nullptr) << "closed: the fixture counts open events";
  EXPECT_EQ(gKeyPollTimer, nullptr);
  EXPECT_FALSE(gSetupActive);
}

TEST_F(SetupEntry, TheHandshakeCallsTheRegisteredEntryAndGoesOnWhenSetupCannotShow) {
  LoadSetupData();
  mEntries = 0;
  UseSetupEntry(CountingEntry);
  Put(u"Timeout", kGlobalGuid, U16(0));
  VarCacheLoad(&gVariableCache, nullptr);
  Rec.Keys.push_back({0, true, 0});
  // With no boot option the handshake enters setup again after its attempts;
  // the before-boot hook ends the run at the second pass.
  Rec.OnBeforeBoot = [] {
    if (mEntries >= 1) {
      StopHandshake("booting after setup");
    }
  };
  std::string EndedBy;
  RunHandshake(&EndedBy);
  EXPECT_EQ(EndedBy, "booting after setup");
  EXPECT_EQ(mEntries, 1);
  EXPECT_EQ(mEntryStatus, EFI_NOT_FOUND);
}

} // namespace
} // namespace post_test
