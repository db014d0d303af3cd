/** @file
  The hook points whose defaults belong to the boot flow. They sit above the
  engine's runners because the engine may not reach the boot flow's routines;
  the engine's own call sites of these IDs name the same defaults.
**/
#pragma once

#include "engine/Hooks.h"

/// HOOK_SHOW_POST_LOGO, default PostDrawLogoScreen.
VOID EFIAPI HookShowPostLogo(VOID);

/**
  HOOK_POST_PASSWORD: every implementation runs without arguments and the low
  bytes of their results are ORed.

  @return The ORed byte (1: a prompt succeeded); PwdCheckAtBoot's low byte when
          the ID has no row.
**/
UINT8 EFIAPI HookPostPassword(VOID);

/// HOOK_ENTER_SETUP, default PwdCheckAtSetupEntry.
VOID EFIAPI HookEnterSetup(VOID);

/// HOOK_ENGINE_STARTED, default PostInitBootRequest.
VOID EFIAPI HookEngineStarted(VOID);

/**
  HOOK_CHECK_POST_KEYS with the event and context as its two arguments
  (default PostCheckHotkeys). Also the notify function of the POST key-poll
  timers.
**/
VOID EFIAPI HookCheckPostKeys(IN EFI_EVENT Event, IN VOID *Context);

/// HOOK_BEFORE_EFI_BOOT, default PostCancelTimer.
VOID EFIAPI HookBeforeEfiBoot(VOID);

/// HOOK_BOOT_MENU, default BootMenuShowPopup.
VOID EFIAPI HookBootMenu(VOID);

/// HOOK_BBS_POPUP, default BootMenuLaunchChosen.
VOID EFIAPI HookBbsPopup(VOID);
