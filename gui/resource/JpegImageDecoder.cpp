// The interface-image JPEG decoder. It finds its segments by a byte scan
// rather than a walk by segment lengths, so a marker counts wherever an FF
// byte stands; every table and header the scan points at is then checked
// against the segment that holds it and the data before a byte of it is read.
// The Huffman lists, bit reader, inverse DCT and colour conversion are the
// ones the POST logo decoder uses; what this decoder does its own way (16-bit
// wrapping arithmetic, tables by identifier, no restart intervals) is kept.
#include "gui/resource/JpegImageDecoder.h"

#include "boot/image/JpegCodec.h"
#include "gfx/SkScaledBitmapSampler.h"
#include "gfx/ports/SkPorts.h"
#include "platform/ByteReader.h"
#include "platform/Memory.h"

namespace {

constexpr UINTN JPEG_DC_CODES = 12;
constexpr UINTN JPEG_AC_CODES = 162;
constexpr UINT8 JPEG_SAMPLING_11 = 0x11;
constexpr UINT8 JPEG_SAMPLING_22 = 0x22;

enum { JPEG_DC_LUMA, JPEG_DC_CHROMA, JPEG_AC_LUMA, JPEG_AC_CHROMA, JPEG_TABLE_COUNT };

/// A table the scan found: where it starts and where its segment ends.
typedef struct {
  UINTN At;
  UINTN End;
} JPEG_TABLE_AT;

/// One decode's state; decodes run one at a time and each resets what it uses.
typedef struct {
  JPEG_TABLE_AT QuantAt[2];
  UINTN QuantCount;
  JPEG_TABLE_AT HuffmanAt[4];
  UINTN HuffmanCount;
  UINTN FrameAt; ///< the frame header's length field
  UINTN EntropyAt;
  BOOLEAN JfifSeen;
  BOOLEAN FrameSeen;
  BOOLEAN ScanSeen;
  UINT8 Quant[2][64]; ///< luma, chroma; zig-zag order
  UINT16 List[JPEG_TABLE_COUNT][3 * JPEG_AC_CODES + 1];
  JPEG_HUFFMAN_LOOKUP Lookup[JPEG_TABLE_COUNT];
  INT16 Predictor[3];
  JPEG_BIT_READER Reader;
  UINT8 *Work;
  UINTN PaddedWidth;
  UINTN PaddedHeight;
  /// At full size, the bitmap each row of MCUs is converted into while it is fresh in the cache.
  SkBitmap *FullSize;
  INT16 Luma[4][64];
  INT16 Cb[64];
  INT16 Cr[64];
  INT16 CbFull[4][64];
  INT16 CrFull[4][64];
  UINT32 Pixels[4][64]; ///< the MCU's quarters: top-left, top-right, bottom-left, bottom-right
} JPEG_DECODE_STATE;

JPEG_DECODE_STATE mJpeg;

/// What the frame header says, once it was found to fit its segment.
typedef struct {
  UINTN Width;
  UINTN Height;
  UINT8 Components;
  UINT8 Sampling[3];
} JPEG_FRAME;

UINT16 JpegU16At(const UINT8 *Data) {
  return static_cast<UINT16>(Data[0] << 8 | Data[1]);
}

/// The end of the segment whose length field is at Field: never past the data,
/// and the field itself when it does not fit, so that nothing behind it passes a check.
UINTN JpegSegmentEnd(const BYTE_READER *Image, UINTN Field) {
  if (!ByteReaderHas(Image, Field, 2)) {
    return Field;
  }
  UINTN End = Field + JpegU16At(Image->Data + Field);
  return End < Image->Size ? End : Image->Size;
}

/// Tables of the one-segment forms: the others follow the first inside its segment.
BOOLEAN JpegSplitSegments(const BYTE_READER *Image) {
  if (mJpeg.QuantCount == 1) {
    mJpeg.QuantAt[1] = {mJpeg.QuantAt[0].At + 65, mJpeg.QuantAt[0].End};
    mJpeg.QuantCount = 2;
  }
  if (mJpeg.HuffmanCount == 1) {
    for (UINTN Index = 1; Index < 4; Index++) {
      JPEG_TABLE_AT Previous = mJpeg.HuffmanAt[Index - 1];
      if (Previous.At + 17 > Previous.End) {
        return FALSE; // the counts of the table before do not fit
      }
      UINT8 Sum = 0;
      for (UINTN Length = 1; Length <= 16; Length++) {
        Sum = static_cast<UINT8>(Sum + Image->Data[Previous.At + Length]);
      }
      mJpeg.HuffmanAt[Index] = {Previous.At + 17 + Sum, Previous.End};
    }
    mJpeg.HuffmanCount = 4;
  }
  return TRUE;
}

/// A quantisation table: identifier 0 luma, 1 chroma; any other byte (16-bit precision too) is
/// ignored.
BOOLEAN JpegInstallQuant(const BYTE_READER *Image, JPEG_TABLE_AT Table) {
  if (Table.At + 65 > Table.End) {
    return FALSE; // the 64 entries do not fit the segment or the data
  }
  UINT8 Id = Image->Data[Table.At];
  if (Id <= 1) {
    CopyMem(mJpeg.Quant[Id], Image->Data + Table.At + 1, 64);
  }
  return TRUE;
}

/// A Huffman table by its class and identifier: 00 DC luma, 01 DC chroma, 10 AC luma, 11 AC chroma.
BOOLEAN JpegInstallHuffman(const BYTE_READER *Image, JPEG_TABLE_AT Table) {
  if (Table.At + 17 > Table.End) {
    return FALSE;
  }
  const UINT8 *Bytes = Image->Data + Table.At;
  UINTN Slot;
  switch (Bytes[0]) {
  case 0x00:
    Slot = JPEG_DC_LUMA;
    break;
  case 0x01:
    Slot = JPEG_DC_CHROMA;
    break;
  case 0x10:
    Slot = JPEG_AC_LUMA;
    break;
  case 0x11:
    Slot = JPEG_AC_CHROMA;
    break;
  default:
    return TRUE;
  }
  // Room counts the codes still free at each length: two at length 1, and
  // each free code of one length gives two of the next.
  UINTN Codes = 0;
  UINT32 Room = 1;
  for (UINTN Length = 1; Length <= 16; Length++) {
    Room *= 2;
    if (Bytes[Length] > Room) {
      return FALSE; // more codes than the length can hold: the code is no prefix code
    }
    Room -= Bytes[Length];
    Codes += Bytes[Length];
  }
  UINTN Limit = Slot == JPEG_DC_LUMA || Slot == JPEG_DC_CHROMA ? JPEG_DC_CODES : JPEG_AC_CODES;
  if (Codes > Limit || Table.At + 17 + Codes > Table.End) {
    return FALSE;
  }
  JpegBuildHuffmanTable(mJpeg.List[Slot], Bytes);
  JpegBuildHuffmanLookup(&mJpeg.Lookup[Slot], mJpeg.List[Slot]);
  return TRUE;
}

VOID JpegResetTables(VOID) {
  ZeroMem(mJpeg.Quant, sizeof(mJpeg.Quant));
  for (UINTN Slot = 0; Slot < JPEG_TABLE_COUNT; Slot++) {
    mJpeg.List[Slot][0] = 17;
    JpegBuildHuffmanLookup(&mJpeg.Lookup[Slot], mJpeg.List[Slot]);
  }
}

/// The frame header, each field checked against the segment and the data.
BOOLEAN JpegReadFrame(const BYTE_READER *Image, JPEG_FRAME *Frame) {
  UINTN At = mJpeg.FrameAt;
  UINTN End = JpegSegmentEnd(Image, At);
  if (At + 8 > End) {
    return FALSE; // no room for precision, size and component count
  }
  const UINT8 *Header = Image->Data + At;
  Frame->Height = JpegU16At(Header + 3);
  Frame->Width = JpegU16At(Header + 5);
  Frame->Components = Header[7];
  if (Frame->Width == 0 || Frame->Height == 0 || Frame->Components < 3 ||
      At + 8 + 3 * Frame->Components > End) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < 3; Index++) {
    Frame->Sampling[Index] = Header[8 + 3 * Index + 1];
  }
  return TRUE;
}

/// One block: symbols dequantised straight into row order, then the transform.
/// The predictor and the products keep 16-bit arithmetic.
BOOLEAN JpegDecodeBlock(UINTN Dc, UINTN Ac, INT16 *Block, INT16 *Predictor, const UINT8 *Quant) {
  JPEG_BIT_READER *Reader = &mJpeg.Reader;
  JpegClearBlock(Block);
  INT32 Value;
  UINT8 Symbol;
  if (!JpegDecodeSymbol(Reader, &mJpeg.Lookup[Dc], &Value, &Symbol)) {
    return FALSE;
  }
  *Predictor = static_cast<INT16>(*Predictor + Value);
  Block[0] = static_cast<INT16>(*Predictor * Quant[0]);
  for (UINTN Index = 1; Index < 64; Index++) {
    if (!JpegDecodeSymbol(Reader, &mJpeg.Lookup[Ac], &Value, &Symbol)) {
      return FALSE;
    }
    if (Symbol == 0) {
      break;
    }
    Index += Symbol >> 4;
    if (Index > 63) {
      return FALSE; // a run past the block's last coefficient
    }
    Block[gJpegNaturalOrder[Index]] = static_cast<INT16>(Value * Quant[Index]);
  }
  JpegInverseDctBlock(Block);
  return TRUE;
}

BOOLEAN JpegDecodeMcu(UINT8 Sampling) {
  UINTN LumaBlocks = Sampling == JPEG_SAMPLING_22 ? 4 : 1;
  for (UINTN Block = 0; Block < LumaBlocks; Block++) {
    if (!JpegDecodeBlock(JPEG_DC_LUMA, JPEG_AC_LUMA, mJpeg.Luma[Block], &mJpeg.Predictor[0],
                         mJpeg.Quant[0])) {
      return FALSE;
    }
    JpegLevelShift(mJpeg.Luma[Block]);
  }
  if (!JpegDecodeBlock(JPEG_DC_CHROMA, JPEG_AC_CHROMA, mJpeg.Cb, &mJpeg.Predictor[1],
                       mJpeg.Quant[1]) ||
      !JpegDecodeBlock(JPEG_DC_CHROMA, JPEG_AC_CHROMA, mJpeg.Cr, &mJpeg.Predictor[2],
                       mJpeg.Quant[1])) {
    return FALSE;
  }
  if (Sampling != JPEG_SAMPLING_22) {
    JpegYCbCrToRgbRow(mJpeg.Luma[0], mJpeg.Cb, mJpeg.Cr, mJpeg.Pixels[0], 64);
    return TRUE;
  }
  JpegWidenChroma(mJpeg.Cb, mJpeg.CbFull);
  JpegWidenChroma(mJpeg.Cr, mJpeg.CrFull);
  for (UINTN Block = 0; Block < 4; Block++) {
    JpegYCbCrToRgbRow(mJpeg.Luma[Block], mJpeg.CbFull[Block], mJpeg.CrFull[Block],
                      mJpeg.Pixels[Block], 64);
  }
  return TRUE;
}

/// One 8 x 8 quarter into the working buffer as R, G, B, clipped to the padded size.
VOID JpegStoreQuarter(UINTN X, UINTN Y, const UINT32 *Pixels) {
  if (X >= mJpeg.PaddedWidth || Y >= mJpeg.PaddedHeight) {
    return;
  }
  UINTN Columns = mJpeg.PaddedWidth - X < 8 ? mJpeg.PaddedWidth - X : 8;
  UINTN Rows = mJpeg.PaddedHeight - Y < 8 ? mJpeg.PaddedHeight - Y : 8;
  JpegPixelsToRgbBytes(Pixels, 8, mJpeg.Work + (Y * mJpeg.PaddedWidth + X) * 3,
                       mJpeg.PaddedWidth * 3, Columns, Rows);
}

VOID JpegConvertRows(UINTN First, UINTN End, UINTN Width) {
  for (UINTN Row = First; Row < End; Row++) {
    const UINT8 *Source = mJpeg.Work + Row * mJpeg.PaddedWidth * 3;
    SkPMColor *Target = mJpeg.FullSize->getAddr32(0, static_cast<int>(Row));
    JpegRgbBytesToPixels(Source, Target, Width);
  }
}

BOOLEAN JpegDecodeToRgb(const BYTE_READER *Image, const JPEG_FRAME *Frame) {
  if (Frame->Sampling[1] != JPEG_SAMPLING_11 || Frame->Sampling[2] != JPEG_SAMPLING_11 ||
      (Frame->Sampling[0] != JPEG_SAMPLING_11 && Frame->Sampling[0] != JPEG_SAMPLING_22)) {
    return FALSE; // a sampling this decoder does not take: the caller shows its placeholder
  }
  JpegBitReaderInit(&mJpeg.Reader, Image->Data + mJpeg.EntropyAt, Image->Size - mJpeg.EntropyAt);
  mJpeg.Predictor[0] = mJpeg.Predictor[1] = mJpeg.Predictor[2] = 0;
  UINTN McuSize = Frame->Sampling[0] == JPEG_SAMPLING_22 ? 16 : 8;
  UINTN McuRows = (Frame->Height + McuSize - 1) / McuSize;
  UINTN McuColumns = (Frame->Width + McuSize - 1) / McuSize;
  for (UINTN McuY = 0; McuY < McuRows; McuY++) {
    for (UINTN McuX = 0; McuX < McuColumns; McuX++) {
      if (!JpegDecodeMcu(Frame->Sampling[0])) {
        return FALSE;
      }
      UINTN X = McuX * McuSize;
      UINTN Y = McuY * McuSize;
      JpegStoreQuarter(X, Y, mJpeg.Pixels[0]);
      if (McuSize == 16) {
        JpegStoreQuarter(X + 8, Y, mJpeg.Pixels[1]);
        JpegStoreQuarter(X, Y + 8, mJpeg.Pixels[2]);
        JpegStoreQuarter(X + 8, Y + 8, mJpeg.Pixels[3]);
      }
    }
    if (mJpeg.FullSize != nullptr) {
      UINTN Y = McuY * McuSize;
      JpegConvertRows(Y, Y + McuSize < Frame->Height ? Y + McuSize : Frame->Height, Frame->Width);
    }
  }
  return TRUE;
}

/// Bitmap's pixels in the sampler's scaled size, opaque; FALSE when memory ran out.
bool JpegAllocate(CJpegImageDecoder *Decoder, const SkScaledBitmapSampler &Sampler,
                  SkBitmap *Bitmap, bool (*Allocate)(CJpegImageDecoder *, SkBitmap *)) {
  Bitmap->setConfig(SkBitmap::kARGB_8888_Config, Sampler.scaledWidth(), Sampler.scaledHeight());
  Bitmap->setIsOpaque(true);
  return Allocate(Decoder, Bitmap);
}

/// The picture into Bitmap through the working buffer. At full size each row
/// of MCUs is converted into the bitmap as soon as it is decoded; scaled
/// down, the whole picture is decoded first and the kit's sampler takes
/// every sample-size-th pixel of it.
bool JpegDecodeInto(CJpegImageDecoder *Decoder, const BYTE_READER *Image, const JPEG_FRAME *Frame,
                    SkBitmap *Bitmap, bool (*Allocate)(CJpegImageDecoder *, SkBitmap *)) {
  SkScaledBitmapSampler Sampler(static_cast<int>(Frame->Width), static_cast<int>(Frame->Height),
                                Decoder->getSampleSize());
  if (Decoder->getSampleSize() == 1) {
    if (!JpegAllocate(Decoder, Sampler, Bitmap, Allocate)) {
      return false;
    }
    Bitmap->lockPixels();
    mJpeg.FullSize = Bitmap;
    bool Ok = JpegDecodeToRgb(Image, Frame);
    mJpeg.FullSize = nullptr;
    Bitmap->unlockPixels();
    return Ok;
  }
  if (!JpegDecodeToRgb(Image, Frame) || !JpegAllocate(Decoder, Sampler, Bitmap, Allocate)) {
    return false;
  }
  Bitmap->lockPixels();
  UINTN Stride = mJpeg.PaddedWidth * 3;
  bool Ok = Sampler.begin(Bitmap, SkScaledBitmapSampler::kRGB, Decoder->getDitherImage());
  for (int Row = 0; Ok && Row < Sampler.scaledHeight(); Row++) {
    UINTN Source = static_cast<UINTN>(Sampler.srcY0() + Row * Sampler.srcDY());
    Sampler.next(mJpeg.Work + Source * Stride);
  }
  Bitmap->unlockPixels();
  return Ok;
}

/// A file whose every block would take at least two bits (a DC code and an end
/// of block) cannot hold more blocks than four per byte of entropy data.
BOOLEAN JpegBlocksFit(const BYTE_READER *Image, const JPEG_FRAME *Frame) {
  UINTN McuSize = Frame->Sampling[0] == JPEG_SAMPLING_22 ? 16 : 8;
  UINT64 Mcus = static_cast<UINT64>((Frame->Width + McuSize - 1) / McuSize) *
                ((Frame->Height + McuSize - 1) / McuSize);
  UINT64 Blocks = Mcus * (McuSize == 16 ? 6 : 3);
  return Blocks / 4 <= Image->Size - mJpeg.EntropyAt;
}

class JpegDecoderAccess : public CJpegImageDecoder {
public:
  static bool Allocate(CJpegImageDecoder *Decoder, SkBitmap *Bitmap) {
    return static_cast<JpegDecoderAccess *>(Decoder)->allocPixelRef(Bitmap, nullptr);
  }
};

} // namespace

bool CJpegImageDecoder::ScanMarkers(const UINT8 *Data, UINTN Length) {
  mJpeg.QuantCount = 0;
  mJpeg.HuffmanCount = 0;
  mJpeg.JfifSeen = FALSE;
  mJpeg.FrameSeen = FALSE;
  mJpeg.ScanSeen = FALSE;
  JpegResetTables();
  BYTE_READER Image = ByteReaderInit(Data, Length);
  BOOLEAN Ended = FALSE;
  for (UINTN At = 0; !Ended && At + 1 < Length; At++) {
    if (Data[At] != 0xFF) {
      continue;
    }
    UINTN Field = At + 2; // the segment's length field
    switch (Data[At + 1]) {
    case 0xD9:
      Ended = TRUE;
      break;
    case 0xE0:
      if (ByteReaderHas(&Image, Field + 2, 5) &&
          __builtin_memcmp(Data + Field + 2, "JFIF", 5) == 0) {
        mJpeg.JfifSeen = TRUE;
      }
      break;
    case 0xC0:
      mJpeg.FrameAt = Field;
      mJpeg.FrameSeen = TRUE;
      break;
    case 0xDA:
      // A three-component scan header of 12 bytes is assumed; its selectors are not read.
      mJpeg.EntropyAt = At + 14;
      mJpeg.ScanSeen = TRUE;
      break;
    case 0xC4:
      if (mJpeg.HuffmanCount == 4) {
        return false;
      }
      mJpeg.HuffmanAt[mJpeg.HuffmanCount++] = {Field + 2, JpegSegmentEnd(&Image, Field)};
      break;
    case 0xDB:
      if (mJpeg.QuantCount == 2) {
        return false;
      }
      mJpeg.QuantAt[mJpeg.QuantCount++] = {Field + 2, JpegSegmentEnd(&Image, Field)};
      break;
    case 0xDD:
      return false; // restart intervals are not taken
    default:
      break;
    }
    At++; // on after the marker byte
  }
  if (!Ended || !JpegSplitSegments(&Image)) {
    return false;
  }
  if (mJpeg.QuantCount != 2 || mJpeg.HuffmanCount != 4 || !mJpeg.JfifSeen || !mJpeg.FrameSeen ||
      !mJpeg.ScanSeen || mJpeg.EntropyAt > Length) {
    return false;
  }
  for (UINTN Index = 0; Index < 2; Index++) {
    if (!JpegInstallQuant(&Image, mJpeg.QuantAt[Index])) {
      return false;
    }
  }
  for (UINTN Index = 0; Index < 4; Index++) {
    if (!JpegInstallHuffman(&Image, mJpeg.HuffmanAt[Index])) {
      return false;
    }
  }
  return true;
}

bool CJpegImageDecoder::Decode(SkStream *Stream, SkBitmap *Bitmap, SkBitmap::Config, Mode) {
  if (!Stream->rewind()) {
    return false;
  }
  size_t Length = Stream->getLength();
  UINT8 *Data = static_cast<UINT8 *>(sk_malloc(Length));
  if (Data == nullptr) {
    return false;
  }
  bool Ok = false;
  BYTE_READER Image = ByteReaderInit(Data, Length);
  JPEG_FRAME Frame;
  if (Stream->readFully(Data, Length) && ScanMarkers(Data, Length) &&
      JpegReadFrame(&Image, &Frame) && JpegBlocksFit(&Image, &Frame)) {
    mJpeg.PaddedWidth = (Frame.Width + 15) & ~static_cast<UINTN>(15);
    mJpeg.PaddedHeight = (Frame.Height + 15) & ~static_cast<UINTN>(15);
    // The kit's limits on every decoded image, which also keep the buffer's size in 32 bits.
    // It is not cleared: the MCUs write every row and column the sampler reads,
    // and a picture they cannot fill fails instead of showing black.
    size_t Pixels = sk_safe_mul(mJpeg.PaddedWidth, mJpeg.PaddedHeight, kSkMaxImagePixels);
    mJpeg.Work = Frame.Width > kSkMaxImageDimension || Frame.Height > kSkMaxImageDimension
                     ? nullptr
                     : static_cast<UINT8 *>(sk_malloc(sk_safe_mul(Pixels, 3)));
    if (mJpeg.Work != nullptr) {
      Ok = JpegDecodeInto(this, &Image, &Frame, Bitmap, JpegDecoderAccess::Allocate);
      sk_free(mJpeg.Work);
      mJpeg.Work = nullptr;
    }
  }
  sk_free(Data);
  if (!Ok) {
    Bitmap->reset();
  }
  return Ok;
}

SkImageDecoder *CreateImageDecoder(SkStream *Stream) {
  if (Stream == nullptr) {
    return SkNew<SkBMPImageDecoder>();
  }
  SkImageDecoder *Decoder = SkImageDecoder::Factory(Stream);
  if (Decoder != nullptr) {
    return Decoder;
  }
  UINT8 Magic[3];
  bool Jpeg =
      Stream->read(Magic, 3) == 3 && Magic[0] == 0xFF && Magic[1] == 0xD8 && Magic[2] == 0xFF;
  Stream->rewind();
  if (Jpeg) {
    return SkNew<CJpegImageDecoder>();
  }
  Decoder = CreatePngDecoder(Stream);
  Stream->rewind();
  if (Decoder != nullptr) {
    return Decoder;
  }
  return SkNew<SkBMPImageDecoder>();
}
