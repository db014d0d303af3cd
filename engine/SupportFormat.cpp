/** @file
  The engine's CHAR16 formatter and status names. No libc printf exists in
  the driver; every text the engine builds from values goes through here,
  and every output is bounded by the caller's buffer.
**/
#include "engine/SupportInternal.h"

namespace {

/// Where formatted characters go: never more than Size - 1 of them.
struct FORMAT_SINK {
  CHAR16 *Buffer;
  UINTN Size;
  UINTN Count;
  BOOLEAN Overflow;
};

VOID Put(FORMAT_SINK *Sink, CHAR16 C) {
  // One place stays free for the terminator, which the callers of FormatInto write. With Size 4,
  // three characters go in and the fourth sets Overflow, which is never cleared and stops the
  // formatting.
  if (Sink->Count + 1 < Sink->Size) {
    Sink->Buffer[Sink->Count++] = C;
  } else {
    Sink->Overflow = TRUE;
  }
}

VOID PutWide(FORMAT_SINK *Sink, const CHAR16 *Text) {
  if (Text == nullptr) {
    Text = u"(null)";
  }
  for (; *Text != 0 && !Sink->Overflow; Text++) {
    Put(Sink, *Text);
  }
}

VOID PutAscii(FORMAT_SINK *Sink, const CHAR8 *Text) {
  if (Text == nullptr) {
    Text = "(null)";
  }
  for (; *Text != 0 && !Sink->Overflow; Text++) {
    // The step through UINT8 keeps bytes above 0x7F from being sign-extended: 0xE9 becomes 0x00E9
    // and not 0xFFE9.
    Put(Sink, (CHAR16)(UINT8)*Text);
  }
}

/// A number padded on the left to Width; '-' stays in front of zero padding.
VOID PutNumber(FORMAT_SINK *Sink, UINT64 Value, UINTN Radix, BOOLEAN Is64, BOOLEAN Upper,
               BOOLEAN ZeroPad, UINTN Width) {
  // The digits come back lowest first with '-' last, so Last is the first character to print. At
  // width 4, -5 is held as "5-" with Length 2. Zero padding sends the sign out first and gives
  // "-005"; blank padding gives two blanks and "-5".
  CHAR16 Digits[WRITE_DIGITS_BUFFER_SIZE];
  CHAR16 *Last = WriteDigitsReversed(Value, Digits, Radix, Is64);
  UINTN Length = (UINTN)(Last - Digits) + 1;
  BOOLEAN Negative = *Last == u'-';
  if (Negative && ZeroPad) {
    Put(Sink, u'-');
    Last--;
  }
  for (UINTN I = Length; I < Width; I++) {
    Put(Sink, ZeroPad ? u'0' : u' ');
  }
  for (UINTN I = (UINTN)(Last - Digits) + 1; I > 0; I--) {
    CHAR16 C = Digits[I - 1];
    if (Upper && C >= u'a' && C <= u'f') {
      C = (CHAR16)(C - u'a' + u'A');
    }
    Put(Sink, C);
  }
}

VOID PutGuid(FORMAT_SINK *Sink, const EFI_GUID *Guid, BOOLEAN Upper) {
  if (Guid == nullptr) {
    PutWide(Sink, nullptr);
    return;
  }
  PutNumber(Sink, Guid->Data1, 16, FALSE, Upper, TRUE, 8);
  Put(Sink, u'-');
  PutNumber(Sink, Guid->Data2, 16, FALSE, Upper, TRUE, 4);
  Put(Sink, u'-');
  PutNumber(Sink, Guid->Data3, 16, FALSE, Upper, TRUE, 4);
  Put(Sink, u'-');
  for (UINTN I = 0; I < 8; I++) {
    if (I == 2) {
      Put(Sink, u'-');
    }
    PutNumber(Sink, Guid->Data4[I], 16, FALSE, Upper, TRUE, 2);
  }
}

VOID PutStatus(FORMAT_SINK *Sink, EFI_STATUS Status) {
  const CHAR8 *Name = StatusName(Status);
  if (Name != nullptr) {
    PutAscii(Sink, Name);
    return;
  }
  PutAscii(Sink, "Status Code(");
  // Only the low 32 bits are shown, so an unnamed error with code 0x40 reads "Status Code(40)",
  // without its error bit.
  PutNumber(Sink, Status & 0xFFFFFFFFu, 16, FALSE, TRUE, FALSE, 0);
  Put(Sink, u')');
}

BOOLEAN IsDecimalDigit(CHAR16 C) {
  return C >= u'0' && C <= u'9';
}

/// Formats into Sink; the number of characters written.
VOID FormatInto(FORMAT_SINK *Sink, const CHAR16 *Format, va_list Args) {
  // A conversion is '%', an optional '0', a width in digits or '*', an optional 'l', then the
  // letter. The arguments must match in order and type, as each conversion takes its own from
  // Args. The width pads numbers only; texts, characters, GUIDs and statuses ignore it.
  for (const CHAR16 *F = Format; *F != 0 && !Sink->Overflow; F++) {
    if (*F != u'%') {
      Put(Sink, *F);
      continue;
    }
    F++;
    if (*F == 0) {
      break;
    }
    if (*F == u'%') {
      Put(Sink, u'%');
      continue;
    }
    BOOLEAN ZeroPad = FALSE;
    if (*F == u'0') {
      ZeroPad = TRUE;
      F++;
    }
    INT32 Width = 0;
    if (*F == u'*') {
      Width = (INT32)va_arg(Args, int);
      F++;
    } else if (IsDecimalDigit(*F)) {
      F = ParseFormatWidth(F, &Width);
    }
    UINTN PadTo = Width > 0 ? (UINTN)Width : 0;
    BOOLEAN Is64 = FALSE;
    if (*F == u'l') {
      Is64 = TRUE;
      F++;
    }
    switch (*F) {
    case 0:
      // The format ended inside a conversion. Returning here keeps the loop's F++ from stepping
      // past the terminator.
      return;
    case u's':
      PutWide(Sink, va_arg(Args, const CHAR16 *));
      break;
    case u'S':
    case u'a':
      PutAscii(Sink, va_arg(Args, const CHAR8 *));
      break;
    case u'c':
      Put(Sink, (CHAR16)va_arg(Args, int));
      break;
    case u'd':
    case u'i': {
      INT64 Value = Is64 ? va_arg(Args, INT64) : (INT64)va_arg(Args, int);
      PutNumber(Sink, (UINT64)Value, 10, Is64, FALSE, ZeroPad, PadTo);
      break;
    }
    case u'x':
    case u'X': {
      UINT64 Value = Is64 ? va_arg(Args, UINT64) : (UINT64)va_arg(Args, unsigned int);
      PutNumber(Sink, Value, 16, Is64, *F == u'X', ZeroPad, PadTo);
      break;
    }
    case u'p':
      PutNumber(Sink, (UINT64)(UINTN)va_arg(Args, VOID *), 16, TRUE, TRUE, ZeroPad, PadTo);
      break;
    case u'g':
    case u'G':
      PutGuid(Sink, va_arg(Args, const EFI_GUID *), *F == u'G');
      break;
    case u'r':
      PutStatus(Sink, (EFI_STATUS)va_arg(Args, UINTN));
      break;
    default:
      // An unknown letter is written as it stands and takes no argument, so "%u" prints "u".
      Put(Sink, *F);
      break;
    }
  }
}

} // namespace

// Size counts characters, not bytes. The result is the number of characters stored, so it does not
// tell whether text was cut off; -1 means a NULL argument or Size 0. Formatting reads a copy of
// Args, which leaves the caller's list unread.
INTN WideFormatV(CHAR16 *Buffer, UINTN Size, const CHAR16 *Format, va_list Args) {
  if (Buffer == nullptr || Format == nullptr || Size == 0) {
    return -1;
  }
  FORMAT_SINK Sink = {Buffer, Size, 0, FALSE};
  va_list Copy;
  va_copy(Copy, Args);
  FormatInto(&Sink, Format, Copy);
  va_end(Copy);
  Buffer[Sink.Count] = 0;
  return (INTN)Sink.Count;
}

INTN WideFormatN(CHAR16 *Buffer, UINTN Size, const CHAR16 *Format, ...) {
  va_list Args;
  va_start(Args, Format);
  INTN Count = WideFormatV(Buffer, Size, Format, Args);
  va_end(Args);
  return Count;
}

INTN WideFormatLineV(CHAR16 *Buffer, UINTN Size, const CHAR16 *Format, va_list Args) {
  if (Buffer == nullptr || Format == nullptr || Size == 0) {
    return -1;
  }
  FORMAT_SINK Sink = {Buffer, Size, 0, FALSE};
  va_list Copy;
  va_copy(Copy, Args);
  FormatInto(&Sink, Format, Copy);
  va_end(Copy);
  if (Sink.Overflow) {
    const CHAR16 *Marker = DEBUG_OVERFLOW_MARKER;
    UINTN MarkerLength = WideStrLen(Marker);
    // On overflow the buffer already holds Room characters, and the marker replaces the last of
    // them. With Size 100 and a marker of 5 characters, Room is 99 and the marker takes places 94
    // to 98. A buffer shorter than the marker gets only the marker's beginning.
    UINTN Room = Size - 1;
    UINTN Start = Room > MarkerLength ? Room - MarkerLength : 0;
    for (UINTN I = 0; Start + I < Room; I++) {
      Buffer[Start + I] = Marker[I];
    }
    Sink.Count = Room;
  }
  Buffer[Sink.Count] = 0;
  return (INTN)Sink.Count;
}

// The top three bits choose the table and the rest is the index into it. 0x800000000000000E has
// only bit 63 set and code 14, so it gives "EFI_NOT_FOUND". NULL means no name is known, and
// PutStatus then prints the number.
const CHAR8 *StatusName(EFI_STATUS Status) {
  // The position is the status code, so 0, 29 and 30 need their entries too; dropping one would
  // shift every name behind it.
  static const CHAR8 *const Errors[] = {
      nullptr,
      "EFI_LOAD_ERROR",
      "EFI_INVALID_PARAMETER",
      "EFI_UNSUPPORTED",
      "EFI_BAD_BUFFER_SIZE",
      "EFI_BUFFER_TOO_SMALL",
      "EFI_NOT_READY",
      "EFI_DEVICE_ERROR",
      "EFI_WRITE_PROTECTED",
      "EFI_OUT_OF_RESOURCES",
      "EFI_VOLUME_CORRUPTED",
      "EFI_VOLUME_FULL",
      "EFI_NO_MEDIA",
      "EFI_MEDIA_CHANGED",
      "EFI_NOT_FOUND",
      "EFI_ACCESS_DENIED",
      "EFI_NO_RESPONSE",
      "EFI_NO_MAPPING",
      "EFI_TIMEOUT",
      "EFI_NOT_STARTED",
      "EFI_ALREADY_STARTED",
      "EFI_ABORTED",
      "EFI_ICMP_ERROR",
      "EFI_TFTP_ERROR",
      "EFI_PROTOCOL_ERROR",
      "EFI_INCOMPATIBLE_VERSION",
      "EFI_SECURITY_VIOLATION",
      "EFI_CRC_ERROR",
      "EFI_END_OF_MEDIA",
      "EFI_UNDEFINED_29",
      "EFI_UNDEFINED_30",
      "EFI_END_OF_FILE",
  };
  static const CHAR8 *const Warnings[] = {
      "EFI_SUCCESS",
      "EFI_WARN_UNKNOWN_GLYPH",
      "EFI_WARN_DELETE_FAILURE",
      "EFI_WARN_WRITE_FAILURE",
      "EFI_WARN_BUFFER_TOO_SMALL",
  };
  const UINT64 Bit63 = 1ULL << 63;
  const UINT64 Bit62 = 1ULL << 62;
  const UINT64 Bit61 = 1ULL << 61;
  const UINT64 HighBits = Bit63 | Bit62 | Bit61;
  UINT64 High = Status & HighBits;
  UINT64 Code = Status & ~HighBits;
  if (High == Bit63) {
    return Code < sizeof(Errors) / sizeof(Errors[0]) ? Errors[Code] : nullptr;
  }
  if (High == (Bit63 | Bit61)) {
    static const CHAR8 *const Os[] = {"EFI_INTERRUPT_PENDING", "EFI_REQUEST_UNLOAD_IMAGE",
                                      "EFI_NOT_AVAILABLE_YET"};
    return Code < 3 ? Os[Code] : nullptr;
  }
  if (High == (Bit63 | Bit62)) {
    return Code == 1 ? "EFI_DBE_EOF" : Code == 2 ? "EFI_DBE_BOF" : nullptr;
  }
  if (High == 0) {
    return Code < sizeof(Warnings) / sizeof(Warnings[0]) ? Warnings[Code] : nullptr;
  }
  if (High == Bit61) {
    return Code == 0   ? "EFI_WARN_INTERRUPT_SOURCE_PENDING"
           : Code == 1 ? "EFI_WARN_INTERRUPT_SOURCE_QUIESCED"
                       : nullptr;
  }
  return nullptr;
}

// Division yields the lowest digit first, so the text is stored backwards and the result points at
// its last character. NULL answers a NULL buffer or a radix outside 2 to 16. Only radix 10 is
// signed: with Is64 FALSE, 0xFFFFFFFF becomes "1-" in radix 10 but "ffffffff" in radix 16.
CHAR16 *WriteDigitsReversed(UINT64 Value, CHAR16 *Buffer, UINTN Radix, BOOLEAN Is64) {
  if (Buffer == nullptr || Radix < 2 || Radix > 16) {
    return nullptr;
  }
  BOOLEAN Negative = FALSE;
  UINT64 Magnitude = Is64 ? Value : (Value & 0xFFFFFFFFu);
  if (Radix == 10) {
    INT64 Signed = Is64 ? (INT64)Value : (INT64)(INT32)(UINT32)Value;
    if (Signed < 0) {
      Negative = TRUE;
      // Written as unsigned so the most negative value does not overflow.
      Magnitude = 0 - (UINT64)Signed;
    }
  }
  CHAR16 *P = Buffer;
  do {
    *P++ = HexDigit((UINTN)(Magnitude % Radix), FALSE);
    Magnitude /= Radix;
  } while (Magnitude != 0);
  if (Negative) {
    *P++ = u'-';
  }
  *P = 0;
  return P - 1;
}

// Skips blanks and one sign, then reads digits and returns the place behind them: "-12x" gives -12
// and points at the 'x'. Without digits the value is 0 and Text itself comes back, before any
// blanks or sign.
const CHAR16 *ParseFormatWidth(const CHAR16 *Text, INT32 *Value) {
  if (Text == nullptr) {
    return nullptr;
  }
  const CHAR16 *P = Text;
  while (*P == u' ' || *P == u'\t') {
    P++;
  }
  BOOLEAN Negative = FALSE;
  if (*P == u'-' || *P == u'+') {
    Negative = *P == u'-';
    P++;
  }
  if (!IsDecimalDigit(*P)) {
    if (Value != nullptr) {
      *Value = 0;
    }
    return Text;
  }
  // Accumulated as a magnitude up to one past INT32's maximum, which is
  // where the negative side saturates.
  const INT64 Limit = Negative ? 0x80000000LL : 0x7FFFFFFFLL;
  INT64 Magnitude = 0;
  for (; IsDecimalDigit(*P); P++) {
    Magnitude = Magnitude * 10 + (*P - u'0');
    // Limiting after each digit keeps the next multiplication by 10 far inside INT64, however many
    // digits follow.
    if (Magnitude > Limit) {
      Magnitude = Limit;
    }
  }
  if (Value != nullptr) {
    *Value = (INT32)(Negative ? -Magnitude : Magnitude);
  }
  return P;
}

// Accepts just the templates WideFormatNumbers can feed: at most four hex or decimal conversions
// without 'l', each with up to two width digits after an optional '0'. "%08x" passes; "%s", "%ld"
// and "%100d" do not. Text without conversions passes too. Template must not be NULL.
BOOLEAN WideIsNumericTemplate(const CHAR16 *Template) {
  UINTN Conversions = 0;
  for (const CHAR16 *P = Template; *P != 0; P++) {
    if (*P != u'%') {
      continue;
    }
    P++;
    if (*P == u'%') {
      continue;
    }
    if (*P == u'0') {
      P++;
    }
    for (UINTN Digits = 0; *P >= u'0' && *P <= u'9'; Digits++, P++) {
      if (Digits == 2) {
        return FALSE;
      }
    }
    // A '%' at the very end leaves P on the terminator, which is refused here before the loop
    // could step past it.
    if (*P != u'x' && *P != u'X' && *P != u'd' && *P != u'i') {
      return FALSE;
    }
    if (++Conversions > 4) {
      return FALSE;
    }
  }
  return TRUE;
}

// A template that fails the check is copied as plain text and never used as a format, so it cannot
// make the formatter read an argument of another type. "%02d:%02d" with 7 and 5 gives "07:05", and
// the numbers left over are ignored.
BOOLEAN WideFormatNumbers(CHAR16 *Buffer, UINTN Size, const CHAR16 *Template, UINTN First,
                          UINTN Second, UINTN Third, UINTN Fourth) {
  if (Buffer == nullptr || Size == 0) {
    return FALSE;
  }
  Buffer[0] = 0;
  if (Template == nullptr) {
    return FALSE;
  }
  if (!WideIsNumericTemplate(Template)) {
    UINTN I = 0;
    for (; I + 1 < Size && Template[I] != 0; I++) {
      Buffer[I] = Template[I];
    }
    Buffer[I] = 0;
    return FALSE;
  }
  WideFormatN(Buffer, Size, Template, (UINT32)First, (UINT32)Second, (UINT32)Third, (UINT32)Fourth);
  return TRUE;
}
