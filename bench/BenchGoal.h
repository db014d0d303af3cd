// How a benchmark states its goal, so that scripts/bench can print every
// figure beside its goal without knowing the benchmark:
//
//   benchgoal::Report(State, Figure, Goal, "x memcpy");
//
// sets the user counters "figure" and "goal" and the label "goal: <unit>".
// scripts/bench reads the JSON of every benchmark program and prints one line
// per run that carries a goal: its figure, the goal, and whether the figure
// stays at or under it. Lower is better for every goal (a ratio to a baseline,
// a CPU time). A figure shown beside the goals without one of its own (the
// driver's share of a boot) uses benchgoal::Note: the counter "figure" and
// the label "note: <unit>".
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <string>

namespace benchgoal {

/// The figure of one run against its goal (the figure must stay at or under the goal).
inline void Report(benchmark::State &State, double Figure, double Goal, const std::string &Unit) {
  State.counters["figure"] = Figure;
  State.counters["goal"] = Goal;
  State.SetLabel("goal: " + Unit);
}

/// A figure for the summary that has no goal of its own.
inline void Note(benchmark::State &State, double Figure, const std::string &Unit) {
  State.counters["figure"] = Figure;
  State.SetLabel("note: " + Unit);
}

/// CPU time of this thread, in seconds.
inline double ThreadCpuSeconds() {
  timespec Now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
  return (double)Now.tv_sec + (double)Now.tv_nsec * 1e-9;
}

/// Sums the CPU time of the stretches between Start and Stop, for two pieces
/// of work measured side by side within one benchmark.
class Timer {
public:
  void Start() { Began = ThreadCpuSeconds(); }
  void Stop() { Total += ThreadCpuSeconds() - Began; }
  double Seconds() const { return Total; }

private:
  double Began = 0;
  double Total = 0;
};

} // namespace benchgoal
