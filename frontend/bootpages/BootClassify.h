/** @file
  The device kind of a boot option, which picks its item's style in the boot
  lists (the Boot Order page and ZO Mode).
**/
#pragma once

#include "platform/uefi/Uefi.h"

/// Device kinds of boot options.
enum : UINT16 {
  BOOT_KIND_FLOPPY = 1,
  BOOT_KIND_DISK = 2, ///< hard disk, network and anything else
  BOOT_KIND_CDROM = 3,
  BOOT_KIND_USB = 5,
};

/**
  The device kind of the boot option with that number, by the first node of
  its device path: a BBS node by its device type (floppy 1, CD-ROM 3, USB 5,
  others 2), a CD-ROM media node 3, anything else 2.

  BootOrder may name options that no longer exist; they are shown too, so a
  number without an option is a disk (2) rather than a failure.

  @return BOOT_KIND_FLOPPY, BOOT_KIND_DISK, BOOT_KIND_CDROM or BOOT_KIND_USB.
**/
UINT16 ClassifyBootOption(IN UINT16 Number);
