// The badge button: where a click reports, the keys and the third button,
// and the badge's image by the pointer's place.
#include <gtest/gtest.h>

#include "gui/app/Application.h"
#include "gui/controls/BadgeButton.h"
#include "gui/controls/ValueFormat.h"
#include "gui/core/Element.h"
#include "tests/gui/ControlFixture.h"

namespace {

using guitest::PropertyList;

class BadgeButtonTest : public guitest::ControlTest {
protected:
  // The checks below depend on this 120 x 30 size and on 604 and 605 as the two badge images.
  // Passing false leaves the second image out, for the test of the incomplete pair.
  CBadgeButton *Badge(bool BothIds = true) {
    CBadgeButton *B = Make<CBadgeButton>();
    Bind(B);
    B->SetValueKind(VALUE_KIND_TEXT);
    PropertyList List;
    List.U32(303, 120).U32(304, 30).U16(604, 604);
    if (BothIds) {
      List.U16(605, 605);
    }
    B->ApplyProperties(List.Head());
    VOID *Text = MemAlloc(8);
    // "Del" is three 16-bit characters and a terminator, which fills the 8 bytes exactly.
    std::memcpy(Text, u"Del", 8);
    B->SetValue(Text, 0);
    return B;
  }
  // The reported data is a small number carried in a pointer, not an address, so it is compared as
  // a value.
  static VOID *Value(UINT32 V) { return reinterpret_cast<VOID *>((UINTN)V); }
};

// The rows probe the strip's edges. Across, 97 is outside while 98 and 120 are inside and 121 is
// outside; down, 0 is outside and 30 inside. The strip is wider than the badge image, which covers
// 105 to 115.
TEST_F(BadgeButtonTest, ClicksReportOnlyOnTheBadgeStrip) {
  CBadgeButton *B = Badge();
  struct Case {
    INT32 X, Y;
    bool Fires;
  } Cases[] = {{60, 15, false}, {110, 15, true},  {97, 15, false}, {98, 15, true},
               {120, 15, true}, {121, 15, false}, {110, 0, false}, {110, 30, true}};
  for (const Case &Row : Cases) {
    Raised().clear();
    B->OnClick(Row.X, Row.Y, 1, nullptr);
    ASSERT_EQ(Raised().size(), Row.Fires ? 1u : 0u) << Row.X << "," << Row.Y;
    if (Row.Fires) {
      EXPECT_EQ(Raised()[0].Code, 9u);
      EXPECT_EQ(Raised()[0].Data, Value(BADGE_VALUE_BADGE));
    }
  }
  // The same click that reported above must now stay silent, and so must the third button.
  B->SetState(CONTROL_STATE_DISABLED);
  Raised().clear();
  B->OnClick(110, 15, 1, nullptr);
  B->OnThirdButton(10, 10, 4, nullptr);
  EXPECT_TRUE(Raised().empty());
}

TEST_F(BadgeButtonTest, ThirdButtonKeysAndActionReport) {
  CBadgeButton *B = Badge();
  B->OnThirdButton(10, 10, 4, nullptr);
  B->Activate();
  // Keys without a UI code reach the button as OnKey(0), and it tells them apart by the scan code
  // in the application's key record. The test has to fill that record before each call.
  App->keyRecord.ScanCode = 0x0E; // F4
  EXPECT_TRUE(B->OnKey(0));
  App->keyRecord.ScanCode = 0x08; // Delete
  EXPECT_TRUE(B->OnKey(0));
  // The scan code is cleared so that the Delete from the step before is not taken for the next
  // keys.
  App->keyRecord.ScanCode = 0;
  EXPECT_TRUE(B->OnKey(UI_KEY_SELECT));
  // A key the button does not know returns false, so it is left to others, and it adds no report
  // to the count below.
  EXPECT_FALSE(B->OnKey(42));
  ASSERT_EQ(Raised().size(), 4u);
  const UINT32 Expected[] = {3, 3, 3, 0};
  for (size_t Index = 0; Index < 4; ++Index) {
    EXPECT_EQ(Raised()[Index].Code, 9u);
    EXPECT_EQ(Raised()[Index].Data, Value(Expected[Index])) << Index;
  }
}

TEST_F(BadgeButtonTest, TheBadgeFollowsThePointer) {
  CBadgeButton *B = Badge();
  EXPECT_EQ(B->badge->GetWidth(), 10);
  // The badge sits 5 pixels in from the right edge and is centred in the height: 120 - 5 - 10 =
  // 105 across and 15 - 5 = 10 down.
  EXPECT_EQ(B->badge->GetX(), 120 - 5 - 10);
  EXPECT_EQ(B->badge->GetY(), 15 - 5);
  EXPECT_FALSE(B->badge->GetShowImage());
  // Entering beside the badge already shows it, with the first image. Over the badge it changes to
  // the second.
  B->OnPointerEnter(20, 15, 0, nullptr);
  EXPECT_TRUE(B->badge->GetShowImage());
  EXPECT_EQ(ImagePixel(B->badge), GeneratedPixel(604));
  B->OnPointerEnter(110, 15, 0, nullptr);
  EXPECT_TRUE(B->overBadge);
  EXPECT_EQ(ImagePixel(B->badge), GeneratedPixel(605));
  // Moving within the zone does not run the hover handling again.
  B->badge->SetImageBitmap(nullptr);
  B->OnPointerEnter(111, 16, 0, nullptr);
  EXPECT_EQ(B->badge->GetImage(), nullptr);
  B->OnPointerLeave(0, 0, 0, nullptr);
  EXPECT_FALSE(B->overBadge);
  EXPECT_FALSE(B->badge->GetShowImage());
}

// The pointer is put where a complete button shows its second image, so a badge that stays hidden
// here is due to the one absent id.
TEST_F(BadgeButtonTest, OneBadgeIdNeverShowsTheBadge) {
  CBadgeButton *B = Badge(false);
  EXPECT_FALSE(B->badgeOn);
  B->OnPointerEnter(110, 15, 0, nullptr);
  EXPECT_FALSE(B->badge->GetShowImage());
}

} // namespace
