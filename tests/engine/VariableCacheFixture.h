// The engine link of the fixture chain with the board's platform setup driver, and
// setup data whose variable table has one variable of every store kind:
//
//   0   "Zero"        plain by flag, the variable an unmatched question must not touch
//   1   PlatformLang  plain by index (language)
//   2   Timeout       plain by index
//   7   BootOrder, 8 LegacyDevOrder, 23 DriverOrder   plain by index
//   16  "Scratch"     cache only
//   18  DynamicPageCount
//   30  "Setup"       HII buffer varstore of the board's platform driver (varstore id 1)
//   31  "NvValue"     name/value varstore of the test's own Config Access driver
//   32  "UndiNVData"  the network varstore the engine never writes
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "engine/EngineEntry.h"
#include "engine/vars/Varstore.h"
#include "platform/uefi/DevicePath.h"
#include "platform/uefi/Protocol/HiiDatabase.h"
#include "sim/board/PlatformSetup.h"
#include "tests/support/EngineFixture.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace engine_test {

inline constexpr EFI_GUID kTestVarGuid = {
    0x1D2C3B4A, 0x5E6F, 0x4A1B, {0x8C, 0x9D, 0x0E, 0x1F, 0x2A, 0x3B, 0x4C, 0x5D}};
using support::kGlobalGuid;
inline constexpr EFI_GUID kUndiGuid = {
    0xA31ABB16, 0xC627, 0x475B, {0x98, 0x8E, 0x7E, 0xE0, 0x77, 0x67, 0x40, 0xF3}};

inline constexpr UINTN kZero = 0, kScratch = 16, kSetup = 30, kNvValue = 31, kUndi = 32;

/// A Config Access driver with one name/value varstore "NvValue": it answers
/// every request with Answer and records every configuration it is sent.
/// With a Refusal it refuses every request's header with that status, as a
/// driver does that knows its storage by another name.
struct NameValueDriver {
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access;
  std::u16string Answer;
  EFI_STATUS Refusal = EFI_SUCCESS;
  std::vector<std::u16string> Requests;
  std::vector<std::u16string> Routed;
  EFI_HANDLE Handle = nullptr;
  EFI_HII_HANDLE HiiHandle = nullptr;
};
inline NameValueDriver *gNameValueDriver = nullptr;

inline EFI_STATUS EFIAPI NvExtract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const EFI_STRING Request,
                                   EFI_STRING *Progress, EFI_STRING *Results) {
  gNameValueDriver->Requests.push_back(Request);
  if (EFI_ERROR(gNameValueDriver->Refusal)) {
    *Progress = Request;
    return gNameValueDriver->Refusal;
  }
  std::u16string Text = std::u16string(Request) + u"=" + gNameValueDriver->Answer;
  *Results = static_cast<EFI_STRING>(MemAllocZeroed((Text.size() + 1) * 2));
  std::copy(Text.begin(), Text.end(), *Results);
  *Progress = Request + std::u16string(Request).size();
  return EFI_SUCCESS;
}

inline EFI_STATUS EFIAPI NvRoute(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const EFI_STRING Config,
                                 EFI_STRING *Progress) {
  gNameValueDriver->Routed.push_back(Config);
  if (EFI_ERROR(gNameValueDriver->Refusal)) {
    *Progress = Config;
    return gNameValueDriver->Refusal;
  }
  *Progress = Config + std::u16string(Config).size();
  return EFI_SUCCESS;
}

inline EFI_STATUS EFIAPI NvCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION,
                                    EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE *,
                                    EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}

class VarCacheTest : public support::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(sim::InstallPlatformSetup(), EFI_SUCCESS);
    ASSERT_EQ(HiiLocateProtocols(), EFI_SUCCESS);
    InstallNameValueDriver();
  }

  void TearDown() override {
    if (Nv.HiiHandle != nullptr) {
      gHiiDatabase->RemovePackageList(gHiiDatabase, Nv.HiiHandle);
    }
    gNameValueDriver = nullptr;
    EngineTest::TearDown();
  }

  /// The description every test starts from; tests add to it before Load.
  setupdata::SetupDataBuilder &Description() {
    if (!Described) {
      Described = true;
      B.Screen(1, 2);
      B.AddFormSet(kTestVarGuid);
      B.AddVariable(0, u"Zero", kTestVarGuid, 4).Flags = VARIABLE_FLAG_EFI_VARIABLE;
      B.AddVariable(VARIDX_LANGUAGE, u"PlatformLang", kGlobalGuid, 6);
      B.AddVariable(VARIDX_TIMEOUT, u"Timeout", kGlobalGuid, 2);
      B.AddVariable(VARIDX_BOOT_ORDER, u"BootOrder", kGlobalGuid, 0);
      B.AddVariable(VARIDX_LEGACY_DEV_ORDER, u"LegacyDevOrder", kTestVarGuid, 0);
      B.AddVariable(kScratch, u"Scratch", kTestVarGuid, 4).Flags = VARIABLE_FLAG_CACHE_ONLY;
      B.AddVariable(VARIDX_DYNAMIC_PAGE_COUNT, u"DynamicPageCount", kTestVarGuid, 8).Flags =
          VARIABLE_FLAG_EFI_VARIABLE;
      B.AddVariable(VARIDX_DRIVER_ORDER, u"DriverOrder", kGlobalGuid, 0);
      auto &Setup = B.AddVariable(kSetup, u"Setup", sim::kSetupVariableGuid, SetupSize());
      Setup.VarStoreId = 1;
      Setup.HiiHandle = (uint64_t)(uintptr_t)sim::PlatformSetupHiiHandle();
      auto &Nvv = B.AddVariable(kNvValue, u"NvValue", kTestVarGuid, 2);
      Nvv.VarStoreId = 7;
      Nvv.Flags = VARIABLE_FLAG_NAME_VALUE;
      Nvv.HiiHandle = (uint64_t)(uintptr_t)Nv.HiiHandle;
      auto &Undi = B.AddVariable(kUndi, u"UndiNVData", kUndiGuid, 4);
      Undi.HiiHandle = (uint64_t)(uintptr_t)sim::PlatformSetupHiiHandle();
      B.AddPage(0, 1, 0x20);
    }
    return B;
  }

  /// Parses the description as the engine's setup data.
  void Parse() { ParseSetupBlob(Description().Build()); }

  /// Parses and loads the cache.
  void Load(VAR_CACHE_ENTRY *Defaults = nullptr) {
    Parse();
    ASSERT_EQ(VarCacheLoad(&gVariableCache, Defaults), EFI_SUCCESS);
  }

  static uint16_t SetupSize() {
    for (const sim::SetupVarStore &S : sim::PlatformSetupVarStores()) {
      if (S.Name == u"Setup") {
        return (uint16_t)S.StdDefaults.size();
      }
    }
    return 0;
  }

  static std::vector<uint8_t> Stored(const std::u16string &Name, const EFI_GUID &Guid) {
    std::vector<uint8_t> Data;
    sim::GetVariableData(Name, Guid, &Data);
    return Data;
  }

  static std::vector<uint8_t> U16s(std::initializer_list<uint16_t> Values) {
    return support::U16s(Values);
  }

  NameValueDriver Nv;
  setupdata::SetupDataBuilder B{kTestVarGuid};
  bool Described = false;

private:
  void InstallNameValueDriver() {
    gNameValueDriver = &Nv;
    Nv.Access = {NvExtract, NvRoute, NvCallback};
    Nv.Answer = u"00A1";
    // Vendor node + end node: ConfigRouting finds the driver by this path.
    static const uint8_t Path[] = {0x01, 0x04, 20,   0,    0x44, 0x33, 0x22, 0x11,
                                   0x66, 0x55, 0x88, 0x77, 0x99, 0xAA, 0xBB, 0xCC,
                                   0xDD, 0xEE, 0xFF, 0x00, 0x7F, 0xFF, 0x04, 0x00};
    ASSERT_EQ(Bs->InstallMultipleProtocolInterfaces(&Nv.Handle, &gEfiDevicePathProtocolGuid,
                                                    (VOID *)Path, &gEfiHiiConfigAccessProtocolGuid,
                                                    &Nv.Access, nullptr),
              EFI_SUCCESS);
    // A package list of only its header and the end package.
    std::vector<uint8_t> List(sizeof(EFI_GUID) + 4 + 4, 0);
    std::copy((const uint8_t *)&kTestVarGuid, (const uint8_t *)&kTestVarGuid + 16, List.begin());
    List[16] = (uint8_t)List.size();
    List[20] = 4;
    List[23] = 0xDF; // end package
    ASSERT_EQ(gHiiDatabase->NewPackageList(
                  gHiiDatabase, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                  Nv.Handle, &Nv.HiiHandle),
              EFI_SUCCESS);
  }
};

} // namespace engine_test
