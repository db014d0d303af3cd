// HII package notices while the engine runs: package lists added, removed
// and updated through the hosted HII database after the form sets were
// loaded, the collapse of repeated and cancelling notices, a malformed
// update refused with the form set on show kept, and DynamicPageCount.
#include <map>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ifr/FormSetLoad.h"
#include "engine/HiiHelpers.h"
#include "engine/HiiNotify.h"
#include "engine/ifr/Ifr.h"
#include "engine/setupdata/SetupData.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "platform/UefiLib.h"
#include "sim/board/PlatformSetup.h"
#include "sim/hii/Hii.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/BoardSetupData.h"
#include "tests/engine/IfrBuilder.h"
#include "tests/engine/HiiNotifyFixture.h"
#include "tests/support/EngineFixture.h"

namespace {

using ifrtest::Bytes;
using ifrtest::IfrBuilder;

// kForeign names the form set and kForeignList the package list around it. AddForeign and
// UpdateForeign both build their lists under kForeignList, so an update carries the same list GUID
// as the list it replaces.
constexpr EFI_GUID kForeign = {0x3B000001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kForeignList = {0x3B000002, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

// Builds a forms package with one form per id, each holding a single subtitle. The End inside the
// loop closes the form and the one after it closes the form set.
Bytes ForeignForms(const std::vector<uint16_t> &FormIds) {
  IfrBuilder B;
  B.FormSet(kForeign, 1, 2);
  for (uint16_t Id : FormIds) {
    B.Form(Id, 3).Subtitle(4).End();
  }
  B.End();
  return B.Package();
}

// Fixture for notices that arrive while form sets are loaded. A test changes the foreign package
// list through the hosted database, applies the queue and compares pages, rows and counts.
// AddForeign before Start makes the list part of the initial load; after Start it arrives as a
// notice.
class HiiNotifyTest : public support::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    // An ASSERT inside a called function returns from that function only, so the wrapper is needed
    // to stop SetUp when loading fails.
    ASSERT_NO_FATAL_FAILURE(engine_test::LoadBoardSetupData(&Blob));
  }

  /// The engine as setup leaves it running: form sets loaded, cache built.
  void Start() {
    ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
    ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
    // Taken after the load, so it already counts the foreign form set if that was added first. The
    // tests therefore expect BaseCount + 1 for a later addition and BaseCount - 1 for a removal.
    BaseCount = gDynamicPageCount;
  }

  // The engine's tables go first and the foreign list last. Removing a list may raise a notice of
  // its own, so the queue is cleaned up once more afterwards.
  void TearDown() override {
    engine_test::FreeLoadedFormSets();
    if (Foreign != nullptr) {
      gHiiDatabase->RemovePackageList(gHiiDatabase, Foreign);
    }
    HiiNotifyCleanup();
    EngineTest::TearDown();
  }

  void AddForeign(const Bytes &Forms) {
    Bytes List = ifrtest::PackageList(kForeignList, {Forms});
    ASSERT_EQ(gHiiDatabase->NewPackageList(
                  gHiiDatabase, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                  nullptr, &Foreign),
              EFI_SUCCESS);
  }

  EFI_STATUS UpdateForeign(const Bytes &Forms) {
    Bytes List = ifrtest::PackageList(kForeignList, {Forms});
    return gHiiDatabase->UpdatePackageList(
        gHiiDatabase, Foreign, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()));
  }

  // Foreign keeps its value, because the tests still look for pages under the old handle. They
  // must set it to null themselves, or TearDown would remove the list a second time.
  void RemoveForeign() {
    ASSERT_EQ(gHiiDatabase->RemovePackageList(gHiiDatabase, Foreign), EFI_SUCCESS);
  }

  /// FormIds of the live pages of a package list, in page order.
  static std::vector<uint16_t> Forms(EFI_HII_HANDLE Handle) {
    std::vector<uint16_t> Ids;
    for (UINT32 I = 0; I < PageTableGetCount(); I++) {
      PAGE_INFO *P = PageTableGetRecord(I);
      if (P->HiiHandle == (UINT64)(UINTN)Handle) {
        Ids.push_back(P->FormId);
      }
    }
    return Ids;
  }

  // The handle of each form-set row in table order, with the main-page row at the end.
  static std::vector<uint64_t> RowHandles() {
    std::vector<uint64_t> H;
    for (UINTN R = 0; R < gFormSetCount; R++) {
      H.push_back(gFormSetTable[R].HiiHandle);
    }
    return H;
  }

  static UINT64 StoredCount() { return engine_test::StoredDynamicPageCount(); }

  /// Every page of other package lists, to show they are left alone.
  static std::vector<uint64_t> Others(EFI_HII_HANDLE Handle) {
    // Keeps four numbers per page, so a page that moved, changed its form or gained a control
    // shows up as a difference. Empty slots have handle 0 and are skipped, so freeing a slot does
    // not disturb the comparison. Others(nullptr) lists each page that has a handle.
    std::vector<uint64_t> S;
    for (UINT32 I = 0; I < PageTableGetCount(); I++) {
      PAGE_INFO *P = PageTableGetRecord(I);
      if (P->HiiHandle != (UINT64)(UINTN)Handle && P->HiiHandle != 0) {
        S.insert(S.end(), {P->HiiHandle, P->FormId, P->PageIndex, P->ControlCount});
      }
    }
    return S;
  }

  EFI_HII_HANDLE Foreign = nullptr;
  UINT64 BaseCount = 0;
};

TEST_F(HiiNotifyTest, AFormSetAddedWhileRunningIsQueuedThenGetsARowBeforeTheMainPage) {
  Start();
  std::vector<uint64_t> Before = RowHandles();
  // The foreign list has no handle yet. All pages are taken now and compared at the end with those
  // that are not Foreign's.
  std::vector<uint64_t> Board = Others(nullptr);
  AddForeign(ForeignForms({1, 2}));
  ASSERT_NE(Foreign, nullptr);
  EXPECT_TRUE(gHiiNotifyPending);
  EXPECT_TRUE(Forms(Foreign).empty()) << "nothing changes before the main loop applies it";
  gInDriverCallback = TRUE;
  // The refusal must leave the notice queued, since the same call succeeds once the flag is
  // cleared.
  EXPECT_EQ(HiiNotifyQueueApply(), EFI_NOT_READY) << "not while a driver callback runs";
  gInDriverCallback = FALSE;
  EXPECT_TRUE(Forms(Foreign).empty());

  EXPECT_EQ(HiiNotifyQueueApply(), EFI_SUCCESS);

  EXPECT_FALSE(gHiiNotifyPending);
  EXPECT_EQ(gHiiNotifyQueue->Count, 0u);
  EXPECT_EQ(Forms(Foreign), (std::vector<uint16_t>{1, 2}));
  std::vector<uint64_t> After = RowHandles();
  ASSERT_EQ(After.size(), Before.size() + 1);
  // The new row goes in just ahead of the main-page row, at the last place but one.
  EXPECT_EQ(After[After.size() - 2], (uint64_t)(UINTN)Foreign);
  EXPECT_EQ(After.back(), Before.back()) << "the main-page row stays last";
  // The count goes up per form set and not per form: two forms add one.
  EXPECT_EQ(gDynamicPageCount, BaseCount + 1);
  EXPECT_EQ(StoredCount(), BaseCount + 1);
  EXPECT_EQ(Others(Foreign), Board);
}

TEST_F(HiiNotifyTest, ARemovedFormSetLeavesThePageTableItsRowStays) {
  // Added before Start, so the form set is loaded with the others and BaseCount includes it.
  AddForeign(ForeignForms({1, 2}));
  Start();
  ASSERT_EQ(Forms(Foreign).size(), 2u);
  std::vector<uint64_t> Board = Others(Foreign);
  std::vector<uint64_t> Rows = RowHandles();
  EFI_HII_HANDLE Gone = Foreign;
  RemoveForeign();
  Foreign = nullptr;

  EXPECT_EQ(HiiNotifyQueueApply(), EFI_SUCCESS);

  EXPECT_TRUE(Forms(Gone).empty());
  // Removed pages carry this mark only in passing; applying the queue must leave no marked record
  // behind.
  for (UINT32 I = 0; I < PageTableGetCount(); I++) {
    UINT64 Handle = PageTableGetRecord(I)->HiiHandle;
    EXPECT_NE(Handle, (UINT64)PAGE_HANDLE_REMOVED);
  }
  EXPECT_EQ(RowHandles(), Rows);
  // Leaves out the main-page row. Written as R + 1 < gFormSetCount because the count is unsigned
  // and count - 1 would wrap at zero. The row keeps its handle but has no forms package and no
  // longer counts as parsed.
  for (UINTN R = 0; R + 1 < gFormSetCount; R++) {
    if (gFormSetTable[R].HiiHandle == (UINT64)(UINTN)Gone) {
      EXPECT_EQ(gFormSetTable[R].FormsPackage, nullptr);
      EXPECT_EQ(gFormSetTable[R].Parsed, 0);
    }
  }
  EXPECT_EQ(gDynamicPageCount, BaseCount - 1);
  EXPECT_EQ(StoredCount(), BaseCount - 1);
  EXPECT_EQ(Others(Gone), Board);
}

TEST_F(HiiNotifyTest, AnUpdatedFormSetIsParsedAgainOnce) {
  AddForeign(ForeignForms({1, 2}));
  Start();
  std::vector<uint64_t> Board = Others(Foreign);
  ASSERT_EQ(UpdateForeign(ForeignForms({2, 3})), EFI_SUCCESS);
  // Two updates are queued before the loop runs. The result must be that of the second, with forms
  // 2, 3 and 5, not both sets of pages together.
  ASSERT_EQ(UpdateForeign(ForeignForms({2, 3, 5})), EFI_SUCCESS);

  EXPECT_EQ(HiiNotifyQueueApply(), EFI_SUCCESS);

  std::vector<uint16_t> Ids = Forms(Foreign);
  // Page order is left open, because replaced forms may take back old slots. A multiset ignores
  // the order but still shows a page that is there twice.
  EXPECT_EQ(std::multiset<uint16_t>(Ids.begin(), Ids.end()), (std::multiset<uint16_t>{2, 3, 5}))
      << "the newest package counts, and its pages are there once";
  // A replacement takes one form set out and puts one in, so the count ends where it was.
  EXPECT_EQ(gDynamicPageCount, BaseCount);
  EXPECT_EQ(StoredCount(), BaseCount);
  EXPECT_EQ(Others(Foreign), Board);
}

TEST_F(HiiNotifyTest, AMalformedUpdateIsRefusedAndTheFormSetOnShowKept) {
  AddForeign(ForeignForms({1, 2}));
  Start();
  std::vector<uint64_t> Board = Others(Foreign);
  IfrBuilder Bad;
  // The first two Ends close the form and the form set; the third has nothing left to close. The
  // database accepts the package all the same, so it is for the engine to refuse it when the
  // notice is applied.
  Bad.FormSet(kForeign, 1, 2).Form(9, 3).End().End().End(); // an END without a scope
  ASSERT_EQ(UpdateForeign(Bad.Package()), EFI_SUCCESS);

  EXPECT_EQ(HiiNotifyQueueApply(), EFI_INVALID_PARAMETER);

  EXPECT_EQ(Forms(Foreign), (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(gDynamicPageCount, BaseCount);
  EXPECT_EQ(Others(Foreign), Board);
  // The refused notice is used up and not kept for another try, which would fail in the same way
  // each time.
  EXPECT_FALSE(gHiiNotifyPending);
  // A good update afterwards still applies.
  ASSERT_EQ(UpdateForeign(ForeignForms({4})), EFI_SUCCESS);
  EXPECT_EQ(HiiNotifyQueueApply(), EFI_SUCCESS);
  EXPECT_EQ(Forms(Foreign), (std::vector<uint16_t>{4}));
}

TEST_F(HiiNotifyTest, APackageListThatCameAndWentBeforeTheLoopLeavesNothing) {
  Start();
  std::vector<uint64_t> Rows = RowHandles();
  AddForeign(ForeignForms({1}));
  EFI_HII_HANDLE Gone = Foreign;
  RemoveForeign();
  Foreign = nullptr;
  // Nothing is collapsed on arrival: the addition and the removal both wait in the queue and
  // cancel out when it is applied.
  EXPECT_EQ(gHiiNotifyQueue->Count, 2u);

  EXPECT_EQ(HiiNotifyQueueApply(), EFI_SUCCESS);

  EXPECT_EQ(RowHandles(), Rows);
  EXPECT_TRUE(Forms(Gone).empty());
  EXPECT_EQ(gDynamicPageCount, BaseCount);
}

/// Form 1: a REF to form 2 and a subtitle; form 2: Rows subtitles; with Third, a form 3.
Bytes LinkedForms(int Rows, bool Third = false) {
  // The REF gives the updates a link to keep right. Rows sets the size of form 2, which decides
  // whether it still fits its old slot.
  IfrBuilder B;
  B.FormSet(kForeign, 1, 2);
  B.Form(1, 3).Ref(5, 0x21, 2).Subtitle(4).End();
  B.Form(2, 3);
  for (int I = 0; I < Rows; I++) {
    B.Subtitle(4);
  }
  B.End();
  if (Third) {
    B.Form(3, 3).Subtitle(4).End();
  }
  B.End();
  return B.Package();
}

/// FormId -> page index of a package list's live pages.
std::map<uint16_t, UINT16> PagesOf(EFI_HII_HANDLE Handle) {
  // Also checks each page on the way: the page and all its controls must carry the index of the
  // slot they are in, which a moved page could easily break.
  std::map<uint16_t, UINT16> Pages;
  for (UINT32 I = 0; I < PageTableGetCount(); I++) {
    PAGE_INFO *P = PageTableGetRecord(I);
    if (P->HiiHandle == (UINT64)(UINTN)Handle) {
      EXPECT_EQ(P->PageIndex, I) << "a page's index is its place in the table";
      for (UINT32 C = 0; C < P->ControlCount; C++) {
        EXPECT_EQ(PageGetControl(P, C)->PageIndex, I) << "form " << P->FormId;
      }
      Pages[P->FormId] = (UINT16)I;
    }
  }
  return Pages;
}

/// The page the REF on form 1 leads to.
UINT16 RefTarget(const std::map<uint16_t, UINT16> &Pages) {
  // Needs a form 1 in the map, as at() throws without one. The 0 for a form without a REF is the
  // main page's index and so never matches form 2.
  PAGE_INFO *Form1 = PageTableGetRecord(Pages.at(1));
  for (UINT32 C = 0; C < Form1->ControlCount; C++) {
    CONTROL_INFO *Control = PageGetControl(Form1, C);
    if (Control->ControlType == CONTROL_TYPE_REF) {
      return Control->TargetPageIndex;
    }
  }
  return 0;
}

TEST_F(HiiNotifyTest, UpdatesTakeBackThePageSlotsOfTheFormSetTheyReplace) {
  AddForeign(LinkedForms(2));
  Start();
  std::vector<uint64_t> Board = Others(Foreign);
  std::map<uint16_t, UINT16> Pages = PagesOf(Foreign);
  ASSERT_EQ(Pages.size(), 2u);
  UINT32 Count = PageTableGetCount();
  // Page 0 is the main page; its control count shows whether an update adds a second entry for the
  // same form set.
  UINT32 MainEntries = PageTableGetRecord(0)->ControlCount;
  UINT32 ControlsUsed = 0;
  for (int Cycle = 0; Cycle < 4; Cycle++) {
    ASSERT_EQ(UpdateForeign(LinkedForms(2)), EFI_SUCCESS);
    ASSERT_EQ(HiiNotifyQueueApply(), EFI_SUCCESS);
    EXPECT_EQ(PageTableGetCount(), Count) << "cycle " << Cycle;
    EXPECT_EQ(PagesOf(Foreign), Pages) << "cycle " << Cycle;
    EXPECT_EQ(RefTarget(Pages), Pages[2]) << "cycle " << Cycle;
    EXPECT_EQ(PageTableGetRecord(0)->ControlCount, MainEntries)
        << "no second main-page entry, cycle " << Cycle;
    if (Cycle == 0) {
      // The baseline is taken after the first update, which may still claim new control records.
      // From the second cycle on, the area must not grow.
      ControlsUsed = gControlAreaUsed;
    }
    EXPECT_EQ(gControlAreaUsed, ControlsUsed) << "freed control records are re-used";
    EXPECT_EQ(Others(Foreign), Board);
    EXPECT_EQ(gDynamicPageCount, BaseCount);
  }

  // A replacement with a longer form 2 and a new form 3: form 1 keeps its slot,
  // the others get places of their own and the REF follows form 2 there.
  ASSERT_EQ(UpdateForeign(LinkedForms(3, true)), EFI_SUCCESS);
  // Form 2 now has three subtitles, too many for the slot that held two, so it moves to the end of
  // the table along with form 3. The table grows by 2, from Count to Count + 2, and the emptied
  // slot stays in it with handle 0.
  ASSERT_EQ(HiiNotifyQueueApply(), EFI_SUCCESS);
  std::map<uint16_t, UINT16> Grown = PagesOf(Foreign);
  ASSERT_EQ(Grown.size(), 3u);
  EXPECT_EQ(Grown[1], Pages[1]);
  EXPECT_GE(Grown[2], Count);
  EXPECT_GE(Grown[3], Count);
  EXPECT_EQ(PageTableGetCount(), Count + 2);
  UINT64 OldSlot = PageTableGetRecord(Pages[2])->HiiHandle;
  EXPECT_EQ(OldSlot, 0u) << "the old form 2 slot is empty";
  EXPECT_EQ(RefTarget(Grown), Grown[2]);
  EXPECT_EQ(Others(Foreign), Board);
}

// The collapse on its own, over queues made by hand: A has a row, B has none.
TEST_F(HiiNotifyTest, TheCollapseKeepsTheNoticesThatStillMatter) {
  AddForeign(ForeignForms({1}));
  Start();
  // Starts the cases from an empty queue; a notice left from the setup would end up in the first
  // result.
  HiiNotifyQueueDrop();
  EFI_HII_HANDLE A = Foreign;
  // A made-up handle that no row in the form-set table has.
  EFI_HII_HANDLE B = reinterpret_cast<EFI_HII_HANDLE>(0x7700);
  constexpr UINTN New = EFI_HII_DATABASE_NOTIFY_NEW_PACK;
  constexpr UINTN Rem = EFI_HII_DATABASE_NOTIFY_REMOVE_PACK;
  constexpr UINTN Add = EFI_HII_DATABASE_NOTIFY_ADD_PACK;
  struct Notice {
    EFI_HII_HANDLE Handle;
    UINTN Type;
    // Lets whole vectors of notices be compared with ==.
    bool operator==(const Notice &) const = default;
  };
  // Each case queues its notices, collapses them and compares what is left, order included. For B,
  // new, add and remove cancel completely, as the engine never had a row for it. For A, which has
  // a row, the remove must survive an earlier add or its pages would stay.
  struct Case {
    const char *Name;
    std::vector<Notice> Queued; // oldest first
    std::vector<Notice> Left;
  } Cases[] = {
      {"two adds of one handle apply once", {{A, Add}, {A, Add}}, {{A, Add}}},
      {"a remove then an add is a replacement", {{A, Rem}, {A, Add}}, {{A, Rem}, {A, Add}}},
      {"an add then a remove leaves the remove", {{A, Add}, {A, Rem}}, {{A, Rem}}},
      {"a remove of a handle without a row", {{B, Rem}}, {}},
      {"an add of a handle without a row stays: it makes a form set", {{B, Add}}, {{B, Add}}},
      {"a new notice stays", {{B, New}}, {{B, New}}},
      {"a new and a remove cancel", {{B, New}, {B, Add}, {B, Rem}}, {}},
      {"other handles are left alone", {{B, New}, {A, Add}, {B, Rem}}, {{A, Add}}},
  };
  for (const Case &C : Cases) {
    for (const Notice &N : C.Queued) {
      ASSERT_EQ(HiiNotifyQueueAdd(N.Handle, N.Type), EFI_SUCCESS);
    }
    HiiNotifyQueueProcess();
    std::vector<Notice> Left;
    // New notices go in at the head, so walking from the tail through Previous gives the oldest
    // first, the order the cases are written in.
    for (HII_NOTIFY_NODE *N = gHiiNotifyQueue->Tail; N != nullptr; N = N->Previous) {
      Left.push_back({(EFI_HII_HANDLE)(UINTN)N->HiiHandle, (UINTN)N->NotifyType});
    }
    EXPECT_TRUE(Left == C.Left) << C.Name;
    EXPECT_EQ(gHiiNotifyQueue->Count, Left.size()) << C.Name;
    HiiNotifyQueueDrop();
  }
  // Each case ends by dropping the queue, so it is empty here, and processing an empty queue
  // reports EFI_ABORTED.
  EXPECT_EQ(HiiNotifyQueueProcess(), EFI_ABORTED);
}

TEST_F(HiiNotifyTest, QueueRemovalModes) {
  EXPECT_EQ(HiiNotifyQueueRemove(HII_NOTIFY_REMOVE_HANDLE, nullptr, nullptr), EFI_INVALID_PARAMETER)
      << "no queue yet";
  EFI_HII_HANDLE A = reinterpret_cast<EFI_HII_HANDLE>(0x7701);
  EFI_HII_HANDLE B = reinterpret_cast<EFI_HII_HANDLE>(0x7702);
  ASSERT_EQ(HiiNotifyQueueAdd(A, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK), EFI_SUCCESS);
  ASSERT_EQ(HiiNotifyQueueAdd(B, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK), EFI_SUCCESS);
  ASSERT_EQ(HiiNotifyQueueAdd(A, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK), EFI_SUCCESS);
  HII_NOTIFY_NODE *Newest = gHiiNotifyQueue->Head;
  // The queue holds A, B, A. This mode removes other notices with the same handle and type as the
  // given node but keeps the node itself: the older A goes and 2 are left. A second call finds no
  // match.
  EXPECT_EQ(HiiNotifyQueueRemove(HII_NOTIFY_REMOVE_SAME_KIND, nullptr, Newest), EFI_SUCCESS);
  EXPECT_EQ(gHiiNotifyQueue->Count, 2u);
  EXPECT_EQ(HiiNotifyQueueRemove(HII_NOTIFY_REMOVE_SAME_KIND, nullptr, Newest), EFI_NOT_FOUND);
  EXPECT_EQ(HiiNotifyQueueRemove(7, A, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(HiiNotifyQueueRemove(HII_NOTIFY_REMOVE_HANDLE, A, nullptr), EFI_SUCCESS);
  ASSERT_EQ(gHiiNotifyQueue->Count, 1u);
  // With only B left, both ends must point to the same node; removing that node must then clear
  // them both.
  EXPECT_EQ(gHiiNotifyQueue->Head, gHiiNotifyQueue->Tail);
  EXPECT_EQ(gHiiNotifyQueue->Head->HiiHandle, (UINT64)(UINTN)B);
  EXPECT_EQ(HiiNotifyQueueRemove(HII_NOTIFY_REMOVE_NODE, nullptr, gHiiNotifyQueue->Head),
            EFI_SUCCESS);
  EXPECT_EQ(gHiiNotifyQueue->Head, nullptr);
  EXPECT_EQ(gHiiNotifyQueue->Tail, nullptr);
}

TEST_F(HiiNotifyTest, TheFixupFreesRemovedPagesAndNeedsTables) {
  // Nothing has been loaded yet, so there are no tables to work on.
  EXPECT_EQ(DynamicPagesFixup(), EFI_UNSUPPORTED);
  AddForeign(ForeignForms({1}));
  Start();
  for (UINT32 I = 0; I < PageTableGetCount(); I++) {
    PAGE_INFO *P = PageTableGetRecord(I);
    if (P->HiiHandle == (UINT64)(UINTN)Foreign) {
      // Marks the pages by hand as a removal would, so that the fixup is tested without the queue.
      P->HiiHandle = PAGE_HANDLE_REMOVED;
    }
  }
  gTableReuseMode = TRUE;
  gRemovedFormSetHandle = Foreign;
  EXPECT_EQ(DynamicPagesFixup(), EFI_SUCCESS);
  // The fixup also ends re-use mode and forgets the removed handle, so neither carries over into a
  // later update.
  EXPECT_FALSE(gTableReuseMode);
  EXPECT_EQ(gRemovedFormSetHandle, nullptr);
  for (UINT32 I = 0; I < PageTableGetCount(); I++) {
    UINT64 Handle = PageTableGetRecord(I)->HiiHandle;
    EXPECT_NE(Handle, (UINT64)PAGE_HANDLE_REMOVED);
  }
}

} // namespace
