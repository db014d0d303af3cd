// IfrBuilder: forms packages assembled by hand from the UEFI specification's
// opcode layouts, the way another vendor's form compiler would emit them
// (no VFR, none of our tools), for the parser's and the loader's tests.
//
//   IfrBuilder B;
//   B.FormSet(kGuid, 2, 3).Form(1, 4);
//   B.Checkbox(5, 6, /*qid*/ 1, /*varstore*/ 1, /*offset*/ 0, 0, EFI_IFR_CHECKBOX_DEFAULT);
//   B.End().End();
//   std::vector<uint8_t> Package = B.Package();
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/uefi/HiiIfr.h"

namespace ifrtest {

using Bytes = std::vector<uint8_t>;

inline const EFI_GUID kPlatformClass = EFI_HII_PLATFORM_SETUP_FORMSET_GUID;
inline const EFI_GUID kTiano = EFI_IFR_TIANO_GUID;

class IfrBuilder {
public:
  /// Appends one opcode: its header (length from the payload) and payload.
  IfrBuilder &Op(uint8_t Code, bool Scope, const Bytes &Payload = {}) {
    Offsets.push_back(Body.size());
    Body.push_back(Code);
    Body.push_back((uint8_t)((Payload.size() + 2) | (Scope ? 0x80 : 0)));
    Body.insert(Body.end(), Payload.begin(), Payload.end());
    return *this;
  }
  IfrBuilder &End() { return Op(EFI_IFR_END_OP, false); }
  IfrBuilder &Raw(const Bytes &B) {
    Offsets.push_back(Body.size());
    Body.insert(Body.end(), B.begin(), B.end());
    return *this;
  }

  static void Put16(Bytes &B, uint16_t V) {
    B.push_back((uint8_t)V);
    B.push_back((uint8_t)(V >> 8));
  }
  static void Put32(Bytes &B, uint32_t V) {
    Put16(B, (uint16_t)V);
    Put16(B, (uint16_t)(V >> 16));
  }
  static void PutN(Bytes &B, uint64_t V, size_t N) {
    for (size_t I = 0; I < N; I++) {
      B.push_back((uint8_t)(V >> (8 * I)));
    }
  }
  static void PutGuid(Bytes &B, const EFI_GUID &G) {
    const uint8_t *P = reinterpret_cast<const uint8_t *>(&G);
    B.insert(B.end(), P, P + sizeof(G));
  }
  /// Prompt, help, question id, varstore id, varstore info, question flags.
  static Bytes Question(uint16_t Prompt, uint16_t Help, uint16_t Qid, uint16_t Store, uint16_t Info,
                        uint8_t Flags) {
    Bytes B;
    Put16(B, Prompt);
    Put16(B, Help);
    Put16(B, Qid);
    Put16(B, Store);
    Put16(B, Info);
    B.push_back(Flags);
    return B;
  }

  IfrBuilder &FormSet(const EFI_GUID &Guid, uint16_t Title, uint16_t Help,
                      const EFI_GUID &Class = kPlatformClass, bool WithClass = true) {
    Bytes P;
    PutGuid(P, Guid);
    Put16(P, Title);
    Put16(P, Help);
    P.push_back(WithClass ? 1 : 0);
    if (WithClass) {
      PutGuid(P, Class);
    }
    return Op(EFI_IFR_FORM_SET_OP, true, P);
  }
  IfrBuilder &ClassGuid(uint8_t Ext, uint16_t Value) {
    Bytes P;
    PutGuid(P, kTiano);
    P.push_back(Ext);
    Put16(P, Value);
    return Op(EFI_IFR_GUID_OP, false, P);
  }
  IfrBuilder &Guid(const EFI_GUID &G, const Bytes &Data = {}) {
    Bytes P;
    PutGuid(P, G);
    P.insert(P.end(), Data.begin(), Data.end());
    return Op(EFI_IFR_GUID_OP, false, P);
  }
  IfrBuilder &DefaultStore(uint16_t Name, uint16_t Id) {
    Bytes P;
    Put16(P, Name);
    Put16(P, Id);
    return Op(EFI_IFR_DEFAULTSTORE_OP, false, P);
  }
  IfrBuilder &VarStore(const EFI_GUID &Guid, uint16_t Id, uint16_t Size, const std::string &Name) {
    Bytes P;
    PutGuid(P, Guid);
    Put16(P, Id);
    Put16(P, Size);
    P.insert(P.end(), Name.begin(), Name.end());
    P.push_back(0);
    return Op(EFI_IFR_VARSTORE_OP, false, P);
  }
  IfrBuilder &VarStoreEfi(const EFI_GUID &Guid, uint16_t Id, uint32_t Attributes, uint16_t Size,
                          const std::string &Name) {
    Bytes P;
    Put16(P, Id);
    PutGuid(P, Guid);
    Put32(P, Attributes);
    Put16(P, Size);
    P.insert(P.end(), Name.begin(), Name.end());
    P.push_back(0);
    return Op(EFI_IFR_VARSTORE_EFI_OP, false, P);
  }
  IfrBuilder &VarStoreNameValue(const EFI_GUID &Guid, uint16_t Id) {
    Bytes P;
    Put16(P, Id);
    PutGuid(P, Guid);
    return Op(EFI_IFR_VARSTORE_NAME_VALUE_OP, false, P);
  }
  IfrBuilder &Form(uint16_t Id, uint16_t Title) {
    Bytes P;
    Put16(P, Id);
    Put16(P, Title);
    return Op(EFI_IFR_FORM_OP, true, P);
  }
  IfrBuilder &FormMap(uint16_t Id, const std::vector<std::pair<uint16_t, EFI_GUID>> &Methods) {
    Bytes P;
    Put16(P, Id);
    for (const auto &M : Methods) {
      Put16(P, M.first);
      PutGuid(P, M.second);
    }
    return Op(EFI_IFR_FORM_MAP_OP, true, P);
  }
  IfrBuilder &Subtitle(uint16_t Prompt, bool Scope = false) {
    Bytes P;
    Put16(P, Prompt);
    Put16(P, 0);
    P.push_back(0);
    return Op(EFI_IFR_SUBTITLE_OP, Scope, P);
  }
  IfrBuilder &Text(uint16_t Prompt, uint16_t Help, uint16_t Two) {
    Bytes P;
    Put16(P, Prompt);
    Put16(P, Help);
    Put16(P, Two);
    return Op(EFI_IFR_TEXT_OP, false, P);
  }
  IfrBuilder &Checkbox(uint16_t Prompt, uint16_t Help, uint16_t Qid, uint16_t Store,
                       uint16_t Offset, uint8_t QFlags, uint8_t Flags, bool Scope = false) {
    Bytes P = Question(Prompt, Help, Qid, Store, Offset, QFlags);
    P.push_back(Flags);
    return Op(EFI_IFR_CHECKBOX_OP, Scope, P);
  }
  /// ONE_OF (Numeric false) or NUMERIC with values of 1 << SizeBits bytes.
  IfrBuilder &OneOfOrNumeric(bool Numeric, uint16_t Prompt, uint16_t Qid, uint16_t Store,
                             uint16_t Offset, uint8_t QFlags, uint8_t SizeBits, uint64_t Min,
                             uint64_t Max, uint64_t Step, bool Scope = true) {
    Bytes P = Question(Prompt, Prompt + 1, Qid, Store, Offset, QFlags);
    P.push_back(SizeBits);
    size_t N = (size_t)1 << SizeBits;
    PutN(P, Min, N);
    PutN(P, Max, N);
    PutN(P, Step, N);
    return Op(Numeric ? EFI_IFR_NUMERIC_OP : EFI_IFR_ONE_OF_OP, Scope, P);
  }
  IfrBuilder &Option(uint16_t Text, uint8_t Flags, uint8_t Type, uint64_t Value) {
    Bytes P;
    Put16(P, Text);
    P.push_back(Flags);
    P.push_back(Type);
    PutN(P, Value, IfrTypeValueSize(Type));
    return Op(EFI_IFR_ONE_OF_OPTION_OP, false, P);
  }
  IfrBuilder &Default(uint16_t Id, uint8_t Type, uint64_t Value) {
    Bytes P;
    Put16(P, Id);
    P.push_back(Type);
    PutN(P, Value, IfrTypeValueSize(Type));
    return Op(EFI_IFR_DEFAULT_OP, false, P);
  }
  IfrBuilder &DefaultBuffer(uint16_t Id, const Bytes &Value) {
    Bytes P;
    Put16(P, Id);
    P.push_back(EFI_IFR_TYPE_BUFFER);
    P.insert(P.end(), Value.begin(), Value.end());
    return Op(EFI_IFR_DEFAULT_OP, false, P);
  }
  /// DEFAULT whose value is an expression: DEFAULT { VALUE { constant } }.
  IfrBuilder &DefaultExpression(uint16_t Id, uint8_t Type, uint8_t Constant) {
    Bytes P;
    Put16(P, Id);
    P.push_back(Type);
    Op(EFI_IFR_DEFAULT_OP, true, P);
    Op(EFI_IFR_VALUE_OP, true);
    Op(EFI_IFR_UINT8_OP, false, {Constant});
    return End().End();
  }
  IfrBuilder &Password(uint16_t Prompt, uint16_t Qid, uint16_t Store, uint16_t Offset, uint16_t Min,
                       uint16_t Max) {
    Bytes P = Question(Prompt, Prompt + 1, Qid, Store, Offset, 0);
    Put16(P, Min);
    Put16(P, Max);
    return Op(EFI_IFR_PASSWORD_OP, false, P);
  }
  IfrBuilder &String(uint16_t Prompt, uint16_t Qid, uint16_t Store, uint16_t Offset, uint8_t Min,
                     uint8_t Max) {
    Bytes P = Question(Prompt, Prompt + 1, Qid, Store, Offset, 0);
    P.push_back(Min);
    P.push_back(Max);
    P.push_back(0);
    return Op(EFI_IFR_STRING_OP, false, P);
  }
  IfrBuilder &DateOrTime(bool Date, uint16_t Prompt, uint16_t Qid, uint16_t Store, uint16_t Offset,
                         uint8_t Flags) {
    Bytes P = Question(Prompt, Prompt + 1, Qid, Store, Offset, 0);
    P.push_back(Flags);
    return Op(Date ? EFI_IFR_DATE_OP : EFI_IFR_TIME_OP, false, P);
  }
  IfrBuilder &OrderedList(uint16_t Prompt, uint16_t Qid, uint16_t Store, uint16_t Offset,
                          uint8_t MaxContainers) {
    Bytes P = Question(Prompt, Prompt + 1, Qid, Store, Offset, 0);
    P.push_back(MaxContainers);
    P.push_back(0);
    return Op(EFI_IFR_ORDERED_LIST_OP, true, P);
  }
  IfrBuilder &Action(uint16_t Prompt, uint16_t Qid, uint8_t QFlags, uint16_t Config) {
    Bytes P = Question(Prompt, Prompt + 1, Qid, 0, 0, QFlags);
    Put16(P, Config);
    return Op(EFI_IFR_ACTION_OP, false, P);
  }
  IfrBuilder &ResetButton(uint16_t Prompt, uint16_t DefaultId) {
    Bytes P;
    Put16(P, Prompt);
    Put16(P, Prompt + 1);
    Put16(P, DefaultId);
    return Op(EFI_IFR_RESET_BUTTON_OP, false, P);
  }
  /// REF (15 bytes), REF2 (TargetQid), REF3 (FormSet), REF4 (DevicePath) by what is given.
  IfrBuilder &Ref(uint16_t Prompt, uint16_t Qid, uint16_t FormId, int TargetQid = -1,
                  const EFI_GUID *FormSetGuid = nullptr, int DevicePath = -1) {
    Bytes P = Question(Prompt, Prompt + 1, Qid, 0, 0, 0);
    Put16(P, FormId);
    if (TargetQid >= 0 || FormSetGuid != nullptr || DevicePath >= 0) {
      Put16(P, (uint16_t)(TargetQid < 0 ? 0 : TargetQid));
    }
    if (FormSetGuid != nullptr || DevicePath >= 0) {
      PutGuid(P, FormSetGuid != nullptr ? *FormSetGuid : EFI_GUID{});
    }
    if (DevicePath >= 0) {
      Put16(P, (uint16_t)DevicePath);
    }
    return Op(EFI_IFR_REF_OP, false, P);
  }
  IfrBuilder &Ref5(uint16_t Prompt, uint16_t Qid, uint16_t Store, uint16_t Offset) {
    return Op(EFI_IFR_REF_OP, true, Question(Prompt, Prompt + 1, Qid, Store, Offset, 0));
  }
  IfrBuilder &SuppressIf() { return Op(EFI_IFR_SUPPRESS_IF_OP, true); }
  IfrBuilder &GrayOutIf() { return Op(EFI_IFR_GRAY_OUT_IF_OP, true); }
  IfrBuilder &EqIdVal(uint16_t Qid, uint16_t Value) {
    Bytes P;
    Put16(P, Qid);
    Put16(P, Value);
    return Op(EFI_IFR_EQ_ID_VAL_OP, false, P);
  }
  IfrBuilder &Check(uint8_t Code, uint16_t Error) {
    Bytes P;
    Put16(P, Error);
    return Op(Code, true, P);
  }
  IfrBuilder &RefreshId(const EFI_GUID &G) {
    Bytes P;
    PutGuid(P, G);
    return Op(EFI_IFR_REFRESH_ID_OP, false, P);
  }
  IfrBuilder &Refresh(uint8_t Interval) { return Op(EFI_IFR_REFRESH_OP, false, {Interval}); }
  IfrBuilder &True() { return Op(EFI_IFR_TRUE_OP, false); }

  /// The opcodes as a forms package, its 4-byte header included.
  Bytes Package() const {
    Bytes P(4);
    P.insert(P.end(), Body.begin(), Body.end());
    uint32_t Length = (uint32_t)P.size();
    P[0] = (uint8_t)Length;
    P[1] = (uint8_t)(Length >> 8);
    P[2] = (uint8_t)(Length >> 16);
    P[3] = EFI_HII_PACKAGE_FORMS;
    return P;
  }
  /// The package offset of the Index-th opcode appended (0-based).
  size_t OffsetOf(size_t Index) const { return 4 + Offsets[Index]; }
  size_t Count() const { return Offsets.size(); }

  Bytes Body;
  std::vector<size_t> Offsets;
};

/// A package list {GUID, length} holding the packages and an end package.
inline Bytes PackageList(const EFI_GUID &Guid, const std::vector<Bytes> &Packages) {
  Bytes L;
  IfrBuilder::PutGuid(L, Guid);
  IfrBuilder::Put32(L, 0);
  for (const Bytes &P : Packages) {
    L.insert(L.end(), P.begin(), P.end());
  }
  L.insert(L.end(), {4, 0, 0, EFI_HII_PACKAGE_END});
  uint32_t Length = (uint32_t)L.size();
  std::memcpy(L.data() + 16, &Length, 4);
  return L;
}

} // namespace ifrtest
