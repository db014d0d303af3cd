/*
 * Caches glyph metrics and images per typeface and text size, so that text drawn again does not go
 * back to the font. Acquire finds or builds a cache and moves it to the front of one global list;
 * the metrics getters then look glyphs up in its hash table, and findImage adds the pixels the
 * first time they are wanted. Release ends the use and, when the total memory is over budget,
 * purges idle caches from the back of the list. Every Acquire that returns a cache needs a
 * matching Release, or the cache can never be purged.
 */
#include "gfx/SkGlyphCache.h"

namespace {

constexpr size_t kDefaultBudget = 1024 * 1024;

SkGlyphCache *mHead;
// Equals the sum of fMemoryUsed over the listed caches, so code that changes one must change the
// other by the same amount.
size_t mTotalUsed;
size_t mBudget = kDefaultBudget;
SkFontID mNextFontId = 1;

// Characters and glyph ids share one table, and inverting the hash keeps equal numbers apart: in
// 64 slots, key 1 falls in slot 49 as a character and 14 as a glyph.
inline uint32_t HashKey(SkUnichar Key, bool ByGlyph) {
  uint32_t H = static_cast<uint32_t>(Key) * 2654435761u;
  return ByGlyph ? ~H : H;
}

} // namespace

// Defaults of the glyph source interface: a font without glyphs.
SkGlyphID SkScalerContext::charToGlyphID(SkUnichar) {
  return 0;
}
void SkScalerContext::generateMetrics(SkGlyph *) {}
void SkScalerContext::generateImage(const SkGlyph &) {}
void SkScalerContext::generateFontMetrics(SkPaint::FontMetrics *Metrics) {
  *Metrics = {0, 0, 0, 0, 0};
}

SkTypeface::SkTypeface() : fUniqueID(mNextFontId++) {}
// This can run from inside ~SkGlyphCache, when that cache held the last reference. The cache must
// therefore be off the list before it is deleted, as this walks the list again.
SkTypeface::~SkTypeface() {
  SkGlyphCache::PurgeTypeface(fUniqueID);
}
SkScalerContext *SkTypeface::createScalerContext(SkScalar) {
  return nullptr;
}

// Takes over Context, which the destructor deletes, and holds a reference to the typeface.
SkGlyphCache::SkGlyphCache(SkTypeface *Typeface, SkScalar TextSize, SkScalerContext *Context)
    : fTypeface(Typeface), fTextSize(TextSize), fContext(Context), fEntries(nullptr), fCapacity(0),
      fCount(0), fMemoryUsed(sizeof(SkGlyphCache)), fUseCount(0), fFontMetrics({0, 0, 0, 0, 0}),
      fBlank(), fNext(nullptr), fPrev(nullptr) {
  fTypeface->ref();
  fContext->generateFontMetrics(&fFontMetrics);
}

SkGlyphCache::~SkGlyphCache() {
  for (int I = 0; I < fCapacity; ++I) {
    if (fEntries[I].fUsed) {
      sk_free(fEntries[I].fGlyph.fImage);
    }
  }
  sk_free(fEntries);
  // The context goes first, because it may still read font data that the typeface keeps alive.
  delete fContext;
  fTypeface->unref();
}

// Doubles the table, from 64 slots, and places the entries anew. The capacity stays a power of two
// so that Capacity - 1 works as a mask. Entries move, so glyph references handed out earlier do
// not survive growth. On failure the old table is untouched.
bool SkGlyphCache::grow() {
  int Capacity = fCapacity == 0 ? 64 : fCapacity * 2;
  size_t Bytes = sk_safe_mul(static_cast<size_t>(Capacity), sizeof(Entry));
  Entry *Grown = static_cast<Entry *>(sk_calloc(Bytes));
  if (Grown == nullptr) {
    return false;
  }
  for (int I = 0; I < fCapacity; ++I) {
    if (!fEntries[I].fUsed) {
      continue;
    }
    uint32_t Slot = HashKey(fEntries[I].fKey, fEntries[I].fByGlyph) & (Capacity - 1);
    while (Grown[Slot].fUsed) {
      Slot = (Slot + 1) & (Capacity - 1);
    }
    Grown[Slot] = fEntries[I];
  }
  sk_free(fEntries);
  mTotalUsed += Bytes - static_cast<size_t>(fCapacity) * sizeof(Entry);
  fMemoryUsed += Bytes - static_cast<size_t>(fCapacity) * sizeof(Entry);
  fEntries = Grown;
  fCapacity = Capacity;
  return true;
}

SkGlyph *SkGlyphCache::lookup(SkUnichar Key, bool ByGlyph) {
  if (fCapacity > 0) {
    uint32_t Slot = HashKey(Key, ByGlyph) & (fCapacity - 1);
    while (fEntries[Slot].fUsed) {
      if (fEntries[Slot].fKey == Key && fEntries[Slot].fByGlyph == ByGlyph) {
        return &fEntries[Slot].fGlyph;
      }
      Slot = (Slot + 1) & (fCapacity - 1);
    }
  }
  // The table stays at most half full, so a probe always meets a free slot and ends. With 64 slots
  // the 33rd entry makes it grow, since 66 > 64.
  if ((fCount + 1) * 2 > fCapacity && !grow()) {
    return nullptr;
  }
  uint32_t Slot = HashKey(Key, ByGlyph) & (fCapacity - 1);
  while (fEntries[Slot].fUsed) {
    Slot = (Slot + 1) & (fCapacity - 1);
  }
  Entry &New = fEntries[Slot];
  New.fUsed = true;
  New.fKey = Key;
  New.fByGlyph = ByGlyph;
  New.fGlyph = SkGlyph();
  New.fGlyph.fCharCode = ByGlyph ? 0 : Key;
  New.fGlyph.fGlyphID = ByGlyph ? static_cast<SkGlyphID>(Key) : fContext->charToGlyphID(Key);
  fContext->generateMetrics(&New.fGlyph);
  // Pixels come only from findImage, so the entry starts without any.
  New.fGlyph.fImage = nullptr;
  New.fGlyph.fImageTried = false;
  if (New.fGlyph.fRowBytes < New.fGlyph.fWidth) {
    New.fGlyph.fRowBytes = New.fGlyph.fWidth;
  }
  ++fCount;
  return &New.fGlyph;
}

const SkGlyph &SkGlyphCache::getUnicharMetrics(SkUnichar Char) {
  SkGlyph *Glyph = lookup(Char, false);
  return Glyph != nullptr ? *Glyph : fBlank;
}

const SkGlyph &SkGlyphCache::getGlyphIDMetrics(SkGlyphID Id) {
  SkGlyph *Glyph = lookup(Id, true);
  return Glyph != nullptr ? *Glyph : fBlank;
}

SkGlyphID SkGlyphCache::unicharToGlyph(SkUnichar Char) {
  return getUnicharMetrics(Char).fGlyphID;
}

// Constant must be a glyph of this cache, as it is written to through the cast. fImageTried is set
// before the work, so an empty glyph or a failed allocation is not tried again.
const void *SkGlyphCache::findImage(const SkGlyph &Constant) {
  SkGlyph &Glyph = const_cast<SkGlyph &>(Constant);
  if (&Glyph == &fBlank || Glyph.fImageTried) {
    return Glyph.fImage;
  }
  Glyph.fImageTried = true;
  size_t Size = Glyph.computeImageSize();
  if (Size == 0) {
    return nullptr;
  }
  Glyph.fImage = sk_calloc(Size);
  if (Glyph.fImage == nullptr) {
    return nullptr;
  }
  fContext->generateImage(Glyph);
  fMemoryUsed += Size;
  mTotalUsed += Size;
  return Glyph.fImage;
}

SkGlyphCache *SkGlyphCache::Acquire(SkTypeface *Typeface, SkScalar TextSize) {
  SkTypeface *Default = nullptr;
  if (Typeface == nullptr) {
    Default = SkTypeface::RefDefault();
    Typeface = Default;
    if (Typeface == nullptr) {
      return nullptr;
    }
  }
  SkGlyphCache *Found = nullptr;
  for (SkGlyphCache *C = mHead; C != nullptr; C = C->fNext) {
    if (C->fTypeface == Typeface && C->fTextSize == TextSize) {
      Found = C;
      break;
    }
  }
  if (Found != nullptr) {
    // Most recently used first, so that purging takes the oldest.
    if (Found != mHead) {
      Found->fPrev->fNext = Found->fNext;
      if (Found->fNext != nullptr) {
        Found->fNext->fPrev = Found->fPrev;
      }
      Found->fPrev = nullptr;
      Found->fNext = mHead;
      mHead->fPrev = Found;
      mHead = Found;
    }
  } else {
    SkScalerContext *Context = Typeface->createScalerContext(TextSize);
    if (Context != nullptr) {
      void *Block = sk_malloc(sizeof(SkGlyphCache));
      Found = Block != nullptr ? ::new (Block) SkGlyphCache(Typeface, TextSize, Context) : nullptr;
      if (Found == nullptr) {
        delete Context;
      } else {
        Found->fNext = mHead;
        if (mHead != nullptr) {
          mHead->fPrev = Found;
        }
        mHead = Found;
        mTotalUsed += Found->fMemoryUsed;
      }
    }
  }
  // The cache holds its own reference to the typeface, so the temporary one on the default is
  // dropped.
  SkSafeUnref(Default);
  if (Found != nullptr) {
    ++Found->fUseCount;
  }
  return Found;
}

void SkGlyphCache::Release(SkGlyphCache *Cache) {
  --Cache->fUseCount;
  // The budget is applied here only; caches may outgrow it while in use.
  if (mTotalUsed > mBudget) {
    Purge(mBudget);
  }
}

// Walks from the least recently used cache to the front and frees whole caches until the total
// fits. Those in use are skipped, so the total can stay above Target.
void SkGlyphCache::Purge(size_t Target) {
  SkGlyphCache *Tail = mHead;
  while (Tail != nullptr && Tail->fNext != nullptr) {
    Tail = Tail->fNext;
  }
  while (Tail != nullptr && mTotalUsed > Target) {
    SkGlyphCache *Prev = Tail->fPrev;
    if (Tail->fUseCount == 0) {
      if (Prev != nullptr) {
        Prev->fNext = Tail->fNext;
      } else {
        mHead = Tail->fNext;
      }
      if (Tail->fNext != nullptr) {
        Tail->fNext->fPrev = Prev;
      }
      mTotalUsed -= Tail->fMemoryUsed;
      delete Tail;
    }
    Tail = Prev;
  }
}

void SkGlyphCache::SetCacheUsed(size_t Bytes) {
  Purge(Bytes);
  if (Bytes == 0) {
    // Purging everything also ends the kit's hold on the default font.
    SkTypeface::FreeDefault();
  }
}

void SkGlyphCache::SetCacheBudget(size_t Bytes) {
  mBudget = Bytes;
}

size_t SkGlyphCache::GetCacheUsed() {
  return mTotalUsed;
}
size_t SkGlyphCache::GetCacheBudget() {
  return mBudget;
}

void SkGlyphCache::PurgeTypeface(SkFontID Id) {
  SkGlyphCache *C = mHead;
  while (C != nullptr) {
    SkGlyphCache *Next = C->fNext;
    if (C->fTypeface->uniqueID() == Id && C->fUseCount == 0) {
      if (C->fPrev != nullptr) {
        C->fPrev->fNext = Next;
      } else {
        mHead = Next;
      }
      if (Next != nullptr) {
        Next->fPrev = C->fPrev;
      }
      mTotalUsed -= C->fMemoryUsed;
      delete C;
    }
    C = Next;
  }
}

// The matrix plays no part: glyphs are cached at the paint's text size.
SkAutoGlyphCache::SkAutoGlyphCache(const SkPaint &Paint, const SkMatrix *)
    : fCache(SkGlyphCache::Acquire(Paint.getTypeface(), Paint.getTextSize())) {}

void SkGraphics::Term() {
  SkGlyphCache::SetCacheUsed(0);
}
