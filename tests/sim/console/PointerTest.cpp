// The pointer as the graphical setup polls it (Update, then state and button
// code), and the standard Simple Pointer and Absolute Pointer.
#include "tests/sim/console/ConsoleFixture.h"

#include "platform/uefi/Protocol/AbsolutePointer.h"
#include "platform/uefi/Protocol/Pointer.h"
#include "platform/uefi/Protocol/SimplePointer.h"

namespace sim {
namespace {

// Feeds moves, button changes and wheel steps to the simulated pointer and compares what its
// protocols report. The injected changes queue up, and each Poll steps to the next one with Update
// before it reads position and button code, so a test can list the expected readings in order.
// Reading holds one such result and can be compared and printed, which lets whole lists be matched
// at once. The last tests read the same pointer through Simple Pointer and Absolute Pointer, which
// report changes since their own last read.
struct Reading {
  INT32 X, Y, Code;
  bool operator==(const Reading &Other) const {
    return X == Other.X && Y == Other.Y && Code == Other.Code;
  }
};

// Lets a failed comparison print the readings in plain form.
std::ostream &operator<<(std::ostream &Out, const Reading &R) {
  return Out << "(" << R.X << "," << R.Y << " code " << R.Code << ")";
}

class PointerTest : public GraphicsConsoleTest {
protected:
  void SetUp() override {
    GraphicsConsoleTest::SetUp();
    ASSERT_EQ(Bs->LocateProtocol(&gOrnPointerProtocolGuid, nullptr, reinterpret_cast<VOID **>(&P)),
              EFI_SUCCESS);
  }

  // One poll as the graphical setup makes it.
  Reading Poll() {
    // One Update per poll: a second would step past a change before it was read.
    EXPECT_EQ(P->Update(P), EFI_SUCCESS);
    Reading R = {0, 0, 0};
    // Fetched as part of the sequence but not compared; the button code covers it.
    INT32 Buttons = 0;
    EXPECT_EQ(P->GetState(P, &R.X, &R.Y, &Buttons), EFI_SUCCESS);
    R.Code = P->GetButtonCode(P);
    return R;
  }

  std::vector<Reading> PollAll(int Count) {
    std::vector<Reading> Out;
    for (int I = 0; I < Count; I++) {
      Out.push_back(Poll());
    }
    return Out;
  }

  ORN_POINTER_PROTOCOL *P = nullptr;
};

TEST_F(PointerTest, AClickBetweenTwoPollsIsSeenAsPressAndRelease) {
  EXPECT_EQ(Poll(), (Reading{400, 300, 0})) << "the pointer starts in the middle";
  PointerMoveTo(10, 20);
  PointerButton(PointerLeft, true);
  PointerButton(PointerLeft, false);
  PointerButton(PointerRight, true);
  PointerMoveTo(15, 20);
  PointerButton(PointerRight, false);
  // One change per poll: the move, left down (6), left up, right down (1), the move with right
  // still held, right up. The seventh poll finds nothing new and repeats the last state.
  std::vector<Reading> Expected = {{10, 20, 0}, {10, 20, 6}, {10, 20, 0}, {10, 20, 1},
                                   {15, 20, 1}, {15, 20, 0}, {15, 20, 0}};
  EXPECT_EQ(PollAll(7), Expected);
}

TEST_F(PointerTest, WheelStepsReadAsSeparateChanges) {
  PointerMoveTo(5, 5);
  PointerButton(PointerMiddle, true);
  PointerWheel(2);
  PointerWheel(-1);
  // Each wheel step shows its own code for one poll, 7 for up and 10 for down, then falls back to
  // 4 for the held middle button. Without that return, two steps the same way would look like one.
  std::vector<Reading> Expected = {{5, 5, 0}, {5, 5, 4}, {5, 5, 7},  {5, 5, 4},
                                   {5, 5, 7}, {5, 5, 4}, {5, 5, 10}, {5, 5, 4}};
  EXPECT_EQ(PollAll(8), Expected);
  ORN_POINTER_POSITION Position;
  ASSERT_EQ(P->GetPosition(P, &Position), EFI_SUCCESS);
  // The steps add up: 2 - 1 = 1.
  EXPECT_EQ(Position.Z, 1);
  EXPECT_EQ(Position.Buttons, (UINT32)ORN_POINTER_THIRD_HELD);
  EXPECT_TRUE(P->IsBusy(nullptr)) << "a button is held";
}

TEST_F(PointerTest, TheSetupSequenceOfCallsWorks) {
  // What the graphical setup does at start, before a text popup and after it.
  ASSERT_EQ(P->SetBounds(P, 0, 0, 800, 600), EFI_SUCCESS);
  ASSERT_EQ(P->SetMode(P, 3), EFI_SUCCESS);
  ASSERT_EQ(P->SetCursorVisibility(P, ORN_POINTER_CURSOR_SHOWN), EFI_SUCCESS);
  // The upper bounds are exclusive, so 2000 is held to 799, and -5 to 0.
  PointerMoveTo(2000, -5);
  EXPECT_EQ(Poll(), (Reading{799, 0, 0})) << "positions stay inside the bounds";
  // Saved while still enabled, so the restore below also switches the pointer back on.
  ASSERT_EQ(P->SaveState(P), EFI_SUCCESS);
  ASSERT_EQ(P->Disable(P), EFI_SUCCESS);
  PointerMoveTo(50, 50);
  PointerButton(PointerLeft, true);
  EXPECT_EQ(Poll(), (Reading{799, 0, 0})) << "a disabled pointer drops changes";
  EXPECT_FALSE(P->HasChange(P));
  ASSERT_EQ(P->RestoreState(P), EFI_SUCCESS);
  PointerButton(PointerLeft, false);
  // The changes made while disabled were not queued, but the position kept following them, so the
  // next change reports (50, 50) and not the old (799, 0).
  EXPECT_EQ(Poll(), (Reading{50, 50, 0}));
  // Teardown, then the next entry of the graphical setup takes the pointer again.
  ASSERT_EQ(P->Disable(P), EFI_SUCCESS);
  // No restore this time: setting the bounds and mode again is enough to make the pointer report
  // changes.
  ASSERT_EQ(P->SetBounds(P, 0, 0, 800, 600), EFI_SUCCESS);
  ASSERT_EQ(P->SetMode(P, 3), EFI_SUCCESS);
  PointerMoveTo(60, 70);
  EXPECT_EQ(Poll(), (Reading{60, 70, 0}));
  P->Poll(nullptr); // the per-pass call takes any argument
  // No button is held, and the argument is an arbitrary value that makes no difference.
  EXPECT_FALSE(P->IsBusy(reinterpret_cast<VOID *>(0x1234)));
}

TEST_F(PointerTest, BadArgumentsAreRefused) {
  // Equal left and right bounds enclose no position.
  EXPECT_EQ(P->SetBounds(P, 10, 0, 10, 600), EFI_INVALID_PARAMETER);
  EXPECT_EQ(P->SetMode(P, 8), EFI_INVALID_PARAMETER);
  EXPECT_EQ(P->SetCursorVisibility(P, 3), EFI_INVALID_PARAMETER);
  EXPECT_EQ(P->GetState(P, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(P->Update(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(P->RestoreState(P), EFI_NOT_READY) << "nothing was saved";
  INT32 MinX, MinY, MaxX, MaxY;
  // The refused SetBounds must leave the starting bounds, the size of the screen, as they were.
  ASSERT_EQ(P->GetBounds(P, &MinX, &MinY, &MaxX, &MaxY), EFI_SUCCESS);
  EXPECT_EQ(MaxX, 800);
  EXPECT_EQ(MaxY, 600);
}

TEST_F(PointerTest, SimplePointerReportsMovementSinceItsLastRead) {
  EFI_SIMPLE_POINTER_PROTOCOL *Simple = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(PointerHandle(), &gEfiSimplePointerProtocolGuid,
                               reinterpret_cast<VOID **>(&Simple)),
            EFI_SUCCESS);
  EFI_SIMPLE_POINTER_STATE State;
  EXPECT_EQ(Simple->GetState(Simple, &State), EFI_NOT_READY);
  PointerMoveTo(410, 290);
  PointerButton(PointerLeft, true);
  PointerWheel(-2);
  ASSERT_EQ(Simple->GetState(Simple, &State), EFI_SUCCESS);
  // Measured from the starting point (400, 300), with Y growing downwards, so a move up is
  // negative.
  EXPECT_EQ(State.RelativeMovementX, 10);
  EXPECT_EQ(State.RelativeMovementY, -10);
  EXPECT_EQ(State.RelativeMovementZ, -2);
  EXPECT_TRUE(State.LeftButton);
  EXPECT_FALSE(State.RightButton);
  // The button is still down, but nothing has changed since the last read.
  EXPECT_EQ(Simple->GetState(Simple, &State), EFI_NOT_READY);
  EXPECT_EQ(Bs->CheckEvent(Simple->WaitForInput), EFI_NOT_READY);
  PointerMoveTo(0, 0);
  EXPECT_EQ(Bs->CheckEvent(Simple->WaitForInput), EFI_SUCCESS);
}

TEST_F(PointerTest, AbsolutePointerSpansTheScreen) {
  EFI_ABSOLUTE_POINTER_PROTOCOL *Absolute = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(PointerHandle(), &gEfiAbsolutePointerProtocolGuid,
                               reinterpret_cast<VOID **>(&Absolute)),
            EFI_SUCCESS);
  EXPECT_EQ(Absolute->Mode->AbsoluteMaxX, 32767u);
  EFI_ABSOLUTE_POINTER_STATE State;
  PointerMoveTo(200, 450);
  PointerButton(PointerRight, true);
  ASSERT_EQ(Absolute->GetState(Absolute, &State), EFI_SUCCESS);
  // Scaled from 800 columns to 32768 steps: 200 gives 8192, and 450 of 600 rows gives 24576. The
  // last column, 799, gives 32727, inside the maximum of 32767.
  EXPECT_EQ(State.CurrentX, 200u * 32768 / 800);
  EXPECT_EQ(State.CurrentY, 450u * 32768 / 600);
  EXPECT_EQ(State.ActiveButtons, (UINT32)EFI_ABS_AltActive);
  EXPECT_EQ(Absolute->GetState(Absolute, &State), EFI_NOT_READY);
}

TEST_F(PointerTest, ThePointerHasAHandleOfItsOwnWithADevicePath) {
  VOID *Path = nullptr;
  EXPECT_NE(PointerHandle(), ConsoleHandle());
  ASSERT_EQ(Bs->HandleProtocol(PointerHandle(), &gEfiDevicePathProtocolGuid, &Path), EFI_SUCCESS);
  EXPECT_NE(DevicePathToText(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path)), "");
  VOID *Found = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(PointerHandle(), &gOrnPointerProtocolGuid, &Found), EFI_SUCCESS);
  // Looking it up by handle must give the same instance that LocateProtocol found during set-up.
  EXPECT_EQ(Found, P);
}

} // namespace
} // namespace sim
