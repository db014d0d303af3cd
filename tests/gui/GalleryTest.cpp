// The control gallery: every control built from its property records (and
// its descriptor, laid out as the front end lays it out) on the memory GOP,
// then shown normal, hovered, focused and disabled. Each look is compared
// with its golden screenshot; ORN_UPDATE_GOLDEN=1 writes them anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/KeyMap.h"
#include "gui/app/AppServices.h"
#include "gui/controls/BadgeButton.h"
#include "gui/controls/ClockDisplay.h"
#include "gui/controls/DatePicker.h"
#include "gui/controls/FanCurveChart.h"
#include "gui/controls/TimePicker.h"
#include "gui/input/PointerRouter.h"
#include "gui/input/PointerSprite.h"
#include "sim/runtime/SimRuntime.h"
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
#include "gui/text/Label.h"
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

// Two fixtures build a tree of controls under one root element, draw it into the simulated frame
// buffer and compare whole frames with stored pictures. The first changes the controls by direct
// calls and then refreshes their looks. The second feeds scripts to the application's loop and
// also checks texts, events and positions. Both keep raw pointers to controls whose own reference
// is dropped at once, so these are good only until the root is released. The compositor, router
// and desktop point into the same tree, so tear-down detaches them before that release.
constexpr INT32 kWidth = 400;
constexpr INT32 kHeight = 300;
constexpr int kTolerance = 24;
constexpr EFI_GUID kGalleryFont = {0x6A1E0F01, 0x33AA, 0x4B2C, {1, 2, 3, 4, 5, 6, 7, 8}};

/// The frame buffer matches tests/data/gui/NAME.png within the tolerance.
void ExpectScreenMatches(const std::string &Name, INT32 Width, INT32 Height) {
  // A fatal assertion in a void helper returns from the helper alone, so the calling test carries
  // on after a missing frame. A picture that differs is a non-fatal failure, and the later steps
  // still run.
  SkBitmap Bitmap = guitest::DrawnFrame(Width, Height);
  ASSERT_NE(Bitmap.getPixels(), nullptr);
  EXPECT_TRUE(gfxtest::MatchesGoldenFile(
      Bitmap, std::string(ORN_SOURCE_DIR) + "/tests/data/gui/" + Name + ".png", kTolerance));
}

// Holds the controls on a 400 x 300 screen. No test here moves the virtual clock, so a picture
// depends only on the calls made before it.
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
    // The font goes into a block from MemAlloc because the vector dies with this method. Nothing
    // here frees the block; the base tear-down clears the font table.
    auto *Block = static_cast<UINT8 *>(MemAlloc(Font.size()));
    std::memcpy(Block, Font.data(), Font.size());
    ASSERT_EQ(FontTableAdd(&kGalleryFont, Block, Font.size()), EFI_SUCCESS);
    Root = PoolNew<CElement>();
    Root->SetWidth(kWidth);
    Root->SetHeight(kHeight);
    Root->SetBackgroundColour(0xff3a4a5a);
    ASSERT_TRUE(support::AttachCompositor(Root));
    // The font, images and scale factors are in place before the first control is made, and the
    // root already has its size.
    Build();
  }

  void TearDown() override {
    // The compositor is shut down later, in the base tear-down, so it must let go of the root
    // before the root is released.
    CScreenCompositor::GetInstance()->root = nullptr;
    Root->Release();
    // Cached images have to go before the base tear-down, which ends with the check of the pool
    // balance.
    ImageCacheFree();
    sim::ShutdownGraphicsOutput();
    GuiTest::TearDown();
  }

  // Makes a control under Root and applies its records, with the position and size appended last.
  // The reference from PoolNew is dropped at once, yet the control stays usable because the tree
  // holds it; do not release the returned pointer again.
  template <typename T> T *Add(PropertyList &List, INT32 X, INT32 Y, INT32 W, INT32 H) {
    T *Control = PoolNew<T>(Root);
    Control->Release();
    List.U32(301, (UINT32)X).U32(302, (UINT32)Y).U32(303, (UINT32)W).U32(304, (UINT32)H);
    Control->ApplyProperties(List.Head());
    Controls.push_back(Control);
    return Control;
  }

  static VOID *Text(const char16_t *Text) {
    // The size is in bytes and includes the terminator: "CPU" has 3 characters, so (3 + 1) * 2 =
    // 8. Each call makes a new block, which the caller passes to SetValue and does not free.
    size_t Bytes = (std::char_traits<char16_t>::length(Text) + 1) * 2;
    VOID *Copy = MemAlloc(Bytes);
    std::memcpy(Copy, Text, Bytes);
    return Copy;
  }

  // One of each control, laid out in three rows.
  void Build() {
    // Sized once, before references to its entries are taken. Growing it later could move the
    // lists. Indices 0 to 12 are used, so a new control needs a larger count.
    Lists.resize(13);
    CTextControl *T =
        Add<CTextControl>(Lists[0].U32(305, 0xffffffff).U32(316, 0xfff2b700), 10, 10, 180, 30);
    // The value is an untyped pointer, so the kind that says how to read it is set first.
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
    // Count and the allocation below belong together: two zeroed entries of 24 bytes. Raising one
    // without the other would let a reader run past the block.
    Options->Count = 2;
    Options->Options = MemAllocZeroed(2 * 24);
    // The edit kind is set on the control as well as in the record; the two have to agree, and the
    // kind goes in before its descriptor.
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
    // A single byte of 1, so all four pictures show the switch at this value; none shows it at 0.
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
    // The spinner is not set running here, so its look does not change from one picture to the
    // next.
    Sp->stillImage = 1842;

    CDialGauge *D = Add<CDialGauge>(Lists[11].U32(517, 0).U32(518, 270), 10, 180, 200, 110);
    D->SetValueKind(VALUE_KIND_I16);
    // The numeric range (edit kind 205) gives the dial its number display.
    auto *Range = static_cast<RANGE_16_DESCRIPTOR *>(MemAllocZeroed(32));
    // The block is zeroed, so the fields not set here stay 0. With a maximum of 900 the value 450
    // below is the middle of the scale, 135 of its 270 degrees.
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
    // The record carries the address of the settings, not their bytes. The block is static so that
    // this address stays good after Build returns.
    const void *SettingsAt = Settings;
    CLineChart *H =
        Add<CLineChart>(Lists[12].Bytes(387, &SettingsAt, sizeof(SettingsAt)), 230, 190, 160, 100);
    // Fills the history with ramps of 20 samples, in turn rising and falling from 50. Index 10
    // gives 50 + 40 * 10 / 20 = 70, index 19 gives 88, index 30 gives 30 and index 39 gives 12, so
    // the samples stay inside the full scale of 100. The cast to INT32 keeps the product signed;
    // with the unsigned index the falling ramps would wrap.
    for (UINT64 Index = 0; Index < H->sampleCount; ++Index) {
      H->samples[Index] =
          (UINT16)(50 + 40 * ((Index / 20) % 2 == 0 ? 1 : -1) * (INT32)(Index % 20) / 20);
    }
    // The widget factory ends with the state, which brings the looks.
    for (CControl *Control : Controls) {
      // The state comes after every value and descriptor, so the first looks are worked out from
      // complete controls.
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

  void Shot(const std::string &Name) { ExpectScreenMatches("gallery-" + Name, kWidth, kHeight); }

  CElement *Root = nullptr;
  // Borrowed pointers in the order of creation. They dangle once Root is released, so nothing may
  // walk this list after that.
  std::vector<CControl *> Controls;
  std::vector<PropertyList> Lists;
};

TEST_F(GalleryTest, NormalLooks) {
  Shot("normal");
}

TEST_F(GalleryTest, HoveredLooks) {
  for (CControl *Control : Controls) {
    // The coordinates are relative to the control: 8 pixels in from its right edge, at half its
    // height. For the 170 x 36 button that is (162, 18). The direct call goes round the pointer
    // router, so all controls are hovered at once.
    Control->OnPointerEnter(Control->GetElement()->GetWidth() - 8,
                            Control->GetElement()->GetHeight() / 2, 0, nullptr);
  }
  Refresh();
  Shot("hover");
}

TEST_F(GalleryTest, FocusedLooks) {
  for (CControl *Control : Controls) {
    // Focus is given by direct calls and not through a focus chain, which lets one picture show
    // every control focused.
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

// ---- the picker gallery -------------------------------------------------------------
// The clock, the date and time pickers and the fan-curve chart on a 1024 x 768
// screen, driven through the application's main loop by key and pointer
// scripts as a person would edit them; the screen is compared after each step.

constexpr INT32 kEditWidth = 1024;
constexpr INT32 kEditHeight = 768;

// Runs the controls inside the application's own loop, so keys pass through the focus chains and
// pointer moves through the router. The runner starts before anything is built and stops after the
// tree is gone.
class PickerGalleryTest : public guitest::GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_EQ(Runner.Start(), EFI_SUCCESS);
    // The runner sets up the screen, so its mode is checked here; the pictures and the script's
    // coordinates count on exactly this size.
    ASSERT_EQ(sim::GopProtocol()->Mode->Info->HorizontalResolution, (UINT32)kEditWidth);
    ASSERT_EQ(sim::GopProtocol()->Mode->Info->VerticalResolution, (UINT32)kEditHeight);
    ASSERT_EQ(sim::InstallImagePackageService(), EFI_SUCCESS);
    sim::AddImagePackage(gVelkImagePackageGuid, sim::ControlImage);
    // A fixed time, set before the clock control is built, keeps the picture from following the
    // host's clock.
    ASSERT_TRUE(sim::SetClockTime({2024, 3, 7, 9, 5, 0, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0}));
    gScaleX = 1.0f;
    gScaleY = 1.0f;
    std::vector<uint8_t> Font =
        support::ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(Font.empty());
    auto *FontBlock = static_cast<UINT8 *>(MemAlloc(Font.size()));
    std::memcpy(FontBlock, Font.data(), Font.size());
    ASSERT_EQ(FontTableAdd(&kGalleryFont, FontBlock, Font.size()), EFI_SUCCESS);
    // Zeroed first, so the services not named below stay null. The key mapping is what turns the
    // script's keys into the keys that the controls understand.
    GUI_APP_SERVICES Services = {};
    Services.MapKey = KeyToUiKey;
    Services.ShowSpriteImage = ShowSpriteImageFromCache;
    GuiSetAppServices(&Services);
    App = CApplication::GetInstance();
    Router = CPointerRouter::GetInstance();
    Root = PoolNew<CElement>();
    Root->SetWidth(kEditWidth);
    Root->SetHeight(kEditHeight);
    Root->SetBackgroundColour(0xff3a4a5a);
    Router->root = Root;
    Build();
    ASSERT_TRUE(support::AttachCompositor(Root));
    // Building may already have raised events, and the log is static and keeps those of an earlier
    // test, so the script starts from an empty one.
    Events().clear();
  }

  void TearDown() override {
    App->quit = TRUE;
    // From here until Root is released, whatever still points into the tree is cleared: focus
    // chains, router, compositor and desktop. The order matters, because a pointer left behind
    // would lead to a freed element.
    App->ClearFocusChains();
    Router->ReleaseRootStack();
    Router->root = nullptr;
    CScreenCompositor *Compositor = CScreenCompositor::GetInstance();
    Compositor->root = nullptr;
    Compositor->tip = nullptr;
    Compositor->cursor = nullptr;
    Desktop->mTipBox = nullptr;
    Desktop->mPointerSprite = nullptr;
    Root->Release();
    Desktop->Release();
    // The timer service is a singleton. Blanking its slots keeps a callback left by these controls
    // from running after they are gone.
    for (CALLBACK_TIMER &Timer : CTimerService::GetInstance()->mCallbackTimers) {
      Timer = {};
    }
    GuiSetAppServices(nullptr);
    ImageCacheFree();
    Runner.Stop();
    GuiTest::TearDown();
  }

  /// What the owner does with an event: records it, and takes a new date or time as the
  /// front end's bridge does, by giving the picker the value again.
  static VOID OnControlEvent(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data) {
    Events().push_back(Event->Code);
    auto *Picker = static_cast<CDatePicker *>(Context);
    if (Event->Code == CONTROL_EVENT_ACTIVATED && Data != nullptr && Picker != nullptr) {
      // The picker gets a block of its own from MemAlloc, as it does when it is built, and not the
      // event's Data pointer.
      auto *Copy = static_cast<EFI_TIME *>(MemAlloc(sizeof(EFI_TIME)));
      std::memcpy(Copy, Data, sizeof(EFI_TIME));
      Picker->SetValue(Copy, 0);
    }
  }

  // The callback is static and has no fixture to write to, so the log is a static inside this
  // function.
  static std::vector<UINT32> &Events() {
    static std::vector<UINT32> Codes;
    return Codes;
  }

  // Unlike the first gallery's Add, this one hooks up the event callback and keeps no list; Build
  // sets the states by name.
  template <typename T> T *Add(PropertyList &List, INT32 X, INT32 Y, INT32 W, INT32 H) {
    T *Control = PoolNew<T>(Root);
    Control->Release();
    List.U32(301, (UINT32)X).U32(302, (UINT32)Y).U32(303, (UINT32)W).U32(304, (UINT32)H);
    Control->ApplyProperties(List.Head());
    Control->SetCallback(OnControlEvent);
    return Control;
  }

  // Both pickers take these records, and both are visible in every picture, so a change here
  // alters all the golden files of this fixture.
  void PickerStyle(PropertyList &List) {
    List.U32(305, 0xffffffff).U32(314, 0xfff2b700).U32(306, 0xff505a64).Flag(330);
    List.U32(527, 60).U32(528, 28).U32(342, 10).U32(343, 6).U32(344, 10).U32(345, 6);
    // The up and down buttons' images of the framework's package.
    List.U16(582, 0x4090).U16(586, 0x9040);
  }

  template <typename T> T *Picker(PropertyList &List, INT32 X, INT32 Y, UINT32 Kind) {
    // The style goes into the list first, because Add applies the whole list.
    PickerStyle(List);
    T *P = Add<T>(List, X, Y, 220, 36);
    // The picker is its own context, which is how OnControlEvent finds the control that must be
    // given the new value.
    P->SetContext(P);
    P->SetValueKind(Kind);
    auto *Value = static_cast<EFI_TIME *>(MemAlloc(sizeof(EFI_TIME)));
    *Value = {2024, 3, 7, 9, 5, 30, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0};
    P->SetValue(Value, 0);
    P->GetElement()->SetFocusable(TRUE);
    App->AddToFocusChains(P->GetElement(), TRUE);
    return P;
  }

  void Build() {
    Lists.resize(4);
    Clock = Add<CClock>(
        Lists[0].U32(305, 0xffffffff).U32(314, 0xff1cecfe).U32(316, 0xff1cecfe).U16(382, 0x2080),
        20, 20, 180, 60);
    // A non-null context that is not an object. OnControlEvent follows its context only for an
    // activation that carries data, so this value must never arrive with one.
    Clock->SetContext(reinterpret_cast<VOID *>(0x1));
    App->AddToFocusChains(Clock->GetElement(), TRUE);
    Date = Picker<CDatePicker>(Lists[1], 20, 100, VALUE_KIND_DATE);
    Time = Picker<CTimePicker>(Lists[2], 20, 420, VALUE_KIND_TIME);
    // The fan page's chart: the manual curve of five points, the inner three draggable.
    static const INT32 Xs[5] = {0, 99, 198, 297, 495};
    static const INT32 Ys[5] = {246, 200, 150, 100, 0};
    static UINT8 Block[LINE_CHART_CURVE_SIZE] = {};
    // Five INT32 values take 20 bytes, so the X values fill offsets 176 to 195 and the Y values
    // start at 196. The chart is given the block's address, hence the static storage.
    std::memcpy(&Block[176], Xs, sizeof(Xs));
    std::memcpy(&Block[196], Ys, sizeof(Ys));
    const void *BlockAt = Block;
    Chart = Add<CFanCurveChart>(
        Lists[3].U32(306, 0xff283440).U32(364, 5).U32(365, 5).Bytes(361, &BlockAt, sizeof(BlockAt)),
        320, 60, 520, 280);
    Chart->SetContext(reinterpret_cast<VOID *>(0x1));
    for (INT32 Index = 0; Index < 5; ++Index) {
      // The handles use the same arrays as the curve block, so that each one sits on its curve
      // point. Y grows downwards: 246 is the low end of the curve and 0 the top.
      CElement *Point = Chart->AddPoint(Xs[Index], Ys[Index], 10, 10);
      auto *Panel = static_cast<CPanel *>(Point->GetWidget());
      Panel->frameInset = 0;
      Panel->cornerRadius = 3;
      Panel->fillColour = 0xfff2b700;
      Panel->frameColour = 0xffffffff;
    }
    Chart->SetMode(3);
    // The pointers have different types, and a braced list in a range loop needs one common type,
    // hence the casts.
    for (CControl *Control : {static_cast<CControl *>(Clock), static_cast<CControl *>(Date),
                              static_cast<CControl *>(Time), static_cast<CControl *>(Chart)}) {
      Control->SetState(CONTROL_STATE_NORMAL);
    }
    // The desktop's tip box and pointer sprite, as the front end builds them.
    Desktop = CDesktop::GetInstance();
    Desktop->mScreenWidth = kEditWidth;
    Desktop->mScreenHeight = kEditHeight;
    Tip = PoolNew<CTipBox>(Root);
    // As with the controls, the tree keeps the tip box; the desktop and compositor get plain
    // pointers that tear-down clears.
    Tip->Release();
    Desktop->mTipBox = Tip;
    CWidget *Sprite = InitPointerSprite(Root);
    Sprite->Release();
    Desktop->mPointerSprite = Sprite;
    CScreenCompositor::GetInstance()->tip = Tip->GetElement();
    CScreenCompositor::GetInstance()->cursor = Sprite->GetElement();
    // Comes last, when the clock and both pickers are in the chains; before that there would be
    // nothing to focus.
    App->FocusFirst();
  }

  void Play(const std::string &Script) {
    std::string Error;
    // A failure here ends Play but not the test that called it. The limit on Run makes a script
    // that never finishes fail instead of hanging.
    ASSERT_TRUE(Runner.Play(Script, &Error)) << Error;
    ASSERT_TRUE(Runner.Run(20000)) << "the script plays out";
  }

  void Shot(const std::string &Name) {
    ExpectScreenMatches("pickers-" + Name, kEditWidth, kEditHeight);
  }

  support::FrameworkRunner Runner;
  CApplication *App = nullptr;
  CPointerRouter *Router = nullptr;
  CDesktop *Desktop = nullptr;
  CTipBox *Tip = nullptr;
  CElement *Root = nullptr;
  CClock *Clock = nullptr;
  CDatePicker *Date = nullptr;
  CTimePicker *Time = nullptr;
  CFanCurveChart *Chart = nullptr;
  std::vector<PropertyList> Lists;
};

TEST_F(PickerGalleryTest, AScriptEditsEachControl) {
  // The clock ticks; a click on it asks for the date and time popup.
  Play("wait 300ms\nclick 100 40\nmove 980 700\nwait 100ms\n");
  // Exactly one event for the click. The script then moves the pointer to (980, 700), outside all
  // four controls, so no hover look gets into the picture.
  EXPECT_EQ(Events(), (std::vector<UINT32>{9}));
  Shot("start");
  // The date and the weekday end short of the time beside them: no ink in the last columns
  // of their boxes.
  for (CLabel *Label : {Clock->dateLabel, Clock->weekdayLabel}) {
    CElement *Box = Label->GetElement();
    // Right is the first column outside the box, so the loop below reads Right - 3 to Right - 1.
    INT32 Right = Box->GetScreenX() + Box->GetWidth();
    INT32 Inked = 0;
    for (INT32 Y = Box->GetScreenY(); Y < Box->GetScreenY() + Box->GetHeight(); ++Y) {
      for (INT32 X = Right - 3; X < Right; ++X) {
        // Looks at the green byte alone. The text colours have 0xff and 0xec there and the root's
        // background 0x4a, so 0x80 tells ink from background.
        Inked += ((sim::FramePixel((uint32_t)X, (uint32_t)Y) >> 8) & 0xFF) > 0x80 ? 1 : 0;
      }
    }
    EXPECT_EQ(Inked, 0) << (Label == Clock->dateLabel ? "the date" : "the weekday");
  }

  // The date: open, day up twice, month up, year down.
  Play(
      "click 100 118\nmove 980 700\nwait 50ms\nkeys Enter Up Up Right Up Right Down\nwait 100ms\n");
  EXPECT_EQ(Date->editorOpen, 1);
  Shot("date-open");
  Play("key Enter\nwait 100ms\n");
  EXPECT_EQ(Date->editorOpen, 0);
  // The picker started at 03/07/2024. Two steps up make the day 09, one up makes the month 04 and
  // one down makes the year 2023.
  EXPECT_EQ(std::u16string(Date->valueText), u"04/09/2023");

  // The time: hour down, minute up, second up twice, then a click on its up button.
  Play("click 100 438\nwait 50ms\nkeys Enter Down Right Up Right Up Up\nwait 100ms\n");
  // Fatal, because the next lines read a button of the open editor.
  ASSERT_EQ(Time->editorOpen, 1);
  CElement *SecondUp = Time->upButtons[2]->GetElement();
  Play("click " + std::to_string(SecondUp->GetScreenX() + 5) + " " +
       std::to_string(SecondUp->GetScreenY() + 5) + "\nmove 980 700\nwait 100ms\n");
  Shot("time-open");
  Play("key Enter\nwait 100ms\n");
  // From 09:05:30 the keys give 08:06:32, and the click on the seconds' up button adds the last
  // second.
  EXPECT_EQ(std::u16string(Time->valueText), u"08:06:33");

  // The fan curve: point 2 held up and to the right shows its tip; the release reports.
  CElement *Point = Chart->pointLayout->points[2];
  // The handle is 10 x 10, so 5 pixels in is its middle. Its screen position is read before the
  // drag, and all later script coordinates are worked out from it.
  INT32 X = Point->GetScreenX() + 5;
  INT32 Y = Point->GetScreenY() + 5;
  Events().clear();
  Play("press left " + std::to_string(X) + " " + std::to_string(Y) + "\nmove " +
       std::to_string(X + 30) + " " + std::to_string(Y - 40) + "\nmove " + std::to_string(X + 60) +
       " " + std::to_string(Y - 80) + "\nwait 100ms\n");
  EXPECT_TRUE(Tip->GetElement()->GetVisible());
  Shot("fan-drag");
  Play("release left " + std::to_string(X + 60) + " " + std::to_string(Y - 80) +
       "\nmove 980 700\nwait 100ms\n");
  // The log was cleared before the press, so a single entry also proves that the press and the
  // moves reported nothing.
  EXPECT_EQ(Events(), (std::vector<UINT32>{9}));
  EXPECT_TRUE(Chart->modified);
  // The handle follows the pointer's whole path of 60 right and 80 up: X is 198 + 60 = 258, still
  // left of point 3 at 297, and Y is 150 - 80 = 70.
  EXPECT_EQ(Point->GetX(), 198 + 60);
  EXPECT_EQ(Point->GetY(), 70);
  // Point 3 stood at 100, which is now lower on the screen than 70. It is lifted to the same
  // height, so the curve does not fall towards the right.
  EXPECT_EQ(Chart->pointLayout->points[3]->GetY(), 70) << "the point to its right rose with it";
  Shot("done");
}

} // namespace
