/** @file
  The platform's implementations in the hook table's rows.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  Rows of HOOK_SHOW_POST_LOGO and HOOK_SHOW_POST_SCREEN: signals the console-ready event group.

  @retval EFI_SUCCESS  Always, until the platform's hook rows are written.
**/
EFI_STATUS EFIAPI PostSignalConsoleEvent(VOID);

/**
  Row of HOOK_ENTER_SETUP: tells the alternate-loader service that setup opens.

  @retval EFI_SUCCESS  Always, until the platform's hook rows are written.
**/
EFI_STATUS EFIAPI PlatformNotifySetupEntry(VOID);

/**
  Row of HOOK_BEFORE_LEGACY_BOOT: clears the RSDP copy in the legacy region.

  @retval EFI_SUCCESS  Always, until the platform's hook rows are written.
**/
EFI_STATUS EFIAPI PlatformClearLegacyRegion(VOID);

/**
  Row of HOOK_AFTER_LEGACY_BOOT: deletes LastBoot.

  @retval EFI_SUCCESS  Always, until the platform's hook rows are written.
**/
EFI_STATUS EFIAPI BootDeleteLastBoot(VOID);

/**
  Row of HOOK_BEFORE_EFI_BOOT: copies the RSDP and SMBIOS entry point for the OS.

  @retval EFI_SUCCESS  Always, until the platform's hook rows are written.
**/
EFI_STATUS EFIAPI PlatformCopyFirmwareTables(VOID);

/**
  Row of HOOK_BEFORE_EFI_BOOT: tells the boot-notify service a boot starts.

  @retval EFI_SUCCESS  Always, until the platform's hook rows are written.
**/
EFI_STATUS EFIAPI PlatformNotifyBeforeBoot(VOID);

/**
  Row of HOOK_BEFORE_EFI_BOOT: starts the alternate OS loader when asked.

  @retval EFI_SUCCESS  Always, until the platform's hook rows are written.
**/
EFI_STATUS EFIAPI BootAltLoader(VOID);

/**
  Row of HOOK_AFTER_EFI_BOOT: tells the boot-notify service the boot returned.

  @retval EFI_SUCCESS  Always, until the platform's hook rows are written.
**/
EFI_STATUS EFIAPI PlatformNotifyAfterBoot(VOID);

/**
  Row of HOOK_AFTER_SAVE: counts setup saves.

  @retval EFI_SUCCESS  Always, until the platform's hook rows are written.
**/
EFI_STATUS EFIAPI PlatformCountSetupSave(VOID);

/**
  Rows of HOOK_AFTER_LOAD_DEFAULTS and HOOK_AFTER_DISCARD: surveys the Secure Boot key databases.

  @retval EFI_SUCCESS  Always, until the platform's hook rows are written.
**/
EFI_STATUS EFIAPI SecureBootSurveyKeys(VOID);

/**
  Row of HOOK_AFTER_LOAD_DEFAULTS: hands the TPM state to the setup pages.

  @retval EFI_SUCCESS  Always, until the platform's hook rows are written.
**/
EFI_STATUS EFIAPI PlatformSyncTpmSetup(VOID);

/**
  Row of HOOK_BBS_POPUP: marks the boot menu as shown, then boots the choice.

  @retval EFI_SUCCESS  Always, until the platform's hook rows are written.
**/
EFI_STATUS EFIAPI BootMenuSetBbsPopupCalled(VOID);

/**
  Row of HOOK_SETUP_READY: CSM bookkeeping when setup is ready.

  @retval EFI_SUCCESS  Always, until the platform's hook rows are written.
**/
EFI_STATUS EFIAPI PlatformSetupReadyHook(VOID);
