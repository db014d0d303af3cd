/** @file
  Debug lines of the network client.
**/
#include "net/NetDebug.h"

#include <stdarg.h>

#include "engine/SupportLib.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/StatusCode.h"

namespace {

/// Long enough for the longest line the client writes, with room for a hex row.
constexpr UINTN kLineChars = 256;

VOID ReportLine(CHAR16 *Line) {
  VOID *Interface = nullptr;
  if (gBS == nullptr ||
      gBS->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr, &Interface) != EFI_SUCCESS) {
    return;
  }
  EFI_STATUS_CODE_STRING_DATA Data;
  ZeroMem(&Data, sizeof(Data));
  Data.DataHeader.HeaderSize = sizeof(EFI_STATUS_CODE_DATA);
  Data.DataHeader.Size = (UINT16)(sizeof(Data) - sizeof(EFI_STATUS_CODE_DATA));
  Data.DataHeader.Type = gEfiStatusCodeDataTypeStringGuid;
  Data.StringType = EfiStringUnicode;
  Data.String.Unicode = Line;
  // A debug line that cannot be delivered is not the client's failure.
  (VOID) static_cast<EFI_STATUS_CODE_PROTOCOL *>(Interface)->ReportStatusCode(
      EFI_DEBUG_CODE, 0, 0, nullptr, &Data.DataHeader);
}

} // namespace

VOID NetDebugPrint(const CHAR16 *Format, ...) {
  CHAR16 Line[kLineChars];
  va_list Args;
  va_start(Args, Format);
  INTN Count = WideFormatLineV(Line, kLineChars, Format, Args);
  va_end(Args);
  if (Count >= 0) {
    ReportLine(Line);
  }
}

VOID NetDebugDump(const UINT8 *Bytes, UINTN Size) {
  static const CHAR16 kHex[] = u"0123456789ABCDEF";
  CHAR16 Line[16 * 3 + 1];
  for (UINTN Row = 0; Row < Size; Row += 16) {
    UINTN At = 0;
    for (UINTN Index = Row; Index < Size && Index < Row + 16; Index++) {
      Line[At++] = kHex[Bytes[Index] >> 4];
      Line[At++] = kHex[Bytes[Index] & 0xF];
      Line[At++] = u' ';
    }
    Line[At] = 0;
    ReportLine(Line);
  }
}
