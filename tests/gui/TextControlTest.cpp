// The text control and the button: texts and their sizing, the events they
// raise and when, activation by click, key and focus, the held look and the
// icon layouts.
#include <gtest/gtest.h>

#include "gui/controls/TextControl.h"
#include "gui/controls/ValueFormat.h"
#include "gui/core/Element.h"
#include "gui/text/FontTable.h"
#include "gui/text/Label.h"
#include "tests/support/Files.h"
#include "tests/gui/ControlFixture.h"

namespace {

using guitest::PropertyList;

class TextControlTest : public guitest::ControlTest {
protected:
  /// A new pool copy of Text, as the front end hands values over.
  static VOID *Text(const char16_t *Text) {
    size_t Bytes = (std::char_traits<char16_t>::length(Text) + 1) * 2;
    VOID *Copy = MemAlloc(Bytes);
    std::memcpy(Copy, Text, Bytes);
    return Copy;
  }
  CButton *Button(const PropertyList &List) {
    CButton *B = Make<CButton>();
    Bind(B);
    B->SetValueKind(VALUE_KIND_TEXT);
    B->ApplyProperties(List.Head());
    return B;
  }
};

TEST_F(TextControlTest, TextSizesTheControlAndAnEmptyTextCollapses) {
  CTextControl *T = Make<CTextControl>();
  PropertyList List;
  List.U32(303, 300).U32(304, 10).Flag(330);
  T->ApplyProperties(List.Head());
  T->SetValueKind(VALUE_KIND_TEXT);
  T->SetValue(Text(u"Boot priority"), 0);
  CElement *L = T->label->GetElement();
  EXPECT_EQ(std::u16string(T->label->text), u"Boot priority");
  EXPECT_GT(L->GetHeight(), 10);
  EXPECT_EQ(T->GetElement()->GetHeight(), L->GetHeight());
  T->SetValue(Text(u""), 0);
  EXPECT_EQ(std::u16string(T->label->text), u"Boot priority");
  EXPECT_EQ(T->GetElement()->GetHeight(), 0);
  // A number is formatted by its kind.
  T->SetValueKind(VALUE_KIND_I8);
  auto *Number = static_cast<INT8 *>(MemAlloc(1));
  *Number = -5;
  T->SetValue(Number, 0);
  EXPECT_EQ(std::u16string(T->label->text), u"-5");
  EXPECT_EQ(T->GetChildHost(), L);
}

TEST_F(TextControlTest, TextClickRaises32EvenWithoutAContext) {
  CTextControl *T = Make<CTextControl>();
  Bind(T);
  T->SetContext(nullptr);
  T->OnClick(0, 0, 1, nullptr);
  EXPECT_EQ(Codes(), std::vector<UINT32>({CONTROL_EVENT_TEXT_CLICKED}));
  T->SetState(CONTROL_STATE_DISABLED);
  T->OnClick(0, 0, 1, nullptr);
  EXPECT_EQ(Raised().size(), 1u);
}

TEST_F(TextControlTest, TextLooksColourTheLabel) {
  CTextControl *T = Make<CTextControl>();
  PropertyList List;
  List.U32(305, 0xff111111).U32(316, 0xff222222).U32(337, 0xff333333).U32(315, 0xff444444);
  T->ApplyProperties(List.Head());
  T->OnPointerEnter(0, 0, 0, nullptr);
  EXPECT_EQ(T->label->GetElement()->GetForegroundColour(), 0xff222222u);
  EXPECT_EQ(T->GetElement()->GetBackgroundColour(), 0xff333333u);
  T->OnPointerLeave(0, 0, 0, nullptr);
  EXPECT_EQ(T->label->GetElement()->GetForegroundColour(), 0xff111111u);
  // The normal background is applied even when it is 0.
  EXPECT_EQ(T->GetElement()->GetBackgroundColour(), 0u);
  T->SetState(CONTROL_STATE_DISABLED);
  EXPECT_EQ(T->label->GetElement()->GetForegroundColour(), 0xff444444u);
  T->OnPointerEnter(0, 0, 0, nullptr);
  EXPECT_EQ(T->hovered, 0u);
}

TEST_F(TextControlTest, ButtonEventsNeedARealFocusableBinding) {
  PropertyList Plain;
  CButton *B = Button(Plain);
  EXPECT_TRUE(B->GetElement()->GetFocusable());
  B->OnClick(0, 0, 1, nullptr);
  B->OnFocusGained();
  B->OnFocusLost();
  ASSERT_EQ(Codes(), std::vector<UINT32>({9, 26, 27}));
  EXPECT_EQ(*static_cast<UINT32 *>(Raised()[1].Data), 1u);
  EXPECT_EQ(*static_cast<UINT32 *>(Raised()[2].Data), 0u);
  // Not focusable: no 9 without 399.
  Raised().clear();
  B->GetElement()->SetFocusable(FALSE);
  B->Activate();
  EXPECT_TRUE(Raised().empty());
  PropertyList Anyway;
  Anyway.Flag(399);
  CButton *C = Button(Anyway);
  C->GetElement()->SetFocusable(FALSE);
  C->Activate();
  EXPECT_EQ(Codes(), std::vector<UINT32>({9}));
  // A context of 0 or all ones raises nothing.
  Raised().clear();
  for (VOID *Context : {(VOID *)nullptr, (VOID *)~(UINTN)0}) {
    B->GetElement()->SetFocusable(TRUE);
    B->SetContext(Context);
    B->Activate();
  }
  EXPECT_TRUE(Raised().empty());
}

TEST_F(TextControlTest, ButtonKeysHoverAndActivateOnFocus) {
  PropertyList Hover;
  Hover.Flag(401);
  CButton *B = Button(Hover);
  EXPECT_TRUE(B->OnKey(UI_KEY_SELECT));
  EXPECT_EQ(Codes(), std::vector<UINT32>({29, 9}));
  EXPECT_TRUE(B->OnKey(UI_KEY_DOWN));
  EXPECT_FALSE(B->OnKey(42));
  Raised().clear();
  B->OnPointerEnter(0, 0, 0, nullptr);
  B->OnPointerEnter(0, 0, 0, nullptr);
  B->OnPointerLeave(0, 0, 0, nullptr);
  EXPECT_EQ(Codes(), std::vector<UINT32>({28, 29}));
  PropertyList OnFocus;
  OnFocus.Flag(392);
  CButton *F = Button(OnFocus);
  Raised().clear();
  F->OnClick(0, 0, 1, nullptr);
  EXPECT_TRUE(Raised().empty());
  F->OnFocusGained();
  EXPECT_EQ(Codes(), std::vector<UINT32>({9}));
}

TEST_F(TextControlTest, HeldButtonShowsTheDisabledLook) {
  PropertyList List;
  List.U32(306, 0xff101010).U32(339, 0xff808080).U32(315, 0xff777777).U32(336, 0xff0000aa);
  CButton *B = Button(List);
  B->UpdateStateVisuals();
  EXPECT_EQ(B->GetElement()->GetBackgroundColour(), 0xff101010u);
  B->held = 1;
  B->UpdateStateVisuals();
  EXPECT_EQ(B->GetState(), 0u);
  EXPECT_EQ(B->GetElement()->GetBackgroundColour(), 0xff808080u);
  EXPECT_EQ(B->label->GetElement()->GetForegroundColour(), 0xff777777u);
  B->held = 0;
  B->selected = 1;
  B->UpdateStateVisuals();
  // Selected only: the focused background at alpha 0x14.
  EXPECT_EQ(B->GetElement()->GetBackgroundColour(), 0x140000aau);
}

TEST_F(TextControlTest, IconLeftOfASizedLabel) {
  PropertyList List;
  List.U32(304, 40).U32(350, 24).U32(351, 100).U32(352, ICON_MODE_LEFT).Flag(349).U32(332, 0);
  List.U16(382, 604);
  CButton *B = Button(List);
  B->SetValue(Text(u"Save"), 0);
  EXPECT_EQ(B->label->GetElement()->GetWidth(), 100);
  EXPECT_EQ(B->GetElement()->GetWidth(), 133);
  EXPECT_EQ(B->icon->GetX(), 2);
  EXPECT_EQ(B->face->GetX(), 29);
  EXPECT_EQ(B->icon->GetY(), 40 / 2 - 24 / 2);
  // The icon shows extra image 1 in the normal look.
  B->UpdateStateVisuals();
  EXPECT_EQ(ImagePixel(B->icon), GeneratedPixel(604));
}

// A button whose width follows its text (331), with a margin (322) on both
// sides, takes its width from each new text, however it was wide before; its
// height stays the style's. An outer element sized to its content with a
// margin (332) used to size its inner element from itself again and recursed
// until the stack ran out: it settles now.
TEST_F(TextControlTest, AButtonWidthFollowsItsTextWithItsMarginOnBothSides) {
  struct Case {
    const char *What;
    UINT32 Flag;
    INT32 Margin;
  };
  // Texts need a real font to have a width.
  std::vector<uint8_t> Font =
      support::ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_FALSE(Font.empty());
  auto *FontBlock = static_cast<UINT8 *>(MemAlloc(Font.size()));
  CopyMem(FontBlock, Font.data(), Font.size());
  const EFI_GUID FontKey = {
      0x1F2E3D4C, 0x5B6A, 0x4798, {0x86, 0x75, 0x64, 0x53, 0x42, 0x31, 0x20, 0x1F}};
  ASSERT_EQ(FontTableAdd(&FontKey, FontBlock, Font.size()), EFI_SUCCESS);
  const Case Cases[] = {
      {"width follows the text", 331, 10},
      {"no margin", 331, 0},
      {"size follows the content", 332, 12},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    PropertyList List;
    List.U32(303, 93).U32(304, 29).Flag(C.Flag).U32(322, (UINT32)C.Margin);
    CButton *B = Button(List);
    B->SetValue(Text(u"OC Tweaker"), 0);
    CElement *L = B->label->GetElement();
    if (C.Flag == 331) {
      EXPECT_EQ(B->GetElement()->GetWidth(), L->GetWidth() + 2 * C.Margin);
      EXPECT_EQ(B->GetElement()->GetHeight(), 29);
      INT32 Long = B->GetElement()->GetWidth();
      B->SetValue(Text(u"Meine Pinnwand"), 0);
      EXPECT_GT(B->GetElement()->GetWidth(), Long) << "a longer text widens the button";
      EXPECT_EQ(B->GetElement()->GetWidth(), L->GetWidth() + 2 * C.Margin);
      B->SetValue(Text(u"Exit"), 0);
      EXPECT_LT(B->GetElement()->GetWidth(), Long) << "and a shorter one narrows it";
      EXPECT_EQ(B->GetElement()->GetWidth(), L->GetWidth() + 2 * C.Margin);
      // The text is one line, within the bar's height.
      EXPECT_LE(L->GetHeight(), 29);
    } else {
      EXPECT_GT(B->GetElement()->GetWidth(), 0);
      EXPECT_LT(B->GetElement()->GetWidth(), 1000);
    }
  }
}

TEST_F(TextControlTest, IconAboveTheText) {
  PropertyList List;
  List.U32(350, 24).U32(351, 80).U32(352, ICON_MODE_ABOVE).U32(332, 0).U16(383, 605);
  CButton *B = Button(List);
  B->SetValue(Text(u"Exit"), 0);
  CElement *L = B->label->GetElement();
  EXPECT_EQ(B->GetElement()->GetWidth(), 80);
  EXPECT_EQ(B->GetElement()->GetHeight(), 24 + L->GetHeight());
  EXPECT_EQ(B->icon->GetX(), 80 / 2 - 12);
  EXPECT_EQ(B->face->GetY(), 24);
  EXPECT_EQ(L->GetX(), 80 / 2 - L->GetWidth() / 2);
}

} // namespace
