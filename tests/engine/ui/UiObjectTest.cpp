// The object framework: derived creation, the action source's keys and ticks
// on the hosted keyboard and virtual clock, the CONTROL base, hot keys and
// hot clicks.
#include "engine/ui/UiObject.h"

#include "engine/setupdata/Tables.h"
#include "engine/ui/TextApp.h"
#include "tests/engine/ui/UiFixture.h"

namespace engine_test {
namespace {

// Adds nothing to UiTest; it gives the object, control and hot key tests a suite of their own,
// apart from those that need a live action source.
class UiObjectTest : public UiTest {};

// Gives the callback test a real function whose address can be compared; its result is not
// checked.
EFI_STATUS EFIAPI NoopCallback(VOID *, VOID *, VOID *) {
  return EFI_SUCCESS;
}

TEST_F(UiObjectTest, DerivedCreateAllocatesOnceAndReinstallsTables) {
  // A null pointer asks Create for a new instance; a non-null one, as further down, is reused in
  // place.
  VOID *Label = nullptr;
  size_t Before = sim::Pool().Blocks;
  ASSERT_EQ(gLabelControlMethods.Create(&Label), EFI_SUCCESS);
  ASSERT_NE(Label, nullptr);
  // One more block, not one per level of derivation: base and derived parts share a single
  // allocation.
  EXPECT_EQ(sim::Pool().Blocks, Before + 1);
  EXPECT_EQ(static_cast<UI_OBJECT *>(Label)->Methods, &gLabelControlMethods);
  // On an existing instance only the tables go in again.
  static_cast<UI_OBJECT *>(Label)->Methods = nullptr;
  // Create gets the pointer's address and could replace it, so a copy is passed and Label stays as
  // the reference.
  VOID *Same = Label;
  ASSERT_EQ(gLabelControlMethods.Create(&Same), EFI_SUCCESS);
  EXPECT_EQ(Same, Label);
  EXPECT_EQ(sim::Pool().Blocks, Before + 1);
  EXPECT_EQ(static_cast<UI_OBJECT *>(Label)->Methods, &gLabelControlMethods);
  EXPECT_EQ(OBJECT_CALL(Label, Destroy, TRUE), EFI_SUCCESS);
  EXPECT_EQ(sim::Pool().Blocks, Before);
  EXPECT_EQ(gObjectMethods.Create(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(UiObjectTest, SetCallbackStoresTheThreeValues) {
  VOID *Object = nullptr;
  ASSERT_EQ(ObjectCreate(&Object), EFI_SUCCESS);
  // Only the addresses of these two locals matter. They differ, so a swap of container and cookie
  // would show.
  int Container = 0;
  int Cookie = 0;
  OBJECT_CALLBACK Callback = NoopCallback;
  EXPECT_EQ(OBJECT_CALL(Object, SetCallback, &Container, Callback, &Cookie), EFI_SUCCESS);
  UI_OBJECT *Self = static_cast<UI_OBJECT *>(Object);
  EXPECT_EQ(Self->Container, &Container);
  EXPECT_EQ(Self->Cookie, &Cookie);
  EXPECT_EQ(Self->Callback, Callback);
  // Defaults of a plain object: it takes no action, but drawing it succeeds.
  EXPECT_EQ(OBJECT_CALL(Object, HandleAction, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(OBJECT_CALL(Object, Draw), EFI_SUCCESS);
  OBJECT_CALL(Object, Destroy, TRUE);
}

// Gives each test a fresh action source, so neither a pending action nor a tick count carries over
// from another test. The source is created after the base fixture is up and destroyed before that
// is torn down.
class ActionSourceTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_EQ(gActionSourceMethods.Create(&Source), EFI_SUCCESS);
  }
  void TearDown() override {
    // TearDown also runs when the assertion in SetUp failed, and Source may then still be null.
    if (Source != nullptr) {
      Source->Methods->Destroy(Source, TRUE);
    }
    UiTest::TearDown();
  }
  ACTION_SOURCE *Source = nullptr;
};

TEST_F(ActionSourceTest, PendingActionComesBackUntilCleared) {
  Keys({"a"});
  ASSERT_EQ(Source->Methods->GetAction(Source), EFI_SUCCESS);
  ASSERT_EQ(Source->Kind, (UINT32)ACTION_KEY);
  EXPECT_EQ(Source->Payload.Key.UnicodeChar, u'a');
  // The second key is typed while 'a' is still pending. GetAction then reports success with the
  // old key and leaves 'b' in the buffer, where the call after Clear finds it.
  Keys({"b"});
  ASSERT_EQ(Source->Methods->GetAction(Source), EFI_SUCCESS);
  EXPECT_EQ(Source->Payload.Key.UnicodeChar, u'a');
  Source->Methods->Clear(Source);
  EXPECT_EQ(Source->Kind, (UINT32)ACTION_NONE);
  ASSERT_EQ(Source->Methods->GetAction(Source), EFI_SUCCESS);
  EXPECT_EQ(Source->Payload.Key.UnicodeChar, u'b');
}

TEST_F(ActionSourceTest, KeysTypedAheadAreAllDelivered) {
  Keys({"x", "y", "Enter"});
  std::u16string Seen;
  for (int I = 0; I < 3; I++) {
    ASSERT_EQ(Source->Methods->GetAction(Source), EFI_SUCCESS);
    ASSERT_EQ(Source->Kind, (UINT32)ACTION_KEY);
    Seen += Source->Payload.Key.UnicodeChar;
    // Without this the first key would stay pending and the loop would collect "xxx".
    Source->Methods->Clear(Source);
  }
  // Enter arrives as a carriage return in UnicodeChar, so it can be gathered like the letters.
  EXPECT_EQ(Seen, u"xy\r");
  EXPECT_EQ(sim::PendingKeys(), 0u);
}

TEST_F(ActionSourceTest, TicksBetweenCallsComeAsOneTickAction) {
  // Three periods pass on the virtual clock with no GetAction in between; they come back as one
  // action with Ticks 3, not as three actions.
  sim::Step(3 * ACTION_TICK_PERIOD);
  ASSERT_EQ(Source->Methods->GetAction(Source), EFI_SUCCESS);
  EXPECT_EQ(Source->Kind, (UINT32)ACTION_TICK);
  EXPECT_EQ(Source->Payload.Tick.Ticks, 3u);
  Source->Methods->Clear(Source);
  // The counter restarts; no key and no tick: nothing within one wait.
  EXPECT_EQ(Source->Methods->GetAction(Source), EFI_UNSUPPORTED);
  EXPECT_EQ(Source->Kind, (UINT32)ACTION_NONE);
}

TEST_F(ActionSourceTest, ModifierAloneIsNoKey) {
  Keys({"Shift"});
  EXPECT_EQ(Source->Methods->GetAction(Source), EFI_UNSUPPORTED);
  EXPECT_EQ(Source->Kind, (UINT32)ACTION_NONE);
  Keys({"F3"});
  ASSERT_EQ(Source->Methods->GetAction(Source), EFI_SUCCESS);
  // A function key is told by its scan code, not by a character.
  EXPECT_EQ(Source->Payload.Key.ScanCode, SCAN_F3);
}

TEST_F(ActionSourceTest, NoKeyboardGivesNoAction) {
  sim::ShutdownConsoles();
  EXPECT_EQ(Source->Methods->GetAction(Source), EFI_UNSUPPORTED);
  // Left unset because only the status of the failed read is looked at.
  KEY_RECORD Key;
  EXPECT_NE(ActionReadKey(&Key), EFI_SUCCESS);
  EXPECT_EQ(ActionReadKey(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(UiObjectTest, ControlInitialiseNeedsOpcodeAndParsedFlag) {
  VOID *Control = nullptr;
  ASSERT_EQ(ControlCreate(&Control), EFI_SUCCESS);
  // Head stores just the address of these bytes, so the array has to outlive the control's use of
  // Info.
  UINT8 Opcode[4] = {0x02, 4, 0, 0};
  CONTROL_INFO Info = Head(Opcode, 0x02);
  // A non-zero marker: it reads 0 in the control after the two refusals and 77 once Initialise has
  // accepted the record.
  Info.QuestionId = 77;
  // Each bad copy breaks a single condition, so a refusal can be put down to the opcode or to the
  // flag alone.
  CONTROL_INFO NoOpcode = Info;
  NoOpcode.Opcode = 0;
  CONTROL_INFO NotParsed = Info;
  NotParsed.Flags = 0;
  EXPECT_EQ(OBJECT_CALL(Control, Initialise, &NoOpcode), EFI_UNSUPPORTED);
  EXPECT_EQ(OBJECT_CALL(Control, Initialise, &NotParsed), EFI_UNSUPPORTED);
  EXPECT_EQ(static_cast<CONTROL *>(Control)->Info.QuestionId, 0);
  EXPECT_EQ(OBJECT_CALL(Control, Initialise, &Info), EFI_SUCCESS);
  EXPECT_EQ(static_cast<CONTROL *>(Control)->Info.QuestionId, 77);
  EXPECT_EQ(memcmp(&static_cast<CONTROL *>(Control)->Info, &Info, sizeof(Info)), 0);
  OBJECT_CALL(Control, Destroy, TRUE);
}

TEST_F(UiObjectTest, SetAttributesKeepsZeroParts) {
  VOID *Control = nullptr;
  ASSERT_EQ(ControlCreate(&Control), EFI_SUCCESS);
  CONTROL *Self = static_cast<CONTROL *>(Control);
  OBJECT_CALL(Control, SetAttributes, 0x0F, 0x10);
  // Zero means "leave this part as it is": the foreground stays 0x0F while the background goes
  // from 0x10 to 0x70.
  OBJECT_CALL(Control, SetAttributes, 0, 0x70);
  EXPECT_EQ(Self->Foreground, 0x0F);
  EXPECT_EQ(Self->Background, 0x70);
  OBJECT_CALL(Control, SetAttributes, 0x01, 0);
  // The background is kept already shifted to the high four bits, so 0x70 and 0x01 combine to
  // 0x71.
  EXPECT_EQ(ControlAttribute(Self), 0x71);
  OBJECT_CALL(Control, SetPosition, 3, 4);
  OBJECT_CALL(Control, SetDimensions, 20, 2);
  EXPECT_EQ(Self->Column, 3);
  EXPECT_EQ(Self->Row, 4);
  EXPECT_EQ(Self->Width, 20);
  EXPECT_EQ(Self->Height, 2);
  OBJECT_CALL(Control, Destroy, TRUE);
}

// What HotHandler last received and how often it ran.
struct HotRecord {
  int Calls = 0;
  VOID *Container = nullptr;
  VOID *Cookie = nullptr;
};
// Shared by the hot key and hot click tests, so each resets it before use.
HotRecord gHot;

EFI_STATUS EFIAPI HotHandler(VOID *Container, VOID *Object, VOID *Cookie) {
  (void)Object;
  gHot.Calls++;
  gHot.Container = Container;
  gHot.Cookie = Cookie;
  return EFI_SUCCESS;
}

// Builds a pending key action directly, without keyboard or clock. It is returned by value and
// lives on the caller's stack, so it is not passed to Destroy.
ACTION_SOURCE KeyAction(UINT16 Scan, CHAR16 Char, UINT32 Shift) {
  ACTION_SOURCE Action = {};
  Action.Methods = &gActionSourceMethods;
  Action.Kind = ACTION_KEY;
  Action.Payload.Key.ScanCode = Scan;
  Action.Payload.Key.UnicodeChar = Char;
  Action.Payload.Key.KeyShiftState = Shift;
  return Action;
}

ACTION_SOURCE ClickAction(UINT32 Column, UINT32 Row) {
  ACTION_SOURCE Action = {};
  Action.Methods = &gActionSourceMethods;
  Action.Kind = ACTION_CLICK;
  // The click payload takes the row first, the reverse of this function's parameters.
  Action.Payload.Click = {Row, Column, CLICK_KIND_LEFT};
  return Action;
}

TEST_F(UiObjectTest, HotKeyMatchesScanCharacterAndShift) {
  gHot = {};
  VOID *Hot = nullptr;
  ASSERT_EQ(gHotkeyMethods.Create(&Hot), EFI_SUCCESS);
  // Asks for F10 with no character and no shift keys.
  HOTKEY_DEF Row = {SCAN_F10, 0, 0, HotHandler, 1};
  ASSERT_EQ(OBJECT_CALL(Hot, Initialise, &Row), EFI_SUCCESS);
  int Container = 0;
  int Cookie = 0;
  OBJECT_CALL(Hot, SetCallback, &Container, HotHandler, &Cookie);
  ACTION_SOURCE ShiftF10 = KeyAction(SCAN_F10, 0, EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED);
  EXPECT_EQ(OBJECT_CALL(Hot, HandleAction, &ShiftF10), EFI_UNSUPPORTED);
  // A refused key stays pending, so another object can still be offered it.
  EXPECT_EQ(ShiftF10.Kind, (UINT32)ACTION_KEY);
  ACTION_SOURCE F9 = KeyAction(SCAN_F9, 0, EFI_SHIFT_STATE_VALID);
  EXPECT_EQ(OBJECT_CALL(Hot, HandleAction, &F9), EFI_UNSUPPORTED);
  EXPECT_EQ(gHot.Calls, 0);
  // The state-valid bit is set here although the definition's shift state is 0, and the key still
  // matches: that bit does not count as a modifier, while left shift above does.
  ACTION_SOURCE F10 = KeyAction(SCAN_F10, 0, EFI_SHIFT_STATE_VALID);
  EXPECT_EQ(OBJECT_CALL(Hot, HandleAction, &F10), EFI_SUCCESS);
  EXPECT_EQ(F10.Kind, (UINT32)ACTION_NONE) << "a taken key is cleared";
  EXPECT_EQ(gHot.Calls, 1);
  EXPECT_EQ(gHot.Container, &Container);
  EXPECT_EQ(gHot.Cookie, &Cookie);
  OBJECT_CALL(Hot, Destroy, TRUE);
}

TEST_F(UiObjectTest, HotClickBoundsAreInclusive) {
  gHot = {};
  VOID *Hot = nullptr;
  ASSERT_EQ(gHotclickMethods.Create(&Hot), EFI_SUCCESS);
  // Columns 1 to 52 and rows 3 to 21.
  HOTCLICK_DEF Row = {1, 3, 52, 21, HotHandler, 0};
  ASSERT_EQ(OBJECT_CALL(Hot, Initialise, &Row), EFI_SUCCESS);
  OBJECT_CALL(Hot, SetCallback, nullptr, HotHandler, nullptr);
  // Hot clicks need the application's current page, one without the modal flag.
  ACTION_SOURCE Inside = ClickAction(10, 5);
  EXPECT_EQ(OBJECT_CALL(Hot, HandleAction, &Inside), EFI_UNSUPPORTED) << "no application";
  // A hand-made page area: an 8-byte header and one page record. All bytes start at zero, so
  // setting the low byte of a header value is enough on a little-endian machine.
  std::vector<uint8_t> Area(8 + sizeof(PAGE_INFO), 0);
  Area[0] = 1; // one page, its record at offset 8
  Area[4] = 8;
  gPageArea = Area.data();
  gPageTable = reinterpret_cast<PAGE_TABLE *>(Area.data());
  APPLICATION App = {};
  // With a single page only index 0 is valid, so 1 stands for having no current page.
  App.CurrentPage = 1;
  gApplication = &App;
  EXPECT_EQ(OBJECT_CALL(Hot, HandleAction, &Inside), EFI_UNSUPPORTED) << "no current page";
  App.CurrentPage = 0;
  reinterpret_cast<PAGE_INFO *>(Area.data() + 8)->Flags = PAGE_FLAG_MODAL;
  EXPECT_EQ(OBJECT_CALL(Hot, HandleAction, &Inside), EFI_UNSUPPORTED) << "a modal page";
  reinterpret_cast<PAGE_INFO *>(Area.data() + 8)->Flags = 0;
  // None of the three refusals so far may have reached the handler, although the click at column
  // 10, row 5 lies within the bounds.
  EXPECT_EQ(gHot.Calls, 0);
  // Two opposite corners fire. The others miss by one: column 53 is past the right edge, row 22
  // below the bottom, column 0 left of the first column.
  const struct {
    UINT32 Column, Row;
    bool Fires;
  } Cases[] = {{52, 21, true}, {1, 3, true}, {53, 21, false}, {10, 22, false}, {0, 5, false}};
  int Expected = 0;
  for (const auto &C : Cases) {
    ACTION_SOURCE Click = ClickAction(C.Column, C.Row);
    EXPECT_EQ(OBJECT_CALL(Hot, HandleAction, &Click), C.Fires ? EFI_SUCCESS : EFI_UNSUPPORTED)
        << C.Column << "," << C.Row;
    Expected += C.Fires ? 1 : 0;
  }
  // Two of the five cases fire, so the handler has run twice.
  EXPECT_EQ(gHot.Calls, Expected);
  // The page is valid and not modal by now, so this refusal comes from the action being a key.
  ACTION_SOURCE Key = KeyAction(0, u'a', EFI_SHIFT_STATE_VALID);
  EXPECT_EQ(OBJECT_CALL(Hot, HandleAction, &Key), EFI_UNSUPPORTED);
  OBJECT_CALL(Hot, Destroy, TRUE);
  // These globals point at locals of this test and would dangle in later ones if left set.
  gApplication = nullptr;
  gPageArea = nullptr;
  gPageTable = nullptr;
}

} // namespace
} // namespace engine_test
