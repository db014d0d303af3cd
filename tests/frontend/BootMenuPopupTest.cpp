// Booting from inside setup: the popup's rows stand for the items that may be
// booted, and a boot asks "Save & reset" first while a reset is pending and
// does nothing while booting is blocked.
#include <gtest/gtest.h>

#include "frontend/dialog/DialogPage.h"
#include "frontend/nodes/PageRoots.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/shell/GuiBootMenu.h"
#include "tests/frontend/BootSetupFixture.h"

namespace {

class BootMenuPopupTest : public frontendtest::BootSetupTest {
protected:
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
