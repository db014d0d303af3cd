// CHAR16 string routines and the hex conversions of configuration strings:
// byte order, letter case, size checks and the ends of the input.
#include <cstring>

#include "sim/core/SimCore.h"
#include "tests/engine/SupportFixture.h"

namespace engine_test {
namespace {

using SupportStringsTest = SupportTest;

TEST_F(SupportStringsTest, WideStrNCompareComparesAtMostCountCharactersAsUnsigned) {
  struct Case {
    const CHAR16 *A;
    const CHAR16 *B;
    UINTN Count;
    INTN Expected;
  };
  // The result is the difference of the first unequal pair. "ab" against "abc" meets NUL against
  // 'c' and gives -99. 0xFFFF against 'a' gives 65438, where a signed 16-bit compare would give a
  // negative number. A count of 2 stops "abc" and "abd" before they differ.
  const Case Cases[] = {
      {u"abc", u"abd", 3, -1},   {u"abc", u"abd", 2, 0}, {u"abc", u"abc", 10, 0},
      {u"ab", u"abc", 3, -u'c'}, {u"b", u"a", 0, 0},     {u"\xFFFF", u"a", 1, 0xFFFF - u'a'},
      {u"", u"", 5, 0},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(WideStrNCompare(C.A, C.B, C.Count), C.Expected)
        << sim::Utf16ToUtf8(C.A) << " / " << sim::Utf16ToUtf8(C.B) << " n=" << C.Count;
  }
}

TEST_F(SupportStringsTest, WideStrFindAndAppend) {
  struct Case {
    const CHAR16 *String;
    const CHAR16 *Sub;
    long Offset; // -1: not found
  };
  // In "aab" the first try matches one 'a' and then fails, so the search has to restart at the
  // very next character to find "ab" at 1. An empty Sub is found at offset 0, even in an empty
  // string.
  const Case Cases[] = {
      {u"hello world", u"world", 6}, {u"hello", u"", 0},     {u"", u"", 0},   {u"aab", u"ab", 1},
      {u"ab", u"abc", -1},           {u"hello", u"xyz", -1}, {u"", u"a", -1},
  };
  for (const Case &C : Cases) {
    CHAR16 *Found = WideStrFind(C.String, C.Sub);
    long Offset = Found == nullptr ? -1 : (long)(Found - C.String);
    EXPECT_EQ(Offset, C.Offset) << sim::Utf16ToUtf8(C.String) << " / " << sim::Utf16ToUtf8(C.Sub);
  }
  EXPECT_EQ(WideStrFind(nullptr, u"a"), nullptr);
  EXPECT_EQ(WideStrFind(u"a", nullptr), nullptr);

  // WideStrAppend takes no capacity, so the caller must provide the room; "foobar" and its NUL
  // need 7 of these 16 characters.
  CHAR16 Buffer[16] = u"foo";
  EXPECT_EQ(WideStrAppend(Buffer, u"bar"), Buffer);
  EXPECT_EQ(Text(Buffer), u"foobar");
  WideStrAppend(Buffer, u"");
  EXPECT_EQ(Text(Buffer), u"foobar");
  EXPECT_EQ(WideStrAppend(nullptr, u"x"), nullptr);
  // A null source leaves the destination as it is and returns it, whereas a null destination
  // returns null.
  EXPECT_EQ(WideStrAppend(Buffer, nullptr), Buffer);
}

// The digits are read as one number and stored lowest byte first: "1A2" is 0x01A2, giving A2 and
// then 01. An odd digit count rounds up, so three digits need two bytes. Reading stops at the
// first character that is not a digit, such as '&'.
TEST_F(SupportStringsTest, HexStrToBufReversedWritesNumberOrder) {
  struct Case {
    const CHAR16 *Text;
    UINTN Size;
    EFI_STATUS Status;
    // The size is in and out: the capacity goes in, and the bytes needed come back, both on
    // success and when the buffer is too small.
    UINTN SizeOut;
    std::vector<uint8_t> Bytes;
    UINTN Used;
  };
  const Case Cases[] = {
      {u"1A2", 1, EFI_BUFFER_TOO_SMALL, 2, {}, 0},
      {u"1A2", 2, EFI_SUCCESS, 2, {0xA2, 0x01}, 3},
      {u"00ff&WIDTH", 4, EFI_SUCCESS, 2, {0xFF, 0x00}, 4},
      {u"aBcD", 2, EFI_SUCCESS, 2, {0xCD, 0xAB}, 4},
      {u"12345678", 4, EFI_SUCCESS, 4, {0x78, 0x56, 0x34, 0x12}, 8},
      {u"&NAME", 0, EFI_SUCCESS, 0, {}, 0},
  };
  for (const Case &C : Cases) {
    uint8_t Buffer[8];
    // The fill pattern makes a write to a buffer that is too small visible.
    memset(Buffer, 0xEE, sizeof(Buffer));
    UINTN Size = C.Size;
    // Starting at 99 proves that the call stores the count itself, even when it is 0 as for
    // "&NAME".
    UINTN Used = 99;
    // A null buffer is accepted here only with a size of 0 and no digits to store. With a size of
    // 4 it is an invalid argument, as the calls after the loop show.
    EXPECT_EQ(HexStrToBufReversed(C.Size ? Buffer : nullptr, &Size, C.Text, &Used), C.Status)
        << sim::Utf16ToUtf8(C.Text);
    EXPECT_EQ(Size, C.SizeOut) << sim::Utf16ToUtf8(C.Text);
    if (C.Status == EFI_SUCCESS) {
      EXPECT_EQ(std::vector<uint8_t>(Buffer, Buffer + Size), C.Bytes) << sim::Utf16ToUtf8(C.Text);
      EXPECT_EQ(Used, C.Used);
    } else {
      EXPECT_EQ(Buffer[0], 0xEE) << "nothing is written when the buffer is too small";
    }
  }
  UINTN Size = 4;
  EXPECT_EQ(HexStrToBufReversed(nullptr, &Size, u"12", nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(HexStrToBufReversed(nullptr, nullptr, u"12", nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(SupportStringsTest, HexToCharacterConversions) {
  // HexStrToWideStr: four digits per character, either case, a size check in bytes.
  CHAR16 Wide[4] = {};
  // Size is in bytes, not characters: 8 goes in for four characters, and 4 comes back for the two
  // that were decoded.
  UINTN Size = sizeof(Wide);
  UINTN Used = 0;
  ASSERT_EQ(HexStrToWideStr(Wide, &Size, u"00410042&", &Used), EFI_SUCCESS);
  EXPECT_EQ(Size, 4u);
  EXPECT_EQ(Used, 8u);
  // The returned size covers no terminator, so exactly two characters are taken.
  EXPECT_EQ(std::u16string(Wide, 2), u"AB");
  Size = sizeof(Wide);
  ASSERT_EQ(HexStrToWideStr(Wide, &Size, u"00e900E9", nullptr), EFI_SUCCESS);
  EXPECT_EQ(Wide[0], 0xE9);
  EXPECT_EQ(Wide[1], 0xE9);
  // Three bytes hold one character and a half, while the two decoded characters need four.
  Size = 3;
  EXPECT_EQ(HexStrToWideStr(Wide, &Size, u"00410042", nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 4u);

  // ConfigHexToWideStr: stops at a group that is not four digits, or at the capacity.
  struct Case {
    const CHAR16 *Hex;
    UINTN Capacity;
    std::u16string Out;
  };
  // Capacity counts characters including the NUL, so a capacity of 2 leaves room for "A" alone. A
  // group with a bad digit is dropped whole: "0041zz41" gives "A".
  const Case Cases[] = {
      {u"00410042&", 10, u"AB"}, {u"00410042", 2, u"A"}, {u"0041zz41", 10, u"A"},
      {u"004", 10, u""},         {u"", 10, u""},
  };
  for (const Case &C : Cases) {
    CHAR16 Out[10];
    UINTN Written = 99;
    ASSERT_EQ(ConfigHexToWideStr(Out, C.Capacity, C.Hex, &Written), EFI_SUCCESS);
    EXPECT_EQ(Text(Out), C.Out) << sim::Utf16ToUtf8(C.Hex);
    EXPECT_EQ(Written, C.Out.size());
  }
  // A capacity of 0 cannot hold even the NUL, so this is an error and not a shortened result.
  CHAR16 Out[2];
  EXPECT_EQ(ConfigHexToWideStr(Out, 0, u"0041", nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(ConfigHexToWideStr(nullptr, 2, u"0041", nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(SupportStringsTest, BytesToHexKeepTheirOwnOrderAndCase) {
  const uint8_t Bytes[] = {0xA2, 0x01, 0xCD};
  CHAR16 Out[16];
  // The last argument is the number of digits. Bytes A2 01 are the number 0x01A2, and asking for
  // three digits drops the leading zero.
  ASSERT_EQ(BufToHexStrReversed(Out, 16, Bytes, 2, 3), EFI_SUCCESS);
  EXPECT_EQ(Text(Out), u"1A2");
  ASSERT_EQ(BufToHexStrReversed(Out, 16, Bytes, 3, 6), EFI_SUCCESS);
  EXPECT_EQ(Text(Out), u"CD01A2") << "number order, upper case";
  // Six digits and the NUL need seven characters. In the next call two bytes can supply only four
  // digits, so asking for six is refused as well.
  EXPECT_EQ(BufToHexStrReversed(Out, 6, Bytes, 3, 6), EFI_BUFFER_TOO_SMALL) << "no room for NUL";
  EXPECT_EQ(BufToHexStrReversed(Out, 16, Bytes, 2, 6), EFI_BUFFER_TOO_SMALL) << "short input";

  ASSERT_EQ(BufToHexStr(Out, 16, Bytes, 3), EFI_SUCCESS);
  EXPECT_EQ(Text(Out), u"a201cd") << "storage order, lower case";
  EXPECT_EQ(BufToHexStr(Out, 6, Bytes, 3), EFI_BUFFER_TOO_SMALL);
  // With no bytes to convert the input may be null, and a capacity of 1 is enough for the NUL.
  ASSERT_EQ(BufToHexStr(Out, 1, nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(Text(Out), u"");

  // A size of 0 asks for the room needed: two characters give eight digits, which with the NUL
  // make nine characters or 18 bytes. The next call passes that Size straight back in.
  UINTN Size = 0;
  EXPECT_EQ(WideStrToHexStr(nullptr, &Size, u"AB"), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 18u);
  ASSERT_EQ(WideStrToHexStr(Out, &Size, u"AB"), EFI_SUCCESS);
  EXPECT_EQ(Text(Out), u"00410042");
  // Size is changed by each call, so it is set to the full buffer again before it is reused.
  Size = sizeof(Out);
  ASSERT_EQ(WideStrToHexStr(Out, &Size, u"\x00E9"), EFI_SUCCESS);
  EXPECT_EQ(Text(Out), u"00e9") << "lower case";
  Size = sizeof(Out);
  EXPECT_EQ(WideStrToHexStr(Out, &Size, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(SupportStringsTest, ConfigValueToHexWritesNumbersAndStrings) {
  struct Case {
    std::vector<uint8_t> Value;
    std::u16string Hex;
  };
  // The values of 1, 2 and 8 bytes are written as one little-endian number, highest byte first, in
  // upper case: 34 12 gives "1234". The 10-byte values are read as CHAR16 text, four lower-case
  // digits a character, up to a NUL or the end of the data.
  const Case Cases[] = {
      {{0x0A}, u"0A"},
      {{0x34, 0x12}, u"1234"},
      {{1, 2, 3, 4, 5, 6, 7, 0xEF}, u"EF07060504030201"},
      {{'A', 0, 'B', 0, 0, 0, 0, 0, 0, 0}, u"00410042"}, // a string, to its NUL
      {{'A', 0, 'b', 0, 'C', 0, 'D', 0, 0xE9, 0},
       u"00410062004300440"
       u"0E9"}, // no NUL
      {{}, u""},
  };
  for (const Case &C : Cases) {
    CHAR16 *Hex = nullptr;
    UINTN Size = 0;
    ASSERT_EQ(ConfigValueToHex(C.Value.data(), C.Value.size(), &Hex, &Size), EFI_SUCCESS);
    EXPECT_EQ(Text(Hex), C.Hex);
    // The size is in bytes and includes the NUL, so "0A" reports 6. The string belongs to the
    // caller, who has to free it.
    EXPECT_EQ(Size, (C.Hex.size() + 1) * 2);
    FreeAndNull(&Hex);
  }
  CHAR16 *Hex = nullptr;
  // Makes the next allocation fail. The output pointer must then stay null, so that a caller has
  // nothing to free.
  sim::FailAllocation(1);
  const uint8_t One = 1;
  EXPECT_EQ(ConfigValueToHex(&One, 1, &Hex, nullptr), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Hex, nullptr);
}

// Here the pairs are read from the left, so "0a1B" gives 0A and then 1B, the opposite of
// HexStrToBufReversed. The last argument is the number of digits to read.
TEST_F(SupportStringsTest, ConfigHexToBytesReadsStorageOrder) {
  uint8_t Out[4] = {};
  ASSERT_EQ(ConfigHexToBytes(Out, 4, u"0a1B", 4), EFI_SUCCESS);
  EXPECT_EQ(Out[0], 0x0A);
  EXPECT_EQ(Out[1], 0x1B);
  ASSERT_EQ(ConfigHexToBytes(Out, 4, u"abc", 3), EFI_SUCCESS);
  EXPECT_EQ(Out[0], 0xAB);
  EXPECT_EQ(Out[1], 0x0C) << "an odd last digit is a byte of its own";
  // Three digits make two bytes, AB and 0C, so a capacity of 1 is too small.
  EXPECT_EQ(ConfigHexToBytes(Out, 1, u"abc", 3), EFI_BUFFER_TOO_SMALL);
  // The digit count is a promise about the text. A '&' or the NUL inside that count is an error,
  // not an early end.
  EXPECT_EQ(ConfigHexToBytes(Out, 4, u"a&", 2), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ConfigHexToBytes(Out, 4, u"ab", 4), EFI_INVALID_PARAMETER) << "text ends early";
}

TEST_F(SupportStringsTest, ConfigStripValuesTurnsAConfigurationIntoARequest) {
  std::u16string Config = u"GUID=00&NAME=0041&PATH=00&OFFSET=0&WIDTH=4&VALUE=12345678"
                          u"&OFFSET=4&WIDTH=1&VALUE=ff";
  // Each VALUE element goes together with the '&' before it, in place. The copied range has no
  // terminator, so one is added by hand, and the size is passed in bytes.
  std::vector<CHAR16> Buffer(Config.begin(), Config.end());
  Buffer.push_back(0);
  ConfigStripValues(Buffer.data(), Buffer.size() * sizeof(CHAR16));
  EXPECT_EQ(Text(Buffer.data()), u"GUID=00&NAME=0041&PATH=00&OFFSET=0&WIDTH=4&OFFSET=4&WIDTH=1");

  // A buffer without a terminator is walked only as far as its size.
  std::u16string Unterminated = u"&A=1&VALUE=2";
  // The vector holds exactly 12 characters and no NUL, so the size has to stop the walk. Dropping
  // the eight characters of "&VALUE=2" leaves four to compare.
  std::vector<CHAR16> Exact(Unterminated.begin(), Unterminated.end());
  ConfigStripValues(Exact.data(), Exact.size() * sizeof(CHAR16));
  EXPECT_EQ(std::u16string(Exact.data(), 4), u"&A=1");
  ConfigStripValues(nullptr, 10);
}

/// Hex of bytes in storage order, two digits each.
std::u16string HexOf(const std::vector<uint8_t> &Bytes) {
  std::u16string Out;
  const char *Digits = "0123456789abcdef";
  for (uint8_t B : Bytes) {
    // High digit first: 0x7F becomes "7f", the order in which ConfigHexToBytes reads pairs.
    Out += (char16_t)Digits[B >> 4];
    Out += (char16_t)Digits[B & 15];
  }
  return Out;
}

TEST_F(SupportStringsTest, ConfigPathToDevicePathFindsTheHandleOfAWholePathOnly) {
  EFI_GUID Vendor = {0x11112222, 0x3333, 0x4444, {5, 6, 7, 8, 9, 10, 11, 12}};
  std::vector<uint8_t> Path = sim::MakeDevicePath({sim::VendorNode(Vendor)});
  EFI_HANDLE Driver = nullptr;
  // Installing a protocol keeps the pointer, not a copy, so Path must stay alive and unmoved until
  // it is uninstalled at the end of the test.
  ASSERT_EQ(Bs->InstallProtocolInterface(&Driver, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                         Path.data()),
            EFI_SUCCESS);
  const std::u16string Head = u"GUID=000102030405060708090a0b0c0d0e0f&NAME=0041";

  EFI_HANDLE Found = nullptr;
  // The elements after PATH check that the path text ends at the next '&'.
  std::u16string Good = Head + u"&PATH=" + HexOf(Path) + u"&OFFSET=0&WIDTH=1";
  ASSERT_EQ(ConfigPathToDevicePath((const CHAR16 *)Good.c_str(), &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, Driver);

  // A single node without the end node that closes a whole path.
  std::vector<uint8_t> NoEnd = sim::VendorNode(Vendor);
  std::vector<uint8_t> TooLong = Path;
  // Byte 2 of a node is the low byte of its length, and byte 0 is its type.
  TooLong[2] = 200; // first node claims more bytes than were decoded
  std::vector<uint8_t> BadType = Path;
  BadType[0] = 0x09;
  struct Case {
    const char *What;
    std::u16string Config;
  };
  // The failures follow the steps of the lookup: finding the element, decoding it, checking the
  // nodes and searching for a handle. "7fff" decodes to two bytes, less than the 4-byte header of
  // a node.
  const Case Cases[] = {
      {"no PATH", Head},
      {"PATH not after '&'", u"PATH=" + HexOf(Path)},
      {"under 4 bytes", Head + u"&PATH=7fff"},
      {"first node too long", Head + u"&PATH=" + HexOf(TooLong)},
      {"unknown node type", Head + u"&PATH=" + HexOf(BadType)},
      {"no end node", Head + u"&PATH=" + HexOf(NoEnd)},
      {"no handle carries it",
       Head + u"&PATH=" + HexOf(sim::MakeDevicePath({sim::FilePathNode(u"x")}))},
  };
  for (const Case &C : Cases) {
    Found = nullptr;
    EXPECT_EQ(ConfigPathToDevicePath((const CHAR16 *)C.Config.c_str(), &Found), EFI_NOT_FOUND)
        << C.What;
    // Checked in each round, so a leaked block is reported with the case that caused it.
    EXPECT_EQ(sim::Pool().Blocks, 0u) << C.What << ": the decoded path is freed";
  }
  EXPECT_EQ(ConfigPathToDevicePath(nullptr, &Found), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ConfigPathToDevicePath((const CHAR16 *)Good.c_str(), nullptr), EFI_INVALID_PARAMETER);
  // The interface has to go before the local Path does, or the handle would be left pointing at
  // released memory.
  EXPECT_EQ(Bs->UninstallProtocolInterface(Driver, &gEfiDevicePathProtocolGuid, Path.data()),
            EFI_SUCCESS);
}

} // namespace
} // namespace engine_test
