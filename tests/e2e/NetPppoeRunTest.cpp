// The flash utility's internet road over PPPoE, on the board headless in a
// network namespace of its own: the scripted access concentrator (CHAP, so
// the typed password must arrive whole), dnsmasq and nginx stay in the
// test's namespace behind the peer's TUN. The board opens the road, takes
// the account and password as typed, shows the note with the newest image,
// downloads it over the session, flashes it after "Download successfully!"
// and resets. The log never holds the account's password nor its name.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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

const EFI_GUID kBoardItemControlGuid = {
    0x0024FD50, 0x3BC1, 0x436C, {0xBD, 0xDD, 0x2C, 0x92, 0x51, 0x5C, 0x12, 0x85}};

/// The account the peer knows; CHAP-MD5 there checks the password.
constexpr const char *kAccount = "orn-user";
constexpr const char *kPassword = "s3cret-Pa55";

class NetPppoeRun : public NetUpdateRunTest {
protected:
  void SetUp() override {
    NetUpdateRunTest::SetUp();
    std::string Why;
    if (!sim::NetInTestNamespace(&Why)) {
      GTEST_SKIP() << "needs a network namespace of its own: " << Why;
    }
    int Tun = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (Tun < 0) {
      GTEST_SKIP() << "no TUN device here";
    }
    close(Tun);
    ASSERT_TRUE(Network.BringUp(&Why)) << Why;
  }

  void TearDown() override {
    Network.StopAll();
    NetUpdateRunTest::TearDown();
  }

  /// The utility opens at setup entry with its internet button, and the
  /// network stack is on, so that the road asks nothing before its page.
  void PrepareBoard() {
    ASSERT_EQ(Boot("", "30s").ExitCode, 0);
    PrepareStore([] {
      std::vector<uint8_t> Items, Stack, Setup;
      ASSERT_TRUE(sim::GetVariableData(u"SIBoardItemControl", kBoardItemControlGuid, &Items));
      ASSERT_EQ(Items.size(), 29u);
      Items[24] = 1;
      ASSERT_EQ(sim::PutVariable(u"SIBoardItemControl", kBoardItemControlGuid, 7, Items),
                EFI_SUCCESS);
      ASSERT_EQ(sim::PutVariable(u"EnterZoUpdate", kEnterZoUpdateGuid, 7, {1}), EFI_SUCCESS);
      ASSERT_TRUE(sim::GetVariableData(u"NetworkStackVar", sim::kNetworkStackVarGuid, &Stack));
      ASSERT_FALSE(Stack.empty());
      Stack[0] = 1;
      ASSERT_EQ(sim::PutVariable(u"NetworkStackVar", sim::kNetworkStackVarGuid, 7, Stack),
                EFI_SUCCESS);
      ASSERT_TRUE(sim::GetVariableData(u"Setup", sim::kSetupVariableGuid, &Setup));
      ASSERT_GT(Setup.size(), 444u);
      Setup[444] = 6;
      ASSERT_EQ(sim::PutVariable(u"Setup", sim::kSetupVariableGuid, 7, Setup), EFI_SUCCESS);
    });
  }

  /// One power-on in the board's namespace with its device on veth1.
  BoardRun BootInBoardNamespace(const std::string &Script, const std::string &Until) {
    std::string Why;
    EXPECT_TRUE(Network.EnterBoardNamespace(&Why)) << Why;
    std::ofstream(Dir / "keys.txt") << Script;
    BoardRun Run = Boot("--net-interface veth1 --keys " + (Dir / "keys.txt").string(), Until);
    Network.LeaveBoardNamespace();
    return Run;
  }

  nettest::TestNetwork Network;
};

/// The public update server's files (the board's FTMActiveFlag is 0): the
/// board's index naming one newer image, and that image zipped.
std::vector<uint8_t> ServeNewerImage(const fs::path &Www) {
  update_test::UpdateImageBuilder Builder;
  std::vector<uint8_t> Firmware = Builder.Firmware();
  std::string Index = "TALON-K550-C\r\n<version> 5301\r\n<release-date> 02/11/2026\r\n"
                      "<path>/pub/VELK/mb/rom/TALON530.ZIP\r\n";
  fs::path Path = Www / "pub/VELK/mb/idx/Z2/TALON-K550-C.idx";
  fs::create_directories(Path.parent_path());
  std::ofstream(Path) << Index;
  fs::path Zip = Www / "pub/VELK/mb/rom/TALON530.ZIP";
  fs::create_directories(Zip.parent_path());
  std::vector<uint8_t> Bytes = nettest::MakeZip("TALON530.CAP", Firmware);
  std::ofstream(Zip, std::ios::binary)
      .write(reinterpret_cast<const char *>(Bytes.data()), (std::streamsize)Bytes.size());
  return Firmware;
}

TEST_F(NetPppoeRun, AccountAndPasswordBringTheSessionUpAndTheDownloadedImageIsFlashed) {
  ASSERT_NO_FATAL_FAILURE(PrepareBoard());
  fs::path Www = Dir / "www";
  std::vector<uint8_t> Firmware = ServeNewerImage(Www);
  std::string Why;
  ASSERT_TRUE(Network.StartDnsmasq(
      {"host-record=update.velk.test,192.0.2.1", "host-record=download.velk.test,192.0.2.1"}, &Why))
      << Why;
  ASSERT_TRUE(Network.StartNginx(Www.string(), &Why)) << Why;
  ASSERT_TRUE(Network.StartPppPeer("veth0", "chap", &Why, "orn-peer0")) << Why;
  ASSERT_TRUE(Network.MakeBoardNamespace("veth1", &Why)) << Why;

  // The update method "Internet", then PPPoE (each button pressed twice:
  // select, proceed); both fields typed and committed; OK; the note's OK;
  // "Yes" to the downloaded image.
  BoardRun Run = BootInBoardNamespace(
      std::string("key Del\nwait-log ") + kMethodPageShown + "\nwait 1s\n" + kViaInternet +
          "wait-log 10s " + kNetPageShown + "\nwait 1s\n" +
          "click 457 379\nwait 300ms\nclick 457 379\nwait 1s\n" + "type " + kAccount +
          "\nkey Enter\nwait 300ms\nclick 583 423\nwait 300ms\ntype " + kPassword +
          "\nkey Enter\nwait 300ms\n" + ShotLine("pppoe-fields") + "click 537 524\n" +
          "wait-log 60s " + kNetPageShown + "\nwait 1s\n" + ShotLine("pppoe-note") +
          "key Enter\nwait-log 60s flash: validate running accepted\nwait 1s\n" +
          ShotLine("pppoe-question") + "key Enter\nwait-log 60s flash: flash wrote\nwait 10s\n",
      "300s");
  EXPECT_EQ(Run.ExitCode, 0) << Run.Output;
  ExpectInOrder(Run.Log, {"[boot 1] " + std::string(kNetPageShown),
                          "debug: PPPoE account: 8 characters, password: 11 characters",
                          "debug: PPPOE Session Phase start", "debug: !!PPP Connect IpConfig!!",
                          "net: guard: pppoe link orn-ppp0 10.0.0.7/32 on veth1",
                          "net: guard: remap udp4 8.8.8.8:53 to 192.0.2.1",
                          "net: guard: connect tcp4 192.0.2.1:80", "debug: Check CRC32 ok!!",
                          "flash: validate image accepted", "flash: flash wrote",
                          "[boot 1] reset: cold", "[boot 2] boot: os-loader"});
  EXPECT_EQ(support::ReadFileBytes(Dir / "state" / "flash.bin"), Firmware);
  // The servers saw the session's address: the lookup, the index and the
  // image went over the session and the peer's TUN.
  std::string Queries = PeerLogWith(Network.Folder() + "/dnsmasq.log", "from 10.0.0.7");
  EXPECT_NE(Queries.find("query[A] download.velk.test from 10.0.0.7"), std::string::npos)
      << Queries;
  std::string Access = ReadText(Network.Folder() + "/nginx/access.log");
  EXPECT_NE(Access.find("10.0.0.7 - - "), std::string::npos) << Access;
  EXPECT_NE(Access.find("GET /pub/VELK/mb/idx/Z2/TALON-K550-C.idx"), std::string::npos);
  EXPECT_NE(Access.find("GET /pub/VELK/mb/rom/TALON530.ZIP"), std::string::npos);
  // Neither the account nor its password reaches the log or the output.
  for (const std::string *Text : {&Run.Log, &Run.Output}) {
    EXPECT_EQ(Text->find(kPassword), std::string::npos);
    EXPECT_EQ(Text->find(kAccount), std::string::npos);
  }
  // The account as typed, the password as stars; the newest file on the
  // note; the image's information under "Download successfully!".
  EXPECT_TRUE(Matches("pppoe-fields"));
  EXPECT_TRUE(Matches("pppoe-note"));
  EXPECT_TRUE(Matches("pppoe-question"));
}

} // namespace
