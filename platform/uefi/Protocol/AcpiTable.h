/** @file
  ACPI table protocol and the few ACPI layouts the setup driver builds or
  walks: the common description header, the RSDP and XSDT the hosted board
  publishes, and the boot graphics resource table (BGRT).
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct EFI_ACPI_TABLE_PROTOCOL EFI_ACPI_TABLE_PROTOCOL;

struct EFI_ACPI_TABLE_PROTOCOL {
  /// Copies the table into ACPI memory, links it from the XSDT and fixes its checksum.
  /// @retval EFI_INVALID_PARAMETER  A NULL buffer or key, or a size that disagrees with
  ///                                the table's own length.
  EFI_STATUS(EFIAPI *InstallAcpiTable)
  (IN EFI_ACPI_TABLE_PROTOCOL *This, IN VOID *AcpiTableBuffer, IN UINTN AcpiTableBufferSize,
   OUT UINTN *TableKey);
  /// @retval EFI_NOT_FOUND  No table has that key.
  EFI_STATUS(EFIAPI *UninstallAcpiTable)(IN EFI_ACPI_TABLE_PROTOCOL *This, IN UINTN TableKey);
};

inline EFI_GUID gEfiAcpiTableProtocolGuid = {
    0xFFE06BDD, 0x6107, 0x46A6, {0x7B, 0xB2, 0x5A, 0x9C, 0x7E, 0xC5, 0x27, 0x5C}};

#pragma pack(push, 1)

/// The header every ACPI description table starts with (36 bytes).
typedef struct {
  UINT32 Signature;
  UINT32 Length;
  UINT8 Revision;
  UINT8 Checksum; ///< makes the table's Length bytes sum to 0
  UINT8 OemId[6];
  UINT64 OemTableId;
  UINT32 OemRevision;
  UINT32 CreatorId;
  UINT32 CreatorRevision;
} EFI_ACPI_DESCRIPTION_HEADER;

static_assert(sizeof(EFI_ACPI_DESCRIPTION_HEADER) == 36, "ACPI header is 36 bytes");

/// Root System Description Pointer, revision 2 (ACPI 2.0 and later).
typedef struct {
  UINT64 Signature; ///< "RSD PTR "
  UINT8 Checksum;   ///< the first 20 bytes sum to 0
  UINT8 OemId[6];
  UINT8 Revision; ///< 2
  UINT32 RsdtAddress;
  UINT32 Length; ///< 36
  UINT64 XsdtAddress;
  UINT8 ExtendedChecksum; ///< all 36 bytes sum to 0
  UINT8 Reserved[3];
} EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER;

static_assert(sizeof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER) == 36, "RSDP 2.0 is 36 bytes");

/// Boot graphics resource table (56 bytes).
typedef struct {
  EFI_ACPI_DESCRIPTION_HEADER Header;
  UINT16 Version;  ///< 1
  UINT8 Status;    ///< bit 0: the image is displayed on the screen
  UINT8 ImageType; ///< 0: bitmap
  UINT64 ImageAddress;
  UINT32 ImageOffsetX;
  UINT32 ImageOffsetY;
} EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE;

#pragma pack(pop)

static_assert(sizeof(EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE) == 56, "BGRT is 56 bytes");

/// Little-endian table signatures.
#define EFI_ACPI_SIGNATURE32(A, B, C, D)                                                           \
  ((UINT32)(UINT8)(A) | ((UINT32)(UINT8)(B) << 8) | ((UINT32)(UINT8)(C) << 16) |                   \
   ((UINT32)(UINT8)(D) << 24))
#define EFI_ACPI_BGRT_SIGNATURE EFI_ACPI_SIGNATURE32('B', 'G', 'R', 'T')
#define EFI_ACPI_XSDT_SIGNATURE EFI_ACPI_SIGNATURE32('X', 'S', 'D', 'T')
#define EFI_ACPI_RSDP_SIGNATURE 0x2052545020445352ull ///< "RSD PTR "
#define EFI_ACPI_BGRT_STATUS_DISPLAYED 0x01
#define EFI_ACPI_BGRT_IMAGE_TYPE_BMP 0
