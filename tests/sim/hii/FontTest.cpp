// HII Font: glyph widths agree with the console (narrow 8, wide 16, unknown
// glyphs a box with a warning), simple-font packages come first, row and
// column information of StringToImage, wrapping and clipping into a given
// image, the system font of GetFontInfo.
#include <cstring>

#include "platform/uefi/Protocol/HiiFont.h"
#include "sim/console/Glyphs.h"
#include "tests/sim/hii/HiiFixture.h"

namespace sim {
namespace {

// Fore, back and untouched differ in each of the three colour bytes, so one look at a pixel tells
// which of them it holds.
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kFore = {0x10, 0x20, 0x30, 0};
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kBack = {0x40, 0x50, 0x60, 0};
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kUntouched = {0x77, 0x77, 0x77, 0};

// Leaves the reserved byte out, so a pixel counts as equal whatever the drawing code stores there.
bool Same(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &A, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &B) {
  return A.Blue == B.Blue && A.Green == B.Green && A.Red == B.Red;
}

class FontTest : public HiiTest {
protected:
  void SetUp() override {
    // Must come first: the base installs the HII protocols, and the lookup on the next line finds
    // the font protocol only after that.
    HiiTest::SetUp();
    ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiFontProtocolGuid, nullptr, (VOID **)&Font), EFI_SUCCESS);
    // The colours are set after the zeroing, which leaves the mask, style, size and name empty.
    memset(&Info, 0, sizeof(Info));
    Info.ForegroundColor = kFore;
    Info.BackgroundColor = kBack;
  }

  void Free(EFI_IMAGE_OUTPUT *Image) {
    // The bitmap is a pool block of its own and goes first, because its pointer is read out of
    // Image. Use this only for images the protocol allocated, not for one whose bitmap is a test's
    // own vector.
    Bs->FreePool(Image->Image.Bitmap);
    Bs->FreePool(Image);
  }

  /// GetGlyph of C: its status, width, and whether pixel (X, Y) is foreground.
  EFI_STATUS Glyph(CHAR16 C, UINT16 *Width, std::vector<bool> *On = nullptr) {
    // Has to start as null: GetGlyph refuses a call whose image pointer is already set.
    EFI_IMAGE_OUTPUT *Image = nullptr;
    EFI_STATUS Status = Font->GetGlyph(Font, C, &Info, &Image, nullptr);
    // The image is tested instead of the status, since an unknown glyph returns a warning together
    // with an image that must be measured and freed. Without an image, Width and On keep their old
    // values.
    if (Image == nullptr) {
      return Status;
    }
    EXPECT_EQ(Image->Height, EFI_GLYPH_HEIGHT);
    *Width = Image->Width;
    if (On != nullptr) {
      On->clear();
      // Pixels are stored row by row, so pixel (X, Y) of the glyph ends up at On[Y * Width + X].
      for (size_t I = 0; I < (size_t)Image->Width * Image->Height; I++) {
        On->push_back(Same(Image->Image.Bitmap[I], kFore));
      }
    }
    Free(Image);
    return Status;
  }

  EFI_HII_FONT_PROTOCOL *Font = nullptr;
  // Passed to the protocol by address; a test that passes null instead gets the default colours
  // and font.
  EFI_FONT_DISPLAY_INFO Info;
};

TEST_F(FontTest, GlyphWidthsMatchTheConsole) {
  struct Case {
    CHAR16 C;
    UINT16 Width;
    EFI_STATUS Status;
  };
  // The widths are in pixels. The last entry is a control code without a glyph, which still has to
  // give a narrow image, along with the warning.
  const Case Cases[] = {
      {u'A', 8, EFI_SUCCESS},
      {u' ', 8, EFI_SUCCESS},
      {0x00E9, 8, EFI_SUCCESS},
      {0x4E2D, 16, EFI_SUCCESS}, // CJK ideograph
      {0xAC00, 16, EFI_SUCCESS},
      {0xFF21, 16, EFI_SUCCESS}, // Hangul, fullwidth A
      {0x0001, 8, EFI_WARN_UNKNOWN_GLYPH},
  };
  for (const Case &C : Cases) {
    // Reset for each case, so a call that returns no image fails the width check instead of
    // passing on the previous width.
    UINT16 Width = 0;
    std::vector<bool> On;
    EXPECT_EQ(Glyph(C.C, &Width, &On), C.Status) << std::hex << (unsigned)C.C;
    EXPECT_EQ(Width, C.Width) << std::hex << (unsigned)C.C;
    // Ties the font to the console's own rule: 0x4E2D must be wide for GlyphIsWide and 16 pixels
    // here, 'A' narrow and 8.
    EXPECT_EQ(Width, GlyphIsWide(C.C) ? kWideGlyphWidth : kNarrowGlyphWidth);
    bool Any = false;
    for (bool B : On) {
      Any = Any || B;
    }
    // Every glyph but the blank draws something; an unknown one draws a box.
    EXPECT_EQ(Any, C.C != u' ') << std::hex << (unsigned)C.C;
  }
  EFI_IMAGE_OUTPUT *Image = nullptr;
  // Without a place to put the image the call is refused, while the next call shows that a null
  // display info is accepted.
  EXPECT_EQ(Font->GetGlyph(Font, u'A', nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Font->GetGlyph(Font, u'A', nullptr, &Image, nullptr), EFI_SUCCESS);
  // Keeps the allocated image reachable for Free, whatever the refused call does to the pointer it
  // is given.
  EFI_IMAGE_OUTPUT *Held = Image;
  EXPECT_EQ(Font->GetGlyph(Font, u'A', nullptr, &Image, nullptr), EFI_INVALID_PARAMETER)
      << "*Blt must be NULL";
  Free(Held);
}

TEST_F(FontTest, SimpleFontPackageGlyphsComeFirstWhileRegistered) {
  // Zeroed first, so that the attributes and the second column array hold nothing but zeros.
  EFI_NARROW_GLYPH Narrow = {};
  Narrow.UnicodeWeight = u'A';
  EFI_NARROW_GLYPH Control = {};
  Control.UnicodeWeight = 0x0001;
  // One byte is one row of eight pixels with the high bit on the left: 0x81 sets columns 0 and 7,
  // 0x18 sets columns 3 and 4.
  for (int Row = 0; Row < EFI_GLYPH_HEIGHT; Row++) {
    Narrow.GlyphCol1[Row] = 0x81; // leftmost and rightmost column
    Control.GlyphCol1[Row] = 0x18;
  }
  EFI_HII_HANDLE H =
      Register(BuildPackageList(kListGuidA, {BuildSimpleFontPackage({Narrow, Control}, {})}));
  UINT16 Width = 0;
  std::vector<bool> On;
  ASSERT_EQ(Glyph(u'A', &Width, &On), EFI_SUCCESS);
  ASSERT_EQ(Width, 8);
  // With eight pixels to a row, row 2 is checked at indices 16, 23 and 17: both edges set and the
  // column beside the left edge clear.
  for (int Row = 0; Row < EFI_GLYPH_HEIGHT; Row++) {
    EXPECT_TRUE(On[Row * 8 + 0] && On[Row * 8 + 7] && !On[Row * 8 + 1]) << "row " << Row;
  }
  EXPECT_EQ(Glyph(0x0001, &Width), EFI_SUCCESS) << "the package knows the glyph";

  ASSERT_EQ(Db->RemovePackageList(Db, H), EFI_SUCCESS);
  // The same code succeeded a moment ago, so lookups must follow the database as it is now and
  // keep no glyph of a removed package.
  EXPECT_EQ(Glyph(0x0001, &Width), EFI_WARN_UNKNOWN_GLYPH);
  ASSERT_EQ(Glyph(u'A', &Width, &On), EFI_SUCCESS);
  // One row is enough to tell the shapes apart: indices 80, 87 and 81 must no longer show the
  // package's edge pattern.
  EXPECT_FALSE(On[10 * 8 + 0] && On[10 * 8 + 7] && !On[10 * 8 + 1]) << "the font's own A again";
}

TEST_F(FontTest, StringToImageReportsRowsAndColumns) {
  // By index: a 0, b 1, the two break characters 2 and 3, the wide glyphs 4 and 5, x 6.
  CHAR16 Text[] = u"ab\r\n\x4E2D\x6587x";
  EFI_IMAGE_OUTPUT *Image = nullptr;
  EFI_HII_ROW_INFO *Rows = nullptr;
  UINTN RowCount = 0;
  // One entry for each character of Text, break characters included and the terminator left out.
  UINTN Columns[7];
  ASSERT_EQ(Font->StringToImage(Font, EFI_HII_OUT_FLAG_WRAP, Text, &Info, &Image, 0, 0, &Rows,
                                &RowCount, Columns),
            EFI_SUCCESS);
  ASSERT_EQ(RowCount, 2u);
  EXPECT_EQ(Rows[0].StartIndex, 0u);
  // EndIndex is the last character drawn in the row, not one past it, and the break is not part of
  // the row.
  EXPECT_EQ(Rows[0].EndIndex, 1u);
  EXPECT_EQ(Rows[0].LineWidth, 16u);
  EXPECT_EQ(Rows[0].LineHeight, 19u);
  // Indices 2 and 3 are the break and belong to neither row, so the second row starts at 4.
  EXPECT_EQ(Rows[1].StartIndex, 4u);
  EXPECT_EQ(Rows[1].EndIndex, 6u);
  // Two wide glyphs and a narrow one: 16 + 16 + 8 = 40.
  EXPECT_EQ(Rows[1].LineWidth, 40u);
  // The new image is as wide as its widest row, the larger of 16 and 40, and two rows of 19 lines
  // high.
  EXPECT_EQ(Image->Width, 40);
  EXPECT_EQ(Image->Height, 38);
  const UINTN None = (UINTN)-1;
  // Each entry is the pixel offset inside its own row, so it starts again at 0 after the break.
  // The two break characters have no column and read as -1.
  EXPECT_EQ(std::vector<UINTN>(Columns, Columns + 7),
            (std::vector<UINTN>{0, 8, None, None, 0, 16, 32}));
  Bs->FreePool(Rows);
  Free(Image);

  // An empty line between two breaks is a row of its own; a final break adds none.
  CHAR16 Blank[] = u"a\n\nb\r\n";
  // Cleared because the old image is freed; a null pointer also asks the protocol to allocate a
  // new one.
  Image = nullptr;
  ASSERT_EQ(Font->StringToImage(Font, 0, Blank, nullptr, &Image, 0, 0, &Rows, &RowCount, nullptr),
            EFI_SUCCESS);
  // The rows are "a", the empty line and "b". The b stands at index 3, behind two breaks of one
  // character each.
  ASSERT_EQ(RowCount, 3u);
  EXPECT_EQ(Rows[1].LineWidth, 0u);
  EXPECT_EQ(Rows[2].StartIndex, 3u);
  // The empty row has no width but still takes its full 19 lines.
  EXPECT_EQ(Image->Height, 3 * 19);
  Bs->FreePool(Rows);
  Free(Image);
}

TEST_F(FontTest, WrapsAtBlanksAndClipsIntoAGivenImage) {
  // Room for five narrow glyphs across (5 x 8 = 40) and two rows down (2 x 19 = 38).
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Pixels(40 * 38, kUntouched);
  EFI_IMAGE_OUTPUT Target = {40, 38, {Pixels.data()}};
  // A non-null image means drawing into it. The pointer must come back unchanged, and neither
  // Target nor its pixels are pool memory.
  EFI_IMAGE_OUTPUT *Blt = &Target;
  CHAR16 Text[] = u"abc defgh";
  EFI_HII_ROW_INFO *Rows = nullptr;
  UINTN RowCount = 0;
  ASSERT_EQ(Font->StringToImage(Font, EFI_HII_OUT_FLAG_WRAP, Text, &Info, &Blt, 0, 0, &Rows,
                                &RowCount, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(Blt, &Target);
  ASSERT_EQ(RowCount, 2u);
  // Five glyphs, "abc d", would fit in 40 pixels, but that splits the second word. The row goes
  // back to the blank at index 3, giving 4 x 8 = 32, and "defgh" fills the next row exactly.
  EXPECT_EQ(Rows[0].EndIndex, 3u);
  EXPECT_EQ(Rows[0].LineWidth, 32u);
  EXPECT_EQ(Rows[1].StartIndex, 4u);
  EXPECT_EQ(Rows[1].LineWidth, 40u);
  Bs->FreePool(Rows);

  // Clean clipping leaves out the glyph that would cross the right edge.
  std::fill(Pixels.begin(), Pixels.end(), kUntouched);
  // Only the described size shrinks; the vector keeps its 1520 pixels, so those behind the 20 x 19
  // image can show a write past its end.
  Target.Width = 20;
  Target.Height = 19;
  CHAR16 Short[] = u"abc";
  ASSERT_EQ(Font->StringToImage(Font, EFI_HII_OUT_FLAG_CLIP | EFI_HII_OUT_FLAG_CLIP_CLEAN_X, Short,
                                &Info, &Blt, 0, 0, &Rows, &RowCount, nullptr),
            EFI_SUCCESS);
  ASSERT_EQ(RowCount, 1u);
  // The third glyph would cover columns 16 to 23 of a 20 pixel row, so the row ends with b at
  // index 1, 16 pixels wide.
  EXPECT_EQ(Rows[0].EndIndex, 1u);
  EXPECT_EQ(Rows[0].LineWidth, 16u);
  Bs->FreePool(Rows);
  // The corner of the glyph is not part of the letter and gets the background colour. Column 17
  // lies right of the two drawn glyphs and must stay as it was.
  EXPECT_TRUE(Same(Pixels[0], kBack));
  EXPECT_TRUE(Same(Pixels[17], kUntouched));
  EXPECT_TRUE(Same(Pixels[20 * 19], kUntouched)) << "nothing past the 20 x 19 image";

  EXPECT_EQ(Font->StringToImage(Font, EFI_HII_OUT_FLAG_CLIP_CLEAN_X, Short, &Info, &Blt, 0, 0,
                                nullptr, nullptr, nullptr),
            EFI_INVALID_PARAMETER)
      << "clean clipping needs clipping";
}

TEST_F(FontTest, StringIdToImageReadsTheString) {
  EFI_HII_HANDLE H =
      Register(BuildPackageList(kListGuidA, {BuildStringPackage("en-US", {{1, u"Hello"}})}));
  EFI_IMAGE_OUTPUT *Image = nullptr;
  EFI_HII_ROW_INFO *Rows = nullptr;
  UINTN RowCount = 0;
  // The null display info selects the defaults, and the null image asks for a new one.
  ASSERT_EQ(Font->StringIdToImage(Font, 0, H, 1, "en-US", nullptr, &Image, 0, 0, &Rows, &RowCount,
                                  nullptr),
            EFI_SUCCESS);
  ASSERT_EQ(RowCount, 1u);
  // Five narrow glyphs of 8 pixels.
  EXPECT_EQ(Rows[0].LineWidth, 40u);
  Bs->FreePool(Rows);
  Free(Image);
  EXPECT_EQ(Font->StringIdToImage(Font, 0, H, 9, "en-US", nullptr, &Image, 0, 0, nullptr, nullptr,
                                  nullptr),
            EFI_NOT_FOUND);
}

TEST_F(FontTest, GetFontInfoDescribesTheSystemFont) {
  // The handle carries the search from call to call, and null starts it.
  EFI_FONT_HANDLE Handle = nullptr;
  EFI_FONT_DISPLAY_INFO *Out = nullptr;
  ASSERT_EQ(Font->GetFontInfo(Font, &Handle, nullptr, &Out, nullptr), EFI_SUCCESS);
  ASSERT_NE(Out, nullptr);
  EXPECT_EQ(Out->FontInfo.FontSize, 19);
  EXPECT_EQ(std::u16string(Out->FontInfo.FontName), u"Unifont");
  Bs->FreePool(Out);
  // Continues from the handle the first call left. There is no second font, so the search ends
  // with EFI_NOT_FOUND and the handle back at null.
  EXPECT_EQ(Font->GetFontInfo(Font, &Handle, nullptr, nullptr, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Handle, nullptr);

  // A description naming another font matches only when any font will do.
  struct {
    EFI_FONT_DISPLAY_INFO Info;
    // EFI_FONT_INFO ends in a one-element name array. These characters directly behind it give the
    // rest of a longer name its room.
    CHAR16 Rest[8];
  } Want = {};
  Want.Info.FontInfo.FontSize = 19;
  // Copies all 16 bytes of the name, terminator included, from the name's offset on, so it runs
  // over the declared array into Rest.
  memcpy(reinterpret_cast<uint8_t *>(&Want.Info.FontInfo) + offsetof(EFI_FONT_INFO, FontName),
         u"Courier", sizeof(u"Courier"));
  // The size agrees with the system font and the mask waives nothing, so the name alone makes this
  // fail.
  EXPECT_EQ(Font->GetFontInfo(Font, &Handle, &Want.Info, nullptr, nullptr), EFI_NOT_FOUND);
  Want.Info.FontInfoMask = EFI_FONT_INFO_ANY_FONT;
  EXPECT_EQ(Font->GetFontInfo(Font, &Handle, &Want.Info, nullptr, nullptr), EFI_SUCCESS);
  // The successful call may have moved the handle, so the search is started afresh.
  Handle = nullptr;
  // The second character is the code that GlyphWidthsMatchTheConsole expects to be unknown.
  CHAR16 Unknown[] = u"a\x0001";
  EXPECT_EQ(Font->GetFontInfo(Font, &Handle, nullptr, nullptr, Unknown), EFI_NOT_FOUND)
      << "a string with a glyph the font lacks";
}

} // namespace
} // namespace sim
