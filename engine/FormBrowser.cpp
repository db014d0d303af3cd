#include "engine/FormBrowser.h"

#include "engine/expr/Callbacks.h"
#include "engine/ifr/FormSetLoad.h"
#include "engine/HiiHelpers.h"
#include "engine/HiiNotify.h"
#include "engine/vars/Save.h"
#include "engine/Services.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "engine/ui/TextApp.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/PostManager.h"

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
    // A provider that refuses keeps its interface; the engine installs its
    // own beside it all the same.
    (VOID) gBS->UninstallMultipleProtocolInterfaces(Owner, &gEfiFormBrowser2ProtocolGuid, Interface,
                                                    nullptr);
  }
  FreeAndNull(&Handles);
}

//
// ---- SendForm ------------------------------------------------------------------------
//

static BOOLEAN SetupIsShowing(VOID) {
  const BOOLEAN *SetupActive = EngineBootServices()->SetupActive;
  return gApplication != nullptr || (SetupActive != nullptr && *SetupActive);
}

static VOID ShowRefusal(VOID) {
  ORN_POST_MANAGER_PROTOCOL *PostManager = nullptr;
  if (!EFI_ERROR(
          gBS->LocateProtocol(&gOrnPostManagerProtocolGuid, nullptr, (VOID **)&PostManager)) &&
      PostManager != nullptr && PostManager->ShowMessageBox != nullptr) {
    PostManager->ShowMessageBox(
        const_cast<CHAR16 *>(u"SendForm Unsupported"),
        const_cast<CHAR16 *>(u"SendForm Not suppored Nestedly or from Valid Setup Context!"), 1,
        nullptr);
  }
}

/// The caller's handles that carry a forms package, in order, into the loader's list.
static EFI_STATUS CollectSendFormHandles(EFI_HII_HANDLE *Handles, UINTN HandleCount,
                                         EFI_GUID *FormSetGuid) {
  if (HandleCount > (UINTN)-1 / sizeof(EFI_HII_HANDLE)) {
    return EFI_OUT_OF_RESOURCES;
  }
  gSendFormHandles =
      static_cast<EFI_HII_HANDLE *>(MemAllocZeroed(HandleCount * sizeof(EFI_HII_HANDLE)));
  if (gSendFormHandles == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  gSendFormHandleCount = 0;
  gSendFormFormSetGuid = FormSetGuid;
  HiiLocateProtocols();
  for (UINTN Index = 0; Index < HandleCount; Index++) {
    UINT64 Size = 0;
    UINT8 *Forms = HiiGetFormsPackage(Handles[Index], &Size);
    if (Forms != nullptr) {
      gSendFormHandles[gSendFormHandleCount++] = Handles[Index];
      FreeAndNull(&Forms);
    }
  }
  return gSendFormHandleCount == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
}

static VOID ClearSendFormHandles(VOID) {
  FreeAndNull(&gSendFormHandles);
  gSendFormHandleCount = 0;
  gSendFormFormSetGuid = nullptr;
}

/// Everything between the handle list and the setup's return.
static EFI_STATUS RunSetupOverHandles(VOID) {
  EFI_STATUS(EFIAPI * RunSetup)(VOID) = EngineFrontEndServices()->RunSetup;
  if (RunSetup == nullptr) {
    return EFI_UNSUPPORTED;
  }
  const ENGINE_BOOT_SERVICES *Post = EngineBootServices();
  if (gVariableCache == nullptr) {
    VarCacheFreeNvramCopy();
    // The setup runs either way: a failed load leaves gVariableCache NULL,
    // which the cache's readers and writers refuse on their own.
    (VOID) VarCacheLoad(&gVariableCache, nullptr);
  }
  // The caller may sit at any level; setup needs its timers and the
  // consoles, so the level goes down to the application's while it runs,
  // and back up to the caller's when it returns.
  EFI_TPL Caller = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(TPL_APPLICATION);
  UiFillVersionStrings();
  if (gST->ConIn != nullptr) {
    gST->ConIn->Reset(gST->ConIn, FALSE);
  }
  BOOLEAN SavedEnterSetup = FALSE;
  if (Post->EnterSetup != nullptr) {
    SavedEnterSetup = *Post->EnterSetup;
  }
  // POST's key poll would take keys meant for the setup pages. A timer that
  // cannot be closed is forgotten all the same: POST does not poll again.
  if (Post->KeyPollTimer != nullptr && *Post->KeyPollTimer != nullptr) {
    (VOID) EventClose(&*Post->KeyPollTimer);
  }
  EFI_STATUS Status = RunSetup();
  if (Post->EnterSetup != nullptr) {
    *Post->EnterSetup = SavedEnterSetup;
  }
  if (Caller > TPL_APPLICATION) {
    gBS->RaiseTPL(Caller);
  }
  return Status;
}

EFI_STATUS EFIAPI FormBrowserSendForm(IN CONST EFI_FORM_BROWSER2_PROTOCOL *This,
                                      IN EFI_HII_HANDLE *Handles, IN UINTN HandleCount,
                                      IN EFI_GUID *FormSetGuid OPTIONAL,
                                      IN EFI_FORM_ID FormId OPTIONAL,
                                      IN CONST EFI_SCREEN_DESCRIPTOR *ScreenDimensions OPTIONAL,
                                      OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest OPTIONAL) {
  (VOID) This;
  (VOID) FormId;
  (VOID) ScreenDimensions;
  // What the forms leave the caller to do: nothing, unless the setup ended
  // wanting a reset (saved changes or a question that needs one).
  if (ActionRequest != nullptr) {
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_NONE;
  }
  if (SetupIsShowing()) {
    ShowRefusal();
    return EFI_UNSUPPORTED;
  }
  if (Handles == nullptr || HandleCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  const ENGINE_BOOT_SERVICES *Post = EngineBootServices();
  if (Post->ConsoleControl != nullptr && *Post->ConsoleControl == nullptr &&
      Post->ShowSignOn != nullptr) {
    // The sign-on only sets the console up for the setup; the setup runs
    // without it.
    (VOID) Post->ShowSignOn();
  }
  EFI_STATUS Status = CollectSendFormHandles(Handles, HandleCount, FormSetGuid);
  if (!EFI_ERROR(Status)) {
    Status = RunSetupOverHandles();
    if (ActionRequest != nullptr && (gSavePending || gResetOnExit)) {
      *ActionRequest = EFI_BROWSER_ACTION_REQUEST_RESET;
    }
  }
  ClearSendFormHandles();
  // Notices about the caller's form sets end with the call: the next setup
  // loads the database as it then is.
  if (gHiiNotifyPending) {
    HiiNotifyQueueDrop();
  }
  VarCacheFreeNvramCopy();
  return Status;
}

//
// ---- BrowserCallback --------------------------------------------------------------------
//

static BOOLEAN GuidEqual(const EFI_GUID *First, const EFI_GUID *Second) {
  const UINT8 *A = reinterpret_cast<const UINT8 *>(First);
  const UINT8 *B = reinterpret_cast<const UINT8 *>(Second);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    if (A[Index] != B[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

static BOOLEAN NameEqual(const CHAR16 *Stored, UINTN Capacity, const CHAR16 *Name) {
  UINTN Index = 0;
  for (; Index < Capacity && Stored[Index] != 0; Index++) {
    if (Name[Index] != Stored[Index]) {
      return FALSE;
    }
  }
  return Name[Index] == 0;
}

/// The buffer varstore of that GUID and name, preferring the calling driver's.
static EFI_STATUS FindNamedVariable(const EFI_GUID *Guid, const CHAR16 *Name, UINTN *Found) {
  if (Name == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINT64 Current = (UINT64)(UINTN)CurrentHandleGet(nullptr);
  BOOLEAN Any = FALSE;
  for (UINT32 Index = 0; Index < VarTableGetCount(); Index++) {
    VARIABLE_INFO *Info = VarTableGetInfo(Index);
    if (Info == nullptr ||
        (Info->Flags & (VARIABLE_FLAG_EFI_VARIABLE | VARIABLE_FLAG_NAME_VALUE)) != 0) {
      continue;
    }
    EFI_GUID VendorGuid;
    CopyMem(&VendorGuid, &Info->VendorGuid, sizeof(VendorGuid));
    if (!GuidEqual(&VendorGuid, Guid) || !NameEqual(Info->Name, 40, Name)) {
      continue;
    }
    *Found = Index;
    Any = TRUE;
    if (Info->HiiHandle == Current) {
      return EFI_SUCCESS;
    }
  }
  return Any ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS BrowserExtractFromCache(UINTN VariableIndex, const UINT8 *Cached, UINTN CachedSize,
                                   const CHAR16 *Header, CHAR16 **Results) {
  VARIABLE_INFO *Info = VarTableGetInfo(VariableIndex);
  if (Info == nullptr || Cached == nullptr || Header == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Info->Flags & VARIABLE_FLAG_NAME_VALUE) != 0) {
    return EFI_UNSUPPORTED;
  }
  HiiLocateProtocols();
  if (gHiiConfigRouting == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN HeaderLength = WideStrLen(Header);
  CHAR16 *Request = static_cast<CHAR16 *>(MemAlloc((HeaderLength + 1) * sizeof(CHAR16)));
  if (Request == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Request, Header, (HeaderLength + 1) * sizeof(CHAR16));
  EFI_STATUS Status = ConfigAppendOffsetWidth(&Request, 0, Info->Size);
  EFI_STRING Config = nullptr;
  EFI_STRING Progress = nullptr;
  if (!EFI_ERROR(Status)) {
    UINTN BlockSize = Info->Size < CachedSize ? Info->Size : CachedSize;
    Status = gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, Request, Cached, BlockSize,
                                              &Config, &Progress);
  }
  if (!EFI_ERROR(Status) && Config != nullptr) {
    const CHAR16 *Body = Config;
    if (WideStrNCompare(Config, Header, HeaderLength) == 0) {
      Body += HeaderLength;
      if (*Body == u'&') {
        Body++;
      }
    }
    UINTN Bytes = (WideStrLen(Body) + 1) * sizeof(CHAR16);
    *Results = static_cast<CHAR16 *>(MemAlloc(Bytes));
    if (*Results == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      CopyMem(*Results, Body, Bytes);
    }
  } else if (!EFI_ERROR(Status)) {
    Status = EFI_NOT_FOUND;
  }
  FreeAndNull(&Config);
  FreeAndNull(&Request);
  return Status;
}

static BOOLEAN IsHexDigit(CHAR16 C) {
  return (C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'f') || (C >= u'A' && C <= u'F');
}

/**
  The digits after Key (searched from *At on) in number order into Out
  (OutSize bytes, zero-extended); *At moves past them.
**/
static EFI_STATUS DecodeField(const CHAR16 **At, const CHAR16 *Key, UINT8 *Out, UINTN OutSize) {
  const CHAR16 *Found = WideStrFind(*At, Key);
  if (Found == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *Digits = Found + WideStrLen(Key);
  UINTN Count = 0;
  while (IsHexDigit(Digits[Count])) {
    Count++;
  }
  // Anything but the next element or the end after the digits is not a number.
  if (Count == 0 || (Digits[Count] != 0 && Digits[Count] != u'&')) {
    return EFI_INVALID_PARAMETER;
  }
  ZeroMem(Out, OutSize);
  UINTN Size = OutSize;
  EFI_STATUS Status = HexStrToBufReversed(Out, &Size, Digits, nullptr);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    // More digits than the field holds: only leading zeros may be cut.
    UINTN Extra = Count - 2 * OutSize;
    for (UINTN Index = 0; Index < Extra; Index++) {
      if (Digits[Index] != u'0') {
        return EFI_INVALID_PARAMETER;
      }
    }
    Size = OutSize;
    Status = HexStrToBufReversed(Out, &Size, Digits + Extra, nullptr);
  }
  *At = Digits + Count;
  return EFI_ERROR(Status) ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

EFI_STATUS BrowserRouteToCache(UINT8 *Buffer, UINTN BufferSize, const CHAR16 *Configuration) {
  if (Buffer == nullptr || Configuration == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 *Staged = static_cast<UINT8 *>(MemAlloc(BufferSize == 0 ? 1 : BufferSize));
  if (Staged == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Staged, Buffer, BufferSize);
  EFI_STATUS Status = EFI_INVALID_PARAMETER; // until one block is read
  for (const CHAR16 *At = Configuration; WideStrFind(At, u"OFFSET=") != nullptr;) {
    UINT64 Offset = 0;
    UINT64 Width = 0;
    Status = DecodeField(&At, u"OFFSET=", reinterpret_cast<UINT8 *>(&Offset), sizeof(Offset));
    if (!EFI_ERROR(Status)) {
      Status = DecodeField(&At, u"&WIDTH=", reinterpret_cast<UINT8 *>(&Width), sizeof(Width));
    }
    if (!EFI_ERROR(Status) && (Width == 0 || Offset > BufferSize || Width > BufferSize - Offset)) {
      Status = EFI_INVALID_PARAMETER;
    }
    if (!EFI_ERROR(Status)) {
      Status = DecodeField(&At, u"&VALUE=", Staged + Offset, (UINTN)Width);
    }
    if (EFI_ERROR(Status)) {
      break;
    }
  }
  if (!EFI_ERROR(Status)) {
    CopyMem(Buffer, Staged, BufferSize);
  }
  FreeAndNull(&Staged);
  return Status;
}

EFI_STATUS EFIAPI FormBrowserCallback(IN CONST EFI_FORM_BROWSER2_PROTOCOL *This,
                                      IN OUT UINTN *ResultsDataSize, IN OUT EFI_STRING ResultsData,
                                      IN BOOLEAN RetrieveData,
                                      IN CONST EFI_GUID *VariableGuid OPTIONAL,
                                      IN CONST CHAR16 *VariableName OPTIONAL) {
  (VOID) This;
  if (!gBrowserCallbackAllowed && !gInDriverCallback) {
    return EFI_UNSUPPORTED;
  }
  if (ResultsDataSize == nullptr || (*ResultsDataSize != 0 && ResultsData == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Index = 0;
  if (VariableGuid != nullptr) {
    EFI_STATUS Found = FindNamedVariable(VariableGuid, VariableName, &Index);
    if (EFI_ERROR(Found)) {
      return Found;
    }
  } else {
    CurrentHandleGet(&Index);
    if (Index >= VarTableGetCount()) {
      return EFI_SUCCESS;
    }
  }
  VARIABLE_INFO *Info = VarTableGetInfo(Index);
  if ((Info->Flags & VARIABLE_FLAG_EFI_VARIABLE) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Info->Flags & VARIABLE_FLAG_NAME_VALUE) != 0) {
    return EFI_UNSUPPORTED;
  }
  UINTN CachedSize = 0;
  UINT8 *Cached = static_cast<UINT8 *>(VarCacheCopyVariable(Index, &CachedSize));
  if (Cached == nullptr) {
    return EFI_SUCCESS;
  }
  CHAR16 *Header = nullptr;
  UINTN HeaderSize = 0;
  EFI_STATUS Status = ConfigBuildVarstoreHeader(Index, &Header, &HeaderSize);
  if (!EFI_ERROR(Status) && RetrieveData) {
    CHAR16 *Results = nullptr;
    Status = BrowserExtractFromCache(Index, Cached, CachedSize, Header, &Results);
    if (!EFI_ERROR(Status)) {
      UINTN Needed = (WideStrLen(Results) + 1) * sizeof(CHAR16);
      if (*ResultsDataSize < Needed) {
        Status = EFI_BUFFER_TOO_SMALL;
      } else {
        CopyMem(ResultsData, Results, Needed);
      }
      *ResultsDataSize = Needed;
    }
    FreeAndNull(&Results);
  } else if (!EFI_ERROR(Status)) {
    Status = ResultsData == nullptr ? EFI_INVALID_PARAMETER
                                    : BrowserRouteToCache(Cached, CachedSize, ResultsData);
    if (!EFI_ERROR(Status)) {
      Status = VarCacheSetValue(Index, 0, CachedSize, Cached);
    }
  }
  FreeAndNull(&Header);
  FreeAndNull(&Cached);
  return Status;
}
