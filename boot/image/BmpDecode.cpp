// Uncompressed Windows BMP (BITMAPINFOHEADER and later headers) to blt pixels.
// Everything the file claims is checked against its size before the buffer is
// allocated, so absurd dimensions in a small file never reach the pool.
#include "boot/image/ImageDecode.h"

#include "boot/image/ImageDecodeInternal.h"

namespace {

// Turns a bottom-up BMP into top-down blt pixels in two stages. BmpReadLayout parses the headers
// and palette into a BMP_LAYOUT and checks that the pixels of every row lie inside the file. Only
// then does BmpDecodeBounded get a working buffer from ImageBltPrepare and run BmpDecodeRow on one
// file row after another. ImageBltCommit must end each decode that got a buffer, as it either
// passes the pixels on or frees them.
constexpr UINTN BMP_FILE_HEADER_SIZE = 14;
constexpr UINT32 BMP_INFO_HEADER_SIZE = 40;
constexpr UINT64 BMP_PIXEL_LIMIT = 1ull << 30;

// Starts out unset on the decoder's stack. Only the first PaletteEntries slots of Palette get
// filled, so nothing may index past that count.
typedef struct {
  UINT32 PixelOffset;
  UINT32 Width;
  UINT32 Height;
  UINT16 BitsPerPixel;
  UINT32 PaletteEntries; // 0 for the direct-colour depths
  UINT64 RowStride;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Palette[256];
} BMP_LAYOUT;

EFI_STATUS BmpReadLayout(BYTE_READER *Reader, UINT64 MaxPixels, BMP_LAYOUT *Layout) {
  UINT8 B = ByteReaderU8(Reader);
  UINT8 M = ByteReaderU8(Reader);
  ByteReaderSkip(Reader, 8); // file size and reserved words: not trusted
  Layout->PixelOffset = ByteReaderU32(Reader);
  UINT32 InfoSize = ByteReaderU32(Reader);
  Layout->Width = ByteReaderU32(Reader);
  Layout->Height = ByteReaderU32(Reader);
  ByteReaderU16(Reader); // planes
  Layout->BitsPerPixel = ByteReaderU16(Reader);
  UINT32 Compression = ByteReaderU32(Reader);
  ByteReaderSkip(Reader, 12); // image size, resolution
  UINT32 ColoursUsed = ByteReaderU32(Reader);
  if (!ByteReaderOk(Reader) || B != 'B' || M != 'M' || Compression != 0 ||
      InfoSize < BMP_INFO_HEADER_SIZE) {
    return EFI_UNSUPPORTED;
  }
  // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass for an empty
  // image.
  UINT64 Pixels = static_cast<UINT64>(Layout->Width) * Layout->Height;
  // A negative (top-down) height reads as 2^31 or more, so it fails here for any width but 0.
  // Exactly MaxPixels is still accepted.
  if (Pixels >= BMP_PIXEL_LIMIT || Pixels > MaxPixels) {
    return EFI_UNSUPPORTED;
  }
  UINT16 Bits = Layout->BitsPerPixel;
  if (Bits != 1 && Bits != 4 && Bits != 8 && Bits != 24 && Bits != 32) {
    return EFI_UNSUPPORTED;
  }
  Layout->PaletteEntries = 0;
  if (Pixels == 0) {
    // A width or height of 0 is an empty image: no palette or pixels to read.
    Layout->RowStride = 0;
    return EFI_SUCCESS;
  }
  if (Bits <= 8) {
    UINT32 Full = 1u << Bits;
    // Holds the count to 2, 16 or 256, which keeps the loop below inside Palette.
    if (ColoursUsed > Full) {
      return EFI_UNSUPPORTED;
    }
    // A count of 0 stands for the full palette, 16 entries at 4 bits.
    Layout->PaletteEntries = ColoursUsed != 0 ? ColoursUsed : Full;
    BYTE_READER Palette = *Reader;
    // The palette follows the info header at its stated size: 40 puts it at offset 54, 124 at 138.
    ByteReaderSeek(&Palette, BMP_FILE_HEADER_SIZE + static_cast<UINT64>(InfoSize));
    for (UINT32 Index = 0; Index < Layout->PaletteEntries; Index++) {
      Layout->Palette[Index].Blue = ByteReaderU8(&Palette);
      Layout->Palette[Index].Green = ByteReaderU8(&Palette);
      Layout->Palette[Index].Red = ByteReaderU8(&Palette);
      ByteReaderU8(&Palette);
    }
    if (!ByteReaderOk(&Palette)) {
      return EFI_UNSUPPORTED;
    }
  }
  UINT64 RowBits = static_cast<UINT64>(Layout->Width) * Bits;
  // Rows are padded to 4 bytes: 3 pixels of 24 bits make 72 bits, and 103 / 32 = 3 words give 12
  // bytes. Two such rows need 12 + 9 = 21 bytes.
  Layout->RowStride = (RowBits + 31) / 32 * 4;
  // The last row's padding may be missing; its pixels may not.
  UINT64 DataNeeded = Layout->RowStride * (Layout->Height - 1) + (RowBits + 7) / 8;
  BYTE_READER Data = *Reader;
  if (!ByteReaderSeek(&Data, Layout->PixelOffset) || !ByteReaderSkip(&Data, DataNeeded)) {
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

BOOLEAN BmpPaletteColour(const BMP_LAYOUT *Layout, UINT32 Index,
                         EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixel) {
  // With 10 colours at 4 bits, a nibble of 12 stops here instead of reading a slot that was never
  // filled.
  if (Index >= Layout->PaletteEntries) {
    return FALSE;
  }
  Pixel->Blue = Layout->Palette[Index].Blue;
  Pixel->Green = Layout->Palette[Index].Green;
  Pixel->Red = Layout->Palette[Index].Red;
  return TRUE;
}

/// One file row into one output row; FALSE on a palette index past the palette.
BOOLEAN BmpDecodeRow(BYTE_READER *Reader, const BMP_LAYOUT *Layout,
                     EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Row) {
  UINT32 X = 0;
  // Each turn consumes one byte of packed indices or one whole direct-colour pixel; the cases
  // advance X themselves.
  while (X < Layout->Width && ByteReaderOk(Reader)) {
    switch (Layout->BitsPerPixel) {
    case 1: {
      UINT8 Byte = ByteReaderU8(Reader);
      // The leftmost pixel is the top bit. At width 10 the second byte yields two pixels and its
      // other six bits are ignored.
      for (UINT32 Bit = 0; Bit < 8 && X < Layout->Width; Bit++, X++) {
        if (!BmpPaletteColour(Layout, (Byte >> (7 - Bit)) & 1, &Row[X])) {
          return FALSE;
        }
      }
      break;
    }
    case 4: {
      UINT8 Byte = ByteReaderU8(Reader);
      if (!BmpPaletteColour(Layout, Byte >> 4, &Row[X++])) {
        return FALSE;
      }
      // The high nibble came first. For an odd width the last low nibble is filler, and the short
      // circuit keeps X from moving past the row.
      if (X < Layout->Width && !BmpPaletteColour(Layout, Byte & 0xF, &Row[X++])) {
        return FALSE;
      }
      break;
    }
    case 8:
      if (!BmpPaletteColour(Layout, ByteReaderU8(Reader), &Row[X++])) {
        return FALSE;
      }
      break;
    default: // 24 and 32
      Row[X].Blue = ByteReaderU8(Reader);
      Row[X].Green = ByteReaderU8(Reader);
      Row[X].Red = ByteReaderU8(Reader);
      // The fourth byte is dropped, but must be consumed for the next pixel to start at its blue.
      if (Layout->BitsPerPixel == 32) {
        ByteReaderU8(Reader);
      }
      X++;
      break;
    }
  }
  return ByteReaderOk(Reader);
}

} // namespace

EFI_STATUS BmpDecodeToBlt(IN const VOID *BmpImage, IN UINTN BmpImageSize,
                          IN OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer,
                          IN OUT UINTN *BltBufferSize, OUT UINTN *PixelHeight,
                          OUT UINTN *PixelWidth) {
  return BmpDecodeBounded(BmpImage, BmpImageSize, IMAGE_ANY_PIXEL_COUNT, BltBuffer, BltBufferSize,
                          PixelHeight, PixelWidth);
}

EFI_STATUS BmpDecodeBounded(const VOID *BmpImage, UINTN BmpImageSize, UINT64 MaxPixels,
                            EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer, UINTN *BltBufferSize,
                            UINTN *PixelHeight, UINTN *PixelWidth) {
  if (BmpImage == nullptr || BltBuffer == nullptr || BltBufferSize == nullptr ||
      PixelHeight == nullptr || PixelWidth == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  BYTE_READER Reader = ByteReaderInit(BmpImage, BmpImageSize);
  BMP_LAYOUT Layout;
  EFI_STATUS Status = BmpReadLayout(&Reader, MaxPixels, &Layout);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Work;
  Status = ImageBltPrepare(BltBuffer, BltBufferSize, Layout.Width, Layout.Height, &Work);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  // An empty image has no rows to read, however tall its header says it is.
  UINT32 Rows = Layout.Width != 0 ? Layout.Height : 0;
  for (UINT32 FileRow = 0; FileRow < Rows && Status == EFI_SUCCESS; FileRow++) {
    // Seeking for each row steps over the padding, which BmpDecodeRow leaves unread.
    ByteReaderSeek(&Reader, Layout.PixelOffset + Layout.RowStride * FileRow);
    // File row 0 is the bottom one: at 5 x 3 pixels it lands at Work + 10, and file row 2 at Work.
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Row =
        Work + static_cast<UINTN>(Layout.Height - 1 - FileRow) * Layout.Width;
    if (!BmpDecodeRow(&Reader, &Layout, Row)) {
      Status = EFI_UNSUPPORTED;
    }
  }
  Status = ImageBltCommit(Status, BltBuffer, BltBufferSize, Layout.Width, Layout.Height, Work);
  if (Status == EFI_SUCCESS) {
    *PixelHeight = Layout.Height;
    *PixelWidth = Layout.Width;
  }
  return Status;
}
