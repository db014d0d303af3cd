// A 1,000-row vertical list on the hosted 1024 x 768 Graphics Output: Down
// on the last row in view, through the main loop, moves the focus to the
// next row and scrolls the list by one row (the key's pass, the 100 ms
// scroll animation's pass and the pass that paints it), against one full
// repaint of the same screen. Goal: the step costs less.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/BenchGoal.h"
#include "bench/gui/HostedScreen.h"
#include "gui/app/Application.h"
#include "gui/containers/PageContainer.h"
#include "gui/containers/ScrollPanel.h"
#include "gui/core/Element.h"
#include "gui/input/PointerRouter.h"
#include "tests/support/FrameworkRunner.h"

namespace {

constexpr int kRows = 1000;
constexpr INT32 kRowHeight = 30;
constexpr INT32 kListHeight = 690; // 23 rows in view
constexpr UINT32 kWidth = 1024;
constexpr UINT32 kHeight = 768;
constexpr double kGoal = 1.0;

UINT32 EFIAPI MapArrows(KEY_RECORD *Key) {
  return Key->ScanCode == SCAN_DOWN ? UI_KEY_DOWN : 0;
}

// The last row wholly in view gets the focus, with the list at its top.
void Rewind(CVerticalListContainer *List, const std::vector<CControl *> &Rows) {
  List->GetContent()->SetY(0);
  CApplication::GetInstance()->FocusElement(Rows[kListHeight / kRowHeight - 1]->GetElement());
  CApplication::GetInstance()->MainPass();
}

void BM_ListScrollByOneRow(benchmark::State &State) {
  benchgui::StartHostedScreen(kWidth, kHeight, MapArrows);
  gScaleX = 1.0f;
  gScaleY = 1.0f;
  CApplication *App = CApplication::GetInstance();
  CPointerRouter *Router = CPointerRouter::GetInstance();
  CElement *Root = PoolNew<CElement>();
  Root->SetWidth((INT32)kWidth);
  Root->SetHeight((INT32)kHeight);
  Root->SetBackgroundColour(0xFF202830);
  CVerticalListContainer *List = PoolNew<CVerticalListContainer>(Root);
  List->Release();
  CElement *Outer = List->GetElement();
  Outer->SetX(100);
  Outer->SetY(40);
  Outer->SetWidth(800);
  Outer->SetHeight(kListHeight);
  std::vector<CControl *> Rows;
  for (int Index = 0; Index < kRows; ++Index) {
    CControl *Row = PoolNew<CControl>(List->GetChildHost());
    Row->Release();
    CElement *E = Row->GetElement();
    E->SetWidth(780);
    E->SetHeight(kRowHeight);
    E->SetBackgroundColour(Index % 2 == 0 ? 0xFF405060 : 0xFF506070);
    Row->SetFocusable(TRUE);
    Row->SetState(CONTROL_STATE_NORMAL);
    Row->JoinFocusChains();
    Rows.push_back(Row);
  }
  Router->root = Root;
  if (!support::AttachCompositor(Root)) {
    State.SkipWithError("no screen compositor");
  }
  App->MainPass();
  Rewind(List, Rows);

  KEY_RECORD Down = {};
  Down.ScanCode = SCAN_DOWN;
  benchgoal::Timer Step;
  benchgoal::Timer Repaint;
  int Scrolled = 0;
  for (auto _ : State) {
    if (Router->focusChain.GetFocusedElement() == Rows.back()->GetElement()) {
      Rewind(List, Rows);
    }
    INT32 Before = List->GetContent()->GetY();
    sim::PushKey(Down);
    Step.Start();
    App->MainPass(); // reads Down: the focus moves, the scroll starts
    sim::Step(100 * 10000);
    App->MainPass(); // the scroll animation ends
    App->MainPass(); // paints what moved
    Step.Stop();
    Scrolled += List->GetContent()->GetY() == Before - kRowHeight ? 1 : 0;
    Repaint.Start();
    benchgui::InvalidateAll(Root);
    App->MainPass();
    Repaint.Stop();
  }
  if (Scrolled != (int)State.iterations()) {
    State.SkipWithError("a step did not scroll the list by one row");
  }
  benchgui::StopHostedScreen(Root);
  benchgoal::Report(State, Step.Seconds() / Repaint.Seconds(), kGoal, "x one full repaint");
}
BENCHMARK(BM_ListScrollByOneRow)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
