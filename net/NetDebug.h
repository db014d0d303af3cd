/** @file
  The network client's lines in the platform's debug log: each line goes to
  the status-code service as a debug code carrying its text.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  Formats one line (the engine's CHAR16 formatter: %r names a status) and
  reports it as a debug status code. Without a status-code service the line
  is dropped: logging never changes what the client does.
**/
VOID NetDebugPrint(const CHAR16 *Format, ...);

/// Logs Size bytes as lines of sixteen two-digit hex numbers.
VOID NetDebugDump(const UINT8 *Bytes, UINTN Size);
