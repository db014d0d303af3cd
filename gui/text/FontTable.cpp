#include "gui/text/FontTable.h"

#include "gfx/SkFontHost.h"
#include "gfx/SkGlyphCache.h"

namespace {
FONT_TABLE_ENTRY mFonts[kFontTableMax];
INT32 mFontCount = 0;
} // namespace

EFI_STATUS FontTableAdd(const EFI_GUID *Key, UINT8 *Data, UINTN Size) {
  if (Key == nullptr || Data == nullptr || Size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (mFontCount == kFontTableMax) {
    return EFI_OUT_OF_RESOURCES;
  }
  SkMemoryStream *Stream = SkNew<SkMemoryStream>(Data, Size, false);
  if (Stream == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  SkTypeface *Typeface = SkFontHost::CreateTypefaceFromStream(Stream);
  if (Typeface == nullptr) {
    Stream->unref();
    return EFI_UNSUPPORTED;
  }
  mFonts[mFontCount++] = {*Key, Data, Size, Typeface, Stream};
  return EFI_SUCCESS;
}

SkTypeface *FontTableTypeface(const EFI_GUID *Key) {
  for (INT32 Index = 0; Key != nullptr && Index < mFontCount; ++Index) {
    if (CompareGuid(&mFonts[Index].Key, Key)) {
      return mFonts[Index].Typeface;
    }
  }
  return mFontCount > 0 ? mFonts[0].Typeface : nullptr;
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
