// A hosted UEFI with runtime variables, the Unicode Collation service, a
// driver image handle and setup data whose variable table has the boot
// manager's order variables (7 BootOrder, 8 LegacyDevOrder, 23 DriverOrder),
// plus builders for load options, device paths and Key#### records.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "boot/BootLaunch.h"
#include "boot/BootOptions.h"
#include "boot/LegacyOrder.h"
#include "boot/PostManager.h"
#include "engine/EngineEntry.h"
#include "engine/HiiHelpers.h"
#include "engine/SetupData.h"
#include "engine/SupportLib.h"
#include "engine/VariableCache.h"
#include "platform/uefi/DevicePath.h"
#include "sim/board/LegacyBios.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/sim/SimFixture.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace boot_test {

inline constexpr EFI_GUID kGlobalGuid = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
inline constexpr EFI_GUID kLegacyOrderGuid = {
    0xA56074DB, 0x65FE, 0x45F7, {0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52}};
inline constexpr EFI_GUID kBootManagerGuid = {
    0xB4909CF3, 0x7B93, 0x4751, {0x9B, 0xD8, 0x5B, 0xA8, 0x22, 0x0B, 0x9B, 0xB2}};
inline constexpr EFI_GUID kOtherVendorGuid = {
    0x5A5A1234, 0x0102, 0x4304, {0x85, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C}};
inline constexpr EFI_GUID kImageGuid = {
    0x11112222, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x88}};
inline constexpr uint32_t kNvBsRt = 7;
inline constexpr uint32_t kActive = 0x1, kHidden = 0x8;

inline void Append(std::vector<uint8_t> &Out, const void *Data, size_t Size) {
  const uint8_t *B = static_cast<const uint8_t *>(Data);
  Out.insert(Out.end(), B, B + Size);
}

inline std::vector<uint8_t> U16s(std::initializer_list<uint16_t> Values) {
  std::vector<uint8_t> Bytes;
  for (uint16_t V : Values) {
    Bytes.push_back(V & 0xFF);
    Bytes.push_back(V >> 8);
  }
  return Bytes;
}

inline std::vector<uint16_t> AsU16s(const std::vector<uint8_t> &Bytes) {
  std::vector<uint16_t> Out;
  for (size_t I = 0; I + 1 < Bytes.size(); I += 2) {
    Out.push_back((uint16_t)(Bytes[I] | (Bytes[I + 1] << 8)));
  }
  return Out;
}

/// EFI_LOAD_OPTION bytes.
inline std::vector<uint8_t> LoadOption(uint32_t Attributes, const std::u16string &Description,
                                       const std::vector<uint8_t> &FilePath,
                                       const std::vector<uint8_t> &Optional = {}) {
  std::vector<uint8_t> Out;
  uint16_t Length = (uint16_t)FilePath.size();
  Append(Out, &Attributes, 4);
  Append(Out, &Length, 2);
  Append(Out, Description.c_str(), (Description.size() + 1) * 2);
  Append(Out, FilePath.data(), FilePath.size());
  Append(Out, Optional.data(), Optional.size());
  return Out;
}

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

class BootTest : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(sim::RuntimeInit(), EFI_SUCCESS);
    // The driver's image handle: the parent of every image it loads.
    ASSERT_EQ(Bs->InstallProtocolInterface(&ImageHandle, const_cast<EFI_GUID *>(&kImageGuid),
                                           EFI_NATIVE_INTERFACE, nullptr),
              EFI_SUCCESS);
    ASSERT_EQ(PlatformLibInit(ImageHandle, sim::SystemTable()), EFI_SUCCESS);
    ASSERT_EQ(sim::InstallUnicodeCollation(&CollationHandle), EFI_SUCCESS);
    gPostState = 3;
    gPendingBootFlow = 0;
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
    VarCacheFree();
    VarCacheFreeNvramCopy();
    SetupDataFree();
    gPageArea = nullptr;
    EngineSetBootServices(nullptr);
    HiiHelpersCleanup();
    SupportLibCleanup();
    PlatformLibDone();
    sim::RuntimeShutdown();
    SimTest::TearDown();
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
    Blob = B.Build();
    gPageArea = Blob.data();
    gSetupDataSize = Blob.size();
    ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
    ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
  }

  static void Put(const std::u16string &Name, const EFI_GUID &Guid, std::vector<uint8_t> Data,
                  uint32_t Attributes = kNvBsRt) {
    ASSERT_EQ(sim::PutVariable(Name, Guid, Attributes, Data), EFI_SUCCESS);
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

  static std::vector<uint8_t> Cached(UINTN Index) {
    const VAR_CACHE_ENTRY &E = gVariableCache[Index];
    const uint8_t *P = static_cast<const uint8_t *>(E.Buffer);
    return P == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(P, P + E.Size);
  }

  /// A file path on a registered file: the image named Image.
  static std::vector<uint8_t> ImageFile(const std::u16string &Name, const std::string &Image) {
    std::vector<uint8_t> Path = sim::MakeDevicePath({UsbNode(9), sim::FilePathNode(Name)});
    sim::AddFile(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()),
                 sim::MakeImageFile(Image));
    return Path;
  }

  EFI_HANDLE ImageHandle = nullptr;
  EFI_HANDLE CollationHandle = nullptr;
  setupdata::SetupDataBuilder B{kOtherVendorGuid};
  std::vector<uint8_t> Blob;
};

} // namespace boot_test
