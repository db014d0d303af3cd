// Key reads through the firmware's key-code protocol of the hosted console:
// the keys the engine acts on, state-only records, keys typed ahead, the
// 50 ms wait and a console-input handle without the protocol.
#include "engine/ui/KeyCode.h"

#include <string>

#include "platform/UefiLib.h"
#include "sim/console/Console.h"
#include "tests/support/UefiFixture.h"

namespace {

// The platform library has to be bound to the simulated system table before the consoles are
// installed, and teardown undoes this in the reverse order, with the simulation base last.
class KeyCodeTest : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(PlatformLibInit(nullptr, St), EFI_SUCCESS);
    sim::ConsoleOptions Options;
    Options.Graphics = false;
    Options.Pointer = false;
    ASSERT_EQ(sim::InstallConsoles(Options), EFI_SUCCESS);
  }
  void TearDown() override {
    sim::ShutdownConsoles();
    PlatformLibDone();
    SimTest::TearDown();
  }

  // Turns a key name such as "Shift+F10" into the record that is queued. EXPECT is used here
  // because an ASSERT cannot return from a function with a result, so an unknown name fails the
  // test but still hands back a record.
  static KEY_RECORD Key(const std::string &Name) {
    KEY_RECORD Record = {};
    std::string Error;
    EXPECT_TRUE(sim::ParseKeyName(Name, &Record, &Error)) << Error;
    return Record;
  }
};

// In each row one of the two codes is zero: a key arrives either as a scan code or as a character.
struct KEY_CASE {
  const char *Name;
  UINT16 ScanCode;
  CHAR16 Char;
};

// The keys POST and the text UI act on: setup, boot menu, the text view, the
// setup hot keys, the dialogs' navigation.
const KEY_CASE kKeys[] = {
    {"Del", SCAN_DELETE, 0},
    {"F2", SCAN_F2, 0},
    {".", 0, u'.'},
    {"F8", SCAN_F8, 0},
    {"Tab", 0, CHAR_TAB},
    {"F1", SCAN_F1, 0},
    {"F10", SCAN_F10, 0},
    {"F12", SCAN_F12, 0},
    {"Esc", SCAN_ESC, 0},
    {"Enter", 0, CHAR_CARRIAGE_RETURN},
    {"Up", SCAN_UP, 0},
    {"a", 0, u'a'},
    {"Shift+F10", SCAN_F10, 0},
};

TEST_F(KeyCodeTest, DialogReadDeliversEachKey) {
  for (const KEY_CASE &Case : kKeys) {
    // One key is queued and read per round, because a read throws away whatever is queued behind
    // the key it returns.
    ASSERT_TRUE(sim::PushKey(Key(Case.Name))) << Case.Name;
    KEY_RECORD Record = {};
    EXPECT_EQ(DlgReadKey(&Record), EFI_SUCCESS) << Case.Name;
    EXPECT_EQ(Record.ScanCode, Case.ScanCode) << Case.Name;
    EXPECT_EQ(Record.UnicodeChar, Case.Char) << Case.Name;
  }
  KEY_RECORD Record = {};
  // The table compares scan code and character, which are the same for F10 and Shift+F10, so the
  // shift state is checked separately. Either shift side will do, since the key name does not say
  // which one is held.
  ASSERT_TRUE(sim::PushKey(Key("Shift+F10")));
  ASSERT_EQ(DlgReadKey(&Record), EFI_SUCCESS);
  EXPECT_NE(Record.KeyShiftState & EFI_SHIFT_STATE_VALID, 0u);
  EXPECT_NE(Record.KeyShiftState & (EFI_LEFT_SHIFT_PRESSED | EFI_RIGHT_SHIFT_PRESSED), 0u);
}

TEST_F(KeyCodeTest, ShiftAloneIsNoKey) {
  KEY_RECORD Shift = Key("Shift");
  EXPECT_TRUE(KeyRecordIsStateOnly(&Shift));
  KEY_RECORD F2 = Key("F2");
  EXPECT_FALSE(KeyRecordIsStateOnly(&F2));

  ASSERT_TRUE(sim::PushKey(Shift));
  KEY_RECORD Record = {};
  // A shift press by itself gives the same status as no key at all, so callers of either read
  // function need no special case for it.
  EXPECT_EQ(DlgReadKey(&Record), EFI_NOT_READY);
  ASSERT_TRUE(sim::PushKey(Shift));
  EXPECT_EQ(KeyCodeReadKey(&Record), EFI_NOT_READY);
}

TEST_F(KeyCodeTest, KeysTypedAheadAreThrownAwayKeysTypedOneByOneAreNot) {
  // Two keys within one wait: the first only.
  ASSERT_TRUE(sim::PushKey(Key("Down")));
  ASSERT_TRUE(sim::PushKey(Key("Down")));
  // Three keys are waiting when the read starts. It returns the first Down and discards the other
  // Down and the Enter, so the queue is empty and the next read finds nothing.
  ASSERT_TRUE(sim::PushKey(Key("Enter")));
  KEY_RECORD Record = {};
  EXPECT_EQ(DlgReadKey(&Record), EFI_SUCCESS);
  EXPECT_EQ(Record.ScanCode, SCAN_DOWN);
  EXPECT_EQ(sim::PendingKeys(), 0u);
  EXPECT_EQ(DlgReadKey(&Record), EFI_NOT_READY);
  // A person types each key after the one before was read: all of them come.
  for (const char *Name : {"Down", "Down", "Enter"}) {
    // TypeKey differs from PushKey in that a key does not appear until the one before it was read,
    // so the discarding step of each read finds nothing to throw away.
    ASSERT_TRUE(sim::TypeKey(Key(Name)));
  }
  EXPECT_EQ(DlgReadKey(&Record), EFI_SUCCESS);
  EXPECT_EQ(Record.ScanCode, SCAN_DOWN);
  EXPECT_EQ(DlgReadKey(&Record), EFI_SUCCESS);
  EXPECT_EQ(Record.ScanCode, SCAN_DOWN);
  EXPECT_EQ(DlgReadKey(&Record), EFI_SUCCESS);
  EXPECT_EQ(Record.UnicodeChar, u'\r');
  EXPECT_EQ(sim::PendingKeys(), 0u);
}

TEST_F(KeyCodeTest, DrainStopsAtAStateOnlyRecord) {
  // With a, Shift and b queued, the drain counts a as one discarded key, ends at the Shift record
  // without counting it, and leaves b for the next read.
  ASSERT_TRUE(sim::PushKey(Key("a")));
  ASSERT_TRUE(sim::PushKey(Key("Shift")));
  ASSERT_TRUE(sim::PushKey(Key("b")));
  ORN_KEY_CODE_PROTOCOL *KeyCode = nullptr;
  ASSERT_EQ(KeyCodeLocate(&KeyCode), EFI_SUCCESS);
  EXPECT_EQ(KeyCodeDrainKeys(KeyCode), 1u);
  KEY_RECORD Record = {};
  EXPECT_EQ(KeyCodeReadKey(&Record), EFI_SUCCESS);
  EXPECT_EQ(Record.UnicodeChar, u'b');
  EXPECT_EQ(KeyCodeDrainKeys(nullptr), 0u);
}

TEST_F(KeyCodeTest, NoKeyWithinTheWait) {
  KEY_RECORD Record = {};
  EXPECT_EQ(DlgReadKey(&Record), EFI_NOT_READY);
  EXPECT_EQ(KeyCodeReadKey(&Record), EFI_NOT_READY);
  // The fixture checks that the wait's timer was closed.
}

TEST_F(KeyCodeTest, ConsoleInputWithoutTheProtocol) {
  EFI_HANDLE Saved = St->ConsoleInHandle;
  // A null console handle gives EFI_NOT_FOUND, while a valid handle that lacks the protocol gives
  // EFI_UNSUPPORTED further down; callers can tell the two apart.
  St->ConsoleInHandle = nullptr;
  KEY_RECORD Record = {};
  ORN_KEY_CODE_PROTOCOL *KeyCode = nullptr;
  EXPECT_EQ(KeyCodeLocate(&KeyCode), EFI_NOT_FOUND);
  EXPECT_EQ(DlgReadKey(&Record), EFI_NOT_FOUND);

  // A handle that carries something else.
  EFI_HANDLE Other = nullptr;
  static const EFI_GUID kOther = {0x5a1e0001, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // The protocol database keeps the pointer it is given, so the interface has static storage; its
  // contents play no part.
  static int Interface;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Other, const_cast<EFI_GUID *>(&kOther),
                                         EFI_NATIVE_INTERFACE, &Interface),
            EFI_SUCCESS);
  St->ConsoleInHandle = Other;
  EXPECT_EQ(DlgReadKey(&Record), EFI_UNSUPPORTED);
  EXPECT_EQ(KeyCodeReadKey(&Record), EFI_UNSUPPORTED);
  // The console handle still lacks the protocol here, so getting EFI_INVALID_PARAMETER shows that
  // the null argument is reported ahead of the handle's own error.
  EXPECT_EQ(DlgReadKey(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(KeyCodeLocate(nullptr), EFI_INVALID_PARAMETER);
  // Removing the last protocol frees the handle, so ConsoleInHandle must be put back before
  // anything else, teardown included, uses the console.
  Bs->UninstallProtocolInterface(Other, const_cast<EFI_GUID *>(&kOther), &Interface);
  St->ConsoleInHandle = Saved;
}

} // namespace
