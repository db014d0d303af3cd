// Bitmaps: configuration, owned and borrowed pixels, erase and copy.
#include "gfx/SkBitmap.h"
#include "tests/gfx/GfxTest.h"

namespace {

using gfxtest::GfxTest;

// Shows the sharing of pixels through the pool's block count. A and B hold one pixel reference, so
// the two blocks outlive A's freePixels and go when B leaves its scope.
TEST_F(GfxTest, AllocPixelsOwnsPoolMemoryThatTheLastShareFrees) {
  SkBitmap A;
  A.setConfig(SkBitmap::kARGB_8888_Config, 7, 3);
  EXPECT_EQ(A.rowBytes(), 28);
  ASSERT_TRUE(A.allocPixels());
  EXPECT_EQ(sim::Pool().Blocks, 2u) << "pixels and their reference";
  {
    SkBitmap B(A);
    EXPECT_EQ(B.getPixels(), A.getPixels());
    A.freePixels();
    EXPECT_TRUE(A.isNull());
    EXPECT_EQ(A.width(), 7) << "freePixels keeps the shape";
    EXPECT_EQ(sim::Pool().Blocks, 2u) << "still shared by B";
  }
  EXPECT_EQ(sim::Pool().Blocks, 0u);
}

// The bitmap draws straight into the caller's array: the erase is visible there after the bitmap
// is gone, and the pool was never used.
TEST_F(GfxTest, SetPixelsBorrowsAndNeverFrees) {
  uint32_t Pixels[4] = {};
  {
    SkBitmap B;
    B.setConfig(SkBitmap::kARGB_8888_Config, 2, 2);
    B.setPixels(Pixels);
    B.eraseColor(SK_ColorRED);
  }
  EXPECT_EQ(Pixels[3], 0xFFFF0000u);
  EXPECT_EQ(sim::Pool().Blocks, 0u);
}

TEST_F(GfxTest, EraseColorStoresPremultipliedPixels) {
  SkBitmap B;
  B.setConfig(SkBitmap::kARGB_8888_Config, 1, 1);
  ASSERT_TRUE(B.allocPixels());
  // Each colour is scaled by alpha 0x80 / 255: red 0xFF becomes 0x80, green 0x40 becomes 0x20 and
  // blue stays 0.
  B.eraseColor(SkColorSetARGB(0x80, 0xFF, 0x40, 0x00));
  EXPECT_EQ(*B.getAddr32(0, 0), 0x80802000u);
  const uint8_t *Bytes = static_cast<const uint8_t *>(B.getPixels());
  EXPECT_EQ(Bytes[0], 0x00) << "blue first in memory";
  EXPECT_EQ(Bytes[2], 0x80) << "then green, red";
  EXPECT_EQ(Bytes[3], 0x80) << "alpha last";
}

TEST_F(GfxTest, CopyPixelsFromCopiesRowsUpToTheGivenLength) {
  SkBitmap B;
  B.setConfig(SkBitmap::kARGB_8888_Config, 2, 3);
  ASSERT_TRUE(B.allocPixels());
  B.eraseColor(0);
  // Five pixels are 20 bytes against rows of 8, so the copy fills two rows and the first pixel of
  // the third. The erase before it makes the untouched sixth pixel recognisable.
  const uint32_t Src[5] = {1, 2, 3, 4, 5};
  EXPECT_TRUE(B.copyPixelsFrom(Src, sizeof(Src)));
  EXPECT_EQ(*B.getAddr32(0, 0), 1u);
  EXPECT_EQ(*B.getAddr32(1, 1), 4u);
  EXPECT_EQ(*B.getAddr32(0, 2), 5u);
  EXPECT_EQ(*B.getAddr32(1, 2), 0u) << "nothing past the source length";
  SkBitmap NoPixels;
  NoPixels.setConfig(SkBitmap::kARGB_8888_Config, 2, 3);
  EXPECT_FALSE(NoPixels.copyPixelsFrom(Src, sizeof(Src)));
}

TEST_F(GfxTest, ImpossibleSizesAreRefusedWithoutAllocating) {
  SkBitmap B;
  // 100000 * 100000 * 4 is 40,000,000,000 bytes, which the configuration itself refuses. The
  // negative and zero widths below are checked through allocPixels.
  B.setConfig(SkBitmap::kARGB_8888_Config, 100000, 100000);
  EXPECT_EQ(B.config(), SkBitmap::kNo_Config) << "over 2^31 bytes";
  EXPECT_FALSE(B.allocPixels());
  B.setConfig(SkBitmap::kARGB_8888_Config, -1, 5);
  EXPECT_FALSE(B.allocPixels());
  B.setConfig(SkBitmap::kARGB_8888_Config, 0, 5);
  EXPECT_FALSE(B.allocPixels());
  EXPECT_EQ(sim::Pool().Blocks, 0u);
}

TEST_F(GfxTest, AllocationFailureOfTheMemoryPortLeavesNoPixels) {
  // The port takes plain function pointers, so its lambda cannot capture and counts in a static,
  // which is reset for a repeated run.
  static int Calls;
  Calls = 0;
  SkMemoryPort Failing = {[](size_t) -> void * {
                            ++Calls;
                            return nullptr;
                          },
                          [](void *) {}};
  SkSetMemoryPort(&Failing);
  SkBitmap B;
  B.setConfig(SkBitmap::kARGB_8888_Config, 4, 4);
  EXPECT_FALSE(B.allocPixels());
  EXPECT_TRUE(B.isNull());
  EXPECT_EQ(Calls, 1);
  // The port is a local that the kit knows by address, so it has to be taken out before the
  // function returns.
  SkSetMemoryPort(nullptr);
}

TEST_F(GfxTest, LockCountsFollowLockAndUnlock) {
  SkBitmap B;
  B.setConfig(SkBitmap::kARGB_8888_Config, 1, 1);
  ASSERT_TRUE(B.allocPixels());
  B.lockPixels();
  EXPECT_EQ(B.pixelRef()->getLockCount(), 1);
  B.unlockPixels();
  // Goes one unlock beyond the single lock: the count must stop at 0, or a later lock would not
  // bring it to 1.
  B.unlockPixels();
  EXPECT_EQ(B.pixelRef()->getLockCount(), 0) << "an extra unlock is ignored";
  B.setIsOpaque(true);
  EXPECT_TRUE(B.isOpaque());
}

} // namespace
