// The ATA security stand-in of the board's SATA disks: a drive model with the
// ATA security feature set's state machine (disabled, enabled and locked,
// unlocked, frozen; five wrong passwords expire the attempt counter until the
// next power-on), served through ORN_HDD_SECURITY_PROTOCOL as the firmware's
// disk security driver would serve it.
//
// A drive's passwords live for the process, as on a real disk across
// resets; each InstallAtaSecurityDisk is a power-on: a drive with security
// enabled comes up locked, unfrozen, with a fresh attempt counter. A board
// with a state folder keeps its drives in a file there (AtaDrivesKeepIn), so
// that they outlive the process of one boot as a real drive outlives a
// power cycle.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/uefi/Uefi.h"

namespace sim {

struct AtaDiskOptions {
  uint16_t Port = 0;
  std::string Model = "ORN SATA SSD 256GB";
  /// 512-byte sectors: 256.06 GB, the size its model names.
  uint64_t Sectors = 500118192;
  /// 1: behind a controller with Disk Info (named "P<port>:"); 2: by model alone.
  uint32_t BusKind = 1;
  /// Security level maximum: the master password may not unlock, only erase.
  bool LevelMaximum = false;
};

/// What a drive keeps. Passwords are the 32 bytes the drive compares.
struct AtaDriveState {
  bool Enabled = false;
  bool Locked = false;
  bool Frozen = false;
  bool UserSet = false;
  bool MasterSet = false; // a master password was set (revision code changed)
  unsigned FailedAttempts = 0;
  uint16_t MasterRevision = 0xFFFE;
  std::array<uint8_t, 32> User{};
  std::array<uint8_t, 32> Master{};
};

/// Powers a drive on at Options.Port (its state made on first use) and
/// installs, on a new handle, its device path (PciRoot/Pci(0x11,0)/Sata(port)),
/// Disk Info for bus kind 1, ORN_HDD_SECURITY_PROTOCOL and the security
/// driver's init GUID.
/// @return The handle; nullptr when an install failed (logged).
EFI_HANDLE InstallAtaSecurityDisk(const AtaDiskOptions &Options = AtaDiskOptions());
/// Removes every disk installed on the current core (their drives keep their state).
void UninstallAtaSecurityDisks();
/// Forgets every drive (a new machine) and the folder they were kept in.
void ResetAtaDrives();

/// The file of a state folder that holds its drives.
inline constexpr const char *kAtaDrivesFileName = "ata-drives.txt";
/// Keeps every drive in Folder/kAtaDrivesFileName: the drives the file holds
/// are read now and again at each power-on, and every change of a drive
/// writes the file. An empty Folder, or no call, keeps the drives in memory
/// only; orn-board calls it with its --state folder.
/// @return false when the file exists and cannot be read (the drives stay as they are).
bool AtaDrivesKeepIn(const std::string &Folder);

/// The drive at Port (made, with security disabled, when missing).
AtaDriveState &AtaDrive(uint16_t Port);
/// Sets a user password on the drive at Port as another machine would have
/// left it: security enabled, locked after the next power-on.
void AtaDriveSetUserPassword(uint16_t Port, const std::string &Password);
void AtaDriveSetMasterPassword(uint16_t Port, const std::string &Password);

/// Every security command a drive received since ResetAtaDrives, one line
/// each ("port 0 unlock user -> ok"); passwords are never logged.
const std::vector<std::string> &AtaCommandLog();
/// The 512-byte data block of the last password command (for checking the
/// ATA layout); wiped by ResetAtaDrives.
const std::array<uint8_t, 512> &AtaLastDataBlock();

} // namespace sim
