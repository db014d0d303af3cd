// The shell's way in and out of the graphical setup: the mode and design
// scale, the pointer device it needs, and the way out with its reset road
// as the hardware log shows it.
#include <gtest/gtest.h>

#include "engine/ui/BrowserControls.h"
#include "engine/vars/Save.h"
#include "engine/EngineEntry.h"
#include "frontend/shell/Desktop.h"
#include "frontend/shell/Shell.h"
#include "gui/app/Application.h"
#include "gui/input/PointerFilter.h"
#include "gui/input/PointerRouter.h"
#include "gui/port/Clock.h"
#include "gui/render/Compositor.h"
#include "gui/render/FrameBuffer.h"
#include "gui/text/FontTable.h"
#include "platform/Hardware.h"
#include "sim/board/Board.h"
#include "sim/console/Console.h"
#include "sim/gop/Gop.h"
#include "tests/support/PlatformFixture.h"

namespace {

// Base for the shell tests. It resets the globals that the shell reads and leaves consoles to each
// test, since some of them need a missing pointer or no graphics output at all.
class ShellTest : public support::PlatformTest {
protected:
  support::PlatformOptions Platform() const override {
    return support::PlatformOptions::WithoutHii();
  }
  void SetUp() override {
    PlatformTest::SetUp();
    HardwareAccessReset();
    ASSERT_EQ(sim::InstallHardwareModel(), EFI_SUCCESS);
    gScaleX = gScaleY = 1.0f;
    gResetOnExit = FALSE;
    gSavePending = FALSE;
  }
  // Undoes the shell's state first and the platform last, because the base fixture's teardown ends
  // the environment the earlier steps were built on.
  void TearDown() override {
    sim::ShutdownConsoles();
    CFrameBuffer::Shutdown();
    FontTableClear();
    HardwareAccessReset();
    PlatformTest::TearDown();
  }
  void Consoles(std::vector<sim::GopModeSize> Modes, uint32_t Start, bool Pointer = true) {
    sim::ConsoleOptions Options;
    Options.Gop.Modes = std::move(Modes);
    Options.Gop.StartMode = Start;
    Options.Pointer = Pointer;
    ASSERT_EQ(sim::InstallConsoles(Options), EFI_SUCCESS);
    // Set by hand because several tests call SelectVideoMode1024 or the way out directly, without
    // GuiSetupMain having run first.
    gGopProtocol = sim::GopProtocol();
  }
  /// The writes to the reset-control port since the test began.
  static std::vector<uint64_t> ResetPortWrites() {
    std::vector<uint64_t> Writes;
    for (const sim::HwAccess &Access : sim::HardwareLog()) {
      // Only writes count. The shell also reads this port to test the full-reset bit, and such a
      // read must not look like a reset.
      if (Access.Kind == "io" && Access.Write && Access.Address == SHELL_RESET_PORT) {
        Writes.push_back(Access.Value);
      }
    }
    return Writes;
  }
  /// Runs the way out; a reset ends the "boot" by an exception the test catches.
  static std::string Leave() {
    // Turns both outcomes into a string: the detail of the simulated reset if one ended the boot,
    // or "returned" if ShellLeave came back.
    try {
      ShellLeave();
    } catch (const sim::BootEnded &Ended) {
      return Ended.Detail;
    }
    return "returned";
  }
};

TEST_F(ShellTest, TheDesignScaleFollowsTheModeAndExactly1024x768IsOne) {
  struct {
    uint32_t Width, Height;
    float X, Y;
  } const Cases[] = {
      {1920, 1080, 1.875f, 1.40625f}, // no 1024-wide mode: the mode stays
      {1024, 600, 1.0f, 0.78125f},    // one axis at the design size is still computed
      {1024, 768, 1.0f, 1.0f},        // after another mode, the design size is 1.0 again
      {800, 600, 0.78125f, 0.78125f},
  };
  // The cases share the global scales and their order matters. 1920x1080 gives 1920/1024 = 1.875
  // and 1080/768 = 1.40625, and 1024x600 leaves Y at 0.78125, so the 1024x768 case passes only if
  // 1.0 is actually stored again.
  for (const auto &Case : Cases) {
    ShellSetDesignScale(Case.Width, Case.Height);
    EXPECT_FLOAT_EQ(gScaleX, Case.X) << Case.Width << "x" << Case.Height;
    EXPECT_FLOAT_EQ(gScaleY, Case.Y) << Case.Width << "x" << Case.Height;
  }
}

TEST_F(ShellTest, TheFirst1024WideModeIsSetAndWithoutOneTheModeStays) {
  // Starts in mode 1. Modes 2 and 3 are both 1024 wide, and the search must stop at mode 2,
  // 1024x600, though mode 3 has the exact design size.
  Consoles({{800, 600}, {1920, 1080}, {1024, 600}, {1024, 768}}, 1);
  EXPECT_EQ(SelectVideoMode1024(), EFI_SUCCESS);
  EXPECT_EQ(gGopProtocol->Mode->Mode, 2u) << "the first mode 1024 wide, whatever its height";
  EXPECT_EQ(sim::FrameWidth(), 1024u);
  sim::ShutdownConsoles();
  Consoles({{800, 600}, {1920, 1080}}, 1);
  EXPECT_EQ(SelectVideoMode1024(), EFI_NOT_FOUND);
  EXPECT_EQ(gGopProtocol->Mode->Mode, 1u);
}

TEST_F(ShellTest, WithoutAPointerDeviceSetupIsNotShownAndTheModeStays) {
  // Mode 1 is 1024 wide and would be picked if the mode were chosen before the pointer check.
  // Staying in mode 0 therefore proves the order.
  Consoles({{1920, 1080}, {1024, 768}}, 0, /*Pointer=*/false);
  // A marker pixel: a mode change or a screen clear before the early return would wipe it.
  sim::FramePixels()[5] = 0xFF123456;
  gScreenWidth = 0;
  EXPECT_EQ(GuiSetupMain(nullptr, sim::SystemTable()), EFI_NOT_FOUND);
  EXPECT_EQ(gPointerProtocol, nullptr);
  EXPECT_EQ(gGopProtocol->Mode->Mode, 0u) << "the caller goes on in its own mode";
  EXPECT_EQ(sim::FrameWidth(), 1920u);
  EXPECT_EQ(sim::FramePixel(5, 0) & 0xFFFFFF, 0x123456u) << "the screen is left as it was";
  EXPECT_EQ(gScreenWidth, 0);
}

// No consoles are installed here, so the search for graphics output itself fails and the scale
// must keep the 1.0 from SetUp.
TEST_F(ShellTest, WithoutGraphicsOutputNothingIsDone) {
  EXPECT_EQ(GuiSetupMain(nullptr, sim::SystemTable()), EFI_NOT_FOUND);
  EXPECT_EQ(gGopProtocol, nullptr);
  EXPECT_FLOAT_EQ(gScaleX, 1.0f);
}

TEST_F(ShellTest, TheWayOutBlanksTheScreenAndReturnsWithoutAReset) {
  Consoles({{1024, 768}}, 0);
  gScreenWidth = 1024;
  gScreenHeight = 768;
  // White beforehand, so that reading black afterwards can only come from the way out.
  sim::FramePixels()[5] = 0xFFFFFFFF;
  EXPECT_EQ(Leave(), "returned");
  EXPECT_EQ(sim::FramePixel(5, 0) & 0xFFFFFF, 0u) << "black";
  EXPECT_TRUE(ResetPortWrites().empty());
}

TEST_F(ShellTest, TheResetGoesToTheResetPortOnlyWhenItsFullResetBitReadsSet) {
  Consoles({{1024, 768}}, 0);
  gScreenWidth = 1024;
  gScreenHeight = 768;
  gResetOnExit = TRUE;
  sim::SetPortValue(SHELL_RESET_PORT, SHELL_RESET_PORT_FULL);
  EXPECT_EQ(Leave(), "cf9 cold");
  EXPECT_EQ(ResetPortWrites(), std::vector<uint64_t>{SHELL_RESET_PORT_COLD_RESET});

  // Starts the second half with a fresh hardware log. Otherwise the cold-reset write from the
  // first half would still be listed and the check for no port writes would fail.
  HardwareAccessReset();
  ASSERT_EQ(sim::InstallHardwareModel(), EFI_SUCCESS);
  sim::SetPortValue(SHELL_RESET_PORT, 0x00);
  std::string Ended = Leave();
  // A reset must still happen, only by another road, so the result may be neither a plain return
  // nor the port's cold reset.
  EXPECT_NE(Ended, "returned");
  EXPECT_NE(Ended, "cf9 cold");
  EXPECT_TRUE(ResetPortWrites().empty()) << "bit 3 clear: the runtime service, never the port";
}

TEST_F(ShellTest, ASaveThatAskedForTheResetResetsToo) {
  Consoles({{1024, 768}}, 0);
  // gResetOnExit is still FALSE from SetUp, so the pending save alone has to cause the reset.
  gSavePending = TRUE;
  sim::SetPortValue(SHELL_RESET_PORT, SHELL_RESET_PORT_FULL);
  EXPECT_EQ(Leave(), "cf9 cold");
}

// ---- the run of setup ---------------------------------------------------------

int mFlashRuns = 0;
EFI_STATUS EFIAPI CountFlash(VOID) {
  ++mFlashRuns;
  return EFI_SUCCESS;
}
UINT32 FlashUpdateBootMode(VOID) {
  return SHELL_BOOT_MODE_FLASH_UPDATE;
}

/// Ends the main loop at its first whole millisecond.
class CQuitSoon : public CPeriodicHandler {
public:
  // Sets the flag that the main loop checks, so that RunGuiSetup returns instead of waiting for
  // input.
  void OnPeriodic() override { CApplication::GetInstance()->quit = TRUE; }
};

// Prepares what a full run of setup needs without going through GuiSetupMain: consoles, screen
// size, a filtered pointer and a handler that ends the loop.
class ShellRunTest : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The handler below fires by elapsed time, so a clock rate of zero would leave the loop with
    // nothing to end it.
    ASSERT_NE(TscTicksPerSecond(), 0u);
    sim::ConsoleOptions Options;
    Options.Gop.Modes = {{1024, 768}};
    Options.Gop.StartMode = 0;
    Options.PollPassTime = 10000; // a millisecond a pass, as on the board
    ASSERT_EQ(sim::InstallConsoles(Options), EFI_SUCCESS);
    gGopProtocol = sim::GopProtocol();
    gScreenWidth = 1024;
    gScreenHeight = 768;
    POINTER_DEVICE_PROTOCOL *Device = nullptr;
    ASSERT_EQ(
        Bs->LocateProtocol(&gOrnPointerProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Device)),
        EFI_SUCCESS);
    PointerFilterInit(&Filter, Device, 1024, 768);
    CApplication::GetInstance()->pointerDevice = &Filter;
    CApplication::GetInstance()->AddPeriodicHandler(&Quit, 1);
    mFlashRuns = 0;
  }
  // The application is a singleton that outlives the fixture and holds the addresses of Quit and
  // Filter, both fixture members. They are detached first, before the fixture is destroyed.
  void TearDown() override {
    CApplication::GetInstance()->RemovePeriodicHandler(&Quit);
    CApplication::GetInstance()->pointerDevice = nullptr;
    CPointerRouter::GetInstance()->ReleaseRootStack();
    ShellSetServices(nullptr);
    CScreenCompositor::Shutdown();
    ShellTest::TearDown();
  }
  POINTER_FILTER Filter = {};
  CQuitSoon Quit;
};

TEST_F(ShellRunTest, AFlashUpdateBootWithEnterZoUpdateOpensTheUtilityTwiceAndNoSetupPages) {
  const GUI_SHELL_SERVICES Services = {CountFlash, FlashUpdateBootMode};
  ShellSetServices(&Services);
  UINT8 One = 1;
  // One byte with the value 1, written before the run because the shell looks for it while
  // starting. The boot-mode callback is the other, independent trigger, hence two flash runs in
  // total.
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"EnterZoUpdate"), &gEnterZoUpdateVariableGuid,
                             EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, &One),
            EFI_SUCCESS);
  RunGuiSetup();
  EXPECT_EQ(mFlashRuns, 2) << "once for the boot mode, once for the variable";
  EXPECT_FALSE(gSetupPagesReady);
  EXPECT_EQ(gPostState, (UINTN)POST_STATE_SETUP_RUNNING);
  EXPECT_EQ(ShellPageLayer(), nullptr) << "the desktop went with the run";
}

} // namespace
