/*
 * Lays out, as one flat array of 64-bit words, which routines belong to each hook of the setup and
 * boot flow. A row starts with HOOK_ENTRY, which pairs the hook's identifier with its runner, and
 * continues with the implementations up to the next HOOK_ENTRY; HOOK_TABLE_END closes the last
 * row. Rows differ in length and one routine may stand in several of them, as PostSetQuietBootMode
 * does. gHookTableWords therefore counts words, including row heads and the closing entries, and
 * not hooks. A new routine must go inside its own row and use the macro that fits that row's
 * runner.
 */
#include "frontend/HookTable.h"

#include "boot/post/BootFlow.h"
#include "boot/BootHooks.h"
#include "boot/bootmgr/BootMenu.h"
#include "boot/bootmgr/BootOptions.h"
#include "boot/security/HddSecurity.h"
#include "boot/security/Passwords.h"
#include "boot/PlatformHooks.h"
#include "boot/post/PostHotkeys.h"
#include "boot/post/PostScreen.h"
#include "engine/ifr/FormSetLoad.h"
#include "engine/HooksSata.h"
#include "engine/ui/DateTime.h"
#include "engine/ui/KeyMap.h"
#include "engine/ui/Password.h"
#include "engine/ui/UiObject.h"
#include "frontend/hooks/MakerHooks.h"
#include "frontend/services/SetupServices.h"

// Each row's implementations are checked against its runner's shape.
#define NONE(Routine) HOOK_IMPL(HOOK_ROUTINE, Routine)
// For rows whose runner hands its routines an object. The HOOK_SPARE_10 to HOOK_SPARE_13 rows use
// it, each with ObjectNoop as the sole implementation.
#define OBJECT(Routine) HOOK_IMPL(HOOK_OBJECT_ROUTINE, Routine)
// For rows whose routines take the HOOK_ARGS_ROUTINE shape, such as the POST key checks and the
// loading of defaults. Key mapping, click mapping and colours each have a shape of their own, so
// those rows name it through HOOK_IMPL directly instead of using one of these short forms.
#define ARGS(Routine) HOOK_IMPL(HOOK_ARGS_ROUTINE, Routine)
// Fills a place in a row with a routine of the plain shape. A row holding only EMPTY still has an
// implementation, which is different from a row with none, such as HOOK_SPARE_27; removing the
// last EMPTY from a row would turn the first case into the second.
#define EMPTY NONE(HookEmptyMethod)

// clang-format off
const UINT64 gHookTable[] = {
  HOOK_ENTRY(HOOK_SHOW_POST_LOGO, HookShowPostLogo),
    NONE(PostDrawLogoScreen), NONE(HookPendingReset), NONE(PostDrawUhdLogo),
    NONE(PostSignalConsoleEvent), NONE(HookDrawUhdLogo),
  HOOK_ENTRY(HOOK_POST_PASSWORD, HookPostPassword),
    NONE(PwdCheckUserPsw), NONE(HddRegisterNotify),
  HOOK_ENTRY(HOOK_ENTER_SETUP, HookEnterSetup),
    NONE(PwdCheckAtSetupEntry), NONE(BootOptionNameWithPort), NONE(PlatformNotifySetupEntry),
  HOOK_ENTRY(HOOK_BEFORE_BOOT, HookBeforeBoot),
    EMPTY,
  HOOK_ENTRY(HOOK_ENGINE_STARTED, HookEngineStarted),
    NONE(PostInitBootRequest), NONE(PostSvcInstall),
  HOOK_ENTRY(HOOK_POST_HANDSHAKE, HookPostHandshake),
    EMPTY,
  HOOK_ENTRY(HOOK_MAP_KEY, HookMapKey),
    HOOK_IMPL(HOOK_MAP_KEY_ROUTINE, KeyToUiKey),
  HOOK_ENTRY(HOOK_CHECK_POST_KEYS, HookCheckPostKeys),
    ARGS(PostCheckHotkeys), ARGS(PostCheckExtraKeys),
  HOOK_ENTRY(HOOK_BEFORE_LEGACY_BOOT, HookBeforeLegacyBoot),
    EMPTY, NONE(PostSetQuietBootMode), NONE(PlatformClearLegacyRegion),
  HOOK_ENTRY(HOOK_AFTER_LEGACY_BOOT, HookAfterLegacyBoot),
    NONE(BootDeleteLastBoot), EMPTY, NONE(HookLegacyBootCurrent),
  HOOK_ENTRY(HOOK_BEFORE_EFI_BOOT, HookBeforeEfiBoot),
    NONE(PostCancelTimer), NONE(PostSetQuietBootMode), NONE(PlatformCopyFirmwareTables),
    NONE(PlatformNotifyBeforeBoot), NONE(BootAltLoader),
  HOOK_ENTRY(HOOK_AFTER_EFI_BOOT, HookAfterEfiBoot),
    EMPTY, NONE(PlatformNotifyAfterBoot),
  HOOK_ENTRY(HOOK_AFTER_SAVE, HookAfterSave),
    EMPTY, NONE(PlatformCountSetupSave),
  HOOK_ENTRY(HOOK_AFTER_LOAD_DEFAULTS, HookAfterLoadDefaults),
    EMPTY, NONE(SecureBootSurveyKeys), NONE(PlatformSyncTpmSetup),
  HOOK_ENTRY(HOOK_POST_WAIT_IDLE, HookPostWaitIdle),
    EMPTY,
  HOOK_ENTRY(HOOK_SPARE_10, HookSpare10),
    OBJECT(ObjectNoop),
  HOOK_ENTRY(HOOK_SPARE_11, HookSpare11),
    OBJECT(ObjectNoop),
  HOOK_ENTRY(HOOK_SPARE_12, HookSpare12),
    OBJECT(ObjectNoop),
  HOOK_ENTRY(HOOK_SPARE_13, HookSpare13),
    OBJECT(ObjectNoop),
  HOOK_ENTRY(HOOK_ENCODE_PASSWORD, HookEncodePassword),
    ARGS(PwdEncodeDefault),
  HOOK_ENTRY(HOOK_GET_COLORS, HookGetColors),
    HOOK_IMPL(HOOK_GET_COLORS_ROUTINE, UiGetColour),
  HOOK_ENTRY(HOOK_KEY_REJECTED, HookKeyRejected),
    EMPTY,
  HOOK_ENTRY(HOOK_AFTER_RESTORE_USER_DEFAULTS, HookAfterRestoreUserDefaults),
    EMPTY,
  HOOK_ENTRY(HOOK_AFTER_BUILD_DEFAULTS, HookAfterBuildDefaults),
    EMPTY,
  HOOK_ENTRY(HOOK_AFTER_DISCARD, HookAfterDiscard),
    EMPTY, NONE(SecureBootSurveyKeys),
  HOOK_ENTRY(HOOK_AFTER_VALUE_CHANGE, HookAfterValueChange),
    EMPTY,
  HOOK_ENTRY(HOOK_BOOT_MENU, HookBootMenu),
    NONE(BootMenuShowDialog),
  HOOK_ENTRY(HOOK_BBS_POPUP, HookBbsPopup),
    NONE(BootMenuSetBbsPopupCalled),
  HOOK_ENTRY(HOOK_LOAD_DEFAULTS, HookLoadDefaults),
    ARGS(HookLoadDefaultsDefault),
  HOOK_ENTRY(HOOK_BEFORE_RESET, HookBeforeReset),
    NONE(ClearCmosFlagOnExit), EMPTY, EMPTY, NONE(HookCpuFamilyReadAmdSetup), EMPTY,
    NONE(SataDisableSettingsPreservation),
  HOOK_ENTRY(HOOK_MAP_CLICK, HookMapClick),
    HOOK_IMPL(HOOK_MAP_CLICK_ROUTINE, ClickToUiKey),
  HOOK_ENTRY(HOOK_BOOT_FROM_SETUP, HookBootFromSetup),
    EMPTY,
  HOOK_ENTRY(HOOK_AFTER_SIGN_ON, HookAfterSignOn),
    EMPTY,
  HOOK_ENTRY(HOOK_AFTER_FORMS_PARSED, HookAfterFormsParsed),
    NONE(PageTableApplyFixups), NONE(DateTimeInstallHandlers), NONE(HookCpuFamilyAmdSetupA),
    NONE(HookCpuFamilyAmdSetupB), NONE(HookCpuFamilyAmdSetupC),
  HOOK_ENTRY(HOOK_SHOW_POST_SCREEN, HookShowPostScreen),
    EMPTY, NONE(PostSignalConsoleEvent),
  // The empty method reads no argument, so it stands in a two-argument row too.
  HOOK_ENTRY(HOOK_SPARE_24, HookSpare24),
    EMPTY,
  HOOK_ENTRY(HOOK_LOGO_DISMISSED, HookLogoDismissed),
    EMPTY,
  HOOK_ENTRY(HOOK_SETUP_READY, HookSetupReady),
    EMPTY, EMPTY, NONE(PlatformSetupReadyHook), NONE(InstallSetupServices),
  // The last row has no implementation: its call sites run nothing, not even their default.
  HOOK_ENTRY(HOOK_SPARE_27, HookSpare27),
  HOOK_TABLE_END, EMPTY, 0,
};
// clang-format on

const UINTN gHookTableWords = sizeof(gHookTable) / sizeof(gHookTable[0]);
