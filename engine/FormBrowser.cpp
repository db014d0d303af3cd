#include "engine/FormBrowser.h"

#include "platform/Memory.h"
#include "platform/UefiLib.h"

EFI_FORM_BROWSER2_PROTOCOL gFormBrowser2 = {FormBrowserSendForm, FormBrowserCallback};

VOID FormBrowserRemoveExisting(VOID) {
  UINTN Size = 0;
  EFI_HANDLE *Handles = nullptr;
  VOID *Interface = nullptr;
  EFI_STATUS Status =
      gBS->LocateHandle(ByProtocol, &gEfiFormBrowser2ProtocolGuid, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL || Size < sizeof(EFI_HANDLE)) {
    return;
  }
  Handles = static_cast<EFI_HANDLE *>(MemAlloc(Size));
  if (Handles == nullptr) {
    return;
  }
  Status = gBS->LocateHandle(ByProtocol, &gEfiFormBrowser2ProtocolGuid, nullptr, &Size, Handles);
  if (!EFI_ERROR(Status) &&
      !EFI_ERROR(gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr, &Interface))) {
    // LocateProtocol's interface is the one other drivers would call; it is
    // taken off the handle that carries it (the first, as a rule), so that a
    // second provider cannot keep it alive by sitting on an earlier handle.
    EFI_HANDLE Owner = Handles[0];
    for (UINTN I = 0; I < Size / sizeof(EFI_HANDLE); I++) {
      VOID *Candidate = nullptr;
      if (!EFI_ERROR(gBS->HandleProtocol(Handles[I], &gEfiFormBrowser2ProtocolGuid, &Candidate)) &&
          Candidate == Interface) {
        Owner = Handles[I];
        break;
      }
    }
    gBS->UninstallMultipleProtocolInterfaces(Owner, &gEfiFormBrowser2ProtocolGuid, Interface,
                                             nullptr);
  }
  FreeAndNull(&Handles);
}

EFI_STATUS EFIAPI FormBrowserSendForm(IN CONST EFI_FORM_BROWSER2_PROTOCOL *This,
                                      IN EFI_HII_HANDLE *Handles, IN UINTN HandleCount,
                                      IN EFI_GUID *FormSetGuid OPTIONAL,
                                      IN EFI_FORM_ID FormId OPTIONAL,
                                      IN CONST EFI_SCREEN_DESCRIPTOR *ScreenDimensions OPTIONAL,
                                      OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest OPTIONAL) {
  (VOID) This;
  (VOID) Handles;
  (VOID) HandleCount;
  (VOID) FormSetGuid;
  (VOID) FormId;
  (VOID) ScreenDimensions;
  (VOID) ActionRequest;
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FormBrowserCallback(IN CONST EFI_FORM_BROWSER2_PROTOCOL *This,
                                      IN OUT UINTN *ResultsDataSize, IN OUT EFI_STRING ResultsData,
                                      IN BOOLEAN RetrieveData,
                                      IN CONST EFI_GUID *VariableGuid OPTIONAL,
                                      IN CONST CHAR16 *VariableName OPTIONAL) {
  (VOID) This;
  (VOID) ResultsDataSize;
  (VOID) ResultsData;
  (VOID) RetrieveData;
  (VOID) VariableGuid;
  (VOID) VariableName;
  return EFI_UNSUPPORTED;
}
