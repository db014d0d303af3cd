// A fresh hosted UEFI with runtime services and HII, the driver's table
// pointers set, and the support library's kept state released before the
// pool balance is checked.
#pragma once

#include <string>
#include <vector>

#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "sim/hii/Hii.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/sim/SimFixture.h"

namespace engine_test {

class SupportTest : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(sim::RuntimeInit(), EFI_SUCCESS);
    ASSERT_EQ(sim::InstallHii(), EFI_SUCCESS);
    ASSERT_EQ(PlatformLibInit(nullptr, sim::SystemTable()), EFI_SUCCESS);
  }

  void TearDown() override {
    HiiHelpersCleanup();
    SupportLibCleanup();
    PlatformLibDone();
    sim::RuntimeShutdown();
    SimTest::TearDown();
  }

  /// A pool block's text as a host string (the block is not freed).
  static std::u16string Text(const CHAR16 *S) { return S == nullptr ? u"<null>" : S; }

  static std::vector<uint8_t> Ascii(const char *S) {
    std::string Value(S);
    std::vector<uint8_t> Bytes(Value.begin(), Value.end());
    Bytes.push_back(0);
    return Bytes;
  }
};

} // namespace engine_test
