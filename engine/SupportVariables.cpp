/** @file
  Two-step variable reads, milestone signalling and status-code reporting.
**/
#include "engine/SupportInternal.h"

namespace {

// Found on first use and kept until StatusCodeForget; a failed lookup is not remembered, so the
// next send tries again.
EFI_STATUS_CODE_PROTOCOL *mStatusCode = nullptr;
BOOLEAN mStatusCodeOff = FALSE;

} // namespace

// The caller frees the returned buffer. Size reports the variable's own bytes, without the extra
// zero: 5 bytes of data give 5, in a buffer of 6.
VOID *VarReadAlloc(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *Size) {
  if (Name == nullptr || Guid == nullptr || Size == nullptr || gRT == nullptr) {
    return nullptr;
  }
  CHAR16 *N = const_cast<CHAR16 *>(Name);
  EFI_GUID *G = const_cast<EFI_GUID *>(Guid);
  *Size = 0;
  // With a size of 0, EFI_BUFFER_TOO_SMALL is the answer that means data exists, and it leaves the
  // needed size in *Size.
  if (gRT->GetVariable(N, G, Attributes, Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    *Size = 0;
    return nullptr;
  }
  // The extra zero byte terminates text data for callers that read it as a string.
  VOID *Data = MemAllocZeroed(*Size + 1);
  if (Data == nullptr) {
    *Size = 0;
    return nullptr;
  }
  if (EFI_ERROR(gRT->GetVariable(N, G, Attributes, Size, Data))) {
    FreeAndNull(&Data);
    *Size = 0;
    return nullptr;
  }
  return Data;
}

// A non-null *Buffer must come from the pool, with its capacity in *Size, because it may be freed
// and replaced here.
EFI_STATUS VarReadGrow(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *Size,
                       VOID **Buffer) {
  if (Name == nullptr || Guid == nullptr || Size == nullptr || Buffer == nullptr ||
      gRT == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *N = const_cast<CHAR16 *>(Name);
  EFI_GUID *G = const_cast<EFI_GUID *>(Guid);
  if (*Buffer == nullptr) {
    *Size = 0;
  }
  EFI_STATUS Status = gRT->GetVariable(N, G, Attributes, Size, *Buffer);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    FreeAndNull(Buffer);
    *Buffer = MemAlloc(*Size);
    // The old buffer is already gone at this point: the caller is left with null, while *Size
    // still holds the needed size.
    if (*Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = gRT->GetVariable(N, G, Attributes, Size, *Buffer);
  }
  return Status;
}

// Installing the protocol on a new handle signals the events registered for it; removing it at
// once leaves no instance behind. A failed install is not reported.
EFI_STATUS FireProtocolNotify(const EFI_GUID *Protocol) {
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_GUID *G = const_cast<EFI_GUID *>(Protocol);
  EFI_HANDLE Handle = nullptr;
  if (!EFI_ERROR(gBS->InstallProtocolInterface(&Handle, G, EFI_NATIVE_INTERFACE, nullptr))) {
    gBS->UninstallProtocolInterface(Handle, G, nullptr);
  }
  return EFI_SUCCESS;
}

VOID EFIAPI SetFlagNotify(EFI_EVENT Event, VOID *Context) {
  (void)Event;
  if (Context != nullptr) {
    *static_cast<UINT8 *>(Context) = 1;
  }
}

EFI_STATUS LocateStatusCodeService(VOID) {
  // Checked before the cached pointer, so switching reporting off works even after the protocol
  // was found.
  if (mStatusCodeOff) {
    return EFI_UNSUPPORTED;
  }
  if (mStatusCode != nullptr) {
    return EFI_SUCCESS;
  }
  if (gBS == nullptr) {
    return EFI_NOT_READY;
  }
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Interface == nullptr) {
    return EFI_NOT_FOUND;
  }
  mStatusCode = static_cast<EFI_STATUS_CODE_PROTOCOL *>(Interface);
  return EFI_SUCCESS;
}

EFI_STATUS SendStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value) {
  EFI_STATUS Status = LocateStatusCodeService();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return mStatusCode->ReportStatusCode(Type, Value, 0, nullptr, nullptr);
}

// The cached pointer stays, so switching back on needs no new lookup.
VOID StatusCodeReportingEnable(BOOLEAN Enable) {
  mStatusCodeOff = !Enable;
}

// Also switches reporting back on, undoing an earlier disable.
VOID StatusCodeForget(VOID) {
  mStatusCode = nullptr;
  mStatusCodeOff = FALSE;
}
