// The graphical setup's start on the default board at 1024 x 768: from the
// shell taking the screen (desktop, shared pages, fonts from the board's
// volume) through the setup pages' entry (the engine's forms, the variable
// cache, Advanced Mode built and shown) to Advanced Mode's first full frame
// on the memory GOP, in CPU time (goal 100 ms); and a full repaint of that
// screen against a memcpy of the frame (goal 5x).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/BenchGoal.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/shell/SetupPages.h"
#include "frontend/shell/ShellInternal.h"
#include "gfx/SkGlyphCache.h"
#include "gui/app/Application.h"
#include "gui/core/Element.h"
#include "gui/core/Widget.h"
#include "gui/render/Compositor.h"
#include "gui/render/FrameBuffer.h"
#include "platform/UefiLib.h"
#include "sim/board/Board.h"
#include "sim/console/Console.h"
#include "sim/core/SimCore.h"
#include "sim/gop/Gop.h"
#include "sim/hii/Hii.h"
#include "sim/runtime/SimRuntime.h"

namespace {

constexpr double kFirstFrameGoalMs = 100.0;
constexpr double kRepaintGoal = 5.0;

/// The hosted board with its consoles at 1024 x 768 and the shell's screen state.
class Board {
public:
  Board() {
    sim::CoreInit(sim::CoreOptions());
    sim::RuntimeInit();
    sim::InstallHii();
    PlatformLibInit(nullptr, sim::SystemTable());
    sim::ConsoleOptions Options;
    Options.Gop.Modes = {{1024, 768}};
    Options.Gop.StartMode = 0;
    sim::InstallConsoles(Options);
    sim::SetUpDefaultBoard(sim::BoardOptions());
    gGopProtocol = sim::GopProtocol();
    gScreenWidth = 1024;
    gScreenHeight = 768;
    CFrameBuffer *Frame = CFrameBuffer::GetInstance();
    Frame->gop = gGopProtocol;
    Frame->screenWidth = gScreenWidth;
    Frame->screenHeight = gScreenHeight;
  }
};

/// One machine for the whole run: the framework's singletons outlive a
/// machine, so they must not see a second one.
void BootMachine() {
  static Board *Machine = new Board();
  (void)Machine;
}

/// DEL at POST up to Advanced Mode's first frame. The engine's setup state is
/// loaded at the first entry only (as on the board, where a later entry in
/// the same boot keeps it), so the first run is the worst.
void OpenToFirstFrame() {
  ShellOpenSetupScreen();
  EnterSetupPages();
  CApplication::GetInstance()->MainPass();
}

void BM_DelToSetupFirstFrame(benchmark::State &State) {
  BootMachine();
  double Worst = 0;
  for (auto _ : State) {
    double Start = benchgoal::ThreadCpuSeconds();
    OpenToFirstFrame();
    double Ms = (benchgoal::ThreadCpuSeconds() - Start) * 1000.0;
    Worst = Ms > Worst ? Ms : Worst;
    State.PauseTiming();
    ShellCloseSetupScreen();
    SkGlyphCache::SetCacheUsed(0);
    State.ResumeTiming();
  }
  benchgoal::Report(State, Worst, kFirstFrameGoalMs, "ms CPU, first frame");
}
BENCHMARK(BM_DelToSetupFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

double mMemcpySeconds = 0;

void BM_FrameMemcpy(benchmark::State &State) {
  std::vector<uint32_t> From(1024 * 768, 0x11223344), To(1024 * 768);
  double Start = benchgoal::ThreadCpuSeconds();
  int64_t Runs = 0;
  for (auto _ : State) {
    std::memcpy(To.data(), From.data(), From.size() * 4);
    benchmark::DoNotOptimize(To.data());
    ++Runs;
  }
  mMemcpySeconds = (benchgoal::ThreadCpuSeconds() - Start) / (double)Runs;
}
BENCHMARK(BM_FrameMemcpy);

/// The whole screen dirty, then one pass: the compositor composites every
/// pixel of the page from the element caches and copies the frame to the GOP.
void RepaintWholeScreen(CElement *Root) {
  CScreenCompositor::GetInstance()->AddDirtyRect(Root);
  CApplication::GetInstance()->MainPass();
}

/// Whether a repaint rewrites every pixel: the GOP frame is set to the
/// complement of the first frame, and one repaint must bring all of it back.
bool RepaintDrawsEveryPixel(CElement *Root) {
  uint32_t *Pixels = sim::FramePixels();
  size_t Count = (size_t)sim::FrameWidth() * sim::FrameHeight();
  std::vector<uint32_t> Expected(Pixels, Pixels + Count);
  for (size_t Index = 0; Index < Count; ++Index) {
    Pixels[Index] = ~Expected[Index] & 0x00FFFFFFu;
  }
  RepaintWholeScreen(Root);
  return std::memcmp(Pixels, Expected.data(), Count * 4) == 0;
}

void BM_SetupFullRepaint(benchmark::State &State) {
  BootMachine();
  OpenToFirstFrame();
  CElement *Root = CDesktop::GetInstance()->mScreenRoot;
  if (!RepaintDrawsEveryPixel(Root)) {
    ShellCloseSetupScreen();
    State.SkipWithError("a full repaint left pixels of the frame undrawn");
    return;
  }
  uint64_t Frames = 0;
  double Start = benchgoal::ThreadCpuSeconds();
  int64_t Runs = 0;
  for (auto _ : State) {
    uint64_t Before = sim::FrameGeneration();
    RepaintWholeScreen(Root);
    Frames += sim::FrameGeneration() != Before ? 1 : 0;
    ++Runs;
  }
  double Seconds = (benchgoal::ThreadCpuSeconds() - Start) / (double)Runs;
  ShellCloseSetupScreen();
  if ((int64_t)Frames != Runs) {
    State.SkipWithError("a repaint did not reach the frame buffer");
    return;
  }
  if (mMemcpySeconds > 0) {
    benchgoal::Report(State, Seconds / mMemcpySeconds, kRepaintGoal, "x memcpy");
  }
}
BENCHMARK(BM_SetupFullRepaint)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
