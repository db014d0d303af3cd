// What the internet road's headless runs share: the pages as the page switch
// logs them, the keys of "via Internet", the board's network.txt and the
// panels' screenshots against their golden images.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/BoardRunFixture.h"
#include "tests/support/Screenshot.h"

namespace e2e_test {

inline constexpr EFI_GUID kEnterZoUpdateGuid = {
    0x96569704, 0xFCF8, 0x4D11, {0x99, 0x72, 0x95, 0xC0, 0xE1, 0xFF, 0x65, 0xB7}};

inline constexpr const char *kFlashPageShown = "debug: page: shown 0xab800";
inline constexpr const char *kMethodPageShown = "debug: page: shown 0xab825";
inline constexpr const char *kNetPageShown = "debug: page: shown 0xab832";
/// "via Internet" on the update-method page (the storage button has the focus): select, go on.
inline constexpr const char *kViaInternet =
    "key Right\nwait 300ms\nkey Enter\nwait 300ms\nkey Enter\n";

class NetUpdateRunTest : public BoardRunTest {
protected:
  /// The text of a peer's log once it holds Wanted, or after about two seconds: a peer such as
  /// dnsmasq writes its lines a moment after it answered.
  static std::string PeerLogWith(const std::string &Path, const std::string &Wanted) {
    std::string Text = ReadText(Path);
    for (int Try = 0; Try < 40 && Text.find(Wanted) == std::string::npos; Try++) {
      usleep(50000);
      Text = ReadText(Path);
    }
    return Text;
  }
  void WriteNetwork(const std::string &Text) {
    std::ofstream(Dir / "state" / "network.txt") << Text;
  }
  fs::path ShotPath(const std::string &Name) const { return Dir / (Name + ".png"); }
  std::string ShotLine(const std::string &Name) const {
    return "screenshot " + ShotPath(Name).string() + "\n";
  }
  /// The screenshot Name against tests/data/e2e/netupdate/Name.png.
  ::testing::AssertionResult Matches(const std::string &Name) {
    // The drive list's title carries the host's volume size.
    return MatchesGoldenImage(
        ShotPath(Name), "netupdate/" + Name + ".png", 40,
        [](uint32_t X, uint32_t Y) { return X < 210 && Y >= 228 && Y < 260; });
  }
};

} // namespace e2e_test
