// The variable policy protocol of the hosted variable services. Every
// SetVariable (the runtime services', and the board's direct writes) asks
// VariablePolicyCheck first, so a registered policy binds every caller alike,
// from its registration on, as it does on EDK2-based firmware. The interface
// itself locks at EndOfDxe, or at ReadyToBoot when the platform never
// signalled EndOfDxe: drivers register their policies in DXE and may arm a
// lock-on-state policy later, but after the lock nothing adds a policy or
// switches enforcement off.
#include "sim/runtime/SimRuntime.h"

#include <cstring>

#include "platform/uefi/Protocol/VariablePolicy.h"
#include "sim/core/CoreInternal.h"
#include "sim/core/SimCore.h"

namespace sim {

namespace {

struct Policy {
  std::vector<uint8_t> Entry; // the registered bytes, as DumpVariablePolicy gives them back
  EFI_GUID Namespace;
  bool HasName;
  std::u16string Name;
  uint32_t MinSize, MaxSize, MustHave, CantHave;
  uint8_t Type;
  EFI_GUID StateNamespace;
  uint8_t StateValue;
  std::u16string StateName;
};

std::vector<Policy> mPolicies;
bool mEnabled = true;
bool mLocked = false;
EFI_HANDLE mHandle = nullptr;
EFI_EVENT mLockEvents[2] = {nullptr, nullptr};

/// Reads a terminated CHAR16 name in Bytes[At, End); false without a
/// terminator right at End, or for an empty name.
bool ReadEntryName(const uint8_t *Bytes, size_t At, size_t End, std::u16string *Out) {
  Out->clear();
  if (At >= End || (End - At) % sizeof(CHAR16) != 0) {
    return false;
  }
  for (size_t Pos = At; Pos + sizeof(CHAR16) <= End; Pos += sizeof(CHAR16)) {
    char16_t C = (char16_t)(Bytes[Pos] | (Bytes[Pos + 1] << 8));
    if (C == 0) {
      return Pos + sizeof(CHAR16) == End && !Out->empty();
    }
    Out->push_back(C);
  }
  return false;
}

/// Turns a caller's entry into a policy; false when it is not well formed.
bool ParseEntry(const VARIABLE_POLICY_ENTRY *Entry, Policy *Out) {
  VARIABLE_POLICY_ENTRY Head;
  std::memcpy(&Head, Entry, sizeof(Head));
  if (Head.Version != VARIABLE_POLICY_ENTRY_REVISION || Head.Size < sizeof(Head) ||
      Head.OffsetToName < sizeof(Head) || Head.OffsetToName > Head.Size ||
      Head.LockPolicyType > VARIABLE_POLICY_TYPE_LOCK_ON_VAR_STATE || Head.MinSize > Head.MaxSize ||
      (Head.AttributesMustHave & Head.AttributesCantHave) != 0) {
    return false;
  }
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(Entry);
  Policy P{};
  P.Entry.assign(Bytes, Bytes + Head.Size);
  P.Namespace = Head.Namespace;
  P.MinSize = Head.MinSize;
  P.MaxSize = Head.MaxSize;
  P.MustHave = Head.AttributesMustHave;
  P.CantHave = Head.AttributesCantHave;
  P.Type = Head.LockPolicyType;
  P.HasName = Head.OffsetToName < Head.Size;
  if (P.HasName && !ReadEntryName(Bytes, Head.OffsetToName, Head.Size, &P.Name)) {
    return false;
  }
  size_t LockBytes = Head.OffsetToName - sizeof(Head);
  if (P.Type != VARIABLE_POLICY_TYPE_LOCK_ON_VAR_STATE) {
    return LockBytes == 0 && (*Out = std::move(P), true);
  }
  VARIABLE_LOCK_ON_VAR_STATE_POLICY State;
  if (LockBytes < sizeof(State) + 2 * sizeof(CHAR16)) {
    return false;
  }
  std::memcpy(&State, Bytes + sizeof(Head), sizeof(State));
  P.StateNamespace = State.Namespace;
  P.StateValue = State.Value;
  if (!ReadEntryName(Bytes, sizeof(Head) + sizeof(State), Head.OffsetToName, &P.StateName)) {
    return false;
  }
  *Out = std::move(P);
  return true;
}

bool IsHexDigit(char16_t C) {
  return (C >= u'0' && C <= u'9') || (C >= u'A' && C <= u'F') || (C >= u'a' && C <= u'f');
}

/// How well a policy fits a variable: -1 not at all; higher is a closer fit
/// (the whole namespace, then a name with wildcards, fewer of them better,
/// then the exact name).
int MatchScore(const Policy &P, const std::u16string &Name, const EFI_GUID &Guid) {
  if (!CompareGuid(&P.Namespace, &Guid)) {
    return -1;
  }
  if (!P.HasName) {
    return 0;
  }
  if (P.Name.size() != Name.size()) {
    return -1;
  }
  int Wildcards = 0;
  for (size_t I = 0; I < Name.size(); I++) {
    if (P.Name[I] == u'#' && IsHexDigit(Name[I])) {
      Wildcards++;
    } else if (P.Name[I] != Name[I]) {
      return -1;
    }
  }
  return 1 + (int)Name.size() - Wildcards + (Wildcards == 0 ? 1 : 0);
}

const Policy *BestPolicy(const std::u16string &Name, const EFI_GUID &Guid) {
  const Policy *Best = nullptr;
  int BestScore = -1;
  for (const Policy &P : mPolicies) {
    int Score = MatchScore(P, Name, Guid);
    if (Score > BestScore) {
      Best = &P;
      BestScore = Score;
    }
  }
  return Best;
}

bool StateHolds(const Policy &P) {
  std::vector<uint8_t> Data;
  return GetVariableData(P.StateName, P.StateNamespace, &Data) && Data.size() == 1 &&
         Data[0] == P.StateValue;
}

VOID EFIAPI OnLockPoint(EFI_EVENT, VOID *Context) {
  if (mLocked) {
    return;
  }
  mLocked = true;
  Log("var",
      std::string("variable policy interface locked at ") + static_cast<const char *>(Context));
}

// ---- the protocol -----------------------------------------------------------------

EFI_STATUS EFIAPI DisablePolicy(VOID) {
  if (mLocked) {
    return EFI_WRITE_PROTECTED;
  }
  if (!mEnabled) {
    return EFI_ALREADY_STARTED;
  }
  mEnabled = false;
  Log("var", "variable policy disabled");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI IsPolicyEnabled(OUT BOOLEAN *State) {
  if (State == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *State = mEnabled ? TRUE : FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RegisterPolicy(IN const VARIABLE_POLICY_ENTRY *Entry) {
  if (Entry == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (mLocked) {
    return EFI_WRITE_PROTECTED;
  }
  Policy P;
  if (!ParseEntry(Entry, &P)) {
    return EFI_INVALID_PARAMETER;
  }
  for (const Policy &Old : mPolicies) {
    if (CompareGuid(&Old.Namespace, &P.Namespace) && Old.HasName == P.HasName &&
        Old.Name == P.Name) {
      return EFI_ALREADY_STARTED;
    }
  }
  Log("var", "variable policy registered for " + (P.HasName ? Utf16ToUtf8(P.Name) : "*") + " {" +
                 GuidToText(P.Namespace) + "} lock type " + std::to_string(P.Type));
  mPolicies.push_back(std::move(P));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DumpPolicy(OUT UINT8 *Out OPTIONAL, IN OUT UINT32 *Size) {
  if (Size == nullptr || (Out == nullptr && *Size != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  uint32_t Total = 0;
  for (const Policy &P : mPolicies) {
    Total += (uint32_t)P.Entry.size();
  }
  if (*Size < Total) {
    *Size = Total;
    return EFI_BUFFER_TOO_SMALL;
  }
  for (const Policy &P : mPolicies) {
    std::memcpy(Out, P.Entry.data(), P.Entry.size());
    Out += P.Entry.size();
  }
  *Size = Total;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LockPolicy(VOID) {
  if (mLocked) {
    return EFI_WRITE_PROTECTED;
  }
  mLocked = true;
  Log("var", "variable policy interface locked");
  return EFI_SUCCESS;
}

EDKII_VARIABLE_POLICY_PROTOCOL mProtocol = {EDKII_VARIABLE_POLICY_PROTOCOL_REVISION,
                                            DisablePolicy,
                                            IsPolicyEnabled,
                                            RegisterPolicy,
                                            DumpPolicy,
                                            LockPolicy};

} // namespace

EFI_STATUS VariablePolicyCheck(const std::u16string &Name, const EFI_GUID &Guid,
                               uint32_t Attributes, size_t DataSize, bool Delete) {
  if (!mEnabled) {
    return EFI_SUCCESS;
  }
  const Policy *P = BestPolicy(Name, Guid);
  if (P == nullptr) {
    return EFI_SUCCESS;
  }
  // A deletion carries no data and no attributes to judge; only the lock decides.
  if (!Delete && (DataSize < P->MinSize || DataSize > P->MaxSize ||
                  (Attributes & P->MustHave) != P->MustHave || (Attributes & P->CantHave) != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  switch (P->Type) {
  case VARIABLE_POLICY_TYPE_LOCK_NOW:
    return EFI_WRITE_PROTECTED;
  case VARIABLE_POLICY_TYPE_LOCK_ON_CREATE:
    return GetVariableData(Name, Guid, nullptr) ? EFI_WRITE_PROTECTED : EFI_SUCCESS;
  case VARIABLE_POLICY_TYPE_LOCK_ON_VAR_STATE:
    return StateHolds(*P) ? EFI_WRITE_PROTECTED : EFI_SUCCESS;
  default:
    return EFI_SUCCESS;
  }
}

void VariablePolicyReset() {
  mPolicies.clear();
  mEnabled = true;
  mLocked = false;
  mHandle = nullptr;
  // The events belong to the core, which a reset rebuilds.
  mLockEvents[0] = mLockEvents[1] = nullptr;
}

EFI_STATUS InstallVariablePolicy() {
  if (mHandle != nullptr && CoreIsValidHandle(mHandle)) {
    return EFI_ALREADY_STARTED;
  }
  VariablePolicyReset();
  EFI_STATUS Status = CoreInstallProtocolInterface(&mHandle, &gEdkiiVariablePolicyProtocolGuid,
                                                   EFI_NATIVE_INTERFACE, &mProtocol);
  if (EFI_ERROR(Status)) {
    mHandle = nullptr;
    return Status;
  }
  static char EndOfDxe[] = "EndOfDxe";
  static char ReadyToBoot[] = "ReadyToBoot";
  Status = CoreCreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnLockPoint, EndOfDxe,
                             &gEfiEndOfDxeEventGroupGuid, &mLockEvents[0]);
  if (!EFI_ERROR(Status)) {
    Status = CoreCreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnLockPoint, ReadyToBoot,
                               &gEfiEventReadyToBootGuid, &mLockEvents[1]);
  }
  if (EFI_ERROR(Status)) {
    UninstallVariablePolicy();
  }
  return Status;
}

void UninstallVariablePolicy() {
  for (EFI_EVENT &Event : mLockEvents) {
    if (Event != nullptr) {
      CoreCloseEvent(Event);
      Event = nullptr;
    }
  }
  if (mHandle != nullptr && CoreIsValidHandle(mHandle)) {
    CoreUninstallProtocolInterface(mHandle, &gEdkiiVariablePolicyProtocolGuid, &mProtocol);
  }
  VariablePolicyReset();
}

} // namespace sim
