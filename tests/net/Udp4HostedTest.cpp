// The hosted UDP4 over a loopback socket of the test's own namespace: tokens
// complete from Poll, receive buffers stay the hosted network's until the
// driver recycles them, and an idle Poll moves the virtual clock.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/uefi/Protocol/ServiceBinding.h"
#include "platform/uefi/Protocol/Udp4.h"
#include "sim/core/SimCore.h"
#include "tests/net/support/NetClientFixture.h"

namespace {

// Context must point to an int that outlives the event, since each signal increments it in place.
VOID EFIAPI CountSignal(EFI_EVENT Event, VOID *Context) {
  (void)Event;
  (*static_cast<int *>(Context))++;
}

class Udp4HostedTest : public nettest::NetNamespaceTest {
protected:
  void SetUp() override {
    NetNamespaceTest::SetUp();
    // A skip or fatal assertion in the base SetUp returns only from that function, so it is
    // checked again here; going on would use a Device that may still be null.
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    Peer = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(Peer, 0);
    sockaddr_in Address = {};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address leaves the port at zero, so the kernel picks a free one and getsockname reads it
    // back for PeerPort.
    ASSERT_EQ(bind(Peer, reinterpret_cast<sockaddr *>(&Address), sizeof(Address)), 0);
    socklen_t Size = sizeof(Address);
    getsockname(Peer, reinterpret_cast<sockaddr *>(&Address), &Size);
    PeerPort = ntohs(Address.sin_port);

    // The service binding sits on the device handle, while the UDP4 protocol is found on the child
    // handle it creates, so the three calls depend on this order.
    ASSERT_EQ(Bs->HandleProtocol(Device, &gEfiUdp4ServiceBindingProtocolGuid,
                                 reinterpret_cast<VOID **>(&Binding)),
              EFI_SUCCESS);
    ASSERT_EQ(Binding->CreateChild(Binding, &Child), EFI_SUCCESS);
    ASSERT_EQ(Bs->HandleProtocol(Child, &gEfiUdp4ProtocolGuid, reinterpret_cast<VOID **>(&Udp4)),
              EFI_SUCCESS);
    ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountSignal, &Signals, &Event),
              EFI_SUCCESS);
  }

  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, so the initial null and -1 values tell
    // what was really acquired. A non-null Udp4 implies that Binding and Child are set too.
    if (Udp4 != nullptr) {
      // Configuring with null resets the instance. The event is closed only after the child is
      // gone, because a token still queued may refer to it.
      EXPECT_EQ(Udp4->Configure(Udp4, nullptr), EFI_SUCCESS);
      EXPECT_EQ(Binding->DestroyChild(Binding, Child), EFI_SUCCESS);
    }
    if (Event != nullptr) {
      Bs->CloseEvent(Event);
    }
    if (Peer >= 0) {
      close(Peer);
    }
    // The base comes last because it expects no live network children and no unrecycled receive
    // buffers.
    NetNamespaceTest::TearDown();
  }

  // StationPort stays zero in Config, so the port is chosen for the instance and read back into
  // Mode. A failed assertion leaves only this helper, hence the ASSERT_NO_FATAL_FAILURE around its
  // calls.
  void ConfigureToPeer() {
    EFI_UDP4_CONFIG_DATA Config = {};
    Config.StationAddress = {{127, 0, 0, 1}};
    Config.SubnetMask = {{255, 0, 0, 0}};
    Config.RemoteAddress = {{127, 0, 0, 1}};
    Config.RemotePort = PeerPort;
    Config.TimeToLive = 64;
    ASSERT_EQ(Udp4->Configure(Udp4, &Config), EFI_SUCCESS);
    ASSERT_EQ(Udp4->GetModeData(Udp4, &Mode, nullptr, nullptr, nullptr), EFI_SUCCESS);
    ASSERT_NE(Mode.StationPort, 0) << "the station port the socket got";
  }

  /// Polls until Token completes, at most Polls times.
  bool PollUntilDone(EFI_UDP4_COMPLETION_TOKEN *Token, int Polls = 200) {
    // The caller must preset Status to EFI_NOT_READY; with any other value the loop ends at once
    // and the token counts as done. At 50 virtual ms per idle Poll, the default 200 polls cover 10
    // virtual seconds.
    for (int Index = 0; Index < Polls && Token->Status == EFI_NOT_READY; Index++) {
      Udp4->Poll(Udp4);
    }
    return Token->Status != EFI_NOT_READY;
  }

  int Peer = -1;
  uint16_t PeerPort = 0;
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  EFI_HANDLE Child = nullptr;
  EFI_UDP4_PROTOCOL *Udp4 = nullptr;
  EFI_UDP4_CONFIG_DATA Mode = {};
  EFI_EVENT Event = nullptr;
  // Tokens of a test share one Event, so this is the total over all of them, not a count per
  // token.
  int Signals = 0;
};

TEST_F(Udp4HostedTest, DatagramsGoOutAndComeBackThroughPoll) {
  ASSERT_NO_FATAL_FAILURE(ConfigureToPeer());
  char Ping[] = "ping";
  EFI_UDP4_TRANSMIT_DATA TxData = {};
  TxData.DataLength = 4;
  TxData.FragmentCount = 1;
  TxData.FragmentTable[0] = {4, Ping};
  EFI_UDP4_COMPLETION_TOKEN Tx = {Event, EFI_NOT_READY, {}};
  Tx.Packet.TxData = &TxData;
  ASSERT_EQ(Udp4->Transmit(Udp4, &Tx), EFI_SUCCESS);
  EXPECT_EQ(Tx.Status, EFI_NOT_READY) << "nothing completes before Poll";
  ASSERT_TRUE(PollUntilDone(&Tx));
  EXPECT_EQ(Tx.Status, EFI_SUCCESS);
  EXPECT_EQ(Signals, 1);

  // Zero filling 16 bytes leaves a terminator after the 4 received, which the string comparison
  // needs.
  char Got[16] = {};
  sockaddr_in From = {};
  socklen_t FromSize = sizeof(From);
  pollfd Wait = {Peer, POLLIN, 0};
  // The peer is an ordinary socket, so this waits up to 2000 ms of real time and keeps recvfrom
  // from blocking forever.
  ASSERT_GT(poll(&Wait, 1, 2000), 0);
  ASSERT_EQ(recvfrom(Peer, Got, sizeof(Got), 0, reinterpret_cast<sockaddr *>(&From), &FromSize), 4);
  EXPECT_STREQ(Got, "ping");
  EXPECT_EQ(ntohs(From.sin_port), Mode.StationPort);

  EFI_UDP4_COMPLETION_TOKEN Rx = {Event, EFI_NOT_READY, {}};
  ASSERT_EQ(Udp4->Receive(Udp4, &Rx), EFI_SUCCESS);
  // The refusal leaves the first request queued, and the reply below completes it.
  EXPECT_EQ(Udp4->Receive(Udp4, &Rx), EFI_ACCESS_DENIED) << "a token already queued";
  // From holds the sender of the ping, so the reply goes to the station port and comes from the
  // configured remote address and port.
  ASSERT_EQ(sendto(Peer, "pong!", 5, 0, reinterpret_cast<sockaddr *>(&From), FromSize), 5);
  ASSERT_TRUE(PollUntilDone(&Rx));
  ASSERT_EQ(Rx.Status, EFI_SUCCESS);
  ASSERT_NE(Rx.Packet.RxData, nullptr);
  EFI_UDP4_RECEIVE_DATA *RxData = Rx.Packet.RxData;
  EXPECT_EQ(RxData->DataLength, 5u);
  ASSERT_EQ(RxData->FragmentCount, 1u);
  EXPECT_EQ(std::memcmp(RxData->FragmentTable[0].FragmentBuffer, "pong!", 5), 0);
  EXPECT_EQ(RxData->UdpSession.SourcePort, PeerPort);
  EXPECT_EQ(sim::Udp4UnrecycledRxData(), 1u) << "the buffer is the driver's until recycled";
  // Recycling gives the buffer back, so RxData must not be read afterwards.
  ASSERT_EQ(Bs->SignalEvent(RxData->RecycleSignal), EFI_SUCCESS);
  EXPECT_EQ(sim::Udp4UnrecycledRxData(), 0u);
  ASSERT_EQ(sim::Udp4SentDatagrams().size(), 1u);
  EXPECT_EQ(sim::NetGuardLog().back(),
            "send udp4 127.0.0.1:" + std::to_string(PeerPort) + " 4 bytes");
}

TEST_F(Udp4HostedTest, IdlePollsRunInVirtualTimeAndCancelAbortsTheToken) {
  ASSERT_NO_FATAL_FAILURE(ConfigureToPeer());
  EFI_UDP4_COMPLETION_TOKEN Rx = {Event, EFI_NOT_READY, {}};
  ASSERT_EQ(Udp4->Receive(Udp4, &Rx), EFI_SUCCESS);
  uint64_t Before = sim::Now100ns();
  for (int Index = 0; Index < 20; Index++) {
    Udp4->Poll(Udp4);
  }
  // 500000 units of 100 ns are 50 ms, so 20 polls advance the clock by 10000000 units, one virtual
  // second.
  EXPECT_EQ(sim::Now100ns() - Before, 20u * 500000u) << "50 virtual ms per idle Poll";
  EXPECT_EQ(Rx.Status, EFI_NOT_READY);
  // Cancel completes the token itself: the status becomes EFI_ABORTED and the event takes Signals
  // from 0 to 1. The token is then no longer queued, so a second Cancel finds nothing.
  ASSERT_EQ(Udp4->Cancel(Udp4, &Rx), EFI_SUCCESS);
  EXPECT_EQ(Rx.Status, EFI_ABORTED);
  EXPECT_EQ(Signals, 1);
  EXPECT_EQ(Udp4->Cancel(Udp4, &Rx), EFI_NOT_FOUND);

  EFI_IPv4_ADDRESS Zero = {}, Gateway = {{127, 0, 0, 254}};
  // FALSE adds the route rather than deleting it, and a zero subnet with a zero mask makes it the
  // default route.
  ASSERT_EQ(Udp4->Routes(Udp4, FALSE, &Zero, &Zero, &Gateway), EFI_SUCCESS);
  ASSERT_EQ(sim::Udp4Routes().size(), 1u);
  EXPECT_EQ(sim::Udp4Routes()[0].Gateway, (sim::Ipv4{127, 0, 0, 254}));
  // Mode is a complete configuration read back earlier, yet an instance already configured refuses
  // it without a reset in between.
  EXPECT_EQ(Udp4->Configure(Udp4, &Mode), EFI_ALREADY_STARTED);
}

TEST_F(Udp4HostedTest, TransmitToAnOutsideSessionAddressIsRefused) {
  ASSERT_NO_FATAL_FAILURE(ConfigureToPeer());
  char Byte = 0;
  EFI_UDP4_SESSION_DATA Session = {};
  Session.DestinationAddress = {{203, 0, 113, 9}};
  Session.DestinationPort = 53;
  EFI_UDP4_TRANSMIT_DATA TxData = {};
  // The session data names a destination for this datagram alone, in place of the configured
  // loopback peer.
  TxData.UdpSessionData = &Session;
  TxData.DataLength = 1;
  TxData.FragmentCount = 1;
  TxData.FragmentTable[0] = {1, &Byte};
  EFI_UDP4_COMPLETION_TOKEN Tx = {Event, EFI_NOT_READY, {}};
  Tx.Packet.TxData = &TxData;
  EXPECT_EQ(Udp4->Transmit(Udp4, &Tx), EFI_ACCESS_DENIED);
  // DataLength claims 2 bytes while the single fragment holds 1. The destination returns to
  // loopback so that the length, not the address, decides the result.
  TxData.DataLength = 2; // fragments that do not add up
  Session.DestinationAddress = {{127, 0, 0, 1}};
  EXPECT_EQ(Udp4->Transmit(Udp4, &Tx), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(sim::Udp4SentDatagrams().empty());
}

} // namespace
