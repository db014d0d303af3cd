// The control gallery: every control built from its property records (and
// its descriptor, laid out as the front end lays it out) on the memory GOP,
// then shown normal, hovered, focused and disabled. Each look is compared
// with its golden screenshot; ORN_UPDATE_GOLDEN=1 writes them anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/controls/BadgeButton.h"
#include "gui/controls/ControlDescriptor.h"
#include "gui/controls/Gauges.h"
#include "gui/controls/ImageControls.h"
#include "gui/controls/Line.h"
#include "gui/controls/TextControl.h"
#include "gui/controls/ToggleSwitch.h"
#include "gui/controls/ValueFormat.h"
#include "gui/core/Element.h"
#include "gui/resource/ImageCache.h"
#include "gui/text/FontTable.h"
#include "sim/board/ImagePackageService.h"
#include "sim/gop/Gop.h"
#include "tests/gfx/GfxTest.h"
#include "tests/gui/DrawPass.h"
#include "tests/gui/GuiFixture.h"
#include "tests/gui/PropertyList.h"
#include "tests/gui/RenderFixture.h"
#include "tests/support/Files.h"
#include "tests/support/FrameworkRunner.h"

namespace {

using guitest::PropertyList;

constexpr INT32 kWidth = 400;
constexpr INT32 kHeight = 300;
constexpr int kTolerance = 24;
constexpr EFI_GUID kGalleryFont = {0x6A1E0F01, 0x33AA, 0x4B2C, {1, 2, 3, 4, 5, 6, 7, 8}};

class GalleryTest : public guitest::GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_EQ(guitest::InstallScreen(kWidth, kHeight), EFI_SUCCESS);
    ASSERT_EQ(sim::InstallImagePackageService(), EFI_SUCCESS);
    sim::AddImagePackage(gVelkImagePackageGuid, sim::ControlImage);
    gScaleX = 1.0f;
    gScaleY = 1.0f;
    // The board's typeface, as the driver's volume carries it.
    std::vector<uint8_t> Font =
        support::ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(Font.empty());
    auto *Block = static_cast<UINT8 *>(MemAlloc(Font.size()));
    std::memcpy(Block, Font.data(), Font.size());
    ASSERT_EQ(FontTableAdd(&kGalleryFont, Block, Font.size()), EFI_SUCCESS);
    Root = PoolNew<CElement>();
    Root->SetWidth(kWidth);
    Root->SetHeight(kHeight);
    Root->SetBackgroundColour(0xff3a4a5a);
    ASSERT_TRUE(support::AttachCompositor(Root));
    Build();
  }

  void TearDown() override {
    CScreenCompositor::GetInstance()->root = nullptr;
    Root->Release();
    ImageCacheFree();
    sim::ShutdownGraphicsOutput();
    GuiTest::TearDown();
  }

  template <typename T> T *Add(PropertyList &List, INT32 X, INT32 Y, INT32 W, INT32 H) {
    T *Control = PoolNew<T>(Root);
    Control->Release();
    List.U32(301, (UINT32)X).U32(302, (UINT32)Y).U32(303, (UINT32)W).U32(304, (UINT32)H);
    Control->ApplyProperties(List.Head());
    Controls.push_back(Control);
    return Control;
  }

  static VOID *Text(const char16_t *Text) {
    size_t Bytes = (std::char_traits<char16_t>::length(Text) + 1) * 2;
    VOID *Copy = MemAlloc(Bytes);
    std::memcpy(Copy, Text, Bytes);
    return Copy;
  }

  // One of each control, laid out in three rows.
  void Build() {
    Lists.resize(13);
    CTextControl *T =
        Add<CTextControl>(Lists[0].U32(305, 0xffffffff).U32(316, 0xfff2b700), 10, 10, 180, 30);
    T->SetValueKind(VALUE_KIND_TEXT);
    T->SetValue(Text(u"Boot priority"), 0);

    CButton *B = Add<CButton>(Lists[1]
                                  .U32(306, 0xff505a64)
                                  .U32(336, 0xff2060c0)
                                  .U32(337, 0xff607080)
                                  .U32(339, 0xff303030)
                                  .U32(305, 0xffffffff)
                                  .U32(315, 0xff808080)
                                  .Flag(393)
                                  .Flag(394),
                              210, 10, 170, 36);
    B->SetValueKind(VALUE_KIND_TEXT);
    B->SetValue(Text(u"Save & Exit"), 0);
    // A button that opens a list carries its option list (edit kind 202).
    auto *Options =
        static_cast<OPTION_LIST_DESCRIPTOR *>(MemAllocZeroed(sizeof(OPTION_LIST_DESCRIPTOR)));
    Options->Kind = EDIT_KIND_OPTION_LIST;
    Options->Count = 2;
    Options->Options = MemAllocZeroed(2 * 24);
    B->SetEditKind(EDIT_KIND_OPTION_LIST);
    B->SetDescriptor(Options);

    CSeparator *S = Add<CSeparator>(Lists[2].U32(305, 0xffc0c8d0), 10, 56, 380, 10);
    (void)S;

    CProgressBar *P = Add<CProgressBar>(Lists[3].U32(306, 0xff40a040), 10, 76, 180, 14);
    auto *Done = static_cast<UINT32 *>(MemAlloc(4));
    *Done = 60;
    P->SetValue(Done, 100);

    CToggleSwitch *W = Add<CToggleSwitch>(Lists[4]
                                              .U16(549, 501)
                                              .U16(550, 502)
                                              .U16(557, 507)
                                              .U16(558, 508)
                                              .U16(551, 503)
                                              .U16(552, 504)
                                              .U16(555, 505)
                                              .U16(556, 506),
                                          210, 70, 100, 30);
    auto *On = static_cast<UINT8 *>(MemAlloc(1));
    *On = 1;
    W->SetValue(On, 0);

    CBadgeButton *G = Add<CBadgeButton>(Lists[5]
                                            .U32(306, 0xff505a64)
                                            .U32(337, 0xff607080)
                                            .U32(305, 0xffffffff)
                                            .U16(604, 604)
                                            .U16(605, 605),
                                        320, 70, 70, 30);
    G->SetValueKind(VALUE_KIND_TEXT);
    G->SetValue(Text(u"Disk"), 0);

    CImageBox *I = Add<CImageBox>(Lists[6].U16(372, 0x1838).U16(375, 0x40C0), 10, 110, 60, 60);
    I->UpdateStateVisuals();
    CImageButton *IB = Add<CImageButton>(
        Lists[7].U16(372, 0x2080).U16(373, 0x20F0).U16(375, 0x8020).Flag(335), 80, 110, 60, 60);
    IB->UpdateStateVisuals();
    CLabeledImage *LI = Add<CLabeledImage>(
        Lists[8].U16(372, 0x6040).U32(305, 0xffffffff).U32(310, 14), 150, 110, 60, 60);
    LI->UpdateStateVisuals();
    LI->SetValue(Text(u"CPU"), 8);
    CAnimatedImage *A = Add<CAnimatedImage>(Lists[9].U16(372, 0x30A0), 220, 110, 60, 60);
    (void)A;

    CBusySpinner *Sp = Add<CBusySpinner>(Lists[10], 290, 110, 40, 40);
    Sp->stillImage = 1842;

    CDialGauge *D = Add<CDialGauge>(Lists[11].U32(517, 0).U32(518, 270), 10, 180, 200, 110);
    D->SetValueKind(VALUE_KIND_I16);
    // The numeric range (edit kind 205) gives the dial its number display.
    auto *Range = static_cast<RANGE_16_DESCRIPTOR *>(MemAllocZeroed(32));
    Range->Kind = EDIT_KIND_RANGE_16;
    Range->Maximum = 900;
    Range->Step = 1;
    D->SetEditKind(EDIT_KIND_RANGE_16);
    D->SetDescriptor(Range);
    auto *Value = static_cast<UINT16 *>(MemAlloc(2));
    *Value = 450;
    D->SetValue(Value, 0);
    // A history chart: its settings record names sample mode and the full scale.
    static UINT8 Settings[16] = {};
    const UINT16 FullScale = 100;
    std::memcpy(&Settings[6], &FullScale, 2);
    const void *SettingsAt = Settings;
    CLineChart *H =
        Add<CLineChart>(Lists[12].Bytes(387, &SettingsAt, sizeof(SettingsAt)), 230, 190, 160, 100);
    for (UINT64 Index = 0; Index < H->sampleCount; ++Index) {
      H->samples[Index] =
          (UINT16)(50 + 40 * ((Index / 20) % 2 == 0 ? 1 : -1) * (INT32)(Index % 20) / 20);
    }
    // The widget factory ends with the state, which brings the looks.
    for (CControl *Control : Controls) {
      Control->SetState(CONTROL_STATE_NORMAL);
    }
    Refresh();
  }

  // The front end follows every state, hover or focus change with the looks.
  void Refresh() {
    for (CControl *Control : Controls) {
      Control->UpdateStateVisuals();
    }
  }

  void Shot(const std::string &Name) {
    SkBitmap Bitmap = guitest::DrawnFrame(kWidth, kHeight);
    ASSERT_NE(Bitmap.getPixels(), nullptr);
    EXPECT_TRUE(gfxtest::MatchesGoldenFile(
        Bitmap, std::string(ORN_SOURCE_DIR) + "/tests/data/gui/gallery-" + Name + ".png",
        kTolerance));
  }

  CElement *Root = nullptr;
  std::vector<CControl *> Controls;
  std::vector<PropertyList> Lists;
};

TEST_F(GalleryTest, NormalLooks) {
  Shot("normal");
}

TEST_F(GalleryTest, HoveredLooks) {
  for (CControl *Control : Controls) {
    Control->OnPointerEnter(Control->GetElement()->GetWidth() - 8,
                            Control->GetElement()->GetHeight() / 2, 0, nullptr);
  }
  Refresh();
  Shot("hover");
}

TEST_F(GalleryTest, FocusedLooks) {
  for (CControl *Control : Controls) {
    Control->OnFocusGained();
  }
  Refresh();
  Shot("focus");
}

TEST_F(GalleryTest, DisabledLooks) {
  for (CControl *Control : Controls) {
    Control->SetState(CONTROL_STATE_DISABLED);
  }
  Refresh();
  Shot("disabled");
}

} // namespace
