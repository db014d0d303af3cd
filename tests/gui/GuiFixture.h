// Fixture of the framework tests: the platform link of the fixture chain
// (without HII) with the board's hardware model, whose time-stamp counter
// follows the virtual clock; the pool balance is checked at tear-down.
#pragma once

#include "gui/core/Animation.h"
#include "gui/core/DeferredUpdate.h"
#include "gui/core/TimerService.h"
#include "gui/port/Clock.h"
#include "gui/render/Compositor.h"
#include "gui/render/FrameBuffer.h"
#include "gui/text/FontTable.h"
#include "gfx/SkGlyphCache.h"
#include "platform/Hardware.h"
#include "sim/board/Board.h"
#include "tests/support/PlatformFixture.h"

namespace guitest {

class GuiTest : public support::PlatformTest {
protected:
  support::PlatformOptions Platform() const override {
    return support::PlatformOptions::WithoutHii();
  }
  void SetUp() override {
    PlatformTest::SetUp();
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
    // The rendering singletons and the kit's caches hold pool memory.
    CScreenCompositor::Shutdown();
    CFrameBuffer::Shutdown();
    FontTableClear();
    SkGraphics::Term();
    HardwareAccessReset();
    PlatformTest::TearDown();
  }
};

/// A listener that counts its updates.
class CCountingListener : public CDeferredUpdate {
public:
  void Update() override { ++Updates; }
  int Updates = 0;
};

} // namespace guitest
