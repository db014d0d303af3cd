// What reaches the frame buffer when pages are switched: the blank page,
// scaled from its 1024 x 786 design to the screen, covers every pixel in
// black; a page shown over it draws its styled parts where the scale puts
// them; showing the blank page again covers them once more.
#include "frontend/nodes/BlankPage.h"
#include "tests/frontend/PageFixture.h"

namespace frontendtest {
namespace {

class PageScreenTest : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    gScaleX = (float)kWidth / 1024.0f;
    gScaleY = (float)kHeight / 768.0f;
    Root->SetBackgroundColour(0xFFFF0000);
  }
  void TearDown() override {
    FreeTemplatePage(&Page);
    ReleaseBlankPage();
    PageTest::TearDown();
  }

  /// Screen pixels (0x00RRGGBB) that are not Colour.
  static int PixelsNot(UINT32 Colour) {
    int Count = 0;
    for (INT32 Y = 0; Y < kHeight; Y++) {
      for (INT32 X = 0; X < kWidth; X++) {
        Count += Screen(X, Y) != Colour ? 1 : 0;
      }
    }
    return Count;
  }

  TEMPLATE_PAGE Page{};
};

// A page (id 0x600) over the whole screen, transparent, with one green panel
// (id 0x601) at design 512, 384, 256 x 192.
const NodeTemplate kPanelPage[] = {
    {nullptr, 0, 0, WIDGET_PAGE_CONTAINER, 0, 1, 0x600},
    {nullptr, 0, 0, WIDGET_PAGE_CONTAINER, 1, 2, 0x601},
};
const StyleEntry kPanelStyle[] = {
    StyleRow(0x600, PROP_WIDTH, 1024),
    StyleRow(0x600, PROP_HEIGHT, 768),
    StyleSetEnd(0x600),
    StyleRow(0x601, PROP_X, 512),
    StyleRow(0x601, PROP_Y, 384),
    StyleRow(0x601, PROP_WIDTH, 256),
    StyleRow(0x601, PROP_HEIGHT, 192),
    StyleRow(0x601, PROP_BACKGROUND, 0xFF00FF00),
    StyleSetEnd(0x601),
    StyleTableEnd(),
};

TEST_F(PageScreenTest, TheBlankPageCoversTheScreenAndComesBackOverAPage) {
  Pass();
  ASSERT_EQ(Screen(kWidth - 1, kHeight - 1), 0xFF0000u) << "the root shows before any page";
  ASSERT_EQ(SetupBlankPage(), EFI_SUCCESS);
  ShowPage(&gBlankPage, nullptr);
  Pass();
  EXPECT_EQ(PixelsNot(0x000000), 0) << "black to the last row and column";

  PAGE_BUILD_RULES Rules{PAGE_RECORD_ROW, 0, nullptr, kPanelStyle};
  ASSERT_EQ(BuildTemplatePage(kPanelPage, 2, &Rules, &Page), EFI_SUCCESS);
  ShowPage(Page.Root, nullptr);
  Pass();
  // 512 x 0.15625 = 80, 384 x 0.15625 = 60, 256 x 0.15625 = 40, 192 x 0.15625 = 30.
  EXPECT_EQ(Screen(80, 60), 0x00FF00u);
  EXPECT_EQ(Screen(119, 89), 0x00FF00u);
  EXPECT_EQ(Screen(79, 60), 0x000000u) << "the blank page shows around the panel";
  EXPECT_EQ(Screen(120, 90), 0x000000u);
  EXPECT_EQ(PixelsNot(0x000000), 40 * 30);

  ShowPage(&gBlankPage, nullptr);
  Pass();
  EXPECT_EQ(PixelsNot(0x000000), 0) << "the blank page is in front again";
}

} // namespace
} // namespace frontendtest
