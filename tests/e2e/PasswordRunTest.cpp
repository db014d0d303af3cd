// Passwords on the default board, run as a person would run orn-board: the
// administrator password asked when DEL is pressed at POST, the user
// password asked before anything boots, and a locked SATA disk unlocked at
// POST and frozen at the first boot attempt. The stored hashes are built here
// from their documented layout, not by the driver, so a driver that stored
// or checked them differently fails.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/board/AtaSecurity.h"
#include "sim/core/SimCore.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/BoardRunFixture.h"
#include "tests/support/StoredPassword.h"
#include "tests/support/Files.h"

namespace {

namespace fs = std::filesystem;

using e2e_test::kNvBsRt;

using e2e_test::kCheckUserPswGuid;
using e2e_test::kPasswordVariableGuid;
using e2e_test::StoredField;
constexpr size_t kVariableSize = e2e_test::kPasswordVariableSize;
constexpr size_t kUserOffset = 0;
constexpr size_t kAdminOffset = 40;

// The prompts' texts, as the board shows them in its first language.
const char *const kEnterPassword = "Enter Password";
const char *const kInvalidPassword = "Invalid Password";
const char *const kEnterDiskPassword = "Enter User password:";

struct BoardRun {
  int ExitCode = -1;
  std::string Log;

  bool Has(const std::string &Part) const { return Log.find(Part) != std::string::npos; }
  size_t At(const std::string &Part) const { return Log.find(Part); }
};

class PasswordRun : public e2e_test::BoardRunTest {
protected:
  void SetUp() override {
    BoardRunTest::SetUp();
    sim::ResetAtaDrives();
  }
  void TearDown() override {
    sim::ResetAtaDrives();
    BoardRunTest::TearDown();
  }

  /// One power-on of orn-board headless, playing Script, until the board's
  /// time reaches Until (a prompt nobody answers must not hold the test).
  BoardRun Boot(const std::string &Script, const std::string &Until = "120s") {
    e2e_test::BoardRun Run = BoardRunTest::Boot(Script.empty() ? "" : KeysOption(Script), Until);
    BoardRun Result;
    Result.ExitCode = Run.ExitCode;
    Result.Log = Run.Log;
    return Result;
  }

  /// ORNHLXSetup with the given stored fields (empty: not set).
  void StorePasswords(const std::vector<uint8_t> &User, const std::vector<uint8_t> &Admin) {
    std::vector<uint8_t> Variable(kVariableSize, 0);
    std::copy(User.begin(), User.end(), Variable.begin() + kUserOffset);
    std::copy(Admin.begin(), Admin.end(), Variable.begin() + kAdminOffset);
    PrepareStore([&] {
      ASSERT_EQ(sim::PutVariable(u"ORNHLXSetup", kPasswordVariableGuid, kNvBsRt, Variable),
                EFI_SUCCESS);
    });
  }
};

/// Keys answering a password prompt: each entry waits for the prompt (or for
/// the error of the entry before, which Enter dismisses), then is typed.
std::string Answers(const char *Prompt, const std::vector<std::string> &Entries) {
  std::string Script = std::string("wait-text ") + Prompt + "\nwait 200ms\n";
  for (size_t I = 0; I < Entries.size(); I++) {
    if (I > 0) {
      Script += std::string("wait-text ") + kInvalidPassword + "\nkey Enter\n";
    }
    Script += "type " + Entries[I] + "\\n\n";
  }
  return Script;
}

// ---- the administrator password at setup entry ----------------------------------------

struct SetupEntryCase {
  const char *Name;
  std::vector<std::string> Typed; // entries at the prompt; none: no key at POST
  bool Halts;                     // else setup is requested (or, without keys, nothing)
};

// Setup entry is prepared (HOOK_ENTER_SETUP) when the boot menu opens; its
// "Enter Setup" item then requests setup.
void PrintTo(const SetupEntryCase &Case, std::ostream *Out) {
  *Out << Case.Name;
}

class AdminPasswordRun : public PasswordRun,
                         public ::testing::WithParamInterface<SetupEntryCase> {};

TEST_P(AdminPasswordRun, GuardsSetupButNotTheBoot) {
  const SetupEntryCase &Case = GetParam();
  ASSERT_EQ(Boot("").ExitCode, 0);
  // One thousand iterations, the fewest the tag holds: the check must take
  // the count from the field, not from the driver's setting for new hashes.
  StorePasswords({}, StoredField("Adm1n-Pw", 1, 0x30));
  std::string Script;
  if (!Case.Typed.empty()) {
    Script = "key F8\n" + Answers(kEnterPassword, Case.Typed);
    // After the last wrong entry the right one must not open anything.
    Script +=
        Case.Halts ? "wait 1s\ntype adm1n-pw\\n\n" : "wait 4s\nkeys Down Enter\nwait 4s\nhalt\n";
  }
  BoardRun Run = Boot(Script);
  EXPECT_FALSE(Run.Has("text not seen")) << Run.Log;
  if (Case.Halts) {
    EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
    EXPECT_TRUE(Run.Has("halted (waiting with nothing to wake)")) << Run.Log;
    EXPECT_FALSE(Run.Has("SetVariable SystemAccess")) << Run.Log;
    EXPECT_FALSE(Run.Has(e2e_test::kSetupShown)) << Run.Log;
    EXPECT_FALSE(Run.Has("boot: os-loader")) << "a halted board boots nothing";
  } else if (Case.Typed.empty()) {
    EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
    EXPECT_FALSE(Run.Has("SetVariable SystemAccess")) << "no prompt without a key";
    EXPECT_TRUE(Run.Has("boot: os-loader")) << Run.Log;
  } else {
    // The administrator's level is recorded before the menu opens; its
    // "Enter Setup" opens setup, which holds the screen until the script ends.
    EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
    ASSERT_TRUE(Run.Has("SetVariable SystemAccess")) << Run.Log;
    ASSERT_TRUE(Run.Has(e2e_test::kListPopupShown)) << Run.Log;
    EXPECT_LT(Run.At("SetVariable SystemAccess"), Run.At(e2e_test::kListPopupShown));
    EXPECT_TRUE(Run.Has(e2e_test::kSetupPagesOpened)) << Run.Log;
    EXPECT_FALSE(Run.Has("boot: os-loader")) << Run.Log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdminPasswordRun,
    ::testing::Values(
        SetupEntryCase{"NoKeyBootsWithoutAPrompt", {}, false},
        // Typed in another case: the stored hash is of the upper-case text.
        SetupEntryCase{"RightPasswordEntersSetup", {"adm1n-pw"}, false},
        SetupEntryCase{"TwoWrongThenRightEntersSetup", {"wrong", "Adm1n-P", "ADM1N-PW"}, false},
        SetupEntryCase{"ThreeWrongHaltTheBoard", {"wrong", "adm1n-pw2", "Adm1n-Pw "}, true}),
    [](const ::testing::TestParamInfo<SetupEntryCase> &Info) { return Info.param.Name; });

// DEL at POST: the handshake hands over to the setup entry, which asks the
// administrator password before setup opens.
TEST_F(PasswordRun, DelAtPostAsksTheAdministratorPassword) {
  ASSERT_EQ(Boot("").ExitCode, 0);
  StorePasswords({}, StoredField("Adm1n-Pw", 1, 0x30));
  BoardRun Run = Boot("key Del\n" + Answers(kEnterPassword, {"x", "y", "z"}));
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  EXPECT_FALSE(Run.Has(e2e_test::kSetupPagesOpened)) << Run.Log;
}

// orn-board --set-password, as the README gives it: the password read from
// standard input guards setup and is stored only as its hash; three wrong
// entries stop the board, and its log says why; an empty line clears it.
TEST_F(PasswordRun, TheSetPasswordOptionGuardsSetupUntilCleared) {
  ASSERT_EQ(Boot("").ExitCode, 0);
  auto SetAdmin = [&](const std::string &Line, std::string *Said) {
    fs::path Out = Dir / "set.txt";
    std::string Command = "printf '" + Line + "\\n' | " + std::string(ORN_BOARD_EXE) + " --state " +
                          (Dir / "state").string() + " --set-password admin >" + Out.string() +
                          " 2>&1";
    int Status = std::system(Command.c_str());
    *Said = support::ReadFileText(Out);
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  };
  std::string Said;
  ASSERT_EQ(SetAdmin("Adm1n-Pw", &Said), 0) << Said;
  EXPECT_NE(Said.find("admin password set"), std::string::npos) << Said;
  EXPECT_EQ(Said.find("Adm1n"), std::string::npos) << "the password is not echoed";
  std::string Bytes = support::ReadFileText(Dir / "state" / "variables.bin");
  EXPECT_EQ(Bytes.find("Adm1n"), std::string::npos);
  EXPECT_EQ(Bytes.find(std::string("A\0d\0m\0", 6)), std::string::npos);

  BoardRun Wrong = Boot("key Del\n" + Answers(kEnterPassword, {"x", "y", "z"}));
  EXPECT_EQ(Wrong.ExitCode, 3) << Wrong.Log;
  EXPECT_TRUE(Wrong.Has("debug: orn-setup: stopped after wrong passwords")) << Wrong.Log;
  // The setup pages open, and setup holds the screen until the time limit.
  BoardRun Right = Boot("key Del\n" + Answers(kEnterPassword, {"adm1n-pw"}));
  EXPECT_EQ(Right.ExitCode, 4) << Right.Log;
  EXPECT_TRUE(Right.Has(e2e_test::kSetupPagesOpened)) << Right.Log;

  ASSERT_EQ(SetAdmin("", &Said), 0) << Said;
  EXPECT_NE(Said.find("admin password cleared"), std::string::npos) << Said;
  BoardRun Open = Boot("key Del\n");
  EXPECT_EQ(Open.ExitCode, 4) << Open.Log;
  EXPECT_TRUE(Open.Has(e2e_test::kSetupPagesOpened)) << Open.Log;
  EXPECT_FALSE(Open.Has(kEnterPassword)) << Open.Log;

  EXPECT_NE(SetAdmin("far too long for a setup password", &Said), 0);
  EXPECT_NE(Said.find("at most 20 characters"), std::string::npos) << Said;
}

// ---- the user password at POST --------------------------------------------------------

struct BootPromptCase {
  const char *Name;
  bool AdminSet;
  std::vector<std::string> Typed;
  bool Halts;
};

void PrintTo(const BootPromptCase &Case, std::ostream *Out) {
  *Out << Case.Name;
}

class UserPasswordRun : public PasswordRun, public ::testing::WithParamInterface<BootPromptCase> {};

TEST_P(UserPasswordRun, IsAskedBeforeTheBoot) {
  const BootPromptCase &Case = GetParam();
  ASSERT_EQ(Boot("").ExitCode, 0);
  StorePasswords(StoredField("user pw", 2, 0x51),
                 Case.AdminSet ? StoredField("Adm1n-Pw", 1, 0x30) : std::vector<uint8_t>());
  // The board has no password policy record, and the variable asks for the
  // prompt too: either way the boot waits for the password.
  PrepareStore([] {
    ASSERT_EQ(sim::PutVariable(u"CheckUserPSW", kCheckUserPswGuid, kNvBsRt, {1}), EFI_SUCCESS);
  });
  std::string Script = Answers(kEnterPassword, Case.Typed);
  if (Case.Halts) {
    // After the last wrong entry the right one must not open anything.
    Script += "wait 1s\ntype user pw\\n\n";
  }
  BoardRun Run = Boot(Script, Case.Halts ? "30s" : "120s");
  EXPECT_FALSE(Run.Has("text not seen")) << Run.Log;
  EXPECT_FALSE(Run.Has(e2e_test::kSetupShown)) << Run.Log;
  if (!Case.Halts) {
    EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
    ASSERT_TRUE(Run.Has("SetVariable SystemAccess")) << Run.Log;
    ASSERT_TRUE(Run.Has("boot: os-loader")) << Run.Log;
    EXPECT_LT(Run.At("SetVariable SystemAccess"), Run.At("boot: os-loader"));
  } else {
    // The boot prompt runs from the console arrival's notification, above
    // application level; the stop still waits for keys, so the board ends
    // halted once the script's keys are read, not at the run's time limit.
    EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
    EXPECT_TRUE(Run.Has("halted (waiting with nothing to wake)")) << Run.Log;
    EXPECT_FALSE(Run.Has("boot: os-loader")) << "a halted board boots nothing";
    EXPECT_FALSE(Run.Has("SetVariable SystemAccess")) << Run.Log;
    EXPECT_FALSE(Run.Has("boot: ready to boot")) << "the stop is before the handshake";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UserPasswordRun,
    ::testing::Values(BootPromptCase{"RightPasswordBoots", false, {"USER PW"}, false},
                      BootPromptCase{"WrongThenRightBoots", false, {"user", "user pw"}, false},
                      // The administrator password opens the boot as well.
                      BootPromptCase{"AdminPasswordBoots", true, {"adm1n-pw"}, false},
                      BootPromptCase{"UserPasswordBesideAnAdminOneBoots", true, {"user pw"}, false},
                      BootPromptCase{"ThreeWrongHaltTheBoard", false, {"a", "b", "userpw"}, true}),
    [](const ::testing::TestParamInfo<BootPromptCase> &Info) { return Info.param.Name; });

// ---- a locked SATA disk -------------------------------------------------------------------

class DiskPasswordRun : public PasswordRun {
protected:
  /// A drive that another machine left with a user password: locked at power-on.
  void LockDrive(const std::string &Password) {
    ASSERT_TRUE(sim::AtaDrivesKeepIn((Dir / "state").string()));
    sim::AtaDriveSetUserPassword(0, Password);
    sim::ResetAtaDrives();
  }

  /// The drive as the board left it.
  sim::AtaDriveState KeptDrive() {
    EXPECT_TRUE(sim::AtaDrivesKeepIn((Dir / "state").string()));
    sim::AtaDriveState Drive = sim::AtaDrive(0);
    sim::ResetAtaDrives();
    return Drive;
  }
};

TEST_F(DiskPasswordRun, IsUnlockedAtPostAndFrozenAtTheFirstBootAttempt) {
  LockDrive("DISK PW 7");
  // Typed in lower case: the disk gets the upper-case text.
  BoardRun Run = Boot(Answers(kEnterDiskPassword, {"disk pw", "disk pw 7"}));
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  size_t Wrong = Run.At("ata: port 0 unlock user -> aborted");
  size_t Unlocked = Run.At("ata: port 0 unlock user -> ok");
  size_t Frozen = Run.At("ata: port 0 freeze-lock -> ok");
  size_t Booted = Run.At("boot: os-loader");
  ASSERT_NE(Wrong, std::string::npos) << Run.Log;
  ASSERT_NE(Unlocked, std::string::npos) << Run.Log;
  ASSERT_NE(Frozen, std::string::npos) << Run.Log;
  ASSERT_NE(Booted, std::string::npos) << Run.Log;
  EXPECT_LT(Wrong, Unlocked);
  EXPECT_LT(Unlocked, Frozen);
  EXPECT_LT(Frozen, Booted);
  EXPECT_EQ(Run.Log.find("freeze-lock", Frozen + 30), std::string::npos) << "frozen once";
  EXPECT_FALSE(Run.Has("DISK PW")) << "no password in the log";
  sim::AtaDriveState Drive = KeptDrive();
  EXPECT_TRUE(Drive.Enabled);
  EXPECT_FALSE(Drive.Locked);
  EXPECT_TRUE(Drive.Frozen);
}

TEST_F(DiskPasswordRun, LocksAgainAtEveryPowerOn) {
  LockDrive("DISK PW 7");
  ASSERT_EQ(Boot(Answers(kEnterDiskPassword, {"disk pw 7"})).ExitCode, 0);
  BoardRun Second = Boot(Answers(kEnterDiskPassword, {"disk pw 7"}));
  EXPECT_EQ(Second.ExitCode, 0) << Second.Log;
  EXPECT_TRUE(Second.Has("ata: port 0 unlock user -> ok")) << Second.Log;
  EXPECT_TRUE(Second.Has("ata: port 0 freeze-lock -> ok")) << Second.Log;
}

TEST_F(DiskPasswordRun, AnUnlockedDiskIsNotPromptedAndIsFrozen) {
  // The drive's file exists, without security: no prompt, one freeze.
  ASSERT_TRUE(sim::AtaDrivesKeepIn((Dir / "state").string()));
  sim::AtaDriveSetUserPassword(0, "X");
  sim::AtaDrive(0) = sim::AtaDriveState();
  sim::AtaDriveSetMasterPassword(0, "MASTER");
  sim::ResetAtaDrives();
  BoardRun Run = Boot("");
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  EXPECT_FALSE(Run.Has("ata: port 0 unlock")) << Run.Log;
  EXPECT_TRUE(Run.Has("ata: port 0 freeze-lock -> ok")) << Run.Log;
  EXPECT_TRUE(KeptDrive().MasterSet);
}

// ---- the drive file itself --------------------------------------------------------------

TEST_F(PasswordRun, TheDriveFileKeepsWhatTheDriveStores) {
  std::string State = (Dir / "state").string();
  ASSERT_TRUE(sim::AtaDrivesKeepIn(State));
  sim::AtaDriveSetUserPassword(3, "ABC");
  sim::AtaDriveSetMasterPassword(3, "MASTER");
  sim::ResetAtaDrives();
  EXPECT_FALSE(sim::AtaDrive(3).UserSet) << "a new machine forgets";
  sim::ResetAtaDrives();
  ASSERT_TRUE(sim::AtaDrivesKeepIn(State));
  const sim::AtaDriveState &Drive = sim::AtaDrive(3);
  EXPECT_TRUE(Drive.Enabled && Drive.Locked && Drive.UserSet && Drive.MasterSet);
  EXPECT_EQ(Drive.User[0], 'A');
  EXPECT_EQ(Drive.User[2], 'C');
  EXPECT_EQ(Drive.User[3], 0);
  EXPECT_EQ(Drive.Master[5], 'R');
  EXPECT_EQ(Drive.MasterRevision, 0xFFFD);
}

TEST_F(PasswordRun, ABrokenDriveFileIsReportedAndLeftAlone) {
  fs::path File = Dir / "state" / sim::kAtaDrivesFileName;
  std::ofstream(File) << "port 0 enabled 1 locked maybe\n";
  EXPECT_FALSE(sim::AtaDrivesKeepIn((Dir / "state").string()));
  EXPECT_FALSE(sim::AtaDrive(0).Enabled);
  sim::AtaDriveSetUserPassword(0, "ABC");
  EXPECT_EQ(support::ReadFileText(File), "port 0 enabled 1 locked maybe\n");
}

} // namespace
