/** @file
  The board maker's implementations in the hook table's rows. Each is called without arguments and
its result is ignored.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  Row of HOOK_SHOW_POST_LOGO: performs a reset another driver asked for.

  @retval EFI_SUCCESS  Always, until the board maker's hook rows are written.
**/
EFI_STATUS EFIAPI HookPendingReset(VOID);

/**
  Row of HOOK_SHOW_POST_LOGO: the full-screen logo on very large screens.

  @retval EFI_SUCCESS  Always, until the board maker's hook rows are written.
**/
EFI_STATUS EFIAPI HookDrawUhdLogo(VOID);

/**
  Row of HOOK_AFTER_LEGACY_BOOT: boots the remaining devices of the legacy option's group.

  @retval EFI_SUCCESS  Always, until the board maker's hook rows are written.
**/
EFI_STATUS EFIAPI HookLegacyBootCurrent(VOID);

/**
  Row of HOOK_BEFORE_RESET: clears the setup flag in extended CMOS.

  @retval EFI_SUCCESS  Always, until the board maker's hook rows are written.
**/
EFI_STATUS EFIAPI ClearCmosFlagOnExit(VOID);

/**
  Row of HOOK_BEFORE_RESET: keeps the processor's AmdSetup variable.

  @retval EFI_SUCCESS  Always, until the board maker's hook rows are written.
**/
EFI_STATUS EFIAPI HookCpuFamilyReadAmdSetup(VOID);

/**
  Row of HOOK_AFTER_FORMS_PARSED: keeps the AmdSetup cache copy for the first processor family.

  @retval EFI_SUCCESS  Always, until the board maker's hook rows are written.
**/
EFI_STATUS EFIAPI HookCpuFamilyAmdSetupA(VOID);

/**
  Row of HOOK_AFTER_FORMS_PARSED: the same for the second family.

  @retval EFI_SUCCESS  Always, until the board maker's hook rows are written.
**/
EFI_STATUS EFIAPI HookCpuFamilyAmdSetupB(VOID);

/**
  Row of HOOK_AFTER_FORMS_PARSED: the same for the third family.

  @retval EFI_SUCCESS  Always, until the board maker's hook rows are written.
**/
EFI_STATUS EFIAPI HookCpuFamilyAmdSetupC(VOID);

/**
  Row of HOOK_SETUP_READY: installs the setup-services protocol.

  @retval EFI_SUCCESS  Always, until the board maker's hook rows are written.
**/
EFI_STATUS EFIAPI InstallSetupServices(VOID);
