// Labels and the tip box over a real font: DejaVu Sans (Debian's
// fonts-dejavu-core) stands in the font table where the board keeps its
// built-in DroidSans.ttf. Sizes are checked against the layout's own
// measure, placement and colours in pixels, the whole look against a golden.
#include "gui/text/Label.h"

#include <algorithm>

#include "gui/core/Element.h"
#include "gui/text/FontTable.h"
#include "gui/text/TextLayout.h"
#include "gfx/SkGlyphCache.h"
#include "tests/gfx/GfxTest.h"
#include "tests/gui/RenderFixture.h"
#include "tests/support/Files.h"

namespace {

using guitest::RenderTest;

const EFI_GUID mSansKey = {
    0x5C5A2A3E, 0x5F1B, 0x4C7A, {0x9B, 0x21, 0x3F, 0x64, 0x0E, 0x51, 0xD1, 0x0A}};
const EFI_GUID mBoldKey = {
    0x7D1E64B0, 0x2C3F, 0x4E57, {0x8A, 0x6D, 0x11, 0x9C, 0x52, 0x0B, 0x7E, 0x33}};
const char mSansPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char mBoldPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

/// The font file's bytes in a pool block, as the front end reads them from a volume.
UINT8 *PoolCopyOf(const std::string &Path, UINTN *Size) {
  std::vector<uint8_t> Bytes = support::ReadFileBytes(Path);
  *Size = Bytes.size();
  if (Bytes.empty()) {
    return nullptr;
  }
  auto *Block = static_cast<UINT8 *>(MemAlloc(Bytes.size()));
  if (Block != nullptr) {
    CopyMem(Block, Bytes.data(), Bytes.size());
  }
  return Block;
}

class LabelTest : public RenderTest {
protected:
  void SetUp() override {
    RenderTest::SetUp();
    UINTN Size = 0;
    UINT8 *Data = PoolCopyOf(mSansPath, &Size);
    ASSERT_NE(Data, nullptr);
    ASSERT_EQ(FontTableAdd(&mSansKey, Data, Size), EFI_SUCCESS);
  }

  /// A label under the root, Width x Height at (X, Y), black text on nothing.
  CLabel *MakeLabel(INT32 X, INT32 Y, INT32 Width, INT32 Height) {
    CLabel *Label = PoolNew<CLabel>(Root);
    Label->Release();
    CElement *E = Label->GetElement();
    E->SetX(X);
    E->SetY(Y);
    E->SetWidth(Width);
    E->SetHeight(Height);
    E->SetForegroundColour(0xFFFFFFFF);
    return Label;
  }

  /// The rows [first, last] of the screen area that hold light pixels; {-1, -1} for none.
  static std::pair<int, int> InkRows(int X0, int Y0, int X1, int Y1) {
    int First = -1, Last = -1;
    for (int Y = Y0; Y < Y1; ++Y) {
      for (int X = X0; X < X1; ++X) {
        if ((Screen(X, Y) & 0xFF) > 0x80) {
          First = First < 0 ? Y : First;
          Last = Y;
          break;
        }
      }
    }
    return {First, Last};
  }
};

TEST_F(LabelTest, TheFontTablePicksByKeyElseTheFirstAndRefusesBadFonts) {
  UINTN Size = 0;
  UINT8 *Bold = PoolCopyOf(mBoldPath, &Size);
  ASSERT_NE(Bold, nullptr);
  ASSERT_EQ(FontTableAdd(&mBoldKey, Bold, Size), EFI_SUCCESS);
  SkTypeface *First = FontTableTypeface(nullptr);
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(FontTableTypeface(&mSansKey), First);
  EXPECT_NE(FontTableTypeface(&mBoldKey), First);
  const EFI_GUID Unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(FontTableTypeface(&Unknown), First);

  auto *NotAFont = static_cast<UINT8 *>(MemAllocZeroed(64));
  EXPECT_EQ(FontTableAdd(&Unknown, NotAFont, 64), EFI_UNSUPPORTED);
  EXPECT_EQ(FontTableCount(), 2);
  FreeAndNull(&NotAFont); // still the caller's
  EXPECT_EQ(FontTableAdd(&Unknown, nullptr, 64), EFI_INVALID_PARAMETER);
  UINT8 *Third = PoolCopyOf(mSansPath, &Size);
  ASSERT_EQ(FontTableAdd(&Unknown, Third, Size), EFI_SUCCESS);
  UINT8 *Fourth = PoolCopyOf(mSansPath, &Size);
  EXPECT_EQ(FontTableAdd(&Unknown, Fourth, Size), EFI_OUT_OF_RESOURCES);
  FreeAndNull(&Fourth);
}

/// Loads DejaVu Sans for any key and counts its calls; a key of Data1 0 is missing.
int mLoads = 0;
EFI_STATUS CountingLoader(const EFI_GUID *Key, VOID **Data, UINTN *Size) {
  ++mLoads;
  if (Key->Data1 == 0) {
    return EFI_NOT_FOUND;
  }
  *Data = PoolCopyOf(mSansPath, Size);
  return *Data != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

/// Gives bytes that are no font.
EFI_STATUS JunkLoader(const EFI_GUID *, VOID **Data, UINTN *Size) {
  ++mLoads;
  *Data = MemAllocZeroed(64);
  *Size = 64;
  return EFI_SUCCESS;
}

TEST_F(LabelTest, ADeferredFontIsReadAtItsFirstUseOnlyAndAMissingOneFallsBack) {
  FontTableClear();
  const EFI_GUID Missing = {0, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  const EFI_GUID Junk = {2, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  const EFI_GUID Present = {3, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  mLoads = 0;
  ASSERT_EQ(FontTableAddDeferred(&Missing, CountingLoader), EFI_SUCCESS);
  ASSERT_EQ(FontTableAddDeferred(&Junk, JunkLoader), EFI_SUCCESS);
  ASSERT_EQ(FontTableAddDeferred(&Present, CountingLoader), EFI_SUCCESS);
  EXPECT_EQ(FontTableAddDeferred(&Present, CountingLoader), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(FontTableAddDeferred(&Present, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(FontTableCount(), 3);
  EXPECT_EQ(mLoads, 0) << "nothing is read before a text asks";

  SkTypeface *Face = FontTableTypeface(&Present);
  ASSERT_NE(Face, nullptr);
  EXPECT_EQ(mLoads, 1) << "only the font asked for is read";
  EXPECT_EQ(FontTableTypeface(&Present), Face);
  EXPECT_EQ(mLoads, 1) << "a font is read once";
  // The missing and the broken font give the first present face, and are tried once.
  EXPECT_EQ(FontTableTypeface(&Missing), Face);
  EXPECT_EQ(FontTableTypeface(nullptr), Face);
  EXPECT_EQ(mLoads, 3);
  EXPECT_EQ(FontTableTypeface(&Junk), Face);
  EXPECT_EQ(FontTableTypeface(&Missing), Face);
  EXPECT_EQ(mLoads, 3);

  // A label over a deferred font draws as over the font given at once.
  FontTableClear();
  UINTN Size = 0;
  UINT8 *Data = PoolCopyOf(mSansPath, &Size);
  ASSERT_EQ(FontTableAdd(&mSansKey, Data, Size), EFI_SUCCESS);
  CLabel *Label = MakeLabel(0, 0, 140, 30);
  Label->SetText(u"Main");
  Pass();
  std::vector<UINT32> Direct(sim::FramePixels(), sim::FramePixels() + kWidth * kHeight);
  EXPECT_NE(InkRows(0, 0, 140, 30).first, -1) << "the text shows";
  FontTableClear();
  Label->GetElement()->SetVisible(FALSE);
  Root->AddOwnDirtyRect();
  Pass();
  Label->GetElement()->SetVisible(TRUE);
  ASSERT_EQ(FontTableAddDeferred(&mSansKey, CountingLoader), EFI_SUCCESS);
  Label->GetElement()->Invalidate();
  Pass();
  EXPECT_TRUE(std::equal(Direct.begin(), Direct.end(), sim::FramePixels()));
  FontTableClear();
}

/// Reads the CJK face for any key and counts its calls (the board unpacks it the same way).
const char mCjkPath[] = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
int mCjkLoads = 0;
EFI_STATUS CjkLoader(const EFI_GUID *, VOID **Data, UINTN *Size) {
  ++mCjkLoads;
  *Data = PoolCopyOf(mCjkPath, Size);
  return *Data != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// The Latin face has no CJK glyphs: a label over it measures and draws each
// CJK character with the table's next face, exactly as a label over the CJK
// face draws it, and goes back to its own face for the Latin characters
// after it, on the same line and on the next. Latin text alone never reads
// the CJK face.
TEST_F(LabelTest, AGlyphTheFaceLacksIsMeasuredAndDrawnWithTheNextFaceOfTheTable) {
  const EFI_GUID CjkKey = {
      0x5C617E2E, 0xB148, 0x41C2, {0xA6, 0xBA, 0x88, 0x6B, 0xC6, 0xA0, 0x94, 0x20}};
  mCjkLoads = 0;
  ASSERT_EQ(FontTableAddDeferred(&CjkKey, CjkLoader), EFI_SUCCESS);
  CLabel *Latin = MakeLabel(0, 0, 200, 30);
  Latin->fontKey = &mSansKey;
  Latin->SetText(u"Main Security");
  Pass();
  EXPECT_GT(Latin->MeasureTextWidth(), 0);
  EXPECT_EQ(mCjkLoads, 0) << "text the Latin face draws whole never reads the CJK face";
  Latin->GetElement()->SetVisible(FALSE);
  Root->AddOwnDirtyRect();
  Pass();

  SkPaint Sans;
  Sans.setTypeface(FontTableTypeface(&mSansKey));
  Sans.setTextSize(18);
  SkPaint Cjk(Sans);
  Cjk.setTypeface(FontTableTypeface(&CjkKey));
  ASSERT_EQ(mCjkLoads, 1);
  ASSERT_NE(Cjk.getTypeface(), Sans.getTypeface());
  const CHAR16 Han[] = u"\u4E2D\u6587"; // the Chinese of "Simplified Chinese"'s name
  INT32 HanWidth = TextLayoutMeasureRun(Han, 2, Cjk);
  ASSERT_GT(HanWidth, 20);
  // The Latin face's missing-glyph boxes have their own width: the measure
  // shows which face took the characters.
  SkAutoGlyphCache SansCache(Sans, nullptr);
  SkFixed Box = SansCache.getCache()->getUnicharAdvance(0x4E2D);
  EXPECT_NE(2 * Box / 65536, HanWidth);
  EXPECT_EQ(TextLayoutMeasureRun(Han, 2, Sans), HanWidth) << "measured with the CJK face";
  const CHAR16 Mixed[] = u"\u4E2D\u6587 Main";
  EXPECT_EQ(TextLayoutMeasureRun(Mixed, 7, Sans),
            HanWidth + TextLayoutMeasureRun(u" Main", 5, Sans))
      << "the Latin after the CJK is measured with the Latin face";

  // Drawn: the mixed label's CJK glyphs are the CJK face's pixels, not boxes.
  // One label at a time over the same place: Shown draws one and keeps the
  // pixels of [X0, X1) x [Y0, Y1), then takes it away again.
  auto Shown = [&](const EFI_GUID *Key, const CHAR16 *Text, INT32 Y, INT32 X0, INT32 X1, INT32 Y0,
                   INT32 Y1) {
    CLabel *Label = MakeLabel(0, Y, 200, Y == 0 ? 30 : 60);
    Label->fontKey = Key;
    Label->SetText(Text);
    Pass();
    std::vector<UINT32> Pixels;
    for (INT32 Row = Y0; Row < Y1; ++Row) {
      for (INT32 X = X0; X < X1; ++X) {
        Pixels.push_back(Screen(X, Row));
      }
    }
    Label->GetElement()->SetVisible(FALSE);
    Root->AddOwnDirtyRect();
    Pass();
    return Pixels;
  };
  auto Ink = [](const std::vector<UINT32> &Pixels) {
    return std::count_if(Pixels.begin(), Pixels.end(), [](UINT32 P) { return (P & 0xFF) > 0x80; });
  };
  std::vector<UINT32> ByCjk = Shown(&CjkKey, Han, 0, 0, HanWidth, 0, 30);
  std::vector<UINT32> Fallen = Shown(&mSansKey, Mixed, 0, 0, HanWidth, 0, 30);
  EXPECT_GT(Ink(Fallen), 40) << "the CJK glyphs show";
  EXPECT_EQ(Fallen, ByCjk) << "drawn with the CJK face";

  // The next line's Latin words are the Latin face's again (compared below
  // the first line and right of the CJK glyph's long stroke).
  std::vector<UINT32> LatinLine = Shown(&mSansKey, u"x\nMain Security", 40, 20, 200, 62, 100);
  std::vector<UINT32> After = Shown(&mSansKey, u"\u4E2D\nMain Security", 40, 20, 200, 62, 100);
  EXPECT_GT(Ink(After), 100);
  EXPECT_EQ(After, LatinLine);
  FontTableClear();
}

TEST_F(LabelTest, SizeToContentFollowsTheMeasure) {
  const CHAR16 Text[] = u"Boot Option Priorities";
  CLabel *Label = MakeLabel(0, 0, 60, 10);
  CElement *E = Label->GetElement();
  E->SetSizeWidthToContent(TRUE);
  Label->padX = 5;
  Label->SetText(Text);
  INT32 Measured = Label->MeasureTextWidth();
  EXPECT_GT(Measured, 100);
  EXPECT_EQ(E->GetWidth(), Measured + 10);
  EXPECT_EQ(E->GetHeight(), 10) << "width only";

  CLabel *Wrapped = MakeLabel(0, 20, 80, 10);
  Wrapped->GetElement()->SetSizeHeightToContent(TRUE);
  Wrapped->SetText(Text);
  // 80 px holds one word a line at 18 px: three lines of 18 + 4, plus 4.
  EXPECT_EQ(Wrapped->GetElement()->GetHeight(), 3 * 22 + 4);
  EXPECT_EQ(Wrapped->GetElement()->GetWidth(), 80);
  Wrapped->GetElement()->SetShadow(TRUE);
  Wrapped->SetText(u"Boot");
  EXPECT_EQ(Wrapped->GetElement()->GetHeight(), 22 + 4 + 8) << "the shadow adds twice its size";
}

TEST_F(LabelTest, ACentredLabelCentresItsText) {
  CLabel *Label = MakeLabel(0, 0, 150, 80);
  Label->SetText(u"Main");
  Pass();
  auto Rows = InkRows(0, 0, 150, 80);
  ASSERT_GE(Rows.first, 0);
  // DejaVu's capitals stand about 13 px tall at 18 px; the 22 px line box
  // is centred in 80 px, so the ink sits around the middle, not at the bottom.
  int Middle = (Rows.first + Rows.second) / 2;
  EXPECT_NEAR(Middle, 40, 6);
  Label->vAlign = 2;
  Label->GetElement()->Invalidate();
  Pass();
  EXPECT_GT(InkRows(0, 0, 150, 80).first, 55) << "vAlign 2 sits at the bottom";
  Label->vAlign = 0;
  Label->GetElement()->Invalidate();
  Pass();
  EXPECT_LT(InkRows(0, 0, 150, 80).second, 22) << "vAlign 0 sits at the top";
}

TEST_F(LabelTest, AnEscapeColoursTheTextAfterIt) {
  const CHAR16 Text[] = u"AAA\x1b[0;31mBBB";
  CLabel *Label = MakeLabel(0, 0, 150, 30);
  Label->vAlign = 0;
  Label->SetText(Text);
  Pass();
  INT32 Split = TextLayoutMeasureRun(u"AAA", 3, Label->TextPaint());
  bool White = false, Red = false;
  for (int Y = 0; Y < 30; ++Y) {
    for (int X = 0; X < Split - 1; ++X) {
      White = White || Screen(X, Y) == 0xFFFFFF;
      EXPECT_FALSE(((Screen(X, Y) >> 16) & 0xFF) > 0x80 && (Screen(X, Y) & 0xFF) < 0x40);
    }
    for (int X = Split + 1; X < 150; ++X) {
      Red = Red || Screen(X, Y) == 0xFF0037;
      EXPECT_EQ(Screen(X, Y) & 0x00FF00, 0u) << "no white past the escape";
    }
  }
  EXPECT_TRUE(White);
  EXPECT_TRUE(Red);
}

TEST_F(LabelTest, ATipBoxIsItsTextPlusThreePixelsAllRound) {
  CTipBox *Tip = PoolNew<CTipBox>(Root);
  ASSERT_NE(Tip, nullptr);
  Tip->Release();
  ASSERT_NE(Tip->label, nullptr);
  EXPECT_FALSE(Tip->GetElement()->GetVisible());
  EXPECT_EQ(Tip->label->fontSize, 12);
  ASSERT_EQ(Tip->SetText(u"Load defaults"), EFI_SUCCESS);
  INT32 Measured = Tip->label->MeasureTextWidth();
  CElement *Inner = Tip->label->GetElement();
  EXPECT_EQ(Inner->GetWidth(), Measured);
  EXPECT_EQ(Tip->GetElement()->GetWidth(), Measured + 6);
  EXPECT_EQ(Tip->GetElement()->GetHeight(), Inner->GetHeight() + 6);
  EXPECT_EQ(Inner->GetX(), 3);
  EXPECT_EQ(Inner->GetY(), 3);
  // A long tip wraps within the label's 300 pixels.
  ASSERT_EQ(Tip->SetText(u"Sets the order in which the firmware tries the boot devices when "
                         u"it starts the machine, before it falls back to the removable media"),
            EFI_SUCCESS);
  EXPECT_EQ(Tip->GetElement()->GetWidth(), 306);
  EXPECT_GT(Inner->GetHeight(), 2 * 16);
  Tip->GetElement()->SetX(40);
  EXPECT_EQ(Inner->GetX(), 3) << "the label stays inside";
}

TEST_F(LabelTest, LabelsMatchTheGolden) {
  CLabel *Title = MakeLabel(4, 4, 152, 26);
  Title->hAlign = 1;
  Title->GetElement()->SetShadow(TRUE);
  Title->SetText(u"Advanced Mode");
  CLabel *Body = MakeLabel(4, 34, 152, 60);
  Body->fontSize = 13;
  Body->vAlign = 0;
  Body->SetText(u"Boot \x1b[0;33mPriority\x1b[0;37m follows the\norder below.");
  CLabel *Right = MakeLabel(4, 96, 152, 20);
  Right->fontSize = 12;
  Right->hAlign = 2;
  Right->caretOn = TRUE;
  Right->caretIndex = 4;
  Right->SetText(u"F10 Save");
  Pass();
  SkBitmap Shot;
  ScreenBitmap(&Shot);
  EXPECT_TRUE(gfxtest::MatchesGoldenFile(Shot, GoldenPath("labels.png"), 24));
}

} // namespace
