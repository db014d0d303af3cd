// Key records and the three readers of the keyboard: Simple Text Input,
// Input Ex and the key-code protocol.
#include "tests/sim/console/ConsoleFixture.h"

#include <cstring>

#include "platform/uefi/Protocol/ConsoleControl.h"
#include "platform/uefi/Protocol/KeyCode.h"

namespace sim {
namespace {

// Follows a key from its name to the protocols that read it. ParseKeyName turns a name into a
// record, PushKey queues it, and the three readers take keys from that one queue, so a key read or
// reset through one is gone for the others. They differ in what they pass on: a modifier pressed
// alone reaches the key-code reader, while Simple Text Input skips it and Input Ex delivers it
// after SetState asks for key state. Further tests cover input scripts, notifications, the queue's
// limit and locking.
constexpr UINT32 kValid = EFI_SHIFT_STATE_VALID;

class KeyboardTest : public ConsoleTest {
protected:
  // Both protocols sit on the console input handle, which exists once the base set-up has
  // installed the consoles.
  void SetUp() override {
    ConsoleTest::SetUp();
    ASSERT_EQ(Bs->HandleProtocol(St->ConsoleInHandle, &gOrnKeyCodeProtocolGuid,
                                 reinterpret_cast<VOID **>(&Code)),
              EFI_SUCCESS);
    ASSERT_EQ(Bs->HandleProtocol(St->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid,
                                 reinterpret_cast<VOID **>(&Ex)),
              EFI_SUCCESS);
  }

  // A name that does not parse is reported without stopping the test, as a fatal assertion cannot
  // be used in a function that returns a value. Use it for names known to parse.
  static KEY_RECORD Key(const std::string &Name) {
    KEY_RECORD Record;
    std::string Error;
    EXPECT_TRUE(ParseKeyName(Name, &Record, &Error)) << Error;
    return Record;
  }

  // Reads one key and drops every key typed ahead, as the firmware's dialogs do.
  bool ReadAndDrain(KEY_RECORD *First) {
    // Nothing pending: false tells the caller that there was no first key.
    if (EFI_ERROR(Code->ReadKey(Code, First))) {
      return false;
    }
    KEY_RECORD Rest;
    // Ends at the first failed read, which is how an empty queue answers.
    while (!EFI_ERROR(Code->ReadKey(Code, &Rest))) {
      Dropped++;
    }
    return true;
  }

  ORN_KEY_CODE_PROTOCOL *Code = nullptr;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *Ex = nullptr;
  // Adds up over the whole test; ReadAndDrain does not reset it.
  int Dropped = 0;
};

TEST(KeyNameTest, RecordsForNamedKeys) {
  // Shift is used up by a printable character, so Shift+a gives 'A' without a shift bit, while
  // Shift+Tab and Shift+F10 keep the bit. Ctrl leaves the character alone: Ctrl+c is 'c' plus the
  // control bit. A plus sign is both separator and key, so Ctrl++ is Ctrl with '+'. Case matters
  // for letters but not for names such as f12.
  struct {
    const char *Name;
    UINT16 Scan;
    CHAR16 Char;
    UINT32 Shift;
    UINT32 Position;
    UINT8 Ps2;
  } const Cases[] = {
      {"a", 0, u'a', kValid, EfiKeyC1, 0x1E},
      {"A", 0, u'A', kValid, EfiKeyC1, 0x1E},
      {"Shift+a", 0, u'A', kValid, EfiKeyC1, 0x1E},
      {"Shift+1", 0, u'!', kValid, EfiKeyE1, 0x02},
      {"Ctrl+c", 0, u'c', kValid | EFI_LEFT_CONTROL_PRESSED, EfiKeyB3, 0x2E},
      {"F2", SCAN_F2, 0, kValid, EfiKeyF2, 0x3C},
      {"f12", SCAN_F12, 0, kValid, EfiKeyF12, 0x58},
      {"Shift+F10", SCAN_F10, 0, kValid | EFI_LEFT_SHIFT_PRESSED, EfiKeyF10, 0x44},
      {"Esc", SCAN_ESC, 0, kValid, EfiKeyEsc, 0x01},
      {"Enter", 0, CHAR_CARRIAGE_RETURN, kValid, EfiKeyEnter, 0x1C},
      {"Tab", 0, CHAR_TAB, kValid, EfiKeyTab, 0x0F},
      {"Shift+Tab", 0, CHAR_TAB, kValid | EFI_LEFT_SHIFT_PRESSED, EfiKeyTab, 0x0F},
      {"Del", SCAN_DELETE, 0, kValid, EfiKeyDel, 0x53},
      {"Ctrl+Alt+Del", SCAN_DELETE, 0, kValid | EFI_LEFT_CONTROL_PRESSED | EFI_LEFT_ALT_PRESSED,
       EfiKeyDel, 0x53},
      {"Up", SCAN_UP, 0, kValid, EfiKeyUpArrow, 0x48},
      {"PgDn", SCAN_PAGE_DOWN, 0, kValid, EfiKeyPgDn, 0x51},
      {"Space", 0, u' ', kValid, EfiKeySpaceBar, 0x39},
      {"+", 0, u'+', kValid, EfiKeyE12, 0x0D},
      {"Ctrl++", 0, u'+', kValid | EFI_LEFT_CONTROL_PRESSED, EfiKeyE12, 0x0D},
      {"Shift", 0, 0, kValid | EFI_LEFT_SHIFT_PRESSED, EfiKeyLShift, 0x2A},
      {"RCtrl", 0, 0, kValid | EFI_RIGHT_CONTROL_PRESSED, EfiKeyRCtrl, 0x1D},
  };
  for (const auto &C : Cases) {
    KEY_RECORD Key;
    std::string Error;
    ASSERT_TRUE(ParseKeyName(C.Name, &Key, &Error)) << C.Name << ": " << Error;
    EXPECT_EQ(Key.ScanCode, C.Scan) << C.Name;
    EXPECT_EQ(Key.UnicodeChar, C.Char) << C.Name;
    EXPECT_EQ(Key.KeyShiftState, C.Shift) << C.Name;
    EXPECT_TRUE(Key.KeyPositionValid) << C.Name;
    EXPECT_EQ(Key.KeyPosition, C.Position) << C.Name;
    EXPECT_EQ(Key.Ps2ScanCode, C.Ps2) << C.Name;
    // A record with neither scan code nor character is a modifier on its own. Those must carry the
    // exposed bit, and the other records must not.
    bool StateOnly = C.Scan == 0 && C.Char == 0;
    EXPECT_EQ((Key.KeyToggleState & EFI_KEY_STATE_EXPOSED) != 0, StateOnly) << C.Name;
  }
}

TEST(KeyNameTest, UnknownNamesAreRefused) {
  // Covers an empty name, trailing text, an unknown modifier, a modifier followed by nothing, an
  // unknown key after a good modifier, and two characters with no separator. "Shift" alone is
  // valid, "Shift+" is not.
  const char *const Bad[] = {"", "F13x", "Hyper+a", "Shift+", "Ctrl+Nothing", "ab"};
  for (const char *Name : Bad) {
    KEY_RECORD Key;
    std::string Error;
    EXPECT_FALSE(ParseKeyName(Name, &Key, &Error)) << Name;
    EXPECT_FALSE(Error.empty()) << Name;
  }
}

TEST_F(KeyboardTest, TheKeyCodeRecordIsLaidOutAsTheFirmwareReadsIt) {
  ASSERT_TRUE(PushKey(Key("Shift+Tab")));
  uint8_t Bytes[20];
  // The filler makes a field that ReadKey leaves unwritten show up as 0xEE instead of a plausible
  // zero.
  std::memset(Bytes, 0xEE, sizeof(Bytes));
  ASSERT_EQ(Code->ReadKey(Code, reinterpret_cast<KEY_RECORD *>(Bytes)), EFI_SUCCESS);
  EXPECT_EQ(Bytes[0] | (Bytes[1] << 8), SCAN_NULL);
  EXPECT_EQ(Bytes[2] | (Bytes[3] << 8), CHAR_TAB);
  // The top byte is widened before the shift, because 0x80 moved up 24 places does not fit a
  // signed int.
  uint32_t Shift = Bytes[4] | (Bytes[5] << 8) | (Bytes[6] << 16) | ((uint32_t)Bytes[7] << 24);
  // The valid bit 0x80000000 plus the left Shift bit 0x2.
  EXPECT_EQ(Shift, 0x80000002u);
  // The exposed bit is absent from the parsed Shift+Tab record, as the name table checks, yet this
  // reader reports it for an ordinary key too.
  EXPECT_EQ(Bytes[8], EFI_TOGGLE_STATE_VALID | EFI_KEY_STATE_EXPOSED);
  // Bytes 9 to 11 are padding that aligns the 32-bit position at 12, so they are not checked.
  uint32_t Position =
      Bytes[12] | (Bytes[13] << 8) | (Bytes[14] << 16) | ((uint32_t)Bytes[15] << 24);
  EXPECT_EQ(Position, (uint32_t)EfiKeyTab);
  EXPECT_EQ(Bytes[16], 1);
  EXPECT_EQ(Bytes[17], 0x0F);
}

TEST_F(KeyboardTest, AModifierAloneReachesOnlyReadersThatWantState) {
  // The key-code protocol reports the shift press as a state-only record.
  ASSERT_TRUE(PushKey(Key("Shift")));
  ASSERT_TRUE(PushKey(Key("x")));
  KEY_RECORD Record;
  ASSERT_EQ(Code->ReadKey(Code, &Record), EFI_SUCCESS);
  EXPECT_EQ(Record.ScanCode, 0);
  EXPECT_EQ(Record.UnicodeChar, 0);
  EXPECT_EQ(Record.KeyShiftState, kValid | EFI_LEFT_SHIFT_PRESSED);
  EXPECT_NE(Record.KeyToggleState & EFI_KEY_STATE_EXPOSED, 0);
  ASSERT_EQ(Code->ReadKey(Code, &Record), EFI_SUCCESS);
  EXPECT_EQ(Record.UnicodeChar, u'x');

  // Simple Text Input and Input Ex (state not exposed) skip it.
  ASSERT_TRUE(PushKey(Key("Shift")));
  ASSERT_TRUE(PushKey(Key("y")));
  EFI_INPUT_KEY Plain;
  // The skipped Shift is taken off the queue along with the key that is returned.
  ASSERT_EQ(St->ConIn->ReadKeyStroke(St->ConIn, &Plain), EFI_SUCCESS);
  EXPECT_EQ(Plain.UnicodeChar, u'y');
  ASSERT_TRUE(PushKey(Key("Shift")));
  EFI_KEY_DATA Data;
  // This read also discards the Shift: the next successful read below returns RCtrl and not this
  // one.
  EXPECT_EQ(Ex->ReadKeyStrokeEx(Ex, &Data), EFI_NOT_READY);

  // With the key state exposed, Input Ex delivers it.
  EFI_KEY_TOGGLE_STATE Toggle = EFI_TOGGLE_STATE_VALID | EFI_KEY_STATE_EXPOSED;
  // The setting lasts beyond the call and applies to the reads that follow.
  ASSERT_EQ(Ex->SetState(Ex, &Toggle), EFI_SUCCESS);
  ASSERT_TRUE(PushKey(Key("RCtrl")));
  ASSERT_EQ(Ex->ReadKeyStrokeEx(Ex, &Data), EFI_SUCCESS);
  EXPECT_EQ(Data.Key.UnicodeChar, 0);
  EXPECT_EQ(Data.KeyState.KeyShiftState, kValid | EFI_RIGHT_CONTROL_PRESSED);
  EXPECT_NE(Data.KeyState.KeyToggleState & EFI_KEY_STATE_EXPOSED, 0);
}

TEST_F(KeyboardTest, InputExReportsShiftStateAndLocks) {
  // All three keys are queued before the first read, so the lock state has to be kept per key and
  // not taken at the time of reading.
  ASSERT_TRUE(PushKey(Key("Shift+F10")));
  ASSERT_TRUE(PushKey(Key("CapsLock")));
  ASSERT_TRUE(PushKey(Key("q")));
  EFI_KEY_DATA Data;
  ASSERT_EQ(Ex->ReadKeyStrokeEx(Ex, &Data), EFI_SUCCESS);
  EXPECT_EQ(Data.Key.ScanCode, SCAN_F10);
  EXPECT_EQ(Data.KeyState.KeyShiftState, kValid | EFI_LEFT_SHIFT_PRESSED);
  // Caps Lock has already been pushed, but after this key, so its bit is not set here.
  EXPECT_EQ(Data.KeyState.KeyToggleState, EFI_TOGGLE_STATE_VALID);
  ASSERT_EQ(Ex->ReadKeyStrokeEx(Ex, &Data), EFI_SUCCESS) << "the lock press itself is skipped";
  EXPECT_EQ(Data.Key.UnicodeChar, u'Q') << "Caps Lock is on";
  EXPECT_EQ(Data.KeyState.KeyToggleState, EFI_TOGGLE_STATE_VALID | EFI_CAPS_LOCK_ACTIVE);
  EXPECT_EQ(Ex->ReadKeyStrokeEx(Ex, &Data), EFI_NOT_READY);

  // Refused because the toggle-state valid bit is missing.
  EFI_KEY_TOGGLE_STATE Bad = EFI_NUM_LOCK_ACTIVE;
  EXPECT_EQ(Ex->SetState(Ex, &Bad), EFI_UNSUPPORTED);
  EXPECT_EQ(Ex->SetState(Ex, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Ex->ReadKeyStrokeEx(Ex, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Code->ReadKey(Code, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(St->ConIn->ReadKeyStroke(St->ConIn, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(KeyboardTest, WaitForKeyIsSignalledWhileAKeyIsPending) {
  EXPECT_EQ(Bs->CheckEvent(St->ConIn->WaitForKey), EFI_NOT_READY);
  EXPECT_EQ(Bs->CheckEvent(Code->WaitForKey), EFI_NOT_READY);
  ASSERT_TRUE(PushKey(Key("Shift")));
  // Checking the event must not use up the Shift, which the key-code event still reports next.
  EXPECT_EQ(Bs->CheckEvent(St->ConIn->WaitForKey), EFI_NOT_READY) << "no key for this reader";
  EXPECT_EQ(Bs->CheckEvent(Code->WaitForKey), EFI_SUCCESS);
  ASSERT_TRUE(PushKey(Key("F8")));
  // Starts at a value that cannot be a result, so the 0 below must have been written by
  // WaitForEvent.
  UINTN Index = 9;
  EFI_EVENT Events[] = {Ex->WaitForKeyEx};
  ASSERT_EQ(Bs->WaitForEvent(1, Events, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 0u);
  // Resetting one reader empties the queue for all: the key-code event goes quiet as well.
  ASSERT_EQ(St->ConIn->Reset(St->ConIn, FALSE), EFI_SUCCESS);
  EXPECT_EQ(PendingKeys(), 0u);
  EXPECT_EQ(Bs->CheckEvent(Code->WaitForKey), EFI_NOT_READY);
}

TEST_F(KeyboardTest, TypeAheadIsDrainedButScriptKeysComeOnePerRead) {
  // Keys a person typed before the firmware looked: the drain drops them.
  PushKey(Key("a"));
  PushKey(Key("b"));
  KEY_RECORD First;
  ASSERT_TRUE(ReadAndDrain(&First));
  EXPECT_EQ(First.UnicodeChar, u'a');
  // The "b" that was queued behind the first key.
  EXPECT_EQ(Dropped, 1);

  // Script keys are released one at a time and survive the drain.
  std::string Error;
  ASSERT_TRUE(LoadInputScript("keys x y\ntype z", &Error)) << Error;
  std::u16string Seen;
  // The drain's extra read finds nothing, and the next round gets the next script key. Three
  // rounds deliver x, y and z and the fourth ends the loop; the limit of six stops a script that
  // never runs out.
  for (int Round = 0; Round < 6 && ReadAndDrain(&First); Round++) {
    Seen += First.UnicodeChar;
  }
  EXPECT_EQ(Seen, u"xyz");
  // Still the one key from the first half, so no script key was dropped.
  EXPECT_EQ(Dropped, 1);
  EXPECT_TRUE(InputScriptFinished());
}

// A notify function receives the key data and no context pointer, so its results are left in these
// variables.
EFI_KEY_DATA mNotified;
int mNotifyCount = 0;

// Copies the data, so the test does not depend on the pointer after the call returns.
EFI_STATUS EFIAPI OnF9(EFI_KEY_DATA *KeyData) {
  mNotified = *KeyData;
  mNotifyCount++;
  return EFI_SUCCESS;
}

TEST_F(KeyboardTest, KeyNotificationsRunForMatchingKeysOnly) {
  EFI_KEY_DATA Wanted = {};
  Wanted.Key.ScanCode = SCAN_F9;
  Wanted.KeyState.KeyShiftState = kValid; // F9 without modifiers
  VOID *Handle = nullptr;
  ASSERT_EQ(Ex->RegisterKeyNotify(Ex, &Wanted, OnF9, &Handle), EFI_SUCCESS);
  VOID *Again = nullptr;
  ASSERT_EQ(Ex->RegisterKeyNotify(Ex, &Wanted, OnF9, &Again), EFI_SUCCESS);
  // One registration stands for both calls, so a single unregister below ends the notifications.
  EXPECT_EQ(Again, Handle) << "registering the same key twice gives the same handle";
  PushKey(Key("Shift+F9"));
  PushKey(Key("F8"));
  // Shift+F9 has the right scan code but an extra modifier, and F8 has the wrong scan code.
  EXPECT_EQ(mNotifyCount, 0);
  PushKey(Key("F9"));
  // No reader has been called: the push itself runs the callback.
  EXPECT_EQ(mNotifyCount, 1);
  EXPECT_EQ(mNotified.Key.ScanCode, SCAN_F9);
  ASSERT_EQ(Ex->UnregisterKeyNotify(Ex, Handle), EFI_SUCCESS);
  // The handle is no longer valid after the first call.
  EXPECT_EQ(Ex->UnregisterKeyNotify(Ex, Handle), EFI_INVALID_PARAMETER);
  PushKey(Key("F9"));
  EXPECT_EQ(mNotifyCount, 1);
  EXPECT_EQ(Ex->RegisterKeyNotify(Ex, &Wanted, nullptr, &Handle), EFI_INVALID_PARAMETER);
}

TEST_F(KeyboardTest, TheBufferHoldsThirtyTwoKeys) {
  for (int I = 0; I < 32; I++) {
    ASSERT_TRUE(PushKey(Key("a"))) << I;
  }
  // A full buffer refuses the new key and keeps the old ones.
  EXPECT_FALSE(PushKey(Key("b")));
  EXPECT_EQ(PendingKeys(), 32u);
}

TEST_F(KeyboardTest, ALockedInputHoldsItsKeysUntilUnlocked) {
  EFI_CONSOLE_CONTROL_PROTOCOL *Control = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gEfiConsoleControlProtocolGuid, nullptr,
                               reinterpret_cast<VOID **>(&Control)),
            EFI_SUCCESS);
  CHAR16 Phrase[] = u"k3y-phr4se!";
  // With the input unlocked, a phrase locks it. While it is locked, the same call is an attempt to
  // unlock.
  ASSERT_EQ(Control->LockStdIn(Control, Phrase), EFI_SUCCESS);
  EFI_CONSOLE_CONTROL_SCREEN_MODE Mode;
  BOOLEAN Locked = FALSE;
  ASSERT_EQ(Control->GetMode(Control, &Mode, nullptr, &Locked), EFI_SUCCESS);
  EXPECT_TRUE(Locked);
  // Keys are still accepted while locked; it is the readers that find nothing.
  ASSERT_TRUE(PushKey(Key("Enter")));
  EFI_INPUT_KEY Plain;
  KEY_RECORD Record;
  EXPECT_EQ(St->ConIn->ReadKeyStroke(St->ConIn, &Plain), EFI_NOT_READY);
  EXPECT_EQ(Code->ReadKey(Code, &Record), EFI_NOT_READY);
  // Another phrase does not open it; a NULL one does, and the key is still there.
  CHAR16 Other[] = u"guess";
  EXPECT_EQ(Control->LockStdIn(Control, Other), EFI_ACCESS_DENIED);
  // A wrong phrase leaves the lock in place.
  EXPECT_TRUE(ConsoleInputLocked());
  ASSERT_EQ(Control->LockStdIn(Control, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(ConsoleInputLocked());
  ASSERT_EQ(St->ConIn->ReadKeyStroke(St->ConIn, &Plain), EFI_SUCCESS);
  EXPECT_EQ(Plain.UnicodeChar, u'\r');
  // The same phrase unlocks too.
  ASSERT_EQ(Control->LockStdIn(Control, Phrase), EFI_SUCCESS);
  // The second identical call opens the lock that the first one closed.
  ASSERT_EQ(Control->LockStdIn(Control, Phrase), EFI_SUCCESS);
  EXPECT_FALSE(ConsoleInputLocked());
}

} // namespace
} // namespace sim
