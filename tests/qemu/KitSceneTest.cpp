// The graphics kit's check scene drawn by the hosted build: the frame the
// qemu test compares OVMF's screen with (tests/data/gfx/golden-kit-scene.png)
// and the decoders' checksums it compares OVMF's debug log with
// (tests/data/qemu/kit-decode-sums.txt). The same source draws both.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/efi/launcher/KitScene.h"
#include "tests/gfx/GfxTest.h"
#include "tests/support/Files.h"

namespace {

using gfxtest::GfxTest;
using support::ReadFileBytes;

const std::string kSource = ORN_SOURCE_DIR;

struct SceneFiles {
  std::vector<uint8_t> Font = ReadFileBytes(ORN_KIT_FONT);
  std::vector<uint8_t> Png = ReadFileBytes(kSource + "/tests/data/qemu/kit-image.png");
  std::vector<uint8_t> Jpeg = ReadFileBytes(kSource + "/sim/board/data/badge-2.jpg");
  std::vector<uint8_t> Bmp = ReadFileBytes(kSource + "/sim/board/data/badge-1.bmp");

  KIT_SCENE_INPUTS Inputs() const {
    return {Font.data(), Font.size(), Png.data(), Png.size(),
            Jpeg.data(), Jpeg.size(), Bmp.data(), Bmp.size()};
  }
};

/// The log lines the launcher writes for Sums (KitCheck.cpp), one per decoder.
std::string SumLines(const KIT_DECODE_SUM *Sums) {
  std::string Lines;
  for (int I = 0; I < KIT_DECODE_SUM_COUNT; I++) {
    char Line[128];
    std::snprintf(Line, sizeof(Line), "orn-launcher: kit decode %s: %zux%zu crc %08X\n",
                  Sums[I].Decoder, static_cast<size_t>(Sums[I].Width),
                  static_cast<size_t>(Sums[I].Height), Sums[I].Crc);
    Lines += Line;
  }
  return Lines;
}

TEST_F(GfxTest, KitSceneMatchesItsGolden) {
  SceneFiles Files;
  ASSERT_FALSE(Files.Font.empty()) << "fonts-dejavu-core is needed";
  KIT_SCENE_INPUTS Inputs = Files.Inputs();
  std::vector<uint32_t> Pixels(KIT_SCENE_WIDTH * KIT_SCENE_HEIGHT);
  ASSERT_EQ(KitSceneDraw(&Inputs, Pixels.data()), EFI_SUCCESS);
  SkBitmap Frame;
  Frame.setConfig(SkBitmap::kARGB_8888_Config, KIT_SCENE_WIDTH, KIT_SCENE_HEIGHT);
  Frame.setPixels(Pixels.data());
  // Text and the images are where the scene puts them: not one colour there.
  EXPECT_NE(Pixels[190 * KIT_SCENE_WIDTH + 40], Pixels[150 * KIT_SCENE_WIDTH + 222]);
  EXPECT_TRUE(gfxtest::MatchesGolden(Frame, "golden-kit-scene.png", 2));
}

TEST_F(GfxTest, KitSceneRefusesMissingInputsAndABrokenFont) {
  SceneFiles Files;
  std::vector<uint32_t> Pixels(KIT_SCENE_WIDTH * KIT_SCENE_HEIGHT);
  KIT_SCENE_INPUTS Inputs = Files.Inputs();
  Inputs.Font = nullptr;
  EXPECT_EQ(KitSceneDraw(&Inputs, Pixels.data()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(KitSceneDraw(nullptr, Pixels.data()), EFI_INVALID_PARAMETER);
  // Bytes that are no font: the scene says so instead of drawing no text.
  Inputs = Files.Inputs();
  Inputs.Font = Files.Png.data();
  Inputs.FontSize = Files.Png.size();
  EXPECT_EQ(KitSceneDraw(&Inputs, Pixels.data()), EFI_VOLUME_CORRUPTED);
  Inputs = Files.Inputs();
  Inputs.PngSize = 20; // cut inside the header
  EXPECT_EQ(KitSceneDraw(&Inputs, Pixels.data()), EFI_VOLUME_CORRUPTED);
}

TEST_F(GfxTest, KitDecoderChecksumsMatchTheRecord) {
  SceneFiles Files;
  KIT_SCENE_INPUTS Inputs = Files.Inputs();
  KIT_DECODE_SUM Sums[KIT_DECODE_SUM_COUNT];
  ASSERT_EQ(KitSceneDecodeSums(&Inputs, Sums), EFI_SUCCESS);
  for (const KIT_DECODE_SUM &Sum : Sums) {
    EXPECT_EQ(Sum.Status, EFI_SUCCESS) << Sum.Decoder;
  }
  // The two BMP decoders read the same file into different layouts (the
  // kit's premultiplied ARGB, the POST screen's BLT pixels), but alike in size.
  EXPECT_EQ(Sums[1].Width, Sums[2].Width);
  EXPECT_EQ(Sums[1].Height, Sums[2].Height);
  const std::string Record = kSource + "/tests/data/qemu/kit-decode-sums.txt";
  std::string Lines = SumLines(Sums);
  if (std::getenv("ORN_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(Record) << Lines;
  }
  EXPECT_EQ(Lines, support::ReadFileText(Record));
}

TEST_F(GfxTest, KitChecksumIsZlibsCrc32) {
  static const char kCheck[] = "123456789";
  EXPECT_EQ(KitSceneCrc32(kCheck, 9), 0xCBF43926u);
  EXPECT_EQ(KitSceneCrc32(kCheck, 0), 0u);
}

} // namespace
