// The client's interfaces as another driver finds them, the PPPoE frame
// record, and the hosted guard outside a network namespace.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "platform/uefi/Protocol/ServiceBinding.h"
#include "platform/uefi/Protocol/Tcp4.h"
#include "platform/uefi/Protocol/Udp4.h"
#include "sim/core/SimCore.h"
#include "tests/net/support/NetClientFixture.h"

namespace {

using nettest::NetClientTest;

// Checks the client's protocol structures, its published PPPoE record and the hosted network guard
// through boot services. The first tests locate interfaces by GUID, compare their fields and
// offsets, and call the device lookups with one device present and then with none. The record
// tests publish, deactivate and republish a single record, watching it through one pointer. The
// guard tests create UDP4 and TCP4 children on a simulated device, call Configure, and judge the
// outcome by its status and the guard's log; each child must go back through the binding that
// created it.
TEST_F(NetClientTest, InterfacesShareOneHandleWithTheirFieldsWritten) {
  VELK_PPPOE_PROTOCOL *Pppoe = nullptr;
  VELK_HTTP_PROTOCOL *Http = nullptr;
  VELK_DOWNLOAD_PROTOCOL *Download = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gVelkPppoeProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Pppoe)),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->LocateProtocol(&gVelkHttpProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Http)),
            EFI_SUCCESS);
  ASSERT_EQ(
      Bs->LocateProtocol(&gVelkDownloadProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Download)),
      EFI_SUCCESS);
  EXPECT_EQ(Cable->ImageHandle, ImageHandle);
  EXPECT_EQ(Dns->ImageHandle, ImageHandle);
  EXPECT_EQ(Dns->Handle, ClientHandle);
  EXPECT_EQ(Pppoe->ImageHandle, ImageHandle);
  EXPECT_EQ(Pppoe->Handle, ClientHandle);
  EXPECT_EQ(Http->ImageHandle, ImageHandle);
  EXPECT_EQ(Http->Handle, ClientHandle);
  EXPECT_EQ(Http->Reserved, nullptr) << "the empty operation slot";
  EXPECT_EQ(Http->Context, nullptr);
  EXPECT_EQ(Download->Context, nullptr);
  ASSERT_NE(Http->FileName, nullptr);
  EXPECT_EQ(std::u16string(Http->FileName), u"\\Download.zip");

  // Another driver reaches the fields by position: data first, then operations.
  EXPECT_EQ(offsetof(VELK_CABLE_PROTOCOL, Stop), 3 * sizeof(VOID *));
  // Offsets are counted in pointers, so the check does not depend on pointer width: with 8-byte
  // pointers, slot 6 is byte 48. Adding a field ahead of an operation moves it and breaks callers
  // built against the old layout.
  EXPECT_EQ(offsetof(VELK_PPPOE_PROTOCOL, PPPOE_Stop), 6 * sizeof(VOID *));
  EXPECT_EQ(offsetof(VELK_DNS_PROTOCOL, GetIdxIPbyName), 6 * sizeof(VOID *));
  EXPECT_EQ(offsetof(VELK_DOWNLOAD_PROTOCOL, GetProgress), 2 * sizeof(VOID *));
  EXPECT_EQ(offsetof(VELK_HTTP_PROTOCOL, Disconnect), 9 * sizeof(VOID *));
  // FileName is data, yet it follows the last operation checked here: Disconnect is slot 9 and
  // FileName slot 10, byte 80 with 8-byte pointers. Sorting it in with the other data would shift
  // the operations.
  EXPECT_EQ(offsetof(VELK_HTTP_PROTOCOL, FileName), 10 * sizeof(VOID *));

  // The interfaces located above are already installed, so a second install has to be refused
  // rather than add duplicates.
  EXPECT_EQ(InstallNetClientProtocols(ImageHandle, nullptr), EFI_ALREADY_STARTED);
}

TEST_F(NetClientTest, DeviceHandleOperationsFindTheirServiceBindings) {
  EFI_HANDLE Device = sim::AddNetDevice({0x02, 0x00, 0x5E, 0x00, 0x45, 0x20});
  VELK_PPPOE_PROTOCOL *Pppoe = nullptr;
  VELK_HTTP_PROTOCOL *Http = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gVelkPppoeProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Pppoe)),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->LocateProtocol(&gVelkHttpProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Http)),
            EFI_SUCCESS);
  // The four operations share one signature but belong to different interfaces, so each is paired
  // with its own This pointer, passed untyped.
  struct {
    NET_DEVICE_HANDLE Operation;
    VOID *This;
  } Cases[] = {{Cable->DeviceHandle, Cable},
               {Pppoe->DeviceHandle, Pppoe},
               {Dns->DNSDeviceHandle, Dns},
               {Http->DeviceHandle, Http}};
  for (auto &Case : Cases) {
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    ASSERT_EQ(Case.Operation(Case.This, &Count, &Handles), EFI_SUCCESS);
    // This assertion must stay fatal, because the next check reads Handles[0]. The count is 1 for
    // each interface since the test adds a single device.
    ASSERT_EQ(Count, 1u);
    EXPECT_EQ(Handles[0], Device);
    // The caller owns the returned buffer and frees it on each pass, before Handles is declared
    // afresh.
    FreeAndNull(&Handles);
  }
}

// No device is added here, so both lookups come back empty. The differing log prefixes tell a
// reader which interface failed.
TEST_F(NetClientTest, DeviceHandleFailuresAreLoggedWithTheirOwnText) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  VELK_PPPOE_PROTOCOL *Pppoe = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gVelkPppoeProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Pppoe)),
            EFI_SUCCESS);
  EXPECT_EQ(Dns->DNSDeviceHandle(Dns, &Count, &Handles), EFI_NOT_FOUND);
  EXPECT_EQ(Pppoe->DeviceHandle(Pppoe, &Count, &Handles), EFI_NOT_FOUND);
  EXPECT_TRUE(Logged("DNS : Locate Handle Buffer = EFI_NOT_FOUND"));
  EXPECT_TRUE(Logged("Error: Locate Handle Buffer = EFI_NOT_FOUND"));
  // A null count pointer is reported as a bad argument even though no device exists, so argument
  // checking wins over the not-found result.
  EXPECT_EQ(Dns->DNSDeviceHandle(Dns, nullptr, &Handles), EFI_INVALID_PARAMETER);
}

// Offsets and values of the record a lower network driver copies into
// every PPPoE session frame.
const uint8_t kPppoeDataGolden[22] = {
    0x01,                               // active
    0x02, 0x00, 0x5E, 0x00, 0x45, 0x30, // own MAC
    0x02, 0x00, 0x5E, 0x00, 0x45, 0xAC, // access concentrator's MAC
    0x00,                               // pad
    0x64, 0x88,                         // EtherType 0x8864, host order
    0x11,                               // version 1, type 1
    0x00,                               // code: session data
    0x12, 0x34,                         // session id 0x1234 as the PADS carried it
    0x21, 0x00,                         // PPP protocol 0x0021 (IPv4), host order
};

TEST_F(NetClientTest, PppoeDataIsInstalledOnceAndToggled) {
  const uint8_t Own[6] = {0x02, 0x00, 0x5E, 0x00, 0x45, 0x30};
  const uint8_t Server[6] = {0x02, 0x00, 0x5E, 0x00, 0x45, 0xAC};
  const uint8_t SessionId[2] = {0x12, 0x34};
  // Nothing has been published yet, so there is no record to switch off. This call must stay ahead
  // of the first publish.
  EXPECT_EQ(PppoeDataDeactivate(), EFI_NOT_FOUND);
  ASSERT_EQ(PublishPppoeData(Own, Server, SessionId), EFI_SUCCESS);
  PPPOE_DATA *Record = nullptr;
  ASSERT_EQ(
      Bs->LocateProtocol(&gVelkPppoeDataProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Record)),
      EFI_SUCCESS);
  // The comparison covers the 22 bytes of the golden array. The session id keeps its wire order
  // (12 34), whereas EtherType 0x8864 is stored low byte first (64 88).
  EXPECT_EQ(std::memcmp(Record, kPppoeDataGolden, sizeof(kPppoeDataGolden)), 0);
  // The log prints each address byte as hex without leading zeros, so 0x02 appears as 2 and 0x00
  // as 0.
  EXPECT_TRUE(Logged("IpConfigPtr->ClientAddress = 2 0 5E 0 45 30"));
  EXPECT_TRUE(Logged("IpConfigPtr->ServerAddress = 2 0 5E 0 45 AC"));

  ASSERT_EQ(PppoeDataDeactivate(), EFI_SUCCESS);
  // Record is read again without a new lookup: deactivation clears the flag in place and leaves
  // the record installed, so a driver holding the pointer sees the change.
  EXPECT_EQ(Record->Active, 0);
  ASSERT_EQ(PublishPppoeData(Own, Server, SessionId), EFI_SUCCESS);
  // The old pointer sees the flag return to 1, which shows that republishing reuses the same
  // memory instead of allocating another record.
  EXPECT_EQ(Record->Active, 1);

  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(
      Bs->LocateHandleBuffer(ByProtocol, &gVelkPppoeDataProtocolGuid, nullptr, &Count, &Handles),
      EFI_SUCCESS);
  EXPECT_EQ(Count, 1u) << "published twice, installed once";
  FreeAndNull(&Handles);
  size_t Installs = 0;
  for (const std::string &Line : sim::DebugLines()) {
    // rfind with position 0 can match only at the start of the line, and the comparison adds 1 for
    // a match and 0 otherwise.
    Installs += Line.rfind("VelkPppoeData InstallProtocolInterface Status=", 0) == 0;
  }
  EXPECT_EQ(Installs, 1u);
}

TEST_F(NetClientTest, PppoeDataInstallFailureFreesTheRecord) {
  const uint8_t Mac[6] = {};
  const uint8_t SessionId[2] = {};
  // Makes the next publish run out of memory, so its error path is taken.
  sim::FailAllocation(1);
  EXPECT_EQ(PublishPppoeData(Mac, Mac, SessionId), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(PublishPppoeData(nullptr, Mac, SessionId), EFI_INVALID_PARAMETER);
  VOID *Record = nullptr;
  // Neither the failed allocation nor the rejected null address may leave an interface that a
  // lookup could find.
  EXPECT_EQ(Bs->LocateProtocol(&gVelkPppoeDataProtocolGuid, nullptr, &Record), EFI_NOT_FOUND);
}

/// A UDP4 child of a new device, for the guard's tests.
class GuardTest : public NetClientTest {
protected:
  void SetUp() override {
    NetClientTest::SetUp();
    Device = sim::AddNetDevice({0x02, 0x00, 0x5E, 0x00, 0x45, 0x40});
  }

  // Finds the service binding on Device, lets it create the child, then opens the protocol on the
  // child's handle. The checks are EXPECT because a fatal gtest assertion cannot be used in a
  // function that returns a value. Callers start with a null handle, which asks for a new one, and
  // later pass it to DestroyChild.
  template <typename T> T *OpenChild(EFI_GUID *Binding, EFI_GUID *Protocol, EFI_HANDLE *Child) {
    EFI_SERVICE_BINDING_PROTOCOL *Sb = nullptr;
    EXPECT_EQ(Bs->HandleProtocol(Device, Binding, reinterpret_cast<VOID **>(&Sb)), EFI_SUCCESS);
    EXPECT_EQ(Sb->CreateChild(Sb, Child), EFI_SUCCESS);
    T *Interface = nullptr;
    EXPECT_EQ(Bs->HandleProtocol(*Child, Protocol, reinterpret_cast<VOID **>(&Interface)),
              EFI_SUCCESS);
    return Interface;
  }

  void DestroyChild(EFI_GUID *Binding, EFI_HANDLE Child) {
    EFI_SERVICE_BINDING_PROTOCOL *Sb = nullptr;
    // Fatal, unlike in OpenChild, so a failed lookup returns before the null Sb is dereferenced.
    ASSERT_EQ(Bs->HandleProtocol(Device, Binding, reinterpret_cast<VOID **>(&Sb)), EFI_SUCCESS);
    EXPECT_EQ(Sb->DestroyChild(Sb, Child), EFI_SUCCESS);
  }

  // Matches only the beginning of a log line, so callers may leave off the end of a message.
  static bool GuardSaid(const std::string &Start) {
    for (const std::string &Line : sim::NetGuardLog()) {
      if (Line.rfind(Start, 0) == 0) {
        return true;
      }
    }
    return false;
  }

  EFI_HANDLE Device = nullptr;
};

TEST_F(GuardTest, OutsideANamespaceNoSocketOpensEvenForLoopback) {
  // Inside a test namespace the guard would not give the reason expected below, so the test
  // applies only outside one.
  if (sim::NetInTestNamespace()) {
    GTEST_SKIP() << "this program runs in a test namespace";
  }
  EFI_HANDLE Child = nullptr;
  auto *Udp4 = OpenChild<EFI_UDP4_PROTOCOL>(&gEfiUdp4ServiceBindingProtocolGuid,
                                            &gEfiUdp4ProtocolGuid, &Child);
  EFI_UDP4_CONFIG_DATA Config = {};
  Config.StationAddress = {{127, 0, 0, 1}};
  Config.SubnetMask = {{255, 0, 0, 0}};
  Config.RemoteAddress = {{127, 0, 0, 1}};
  Config.RemotePort = 53;
  EXPECT_EQ(Udp4->Configure(Udp4, &Config), EFI_ACCESS_DENIED);
  EXPECT_TRUE(GuardSaid("refuse udp4 127.0.0.1:53: no test namespace"));
  // The refused Configure leaves the child unconfigured, so polling it reports that it was never
  // started.
  EXPECT_EQ(Udp4->Poll(Udp4), EFI_NOT_STARTED);
  DestroyChild(&gEfiUdp4ServiceBindingProtocolGuid, Child);
}

TEST_F(GuardTest, DestinationsOutsideTheTestSubnetsAreRefused) {
  EFI_HANDLE UdpChild = nullptr;
  EFI_HANDLE TcpChild = nullptr;
  auto *Udp4 = OpenChild<EFI_UDP4_PROTOCOL>(&gEfiUdp4ServiceBindingProtocolGuid,
                                            &gEfiUdp4ProtocolGuid, &UdpChild);
  auto *Tcp4 = OpenChild<EFI_TCP4_PROTOCOL>(&gEfiTcp4ServiceBindingProtocolGuid,
                                            &gEfiTcp4ProtocolGuid, &TcpChild);
  EXPECT_EQ(sim::NetLiveChildren(Device), 2u);
  const EFI_IPv4_ADDRESS Outside[] = {
      {{203, 0, 113, 7}}, {{10, 0, 0, 1}}, {{192, 0, 3, 1}}, {{1, 1, 1, 1}}};
  for (const EFI_IPv4_ADDRESS &Address : Outside) {
    EFI_UDP4_CONFIG_DATA Udp = {};
    Udp.RemoteAddress = Address;
    Udp.RemotePort = 53;
    EXPECT_EQ(Udp4->Configure(Udp4, &Udp), EFI_ACCESS_DENIED);
    EFI_TCP4_CONFIG_DATA Tcp = {};
    Tcp.AccessPoint.RemoteAddress = Address;
    Tcp.AccessPoint.RemotePort = 80;
    Tcp.AccessPoint.ActiveFlag = TRUE;
    EXPECT_EQ(Tcp4->Configure(Tcp4, &Tcp), EFI_ACCESS_DENIED);
  }
  // The status is the same in both environments, but the logged reason is not: without a namespace
  // the guard gives that reason even for an address it would refuse anyway.
  if (sim::NetInTestNamespace()) {
    EXPECT_TRUE(GuardSaid("refuse udp4 203.0.113.7:53: outside 127/8 and the test subnets"));
    EXPECT_TRUE(GuardSaid("refuse tcp4 1.1.1.1:80: outside 127/8 and the test subnets"));
  } else {
    EXPECT_TRUE(GuardSaid("refuse tcp4 10.0.0.1:80: no test namespace"));
  }
  DestroyChild(&gEfiUdp4ServiceBindingProtocolGuid, UdpChild);
  DestroyChild(&gEfiTcp4ServiceBindingProtocolGuid, TcpChild);
}

TEST_F(GuardTest, ThePublicResolverIsRemappedBeforeAnythingElse) {
  EFI_HANDLE Child = nullptr;
  auto *Udp4 = OpenChild<EFI_UDP4_PROTOCOL>(&gEfiUdp4ServiceBindingProtocolGuid,
                                            &gEfiUdp4ProtocolGuid, &Child);
  EFI_UDP4_CONFIG_DATA Config = {};
  Config.RemoteAddress = {{8, 8, 8, 8}};
  Config.RemotePort = 53;
  (VOID) Udp4->Configure(Udp4, &Config);
  // The remap is logged whether or not the program runs in a namespace, while the result of
  // Configure may differ, so that status is discarded.
  EXPECT_TRUE(GuardSaid("remap udp4 8.8.8.8:53 to 192.0.2.1"));
  for (const std::string &Line : sim::NetGuardLog()) {
    EXPECT_EQ(Line.find("send udp4 8.8.8.8"), std::string::npos) << Line;
  }
  (VOID) Udp4->Configure(Udp4, nullptr);
  DestroyChild(&gEfiUdp4ServiceBindingProtocolGuid, Child);
}

} // namespace
