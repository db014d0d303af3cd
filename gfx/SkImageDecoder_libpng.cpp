// PNG through libpng 1.6. libpng leaves by longjmp on every error, so the
// decode runs in a function whose frames hold no C++ objects with
// destructors, and every buffer it allocates is tracked in a plain record
// that the caller frees whatever the outcome.
#include <png.h>
#include <setjmp.h>

#include "gfx/SkImageDecoder.h"
#include "gfx/SkScaledBitmapSampler.h"

namespace {

constexpr size_t kSignatureSize = 8;

struct PngJob {
  SkStream *Stream;
  SkBitmap *Bitmap; // configured here, pixels allocated through the decoder
  SkImageDecoder *Decoder;
  bool (*AllocPixels)(SkImageDecoder *, SkBitmap *);
  int SampleSize;
  bool BoundsOnly;
  // Owned while decoding; freed by the caller.
  uint8_t *Image; // the full RGBA image when sampling
};

void *PngAlloc(png_structp, png_alloc_size_t Size) {
  return sk_malloc(Size);
}
void PngFree(png_structp, png_voidp Block) {
  sk_free(Block);
}

void PngError(png_structp Png, png_const_charp) {
  png_longjmp(Png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp Png, png_bytep Data, png_size_t Length) {
  PngJob *Job = static_cast<PngJob *>(png_get_io_ptr(Png));
  if (Job->Stream->read(Data, Length) != Length) {
    png_error(Png, "truncated PNG data");
  }
}

void ConvertRow(uint32_t *Dst, const uint8_t *Src, int Width, bool *HasAlpha) {
  for (int X = 0; X < Width; ++X, Src += 4) {
    if (Src[3] != 0xFF) {
      *HasAlpha = true;
    }
    Dst[X] = SkPremultiplyARGBInline(Src[3], Src[0], Src[1], Src[2]);
  }
}

// True when the image is decoded; any failure of libpng ends here by longjmp.
bool DecodePng(PngJob *Job, png_structp Png, png_infop Info) {
  if (setjmp(png_jmpbuf(Png))) {
    return false;
  }
  png_set_read_fn(Png, Job, PngRead);
  png_set_sig_bytes(Png, static_cast<int>(kSignatureSize));
  png_set_user_limits(Png, kSkMaxImageDimension, kSkMaxImageDimension);
  png_read_info(Png, Info);
  png_uint_32 Width = 0, Height = 0;
  int Depth = 0, ColorType = 0, Interlace = 0;
  png_get_IHDR(Png, Info, &Width, &Height, &Depth, &ColorType, &Interlace, nullptr, nullptr);
  if (Width == 0 || Height == 0 || static_cast<size_t>(Width) * Height > kSkMaxImagePixels) {
    // PNG dimensions out of range
    return false;
  }
  bool MayHaveAlpha =
      (ColorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(Png, Info, PNG_INFO_tRNS) != 0;
  // Everything becomes 8-bit RGBA.
  if (ColorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(Png);
  }
  if (ColorType == PNG_COLOR_TYPE_GRAY && Depth < 8) {
    png_set_expand_gray_1_2_4_to_8(Png);
  }
  if (png_get_valid(Png, Info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(Png);
  }
  if (Depth == 16) {
    png_set_strip_16(Png);
  }
  if (ColorType == PNG_COLOR_TYPE_GRAY || ColorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(Png);
  }
  if (!(ColorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(Png, Info, PNG_INFO_tRNS)) {
    png_set_filler(Png, 0xFF, PNG_FILLER_AFTER);
  }
  int Passes = png_set_interlace_handling(Png);
  png_read_update_info(Png, Info);

  SkScaledBitmapSampler Sampler(static_cast<int>(Width), static_cast<int>(Height), Job->SampleSize);
  Job->Bitmap->setConfig(SkBitmap::kARGB_8888_Config, Sampler.scaledWidth(),
                         Sampler.scaledHeight());
  if (Job->BoundsOnly) {
    return true;
  }
  if (!Job->AllocPixels(Job->Decoder, Job->Bitmap)) {
    // no memory for the pixels
    return false;
  }
  size_t RowBytes = static_cast<size_t>(Width) * 4;
  bool Direct = Job->SampleSize == 1;
  bool HasAlpha = false;
  if (Direct) {
    // Rows land in the bitmap itself (RGBA is as wide as BGRA premultiplied)
    // and are converted in place once every pass is done.
    for (int Pass = 0; Pass < Passes; ++Pass) {
      for (png_uint_32 Y = 0; Y < Height; ++Y) {
        png_read_row(Png, reinterpret_cast<png_bytep>(Job->Bitmap->getAddr32(0, Y)), nullptr);
      }
    }
    for (png_uint_32 Y = 0; Y < Height; ++Y) {
      uint32_t *Row = Job->Bitmap->getAddr32(0, Y);
      ConvertRow(Row, reinterpret_cast<const uint8_t *>(Row), static_cast<int>(Width), &HasAlpha);
    }
  } else {
    size_t Size = sk_safe_mul(RowBytes, Height);
    Job->Image = Size != 0 ? static_cast<uint8_t *>(sk_malloc(Size)) : nullptr;
    if (Job->Image == nullptr) {
      // no memory for the image
      return false;
    }
    for (int Pass = 0; Pass < Passes; ++Pass) {
      for (png_uint_32 Y = 0; Y < Height; ++Y) {
        png_read_row(Png, Job->Image + Y * RowBytes, nullptr);
      }
    }
    if (!Sampler.begin(Job->Bitmap, SkScaledBitmapSampler::kRGBA, false)) {
      // sampler refused the bitmap
      return false;
    }
    const uint8_t *Src = Job->Image + Sampler.srcY0() * RowBytes;
    for (int Y = 0; Y < Sampler.scaledHeight(); ++Y) {
      HasAlpha |= Sampler.next(Src);
      Src += Sampler.srcDY() * RowBytes;
    }
  }
  png_read_end(Png, nullptr);
  Job->Bitmap->setIsOpaque(!(MayHaveAlpha && HasAlpha));
  return true;
}

class PngDecoderAccess : public SkPNGImageDecoder {
public:
  using SkImageDecoder::allocPixelRef;
};

bool AllocThroughDecoder(SkImageDecoder *Decoder, SkBitmap *Bitmap) {
  return static_cast<PngDecoderAccess *>(Decoder)->allocPixelRef(Bitmap, nullptr);
}

} // namespace

bool SkPNGImageDecoder::onDecode(SkStream *Stream, SkBitmap *Bitmap, SkBitmap::Config, Mode M) {
  uint8_t Signature[kSignatureSize];
  if (!Stream->rewind() || !Stream->readFully(Signature, kSignatureSize) ||
      png_sig_cmp(Signature, 0, kSignatureSize) != 0) {
    return false;
  }
  PngJob Job = {Stream, Bitmap, this, AllocThroughDecoder, getSampleSize(), M == kDecodeBounds_Mode,
                nullptr};
  png_structp Png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &Job, PngError, PngWarning,
                                             nullptr, PngAlloc, PngFree);
  if (Png == nullptr) {
    return false;
  }
  png_infop Info = png_create_info_struct(Png);
  bool Ok = Info != nullptr && DecodePng(&Job, Png, Info);
  png_destroy_read_struct(&Png, Info != nullptr ? &Info : nullptr, nullptr);
  sk_free(Job.Image);
  if (!Ok) {
    Bitmap->reset();
  }
  return Ok;
}

SkImageDecoder *CreatePngDecoder(SkStream *Stream) {
  uint8_t Signature[kSignatureSize];
  if (Stream == nullptr || !Stream->readFully(Signature, kSignatureSize) ||
      png_sig_cmp(Signature, 0, kSignatureSize) != 0) {
    return nullptr;
  }
  return SkNew<SkPNGImageDecoder>();
}
