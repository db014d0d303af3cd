// The board's Legacy BIOS (CSM) stand-in and the Unicode Collation service
// the boot manager matches variable names with.
//
// The stand-in hands out a BBS table the tests (and the board) edit in place
// and records every LegacyBoot call with the BBS priorities it found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/uefi/Protocol/LegacyBios.h"
#include "platform/uefi/Uefi.h"

namespace sim {

struct LegacyBiosOptions {
  std::vector<BBS_TABLE> Bbs;
  std::vector<HDD_INFO> Hdd;
  /// LegacyBoot ends the boot as Booted (as a real legacy boot never comes
  /// back); otherwise it returns BootResult.
  bool BootEndsBoot = true;
  EFI_STATUS BootResult = EFI_SUCCESS;
};

/// One LegacyBoot call: the BBS path it was given (empty for NULL) and the
/// BootPriority of every BBS entry at that moment.
struct LegacyBootCall {
  std::vector<uint8_t> Path;
  std::vector<uint16_t> Priorities;
};

/// Installs EFI_LEGACY_BIOS_PROTOCOL on a new handle of the current core with
/// the given tables; forgets earlier calls.
/// @return InstallProtocolInterface's status.
EFI_STATUS InstallLegacyBios(const LegacyBiosOptions &Options, EFI_HANDLE *Handle = nullptr);
/// The live BBS table GetBbsInfo hands out (edit entries in place; do not
/// resize after the driver has read it).
std::vector<BBS_TABLE> &LegacyBbsTable();
std::vector<HDD_INFO> &LegacyHddInfo();
const std::vector<LegacyBootCall> &LegacyBootCalls();
/// A BBS entry of a device type with its UEFI handle; priority unprioritised.
BBS_TABLE MakeBbsEntry(uint16_t DeviceType, EFI_HANDLE Handle, uint32_t Bus = 0,
                       uint32_t Device = 0, uint32_t Function = 0);

/// Installs the Unicode Collation 2 and Unicode Collation protocols (ASCII
/// case folding; MetaiMatch with '*', '?' and [sets] with ranges) on a new handle.
EFI_STATUS InstallUnicodeCollation(EFI_HANDLE *Handle = nullptr);

} // namespace sim
