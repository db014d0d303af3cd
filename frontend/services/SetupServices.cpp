/*
 * Serves the setup-services protocol from the engine's variable cache and table, HII strings, the
 * post manager and the pages plugged in through SetupServicesSetUi. Outside callers enter through
 * gSetupServices once InstallSetupServices has published it. SetupServicesFindVariable takes the
 * same road from the client side: it locates the interface and calls through it instead of calling
 * FindVariableByName directly. The located interfaces, the plugged-in record and the installed
 * flag are file-wide state, and nothing here resets the interfaces or the flag.
 */
#include "frontend/services/SetupServices.h"

#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/Defaults.h"
#include "engine/vars/VariableCache.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/PostManager.h"
#include "resources/OrnSetupStrings.h"

namespace {

// Null until SetupServicesSetUi is called. Each service that needs it tests the record and the
// member it calls, so a partly filled record works too.
const SETUP_SERVICES_UI *mUi = nullptr;
VELK_SETUP_SERVICES_PROTOCOL *mLocated = nullptr;
ORN_POST_MANAGER_PROTOCOL *mPostManager = nullptr;
BOOLEAN mInstalled = FALSE;

EFI_STATUS EFIAPI SvcVarWrite(IN UINTN VariableIndex, IN const VOID *Buffer, IN UINTN Size) {
  return VarWrite(VariableIndex, Buffer, Size);
}

// The caller may pass a null Size; a local then takes the length, so VarRead gets a valid pointer
// either way.
VOID *EFIAPI SvcVarRead(IN UINTN VariableIndex, OUT UINTN *Size) {
  UINTN Ignored = 0;
  return VarRead(VariableIndex, Size != nullptr ? Size : &Ignored);
}

EFI_STATUS EFIAPI SvcNothing(VOID) {
  return EFI_SUCCESS;
}

// Compares a fixed-size field with a terminated string. Name is never read past its terminator,
// because the loop ends at the first difference or at the shared zero. With TableChars 4 and a
// full field "ABCD", the name "ABCD" passes the last test (Name[4] is 0) and "ABCDE" fails it.
BOOLEAN NamesEqual(const CHAR16 *Table, UINTN TableChars, const CHAR16 *Name) {
  for (UINTN I = 0; I < TableChars; I++) {
    if (Table[I] != Name[I]) {
      return FALSE;
    }
    if (Name[I] == 0) {
      return TRUE;
    }
  }
  // A table name fills its field without a terminator only when the name is that long too.
  return Name[TableChars] == 0;
}

/// A string of the request's package list in a new pool buffer (size query, then read).
CHAR16 *ReadText(EFI_HII_HANDLE Handle, UINT16 Id) {
  UINTN Size = 0;
  CHAR16 Probe = 0;
  EFI_STATUS Status = HiiStringRead(Handle, Id, &Size, &Probe);
  // Success with a size of zero is treated as an empty text. It still gets a buffer of its own, so
  // the caller can free it like any other and does not mistake it for a failed read.
  if (Status == EFI_SUCCESS) {
    return static_cast<CHAR16 *>(MemAllocZeroed(sizeof(CHAR16)));
  }
  if (Status != EFI_BUFFER_TOO_SMALL || Size == 0) {
    return nullptr;
  }
  // The extra zeroed character keeps the text terminated even if the read fills all Size bytes.
  CHAR16 *Text = static_cast<CHAR16 *>(MemAllocZeroed(Size + sizeof(CHAR16)));
  if (Text != nullptr && EFI_ERROR(HiiStringRead(Handle, Id, &Size, Text))) {
    FreeAndNull(&Text);
  }
  return Text;
}

} // namespace

// Installing publishes the address of this very table, not a copy, so it must stay in place and
// keep the member layout of the protocol header.
VELK_SETUP_SERVICES_PROTOCOL gSetupServices = {
    .GetTables = SetupSvcGetTables,
    .VarWrite = SvcVarWrite,
    .VarRead = SvcVarRead,
    .MessageBox = SetupSvcMessageBox,
    .FindVariableByName = FindVariableByName,
    .GetEditConfirmFlags = SetupSvcGetEditConfirmFlags,
    .Nothing = SvcNothing,
    .InputBox = SetupSvcInputBox,
    .LaunchOcProfilePage = LaunchOcProfilePage,
    .LoadDefaults = SetupSvcLoadDefaults,
};

VOID SetupServicesSetUi(const SETUP_SERVICES_UI *Ui) {
  mUi = Ui;
}

VELK_SETUP_SERVICES_PROTOCOL *SetupServicesLocate(VOID) {
  // Only a success is kept. While the protocol is missing, each call asks the boot services again,
  // so calling too early does no lasting harm.
  if (mLocated == nullptr) {
    VOID *Interface = nullptr;
    if (!EFI_ERROR(gBS->LocateProtocol(&gVelkSetupServicesProtocolGuid, nullptr, &Interface))) {
      mLocated = static_cast<VELK_SETUP_SERVICES_PROTOCOL *>(Interface);
    }
  }
  return mLocated;
}

EFI_STATUS SetupServicesFindVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT8 **Buffer,
                                     UINTN *Size) {
  VELK_SETUP_SERVICES_PROTOCOL *Services = SetupServicesLocate();
  if (Services == nullptr || Services->FindVariableByName == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Locals take the result first, so the caller's outputs change only on success.
  VOID *Found = nullptr;
  UINTN FoundSize = 0;
  EFI_STATUS Status = Services->FindVariableByName(Name, Guid, &Found, &FoundSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Buffer = static_cast<UINT8 *>(Found);
  *Size = FoundSize;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetupSvcGetTables(OUT SETUP_SVC_TABLES *Tables) {
  if (Tables == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Tables->VariableCache = gVariableCache;
  Tables->VariableTable = gVariableTable;
  return EFI_SUCCESS;
}

EFI_STATUS VarTableFindByName(const CHAR16 *Name, const EFI_GUID *Guid, UINTN *Index) {
  UINT32 Count = VarTableGetCount();
  // The second bound keeps the index usable in gVariableCache, which FindVariableByName reads
  // without a further check. With 10 table entries and 8 cache entries, entries 8 and 9 are never
  // matched.
  for (UINT32 I = 0; I < Count && I < gVariableCacheCount; I++) {
    VARIABLE_INFO *Info = VarTableGetInfo(I);
    if (Info != nullptr && CompareGuid(&Info->VendorGuid, Guid) &&
        NamesEqual(Info->Name, sizeof(Info->Name) / sizeof(Info->Name[0]), Name)) {
      *Index = I;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FindVariableByName(IN const CHAR16 *Name, IN const EFI_GUID *VendorGuid,
                                     OUT VOID **Buffer, OUT UINTN *Size) {
  if (Name == nullptr || VendorGuid == nullptr || Buffer == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Index = 0;
  // The order matters: the cache entry is read only after the lookup has set Index.
  if (EFI_ERROR(VarTableFindByName(Name, VendorGuid, &Index)) ||
      gVariableCache[Index].Buffer == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Buffer = gVariableCache[Index].Buffer;
  *Size = (UINTN)gVariableCache[Index].Size;
  return EFI_SUCCESS;
}

UINT8 EFIAPI SetupSvcMessageBox(IN const SETUP_SVC_TEXT_REQUEST *Request, IN UINT8 BoxType) {
  if (Request == nullptr) {
    return SETUP_SVC_MESSAGE_BOX_FAILED;
  }
  // The post manager is located on the first box and kept; after a failed lookup the next request
  // tries again.
  if (mPostManager == nullptr) {
    VOID *Interface = nullptr;
    if (EFI_ERROR(gBS->LocateProtocol(&gOrnPostManagerProtocolGuid, nullptr, &Interface)) ||
        Interface == nullptr) {
      return SETUP_SVC_MESSAGE_BOX_FAILED;
    }
    mPostManager = static_cast<ORN_POST_MANAGER_PROTOCOL *>(Interface);
  }
  // Both texts are pool copies owned by this call, and they are released below whether or not the
  // box was shown.
  CHAR16 *Title = ReadText(Request->Handle, Request->TitleId);
  CHAR16 *Message = ReadText(Request->Handle, Request->MessageId);
  UINT8 Result = SETUP_SVC_MESSAGE_BOX_FAILED;
  if (Title != nullptr && Message != nullptr && mPostManager->ShowMessageBox != nullptr) {
    // A separate variable keeps whatever a failing ShowMessageBox may have stored here out of the
    // result.
    UINT8 Button = SETUP_SVC_MESSAGE_BOX_FAILED;
    if (!EFI_ERROR(mPostManager->ShowMessageBox(Title, Message, BoxType, &Button))) {
      Result = Button;
    }
  }
  FreeAndNull(&Title);
  FreeAndNull(&Message);
  return Result;
}

UINT32 EFIAPI SetupSvcGetEditConfirmFlags(VOID) {
  // The two null tests bind tighter than the conditional, so together they guard the call.
  return mUi != nullptr && mUi->EditConfirmFlags != nullptr ? mUi->EditConfirmFlags() : 0;
}

VOID EFIAPI SetupSvcInputBox(IN EFI_HII_HANDLE Handle, IN UINT16 TitleId, IN UINT16 PromptId,
                             IN OUT CHAR16 *Buffer, IN UINTN BufferChars) {
  if (mUi == nullptr || mUi->InputBox == nullptr || Buffer == nullptr || BufferChars == 0) {
    return;
  }
  // TitleId and PromptId are ignored here, since string ids mean something only within their own
  // package list.
  if (Handle == nullptr) {
    // Without a popup of its own the box uses the front end's "Edit Box" and its prompt.
    mUi->InputBox(gEngineHiiHandle, STR_FE_EDIT_BOX_TITLE, STR_FE_EDIT_BOX_PROMPT, Buffer,
                  BufferChars);
    return;
  }
  mUi->InputBox(Handle, TitleId, PromptId, Buffer, BufferChars);
}

EFI_STATUS EFIAPI LaunchOcProfilePage(IN VOID *ProfileCallback) {
  if (mUi == nullptr || mUi->LaunchOcProfilePage == nullptr) {
    return EFI_UNSUPPORTED;
  }
  return mUi->LaunchOcProfilePage(ProfileCallback);
}

EFI_STATUS EFIAPI InstallSetupServices(VOID) {
  if (mInstalled) {
    return EFI_SUCCESS;
  }
  // InstallProtocolInterface takes the handle by address. Starting from a copy of the image handle
  // adds the protocol to that handle instead of creating a new one, and leaves gImageHandle itself
  // out of the call.
  EFI_HANDLE Handle = gImageHandle;
  EFI_STATUS Status = gBS->InstallProtocolInterface(&Handle, &gVelkSetupServicesProtocolGuid,
                                                    EFI_NATIVE_INTERFACE, &gSetupServices);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Set before the announcement, so a call made while listeners are being told returns at once
  // instead of installing a second time. The announcement's own status goes back to the caller.
  mInstalled = TRUE;
  return FireProtocolNotify(&gVelkSetupServicesReadyGuid);
}
