// The engine's CHAR16 formatter: every conversion, the bound of the buffer
// (exactly full, one short), status names, and the digit and width helpers.
#include <cstring>
#include <functional>

#include "sim/core/SimCore.h"
#include "tests/engine/SupportFixture.h"

namespace engine_test {
namespace {

using SupportFormatTest = SupportTest;

// Several bytes, such as 0x0D, 0x00 and 0x03, have a leading zero, so the expected texts also show
// that each byte is written with two digits.
const EFI_GUID kGuid = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

// Format receives the buffer and its size in characters, not bytes. Expected serves twice: as the
// text and, through its length, as the count to be returned, which leaves out the terminator.
struct Case {
  const char *What;
  std::function<INTN(CHAR16 *, UINTN)> Format;
  std::u16string Expected;
};

TEST_F(SupportFormatTest, ConversionsWriteTheirTexts) {
  // Some rows fix less usual rules. %S takes a narrow string like %a, a width has no effect on %s,
  // and %r prints an unnamed status in hex. A sign counts towards the width and stands before the
  // zeros, so -42 in %05d gives -0042. An unknown letter is copied without taking an argument, so
  // %q%d with 5 gives q5, and the minus in %- is treated the same way.
  const Case Cases[] = {
      {"plain and %%", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"100%% sure"); },
       u"100% sure"},
      {"%s", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"[%s]", u"wide"); }, u"[wide]"},
      {"%s NULL", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"%s", (CHAR16 *)nullptr); },
       u"(null)"},
      {"%a %S", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"%a-%S", "ab", "cd"); },
       u"ab-cd"},
      {"%c", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"%c%c", u'x', 0x4E2D); },
       u"x\x4E2D"},
      {"%d %i", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"%d %i", -42, 7); }, u"-42 7"},
      {"%d is 32-bit", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"%d", 0xFFFFFFFFu); },
       u"-1"},
      {"%ld", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"%ld", (INT64)-5000000000LL); },
       u"-5000000000"},
      {"%d min", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"%ld", (INT64)INT64_MIN); },
       u"-9223372036854775808"},
      {"%x %X", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"%x %X", 0xBEEF, 0xBEEF); },
       u"beef BEEF"},
      {"%x of -1", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"%x", -1); }, u"ffffffff"},
      {"%lx", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"%lX", 0x123456789AULL); },
       u"123456789A"},
      {"width", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"[%5d][%-]", 42); },
       u"[   42][-]"},
      {"zero pad", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"%02d:%08X", 7, 0xAB); },
       u"07:000000AB"},
      {"zero pad negative", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"%05d", -42); },
       u"-0042"},
      {"star width", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"%*d|%0*x", 4, 1, 3, 10); },
       u"   1|00a"},
      {"strings not padded", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"%8s|", u"ab"); },
       u"ab|"},
      {"%p", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"%p", (VOID *)0xABCDEF0123ULL); },
       u"ABCDEF0123"},
      {"%g", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"%g", &kGuid); },
       u"8be4df61-93ca-11d2-aa0d-00e098032b8c"},
      {"%G", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"%G", &kGuid); },
       u"8BE4DF61-93CA-11D2-AA0D-00E098032B8C"},
      {"%r named", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"%r", EFI_NOT_FOUND); },
       u"EFI_NOT_FOUND"},
      {"%r unnamed", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"%r", EFI_HTTP_ERROR); },
       u"Status Code(23)"},
      {"%r success", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"%r", EFI_SUCCESS); },
       u"EFI_SUCCESS"},
      {"unknown letter", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"%q%d", 5); }, u"q5"},
      {"trailing %", [](CHAR16 *B, UINTN N) { return WideFormatN(B, N, u"ab%"); }, u"ab"},
  };
  for (const Case &C : Cases) {
    CHAR16 Buffer[64];
    // With the buffer full of 0xAA, the text can end only where the formatter wrote a terminator.
    // A stray zero from the stack cannot hide a missing one.
    memset(Buffer, 0xAA, sizeof(Buffer));
    INTN Count = C.Format(Buffer, 64);
    EXPECT_EQ(Text(Buffer), C.Expected) << C.What;
    EXPECT_EQ(Count, (INTN)C.Expected.size()) << C.What;
  }
}

TEST_F(SupportFormatTest, AFormattedLineNeverWritesPastItsBuffer) {
  // "value=1234" is 10 characters: 11 fit exactly, 10 are one short.
  struct Bound {
    UINTN Size;
    std::u16string Expected;
  };
  // The size includes the terminator, so size 7 leaves room for the six characters of "value=" and
  // none of the number. Size 1 gives an empty string, which is still a success with count 0.
  const Bound Bounds[] = {
      {11, u"value=1234"}, {10, u"value=123"}, {1, u""}, {2, u"v"}, {7, u"value="},
  };
  for (const Bound &B : Bounds) {
    CHAR16 Buffer[16];
    for (CHAR16 &C : Buffer) {
      C = u'#';
    }
    INTN Count = WideFormatN(Buffer, B.Size, u"value=%d", 1234);
    // A cut line returns the number of characters stored, not the number the whole text would have
    // needed. Size 10 gives 9, so callers cannot learn the full length from the count.
    EXPECT_EQ(Count, (INTN)B.Expected.size()) << "size " << B.Size;
    EXPECT_EQ(Text(Buffer), B.Expected) << "size " << B.Size;
    // The slots from Size upwards must still hold the filler. For size 10 these are slots 10 to
    // 15, and slot 9 is the last one the formatter may touch, with its terminator.
    for (UINTN I = B.Size; I < 16; I++) {
      EXPECT_EQ(Buffer[I], u'#') << "size " << B.Size << ": wrote past the buffer at " << I;
    }
  }
  // Long strings and GUIDs are cut at the bound as well.
  CHAR16 Small[8];
  // Eight slots take seven characters and the terminator, so the cut falls inside the first GUID
  // field, before its last digit.
  EXPECT_EQ(WideFormatN(Small, 8, u"%g", &kGuid), 7);
  EXPECT_EQ(Text(Small), u"8be4df6");
  // The first string uses six of the seven places, so the second one is cut after its g. The bound
  // holds across conversions, not for each one alone.
  EXPECT_EQ(WideFormatN(Small, 8, u"%s%a", u"abcdef", "ghij"), 7);
  EXPECT_EQ(Text(Small), u"abcdefg");

  // The array form takes its bound from the array.
  CHAR16 Array[5];
  EXPECT_EQ(WideFormat(Array, u"%d", 123456), 4);
  EXPECT_EQ(Text(Array), u"1234");

  // Size 0 is an error and returns -1, while size 1 in the table above returns 0. Callers can tell
  // an unusable buffer from an empty result by this.
  EXPECT_EQ(WideFormatN(Small, 0, u"x"), -1) << "no room for a terminator";
  EXPECT_EQ(WideFormatN(nullptr, 8, u"x"), -1);
  EXPECT_EQ(WideFormatN(Small, 8, nullptr), -1);
}

// WideFormatLineV takes a va_list, so this wrapper turns variadic arguments into one. The count is
// kept in a variable because va_end must run before the function returns.
INTN FormatLine(CHAR16 *Buffer, UINTN Size, const CHAR16 *Format, ...) {
  va_list Args;
  va_start(Args, Format);
  INTN Count = WideFormatLineV(Buffer, Size, Format, Args);
  va_end(Args);
  return Count;
}

TEST_F(SupportFormatTest, ADebugLineThatDoesNotFitEndsInTheOverflowMarker) {
  CHAR16 Buffer[48];
  // The 18 characters are 6 for "short ", 11 for the status name and 1 for the newline. A line
  // that fits gets no marker.
  EXPECT_EQ(FormatLine(Buffer, 48, u"short %r\n", EFI_SUCCESS), 18);
  EXPECT_EQ(Text(Buffer), u"short EFI_SUCCESS\n");

  std::u16string Long(60, u'x');
  EXPECT_EQ(FormatLine(Buffer, 48, u"%s", (const CHAR16 *)Long.c_str()), 47);
  std::u16string Marker = DEBUG_OVERFLOW_MARKER;
  // The marker replaces the tail of the text instead of following it. The total stays at 47
  // characters, and the x characters fill whatever the marker leaves.
  EXPECT_EQ(Text(Buffer), std::u16string(47 - Marker.size(), u'x') + Marker);

  // A buffer smaller than the marker holds as much of it as fits.
  CHAR16 Tiny[6];
  // Of the marker only its first five characters fit before the terminator, and no x is left. The
  // bound wins over a complete marker.
  EXPECT_EQ(FormatLine(Tiny, 6, u"%s", (const CHAR16 *)Long.c_str()), 5);
  EXPECT_EQ(Text(Tiny), u"... D");
}

TEST_F(SupportFormatTest, StatusNamesCoverTheNamedRanges) {
  // Bit 63 marks an error. Bits 62 and 61 select further ranges, each with its own numbering from
  // the low bits.
  const UINT64 B63 = 1ULL << 63, B62 = 1ULL << 62, B61 = 1ULL << 61;
  struct Named {
    EFI_STATUS Status;
    const char *Name; // nullptr: no name
  };
  // The rows sit on the edges of the ranges: with bits 63 and 61 set, 2 has a name and 3 has none,
  // and with bits 63 and 62 set, names begin at 1, so 0 has none. The unassigned codes 29 and 30
  // do have names, which tells them apart from codes past the end of the range.
  const Named Cases[] = {
      {EFI_SUCCESS, "EFI_SUCCESS"},
      {EFI_LOAD_ERROR, "EFI_LOAD_ERROR"},
      {EFI_NOT_FOUND, "EFI_NOT_FOUND"},
      {B63 | 29, "EFI_UNDEFINED_29"},
      {B63 | 30, "EFI_UNDEFINED_30"},
      {EFI_END_OF_FILE, "EFI_END_OF_FILE"},
      {EFI_INVALID_LANGUAGE, nullptr},
      {B63, nullptr},
      {B63 | B61 | 0, "EFI_INTERRUPT_PENDING"},
      {B63 | B61 | 2, "EFI_NOT_AVAILABLE_YET"},
      {B63 | B61 | 3, nullptr},
      {B63 | B62 | 1, "EFI_DBE_EOF"},
      {B63 | B62 | 2, "EFI_DBE_BOF"},
      {B63 | B62 | 0, nullptr},
      {EFI_WARN_UNKNOWN_GLYPH, "EFI_WARN_UNKNOWN_GLYPH"},
      {EFI_WARN_BUFFER_TOO_SMALL, "EFI_WARN_BUFFER_TOO_SMALL"},
      {EFI_WARN_STALE_DATA, nullptr},
      {B61 | 0, "EFI_WARN_INTERRUPT_SOURCE_PENDING"},
      {B61 | 1, "EFI_WARN_INTERRUPT_SOURCE_QUIESCED"},
      {B61 | 2, nullptr},
  };
  for (const Named &C : Cases) {
    const CHAR8 *Name = StatusName(C.Status);
    if (C.Name == nullptr) {
      EXPECT_EQ(Name, nullptr) << std::hex << C.Status;
    } else {
      ASSERT_NE(Name, nullptr) << std::hex << C.Status;
      EXPECT_STREQ(Name, C.Name);
    }
  }
  CHAR16 Buffer[32];
  // The value has a 1 above its low 32 bits, and the range bits 63 and 61 are set too. None of
  // these reach the text, which is 23456789 in hex.
  WideFormatN(Buffer, 32, u"%r", B63 | B61 | 0x123456789ULL);
  EXPECT_EQ(Text(Buffer), u"Status Code(23456789)") << "the low 32 bits";
}

TEST_F(SupportFormatTest, WriteDigitsReversedAndParseFormatWidth) {
  struct Digits {
    UINT64 Value;
    UINTN Radix;
    BOOLEAN Is64;
    std::u16string Reversed;
  };
  // Digits come out lowest first, with a minus sign last. Without Is64 the low 32 bits count, and
  // radix 10 reads them as signed: 0xFFFFFFFF gives "1-", but 4294967295 reversed when Is64 is
  // TRUE. Radix 16 shows no sign, so 0x1FFFFFFFF is cut to eight f digits. The last row is the
  // longest result, 64 binary digits, which the buffer must hold along with a terminator.
  const Digits Cases[] = {
      {0, 10, FALSE, u"0"},
      {1234, 10, FALSE, u"4321"},
      {(UINT64)-12, 10, FALSE, u"21-"},
      {0xFFFFFFFF, 10, FALSE, u"1-"},
      {0xFFFFFFFF, 10, TRUE, u"5927694924"},
      {0xBEEF, 16, FALSE, u"feeb"},
      {0x1FFFFFFFFULL, 16, FALSE, u"ffffffff"},
      {5, 2, FALSE, u"101"},
      {~0ULL, 2, TRUE, std::u16string(64, u'1')},
  };
  for (const Digits &C : Cases) {
    CHAR16 Buffer[WRITE_DIGITS_BUFFER_SIZE];
    CHAR16 *Last = WriteDigitsReversed(C.Value, Buffer, C.Radix, C.Is64);
    ASSERT_NE(Last, nullptr);
    EXPECT_EQ(Text(Buffer), C.Reversed) << C.Value;
    // The returned pointer is the last character written, not the terminator. A caller can walk
    // back from it to Buffer to get the digits in reading order.
    EXPECT_EQ(Last, Buffer + C.Reversed.size() - 1);
  }
  CHAR16 Buffer[WRITE_DIGITS_BUFFER_SIZE];
  // The accepted radices run from 2 to 16. The values just outside give NULL, so a caller must
  // check before walking back from the result.
  EXPECT_EQ(WriteDigitsReversed(1, Buffer, 1, FALSE), nullptr);
  EXPECT_EQ(WriteDigitsReversed(1, Buffer, 17, FALSE), nullptr);

  struct Width {
    const CHAR16 *Text;
    INT32 Value;
    size_t End;
  };
  // End counts the characters consumed. In the second row these are a blank, a tab, the minus and
  // the 7, so 4. A number that is too large is clamped, but its digits are still consumed, so the
  // format text goes on behind them. Without any digit nothing is consumed, not even the blank and
  // the sign of " -".
  const Width Widths[] = {
      {u"12d", 12, 2},
      {u" \t-7x", -7, 4},
      {u"+3", 3, 2},
      {u"99999999999", INT32_MAX, 11},
      {u"-99999999999", INT32_MIN, 12},
      {u"2147483648", INT32_MAX, 10},
      {u"-2147483648", INT32_MIN, 11},
      {u"x", 0, 0},
      {u" -", 0, 0},
  };
  for (const Width &W : Widths) {
    // No row expects 12345, so the rows without digits prove that the function stores 0 itself and
    // does not leave the caller's value alone.
    INT32 Value = 12345;
    const CHAR16 *End = ParseFormatWidth(W.Text, &Value);
    EXPECT_EQ(Value, W.Value) << sim::Utf16ToUtf8(W.Text);
    EXPECT_EQ((size_t)(End - W.Text), W.End) << sim::Utf16ToUtf8(W.Text);
  }
}

} // namespace
} // namespace engine_test
