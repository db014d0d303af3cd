// The JPEG building blocks' fast paths against their defining forms: the
// lookahead decode against reading a bit at a time and searching the list,
// the block transform against sixteen one-dimensional ones, the colour row
// against the per-sample conversion, the RGB working rows against the pixels' bytes. Each must
// agree bit for bit, damaged and extreme input included, since the decoders' output is defined by
// the slow forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "boot/image/JpegCodec.h"

namespace {

struct Random {
  uint32_t Seed;
  uint32_t Next() {
    Seed = Seed * 1103515245 + 12345;
    return Seed >> 8;
  }
  int Range(int Low, int High) { return Low + int(Next() % uint32_t(High - Low + 1)); }
};

/// The entropy-coded data as the decoders define it, one bit at a time.
struct ByteReader {
  const std::vector<uint8_t> &Data;
  size_t Offset = 0;
  int Current = 0, Used = 8;
  bool Failed = false;
  uint8_t Take() {
    if (Offset >= Data.size()) {
      Failed = true;
      return 0;
    }
    return Data[Offset++];
  }
  uint32_t Bit() {
    if (Used == 8) {
      uint8_t Byte = Take();
      if (Byte == 0xFF && Take() != 0x00) {
        Byte = Take();
      }
      Current = Byte;
      Used = 0;
    }
    return (Current >> (7 - Used++)) & 1;
  }
  /// The list walk: after each bit, an entry of that length and code.
  bool Symbol(const std::vector<UINT16> &List, int32_t *Value, uint8_t *Symbol) {
    uint32_t Code = 0;
    for (uint32_t Length = 1; Length <= 16; Length++) {
      Code = (Code << 1) | Bit();
      if (Failed) {
        return false;
      }
      for (size_t Entry = 0; List[Entry] <= Length; Entry += 3) {
        if (List[Entry] == Length && List[Entry + 1] == Code) {
          *Symbol = uint8_t(List[Entry + 2]);
          uint32_t Size = *Symbol & 0xF;
          int32_t Bits = 0;
          for (uint32_t I = 0; I < Size; I++) {
            Bits = (Bits << 1) | int32_t(Bit());
          }
          if (Size > 0 && ((Bits >> (Size - 1)) & 1) == 0) {
            Bits -= (1 << Size) - 1;
          }
          *Value = Bits;
          return !Failed;
        }
      }
    }
    return false;
  }
};

/// A DHT table (class/id byte, 16 counts, values) whose codes fill lengths
/// 1-16 as Counts says, values 0, 1, 2 ...
std::vector<uint8_t> HuffmanTable(const std::vector<uint8_t> &Counts) {
  std::vector<uint8_t> Table = {0x00};
  Table.insert(Table.end(), Counts.begin(), Counts.end());
  unsigned Total = 0;
  for (uint8_t Count : Counts) {
    Total += Count;
  }
  for (unsigned Value = 0; Value < Total; Value++) {
    Table.push_back(uint8_t(Value * 37 + 5)); // every size of value bits
  }
  return Table;
}

TEST(JpegCodecTest, LookupDecodesAsTheBitWalk) {
  struct Case {
    const char *Name;
    std::vector<uint8_t> Counts;
  };
  const std::vector<Case> Cases = {
      {"luminance DC", {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"luminance AC", {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D}},
      {"one code of each length", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"only long codes", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200}},
      {"an all-ones code", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  Random Rng{7};
  for (const Case &C : Cases) {
    std::vector<uint8_t> Table = HuffmanTable(C.Counts);
    std::vector<UINT16> List(3 * (Table.size() - 17) + 1);
    JpegBuildHuffmanTable(List.data(), Table.data());
    JPEG_HUFFMAN_LOOKUP Lookup;
    JpegBuildHuffmanLookup(&Lookup, List.data());
    for (int Trial = 0; Trial < 40; Trial++) {
      // Random bytes with stuffing, markers inside the data and an end at any point.
      std::vector<uint8_t> Data;
      int Length = Rng.Range(0, 300);
      for (int I = 0; I < Length; I++) {
        int Kind = Rng.Range(0, 20);
        if (Kind == 0) {
          Data.insert(Data.end(), {0xFF, 0x00});
        } else if (Kind == 1) {
          Data.insert(Data.end(), {0xFF, uint8_t(0xD0 + Rng.Range(0, 7))});
        } else {
          Data.push_back(uint8_t(Rng.Next()));
        }
      }
      ByteReader Want{Data};
      JPEG_BIT_READER Reader;
      JpegBitReaderInit(&Reader, Data.data(), Data.size());
      for (int Symbols = 0;; Symbols++) {
        int32_t WantValue = 0, GotValue = 0;
        uint8_t WantSymbol = 0, GotSymbol = 0;
        bool WantOk = Want.Symbol(List, &WantValue, &WantSymbol);
        bool GotOk = JpegDecodeSymbol(&Reader, &Lookup, &GotValue, &GotSymbol) != FALSE;
        ASSERT_EQ(GotOk, WantOk) << C.Name << " trial " << Trial << " symbol " << Symbols;
        if (!WantOk) {
          break;
        }
        ASSERT_EQ(GotSymbol, WantSymbol) << C.Name << " trial " << Trial << " symbol " << Symbols;
        ASSERT_EQ(GotValue, WantValue) << C.Name << " trial " << Trial << " symbol " << Symbols;
        // Where a byte reader stands is where a restart marker is looked for.
        ASSERT_EQ(JpegBitReaderPosition(&Reader), Want.Offset)
            << C.Name << " trial " << Trial << " symbol " << Symbols;
      }
    }
  }
}

TEST(JpegCodecTest, ReaderRestartsWhereItIsSent) {
  // 0xA5, then FF 00 (data FF), then a marker whose next byte is data: 0x3C.
  const std::vector<uint8_t> Data = {0xA5, 0xFF, 0x00, 0xFF, 0xD3, 0x3C, 0x81};
  std::vector<UINT16> List = {1, 0, 0x08, 1, 1, 0x08, 17}; // "0" or "1", then 8 value bits
  JPEG_HUFFMAN_LOOKUP Lookup;
  JpegBuildHuffmanLookup(&Lookup, List.data());
  JPEG_BIT_READER Reader;
  JpegBitReaderInit(&Reader, Data.data(), Data.size());
  INT32 Value;
  UINT8 Symbol;
  ASSERT_TRUE(JpegDecodeSymbol(&Reader, &Lookup, &Value, &Symbol)); // 9 bits: A5 and FF's top
  EXPECT_EQ(Value, 0x4B - 0xFF) << "bits 0100 1011: top bit clear, a negative value";
  EXPECT_EQ(JpegBitReaderPosition(&Reader), 3u) << "past FF 00, the byte in use";
  JpegBitReaderSeek(&Reader, 5);
  ASSERT_TRUE(JpegDecodeSymbol(&Reader, &Lookup, &Value, &Symbol));
  EXPECT_EQ(Value, 0x79 - 0xFF) << "0x3C 0x81 from bit 1";
  EXPECT_EQ(JpegBitReaderPosition(&Reader), 7u);
  EXPECT_FALSE(JpegDecodeSymbol(&Reader, &Lookup, &Value, &Symbol)) << "runs past the end";
}

void ReferenceIdct(INT16 *Block) {
  for (int Row = 0; Row < 8; Row++) {
    JpegInverseDct8(Block + Row * 8, 1);
  }
  for (int Column = 0; Column < 8; Column++) {
    JpegInverseDct8(Block + Column, 8);
  }
}

TEST(JpegCodecTest, BlockTransformIsRowsThenColumns) {
  Random Rng{99};
  // Shapes the fast paths take apart: only a DC, only the first row, rows
  // holding only their first value, sparse and dense blocks, values whose
  // products wrap in 32 bits.
  enum Shape { DcOnly, FirstRow, FirstColumn, Sparse, Dense, Extreme, ShapeCount };
  for (int Trial = 0; Trial < 600; Trial++) {
    Shape Kind = Shape(Trial % ShapeCount);
    INT16 Block[64] = {};
    for (int Index = 0; Index < 64; Index++) {
      int Row = Index / 8, Column = Index % 8;
      bool Used = Kind == DcOnly        ? Index == 0
                  : Kind == FirstRow    ? Row == 0
                  : Kind == FirstColumn ? Column == 0
                  : Kind == Sparse      ? Rng.Range(0, 9) == 0
                                        : true;
      if (Used) {
        Block[Index] = INT16(Kind == Extreme ? Rng.Range(-32768, 32767) : Rng.Range(-2000, 2000));
      }
    }
    INT16 Want[64];
    std::copy(Block, Block + 64, Want);
    ReferenceIdct(Want);
    JpegInverseDctBlock(Block);
    for (int Index = 0; Index < 64; Index++) {
      ASSERT_EQ(Block[Index], Want[Index]) << "trial " << Trial << " sample " << Index;
    }
  }
}

TEST(JpegCodecTest, ColourRowIsThePerSampleConversion) {
  Random Rng{3};
  // Around the edges of the 16-bit way (+-8192) and the whole 16-bit range.
  const std::vector<std::pair<int, int>> Ranges = {
      {-300, 300}, {-8192, 8191}, {-8193, 8192}, {-32768, 32767}, {8190, 8193}};
  for (auto [Low, High] : Ranges) {
    for (size_t Count : {size_t(64), size_t(13), size_t(8), size_t(1)}) {
      std::vector<INT16> Y(Count), Cb(Count), Cr(Count);
      for (size_t I = 0; I < Count; I++) {
        Y[I] = INT16(Rng.Range(Low, High));
        Cb[I] = INT16(Rng.Range(Low, High));
        Cr[I] = INT16(Rng.Range(Low, High));
      }
      std::vector<UINT32> Pixels(Count);
      JpegYCbCrToRgbRow(Y.data(), Cb.data(), Cr.data(), Pixels.data(), Count);
      for (size_t I = 0; I < Count; I++) {
        ASSERT_EQ(Pixels[I], JpegYCbCrToRgb(Y[I], Cb[I], Cr[I]))
            << "Y " << Y[I] << " Cb " << Cb[I] << " Cr " << Cr[I];
      }
    }
  }
}

TEST(JpegCodecTest, RgbRowsAreThePixelsBytesAndBack) {
  Random Rng{5};
  // Two rows of a block (a stride longer than the row) and counts around the groups of four.
  for (size_t Count : {size_t(1), size_t(3), size_t(4), size_t(7), size_t(8), size_t(13)}) {
    const size_t Stride = Count + 3;
    std::vector<UINT32> Pixels(2 * Stride);
    for (UINT32 &Pixel : Pixels) {
      Pixel = UINT32(Rng.Range(0, 0xFFFFFF));
    }
    // Each row's bytes end where the next begins, with one guard byte after the last.
    std::vector<UINT8> Bytes(2 * 3 * Count + 1, 0xA5);
    JpegPixelsToRgbBytes(Pixels.data(), Stride, Bytes.data(), 3 * Count, Count, 2);
    EXPECT_EQ(Bytes.back(), 0xA5) << Count << ": nothing past the last row";
    for (size_t Row = 0; Row < 2; Row++) {
      for (size_t I = 0; I < Count; I++) {
        UINT32 Pixel = Pixels[Row * Stride + I];
        const UINT8 *At = &Bytes[3 * (Row * Count + I)];
        ASSERT_EQ(At[0] << 16 | At[1] << 8 | At[2], int(Pixel)) << Count << " " << Row << " " << I;
      }
      // Read back from a buffer of exactly the row's bytes: a read past them is an overread.
      std::vector<UINT8> Exact(Bytes.begin() + long(3 * Row * Count),
                               Bytes.begin() + long(3 * (Row + 1) * Count));
      std::vector<UINT32> Back(Count);
      JpegRgbBytesToPixels(Exact.data(), Back.data(), Count);
      for (size_t I = 0; I < Count; I++) {
        ASSERT_EQ(Back[I], 0xFF000000u | Pixels[Row * Stride + I]) << Count << " " << I;
      }
    }
  }
}

} // namespace
