// Text layout on fake glyphs of known metrics: the kerning measure, word and
// character wrapping, the recorded lines, colour escapes and the caret.
#include "gui/text/TextLayout.h"

#include "gfx/SkCanvas.h"
#include "gfx/SkGlyphCache.h"
#include "gfx/SkTypeface.h"
#include "tests/gfx/FakeGlyphs.h"
#include "tests/gui/GuiFixture.h"

namespace {

using guitest::GuiTest;

using gfxtest::FakeTypeface;

class TextLayoutTest : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    Fake = SkNew<FakeTypeface>();
    ASSERT_NE(Fake, nullptr);
    Paint.setTypeface(Fake);
    Paint.setTextSize(16); // line height 16 x 1 + 4 = 20
    Paint.setColor(0xFFFF0000);
    TextLayoutInit(&Layout);
    Target.setConfig(SkBitmap::kARGB_8888_Config, 120, 80);
    ASSERT_TRUE(Target.allocPixels());
    Target.eraseColor(0);
    Canvas = SkNew<SkCanvas>(Target);
    ASSERT_NE(Canvas, nullptr);
  }
  void TearDown() override {
    TextLayoutRelease(&Layout);
    Paint.reset();
    SkSafeUnref(Fake);
    SkSafeUnref(Canvas);
    Target.reset();
    GuiTest::TearDown();
  }
  /// Lays Text out in a Width-wide area at the top left, in Mode, and draws it.
  void Draw(const CHAR16 *Text, float Left, float Width, UINT8 Mode) {
    INT32 Length = (INT32)std::char_traits<char16_t>::length(Text);
    ASSERT_EQ(TextLayoutSetText(&Layout, Text, Length, Paint), EFI_SUCCESS);
    Layout.rect = SkRect::MakeLTRB(Left, 0, Left + Width, 80);
    Layout.wrapMode = Mode;
    TextLayoutDraw(&Layout, Canvas, Layout.strippedText, Layout.strippedLength, Paint);
  }
  UINT32 At(int X, int Y) const { return *Target.getAddr32(X, Y); }

  SkTypeface *Fake = nullptr;
  SkPaint Paint;
  TEXT_LAYOUT Layout;
  SkBitmap Target;
  SkCanvas *Canvas = nullptr;
};

INT32 Len(const CHAR16 *Text) {
  return (INT32)std::char_traits<char16_t>::length(Text);
}

TEST_F(TextLayoutTest, TheMeasureAddsTheRoundedHintingCorrection) {
  const struct {
    const CHAR16 *Text;
    INT32 Width;
  } Cases[] = {
      {u"", 0},
      {u"ab", 20},
      {u"W", 12},
      {u"k", 11},          // floor((40 - 0 + 32) / 64) = 1
      {u"kk", 22},         // floor((40 + 40 + 32) / 64) = 1
      {u"n", 9},           // floor((-40 + 32) / 64) = -1
      {u"rr", 21},         // the first 'r' adds 0, the second floor((0 + 40 + 32) / 64)
      {u"\U0001F600", 10}, // a surrogate pair is one glyph
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << "expected " << Case.Width);
    EXPECT_EQ(TextLayoutMeasureRun(Case.Text, Len(Case.Text), Paint), Case.Width);
  }
}

TEST_F(TextLayoutTest, WordWrapBreaksAtWordsBlanksAndNewlines) {
  const struct {
    const CHAR16 *Text;
    INT32 Width;
    INT32 Fits;
  } Cases[] = {
      {u"ab cdefghij", 50, 3},               // the long word starts a new line
      {u"cdefghij", 50, 5},                  // ... and is cut where it overflows
      {u"abcd   efg", 50, 7},                // blanks at the break stay on the first line
      {u"abcde", 50, 5},                     // exactly full is not over
      {u"A\nB", 50, 2},                      // the newline ends the line and belongs to it
      {u"ab\n", 50, 3},        {u"x", 0, 1}, // a line holds at least one character
      {u"ab cd", 25, 3},                     // over at the blank: the line ends after it
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << "width " << Case.Width << ", fits " << Case.Fits);
    EXPECT_EQ(TextWrapWords(Case.Text, Len(Case.Text), Paint, Case.Width), Case.Fits);
  }
  // Characters: up to the one that reaches the width; newlines are not looked at.
  EXPECT_EQ(TextWrapChars(u"abcdefg", 7, Paint, 50), 5);
  EXPECT_EQ(TextWrapChars(u"a\nbcdefg", 8, Paint, 50), 5);
  EXPECT_EQ(TextWrapChars(u"abc", 3, Paint, 50), 3);
}

TEST_F(TextLayoutTest, DrawnLinesAreRecordedWithTheirEndsAndBaselines) {
  const struct {
    const CHAR16 *Text;
    UINT8 Mode;
    UINT16 Lines;
    UINT64 Starts[3], Ends[3];
    float Baselines[3];
  } Cases[] = {
      {u"ab cdefghij", TEXT_WRAP_WORDS, 3, {0, 3, 8}, {2, 8, 11}, {8, 28, 48}},
      {u"A\nB", TEXT_WRAP_WORDS, 2, {0, 2}, {1, 3}, {8, 28}},
      {u"A\n", TEXT_WRAP_WORDS, 2, {0, 2}, {1, 2}, {8, 28}}, // one more, empty, line
      {u"ab cdefghij", TEXT_WRAP_LINE_WORDS, 1, {0}, {2}, {8}},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << "lines " << Case.Lines << " mode " << (int)Case.Mode);
    Draw(Case.Text, 0, 50, Case.Mode);
    ASSERT_EQ(Layout.lineCount, Case.Lines);
    for (UINT16 Line = 0; Line < Case.Lines; ++Line) {
      EXPECT_EQ(Layout.lineStart[Line], Case.Starts[Line]) << "line " << Line;
      EXPECT_EQ(Layout.lineEnd[Line], Case.Ends[Line]) << "line " << Line;
      EXPECT_EQ(Layout.lineY[Line], Case.Baselines[Line]) << "line " << Line;
    }
  }
  // A single-line mode draws one line, but the height counts every wrapped one.
  Draw(u"ab cdefghij", 0, 50, TEXT_WRAP_LINE_WORDS);
  EXPECT_FLOAT_EQ(TextMeasureHeight(&Layout), 60);
  EXPECT_EQ(At(82, 45), 0u) << "nothing of a second line";
  Layout.rect = SkRect::MakeLTRB(0, 0, 0, 80);
  EXPECT_FLOAT_EQ(TextMeasureHeight(&Layout), 0);
}

TEST_F(TextLayoutTest, GlyphsStandWhereTheMeasurePutsThem) {
  // Each 'r' after the first gains a pixel, so the pens stand at 0, 10, 21
  // and 32 (measuring each glyph alone would give 0, 10, 20, 30); each box
  // starts one pixel right of its pen.
  Draw(u"rrrr", 0, 120, TEXT_WRAP_LINE_WORDS);
  for (int Pen : {0, 10, 21, 32}) {
    SCOPED_TRACE(Pen);
    EXPECT_EQ(At(Pen, 4), 0u);
    EXPECT_EQ(At(Pen + 1, 4), 0xFFFF0000u);
    EXPECT_EQ(At(Pen + 4, 4), 0xFFFF0000u);
    EXPECT_EQ(At(Pen + 5, 4), 0u);
  }
}

TEST_F(TextLayoutTest, EscapesSelectColoursByTheirSecondNumber) {
  const struct {
    const CHAR16 *Escape;
    BOOLEAN Sets;
    SkColor Colour;
  } Cases[] = {
      {u"\x1b[0;31m", TRUE, 0xFFFF0037},
      {u"\\x1b[1;32m", TRUE, 0xFF178918},
      {u"\\x1B[0;45m", TRUE, 0xFFFFFFFF},
      {u"\x1b[;37;m", TRUE, 0xFF9E9E9E},
      {u"\x1b[0;99m", TRUE, 0xFF000000},
      {u"\x1b[31m", FALSE, 0},
      {u"\x1b[m", FALSE, 0},
      {u"\x1b[0;m", FALSE, 0},
      {u"\x1b[0;31;40;1m", FALSE, 0}, // its "m" lies past eight characters
  };
  for (const auto &Case : Cases) {
    INT32 Count = TextEscapeLength(Case.Escape, 0, Len(Case.Escape));
    SCOPED_TRACE(testing::Message() << "escape of " << Count);
    EXPECT_EQ(Count, Len(Case.Escape));
    SkColor Colour = 0x12345678;
    EXPECT_EQ(TextEscapeColour(Case.Escape, Count, &Colour), Case.Sets);
    EXPECT_EQ(Colour, Case.Sets ? Case.Colour : 0x12345678u);
  }
  EXPECT_EQ(TextEscapeLength(u"\x1b[0;31", 0, 6), 6) << "without an m it runs to the end";
  EXPECT_EQ(TextEscapeLength(u"ab", 0, 2), 0);
  EXPECT_EQ(TextEscapeLength(u"\x1b", 0, 1), 0);
}

TEST_F(TextLayoutTest, AnEscapeColoursTheRestAndIsNotMeasured) {
  const CHAR16 Text[] = u"a\x1b[0;31mb c";
  ASSERT_EQ(TextLayoutSetText(&Layout, Text, Len(Text), Paint), EFI_SUCCESS);
  EXPECT_EQ(Layout.strippedLength, 4);
  EXPECT_EQ(TextLayoutMeasureRun(Layout.strippedText, Layout.strippedLength, Paint), 40);
  Paint.setColor(0xFF0000FF);
  Draw(Text, 0, 120, TEXT_WRAP_WORDS);
  EXPECT_EQ(At(2, 4), 0xFF0000FFu) << "before the escape: the paint's colour";
  EXPECT_EQ(At(12, 4), 0xFFFF0037u);
  EXPECT_EQ(At(32, 4), 0xFFFF0037u) << "the colour holds past the blank";
}

TEST_F(TextLayoutTest, ACaretAfterTheBlankThatEndsALineStartsTheNextLine) {
  Layout.caretOn = TRUE;
  Layout.caretIndex = 3;
  Draw(u"ab cdefghij", 10, 50, TEXT_WRAP_WORDS);
  // Line 2's baseline is 28: the caret runs from there 16 pixels up at x 10.
  bool Found = false;
  for (int X = 9; X <= 10; ++X) {
    Found = Found || At(X, 16) != 0;
  }
  EXPECT_TRUE(Found) << "the caret stands at the start of line 2";
  EXPECT_EQ(At(40, 2), 0u) << "not after the blank on line 1";
  // Inside a line it stands after the characters before it.
  Target.eraseColor(0);
  Layout.caretIndex = 1;
  Draw(u"ab cdefghij", 10, 50, TEXT_WRAP_WORDS);
  EXPECT_TRUE(At(20, 0) != 0 || At(19, 0) != 0);
}

} // namespace
