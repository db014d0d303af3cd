// The third link of the fixture chain: the platform with the engine's tables
// parsed from setup data the test builds (or the board's own, see
// BoardSetupData.h) and its variable cache, both freed before the platform
// below is taken down.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/HiiHelpers.h"
#include "engine/setupdata/SetupData.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/Builders.h"
#include "tests/support/PlatformFixture.h"

namespace support {

class EngineTest : public PlatformTest {
protected:
  void TearDown() override {
    VarCacheFree();
    VarCacheFreeNvramCopy();
    SetupDataFree();
    gPageArea = nullptr;
    // Tables a test lends the engine from its own stack frame: the platform's
    // clean-up below must not walk them.
    gPageTable = nullptr;
    gControlArea = nullptr;
    gBootOptions = gDriverOptions = nullptr;
    gBootOptionCount = gDriverOptionCount = 0;
    gLanguageTable = nullptr;
    gLanguageCount = 0;
    PlatformTest::TearDown();
  }

  /// Keeps Bytes as the engine's setup data (gPageArea points into it until
  /// tear-down) and parses it into the tables.
  void ParseSetupBlob(std::vector<uint8_t> Bytes) {
    Blob = std::move(Bytes);
    gPageArea = Blob.data();
    gSetupDataSize = Blob.size();
    ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
  }

  /// ParseSetupBlob, then the variable cache loaded from the store.
  void LoadSetupBlob(std::vector<uint8_t> Bytes) {
    ASSERT_NO_FATAL_FAILURE(ParseSetupBlob(std::move(Bytes)));
    ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
  }

  /// Writes a variable into the store as an OS or a flash tool would.
  static void Put(const std::u16string &Name, const EFI_GUID &Guid, std::vector<uint8_t> Data,
                  uint32_t Attributes = kNvBsRt) {
    ASSERT_EQ(sim::PutVariable(Name, Guid, Attributes, Data), EFI_SUCCESS);
  }

  /// A variable's bytes in the cache (empty when it has no buffer).
  static std::vector<uint8_t> Cached(UINTN Index) {
    const VAR_CACHE_ENTRY &E = gVariableCache[Index];
    const uint8_t *P = static_cast<const uint8_t *>(E.Buffer);
    return P == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(P, P + E.Size);
  }

  /// The setup data the tables point into.
  std::vector<uint8_t> Blob;
};

} // namespace support
