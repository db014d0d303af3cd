/** @file
  Load File protocol: a device that hands out a file by device path (a
  network boot server, for one).
**/
#pragma once

#include "platform/uefi/DevicePath.h"
#include "platform/uefi/UefiSpec.h"

typedef struct _EFI_LOAD_FILE_PROTOCOL EFI_LOAD_FILE_PROTOCOL;

/// Buffer NULL (or *BufferSize too small) asks for the size: EFI_BUFFER_TOO_SMALL
/// with *BufferSize set to what the file needs.
typedef EFI_STATUS(EFIAPI *EFI_LOAD_FILE)(IN EFI_LOAD_FILE_PROTOCOL *This,
                                          IN EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                          IN BOOLEAN BootPolicy, IN OUT UINTN *BufferSize,
                                          IN VOID *Buffer OPTIONAL);

struct _EFI_LOAD_FILE_PROTOCOL {
  EFI_LOAD_FILE LoadFile;
};

inline EFI_GUID gEfiLoadFileProtocolGuid = {
    0x56EC3091, 0x954C, 0x11D2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
