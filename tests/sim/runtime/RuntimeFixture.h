// A fresh hosted UEFI with the runtime services attached and a store file in a
// folder of its own, which outlives a simulated reset.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "sim/runtime/SimRuntime.h"
#include "tests/support/UefiFixture.h"
#include "tests/support/Files.h"

namespace sim {

inline constexpr EFI_GUID kTestGuid = {0x3a1c5e77, 0x1b2d, 0x4c3e, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr EFI_GUID kOtherGuid = {0x3a1c5e77, 0x1b2d, 0x4c3e, {1, 2, 3, 4, 5, 6, 7, 9}};

inline constexpr uint32_t kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
inline constexpr uint32_t kNvBsRt = kNvBs | EFI_VARIABLE_RUNTIME_ACCESS;
inline constexpr uint32_t kBs = EFI_VARIABLE_BOOTSERVICE_ACCESS;

inline std::vector<uint8_t> Bytes(const std::string &Text) {
  return std::vector<uint8_t>(Text.begin(), Text.end());
}

inline void WriteFile(const std::string &Path, const std::vector<uint8_t> &Data) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char *>(Data.data()), (std::streamsize)Data.size());
}

class RuntimeTest : public SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    Folder = std::make_unique<support::TestFolder>("orn-runtime-", true);
    Dir = Folder->Path.string();
    Opts.StorePath = Dir + "/variables.store";
    ConfigureOptions(&Opts);
    if (InitInSetUp) {
      ASSERT_EQ(RuntimeInit(Opts), EFI_SUCCESS);
      Rt = RuntimeServices();
    }
  }

  void TearDown() override {
    RuntimeShutdown();
    Folder.reset();
    SimTest::TearDown();
  }

  /// Lets a test change the options before the first RuntimeInit.
  virtual void ConfigureOptions(RuntimeOptions *) {}

  /// A reset as the runner performs it: a new core, the same store file.
  EFI_STATUS Reboot() {
    RuntimeShutdown();
    CoreShutdown();
    CoreInit(Options());
    St = SystemTable();
    Bs = St->BootServices;
    EFI_STATUS Status = RuntimeInit(Opts);
    Rt = RuntimeServices();
    return Status;
  }

  EFI_STATUS Set(const std::u16string &Name, uint32_t Attributes, const std::vector<uint8_t> &Data,
                 const EFI_GUID &Guid = kTestGuid) {
    EFI_GUID G = Guid;
    std::u16string N = Name;
    return Rt->SetVariable(N.data(), &G, Attributes, Data.size(),
                           Data.empty() ? nullptr : const_cast<uint8_t *>(Data.data()));
  }

  /// The variable's data, or "<absent>".
  std::string Value(const std::u16string &Name, const EFI_GUID &Guid = kTestGuid) {
    std::vector<uint8_t> Data;
    if (!GetVariableData(Name, Guid, &Data)) {
      return "<absent>";
    }
    return std::string(Data.begin(), Data.end());
  }

  std::string StorePath() const { return Opts.StorePath; }

  /// The test's folder, which holds the store file and outlives a reset.
  std::unique_ptr<support::TestFolder> Folder;
  std::string Dir;
  RuntimeOptions Opts;
  EFI_RUNTIME_SERVICES *Rt = nullptr;
  bool InitInSetUp = true;
};

} // namespace sim
