// A question whose VarStoreId names no varstore of its form set has no
// store: the parser gives it no variable, and every road that reads or
// writes a question's value refuses it instead of landing in variable 0 (the
// driver's callback and its write-back, expression GET/SET and question
// values, a reset button's defaults, load-defaults, the password store).
// One small form set over the default board's setup data, parsed from the
// HII database, with its questions' VarStoreId bent to an undeclared id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/expr/Callbacks.h"
#include "engine/vars/Defaults.h"
#include "engine/expr/Expression.h"
#include "engine/ifr/FormSetLoad.h"
#include "engine/HiiHelpers.h"
#include "engine/ifr/Ifr.h"
#include "engine/ifr/IfrCheck.h"
#include "engine/vars/Save.h"
#include "engine/setupdata/SetupData.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "engine/ui/Password.h"
#include "sim/hii/PackageBuilder.h"
#include "tests/support/BoardSetupData.h"
#include "tests/engine/SupportFixture.h"
#include "tools/vfrc/VfrCompiler.h"

namespace engine_test {
namespace {

// This GUID is spelled out again in the VFR text below. The package list is built under this
// constant while the form set opcode carries the text's copy, so the two have to change together.
constexpr EFI_GUID kNoneFormSet = {0x0A0E0001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 9}};
// Matches the efivarstore's GUID in the VFR text, so the variable stored in SetUp under this GUID
// is the one the form set declares.
constexpr EFI_GUID kNoneVarGuid = {0x0A0E0001, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 9}};
// The same numbers stand as questionid values in the VFR text. BendVarStore and Question find the
// opcodes and controls by them. Kept is the control case and is not bent.
constexpr UINT16 kKeptId = 0x200, kLostChoice = 0x201, kLostPassword = 0x202, kLostBox = 0x203;
constexpr UINT16 kUndeclared = 0x77;

// Kept is the question that stays bound to NoneVars. The lost ones have defaults other than zero
// (Choice 5, Box checked), so a default written for one of them carries a value that differs from
// the zeros SetUp stores. INTERACTIVE gives Choice and Secret the callback flag.
const char *const kNoneVfr = R"(
typedef struct {
  UINT8 Kept;
  UINT8 Choice;
  UINT8 Box;
  UINT8 Pad;
  CHAR16 Secret[20];
} NONE_VARS;
formset guid = {0x0A0E0001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 9}}, title = 1, help = 1,
  efivarstore NONE_VARS, attribute = 0x7, name = NoneVars,
    guid = {0x0A0E0001, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 9}};
  form formid = 1, title = 1;
    oneof varid = NoneVars.Kept, questionid = 0x200, prompt = 2, help = 2,
      option text = 3, value = 1, flags = DEFAULT;
      option text = 3, value = 2;
    endoneof;
    oneof varid = NoneVars.Choice, questionid = 0x201, prompt = 2, help = 2, flags = INTERACTIVE,
      option text = 3, value = 1;
      option text = 3, value = 5, flags = DEFAULT;
    endoneof;
    password varid = NoneVars.Secret, questionid = 0x202, prompt = 2, help = 2,
      flags = INTERACTIVE, minsize = 1, maxsize = 20,
    endpassword;
    checkbox varid = NoneVars.Box, questionid = 0x203, prompt = 2, help = 2,
      flags = CHECKBOX_DEFAULT,
    endcheckbox;
    resetbutton defaultstore = STANDARD, prompt = 4, help = 2,
    endresetbutton;
  endform;
endformset;
)";

// SetUp sets this back to zero, so a count belongs to one test alone.
int gDriverCalls = 0;

// Answers success and changes the value, so an engine that did call the driver would show it
// twice: in the count and in the bytes written back.
EFI_STATUS EFIAPI CountingCallback(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, IN EFI_BROWSER_ACTION,
                                   IN EFI_QUESTION_ID, IN UINT8, IN OUT EFI_IFR_TYPE_VALUE *Value,
                                   OUT EFI_BROWSER_ACTION_REQUEST *) {
  gDriverCalls++;
  if (Value != nullptr) {
    Value->u8 = 9; // what a driver would have the engine write back
  }
  return EFI_SUCCESS;
}

// The driver answers no configuration requests. NoneVars is an efivarstore, so its bytes come from
// the variable SetUp stores and not from here.
EFI_STATUS EFIAPI NoConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, IN CONST EFI_STRING,
                           OUT EFI_STRING *, OUT EFI_STRING *) {
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI NoRoute(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, IN CONST EFI_STRING,
                          OUT EFI_STRING *) {
  return EFI_NOT_FOUND;
}

// Initialized by position, in the protocol's member order: ExtractConfig, RouteConfig, Callback.
EFI_HII_CONFIG_ACCESS_PROTOCOL mAccess = {NoConfig, NoRoute, CountingCallback};

/// Sets the VarStoreId (question header, offset 8) of the questions named.
void BendVarStore(std::vector<uint8_t> &Package, const std::vector<UINT16> &Questions) {
  // Opcodes start after the 4-byte package header. Each round needs at least the two bytes of an
  // opcode header, which hold the opcode and its length.
  for (size_t At = 4; At + 2 <= Package.size();) {
    uint8_t *Op = Package.data() + At;
    // The top bit of the length byte marks an opened scope and is not part of the length: 0x8E is
    // a 14-byte opcode with a scope.
    size_t Length = Op[1] & 0x7F;
    // A length of 0 would leave At where it is and loop forever.
    if (Length < 2) {
      break;
    }
    // Twelve bytes cover the question id at 6, the varstore id at 8 and the offset at 10.
    // References are passed over whatever their id.
    if (Length >= 12 && Op[0] != EFI_IFR_REF_OP) {
      // The id is stored low byte first: bytes 01 02 give 0x201.
      UINT16 Question = (UINT16)(Op[6] | Op[7] << 8);
      for (UINT16 Wanted : Questions) {
        if (IfrIsQuestionOpcode(Op[0]) && Question == Wanted) {
          Op[8] = (uint8_t)kUndeclared;
          Op[9] = (uint8_t)(kUndeclared >> 8);
        }
      }
    }
    // Stepping by length alone walks nested scopes as one flat run, so questions inside the form
    // are reached without tracking END opcodes.
    At += Length;
  }
}

class VarstoreNoneTest : public SupportTest {
protected:
  // The order matters: the forms and the variable must exist before FormSetsLoadAll and
  // VarCacheLoad read them, and the defaults are built over the loaded tables.
  void SetUp() override {
    SupportTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(LoadBoardSetupData(&Blob));
    gDriverCalls = 0;
    // Driver is still null here, which makes the boot service create a new handle and return it.
    // The package list is then registered for that handle.
    ASSERT_EQ(Bs->InstallProtocolInterface(&Driver, &gEfiHiiConfigAccessProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &mAccess),
              EFI_SUCCESS);
    vfrc::VfrOptions Options;
    std::vector<uint8_t> Forms = vfrc::CompileVfr(kNoneVfr, "none.vfr", Options);
    // Bent in the compiled bytes, because the VFR text can only bind a question to a varstore it
    // declares. This must come before BuildPackageList takes the package.
    BendVarStore(Forms, {kLostChoice, kLostPassword, kLostBox});
    std::vector<uint8_t> List = sim::BuildPackageList(
        kNoneFormSet, {sim::BuildStringPackage("en-US", {{1, u"None"}, {2, u"Help"}}), Forms});
    ASSERT_EQ(gHiiDatabase->NewPackageList(
                  gHiiDatabase, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                  Driver, &Added),
              EFI_SUCCESS);
    // 44 bytes is the size of NONE_VARS: four UINT8 fields and 20 CHAR16 of 2 bytes. Attribute 7
    // repeats the VFR's 0x7.
    ASSERT_EQ(sim::PutVariable(u"NoneVars", kNoneVarGuid, 7, std::vector<uint8_t>(44, 0)),
              EFI_SUCCESS);
    ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
    ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
    ASSERT_EQ(VarCacheBuildDefaults(), EFI_SUCCESS);
    // The baseline is taken last, so loading and building defaults are not mistaken for a stray
    // write by a test.
    Variable0 = Entry(0);
  }

  // GoogleTest runs this even when an assertion stopped SetUp halfway, hence the test on Added.
  // The forms leave the database before the driver's protocol is taken off its handle.
  void TearDown() override {
    VarDefaultsFree();
    VarCacheFree();
    VarCacheFreeNvramCopy();
    if (Added != nullptr) {
      gHiiDatabase->RemovePackageList(gHiiDatabase, Added);
    }
    Bs->UninstallProtocolInterface(Driver, &gEfiHiiConfigAccessProtocolGuid, &mAccess);
    ExprStacksFree();
    FormSetLoadCleanup();
    SetupDataFree();
    gPageArea = nullptr;
    SupportTest::TearDown();
  }

  // Returns a copy, so a snapshot stays as it was when the cache changes later. An entry without a
  // buffer gives an empty vector.
  static std::vector<uint8_t> Entry(UINTN Index) {
    if (gVariableCache == nullptr || gVariableCache[Index].Buffer == nullptr) {
      return {};
    }
    const uint8_t *Bytes = static_cast<const uint8_t *>(gVariableCache[Index].Buffer);
    return std::vector<uint8_t>(Bytes, Bytes + gVariableCache[Index].Size);
  }

  // Looks only at pages that came from this test's package list, because the board's own form sets
  // may use the same question ids. Returns null when no control matches, and leaves PageIndex
  // unset then.
  CONTROL_INFO *Question(UINT16 QuestionId, UINTN *PageIndex = nullptr) {
    for (UINT32 I = 0; I < PageTableGetCount(); I++) {
      PAGE_INFO *Page = PageTableGetRecord(I);
      if (Page == nullptr || Page->HiiHandle != (UINT64)(UINTN)Added) {
        continue;
      }
      for (UINT32 C = 0; C < Page->ControlCount; C++) {
        CONTROL_INFO *Info = PageGetControl(Page, C);
        if (Info->Opcode != 0 && Info->QuestionId == QuestionId) {
          if (PageIndex != nullptr) {
            *PageIndex = I;
          }
          return Info;
        }
      }
    }
    return nullptr;
  }

  std::vector<uint8_t> Blob;
  EFI_HANDLE Driver = nullptr;
  EFI_HII_HANDLE Added = nullptr;
  std::vector<uint8_t> Variable0;
};

TEST_F(VarstoreNoneTest, TheParserGivesTheQuestionNoVariable) {
  CONTROL_INFO *Kept = Question(kKeptId);
  ASSERT_NE(Kept, nullptr);
  // This shows that bending touched only the ids it was given: Kept has a real index into the
  // variable table.
  EXPECT_LT(Kept->VariableIndex, VarTableGetCount()) << "a declared varstore still maps";
  for (UINT16 Id : {kLostChoice, kLostPassword, kLostBox}) {
    CONTROL_INFO *Lost = Question(Id);
    ASSERT_NE(Lost, nullptr) << Id;
    EXPECT_EQ(Lost->VariableIndex, VARIABLE_INDEX_NONE) << Id;
    UINTN Index = 0;
    EXPECT_EQ(ControlFindVariable(Lost, &Index), EFI_NOT_FOUND) << Id;
    UINT8 Byte = 0;
    EXPECT_EQ(ControlReadValue(Lost, &Byte, 1, FALSE), EFI_NOT_FOUND) << Id;
    EXPECT_EQ(ControlWriteValue(Lost, &Byte, 1), EFI_NOT_FOUND) << Id;
  }
  // Compared after the write attempts on all three questions, so a refusal that still changed
  // bytes would be caught.
  EXPECT_EQ(Entry(0), Variable0);
}

TEST_F(VarstoreNoneTest, EveryRoadRefusesItAndVariableZeroStaysAsItWas) {
  CONTROL_INFO *Choice = Question(kLostChoice);
  CONTROL_INFO *Secret = Question(kLostPassword);
  UINTN Page = 0;
  // The page found through the checkbox serves for Choice below as well, since the VFR has a
  // single form.
  ASSERT_NE(Question(kLostBox, &Page), nullptr);
  ASSERT_NE(Choice, nullptr);
  ASSERT_NE(Secret, nullptr);

  // The driver's callback: refused before the driver is asked, nothing written back.
  CallbackKeepOldValue(Choice);
  EXPECT_TRUE(EFI_ERROR(ControlRunCallback(Choice, kLostChoice, 0, CALLBACK_RUN_VALUE_CHANGED)));
  CallbackKeepNewValue(Secret, u"secret");
  EXPECT_TRUE(EFI_ERROR(ControlRunCallback(Secret, kLostPassword, 0, CALLBACK_RUN_VALUE_CHANGED)));
  // CountingCallback returns success, so with a count of zero both errors above came from the
  // engine itself.
  EXPECT_EQ(gDriverCalls, 0);
  EXPECT_EQ(Entry(0), Variable0);

  // An expression's question value, read and written.
  IFR_VALUE Value;
  IfrValueSetNumber(&Value, EFI_IFR_TYPE_NUM_SIZE_8, 5);
  EXPECT_TRUE(EFI_ERROR(QuestionValueGet(kLostChoice, Page, &Value)));
  EXPECT_TRUE(EFI_ERROR(QuestionValueSet(kLostChoice, Page, &Value)));
  EXPECT_EQ(Entry(0), Variable0);

  // A reset button's defaults by id, and load-defaults.
  PageLoadDefaultsById(Page, EFI_HII_DEFAULT_CLASS_STANDARD);
  // The load as a whole succeeds: questions without a store are passed over and do not turn it
  // into an error.
  EXPECT_EQ(VarCacheLoadDefaults(gStdDefaults, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Entry(0), Variable0);

  // The password control's store and its current-value check.
  EXPECT_EQ(PasswordCtlStore(Secret, u"secret",
                             IfrGetVarOffset((const UINT8 *)(UINTN)Secret->Opcode), 40),
            EFI_NOT_FOUND);
  EXPECT_FALSE(PasswordCtlHasValue(Secret));
  EXPECT_EQ(Entry(0), Variable0);

  // The declared question beside them still works.
  CONTROL_INFO *Kept = Question(kKeptId);
  UINT8 Two = 2;
  // The same call that refuses the lost questions succeeds here, so the refusals are tied to the
  // question and not to the form set.
  EXPECT_EQ(ControlWriteValue(Kept, &Two, 1), EFI_SUCCESS);
}

} // namespace
} // namespace engine_test
