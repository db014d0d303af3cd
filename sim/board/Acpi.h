// The board's boot-screen firmware: the ACPI table protocol with the RSDP
// and XSDT it keeps in the system configuration table, and the OEM badging
// protocol that hands out the board's badge images from its firmware volume.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/uefi/Protocol/AcpiTable.h"
#include "platform/uefi/Protocol/OemBadging.h"
#include "platform/uefi/Uefi.h"

namespace sim {

/// Installs EFI_ACPI_TABLE_PROTOCOL on a new handle of the current core and
/// publishes an RSDP (revision 2) under the ACPI 2.0 table GUID whose XSDT
/// lists every installed table. Forgets the tables of an earlier install.
/// @return InstallProtocolInterface's or InstallConfigurationTable's status.
EFI_STATUS InstallAcpiTables();

/// The tables the XSDT lists, in installation order (the protocol's copies).
std::vector<const EFI_ACPI_DESCRIPTION_HEADER *> AcpiTables();
/// The first listed table with that signature, or nullptr.
const EFI_ACPI_DESCRIPTION_HEADER *FindAcpiTable(uint32_t Signature);
/// True when the Length bytes of the table sum to 0.
bool AcpiChecksumValid(const EFI_ACPI_DESCRIPTION_HEADER *Table);

/// One badge: the raw section of a file of the board's volume, and where it goes.
struct BoardBadge {
  EFI_GUID File;
  EFI_BADGING_DISPLAY_ATTRIBUTE Attribute;
  UINTN X;
  UINTN Y;
};

/// The default board's badges (a BMP and a JPEG, in its volume).
std::vector<BoardBadge> DefaultBoardBadges();

/// Installs EFI_OEM_BADGING_PROTOCOL on a new handle: GetImage hands out the
/// badges in order, reading each from the volume on Volume (a handle with
/// Firmware Volume 2); a badge whose file is missing ends the list.
/// @return InstallProtocolInterface's status.
EFI_STATUS InstallOemBadging(EFI_HANDLE Volume, const std::vector<BoardBadge> &Badges);

} // namespace sim
