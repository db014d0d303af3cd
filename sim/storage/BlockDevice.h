// The hosted Block I/O and Disk I/O protocols over a disk image in memory,
// and Firmware Volume Block over a firmware volume's image.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>
#include "platform/uefi/Uefi.h"
namespace sim {
/// Installs Block I/O and Disk I/O on Handle (an existing handle, the disk's
/// device path already on it) over a copy of Image, BlockSize bytes a block
/// (Image is cut to whole blocks). Writes change the copy. A read with another
/// media id gets EFI_MEDIA_CHANGED, one past the end EFI_INVALID_PARAMETER.
/// @retval EFI_SUCCESS            Both protocols are installed.
/// @retval EFI_INVALID_PARAMETER  Handle is NULL, BlockSize 0 or Image shorter than a block.
/// @return Any error of InstallMultipleProtocolInterfaces.
EFI_STATUS InstallMemoryDisk(EFI_HANDLE Handle, std::vector<uint8_t> Image, uint32_t BlockSize,
                             uint32_t MediaId);
/// InstallMemoryDisk of an image of Size bytes that Make makes only when the
/// disk is first read or written (cut or padded with zeros to Size): a boot
/// that never reads the disk never builds it.
/// @retval EFI_SUCCESS            Both protocols are installed.
/// @retval EFI_INVALID_PARAMETER  Handle or Make is NULL, BlockSize 0 or Size under a block.
/// @return Any error of InstallMultipleProtocolInterfaces.
EFI_STATUS InstallMemoryDiskMadeOnUse(EFI_HANDLE Handle, size_t Size,
                                      std::vector<uint8_t> (*Make)(), uint32_t BlockSize,
                                      uint32_t MediaId);
/// Installs Firmware Volume Block on Handle over a copy of a volume's Image:
/// its physical address is the copy's, its block ranges those of the volume
/// header's block map; the blocks read, never written.
/// @retval EFI_SUCCESS            Installed.
/// @retval EFI_INVALID_PARAMETER  Handle is NULL.
/// @retval EFI_VOLUME_CORRUPTED   Image has no valid header or block map.
/// @return Any error of InstallProtocolInterface.
EFI_STATUS InstallFirmwareVolumeBlock(EFI_HANDLE Handle, const std::vector<uint8_t> &Image);
/// InstallFirmwareVolumeBlock over Image as it stands rather than a copy
/// (a volume's own image, say): Owner keeps the bytes alive, and they must
/// not change while the protocol is installed.
/// @retval EFI_SUCCESS            Installed.
/// @retval EFI_INVALID_PARAMETER  Handle is NULL.
/// @retval EFI_VOLUME_CORRUPTED   Image has no valid header or block map.
/// @return Any error of InstallProtocolInterface.
EFI_STATUS InstallSharedFirmwareVolumeBlock(EFI_HANDLE Handle, std::shared_ptr<const void> Owner,
                                            std::span<const uint8_t> Image);
} // namespace sim
