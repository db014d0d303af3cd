// Fixture of the framework tests: a fresh hosted UEFI with the board's
// hardware model (its time-stamp counter follows the virtual clock), and the
// pool balance checked at tear-down.
#pragma once

#include "gui/core/Animation.h"
#include "gui/core/DeferredUpdate.h"
#include "gui/core/TimerService.h"
#include "gui/port/Clock.h"
#include "platform/Hardware.h"
#include "platform/UefiLib.h"
#include "sim/board/Board.h"
#include "tests/sim/SimFixture.h"

namespace guitest {

class GuiTest : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(PlatformLibInit(nullptr, sim::SystemTable()), EFI_SUCCESS);
    HardwareAccessReset();
    ASSERT_EQ(sim::InstallHardwareModel(), EFI_SUCCESS);
    // The counter's rate is measured over a 1 ms stall; done here, it moves
    // no test's clock.
    ASSERT_NE(TscTicksPerSecond(), 0u);
  }
  /// Moves the virtual clock on by Ms and runs one loop pass: the due timer
  /// ticks, the animation step and the deferred updates.
  void Pass(UINT64 Ms) {
    sim::Step(Ms * 10000);
    UINT64 Now = ReadTimeMs();
    CTimerService::GetInstance()->RunDue(Now);
    if (CAnimationManager::GetInstance()->TakeTickRequest()) {
      CAnimationManager::GetInstance()->OnEvent();
    }
    CDeferredUpdateList::GetInstance()->RunPending();
  }

  void TearDown() override {
    HardwareAccessReset();
    PlatformLibDone();
    SimTest::TearDown();
  }
};

/// A listener that counts its updates.
class CCountingListener : public CDeferredUpdate {
public:
  void Update() override { ++Updates; }
  int Updates = 0;
};

} // namespace guitest
