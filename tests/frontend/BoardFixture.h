// The board services under test: the engine's tables with the platform's
// varstores the board code reads ("Setup", "RFan", "RFanConfig", the
// overclocking varstore, "AmdSetup"), the setup services installed as setup
// ready does, and the board's vendor-driver stand-ins over its hardware model.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/board/BoardInfo.h"
#include "frontend/board/MemoryInfo.h"
#include "frontend/fan/FanProfiles.h"
#include "frontend/hooks/MakerHooks.h"
#include "frontend/services/SetupServices.h"
#include "platform/Hardware.h"
#include "platform/Memory.h"
#include "sim/board/Board.h"
#include "sim/board/BoardServices.h"
#include "sim/board/PciIo.h"
#include "tests/support/EngineFixture.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace board_test {

inline constexpr EFI_GUID kEngineFormSet = {0x1B2C3D4E, 0x3333, 0x4222, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr EFI_GUID kSetupGuid = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
inline constexpr EFI_GUID kOcmrGuid = {
    0xC05FBA7D, 0x7A92, 0x49E0, {0xBC, 0xEE, 0x23, 0x3B, 0x14, 0xDC, 0xA8, 0x03}};
inline constexpr EFI_GUID kAmdSetupGuid = {
    0x3A997502, 0x647A, 0x4C82, {0x99, 0x8E, 0x52, 0xEF, 0x94, 0x86, 0xA2, 0x47}};
inline constexpr EFI_GUID kOtherGuid = {0x0D3C2B1A, 0x7777, 0x4888, {1, 1, 2, 2, 3, 3, 4, 4}};

/// Variable indexes of the fixture's setup data.
enum : uint32_t {
  kSetupIndex = 30,
  kRFanIndex,
  kRFanConfigIndex,
  kOcmrIndex,
  kAmdSetupIndex,
  kOtherSetupIndex, ///< "Setup" under another GUID
};

inline constexpr uint16_t kSetupSize = 456;
inline constexpr uint16_t kRFanSize = 54;
inline constexpr uint16_t kRFanConfigSize = 74;
inline constexpr uint16_t kOcmrSize = 32;

/// Text of a CHAR16 pool text as UTF-8 with ESC shown as "<e>"; "(null)" for none.
inline std::string Show(const CHAR16 *Text) {
  if (Text == nullptr) {
    return "(null)";
  }
  std::string Out;
  for (const CHAR16 *C = Text; *C != 0; C++) {
    if (*C == 0x1B) {
      Out += "<e>";
    } else if (*C == 0xB0) {
      Out += "deg";
    } else {
      Out += (char)*C;
    }
  }
  return Out;
}

class BoardTest : public support::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(sim::InstallHardwareModel(), EFI_SUCCESS);
    ASSERT_EQ(sim::InstallBoardServices(Services()), EFI_SUCCESS);
    PutVariables();
    ASSERT_NO_FATAL_FAILURE(LoadSetupBlob(Blob()));
    if (InstallServices()) {
      ASSERT_EQ(InstallSetupServices(), EFI_SUCCESS);
    }
  }

  void TearDown() override {
    MakerHooksCleanup();
    EngineTest::TearDown();
  }

  virtual sim::BoardServicesOptions Services() const { return {}; }
  virtual bool InstallServices() const { return true; }
  /// More variables of a test's own for the setup data.
  virtual void AddVariables(setupdata::SetupDataBuilder &B) const { (void)B; }

  /// The varstores' starting values, as the platform's drivers left them.
  virtual void PutVariables() {
    Put(u"Setup", kSetupGuid, std::vector<uint8_t>(kSetupSize, 0));
    Put(u"RFan", kSetupGuid, RFan);
    Put(u"RFanConfig", kSetupGuid, RFanConfig);
    Put(u"VARSTORE_OCMR_SETTINGS_NAME", kOcmrGuid, std::vector<uint8_t>(kOcmrSize, 0));
    Put(u"AmdSetup", kAmdSetupGuid, std::vector<uint8_t>(1553, 0x5A));
    Put(u"Setup", kOtherGuid, std::vector<uint8_t>(8, 0x77));
  }

  std::vector<uint8_t> Blob() const {
    setupdata::SetupDataBuilder B(kEngineFormSet);
    B.AddFormSet(kEngineFormSet);
    struct {
      uint32_t Index;
      const char16_t *Name;
      const EFI_GUID &Guid;
      uint16_t Size;
    } const Vars[] = {
        {kSetupIndex, u"Setup", kSetupGuid, kSetupSize},
        {kRFanIndex, u"RFan", kSetupGuid, kRFanSize},
        {kRFanConfigIndex, u"RFanConfig", kSetupGuid, kRFanConfigSize},
        {kOcmrIndex, u"VARSTORE_OCMR_SETTINGS_NAME", kOcmrGuid, kOcmrSize},
        {kAmdSetupIndex, u"AmdSetup", kAmdSetupGuid, 1553},
        {kOtherSetupIndex, u"Setup", kOtherGuid, 8},
    };
    for (const auto &V : Vars) {
      B.AddVariable(V.Index, V.Name, V.Guid, V.Size).Flags = VARIABLE_FLAG_EFI_VARIABLE;
    }
    AddVariables(B);
    B.AddPage(0, 1, 0x20);
    B.AddControl(3).VariableIndex = kSetupIndex;
    return B.Build();
  }

  /// The live cache bytes of a variable index.
  static uint8_t *Live(uint32_t Index) {
    return static_cast<uint8_t *>(gVariableCache[Index].Buffer);
  }

  /// A summary, DIMM or memory text, freed after it was read.
  static std::string Take(CHAR16 *Text) {
    std::string Out = Show(Text);
    FreeAndNull(&Text);
    return Out;
  }

  static std::string Summary(UINTN Item, UINT64 *Raw = nullptr) {
    CHAR16 *Text = nullptr;
    BoardInfoGetSummaryText(Item, &Text, Raw);
    return Take(Text);
  }

  std::vector<uint8_t> RFan = std::vector<uint8_t>(kRFanSize, 0);
  std::vector<uint8_t> RFanConfig = std::vector<uint8_t>(kRFanConfigSize, 0);
};

} // namespace board_test
