// The merge of a reordered boot list into the whole BootOrder, as a table,
// and its write against the store.
#include <gtest/gtest.h>

#include <vector>

#include "frontend/bootpages/BootOrderMerge.h"
#include "sim/core/SimCore.h"
#include "tests/support/EngineFixture.h"

namespace {

using Order = std::vector<UINT16>;

// Gives the byte form BootOrder has in the store, two bytes an entry with the low one first: 11
// becomes 0B 00.
std::vector<uint8_t> Bytes(const Order &Entries) {
  std::vector<uint8_t> Out;
  for (UINT16 E : Entries) {
    Out.push_back((uint8_t)E);
    Out.push_back((uint8_t)(E >> 8));
  }
  return Out;
}

// Adds reading BootOrder back to the engine fixture, so a test can compare what is really stored
// after a write.
class BootOrderMergeTest : public support::EngineTest {
protected:
  // Pairs the stored bytes into entries. A missing variable gives an empty order, and the bound I
  // + 1 drops an odd last byte instead of reading past the data.
  static Order StoredOrder() {
    std::vector<uint8_t> Data;
    Order Out;
    if (sim::GetVariableData(u"BootOrder", gEfiGlobalVariableGuid, &Data)) {
      for (size_t I = 0; I + 1 < Data.size(); I += 2) {
        Out.push_back((UINT16)(Data[I] | (Data[I + 1] << 8)));
      }
    }
    return Out;
  }
};

// The places in Image whose numbers are pending are refilled in pending order, and the other
// places stay as they are. With {1, 8, 2, 9, 3} and {3, 2, 1}, places 1 and 3 keep 8 and 9, while
// places 0, 2 and 4 take 3, 2 and 1.
TEST_F(BootOrderMergeTest, PendingOrderFillsThePlacesItsItemsHeld) {
  struct {
    const char *Name;
    Order Image;
    Order Pending;
    EFI_STATUS Status;
    Order Expected;
  } const Cases[] = {
      {"whole order, third to the top", {1, 2, 3}, {3, 1, 2}, EFI_SUCCESS, {3, 1, 2}},
      {"same order", {1, 2, 3}, {1, 2, 3}, EFI_SUCCESS, {1, 2, 3}},
      {"nothing pending", {1, 2, 3}, {}, EFI_SUCCESS, {1, 2, 3}},
      {"hidden entries keep their places",
       {1, 8, 2, 9, 3},
       {3, 2, 1},
       EFI_SUCCESS,
       {3, 8, 2, 9, 1}},
      {"placeholders keep theirs",
       {1, 0xFFFF, 2, 3},
       {2, 0xFFFF, 3, 1},
       EFI_SUCCESS,
       {2, 0xFFFF, 3, 1}},
      {"twelve, two hidden, one drag",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       {0, 11, 1, 2, 4, 5, 6, 7, 8, 10}, // 3 and 9 hidden, 11 dragged up
       EFI_SUCCESS,
       {0, 11, 1, 3, 2, 4, 5, 6, 7, 9, 8, 10}},
      {"a number listed twice in BootOrder", {1, 2, 1}, {1, 1, 2}, EFI_SUCCESS, {1, 1, 2}},
      {"unknown number refused", {1, 2, 3}, {3, 7, 1}, EFI_INVALID_PARAMETER, {1, 2, 3}},
      {"a number named twice refused", {1, 2, 3}, {2, 2, 1}, EFI_INVALID_PARAMETER, {1, 2, 3}},
      {"pending longer than BootOrder refused", {1, 2}, {2, 1, 2}, EFI_INVALID_PARAMETER, {1, 2}},
      {"empty BootOrder, something pending", {}, {4}, EFI_INVALID_PARAMETER, {}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    // The merge works in place, so each case gets a copy of its const table entry.
    Order Image = C.Image;
    EXPECT_EQ(BootOrderMerge(C.Pending.data(), C.Pending.size(), Image.data(), Image.size()),
              C.Status);
    // For a refused order Expected equals the starting image: an error must not leave it half
    // merged.
    EXPECT_EQ(Image, C.Expected);
  }
}

// Null is refused here because the counts are not zero. The table's "nothing pending" case passes
// a count of zero and succeeds.
TEST_F(BootOrderMergeTest, NullArraysAndNoMemoryLeaveTheImageAlone) {
  Order Image = {1, 2, 3};
  EXPECT_EQ(BootOrderMerge(nullptr, 2, Image.data(), Image.size()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BootOrderMerge(Image.data(), 1, nullptr, 3), EFI_INVALID_PARAMETER);
  const Order Pending = {3, 2, 1};
  // Makes the merge's own allocation fail, which has to be noticed before the first entry of the
  // image is changed.
  sim::FailAllocation(1);
  EXPECT_EQ(BootOrderMerge(Pending.data(), Pending.size(), Image.data(), Image.size()),
            EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Image, (Order{1, 2, 3}));
}

TEST_F(BootOrderMergeTest, WriteMergesIntoTheStoredOrderAndKeepsItsSize) {
  const Order Stored = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  Put(u"BootOrder", gEfiGlobalVariableGuid, Bytes(Stored));
  // The list shows ten of them (3 and 9 hidden); 11 is dragged to the top.
  const Order Pending = {11, 0, 1, 2, 4, 5, 6, 7, 8, 10};
  // The last argument is the size in bytes of the BootOrder the list was made from, here 12
  // entries * 2 = 24.
  ASSERT_EQ(BootOrderWriteMerged(Pending.data(), Pending.size(), Stored.size() * 2), EFI_SUCCESS);
  EXPECT_EQ(StoredOrder(), (Order{11, 0, 1, 3, 2, 4, 5, 6, 7, 9, 8, 10}));
}

TEST_F(BootOrderMergeTest, WriteLeavesBootOrderAloneWhenItsSizeChangedOrTheOrderIsForeign) {
  const Order Stored = {1, 2, 3};
  Put(u"BootOrder", gEfiGlobalVariableGuid, Bytes(Stored));
  const Order Pending = {3, 2, 1};
  // Made from a four-entry BootOrder that someone has rewritten since.
  EXPECT_EQ(BootOrderWriteMerged(Pending.data(), Pending.size(), 8), EFI_ABORTED);
  EXPECT_EQ(StoredOrder(), Stored);
  const Order Foreign = {3, 5, 1};
  EXPECT_EQ(BootOrderWriteMerged(Foreign.data(), Foreign.size(), 6), EFI_INVALID_PARAMETER);
  EXPECT_EQ(StoredOrder(), Stored);
  // Here the sizes agree at 3 bytes, but that is one and a half entries, so it is refused as well.
  Put(u"BootOrder", gEfiGlobalVariableGuid, {1, 0, 2});
  EXPECT_EQ(BootOrderWriteMerged(Pending.data(), Pending.size(), 3), EFI_ABORTED);
}

// A save changes an existing BootOrder but does not create one: the variable is still missing
// afterwards.
TEST_F(BootOrderMergeTest, WriteWithoutBootOrderWritesNothing) {
  const Order Pending = {1};
  EXPECT_EQ(BootOrderWriteMerged(Pending.data(), Pending.size(), 2), EFI_NOT_FOUND);
  EXPECT_TRUE(StoredOrder().empty());
}

} // namespace
