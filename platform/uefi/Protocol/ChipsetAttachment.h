/** @file
  The chipset-attachment record of another platform driver: which of the
  CPU's bridges the chipset hangs on.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct {
  UINT8 Reserved[29];
  UINT8 BridgeIndex; ///< +29: the CPU bridge of the chipset; 0xFF none
  UINT8 Reserved2[2];
} VELK_CHIPSET_ATTACHMENT_RECORD;

#define CHIPSET_ATTACHMENT_NO_BRIDGE 0xFF

typedef struct {
  VOID *Reserved[3];
  VELK_CHIPSET_ATTACHMENT_RECORD *Attachment; ///< the fourth pointer field
} VELK_CHIPSET_ATTACHMENT_PROTOCOL;

inline EFI_GUID gVelkChipsetAttachmentProtocolGuid = {
    0xDB4A79AC, 0x5BBB, 0x4625, {0xA6, 0x9E, 0xFE, 0xBF, 0x9D, 0x6D, 0x95, 0xEB}};
