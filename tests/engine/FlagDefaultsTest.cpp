// Defaults that a one-of's options (flags DEFAULT and MANUFACTURING) and a
// checkbox's default flags give, through both ways a default reaches the
// cache: the default images that load-defaults copies (F9 and the
// manufacturing defaults), and a reset button's DefaultId. A DEFAULT opcode
// of a class outranks the flags wherever it stands in the question's scope.
// Over the default board's own forms and a small form set of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/vars/Defaults.h"
#include "engine/expr/Expression.h"
#include "engine/ifr/FormSetLoad.h"
#include "engine/HiiHelpers.h"
#include "engine/ifr/Ifr.h"
#include "engine/vars/Save.h"
#include "engine/setupdata/SetupData.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "sim/board/PlatformSetup.h"
#include "sim/board/forms/BoardStrings.h"
#include "sim/hii/PackageBuilder.h"
#include "tests/support/BoardSetupData.h"
#include "tests/engine/SupportFixture.h"
#include "tests/support/EngineFixture.h"
#include "tools/vfrc/VfrCompiler.h"

namespace engine_test {
namespace {

constexpr EFI_GUID kFlagsFormSet = {0x0F1A6DEF, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kFlagsVarGuid = {0x0F1A6DEF, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};

// Prompts name the questions of the form set below.
constexpr UINT16 kOnlyFlags = 10, kEarlyDefault = 11, kLateMfgDefault = 12, kBox = 13,
                 kNoFlags = 14, kList = 15;

// No defaultstore is declared, so MANUFACTURING is the UEFI id 0x0001 here.
const char *const kFlagsVfr = R"(
typedef struct {
  UINT8 OnlyFlags;
  UINT8 Early;
  UINT8 Late;
  UINT8 Box;
  UINT8 NoFlags;
  UINT8 List[3];
} FLAG_DEFAULTS;
formset guid = {0x0F1A6DEF, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}}, title = 1, help = 1,
  efivarstore FLAG_DEFAULTS, attribute = 0x7, name = FlagDefaults,
    guid = {0x0F1A6DEF, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
  form formid = 1, title = 1;
    oneof varid = FlagDefaults.OnlyFlags, prompt = 10, help = 2,
      option text = 3, value = 1, flags = MANUFACTURING;
      option text = 3, value = 2, flags = DEFAULT;
      option text = 3, value = 3;
    endoneof;
    oneof varid = FlagDefaults.Early, prompt = 11, help = 2,
      default = 3,
      option text = 3, value = 1, flags = DEFAULT | MANUFACTURING;
      option text = 3, value = 3;
    endoneof;
    oneof varid = FlagDefaults.Late, prompt = 12, help = 2,
      option text = 3, value = 1, flags = DEFAULT | MANUFACTURING;
      option text = 3, value = 2;
      default = 2, defaultstore = MANUFACTURING,
    endoneof;
    checkbox varid = FlagDefaults.Box, prompt = 13, help = 2, flags = CHECKBOX_DEFAULT_MFG,
    endcheckbox;
    oneof varid = FlagDefaults.NoFlags, prompt = 14, help = 2,
      option text = 3, value = 4;
      option text = 3, value = 5;
    endoneof;
    orderedlist varid = FlagDefaults.List, prompt = 15, help = 2,
      option text = 3, value = 1, flags = DEFAULT;
      option text = 3, value = 2;
      option text = 3, value = 3;
    endlist;
    resetbutton defaultstore = STANDARD, prompt = 16, help = 2,
    endresetbutton;
    resetbutton defaultstore = MANUFACTURING, prompt = 17, help = 2,
    endresetbutton;
  endform;
endformset;
)";

class FlagDefaultsTest : public support::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(LoadBoardSetupData(&Blob));
  }

  void TearDown() override {
    SaveSetServices(nullptr);
    VarDefaultsFree();
    if (Added != nullptr) {
      gHiiDatabase->RemovePackageList(gHiiDatabase, Added);
    }
    ExprStacksFree();
    FormSetLoadCleanup();
    EngineTest::TearDown();
  }

  /// Publishes the form set above, its variable holding 0x77 in every byte.
  void AddFlagsFormSet() {
    ASSERT_EQ(sim::PutVariable(u"FlagDefaults", kFlagsVarGuid, 7, std::vector<uint8_t>(8, 0x77)),
              EFI_SUCCESS);
    vfrc::VfrOptions Options;
    std::vector<uint8_t> Forms = vfrc::CompileVfr(kFlagsVfr, "flags.vfr", Options);
    std::vector<uint8_t> List = sim::BuildPackageList(
        kFlagsFormSet, {sim::BuildStringPackage("en-US", {{1, u"Flags"}, {2, u"Help"}}), Forms});
    ASSERT_EQ(gHiiDatabase->NewPackageList(
                  gHiiDatabase, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                  nullptr, &Added),
              EFI_SUCCESS);
  }

  /// Loads the form sets, the cache and both default images.
  void Load() {
    ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
    ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
    ASSERT_EQ(VarCacheBuildDefaults(), EFI_SUCCESS);
  }

  /// The first control of a package list's pages that Match accepts.
  template <typename MatchFn>
  static CONTROL_INFO *FirstControl(EFI_HII_HANDLE Handle, MatchFn Match) {
    for (UINT32 I = 0; I < PageTableGetCount(); I++) {
      PAGE_INFO *Page = PageTableGetRecord(I);
      if (Page == nullptr || Page->HiiHandle != (UINT64)(UINTN)Handle) {
        continue;
      }
      for (UINT32 C = 0; C < Page->ControlCount; C++) {
        CONTROL_INFO *Info = PageGetControl(Page, C);
        if (Match(Info)) {
          return Info;
        }
      }
    }
    return nullptr;
  }

  /// The control of a package list's pages with the prompt (or type, for prompt 0).
  static CONTROL_INFO *Find(EFI_HII_HANDLE Handle, UINT16 Prompt, UINT16 Type = 0) {
    return FirstControl(Handle, [&](const CONTROL_INFO *Info) {
      return Info->Opcode != 0 && (Prompt == 0 || Info->PromptStringId == Prompt) &&
             (Type == 0 || Info->ControlType == Type);
    });
  }

  /// The reset button of the page whose DefaultId is Id.
  static CONTROL_INFO *ResetButton(EFI_HII_HANDLE Handle, UINT16 Id) {
    return FirstControl(Handle, [&](const CONTROL_INFO *Info) {
      const UINT8 *Op = reinterpret_cast<const UINT8 *>((UINTN)Info->Opcode);
      return Info->ControlType == CONTROL_TYPE_RESET_BUTTON && Op != nullptr &&
             (UINT16)(Op[6] | Op[7] << 8) == Id;
    });
  }

  static UINTN Offset(const CONTROL_INFO *Info) {
    return IfrGetVarOffset(reinterpret_cast<const UINT8 *>((UINTN)Info->Opcode));
  }

  static uint8_t Cached(const CONTROL_INFO *Info) {
    uint8_t Value = 0xEE;
    EXPECT_EQ(VarCacheGetValue(Info->VariableIndex, Offset(Info), 1, &Value, FALSE), EFI_SUCCESS);
    return Value;
  }

  static void Set(const CONTROL_INFO *Info, uint8_t Value) {
    ASSERT_EQ(VarCacheSetValue(Info->VariableIndex, Offset(Info), 1, &Value), EFI_SUCCESS);
  }

  static uint8_t Image(const VAR_CACHE_ENTRY *Array, const CONTROL_INFO *Info) {
    const VAR_CACHE_ENTRY &E = Array[Info->VariableIndex];
    EXPECT_GT(E.Size, Offset(Info));
    return E.Size > Offset(Info) ? static_cast<const uint8_t *>(E.Buffer)[Offset(Info)] : 0xEE;
  }

  /// {DefaultId, first value byte} of each default entry of the control.
  static std::vector<std::pair<UINT16, UINT8>> Entries(CONTROL_INFO *Info) {
    std::vector<std::pair<UINT16, UINT8>> Out;
    const UINT8 *E = ControlGetStdDefault(Info) + Info->DefaultSize;
    for (UINT8 K = 0; K < Info->DefaultCount; K++, E += 2 + Info->DefaultSize) {
      Out.push_back({(UINT16)(E[0] | E[1] << 8), E[2]});
    }
    return Out;
  }

  EFI_HII_HANDLE Added = nullptr;
};

using Entry = std::pair<UINT16, UINT8>;

TEST_F(FlagDefaultsTest, FlagsGiveTheClassesNoDefaultOpcodeGives) {
  AddFlagsFormSet();
  Load();
  struct Row {
    UINT16 Prompt;
    UINT8 Std;
    UINT8 Mfg;
    std::vector<Entry> Entries; // DEFAULT opcodes' first, then the flags'
  };
  const Row kRows[] = {
      {kOnlyFlags, 2, 1, {{0x0000, 2}, {0x0020, 1}, {0x0001, 1}}},
      // The DEFAULT stands before the flagged option and still wins the standard class.
      {kEarlyDefault, 3, 1, {{0x0000, 3}, {0x0020, 1}, {0x0001, 1}}},
      // A DEFAULT of store 0x0001 gives no flag entry of that id; the engine's 0x20 stays.
      {kLateMfgDefault, 1, 1, {{0x0001, 2}, {0x0000, 1}, {0x0020, 1}}},
      // One checkbox flag gives both classes: the other is unchecked.
      {kBox, 0, 1, {{0x0000, 0}, {0x0020, 1}, {0x0001, 1}}},
      {kNoFlags, 0, 0, {}},
  };
  for (const Row &R : kRows) {
    SCOPED_TRACE(R.Prompt);
    CONTROL_INFO *Info = Find(Added, R.Prompt);
    ASSERT_NE(Info, nullptr);
    if (R.Prompt == kNoFlags) {
      EXPECT_EQ(Info->DefaultSize, 1); // the one-of's width, zero defaults
    }
    EXPECT_EQ(ControlGetStdDefault(Info)[0], R.Std);
    EXPECT_EQ(ControlGetMfgDefault(Info)[0], R.Mfg);
    EXPECT_EQ(Entries(Info), R.Entries);
    EXPECT_EQ(ControlGetRecordSize(Info), CONTROL_INFO_SIZE(Info->DefaultSize, R.Entries.size()));
  }
  // One flagged option is no order: an ordered list takes no default from it.
  CONTROL_INFO *List = Find(Added, kList);
  ASSERT_NE(List, nullptr);
  EXPECT_EQ(List->DefaultSize, 3);
  EXPECT_EQ(List->DefaultCount, 0);
  EXPECT_EQ(ControlGetStdDefault(List)[0], 0);

  // Both default images carry the classes.
  CONTROL_INFO *Only = Find(Added, kOnlyFlags);
  CONTROL_INFO *Box = Find(Added, kBox);
  EXPECT_EQ(Image(gStdDefaults, Only), 2);
  EXPECT_EQ(Image(gMfgDefaults, Only), 1);
  EXPECT_EQ(Image(gStdDefaults, Box), 0);
  EXPECT_EQ(Image(gMfgDefaults, Box), 1);
}

TEST_F(FlagDefaultsTest, LoadDefaultsAndResetButtonsLoadWhatTheFlagsGive) {
  AddFlagsFormSet();
  Load();
  CONTROL_INFO *Only = Find(Added, kOnlyFlags);
  CONTROL_INFO *Early = Find(Added, kEarlyDefault);
  CONTROL_INFO *Late = Find(Added, kLateMfgDefault);
  CONTROL_INFO *Box = Find(Added, kBox);
  CONTROL_INFO *StdButton = ResetButton(Added, EFI_HII_DEFAULT_CLASS_STANDARD);
  CONTROL_INFO *MfgButton = ResetButton(Added, EFI_HII_DEFAULT_CLASS_MANUFACTURING);
  ASSERT_TRUE(Only && Early && Late && Box && StdButton && MfgButton);
  const CONTROL_INFO *All[] = {Only, Early, Late, Box};
  auto Scramble = [&] {
    for (const CONTROL_INFO *Info : All) {
      Set(Info, 0x55);
    }
  };
  auto Values = [&] {
    std::vector<uint8_t> V;
    for (const CONTROL_INFO *Info : All) {
      V.push_back(Cached(Info));
    }
    return V;
  };

  // F9 and the manufacturing defaults.
  Scramble();
  ASSERT_EQ(VarCacheLoadDefaults(gStdDefaults, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Values(), (std::vector<uint8_t>{2, 3, 1, 0}));
  Scramble();
  ASSERT_EQ(VarCacheLoadDefaults(gMfgDefaults, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Values(), (std::vector<uint8_t>{1, 1, 1, 1}));

  // The form set's reset buttons (0x0000 and the UEFI manufacturing id 0x0001).
  Scramble();
  ASSERT_EQ(PageLoadDefaultsById(StdButton->PageIndex, EFI_HII_DEFAULT_CLASS_STANDARD),
            EFI_SUCCESS);
  EXPECT_EQ(Values(), (std::vector<uint8_t>{2, 3, 1, 0}));
  Scramble();
  ASSERT_EQ(PageLoadDefaultsById(MfgButton->PageIndex, EFI_HII_DEFAULT_CLASS_MANUFACTURING),
            EFI_SUCCESS);
  // Late: its DEFAULT of store 0x0001 (2) outranks its flagged option.
  EXPECT_EQ(Values(), (std::vector<uint8_t>{1, 1, 2, 1}));
  // The engine's manufacturing id, as the board's buttons send it.
  Scramble();
  ASSERT_EQ(PageLoadDefaultsById(MfgButton->PageIndex, IFR_DEFAULT_ID_MANUFACTURING), EFI_SUCCESS);
  EXPECT_EQ(Values(), (std::vector<uint8_t>{1, 1, 1, 1}));
}

// The board's own forms: RGB LED (Advanced) has MANUFACTURING on "Disabled"
// (0) and DEFAULT on "Enabled" (1); CPPC (CPU) is a checkbox with only
// CHECKBOX_DEFAULT; the network setting of the tool page takes both classes
// from its first option (0), and the page's reset button sends the board's
// manufacturing store 0x20. RGB LED and the network setting are in the
// board's "Setup", which the parser puts at variable index 25, one of the
// engine's counter indexes that the board's setup data leaves free.
TEST_F(FlagDefaultsTest, TheBoardsOptionFlagsReachEveryWayOfLoadingDefaults) {
  Load();
  EFI_HII_HANDLE Board = sim::PlatformSetupHiiHandle();
  CONTROL_INFO *Rgb = Find(Board, STR_RGB_LED, CONTROL_TYPE_ONE_OF);
  CONTROL_INFO *Cppc = Find(Board, STR_CPPC, CONTROL_TYPE_CHECKBOX);
  CONTROL_INFO *Network = Find(Board, STR_NETWORK_CFG, CONTROL_TYPE_ONE_OF);
  CONTROL_INFO *Button = ResetButton(Board, IFR_DEFAULT_ID_MANUFACTURING);
  ASSERT_TRUE(Rgb && Cppc && Network && Button);
  ASSERT_EQ(Button->PageIndex, Network->PageIndex) << "the tool page's button";

  Set(Rgb, 7);
  Set(Cppc, 7);
  ASSERT_EQ(VarCacheLoadDefaults(gMfgDefaults, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Cached(Rgb), 0);
  EXPECT_EQ(Cached(Cppc), 0);
  ASSERT_EQ(VarCacheLoadDefaults(gStdDefaults, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Cached(Rgb), 1);
  EXPECT_EQ(Cached(Cppc), 1);

  // The tool page's button loads its own page's question only.
  Set(Network, 1);
  Set(Rgb, 7);
  ASSERT_EQ(PageLoadDefaultsById(Button->PageIndex, IFR_DEFAULT_ID_MANUFACTURING), EFI_SUCCESS);
  EXPECT_EQ(Cached(Network), 0);
  EXPECT_EQ(Cached(Rgb), 7);
  // Its store on the other pages: the manufacturing class of each question.
  ASSERT_EQ(PageLoadDefaultsById(Rgb->PageIndex, IFR_DEFAULT_ID_MANUFACTURING), EFI_SUCCESS);
  ASSERT_EQ(PageLoadDefaultsById(Cppc->PageIndex, IFR_DEFAULT_ID_MANUFACTURING), EFI_SUCCESS);
  EXPECT_EQ(Cached(Rgb), 0);
  EXPECT_EQ(Cached(Cppc), 0);
  ASSERT_EQ(PageLoadDefaultsById(Rgb->PageIndex, EFI_HII_DEFAULT_CLASS_STANDARD), EFI_SUCCESS);
  EXPECT_EQ(Cached(Rgb), 1);
}

} // namespace
} // namespace engine_test
