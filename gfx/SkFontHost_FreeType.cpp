// Typefaces on FreeType. One library serves every face; it is made with the
// first typeface and done with the last, and all of its memory comes from the
// kit's memory port.
#include "gfx/SkFontHost.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_OUTLINE_H

#include "gfx/SkGlyphCache.h"

namespace {

// Light hinting runs the auto-hinter, which reports how far it moved each
// glyph's side bearings (lsb_delta, rsb_delta); text layout uses those to
// correct the spacing between hinted neighbours.
constexpr FT_Int32 kLoadFlags = FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP;

FT_Library mLibrary;
// Counts the live scaler contexts, plus the short time CreateTypefaceFromStream tests a font. A
// typeface alone holds no count.
int mLibraryUsers;
// FreeType keeps a pointer to this record for as long as the library lives, so it must not be a
// local of RefLibrary.
FT_MemoryRec_ mMemory;
SkTypeface *mDefault;
SkMemoryStream *mDefaultStream;

void *FtAlloc(FT_Memory, long Size) {
  return Size > 0 ? sk_malloc(static_cast<size_t>(Size)) : nullptr;
}
void FtFree(FT_Memory, void *Block) {
  sk_free(Block);
}
// FreeType passes the old size as well, and sk_realloc takes it after the block, hence the changed
// argument order.
void *FtRealloc(FT_Memory, long OldSize, long NewSize, void *Block) {
  return sk_realloc(Block, static_cast<size_t>(OldSize), static_cast<size_t>(NewSize));
}

// Makes the library for the first user and only counts the later ones. A failure leaves the count
// at 0, so the next call tries again. Each true result needs one UnrefLibrary.
bool RefLibrary() {
  if (mLibraryUsers == 0) {
    mMemory.user = nullptr;
    mMemory.alloc = FtAlloc;
    mMemory.free = FtFree;
    mMemory.realloc = FtRealloc;
    if (FT_New_Library(&mMemory, &mLibrary) != 0) {
      mLibrary = nullptr;
      return false;
    }
    FT_Add_Default_Modules(mLibrary);
  }
  ++mLibraryUsers;
  return true;
}

void UnrefLibrary() {
  if (--mLibraryUsers == 0) {
    FT_Done_Library(mLibrary);
    mLibrary = nullptr;
  }
}

class SkScalerContext_FreeType : public SkScalerContext {
public:
  SkScalerContext_FreeType(FT_Face Face, SkScalar TextSize) : fFace(Face), fTextSize(TextSize) {}
  ~SkScalerContext_FreeType() override {
    // The face goes before the library count: dropping the last count ends the library, and
    // FT_Done_Face needs it alive.
    FT_Done_Face(fFace);
    UnrefLibrary();
  }

  SkGlyphID charToGlyphID(SkUnichar Char) override {
    return static_cast<SkGlyphID>(FT_Get_Char_Index(fFace, static_cast<FT_ULong>(Char)));
  }

  // Fills in the advance and the pixel box without rendering. A glyph that fails to load keeps the
  // values the caller set, and one without an outline, such as a space, gets an advance but no
  // box.
  void generateMetrics(SkGlyph *Glyph) override {
    if (FT_Load_Glyph(fFace, Glyph->fGlyphID, kLoadFlags) != 0) {
      return;
    }
    FT_GlyphSlot Slot = fFace->glyph;
    // Hinted advances are whole pixels; the deltas let text layout recover the
    // rounding between neighbours.
    Glyph->fAdvanceX = static_cast<SkFixed>(Slot->advance.x * 1024);
    Glyph->fAdvanceY = 0;
    Glyph->fLsbDelta = static_cast<int8_t>(SkTPin<FT_Pos>(Slot->lsb_delta, -128, 127));
    Glyph->fRsbDelta = static_cast<int8_t>(SkTPin<FT_Pos>(Slot->rsb_delta, -128, 127));
    if (Slot->format != FT_GLYPH_FORMAT_OUTLINE || Slot->outline.n_points == 0) {
      return;
    }
    FT_BBox Box;
    FT_Outline_Get_CBox(&Slot->outline, &Box);
    // The box grows outwards to whole pixels, 64 units each. An xMin of -10 goes down to -64 and
    // an xMax of 100 up to 128, so the glyph starts at -1 and is 3 pixels wide.
    FT_Pos X0 = Box.xMin & ~63, Y0 = Box.yMin & ~63;
    FT_Pos X1 = (Box.xMax + 63) & ~63, Y1 = (Box.yMax + 63) & ~63;
    FT_Pos W = (X1 - X0) >> 6, H = (Y1 - Y0) >> 6;
    if (W <= 0 || H <= 0 || W > 4096 || H > 4096) {
      return;
    }
    Glyph->fWidth = static_cast<uint16_t>(W);
    Glyph->fHeight = static_cast<uint16_t>(H);
    Glyph->fRowBytes = static_cast<uint16_t>(W);
    Glyph->fLeft = static_cast<int16_t>(X0 >> 6);
    // FreeType's y axis points up and the glyph's points down, so a top edge 7 pixels above the
    // baseline is stored as -7.
    Glyph->fTop = static_cast<int16_t>(-(Y1 >> 6));
  }

  void generateImage(const SkGlyph &Glyph) override {
    // The face has a single glyph slot that the next load overwrites, so the glyph is loaded
    // again, with the same flags as for its metrics so that the outline matches the box.
    if (FT_Load_Glyph(fFace, Glyph.fGlyphID, kLoadFlags) != 0 ||
        FT_Render_Glyph(fFace->glyph, FT_RENDER_MODE_LIGHT) != 0) {
      return;
    }
    const FT_Bitmap &Bitmap = fFace->glyph->bitmap;
    if (Bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || Bitmap.buffer == nullptr) {
      return;
    }
    // FreeType's bitmap and our box may differ by a pixel; copy the overlap.
    int Dx = fFace->glyph->bitmap_left - Glyph.fLeft;
    // Dy is the row of our box where FreeType's first row belongs. With fTop at -7 and bitmap_top
    // at 6 it is 1, and row 0 keeps the zeros findImage allocated.
    int Dy = -fFace->glyph->bitmap_top - Glyph.fTop;
    uint8_t *Dst = static_cast<uint8_t *>(Glyph.fImage);
    for (int Row = 0; Row < static_cast<int>(Bitmap.rows); ++Row) {
      int Y = Row + Dy;
      if (Y < 0 || Y >= Glyph.fHeight) {
        continue;
      }
      const uint8_t *Src = Bitmap.buffer + Row * Bitmap.pitch;
      for (int Col = 0; Col < static_cast<int>(Bitmap.width); ++Col) {
        int X = Col + Dx;
        if (X >= 0 && X < Glyph.fWidth) {
          Dst[Y * Glyph.fRowBytes + X] = Src[Col];
        }
      }
    }
  }

  void generateFontMetrics(SkPaint::FontMetrics *Metrics) override {
    // Converts font units to pixels and flips the y axis. At size 16 with 2048 units per em, an
    // ascender of 1536 gives -12, a descender of -512 gives 4, and a height of 2304 gives 18 - 16
    // = 2 of leading.
    SkScalar Scale = fTextSize / static_cast<SkScalar>(fFace->units_per_EM);
    SkScalar Ascent = -fFace->ascender * Scale;
    SkScalar Descent = -fFace->descender * Scale;
    Metrics->fTop = -fFace->bbox.yMax * Scale;
    Metrics->fAscent = Ascent;
    Metrics->fDescent = Descent;
    Metrics->fBottom = -fFace->bbox.yMin * Scale;
    Metrics->fLeading = fFace->height * Scale - (Descent - Ascent);
    if (Metrics->fLeading < 0) {
      Metrics->fLeading = 0;
    }
  }

private:
  FT_Face fFace;
  SkScalar fTextSize;
};

class SkTypeface_FreeType : public SkTypeface {
public:
  SkTypeface_FreeType(SkStream *Stream, const uint8_t *Data, size_t Size, bool OwnsData)
      : fStream(Stream), fData(Data), fSize(Size), fOwnsData(OwnsData) {
    // When fData points into the stream's own memory, this reference is what keeps the bytes
    // alive.
    fStream->ref();
  }
  ~SkTypeface_FreeType() override {
    if (fOwnsData) {
      sk_free(const_cast<uint8_t *>(fData));
    }
    fStream->unref();
  }

  // Opens a separate face for each context, so sizes do not disturb each other. The face reads
  // fData as long as it lives, so the typeface has to outlive the context.
  SkScalerContext *createScalerContext(SkScalar TextSize) override {
    if (!RefLibrary()) {
      return nullptr;
    }
    FT_Face Face;
    if (FT_New_Memory_Face(mLibrary, fData, static_cast<FT_Long>(fSize), 0, &Face) != 0) {
      UnrefLibrary();
      return nullptr;
    }
    // The size is rounded to 1/64 pixel: 12.3 gives 787. At 72 dpi a point equals a pixel.
    FT_F26Dot6 Size = static_cast<FT_F26Dot6>(TextSize * 64.0f + 0.5f);
    if (FT_Set_Char_Size(Face, 0, Size, 72, 72) != 0) {
      FT_Done_Face(Face);
      UnrefLibrary();
      return nullptr;
    }
    SkScalerContext *Context = SkNew<SkScalerContext_FreeType>(Face, TextSize);
    // No context exists to run its destructor, so the face and the library count are given back by
    // hand.
    if (Context == nullptr) {
      FT_Done_Face(Face);
      UnrefLibrary();
    }
    return Context;
  }

private:
  SkStream *fStream;
  const uint8_t *fData;
  size_t fSize;
  bool fOwnsData;
};

} // namespace

SkTypeface *SkFontHost::CreateTypefaceFromStream(SkStream *Stream) {
  if (Stream == nullptr || !Stream->rewind()) {
    return nullptr;
  }
  size_t Size = Stream->getLength();
  // The upper limit keeps the size within FT_Long even where long has 32 bits.
  if (Size == 0 || Size > 0x7FFFFFFF) {
    return nullptr;
  }
  const uint8_t *Data = static_cast<const uint8_t *>(Stream->getMemoryBase());
  bool Owns = false;
  // A stream without a memory base is read into a buffer, which the typeface then owns and frees.
  if (Data == nullptr) {
    uint8_t *Copy = static_cast<uint8_t *>(sk_malloc(Size));
    if (Copy == nullptr || !Stream->readFully(Copy, Size)) {
      sk_free(Copy);
      return nullptr;
    }
    Data = Copy;
    Owns = true;
  }
  // Refuse what FreeType cannot open now rather than at the first draw.
  bool Valid = false;
  if (RefLibrary()) {
    FT_Face Face;
    if (FT_New_Memory_Face(mLibrary, Data, static_cast<FT_Long>(Size), 0, &Face) == 0) {
      // Fonts with bitmaps only are refused, since the metrics rely on outlines and units_per_EM.
      Valid = (Face->face_flags & FT_FACE_FLAG_SCALABLE) != 0;
      FT_Done_Face(Face);
    }
    UnrefLibrary();
  }
  SkTypeface *Typeface = Valid ? SkNew<SkTypeface_FreeType>(Stream, Data, Size, Owns) : nullptr;
  if (Typeface == nullptr && Owns) {
    sk_free(const_cast<uint8_t *>(Data));
  }
  return Typeface;
}

SkTypeface *SkTypeface::RefDefault() {
  if (mDefault == nullptr) {
    const void *Data = nullptr;
    size_t Size = 0;
    if (!SkGetFontPort().GetDefaultFont(&Data, &Size) || Data == nullptr || Size == 0) {
      return nullptr;
    }
    mDefaultStream = SkNew<SkMemoryStream>(Data, Size, false);
    if (mDefaultStream == nullptr) {
      return nullptr;
    }
    mDefault = SkFontHost::CreateTypefaceFromStream(mDefaultStream);
    // Both pointers go back to NULL on failure, so a later call starts afresh.
    if (mDefault == nullptr) {
      mDefaultStream->unref();
      mDefaultStream = nullptr;
      return nullptr;
    }
  }
  // One count stays with mDefault until FreeDefault; this one belongs to the caller.
  mDefault->ref();
  return mDefault;
}

void SkTypeface::FreeDefault() {
  SkTypeface *Default = mDefault;
  mDefault = nullptr;
  SkSafeUnref(Default);
  SkSafeUnref(mDefaultStream);
  mDefaultStream = nullptr;
}
