// Form-set loading over the hosted HII database: the default board's form
// sets (published by its platform setup driver) with the board's setup data,
// form sets assembled by hand beside them, malformed ones among them, and a
// second load from the same seed.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ifr/FormSetLoad.h"
#include "engine/HiiHelpers.h"
#include "engine/HiiNotify.h"
#include "engine/ifr/Ifr.h"
#include "engine/ifr/IfrCheck.h"
#include "engine/setupdata/SetupData.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "sim/board/PlatformSetup.h"
#include "sim/hii/Hii.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/BoardSetupData.h"
#include "tests/engine/IfrBuilder.h"
#include "tests/support/EngineFixture.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace {

using ifrtest::Bytes;
using ifrtest::IfrBuilder;

constexpr EFI_GUID kForeign = {0x2F000001, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kForeignList = {0x2F000002, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kBroken = {0x2F000003, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kDynamicPageCountGuid = ORN_DYNAMIC_PAGE_COUNT_GUID;

class FormSetLoadTest : public support::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(engine_test::LoadBoardSetupData(&Blob));
  }

  void TearDown() override {
    VarCacheFree();
    FormSetLoadCleanup();
    HiiNotifyCleanup();
    for (EFI_HII_HANDLE Handle : Added) {
      gHiiDatabase->RemovePackageList(gHiiDatabase, Handle);
    }
    EngineTest::TearDown();
  }

  EFI_HII_HANDLE AddPackageList(const EFI_GUID &Guid, const Bytes &Forms) {
    Bytes List = ifrtest::PackageList(Guid, {Forms});
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(gHiiDatabase->NewPackageList(
                  gHiiDatabase, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                  nullptr, &Handle),
              EFI_SUCCESS);
    Added.push_back(Handle);
    return Handle;
  }

  static UINT64 Board() { return (UINT64)(UINTN)sim::PlatformSetupHiiHandle(); }

  /// The page of a form of a package list; NULL when it has none.
  static PAGE_INFO *FindPage(UINT64 Handle, UINT16 FormId) {
    for (UINT32 I = 0; I < PageTableGetCount(); I++) {
      PAGE_INFO *P = PageTableGetRecord(I);
      if (P->HiiHandle == Handle && P->FormId == FormId) {
        return P;
      }
    }
    return nullptr;
  }

  static UINT64 StoredDynamicPageCount() {
    UINT64 Value = ~0ull;
    UINTN Size = sizeof(Value);
    UINT32 Attributes = 0;
    EXPECT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"DynamicPageCount"),
                               const_cast<EFI_GUID *>(&kDynamicPageCountGuid), &Attributes, &Size,
                               &Value),
              EFI_SUCCESS);
    EXPECT_EQ(Attributes, (UINT32)EFI_VARIABLE_BOOTSERVICE_ACCESS);
    return Value;
  }

  /// What a load built, to compare two loads by.
  static std::vector<uint32_t> Summary() {
    std::vector<uint32_t> S;
    for (UINT32 I = 0; I < PageTableGetCount(); I++) {
      PAGE_INFO *P = PageTableGetRecord(I);
      S.insert(S.end(), {P->FormId, P->PageIndex, P->ParentPageIndex, P->Flags, P->ControlCount});
      for (UINT32 C = 0; C < P->ControlCount; C++) {
        CONTROL_INFO *Control = PageGetControl(P, C);
        S.insert(S.end(), {Control->ControlType, Control->QuestionId, Control->VariableIndex,
                           Control->TargetPageIndex, Control->ValueSize});
      }
    }
    S.push_back(VarTableGetCount());
    return S;
  }

  /// SendForm's hand-over of one package list and its form set's GUID, while it lives.
  struct SendFormCall {
    EFI_HII_HANDLE Sent;
    EFI_GUID Named;
    SendFormCall(EFI_HII_HANDLE Handle, const EFI_GUID &Guid) : Sent(Handle), Named(Guid) {
      gSendFormHandles = &Sent;
      gSendFormHandleCount = 1;
      gSendFormFormSetGuid = &Named;
    }
    ~SendFormCall() {
      gSendFormHandles = nullptr;
      gSendFormHandleCount = 0;
      gSendFormFormSetGuid = nullptr;
    }
  };

  std::vector<EFI_HII_HANDLE> Added;
};

TEST_F(FormSetLoadTest, TheBoardsFormSetsLoadIntoPagesAndControls) {
  ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
  ASSERT_EQ(gFormSetCount, 2u); // the board's form set and the main page
  EXPECT_EQ((UINT64)gFormSetTable[0].HiiHandle, Board());
  EXPECT_EQ(gFormSetTable[0].Parsed, 1);
  EXPECT_EQ(gDynamicPageCount, 1u);
  EXPECT_EQ(StoredDynamicPageCount(), 1u);

  const UINT8 *Package = gFormSetTable[0].FormsPackage;
  IFR_CHECK_RESULT Check;
  ASSERT_EQ(IfrCheckFormsPackage(Package, IfrPackageLength(Package), &Check), EFI_SUCCESS);

  UINT32 Pages = 0;
  UINT32 Questions = 0;
  for (UINT32 I = 0; I < PageTableGetCount(); I++) {
    PAGE_INFO *P = PageTableGetRecord(I);
    if (P->HiiHandle != Board()) {
      continue;
    }
    Pages++;
    EXPECT_EQ(P->PageIndex, I);
    for (UINT32 C = 0; C < P->ControlCount; C++) {
      CONTROL_INFO *Control = PageGetControl(P, C);
      EXPECT_EQ(Control->PageIndex, I);
      const UINT8 *Op = (const UINT8 *)(UINTN)Control->Opcode;
      if (Op != nullptr) {
        ASSERT_GE(Op, Package + 4);
        ASSERT_LT(Op, Package + IfrPackageLength(Package));
        Questions += IfrIsQuestionOpcode(Op[0]) ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(Pages, Check.Forms);
  EXPECT_EQ(Questions, Check.Questions);
  for (UINT16 Form : {10001, 10003, 10004, 10009, 10010, 10013, 10015, 10017, 10018, 10082}) {
    EXPECT_NE(FindPage(Board(), Form), nullptr) << Form;
  }
  // The menu root's REFs lead to the pages of their forms.
  PAGE_INFO *Root = FindPage(Board(), 10001);
  ASSERT_NE(Root, nullptr);
  ASSERT_GT(Root->ControlCount, 0u);
  CONTROL_INFO *First = PageGetControl(Root, 0);
  EXPECT_EQ(First->ControlType, 1);
  EXPECT_EQ(First->TargetPageIndex, FindPage(Board(), 10003)->PageIndex);
  EXPECT_EQ(FindPage(Board(), 10003)->ParentPageIndex, Root->PageIndex);

  // The main page (page 0) holds the built-in spacer and an entry to the form set.
  PAGE_INFO *Main = PageTableGetRecord(0);
  ASSERT_GE(Main->ControlCount, 2u);
  CONTROL_INFO *Entry = PageGetControl(Main, Main->ControlCount - 1);
  EXPECT_EQ(Entry->ControlType, 1);
  EXPECT_EQ((UINT64)Entry->HiiHandle, Board());
  EXPECT_EQ(Entry->TargetPageIndex, Root->PageIndex);

  // The board's "Setup" varstore became a variable of its package list.
  bool Found = false;
  for (UINT32 I = 0; I < VarTableGetCount(); I++) {
    VARIABLE_INFO *V = VarTableGetInfo(I);
    if (std::u16string(V->Name) == u"Setup" &&
        std::memcmp(&V->VendorGuid, &sim::kSetupVariableGuid, sizeof(EFI_GUID)) == 0) {
      Found = true;
      EXPECT_EQ((UINT64)V->HiiHandle, Board());
      EXPECT_EQ(V->VarStoreId, 1u);
      EXPECT_EQ(V->Size, 456);
    }
  }
  EXPECT_TRUE(Found);
}

TEST_F(FormSetLoadTest, ASecondLoadStartsFromTheSameSeed) {
  std::vector<uint8_t> Seed = Blob;
  ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
  std::vector<uint32_t> First = Summary();
  EXPECT_EQ(Blob, Seed) << "the load wrote into the setup data";
  ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
  EXPECT_EQ(Summary(), First);
  EXPECT_EQ(Blob, Seed);
  // The main page's built-in control is a copy: its Opcode is never an address in the seed.
  const PAGE_INFO *SeedMain = reinterpret_cast<const PAGE_INFO *>(
      gSetupData + reinterpret_cast<const UINT32 *>(gSetupPageTable + 1)[0]);
  const CONTROL_INFO *SeedSpacer = reinterpret_cast<const CONTROL_INFO *>(
      gSetupControlArea + reinterpret_cast<const UINT32 *>(SeedMain + 1)[0]);
  EXPECT_EQ((UINT64)SeedSpacer->Opcode, 0u);
}

TEST_F(FormSetLoadTest, AMalformedFormSetKeepsItsRowAndTheOthersLoad) {
  IfrBuilder Bad;
  Bad.FormSet(kBroken, 1, 2).Form(1, 3).Ref(4, 1, 77).End().End(); // REF to a missing form
  EFI_HII_HANDLE BadHandle = AddPackageList(kBroken, Bad.Package());
  IfrBuilder Good;
  Good.FormSet(kForeign, 1, 2).Form(5, 6);
  Good.Ref(7, 1, 10004, 0, &sim::kBoardSetupFormSetGuid); // REF3 into the board's form set
  Good.End().End();
  EFI_HII_HANDLE GoodHandle = AddPackageList(kForeignList, Good.Package());

  ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
  ASSERT_EQ(gFormSetCount, 4u);
  bool BadRow = false;
  for (UINTN Row = 0; Row + 1 < gFormSetCount; Row++) {
    if (gFormSetTable[Row].HiiHandle == (UINT64)(UINTN)BadHandle) {
      BadRow = true;
      EXPECT_NE(gFormSetTable[Row].FormsPackage, nullptr);
      EXPECT_EQ(gFormSetTable[Row].Parsed, 0);
    }
  }
  EXPECT_TRUE(BadRow);
  EXPECT_EQ(FindPage((UINT64)(UINTN)BadHandle, 1), nullptr);
  EXPECT_EQ(gDynamicPageCount, 2u);
  EXPECT_EQ(StoredDynamicPageCount(), 2u);
  PAGE_INFO *Foreign = FindPage((UINT64)(UINTN)GoodHandle, 5);
  ASSERT_NE(Foreign, nullptr);
  ASSERT_EQ(Foreign->ControlCount, 1u);
  PAGE_INFO *Target = FindPage(Board(), 10004);
  ASSERT_NE(Target, nullptr);
  EXPECT_EQ(PageGetControl(Foreign, 0)->TargetPageIndex, Target->PageIndex);
  EXPECT_EQ(Target->ParentPageIndex, Foreign->PageIndex);
}

TEST_F(FormSetLoadTest, PackageListsWithoutFormSetsGetNoRow) {
  // A forms package whose first opcode is not FORM_SET.
  IfrBuilder B;
  B.Form(1, 2).End();
  AddPackageList(kBroken, B.Package());
  ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
  EXPECT_EQ(gFormSetCount, 2u);
}

TEST_F(FormSetLoadTest, TitleAndHelpComeFromTheFormSetOpcode) {
  IfrBuilder B;
  B.FormSet(kForeign, 0x1234, 0x5678).Form(1, 2).End().End();
  EFI_HII_HANDLE Handle = AddPackageList(kForeignList, B.Package());
  ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
  UINT16 Title = 0, Help = 0;
  ASSERT_EQ(FormSetGetTitleAndHelp(Handle, &Title, &Help), EFI_SUCCESS);
  EXPECT_EQ(Title, 0x1234);
  EXPECT_EQ(Help, 0x5678);
  EXPECT_EQ(FormSetGetTitleAndHelp((EFI_HII_HANDLE)(UINTN)0x99, &Title, &Help),
            EFI_INVALID_PARAMETER);
  // An unlisted root page shows the form set's title and hangs under the default parent.
  PAGE_INFO *Page = FindPage((UINT64)(UINTN)Handle, 1);
  ASSERT_NE(Page, nullptr);
  EXPECT_EQ(Page->TitleStringId, 0x1234);
  EXPECT_EQ(Page->Flags & (PAGE_FLAG_UNLISTED_ROOT | PAGE_FLAG_UNDER_DEFAULT_PARENT),
            (UINT32)(PAGE_FLAG_UNLISTED_ROOT | PAGE_FLAG_UNDER_DEFAULT_PARENT));
}

TEST_F(FormSetLoadTest, FixupsPutTheListedPagesAtTheTop) {
  ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
  ASSERT_EQ(PageTableApplyFixups(), EFI_SUCCESS);
  for (UINT16 Form : {10003, 10004, 10009, 10010, 10013, 10015, 10017, 10018}) {
    ASSERT_NE(FindPage(Board(), Form), nullptr) << Form;
    EXPECT_EQ(FindPage(Board(), Form)->ParentPageIndex, 0) << Form;
  }
  PAGE_INFO *Root = FindPage(Board(), 10001);
  EXPECT_EQ(Root->Flags & (PAGE_FLAG_UNLISTED_ROOT | PAGE_FLAG_UNDER_DEFAULT_PARENT),
            (UINT32)PAGE_FLAG_UNLISTED_ROOT);
  EXPECT_EQ(gBootFlowPageList, nullptr); // this board's boot-flow table names no pages
}

} // namespace

namespace {

using ifrtest::IfrBuilder;

constexpr EFI_GUID kEngineSet = {0x2F0000E0, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kAbsentRoot = {0x2F0000E1, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kPresentRoot = {0x2F0000E2, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};

// Two built-in root pages, the first of whose form set is not installed: the
// main page's controls are bound by slot, so the second root's control must
// find its own form set in its own slot, and the first's an empty one.
TEST_F(FormSetLoadTest, AMissingBuiltInRootKeepsItsMainPageSlotEmpty) {
  setupdata::SetupDataBuilder B(kEngineSet);
  B.Screen(2, 3);
  B.AddFormSet(kEngineSet);
  B.AddFormSet(kAbsentRoot);
  B.AddFormSet(kPresentRoot);
  B.AddPage(0, 1, 2);
  B.AddControl(1).Opcode = 27;      // slot 0: the first root's REF
  B.AddControl(1).Opcode = 27 + 15; // slot 1: the second root's
  B.AddPage(1, 1, 2).ParentPageIndex = 0;
  B.AddPage(2, 1, 2).ParentPageIndex = 0;
  SetupDataFree();
  Blob = B.Build();
  gPageArea = Blob.data();
  gSetupDataSize = Blob.size();
  ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
  IfrBuilder Forms;
  Forms.FormSet(kPresentRoot, 7, 8).Form(1, 9).End().End();
  EFI_HII_HANDLE Present = AddPackageList(kPresentRoot, Forms.Package());

  ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
  const PAGE_INFO *Main = PageTableGetRecord(0);
  ASSERT_NE(Main, nullptr);
  const CONTROL_INFO *First = nullptr;
  const CONTROL_INFO *Second = nullptr;
  for (UINT32 C = 0; C < Main->ControlCount; C++) {
    const CONTROL_INFO *Control = PageGetControl(const_cast<PAGE_INFO *>(Main), C);
    // The seed's own two controls come first; the main-page entries follow.
    if (Control->ControlType != 1 || Second != nullptr) {
      continue;
    }
    (First == nullptr ? First : Second) = Control;
  }
  ASSERT_NE(First, nullptr);
  ASSERT_NE(Second, nullptr);
  EXPECT_EQ(First->HiiHandle, 0u) << "the missing root's slot stays empty";
  EXPECT_EQ(First->Opcode, 0u);
  EXPECT_EQ(Second->HiiHandle, (UINT64)(UINTN)Present) << "not shifted into the empty slot";
  const UINT8 *Ref = reinterpret_cast<const UINT8 *>((UINTN)Second->Opcode);
  ASSERT_NE(Ref, nullptr);
  EXPECT_EQ(Ref[0], EFI_IFR_REF_OP);
  EXPECT_EQ(IfrGetPromptId(Ref), 7) << "the present form set's title";
}

TEST_F(FormSetLoadTest, SendFormLoadsTheFormSetsItsLinksNameFromTheWholeDatabase) {
  // A front page of its own class handed over alone: its links name form
  // sets of other package lists by GUID, one of which links on to a third;
  // a form set nothing links to and a GUID no package list holds stay out.
  constexpr EFI_GUID kFront = {0x2F000010, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
  constexpr EFI_GUID kFrontClass = {0x2F000011, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
  constexpr EFI_GUID kByRef3 = {0x2F000012, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
  constexpr EFI_GUID kByRef4 = {0x2F000013, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
  constexpr EFI_GUID kOnward = {0x2F000014, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
  constexpr EFI_GUID kUnlinked = {0x2F000015, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
  constexpr EFI_GUID kNowhere = {0x2F000016, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
  IfrBuilder Front;
  Front.FormSet(kFront, 1, 2, kFrontClass).Form(1, 3);
  Front.Ref(10, 1, 0, 0, &kByRef3);    // REF3, FormId 0: the form set's first form
  Front.Ref(11, 2, 6, 0, &kByRef4, 0); // REF4 without a device path: by GUID alone
  Front.Ref(12, 3, 1, 0, &kNowhere);   // REF3 to a form set no package list holds
  Front.Ref(13, 4, 0, 0, nullptr, 0);  // REF4 naming nothing: its own page
  Front.End().End();
  IfrBuilder ByRef3;
  ByRef3.FormSet(kByRef3, 4, 5).Form(5, 6).Ref(14, 5, 8, 0, &kOnward).End();
  ByRef3.Form(7, 8).End().End();
  IfrBuilder ByRef4;
  ByRef4.FormSet(kByRef4, 4, 5).Form(9, 6).End().Form(6, 8).End().End();
  IfrBuilder Onward;
  Onward.FormSet(kOnward, 4, 5).Form(8, 6).End().End();
  IfrBuilder Unlinked;
  Unlinked.FormSet(kUnlinked, 4, 5).Form(1, 6).End().End();
  EFI_HII_HANDLE Lists[] = {
      AddPackageList(kUnlinked, Unlinked.Package()), AddPackageList(kOnward, Onward.Package()),
      AddPackageList(kByRef4, ByRef4.Package()), AddPackageList(kByRef3, ByRef3.Package()),
      AddPackageList(kFront, Front.Package())};
  EFI_HII_HANDLE Sent = Lists[4];
  EFI_STATUS Status = EFI_NOT_STARTED;
  {
    SendFormCall Call(Sent, kFront);
    Status = FormSetsLoadAll();
  }
  ASSERT_EQ(Status, EFI_SUCCESS);
  ASSERT_EQ(gFormSetCount, 5u) << "the front page and the three form sets it leads to";
  EXPECT_EQ(gFormSetHandles[0], Sent);
  EXPECT_EQ(FindPage((UINT64)(UINTN)Lists[0], 1), nullptr) << "nothing links to it";
  PAGE_INFO *FrontPage = FindPage((UINT64)(UINTN)Sent, 1);
  ASSERT_NE(FrontPage, nullptr);
  EXPECT_EQ(FrontPage->Flags & PAGE_FLAG_UNLISTED_ROOT, 0u) << "the caller's form is listed";
  ASSERT_EQ(FrontPage->ControlCount, 4u);
  const struct {
    const char *Link;
    UINTN Control;
    EFI_HII_HANDLE List; // NULL: the front page itself
    UINT16 FormId;
  } Cases[] = {
      {"REF3 with FormId 0", 0, Lists[3], 5},
      {"REF4 without a device path", 1, Lists[2], 6},
      {"REF3 to a missing form set", 2, nullptr, 1},
      {"REF4 naming nothing", 3, nullptr, 1},
  };
  for (const auto &C : Cases) {
    PAGE_INFO *Target = FindPage((UINT64)(UINTN)(C.List != nullptr ? C.List : Sent), C.FormId);
    ASSERT_NE(Target, nullptr) << C.Link;
    EXPECT_EQ(PageGetControl(FrontPage, C.Control)->TargetPageIndex, Target->PageIndex) << C.Link;
    if (C.List != nullptr) {
      EXPECT_EQ(Target->ParentPageIndex, FrontPage->PageIndex) << C.Link << ": Esc comes back";
    }
  }
  // The linked form sets' roots are reached through the links, not listed.
  for (PAGE_INFO *Root :
       {FindPage((UINT64)(UINTN)Lists[3], 5), FindPage((UINT64)(UINTN)Lists[2], 9),
        FindPage((UINT64)(UINTN)Lists[1], 8)}) {
    ASSERT_NE(Root, nullptr);
    EXPECT_NE(Root->Flags & PAGE_FLAG_UNLISTED_ROOT, 0u) << "form " << Root->FormId;
  }
  PAGE_INFO *From = FindPage((UINT64)(UINTN)Lists[3], 5);
  PAGE_INFO *Further = FindPage((UINT64)(UINTN)Lists[1], 8);
  ASSERT_NE(Further, nullptr) << "a link of a linked form set is followed too";
  EXPECT_EQ(PageGetControl(From, 0)->TargetPageIndex, Further->PageIndex);
  EXPECT_EQ(Further->ParentPageIndex, From->PageIndex);
}

TEST_F(FormSetLoadTest, ALinkOpensTheMainFormItsDriverFilledAfterTheLoad) {
  // A linked form set whose first form holds only a hidden action that asks
  // for the form-open callback, which its driver answers by filling the form
  // (an update of its package list); a later form goes back to it. After the
  // update the grown form's page is no longer the form set's first in the
  // page table, yet the link with form id 0 still opens it, and so does the
  // row back, a link that can be followed.
  constexpr EFI_GUID kFront = {0x2F000020, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
  constexpr EFI_GUID kManager = {0x2F000021, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
  IfrBuilder Front;
  Front.FormSet(kFront, 1, 2).Form(1, 3).Ref(10, 1, 0, 0, &kManager).End().End();
  auto Manager = [&](bool Filled) {
    IfrBuilder B;
    B.FormSet(kManager, 4, 5).Form(0x1001, 6);
    B.SuppressIf().True().Action(20, 0x1117, EFI_IFR_FLAG_CALLBACK, 0).End();
    if (Filled) {
      B.Ref(26, 4, 0x1014).Ref(28, 5, 0x1004);
    }
    B.End();
    B.Form(0x1014, 8).Ref(22, 1, 0x1001).Ref(24, 2, 0x1004).End();
    B.Form(0x1004, 9).Ref(22, 3, 0x1001).End().End();
    return B.Package();
  };
  EFI_HII_HANDLE Lists[] = {AddPackageList(kManager, Manager(false)),
                            AddPackageList(kFront, Front.Package())};
  EFI_HII_HANDLE Sent = Lists[1];
  SendFormCall Call(Sent, kFront);
  ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
  ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
  Bytes Filled = ifrtest::PackageList(kManager, {Manager(true)});
  ASSERT_EQ(
      gHiiDatabase->UpdatePackageList(
          gHiiDatabase, Lists[0], reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Filled.data())),
      EFI_SUCCESS);
  EXPECT_EQ(HiiNotifyQueueApply(), EFI_SUCCESS);
  PAGE_INFO *FrontPage = FindPage((UINT64)(UINTN)Sent, 1);
  PAGE_INFO *Main = FindPage((UINT64)(UINTN)Lists[0], 0x1001);
  PAGE_INFO *Options = FindPage((UINT64)(UINTN)Lists[0], 0x1014);
  ASSERT_NE(FrontPage, nullptr);
  ASSERT_NE(Main, nullptr);
  ASSERT_NE(Options, nullptr);
  ASSERT_EQ(Main->ControlCount, 3u) << "the form its driver filled";
  EXPECT_EQ(PageGetControl(FrontPage, 0)->TargetPageIndex, Main->PageIndex);
  ASSERT_GE(Options->ControlCount, 1u);
  EXPECT_EQ(PageGetControl(Options, 0)->TargetPageIndex, Main->PageIndex)
      << "the row back to the main form";
}

} // namespace
