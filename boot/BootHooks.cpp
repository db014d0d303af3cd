#include "boot/BootHooks.h"

#include "boot/post/BootFlow.h"
#include "boot/bootmgr/BootMenu.h"
#include "boot/security/Passwords.h"
#include "boot/post/PostHotkeys.h"
#include "boot/post/PostScreen.h"

// The POST key-poll timers use this hook point as their notify function: it must
// keep the event-notify signature exactly (an initialiser of another type
// does not compile).
[[maybe_unused]] static constexpr EFI_EVENT_NOTIFY mHookCheckPostKeysIsANotify = HookCheckPostKeys;

VOID EFIAPI HookShowPostLogo(VOID) {
  HookRunAll(HOOK_SHOW_POST_LOGO, PostDrawLogoScreen);
}

UINT8 EFIAPI HookPostPassword(VOID) {
  return HookRunAllOrLowBytes(HOOK_POST_PASSWORD, PwdCheckAtBoot);
}

VOID EFIAPI HookEnterSetup(VOID) {
  HookRunAll(HOOK_ENTER_SETUP, PwdCheckAtSetupEntry);
}

VOID EFIAPI HookEngineStarted(VOID) {
  HookRunAll(HOOK_ENGINE_STARTED, PostInitBootRequest);
}

VOID EFIAPI HookCheckPostKeys(IN EFI_EVENT Event, IN VOID *Context) {
  HookRunAllWithArgs(HOOK_CHECK_POST_KEYS, PostCheckHotkeys, Event, Context);
}

VOID EFIAPI HookBeforeEfiBoot(VOID) {
  HookRunAll(HOOK_BEFORE_EFI_BOOT, PostCancelTimer);
}

VOID EFIAPI HookBootMenu(VOID) {
  HookRunAll(HOOK_BOOT_MENU, BootMenuShowPopup);
}

VOID EFIAPI HookBbsPopup(VOID) {
  HookRunAll(HOOK_BBS_POPUP, BootMenuLaunchChosen);
}
