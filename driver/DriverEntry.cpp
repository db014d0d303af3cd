#include "driver/DriverEntry.h"

#include "boot/post/BootFlow.h"
#include "boot/bootmgr/BootOptions.h"
#include "boot/security/HddSecurity.h"
#include "boot/security/Passwords.h"
#include "boot/bootmgr/LegacyOrder.h"
#include "boot/post/PostManager.h"
#include "boot/bootmgr/SetupActions.h"
#include "engine/expr/Callbacks.h"
#include "engine/expr/Condition.h"
#include "engine/EngineEntry.h"
#include "engine/FormBrowser.h"
#include "engine/HiiNotify.h"
#include "engine/vars/Save.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/ui/BrowserControls.h"
#include "engine/ui/Password.h"
#include "engine/ui/Popup.h"
#include "engine/ui/TextApp.h"
#include "engine/ui/ValueControls.h"
#include "frontend/HookTable.h"
#include "gui/app/AppServices.h"
#include "gui/controls/Control.h"
#include "frontend/SetupEntry.h"
#include "frontend/bridge/Bridge.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/dialog/Commands.h"
#include "frontend/flash/FlashUtility.h"
#include "frontend/ocprofile/OcProfile.h"
#include "frontend/osk/OskBridge.h"
#include "frontend/services/SetupServices.h"
#include "frontend/netpages/NetPages.h"
#include "frontend/popup/Popups.h"
#include "frontend/shell/Shell.h"
#include "gui/controls/ControlServices.h"
#include "platform/UefiLib.h"
#include "update/FlashCore.h"
#if defined(ORN_EFI)
#include "platform/efi/DebugPort.h"
#endif

namespace {

// A submenu's special action (boot this option, run a command ...) is the
// boot manager's; the browser only needs to know it ran.
EFI_STATUS RunSpecialAction(const CONTROL_INFO *Control) {
  return SpecialRunAction(Control) ? EFI_SUCCESS : EFI_NOT_STARTED;
}

EFI_STATUS ArrangeLegacyDevOrder(VOID **Image, UINTN *Size, const VAR_CACHE_ENTRY *Default) {
  return BootArrangeLegacyDevOrder(Image, Size, Default->Buffer, (UINTN)Default->Size);
}

// The engine installs the POST side's interfaces and registers its console
// notifications, but may not reach boot/; like the hook table, the pieces
// are handed over here, where every layer is visible.
const ENGINE_BOOT_SERVICES mBootServices = {
    .EngineStartedDefault = PostInitBootRequest,
    .PostManager = &gPostManager,
    .LogoInvalidate = &gLogoInvalidate,
    .RegisterConsoleNotifies = PostRegisterConsoleNotifies,
    // Conditions test the password access level, which the POST side keeps.
    .AccessLevel = &gAccessLevel,
    // The version line comes from the platform's firmware version record.
    .FormatVersion = PostFormatVersion,
    // The text-mode controls name, order and act on boot options through
    // the boot manager.
    .BootOptionName = BootGetOptionName,
    .RunSpecialAction = RunSpecialAction,
    .LegacyOrderNeighbour = BootLegacyOrderNeighbour,
    .LegacyOrderEncode = BootLegacyOrderApply,
    // SendForm runs the graphical setup and needs the POST side's state for it.
    .SetupActive = &gSetupActive,
    .EnterSetup = &gEnterSetup,
    .KeyPollTimer = &gKeyPollTimer,
    .ConsoleControl = &gConsoleControl,
    .ShowSignOn = PostShowSignOn,
    // The password control checks disk passwords through the disk security code.
    .DiskPasswordRequired = HddCurrentPasswordRequired,
    .VerifyDiskPassword = HddVerifyPassword,
    .RefreshDiskState = HddRefreshCacheState,
    .SetDiskPassword = HddSetPasswordFromControl,
    // The save, discard and load defaults keep the legacy group being edited
    // and settle deleted options through the boot manager.
    .CurrentLegacyGroup = &gCurrentLegacyGroup,
    .ArrangeLegacyDevOrder = ArrangeLegacyDevOrder,
    .SettleDeletedOptions = BootSettleDeletedOptions,
};

// A driver's request from its callback goes to the browser that shows its
// page: the text-mode application while it runs, else the graphical setup.
EFI_STATUS ApplyActionRequest(UINT64 Request) {
  return gApplication != nullptr ? AppApplyActionRequest(Request)
                                 : ApplyBrowserActionRequest(Request);
}

EFI_STATUS EFIAPI RunCapsuleUpdate(VOID) {
  return ZoFlashFromCapsule();
}

const ENGINE_FRONTEND_SERVICES mFrontEndServices = {
    // A driver's submit, discard, exit or reset request from its callback.
    .ApplyActionRequest = ApplyActionRequest,
    .CallbackFixup = DynamicPagesFixup,
    // SendForm's and the POST handshake's setup is the graphical one.
    .RunSetup = EnterGraphicalSetup,
    // A flash update boot's capsule is flashed from the handshake.
    .RunCapsuleUpdate = RunCapsuleUpdate,
};

// The confirmation records have the layout of the dialogs' message-box record.
UINT8 ConfirmWithMessageBox(const SAVE_CONFIRMATION *Record, UINT8 ButtonKind) {
  return DlgMessageBoxWait(reinterpret_cast<const MSGBOX_STRINGS *>(Record), ButtonKind);
}

VOID AllowBrowserCallback(BOOLEAN Allowed) {
  gBrowserCallbackAllowed = Allowed;
}

// Loading defaults asks an interactive question's driver first (DEFAULT_STANDARD
// or DEFAULT_MANUFACTURING); its EFI_UNSUPPORTED lets the engine copy the default.
EFI_STATUS ControlDefaultCallback(const CONTROL_INFO *Control, UINTN Action) {
  return ControlRunCallback(Control, Control->QuestionId, 0, Action);
}

// The text browser's current page blocks a save while its INCONSISTENT_IF holds.
BOOLEAN CurrentPageInconsistent(VOID) {
  return gApplication != nullptr &&
         PageCheckInconsistent(PageTableGetRecord(gApplication->CurrentPage));
}

VOID RedrawTextPage(VOID) {
  if (gApplication != nullptr) {
    gApplication->Redraw = 1;
  }
}

const SAVE_SERVICES mSaveServices = {
    .Confirm = ConfirmWithMessageBox,
    .FormsCheckNoSubmit = FormsCheckNoSubmit,
    .CurrentPageInconsistent = CurrentPageInconsistent,
    .ControlDefaultCallback = ControlDefaultCallback,
    .AllowBrowserCallback = AllowBrowserCallback,
    .RedrawPage = RedrawTextPage,
};

UINT32 ContextBindingKind(VOID *Context) {
  return Context != nullptr && Context != NODE_NO_BINDING
             ? static_cast<NodeBinding *>(Context)->Kind
             : 0;
}

// The editing controls ask the front end's popups and pages.
const GUI_CONTROL_SERVICES mControlServices = {
    .MessageBoxByIds = MessageBoxOkByIds,
    .ShowCurrentPage = PopupShowCurrentPage,
    .BindingKind = ContextBindingKind,
    .ModalPopupRunning = PopupModalRunning,
    .SetListPopupChoice = ListPopupTakeChoice,
    .OskBind = OskBind,
    .OskRedraw = OskRedraw,
    .OskHide = OskHide,
};

// The pointer over the on-screen keyboard's window is the keyboard's.
BOOLEAN PointerInKeyboard(INT32 X, INT32 Y) {
  return OskHitTest(X, Y);
}

// The application loop maps keys through the engine's key hook, applies
// the engine's HII queue between its passes and shows the page the front end
// posted; the sprite's images come from the image cache.
const GUI_APP_SERVICES mAppServices = {
    .MapKey = HookMapKey,
    .ApplyHiiNotifications = HiiNotifyQueueApply,
    .ShowRequestedPage = ShowRequestedPage,
    .ShowSpriteImage = ShowSpriteImageFromCache,
    .PointerInKeyboard = PointerInKeyboard,
};

EFI_STATUS EFIAPI OpenFlashUtility(VOID) {
  return FlashUtilityOpen();
}

// The shell opens the flash utility's pages for the flash-update and
// recovery boot modes, EnterZoUpdate and command 39.
const GUI_SHELL_SERVICES mShellServices = {
    .FlashMain = OpenFlashUtility,
    .BootMode = FlashBootMode,
};

// The flash core asks its questions and shows its progress on the flash
// utility's pages; the pages reach the core's checks, flash and capsule road.
// Before setup's screen is up (the capsule road of the POST handshake) the
// POST manager's own box asks.
UINTN FlashMessageBox(const FLASH_MESSAGE *Message) {
  if (gFlashPage != nullptr) {
    return FlashPageMessageBox(Message->TitleId, Message->Title, Message->TextId, Message->Text,
                               Message->Buttons == FLASH_BOX_YES_NO);
  }
  UINT8 Button = MSGBOX_NO_BUTTON;
  gPostManager.ShowMessageBox(
      const_cast<CHAR16 *>(Message->Title != nullptr ? Message->Title : u""),
      const_cast<CHAR16 *>(Message->Text != nullptr ? Message->Text : u""),
      Message->Buttons == FLASH_BOX_YES_NO ? MSGBOX_BUTTONS_YES_NO : MSGBOX_BUTTONS_OK, &Button);
  return Button == 0 ? 0 : 1;
}

VOID FlashShowImageInfo(const FLASH_BIOS_INFO *Info) {
  FlashPageShowImageInfo(Info->Model, Info->Version1, Info->Version2, Info->Date);
}

VOID FlashShowFlashName(const FLASH_BIOS_INFO *Info) {
  FlashPageShowFlashName(Info->Model, Info->Version1, Info->Version2);
}

const FLASH_UI_SERVICES mFlashUiServices = {
    .MessageBox = FlashMessageBox,
    .ModalPass = FlashPageModalPass,
    .ShowFlashPage = FlashPageShow,
    .ShowProcessing = ShowFlashProcessing,
    .SetProgress = FlashPageSetProgress,
    .ShowImageInfo = FlashShowImageInfo,
    .ShowFlashName = FlashShowFlashName,
};

BOOLEAN FlashRunningModel(CHAR8 *Model, UINTN Size) {
  FLASH_UPDATE_PROTOCOL *Running = nullptr;
  FLASH_BIOS_INFO Info;
  if (Model == nullptr || Size == 0 ||
      EFI_ERROR(gBS->LocateProtocol(&gFlashUpdateProtocolGuid, nullptr,
                                    reinterpret_cast<VOID **>(&Running))) ||
      EFI_ERROR(FillFlashBiosInfo(Running, &Info))) {
    return FALSE;
  }
  UINTN Length = AsciiStrLen(Info.Model);
  Length = Length < Size - 1 ? Length : Size - 1;
  CopyMem(Model, Info.Model, Length);
  Model[Length] = 0;
  return TRUE;
}

const FLASH_PAGE_SERVICES mFlashPageServices = {
    .FlashImageBuffer = ZoFlashImageBuffer,
    .FlashFromCapsule = ZoFlashFromCapsule,
    .BootMode = FlashBootMode,
    .RunningModel = FlashRunningModel,
};

EFI_STATUS LaunchOcProfileTool(VOID *ProfileCallback) {
  return OcProfileLaunch(ProfileCallback);
}

// The setup services' O.C. Profile page is the front end's tool.
const SETUP_SERVICES_UI mSetupServicesUi = {
    .InputBox = nullptr,
    .LaunchOcProfilePage = LaunchOcProfileTool,
    .EditConfirmFlags = nullptr,
};

const NET_PAGE_SERVICES mNetPageServices = {
    .Shared = &gNetShared,
    .InstallClient = InstallNetClientProtocols,
    .FlashDownloaded = ZoFlashDownloadedImage,
};

} // namespace

EFI_STATUS EFIAPI OrnDriverEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = PlatformLibInit(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The engine runs hooks through the table from now on.
  HookSetTable(gHookTable);
  EngineSetBootServices(&mBootServices);
  EngineSetFrontEndServices(&mFrontEndServices);
  FlashSetUiServices(&mFlashUiServices);
  FlashPageSetServices(&mFlashPageServices);
  NetPageSetServices(&mNetPageServices);
  ShellSetServices(&mShellServices);
  GuiSetControlServices(&mControlServices);
  SetupServicesSetUi(&mSetupServicesUi);
  // The exit page's commands are the front end's.
  gCommandTable = gSetupCommands;
  SaveSetServices(&mSaveServices);
  GuiSetAppServices(&mAppServices);
  PasswordCtlRegister();
#if defined(ORN_EFI)
  // The qemu tests follow the driver on the debug console; the hosted board
  // has its own log.
  DebugPortWrite("orn-setup: driver entry\n");
#endif
  if (gST->ConOut != nullptr) {
    CHAR16 Line[] = u"orn-setup driver started\r\n";
    gST->ConOut->OutputString(gST->ConOut, Line);
  }
  Status = EngineEntry(ImageHandle, SystemTable);
#if defined(ORN_EFI)
  // A driver loaded from a disk rather than a firmware volume finds no setup
  // data; the qemu tests tell that apart from a crash by this line.
  DebugPortWrite(EFI_ERROR(Status) ? "orn-setup: engine not started\n"
                                   : "orn-setup: engine started\n");
#endif
  if (!EFI_ERROR(Status)) {
    // Best effort: a platform without the policy protocol boots unguarded.
    PwdRecordLockInstall();
  }
  if (EFI_ERROR(Status)) {
    // A driver whose entry fails is unloaded: the library state goes first.
    SupportLibCleanup();
    PlatformLibDone();
  }
  return Status;
}
