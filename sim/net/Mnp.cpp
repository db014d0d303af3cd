// The managed network of the hosted board: raw Ethernet frames either on a
// Linux interface through an AF_PACKET socket (only inside the test's own
// network namespace) or on an in-process wire whose far end is a test's
// callback. The EtherType filter runs here in user space.
//
// Frames are delivered from a poll hook, so the driver's busy waits (the
// delay port dispatches) see them. While a receive waits and nothing comes,
// the hook lets virtual time pass in steps: on the in-process wire at once,
// on a socket after a short real wait, so a silent peer costs a few real
// seconds at most and a live one still answers within a retransmission.
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "platform/uefi/Protocol/ManagedNetwork.h"
#include "sim/core/CoreInternal.h"
#include "sim/core/SimCore.h"
#include "sim/net/NetInternal.h"

namespace sim {
namespace {

/// Idle hook calls before virtual time is moved on, and how far.
constexpr unsigned kIdleCalls = 200;
constexpr uint64_t kIdleStepUnits = 100000; // 10 ms
constexpr int kIdleWaitMs = 1;
// Holds the 14-byte header and 1500 bytes of payload, with 4 bytes to spare.
constexpr size_t kMaxFrame = 1518;

// One per device and shared by its MNP children. It exists apart from them, so the peer, the
// interface and the sent frames outlast a child.
struct MnpWire {
  std::array<uint8_t, 6> Mac = {};
  // Empty means the in-process wire; a name makes Configure open a socket on that interface.
  std::string Interface;
  MnpPeer Peer;
  // Frames waiting for a poll on the in-process wire, oldest first, from MnpArrive or the peer's
  // answers.
  std::deque<std::vector<uint8_t>> Arrived;
  std::vector<std::vector<uint8_t>> Sent;
};

struct MnpChild {
  EFI_MANAGED_NETWORK_PROTOCOL Protocol;
  NetDevice *Device = nullptr;
  bool Configured = false;
  EFI_MANAGED_NETWORK_CONFIG_DATA Config = {};
  // Opened by the first Configure that needs it and kept when the child is unconfigured; closed
  // when the child is destroyed or reset.
  int Socket = -1;
  // Receives in the order they were queued. The tokens belong to the caller and must stay valid
  // until they are completed.
  std::deque<EFI_MANAGED_NETWORK_COMPLETION_TOKEN *> Rx;
  unsigned Idle = 0;
};

// Backs one delivered frame. Data points into Bytes, so the record has to live until the receiver
// signals the recycle event.
struct RxRecord {
  EFI_MANAGED_NETWORK_RECEIVE_DATA Data = {};
  std::vector<uint8_t> Bytes;
  bool Recycled = false;
};

// Indexing creates a missing entry, so a wire can be set up before any child exists. References to
// entries stay valid while others are added.
std::map<NetDevice *, MnpWire> mWires;
std::vector<MnpChild *> mChildren;
std::vector<RxRecord *> mRxRecords;
// Zero while no poll hook is registered; one hook serves all children.
int mHook = 0;

MnpChild *ChildOf(EFI_MANAGED_NETWORK_PROTOCOL *This) {
  for (MnpChild *Child : mChildren) {
    if (&Child->Protocol == This) {
      return Child;
    }
  }
  return nullptr;
}

void Complete(EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token, EFI_STATUS Status) {
  // The status is stored before the signal, because the event's handler may read the token
  // straight away.
  Token->Status = Status;
  (VOID) CoreSignalEvent(Token->Event);
}

VOID EFIAPI RecycleNotify(EFI_EVENT Event, VOID *Context) {
  // Only marks the record; SweepRecycled frees it later, outside the notification.
  static_cast<RxRecord *>(Context)->Recycled = true;
  (VOID) BootServices()->CloseEvent(Event);
}

void SweepRecycled() {
  for (auto It = mRxRecords.begin(); It != mRxRecords.end();) {
    if ((*It)->Recycled) {
      delete *It;
      It = mRxRecords.erase(It);
    } else {
      ++It;
    }
  }
}

// Applies the child's filters in order: length, EtherType, then destination address. Other frames,
// such as multicast, pass only in promiscuous mode.
bool Accepts(const MnpChild *Child, const std::vector<uint8_t> &Frame) {
  if (Frame.size() < 14) {
    return false;
  }
  // The EtherType is big-endian at offset 12: bytes 88 63 give 0x8863. A filter of 0 lets every
  // type through.
  uint16_t Type = (uint16_t)(Frame[12] << 8 | Frame[13]);
  if (Child->Config.ProtocolTypeFilter != 0 && Type != Child->Config.ProtocolTypeFilter) {
    return false;
  }
  static const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  if (std::memcmp(Frame.data(), kBroadcast, 6) == 0) {
    // Decided before the promiscuous setting is looked at, so a child without
    // EnableBroadcastReceive gets no broadcasts even in promiscuous mode.
    return Child->Config.EnableBroadcastReceive;
  }
  const MnpWire &Wire = mWires[Child->Device];
  return Child->Config.EnablePromiscuousReceive ||
         (Child->Config.EnableUnicastReceive && std::memcmp(Frame.data(), Wire.Mac.data(), 6) == 0);
}

/// The next frame for Child from its socket or its wire; false when none waits.
bool NextFrame(MnpChild *Child, std::vector<uint8_t> *Frame, int WaitMs) {
  MnpWire &Wire = mWires[Child->Device];
  if (Child->Socket < 0) {
    while (!Wire.Arrived.empty()) {
      *Frame = std::move(Wire.Arrived.front());
      Wire.Arrived.pop_front();
      // Frames the filter rejects are already off the queue and are dropped, as the loop goes on
      // to the next.
      if (Accepts(Child, *Frame)) {
        return true;
      }
    }
    return false;
  }
  for (;;) {
    pollfd Wait = {Child->Socket, POLLIN, 0};
    if (poll(&Wait, 1, WaitMs) <= 0) {
      return false;
    }
    Frame->resize(kMaxFrame);
    sockaddr_ll From = {};
    socklen_t FromSize = sizeof(From);
    ssize_t Got = recvfrom(Child->Socket, Frame->data(), Frame->size(), MSG_DONTWAIT,
                           reinterpret_cast<sockaddr *>(&From), &FromSize);
    if (Got <= 0) {
      return false;
    }
    // Cut back to what was received, since frame lengths are later taken from the vector's size.
    Frame->resize((size_t)Got);
    // A packet socket also sees the frames this machine sends on the interface; without this test
    // the child could receive its own transmissions.
    if (From.sll_pkttype != PACKET_OUTGOING && Accepts(Child, *Frame)) {
      return true;
    }
    // Only the first poll may wait, so a run of rejected frames cannot stretch the call by WaitMs
    // each.
    WaitMs = 0;
  }
}

// Hands Frame to the oldest waiting receive. Rx must not be empty and the frame must have at least
// 14 bytes, which Accepts has checked.
void Deliver(MnpChild *Child, std::vector<uint8_t> Frame) {
  auto *Record = new RxRecord;
  Record->Bytes = std::move(Frame);
  // Without a recycle event the receiver could not return the buffer, so the frame is dropped and
  // the receive keeps waiting.
  if (EFI_ERROR(CreateCoreEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, RecycleNotify, Record,
                                &Record->Data.RecycleEvent))) {
    delete Record;
    return;
  }
  uint8_t *Bytes = Record->Bytes.data();
  EFI_MANAGED_NETWORK_RECEIVE_DATA &Data = Record->Data;
  Data.PacketLength = (UINT32)Record->Bytes.size();
  Data.HeaderLength = 14;
  Data.AddressLength = 6;
  // A 60-byte frame gives 60 - 14 = 46 bytes of data.
  Data.DataLength = Data.PacketLength - 14;
  // The first byte is FF and each of the next five equals the one before it, so all six are FF.
  Data.BroadcastFlag = Bytes[0] == 0xFF && std::memcmp(Bytes, Bytes + 1, 5) == 0;
  Data.ProtocolType = (UINT16)(Bytes[12] << 8 | Bytes[13]);
  Data.DestinationAddress = Bytes;
  Data.SourceAddress = Bytes + 6;
  Data.MediaHeader = Bytes;
  Data.PacketData = Bytes + 14;
  mRxRecords.push_back(Record);
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token = Child->Rx.front();
  // Off the queue before it is completed, so the event's handler can queue the same token again
  // without Receive finding it there.
  Child->Rx.pop_front();
  Token->Packet.RxData = &Record->Data;
  Complete(Token, EFI_SUCCESS);
}

/// Delivers what arrived to every waiting receive; lets virtual time pass
/// while receives wait and nothing comes.
void PollHook() {
  SweepRecycled();
  // A delivery may run driver code that destroys children: walk a copy.
  std::vector<MnpChild *> Children = mChildren;
  for (MnpChild *Child : Children) {
    // Membership is tested first: an earlier delivery may have deleted this child, and the copied
    // pointer must not be read then.
    if (std::find(mChildren.begin(), mChildren.end(), Child) == mChildren.end() ||
        !Child->Configured || Child->Rx.empty()) {
      continue;
    }
    std::vector<uint8_t> Frame;
    if (NextFrame(Child, &Frame, 0)) {
      Child->Idle = 0;
      Deliver(Child, std::move(Frame));
      continue;
    }
    // With 200 as the limit, 199 empty calls in a row only count and the 200th goes on. On a real
    // clock time passes by itself, so it is never stepped here.
    if (++Child->Idle < kIdleCalls || UsesRealClock()) {
      continue;
    }
    Child->Idle = 0;
    // The short real wait gives a live peer the chance to answer before virtual time moves and the
    // driver's timeouts come nearer.
    if (Child->Socket >= 0 && NextFrame(Child, &Frame, kIdleWaitMs)) {
      Deliver(Child, std::move(Frame));
      continue;
    }
    Step(kIdleStepUnits);
  }
}

// Returns the socket or -1. The namespace check comes first, so outside a test namespace no packet
// socket is even created.
int OpenSocket(const std::string &Interface) {
  std::string Why;
  if (!NetInTestNamespace(&Why)) {
    GuardRecord("refuse mnp " + Interface + ": no test namespace (" + Why + ")");
    return -1;
  }
  // Takes all EtherTypes, because the child's filter can change with a later Configure while the
  // socket stays open.
  int Socket = PacketSocket(Interface, ETH_P_ALL);
  if (Socket < 0) {
    return -1;
  }
  GuardRecord("mnp on " + Interface);
  return Socket;
}

// Each token leaves the queue before its event is signalled, and emptiness is tested anew each
// round, so a handler may change Rx in the meantime.
void AbortReceives(MnpChild *Child) {
  while (!Child->Rx.empty()) {
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token = Child->Rx.front();
    Child->Rx.pop_front();
    Complete(Token, EFI_ABORTED);
  }
}

EFI_STATUS EFIAPI GetModeData(EFI_MANAGED_NETWORK_PROTOCOL *This,
                              EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData,
                              EFI_SIMPLE_NETWORK_MODE *SnpModeData) {
  MnpChild *Child = ChildOf(This);
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (MnpConfigData != nullptr) {
    *MnpConfigData = Child->Config;
  }
  if (SnpModeData != nullptr) {
    std::memset(SnpModeData, 0, sizeof(*SnpModeData));
    SnpModeData->State = 2; // initialized
    SnpModeData->HwAddressSize = 6;
    SnpModeData->MediaHeaderSize = 14;
    SnpModeData->MaxPacketSize = 1500;
    std::memcpy(SnpModeData->CurrentAddress.Addr, mWires[Child->Device].Mac.data(), 6);
    std::memcpy(SnpModeData->PermanentAddress.Addr, mWires[Child->Device].Mac.data(), 6);
    std::memset(SnpModeData->BroadcastAddress.Addr, 0xFF, 6);
    SnpModeData->IfType = 1;
    SnpModeData->MediaPresentSupported = TRUE;
    SnpModeData->MediaPresent = TRUE;
  }
  // The outputs are filled in either case; EFI_NOT_STARTED tells the caller that the child is not
  // configured.
  return Child->Configured ? EFI_SUCCESS : EFI_NOT_STARTED;
}

EFI_STATUS EFIAPI Configure(EFI_MANAGED_NETWORK_PROTOCOL *This,
                            EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData) {
  MnpChild *Child = ChildOf(This);
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A null configuration turns the child off: waiting receives end with EFI_ABORTED, and the
  // socket stays open for the next Configure.
  if (MnpConfigData == nullptr) {
    AbortReceives(Child);
    Child->Configured = false;
    Child->Config = {};
    return EFI_SUCCESS;
  }
  const MnpWire &Wire = mWires[Child->Device];
  if (!Wire.Interface.empty() && Child->Socket < 0) {
    Child->Socket = OpenSocket(Wire.Interface);
    // Returns before Config and Configured are touched, so a failed open leaves the child as it
    // was.
    if (Child->Socket < 0) {
      return EFI_DEVICE_ERROR;
    }
  }
  Child->Config = *MnpConfigData;
  Child->Configured = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI McastIpToMac(EFI_MANAGED_NETWORK_PROTOCOL *, BOOLEAN, VOID *, EFI_MAC_ADDRESS *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Groups(EFI_MANAGED_NETWORK_PROTOCOL *, BOOLEAN, EFI_MAC_ADDRESS *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Transmit(EFI_MANAGED_NETWORK_PROTOCOL *This,
                           EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token) {
  MnpChild *Child = ChildOf(This);
  if (Child == nullptr || Token == nullptr || Token->Event == nullptr ||
      Token->Packet.TxData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Child->Configured) {
    return EFI_NOT_STARTED;
  }
  const EFI_MANAGED_NETWORK_TRANSMIT_DATA *Tx = Token->Packet.TxData;
  // Only frames that carry their own header: the client never asks MNP to build one.
  if (Tx->DestinationAddress != nullptr || Tx->HeaderLength != 14 || Tx->FragmentCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Joins the fragments into one contiguous frame, which the socket, the peer and the sent list
  // all use.
  std::vector<uint8_t> Frame;
  for (UINT16 Index = 0; Index < Tx->FragmentCount; Index++) {
    const auto &Fragment = Tx->FragmentTable[Index];
    const uint8_t *Bytes = static_cast<const uint8_t *>(Fragment.FragmentBuffer);
    if (Bytes == nullptr && Fragment.FragmentLength != 0) {
      return EFI_INVALID_PARAMETER;
    }
    Frame.insert(Frame.end(), Bytes, Bytes + Fragment.FragmentLength);
  }
  // The fragments must add up to header plus data: 14 + 46 has to give 60. A mismatch is refused
  // before anything is recorded or sent.
  if (Frame.size() != (size_t)Tx->DataLength + Tx->HeaderLength || Frame.size() > kMaxFrame) {
    return EFI_INVALID_PARAMETER;
  }
  MnpWire &Wire = mWires[Child->Device];
  // Recorded before sending, so the list also holds frames that the socket then failed to send.
  Wire.Sent.push_back(Frame);
  EFI_STATUS Status = EFI_SUCCESS;
  if (Child->Socket >= 0) {
    if (send(Child->Socket, Frame.data(), Frame.size(), 0) != (ssize_t)Frame.size()) {
      Status = EFI_DEVICE_ERROR;
    }
  } else if (Wire.Peer) {
    // The peer may answer at once: its frames wait for the next poll.
    std::vector<std::vector<uint8_t>> Answers = Wire.Peer(Frame);
    for (auto &Answer : Answers) {
      Wire.Arrived.push_back(std::move(Answer));
    }
  }
  // Completed within the call. A failed send is reported in the token's status, while Transmit
  // itself returns EFI_SUCCESS for an accepted token.
  Complete(Token, Status);
  return EFI_SUCCESS;
}

// Only queues the token; a frame that has already arrived is delivered at the next poll.
EFI_STATUS EFIAPI Receive(EFI_MANAGED_NETWORK_PROTOCOL *This,
                          EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token) {
  MnpChild *Child = ChildOf(This);
  if (Child == nullptr || Token == nullptr || Token->Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Child->Configured) {
    return EFI_NOT_STARTED;
  }
  // A token may wait only once: queued twice, it would be completed again after the caller had
  // taken it back.
  if (std::find(Child->Rx.begin(), Child->Rx.end(), Token) != Child->Rx.end()) {
    return EFI_ACCESS_DENIED;
  }
  Token->Packet.RxData = nullptr;
  Child->Rx.push_back(Token);
  return EFI_SUCCESS;
}

// A null token cancels every waiting receive; otherwise only the named one, and EFI_NOT_FOUND
// means it is no longer waiting.
EFI_STATUS EFIAPI Cancel(EFI_MANAGED_NETWORK_PROTOCOL *This,
                         EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token) {
  MnpChild *Child = ChildOf(This);
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Token == nullptr) {
    AbortReceives(Child);
    return EFI_SUCCESS;
  }
  auto Found = std::find(Child->Rx.begin(), Child->Rx.end(), Token);
  if (Found == Child->Rx.end()) {
    return EFI_NOT_FOUND;
  }
  Child->Rx.erase(Found);
  Complete(Token, EFI_ABORTED);
  return EFI_SUCCESS;
}

// Runs the hook for all children, not just This, and so may also move virtual time on.
EFI_STATUS EFIAPI MnpPoll(EFI_MANAGED_NETWORK_PROTOCOL *This) {
  if (ChildOf(This) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PollHook();
  return EFI_SUCCESS;
}

} // namespace

VOID *MnpCreate(NetDevice *Device, const std::array<uint8_t, 6> &Mac) {
  auto *Child = new MnpChild;
  Child->Protocol = {GetModeData, Configure, McastIpToMac, Groups,
                     Transmit,    Receive,   Cancel,       MnpPoll};
  Child->Device = Device;
  // Sets only the MAC address: an interface or peer given to the wire earlier stays in place.
  mWires[Device].Mac = Mac;
  mChildren.push_back(Child);
  if (mHook == 0) {
    mHook = AddPollHook(PollHook);
  }
  return &Child->Protocol;
}

// Aborts the receives while the child is still listed, so that handlers of their events can still
// call its protocol.
void MnpDestroy(VOID *Protocol) {
  MnpChild *Child = ChildOf(static_cast<EFI_MANAGED_NETWORK_PROTOCOL *>(Protocol));
  if (Child == nullptr) {
    return;
  }
  AbortReceives(Child);
  if (Child->Socket >= 0) {
    close(Child->Socket);
  }
  mChildren.erase(std::find(mChildren.begin(), mChildren.end(), Child));
  delete Child;
}

// Waiting receives are dropped here without being completed. The wires go too, so interfaces and
// peers have to be set again; devices serve only as map keys and may already be gone.
void MnpReset() {
  for (MnpChild *Child : mChildren) {
    if (Child->Socket >= 0) {
      close(Child->Socket);
    }
    delete Child;
  }
  mChildren.clear();
  for (RxRecord *Record : mRxRecords) {
    delete Record;
  }
  mRxRecords.clear();
  mWires.clear();
  if (mHook != 0) {
    RemovePollHook(mHook);
    // Cleared so that the next MnpCreate registers the hook again.
    mHook = 0;
  }
}

// Takes effect when a child without a socket is next configured; an open socket stays on its
// interface.
void MnpSetWire(NetDevice *Device, const std::array<uint8_t, 6> &Mac,
                const std::string &Interface) {
  mWires[Device].Mac = Mac;
  mWires[Device].Interface = Interface;
}

void MnpSetPeer(NetDevice *Device, MnpPeer Peer) {
  mWires[Device].Peer = std::move(Peer);
}

// Only queues the frame. It is read by children without a socket, at a poll while one of their
// receives is waiting.
void MnpArrive(NetDevice *Device, std::vector<uint8_t> Frame) {
  mWires[Device].Arrived.push_back(std::move(Frame));
}

std::vector<std::vector<uint8_t>> MnpSent(NetDevice *Device) {
  return mWires[Device].Sent;
}

// Sweeps first, so the count covers only the buffers whose recycle event the receiver has not
// signalled yet.
size_t MnpUnrecycled() {
  SweepRecycled();
  return mRxRecords.size();
}

// Opens a raw socket bound to one interface; EtherType is in host order. The caller owns the
// descriptor and must close it, and -1 stands for any failure.
int PacketSocket(const std::string &Interface, uint16_t EtherType) {
  int Socket = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(EtherType));
  if (Socket < 0) {
    return -1;
  }
  sockaddr_ll Address = {};
  Address.sll_family = AF_PACKET;
  Address.sll_protocol = htons(EtherType);
  Address.sll_ifindex = (int)if_nametoindex(Interface.c_str());
  // if_nametoindex gives 0 for an unknown name, and binding to index 0 would listen on every
  // interface.
  if (Address.sll_ifindex == 0 ||
      bind(Socket, reinterpret_cast<sockaddr *>(&Address), sizeof(Address)) != 0) {
    close(Socket);
    return -1;
  }
  return Socket;
}

// Finds the interface behind a device by its MAC address. In-process wires are skipped, and
// Interface is left alone when nothing matches.
bool MnpInterfaceOf(const std::array<uint8_t, 6> &Mac, std::string *Interface) {
  for (const auto &Wire : mWires) {
    if (Wire.second.Mac == Mac && !Wire.second.Interface.empty()) {
      *Interface = Wire.second.Interface;
      return true;
    }
  }
  return false;
}

bool InterfaceMac(const std::string &Interface, std::array<uint8_t, 6> *Mac) {
  // The ioctl just needs some socket to work on; nothing is sent through it.
  int Socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (Socket < 0) {
    return false;
  }
  ifreq Request = {};
  // Copies at most IFNAMSIZ - 1 characters into a zeroed request, so the name stays terminated
  // even when it is cut.
  std::strncpy(Request.ifr_name, Interface.c_str(), IFNAMSIZ - 1);
  bool Ok = ioctl(Socket, SIOCGIFHWADDR, &Request) == 0;
  close(Socket);
  if (Ok) {
    std::memcpy(Mac->data(), Request.ifr_hwaddr.sa_data, 6);
  }
  return Ok;
}

} // namespace sim
