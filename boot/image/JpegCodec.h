/** @file
  The pieces of baseline JPEG decoding that do not depend on how a decoder
  walks its file or where its pixels go: canonical Huffman lists and the
  lookahead tables built from them, the entropy-coded bit reader, the 8 x 8
  inverse DCT and the JFIF colour conversion. Each works on its own record, so
  any decoder (the POST logo decoder, an interface image decoder) can use them.

  The fast paths give exactly the results of the defining one-bit-at-a-time
  walk and of the one-dimensional transforms: they only avoid work whose
  result is known (a code found by table instead of by search, a zero row of
  coefficients).
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"

/// Codes up to this many bits are found with one table look; longer ones by length.
#define JPEG_LOOKAHEAD_BITS 9
#define JPEG_HUFFMAN_VALUES 256

/// For each position of the zig-zag scan, the index of its coefficient in row order (T.81 Figure
/// A.6).
extern const UINT8 gJpegNaturalOrder[64];

/// A Huffman table ready for decoding, built from a list by JpegBuildHuffmanLookup.
typedef struct {
  /// By the next JPEG_LOOKAHEAD_BITS bits: length << 8 | symbol, or 0 for a longer code.
  UINT16 Fast[1 << JPEG_LOOKAHEAD_BITS];
  /// Per length 1-16, the largest code of that length, or -1 when there is none.
  INT32 MaxCode[17];
  /// Per length, what turns a code of that length into an index of Values.
  INT32 ValueOffset[17];
  UINT8 Values[JPEG_HUFFMAN_VALUES];
} JPEG_HUFFMAN_LOOKUP;

/// The entropy-coded data as a stream of bits, most significant first.
/// FF 00 is a data byte FF; FF followed by another byte is a marker inside
/// the data, passed over with the byte after it taken as data.
typedef struct {
  const UINT8 *Data;
  UINTN Size;
  UINTN Offset;  ///< the next byte not yet in Buffer
  UINT64 Buffer; ///< the next bit is bit 63
  UINT32 Count;  ///< bits in Buffer
  /// Zero bits put in Buffer after the data ended; taking one of them fails the read.
  UINT32 Padded;
  /// Bytes taken into Buffer, and where each of the last 16 ended in Data.
  UINTN Taken;
  UINTN Start;
  UINTN ByteEnd[16];
} JPEG_BIT_READER;

/**
  Builds a Huffman decode list from a DHT table: (length, code, value) triples
  in the canonical code order, then one entry of 17.

  @param[out] List   Room for 3 entries per value of the table, plus one.
  @param[in]  Table  The table from its class/id byte; it must hold the 16 counts and
                     all their values (the callers check this against the segment).

  @return The number of UINT16 written before the closing 17: three per code.
**/
UINTN JpegBuildHuffmanTable(OUT UINT16 *List, IN const UINT8 *Table);

/**
  Builds the lookahead table of a list made by JpegBuildHuffmanTable. The list's
  codes must fit their lengths (no more codes of a length than it can hold),
  which a table that passed the decoder's DHT check guarantees.

  @param[out] Lookup  The table.
  @param[in]  List    The list, ended by a length of 17.
**/
VOID JpegBuildHuffmanLookup(OUT JPEG_HUFFMAN_LOOKUP *Lookup, IN const UINT16 *List);

/**
  Starts reading bits at the first of Size bytes of entropy-coded data.

  @param[out] Reader  The reader.
  @param[in]  Data    The data; nothing past Size bytes is read.
  @param[in]  Size    Its size in bytes.
**/
VOID JpegBitReaderInit(OUT JPEG_BIT_READER *Reader, IN const UINT8 *Data, IN UINTN Size);

/**
  Empties the reader and goes on at Offset of its data (after a restart marker).

  @param[in,out] Reader  The reader.
  @param[in]     Offset  Where the next byte is taken; past the end means the end.
**/
VOID JpegBitReaderSeek(IN OUT JPEG_BIT_READER *Reader, IN UINTN Offset);

/**
  Tops Reader's buffer up to at least 57 bits, eight bytes at a time where the
  data holds no FF; past the end of the data with zero bits, counted in Padded.

  @param[in,out] Reader  The reader.
**/
VOID JpegBitReaderFill(IN OUT JPEG_BIT_READER *Reader);

/**
  The offset in the data of the next byte a one-byte-at-a-time reader would take
  (the byte after the one holding the last bit used), for finding a restart
  marker between two MCUs.

  @param[in] Reader  The reader.

  @return The offset.
**/
UINTN JpegBitReaderPosition(IN const JPEG_BIT_READER *Reader);

/**
  Decodes one symbol of Table and the value bits it announces (T.81 EXTEND
  applied): the same symbol and value as reading bit by bit and searching the
  list after each bit.

  @param[in,out] Reader  The reader.
  @param[in]     Table   The table.
  @param[out]    Value   The value (0 when the symbol announces no bits).
  @param[out]    Symbol  The symbol.

  @retval TRUE   A symbol and its value were read.
  @retval FALSE  No code of 16 bits or less matches, or the code or its bits run
                 past the end of the data.
**/
inline BOOLEAN JpegDecodeSymbol(IN OUT JPEG_BIT_READER *Reader, IN const JPEG_HUFFMAN_LOOKUP *Table,
                                OUT INT32 *Value, OUT UINT8 *Symbol) {
  // A code (16 bits at most) and its value bits (15 at most) fit in 32.
  if (Reader->Count < 32) {
    JpegBitReaderFill(Reader);
  }
  UINT32 Entry = Table->Fast[Reader->Buffer >> (64 - JPEG_LOOKAHEAD_BITS)];
  UINT32 Length = Entry >> 8;
  if (Entry == 0) {
    for (Length = JPEG_LOOKAHEAD_BITS + 1;; Length++) {
      if (Length > 16) {
        return FALSE;
      }
      INT32 Code = static_cast<INT32>(Reader->Buffer >> (64 - Length));
      if (Code <= Table->MaxCode[Length]) {
        Entry = Table->Values[Code + Table->ValueOffset[Length]];
        break;
      }
    }
  }
  UINT32 Size = Entry & 0xF;
  UINT64 Bits = Reader->Buffer << Length;
  Reader->Buffer = Bits << Size;
  Reader->Count -= Length + Size;
  if (Reader->Count < Reader->Padded) {
    return FALSE;
  }
  // Without branches: a value's sign is as random as the picture.
  // Size 0 shifts everything out and subtracts nothing.
  INT32 Extra = static_cast<INT32>((Bits >> 1) >> (63 - Size));
  INT32 Positive = Extra >> ((Size - 1) & 31);
  Extra -= ((1 << Size) - 1) & (Positive - 1);
  *Value = Extra;
  *Symbol = static_cast<UINT8>(Entry);
  return TRUE;
}

/**
  Converts one JFIF sample: Y level-shifted (0-255 nominal), Cb and Cr centred on 0,
  each a 16-bit value as the inverse DCT leaves it.

  @return red << 16 | green << 8 | blue, each clamped to 0-255.
**/
UINT32 JpegYCbCrToRgb(IN INT32 Y, IN INT32 Cb, IN INT32 Cr);

/**
  JpegYCbCrToRgb over Count samples, written so that the compiler can convert
  several at once.

  @param[in]  Y       Count luma samples.
  @param[in]  Cb      Count blue-difference samples.
  @param[in]  Cr      Count red-difference samples.
  @param[out] Pixels  Count pixels, red << 16 | green << 8 | blue.
  @param[in]  Count   The number of samples.
**/
VOID JpegYCbCrToRgbRow(IN const INT16 *Y, IN const INT16 *Cb, IN const INT16 *Cr,
                       OUT UINT32 *Pixels, IN UINTN Count);

/**
  The fast 8-point inverse DCT in 14-bit fixed point, in place on Values[0],
  Values[Stride], ... Values[7 * Stride]. Two passes (rows with stride 1, then
  columns with stride 8) turn a dequantised 8 x 8 block into samples.
**/
VOID JpegInverseDct8(IN OUT INT16 *Values, IN UINTN Stride);

/**
  Widens a 4:2:0 chroma block to the four 8 x 8 quarters of its 16 x 16 MCU
  (top-left, top-right, bottom-left, bottom-right): each quarter takes sample
  (row / 2, column / 2) of its own quadrant of the block, doubled across and down.

  @param[in]  Chroma  The 64 samples of the chroma block in row order.
  @param[out] Full    The four quarters, 64 samples each.
**/
VOID JpegWidenChroma(IN const INT16 *Chroma, OUT INT16 (*Full)[64]);

/**
  Sets the 64 values of a block to 0.

  @param[out] Block  The block.
**/
VOID JpegClearBlock(OUT INT16 *Block);

/**
  Adds 128 to each of the 64 samples of a luma block, clamped to 16 bits.

  @param[in,out] Block  The block.
**/
VOID JpegLevelShift(IN OUT INT16 *Block);

/**
  Both passes of JpegInverseDct8 over a dequantised 8 x 8 block in row order
  (the 8 rows, then the 8 columns), with the same result, the columns
  transformed side by side.

  @param[in,out] Block  The 64 coefficients in; the 64 samples, centred on 0, out.
**/
VOID JpegInverseDctBlock(IN OUT INT16 *Block);

/**
  Rows x Columns pixels red << 16 | green << 8 | blue as bytes red, green,
  blue, ... (the interface decoder's working rows), four pixels at a time
  where the compiler has SSE2. Nothing past the 3 x Columns bytes of a row is
  written.

  @param[in]  Pixels       The first row's pixels.
  @param[in]  PixelStride  Pixels from one row of Pixels to the next.
  @param[out] Bytes        The first row's bytes.
  @param[in]  ByteStride   Bytes from one row of Bytes to the next.
  @param[in]  Columns      The pixels of a row.
  @param[in]  Rows         The number of rows.
**/
VOID JpegPixelsToRgbBytes(IN const UINT32 *Pixels, IN UINTN PixelStride, OUT UINT8 *Bytes,
                          IN UINTN ByteStride, IN UINTN Columns, IN UINTN Rows);

/**
  The reverse of JpegPixelsToRgbBytes for one row, into opaque 32-bit ARGB: each pixel
  0xFF << 24 | red << 16 | green << 8 | blue. Nothing past the 3 x Count bytes
  is read.

  @param[in]  Bytes   3 x Count bytes red, green, blue, ...
  @param[out] Pixels  Count pixels.
  @param[in]  Count   The number of pixels.
**/
VOID JpegRgbBytesToPixels(IN const UINT8 *Bytes, OUT UINT32 *Pixels, IN UINTN Count);
