/** @file
  A USB mouse in the HID boot protocol, for firmware that has no mouse driver
  of its own (Debian's OVMF): the launcher, playing the platform, gives each
  boot-protocol mouse interface a Simple Pointer on its own handle, fed by the
  interface's interrupt endpoint. The boot protocol's report is fixed by the
  HID specification (buttons, X and Y movement, and the wheel where the mouse
  sends a fourth byte), so no report descriptor is read.
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"

/**
  Connects every USB host controller's drivers down to its devices, then
  starts a Simple Pointer over each boot-protocol mouse interface found that
  has none yet.

  @param[out] Started  How many mice were started.

  @retval EFI_SUCCESS    The search ran (also when it found no mouse).
  @return LocateHandleBuffer's failure other than EFI_NOT_FOUND.
**/
EFI_STATUS UsbBootMiceStart(UINTN *Started);
