#include "engine/EngineEntry.h"

#include "engine/expr/Callbacks.h"
#include "engine/expr/Expression.h"
#include "engine/FormBrowser.h"
#include "engine/ifr/FormSetLoad.h"
#include "engine/ifr/Ifr.h"
#include "engine/HiiHelpers.h"
#include "engine/vars/Save.h"
#include "engine/setupdata/SetupData.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/ui/Dialogs.h"
#include "engine/ui/TextApp.h"
#include "engine/ui/TextScreen.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/HiiPackageList.h"

UINTN gPostState = POST_STATE_START;
UINTN gBootFlowDepth = 0;
EFI_HANDLE gEngineHandle = nullptr;

namespace {

EFI_HANDLE mImageHandle = nullptr;

/// Which of the engine's interfaces are on gEngineHandle, so that a failed
/// start takes off exactly those and nothing another driver installed.
struct INSTALLED {
  BOOLEAN PostManager;
  BOOLEAN FormBrowser;
  BOOLEAN LogoInvalidate;
};

/// Keeps the image handle and shares one set of table pointers with the
/// support library: a set it already holds wins.
VOID KeepServicePointers(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  mImageHandle = ImageHandle;
  if (gST == nullptr) {
    PlatformLibInit(ImageHandle, SystemTable);
  } else if (gImageHandle == nullptr) {
    gImageHandle = ImageHandle;
  }
}

/// The driver's own strings; without them every string lookup falls back.
VOID RegisterOwnPackages(EFI_HANDLE ImageHandle) {
  EFI_HII_PACKAGE_LIST_HEADER *PackageList = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(ImageHandle, &gEfiHiiPackageListProtocolGuid,
                                  reinterpret_cast<VOID **>(&PackageList), ImageHandle, nullptr,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      PackageList == nullptr) {
    return;
  }
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr,
                                    reinterpret_cast<VOID **>(&Database)))) {
    return;
  }
  EFI_HII_HANDLE Handle = nullptr;
  if (!EFI_ERROR(Database->NewPackageList(Database, PackageList, nullptr, &Handle))) {
    gEngineHiiHandle = Handle;
  }
}

/// The title and version lines always come from the engine's own strings 3
/// and 4, whatever the setup data was built with.
VOID ForceScreenStrings(VOID) {
  if (gScreenInfo == nullptr) {
    return;
  }
  if (gScreenInfo->TitleStringId != 3) {
    gScreenInfo->TitleStringId = 3;
  }
  if (gScreenInfo->VersionStringId != 4) {
    gScreenInfo->VersionStringId = 4;
  }
}

/// Each install is a call of its own: a refused Form Browser 2 or logo
/// interface leaves the post manager in place.
VOID InstallProtocols(INSTALLED *Installed) {
  if (EngineBootServices()->PostManager == nullptr ||
      EFI_ERROR(gBS->InstallMultipleProtocolInterfaces(&gEngineHandle, &gOrnPostManagerProtocolGuid,
                                                       EngineBootServices()->PostManager,
                                                       nullptr))) {
    return;
  }
  Installed->PostManager = TRUE;
  FormBrowserRemoveExisting();
  Installed->FormBrowser = !EFI_ERROR(gBS->InstallMultipleProtocolInterfaces(
      &gEngineHandle, &gEfiFormBrowser2ProtocolGuid, &gFormBrowser2, nullptr));
  if (EngineBootServices()->LogoInvalidate != nullptr) {
    Installed->LogoInvalidate = !EFI_ERROR(
        gBS->InstallMultipleProtocolInterfaces(&gEngineHandle, &gOrnLogoInvalidateProtocolGuid,
                                               EngineBootServices()->LogoInvalidate, nullptr));
  }
}

/// A failed start must not leave interfaces that point into a driver the
/// firmware unloads: every one the entry installed comes off again, the
/// logo-invalidate interface included. An uninstall refused (a driver holds
/// the interface open) cannot be helped here; the start fails either way.
VOID UninstallProtocols(const INSTALLED *Installed) {
  if (Installed->LogoInvalidate) {
    (VOID) gBS->UninstallMultipleProtocolInterfaces(gEngineHandle, &gOrnLogoInvalidateProtocolGuid,
                                                    EngineBootServices()->LogoInvalidate, nullptr);
  }
  if (Installed->FormBrowser) {
    (VOID) gBS->UninstallMultipleProtocolInterfaces(gEngineHandle, &gEfiFormBrowser2ProtocolGuid,
                                                    &gFormBrowser2, nullptr);
  }
  if (Installed->PostManager) {
    (VOID) gBS->UninstallMultipleProtocolInterfaces(gEngineHandle, &gOrnPostManagerProtocolGuid,
                                                    EngineBootServices()->PostManager, nullptr);
    // The last interface gone, the handle is gone too; a later start makes a new one.
    gEngineHandle = nullptr;
  }
}

} // namespace

EFI_STATUS EFIAPI EngineEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  if (SystemTable == nullptr && gST == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  KeepServicePointers(ImageHandle, SystemTable);
  RegisterOwnPackages(ImageHandle);
  EFI_STATUS Status = HiiLocateProtocols();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ScreenAllocBuffers();
  Status = LoadSetupData(mImageHandle);
  if (!EFI_ERROR(Status)) {
    // A blob that fails its checks is treated like a missing one: the engine
    // must not run on tables it could not resolve.
    Status = ParseSetupData();
  }
  if (EFI_ERROR(Status)) {
    return EngineCleanup(Status);
  }
  ForceScreenStrings();
  // A save that a reset cut short is finished before anything reads the
  // settings; a journal that fails its checks is dropped, and start-up goes on.
  (VOID) SaveRecoverJournal();
  Status = VarCacheLoad(&gVariableCache, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  HookRunAll(HOOK_ENGINE_STARTED, EngineBootServices()->EngineStartedDefault);
  gPostState = POST_STATE_START;
  gBootFlowDepth = 0;

  INSTALLED Installed = {};
  InstallProtocols(&Installed);
  EFI_STATUS(EFIAPI * RegisterConsoleNotifies)
  (VOID) = EngineBootServices()->RegisterConsoleNotifies;
  Status = RegisterConsoleNotifies != nullptr ? RegisterConsoleNotifies() : EFI_SUCCESS;
  if (EFI_ERROR(Status)) {
    UninstallProtocols(&Installed);
  }
  return Status;
}

EFI_STATUS EngineCleanup(IN EFI_STATUS Status) {
  // The text-mode application goes first: its controls hold pointers into
  // the tables freed below. A handshake entered more than twice over is still
  // running it further up the stack, so it is only told to stop there.
  if (gApplication != nullptr) {
    if (gBootFlowDepth > 2) {
      gApplication->Exit = 1;
    } else {
      OBJECT_CALL(gApplication, Destroy, TRUE);
      gApplication = nullptr;
    }
  }
  IfrCloseRefreshEvents();
  CallbackAllControls(CALLBACK_RUN_FORM_CLOSE);
  // The default arrays go with the cache: both are sized by the variable
  // table that is dropped below, and a later load builds them again for the
  // table it finds.
  VarCacheFree();
  SaveForgetPendingJournal();
  FormSetLoadCleanup();
  DlgInfoBoxCloseAll();
  ExprStacksFree();
  // Only the glyph-width cache is held by the HII helpers for good; the
  // rest of their clean-up is a language buffer that refills itself.
  HiiHelpersCleanup();
  if (gST != nullptr && gST->ConOut != nullptr) {
    gST->ConOut->Reset(gST->ConOut, FALSE);
    gST->ConOut->ClearScreen(gST->ConOut);
    gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  }
  return Status;
}
