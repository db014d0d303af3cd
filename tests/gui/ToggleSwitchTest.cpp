// The toggle switch: requested values from clicks and select, its label
// pairs, and the image of each look and position.
#include <gtest/gtest.h>

#include "gui/controls/ToggleSwitch.h"
#include "gui/core/Element.h"
#include "gui/text/Label.h"
#include "tests/gui/ControlFixture.h"

namespace {

using guitest::PropertyList;

// Builds a switch from a property list, feeds it a value, then drives it by clicks, keys and
// pointer moves, or by writing its fields directly. What it asks for is read back from the
// recorded callback events, and what it shows from its labels and track image. A user action only
// raises a request, so a test that needs the new value must set it itself.
class ToggleSwitchTest : public guitest::ControlTest {
protected:
  // ValueFirst puts the value in before the properties instead of after them. The order matters:
  // the same list gives the labels "ON" and "OFF" with the value first, "On" and "Off" with it
  // last.
  CToggleSwitch *Switch(PropertyList &List, bool ValueFirst = false, UINT8 On = 0) {
    CToggleSwitch *S = Make<CToggleSwitch>();
    Bind(S);
    S->GetElement()->SetFocusable(TRUE);
    if (ValueFirst) {
      SetOn(S, On);
    }
    List.U32(303, 120).U32(304, 40);
    S->ApplyProperties(List.Head());
    if (!ValueFirst) {
      SetOn(S, On);
    }
    return S;
  }
  static void SetOn(CToggleSwitch *S, UINT8 On) {
    // The value is a single pool byte handed over to the switch; the test does not free it.
    auto *Value = static_cast<UINT8 *>(MemAlloc(1));
    *Value = On;
    S->SetValue(Value, 0);
  }
  // A request carries a 32-bit cell, although the value set is one byte.
  static UINT32 Requested(size_t Index) { return *static_cast<UINT32 *>(Raised()[Index].Data); }
};

TEST_F(ToggleSwitchTest, ClicksOnTheOtherHalfAndSelectRequestTheOtherValue) {
  PropertyList List;
  CToggleSwitch *S = Switch(List, false, 1);
  // The switch is 120 wide, so x 30 lies in the left half, which already stands for the current
  // value 1; x 90 lies in the right half and asks for 0.
  S->OnClick(30, 20, 1, nullptr);
  EXPECT_TRUE(Raised().empty());
  S->OnClick(90, 20, 1, nullptr);
  ASSERT_EQ(Codes(), std::vector<UINT32>({9}));
  EXPECT_EQ(Requested(0), 0u);
  // The request leaves the value at 1 until SetOn stores another.
  EXPECT_EQ(S->on, 1);
  SetOn(S, 0);
  EXPECT_TRUE(S->OnKey(UI_KEY_SELECT));
  EXPECT_EQ(Requested(1), 1u);
  S->OnPointerEnter(5, 5, 0, nullptr);
  S->OnPointerLeave(0, 0, 0, nullptr);
  ASSERT_EQ(Codes(), std::vector<UINT32>({9, 9, 28, 29}));
  EXPECT_EQ(Requested(2), 0u);
  EXPECT_EQ(Requested(3), 1u);
  S->SetState(CONTROL_STATE_DISABLED);
  // With the value at 0 this click would ask for 1, so only the disabled state keeps the count at
  // 4.
  S->OnClick(30, 20, 1, nullptr);
  EXPECT_EQ(Raised().size(), 4u);
}

TEST_F(ToggleSwitchTest, LabelPairsByModeAndOrder) {
  PropertyList First;
  CToggleSwitch *A = Switch(First);
  EXPECT_EQ(std::u16string(A->leftLabel->text), u"On");
  EXPECT_EQ(std::u16string(A->rightLabel->text), u"Off");
  PropertyList Second;
  CToggleSwitch *B = Switch(Second, true);
  EXPECT_EQ(std::u16string(B->leftLabel->text), u"ON");
  EXPECT_EQ(std::u16string(B->rightLabel->text), u"OFF");
  PropertyList Fan;
  Fan.Flag(398, 2);
  CToggleSwitch *C = Switch(Fan);
  EXPECT_EQ(std::u16string(C->leftLabel->text), u"PWM");
  EXPECT_EQ(std::u16string(C->rightLabel->text), u"DC");
  CElement *L = C->leftLabel->GetElement();
  // The label is centred on the left half: 120 / 4 = 30 is that half's middle.
  EXPECT_EQ(L->GetX(), 120 / 4 - L->GetWidth() / 2);
  // The labels start in the switch's own colour; the looks then give them the text colour.
  EXPECT_EQ(L->GetForegroundColour(), C->textColours[LOOK_NORMAL]);
  PropertyList None;
  None.Flag(398, 0);
  CToggleSwitch *D = Switch(None);
  EXPECT_FALSE(D->leftLabel->GetElement()->GetVisible());
  EXPECT_FALSE(D->rightLabel->GetElement()->GetVisible());
}

TEST_F(ToggleSwitchTest, ImagesByLookAndPosition) {
  PropertyList List;
  // Each pair gives the image for on, then for off. All ten ids differ, so a mixed-up look or
  // position shows in the pixel.
  List.U16(549, 501).U16(550, 502).U16(557, 507).U16(558, 508).U16(551, 503).U16(552, 504);
  List.U16(555, 505).U16(556, 506).U16(553, 509).U16(554, 510);
  CToggleSwitch *S = Switch(List);
  struct Case {
    UINT8 On;
    UINT32 State, Hovered;
    UINT8 Focused;
    UINT16 Image;
  } Cases[] = {
      {1, 0, 0, 0, 501}, {0, 0, 0, 0, 502}, {1, 0, 0, 1, 507}, {0, 0, 0, 1, 508}, {1, 1, 0, 0, 503},
      {0, 1, 0, 0, 504}, {1, 0, 1, 0, 505}, {0, 0, 1, 0, 506}, {1, 0, 1, 1, 509}, {0, 0, 1, 1, 510},
  };
  for (const Case &Row : Cases) {
    S->on = Row.On;
    S->state = Row.State;
    S->hovered = Row.Hovered;
    S->focused = Row.Focused;
    // Writing the fields directly repaints nothing; this call picks the image from them.
    S->UpdateStateVisuals();
    EXPECT_TRUE(S->track->GetShowImage());
    EXPECT_EQ(ImagePixel(S->track), GeneratedPixel(Row.Image)) << Row.Image;
  }
}

TEST_F(ToggleSwitchTest, OneNormalFileServesBothAndOneHoverImageChangesNothing) {
  constexpr EFI_GUID File = {0xABCD0001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  PropertyList List;
  // Only 555 of the hover pair 555 and 556 is given, so the hover set counts as incomplete and
  // hovering keeps the normal image.
  List.Guid(502, File).U16(555, 505);
  CToggleSwitch *S = Switch(List, false, 1);
  EXPECT_EQ(S->hoverImageSet, 0);
  // The file has no volume here: the element was asked for it by GUID with id 0.
  const SkBitmap *Normal = S->track->GetImage();
  S->on = 0;
  S->UpdateStateVisuals();
  EXPECT_EQ(S->track->GetImage(), Normal);
  S->OnPointerEnter(5, 5, 0, nullptr);
  EXPECT_EQ(S->track->GetImage(), Normal);
}

} // namespace
