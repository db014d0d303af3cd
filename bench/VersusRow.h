// A benchmark row that measures our code beside another implementation doing
// the same work. The two run by turns inside one loop, so a busy machine slows
// both alike; the row's own time is ours, and it reports ours_us, theirs_us,
// and through benchgoal::Report our time over theirs beside the goal it must
// stay under, so scripts/bench checks it with every other goal.
#pragma once

#include <benchmark/benchmark.h>

#include "bench/BenchGoal.h"

#include <chrono>
#include <functional>

inline void VersusRow(benchmark::State &State, const std::function<void()> &Ours,
                      const std::function<void()> &Theirs, double Goal) {
  using Clock = std::chrono::steady_clock;
  double OursTotal = 0, TheirsTotal = 0;
  for (auto _ : State) {
    Clock::time_point Start = Clock::now();
    Ours();
    Clock::time_point Middle = Clock::now();
    Theirs();
    Clock::time_point End = Clock::now();
    double OursSeconds = std::chrono::duration<double>(Middle - Start).count();
    OursTotal += OursSeconds;
    TheirsTotal += std::chrono::duration<double>(End - Middle).count();
    State.SetIterationTime(OursSeconds);
  }
  double Runs = State.iterations() > 0 ? static_cast<double>(State.iterations()) : 1;
  State.counters["ours_us"] = 1e6 * OursTotal / Runs;
  State.counters["theirs_us"] = 1e6 * TheirsTotal / Runs;
  benchgoal::Report(State, TheirsTotal > 0 ? OursTotal / TheirsTotal : 0, Goal,
                    "x the other implementation");
}
