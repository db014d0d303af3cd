/** @file
  Firmware Volume Block (2) protocol: a firmware volume's blocks as the flash
  holds them.
**/
#pragma once

#include "platform/uefi/PiFirmwareVolume.h"
#include "platform/uefi/UefiSpec.h"

// Read and Write address flash by block number plus a byte offset inside that block, and
// GetBlockSize tells how far an offset may run. Flash has to be erased before new data can be
// written over old, so an update erases whole blocks first and then writes them.
typedef struct _EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL;
// Both names denote one structure, so pointers of either type mix without a cast.
typedef EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_FVB_GET_ATTRIBUTES)(IN EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This,
                                                   OUT EFI_FVB_ATTRIBUTES_2 *Attributes);
typedef EFI_STATUS(EFIAPI *EFI_FVB_SET_ATTRIBUTES)(IN EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This,
                                                   IN OUT EFI_FVB_ATTRIBUTES_2 *Attributes);
typedef EFI_STATUS(EFIAPI *EFI_FVB_GET_PHYSICAL_ADDRESS)(
    IN EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, OUT EFI_PHYSICAL_ADDRESS *Address);
/// *NumberOfBlocks: the blocks of *BlockSize bytes from Lba on (Lba's range);
/// EFI_INVALID_PARAMETER past the last block.
typedef EFI_STATUS(EFIAPI *EFI_FVB_GET_BLOCK_SIZE)(IN EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This,
                                                   IN EFI_LBA Lba, OUT UINTN *BlockSize,
                                                   OUT UINTN *NumberOfBlocks);
// A transfer stays within one block: with 4096-byte blocks, Offset 4000 leaves room for 96 bytes.
// On return *NumBytes is the count actually moved, so longer reads loop over the blocks.
typedef EFI_STATUS(EFIAPI *EFI_FVB_READ)(IN EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This,
                                         IN EFI_LBA Lba, IN UINTN Offset, IN OUT UINTN *NumBytes,
                                         OUT UINT8 *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FVB_WRITE)(IN EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This,
                                          IN EFI_LBA Lba, IN UINTN Offset, IN OUT UINTN *NumBytes,
                                          IN UINT8 *Buffer);
// The variable arguments are pairs of a starting EFI_LBA and a UINTN block count, closed by
// EFI_LBA_LIST_TERMINATOR; 3, 2 and the terminator erase blocks 3 and 4. Nothing converts them, so
// cast literals to those types.
typedef EFI_STATUS(EFIAPI *EFI_FVB_ERASE_BLOCKS)(IN EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, ...);

struct _EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL {
  EFI_FVB_GET_ATTRIBUTES GetAttributes;
  EFI_FVB_SET_ATTRIBUTES SetAttributes;
  EFI_FVB_GET_PHYSICAL_ADDRESS GetPhysicalAddress;
  EFI_FVB_GET_BLOCK_SIZE GetBlockSize;
  EFI_FVB_READ Read;
  EFI_FVB_WRITE Write;
  EFI_FVB_ERASE_BLOCKS EraseBlocks;
  EFI_HANDLE ParentHandle;
};

inline EFI_GUID gEfiFirmwareVolumeBlockProtocolGuid = {
    0x8F644FA9, 0xE850, 0x4DB1, {0x9C, 0xE2, 0x0B, 0x44, 0x69, 0x8E, 0x8D, 0xA4}};
