/** @file
  The small text and timer helpers the text UI shares: string copies,
  colour-escape stripping, number parsing, two-digit formatting, a string
  added in every language and one-shot or periodic timers.
**/
#include "engine/ui/TextScreenHii.h"
#include "engine/ui/TextScreenInternal.h"
#include "platform/UefiLib.h"

// Copies and converts UEFI strings, parses and formats numbers, stores a text in the HII database
// per language, and starts timer events. The copying functions return a new pool buffer, or null
// when the input is null or memory runs out. Colour stripping builds on the plain wide copy and
// shortens it in place, and number parsing takes each digit through DigitValue. Nothing here keeps
// state between calls; the language table and boot services are read from globals and checked
// before use.
CHAR16 *WideStrDup(const CHAR16 *Text) {
  if (Text == nullptr) {
    return nullptr;
  }
  UINTN Size = (WideStrLen(Text) + 1) * sizeof(CHAR16);
  CHAR16 *Copy = static_cast<CHAR16 *>(MemAlloc(Size));
  if (Copy != nullptr) {
    CopyMem(Copy, Text, Size);
  }
  return Copy;
}

CHAR8 *StrDup(const CHAR8 *Text) {
  return AsciiStrDup(Text);
}

CHAR16 *StrDupToWide(const CHAR8 *Text) {
  if (Text == nullptr) {
    return nullptr;
  }
  UINTN Length = AsciiStrLen(Text);
  CHAR16 *Copy = static_cast<CHAR16 *>(MemAlloc((Length + 1) * sizeof(CHAR16)));
  if (Copy != nullptr) {
    for (UINTN Index = 0; Index <= Length; Index++) {
      // Going through UINT8 stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9. The loop
      // runs to Length inclusive, so the terminator is copied too.
      Copy[Index] = (CHAR16)(UINT8)Text[Index];
    }
  }
  return Copy;
}

CHAR8 *WideStrDupToAscii(const CHAR16 *Text) {
  if (Text == nullptr) {
    return nullptr;
  }
  UINTN Length = WideStrLen(Text);
  CHAR8 *Copy = static_cast<CHAR8 *>(MemAllocZeroed(Length + 1));
  if (Copy != nullptr) {
    for (UINTN Index = 0; Index < Length; Index++) {
      // Only the low byte survives, so U+0416 turns into 0x16. The zeroed buffer already supplies
      // the terminator.
      Copy[Index] = (CHAR8)(Text[Index] & 0xFF);
    }
  }
  return Copy;
}

CHAR16 *WideStrStripColour(const CHAR16 *Text) {
  CHAR16 *Copy = WideStrDup(Text);
  if (Copy == nullptr) {
    return nullptr;
  }
  UINTN Write = 0;
  // Write never passes Read, so the text can be compacted in its own buffer. For ESC "[31mOK" the
  // prefix is 2, the inner loop skips "31", the 'm' is dropped and "OK" moves to the front. An
  // escape with no closing 'm' swallows the rest of the text.
  for (UINTN Read = 0; Copy[Read] != 0;) {
    UINTN Prefix = ScreenEscapePrefix(Copy + Read);
    if (Prefix == 0) {
      Copy[Write++] = Copy[Read++];
      continue;
    }
    Read += Prefix;
    while (Copy[Read] != 0 && Copy[Read] != u'm') {
      Read++;
    }
    if (Copy[Read] == u'm') {
      Read++;
    }
  }
  Copy[Write] = 0;
  return Copy;
}

static INTN DigitValue(CHAR16 C, UINTN Radix) {
  INTN Value = -1;
  if (C >= u'0' && C <= u'9') {
    Value = C - u'0';
  } else if (C >= u'a' && C <= u'f') {
    Value = C - u'a' + 10;
  } else if (C >= u'A' && C <= u'F') {
    Value = C - u'A' + 10;
  }
  // A digit too large for the radix ends the number as any other character does: 'a' gives 10,
  // which is -1 in decimal.
  return Value < (INTN)Radix ? Value : -1;
}

UINT64 WideStrParseNumber(const CHAR16 *Text, UINTN Base) {
  if (Text == nullptr ||
      (Base != NUMBER_BASE_DECIMAL && Base != NUMBER_BASE_HEX && Base != NUMBER_BASE_SIGNED)) {
    return 0;
  }
  UINTN Radix = Base == NUMBER_BASE_HEX ? 16 : 10;
  BOOLEAN Negative = FALSE;
  if (Base == NUMBER_BASE_SIGNED && *Text == u'-') {
    Negative = TRUE;
    Text++;
  }
  UINT64 Value = 0;
  for (; DigitValue(*Text, Radix) >= 0; Text++) {
    // There is no overflow check; values beyond 64 bits wrap.
    Value = Value * Radix + (UINT64)DigitValue(*Text, Radix);
  }
  // Negative numbers come back in two's complement, so "-5" yields 0xFFFFFFFFFFFFFFFB.
  return Negative ? (UINT64)0 - Value : Value;
}

#define TWO_DIGITS_BUFFER_CHARS 10

CHAR16 *FormatTwoDigits(UINTN Number, CHAR16 *Buffer) {
  if (Buffer != nullptr) {
    // Buffer must have room for TWO_DIGITS_BUFFER_CHARS characters. 7 gives "07", while 123 stays
    // "123".
    WideFormatN(Buffer, TWO_DIGITS_BUFFER_CHARS, Number < 10 ? u"0%ld" : u"%ld", (UINT64)Number);
  }
  return Buffer;
}

EFI_STRING_ID HiiAddStringAllLanguages(EFI_HII_HANDLE PackageList, const CHAR16 *Text) {
  if (gLanguageTable == nullptr || gLanguageCount == 0) {
    return HII_STRING_ID_INVALID;
  }
  EFI_STRING_ID First = HiiStoreString(PackageList, 0, gLanguageTable[0].Code, Text);
  if (First == HII_STRING_ID_INVALID) {
    return HII_STRING_ID_INVALID;
  }
  EFI_STRING_ID Id = First;
  UINTN Creator = 0;
  // Each restart hands the id to a language that has not created one yet, so
  // the walk ends after at most one restart per language whatever the HII
  // String service answers.
  UINTN Restarts = 0;
  for (UINTN Row = 1; Row < gLanguageCount; Row++) {
    if (Row == Creator) {
      continue;
    }
    if (HiiStoreString(PackageList, Id, gLanguageTable[Row].Code, Text) != HII_STRING_ID_INVALID) {
      continue;
    }
    EFI_STRING_ID Created = HiiStoreString(PackageList, 0, gLanguageTable[Row].Code, Text);
    if (Created == HII_STRING_ID_INVALID) {
      // Falls back to the id that the first language accepted.
      return First;
    }
    Id = Created;
    Creator = Row;
    if (++Restarts >= gLanguageCount) {
      break;
    }
    Row = 0; // the loop's step makes it 1
  }
  return Id;
}

EFI_STATUS EventStartTimer(EFI_EVENT *Event, EFI_EVENT_NOTIFY Notify, VOID *Context,
                           EFI_TIMER_DELAY Type, UINT64 TriggerTime, EFI_TPL Tpl) {
  if (Event == nullptr || gBS == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Event = nullptr;
  // CreateEvent rejects EVT_NOTIFY_SIGNAL without a notify function, so a timer without one is a
  // plain event to be polled or waited on.
  UINT32 EventType = EVT_TIMER | (Notify != nullptr ? EVT_NOTIFY_SIGNAL : 0);
  EFI_STATUS Status = gBS->CreateEvent(EventType, Tpl, Notify, Context, Event);
  if (EFI_ERROR(Status)) {
    *Event = nullptr;
    return Status;
  }
  Status = gBS->SetTimer(*Event, Type, TriggerTime);
  if (EFI_ERROR(Status)) {
    EventClose(&*Event);
  }
  return Status;
}
