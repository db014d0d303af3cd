/*
 * Describes a pixel buffer by configuration, size and row stride, and manages who frees it. A
 * caller sets the shape first, since allocation takes its byte count from that shape, and then
 * allocates pixels or hands some over. Owned pixels sit behind a reference count that copies
 * share, while borrowed memory has no pixel reference and so is never freed here. Changes of
 * pixels go through one release step, which also clears the lock count.
 */
#include "gfx/SkBitmap.h"

#include "gfx/SkBlitRow.h"

namespace {
// Pixel buffers are limited to 2^31 bytes so that every offset fits an int.
constexpr size_t kMaxBitmapBytes = 0x7FFFFFFF;
} // namespace

bool SkBitmap::Allocator::allocPixelRef(SkBitmap *Bitmap, SkColorTable *Table) {
  HeapAllocator Heap;
  return Heap.allocPixelRef(Bitmap, Table);
}

bool SkBitmap::HeapAllocator::allocPixelRef(SkBitmap *Bitmap, SkColorTable *) {
  size_t Size = Bitmap->getSize();
  if (Size == 0) {
    return false;
  }
  void *Pixels = sk_malloc(Size);
  if (Pixels == nullptr) {
    return false;
  }
  // Until this object exists nothing owns the block, so the failure path frees it by hand.
  SkPixelRef *Ref = SkNew<SkPixelRef>(Pixels, Size);
  if (Ref == nullptr) {
    sk_free(Pixels);
    return false;
  }
  Bitmap->setPixelRef(Ref);
  // The bitmap took its own reference, so dropping the creator's leaves it the sole owner.
  Ref->unref();
  return true;
}

SkBitmap::SkBitmap()
    : fPixels(nullptr), fPixelRef(nullptr), fRowBytes(0), fWidth(0), fHeight(0),
      fConfig(kNo_Config), fOpaque(false), fLockCount(0) {}

// The default constructor runs first because assignment releases the old pixel reference, which
// must not be an uninitialised pointer.
SkBitmap::SkBitmap(const SkBitmap &Other) : SkBitmap() {
  *this = Other;
}

SkBitmap &SkBitmap::operator=(const SkBitmap &Other) {
  if (this != &Other) {
    // Referenced before the release: when both bitmaps share one reference, releasing first could
    // free the pixels about to be adopted. The lock count is not copied.
    SkSafeRef(Other.fPixelRef);
    freePixels();
    fPixels = Other.fPixels;
    fPixelRef = Other.fPixelRef;
    fRowBytes = Other.fRowBytes;
    fWidth = Other.fWidth;
    fHeight = Other.fHeight;
    fConfig = Other.fConfig;
    fOpaque = Other.fOpaque;
  }
  return *this;
}

SkBitmap::~SkBitmap() {
  freePixels();
}

int SkBitmap::ComputeBytesPerPixel(Config C) {
  switch (C) {
  case kA8_Config:
  case kIndex8_Config:
    return 1;
  case kRGB_565_Config:
  case kARGB_4444_Config:
    return 2;
  case kARGB_8888_Config:
    return 4;
  default:
    return 0;
  }
}

int SkBitmap::bytesPerPixel() const {
  return ComputeBytesPerPixel(fConfig);
}

int SkBitmap::ComputeRowBytes(Config C, int Width) {
  if (Width < 0) {
    return 0;
  }
  // Eight pixels share a byte, rounded up: width 10 gives 17 >> 3 = 2 bytes.
  if (C == kA1_Config) {
    return (Width + 7) >> 3;
  }
  size_t Bytes = sk_safe_mul(static_cast<size_t>(Width), ComputeBytesPerPixel(C), kMaxBitmapBytes);
  return static_cast<int>(Bytes);
}

void SkBitmap::setConfig(Config C, int Width, int Height, int RowBytes) {
  reset();
  if (Width < 0 || Height < 0 || RowBytes < 0 || C <= kNo_Config || C >= kConfigCount) {
    return;
  }
  int MinRowBytes = ComputeRowBytes(C, Width);
  // Zero bytes for a non-zero width means the row size overflowed.
  if (Width > 0 && MinRowBytes == 0) {
    return;
  }
  if (RowBytes == 0) {
    RowBytes = MinRowBytes;
  }
  // With both factors above zero, a product of 0 can only mean overflow. A 32-bit bitmap 100 wide
  // needs 400 bytes a row, so a stride of 300 is refused.
  if (RowBytes < MinRowBytes ||
      (Height > 0 && sk_safe_mul(static_cast<size_t>(RowBytes), Height, kMaxBitmapBytes) == 0 &&
       RowBytes > 0)) {
    return;
  }
  fConfig = C;
  fWidth = Width;
  fHeight = Height;
  fRowBytes = static_cast<size_t>(RowBytes);
}

void SkBitmap::reset() {
  freePixels();
  fRowBytes = 0;
  fWidth = 0;
  fHeight = 0;
  fConfig = kNo_Config;
  fOpaque = false;
}

bool SkBitmap::allocPixels(Allocator *Alloc, SkColorTable *Table) {
  if (fConfig == kNo_Config || getSize() == 0) {
    return false;
  }
  HeapAllocator Heap;
  // With the heap allocator, a failure leaves the old pixels in place, as they are released only
  // once the new block is ready.
  return (Alloc != nullptr ? Alloc : &Heap)->allocPixelRef(this, Table);
}

void SkBitmap::setPixels(void *Pixels, SkColorTable *) {
  freePixels();
  fPixels = Pixels;
}

void SkBitmap::setPixelRef(SkPixelRef *Ref) {
  SkSafeRef(Ref);
  freePixels();
  fPixelRef = Ref;
  fPixels = Ref != nullptr ? Ref->pixels() : nullptr;
}

void SkBitmap::freePixels() {
  // The fields are cleared before the reference is dropped, so the bitmap never points at freed
  // memory.
  SkPixelRef *Ref = fPixelRef;
  fPixelRef = nullptr;
  fPixels = nullptr;
  fLockCount = 0;
  SkSafeUnref(Ref);
}

void SkBitmap::lockPixels() const {
  ++fLockCount;
  if (fPixelRef != nullptr) {
    fPixelRef->lockPixels();
  }
}

void SkBitmap::unlockPixels() const {
  // An unmatched unlock is ignored, including one that arrives after the pixels were replaced.
  if (fLockCount > 0) {
    --fLockCount;
    if (fPixelRef != nullptr) {
      fPixelRef->unlockPixels();
    }
  }
}

bool SkBitmap::copyPixelsFrom(const void *Src, size_t SrcSize, int SrcRowBytes) {
  if (fPixels == nullptr || Src == nullptr || fConfig == kNo_Config) {
    return false;
  }
  size_t RowBytes = SrcRowBytes < 0 ? fRowBytes : static_cast<size_t>(SrcRowBytes);
  size_t Used = static_cast<size_t>(ComputeRowBytes(fConfig, fWidth));
  if (RowBytes < Used || SrcSize < Used) {
    return false;
  }
  const uint8_t *From = static_cast<const uint8_t *>(Src);
  for (int Y = 0; Y < fHeight; ++Y) {
    size_t Offset = static_cast<size_t>(Y) * RowBytes;
    if (Offset >= SrcSize) {
      break;
    }
    // The last source row may be partial. With 8 used bytes, a stride of 12 and 30 source bytes,
    // rows start at 0, 12 and 24, and the third copies only 6.
    size_t Count = SkTMin(Used, SrcSize - Offset);
    sk_memcpy(static_cast<uint8_t *>(fPixels) + Y * fRowBytes, From + Offset, Count);
  }
  return true;
}

void SkBitmap::eraseColor(SkColor Color) const {
  if (fPixels == nullptr) {
    return;
  }
  if (fConfig == kARGB_8888_Config) {
    SkPMColor Pm = SkPreMultiplyColor(Color);
    for (int Y = 0; Y < fHeight; ++Y) {
      sk_memset32(getAddr32(0, Y), Pm, fWidth);
    }
  } else if (fConfig == kA8_Config) {
    for (int Y = 0; Y < fHeight; ++Y) {
      uint8_t *Row = getAddr8(0, Y);
      for (int X = 0; X < fWidth; ++X) {
        Row[X] = static_cast<uint8_t>(SkColorGetA(Color));
      }
    }
  }
}

void *SkBitmap::getAddr(int X, int Y) const {
  if (fPixels == nullptr) {
    return nullptr;
  }
  // Coordinates are not checked. For A1 the bytes per pixel are 0, so the result is the start of
  // the row.
  return static_cast<uint8_t *>(fPixels) + Y * fRowBytes + X * bytesPerPixel();
}

SkColor SkBitmap::getColor(int X, int Y) const {
  if (fPixels == nullptr || X < 0 || Y < 0 || X >= fWidth || Y >= fHeight) {
    return 0;
  }
  if (fConfig == kARGB_8888_Config) {
    return SkUnPreMultiply(*getAddr32(X, Y));
  }
  if (fConfig == kA8_Config) {
    // Coverage becomes the alpha of black: 0x80 gives 0x80000000.
    return static_cast<SkColor>(*getAddr8(X, Y)) << 24;
  }
  return 0;
}

// Ownership moves with the pointers, so no reference count changes.
void SkBitmap::swap(SkBitmap &Other) {
  SkTSwap(fPixels, Other.fPixels);
  SkTSwap(fPixelRef, Other.fPixelRef);
  SkTSwap(fRowBytes, Other.fRowBytes);
  SkTSwap(fWidth, Other.fWidth);
  SkTSwap(fHeight, Other.fHeight);
  SkTSwap(fConfig, Other.fConfig);
  SkTSwap(fOpaque, Other.fOpaque);
  SkTSwap(fLockCount, Other.fLockCount);
}

SkColor SkUnPreMultiply(SkPMColor C) {
  unsigned A = SkGetPackedA32(C);
  if (A == 0) {
    return 0;
  }
  if (A == 255) {
    return C;
  }
  // Adding A / 2 rounds to nearest: alpha 128 and red 64 give (16320 + 64) / 128 = 128. A channel
  // above its alpha would exceed 255, hence the clamp below.
  unsigned R = (SkGetPackedR32(C) * 255 + A / 2) / A;
  unsigned G = (SkGetPackedG32(C) * 255 + A / 2) / A;
  unsigned B = (SkGetPackedB32(C) * 255 + A / 2) / A;
  return SkColorSetARGB(A, SkTMin(R, 255u), SkTMin(G, 255u), SkTMin(B, 255u));
}
