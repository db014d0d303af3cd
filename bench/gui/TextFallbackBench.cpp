// The text layout's measure of a Latin line over the Latin face, with the
// font table holding only that face and with the CJK face beside it: a
// character the Latin face has never asks a second face, so the line costs
// the same either way. Goal: at most 1.1 times the Latin face alone (the
// margin is the timer's noise). A line that mixes in CJK characters is noted
// beside it, against the Latin line of the same length.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "bench/BenchGoal.h"
#include "gui/text/FontTable.h"
#include "gui/text/TextLayout.h"
#include "platform/UefiLib.h"
#include "sim/core/SimCore.h"

namespace {

constexpr double kGoal = 1.1;
constexpr int kPasses = 2000;
const EFI_GUID kLatinKey = {
    0x10131007, 0x9EDD, 0x469F, {0xA0, 0x7A, 0x6D, 0x87, 0x5C, 0x1F, 0xF8, 0x5F}};
const EFI_GUID kCjkKey = {
    0x5C617E2E, 0xB148, 0x41C2, {0xA6, 0xBA, 0x88, 0x6B, 0xC6, 0xA0, 0x94, 0x20}};

/// Enters the font file at Path under Key; FALSE when it cannot be read.
bool AddFont(const EFI_GUID &Key, const char *Path) {
  std::ifstream File(Path, std::ios::binary);
  std::vector<char> Bytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  auto *Block = static_cast<UINT8 *>(MemAlloc(Bytes.size()));
  if (Bytes.empty() || Block == nullptr) {
    return false;
  }
  CopyMem(Block, Bytes.data(), Bytes.size());
  return FontTableAdd(&Key, Block, Bytes.size()) == EFI_SUCCESS;
}

SkPaint LatinPaint() {
  SkPaint Paint;
  Paint.setTypeface(FontTableTypeface(&kLatinKey));
  Paint.setTextSize(14);
  Paint.setTextEncoding(SkPaint::kUTF16_TextEncoding);
  return Paint;
}

void BM_LatinLineWithTheCjkFaceInTheTable(benchmark::State &State) {
  sim::CoreInit(sim::CoreOptions());
  PlatformLibInit(nullptr, sim::SystemTable());
  const CHAR16 Latin[] = u"Network Configuration for Internet Flash: DHCP (Auto IP) 1.352 V";
  const CHAR16 Mixed[] = u"Network \u7F51\u7EDC Configuration \u8BBE\u7F6E Flash \u65E5\u672C"
                         u"\u8A9E \uD55C\uAD6D\uC5B4 DHCP (Auto IP) 1.352 V";
  const INT32 Length = (INT32)(sizeof(Latin) / sizeof(CHAR16)) - 1;
  const INT32 MixedLength = (INT32)(sizeof(Mixed) / sizeof(CHAR16)) - 1;
  benchgoal::Timer Alone, Beside, Fallback;
  INT32 Widths = 0;
  for (auto _ : State) {
    FontTableClear();
    if (!AddFont(kLatinKey, ORN_BOARD_LATIN_FONT)) {
      State.SkipWithError("no Latin font");
      break;
    }
    SkPaint Paint = LatinPaint();
    // A new face starts with an empty glyph cache: both sides measure a warm one.
    Widths += TextLayoutMeasureRun(Latin, Length, Paint);
    Alone.Start();
    for (int Pass = 0; Pass < kPasses; ++Pass) {
      Widths += TextLayoutMeasureRun(Latin, Length, Paint);
    }
    Alone.Stop();
    if (!AddFont(kCjkKey, ORN_BOARD_CJK_FONT)) {
      State.SkipWithError("no CJK font");
      break;
    }
    Widths += TextLayoutMeasureRun(Mixed, MixedLength, Paint);
    Beside.Start();
    for (int Pass = 0; Pass < kPasses; ++Pass) {
      Widths += TextLayoutMeasureRun(Latin, Length, Paint);
    }
    Beside.Stop();
    Fallback.Start();
    for (int Pass = 0; Pass < kPasses; ++Pass) {
      Widths += TextLayoutMeasureRun(Mixed, MixedLength, Paint);
    }
    Fallback.Stop();
  }
  benchmark::DoNotOptimize(Widths);
  FontTableClear();
  FontPurgeGlyphCaches();
  benchgoal::Report(State, Beside.Seconds() / Alone.Seconds(), kGoal,
                    "x the Latin face alone (a Latin line)");
  State.counters["mixed_vs_latin"] = Fallback.Seconds() / Beside.Seconds();
}
// Each iteration reads both fonts again; the timers take only the measures.
BENCHMARK(BM_LatinLineWithTheCjkFaceInTheTable)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
