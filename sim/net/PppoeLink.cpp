// The hosted lower network driver under a PPPoE session. Once the client has
// published its session frame header (the PPPoE data record) and an IPv4
// socket is about to take the negotiated local address, a TUN interface
// holding that address/32 appears in the board's namespace with the default
// route through it; a pump thread then wraps every IPv4 packet the kernel
// routes there into a PPPoE session frame (PPP protocol 0x0021) on the
// device's Linux interface and hands the peer's IPv4 session frames back to
// the TUN. The kernel's own UDP and TCP thus run over the session.
//
// The pump owns its two descriptors and a copy of the header; the main
// thread only starts it, and stops it when the record goes inactive or away.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <linux/if_tun.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/route.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "sim/core/SimCore.h"
#include "sim/net/NetInternal.h"

namespace sim {
namespace {

/// The session record's protocol: a fact of the client's interface, kept
/// here because a lower driver sees only the record.
const EFI_GUID kPppoeDataGuid = {
    0xA9ED37BF, 0x4A20, 0x469B, {0x86, 0xC2, 0xB9, 0x0F, 0xB6, 0xF3, 0xF7, 0xF4}};

#pragma pack(push, 1)
/// EtherType and PPP protocol in host order, the session id in network order.
struct SessionRecord {
  uint8_t Active;
  uint8_t ClientAddress[6];
  uint8_t ServerAddress[6];
  uint8_t Pad;
  uint16_t EtherType;
  uint8_t VersionType;
  uint8_t Code;
  uint8_t SessionId[2];
  uint16_t PppProtocol;
};
#pragma pack(pop)
static_assert(sizeof(SessionRecord) == 22, "the session record is 22 bytes");

constexpr const char *kTunName = "orn-ppp0";
/// The session's MRU: an Ethernet payload of 1500 less the 6-byte PPPoE
/// header and the 2-byte protocol field.
constexpr size_t kMtu = 1492;
constexpr size_t kHeader = 22;
/// How often (in poll-hook calls) the record is looked at again.
constexpr unsigned kCheckEvery = 64;

struct Bridge {
  SessionRecord Record = {};
  Ipv4 Local = {};
  std::string Interface;
  int Tun = -1;
  int Packet = -1;
  int Stop = -1;
  std::thread Pump;
  std::atomic<uint64_t> ToPeer{0}, FromPeer{0}, Dropped{0};
};

std::unique_ptr<Bridge> mBridge;
int mHook = 0;
unsigned mCalls = 0;

const SessionRecord *LocateRecord() {
  VOID *Interface = nullptr;
  if (EFI_ERROR(BootServices()->LocateProtocol(const_cast<EFI_GUID *>(&kPppoeDataGuid), nullptr,
                                               &Interface))) {
    return nullptr;
  }
  return static_cast<const SessionRecord *>(Interface);
}

bool SameSession(const SessionRecord &A, const SessionRecord &B) {
  return std::memcmp(&A, &B, sizeof(A)) == 0;
}

/// The IPv4 packet of a session frame from the peer, or NULL when the frame
/// is not one of this session's (wrong addresses, header, id or protocol,
/// or a PPPoE length beyond the frame).
const uint8_t *UnwrapFrame(const SessionRecord &Record, const uint8_t *Frame, size_t Size,
                           size_t *Length) {
  if (Size < kHeader || std::memcmp(Frame, Record.ClientAddress, 6) != 0 ||
      std::memcmp(Frame + 6, Record.ServerAddress, 6) != 0 ||
      (uint16_t)(Frame[12] << 8 | Frame[13]) != Record.EtherType ||
      Frame[14] != Record.VersionType || Frame[15] != Record.Code ||
      std::memcmp(Frame + 16, Record.SessionId, 2) != 0) {
    return nullptr;
  }
  size_t PppoeLength = (size_t)(Frame[18] << 8 | Frame[19]);
  if (PppoeLength < 2 || PppoeLength > Size - 20 ||
      (uint16_t)(Frame[20] << 8 | Frame[21]) != Record.PppProtocol) {
    return nullptr;
  }
  *Length = PppoeLength - 2;
  return Frame + kHeader;
}

/// Puts the record's frame header before Packet (Length bytes) in Frame.
size_t WrapPacket(const SessionRecord &Record, const uint8_t *Packet, size_t Length,
                  uint8_t *Frame) {
  std::memcpy(Frame, Record.ServerAddress, 6);
  std::memcpy(Frame + 6, Record.ClientAddress, 6);
  Frame[12] = (uint8_t)(Record.EtherType >> 8);
  Frame[13] = (uint8_t)Record.EtherType;
  Frame[14] = Record.VersionType;
  Frame[15] = Record.Code;
  std::memcpy(Frame + 16, Record.SessionId, 2);
  Frame[18] = (uint8_t)((Length + 2) >> 8);
  Frame[19] = (uint8_t)(Length + 2);
  Frame[20] = (uint8_t)(Record.PppProtocol >> 8);
  Frame[21] = (uint8_t)Record.PppProtocol;
  std::memcpy(Frame + kHeader, Packet, Length);
  return kHeader + Length;
}

void RunPump(Bridge *B) {
  uint8_t In[2048], Out[2048];
  for (;;) {
    pollfd Wait[3] = {{B->Tun, POLLIN, 0}, {B->Packet, POLLIN, 0}, {B->Stop, POLLIN, 0}};
    if (poll(Wait, 3, 1000) < 0 && errno != EINTR) {
      return;
    }
    if (Wait[2].revents != 0) {
      return;
    }
    if (Wait[0].revents & POLLIN) {
      ssize_t Got = read(B->Tun, In, sizeof(In));
      // Only IPv4 goes over this link; the kernel's IPv6 chatter stays here.
      if (Got > 0 && (size_t)Got <= kMtu && (In[0] >> 4) == 4) {
        size_t Size = WrapPacket(B->Record, In, (size_t)Got, Out);
        if (send(B->Packet, Out, Size, 0) == (ssize_t)Size) {
          B->ToPeer++;
        }
      } else if (Got > 0) {
        B->Dropped++;
      }
    }
    if (Wait[1].revents & POLLIN) {
      sockaddr_ll From = {};
      socklen_t FromSize = sizeof(From);
      ssize_t Got = recvfrom(B->Packet, In, sizeof(In), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr *>(&From), &FromSize);
      if (Got <= 0 || From.sll_pkttype == PACKET_OUTGOING) {
        continue;
      }
      size_t Length = 0;
      const uint8_t *Packet = UnwrapFrame(B->Record, In, (size_t)Got, &Length);
      // The session's control frames are the client's own: only IPv4 is counted here.
      if (Packet != nullptr && Length > 0 && write(B->Tun, Packet, Length) == (ssize_t)Length) {
        B->FromPeer++;
      } else if (Packet != nullptr) {
        B->Dropped++;
      }
    }
  }
}

bool Fail(const std::string &What) {
  Log("net", "pppoe link: " + What + ": " + std::strerror(errno));
  return false;
}

/// The interface up with Local/32, the session's MTU and the default route.
bool ConfigureTun(const Ipv4 &Local) {
  int Socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (Socket < 0) {
    return Fail("socket");
  }
  ifreq Request = {};
  std::strncpy(Request.ifr_name, kTunName, IFNAMSIZ - 1);
  auto *Address = reinterpret_cast<sockaddr_in *>(&Request.ifr_addr);
  Address->sin_family = AF_INET;
  std::memcpy(&Address->sin_addr.s_addr, Local.data(), 4);
  bool Ok = ioctl(Socket, SIOCSIFADDR, &Request) == 0 || Fail("address");
  Address->sin_addr.s_addr = 0xFFFFFFFFu;
  Ok = Ok && (ioctl(Socket, SIOCSIFNETMASK, &Request) == 0 || Fail("mask"));
  Request.ifr_mtu = (int)kMtu;
  Ok = Ok && (ioctl(Socket, SIOCSIFMTU, &Request) == 0 || Fail("mtu"));
  Ok = Ok && (ioctl(Socket, SIOCGIFFLAGS, &Request) == 0 || Fail("flags"));
  Request.ifr_flags = (short)(Request.ifr_flags | IFF_UP);
  Ok = Ok && (ioctl(Socket, SIOCSIFFLAGS, &Request) == 0 || Fail("up"));
  if (Ok) {
    rtentry Route = {};
    auto *Any = reinterpret_cast<sockaddr_in *>(&Route.rt_dst);
    Any->sin_family = AF_INET;
    reinterpret_cast<sockaddr_in *>(&Route.rt_genmask)->sin_family = AF_INET;
    Route.rt_flags = RTF_UP;
    char Device[IFNAMSIZ] = {};
    std::strncpy(Device, kTunName, IFNAMSIZ - 1);
    Route.rt_dev = Device;
    // A namespace that has a default route already keeps it.
    if (ioctl(Socket, SIOCADDRT, &Route) != 0 && errno != EEXIST) {
      Ok = Fail("default route");
    }
  }
  close(Socket);
  return Ok;
}

int OpenTun() {
  int Tun = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (Tun < 0) {
    Fail("/dev/net/tun");
    return -1;
  }
  ifreq Request = {};
  std::strncpy(Request.ifr_name, kTunName, IFNAMSIZ - 1);
  Request.ifr_flags = IFF_TUN | IFF_NO_PI;
  if (ioctl(Tun, TUNSETIFF, &Request) != 0) {
    Fail("TUNSETIFF");
    close(Tun);
    return -1;
  }
  return Tun;
}

void CloseBridge(Bridge *B) {
  for (int *Fd : {&B->Tun, &B->Packet, &B->Stop}) {
    if (*Fd >= 0) {
      close(*Fd);
      *Fd = -1;
    }
  }
}

void StopBridge() {
  if (mBridge == nullptr) {
    return;
  }
  if (mBridge->Pump.joinable()) {
    uint64_t One = 1;
    ssize_t Woken = write(mBridge->Stop, &One, sizeof(One));
    (void)Woken;
    mBridge->Pump.join();
  }
  CloseBridge(mBridge.get());
  // Closing the TUN took its address and route with it.
  GuardRecord("pppoe link down");
  mBridge.reset();
}

void CheckRecord() {
  if (mBridge == nullptr || ++mCalls % kCheckEvery != 0) {
    return;
  }
  const SessionRecord *Record = LocateRecord();
  if (Record == nullptr || !Record->Active || !SameSession(*Record, mBridge->Record)) {
    StopBridge();
  }
}

bool StartBridge(const SessionRecord &Record, const Ipv4 &Local, const std::string &Interface) {
  auto B = std::make_unique<Bridge>();
  B->Record = Record;
  B->Local = Local;
  B->Interface = Interface;
  B->Tun = OpenTun();
  B->Packet = B->Tun < 0 ? -1 : PacketSocket(Interface, ETH_P_PPP_SES);
  if (B->Tun >= 0 && B->Packet < 0) {
    Fail("packet socket on " + Interface);
  }
  B->Stop = B->Packet < 0 ? -1 : eventfd(0, EFD_CLOEXEC);
  if (B->Stop < 0 || !ConfigureTun(Local)) {
    CloseBridge(B.get());
    return false;
  }
  B->Pump = std::thread(RunPump, B.get());
  mBridge = std::move(B);
  if (mHook == 0) {
    mHook = AddPollHook(CheckRecord);
  }
  GuardRecord("pppoe link " + std::string(kTunName) + " " + Ipv4Text(Local) + "/32 on " +
              Interface);
  return true;
}

} // namespace

void PppoeLinkAttach(const EFI_IPv4_ADDRESS &Station) {
  const SessionRecord *Record = LocateRecord();
  if (Record == nullptr || !Record->Active) {
    return;
  }
  Ipv4 Local = {Station.Addr[0], Station.Addr[1], Station.Addr[2], Station.Addr[3]};
  if (mBridge != nullptr && mBridge->Local == Local && SameSession(*Record, mBridge->Record)) {
    return;
  }
  StopBridge();
  std::string Interface;
  std::array<uint8_t, 6> Mac;
  std::memcpy(Mac.data(), Record->ClientAddress, 6);
  if (!MnpInterfaceOf(Mac, &Interface)) {
    return; // an in-process wire: nothing below to bridge to
  }
  if (std::string Why; !NetInTestNamespace(&Why)) {
    GuardRecord("refuse pppoe link on " + Interface + ": no test namespace (" + Why + ")");
    return;
  }
  (void)StartBridge(*Record, Local, Interface);
}

PppoeLinkState PppoeLinkNow() {
  PppoeLinkState State;
  if (mBridge != nullptr) {
    State.Up = true;
    State.Tun = kTunName;
    State.Local = mBridge->Local;
    State.ToPeer = mBridge->ToPeer;
    State.FromPeer = mBridge->FromPeer;
    State.Dropped = mBridge->Dropped;
  }
  return State;
}

void PppoeLinkReset() {
  StopBridge();
  if (mHook != 0) {
    RemovePollHook(mHook);
    mHook = 0;
  }
  mCalls = 0;
}

} // namespace sim
