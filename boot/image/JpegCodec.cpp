// Baseline JPEG building blocks shared by the decoders. Nothing here keeps
// state of its own: every piece works on the record its caller passes.
#include "boot/image/JpegCodec.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

/// The products of the fixed-point transforms wrap as 32-bit values would.
inline INT32 JpegMul14(INT32 Value, INT32 Constant) {
  return static_cast<INT32>(static_cast<UINT32>(Value) * static_cast<UINT32>(Constant)) >> 14;
}

/// One 8-point transform from In[0], In[Stride] ... to Out at the same stride.
/// Called with consecutive In across a loop, the compiler runs eight side by side.
__attribute__((always_inline)) inline VOID JpegIdct8(const INT16 *In, INT16 *Out, UINTN Stride) {
  INT32 X0 = In[0], X1 = In[Stride], X2 = In[2 * Stride], X3 = In[3 * Stride];
  INT32 X4 = In[4 * Stride], X5 = In[5 * Stride], X6 = In[6 * Stride], X7 = In[7 * Stride];
  INT32 A0 = JpegMul14(X0, 11585);
  INT32 A4 = JpegMul14(X4, 11585);
  INT32 Sum = A0 + A4;
  INT32 Difference = A0 - A4;
  INT32 M = JpegMul14(X2 + X6, 11585);
  INT32 C = JpegMul14(X2 + M, 8867);
  INT32 Q = JpegMul14(X2 - M, 21407);
  INT32 E0 = Sum + C;
  INT32 E3 = Sum - C;
  INT32 E1 = Difference + Q;
  INT32 E2 = Difference - Q;

  INT32 M35 = JpegMul14(X3 + X5, 11585);
  INT32 M4 = JpegMul14(X1 + X3 + X5 + X7, 11585);
  INT32 C13 = JpegMul14(X1 + X3 + M4, 8867);
  INT32 Q13 = JpegMul14(X1 + X3 - M4, 21407);
  INT32 O1 = JpegMul14(X1 + M35 + C13, 8352);
  INT32 O7 = JpegMul14(X1 + M35 - C13, 41990);
  INT32 O3 = JpegMul14(X1 - M35 + Q13, 9852);
  INT32 O5 = JpegMul14(X1 - M35 - Q13, 14745);

  Out[0] = static_cast<INT16>((E0 + O1) >> 1);
  Out[Stride] = static_cast<INT16>((E1 + O3) >> 1);
  Out[2 * Stride] = static_cast<INT16>((E2 + O5) >> 1);
  Out[3 * Stride] = static_cast<INT16>((E3 + O7) >> 1);
  Out[4 * Stride] = static_cast<INT16>((E3 - O7) >> 1);
  Out[5 * Stride] = static_cast<INT16>((E2 - O5) >> 1);
  Out[6 * Stride] = static_cast<INT16>((E1 - O3) >> 1);
  Out[7 * Stride] = static_cast<INT16>((E0 - O1) >> 1);
}

/// Whether a row of eight 16-bit values holds anything past its first value, and whether that.
inline VOID JpegRowShape(const INT16 *Row, BOOLEAN *Empty, BOOLEAN *FirstOnly) {
  UINT64 Half[2];
  __builtin_memcpy(Half, Row, sizeof(Half));
  UINT64 Rest = (Half[0] & ~0xFFFFull) | Half[1];
  *FirstOnly = Rest == 0;
  *Empty = Rest == 0 && Half[0] == 0;
}

inline UINT32 JpegClampChannel(INT32 Value) {
  // A result with bit 15 set counts as negative, whatever lies above it.
  if (Value < 0 || (Value & 0x8000) != 0) {
    return 0;
  }
  return Value > 255 ? 255 : static_cast<UINT32>(Value);
}

inline UINT32 JpegConvert(INT32 Y, INT32 Cb, INT32 Cr) {
  INT32 Red = (Y * 16384 + Cr * 23400) >> 14;
  INT32 Green = (Y * 16384 - Cb * 5638 - Cr * 11700) >> 14;
  INT32 Blue = (Y * 16384 + ((Cb * 5638) >> 3) + Cb * 28190) >> 14;
  return JpegClampChannel(Red) << 16 | JpegClampChannel(Green) << 8 | JpegClampChannel(Blue);
}

#if defined(__SSE2__)
/// JpegConvert of eight samples side by side. Y x 2^14 drops out of each
/// shift, and each product's shift becomes a multiple of the sample plus the
/// high half of a 16-bit product: 23400 / 2^14 = 1 + 28064 / 2^16, the blue
/// terms 231158 / 2^17 = 2 - 15493 / 2^16, and for green -46800 / 2^16 =
/// -1 + 18736 / 2^16. Samples within -8192 to 8191 keep every step inside 16
/// bits, where a result has bit 15 set only when it is negative, so clamping
/// is saturating; other samples take the 32-bit way.
VOID JpegYCbCrToRgb8(const INT16 *Y, const INT16 *Cb, const INT16 *Cr, UINT32 *Pixels) {
  __m128i Luma = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Y));
  __m128i Blue = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Cb));
  __m128i Red = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Cr));
  const __m128i Bias = _mm_set1_epi16(8192);
  __m128i Outside = _mm_or_si128(_mm_or_si128(_mm_add_epi16(Luma, Bias), _mm_add_epi16(Blue, Bias)),
                                 _mm_add_epi16(Red, Bias));
  __m128i Inside = _mm_cmpeq_epi16(_mm_srli_epi16(Outside, 14), _mm_setzero_si128());
  if (_mm_movemask_epi8(Inside) != 0xFFFF) {
    for (UINTN Index = 0; Index < 8; Index++) {
      Pixels[Index] = JpegConvert(Y[Index], Cb[Index], Cr[Index]);
    }
    return;
  }
  __m128i R = _mm_add_epi16(_mm_add_epi16(Luma, Red), _mm_mulhi_epi16(Red, _mm_set1_epi16(28064)));
  __m128i B = _mm_add_epi16(_mm_add_epi16(Luma, _mm_add_epi16(Blue, Blue)),
                            _mm_mulhi_epi16(Blue, _mm_set1_epi16(-15493)));
  const __m128i GreenFactors =
      _mm_set1_epi32(static_cast<INT32>((18736u << 16) | (65536u - 22552u)));
  __m128i GreenLow =
      _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(Blue, Red), GreenFactors), 16);
  __m128i GreenHigh =
      _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(Blue, Red), GreenFactors), 16);
  __m128i G = _mm_add_epi16(_mm_sub_epi16(Luma, Red), _mm_packs_epi32(GreenLow, GreenHigh));
  // Bytes blue, green, red, 0 per pixel.
  __m128i BlueGreen = _mm_unpacklo_epi8(_mm_packus_epi16(B, B), _mm_packus_epi16(G, G));
  __m128i RedZero = _mm_unpacklo_epi8(_mm_packus_epi16(R, R), _mm_setzero_si128());
  _mm_storeu_si128(reinterpret_cast<__m128i *>(Pixels), _mm_unpacklo_epi16(BlueGreen, RedZero));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(Pixels + 4), _mm_unpackhi_epi16(BlueGreen, RedZero));
}
#endif

#if defined(__SSE2__)
/// Swaps the low and third bytes of each 32-bit lane: 0x00RRGGBB and the
/// bytes R, G, B, 0 of a working-buffer pixel turn into each other.
inline __m128i JpegSwapRedBlue(__m128i Pixels) {
  const __m128i Low = _mm_set1_epi32(0xFF);
  __m128i Middle = _mm_and_si128(Pixels, _mm_set1_epi32(0xFF00));
  __m128i Down = _mm_and_si128(_mm_srli_epi32(Pixels, 16), Low);
  __m128i Up = _mm_slli_epi32(_mm_and_si128(Pixels, Low), 16);
  return _mm_or_si128(Middle, _mm_or_si128(Down, Up));
}

/// Four pixels 0x00RRGGBB as their 12 bytes R, G, B, ...
inline VOID JpegPackRgb4(const UINT32 *In, UINT8 *Out) {
  __m128i Lanes = JpegSwapRedBlue(_mm_loadu_si128(reinterpret_cast<const __m128i *>(In)));
  // Each 64-bit half's second pixel down against its first: six bytes a half.
  __m128i Halves =
      _mm_or_si128(_mm_and_si128(Lanes, _mm_set1_epi64x(0xFFFFFF)),
                   _mm_and_si128(_mm_srli_epi64(Lanes, 8), _mm_set1_epi64x(0xFFFFFF000000)));
  // The upper half's six bytes right after the lower half's.
  __m128i Bytes = _mm_or_si128(_mm_and_si128(Halves, _mm_set_epi64x(0, -1)),
                               _mm_srli_si128(_mm_and_si128(Halves, _mm_set_epi64x(-1, 0)), 2));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(Out), Bytes);
  UINT32 Tail = static_cast<UINT32>(_mm_cvtsi128_si32(_mm_srli_si128(Bytes, 8)));
  __builtin_memcpy(Out + 8, &Tail, sizeof(Tail));
}

/// The 12 bytes R, G, B, ... of four pixels as opaque ARGB; nothing past them is read.
inline VOID JpegUnpackRgb4(const UINT8 *In, UINT32 *Out) {
  UINT32 Tail;
  __builtin_memcpy(&Tail, In + 8, sizeof(Tail));
  __m128i Bytes = _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(In)),
                               _mm_slli_si128(_mm_cvtsi32_si128(static_cast<INT32>(Tail)), 8));
  // Bytes 6-11 up to the upper half, then each half's second pixel to its own lane.
  __m128i Halves =
      _mm_or_si128(_mm_and_si128(Bytes, _mm_set_epi64x(0, 0xFFFFFFFFFFFF)),
                   _mm_and_si128(_mm_slli_si128(Bytes, 2), _mm_set_epi64x(0xFFFFFFFFFFFF, 0)));
  __m128i Lanes =
      _mm_or_si128(_mm_and_si128(Halves, _mm_set1_epi64x(0xFFFFFF)),
                   _mm_and_si128(_mm_slli_epi64(Halves, 8), _mm_set1_epi64x(0xFFFFFF00000000)));
  __m128i Opaque =
      _mm_or_si128(JpegSwapRedBlue(Lanes), _mm_set1_epi32(static_cast<INT32>(0xFF000000u)));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(Out), Opaque);
}
#endif

/// Takes one data byte into the buffer by the marker rules; FALSE at the end of the data.
BOOLEAN JpegTakeByte(JPEG_BIT_READER *Reader) {
  if (Reader->Offset >= Reader->Size) {
    return FALSE;
  }
  UINT8 Byte = Reader->Data[Reader->Offset++];
  if (Byte == 0xFF) {
    if (Reader->Offset >= Reader->Size) {
      return FALSE;
    }
    if (Reader->Data[Reader->Offset++] != 0x00) {
      // A marker inside the data: the byte after it is data, whatever it is.
      if (Reader->Offset >= Reader->Size) {
        return FALSE;
      }
      Byte = Reader->Data[Reader->Offset++];
    }
  }
  Reader->Buffer |= static_cast<UINT64>(Byte) << (56 - Reader->Count);
  Reader->Count += 8;
  Reader->Taken++;
  Reader->ByteEnd[Reader->Taken & 15] = Reader->Offset;
  return TRUE;
}

} // namespace

const UINT8 gJpegNaturalOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

UINTN JpegBuildHuffmanTable(OUT UINT16 *List, IN const UINT8 *Table) {
  const UINT8 *Counts = Table + 1;
  const UINT8 *Values = Table + 17;
  UINTN Written = 0;
  UINT32 Code = 0;
  for (UINT32 Length = 1; Length <= 16; Length++) {
    for (UINT32 Index = 0; Index < Counts[Length - 1]; Index++) {
      List[Written++] = static_cast<UINT16>(Length);
      List[Written++] = static_cast<UINT16>(Code++);
      List[Written++] = *Values++;
    }
    Code <<= 1;
  }
  List[Written] = 17;
  return Written;
}

VOID JpegBuildHuffmanLookup(OUT JPEG_HUFFMAN_LOOKUP *Lookup, IN const UINT16 *List) {
  for (UINTN Index = 0; Index < (1u << JPEG_LOOKAHEAD_BITS); Index++) {
    Lookup->Fast[Index] = 0;
  }
  for (UINTN Length = 0; Length <= 16; Length++) {
    Lookup->MaxCode[Length] = -1;
    Lookup->ValueOffset[Length] = 0;
  }
  for (UINTN Index = 0; List[3 * Index] <= 16 && Index < JPEG_HUFFMAN_VALUES; Index++) {
    UINT32 Length = List[3 * Index];
    INT32 Code = List[3 * Index + 1];
    UINT8 Value = static_cast<UINT8>(List[3 * Index + 2]);
    Lookup->Values[Index] = Value;
    // Canonical codes of one length are consecutive and follow their values' order.
    if (Lookup->MaxCode[Length] < 0) {
      Lookup->ValueOffset[Length] = static_cast<INT32>(Index) - Code;
    }
    Lookup->MaxCode[Length] = Code;
    if (Length <= JPEG_LOOKAHEAD_BITS) {
      // Every lookahead that starts with the code: the code's bits, then any.
      UINT32 Free = JPEG_LOOKAHEAD_BITS - Length;
      UINT32 First = static_cast<UINT32>(Code) << Free;
      for (UINT32 Tail = 0; Tail < (1u << Free); Tail++) {
        Lookup->Fast[First + Tail] = static_cast<UINT16>(Length << 8 | Value);
      }
    }
  }
}

VOID JpegBitReaderInit(OUT JPEG_BIT_READER *Reader, IN const UINT8 *Data, IN UINTN Size) {
  Reader->Data = Data;
  Reader->Size = Size;
  JpegBitReaderSeek(Reader, 0);
}

VOID JpegBitReaderSeek(IN OUT JPEG_BIT_READER *Reader, IN UINTN Offset) {
  Reader->Offset = Offset < Reader->Size ? Offset : Reader->Size;
  Reader->Buffer = 0;
  Reader->Count = 0;
  Reader->Padded = 0;
  Reader->Taken = 0;
  Reader->Start = Reader->Offset;
}

VOID JpegBitReaderFill(IN OUT JPEG_BIT_READER *Reader) {
  while (Reader->Count <= 56) {
    if (Reader->Size - Reader->Offset >= 8) {
      UINT64 Word;
      __builtin_memcpy(&Word, Reader->Data + Reader->Offset, sizeof(Word));
      Word = __builtin_bswap64(Word);
      // No FF byte among the eight (no zero byte in the complement): plain data.
      UINT64 Inverse = ~Word;
      if (((Inverse - 0x0101010101010101ull) & ~Inverse & 0x8080808080808080ull) == 0) {
        UINT32 Bytes = (64 - Reader->Count) / 8;
        Reader->Buffer |= (Word >> (64 - 8 * Bytes)) << (64 - 8 * Bytes - Reader->Count);
        for (UINT32 Index = 1; Index <= Bytes; Index++) {
          Reader->ByteEnd[(Reader->Taken + Index) & 15] = Reader->Offset + Index;
        }
        Reader->Taken += Bytes;
        Reader->Offset += Bytes;
        Reader->Count += 8 * Bytes;
        continue;
      }
    }
    if (!JpegTakeByte(Reader)) {
      Reader->Padded += 64 - Reader->Count;
      Reader->Count = 64;
    }
  }
}

UINTN JpegBitReaderPosition(IN const JPEG_BIT_READER *Reader) {
  UINT32 Unused = Reader->Count > Reader->Padded ? (Reader->Count - Reader->Padded) / 8 : 0;
  UINTN Used = Reader->Taken - Unused;
  return Used == 0 ? Reader->Start : Reader->ByteEnd[Used & 15];
}

UINT32 JpegYCbCrToRgb(IN INT32 Y, IN INT32 Cb, IN INT32 Cr) {
  return JpegConvert(Y, Cb, Cr);
}

VOID JpegYCbCrToRgbRow(IN const INT16 *Y, IN const INT16 *Cb, IN const INT16 *Cr,
                       OUT UINT32 *Pixels, IN UINTN Count) {
  UINTN Index = 0;
#if defined(__SSE2__)
  for (; Index + 8 <= Count; Index += 8) {
    JpegYCbCrToRgb8(Y + Index, Cb + Index, Cr + Index, Pixels + Index);
  }
#endif
  for (; Index < Count; Index++) {
    Pixels[Index] = JpegConvert(Y[Index], Cb[Index], Cr[Index]);
  }
}

VOID JpegWidenChroma(IN const INT16 *Chroma, OUT INT16 (*Full)[64]) {
  // The quadrant of each quarter starts at these offsets of the chroma block.
  static const UINT8 Quadrant[4] = {0, 4, 32, 36};
  for (UINTN Block = 0; Block < 4; Block++) {
    for (UINTN Row = 0; Row < 8; Row++) {
      const INT16 *In = Chroma + Quadrant[Block] + (Row / 2) * 8;
      INT16 *Out = Full[Block] + Row * 8;
      for (UINTN Column = 0; Column < 4; Column++) {
        Out[2 * Column] = In[Column];
        Out[2 * Column + 1] = In[Column];
      }
    }
  }
}

VOID JpegClearBlock(OUT INT16 *Block) {
#if defined(__SSE2__)
  // Stores of our own: a 128-byte memset becomes a slow string instruction.
  for (UINTN Index = 0; Index < 64; Index += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(Block + Index), _mm_setzero_si128());
  }
#else
  for (UINTN Index = 0; Index < 64; Index++) {
    Block[Index] = 0;
  }
#endif
}

VOID JpegLevelShift(IN OUT INT16 *Block) {
#if defined(__SSE2__)
  for (UINTN Index = 0; Index < 64; Index += 8) {
    __m128i *Values = reinterpret_cast<__m128i *>(Block + Index);
    _mm_storeu_si128(Values, _mm_adds_epi16(_mm_loadu_si128(Values), _mm_set1_epi16(128)));
  }
#else
  for (UINTN Index = 0; Index < 64; Index++) {
    INT32 Value = Block[Index] + 128;
    Block[Index] = static_cast<INT16>(Value > 32767 ? 32767 : Value);
  }
#endif
}

VOID JpegInverseDct8(IN OUT INT16 *Values, IN UINTN Stride) {
  JpegIdct8(Values, Values, Stride);
}

VOID JpegInverseDctBlock(IN OUT INT16 *Block) {
  // A zero row stays zero in the row pass, and a row holding only its first
  // value turns into eight copies of one; most rows of real images are such.
  BOOLEAN OnlyFirstRow = TRUE;
  for (UINTN Row = 0; Row < 8; Row++) {
    INT16 *Values = Block + Row * 8;
    BOOLEAN Empty, FirstOnly;
    JpegRowShape(Values, &Empty, &FirstOnly);
    if (Empty) {
      continue;
    }
    OnlyFirstRow = OnlyFirstRow && Row == 0;
    if (FirstOnly) {
      INT16 Value = static_cast<INT16>(JpegMul14(Values[0], 11585) >> 1);
      for (UINTN Column = 0; Column < 8; Column++) {
        Values[Column] = Value;
      }
    } else {
      JpegIdct8(Values, Values, 1);
    }
  }
  if (OnlyFirstRow) {
    // The same for columns: eight copies of the first value's transform.
    for (UINTN Column = 0; Column < 8; Column++) {
      INT16 Value = static_cast<INT16>(JpegMul14(Block[Column], 11585) >> 1);
      for (UINTN Row = 1; Row < 8; Row++) {
        Block[Row * 8 + Column] = Value;
      }
      Block[Column] = Value;
    }
    return;
  }
  for (UINTN Column = 0; Column < 8; Column++) {
    JpegIdct8(Block + Column, Block + Column, 8);
  }
}

VOID JpegPixelsToRgbBytes(IN const UINT32 *Pixels, IN UINTN PixelStride, OUT UINT8 *Bytes,
                          IN UINTN ByteStride, IN UINTN Columns, IN UINTN Rows) {
  for (UINTN Row = 0; Row < Rows; Row++, Pixels += PixelStride, Bytes += ByteStride) {
    UINTN Index = 0;
#if defined(__SSE2__)
    for (; Index + 4 <= Columns; Index += 4) {
      JpegPackRgb4(Pixels + Index, Bytes + 3 * Index);
    }
#endif
    for (; Index < Columns; Index++) {
      Bytes[3 * Index] = static_cast<UINT8>(Pixels[Index] >> 16);
      Bytes[3 * Index + 1] = static_cast<UINT8>(Pixels[Index] >> 8);
      Bytes[3 * Index + 2] = static_cast<UINT8>(Pixels[Index]);
    }
  }
}

VOID JpegRgbBytesToPixels(IN const UINT8 *Bytes, OUT UINT32 *Pixels, IN UINTN Count) {
  UINTN Index = 0;
#if defined(__SSE2__)
  for (; Index + 4 <= Count; Index += 4) {
    JpegUnpackRgb4(Bytes + 3 * Index, Pixels + Index);
  }
#endif
  for (; Index < Count; Index++) {
    const UINT8 *Pixel = Bytes + 3 * Index;
    Pixels[Index] = 0xFF000000u | static_cast<UINT32>(Pixel[0]) << 16 |
                    static_cast<UINT32>(Pixel[1]) << 8 | Pixel[2];
  }
}
