/** @file
  A USB tablet, for firmware that has no driver for one (Debian's OVMF has
  none for qemu's USB tablet): the launcher, playing the platform, gives each
  HID interface whose input report holds an absolute X and Y an Absolute
  Pointer on its own handle, fed by the interface's interrupt endpoint. The
  report's layout (where X, Y, the buttons and the wheel lie, and X's and Y's
  range) is read from the interface's report descriptor; the pointer's range
  is the descriptor's logical range.
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"

/**
  Connects every USB host controller's drivers down to its devices, then
  starts an Absolute Pointer over each tablet interface found that has none
  yet. An interface whose report descriptor cannot be read, or reads as no
  tablet, is left alone.

  @param[out] Started  How many tablets were started.

  @retval EFI_SUCCESS    The search ran (also when it found no tablet).
  @return LocateHandleBuffer's failure other than EFI_NOT_FOUND.
**/
EFI_STATUS UsbTabletsStart(UINTN *Started);
