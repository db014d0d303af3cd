// The IFR parser on forms packages assembled by hand from the UEFI
// specification's layouts: every question kind and its record, defaults and
// default entries, condition nests and the form-level condition, the check
// re-walks, varstores of each kind, the form tree and REF targets, and the
// malformed packages that must build nothing.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ifr/FormSetLoad.h"
#include "engine/HiiHelpers.h"
#include "engine/ifr/Ifr.h"
#include "engine/ifr/IfrCheck.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "tests/engine/IfrBuilder.h"
#include "tests/engine/IfrParseFixture.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/UefiFixture.h"

namespace {

using ifrtest::Bytes;
using ifrtest::IfrBuilder;

constexpr EFI_GUID kFormSet = {0x1F000001, 0x2222, 0x4333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kOtherFormSet = {0x1F000002, 0x2222, 0x4333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kStore = {0x1F000010, 0x2222, 0x4333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kNameValue = {0x1F000011, 0x2222, 0x4333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kEfiStore = {0x1F000012, 0x2222, 0x4333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kRefreshGroup = {0x1F000020, 0x2222, 0x4333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kCheckboxKind = ORN_CHECKBOX_KIND_GUID;
constexpr EFI_GUID kUnknownClass = {0x1F0000FF, 0x2222, 0x4333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr UINT64 kHandleA = 0xA000;
constexpr UINT64 kHandleB = 0xB000;

class IfrParseTest : public ifrtest::IfrParseFixture {
protected:
  /// Parses one package as the only form set and assembles the tables.
  EFI_STATUS ParseOne(const Bytes &Package) {
    UsePackages({Package});
    EFI_STATUS Status = ParseRow(0);
    Assemble();
    return Status;
  }

  static CONTROL_INFO *Control(UINTN PageIndex, UINTN Position) {
    return PageGetControl(PageTableGetRecord(PageIndex), Position);
  }
  static const UINT8 *Package(size_t Row) { return gFormSetTable[Row].FormsPackage; }
  static UINT64 At(size_t Row, size_t Offset) { return (UINT64)(UINTN)(Package(Row) + Offset); }
  static std::vector<UINT8> Mfg(CONTROL_INFO *C) {
    return {ControlGetMfgDefault(C), ControlGetMfgDefault(C) + C->DefaultSize};
  }
  static std::vector<UINT8> Std(CONTROL_INFO *C) {
    return {ControlGetStdDefault(C), ControlGetStdDefault(C) + C->DefaultSize};
  }
  /// Default entry k: {id, value bytes}.
  static std::pair<UINT16, std::vector<UINT8>> Entry(CONTROL_INFO *C, UINTN K) {
    UINT8 *E = ControlGetStdDefault(C) + C->DefaultSize + (2 + C->DefaultSize) * K;
    UINT16 Id;
    std::memcpy(&Id, E, 2);
    return {Id, {E + 2, E + 2 + C->DefaultSize}};
  }
};

// ---- every question kind ---------------------------------------------------------

/// One form of every statement and question, each with the defaults it can carry.
IfrBuilder AllKinds() {
  IfrBuilder B;
  B.FormSet(kFormSet, 0x10, 0x11); // 0
  B.DefaultStore(0x12, 0).DefaultStore(0x13, IFR_DEFAULT_ID_MANUFACTURING);
  B.VarStore(kStore, 1, 64, "Config");                                           // 3
  B.Form(1, 0x20);                                                               // 4
  B.Subtitle(0x21);                                                              // 5
  B.Text(0x22, 0x23, 0x24);                                                      // 6
  B.OneOfOrNumeric(false, 0x30, 1, 1, 0, 0x04, EFI_IFR_NUMERIC_SIZE_2, 0, 0, 0); // 7
  B.Option(0x31, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_16, 7);
  B.Option(0x32, EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_16, 9);
  B.End();
  B.Checkbox(0x40, 0x41, 2, 1, 2, 0x01, EFI_IFR_CHECKBOX_DEFAULT);                // 11
  B.OneOfOrNumeric(true, 0x50, 3, 1, 4, 0x10, EFI_IFR_NUMERIC_SIZE_4, 1, 100, 1); // 12
  B.Default(0, EFI_IFR_TYPE_NUM_SIZE_32, 40);
  B.Default(IFR_DEFAULT_ID_MANUFACTURING, EFI_IFR_TYPE_NUM_SIZE_32, 50);
  B.Default(EFI_HII_DEFAULT_CLASS_MANUFACTURING, EFI_IFR_TYPE_NUM_SIZE_32, 60);
  B.End();
  B.Password(0x60, 4, 1, 8, 2, 8);                          // 17
  B.Action(0x70, 5, 0x04, 0x71);                            // 18
  B.ResetButton(0x72, 0);                                   // 19
  B.Ref(0x80, 6, 2);                                        // 20
  B.DateOrTime(true, 0x90, 7, 1, 24, QF_DATE_STORAGE_TIME); // 21
  B.DateOrTime(false, 0x92, 8, 1, 28, 0);                   // 22
  B.String(0xA0, 9, 1, 32, 1, 8);                           // 23
  B.OrderedList(0xB0, 10, 1, 48, 3);                        // 24
  B.Option(0xB1, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1);
  B.Option(0xB2, 0, EFI_IFR_TYPE_NUM_SIZE_8, 2);
  B.DefaultBuffer(0, {2, 1, 0});
  B.End();
  B.End(); // form 1
  B.Form(2, 0x25).Text(0x26, 0, 0).End();
  B.End(); // form set
  return B;
}

TEST_F(IfrParseTest, EveryQuestionKindBecomesItsRecord) {
  IfrBuilder B = AllKinds();
  ASSERT_EQ(ParseOne(B.Package()), EFI_SUCCESS);
  EXPECT_EQ(gFormSetTable[0].Parsed, 1);
  ASSERT_EQ(PageTableGetCount(), 3u); // main page, forms 1 and 2
  PAGE_INFO *Page = PageTableGetRecord(1);
  EXPECT_EQ((UINT64)Page->HiiHandle, kHandleA);
  EXPECT_EQ(Page->FormId, 1);
  EXPECT_EQ(Page->PageIndex, 1);
  ASSERT_EQ(Page->ControlCount, 13u);

  struct Row {
    size_t Op;
    UINT16 Type;
    UINT16 Qid;
    UINT16 Prompt;
    UINT16 ValueSize;
  };
  const Row kRows[] = {
      {5, 0x08, 0, 0x21, 0},  {6, 0x03, 0, 0x22, 0},  {7, 0x06, 1, 0x30, 2},
      {11, 0x0A, 2, 0x40, 1}, {12, 0x0B, 3, 0x50, 4}, {17, 0x0D, 4, 0x60, 0},
      {18, 0x1B, 5, 0x70, 0}, {19, 0x1C, 0, 0x72, 0}, {20, 0x01, 6, 0x80, 0},
      {21, 0x04, 7, 0x90, 0}, {22, 0x05, 8, 0x92, 0}, {23, 0x13, 9, 0xA0, 0},
  };
  for (size_t I = 0; I < sizeof(kRows) / sizeof(kRows[0]); I++) {
    SCOPED_TRACE(I);
    CONTROL_INFO *C = Control(1, I);
    ASSERT_NE(C, nullptr);
    EXPECT_EQ((UINT64)C->HiiHandle, kHandleA);
    EXPECT_EQ(C->ControlType, kRows[I].Type);
    EXPECT_EQ(C->QuestionId, kRows[I].Qid);
    EXPECT_EQ(C->PromptStringId, kRows[I].Prompt);
    EXPECT_EQ(C->ValueSize, kRows[I].ValueSize);
    EXPECT_EQ(C->DefaultSize, C->ValueSize);
    EXPECT_EQ(C->PageIndex, 1);
    EXPECT_EQ((UINT64)C->Opcode, At(0, B.OffsetOf(kRows[I].Op)));
    EXPECT_EQ((UINT64)C->Condition, 0u);
    EXPECT_NE(C->Flags & CONTROL_FLAG_PARSED, 0u);
  }
  EXPECT_EQ(Control(1, 2)->HelpStringId, 0x31); // prompt + 1 from the builder
  EXPECT_EQ(Control(1, 1)->HelpStringId, 0x23);

  // Flags from the question flags; refresh bytes.
  EXPECT_NE(Control(1, 2)->Flags & CONTROL_FLAG_INTERACTIVE, 0u);
  EXPECT_NE(Control(1, 3)->Flags & CONTROL_FLAG_READ_ONLY, 0u);
  EXPECT_NE(Control(1, 4)->Flags & CONTROL_FLAG_RESET_REQUIRED, 0u);
  EXPECT_EQ((Control(1, 9)->Flags & CONTROL_FLAG_REFRESH_MASK) >> 8, 5u); // date in the clock
  EXPECT_EQ((Control(1, 10)->Flags & CONTROL_FLAG_REFRESH_MASK) >> 8, 0u);

  // Defaults: options flagged 0x10 / 0x20; checkbox flag; DEFAULT opcodes by store.
  EXPECT_EQ(Std(Control(1, 2)), (std::vector<UINT8>{7, 0}));
  EXPECT_EQ(Mfg(Control(1, 2)), (std::vector<UINT8>{9, 0}));
  EXPECT_EQ(Std(Control(1, 3)), (std::vector<UINT8>{1}));
  EXPECT_EQ(Mfg(Control(1, 3)), (std::vector<UINT8>{0}));
  CONTROL_INFO *Numeric = Control(1, 4);
  EXPECT_EQ(Std(Numeric), (std::vector<UINT8>{40, 0, 0, 0}));
  EXPECT_EQ(Mfg(Numeric), (std::vector<UINT8>{50, 0, 0, 0})); // store 0x20, not 0x0001
  ASSERT_EQ(Numeric->DefaultCount, 3);
  EXPECT_EQ(ControlGetRecordSize(Numeric), CONTROL_INFO_SIZE(4, 3));
  EXPECT_EQ(Entry(Numeric, 0), (std::pair<UINT16, std::vector<UINT8>>{0, {40, 0, 0, 0}}));
  EXPECT_EQ(Entry(Numeric, 1), (std::pair<UINT16, std::vector<UINT8>>{0x20, {50, 0, 0, 0}}));
  EXPECT_EQ(Entry(Numeric, 2), (std::pair<UINT16, std::vector<UINT8>>{1, {60, 0, 0, 0}}));

  // The REF leads to form 2's page.
  EXPECT_EQ(Control(1, 8)->TargetPageIndex, 2);
  EXPECT_EQ(Control(1, 0)->TargetPageIndex, CONTROL_TARGET_NONE);

  // Questions of varstore 1 are stored in its variable; the REF in none.
  UINT32 ConfigIndex = 0;
  for (UINT32 I = 0; I < VarTableGetCount(); I++) {
    VARIABLE_INFO *V = VarTableGetInfo(I);
    if (std::u16string(V->Name) == u"Config") {
      ConfigIndex = I;
      EXPECT_EQ(V->Size, 64);
      EXPECT_EQ(V->VarStoreId, 1u);
      EXPECT_EQ((UINT64)V->HiiHandle, kHandleA);
      EXPECT_EQ(V->Flags, 0u);
    }
  }
  ASSERT_NE(ConfigIndex, 0u);
  EXPECT_EQ(Control(1, 2)->VariableIndex, ConfigIndex);
  EXPECT_EQ(Control(1, 12)->VariableIndex, ConfigIndex);
  EXPECT_EQ(Control(1, 8)->VariableIndex, 0u);

  // The main page leads to the form set's first page.
  PAGE_INFO *Main = PageTableGetRecord(0);
  ASSERT_GE(Main->ControlCount, 1u);
  CONTROL_INFO *Entry0 = Control(0, Main->ControlCount - 1);
  EXPECT_EQ(Entry0->ControlType, 1);
  EXPECT_EQ(Entry0->TargetPageIndex, 1);
  EXPECT_EQ((UINT64)Entry0->HiiHandle, kHandleA);
}

TEST_F(IfrParseTest, OrderedListTakesItsContainersAsValueSize) {
  IfrBuilder B = AllKinds();
  ASSERT_EQ(ParseOne(B.Package()), EFI_SUCCESS);
  CONTROL_INFO *List = Control(1, 12);
  ASSERT_NE(List, nullptr);
  EXPECT_EQ(List->ControlType, 0x0F);
  EXPECT_EQ(List->ValueSize, 3);
  EXPECT_EQ(Std(List), (std::vector<UINT8>{2, 1, 0}));
  ASSERT_EQ(List->DefaultCount, 1);
  EXPECT_EQ(Entry(List, 0).second, (std::vector<UINT8>{2, 1, 0}));
}

TEST_F(IfrParseTest, AFormSetAssembledByAnotherToolParses) {
  // tests/data/ifr/every-question-kind.ifr: every question kind, nested conditions, an
  // INCONSISTENT_IF, varstores of each kind and REFs of three forms, byte by byte.
  std::FILE *File = std::fopen(ORN_SOURCE_DIR "/tests/data/ifr/every-question-kind.ifr", "rb");
  ASSERT_NE(File, nullptr);
  Bytes Package(4096);
  Package.resize(std::fread(Package.data(), 1, Package.size(), File));
  std::fclose(File);
  ASSERT_EQ(ParseOne(Package), EFI_SUCCESS);
  ASSERT_EQ(PageTableGetCount(), 3u);
  std::vector<UINT16> Types;
  PAGE_INFO *Page = PageTableGetRecord(1);
  for (UINT32 I = 0; I < Page->ControlCount; I++) {
    Types.push_back(Control(1, I)->ControlType);
  }
  EXPECT_EQ(Types, (std::vector<UINT16>{0x08, 0x03, 0x06, 0x09, 0x0A, 0x0B, 0x0D, 0x1B, 0x01, 0x01,
                                        0x04, 0x05, 0x13, 0x0F, 0x1C}));
  // The one-of sits in SUPPRESS_IF { GRAYOUT_IF { ... } }: the outer condition encloses it.
  const UINT8 *Condition = (const UINT8 *)(UINTN)Control(1, 2)->Condition;
  ASSERT_NE(Condition, nullptr);
  EXPECT_EQ(Condition[0], EFI_IFR_SUPPRESS_IF_OP);
  EXPECT_EQ(Std(Control(1, 2)), (std::vector<UINT8>{0}));
  EXPECT_EQ(Mfg(Control(1, 2)), (std::vector<UINT8>{1}));
  EXPECT_EQ(Control(1, 8)->TargetPageIndex, 2);
  EXPECT_EQ(Control(1, 9)->TargetQuestionId, 12);
  EXPECT_EQ(Std(Control(1, 5)), (std::vector<UINT8>{40, 0}));
  EXPECT_EQ(Mfg(Control(1, 5)), (std::vector<UINT8>{50, 0}));
  // Form 2: a REF3 into a form set that is not loaded falls back to its own form set's form
  // of that id; and a name/value string.
  EXPECT_EQ(Control(2, 0)->TargetPageIndex, 1);
  VARIABLE_INFO *Named = VarTableGetInfo(Control(2, 1)->VariableIndex);
  EXPECT_EQ(Named->Flags, (UINT32)VARIABLE_FLAG_NAME_VALUE);
  EXPECT_EQ(Named->NameStringId, 0x3E);
  EXPECT_EQ(Named->Size, 8); // maximum size 4 characters
}

// ---- default edge cases -----------------------------------------------------------

TEST_F(IfrParseTest, DefaultEdgeCases) {
  IfrBuilder B;
  B.FormSet(kFormSet, 1, 2).VarStore(kStore, 1, 16, "Config").Form(1, 3);
  B.Checkbox(4, 5, 1, 1, 0, 0, 0); // no defaults at all
  B.Checkbox(4, 5, 2, 1, 1, 0, 0, true).Default(1, EFI_IFR_TYPE_BOOLEAN, 1).End();
  B.OneOfOrNumeric(true, 6, 3, 1, 2, 0, EFI_IFR_NUMERIC_SIZE_1, 0, 9, 1);
  B.DefaultExpression(0, EFI_IFR_TYPE_OTHER, 7);         // type OTHER: the constant is the value
  B.DefaultExpression(0x20, EFI_IFR_TYPE_NUM_SIZE_8, 8); // a real expression
  B.End();
  B.OrderedList(9, 4, 1, 3, 12); // a DEFAULT longer than a number
  B.Option(10, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1);
  B.DefaultBuffer(0, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
  B.End();
  B.End().End();
  ASSERT_EQ(ParseOne(B.Package()), EFI_SUCCESS);

  CONTROL_INFO *Bare = Control(1, 0);
  EXPECT_EQ(Bare->ValueSize, 0);
  EXPECT_EQ(ControlGetRecordSize(Bare), 64u);

  // DEFAULT of store 1 changes neither default but adds its entry.
  CONTROL_INFO *One = Control(1, 1);
  EXPECT_EQ(One->ValueSize, 1);
  EXPECT_EQ(Std(One), (std::vector<UINT8>{0}));
  EXPECT_EQ(Mfg(One), (std::vector<UINT8>{0}));
  ASSERT_EQ(One->DefaultCount, 1);
  EXPECT_EQ(Entry(One, 0), (std::pair<UINT16, std::vector<UINT8>>{1, {1}}));

  CONTROL_INFO *Numeric = Control(1, 2);
  EXPECT_EQ(Std(Numeric), (std::vector<UINT8>{7}));
  EXPECT_NE(Numeric->Flags & CONTROL_FLAG_DEFAULT_EXPRESSION, 0u);
  EXPECT_EQ(Numeric->DefaultCount, 1); // the expression default adds no entry

  CONTROL_INFO *List = Control(1, 3);
  std::vector<UINT8> Order = {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(Std(List), Order);
  ASSERT_EQ(List->DefaultCount, 1);
  EXPECT_EQ(Entry(List, 0), (std::pair<UINT16, std::vector<UINT8>>{0, Order}));
  // Records follow each other on 8-byte boundaries.
  UINT32 *Offsets = PageGetControlOffsets(PageTableGetRecord(1));
  for (UINT32 I = 0; I < 4; I++) {
    EXPECT_EQ(Offsets[I] % 8, 0u);
  }
}

// ---- conditions -------------------------------------------------------------------

TEST_F(IfrParseTest, ControlsTakeTheOutermostConditionOfTheirNest) {
  IfrBuilder B;
  B.FormSet(kFormSet, 1, 2).VarStore(kStore, 1, 16, "Config").Form(1, 3); // 0-2
  B.SuppressIf().EqIdVal(9, 1);                                           // 3-4
  B.GrayOutIf().True();                                                   // 5-6
  B.Checkbox(4, 5, 1, 1, 0, 0, 0);                                        // 7
  B.End();                                                                // grayout
  B.Text(6, 0, 0);                                                        // 9
  B.End();                                                                // suppress
  B.Text(7, 0, 0);                                                        // 11
  B.End();
  // A form-level condition covers every control of the form that follows.
  B.SuppressIf().True(); // 13-14
  B.Form(2, 8).Text(9, 0, 0).GrayOutIf().True().Text(10, 0, 0).End().End();
  B.End();
  B.End();
  ASSERT_EQ(ParseOne(B.Package()), EFI_SUCCESS);
  UINT64 Suppress = At(0, B.OffsetOf(3));
  EXPECT_EQ((UINT64)Control(1, 0)->Condition, Suppress);
  EXPECT_EQ((UINT64)Control(1, 1)->Condition, Suppress);
  EXPECT_EQ((UINT64)Control(1, 2)->Condition, 0u);
  UINT64 FormLevel = At(0, B.OffsetOf(13));
  EXPECT_EQ((UINT64)Control(2, 0)->Condition, FormLevel);
  EXPECT_EQ((UINT64)Control(2, 1)->Condition, FormLevel);
}

TEST_F(IfrParseTest, ChecksInsideAQuestionBecomeTheirOwnRecordsAfterIt) {
  IfrBuilder B;
  B.FormSet(kFormSet, 1, 2).VarStore(kStore, 1, 16, "Config").Form(1, 3);  // 0-2
  B.OneOfOrNumeric(false, 4, 1, 1, 0, 0, EFI_IFR_NUMERIC_SIZE_1, 0, 0, 0); // 3
  B.Option(5, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 1);         // 4
  B.Option(6, EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_8, 2);     // 5
  B.Check(EFI_IFR_INCONSISTENT_IF_OP, 0x77).EqIdVal(1, 3).End();           // 6-8
  B.Check(EFI_IFR_NO_SUBMIT_IF_OP, 0x78).True().End();                     // 9-11
  B.End();                                                                 // 12
  B.Text(7, 0, 0);                                                         // 13
  B.End().End();
  ASSERT_EQ(ParseOne(B.Package()), EFI_SUCCESS);
  ASSERT_EQ(PageTableGetRecord(1)->ControlCount, 4u);
  CONTROL_INFO *OneOf = Control(1, 0);
  EXPECT_EQ(OneOf->ControlType, 0x06);
  EXPECT_EQ(Std(OneOf), (std::vector<UINT8>{1}));
  EXPECT_EQ(Mfg(OneOf), (std::vector<UINT8>{2}));
  CONTROL_INFO *Inconsistent = Control(1, 1);
  EXPECT_EQ(Inconsistent->ControlType, 0x09);
  EXPECT_EQ((UINT64)Inconsistent->Opcode, 0u);
  EXPECT_EQ((UINT64)Inconsistent->Condition, At(0, B.OffsetOf(6)));
  EXPECT_EQ(Inconsistent->QuestionId, 1);
  CONTROL_INFO *NoSubmit = Control(1, 2);
  EXPECT_EQ(NoSubmit->ControlType, 0x16);
  EXPECT_EQ((UINT64)NoSubmit->Condition, At(0, B.OffsetOf(9)));
  // The one-of's scope (9 opcodes up to its END) counts for the controls after it.
  CONTROL_INFO *Text = Control(1, 3);
  EXPECT_EQ(Text->ControlType, 0x03);
  EXPECT_EQ(Text->ScopeOpcodeBase, 9);
}

// ---- varstores --------------------------------------------------------------------

TEST_F(IfrParseTest, VarstoresOfEachKindBecomeVariables) {
  IfrBuilder B;
  B.FormSet(kFormSet, 1, 2);
  B.VarStore(kStore, 1, 16, "Config");
  B.VarStoreEfi(kEfiStore, 2, 0x07, 4, "EfiVar");
  B.VarStoreNameValue(kNameValue, 3);
  B.Form(1, 3);
  B.Checkbox(4, 5, 1, 2, 0, 0, 0);                                                  // EFI varstore
  B.OneOfOrNumeric(true, 6, 2, 3, 0x51, 0, EFI_IFR_NUMERIC_SIZE_2, 0, 9, 1, false); // name 0x51
  B.OneOfOrNumeric(true, 6, 3, 3, 0x52, 0, EFI_IFR_NUMERIC_SIZE_4, 0, 9, 1, false); // name 0x52
  B.OneOfOrNumeric(true, 6, 4, 3, 0x51, 0, EFI_IFR_NUMERIC_SIZE_2, 0, 9, 1, false); // 0x51 again
  B.Checkbox(4, 5, 5, 0, 3, 0, 0);                                                  // no varstore
  B.End().End();
  ASSERT_EQ(ParseOne(B.Package()), EFI_SUCCESS);

  VARIABLE_INFO *Efi = VarTableGetInfo(Control(1, 0)->VariableIndex);
  ASSERT_NE(Efi, nullptr);
  EXPECT_EQ(std::u16string(Efi->Name), u"EfiVar");
  EXPECT_EQ(Efi->Flags, (UINT32)VARIABLE_FLAG_EFI_VARIABLE);
  EXPECT_EQ(Efi->Attributes, 7u);
  EXPECT_EQ(Efi->Size, 4);

  UINT32 First = Control(1, 1)->VariableIndex;
  UINT32 Second = Control(1, 2)->VariableIndex;
  EXPECT_NE(First, Second);
  EXPECT_EQ(Control(1, 3)->VariableIndex, First);
  for (UINT32 Index : {First, Second}) {
    VARIABLE_INFO *V = VarTableGetInfo(Index);
    EXPECT_EQ(std::memcmp(&V->VendorGuid, &kNameValue, sizeof(EFI_GUID)), 0);
    EXPECT_EQ(V->Flags, (UINT32)VARIABLE_FLAG_NAME_VALUE);
    EXPECT_EQ((UINT64)V->HiiHandle, kHandleA);
  }
  EXPECT_EQ(VarTableGetInfo(First)->NameStringId, 0x51);
  EXPECT_EQ(VarTableGetInfo(First)->Size, 2);
  EXPECT_EQ(VarTableGetInfo(Second)->NameStringId, 0x52);
  EXPECT_EQ(VarTableGetInfo(Second)->Size, 4);

  // A question without a varstore lives in the form set's "Setup" variable.
  VARIABLE_INFO *Setup = VarTableGetInfo(Control(1, 4)->VariableIndex);
  EXPECT_EQ(std::u16string(Setup->Name), u"Setup");
  EXPECT_EQ(std::memcmp(&Setup->VendorGuid, &kFormSet, sizeof(EFI_GUID)), 0);
}

TEST_F(IfrParseTest, AVarstoreOfAnotherPackageListTakesAFreeEntryOrANewOne) {
  auto Package = [] {
    IfrBuilder B;
    B.FormSet(kFormSet, 1, 2).VarStore(kStore, 1, 16, "Config").Form(1, 3);
    B.Checkbox(4, 5, 1, 1, 0, 0, 0).End().End();
    return B.Package();
  };
  // The fixed indexes of the engine's own variables come first, as the setup data places them.
  VARIABLE_INFO Reserved = {};
  for (int I = 0; I < 56; I++) {
    ASSERT_EQ(VarTableAddEntry(&Reserved), EFI_SUCCESS);
  }
  VARIABLE_INFO Free = {};
  Free.VendorGuid = kStore;
  std::memcpy(Free.Name, u"Config", sizeof(u"Config"));
  Free.Size = 16;
  ASSERT_EQ(VarTableAddEntry(&Free), EFI_SUCCESS);
  UsePackages({Package(), Package()});
  ASSERT_EQ(ParseRow(0), EFI_SUCCESS);
  ASSERT_EQ(ParseRow(1), EFI_SUCCESS);
  Assemble();
  UINT32 A = Control(1, 0)->VariableIndex;
  UINT32 B = Control(2, 0)->VariableIndex;
  EXPECT_EQ(A, 56u); // the free entry of the same size
  EXPECT_NE(B, A);   // it belongs to the first package list now: a new entry
  EXPECT_EQ((UINT64)VarTableGetInfo(A)->HiiHandle, kHandleA);
  EXPECT_EQ((UINT64)VarTableGetInfo(B)->HiiHandle, kHandleB);
  EXPECT_EQ(std::u16string(VarTableGetInfo(B)->Name), u"Config");
  EXPECT_EQ(VarTableGetInfo(B)->VarStoreId, 1u);
}

// ---- the form tree and REF targets --------------------------------------------------

TEST_F(IfrParseTest, FormTreePlacesPagesAndCutsLoops) {
  IfrBuilder B;
  B.FormSet(kFormSet, 1, 2);
  B.Form(1, 10).Ref(11, 1, 2).Ref(12, 2, 1).End(); // root: refers to 2 and to itself
  B.Form(2, 20).Ref(21, 3, 3).Ref(22, 4, 2).End(); // 2 -> 3, 2 -> itself
  B.Form(3, 30).Ref(31, 5, 4).End();               // 3 -> 4
  B.Form(4, 40).Ref(41, 6, 3).End();               // 4 -> 3: a loop below the root
  B.Form(5, 50).Text(51, 0, 0).End();              // referred to by nobody
  B.End();
  ASSERT_EQ(ParseOne(B.Package()), EFI_SUCCESS);
  auto Parent = [](UINTN Page) { return PageTableGetRecord(Page)->ParentPageIndex; };
  EXPECT_EQ(PageTableGetRecord(1)->FormId, 1);
  EXPECT_EQ(Parent(2), 1); // a self-reference does not make a page its own parent
  EXPECT_EQ(Parent(5), 1); // unreferenced forms hang under the root form
  // 3 and 4 refer to each other: the chain is cut so one of them hangs under the root.
  EXPECT_TRUE((Parent(3) == 4 && Parent(4) == 1) || (Parent(4) == 3 && Parent(3) == 1))
      << Parent(3) << " " << Parent(4);
  EXPECT_EQ(Control(1, 0)->TargetPageIndex, 2);
  EXPECT_EQ(Control(3, 0)->TargetPageIndex, 4);
  EXPECT_EQ(Control(4, 0)->TargetPageIndex, 3);
}

TEST_F(IfrParseTest, ALongChainOfFormsKeepsEveryParentAndTarget) {
  // Form k refers to form k + 1, whose REF comes before that form exists; the
  // form ids lie 4096 apart, so they share their low bits. The longer chain
  // holds more forms and REFs than the check notes for the parser, which then
  // walks the form set itself.
  for (int Forms : {300, 3000}) {
    SCOPED_TRACE(Forms);
    auto FormId = [](int K) { return (uint16_t)(1 + 4096 * (K % 16) + K / 16); };
    IfrBuilder B;
    B.FormSet(kFormSet, 1, 2);
    uint16_t Qid = 1;
    for (int K = 0; K < Forms; K++) {
      B.Form(FormId(K), 10);
      if (K + 1 < Forms) {
        B.Ref(11, Qid++, FormId(K + 1));
      } else {
        B.Ref(12, Qid++, FormId(Forms / 2)); // the last closes a loop halfway down
      }
      B.End();
    }
    B.End();
    ASSERT_EQ(ParseOne(B.Package()), EFI_SUCCESS);
    ASSERT_EQ(PageTableGetCount(), (UINT32)Forms + 1);
    int Cut = 0;
    for (int K = 1; K < Forms; K++) {
      PAGE_INFO *Page = PageTableGetRecord((UINTN)K + 1);
      EXPECT_EQ(Page->FormId, FormId(K));
      if (Page->ParentPageIndex == 1 && K != 1) {
        Cut++; // the loop's cut hangs one page of it under the root
      } else {
        EXPECT_TRUE(Page->ParentPageIndex == (UINT16)K ||
                    (K == Forms / 2 && Page->ParentPageIndex == (UINT16)Forms))
            << "page " << K + 1 << " under " << Page->ParentPageIndex;
      }
      UINT16 Target = K + 1 < Forms ? (UINT16)(K + 2) : (UINT16)(Forms / 2 + 1);
      EXPECT_EQ(Control((UINTN)K + 1, 0)->TargetPageIndex, Target) << "page " << K + 1;
    }
    EXPECT_EQ(Cut, 1);
    TearDown();
    SetUp();
  }
}

TEST_F(IfrParseTest, EveryFormSetOfAPackageGetsItsOwnTreeAndPages) {
  // More form sets than the check notes for the parser: the last ones are
  // walked by the parser itself, and every one must come out the same. In
  // each, form 1 refers to form 2 and form 2 to form 3, and form 1 has as
  // many controls as the form set's number.
  constexpr int kFormSets = 11;
  IfrBuilder B;
  uint16_t Qid = 1;
  for (int Set = 0; Set < kFormSets; Set++) {
    EFI_GUID Guid = kFormSet;
    Guid.Data2 = (UINT16)(0x100 + Set);
    B.FormSet(Guid, 1, 2);
    B.Form(1, 10);
    for (int Text = 0; Text < Set; Text++) {
      B.Text(13, 0, 0);
    }
    B.Ref(11, Qid++, 2).End();
    B.Form(2, 20).Ref(21, Qid++, 3).End();
    B.Form(3, 30).Text(31, 0, 0).End();
    B.End();
  }
  ASSERT_EQ(ParseOne(B.Package()), EFI_SUCCESS);
  ASSERT_EQ(PageTableGetCount(), (UINT32)(3 * kFormSets + 1));
  for (int Set = 0; Set < kFormSets; Set++) {
    SCOPED_TRACE(Set);
    UINT16 First = (UINT16)(3 * Set + 1);
    PAGE_INFO *Root = PageTableGetRecord(First);
    EXPECT_EQ(Root->FormId, 1);
    EXPECT_EQ(Root->ControlCount, (UINT32)Set + 1);
    EXPECT_NE(Root->FormSetIndex, PageTableGetRecord(First == 1 ? 4 : 1)->FormSetIndex);
    for (UINT16 Form = 2; Form <= 3; Form++) {
      PAGE_INFO *Page = PageTableGetRecord(First + Form - 1);
      EXPECT_EQ(Page->FormId, Form);
      EXPECT_EQ(Page->ParentPageIndex, First + Form - 2) << "form " << Form;
    }
    EXPECT_EQ(Control(First, (UINTN)Set)->TargetPageIndex, First + 1);
    EXPECT_EQ(Control(First + 1, 0)->TargetPageIndex, First + 2);
  }
}

TEST_F(IfrParseTest, RefsIntoAnotherFormSetAndToQuestionsResolveAfterAssembly) {
  IfrBuilder A;
  A.FormSet(kFormSet, 1, 2).Form(1, 10);
  A.Ref(11, 1, 2, /*TargetQid*/ 7);   // REF2 inside the form set
  A.Ref(12, 2, 9, 8, &kOtherFormSet); // REF3 into the other form set
  A.Ref(13, 3, 9, 8, &kUnknownClass); // REF3 to a form set that is not there
  A.End();
  A.Form(2, 20).Checkbox(21, 22, 7, 0, 0, 0, 0).End();
  A.End();
  IfrBuilder B;
  B.FormSet(kOtherFormSet, 3, 4).Form(9, 30).Checkbox(31, 32, 8, 0, 0, 0, 0).End().End();
  UsePackages({A.Package(), B.Package()});
  ASSERT_EQ(ParseRow(0), EFI_SUCCESS);
  ASSERT_EQ(ParseRow(1), EFI_SUCCESS);
  Assemble();
  ASSERT_EQ(PageTableGetRecord(3)->FormId, 9);
  CONTROL_INFO *Ref2 = Control(1, 0);
  EXPECT_EQ(Ref2->TargetPageIndex, 2);
  EXPECT_EQ(Ref2->TargetQuestionId, 7);
  CONTROL_INFO *Ref3 = Control(1, 1);
  EXPECT_EQ(Ref3->TargetPageIndex, 3);
  EXPECT_EQ(Ref3->TargetQuestionId, 8);
  EXPECT_EQ(PageTableGetRecord(3)->ParentPageIndex, 1);
  // Not found: the form walk's target (none in this form set) stands.
  EXPECT_EQ(Control(1, 2)->TargetPageIndex, 0);
}

// ---- the form set's own rules ----------------------------------------------------------

TEST_F(IfrParseTest, AFormSetOfAnotherClassIsAbortedWithoutPagesUnlessSendFormNamesIt) {
  // Outside SendForm the setup class alone is shown; a SendForm caller's own
  // form set (a front page, say) shows whatever its class, its root listed.
  EFI_HII_HANDLE Sent[] = {(EFI_HII_HANDLE)kHandleA};
  const struct {
    const char *Name;
    EFI_HII_HANDLE *Handles;
    EFI_STATUS Status;
    UINT32 Pages;
  } Cases[] = {
      {"outside SendForm", nullptr, EFI_ABORTED, 1},
      {"in SendForm", Sent, EFI_SUCCESS, 2},
  };
  for (const auto &C : Cases) {
    TearDown();
    SetUp();
    gSendFormHandles = C.Handles;
    gSendFormHandleCount = C.Handles != nullptr ? 1 : 0;
    IfrBuilder B;
    B.FormSet(kFormSet, 1, 2, kUnknownClass).Form(1, 3).Text(4, 0, 0).End().End();
    EXPECT_EQ(ParseOne(B.Package()), C.Status) << C.Name;
    gSendFormHandles = nullptr;
    gSendFormHandleCount = 0;
    EXPECT_EQ(gFormSetTable[0].Parsed, 1) << C.Name;
    ASSERT_EQ(PageTableGetCount(), C.Pages) << C.Name; // the main page, and the form's
    if (C.Pages > 1) {
      EXPECT_EQ(PageTableGetRecord(1)->Flags & PAGE_FLAG_UNLISTED_ROOT, 0u) << C.Name;
      EXPECT_EQ(PageTableGetRecord(1)->TitleStringId, 1) << "the form set's title";
    }
  }
}

TEST_F(IfrParseTest, MarkersGuidKindsFormMapsAndRefreshEvents) {
  const EFI_GUID Standard = ORN_STANDARD_FORM_MAP_GUID;
  const EFI_GUID Other = kUnknownClass;
  IfrBuilder B;
  B.FormSet(kFormSet, 1, 2).ClassGuid(EFI_IFR_EXTEND_OP_CLASS, 5).VarStore(kStore, 1, 8, "C");
  B.Form(1, 3);
  B.Op(EFI_IFR_MODAL_TAG_OP, false);
  B.Checkbox(4, 5, 1, 1, 0, 0, 0, true).Guid(kCheckboxKind).End();
  B.Op(EFI_IFR_LOCKED_OP, false);
  B.Checkbox(4, 5, 2, 1, 1, 0, 0, true).RefreshId(kRefreshGroup).Refresh(3).End();
  B.End();
  B.FormMap(2, {{0x60, Other}, {0x61, Standard}}).Text(6, 0, 0).End();
  B.End();
  ASSERT_EQ(ParseOne(B.Package()), EFI_SUCCESS);
  PAGE_INFO *Page = PageTableGetRecord(1);
  EXPECT_NE(Page->Flags & PAGE_FLAG_MODAL, 0u);
  EXPECT_EQ(FormSetGuidGetRecord(Page->FormSetIndex)->Class, 5);
  EXPECT_EQ(Control(1, 0)->ControlType, 0);
  EXPECT_EQ(Control(1, 1)->ControlType, 0x1F);
  EXPECT_EQ(Control(1, 1)->Flags & CONTROL_FLAG_READ_ONLY, 0u);
  EXPECT_EQ(Control(1, 2)->ControlType, 0);
  CONTROL_INFO *Refreshed = Control(1, 3);
  EXPECT_EQ(Refreshed->ControlType, 0x0A);
  EXPECT_NE(Refreshed->Flags & CONTROL_FLAG_READ_ONLY, 0u); // after LOCKED
  EXPECT_NE(Refreshed->Flags & CONTROL_FLAG_REFRESH_EVENT, 0u);
  EXPECT_EQ((Refreshed->Flags & CONTROL_FLAG_REFRESH_MASK) >> 8, 15u);
  ASSERT_EQ(gRefreshEventCount, 1u);
  EXPECT_EQ(gRefreshEvents[0].Context->QuestionId, 2);
  PAGE_INFO *Map = PageTableGetRecord(2);
  EXPECT_EQ(Map->TitleStringId, 0x61);
  EXPECT_NE(Map->Flags & PAGE_FLAG_STANDARD_MAP, 0u);
}

TEST_F(IfrParseTest, EveryRefreshedQuestionKeepsItsEventAsTheListGrows) {
  constexpr int kQuestions = 40; // past several growths of the event list
  IfrBuilder B;
  B.FormSet(kFormSet, 1, 2).VarStore(kStore, 1, 64, "C");
  B.Form(1, 3);
  for (int Q = 0; Q < kQuestions; Q++) {
    B.Checkbox(4, 5, (uint16_t)(Q + 1), 1, (uint16_t)Q, 0, 0, true).RefreshId(kRefreshGroup).End();
  }
  B.End().End();
  ASSERT_EQ(ParseOne(B.Package()), EFI_SUCCESS);
  ASSERT_EQ(gRefreshEventCount, (UINTN)kQuestions);
  for (int Q = 0; Q < kQuestions; Q++) {
    EXPECT_NE(gRefreshEvents[Q].Event, nullptr);
    EXPECT_EQ(gRefreshEvents[Q].Context->QuestionId, Q + 1);
  }
}

// ---- a reset button's default class ---------------------------------------------------

class IfrDefaultsTest : public IfrParseTest {
protected:
  void SetUp() override {
    IfrParseTest::SetUp();
    ASSERT_EQ(sim::RuntimeInit(), EFI_SUCCESS);
  }
  void TearDown() override {
    VarCacheFree();
    VarCacheFreeNvramCopy();
    IfrParseTest::TearDown();
    sim::RuntimeShutdown();
  }
};

TEST_F(IfrDefaultsTest, PageLoadDefaultsByIdWritesTheEntriesOfThatClass) {
  IfrBuilder B;
  B.FormSet(kFormSet, 1, 2).VarStoreEfi(kEfiStore, 1, 7, 8, "EfiVar").Form(1, 3);
  B.OneOfOrNumeric(true, 4, 1, 1, 2, 0, EFI_IFR_NUMERIC_SIZE_2, 0, 999, 1);
  B.Default(0, EFI_IFR_TYPE_NUM_SIZE_16, 111);
  B.Default(0x0120, EFI_IFR_TYPE_NUM_SIZE_16, 222); // compared by its low byte
  B.End();
  B.Checkbox(5, 6, 2, 1, 5, 0, 0, true).Default(0x20, EFI_IFR_TYPE_BOOLEAN, 1).End();
  B.End().End();
  // Past the engine's fixed indexes, as the setup data places them.
  VARIABLE_INFO Reserved = {};
  Reserved.Flags = VARIABLE_FLAG_CACHE_ONLY;
  for (int I = 0; I < 56; I++) {
    ASSERT_EQ(VarTableAddEntry(&Reserved), EFI_SUCCESS);
  }
  ASSERT_EQ(ParseOne(B.Package()), EFI_SUCCESS);
  UINT32 Variable = Control(1, 0)->VariableIndex;
  ASSERT_GE(Variable, 56u);
  ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
  ASSERT_EQ(PageLoadDefaultsById(1, 0x20), EFI_SUCCESS);
  UINT8 Value[8] = {};
  ASSERT_EQ(VarCacheGetValue(Variable, 0, 6, Value, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Value[2] | Value[3] << 8, 222);
  EXPECT_EQ(Value[5], 1);
  ASSERT_EQ(PageLoadDefaultsById(1, 0), EFI_SUCCESS);
  ASSERT_EQ(VarCacheGetValue(Variable, 0, 6, Value, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Value[2] | Value[3] << 8, 111);
  EXPECT_EQ(Value[5], 1);                                 // the checkbox has no default of class 0
  EXPECT_EQ(PageLoadDefaultsById(0, 0), EFI_UNSUPPORTED); // the main page has no package list
  EXPECT_EQ(PageLoadDefaultsById(9, 0), EFI_UNSUPPORTED);
}

// ---- malformed packages --------------------------------------------------------------

struct MalformedCase {
  const char *Name;
  Bytes (*Build)();
};

void PrintTo(const MalformedCase &C, std::ostream *Os) {
  *Os << C.Name;
}

Bytes Good() {
  IfrBuilder B;
  B.FormSet(kFormSet, 1, 2).Form(1, 3).Checkbox(4, 5, 1, 0, 0, 0, 0).End().End();
  return B.Package();
}

Bytes Patched(size_t Offset, uint8_t Value) {
  Bytes P = Good();
  P[Offset] = Value;
  return P;
}

/// The good package with its header length made to cover N more or fewer bytes.
Bytes Resized(const Bytes &Body, int Delta) {
  Bytes P = Body;
  P.resize((size_t)((int)P.size() + Delta), 0);
  uint32_t Length = (uint32_t)P.size();
  P[0] = (uint8_t)Length;
  P[1] = (uint8_t)(Length >> 8);
  return P;
}

const MalformedCase kMalformed[] = {
    {"TruncatedOpcode", [] { return Resized(Good(), -8); }},
    {"HeaderCutShort", [] { return Resized(Good(), 1); }},
    {"ZeroLength", [] { return Patched(4 + 39 + 1, 0x80); }},
    {"OpcodeLongerThanPackage", [] { return Patched(4 + 39 + 6 + 1, 0x7F); }},
    {"CheckboxShorterThanItsLayout",
     [] {
       IfrBuilder B;
       B.FormSet(kFormSet, 1, 2).Form(1, 3).Op(EFI_IFR_CHECKBOX_OP, false, Bytes(8)).End().End();
       return B.Package();
     }},
    {"ScopeNeverClosed",
     [] {
       IfrBuilder B;
       B.FormSet(kFormSet, 1, 2).Form(1, 3).Checkbox(4, 5, 1, 0, 0, 0, 0).End();
       return B.Package();
     }},
    {"EndWithoutScope",
     [] {
       IfrBuilder B;
       B.FormSet(kFormSet, 1, 2).Form(1, 3).End().End().End();
       return B.Package();
     }},
    {"RefToMissingForm",
     [] {
       IfrBuilder B;
       B.FormSet(kFormSet, 1, 2).Form(1, 3).Ref(4, 1, 99).End().End();
       return B.Package();
     }},
    {"EndWithTheScopeFlag",
     [] {
       IfrBuilder B;
       B.FormSet(kFormSet, 1, 2).Form(1, 3).Raw({EFI_IFR_END_OP, 0x82}).End().End();
       return B.Package();
     }},
    {"FormInsideForm",
     [] {
       IfrBuilder B;
       B.FormSet(kFormSet, 1, 2).Form(1, 3).Form(2, 3).End().End().End();
       return B.Package();
     }},
    {"ScopesTooDeep",
     [] {
       IfrBuilder B;
       B.FormSet(kFormSet, 1, 2).Form(1, 3);
       for (int I = 0; I < IFR_MAX_SCOPE_DEPTH; I++) {
         B.SuppressIf();
       }
       for (int I = 0; I < IFR_MAX_SCOPE_DEPTH + 2; I++) {
         B.End();
       }
       return B.Package();
     }},
    {"ClassGuidsPastOpcode", [] { return Patched(4 + 22, 0x03); }},
    {"OptionValuePastOpcode",
     [] {
       IfrBuilder B;
       B.FormSet(kFormSet, 1, 2).Form(1, 3);
       B.OneOfOrNumeric(false, 4, 1, 0, 0, 0, 0, 0, 0, 0);
       B.Op(EFI_IFR_ONE_OF_OPTION_OP, false, {1, 0, 0, EFI_IFR_TYPE_NUM_SIZE_64, 1});
       B.End().End().End();
       return B.Package();
     }},
    {"VarstoreNameUnterminated",
     [] {
       IfrBuilder B;
       B.FormSet(kFormSet, 1, 2);
       Bytes Store(21, 'A');
       B.Op(EFI_IFR_VARSTORE_OP, false, Store);
       B.Form(1, 3).End().End();
       return B.Package();
     }},
};

class IfrMalformed : public IfrParseTest, public testing::WithParamInterface<MalformedCase> {};

TEST_P(IfrMalformed, IsRefusedAndBuildsNothing) {
  UsePackages({GetParam().Build(), Good()});
  EXPECT_EQ(ParseRow(0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gFormSetTable[0].Parsed, 0);
  EXPECT_EQ(gPageOffsetBuilder.Buffer, nullptr);
  EXPECT_EQ(gVariableOffsetBuilder.Buffer, nullptr);
  EXPECT_EQ(gControlAreaCapacity, 0u);
  // The rest of the database still parses.
  ASSERT_EQ(ParseRow(1), EFI_SUCCESS);
  Assemble();
  EXPECT_EQ(PageTableGetCount(), 2u);
  EXPECT_EQ((UINT64)PageTableGetRecord(1)->HiiHandle, kHandleB);
}

INSTANTIATE_TEST_SUITE_P(Table, IfrMalformed, testing::ValuesIn(kMalformed),
                         [](const auto &Info) { return Info.param.Name; });

TEST_F(IfrParseTest, TheCheckBoundsThePackageByItsBufferAndNamesTheFault) {
  Bytes Package = Good();
  IFR_CHECK_RESULT Result;
  ASSERT_EQ(IfrCheckFormsPackage(Package.data(), Package.size(), &Result), EFI_SUCCESS);
  EXPECT_EQ(Result.FormSets, 1u);
  EXPECT_EQ(Result.Forms, 1u);
  EXPECT_EQ(Result.Questions, 1u);
  // The header claims more than the buffer holds.
  EXPECT_EQ(IfrCheckFormsPackage(Package.data(), Package.size() - 1, &Result),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Result.Fault, (UINT32)IfrFaultPackageLength);
  Package[3] = EFI_HII_PACKAGE_STRINGS;
  EXPECT_EQ(IfrCheckFormsPackage(Package.data(), Package.size(), &Result), EFI_UNSUPPORTED);
  EXPECT_EQ(IfrCheckFormsPackage(nullptr, 4, &Result), EFI_INVALID_PARAMETER);
  // The fault and where it is: the FORM's zero length.
  Bytes Zero = Patched(4 + 39 + 1, 0x80);
  ASSERT_EQ(IfrCheckFormsPackage(Zero.data(), Zero.size(), &Result), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Result.Fault, (UINT32)IfrFaultLengthTooSmall);
  EXPECT_EQ(Result.FaultOffset, 4u + 39);
  EXPECT_STREQ(IfrFaultText(Result.Fault), "opcode length below 2");
}

TEST_F(IfrParseTest, UnknownOpcodesAreSkippedByTheirLength) {
  IfrBuilder B;
  // The unknown opcode's bytes look like an END and a scope; skipping by length ignores them.
  B.FormSet(kFormSet, 1, 2).Form(1, 3).Op(0x7E, false, {0x29, 0x02, 0x0A, 0x82});
  B.Text(4, 0, 0).End().End();
  ASSERT_EQ(ParseOne(B.Package()), EFI_SUCCESS);
  ASSERT_EQ(PageTableGetRecord(1)->ControlCount, 1u);
  EXPECT_EQ(Control(1, 0)->ControlType, 0x03);
}

TEST_F(IfrParseTest, ValueToBytesFollowsTheTypeSizes) {
  const UINT8 Value[22] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  struct {
    UINT8 Type;
    UINTN Size;
  } const kCases[] = {{EFI_IFR_TYPE_NUM_SIZE_8, 1},  {EFI_IFR_TYPE_NUM_SIZE_16, 2},
                      {EFI_IFR_TYPE_NUM_SIZE_32, 4}, {EFI_IFR_TYPE_NUM_SIZE_64, 8},
                      {EFI_IFR_TYPE_BOOLEAN, 1},     {EFI_IFR_TYPE_TIME, 3},
                      {EFI_IFR_TYPE_DATE, 4},        {EFI_IFR_TYPE_STRING, 2},
                      {EFI_IFR_TYPE_UNDEFINED, 0},   {EFI_IFR_TYPE_ACTION, 0}};
  for (const auto &C : kCases) {
    UINT8 Bytes[22] = {0xEE};
    UINTN Size = 5;
    IfrValueToBytes(C.Type, Value, &Size, Bytes, nullptr);
    EXPECT_EQ(Size, C.Size) << (int)C.Type;
    EXPECT_EQ(std::memcmp(Bytes, Value, Size), 0);
  }
  UINT8 Bytes[22] = {};
  UINTN Size = 5; // buffers and references take the caller's size
  IfrValueToBytes(EFI_IFR_TYPE_BUFFER, Value, &Size, Bytes, nullptr);
  EXPECT_EQ(Size, 5u);
  EXPECT_EQ(std::memcmp(Bytes, Value, 5), 0);
}

// ---- one record, whichever way its scope is read -----------------------------------

/// A question written into a form of its own, after a buffer varstore of id 1.
struct QuestionCase {
  const char *Name;
  void (*Write)(IfrBuilder &B);
};

const QuestionCase kQuestions[] = {
    {"CheckboxOfBothFlags",
     [](IfrBuilder &B) {
       B.Checkbox(0x40, 0x41, 2, 1, 2, 0x01,
                  EFI_IFR_CHECKBOX_DEFAULT | EFI_IFR_CHECKBOX_DEFAULT_MFG);
     }},
    {"CheckboxFlagBesideAStandardDefault",
     [](IfrBuilder &B) {
       B.Checkbox(0x40, 0x41, 2, 1, 2, 0, EFI_IFR_CHECKBOX_DEFAULT_MFG, true);
       B.Default(0, EFI_IFR_TYPE_BOOLEAN, 1).End();
     }},
    {"CheckboxWithoutDefaults", [](IfrBuilder &B) { B.Checkbox(0x40, 0x41, 2, 1, 2, 0, 0); }},
    {"OneOfFlaggedOptionsBesideTheUefiManufacturingDefault",
     [](IfrBuilder &B) {
       B.OneOfOrNumeric(false, 0x30, 1, 1, 0, 0x04, EFI_IFR_NUMERIC_SIZE_2, 0, 0, 0);
       B.Option(0x31, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_16, 7);
       B.Option(0x32, EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_16, 9);
       B.Default(EFI_HII_DEFAULT_CLASS_MANUFACTURING, EFI_IFR_TYPE_NUM_SIZE_16, 3).End();
     }},
    {"OneOfOfAStringOptionInEightBytes",
     [](IfrBuilder &B) {
       B.OneOfOrNumeric(false, 0x30, 1, 1, 0, 0, EFI_IFR_NUMERIC_SIZE_8, 0, 0, 0);
       B.Option(0x31, 0, EFI_IFR_TYPE_NUM_SIZE_64, 1);
       B.Option(0x32, EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_STRING,
                0x55AA);
       B.End();
     }},
    {"NumericDefaultsWiderAndNarrowerThanItsValue",
     [](IfrBuilder &B) {
       B.OneOfOrNumeric(true, 0x50, 3, 1, 4, 0x14, EFI_IFR_NUMERIC_SIZE_4, 1, 100, 1);
       B.Default(0, EFI_IFR_TYPE_NUM_SIZE_64, 0x1122334455667788ull);
       B.Default(IFR_DEFAULT_ID_MANUFACTURING, EFI_IFR_TYPE_NUM_SIZE_16, 0xABCD);
       B.Default(7, EFI_IFR_TYPE_NUM_SIZE_8, 0x5A).End();
     }},
    {"OneOfLastDefaultWiderThanItsValue",
     [](IfrBuilder &B) {
       B.OneOfOrNumeric(false, 0x30, 1, 1, 0, 0, EFI_IFR_NUMERIC_SIZE_1, 0, 0, 0);
       B.Option(0x31, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1);
       B.Default(IFR_DEFAULT_ID_MANUFACTURING, EFI_IFR_TYPE_NUM_SIZE_64, 0x8877665544332211ull);
       B.End();
     }},
    {"NumericOfMoreDefaultsThanAreNoted",
     [](IfrBuilder &B) {
       B.OneOfOrNumeric(true, 0x50, 3, 1, 4, 0, EFI_IFR_NUMERIC_SIZE_1, 0, 200, 1);
       for (uint16_t Id = 0; Id < 10; Id++) {
         B.Default(Id, EFI_IFR_TYPE_NUM_SIZE_8, 10 + Id);
       }
       B.End();
     }},
    {"NumericDefaultByAnExpression",
     [](IfrBuilder &B) {
       B.OneOfOrNumeric(true, 0x50, 3, 1, 4, 0, EFI_IFR_NUMERIC_SIZE_1, 0, 200, 1);
       B.DefaultExpression(0, EFI_IFR_TYPE_NUM_SIZE_8, 7).End();
     }},
    {"NumericWithAFlaggedOption",
     [](IfrBuilder &B) {
       B.OneOfOrNumeric(true, 0x50, 3, 1, 4, 0, EFI_IFR_NUMERIC_SIZE_2, 0, 200, 1);
       B.Option(0x31, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_16, 5).End();
     }},
    {"OneOfWithALockAndARefresh",
     [](IfrBuilder &B) {
       B.OneOfOrNumeric(false, 0x30, 1, 1, 0, 0, EFI_IFR_NUMERIC_SIZE_1, 0, 0, 0);
       B.Op(EFI_IFR_LOCKED_OP, false).Refresh(2);
       B.Option(0x31, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 1).End();
     }},
};

class IfrQuestionScope : public IfrParseTest, public testing::WithParamInterface<QuestionCase> {};

// A checked package's questions are read by a shorter scan than the bytes
// IfrParseOpcodes is given; both must build the same record.
TEST_P(IfrQuestionScope, BuildsTheSameRecordCheckedAndUnchecked) {
  IfrBuilder B;
  B.FormSet(kFormSet, 0x10, 0x11);
  B.DefaultStore(0x12, 0).DefaultStore(0x13, IFR_DEFAULT_ID_MANUFACTURING);
  B.VarStore(kStore, 1, 64, "Config");
  B.Form(1, 0x20);
  GetParam().Write(B);
  B.End().End();
  Bytes Built = B.Package();
  ASSERT_EQ(ParseOne(Built), EFI_SUCCESS);
  ASSERT_EQ(PageTableGetRecord(1)->ControlCount, 1u);
  CONTROL_INFO *Checked = Control(1, 0);
  const UINT8 *First = reinterpret_cast<const UINT8 *>(Checked);
  std::vector<UINT8> FromChecked(First, First + ControlGetRecordSize(Checked));
  // The padding up to the next record's 8-byte step is zero, whatever the record's values.
  for (size_t At = FromChecked.size(); At % CONTROL_INFO_ALIGNMENT != 0; At++) {
    EXPECT_EQ(First[At], 0u) << "padding byte " << At;
  }

  const UINT8 *Form = Package(0) + 4;
  while (Form[0] != EFI_IFR_FORM_OP) {
    Form += Form[1] & 0x7F;
  }
  TABLE_BUILDER Page = {};
  PAGE_INFO Head = {};
  Head.PageIndex = Checked->PageIndex;
  ASSERT_EQ(BuilderAppend(&Page, &Head, sizeof(Head)), EFI_SUCCESS);
  UINTN Length = Built.size() - (UINTN)(Form - Package(0));
  EXPECT_GT(IfrParseOpcodes((EFI_HII_HANDLE)(UINTN)kHandleA, Form, Length, &Page), 0u);
  ASSERT_EQ(reinterpret_cast<PAGE_INFO *>(Page.Buffer)->ControlCount, 1u);
  const UINT8 *Second = gControlArea + BuilderU32(&Page, sizeof(PAGE_INFO));
  std::vector<UINT8> FromUnchecked(
      Second, Second + ControlGetRecordSize(reinterpret_cast<const CONTROL_INFO *>(Second)));
  BuilderFree(&Page);
  // Only the form set's parse maps its varstores; every other byte must agree.
  const size_t Variable = offsetof(CONTROL_INFO, VariableIndex);
  std::memset(FromChecked.data() + Variable, 0, 4);
  std::memset(FromUnchecked.data() + Variable, 0, 4);
  EXPECT_EQ(FromChecked, FromUnchecked);
}

INSTANTIATE_TEST_SUITE_P(Table, IfrQuestionScope, testing::ValuesIn(kQuestions),
                         [](const auto &Info) { return Info.param.Name; });

} // namespace
