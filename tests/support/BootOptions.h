// More boot options for a board run: loader entries beside the board's own
// ORN Linux (Boot0000), some of them hidden, and the stored BootOrder read
// back as option numbers.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/board/Board.h"
#include "tests/support/BoardRunFixture.h"

namespace e2e_test {

constexpr uint32_t kLoadOptionHidden = 0x00000008;

/// Little-endian 16-bit words of Bytes (a trailing odd byte is left out).
inline std::vector<uint16_t> Words(const std::vector<uint8_t> &Bytes) {
  std::vector<uint16_t> Out;
  for (size_t At = 0; At + 1 < Bytes.size(); At += 2) {
    Out.push_back((uint16_t)(Bytes[At] | (Bytes[At + 1] << 8)));
  }
  return Out;
}

/// Into the open store: Boot0001 to Boot(Count - 1), each a loader entry named after its
/// letter ("Loader B", ...), the numbers in Hidden hidden; BootOrder lists all of them in
/// number order, Boot0000 first.
inline void StoreLoaderOptions(uint16_t Count, const std::vector<uint16_t> &Hidden = {}) {
  std::vector<uint16_t> Order = {0};
  for (uint16_t Number = 1; Number < Count; ++Number) {
    char Name[16];
    std::snprintf(Name, sizeof(Name), "Boot%04X", Number);
    std::u16string VarName(Name, Name + 8);
    std::u16string Letter(1, (char16_t)(u'A' + Number));
    // Its load options name it, so the log tells which one booted.
    std::vector<uint8_t> Option =
        LoadOption(u"Loader " + Letter, sim::DefaultLoaderPath(), u"loader" + Letter);
    if (std::find(Hidden.begin(), Hidden.end(), Number) != Hidden.end()) {
      Option[0] |= kLoadOptionHidden;
    }
    ASSERT_EQ(sim::PutVariable(VarName.c_str(), gEfiGlobalVariableGuid, kNvBsRt, Option),
              EFI_SUCCESS);
    Order.push_back(Number);
  }
  std::vector<uint8_t> Bytes;
  for (uint16_t Number : Order) {
    Bytes.push_back((uint8_t)Number);
    Bytes.push_back((uint8_t)(Number >> 8));
  }
  ASSERT_EQ(sim::PutVariable(u"BootOrder", gEfiGlobalVariableGuid, kNvBsRt, Bytes), EFI_SUCCESS);
}

/// From the open store: BootOrder's option numbers (none when it is missing).
inline std::vector<uint16_t> ReadBootOrder() {
  std::vector<uint8_t> Bytes;
  (void)sim::GetVariableData(u"BootOrder", gEfiGlobalVariableGuid, &Bytes);
  return Words(Bytes);
}

} // namespace e2e_test
