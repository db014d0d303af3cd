// The launcher's pointer device, over the hosted board's pointing device (an
// Absolute Pointer with a device path, as a tablet's driver installs it), over
// a scripted mouse (a Simple Pointer with a device path) and as the still
// pointer of a machine without one. The launcher's own USB boot mouse under
// it is the qemu tests'.
#include <deque>
#include <vector>

#include "platform/UefiLib.h"
#include "platform/efi/launcher/PointerDevice.h"
#include "platform/uefi/DevicePath.h"
#include "platform/uefi/Protocol/SimplePointer.h"
#include "tests/sim/console/ConsoleFixture.h"

namespace {

// Runs the same pointer protocol over three sources, each chosen by a fixture: the hosted absolute
// pointer, no device at all, and a mouse that plays back queued reports. Poll collects what the
// device has to say, Update latches one collected change, and the state calls then read what was
// latched; a Reading is one such result. The fixtures build on each other: the mouse's derives
// from the one without a device, so that the scripted mouse is the only source to be found.
struct Reading {
  INT32 X, Y, Buttons, Code;
  bool operator==(const Reading &Other) const {
    return X == Other.X && Y == Other.Y && Buttons == Other.Buttons && Code == Other.Code;
  }
};

// Lets gtest print the readings when a comparison fails, instead of raw bytes.
std::ostream &operator<<(std::ostream &Out, const Reading &R) {
  return Out << "(" << R.X << "," << R.Y << " buttons " << R.Buttons << " code " << R.Code << ")";
}

class PointerDeviceTest : public sim::GraphicsConsoleTest {
protected:
  void SetUp() override {
    GraphicsConsoleTest::SetUp();
    ASSERT_EQ(PlatformLibInit(nullptr, sim::SystemTable()), EFI_SUCCESS);
  }
  void TearDown() override {
    // The result is not checked because MousePointerTest has already uninstalled the device when
    // this runs.
    PointerDeviceUninstall();
    PlatformLibDone();
    GraphicsConsoleTest::TearDown();
  }

  // Installs the device, checks which source it chose and gives it 800 x 600 bounds. Returns null
  // when there is no protocol, so callers assert on the result before using it.
  ORN_POINTER_PROTOCOL *Install(POINTER_DEVICE_SOURCE Expected) {
    POINTER_DEVICE_SOURCE Source = PointerDeviceStill;
    EXPECT_EQ(PointerDeviceInstall(&Source), EFI_SUCCESS);
    EXPECT_EQ(Source, Expected);
    ORN_POINTER_PROTOCOL *P = PointerDeviceProtocol();
    EXPECT_NE(P, nullptr);
    if (P != nullptr) {
      EXPECT_EQ(P->SetBounds(P, 0, 0, 800, 600), EFI_SUCCESS);
    }
    return P;
  }

  // Count rounds of Update and read. An Update with nothing pending still succeeds and repeats the
  // last position, so Count may exceed the number of changes.
  static std::vector<Reading> PollAll(ORN_POINTER_PROTOCOL *P, int Count) {
    std::vector<Reading> Out;
    for (int I = 0; I < Count; I++) {
      EXPECT_EQ(P->Update(P), EFI_SUCCESS);
      Reading R = {};
      EXPECT_EQ(P->GetState(P, &R.X, &R.Y, &R.Buttons), EFI_SUCCESS);
      R.Code = P->GetButtonCode(P);
      Out.push_back(R);
    }
    return Out;
  }
};

// The three polls collect a move, a press and a release before anything is read. Four Updates then
// give them back in order, one each, and the fourth finds nothing new; keeping only the latest
// state would lose the click.
TEST_F(PointerDeviceTest, FollowsTheAbsolutePointerAndKeepsAClickBetweenTwoPolls) {
  ORN_POINTER_PROTOCOL *P = Install(PointerDeviceAbsolute);
  ASSERT_NE(P, nullptr);
  sim::PointerMoveTo(100, 450);
  P->Poll(P);
  sim::PointerButton(sim::PointerLeft, true);
  P->Poll(P);
  sim::PointerButton(sim::PointerLeft, false);
  P->Poll(P);
  std::vector<Reading> Expected = {{100, 450, 0, ORN_POINTER_BUTTON_NONE},
                                   {100, 450, ORN_POINTER_LEFT_HELD, ORN_POINTER_BUTTON_LEFT},
                                   {100, 450, 0, ORN_POINTER_BUTTON_NONE},
                                   {100, 450, 0, ORN_POINTER_BUTTON_NONE}};
  EXPECT_EQ(PollAll(P, 4), Expected);
  EXPECT_FALSE(P->HasChange(P));
}

TEST_F(PointerDeviceTest, BoundsClampModeZeroStopsAndDisableDropsChanges) {
  ORN_POINTER_PROTOCOL *P = Install(PointerDeviceAbsolute);
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(P->SetBounds(P, 0, 0, 400, 300), EFI_SUCCESS);
  // The upper bounds are exclusive, so (700, 500) in 400 x 300 ends at (399, 299). No Poll is made
  // here: Update has to notice the move without one.
  sim::PointerMoveTo(700, 500);
  EXPECT_EQ(PollAll(P, 1), std::vector<Reading>({{399, 299, 0, 0}}));
  // Left equals right, so the area has no width and is refused although its height is valid.
  EXPECT_EQ(P->SetBounds(P, 10, 10, 10, 20), EFI_INVALID_PARAMETER);

  EXPECT_EQ(P->SetMode(P, 0), EFI_SUCCESS);
  sim::PointerMoveTo(20, 20);
  EXPECT_FALSE(P->HasChange(P));
  EXPECT_EQ(P->SetMode(P, ORN_POINTER_MODE_ABSOLUTE), EFI_SUCCESS);
  EXPECT_EQ(P->Disable(P), EFI_SUCCESS);
  sim::PointerMoveTo(30, 30);
  EXPECT_FALSE(P->HasChange(P));
  EXPECT_EQ(P->Enable(P), EFI_SUCCESS);
  sim::PointerMoveTo(40, 40);
  // One Update gives (40, 40): the moves to (20, 20) and (30, 30), made while the pointer was
  // stopped or disabled, were dropped and not queued.
  EXPECT_EQ(PollAll(P, 1), std::vector<Reading>({{40, 40, 0, 0}}));

  EXPECT_EQ(P->SaveState(P), EFI_SUCCESS);
  EXPECT_EQ(P->SetCursorVisibility(P, ORN_POINTER_CURSOR_HIDDEN), EFI_SUCCESS);
  EXPECT_EQ(P->SetCursorVisibility(P, 7), EFI_INVALID_PARAMETER);
  // Saved while the cursor was shown and restored after it was hidden, so visibility has to be
  // part of the saved state.
  EXPECT_EQ(P->RestoreState(P), EFI_SUCCESS);
  UINT32 Visibility = 0;
  EXPECT_EQ(P->GetCursorVisibility(P, &Visibility), EFI_SUCCESS);
  EXPECT_EQ(Visibility, (UINT32)ORN_POINTER_CURSOR_SHOWN);
  EXPECT_EQ(P->Update(nullptr), EFI_INVALID_PARAMETER);
}

class StillPointerTest : public PointerDeviceTest {
protected:
  sim::ConsoleOptions ConsoleSetup() const override {
    sim::ConsoleOptions Options = GraphicsConsoleTest::ConsoleSetup();
    // Takes away only the hosted pointer; the rest of the graphics console stays as the base sets
    // it up.
    Options.Pointer = false;
    return Options;
  }
};

TEST_F(StillPointerTest, AMachineWithoutAPointingDeviceGetsAStillPointer) {
  ORN_POINTER_PROTOCOL *P = Install(PointerDeviceStill);
  ASSERT_NE(P, nullptr);
  ORN_POINTER_PROTOCOL *Found = nullptr;
  ASSERT_EQ(
      gBS->LocateProtocol(&gOrnPointerProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Found)),
      EFI_SUCCESS);
  EXPECT_EQ(Found, P);
  // Even without a device there is an event, so a caller can wait on the pointer without a special
  // case.
  EXPECT_NE(P->WaitForInput, nullptr);
  EXPECT_FALSE(P->HasChange(P));
  // The still pointer rests at (0, 0), not in the middle as a mouse does, until SetPosition moves
  // it.
  EXPECT_EQ(PollAll(P, 2), std::vector<Reading>({{0, 0, 0, 0}, {0, 0, 0, 0}}));
  EXPECT_EQ(P->SetPosition(P, 300, 200), EFI_SUCCESS);
  EXPECT_EQ(PollAll(P, 1), std::vector<Reading>({{300, 200, 0, 0}}));
  POINTER_DEVICE_SOURCE Source;
  EXPECT_EQ(PointerDeviceInstall(&Source), EFI_ALREADY_STARTED);
}

/// A mouse whose reports the test queues: each GetState takes one.
struct ScriptedMouse {
  EFI_SIMPLE_POINTER_PROTOCOL Protocol = {};
  EFI_SIMPLE_POINTER_MODE Mode = {};
  std::deque<EFI_SIMPLE_POINTER_STATE> Reports;
  EFI_HANDLE Handle = nullptr;
};
// The scripted callbacks reach the current test's mouse through this. It owns nothing and is set
// only between the fixture's SetUp and TearDown.
ScriptedMouse *mMouse = nullptr;

EFI_STATUS EFIAPI ScriptedReset(EFI_SIMPLE_POINTER_PROTOCOL *, BOOLEAN) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ScriptedGetState(EFI_SIMPLE_POINTER_PROTOCOL *, EFI_SIMPLE_POINTER_STATE *State) {
  // An empty queue is a mouse that has not moved; this answer is also what lets a loop on
  // HasChange come to an end.
  if (mMouse->Reports.empty()) {
    return EFI_NOT_READY;
  }
  *State = mMouse->Reports.front();
  mMouse->Reports.pop_front();
  return EFI_SUCCESS;
}

// The end node alone: a device path, as the USB bus gives the mouse's handle one.
const UINT8 kEndOfPath[] = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};

class MousePointerTest : public StillPointerTest {
protected:
  void SetUp() override {
    StillPointerTest::SetUp();
    // Set before the protocol is installed, because ScriptedGetState uses it without a null check.
    mMouse = &Mouse;
    Mouse.Protocol.Reset = ScriptedReset;
    Mouse.Protocol.GetState = ScriptedGetState;
    Mouse.Protocol.Mode = &Mouse.Mode;
    // The test never signals this event, so reports are picked up by polling alone.
    ASSERT_EQ(gBS->CreateEvent(0, TPL_NOTIFY, nullptr, nullptr, &Mouse.Protocol.WaitForInput),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&Mouse.Handle, &gEfiSimplePointerProtocolGuid,
                                                     &Mouse.Protocol, &gEfiDevicePathProtocolGuid,
                                                     const_cast<UINT8 *>(kEndOfPath), nullptr),
              EFI_SUCCESS);
  }
  void TearDown() override {
    // The pointer device goes first, while the mouse it reads still exists; only then are the
    // interfaces, the event and mMouse taken away.
    PointerDeviceUninstall();
    gBS->UninstallMultipleProtocolInterfaces(Mouse.Handle, &gEfiSimplePointerProtocolGuid,
                                             &Mouse.Protocol, &gEfiDevicePathProtocolGuid,
                                             const_cast<UINT8 *>(kEndOfPath), nullptr);
    gBS->CloseEvent(Mouse.Protocol.WaitForInput);
    mMouse = nullptr;
    StillPointerTest::TearDown();
  }

  /// Each report polled on its own, then every change latched: where the pointer ends.
  Reading Move(ORN_POINTER_PROTOCOL *P, const std::vector<std::pair<INT32, INT32>> &Counts) {
    for (auto [Dx, Dy] : Counts) {
      Mouse.Reports.push_back({Dx, Dy, 0, FALSE, FALSE});
      P->Poll(P);
    }
    // Each Update takes one change, so this runs until none is left and the state read below is
    // the final position.
    while (P->HasChange(P)) {
      P->Update(P);
    }
    Reading R = {};
    EXPECT_EQ(P->GetState(P, &R.X, &R.Y, &R.Buttons), EFI_SUCCESS);
    return R;
  }

  ScriptedMouse Mouse;
};

TEST_F(MousePointerTest, CountsBecomePixelsByTheMouseResolutionAndTheSpeed) {
  struct Case {
    const char *Name;
    // Pixels are counts x 2 / resolution: at 8, 40 counts move 40 x 2 / 8 = 10 pixels, from 400 to
    // 410. A resolution of 0 means the axis is missing and must not be divided by.
    UINT64 ResolutionX, ResolutionY;
    // The speed multiplies the pixels: at 3/1, 5 counts become 15 and X ends at 415.
    UINT32 Numerator, Denominator;
    // Fractions carry over between reports. At resolution 4 a count is half a pixel, so four
    // single counts make 2 pixels and X ends at 402; rounding each report down would leave it at
    // 400.
    std::vector<std::pair<INT32, INT32>> Counts;
    INT32 X, Y; // from the middle of the 800 x 600 bounds
  } Cases[] = {
      {"a boot mouse: a pixel a count", 2, 2, 1, 1, {{40, 30}, {-10, 5}}, 430, 335},
      {"a finer mouse moves less a count", 8, 8, 1, 1, {{40, -20}}, 410, 295},
      {"slow counts add up to pixels", 4, 4, 1, 1, {{1, -1}, {1, -1}, {1, -1}, {1, -1}}, 402, 298},
      {"the speed scales them", 2, 2, 1, 3, {{1, 2}, {1, 2}, {1, 2}}, 401, 302},
      {"and speeds them up", 2, 2, 3, 1, {{5, -5}}, 415, 285},
      {"no Y axis: Y stands", 2, 0, 1, 1, {{7, 90}}, 407, 300},
      {"the bounds stop it", 2, 2, 1, 1, {{1000, -1000}}, 799, 0},
      {"a faulty count stays in 64 bits",
       1,
       0xFFFFFFFFFFFFull,
       0xFFFFFFFF,
       1,
       {{0x7FFFFFFF, -0x7FFFFFFF}},
       799,
       0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Mouse.Mode.ResolutionX = C.ResolutionX;
    Mouse.Mode.ResolutionY = C.ResolutionY;
    ORN_POINTER_PROTOCOL *P = Install(PointerDeviceRelative);
    ASSERT_NE(P, nullptr);
    ASSERT_EQ(P->SetSpeed(P, C.Numerator, C.Denominator), EFI_SUCCESS);
    Reading End = Move(P, C.Counts);
    EXPECT_EQ(End.X, C.X);
    EXPECT_EQ(End.Y, C.Y);
    // Without this the next case's install would be refused; a new install also starts again from
    // the middle with no fraction left over.
    EXPECT_EQ(PointerDeviceUninstall(), EFI_SUCCESS);
  }
}

TEST_F(MousePointerTest, StartsWhereSetupShowsItsCursorUntilTheMouseMoves) {
  Mouse.Mode.ResolutionX = Mouse.Mode.ResolutionY = 2;
  ORN_POINTER_PROTOCOL *P = Install(PointerDeviceRelative);
  ASSERT_NE(P, nullptr);
  // The middle of 800 x 600.
  EXPECT_EQ(PollAll(P, 1), std::vector<Reading>({{400, 300, 0, 0}}));
  // New bounds before any movement: the middle of the new ones.
  ASSERT_EQ(P->SetBounds(P, 0, 0, 1024, 768), EFI_SUCCESS);
  EXPECT_EQ(PollAll(P, 1), std::vector<Reading>({{512, 384, 0, 0}}));
  // At resolution 2 a count is a pixel: 512 - 12 = 500 and 384 + 16 = 400.
  EXPECT_EQ(Move(P, {{-12, 16}}), (Reading{500, 400, 0, 0}));
  // Once it moved, the pointer stays where the mouse took it.
  ASSERT_EQ(P->SetBounds(P, 0, 0, 800, 600), EFI_SUCCESS);
  // (500, 400) also lies inside the smaller bounds, so neither clamping nor centring may move it.
  EXPECT_EQ(PollAll(P, 1), std::vector<Reading>({{500, 400, 0, 0}}));
}

} // namespace
