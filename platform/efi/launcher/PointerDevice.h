/** @file
  The board's pointer device on OVMF: the firmware pointer protocol the
  graphical setup polls, over whichever pointing device the firmware has
  (the Absolute Pointer of a USB tablet, the Simple Pointer of a USB or PS/2
  mouse), and a still pointer where there is none, so that setup always
  finds one. Changes of the device queue up and each Update latches one, so
  a click between two polls is still a press and a release. A tablet's range
  spans the screen; a mouse's counts become pixels by its resolution and the
  speed, and its pointer starts in the middle of the bounds.
**/
#pragma once

#include "platform/uefi/Protocol/Pointer.h"

/// What the pointer device follows.
typedef enum {
  PointerDeviceStill,    ///< no pointing device: the pointer never moves
  PointerDeviceAbsolute, ///< an Absolute Pointer (a tablet)
  PointerDeviceRelative, ///< a Simple Pointer (a mouse)
} POINTER_DEVICE_SOURCE;

/**
  Installs the firmware pointer protocol on a new handle, over the first
  pointing device with a device path (an Absolute Pointer before a Simple
  Pointer): the device itself, which the console splitter has not taken
  when the platform started it after the consoles.

  @param[out] Source  What the installed pointer follows.

  @retval EFI_SUCCESS          The protocol is installed.
  @retval EFI_ALREADY_STARTED  It was installed before.
  @return InstallProtocolInterface's or CreateEvent's failure.
**/
EFI_STATUS PointerDeviceInstall(POINTER_DEVICE_SOURCE *Source);

/**
  Uninstalls the protocol and closes what it made (a still pointer's wait
  event): the launcher's pointer lives as long as the firmware, the tests'
  machines end with it.

  @retval EFI_SUCCESS    Uninstalled.
  @retval EFI_NOT_FOUND  It is not installed.
  @return UninstallProtocolInterface's failure (it stays installed).
**/
EFI_STATUS PointerDeviceUninstall(VOID);

/// The installed protocol; NULL before PointerDeviceInstall.
ORN_POINTER_PROTOCOL *PointerDeviceProtocol(VOID);
