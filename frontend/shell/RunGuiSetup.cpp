#include "boot/bootmgr/BootMenu.h"
#include "boot/post/PostManager.h"
#include "engine/EngineEntry.h"
#include "frontend/bridge/Bridge.h"
#include "frontend/bootpages/BootPages.h"
#include "frontend/capture/ScreenCapture.h"
#include "frontend/dialog/DialogPage.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/flash/FlashUtility.h"
#include "frontend/nodes/BlankPage.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "frontend/popup/SetupPopups.h"
#include "frontend/save/SaveResetPage.h"
#include "frontend/shell/Desktop.h"
#include "frontend/shell/SetupPages.h"
#include "frontend/shell/ShellInternal.h"
#include "frontend/start/StartPage.h"
#include "gui/app/Application.h"
#include "gui/core/DeferredUpdate.h"
#include "platform/uefi/Protocol/PoolWatch.h"
#if defined(ORN_EFI)
#include "platform/efi/DebugPort.h"
#endif

namespace {

/// Tells a platform that counts the pool (the launcher on OVMF) that the first frame is drawn.
VOID ReportPoolAtFirstFrame(VOID) {
  ORN_POOL_WATCH_PROTOCOL *Watch = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gOrnPoolWatchProtocolGuid, nullptr,
                                     reinterpret_cast<VOID **>(&Watch))) &&
      Watch != nullptr) {
    (VOID) Watch->Report("the first setup frame");
  }
}

/// The engine's five post-manager operations while the graphical ones stand in.
struct SAVED_POST_DIALOGS {
  ORN_POST_MANAGER_PROTOCOL *Protocol;
  ORN_POST_SHOW_MENU ShowMenu;
  ORN_POST_SHOW_MESSAGE_BOX ShowMessageBox;
  ORN_POST_START_PROGRESS_BAR StartProgressBar;
  ORN_POST_STEP_PROGRESS_BAR StepProgressBar;
  ORN_POST_SHOW_PROGRESS_BOX ShowProgressBox;
};

EFI_STATUS EFIAPI NoProgressBar(IN UINTN X, IN UINTN Y, IN UINTN Width, IN UINTN Height,
                                IN UINTN Delta) {
  (VOID) X;
  (VOID) Y;
  (VOID) Width;
  (VOID) Height;
  (VOID) Delta;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NoProgressStep(VOID) {
  return EFI_SUCCESS;
}

VOID UseGraphicalPostDialogs(SAVED_POST_DIALOGS *Saved) {
  *Saved = {};
  ORN_POST_MANAGER_PROTOCOL *PostManager = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gOrnPostManagerProtocolGuid, nullptr,
                                    reinterpret_cast<VOID **>(&PostManager))) ||
      PostManager == nullptr) {
    return;
  }
  *Saved = {PostManager,
            PostManager->ShowMenu,
            PostManager->ShowMessageBox,
            PostManager->StartProgressBar,
            PostManager->StepProgressBar,
            PostManager->ShowProgressBox};
  PostManager->ShowMenu = GuiListPopup;
  PostManager->ShowMessageBox = MessageBoxText;
  PostManager->StartProgressBar = NoProgressBar;
  PostManager->StepProgressBar = NoProgressStep;
  PostManager->ShowProgressBox = PostMgrProgressHook;
}

VOID RestorePostDialogs(const SAVED_POST_DIALOGS *Saved) {
  ORN_POST_MANAGER_PROTOCOL *PostManager = Saved->Protocol;
  if (PostManager == nullptr) {
    return;
  }
  PostManager->ShowMenu = Saved->ShowMenu;
  PostManager->ShowMessageBox = Saved->ShowMessageBox;
  PostManager->StartProgressBar = Saved->StartProgressBar;
  PostManager->StepProgressBar = Saved->StepProgressBar;
  PostManager->ShowProgressBox = Saved->ShowProgressBox;
}

/// Built on every entry: their nodes point at this run's widgets.
VOID BuildSharedPages(VOID) {
  BuildDialogPage();
  BuildListPopup();
  BuildProgressPage();
  (VOID) BuildStartPage();
  (VOID) BuildBbsMenuPage();
  (VOID) BuildBootOrderPage();
  LayoutNode *const Pages[] = {gDialogPage, gListPopupPage, gProgressPage,
                               gStartPage,  gBbsMenuPage,   gBootOrderPage};
  for (LayoutNode *Page : Pages) {
    if (Page != nullptr) {
      NodeTreeCreateWidgets(Page);
      NodeTreeBind(Page, NODE_BIND_PASS_BIND);
    }
  }
}

VOID ReleaseSharedPages(VOID) {
  FlashUtilityRelease();
  ReleaseSetupPages();
  FreePasswordDialog();
  DateTimePopupCleanup();
  FreeLanguagePopup();
  ScreenCaptureRelease();
  FreeEditBoxPopup();
  FreeProgressPage();
  FreeListPopup();
  ListPopupReleaseItems();
  BridgeFreeOrderBuffers();
  FreeDialogPage();
  FreeSaveResetPages();
  FreeStartPage();
  FreeBootPages();
  ReleaseBlankPage();
}

SAVED_POST_DIALOGS mSaved = {};

BOOLEAN FlashUpdateRequested(VOID) {
  UINT8 Enter = 0;
  UINTN Size = sizeof(Enter);
  return !EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"EnterZoUpdate"),
                                     &gEnterZoUpdateVariableGuid, nullptr, &Size, &Enter)) &&
         Size == sizeof(Enter) && Enter == 1;
}

} // namespace

VOID ShellShowBlankPage(VOID) {
  ShowPage(&gBlankPage, nullptr);
}

BOOLEAN ShellOpenSetupScreen(VOID) {
  if (EFI_ERROR(ShellDesktopBuild((UINT32)gScreenWidth, (UINT32)gScreenHeight))) {
    return FALSE;
  }
  BuildSharedPages();
  SetupBlankPage();
  LoadSetupFonts();
  UseGraphicalPostDialogs(&mSaved);
  return TRUE;
}

VOID ShellCloseSetupScreen(VOID) {
  RestorePostDialogs(&mSaved);
  mSaved = {};
  ReleaseSharedPages();
  ShellDesktopRelease();
}

VOID RunGuiSetup(VOID) {
  if (!ShellOpenSetupScreen()) {
    return;
  }
  if (BootMenuRequestedByPost()) {
    // Setup follows the menu whatever it chose, for when the boot attempts return.
    gEnterSetup = FALSE;
    ShowGuiBootMenu();
    gEnterSetup = TRUE;
  }
  gPostState = POST_STATE_SETUP_RUNNING;
  const GUI_SHELL_SERVICES *Services = ShellServices();
  UINT32 BootMode = Services->BootMode != nullptr ? Services->BootMode() : 0;
  // Without a flash utility to take a flash-update or recovery boot, setup itself runs.
  if ((BootMode != SHELL_BOOT_MODE_FLASH_UPDATE && BootMode != SHELL_BOOT_MODE_RECOVERY) ||
      EFI_ERROR(ZoFlashMain())) {
    EnterSetupPages();
  }
  if (FlashUpdateRequested()) {
    ZoFlashMain();
  }
#if defined(ORN_EFI)
  // The qemu tests see that setup holds the screen; the hosted board logs its pages.
  DebugPortWrite("orn-setup: graphical setup running\n");
#endif
  // Nothing on the blank page could ever end the loop: without setup pages, setup is over
  // (unless the flash utility took the screen, which ends it itself).
  if (gSetupPagesReady || gFlashPage != nullptr) {
    // The first pass draws the first frame: a platform that counts the pool hears of it.
    CApplication *App = CApplication::GetInstance();
    App->quit = FALSE;
    App->MainPass();
    ReportPoolAtFirstFrame();
    if (!App->quit) {
      App->RunMainLoop();
    }
  }
  ShellCloseSetupScreen();
}
