// The text screen against the hosted console: drawing at and past every edge,
// wide glyphs, colour escapes, the flush of changed rows (read back from the
// console's cell grid and call log), save and restore, the POST message
// window and the geometry taken from console modes.
#include "engine/ui/TextScreen.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "platform/UefiLib.h"
#include "sim/console/Console.h"
#include "sim/hii/Hii.h"
#include "tests/support/UefiFixture.h"

// Declared here rather than through engine/HiiHelpers.h, whose HII package
// definitions clash with the key-code protocol's that the console pulls in.
VOID HiiHelpersCleanup(VOID);

namespace {

// Drives the text screen over a simulated console. Drawing changes the image in gScreen, whose
// cells and attributes lie row by row, and a flush compares the dirty rows with gScreenShadow and
// sends the differences to the console. Tests therefore read the image through Cell, Attr and
// ImageText, and the console through ConsoleRow, TextCellAt and the call log. ScreenTest starts at
// 80 by 25, and derived fixtures change the console's modes, make its mode query fail or shorten
// the screen to 24 rows.
constexpr CHAR16 kWide = u'\u4E2D'; // a CJK glyph: two cells

class ScreenTest : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(sim::InstallHii(), EFI_SUCCESS);
    ASSERT_EQ(PlatformLibInit(nullptr, St), EFI_SUCCESS);
    sim::ConsoleOptions Options;
    // Modes and FailQuery are virtual, so a derived fixture picks its console here. This works
    // because SetUp runs after construction; in the constructor the base versions would be called.
    Options.TextModes = Modes();
    Options.FailTextQueryMode = FailQuery();
    Options.Graphics = false;
    Options.Pointer = false;
    ASSERT_EQ(sim::InstallConsoles(Options), EFI_SUCCESS);
    ASSERT_EQ(ScreenAllocBuffers(), EFI_SUCCESS);
    // Set by hand, so that tests start from a known size whatever modes the console offers.
    ScreenSetGeometry(80, 25);
  }

  // Undoes SetUp in reverse, with the image buffers released while the library and the consoles
  // are still up.
  void TearDown() override {
    ScreenFreeBuffers();
    HiiHelpersCleanup();
    sim::ShutdownConsoles();
    PlatformLibDone();
    SimTest::TearDown();
  }

  // The position in the list is the console's mode number: 80 by 25 is mode 0 and 100 by 31 is
  // mode 1.
  virtual std::vector<sim::TextModeSize> Modes() const { return {{80, 25}, {100, 31}}; }
  virtual bool FailQuery() const { return false; }

  // Uses the current width, so the same position means another cell after a geometry change:
  // column 2 of row 1 is cell 82 at 80 columns and 102 at 100.
  static UINT64 Index(UINT64 Column, UINT64 Row) { return Row * gScreenColumns + Column; }
  static CHAR16 Cell(UINT64 Column, UINT64 Row) { return gScreen->Cells[Index(Column, Row)]; }
  static UINT8 Attr(UINT64 Column, UINT64 Row) { return gScreen->Attributes[Index(Column, Row)]; }

  /// Count characters of the image's row from Column, as ASCII.
  static std::string ImageText(UINT64 Column, UINT64 Row, UINT64 Count) {
    std::string Out;
    for (UINT64 I = 0; I < Count; I++) {
      // The cast keeps the low byte, so this suits ASCII cells; wide glyphs and frame characters
      // are compared through Cell.
      Out += (char)Cell(Column + I, Row);
    }
    return Out;
  }

  /// The console's row, trailing spaces cut.
  static std::string ConsoleRow(uint32_t Row) {
    std::string Text = sim::TextRowString(Row);
    // On a blank row the search finds nothing and returns npos. Adding 1 wraps that to 0, which
    // gives the empty string.
    return Text.substr(0, Text.find_last_not_of(' ') + 1);
  }

  static size_t LogCount(const std::string &Prefix) {
    // rfind from position 0 is a starts-with test, so the prefix "SetMode" counts calls for any
    // mode number.
    return (size_t)std::count_if(sim::TextLog().begin(), sim::TextLog().end(),
                                 [&](const std::string &L) { return L.rfind(Prefix, 0) == 0; });
  }

  /// Draws and flushes rows First .. Last.
  static void Flush(UINT64 First, UINT64 Last) {
    ScreenMarkDirty(First, Last);
    ScreenFlush();
  }
};

// ---- the image ----------------------------------------------------------------------

TEST_F(ScreenTest, ClearedImageIsTaggedAndBlank) {
  EXPECT_EQ(memcmp(&gScreen->Tag, "SACT", 4), 0);
  // Covers the whole buffer of 100 by 31 cells, not only the 80 by 25 in use. ASSERT stops at the
  // first bad cell instead of reporting thousands.
  for (UINTN I = 0; I < SCREEN_CELLS; I++) {
    ASSERT_EQ(gScreen->Attributes[I], 7) << I;
    ASSERT_EQ(gScreen->Cells[I], u' ') << I;
  }
}

TEST_F(ScreenTest, AllocationFailureLeavesNoImage) {
  ScreenFreeBuffers();
  // The first buffer is obtained and the second fails, so the first has to be given back: both
  // pointers must end up null.
  sim::FailAllocation(2);
  EXPECT_EQ(ScreenAllocBuffers(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(gScreen, nullptr);
  EXPECT_EQ(gScreenShadow, nullptr);
  // Drawing and flushing without images do nothing.
  ScreenDrawString(0, 0, u"x", 0x1F);
  ScreenFillRect(0, 0, 5, 5, 0x1F);
  Flush(0, 3);
}

// ---- strings, escapes and edges ------------------------------------------------------------

TEST_F(ScreenTest, DrawStringSetsAttributeOverTheMeasuredWidth) {
  // Attribute 0 means "leave the cells' attribute alone", which is why the 7 from the cleared
  // image stays.
  ScreenDrawString(2, 1, u"ab", 0);
  EXPECT_EQ(ImageText(2, 1, 2), "ab");
  EXPECT_EQ(Attr(2, 1), 7);

  // The string controls take no cell; the attribute covers the measured cells.
  const CHAR16 Text[] = {u'c', 0xFFF0, u'd', 0xFFF1, u'e', 0};
  // Five characters but three cells, 10 to 12, so cell 13 keeps its old attribute.
  ScreenDrawString(10, 1, Text, 0x1F);
  EXPECT_EQ(ImageText(10, 1, 4), "cde ");
  EXPECT_EQ(Attr(12, 1), 0x1F);
  EXPECT_EQ(Attr(13, 1), 7);
}

struct ESCAPE_CASE {
  const char16_t *Text; // "<escape>AB"
  UINT8 Attribute;      // of the call
  UINT8 Expected;       // of A and B
};

TEST_F(ScreenTest, ColourEscapesSetTheAttributeAndTakeNoCell) {
  // Bit 3 of the attribute is the intensity, the bits below it the foreground and the high digit
  // the background. In the first case 1 gives 8, 37 gives 7 and 44 gives 1, together 0x1F. Escape
  // colours are looked up in a table rather than used as they are: 31 and 41 both mean red, which
  // the console numbers 4. A single number is taken as the background.
  const ESCAPE_CASE Cases[] = {
      {u"\x1b[1;37;44mAB", 0x07, 0x1F},       // intensity, foreground, background
      {u"\x1b[44mAB", 0x07, 0x17},            // background alone keeps the foreground
      {u"\x1b[mAB", 0x1E, 0x1E},              // no parameters: the call's attribute
      {u"\x1b[0mAB", 0x1E, 0x0E},             // background code 0 is not in the table: black
      {u"\x1b[1;42mAB", 0x01, 0x29},          // two numbers: intensity and background
      {u"\\x1b[1;37;44mAB", 0x07, 0x1F},      // written out with five characters
      {u"\\x1B[41mAB", 0x07, 0x47},           // written out, upper-case B
      {u"\x1b[0;31;40mAB", 0x7F, 0x04},       // dim red on black
      {u"\x1b[1;37;44m\x1b[mAB", 0x07, 0x1F}, // a later empty escape keeps the values
  };
  for (const ESCAPE_CASE &Case : Cases) {
    // The cases all draw AB in the same place, so without clearing, a case that drew nothing could
    // pass on the cells of the one before.
    ScreenClear();
    ScreenDrawString(0, 3, Case.Text, Case.Attribute);
    std::string Label = "case with call attribute " + std::to_string(Case.Attribute);
    EXPECT_EQ(ImageText(0, 3, 2), "AB") << Label;
    EXPECT_EQ(Attr(0, 3), Case.Expected) << Label;
    EXPECT_EQ(Attr(1, 3), Case.Expected) << Label;
  }
}

TEST_F(ScreenTest, EscapeValuesCarryWithinOneCall) {
  ScreenDrawString(0, 0, u"\x1b[1;37;44mA\x1b[42mB", 0x07);
  EXPECT_EQ(Attr(0, 0), 0x1F);
  EXPECT_EQ(Attr(1, 0), 0x2F); // green background, kept white and bright
}

// The result is the index of the closing "m", one less than the escape's length: "\x1b[44m" has
// five characters and gives 4. That leaves 0 free to mean "no escape". The test without a bracket
// splits its literal in two, since the hex escape would otherwise swallow the digits 44.
TEST_F(ScreenTest, ParseColorEscapeCounts) {
  UINT8 I = 0xAA, F = 0xAA, B = 0xAA;
  EXPECT_EQ(ParseColorEscape(u"\x1b[1;37;44mX", &I, &F, &B), 9u);
  EXPECT_EQ(I, 1);
  EXPECT_EQ(F, 37);
  EXPECT_EQ(B, 44);
  // The 0xAA seeds show which values were written. A lone number must set the background and leave
  // the other two alone.
  I = F = B = 0xAA;
  EXPECT_EQ(ParseColorEscape(u"\x1b[44m", &I, &F, &B), 4u);
  EXPECT_EQ(I, 0xAA);
  EXPECT_EQ(F, 0xAA);
  EXPECT_EQ(B, 44);
  EXPECT_EQ(ParseColorEscape(u"\x1b[m", &I, &F, &B), 2u);
  EXPECT_EQ(ParseColorEscape(u"\\x1b[44m", &I, &F, &B), 7u);
  // Not escapes: no bracket, more than eight parameter characters, cut short.
  EXPECT_EQ(ParseColorEscape(u"\x1b"
                             u"44m",
                             &I, &F, &B),
            0u);
  EXPECT_EQ(ParseColorEscape(u"\x1b[123456789m", &I, &F, &B), 0u);
  EXPECT_EQ(ParseColorEscape(u"\x1b[1;3", &I, &F, &B), 0u);
  EXPECT_EQ(ParseColorEscape(u"\\x1", &I, &F, &B), 0u);
  EXPECT_EQ(ParseColorEscape(nullptr, &I, &F, &B), 0u);
}

TEST_F(ScreenTest, TooLongEscapeIsDrawnAsCharacters) {
  // Once refused, even the escape character takes a cell, so the twelve characters after it start
  // in column 1.
  ScreenDrawString(0, 0, u"\x1b[123456789mZ", 0);
  EXPECT_EQ(Cell(0, 0), 0x1B);
  EXPECT_EQ(ImageText(1, 0, 12), "[123456789mZ");
}

TEST_F(ScreenTest, DrawStringClipsAtRightAndBottom) {
  ScreenDrawString(77, 4, u"abcdef", 0x1F);
  EXPECT_EQ(ImageText(77, 4, 3), "abc");
  EXPECT_EQ(ImageText(0, 5, 3), "   "); // nothing continued on the next row
  EXPECT_EQ(Attr(0, 5), 7);

  ScreenDrawString(0, 25, u"past the bottom", 0x1F);
  ScreenDrawString(80, 3, u"past the right", 0x1F);
  for (UINTN I = 0; I < SCREEN_CELLS; I++) {
    // I / 80 is the row, and row 4 holds the string drawn above. The loop runs on to the end of
    // the buffer, so text written below the 25 visible rows, from cell 2000 on, would show up too.
    if (I / 80 != 4) {
      ASSERT_EQ(gScreen->Cells[I], u' ') << I;
      ASSERT_EQ(gScreen->Attributes[I], 7) << I;
    }
  }

  // A wide glyph that would straddle the right edge is not drawn.
  const CHAR16 Wide[] = {u'x', kWide, 0};
  ScreenDrawString(78, 6, Wide, 0);
  EXPECT_EQ(Cell(78, 6), u'x');
  EXPECT_EQ(Cell(79, 6), u' ');
}

TEST_F(ScreenTest, DrawingAtTheLargestGeometryStaysInTheImage) {
  // At this size the screen fills the buffer exactly. The string starts at cell 30 * 100 + 95 =
  // 3095, so its fifth character, "4", lands in the last cell, 3099.
  ScreenSetGeometry(100, 31);
  ScreenDrawString(95, 30, u"0123456789", 0x1F);
  EXPECT_EQ(gScreen->Cells[SCREEN_CELLS - 1], u'4');
  ScreenFillRect(90, 28, 50, 50, 0x2F);
  ScreenDrawFrame(90, 25, 50, 50);
  ScreenDrawBox(95, 29, 40, 40, 0x3F, TRUE, TRUE);
  // ScreenPutChar takes a cell index, and the index one past the end must be ignored.
  ScreenPutChar(u'!', SCREEN_CELLS);
  ScreenPutChar(u'!', SCREEN_CELLS - 1);
  EXPECT_EQ(gScreen->Cells[SCREEN_CELLS - 1], u'!');
  // ScreenPutChar has no attribute argument and sets 0x0F itself.
  EXPECT_EQ(gScreen->Attributes[SCREEN_CELLS - 1], 0x0F);
  // The cells of the image are all there is: ASan reports any write past it.
}

TEST_F(ScreenTest, WideGlyphsTakeTwoCells) {
  const CHAR16 Text[] = {kWide, u'a', kWide, 0};
  ScreenDrawString(0, 2, Text, 0x1F);
  EXPECT_EQ(Cell(0, 2), kWide);
  EXPECT_EQ(Cell(2, 2), u'a');
  EXPECT_EQ(Cell(3, 2), kWide);
  // Cell 4 is the second half of the glyph at cell 3, and it takes the attribute as well.
  EXPECT_EQ(Attr(4, 2), 0x1F);
  EXPECT_EQ(Attr(5, 2), 7);
  EXPECT_TRUE(ScreenIsWideGlyph(kWide));
  EXPECT_FALSE(ScreenIsWideGlyph(u'a'));
  const CHAR16 TwoWide[] = {kWide, kWide, 0};
  // The result counts characters, not cells: three cells hold one wide glyph with a cell left
  // over, four hold two.
  EXPECT_EQ(ScreenFitWidth(TwoWide, 3), 1);
  EXPECT_EQ(ScreenFitWidth(TwoWide, 4), 2);
  EXPECT_EQ(ScreenFitWidth(u"abc", 0), 0);
}

struct ALIGN_CASE {
  UINT64 Left, Right;
  UINTN Alignment;
  const char16_t *Text;
  UINT64 Start;      // where the text begins
  const char *Drawn; // what is drawn there
};

TEST_F(ScreenTest, DrawAlignedPlacesAndCuts) {
  // Right is exclusive. Centring four characters in 10 to 20 leaves six cells, three on each side,
  // so the text starts at 13; right-aligned it starts at 20 - 4 = 16. The twelve-character text is
  // cut to ten, which the two blanks after it show.
  const ALIGN_CASE Cases[] = {
      {10, 20, SCREEN_ALIGN_CENTRE, u"abcd", 13, "abcd"},
      {10, 20, SCREEN_ALIGN_CENTRE, u"abcdefghijkl", 10, "abcdefghij  "},
      {10, 20, SCREEN_ALIGN_RIGHT, u"abcd", 16, "abcd"},
      {10, 20, SCREEN_ALIGN_LEFT, u"abcd", 10, "abcd"},
      {10, 12, SCREEN_ALIGN_RIGHT, u"abcd", 10, "abcd"},  // never left of Left
      {30, 20, SCREEN_ALIGN_CENTRE, u"abcd", 30, "    "}, // an empty span draws nothing
  };
  for (const ALIGN_CASE &Case : Cases) {
    ScreenClear();
    const CHAR16 *Text = Case.Text;
    ScreenDrawAligned(Case.Left, Case.Right, 7, Case.Alignment, Text, 0);
    std::string Drawn = Case.Drawn;
    EXPECT_EQ(ImageText(Case.Start, 7, Drawn.size()), Drawn) << Case.Left << "-" << Case.Right;
    // The columns are unsigned, so a start of 0 must not reach the subtraction. The check itself
    // shows that nothing was drawn left of the start.
    if (Case.Start > 0) {
      EXPECT_EQ(Cell(Case.Start - 1, 7), u' ');
    }
  }
}

// ---- rectangles ----------------------------------------------------------------------------

TEST_F(ScreenTest, FillRectLeavesTheLastRowAndColumn) {
  // Even a fill of the full screen size stops at column 78 and row 23. Sizes far too large are
  // clamped to the same limits.
  ScreenFillRect(0, 0, gScreenColumns, gScreenRows, 0x30);
  EXPECT_EQ(Attr(0, 0), 0x30);
  EXPECT_EQ(Attr(78, 23), 0x30);
  EXPECT_EQ(Attr(79, 0), 7);
  EXPECT_EQ(Attr(0, 24), 7);

  ScreenClear();
  ScreenFillRect(70, 20, 1000, 1000, 0x40); // far past both edges
  EXPECT_EQ(Attr(70, 20), 0x40);
  EXPECT_EQ(Attr(78, 23), 0x40);
  EXPECT_EQ(Attr(79, 20), 7);
  EXPECT_EQ(Attr(70, 24), 7);
  ScreenFillRect(80, 0, 5, 5, 0x40);
  ScreenFillRect(0, 25, 5, 5, 0x40);
  ScreenFillRect(0, 24, 5, 5, 0x40); // starts on the last row: nothing
  EXPECT_EQ(Attr(0, 24), 7);
}

TEST_F(ScreenTest, FillRectBreaksAWideGlyphOnItsLeft) {
  const CHAR16 Text[] = {kWide, 0};
  ScreenDrawString(4, 2, Text, 0);
  Flush(0, 24); // the shadow now shows the glyph in cells 4-5
  // The fill starts on the glyph's second half. Half a glyph cannot stay on the screen, so cell 4
  // is blanked although it lies outside the rectangle.
  ScreenFillRect(5, 2, 3, 1, 0x1F);
  EXPECT_EQ(Cell(4, 2), u' ');
}

TEST_F(ScreenTest, FrameAndBox) {
  // Width and height include the border: ten columns from 2 end at 11, and three rows from 1 end
  // at 3.
  ScreenDrawFrame(2, 1, 10, 3);
  EXPECT_EQ(Cell(2, 1), 0x250C);
  for (UINT64 C = 3; C < 11; C++) {
    EXPECT_EQ(Cell(C, 1), 0x2500);
    EXPECT_EQ(Cell(C, 3), 0x2500);
  }
  EXPECT_EQ(Cell(11, 1), 0x2510);
  EXPECT_EQ(Cell(2, 2), 0x2502);
  EXPECT_EQ(Cell(11, 2), 0x2502);
  EXPECT_EQ(Cell(5, 2), u' ');
  EXPECT_EQ(Cell(2, 3), 0x2514);
  EXPECT_EQ(Cell(11, 3), 0x2518);
  EXPECT_EQ(Attr(2, 1), 7); // the cells keep their attributes

  // Past the right and bottom edges only the part inside is drawn.
  ScreenClear();
  // The right side would be column 84 and the bottom row 31, so neither is drawn, and cells 79,22
  // and 75,24 show plain lines rather than corners. Cell 0,23 follows 79,22 in the buffer and
  // would show a top line that wrapped.
  ScreenDrawFrame(75, 22, 10, 10);
  EXPECT_EQ(Cell(75, 22), 0x250C);
  EXPECT_EQ(Cell(79, 22), 0x2500);
  EXPECT_EQ(Cell(75, 24), 0x2502);
  EXPECT_EQ(Cell(0, 23), u' ');
  ScreenDrawFrame(0, 0, 1, 5); // too narrow: nothing
  ScreenDrawFrame(0, 0, 5, 0);
  EXPECT_EQ(Cell(0, 0), u' ');

  ScreenClear();
  // The box covers columns 10 to 15 and rows 5 to 8. Its shadow, attribute 0, reaches column 17
  // and row 9 and begins two columns in, so cell 11,9 is untouched.
  ScreenDrawBox(10, 5, 6, 4, 0x1F, TRUE, TRUE);
  EXPECT_EQ(Cell(10, 5), 0x250C);
  EXPECT_EQ(Attr(11, 6), 0x1F);
  EXPECT_EQ(Attr(17, 9), 0x00); // shadow: two right, one down
  EXPECT_EQ(Attr(12, 9), 0x00);
  EXPECT_EQ(Attr(11, 9), 7);
}

// ---- wrapping ------------------------------------------------------------------------------

struct WRAP_CASE {
  const char16_t *Text;
  UINT64 Width;
  const char16_t *Expected;
  UINT16 Lines;
};

TEST_F(ScreenTest, WrapTextBreaksLines) {
  // Each line of the result ends in a newline, and the space at a break is dropped. In the first
  // case the first seven characters are "abc def"; the last space among them follows "abc", so the
  // line breaks there. A word longer than the width is cut at the width. A colour in force at a
  // break is repeated at the start of the next line, so each line can be drawn on its own.
  const WRAP_CASE Cases[] = {
      {u"abc def ghi", 7, u"abc\ndef ghi\n", 2},
      {u"abcdefghij", 4, u"abcd\nefgh\nij\n", 3},
      {u"one\r\ntwo", 10, u"one\ntwo\n", 2},
      {u"one\ntwo", 10, u"one\ntwo\n", 2},
      {u"one\rtwo", 10, u"one\ntwo\n", 2},
      {u"a\n\nb", 10, u"a\n\nb\n", 3},
      {u"", 10, u"", 0},
      {u"\x1b[44mabcd efgh ijkl", 12, u"\x1b[44mabcd\n\x1b[44mefgh ijkl\n", 2},
      {u"abc", 0, u"", 0}, // nothing fits: the wrap ends instead of spinning
  };
  for (const WRAP_CASE &Case : Cases) {
    // Starts at 99 so that the cases expecting 0 lines prove the count was written.
    UINT16 Lines = 99;
    CHAR16 *Wrapped = ScreenWrapText(Case.Text, Case.Width, &Lines);
    // Text that gives no lines still returns an allocated empty string, which the caller frees.
    ASSERT_NE(Wrapped, nullptr);
    EXPECT_EQ(std::u16string(Wrapped), std::u16string(Case.Expected)) << "width " << Case.Width;
    EXPECT_EQ(Lines, Case.Lines);
    FreeAndNull(&Wrapped);
  }
}

TEST_F(ScreenTest, WrapTextOfAWideGlyphInOneCellEnds) {
  const CHAR16 Text[] = {u'a', kWide, u'b', 0};
  UINT16 Lines = 0;
  CHAR16 *Wrapped = ScreenWrapText(Text, 1, &Lines);
  ASSERT_NE(Wrapped, nullptr);
  // The glyph needs two cells and never fits, so the wrap ends there and the "b" behind it is
  // lost.
  EXPECT_EQ(std::u16string(Wrapped), u"a\n");
  EXPECT_EQ(Lines, 1);
  FreeAndNull(&Wrapped);
}

TEST_F(ScreenTest, WrapTextLongerThanItsRoomIsBuiltWhole) {
  // One letter per line: the result is twice the text, more than its length
  // plus twelve characters per screen row.
  std::u16string Text(400, u'a');
  UINT16 Lines = 0;
  // The result needs 800 characters, while 400 plus twelve for each of the 25 rows makes 700, so a
  // buffer sized that way would be too small.
  CHAR16 *Wrapped = ScreenWrapText(Text.c_str(), 1, &Lines);
  ASSERT_NE(Wrapped, nullptr);
  EXPECT_EQ(Lines, 400);
  std::u16string Expected;
  for (int I = 0; I < 400; I++) {
    Expected += u"a\n";
  }
  EXPECT_EQ(std::u16string(Wrapped), Expected);
  FreeAndNull(&Wrapped);
}

TEST_F(ScreenTest, TextBlockDrawsAtMostTheGivenLines) {
  // The third line, "ccc", is dropped because the block is two lines high. Null text, at the end,
  // draws nothing.
  ScreenDrawTextBlock(5, 10, 4, 2, u"aaa bbb ccc", 0x1F);
  EXPECT_EQ(ImageText(5, 10, 3), "aaa");
  EXPECT_EQ(ImageText(5, 11, 3), "bbb");
  EXPECT_EQ(ImageText(5, 12, 3), "   ");
  EXPECT_EQ(Attr(5, 11), 0x1F);
  ScreenDrawTextBlock(5, 10, 3, 2, nullptr, 0x1F);
}

// ---- flushing ------------------------------------------------------------------------------

TEST_F(ScreenTest, FlushWritesOnlyChangedRows) {
  ScreenReset();
  EXPECT_EQ(LogCount("OutputString"), 0u); // the console is blank already
  sim::ClearTextLog();

  ScreenDrawString(0, 2, u"two", 0x1F);
  ScreenDrawString(0, 5, u"five", 0x2F);
  Flush(0, 10);
  EXPECT_EQ(ConsoleRow(2), "two");
  EXPECT_EQ(ConsoleRow(5), "five");
  EXPECT_EQ(sim::TextCellAt(0, 5).Attribute, 0x2F);
  EXPECT_EQ(sim::TextCellAt(4, 5).Attribute, 0x07);
  // The two drawn rows are the only ones the cursor may visit, although rows 0 to 10 were marked.
  // Each logged call ends in the row, so ",2)" cannot match row 12.
  for (const std::string &Line : sim::TextLog()) {
    if (Line.rfind("SetCursorPosition", 0) == 0) {
      EXPECT_TRUE(Line.find(",2)") != std::string::npos || Line.find(",5)") != std::string::npos)
          << Line;
    }
  }
  // A flush that succeeds clears the mark.
  EXPECT_EQ(gScreenDirtyFirst, (UINT64)SCREEN_NO_DIRTY_ROW);

  sim::ClearTextLog();
  // Every row is marked, but image and shadow agree, so not even the cursor is moved.
  Flush(0, 24);
  EXPECT_TRUE(sim::TextLog().empty()); // nothing changed
}

TEST_F(ScreenTest, FlushOfOneChangedCharacterInALongRunWritesOnlyIt) {
  ScreenReset();
  ScreenFillRect(0, 3, 60, 1, 0x1F);
  Flush(3, 3);
  sim::ClearTextLog();

  // Attribute 0 keeps the 0x1F of the filled run, so one character is the whole difference.
  // Rewriting the run would give the same picture, which is why the log is checked as well.
  ScreenDrawString(30, 3, u"X", 0);
  Flush(3, 3);
  EXPECT_EQ(sim::TextCellAt(30, 3).Char, u'X');
  EXPECT_EQ(sim::TextCellAt(30, 3).Attribute, 0x1F);
  EXPECT_EQ(LogCount("OutputString"), 1u);
  EXPECT_NE(std::find(sim::TextLog().begin(), sim::TextLog().end(), "OutputString(\"X\")"),
            sim::TextLog().end());
  EXPECT_NE(std::find(sim::TextLog().begin(), sim::TextLog().end(), "SetCursorPosition(30,3)"),
            sim::TextLog().end());
}

TEST_F(ScreenTest, FlushNeverWritesTheBottomRightCell) {
  ScreenReset();
  std::u16string Row(80, u'Z');
  ScreenDrawString(0, 0, u"top", 0);
  // The image takes all 80 characters, but the console must not get the last one: writing its
  // bottom right cell would scroll the screen and push "top" off row 0.
  ScreenDrawString(0, 24, Row.c_str(), 0x1F);
  EXPECT_EQ(Cell(79, 24), u'Z');
  Flush(0, 24);
  EXPECT_EQ(sim::TextCellAt(78, 24).Char, u'Z');
  EXPECT_EQ(sim::TextCellAt(79, 24).Char, u' ');
  EXPECT_EQ(ConsoleRow(0), "top"); // the console did not scroll
}

TEST_F(ScreenTest, FlushWritesWideGlyphsOnce) {
  ScreenReset();
  const CHAR16 Text[] = {u'a', kWide, u'b', 0};
  ScreenDrawString(0, 1, Text, 0);
  Flush(1, 1);
  EXPECT_EQ(sim::TextCellAt(1, 1).Char, kWide);
  EXPECT_TRUE(sim::TextCellAt(1, 1).Wide);
  // The glyph covers cells 1 and 2. Had its second cell been written as well, "b" would not be at
  // 3.
  EXPECT_EQ(sim::TextCellAt(3, 1).Char, u'b');
}

TEST_F(ScreenTest, FlushWithoutALineBufferWritesCellByCell) {
  ScreenReset();
  ScreenDrawString(0, 1, u"ok", 0x1F);
  ScreenMarkDirty(1, 1);
  ScreenIsWideGlyph(u'o'); // the glyph-width table exists before the failure
  sim::FailAllocation(1);
  ScreenFlush();
  EXPECT_EQ(ConsoleRow(1), "ok");
  EXPECT_EQ(sim::TextCellAt(0, 1).Attribute, 0x1F);
  // The text got out, but the rows stay marked because the line buffer was missing. The next
  // flush, which can allocate, clears the mark.
  EXPECT_EQ(gScreenDirtyFirst, 1u); // kept for the next flush
  sim::ClearTextLog();
  ScreenFlush();
  EXPECT_EQ(gScreenDirtyFirst, (UINT64)SCREEN_NO_DIRTY_ROW);
}

TEST_F(ScreenTest, SaveAndRestoreTheWholeScreen) {
  ScreenReset();
  ScreenDrawString(0, 0, u"under the popup", 0x1F);
  Flush(0, 0);
  SCREEN_BUFFER *Saved = ScreenSave();
  ASSERT_NE(Saved, nullptr);
  EXPECT_EQ(memcmp(&Saved->Tag, "SSAV", 4), 0);

  ScreenDrawBox(0, 0, 30, 5, 0x4F, TRUE, FALSE);
  Flush(0, 4);
  EXPECT_NE(ConsoleRow(0), "under the popup");

  // No flush follows: the restore brings the console up to date itself, and the image must carry
  // the active tag again rather than the saved one.
  ScreenRestore(Saved); // frees the copy
  EXPECT_EQ(ConsoleRow(0), "under the popup");
  EXPECT_EQ(sim::TextCellAt(0, 0).Attribute, 0x1F);
  EXPECT_EQ(ConsoleRow(1), "");
  EXPECT_EQ(sim::TextCellAt(0, 1).Attribute, 0x07);
  EXPECT_EQ(memcmp(&gScreen->Tag, "SACT", 4), 0);
}

TEST_F(ScreenTest, RestoreIgnoresACopyThatIsNotSaved) {
  SCREEN_BUFFER *Saved = ScreenSave();
  ASSERT_NE(Saved, nullptr);
  // With the active tag the buffer no longer counts as a saved copy. The "#" would show up in the
  // image if it were copied all the same.
  Saved->Tag = SCREEN_TAG_ACTIVE;
  Saved->Cells[0] = u'#';
  ScreenRestore(Saved);
  EXPECT_EQ(Cell(0, 0), u' ');
  ScreenRestore(nullptr);
  FreeAndNull(&Saved); // not freed by the ignored restore
}

// ---- POST message window -----------------------------------------------------------------

class PostWindowTest : public ScreenTest {
protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // With 24 rows the last one is 23, and a cursor row of 24 means just below the screen.
    ScreenSetGeometry(80, 24);
  }
};

TEST_F(PostWindowTest, NewLinesScrollTheOldestAway) {
  for (int I = 0; I < 30; I++) {
    std::u16string Line = u"line " + std::u16string(1, (char16_t)(u'A' + I));
    ScreenPrintPostMessage(Line.c_str(), TRUE);
  }
  EXPECT_EQ(ImageText(0, 23, 6), "line ^"); // the 30th line (A + 29)
  EXPECT_EQ(ImageText(0, 0, 6), "line G");  // the 7th
  // The cursor waits below the last row, so the scroll comes with the next line and not after the
  // current one. Thirty lines on 24 rows leave the 7th at the top.
  EXPECT_EQ(gPostCursorRow, 24u);
}

TEST_F(PostWindowTest, LoneCarriageReturnOverwritesTheLine) {
  // The return goes to column 0 without changing rows, so "d" replaces "a" and the rest stays. The
  // cursor then moves down once, for the end of the message.
  ScreenPrintPostMessage(u"abc\rd", TRUE);
  EXPECT_EQ(ImageText(0, 0, 4), "dbc ");
  EXPECT_EQ(gPostCursorRow, 1u);
}

TEST_F(PostWindowTest, LongLineContinuesOnTheNextRow) {
  std::u16string Line(100, u'x');
  ScreenPrintPostMessage(Line.c_str(), TRUE);
  EXPECT_EQ(ImageText(79, 0, 1), "x");
  // 80 of the 100 characters fill row 0 and 20 go on to row 1, which leaves the cursor on row 2.
  EXPECT_EQ(ImageText(0, 1, 21), std::string(20, 'x') + " ");
  EXPECT_EQ(gPostCursorRow, 2u);
}

TEST_F(PostWindowTest, MessageOfMoreLinesThanTheScreenHas) {
  std::u16string Text;
  for (int I = 0; I < 40; I++) {
    Text += (char16_t)(u'0' + I % 10);
    Text += u"\n";
  }
  Text += u"end";
  ScreenPrintPostMessage(Text.c_str(), TRUE);
  EXPECT_EQ(ImageText(0, 23, 3), "end");
  // "end" is the 41st line, so the row above it holds the 40th, whose digit is 39 % 10 = 9.
  EXPECT_EQ(ImageText(0, 22, 1), "9");
}

TEST_F(PostWindowTest, TextThatCannotFitEndsThePrint) {
  gPostWindowRight = 1;
  const CHAR16 Text[] = {kWide, kWide, 0};
  ScreenPrintPostMessage(Text, TRUE); // returns: a wide glyph never fits one cell
  EXPECT_EQ(Cell(0, 0), u' ');
}

// FALSE leaves the cursor behind the text instead of starting a new line, so the second message
// joins the first.
TEST_F(PostWindowTest, ContinueModeGoesOnAtTheCursor) {
  ScreenPrintPostMessage(u"ab", FALSE);
  ScreenPrintPostMessage(u"cd", FALSE);
  EXPECT_EQ(ImageText(0, 0, 5), "abcd ");
  EXPECT_EQ(gPostCursorColumn, 4u);
}

TEST_F(PostWindowTest, TextViewShowsTheLinesBelowTheLogo) {
  ScreenReset();
  ScreenPrintPostMessage(u"first", TRUE);
  ScreenPrintPostMessage(u"second", TRUE);
  EXPECT_EQ(ConsoleRow(0), ""); // kept in the image while the logo shows

  // Moves the lines already in the image down to row 10 and flushes them. From then on
  // gPostRowsMoved is set, and later messages reach the console as they are printed.
  ScreenMoveMessageRows(10);
  EXPECT_TRUE(gPostRowsMoved);
  EXPECT_EQ(gPostWindowTop, 10u);
  EXPECT_EQ(ConsoleRow(10), "first");
  EXPECT_EQ(ConsoleRow(11), "second");
  EXPECT_EQ(ConsoleRow(0), "");

  ScreenPrintPostMessage(u"third", TRUE); // flushed at once now
  EXPECT_EQ(ConsoleRow(12), "third");
}

TEST_F(PostWindowTest, TextViewKeepsTheLastLinesThatFit) {
  for (int I = 0; I < 20; I++) {
    std::u16string Line = u"m" + std::u16string(1, (char16_t)(u'a' + I));
    ScreenPrintPostMessage(Line.c_str(), TRUE);
  }
  ScreenMoveMessageRows(16); // room for 8 lines
  EXPECT_EQ(gPostWindowTop, 16u);
  // Rows 16 to 23 hold eight lines, so the first twelve of the 20 are dropped and the 13th, "mm",
  // comes first.
  EXPECT_EQ(ConsoleRow(16), "mm"); // lines 13 .. 20
  EXPECT_EQ(ConsoleRow(23), "mt");
  EXPECT_EQ(gPostCursorRow, 24u);
}

TEST_F(PostWindowTest, ScrollAtTheLargestGeometryStaysInTheImage) {
  ScreenSetGeometry(100, 31);
  gPostWindowBottom = 31; // the row below the screen, which this image lacks
  gPostWindowRight = 200;
  ScreenDrawString(0, 30, u"last", 0);
  ScreenScrollPostWindow();
  // The rows move up by one and the last one is blanked, not filled from beyond the image.
  EXPECT_EQ(ImageText(0, 29, 4), "last");
  EXPECT_EQ(ImageText(0, 30, 4), "    ");
}

TEST_F(PostWindowTest, RepackForANarrowerConsole) {
  ScreenSetGeometry(100, 31);
  ScreenPrintPostMessage(u"row0", TRUE);
  ScreenPrintPostMessage(u"row1", TRUE);
  ScreenDrawString(96, 1, u"tail", 0);
  // Must run before the geometry changes, while the old width still tells where each row starts.
  // Row 1 moves from cell 100 to cell 80; without this it would appear at column 20.
  ScreenRepackRows(80);
  ScreenSetGeometry(80, 25);
  EXPECT_EQ(ImageText(0, 0, 4), "row0");
  EXPECT_EQ(ImageText(0, 1, 4), "row1");
  // Forty columns are enough to catch a leftover "tail": its old cell 196 would be column 36 of
  // row 2 at 80 columns.
  EXPECT_EQ(ImageText(0, 2, 40), std::string(40, ' ')); // the cut columns are gone
}

// ---- geometry --------------------------------------------------------------------------

struct GEOMETRY_CASE {
  sim::TextModeSize Mode;
  UINT64 Columns, Rows;
};

// GoogleTest finds this overload by the argument's type and uses it to print a failing parameter,
// which would otherwise appear as raw bytes.
void PrintTo(const GEOMETRY_CASE &Case, std::ostream *Out) {
  *Out << Case.Mode.Columns << "x" << Case.Mode.Rows;
}

class GeometryTest : public ScreenTest, public ::testing::WithParamInterface<GEOMETRY_CASE> {
protected:
  // The console offers a single mode, the one under test.
  std::vector<sim::TextModeSize> Modes() const override { return {GetParam().Mode}; }
};

TEST_P(GeometryTest, ComesFromTheConsoleModeClamped) {
  EXPECT_EQ(ScreenSetGeometryFromConsole(), EFI_SUCCESS);
  EXPECT_EQ(gScreenColumns, GetParam().Columns);
  EXPECT_EQ(gScreenRows, GetParam().Rows);
  EXPECT_LE(gScreenColumns * gScreenRows, (UINT64)SCREEN_CELLS);
  // The corner cells are drawable and inside the image.
  ScreenDrawString(gScreenColumns - 1, gScreenRows - 1, u"#", 0x1F);
  EXPECT_EQ(Cell(gScreenColumns - 1, gScreenRows - 1), u'#');
}

// Columns and rows are clamped separately: 128 by 40 becomes 100 by 31, while 80 by 50 keeps its
// columns and loses rows.
INSTANTIATE_TEST_SUITE_P(Modes, GeometryTest,
                         ::testing::Values(GEOMETRY_CASE{{80, 25}, 80, 25},
                                           GEOMETRY_CASE{{100, 31}, 100, 31},
                                           GEOMETRY_CASE{{128, 40}, 100, 31},
                                           GEOMETRY_CASE{{80, 50}, 80, 31}),
                         [](const ::testing::TestParamInfo<GEOMETRY_CASE> &Info) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique, hence "Mode80x25".
                           return "Mode" + std::to_string(Info.param.Mode.Columns) + "x" +
                                  std::to_string(Info.param.Mode.Rows);
                         });

class FailedQueryTest : public ScreenTest {
protected:
  bool FailQuery() const override { return true; }
};

TEST_F(FailedQueryTest, FallsBackTo80By24) {
  // The error is passed on, yet the geometry is still usable afterwards.
  EXPECT_EQ(ScreenSetGeometryFromConsole(), EFI_DEVICE_ERROR);
  EXPECT_EQ(gScreenColumns, 80u);
  EXPECT_EQ(gScreenRows, 24u);
}

// Zero is raised to 1, so there is at least one cell, and the largest values come down to what the
// image can hold.
TEST_F(ScreenTest, SetGeometryClampsEverySize) {
  ScreenSetGeometry(0, 0);
  EXPECT_EQ(gScreenColumns, 1u);
  EXPECT_EQ(gScreenRows, 1u);
  ScreenSetGeometry(~0ULL, ~0ULL);
  EXPECT_EQ(gScreenColumns, 100u);
  EXPECT_EQ(gScreenRows, 31u);
}

TEST_F(ScreenTest, SelectTextModeFindsTheMatchingMode) {
  ScreenSetGeometry(100, 31);
  sim::ClearTextLog();
  EXPECT_EQ(ScreenSelectTextMode(), EFI_SUCCESS);
  EXPECT_EQ(sim::TextMode().Mode, 1);
  EXPECT_EQ(LogCount("SetMode"), 1u);
}

TEST_F(ScreenTest, SelectTextModeWithoutAMatchFallsBackToMode0) {
  ScreenSetGeometry(90, 30);
  // Moves the console away from mode 0 first, so that the fallback is visible. The log is cleared
  // afterwards, so this call is not counted.
  ASSERT_EQ(St->ConOut->SetMode(St->ConOut, 1), EFI_SUCCESS);
  sim::ClearTextLog();
  EXPECT_EQ(ScreenSelectTextMode(), EFI_SUCCESS);
  EXPECT_EQ(sim::TextMode().Mode, 0);
  // The fallback sets 24 rows, although this console's mode 0 has 25.
  EXPECT_EQ(gScreenColumns, 80u);
  EXPECT_EQ(gScreenRows, 24u);
  // Only mode 0 was set: no SetMode of a mode number that does not exist.
  EXPECT_EQ(LogCount("SetMode"), 1u);
  EXPECT_EQ(LogCount("SetMode(0)"), 1u);
}

TEST_F(ScreenTest, NoConsoleOutput) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = St->ConOut;
  St->ConOut = nullptr;
  ScreenDrawString(0, 0, u"kept", 0);
  ScreenReset();
  // The reset clears the image even without a console, so the drawn text is gone.
  EXPECT_EQ(ImageText(0, 0, 4), "    ");
  EXPECT_EQ(gScreenDirtyFirst, 0u); // kept: nothing could be written
  EXPECT_EQ(ScreenSelectTextMode(), EFI_NOT_FOUND);
  // Put back before TearDown, which shuts the consoles down. The checks above are EXPECTs, so a
  // failing one does not skip this line.
  St->ConOut = Out;
}

} // namespace
