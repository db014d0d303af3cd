// The embedded window over the board's keyboard stand-in: place, size,
// title strip and picture taken from the keyboard; sizes another driver
// should never report drawn as a bare frame without allocating; dragging by
// the frame kept on the screen, and a press on the picture not dragging.
#include <gtest/gtest.h>

#include "gui/controls/EmbeddedWindow.h"
#include "gui/core/Element.h"
#include "sim/board/OskWindow.h"
#include "sim/core/SimCore.h"
#include "tests/gui/EditingFixture.h"

namespace {

class EmbeddedWindowTest : public guitest::EditingTest {
protected:
  void SetUp() override {
    EditingTest::SetUp();
    ASSERT_EQ(sim::InstallOskWindow(), EFI_SUCCESS);
    // The keyboard's numbers are those of a 1024 x 768 screen.
    Frame->screenWidth = 1024;
    Frame->screenHeight = 768;
    Window = Make<CEmbeddedWindow>();
    gOskWindow = Window;
    gOskKeyboard = sim::OskWindowProtocol();
  }
  void TearDown() override {
    gOskKeyboard = nullptr;
    EditingTest::TearDown();
    EXPECT_EQ(gOskWindow, nullptr) << "the window forgets itself when it goes";
  }
  CEmbeddedWindow *Window = nullptr;
};

TEST_F(EmbeddedWindowTest, TakesTheKeyboardsPlaceSizeAndPicture) {
  sim::OskWindow().Row = 500;
  sim::OskWindow().Column = 300;
  sim::OskWindow().Width = 400;
  sim::OskWindow().Height = 200;
  ASSERT_EQ(CEmbeddedWindow::SyncWithWindow(gOskKeyboard, TRUE, nullptr, 0), EFI_SUCCESS);
  CElement *Outer = Window->GetElement();
  EXPECT_EQ(Window->titleHeight, 40);
  EXPECT_EQ(Outer->GetX(), 300 - 2);
  EXPECT_EQ(Outer->GetY(), 500 - 40);
  EXPECT_EQ(Outer->GetWidth(), 404);
  EXPECT_EQ(Outer->GetHeight(), 40 + 2 + 200);
  CElement *Surface = Window->GetChildHost();
  EXPECT_EQ(Surface->GetX(), 2);
  EXPECT_EQ(Surface->GetY(), 40);
  EXPECT_EQ(Surface->GetWidth(), 400);
  EXPECT_EQ(Surface->GetHeight(), 200);
  // The picture is the keyboard's, key caps and the board between them.
  EXPECT_EQ(ImagePixel(Surface, 10, 10), sim::OskPicturePixel(10, 10, 400) & 0xFFFFFF);
  EXPECT_EQ(ImagePixel(Surface, 2, 10), sim::OskPicturePixel(2, 10, 400) & 0xFFFFFF);
  EXPECT_EQ(Outer->GetBackgroundColour(), 0xfff08040u);
  // The caller's own pixels, when it has them; too few of them are refused.
  std::vector<UINT32> Own(400 * 200, 0xFF112233);
  EXPECT_EQ(CEmbeddedWindow::SyncWithWindow(gOskKeyboard, FALSE, Own.data(), Own.size() * 4),
            EFI_SUCCESS);
  EXPECT_EQ(ImagePixel(Surface, 10, 10), 0x112233u);
  EXPECT_EQ(CEmbeddedWindow::SyncWithWindow(gOskKeyboard, FALSE, Own.data(), 16),
            EFI_INVALID_PARAMETER);
  // A keyboard that cannot draw: its status, and its buffer goes back.
  size_t Blocks = sim::Pool().Blocks;
  sim::OskWindow().PixelStatus = EFI_DEVICE_ERROR;
  EXPECT_EQ(CEmbeddedWindow::SyncWithWindow(gOskKeyboard, TRUE, nullptr, 0), EFI_DEVICE_ERROR);
  EXPECT_EQ(sim::Pool().Blocks, Blocks);
}

// A keyboard that hands back another buffer than the one it was given.
UINT32 *gSwappedIn = nullptr;
EFI_STATUS EFIAPI SwapPixels(OSK_WINDOW_PROTOCOL *, UINT32 **Pixels) {
  *Pixels = gSwappedIn;
  return EFI_SUCCESS;
}

TEST_F(EmbeddedWindowTest, ASwappedPictureBufferIsRefusedAndNoBlockIsLeft) {
  sim::OskWindow().Width = 40;
  sim::OskWindow().Height = 20;
  OSK_WINDOW_PROTOCOL Swapping = *gOskKeyboard;
  Swapping.GetPixels = SwapPixels;
  for (bool Null : {true, false}) {
    size_t Blocks = sim::Pool().Blocks;
    // The keyboard's own buffer is handed over with the pixels, so it is ours to free.
    gSwappedIn = Null ? nullptr : static_cast<UINT32 *>(MemAllocZeroed(40 * 20 * 4));
    EXPECT_EQ(CEmbeddedWindow::SyncWithWindow(&Swapping, TRUE, nullptr, 0), EFI_INVALID_PARAMETER);
    EXPECT_EQ(sim::Pool().Blocks, Blocks) << (Null ? "NULL" : "another buffer");
  }
  gSwappedIn = nullptr;
}

TEST_F(EmbeddedWindowTest, SizesBeyondTheScreenAllocateNothing) {
  struct Case {
    INT32 Width, Height;
  };
  const Case Cases[] = {
      {65536, 65536},          {-5, 100}, {100, -5}, {0, 0}, {2000, 100}, {100, 800},
      {0x7FFFFFFF, 0x7FFFFFFF}};
  for (const Case &C : Cases) {
    sim::OskWindow().Width = C.Width;
    sim::OskWindow().Height = C.Height;
    size_t Allocations = sim::Pool().Allocations;
    size_t Reads = sim::OskWindow().PixelReads;
    EXPECT_EQ(CEmbeddedWindow::SyncWithWindow(gOskKeyboard, TRUE, nullptr, 0), EFI_BAD_BUFFER_SIZE)
        << C.Width << " x " << C.Height;
    EXPECT_EQ(sim::Pool().Allocations, Allocations);
    EXPECT_EQ(sim::OskWindow().PixelReads, Reads);
    // The frame stays on the screen's scale.
    EXPECT_GE(Window->GetElement()->GetWidth(), 4);
    EXPECT_LE(Window->GetElement()->GetWidth(), 1024 + 4);
    EXPECT_EQ(Window->GetChildHost()->GetImage(), nullptr);
  }
}

TEST_F(EmbeddedWindowTest, ADragByTheFrameStaysOnTheScreen) {
  sim::OskWindow().Row = 500;
  sim::OskWindow().Column = 700;
  sim::OskWindow().Width = 200;
  sim::OskWindow().Height = 100;
  ASSERT_EQ(CEmbeddedWindow::SyncWithWindow(gOskKeyboard, TRUE, nullptr, 0), EFI_SUCCESS);
  CElement *Outer = Window->GetElement();
  INT32 Width = Outer->GetWidth();
  // Over the frame, a press drags; the pointer goes far past the right edge.
  Window->OnPointerEnter(5, 5, 0, Outer);
  EXPECT_EQ(Window->onFrame, 1);
  App->pointerX = 710;
  App->pointerY = 490;
  Window->OnLeftDown(10, 10, 1, Outer);
  EXPECT_EQ(Window->pressed, 1);
  EXPECT_EQ(Window->dragTracker.active, 1);
  Window->dragTracker.OnMove(1010, 495, 1);
  EXPECT_GT(Outer->GetX() + Width, 1024);
  Window->OnLeftUp(10, 10, 0, Outer);
  EXPECT_EQ(Outer->GetX() + Width, 1024);
  EXPECT_EQ(Window->pressed, 0);
  EXPECT_EQ(Window->onFrame, 0);
  EXPECT_EQ(Window->dragToMove, 0);
  // The keyboard learns where its window went: the row first, then the column.
  ASSERT_EQ(sim::OskWindow().Moves.size(), 1u);
  EXPECT_EQ(sim::OskWindow().Moves[0].first, Outer->GetY() + Window->titleHeight);
  EXPECT_EQ(sim::OskWindow().Moves[0].second, 1024 - Width + 2);
  // Above the top and left of the screen it comes back to 0.
  Outer->SetX(-30);
  Outer->SetY(-30);
  Window->OnLeftUp(0, 0, 0, Outer);
  EXPECT_EQ(Outer->GetX(), 0);
  EXPECT_EQ(Outer->GetY(), 0);
}

TEST_F(EmbeddedWindowTest, APressOnThePictureDoesNotDrag) {
  ASSERT_EQ(CEmbeddedWindow::SyncWithWindow(gOskKeyboard, TRUE, nullptr, 0), EFI_SUCCESS);
  CElement *Outer = Window->GetElement();
  CElement *Surface = Window->GetChildHost();
  INT32 X = Outer->GetX();
  Window->OnPointerEnter(20, 20, 0, Surface);
  EXPECT_EQ(Window->onFrame, 0);
  Window->OnLeftDown(20, 20, 1, Surface);
  EXPECT_EQ(Window->pressed, 1);
  EXPECT_EQ(Window->dragTracker.active, 0);
  Window->OnLeftUp(20, 20, 0, Surface);
  EXPECT_EQ(Outer->GetX(), X);
  // Leaving the picture puts the pointer on the frame; leaving the frame takes it off.
  Window->OnPointerLeave(20, 20, 0, Surface);
  EXPECT_EQ(Window->onFrame, 1);
  Window->OnPointerLeave(0, 0, 0, Outer);
  EXPECT_EQ(Window->onFrame, 0);
}

} // namespace
