// The kit's hot paths on a 1920 x 1080 frame (and a few interface-sized
// shapes and text), beside cairo doing the same work (goal: ahead of it, a
// ratio under 1) and, for source-over, beside memcpy of the frame (goal 3).
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "gfx/SkBlurMaskFilter.h"
#include "gfx/SkCanvas.h"
#include "gfx/SkFontHost.h"
#include "gfx/SkStream.h"
#include "bench/VersusRow.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The bench has no firmware pool: the kit's memory port goes to the C heap.
struct HeapPort {
  // The constructor runs during static initialisation, because gHeapPort is a namespace-scope
  // object, so the port is in place before any benchmark allocates a bitmap. Port is static
  // because SkSetMemoryPort is handed its address, which has to stay valid after the constructor
  // returns.
  HeapPort() {
    static const SkMemoryPort Port = {[](size_t Size) { return std::malloc(Size); },
                                      [](void *Block) { std::free(Block); }};
    SkSetMemoryPort(&Port);
  }
} gHeapPort;

// A kit bitmap with a canvas that draws into it. It is cleared once, here, so the runs of a
// benchmark draw over each other's result. Canvas is declared after Bitmap and is therefore
// destroyed first.
struct Frame {
  SkBitmap Bitmap;
  SkCanvas Canvas;
  explicit Frame(int W = kWidth, int H = kHeight, SkColor Clear = 0xFF204060) {
    Bitmap.setConfig(SkBitmap::kARGB_8888_Config, W, H);
    Bitmap.allocPixels();
    Bitmap.eraseColor(Clear);
    Canvas.setBitmapDevice(Bitmap);
  }
};

SkBitmap Picture(bool Opaque) {
  SkBitmap B;
  B.setConfig(SkBitmap::kARGB_8888_Config, kWidth, kHeight);
  B.allocPixels();
  for (int Y = 0; Y < kHeight; ++Y) {
    for (int X = 0; X < kWidth; ++X) {
      // Without Opaque the alpha climbs along both axes and wraps at 256, so the picture holds
      // every level from clear to solid: at X = 200, Y = 100 it is 300 & 0xFF = 44. The colour is
      // premultiplied by it, which takes the blue of 0x80 (128) down to about 22 there.
      unsigned A = Opaque ? 255 : static_cast<unsigned>((X + Y) & 0xFF);
      *B.getAddr32(X, Y) = SkPremultiplyARGBInline(A, X & 0xFF, Y & 0xFF, 0x80);
    }
  }
  // The flag has to agree with the pixels written above: with Opaque every alpha is 255, so a blit
  // may treat the picture as a plain copy.
  B.setIsOpaque(Opaque);
  return B;
}

// cairo on image surfaces of the same sizes (ARGB32 premultiplied, the same layout).
struct CairoFrame {
  cairo_surface_t *Surface;
  cairo_t *Cr;
  CairoFrame(int W = kWidth, int H = kHeight) {
    Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    // The context takes its own reference to the surface, so the destructor gives back both. A new
    // image surface starts fully transparent, unlike Frame, which starts in an opaque colour.
    Cr = cairo_create(Surface);
  }
  ~CairoFrame() {
    cairo_destroy(Cr);
    cairo_surface_destroy(Surface);
  }
};

cairo_surface_t *CairoPicture(bool Opaque) {
  SkBitmap B = Picture(Opaque);
  // RGB24 has no alpha channel, which lets cairo treat the opaque picture as a copy too; with
  // ARGB32 it would have to consider alpha. The caller owns the returned surface.
  cairo_surface_t *S = cairo_image_surface_create(Opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                  kWidth, kHeight);
  // cairo wants a flush before its pixels are touched directly and mark_dirty afterwards. The copy
  // goes row by row because cairo chooses the stride, which need not equal kWidth * 4.
  cairo_surface_flush(S);
  for (int Y = 0; Y < kHeight; ++Y) {
    std::memcpy(cairo_image_surface_get_data(S) + Y * cairo_image_surface_get_stride(S),
                B.getAddr32(0, Y), kWidth * 4);
  }
  cairo_surface_mark_dirty(S);
  return S;
}

constexpr double kCairoGoal = 1.0;
constexpr double kMemcpyGoal = 3.0;

// Both buffers are written in full when they are constructed, so the first timed copy does not pay
// for first touching their pages. One copy moves 1920 * 1080 * 4 = 8,294,400 bytes, the size of a
// Frame's pixels.
std::vector<uint32_t> gMemcpySrc(kWidth *kHeight, 0x12345678), gMemcpyDst(kWidth *kHeight);

void FrameMemcpy() {
  std::memcpy(gMemcpyDst.data(), gMemcpySrc.data(), gMemcpySrc.size() * 4);
  benchmark::DoNotOptimize(gMemcpyDst.data());
}

void BM_SolidFillVsCairo(benchmark::State &State) {
  Frame F;
  CairoFrame C;
  SkPaint P;
  P.setColor(0xFF336699);
  VersusRow(
      State,
      [&] {
        F.Canvas.drawRect(SkRect::MakeWH(kWidth, kHeight), P);
        benchmark::DoNotOptimize(F.Bitmap.getPixels());
      },
      [&] {
        // The same colour as 0xFF336699 on our side: 0x33 / 255 = 0.2, 0x66 / 255 = 0.4 and 0x99 /
        // 255 = 0.6.
        cairo_set_source_rgb(C.Cr, 0.2, 0.4, 0.6);
        cairo_paint(C.Cr);
        // The flush makes cairo finish any pending drawing inside its own timed stretch.
        cairo_surface_flush(C.Surface);
      },
      kCairoGoal);
}
// VersusRow reports only our stretch through SetIterationTime. Without UseManualTime the row would
// show the time of both sides together.
BENCHMARK(BM_SolidFillVsCairo)->UseManualTime();

/// A full-frame bitmap drawn at the origin: opaque (a copy) or with alpha (source-over).
void BlitVsCairo(benchmark::State &State, bool Opaque) {
  Frame F;
  SkBitmap Src = Picture(Opaque);
  CairoFrame C;
  cairo_surface_t *CairoSrc = CairoPicture(Opaque);
  VersusRow(
      State,
      [&] {
        F.Canvas.drawBitmap(Src, 0, 0);
        benchmark::DoNotOptimize(F.Bitmap.getPixels());
      },
      [&] {
        // A new context uses the OVER operator, so this paint blends the alpha picture and matches
        // drawBitmap with a default paint.
        cairo_set_source_surface(C.Cr, CairoSrc, 0, 0);
        cairo_paint(C.Cr);
        cairo_surface_flush(C.Surface);
      },
      kCairoGoal);
  // This drops only the reference from CairoPicture. The context still holds the surface as its
  // source until C is destroyed on return.
  cairo_surface_destroy(CairoSrc);
}

void BM_OpaqueBlitVsCairo(benchmark::State &State) {
  BlitVsCairo(State, true);
}
BENCHMARK(BM_OpaqueBlitVsCairo)->UseManualTime();

void BM_SourceOverFullScreenVsCairo(benchmark::State &State) {
  BlitVsCairo(State, false);
}
BENCHMARK(BM_SourceOverFullScreenVsCairo)->UseManualTime();

void BM_SourceOverFullScreenVsMemcpy(benchmark::State &State) {
  Frame F;
  SkBitmap Src = Picture(false);
  VersusRow(
      State,
      [&] {
        F.Canvas.drawBitmap(Src, 0, 0);
        benchmark::DoNotOptimize(F.Bitmap.getPixels());
      },
      FrameMemcpy, kMemcpyGoal);
}
BENCHMARK(BM_SourceOverFullScreenVsMemcpy)->UseManualTime();

void BM_AntiAliasedRoundRectVsCairo(benchmark::State &State) {
  Frame F(512, 400);
  CairoFrame C(512, 400);
  SkPaint P;
  P.setAntiAlias(true);
  P.setColor(0xC0FFFFFF);
  // The half-pixel origin puts all four straight edges in the middle of a pixel (50.5 to 450.5
  // across, 50.5 to 350.5 down), so the edges need anti-aliasing as well as the corners. The
  // values repeat those given to drawRoundRect.
  const double X = 50.5, Y = 50.5, W = 400, H = 300, R = 12, Pi = 3.14159265358979;
  VersusRow(
      State,
      [&] {
        F.Canvas.drawRoundRect(SkRect::MakeXYWH(50.5f, 50.5f, 400, 300), 12, 12, P);
        benchmark::DoNotOptimize(F.Bitmap.getPixels());
      },
      [&] {
        cairo_new_path(C.Cr);
        // With y pointing down, the arcs run clockwise from the top right corner. cairo_arc first
        // draws a line from the current point to its start, which supplies the right, bottom and
        // left edges; closing the path adds the top one.
        cairo_arc(C.Cr, X + W - R, Y + R, R, -Pi / 2, 0);
        cairo_arc(C.Cr, X + W - R, Y + H - R, R, 0, Pi / 2);
        cairo_arc(C.Cr, X + R, Y + H - R, R, Pi / 2, Pi);
        cairo_arc(C.Cr, X + R, Y + R, R, Pi, 3 * Pi / 2);
        cairo_close_path(C.Cr);
        // An alpha of 0.75 stands beside our 0xC0, which is 192 / 255, or about 0.753.
        cairo_set_source_rgba(C.Cr, 1, 1, 1, 0.75);
        cairo_fill(C.Cr);
        cairo_surface_flush(C.Surface);
      },
      kCairoGoal);
}
BENCHMARK(BM_AntiAliasedRoundRectVsCairo)->UseManualTime();

// cairo has no blur; the nearest it offers is a box filter by downscale and
// upscale, which is what applications fall back to.
void BM_BlurVsCairoScaling(benchmark::State &State) {
  Frame F(512, 400);
  SkPaint P;
  P.setColor(0xFF000000);
  // Create returns a reference of its own and the paint takes another; the unref drops the first,
  // leaving the paint as the filter's owner.
  P.setMaskFilter(SkBlurMaskFilter::Create(8, SkBlurMaskFilter::kNormal_BlurStyle))->unref();
  CairoFrame C(512, 400);
  // The 400 x 300 rectangle with a margin of 8 on each side, room for the soft edge. Built once,
  // outside the timed work.
  cairo_surface_t *Shape = cairo_image_surface_create(CAIRO_FORMAT_A8, 416, 316);
  cairo_t *S = cairo_create(Shape);
  cairo_rectangle(S, 8, 8, 400, 300);
  cairo_fill(S);
  cairo_destroy(S);
  VersusRow(
      State,
      [&] {
        F.Canvas.drawRect(SkRect::MakeXYWH(56, 50, 400, 300), P);
        benchmark::DoNotOptimize(F.Bitmap.getPixels());
      },
      [&] {
        // An eighth of the shape: 416 / 8 = 52 and 316 / 8 = 39.5, rounded up to 40. The downscale
        // is part of cairo's blur, so it is repeated in every run.
        cairo_surface_t *Small = cairo_image_surface_create(CAIRO_FORMAT_A8, 52, 40);
        cairo_t *D = cairo_create(Small);
        cairo_scale(D, 0.125, 0.125);
        cairo_set_source_surface(D, Shape, 0, 0);
        cairo_paint(D);
        cairo_destroy(D);
        // Save and restore keep the translation and scale from piling up in the shared context
        // from one run to the next.
        cairo_save(C.Cr);
        // The origin is our rectangle's less the margin: 48 + 8 = 56 and 42 + 8 = 50, so both
        // shadows land in the same place.
        cairo_translate(C.Cr, 48, 42);
        cairo_scale(C.Cr, 8, 8);
        cairo_set_source_rgb(C.Cr, 0, 0, 0);
        cairo_pattern_t *Mask = cairo_pattern_create_for_surface(Small);
        // Bilinear filtering blends between the small mask's pixels; a nearest filter would show
        // them as 8 x 8 blocks.
        cairo_pattern_set_filter(Mask, CAIRO_FILTER_BILINEAR);
        cairo_mask(C.Cr, Mask);
        cairo_pattern_destroy(Mask);
        cairo_restore(C.Cr);
        cairo_surface_destroy(Small);
        cairo_surface_flush(C.Surface);
      },
      kCairoGoal);
  cairo_surface_destroy(Shape);
}
BENCHMARK(BM_BlurVsCairoScaling)->UseManualTime();

// Text: lines of a setup page's kind of text in DejaVu Sans (the board's
// font), grey-scale anti-aliased with light hinting on both sides, glyphs
// cached after the first run on both sides.
const char *const kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char *const kLines[] = {
    "Advanced Mode  Main  Ai Tweaker  Advanced  Monitor  Boot  Tool  Exit",
    "CPU Core Ratio [Sync All Cores]   DRAM Frequency [DDR4-3200MHz]",
    "The quick brown fox jumps over the lazy dog 0123456789 (+-*/=%)",
    "Boot Option #1 [Windows Boot Manager (P1: Samsung SSD 970 EVO)]",
};
constexpr int kTextLines = 24;

std::vector<uint8_t> ReadFont() {
  // A file that cannot be opened yields an empty vector, which BM_TextVsCairo takes as a missing
  // font.
  std::ifstream In(kFontFile, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {});
}

void BM_TextVsCairo(benchmark::State &State) {
  const int Size = static_cast<int>(State.range(0));
  // Static, so the file is read once for the three sizes and its bytes stay in place while streams
  // are built over them.
  static const std::vector<uint8_t> Font = ReadFont();
  if (Font.empty()) {
    State.SkipWithError("fonts-dejavu-core is needed");
    return;
  }
  SkMemoryStream *Stream = SkNew<SkMemoryStream>(Font.data(), Font.size());
  SkTypeface *Face = SkFontHost::CreateTypefaceFromStream(Stream);
  Frame F(1024, 768, 0xFFFFFFFF);
  SkPaint P;
  P.setTypeface(Face);
  P.setTextSize(static_cast<SkScalar>(Size));
  P.setAntiAlias(true);
  P.setColor(0xFF202020);

  FT_Library Library;
  FT_Init_FreeType(&Library);
  FT_Face FtFace;
  FT_New_Face(Library, kFontFile, 0, &FtFace);
  cairo_font_face_t *CairoFace = cairo_ft_font_face_create_for_ft_face(FtFace, 0);
  CairoFrame C(1024, 768);
  // cairo's surface starts transparent, so it is painted white to match our frame. The source
  // colour is changed to the text's 0x20 grey further down, before any text is drawn.
  cairo_set_source_rgb(C.Cr, 1, 1, 1);
  cairo_paint(C.Cr);
  cairo_font_options_t *Options = cairo_font_options_create();
  cairo_font_options_set_antialias(Options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(Options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(Options, CAIRO_HINT_METRICS_ON);
  cairo_set_font_options(C.Cr, Options);
  cairo_set_font_face(C.Cr, CairoFace);
  cairo_set_font_size(C.Cr, Size);
  cairo_set_source_rgb(C.Cr, 0x20 / 255.0, 0x20 / 255.0, 0x20 / 255.0);

  // Line spacing of 1.25 times the size in whole pixels: 12 gives 15, and 18 gives 22 (22.5 cut
  // off). Both sides place baselines at Size + Line * Pitch, so the first line sits one text size
  // below the top edge.
  const int Pitch = Size * 5 / 4;
  VersusRow(
      State,
      [&] {
        for (int Line = 0; Line < kTextLines; ++Line) {
          const char *Text = kLines[Line % 4];
          F.Canvas.drawText(Text, std::strlen(Text), 4, static_cast<SkScalar>(Size + Line * Pitch),
                            P);
        }
        benchmark::DoNotOptimize(F.Bitmap.getPixels());
      },
      [&] {
        for (int Line = 0; Line < kTextLines; ++Line) {
          cairo_move_to(C.Cr, 4, Size + Line * Pitch);
          cairo_show_text(C.Cr, kLines[Line % 4]);
        }
        cairo_surface_flush(C.Surface);
      },
      kCairoGoal);

  cairo_font_options_destroy(Options);
  cairo_font_face_destroy(CairoFace);
  FT_Done_Face(FtFace);
  FT_Done_FreeType(Library);
  Face->unref();
  Stream->unref();
}
BENCHMARK(BM_TextVsCairo)->Arg(12)->Arg(18)->Arg(32)->UseManualTime();

} // namespace
