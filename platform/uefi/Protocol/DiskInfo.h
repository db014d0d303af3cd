/** @file
  EFI_DISK_INFO_PROTOCOL: a disk controller's view of one attached disk.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct EFI_DISK_INFO_PROTOCOL EFI_DISK_INFO_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_DISK_INFO_DATA)(IN EFI_DISK_INFO_PROTOCOL *This, IN OUT VOID *Data,
                                               IN OUT UINT32 *DataSize);
typedef EFI_STATUS(EFIAPI *EFI_DISK_INFO_SENSE_DATA)(IN EFI_DISK_INFO_PROTOCOL *This,
                                                     IN OUT VOID *SenseData,
                                                     IN OUT UINT32 *SenseDataSize,
                                                     OUT UINT8 *SenseDataNumber);
/// @retval EFI_SUCCESS      *IdeChannel (the port) and *IdeDevice are set.
/// @retval EFI_UNSUPPORTED  The controller has no such numbering.
typedef EFI_STATUS(EFIAPI *EFI_DISK_INFO_WHICH_IDE)(IN EFI_DISK_INFO_PROTOCOL *This,
                                                    OUT UINT32 *IdeChannel, OUT UINT32 *IdeDevice);

struct EFI_DISK_INFO_PROTOCOL {
  EFI_GUID Interface; ///< the controller kind (EFI_DISK_INFO_AHCI_INTERFACE_GUID ...)
  EFI_DISK_INFO_DATA Inquiry;
  EFI_DISK_INFO_DATA Identify;
  EFI_DISK_INFO_SENSE_DATA SenseData;
  EFI_DISK_INFO_WHICH_IDE WhichIde;
};

inline EFI_GUID gEfiDiskInfoProtocolGuid = {
    0xD432A67F, 0x14DC, 0x484B, {0xB3, 0xBB, 0x3F, 0x02, 0x91, 0x84, 0x93, 0x27}};
inline EFI_GUID gEfiDiskInfoAhciInterfaceGuid = {
    0x9E498932, 0x4ABC, 0x45AF, {0xA3, 0x4D, 0x02, 0x47, 0x78, 0x7B, 0xE7, 0xC6}};
