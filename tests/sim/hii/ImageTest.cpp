// HII Image: a hand-built image package (palette images, SKIP, DUPLICATE,
// PNG and extended blocks) read back image by image, NewImage and SetImage
// round trips, malformed image blocks refused with their offset, and
// drawing with transparency and clipping.
#include <algorithm>
#include <cstring>

#include "platform/uefi/Protocol/HiiImage.h"
#include "sim/hii/ImagePackage.h"
#include "tests/sim/hii/HiiFixture.h"

namespace sim {
namespace {

/// An image package of Blocks (END included by the caller) followed by Palettes.
std::vector<uint8_t> ImagePkg(const std::vector<uint8_t> &Blocks,
                              const std::vector<uint8_t> &Palettes) {
  // The 12 bytes are the common header, then the offset of the blocks at 4 and the offset of the
  // palettes at 8, low byte first. The blocks follow directly, hence the 12 stored at byte 4.
  std::vector<uint8_t> Out(12, 0);
  Out[4] = 12;
  // Without palettes the offset stays zero. With them it points just behind the blocks, so 10
  // bytes of blocks put it at 22.
  if (!Palettes.empty()) {
    uint32_t At = (uint32_t)(12 + Blocks.size());
    memcpy(Out.data() + 8, &At, 4);
  }
  Out.insert(Out.end(), Blocks.begin(), Blocks.end());
  Out.insert(Out.end(), Palettes.begin(), Palettes.end());
  // Comes last because the header records the length of the finished package.
  HiiSetPackageHeader(Out.data(), (uint32_t)Out.size(), EFI_HII_PACKAGE_IMAGES);
  return Out;
}

// One palette of three colours (blue, green, red bytes): black, red, green.
const std::vector<uint8_t> kPalettes = {1, 0, 9, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0};

// Ids are not stored but counted along the blocks: a skip uses up two, the extended block none, so
// the next free id is 8. Sizes are width then height, low byte first. The palette blocks have a
// palette number before the width, the 24-bit block has none.
const std::vector<uint8_t> kBlocks = {
    0x10, 1,    3, 0, 2, 0,    0xA0, 0x40,      // id 1: 1-bit 3 x 2, rows 101 and 010
    0x13, 1,    2, 0, 1, 0,    0x02,            // id 2: 4-bit transparent 2 x 1, indices 0 and 2
    0x22, 2,                                    // ids 3 and 4 skipped
    0x16, 1,    0, 1, 0, 1,    2,    3,         // id 5: 24-bit 1 x 1
    0x20, 1,    0,                              // id 6: a copy of id 1
    0x19, 4,    0, 0, 0, 0x89, 'P',  'N',  'G', // id 7: PNG bytes
    0x30, 0x01, 4, 0,                           // an extended block: no id
    0x00};

// The three constants match entries 0, 1 and 2 of the palette above, so a pixel index can be
// checked directly against a colour.
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kBlack = {0, 0, 0, 0};
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kRed = {0, 0, 0xFF, 0};
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kGreen = {0, 0xFF, 0, 0};

bool Same(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &A, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &B) {
  return A.Blue == B.Blue && A.Green == B.Green && A.Red == B.Red;
}

class ImageTest : public HiiTest {
protected:
  void SetUp() override {
    HiiTest::SetUp();
    ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiImageProtocolGuid, nullptr, (VOID **)&Img), EFI_SUCCESS);
  }

  /// GetImage: status, flags, size and pixels (the bitmap freed).
  EFI_STATUS Get(EFI_HII_HANDLE H, EFI_IMAGE_ID Id, UINT32 *Flags = nullptr,
                 std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> *Pixels = nullptr,
                 UINT16 *Width = nullptr) {
    // Inside ImageTest this method hides the fixture's Get for strings. On failure it leaves the
    // caller's outputs untouched.
    EFI_IMAGE_INPUT Image = {};
    EFI_STATUS Status = Img->GetImage(Img, H, Id, &Image);
    if (Status == EFI_SUCCESS) {
      if (Flags != nullptr) {
        *Flags = Image.Flags;
      }
      if (Pixels != nullptr) {
        // The pixels are copied out before the bitmap, which the protocol allocated for the
        // caller, is freed below.
        Pixels->assign(Image.Bitmap, Image.Bitmap + (size_t)Image.Width * Image.Height);
      }
      if (Width != nullptr) {
        *Width = Image.Width;
      }
      Bs->FreePool(Image.Bitmap);
    }
    return Status;
  }

  EFI_HII_IMAGE_PROTOCOL *Img = nullptr;
};

TEST_F(ImageTest, ReadsEveryBlockKindOfAPackage) {
  EFI_HII_HANDLE H = Register(BuildPackageList(kListGuidA, {ImagePkg(kBlocks, kPalettes)}));
  UINT32 Flags = 0;
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> P;
  UINT16 Width = 0;
  ASSERT_EQ(Get(H, 1, &Flags, &P, &Width), EFI_SUCCESS);
  EXPECT_EQ(Flags, 0u);
  EXPECT_EQ(Width, 3);
  ASSERT_EQ(P.size(), 6u);
  // The bits of 0xA0 start 101 and pick entries 1, 0, 1 of the palette: red, black, red. The
  // second row, 0x40, starts 010 and gives the opposite.
  EXPECT_TRUE(Same(P[0], kRed) && Same(P[1], kBlack) && Same(P[2], kRed));
  EXPECT_TRUE(Same(P[3], kBlack) && Same(P[4], kRed) && Same(P[5], kBlack));

  ASSERT_EQ(Get(H, 2, &Flags, &P), EFI_SUCCESS);
  EXPECT_EQ(Flags, (UINT32)EFI_IMAGE_TRANSPARENT);
  // Two pixels share the byte 0x02, high half first: index 0 is black, index 2 green.
  EXPECT_TRUE(Same(P[0], kBlack) && Same(P[1], kGreen));

  EXPECT_EQ(Get(H, 3), EFI_NOT_FOUND) << "skipped";
  ASSERT_EQ(Get(H, 5, nullptr, &P), EFI_SUCCESS);
  // The three stored bytes are blue, green and red in that order, without a palette.
  EXPECT_TRUE(Same(P[0], EFI_GRAPHICS_OUTPUT_BLT_PIXEL{1, 2, 3, 0}));
  ASSERT_EQ(Get(H, 6, nullptr, &P, &Width), EFI_SUCCESS);
  EXPECT_EQ(Width, 3) << "the duplicate shows image 1";
  EXPECT_EQ(Get(H, 7), EFI_UNSUPPORTED) << "PNG is kept, not decoded";
  // The extended block behind image 7 took no id, so 8 is free. Id 0 is not found either, as ids
  // start at 1.
  EXPECT_EQ(Get(H, 8), EFI_NOT_FOUND);
  EXPECT_EQ(Get(H, 0), EFI_NOT_FOUND);
  EXPECT_EQ(Img->GetImage(Img, H, 1, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(ImageTest, NewAndSetImageRoundTripThroughExport) {
  EFI_HII_HANDLE H = Register(BuildPackageList(kListGuidA, {ImagePkg(kBlocks, kPalettes)}));
  // The last colour is in no palette of the package, so it can come back unchanged only if the new
  // image keeps full colours.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixels[4] = {kRed, kGreen, kBlack, {9, 8, 7, 0}};
  EFI_IMAGE_INPUT In = {EFI_IMAGE_TRANSPARENT, 2, 2, Pixels};
  EFI_IMAGE_ID Id = 0;
  ASSERT_EQ(Img->NewImage(Img, H, &Id, &In), EFI_SUCCESS);
  // One past the highest id, 7; the skipped ids 3 and 4 are not reused.
  EXPECT_EQ(Id, 8);
  UINT32 Flags = 0;
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> P;
  ASSERT_EQ(Get(H, 8, &Flags, &P), EFI_SUCCESS);
  EXPECT_EQ(Flags, (UINT32)EFI_IMAGE_TRANSPARENT);
  ASSERT_EQ(P.size(), 4u);
  EXPECT_TRUE(Same(P[0], kRed) && Same(P[3], Pixels[3]));

  In.Flags = 0;
  // Replaces the 3 x 2 image with a 2 x 2 one, so the width read through id 6 tells whether the
  // duplicate still refers to id 1 or holds an old copy.
  ASSERT_EQ(Img->SetImage(Img, H, 1, &In), EFI_SUCCESS);
  UINT16 Width = 0;
  ASSERT_EQ(Get(H, 6, nullptr, &P, &Width), EFI_SUCCESS);
  EXPECT_EQ(Width, 2) << "the duplicate follows its image";
  // A skipped id has no image to replace, and SetImage does not create one there.
  EXPECT_EQ(Img->SetImage(Img, H, 3, &In), EFI_NOT_FOUND);

  // The exported package is still well formed and keeps the PNG bytes.
  std::vector<std::vector<uint8_t>> Packages;
  std::vector<uint8_t> List = Export(H);
  ASSERT_TRUE(SplitPackageList(List.data(), List.size(), &Packages));
  ASSERT_EQ(Packages.size(), 1u);
  hii::ImagePackage Parsed;
  ASSERT_EQ(hii::ParseImagePackage(Packages[0].data(), Packages[0].size(), &Parsed), EFI_SUCCESS);
  // Seven ids of the original blocks, skipped ones included, plus the new image.
  EXPECT_EQ(Parsed.IdCount, 8u);
  const uint8_t Png[] = {0x89, 'P', 'N', 'G'};
  EXPECT_NE(std::search(Packages[0].begin(), Packages[0].end(), Png, Png + 4), Packages[0].end());

  // A list without images gets an image package of its own.
  EFI_HII_HANDLE Empty = Register(BuildPackageList(kListGuidB, {}));
  ASSERT_EQ(Img->NewImage(Img, Empty, &Id, &In), EFI_SUCCESS);
  EXPECT_EQ(Id, 1);
  EXPECT_EQ(Get(Empty, 1), EFI_SUCCESS);
  EXPECT_EQ(Img->NewImage(Img, nullptr, &Id, &In), EFI_NOT_FOUND);
  EXPECT_EQ(Img->NewImage(Img, Empty, nullptr, &In), EFI_INVALID_PARAMETER);
}

TEST_F(ImageTest, MalformedBlocksAreRefusedWithTheirOffset) {
  struct Case {
    const char *What;
    std::vector<uint8_t> Blocks;
    size_t Offset;
  };
  // Offsets count from the start of the package: 12 header bytes plus the position of the faulty
  // block. In the first case a whole 24-bit block of 1 + 4 + 3 = 8 bytes precedes the unknown
  // type, giving 20. The pixel index case reads 3 from the high half of 0x30, while the palette
  // has entries 0 to 2. The short extended block claims 2 bytes, less than its 3 header bytes.
  const Case Cases[] = {
      {"unknown block type", {0x16, 1, 0, 1, 0, 1, 2, 3, 0x99, 0x00}, 12 + 8},
      {"24-bit pixels past the package", {0x16, 4, 0, 4, 0, 1, 2, 3, 0x00}, 12},
      {"no END block", {0x22, 1}, 12 + 2},
      {"DUPLICATE of a later id", {0x20, 2, 0, 0x16, 1, 0, 1, 0, 1, 2, 3, 0x00}, 12},
      {"palette the package lacks", {0x10, 2, 1, 0, 1, 0, 0x80, 0x00}, 12},
      {"pixel index past its palette", {0x12, 1, 1, 0, 1, 0, 0x30, 0x00}, 12},
      {"extended block shorter than its header", {0x30, 1, 2, 0x00}, 12},
      {"PNG size past the package", {0x19, 0xFF, 0, 0, 0, 0x00}, 12},
  };
  for (const Case &C : Cases) {
    // The good palettes are added in each case, so the palette cases fail on the block's number or
    // index and not for want of any palette.
    std::vector<uint8_t> Pkg = ImagePkg(C.Blocks, kPalettes);
    hii::ImagePackage Out;
    size_t Offset = 0;
    std::string Error;
    EXPECT_EQ(hii::ParseImagePackage(Pkg.data(), Pkg.size(), &Out, &Offset, &Error),
              EFI_INVALID_PARAMETER)
        << C.What;
    EXPECT_EQ(Offset, C.Offset) << C.What << ": " << Error;
  }

  // Through the protocol: refused when registered, or at the latest when used.
  std::vector<uint8_t> Bad = ImagePkg(Cases[0].Blocks, kPalettes);
  std::vector<uint8_t> List = BuildPackageList(kListGuidA, {Bad});
  EFI_HII_HANDLE H = nullptr;
  // Both behaviours are accepted: refusing the list here, or taking it and failing on use. The
  // checks inside apply to the second.
  if (Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr, &H) ==
      EFI_SUCCESS) {
    // Image 1 itself is well formed, but a fault later in the package makes the whole package
    // unusable.
    EXPECT_EQ(Get(H, 1), EFI_NOT_FOUND);
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel = kRed;
    EFI_IMAGE_INPUT In = {0, 1, 1, &Pixel};
    EFI_IMAGE_ID Id = 0;
    EXPECT_EQ(Img->NewImage(Img, H, &Id, &In), EFI_INVALID_PARAMETER);
    std::vector<std::vector<uint8_t>> Packages;
    std::vector<uint8_t> Exported = Export(H);
    ASSERT_TRUE(SplitPackageList(Exported.data(), Exported.size(), &Packages));
    EXPECT_EQ(Packages.at(0), Bad) << "a malformed package is never rewritten";
  }
}

TEST_F(ImageTest, DrawsWithTransparencyAndClipping) {
  // Top row red and black, bottom row green and red; black is the colour that transparency leaves
  // out.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixels[4] = {kRed, kBlack, kGreen, kRed};
  EFI_IMAGE_INPUT In = {EFI_IMAGE_TRANSPARENT, 2, 2, Pixels};
  const EFI_GRAPHICS_OUTPUT_BLT_PIXEL Grey = {0x55, 0x55, 0x55, 0};
  // Three pixels to a row, so (X, Y) is Target[Y * 3 + X] and the corner (2, 2) is Target[8].
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Target(3 * 3, Grey);
  EFI_IMAGE_OUTPUT Out = {3, 3, {Target.data()}};
  EFI_IMAGE_OUTPUT *Blt = &Out;
  // At (2, 2) only the image's top-left pixel is inside the 3 x 3 target.
  ASSERT_EQ(Img->DrawImage(Img, EFI_HII_DRAW_FLAG_CLIP, &In, &Blt, 2, 2), EFI_SUCCESS);
  EXPECT_TRUE(Same(Target[8], kRed));
  // The default mode follows the image's own flag, which is transparent here, so the black pixel
  // at (1, 0) leaves the grey in place.
  ASSERT_EQ(Img->DrawImage(Img, EFI_HII_DRAW_FLAG_DEFAULT, &In, &Blt, 0, 0), EFI_SUCCESS);
  EXPECT_TRUE(Same(Target[0], kRed));
  EXPECT_TRUE(Same(Target[1], Grey)) << "black is transparent";
  EXPECT_TRUE(Same(Target[3], kGreen));
  // Overrides the image's flag for this call: the same black pixel now replaces the grey.
  ASSERT_EQ(Img->DrawImage(Img, EFI_HII_DRAW_FLAG_FORCE_OPAQUE, &In, &Blt, 0, 0), EFI_SUCCESS);
  EXPECT_TRUE(Same(Target[1], kBlack));
  // This value is the mask over the two force bits and not a mode of its own, so it is refused.
  EXPECT_EQ(Img->DrawImage(Img, EFI_HII_DRAW_FLAG_TRANSPARENT, &In, &Blt, 0, 0),
            EFI_INVALID_PARAMETER);

  // DrawImageId into a new image.
  EFI_HII_HANDLE H = Register(BuildPackageList(kListGuidA, {ImagePkg(kBlocks, kPalettes)}));
  // Null asks for a new image, which the caller owns; bitmap and image are two pool blocks, freed
  // separately below.
  EFI_IMAGE_OUTPUT *New = nullptr;
  ASSERT_EQ(Img->DrawImageId(Img, EFI_HII_DRAW_FLAG_DEFAULT, H, 5, &New, 0, 0), EFI_SUCCESS);
  ASSERT_NE(New, nullptr);
  EXPECT_EQ(New->Width, 1);
  EXPECT_TRUE(Same(New->Image.Bitmap[0], EFI_GRAPHICS_OUTPUT_BLT_PIXEL{1, 2, 3, 0}));
  Bs->FreePool(New->Image.Bitmap);
  Bs->FreePool(New);
  // An image that cannot be decoded cannot be drawn either: the status is the one GetImage gives
  // for this id.
  EXPECT_EQ(Img->DrawImageId(Img, 0, H, 7, &Blt, 0, 0), EFI_UNSUPPORTED);
}

} // namespace
} // namespace sim
