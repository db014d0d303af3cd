// The on-screen keyboard bridge over the board's keyboard stand-in: the
// hit test (a point on the window's edge is outside), the substitute
// pointer handed over only inside, and the substitute Blt: a whole picture,
// a partial block over it, a block with a wider row pitch (Delta), blocks
// reaching outside the window refused, the picture read back, sizes the
// keyboard should never report, and its return after a popup.
#include <gtest/gtest.h>

#include "frontend/osk/OskBridge.h"
#include "frontend/page/PageDisplay.h"
#include "gui/controls/EditBox.h"
#include "gui/core/Element.h"
#include "sim/board/OskWindow.h"
#include "sim/core/SimCore.h"
#include "tests/gui/EditingFixture.h"

namespace {

constexpr INT32 kOskRow = 500;
constexpr INT32 kOskColumn = 300;
constexpr INT32 kOskWidth = 40;
constexpr INT32 kOskHeight = 20;

class OskBridgeTest : public guitest::EditingTest {
protected:
  void SetUp() override {
    EditingTest::SetUp();
    ASSERT_EQ(sim::InstallOskWindow(), EFI_SUCCESS);
    Frame->screenWidth = 1024;
    Frame->screenHeight = 768;
    sim::OskWindow().Row = kOskRow;
    sim::OskWindow().Column = kOskColumn;
    sim::OskWindow().Width = kOskWidth;
    sim::OskWindow().Height = kOskHeight;
    // The desktop's window, as OskBind makes it under the page layer.
    Window = Make<CEmbeddedWindow>();
    gOskWindow = Window;
    ASSERT_EQ(OskBind(), EFI_SUCCESS);
    Gop = sim::OskWindow().Gop;
    ASSERT_NE(Gop, nullptr) << "the keyboard draws through the bridge's graphics output";
  }
  void TearDown() override {
    OskRelease();
    EXPECT_EQ(gOskKeyboard, nullptr);
    EXPECT_EQ(sim::OskWindow().Gop, nullptr) << "the graphics output is taken back";
    EditingTest::TearDown();
  }
  /// The keyboard's window shown (its picture not drawn: no Blt yet).
  void Show() { OskRedraw(); }
  CElement *Surface() { return Window->GetChildHost(); }
  /// A buffer-to-video Blt of a Width x Height block of Colour at the screen point (X, Y).
  EFI_STATUS Fill(UINTN X, UINTN Y, UINTN Width, UINTN Height, UINT32 Colour, UINTN Pitch = 0) {
    UINTN Row = Pitch != 0 ? Pitch : Width;
    Block.assign(Row * Height, 0xFFFF00FFu);
    for (UINTN Line = 0; Line < Height; Line++) {
      for (UINTN Column = 0; Column < Width; Column++) {
        Block[Line * Row + Column] = Colour;
      }
    }
    return Gop->Blt(Gop, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Block.data()),
                    EfiBltBufferToVideo, 0, 0, X, Y, Width, Height, Pitch * sizeof(UINT32));
  }
  CEmbeddedWindow *Window = nullptr;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
  std::vector<UINT32> Block;
};

TEST_F(OskBridgeTest, BindingGivesTheKeyboardItsSubstitutesAndStartsIt) {
  EXPECT_EQ(gOskKeyboard, sim::OskWindowProtocol());
  EXPECT_EQ(sim::OskWindow().Starts, 1u);
  EXPECT_NE(sim::OskWindow().Pointer, nullptr);
  EXPECT_EQ(OskBind(), EFI_SUCCESS);
  EXPECT_EQ(sim::OskWindow().Starts, 1u) << "bound once";
}

TEST_F(OskBridgeTest, TheHitTestTakesOnlyPointsStrictlyInsideTheShownWindow) {
  EXPECT_FALSE(OskHitTest(kOskColumn + 5, kOskRow + 5)) << "hidden";
  Show();
  struct Case {
    INT32 X, Y;
    bool Inside;
  } Cases[] = {
      {kOskColumn, kOskRow, false},                                 // the top-left edge
      {kOskColumn + 1, kOskRow + 1, true},                          // just inside
      {kOskColumn + kOskWidth - 1, kOskRow + kOskHeight - 1, true}, // the last pixel
      {kOskColumn + kOskWidth, kOskRow + 5, false},                 // the right edge
      {kOskColumn + 5, kOskRow + kOskHeight, false},                // the bottom edge
      {kOskColumn + 5, kOskRow, false},                             // the top edge
      {kOskColumn - 10, kOskRow - 10, false},                       // well outside
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(OskHitTest(C.X, C.Y), C.Inside) << C.X << "," << C.Y;
    EXPECT_EQ(sim::OskWindow().Pointer != nullptr, C.Inside)
        << "the keyboard gets the pointer only while inside";
  }
  Window->SetState(CONTROL_STATE_DISABLED);
  EXPECT_FALSE(OskHitTest(kOskColumn + 5, kOskRow + 5)) << "a disabled window takes nothing";
}

TEST_F(OskBridgeTest, ThePointerIsPassedOnOnlyWhileTheKeyboardIsShown) {
  POINTER_DEVICE_PROTOCOL *Pointer = sim::OskWindow().Pointer;
  ASSERT_NE(Pointer, nullptr);
  INT32 X = 7, Y = 7, Buttons = 7;
  EXPECT_EQ(Pointer->GetState(Pointer, &X, &Y, &Buttons), EFI_UNSUPPORTED) << "hidden";
  ORN_POINTER_POSITION Position = {};
  EXPECT_EQ(Pointer->GetPosition(Pointer, &Position), EFI_UNSUPPORTED);
  OskRelease();
  EXPECT_EQ(OskGetPointerState(Pointer, &X, &Y, &Buttons), EFI_SUCCESS) << "nothing bound";
}

TEST_F(OskBridgeTest, BltReplacesKeepsHonoursDeltaAndRefusesBlocksOutside) {
  Show();
  // The whole window replaces the picture.
  ASSERT_EQ(Fill(kOskColumn, kOskRow, kOskWidth, kOskHeight, 0xFF102030), EFI_SUCCESS);
  EXPECT_TRUE(Window->GetElement()->GetVisible());
  EXPECT_EQ(ImagePixel(Surface(), 0, 0), 0x102030u);
  EXPECT_EQ(ImagePixel(Surface(), kOskWidth - 1, kOskHeight - 1), 0x102030u);
  // A partial block keeps the rest of the picture.
  ASSERT_EQ(Fill(kOskColumn + 10, kOskRow + 5, 4, 3, 0xFF405060), EFI_SUCCESS);
  EXPECT_EQ(ImagePixel(Surface(), 10, 5), 0x405060u);
  EXPECT_EQ(ImagePixel(Surface(), 13, 7), 0x405060u);
  EXPECT_EQ(ImagePixel(Surface(), 14, 7), 0x102030u);
  EXPECT_EQ(ImagePixel(Surface(), 10, 8), 0x102030u);
  // Rows 9 pixels apart with a block 4 wide: the padding never lands.
  ASSERT_EQ(Fill(kOskColumn + 20, kOskRow + 10, 4, 3, 0xFF708090, 9), EFI_SUCCESS);
  for (INT32 Line = 10; Line < 13; Line++) {
    EXPECT_EQ(ImagePixel(Surface(), 20, Line), 0x708090u);
    EXPECT_EQ(ImagePixel(Surface(), 23, Line), 0x708090u);
    EXPECT_EQ(ImagePixel(Surface(), 24, Line), 0x102030u) << "no padding pixel at " << Line;
  }
  // Blocks reaching outside the window change nothing.
  struct Outside {
    UINTN X, Y, Width, Height;
  } Refused[] = {
      {kOskColumn - 1, kOskRow, 4, 4},
      {kOskColumn, kOskRow - 1, 4, 4},
      {kOskColumn + kOskWidth - 3, kOskRow, 4, 4},
      {kOskColumn, kOskRow + kOskHeight - 3, 4, 4},
      {kOskColumn, kOskRow, 0, 4},
  };
  for (const Outside &O : Refused) {
    EXPECT_EQ(Fill(O.X, O.Y, O.Width, O.Height, 0xFFFFFFFF), EFI_INVALID_PARAMETER)
        << O.X << "," << O.Y << " " << O.Width << "x" << O.Height;
  }
  // A width whose row bytes do not fit is refused before any copy.
  UINT32 Pixel = 0;
  EXPECT_EQ(Gop->Blt(Gop, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(&Pixel),
                     EfiBltBufferToVideo, 0, 0, kOskColumn, kOskRow, ~(UINTN)0 / 2, 1, 0),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(ImagePixel(Surface(), kOskWidth - 1, 0), 0x102030u);
  EXPECT_EQ(ImagePixel(Surface(), 0, kOskHeight - 1), 0x102030u);
  // A pitch narrower than the block is refused.
  EXPECT_EQ(Fill(kOskColumn, kOskRow, 4, 2, 0xFFFFFFFF, 2), EFI_INVALID_PARAMETER);
  // Video to buffer reads the picture back, rows Delta apart.
  std::vector<UINT32> Back(6 * 3, 0xAAAAAAAAu);
  ASSERT_EQ(Gop->Blt(Gop, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Back.data()),
                     EfiBltVideoToBltBuffer, kOskColumn + 12, kOskRow + 6, 0, 0, 4, 3, 6 * 4),
            EFI_SUCCESS);
  EXPECT_EQ(Back[0] & 0xFFFFFF, 0x405060u);
  EXPECT_EQ(Back[6 * 1 + 1] & 0xFFFFFF, 0x405060u);
  EXPECT_EQ(Back[6 * 1 + 2] & 0xFFFFFF, 0x102030u);
  EXPECT_EQ(Back[4], 0xAAAAAAAAu) << "past the block's width the caller's row is left alone";
  EXPECT_EQ(Gop->Blt(Gop, nullptr, EfiBltVideoToBltBuffer, kOskColumn, kOskRow, 0, 0, 1, 1, 0),
            EFI_INVALID_PARAMETER);
  // A NULL picture hides the window; fill and video-to-video do nothing.
  EXPECT_EQ(Gop->Blt(Gop, nullptr, EfiBltBufferToVideo, 0, 0, kOskColumn, kOskRow, 1, 1, 0),
            EFI_SUCCESS);
  EXPECT_FALSE(Window->GetElement()->GetVisible());
  EXPECT_EQ(Gop->Blt(Gop, nullptr, EfiBltVideoFill, 0, 0, 0, 0, 1, 1, 0), EFI_SUCCESS);
}

TEST_F(OskBridgeTest, APictureSizeBeyondTheScreenIsRefusedWithoutAllocating) {
  Show();
  sim::OskWindow().Width = 0x40000000;
  sim::OskWindow().Height = 0x40000000;
  size_t Blocks = sim::Pool().Blocks;
  UINT32 Pixel = 0xFF000000;
  EXPECT_EQ(Gop->Blt(Gop, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(&Pixel),
                     EfiBltBufferToVideo, 0, 0, kOskColumn, kOskRow, 1, 1, 0),
            EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ(sim::Pool().Blocks, Blocks);
}

TEST_F(OskBridgeTest, ShowToggleAndEditBoxHideFollowTheKeyboard) {
  OskShow();
  EXPECT_TRUE(OskWindowShown());
  EXPECT_EQ(gOskVisible, 1);
  OskShow();
  EXPECT_FALSE(OskWindowShown());
  EXPECT_EQ(gOskVisible, 0);
  // An edit box showed it: leaving the box hides it and asks for no layout.
  Show();
  gOskEditShown = 1;
  sim::OskWindow().Layout = OSK_LAYOUT_NUMERIC;
  OskHide();
  EXPECT_FALSE(OskWindowShown());
  EXPECT_EQ(sim::OskWindow().Layout, (uint32_t)OSK_LAYOUT_NONE);
  // Shown by the user: it stays.
  OskShow();
  OskHide();
  EXPECT_TRUE(OskWindowShown());
}

// Back from the popups: the keyboard comes back onto an edit box of the page
// that has the focus again, or because the user had it up; one whose edit
// box lost the focus behind the popups stays away and drops its layout.
TEST_F(OskBridgeTest, BackFromAPopupTheKeyboardReturnsOnlyToAFocusedEditBoxOrTheUser) {
  struct Case {
    const char *Name;
    bool EditBoxFocused;
    UINT8 ShownByUser;
    bool Back;
  } const Cases[] = {
      {"the edit box has the focus again", true, 0, true},
      {"another row took the focus", false, 0, false},
      {"the user had it up", false, 1, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // Page { row { edit box } }, the edit box focused or not.
    CEditBox *Box = Make<CEditBox>();
    Box->focused = C.EditBoxFocused ? 1 : 0;
    LayoutNode Page = {}, Row = {}, Field = {};
    Page.WidgetType = Row.WidgetType = 2001;
    Field.WidgetType = 1006;
    Field.Widget = Box;
    Page.FirstChild = &Row;
    Row.Parent = &Page;
    Row.FirstChild = &Field;
    Field.Parent = &Row;
    // Shown by its edit box with the numeric keys, then hidden for a popup.
    Show();
    gOskEditShown = C.ShownByUser != 0 ? 0 : 1;
    gOskVisible = C.ShownByUser;
    sim::OskWindow().Layout = OSK_LAYOUT_NUMERIC;
    OskShow();
    gOskSuspended = 1;
    ASSERT_FALSE(OskWindowShown());
    OskBackFromPopup(&Page, C.ShownByUser);
    EXPECT_EQ(OskWindowShown(), C.Back);
    EXPECT_EQ(gOskSuspended, 0);
    EXPECT_EQ(gOskVisible, C.ShownByUser);
    EXPECT_EQ(sim::OskWindow().Layout, (uint32_t)(C.Back ? OSK_LAYOUT_NUMERIC : OSK_LAYOUT_NONE));
    if (C.Back) {
      OskShow();
    }
    gOskEditShown = 0;
    Box->focused = 0;
  }
}

} // namespace
