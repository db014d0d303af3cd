/*
 * Provides a base stream that is always empty, one over memory and one over the file port. Both
 * real streams keep fOffset as the count of bytes consumed, and one read call serves reading,
 * skipping and the length query, told apart by a null Buffer and a zero Size. Replacing the source
 * resets the offset.
 */
#include "gfx/SkStream.h"

bool SkStream::rewind() {
  return false;
}
size_t SkStream::read(void *, size_t) {
  return 0;
}

SkMemoryStream::SkMemoryStream() : fData(nullptr), fLength(0), fOffset(0), fOwned(false) {}

SkMemoryStream::SkMemoryStream(const void *Data, size_t Length, bool Copy) : SkMemoryStream() {
  setMemory(Data, Length, Copy);
}

SkMemoryStream::~SkMemoryStream() {
  freeData();
}

void SkMemoryStream::freeData() {
  // Borrowed bytes belong to the caller, so only a block copied by setMemory is freed.
  if (fOwned) {
    sk_free(const_cast<uint8_t *>(fData));
  }
  fData = nullptr;
  fLength = 0;
  fOffset = 0;
  fOwned = false;
}

bool SkMemoryStream::setMemory(const void *Data, size_t Length, bool Copy) {
  freeData();
  if (Data == nullptr || Length == 0) {
    return true;
  }
  if (!Copy) {
    fData = static_cast<const uint8_t *>(Data);
    fLength = Length;
    return true;
  }
  void *Block = sk_malloc(Length);
  if (Block == nullptr) {
    return false;
  }
  sk_memcpy(Block, Data, Length);
  fData = static_cast<const uint8_t *>(Block);
  fLength = Length;
  fOwned = true;
  return true;
}

bool SkMemoryStream::rewind() {
  fOffset = 0;
  return true;
}

size_t SkMemoryStream::read(void *Buffer, size_t Size) {
  if (Buffer == nullptr && Size == 0) {
    return fLength;
  }
  // fOffset never passes fLength, so the subtraction cannot wrap: with 10 bytes and offset 8, a
  // read of 5 gives 2.
  size_t Count = SkTMin(Size, fLength - fOffset);
  if (Buffer != nullptr && Count > 0) {
    sk_memcpy(Buffer, fData + fOffset, Count);
  }
  fOffset += Count;
  return Count;
}

SkFILEStream::SkFILEStream(const char *Path) : fFile(nullptr), fOffset(0) {
  setPath(Path);
}

SkFILEStream::~SkFILEStream() {
  setPath(nullptr);
}

void SkFILEStream::setPath(const char *Path) {
  if (fFile != nullptr) {
    SkGetFilePort().Close(fFile);
    fFile = nullptr;
  }
  fOffset = 0;
  if (Path != nullptr) {
    fFile = SkGetFilePort().Open(Path);
  }
}

bool SkFILEStream::rewind() {
  if (fFile == nullptr || !SkGetFilePort().Seek(fFile, 0)) {
    return false;
  }
  fOffset = 0;
  return true;
}

size_t SkFILEStream::read(void *Buffer, size_t Size) {
  if (fFile == nullptr) {
    return 0;
  }
  const SkFilePort &Port = SkGetFilePort();
  if (Buffer == nullptr && Size == 0) {
    return Port.Length(fFile);
  }
  if (Buffer == nullptr) {
    size_t Length = Port.Length(fFile);
    // A skip is cut at the end of the file, and the comparison keeps the unsigned difference from
    // wrapping if the offset lies beyond the length.
    size_t Count = SkTMin(Size, Length > fOffset ? Length - fOffset : 0);
    // The seek target is absolute, which is why fOffset must follow each read; a failed seek
    // leaves it unchanged.
    if (Count > 0 && !Port.Seek(fFile, fOffset + Count)) {
      return 0;
    }
    fOffset += Count;
    return Count;
  }
  size_t Count = Port.Read(fFile, Buffer, Size);
  fOffset += Count;
  return Count;
}
