// The platform hooks' fixture: the boot tests' hosted UEFI with runtime
// variables and the driver's image handle, the board's hardware model, and
// setup data whose variable table has the platform's Setup (index 0) and
// SecureBootSetup as plain UEFI variables.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "boot/PlatformHooks.h"
#include "platform/Hardware.h"
#include "sim/board/Board.h"
#include "tests/boot/BootOptionsTestFixture.h"

namespace platform_test {

inline constexpr EFI_GUID kSetupGuid = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
inline constexpr EFI_GUID kSecureBootSetupGuid = ORN_SECURE_BOOT_SETUP_GUID;
inline constexpr uint32_t kSecureBootSetupIndex = 30;

class PlatformTest : public boot_test::BootTest {
protected:
  void SetUp() override {
    BootTest::SetUp();
    ASSERT_EQ(sim::InstallHardwareModel(), EFI_SUCCESS);
  }

  void TearDown() override {
    PlatformHooksReset();
    HardwareAccessReset();
    BootTest::TearDown();
  }

  /// Setup (455 bytes) and SecureBootSetup (1 byte) stored with these
  /// values, then the engine's tables and cache loaded from them.
  void LoadSetupCache(const std::vector<uint8_t> &Setup, uint8_t SecureBoot) {
    Put(u"Setup", kSetupGuid, Setup);
    Put(u"SecureBootSetup", kSecureBootSetupGuid, {SecureBoot});
    B.Screen(1, 2);
    B.AddFormSet(boot_test::kOtherVendorGuid);
    B.AddVariable(0, u"Setup", kSetupGuid, SETUP_READ_SIZE).Flags = VARIABLE_FLAG_EFI_VARIABLE;
    B.AddVariable(kSecureBootSetupIndex, u"SecureBootSetup", kSecureBootSetupGuid, 1).Flags =
        VARIABLE_FLAG_EFI_VARIABLE;
    B.AddPage(0, 1, 0x20);
    LoadSetupBlob(B.Build());
  }

  static std::vector<uint8_t> SetupBytes(std::initializer_list<std::pair<size_t, uint8_t>> Set) {
    std::vector<uint8_t> Bytes(SETUP_READ_SIZE, 0);
    for (const auto &[Offset, Value] : Set) {
      Bytes[Offset] = Value;
    }
    return Bytes;
  }

  /// The hardware accesses since the last mark, as "r msr 0x..."-style lines.
  std::vector<std::string> AccessesSinceMark() const {
    std::vector<std::string> Lines;
    const std::vector<sim::HwAccess> &Log = sim::HardwareLog();
    for (size_t I = Mark; I < Log.size(); I++) {
      char Line[96];
      std::snprintf(Line, sizeof(Line), "%c %s 0x%llx = 0x%llx", Log[I].Write ? 'w' : 'r',
                    Log[I].Kind.c_str(), (unsigned long long)Log[I].Address,
                    (unsigned long long)Log[I].Value);
      Lines.push_back(Line);
    }
    return Lines;
  }

  void MarkHardwareLog() { Mark = sim::HardwareLog().size(); }

  size_t Mark = 0;
};

} // namespace platform_test
