/** @file
  Another driver's launcher, which performs the boot when the pending boot
  flow is 7; only its first operation is called.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef EFI_STATUS(EFIAPI *ORN_FLOW7_LAUNCH)(VOID);

typedef struct {
  ORN_FLOW7_LAUNCH Launch;
} ORN_FLOW7_LAUNCH_PROTOCOL;

inline EFI_GUID gOrnFlow7LaunchProtocolGuid = {
    0x30CB7768, 0xECDE, 0x445A, {0xBA, 0xAC, 0x66, 0x54, 0x45, 0x09, 0x55, 0x22}};
