// Render caches and their byte count; the background blur against a plain
// reference written from the rule (a 21-pixel box each way, edge pixels
// repeated, each channel rounded down after each pass).
#include "gui/render/RenderCache.h"

#include "gui/core/Element.h"

#include <random>
#include <vector>

#include "sim/core/SimCore.h"
#include "tests/gui/GuiFixture.h"

namespace {

using guitest::GuiTest;

// Compares blurred pixels, cache contents and the global byte count with values worked out in the
// test itself. The blur tests hand BlurBackground a pixel array that it changes in place, so
// expected results are taken beforehand. The allocation tests arm sim::FailAllocation just before
// one call and disarm it with 0 right after, which keeps the checks and later renders free of the
// failure. The cache tests depend on gRenderCacheBytes being back at zero after each release.
class RenderCacheTest : public GuiTest {};

// The row pass fills whole planes before the column pass reads them, because a column sum needs
// finished rows up to ten above and below. Dividing in each pass keeps both roundings; a single
// division by 441 could give other values.
std::vector<UINT32> ReferenceBlur(const std::vector<UINT32> &In, int W, int H) {
  auto At = [](int V, int Last) { return V < 0 ? 0 : (V > Last ? Last : V); };
  std::vector<int> Planes[3];
  for (auto &P : Planes) {
    P.assign((size_t)W * H, 0);
  }
  for (int Y = 0; Y < H; ++Y) {
    for (int X = 0; X < W; ++X) {
      for (int C = 0; C < 3; ++C) {
        int Sum = 0;
        for (int K = -10; K <= 10; ++K) {
          // C = 0, 1, 2 shifts by 16, 8, 0, so the top byte is never read and random alpha cannot
          // affect the result.
          Sum += (In[(size_t)Y * W + At(X + K, W - 1)] >> (16 - 8 * C)) & 0xFF;
        }
        Planes[C][(size_t)Y * W + X] = Sum / 21;
      }
    }
  }
  std::vector<UINT32> Out((size_t)W * H);
  for (int Y = 0; Y < H; ++Y) {
    for (int X = 0; X < W; ++X) {
      UINT32 P = 0xFF000000u;
      for (int C = 0; C < 3; ++C) {
        int Sum = 0;
        for (int K = -10; K <= 10; ++K) {
          Sum += Planes[C][(size_t)At(Y + K, H - 1) * W + X];
        }
        P |= (UINT32)(Sum / 21) << (16 - 8 * C);
      }
      Out[(size_t)Y * W + X] = P;
    }
  }
  return Out;
}

TEST_F(RenderCacheTest, BlurMatchesTheBoxRuleAtEverySize) {
  // The fixed seed gives the same pixels on every run, so a failure can be repeated.
  std::mt19937 Random(31);
  // Narrower or lower than the 21-pixel window, about its size, and wider.
  const struct { int W, H; } Sizes[] = {{1, 1}, {7, 3}, {13, 30}, {21, 21}, {64, 40}};
  for (const auto &Size : Sizes) {
    SCOPED_TRACE(testing::Message() << Size.W << " x " << Size.H);
    std::vector<UINT32> Pixels((size_t)Size.W * Size.H);
    for (auto &P : Pixels) {
      P = (UINT32)Random();
    }
    std::vector<UINT32> Expected = ReferenceBlur(Pixels, Size.W, Size.H);
    ASSERT_TRUE(BlurBackground(Pixels.data(), Size.W, Size.H));
    EXPECT_EQ(Pixels, Expected);
  }
}

TEST_F(RenderCacheTest, UniformStaysALonePixelVanishesAndAlphaBecomesOpaque) {
  std::vector<UINT32> Uniform(30 * 30, 0xFF3C7AB9u);
  ASSERT_TRUE(BlurBackground(Uniform.data(), 30, 30));
  for (UINT32 P : Uniform) {
    ASSERT_EQ(P, 0xFF3C7AB9u);
  }
  std::vector<UINT32> Lone(41 * 41, 0xFF000000u);
  // The pixel sits 20 from each edge, beyond the window's reach of 10, so edge repetition never
  // counts it twice.
  Lone[20 * 41 + 20] = 0xFFFFFFFFu;
  ASSERT_TRUE(BlurBackground(Lone.data(), 41, 41));
  for (UINT32 P : Lone) {
    ASSERT_EQ(P, 0xFF000000u) << "floor(floor(255 / 21) / 21) is 0";
  }
  std::vector<UINT32> Clear(25 * 5, 0u);
  ASSERT_TRUE(BlurBackground(Clear.data(), 25, 5));
  for (UINT32 P : Clear) {
    ASSERT_EQ(P, 0xFF000000u);
  }
}

TEST_F(RenderCacheTest, WithoutItsWorkMemoryTheBlurLeavesThePixels) {
  for (size_t Fail = 1; Fail <= 6; ++Fail) {
    SCOPED_TRACE(Fail);
    std::vector<UINT32> Pixels(30 * 30, 0xFF000000u);
    // A white corner would show a blur that ran: repeated at the edge it counts 11 times, giving
    // 11 * 255 / 21 = 133, then 11 * 133 / 21 = 69.
    Pixels[0] = 0xFFFFFFFFu;
    const auto Before = Pixels;
    sim::FailAllocation(Fail);
    EXPECT_FALSE(BlurBackground(Pixels.data(), 30, 30));
    sim::FailAllocation(0);
    EXPECT_EQ(Pixels, Before);
  }
  EXPECT_FALSE(BlurBackground(nullptr, 10, 10));
}

TEST_F(RenderCacheTest, ACacheCountsItsBytesUntilItIsReleased) {
  ASSERT_EQ(gRenderCacheBytes, 0u);
  RENDER_CACHE *Cache = NewRenderCache(200, 300);
  ASSERT_NE(Cache, nullptr);
  // 200 * 300 pixels of 4 bytes each.
  EXPECT_EQ(gRenderCacheBytes, 240000u);
  ASSERT_NE(Cache->Pixels, nullptr);
  EXPECT_EQ(Cache->Bitmap.rowBytes(), 800);
  EXPECT_EQ(Cache->Bitmap.getPixels(), Cache->Pixels);
  for (int I = 0; I < 200 * 300; ++I) {
    ASSERT_EQ(Cache->Pixels[I], 0u);
  }
  SkPaint Red;
  Red.setColor(0xFFFF0000);
  Cache->Canvas.drawRect(SkRect::MakeLTRB(0, 0, 10, 10), Red);
  EXPECT_EQ(Cache->Pixels[5 * 200 + 5], 0xFFFF0000u) << "the canvas draws into the cache";
  ReleaseRenderCache(Cache);
  EXPECT_EQ(gRenderCacheBytes, 0u);

  // No pixels: the cache is counted and released like any other, and draws nothing.
  RENDER_CACHE *Negative = NewRenderCache(-5, 10);
  ASSERT_NE(Negative, nullptr);
  EXPECT_EQ(Negative->Pixels, nullptr);
  Negative->Canvas.drawRect(SkRect::MakeLTRB(0, 0, 10, 10), Red);
  ReleaseRenderCache(Negative);
  EXPECT_EQ(gRenderCacheBytes, 0u);
}

TEST_F(RenderCacheTest, AnElementWhoseCacheCannotBeHadStaysDirtyAndUncounted) {
  // Every allocation of the render in turn fails: the element either has a
  // whole cache and is clean, or has none, stays dirty and counts nothing.
  for (size_t Fail = 1; Fail <= 8; ++Fail) {
    SCOPED_TRACE(Fail);
    // Created before the failure is armed, so only allocations made by RenderToCache can be hit.
    CElement *Element = PoolNew<CElement>();
    Element->SetWidth(20);
    Element->SetHeight(20);
    Element->SetBackgroundColour(0xFFFFFFFF);
    sim::FailAllocation(Fail);
    Element->RenderToCache();
    sim::FailAllocation(0);
    if (Element->GetRenderCache() == nullptr) {
      EXPECT_TRUE(Element->IsDirty());
      EXPECT_EQ(gRenderCacheBytes, 0u);
      // With the failure disarmed, a second render must succeed, so both outcomes meet the same
      // checks below.
      Element->RenderToCache();
    }
    ASSERT_NE(Element->GetRenderCache(), nullptr);
    EXPECT_FALSE(Element->IsDirty());
    EXPECT_EQ(gRenderCacheBytes, 20u * 20 * 4);
    EXPECT_EQ(Element->GetRenderCache()->Pixels[0], 0xFFFFFFFFu);
    Element->Release();
    EXPECT_EQ(gRenderCacheBytes, 0u);
  }
}

} // namespace
