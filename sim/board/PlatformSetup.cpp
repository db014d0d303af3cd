// The board's platform setup driver (see PlatformSetup.h).
//
// Configuration strings are taken apart with the hosted HII's parser; the
// bytes of OFFSET/WIDTH blocks go through the ConfigRouting protocol's
// BlockToConfig and ConfigToBlock when the core has that protocol, else
// through the few lines of RequestToConfig/ConfigToBytes below.
#include "sim/board/PlatformSetup.h"

#include <algorithm>
#include <cstring>

#include "platform/uefi/HiiIfr.h"
#include "platform/uefi/Protocol/HiiConfigAccess.h"
#include "platform/uefi/Protocol/HiiConfigRouting.h"
#include "platform/uefi/Protocol/HiiDatabase.h"
#include "platform/uefi/Protocol/HiiString.h"
#include "platform/uefi/PiFirmwareVolume.h"
#include "sim/board/OcProfileDriver.h"
#include "sim/board/forms/BoardForms.h"
#include "sim/core/SimCore.h"
#include "sim/hii/ConfigString.h"
#include "sim/hii/Hii.h"
#include "sim/hii/PackageBuilder.h"

namespace sim {

namespace {

using hii::ConfigSection;

constexpr uint16_t kStandardDefaults = 0x0000;
// The setup engine takes manufacturing defaults from default store 0x20.
constexpr uint16_t kManufacturingDefaults = 0x0020;

struct PUBLISHED_FORM_SET {
  EFI_GUID Guid;
  EFI_HII_HANDLE Handle;
};

struct PLATFORM_SETUP_STATE {
  EFI_HANDLE DriverHandle = nullptr;
  EFI_HII_HANDLE HiiHandle = nullptr;
  SetupFormsInfo Forms; // the stores and interactive questions of every form set
  std::vector<PUBLISHED_FORM_SET> FormSets;
};

/// The board's other setup modules: the file that carries each one's
/// package list, and the form set it holds.
const struct {
  const EFI_GUID *File;
  const EFI_GUID *FormSet;
} kModuleFormSets[] = {
    {&kBootRecoveryFileGuid, &kBootRecoveryFormSetGuid},
    {&kNetworkStackFileGuid, &kNetworkStackFormSetGuid},
};

PLATFORM_SETUP_STATE mState;
EFI_HII_CONFIG_ACCESS_PROTOCOL mConfigAccess;
PlatformSetupCallbackHook mCallbackHook;
/// The question whose changes the board's driver refuses.
constexpr EFI_QUESTION_ID kRefusedQuestion = 43;

/// The driver's device path; the protocol database keeps a pointer to it
/// from one boot to the next.
const std::vector<uint8_t> &DriverPath() {
  static const std::vector<uint8_t> Path = MakeDevicePath({VendorNode(kPlatformSetupDriverGuid)});
  return Path;
}

// ---- the forms package ---------------------------------------------------------

uint64_t ReadLe(const uint8_t *P, size_t Size) {
  uint64_t V = 0;
  for (size_t I = 0; I < Size && I < 8; I++) {
    V |= (uint64_t)P[I] << (8 * I);
  }
  return V;
}

/// Bytes of an IFR value type; 0 for types that hold no plain number.
size_t ValueSize(uint8_t Type) {
  switch (Type) {
  case EFI_IFR_TYPE_NUM_SIZE_8:
  case EFI_IFR_TYPE_BOOLEAN:
    return 1;
  case EFI_IFR_TYPE_NUM_SIZE_16:
    return 2;
  case EFI_IFR_TYPE_NUM_SIZE_32:
    return 4;
  case EFI_IFR_TYPE_NUM_SIZE_64:
    return 8;
  default:
    return 0;
  }
}

struct QUESTION_STORAGE {
  int Store = -1; // index into the stores; -1 when the question is not ours
  int Value = -1; // index into a name/value store's values
  size_t Offset = 0;
  size_t Width = 0;
  bool OrderedList = false;
  size_t MaxContainers = 0;
  size_t Containers = 0; // ordered lists: options seen so far
};

bool IsQuestion(uint8_t Op) {
  switch (Op) {
  case EFI_IFR_ONE_OF_OP:
  case EFI_IFR_CHECKBOX_OP:
  case EFI_IFR_NUMERIC_OP:
  case EFI_IFR_PASSWORD_OP:
  case EFI_IFR_STRING_OP:
  case EFI_IFR_DATE_OP:
  case EFI_IFR_TIME_OP:
  case EFI_IFR_ORDERED_LIST_OP:
  case EFI_IFR_ACTION_OP:
  case EFI_IFR_REF_OP:
    return true;
  default:
    return false;
  }
}

/// The bytes a question stores, from its opcode (Length bytes at Op).
size_t QuestionWidth(const uint8_t *Op, size_t Length) {
  switch (Op[0]) {
  case EFI_IFR_ONE_OF_OP:
  case EFI_IFR_NUMERIC_OP:
    return Length > 13 ? (size_t)1 << (Op[13] & EFI_IFR_NUMERIC_SIZE) : 0;
  case EFI_IFR_CHECKBOX_OP:
    return 1;
  case EFI_IFR_STRING_OP:
    return Length > 14 ? (size_t)Op[14] * 2 : 0;
  case EFI_IFR_PASSWORD_OP:
    return Length > 16 ? (size_t)ReadLe(Op + 15, 2) * 2 : 0;
  case EFI_IFR_DATE_OP:
    return 4;
  case EFI_IFR_TIME_OP:
    return 3;
  default:
    return 0; // ordered lists grow with their options
  }
}

void StoreValue(std::vector<uint8_t> *Image, size_t Offset, size_t Width, uint64_t Value) {
  for (size_t I = 0; I < Width && Offset + I < Image->size(); I++) {
    (*Image)[Offset + I] = I < 8 ? (uint8_t)(Value >> (8 * I)) : 0;
  }
}

struct SCOPE {
  uint8_t Op;
  int Question; // index into Questions, -1 for other scopes
};

/// The index of a name/value store's value named by NameId, added when new.
int NamedValueFor(SetupVarStore *Store, EFI_STRING_ID NameId, size_t Width) {
  for (size_t I = 0; I < Store->Values.size(); I++) {
    if (Store->Values[I].NameId == NameId) {
      return (int)I;
    }
  }
  SetupNamedValue V;
  V.NameId = NameId;
  V.StdDefault.assign(Width, 0);
  V.MfgDefault.assign(Width, 0);
  Store->Values.push_back(std::move(V));
  return (int)Store->Values.size() - 1;
}

void SetDefault(SetupFormsInfo *Info, const QUESTION_STORAGE &Q, uint16_t DefaultId, uint64_t Value,
                size_t Width) {
  if (Q.Store < 0) {
    return;
  }
  SetupVarStore &S = Info->Stores[(size_t)Q.Store];
  if (Q.Value >= 0) {
    SetupNamedValue &V = S.Values[(size_t)Q.Value];
    if (DefaultId == kStandardDefaults) {
      StoreValue(&V.StdDefault, Q.Offset, Width, Value);
    } else if (DefaultId == kManufacturingDefaults) {
      StoreValue(&V.MfgDefault, Q.Offset, Width, Value);
    }
    return;
  }
  if (DefaultId == kStandardDefaults) {
    StoreValue(&S.StdDefaults, Q.Offset, Width, Value);
  } else if (DefaultId == kManufacturingDefaults) {
    StoreValue(&S.MfgDefaults, Q.Offset, Width, Value);
  }
}

/// One opcode of the walk; false when its fields do not fit its length.
bool ReadOpcode(const uint8_t *Op, size_t Length, std::vector<SCOPE> *Scopes,
                std::vector<QUESTION_STORAGE> *Questions, SetupFormsInfo *Info) {
  auto Current = [&]() -> QUESTION_STORAGE * {
    for (auto It = Scopes->rbegin(); It != Scopes->rend(); ++It) {
      if (It->Question >= 0) {
        return &(*Questions)[(size_t)It->Question];
      }
    }
    return nullptr;
  };
  bool Scope = (Op[1] & 0x80) != 0;
  switch (Op[0]) {
  case EFI_IFR_VARSTORE_OP: {
    if (Length < 23) {
      return false;
    }
    SetupVarStore S;
    std::memcpy(&S.Guid, Op + 2, sizeof(EFI_GUID));
    S.VarStoreId = (uint16_t)ReadLe(Op + 18, 2);
    size_t Size = (size_t)ReadLe(Op + 20, 2);
    for (size_t I = 22; I < Length && Op[I] != 0; I++) {
      S.Name += (char16_t)Op[I];
    }
    S.StdDefaults.assign(Size, 0);
    S.MfgDefaults.assign(Size, 0);
    Info->Stores.push_back(std::move(S));
    break;
  }
  case EFI_IFR_VARSTORE_EFI_OP: {
    if (Length < 26) {
      return false;
    }
    SetupVarStore S;
    S.Kind = SetupStoreKind::Efi;
    S.VarStoreId = (uint16_t)ReadLe(Op + 2, 2);
    std::memcpy(&S.Guid, Op + 4, sizeof(EFI_GUID));
    S.Attributes = (uint32_t)ReadLe(Op + 20, 4);
    size_t Size = (size_t)ReadLe(Op + 24, 2);
    for (size_t I = 26; I < Length && Op[I] != 0; I++) {
      S.Name += (char16_t)Op[I];
    }
    S.StdDefaults.assign(Size, 0);
    S.MfgDefaults.assign(Size, 0);
    Info->Stores.push_back(std::move(S));
    break;
  }
  case EFI_IFR_VARSTORE_NAME_VALUE_OP: {
    if (Length < 20) {
      return false;
    }
    SetupVarStore S;
    S.Kind = SetupStoreKind::NameValue;
    S.VarStoreId = (uint16_t)ReadLe(Op + 2, 2);
    std::memcpy(&S.Guid, Op + 4, sizeof(EFI_GUID));
    Info->Stores.push_back(std::move(S));
    break;
  }
  case EFI_IFR_ONE_OF_OPTION_OP: {
    if (Length < 6 || Length < 6 + ValueSize(Op[5])) {
      return false;
    }
    QUESTION_STORAGE *Q = Current();
    if (Q == nullptr || ValueSize(Op[5]) == 0) {
      break;
    }
    uint64_t Value = ReadLe(Op + 6, ValueSize(Op[5]));
    if (Q->OrderedList) {
      // An ordered list starts out in the order its options are written.
      size_t Element = ValueSize(Op[5]);
      if (Q->Containers < Q->MaxContainers) {
        QUESTION_STORAGE Slot = *Q;
        Slot.Offset += Q->Containers * Element;
        SetDefault(Info, Slot, kStandardDefaults, Value, Element);
        SetDefault(Info, Slot, kManufacturingDefaults, Value, Element);
      }
      Q->Containers++;
      break;
    }
    if (Op[4] & EFI_IFR_OPTION_DEFAULT) {
      SetDefault(Info, *Q, kStandardDefaults, Value, Q->Width);
    }
    if (Op[4] & EFI_IFR_OPTION_DEFAULT_MFG) {
      SetDefault(Info, *Q, kManufacturingDefaults, Value, Q->Width);
    }
    break;
  }
  case EFI_IFR_DEFAULT_OP: {
    if (Length < 5 || Length < 5 + ValueSize(Op[4])) {
      return false;
    }
    QUESTION_STORAGE *Q = Current();
    // A default given by an expression (its scope) is the browser's to evaluate.
    if (Q != nullptr && !Scope && ValueSize(Op[4]) != 0) {
      SetDefault(Info, *Q, (uint16_t)ReadLe(Op + 2, 2), ReadLe(Op + 5, ValueSize(Op[4])), Q->Width);
    }
    break;
  }
  default:
    if (IsQuestion(Op[0])) {
      if (Length < 13) {
        return false;
      }
      QUESTION_STORAGE Q;
      uint16_t StoreId = (uint16_t)ReadLe(Op + 8, 2);
      if ((Op[12] & EFI_IFR_FLAG_CALLBACK) != 0) {
        Info->InteractiveQuestions.push_back((uint16_t)ReadLe(Op + 6, 2));
      }
      for (size_t I = 0; I < Info->Stores.size() && StoreId != 0; I++) {
        if (Info->Stores[I].VarStoreId == StoreId) {
          Q.Store = (int)I;
        }
      }
      Q.Offset = (size_t)ReadLe(Op + 10, 2);
      Q.Width = QuestionWidth(Op, Length);
      if (Q.Store >= 0 && Info->Stores[(size_t)Q.Store].Kind == SetupStoreKind::NameValue) {
        // The question names its value by a string id; the value holds only it.
        Q.Value = NamedValueFor(&Info->Stores[(size_t)Q.Store], (EFI_STRING_ID)Q.Offset, Q.Width);
        Q.Offset = 0;
      }
      if (Op[0] == EFI_IFR_ORDERED_LIST_OP && Length > 13) {
        Q.OrderedList = true;
        Q.MaxContainers = Op[13];
      }
      if (Op[0] == EFI_IFR_CHECKBOX_OP && Length > 13) {
        SetDefault(Info, Q, kStandardDefaults, (Op[13] & EFI_IFR_CHECKBOX_DEFAULT) ? 1 : 0, 1);
        SetDefault(Info, Q, kManufacturingDefaults, (Op[13] & EFI_IFR_CHECKBOX_DEFAULT_MFG) ? 1 : 0,
                   1);
      }
      if (Scope) {
        Questions->push_back(Q);
        Scopes->push_back({Op[0], (int)Questions->size() - 1});
      }
      return true;
    }
    break;
  }
  if (Op[0] == EFI_IFR_END_OP) {
    if (!Scopes->empty()) {
      Scopes->pop_back();
    }
  } else if (Scope) {
    Scopes->push_back({Op[0], -1});
  }
  return true;
}

// ---- configuration strings ------------------------------------------------------

EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing() {
  VOID *Interface = nullptr;
  if (EFI_ERROR(
          BootServices()->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, &Interface))) {
    return nullptr;
  }
  return static_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL *>(Interface);
}

const SetupNamedValue *FindValue(const SetupVarStore &Store, std::u16string_view Name) {
  for (const SetupNamedValue &V : Store.Values) {
    if (V.Name == Name) {
      return &V;
    }
  }
  return nullptr;
}

/// The store a section's header names. A name/value store is named by its
/// GUID; its NAME may be empty or, as a browser that keeps each value as a
/// variable of its own writes it, the name of one of its values.
SetupVarStore *FindStore(const ConfigSection &S) {
  if (S.Path != DriverPath()) {
    return nullptr;
  }
  for (SetupVarStore &Store : mState.Forms.Stores) {
    if (!CompareGuid(&Store.Guid, &S.Guid)) {
      continue;
    }
    if (Store.Kind == SetupStoreKind::NameValue
            ? S.Name.empty() || FindValue(Store, S.Name) != nullptr
            : Store.Name == S.Name) {
      return &Store;
    }
  }
  return nullptr;
}

/// A variable's bytes over Fallback (its size is kept).
std::vector<uint8_t> ReadVariableOver(const std::u16string &Name, const EFI_GUID &Guid,
                                      std::vector<uint8_t> Fallback) {
  EFI_RUNTIME_SERVICES *Rt = SystemTable()->RuntimeServices;
  if (Rt == nullptr) {
    return Fallback;
  }
  std::u16string Copy = Name;
  EFI_GUID G = Guid;
  UINTN Size = 0;
  if (Rt->GetVariable(Copy.data(), &G, nullptr, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return Fallback;
  }
  std::vector<uint8_t> Data(Size);
  if (!EFI_ERROR(Rt->GetVariable(Copy.data(), &G, nullptr, &Size, Data.data()))) {
    std::memcpy(Fallback.data(), Data.data(), std::min(Fallback.size(), (size_t)Size));
  }
  return Fallback;
}

/// The store's current bytes: its variable over the standard defaults.
std::vector<uint8_t> ReadStore(const SetupVarStore &Store) {
  return ReadVariableOver(Store.Name, Store.Guid, Store.StdDefaults);
}

/// The text of a named value: a number of up to 8 bytes as hex digits, most
/// significant first; a longer value is text, four digits per character up
/// to its terminator.
std::u16string EncodeNamedValue(const std::vector<uint8_t> &Bytes) {
  if (Bytes.size() <= 8) {
    return hii::EncodeHexValue(Bytes.data(), Bytes.size());
  }
  std::u16string Out;
  for (size_t I = 0; I + 1 < Bytes.size(); I += 2) {
    char16_t C = (char16_t)(Bytes[I] | Bytes[I + 1] << 8);
    if (C == 0) {
      break;
    }
    Out += hii::EncodeHexName(std::u16string(1, C));
  }
  return Out;
}

/// The bytes a named value's text gives; false when it is not hex or does
/// not fit the value's width.
bool DecodeNamedValue(std::u16string_view Digits, size_t Width, std::vector<uint8_t> *Bytes) {
  Bytes->assign(Width, 0);
  if (Width <= 8) {
    uint64_t Number = 0;
    if (!hii::ParseHexNumber(Digits, &Number) || (Width < 8 && Number >> (8 * Width) != 0)) {
      return false;
    }
    for (size_t I = 0; I < Width; I++) {
      (*Bytes)[I] = (uint8_t)(Number >> (8 * I));
    }
    return true;
  }
  if (Digits.size() % 4 != 0 || Digits.size() / 4 * 2 > Width) {
    return false;
  }
  for (size_t I = 0; I < Digits.size(); I += 4) {
    uint64_t C = 0;
    if (!hii::ParseHexNumber(Digits.substr(I, 4), &C)) {
      return false;
    }
    (*Bytes)[I / 2] = (uint8_t)C;
    (*Bytes)[I / 2 + 1] = (uint8_t)(C >> 8);
  }
  return true;
}

std::vector<uint8_t> ReadNamedValue(const SetupVarStore &Store, const SetupNamedValue &Value) {
  return ReadVariableOver(Value.Name, Store.Guid, Value.StdDefault);
}

std::u16string Hex(uint64_t Value) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string Out;
  do {
    Out.insert(Out.begin(), kDigits[Value & 0xF]);
    Value >>= 4;
  } while (Value != 0);
  return Out;
}

/// Where a fault in element Index of a body is reported: the '&' before the
/// element, or the end of the text when the element is missing (the
/// convention of the ConfigRouting protocol, so both paths agree).
size_t FaultAt(const ConfigSection &S, size_t Index, size_t TextEnd) {
  return Index < S.Body.size() ? S.Body[Index].Lead : TextEnd;
}

bool IsElement(const ConfigSection &S, size_t Index, const char16_t *Label, uint64_t *Value) {
  return Index < S.Body.size() && S.Body[Index].Label == Label &&
         hii::ParseHexNumber(S.Body[Index].Value, Value);
}

/// BlockToConfig without the protocol: a VALUE for every OFFSET/WIDTH pair.
/// *ErrorPos is the position in Text to report on failure.
EFI_STATUS RequestToConfig(const std::u16string &Text, const std::vector<uint8_t> &Bytes,
                           std::u16string *Config, size_t *ErrorPos) {
  std::vector<ConfigSection> Sections;
  EFI_STATUS Status = hii::ParseConfigString(Text, &Sections, ErrorPos);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const ConfigSection &S = Sections[0];
  *Config = Text.substr(0, S.HeaderTextEnd);
  for (size_t I = 0; I < S.Body.size(); I += 2) {
    uint64_t Offset = 0, Width = 0;
    if (!IsElement(S, I, u"OFFSET", &Offset)) {
      *ErrorPos = FaultAt(S, I, Text.size());
      return EFI_INVALID_PARAMETER;
    }
    if (!IsElement(S, I + 1, u"WIDTH", &Width) || Width == 0) {
      *ErrorPos = FaultAt(S, I + 1, Text.size());
      return EFI_INVALID_PARAMETER;
    }
    if (Offset > Bytes.size() || Width > Bytes.size() - Offset) {
      *ErrorPos = FaultAt(S, I, Text.size());
      return EFI_INVALID_PARAMETER;
    }
    *Config += u"&" + Text.substr(S.Body[I].Begin, S.Body[I + 1].End - S.Body[I].Begin) +
               u"&VALUE=" + hii::EncodeHexValue(Bytes.data() + Offset, (size_t)Width);
  }
  return EFI_SUCCESS;
}

/// ConfigToBlock without the protocol: every OFFSET/WIDTH/VALUE into Bytes.
EFI_STATUS ConfigToBytes(const std::u16string &Text, std::vector<uint8_t> *Bytes,
                         size_t *ErrorPos) {
  std::vector<ConfigSection> Sections;
  EFI_STATUS Status = hii::ParseConfigString(Text, &Sections, ErrorPos);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const ConfigSection &S = Sections[0];
  for (size_t I = 0; I < S.Body.size(); I += 3) {
    uint64_t Offset = 0, Width = 0;
    std::vector<uint8_t> Value;
    if (!IsElement(S, I, u"OFFSET", &Offset)) {
      *ErrorPos = FaultAt(S, I, Text.size());
      return EFI_INVALID_PARAMETER;
    }
    if (!IsElement(S, I + 1, u"WIDTH", &Width) || Width == 0) {
      *ErrorPos = FaultAt(S, I + 1, Text.size());
      return EFI_INVALID_PARAMETER;
    }
    if (I + 2 >= S.Body.size() || S.Body[I + 2].Label != u"VALUE" ||
        !hii::DecodeHexValue(S.Body[I + 2].Value, (size_t)Width, &Value)) {
      *ErrorPos = FaultAt(S, I + 2, Text.size());
      return EFI_INVALID_PARAMETER;
    }
    if (Offset > Bytes->size() || Width > Bytes->size() - Offset) {
      *ErrorPos = FaultAt(S, I, Text.size());
      return EFI_INVALID_PARAMETER;
    }
    std::copy(Value.begin(), Value.end(), Bytes->begin() + (ptrdiff_t)Offset);
  }
  return EFI_SUCCESS;
}

/// Answers one section (Text: the section alone, with a body or a bare header).
EFI_STATUS ExtractSection(const SetupVarStore &Store, std::u16string Text, bool BareHeader,
                          std::u16string *Config, size_t *ErrorPos) {
  std::vector<uint8_t> Bytes = ReadStore(Store);
  if (BareHeader) {
    Text += u"&OFFSET=0&WIDTH=" + Hex(Bytes.size());
  }
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Cr = Routing();
  if (Cr == nullptr) {
    EFI_STATUS Status = RequestToConfig(Text, Bytes, Config, ErrorPos);
    if (BareHeader) {
      *ErrorPos = 0;
    }
    return Status;
  }
  CHAR16 *Request = hii::PoolString(Text);
  if (Request == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STRING Result = nullptr;
  EFI_STRING Progress = Request;
  EFI_STATUS Status =
      Cr->BlockToConfig(Cr, Request, Bytes.data(), Bytes.size(), &Result, &Progress);
  if (EFI_ERROR(Status)) {
    *ErrorPos = BareHeader || Progress < Request ? 0 : (size_t)(Progress - Request);
    // A block beyond the store is a broken request for this driver.
    Status = Status == EFI_DEVICE_ERROR ? EFI_INVALID_PARAMETER : Status;
  } else {
    *Config = hii::ReadCallerText(Result);
  }
  if (Result != nullptr) {
    BootServices()->FreePool(Result);
  }
  BootServices()->FreePool(Request);
  return Status;
}

/// Answers one section for a name/value store: every value the body names
/// (each element a bare name), or every value for a bare header. *ErrorPos
/// is relative to the section's start.
EFI_STATUS ExtractNamedValues(const SetupVarStore &Store, const ConfigSection &S,
                              const std::u16string &Text, std::u16string *Config,
                              size_t *ErrorPos) {
  *Config = Text.substr(S.GuidBegin, S.HeaderEnd - S.GuidBegin);
  if (S.Body.empty()) {
    for (const SetupNamedValue &V : Store.Values) {
      *Config += u"&" + V.Name + u"=" + EncodeNamedValue(ReadNamedValue(Store, V));
    }
    return EFI_SUCCESS;
  }
  for (const hii::ConfigElement &E : S.Body) {
    const SetupNamedValue *V = FindValue(Store, E.Label);
    if (V == nullptr || E.HasValue) {
      *ErrorPos = E.Lead - S.GuidBegin;
      return EFI_NOT_FOUND;
    }
    *Config += u"&" + V->Name + u"=" + EncodeNamedValue(ReadNamedValue(Store, *V));
  }
  return EFI_SUCCESS;
}

/// One variable that a RouteConfig writes once the whole string was checked.
struct VARIABLE_WRITE {
  std::u16string Name;
  EFI_GUID Guid;
  uint32_t Attributes;
  std::vector<uint8_t> Data;
  size_t Section; // index of the section that asked for it
};

/// Checks one section for a name/value store ("&Name=Value" elements) and
/// adds a write per value. *ErrorPos is relative to the section's start.
EFI_STATUS RouteNamedValues(const SetupVarStore &Store, const ConfigSection &S, size_t Section,
                            std::vector<VARIABLE_WRITE> *Writes, size_t *ErrorPos) {
  for (const hii::ConfigElement &E : S.Body) {
    const SetupNamedValue *V = FindValue(Store, E.Label);
    if (V == nullptr) {
      *ErrorPos = E.Lead - S.GuidBegin;
      return EFI_NOT_FOUND;
    }
    std::vector<uint8_t> Bytes;
    if (!E.HasValue || !DecodeNamedValue(E.Value, V->StdDefault.size(), &Bytes)) {
      *ErrorPos = E.Lead - S.GuidBegin;
      return EFI_INVALID_PARAMETER;
    }
    Writes->push_back({V->Name, Store.Guid, Store.Attributes, std::move(Bytes), Section});
  }
  return EFI_SUCCESS;
}

/// Applies one section to a copy of the store's bytes.
EFI_STATUS RouteSection(const std::u16string &Text, std::vector<uint8_t> *Bytes, size_t *ErrorPos) {
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Cr = Routing();
  if (Cr == nullptr) {
    return ConfigToBytes(Text, Bytes, ErrorPos);
  }
  CHAR16 *Config = hii::PoolString(Text);
  if (Config == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STRING Progress = Config;
  UINTN Size = Bytes->size();
  EFI_STATUS Status = Cr->ConfigToBlock(Cr, Config, Bytes->data(), &Size, &Progress);
  if (EFI_ERROR(Status)) {
    // A block beyond the store is a broken string for this driver.
    *ErrorPos = Progress < Config ? 0 : (size_t)(Progress - Config);
    Status = EFI_INVALID_PARAMETER;
  }
  BootServices()->FreePool(Config);
  return Status;
}

/// Parses a caller's string; on failure *Progress is set at the fault.
EFI_STATUS Sections(const CHAR16 *String, std::u16string *Text, std::vector<ConfigSection> *Out,
                    EFI_STRING *Progress) {
  *Text = hii::ReadCallerText(String);
  size_t ErrorPos = 0;
  EFI_STATUS Status = hii::ParseConfigString(*Text, Out, &ErrorPos);
  if (EFI_ERROR(Status)) {
    *Progress = const_cast<CHAR16 *>(String) + ErrorPos;
  }
  return Status;
}

// ---- EFI_HII_CONFIG_ACCESS_PROTOCOL -------------------------------------------

EFI_STATUS EFIAPI PsExtractConfig(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, CONST EFI_STRING Request,
                                  EFI_STRING *Progress, EFI_STRING *Results) {
  if (Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Results = nullptr;
  std::u16string All;
  size_t ErrorPos = 0;
  if (Request == nullptr) {
    // Everything the driver stores, one section per varstore.
    *Progress = nullptr;
    for (const SetupVarStore &Store : mState.Forms.Stores) {
      std::u16string Config;
      std::u16string Header =
          hii::BuildConfigHeader(Store.Guid, Store.Name, DriverPath().data(), DriverPath().size());
      EFI_STATUS Status = EFI_SUCCESS;
      if (Store.Kind == SetupStoreKind::NameValue) {
        Config = Header;
        for (const SetupNamedValue &V : Store.Values) {
          Config += u"&" + V.Name + u"=" + EncodeNamedValue(ReadNamedValue(Store, V));
        }
      } else {
        Status = ExtractSection(Store, Header, true, &Config, &ErrorPos);
      }
      if (EFI_ERROR(Status)) {
        return Status;
      }
      All += (All.empty() ? u"" : u"&") + Config;
    }
  } else {
    std::u16string Text;
    std::vector<ConfigSection> List;
    EFI_STATUS Status = Sections(Request, &Text, &List, Progress);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    for (const ConfigSection &S : List) {
      const SetupVarStore *Store = FindStore(S);
      if (Store == nullptr) {
        *Progress = Request + S.GuidBegin;
        return EFI_NOT_FOUND;
      }
      std::u16string Config;
      bool Bare = S.Body.empty();
      std::u16string Part = Bare ? Text.substr(S.GuidBegin, S.HeaderEnd - S.GuidBegin)
                                 : Text.substr(S.GuidBegin, S.End - S.GuidBegin);
      Status = Store->Kind == SetupStoreKind::NameValue
                   ? ExtractNamedValues(*Store, S, Text, &Config, &ErrorPos)
                   : ExtractSection(*Store, Part, Bare, &Config, &ErrorPos);
      if (EFI_ERROR(Status)) {
        *Progress = Request + S.GuidBegin + ErrorPos;
        return Status;
      }
      All += (All.empty() ? u"" : u"&") + Config;
    }
    *Progress = Request + Text.size();
  }
  *Results = hii::PoolString(All);
  return *Results == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS EFIAPI PsRouteConfig(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *,
                                CONST EFI_STRING Configuration, EFI_STRING *Progress) {
  if (Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Configuration == nullptr) {
    *Progress = nullptr;
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Text;
  std::vector<ConfigSection> List;
  EFI_STATUS Status = Sections(Configuration, &Text, &List, Progress);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Every section is checked before the first variable is written.
  std::vector<VARIABLE_WRITE> Writes;
  for (size_t I = 0; I < List.size(); I++) {
    const ConfigSection &S = List[I];
    const SetupVarStore *Store = FindStore(S);
    if (Store == nullptr) {
      *Progress = Configuration + S.GuidBegin;
      return EFI_NOT_FOUND;
    }
    size_t ErrorPos = 0;
    if (Store->Kind == SetupStoreKind::NameValue) {
      Status = RouteNamedValues(*Store, S, I, &Writes, &ErrorPos);
    } else {
      std::vector<uint8_t> Bytes = ReadStore(*Store);
      Status = RouteSection(Text.substr(S.GuidBegin, S.End - S.GuidBegin), &Bytes, &ErrorPos);
      Writes.push_back({Store->Name, Store->Guid, Store->Attributes, std::move(Bytes), I});
    }
    if (EFI_ERROR(Status)) {
      *Progress = Configuration + S.GuidBegin + ErrorPos;
      return Status;
    }
  }
  EFI_RUNTIME_SERVICES *Rt = SystemTable()->RuntimeServices;
  for (VARIABLE_WRITE &W : Writes) {
    Status = Rt == nullptr ? EFI_NOT_READY
                           : Rt->SetVariable(W.Name.data(), &W.Guid, W.Attributes, W.Data.size(),
                                             W.Data.data());
    if (EFI_ERROR(Status)) {
      *Progress = Configuration + List[W.Section].GuidBegin;
      return Status;
    }
    Log("setup", "RouteConfig wrote " + Utf16ToUtf8(W.Name));
  }
  *Progress = Configuration + Text.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PsCallback(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION Action,
                             EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                             EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  std::string Line =
      "callback action " + std::to_string(Action) + " question " + std::to_string(QuestionId);
  if (Value != nullptr && ValueSize(Type) != 0) {
    Line += " value " +
            std::to_string(ReadLe(reinterpret_cast<const uint8_t *>(Value), ValueSize(Type)));
  }
  Log("setup", Line);
  if (mCallbackHook) {
    std::optional<EFI_STATUS> Answer =
        mCallbackHook(Action, QuestionId, Type, Value, ActionRequest);
    if (Answer.has_value()) {
      return *Answer;
    }
  }
  // The CPU form's PBO limits (question 43): the firmware of the board's
  // processor cannot apply them, so its driver turns every change down.
  if (QuestionId == kRefusedQuestion && Action == EFI_BROWSER_ACTION_CHANGING) {
    Log("setup", "callback refused question " + std::to_string(QuestionId));
    return EFI_DEVICE_ERROR;
  }
  if (QuestionId == kOcProfileQuestionId) {
    return OcProfileQuestion(Action, ActionRequest);
  }
  const std::vector<uint16_t> &Mine = mState.Forms.InteractiveQuestions;
  if (std::find(Mine.begin(), Mine.end(), QuestionId) == Mine.end()) {
    return EFI_UNSUPPORTED;
  }
  switch (Action) {
  case EFI_BROWSER_ACTION_FORM_OPEN:
  case EFI_BROWSER_ACTION_FORM_CLOSE:
  case EFI_BROWSER_ACTION_RETRIEVE:
    return EFI_SUCCESS;
  case EFI_BROWSER_ACTION_CHANGING:
  case EFI_BROWSER_ACTION_CHANGED:
    // The fan settings take effect through the variables; nothing to ask of
    // the browser.
    if (ActionRequest == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_NONE;
    return EFI_SUCCESS;
  default:
    // Defaults come from the forms' default stores.
    return EFI_UNSUPPORTED;
  }
}

// ---- installation -----------------------------------------------------------------

EFI_HII_DATABASE_PROTOCOL *Database() {
  VOID *Interface = nullptr;
  if (EFI_ERROR(
          BootServices()->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, &Interface))) {
    // The board's firmware brings its HII with it.
    if (EFI_ERROR(InstallHii()) || EFI_ERROR(BootServices()->LocateProtocol(
                                       &gEfiHiiDatabaseProtocolGuid, nullptr, &Interface))) {
      return nullptr;
    }
  }
  return static_cast<EFI_HII_DATABASE_PROTOCOL *>(Interface);
}

/// Writes a variable's standard defaults when it does not exist yet.
EFI_STATUS WriteDefaultVariable(std::u16string Name, EFI_GUID Guid, uint32_t Attributes,
                                std::vector<uint8_t> Data) {
  EFI_RUNTIME_SERVICES *Rt = SystemTable()->RuntimeServices;
  if (Rt == nullptr) {
    return EFI_NOT_READY;
  }
  UINTN Size = 0;
  EFI_STATUS Status = Rt->GetVariable(Name.data(), &Guid, nullptr, &Size, nullptr);
  if (Status != EFI_NOT_FOUND) {
    return EFI_SUCCESS;
  }
  Status = Rt->SetVariable(Name.data(), &Guid, Attributes, Data.size(), Data.data());
  if (EFI_ERROR(Status)) {
    Log("setup", "default " + Utf16ToUtf8(Name) + " not written: " + StatusText(Status));
    return Status;
  }
  Log("setup", "default " + Utf16ToUtf8(Name) + " written");
  return EFI_SUCCESS;
}

/// First boot: each missing varstore variable gets its standard defaults.
EFI_STATUS WriteDefaultVariables() {
  for (const SetupVarStore &Store : mState.Forms.Stores) {
    if (Store.Kind != SetupStoreKind::NameValue) {
      EFI_STATUS Status =
          WriteDefaultVariable(Store.Name, Store.Guid, Store.Attributes, Store.StdDefaults);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      continue;
    }
    for (const SetupNamedValue &V : Store.Values) {
      EFI_STATUS Status = WriteDefaultVariable(V.Name, Store.Guid, Store.Attributes, V.StdDefault);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  return EFI_SUCCESS;
}

/// The English text of a string of a registered package list; empty when
/// there is none.
std::u16string EnglishString(EFI_HII_HANDLE Handle, EFI_STRING_ID Id) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(BootServices()->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, &Interface))) {
    return std::u16string();
  }
  auto *Str = static_cast<EFI_HII_STRING_PROTOCOL *>(Interface);
  CHAR16 Buffer[128];
  UINTN Size = sizeof(Buffer);
  if (EFI_ERROR(Str->GetString(Str, "en-US", Handle, Id, Buffer, &Size, nullptr))) {
    return std::u16string();
  }
  return hii::ReadCallerText(Buffer, sizeof(Buffer) / sizeof(Buffer[0]) - 1);
}

/// Registers a package list (the driver's device path appended) for the
/// driver's handle and takes its stores and interactive questions.
EFI_STATUS PublishFormSet(EFI_HII_DATABASE_PROTOCOL *Db, const EFI_GUID &Guid,
                          std::vector<std::vector<uint8_t>> Packages, const std::string &What) {
  SetupFormsInfo Info;
  std::string Error;
  const std::vector<uint8_t> *Forms = nullptr;
  for (const std::vector<uint8_t> &P : Packages) {
    if (Forms == nullptr && P.size() >= sizeof(EFI_HII_PACKAGE_HEADER) &&
        P[3] == EFI_HII_PACKAGE_FORMS) {
      Forms = &P;
    }
  }
  if (Forms == nullptr || !ReadSetupForms(*Forms, &Info, &Error)) {
    Log("setup", What + " forms package: " + (Forms == nullptr ? "missing" : Error));
    return EFI_VOLUME_CORRUPTED;
  }
  Packages.push_back(BuildPackage(EFI_HII_PACKAGE_DEVICE_PATH, DriverPath()));
  std::vector<uint8_t> List = BuildPackageList(Guid, Packages);
  EFI_HII_HANDLE HiiHandle = nullptr;
  EFI_STATUS Status =
      Db->NewPackageList(Db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                         mState.DriverHandle, &HiiHandle);
  if (EFI_ERROR(Status)) {
    Log("setup", What + " not registered: " + StatusText(Status));
    return Status;
  }
  for (SetupVarStore &Store : Info.Stores) {
    Store.HiiHandle = HiiHandle;
    for (SetupNamedValue &V : Store.Values) {
      V.Name = EnglishString(HiiHandle, V.NameId);
    }
    mState.Forms.Stores.push_back(std::move(Store));
  }
  mState.Forms.InteractiveQuestions.insert(mState.Forms.InteractiveQuestions.end(),
                                           Info.InteractiveQuestions.begin(),
                                           Info.InteractiveQuestions.end());
  mState.FormSets.push_back({Guid, HiiHandle});
  return EFI_SUCCESS;
}

/// The form sets of the board's other setup modules, from their files in the
/// firmware volumes present; one that cannot be read or registered is left
/// out.
void PublishModuleFormSets(EFI_HII_DATABASE_PROTOCOL *Db) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(BootServices()->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid,
                                                   nullptr, &Count, &Handles))) {
    return;
  }
  for (const auto &Module : kModuleFormSets) {
    std::vector<uint8_t> List;
    for (UINTN I = 0; I < Count && List.empty(); I++) {
      VOID *Fv = nullptr;
      if (!EFI_ERROR(
              BootServices()->HandleProtocol(Handles[I], &gEfiFirmwareVolume2ProtocolGuid, &Fv))) {
        ReadFileHiiPackageList(static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(Fv), *Module.File,
                               &List);
      }
    }
    std::string What = "form set " + GuidToText(*Module.FormSet);
    std::vector<std::vector<uint8_t>> Packages;
    EFI_GUID ListGuid;
    if (List.empty()) {
      Log("setup", What + ": no module file in the firmware volumes");
      continue;
    }
    std::memcpy(&ListGuid, List.data(), sizeof(ListGuid));
    if (!CompareGuid(&ListGuid, Module.FormSet) ||
        !SplitPackageList(List.data(), List.size(), &Packages)) {
      Log("setup", What + ": malformed package list in its module file");
      continue;
    }
    PublishFormSet(Db, ListGuid, std::move(Packages), What);
  }
  BootServices()->FreePool(Handles);
}

} // namespace

void SetPlatformSetupCallbackHook(PlatformSetupCallbackHook Hook) {
  mCallbackHook = std::move(Hook);
}

bool ReadSetupForms(const std::vector<uint8_t> &FormsPackage, SetupFormsInfo *Info,
                    std::string *Error) {
  *Info = SetupFormsInfo();
  auto Fail = [&](size_t Offset, const std::string &Why) {
    char Text[32];
    std::snprintf(Text, sizeof(Text), "offset 0x%zx: ", Offset);
    *Error = Text + Why;
    return false;
  };
  const uint8_t *Data = FormsPackage.data();
  size_t Size = FormsPackage.size();
  if (Size < sizeof(EFI_HII_PACKAGE_HEADER) || Data[3] != EFI_HII_PACKAGE_FORMS ||
      ReadLe(Data, 3) != Size) {
    return Fail(0, "not a forms package of this size");
  }
  std::vector<SCOPE> Scopes;
  std::vector<QUESTION_STORAGE> Questions;
  for (size_t Pos = sizeof(EFI_HII_PACKAGE_HEADER); Pos < Size;) {
    size_t Length = Pos + 2 <= Size ? (size_t)(Data[Pos + 1] & 0x7F) : 0;
    if (Length < 2 || Pos + Length > Size) {
      return Fail(Pos, "opcode runs past the package");
    }
    if (!ReadOpcode(Data + Pos, Length, &Scopes, &Questions, Info)) {
      return Fail(Pos, "opcode too short for its fields");
    }
    Pos += Length;
  }
  return true;
}

EFI_STATUS InstallPlatformSetup() {
  mState = PLATFORM_SETUP_STATE();
  std::string Error;
  SetupFormsInfo Main;
  if (!ReadSetupForms(BoardFormsPackage(), &Main, &Error)) {
    Log("setup", "board forms package: " + Error);
    return EFI_VOLUME_CORRUPTED;
  }
  EFI_HII_DATABASE_PROTOCOL *Db = Database();
  if (Db == nullptr) {
    Log("setup", "no HII database");
    return EFI_NOT_FOUND;
  }
  mConfigAccess.ExtractConfig = PsExtractConfig;
  mConfigAccess.RouteConfig = PsRouteConfig;
  mConfigAccess.Callback = PsCallback;
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = BootServices()->InstallMultipleProtocolInterfaces(
      &Handle, &gEfiDevicePathProtocolGuid, const_cast<uint8_t *>(DriverPath().data()),
      &gEfiHiiConfigAccessProtocolGuid, &mConfigAccess, nullptr);
  if (EFI_ERROR(Status)) {
    Log("setup", "driver handle not installed: " + StatusText(Status));
    return Status;
  }
  std::vector<uint8_t> List = PlatformSetupPackageList();
  EFI_HII_HANDLE HiiHandle = nullptr;
  Status = Db->NewPackageList(
      Db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), Handle, &HiiHandle);
  if (EFI_ERROR(Status)) {
    Log("setup", "form set not registered: " + StatusText(Status));
    BootServices()->UninstallMultipleProtocolInterfaces(
        Handle, &gEfiDevicePathProtocolGuid, const_cast<uint8_t *>(DriverPath().data()),
        &gEfiHiiConfigAccessProtocolGuid, &mConfigAccess, nullptr);
    return Status;
  }
  mState.DriverHandle = Handle;
  mState.HiiHandle = HiiHandle;
  for (SetupVarStore &Store : Main.Stores) {
    Store.HiiHandle = HiiHandle;
  }
  mState.Forms = std::move(Main);
  mState.FormSets.push_back({kBoardSetupFormSetGuid, HiiHandle});
  PublishModuleFormSets(Db);
  Status = WriteDefaultVariables();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Log("setup", "board setup form sets published: " + std::to_string(mState.FormSets.size()) +
                   " form sets, " + std::to_string(mState.Forms.Stores.size()) + " varstores");
  return EFI_SUCCESS;
}

EFI_HANDLE PlatformSetupDriverHandle() {
  return mState.DriverHandle;
}

EFI_HII_HANDLE PlatformSetupHiiHandle() {
  return mState.HiiHandle;
}

EFI_HII_HANDLE PlatformSetupFormSetHandle(const EFI_GUID &FormSet) {
  for (const PUBLISHED_FORM_SET &F : mState.FormSets) {
    if (CompareGuid(&F.Guid, &FormSet)) {
      return F.Handle;
    }
  }
  return nullptr;
}

const std::vector<SetupVarStore> &PlatformSetupVarStores() {
  return mState.Forms.Stores;
}

bool ReadFileHiiPackageList(EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv, const EFI_GUID &File,
                            std::vector<uint8_t> *List) {
  List->clear();
  if (Fv == nullptr) {
    return false;
  }
  EFI_GUID Name = File;
  for (UINTN Instance = 0;; Instance++) {
    VOID *Buffer = nullptr;
    UINTN Size = 0;
    UINT32 Auth = 0;
    if (EFI_ERROR(Fv->ReadSection(Fv, &Name, EFI_SECTION_FREEFORM_SUBTYPE_GUID, Instance, &Buffer,
                                  &Size, &Auth))) {
      return false;
    }
    const uint8_t *Bytes = static_cast<const uint8_t *>(Buffer);
    bool Mine = Size >= sizeof(EFI_GUID) &&
                std::memcmp(Bytes, &kHiiPackageListSectionGuid, sizeof(EFI_GUID)) == 0;
    if (Mine) {
      List->assign(Bytes + sizeof(EFI_GUID), Bytes + Size);
    }
    BootServices()->FreePool(Buffer);
    if (Mine) {
      break;
    }
  }
  // A package list's header: its GUID, then its length, which is the data's.
  if (List->size() < sizeof(EFI_HII_PACKAGE_LIST_HEADER) ||
      ReadLe(List->data() + sizeof(EFI_GUID), 4) != List->size()) {
    List->clear();
    return false;
  }
  return true;
}

std::vector<uint8_t> PlatformSetupPackageList() {
  std::vector<std::vector<uint8_t>> Packages = {BoardFormsPackage()};
  for (std::vector<uint8_t> &Strings : BoardStringPackages()) {
    Packages.push_back(std::move(Strings));
  }
  Packages.push_back(BuildPackage(EFI_HII_PACKAGE_DEVICE_PATH, DriverPath()));
  return BuildPackageList(kBoardSetupFormSetGuid, Packages);
}

} // namespace sim
