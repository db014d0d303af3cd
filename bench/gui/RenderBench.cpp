// Rendering of the widget framework on a 1024 x 768 screen of the hosted
// memory GOP: a setup-like scene (wallpaper image, translucent panels,
// rows of labels and buttons) repainted whole, against a memcpy of the
// frame (goal 5x); one button re-rendered and repainted; and the same scene
// under a frosted panel, which blurs and repaints the whole screen.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/BenchGoal.h"
#include "gfx/SkGlyphCache.h"
#include "gui/app/Application.h"
#include "gui/core/Element.h"
#include "gui/render/Compositor.h"
#include "gui/render/FrameBuffer.h"
#include "gui/text/FontTable.h"
#include "gui/text/Label.h"
#include "platform/UefiLib.h"
#include "sim/core/SimCore.h"
#include "sim/gop/Gop.h"
#include "tests/gui/DrawPass.h"
#include "tests/support/Files.h"

namespace {

// Each benchmark builds its own Scene, whose constructor brings up the hosted core, the screen and
// the compositor, lays out the widgets and runs one untimed pass, so the timed loops start from a
// scene that has been through drawing once. A loop then marks something dirty through Root or
// Button and calls Pass to have it drawn. The frame buffer, the compositor, the application and
// the font table are shared by the whole process, so two Scenes must not be alive at once.
constexpr INT32 kWidth = 1024;
constexpr INT32 kHeight = 768;
constexpr double kRepaintGoal = 5.0;
const EFI_GUID mFontKey = {
    0x1A2B3C4D, 0x5E6F, 0x4A1B, {0x8C, 0x9D, 0xAE, 0xBF, 0xC0, 0xD1, 0xE2, 0xF3}};

/// The board, the GOP, the frame buffer, the compositor and the scene.
class Scene {
public:
  explicit Scene(BOOLEAN Frosted) {
    sim::CoreInit(sim::CoreOptions());
    PlatformLibInit(nullptr, sim::SystemTable());
    sim::GopOptions Options;
    Options.Modes = {{(uint32_t)kWidth, (uint32_t)kHeight}};
    Options.StartMode = 0;
    sim::InstallGraphicsOutput(Options);
    CFrameBuffer *Frame = CFrameBuffer::GetInstance();
    // The frame buffer is filled in by hand here, so its size must match the one mode installed
    // above; the compositor's rectangle and back buffer below use the same two constants.
    Frame->gop = sim::GopProtocol();
    Frame->screenWidth = kWidth;
    Frame->screenHeight = kHeight;
    std::vector<uint8_t> Font =
        support::ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    // The vector dies with the constructor, so the table gets a block that outlives it.
    auto *FontData = static_cast<UINT8 *>(MemAlloc(Font.size()));
    CopyMem(FontData, Font.data(), Font.size());
    FontTableAdd(&mFontKey, FontData, Font.size());

    Compositor = CScreenCompositor::GetInstance();
    Root = PoolNew<CElement>();
    Root->SetWidth(kWidth);
    Root->SetHeight(kHeight);
    Compositor->root = Root;
    Compositor->screenRect = SkRect::MakeWH((SkScalar)kWidth, (SkScalar)kHeight);
    Compositor->AllocateBackBuffer(kWidth, kHeight);
    // Pass reaches the compositor through these two registrations, one for layout and one for
    // paint; without them it would have no handler here to draw the scene.
    CApplication::GetInstance()->AddEventHandler(Compositor, GUI_EVENT_LAYOUT, 0);
    CApplication::GetInstance()->AddEventHandler(Compositor, GUI_EVENT_PAINT, 1);
    Build(Frosted);
    Pass();
  }
  ~Scene() {
    // The compositor lets go of the tree before Root is released, so it never holds a root that is
    // gone.
    Compositor->root = nullptr;
    Root->Release();
    // Members are destroyed only after this body has run, when the platform library and the core
    // are already down, so the bitmap is emptied by hand. It comes after Root's release because
    // the Back element shows it.
    Wallpaper.reset();
    CScreenCompositor::Shutdown();
    CFrameBuffer::Shutdown();
    FontTableClear();
    SkGraphics::Term();
    sim::ShutdownGraphicsOutput();
    PlatformLibDone();
    sim::CoreShutdown();
  }

  void Pass() { guitest::RaisePendingDrawing(); }

  CElement *Button = nullptr;
  CElement *Root = nullptr;

private:
  CElement *Box(CElement *Parent, INT32 X, INT32 Y, INT32 W, INT32 H, UINT32 Colour) {
    CElement *E = PoolNew<CElement>(Parent);
    E->SetX(X);
    E->SetY(Y);
    E->SetWidth(W);
    E->SetHeight(H);
    E->SetBackgroundColour(Colour);
    return E;
  }
  void Text(CElement *Parent, INT32 X, INT32 Y, INT32 W, const CHAR16 *Words, INT32 Size) {
    CLabel *Label = PoolNew<CLabel>(Parent);
    // Drops the creator's reference at once. The label is still used below, so it relies on the
    // reference kept for it under Parent, and the scene has no label to release later.
    Label->Release();
    CElement *E = Label->GetElement();
    E->SetX(X);
    E->SetY(Y);
    E->SetWidth(W);
    E->SetHeight(Size + 8);
    E->SetForegroundColour(0xFFE8E8E8);
    Label->fontSize = Size;
    Label->SetText(Words);
  }
  // Positions are relative to the parent box. Button is the value box of row 5: 8 + 5 * 27 = 143
  // inside Panel, so 253 on the screen, and 20 + 440 = 460 across.
  void Build(BOOLEAN Frosted) {
    // The wallpaper: a small gradient image stretched over the screen.
    Wallpaper.setConfig(SkBitmap::kARGB_8888_Config, 64, 48);
    Wallpaper.allocPixels();
    // The factors keep each channel within its byte: the last pixel has red 63 * 3 = 189 and green
    // 47 * 2 = 94, which gives 0xFFBD5E60.
    for (int Y = 0; Y < 48; ++Y) {
      for (int X = 0; X < 64; ++X) {
        *Wallpaper.getAddr32(X, Y) =
            0xFF000000u | (UINT32)(X * 3) << 16 | (UINT32)(Y * 2) << 8 | 0x60;
      }
    }
    CElement *Back = Box(Root, 0, 0, kWidth, kHeight, 0);
    Back->SetImageBitmap(&Wallpaper);
    Back->SetShowImage(TRUE);
    Back->SetOpaque(TRUE);
    Box(Root, 0, 0, kWidth, 60, 0xC0101820);
    Text(Root, 20, 16, 400, u"UEFI BIOS Utility - Advanced Mode", 20);
    CElement *Tabs = Box(Root, 0, 60, kWidth, 40, 0xA0202830);
    const CHAR16 *TabNames[] = {u"Main", u"Ai Tweaker", u"Advanced", u"Monitor",
                                u"Boot", u"Tool",       u"Exit"};
    for (int I = 0; I < 7; ++I) {
      Text(Tabs, 20 + I * 130, 8, 120, TabNames[I], 16);
    }
    CElement *Panel = Box(Root, 20, 110, 700, 620, 0x80000000);
    // The last row starts at 8 + 21 * 27 = 575 and its box ends at 597, inside the panel's 620.
    for (int Row = 0; Row < 22; ++Row) {
      Text(Panel, 16, 8 + Row * 27, 360, u"Boot Option Priorities and settings", 15);
      CElement *Value = Box(Panel, 440, 8 + Row * 27, 220, 22, 0xFF304060);
      Text(Value, 8, 0, 200, u"[Enabled]", 14);
      if (Row == 5) {
        Button = Value;
      }
    }
    CElement *Help = Box(Root, 740, 110, 264, 620, 0x80000000);
    Text(Help, 12, 12, 240, u"Sets the system boot order. The first device is tried first.", 13);
    // The sheet is centred (262 + 500 + 262 = 1024, 184 + 400 + 184 = 768) and covers the whole of
    // Button, which spans 460 to 680 across and 253 to 275 down. It is built in both scenes but
    // visible only in the frosted one.
    CElement *Sheet = Box(Root, 262, 184, 500, 400, 0x60FFFFFF);
    Sheet->SetFrosted(Frosted);
    Sheet->SetVisible(Frosted);
    Text(Sheet, 24, 24, 450, u"Save & Exit Setup", 20);
  }

  CScreenCompositor *Compositor = nullptr;
  SkBitmap Wallpaper;
};

void BM_SetupSceneRepaint(benchmark::State &State) {
  Scene Board(FALSE);
  // One 32-bit pixel for each screen pixel, 1024 * 768 * 4 = 3,145,728 bytes, so the copy moves as
  // much as one full frame.
  std::vector<UINT32> From((size_t)kWidth * kHeight, 0x204060), To(From.size());
  benchgoal::Timer Repaint, Copy;
  for (auto _ : State) {
    Repaint.Start();
    // Root spans the screen, so its own rectangle makes the whole frame dirty without a call to
    // Invalidate on any element.
    Board.Root->AddOwnDirtyRect();
    Board.Pass();
    Repaint.Stop();
    Copy.Start();
    std::memcpy(To.data(), From.data(), From.size() * 4);
    // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy.
    benchmark::ClobberMemory();
    Copy.Stop();
  }
  benchgoal::Report(State, Repaint.Seconds() / Copy.Seconds(), kRepaintGoal,
                    "x a memcpy of the frame");
}
BENCHMARK(BM_SetupSceneRepaint)->Unit(benchmark::kMillisecond);

void BM_OneButtonRepaint(benchmark::State &State) {
  Scene Board(FALSE);
  benchgoal::Timer Repaint;
  for (auto _ : State) {
    Repaint.Start();
    Board.Button->Invalidate();
    Board.Pass();
    Repaint.Stop();
  }
  // The timer adds up over the loop, so the total is divided by the iterations: 0.5 s over 1,000
  // of them is 500 us.
  benchgoal::Note(State, Repaint.Seconds() / (double)State.iterations() * 1e6,
                  "us per repaint of one button");
}
BENCHMARK(BM_OneButtonRepaint)->Unit(benchmark::kMicrosecond);

void BM_FrostedComposite(benchmark::State &State) {
  Scene Board(TRUE);
  benchgoal::Timer Repaint;
  for (auto _ : State) {
    Repaint.Start();
    // The dirty rectangle is only the button's 220 x 22, but it lies under the frosted sheet, and
    // that overlap is what this case measures. Moving row 5 or the sheet apart would change what
    // is timed.
    Board.Button->AddOwnDirtyRect();
    Board.Pass();
    Repaint.Stop();
  }
  benchgoal::Note(State, Repaint.Seconds() / (double)State.iterations() * 1e3,
                  "ms per frosted full-screen composite");
}
BENCHMARK(BM_FrostedComposite)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
