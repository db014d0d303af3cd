// The engine's hook points: each runs its ID through the runner of its shape,
// with the same default the engine's own call sites name. Hook points whose
// defaults belong to the boot flow live with it (boot/BootHooks.cpp).
#include "engine/vars/Defaults.h"
#include "engine/ifr/FormSetLoad.h"
#include "engine/Hooks.h"
#include "engine/ui/Password.h"
#include "engine/ui/UiObject.h"

// A row for this ID replaces the default, so VarCacheLoadDefaults then runs only if an
// implementation calls it. The runner drops the status, and callers cannot learn of a failure
// here.
VOID EFIAPI HookLoadDefaults(IN VOID *DefaultArray, IN VOID *Confirmation OPTIONAL) {
  HookRunAllWithArgs(HOOK_LOAD_DEFAULTS, HookLoadDefaultsDefault, DefaultArray, Confirmation);
}

// Has the HOOK_ARGS_ROUTINE shape, so it can serve both as the runner's fallback and as a word in
// a table row. Its status reaches direct callers only.
EFI_STATUS EFIAPI HookLoadDefaultsDefault(IN VOID *DefaultArray, IN VOID *Confirmation OPTIONAL) {
  return VarCacheLoadDefaults(DefaultArray, Confirmation);
}

// Implementations run in turn on the same buffer, so a second one works on what the first left. A
// row without implementations leaves the buffer as it was.
VOID EFIAPI HookEncodePassword(IN OUT VOID *Buffer, IN VOID *Size) {
  HookRunAllWithArgs(HOOK_ENCODE_PASSWORD, PwdEncodeDefault, Buffer, Size);
}

// ObjectNoop supplies the result when the ID has no row; otherwise the last implementation does.
EFI_STATUS EFIAPI HookSpare10(IN VOID *Object) {
  return HookRunAllWithObject(HOOK_SPARE_10, ObjectNoop, Object);
}

EFI_STATUS EFIAPI HookSpare11(IN VOID *Object) {
  return HookRunAllWithObject(HOOK_SPARE_11, ObjectNoop, Object);
}

EFI_STATUS EFIAPI HookSpare12(IN VOID *Object) {
  return HookRunAllWithObject(HOOK_SPARE_12, ObjectNoop, Object);
}

EFI_STATUS EFIAPI HookSpare13(IN VOID *Object) {
  return HookRunAllWithObject(HOOK_SPARE_13, ObjectNoop, Object);
}

// With no default and no row, the call does nothing.
VOID EFIAPI HookSpare24(IN VOID *First, IN VOID *Second) {
  HookRunAllWithArgs(HOOK_SPARE_24, nullptr, First, Second);
}

// A row that should add to the page table fixups, not replace them, must list PageTableApplyFixups
// itself.
VOID EFIAPI HookAfterFormsParsed(VOID) {
  HookRunAll(HOOK_AFTER_FORMS_PARSED, PageTableApplyFixups);
}

// The hook points with the empty default.
#define HOOK_POINT_EMPTY(Name, Id)                                                                 \
  VOID EFIAPI Name(VOID) {                                                                         \
    HookRunAll(Id, HookEmptyMethod);                                                               \
  }

// Nothing checks that a name and its ID belong together, so a wrong pair still compiles and runs
// another row. The IDs used here need implementations of the HOOK_ROUTINE shape, whose results are
// dropped.
HOOK_POINT_EMPTY(HookBeforeBoot, HOOK_BEFORE_BOOT)
HOOK_POINT_EMPTY(HookPostHandshake, HOOK_POST_HANDSHAKE)
HOOK_POINT_EMPTY(HookBeforeLegacyBoot, HOOK_BEFORE_LEGACY_BOOT)
HOOK_POINT_EMPTY(HookAfterLegacyBoot, HOOK_AFTER_LEGACY_BOOT)
HOOK_POINT_EMPTY(HookAfterEfiBoot, HOOK_AFTER_EFI_BOOT)
HOOK_POINT_EMPTY(HookAfterSave, HOOK_AFTER_SAVE)
HOOK_POINT_EMPTY(HookAfterLoadDefaults, HOOK_AFTER_LOAD_DEFAULTS)
HOOK_POINT_EMPTY(HookPostWaitIdle, HOOK_POST_WAIT_IDLE)
HOOK_POINT_EMPTY(HookKeyRejected, HOOK_KEY_REJECTED)
HOOK_POINT_EMPTY(HookAfterRestoreUserDefaults, HOOK_AFTER_RESTORE_USER_DEFAULTS)
HOOK_POINT_EMPTY(HookAfterBuildDefaults, HOOK_AFTER_BUILD_DEFAULTS)
HOOK_POINT_EMPTY(HookAfterDiscard, HOOK_AFTER_DISCARD)
HOOK_POINT_EMPTY(HookAfterValueChange, HOOK_AFTER_VALUE_CHANGE)
HOOK_POINT_EMPTY(HookBeforeReset, HOOK_BEFORE_RESET)
HOOK_POINT_EMPTY(HookBootFromSetup, HOOK_BOOT_FROM_SETUP)
HOOK_POINT_EMPTY(HookAfterSignOn, HOOK_AFTER_SIGN_ON)
HOOK_POINT_EMPTY(HookShowPostScreen, HOOK_SHOW_POST_SCREEN)
HOOK_POINT_EMPTY(HookLogoDismissed, HOOK_LOGO_DISMISSED)
HOOK_POINT_EMPTY(HookSetupReady, HOOK_SETUP_READY)
HOOK_POINT_EMPTY(HookSpare27, HOOK_SPARE_27)
