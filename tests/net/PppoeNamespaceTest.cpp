// The PPPoE link against Debian's pppoe-server on the other end of the test
// namespace's veth pair. Without PPP in this kernel the server cannot start
// pppd: it ends the session with a PADT shortly after its PADS, which must
// end Session with a failure within its bound.
#include <gtest/gtest.h>

#include "tests/net/support/PppoeFixture.h"

namespace nettest {
namespace {

// Runs the PPPoE client on veth1 against a server or scripted peer on veth0. The fixture installs
// the hardware model, adds the device, finds the PPPoE interface and fills in the login. Each test
// then calls PPPOEInit, which sets Service, followed by Discovery and, where a peer answers,
// Session; a peer has to be started before Discovery. Results are read from the returned status,
// the sent frames, the debug log and the simulated clock, and TearDown stops the service.
class PppoeServerTest : public NetNamespaceTest {
protected:
  void SetUp() override {
    NetNamespaceTest::SetUp();
    // A fatal failure or skip in the base SetUp returns only from that function, so it has to be
    // checked here before going on.
    if (HasFatalFailure() || IsSkipped()) {
      return;
    }
    ASSERT_EQ(sim::InstallHardwareModel(), EFI_SUCCESS);
    std::string Why;
    Device = sim::AddNetDeviceOnInterface("veth1", &Why);
    ASSERT_NE(Device, nullptr) << Why;
    ASSERT_EQ(Bs->HandleProtocol(ClientHandle, &gVelkPppoeProtocolGuid,
                                 reinterpret_cast<VOID **>(&Pppoe)),
              EFI_SUCCESS);
    std::strcpy(Config.Login_Name, "orn-user");
    std::strcpy(Config.Login_Password, "s3cret-Pa55");
  }

  void TearDown() override {
    // Service stays null when a test ends before PPPOEInit sets it. Stopping comes before the
    // receive-buffer check below, so buffers released by the stop are counted as returned.
    if (Service != nullptr) {
      EXPECT_EQ(Pppoe->PPPOE_Stop(Pppoe, Service), EFI_SUCCESS);
    }
    EXPECT_EQ(sim::MnpUnrecycledRxData(), 0u);
    NetNamespaceTest::TearDown();
  }

  VELK_PPPOE_PROTOCOL *Pppoe = nullptr;
  // Discovery results such as ACName and ACCookie are read back from this object, so it must
  // outlive the service that was given its address.
  PPPOE_CONFIG_DATA Config = {};
  PPPOE_SERVICE *Service = nullptr;
};

TEST_F(PppoeServerTest, DiscoveryReachesTheSessionAndItsPadtEndsSession) {
  std::string Why;
  ASSERT_TRUE(Network.StartPppoeServer("veth0", &Why)) << Why;
  ASSERT_EQ(Pppoe->PPPOEInit(Pppoe, Device, &Service, &Config), EFI_SUCCESS);
  ASSERT_EQ(Pppoe->Discovery(Pppoe, Service), EFI_SUCCESS);
  ASSERT_NE(Config.ACName, nullptr);
  EXPECT_EQ(std::string((char *)Config.ACName, Config.ACNameLength), "orn-ac");
  ASSERT_NE(Config.ACCookie, nullptr);
  // The PADR echoes the cookie of the PADO.
  Bytes Cookie(Config.ACCookie, Config.ACCookie + Config.ACCookieLength);
  bool Echoed = false;
  for (const Bytes &Sent : sim::MnpSentFrames(Device)) {
    // Bytes 12 and 13 hold the EtherType, 0x8863 for discovery. The PPPoE header starts at 14, so
    // byte 15 is its code, and 0x19 marks a PADR.
    if (Get16(Sent, 12) == 0x8863 && Sent[15] == 0x19) {
      Bytes Want = Tag(0x0104, Cookie);
      Echoed = std::search(Sent.begin(), Sent.end(), Want.begin(), Want.end()) != Sent.end();
    }
  }
  EXPECT_TRUE(Echoed) << "the PADR carries the AC-Cookie";
  EXPECT_NE(PppGet16(Service->Ac->SessionId), 0);

  UINT8 Local[4], Dns[4];
  uint64_t Start = sim::Now100ns();
  EXPECT_EQ(Pppoe->Session(Pppoe, Service, Local, Dns), EFI_UNSUPPORTED);
  // The clock counts 100 ns units, so 10000000 is one second and the limit is 31 seconds.
  EXPECT_LE(sim::Now100ns() - Start, 31ull * 10000000);
  EXPECT_TRUE(Logged("PPPOEReceivePADT")) << "the server's PADT arrived";
  EXPECT_TRUE(Logged("LCP_FAIL"));
}

TEST_F(PppoeServerTest, NoServerGivesUpAfterSixPadis) {
  ASSERT_EQ(Pppoe->PPPOEInit(Pppoe, Device, &Service, &Config), EFI_SUCCESS);
  EXPECT_EQ(Pppoe->Discovery(Pppoe, Service), EFI_UNSUPPORTED);
  unsigned Padis = 0;
  for (const Bytes &Sent : sim::MnpSentFrames(Device)) {
    // Code 0x09 is a PADI; each matching frame adds 1.
    Padis += Get16(Sent, 12) == 0x8863 && Sent[15] == 0x09;
  }
  EXPECT_EQ(Padis, 6u);
}

struct ScapyCase {
  const char *Name;
  EFI_STATUS Expected;
};

class PppScapyTest : public PppoeServerTest, public ::testing::WithParamInterface<ScapyCase> {};

TEST_P(PppScapyTest, EndsInASessionOrAClearFailureWithinItsBound) {
  std::string Case = GetParam().Name, Why;
  // gtest parameter names cannot contain hyphens, so reject_dns2 is turned into reject-dns2 for
  // the peer.
  std::replace(Case.begin(), Case.end(), '_', '-');
  ASSERT_TRUE(Network.StartPppPeer("veth0", Case, &Why)) << Why;
  ASSERT_EQ(Pppoe->PPPOEInit(Pppoe, Device, &Service, &Config), EFI_SUCCESS);
  ASSERT_EQ(Pppoe->Discovery(Pppoe, Service), EFI_SUCCESS);
  UINT8 Local[4] = {}, Dns[4] = {};
  uint64_t Start = sim::Now100ns();
  EXPECT_EQ(Pppoe->Session(Pppoe, Service, Local, Dns), GetParam().Expected);
  EXPECT_LE(sim::Now100ns() - Start, 31ull * 10000000) << "within the 30-second bound";
  if (GetParam().Expected == EFI_SUCCESS) {
    EXPECT_EQ(Bytes(Local, Local + 4), Bytes({10, 0, 0, 7}));
    EXPECT_EQ(Bytes(Dns, Dns + 4), Bytes({8, 8, 8, 8}));
  }
  // The log is searched after failed logins too, since the password must not appear on any path.
  for (const std::string &Line : sim::DebugLines()) {
    EXPECT_EQ(Line.find("s3cret"), std::string::npos) << Line;
  }
}

// Refused credentials give EFI_INVALID_PARAMETER, while a terminated or silent link gives
// EFI_UNSUPPORTED.
INSTANTIATE_TEST_SUITE_P(
    Matrix, PppScapyTest,
    ::testing::Values(
        ScapyCase{"pap", EFI_SUCCESS}, ScapyCase{"chap", EFI_SUCCESS},
        ScapyCase{"noauth", EFI_SUCCESS}, ScapyCase{"mschap", EFI_SUCCESS},
        ScapyCase{"reject_dns2", EFI_SUCCESS}, ScapyCase{"lose_client_request", EFI_SUCCESS},
        ScapyCase{"lose_own_ack", EFI_SUCCESS}, ScapyCase{"pap_nak", EFI_INVALID_PARAMETER},
        ScapyCase{"chap_fail", EFI_INVALID_PARAMETER}, ScapyCase{"padt_in_lcp", EFI_UNSUPPORTED},
        ScapyCase{"silent", EFI_UNSUPPORTED}),
    [](const ::testing::TestParamInfo<ScapyCase> &Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace nettest
