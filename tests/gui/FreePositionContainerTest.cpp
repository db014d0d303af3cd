// The free-position line (the draggable boot-priority list): positions and
// extent, a drag that exchanges two children and reports the new order of
// ids, the locked cross axis, the end-of-line event, the keys' scroll, and
// a twelve-item list reordered, shortened and refilled.
#include <gtest/gtest.h>

#include <algorithm>

#include "gui/containers/FreePositionContainer.h"
#include "gui/core/Element.h"
#include "tests/gui/ArrangeFixture.h"

namespace {

using guitest::At;
using guitest::PropertyList;

// The ids of every event 9 the line reported, copied when it came.
std::vector<std::vector<UINT16>> &Reports() {
  static std::vector<std::vector<UINT16>> Lists;
  return Lists;
}

// RecordOrder gets a bare pointer to the ids, so it asks this container how many there are. Line
// sets it to the container it has just made.
CFreePositionContainer *gReporting = nullptr;

// Copies the ids during the callback, so a test can compare them after later drags. Other event
// codes are ignored.
VOID RecordOrder(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data) {
  (void)Context;
  if (Event->Code == 9 && gReporting != nullptr) {
    const UINT16 *Ids = static_cast<const UINT16 *>(Data);
    Reports().emplace_back(Ids, Ids + gReporting->GetReportedCount());
  }
}

// Sets up a vertical line of draggable items and checks what a drag or an arrow key does to it.
// Line installs RecordOrder as the callback, so each order the container reports lands in Reports,
// while GiveIds hands the children their ids through SetValue. Tests then compare the reports with
// the child list, the focus chain and, in one case, the pixels on the screen. Reports outlives a
// single test, so SetUp empties it.
class FreePositionContainerTest : public guitest::ArrangeTest {
protected:
  void SetUp() override {
    ArrangeTest::SetUp();
    Reports().clear();
  }

  /// A vertical line 100 x 110 with margin M and gap G under Parent.
  CFreePositionContainer *Line(INT32 M, INT32 G, CElement *Parent = nullptr) {
    CFreePositionContainer *L = Make<CFreePositionContainer>(Parent);
    List.U32(303, 100).U32(304, 110).U32(340, 0).U32(346, M).U32(347, G);
    L->ApplyProperties(List.Head());
    L->SetCallback(RecordOrder);
    L->SetContext(reinterpret_cast<VOID *>(0x1234));
    gReporting = L;
    return L;
  }

  /// Gives the children of L the ids Ids through an id-list value.
  static void GiveIds(CFreePositionContainer *L, const std::vector<UINT16> &Ids) {
    // The value is zeroed, so fields not set here start at 0. Count is a UINT8, so a list can name
    // at most 255 ids.
    auto *Value = static_cast<CHILD_ID_LIST *>(MemAllocZeroed(sizeof(CHILD_ID_LIST)));
    Value->Kind = EDIT_KIND_OPTION_LIST;
    Value->Count = (UINT8)Ids.size();
    // The ids go into static storage first and the pointer is taken afterwards: assigning can move
    // the vector's buffer, and the value must not point into the caller's temporary list.
    IdStore = Ids;
    Value->Ids = IdStore.data();
    L->SetValue(Value, 0);
  }

  static INT32 Y(CControl *C) { return C->GetElement()->GetY(); }
  static std::vector<INT32> IdsInListOrder(CFreePositionContainer *L) {
    std::vector<INT32> Ids;
    for (CElement *C : Children(L->GetChildHost())) {
      Ids.push_back(C->GetId());
    }
    return Ids;
  }

  PropertyList List;
  static inline std::vector<UINT16> IdStore;
};

TEST_F(FreePositionContainerTest, ChildrenFollowOneAnotherAndTheExtentCountsBothMargins) {
  CFreePositionContainer *L = Line(5, 10);
  // With no children the margins do not count either: the extent is 0, not 10.
  EXPECT_EQ(L->GetLayout()->contentHeight, 0) << "an empty line";
  std::vector<CControl *> Items;
  for (int I = 0; I < 4; ++I) {
    Items.push_back(Item(L->GetChildHost(), 100, 40));
  }
  std::vector<INT32> Ys;
  for (CControl *C : Items) {
    Ys.push_back(Y(C));
  }
  // Each child starts 40 + 10 px below the one before, from the margin of 5. The extent is 155 +
  // 40 + 5 = 200.
  EXPECT_EQ(Ys, std::vector<INT32>({5, 55, 105, 155}));
  EXPECT_EQ(L->GetLayout()->contentHeight, 200);
  Pass(10);
  EXPECT_EQ(L->GetChildHost()->GetHeight(), 200) << "the content takes the extent";
}

TEST_F(FreePositionContainerTest, DraggingTheSecondPastTheThirdReportsTheNewOrder) {
  CFreePositionContainer *L = Line(5, 10);
  std::vector<CControl *> Items;
  // Four distinct colours let a single pixel tell which child stands in a slot.
  const UINT32 Colours[] = {0xff202080, 0xff20a020, 0xffc02020, 0xffc0c020};
  for (int I = 0; I < 4; ++I) {
    Items.push_back(Item(L->GetChildHost(), 100, 40));
    Items.back()->GetElement()->SetBackgroundColour(Colours[I]);
  }
  GiveIds(L, {1, 2, 3, 4});
  Pass(10);
  Pass();
  // y 75 is the middle of the second slot, 55 to 95. The mask drops the alpha byte before
  // comparing.
  EXPECT_EQ(Screen(50, 75), Colours[1] & 0xffffff);
  // The pointer also moves sideways: the line keeps the child at its x.
  Play({At(20, 70), At(20, 70, "L"), At(30, 80, "L"), At(45, 90, "L"), At(45, 102, "L")});
  EXPECT_EQ(Items[1]->GetElement()->GetX(), 0);
  EXPECT_EQ(Y(Items[2]), 55) << "the third took the second's place";
  Play({At(45, 102)});
  EXPECT_EQ(Y(Items[1]), 105);
  EXPECT_EQ(IdsInListOrder(L), std::vector<INT32>({1, 3, 2, 4}));
  // One release gives one report, with ids 2 and 3 exchanged as in the child list.
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0], std::vector<UINT16>({1, 3, 2, 4}));
  std::vector<CElement *> Expected;
  for (int I : {0, 2, 1, 3}) {
    Expected.push_back(Items[I]->GetElement());
  }
  EXPECT_EQ(ChainOrder(), Expected);
  // On the screen the third now stands in the second slot, the second below it.
  Pass();
  EXPECT_EQ(Screen(50, 75), Colours[2] & 0xffffff);
  // The third slot begins at 105 and the line is 110 high, so y 107 falls in the strip of it that
  // shows.
  EXPECT_EQ(Screen(50, 107), Colours[1] & 0xffffff);
  EXPECT_EQ(Screen(50, 30), Colours[0] & 0xffffff);
}

TEST_F(FreePositionContainerTest, TheEndOfTheLineRaisesAnEventAndTheFocusStays) {
  guitest::CEventSink *Sink = nullptr;
  CElement *Above = Recorder(&Sink);
  CFreePositionContainer *L = Line(5, 10, Above);
  CControl *First = Item(L->GetChildHost(), 100, 40);
  CControl *Last = Item(L->GetChildHost(), 100, 40);
  App->FocusElement(Last->GetElement());
  // Drops what the focus change may have raised, so only the key's event is compared.
  Sink->Codes.clear();
  Chain().DispatchKey(UI_KEY_DOWN);
  EXPECT_EQ(Sink->Codes, std::vector<UINT32>({CONTROL_EVENT_DOWN}));
  EXPECT_EQ(Focused(), Last->GetElement());
  Chain().DispatchKey(UI_KEY_UP);
  EXPECT_EQ(Focused(), First->GetElement());
  // With 0 here the end of the line raises nothing, and the focus still stays put.
  L->endOfLineEvent = 0;
  Sink->Codes.clear();
  Chain().DispatchKey(UI_KEY_UP);
  EXPECT_TRUE(Sink->Codes.empty());
  EXPECT_EQ(Focused(), First->GetElement());
}

TEST_F(FreePositionContainerTest, MovingTheFocusScrollsTheNextChildIntoView) {
  CFreePositionContainer *L = Line(5, 10);
  std::vector<CControl *> Items;
  for (int I = 0; I < 4; ++I) {
    Items.push_back(Item(L->GetChildHost(), 100, 40));
  }
  App->FocusElement(Items[1]->GetElement());
  Chain().DispatchKey(UI_KEY_DOWN);
  // The scroll is read only after a pass of 200, which gives it time to arrive.
  Pass(200);
  EXPECT_EQ(Focused(), Items[2]->GetElement());
  // Its bottom (145) comes 10 px above the viewport's bottom (110).
  EXPECT_EQ(L->GetChildHost()->GetY(), 100 - 145);
  Chain().DispatchKey(UI_KEY_UP);
  Chain().DispatchKey(UI_KEY_UP);
  Pass(200);
  EXPECT_EQ(Focused(), Items[0]->GetElement());
  EXPECT_EQ(L->GetChildHost()->GetY(), 10 - 5) << "its top 10 px below the viewport's";
  L->ResetLayout();
  EXPECT_EQ(L->GetChildHost()->GetY(), 0);
}

TEST_F(FreePositionContainerTest,
       ATwelveItemBootListReorderedShortenedAndRefilledReportsTwelveIds) {
  // Twelve items of 8 px with gaps of 1 take 107 px, so the whole list fits into the 110 px line
  // without scrolling.
  CFreePositionContainer *L = Line(0, 1);
  std::vector<UINT16> Ids;
  for (UINT16 Id = 1; Id <= 12; ++Id) {
    Item(L->GetChildHost(), 100, 8);
    Ids.push_back(Id);
  }
  GiveIds(L, Ids);
  // The first passes the middle of the second.
  Drag(20, 4, 20, 11, 7);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0], std::vector<UINT16>({2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // Removing three and adding three brings the count back to twelve, so an id left over from a
  // removed child would show up in the next report.
  for (INT32 Gone : {5, 6, 7}) {
    L->GetChildHost()->RemoveChild(L->GetChildHost()->FindById(Gone));
  }
  EXPECT_EQ(L->GetLayout()->GetChildCount(), 9);
  for (INT32 Id : {13, 14, 15}) {
    Item(L->GetChildHost(), 100, 8, Id);
  }
  // 1 px is too little for an exchange, but the release still reports the current order, with the
  // new ids at the end.
  Drag(20, 4, 20, 5, 1);
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_EQ(Reports()[1], std::vector<UINT16>({2, 1, 3, 4, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(Children(L->GetChildHost()).size(), 12u);
  EXPECT_EQ(L->GetLayout()->GetChildCount(), 12);
}

TEST_F(FreePositionContainerTest, AnOrderOfEqualIdsStillNamesEveryChildOnce) {
  CFreePositionContainer *L = Line(0, 1);
  for (int I = 0; I < 3; ++I) {
    Item(L->GetChildHost(), 100, 8);
  }
  // The ids are equal and cannot tell the children apart, so the elements themselves are compared
  // before and after the drag.
  std::vector<CElement *> Before = Children(L->GetChildHost());
  Drag(20, 4, 20, 11, 7);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].size(), 3u);
  std::vector<CElement *> After = Children(L->GetChildHost());
  ASSERT_EQ(After.size(), 3u);
  EXPECT_EQ(After[0], Before[1]);
  EXPECT_EQ(After[1], Before[0]);
  EXPECT_EQ(After[2], Before[2]);
}

// The remembered child is removed (and freed): an arrow finds nothing beside
// it and raises the end of the line, reading nothing of it.
TEST_F(FreePositionContainerTest, ARemovedRememberedChildIsForgotten) {
  guitest::CEventSink *Sink = nullptr;
  CElement *Above = Recorder(&Sink);
  CFreePositionContainer *L = Line(5, 10, Above);
  CControl *First = Item(L->GetChildHost(), 100, 40);
  CControl *Second = Item(L->GetChildHost(), 100, 40);
  App->FocusElement(Second->GetElement());
  ASSERT_EQ(L->GetElement()->GetLinkedElement(), Second->GetElement());
  // The chains are emptied before the child goes, and only First is put back, so no chain still
  // holds the removed element.
  App->ClearFocusChains();
  L->GetChildHost()->RemoveChild(Second->GetElement());
  App->AddToFocusChains(First->GetElement(), TRUE);
  EXPECT_EQ(L->GetElement()->GetLinkedElement(), nullptr);
  Sink->Codes.clear();
  // First stood above Second, yet UP does not go to it: with no remembered child the key counts as
  // the end of the line and is still handled.
  EXPECT_TRUE(L->OnKey(UI_KEY_UP));
  EXPECT_EQ(Sink->Codes, std::vector<UINT32>({CONTROL_EVENT_UP}));
}

} // namespace
