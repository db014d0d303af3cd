// The flash utility's internet road on the board end to end, in a network
// namespace of the test's own: dnsmasq answers for the update host and nginx
// serves the board's index and the zipped image; the board's device leases
// its address from network.txt. DHCP pressed twice, the note panel, the
// download, "Download successfully!", the flash and the reset.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/board/PlatformSetup.h"
#include "sim/net/SimNet.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/net/support/TestNetwork.h"
#include "tests/net/support/ZipBuilder.h"
#include "tests/e2e/NetUpdateRun.h"
#include "tests/support/Files.h"
#include "tests/update/UpdateImageBuilder.h"

namespace {

using namespace e2e_test;

void WriteFile(const fs::path &Path, const std::vector<uint8_t> &Data) {
  fs::create_directories(Path.parent_path());
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char *>(Data.data()), (std::streamsize)Data.size());
}

class NetUpdateNamespaceRun : public NetUpdateRunTest {
protected:
  void SetUp() override {
    NetUpdateRunTest::SetUp();
    std::string Why;
    if (!sim::NetInTestNamespace(&Why)) {
      GTEST_SKIP() << "needs a network namespace of its own: " << Why;
    }
    ASSERT_TRUE(Network.BringUp(&Why)) << Why;
    ASSERT_NO_FATAL_FAILURE(StartResolver(true));
  }

  /// dnsmasq on the server end, knowing the public index's host (FTMActiveFlag is 0 on the
  /// board) or not.
  void StartResolver(bool KnowsHost) {
    std::string Why;
    std::vector<std::string> Records;
    if (KnowsHost) {
      Records.push_back("host-record=download.velk.test,192.0.2.1");
    }
    ASSERT_TRUE(Network.StartDnsmasq(Records, &Why)) << Why;
  }
  void TearDown() override {
    Network.StopAll();
    NetUpdateRunTest::TearDown();
  }

  /// First boot, then the stack enabled and EnterZoUpdate = 1.
  void RequestUtility() {
    ASSERT_EQ(Boot("", "30s").ExitCode, 0);
    PrepareStore([&] {
      std::vector<uint8_t> Stack, Setup;
      ASSERT_TRUE(sim::GetVariableData(u"NetworkStackVar", sim::kNetworkStackVarGuid, &Stack));
      ASSERT_TRUE(sim::GetVariableData(u"Setup", sim::kSetupVariableGuid, &Setup));
      Stack[0] = 1;
      Setup[444] = 6;
      ASSERT_EQ(sim::PutVariable(u"NetworkStackVar", sim::kNetworkStackVarGuid, 7, Stack),
                EFI_SUCCESS);
      ASSERT_EQ(sim::PutVariable(u"Setup", sim::kSetupVariableGuid, 7, Setup), EFI_SUCCESS);
      ASSERT_EQ(sim::PutVariable(u"EnterZoUpdate", kEnterZoUpdateGuid, 7, {1}), EFI_SUCCESS);
    });
    WriteNetwork("device 02:00:00:00:47:01 lease 192.0.2.2/24 router 192.0.2.1 dns 192.0.2.1\n");
  }

  static size_t Occurrences(const std::string &Text, const std::string &Part) {
    size_t Count = 0;
    for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) {
      Count++;
    }
    return Count;
  }

  /// The board's public index naming Version in Name, and the zip of Firmware (with its
  /// data garbled when Corrupt).
  static std::string IndexText(const std::string &Version, const std::string &Name) {
    return "TALON-K550-C update index\r\n<version> " + Version +
           "\r\n<release-date> 03/14/2026\r\n<path>/fw/talon/" + Name + "\r\n";
  }
  /// nginx serves Index (none when empty) and the zipped Firmware from a folder of its own;
  /// when Paced, a slow server sends the zip in small pieces instead.
  void Serve(const std::string &Folder, const std::string &Index, const std::string &Name,
             const std::vector<uint8_t> &Firmware, bool Corrupt = false, bool Paced = false) {
    fs::path Www = Dir / Folder;
    std::vector<uint8_t> Zip = nettest::MakeZip("TALONK55.CAP", Firmware);
    if (Corrupt) {
      Zip[Zip.size() / 2] ^= 0x5A; // inside the deflated data: the CRC-32 no longer matches
    }
    WriteFile(Www / "fw" / "talon" / Name, Zip);
    if (!Index.empty()) {
      WriteFile(Www / "pub/VELK/mb/idx/Z2/TALON-K550-C.idx",
                std::vector<uint8_t>(Index.begin(), Index.end()));
    }
    std::string Why;
    if (Paced) {
      ASSERT_TRUE(Network.StartHttpResponder("paced-files", Www.string(), &Why)) << Why;
      return;
    }
    ASSERT_TRUE(Network.StartNginx(Www.string(), &Why)) << Why;
  }
  void ServeIndex(const std::string &Version, const std::string &Name,
                  const std::vector<uint8_t> &Firmware) {
    Serve("www", IndexText(Version, Name), Name, Firmware);
  }

  nettest::TestNetwork Network;
};

TEST_F(NetUpdateNamespaceRun, DhcpRoadDownloadsAskesFlashesAndResets) {
  update_test::UpdateImageBuilder Builder;
  std::vector<uint8_t> Firmware = Builder.Firmware();
  ASSERT_NO_FATAL_FAILURE(RequestUtility());
  // The zip comes slowly enough for the progress popup to be seen part way.
  ASSERT_NO_FATAL_FAILURE(Serve("www", IndexText("5300", "TALONK55-5300.zip"), "TALONK55-5300.zip",
                                Firmware, false, true));
  BoardRun Run = Boot(
      KeysOption(std::string("key Del\nwait-log ") + kMethodPageShown + "\nwait 1s\n" +
                 kViaInternet + "wait-log " + kNetPageShown + "\nwait 1s\n" +
                 "key Enter\nwait 300ms\nkey Enter\nwait-log " + kNetPageShown + "\nwait 2s\n" +
                 ShotLine("note") + "key Enter\nwait-log MediaDataSize\nwait 1s\n" +
                 ShotLine("downloading") + "wait-log Check CRC32\nwait 2s\n" +
                 ShotLine("downloaded") + "key Enter\nwait-log flash: flash wrote\nwait 10s\n"),
      "300s");
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  ExpectInOrder(Run.Log, {"[boot 1] " + std::string(kNetPageShown), "Check CRC32",
                          "flash: validate running accepted", "flash: image driver started",
                          "flash: flash wrote", "[boot 1] reset: cold"});
  // Nothing of the image ran before the question's Yes.
  size_t Asked = Run.Log.find("screenshot " + ShotPath("downloaded").string());
  ASSERT_NE(Asked, std::string::npos);
  EXPECT_GT(Run.Log.find("flash: image driver started"), Asked);
  EXPECT_EQ(support::ReadFileBytes(Dir / "state" / "flash.bin"), Firmware);
  // The public resolver was never asked: every lookup went to the namespace's server.
  EXPECT_EQ(Run.Log.find("guard: refuse"), std::string::npos) << Run.Log;
  EXPECT_TRUE(Matches("note"));
  // The progress popup part way: its bar filled from the left, not to the end. The share
  // and its "Progress: N%" line depend on the run's timing and are left out of the image.
  e2e_test::Shot Downloading = e2e_test::ReadShot(ShotPath("downloading").string());
  if (Downloading.Width == 1024 && Downloading.Height == 768) {
    uint32_t Start = Downloading.At(228, 490) & 0xFFFFFF, End = Downloading.At(795, 490) & 0xFFFFFF;
    EXPECT_NE(Start, End);
    EXPECT_EQ(End, 0xFFFFFFu);
  }
  EXPECT_TRUE(MatchesGoldenImage(
      ShotPath("downloading"), "netupdate/downloading.png", 40,
      [](uint32_t X, uint32_t Y) { return X >= 220 && X < 805 && Y >= 436 && Y < 504; }));
  EXPECT_TRUE(Matches("downloaded"));
}

TEST_F(NetUpdateNamespaceRun, TypedFixedAddressesTakeTheRoadWithTheFirstOctetClamped) {
  update_test::UpdateImageBuilder Builder;
  std::vector<uint8_t> Firmware = Builder.Firmware();
  ASSERT_NO_FATAL_FAILURE(RequestUtility());
  ASSERT_NO_FATAL_FAILURE(ServeIndex("5300", "TALONK55-5300.zip", Firmware));
  // The address a typed 250.0.2.2 becomes: the board's sockets can bind it only when it is
  // one of the namespace's own.
  std::string Output;
  ASSERT_TRUE(nettest::RunProgram({"ip", "addr", "add", "223.0.2.2/32", "dev", "veth1"}, &Output))
      << Output;
  // Fixed IP pressed twice; the focus starts on the first octet. Each octet is typed and
  // committed with Enter, where its range is checked, then Right moves the focus on.
  const char *Octets[] = {"250", "0", "2", "2", "255", "255", "255", "0",
                          "192", "0", "2", "1", "192", "0",   "2",   "1"};
  std::string Typing;
  for (const char *Octet : Octets) {
    Typing += std::string("key Backspace\ntype ") + Octet +
              "\nkey Enter\nwait 100ms\nkey Right\nwait 100ms\n";
  }
  BoardRun Run =
      Boot(KeysOption(std::string("key Del\nwait-log ") + kMethodPageShown + "\nwait 1s\n" +
                      kViaInternet + "wait-log " + kNetPageShown + "\nwait 1s\n" +
                      "click 677 379\nwait 300ms\nclick 677 379\nwait 1s\n" + Typing + "wait 1s\n" +
                      ShotLine("fixed-address") + "click 592 534\nwait-log " + kNetPageShown +
                      "\nwait 2s\n" + ShotLine("fixed-note") +
                      "key Enter\nwait-log Check CRC32\nwait 2s\n" +
                      "key Enter\nwait-log flash: flash wrote\nwait 10s\n"),
           "300s");
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  ExpectInOrder(Run.Log, {"[boot 1] " + std::string(kNetPageShown), "Check CRC32",
                          "flash: flash wrote", "[boot 1] reset: cold"});
  // The fixed road asks for no lease.
  EXPECT_EQ(Run.Log.find("Cable_Init"), std::string::npos);
  EXPECT_EQ(support::ReadFileBytes(Dir / "state" / "flash.bin"), Firmware);
  EXPECT_EQ(Run.Log.find("guard: refuse"), std::string::npos) << Run.Log;
  // The lookup, the index and the image came from 223.0.2.2: the 250 typed was used as 223.
  std::string Queries = PeerLogWith(Network.Folder() + "/dnsmasq.log", "from 223.0.2.2");
  EXPECT_NE(Queries.find("query[A] download.velk.test from 223.0.2.2"), std::string::npos)
      << Queries;
  std::string Access = ReadText(Network.Folder() + "/nginx/access.log");
  EXPECT_NE(Access.find("223.0.2.2 - - "), std::string::npos) << Access;
  EXPECT_NE(Access.find("GET /fw/talon/TALONK55-5300.zip"), std::string::npos) << Access;
  EXPECT_TRUE(Matches("fixed-address"));
  EXPECT_TRUE(Matches("fixed-note"));
}

TEST_F(NetUpdateNamespaceRun, TheSecondDeviceCarriesTheRoadAndAnUpToDateIndexKeepsTheLink) {
  update_test::UpdateImageBuilder Builder;
  ASSERT_NO_FATAL_FAILURE(RequestUtility());
  WriteNetwork("device 02:00:00:00:47:01 start-fails\n"
               "device 02:00:00:00:47:02 lease 192.0.2.2/24 router 192.0.2.1 dns 192.0.2.1\n");
  ASSERT_NO_FATAL_FAILURE(ServeIndex("5214", "TALONK55-5214.zip", Builder.Firmware()));
  // The result panel's OK, then the flash page's internet button.
  BoardRun Run = Boot(
      KeysOption(std::string("key Del\nwait-log ") + kMethodPageShown + "\nwait 1s\n" +
                 kViaInternet + "wait-log " + kNetPageShown + "\nwait 1s\n" +
                 "key Enter\nwait 300ms\nkey Enter\nwait-log " + kNetPageShown + "\nwait 2s\n" +
                 ShotLine("up-to-date") + "click 512 531\nwait 1s\nclick 900 181\nwait-log " +
                 kNetPageShown + "\nwait 2s\n" + ShotLine("up-to-date-again") + "halt\n"),
      "300s");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  ExpectInOrder(Run.Log,
                {"Cable_Init start fail", "Cable_Init start success", "AnalyzeIdx", "AnalyzeIdx"});
  // The second opening fetched the index over the link that stayed up: no new lease or lookup.
  EXPECT_EQ(Occurrences(Run.Log, "Cable_Init start success"), 1u);
  EXPECT_EQ(Occurrences(Run.Log, "DNS Init Start"), 1u);
  EXPECT_EQ(Occurrences(Run.Log, "AnalyzeIdx\n"), 2u);
  EXPECT_EQ(Run.Log.find("guard: refuse"), std::string::npos);
  EXPECT_TRUE(Matches("up-to-date"));
  EXPECT_TRUE(Matches("up-to-date-again"));
}

TEST_F(NetUpdateNamespaceRun, EachFailureEndsOnItsResultPanelAndOkReturnsToTheUtility) {
  update_test::UpdateImageBuilder Builder;
  std::vector<uint8_t> Firmware = Builder.Firmware();
  ASSERT_NO_FATAL_FAILURE(RequestUtility());
  const std::string Name = "TALONK55-5300.zip";
  struct CASE {
    const char *Shot;
    bool Resolver, KnowsHost;
    std::string Index;
    bool Corrupt;
    const char *Extra; ///< keys after the bring-up (the note's OK for the download)
    size_t Lookups;
    const char *LastLine; ///< the log line the failure ends with
  } Cases[] = {
      {"silent-dns", false, false, IndexText("5300", Name), false, "", 3,
       "velkdns->GetIPbyName = EFI_TIMEOUT"},
      {"refused-dns", true, false, IndexText("5300", Name), false, "", 1, "velkdns->GetIPbyName"},
      {"index-404", true, true, "", false, "", 1, "GET_Idx Status"},
      {"index-garbled", true, true, "<<<not an index>>>\r\n", false, "", 1, "AnalyzeIdx"},
      {"crc-error", true, true, IndexText("5300", Name), true, "key Enter\nwait 3s\n", 1,
       "Check CRC32 error"},
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE(Case.Shot);
    Network.StopAll();
    if (Case.Resolver) {
      ASSERT_NO_FATAL_FAILURE(StartResolver(Case.KnowsHost));
    }
    ASSERT_NO_FATAL_FAILURE(
        Serve(std::string("www-") + Case.Shot, Case.Index, Name, Firmware, Case.Corrupt));
    PrepareStore([&] {
      ASSERT_EQ(sim::PutVariable(u"EnterZoUpdate", kEnterZoUpdateGuid, 7, {1}), EFI_SUCCESS);
    });
    BoardRun Run =
        Boot(KeysOption(std::string("key Del\nwait-log ") + kMethodPageShown + "\nwait 1s\n" +
                        kViaInternet + "wait-log " + kNetPageShown + "\nwait 1s\n" +
                        "key Enter\nwait 300ms\nkey Enter\nwait-log " + kNetPageShown +
                        "\nwait 2s\n" + Case.Extra + ShotLine(Case.Shot) + "key Enter\nwait 1s\n" +
                        ShotLine(std::string(Case.Shot) + "-back") + "halt\n"),
             "300s");
    EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
    EXPECT_EQ(Occurrences(Run.Log, "DNS_GetIPbyName TransactionID"), Case.Lookups);
    EXPECT_NE(Run.Log.find(Case.LastLine), std::string::npos) << Run.Log;
    EXPECT_EQ(Run.Log.find("guard: refuse"), std::string::npos);
    EXPECT_EQ(Run.Log.find("flash: image driver started"), std::string::npos);
    EXPECT_TRUE(Matches(Case.Shot));
    // OK goes back to the flash utility, its button offline; the pointer stands where the keys
    // left it, shown again after a download's progress.
    fs::copy_file(ShotPath(std::string(Case.Shot) + "-back"), ShotPath("failure-back"),
                  fs::copy_options::overwrite_existing);
    EXPECT_TRUE(Matches("failure-back"));
  }
}

} // namespace
