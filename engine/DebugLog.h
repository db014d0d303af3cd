/** @file
  Lines in the platform's debug log: each line goes to the status-code
  service as a debug code carrying its text. The network client and the
  front end's page switch write their lines this way.
**/
#pragma once

#include <stdarg.h>

#include "platform/uefi/Uefi.h"

/**
  Reports Line as a debug status code. Without a status-code service the
  line is dropped: logging never changes what the caller does.
**/
VOID DebugLogLine(CHAR16 *Line);

/**
  Formats one line of at most 255 characters (the engine's CHAR16
  formatter: %r names a status; a longer line ends in the overflow marker)
  and reports it with DebugLogLine.
**/
VOID DebugLogPrint(const CHAR16 *Format, ...);

/// DebugLogPrint with its arguments as a list.
VOID DebugLogPrintV(const CHAR16 *Format, va_list Args);
