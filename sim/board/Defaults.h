// The default board's NVRAM default stores: the variables "StdDefaults" and
// "MfgDefaults", each an image of NVAR records built from the descriptions in
// sim/board/data/defaults/ by tools/nvar at build time.
#pragma once

#include <string>

#include "platform/uefi/Uefi.h"

namespace sim {

/// Vendor GUID of "StdDefaults" and "MfgDefaults".
inline constexpr EFI_GUID kDefaultsVariableGuid = {
    0x4599D26F, 0x1A11, 0x49B8, {0xB9, 0x1F, 0x85, 0x87, 0x45, 0xCF, 0xF8, 0x24}};

/// Writes "StdDefaults" and "MfgDefaults" from Folder/std-defaults.nvar and
/// Folder/mfg-defaults.nvar on every boot. They are volatile (boot-service and
/// runtime access): like the firmware's read-only default store they come
/// from the firmware image, never from what an earlier boot left behind.
/// @retval EFI_SUCCESS    Both written.
/// @retval EFI_NOT_FOUND  An image file is missing or empty.
/// @return The variable store's failure.
EFI_STATUS WriteBoardDefaultImages(const std::string &Folder);

} // namespace sim
