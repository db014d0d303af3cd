// Engine pages as node trees and the Advanced Mode pages built from them,
// over forms the engine parsed: the kinds of every control type, the rows
// of a form page (parent links, separators, greyed and hidden rows), the
// menu of top-level pages, sub-page memory, the hardware-monitor tick and
// the formatted strings the frame shows.
#include "engine/HiiHelpers.h"
#include "engine/HiiNotify.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "frontend/advanced/AdvancedInternal.h"
#include "frontend/advanced/AdvancedMode.h"
#include "frontend/mirror/PageMirror.h"
#include "frontend/nodes/PageRoots.h"
#include "frontend/values/DisplayValues.h"
#include "frontend/values/OptionList.h"
#include "resources/OrnSetupStrings.h"
#include "tests/engine/ExpressionFixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace frontendtest {
namespace {

class AdvancedModeTest : public engine_test::LogicTest {
protected:
  void SetUp() override {
    engine_test::LogicTest::SetUp();
    if (HasFailure()) {
      return;
    }
    for (int N = 0; N < 10; N++) {
      std::u16string T = u"Text " + std::u16string(1, (char16_t)(u'0' + N));
      Ids[N] = HiiStoreStringAllLanguages(sim::PlatformSetupHiiHandle(), 0, T.c_str());
      ASSERT_NE(Ids[N], 0);
    }
    Separator = HiiStoreStringAllLanguages(sim::PlatformSetupHiiHandle(), 0, u":--:");
    NotSeparator = HiiStoreStringAllLanguages(sim::PlatformSetupHiiHandle(), 0, u":--: more");
    SavedEngineHandle = gEngineHiiHandle;
    gEngineHiiHandle = sim::PlatformSetupHiiHandle();
  }

  void TearDown() override {
    FreeAdvancedMenu();
    gEngineHiiHandle = SavedEngineHandle;
    engine_test::LogicTest::TearDown();
  }

  void Forms(std::string Vfr) {
    for (size_t At = Vfr.find('@'); At != std::string::npos; At = Vfr.find('@', At)) {
      std::string Id = Vfr[At + 1] == 'S'   ? std::to_string(Separator)
                       : Vfr[At + 1] == 'N' ? std::to_string(NotSeparator)
                                            : std::to_string(Ids[Vfr[At + 1] - '0']);
      Vfr.replace(At, 2, Id);
    }
    AddTestForms(Vfr);
  }

  /// The frame alone, without pages of the main form set.
  void BuildFrame() {
    ASSERT_EQ(BuildAdvancedFrame(), EFI_SUCCESS);
    ASSERT_NE(gAdvancedPage, nullptr);
  }

  static std::vector<LayoutNode *> Children(LayoutNode *Node) {
    std::vector<LayoutNode *> Out;
    for (LayoutNode *C = Node != nullptr ? Node->FirstChild : nullptr; C != nullptr;
         C = C->NextSibling) {
      Out.push_back(C);
    }
    return Out;
  }

  static LayoutNode *FormListOf(UINT16 FormId) {
    return NodeFindForm(FindTabByFormIndex(PageOfForm(FormId)->PageIndex));
  }

  EFI_STRING_ID Ids[10] = {};
  EFI_STRING_ID Separator = 0;
  EFI_STRING_ID NotSeparator = 0;
  EFI_HII_HANDLE SavedEngineHandle = nullptr;
};

const char *kEveryType = R"(
  form formid = 1, title = @4;
    goto 2, prompt = @2, help = @3;
    subtitle text = @6;
    text help = @3, text = @2, text = @5;
    date varid = LogicVars.D, prompt = @2, help = @3, enddate;
    oneof varid = LogicVars.B, questionid = 5, prompt = @2, help = @3,
      option text = @4, value = 3;
      option text = @5, value = 7, flags = DEFAULT;
    endoneof;
    checkbox varid = LogicVars.Flag, questionid = 1, prompt = @2, help = @3, endcheckbox;
    numeric varid = LogicVars.W, questionid = 2, prompt = @2, help = @3, flags = DISPLAY_UINT_HEX,
      minimum = 0, maximum = 60000, step = 1,
    endnumeric;
    numeric varid = LogicVars.A, questionid = 8, prompt = @2, help = @3, flags = DISPLAY_INT_DEC,
      minimum = 0, maximum = 100, step = 1,
    endnumeric;
    password varid = LogicVars.Str, questionid = 4, prompt = @2, help = @3,
      minsize = 2, maxsize = 6,
    endpassword;
    string varid = LogicVars.Str, questionid = 3, prompt = @2, help = @3,
      minsize = 1, maxsize = 7,
    endstring;
  endform;
  form formid = 2, title = @5;
    text help = @3, text = @7, text = @5;
  endform;
)";

TEST_F(AdvancedModeTest, EveryControlTypeGetsItsValueEditWidgetKindsAndStyleKey) {
  Forms(kEveryType);
  LoadTables();
  struct Case {
    const char *What;
    UINT16 Type;
    UINT32 ValueKind, EditKind, WidgetType, Id;
    UINT8 HasHandler;
  };
  const Case Cases[] = {
      {"submenu", 0x01, 105, 201, 1001, 0x10002, 1}, {"text", 0x03, 105, 0, 1001, 0x10007, 0},
      {"date", 0x04, 108, 201, 1010, 0x1000F, 0},    {"one-of", 0x06, 106, 202, 1008, 0x1000A, 1},
      {"checkbox", 0x0A, 107, 0, 1003, 0x10004, 1},  {"password", 0x0D, 114, 201, 1006, 0x1000C, 1},
      {"string", 0x13, 105, 201, 1006, 0x10012, 1},
  };
  for (const Case &C : Cases) {
    CONTROL_INFO *Control = nullptr;
    for (UINTN I = 0; I < 16 && Control == nullptr; I++) {
      CONTROL_INFO *Each = At(1, I);
      Control = Each != nullptr && Each->ControlType == C.Type ? Each : nullptr;
    }
    ASSERT_NE(Control, nullptr) << C.What;
    NodeBinding Binding{};
    Binding.Origin = NODE_ORIGIN_ENGINE;
    Binding.Kind = BINDING_KIND_ENGINE_VALUE;
    Binding.Data = Control;
    LayoutNode Node{};
    Node.Binding = &Binding;
    NodeSetControlKinds(&Node, Control);
    EXPECT_EQ(Node.ValueKind, C.ValueKind) << C.What;
    EXPECT_EQ(Node.EditKind, C.EditKind) << C.What;
    EXPECT_EQ(Node.WidgetType, C.WidgetType) << C.What;
    EXPECT_EQ(Node.Id, C.Id) << C.What;
    EXPECT_EQ(Node.HasHandler, C.HasHandler) << C.What;
    if (C.Type == 0x06) {
      ASSERT_NE(Binding.Options, nullptr) << "a one-of gets its option list";
      EXPECT_EQ(static_cast<OPTION_LIST *>(Binding.Options)->Count, 2);
      EXPECT_EQ(Node.PendingUpdate, PENDING_FULL);
    }
    FreeAndNull(&Binding.Options);
  }
  // Numerics by size and display: 2 bytes hexadecimal, 1 byte signed decimal.
  struct Numeric {
    UINT16 QuestionId;
    UINT32 ValueKind, EditKind;
  };
  for (const Numeric &N : {Numeric{2, 102, 209}, Numeric{8, 110, 204}}) {
    LayoutNode Node{};
    NodeSetControlKinds(&Node, Question(1, N.QuestionId));
    EXPECT_EQ(Node.ValueKind, N.ValueKind) << "question " << N.QuestionId;
    EXPECT_EQ(Node.EditKind, N.EditKind) << "question " << N.QuestionId;
    EXPECT_EQ(Node.WidgetType, 1006u);
  }
}

TEST_F(AdvancedModeTest, AFormPageHoldsOneRowPerControlWithLabelAndValueByType) {
  Forms(kEveryType);
  LoadTables();
  BuildFrame();
  UINT32 Index = PageOfForm(1)->PageIndex;
  BuildFormPageControls(Index, Index + 1);
  LayoutNode *Tab = FindTabByFormIndex(PageOfForm(1)->PageIndex);
  ASSERT_NE(Tab, nullptr);
  EXPECT_EQ(Tab->Id, (UINT32)ADVANCED_ID_FORM_PAGE);
  EXPECT_EQ(Tab->Binding->Kind, (UINT32)BINDING_KIND_FORM_PAGE);
  EXPECT_EQ(FindTabByFormId(1), Tab);
  LayoutNode *List = NodeFindForm(Tab);
  ASSERT_NE(List, nullptr);
  EXPECT_EQ(List->Id, (UINT32)ADVANCED_ID_FORM_LIST);
  // Row id, children's widget types, in the page's control order.
  struct Row {
    UINT32 Id;
    std::vector<UINT32> Widgets;
  };
  const std::vector<Row> Expected = {
      {0x10022, {1005, 1002}}, // submenu: arrow and a button, no value
      {0x10020, {1001}},       // subtitle: its label only
      {0x10020, {1001, 1001}}, // text: label and second text
      {0x10021, {1001, 1010}}, // date
      {0x10000, {1001, 1008}}, // one-of
      {0x10000, {1001, 1003}}, // checkbox
      {0x10000, {1001, 1006}}, // numeric
      {0x10000, {1001, 1006}}, // numeric
      {0x10000, {1002}},       // password: a button, no value
      {0x10000, {1001, 1006}}, // string
  };
  std::vector<LayoutNode *> Rows = Children(List);
  ASSERT_EQ(Rows.size(), Expected.size());
  for (size_t R = 0; R < Rows.size(); R++) {
    EXPECT_EQ(Rows[R]->Id, Expected[R].Id) << "row " << R;
    EXPECT_EQ(Rows[R]->Binding->Kind, (UINT32)BINDING_KIND_CONTROL_ROW) << "row " << R;
    EXPECT_EQ(Rows[R]->Binding->RowHandler, &OnControlRowFocus) << "row " << R;
    std::vector<UINT32> Widgets;
    for (LayoutNode *C : Children(Rows[R])) {
      Widgets.push_back(C->WidgetType);
      EXPECT_EQ(C->Binding->Data, Rows[R]->Binding->Data) << "row " << R;
    }
    EXPECT_EQ(Widgets, Expected[R].Widgets) << "row " << R;
  }
  // The labels' ids: a subtitle's and a one-of's and a checkbox's differ from the rest.
  EXPECT_EQ(Children(Rows[1])[0]->Id, 0x10005u);
  EXPECT_EQ(Children(Rows[2])[0]->Id, 0x10006u);
  EXPECT_EQ(Children(Rows[4])[0]->Id, 0x1000Bu);
  EXPECT_EQ(Children(Rows[5])[0]->Id, 0x10009u);
  EXPECT_EQ(Children(Rows[6])[0]->Id, 0x10001u);
  // Page 1 has no parent: no parent-link row heads its list.
  EXPECT_NE(Rows[0]->Id, (UINT32)NODE_ID_FORM_HEADER);
}

TEST_F(AdvancedModeTest, ASubFormTwoLevelsDownStartsWithAParentLinkAndSeparatorsHaveNoValue) {
  Forms(R"(
  form formid = 1, title = @4;
    goto 2, prompt = @2, help = @3;
  endform;
  form formid = 2, title = @5;
    goto 3, prompt = @2, help = @3;
  endform;
  form formid = 3, title = @6;
    text help = @3, text = @S, text = @5;
    text help = @3, text = @N, text = @5;
    suppressif ideqval LogicVars.A == 1;
      checkbox varid = LogicVars.Flag, questionid = 1, prompt = @2, help = @3, endcheckbox;
    endif;
    grayoutif ideqval LogicVars.A == 2;
      checkbox varid = LogicVars.Flag, questionid = 2, prompt = @2, help = @3, endcheckbox;
    endif;
  endform;
)");
  LoadTables();
  PageOfForm(2)->ParentPageIndex = PageOfForm(1)->PageIndex;
  PageOfForm(3)->ParentPageIndex = PageOfForm(2)->PageIndex;
  BuildFrame();
  gMenuRootPage = PageOfForm(1)->PageIndex;
  SetByte(0, 2);
  for (UINT16 Form : {2, 3}) {
    UINT32 Index = PageOfForm(Form)->PageIndex;
    BuildFormPageControls(Index, Index + 1);
  }
  // Directly below the menu root: no parent link.
  EXPECT_NE(Children(FormListOf(2))[0]->Id, (UINT32)NODE_ID_FORM_HEADER);
  std::vector<LayoutNode *> Rows = Children(FormListOf(3));
  ASSERT_EQ(Rows.size(), 5u);
  ASSERT_EQ(Rows[0]->Id, (UINT32)NODE_ID_FORM_HEADER);
  LayoutNode *Link = Children(Rows[0])[1];
  EXPECT_EQ(Link->Binding->Kind, (UINT32)BINDING_KIND_PARENT_LINK);
  auto *Record = static_cast<PARENT_LINK_RECORD *>(Link->Binding->Data);
  EXPECT_EQ(Record->ParentPageIndex, PageOfForm(2)->PageIndex);
  EXPECT_EQ(Record->Row.RowHandler, &OnParentLinkRow);
  // ":--:" is a separator line without value; a prompt that only begins so is a text row.
  ASSERT_EQ(Children(Rows[1]).size(), 1u);
  EXPECT_EQ(Children(Rows[1])[0]->WidgetType, 1018u);
  EXPECT_EQ(Children(Rows[1])[0]->Id, 30789u);
  ASSERT_EQ(Children(Rows[2]).size(), 2u);
  EXPECT_EQ(Children(Rows[2])[0]->WidgetType, 1001u);
  // Conditions give the rows their state: A == 2 greys the second checkbox only.
  EXPECT_EQ(Rows[3]->Binding->State, NODE_STATE_NORMAL);
  EXPECT_EQ(Rows[4]->Binding->State, NODE_STATE_DISABLED);
  // A change of A re-evaluates the rows: now the first one hides and the second is normal.
  SetByte(0, 1);
  FormReevaluateRowStates(FindTabByFormIndex(PageOfForm(3)->PageIndex));
  EXPECT_EQ(Rows[3]->Binding->State, NODE_STATE_HIDDEN);
  EXPECT_EQ(Rows[3]->PendingUpdate, PENDING_FULL) << "an earlier mark is kept";
  EXPECT_EQ(Rows[4]->Binding->State, NODE_STATE_NORMAL);
}

TEST_F(AdvancedModeTest, MenuItemsListPagesUnderTheMenuRootAndRememberTheirSubPage) {
  Forms(R"(
  form formid = 1, title = @4;
    goto 2, prompt = @2, help = @3;
    goto 3, prompt = @2, help = @3;
  endform;
  form formid = 2, title = @5;
    goto 4, prompt = @2, help = @3;
  endform;
  form formid = 3, title = @6;
  endform;
  form formid = 4, title = @7;
    text help = @3, text = @2, text = @5;
  endform;
)");
  LoadTables();
  // No form 10001 here: the pages without parent are the top pages.
  for (UINT16 Form : {1, 2, 3, 4}) {
    PageOfForm(Form)->ParentPageIndex = 0;
  }
  PageOfForm(4)->ParentPageIndex = PageOfForm(2)->PageIndex;
  PageOfForm(3)->Flags |= PAGE_FLAG_UNLISTED_ROOT;
  BuildFrame();
  BuildMenuItemsOnce();
  LayoutNode *MenuBar = NodeFindById(gAdvancedPage, ADVANCED_ID_MENU_BAR);
  std::vector<UINT16> Listed;
  LayoutNode *ItemOf2 = nullptr;
  for (LayoutNode *Item : Children(MenuBar)) {
    EXPECT_EQ(Item->Id, (UINT32)ADVANCED_ID_MENU_ITEM);
    EXPECT_EQ(Item->Binding->Kind, (UINT32)BINDING_KIND_MENU_ITEM);
    auto *Record = static_cast<MENU_ITEM_RECORD *>(Item->Binding->Data);
    Listed.push_back(Record->FormId);
    ItemOf2 = Record->FormId == 2 ? Item : ItemOf2;
  }
  // Form 3 is flagged as not linked from the menu; form 4 has a parent.
  const std::vector<UINT16> Expected = {1, 2};
  auto Pos = std::search(Listed.begin(), Listed.end(), Expected.begin(), Expected.end());
  EXPECT_NE(Pos, Listed.end()) << "forms 1 and 2 in page order";
  EXPECT_EQ(std::count(Listed.begin(), Listed.end(), 3), 0);
  EXPECT_EQ(std::count(Listed.begin(), Listed.end(), 4), 0);
  ASSERT_NE(ItemOf2, nullptr);
  // The item's text is its page's title.
  VOID *Data = nullptr;
  UINT32 Size = 0;
  PageOfForm(2)->TitleStringId = Ids[5];
  ASSERT_EQ(NodeGetDisplayText(ItemOf2->Binding, &Data, &Size), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(static_cast<CHAR16 *>(Data)), Text(Ids[5]));
  FreeAndNull(&Data);

  // Showing the sub-page remembers it in the item; activating the item shows it again.
  UINT16 Sub = PageOfForm(4)->PageIndex;
  ShowTabForm(Sub);
  auto *Record = static_cast<MENU_ITEM_RECORD *>(ItemOf2->Binding->Data);
  EXPECT_EQ(Record->RememberedPageIndex, Sub);
  EXPECT_EQ(gCurrentFormId, 4);
  ShowTabForm(PageOfForm(1)->PageIndex);
  EXPECT_EQ(gCurrentFormId, 1);
  OnMenuItemActivated(ItemOf2->Binding, nullptr);
  EXPECT_EQ(gCurrentPageIndex, Sub);
  EXPECT_EQ(gCurrentFormId, 4);
  EXPECT_EQ(gCurrentFormPage, FindTabByFormIndex(Sub));
  EXPECT_EQ(gMenuItemBinding, ItemOf2->Binding);
}

// A driver that replaces its forms while one of them is on show (HiiUpdateForm
// from its callback): the engine takes the old pages away and builds the new
// ones; the form comes back in front, the focus on the row that had it,
// rather than leaving the form area empty.
TEST_F(AdvancedModeTest, AFormItsDriverReplacesWhileShownIsShownAgainWithItsFocus) {
  Forms(kEveryType);
  LoadTables();
  PageOfForm(1)->ParentPageIndex = 0;
  BuildFrame();
  BuildMenuItemsOnce();
  InstallPageMirrorNotify();
  PAGE_INFO *Page = PageOfForm(1);
  const UINT32 Index = Page->PageIndex;
  ShowTabForm(Index);
  LayoutNode *Before = gCurrentFormPage;
  ASSERT_NE(Before, nullptr);
  // The one-of had the focus last.
  FORM_PAGE_WORDS *Words = FormPageWords(Before);
  ASSERT_NE(Words, nullptr);
  const CONTROL_INFO *OneOf = nullptr;
  for (UINT32 C = 0; C < Page->ControlCount && OneOf == nullptr; C++) {
    const CONTROL_INFO *Each = PageGetControl(Page, C);
    OneOf = Each->QuestionId == 5 ? Each : nullptr;
  }
  ASSERT_NE(OneOf, nullptr);
  Words->KeyA = OneOf->QuestionId;
  Words->KeyB = OneOf->PromptStringId;

  ASSERT_NE(gHiiNotifyFrontEnd, nullptr);
  gHiiNotifyFrontEnd->PageRemoved(Page);
  EXPECT_EQ(gCurrentFormPage, nullptr);
  EXPECT_EQ(FindTabByFormIndex(Index), nullptr);
  gHiiNotifyFrontEnd->BuildFormPageControls(Index, Index + 1);

  LayoutNode *After = FindTabByFormIndex(Index);
  ASSERT_NE(After, nullptr);
  EXPECT_EQ(gCurrentFormPage, After) << "the form is on show again";
  EXPECT_EQ(gCurrentPageIndex, Index);
  EXPECT_EQ(gCurrentFormId, 1);
  FORM_PAGE_WORDS *Kept = FormPageWords(After);
  ASSERT_NE(Kept, nullptr);
  EXPECT_EQ(Kept->KeyA, OneOf->QuestionId) << "the focused row is remembered over the rebuild";
  EXPECT_EQ(Kept->KeyB, OneOf->PromptStringId);

  // A form that was not on show is only built, and nothing is brought in front.
  ShowTabForm(PageOfForm(2)->PageIndex);
  LayoutNode *Shown = gCurrentFormPage;
  gHiiNotifyFrontEnd->PageRemoved(Page);
  gHiiNotifyFrontEnd->BuildFormPageControls(Index, Index + 1);
  EXPECT_EQ(gCurrentFormPage, Shown);
  EXPECT_NE(FindTabByFormIndex(Index), nullptr);

  // A form that grew is parsed into another page (its old slot freed): it is
  // found again by its form set and form id and shown from its new page.
  ShowTabForm(Index);
  PAGE_INFO *Grown = PageOfForm(2);
  const UINT32 GrownIndex = Grown->PageIndex;
  gHiiNotifyFrontEnd->PageRemoved(Page);
  gHiiNotifyFrontEnd->PageRemoved(Grown);
  const UINT64 Handle = Page->HiiHandle;
  Page->HiiHandle = PAGE_HANDLE_REMOVED;
  Grown->FormId = 1;
  gHiiNotifyFrontEnd->BuildFormPageControls(GrownIndex, GrownIndex + 1);
  EXPECT_EQ(gCurrentPageIndex, GrownIndex) << "the form is on show from its new page";
  EXPECT_EQ(gCurrentFormPage, FindTabByFormIndex(GrownIndex));
  Page->HiiHandle = Handle;
  Grown->FormId = 2;
  RemovePageMirrorNotify();
}

TEST_F(AdvancedModeTest, ATemplateControlExpandsToItsCountAndIsReexpandedWhenTheCountChanges) {
  // LogicVars is the count variable here: its GUID has a special record, its
  // first u16 (A and B) is the count, and the one-of comparing A with 0xFFFF
  // is the template its items are copied from.
  Description().AddGuid(engine_test::kTestVarGuid, 0, 0);
  EFI_STRING_ID Numbered = HiiStoreStringAllLanguages(sim::PlatformSetupHiiHandle(), 0, u"Item %d");
  Forms(R"(
  form formid = 1, title = @4;
    suppressif ideqval LogicVars.A == 0xFFFF;
      oneof varid = LogicVars.W, questionid = 9, prompt = )" +
        std::to_string(Numbered) + R"(, help = @3,
        option text = @4, value = 3;
        option text = @5, value = 7;
      endoneof;
    endif;
    text help = @3, text = @2, text = @5;
  endform;
)");
  LoadTables();
  BuildFrame();
  UINT16 PageIndex = PageOfForm(1)->PageIndex;
  BuildFormPageControls(PageIndex, PageIndex + 1);
  LayoutNode *List = FormListOf(1);
  ASSERT_NE(List, nullptr);
  ASSERT_EQ(Children(List).size(), 1u) << "a count of 0 gives no rows";
  LayoutNode *Following = Children(List)[0];

  SetByte(0, 3);
  RebuildPageNodes(FindTabByFormIndex(PageIndex), PageOfForm(1));
  EXPECT_EQ(gPageRebuilt, 1);
  std::vector<LayoutNode *> Rows = Children(List);
  ASSERT_EQ(Rows.size(), 4u);
  EXPECT_EQ(Rows[3], Following) << "the items come before the row that followed";
  for (UINTN Item = 0; Item < 3; Item++) {
    const auto *Copy = static_cast<const CONTROL_INFO *>(Rows[Item]->Binding->Data);
    ASSERT_NE(Copy, nullptr);
    EXPECT_EQ(Text(Copy->PromptStringId), u"Item " + std::u16string(1, (char16_t)(u'1' + Item)));
    // Item k keeps its value in the k-th u16 of the variable.
    EXPECT_EQ(IfrGetVarOffset(reinterpret_cast<const UINT8 *>((UINTN)Copy->Opcode)), 2 * Item);
    EXPECT_EQ(Children(Rows[Item]).back()->WidgetType, 1008u) << "a combo box per item";
  }

  // A count larger than the variable holds is cut to the u16 entries it has.
  SetByte(0, 200);
  RebuildPageNodes(FindTabByFormIndex(PageIndex), PageOfForm(1));
  EXPECT_EQ(Children(List).size(), engine_test::kLogicVarSize / 2 + 1u);
}

// Two count variables of their own: the boot-menu list (variable 11) and the
// platform's language codes. Each template one-of's condition tests one of
// them; form 98 holds the questions the conditions name.
constexpr UINTN kBootMenuVar = 11, kLangCodesVar = 42;
constexpr EFI_GUID kCountGuid = {0x6A7B8C9D, 0x1E2F, 0x4A3B, {1, 2, 3, 4, 5, 6, 7, 8}};

struct CountCase {
  UINTN Variable;
  const char16_t *Name;
  BOOLEAN Suppress;
  std::vector<std::u16string> Prompts;
  std::vector<UINTN> Offsets; // twice the item number each copy compares with
};

class SpecialExpansionTest : public AdvancedModeTest {
protected:
  void TearDown() override {
    gBootOptions = SavedOptions;
    gBootOptionCount = SavedCount;
    gSuppressHiddenBootOptions = SavedSuppress;
    AdvancedModeTest::TearDown();
  }

  /// Expands a template one-of over C's count variable (three items, the
  /// second boot option hidden) and checks the rows it gives.
  void ExpectRows(const CountCase &C) {
    Put(C.Name, kCountGuid, {3, 0, 0, 0, 0, 0, 0, 0});
    auto &Count = Description().AddVariable(C.Variable, C.Name, kCountGuid, 8);
    Count.Flags = VARIABLE_FLAG_EFI_VARIABLE;
    Count.VarStoreId = 0x52;
    Count.HiiHandle = (uint64_t)(uintptr_t)sim::PlatformSetupHiiHandle();
    Description().AddGuid(kCountGuid, 0, 0);
    Options.assign(3, BOOT_OPTION{});
    for (UINT16 I = 0; I < 3; I++) {
      Options[I].OptionNumber = I;
      Options[I].Attributes =
          BOOT_OPTION_ATTRIBUTE_ACTIVE | (I == 1 ? BOOT_OPTION_ATTRIBUTE_HIDDEN : 0);
      Options[I].Description = const_cast<CHAR16 *>(u"Option");
    }
    gBootOptions = Options.data();
    gBootOptionCount = Options.size();
    gSuppressHiddenBootOptions = C.Suppress;
    EFI_STRING_ID Numbered =
        HiiStoreStringAllLanguages(sim::PlatformSetupHiiHandle(), 0, u"Item %d");
    std::string Vfr = std::string(engine_test::kLogicVfrHead) + R"(
  varstore LOGIC, varid = 0x52, name = Counts,
    guid = {0x6A7B8C9D, 0x1E2F, 0x4A3B, {1, 2, 3, 4, 5, 6, 7, 8}};
  form formid = 1, title = )" +
                      std::to_string(Ids[4]) +
                      R"(;
    suppressif ideqval Counts.A == 0xFFFF;
      oneof varid = LogicVars.W, questionid = 9, prompt = )" +
                      std::to_string(Numbered) + R"(, help = 3,
        option text = 4, value = 3;
      endoneof;
    endif;
  endform;
  form formid = 98, title = 1;
    numeric varid = Counts.A, questionid = 0x31, prompt = 2, help = 3,
      minimum = 0, maximum = 255, step = 1,
    endnumeric;
  endform;
endformset;
)";
    vfrc::VfrOptions VfrOptions;
    AddForms(vfrc::CompileVfr(Vfr, "counts.vfr", VfrOptions), sim::PlatformSetupHiiHandle(),
             {{engine_test::kLogicVarStore, (uint32_t)engine_test::kLogicVar},
              {0x52, (uint32_t)C.Variable}});
    LoadTables();
    BuildFrame();
    UINT16 PageIndex = PageOfForm(1)->PageIndex;
    BuildFormPageControls(PageIndex, PageIndex + 1);
    std::vector<std::u16string> Prompts;
    std::vector<UINTN> Offsets;
    for (LayoutNode *Row : Children(FormListOf(1))) {
      const auto *Copy = static_cast<const CONTROL_INFO *>(Row->Binding->Data);
      ASSERT_NE(Copy, nullptr);
      Prompts.push_back(Text(Copy->PromptStringId));
      Offsets.push_back(IfrGetVarOffset(reinterpret_cast<const UINT8 *>((UINTN)Copy->Opcode)));
    }
    EXPECT_EQ(Prompts, C.Prompts);
    EXPECT_EQ(Offsets, C.Offsets);
  }

  std::vector<BOOT_OPTION> Options;
  BOOT_OPTION *SavedOptions = gBootOptions;
  UINTN SavedCount = gBootOptionCount;
  BOOLEAN SavedSuppress = gSuppressHiddenBootOptions;
};

TEST_F(SpecialExpansionTest, AHiddenBootOptionIsSkippedAndTheItemNumbersStayConsecutive) {
  ExpectRows({kBootMenuVar, u"BootMenuList", TRUE, {u"Item 1", u"Item 2"}, {0, 2}});
}

TEST_F(SpecialExpansionTest, HiddenBootOptionsAreRowsWhileTheyAreNotSuppressed) {
  ExpectRows({kBootMenuVar, u"BootMenuList", FALSE, {u"Item 1", u"Item 2", u"Item 3"}, {0, 2, 4}});
}

TEST_F(SpecialExpansionTest, PlatformLangCodesGivesOneItemWhateverItsFirstWord) {
  ExpectRows({kLangCodesVar, u"PlatformLangCodes", TRUE, {u"Item 1"}, {0}});
}

TEST_F(AdvancedModeTest, ThePanelReadsOneValuePerTickAndRefreshesAtTheTwelfth) {
  BuildFrame();
  BuildHwMonitorPanel();
  LayoutNode *Rows = NodeFindById(gAdvancedPage, ADVANCED_ID_MONITOR_ROWS);
  // Three groups with a separator between each pair; the odd groups' last rows take the full width.
  std::vector<UINT32> Ids;
  for (LayoutNode *Row : Children(Rows)) {
    Ids.push_back(Row->Id);
  }
  const std::vector<UINT32> Expected = {30756, 30756, 30760, 30760, 30760, 30760,
                                        30761, 30766, 30756, 30760, 30760, 30761,
                                        30766, 30756, 30760, 30760, 30761};
  EXPECT_EQ(Ids, Expected);
  LayoutNode *LastVoltage = Children(Rows).back();
  EXPECT_EQ(Children(LastVoltage)[0]->Id, 30763u);
  EXPECT_EQ(Children(LastVoltage)[1]->Id, 30765u);
  for (int Tick = 1; Tick <= 11; Tick++) {
    AdvancedMonitorTick();
    EXPECT_EQ(gHwMonitorReadingIndex, (UINT64)Tick);
  }
  // The twelfth refreshes the panel and reads the first value again.
  AdvancedMonitorTick();
  EXPECT_EQ(gHwMonitorReadingIndex, 1u);
}

TEST_F(AdvancedModeTest, AFormattedStringIsStoredInEveryLanguageOfThePackageList) {
  EFI_STRING_ID Id = HiiStoreStringAllLanguages(sim::PlatformSetupHiiHandle(), 0, u"before");
  ASSERT_EQ(SetHiiStringFormatted(sim::PlatformSetupHiiHandle(), Id, u"%s %d", u"value", 42),
            EFI_SUCCESS);
  EXPECT_EQ(Text(Id), u"value 42");
  CHAR16 *German = HiiFetchString(sim::PlatformSetupHiiHandle(), Id, u"de-DE");
  ASSERT_NE(German, nullptr);
  EXPECT_EQ(std::u16string(German), u"value 42");
  FreeAndNull(&German);
  // A failed store is reported, not the free's success.
  EXPECT_TRUE(EFI_ERROR(SetHiiStringFormatted(nullptr, Id, u"x")));
}

TEST_F(AdvancedModeTest, LevelStylesChangeOnlyLabelIds) {
  struct Case {
    UINT32 From;
    UINT8 Level;
    UINT32 To;
  };
  const Case Cases[] = {
      {0x1000B, 0, 0x10018}, {0x1000B, 3, 0x1001B},   {0x1000B, 9, 0x1001C}, {0x10001, 0, 0x10013},
      {0x10001, 2, 0x10015}, {0x10001, 255, 0x10017}, {0x10005, 1, 0x10005},
  };
  for (const Case &C : Cases) {
    LayoutNode Node{};
    Node.Id = C.From;
    SetLevelStyle(&Node, C.Level);
    EXPECT_EQ(Node.Id, C.To) << std::hex << C.From << " level " << std::dec << (int)C.Level;
  }
}

} // namespace
} // namespace frontendtest
