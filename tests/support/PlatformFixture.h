// The second link of the fixture chain: the hosted UEFI with runtime services
// (variables, time), HII unless a test turns it off, and the driver's platform
// library bound to the system table, optionally with an image handle of its
// own. The support library's and HII helpers' kept state is released before
// the pool balance is checked.
#pragma once

#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "platform/UefiLib.h"
#include "sim/hii/Hii.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/UefiFixture.h"

namespace support {

/// What the platform link installs; a fixture overrides Platform() to change it.
struct PlatformOptions {
  /// The HII database, string and configuration-routing protocols.
  bool Hii = true;
  /// A handle of the driver's own image, the parent of every image it loads;
  /// without it the platform library is bound to no image handle.
  bool ImageHandle = false;
  /// Installed on the driver's image handle (the handle needs one protocol).
  EFI_GUID ImageGuid = {
      0x11112222, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x88}};

  /// The options of code that reads neither forms nor strings: no HII.
  static PlatformOptions WithoutHii() {
    PlatformOptions Options;
    Options.Hii = false;
    return Options;
  }
};

class PlatformTest : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    PlatformOptions Wanted = Platform();
    ASSERT_EQ(sim::RuntimeInit(), EFI_SUCCESS);
    if (Wanted.ImageHandle) {
      mImageGuid = Wanted.ImageGuid;
      ASSERT_EQ(
          Bs->InstallProtocolInterface(&ImageHandle, &mImageGuid, EFI_NATIVE_INTERFACE, nullptr),
          EFI_SUCCESS);
    }
    if (Wanted.Hii) {
      ASSERT_EQ(sim::InstallHii(), EFI_SUCCESS);
    }
    ASSERT_EQ(PlatformLibInit(ImageHandle, sim::SystemTable()), EFI_SUCCESS);
  }

  void TearDown() override {
    HiiHelpersCleanup();
    SupportLibCleanup();
    PlatformLibDone();
    sim::RuntimeShutdown();
    SimTest::TearDown();
  }

  virtual PlatformOptions Platform() const { return PlatformOptions(); }

  /// The driver's image handle (nullptr unless PlatformOptions::ImageHandle).
  EFI_HANDLE ImageHandle = nullptr;

private:
  EFI_GUID mImageGuid = {};
};

} // namespace support
