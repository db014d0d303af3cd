// The DNS client against real peers in the test's own network namespace:
// dnsmasq with records under the reserved "test" domain, and the scripted
// responder for the answers a server should never send. The client asks the
// public resolver, which the hosted guard remaps to the namespace's server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "net/Dns.h"
#include "sim/core/SimCore.h"
#include "tests/net/support/NetClientFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kPublicResolver[4] = {8, 8, 8, 8};
const uint8_t kClient[4] = {192, 0, 2, 2};
const uint8_t kUpdateServer[4] = {192, 0, 2, 80};
// A marker that differs from the server's address: finding it after a lookup means that nothing
// was written.
const uint8_t kUntouched[4] = {0xEE, 0xEE, 0xEE, 0xEE};

// The records form a chain, dl to mirror to update, so a lookup of dl has to follow two aliases
// before it reaches 192.0.2.80.
const std::vector<std::string> kRecords = {
    "local=/test/", // the test domain is answered here and nowhere else
    "host-record=update.velk.test,192.0.2.80",
    "cname=mirror.velk.test,update.velk.test",
    "cname=dl.velk.test,mirror.velk.test",
};

class DnsNamespaceTest : public nettest::NetNamespaceTest {
protected:
  void SetUp() override {
    NetNamespaceTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function alone, so it has to
    // be checked here before going on.
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    // The client takes the server and its own station address from shared globals, not from
    // arguments, so both must be in place before Connect.
    std::memcpy(gNetShared.DnsServerAddress, kPublicResolver, 4);
    std::memcpy(gNetShared.DnsStationAddress, kClient, 4);
    Route.GatewayAddress = {{192, 0, 2, 1}};
    Routes.StationAddress = {{192, 0, 2, 2}};
    Routes.SubnetMask = {{255, 255, 255, 0}};
    Routes.RouteTableSize = 1;
    // Routes points at a member of the fixture, so the table stays valid for the whole test and
    // must not be freed. The fields of Route that are not set remain zero, which makes it a
    // default route.
    Routes.RouteTable = &Route;
  }

  // DNSInit prepares the context that DNSConnect then opens a session on, so the order is fixed. A
  // failed assertion leaves this helper only, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void Connect() {
    uint8_t Mask[4] = {255, 255, 255, 0};
    ASSERT_EQ(Dns->DNSInit(Dns, &Context, Mask), EFI_SUCCESS);
    ASSERT_EQ(Dns->DNSConnect(Dns, Device, &Routes, Context), EFI_SUCCESS);
  }

  // The marker is written before each lookup; otherwise the address from an earlier success could
  // pass for a new answer. The cast is needed because the client takes a name that is not const.
  EFI_STATUS Lookup(const char *Name) {
    std::memcpy(gNetShared.ServerAddress, kUntouched, 4);
    return Dns->GetIPbyName(Dns, Context, const_cast<CHAR8 *>(Name));
  }

  static bool ServerAddressIs(const uint8_t *Address) {
    return std::memcmp(gNetShared.ServerAddress, Address, 4) == 0;
  }

  EFI_IP4_ROUTE_TABLE Route = {};
  EFI_IP4_IPCONFIG_DATA Routes = {};
  DNS_CONTEXT *Context = nullptr;
};

TEST_F(DnsNamespaceTest, DnsmasqAnswersANamesAndCnameChains) {
  std::string Why;
  ASSERT_TRUE(Network.StartDnsmasq(kRecords, &Why)) << Why;
  ASSERT_NO_FATAL_FAILURE(Connect());

  EXPECT_EQ(Lookup("update.velk.test"), 0u);
  EXPECT_TRUE(ServerAddressIs(kUpdateServer));
  EXPECT_TRUE(Logged("RemoteIP = 192.0.2.80"));
  EXPECT_EQ(Lookup("dl.velk.test"), 0u) << "two CNAMEs before the A record";
  EXPECT_TRUE(ServerAddressIs(kUpdateServer));
  // The client returns 1 when a reply came but gave no usable address. A transport problem gives
  // an EFI status instead, such as EFI_TIMEOUT.
  EXPECT_EQ(Lookup("nope.velk.test"), 1u);
  EXPECT_TRUE(ServerAddressIs(kUntouched));
  EXPECT_TRUE(Logged("no IP answer!"));
  // This call does not go through Lookup, so the marker has to be set by hand.
  std::memcpy(gNetShared.ServerAddress, kUntouched, 4);
  EXPECT_EQ(Dns->GetIdxIPbyName(Dns, Context), 0u) << "the index server's built-in name";
  EXPECT_TRUE(ServerAddressIs(kUpdateServer));

  // One route after four lookups shows that the route is added by the connect and not by each
  // query.
  std::vector<sim::Udp4Route> Added = sim::Udp4Routes();
  ASSERT_EQ(Added.size(), 1u);
  EXPECT_FALSE(Added[0].Delete);
  EXPECT_EQ(Added[0].Gateway, (sim::Ipv4{192, 0, 2, 1}));
  EXPECT_EQ(Added[0].Subnet, (sim::Ipv4{0, 0, 0, 0}));
}

TEST_F(DnsNamespaceTest, NothingIsEverSentToThePublicResolver) {
  std::string Why;
  ASSERT_TRUE(Network.StartDnsmasq(kRecords, &Why)) << Why;
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_EQ(Lookup("update.velk.test"), 0u);
  size_t Sends = 0;
  size_t Remaps = 0;
  for (const std::string &Line : sim::NetGuardLog()) {
    EXPECT_EQ(Line.find("send udp4 8.8.8.8"), std::string::npos) << Line;
    // A search from position 0 that returns 0 is a test for a prefix, and its result adds 0 or 1
    // to the count. The blank after the port keeps a longer port such as 530 from matching.
    Sends += Line.rfind("send udp4 192.0.2.1:53 ", 0) == 0;
    Remaps += Line.rfind("remap udp4 8.8.8.8:53 ", 0) == 0;
  }
  EXPECT_EQ(Sends, 1u);
  EXPECT_EQ(Remaps, 2u) << "the guard passes the remote at Configure and the datagram once";
  // The first entry in the guard's log is already a remap, so no send came before it.
  EXPECT_EQ(sim::NetGuardLog().front(), "remap udp4 8.8.8.8:53 to 192.0.2.1");
}

// Name selects the responder's script. A Result of 0 means the address is taken, and 1 means the
// reply is refused and the shared address stays as it was.
struct ResponderCase {
  const char *Name;
  EFI_STATUS Result;
  const char *Message; ///< The refusal's log line, if any.
};

// Every refusal returns the same 1, so the log line is what tells which check turned the reply
// down.
const ResponderCase kResponderCases[] = {
    {"a", 0, nullptr},
    {"rd-ra-only", 0, nullptr},
    {"cname-200-then-a", 0, nullptr},
    {"id-first-byte", 1, "Transaction ID wrong!"},
    {"id-second-byte", 1, "Transaction ID wrong!"},
    {"no-qr-no-rd", 1, "Query error: not standard query!"},
    {"no-ra", 1, "Query error: not standard query!"},
    {"qdcount", 1, "question count wrong!"},
    {"qname", 1, "question query wrong!"},
    {"ancount-zero", 1, "no IP answer!"},
    {"rdlength-past-end", 1, "no IP answer!"},
    {"ancount-past-end", 1, "no IP answer!"},
    {"a-rdlength-6", 1, "no IP answer!"},
    {"type-0101", 1, "no IP answer!"},
    {"truncated-header", 1, "Query error: not standard query!"},
};

TEST_F(DnsNamespaceTest, ResponderAnswersAreTakenOrRefused) {
  // One session serves all the cases, so a refused reply must also leave the client able to make
  // the next lookup.
  ASSERT_NO_FATAL_FAILURE(Connect());
  for (const ResponderCase &Case : kResponderCases) {
    std::string Why;
    ASSERT_TRUE(Network.StartResponder(Case.Name, &Why)) << Why;
    // Several rows expect the same line, such as "no IP answer!", so one left from an earlier case
    // would satisfy a later check.
    sim::ClearDebugLines();
    EXPECT_EQ(Lookup("update.velk.test"), Case.Result) << Case.Name;
    EXPECT_TRUE(ServerAddressIs(Case.Result == 0 ? kUpdateServer : kUntouched)) << Case.Name;
    if (Case.Message != nullptr) {
      EXPECT_TRUE(Logged(Case.Message)) << Case.Name << ": " << Case.Message;
    }
    // Received data belongs to the UDP driver until it is recycled, and a refused reply has to be
    // given back just like an accepted one.
    EXPECT_EQ(sim::Udp4UnrecycledRxData(), 0u) << Case.Name;
    // Ends this responder so that the next script can take its place.
    Network.StopAll();
  }
}

TEST_F(DnsNamespaceTest, SilenceTimesOutAfterTenVirtualSeconds) {
  std::string Why;
  ASSERT_TRUE(Network.StartResponder("silent", &Why)) << Why;
  ASSERT_NO_FATAL_FAILURE(Connect());
  // Two clocks run here: the limit is checked in virtual time, while the real time is only
  // recorded because it depends on the machine.
  auto RealStart = std::chrono::steady_clock::now();
  uint64_t Start = sim::Now100ns();
  EXPECT_EQ(Lookup("update.velk.test"), EFI_TIMEOUT);
  double Virtual = (double)(sim::Now100ns() - Start) / 1e7;
  double Real = std::chrono::duration<double>(std::chrono::steady_clock::now() - RealStart).count();
  RecordProperty("real_seconds", std::to_string(Real));
  // The wait must last the full ten seconds; the extra half second leaves room for the step in
  // which the client polls.
  EXPECT_GE(Virtual, 10.0);
  EXPECT_LT(Virtual, 10.5);
  EXPECT_TRUE(ServerAddressIs(kUntouched));
  EXPECT_TRUE(Logged("DNS Receive Fail: EFI_TIMEOUT"));

  // The cancelled receive does not complete into the next lookup.
  Network.StopAll();
  ASSERT_TRUE(Network.StartResponder("a", &Why)) << Why;
  EXPECT_EQ(Lookup("update.velk.test"), 0u);
  EXPECT_TRUE(ServerAddressIs(kUpdateServer));
}

TEST_F(DnsNamespaceTest, QueryBytesUnderAFixedClock) {
  // Id: ((~6) & 0xFF) << 24 | 28 << 16 | 5 << 8 | 9, ^ 2026 << 7: low half 0xF009.
  FixClock({2026, 12, 28, 6, 5, 9, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0});
  std::string Why;
  ASSERT_TRUE(Network.StartResponder("a", &Why)) << Why;
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_EQ(Lookup("update.velk.test"), 0u);
  // A name without a dot checks the encoding when the first label is also the last. The clock has
  // not moved, so this query carries the same id as the first.
  ASSERT_EQ(Lookup("localhost"), 0u);
  // The id leads with its high byte first. In the name each label follows its own length, and a
  // zero ends it: 6 "update", 4 "velk", 4 "test", 0. The dots themselves are not sent.
  const Bytes Golden = {0xF0, 0x09, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                        6,    'u',  'p',  'd',  'a',  't',  'e',  4,    'v',  'e',  'l',  'k',
                        4,    't',  'e',  's',  't',  0,    0x00, 0x01, 0x00, 0x01};
  const Bytes OneLabel = {0xF0, 0x09, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 9,    'l',  'o',  'c',  'a',  'l',
                          'h',  'o',  's',  't',  0,    0x00, 0x01, 0x00, 0x01};
  std::vector<Bytes> Sent = sim::Udp4SentDatagrams();
  ASSERT_EQ(Sent.size(), 2u);
  EXPECT_EQ(Sent[0], Golden);
  EXPECT_EQ(Sent[1], OneLabel);
  EXPECT_TRUE(Logged("DNS_GetIPbyName TransactionID = F009"));
  // The context keeps the id as a plain number, while the datagram holds it as the bytes F0 09.
  EXPECT_EQ(Context->TransactionID, 0xF009);
}

TEST_F(DnsNamespaceTest, LongNamesAreRefusedWithNothingSent) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  // The first name is only 42 characters long, so it is its 32-character label that gets it
  // refused.
  const std::string Label32(32, 'x');
  // The labels stay at 31 characters or fewer, so the total length is what counts here: four times
  // 31, three dots and ".test" make 132. Both limits are the client's own, as DNS itself allows
  // labels of 63 characters.
  const std::string Long128 = std::string(31, 'a') + "." + std::string(31, 'b') + "." +
                              std::string(31, 'c') + "." + std::string(31, 'd') + ".test";
  EXPECT_EQ(Lookup((Label32 + ".velk.test").c_str()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Lookup(Long128.c_str()), EFI_INVALID_PARAMETER);
  // The names are refused before a query goes out, not after part of it was sent.
  EXPECT_TRUE(sim::Udp4SentDatagrams().empty());
  EXPECT_TRUE(ServerAddressIs(kUntouched));
}

TEST_F(DnsNamespaceTest, NewSessionsDestroyTheOldChild) {
  EFI_GUID *Udp4Binding = &gEfiUdp4ServiceBindingProtocolGuid;
  ASSERT_NO_FATAL_FAILURE(Connect());
  EXPECT_EQ(sim::NetLiveChildren(Device, Udp4Binding), 1u);
  // This connects again on the same context without DNSInit, so DNSConnect has to destroy the
  // earlier child itself. With no route source the count of routes stays at the one from the first
  // connect.
  ASSERT_EQ(Dns->DNSConnect(Dns, Device, nullptr, Context), EFI_SUCCESS);
  EXPECT_EQ(sim::NetLiveChildren(Device, Udp4Binding), 1u) << "a second connect leaks the first";
  EXPECT_EQ(sim::Udp4Routes().size(), 1u) << "no routes without a route source";
  // The count is taken while a session is open, so the next one must close as many events as it
  // creates.
  size_t Events = sim::OpenEvents();
  // Connect runs DNSInit on a context that still has an open session, the other way in which an
  // old child could be left behind.
  ASSERT_NO_FATAL_FAILURE(Connect());
  EXPECT_EQ(sim::NetLiveChildren(Device, Udp4Binding), 1u);
  EXPECT_EQ(sim::OpenEvents(), Events);
  EXPECT_TRUE(Logged("DNSptr->Udp4CfgData->StationPort=" +
                     std::to_string(Context->Udp4CfgData->StationPort)));
  EXPECT_NE(Context->Udp4CfgData->StationPort, 0);
  // Queries must leave from the port on which the child receives, because the server replies to
  // the source port.
  EXPECT_EQ(Context->Udp4pack->Udp4SessionData->SourcePort, Context->Udp4CfgData->StationPort);
}

TEST_F(DnsNamespaceTest, AFailedConnectLeavesNothingBehind) {
  // The size still says 1 while the table is null, so the count promises an entry that cannot be
  // read.
  EFI_IP4_IPCONFIG_DATA WithoutTable = Routes;
  WithoutTable.RouteTable = nullptr;
  const uint8_t OffLink[4] = {198, 51, 100, 7};
  struct {
    const char *Name;
    const uint8_t *Station;
    EFI_IP4_IPCONFIG_DATA *Routes;
  } Cases[] = {{"station address not on the link", OffLink, &Routes},
               {"route table missing", kClient, &WithoutTable}};
  uint8_t Mask[4] = {255, 255, 255, 0};
  size_t Events = sim::OpenEvents();
  for (const auto &Case : Cases) {
    // Written for each row before DNSInit. The second row puts the good address back, so the
    // missing table alone is left to make it fail.
    std::memcpy(gNetShared.DnsStationAddress, Case.Station, 4);
    ASSERT_EQ(Dns->DNSInit(Dns, &Context, Mask), EFI_SUCCESS);
    EXPECT_EQ(Dns->DNSConnect(Dns, Device, Case.Routes, Context), EFI_INVALID_PARAMETER)
        << Case.Name;
    EXPECT_EQ(sim::NetLiveChildren(Device, &gEfiUdp4ServiceBindingProtocolGuid), 0u) << Case.Name;
    // The events are compared with the count from before the first connect, so a failed attempt
    // must close all that it opened.
    EXPECT_EQ(sim::OpenEvents(), Events) << Case.Name;
    // The context may still be passed after the failure, and the lookup has to refuse it by
    // itself.
    EXPECT_EQ(Lookup("update.velk.test"), EFI_INVALID_PARAMETER)
        << Case.Name << ": a failed connect is no session";
  }
  EXPECT_TRUE(sim::Udp4SentDatagrams().empty());
}

TEST_F(DnsNamespaceTest, TheTokenDecidesBeforeItsEventFunctionRuns) {
  std::string Why;
  ASSERT_TRUE(Network.StartResponder("a", &Why)) << Why;
  ASSERT_NO_FATAL_FAILURE(Connect());
  // A caller at TPL_CALLBACK: the tokens finish, their event functions wait.
  EFI_TPL Old = Bs->RaiseTPL(TPL_CALLBACK);
  // The status is kept and checked after RestoreTPL, because a failing assertion in between would
  // leave the test at the raised level.
  EFI_STATUS Status = Lookup("update.velk.test");
  // Lowering the level lets the waiting event functions run now, after the first lookup has
  // returned and before the second begins.
  Bs->RestoreTPL(Old);
  EXPECT_EQ(Status, 0u);
  EXPECT_TRUE(ServerAddressIs(kUpdateServer)) << "the answer was never read";
  EXPECT_EQ(sim::Udp4UnrecycledRxData(), 0u);
  // The event functions that ran late do not end the next lookup's waits.
  EXPECT_EQ(Lookup("update.velk.test"), 0u);
  EXPECT_TRUE(ServerAddressIs(kUpdateServer));
}

} // namespace
