/** @file
  Setup and boot passwords. The hook results carry the prompt result in their low byte (1: a prompt
succeeded).
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  The default of HOOK_POST_PASSWORD: the boot password prompt.

  @retval EFI_SUCCESS  Always, until the password prompts are written.
**/
EFI_STATUS EFIAPI PwdCheckAtBoot(VOID);

/**
  Row of HOOK_POST_PASSWORD: the user password prompt when the policy asks for it.

  @retval EFI_SUCCESS  Always, until the password prompts are written.
**/
EFI_STATUS EFIAPI PwdCheckUserPsw(VOID);

/**
  The default and first row of HOOK_ENTER_SETUP: the setup password prompt.

  @retval EFI_SUCCESS  Always, until the password prompts are written.
**/
EFI_STATUS EFIAPI PwdCheckAtSetupEntry(VOID);

/// Bit 0: a user password is set; bit 1: an administrator password is set.
UINT32 PwdGetSetMask(VOID);
/// A pool copy of PASSWORD_VARIABLE (Unused is not read); the caller frees it.
EFI_STATUS PwdReadVariable(OUT VOID **Buffer, IN VOID *Unused, OUT UINTN *Size);
