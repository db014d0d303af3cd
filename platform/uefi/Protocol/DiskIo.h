/** @file
  Disk I/O protocol: byte-addressed reads and writes over a Block I/O device.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

/* Offset and BufferSize count bytes and need no block alignment, unlike Block I/O requests.
   MediaId has to name the medium now in the device, so a request made for a medium since swapped
   fails instead of touching the new one. */
typedef struct _EFI_DISK_IO_PROTOCOL EFI_DISK_IO_PROTOCOL;

#define EFI_DISK_IO_PROTOCOL_REVISION 0x00010000ULL

typedef EFI_STATUS(EFIAPI *EFI_DISK_READ)(IN EFI_DISK_IO_PROTOCOL *This, IN UINT32 MediaId,
                                          IN UINT64 Offset, IN UINTN BufferSize, OUT VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_DISK_WRITE)(IN EFI_DISK_IO_PROTOCOL *This, IN UINT32 MediaId,
                                           IN UINT64 Offset, IN UINTN BufferSize, IN VOID *Buffer);

struct _EFI_DISK_IO_PROTOCOL {
  UINT64 Revision;
  EFI_DISK_READ ReadDisk;
  EFI_DISK_WRITE WriteDisk;
};

inline EFI_GUID gEfiDiskIoProtocolGuid = {
    0xCE345171, 0xBA0B, 0x11D2, {0x8E, 0x4F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
