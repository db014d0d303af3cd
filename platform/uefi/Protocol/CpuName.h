/** @file
  The CPU-name service of another platform driver: a record that points at
  the processor's ASCII brand string.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct {
  UINT64 Reserved[2];
  const CHAR8 *BrandString; ///< +16: ASCII, not necessarily terminated within a bound
} VELK_CPU_NAME_RECORD;

typedef struct VELK_CPU_NAME_PROTOCOL VELK_CPU_NAME_PROTOCOL;

typedef EFI_STATUS(EFIAPI *VELK_CPU_NAME_GET)(IN VELK_CPU_NAME_PROTOCOL *This, IN UINTN Reserved,
                                              OUT VELK_CPU_NAME_RECORD *Record);

struct VELK_CPU_NAME_PROTOCOL {
  VELK_CPU_NAME_GET GetCpuName; ///< slot 0
};

inline EFI_GUID gVelkCpuNameProtocolGuid = {
    0xF109F361, 0x370C, 0x4D9C, {0xB1, 0xAB, 0x7C, 0xA2, 0xD4, 0xC8, 0xB3, 0xFF}};
