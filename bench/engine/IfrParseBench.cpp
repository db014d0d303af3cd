// The IFR parse against a memcpy of the same forms package. A synthetic form
// set of N questions (checkboxes, one-ofs with two options and numerics with a
// default, all in one varstore) is parsed into the engine tables as the loader
// does; the memcpy of the package's bytes is the floor it is measured against.
// The parse must stay within 20x that floor at every size, which also shows it
// grows linearly: a quadratic step shows as a ratio that climbs with N.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/BenchGoal.h"
#include "engine/FormSetLoad.h"
#include "engine/HiiHelpers.h"
#include "engine/Ifr.h"
#include "engine/SupportLib.h"
#include "engine/Tables.h"
#include "engine/VariableCache.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "sim/core/SimCore.h"
#include "tests/engine/IfrBuilder.h"

namespace {

using ifrtest::Bytes;
using ifrtest::IfrBuilder;

constexpr EFI_GUID kFormSet = {0x27A00001, 0x2222, 0x4333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kStore = {0x27A00010, 0x2222, 0x4333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr double kGoal = 20.0;

/// One form set, one form, Questions questions over a varstore of one byte each.
Bytes SyntheticFormSet(int Questions) {
  IfrBuilder B;
  B.FormSet(kFormSet, 2, 3);
  B.DefaultStore(4, 0);
  uint16_t StoreSize = (uint16_t)(Questions < 0xFFFF ? Questions + 1 : 0xFFFF);
  B.VarStore(kStore, 1, StoreSize, "Bench");
  B.Form(1, 5);
  for (int Q = 0; Q < Questions; Q++) {
    uint16_t Qid = (uint16_t)(Q + 1);
    uint16_t Offset = (uint16_t)(Q % StoreSize);
    uint16_t Prompt = (uint16_t)(0x100 + Q % 0x1000);
    switch (Q % 3) {
    case 0:
      B.Checkbox(Prompt, Prompt, Qid, 1, Offset, 0, EFI_IFR_CHECKBOX_DEFAULT);
      break;
    case 1:
      B.OneOfOrNumeric(false, Prompt, Qid, 1, Offset, 0, EFI_IFR_NUMERIC_SIZE_1, 0, 0, 0);
      B.Option(6, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 0);
      B.Option(7, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1);
      B.End();
      break;
    default:
      B.OneOfOrNumeric(true, Prompt, Qid, 1, Offset, 0, EFI_IFR_NUMERIC_SIZE_1, 0, 200, 1);
      B.Default(0, EFI_IFR_TYPE_NUM_SIZE_8, 10);
      B.End();
      break;
    }
  }
  B.End().End();
  return B.Package();
}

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
  Bytes Package = SyntheticFormSet(Questions);
  std::vector<uint8_t> Target(Package.size());
  sim::CoreInit(sim::CoreOptions());
  PlatformLibInit(nullptr, sim::SystemTable());
  benchgoal::Timer Parse;
  benchgoal::Timer Copy;
  for (auto _ : State) {
    Copy.Start();
    std::memcpy(Target.data(), Package.data(), Package.size());
    benchmark::ClobberMemory();
    Copy.Stop();
    Parse.Start();
    bool Ok = ParseAndAssemble(Package);
    Parse.Stop();
    if (!Ok) {
      State.SkipWithError("the synthetic form set did not parse");
      break;
    }
    if (PageTableGetRecord(1)->ControlCount != (UINT32)Questions) {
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
BENCHMARK(BM_IfrParse)->Arg(1000)->Arg(10000)->Arg(60000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
