/** @file
  The platform's default boot, driver and legacy-device orders: variables
  "DefaultBootOrder", "DefaultDriverOrder" and "DefaultLegacyDevOrder" that
  the platform's firmware writes and setup reads when defaults are loaded
  (the boot side deletes the first and last when the CSM mode changes).
**/
#pragma once

#include "platform/uefi/Uefi.h"

// clang-format off
#define ORN_DEFAULT_BOOT_ORDER_GUID \
  {0x45CF35F6, 0x0D6E, 0x4D04, {0x85, 0x6A, 0x03, 0x70, 0xA5, 0xB1, 0x6F, 0x53}}
#define ORN_DEFAULT_DRIVER_ORDER_GUID \
  {0xDE788BED, 0xB6E2, 0x4290, {0xBD, 0xC8, 0x2A, 0xBB, 0x65, 0xD6, 0x21, 0x78}}
#define ORN_DEFAULT_LEGACY_DEV_ORDER_GUID \
  {0x3C4EAD08, 0x45AE, 0x4315, {0x8D, 0x15, 0xA6, 0x0E, 0xAA, 0x8C, 0xAF, 0x69}}
// clang-format on

inline EFI_GUID gOrnDefaultBootOrderGuid = ORN_DEFAULT_BOOT_ORDER_GUID;
inline EFI_GUID gOrnDefaultDriverOrderGuid = ORN_DEFAULT_DRIVER_ORDER_GUID;
inline EFI_GUID gOrnDefaultLegacyDevOrderGuid = ORN_DEFAULT_LEGACY_DEV_ORDER_GUID;
