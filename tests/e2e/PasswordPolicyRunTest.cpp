// The boot password prompt under another driver's password policy, run as a
// person would run orn-board: the state folder's password-policy.txt gives
// the policy record, CheckUserPSW is left in the store as an OS would leave
// it, and a user password is set. Whether "Enter Password" comes up before
// the boot is read from the run: a prompt nobody answers halts the board.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/BoardRunFixture.h"
#include "tests/support/StoredPassword.h"

namespace {

using e2e_test::BoardRun;
using e2e_test::BoardRunTest;
using e2e_test::kNvBsRt;

using e2e_test::kCheckUserPswGuid;
using e2e_test::kPasswordVariableGuid;
using e2e_test::StoredField;
constexpr size_t kVariableSize = e2e_test::kPasswordVariableSize;

const char *const kEnterPassword = "Enter Password";

class PasswordPolicyRun : public BoardRunTest {
protected:
  /// A first boot for the defaults, then the user password "user pw" and,
  /// when given, CheckUserPSW.
  void PrepareBoard(std::optional<uint8_t> CheckUserPsw) {
    ASSERT_EQ(Boot().ExitCode, 0);
    std::vector<uint8_t> Variable(kVariableSize, 0);
    std::vector<uint8_t> User = StoredField("user pw");
    std::copy(User.begin(), User.end(), Variable.begin());
    PrepareStore([&] {
      ASSERT_EQ(sim::PutVariable(u"ORNHLXSetup", kPasswordVariableGuid, kNvBsRt, Variable),
                EFI_SUCCESS);
      if (CheckUserPsw) {
        ASSERT_EQ(sim::PutVariable(u"CheckUserPSW", kCheckUserPswGuid, kNvBsRt, {*CheckUserPsw}),
                  EFI_SUCCESS);
      }
    });
  }

  void WritePolicy(const std::string &Text) {
    std::ofstream(Dir / "state" / "password-policy.txt") << Text;
  }

  /// Boots once answering the prompt; the run has asked when the password's
  /// access level is recorded before the boot.
  BoardRun BootAnsweringThePrompt() {
    return Boot(
        KeysOption(std::string("wait-text ") + kEnterPassword + "\nwait 200ms\ntype user pw\\n\n"));
  }

  /// Boots once with no keys: a prompt would halt the board.
  BoardRun BootWithoutKeys() { return Boot("", "30s"); }

  static void ExpectAsked(const BoardRun &Run) {
    EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
    EXPECT_EQ(Run.Log.find("text not seen"), std::string::npos) << Run.Log;
    size_t Access = Run.Log.find("SetVariable SystemAccess");
    size_t Booted = Run.Log.find("boot: os-loader");
    ASSERT_NE(Access, std::string::npos) << Run.Log;
    ASSERT_NE(Booted, std::string::npos) << Run.Log;
    EXPECT_LT(Access, Booted);
  }

  static void ExpectNotAsked(const BoardRun &Run) {
    EXPECT_EQ(Run.ExitCode, 0) << "a prompt came up: " << Run.Log;
    EXPECT_EQ(Run.Log.find("halted"), std::string::npos) << Run.Log;
    EXPECT_NE(Run.Log.find("boot: os-loader"), std::string::npos) << Run.Log;
    EXPECT_EQ(Run.Log.find("SetVariable SystemAccess"), std::string::npos) << Run.Log;
  }
};

struct PolicyCase {
  const char *Name;
  const char *File; // nullptr: no password-policy.txt
  std::optional<uint8_t> CheckUserPsw;
  bool Asked;
  const char *Record; // the board's summary line, when there is a file
};

void PrintTo(const PolicyCase &Case, std::ostream *Out) {
  *Out << Case.Name;
}

class PolicyTable : public PasswordPolicyRun, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(PolicyTable, DecidesWhetherTheBootPromptComesUp) {
  const PolicyCase &Case = GetParam();
  PrepareBoard(Case.CheckUserPsw);
  if (Case.File != nullptr) {
    WritePolicy(Case.File);
  }
  BoardRun Run = Case.Asked ? BootAnsweringThePrompt() : BootWithoutKeys();
  if (Case.Asked) {
    ExpectAsked(Run);
  } else {
    ExpectNotAsked(Run);
  }
  size_t Record = Run.Log.find("password-policy: record");
  if (Case.File == nullptr) {
    EXPECT_EQ(Record, std::string::npos) << "no file, no record";
    return;
  }
  ASSERT_NE(Record, std::string::npos) << Run.Log;
  EXPECT_NE(Run.Log.find(std::string("password-policy: record ") + Case.Record + ": Success"),
            std::string::npos)
      << Run.Log;
  // The driver looks for the record once, as its engine starts.
  EXPECT_LT(Record, Run.Log.find("driver: entry")) << Run.Log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PolicyTable,
    ::testing::Values(
        // Without a policy driver the prompt is not the board's to skip.
        PolicyCase{"NoFile", nullptr, std::nullopt, true, nullptr},
        PolicyCase{"NoFileCheckUserPswZero", nullptr, uint8_t{0}, true, nullptr},
        PolicyCase{"EmptyFileIsAZeroRecord", "# nothing set\n", std::nullopt, true,
                   "enabled 0 force 0"},
        PolicyCase{"Disabled", "enabled 0\n", std::nullopt, true, "enabled 0 force 0"},
        PolicyCase{"DisabledEvenIfForceIsZero", "enabled 0\nforce 0\n", uint8_t{0}, true,
                   "enabled 0 force 0"},
        PolicyCase{"EnabledSkipsThePrompt", "enabled 1\nforce 0\n", std::nullopt, false,
                   "enabled 1 force 0"},
        PolicyCase{"EnabledCheckUserPswZeroSkips", "enabled 1\nforce 0\n", uint8_t{0}, false,
                   "enabled 1 force 0"},
        PolicyCase{"EnabledCheckUserPswAsks", "enabled 1\nforce 0\n", uint8_t{1}, true,
                   "enabled 1 force 0"},
        // Any non-zero value of CheckUserPSW asks, not only 1.
        PolicyCase{"EnabledCheckUserPswTwoAsks", "enabled 1\n", uint8_t{2}, true,
                   "enabled 1 force 0"},
        PolicyCase{"EnabledForced", "enabled 1\nforce 1\n", std::nullopt, true,
                   "enabled 1 force 1"},
        // Byte 0 counts as set when non-zero; byte 69 forces only when it is 1.
        PolicyCase{"OtherByteValuesNeitherDisableNorForce", "enabled 2\nforce 2\n", std::nullopt,
                   false, "enabled 2 force 2"}),
    [](const ::testing::TestParamInfo<PolicyCase> &Info) { return Info.param.Name; });

// Without a user password there is nothing to ask, whatever the policy forces.
TEST_F(PasswordPolicyRun, ForcedPolicyAsksNothingWithoutAUserPassword) {
  ASSERT_EQ(Boot().ExitCode, 0);
  WritePolicy("enabled 1\nforce 1\n");
  ExpectNotAsked(BootWithoutKeys());
}

// Bad lines are reported with their numbers and left out; the good ones
// still make the record. The bad lines here would all force the prompt or
// switch the policy off, so a parser that took any of them asks.
TEST_F(PasswordPolicyRun, BadLinesAreLoggedAndLeftOut) {
  PrepareBoard(std::nullopt);
  WritePolicy("# the policy driver's settings\n"
              "enabled 1\n"
              "force 1 now\n"
              "force yes\n"
              "\n"
              "Force 1\n"
              "force 256\n"
              "enabled 0\n"
              "force\n"
              "force -1\n"
              "  \tforce 0\r\n");
  BoardRun Run = BootWithoutKeys();
  ExpectNotAsked(Run);
  const char *const Expected[] = {
      "password-policy: line 3: a line needs a field and one value; line ignored",
      "password-policy: line 4: bad value 'yes' for force (0 or 1, at most 255); line ignored",
      "password-policy: line 6: unknown field 'Force' (enabled or force); line ignored",
      "password-policy: line 7: bad value '256' for force (0 or 1, at most 255); line ignored",
      "password-policy: line 8: enabled given before; line ignored",
      "password-policy: line 9: a line needs a field and one value; line ignored",
      "password-policy: line 10: bad value '-1' for force (0 or 1, at most 255); line ignored",
      "password-policy: record enabled 1 force 0: Success",
  };
  size_t From = 0;
  for (const char *Line : Expected) {
    size_t At = Run.Log.find(Line, From);
    ASSERT_NE(At, std::string::npos) << Line << "\n" << Run.Log;
    From = At;
  }
  EXPECT_EQ(e2e_test::CountOf(Run.Log, "password-policy: line"), 7u) << Run.Log;
}

// The record is read again at every power-on: removing the file brings the
// prompt back on the next boot.
TEST_F(PasswordPolicyRun, EachBootReadsTheFileAgain) {
  PrepareBoard(std::nullopt);
  WritePolicy("enabled 1\n");
  ExpectNotAsked(BootWithoutKeys());
  std::filesystem::remove(Dir / "state" / "password-policy.txt");
  ExpectAsked(BootAnsweringThePrompt());
}

} // namespace
