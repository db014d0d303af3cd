// The engine link of the fixture chain without HII but with the driver's
// image handle, the Unicode Collation service and setup data whose variable
// table has the boot manager's order variables (7 BootOrder, 8
// LegacyDevOrder, 23 DriverOrder), plus builders for device paths.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "boot/bootmgr/BootLaunch.h"
#include "boot/bootmgr/BootOptions.h"
#include "boot/bootmgr/LegacyOrder.h"
#include "boot/post/PostManager.h"
#include "engine/EngineEntry.h"
#include "platform/uefi/DevicePath.h"
#include "sim/board/LegacyBios.h"
#include "tests/support/Builders.h"
#include "tests/support/EngineFixture.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace boot_test {

using support::kGlobalGuid;
inline constexpr EFI_GUID kLegacyOrderGuid = {
    0xA56074DB, 0x65FE, 0x45F7, {0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52}};
inline constexpr EFI_GUID kBootManagerGuid = {
    0xB4909CF3, 0x7B93, 0x4751, {0x9B, 0xD8, 0x5B, 0xA8, 0x22, 0x0B, 0x9B, 0xB2}};
inline constexpr EFI_GUID kOtherVendorGuid = {
    0x5A5A1234, 0x0102, 0x4304, {0x85, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C}};
inline constexpr EFI_GUID kImageGuid = {
    0x11112222, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x88}};
inline constexpr uint32_t kActive = 0x1, kHidden = 0x8;

using support::Append;
using support::AsU16s;
using support::kNvBsRt;
using support::LoadOption;
using support::U16s;

/// A BBS node of a device type (with a short ASCII name) and the end node.
inline std::vector<uint8_t> BbsPath(uint16_t DeviceType, const std::string &Name = "L") {
  std::vector<uint8_t> Node = {BBS_DEVICE_PATH, BBS_BBS_DP, 0, 0};
  Append(Node, &DeviceType, 2);
  uint16_t Status = 0;
  Append(Node, &Status, 2);
  Append(Node, Name.c_str(), Name.size() + 1);
  Node[2] = (uint8_t)Node.size();
  return sim::MakeDevicePath({Node});
}

inline std::vector<uint8_t> UsbNode(uint8_t Port) {
  return {MESSAGING_DEVICE_PATH, MSG_USB_DP, 6, 0, Port, 0};
}

/// A hard-drive media node (GPT, GUID signature filled with Seed).
inline std::vector<uint8_t> HdNode(uint32_t Partition, uint8_t Seed) {
  std::vector<uint8_t> Node(42, 0);
  Node[0] = MEDIA_DEVICE_PATH;
  Node[1] = MEDIA_HARDDRIVE_DP;
  Node[2] = 42;
  std::memcpy(&Node[4], &Partition, 4);
  for (int I = 0; I < 16; I++) {
    Node[24 + I] = (uint8_t)(Seed + I);
  }
  Node[40] = 2;
  Node[41] = 2;
  return Node;
}

class BootTest : public support::EngineTest {
protected:
  support::PlatformOptions Platform() const override {
    support::PlatformOptions Options;
    Options.Hii = false;
    Options.ImageHandle = true;
    Options.ImageGuid = kImageGuid;
    return Options;
  }

  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(sim::InstallUnicodeCollation(&CollationHandle), EFI_SUCCESS);
    // The boot manager runs once POST is past the handshake.
    gPostState = 3;
    // The legacy device order page commits through the boot manager, as the
    // driver entry connects it.
    ENGINE_BOOT_SERVICES Services = {};
    Services.LegacyOrderEncode = BootLegacyOrderApply;
    EngineSetBootServices(&Services);
  }

  void TearDown() override {
    BootLegacyReset();
    BootFreeOptions();
    BootClearHotkeys();
    EngineSetBootServices(nullptr);
    EngineTest::TearDown();
  }

  /// Parses setup data with the order variables and loads the variable cache.
  void LoadCache() {
    B.Screen(1, 2);
    B.AddFormSet(kOtherVendorGuid);
    B.AddVariable(VARIDX_TIMEOUT, u"Timeout", kGlobalGuid, 2);
    B.AddVariable(VARIDX_BOOT_ORDER, u"BootOrder", kGlobalGuid, 0);
    B.AddVariable(VARIDX_LEGACY_DEV_ORDER, u"LegacyDevOrder", kLegacyOrderGuid, 0);
    B.AddVariable(VARIDX_DRIVER_ORDER, u"DriverOrder", kGlobalGuid, 0);
    B.AddPage(0, 1, 0x20);
    LoadSetupBlob(B.Build());
  }

  static void PutGlobal(const std::u16string &Name, std::vector<uint8_t> Data) {
    Put(Name, kGlobalGuid, std::move(Data));
  }

  static bool Has(const std::u16string &Name, const EFI_GUID &Guid = kGlobalGuid) {
    std::vector<uint8_t> Data;
    return sim::GetVariableData(Name, Guid, &Data);
  }

  static std::vector<uint8_t> Stored(const std::u16string &Name,
                                     const EFI_GUID &Guid = kGlobalGuid) {
    std::vector<uint8_t> Data;
    sim::GetVariableData(Name, Guid, &Data);
    return Data;
  }

  static std::vector<uint16_t> Numbers() {
    std::vector<uint16_t> Out;
    for (UINTN I = 0; I < gBootOptionCount; I++) {
      Out.push_back(gBootOptions[I].OptionNumber);
    }
    return Out;
  }

  /// A file path on a registered file: the image named Image.
  static std::vector<uint8_t> ImageFile(const std::u16string &Name, const std::string &Image) {
    std::vector<uint8_t> Path = sim::MakeDevicePath({UsbNode(9), sim::FilePathNode(Name)});
    sim::AddFile(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()),
                 sim::MakeImageFile(Image));
    return Path;
  }

  EFI_HANDLE CollationHandle = nullptr;
  setupdata::SetupDataBuilder B{kOtherVendorGuid};
};

} // namespace boot_test
