// The password record against the OS, run as a person would run orn-board:
// the boot is opened with the user password, then the OS loader, acting as
// an OS tool after ExitBootServices (the state folder's os-tool.txt), tries
// to delete, shorten, grow and overwrite ORNHLXSetup through the runtime
// services. Each write is refused, the record stays as it was, and the next
// power-on still asks for the password.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/runtime/SimRuntime.h"
#include "tests/support/BoardRunFixture.h"
#include "tests/support/StoredPassword.h"

namespace {

using e2e_test::BoardRunTest;
using e2e_test::kNvBsRt;
using e2e_test::kPasswordVariableGuid;

const char *const kGuid = "C811FA38-42C8-4579-A9BB-60E94EDDFB34";

class PasswordLockRun : public BoardRunTest {
protected:
  /// A first boot (defaults), then a user password in the record.
  void SetUpRecord() {
    ASSERT_EQ(Boot().ExitCode, 0);
    Record.assign(e2e_test::kPasswordVariableSize, 0);
    std::vector<uint8_t> User = e2e_test::StoredField("user pw", 1, 0x44);
    std::copy(User.begin(), User.end(), Record.begin());
    PrepareStore([this] {
      ASSERT_EQ(sim::PutVariable(u"ORNHLXSetup", kPasswordVariableGuid, kNvBsRt, Record),
                EFI_SUCCESS);
    });
  }

  std::vector<uint8_t> StoredRecord() {
    std::vector<uint8_t> Data;
    PrepareStore([&] { sim::GetVariableData(u"ORNHLXSetup", kPasswordVariableGuid, &Data); });
    return Data;
  }

  std::string OpenTheBoot() {
    return KeysOption("wait-text Enter Password\nwait 200ms\ntype user pw\\n\n");
  }

  std::vector<uint8_t> Record;
};

TEST_F(PasswordLockRun, TheOsCannotDeleteShortenGrowOrOverwriteTheRecord) {
  SetUpRecord();
  std::ofstream(Dir / "state" / "os-tool.txt")
      << "# what the OS tool writes once the OS runs\n"
      << "delete ORNHLXSetup " << kGuid << "\n"
      << "resize ORNHLXSetup " << kGuid << " 80\n"
      << "resize ORNHLXSetup " << kGuid << " 82\n"
      << "write ORNHLXSetup " << kGuid << " 7 " << std::string(162, '0') << "\n";
  e2e_test::BoardRun Run = Boot(OpenTheBoot());
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  e2e_test::ExpectInOrder(
      Run.Log,
      {"variable policy registered for ORNHLXSetupLock",
       "variable policy registered for ORNHLXSetup {", "end of DXE",
       "variable policy interface locked at EndOfDxe", "SetVariable ORNHLXSetupLock",
       "os-tool: ExitBootServices: Success",
       "os-tool: delete ORNHLXSetup {" + std::string(kGuid) + "}: Write Protected",
       "os-tool: resize ORNHLXSetup {" + std::string(kGuid) + "} to 80 bytes: Write Protected",
       "os-tool: resize ORNHLXSetup {" + std::string(kGuid) + "} to 82 bytes: Write Protected",
       "os-tool: write ORNHLXSetup {" + std::string(kGuid) + "} 81 bytes: Write Protected",
       "boot: os-loader"});
  EXPECT_NE(Run.Log.find("SetVariable SystemAccess"), std::string::npos) << "the prompt opened it";
  EXPECT_EQ(StoredRecord(), Record);

  // Next power-on, without the tool: the prompt is still there.
  std::filesystem::remove(Dir / "state" / "os-tool.txt");
  e2e_test::BoardRun Next = Boot("", "20s");
  EXPECT_NE(Next.ExitCode, 0) << "nothing boots without the password";
  EXPECT_NE(Next.Log.find("Enter Password"), std::string::npos) << Next.Log;
  EXPECT_EQ(Next.Log.find("boot: os-loader"), std::string::npos) << Next.Log;
}

TEST_F(PasswordLockRun, TheLockCannotBeLiftedByTheOs) {
  SetUpRecord();
  std::ofstream(Dir / "state" / "os-tool.txt") << "delete ORNHLXSetupLock " << kGuid << "\n"
                                               << "write ORNHLXSetupLock " << kGuid << " 6 00\n"
                                               << "delete ORNHLXSetup " << kGuid << "\n";
  e2e_test::BoardRun Run = Boot(OpenTheBoot());
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  e2e_test::ExpectInOrder(
      Run.Log,
      {"os-tool: delete ORNHLXSetupLock {" + std::string(kGuid) + "}: Write Protected",
       "os-tool: write ORNHLXSetupLock {" + std::string(kGuid) + "} 1 bytes: Write Protected",
       "os-tool: delete ORNHLXSetup {" + std::string(kGuid) + "}: Write Protected"});
  EXPECT_EQ(StoredRecord(), Record);
}

// Before the first boot attempt the record is the firmware's to write: a
// password accepted in its older plain form is stored as a hash at POST, and
// only after that does the lock come, at ReadyToBoot.
TEST_F(PasswordLockRun, BeforeTheBootTheFirmwareStillWritesTheRecord) {
  ASSERT_EQ(Boot().ExitCode, 0);
  std::vector<uint8_t> Plain(e2e_test::kPasswordVariableSize, 0);
  for (size_t I = 0; I < 7; I++) {
    Plain[2 * I] = (uint8_t) "USER PW"[I];
  }
  PrepareStore([&] {
    ASSERT_EQ(sim::PutVariable(u"ORNHLXSetup", kPasswordVariableGuid, kNvBsRt, Plain), EFI_SUCCESS);
  });
  std::ofstream(Dir / "state" / "os-tool.txt") << "delete ORNHLXSetup " << kGuid << "\n";
  e2e_test::BoardRun Run = Boot(OpenTheBoot());
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  e2e_test::ExpectInOrder(
      Run.Log, {"SetVariable ORNHLXSetup {" + std::string(kGuid) + "} attr=0x7 size=81: Success",
                "SetVariable ORNHLXSetupLock",
                "os-tool: delete ORNHLXSetup {" + std::string(kGuid) + "}: Write Protected"});
  std::vector<uint8_t> Stored = StoredRecord();
  ASSERT_EQ(Stored.size(), e2e_test::kPasswordVariableSize);
  EXPECT_EQ(Stored[0], 0xA7) << "the plain text gave way to a salted hash";
  EXPECT_EQ(Stored[1], 0x01);
}

TEST_F(PasswordLockRun, BadToolLinesAreReportedAndLeftOut) {
  ASSERT_EQ(Boot().ExitCode, 0);
  std::ofstream(Dir / "state" / "os-tool.txt") << "erase ORNHLXSetup " << kGuid << "\n"
                                               << "delete ORNHLXSetup not-a-guid\n"
                                               << "resize ORNHLXSetup " << kGuid << "\n"
                                               << "write Timeout " << kGuid << " 7 0\n"
                                               << "delete Unknown " << kGuid << "\n";
  e2e_test::BoardRun Run = Boot();
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  e2e_test::ExpectInOrder(
      Run.Log, {"os-tool: line 1: unknown action 'erase' (delete, resize or write); line ignored",
                "os-tool: line 2: bad GUID 'not-a-guid'; line ignored",
                "os-tool: line 3: resize takes 3 values; line ignored",
                "os-tool: line 4: bad data '0' (hexadecimal bytes); line ignored",
                "os-tool: 1 writes for the OS to make",
                "os-tool: delete Unknown {" + std::string(kGuid) + "}: Not Found"});
}

} // namespace
