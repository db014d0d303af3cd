// A key script across resets: played in one process, the player and the
// keyboard keep it between boots; played one boot per process, the script's
// position goes from one process to the next. Both must give the firmware
// the same keys at the same times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/console/Console.h"
#include "sim/core/SimCore.h"

namespace sim {
namespace {

constexpr uint64_t kMs = 10000;

/// What one boot does with the keyboard, in order: "read" (one ReadKeyStroke,
/// seen as the character or '-' when there was none), "flush" (ConIn Reset),
/// "step:N" (N ms on the virtual clock).
using BootPlan = std::vector<std::string>;

enum class Carry { InOneProcess, ProcessPerBoot };

std::string ReadKey() {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = SystemTable()->ConIn;
  EFI_INPUT_KEY Key = {};
  if (In->ReadKeyStroke(In, &Key) != EFI_SUCCESS) {
    return "-";
  }
  return std::string(1, (char)Key.UnicodeChar);
}

/// Plays Script over the boots and returns what the reads saw, one string per
/// boot; '$' ends the string of a boot after which nothing of the script is left.
std::vector<std::string> PlayBoots(const std::string &Script, const std::vector<BootPlan> &Boots,
                                   Carry How) {
  std::string Error;
  EXPECT_TRUE(LoadInputScript(Script, &Error)) << Error;
  ConsoleOptions Options;
  Options.Graphics = false;
  std::vector<std::string> Seen;
  for (const BootPlan &Plan : Boots) {
    if (How == Carry::ProcessPerBoot) {
      HandOnInputScript();
    }
    CoreInit();
    EXPECT_EQ(InstallConsoles(Options), EFI_SUCCESS);
    std::string Reads;
    for (const std::string &Action : Plan) {
      if (Action == "read") {
        Reads += ReadKey();
      } else if (Action == "flush") {
        SystemTable()->ConIn->Reset(SystemTable()->ConIn, FALSE);
      } else if (Action.rfind("step:", 0) == 0) {
        Step(std::stoull(Action.substr(5)) * kMs);
      }
    }
    ShutdownConsoles();
    CoreShutdown();
    if (How == Carry::ProcessPerBoot) {
      // The next boot's process knows only the script and its position.
      bool Finished = InputScriptFinished();
      std::string Position = InputScriptPosition();
      ClearInputScript();
      EXPECT_TRUE(LoadInputScript(Script, &Error)) << Error;
      EXPECT_TRUE(SetInputScriptPosition(Position, &Error)) << Position << ": " << Error;
      EXPECT_EQ(InputScriptFinished(), Finished) << Position;
    }
    Seen.push_back(Reads + (InputScriptFinished() ? "$" : ""));
  }
  ClearInputScript();
  return Seen;
}

struct AcrossResetCase {
  const char *Name;
  const char *Script;
  std::vector<BootPlan> Boots;
  std::vector<std::string> Seen; // what the reads of each boot saw
};

TEST(ScriptPositionTest, AScriptGoesOnAfterAResetAsItDoesInOneProcess) {
  const AcrossResetCase Cases[] = {
      // b and c were still held back when the first boot ended.
      {"held keys carry over",
       "keys a b c\nkey d",
       {{"step:1", "read"}, {"step:1", "read", "read", "read", "read", "read", "read"}},
       {"a", "-b-c-d$"}},
      // The empty read released b into the keyboard: the reset takes it. Every
      // step has run, yet c is left for the next boot.
      {"a released key goes with the reset",
       "keys a b c",
       {{"step:1", "read", "read"}, {"step:1", "read", "read", "read"}},
       {"a-", "-c-$"}},
      // The wait started when a was read and ends 100 ms later, in the next boot.
      {"a wait goes on",
       "key a\nwait 100ms\nkey b",
       {{"step:1", "read", "step:40"}, {"step:59", "read", "read", "step:1", "read"}},
       {"a", "--b$"}},
      // A flushed keyboard right before the reset, and a boot that never reads.
      {"flushed and unread boots",
       "keys a b c",
       {{"step:1", "read", "flush"}, {"step:5"}, {"step:1", "read", "read", "read", "read"}},
       {"a", "", "-b-c$"}},
      // b was released and went with the reset unread; the wait behind it
      // starts only in the next boot, and c is typed then.
      {"a wait behind an unread key",
       "key a\nkey b\nwait 10ms\nkey c",
       {{"step:1", "read", "read"}, {"step:9", "read", "step:1", "read", "read"}},
       {"a-", "-c-$"}},
      {"a finished script stays finished",
       "key a",
       {{"step:1", "read"}, {"read", "read"}},
       {"a$", "--$"}},
  };
  for (const AcrossResetCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<std::string> InOne = PlayBoots(C.Script, C.Boots, Carry::InOneProcess);
    EXPECT_EQ(InOne, C.Seen) << "in one process";
    std::vector<std::string> PerBoot = PlayBoots(C.Script, C.Boots, Carry::ProcessPerBoot);
    EXPECT_EQ(PerBoot, C.Seen) << "one process per boot";
  }
}

TEST(ScriptPositionTest, APositionThatDoesNotFitTheScriptIsRefused) {
  std::string Error;
  EXPECT_FALSE(SetInputScriptPosition("step 0 held 0 wait none", &Error));
  EXPECT_NE(Error.find("no script"), std::string::npos) << Error;

  ASSERT_TRUE(LoadInputScript("keys a b\nwait 1s\nlog done", &Error)) << Error;
  const std::string Start = InputScriptPosition();
  const char *const Refused[] = {
      "",
      "step 1",
      "step one held 0 wait none",
      "step -1 held 0 wait none",
      "step 1 held 0 wait soon",
      "step 1 held 0 wait none extra",
      "step 4 held 0 wait none", // past the end
      "step 1 held 3 wait none", // the key step has two keys
      "step 2 held 1 wait none", // the step before is a wait, not keys
      "step 0 held 1 wait none", // nothing before the first step
      "step 2 held 0 wait 5",    // the next step is no wait
      "step 1 held 1 wait 5",    // a wait does not start before the keys are read
  };
  for (const char *Position : Refused) {
    SCOPED_TRACE(Position);
    Error.clear();
    EXPECT_FALSE(SetInputScriptPosition(Position, &Error));
    EXPECT_FALSE(Error.empty());
    EXPECT_EQ(InputScriptPosition(), Start) << "a refused position changes nothing";
  }
  EXPECT_TRUE(SetInputScriptPosition("step 3 held 0 wait none", &Error)) << Error;
  EXPECT_TRUE(InputScriptFinished());
  ClearInputScript();
  EXPECT_EQ(InputScriptPosition(), "");
}

} // namespace
} // namespace sim
