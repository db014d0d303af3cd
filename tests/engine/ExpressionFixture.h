// Engine tables built from forms packages for the evaluator, condition and
// callback tests.
//
// FormsToPages lays a forms package out as the IFR parser does: one page per
// form, one control per statement or question with its Opcode and the first
// opcode of the condition nest around it as Condition, a check record
// (Opcode NULL, Condition = the check) after a question for each
// INCONSISTENT_IF / NO_SUBMIT_IF in its scope, and a RULE record whose
// Condition is the rule's expression. The records point into the fixture's
// copy of the package, which a form-set row of gFormSetTable holds, so the
// evaluator finds the package's bounds.
//
// Variables on top of VarCacheTest's:
//   40 "LogicVars"  EFI variable, 144 bytes, varstore 0x51 of the test forms
//   41 "RFan"       the board's RFan varstore (id 2), through configuration routing
#pragma once

#include <list>
#include <map>

#include "engine/expr/Callbacks.h"
#include "engine/expr/Condition.h"
#include "engine/expr/Expression.h"
#include "engine/Services.h"
#include "platform/uefi/HiiIfr.h"
#include "platform/uefi/Protocol/UnicodeCollation.h"
#include "sim/board/forms/BoardForms.h"
#include "tests/engine/VariableCacheFixture.h"
#include "tools/vfrc/VfrCompiler.h"

namespace engine_test {

inline constexpr UINTN kLogicVar = 40, kRFan = 41;
inline constexpr uint16_t kLogicVarStore = 0x51;
inline constexpr uint16_t kLogicVarSize = 144;

/// The head of every test form set: LogicVars as varstore 0x51 with named fields.
inline const char *kLogicVfrHead = R"(
typedef struct {
  UINT8 A;       // 0
  UINT8 B;       // 1
  UINT16 W;      // 2
  UINT32 D;      // 4
  UINT8 Flag;    // 8
  UINT8 Pad[7];  // 9
  CHAR16 Str[8]; // 16
  UINT8 List[4]; // 32
  UINT8 Rest[28];
  CHAR16 Long[40]; // 64: a string wider than any number
} LOGIC;
formset guid = {0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb}},
  title = 1, help = 1,
  varstore LOGIC, varid = 0x51, name = LogicVars,
    guid = {0x1D2C3B4A, 0x5E6F, 0x4A1B, {0x8C, 0x9D, 0x0E, 0x1F, 0x2A, 0x3B, 0x4C, 0x5D}};
)";

/// Engine control type of an IFR opcode; 0 for opcodes that make no record.
inline uint16_t ControlTypeOf(uint8_t Op) {
  switch (Op) {
  case EFI_IFR_SUBTITLE_OP:
    return 0x08;
  case EFI_IFR_TEXT_OP:
    return 0x03;
  case EFI_IFR_ONE_OF_OP:
    return 0x06;
  case EFI_IFR_CHECKBOX_OP:
    return 0x0A;
  case EFI_IFR_NUMERIC_OP:
    return 0x0B;
  case EFI_IFR_PASSWORD_OP:
    return 0x0D;
  case EFI_IFR_ACTION_OP:
    return 0x1B;
  case EFI_IFR_RESET_BUTTON_OP:
    return 0x1C;
  case EFI_IFR_REF_OP:
    return 0x01;
  case EFI_IFR_RULE_OP:
    return 0x1D;
  case EFI_IFR_DATE_OP:
    return 0x04;
  case EFI_IFR_TIME_OP:
    return 0x05;
  case EFI_IFR_STRING_OP:
    return 0x13;
  case EFI_IFR_ORDERED_LIST_OP:
    return 0x0F;
  default:
    return 0;
  }
}

inline bool IsNestOpcode(uint8_t Op) {
  return Op == EFI_IFR_SUPPRESS_IF_OP || Op == EFI_IFR_GRAY_OUT_IF_OP ||
         Op == EFI_IFR_DISABLE_IF_OP;
}

inline size_t OpLen(const uint8_t *P) {
  return P[1] & 0x7F;
}
inline bool OpScope(const uint8_t *P) {
  return (P[1] & 0x80) != 0;
}

inline uint16_t Le16(const uint8_t *P) {
  return (uint16_t)(P[0] | (P[1] << 8));
}

/// Bytes from P through the END of its scope.
inline size_t ScopeBytes(const uint8_t *P, const uint8_t *End) {
  if (!OpScope(P)) {
    return OpLen(P);
  }
  int Depth = 0;
  for (const uint8_t *W = P; W < End; W += OpLen(W)) {
    if (W[0] == EFI_IFR_END_OP) {
      Depth--;
    } else if (OpScope(W)) {
      Depth++;
    }
    if (Depth == 0) {
      return (size_t)(W + OpLen(W) - P);
    }
  }
  return (size_t)(End - P);
}

/// Appends a page per form of Package (already at its final address) to B.
inline void FormsToPages(setupdata::SetupDataBuilder &B, const std::vector<uint8_t> &Package,
                         EFI_HII_HANDLE Handle, const std::map<uint16_t, uint32_t> &VarStores) {
  const uint8_t *Base = Package.data();
  const uint8_t *End = Base + Package.size();
  auto Address = [](const uint8_t *P) { return (uint64_t)(uintptr_t)P; };
  uint64_t HandleValue = (uint64_t)(uintptr_t)Handle;
  const uint8_t *FormLevel = nullptr, *NestStart = nullptr;
  int NestDepth = 0;
  bool InForm = false;
  std::vector<uint8_t> Scopes; // opcodes of open scopes
  for (const uint8_t *P = Base + 4; P < End;) {
    uint8_t Op = P[0];
    size_t Length = OpLen(P);
    if (Op == EFI_IFR_FORM_OP || Op == EFI_IFR_FORM_MAP_OP) {
      B.AddPage(0, Le16(P + 2), 0).HiiHandle = HandleValue;
      InForm = true;
      Scopes.push_back(Op);
      P += Length;
      continue;
    }
    if (Op == EFI_IFR_END_OP) {
      uint8_t Closed = Scopes.empty() ? 0 : Scopes.back();
      if (!Scopes.empty()) {
        Scopes.pop_back();
      }
      if (Closed == EFI_IFR_FORM_OP || Closed == EFI_IFR_FORM_MAP_OP) {
        InForm = false;
      } else if (IsNestOpcode(Closed) && InForm && NestDepth > 0 && --NestDepth == 0) {
        NestStart = nullptr;
      } else if (IsNestOpcode(Closed) && !InForm) {
        FormLevel = nullptr;
      }
      P += Length;
      continue;
    }
    if (IsNestOpcode(Op)) {
      if (!InForm) {
        FormLevel = FormLevel == nullptr ? P : FormLevel;
      } else if (NestDepth++ == 0) {
        NestStart = FormLevel != nullptr ? FormLevel : P;
      }
      Scopes.push_back(Op);
      P += Length;
      continue;
    }
    uint16_t Type = InForm ? ControlTypeOf(Op) : 0;
    if (Type == 0) {
      if (OpScope(P)) {
        Scopes.push_back(Op);
      }
      P += Length;
      continue;
    }
    const uint8_t *Condition = NestStart != nullptr ? NestStart : FormLevel;
    auto &C = B.AddControl(Type);
    C.HiiHandle = HandleValue;
    C.Opcode = Address(P);
    C.Condition = Address(Condition);
    C.Flags = CONTROL_FLAG_PARSED;
    bool Question =
        Length >= 13 && Op != EFI_IFR_TEXT_OP && Op != EFI_IFR_SUBTITLE_OP && Op != EFI_IFR_RULE_OP;
    if (Op == EFI_IFR_RULE_OP) {
      C.QuestionId = P[2];
      C.Condition = Address(P + Length);
    } else if (Question) {
      C.QuestionId = Le16(P + 6);
      auto It = VarStores.find(Le16(P + 8));
      C.VariableIndex = It == VarStores.end() ? 0 : It->second;
      C.Flags |= (P[12] & EFI_IFR_FLAG_CALLBACK) ? CONTROL_FLAG_INTERACTIVE : 0;
      C.Flags |= (P[12] & EFI_IFR_FLAG_READ_ONLY) ? CONTROL_FLAG_READ_ONLY : 0;
    }
    size_t Scope = ScopeBytes(P, End);
    if (Op == EFI_IFR_SUBTITLE_OP && OpScope(P)) {
      Scopes.push_back(Op);
      P += Length;
      continue;
    }
    // The checks inside a question's scope become records right after it.
    setupdata::Control Question0 = C;
    for (const uint8_t *W = P + Length; W < P + Scope; W += OpLen(W)) {
      if (W[0] == EFI_IFR_INCONSISTENT_IF_OP || W[0] == EFI_IFR_NO_SUBMIT_IF_OP) {
        auto &Check = B.AddControl(W[0] == EFI_IFR_INCONSISTENT_IF_OP ? CONTROL_TYPE_INCONSISTENT
                                                                      : CONTROL_TYPE_NO_SUBMIT);
        Check.HiiHandle = HandleValue;
        Check.QuestionId = Question0.QuestionId;
        Check.VariableIndex = Question0.VariableIndex;
        Check.Condition = Address(W);
        Check.Flags = CONTROL_FLAG_PARSED;
      }
    }
    P += Scope;
  }
}

/// A Unicode Collation 2 stand-in: ASCII case mapping, '*' and '?' patterns.
struct FakeCollation {
  static char16_t Lower(char16_t C) { return C >= u'A' && C <= u'Z' ? C - u'A' + u'a' : C; }
  static bool Match(const CHAR16 *S, const CHAR16 *P) {
    if (*P == 0) {
      return *S == 0;
    }
    if (*P == u'*') {
      return Match(S, P + 1) || (*S != 0 && Match(S + 1, P));
    }
    return *S != 0 && (*P == u'?' || Lower(*P) == Lower(*S)) && Match(S + 1, P + 1);
  }
  static INTN EFIAPI StriColl(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *, CHAR16 *) { return 0; }
  static BOOLEAN EFIAPI MetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *S, CHAR16 *P) {
    return Match(S, P);
  }
  static VOID EFIAPI StrLwr(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *S) {
    for (; *S != 0; S++) {
      *S = Lower(*S);
    }
  }
  static VOID EFIAPI StrUpr(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *S) {
    for (; *S != 0; S++) {
      *S = *S >= u'a' && *S <= u'z' ? *S - u'a' + u'A' : *S;
    }
  }
};

class LogicTest : public VarCacheTest {
protected:
  void SetUp() override {
    VarCacheTest::SetUp();
    if (HasFailure()) {
      return;
    }
    Language = {const_cast<CHAR8 *>("en-US"), const_cast<CHAR16 *>(u"en-US"), nullptr, 0};
    gLanguageTable = &Language;
    gLanguageCount = 1;
    Collation = {FakeCollation::StriColl,
                 FakeCollation::MetaiMatch,
                 FakeCollation::StrLwr,
                 FakeCollation::StrUpr,
                 nullptr,
                 nullptr,
                 const_cast<CHAR8 *>("en")};
    ASSERT_EQ(Bs->InstallMultipleProtocolInterfaces(
                  &CollationHandle, &gEfiUnicodeCollation2ProtocolGuid, &Collation, nullptr),
              EFI_SUCCESS);
    Put(u"LogicVars", kTestVarGuid, std::vector<uint8_t>(kLogicVarSize, 0));
    auto &L = Description().AddVariable(kLogicVar, u"LogicVars", kTestVarGuid, kLogicVarSize);
    L.Flags = VARIABLE_FLAG_EFI_VARIABLE;
    L.VarStoreId = kLogicVarStore;
    L.HiiHandle = (uint64_t)(uintptr_t)sim::PlatformSetupHiiHandle();
    uint16_t RFanSize = 0;
    for (const sim::SetupVarStore &S : sim::PlatformSetupVarStores()) {
      RFanSize = S.Name == u"RFan" ? (uint16_t)S.StdDefaults.size() : RFanSize;
    }
    auto &R = Description().AddVariable(kRFan, u"RFan", sim::kSetupVariableGuid, RFanSize);
    R.VarStoreId = 2;
    R.HiiHandle = (uint64_t)(uintptr_t)sim::PlatformSetupHiiHandle();
  }

  void TearDown() override {
    sim::SetPlatformSetupCallbackHook(nullptr);
    ExprStacksFree();
    gFormSetTable = nullptr;
    gFormSetCount = 0;
    EngineSetFrontEndServices(nullptr);
    EngineSetBootServices(nullptr);
    VarCacheTest::TearDown();
  }

  /// Compiles test VFR (kLogicVfrHead + Body + a form with question 0x30 on
  /// LogicVars.A, which the conditions test + endformset) into pages of the
  /// board's package list.
  void AddTestForms(const std::string &Body) {
    vfrc::VfrOptions Options;
    std::string Tail = R"(
  form formid = 99, title = 1;
    numeric varid = LogicVars.A, questionid = 0x30, prompt = 2, help = 3,
      minimum = 0, maximum = 255, step = 1,
    endnumeric;
  endform;
endformset;
)";
    AddForms(vfrc::CompileVfr(kLogicVfrHead + Body + Tail, "logic.vfr", Options),
             sim::PlatformSetupHiiHandle(), {{kLogicVarStore, (uint32_t)kLogicVar}});
  }

  /// The board's own forms with its Setup and RFan varstores.
  void AddBoardForms() {
    AddForms(sim::BoardFormsPackage(), sim::PlatformSetupHiiHandle(),
             {{1, (uint32_t)kSetup}, {2, (uint32_t)kRFan}});
  }

  void AddForms(const std::vector<uint8_t> &Package, EFI_HII_HANDLE Handle,
                const std::map<uint16_t, uint32_t> &VarStores) {
    Packages.push_back(Package);
    Handles.push_back(Handle);
    FormsToPages(Description(), Packages.back(), Handle, VarStores);
  }

  /// Parses the setup data, loads the cache and publishes the form-set rows.
  void LoadTables() {
    Load();
    Rows.assign(Packages.size() + 1, FORM_SET_INFO{});
    size_t Row = 0;
    for (auto &P : Packages) {
      Rows[Row].FormsPackage = P.data();
      Rows[Row].HiiHandle = (uint64_t)(uintptr_t)Handles[Row];
      Row++;
    }
    gFormSetTable = Rows.data();
    gFormSetCount = Rows.size();
  }

  static PAGE_INFO *PageOfForm(uint16_t FormId) {
    for (UINTN I = 0; I < PageTableGetCount(); I++) {
      PAGE_INFO *P = PageTableGetRecord(I);
      if (P != nullptr && P->HiiHandle != 0 && P->FormId == FormId) {
        return P;
      }
    }
    return nullptr;
  }

  /// The control of a question (not a check record) on a form.
  static CONTROL_INFO *Question(uint16_t FormId, uint16_t QuestionId, uint16_t Type = 0) {
    PAGE_INFO *P = PageOfForm(FormId);
    for (UINTN I = 0; P != nullptr && I < P->ControlCount; I++) {
      CONTROL_INFO *C = PageGetControl(P, I);
      if (C->QuestionId == QuestionId && (Type != 0 ? C->ControlType == Type : C->Opcode != 0)) {
        return C;
      }
    }
    return nullptr;
  }

  /// The control at a position of a form.
  static CONTROL_INFO *At(uint16_t FormId, UINTN Position) {
    PAGE_INFO *P = PageOfForm(FormId);
    return P == nullptr ? nullptr : PageGetControl(P, Position);
  }

  static void SetByte(UINTN Offset, uint8_t Value) {
    ASSERT_EQ(VarCacheSetValueQuiet(kLogicVar, Offset, 1, &Value), EFI_SUCCESS);
  }

  static std::u16string Text(uint16_t Id) {
    CHAR16 *T = HiiFetchString(sim::PlatformSetupHiiHandle(), Id, nullptr);
    std::u16string S = T == nullptr ? u"<none>" : std::u16string(T);
    FreeAndNull(&T);
    return S;
  }

  LANGUAGE_ENTRY Language{};
  EFI_UNICODE_COLLATION_PROTOCOL Collation{};
  EFI_HANDLE CollationHandle = nullptr;
  std::list<std::vector<uint8_t>> Packages;
  std::vector<EFI_HII_HANDLE> Handles;
  std::vector<FORM_SET_INFO> Rows;
};

} // namespace engine_test
