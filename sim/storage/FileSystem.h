// The hosted Simple File System over a host folder: a USB stick or a disk's
// partition whose files are ordinary host files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/uefi/Uefi.h"

namespace sim {

/// Installs Simple File System and DevicePath on a new handle for the host
/// folder Folder, and a file resolver so that LoadImage of DevicePath (without
/// its end node) followed by file-path nodes loads that host file.
///
/// UEFI names match host names without regard to ASCII case, as on FAT. No
/// name ever reaches outside Folder: ".." stops at the root, and a host
/// symbolic link is followed only when its target stays inside Folder. Writes
/// go straight to the host files. A read-only volume refuses every change with
/// EFI_WRITE_PROTECTED. The volume label starts as Folder's own name.
/// @param DevicePath  The volume's device path, end node included.
/// @retval EFI_SUCCESS            *Handle is the volume's new handle.
/// @retval EFI_INVALID_PARAMETER  Handle is NULL or DevicePath is not a walkable path.
/// @retval EFI_NOT_FOUND          Folder is not a host folder.
/// @return Any error of InstallMultipleProtocolInterfaces.
EFI_STATUS InstallHostFileSystem(const std::string &Folder, const std::vector<uint8_t> &DevicePath,
                                 bool ReadOnly, EFI_HANDLE *Handle);

} // namespace sim
