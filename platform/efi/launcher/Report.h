/** @file
  The launcher's markers: one ASCII line at a time to the debug console
  (port 0x402), which the qemu tests read, and to ConOut.
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"

/// One line to the debug console and, while allowed, to ConOut (ASCII only).
void Report(const CHAR8 *Text);

/// Whether Report also writes to ConOut; once the driver owns the screen
/// (POST), the launcher's lines go to the debug console only.
void ReportToConsole(BOOLEAN Allowed);

/// "Prefix: <status name>", or the code in hex for a status without a name.
void ReportStatus(const CHAR8 *Prefix, EFI_STATUS Status);

/// "Prefix: Text".
void ReportText(const CHAR8 *Prefix, const CHAR8 *Text);

/// Appends Text to Buffer (Capacity bytes, NUL kept); returns the new length.
UINTN TextAppend(CHAR8 *Buffer, UINTN Capacity, UINTN Length, const CHAR8 *Text);

/// Appends Value as Digits upper-case hex digits; returns the new length.
UINTN TextAppendHex(CHAR8 *Buffer, UINTN Capacity, UINTN Length, UINT64 Value, UINTN Digits);

/// Appends Value in decimal; returns the new length.
UINTN TextAppendDecimal(CHAR8 *Buffer, UINTN Capacity, UINTN Length, UINT64 Value);
