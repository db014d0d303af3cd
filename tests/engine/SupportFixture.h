// The support library's tests: the platform link of the fixture chain and two
// helpers for the strings the library hands back.
#pragma once

#include <string>
#include <vector>

#include "tests/support/PlatformFixture.h"

namespace engine_test {

class SupportTest : public support::PlatformTest {
protected:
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
