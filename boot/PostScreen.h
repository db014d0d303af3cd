/** @file
  The POST screen: logo, quiet-boot video mode and the boot graphics.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  Draws the POST logo screen (the default and first row of HOOK_SHOW_POST_LOGO).

  @retval EFI_SUCCESS  Always, until the POST screen is written.
**/
EFI_STATUS EFIAPI PostDrawLogoScreen(VOID);

/**
  Row of HOOK_SHOW_POST_LOGO: the logo for screens of 3840 x 2160 and more.

  @retval EFI_SUCCESS  Always, until the POST screen is written.
**/
EFI_STATUS EFIAPI PostDrawUhdLogo(VOID);

/**
  Chooses the video mode for the logo (rows of the before-boot hooks).

  @retval EFI_SUCCESS  Always, until the POST screen is written.
**/
EFI_STATUS EFIAPI PostSetQuietBootMode(VOID);
