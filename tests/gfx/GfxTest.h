// Shared fixture and helpers of the graphics kit's tests: a hosted UEFI for
// the pool, small bitmaps to draw into, and golden-image comparison.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/SkBitmap.h"
#include "gfx/SkCanvas.h"
#include "gfx/SkGlyphCache.h"
#include "platform/UefiLib.h"
#include "tests/support/UefiFixture.h"

namespace gfxtest {

class GfxTest : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(PlatformLibInit(nullptr, sim::SystemTable()), EFI_SUCCESS);
  }
  void TearDown() override {
    // Caches and the default typeface are the kit's own; drop them before the balance check.
    SkGraphics::Term();
    SkSetFontPort(nullptr);
    SkSetFilePort(nullptr);
    SkSetMemoryPort(nullptr);
    PlatformLibDone();
    SimTest::TearDown();
  }
};

/// A 32-bit bitmap of its own pixels with a canvas on it.
struct Surface {
  SkBitmap Bitmap;
  SkCanvas Canvas;
  Surface(int Width, int Height, SkColor Clear = 0) {
    Bitmap.setConfig(SkBitmap::kARGB_8888_Config, Width, Height);
    EXPECT_TRUE(Bitmap.allocPixels());
    Bitmap.eraseColor(Clear);
    Canvas.setBitmapDevice(Bitmap);
  }
  uint32_t At(int X, int Y) const { return *Bitmap.getAddr32(X, Y); }
};

inline int Channel(uint32_t Pixel, int Shift) {
  return static_cast<int>((Pixel >> Shift) & 0xFF);
}
inline int Alpha(uint32_t P) {
  return Channel(P, 24);
}
inline int Red(uint32_t P) {
  return Channel(P, 16);
}
inline int Green(uint32_t P) {
  return Channel(P, 8);
}
inline int Blue(uint32_t P) {
  return Channel(P, 0);
}

/// Largest channel difference of two premultiplied pixels.
int PixelDistance(uint32_t A, uint32_t B);

/// PNG helpers (test-only; libpng's own allocator).
bool WritePng(const std::string &Path, const SkBitmap &Bitmap);
bool ReadPng(const std::string &Path, int *Width, int *Height, std::vector<uint32_t> *Pixels);

/**
  Compares Bitmap with tests/data/gfx/Name (unpremultiplied RGBA PNG) within
  Tolerance per channel. On a mismatch it writes Name_actual.png beside the
  golden. ORN_UPDATE_GOLDEN=1 rewrites the golden instead.
**/
::testing::AssertionResult MatchesGolden(const SkBitmap &Bitmap, const std::string &Name,
                                         int Tolerance);
/// MatchesGolden with the golden's full path.
::testing::AssertionResult MatchesGoldenFile(const SkBitmap &Bitmap, const std::string &Path,
                                             int Tolerance);

std::string DataPath(const std::string &Name);

} // namespace gfxtest
