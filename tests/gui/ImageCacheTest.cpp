// The image cache over the file port, a firmware volume and the board's
// image-package service: one decode per name, the placeholder for every
// failure (and NULL without one), the two typed id series, ids told apart by
// package, and raw images whose earlier bitmaps stay alive while held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/SkColor.h"
#include "tests/gui/ResourceFixture.h"

namespace guitest {
namespace {

const EFI_GUID kPackageA = {
    0xA11CE000, 0x0001, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A}};
const EFI_GUID kPackageB = {
    0xA11CE000, 0x0002, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B}};
const EFI_GUID kFvImageFile = {
    0xF1E2D3C4, 0x0001, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F}};

/// A generated image whose pixels say who made it: red and green the id, blue the index.
std::vector<uint8_t> Image(uint16_t Id, int32_t Index = -1) {
  return sim::GeneratedImage(Id, Index < 0 ? 0 : 28, Index);
}

SkColor ColourOf(uint16_t Id, int32_t Index = -1) {
  return SkColorSetARGB(0xFF, Id & 0xFF, Id >> 8, Index < 0 ? 0 : Index + 1);
}

class ImageCacheTest : public ResourceTest {
protected:
  void SetUp() override {
    ResourceTest::SetUp();
    FileStreamInstallPorts();
  }

  /// The own volume with the placeholder (id 0x0BAD's image) unless told not to.
  void SetUpVolume(bool Placeholder = true) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> Files = {{"logo.png", Image(0x1060)}};
    if (Placeholder) {
      Files.push_back({"invalid.png", Image(0x0BAD)});
    }
    mOwn = Root() / "OWN";
    LoadedFrom(AddVolume("OWN", Files));
  }

  void SetUpPackages() {
    ASSERT_EQ(sim::InstallImagePackageService(), EFI_SUCCESS);
    sim::AddImagePackage(kPackageA, sim::GeneratedImage);
    // The other package draws its id's bits the other way round.
    sim::AddImagePackage(kPackageB, [](uint16_t Id, uint32_t Type, int32_t Index) {
      return sim::GeneratedImage(static_cast<uint16_t>(~Id), Type, Index);
    });
  }

  std::filesystem::path mOwn;
};

TEST_F(ImageCacheTest, ANameIsDecodedOnceAndAFailureTriedAgain) {
  SetUpVolume();
  SkBitmap **Holder = GetPlaceholderImage();
  ASSERT_NE(Holder, nullptr);
  ASSERT_NE(*Holder, nullptr);
  EXPECT_EQ((*Holder)->getColor(3, 3), ColourOf(0x0BAD));
  EXPECT_EQ(GetPlaceholderImage(), Holder);

  SkBitmap *Logo = ImageCacheGetByName(Holder, "file://logo.png");
  ASSERT_NE(Logo, *Holder);
  EXPECT_EQ(Logo->getColor(0, 0), ColourOf(0x1060));
  // Served from the table: the file is not read again.
  std::filesystem::remove(mOwn / "logo.png");
  EXPECT_EQ(ImageCacheGetByName(Holder, "file://logo.png"), Logo);

  EXPECT_EQ(ImageCacheGetByName(Holder, "file://later.png"), *Holder);
  WriteFile(mOwn / "later.png", Image(0x0202));
  SkBitmap *Later = ImageCacheGetByName(Holder, "file://later.png");
  ASSERT_NE(Later, *Holder);
  EXPECT_EQ(Later->getColor(0, 0), ColourOf(0x0202));

  // A name too long for the table is refused, not cut to another file's name.
  std::string Long = "file://" + std::string(248, 'a') + ".png";
  ASSERT_EQ(Long.size(), 259u);
  WriteFile(mOwn / (std::string(248, 'a') + ".png"), Image(0x0303));
  EXPECT_EQ(ImageCacheGetByName(Holder, Long.c_str()), *Holder);
  std::string Fits = "file://" + std::string(244, 'b') + ".png";
  ASSERT_EQ(Fits.size(), 255u);
  WriteFile(mOwn / (std::string(244, 'b') + ".png"), Image(0x0404));
  EXPECT_EQ(ImageCacheGetByName(Holder, Fits.c_str())->getColor(0, 0), ColourOf(0x0404));
  EXPECT_EQ(ImageCacheGetByName(Holder, nullptr), *Holder);
}

TEST_F(ImageCacheTest, WithoutAPlaceholderFailedLookupsGiveNull) {
  SetUpVolume(false);
  SetUpPackages();
  SkBitmap **Holder = GetPlaceholderImage();
  ASSERT_NE(Holder, nullptr);
  EXPECT_EQ(*Holder, nullptr);
  EXPECT_EQ(ImageCacheGetByName(Holder, "file://missing.png"), nullptr);
  EXPECT_EQ(ImageCacheGetById(Holder, &kPackageA, 9999),
            ImageCacheGetById(Holder, &kPackageA, 9999));
  EXPECT_NE(ImageCacheGetByName(Holder, "file://logo.png"), nullptr);
}

TEST_F(ImageCacheTest, PackageIdsPickThePlainOrTheTypedFetch) {
  SetUpVolume();
  SetUpPackages();
  SkBitmap **Holder = GetPlaceholderImage();
  struct Case {
    uint16_t Id;
    int32_t Index; ///< -1: the plain fetch
  } Cases[] = {
      {2383, -1}, {2384, -1}, // 2384 is no series member: no index -1
      {2385, 0},  {2400, 15}, {2414, 29}, {2415, 0}, {2444, 29}, {2445, -1}, {100, -1},
  };
  for (const Case &C : Cases) {
    sim::ImagePackageCalls Before = sim::ImagePackageCallCounts();
    SkBitmap *Bitmap = ImageCacheGetById(Holder, &kPackageA, C.Id);
    const sim::ImagePackageCalls &After = sim::ImagePackageCallCounts();
    ASSERT_NE(Bitmap, *Holder) << C.Id;
    EXPECT_EQ(Bitmap->getColor(1, 1), ColourOf(C.Id, C.Index)) << C.Id;
    EXPECT_EQ(After.LastId, C.Id);
    if (C.Index < 0) {
      EXPECT_EQ(After.Get, Before.Get + 1) << C.Id;
      EXPECT_EQ(After.GetTyped, Before.GetTyped) << C.Id;
    } else {
      EXPECT_EQ(After.GetTyped, Before.GetTyped + 1) << C.Id;
      EXPECT_EQ(After.LastType, 28u);
      EXPECT_EQ(After.LastIndex, C.Index) << C.Id;
    }
    // Cached: a second lookup asks nobody.
    size_t Calls = After.Get + After.GetTyped;
    EXPECT_EQ(ImageCacheGetById(Holder, &kPackageA, C.Id), Bitmap);
    EXPECT_EQ(sim::ImagePackageCallCounts().Get + sim::ImagePackageCallCounts().GetTyped, Calls);
  }
  EXPECT_EQ(sim::ImagePackageCallCounts().Other, 0u);
}

TEST_F(ImageCacheTest, OneIdInTwoPackagesIsTwoImages) {
  SetUpVolume();
  SetUpPackages();
  SkBitmap **Holder = GetPlaceholderImage();
  SkBitmap *A = ImageCacheGetById(Holder, &kPackageA, 2560);
  SkBitmap *B = ImageCacheGetById(Holder, &kPackageB, 2560);
  ASSERT_NE(A, *Holder);
  ASSERT_NE(B, *Holder);
  ASSERT_NE(A, B);
  EXPECT_EQ(A->getColor(0, 0), ColourOf(2560));
  EXPECT_EQ(B->getColor(0, 0), ColourOf(static_cast<uint16_t>(~2560)));
  EXPECT_EQ(ImageCacheGetById(Holder, &kPackageA, 2560), A);
  EXPECT_EQ(ImageCacheGetById(Holder, &kPackageB, 2560), B);
}

TEST_F(ImageCacheTest, AFailedFetchLeavesNoEntryAndIsAskedAgain) {
  SetUpVolume();
  SetUpPackages();
  const EFI_GUID Unloaded = {0xA11CE000, 0x0003, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x0C}};
  sim::AddImagePackage(Unloaded, sim::GeneratedImage, false);
  SkBitmap **Holder = GetPlaceholderImage();
  EXPECT_EQ(ImageCacheGetById(Holder, &Unloaded, 7), *Holder);
  size_t Gets = sim::ImagePackageCallCounts().Get;
  EXPECT_EQ(ImageCacheGetById(Holder, &Unloaded, 7), *Holder);
  EXPECT_EQ(sim::ImagePackageCallCounts().Get, Gets + 1);
  // Bytes that are no image give the placeholder too.
  const EFI_GUID Junk = {0xA11CE000, 0x0004, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x0D}};
  sim::AddImagePackage(Junk, [](uint16_t, uint32_t, int32_t) { return Bytes("not an image"); });
  EXPECT_EQ(ImageCacheGetById(Holder, &Junk, 7), *Holder);
}

TEST_F(ImageCacheTest, IdZeroIsTheFirmwareVolumeFileOfThatGuid) {
  SetUpVolume();
  fvbuild::File F;
  F.Name = kFvImageFile;
  F.Sections.push_back(fvbuild::RawSection(Image(0x0F0F)));
  AddFirmwareVolume({F});
  SkBitmap **Holder = GetPlaceholderImage();
  SkBitmap *Bitmap = ImageCacheGetById(Holder, &kFvImageFile, 0);
  ASSERT_NE(Bitmap, *Holder);
  EXPECT_EQ(Bitmap->getColor(2, 2), ColourOf(0x0F0F));
  EXPECT_EQ(ImageCacheGetById(Holder, &kFvImageFile, 0), Bitmap);
  EXPECT_EQ(ImageCacheGetById(Holder, &kPackageA, 0), *Holder);
  // A raw image under the same 16 bytes takes the key; the volume's bitmap stays for its viewers.
  std::vector<uint32_t> Green(4, 0xFF00FF00);
  SkBitmap *Raw = ImageCacheGetRaw(Holder, Green.data(), 16, 2, 2,
                                   reinterpret_cast<const UINT8 *>(&kFvImageFile));
  EXPECT_EQ(ImageCacheGetById(Holder, &kFvImageFile, 0), Raw);
  EXPECT_EQ(Bitmap->getColor(2, 2), ColourOf(0x0F0F));
}

TEST_F(ImageCacheTest, ARawImageKeepsItsEarlierBitmapWhileItIsHeld) {
  SetUpVolume();
  SkBitmap **Holder = GetPlaceholderImage();
  const UINT8 Key[16] = {'r', 'a', 'w'};
  std::vector<uint32_t> Red(4 * 3, 0xFFFF0000), Blue(4 * 3, 0xFF0000FF);
  SkBitmap *First = ImageCacheGetRaw(Holder, Red.data(), Red.size() * 4, 4, 3, Key);
  ASSERT_NE(First, *Holder);
  EXPECT_EQ(First->width(), 4);
  EXPECT_EQ(First->getColor(3, 2), SK_ColorRED);
  size_t Blocks = sim::Pool().Blocks;
  SkBitmap *Second = ImageCacheGetRaw(Holder, Blue.data(), Blue.size() * 4, 4, 3, Key);
  ASSERT_NE(Second, First);
  // The first is still shown by whoever holds it: still there (ASan watches the read).
  EXPECT_EQ(First->getColor(3, 2), SK_ColorRED);
  EXPECT_EQ(Second->getColor(0, 0), SK_ColorBLUE);
  EXPECT_GT(sim::Pool().Blocks, Blocks);
  ImageCacheReleaseRaw(First);
  EXPECT_EQ(sim::Pool().Blocks, Blocks);
  // The key's current bitmap stays with the cache after its caller let go.
  ImageCacheReleaseRaw(Second);
  EXPECT_EQ(Second->getColor(0, 0), SK_ColorBLUE);
  // Fewer bytes than the picture: the rest stays transparent.
  const UINT8 Other[16] = {'o'};
  SkBitmap *Short = ImageCacheGetRaw(Holder, Red.data(), 16, 4, 3, Other);
  EXPECT_EQ(Short->getColor(3, 0), SK_ColorRED);
  EXPECT_EQ(SkColorGetA(Short->getColor(0, 1)), 0u);
  EXPECT_EQ(ImageCacheGetRaw(Holder, nullptr, 16, 4, 3, Other), *Holder);
  EXPECT_EQ(ImageCacheGetRaw(Holder, Red.data(), 0, 4, 3, Other), *Holder);
}

TEST_F(ImageCacheTest, RunningOutOfMemoryGivesThePlaceholderAndLeaksNothing) {
  SetUpVolume();
  SetUpPackages();
  SkBitmap **Holder = GetPlaceholderImage();
  for (size_t Nth = 1; Nth < 60; Nth++) {
    sim::FailAllocation(Nth);
    SkBitmap *Bitmap = ImageCacheGetByName(Holder, "file://logo.png");
    SkBitmap *Package = ImageCacheGetById(Holder, &kPackageA, static_cast<uint16_t>(3000 + Nth));
    sim::FailAllocation(0);
    ASSERT_NE(Bitmap, nullptr);
    ASSERT_NE(Package, nullptr);
  }
  EXPECT_EQ(ImageCacheGetByName(Holder, "file://logo.png")->getColor(0, 0), ColourOf(0x1060));
}

} // namespace
} // namespace guitest
