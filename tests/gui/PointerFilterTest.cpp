// The pointer filter over the hosted firmware pointer: a state only when the
// position or the button code changed, and the flags each code gives.
#include "gui/input/PointerFilter.h"

#include "gui/app/AppServices.h"
#include "sim/console/Console.h"
#include "tests/gui/GuiFixture.h"

namespace {

using guitest::GuiTest;

// The filter reads a simulated pointer: the sim:: calls change it, and Device is the protocol
// through which the filter sees the change.
class PointerFilterTest : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    sim::ConsoleOptions Options;
    Options.Graphics = false;
    // The consoles come first, since the pointer protocol can be located only once they are
    // installed.
    ASSERT_EQ(sim::InstallConsoles(Options), EFI_SUCCESS);
    ASSERT_EQ(
        Bs->LocateProtocol(&gOrnPointerProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Device)),
        EFI_SUCCESS);
    // The bounds match the size given to PointerFilterInit(), so a simulated position comes out of
    // the filter as the same pixel.
    ASSERT_EQ(Device->SetBounds(Device, 0, 0, 1024, 768), EFI_SUCCESS);
  }
  void TearDown() override {
    sim::ShutdownConsoles();
    GuiTest::TearDown();
  }
  POINTER_DEVICE_PROTOCOL *Device = nullptr;
};

TEST_F(PointerFilterTest, ReportsChangesOnlyWithTheFlagsOfTheButtonCode) {
  POINTER_FILTER Filter;
  PointerFilterInit(&Filter, Device, 1024, 768);
  EXPECT_EQ(Filter.Ops, &gPointerFilterOps);
  POINTER_STATE State = {};
  // The state found at the start counts as no change, so the first read has nothing to report.
  EXPECT_EQ(Filter.Ops->ReadState(&Filter, &State), EFI_NOT_READY) << "nothing changed yet";

  // The rows run in order on one filter and build on each other: the position stays 40, 30 after
  // the first, and each release undoes the press before it. A wheel step lasts for one read. Going
  // back to no wheel is a change too, so the row after it succeeds although nothing was done.
  struct {
    const char *Name;
    void (*Act)();
    INT32 X, Y;
    const char *Flags; // left, right, third, wheel up, wheel down
  } const Cases[] = {
      {"a move", [] { sim::PointerMoveTo(40, 30); }, 40, 30, "....."},
      {"left down", [] { sim::PointerButton(sim::PointerLeft, true); }, 40, 30, "L...."},
      {"left up", [] { sim::PointerButton(sim::PointerLeft, false); }, 40, 30, "....."},
      {"right down", [] { sim::PointerButton(sim::PointerRight, true); }, 40, 30, ".R..."},
      {"right up", [] { sim::PointerButton(sim::PointerRight, false); }, 40, 30, "....."},
      {"third down", [] { sim::PointerButton(sim::PointerMiddle, true); }, 40, 30, "..T.."},
      {"third up", [] { sim::PointerButton(sim::PointerMiddle, false); }, 40, 30, "....."},
      {"wheel up", [] { sim::PointerWheel(1); }, 40, 30, "...U."},
      {"after the step", [] {}, 40, 30, "....."},
      {"wheel down", [] { sim::PointerWheel(-1); }, 40, 30, "....D"},
      {"after the step", [] {}, 40, 30, "....."},
  };
  for (const auto &Case : Cases) {
    Case.Act();
    // Cleared before each read, so a flag left from the row before cannot pass for a new one.
    State = {};
    ASSERT_EQ(Filter.Ops->ReadState(&Filter, &State), EFI_SUCCESS) << Case.Name;
    std::string Flags = {State.Left ? 'L' : '.', State.Right ? 'R' : '.', State.Third ? 'T' : '.',
                         State.WheelUp ? 'U' : '.', State.WheelDown ? 'D' : '.'};
    EXPECT_EQ(Flags, Case.Flags) << Case.Name;
    EXPECT_EQ(State.X, Case.X) << Case.Name;
    EXPECT_EQ(State.Y, Case.Y) << Case.Name;
  }
  EXPECT_EQ(Filter.Ops->ReadState(&Filter, &State), EFI_NOT_READY);

  // A missing device is accepted at set-up and turns up only as the result of the read.
  POINTER_FILTER Empty;
  PointerFilterInit(&Empty, nullptr, 1024, 768);
  EXPECT_EQ(Empty.Ops->ReadState(&Empty, &State), EFI_INVALID_PARAMETER) << "no device";
}

// The on-screen keyboard's window spans x 100 to 200 here.
BOOLEAN InKeyboard(INT32 X, INT32 Y) {
  (void)Y;
  // Both edges are outside: 101 to 199 count as the keyboard, whatever Y is.
  return X > 100 && X < 200;
}

TEST_F(PointerFilterTest, OverTheKeyboardThePositionComesWithoutButtons) {
  GUI_APP_SERVICES Services = {};
  Services.PointerInKeyboard = InKeyboard;
  // The services are a local of this test, so the pointer to them is taken back at the end, before
  // they go out of scope.
  GuiSetAppServices(&Services);
  POINTER_FILTER Filter;
  PointerFilterInit(&Filter, Device, 1024, 768);
  POINTER_STATE State = {};
  sim::PointerMoveTo(150, 30);
  sim::PointerButton(sim::PointerLeft, true);
  // Nothing changes between these reads, yet each succeeds; away from the keyboard the second
  // would give EFI_NOT_READY.
  for (int Read = 0; Read < 3; Read++) {
    State = {};
    ASSERT_EQ(Filter.Ops->ReadState(&Filter, &State), EFI_SUCCESS) << "every read, " << Read;
    EXPECT_EQ(State.X, 150);
    EXPECT_FALSE(State.Left || State.Right || State.Third || State.WheelUp || State.WheelDown);
  }
  // Off the keyboard with the button still down, the pages see the press.
  sim::PointerMoveTo(250, 30);
  // The press was made over the keyboard and held back there. It is not lost: the first read
  // outside carries it.
  ASSERT_EQ(Filter.Ops->ReadState(&Filter, &State), EFI_SUCCESS);
  EXPECT_EQ(State.X, 250);
  EXPECT_TRUE(State.Left);
  sim::PointerButton(sim::PointerLeft, false);
  GuiSetAppServices(nullptr);
}

} // namespace
