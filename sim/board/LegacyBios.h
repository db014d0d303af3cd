// The board's Legacy BIOS (CSM) stand-in and the Unicode Collation service
// the boot manager matches variable names with.
//
// The stand-in hands out a BBS table the tests (and the board) edit in place
// and records every LegacyBoot call with the BBS priorities it found. The
// board installs it from a file of its state folder (docs/legacy-bios.md).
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
  /// LegacyBoot boots as a CSM does, by the BBS table rather than by the path
  /// it is given: it tries the devices in the order of their priorities (0
  /// first; 0xFFFC and above never) and the first one not in FailingDevices
  /// boots (the boot ends, or EFI_SUCCESS without BootEndsBoot), unless it is
  /// in RefusedDevices: then LegacyBoot returns EFI_SECURITY_VIOLATION at once.
  /// When none boots it returns EFI_NOT_FOUND. Off: BootEndsBoot and
  /// BootResult alone decide, whatever the priorities.
  bool BootByPriority = false;
  std::vector<uint16_t> FailingDevices; ///< BBS indexes whose device does not boot
  std::vector<uint16_t> RefusedDevices; ///< BBS indexes whose boot the platform refuses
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

/// The file the board looks for in its state folder.
inline constexpr const char *kLegacyBiosFileName = "legacy-bios.txt";

/// Reads a BBS table description (docs/legacy-bios.md) and installs the
/// stand-in on the current core with it, booting by priority. BBS index 0 is
/// an ignored place holder unless the first line says "entry0", and each good
/// line adds the next index. A bad line
/// is logged ("legacy-bios: line N: why") and left out. The board's devices
/// must be installed first: lines name them.
/// @retval EFI_NOT_FOUND  No such file: nothing is installed and nothing logged.
/// @return InstallLegacyBios's status.
EFI_STATUS InstallLegacyBiosFile(const std::string &File);
/// As InstallLegacyBiosFile, with the description as text.
EFI_STATUS InstallLegacyBiosText(const std::string &Text);

/// What a CSM platform's boot manager does before the boot, over the BBS table
/// of the stand-in installed last: for every device type of the table (index
/// 0 and ignored entries left out) it writes, when missing, one active legacy
/// Boot#### whose path is a BBS node of that type, appended to BootOrder, and
/// one LegacyDevOrder group listing the type's BBS indexes in table order.
/// Existing options, groups and their order are kept as they are; each write
/// is logged ("legacy-bios: boot option Boot0001 Legacy HDD written").
/// @retval EFI_SUCCESS  Also when nothing was missing, and when LegacyDevOrder
///                      cannot be walked (logged; nothing is written then).
/// @return A failed SetVariable's status (logged; later writes are not made).
EFI_STATUS WriteLegacyBootOptions();

/// Installs the Unicode Collation 2 and Unicode Collation protocols (ASCII
/// case folding; MetaiMatch with '*', '?' and [sets] with ranges) on a new handle.
EFI_STATUS InstallUnicodeCollation(EFI_HANDLE *Handle = nullptr);

} // namespace sim
