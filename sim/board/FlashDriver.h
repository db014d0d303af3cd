// The board's flash-update service: FLASH_UPDATE_PROTOCOL over a simulated
// flash part (a host file). Every update image carries the driver of this
// service as a simulated image file naming "flash-driver" with its
// parameters; the board runs an instance of its own from power-on.
//
// How the service reads an image: it is handed only the image's address,
// so it takes the image's extent from the memory that holds it (a pool
// block, pages or a handed-over capsule, MemoryBytesFrom), as a real flash
// tool knows the size of its part. In that range it looks for the image's
// tag record (MakeFlashTagRecord), which names the board the image is for
// and the model, version and date it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/uefi/Uefi.h"

namespace sim {

/// What a flash driver instance is and how it fails.
struct FlashDriverParams {
  std::string BoardTag = "ORN-X570"; ///< the board it accepts images for
  /// The firmware this instance runs on, shown until an image is read.
  std::string Model = "ORN X570 ZO";
  std::string Version1 = "52";
  std::string Version2 = "14";
  std::string Date = "08/21/2019";
  /// Scripted failure: "" none, "start" (the driver's entry fails),
  /// "install" (it starts but installs nothing), "validate" (it refuses every
  /// image), "flash" (the flash operation fails with Reason).
  std::string Failure;
  std::string Reason = "Flash part did not answer.";
  uint32_t Steps = 8; ///< progress counter's start value
};

/// What an update image says of itself.
struct FlashImageTag {
  std::string BoardTag = "ORN-X570";
  std::string Model = "ORN X570 ZO";
  std::string Version1 = "52";
  std::string Version2 = "15";
  std::string Date = "03/14/2026";
};

/// The simulated image file of a flash driver (an update image's PE32 data).
std::vector<uint8_t> MakeFlashDriverImage(const FlashDriverParams &Params);
/// The tag record an update image carries ("$ORNFLASH$", key=value lines, "$END$").
std::vector<uint8_t> MakeFlashTagRecord(const FlashImageTag &Tag);

/// Registers the "flash-driver" image entry on the current core (after
/// CoreInit) and installs the board's running instance with Params on a new
/// handle.
/// @retval EFI_SUCCESS  Installed.
/// @return InstallProtocolInterface's status.
EFI_STATUS InstallFlashService(const FlashDriverParams &Params = FlashDriverParams());
/// Uninstalls the board's running instance (as a flash utility does).
/// @retval EFI_NOT_FOUND  It is not installed.
EFI_STATUS UninstallRunningFlashService();
/// The handle the board's running instance is installed on; NULL when it is not installed.
EFI_HANDLE RunningFlashServiceHandle();
/// Handles carrying FLASH_UPDATE_PROTOCOL now.
size_t InstalledFlashServices();

/// The flash part's host file; empty: the flash is kept in memory only.
void SetFlashFile(const std::string &Path);
/// What the last successful flash wrote.
std::vector<uint8_t> FlashContents();
/// One line per driver start, validation and flash, in order.
const std::vector<std::string> &FlashServiceLog();

} // namespace sim
