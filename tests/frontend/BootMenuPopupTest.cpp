// Booting from inside setup: the popup's rows stand for the items that may be
// booted, and a boot asks "Save & reset" first while a reset is pending and
// does nothing while booting is blocked.
#include <gtest/gtest.h>

#include "boot/post/PostManager.h"
#include "engine/ui/BrowserControls.h"
#include "frontend/dialog/DialogPage.h"
#include "frontend/nodes/PageRoots.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/shell/Desktop.h"
#include "frontend/shell/GuiBootMenu.h"
#include "gui/app/Application.h"
#include "gui/input/PointerRouter.h"
#include "tests/support/EngineFixture.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace {

constexpr EFI_GUID kFormSet = {0x7C1E0A10, 0x3333, 0x4333, {1, 2, 3, 4, 5, 6, 7, 8}};

class BootMenuPopupTest : public support::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    setupdata::SetupDataBuilder B(kFormSet, 31);
    B.AddFormSet(kFormSet);
    B.AddVariable(30, u"Settings", kFormSet, 4).Flags = VARIABLE_FLAG_EFI_VARIABLE;
    B.AddPage(0, 1, 0x20);
    Put(u"Settings", kFormSet, {1, 2, 3, 4});
    ASSERT_NO_FATAL_FAILURE(LoadSetupBlob(B.Build()));
    gResetOnExit = FALSE;
    gBootBlocked = FALSE;
  }
  void TearDown() override {
    gResetOnExit = FALSE;
    gBootBlocked = FALSE;
    CApplication::GetInstance()->ClearFocusChains();
    CPointerRouter::GetInstance()->ReleaseRootStack();
    CDesktop::GetInstance()->Release();
    EngineTest::TearDown();
  }
  /// Options 0..Count-1, one item each (no legacy groups); Active marks which may boot.
  void Options(std::initializer_list<bool> Active) {
    Made.clear();
    for (bool A : Active) {
      BOOT_OPTION Option = {};
      Option.OptionNumber = (UINT16)Made.size();
      Option.Attributes = A ? BOOT_OPTION_ATTRIBUTE_ACTIVE : 0;
      Made.push_back(Option);
    }
    gBootOptions = Made.data();
    gBootOptionCount = Made.size();
  }
  std::vector<BOOT_OPTION> Made;
};

TEST_F(BootMenuPopupTest, RowsCountOnlyTheItemsThatMayBoot) {
  struct {
    const char *Name;
    std::initializer_list<bool> Active;
    std::vector<UINTN> Items; ///< the item of row 0, 1, ...; then the count for past the end
  } const Cases[] = {
      {"items 0 and 2 disabled", {false, true, false, true, true}, {1, 3, 4, 5}},
      {"only the first disabled", {false, true, true}, {1, 2, 3}},
      {"all enabled", {true, true}, {0, 1, 2}},
      {"none enabled", {false, false}, {2}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    Options(C.Active);
    for (UINTN Row = 0; Row < C.Items.size(); ++Row) {
      EXPECT_EQ(BootMenuPopupItemOf(Row, Made.size()), C.Items[Row]) << "row " << Row;
    }
  }
}

TEST_F(BootMenuPopupTest, APendingResetAsksSaveAndResetInsteadOfBooting) {
  Options({true});
  BuildDialogPage();
  ASSERT_NE(gDialogPage, nullptr);
  gResetOnExit = TRUE;
  EXPECT_EQ(BootMenuItemFromSetup(0), EFI_NOT_STARTED);
  EXPECT_EQ(gShownPage, gDialogPage);
  EXPECT_EQ(DialogCurrentKind(), (UINT32)DIALOG_KIND_SAVE_AND_RESET);
  FreeDialogPage();
}

TEST_F(BootMenuPopupTest, BlockedBootingDoesNothing) {
  Options({true});
  gBootBlocked = TRUE;
  EXPECT_EQ(BootMenuItemFromSetup(0), EFI_ACCESS_DENIED);
  std::vector<uint8_t> Data;
  EXPECT_FALSE(sim::GetVariableData(u"BootCurrent", gEfiGlobalVariableGuid, &Data));
}

} // namespace
