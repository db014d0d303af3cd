/** @file
  Another platform driver's firmware information items; the setup driver
  calls only GetItem, without This.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct {
  VOID *Reserved[3];
  /// Item 18 is the ASCII version record "M.mm.bbbb.yyyy"; *Data stays the provider's.
  EFI_STATUS(EFIAPI *GetItem)(IN UINTN Item, OUT VOID **Data, OUT UINTN *Size);
} ORN_FIRMWARE_INFO_PROTOCOL;

#define FIRMWARE_INFO_ITEM_VERSION 18

inline EFI_GUID gOrnFirmwareInfoProtocolGuid = {
    0x17843A87, 0x5EC9, 0x4AD4, {0xBE, 0x5E, 0xE9, 0xEE, 0xEA, 0x70, 0x65, 0x25}};
