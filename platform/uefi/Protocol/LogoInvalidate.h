/** @file
  Logo invalidate protocol: lets another driver tell the setup driver that
  whatever covers the screen now is no longer the POST logo, so the boot
  graphics table must stop claiming that the logo is displayed.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

/**
  Marks the boot graphics table's logo as not displayed.

  @retval EFI_SUCCESS  Always.
**/
typedef EFI_STATUS(EFIAPI *ORN_INVALIDATE_LOGO)(VOID);

typedef struct {
  ORN_INVALIDATE_LOGO InvalidateLogo;
} ORN_LOGO_INVALIDATE_PROTOCOL;

// Our own GUID: no other firmware defines this protocol.
inline EFI_GUID gOrnLogoInvalidateProtocolGuid = {
    0x04213CD8, 0xB978, 0x41BD, {0x82, 0x66, 0xC2, 0xEA, 0xA4, 0x54, 0xBF, 0x78}};
