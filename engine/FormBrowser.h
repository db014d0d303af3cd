/** @file
  The engine as the platform's forms browser: its Form Browser 2 interface,
  and the removal of another driver's interface so that the engine's is the
  one LocateProtocol finds.
**/
#pragma once

#include "platform/uefi/Protocol/FormBrowser2.h"

/// The interface the engine installs on its handle.
extern EFI_FORM_BROWSER2_PROTOCOL gFormBrowser2;

/**
  Takes the Form Browser 2 interface that LocateProtocol finds off the handle
  that carries it. Every failure is ignored: with no provider, or one that
  refuses the uninstall, nothing changes.
**/
VOID FormBrowserRemoveExisting(VOID);

/**
  Form Browser 2 SendForm.

  @retval EFI_UNSUPPORTED  Always, until the engine can show foreign form sets.
**/
EFI_STATUS EFIAPI FormBrowserSendForm(IN CONST EFI_FORM_BROWSER2_PROTOCOL *This,
                                      IN EFI_HII_HANDLE *Handles, IN UINTN HandleCount,
                                      IN EFI_GUID *FormSetGuid OPTIONAL,
                                      IN EFI_FORM_ID FormId OPTIONAL,
                                      IN CONST EFI_SCREEN_DESCRIPTOR *ScreenDimensions OPTIONAL,
                                      OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest OPTIONAL);

/**
  Form Browser 2 BrowserCallback.

  @retval EFI_UNSUPPORTED  Always, until driver callbacks run inside the engine.
**/
EFI_STATUS EFIAPI FormBrowserCallback(IN CONST EFI_FORM_BROWSER2_PROTOCOL *This,
                                      IN OUT UINTN *ResultsDataSize, IN OUT EFI_STRING ResultsData,
                                      IN BOOLEAN RetrieveData,
                                      IN CONST EFI_GUID *VariableGuid OPTIONAL,
                                      IN CONST CHAR16 *VariableName OPTIONAL);
