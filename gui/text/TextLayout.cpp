// Measurement walks the glyph cache once per character in 16.16 fixed point
// and adds the hinting correction between neighbours; drawing places every
// glyph at the measured width of the characters before it, so what is drawn
// lines up with what was measured (a caret, a wrapped line, a centred text).
#include "gui/text/TextLayout.h"

#include "gfx/SkCanvas.h"
#include "gfx/SkGlyphCache.h"
#include "gui/text/FontTable.h"

namespace {

constexpr CHAR16 kEsc = 0x1B;
constexpr INT32 kEscapeReach = 8; // the "m" must come within this many characters

const SkColor mEscapeColours[16] = {
    0xFF000000, 0xFFFF0037, 0xFF178918, 0xFFFFF100, 0xFF5BEBE5, 0xFFF421CC, 0xFF08E0E0, 0xFF9E9E9E,
    0xFF101010, 0xFF1010FF, 0xFF10FF10, 0xFF10FFFF, 0xFFFF1010, 0xFFFF10F0, 0xFFFFFF10, 0xFFFFFFFF,
};

BOOLEAN IsBlank(CHAR16 C) {
  return C >= 1 && C <= 32;
}

// The running width of a walk over the text. A character the paint's face
// has no glyph for is measured, and drawn, with the next face of the font
// table that has one; the run keeps that face's cache for the characters
// after it, so a line of CJK text asks the table once. A character the
// paint's face has costs nothing more than its own lookup.
class CGlyphRun {
public:
  explicit CGlyphRun(const SkPaint &Paint) : mCache(Paint, nullptr) {}
  ~CGlyphRun() {
    if (mFallback != nullptr) {
      SkGlyphCache::Release(mFallback);
    }
  }

  /// Adds the code point at Text[Index]; returns the characters it took (1 or 2).
  INT32 Add(const CHAR16 *Text, INT32 Index, INT32 End) {
    UINT32 Code = Text[Index];
    INT32 Step = 1;
    if (Code >= 0xD800 && Code <= 0xDBFF && Index + 1 < End && Text[Index + 1] >= 0xDC00 &&
        Text[Index + 1] <= 0xDFFF) {
      Code = 0x10000 + (Code - 0xD800) * 0x400 + (Text[Index + 1] - 0xDC00);
      Step = 2;
    }
    SkGlyphCache *Cache = mCache.getCache();
    mFace = nullptr;
    if (Cache != nullptr) {
      const SkGlyph *Glyph = &Cache->getUnicharMetrics((SkUnichar)Code);
      if (Glyph->fGlyphID == 0 && Code > 0x20) {
        Glyph = FallbackGlyph(Cache, (SkUnichar)Code, Glyph);
      }
      // Deltas are 1/64 pixel; the shift is a floor for negative sums too.
      INT64 Correction = ((INT64)Glyph->fLsbDelta - mPrevRsb + 32) >> 6;
      mWidth += (INT64)Glyph->fAdvanceX + Correction * 65536;
      mPrevRsb = Glyph->fRsbDelta;
    }
    return Step;
  }
  INT64 Fixed() const { return mWidth; }
  INT32 Pixels() const { return (INT32)(mWidth / 65536); }
  /// The face that took the last character when it was not the paint's, else NULL.
  SkTypeface *FallbackFace() const { return mFace; }

private:
  /// The glyph of Code in another face of the table; Missing when none has it.
  const SkGlyph *FallbackGlyph(SkGlyphCache *Cache, SkUnichar Code, const SkGlyph *Missing) {
    if (mFallback == nullptr || mFallback->unicharToGlyph(Code) == 0) {
      SkGlyphCache *Other =
          FontTableFallbackCache(Cache->getTypeface(), Code, Cache->getTextSize());
      if (Other == nullptr) {
        return Missing;
      }
      if (mFallback != nullptr) {
        SkGlyphCache::Release(mFallback);
      }
      mFallback = Other;
    }
    mFace = mFallback->getTypeface();
    return &mFallback->getUnicharMetrics(Code);
  }

  SkAutoGlyphCache mCache;
  SkGlyphCache *mFallback = nullptr; ///< held while the run lasts
  SkTypeface *mFace = nullptr;
  INT64 mWidth = 0;
  INT32 mPrevRsb = 0;
};

INT32 ParseField(const CHAR16 *Text, INT32 From, INT32 To, BOOLEAN *Given) {
  INT32 Value = 0;
  *Given = FALSE;
  for (INT32 I = From; I < To; ++I) {
    if (Text[I] >= u'0' && Text[I] <= u'9') {
      Value = Value * 10 + (Text[I] - u'0');
      *Given = TRUE;
    }
  }
  return Value;
}

BOOLEAN EndsTrimmed(const CHAR16 *Text, INT32 Length, INT32 LineEnd) {
  if (LineEnd <= 0) {
    return FALSE;
  }
  CHAR16 Last = Text[LineEnd - 1];
  return Last == u'\n' || (IsBlank(Last) && LineEnd < Length);
}

float LineHeightOf(const TEXT_LAYOUT *Layout, const SkPaint &Paint) {
  return Paint.getTextSize() * Layout->lineFactor + Layout->lineGap;
}

INT32 WrapOne(UINT8 Mode, const CHAR16 *Text, INT32 End, const SkPaint &Paint, INT32 Width) {
  INT32 Count = Mode == TEXT_WRAP_CHARS || Mode == TEXT_WRAP_LINE_CHARS
                    ? TextWrapChars(Text, End, Paint, Width)
                    : TextWrapWords(Text, End, Paint, Width);
  return Count > 0 ? Count : 1;
}

INT32 CountLines(const CHAR16 *Text, INT32 Length, const SkPaint &Paint, INT32 Width, UINT8 Mode) {
  INT32 Lines = 0;
  for (INT32 Pos = 0; Pos < Length; ++Lines) {
    Pos += WrapOne(Mode == TEXT_WRAP_CHARS ? Mode : (UINT8)TEXT_WRAP_WORDS, Text + Pos,
                   Length - Pos, Paint, Width);
  }
  return Lines;
}

} // namespace

UINT8 TextWrapModeFor(BOOLEAN MultiLine, BOOLEAN WordWrap) {
  if (MultiLine) {
    return WordWrap ? TEXT_WRAP_WORDS : TEXT_WRAP_CHARS;
  }
  return WordWrap ? TEXT_WRAP_LINE_WORDS : TEXT_WRAP_LINE_CHARS;
}

void TextLayoutInit(TEXT_LAYOUT *Layout) {
  Layout->rect.setEmpty();
  Layout->lineFactor = 1.0f;
  Layout->lineGap = 4.0f;
  Layout->wrapMode = TEXT_WRAP_LINE_WORDS;
  Layout->vAlignMode = TEXT_VALIGN_TOP;
  Layout->strippedText = nullptr;
  Layout->strippedLength = 0;
  Layout->text = nullptr;
  Layout->length = 0;
  Layout->caretOn = FALSE;
  Layout->caretIndex = 0;
  Layout->lineCount = 0;
}

void TextLayoutRelease(TEXT_LAYOUT *Layout) {
  FreeAndNull(&Layout->strippedText);
  Layout->strippedLength = 0;
  Layout->paint.reset(); // it holds a reference to the typeface
}

INT32 TextEscapeLength(const CHAR16 *Text, INT32 Index, INT32 Length) {
  INT32 Prefix = 0;
  if (Index + 1 < Length && Text[Index] == kEsc && Text[Index + 1] == u'[') {
    Prefix = 2;
  } else if (Index + 4 < Length && Text[Index] == u'\\' && Text[Index + 1] == u'x' &&
             Text[Index + 2] == u'1' && (Text[Index + 3] == u'b' || Text[Index + 3] == u'B') &&
             Text[Index + 4] == u'[') {
    Prefix = 5;
  }
  if (Prefix == 0) {
    return 0;
  }
  INT32 End = Index + Prefix;
  while (End < Length && Text[End] != 0 && Text[End] != u'm') {
    ++End;
  }
  return (End < Length && Text[End] == u'm' ? End + 1 : End) - Index;
}

BOOLEAN TextEscapeColour(const CHAR16 *Text, INT32 Count, SkColor *Colour) {
  INT32 Prefix = Text[0] == kEsc ? 2 : 5;
  INT32 M = Count - 1;
  if (Count <= Prefix || Text[M] != u'm' || M - Prefix > kEscapeReach) {
    return FALSE;
  }
  // Fields are counted by their separators, so an empty first field still
  // leaves the colour in the second ("ESC[;37;m").
  INT32 FieldStart = Prefix;
  INT32 Field = 0;
  for (INT32 I = Prefix; I <= M; ++I) {
    if (I == M || Text[I] == u';') {
      if (Field == 1) {
        BOOLEAN Given = FALSE;
        INT32 Code = ParseField(Text, FieldStart, I, &Given);
        if (!Given) {
          return FALSE;
        }
        *Colour = Code >= 30 && Code <= 45 ? mEscapeColours[Code - 30] : 0xFF000000;
        return TRUE;
      }
      ++Field;
      FieldStart = I + 1;
    }
  }
  return FALSE;
}

EFI_STATUS TextLayoutSetText(TEXT_LAYOUT *Layout, const CHAR16 *Text, INT32 Length,
                             const SkPaint &Paint) {
  TextLayoutRelease(Layout);
  Layout->text = Text;
  Layout->length = Text != nullptr && Length > 0 ? Length : 0;
  Layout->paint = Paint;
  Layout->strippedText =
      static_cast<CHAR16 *>(MemAllocZeroed(((UINTN)Layout->length + 1) * sizeof(CHAR16)));
  if (Layout->strippedText == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  INT32 Write = 0;
  for (INT32 Read = 0; Read < Layout->length;) {
    INT32 Escape = TextEscapeLength(Text, Read, Layout->length);
    if (Escape > 0) {
      Read += Escape;
    } else {
      Layout->strippedText[Write++] = Text[Read++];
    }
  }
  Layout->strippedLength = Write;
  return EFI_SUCCESS;
}

INT32 TextLayoutMeasureRun(const CHAR16 *Text, INT32 End, const SkPaint &Paint) {
  CGlyphRun Run(Paint);
  for (INT32 I = 0; I < End;) {
    I += Run.Add(Text, I, End);
  }
  return Run.Pixels();
}

INT32 TextWrapWords(const CHAR16 *Text, INT32 End, const SkPaint &Paint, INT32 Width) {
  if (End <= 0) {
    return 0;
  }
  INT32 NewLine = End + 1;
  for (INT32 I = 0; I < End; ++I) {
    if (Text[I] == 0 || Text[I] == u'\n') {
      NewLine = I + 1;
      break;
    }
  }
  CGlyphRun Run(Paint);
  INT32 WordStart = 0;
  INT32 Count = End;
  for (INT32 I = 0; I < End;) {
    BOOLEAN Blank = IsBlank(Text[I]);
    if (!Blank && (I == 0 || IsBlank(Text[I - 1]))) {
      WordStart = I;
    }
    INT32 Step = Run.Add(Text, I, End);
    if (Run.Fixed() > (INT64)Width * 65536) {
      if (Blank) {
        Count = I + Step;
        while (Count < End && IsBlank(Text[Count])) {
          ++Count;
        }
      } else if (WordStart > 0) {
        Count = WordStart;
      } else {
        Count = I > 0 ? I : Step;
      }
      break;
    }
    I += Step;
  }
  return Count < NewLine ? Count : NewLine;
}

INT32 TextWrapChars(const CHAR16 *Text, INT32 End, const SkPaint &Paint, INT32 Width) {
  CGlyphRun Run(Paint);
  for (INT32 I = 0; I < End;) {
    I += Run.Add(Text, I, End);
    if (Run.Fixed() >= (INT64)Width * 65536) {
      return I;
    }
  }
  return End > 0 ? End : 0;
}

float TextMeasureHeight(const TEXT_LAYOUT *Layout) {
  if (!(Layout->rect.width() > 0) || Layout->strippedText == nullptr) {
    return 0;
  }
  INT32 Lines = CountLines(Layout->strippedText, Layout->strippedLength, Layout->paint,
                           (INT32)Layout->rect.width(), Layout->wrapMode);
  return (float)Lines * LineHeightOf(Layout, Layout->paint);
}

void TextDrawCaret(TEXT_LAYOUT *Layout, SkCanvas *Canvas, INT32 LineStart, INT32 IndexInLine,
                   INT32 LineLength, float X0, float Y, float LineHeight, const SkPaint &Paint) {
  if (!Layout->caretOn || Layout->strippedText == nullptr) {
    return;
  }
  const CHAR16 *Line = Layout->strippedText + LineStart;
  float X = X0;
  if (IndexInLine >= LineLength &&
      EndsTrimmed(Layout->strippedText, Layout->strippedLength, LineStart + LineLength)) {
    Y += LineHeight;
  } else {
    X += (float)TextLayoutMeasureRun(Line, IndexInLine, Paint);
  }
  Canvas->drawLine(X, Y, X, Y - 16, Paint);
}

namespace {

// Walks the unstripped text in step with the stripped one, applying the
// colour of every escape it passes.
struct COLOUR_WALK {
  const CHAR16 *Text;
  INT32 Length;
  INT32 At;
};

void WalkToCharacter(COLOUR_WALK *Walk, SkPaint *Paint) {
  INT32 Escape;
  while (Walk->Text != nullptr &&
         (Escape = TextEscapeLength(Walk->Text, Walk->At, Walk->Length)) > 0) {
    SkColor Colour;
    if (TextEscapeColour(Walk->Text + Walk->At, Escape, &Colour)) {
      Paint->setColor(Colour);
    }
    Walk->At += Escape;
  }
}

void DrawLine(SkCanvas *Canvas, const CHAR16 *Text, INT32 Pos, INT32 Count, float X0, float Y,
              BOOLEAN Visible, SkPaint *Paint, COLOUR_WALK *Walk) {
  CGlyphRun Run(*Paint);
  // A glyph is drawn with the face it was measured with; the paint's own
  // face comes back for the characters that face has.
  SkTypeface *Own = Paint->getTypeface();
  SkSafeRef(Own); // the paint may hold the only reference while it draws another face
  for (INT32 I = Pos; I < Pos + Count;) {
    WalkToCharacter(Walk, Paint);
    float X = X0 + (float)Run.Pixels();
    INT32 Step = Run.Add(Text, I, Pos + Count);
    if (Visible) {
      CHAR16 Glyph[2] = {Text[I], Step == 2 ? Text[I + 1] : (CHAR16)0};
      if (Glyph[0] == u'\t' || Glyph[0] == u'\r' || Glyph[0] == u'\n') {
        Glyph[0] = u' ';
      }
      SkTypeface *Face = Run.FallbackFace() != nullptr ? Run.FallbackFace() : Own;
      if (Paint->getTypeface() != Face) {
        Paint->setTypeface(Face);
      }
      Canvas->drawText(Glyph, (size_t)Step * sizeof(CHAR16), X, Y, *Paint);
    }
    Walk->At += Step;
    I += Step;
  }
  if (Paint->getTypeface() != Own) {
    Paint->setTypeface(Own);
  }
  SkSafeUnref(Own);
}

// A baseline kept as a whole number inside the int32 range.
float WholeBaseline(float Y) {
  if (!(Y > -2147483648.0f)) {
    return -2147483648.0f;
  }
  return Y < 2147483520.0f ? (float)(INT32)Y : 2147483520.0f;
}

} // namespace

void TextLayoutDraw(TEXT_LAYOUT *Layout, SkCanvas *Canvas, const CHAR16 *Text, INT32 Length,
                    const SkPaint &Paint) {
  SkPaint Work(Paint);
  float W = Layout->rect.width();
  Layout->lineCount = 0;
  if (!(W > 0) || Text == nullptr || Length <= 0) {
    return;
  }
  float X0 = Layout->rect.fLeft;
  if (Work.getTextAlign() == SkPaint::kCenter_Align) {
    X0 += W / 2;
  } else if (Work.getTextAlign() == SkPaint::kRight_Align) {
    X0 += W;
  }
  // Each glyph is placed at its own measured x.
  Work.setTextAlign(SkPaint::kLeft_Align);
  Work.setTextEncoding(SkPaint::kUTF16_TextEncoding);
  SkPaint::FontMetrics Metrics = {};
  Work.getFontMetrics(&Metrics);
  float LineHeight = LineHeightOf(Layout, Work);
  UINT8 Mode = Layout->wrapMode;
  INT32 Width = (INT32)W;
  float Block = LineHeight;
  if (Mode == TEXT_WRAP_WORDS && Layout->vAlignMode != TEXT_VALIGN_TOP) {
    Block = LineHeight * (float)CountLines(Text, Length, Work, Width, TEXT_WRAP_WORDS);
  }
  float YOffset = 0;
  if (Layout->vAlignMode != TEXT_VALIGN_TOP) {
    YOffset = Layout->rect.height() - Block;
    YOffset = Layout->vAlignMode == TEXT_VALIGN_CENTRE ? YOffset / 2 : YOffset;
  }
  float Y = Layout->rect.fTop + YOffset - Metrics.fAscent;
  COLOUR_WALK Walk = {Layout->text, Layout->length, 0};
  BOOLEAN CaretDrawn = FALSE;
  INT32 Pos = 0;
  while (Pos < Length && Layout->lineCount < kTextLayoutMaxLines) {
    INT32 Count = WrapOne(Mode, Text + Pos, Length - Pos, Work, Width);
    if (Mode == TEXT_WRAP_LINE_WORDS || Mode == TEXT_WRAP_WORDS) {
      UINT16 Line = Layout->lineCount;
      Layout->lineY[Line] = WholeBaseline(Y);
      Layout->lineStart[Line] = (UINT64)Pos;
      Layout->lineEnd[Line] =
          (UINT64)(Pos + Count - (EndsTrimmed(Text, Length, Pos + Count) ? 1 : 0));
    }
    BOOLEAN Visible = Y + Metrics.fDescent + Metrics.fLeading > 0;
    DrawLine(Canvas, Text, Pos, Count, X0, Y, Visible, &Work, &Walk);
    if (Layout->caretOn && !CaretDrawn && Pos + Count >= (INT32)Layout->caretIndex) {
      TextDrawCaret(Layout, Canvas, Pos, (INT32)Layout->caretIndex - Pos, Count, X0, Y, LineHeight,
                    Work);
      CaretDrawn = TRUE;
    }
    Layout->lineCount++;
    if (Mode == TEXT_WRAP_LINE_WORDS || Mode == TEXT_WRAP_LINE_CHARS) {
      break;
    }
    Pos += Count;
    // The area's bottom, not its height, ends it: a label moves the area's
    // top down to centre its text.
    if (Pos >= Length || Y + LineHeight + Metrics.fAscent >= Layout->rect.fBottom) {
      break;
    }
    Y += LineHeight;
  }
  if (Text[Length - 1] == u'\n' && Layout->lineCount < kTextLayoutMaxLines) {
    UINT16 Line = Layout->lineCount++;
    Layout->lineY[Line] = WholeBaseline(Y + LineHeight);
    Layout->lineStart[Line] = Layout->lineEnd[Line] = (UINT64)Length;
  }
}
