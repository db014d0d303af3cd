// Text: the glyph cache over a fake glyph source (for exact layout checks)
// and over FreeType with a real Debian font; streams and the ports.
#include "gfx/SkBlurMaskFilter.h"
#include "gfx/SkFontHost.h"
#include "gfx/SkGlyphCache.h"
#include "tests/gfx/FakeGlyphs.h"
#include "tests/gfx/GfxTest.h"
#include "tests/support/Files.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using gfxtest::Alpha;
using gfxtest::GfxTest;
using gfxtest::Surface;

using gfxtest::FakeContext;
using gfxtest::FakeTypeface;

// Checks text drawing and measuring with two kinds of glyph source, then the streams and ports
// that feed fonts in. The fixture gives a 16-unit black paint a fake typeface whose glyphs have
// fixed boxes and advances, so its tests can name exact pixels, while tests on plain GfxTest use a
// real font, junk data or small in-memory files. SetUp runs the base first and TearDown runs it
// last, after the paint and the fixture have both let go of the typeface. Glyph caches outlive the
// paints that filled them, so several tests purge them or change their budget explicitly.
class TextTest : public GfxTest {
protected:
  void SetUp() override {
    GfxTest::SetUp();
    Fake = SkNew<FakeTypeface>();
    ASSERT_NE(Fake, nullptr);
    Paint.setTypeface(Fake);
    Paint.setTextSize(16);
    Paint.setColor(SK_ColorBLACK);
  }
  void TearDown() override {
    // The paint is a member and would be destroyed only after TearDown, so its reference to the
    // typeface is dropped here, ahead of the base clean-up.
    Paint.reset();
    SkSafeUnref(Fake);
    GfxTest::TearDown();
  }
  SkTypeface *Fake = nullptr;
  SkPaint Paint;
};

TEST_F(TextTest, MetricsComeFromTheGlyphSource) {
  SkPaint::FontMetrics M;
  // The returned line spacing is descent 2 plus ascent 8 plus leading 1. Distances above the
  // baseline are negative in the struct itself.
  EXPECT_FLOAT_EQ(Paint.getFontMetrics(&M), 2 + 8 + 1);
  EXPECT_FLOAT_EQ(M.fTop, -10);
  EXPECT_FLOAT_EQ(M.fAscent, -8);
  EXPECT_FLOAT_EQ(M.fDescent, 2);
  EXPECT_FLOAT_EQ(M.fBottom, 3);
  EXPECT_FLOAT_EQ(M.fLeading, 1);
  EXPECT_FLOAT_EQ(Paint.measureText("abW", 3), 32);
}

TEST_F(TextTest, Utf16SurrogatePairsAreOneCodePoint) {
  const char16_t Text[] = u"a\U0001F600b";
  Paint.setTextEncoding(SkPaint::kUTF16_TextEncoding);
  // Lengths are in bytes: four UTF-16 units make 8 bytes, and the surrogate pair among them counts
  // once.
  EXPECT_EQ(Paint.countText(Text, 8), 3);
  EXPECT_FLOAT_EQ(Paint.measureText(Text, 8), 30);
  const char16_t Broken[] = {0xD83D, 'x'};
  EXPECT_EQ(Paint.countText(Broken, 4), 2) << "a lone high surrogate stands for itself";
}

TEST_F(TextTest, GlyphCacheKeepsOneEntryPerCodePointAndPurges) {
  // The counter is shared by the fake contexts, so calls made by earlier tests are cleared first.
  FakeContext::MetricsCalls() = 0;
  {
    // Holds the cache until the end of this block. The block must close before the purge below,
    // because a cache in use is not purged.
    SkAutoGlyphCache Auto(Paint, nullptr);
    SkGlyphCache *Cache = Auto.getCache();
    ASSERT_NE(Cache, nullptr);
    const SkGlyph &A = Cache->getUnicharMetrics('a');
    EXPECT_EQ(&Cache->getUnicharMetrics('a'), &A);
    EXPECT_EQ(FakeContext::MetricsCalls(), 1);
    // Advances are 16.16 fixed point, so this is ten whole pixels.
    EXPECT_EQ(A.fAdvanceX, 10 << 16);
    EXPECT_EQ(A.fLsbDelta, 5);
    EXPECT_EQ(A.fRsbDelta, -7);
    EXPECT_EQ(Cache->getUnicharAdvance(0x1F600), 10 << 16);
    EXPECT_EQ(Cache->getUnicharMetrics(0x1F600).fCharCode, 0x1F600);
    ASSERT_NE(Cache->findImage(A), nullptr);
    for (int C = 0; C < 300; ++C) {
      Cache->getUnicharMetrics(0x4E00 + C); // forces the table to grow
    }
    // The glyph is looked up afresh instead of through A, which was obtained before the table
    // grew.
    EXPECT_EQ(&Cache->getUnicharMetrics('a'), &Cache->getUnicharMetrics('a'));
    EXPECT_EQ(Cache->getUnicharMetrics('a').fAdvanceX, 10 << 16);
  }
  EXPECT_GT(SkGlyphCache::GetCacheUsed(), 0u);
  SkGlyphCache::SetCacheUsed(0);
  EXPECT_EQ(SkGlyphCache::GetCacheUsed(), 0u);
  FakeContext::MetricsCalls() = 0;
  Paint.measureText("a", 1);
  EXPECT_EQ(FakeContext::MetricsCalls(), 1) << "metrics made again after the purge";
}

TEST_F(TextTest, BudgetPurgesCachesNotInUseOldestFirst) {
  // One byte is less than a cache needs, so a cache goes as soon as nobody holds it.
  SkGlyphCache::SetCacheBudget(1);
  {
    SkAutoGlyphCache Held(Paint, nullptr);
    ASSERT_NE(Held.getCache(), nullptr);
    const SkGlyph &A = Held.getCache()->getUnicharMetrics('a');
    SkPaint Other(Paint);
    // Another text size needs a cache of its own, so two exist while Held keeps the first.
    Other.setTextSize(30);
    EXPECT_FLOAT_EQ(Other.measureText("ab", 2), 20); // its cache is purged on release
    EXPECT_EQ(Held.getCache()->getUnicharMetrics('a').fAdvanceX, A.fAdvanceX)
        << "a cache in use survives the purge";
    EXPECT_EQ(Held.getCache()->getTextSize(), 16);
  }
  Paint.measureText("a", 1);
  EXPECT_EQ(SkGlyphCache::GetCacheUsed(), 0u) << "over budget, nothing in use";
  // The budget is shared state. Raising it lets the next cache stay after use.
  SkGlyphCache::SetCacheBudget(1024 * 1024);
  Paint.measureText("a", 1);
  EXPECT_GT(SkGlyphCache::GetCacheUsed(), 0u);
}

TEST_F(TextTest, DrawTextPutsGlyphsOnTheBaselineAtTheirAdvances) {
  Surface S(60, 30);
  S.Canvas.drawText("ab", 2, 10, 20, Paint);
  // With the pen at (10, 20) the glyph covers columns 11 to 14 and rows 12 to 19, so these two
  // pixels are opposite corners.
  EXPECT_EQ(S.At(11, 12), 0xFF000000u);
  EXPECT_EQ(S.At(14, 19), 0xFF000000u);
  EXPECT_EQ(S.At(15, 19), 0u);
  EXPECT_EQ(S.At(11, 20), 0u) << "nothing below the baseline";
  EXPECT_EQ(S.At(11, 11), 0u);
  EXPECT_EQ(S.At(21, 12), 0xFF000000u) << "second glyph one advance on";
  Surface C(60, 30);
  Paint.setTextAlign(SkPaint::kCenter_Align);
  C.Canvas.drawText("ab", 2, 30, 20, Paint);
  // The run is 20 wide, so centring on 30 starts it at 20 and its first ink is in column 21. Right
  // alignment below starts it at 10 instead.
  EXPECT_NE(C.At(21, 15), 0u);
  EXPECT_EQ(C.At(20, 15), 0u);
  Surface R(60, 30);
  Paint.setTextAlign(SkPaint::kRight_Align);
  R.Canvas.drawText("ab", 2, 30, 20, Paint);
  EXPECT_NE(R.At(11, 15), 0u);
  EXPECT_EQ(R.At(10, 15), 0u);
}

TEST_F(TextTest, LongRunsDrawEveryGlyphOnceUpToTheClip) {
  // 75 glyphs, more than go out in one batch, the first and last cut by the
  // surface's sides and all of them by its top; a translucent colour shows
  // a glyph drawn twice or not at all.
  Surface S(740, 12, 0xFF000000);
  Paint.setColor(0x80FFFFFF);
  std::string Text(75, 'x');
  S.Canvas.drawText(Text.data(), Text.size(), -3, 5, Paint);
  // The colour after exactly one blend. A second blend would be lighter, and a missing one would
  // leave black.
  const SkPMColor Once = SkPMSrcOver(SkPreMultiplyColor(0x80FFFFFF), 0xFF000000u);
  for (int I = 0; I < 75; ++I) {
    // Glyph I covers columns 10 I - 2 to 10 I + 1 and rows -3 to 4.
    int Left = std::max(10 * I - 2, 0), Right = std::min(10 * I + 1, 739);
    for (int Y = 0; Y < 5; ++Y) {
      ASSERT_EQ(S.At(Left, Y), Once) << "glyph " << I << " row " << Y;
      ASSERT_EQ(S.At(Right, Y), Once) << "glyph " << I << " row " << Y;
    }
    ASSERT_EQ(S.At(Left, 5), 0xFF000000u) << "below glyph " << I;
    // The gap after the last glyph would be column 743, off the surface.
    if (10 * I + 3 < 740) {
      ASSERT_EQ(S.At(10 * I + 3, 2), 0xFF000000u) << "after glyph " << I;
    }
  }
}

TEST_F(TextTest, RotatedTextTurnsAboutThePivot) {
  Surface S(40, 40);
  S.Canvas.rotate(90, 10, 20);
  S.Canvas.drawText("a", 1, 10, 20, Paint);
  // The box x 11-15, y 12-20 turns to x 12-20 (against y), y 21-25.
  EXPECT_GT(Alpha(S.At(15, 23)), 200);
  EXPECT_EQ(S.At(12, 15), 0u) << "not where it would stand unrotated";
  EXPECT_EQ(S.At(15, 27), 0u);
}

TEST_F(TextTest, BlurredGlyphsSpreadBeyondTheirBox) {
  Surface S(40, 40);
  Paint.setMaskFilter(SkBlurMaskFilter::Create(3, SkBlurMaskFilter::kNormal_BlurStyle))->unref();
  S.Canvas.drawText("a", 1, 10, 20, Paint);
  // Column 9 lies two pixels left of the sharp box, and row 22 below is past its last row, 19.
  EXPECT_GT(Alpha(S.At(9, 16)), 0);
  EXPECT_GT(Alpha(S.At(13, 22)), 0);
  EXPECT_LT(Alpha(S.At(11, 12)), 255) << "the corner of the box is softened";
}

TEST_F(GfxTest, TextWithoutAnyTypefaceDrawsAndMeasuresNothing) {
  Surface S(10, 10);
  SkPaint P;
  S.Canvas.drawText("H", 1, 2, 8, P);
  EXPECT_EQ(S.At(3, 5), 0u);
  EXPECT_FLOAT_EQ(P.measureText("H", 1), 0);
}

std::vector<uint8_t> DejaVu() {
  return support::ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
}

TEST_F(GfxTest, FreeTypeTypefaceReadsMetricsAdvancesAndHintingDeltas) {
  std::vector<uint8_t> Font = DejaVu();
  ASSERT_FALSE(Font.empty()) << "fonts-dejavu-core is needed";
  // The stream borrows the bytes of Font, so the vector has to outlive both the stream and the
  // typeface made from it.
  SkMemoryStream *Stream = SkNew<SkMemoryStream>(Font.data(), Font.size());
  SkTypeface *Face = SkFontHost::CreateTypefaceFromStream(Stream);
  ASSERT_NE(Face, nullptr);
  {
    SkPaint P;
    P.setTypeface(Face);
    P.setTextSize(18);
    SkPaint::FontMetrics M;
    EXPECT_GT(P.getFontMetrics(&M), 18);
    // Ranges rather than exact values leave room for differences in how the real font is scaled
    // and hinted.
    EXPECT_LT(M.fAscent, -12);
    EXPECT_GT(M.fAscent, -18);
    EXPECT_GT(M.fDescent, 2);
    EXPECT_LT(M.fDescent, 8);
    EXPECT_LE(M.fTop, M.fAscent);
    EXPECT_GE(M.fBottom, M.fDescent);
    EXPECT_GE(M.fLeading, 0);
    SkAutoGlyphCache Auto(P, nullptr);
    ASSERT_NE(Auto.getCache(), nullptr);
    const SkGlyph &H = Auto.getCache()->getUnicharMetrics('H');
    EXPECT_GT(H.fAdvanceX, 10 << 16);
    // The low 16 bits are the fraction of the fixed-point advance.
    EXPECT_EQ(H.fAdvanceX & 0xFFFF, 0) << "hinted advances are whole pixels";
    EXPECT_NE(H.fGlyphID, 0);
    int Deltas = 0;
    for (char C : std::string("The quick brown fox jumps over the lazy dog 0123456789")) {
      const SkGlyph &G = Auto.getCache()->getUnicharMetrics(static_cast<unsigned char>(C));
      // Adds one for each character with either delta set, however large the delta is.
      Deltas += G.fLsbDelta != 0 || G.fRsbDelta != 0;
    }
    EXPECT_GT(Deltas, 0) << "hinting moved some side bearings";
    Surface S(40, 30);
    P.setAntiAlias(true);
    S.Canvas.drawText("H", 1, 5, 20, P);
    int Ink = 0, Below = 0;
    for (int Y = 0; Y < 30; ++Y) {
      for (int X = 0; X < 40; ++X) {
        (Y >= 21 ? Below : Ink) += Alpha(S.At(X, Y)) > 0;
      }
    }
    EXPECT_GT(Ink, 40);
    EXPECT_EQ(Below, 0) << "an H stands on the baseline";
    EXPECT_EQ(Alpha(S.At(5 + 2, 14)), 255) << "the left stem, solid";
  }
  // The block above has ended, so the paint and the held cache are gone before the test's own
  // references are given up.
  Face->unref();
  Stream->unref();
}

TEST_F(GfxTest, DataThatIsNoFontGivesNoTypeface) {
  const uint8_t Junk[64] = {1, 2, 3};
  SkMemoryStream Stream(Junk, sizeof(Junk));
  EXPECT_EQ(SkFontHost::CreateTypefaceFromStream(&Stream), nullptr);
  SkMemoryStream Empty;
  EXPECT_EQ(SkFontHost::CreateTypefaceFromStream(&Empty), nullptr);
  // Counts blocks left by both failed attempts; the two streams themselves live on the stack.
  EXPECT_EQ(sim::Pool().Blocks, 0u);
}

// Kept outside the test because the port's function captures nothing and needs to reach the bytes.
std::vector<uint8_t> gFont;

TEST_F(GfxTest, DefaultTypefaceComesFromTheFontPort) {
  gFont = DejaVu();
  ASSERT_FALSE(gFont.empty());
  SkFontPort Port = {[](const void **Data, size_t *Size) {
    *Data = gFont.data();
    *Size = gFont.size();
    return true;
  }};
  SkSetFontPort(&Port);
  // Has no typeface of its own, so measuring has to fetch the default one through the port.
  SkPaint P;
  P.setTextSize(12);
  EXPECT_GT(P.measureText("Hi", 2), 5);
  SkGlyphCache::SetCacheUsed(0); // also lets go of the default typeface
  EXPECT_EQ(SkGlyphCache::GetCacheUsed(), 0u);
  EXPECT_EQ(sim::Pool().Blocks, 0u);
}

struct MemoryFile {
  std::string Data;
  size_t Offset = 0;
};

TEST_F(GfxTest, FileStreamReadsThroughTheFilePort) {
  static MemoryFile File;
  // The file is static so that the capture-free functions can find it, and is refilled here so the
  // offset starts at zero on each run.
  File = MemoryFile{"hello, stream", 0};
  SkFilePort Port = {
      [](const char *Path) -> void * { return std::string(Path) == "a.txt" ? &File : nullptr; },
      [](void *F, void *Buffer, size_t Size) -> size_t {
        auto *M = static_cast<MemoryFile *>(F);
        // Cuts a request down to what remains, which relies on Offset not exceeding the data's
        // size.
        size_t N = std::min(Size, M->Data.size() - M->Offset);
        std::memcpy(Buffer, M->Data.data() + M->Offset, N);
        M->Offset += N;
        return N;
      },
      [](void *F, size_t Offset) {
        static_cast<MemoryFile *>(F)->Offset = Offset;
        return true;
      },
      [](void *F) { return static_cast<MemoryFile *>(F)->Data.size(); }, [](void *) {}};
  SkSetFilePort(&Port);
  SkFILEStream Missing("b.txt");
  EXPECT_FALSE(Missing.isValid());
  EXPECT_EQ(Missing.read(nullptr, 0), 0u);
  SkFILEStream Stream("a.txt");
  ASSERT_TRUE(Stream.isValid());
  EXPECT_EQ(Stream.getLength(), 13u);
  // One byte more than is read at a time, and zeroed, so the five characters always end in a
  // terminator.
  char Buffer[6] = {};
  EXPECT_EQ(Stream.read(Buffer, 5), 5u);
  EXPECT_EQ(std::string(Buffer), "hello");
  // Steps over the comma and the space, so the next five characters start at offset 7.
  EXPECT_EQ(Stream.skip(2), 2u);
  EXPECT_EQ(Stream.read(Buffer, 5), 5u);
  EXPECT_EQ(std::string(Buffer), "strea");
  EXPECT_TRUE(Stream.rewind());
  EXPECT_EQ(Stream.read(Buffer, 1), 1u);
  EXPECT_EQ(Buffer[0], 'h');
}

TEST_F(GfxTest, MemoryStreamCopiesOrBorrows) {
  char Data[4] = {'a', 'b', 'c', 'd'};
  SkMemoryStream Borrowed(Data, 4);
  SkMemoryStream Copied(Data, 4, true);
  // Changing the source after both streams exist tells them apart: the borrowed one sees 'z', the
  // copy still holds 'a'.
  Data[0] = 'z';
  char Out[4];
  EXPECT_EQ(Borrowed.read(Out, 4), 4u);
  EXPECT_EQ(Out[0], 'z');
  // Asks for 8 bytes with only 4 in the stream, so no more than the 4 that Out can hold are
  // written.
  EXPECT_EQ(Copied.read(Out, 8), 4u) << "never past the end";
  EXPECT_EQ(Out[0], 'a');
  EXPECT_EQ(Copied.read(Out, 1), 0u);
  EXPECT_EQ(Copied.getMemoryBase() == Data, false);
}

} // namespace
