// The IFR parse against a memcpy of the same forms package. A synthetic form
// set of N questions (checkboxes, one-ofs with two options and numerics with a
// default, all in one varstore; in one form, or in forms of 100 behind REFs)
// is parsed into the engine tables as the loader does; the memcpy of the package's bytes is the
// floor it is measured against. The parse must stay within 20x that floor at every size, which also
// shows it grows linearly: a quadratic step shows as a ratio that climbs with N.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/BenchGoal.h"
#include "engine/ifr/FormSetLoad.h"
#include "engine/HiiHelpers.h"
#include "engine/ifr/Ifr.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "sim/core/SimCore.h"
#include "tests/engine/IfrSynthetic.h"

namespace {

using ifrtest::Bytes;
using ifrtest::SyntheticFormCount;
using ifrtest::SyntheticFormSet;

constexpr double kGoal = 20.0;

/// Parses the package as the only form set and assembles the tables; false on any failure.
bool ParseAndAssemble(const Bytes &Package) {
  gFormSetCount = 2; // the package's row and the main page's
  gFormSetTable = static_cast<FORM_SET_INFO *>(MemAllocZeroed(2 * sizeof(FORM_SET_INFO)));
  UINT8 *Copy = static_cast<UINT8 *>(MemAlloc(Package.size()));
  std::memcpy(Copy, Package.data(), Package.size());
  gFormSetTable[0].FormsPackage = Copy;
  gFormSetTable[0].HiiHandle = 0xA000;
  bool Ok = IfrParseFormSet(&gFormSetTable[0]) == EFI_SUCCESS &&
            FormTablesBuildGuidTable() == EFI_SUCCESS &&
            FormTablesBuildVariableTable() == EFI_SUCCESS &&
            FormTablesBuildPageArea() == EFI_SUCCESS;
  return Ok;
}

void Cleanup() {
  VarCacheFree();
  FormSetLoadCleanup();
  HiiHelpersCleanup();
  SupportLibCleanup();
}

void BM_IfrParse(benchmark::State &State) {
  int Questions = (int)State.range(0);
  int PerForm = (int)State.range(1);
  Bytes Package = SyntheticFormSet(Questions, PerForm);
  std::vector<uint8_t> Target(Package.size());
  sim::CoreInit(sim::CoreOptions());
  PlatformLibInit(nullptr, sim::SystemTable());
  benchgoal::Timer Parse;
  benchgoal::Timer Copy;
  for (auto _ : State) {
    Copy.Start();
    std::memcpy(Target.data(), Package.data(), Package.size());
    // The copy's bytes escape, so the compiler must make every one of them.
    benchmark::DoNotOptimize(Target.data());
    benchmark::ClobberMemory();
    Copy.Stop();
    Parse.Start();
    bool Ok = ParseAndAssemble(Package);
    Parse.Stop();
    if (!Ok) {
      State.SkipWithError("the synthetic form set did not parse");
      break;
    }
    UINT32 Controls = 0;
    for (UINT32 Page = 1; Page < PageTableGetCount(); Page++) {
      Controls += PageTableGetRecord(Page)->ControlCount;
    }
    int Forms = SyntheticFormCount(Questions, PerForm);
    if (Controls != (UINT32)(Questions + Forms - 1)) {
      State.SkipWithError("the parse lost controls");
      break;
    }
    State.PauseTiming();
    Cleanup();
    State.ResumeTiming();
  }
  Cleanup();
  sim::CoreShutdown();
  State.SetBytesProcessed((int64_t)State.iterations() * (int64_t)Package.size());
  State.counters["ns_per_question"] =
      Parse.Seconds() * 1e9 / (double)State.iterations() / Questions;
  benchgoal::Report(State, Parse.Seconds() / Copy.Seconds(), kGoal, "x memcpy of the package");
}
// Questions, and questions per form (0: all in one form).
BENCHMARK(BM_IfrParse)
    ->ArgNames({"questions", "per_form"})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({60000, 0})
    ->Args({1000, 100})
    ->Args({10000, 100})
    ->Args({60000, 100})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
