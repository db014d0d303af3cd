// The scroll panel and the vertical list container: the thumb's geometry and
// pixels, the thumb press, the list's keys and page arithmetic, and a long
// list scrolled by keys, the wheel, the thumb and a fling through the
// application's pointer and key routing, with the focused row kept in view.
#include <gtest/gtest.h>

#include "engine/ui/KeyMap.h"
#include "gui/app/AppServices.h"
#include "gui/containers/ScrollPanel.h"
#include "tests/gui/ContainerFixture.h"
#include "tests/gui/InputFixture.h"

namespace {

using guitest::PropertyList;

constexpr INT32 kListX = 10;
constexpr INT32 kListY = 10;
constexpr INT32 kListW = 120;
constexpr INT32 kListH = 100;

class ScrollPanelTest : public guitest::ContainerTest {
protected:
  /// A list at (10, 10), 120 x 100, with Count rows of RowH (the last Disabled ones disabled).
  CVerticalListContainer *List(int Count, INT32 RowH, int Disabled = 0) {
    CVerticalListContainer *L = Make<CVerticalListContainer>(Host());
    Props.U32(301, kListX).U32(302, kListY).U32(303, kListW).U32(304, kListH);
    L->ApplyProperties(Props.Head());
    Rows.clear();
    for (int I = 0; I < Count; ++I) {
      Rows.push_back(Item(L->GetChildHost(), 0, 0, 100, RowH,
                          I >= Count - Disabled ? CONTROL_STATE_DISABLED : CONTROL_STATE_NORMAL));
    }
    Pass(0);
    return L;
  }

  int FocusedRow() const {
    for (size_t I = 0; I < Rows.size(); ++I) {
      if (Rows[I]->GetElement() == Focused()) {
        return (int)I;
      }
    }
    return -1;
  }

  /// The focused row lies wholly inside the list's viewport.
  ::testing::AssertionResult FocusedInView(CVerticalListContainer *L) {
    CElement *F = Focused();
    CElement *V = L->GetViewport();
    if (F == nullptr) {
      return ::testing::AssertionFailure() << "nothing focused";
    }
    if (F->GetScreenY() < V->GetScreenY() ||
        F->GetScreenY() + F->GetHeight() > V->GetScreenY() + V->GetHeight()) {
      return ::testing::AssertionFailure()
             << "row " << FocusedRow() << " at " << F->GetScreenY() << " outside "
             << V->GetScreenY() << "+" << V->GetHeight();
    }
    return ::testing::AssertionSuccess();
  }

  PropertyList Props;
  std::vector<CControl *> Rows;
};

TEST_F(ScrollPanelTest, ThumbGeometry) {
  struct Case {
    INT32 Viewport, Content, ContentY, Top, Length;
  } const Cases[] = {
      {100, 200, 0, 0, 50},          {100, 200, -100, 50, 50},   {100, 300, -200, 66, 34},
      {100, 101, -1, 0, 100},        {100, 10000, -9900, 99, 1}, {0, 50, 0, -10, 10}, // no viewport
      {768, 30000, -29232, 748, 20},
  };
  for (const Case &C : Cases) {
    SCROLL_THUMB T = ScrollThumb(C.Viewport, C.Content, C.ContentY);
    EXPECT_EQ(T.Top, C.Top) << C.Viewport << " " << C.Content << " " << C.ContentY;
    EXPECT_EQ(T.Length, C.Length) << C.Viewport << " " << C.Content << " " << C.ContentY;
  }
}

// The thumb is drawn 3 px wide, 10 to 7 px from the viewport's right edge.
TEST_F(ScrollPanelTest, ThumbShowsOnlyForTallerContent) {
  CVerticalListContainer *Exact = List(5, 20);
  Pass();
  EXPECT_EQ(Exact->GetContent()->GetHeight(), kListH);
  EXPECT_FALSE(Exact->scrollPanel->HasThumb());
  for (INT32 Y = kListY; Y < kListY + kListH; Y += 7) {
    EXPECT_NE(Screen(kListX + kListW - 9, Y), 0xffffffu) << Y;
  }
  // Page keys leave content that fits where it is.
  EXPECT_TRUE(Exact->OnKey(UI_KEY_PAGE_DOWN));
  EXPECT_TRUE(Exact->OnKey(UI_KEY_PAGE_UP));
  EXPECT_EQ(Exact->GetContent()->GetY(), 0);
  App->ClearFocusChains();
  Root->RemoveChild(Sink->GetElement());

  CVerticalListContainer *Tall = List(10, 20);
  Pass();
  ASSERT_TRUE(Tall->scrollPanel->HasThumb());
  for (INT32 X : {kListW - 10, kListW - 9, kListW - 8}) {
    EXPECT_EQ(Screen(kListX + X, kListY + 1), 0xffffffu) << X;
    EXPECT_EQ(Screen(kListX + X, kListY + 49), 0xffffffu) << X;
    EXPECT_NE(Screen(kListX + X, kListY + 51), 0xffffffu) << X;
  }
  EXPECT_NE(Screen(kListX + kListW - 11, kListY + 1), 0xffffffu);
  EXPECT_NE(Screen(kListX + kListW - 7, kListY + 1), 0xffffffu);
  // Scrolled to the end, the thumb follows.
  EXPECT_TRUE(Tall->OnKey(UI_KEY_END));
  Pass(100);
  Pass();
  EXPECT_EQ(Tall->GetContent()->GetY(), -100);
  EXPECT_NE(Screen(kListX + kListW - 9, kListY + 1), 0xffffffu);
  EXPECT_EQ(Screen(kListX + kListW - 9, kListY + 99), 0xffffffu);
}

TEST_F(ScrollPanelTest, APressOnTheThumbScrollsAgainstThePointer) {
  CVerticalListContainer *L = List(10, 20);
  CScrollPanel *P = L->scrollPanel;
  CElement *V = P->GetElement();
  struct Case {
    INT32 FromRight, Y;
    bool Thumb;
  } const Cases[] = {{8, 10, true},  {7, 50, true}, {10, 10, false},
                     {6, 10, false}, {8, 0, false}, {8, 51, false}};
  for (const Case &C : Cases) {
    P->OnLeftDown(kListW - C.FromRight, C.Y, 1, V);
    EXPECT_EQ(P->thumbPressed, C.Thumb) << C.FromRight << " " << C.Y;
    EXPECT_EQ(P->kineticScroller.tracker.thumbDrag, C.Thumb ? 1 : 0);
    P->OnLeftUp(kListW - C.FromRight, C.Y, 0, V);
  }
  // A press that reaches the panel from a row is measured in the viewport:
  // y 5 on the row at 60 is 65, below the thumb; on the row at 20 it is 25.
  Rows[3]->OnLeftDown(kListW - 8, 5, 1, Rows[3]->GetElement());
  EXPECT_FALSE(P->thumbPressed);
  P->OnLeftUp(0, 0, 0, V);
  Rows[1]->OnLeftDown(kListW - 8, 5, 1, Rows[1]->GetElement());
  EXPECT_TRUE(P->thumbPressed);
  P->OnLeftUp(0, 0, 0, V);
}

TEST_F(ScrollPanelTest, UpAndDownAtTheEndsActAsHomeAndEnd) {
  CVerticalListContainer *L = List(8, 20, 1);
  // Nothing remembered yet: the keys are handled and nothing moves.
  EXPECT_TRUE(L->OnKey(UI_KEY_DOWN));
  EXPECT_EQ(Focused(), nullptr);
  App->FocusElement(Rows[5]->GetElement());
  EXPECT_EQ(L->GetElement()->GetLinkedElement(), Rows[5]->GetElement());
  EXPECT_EQ(App->lastFocused, L->GetElement());
  EXPECT_TRUE(Rows[5]->OnKey(UI_KEY_DOWN));
  EXPECT_EQ(FocusedRow(), 6);
  Pass(100);
  EXPECT_TRUE(FocusedInView(L));
  EXPECT_TRUE(L->OnKey(UI_KEY_DOWN)); // the last row is disabled: End
  Pass(100);
  EXPECT_EQ(FocusedRow(), 6);
  EXPECT_EQ(L->GetContent()->GetY(), -60) << "the last row's bottom meets the viewport's";
  EXPECT_TRUE(L->OnKey(UI_KEY_HOME));
  Pass(100);
  EXPECT_EQ(FocusedRow(), 0);
  EXPECT_EQ(L->GetContent()->GetY(), 0);
  EXPECT_TRUE(L->OnKey(UI_KEY_UP));
  EXPECT_EQ(FocusedRow(), 0);
  // Key 25 remembers the last row without moving the focus.
  EXPECT_TRUE(L->OnKey(kListKeyRememberEnd));
  EXPECT_EQ(FocusedRow(), 0);
  EXPECT_EQ(L->GetElement()->GetLinkedElement(), Rows[6]->GetElement());
  EXPECT_FALSE(L->OnKey(UI_KEY_SELECT));
}

TEST_F(ScrollPanelTest, PageKeysScrollByWholeRows) {
  CVerticalListContainer *L = List(10, 30);
  App->FocusElement(Rows[0]->GetElement());
  CElement *Content = L->GetContent();
  struct Step {
    UINT32 Key;
    INT32 ContentY;
    int Focused;
  } const Steps[] = {
      // A row straddling the bottom edge starts the next page.
      {UI_KEY_PAGE_DOWN, -90, 4},
      {UI_KEY_PAGE_DOWN, -180, 7},
      {UI_KEY_PAGE_DOWN, -200, 7}, // the rest, short of a page
      {UI_KEY_PAGE_DOWN, -200, 7},
      // A row straddling the top edge shortens the page.
      {UI_KEY_PAGE_UP, -110, 4},
      {UI_KEY_PAGE_UP, -20, 1},
      {UI_KEY_PAGE_UP, 0, 1},
      {UI_KEY_PAGE_UP, 0, 1},
  };
  for (const Step &S : Steps) {
    EXPECT_TRUE(L->OnKey(S.Key));
    EXPECT_EQ(Content->GetY(), S.ContentY) << S.Key;
    EXPECT_EQ(FocusedRow(), S.Focused) << S.Key;
  }
}

TEST_F(ScrollPanelTest, ShowFocusedAndChildOrder) {
  CVerticalListContainer *L = List(10, 20);
  App->FocusElement(Rows[8]->GetElement());
  App->lastFocused = Rows[8]->GetElement();
  L->OnEvent(CONTROL_EVENT_SHOW_FOCUSED);
  Pass(100);
  EXPECT_TRUE(FocusedInView(L));
  // An element that is not in the list is left alone.
  App->lastFocused = Sink->GetElement();
  L->OnEvent(CONTROL_EVENT_SHOW_FOCUSED);
  Pass(100);
  EXPECT_EQ(L->GetContent()->GetY(), -80);
  Sink->Codes.clear();
  L->OnEvent(3);
  L->OnEvent(CONTROL_EVENT_FOCUS_LOST);
  L->OnEvent(0x10003);
  EXPECT_EQ(Sink->Codes, std::vector<UINT32>({3, 0x10003}));
}

class LongListTest : public ScrollPanelTest {
protected:
  void SetUp() override {
    ScrollPanelTest::SetUp();
    GUI_APP_SERVICES Services = {};
    Services.MapKey = KeyToUiKey;
    GuiSetAppServices(&Services);
    guitest::CurrentPointer() = &Pointer;
    Pointer.Ops.ReadState = guitest::ScriptedRead;
    Pointer.Protocol.Poll = guitest::ScriptedPoll;
    Pointer.Filter.Ops = &Pointer.Ops;
    Pointer.Filter.Device = &Pointer.Protocol;
    App->pointerDevice = &Pointer.Filter;
    CPointerRouter::GetInstance()->root = Root;
  }
  void TearDown() override {
    App->pointerDevice = nullptr;
    CPointerRouter::GetInstance()->root = nullptr;
    GuiSetAppServices(nullptr);
    ScrollPanelTest::TearDown();
  }
  /// One pointer state per poll, Ms of the virtual clock apart.
  void Poll(std::initializer_list<POINTER_STATE> States, UINT64 Ms = 10) {
    for (const POINTER_STATE &S : States) {
      Pointer.States.push_back(S);
      App->PollPointer();
      Pass(Ms);
    }
  }
  void Key(UINT16 Scan) {
    App->keyRecord = {};
    App->keyRecord.ScanCode = Scan;
    App->DispatchKey();
    Pass(100);
  }
  guitest::ScriptedPointer Pointer;
};

TEST_F(LongListTest, KeysWheelThumbAndFlingKeepTheFocusedRowInView) {
  CVerticalListContainer *L = List(40, 20);
  CElement *Content = L->GetContent();
  App->FocusElement(Rows[0]->GetElement());
  for (int I = 0; I < 12; ++I) {
    Key(SCAN_DOWN);
    ASSERT_TRUE(FocusedInView(L)) << "key " << I;
  }
  EXPECT_EQ(FocusedRow(), 12);
  for (int I = 0; I < 6; ++I) {
    Poll({guitest::At(60, 60, "D")});
    Pass(100);
    ASSERT_TRUE(FocusedInView(L)) << "wheel down " << I;
  }
  Poll({guitest::At(60, 60, "U")});
  Pass(100);
  EXPECT_EQ(FocusedRow(), 17);
  EXPECT_TRUE(FocusedInView(L));
  // The thumb, dragged down by 60 px, scrolls the content up by
  // content height x 60 / 456.
  INT32 Before = Content->GetY();
  SCROLL_THUMB T = ScrollThumb(kListH, Content->GetHeight(), Before);
  INT32 ThumbX = kListX + kListW - 8;
  INT32 ThumbY = kListY + T.Top + T.Length / 2;
  Poll({guitest::At(ThumbX, ThumbY, "L"), guitest::At(ThumbX, ThumbY + 30, "L"),
        guitest::At(ThumbX, ThumbY + 60, "L"), guitest::At(ThumbX, ThumbY + 60)});
  EXPECT_TRUE(L->scrollPanel->thumbPressed);
  EXPECT_EQ(Content->GetY(), Before - Content->GetHeight() * 60 / 456);
  EXPECT_FALSE(FocusedInView(L)) << "the thumb scrolled the focused row away";
  Key(SCAN_DOWN);
  EXPECT_EQ(FocusedRow(), 18);
  EXPECT_TRUE(FocusedInView(L));
  // A fling upwards on the rows throws the content on to its end.
  Poll({guitest::At(60, 100, "L")});
  for (INT32 Y = 85; Y >= 10; Y -= 15) {
    Poll({guitest::At(60, Y, "L")});
  }
  Poll({guitest::At(60, 10)});
  EXPECT_FALSE(L->scrollPanel->thumbPressed);
  for (int I = 0; I < 20; ++I) {
    Pass(100);
  }
  EXPECT_EQ(Content->GetY(), kListH - Content->GetHeight()) << "the fling stops at the end";
  Key(SCAN_DOWN);
  EXPECT_TRUE(FocusedInView(L));
  Key(SCAN_UP);
  EXPECT_TRUE(FocusedInView(L));
}

} // namespace
