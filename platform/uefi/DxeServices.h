/** @file
  The DXE services table of the platform initialisation specification, as far
  as a platform driver uses it: the table is found among the system table's
  configuration tables by its GUID; the services before the one used are
  kept as opaque slots, in their order.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

#define DXE_SERVICES_SIGNATURE 0x565245535F455844ULL // "DXE_SERV"

typedef struct {
  EFI_TABLE_HEADER Hdr;
  /// AddMemorySpace .. GetIoSpaceMap, Dispatch, Schedule, Trust: 16 services.
  VOID *Services[16];
  /**
    Has the DXE foundation produce a firmware volume (its Firmware Volume
    Block and Firmware Volume 2 protocols on a new handle) over the Size
    bytes at FirmwareVolumeHeader, which must stay in memory.

    @retval EFI_SUCCESS           *FirmwareVolumeHandle is the volume's handle.
    @retval EFI_VOLUME_CORRUPTED  The bytes are not a firmware volume.
    @retval EFI_OUT_OF_RESOURCES  The foundation is out of memory.
  **/
  EFI_STATUS(EFIAPI *ProcessFirmwareVolume)
  (IN CONST VOID *FirmwareVolumeHeader, IN UINTN Size, OUT EFI_HANDLE *FirmwareVolumeHandle);
} DXE_SERVICES;

inline EFI_GUID gEfiDxeServicesTableGuid = {
    0x05AD34BA, 0x6F02, 0x4214, {0x95, 0x2E, 0x4D, 0xA0, 0x39, 0x8E, 0x2B, 0xB9}};
