// The editing gallery: a number, a hexadecimal, a password and a text edit
// box, a list box, a combo box and the keyboard's embedded window on the
// hosted consoles, edited by a key and pointer script played through the
// application's loop, then compared with the golden screenshot
// (ORN_UPDATE_GOLDEN=1 writes it anew).
#include <gtest/gtest.h>

#include <functional>

#include "engine/ui/KeyMap.h"
#include "gui/app/AppServices.h"
#include "gui/controls/ComboBox.h"
#include "gui/controls/ControlServices.h"
#include "gui/controls/EditBox.h"
#include "gui/controls/EmbeddedWindow.h"
#include "gui/input/PointerRouter.h"
#include "gui/resource/ImageCache.h"
#include "gui/text/FontTable.h"
#include "gui/text/Label.h"
#include "sim/board/ImagePackageService.h"
#include "sim/board/OskWindow.h"
#include "sim/gop/Gop.h"
#include "tests/gfx/GfxTest.h"
#include "tests/gui/EditingFixture.h"
#include "tests/gui/GuiFixture.h"
#include "tests/support/Files.h"
#include "tests/support/FrameworkRunner.h"

namespace {

using guitest::PropertyList;

constexpr INT32 kShotWidth = 400;
constexpr INT32 kShotHeight = 300;
constexpr int kTolerance = 24;
constexpr UINT32 kBackground = 0xff3a4a5a;
constexpr EFI_GUID kFont = {0x6A1E0F03, 0x33AA, 0x4B2C, {1, 2, 3, 4, 5, 6, 7, 8}};

// What the controls reported, in order: (control, event code, 8-byte value or row).
struct Report {
  // One-based position in the order of the Add calls: 1 number, 2 hexadecimal, 3 password, 4 text,
  // 5 list box, 6 combo box, 7 keyboard window.
  int Control;
  UINT32 Code;
  // Stays 0 for any code other than 9, and for code 9 without data.
  INT64 Value;
};
// A global because the callback is a plain function that gets only a context pointer, not the
// fixture.
std::vector<Report> gReports;

VOID Record(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data) {
  int Control = (int)(UINTN)Context;
  INT64 Value = 0;
  // Only 2 bytes are copied for a row, into a Value already zeroed, so the upper bytes stay 0: row
  // 3 reads as 3, and a 16-bit -1 would read as 65535.
  if (Event->Code == 9 && Data != nullptr) {
    // Numbers come as 8 bytes, rows as 2, texts as their characters.
    std::memcpy(&Value, Data, Control == 5 || Control == 6 ? 2 : 8);
  }
  gReports.push_back({Control, Event->Code, Value});
}

class EditingGalleryTest : public guitest::GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_EQ(Runner.Start(), EFI_SUCCESS);
    ASSERT_EQ(sim::InstallImagePackageService(), EFI_SUCCESS);
    sim::AddImagePackage(gVelkImagePackageGuid, sim::ControlImage);
    ASSERT_EQ(sim::InstallOskWindow(), EFI_SUCCESS);
    // With both scales at 1, the coordinates in the property lists, in the scripts' clicks and in
    // the pixel checks are the same numbers.
    gScaleX = 1.0f;
    gScaleY = 1.0f;
    GUI_APP_SERVICES Services = {};
    Services.MapKey = KeyToUiKey;
    GuiSetAppServices(&Services);
    GuiSetControlServices(nullptr);
    ASSERT_EQ(guitest::EditingTest::AddBoardFont(kFont), EFI_SUCCESS);
    App = CApplication::GetInstance();
    Root = PoolNew<CElement>();
    Root->SetWidth(1024);
    Root->SetHeight(768);
    Root->SetBackgroundColour(kBackground);
    // The router and the compositor get the same root, so a scripted click lands on the tree that
    // is drawn.
    CPointerRouter::GetInstance()->root = Root;
    ASSERT_TRUE(support::AttachCompositor(Root));
    Build();
    // Drops whatever the controls reported while Build set their values and the first focus, so
    // the tests see only events from their own steps.
    gReports.clear();
  }

  // The focus chains, the pointer router and the compositor let go of the tree before Root is
  // released; otherwise they would keep pointers to freed elements.
  void TearDown() override {
    App->quit = TRUE;
    App->ClearFocusChains();
    CPointerRouter::GetInstance()->ReleaseRootStack();
    CPointerRouter::GetInstance()->root = nullptr;
    CScreenCompositor::GetInstance()->root = nullptr;
    gOskKeyboard = nullptr;
    Root->Release();
    CDesktop::GetInstance()->Release();
    ImageCacheFree();
    GuiSetAppServices(nullptr);
    Runner.Stop();
    GuiTest::TearDown();
  }

  template <typename T> T *Add(PropertyList &List, INT32 X, INT32 Y, INT32 W, INT32 H) {
    T *Control = PoolNew<T>(Root);
    // The creator's reference is given up at once. From here the control lives through the tree
    // under Root, and the pointers the fixture keeps own nothing.
    Control->Release();
    List.U32(301, (UINT32)X).U32(302, (UINT32)Y).U32(303, (UINT32)W).U32(304, (UINT32)H);
    Control->ApplyProperties(List.Head());
    Control->SetCallback(Record);
    // Taken before the push_back below, so the first control gets 1. The number travels as a
    // pointer value and is never dereferenced; Record casts it back.
    Control->SetContext(reinterpret_cast<VOID *>((UINTN)(Controls.size() + 1)));
    Controls.push_back(Control);
    return Control;
  }

  // The width comes before Y here, unlike in Add: 10, 120, 10 means x 10, width 120, y 10. The
  // height is fixed at 34.
  CEditBox *Edit(PropertyList &List, INT32 X, INT32 W, INT32 Y, UINT32 Kind, VOID *Descriptor,
                 VOID *Value) {
    List.U32(305, 0xffffffff).U32(314, 0xffffffff).U32(322, 6);
    CEditBox *E = Add<CEditBox>(List, X, Y, W, 34);
    E->GetElement()->SetFocusable(TRUE);
    UINT32 EditKind;
    // Takes the edit kind from the descriptor's first four bytes, so the two cannot disagree. Any
    // descriptor passed in must therefore begin with its 32-bit kind.
    std::memcpy(&EditKind, Descriptor, 4);
    E->SetEditKind(EditKind);
    E->SetDescriptor(Descriptor);
    E->SetValueKind(Kind);
    E->SetValue(Value, 8);
    return E;
  }

  // The order of the Add and Edit calls is part of the contract: it fixes the control numbers that
  // Record and the tests compare with.
  void Build() {
    // Sized once for all seven controls, because growing the vector later would invalidate the
    // references taken to its elements below.
    Lists.resize(7);
    Number = Edit(Lists[0], 10, 120, 10, VALUE_KIND_U32, Range(4, 5, 100, 10), Value(15, 4));
    Hex = Edit(Lists[1], 140, 80, 10, VALUE_KIND_U8, HexRange(), Value(0x20, 1));
    Password = Edit(Lists[2], 230, 160, 10, VALUE_KIND_PASSWORD, Limits(0, 12), Copy(u""));
    Text = Edit(Lists[3], 10, 180, 54, VALUE_KIND_TEXT, Limits(0, 16), Copy(u"Name: "));
    PropertyList &L = Lists[4];
    L.U32(1010, 0xffd0d0d0).U32(1012, 0xffffff00).U32(1013, 0xff2060c0).U32(1018, 0xffffff00);
    L.U32(1019, 0xff2060c0).U32(310, 16);
    List = Add<CListBox>(L, 10, 100, 180, 100);
    List->GetElement()->SetFocusable(TRUE);
    List->SetEditKind(EDIT_KIND_OPTION_LIST);
    List->SetDescriptor(guitest::EditingTest::Options(
        {u"Disabled", u"Enabled", u"[:C 04 FFFF8040 FF000000 Auto", u"Manual", u"Boost"}));
    List->SetValueKind(VALUE_KIND_OPTION_TEXT);
    // A 16-bit row index: the list starts on row 1, "Enabled".
    List->SetValue(Value(1, 2), 2);
    PropertyList &C = Lists[5];
    C.U32(305, 0xffffffff).U32(306, 0xff505a64).U32(1012, 0xffffff00).U32(1013, 0xff2060c0);
    C.U32(1010, 0xffffffff).U32(1011, 0xff202830).U32(512, 20).U32(513, 20);
    Combo = Add<CComboBox>(C, 210, 54, 180, 30);
    Combo->GetElement()->SetFocusable(TRUE);
    ButtonLook.U32(306, 0xff8090a0).U32(336, 0xfff2b700);
    Combo->button->ApplyProperties(ButtonLook.Head());
    Combo->SetEditKind(EDIT_KIND_OPTION_LIST);
    Combo->SetDescriptor(
        guitest::EditingTest::Options({u"Normal", u"Silent", u"Turbo", u"Full speed"}));
    Combo->SetValueKind(VALUE_KIND_OPTION_TEXT);
    Combo->SetValue(Value(0, 2), 2);
    // The keyboard's window at the bottom right of the gallery.
    Keyboard = Add<CEmbeddedWindow>(Lists[6], 0, 0, 10, 10);
    gOskWindow = Keyboard;
    gOskKeyboard = sim::OskWindowProtocol();
    // The window covers x 222 to 391 and y 232 to 286, which keeps it inside the 400 by 300 shot
    // and clear of the other controls.
    sim::OskWindow().Row = 232;
    sim::OskWindow().Column = 222;
    sim::OskWindow().Width = 170;
    sim::OskWindow().Height = 55;
    EXPECT_EQ(CEmbeddedWindow::SyncWithWindow(gOskKeyboard, TRUE, nullptr, 0), EFI_SUCCESS);
    // Runs after every control has its properties, value and place in the tree, and visits them in
    // the order they were added.
    for (CControl *Control : Controls) {
      Control->SetState(CONTROL_STATE_NORMAL);
      Control->JoinFocusChains();
      Control->UpdateStateVisuals();
    }
    App->FocusFirst();
  }

  static VOID *Value(UINT64 V, UINTN Bytes) { return guitest::EditingTest::Number(V, Bytes); }
  static VOID *Copy(const std::u16string &T) { return guitest::EditingTest::Text(T); }
  static VOID *Limits(UINT16 Min, UINT16 Max) { return guitest::EditingTest::Limits(Min, Max); }
  static VOID *Range(UINT8 Width, UINT64 Min, UINT64 Max, UINT32 Step) {
    return guitest::EditingTest::Range(Width, Min, Max, Step, VALUE_DISPLAY_UNSIGNED);
  }
  static VOID *HexRange() { return guitest::EditingTest::Range(1, 0, 0xFF, 1, VALUE_DISPLAY_HEX); }

  // A script that is refused fails the test with its error text, but the loop is still run; the
  // result tells only how that run ended.
  bool Play(const std::string &Script) {
    std::string Error;
    EXPECT_TRUE(Runner.Play(Script, &Error)) << Error;
    return Runner.Run(20000);
  }

  // A failed assertion here leaves only this helper, so the calling test goes on to its own
  // checks.
  void Shot(const std::string &Name) {
    SkBitmap Bitmap = guitest::DrawnFrame(kShotWidth, kShotHeight);
    ASSERT_NE(Bitmap.getPixels(), nullptr);
    EXPECT_TRUE(gfxtest::MatchesGoldenFile(
        Bitmap, std::string(ORN_SOURCE_DIR) + "/tests/data/gui/editing-" + Name + ".png",
        kTolerance));
  }

  support::FrameworkRunner Runner;
  CApplication *App = nullptr;
  CElement *Root = nullptr;
  std::vector<CControl *> Controls;
  std::vector<PropertyList> Lists;
  PropertyList ButtonLook;
  CEditBox *Number = nullptr;
  CEditBox *Hex = nullptr;
  CEditBox *Password = nullptr;
  CEditBox *Text = nullptr;
  CListBox *List = nullptr;
  CComboBox *Combo = nullptr;
  CEmbeddedWindow *Keyboard = nullptr;
};

// Each click hits the middle of its box: the number box spans x 10 to 129 and y 10 to 43, hence
// 70, 27. The two Backspaces clear the two digits already there, "15" and then "20".
TEST_F(EditingGalleryTest, AScriptEditsEveryControl) {
  Shot("before");
  ASSERT_TRUE(Play("click 70 27\n"
                   "wait 50ms\n"
                   "keys Backspace Backspace\n"
                   "type 27\n"
                   "key Enter\n"
                   "click 180 27\n"
                   "wait 50ms\n"
                   "keys Backspace Backspace\n"
                   "type 1f\n"
                   "click 310 27\n"
                   "wait 50ms\n"
                   "type abc\n"
                   "click 100 71\n"
                   "wait 50ms\n"
                   "type Ann\n"
                   "wait 50ms\n"));
  // The list takes its keys once it has the focus.
  App->FocusElement(List->GetElement());
  // Two steps down from row 1 give the highlight on row 3 checked below.
  ASSERT_TRUE(Play("keys Down Down\nwait 300ms\n"));
  // A click opens the combo box; Down moves its list's highlight.
  ASSERT_TRUE(Play("click 300 69\n"
                   "wait 50ms\n"
                   "key Down\n"
                   "wait 300ms\n"));
  // Taken while the combo box is still open, so the golden picture includes its list.
  Shot("edited");
  // The typed 27 is not on a step. The range starts at 5 and goes up by 10, so Enter commits 25,
  // which is 5 + 2 * 10.
  EXPECT_EQ(std::u16string(Number->committedText), u"25");
  // The entry is read by its length, not up to a terminator. Only what was typed is checked, as no
  // Enter was sent; the small f has become a capital.
  EXPECT_EQ(std::u16string(Hex->entry, Hex->entryLength), u"1F");
  EXPECT_EQ(std::u16string(Password->entry, Password->entryLength), u"abc");
  EXPECT_EQ(std::u16string(Password->label->text), u"***");
  EXPECT_EQ(std::u16string(Text->entry, Text->entryLength), u"Name: Ann");
  EXPECT_TRUE(Combo->open);
  EXPECT_EQ(Combo->list->highlight, 1);
  EXPECT_EQ(List->highlight, 3);
  bool Committed = false;
  // Other controls report too, so the whole record is searched for the number box's value instead
  // of expecting it at a fixed place.
  for (const Report &R : gReports) {
    Committed |= R.Control == 1 && R.Code == 9 && R.Value == 25;
  }
  EXPECT_TRUE(Committed);
}

// The text box's frame as drawn: amber (the focused colour) whenever it has the focus, with the
// pointer over it or not, white (the normal one) when it has neither. A box clicked into kept
// the pointer over it and lost its frame: the hovered-and-focused look gives no colour.
TEST_F(EditingGalleryTest, TheFrameShowsTheFocusWithAndWithoutThePointerOverTheBox) {
  // The one-pixel frame lies across two rows, each half covered over the gallery's blue-grey.
  auto Amber = [](UINT32 P) {
    UINT32 R = (P >> 16) & 0xFF, G = (P >> 8) & 0xFF, B = P & 0xFF;
    return R > B + 0x40 && G > B + 0x30;
  };
  auto White = [](UINT32 P) {
    UINT32 R = (P >> 16) & 0xFF, G = (P >> 8) & 0xFF, B = P & 0xFF;
    // White half over the background 3a4a5a gives about 9c a4 ac: red is above 80 and blue exceeds
    // red by only 10 (all hexadecimal). The bare background fails on its red of 3a. As blue must
    // be at least red, no pixel can also count as amber.
    return R > 0x80 && G >= R && B >= G && B - R < 0x20;
  };
  // The box's top edge (y 56-57), clear of the corners.
  auto Count = [](const SkBitmap &Frame, const std::function<bool(UINT32)> &Match) {
    int N = 0;
    // Two rows of 160 pixels, so at most 320 match. The limit of 200 used below cannot be reached
    // by one row alone.
    for (INT32 Y = 56; Y < 58; Y++) {
      for (INT32 X = 20; X < 180; X++) {
        N += Match(*Frame.getAddr32(X, Y)) ? 1 : 0;
      }
    }
    return N;
  };
  // The cases run in order on one fixture. The last has no Focus and relies on the one before
  // leaving the focus on the number box, so that the click itself must bring it back.
  struct Case {
    const char *Name;
    CControl *Focus;
    const char *Pointer;
    bool Focused;
  } const Cases[] = {
      {"focused, pointer away", Text, "move 395 295\n", true},
      {"focused, pointer over it", Text, "move 100 71\n", true},
      {"not focused, pointer away", Number, "move 395 295\n", false},
      {"focused again by a click", nullptr, "click 100 71\n", true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    if (C.Focus != nullptr) {
      App->FocusElement(C.Focus->GetElement());
    }
    ASSERT_TRUE(Play(std::string(C.Pointer) + "wait 50ms\n"));
    SkBitmap Frame = guitest::DrawnFrame(kShotWidth, kShotHeight);
    ASSERT_NE(Frame.getPixels(), nullptr);
    EXPECT_EQ(Count(Frame, Amber) > 200, C.Focused) << Count(Frame, Amber);
    // Checked in both directions, so a frame that is missing altogether fails in every case.
    EXPECT_EQ(Count(Frame, White) > 200, !C.Focused) << Count(Frame, White);
  }
}

} // namespace
