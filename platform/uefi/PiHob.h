/** @file
  Hand-off blocks: the generic header, the hand-off information table that
  carries the boot mode, and the end-of-list marker.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

/* Describes a list of variable-length records laid end to end, starting with the hand-off table: a
   reader checks each record's HobType and steps HobLength bytes on until it meets
   EFI_HOB_TYPE_END_OF_HOB_LIST. */
#define EFI_HOB_TYPE_HANDOFF 0x0001
#define EFI_HOB_TYPE_MEMORY_ALLOCATION 0x0002
#define EFI_HOB_TYPE_RESOURCE_DESCRIPTOR 0x0003
#define EFI_HOB_TYPE_GUID_EXTENSION 0x0004
#define EFI_HOB_TYPE_FV 0x0005
#define EFI_HOB_TYPE_CPU 0x0006
#define EFI_HOB_TYPE_UEFI_CAPSULE 0x000B
#define EFI_HOB_TYPE_END_OF_HOB_LIST 0xFFFF

typedef UINT32 EFI_BOOT_MODE;

/* Compare boot modes as whole values, not as bits: 0x11 & 0x01 is nonzero, yet an S3 resume is not
   a minimal-configuration boot. */
#define BOOT_WITH_FULL_CONFIGURATION 0x00
#define BOOT_WITH_MINIMAL_CONFIGURATION 0x01
#define BOOT_ASSUMING_NO_CONFIGURATION_CHANGES 0x02
#define BOOT_WITH_DEFAULT_SETTINGS 0x04
#define BOOT_ON_S3_RESUME 0x11
#define BOOT_ON_FLASH_UPDATE 0x12
#define BOOT_IN_RECOVERY_MODE 0x20

typedef struct {
  UINT16 HobType;
  /* Bytes in the whole record, this 8-byte header included; the hand-off table gives 8 + 4 + 4 + 5
     * 8 = 56. */
  UINT16 HobLength;
  UINT32 Reserved;
} EFI_HOB_GENERIC_HEADER;

typedef struct {
  EFI_HOB_GENERIC_HEADER Header;
  UINT32 Version;
  EFI_BOOT_MODE BootMode;
  EFI_PHYSICAL_ADDRESS EfiMemoryTop;
  EFI_PHYSICAL_ADDRESS EfiMemoryBottom;
  EFI_PHYSICAL_ADDRESS EfiFreeMemoryTop;
  EFI_PHYSICAL_ADDRESS EfiFreeMemoryBottom;
  EFI_PHYSICAL_ADDRESS EfiEndOfHobList;
} EFI_HOB_HANDOFF_INFO_TABLE;

typedef struct {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_PHYSICAL_ADDRESS BaseAddress;
  UINT64 Length;
} EFI_HOB_UEFI_CAPSULE;

#define EFI_HOB_HANDOFF_TABLE_VERSION 0x0009
