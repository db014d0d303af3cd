/** @file
  Debug lines of the network client.
**/
#include "net/NetDebug.h"

#include <stdarg.h>

#include "engine/DebugLog.h"

// Sends formatted text and hex dumps to the debug log, the dumps in rows of up to 16 bytes.
VOID NetDebugPrint(const CHAR16 *Format, ...) {
  va_list Args;
  va_start(Args, Format);
  DebugLogPrintV(Format, Args);
  va_end(Args);
}

VOID NetDebugDump(const UINT8 *Bytes, UINTN Size) {
  static const CHAR16 kHex[] = u"0123456789ABCDEF";
  CHAR16 Line[16 * 3 + 1];
  for (UINTN Row = 0; Row < Size; Row += 16) {
    UINTN At = 0;
    // Stops at Size as well, so 20 bytes give rows of 16 and 4.
    for (UINTN Index = Row; Index < Size && Index < Row + 16; Index++) {
      Line[At++] = kHex[Bytes[Index] >> 4];
      Line[At++] = kHex[Bytes[Index] & 0xF];
      Line[At++] = u' ';
    }
    Line[At] = 0;
    DebugLogLine(Line);
  }
}
