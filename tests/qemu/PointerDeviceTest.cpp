// The launcher's pointer device, over the hosted board's pointing device (an
// Absolute Pointer with a device path, as a tablet's driver installs it) and
// as the still pointer of a machine without one. The Simple Pointer path is
// the qemu kit check's (the launcher's own USB boot mouse on OVMF).
#include <vector>

#include "platform/UefiLib.h"
#include "platform/efi/launcher/PointerDevice.h"
#include "tests/sim/console/ConsoleFixture.h"

namespace {

struct Reading {
  INT32 X, Y, Buttons, Code;
  bool operator==(const Reading &Other) const {
    return X == Other.X && Y == Other.Y && Buttons == Other.Buttons && Code == Other.Code;
  }
};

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
    PointerDeviceUninstall();
    PlatformLibDone();
    GraphicsConsoleTest::TearDown();
  }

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
  sim::PointerMoveTo(700, 500);
  EXPECT_EQ(PollAll(P, 1), std::vector<Reading>({{399, 299, 0, 0}}));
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
  EXPECT_EQ(PollAll(P, 1), std::vector<Reading>({{40, 40, 0, 0}}));

  EXPECT_EQ(P->SaveState(P), EFI_SUCCESS);
  EXPECT_EQ(P->SetCursorVisibility(P, ORN_POINTER_CURSOR_HIDDEN), EFI_SUCCESS);
  EXPECT_EQ(P->SetCursorVisibility(P, 7), EFI_INVALID_PARAMETER);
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
  EXPECT_NE(P->WaitForInput, nullptr);
  EXPECT_FALSE(P->HasChange(P));
  EXPECT_EQ(PollAll(P, 2), std::vector<Reading>({{0, 0, 0, 0}, {0, 0, 0, 0}}));
  EXPECT_EQ(P->SetPosition(P, 300, 200), EFI_SUCCESS);
  EXPECT_EQ(PollAll(P, 1), std::vector<Reading>({{300, 200, 0, 0}}));
  POINTER_DEVICE_SOURCE Source;
  EXPECT_EQ(PointerDeviceInstall(&Source), EFI_ALREADY_STARTED);
}

} // namespace
