/*
 * Text is formatted into a stack buffer, wrapped in a string-data record and reported through the
 * status-code protocol, which is looked up again for each line.
 */
#include "engine/DebugLog.h"

#include <stdarg.h>

#include "engine/SupportLib.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/StatusCode.h"

namespace {

/// Long enough for the longest line written, with room for a hex row.
constexpr UINTN kLineChars = 256;

} // namespace

VOID DebugLogLine(CHAR16 *Line) {
  VOID *Interface = nullptr;
  // The null test covers calls made before the boot services pointer is set.
  if (gBS == nullptr ||
      gBS->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr, &Interface) != EFI_SUCCESS ||
      Interface == nullptr) {
    return;
  }
  EFI_STATUS_CODE_STRING_DATA Data;
  ZeroMem(&Data, sizeof(Data));
  Data.DataHeader.HeaderSize = sizeof(EFI_STATUS_CODE_DATA);
  // Size counts only what follows the header: the string type and the pointer, not the text's
  // length.
  Data.DataHeader.Size = (UINT16)(sizeof(Data) - sizeof(EFI_STATUS_CODE_DATA));
  Data.DataHeader.Type = gEfiStatusCodeDataTypeStringGuid;
  Data.StringType = EfiStringUnicode;
  Data.String.Unicode = Line;
  (VOID) static_cast<EFI_STATUS_CODE_PROTOCOL *>(Interface)->ReportStatusCode(
      EFI_DEBUG_CODE, 0, 0, nullptr, &Data.DataHeader);
}

VOID DebugLogPrintV(const CHAR16 *Format, va_list Args) {
  CHAR16 Line[kLineChars];
  // A negative formatter result drops the line.
  if (WideFormatLineV(Line, kLineChars, Format, Args) >= 0) {
    DebugLogLine(Line);
  }
}

VOID DebugLogPrint(const CHAR16 *Format, ...) {
  va_list Args;
  va_start(Args, Format);
  DebugLogPrintV(Format, Args);
  va_end(Args);
}
