// Setup and boot passwords on the hosted console, driven by key scripts: the
// set mask, the access levels and SystemAccess, the boot and setup-entry
// prompts, Esc, the field's limits, the three-wrong-then-halt rule, the
// policy switch, and the POST UI override's pieces (its whole-prompt answer
// is never taken as a level).
#include "boot/security/Passwords.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "boot/post/PostHotkeys.h"
#include "boot/post/PostManager.h"
#include "boot/post/PostUiOverride.h"
#include "engine/HiiHelpers.h"
#include "engine/Hooks.h"
#include "engine/ui/Password.h"
#include "engine/ui/TextScreen.h"
#include "sim/board/Rng.h"
#include "sim/console/Console.h"
#include "sim/hii/Hii.h"
#include "sim/hii/PackageBuilder.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/ControlFixture.h"

namespace {

constexpr EFI_GUID kStringsGuid = {0x6A1D0E52, 0x3B7C, 0x4E19, {9, 8, 7, 6, 5, 4, 3, 2}};
constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

std::vector<std::u16string> mOverrideCalls;
std::u16string mOverrideText;
UINTN mOverridePromptCalls = 0;

EFI_STATUS EFIAPI FakeSetEngineData(UINTN, BOOLEAN, VOID *, VOID *) {
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI FakeSetImage(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI FakeDrawBox(UINT16 TitleId, UINTN, UINTN *Column, UINTN *Row) {
  mOverrideCalls.push_back(u"box " + sim::Utf8ToUtf16(std::to_string(TitleId)));
  *Column = 10;
  *Row = 10;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI FakeReadText(CHAR16 *Buffer, UINTN MaxChars, UINTN, UINTN, UINTN) {
  mOverrideCalls.push_back(u"read");
  // An override that writes past the field must still leave a bounded text.
  for (UINTN I = 0; I <= MaxChars && I < mOverrideText.size(); I++) {
    Buffer[I] = mOverrideText[I];
  }
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI FakeShowError(UINTN, UINT16 Id, UINTN, UINTN, BOOLEAN Wait) {
  mOverrideCalls.push_back(u"error " + sim::Utf8ToUtf16(std::to_string(Id)) +
                           (Wait ? u" wait" : u""));
  return EFI_SUCCESS;
}
UINT32 EFIAPI FakeWholePrompt(UINTN, UINTN *, UINTN) {
  mOverridePromptCalls++;
  return PWD_LEVEL_ADMIN;
}

class PasswordPromptTest : public support::PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(text_ui_test::TextUiOpenScreen());
    ASSERT_EQ(HiiLocateProtocols(), EFI_SUCCESS);
    std::vector<uint8_t> List = sim::BuildPackageList(
        kStringsGuid,
        {sim::BuildStringPackage("en-US", {{19, u"Enter Password"}, {20, u"Invalid Password"}})});
    ASSERT_EQ(gHiiDatabase->NewPackageList(gHiiDatabase,
                                           (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(),
                                           nullptr, &gEngineHiiHandle),
              EFI_SUCCESS);
    ASSERT_EQ(sim::InstallRng(), EFI_SUCCESS);
    HookSetTable(nullptr);
    // A prompt that waits for a key the script never types ends the run, not the test host.
    sim::SetTimeLimit(600ull * 10000000);
    gPasswordHashIterations = 1000;
    gAccessLevel = 0;
    mOverrideCalls.clear();
    mOverrideText.clear();
    mOverridePromptCalls = 0;
  }

  void TearDown() override {
    if (OverrideHandle != nullptr) {
      Bs->UninstallProtocolInterface(OverrideHandle, &gOrnPostUiOverrideProtocolGuid, &Override);
    }
    gPostUiOverride = nullptr;
    gPasswordPolicy = nullptr;
    gAccessLevel = 0;
    gPasswordHashIterations = PWD_HASH_DEFAULT_ITERATIONS;
    sim::ClearInputScript();
    sim::UninstallRng();
    gHiiDatabase->RemovePackageList(gHiiDatabase, gEngineHiiHandle);
    gEngineHiiHandle = nullptr;
    ScreenFreeBuffers();
    sim::ShutdownConsoles();
    PlatformTest::TearDown();
  }

  /// Writes ORNHLXSetup with the stored forms of the given passwords (empty: not set).
  static void StorePasswords(const std::u16string &User, const std::u16string &Admin) {
    std::vector<uint8_t> Variable(sizeof(PASSWORD_VARIABLE), 0);
    PutField(Variable, 0, User);
    PutField(Variable, PASSWORD_FIELD_SIZE, Admin);
    ASSERT_EQ(sim::PutVariable(u"ORNHLXSetup", gOrnPasswordVariableGuid, kNvBs, Variable),
              EFI_SUCCESS);
  }

  static void PutField(std::vector<uint8_t> &Variable, size_t Offset, const std::u16string &Text) {
    if (Text.empty()) {
      return;
    }
    CHAR16 Typed[PASSWORD_FIELD_CHARS] = {};
    std::memcpy(Typed, Text.data(), std::min<size_t>(Text.size(), PASSWORD_FIELD_CHARS) * 2);
    CHAR16 *Stored = PwdEncode(Typed, PASSWORD_FIELD_SIZE);
    ASSERT_NE(Stored, nullptr);
    std::memcpy(Variable.data() + Offset, Stored, PASSWORD_FIELD_SIZE);
    FreeAndNull(&Stored);
  }

  /// Plays keys; the prompt drains the keyboard and resets it when it opens,
  /// so the keys come a little later, as a person would type them.
  static void Keys(const std::string &Lines) {
    std::string Error;
    ASSERT_TRUE(sim::LoadInputScript("wait 100ms\n" + Lines, &Error)) << Error;
  }

  static std::vector<uint8_t> SystemAccess() {
    std::vector<uint8_t> Data;
    sim::GetVariableData(u"SystemAccess", gOrnSystemAccessVariableGuid, &Data);
    return Data;
  }

  void InstallOverride() {
    Override.SetEngineData = FakeSetEngineData;
    Override.SetImage = FakeSetImage;
    Override.DrawPasswordBox = FakeDrawBox;
    Override.ReadPasswordText = FakeReadText;
    Override.ShowPasswordError = FakeShowError;
    Override.PasswordPrompt = FakeWholePrompt;
    ASSERT_EQ(Bs->InstallProtocolInterface(&OverrideHandle, &gOrnPostUiOverrideProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &Override),
              EFI_SUCCESS);
  }

  /// Runs a hook that must stop the machine; true when the boot ended halted.
  static bool Halts(EFI_STATUS(EFIAPI *Hook)(VOID)) {
    try {
      Hook();
    } catch (const sim::BootEnded &Ended) {
      return Ended.What == sim::BootEnded::Halted;
    }
    return false;
  }

  ORN_POST_UI_OVERRIDE_PROTOCOL Override = {};
  EFI_HANDLE OverrideHandle = nullptr;
};

TEST_F(PasswordPromptTest, SetMaskReadsBothFields) {
  EXPECT_EQ(PwdGetSetMask(), 0u) << "no variable";
  struct Case {
    std::u16string User, Admin;
    UINT32 Mask;
  };
  const Case Cases[] = {{u"", u"", 0}, {u"boot", u"", 1}, {u"", u"setup", 2}, {u"a", u"b", 3}};
  for (const Case &C : Cases) {
    StorePasswords(C.User, C.Admin);
    EXPECT_EQ(PwdGetSetMask(), C.Mask);
  }
  // A short variable sets nothing.
  ASSERT_EQ(sim::PutVariable(u"ORNHLXSetup", gOrnPasswordVariableGuid, kNvBs,
                             std::vector<uint8_t>(80, 0xA7)),
            EFI_SUCCESS);
  EXPECT_EQ(PwdGetSetMask(), 0u);
}

TEST_F(PasswordPromptTest, AccessLevelsAreTheEnginesOnly) {
  EXPECT_EQ(PwdSetAccessLevel(PWD_LEVEL_USER), EFI_SUCCESS);
  EXPECT_EQ(gAccessLevel, 1u);
  EXPECT_EQ(SystemAccess(), std::vector<uint8_t>({1}));
  EXPECT_EQ(PwdSetAccessLevel(PWD_LEVEL_ADMIN), EFI_SUCCESS);
  EXPECT_EQ(SystemAccess(), std::vector<uint8_t>({0}));
  for (UINT32 Bad : {3u, 0xFFu, 0x80000002u}) {
    EXPECT_EQ(PwdSetAccessLevel(Bad), EFI_INVALID_PARAMETER);
    EXPECT_EQ(gAccessLevel, 2u);
  }
  UINT32 Attributes = 0;
  std::vector<uint8_t> Data;
  ASSERT_TRUE(
      sim::GetVariableData(u"SystemAccess", gOrnSystemAccessVariableGuid, &Data, &Attributes));
  EXPECT_EQ(Attributes, (UINT32)EFI_VARIABLE_BOOTSERVICE_ACCESS);
}

TEST_F(PasswordPromptTest, BootPromptGrantsTheLevelOfThePasswordTyped) {
  struct Case {
    std::u16string User, Admin;
    std::string Typed;
    UINT32 Level;
  };
  const Case Cases[] = {
      // Without an administrator password the user password holder is the administrator.
      {u"boot", u"", "BOOT", PWD_LEVEL_ADMIN},
      {u"boot", u"setup", "boot", PWD_LEVEL_USER},
      {u"boot", u"setup", "SeTuP", PWD_LEVEL_ADMIN},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Typed);
    gAccessLevel = 0;
    StorePasswords(C.User, C.Admin);
    Keys("type " + C.Typed + "\\n\n");
    EXPECT_EQ(PwdCheckAtBoot() & 0xFF, 1u);
    EXPECT_EQ(gAccessLevel, C.Level);
    EXPECT_EQ(SystemAccess(), std::vector<uint8_t>({(uint8_t)(C.Level == 1)}));
    EXPECT_TRUE(sim::InputScriptFinished());
  }
  // Once a level is granted neither prompt asks again.
  EXPECT_EQ(PwdCheckAtBoot(), EFI_SUCCESS);
  EXPECT_EQ(PwdCheckAtSetupEntry(), EFI_SUCCESS);
}

TEST_F(PasswordPromptTest, BoxAndMaskedFieldAreDrawnAndTheScreenComesBack) {
  StorePasswords(u"boot", u"");
  ScreenDrawString(0, 0, u"POST line", 0x07);
  ScreenMarkDirty(0, 0);
  ScreenFlush();
  // Look at the screen while three characters are typed.
  Keys("type abc\nwait 200ms\nlog shot\nkeys Backspace Backspace Backspace\ntype boot\\n\n");
  std::string Seen;
  int Sink = sim::AddLogSink([&](const std::string &Category, const std::string &Line) {
    if (Category == "script" && Line == "shot") {
      Seen = sim::TextScreenString();
    }
  });
  EXPECT_EQ(PwdCheckAtBoot() & 0xFF, 1u);
  sim::RemoveLogSink(Sink);
  EXPECT_NE(Seen.find("Enter Password"), std::string::npos) << Seen;
  EXPECT_NE(Seen.find("***"), std::string::npos) << Seen;
  EXPECT_EQ(Seen.find("abc"), std::string::npos) << "the typed text is never shown";
  EXPECT_FALSE(sim::TextScreenContains("Enter Password"));
  // The field lies inside the frame, a blank from either side of it.
  std::istringstream Rows(Seen);
  std::string Row;
  while (std::getline(Rows, Row) && Row.find("***") == std::string::npos) {
  }
  const std::string Bar = "\u2502";
  size_t LeftBar = Row.find(Bar), RightBar = Row.rfind(Bar);
  ASSERT_NE(LeftBar, std::string::npos) << Seen;
  ASSERT_NE(RightBar, LeftBar) << "the field covers the right frame:\n" << Seen;
  EXPECT_EQ(Row.substr(LeftBar + Bar.size(), 2), " *") << Row;
  EXPECT_EQ(Row[RightBar - 1], ' ') << Row;
}

TEST_F(PasswordPromptTest, BoxSwitchesTheConsoleToTheEnginesGeometryAndKeepsTheFieldLeft) {
  // The engine lays out 100 x 31; the console still shows 80 x 25.
  ScreenSetGeometry(100, 31);
  UINTN Column = 0, Row = 0;
  // A 6-character field under "Enter Password": the title makes the box 20 wide.
  ASSERT_EQ(PwdDrawBox(19, 6, &Column, &Row), EFI_SUCCESS);
  EXPECT_EQ(sim::TextColumns(), 100u) << "the console follows the engine";
  EXPECT_EQ(sim::TextRows(), 31u);
  EXPECT_EQ(gScreenColumns, 100u);
  UINTN Left = (100 - 20 - 2) / 2;
  EXPECT_EQ(Column, Left + 2) << "the field starts under the title";
  EXPECT_EQ(Row, (31 - 5) / 2 + 2);
}

TEST_F(PasswordPromptTest, OnlyAnAdministratorPasswordAsksAtSetupEntryNotAtBoot) {
  StorePasswords(u"", u"setup");
  EXPECT_EQ(PwdCheckAtBoot(), EFI_SUCCESS);
  EXPECT_EQ(gAccessLevel, 0u);
  Keys("type setup\\n\n");
  EXPECT_EQ(PwdCheckAtSetupEntry() & 0xFF, 1u);
  EXPECT_EQ(gAccessLevel, 2u);
}

TEST_F(PasswordPromptTest, NoAdministratorPasswordEntersSetupAsAdministrator) {
  EXPECT_EQ(PwdCheckAtSetupEntry() & 0xFF, 0u);
  EXPECT_EQ(gAccessLevel, 2u);
  EXPECT_EQ(SystemAccess(), std::vector<uint8_t>({0}));
}

TEST_F(PasswordPromptTest, EscStartsAgainWithoutUsingAnAttempt) {
  StorePasswords(u"boot", u"");
  // Two wrong entries (each error waits for Enter), Esc twice, then the right one.
  Keys("type x\\n\nkey Enter\ntype y\\n\nkey Enter\ntype zz\nkey Esc\nkey Esc\ntype boot\\n\n");
  UINTN Attempts = PWD_PROMPT_ATTEMPTS;
  EXPECT_EQ(PwdPrompt(PWD_MODE_BOOT, &Attempts), (UINT32)PWD_LEVEL_ADMIN);
  EXPECT_EQ(Attempts, 1u);
}

TEST_F(PasswordPromptTest, FieldTakesTwentyCharactersAndBackspaceAtEmptyDoesNothing) {
  StorePasswords(u"abcdefghijklmnopqrst", u"");
  Keys("keys Backspace Backspace\ntype abcdefghijklmnopqrstuvwxy\\n\n");
  EXPECT_EQ(PwdCheckAtBoot() & 0xFF, 1u);
}

TEST_F(PasswordPromptTest, ThreeWrongEntriesStopTheMachine) {
  StorePasswords(u"boot", u"");
  Keys("type one\\n\nkey Enter\ntype two\\n\nkey Enter\ntype three\\n\n");
  std::vector<std::string> Codes;
  EXPECT_TRUE(Halts(PwdCheckAtBoot));
  EXPECT_EQ(gAccessLevel, 0u);
  EXPECT_TRUE(SystemAccess().empty());
}

VOID EFIAPI PromptFromNotification(EFI_EVENT, VOID *Context) {
  try {
    PwdCheckAtBoot();
  } catch (const sim::BootEnded &Ended) {
    *static_cast<sim::BootEnded::Kind *>(Context) = Ended.What;
  }
}

// The boot prompt runs from the console arrival's notification, where a wait
// for a key is refused: the stop must still wait for keys, not poll until
// the run's time limit, and it shows why the machine stopped.
TEST_F(PasswordPromptTest, ThreeWrongEntriesInANotificationStopTheMachineWaitingForKeys) {
  StorePasswords(u"boot", u"");
  // The right password, typed at the stopped machine, is read and dropped.
  Keys("type one\\n\nkey Enter\ntype two\\n\nkey Enter\ntype three\\n\nwait 200ms\nlog shot\n"
       "type boot\\n\n");
  std::string Seen;
  int Sink = sim::AddLogSink([&](const std::string &Category, const std::string &Line) {
    if (Category == "script" && Line == "shot") {
      Seen = sim::TextScreenString();
    }
  });
  sim::BootEnded::Kind Ended = sim::BootEnded::Booted;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(
      Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PromptFromNotification, &Ended, &Event),
      EFI_SUCCESS);
  ASSERT_EQ(Bs->SignalEvent(Event), EFI_SUCCESS);
  Bs->RestoreTPL(Bs->RaiseTPL(TPL_HIGH_LEVEL));
  Bs->CloseEvent(Event);
  sim::RemoveLogSink(Sink);
  EXPECT_EQ(Ended, sim::BootEnded::Halted) << "not the time limit";
  EXPECT_TRUE(sim::InputScriptFinished()) << "the stopped machine reads the keys";
  EXPECT_EQ(gAccessLevel, 0u);
  EXPECT_TRUE(SystemAccess().empty());
  EXPECT_NE(Seen.find("Enter Password"), std::string::npos) << Seen;
  EXPECT_NE(Seen.find("Invalid Password"), std::string::npos) << Seen;
}

TEST_F(PasswordPromptTest, WrongCurrentEntriesAtSetupEntryAlsoStopTheMachine) {
  StorePasswords(u"boot", u"setup");
  Keys("type boot1\\n\nkey Enter\ntype setup1\\n\nkey Enter\ntype x\\n\n");
  EXPECT_TRUE(Halts(PwdCheckAtSetupEntry));
  EXPECT_EQ(gAccessLevel, 0u);
}

TEST_F(PasswordPromptTest, OlderFormsAreAcceptedOnceAndStoredAsAHashAtOnce) {
  // The user's field in plain upper case, the administrator's in the older encoding.
  std::vector<uint8_t> Variable(sizeof(PASSWORD_VARIABLE), 0);
  const std::u16string User = u"BOOT", Admin = u"SETUP";
  std::memcpy(Variable.data(), User.data(), User.size() * 2);
  for (size_t J = 1; J <= PASSWORD_FIELD_CHARS; J++) {
    uint16_t C = J - 1 < Admin.size() ? (uint16_t)Admin[J - 1] : 0;
    C ^= (uint16_t)(J * PWD_ENCODING_CONSTANT);
    std::memcpy(Variable.data() + PASSWORD_FIELD_SIZE + 2 * (J - 1), &C, 2);
  }
  Variable[80] = 2;
  ASSERT_EQ(sim::PutVariable(u"ORNHLXSetup", gOrnPasswordVariableGuid, kNvBs, Variable),
            EFI_SUCCESS);
  EXPECT_EQ(PwdGetSetMask(), 3u);
  Keys("type boot\\n\n");
  EXPECT_EQ(PwdCheckAtBoot() & 0xFF, 1u);
  EXPECT_EQ(gAccessLevel, (UINT32)PWD_LEVEL_USER);
  std::vector<uint8_t> Stored;
  ASSERT_TRUE(sim::GetVariableData(u"ORNHLXSetup", gOrnPasswordVariableGuid, &Stored));
  ASSERT_EQ(Stored.size(), sizeof(PASSWORD_VARIABLE));
  EXPECT_TRUE(PwdFieldIsHash(Stored.data(), PASSWORD_FIELD_SIZE)) << "no plain text is left";
  EXPECT_TRUE(PwdVerifyField(Stored.data(), PASSWORD_FIELD_SIZE, u"Boot"));
  EXPECT_TRUE(std::equal(Stored.begin() + PASSWORD_FIELD_SIZE, Stored.end(),
                         Variable.begin() + PASSWORD_FIELD_SIZE))
      << "the other field and the logo byte stay as they were";
  EXPECT_EQ(PwdCheckTyped(u"setup"), (UINT32)PWD_LEVEL_ADMIN);
}

TEST_F(PasswordPromptTest, AFieldInNoKnownFormCountsAsNotSet) {
  std::vector<uint8_t> Variable(sizeof(PASSWORD_VARIABLE), 0);
  const std::u16string Lower = u"boot"; // the plain form is upper case only
  std::memcpy(Variable.data(), Lower.data(), Lower.size() * 2);
  Variable[PASSWORD_FIELD_SIZE] = PWD_HASH_MARKER; // a hash of no scheme this system knows
  Variable[PASSWORD_FIELD_SIZE + 1] = 0x7F;
  ASSERT_EQ(sim::PutVariable(u"ORNHLXSetup", gOrnPasswordVariableGuid, kNvBs, Variable),
            EFI_SUCCESS);
  EXPECT_EQ(PwdGetSetMask(), 0u) << "nobody could give these, so they must not close the machine";
  EXPECT_EQ(PwdCheckAtBoot() & 0xFF, 0u) << "no prompt";
  EXPECT_EQ(PwdCheckTyped(u"boot"), (UINT32)PWD_LEVEL_NONE);
}

TEST_F(PasswordPromptTest, PolicyDecidesWhetherTheBootPromptRuns) {
  StorePasswords(u"boot", u"");
  UINT8 Policy[70] = {};
  gPasswordPolicy = Policy;
  Policy[0] = 1; // prompting is the policy's to switch off, and it is off
  EXPECT_EQ(PwdCheckUserPsw() & 0xFF, 0u);
  EXPECT_EQ(gAccessLevel, 0u);
  // CheckUserPSW asks for it anyway; so do a policy byte 0 of 0 and byte 69 of 1.
  ASSERT_EQ(sim::PutVariable(u"CheckUserPSW", gOrnCheckUserPswVariableGuid, kNvBs, {1}),
            EFI_SUCCESS);
  Keys("type boot\\n\n");
  EXPECT_EQ(PwdCheckUserPsw() & 0xFF, 1u);
  EXPECT_EQ(gAccessLevel, 2u);
  // Without a policy record the prompt runs: an unknown policy does not open the machine.
  gAccessLevel = 0;
  gPasswordPolicy = nullptr;
  ASSERT_EQ(sim::PutVariable(u"CheckUserPSW", gOrnCheckUserPswVariableGuid, kNvBs, {0}),
            EFI_SUCCESS);
  Keys("type boot\\n\n");
  EXPECT_EQ(PwdCheckUserPsw() & 0xFF, 1u);
}

TEST_F(PasswordPromptTest, OverrideDrawsAndReadsButTheLevelComesFromTheHashes) {
  StorePasswords(u"boot", u"setup");
  InstallOverride();
  mOverrideText = u"boot";
  EXPECT_EQ(PwdCheckAtBoot() & 0xFF, 1u);
  EXPECT_EQ(gAccessLevel, 1u) << "the override's own answer (administrator) is not taken";
  EXPECT_EQ(mOverridePromptCalls, 0u);
  EXPECT_EQ(mOverrideCalls, (std::vector<std::u16string>{u"box 19", u"read"}));

  // Text the hashes do not know never grants a level, whatever the override says.
  gAccessLevel = 0;
  mOverrideCalls.clear();
  mOverrideText = u"anything";
  EXPECT_TRUE(Halts(PwdCheckAtSetupEntry));
  EXPECT_EQ(gAccessLevel, 0u);
  EXPECT_EQ(mOverrideCalls,
            (std::vector<std::u16string>{u"box 19", u"read", u"error 20 wait", u"read",
                                         u"error 20 wait", u"read", u"error 20", u"error 20"}));
  // A text longer than the field is cut at the field.
  mOverrideText = u"setupsetupsetupsetupX";
  CHAR16 Buffer[PWD_PROMPT_CHARS + 1];
  EXPECT_EQ(PwdReadText(Buffer, PWD_PROMPT_CHARS, 0, 0), EFI_SUCCESS);
  EXPECT_EQ(Buffer[PWD_PROMPT_CHARS], 0);
}

} // namespace
