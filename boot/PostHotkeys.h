/** @file
  POST hot keys, the key poll and the POST services protocol.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  Row of HOOK_ENGINE_STARTED: installs the POST services protocol.

  @retval EFI_SUCCESS  Always, until the POST key check is written.
**/
EFI_STATUS EFIAPI PostSvcInstall(VOID);

/**
  The default and first row of HOOK_CHECK_POST_KEYS: the POST key check.

  @retval EFI_SUCCESS  Always, until the POST key check is written.
**/
EFI_STATUS EFIAPI PostCheckHotkeys(IN EFI_EVENT Event, IN VOID *Context);

/**
  Row of HOOK_CHECK_POST_KEYS: another driver's key check.

  @retval EFI_SUCCESS  Always, until the POST key check is written.
**/
EFI_STATUS EFIAPI PostCheckExtraKeys(IN EFI_EVENT Event, IN VOID *Context);

/**
  The default and first row of HOOK_BEFORE_EFI_BOOT: cancels the boot-delay timer.

  @retval EFI_SUCCESS  Always, until the POST key check is written.
**/
EFI_STATUS EFIAPI PostCancelTimer(VOID);
