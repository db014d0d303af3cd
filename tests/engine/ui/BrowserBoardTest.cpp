// The text browser over the default board's forms (published by its
// platform setup driver, loaded by the form-set loader): moving between the
// tabs and into a sub-page and back, and the reset button of the tool page.
#include <gtest/gtest.h>

#include "engine/expr/Expression.h"
#include "engine/ifr/FormSetLoad.h"
#include "engine/HiiHelpers.h"
#include "engine/HiiNotify.h"
#include "engine/setupdata/SetupData.h"
#include "engine/vars/Varstore.h"
#include "platform/Memory.h"
#include "sim/board/PlatformSetup.h"
#include "tests/support/BoardSetupData.h"
#include "tests/engine/ui/BrowserFixture.h"
#include "tools/vfrc/VfrCompiler.h"

namespace engine_test {
namespace {

class BrowserBoardTest : public BrowserTest {
protected:
  void SetUp() override {
    BrowserTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(LoadBoardSetupData(&Blob));
    BeforeLoad();
    ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
    // Setup start lifts the listed pages to the top, as the tab bar shows them.
    ASSERT_EQ(PageTableApplyFixups(), EFI_SUCCESS);
    VarCacheLoad(&gVariableCache, nullptr);
    gControlConditionEvaluator = ControlEvalConditions;
  }

  void TearDown() override {
    if (mApp != nullptr) {
      AppDestroy(mApp, TRUE);
      mApp = nullptr;
    }
    VarCacheFree();
    VarCacheFreeNvramCopy();
    for (EFI_HII_HANDLE Handle : Added) {
      gHiiDatabase->RemovePackageList(gHiiDatabase, Handle);
    }
    ExprStacksFree();
    FormSetLoadCleanup();
    SetupDataFree();
    BrowserTest::TearDown();
  }

  virtual void BeforeLoad() {}

  static UINT64 Board() { return (UINT64)(UINTN)sim::PlatformSetupHiiHandle(); }

  PAGE *Current() { return AppCurrentPage(mApp); }
  UINT16 CurrentForm() { return Current() != nullptr ? Current()->Info.FormId : 0; }

  static std::string Title(const PAGE *Page) {
    CHAR16 *S = HiiFetchString((EFI_HII_HANDLE)(UINTN)Page->Info.HiiHandle,
                               Page->Info.TitleStringId, nullptr);
    std::string Out;
    for (const CHAR16 *C = S; C != nullptr && *C != 0; C++) {
      Out += *C < 0x80 ? (char)*C : '?';
    }
    FreeAndNull(&S);
    return Out;
  }

  /// Right on the tab bar until the form is current; FALSE when it never is.
  bool GoToTab(UINT16 Form) {
    for (int I = 0; I < 20 && CurrentForm() != Form; I++) {
      Keys({"right"});
      if (Run() != EFI_SUCCESS) {
        return false;
      }
    }
    return CurrentForm() == Form;
  }

  /// Down until the focused control of the list has the type; FALSE when none does.
  bool FocusType(UINT16 Type) {
    FRAME *List = PageFrame(Current(), FRAME_KIND_CONTROLS);
    for (UINT32 I = 0; I <= List->ControlCount; I++) {
      CONTROL *Focused = FrameFocusedControl(List);
      if (Focused != nullptr && Focused->Info.ControlType == Type) {
        return true;
      }
      Keys({"down"});
      Run();
    }
    return false;
  }

  std::vector<uint8_t> Blob;
  std::vector<EFI_HII_HANDLE> Added;
};

TEST_F(BrowserBoardTest, TabsAndASubmenuMoveThroughTheBoardsPages) {
  MakeApp();
  ASSERT_EQ(Run(), EFI_SUCCESS);
  PAGE *First = Current();
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(First->Info.HiiHandle, Board());
  EXPECT_EQ(First->Info.ParentPageIndex, 0);
  std::string FirstTitle = Title(First);
  ASSERT_FALSE(FirstTitle.empty());
  EXPECT_NE(sim::TextRowString(0).find(FirstTitle), std::string::npos);
  EXPECT_NE(sim::TextRowString(1).find(" " + FirstTitle + " "), std::string::npos);
  EXPECT_EQ(sim::TextCellAt(2, 1).Attribute, 0x71) << "the current tab";

  // The tab bar moves to the board's main page and its title follows.
  ASSERT_TRUE(GoToTab(10004));
  EXPECT_EQ(mApp->NavigationKind, (UINT32)NAVIGATION_TAB);
  std::string MainTitle = Title(Current());
  EXPECT_NE(sim::TextRowString(0).find(MainTitle), std::string::npos);
  UINT32 MainPage = mApp->CurrentPage;

  // Its submenu leads to the board information page; Esc comes back.
  ASSERT_TRUE(FocusType(CONTROL_TYPE_SUBMENU));
  CONTROL *Submenu = FrameFocusedControl(PageFrame(Current(), FRAME_KIND_CONTROLS));
  EXPECT_EQ(Attr(Submenu->Column, Submenu->Row), 0x7F);
  Keys({"enter"});
  ASSERT_EQ(Run(), EFI_SUCCESS);
  EXPECT_EQ(CurrentForm(), 10082);
  EXPECT_EQ(Current()->Info.ParentPageIndex, MainPage);
  EXPECT_NE(sim::TextRowString(0).find(Title(Current())), std::string::npos);
  // Only the main page's tab stands on the bar of its sub-page.
  EXPECT_NE(sim::TextRowString(1).find(MainTitle), std::string::npos);
  EXPECT_EQ(sim::TextRowString(1).find(FirstTitle + " "), std::string::npos);
  FRAME *Info = PageFrame(Current(), FRAME_KIND_CONTROLS);
  ASSERT_GT(Info->ControlCount, 0u);
  EXPECT_EQ(Info->Controls[0]->Info.ControlType, CONTROL_TYPE_TEXT);
  Keys({"esc"});
  ASSERT_EQ(Run(), EFI_SUCCESS);
  EXPECT_EQ(mApp->CurrentPage, MainPage);
}

TEST_F(BrowserBoardTest, ASubmenuWhoseDriverRefusesStaysOnItsPage) {
  MakeApp();
  ASSERT_EQ(Run(), EFI_SUCCESS);
  ASSERT_TRUE(GoToTab(10004));
  UINT32 MainPage = mApp->CurrentPage;
  ASSERT_TRUE(FocusType(CONTROL_TYPE_SUBMENU));
  CONTROL *Submenu = FrameFocusedControl(PageFrame(Current(), FRAME_KIND_CONTROLS));
  // The question has a driver callback, and the driver refuses the change.
  Submenu->Info.Flags |= CONTROL_FLAG_INTERACTIVE;
  std::vector<EFI_QUESTION_ID> Asked;
  sim::SetPlatformSetupCallbackHook(
      [&Asked](EFI_BROWSER_ACTION, EFI_QUESTION_ID Question, UINT8, EFI_IFR_TYPE_VALUE *,
               EFI_BROWSER_ACTION_REQUEST *) -> std::optional<EFI_STATUS> {
        Asked.push_back(Question);
        return EFI_ACCESS_DENIED;
      });
  Keys({"enter"});
  EFI_STATUS Status = Run();
  sim::SetPlatformSetupCallbackHook({});
  ASSERT_EQ(Status, EFI_SUCCESS);
  ASSERT_FALSE(Asked.empty());
  EXPECT_EQ(Asked[0], Submenu->Info.QuestionId);
  EXPECT_EQ(mApp->CurrentPage, MainPage);
  EXPECT_EQ(CurrentForm(), 10004);
  // Once the driver agrees the submenu leads on.
  Keys({"enter"});
  ASSERT_EQ(Run(), EFI_SUCCESS);
  EXPECT_EQ(CurrentForm(), 10082);
}

TEST_F(BrowserBoardTest, TheToolPagesResetButtonLoadsTheManufacturingDefaults) {
  MakeApp();
  ASSERT_EQ(Run(), EFI_SUCCESS);
  // The boot page's guard count has DEFAULT entries (3 in both stores); the
  // tool page's own question takes its defaults from its options instead, so
  // the button is pointed at the boot page to see what it loads.
  ASSERT_TRUE(GoToTab(10015));
  UINT32 BootPage = mApp->CurrentPage;
  PAGE_INFO *Record = PageTableGetRecord(BootPage);
  CONTROL_INFO *Guard = nullptr;
  for (UINT32 I = 0; I < Record->ControlCount; I++) {
    CONTROL_INFO *C = PageGetControl(Record, I);
    if (C->ControlType == CONTROL_TYPE_NUMERIC && C->DefaultCount != 0) {
      Guard = C;
    }
  }
  ASSERT_NE(Guard, nullptr);
  UINT16 Offset = IfrGetVarOffset(reinterpret_cast<const UINT8 *>((UINTN)Guard->Opcode));
  UINT8 Value = 9;
  ASSERT_EQ(VarCacheSetValue(Guard->VariableIndex, Offset, 1, &Value), EFI_SUCCESS);
  ASSERT_TRUE(GoToTab(10018));
  ASSERT_TRUE(FocusType(CONTROL_TYPE_RESET));
  CONTROL *Reset = FrameFocusedControl(PageFrame(Current(), FRAME_KIND_CONTROLS));
  EXPECT_EQ(Attr(Reset->Column, Reset->Row), 0x7F);
  CHAR16 *Prompt =
      HiiFetchString((EFI_HII_HANDLE)(UINTN)Board(), IfrGetPromptId(ControlOpcode(Reset)), nullptr);
  ASSERT_NE(Prompt, nullptr);
  std::string Shown;
  for (const CHAR16 *C = Prompt; *C != 0 && Shown.size() < 10; C++) {
    Shown += (char)*C;
  }
  FreeAndNull(&Prompt);
  EXPECT_EQ(sim::TextRowString(Reset->Row).substr(Reset->Column, Shown.size()), Shown);
  Reset->Info.PageIndex = (UINT16)BootPage;
  Keys({"enter"});
  ASSERT_EQ(Run(), EFI_SUCCESS);
  Value = 0xEE;
  ASSERT_EQ(VarCacheGetValue(Guard->VariableIndex, Offset, 1, &Value, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Value, 3);
  EXPECT_EQ(CurrentForm(), 10018) << "the button stays on its page";
}

/// A boot page whose order question stands for every place of BootOrder: its
/// condition tests a question of the BootManager varstore, which the board's
/// setup data lists as the boot-order kind.
class BootOrderPageTest : public BrowserBoardTest {
protected:
  void BeforeLoad() override {
    const char *Vfr = R"(
typedef struct { UINT16 Place; } BOOT_MANAGER;
typedef struct { UINT16 First; } BOOT_ORDER;
formset guid = {0x0B0075E7, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}}, title = 1, help = 1,
  varstore BOOT_MANAGER, varid = 1, name = BootManager,
    guid = {0xE6DEADCC, 0x33ED, 0x4C32, {0xAF, 0x9E, 0xB4, 0xD4, 0x45, 0x16, 0x37, 0x1D}};
  varstore BOOT_ORDER, varid = 2, name = BootOrder,
    guid = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
  form formid = 1, title = 1;
    suppressif ideqval BootManager.Place == 0xFFFF;
      oneof varid = BootOrder.First, prompt = 2, help = 3,
        option text = 4, value = 0, flags = 0;
      endoneof;
    endif;
  endform;
  form formid = 2, title = 1;
    numeric varid = BootManager.Place, prompt = 2, help = 3,
      minimum = 0, maximum = 100, step = 1,
    endnumeric;
  endform;
endformset;
)";
    vfrc::VfrOptions Options;
    std::vector<uint8_t> Forms = vfrc::CompileVfr(Vfr, "boot.vfr", Options);
    std::vector<uint8_t> List = sim::BuildPackageList(
        {0x0B0075E7, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 9}},
        {sim::BuildStringPackage("en-US", {{1, u"Boot priorities"},
                                           {2, u"Boot place"},
                                           {3, u"Pick the option of this place"},
                                           {4, u"template"}}),
         Forms});
    EFI_HII_HANDLE Handle = nullptr;
    ASSERT_EQ(gHiiDatabase->NewPackageList(
                  gHiiDatabase, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                  nullptr, &Handle),
              EFI_SUCCESS);
    Added.push_back(Handle);
    Names.resize(kOptions);
    for (int I = 0; I < kOptions; I++) {
      Names[I] = u"Option " + Number(I);
      BOOT_OPTION O = {};
      O.OptionNumber = (UINT16)(0x10 + I);
      O.Attributes = BOOT_OPTION_ATTRIBUTE_ACTIVE;
      O.Description = const_cast<CHAR16 *>(Names[I].c_str());
      Options_.push_back(O);
    }
  }

  void TearDown() override {
    gBootOptions = nullptr;
    gBootOptionCount = 0;
    BrowserBoardTest::TearDown();
  }

  static constexpr int kOptions = 24;
  std::vector<std::u16string> Names;
  std::vector<BOOT_OPTION> Options_;
};

TEST_F(BootOrderPageTest, EveryPlaceGetsItsOwnControlAndDisabledPlacesSayDisabled) {
  gBootOptions = Options_.data();
  gBootOptionCount = Options_.size();
  gBootDisabledMarker = 0xFFFF;
  gControlConditionEvaluator = nullptr;
  // BootOrder: every option in reverse, the last three places disabled.
  std::vector<UINT16> Order;
  for (int I = 0; I < kOptions; I++) {
    Order.push_back(I >= kOptions - 3 ? (UINT16)0xFFFF : (UINT16)(0x10 + kOptions - 1 - I));
  }
  ASSERT_EQ(VarCacheCopyBytes(VAR_COPY_IN, gVariableCache, VARIDX_BOOT_ORDER, 0, Order.size() * 2,
                              Order.data()),
            EFI_SUCCESS);
  MakeApp();
  UINT32 BootPage = 0;
  for (UINT32 I = 0; I < mApp->PageCount; I++) {
    PAGE *P = mApp->Pages[I];
    if (P != nullptr && P->Info.HiiHandle == (UINT64)(UINTN)Added[0] && P->Info.FormId == 1) {
      BootPage = I;
    }
  }
  ASSERT_NE(BootPage, 0u);
  FRAME *List = PageFrame(mApp->Pages[BootPage], FRAME_KIND_CONTROLS);
  ASSERT_EQ(List->ControlCount, (UINT32)kOptions) << "one control per place";
  for (int I = 0; I < kOptions; I++) {
    CONTROL *C = List->Controls[I];
    const UINT8 *Op = ControlOpcode(C);
    EXPECT_EQ(IfrGetVarOffset(Op), 2 * I) << "place " << I;
    EXPECT_EQ(C->Info.VariableIndex, (UINT32)VARIDX_BOOT_ORDER);
    // Its condition compares with its place; its options list every boot option.
    UINTN Variable = 0;
    const UINT8 *Compare = SpecialGetRecord(&C->Info, &Variable);
    ASSERT_NE(Compare, nullptr);
    EXPECT_EQ(Compare[0], EFI_IFR_EQ_ID_VAL_OP);
    EXPECT_EQ(Compare[4] | Compare[5] << 8, I);
    const UINT8 *Option = Op + (Op[1] & 0x7F);
    UINTN Options = 0;
    for (; Option[0] == EFI_IFR_ONE_OF_OPTION_OP; Option += Option[1] & 0x7F) {
      Options++;
    }
    EXPECT_EQ(Options, (UINTN)kOptions + 1);
  }
  mApp->CurrentPage = BootPage;
  mApp->Redraw = 1;
  ASSERT_EQ(Run(), EFI_SUCCESS);
  EXPECT_TRUE(sim::TextScreenContains("Option 23")) << sim::TextScreenString();
  EXPECT_FALSE(sim::TextScreenContains("Disabled")) << "the disabled places are below the frame";
  EXPECT_EQ(List->ScrollBar, 1);
  Keys({"end"});
  ASSERT_EQ(Run(), EFI_SUCCESS);
  EXPECT_EQ(List->Focused, kOptions - 1);
  EXPECT_TRUE(sim::TextScreenContains("Disabled")) << sim::TextScreenString();
  EXPECT_FALSE(sim::TextScreenContains("Option 23"));
}

/// A driver's form set that the driver updates while the browser shows it.
class UpdatedFormSetTest : public BrowserBoardTest {
protected:
  void BeforeLoad() override { ASSERT_NO_FATAL_FAILURE(Publish(false)); }

  /// Form 1 with one line, or after the update with two and new texts.
  void Publish(bool Updated) {
    std::string Vfr = R"(
formset guid = {0x0DA7E000, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}}, title = 1, help = 1,
  form formid = 1, title = 1;
    text help = 3, text = 2;
)";
    Vfr += Updated ? "    text help = 3, text = 4;\n" : "";
    Vfr += "  endform;\nendformset;\n";
    vfrc::VfrOptions Options;
    std::vector<uint8_t> List = sim::BuildPackageList(
        {0x0DA7E000, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 9}},
        {sim::BuildStringPackage("en-US", {{1, u"Driver page"},
                                           {2, Updated ? u"Fresh line" : u"First line"},
                                           {3, u"Help"},
                                           {4, u"Added line"}}),
         vfrc::CompileVfr(Vfr, "driver.vfr", Options)});
    auto *Header = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data());
    if (!Updated) {
      EFI_HII_HANDLE Handle = nullptr;
      ASSERT_EQ(gHiiDatabase->NewPackageList(gHiiDatabase, Header, nullptr, &Handle), EFI_SUCCESS);
      Added.push_back(Handle);
    } else {
      ASSERT_EQ(gHiiDatabase->UpdatePackageList(gHiiDatabase, Added[0], Header), EFI_SUCCESS);
    }
  }

  UINT32 DriverPage() {
    for (UINT32 I = 0; I < mApp->PageCount; I++) {
      PAGE *P = mApp->Pages[I];
      if (P != nullptr && P->Info.HiiHandle == (UINT64)(UINTN)Added[0]) {
        return I;
      }
    }
    return 0;
  }
};

TEST_F(UpdatedFormSetTest, ThePageOnShowIsMadeAgainFromTheUpdatedForms) {
  MakeApp();
  UINT32 Page = DriverPage();
  ASSERT_NE(Page, 0u);
  mApp->CurrentPage = Page;
  mApp->Redraw = 1;
  ASSERT_EQ(Run(), EFI_SUCCESS);
  EXPECT_TRUE(sim::TextScreenContains("First line")) << sim::TextScreenString();
  ASSERT_NO_FATAL_FAILURE(Publish(true));
  // The next action the page does not take applies the update; the old
  // package is gone by then.
  Keys({"x"});
  ASSERT_EQ(Run(), EFI_SUCCESS);
  EXPECT_EQ(mApp->PageCount, PageTableGetCount());
  ASSERT_EQ(mApp->CurrentPage, DriverPage()) << "the page on show stays current";
  EXPECT_EQ(PageFrame(Current(), FRAME_KIND_CONTROLS)->ControlCount, 2u);
  EXPECT_TRUE(sim::TextScreenContains("Fresh line")) << sim::TextScreenString();
  EXPECT_TRUE(sim::TextScreenContains("Added line"));
  EXPECT_NE(gHiiNotifyFrontEnd, nullptr) << "the browser follows the page table";
}

} // namespace
} // namespace engine_test
