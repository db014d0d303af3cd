// What the SendForm runs over the board's network-stack form set share: the
// stack switch as the store holds it, and setup's bright text on the screen.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "sim/runtime/SimRuntime.h"
#include "tests/support/BoardRunFixture.h"

namespace e2e_test {

inline constexpr EFI_GUID kNetworkStackVarGuid = {
    0xD1405D16, 0x7AFC, 0x4695, {0xBB, 0x12, 0x41, 0x45, 0x9D, 0x36, 0x95, 0xA2}};

/// Setup's bright text (the menu item's title, a row's prompt).
inline bool IsText(uint32_t P) {
  return ((P >> 16) & 0xFF) > 0xC0 && ((P >> 8) & 0xFF) > 0xC0 && (P & 0xFF) > 0xC0;
}

class NetworkStackRun : public BoardRunTest {
protected:
  /// A boot whose post client plays Requests, with Keys played in the setup they open.
  BoardRun PostClientRun(const std::string &Requests, const std::string &Keys) {
    std::ofstream(Dir / "state" / "post-client.txt") << Requests;
    return Boot(KeysOption("wait 6s\n" + Keys + "halt\n"), "60s");
  }

  /// Byte 0 of NetworkStackVar, the stack switch, as the store holds it.
  int StackSwitch() {
    std::vector<uint8_t> Data;
    PrepareStore([&] {
      ASSERT_TRUE(sim::GetVariableData(u"NetworkStackVar", kNetworkStackVarGuid, &Data));
    });
    return Data.empty() ? -1 : Data[0];
  }
};

} // namespace e2e_test
