/** @file
  A USB mouse in the HID boot protocol, for firmware that has no mouse driver
  of its own (Debian's OVMF): the launcher, playing the platform, gives each
  boot-protocol mouse interface a Simple Pointer on its own handle, fed by the
  interface's interrupt endpoint. The boot protocol's report is fixed by the
  HID specification (buttons, X and Y movement, and the wheel where the mouse
  sends a fourth byte), so no report descriptor is read.
**/
#pragma once

#include "platform/uefi/Protocol/UsbIo.h"

/**
  Connects every USB host controller's drivers down to its devices, then
  starts a Simple Pointer over each boot-protocol mouse interface found that
  has none yet.

  @param[out] Started  How many mice were started.

  @retval EFI_SUCCESS    The search ran (also when it found no mouse).
  @return LocateHandleBuffer's failure other than EFI_NOT_FOUND.
**/
EFI_STATUS UsbBootMiceStart(UINTN *Started);

/**
  Connects every USB host controller's drivers down to its devices: the
  firmware connects only its consoles and boot devices, and a pointing
  device is neither.
**/
VOID UsbConnectHostControllers(VOID);

/**
  The interrupt IN endpoint of an interface.

  @param[in]  UsbIo      The interface.
  @param[in]  Endpoints  How many endpoints its descriptor names.
  @param[out] MaxPacket  The endpoint's largest packet.
  @param[out] Interval   The endpoint's polling interval (ms).

  @return The endpoint's address; 0 when the interface has none.
**/
UINT8 UsbFindInterruptIn(EFI_USB_IO_PROTOCOL *UsbIo, UINT8 Endpoints, UINT16 *MaxPacket,
                         UINT8 *Interval);
