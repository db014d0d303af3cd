// Key#### boot hot keys on the board, pressed by a key script during POST,
// and key scripts that go on across a reset. The Key#### records are laid
// out here byte by byte, as an OS tool writes them, and their BootOptionCrc
// is computed here too, so that neither depends on the driver's own reading.
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "sim/board/Board.h"
#include "tests/support/BoardRunFixture.h"

namespace {

using namespace e2e_test;

constexpr uint32_t kShiftPressed = 1u << 8;
constexpr uint32_t kControlPressed = 1u << 9;
constexpr uint32_t kAltPressed = 1u << 10;
constexpr uint16_t kScanF10 = 0x14;
constexpr uint16_t kScanF11 = 0x15;
constexpr uint16_t kScanF12 = 0x16;

void Put16(std::vector<uint8_t> *Out, uint16_t V) {
  Out->push_back((uint8_t)(V & 0xFF));
  Out->push_back((uint8_t)(V >> 8));
}

void Put32(std::vector<uint8_t> *Out, uint32_t V) {
  Put16(Out, (uint16_t)(V & 0xFFFF));
  Put16(Out, (uint16_t)(V >> 16));
}

/// The CRC-32 of the UEFI boot services (IEEE 802.3, reflected, inverted).
uint32_t Crc32(const std::vector<uint8_t> &Data) {
  uint32_t Crc = 0xFFFFFFFFu;
  for (uint8_t Byte : Data) {
    Crc ^= Byte;
    for (int Bit = 0; Bit < 8; Bit++) {
      Crc = (Crc >> 1) ^ ((Crc & 1) != 0 ? 0xEDB88320u : 0);
    }
  }
  return ~Crc;
}

struct HotKey {
  uint16_t ScanCode = 0;
  char16_t UnicodeChar = 0;
};

/// A packed EFI_KEY_OPTION: KeyData, BootOptionCrc, BootOption, then the keys.
std::vector<uint8_t> KeyOption(uint32_t Modifiers, uint32_t Crc, uint16_t Option,
                               const std::vector<HotKey> &Keys) {
  std::vector<uint8_t> Out;
  Put32(&Out, Modifiers | ((uint32_t)Keys.size() << 30));
  Put32(&Out, Crc);
  Put16(&Out, Option);
  for (const HotKey &Key : Keys) {
    Put16(&Out, Key.ScanCode);
    Put16(&Out, Key.UnicodeChar);
  }
  return Out;
}

std::u16string VariableName(const char *Prefix, uint16_t Number) {
  char Name[16];
  std::snprintf(Name, sizeof(Name), "%s%04X", Prefix, Number);
  return std::u16string(Name, Name + std::char_traits<char>::length(Name));
}

std::string LoadOptionsLine(const std::string &Optional) {
  return "boot: os-loader \\EFI\\orn\\grubx64.efi load options: \"" + Optional + "\"";
}

// Boot0000 "first" is what BootOrder names; Boot0001 "second" boots only
// through a hot key. Both load the board's loader, which logs its options.
class HotkeyRun : public BoardRunTest {
protected:
  std::vector<uint8_t> First = LoadOption(u"First", sim::DefaultLoaderPath(), u"first");
  std::vector<uint8_t> Second = LoadOption(u"Second", sim::DefaultLoaderPath(), u"second");

  void PrepareOptions(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>> &KeyVariables) {
    PrepareStore([&] {
      ASSERT_EQ(sim::PutVariable(u"Boot0000", gEfiGlobalVariableGuid, kNvBsRt, First), EFI_SUCCESS);
      ASSERT_EQ(sim::PutVariable(u"Boot0001", gEfiGlobalVariableGuid, kNvBsRt, Second),
                EFI_SUCCESS);
      ASSERT_EQ(sim::PutVariable(u"BootOrder", gEfiGlobalVariableGuid, kNvBsRt, Le16({0x0000})),
                EFI_SUCCESS);
      for (const auto &[Number, Data] : KeyVariables) {
        ASSERT_EQ(
            sim::PutVariable(VariableName("Key", Number), gEfiGlobalVariableGuid, kNvBsRt, Data),
            EFI_SUCCESS);
      }
    });
  }
};

struct HotkeyCase {
  const char *Name;
  uint32_t Modifiers;     // KeyData's shift bits of the binding
  HotKey Key;             // the binding's key
  bool CrcMatches;        // BootOptionCrc is that of Boot0001 as stored
  const char *Script;     // what the person presses at POST
  const char *BootsWhich; // the load options of the option that boots
};

void PrintTo(const HotkeyCase &C, std::ostream *Out) {
  *Out << C.Name;
}

class HotkeyBinding : public HotkeyRun, public ::testing::WithParamInterface<HotkeyCase> {};

TEST_P(HotkeyBinding, TheBoundKeyAtPostBootsTheBindingsOption) {
  const HotkeyCase &C = GetParam();
  uint32_t Crc = Crc32(Second) + (C.CrcMatches ? 0 : 1);
  PrepareOptions({{0x0001, KeyOption(C.Modifiers, Crc, 0x0001, {C.Key})}});
  BoardRun Run = Boot(KeysOption(C.Script));
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  EXPECT_NE(Run.Log.find(LoadOptionsLine(C.BootsWhich)), std::string::npos) << Run.Log;
  EXPECT_EQ(CountOf(Run.Log, "boot: os-loader"), 1u) << Run.Log;
  EXPECT_EQ(Run.Log.find(kSetupShown), std::string::npos) << "a hot key is no setup key";
}

const HotkeyCase kHotkeyCases[] = {
    {"F11", 0, {kScanF11, 0}, true, "key F11\n", "second"},
    {"F11LateInPost", 0, {kScanF11, 0}, true, "wait 1500ms\nkey F11\n", "second"},
    {"CharacterKey", 0, {0, u'u'}, true, "key u\n", "second"},
    {"StaleCrc", 0, {kScanF11, 0}, false, "key F11\n", "first"},
    {"OtherKey", 0, {kScanF11, 0}, true, "key F10\n", "first"},
    {"LeftCtrl", kControlPressed, {kScanF12, 0}, true, "key LCtrl+F12\n", "second"},
    {"RightCtrl", kControlPressed, {kScanF12, 0}, true, "key RCtrl+F12\n", "second"},
    {"CtrlMissing", kControlPressed, {kScanF12, 0}, true, "key F12\n", "first"},
    {"CtrlAltBoth",
     kControlPressed | kAltPressed,
     {kScanF12, 0},
     true,
     "key Ctrl+Alt+F12\n",
     "second"},
    {"AltMissing", kControlPressed | kAltPressed, {kScanF12, 0}, true, "key Ctrl+F12\n", "first"},
    {"ShiftUnwanted", 0, {kScanF11, 0}, true, "key Shift+F11\n", "first"},
    {"ShiftF10", kShiftPressed, {kScanF10, 0}, true, "key RShift+F10\n", "second"},
};

INSTANTIATE_TEST_SUITE_P(Keys, HotkeyBinding, ::testing::ValuesIn(kHotkeyCases),
                         [](const ::testing::TestParamInfo<HotkeyCase> &Info) {
                           return std::string(Info.param.Name);
                         });

// Two bindings: each key boots its own option (the second under hexadecimal
// names, Boot000B and Key000B), and a binding for an option that does not
// exist is no binding at all.
TEST_F(HotkeyRun, EachOfTwoBindingsBootsItsOwnOption) {
  std::vector<uint8_t> Third = LoadOption(u"Third", sim::DefaultLoaderPath(), u"third");
  PrepareStore([&] {
    ASSERT_EQ(sim::PutVariable(u"Boot000B", gEfiGlobalVariableGuid, kNvBsRt, Third), EFI_SUCCESS);
  });
  PrepareOptions({{0x0001, KeyOption(0, Crc32(Second), 0x0001, {{kScanF11, 0}})},
                  {0x000B, KeyOption(0, Crc32(Third), 0x000B, {{kScanF12, 0}})},
                  {0x0003, KeyOption(0, Crc32(Third), 0x0009, {{kScanF10, 0}})}});
  BoardRun ByF12 = Boot(KeysOption("key F12\n"));
  EXPECT_EQ(ByF12.ExitCode, 0) << ByF12.Log;
  EXPECT_NE(ByF12.Log.find(LoadOptionsLine("third")), std::string::npos) << ByF12.Log;
  BoardRun ByF11 = Boot(KeysOption("key F11\n"));
  EXPECT_NE(ByF11.Log.find(LoadOptionsLine("second")), std::string::npos) << ByF11.Log;
  BoardRun ByF10 = Boot(KeysOption("key F10\n"));
  EXPECT_NE(ByF10.Log.find(LoadOptionsLine("first")), std::string::npos) << ByF10.Log;
}

// A key script across a reset: F11 boots the reset tool, and what the
// script holds after that is for the next boot (each boot runs in a process
// of its own, so the script's position goes from one to the next).
class ScriptAcrossReset : public HotkeyRun {
protected:
  void SetUp() override {
    HotkeyRun::SetUp();
    std::vector<uint8_t> Reboot = LoadOption(u"Reboot", sim::DefaultResetToolPath(), u"reboot");
    PrepareOptions({{0x0002, KeyOption(0, Crc32(Reboot), 0x0002, {{kScanF11, 0}})}});
    PrepareStore([&] {
      ASSERT_EQ(sim::PutVariable(u"Boot0002", gEfiGlobalVariableGuid, kNvBsRt, Reboot),
                EFI_SUCCESS);
    });
  }

  /// The run rebooted once by F11, and the second boot entered setup, which
  /// holds the screen until the time limit.
  void ExpectSetupInTheSecondBoot(const BoardRun &Run) {
    EXPECT_EQ(Run.ExitCode, 4) << Run.Log;
    EXPECT_EQ(CountOf(Run.Log, "reset tool: warm reset"), 1u) << Run.Log;
    EXPECT_NE(Run.Log.find("[boot 1] board: boot ended: reset"), std::string::npos) << Run.Log;
    EXPECT_EQ(Run.Log.find(std::string("[boot 1] ") + kSetupShown), std::string::npos) << Run.Log;
    EXPECT_NE(Run.Log.find(std::string("[boot 2] ") + kSetupShown), std::string::npos) << Run.Log;
    EXPECT_EQ(Run.Log.find("[boot 2] " + LoadOptionsLine("first")), std::string::npos) << Run.Log;
  }
};

TEST_F(ScriptAcrossReset, AWaitAndTheKeysBehindItGoOnInTheNextBoot) {
  // Del comes during the second boot's POST, once the rest of the second
  // that followed F11 has passed there.
  ExpectSetupInTheSecondBoot(Boot(KeysOption("key F11\nwait 1s\nkey Del\n")));
}

TEST_F(ScriptAcrossReset, KeysHeldBackAtTheResetAreTypedInTheNextBoot) {
  // The first Del was already in the keyboard, unread, when the reset came
  // and goes with it; the second was still held back and comes next boot.
  ExpectSetupInTheSecondBoot(Boot(KeysOption("keys F11 Del Del\n")));
}

} // namespace
