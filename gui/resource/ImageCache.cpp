// The three tables are uthash tables over pool memory. A lookup builds its
// entry aside and adds it only once the image decoded, so a failure leaves no
// entry behind and is tried again next time.
#include "gui/resource/ImageCache.h"

#include "engine/HiiHelpers.h"
#include "gfx/SkImageDecoder.h"
#include "gfx/SkStream.h"
#include "gui/resource/JpegImageDecoder.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/FirmwareVolume2.h"
#include "platform/uefi/Protocol/ImagePackageService.h"

namespace {

// uthash's add macro returns no status, so the out-of-memory hook below sets this flag and
// AddEntry reads it straight after the add.
BOOLEAN mAddFailed;

// Taking the block by value gives FreeAndNull a pointer variable to clear, whatever expression
// uthash passes.
VOID ImageCachePoolFree(VOID *Block) {
  FreeAndNull(&Block);
}

} // namespace

// These definitions must come before the include, because uthash.h supplies its own defaults for
// hooks left undefined. Without the nonfatal setting, a failed allocation inside an add would end
// in uthash's fatal handler instead of undoing the add.
#define HASH_NONFATAL_OOM 1
#define uthash_malloc(Size) MemAlloc(Size)
#define uthash_free(Block, Size) ImageCachePoolFree(Block)
#define uthash_nonfatal_oom(Entry) (mAddFailed = TRUE)
#define uthash_bzero(Block, Size) ZeroMem(Block, Size)
#define uthash_memcmp(A, B, Size) __builtin_memcmp(A, B, Size)
#include <uthash.h>

namespace {

typedef struct {
  CHAR8 Name[IMAGE_CACHE_MAX_NAME + 1];
  SkBitmap *Bitmap;
  UT_hash_handle hh;
} NAME_ENTRY;

/// Package images are told apart by package: the same id names another image elsewhere.
typedef struct {
  // The table hashes and compares this struct as raw bytes, so a lookup key must have every byte
  // set, padding included.
  EFI_GUID Package;
  UINT32 Id;
} ID_KEY;

typedef struct {
  ID_KEY Key;
  SkBitmap *Bitmap;
  UT_hash_handle hh;
} ID_ENTRY;

/// A raw bitmap with the holds its callers took; Current while its key names it.
typedef struct RAW_BITMAP {
  // ImageCacheReleaseRaw recognises a record by the address of this member, the pointer callers
  // were given.
  SkBitmap Bitmap;
  // Set to 1 when the bitmap is handed out and only lowered afterwards; the key's own claim is
  // Current, not a hold.
  UINT32 Holds;
  BOOLEAN Current;
  struct RAW_BITMAP *Next;
} RAW_BITMAP;

// One table serves both firmware-volume files, keyed by the 16 GUID bytes, and raw images, so a
// raw image can take over a file's key.
typedef struct {
  UINT8 Key[16];
  SkBitmap *Bitmap;
  // When set, Bitmap points inside this record and must not be deleted on its own.
  RAW_BITMAP *Raw; ///< set for raw images
  UT_hash_handle hh;
} KEY_ENTRY;

/// A firmware-volume image whose key a raw image took over: elements may still show it.
typedef struct RETIRED_BITMAP {
  SkBitmap *Bitmap;
  struct RETIRED_BITMAP *Next;
} RETIRED_BITMAP;

NAME_ENTRY *mNames;
ID_ENTRY *mIds;
KEY_ENTRY *mKeys;
RAW_BITMAP *mRawBitmaps; ///< every raw bitmap still alive
RETIRED_BITMAP *mRetired;
SkBitmap **mPlaceholder;

SkBitmap *Fallback(SkBitmap **Holder) {
  return Holder != nullptr ? *Holder : nullptr;
}

/// Decodes a stream into a new bitmap; NULL on failure.
SkBitmap *DecodeStream(SkStream *Stream) {
  SkImageDecoder *Decoder = CreateImageDecoder(Stream);
  if (Decoder == nullptr) {
    return nullptr;
  }
  SkBitmap *Bitmap = SkNew<SkBitmap>();
  if (Bitmap != nullptr && !Decoder->decode(Stream, Bitmap, SkBitmap::kARGB_8888_Config,
                                            SkImageDecoder::kDecodePixels_Mode)) {
    SkDeletePlain(Bitmap);
    Bitmap = nullptr;
  }
  delete Decoder;
  return Bitmap;
}

SkBitmap *DecodeBytes(const VOID *Data, UINTN Size) {
  // The false argument makes the stream borrow the bytes rather than copy them, so Data must stay
  // allocated until the decode returns.
  SkMemoryStream Stream(Data, Size, false);
  return DecodeStream(&Stream);
}

/// Frees a raw bitmap that neither its key nor any caller holds any more.
VOID DropRawIfUnused(RAW_BITMAP *Raw) {
  if (Raw->Current || Raw->Holds != 0) {
    return;
  }
  // Walking the links rather than the records lets the head be unlinked like any other record.
  for (RAW_BITMAP **Link = &mRawBitmaps; *Link != nullptr; Link = &(*Link)->Next) {
    if (*Link == Raw) {
      *Link = Raw->Next;
      break;
    }
  }
  SkDeletePlain(Raw);
}

/// Adds Entry under the Length bytes at Key (inside Entry); FALSE (Entry not added) when memory ran
/// out.
template <typename T> BOOLEAN AddEntry(T *&Table, T *Entry, const VOID *Key, UINTN Length) {
  // The hook only ever sets the flag, so a stale TRUE from an earlier failure would make this add
  // look failed.
  mAddFailed = FALSE;
  // uthash keeps the key pointer, not a copy, so the key has to live as long as the entry.
  HASH_ADD_KEYPTR(hh, Table, Key, Length, Entry);
  return !mAddFailed;
}

} // namespace

SkBitmap **GetPlaceholderImage(VOID) {
  if (mPlaceholder == nullptr) {
    // The holder is the only thing tested above, so if the decode fails it stays allocated with
    // NULL in it and the placeholder is not tried again until ImageCacheFree.
    mPlaceholder = static_cast<SkBitmap **>(MemAllocZeroed(sizeof(SkBitmap *)));
    if (mPlaceholder != nullptr) {
      *mPlaceholder = DecodeImageFile("file://invalid.png");
    }
  }
  return mPlaceholder;
}

SkBitmap *ImageCacheGetByName(SkBitmap **Holder, const CHAR8 *Name) {
  if (Name == nullptr) {
    return Fallback(Holder);
  }
  UINTN Length = 0;
  // The count stops one past the limit: 255 characters give 255 and pass, while 256 or more give
  // 256 and are refused without reading further.
  while (Length <= IMAGE_CACHE_MAX_NAME && Name[Length] != '\0') {
    Length++;
  }
  if (Length > IMAGE_CACHE_MAX_NAME) {
    return Fallback(Holder); // refused rather than cut: a cut name would be another file's
  }
  NAME_ENTRY *Entry = nullptr;
  HASH_FIND(hh, mNames, Name, Length, Entry);
  if (Entry != nullptr) {
    return Entry->Bitmap;
  }
  Entry = static_cast<NAME_ENTRY *>(MemAllocZeroed(sizeof(NAME_ENTRY)));
  if (Entry == nullptr) {
    return Fallback(Holder);
  }
  // The terminator is not copied; the zeroed allocation already provides it.
  CopyMem(Entry->Name, Name, Length);
  Entry->Bitmap = DecodeImageFile(Name);
  // The test order matters: an entry without a bitmap never reaches the table.
  if (Entry->Bitmap == nullptr || !AddEntry(mNames, Entry, Entry->Name, Length)) {
    SkDeletePlain(Entry->Bitmap);
    FreeAndNull(&Entry);
    return Fallback(Holder);
  }
  return Entry->Bitmap;
}

SkBitmap *ImageCacheGetById(SkBitmap **Holder, const EFI_GUID *Package, UINT16 Id) {
  if (Package == nullptr) {
    return Fallback(Holder);
  }
  if (Id == 0) {
    KEY_ENTRY *Entry = nullptr;
    HASH_FIND(hh, mKeys, Package, sizeof(EFI_GUID), Entry);
    if (Entry != nullptr) {
      return Entry->Bitmap;
    }
    Entry = static_cast<KEY_ENTRY *>(MemAllocZeroed(sizeof(KEY_ENTRY)));
    if (Entry == nullptr) {
      return Fallback(Holder);
    }
    CopyMem(Entry->Key, Package, sizeof(EFI_GUID));
    Entry->Bitmap = LoadImageFromFv(Package);
    if (Entry->Bitmap == nullptr || !AddEntry(mKeys, Entry, Entry->Key, sizeof(Entry->Key))) {
      SkDeletePlain(Entry->Bitmap);
      FreeAndNull(&Entry);
      return Fallback(Holder);
    }
    return Entry->Bitmap;
  }
  ID_KEY Key;
  // Clears any padding too, since the lookup compares all sizeof(Key) bytes.
  ZeroMem(&Key, sizeof(Key));
  Key.Package = *Package;
  Key.Id = Id;
  ID_ENTRY *Entry = nullptr;
  HASH_FIND(hh, mIds, &Key, sizeof(Key), Entry);
  if (Entry != nullptr) {
    return Entry->Bitmap;
  }
  Entry = static_cast<ID_ENTRY *>(MemAllocZeroed(sizeof(ID_ENTRY)));
  if (Entry == nullptr) {
    return Fallback(Holder);
  }
  Entry->Key = Key;
  Entry->Bitmap = LoadImageFromPackage(Package, Id);
  // The key passed is the entry's copy, because the local Key is gone after the return.
  if (Entry->Bitmap == nullptr || !AddEntry(mIds, Entry, &Entry->Key, sizeof(Entry->Key))) {
    SkDeletePlain(Entry->Bitmap);
    FreeAndNull(&Entry);
    return Fallback(Holder);
  }
  return Entry->Bitmap;
}

SkBitmap *ImageCacheGetRaw(SkBitmap **Holder, const VOID *Pixels, UINTN Length, INT32 Width,
                           INT32 Height, const UINT8 *Key) {
  if (Pixels == nullptr || Length == 0 || Key == nullptr || Width <= 0 || Height <= 0) {
    return Fallback(Holder);
  }
  // The new bitmap is complete before the table is touched, so a failure up to here leaves the
  // key's present image in place.
  RAW_BITMAP *Raw = SkNew<RAW_BITMAP>();
  if (Raw == nullptr) {
    return Fallback(Holder);
  }
  SkBitmap *Bitmap = &Raw->Bitmap;
  Bitmap->setConfig(SkBitmap::kARGB_8888_Config, Width, Height);
  if (!Bitmap->allocPixels()) {
    SkDeletePlain(Raw);
    return Fallback(Holder);
  }
  // Pixels the copy does not reach stay transparent instead of showing old pool contents.
  Bitmap->eraseColor(0);
  Bitmap->copyPixelsFrom(Pixels, Length);
  KEY_ENTRY *Entry = nullptr;
  HASH_FIND(hh, mKeys, Key, 16, Entry);
  if (Entry == nullptr) {
    Entry = static_cast<KEY_ENTRY *>(MemAllocZeroed(sizeof(KEY_ENTRY)));
    if (Entry != nullptr) {
      CopyMem(Entry->Key, Key, 16);
    }
    if (Entry == nullptr || !AddEntry(mKeys, Entry, Entry->Key, sizeof(Entry->Key))) {
      FreeAndNull(&Entry);
      SkDeletePlain(Raw);
      return Fallback(Holder);
    }
  } else if (Entry->Raw != nullptr) {
    // Current must be cleared first, or DropRawIfUnused would keep the record. With its hold
    // already given back the old bitmap is freed here; with Holds still 1 it waits for
    // ImageCacheReleaseRaw.
    Entry->Raw->Current = FALSE;
    DropRawIfUnused(Entry->Raw);
  } else {
    // Firmware-volume bitmaps are handed out without holds, so nothing tells when the last user is
    // done; the old one is kept until ImageCacheFree. The record is allocated before the entry
    // changes, so running out of memory leaves the key as it was.
    RETIRED_BITMAP *Retired = static_cast<RETIRED_BITMAP *>(MemAlloc(sizeof(RETIRED_BITMAP)));
    if (Retired == nullptr) {
      SkDeletePlain(Raw);
      return Fallback(Holder);
    }
    Retired->Bitmap = Entry->Bitmap;
    Retired->Next = mRetired;
    mRetired = Retired;
  }
  Raw->Current = TRUE;
  Raw->Holds = 1;
  Raw->Next = mRawBitmaps;
  mRawBitmaps = Raw;
  // Both pointers must be replaced, as the record they named may just have been freed.
  Entry->Raw = Raw;
  Entry->Bitmap = Bitmap;
  return Bitmap;
}

VOID ImageCacheReleaseRaw(SkBitmap *Bitmap) {
  for (RAW_BITMAP *Raw = mRawBitmaps; Raw != nullptr; Raw = Raw->Next) {
    // Only addresses are compared, so NULL, a placeholder or a decoded image simply matches
    // nothing.
    if (&Raw->Bitmap == Bitmap) {
      // An extra release of a bitmap that is still current would otherwise wrap the count from 0
      // to its maximum and keep it from being freed later.
      if (Raw->Holds > 0) {
        Raw->Holds--;
      }
      DropRawIfUnused(Raw);
      // Raw may be freed by now, so the loop must not go on to read its Next.
      return;
    }
  }
}

SkBitmap *DecodeImageFile(const CHAR8 *Name) {
  SkFILEStream Stream(Name);
  if (!Stream.isValid()) {
    return nullptr;
  }
  return DecodeStream(&Stream);
}

SkBitmap *LoadImageFromFv(const EFI_GUID *File) {
  VOID *Data = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(FvReadRawSectionAnyVolume(File, &Data, &Size)) || Data == nullptr) {
    return nullptr;
  }
  SkBitmap *Bitmap = DecodeBytes(Data, Size);
  // The section buffer belongs to this function; the bitmap has its own pixels by now.
  FreeAndNull(&Data);
  return Bitmap;
}

SkBitmap *LoadImageFromPackage(const EFI_GUID *Package, UINT16 Id) {
  IMAGE_PACKAGE_SERVICE_PROTOCOL *Service = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gImagePackageServiceProtocolGuid, nullptr,
                                    reinterpret_cast<VOID **>(&Service)))) {
    return nullptr;
  }
  VOID *Data = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status;
  if (Id >= IMAGE_SERIES_FIRST && Id < IMAGE_SERIES_FIRST + 2 * IMAGE_SERIES_LENGTH) {
    // Both series share one type and restart at index 0: id 2420 gives 35 % 30 = 5, the same index
    // as 2390, but the service still receives the full id.
    INT32 Index = (Id - IMAGE_SERIES_FIRST) % IMAGE_SERIES_LENGTH;
    Status = Service->GetTyped(Package, Id, IMAGE_SERIES_TYPE, Index, &Data, &Size);
  } else {
    Status = Service->Get(Package, Id, &Data, &Size);
  }
  SkBitmap *Bitmap = nullptr;
  if (!EFI_ERROR(Status) && Data != nullptr && Size != 0) {
    Bitmap = DecodeBytes(Data, Size);
  }
  // Runs on failure as well, so a buffer returned along with an error or a zero size is released
  // too.
  FreeAndNull(&Data);
  return Bitmap;
}

VOID ImageCacheFree(VOID) {
  NAME_ENTRY *Name, *NextName;
  HASH_ITER(hh, mNames, Name, NextName) {
    // The entry leaves the table before it is freed, because its links are stored inside it;
    // HASH_ITER has already saved the next one.
    HASH_DEL(mNames, Name);
    SkDeletePlain(Name->Bitmap);
    FreeAndNull(&Name);
  }
  ID_ENTRY *Id, *NextId;
  HASH_ITER(hh, mIds, Id, NextId) {
    HASH_DEL(mIds, Id);
    SkDeletePlain(Id->Bitmap);
    FreeAndNull(&Id);
  }
  KEY_ENTRY *Key, *NextKey;
  HASH_ITER(hh, mKeys, Key, NextKey) {
    HASH_DEL(mKeys, Key);
    // A raw bitmap is part of its RAW_BITMAP and is freed with it in the last loop.
    if (Key->Raw == nullptr) {
      SkDeletePlain(Key->Bitmap);
    }
    FreeAndNull(&Key);
  }
  while (mRetired != nullptr) {
    RETIRED_BITMAP *Retired = mRetired;
    mRetired = Retired->Next;
    SkDeletePlain(Retired->Bitmap);
    FreeAndNull(&Retired);
  }
  // Holds are ignored here, so no element may still use a raw bitmap; a later ImageCacheReleaseRaw
  // finds an empty list and does nothing.
  while (mRawBitmaps != nullptr) {
    RAW_BITMAP *Raw = mRawBitmaps;
    mRawBitmaps = Raw->Next;
    SkDeletePlain(Raw);
  }
  // Holders obtained earlier from GetPlaceholderImage become invalid here; its next call would
  // build a new one.
  if (mPlaceholder != nullptr) {
    SkDeletePlain(*mPlaceholder);
    FreeAndNull(&mPlaceholder);
  }
}
