// The ACPI boot graphics resource table: where the OS finds the logo that POST
// drew, and whether it is still on the screen.
#include "boot/post/PostScreen.h"
#include "boot/post/PostUiOverride.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"

namespace {

EFI_ACPI_TABLE_PROTOCOL *LocateAcpiTable(VOID) {
  EFI_ACPI_TABLE_PROTOCOL *Acpi = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiAcpiTableProtocolGuid, nullptr,
                                    reinterpret_cast<VOID **>(&Acpi)))) {
    return nullptr;
  }
  return Acpi;
}

// Returns the byte that brings the sum of the Size bytes to 0 modulo 256, as ACPI requires of a
// table. Bytes adding up to 0x1F3 leave Sum at 0xF3 and give 0x0D. A checksum field inside Data
// must be 0 during the call, or its old value is counted too.
UINT8 Checksum(const VOID *Data, UINTN Size) {
  UINT8 Sum = 0;
  for (UINTN I = 0; I < Size; I++) {
    Sum = static_cast<UINT8>(Sum + static_cast<const UINT8 *>(Data)[I]);
  }
  return static_cast<UINT8>(0 - Sum);
}

// The pool copy kept by BgrtInstall, or null while no table is installed.
EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE *InstalledTable(VOID) {
  return static_cast<EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE *>(gBgrtTable);
}

} // namespace

// Fills the table on the stack and hands out a pool copy only at the end, so Table and Size stay
// untouched on failure. The table holds just the address of Image, which must therefore outlive
// it.
EFI_STATUS BgrtBuild(OUT EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE **Table, OUT UINTN *Size,
                     IN VOID *Image, IN UINTN X, IN UINTN Y, IN BOOLEAN Displayed) {
  if (Table == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE Bgrt;
  ZeroMem(&Bgrt, sizeof(Bgrt));
  Bgrt.Header.Signature = EFI_ACPI_BGRT_SIGNATURE;
  Bgrt.Header.Length = sizeof(Bgrt);
  Bgrt.Header.Revision = 1;
  static const CHAR8 OemId[] = "ZAMBRO";
  // The loop stops at the width of the field, so the six letters fill it without a terminator.
  for (UINTN I = 0; I < sizeof(Bgrt.Header.OemId) && OemId[I] != 0; I++) {
    Bgrt.Header.OemId[I] = static_cast<UINT8>(OemId[I]);
  }
  static const UINT8 OemTableId[8] = {'O', ' ', 'R', ' ', 'N', ' ', 0, 0};
  CopyMem(&Bgrt.Header.OemTableId, OemTableId, sizeof(OemTableId));
  Bgrt.Header.OemRevision = POST_BGRT_OEM_REVISION;
  Bgrt.Header.CreatorId = EFI_ACPI_SIGNATURE32('O', 'R', 'N', ' ');
  Bgrt.Header.CreatorRevision = POST_BGRT_CREATOR_REVISION;
  Bgrt.Version = 1;
  Bgrt.Status = Displayed ? EFI_ACPI_BGRT_STATUS_DISPLAYED : 0;
  Bgrt.ImageType = EFI_ACPI_BGRT_IMAGE_TYPE_BMP;
  Bgrt.ImageAddress = reinterpret_cast<UINT64>(Image);
  Bgrt.ImageOffsetX = static_cast<UINT32>(X);
  Bgrt.ImageOffsetY = static_cast<UINT32>(Y);
  // Must follow the last field change. ZeroMem left the checksum itself at 0, so it adds nothing
  // to the sum.
  Bgrt.Header.Checksum = Checksum(&Bgrt, sizeof(Bgrt));
  auto *Copy = static_cast<EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE *>(MemAlloc(sizeof(Bgrt)));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Copy, &Bgrt, sizeof(Bgrt));
  *Table = Copy;
  *Size = sizeof(Bgrt);
  return EFI_SUCCESS;
}

// On success Image belongs to the installed table and BgrtRemove frees it; on an error it is still
// the caller's.
EFI_STATUS BgrtInstall(IN VOID *Image, IN UINTN X, IN UINTN Y, IN BOOLEAN Displayed) {
  EFI_ACPI_TABLE_PROTOCOL *Acpi = LocateAcpiTable();
  if (Acpi == nullptr) {
    return EFI_NOT_FOUND;
  }
  // One table per boot: a second logo screen replaces the first one's.
  BgrtRemove();
  EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE *Table = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = BgrtBuild(&Table, &Size, Image, X, Y, Displayed);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Key = 0;
  Status = Acpi->InstallAcpiTable(Acpi, Table, Size, &Key);
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Table);
    return Status;
  }
  gBgrtTable = Table;
  gBgrtTableKey = Key;
  return EFI_SUCCESS;
}

VOID BgrtUpdateStatus(VOID) {
  EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE *Table = InstalledTable();
  // With the bit already clear nothing is done, so a second call cannot add 1 to the checksum
  // again.
  if (Table == nullptr || (Table->Status & EFI_ACPI_BGRT_STATUS_DISPLAYED) == 0) {
    return;
  }
  Table->Status &= static_cast<UINT8>(~EFI_ACPI_BGRT_STATUS_DISPLAYED);
  // The status byte lost exactly 1, so the sum stays 0 when the checksum gains it.
  Table->Header.Checksum = static_cast<UINT8>(Table->Header.Checksum + 1);
  // So far only the pool copy has changed. Uninstalling and installing it again publishes the new
  // status, under a new key.
  EFI_ACPI_TABLE_PROTOCOL *Acpi = LocateAcpiTable();
  if (Acpi == nullptr || EFI_ERROR(Acpi->UninstallAcpiTable(Acpi, gBgrtTableKey))) {
    return;
  }
  UINTN Key = 0;
  if (!EFI_ERROR(Acpi->InstallAcpiTable(Acpi, Table, sizeof(*Table), &Key))) {
    gBgrtTableKey = Key;
  }
}

VOID BgrtRemove(VOID) {
  EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE *Table = InstalledTable();
  EFI_ACPI_TABLE_PROTOCOL *Acpi = LocateAcpiTable();
  // Uninstalling comes first: as long as the table is installed, its image has to stay in memory.
  if (Table == nullptr || Acpi == nullptr ||
      EFI_ERROR(Acpi->UninstallAcpiTable(Acpi, gBgrtTableKey))) {
    return;
  }
  // Taken out before the table is freed, because the address is kept only there.
  VOID *Image = reinterpret_cast<VOID *>(static_cast<UINTN>(Table->ImageAddress));
  FreeAndNull(&Image);
  FreeAndNull(&Table);
  gBgrtTable = nullptr;
  gBgrtTableKey = 0;
}
