// One key press, from the hosted keyboard to the screen, on a tree of 2,000
// elements: the main-loop pass that reads Down and moves the focus to the
// next of 1,960 focusable elements, then the pass that paints what changed,
// against one full repaint of the same tree. Goal: the key costs less.
//
// The screen compositor paints on the hosted 1024 x 768 Graphics Output: the
// key's pass composites what the focus change made dirty; the full repaint
// renders and composites every element again.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/BenchGoal.h"
#include "bench/gui/HostedScreen.h"
#include "gui/app/Application.h"
#include "gui/core/Element.h"
#include "gui/input/PointerRouter.h"
#include "tests/support/FrameworkRunner.h"

namespace {

constexpr int kGroups = 40;
constexpr int kPerGroup = 49; // 40 groups of 1 + 49: 2,000 elements
constexpr UINT32 kWidth = 1024;
constexpr UINT32 kHeight = 768;
constexpr UINT32 kKeyDown = 4;
constexpr double kGoal = 1.0;

/// A focusable element: Down moves the focus on; the focus shows in its colour.
class CKeyLeaf : public CElement {
public:
  using CElement::CElement;
  BOOLEAN OnKey(UINT32 Key) override {
    if (Key != kKeyDown) {
      return FALSE;
    }
    CFocusChain *Chain = &CPointerRouter::GetInstance()->focusChain;
    CElement *Next = nullptr;
    Chain->Navigate(FOCUS_NAV_NEXT, &Next);
    if (Next == nullptr) {
      Chain->Navigate(FOCUS_NAV_FIRST_ENABLED, &Next);
    }
    Chain->SetFocus(Next);
    return TRUE;
  }
  void OnFocusGained() override { Show(0xFFF2B700); }
  void OnFocusLost() override { Show(0xFF808080); }

private:
  void Show(UINT32 Colour) { SetBackgroundColour(Colour); }
};

UINT32 EFIAPI MapDown(KEY_RECORD *Key) {
  return Key->ScanCode == SCAN_DOWN ? kKeyDown : 0;
}

void BM_KeyPressToComposite(benchmark::State &State) {
  benchgui::StartHostedScreen(kWidth, kHeight, MapDown);
  CApplication *App = CApplication::GetInstance();
  CPointerRouter *Router = CPointerRouter::GetInstance();
  CElement *Root = PoolNew<CElement>();
  Root->SetWidth((INT32)kWidth);
  Root->SetHeight((INT32)kHeight);
  for (int Group = 0; Group < kGroups; ++Group) {
    CElement *Parent = PoolNew<CElement>(Root);
    Parent->SetY(Group * 19);
    Parent->SetWidth((INT32)kWidth);
    Parent->SetHeight(19);
    for (int Index = 0; Index < kPerGroup; ++Index) {
      CElement *Leaf = PoolNew<CKeyLeaf>(Parent);
      Leaf->SetX(Index * 20);
      Leaf->SetWidth(20);
      Leaf->SetHeight(19);
      Leaf->SetBackgroundColour(0xFF808080);
      App->AddToFocusChains(Leaf, TRUE);
    }
  }
  Router->root = Root;
  if (!support::AttachCompositor(Root)) {
    State.SkipWithError("no screen compositor");
  }
  App->FocusFirst();
  App->MainPass();

  KEY_RECORD Down = {};
  Down.ScanCode = SCAN_DOWN;
  benchgoal::Timer Key;
  benchgoal::Timer Repaint;
  int Moves = 0;
  for (auto _ : State) {
    sim::PushKey(Down);
    FOCUS_NODE *Before = Router->focusChain.focused;
    Key.Start();
    App->MainPass(); // reads and dispatches the key
    App->MainPass(); // paints what it changed
    Key.Stop();
    Moves += Router->focusChain.focused != Before ? 1 : 0;
    Repaint.Start();
    benchgui::InvalidateAll(Root);
    App->MainPass();
    Repaint.Stop();
  }
  if (Moves != (int)State.iterations()) {
    State.SkipWithError("a key did not move the focus");
  }
  benchgui::StopHostedScreen(Root);
  benchgoal::Report(State, Key.Seconds() / Repaint.Seconds(), kGoal, "x one full repaint");
}
BENCHMARK(BM_KeyPressToComposite)->Unit(benchmark::kMicrosecond);

} // namespace
