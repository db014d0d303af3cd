// PCI I/O for the board's PCI functions: each function's handle carries its
// device path (the root bridge, every bridge on the way, the function) and
// an EFI_PCI_IO_PROTOCOL whose configuration reads come from the hardware
// model, as a PCI bus driver's would.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/uefi/Uefi.h"

namespace sim {

/// Installs DevicePath and PCI I/O on a new handle for the function at
/// Bus:Device.Function. Path is kept for the life of the process.
/// @return The handle; NULL when the protocol database refuses it.
EFI_HANDLE InstallPciFunction(const std::vector<uint8_t> &Path, uint8_t Bus, uint8_t Device,
                              uint8_t Function);

/// The default board's PCI functions that drivers reach through PCI I/O: the
/// SATA controller (00:11.0), the USB host (00:10.0), the bridge at 00:01.2
/// and the second SATA controller behind it (03:00.0).
EFI_STATUS InstallBoardPciFunctions();

/// The device path of the second SATA controller behind the bridge (root
/// bridge, PCI 01.2, PCI 00.0); a disk path continues it with its SATA node.
std::vector<uint8_t> BridgedSataControllerPath();

} // namespace sim
