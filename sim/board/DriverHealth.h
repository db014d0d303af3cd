// A storage driver of the board that implements the Driver Health protocol:
// at power-on the controller it manages reports "repair required" and its
// file (the OS loader) cannot be read; Repair makes the controller healthy
// and the file readable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/uefi/Protocol/DriverHealth.h"
#include "platform/uefi/Uefi.h"

namespace sim {

struct DriverHealthStandIn {
  /// The controller the driver manages (an existing handle).
  EFI_HANDLE Controller = nullptr;
  /// The file that becomes readable once repaired (a full device path); empty: none.
  std::vector<uint8_t> FilePath;
  std::vector<uint8_t> FileBytes;
  EFI_DRIVER_HEALTH_STATUS Initial = EfiDriverHealthStatusRepairRequired;
  /// Repair fails with EFI_DEVICE_ERROR and leaves the status as it was.
  bool RepairFails = false;
  /// The driver's name (Component Name 2, language "en-US").
  std::u16string Name = u"Zambro SATA RAID Driver";
};

/// Installs the driver on a new handle: Driver Health, Component Name 2 and
/// its binding protocol, opened by driver on the controller so the handle
/// database shows which controller it manages. One stand-in per core.
/// @param DriverHandle  Out (optional): the driver's handle.
/// @return The protocol database's failure; EFI_INVALID_PARAMETER without a controller.
EFI_STATUS InstallDriverHealthStandIn(const DriverHealthStandIn &Options,
                                      EFI_HANDLE *DriverHandle = nullptr);

/// Repair calls the stand-in served since it was installed.
int DriverHealthRepairCount();

/// The GUID of the stand-in's binding protocol.
extern const EFI_GUID kDriverHealthBindingGuid;

} // namespace sim
