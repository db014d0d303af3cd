/** @file
  A platform driver's boot notification: told before an OS loader starts and
  after it returned.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct {
  EFI_STATUS(EFIAPI *BeforeBoot)(VOID);
  EFI_STATUS(EFIAPI *AfterBoot)(VOID);
} ORN_BOOT_NOTIFY_PROTOCOL;

// clang-format off
#define ORN_BOOT_NOTIFY_PROTOCOL_GUID \
  {0xA33319B5, 0x8EE1, 0x45E0, {0x8C, 0x9F, 0x80, 0x9F, 0x5B, 0x09, 0x02, 0xCC}}
// clang-format on
inline EFI_GUID gOrnBootNotifyProtocolGuid = ORN_BOOT_NOTIFY_PROTOCOL_GUID;
