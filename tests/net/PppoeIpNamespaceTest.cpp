// IPv4 over the PPPoE session. The board's end of the veth pair sits in a
// namespace of its own; the scripted peer, dnsmasq and nginx stay in the
// test's namespace behind the peer's TUN. After Session the hosted lower
// driver bridges a TUN holding the negotiated address to session frames, and
// the client's DNS lookup and HTTP downloads reach the servers only through
// the session.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "net/Http.h"
#include "net/NetInternal.h"
#include "tests/net/support/PppoeFixture.h"
#include "tests/net/support/ZipBuilder.h"

namespace nettest {
namespace {

CHAR8 kHost[] = "update.velk.test";
const Bytes kLocal = {10, 0, 0, 7};

std::string FileText(const std::string &Path) {
  std::ifstream In(Path);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

class PppoeIpTest : public NetNamespaceTest {
protected:
  void SetUp() override {
    NetNamespaceTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) {
      return;
    }
    int Tun = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (Tun < 0) {
      GTEST_SKIP() << "no TUN device here: " << std::strerror(errno);
    }
    close(Tun);
    ASSERT_EQ(sim::InstallHardwareModel(), EFI_SUCCESS);
    ASSERT_EQ(Bs->HandleProtocol(ClientHandle, &gVelkPppoeProtocolGuid,
                                 reinterpret_cast<VOID **>(&Pppoe)),
              EFI_SUCCESS);
    ASSERT_EQ(Bs->LocateProtocol(&gVelkHttpProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Http)),
              EFI_SUCCESS);
    ASSERT_EQ(Bs->LocateProtocol(&gVelkDownloadProtocolGuid, nullptr,
                                 reinterpret_cast<VOID **>(&Download)),
              EFI_SUCCESS);
    std::strcpy(Config.Login_Name, "orn-user");
    std::strcpy(Config.Login_Password, "s3cret-Pa55");
    Www = Network.Folder() + "/www";
    std::filesystem::create_directories(Www + "/fw");
  }

  void TearDown() override {
    if (Service != nullptr) {
      EXPECT_EQ(Pppoe->PPPOE_Stop(Pppoe, Service), EFI_SUCCESS);
    }
    FreeAndNull(&Image);
    HttpShutdown();
    EXPECT_EQ(sim::MnpUnrecycledRxData(), 0u);
    NetNamespaceTest::TearDown();
  }

  /// The servers and the peer here, the board's end in its own namespace,
  /// then discovery and PPP up to a session.
  void BringUpSession(const std::string &Case) {
    std::string Why;
    ASSERT_TRUE(Network.StartDnsmasq({"host-record=update.velk.test,192.0.2.1"}, &Why)) << Why;
    ASSERT_TRUE(Network.StartNginx(Www, &Why)) << Why;
    ASSERT_TRUE(Network.StartPppPeer("veth0", Case, &Why, "orn-peer0")) << Why;
    ASSERT_TRUE(Network.MakeBoardNamespace("veth1", &Why)) << Why;
    ASSERT_TRUE(Network.EnterBoardNamespace(&Why)) << Why;
    Device = sim::AddNetDeviceOnInterface("veth1", &Why);
    ASSERT_NE(Device, nullptr) << Why;
    ASSERT_EQ(Pppoe->PPPOEInit(Pppoe, Device, &Service, &Config), EFI_SUCCESS);
    ASSERT_EQ(Pppoe->Discovery(Pppoe, Service), EFI_SUCCESS);
    ASSERT_EQ(
        Pppoe->Session(Pppoe, Service, gNetShared.PppoeLocalAddress, gNetShared.PppoeDnsAddress),
        EFI_SUCCESS);
    ASSERT_EQ(Bytes(gNetShared.PppoeLocalAddress, gNetShared.PppoeLocalAddress + 4), kLocal);
    EXPECT_FALSE(sim::PppoeLinkNow().Up) << "nothing is bridged before an IPv4 socket needs it";
  }

  /// The front end's PPPoE road after Session: DNS at the session's server
  /// from the session's address, then HTTP to the address it answered.
  void LookUpAndConnect() {
    std::memcpy(gNetShared.DnsServerAddress, gNetShared.PppoeDnsAddress, 4);
    std::memcpy(gNetShared.DnsStationAddress, gNetShared.PppoeLocalAddress, 4);
    std::memcpy(gNetShared.HttpStationAddress, gNetShared.PppoeLocalAddress, 4);
    UINT8 Mask[4] = {255, 255, 255, 255};
    std::memcpy(gNetShared.SubnetMask, Mask, 4);
    DNS_CONTEXT *DnsContext = nullptr;
    ASSERT_EQ(Dns->DNSInit(Dns, &DnsContext, Mask), EFI_SUCCESS);
    ASSERT_EQ(Dns->DNSConnect(Dns, Device, nullptr, DnsContext), EFI_SUCCESS);
    ASSERT_EQ(Dns->GetIPbyName(Dns, DnsContext, kHost), EFI_SUCCESS);
    EXPECT_EQ(Bytes(gNetShared.ServerAddress, gNetShared.ServerAddress + 4), Bytes({192, 0, 2, 1}));
    ASSERT_EQ(Http->HTTPInit(Http, &Context, gNetShared.HttpStationAddress, Mask), EFI_SUCCESS);
    ASSERT_EQ(Http->HTTPConnect(Http, Device, nullptr, Context), EFI_SUCCESS);
    Http->Context = Context;
    Download->Context = Context;
  }

  VELK_PPPOE_PROTOCOL *Pppoe = nullptr;
  VELK_HTTP_PROTOCOL *Http = nullptr;
  VELK_DOWNLOAD_PROTOCOL *Download = nullptr;
  PPPOE_CONFIG_DATA Config = {};
  PPPOE_SERVICE *Service = nullptr;
  HTTP_CONTEXT *Context = nullptr;
  VOID *Image = nullptr;
  UINTN ImageSize = 0;
  std::string Www;
};

TEST_F(PppoeIpTest, DnsAndHttpRunOverTheSessionToTheServersBehindThePeer) {
  Bytes Rom = MakeImageBytes(256 * 1024 + 5);
  Bytes Zip = MakeZip("TALON.CAP", Rom);
  std::filesystem::create_directories(Www + "/idx");
  {
    std::ofstream(Www + "/fw/TALON.ZIP", std::ios::binary)
        .write((const char *)Zip.data(), (std::streamsize)Zip.size());
    std::ofstream(Www + "/idx/TALON.txt")
        << "TALON index\r\n<version> 5301\r\n<release-date> 02/11/2026\r\n"
        << "<path>/fw/TALON.ZIP\r\n";
  }
  ASSERT_NO_FATAL_FAILURE(BringUpSession("chap"));
  ASSERT_NO_FATAL_FAILURE(LookUpAndConnect());

  sim::PppoeLinkState Link = sim::PppoeLinkNow();
  EXPECT_TRUE(Link.Up);
  EXPECT_EQ(Bytes(Link.Local.begin(), Link.Local.end()), kLocal);
  ASSERT_EQ(Http->GET_Idx(Http, Context, kHost, const_cast<CHAR8 *>("/idx/TALON.txt")),
            EFI_SUCCESS);
  ASSERT_EQ(Context->IdxCount, 1);
  EXPECT_EQ(Context->IdexDataptr->Version, 5301u);
  ASSERT_EQ(Download->Download_File(Download, kHost, const_cast<CHAR8 *>("/fw/TALON.ZIP"), 1, 0,
                                    &Image, &ImageSize),
            EFI_SUCCESS);
  ASSERT_EQ(ImageSize, Rom.size());
  EXPECT_EQ(std::memcmp(Image, Rom.data(), Rom.size()), 0);

  // Both servers saw the session's address: nothing took another way.
  Link = sim::PppoeLinkNow();
  EXPECT_GT(Link.ToPeer, 0u);
  EXPECT_GT(Link.FromPeer, Zip.size() / 1492) << "the image came in session frames";
  EXPECT_NE(FileText(Network.Folder() + "/dnsmasq.log").find("from 10.0.0.7"), std::string::npos);
  EXPECT_NE(FileText(Network.Folder() + "/nginx/access.log").find("10.0.0.7 - - "),
            std::string::npos);
  const auto &Guard = sim::NetGuardLog();
  EXPECT_NE(std::find(Guard.begin(), Guard.end(), "pppoe link orn-ppp0 10.0.0.7/32 on veth1"),
            Guard.end());
  EXPECT_EQ(Http->Disconnect(Http, Context), EFI_SUCCESS);

  // The session's end takes the link down with it.
  ASSERT_EQ(Pppoe->PPPOE_Stop(Pppoe, Service), EFI_SUCCESS);
  Service = nullptr;
  for (int Pass = 0; Pass < 256 && sim::PppoeLinkNow().Up; Pass++) {
    PppDelay();
  }
  EXPECT_FALSE(sim::PppoeLinkNow().Up);
  EXPECT_EQ(if_nametoindex("orn-ppp0"), 0u) << "the TUN went with the session";
  for (const std::string &Line : sim::DebugLines()) {
    EXPECT_EQ(Line.find("s3cret"), std::string::npos) << Line;
  }
}

/// A frame the peer's side puts on the wire, and whether its packet reaches the TUN.
struct InjectCase {
  const char *Name;
  int SessionDelta;  ///< Added to the session id.
  int Length;        ///< The PPPoE length field; -1 for the body's, -2 for 40 beyond it.
  uint16_t Protocol; ///< The PPP protocol field.
  bool WrongSource;  ///< From another MAC than the concentrator's.
  bool Delivered;
};

TEST_F(PppoeIpTest, OnlyTheSessionsOwnIpv4FramesReachTheTun) {
  // A raw socket on the peer's end, opened here before the board's namespace is entered.
  int Wire = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
  ASSERT_GE(Wire, 0);
  sockaddr_ll To = {};
  To.sll_family = AF_PACKET;
  To.sll_ifindex = (int)if_nametoindex("veth0");
  To.sll_halen = 6;
  ASSERT_NO_FATAL_FAILURE(BringUpSession("pap"));
  ASSERT_NO_FATAL_FAILURE(LookUpAndConnect());
  ASSERT_EQ(Http->Disconnect(Http, Context), EFI_SUCCESS);
  // The board's own socket for what the injected frames carry.
  int Sink = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(Sink, 0);
  sockaddr_in At = {};
  At.sin_family = AF_INET;
  At.sin_port = htons(4747);
  std::memcpy(&At.sin_addr, kLocal.data(), 4);
  ASSERT_EQ(bind(Sink, reinterpret_cast<sockaddr *>(&At), sizeof(At)), 0) << std::strerror(errno);

  const InjectCase Cases[] = {
      {"the session's own", 0, -1, 0x0021, false, true},
      {"another session id", 1, -1, 0x0021, false, false},
      {"a length beyond the frame", 0, -2, 0x0021, false, false},
      {"a length short of the protocol", 0, 1, 0x0021, false, false},
      {"another protocol", 0, -1, 0x0057, false, false},
      {"another source", 0, -1, 0x0021, true, false},
  };
  const PPPOE_AC *Ac = Service->Ac;
  for (const InjectCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // IPv4/UDP from 192.0.2.1:9 to the board's 4747, checksums left 0 (UDP allows it).
    Bytes Payload = Text(Case.Name);
    Bytes Ip = {0x45, 0, 0, 0, 0, 0, 0x40, 0, 64, 17, 0, 0, 192, 0, 2, 1, 10, 0, 0, 7};
    uint16_t Total = (uint16_t)(20 + 8 + Payload.size());
    Ip[2] = (uint8_t)(Total >> 8);
    Ip[3] = (uint8_t)Total;
    uint32_t Sum = 0;
    for (size_t At16 = 0; At16 < 20; At16 += 2) {
      Sum += Get16(Ip, At16);
    }
    Sum = (Sum & 0xFFFF) + (Sum >> 16);
    Ip[10] = (uint8_t)(~Sum >> 8);
    Ip[11] = (uint8_t)~Sum;
    Bytes Udp = {
        0, 9, 0x12, 0x8B, (uint8_t)((8 + Payload.size()) >> 8), (uint8_t)(8 + Payload.size()),
        0, 0};
    Bytes Body;
    Put16(Body, Case.Protocol);
    Body = Concat({Body, Ip, Udp, Payload});
    uint16_t Session = (uint16_t)(PppGet16(Ac->SessionId) + Case.SessionDelta);
    uint8_t Other[6] = {0x02, 0, 0x5E, 0, 0x48, 0xEE};
    Bytes Sent =
        Frame(0x8864, 0, Session, Body, Case.Length == -2 ? (int)Body.size() + 40 : Case.Length,
              Case.WrongSource ? Other : Ac->AcMac, Ac->OwnMac);
    std::memcpy(To.sll_addr, Ac->OwnMac, 6);
    ASSERT_EQ(
        sendto(Wire, Sent.data(), Sent.size(), 0, reinterpret_cast<sockaddr *>(&To), sizeof(To)),
        (ssize_t)Sent.size());
    char Got[256];
    ssize_t Size = -1;
    for (int Try = 0; Try < (Case.Delivered ? 200 : 20) && Size < 0; Try++) {
      usleep(5000);
      Size = recv(Sink, Got, sizeof(Got), 0);
    }
    if (Case.Delivered) {
      EXPECT_EQ(std::string(Got, Size > 0 ? (size_t)Size : 0), Case.Name);
    } else {
      EXPECT_LT(Size, 0) << "delivered";
    }
  }
  close(Sink);
  close(Wire);
}

} // namespace
} // namespace nettest
