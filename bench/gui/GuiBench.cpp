// One loop pass of the widget framework over a tree of 2,000 elements while
// 50 animations run (the animation step moves their elements, whose listeners
// then run as deferred updates, and a walk collects the dirty elements),
// against a plain walk over the same tree. Goal: within 3x of the plain walk.
#include <benchmark/benchmark.h>

#include "bench/BenchGoal.h"
#include "gui/core/Animation.h"
#include "gui/core/Element.h"
#include "gui/port/Clock.h"
#include "platform/Hardware.h"
#include "platform/UefiLib.h"
#include "sim/board/Board.h"
#include "sim/core/SimCore.h"

namespace {

constexpr int kGroups = 40;
constexpr int kPerGroup = 49; // 40 groups of 1 + 49: 2,000 elements
constexpr int kAnimations = 50;
constexpr double kGoal = 3.0;

/// Moves one element with its animation.
class CMover : public CAnimationSink {
public:
  void Started(UINT32) override {}
  void Finished(UINT32) override {}
  // The cast drops the fraction, so X moves in whole pixels: a value of 0.257 gives 51.4 and sets
  // X to 51.
  void Progress(UINT32, double Value) override { Target->SetX((INT32)(Value * 200)); }
  CElement *Target = nullptr;
};

// One listener serves all 50 moving elements. Its count is how BM_LoopPass learns that the
// animations really moved something.
class CMoveListener : public CDeferredUpdate {
public:
  void Update() override { ++Updates; }
  UINT64 Updates = 0;
};

// The yardstick: it visits every element and reads one field. The sum is returned so that the
// visits have a result the compiler must produce.
UINT64 PlainWalk(const CElement *Element) {
  UINT64 Sum = (UINT64)Element->GetX();
  for (const CElement *Child = Element->GetFirstChild(); Child != nullptr;
       Child = Child->GetNextSibling()) {
    Sum += PlainWalk(Child);
  }
  return Sum;
}

UINT64 CollectDirty(const CElement *Element) {
  // An element counts only when it is both dirty and visible, but the walk goes into the children
  // either way and clears no flag, so each pass covers the same tree as PlainWalk.
  UINT64 Dirty = Element->IsDirty() && Element->GetVisible() ? 1 : 0;
  for (const CElement *Child = Element->GetFirstChild(); Child != nullptr;
       Child = Child->GetNextSibling()) {
    Dirty += CollectDirty(Child);
  }
  return Dirty;
}

void BM_LoopPass(benchmark::State &State) {
  sim::CoreInit(sim::CoreOptions());
  PlatformLibInit(nullptr, sim::SystemTable());
  HardwareAccessReset();
  sim::InstallHardwareModel();
  TscTicksPerSecond();

  CElement *Root = PoolNew<CElement>();
  CElement *Leaves[kGroups * kPerGroup];
  int Count = 0;
  for (int Group = 0; Group < kGroups; ++Group) {
    CElement *Parent = PoolNew<CElement>(Root);
    for (int Index = 0; Index < kPerGroup; ++Index) {
      CElement *Leaf = PoolNew<CElement>(Parent);
      Leaf->SetWidth(20);
      Leaf->SetHeight(20);
      Leaves[Count++] = Leaf;
    }
  }
  // The animations keep pointers to these stack objects, so they must be deleted before this
  // function returns.
  CMover Movers[kAnimations];
  CAnimation *Animations[kAnimations];
  CMoveListener *Listener = PoolNew<CMoveListener>();
  for (int Index = 0; Index < kAnimations; ++Index) {
    // Count is 1960, so the step is 39 and the last index is 49 * 39 = 1911: fifty different
    // leaves, spread from the first group to the last.
    Movers[Index].Target = Leaves[Index * (Count / kAnimations)];
    Movers[Index].Target->AddListener(Listener, ELEMENT_NOTIFY_X);
    Animations[Index] = PoolNew<CAnimation>();
    Animations[Index]->mSink = &Movers[Index];
    // Durations run from 1000 to 1490, so animations started together do not all reach their end
    // in the same pass.
    Animations[Index]->mState.Duration = 1000 + 10 * Index;
    Animations[Index]->mState.Loop = 1;
    Animations[Index]->Start();
  }

  CAnimationManager *Manager = CAnimationManager::GetInstance();
  CDeferredUpdateList *Deferred = CDeferredUpdateList::GetInstance();
  benchgoal::Timer Pass;
  benchgoal::Timer Walk;
  UINT64 Sink = 0;
  for (auto _ : State) {
    sim::Step(16 * 10000); // one frame of virtual time, outside the measure
    Pass.Start();
    // The order matters: the tick moves elements, the moves queue the listener, RunPending runs
    // it, and only then does the walk look for dirty elements. A pass without a tick request still
    // does the last two steps.
    if (Manager->TakeTickRequest()) {
      Manager->OnEvent();
    }
    Deferred->RunPending();
    Sink += CollectDirty(Root);
    Pass.Stop();
    Walk.Start();
    Sink += PlainWalk(Root);
    Walk.Stop();
  }
  benchmark::DoNotOptimize(Sink);
  if (Listener->Updates == 0) {
    State.SkipWithError("the animations moved nothing");
  }
  // Animations go first, while their movers' targets still exist. All pool objects are given back
  // before PlatformLibDone, and the simulated core is shut down last.
  for (CAnimation *Animation : Animations) {
    PoolDelete(Animation);
  }
  Root->Release();
  Listener->Release();
  HardwareAccessReset();
  PlatformLibDone();
  sim::CoreShutdown();
  benchgoal::Report(State, Pass.Seconds() / Walk.Seconds(), kGoal, "x a plain walk of the tree");
}
// The row's own time covers the whole iteration, sim::Step included; only the two timers feed the
// figure that is held against the goal.
BENCHMARK(BM_LoopPass)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
