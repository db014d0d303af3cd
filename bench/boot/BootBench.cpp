// Power-on to booted on the default board, headless: each run starts
// orn-board as a user would (loader, libraries, static set-up, the boot in
// its child process) and takes the CPU time of the whole process tree from
// the kernel. The goal is under 20 ms of CPU.
//
// The driver's own share of that work comes from one run under callgrind
// (when valgrind is installed): the instructions executed in the driver's
// source folders against all the instructions of the run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchGoal.h"

extern char **environ;

namespace {

constexpr double kGoalMs = 20.0;

/// Runs a program to its end; its CPU time (user + system, children
/// included) in seconds, or a negative number when it did not end with 0.
double RunForCpu(const std::vector<std::string> &Arguments) {
  std::vector<char *> Argv;
  for (const std::string &A : Arguments) {
    Argv.push_back(const_cast<char *>(A.c_str()));
  }
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t Child = 0;
  int Error = posix_spawn(&Child, Argv[0], &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Error != 0) {
    return -1;
  }
  int Status = 0;
  rusage Usage{};
  // wait4 reports the child's own time and that of the children it waited for.
  if (wait4(Child, &Status, 0, &Usage) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
    return -1;
  }
  auto Seconds = [](const timeval &T) { return (double)T.tv_sec + (double)T.tv_usec * 1e-6; };
  return Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime);
}

std::vector<std::string> BoardCommand() {
  return {ORN_BOARD_EXE, "--headless", "--quiet"};
}

void BM_PowerOnToBooted(benchmark::State &State) {
  double Total = 0;
  for (auto _ : State) {
    double Cpu = RunForCpu(BoardCommand());
    if (Cpu < 0) {
      State.SkipWithError("orn-board did not boot (exit code not 0)");
      return;
    }
    State.SetIterationTime(Cpu);
    Total += Cpu;
  }
  benchgoal::Report(State, Total * 1e3 / (double)State.iterations(), kGoalMs,
                    "ms of CPU, power-on to booted");
}
// The mean of many runs smooths the scheduler's noise on a shared machine.
BENCHMARK(BM_PowerOnToBooted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

/// Whether a file named in callgrind_annotate's output lies in one of the
/// driver's folders (it names files under the working folder relative to it).
bool InDriverCode(std::string File) {
  static const char *kFolders[] = {"platform/", "engine/", "boot/",      "gfx/",   "gui/",
                                   "frontend/", "update/", "resources/", "driver/"};
  const std::string Source = ORN_SOURCE_DIR "/";
  if (File.rfind(Source, 0) == 0) {
    File = File.substr(Source.size());
  }
  for (const char *Folder : kFolders) {
    if (File.rfind(Folder, 0) == 0) {
      return true;
    }
  }
  return false;
}

/// Instructions of one callgrind profile: {driver's, all}.
std::pair<double, double> DriverInstructions(const std::string &Profile) {
  std::string Command =
      "callgrind_annotate --auto=no --inclusive=no --threshold=100 " + Profile + " 2>/dev/null";
  FILE *Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) {
    return {0, 0};
  }
  double Driver = 0, All = 0;
  char Buffer[4096];
  while (std::fgets(Buffer, sizeof(Buffer), Pipe) != nullptr) {
    std::istringstream In(Buffer);
    std::string Count, Rest;
    if (!(In >> Count) || Count.empty() || !std::isdigit((unsigned char)Count[0])) {
      continue;
    }
    std::string Digits;
    for (char C : Count) {
      if (std::isdigit((unsigned char)C)) {
        Digits += C;
      } else if (C != ',') {
        break;
      }
    }
    std::getline(In, Rest);
    if (Rest.find("PROGRAM TOTALS") != std::string::npos || Digits.empty()) {
      continue;
    }
    // "12,345 ( 1.2%)  file.cpp:Function [binary]"
    size_t Close = Rest.find(')');
    size_t Start =
        Close == std::string::npos ? std::string::npos : Rest.find_first_not_of(' ', Close + 1);
    double N = std::stod(Digits);
    All += N;
    if (Start != std::string::npos &&
        InDriverCode(Rest.substr(Start, Rest.find(':', Start) - Start))) {
      Driver += N;
    }
  }
  pclose(Pipe);
  return {Driver, All};
}

void BM_DriverShareOfTheBoot(benchmark::State &State) {
  if (std::system("command -v valgrind >/dev/null 2>&1") != 0) {
    State.SkipWithError("valgrind is not installed");
    return;
  }
  std::filesystem::path Dir =
      std::filesystem::temp_directory_path() / ("orn-boot-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(Dir);
  double Driver = 0, All = 0;
  for (auto _ : State) {
    std::vector<std::string> Command = {"/usr/bin/env", "valgrind", "--tool=callgrind",
                                        "--trace-children=yes",
                                        "--callgrind-out-file=" + (Dir / "cg.%p").string()};
    for (const std::string &A : BoardCommand()) {
      Command.push_back(A);
    }
    if (RunForCpu(Command) < 0) {
      State.SkipWithError("orn-board did not boot under callgrind");
      break;
    }
    for (const auto &Entry : std::filesystem::directory_iterator(Dir)) {
      auto [D, A] = DriverInstructions(Entry.path().string());
      Driver += D;
      All += A;
    }
  }
  std::filesystem::remove_all(Dir);
  benchgoal::Note(State, All > 0 ? 100.0 * Driver / All : 0,
                  "% of the boot's instructions in the driver's code (callgrind)");
  State.counters["instructions_M"] = All / 1e6;
}
BENCHMARK(BM_DriverShareOfTheBoot)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
