/** @file
  The volumes nested in the driver's volume (the setup front end's fonts),
  handed to the firmware as a platform's dispatcher hands it every volume it
  finds: the firmware's own Firmware Volume 2 then serves them, with the
  decompression of their sections, on handles of their own.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

/**
  Hands every volume image file of the volume on Volume to the DXE
  foundation's ProcessFirmwareVolume. Each image is copied into pages of its
  own, which stay allocated for the life of the volume's handle.

  @param[in]  Volume     The handle of the driver's volume (Firmware Volume 2).
  @param[out] Installed  How many nested volumes were installed.

  @retval EFI_SUCCESS    Every nested volume is installed (also when there is none, and
                         when the firmware's dispatcher had produced one already).
  @retval EFI_NOT_FOUND  The firmware has no DXE services table.
  @retval EFI_UNSUPPORTED  The volume's file position record is larger than the walk keeps.
  @return The first failure of ReadSection, AllocatePages or ProcessFirmwareVolume;
          the volumes before it stay installed.
**/
EFI_STATUS NestedVolumesInstall(EFI_HANDLE Volume, UINTN *Installed);
