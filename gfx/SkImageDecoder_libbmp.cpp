// BMP: Windows bitmaps with 1, 4, 8 (palette), 16, 24 and 32 bits per pixel,
// uncompressed or with bit-field masks. Every field is read through a
// bounds-checked reader over a copy of the stream, and the image is checked
// against the data before any pixel memory is taken.
#include "gfx/SkImageDecoder.h"
#include "gfx/SkScaledBitmapSampler.h"

namespace {

// The whole stream is copied into memory, so this also caps that allocation.
constexpr size_t kMaxFileSize = 256u * 1024 * 1024;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// Little-endian reads at absolute file offsets. A read that would pass the end returns false and
// leaves *V alone.
struct ByteReader {
  const uint8_t *Data;
  size_t Size;
  bool U8(size_t At, uint32_t *V) const {
    if (At >= Size) {
      return false;
    }
    *V = Data[At];
    return true;
  }
  bool U16(size_t At, uint32_t *V) const {
    // At is compared with Size first because the unsigned Size - At would otherwise wrap to a huge
    // value and pass.
    if (At > Size || Size - At < 2) {
      return false;
    }
    *V = Data[At] | (Data[At + 1] << 8);
    return true;
  }
  bool U32(size_t At, uint32_t *V) const {
    if (At > Size || Size - At < 4) {
      return false;
    }
    *V = Data[At] | (Data[At + 1] << 8) | (Data[At + 2] << 16) |
         (static_cast<uint32_t>(Data[At + 3]) << 24);
    return true;
  }
};

// Locates one colour field inside a pixel: mask 0x07E0 gives Shift 5 and Bits 6. A zero mask
// leaves Bits 0, which get treats as an absent channel.
struct Channel {
  uint32_t Mask;
  int Shift;
  int Bits;
  void set(uint32_t M) {
    Mask = M;
    Shift = 0;
    Bits = 0;
    if (M == 0) {
      return;
    }
    // Ends only because M is known to be nonzero here.
    while (((M >> Shift) & 1) == 0) {
      ++Shift;
    }
    // The test against 32 comes first, since shifting a 32-bit value by 32 is undefined; a mask
    // reaching the top bit gets there.
    while (Shift + Bits < 32 && ((M >> (Shift + Bits)) & 1) != 0) {
      ++Bits;
    }
  }
  // The field scaled to 8 bits.
  uint32_t get(uint32_t Pixel, uint32_t Missing) const {
    if (Bits == 0) {
      return Missing;
    }
    uint32_t V = (Pixel & Mask) >> Shift;
    // Wide fields keep their top 8 bits, so 1023 in a 10-bit field becomes 255.
    if (Bits >= 8) {
      return V >> (Bits - 8);
    }
    uint32_t Max = (1u << Bits) - 1;
    // Scales with rounding so that the field's maximum maps to 255: a 5-bit 16 gives (4080 + 15) /
    // 31 = 132.
    return (V * 255 + Max / 2) / Max;
  }
};

struct BmpHeader {
  int Width, Height;
  bool TopDown;
  uint32_t Bpp, Compression;
  size_t PixelOffset;
  size_t RowSize;
  uint32_t PaletteCount;
  SkPMColor Palette[256];
  Channel R, G, B, A;
};

bool ReadHeader(const ByteReader &In, BmpHeader *H) {
  uint32_t Magic, Offset, InfoSize;
  if (!In.U16(0, &Magic) || Magic != 0x4D42 || !In.U32(10, &Offset) || !In.U32(14, &InfoSize)) {
    return false;
  }
  uint32_t W, Hgt, Planes, Bpp, Compression = kBiRgb, ClrUsed = 0;
  size_t PaletteEntry = 4;
  // The 12-byte header stores 16-bit dimensions and 3-byte palette entries; the longer ones use
  // 32-bit dimensions and 4-byte entries.
  if (InfoSize == 12) {
    if (!In.U16(18, &W) || !In.U16(20, &Hgt) || !In.U16(22, &Planes) || !In.U16(24, &Bpp)) {
      return false;
    }
    PaletteEntry = 3;
  } else if (InfoSize >= 40 && InfoSize <= 124) {
    if (!In.U32(18, &W) || !In.U32(22, &Hgt) || !In.U16(26, &Planes) || !In.U16(28, &Bpp) ||
        !In.U32(30, &Compression) || !In.U32(46, &ClrUsed)) {
      return false;
    }
  } else {
    return false;
  }
  int32_t SignedH = static_cast<int32_t>(Hgt);
  // The short header's height was read into 32 bits without its sign: 0xFFFE must become -2, not
  // 65534.
  if (InfoSize == 12) {
    SignedH = static_cast<int16_t>(Hgt);
  }
  H->TopDown = SignedH < 0;
  // Negated in 64 bits because the lowest 32-bit integer has no positive counterpart.
  int64_t AbsH = SignedH < 0 ? -static_cast<int64_t>(SignedH) : SignedH;
  int32_t SignedW = static_cast<int32_t>(W);
  if (SignedW <= 0 || AbsH <= 0 || SignedW > kSkMaxImageDimension || AbsH > kSkMaxImageDimension ||
      static_cast<size_t>(SignedW) * static_cast<size_t>(AbsH) > kSkMaxImagePixels || Planes != 1) {
    return false;
  }
  H->Width = SignedW;
  H->Height = static_cast<int>(AbsH);
  H->Bpp = Bpp;
  H->Compression = Compression;
  bool Masks = Compression == kBiBitfields || Compression == kBiAlphaBitfields;
  if (Compression != kBiRgb && !(Masks && (Bpp == 16 || Bpp == 32))) {
    return false; // run-length and embedded JPEG/PNG are not taken
  }
  if (Bpp != 1 && Bpp != 4 && Bpp != 8 && Bpp != 16 && Bpp != 24 && Bpp != 32) {
    return false;
  }
  // Rows are padded to whole 4-byte units: 3 pixels at 24 bits are 72 bits, which round up to 12
  // bytes.
  H->RowSize = ((static_cast<size_t>(H->Width) * Bpp + 31) / 32) * 4;
  H->PixelOffset = Offset;
  // Dividing the remaining bytes by the row size avoids an overflowing product. Decode indexes the
  // pixel rows without further checks, so it depends on this test.
  if (Offset > In.Size || (In.Size - Offset) / H->RowSize < static_cast<size_t>(H->Height)) {
    return false; // truncated pixel data
  }
  size_t HeaderEnd = 14 + InfoSize;
  H->R.set(0);
  H->G.set(0);
  H->B.set(0);
  H->A.set(0);
  if (Bpp == 16 && !Masks) {
    // Without masks a 16-bit pixel is 5-5-5. The top bit is ignored, as the alpha mask stays 0 and
    // such pixels come out opaque.
    H->R.set(0x7C00);
    H->G.set(0x03E0);
    H->B.set(0x001F);
  } else if (Masks) {
    uint32_t Mr, Mg, Mb, Ma = 0;
    // Headers of 52 bytes or more contain the masks at offset 54; shorter ones have them directly
    // after the header, which for 40 bytes is offset 54 as well.
    size_t At = InfoSize >= 52 ? 54 : HeaderEnd;
    if (!In.U32(At, &Mr) || !In.U32(At + 4, &Mg) || !In.U32(At + 8, &Mb)) {
      return false;
    }
    if ((InfoSize >= 56 || Compression == kBiAlphaBitfields) && !In.U32(At + 12, &Ma)) {
      return false;
    }
    H->R.set(Mr);
    H->G.set(Mg);
    H->B.set(Mb);
    H->A.set(InfoSize >= 56 || Compression == kBiAlphaBitfields ? Ma : 0);
    if (InfoSize == 40) {
      HeaderEnd += Compression == kBiAlphaBitfields ? 16 : 12;
    }
  }
  H->PaletteCount = 0;
  if (Bpp <= 8) {
    uint32_t Max = 1u << Bpp;
    uint32_t Count = ClrUsed != 0 ? ClrUsed : Max;
    if (Count > Max) {
      return false;
    }
    for (uint32_t I = 0; I < Count; ++I) {
      uint32_t B, G, R;
      size_t At = HeaderEnd + I * PaletteEntry;
      if (!In.U8(At, &B) || !In.U8(At + 1, &G) || !In.U8(At + 2, &R) ||
          At + PaletteEntry > Offset) {
        return false; // the palette runs into the pixels or past the file
      }
      H->Palette[I] = SkPackARGB32(0xFF, R, G, B);
    }
    H->PaletteCount = Count;
  }
  return true;
}

// One source row to B, G, R, A bytes (unpremultiplied); false on a bad index.
bool ExpandRow(const BmpHeader &H, const uint8_t *Src, uint8_t *Dst) {
  for (int X = 0; X < H.Width; ++X, Dst += 4) {
    uint32_t Pixel;
    switch (H.Bpp) {
    case 1:
    case 4:
    case 8: {
      int PerByte = 8 / H.Bpp;
      // The leftmost pixel sits in the highest bits: at 4 bits per pixel, X = 0 shifts by 4 and X
      // = 1 by 0.
      int Shift = 8 - H.Bpp * (X % PerByte + 1);
      uint32_t Index = (Src[X / PerByte] >> Shift) & ((1u << H.Bpp) - 1);
      // Entries from PaletteCount on were never filled in, so such an index fails the whole
      // decode.
      if (Index >= H.PaletteCount) {
        return false;
      }
      // Palette colours are packed with alpha 0xFF, so their premultiplied and plain components
      // are the same.
      SkPMColor C = H.Palette[Index];
      Dst[0] = SkGetPackedB32(C);
      Dst[1] = SkGetPackedG32(C);
      Dst[2] = SkGetPackedR32(C);
      Dst[3] = 0xFF;
      continue;
    }
    case 24:
      Dst[0] = Src[X * 3];
      Dst[1] = Src[X * 3 + 1];
      Dst[2] = Src[X * 3 + 2];
      Dst[3] = 0xFF;
      continue;
    case 16:
      Pixel = Src[X * 2] | (Src[X * 2 + 1] << 8);
      break;
    default:
      Pixel = Src[X * 4] | (Src[X * 4 + 1] << 8) | (Src[X * 4 + 2] << 16) |
              (static_cast<uint32_t>(Src[X * 4 + 3]) << 24);
      if (H.Compression == kBiRgb) {
        // The fourth byte of an uncompressed 32-bit pixel is reserved.
        Dst[0] = Src[X * 4];
        Dst[1] = Src[X * 4 + 1];
        Dst[2] = Src[X * 4 + 2];
        Dst[3] = 0xFF;
        continue;
      }
      break;
    }
    Dst[0] = static_cast<uint8_t>(H.B.get(Pixel, 0));
    Dst[1] = static_cast<uint8_t>(H.G.get(Pixel, 0));
    Dst[2] = static_cast<uint8_t>(H.R.get(Pixel, 0));
    // With no alpha mask the pixel counts as opaque.
    Dst[3] = static_cast<uint8_t>(H.A.get(Pixel, 0xFF));
  }
  return true;
}

// Makes the protected allocPixelRef callable from the free function Decode.
class BmpDecoderAccess : public SkBMPImageDecoder {
public:
  using SkImageDecoder::allocPixelRef;
};

bool Decode(const ByteReader &In, SkBitmap *Bitmap, SkImageDecoder *Decoder, int SampleSize,
            bool BoundsOnly) {
  BmpHeader *H = static_cast<BmpHeader *>(sk_malloc(sizeof(BmpHeader)));
  if (H == nullptr) {
    return false;
  }
  // Later exits all pass through Done, which frees Row and H; Row starts as null so that it can be
  // freed before it is allocated.
  bool Ok = false;
  uint8_t *Row = nullptr;
  // Declared with dummy sizes because a goto may not jump over an initialisation; the real sampler
  // is assigned once the header is known. The inner block around HasAlpha serves the same rule.
  SkScaledBitmapSampler Sampler(1, 1, 1);
  if (!ReadHeader(In, H)) {
    goto Done;
  }
  Sampler = SkScaledBitmapSampler(H->Width, H->Height, SampleSize);
  Bitmap->setConfig(SkBitmap::kARGB_8888_Config, Sampler.scaledWidth(), Sampler.scaledHeight());
  if (BoundsOnly) {
    Ok = true;
    goto Done;
  }
  Row = static_cast<uint8_t *>(sk_malloc(static_cast<size_t>(H->Width) * 4));
  if (Row == nullptr || !static_cast<BmpDecoderAccess *>(Decoder)->allocPixelRef(Bitmap, nullptr) ||
      !Sampler.begin(Bitmap, SkScaledBitmapSampler::kBGRA, false)) {
    goto Done;
  }
  {
    bool HasAlpha = false;
    for (int Y = 0; Y < Sampler.scaledHeight(); ++Y) {
      int SrcY = Sampler.srcY0() + Y * Sampler.srcDY();
      // Files normally store the bottom row first: with a height of 10, image row 0 is file row 9.
      int FileRow = H->TopDown ? SrcY : H->Height - 1 - SrcY;
      const uint8_t *Src = In.Data + H->PixelOffset + static_cast<size_t>(FileRow) * H->RowSize;
      if (!ExpandRow(*H, Src, Row)) {
        goto Done;
      }
      // Only rows the sampler asks for are expanded, so neither a bad index nor transparency in a
      // skipped row has any effect.
      HasAlpha |= Sampler.next(Row);
    }
    Bitmap->setIsOpaque(!HasAlpha);
    Ok = true;
  }
Done:
  sk_free(Row);
  sk_free(H);
  return Ok;
}

} // namespace

bool SkBMPImageDecoder::onDecode(SkStream *Stream, SkBitmap *Bitmap, SkBitmap::Config, Mode M) {
  if (!Stream->rewind()) {
    return false;
  }
  size_t Length = Stream->getLength();
  // 26 bytes is the 14-byte file header plus the smallest info header accepted, 12 bytes.
  if (Length < 26 || Length > kMaxFileSize) {
    return false;
  }
  uint8_t *Data = static_cast<uint8_t *>(sk_malloc(Length));
  if (Data == nullptr) {
    return false;
  }
  bool Ok = Stream->readFully(Data, Length) && Decode(ByteReader{Data, Length}, Bitmap, this,
                                                      getSampleSize(), M == kDecodeBounds_Mode);
  sk_free(Data);
  if (!Ok) {
    // Decode may fail after configuring the bitmap, or even after allocating its pixels.
    Bitmap->reset();
  }
  return Ok;
}

SkImageDecoder *CreateBmpDecoder(SkStream *Stream) {
  uint8_t Magic[2];
  // Reading the signature moves the stream on by two bytes; SkImageDecoder::Factory rewinds it
  // afterwards.
  if (Stream == nullptr || Stream->getLength() <= 2 || !Stream->readFully(Magic, 2) ||
      Magic[0] != 'B' || Magic[1] != 'M') {
    return nullptr;
  }
  return SkNew<SkBMPImageDecoder>();
}
