// The hosted HII: Database, String (and Font, Image, ConfigRouting) protocols
// on one handle, and the package list of a driver image.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/uefi/Uefi.h"

namespace sim {

/// Resets the HII database and installs every hosted HII protocol on one new
/// handle (call after CoreInit; the protocols live until CoreShutdown).
/// @retval EFI_SUCCESS         The protocols are installed.
/// @retval EFI_ALREADY_STARTED This core already has the hosted HII database.
/// @return The first failing install's status (the protocols installed before it stay).
EFI_STATUS InstallHii();

/// Installs EFI_HII_PACKAGE_LIST_PROTOCOL on a driver's image handle, over a
/// private copy of PackageList that lives as long as the process.
/// @retval EFI_SUCCESS           Installed.
/// @retval EFI_INVALID_PARAMETER PackageList is shorter than a list header or
///                               than the length its header gives; or the core's status.
EFI_STATUS InstallPackageListOnImage(EFI_HANDLE Image, const std::vector<uint8_t> &PackageList);

// The per-protocol installs InstallHii calls, in this order; each installs its
// protocol on *Handle (creating the handle when *Handle is NULL).
EFI_STATUS InstallHiiDatabase(EFI_HANDLE *Handle);
EFI_STATUS InstallHiiString(EFI_HANDLE *Handle);
EFI_STATUS InstallHiiFont(EFI_HANDLE *Handle);
EFI_STATUS InstallHiiImage(EFI_HANDLE *Handle);
EFI_STATUS InstallHiiConfigRouting(EFI_HANDLE *Handle);

} // namespace sim
