/** @file
  Another platform driver's password policy: its interface is the policy
  record itself, which the password prompts read.
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"

inline EFI_GUID gOrnPasswordPolicyProtocolGuid = {
    0x0302CB4F, 0xAF05, 0x4A16, {0x99, 0xA9, 0x31, 0xAD, 0xCF, 0x87, 0x08, 0x90}};
