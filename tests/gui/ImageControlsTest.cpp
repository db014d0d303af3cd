// The image controls: hover and toggled images, the labelled image's label,
// and the animated image's slide, growth and fade on the virtual clock.
#include <gtest/gtest.h>

#include "gui/controls/ImageControls.h"
#include "gui/core/Element.h"
#include "gui/text/Label.h"
#include "tests/gui/ControlFixture.h"

namespace {

using guitest::PropertyList;

// Fixture for the image controls. Its helper builds a control from a numbered property list, and
// the tests then drive the control through its public calls and fields, reading the result from
// its child elements.
class ImageControlsTest : public guitest::ControlTest {
protected:
  // Makes the control, binds it and only then applies the list, so the returned control already
  // has its size and images.
  template <typename T> T *Image(const PropertyList &List) {
    T *Control = Make<T>();
    Bind(Control);
    Control->ApplyProperties(List.Head());
    return Control;
  }
};

TEST_F(ImageControlsTest, ImageBoxHoverComesAndGoesWithThePointer) {
  PropertyList List;
  // 303 and 304 set the width and height. For this control 372 is the resting image and 375 the
  // one shown on hover.
  List.U32(303, 40).U32(304, 30).U16(372, 0x0101).U16(375, 0x0202);
  CImageBox *Box = Image<CImageBox>(List);
  Box->UpdateStateVisuals();
  EXPECT_EQ(ImagePixel(Box->image), GeneratedPixel(0x0101));
  EXPECT_EQ(Box->image->GetWidth(), 40);
  Box->OnPointerEnter(5, 5, 0, nullptr);
  EXPECT_TRUE(Box->overlay->GetShowImage());
  EXPECT_EQ(ImagePixel(Box->overlay), GeneratedPixel(0x0202));
  Box->OnPointerLeave(0, 0, 0, nullptr);
  EXPECT_FALSE(Box->overlay->GetShowImage());
  EXPECT_EQ(ImagePixel(Box->image), GeneratedPixel(0x0101));
  // Disabled: what it shows stays, and the pointer is ignored.
  Box->SetState(CONTROL_STATE_DISABLED);
  Box->OnPointerEnter(5, 5, 0, nullptr);
  EXPECT_EQ(Box->hovered, 0u);
  EXPECT_EQ(ImagePixel(Box->image), GeneratedPixel(0x0101));
  EXPECT_FALSE(Box->overlay->GetShowImage());
}

TEST_F(ImageControlsTest, ImageBoxWithoutAHoverImageKeepsATransparentOverlay) {
  PropertyList List;
  List.U16(372, 0x0101);
  CImageBox *Box = Image<CImageBox>(List);
  EXPECT_EQ(Box->overlay->GetAlpha(), 0);
  Box->OnPointerEnter(5, 5, 0, nullptr);
  // Entering still turns the overlay's background opaque white, so only the zero alpha keeps a
  // white box from covering the image.
  EXPECT_EQ(Box->overlay->GetBackgroundColour(), 0xffffffffu);
  EXPECT_EQ(Box->overlay->GetEffectiveAlpha(), 0);
}

TEST_F(ImageControlsTest, ImageButtonShowsItsToggledAndFocusedImages) {
  PropertyList List;
  // The same numbers mean other things here: 373 is the focused or hovered image, 375 the toggled
  // one and 376 toggled with hover.
  List.U16(372, 0x0501).U16(373, 0x0502).U16(375, 0x0503).U16(376, 0x0504).Flag(335);
  CImageButton *B = Image<CImageButton>(List);
  struct Case {
    UINT8 Toggled, Focused;
    UINT32 Hovered;
    UINT16 Image;
    bool Overlay;
  } Cases[] = {
      {0, 0, 0, 0x0501, false}, {1, 0, 0, 0x0503, false}, {0, 1, 0, 0x0502, false},
      {1, 1, 0, 0x0503, true},  {0, 0, 1, 0x0502, false}, {1, 0, 1, 0x0504, false},
  };
  for (const Case &Row : Cases) {
    B->toggled = Row.Toggled;
    B->focused = Row.Focused;
    B->hovered = Row.Hovered;
    B->UpdateStateVisuals();
    EXPECT_EQ(ImagePixel(B->image), GeneratedPixel(Row.Image))
        << (int)Row.Toggled << (int)Row.Focused << Row.Hovered;
    EXPECT_EQ(B->overlay->GetShowImage(), Row.Overlay);
    if (Row.Overlay) {
      EXPECT_EQ(ImagePixel(B->overlay), GeneratedPixel(0x0502));
    }
  }
  // The last row left hovered set. Toggled stays 1 for the events below.
  B->hovered = 0;
  B->focused = 0;
  EXPECT_TRUE(B->OnKey(UI_KEY_SELECT));
  B->OnClick(0, 0, 1, nullptr);
  EXPECT_EQ(Codes(), std::vector<UINT32>({9, 9}));
  // Neither the click while disabled nor Activate on an unfocusable element adds to the two events
  // above.
  B->SetState(CONTROL_STATE_DISABLED);
  B->OnClick(0, 0, 1, nullptr);
  B->SetState(CONTROL_STATE_NORMAL);
  B->GetElement()->SetFocusable(FALSE);
  B->Activate();
  EXPECT_EQ(Raised().size(), 2u);
}

TEST_F(ImageControlsTest, LabeledImagePlacesItsLabel) {
  PropertyList Placed;
  // The -1 travels as an unsigned value and must come back as the signed position -1, not as
  // "unset".
  Placed.U32(303, 80).U32(304, 40).U32(403, 10).U32(404, (UINT32)-1);
  CLabeledImage *I = Image<CLabeledImage>(Placed);
  // Six bytes are two UTF-16 characters and the terminator. The control takes the buffer over, so
  // the test doesn't free it.
  VOID *Text = MemAlloc(6);
  std::memcpy(Text, u"42", 6);
  I->SetValue(Text, 6);
  CElement *L = I->label->GetElement();
  EXPECT_EQ(L->GetX(), 10);
  EXPECT_EQ(L->GetY(), -1);
  // Without 310 and 305 the label falls back to size 9 and opaque white.
  EXPECT_EQ(I->label->fontSize, 9);
  EXPECT_EQ(L->GetForegroundColour(), 0xffffffffu);
  PropertyList Centred;
  Centred.U32(303, 80).U32(304, 40).U32(305, 0xff102030).U32(310, 12);
  CLabeledImage *C = Image<CLabeledImage>(Centred);
  VOID *Other = MemAlloc(6);
  std::memcpy(Other, u"42", 6);
  C->SetValue(Other, 6);
  CElement *M = C->label->GetElement();
  // Without 403 and 404 the label is centred, across a width 3 smaller than the control's: (80 -
  // 3) / 2 gives 38, less half the label's width.
  EXPECT_EQ(M->GetX(), (80 - 3) / 2 - M->GetWidth() / 2);
  EXPECT_EQ(M->GetY(), 40 / 2 - M->GetHeight() / 2);
  EXPECT_EQ(M->GetForegroundColour(), 0xff102030u);
  EXPECT_EQ(C->label->fontSize, 12);
  C->SetState(CONTROL_STATE_HIDDEN);
  EXPECT_FALSE(M->GetVisible());
}

TEST_F(ImageControlsTest, ALabeledImageGivenNoTextLetsGoOfTheOldOne) {
  // The label shows the value's own buffer: a later value without text frees
  // that buffer, so the label must not keep pointing at it (ASan sees a read).
  PropertyList List;
  List.U32(303, 80).U32(304, 40);
  CLabeledImage *I = Image<CLabeledImage>(List);
  VOID *Text = MemAlloc(6);
  std::memcpy(Text, u"42", 6);
  I->SetValue(Text, 6);
  ASSERT_EQ(I->label->length, 2);
  // The buffer isn't null but its size is 0, so it is the size that decides that there is no text.
  I->SetValue(MemAllocZeroed(6), 0);
  EXPECT_EQ(I->label->length, 0);
  EXPECT_EQ(I->label->text, nullptr);
}

TEST_F(ImageControlsTest, AnimatedImageSlidesInWhileTheOldOneFades) {
  PropertyList List;
  List.U32(303, 100).U32(304, 50).U16(372, 0x0701);
  CAnimatedImage *A = Image<CAnimatedImage>(List);
  // The control's own element draws no image; the incoming and outgoing children do.
  EXPECT_FALSE(A->GetElement()->GetShowImage());
  EXPECT_EQ(ImagePixel(A->incoming), GeneratedPixel(0x0701));
  EXPECT_FALSE(A->outgoing->GetShowImage());
  A->SetImageId(0x0702);
  A->Start(0);
  // The slide starts one full control width to the right and ends at 0.
  EXPECT_EQ(A->slideFromX, 100);
  Pass(1);
  EXPECT_GE(A->incoming->GetX(), 99);
  EXPECT_GE(A->outgoing->GetAlpha(), 254);
  // The clock is now at 200, half of a 400 run: x is 50 of 100 and alpha about 128 of 255.
  Pass(199);
  EXPECT_NEAR(A->incoming->GetX(), 50, 1);
  EXPECT_NEAR(A->outgoing->GetAlpha(), 128, 2);
  Pass(250);
  EXPECT_EQ(A->incoming->GetX(), 0);
  EXPECT_EQ(A->outgoing->GetAlpha(), 0);
  EXPECT_EQ(A->running, 0);
  EXPECT_FALSE(A->outgoing->GetShowImage());
  EXPECT_EQ(ImagePixel(A->incoming), GeneratedPixel(0x0702));
  // A click reports whatever the focusable flag says.
  A->OnClick(0, 0, 1, nullptr);
  EXPECT_EQ(Codes(), std::vector<UINT32>({9}));
}

TEST_F(ImageControlsTest, AnimatedImageGrowsAndARestartFinishesFirst) {
  PropertyList List;
  List.U32(303, 100).U32(304, 50).U16(372, 0x0701);
  CAnimatedImage *A = Image<CAnimatedImage>(List);
  A->grow = 1;
  A->Start(0);
  // A quarter of the run gives a quarter of the width, 25 of 100.
  Pass(100);
  EXPECT_NEAR(A->incoming->GetWidth(), 25, 1);
  EXPECT_EQ(A->outgoing->GetAlpha(), 0);
  // Restarted while the image is only about 25 wide. Saving that width would make the second
  // growth stop at 25.
  A->Start(0);
  // The first change was finished at once: the saved width is the whole one.
  EXPECT_EQ(A->savedWidth, 100);
  Pass(450);
  EXPECT_EQ(A->incoming->GetWidth(), 100);
}

} // namespace
