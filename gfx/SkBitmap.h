/** @file
  A bitmap: a size, a configuration and pixels that it either owns through a
  shared pixel reference or borrows from its caller.
**/
#pragma once

#include "gfx/SkColor.h"
#include "gfx/SkRect.h"
#include "gfx/SkRefCnt.h"

class SkColorTable;

/// Owned pixel memory shared by bitmaps; freed with its last reference.
class SkPixelRef : public SkRefCnt {
public:
  /// Takes Pixels (a block of the memory port).
  SkPixelRef(void *Pixels, size_t Size) : fPixels(Pixels), fSize(Size), fLockCount(0) {}
  ~SkPixelRef() override { sk_free(fPixels); }
  void *pixels() const { return fPixels; }
  size_t getSize() const { return fSize; }
  void lockPixels() { ++fLockCount; }
  void unlockPixels() { --fLockCount; }
  int getLockCount() const { return fLockCount; }

private:
  void *fPixels;
  size_t fSize;
  int fLockCount;
};

class SkBitmap {
public:
  enum Config {
    kNo_Config,
    kA1_Config,
    kA8_Config,
    kIndex8_Config,
    kRGB_565_Config,
    kARGB_4444_Config,
    kARGB_8888_Config,
    kConfigCount
  };

  /// Makes the pixel reference of a bitmap whose configuration is set.
  class Allocator {
  public:
    SK_DECLARE_POOL_DELETE
    virtual ~Allocator() {}
    /// @return false when the pixels could not be allocated.
    virtual bool allocPixelRef(SkBitmap *Bitmap, SkColorTable *Table);
  };
  /// Pixels from the kit's memory port.
  class HeapAllocator : public Allocator {
  public:
    bool allocPixelRef(SkBitmap *Bitmap, SkColorTable *Table) override;
  };

  SkBitmap();
  /// Shares Other's pixels (its pixel reference, or its borrowed memory).
  SkBitmap(const SkBitmap &Other);
  SkBitmap &operator=(const SkBitmap &Other);
  ~SkBitmap();

  Config config() const { return fConfig; }
  int width() const { return fWidth; }
  int height() const { return fHeight; }
  int rowBytes() const { return static_cast<int>(fRowBytes); }
  int bytesPerPixel() const;
  /// rowBytes x height.
  size_t getSize() const { return fRowBytes * static_cast<size_t>(fHeight); }
  bool empty() const { return fWidth == 0 || fHeight == 0; }
  /// No pixels.
  bool isNull() const { return fPixels == nullptr; }
  bool isOpaque() const { return fOpaque; }
  void setIsOpaque(bool Opaque) { fOpaque = Opaque; }
  void *getPixels() const { return fPixels; }
  SkPixelRef *pixelRef() const { return fPixelRef; }
  bool readyToDraw() const { return fPixels != nullptr && fConfig != kNo_Config; }

  static int ComputeBytesPerPixel(Config C);
  /// Width x bytes per pixel, or 0 when that overflows.
  static int ComputeRowBytes(Config C, int Width);

  /**
    Sets the shape and frees the pixels. RowBytes 0 computes it. A negative or
    overflowing size leaves the bitmap reset (kNo_Config, 0 x 0).
  **/
  void setConfig(Config C, int Width, int Height, int RowBytes = 0);
  /// Back to an empty bitmap without pixels.
  void reset();
  /**
    Allocates pixels for the configured size (through Allocator, or the heap
    allocator when NULL); the old ones are released.

    @return false when the bitmap has no configuration or memory is short.
  **/
  bool allocPixels(Allocator *Alloc = nullptr, SkColorTable *Table = nullptr);
  bool allocPixels(SkColorTable *Table) { return allocPixels(nullptr, Table); }
  /// Uses the caller's memory, which it keeps alive; NULL drops the pixels.
  void setPixels(void *Pixels, SkColorTable *Table = nullptr);
  /// Gives the bitmap Ref's pixels (taking a reference).
  void setPixelRef(SkPixelRef *Ref);
  /// Drops the pixels (owned ones are freed with their last user); the shape stays.
  void freePixels();

  void lockPixels() const;
  void unlockPixels() const;

  /**
    Copies pixels from Src into this bitmap's pixels: rows of SrcRowBytes (-1 =
    this bitmap's row bytes), at most SrcSize bytes of Src in all.

    @return false when the bitmap has no pixels or Src holds less than one row.
  **/
  bool copyPixelsFrom(const void *Src, size_t SrcSize, int SrcRowBytes = -1);

  /// Fills every pixel with Color (premultiplied; 32-bit and A8 bitmaps).
  void eraseColor(SkColor Color) const;
  void eraseARGB(unsigned A, unsigned R, unsigned G, unsigned B) const {
    eraseColor(SkColorSetARGB(A, R, G, B));
  }

  uint32_t *getAddr32(int X, int Y) const {
    return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(fPixels) + Y * fRowBytes) + X;
  }
  uint8_t *getAddr8(int X, int Y) const {
    return static_cast<uint8_t *>(fPixels) + Y * fRowBytes + X;
  }
  void *getAddr(int X, int Y) const;
  /// The pixel at (X, Y) as an unpremultiplied SkColor; 0 outside or without pixels.
  SkColor getColor(int X, int Y) const;

  /// The bounds (0, 0, width, height).
  void getBounds(SkIRect *Bounds) const { Bounds->set(0, 0, fWidth, fHeight); }
  void swap(SkBitmap &Other);

private:
  void *fPixels;
  SkPixelRef *fPixelRef;
  size_t fRowBytes;
  int fWidth, fHeight;
  Config fConfig;
  bool fOpaque;
  mutable int fLockCount;
};
