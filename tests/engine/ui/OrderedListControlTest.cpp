// The ordered list: every entry on its own row in the stored order, its list
// popup where + and - (or a drag with the pointer) move the selected entry,
// the new order written when the popup closes, and a list longer than the
// screen, which the popup scrolls.
#include <cstring>
#include <string>
#include <vector>

#include "engine/expr/Callbacks.h"
#include "engine/setupdata/SetupData.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/ui/ValueControls.h"
#include "sim/core/SimCore.h"
#include "tests/engine/IfrBuilder.h"
#include "tests/engine/ui/UiFixture.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace engine_test {
namespace {

constexpr EFI_GUID kGuid = {
    0x51C0D7E2, 0x1B2A, 0x4C3D, {0x8E, 0x4F, 0x50, 0x61, 0x72, 0x83, 0x94, 0xA5}};
constexpr UINTN kPlain = 4;
// Room in bytes for the longest order stored here, 30 one-byte entries; Make copies without a
// bounds check, so an order must not exceed it.
constexpr size_t kRoom = 40;

int gCalls = 0;
UINT32 gSize = 0;
std::vector<uint8_t> gBytes;
// Stands in for the page's handler: it records each reported write and passes on only those for
// the plain variable, the one variable SetUp gives a cache buffer.
EFI_STATUS EFIAPI StoreValue(VOID *, VOID *, VOID *Data) {
  auto *Event = static_cast<CONTROL_EVENT *>(Data);
  gCalls++;
  gSize = Event->Data.Value.ValueSize;
  const auto *Bytes = static_cast<const uint8_t *>(Event->Data.Value.Value);
  // Copied out of the event, so a test can compare the bytes after the control has returned.
  gBytes.assign(Bytes, Bytes + gSize);
  if (Event->Data.Value.VariableIndex != kPlain) {
    return EFI_SUCCESS; // only recorded
  }
  return VarCacheSetValue(Event->Data.Value.VariableIndex, Event->Data.Value.ValueOffset,
                          Event->Data.Value.ValueSize, Event->Data.Value.Value);
}

class OrderedListControlTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    sim::SetTimeLimit(600ull * 10000000);
    gCalls = 0;
    gSize = 0;
    B.Screen(1, 2);
    B.AddFormSet(kGuid);
    B.AddVariable(kPlain, u"Plain", kGuid, kRoom).Flags = VARIABLE_FLAG_CACHE_ONLY;
    B.AddPage(0, 1, 0x20);
    Blob = B.Build();
    // gPageArea points into Blob, so Blob must stay unchanged until TearDown clears the pointer;
    // both globals must be set before ParseSetupData runs.
    gPageArea = Blob.data();
    gSetupDataSize = Blob.size();
    ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
    gVariableCacheCount = 5;
    // Five entries make kPlain (4) the last valid index. Zeroing leaves the buffers of entries 0
    // to 3 null.
    gVariableCache = static_cast<VAR_CACHE_ENTRY *>(MemAllocZeroed(5 * sizeof(VAR_CACHE_ENTRY)));
    gVariableCache[kPlain].Buffer = MemAllocZeroed(kRoom);
    gVariableCache[kPlain].Size = kRoom;
  }

  void TearDown() override {
    // The control goes first, while the cache and setup data it was built on still exist.
    if (Control != nullptr) {
      OBJECT_CALL(Control, Destroy, TRUE);
    }
    for (UINTN I = 0; I < gVariableCacheCount; I++) {
      FreeAndNull(&gVariableCache[I].Buffer);
    }
    FreeAndNull(&gVariableCache);
    gVariableCacheCount = 0;
    SetupDataFree();
    gPageArea = nullptr;
    UiTest::TearDown();
  }

  static uint8_t *Stored() { return static_cast<uint8_t *>(gVariableCache[kPlain].Buffer); }
  static std::vector<uint8_t> StoredOrder(size_t Count) {
    return std::vector<uint8_t>(Stored(), Stored() + Count);
  }

  /// An ORDERED_LIST of Count one-byte entries at offset 0, the strings
  /// 300 + value ("Entry N"), values 1 .. Count; the cache holds Order.
  void Make(const std::vector<uint8_t> &Order, uint16_t Prompt = kStrPrompt) {
    Ifr.Body.clear();
    Ifr.OrderedList(Prompt, 1, 1, 0, (uint8_t)Order.size());
    // Options are declared in ascending value order whatever Order says. With {3, 2, 1} the
    // question still lists 1, 2, 3, so a row order of 3, 2, 1 can only come from the cache.
    for (size_t I = 1; I <= Order.size(); I++) {
      Ifr.Option((uint16_t)(300 + I), 0, EFI_IFR_TYPE_NUM_SIZE_8, I);
    }
    Ifr.End();
    // The order must be in the cache before the control is placed, as the control takes its
    // entries from there.
    std::copy(Order.begin(), Order.end(), Stored());
    // The body is complete by now; adding opcodes later could move the vector's storage and leave
    // this pointer dangling.
    Info = Head(Ifr.Body.data(), CONTROL_TYPE_ORDERED_LIST);
    Info.VariableIndex = kPlain;
    ASSERT_NO_FATAL_FAILURE(text_ui_test::TextUiPlaceControl(
        gOrderedListControlMethods, &Info, 3, CONTROL_TYPE_ORDERED_LIST, StoreValue, &Control));
  }

  EFI_STATUS Press(const std::string &Name) { return text_ui_test::TextUiPress(Control, Name); }
  EFI_STATUS Drag(UINT32 Column, UINT32 Row) {
    ACTION_SOURCE Action = {};
    Action.Methods = &gActionSourceMethods;
    Action.Kind = ACTION_CLICK;
    // Click takes the row first, the reverse of this function's parameters.
    Action.Payload.Click = {Row, Column, CLICK_KIND_DRAG};
    return OBJECT_CALL(Control, HandleAction, &Action);
  }

  /// Entry texts of the rows from row 3 as the console shows them.
  std::vector<std::string> Rows(size_t Count) {
    EXPECT_EQ(OBJECT_CALL(Control, Draw), EFI_SUCCESS);
    ScreenFlush();
    std::vector<std::string> Out;
    for (size_t I = 0; I < Count; I++) {
      std::string Row = sim::TextRowString((uint32_t)(3 + I)).substr(gLabelWidth);
      // Cuts the row behind the closing bracket. Without a bracket, npos + 1 wraps to 0 and the
      // text comes out empty, which fails the comparison.
      Out.push_back(Row.substr(0, Row.find(']') + 1));
    }
    return Out;
  }

  setupdata::SetupDataBuilder B{kGuid};
  std::vector<uint8_t> Blob;
  ifrtest::IfrBuilder Ifr;
  CONTROL_INFO Info = {};
  // Null means there is nothing to destroy. A test that destroys the control itself has to null or
  // replace this pointer, or TearDown destroys it again.
  ORDERED_LIST_CONTROL *Control = nullptr;
};

TEST_F(OrderedListControlTest, EntriesAreDrawnInTheStoredOrder) {
  Make({3, 2, 1});
  EXPECT_EQ(Rows(3), (std::vector<std::string>{"[Entry 3]", "[Entry 2]", "[Entry 1]"}));
  UINT16 Height = 0;
  ASSERT_EQ(OBJECT_CALL(Control, GetHeight, nullptr, &Height), EFI_SUCCESS);
  EXPECT_EQ(Height, 3) << "one row per entry";
}

TEST_F(OrderedListControlTest, PlusAndMinusInThePopupMoveTheEntryAndClosingWritesTheOrder) {
  Make({1, 2, 3});
  ASSERT_EQ(Press("Enter"), EFI_SUCCESS);
  ASSERT_NE(Control->Select.Popup, nullptr);
  EXPECT_EQ(Control->Select.Control.State, 1);
  // TRUE moves the selected entry up, FALSE down. A move past either end returns EFI_NOT_FOUND and
  // leaves the order alone.
  EXPECT_EQ(OrderedListMoveItem(Control, TRUE), EFI_NOT_FOUND) << "the first cannot go up";
  // Entry 1 travels to the end: {1, 2, 3} becomes {2, 1, 3}, then {2, 3, 1}.
  Press("-");
  Press("-");
  EXPECT_EQ(Control->Select.Selected, 2) << "the entry's highlight follows it";
  EXPECT_EQ(OrderedListMoveItem(Control, FALSE), EFI_NOT_FOUND) << "the last cannot go down";
  ScreenFlush();
  EXPECT_EQ(StoredOrder(3), (std::vector<uint8_t>{1, 2, 3})) << "nothing is written yet";
  // Up selects entry 3 at index 1, and + swaps it with entry 2 above it: {3, 2, 1}.
  Press("Up");
  Press("+");
  Press("Enter");
  EXPECT_EQ(Control->Select.Popup, nullptr);
  EXPECT_EQ(StoredOrder(3), (std::vector<uint8_t>{3, 2, 1}));
  // Three moves give a single report, because the order is written as a whole on closing.
  EXPECT_EQ(gCalls, 1);
  EXPECT_EQ(gSize, 3u) << "MaxContainers entries of one byte";
  EXPECT_EQ(gOrderedListEntryCount, 3);
  EXPECT_EQ(Rows(3), (std::vector<std::string>{"[Entry 3]", "[Entry 2]", "[Entry 1]"}));
}

TEST_F(OrderedListControlTest, PopupIsWidenedForItsEntriesNeverNarrowed) {
  // "Entry N" is 7 cells: the entries want 12; the 60-cell title wants more.
  Make({1, 2, 3});
  ASSERT_EQ(Press("Enter"), EFI_SUCCESS);
  ASSERT_NE(Control->Select.Popup, nullptr);
  EXPECT_GE(Control->Select.Popup->Popup.Control.Width, 7 + 5);
  Press("Esc");
  OBJECT_CALL(Control, Destroy, TRUE);
  Control = nullptr;
  Make({1, 2, 3}, kStrLong);
  ASSERT_EQ(Press("Enter"), EFI_SUCCESS);
  ASSERT_NE(Control->Select.Popup, nullptr);
  // The bound works out at 55 cells, far above the 12 the entries need, so here the title decides
  // the width.
  EXPECT_GE(Control->Select.Popup->Popup.Control.Width, 60 - 9 + 7 - 3)
      << "the title keeps its room";
}

TEST_F(OrderedListControlTest, DraggingTheEntryTwoRowsDownMovesItTwice) {
  Make({1, 2, 3, 4});
  Press("Enter");
  LIST_POPUP *Popup = Control->Select.Popup;
  ASSERT_NE(Popup, nullptr);
  UINT32 Column = Popup->Popup.Control.Column + 2;
  // The popup's top frame line takes its first row, so entry N stands N + 1 rows below the popup's
  // row.
  UINT32 First = Popup->Popup.Control.Row + 1; // the row of entry 0
  EXPECT_EQ(Drag(Column, First + 1), EFI_SUCCESS);
  EXPECT_EQ(Control->Select.Selected, 0) << "a drag that does not start on the entry moves nothing";
  // A drag has to begin on the selected entry. From there {1, 2, 3, 4} becomes {2, 1, 3, 4} and
  // then {2, 3, 1, 4}, one swap for each row.
  Drag(Column, First);     // grabs entry 0
  Drag(Column, First + 1); // one down
  Drag(Column, First + 2); // and another
  EXPECT_EQ(Control->Select.Selected, 2);
  Press("Enter");
  EXPECT_EQ(StoredOrder(4), (std::vector<uint8_t>{2, 3, 1, 4}));
}

TEST_F(OrderedListControlTest, ListLongerThanTheScreenScrollsInThePopup) {
  std::vector<uint8_t> Order;
  for (uint8_t V = 1; V <= 30; V++) {
    Order.push_back(V);
  }
  Make(Order);
  // The control's rows below the screen are not drawn.
  std::vector<std::string> Shown = Rows(22);
  EXPECT_EQ(Shown.front(), "[Entry 1]");
  EXPECT_EQ(Shown.back(), "[Entry 22]");
  Press("Enter");
  ASSERT_NE(Control->Select.Popup, nullptr);
  EXPECT_TRUE(Control->Select.Popup->ScrollBar);
  for (int I = 0; I < 29; I++) {
    Press("Down");
  }
  EXPECT_EQ(Control->Select.Selected, 29);
  Press("+");
  ScreenFlush();
  // The control's own rows end at entry 22, so this text can only come from the popup.
  EXPECT_TRUE(sim::TextScreenContains("Entry 30")) << "the popup scrolled to the moved entry";
  // The space after the 1 keeps "Entry 10" to "Entry 19" from matching, and the control's own row
  // reads "[Entry 1]" with a bracket there.
  EXPECT_FALSE(sim::TextScreenContains("Entry 1 ")) << "the top of the list scrolled away";
  Press("Enter");
  std::vector<uint8_t> Expected = Order;
  std::swap(Expected[28], Expected[29]);
  EXPECT_EQ(StoredOrder(30), Expected);
}

TEST_F(OrderedListControlTest, BootOrderListCommitsOneWordPerEntry) {
  Make({1, 2, 3});
  // Switched only after placement, so the entries were still read as single bytes from the plain
  // variable. StoreValue just records this index, hence the checks on gBytes and not on the cache.
  Control->Select.Control.Info.VariableIndex = VARIDX_BOOT_ORDER;
  Press("Enter");
  Press("-");
  Press("Enter");
  EXPECT_EQ(gCalls, 1);
  EXPECT_EQ(gSize, 6u) << "three u16 entries, not MaxContainers bytes";
  // The order {2, 1, 3} as little-endian words: 2 is stored as 02 00.
  EXPECT_EQ(gBytes, (std::vector<uint8_t>{2, 0, 1, 0, 3, 0}));
}

} // namespace
} // namespace engine_test
