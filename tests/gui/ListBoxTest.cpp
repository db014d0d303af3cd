// The list box and its rows: rows from an option list, the hidden third
// option and the colour tag (read within the text, however short), paging
// and scrolling, + and - wrapping and reporting at once, Escape, activation
// by click and select, and the modal list popup ending with the row.
#include <gtest/gtest.h>

#include "gui/containers/ScrollPanel.h"
#include "gui/controls/ListBox.h"
#include "gui/core/Element.h"
#include "gui/text/Label.h"
#include "gui/text/FontTable.h"
#include "sim/gop/Gop.h"
#include "tests/support/Files.h"
#include "tests/gui/EditingFixture.h"

namespace {

using guitest::PropertyList;

class ListBoxTest : public guitest::EditingTest {
protected:
  CListBox *List(const std::vector<std::u16string> &Texts, INT16 Value = 0, INT32 Height = 100,
                 const PropertyList &Properties = {}) {
    CListBox *L = Make<CListBox>();
    Bind(L);
    DataBytes() = 2;
    L->GetElement()->SetFocusable(TRUE);
    PropertyList Geometry;
    Geometry.U32(303, 140).U32(304, (UINT32)Height);
    L->ApplyProperties(Geometry.Head());
    if (Properties.Head() != nullptr) {
      L->ApplyProperties(Properties.Head());
    }
    L->SetEditKind(EDIT_KIND_OPTION_LIST);
    L->SetDescriptor(Options(Texts));
    L->SetValueKind(VALUE_KIND_OPTION_TEXT);
    L->SetValue(Index(Value), 2);
    return L;
  }
  static std::vector<std::u16string> Numbered(int Count) {
    std::vector<std::u16string> Texts;
    for (int I = 0; I < Count; I++) {
      Texts.push_back(u"Option " + std::u16string(1, (char16_t)(u'A' + I)));
    }
    return Texts;
  }
  static std::u16string RowText(const CListBox *L, INT32 Row) {
    const CTextControl *T = static_cast<const CTextControl *>(L->rows[Row]);
    return T->text != nullptr ? std::u16string(T->text) : u"";
  }
  /// The row index of the last event 9.
  static INT16 Reported() {
    for (auto It = Raised().rbegin(); It != Raised().rend(); ++It) {
      if (It->Code == CONTROL_EVENT_ACTIVATED) {
        return Chosen();
      }
    }
    return -1;
  }
  /// The row of the last event 9, read while the callback ran.
  static INT16 Chosen() { return (INT16)LastData(); }
};

// "[:" first and "]" at 12: the third option gets no row.
const std::u16string kMarker = u"[:X 05 R    ]Fixed";

TEST_F(ListBoxTest, AHiddenThirdOptionLeavesTwoRows) {
  CListBox *L = List({u"Auto", u"Manual", kMarker}, 0, 100);
  ASSERT_EQ(L->rowCount, 2);
  EXPECT_EQ(L->pageRows, 2);
  EXPECT_EQ(RowText(L, 1), u"Manual");
  Press(L, UI_KEY_DOWN);
  EXPECT_TRUE(Press(L, UI_KEY_DOWN));
  EXPECT_EQ(L->highlight, 1);
  Press(L, UI_KEY_HOME);
  EXPECT_TRUE(Press(L, UI_KEY_END));
  EXPECT_EQ(L->highlight, 1);
  EXPECT_TRUE(Press(L, UI_KEY_PAGE_UP));
  EXPECT_TRUE(Press(L, UI_KEY_PAGE_DOWN));
  EXPECT_EQ(L->highlight, 1);
  EXPECT_EQ(static_cast<CControl *>(L->rows[1])->focused, 1);
  EXPECT_EQ(static_cast<CControl *>(L->rows[0])->focused, 0);
}

TEST_F(ListBoxTest, TwentyFiveOptionsShowTenRowsAndScroll) {
  CListBox *L = List(Numbered(25));
  EXPECT_EQ(L->rowCount, 25);
  EXPECT_EQ(L->pageRows, 10);
  INT32 Sum = 0;
  for (int I = 0; I < 10; I++) {
    Sum += static_cast<CTextControl *>(L->rows[I])->label->GetElement()->GetHeight();
  }
  ASSERT_GT(Sum, 0);
  EXPECT_EQ(L->GetElement()->GetHeight(), Sum + 8);
  // Down past the page scrolls the row's bottom to the view's bottom.
  for (int I = 0; I < 12; I++) {
    Press(L, UI_KEY_DOWN);
  }
  EXPECT_EQ(L->highlight, 12);
  Pass(300);
  CElement *Label = static_cast<CTextControl *>(L->rows[12])->label->GetElement();
  CElement *View = L->GetInner();
  EXPECT_EQ(Label->GetScreenY() + Label->GetHeight(),
            View->GetScreenY() + View->GetHeight() - L->frameInset);
  EXPECT_LT(L->content->GetY(), 0);
  // Page down moves a page on, page up a page back; End is the last row.
  Press(L, UI_KEY_PAGE_DOWN);
  EXPECT_EQ(L->highlight, 13 + L->pageRows - 1);
  Pass(300);
  Press(L, UI_KEY_END);
  EXPECT_EQ(L->highlight, 24);
  Pass(300);
  Press(L, UI_KEY_PAGE_UP);
  EXPECT_LT(L->highlight, 24);
  Press(L, UI_KEY_HOME);
  Pass(300);
  EXPECT_EQ(L->highlight, 0);
  EXPECT_EQ(L->content->GetY(), 0);
}

TEST_F(ListBoxTest, ADragOnTheRowsScrollsThemWithinTheList) {
  CListBox *L = List(Numbered(25));
  CElement *Row = L->rows[3]->GetElement();
  INT32 Hidden = L->viewport->GetHeight() - L->content->GetHeight();
  ASSERT_LT(Hidden, 0);
  App->pointerX = 50;
  App->pointerY = 60;
  // The press on a row reaches the scroll panel; the pointer goes far up.
  Row->OnLeftDown(20, 10, 1, Row);
  ASSERT_EQ(L->scroller->kineticScroller.tracker.active, 1);
  L->scroller->kineticScroller.tracker.OnMove(50, -2000, 1);
  EXPECT_EQ(L->content->GetY(), Hidden);
  EXPECT_EQ(L->content->GetX(), 0);
  Row->OnLeftUp(20, 10, 0, Row);
  Pass(2000);
  EXPECT_EQ(L->content->GetY(), Hidden);
  // And never further down than the first row.
  App->pointerY = 0;
  Row->OnLeftDown(20, 10, 1, Row);
  L->scroller->kineticScroller.tracker.OnMove(50, 3000, 1);
  Row->OnLeftUp(20, 10, 0, Row);
  Pass(2000);
  EXPECT_EQ(L->content->GetY(), 0);
}

TEST_F(ListBoxTest, PageKeysDoNothingWhenEveryRowIsVisible) {
  CListBox *L = List(Numbered(5), 4, 300);
  L->OnFocusGained();
  EXPECT_EQ(L->highlight, 4);
  EXPECT_TRUE(Press(L, UI_KEY_PAGE_UP));
  EXPECT_EQ(L->highlight, 4);
  Press(L, UI_KEY_HOME);
  EXPECT_TRUE(Press(L, UI_KEY_PAGE_DOWN));
  EXPECT_EQ(L->highlight, 0);
}

TEST_F(ListBoxTest, PlusAndMinusWrapAndReportAtOnce) {
  CListBox *L = List(Numbered(3), 2);
  L->SetCallback(RecordWithData);
  // The list of a closed combo box is not focusable; the report still goes out.
  L->GetElement()->SetFocusable(FALSE);
  EXPECT_TRUE(Press(L, UI_KEY_PLUS));
  EXPECT_EQ(L->highlight, 0);
  EXPECT_EQ(L->currentValue, 0);
  EXPECT_EQ(Reported(), 0);
  EXPECT_FALSE(L->GetElement()->GetFocusable());
  Raised().clear();
  EXPECT_TRUE(Press(L, UI_KEY_MINUS));
  EXPECT_EQ(L->highlight, 2);
  EXPECT_EQ(Reported(), 2);
  // The arrows move only the highlight.
  Raised().clear();
  Press(L, UI_KEY_UP);
  EXPECT_EQ(L->highlight, 1);
  EXPECT_EQ(L->currentValue, 2);
  EXPECT_TRUE(Raised().empty());
}

TEST_F(ListBoxTest, EscapePutsTheHighlightBack) {
  CListBox *L = List(Numbered(4), 1);
  L->OnFocusGained();
  Press(L, UI_KEY_DOWN);
  Press(L, UI_KEY_DOWN);
  EXPECT_EQ(L->highlight, 3);
  EXPECT_TRUE(Press(L, UI_KEY_ESCAPE));
  EXPECT_EQ(Codes(), std::vector<UINT32>({CONTROL_EVENT_ESCAPE}));
  EXPECT_EQ(L->highlight, 1);
  EXPECT_EQ(static_cast<CControl *>(L->rows[1])->focused, 1);
  EXPECT_EQ(static_cast<CControl *>(L->rows[3])->focused, 0);
  // A release elsewhere cancels only when asked to.
  Raised().clear();
  L->OnLeftUpOutside(0, 0, 0, nullptr);
  EXPECT_TRUE(Raised().empty());
  L->cancelOnOutsideRelease = 1;
  L->OnLeftUpOutside(0, 0, 0, nullptr);
  EXPECT_EQ(Codes(), std::vector<UINT32>({CONTROL_EVENT_ESCAPE}));
}

constexpr EFI_GUID kTestFont = {0x6A1E0F02, 0x33AA, 0x4B2C, {1, 2, 3, 4, 5, 6, 7, 9}};

// "[:C", length 05, text colour, background, then the five characters shown.
const std::u16string kTagged = u"[:C 05 FF00FF00 FF000000 GreenTail";

TEST_F(ListBoxTest, AColourTagShowsItsTextInItsColours) {
  CListBox *L = List({u"Plain", kTagged}, 0, 100);
  EXPECT_EQ(RowText(L, 0), u"Plain");
  EXPECT_EQ(RowText(L, 1), u"Green");
  CTextControl *Row = static_cast<CTextControl *>(L->rows[1]);
  EXPECT_EQ(Row->textColours[LOOK_NORMAL], 0xFF00FF00u);
  EXPECT_EQ(Row->label->GetElement()->GetForegroundColour(), 0xFF00FF00u);
  EXPECT_EQ(Row->GetElement()->GetBackgroundColour(), 0xFF000000u);
  // On the screen: green text on black.
  ASSERT_EQ(AddBoardFont(kTestFont), EFI_SUCCESS);
  Root->Invalidate();
  Pass();
  INT32 X0 = Row->GetElement()->GetScreenX();
  INT32 Y0 = Row->GetElement()->GetScreenY();
  INT32 Green = 0;
  INT32 Black = 0;
  for (INT32 Y = Y0; Y < Y0 + Row->GetElement()->GetHeight(); Y++) {
    for (INT32 X = X0; X < X0 + 100; X++) {
      UINT32 P = sim::FramePixel((uint32_t)X, (uint32_t)Y) & 0xFFFFFF;
      Green += ((P >> 8) & 0xFF) > 0x80 && (P >> 16) < 0x40 && (P & 0xFF) < 0x40;
      Black += P == 0;
    }
  }
  EXPECT_GT(Green, 20);
  EXPECT_GT(Black, 200);
  // A row the factory placed takes the tag's look without the focus moving to it.
  CListBox *Placed = Make<CListBox>();
  PoolNew<CListItem>(Placed->content, 140)->Release();
  CElement *Before = App->lastFocused;
  Placed->SetEditKind(EDIT_KIND_OPTION_LIST);
  Placed->SetDescriptor(Options({kTagged}));
  EXPECT_EQ(App->lastFocused, Before);
  CTextControl *Item = static_cast<CTextControl *>(Placed->rows[0]);
  EXPECT_EQ(Item->label->GetElement()->GetForegroundColour(), 0xFF00FF00u);
  EXPECT_EQ(Item->GetElement()->GetBackgroundColour(), 0xFF000000u);
}

TEST_F(ListBoxTest, ShortOptionTextsAreReadWithinTheirLength) {
  // Every prefix of a marker and of a tag: none reads past its end (the
  // texts are exact pool blocks under the sanitizer) and each is plain.
  for (const std::u16string &Whole : {kMarker, kTagged}) {
    for (size_t Length = 0; Length <= 13; Length++) {
      std::u16string Short = Whole.substr(0, Length);
      CListBox *L = List({u"One", u"Two", Short}, 0, 100);
      EXPECT_EQ(L->rowCount, Short.size() == 13 && Whole == kMarker ? 2 : 3) << Length;
      if (L->rowCount == 3) {
        EXPECT_EQ(RowText(L, 2), Short);
      }
      DISPLAY_MARKER Marker;
      CHAR16 *Block = Text(Short);
      ReadDisplayMarker(Block, &Marker);
      EXPECT_LE(Marker.Length, 0);
      COLOUR_TAG Tag;
      EXPECT_FALSE(ReadColourTag(Block, &Tag));
      FreeAndNull(&Block);
    }
  }
  // A tag whose length runs past the text is plain too.
  CListBox *L = List({u"[:C FF FF00FF00 FF000000 short"}, 0, 100);
  EXPECT_EQ(RowText(L, 0), u"[:C FF FF00FF00 FF000000 short");
}

TEST_F(ListBoxTest, ARowIsActivatedByClickOrSelect) {
  CListBox *L = List(Numbered(3));
  L->SetCallback(RecordWithData);
  L->rows[2]->OnClick(0, 0, 1, nullptr);
  EXPECT_EQ(Reported(), 2);
  EXPECT_EQ(guitest::FrontEnd().ChosenIndex, 2);
  EXPECT_FALSE(guitest::FrontEnd().Chosen);
  Press(L, UI_KEY_DOWN);
  Raised().clear();
  EXPECT_TRUE(Press(L, UI_KEY_SELECT));
  EXPECT_EQ(Reported(), 1);
  // A list that is not focusable reports nothing.
  Raised().clear();
  L->GetElement()->SetFocusable(FALSE);
  Press(L, UI_KEY_SELECT);
  EXPECT_TRUE(Raised().empty());
}

TEST_F(ListBoxTest, InAModalPopupActivationEndsItWithTheRow) {
  CListBox *L = List(Numbered(4));
  guitest::FrontEnd().Modal = TRUE;
  App->modalExit = FALSE;
  Press(L, UI_KEY_END);
  Press(L, UI_KEY_SELECT);
  EXPECT_TRUE(Raised().empty());
  EXPECT_EQ(guitest::FrontEnd().ChosenIndex, 3);
  EXPECT_TRUE(guitest::FrontEnd().Chosen);
  EXPECT_TRUE(App->modalExit);
  App->modalExit = FALSE;
}

TEST_F(ListBoxTest, RowsAreReusedAndTheirColoursComeFromTheList) {
  PropertyList Colours;
  Colours.U32(1010, 0xff101010).U32(1016, 0xff202020).U32(1013, 0xff303030).U32(1022, 0xff404040);
  Colours.Guid(309, kTestFont).U32(310, 14);
  CListBox *L = List(Numbered(2), 0, 100, Colours);
  CTextControl *Row = static_cast<CTextControl *>(L->rows[0]);
  // The override wins over the list's own colour.
  EXPECT_EQ(Row->textColours[LOOK_NORMAL], 0xff202020u);
  EXPECT_EQ(Row->backgroundColours[LOOK_FOCUSED], 0xff303030u);
  EXPECT_EQ(Row->textColours[LOOK_HOVERED_FOCUSED], 0xff404040u);
  EXPECT_EQ(Row->label->GetElement()->GetX(), 10);
  EXPECT_EQ(Row->label->fontSize, 14);
  // The row keeps a font of its own: the list's goes when it applies new properties.
  ASSERT_NE(Row->label->fontKey, nullptr);
  EXPECT_EQ(std::memcmp(Row->label->fontKey, &kTestFont, sizeof(EFI_GUID)), 0);
  PropertyList Plain;
  L->ApplyProperties(Plain.Head());
  EXPECT_EQ(Row->label->fontKey, Row->font);
  EXPECT_EQ(std::memcmp(Row->label->fontKey, &kTestFont, sizeof(EFI_GUID)), 0);
  // A later descriptor reuses the rows in order and adds the missing ones.
  L->SetDescriptor(Options({u"First", u"Second", u"Third"}));
  EXPECT_EQ(L->rows[0], Row);
  EXPECT_EQ(L->rowCount, 3);
  EXPECT_EQ(RowText(L, 2), u"Third");
  // A shorter one, or one whose third option is hidden, leaves no row of the longer list behind.
  for (const std::vector<std::u16string> &Texts :
       {std::vector<std::u16string>{u"Only"}, std::vector<std::u16string>{u"A", u"B", kMarker}}) {
    L->SetDescriptor(Options({u"First", u"Second", u"Third"}));
    L->SetDescriptor(Options(Texts));
    INT32 Children = 0;
    for (CElement *C = L->content->GetFirstChild(); C != nullptr; C = C->GetNextSibling()) {
      Children++;
    }
    EXPECT_EQ(Children, L->rowCount);
    EXPECT_EQ(L->rowCount, Texts.size() == 1 ? 1 : 2);
    EXPECT_EQ(RowText(L, L->rowCount - 1), Texts.size() == 1 ? u"Only" : u"B");
  }
  // A descriptor of another edit kind leaves a list empty; its keys do nothing.
  CListBox *Empty = Make<CListBox>();
  Empty->SetEditKind(EDIT_KIND_TEXT_LIMITS);
  Empty->SetDescriptor(Limits(0, 1));
  EXPECT_EQ(Empty->rowCount, 0);
  for (UINT32 Key : {UI_KEY_DOWN, UI_KEY_END, UI_KEY_PLUS, UI_KEY_SELECT, UI_KEY_PAGE_DOWN}) {
    EXPECT_TRUE(Press(Empty, Key));
  }
}

TEST_F(ListBoxTest, AStandAloneListItemReportsSelect) {
  CListItem *Item = PoolNew<CListItem>(Root, 120);
  Item->Release();
  Bind(Item);
  EXPECT_FALSE(Press(Item, UI_KEY_NEXT));
  EXPECT_TRUE(Press(Item, UI_KEY_SELECT));
  ASSERT_EQ(Codes(), std::vector<UINT32>({CONTROL_EVENT_ACTIVATED}));
  EXPECT_EQ(Raised()[0].Data, nullptr);
  Item->OnClick(0, 0, 1, nullptr);
  EXPECT_EQ(Raised().size(), 2u);
}

} // namespace
