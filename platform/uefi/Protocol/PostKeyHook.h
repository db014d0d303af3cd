/** @file
  Another driver's POST key hook: the setup driver's key check calls its
  second operation each time it polls the keyboard at POST.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct ORN_POST_KEY_HOOK_PROTOCOL ORN_POST_KEY_HOOK_PROTOCOL;

struct ORN_POST_KEY_HOOK_PROTOCOL {
  /// Not called by the setup driver.
  EFI_STATUS(EFIAPI *Reserved)(IN ORN_POST_KEY_HOOK_PROTOCOL *This);
  /// The key check; the setup driver passes 0.
  EFI_STATUS(EFIAPI *CheckKeys)(IN ORN_POST_KEY_HOOK_PROTOCOL *This, IN UINTN Flags);
};

inline EFI_GUID gOrnPostKeyHookProtocolGuid = {
    0xC7D5F90C, 0x142D, 0x4378, {0x9C, 0xEA, 0x50, 0x99, 0x9C, 0x88, 0x39, 0x13}};
