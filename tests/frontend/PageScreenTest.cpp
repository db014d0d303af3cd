// What reaches the frame buffer when pages are switched: the blank page,
// scaled from its 1024 x 786 design to the screen, covers every pixel in
// black; a page shown over it draws its styled parts where the scale puts
// them; showing the blank page again covers them once more. A message box's
// answer leaves the page under it on the screen.
#include "frontend/dialog/DialogPage.h"
#include "frontend/nodes/BlankPage.h"
#include "frontend/popup/Popups.h"
#include "gui/app/Application.h"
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

// A page (id Root) over the whole screen, transparent, with one panel (id
// Root + 1) of Colour at design 512, 384, 256 x 192.
#define PANEL_PAGE(Root)                                                                           \
  {nullptr, 0, 0, WIDGET_PAGE_CONTAINER, 0, 1, Root}, {                                            \
    nullptr, 0, 0, WIDGET_PAGE_CONTAINER, 1, 2, Root + 1                                           \
  }
#define PANEL_STYLE(Root, Colour)                                                                  \
  StyleRow(Root, PROP_WIDTH, 1024), StyleRow(Root, PROP_HEIGHT, 768), StyleSetEnd(Root),           \
      StyleRow(Root + 1, PROP_X, 512), StyleRow(Root + 1, PROP_Y, 384),                            \
      StyleRow(Root + 1, PROP_WIDTH, 256), StyleRow(Root + 1, PROP_HEIGHT, 192),                   \
      StyleRow(Root + 1, PROP_BACKGROUND, Colour), StyleSetEnd(Root + 1), StyleTableEnd()

// The page of the tests: a green panel.
const NodeTemplate kPanelPage[] = {PANEL_PAGE(0x600)};
const StyleEntry kPanelStyle[] = {PANEL_STYLE(0x600, 0xFF00FF00)};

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

// The main page: the same panel in blue, under its own ids.
const NodeTemplate kMainPage[] = {PANEL_PAGE(0x700)};
const StyleEntry kMainStyle[] = {PANEL_STYLE(0x700, 0xFF0000FF)};

// A box's buttons end its modal run and nothing else: the box's call shows the
// page it was raised over again. A main page shown in between would reach the
// screen for a frame (the setup's start page flashing over the flash utility).
TEST_F(PageScreenTest, AnAnswerToAMessageBoxPutsNoFrameOfTheMainPageOnTheScreen) {
  TEMPLATE_PAGE Main{};
  PAGE_BUILD_RULES MainRules{PAGE_RECORD_ROW, 0, nullptr, kMainStyle};
  ASSERT_EQ(BuildTemplatePage(kMainPage, 2, &MainRules, &Main), EFI_SUCCESS);
  PAGE_BUILD_RULES Rules{PAGE_RECORD_ROW, 0, nullptr, kPanelStyle};
  ASSERT_EQ(BuildTemplatePage(kPanelPage, 2, &Rules, &Page), EFI_SUCCESS);
  ShowPage(Main.Root, nullptr);
  gMainPage = Main.Root;
  ShowPage(Page.Root, nullptr);
  Pass();
  ASSERT_EQ(Screen(100, 75), 0x00FF00u) << "the page the box is raised over";
  for (bool Ok : {true, false}) {
    SCOPED_TRACE(Ok ? "Ok / Yes" : "Cancel / No");
    ROW_RECORD Row = {};
    Row.Argument = DIALOG_KIND_MESSAGE_BOX;
    NodeBinding Button = {};
    Button.Origin = NODE_ORIGIN_FRONTEND;
    Button.Data = &Row;
    CApplication::GetInstance()->modalExit = FALSE;
    ModalPopupFlag = 1;
    Ok ? DialogPageOk(&Button) : DialogPageCancel(&Button);
    Pass();
    ModalPopupFlag = 0;
    EXPECT_TRUE(CApplication::GetInstance()->modalExit);
    EXPECT_EQ(MessageBoxResult, Ok ? 0u : 1u);
    EXPECT_EQ(Screen(100, 75), 0x00FF00u) << "a frame of the main page after the answer";
  }
  CApplication::GetInstance()->modalExit = FALSE;
  gMainPage = nullptr;
  FreeTemplatePage(&Main);
}

} // namespace
} // namespace frontendtest
