/*
 * Sends short ASCII lines to the debug port and, while a flag allows it, to the console. The
 * append helpers build such a line in a fixed buffer: each takes the current length and returns
 * the new one, so calls chain, and what does not fit is cut.
 */
#include "platform/efi/launcher/Report.h"

#include "platform/UefiLib.h"
#include "platform/efi/DebugPort.h"

namespace {
BOOLEAN mToConsole = TRUE;
} // namespace

void ReportToConsole(BOOLEAN Allowed) {
  mToConsole = Allowed;
}

void Report(const CHAR8 *Text) {
  DebugPortWrite(Text);
  DebugPortWrite("\n");
  if (!mToConsole || gST == nullptr || gST->ConOut == nullptr) {
    return;
  }
  CHAR16 Line[160];
  UINTN Length = 0;
  // Three places stay free for the line end and the terminator, so the console gets at most 157
  // characters; the debug port gets the whole text.
  for (; Text[Length] != '\0' && Length + 3 < sizeof(Line) / sizeof(Line[0]); Length++) {
    Line[Length] = (CHAR16)(UINT8)Text[Length];
  }
  Line[Length++] = u'\r';
  Line[Length++] = u'\n';
  Line[Length] = 0;
  gST->ConOut->OutputString(gST->ConOut, Line);
}

// Length must be below Capacity on entry, because the terminator is written even when nothing is
// appended.
UINTN TextAppend(CHAR8 *Buffer, UINTN Capacity, UINTN Length, const CHAR8 *Text) {
  for (; *Text != '\0' && Length + 1 < Capacity; Text++) {
    Buffer[Length++] = *Text;
  }
  Buffer[Length] = '\0';
  return Length;
}

UINTN TextAppendHex(CHAR8 *Buffer, UINTN Capacity, UINTN Length, UINT64 Value, UINTN Digits) {
  for (UINTN I = 0; I < Digits && Length + 1 < Capacity; I++) {
    Buffer[Length++] = "0123456789ABCDEF"[(Value >> (4 * (Digits - 1 - I))) & 0xF];
  }
  Buffer[Length] = '\0';
  return Length;
}

UINTN TextAppendDecimal(CHAR8 *Buffer, UINTN Capacity, UINTN Length, UINT64 Value) {
  CHAR8 Digits[24];
  UINTN Count = 0;
  // Runs once even for 0, which gives "0"; the digits come out lowest first and are copied
  // backwards.
  do {
    Digits[Count++] = (CHAR8)('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  while (Count > 0 && Length + 1 < Capacity) {
    Buffer[Length++] = Digits[--Count];
  }
  Buffer[Length] = '\0';
  return Length;
}

void ReportText(const CHAR8 *Prefix, const CHAR8 *Text) {
  CHAR8 Line[160];
  UINTN Length = TextAppend(Line, sizeof(Line), 0, Prefix);
  Length = TextAppend(Line, sizeof(Line), Length, ": ");
  TextAppend(Line, sizeof(Line), Length, Text);
  Report(Line);
}

void ReportStatus(const CHAR8 *Prefix, EFI_STATUS Status) {
  const CHAR8 *Name = EfiStatusName(Status);
  if (Name != nullptr) {
    ReportText(Prefix, Name);
    return;
  }
  // Holds "0x", 16 digits and the terminator exactly.
  CHAR8 Hex[19] = "0x";
  TextAppendHex(Hex, sizeof(Hex), 2, Status, 16);
  ReportText(Prefix, Hex);
}
