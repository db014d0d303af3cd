// Fixture of the rendering tests: a small screen on the hosted memory GOP,
// the frame buffer and compositor filled as the front end fills them, a root
// element of the screen's size, and loop passes that raise the layout and
// paint events as the application's loop does.
#pragma once

#include <string>

#include "gfx/SkBitmap.h"
#include "gui/app/Application.h"
#include "gui/core/Element.h"
#include "gui/render/Compositor.h"
#include "gui/render/FrameBuffer.h"
#include "gui/render/RenderCache.h"
#include "sim/gop/Gop.h"
#include "tests/gui/DrawPass.h"
#include "tests/gui/GuiFixture.h"

namespace guitest {

/// The memory GOP with the one mode Width x Height and no EDID.
inline EFI_STATUS InstallScreen(INT32 Width, INT32 Height) {
  sim::GopOptions Options;
  Options.Modes = {{(uint32_t)Width, (uint32_t)Height}};
  Options.StartMode = 0;
  Options.Native = {0, 0};
  return sim::InstallGraphicsOutput(Options);
}

class RenderTest : public GuiTest {
protected:
  static constexpr INT32 kWidth = 160;
  static constexpr INT32 kHeight = 120;

  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_EQ(InstallScreen(kWidth, kHeight), EFI_SUCCESS);
    Frame = CFrameBuffer::GetInstance();
    Frame->gop = sim::GopProtocol();
    Frame->screenWidth = kWidth;
    Frame->screenHeight = kHeight;
    Compositor = CScreenCompositor::GetInstance();
    ASSERT_NE(Compositor, nullptr);
    Root = PoolNew<CElement>();
    ASSERT_NE(Root, nullptr);
    Root->SetWidth(kWidth);
    Root->SetHeight(kHeight);
    Compositor->root = Root;
    Compositor->screenRect = SkRect::MakeWH((SkScalar)kWidth, (SkScalar)kHeight);
    ASSERT_TRUE(Compositor->AllocateBackBuffer(kWidth, kHeight));
    App = CApplication::GetInstance();
    Compositor->layoutSlot = App->AddEventHandler(Compositor, GUI_EVENT_LAYOUT, 0);
    Compositor->paintSlot = App->AddEventHandler(Compositor, GUI_EVENT_PAINT, 1);
    Pass();
    sim::ClearBltLog();
  }

  void TearDown() override {
    Compositor->root = nullptr;
    Root->Release();
    EXPECT_EQ(gRenderCacheBytes, 0u) << "a render cache outlived its element";
    sim::ShutdownGraphicsOutput();
    GuiTest::TearDown();
  }

  void Pass() { RaisePendingDrawing(); }

  /// A child of Parent at (X, Y), W x H, filled with Colour (0: draws nothing).
  static CElement *Box(CElement *Parent, INT32 X, INT32 Y, INT32 W, INT32 H, UINT32 Colour) {
    CElement *E = PoolNew<CElement>(Parent);
    E->SetX(X);
    E->SetY(Y);
    E->SetWidth(W);
    E->SetHeight(H);
    if (Colour != 0) {
      E->SetBackgroundColour(Colour);
    }
    return E;
  }

  /// The screen (0x00RRGGBB) at (X, Y).
  static UINT32 Screen(INT32 X, INT32 Y) { return sim::FramePixel((uint32_t)X, (uint32_t)Y); }

  /// The whole screen as an opaque bitmap, for golden images.
  static void ScreenBitmap(SkBitmap *Bitmap) {
    Bitmap->setConfig(SkBitmap::kARGB_8888_Config, kWidth, kHeight);
    ASSERT_TRUE(Bitmap->allocPixels());
    for (INT32 Y = 0; Y < kHeight; ++Y) {
      for (INT32 X = 0; X < kWidth; ++X) {
        *Bitmap->getAddr32(X, Y) = 0xFF000000u | Screen(X, Y);
      }
    }
  }

  static std::string GoldenPath(const std::string &Name) {
    return std::string(ORN_SOURCE_DIR) + "/tests/data/gui/" + Name;
  }

  CFrameBuffer *Frame = nullptr;
  CScreenCompositor *Compositor = nullptr;
  CApplication *App = nullptr;
  CElement *Root = nullptr;
};

} // namespace guitest
