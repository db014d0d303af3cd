// The combo box: opening below or above in its frame, the highlight on the
// value when reopened, keys while open and closed, + on a closed combo box
// reported through its list, the third option's display marker and lock,
// timed refreshes paused while open, closing on a release elsewhere, and a
// chosen row ending a modal popup.
#include <gtest/gtest.h>

#include "gui/containers/PageContainer.h"
#include "gui/controls/ComboBox.h"
#include "gui/core/Element.h"
#include "gui/text/Label.h"
#include "tests/gui/EditingFixture.h"

namespace {

using guitest::PropertyList;

class ComboBoxTest : public guitest::EditingTest {
protected:
  void SetUp() override {
    EditingTest::SetUp();
    DataBytes() = 2;
    // A frame and a page inside it, each with a widget, as the front end nests them.
    Frame = Holder(Root, 0, 0, kWidth, 400);
    Page = Holder(Frame, 0, 0, kWidth, 400);
  }

  CElement *Holder(CElement *Parent, INT32 X, INT32 Y, INT32 W, INT32 H) {
    CElement *E = Box(Parent, X, Y, W, H, 0);
    auto *Sink = PoolNew<guitest::CEventSink>();
    E->SetWidget(Sink);
    Sink->Release();
    Sinks.push_back(Sink);
    return E;
  }

  CComboBox *Combo(const std::vector<std::u16string> &Texts, INT16 Value, INT32 Y,
                   const PropertyList &Extra = {}) {
    CComboBox *C = Make<CComboBox>(Page);
    C->SetCallback(RecordWithData);
    C->SetContext(reinterpret_cast<VOID *>(0x1234));
    C->GetElement()->SetFocusable(TRUE);
    PropertyList List;
    List.U32(301, 10).U32(302, (UINT32)Y).U32(303, 120).U32(304, 20).U32(512, 16).U32(513, 16);
    List.U32(1012, 0xffffff00);
    // In the factory's order: properties, then the descriptor and the value.
    C->ApplyProperties(List.Head());
    if (Extra.Head() != nullptr) {
      C->ApplyProperties(Extra.Head());
    }
    C->SetEditKind(EDIT_KIND_OPTION_LIST);
    C->SetDescriptor(Options(Texts));
    C->SetValueKind(VALUE_KIND_OPTION_TEXT);
    C->SetValue(Index(Value), 2);
    return C;
  }
  static std::u16string Shown(const CComboBox *C) {
    return C->label->text != nullptr ? std::u16string(C->label->text) : u"";
  }
  /// The row of the last event 9, read while the callback ran.
  static INT16 Chosen() { return (INT16)LastData(); }

  CElement *Frame = nullptr;
  CElement *Page = nullptr;
  std::vector<guitest::CEventSink *> Sinks;
};

const std::vector<std::u16string> kFive = {u"Auto", u"Low", u"Mid", u"High", u"Max"};

TEST_F(ComboBoxTest, OpensBelowOrAboveNearTheBottomOfItsFrame) {
  CComboBox *Top = Combo(kFive, 0, 0);
  CElement *Drop = Top->list->GetElement();
  // The list's own rows give it its height: five of them and its frame.
  INT32 Rows = 0;
  for (int I = 0; I < 5; I++) {
    Rows += static_cast<CTextControl *>(Top->list->rows[I])->label->GetElement()->GetHeight();
  }
  EXPECT_EQ(Drop->GetHeight(), Rows + 8);
  EXPECT_FALSE(Drop->GetVisible());
  Top->Open();
  EXPECT_TRUE(Drop->GetVisible());
  EXPECT_EQ(Drop->GetY(), 20 + 2);
  Top->Close();
  CComboBox *Low = Combo(kFive, 0, 300);
  Low->Open();
  EXPECT_EQ(Low->list->GetElement()->GetY(), -Low->list->GetElement()->GetHeight() - 6);
  Low->Close();
  // Property 391 keeps it below.
  PropertyList Down;
  Down.Flag(391, 0);
  CComboBox *Kept = Combo(kFive, 0, 300, Down);
  Kept->Open();
  EXPECT_EQ(Kept->list->GetElement()->GetY(), 22);
}

TEST_F(ComboBoxTest, ReopeningHighlightsTheValueAndKeysWorkTheList) {
  CComboBox *C = Combo(kFive, 3, 0);
  EXPECT_EQ(Shown(C), u"High");
  EXPECT_TRUE(Press(C, UI_KEY_SELECT));
  EXPECT_TRUE(C->open);
  EXPECT_EQ(C->list->highlight, 3);
  // Down while open moves the list's highlight; right closes without a choice.
  EXPECT_TRUE(Press(C, UI_KEY_DOWN));
  EXPECT_EQ(C->list->highlight, 4);
  EXPECT_TRUE(Press(C, UI_KEY_RIGHT));
  EXPECT_FALSE(C->open);
  EXPECT_TRUE(Raised().empty());
  EXPECT_EQ(C->list->currentValue, 3);
  C->OnClick(0, 0, 1, nullptr);
  EXPECT_TRUE(C->open);
  EXPECT_EQ(C->list->highlight, 3);
  // Choosing a row closes the list and reports the row to the combo box's callback.
  Press(C, UI_KEY_UP);
  Press(C, UI_KEY_SELECT);
  EXPECT_FALSE(C->open);
  EXPECT_EQ(Codes(), std::vector<UINT32>({CONTROL_EVENT_ACTIVATED}));
  EXPECT_EQ(Chosen(), 2);
  // Escape while open closes it.
  Press(C, UI_KEY_SELECT);
  Press(C, UI_KEY_ESCAPE);
  EXPECT_FALSE(C->open);
}

TEST_F(ComboBoxTest, PlusWhileClosedReportsTheNextOption) {
  CComboBox *C = Combo(kFive, 1, 0);
  EXPECT_TRUE(Press(C, UI_KEY_PLUS));
  EXPECT_FALSE(C->open);
  EXPECT_EQ(Codes(), std::vector<UINT32>({CONTROL_EVENT_ACTIVATED}));
  EXPECT_EQ(Chosen(), 2);
  EXPECT_EQ(C->list->currentValue, 2);
  Raised().clear();
  Press(C, UI_KEY_MINUS);
  Press(C, UI_KEY_MINUS);
  Press(C, UI_KEY_MINUS);
  EXPECT_EQ(Chosen(), 4);
  // Other keys go up as navigation.
  EXPECT_TRUE(Press(C, UI_KEY_DOWN));
  EXPECT_FALSE(C->open);
}

TEST_F(ComboBoxTest, TheThirdOptionsMarkerLocksOrLeavesTheDisplay) {
  struct Case {
    std::u16string Marker;
    INT16 Value;
    bool Locked;
    std::u16string Shown;
    UINT32 Colour;
  };
  const std::u16string Long(200, u'x');
  const Case Cases[] = {
      {u"[:N 05 R    ]Fixed", 1, false, u"Manual", 0xff404040},
      {u"[:L 05 R    ]Fixed", 0, true, u"Fixed", 0xFFFF0037},
      {u"[:L 05 R    ]Fixed", 1, true, u"Fixed", 0xFFFF0037},
      {u"[:L 05 W    ]Fixed", 1, true, u"Fixed", 0xFFFFFFFF},
      // The length never runs past the text, nor past 128 characters.
      {u"[:L 99 R    ]Hi", 0, true, u"Hi", 0xFFFF0037},
      {u"[:L FF R    ]" + Long, 0, true, Long.substr(0, 128), 0xFFFF0037},
      // Too short to be a marker: shown normally.
      {u"[:L 05 R  ]", 0, false, u"Auto", 0xff404040},
  };
  for (const Case &K : Cases) {
    CComboBox *C = Combo({u"Auto", u"Manual", K.Marker}, K.Value, 0);
    EXPECT_EQ(C->locked, K.Locked ? 1 : 0);
    EXPECT_EQ(Shown(C), K.Shown);
    EXPECT_EQ(C->label->GetElement()->GetForegroundColour(), K.Colour);
    EXPECT_EQ(C->button->GetState(), K.Locked ? CONTROL_STATE_HIDDEN : CONTROL_STATE_NORMAL);
    EXPECT_EQ(C->GetElement()->GetFrame(), !K.Locked);
    EXPECT_EQ(C->GetElement()->GetShadow(), !K.Locked);
    // The list hides the marker's option either way, and drops down no higher than its rows.
    EXPECT_EQ(C->list->rowCount, K.Marker.size() >= 13 ? 2 : 3);
    PropertyList Again;
    Again.U32(304, 20);
    C->ApplyProperties(Again.Head());
    EXPECT_EQ(C->list->GetElement()->GetHeight(),
              C->label->GetElement()->GetHeight() * C->list->rowCount);
  }
}

TEST_F(ComboBoxTest, AColourTaggedOptionShowsItsColours) {
  CComboBox *C = Combo({u"Plain", u"[:C 04 FF00FF00 FF000000 Warm!"}, 1, 0);
  EXPECT_EQ(Shown(C), u"Warm");
  EXPECT_EQ(C->label->GetElement()->GetForegroundColour(), 0xFF00FF00u);
  EXPECT_EQ(C->fillColour, 0xFF000000u);
}

TEST_F(ComboBoxTest, TimedRefreshesPauseWhileOpen) {
  CComboBox *C = Combo(kFive, 0, 0);
  gTimedRefreshEnabled = 1;
  C->Open();
  EXPECT_EQ(gTimedRefreshEnabled, 0);
  C->Close();
  EXPECT_EQ(gTimedRefreshEnabled, 1);
  // Closing tells the page that its children's order changed.
  EXPECT_EQ(Sinks[1]->Codes, std::vector<UINT32>({3, 0x10009}));
  C->Open();
  C->OnFocusLost();
  EXPECT_FALSE(C->open);
  EXPECT_EQ(gTimedRefreshEnabled, 1);
}

TEST_F(ComboBoxTest, AReleaseElsewhereClosesButNotOnItsRowsOrButton) {
  CComboBox *C = Combo(kFive, 0, 0);
  CElement *Elsewhere = Box(Page, 0, 100, 10, 10, 0);
  C->Open();
  C->OnLeftUpOutside(0, 0, 0, C->list->rows[2]->GetElement());
  EXPECT_TRUE(C->open);
  C->OnLeftUpOutside(0, 0, 0, C->button->GetElement());
  EXPECT_TRUE(C->open);
  C->OnLeftUpOutside(0, 0, 0, nullptr);
  EXPECT_TRUE(C->open);
  C->OnLeftUpOutside(0, 0, 0, Elsewhere);
  EXPECT_FALSE(C->open);
  // The button opens and closes it.
  C->button->Activate();
  EXPECT_TRUE(C->open);
  C->button->Activate();
  EXPECT_FALSE(C->open);
  // Disabled, it ignores clicks.
  C->SetState(CONTROL_STATE_DISABLED);
  C->OnClick(0, 0, 1, nullptr);
  EXPECT_FALSE(C->open);
  C->SetState(CONTROL_STATE_HIDDEN);
  EXPECT_FALSE(C->GetElement()->GetVisible());
  EXPECT_FALSE(C->list->GetElement()->GetFocusable());
}

TEST_F(ComboBoxTest, InAModalPopupAChosenRowEndsThePopup) {
  CComboBox *C = Combo(kFive, 0, 0);
  guitest::FrontEnd().Modal = TRUE;
  App->modalExit = FALSE;
  C->Open();
  Press(C, UI_KEY_DOWN);
  Press(C, UI_KEY_SELECT);
  EXPECT_TRUE(Raised().empty());
  EXPECT_EQ(guitest::FrontEnd().ChosenIndex, 1);
  EXPECT_TRUE(guitest::FrontEnd().Chosen);
  EXPECT_TRUE(App->modalExit);
  App->modalExit = FALSE;
}

} // namespace
