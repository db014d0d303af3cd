/*
 * Holds a few fonts in a fixed array filled from the front and hands out their typefaces and glyph
 * caches. An entry starts either with its bytes, which are opened at once, or with a loader, which
 * runs when a lookup first reaches the entry. Both lookups walk the array in order, so the order
 * of adding decides which font stands in for a missing one.
 */
#include "gui/text/FontTable.h"

#include "gfx/SkFontHost.h"
#include "gfx/SkGlyphCache.h"

namespace {
FONT_TABLE_ENTRY mFonts[kFontTableMax];
INT32 mFontCount = 0;

/// Gives Entry the typeface of Data; on failure Data stays the caller's.
EFI_STATUS OpenTypeface(FONT_TABLE_ENTRY *Entry, UINT8 *Data, UINTN Size) {
  // False makes the stream read Data in place instead of copying it, so the block must outlive the
  // stream.
  SkMemoryStream *Stream = SkNew<SkMemoryStream>(Data, Size, false);
  if (Stream == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  SkTypeface *Typeface = SkFontHost::CreateTypefaceFromStream(Stream);
  if (Typeface == nullptr) {
    Stream->unref();
    return EFI_UNSUPPORTED;
  }
  // Entry is filled only once both objects exist, so a failure leaves no pointer in it to a block
  // that is then freed.
  Entry->Data = Data;
  Entry->Size = Size;
  Entry->Typeface = Typeface;
  Entry->Stream = Stream;
  return EFI_SUCCESS;
}

/// The entry's typeface, reading a waiting font first; NULL for a missing font.
SkTypeface *EntryTypeface(FONT_TABLE_ENTRY *Entry) {
  FONT_TABLE_LOADER Loader = Entry->Loader;
  if (Loader != nullptr) {
    // One try only: a missing font must not be read again for every text.
    Entry->Loader = nullptr;
    VOID *Data = nullptr;
    UINTN Size = 0;
    EFI_STATUS Status = Loader(&Entry->Key, &Data, &Size);
    if (EFI_ERROR(Status) || Data == nullptr || Size == 0 ||
        EFI_ERROR(OpenTypeface(Entry, static_cast<UINT8 *>(Data), Size))) {
      FreeAndNull(&Data);
    }
  }
  return Entry->Typeface;
}
} // namespace

EFI_STATUS FontTableAdd(const EFI_GUID *Key, UINT8 *Data, UINTN Size) {
  if (Key == nullptr || Data == nullptr || Size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (mFontCount == kFontTableMax) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The slot is filled before the count covers it, so a failed add is invisible to lookups.
  FONT_TABLE_ENTRY *Entry = &mFonts[mFontCount];
  *Entry = {};
  Entry->Key = *Key;
  EFI_STATUS Status = OpenTypeface(Entry, Data, Size);
  if (EFI_ERROR(Status)) {
    *Entry = {};
    return Status;
  }
  ++mFontCount;
  return EFI_SUCCESS;
}

EFI_STATUS FontTableAddDeferred(const EFI_GUID *Key, FONT_TABLE_LOADER Loader) {
  if (Key == nullptr || Loader == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (mFontCount == kFontTableMax) {
    return EFI_OUT_OF_RESOURCES;
  }
  mFonts[mFontCount] = {};
  mFonts[mFontCount].Key = *Key;
  mFonts[mFontCount].Loader = Loader;
  ++mFontCount;
  return EFI_SUCCESS;
}

SkTypeface *FontTableTypeface(const EFI_GUID *Key) {
  for (INT32 Index = 0; Key != nullptr && Index < mFontCount; ++Index) {
    if (CompareGuid(&mFonts[Index].Key, Key)) {
      SkTypeface *Typeface = EntryTypeface(&mFonts[Index]);
      if (Typeface != nullptr) {
        return Typeface;
      }
      // The wanted font is missing. With fonts A, B and C and B missing, a request for B gets A,
      // and C only if A is missing too.
      break;
    }
  }
  for (INT32 Index = 0; Index < mFontCount; ++Index) {
    SkTypeface *Typeface = EntryTypeface(&mFonts[Index]);
    if (Typeface != nullptr) {
      return Typeface;
    }
  }
  return nullptr;
}

SkGlyphCache *FontTableFallbackCache(const SkTypeface *Face, SkUnichar Code, SkScalar TextSize) {
  for (INT32 Index = 0; Index < mFontCount; ++Index) {
    SkTypeface *Other = EntryTypeface(&mFonts[Index]);
    if (Other == nullptr || Other == Face) {
      continue;
    }
    SkGlyphCache *Cache = SkGlyphCache::Acquire(Other, TextSize);
    if (Cache == nullptr) {
      continue;
    }
    // Glyph 0 means the face has no glyph for the code; such a cache is given back before the next
    // face is tried.
    if (Cache->unicharToGlyph(Code) != 0) {
      return Cache;
    }
    SkGlyphCache::Release(Cache);
  }
  return nullptr;
}

INT32 FontTableCount() {
  return mFontCount;
}

void FontTableClear() {
  for (INT32 Index = 0; Index < mFontCount; ++Index) {
    // The typeface reads the stream, which borrows the data: release in that order.
    SkSafeUnref(mFonts[Index].Typeface);
    SkSafeUnref(mFonts[Index].Stream);
    FreeAndNull(&mFonts[Index].Data);
    mFonts[Index] = {};
  }
  mFontCount = 0;
}

void FontPurgeGlyphCaches() {
  SkGlyphCache::SetCacheUsed(0);
}
