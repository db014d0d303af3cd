// UDP4 over Linux datagram sockets. Configure binds the station address and
// connects to the remote one; Transmit and Receive queue their tokens, and
// Poll completes them: it sends what is queued, takes what arrived, and when
// there was nothing to do waits a moment of real time and moves the virtual
// clock on, so the driver's time-outs run in virtual time.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

#include "sim/core/SimCore.h"
#include "sim/net/NetInternal.h"

namespace sim {
namespace {

/// Real time one idle Poll waits for the socket, and the virtual time it
/// then lets pass: 10 virtual seconds cost at most 200 real milliseconds.
constexpr int kIdleWaitMs = 1;
constexpr uint64_t kIdleStepUnits = 500000; // 50 ms

// One received datagram, lent to the driver. Data holds a fragment pointer into Bytes, so Bytes
// must not change after ReceiveOne has set it. The record lives until the driver signals
// RecycleSignal and a later sweep frees it.
struct RxRecord {
  EFI_UDP4_RECEIVE_DATA Data;
  std::vector<uint8_t> Bytes;
  bool Recycled = false;
};

// Found through the address of Protocol, as in the TCP child. A token sits in at most one of Tx
// and Rx, and once, which Transmit and Receive enforce; each token in Tx has an entry in
// Destination.
struct Udp4Child {
  EFI_UDP4_PROTOCOL Protocol;
  bool Configured = false;
  EFI_UDP4_CONFIG_DATA Config = {};
  int Socket = -1;
  /// The configured remote as the guard passed it.
  sockaddr_in Remote = {};
  std::deque<EFI_UDP4_COMPLETION_TOKEN *> Tx, Rx;
  /// Where each queued transmit goes, passed by the guard once, at Transmit.
  std::map<EFI_UDP4_COMPLETION_TOKEN *, sockaddr_in> Destination;
};

std::map<EFI_UDP4_PROTOCOL *, Udp4Child *> mChildren;
// Shared by all children and not tied to one: Udp4Destroy leaves the records alone, since the
// driver may still be reading a datagram after its child has gone.
std::vector<RxRecord *> mRxRecords;
std::vector<Udp4Route> mRoutes;
// Payloads in the order SendOne handled them, across all children, until Udp4Reset.
std::vector<std::vector<uint8_t>> mSent;

Udp4Child *ChildOf(EFI_UDP4_PROTOCOL *This) {
  auto Found = mChildren.find(This);
  return Found == mChildren.end() ? nullptr : Found->second;
}

bool IsZero(const EFI_IPv4_ADDRESS &Address) {
  return Address.Addr[0] == 0 && Address.Addr[1] == 0 && Address.Addr[2] == 0 &&
         Address.Addr[3] == 0;
}

Ipv4 ToIpv4(const EFI_IPv4_ADDRESS &Address) {
  return {Address.Addr[0], Address.Addr[1], Address.Addr[2], Address.Addr[3]};
}

void Complete(EFI_UDP4_COMPLETION_TOKEN *Token, EFI_STATUS Status) {
  Token->Status = Status;
  if (Token->Event != nullptr) {
    BootServices()->SignalEvent(Token->Event);
  }
}

// Transmits end before receives, each in queue order. Only tokens queued at the time of the call
// are completed; one that an event function adds meanwhile goes into the child's own queues and
// stays there.
void AbortAll(Udp4Child *Child) {
  // Taken out first: the token's event function may queue the next one.
  std::deque<EFI_UDP4_COMPLETION_TOKEN *> Pending;
  Pending.swap(Child->Tx);
  Pending.insert(Pending.end(), Child->Rx.begin(), Child->Rx.end());
  Child->Rx.clear();
  for (EFI_UDP4_COMPLETION_TOKEN *Token : Pending) {
    Complete(Token, EFI_ABORTED);
  }
}

void CloseSocket(Udp4Child *Child) {
  if (Child->Socket >= 0) {
    close(Child->Socket);
    Child->Socket = -1;
  }
  // Here the socket and the configuration end together: an open socket exists only while
  // Configured is set, so the other calls test that flag alone.
  Child->Configured = false;
}

// Only marks the record. Closing the event and freeing the record wait for SweepRecycled, because
// this function runs on behalf of that very event.
VOID EFIAPI RecycleNotify(EFI_EVENT Event, VOID *Context) {
  (void)Event;
  static_cast<RxRecord *>(Context)->Recycled = true;
}

/// Frees the receive records the driver gave back.
void SweepRecycled() {
  // The predicate runs once for each record, so it can free as it goes. The slots after Keep may
  // still hold freed pointers and are erased without being read.
  auto Keep = std::remove_if(mRxRecords.begin(), mRxRecords.end(), [](RxRecord *Record) {
    if (!Record->Recycled) {
      return false;
    }
    // Closed before the delete, as the event's context points to the record.
    BootServices()->CloseEvent(Record->Data.RecycleSignal);
    delete Record;
    return true;
  });
  mRxRecords.erase(Keep, mRxRecords.end());
}

// Builds the address that goes to the kernel. The IP part is whatever GuardDestination writes to
// sin_addr, which need not be the address asked for; on an error status To must not be used.
EFI_STATUS SocketAddress(const char *What, const EFI_IPv4_ADDRESS &Address, uint16_t Port,
                         sockaddr_in *To) {
  std::memset(To, 0, sizeof(*To));
  To->sin_family = AF_INET;
  To->sin_port = htons(Port);
  return GuardDestination(What, Address, Port, &To->sin_addr);
}

EFI_STATUS EFIAPI GetModeData(EFI_UDP4_PROTOCOL *This, EFI_UDP4_CONFIG_DATA *Config,
                              EFI_IP4_MODE_DATA *, EFI_MANAGED_NETWORK_CONFIG_DATA *,
                              EFI_SIMPLE_NETWORK_MODE *) {
  Udp4Child *Child = ChildOf(This);
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Child->Configured) {
    return EFI_NOT_STARTED;
  }
  if (Config != nullptr) {
    *Config = Child->Config;
  }
  return EFI_SUCCESS;
}

EFI_STATUS OpenSocket(Udp4Child *Child, const EFI_UDP4_CONFIG_DATA &Config) {
  sockaddr_in Remote = {};
  // A remote address of zero means an unconnected socket, for which each datagram has to name its
  // destination. There is then no address to give the guard, so the namespace is asked directly.
  bool Connect = !IsZero(Config.RemoteAddress);
  if (Connect) {
    EFI_STATUS Status = SocketAddress("udp4", Config.RemoteAddress, Config.RemotePort, &Remote);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  } else if (std::string Why; !NetInTestNamespace(&Why)) {
    GuardRecord("refuse udp4 socket: no test namespace (" + Why + ")");
    return EFI_ACCESS_DENIED;
  }
  int Socket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (Socket < 0) {
    return EFI_DEVICE_ERROR;
  }
  // SO_REUSEADDR has to be set before bind to have an effect there.
  int On = 1;
  if (Config.AllowDuplicatePort) {
    setsockopt(Socket, SOL_SOCKET, SO_REUSEADDR, &On, sizeof(On));
  }
  if (Config.AcceptBroadcast) {
    setsockopt(Socket, SOL_SOCKET, SO_BROADCAST, &On, sizeof(On));
  }
  int Ttl = Config.TimeToLive;
  setsockopt(Socket, IPPROTO_IP, IP_TTL, &Ttl, sizeof(Ttl));
  sockaddr_in Station;
  std::memset(&Station, 0, sizeof(Station));
  Station.sin_family = AF_INET;
  Station.sin_port = htons(Config.StationPort);
  if (!Config.UseDefaultAddress) {
    PppoeLinkAttach(Config.StationAddress);
    std::memcpy(&Station.sin_addr.s_addr, Config.StationAddress.Addr, 4);
  }
  // Connecting a datagram socket sends nothing. It makes the kernel pass up only datagrams from
  // that remote address and port. If bind fails, connect is not tried.
  if (bind(Socket, reinterpret_cast<sockaddr *>(&Station), sizeof(Station)) != 0 ||
      (Connect && connect(Socket, reinterpret_cast<sockaddr *>(&Remote), sizeof(Remote)) != 0)) {
    Log("net", "udp4 Configure: station " + Ipv4Text(ToIpv4(Config.StationAddress)) + ":" +
                   std::to_string(Config.StationPort) + " " + std::strerror(errno));
    close(Socket);
    return EFI_INVALID_PARAMETER;
  }
  // With a StationPort of 0 the kernel chooses a port at bind. If it picks 40000, Config stores
  // 40000, and GetModeData and received datagrams report that instead of 0.
  socklen_t Size = sizeof(Station);
  getsockname(Socket, reinterpret_cast<sockaddr *>(&Station), &Size);
  // The child is written only now that every step has succeeded, so a failed Configure leaves it
  // unconfigured, with no descriptor held.
  Child->Socket = Socket;
  Child->Remote = Remote;
  Child->Config = Config;
  Child->Config.StationPort = ntohs(Station.sin_port);
  Child->Configured = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Configure(EFI_UDP4_PROTOCOL *This, EFI_UDP4_CONFIG_DATA *Config) {
  Udp4Child *Child = ChildOf(This);
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The reset completes queued tokens with EFI_ABORTED before the socket goes, and makes the child
  // ready for a new Configure.
  if (Config == nullptr) {
    AbortAll(Child);
    CloseSocket(Child);
    return EFI_SUCCESS;
  }
  if (Child->Configured) {
    return EFI_ALREADY_STARTED;
  }
  return OpenSocket(Child, *Config);
}

EFI_STATUS EFIAPI Groups(EFI_UDP4_PROTOCOL *This, BOOLEAN, EFI_IPv4_ADDRESS *) {
  return ChildOf(This) == nullptr ? EFI_INVALID_PARAMETER : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Routes(EFI_UDP4_PROTOCOL *This, BOOLEAN Delete, EFI_IPv4_ADDRESS *Subnet,
                         EFI_IPv4_ADDRESS *Mask, EFI_IPv4_ADDRESS *Gateway) {
  Udp4Child *Child = ChildOf(This);
  if (Child == nullptr || Subnet == nullptr || Mask == nullptr || Gateway == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Child->Configured) {
    return EFI_NOT_STARTED;
  }
  // The call is only recorded for Udp4Routes. No kernel route changes, and a delete is appended as
  // an entry of its own instead of removing an earlier one.
  mRoutes.push_back({Delete != 0, ToIpv4(*Subnet), ToIpv4(*Mask), ToIpv4(*Gateway)});
  return EFI_SUCCESS;
}

bool Queued(const std::deque<EFI_UDP4_COMPLETION_TOKEN *> &Queue,
            EFI_UDP4_COMPLETION_TOKEN *Token) {
  return std::find(Queue.begin(), Queue.end(), Token) != Queue.end();
}

EFI_STATUS EFIAPI Transmit(EFI_UDP4_PROTOCOL *This, EFI_UDP4_COMPLETION_TOKEN *Token) {
  Udp4Child *Child = ChildOf(This);
  if (Child == nullptr || Token == nullptr || Token->Event == nullptr ||
      Token->Packet.TxData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Child->Configured) {
    return EFI_NOT_STARTED;
  }
  EFI_UDP4_TRANSMIT_DATA *Data = Token->Packet.TxData;
  // A 64-bit sum can't wrap to match a small DataLength. The limit is the largest UDP payload over
  // IPv4: 65535 less 20 bytes of IP header and 8 of UDP header is 65507.
  uint64_t Total = 0;
  for (UINT32 Index = 0; Index < Data->FragmentCount; Index++) {
    Total += Data->FragmentTable[Index].FragmentLength;
  }
  if (Data->FragmentCount == 0 || Total != Data->DataLength || Total > 65507) {
    return EFI_INVALID_PARAMETER;
  }
  // Both queues are searched, since one token completed twice would signal its event for work that
  // is already over.
  if (Queued(Child->Tx, Token) || Queued(Child->Rx, Token)) {
    return EFI_ACCESS_DENIED;
  }
  // A destination in the session data overrides the configured remote for this datagram and goes
  // through the guard itself. Without one, the configured remote must exist.
  sockaddr_in To = Child->Remote;
  if (Data->UdpSessionData != nullptr && !IsZero(Data->UdpSessionData->DestinationAddress)) {
    EFI_STATUS Status = SocketAddress("udp4", Data->UdpSessionData->DestinationAddress,
                                      Data->UdpSessionData->DestinationPort, &To);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  } else if (IsZero(Child->Config.RemoteAddress)) {
    return EFI_INVALID_PARAMETER;
  }
  // Stored before the token enters Tx, because SendOne relies on finding an entry. Assignment
  // replaces whatever an earlier use of the same token left.
  Child->Destination[Token] = To;
  Child->Tx.push_back(Token);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Receive(EFI_UDP4_PROTOCOL *This, EFI_UDP4_COMPLETION_TOKEN *Token) {
  Udp4Child *Child = ChildOf(This);
  if (Child == nullptr || Token == nullptr || Token->Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Child->Configured) {
    return EFI_NOT_STARTED;
  }
  if (Queued(Child->Tx, Token) || Queued(Child->Rx, Token)) {
    return EFI_ACCESS_DENIED;
  }
  // Packet.RxData need not be set by the caller; ReceiveOne points it at a record when a datagram
  // arrives.
  Child->Rx.push_back(Token);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Cancel(EFI_UDP4_PROTOCOL *This, EFI_UDP4_COMPLETION_TOKEN *Token) {
  Udp4Child *Child = ChildOf(This);
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Child->Configured) {
    return EFI_NOT_STARTED;
  }
  if (Token == nullptr) {
    AbortAll(Child);
    return EFI_SUCCESS;
  }
  // The token can be in only one of the two queues, so the first match ends the search. It is
  // unlinked before its event is signalled.
  for (auto *Queue : {&Child->Tx, &Child->Rx}) {
    auto Found = std::find(Queue->begin(), Queue->end(), Token);
    if (Found != Queue->end()) {
      Queue->erase(Found);
      Complete(Token, EFI_ABORTED);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

/// Sends one queued datagram; the guard passed its destination at Transmit.
void SendOne(Udp4Child *Child, EFI_UDP4_COMPLETION_TOKEN *Token) {
  EFI_UDP4_TRANSMIT_DATA *Data = Token->Packet.TxData;
  // The fragments are joined first because each sendto makes one datagram; sending them one by one
  // would split the message.
  std::vector<uint8_t> Bytes;
  for (UINT32 Index = 0; Index < Data->FragmentCount; Index++) {
    const auto *From = static_cast<const uint8_t *>(Data->FragmentTable[Index].FragmentBuffer);
    Bytes.insert(Bytes.end(), From, From + Data->FragmentTable[Index].FragmentLength);
  }
  auto Found = Child->Destination.find(Token);
  sockaddr_in To = Found->second;
  Child->Destination.erase(Found);
  UINT16 Port = ntohs(To.sin_port);
  // The address is given even on a connected socket, where Linux lets it override the connected
  // one for this datagram.
  ssize_t Sent = sendto(Child->Socket, Bytes.data(), Bytes.size(), 0,
                        reinterpret_cast<sockaddr *>(&To), sizeof(To));
  Ipv4 Real;
  std::memcpy(Real.data(), &To.sin_addr.s_addr, 4);
  GuardRecord("send udp4 " + Ipv4Text(Real) + ":" + std::to_string(Port) + " " +
              std::to_string(Bytes.size()) + " bytes");
  mSent.push_back(Bytes);
  // Anything but a full send, including an error such as a refused port reported from an earlier
  // datagram, completes the token with EFI_ICMP_ERROR.
  Complete(Token, Sent == (ssize_t)Bytes.size() ? EFI_SUCCESS : EFI_ICMP_ERROR);
}

/// Takes one datagram off the socket into a new receive record.
bool ReceiveOne(Udp4Child *Child) {
  // Larger than any UDP datagram over IPv4, so none is cut short.
  uint8_t Buffer[65536];
  sockaddr_in From;
  socklen_t FromSize = sizeof(From);
  ssize_t Got = recvfrom(Child->Socket, Buffer, sizeof(Buffer), 0,
                         reinterpret_cast<sockaddr *>(&From), &FromSize);
  // Only negative values mean that nothing was taken. A result of 0 is a real, empty datagram and
  // completes a receive with DataLength 0.
  if (Got < 0) {
    return false;
  }
  auto *Record = new RxRecord;
  Record->Bytes.assign(Buffer, Buffer + Got);
  std::memset(&Record->Data, 0, sizeof(Record->Data));
  // The record is the event's context, so signalling RecycleSignal marks exactly this record. If
  // no event can be made, the receive token stays queued.
  if (EFI_ERROR(CreateCoreEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecycleNotify, Record,
                                &Record->Data.RecycleSignal))) {
    delete Record;
    return false;
  }
  Record->Data.UdpSession.SourceAddress = GuardShownSource(From.sin_addr);
  Record->Data.UdpSession.SourcePort = ntohs(From.sin_port);
  Record->Data.UdpSession.DestinationAddress = Child->Config.StationAddress;
  Record->Data.UdpSession.DestinationPort = Child->Config.StationPort;
  Record->Data.DataLength = (UINT32)Got;
  Record->Data.FragmentCount = 1;
  Record->Data.FragmentTable[0].FragmentLength = (UINT32)Got;
  Record->Data.FragmentTable[0].FragmentBuffer = Record->Bytes.data();
  // Registered before the token completes, as the event function may recycle the record straight
  // away.
  mRxRecords.push_back(Record);
  // Poll has checked that Rx is not empty. The oldest token gets the datagram and leaves the queue
  // before its event can queue it again.
  EFI_UDP4_COMPLETION_TOKEN *Token = Child->Rx.front();
  Child->Rx.pop_front();
  Token->Packet.RxData = &Record->Data;
  Complete(Token, EFI_SUCCESS);
  return true;
}

EFI_STATUS EFIAPI Poll(EFI_UDP4_PROTOCOL *This) {
  Udp4Child *Child = ChildOf(This);
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Child->Configured) {
    return EFI_NOT_STARTED;
  }
  SweepRecycled();
  bool Worked = false;
  // Sends until the queue is empty, so datagrams that event functions queue meanwhile go out in
  // this same call. Each token leaves Tx before it completes.
  while (!Child->Tx.empty()) {
    EFI_UDP4_COMPLETION_TOKEN *Token = Child->Tx.front();
    Child->Tx.pop_front();
    SendOne(Child, Token);
    Worked = true;
  }
  // Configured is tested again because an event function in the loop above may have reset the
  // child and closed its socket. At most one datagram is taken per call, and after a send the
  // socket is checked without waiting.
  if (!Child->Rx.empty() && Child->Configured) {
    pollfd Wait = {Child->Socket, POLLIN, 0};
    if (poll(&Wait, 1, Worked ? 0 : kIdleWaitMs) > 0 && ReceiveOne(Child)) {
      Worked = true;
    }
  }
  // Only a call that sent and received nothing moves virtual time on, so traffic does not eat into
  // the driver's time-outs.
  if (!Worked && !UsesRealClock()) {
    Step(kIdleStepUnits);
  }
  return EFI_SUCCESS;
}

} // namespace

EFI_UDP4_PROTOCOL *Udp4Create() {
  auto *Child = new Udp4Child;
  Child->Protocol = {GetModeData, Configure, Groups, Routes, Transmit, Receive, Cancel, Poll};
  mChildren[&Child->Protocol] = Child;
  return &Child->Protocol;
}

void Udp4Destroy(EFI_UDP4_PROTOCOL *Protocol) {
  Udp4Child *Child = ChildOf(Protocol);
  if (Child == nullptr) {
    return;
  }
  // Tokens end while the child is still registered and its memory valid, since their event
  // functions may call back into it.
  AbortAll(Child);
  CloseSocket(Child);
  mChildren.erase(Protocol);
  delete Child;
}

// Sweeps first, so that records already given back are not counted. The result covers all
// children, including destroyed ones.
size_t Udp4UnrecycledRxData() {
  SweepRecycled();
  return mRxRecords.size();
}

std::vector<Udp4Route> Udp4Routes() {
  return mRoutes;
}

std::vector<std::vector<uint8_t>> Udp4SentDatagrams() {
  return mSent;
}

// Clears the children and everything shared between them, so a following run starts with no
// routes, sent datagrams or receive records. Queued tokens are dropped without being completed,
// and receive data still held by a driver becomes invalid.
void Udp4Reset() {
  for (auto &Entry : mChildren) {
    CloseSocket(Entry.second);
    delete Entry.second;
  }
  mChildren.clear();
  for (RxRecord *Record : mRxRecords) {
    delete Record;
  }
  mRxRecords.clear();
  mRoutes.clear();
  mSent.clear();
}

} // namespace sim
