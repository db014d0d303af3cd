#include "frontend/shell/SetupPages.h"

#include "boot/PlatformHooks.h"
#include "boot/post/PostManager.h"
#include "engine/Hooks.h"
#include "engine/EngineEntry.h"
#include "engine/SupportLib.h"
#include "engine/expr/Callbacks.h"
#include "engine/ifr/FormSetLoad.h"
#include "engine/vars/Defaults.h"
#include "engine/vars/VariableCache.h"
#include "frontend/dialog/DialogPage.h"
#include "frontend/flash/FlashUtility.h"
#include "frontend/shell/Shell.h"
#include "frontend/shell/ShellInternal.h"

CHAR8 gLanguageAtEntry[20] = {};

namespace {

/// The engine's setup state for this run of setup; FALSE leaves it unloaded.
BOOLEAN LoadEngineSetupState(VOID) {
  gEnterSetup = FALSE;
  PostPrepareSetupEntry();
  if (EFI_ERROR(FormSetsLoadAll())) {
    return FALSE;
  }
  CallbackAllControls(CALLBACK_RUN_FORM_OPEN);
  if (EFI_ERROR(VarCacheBuildDefaults()) ||
      EFI_ERROR(VarCacheLoad(&gVariableCache, gStdDefaults))) {
    VarCacheFreeNvramCopy();
    // The loaded forms go now: the way out only cleans up after pages that were ready.
    EngineCleanup(EFI_SUCCESS);
    return FALSE;
  }
  CallbackAllControls(CALLBACK_RUN_RETRIEVE);
  if (gLanguageAtEntry[0] == 0 && gLanguageAtEntry[1] == 0) {
    CopyMem(gLanguageAtEntry, gCurrentLanguage, sizeof(gLanguageAtEntry));
  }
  VarCacheFreeNvramCopy();
  HookAfterFormsParsed();
  HookSetupReady();
  UINTN Index = 0;
  if (VarTableFindById(nullptr, &Index) != nullptr) {
    UINT16 Zero = 0;
    VarCacheSetValue(Index, 0, sizeof(Zero), &Zero);
  }
  return TRUE;
}

} // namespace

VOID EnterSetupPages(VOID) {
  // A reset kept for values saved in an earlier entry is not this entry's to keep.
  DialogForgetSavedValues();
  ShellShowBlankPage();
  if (!gSetupPagesReady && !LoadEngineSetupState()) {
    return;
  }
  gSetupPagesReady = TRUE;
}

VOID LeaveSetupPages(VOID) {
  if (CompareBuffers(gCurrentLanguage, gLanguageAtEntry, sizeof(gLanguageAtEntry)) != 0) {
    CopyMem(gLanguageAtEntry, gCurrentLanguage, sizeof(gLanguageAtEntry));
  }
}

EFI_STATUS EFIAPI ZoFlashMain(VOID) {
  return FlashUtilityOpen();
}
