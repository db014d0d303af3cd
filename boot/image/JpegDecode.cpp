// Baseline sequential JPEG (JFIF YCbCr, 4:4:4 or 4:2:0) to blt pixels.
// The decoder keeps one decode's state in a file static; the POST flow decodes
// one image at a time. The segments are read through the image reader and the
// entropy-coded data through the bounds-checked bit reader, so a damaged file
// fails instead of overreading.
#include "boot/image/ImageDecode.h"

#include "boot/image/ImageDecodeInternal.h"
#include "boot/image/JpegCodec.h"
#include "platform/Memory.h"

namespace {

constexpr UINT64 JPEG_PIXEL_LIMIT = 1ull << 30;
constexpr UINTN JPEG_LIST_SIZE = 3 * JPEG_HUFFMAN_VALUES + 1;
constexpr UINT8 JPEG_SAMPLING_444 = 0x11;
constexpr UINT8 JPEG_SAMPLING_420 = 0x22;

// Huffman list slots: class (0 DC, 1 AC) and id 0 or 1.
enum { JPEG_DC0, JPEG_DC1, JPEG_AC0, JPEG_AC1, JPEG_LIST_COUNT };

typedef struct {
  UINT8 Quant[2][64];
  UINT16 Huffman[JPEG_LIST_COUNT][JPEG_LIST_SIZE];
  JPEG_HUFFMAN_LOOKUP Lookup[JPEG_LIST_COUNT];
  UINT16 RestartInterval;
  INT32 Predictor[3];
  UINT16 Width;
  UINT16 Height;
  UINT8 Sampling;
  UINT8 ComponentId[3];
  // Where the marker walk found things, as offsets into the image.
  UINTN QuantTable[2];
  UINTN QuantCount;
  UINTN HuffmanTable[4];
  UINTN HuffmanCount;
  BOOLEAN FramePresent;
  UINTN ScanData;
  // The bit reader over the entropy-coded data.
  JPEG_BIT_READER Reader;
  // The output.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Out;
  UINTN RowLength;
  UINTN RowCount;
} JPEG_DECODER;

JPEG_DECODER mJpeg;

INT16 JpegClamp16(INT32 Value) {
  return static_cast<INT16>(Value < -32768 ? -32768 : (Value > 32767 ? 32767 : Value));
}

/// A Huffman table whose codes fit their lengths; the reader stands after it.
BOOLEAN JpegCheckHuffmanTable(BYTE_READER *Segment) {
  ByteReaderU8(Segment); // class and id
  UINT32 Code = 0;
  UINT32 Values = 0;
  for (UINT32 Length = 1; Length <= 16; Length++) {
    UINT8 Count = ByteReaderU8(Segment);
    Code += Count;
    Values += Count;
    if (Code > (1u << Length)) {
      return FALSE; // more codes than the length can hold
    }
    Code <<= 1;
  }
  return ByteReaderOk(Segment) && Values <= JPEG_HUFFMAN_VALUES && ByteReaderSkip(Segment, Values);
}

BOOLEAN JpegReadFrame(BYTE_READER *Segment) {
  UINT8 Precision = ByteReaderU8(Segment);
  mJpeg.Height = ByteReaderU16Be(Segment);
  mJpeg.Width = ByteReaderU16Be(Segment);
  UINT8 Components = ByteReaderU8(Segment);
  if (mJpeg.FramePresent || Precision != 8 || mJpeg.Height == 0 || mJpeg.Width == 0 ||
      Components != 3 || ByteReaderRemaining(Segment) != 9) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < 3; Index++) {
    mJpeg.ComponentId[Index] = ByteReaderU8(Segment);
    UINT8 Sampling = ByteReaderU8(Segment);
    UINT8 Quant = ByteReaderU8(Segment);
    if (Index == 0) {
      if (Sampling != JPEG_SAMPLING_444 && Sampling != JPEG_SAMPLING_420) {
        return FALSE;
      }
      mJpeg.Sampling = Sampling;
    } else if (Sampling != JPEG_SAMPLING_444) {
      return FALSE;
    }
    if (Quant != (Index == 0 ? 0 : 1)) {
      return FALSE;
    }
  }
  mJpeg.FramePresent = TRUE;
  return TRUE;
}

/// The decoder takes the components in the frame's order and uses Huffman
/// tables 0 for Y and 1 for Cb and Cr; a scan must agree.
BOOLEAN JpegReadScan(BYTE_READER *Segment) {
  if (!mJpeg.FramePresent || ByteReaderU8(Segment) != 3 || ByteReaderRemaining(Segment) != 9) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < 3; Index++) {
    if (ByteReaderU8(Segment) != mJpeg.ComponentId[Index] ||
        ByteReaderU8(Segment) != (Index == 0 ? 0x00 : 0x11)) {
      return FALSE;
    }
  }
  UINT8 Start = ByteReaderU8(Segment);
  UINT8 End = ByteReaderU8(Segment);
  UINT8 Approximation = ByteReaderU8(Segment);
  return Start == 0 && End == 63 && Approximation == 0;
}

/// The body of one segment; Segment covers exactly its bytes after the length.
BOOLEAN JpegReadSegment(UINT8 Marker, BYTE_READER *Segment, UINTN Base) {
  switch (Marker) {
  case 0xC0:
    return JpegReadFrame(Segment);
  case 0xC4:
    while (ByteReaderRemaining(Segment) > 0) {
      if (mJpeg.HuffmanCount == 4) {
        return FALSE;
      }
      mJpeg.HuffmanTable[mJpeg.HuffmanCount++] = Base + Segment->Offset;
      if (!JpegCheckHuffmanTable(Segment)) {
        return FALSE;
      }
    }
    return TRUE;
  case 0xDB:
    while (ByteReaderRemaining(Segment) > 0) {
      if (mJpeg.QuantCount == 2 || ByteReaderU8(Segment) > 1 || !ByteReaderSkip(Segment, 64)) {
        return FALSE; // a third table, a 16-bit or a short one
      }
      mJpeg.QuantTable[mJpeg.QuantCount++] = Base + Segment->Offset - 65;
    }
    return TRUE;
  case 0xDD:
    mJpeg.RestartInterval = ByteReaderU16Be(Segment);
    return ByteReaderOk(Segment) && ByteReaderRemaining(Segment) == 0;
  case 0xDA:
    return JpegReadScan(Segment);
  default:
    return (Marker >= 0xE0 && Marker <= 0xFE);
  }
}

/// Copies the quantisation tables and builds the Huffman lists; each of the six must be there.
BOOLEAN JpegBuildTables(BYTE_READER *Image, UINTN QuantCount, UINTN HuffmanCount) {
  UINT32 Found = 0;
  for (UINTN Index = 0; Index < QuantCount; Index++) {
    const UINT8 *Table = Image->Data + mJpeg.QuantTable[Index];
    CopyMem(mJpeg.Quant[Table[0]], Table + 1, 64);
    Found |= 1u << Table[0];
  }
  for (UINTN Index = 0; Index < HuffmanCount; Index++) {
    const UINT8 *Table = Image->Data + mJpeg.HuffmanTable[Index];
    if ((Table[0] & 0xEE) != 0) {
      return FALSE; // only DC and AC tables 0 and 1 exist in a baseline image
    }
    UINTN Slot = ((Table[0] >> 4) << 1) | (Table[0] & 1);
    JpegBuildHuffmanTable(mJpeg.Huffman[Slot], Table);
    JpegBuildHuffmanLookup(&mJpeg.Lookup[Slot], mJpeg.Huffman[Slot]);
    Found |= 1u << (2 + Slot);
  }
  return Found == 0x3F;
}

/// Walks the segments up to the scan and builds the tables; FALSE refuses the image.
BOOLEAN JpegScanMarkers(BYTE_READER *Image) {
  mJpeg.QuantCount = 0;
  mJpeg.HuffmanCount = 0;
  mJpeg.FramePresent = FALSE;
  mJpeg.RestartInterval = 0;
  ByteReaderSeek(Image, 0);
  if (ByteReaderU8(Image) != 0xFF || ByteReaderU8(Image) != 0xD8) {
    return FALSE;
  }
  for (;;) {
    if (ByteReaderU8(Image) != 0xFF) {
      return FALSE; // also the end of the image before a scan
    }
    UINT8 Marker = ByteReaderU8(Image);
    if (!ByteReaderOk(Image) || Marker == 0xD9) {
      return FALSE; // no scan
    }
    if (Marker == 0xD8 || (Marker >= 0xD0 && Marker <= 0xD7)) {
      continue; // segments without a length
    }
    UINT16 Length = ByteReaderU16Be(Image);
    UINTN Base = Image->Offset;
    BYTE_READER Segment = ByteReaderSub(Image, Length - 2u);
    if (Length < 2 || !ByteReaderOk(Image) || !JpegReadSegment(Marker, &Segment, Base)) {
      return FALSE;
    }
    if (Marker == 0xDA) {
      break;
    }
  }
  mJpeg.ScanData = Image->Offset;
  return mJpeg.FramePresent && mJpeg.QuantCount == 2 && mJpeg.HuffmanCount == 4 &&
         JpegBuildTables(Image, mJpeg.QuantCount, mJpeg.HuffmanCount);
}

/// One 8 x 8 block: its symbols dequantised straight into row order, then the
/// transform. Coefficients never coded stay zero.
BOOLEAN JpegDecodeBlock(const JPEG_HUFFMAN_LOOKUP *DcTable, const JPEG_HUFFMAN_LOOKUP *AcTable,
                        INT16 *Samples, INT32 *Predictor, const UINT8 *Quant, BOOLEAN LevelShift) {
  JPEG_BIT_READER *Reader = &mJpeg.Reader;
  JpegClearBlock(Samples);
  INT32 Value;
  UINT8 Symbol;
  if (!JpegDecodeSymbol(Reader, DcTable, &Value, &Symbol)) {
    return FALSE;
  }
  // Bounded so that a long run of damaged differences cannot overflow.
  INT32 Dc = *Predictor + Value;
  *Predictor = Dc < -65536 ? -65536 : (Dc > 65536 ? 65536 : Dc);
  Samples[0] = JpegClamp16(*Predictor * Quant[0]);
  for (UINTN Index = 1; Index < 64; Index++) {
    if (!JpegDecodeSymbol(Reader, AcTable, &Value, &Symbol)) {
      return FALSE;
    }
    if (Symbol == 0) {
      break;
    }
    Index += Symbol >> 4;
    if (Index > 63) {
      return FALSE; // a run past the block's last coefficient
    }
    Samples[gJpegNaturalOrder[Index]] = JpegClamp16(Value * Quant[Index]);
  }
  JpegInverseDctBlock(Samples);
  if (LevelShift) {
    JpegLevelShift(Samples);
  }
  return TRUE;
}

/// One MCU into Pixels (one block for 4:4:4, four for 4:2:0, in the order they are stored).
BOOLEAN JpegDecodeMcu(UINT32 (*Pixels)[64], UINT8 Mode) {
  INT16 Y[4][64];
  INT16 Cb[64];
  INT16 Cr[64];
  UINTN YBlocks = Mode == JPEG_SAMPLING_420 ? 4 : 1;
  for (UINTN Block = 0; Block < YBlocks; Block++) {
    if (!JpegDecodeBlock(&mJpeg.Lookup[JPEG_DC0], &mJpeg.Lookup[JPEG_AC0], Y[Block],
                         &mJpeg.Predictor[0], mJpeg.Quant[0], TRUE)) {
      return FALSE;
    }
  }
  if (!JpegDecodeBlock(&mJpeg.Lookup[JPEG_DC1], &mJpeg.Lookup[JPEG_AC1], Cb, &mJpeg.Predictor[1],
                       mJpeg.Quant[1], FALSE) ||
      !JpegDecodeBlock(&mJpeg.Lookup[JPEG_DC1], &mJpeg.Lookup[JPEG_AC1], Cr, &mJpeg.Predictor[2],
                       mJpeg.Quant[1], FALSE)) {
    return FALSE;
  }
  if (Mode != JPEG_SAMPLING_420) {
    JpegYCbCrToRgbRow(Y[0], Cb, Cr, Pixels[0], 64);
    return TRUE;
  }
  // Each chroma sample doubled across and down, into the four quarters of the MCU.
  INT16 CbFull[4][64];
  INT16 CrFull[4][64];
  JpegWidenChroma(Cb, CbFull);
  JpegWidenChroma(Cr, CrFull);
  for (UINTN Block = 0; Block < YBlocks; Block++) {
    JpegYCbCrToRgbRow(Y[Block], CbFull[Block], CrFull[Block], Pixels[Block], 64);
  }
  return TRUE;
}

VOID JpegStoreBlock(UINTN X, UINTN Y, const UINT32 *Pixels) {
  for (UINTN Row = 0; Row < 8 && Y + Row < mJpeg.RowCount; Row++) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Out = mJpeg.Out + (Y + Row) * mJpeg.RowLength + X;
    const UINT32 *In = Pixels + Row * 8;
    if (X + 8 <= mJpeg.RowLength) {
      // Whole rows at once: a pixel 0x00RRGGBB lies in memory as blue, green,
      // red and a zero reserved byte, which the zeroed working buffer holds already.
      __builtin_memcpy(Out, In, 8 * sizeof(UINT32));
      continue;
    }
    for (UINTN Column = 0; Column < 8 && X + Column < mJpeg.RowLength; Column++) {
      Out[Column].Blue = static_cast<UINT8>(In[Column]);
      Out[Column].Green = static_cast<UINT8>(In[Column] >> 8);
      Out[Column].Red = static_cast<UINT8>(In[Column] >> 16);
    }
  }
}

BOOLEAN JpegDecodeMcus(UINTN Width, UINTN Height, UINT8 Mode) {
  UINTN McuSize = Mode == JPEG_SAMPLING_420 ? 16 : 8;
  UINTN McuRows = (Height + McuSize - 1) / McuSize;
  UINTN McuColumns = (Width + McuSize - 1) / McuSize;
  UINT32 Pixels[4][64];
  UINTN Count = 0;
  JPEG_BIT_READER *Reader = &mJpeg.Reader;
  for (UINTN McuY = 0; McuY < McuRows; McuY++) {
    for (UINTN McuX = 0; McuX < McuColumns; McuX++) {
      if (!JpegDecodeMcu(Pixels, Mode)) {
        return FALSE;
      }
      UINTN X = McuX * McuSize;
      UINTN Y = McuY * McuSize;
      JpegStoreBlock(X, Y, Pixels[0]);
      if (Mode == JPEG_SAMPLING_420) {
        JpegStoreBlock(X + 8, Y, Pixels[1]);
        JpegStoreBlock(X, Y + 8, Pixels[2]);
        JpegStoreBlock(X + 8, Y + 8, Pixels[3]);
      }
      Count++;
      if (mJpeg.RestartInterval == 0 || Count % mJpeg.RestartInterval != 0) {
        continue;
      }
      // The marker is looked for where a reader taking a byte at a time would stand.
      UINTN At = JpegBitReaderPosition(Reader);
      if (Reader->Size - At >= 2 && Reader->Data[At] == 0xFF &&
          (Reader->Data[At + 1] & 0xF8) == 0xD0) {
        JpegBitReaderSeek(Reader, At + 2);
        mJpeg.Predictor[0] = mJpeg.Predictor[1] = mJpeg.Predictor[2] = 0;
      }
    }
  }
  return TRUE;
}

/// Decodes the scan the marker walk found into Out (RowLength x RowCount pixels).
BOOLEAN JpegDecodeImage(const BYTE_READER *Image, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Out,
                        UINTN RowLength, UINTN RowCount) {
  JpegBitReaderInit(&mJpeg.Reader, Image->Data + mJpeg.ScanData, Image->Size - mJpeg.ScanData);
  mJpeg.Predictor[0] = mJpeg.Predictor[1] = mJpeg.Predictor[2] = 0;
  mJpeg.Out = Out;
  mJpeg.RowLength = RowLength;
  mJpeg.RowCount = RowCount;
  return JpegDecodeMcus(RowLength, RowCount, mJpeg.Sampling);
}

} // namespace

EFI_STATUS JpegDecodeToBlt(IN const VOID *JpegImage, IN UINTN JpegImageSize,
                           IN OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer,
                           IN OUT UINTN *BltBufferSize, OUT UINTN *PixelHeight,
                           OUT UINTN *PixelWidth) {
  return JpegDecodeBounded(JpegImage, JpegImageSize, IMAGE_ANY_PIXEL_COUNT, BltBuffer,
                           BltBufferSize, PixelHeight, PixelWidth);
}

EFI_STATUS JpegDecodeBounded(const VOID *JpegImage, UINTN JpegImageSize, UINT64 MaxPixels,
                             EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer, UINTN *BltBufferSize,
                             UINTN *PixelHeight, UINTN *PixelWidth) {
  if (JpegImage == nullptr || BltBuffer == nullptr || BltBufferSize == nullptr ||
      PixelHeight == nullptr || PixelWidth == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  BYTE_READER Image = ByteReaderInit(JpegImage, JpegImageSize);
  if (!JpegScanMarkers(&Image)) {
    return EFI_UNSUPPORTED;
  }
  UINTN Width = mJpeg.Width;
  UINTN Height = mJpeg.Height;
  UINT64 Rounded = static_cast<UINT64>((Width + 15) & ~15ull) * ((Height + 15) & ~15ull);
  if (Rounded >= JPEG_PIXEL_LIMIT || static_cast<UINT64>(Width) * Height > MaxPixels) {
    return EFI_UNSUPPORTED;
  }
  // Every block takes at least two bits (a DC code and an end of block), so a
  // frame that claims more blocks than the data can hold fails before allocating.
  UINTN McuSize = mJpeg.Sampling == JPEG_SAMPLING_420 ? 16 : 8;
  UINT64 Mcus =
      static_cast<UINT64>((Width + McuSize - 1) / McuSize) * ((Height + McuSize - 1) / McuSize);
  UINT64 Blocks = Mcus * (mJpeg.Sampling == JPEG_SAMPLING_420 ? 6 : 3);
  if (Blocks / 4 > Image.Size - mJpeg.ScanData) {
    return EFI_UNSUPPORTED;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Work;
  EFI_STATUS Status = ImageBltPrepare(BltBuffer, BltBufferSize, Width, Height, &Work);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  if (!JpegDecodeImage(&Image, Work, Width, Height)) {
    Status = EFI_UNSUPPORTED;
  }
  Status = ImageBltCommit(Status, BltBuffer, BltBufferSize, Width, Height, Work);
  if (Status == EFI_SUCCESS) {
    *PixelHeight = Height;
    *PixelWidth = Width;
  }
  return Status;
}
