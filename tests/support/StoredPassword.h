// A shared builder: the engine settings variable's password fields as a board
// test writes them into the store, built here from their documented layout,
// not through the driver, so a test sees a fault in either.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Crypto.h"
#include "platform/uefi/Uefi.h"

namespace e2e_test {

// The engine settings variable: two 40-byte password fields and the logo mode.
constexpr EFI_GUID kPasswordVariableGuid = {
    0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}};
constexpr EFI_GUID kCheckUserPswGuid = {
    0xEF08280A, 0xBC68, 0x491B, {0xAB, 0x3B, 0x59, 0x25, 0x62, 0xDA, 0xE5, 0x83}};
constexpr size_t kPasswordVariableSize = 81;
constexpr size_t kPasswordFieldSize = 40;

/// A stored password field: marker, scheme, the iteration count in thousands,
/// a salt, then PBKDF2-HMAC-SHA-256 of the text folded to upper case as
/// UTF-16LE, as many bytes as the field has left.
inline std::vector<uint8_t> StoredField(const std::string &Text, uint16_t Thousands = 1,
                                        uint8_t SaltSeed = 0x51) {
  std::vector<uint8_t> Field(kPasswordFieldSize, 0);
  Field[0] = 0xA7;
  Field[1] = 0x01;
  Field[2] = (uint8_t)Thousands;
  Field[3] = (uint8_t)(Thousands >> 8);
  for (size_t I = 0; I < 12; I++) {
    Field[4 + I] = (uint8_t)(SaltSeed + 17 * I);
  }
  std::vector<uint8_t> Folded;
  for (char C : Text) {
    Folded.push_back((uint8_t)(C >= 'a' && C <= 'z' ? C - 'a' + 'A' : C));
    Folded.push_back(0);
  }
  EXPECT_EQ(Pbkdf2HmacSha256(Folded.data(), Folded.size(), Field.data() + 4, 12,
                             (UINT32)Thousands * 1000, Field.data() + 16, kPasswordFieldSize - 16),
            EFI_SUCCESS);
  return Field;
}

} // namespace e2e_test
