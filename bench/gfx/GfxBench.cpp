// The kit's hot paths on a 1920 x 1080 frame (and a few interface-sized
// shapes), next to memcpy of the same frame and cairo doing the same work.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/SkBlurMaskFilter.h"
#include "gfx/SkCanvas.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The bench has no firmware pool: the kit's memory port goes to the C heap.
struct HeapPort {
  HeapPort() {
    static const SkMemoryPort Port = {[](size_t Size) { return std::malloc(Size); },
                                      [](void *Block) { std::free(Block); }};
    SkSetMemoryPort(&Port);
  }
} gHeapPort;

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
      unsigned A = Opaque ? 255 : static_cast<unsigned>((X + Y) & 0xFF);
      *B.getAddr32(X, Y) = SkPremultiplyARGBInline(A, X & 0xFF, Y & 0xFF, 0x80);
    }
  }
  B.setIsOpaque(Opaque);
  return B;
}

void SetFrameBytes(benchmark::State &State, int64_t BytesPerIteration) {
  State.SetBytesProcessed(State.iterations() * BytesPerIteration);
}

void BM_Memcpy(benchmark::State &State) {
  std::vector<uint32_t> Src(kWidth * kHeight, 0x12345678), Dst(kWidth * kHeight);
  for (auto _ : State) {
    std::memcpy(Dst.data(), Src.data(), Src.size() * 4);
    benchmark::DoNotOptimize(Dst.data());
  }
  SetFrameBytes(State, kWidth * kHeight * 4);
}
BENCHMARK(BM_Memcpy);

void BM_SolidFill(benchmark::State &State) {
  Frame F;
  SkPaint P;
  P.setColor(0xFF336699);
  for (auto _ : State) {
    F.Canvas.drawRect(SkRect::MakeWH(kWidth, kHeight), P);
    benchmark::DoNotOptimize(F.Bitmap.getPixels());
  }
  SetFrameBytes(State, kWidth * kHeight * 4);
}
BENCHMARK(BM_SolidFill);

void BM_OpaqueBlit(benchmark::State &State) {
  Frame F;
  SkBitmap Src = Picture(true);
  for (auto _ : State) {
    F.Canvas.drawBitmap(Src, 0, 0);
    benchmark::DoNotOptimize(F.Bitmap.getPixels());
  }
  SetFrameBytes(State, kWidth * kHeight * 4);
}
BENCHMARK(BM_OpaqueBlit);

void BM_SourceOverFullScreen(benchmark::State &State) {
  Frame F;
  SkBitmap Src = Picture(false);
  for (auto _ : State) {
    F.Canvas.drawBitmap(Src, 0, 0);
    benchmark::DoNotOptimize(F.Bitmap.getPixels());
  }
  SetFrameBytes(State, kWidth * kHeight * 4);
}
BENCHMARK(BM_SourceOverFullScreen);

void BM_AntiAliasedRoundRect(benchmark::State &State) {
  Frame F(512, 400);
  SkPaint P;
  P.setAntiAlias(true);
  P.setColor(0xC0FFFFFF);
  for (auto _ : State) {
    F.Canvas.drawRoundRect(SkRect::MakeXYWH(50.5f, 50.5f, 400, 300), 12, 12, P);
    benchmark::DoNotOptimize(F.Bitmap.getPixels());
  }
}
BENCHMARK(BM_AntiAliasedRoundRect);

void BM_Blur(benchmark::State &State) {
  Frame F(512, 400);
  SkPaint P;
  P.setColor(0xFF000000);
  P.setMaskFilter(SkBlurMaskFilter::Create(8, SkBlurMaskFilter::kNormal_BlurStyle))->unref();
  for (auto _ : State) {
    F.Canvas.drawRect(SkRect::MakeXYWH(56, 50, 400, 300), P);
    benchmark::DoNotOptimize(F.Bitmap.getPixels());
  }
}
BENCHMARK(BM_Blur);

// cairo on image surfaces of the same sizes (ARGB32 premultiplied, the same layout).
struct CairoFrame {
  cairo_surface_t *Surface;
  cairo_t *Cr;
  CairoFrame(int W = kWidth, int H = kHeight) {
    Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    Cr = cairo_create(Surface);
  }
  ~CairoFrame() {
    cairo_destroy(Cr);
    cairo_surface_destroy(Surface);
  }
};

cairo_surface_t *CairoPicture(bool Opaque) {
  SkBitmap B = Picture(Opaque);
  cairo_surface_t *S = cairo_image_surface_create(Opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                  kWidth, kHeight);
  cairo_surface_flush(S);
  for (int Y = 0; Y < kHeight; ++Y) {
    std::memcpy(cairo_image_surface_get_data(S) + Y * cairo_image_surface_get_stride(S),
                B.getAddr32(0, Y), kWidth * 4);
  }
  cairo_surface_mark_dirty(S);
  return S;
}

void BM_CairoSolidFill(benchmark::State &State) {
  CairoFrame F;
  for (auto _ : State) {
    cairo_set_source_rgb(F.Cr, 0.2, 0.4, 0.6);
    cairo_paint(F.Cr);
    cairo_surface_flush(F.Surface);
  }
  SetFrameBytes(State, kWidth * kHeight * 4);
}
BENCHMARK(BM_CairoSolidFill);

void BM_CairoOpaqueBlit(benchmark::State &State) {
  CairoFrame F;
  cairo_surface_t *Src = CairoPicture(true);
  for (auto _ : State) {
    cairo_set_source_surface(F.Cr, Src, 0, 0);
    cairo_paint(F.Cr);
    cairo_surface_flush(F.Surface);
  }
  cairo_surface_destroy(Src);
  SetFrameBytes(State, kWidth * kHeight * 4);
}
BENCHMARK(BM_CairoOpaqueBlit);

void BM_CairoSourceOverFullScreen(benchmark::State &State) {
  CairoFrame F;
  cairo_surface_t *Src = CairoPicture(false);
  for (auto _ : State) {
    cairo_set_source_surface(F.Cr, Src, 0, 0);
    cairo_paint(F.Cr);
    cairo_surface_flush(F.Surface);
  }
  cairo_surface_destroy(Src);
  SetFrameBytes(State, kWidth * kHeight * 4);
}
BENCHMARK(BM_CairoSourceOverFullScreen);

void BM_CairoAntiAliasedRoundRect(benchmark::State &State) {
  CairoFrame F(512, 400);
  const double X = 50.5, Y = 50.5, W = 400, H = 300, R = 12, Pi = 3.14159265358979;
  for (auto _ : State) {
    cairo_new_path(F.Cr);
    cairo_arc(F.Cr, X + W - R, Y + R, R, -Pi / 2, 0);
    cairo_arc(F.Cr, X + W - R, Y + H - R, R, 0, Pi / 2);
    cairo_arc(F.Cr, X + R, Y + H - R, R, Pi / 2, Pi);
    cairo_arc(F.Cr, X + R, Y + R, R, Pi, 3 * Pi / 2);
    cairo_close_path(F.Cr);
    cairo_set_source_rgba(F.Cr, 1, 1, 1, 0.75);
    cairo_fill(F.Cr);
    cairo_surface_flush(F.Surface);
  }
}
BENCHMARK(BM_CairoAntiAliasedRoundRect);

// cairo has no blur; the nearest it offers is a Gaussian-free box filter by
// downscale and upscale, which is what applications fall back to.
void BM_CairoBlurByScaling(benchmark::State &State) {
  CairoFrame F(512, 400);
  cairo_surface_t *Shape = cairo_image_surface_create(CAIRO_FORMAT_A8, 416, 316);
  cairo_t *S = cairo_create(Shape);
  cairo_rectangle(S, 8, 8, 400, 300);
  cairo_fill(S);
  cairo_destroy(S);
  for (auto _ : State) {
    cairo_surface_t *Small = cairo_image_surface_create(CAIRO_FORMAT_A8, 52, 40);
    cairo_t *D = cairo_create(Small);
    cairo_scale(D, 0.125, 0.125);
    cairo_set_source_surface(D, Shape, 0, 0);
    cairo_paint(D);
    cairo_destroy(D);
    cairo_save(F.Cr);
    cairo_translate(F.Cr, 48, 42);
    cairo_scale(F.Cr, 8, 8);
    cairo_set_source_rgb(F.Cr, 0, 0, 0);
    cairo_pattern_t *Mask = cairo_pattern_create_for_surface(Small);
    cairo_pattern_set_filter(Mask, CAIRO_FILTER_BILINEAR);
    cairo_mask(F.Cr, Mask);
    cairo_pattern_destroy(Mask);
    cairo_restore(F.Cr);
    cairo_surface_destroy(Small);
    cairo_surface_flush(F.Surface);
  }
  cairo_surface_destroy(Shape);
}
BENCHMARK(BM_CairoBlurByScaling);

} // namespace
