/** @file
  The debug console of the efi build: QEMU's board prints every byte written
  to I/O port 0x402 to the file its debugcon device names. Markers written
  here let the qemu tests follow an image without a screen.
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"

#define ORN_DEBUG_PORT 0x402

/// Writes a NUL-terminated ASCII text to the debug console; NULL writes nothing.
void DebugPortWrite(const CHAR8 *Text);
