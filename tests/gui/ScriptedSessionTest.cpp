// A scripted session on the framework runner: an orn-board key and pointer
// script played into the hosted keyboard and pointer reaches the elements in
// order through the main loop, and the screenshot of the memory frame
// buffer shows where the focus went.
#include <filesystem>

#include "sim/gop/Gop.h"
#include "tests/gui/InputFixture.h"
#include "tests/support/FrameworkRunner.h"

namespace {

using guitest::CLogElement;
using guitest::EventLog;
using guitest::GuiTest;

// Plays one text script through the main loop and checks it twice: by the order of logged element
// events and by colours on the screen. Two elements repaint themselves when focus moves, so the
// final picture records which one holds it. SetUp gives A the focus and then empties the log, so
// what remains comes from the script. The screenshot file is read only after the run has finished.
constexpr UINT32 kBackground = 0xFF203040;
constexpr UINT32 kNormal = 0xFF808080;
constexpr UINT32 kFocused = 0xFFF2B700;

/// A logging element that shows its focus in its colour.
class CFocusShowingElement : public CLogElement {
public:
  using CLogElement::CLogElement;
  void OnFocusGained() override {
    CLogElement::OnFocusGained();
    Show(kFocused);
  }
  void OnFocusLost() override {
    CLogElement::OnFocusLost();
    Show(kNormal);
  }
  // Changing the colour is paired with raisePaint, which asks the application for a paint so the
  // new colour reaches the screen.
  void Show(UINT32 Colour) {
    SetBackgroundColour(Colour);
    CApplication::GetInstance()->raisePaint = TRUE;
  }
};

class ScriptedSessionTest : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_EQ(Runner.Start(), EFI_SUCCESS);
    GUI_APP_SERVICES Services = {};
    Services.MapKey = KeyToUiKey;
    GuiSetAppServices(&Services);
    App = CApplication::GetInstance();
    Router = CPointerRouter::GetInstance();
    Root = PoolNew<CElement>();
    Root->SetWidth(1024);
    Root->SetHeight(768);
    Root->SetBackgroundColour(kBackground);
    Router->root = Root;
    A = PoolNew<CFocusShowingElement>(Root, "A", 100, 100, 100, 50);
    B = PoolNew<CFocusShowingElement>(Root, "B", 300, 100, 100, 50);
    A->Show(kNormal);
    B->Show(kNormal);
    // A joins the chain first, so FocusFirst picks it; the script's click on B can then show focus
    // leaving A.
    App->AddToFocusChains(A, TRUE);
    App->AddToFocusChains(B, TRUE);
    App->FocusFirst();
    ASSERT_TRUE(support::AttachCompositor(Root));
    // Drops the events of the initial focus, which would otherwise precede the expected list.
    EventLog().clear();
  }

  void TearDown() override {
    App->quit = TRUE;
    App->ClearFocusChains();
    Router->ReleaseRootStack();
    // The router and the compositor let go of the root before it is released, so neither is left
    // pointing at a freed element.
    Router->root = nullptr;
    CScreenCompositor::GetInstance()->root = nullptr;
    Root->Release();
    CDesktop::GetInstance()->Release();
    GuiSetAppServices(nullptr);
    Runner.Stop();
    GuiTest::TearDown();
  }

  /// The log without hover, which follows every pointer report.
  static std::vector<std::string> Events() {
    std::vector<std::string> Kept;
    for (const std::string &Event : EventLog()) {
      if (Event.find("OnPointer") == std::string::npos) {
        Kept.push_back(Event);
      }
    }
    return Kept;
  }

  support::FrameworkRunner Runner;
  CApplication *App = nullptr;
  CPointerRouter *Router = nullptr;
  CElement *Root = nullptr;
  CFocusShowingElement *A = nullptr;
  CFocusShowingElement *B = nullptr;
};

TEST_F(ScriptedSessionTest, AScriptReachesTheElementsInOrderAndTheScreenShowsTheFocus) {
  std::filesystem::path Shot =
      std::filesystem::path(testing::TempDir()) / "orn-scripted-session.png";
  // A picture left by an earlier run must not pass for this run's screenshot.
  std::filesystem::remove(Shot);
  std::string Script = "# a click moves the focus, keys follow it, a drag is no click\n"
                       "click 350 125\n"
                       "wait 20ms\n"
                       "key Down\n"
                       "wheel up\n"
                       "drag 150 120 170 120 steps 2\n"
                       "wait 100ms\n"
                       "screenshot " +
                       Shot.string() + "\n";
  std::string Error;
  ASSERT_TRUE(Runner.Play(Script, &Error)) << Error;

  ASSERT_TRUE(Runner.Run(10000)) << "the script plays out";

  // Positions are relative to the pressed element: 350,125 less B's origin 300,100 is 50,25. The
  // drag starts at 50,20 in A and covers 20 pixels in two steps, hence 60 and 70. The wheel
  // arrives as an up key at the focused B. The drag ends without OnClick or a focus change, so B
  // stays focused.
  EXPECT_EQ(Events(), (std::vector<std::string>{
                          "B.OnLeftDown(50,25,B)",
                          "A.OnLeftUpOutside(50,25,B)",
                          "B.OnLeftUp(50,25,B)",
                          "A.OnFocusLost",
                          "B.OnFocusGained",
                          "B.OnClick(50,25,B)",
                          "B.OnKey(" + std::to_string(UI_KEY_DOWN) + ")",
                          "B.OnKey(" + std::to_string(UI_KEY_UP) + ")",
                          "A.OnLeftDown(50,20,A)",
                          "A.OnDragMove(60,20,A)",
                          "A.OnDragMove(70,20,A)",
                          "B.OnLeftUpOutside(70,20,A)",
                          "A.OnLeftUp(70,20,A)",
                      }));
  std::vector<uint32_t> Pixels;
  uint32_t Width = 0, Height = 0;
  ASSERT_TRUE(sim::ReadPng(Shot.string(), &Pixels, &Width, &Height, &Error)) << Error;
  ASSERT_EQ(Width, 1024u);
  // Masks off alpha, so only the colour is compared.
  auto At = [&](uint32_t X, uint32_t Y) { return Pixels[Y * Width + X] & 0xFFFFFF; };
  EXPECT_EQ(At(350, 125), kFocused & 0xFFFFFF) << "B has the focus";
  EXPECT_EQ(At(150, 125), kNormal & 0xFFFFFF);
  EXPECT_EQ(At(10, 700), kBackground & 0xFFFFFF);
  // Reads the same point from the frame buffer directly, so the check does not rest on the PNG
  // alone.
  EXPECT_EQ(sim::FramePixel(350, 125) & 0xFFFFFF, kFocused & 0xFFFFFF);
}

} // namespace
