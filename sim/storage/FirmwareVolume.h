// The hosted Firmware Volume 2 protocol over firmware-volume images built by
// tools/fvbuild (or any PI volume with the FFS2 or FFS3 file system).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/uefi/Uefi.h"

namespace sim {

/// Installs Firmware Volume 2 and a device path Fv(name) on a new handle for a
/// copy of Image, and a file resolver so that LoadImage of Fv(name)/FvFile(file)
/// loads that file's PE32 section. FvName names the volume; NULL takes the name
/// of the volume's extended header. Like the DXE dispatcher, it then installs
/// each volume that a firmware-volume-image file holds (through encapsulation
/// sections) on a handle of its own, named by its extended header or else by
/// the file, with this volume as ParentHandle. The volume header and every file
/// header and checksum (of nested volumes too) are checked first; nothing is
/// installed unless all are valid. Sections are checked when they are read.
/// @retval EFI_SUCCESS            *Handle is the volume's new handle.
/// @retval EFI_INVALID_PARAMETER  Handle is NULL, or FvName is NULL and the volume has no name.
/// @retval EFI_VOLUME_CORRUPTED   The image is not a valid volume.
/// @retval EFI_UNSUPPORTED        The volume holds another file system than FFS2 or FFS3.
/// @return Any error of InstallMultipleProtocolInterfaces.
/// The volume keeps Image (moved in, or a copy).
EFI_STATUS InstallFirmwareVolume(std::vector<uint8_t> Image, const EFI_GUID *FvName,
                                 EFI_HANDLE *Handle);

/// Removes a volume that InstallFirmwareVolume installed, and the volumes
/// installed for its firmware-volume-image files, with their resolvers.
/// @retval EFI_SUCCESS    The volumes are gone.
/// @retval EFI_NOT_FOUND  Handle is not a volume InstallFirmwareVolume installed.
/// @return Any error of UninstallMultipleProtocolInterfaces (a driver still has the
///         protocol open by driver); the volumes not yet removed stay.
EFI_STATUS UninstallFirmwareVolume(EFI_HANDLE Handle);

/// InstallFirmwareVolume of a host file's bytes: the file is mapped read-only
/// (read in one go where it cannot be), so it is to be replaced by renaming a
/// new file over it, not rewritten in place, while the volume is installed.
/// @retval EFI_NOT_FOUND  The file cannot be read.
EFI_STATUS InstallFirmwareVolumeFile(const std::string &Path, const EFI_GUID *FvName,
                                     EFI_HANDLE *Handle);

/// The image of a volume InstallFirmwareVolume (or ...File) installed on
/// Handle, to share rather than copy: *Owner keeps it alive; it never changes.
/// False when Handle holds no such volume.
bool SharedVolumeImage(EFI_HANDLE Handle, std::shared_ptr<const void> *Owner,
                       std::span<const uint8_t> *Image);

/// The firmware-volume device path node Fv(name) (media type, sub-type 7).
std::vector<uint8_t> FvNode(const EFI_GUID &FvName);

} // namespace sim
