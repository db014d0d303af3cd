/** @file
  A firmware volume held in memory, served through Firmware Volume 2 the way
  the firmware serves its flash volumes: the launcher reads the driver's
  volume from the ESP and installs this over it, so that the firmware's own
  LoadImage finds the driver file there and the driver's setup-data search
  runs against a real handle of the firmware's handle database.

  Files in FFS2 and FFS3 volumes of either erase polarity; sections of leaf
  types, and the encapsulations that need no processing (compression
  sections without compression, GUID-defined sections stored as they are).
  Read-only: writes and attribute changes are refused.
**/
#pragma once

#include "platform/uefi/DevicePath.h"
#include "platform/uefi/Protocol/FirmwareVolume2.h"

/**
  Checks the volume header of Image and installs Firmware Volume 2 and a
  device path (one MEDIA_PIWG_FW_VOL node, the volume's name) on a new
  handle. The image must stay in memory while the handle exists. One volume
  at a time.

  @retval EFI_SUCCESS            *Handle is the volume's handle.
  @retval EFI_INVALID_PARAMETER  Image or Handle is NULL.
  @retval EFI_VOLUME_CORRUPTED   Not a volume this reader takes (signature, file
                                 system, lengths or header checksum).
  @retval EFI_ALREADY_STARTED    A volume is installed already.
  @return InstallMultipleProtocolInterfaces' failure.
**/
EFI_STATUS MemoryVolumeInstall(const VOID *Image, UINTN Size, EFI_HANDLE *Handle);

/**
  The device path of File in the volume on Volume: the volume handle's path,
  a MEDIA_PIWG_FW_FILE node, the end node. Pool memory; the caller frees it.

  @retval EFI_INVALID_PARAMETER  File or Path is NULL.
  @return HandleProtocol's failure, EFI_OUT_OF_RESOURCES.
**/
EFI_STATUS MemoryVolumeFilePath(EFI_HANDLE Volume, const EFI_GUID *File,
                                EFI_DEVICE_PATH_PROTOCOL **Path);
