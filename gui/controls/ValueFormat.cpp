// The unsigned decimal display covers the whole u64 range: a value above
// 2^63 is printed as the positive number it is and can be typed back, and the
// length count agrees with what is printed.
#include "gui/controls/ValueFormat.h"

#include "platform/Memory.h"

namespace {

// Relies on the kinds being numbered in two unbroken runs, 101 to 104 and 110 to 113; text, flag,
// date and time lie between them.
BOOLEAN IsNumericKind(UINT32 Kind) {
  return (Kind >= VALUE_KIND_U8 && Kind <= VALUE_KIND_U64) ||
         (Kind >= VALUE_KIND_I8 && Kind <= VALUE_KIND_I64);
}

// VALUE_KIND_DISPLAY_TEXT is left out: FormatValue copies it for display, but ParseValue gives
// NULL for it.
BOOLEAN IsTextKind(UINT32 Kind) {
  return Kind == VALUE_KIND_TEXT || Kind == VALUE_KIND_OPTION_TEXT || Kind == VALUE_KIND_PASSWORD;
}

UINTN TextLength(const CHAR16 *Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) {
    ++Length;
  }
  return Length;
}

CHAR16 *CopyText(const CHAR16 *Text) {
  // The length excludes the terminator, so one more character is allocated and copied.
  UINTN Length = TextLength(Text);
  CHAR16 *Copy = static_cast<CHAR16 *>(MemAlloc((Length + 1) * sizeof(CHAR16)));
  if (Copy != nullptr) {
    CopyMem(Copy, Text, (Length + 1) * sizeof(CHAR16));
  }
  return Copy;
}

// Digits of Magnitude, most significant first, after an optional sign.
VOID WriteDigits(UINT64 Magnitude, BOOLEAN Negative, UINT32 Base, CHAR16 *Buffer) {
  static const CHAR8 kDigits[] = "0123456789ABCDEF";
  UINTN Count = 0;
  // The body runs at least once, so 0 is written as "0" and Count - 1 below cannot wrap. Digits
  // come out lowest first and the sign goes last, then the whole text is reversed: -42 is built as
  // "24-" and becomes "-42". The longest results, 20 digits or a sign and 19 digits, fill 21
  // characters with the terminator.
  do {
    Buffer[Count++] = (CHAR16)kDigits[Magnitude % Base];
    Magnitude /= Base;
  } while (Magnitude != 0);
  if (Negative) {
    Buffer[Count++] = u'-';
  }
  Buffer[Count] = 0;
  for (UINTN Low = 0, High = Count - 1; Low < High; ++Low, --High) {
    CHAR16 Swap = Buffer[Low];
    Buffer[Low] = Buffer[High];
    Buffer[High] = Swap;
  }
}

// Gives 0 for a magnitude of 0, unlike WriteDigits, which prints one digit. For 255 it gives 3 in
// base 10 and 2 in base 16.
UINT16 DigitCount(UINT64 Magnitude, UINT32 Base) {
  UINT16 Count = 0;
  for (; Magnitude != 0; Magnitude /= Base) {
    ++Count;
  }
  return Count;
}

// Two-digit (or four-digit) fields separated by Separator, cut at Capacity
// characters with the terminator.
CHAR16 *FormatFields(const UINT32 *Fields, const UINT8 *Widths, UINTN Count, CHAR16 Separator,
                     UINTN Capacity) {
  CHAR16 *Text = static_cast<CHAR16 *>(MemAllocZeroed(Capacity * sizeof(CHAR16)));
  if (Text == nullptr) {
    return nullptr;
  }
  CHAR16 Scratch[VALUE_DECIMAL_TEXT_LENGTH];
  UINTN At = 0;
  for (UINTN Index = 0; Index < Count; ++Index) {
    // Each write tests At + 1 against Capacity, which leaves the last zeroed character as the
    // terminator.
    if (Index != 0 && At + 1 < Capacity) {
      Text[At++] = Separator;
    }
    WriteDigits(Fields[Index], FALSE, 10, Scratch);
    UINTN Digits = TextLength(Scratch);
    // Widths are minimums: 7 becomes "07", while a longer number keeps its digits until Capacity
    // ends the text. A year of 12345 in a date of capacity 11 gives "01/02/1234".
    for (UINTN Pad = Digits; Pad < Widths[Index] && At + 1 < Capacity; ++Pad) {
      Text[At++] = u'0';
    }
    for (UINTN Digit = 0; Digit < Digits && At + 1 < Capacity; ++Digit) {
      Text[At++] = Scratch[Digit];
    }
  }
  return Text;
}

// Accepts hexadecimal digits alone: a "0x" prefix, a sign or a space makes it return FALSE with
// *Value untouched. An empty text is accepted as 0.
BOOLEAN ReadHex(const CHAR8 *Text, UINT64 *Value) {
  UINT64 Result = 0;
  for (; *Text != 0; ++Text) {
    CHAR8 C = *Text;
    UINT32 Digit;
    if (C >= '0' && C <= '9') {
      Digit = (UINT32)(C - '0');
    } else if (C >= 'A' && C <= 'F') {
      Digit = (UINT32)(C - 'A' + 10);
    } else if (C >= 'a' && C <= 'f') {
      Digit = (UINT32)(C - 'a' + 10);
    } else {
      return FALSE;
    }
    // Four bits per digit: "1F" goes from 1 to 16 + 15 = 31. Beyond 16 digits the first ones are
    // shifted out.
    Result = (Result << 4) | Digit;
  }
  *Value = Result;
  return TRUE;
}

// Leading white space, an optional sign, then decimal digits up to the first
// other character. Without a sign the digits are read as unsigned 64 bits,
// so every u64 typed in decimal comes back as itself; with "-" the result is
// the two's complement of the magnitude (the signed reading).
UINT64 ReadDecimal(const CHAR8 *Text) {
  while (*Text == ' ' || *Text == '\t' || *Text == '\n' || *Text == '\r' || *Text == '\v' ||
         *Text == '\f') {
    ++Text;
  }
  BOOLEAN Negative = FALSE;
  if (*Text == '+' || *Text == '-') {
    Negative = *Text == '-';
    ++Text;
  }
  UINT64 Magnitude = 0;
  for (; *Text >= '0' && *Text <= '9'; ++Text) {
    // The arithmetic is modulo 2^64, so 18446744073709551616 reads as 0. A text without digits
    // also gives 0.
    Magnitude = Magnitude * 10 + (UINT64)(*Text - '0');
  }
  return Negative ? (UINT64)0 - Magnitude : Magnitude;
}

UINT64 *NewNumber(UINT64 Number) {
  UINT64 *Buffer = static_cast<UINT64 *>(MemAlloc(sizeof(UINT64)));
  if (Buffer != nullptr) {
    *Buffer = Number;
  }
  return Buffer;
}

// Flags decide how the same text is read: "12" is 12 in the decimal displays and 18 in the
// hexadecimal one. Decimal reading stops at the first other character, so "12ab" gives 12, whereas
// "12g" in hexadecimal gives NULL.
VOID ParseNumber(const CHAR8 *Narrow, VOID **Value, UINT8 Flags) {
  UINT64 Hex = 0;
  BOOLEAN IsHex = ReadHex(Narrow, &Hex);
  if (Flags == VALUE_DISPLAY_SIGNED || Flags == VALUE_DISPLAY_UNSIGNED) {
    *Value = NewNumber(ReadDecimal(Narrow));
  } else if (Flags == VALUE_DISPLAY_HEX) {
    *Value = IsHex ? NewNumber(Hex) : nullptr;
  } else if (IsHex) {
    *Value = NewNumber(Hex);
  }
}

} // namespace

BOOLEAN ReadNumericValue(const VOID *Value, UINT32 Kind, UINT64 *Number) {
  if (Value == nullptr || !IsNumericKind(Kind)) {
    return FALSE;
  }
  switch (Kind) {
  case VALUE_KIND_U8:
    *Number = *static_cast<const UINT8 *>(Value);
    break;
  case VALUE_KIND_U16:
    *Number = *static_cast<const UINT16 *>(Value);
    break;
  case VALUE_KIND_U32:
    *Number = *static_cast<const UINT32 *>(Value);
    break;
  case VALUE_KIND_U64:
    *Number = *static_cast<const UINT64 *>(Value);
    break;
  // Going through INT64 extends the sign: the byte 0xFF becomes -1, all 64 bits set, which the
  // hexadecimal display shows as sixteen F digits.
  case VALUE_KIND_I8:
    *Number = (UINT64)(INT64) * static_cast<const INT8 *>(Value);
    break;
  case VALUE_KIND_I16:
    *Number = (UINT64)(INT64) * static_cast<const INT16 *>(Value);
    break;
  case VALUE_KIND_I32:
    *Number = (UINT64)(INT64) * static_cast<const INT32 *>(Value);
    break;
  // Only VALUE_KIND_I64 gets here, because other kinds were handled above or turned away by
  // IsNumericKind.
  default:
    *Number = (UINT64) * static_cast<const INT64 *>(Value);
    break;
  }
  return TRUE;
}

VOID FormatDecimal(INT64 Value, CHAR16 *Buffer) {
  // The magnitude in unsigned arithmetic also covers the most negative value.
  UINT64 Magnitude = Value < 0 ? (UINT64)0 - (UINT64)Value : (UINT64)Value;
  WriteDigits(Magnitude, Value < 0, 10, Buffer);
}

VOID FormatUnsignedDecimal(UINT64 Value, CHAR16 *Buffer) {
  WriteDigits(Value, FALSE, 10, Buffer);
}

VOID FormatValue(VOID *Context, const VOID *Value, CHAR16 **Text, UINT32 Kind, UINT8 Flags) {
  (void)Context;
  *Text = nullptr;
  if (Value == nullptr) {
    return;
  }
  UINT64 Number = 0;
  if (ReadNumericValue(Value, Kind, &Number)) {
    // The buffer is zeroed, so unknown display flags give an empty text rather than NULL.
    CHAR16 *Out = static_cast<CHAR16 *>(MemAllocZeroed(VALUE_DECIMAL_TEXT_LENGTH * sizeof(CHAR16)));
    if (Out == nullptr) {
      return;
    }
    if (Flags == VALUE_DISPLAY_SIGNED) {
      FormatDecimal((INT64)Number, Out);
    } else if (Flags == VALUE_DISPLAY_UNSIGNED) {
      FormatUnsignedDecimal(Number, Out);
    } else if (Flags == VALUE_DISPLAY_HEX) {
      WriteDigits(Number, FALSE, 16, Out);
    }
    *Text = Out;
    return;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Value);
  switch (Kind) {
  case VALUE_KIND_TEXT:
  case VALUE_KIND_OPTION_TEXT:
  case VALUE_KIND_PASSWORD:
  case VALUE_KIND_DISPLAY_TEXT:
    *Text = CopyText(static_cast<const CHAR16 *>(Value));
    break;
  case VALUE_KIND_FLAG: {
    CHAR16 *Out = static_cast<CHAR16 *>(MemAllocZeroed(2 * sizeof(CHAR16)));
    if (Out != nullptr) {
      Out[0] = Bytes[0] != 0 ? u'1' : u'0';
    }
    *Text = Out;
    break;
  }
  // Shown as month, day, year, though the buffer holds the year first: bytes 0 and 1 are the year,
  // 2 the month, 3 the day, as in EFI_TIME. CopyMem reads the year at any alignment.
  case VALUE_KIND_DATE: {
    UINT16 Year;
    CopyMem(&Year, Bytes, sizeof(Year));
    const UINT32 Fields[] = {Bytes[2], Bytes[3], Year};
    const UINT8 Widths[] = {2, 2, 4};
    *Text = FormatFields(Fields, Widths, 3, u'/', 11);
    break;
  }
  case VALUE_KIND_TIME:
  case VALUE_KIND_SHORT_TIME: {
    // The hour, minute and second sit behind the date at bytes 4 to 6. The short form shows two of
    // them but still reads byte 6, so the buffer must reach that far.
    const UINT32 Fields[] = {Bytes[4], Bytes[5], Bytes[6]};
    const UINT8 Widths[] = {2, 2, 2};
    BOOLEAN Short = Kind == VALUE_KIND_SHORT_TIME;
    *Text = FormatFields(Fields, Widths, Short ? 2 : 3, u':', Short ? 6 : 9);
    break;
  }
  default:
    break;
  }
}

// *Value is overwritten without freeing what it pointed to, so a caller that owns the old block
// must keep its own pointer to it.
VOID ParseValue(VOID *Context, const CHAR16 *Text, VOID **Value, UINT32 Kind, UINT8 Flags) {
  (void)Context;
  if (Kind == VALUE_KIND_FLAG || Kind == VALUE_KIND_DATE || Kind == VALUE_KIND_TIME) {
    return;
  }
  if (Text == nullptr) {
    *Value = nullptr;
    return;
  }
  if (IsTextKind(Kind)) {
    *Value = CopyText(Text);
    return;
  }
  if (!IsNumericKind(Kind)) {
    *Value = nullptr;
    return;
  }
  UINTN Length = TextLength(Text);
  CHAR8 *Narrow = static_cast<CHAR8 *>(MemAlloc(Length + 1));
  if (Narrow == nullptr) {
    *Value = nullptr;
    return;
  }
  // The bound includes Length so that the terminator is copied too; the readers stop at it.
  for (UINTN Index = 0; Index <= Length; ++Index) {
    Narrow[Index] = (CHAR8)(Text[Index] & 0xFF);
  }
  ParseNumber(Narrow, Value, Flags);
  FreeAndNull(&Narrow);
}

UINT16 NumberTextLength(VOID *Context, const VOID *Value, UINT8 Flags, UINT32 Kind) {
  (void)Context;
  UINT64 Number = 0;
  if (!ReadNumericValue(Value, Kind, &Number) || Number == 0) {
    return 0;
  }
  if (Flags == VALUE_DISPLAY_SIGNED) {
    // The sign takes one place: -5 needs 2 characters. Subtracting from 0 in unsigned arithmetic
    // also gives the right magnitude for the most negative value, 19 digits and the sign.
    INT64 Signed = (INT64)Number;
    UINT64 Magnitude = Signed < 0 ? (UINT64)0 - Number : Number;
    return (UINT16)(DigitCount(Magnitude, 10) + (Signed < 0 ? 1 : 0));
  }
  if (Flags == VALUE_DISPLAY_UNSIGNED) {
    return DigitCount(Number, 10);
  }
  if (Flags == VALUE_DISPLAY_HEX) {
    return DigitCount(Number, 16);
  }
  return 0;
}

// Text must hold at least Length characters, since no terminator is looked for. The extra zeroed
// character ends the copy, so a Length of 0 gives an empty text.
CHAR16 *CopyCharacters(const CHAR16 *Text, UINTN Length) {
  CHAR16 *Copy = static_cast<CHAR16 *>(MemAllocZeroed((Length + 1) * sizeof(CHAR16)));
  if (Copy != nullptr) {
    CopyMem(Copy, Text, Length * sizeof(CHAR16));
  }
  return Copy;
}
