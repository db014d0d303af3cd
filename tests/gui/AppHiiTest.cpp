// The main loop applies the engine's queued HII notices between its passes
// (the real engine over the board's setup data and IfrBuilder form sets),
// and keeps them while a driver callback runs.
#include <vector>

#include <gtest/gtest.h>

#include "engine/ifr/FormSetLoad.h"
#include "engine/HiiNotify.h"
#include "engine/vars/Varstore.h"
#include "gui/app/AppServices.h"
#include "gui/app/Application.h"
#include "platform/Hardware.h"
#include "sim/board/Board.h"
#include "tests/engine/IfrBuilder.h"
#include "tests/engine/HiiNotifyFixture.h"
#include "tests/support/BoardSetupData.h"
#include "tests/support/EngineFixture.h"

namespace {

using ifrtest::Bytes;
using ifrtest::IfrBuilder;

// One GUID names the form set inside the forms package and the other the package list that carries
// it. They differ in the first field, so a mix-up of the two would show.
constexpr EFI_GUID kLateFormSet = {0x3B100001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kLateList = {0x3B100002, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

class AppHiiTest : public support::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    HardwareAccessReset();
    ASSERT_EQ(sim::InstallHardwareModel(), EFI_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(engine_test::LoadBoardSetupData(&Blob));
    // The application gets the real queue function as its HII service, and the other services stay
    // null. A main pass thus reaches the engine through this one pointer.
    GUI_APP_SERVICES Services = {};
    Services.ApplyHiiNotifications = HiiNotifyQueueApply;
    GuiSetAppServices(&Services);
    App = CApplication::GetInstance();
  }

  void TearDown() override {
    GuiSetAppServices(nullptr);
    engine_test::FreeLoadedFormSets();
    // Late is set here when a failed assertion left the test before its own clean-up. The normal
    // path removes the list and clears the handle at the end of each case.
    if (Late != nullptr) {
      gHiiDatabase->RemovePackageList(gHiiDatabase, Late);
    }
    HiiNotifyCleanup();
    HardwareAccessReset();
    EngineTest::TearDown();
  }

  // The table keeps the handle as a 64-bit integer, so the pointer goes through UINTN first to be
  // widened without a sign or size surprise.
  static bool HasRow(EFI_HII_HANDLE Handle) {
    for (UINTN Row = 0; Row < gFormSetCount; ++Row) {
      if (gFormSetTable[Row].HiiHandle == (UINT64)(UINTN)Handle) {
        return true;
      }
    }
    return false;
  }

  CApplication *App = nullptr;
  EFI_HII_HANDLE Late = nullptr;
};

TEST_F(AppHiiTest, FormsAddedToAListTheEngineDoesNotKnowBecomeAFormSet) {
  IfrBuilder Good;
  Good.FormSet(kLateFormSet, 1, 2).Form(1, 3).Subtitle(4).End().End();
  IfrBuilder Bad;
  // Two ENDs close the form and the form set. The third has no open scope, which makes the parser
  // refuse the package.
  Bad.FormSet(kLateFormSet, 1, 2).Form(9, 3).End().End().End(); // an END without a scope
  struct {
    const char *Name;
    Bytes Forms;
    UINT64 Added;
  } const Cases[] = {{"a good form set counts", Good.Package(), 1},
                     {"one the parser refuses does not", Bad.Package(), 0}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A list with no forms yet: the engine gives it no row when it starts.
    Bytes Empty = ifrtest::PackageList(kLateList, {});
    ASSERT_EQ(gHiiDatabase->NewPackageList(
                  gHiiDatabase, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Empty.data()),
                  nullptr, &Late),
              EFI_SUCCESS);
    // The engine starts after the empty list is registered and before its forms arrive. The forms
    // can therefore reach it through the notice alone, not through the first load.
    ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
    ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
    // The page count is taken after the load, so the checks below measure what the late form set
    // adds to the board's own pages.
    UINT64 Base = gDynamicPageCount;
    ASSERT_FALSE(HasRow(Late));
    Bytes List = ifrtest::PackageList(kLateList, {Case.Forms});
    ASSERT_EQ(gHiiDatabase->UpdatePackageList(
                  gHiiDatabase, Late, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data())),
              EFI_SUCCESS);
    ASSERT_NE(gHiiNotifyQueue, nullptr);
    ASSERT_EQ(gHiiNotifyQueue->Count, 1u);
    // The list had no forms package to replace, so the update is announced as an added pack.
    EXPECT_EQ(gHiiNotifyQueue->Head->NotifyType, (UINT64)EFI_HII_DATABASE_NOTIFY_ADD_PACK);

    // The flag stands for a driver callback in progress. The pass must leave the queue alone and
    // the pending mark set, or the next pass would have nothing to apply.
    gInDriverCallback = TRUE;
    App->MainPass();
    gInDriverCallback = FALSE;
    EXPECT_FALSE(HasRow(Late)) << "kept while a driver callback runs";
    EXPECT_TRUE(gHiiNotifyPending);

    App->MainPass();

    // The list gets its row in both cases, even when the parser refuses the forms. What tells the
    // cases apart is the page count, which grows by 1 for the good form set and by 0 for the bad
    // one.
    EXPECT_TRUE(HasRow(Late));
    EXPECT_FALSE(gHiiNotifyPending);
    EXPECT_EQ(gDynamicPageCount, Base + Case.Added);
    EXPECT_EQ(engine_test::StoredDynamicPageCount(), Base + Case.Added);

    // Both cases use the same list GUID and load the engine from the start, so the list, the
    // queue, the variable cache and the form sets are all dropped before the next turn.
    gHiiDatabase->RemovePackageList(gHiiDatabase, Late);
    Late = nullptr;
    HiiNotifyCleanup();
    VarCacheFree();
    VarCacheFreeNvramCopy();
    FormSetLoadCleanup();
  }
}

} // namespace
