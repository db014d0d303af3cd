// The text screen drawn into the frame buffer: glyph cells of 8 x 19 (16 x 19
// wide) centred on the screen, painting only what changed, console control.
#include "tests/sim/console/ConsoleFixture.h"

#include "platform/uefi/Protocol/ConsoleControl.h"
#include "sim/console/GlyphTable.h"
#include "sim/console/Glyphs.h"
#include "tests/support/Files.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace sim {
namespace {

// Draws text through the console output protocol and reads the pixels back from the frame buffer,
// starting on an 800 x 600 screen. The later tests ask the glyph functions directly and swap the
// glyph source between a hex font, its binary table and a missing file. The loaded glyphs are
// shared by the whole process, so a test that swaps them has to bring the default source back
// before the next one runs.
constexpr uint32_t kYellow = 0xFFFF55;
constexpr uint32_t kBlue = 0x0000AA;
constexpr uint32_t kRed = 0xFF0000;

// Skips its tests when no glyphs are loaded, since their pixel checks depend on the font.
// GTEST_SKIP in SetUp keeps the test body from running.
class TextRenderTest : public GraphicsConsoleTest {
protected:
  void SetUp() override {
    GraphicsConsoleTest::SetUp();
    if (!GlyphsLoaded()) {
      GTEST_SKIP() << "GNU Unifont is not installed (Debian package unifont)";
    }
  }

  // 80 x 25 cells on 800 x 600 start at (80, 62).
  static uint32_t CellX(uint32_t Column) { return 80 + Column * 8; }
  // 25 rows of 19 pixels take 475 of the 600, and half of the remaining 125 is rounded down to 62.
  // Across, (800 - 80 * 8) / 2 is 80.
  static uint32_t CellY(uint32_t Row) { return 62 + Row * 19; }

  // Width is in pixels: 8 for one cell, 16 for two. A single pixel of another colour gives false,
  // so a negated check proves no more than that something differs.
  bool CellIs(uint32_t Column, uint32_t Row, uint32_t Width, uint32_t Colour) {
    for (uint32_t Y = 0; Y < 19; Y++) {
      for (uint32_t X = 0; X < Width; X++) {
        if (FramePixel(CellX(Column) + X, CellY(Row) + Y) != Colour) {
          return false;
        }
      }
    }
    return true;
  }

  void FillRed(uint32_t X, uint32_t Y, uint32_t Width, uint32_t Height) {
    // The fields of a blt pixel run blue, green, red, reserved, so the third byte is the red one.
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL Red = {0x00, 0x00, 0xFF, 0x00};
    EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = GopProtocol();
    ASSERT_EQ(Gop->Blt(Gop, &Red, EfiBltVideoFill, 0, 0, X, Y, Width, Height, 0), EFI_SUCCESS);
  }
};

TEST_F(TextRenderTest, BlocksFillTheirWholeCellAndTheTextAreaIsCentred) {
  ASSERT_EQ(Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLACK)), EFI_SUCCESS);
  ASSERT_EQ(Print(u"\u2588\u2588"), EFI_SUCCESS);
  EXPECT_TRUE(CellIs(0, 0, 8, kYellow));
  EXPECT_TRUE(CellIs(1, 0, 8, kYellow));
  EXPECT_EQ(FramePixel(CellX(0) - 1, CellY(0)), 0u);
  EXPECT_EQ(FramePixel(CellX(0), CellY(0) - 1), 0u);
  EXPECT_EQ(FramePixel(CellX(2), CellY(0)), 0u);
}

TEST_F(TextRenderTest, GlyphsUseForegroundAndBackgroundOfTheirAttribute) {
  ASSERT_EQ(Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE)), EFI_SUCCESS);
  ASSERT_EQ(Print(u"H\u4E2D"), EFI_SUCCESS);
  size_t Yellow = 0, Blue = 0, Other = 0;
  for (uint32_t Y = 0; Y < 19; Y++) {
    for (uint32_t X = 0; X < 24; X++) { // one narrow and one wide glyph
      uint32_t Pixel = FramePixel(CellX(0) + X, CellY(0) + Y);
      (Pixel == kYellow ? Yellow : Pixel == kBlue ? Blue : Other)++;
    }
  }
  // The two glyphs cover 24 x 19 = 456 pixels. Other at zero rules out blended colours and
  // unpainted black gaps.
  EXPECT_GT(Yellow, 20u);
  EXPECT_GT(Blue, 200u);
  EXPECT_EQ(Other, 0u);
  // The wide glyph starts at cell 1, so offset 12 lies in cell 2. Both colours of the attribute
  // are nonzero; 0 would mean an unpainted pixel.
  EXPECT_NE(FramePixel(CellX(1) + 12, CellY(0) + 9), 0u)
      << "the wide glyph reaches its second cell";
}

// Cells are compared with what the console painted last, not with the frame buffer, so pixels
// drawn over a cell survive until its text changes. The cursor is off because its underline would
// spoil the red.
TEST_F(TextRenderTest, PicturesOverUnchangedCellsStay) {
  ASSERT_EQ(Out->EnableCursor(Out, FALSE), EFI_SUCCESS);
  ASSERT_EQ(Out->ClearScreen(Out), EFI_SUCCESS);
  // 16 pixels cover cells 10 and 11. The blank goes to the first, and the x lands on the second
  // because the cursor has moved on.
  FillRed(CellX(10), CellY(5), 16, 19);
  ASSERT_EQ(Out->ClearScreen(Out), EFI_SUCCESS);
  EXPECT_TRUE(CellIs(10, 5, 16, kRed)) << "clearing an already clear screen leaves a logo alone";
  ASSERT_EQ(Out->SetCursorPosition(Out, 10, 5), EFI_SUCCESS);
  ASSERT_EQ(Print(u" "), EFI_SUCCESS);
  EXPECT_TRUE(CellIs(10, 5, 8, kRed)) << "a blank cell written again is not painted again";
  ASSERT_EQ(Print(u"x"), EFI_SUCCESS);
  EXPECT_FALSE(CellIs(11, 5, 8, kRed)) << "a changed cell is painted";
}

TEST_F(TextRenderTest, AVisibleCursorUnderlinesItsCell) {
  constexpr uint32_t kGrey = 0xAAAAAA;
  ASSERT_EQ(Out->EnableCursor(Out, TRUE), EFI_SUCCESS);
  ASSERT_EQ(Out->SetCursorPosition(Out, 5, 5), EFI_SUCCESS);
  for (uint32_t X = 0; X < 8; X++) {
    EXPECT_EQ(FramePixel(CellX(5) + X, CellY(5) + 16), kGrey) << X;
    EXPECT_EQ(FramePixel(CellX(5) + X, CellY(5) + 17), kGrey) << X;
  }
  EXPECT_EQ(FramePixel(CellX(5), CellY(5) + 15), 0u);
  ASSERT_EQ(Out->EnableCursor(Out, FALSE), EFI_SUCCESS);
  EXPECT_EQ(FramePixel(CellX(5), CellY(5) + 16), 0u) << "a hidden cursor leaves no trace";
  ASSERT_EQ(Out->EnableCursor(Out, TRUE), EFI_SUCCESS);
  ASSERT_EQ(Out->SetCursorPosition(Out, 6, 5), EFI_SUCCESS);
  EXPECT_EQ(FramePixel(CellX(5), CellY(5) + 16), 0u) << "nor one that moved on";
  EXPECT_EQ(FramePixel(CellX(6), CellY(5) + 16), kGrey);
}

TEST_F(TextRenderTest, TheGraphicsScreenHoldsTextBackUntilTextModeReturns) {
  // A cursor underline already drawn in cell 0 would break the check below that the cell is wholly
  // black.
  ASSERT_EQ(Out->EnableCursor(Out, FALSE), EFI_SUCCESS);
  EFI_CONSOLE_CONTROL_PROTOCOL *Control = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gEfiConsoleControlProtocolGuid, nullptr,
                               reinterpret_cast<VOID **>(&Control)),
            EFI_SUCCESS);
  ASSERT_EQ(Control->SetMode(Control, EfiConsoleControlScreenGraphics), EFI_SUCCESS);
  EFI_CONSOLE_CONTROL_SCREEN_MODE Mode;
  BOOLEAN HasGop = FALSE;
  ASSERT_EQ(Control->GetMode(Control, &Mode, &HasGop, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Mode, EfiConsoleControlScreenGraphics);
  EXPECT_TRUE(HasGop);
  ASSERT_EQ(Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLACK)), EFI_SUCCESS);
  ASSERT_EQ(Print(u"\u2588"), EFI_SUCCESS);
  EXPECT_TRUE(CellIs(0, 0, 8, 0));
  EXPECT_TRUE(TextScreenContains("\xE2\x96\x88")) << "the grid still takes the text";
  // Nothing is printed after this switch, so the yellow block has to come from the switch itself.
  ASSERT_EQ(Control->SetMode(Control, EfiConsoleControlScreenText), EFI_SUCCESS);
  EXPECT_TRUE(CellIs(0, 0, 8, kYellow));
  EXPECT_EQ(Control->SetMode(Control, EfiConsoleControlScreenMaxValue), EFI_UNSUPPORTED);
}

TEST_F(TextRenderTest, AVideoModeChangeRepaintsTheWholeTextScreenAtItsNewPlace) {
  ASSERT_EQ(Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE)), EFI_SUCCESS);
  ASSERT_EQ(Out->ClearScreen(Out), EFI_SUCCESS);
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = GopProtocol();
  ASSERT_EQ(Gop->SetMode(Gop, 1), EFI_SUCCESS);
  EXPECT_EQ(FramePixel(600, 400), 0u) << "a new mode starts black";
  // The x changes one cell, so blue at (824, 602), in the last cell, shows that the mode change
  // made the console drop its record of what was already painted.
  ASSERT_EQ(Print(u"x"), EFI_SUCCESS);
  // 80 x 25 on 1024 x 768 starts at (192, 146); the last cell is blue again.
  EXPECT_EQ(FramePixel(192 + 79 * 8, 146 + 24 * 19), kBlue);
  EXPECT_EQ(FramePixel(191, 146), 0u);
}

TEST(GlyphTest, WidthsFollowTheFont) {
  EXPECT_FALSE(GlyphIsWide(u'A'));
  EXPECT_FALSE(GlyphIsWide(u'\u2502'));
  EXPECT_FALSE(GlyphIsWide(u'\u2191'));
  EXPECT_TRUE(GlyphIsWide(u'\u4E2D'));
  EXPECT_TRUE(GlyphIsWide(u'\uAC00'));
  EXPECT_FALSE(GlyphIsWide(u'\x01')) << "control characters have no glyph";
  EXPECT_FALSE(GlyphExists(u'\x01'));
  uint16_t Rows[kGlyphHeight];
  EXPECT_EQ(GlyphRows(u'\u2502', Rows), 8);
  // The font's 16 rows sit below one empty row in the 19 row cell, so plain placement would leave
  // rows 0 and 18 blank. Line glyphs are extended to meet their neighbours.
  EXPECT_NE(Rows[0], 0) << "vertical lines reach the top of the cell";
  EXPECT_NE(Rows[18], 0) << "and its bottom";
}

// Points the glyph source at another file for one test.
class GlyphSourceTest : public ::testing::Test {
protected:
  void Use(const char *Path) {
    setenv("ORN_UNIFONT", Path, 1);
    ReloadGlyphs();
  }
  // Runs after a failed assertion too. The variable must go first, or the reload would take the
  // test's file again and leave it to later tests.
  void TearDown() override {
    unsetenv("ORN_UNIFONT");
    ReloadGlyphs();
  }
};

TEST_F(GlyphSourceTest, MalformedLinesOfTheFontAreSkipped) {
  Use(ORN_SOURCE_DIR "/tests/data/console/unifont-with-bad-lines.hex");
  ASSERT_TRUE(GlyphsLoaded());
  EXPECT_TRUE(GlyphExists(u'A'));
  EXPECT_FALSE(GlyphExists(u'B')) << "too few digits";
  EXPECT_FALSE(GlyphExists(u'C')) << "a digit that is not hexadecimal";
  EXPECT_TRUE(GlyphIsWide(u'\u4E2D'));
  uint16_t Rows[kGlyphHeight];
  ASSERT_EQ(GlyphRows(u'A', Rows), 8);
  EXPECT_EQ(Rows[0], 0) << "one empty row above the 16 of the font";
  // Row 5 of the cell is row 4 of the font. The 8 pixels of a narrow glyph lie in the high byte,
  // where 0x18 sets the two middle ones.
  EXPECT_EQ(Rows[5], 0x1800);
}

// Every glyph of a cell, as the console draws it, for comparing two sources.
std::vector<uint16_t> AllCells() {
  std::vector<uint16_t> Cells;
  // The counter is wider than 16 bits because a 16-bit one would wrap from 0xFFFF to 0 and never
  // end the loop.
  for (uint32_t C = 0; C <= 0xFFFF; C++) {
    uint16_t Rows[kGlyphHeight];
    // GlyphRows has to fill the whole array even for a code point without a glyph, since all of it
    // is copied.
    Cells.push_back((uint16_t)GlyphRows((CHAR16)C, Rows));
    Cells.insert(Cells.end(), Rows, Rows + kGlyphHeight);
  }
  return Cells;
}

TEST_F(GlyphSourceTest, TheBuiltTableDrawsWhatUnifontsHexFileDraws) {
  ReloadGlyphs();
  // With the hex file as the default source, the test would compare it with itself.
  if (!GlyphsLoaded() || GlyphSourcePath().find(".glyphs") == std::string::npos) {
    GTEST_SKIP() << "the build made no glyph table (GNU Unifont is not installed)";
  }
  std::vector<uint16_t> FromTable = AllCells();
  Use("/usr/share/unifont/unifont.hex");
  ASSERT_TRUE(GlyphsLoaded());
  EXPECT_TRUE(FromTable == AllCells()) << "every code point, its width and its rows";
}

// Writes the test font's table in its binary form; returns the file's bytes.
class GlyphBinaryTest : public GlyphSourceTest {
protected:
  void SetUp() override {
    GLYPH_TABLE Table;
    ASSERT_TRUE(
        ReadGlyphHex(ORN_SOURCE_DIR "/tests/data/console/unifont-with-bad-lines.hex", &Table));
    std::string Error;
    ASSERT_TRUE(WriteGlyphBinary(Table, Path, &Error)) << Error;
    Bytes = support::ReadFileText(Path);
  }
  void TearDown() override {
    GlyphSourceTest::TearDown();
    unlink(Path.c_str());
  }
  void Rewrite(const std::string &Content) {
    // The temporary stream closes at the end of the statement, so the content is written out
    // before the next Use reads it.
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Content;
  }
  std::string Path = testing::TempDir() + "glyphs-" + std::to_string(getpid()) + ".glyphs";
  std::string Bytes;
};

TEST_F(GlyphBinaryTest, HoldsTheGlyphsOfItsHexFile) {
  Use(Path.c_str());
  ASSERT_TRUE(GlyphsLoaded());
  EXPECT_EQ(GlyphSourcePath(), Path);
  EXPECT_TRUE(GlyphExists(u'A'));
  EXPECT_FALSE(GlyphExists(u'B'));
  EXPECT_TRUE(GlyphIsWide(u'\u4E2D'));
  uint16_t Rows[kGlyphHeight];
  ASSERT_EQ(GlyphRows(u'A', Rows), 8);
  EXPECT_EQ(Rows[5], 0x1800);
}

TEST_F(GlyphBinaryTest, AMalformedTableIsNotUsed) {
  // 12 bytes come first, then 4 bytes and after them 1 byte for each code point, so the rows begin
  // at 327692. 'A' is 65, which puts its entry at 12 + 260 = 272.
  const size_t RowsAt = 12 + 0x10000 * 4 + 0x10000;
  std::string BadOffset = Bytes;
  BadOffset[12 + 4 * 'A'] = 0x7F; // past the rows
  const std::string Cases[] = {Bytes.substr(0, Bytes.size() - 1), Bytes.substr(0, 10), BadOffset,
                               Bytes + "x", Bytes.substr(0, RowsAt)};
  for (const std::string &Case : Cases) {
    Rewrite(Case);
    Use(Path.c_str());
    // A bad file must also not fall back to the glyphs loaded before it.
    EXPECT_FALSE(GlyphsLoaded()) << Case.size() << " bytes";
  }
}

TEST_F(GlyphSourceTest, WithoutAFontWideRangesStillGiveTheWidths) {
  Use("/nonexistent/unifont.hex");
  EXPECT_FALSE(GlyphsLoaded());
  EXPECT_EQ(GlyphSourcePath(), "");
  EXPECT_TRUE(GlyphIsWide(u'\u4E2D'));
  EXPECT_FALSE(GlyphIsWide(u'A'));
  uint16_t Rows[kGlyphHeight];
  ASSERT_EQ(GlyphRows(u'A', Rows), 8);
  EXPECT_NE(Rows[3], 0) << "a missing glyph is drawn as a box";
}

} // namespace
} // namespace sim
