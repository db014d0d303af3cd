// The POST key check: which keys become which requests (typed by key
// scripts on the hosted keyboard), the shift-state rule, the first key of a
// burst, the 0.5 s poll on the virtual clock, Tab on the logo, the platform
// checkers and the POST services protocol.
#include "boot/post/PostHotkeys.h"

#include <cstring>
#include <string>
#include <vector>

#include "boot/post/BootFlow.h"
#include "boot/bootmgr/BootLaunch.h"
#include "boot/post/PostManager.h"
#include "boot/post/PostScreen.h"
#include "boot/post/PostUiOverride.h"
#include "engine/EngineEntry.h"
#include "engine/ui/KeyMap.h"
#include "engine/ui/TextScreen.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/PostKeyHook.h"
#include "sim/board/Acpi.h"
#include "sim/console/Console.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/UefiFixture.h"

namespace {

class PostHotkeysTest : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(PlatformLibInit(nullptr, St), EFI_SUCCESS);
    sim::ConsoleOptions Options;
    Options.Pointer = false;
    Options.Gop.StartMode = 0; // 800 x 600
    ASSERT_EQ(sim::InstallConsoles(Options), EFI_SUCCESS);
    gGop = sim::GopProtocol();
    // Each case normally has a process of its own; a run of the whole binary
    // must not see the requests of the case before.
    gEnterSetup = FALSE;
    gPendingBootFlow = 0;
    gHotkeyOption = (UINTN)-1;
    gBootMenuMessageShown = FALSE;
    gLogoShown = FALSE;
    gPostState = POST_STATE_START;
  }
  void TearDown() override {
    PostStopKeyPoll();
    PostCancelTimer();
    sim::ClearInputScript();
    sim::ShutdownConsoles();
    gGop = nullptr;
    PlatformLibDone();
    SimTest::TearDown();
  }

  static KEY_RECORD Key(const std::string &Name) {
    KEY_RECORD Record = {};
    std::string Error;
    EXPECT_TRUE(sim::ParseKeyName(Name, &Record, &Error)) << Error;
    return Record;
  }

  static void Play(const std::string &Script) {
    std::string Error;
    ASSERT_TRUE(sim::LoadInputScript(Script, &Error)) << Error;
  }

  /// Lets the poll run: the timer fires at 0, 0.5, 1.0 ... s.
  static void Seconds(double S) { sim::Step(static_cast<uint64_t>(S * 10000000)); }
};

struct KeyRequest {
  const char *Key;
  BOOLEAN EnterSetup;
  UINT32 Flow;
};

void PrintTo(const KeyRequest &Case, std::ostream *Out) {
  *Out << Case.Key;
}

class PostHotkeyScriptTest : public PostHotkeysTest,
                             public ::testing::WithParamInterface<KeyRequest> {};

// Typed by a script and seen by the 0.5 s poll, as at a real POST.
TEST_P(PostHotkeyScriptTest, KeyBecomesItsRequest) {
  Play(std::string("key ") + GetParam().Key + "\n");
  ASSERT_EQ(PostStartKeyPollTimer(), EFI_SUCCESS);
  Seconds(1.2);
  EXPECT_EQ(gEnterSetup, GetParam().EnterSetup);
  EXPECT_EQ(gPendingBootFlow, GetParam().Flow);
  EXPECT_EQ(sim::PendingKeys(), 0u) << "the key was read";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PostHotkeyScriptTest,
    ::testing::Values(KeyRequest{"Del", TRUE, 0}, KeyRequest{"F2", TRUE, 0},
                      KeyRequest{".", TRUE, 0}, KeyRequest{"F8", FALSE, BOOT_FLOW_BOOT_MENU},
                      // Wanted state 0: any modifier spoils the key.
                      KeyRequest{"Ctrl+Del", FALSE, 0}, KeyRequest{"Shift+F2", FALSE, 0},
                      KeyRequest{"RShift+F2", FALSE, 0}, KeyRequest{"Alt+F8", FALSE, 0},
                      KeyRequest{"Ctrl+.", FALSE, 0}, KeyRequest{"F12", FALSE, 0},
                      KeyRequest{"a", FALSE, 0}),
    [](const auto &Info) {
      std::string Name;
      for (const char *C = Info.param.Key; *C; C++) {
        Name += isalnum(static_cast<unsigned char>(*C)) ? *C : '_';
      }
      return Name;
    });

struct ShiftCase {
  UINT32 Key;
  UINT32 Wanted;
  BOOLEAN Match;
};

TEST(KeyMatchShiftStateTest, PairsAcceptEitherKeyAndZeroAcceptsNoModifier) {
  const UINT32 V = EFI_SHIFT_STATE_VALID;
  const ShiftCase Cases[] = {
      {V, 0, TRUE},                 // the valid bit alone is no modifier
      {V | 0x01, 0, FALSE},         // right shift
      {V | 0x02, V | 0x03, TRUE},   // left shift for "either shift"
      {V | 0x01, 0x03, TRUE},       // right shift, and the valid bit does not count
      {V | 0x04, V | 0x0C, TRUE},   // right control for "either control"
      {V | 0x08, V | 0x0C, TRUE},   // left control
      {V | 0x0C, V | 0x0C, TRUE},   // both
      {V, V | 0x0C, FALSE},         // control wanted, none held
      {V | 0x04, V | 0x04, TRUE},   // exactly right control
      {V | 0x08, V | 0x04, FALSE},  // only right control wanted: left is wrong
      {V | 0x24, V | 0x3C, TRUE},   // right control and right alt for both pairs
      {V | 0x04, V | 0x3C, FALSE},  // alt missing
      {V | 0x14, V | 0x0C, FALSE},  // an extra left alt
      {V | 0x40, V | 0xC0, TRUE},   // logo key
      {V | 0x100, V | 0x100, TRUE}, // menu key, no pair
  };
  for (const ShiftCase &C : Cases) {
    EXPECT_EQ(KeyMatchShiftState(C.Key, C.Wanted), C.Match)
        << std::hex << "key " << C.Key << " wanted " << C.Wanted;
  }
}

TEST_F(PostHotkeysTest, OnlyTheFirstKeyOfABurstCounts) {
  ASSERT_TRUE(sim::PushKey(Key("Del")));
  ASSERT_TRUE(sim::PushKey(Key("F8")));
  EXPECT_EQ(PostCheckHotkeys(nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(gEnterSetup);
  EXPECT_EQ(gPendingBootFlow, 0u);
  EXPECT_EQ(sim::PendingKeys(), 0u) << "F8 was thrown away";
}

TEST_F(PostHotkeysTest, F8TwiceMarksTheMessageOnceAndRequestsTheMenuEachTime) {
  for (int Press = 0; Press < 2; Press++) {
    gPendingBootFlow = 0;
    ASSERT_TRUE(sim::PushKey(Key("F8")));
    EXPECT_EQ(PostCheckHotkeys(nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(gPendingBootFlow, static_cast<UINT32>(BOOT_FLOW_BOOT_MENU));
    EXPECT_TRUE(gBootMenuMessageShown);
  }
}

TEST_F(PostHotkeysTest, ARequestPendingLeavesTheKeyboardAlone) {
  gPendingBootFlow = 7;
  ASSERT_TRUE(sim::PushKey(Key("Del")));
  EXPECT_EQ(PostCheckHotkeys(nullptr, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(gEnterSetup);
  EXPECT_EQ(sim::PendingKeys(), 1u);
}

TEST_F(PostHotkeysTest, EmptyKeyboardAndStateOnlyRecordsAreNotReady) {
  EXPECT_EQ(PostCheckHotkeys(nullptr, nullptr), EFI_NOT_READY);
  ASSERT_TRUE(sim::PushKey(Key("Shift")));
  EXPECT_EQ(PostCheckHotkeys(nullptr, nullptr), EFI_NOT_READY);
  // An unknown key is dropped and the next read finds the keyboard empty.
  ASSERT_TRUE(sim::PushKey(Key("q")));
  EXPECT_EQ(PostCheckHotkeys(nullptr, nullptr), EFI_NOT_READY);
  EXPECT_FALSE(gEnterSetup);
  EXPECT_EQ(gPendingBootFlow, 0u);
}

TEST_F(PostHotkeysTest, WithoutTheKeyCodeProtocolNothingChanges) {
  sim::ShutdownConsoles();
  EXPECT_TRUE(EFI_ERROR(PostCheckHotkeys(nullptr, nullptr)));
  EXPECT_FALSE(gEnterSetup);
  UINT8 Setup = 9;
  UINT32 Flow = 9;
  EXPECT_EQ(PostPollHotkeys(&Setup, &Flow), EFI_NOT_READY);
  EXPECT_EQ(Setup, 0);
  EXPECT_EQ(Flow, 0u);
}

// The poll ticks at 0, 0.5 and 1.0 s: a key typed at 0.7 s is seen at 1.0 s.
TEST_F(PostHotkeysTest, PollRunsEveryHalfSecondOnTheVirtualClock) {
  Play("wait 700ms\nkey F2\n");
  ASSERT_EQ(PostStartKeyPollTimer(), EFI_SUCCESS);
  EFI_EVENT First = gKeyPollTimer;
  EXPECT_EQ(PostStartKeyPollTimer(), EFI_SUCCESS);
  EXPECT_EQ(gKeyPollTimer, First) << "a running poll is kept";
  Seconds(0.95);
  EXPECT_FALSE(gEnterSetup);
  EXPECT_EQ(sim::PendingKeys(), 1u) << "typed, not yet polled";
  Seconds(0.1);
  EXPECT_TRUE(gEnterSetup);
}

TEST_F(PostHotkeysTest, FirstCheckRunsAtOnce) {
  ASSERT_TRUE(sim::PushKey(Key("Del")));
  ASSERT_EQ(PostStartKeyPollTimer(), EFI_SUCCESS);
  EXPECT_TRUE(gEnterSetup) << "no half-second wait for the first check";
}

TEST_F(PostHotkeysTest, StoppedPollReadsNoMore) {
  ASSERT_EQ(PostStartKeyPollTimer(), EFI_SUCCESS);
  size_t Open = sim::OpenEvents();
  EXPECT_EQ(PostStopKeyPoll(), EFI_SUCCESS);
  EXPECT_EQ(gKeyPollTimer, nullptr);
  EXPECT_EQ(sim::OpenEvents(), Open - 1);
  EXPECT_EQ(PostStopKeyPoll(), EFI_SUCCESS) << "stopping twice is harmless";
  ASSERT_TRUE(sim::PushKey(Key("Del")));
  Seconds(2);
  EXPECT_FALSE(gEnterSetup);
}

// Tab on the quiet-boot logo: the text view replaces it and the boot graphics
// table stops claiming the logo is on the screen.
TEST_F(PostHotkeysTest, TabOnTheLogoShowsTheTextViewAndInvalidatesTheBgrt) {
  ASSERT_EQ(sim::InstallAcpiTables(), EFI_SUCCESS);
  VOID *Image = MemAllocZeroed(64);
  ASSERT_EQ(BgrtInstall(Image, 10, 20, TRUE), EFI_SUCCESS);
  gLogoShown = TRUE;
  gPostState = POST_STATE_LOGO;
  Play("key Tab\n");
  ASSERT_EQ(PostStartKeyPollTimer(), EFI_SUCCESS);
  Seconds(0.6);
  EXPECT_FALSE(gLogoShown);
  EXPECT_EQ(gPostState, static_cast<UINTN>(POST_STATE_TEXT_VIEW));
  EXPECT_FALSE(sim::ConsoleInGraphicsMode());
  auto *Bgrt = reinterpret_cast<const EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE *>(
      sim::FindAcpiTable(EFI_ACPI_BGRT_SIGNATURE));
  ASSERT_NE(Bgrt, nullptr);
  EXPECT_EQ(Bgrt->Status & EFI_ACPI_BGRT_STATUS_DISPLAYED, 0);
  EXPECT_TRUE(sim::AcpiChecksumValid(&Bgrt->Header));
  EXPECT_FALSE(gEnterSetup);
  EXPECT_EQ(gPendingBootFlow, 0u);
  BgrtRemove();
  EXPECT_EQ(gBgrtTable, nullptr);
}

TEST_F(PostHotkeysTest, TabOnTheTextViewDoesNothing) {
  gLogoShown = FALSE;
  gPostState = POST_STATE_READY;
  ASSERT_TRUE(sim::PushKey(Key("Tab")));
  EXPECT_EQ(PostCheckHotkeys(nullptr, nullptr), EFI_NOT_READY);
  EXPECT_EQ(gPostState, static_cast<UINTN>(POST_STATE_READY));
}

class PostHotkeyBindingTest : public PostHotkeysTest {
protected:
  void SetUp() override {
    PostHotkeysTest::SetUp();
    ASSERT_EQ(sim::RuntimeInit(), EFI_SUCCESS);
    ASSERT_EQ(PlatformLibInit(nullptr, St), EFI_SUCCESS); // again, for gRT
  }
  void TearDown() override {
    BootClearHotkeys();
    sim::RuntimeShutdown();
    PostHotkeysTest::TearDown();
  }

  /// Boot#### and a Key#### that boots it with one key.
  void Bind(UINT16 Number, UINT32 Modifiers, UINT16 ScanCode, CHAR16 Char) {
    const std::vector<uint8_t> Option = {1, 0, 0, 0, 4, 0, 'x', 0, 0, 0, 0x7F, 0xFF, 4, 0};
    std::u16string BootName = u"Boot000" + std::u16string(1, static_cast<char16_t>(u'0' + Number));
    std::u16string KeyName = u"Key000" + std::u16string(1, static_cast<char16_t>(u'0' + Number));
    ASSERT_EQ(sim::PutVariable(BootName, gEfiGlobalVariableGuid, 7, Option), EFI_SUCCESS);
    UINT32 Crc = 0;
    ASSERT_EQ(Bs->CalculateCrc32(const_cast<uint8_t *>(Option.data()), Option.size(), &Crc),
              EFI_SUCCESS);
    std::vector<uint8_t> Key(KEY_OPTION_KEYS_OFFSET + 4, 0);
    const UINT32 KeyData = Modifiers | (1u << KEY_DATA_COUNT_SHIFT);
    std::memcpy(&Key[0], &KeyData, 4);
    std::memcpy(&Key[4], &Crc, 4);
    std::memcpy(&Key[8], &Number, 2);
    std::memcpy(&Key[KEY_OPTION_KEYS_OFFSET], &ScanCode, 2);
    std::memcpy(&Key[KEY_OPTION_KEYS_OFFSET + 2], &Char, 2);
    ASSERT_EQ(sim::PutVariable(KeyName, gEfiGlobalVariableGuid, 7, Key), EFI_SUCCESS);
    BootAddHotkey(reinterpret_cast<const CHAR16 *>(KeyName.c_str()));
  }
};

struct BindingCase {
  const char *Key;
  UINT32 Flow;
  UINTN Option;
};

// Key0001: F11 alone boots option 1; Key0002: Ctrl+F12 (either Ctrl) boots option 2.
TEST_F(PostHotkeyBindingTest, ScriptedKeyBootsItsBindingsOption) {
  Bind(1, 0, SCAN_F11, 0);
  Bind(2, KEY_DATA_CONTROL, SCAN_F12, 0);
  ASSERT_EQ(gBootHotkeyCount, 2u);
  const BindingCase Cases[] = {
      {"F11", BOOT_FLOW_HOTKEY_OPTION, 1},
      {"LCtrl+F12", BOOT_FLOW_HOTKEY_OPTION, 2},
      {"RCtrl+F12", BOOT_FLOW_HOTKEY_OPTION, 2},
      {"F12", 0, (UINTN)-1},
      {"Ctrl+F11", 0, (UINTN)-1},
      {"Alt+F12", 0, (UINTN)-1},
  };
  for (const BindingCase &C : Cases) {
    SCOPED_TRACE(C.Key);
    gPendingBootFlow = 0;
    gHotkeyOption = (UINTN)-1;
    Play(std::string("key ") + C.Key + "\n");
    ASSERT_EQ(PostStartKeyPollTimer(), EFI_SUCCESS);
    Seconds(0.6);
    PostStopKeyPoll();
    EXPECT_EQ(gPendingBootFlow, C.Flow);
    EXPECT_EQ(gHotkeyOption, C.Option);
    EXPECT_FALSE(gEnterSetup);
  }
}

EFI_STATUS CheckerFlow(IN BOOT_FLOW_ENTRY *Row) {
  (VOID) Row;
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI DeclinesEverything(UINT16, CHAR16, UINT32, BOOT_FLOW_CALLBACK *) {
  return FALSE;
}

// Takes 'z' but hands back no callback: that is no acceptance.
BOOLEAN EFIAPI TakesZWithoutCallback(UINT16, CHAR16 Char, UINT32, BOOT_FLOW_CALLBACK *) {
  return Char == u'z';
}

BOOLEAN EFIAPI TakesZ(UINT16, CHAR16 Char, UINT32, BOOT_FLOW_CALLBACK *Callback) {
  if (Char != u'z') {
    return FALSE;
  }
  *Callback = CheckerFlow;
  return TRUE;
}

TEST_F(PostHotkeysTest, PlatformCheckerThatTakesTheKeyRequestsItsFlow) {
  POST_HOTKEY_CHECKER Checkers[] = {DeclinesEverything, TakesZWithoutCallback, TakesZ, nullptr};
  gHotkeyCheckers = Checkers;
  ASSERT_TRUE(sim::PushKey(Key("y")));
  EXPECT_EQ(PostCheckHotkeys(nullptr, nullptr), EFI_NOT_READY);
  EXPECT_EQ(gPendingBootFlow, 0u);
  ASSERT_TRUE(sim::PushKey(Key("z")));
  EXPECT_EQ(PostCheckHotkeys(nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(gPendingBootFlow, static_cast<UINT32>(BOOT_FLOW_HOTKEY_CHECKER));
  const BOOT_FLOW_ENTRY *Row = gBootFlowTable;
  while (Row->Flow != BOOT_FLOW_HOTKEY_CHECKER && Row->Flow != BOOT_FLOW_TABLE_END) {
    Row++;
  }
  ASSERT_EQ(Row->Flow, BOOT_FLOW_HOTKEY_CHECKER);
  EXPECT_EQ(Row->Callback, CheckerFlow) << "flow 0x1005 runs the checker's callback";
  gHotkeyCheckers = nullptr;
}

TEST_F(PostHotkeysTest, PostServicesPollAndStop) {
  EXPECT_EQ(PostSvcInstall(), EFI_NOT_FOUND) << "no password policy on this board";
  ORN_POST_SERVICES_PROTOCOL *Services = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gOrnPostServicesProtocolGuid, nullptr,
                               reinterpret_cast<VOID **>(&Services)),
            EFI_SUCCESS);
  UINT8 Setup = 9;
  UINT32 Flow = 9;
  EXPECT_EQ(Services->PollHotkeys(&Setup, &Flow), EFI_NOT_READY);
  EXPECT_EQ(Setup, 0);
  EXPECT_EQ(Flow, 0u);
  EXPECT_EQ(Services->PollHotkeys(nullptr, &Flow), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Services->PollHotkeys(&Setup, nullptr), EFI_INVALID_PARAMETER);
  ASSERT_TRUE(sim::PushKey(Key("F8")));
  EXPECT_EQ(Services->PollHotkeys(&Setup, &Flow), EFI_SUCCESS);
  EXPECT_EQ(Setup, 0);
  EXPECT_EQ(Flow, static_cast<UINT32>(BOOT_FLOW_BOOT_MENU));

  ASSERT_EQ(PostStartKeyPollTimer(), EFI_SUCCESS);
  EXPECT_EQ(Services->StopKeyPoll(), EFI_SUCCESS);
  EXPECT_EQ(gKeyPollTimer, nullptr);
}

struct FakeKeyHook {
  ORN_POST_KEY_HOOK_PROTOCOL Protocol;
  UINTN Calls = 0;
  UINTN Flags = 99;
};

FakeKeyHook mKeyHook;

EFI_STATUS EFIAPI KeyHookReserved(ORN_POST_KEY_HOOK_PROTOCOL *) {
  return EFI_DEVICE_ERROR;
}

EFI_STATUS EFIAPI KeyHookCheck(ORN_POST_KEY_HOOK_PROTOCOL *This, UINTN Flags) {
  EXPECT_EQ(This, &mKeyHook.Protocol);
  mKeyHook.Calls++;
  mKeyHook.Flags = Flags;
  return EFI_ABORTED;
}

TEST_F(PostHotkeysTest, ExtraKeysCallTheOtherDriversCheck) {
  EXPECT_EQ(PostCheckExtraKeys(nullptr, nullptr), EFI_NOT_FOUND);
  mKeyHook.Protocol = {KeyHookReserved, KeyHookCheck};
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &gOrnPostKeyHookProtocolGuid,
                                         EFI_NATIVE_INTERFACE, &mKeyHook.Protocol),
            EFI_SUCCESS);
  EXPECT_EQ(PostCheckExtraKeys(nullptr, nullptr), EFI_ABORTED);
  EXPECT_EQ(mKeyHook.Calls, 1u);
  EXPECT_EQ(mKeyHook.Flags, 0u);
}

TEST_F(PostHotkeysTest, CancelTimerClosesTheBootDelayTimer) {
  EXPECT_EQ(PostCancelTimer(), EFI_SUCCESS) << "nothing held";
  size_t Before = sim::OpenEvents();
  ASSERT_EQ(Bs->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &gBootDelayTimer),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->SetTimer(gBootDelayTimer, TimerRelative, 10000000), EFI_SUCCESS);
  EXPECT_EQ(PostCancelTimer(), EFI_SUCCESS);
  EXPECT_EQ(gBootDelayTimer, nullptr);
  EXPECT_EQ(sim::OpenEvents(), Before);
}

} // namespace
