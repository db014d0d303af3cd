// The popups' own rules: the progress text, the list popup's item filtering
// and refusals, and the one-button message box giving the dialog page both
// buttons back. Modal runs take one pass (the one-pass flag), as the
// post-manager's progress hook makes them.
#include <gtest/gtest.h>

#include "frontend/dialog/DialogPage.h"
#include "frontend/nodes/StyleTable.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "gui/app/Application.h"
#include "gui/core/Widget.h"
#include "gui/input/PointerRouter.h"
#include "frontend/shell/Shell.h"
#include "platform/uefi/Protocol/HiiDatabase.h"
#include "resources/OrnSetupStrings.h"
#include "sim/console/Console.h"
#include "sim/hii/PackageBuilder.h"
#include "tests/support/PlatformFixture.h"

namespace {

class PopupTest : public support::PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ProgressDotCount = 0;
    gModalOnePass = 1;
  }
  void TearDown() override {
    gModalOnePass = 0;
    FreeListPopup();
    ListPopupReleaseItems();
    FreeDialogPage();
    CApplication::GetInstance()->ClearFocusChains();
    CPointerRouter::GetInstance()->ReleaseRootStack();
    CDesktop::GetInstance()->Release();
    PlatformTest::TearDown();
  }
  static std::u16string Progress(UINT8 Percent) {
    CHAR16 Text[18];
    FormatProgressText(Text, Percent);
    return Text;
  }
  /// The first button's x in the dialog page's property list (design units at scale 1).
  static INT32 OkX() {
    for (LayoutNode *Child = gDialogPage->FirstChild; Child != nullptr;
         Child = Child->NextSibling) {
      if (Child->LocalId != DIALOG_ROW_OK) {
        continue;
      }
      for (const PROPERTY_RECORD *P = Child->Properties; P != nullptr; P = P->Next) {
        if (P->Id == PROP_X) {
          INT32 X = 0;
          memcpy(&X, PropertyValue(P), sizeof(X));
          return X;
        }
      }
    }
    return -1;
  }
  /// The string id of the dialog row LocalId, 0 when it is not in the page's tree.
  static UINT16 RowText(UINT32 LocalId) {
    for (LayoutNode *Child = gDialogPage->FirstChild; Child != nullptr;
         Child = Child->NextSibling) {
      NodeBinding *Binding = NodeGetBinding(Child);
      if (Child->LocalId == LocalId && Binding != nullptr && Binding->Data != nullptr) {
        return static_cast<ROW_RECORD *>(Binding->Data)->StringId;
      }
    }
    return 0;
  }
  static bool HasCancel() {
    for (LayoutNode *Child = gDialogPage->FirstChild; Child != nullptr;
         Child = Child->NextSibling) {
      if (Child->LocalId == DIALOG_ROW_CANCEL) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(PopupTest, TheProgressTextShowsAtMost99AndCountsItsDotsAfter100) {
  EXPECT_EQ(Progress(42), u"Progress: 42%");
  EXPECT_EQ(Progress(5), u"Progress: 5%");
  // 99, then four updates at 100 and above: no dot, then one, two, three.
  const char16_t *Expected[] = {u"Progress: 99%", u"Progress: 99%", u"Progress: 99%.",
                                u"Progress: 99%..", u"Progress: 99%..."};
  const UINT8 Percents[] = {99, 100, 100, 100, 100};
  for (int I = 0; I < 5; ++I) {
    EXPECT_EQ(Progress(Percents[I]), Expected[I]) << I;
  }
  EXPECT_EQ(Progress(255), u"Progress: 99%") << "the counter wraps to no dot";
}

TEST_F(PopupTest, TheListPopupRefusesNullsAndShowsTheErrorWithoutAVisibleItem) {
  UINT16 Selection = 7;
  LIST_MENU_ITEM Items[3] = {};
  EXPECT_EQ(GuiListPopup(nullptr, 78, 82, nullptr, 3, &Selection), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GuiListPopup(nullptr, 78, 82, Items, 3, nullptr), EFI_INVALID_PARAMETER);
  BuildDialogPage();
  // One hidden, one reachable by its hot key only, one nobody may choose.
  Items[0].StringId = 83;
  Items[0].Attribute = 3;
  Items[1].StringId = 82;
  Items[1].Attribute = 2;
  Items[2].StringId = 1;
  EXPECT_EQ(GuiListPopup(nullptr, 78, 82, Items, 3, &Selection), EFI_UNSUPPORTED);
  EXPECT_EQ(Selection, 0);
  EXPECT_EQ(Items[2].Attribute, 2) << "string 1 becomes a hot-key-only item in the caller's array";
  EXPECT_EQ(gShownPage, gDialogPage) << "the error on the dialog page, without a modal run";
  EXPECT_EQ(DialogCurrentKind(), (UINT32)DIALOG_KIND_NOTICE_2);
}

TEST_F(PopupTest, AListPopupClosedWithoutAChoiceReportsNoneAndIndexZero) {
  LIST_MENU_ITEM Items[2] = {};
  Items[0].StringId = STR_ENTER_SETUP;
  Items[1].StringId = STR_BOOT_MENU_TITLE;
  UINT16 Selection = 5;
  EXPECT_EQ(GuiListPopup(nullptr, STR_BOOT_MENU_TITLE, 0xFFFF, Items, 2, &Selection),
            EFI_UNSUPPORTED);
  EXPECT_EQ(Selection, 0);
  EXPECT_EQ(ModalPopupFlag, 0);
  const UINT16 *Ids = nullptr;
  EXPECT_EQ(ListPopupItems(&Ids, nullptr), 2) << "the run's visible items";
}

TEST_F(PopupTest, AOneButtonMessageBoxGivesTheDialogBothButtonsBackAfterwards) {
  BuildDialogPage();
  ASSERT_EQ(OkX(), DIALOG_OK_X_PAIRED);
  UINT8 Answer = 0;
  EXPECT_EQ(MessageBoxByIds(STR_ERROR_TITLE, STR_INVALID_PASSWORD, MESSAGE_BOX_OK, &Answer),
            EFI_SUCCESS);
  EXPECT_EQ(Answer, 1) << "the run ended without a button";
  ASSERT_NE(gDialogPage, nullptr);
  EXPECT_EQ(OkX(), DIALOG_OK_X_PAIRED);
  EXPECT_TRUE(HasCancel());
  // While it runs, a one-button box has the Ok alone in the middle.
  DialogSetSingleButton(TRUE);
  EXPECT_EQ(OkX(), DIALOG_OK_X_ALONE);
  EXPECT_FALSE(HasCancel());
  DialogSetSingleButton(FALSE);
  BuildDialogPage();
  EXPECT_EQ(MessageBoxByIds(STR_ERROR_TITLE, STR_INVALID_PASSWORD, MESSAGE_BOX_OK_CANCEL, &Answer),
            EFI_SUCCESS);
  EXPECT_EQ(OkX(), DIALOG_OK_X_PAIRED);
  EXPECT_TRUE(HasCancel());
}

TEST_F(PopupTest, AOneButtonBoxFromARunningDialogLeavesItsPageTextsAndKind) {
  // A refused save raises the box from the Save & Exit dialog's own Ok.
  BuildDialogPage();
  ShowDialog(&gDialogTextSets[DIALOG_TEXT_SAVE_AND_EXIT], DIALOG_KIND_SAVE_AND_EXIT);
  LayoutNode *Running = gDialogPage;
  ASSERT_NE(Running, nullptr);
  UINT8 Answer = 0;
  EXPECT_EQ(MessageBoxText(const_cast<CHAR16 *>(u"Error"),
                           const_cast<CHAR16 *>(u"The values were not saved."), MESSAGE_BOX_OK,
                           &Answer),
            EFI_SUCCESS);
  EXPECT_EQ(gDialogPage, Running) << "the running page is not freed under its button";
  EXPECT_EQ(gShownPage, Running);
  EXPECT_EQ(DialogCurrentKind(), (UINT32)DIALOG_KIND_SAVE_AND_EXIT);
  const DialogTextSet &Set = gDialogTextSets[DIALOG_TEXT_SAVE_AND_EXIT];
  EXPECT_EQ(RowText(DIALOG_ROW_TITLE), Set.Words[DIALOG_TEXT_TITLE_WORD]);
  EXPECT_EQ(RowText(DIALOG_ROW_MESSAGE), Set.Words[DIALOG_TEXT_MESSAGE_WORD]);
  EXPECT_EQ(RowText(DIALOG_ROW_OK), STR_BUTTON_OK);
  EXPECT_EQ(OkX(), DIALOG_OK_X_PAIRED);
  EXPECT_TRUE(HasCancel());
}

TEST_F(PopupTest, AProgressBoxLeavesAnOuterPopupsFlagsAsItFoundThem) {
  // A progress box raised while a message box runs in one-pass mode.
  ASSERT_EQ(sim::InstallConsoles(sim::ConsoleOptions()), EFI_SUCCESS);
  ModalPopupFlag = 1;
  VOID *Handle = nullptr;
  for (UINT8 Step = 1; Step <= 3; ++Step) {
    EXPECT_EQ(PostMgrProgressHook(Step, const_cast<CHAR16 *>(u"Flash"),
                                  const_cast<CHAR16 *>(u"Writing"), nullptr, 40, &Handle, nullptr),
              EFI_SUCCESS)
        << (int)Step;
    EXPECT_EQ(ModalPopupFlag, 1) << (int)Step;
    EXPECT_EQ(gModalOnePass, 1) << (int)Step;
  }
  ModalPopupFlag = 0;
  sim::ShutdownConsoles();
}

TEST_F(PopupTest, TheGrowingStringReadGrowsOnceAndPassesOtherFailuresOn) {
  std::vector<uint8_t> List = sim::BuildPackageList(
      {0x51A7E0F0, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}},
      {sim::BuildStringPackage("en-US", {{1, u"Please select boot device:"}})});
  EFI_HII_DATABASE_PROTOCOL *Db = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Db), EFI_SUCCESS);
  EFI_HII_HANDLE Handle = nullptr;
  ASSERT_EQ(
      Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr, &Handle),
      EFI_SUCCESS);
  // A small buffer of the caller's is replaced by one of the string's size.
  UINTN Size = 4;
  CHAR16 *Buffer = static_cast<CHAR16 *>(MemAllocZeroed(Size));
  ASSERT_EQ(HiiStringReadGrowBuffer(Handle, 1, &Size, &Buffer), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer), u"Please select boot device:");
  EXPECT_EQ(Size, 27u * sizeof(CHAR16));
  // No buffer at all: the size is taken as 0 and a buffer is made.
  CHAR16 *Fresh = nullptr;
  Size = 1000;
  ASSERT_EQ(HiiStringReadGrowBuffer(Handle, 1, &Size, &Fresh), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Fresh), u"Please select boot device:");
  // A missing string is not grown for.
  EXPECT_EQ(HiiStringReadGrowBuffer(Handle, 9, &Size, &Fresh), EFI_NOT_FOUND);
  EXPECT_NE(Fresh, nullptr) << "the caller's buffer stays the caller's";
  EXPECT_EQ(HiiStringReadGrowBuffer(Handle, 1, nullptr, &Fresh), EFI_INVALID_PARAMETER);
  FreeAndNull(&Buffer);
  FreeAndNull(&Fresh);
  EXPECT_EQ(Db->RemovePackageList(Db, Handle), EFI_SUCCESS);
}

} // namespace
