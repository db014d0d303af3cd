// The board's random number generator: EFI_RNG_PROTOCOL over the host's
// entropy source, with a fault knob for tests.
#pragma once

#include <cstddef>

#include "platform/uefi/Uefi.h"

namespace sim {

/// Installs EFI_RNG_PROTOCOL on a new handle of the current core (the knob is
/// cleared). It offers the raw algorithm, which is also its default.
/// @retval EFI_ALREADY_STARTED  Installed already on this core.
/// @return InstallProtocolInterface's status otherwise.
EFI_STATUS InstallRng();
/// Removes it again; nothing when it is not installed.
void UninstallRng();
/// Every GetRNG answers EFI_DEVICE_ERROR while set.
void SetRngFailing(bool Failing);
/// Bytes handed out since InstallRng.
size_t RngBytesServed();

} // namespace sim
