/** @file
  Image decoders: a base record with the decode hook, the registry of decoder
  factories (PNG first, then BMP), and the kit's PNG and BMP decoders.
**/
#pragma once

#include "gfx/SkBitmap.h"
#include "gfx/SkStream.h"

class SkImageDecoder {
public:
  SK_DECLARE_POOL_DELETE
  enum Format {
    kUnknown_Format,
    kBMP_Format,
    kGIF_Format,
    kICO_Format,
    kJPEG_Format,
    kPNG_Format,
    kWBMP_Format,
  };
  enum Mode {
    kDecodeBounds_Mode, ///< only the size and configuration
    kDecodePixels_Mode, ///< the pixels as well
  };

  /// Told the image's size before pixels are decoded; may veto it.
  class Peeker {
  public:
    virtual ~Peeker() {}
    virtual bool peek(int Width, int Height) {
      (void)Width;
      (void)Height;
      return true;
    }
  };
  /// Picks a frame or variant; kept for the record, the kit's decoders never ask.
  class Chooser {
  public:
    virtual ~Chooser() {}
  };

  SkImageDecoder();
  virtual ~SkImageDecoder();

  virtual Format getFormat() const { return kUnknown_Format; }

  Peeker *getPeeker() const { return fPeeker; }
  Peeker *setPeeker(Peeker *P) { return fPeeker = P; }
  Chooser *getChooser() const { return fChooser; }
  Chooser *setChooser(Chooser *C) { return fChooser = C; }
  SkBitmap::Allocator *getAllocator() const { return fAllocator; }
  SkBitmap::Allocator *setAllocator(SkBitmap::Allocator *A) { return fAllocator = A; }
  /// 1 = full size; N keeps every Nth pixel each way.
  int getSampleSize() const { return fSampleSize; }
  void setSampleSize(int Size) { fSampleSize = Size < 1 ? 1 : Size; }
  bool getDitherImage() const { return fDitherImage; }
  void setDitherImage(bool On) { fDitherImage = On; }
  void cancelDecode() { fShouldCancelDecode = true; }

  /**
    Decodes Stream into a temporary bitmap through onDecode and, on success,
    swaps it into Bitmap; on failure Bitmap is unchanged.

    @return true when Bitmap holds the image (or its bounds in kDecodeBounds_Mode).
  **/
  bool decode(SkStream *Stream, SkBitmap *Bitmap, SkBitmap::Config Pref, Mode M);
  bool decode(SkStream *Stream, SkBitmap *Bitmap, Mode M) {
    return decode(Stream, Bitmap, SkBitmap::kARGB_8888_Config, M);
  }

  /// The first registered factory's decoder for Stream (rewound after each look), or NULL.
  static SkImageDecoder *Factory(SkStream *Stream);
  /// Factory, decode and delete in one; Format receives the decoder's format.
  static bool DecodeStream(SkStream *Stream, SkBitmap *Bitmap,
                           SkBitmap::Config Pref = SkBitmap::kARGB_8888_Config,
                           Mode M = kDecodePixels_Mode, Format *FormatOut = nullptr);
  static bool DecodeMemory(const void *Data, size_t Size, SkBitmap *Bitmap,
                           SkBitmap::Config Pref = SkBitmap::kARGB_8888_Config,
                           Mode M = kDecodePixels_Mode, Format *FormatOut = nullptr);

protected:
  /// The decode hook; the base decodes nothing.
  virtual bool onDecode(SkStream *Stream, SkBitmap *Bitmap, SkBitmap::Config Pref, Mode M);
  /// Pixels for a configured bitmap through the decoder's allocator.
  bool allocPixelRef(SkBitmap *Bitmap, SkColorTable *Table) const;
  bool shouldCancelDecode() const { return fShouldCancelDecode; }

private:
  Peeker *fPeeker;
  Chooser *fChooser;
  SkBitmap::Allocator *fAllocator;
  int fSampleSize;
  bool fDitherImage;
  bool fShouldCancelDecode;
  SK_DISALLOW_COPY(SkImageDecoder);
};

/**
  The registry of decoder factories. The built-in PNG and BMP factories come
  first; a node made by the framework (in static storage) is appended.
**/
class SkImageDecoder_DecodeReg {
public:
  typedef SkImageDecoder *(*Factory)(SkStream *);
  explicit SkImageDecoder_DecodeReg(Factory F);
  static const SkImageDecoder_DecodeReg *Head();
  const SkImageDecoder_DecodeReg *next() const { return fChain; }
  Factory factory() const { return fFactory; }

private:
  static void Append(SkImageDecoder_DecodeReg *Node);
  Factory fFactory;
  SkImageDecoder_DecodeReg *fChain;
};

/// The images decoders may produce: at most 2^25 pixels, 16384 on a side.
constexpr int kSkMaxImageDimension = 16384;
constexpr size_t kSkMaxImagePixels = static_cast<size_t>(1) << 25;

class SkPNGImageDecoder : public SkImageDecoder {
public:
  Format getFormat() const override { return kPNG_Format; }

protected:
  bool onDecode(SkStream *Stream, SkBitmap *Bitmap, SkBitmap::Config Pref, Mode M) override;
};

class SkBMPImageDecoder : public SkImageDecoder {
public:
  Format getFormat() const override { return kBMP_Format; }

protected:
  bool onDecode(SkStream *Stream, SkBitmap *Bitmap, SkBitmap::Config Pref, Mode M) override;
};

/// A PNG decoder when Stream starts with the PNG signature, else NULL (the stream is not rewound).
SkImageDecoder *CreatePngDecoder(SkStream *Stream);
/// A BMP decoder when Stream is longer than 2 bytes and starts with "BM", else NULL.
SkImageDecoder *CreateBmpDecoder(SkStream *Stream);
