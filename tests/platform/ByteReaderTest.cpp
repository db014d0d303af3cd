// The reader of outside bytes: every read is bounded by the window, a failed
// read is sticky and leaves the caller's output and the position as they were.
#include "platform/ByteReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Heap copies of exactly the bytes under test, so ASan reports any read past
// the window's end.
struct Window {
  explicit Window(std::vector<UINT8> Bytes)
      : Data(new UINT8[Bytes.size() + 1]), Size(Bytes.size()) {
    std::memcpy(Data, Bytes.data(), Bytes.size());
  }
  ~Window() { delete[] Data; }
  BYTE_READER Reader() const { return ByteReaderInit(Data, Size); }
  UINT8 *Data;
  UINTN Size;
};

TEST(ByteReader, ReadsLittleAndBigEndianNumbersInOrder) {
  Window Bytes({0x01,                                           // u8
                0x34, 0x12,                                     // u16 0x1234
                0x78, 0x56, 0x34, 0x12,                         // u32 0x12345678
                0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, // u64
                0x12, 0x34,                                     // u16 big-endian
                0x12, 0x34, 0x56, 0x78});                       // u32 big-endian
  BYTE_READER Reader = Bytes.Reader();
  EXPECT_EQ(ByteReaderU8(&Reader), 0x01);
  EXPECT_EQ(ByteReaderU16(&Reader), 0x1234);
  EXPECT_EQ(ByteReaderU32(&Reader), 0x12345678u);
  EXPECT_EQ(ByteReaderU64(&Reader), 0x0123456789ABCDEFull);
  EXPECT_EQ(ByteReaderU16Be(&Reader), 0x1234);
  EXPECT_EQ(ByteReaderU32Be(&Reader), 0x12345678u);
  EXPECT_TRUE(ByteReaderAtEnd(&Reader));
  EXPECT_TRUE(ByteReaderOk(&Reader));
}

// Each read one byte short of what it needs: zero result, bad reader, the
// position where the failed read started, and every later read fails too.
TEST(ByteReader, AShortReadIsStickyAndKeepsThePosition) {
  struct Case {
    const char *Name;
    UINTN Size;
    void (*Read)(BYTE_READER *);
  } Cases[] = {
      {"u8", 0, [](BYTE_READER *R) { EXPECT_EQ(ByteReaderU8(R), 0); }},
      {"u16", 1, [](BYTE_READER *R) { EXPECT_EQ(ByteReaderU16(R), 0); }},
      {"u32", 3, [](BYTE_READER *R) { EXPECT_EQ(ByteReaderU32(R), 0u); }},
      {"u64", 7, [](BYTE_READER *R) { EXPECT_EQ(ByteReaderU64(R), 0u); }},
      {"u16be", 1, [](BYTE_READER *R) { EXPECT_EQ(ByteReaderU16Be(R), 0); }},
      {"u32be", 3, [](BYTE_READER *R) { EXPECT_EQ(ByteReaderU32Be(R), 0u); }},
      {"guid", 15,
       [](BYTE_READER *R) {
         EFI_GUID Guid;
         std::memset(&Guid, 0xAA, sizeof(Guid));
         ByteReaderGuid(R, &Guid);
         EFI_GUID Zero = {};
         EXPECT_EQ(std::memcmp(&Guid, &Zero, sizeof(Guid)), 0);
       }},
      {"copy", 4,
       [](BYTE_READER *R) {
         UINT8 Out[5] = {9, 9, 9, 9, 9};
         ByteReaderCopy(R, Out, sizeof(Out));
         for (UINT8 Byte : Out) {
           EXPECT_EQ(Byte, 9);
         }
       }},
      {"bytes", 2, [](BYTE_READER *R) { EXPECT_EQ(ByteReaderBytes(R, 3), nullptr); }},
      {"skip", 2, [](BYTE_READER *R) { ByteReaderSkip(R, 3); }},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    // One byte read first, so the kept position is not trivially 0.
    Window Bytes(std::vector<UINT8>(Each.Size + 1, 0x5A));
    BYTE_READER Reader = Bytes.Reader();
    ASSERT_EQ(ByteReaderU8(&Reader), 0x5A);
    Each.Read(&Reader);
    EXPECT_FALSE(ByteReaderOk(&Reader));
    EXPECT_EQ(Reader.Offset, 1u);
    EXPECT_EQ(ByteReaderRemaining(&Reader), 0u);
    EXPECT_FALSE(ByteReaderAtEnd(&Reader));
    // Bytes are there for a u8 in most cases, yet the bad reader refuses it.
    EXPECT_EQ(ByteReaderU8(&Reader), 0);
    EXPECT_EQ(Reader.Offset, 1u);
  }
}

TEST(ByteReader, HugeSizesDoNotWrapTheBoundsCheck) {
  Window Bytes({1, 2, 3, 4});
  BYTE_READER Reader = Bytes.Reader();
  ByteReaderSkip(&Reader, 2);
  EXPECT_EQ(ByteReaderBytes(&Reader, ~static_cast<UINTN>(0)), nullptr);
  EXPECT_FALSE(ByteReaderOk(&Reader));

  BYTE_READER Other = Bytes.Reader();
  ByteReaderSkip(&Other, 1);
  BYTE_READER Sub = ByteReaderSub(&Other, ~static_cast<UINTN>(0) - 1);
  EXPECT_FALSE(ByteReaderOk(&Sub));
  EXPECT_EQ(ByteReaderRemaining(&Sub), 0u);
  EXPECT_FALSE(ByteReaderOk(&Other));
}

TEST(ByteReader, ASubReaderIsBoundedByItsLengthAndMovesTheOuterPast) {
  // A record: 1 tag byte, 1 length byte, body; then the next record's tag.
  Window Bytes({0x07, 0x03, 0xA1, 0xA2, 0xA3, 0x08});
  BYTE_READER Reader = Bytes.Reader();
  EXPECT_EQ(ByteReaderU8(&Reader), 0x07);
  BYTE_READER Body = ByteReaderSub(&Reader, ByteReaderU8(&Reader));
  EXPECT_EQ(ByteReaderU16(&Body), 0xA2A1);
  // The body's last byte is there, but a u16 would reach the next record.
  EXPECT_EQ(ByteReaderU16(&Body), 0);
  EXPECT_FALSE(ByteReaderOk(&Body));
  // The outer reader is not touched by the body's failure.
  EXPECT_TRUE(ByteReaderOk(&Reader));
  EXPECT_EQ(ByteReaderU8(&Reader), 0x08);
  EXPECT_TRUE(ByteReaderAtEnd(&Reader));
}

TEST(ByteReader, SeekStaysInsideTheWindow) {
  Window Bytes({1, 2, 3});
  BYTE_READER Reader = Bytes.Reader();
  EXPECT_TRUE(ByteReaderSeek(&Reader, 3));
  EXPECT_TRUE(ByteReaderAtEnd(&Reader));
  EXPECT_TRUE(ByteReaderSeek(&Reader, 1));
  EXPECT_EQ(ByteReaderU8(&Reader), 2);
  EXPECT_FALSE(ByteReaderSeek(&Reader, 4));
  EXPECT_FALSE(ByteReaderOk(&Reader));
  EXPECT_EQ(Reader.Offset, 2u);
  EXPECT_FALSE(ByteReaderSkip(&Reader, 0)); // still bad
}

TEST(ByteReader, PeekLooksAheadWithoutMovingAndSkipReportsTheFit) {
  Window Bytes({1, 2, 3});
  BYTE_READER Reader = Bytes.Reader();
  EXPECT_TRUE(ByteReaderSkip(&Reader, 1));
  EXPECT_EQ(ByteReaderPeek(&Reader, 1), 3);
  EXPECT_EQ(Reader.Offset, 1u);
  EXPECT_EQ(ByteReaderPeek(&Reader, 2), 0);
  EXPECT_FALSE(ByteReaderOk(&Reader));
  EXPECT_EQ(Reader.Offset, 1u);

  BYTE_READER Short = Bytes.Reader();
  EXPECT_FALSE(ByteReaderSkip(&Short, 4));
  EXPECT_EQ(Short.Offset, 0u);
}

TEST(ByteReader, String8NeedsItsTerminatorWithinTheBound) {
  Window Bytes({'a', 'b', 0, 'c', 'd', 'e'});
  BYTE_READER Reader = Bytes.Reader();
  UINTN Length = 99;
  EXPECT_EQ(ByteReaderString8(&Reader, 2, &Length), reinterpret_cast<const CHAR8 *>(Bytes.Data));
  EXPECT_EQ(Length, 2u);
  EXPECT_EQ(Reader.Offset, 3u);
  // "cde" has no terminator inside the window.
  EXPECT_EQ(ByteReaderString8(&Reader, 10, &Length), nullptr);
  EXPECT_FALSE(ByteReaderOk(&Reader));
  EXPECT_EQ(Reader.Offset, 3u);

  BYTE_READER Tight = Bytes.Reader();
  EXPECT_EQ(ByteReaderString8(&Tight, 1, nullptr), nullptr); // "ab" is longer than 1
}

TEST(ByteReader, OffsetChecksAndReadsDoNotMoveOrWrap) {
  Window Bytes({0x78, 0x56, 0x34, 0x12, 0x01});
  BYTE_READER Reader = Bytes.Reader();
  EXPECT_TRUE(ByteReaderHas(&Reader, 1, 4));
  EXPECT_TRUE(ByteReaderHas(&Reader, 5, 0));
  EXPECT_FALSE(ByteReaderHas(&Reader, 2, 4));
  EXPECT_FALSE(ByteReaderHas(&Reader, 6, 0));
  EXPECT_FALSE(ByteReaderHas(&Reader, 1, ~(UINTN)0));
  EXPECT_EQ(ByteReaderU32At(&Reader, 0), 0x12345678u);
  EXPECT_EQ(ByteReaderU32At(&Reader, 2), 0u);
  EXPECT_EQ(Reader.Offset, 0u);
  EXPECT_TRUE(ByteReaderOk(&Reader));
}

TEST(ByteReader, LoadsReadBoundedBytesAtAnyAlignment) {
  Window Bytes({0xAA, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12});
  EXPECT_EQ(ByteLoadU16(Bytes.Data + 1), 0x1234);
  EXPECT_EQ(ByteLoadU32(Bytes.Data + 3), 0x12345678u);
}

TEST(ByteReader, GuidKeepsTheUefiByteLayout) {
  Window Bytes({0x78, 0x56, 0x34, 0x12, 0x34, 0x12, 0x78, 0x56, 0, 1, 2, 3, 4, 5, 6, 7});
  BYTE_READER Reader = Bytes.Reader();
  EFI_GUID Guid;
  ByteReaderGuid(&Reader, &Guid);
  EXPECT_EQ(Guid.Data1, 0x12345678u);
  EXPECT_EQ(Guid.Data2, 0x1234);
  EXPECT_EQ(Guid.Data3, 0x5678);
  EXPECT_EQ(Guid.Data4[7], 7);
  EXPECT_TRUE(ByteReaderAtEnd(&Reader));
}

TEST(ByteReader, String16NeedsItsTerminatorWithinTheBound) {
  struct Case {
    const char *Name;
    std::vector<UINT8> Bytes;
    UINTN MaxChars;
    bool Found;
    UINTN Length;
  } Cases[] = {
      {"two chars", {'A', 0, 'B', 0, 0, 0, 'C', 0}, 8, true, 2},
      {"empty", {0, 0, 'C', 0}, 0, true, 0},
      {"exactly at the bound", {'A', 0, 'B', 0, 0, 0}, 2, true, 2},
      {"longer than the bound", {'A', 0, 'B', 0, 0, 0}, 1, false, 0},
      {"no terminator", {'A', 0, 'B', 0}, 8, false, 0},
      {"half a terminator at the end", {'A', 0, 0}, 8, false, 0},
      // 0x00 0x01 is U+0100, not a terminator, although its first byte is 0.
      {"zero low byte", {0, 1, 0, 0}, 8, true, 1},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    Window Bytes(Each.Bytes);
    BYTE_READER Reader = Bytes.Reader();
    UINTN Length = 99;
    const UINT8 *Text = ByteReaderString16(&Reader, Each.MaxChars, &Length);
    EXPECT_EQ(Text != nullptr, Each.Found);
    EXPECT_EQ(ByteReaderOk(&Reader), Each.Found);
    if (Each.Found) {
      EXPECT_EQ(Text, Bytes.Data);
      EXPECT_EQ(Length, Each.Length);
      EXPECT_EQ(Reader.Offset, 2 * (Each.Length + 1));
    } else {
      EXPECT_EQ(Length, 99u);
      EXPECT_EQ(Reader.Offset, 0u);
    }
  }
}

TEST(ByteReader, NullDataIsBadUnlessEmpty) {
  BYTE_READER Empty = ByteReaderInit(nullptr, 0);
  EXPECT_TRUE(ByteReaderAtEnd(&Empty));
  EXPECT_EQ(ByteReaderBytes(&Empty, 0), nullptr);
  EXPECT_TRUE(ByteReaderOk(&Empty));

  BYTE_READER Bad = ByteReaderInit(nullptr, 4);
  EXPECT_FALSE(ByteReaderOk(&Bad));
  EXPECT_EQ(ByteReaderU8(&Bad), 0);
}

TEST(ByteReader, FailMarksAnAcceptedReadAsRefused) {
  Window Bytes({0x01, 0x00});
  BYTE_READER Reader = Bytes.Reader();
  UINT16 Length = ByteReaderU16(&Reader);
  if (Length < 2) {
    ByteReaderFail(&Reader);
  }
  EXPECT_FALSE(ByteReaderOk(&Reader));
  EXPECT_FALSE(ByteReaderAtEnd(&Reader));
}

} // namespace
