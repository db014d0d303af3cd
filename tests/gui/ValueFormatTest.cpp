// Value formatting and parsing: the texts controls show for each value
// kind, typed text read back, and the number lengths, over tables of cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "gui/controls/ValueFormat.h"
#include "platform/Memory.h"
#include "sim/core/SimCore.h"
#include "tests/gui/GuiFixture.h"

namespace {

using guitest::GuiTest;

class ValueFormatTest : public GuiTest {};

// Copies the text and frees the pool block, so a test owns no memory after the call. A null text
// becomes "<null>", which keeps it apart from a text that is present but empty.
std::u16string Take(CHAR16 *Text) {
  std::u16string Result = Text != nullptr ? std::u16string(Text) : u"<null>";
  FreeAndNull(&Text);
  return Result;
}

std::u16string Format(const void *Value, UINT32 Kind, UINT8 Flags) {
  // The pointer starts as 1, not null, so "<null>" in a result means FormatValue itself stored
  // null; an output it left alone would send Take to address 1.
  CHAR16 *Text = reinterpret_cast<CHAR16 *>(1);
  FormatValue(nullptr, Value, &Text, Kind, Flags);
  return Take(Text);
}

TEST_F(ValueFormatTest, NumbersByKindAndDisplay) {
  const INT8 MinusOne8 = -1;
  const UINT8 U8 = 200;
  const INT16 I16 = -300;
  const UINT32 U32 = 4000000000u;
  const UINT64 Hex = 0xFF;
  const UINT64 Top = UINT64_MAX;
  // This is 9223372036854775813, just above INT64_MAX, so it shows as a positive number only if
  // the formatter treats the value as unsigned.
  const UINT64 AboveHalf = (1ull << 63) + 5;
  const INT64 Lowest = INT64_MIN;
  // The flags choose how the number is read: 0 as signed, 16 as unsigned, 32 as upper-case
  // hexadecimal, and 48 gives an empty text. All 64 bits set is therefore "-1" with 0 but
  // "18446744073709551615" with 16. The 8-bit -1 is widened with its sign before it is shown in
  // hexadecimal, hence sixteen F digits instead of two.
  struct Case {
    const void *Value;
    UINT32 Kind;
    UINT8 Flags;
    const char16_t *Text;
  } Cases[] = {
      {&MinusOne8, VALUE_KIND_I8, 0, u"-1"},
      {&U8, VALUE_KIND_U8, 0, u"200"},
      {&I16, VALUE_KIND_I16, 0, u"-300"},
      {&U32, VALUE_KIND_U32, 0, u"4000000000"},
      {&Hex, VALUE_KIND_U64, 32, u"FF"},
      {&Hex, VALUE_KIND_U64, 48, u""},
      {&Top, VALUE_KIND_U64, 16, u"18446744073709551615"},
      {&AboveHalf, VALUE_KIND_U64, 16, u"9223372036854775813"},
      {&Top, VALUE_KIND_U64, 0, u"-1"},
      {&Top, VALUE_KIND_U64, 32, u"FFFFFFFFFFFFFFFF"},
      {&Lowest, VALUE_KIND_I64, 0, u"-9223372036854775808"},
      {&MinusOne8, VALUE_KIND_I8, 32, u"FFFFFFFFFFFFFFFF"},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Format(C.Value, C.Kind, C.Flags), C.Text)
        << "kind " << C.Kind << " flags " << (int)C.Flags;
  }
}

TEST_F(ValueFormatTest, TextsFlagsDatesAndTimes) {
  // The bytes hold the year in the first two, then month, day, hour, minute and second in one byte
  // each. The year is copied with memcpy because a byte array need not be aligned for a 16-bit
  // store.
  UINT8 Time[16] = {};
  const UINT16 Year = 2024;
  std::memcpy(Time, &Year, 2);
  Time[2] = 3;
  Time[3] = 7;
  Time[4] = 9;
  Time[5] = 5;
  Time[6] = 30;
  EXPECT_EQ(Format(Time, VALUE_KIND_DATE, 0), u"03/07/2024");
  EXPECT_EQ(Format(Time, VALUE_KIND_TIME, 0), u"09:05:30");
  EXPECT_EQ(Format(Time, VALUE_KIND_SHORT_TIME, 0), u"09:05");
  // A year past 9999 is cut at the text's length.
  const UINT16 Far = 12345;
  std::memcpy(Time, &Far, 2);
  EXPECT_EQ(Format(Time, VALUE_KIND_DATE, 0), u"03/07/1234");
  // A flag is reduced to zero or not zero: 5 shows as "1", not as "5".
  const UINT8 On = 5, Off = 0;
  EXPECT_EQ(Format(&On, VALUE_KIND_FLAG, 0), u"1");
  EXPECT_EQ(Format(&Off, VALUE_KIND_FLAG, 0), u"0");
  // For these kinds the value is the string itself. Take frees the result, so it has to be a pool
  // copy and not the literal that was passed in.
  for (UINT32 Kind : {105u, 106u, 114u, 115u}) {
    EXPECT_EQ(Format(u"Boot", Kind, 0), u"Boot");
  }
  // A kind without a text and a null value both set the output to null.
  EXPECT_EQ(Format(&On, 117, 0), u"<null>");
  EXPECT_EQ(Format(nullptr, VALUE_KIND_U8, 0), u"<null>");
}

TEST_F(ValueFormatTest, ParsingByDisplay) {
  // Null marks the texts that must give no value. With 32 a single wrong digit rejects the whole
  // text, as in "1G", while decimal reading skips the leading blank and stops at the first
  // non-digit, so " -12abc" gives -12. An empty hexadecimal text is a real zero in its own
  // allocation, not null.
  struct Case {
    const char16_t *Text;
    UINT8 Flags;
    bool Null;
    UINT64 Value;
  } Cases[] = {
      {u"1A", 32, false, 26},
      {u"1a", 32, false, 26},
      {u"1G", 32, true, 0},
      {u"", 32, false, 0},
      {u" -12abc", 0, false, (UINT64)-12},
      {u"+7", 16, false, 7},
      {u"18446744073709551615", 16, false, UINT64_MAX},
      {u"9223372036854775813", 16, false, (1ull << 63) + 5},
      {u"FFFFFFFFFFFFFFFF", 32, false, UINT64_MAX},
      {u"ff", 48, false, 255},
  };
  for (const Case &C : Cases) {
    // The output again starts as 1, so a null afterwards was stored by ParseValue.
    VOID *Value = reinterpret_cast<VOID *>(1);
    ParseValue(nullptr, reinterpret_cast<const CHAR16 *>(C.Text), &Value, VALUE_KIND_U64, C.Flags);
    if (C.Null) {
      // The message narrows the first two characters for printing, so a text in a row that expects
      // null needs at least two.
      EXPECT_EQ(Value, nullptr) << std::string(C.Text, C.Text + 2).c_str();
      continue;
    }
    ASSERT_NE(Value, nullptr);
    EXPECT_EQ(*static_cast<UINT64 *>(Value), C.Value);
    FreeAndNull(&Value);
  }
}

TEST_F(ValueFormatTest, ParsingLeavesOrClearsTheValue) {
  UINT64 Previous = 99;
  // The old value lives on the stack, and the checks compare the pointer, so they show that these
  // kinds neither replace nor clear it.
  VOID *Value = &Previous;
  for (UINT32 Kind : {107u, 108u, 109u}) {
    ParseValue(nullptr, u"12", &Value, Kind, 0);
    EXPECT_EQ(Value, &Previous) << Kind;
  }
  // Unknown flags with a text that is not hexadecimal keep the old value too.
  ParseValue(nullptr, u"xyz", &Value, VALUE_KIND_U8, 48);
  EXPECT_EQ(Value, &Previous);
  for (UINT32 Kind : {115u, 116u, 120u}) {
    // Each round starts from a set pointer again; otherwise the null left by the round before
    // would satisfy the check.
    Value = &Previous;
    ParseValue(nullptr, u"12", &Value, Kind, 0);
    EXPECT_EQ(Value, nullptr) << Kind;
  }
  // Value is null here after the loop above, so the password text has to arrive in a new
  // allocation, which the test then frees.
  ParseValue(nullptr, u"secret", &Value, VALUE_KIND_PASSWORD, 0);
  ASSERT_NE(Value, nullptr);
  EXPECT_EQ(std::u16string(static_cast<CHAR16 *>(Value)), u"secret");
  FreeAndNull(&Value);
}

TEST_F(ValueFormatTest, NumberLengthsAgreeWithTheText) {
  const INT64 MinusHundred = -100;
  const UINT64 Byte = 255, Zero = 0, Top = UINT64_MAX;
  // The sign counts as a character: "-100" has length 4.
  EXPECT_EQ(NumberTextLength(nullptr, &MinusHundred, 0, VALUE_KIND_I64), 4);
  EXPECT_EQ(NumberTextLength(nullptr, &Byte, 32, VALUE_KIND_U64), 2);
  // Zero has length 0 with each of the four flags, although FormatDecimal writes "0" for it. That
  // is why zero is absent from the comparison with the formatted text below.
  for (UINT8 Flags : {0, 16, 32, 48}) {
    EXPECT_EQ(NumberTextLength(nullptr, &Zero, Flags, VALUE_KIND_U64), 0);
  }
  EXPECT_EQ(NumberTextLength(nullptr, &Byte, 48, VALUE_KIND_U64), 0);
  // The length must follow the display: UINT64_MAX takes 2 characters with 0 ("-1"), 20 with 16
  // and 16 with 32.
  for (UINT8 Flags : {0, 16, 32}) {
    for (const UINT64 *V : {&Byte, &Top}) {
      EXPECT_EQ(NumberTextLength(nullptr, V, Flags, VALUE_KIND_U64),
                Format(V, VALUE_KIND_U64, Flags).size())
          << "flags " << (int)Flags << " value " << *V;
    }
  }
}

TEST_F(ValueFormatTest, FormatDecimalCoversTheSignedRange) {
  // The longest text is that of INT64_MIN, 20 characters with its sign, so the buffer needs room
  // for 21 with the terminator.
  CHAR16 Buffer[VALUE_DECIMAL_TEXT_LENGTH];
  FormatDecimal(0, Buffer);
  EXPECT_EQ(std::u16string(Buffer), u"0");
  FormatDecimal(INT64_MAX, Buffer);
  EXPECT_EQ(std::u16string(Buffer), u"9223372036854775807");
  // The magnitude of INT64_MIN does not fit in an INT64, so a plain negation before writing the
  // digits would overflow.
  FormatDecimal(INT64_MIN, Buffer);
  EXPECT_EQ(std::u16string(Buffer), u"-9223372036854775808");
}

TEST_F(ValueFormatTest, ExhaustedPoolGivesNull) {
  const UINT64 Number = 5;
  // The argument 1 names the very next allocation. It is armed just before each call, so the
  // failure falls inside the function under test.
  sim::FailAllocation(1);
  EXPECT_EQ(Format(&Number, VALUE_KIND_U64, 0), u"<null>");
  VOID *Value = reinterpret_cast<VOID *>(1);
  sim::FailAllocation(1);
  ParseValue(nullptr, u"5", &Value, VALUE_KIND_U64, 0);
  EXPECT_EQ(Value, nullptr);
}

} // namespace
