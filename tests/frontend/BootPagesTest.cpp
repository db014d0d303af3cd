// The Boot Order page's items stand for BootOrder's entries, styled by
// device kind, and its save writes the dragged order into the whole
// BootOrder; the BBS Menu page has a button per boot-menu item.
#include <gtest/gtest.h>

#include <vector>

#include "engine/ui/BrowserControls.h"
#include "frontend/bootpages/BootClassify.h"
#include "frontend/bootpages/BootPages.h"
#include "frontend/dialog/DialogPage.h"
#include "frontend/nodes/PageRoots.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/shell/Desktop.h"
#include "gui/app/Application.h"
#include "gui/input/PointerRouter.h"
#include "platform/uefi/DevicePath.h"
#include "tests/support/EngineFixture.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace {

// Serves both as the form set's GUID and as the namespace of the Settings variable.
constexpr EFI_GUID kFormSet = {0x7C1E0A10, 0x4444, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};

// Owns the boot options and device paths that the engine's globals point at, so they live as long
// as the pages a test builds.
class BootPagesTest : public support::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    setupdata::SetupDataBuilder B(kFormSet, 31);
    B.AddFormSet(kFormSet);
    B.AddVariable(30, u"Settings", kFormSet, 4).Flags = VARIABLE_FLAG_EFI_VARIABLE;
    B.AddPage(0, 1, 0x20);
    Put(u"Settings", kFormSet, {1, 2, 3, 4});
    ASSERT_NO_FATAL_FAILURE(LoadSetupBlob(B.Build()));
    // Option 1 a USB legacy device, 2 a UEFI CD-ROM, 3 a hard drive.
    Paths = {{BBS_DEVICE_PATH, BBS_BBS_DP, 9, 0, 5, 0, 0, 0, 0, 0x7F, 0xFF, 4, 0},
             {MEDIA_DEVICE_PATH,
              MEDIA_CDROM_DP,
              24,
              0,
              0,
              0,
              0,
              0,
              0,
              0,
              0,
              0,
              0,
              0,
              0,
              0,
              0,
              0,
              0,
              0,
              0,
              0,
              0,
              0,
              0x7F,
              0xFF,
              4,
              0},
             {MEDIA_DEVICE_PATH, 1, 4, 0, 0x7F, 0xFF, 4, 0}};
    // Option numbers start at 1, so entry 3 of a BootOrder means Options[2]. Paths is complete
    // before this loop, which keeps the data() pointers taken here valid.
    for (UINT16 I = 0; I < 3; ++I) {
      BOOT_OPTION Option = {};
      Option.OptionNumber = (UINT16)(I + 1);
      Option.Attributes = BOOT_OPTION_ATTRIBUTE_ACTIVE;
      Option.DevicePath = Paths[I].data();
      Option.Description = const_cast<CHAR16 *>(Names[I]);
      Options.push_back(Option);
    }
    // Published only after the last push_back, because a growing vector may move its elements.
    gBootOptions = Options.data();
    gBootOptionCount = Options.size();
    gPendingBootOrderSize = 0;
  }
  // The pages go first, while the boot options and the desktop still exist. A pending order that a
  // test left behind is freed here too, so the next test starts without one.
  void TearDown() override {
    FreeBootPages();
    FreeAndNull(&gPendingBootOrder);
    gPendingBootOrderSize = 0;
    CApplication::GetInstance()->ClearFocusChains();
    CPointerRouter::GetInstance()->ReleaseRootStack();
    CDesktop::GetInstance()->Release();
    EngineTest::TearDown();
  }
  /// The Boot Order page's list node (kind 0x10053).
  static LayoutNode *BootOrderList() {
    // Looks at the page's direct children only and returns null when none is the list.
    // NodeHasBinding comes first in the test because a node may have no binding to read a kind
    // from.
    for (LayoutNode *N = gBootOrderPage->FirstChild; N != nullptr; N = N->NextSibling) {
      if (NodeHasBinding(N) && N->Binding->Kind == BINDING_KIND_BOOT_ORDER_LIST) {
        return N;
      }
    }
    return nullptr;
  }
  struct Item {
    UINT64 Number;
    UINT32 Style;
    bool operator==(const Item &) const = default;
  };
  // Reads the items back in display order: the option number from the 64-bit value behind the
  // binding, the style from the node's Id. The page must have been built, as the list is used
  // without a null check.
  static std::vector<Item> Items() {
    std::vector<Item> Out;
    for (LayoutNode *N = BootOrderList()->FirstChild; N != nullptr; N = N->NextSibling) {
      EXPECT_EQ(N->Binding->Kind, BINDING_KIND_BOOT_ORDER_ITEM);
      Out.push_back({*static_cast<UINT64 *>(N->Binding->Data), N->Id});
    }
    return Out;
  }
  std::vector<std::vector<uint8_t>> Paths;
  std::vector<BOOT_OPTION> Options;
  const char16_t *Names[3] = {u"USB Stick", u"DVD Drive", u"Disk"};
};

TEST_F(BootPagesTest, BootOrderItemsFollowBootOrderWithTheirDeviceStyle) {
  // Little-endian pairs: the entries are 3, 1, 0xFFFF, 9 and 2.
  Put(u"BootOrder", gEfiGlobalVariableGuid, {3, 0, 1, 0, 0xFF, 0xFF, 9, 0, 2, 0});
  ASSERT_EQ(BuildBootOrderPage(), EFI_SUCCESS);
  ASSERT_NE(gBootOrderPage, nullptr);
  // Option 1 (USB) gets 0x10008, option 2 (CD-ROM) 0x1000A and option 3 the disk style 0x10007.
  // Entries without a matching option also become items, so the list stays as long as BootOrder,
  // and they take the disk style.
  EXPECT_EQ(Items(), (std::vector<Item>{{3, 0x10007},
                                        {1, 0x10008},
                                        {0xFFFF, 0x10007},
                                        {9, 0x10007}, // no such option: a disk
                                        {2, 0x1000A}}));
  // Counted in bytes, not entries: 5 entries * 2 = 10. The save needs this size to compare it with
  // the stored variable.
  EXPECT_EQ(gPendingBootOrderSize, 10u);
  // Made anew, the items replace the old ones.
  Put(u"BootOrder", gEfiGlobalVariableGuid, {2, 0});
  ASSERT_EQ(FillBootOrderRows(), EFI_SUCCESS);
  EXPECT_EQ(Items(), (std::vector<Item>{{2, 0x1000A}}));
  EXPECT_EQ(gPendingBootOrderSize, 2u);
}

// A missing BootOrder does not stop the page from being built, although filling the rows on its
// own reports EFI_NOT_FOUND.
TEST_F(BootPagesTest, WithoutBootOrderTheListStaysEmpty) {
  ASSERT_EQ(BuildBootOrderPage(), EFI_SUCCESS);
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(FillBootOrderRows(), EFI_NOT_FOUND);
}

// Saving takes two steps: the page's save only brings up the question, and the dialog's OK does
// the write.
TEST_F(BootPagesTest, SavedDragPutsTheThirdEntryFirst) {
  Put(u"BootOrder", gEfiGlobalVariableGuid, {1, 0, 2, 0, 3, 0});
  ASSERT_EQ(BuildBootOrderPage(), EFI_SUCCESS);
  // The dialog page has to exist before the save, which switches to it.
  BuildDialogPage();
  OnBootOrderSave(gBootOrderPage->Binding, nullptr);
  EXPECT_EQ(gShownPage, gDialogPage);
  EXPECT_EQ(DialogCurrentKind(), (UINT32)DIALOG_KIND_WRITE_BOOT_ORDER);
  // What the list reports after the drag.
  gPendingBootOrder = static_cast<UINT16 *>(MemAllocZeroed(gPendingBootOrderSize));
  const UINT16 Dragged[] = {3, 1, 2};
  // The buffer has exactly room for this: building the page from three entries set the pending
  // size to 6 bytes.
  std::copy(std::begin(Dragged), std::end(Dragged), gPendingBootOrder);
  ROW_RECORD Row = {};
  // The row's Argument tells the OK handler which dialog kind it is to carry out.
  Row.Argument = DIALOG_KIND_WRITE_BOOT_ORDER;
  NodeBinding Ok = {};
  Ok.Origin = NODE_ORIGIN_FRONTEND;
  Ok.Data = &Row;
  DialogPageOk(&Ok);
  std::vector<uint8_t> Data;
  ASSERT_TRUE(sim::GetVariableData(u"BootOrder", gEfiGlobalVariableGuid, &Data));
  EXPECT_EQ(Data, (std::vector<uint8_t>{3, 0, 1, 0, 2, 0}));
  // The write uses up the pending order. The null pointer keeps a second save from using it again
  // and makes the free in TearDown harmless.
  EXPECT_EQ(gPendingBootOrder, nullptr);
  FreeDialogPage();
}

// The items sit two levels down, page then list then item. Each must have a handler, or pressing
// it would do nothing, and its record holds the index of the boot-menu item it stands for.
TEST_F(BootPagesTest, BbsMenuHasAButtonPerItemThatBootsIt) {
  ASSERT_EQ(BuildBbsMenuPage(), EFI_SUCCESS);
  ASSERT_NE(gBbsMenuPage, nullptr);
  std::vector<UINT16> Indexes;
  for (LayoutNode *N = gBbsMenuPage->FirstChild; N != nullptr; N = N->NextSibling) {
    if (!NodeHasBinding(N) || N->Binding->Kind != BINDING_KIND_BBS_MENU_LIST) {
      continue;
    }
    for (LayoutNode *Item = N->FirstChild; Item != nullptr; Item = Item->NextSibling) {
      EXPECT_EQ(Item->Binding->Kind, BINDING_KIND_BBS_MENU_ITEM);
      EXPECT_EQ(Item->HasHandler, 1);
      Indexes.push_back(static_cast<ROW_RECORD_EX *>(Item->Binding->Data)->Index);
    }
  }
  // The legacy option lists no device of its group, so it gives no item.
  EXPECT_EQ(Indexes, (std::vector<UINT16>{0, 1}));
}

} // namespace
