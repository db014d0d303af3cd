// The hosted network: devices with the UEFI network service bindings, a
// DHCP4 scripted per device, UDP4 over Linux sockets and the guard that keeps
// every datagram inside the test's own network namespace.
//
// Waiting is virtual: a UDP4 Poll that finds nothing to do waits a short real
// moment for the socket and then moves the virtual clock on, so a peer that
// never answers costs ten virtual seconds but well under a real second,
// while a real answer still arrives on the next Poll.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/uefi/Uefi.h"

namespace sim {

using Ipv4 = std::array<uint8_t, 4>;

/// How the DHCP4 instance of one device behaves.
struct Dhcp4Script {
  enum class Outcome {
    Lease,        ///< Start completes Bound after DelaySeconds.
    NoServer,     ///< Start never completes.
    StartFails,   ///< Start returns StartStatus.
    EndsNotBound, ///< Start completes after DelaySeconds in the Init state.
    AlreadyBound, ///< The instance holds the lease before it is configured.
  };
  Outcome What = Outcome::Lease;
  Ipv4 Address = {192, 0, 2, 2};
  Ipv4 SubnetMask = {255, 255, 255, 0};
  Ipv4 Router = {192, 0, 2, 1};
  Ipv4 Dns = {192, 0, 2, 1};
  uint32_t DelaySeconds = 2;
  EFI_STATUS StartStatus = EFI_DEVICE_ERROR;
};

/// What the driver did with a device's DHCP4 instances.
struct Dhcp4Activity {
  unsigned Configures = 0;
  /// Each Start sends a DHCPDISCOVER: 0 means nothing went on the wire.
  unsigned Starts = 0;
  /// The option list of the last Configure, each option as code, length, data.
  std::vector<uint8_t> OptionBytes;
};

struct Udp4Route {
  bool Delete;
  Ipv4 Subnet, Mask, Gateway;
};

/// Adds a network device: a handle with a MAC device path and the service
/// bindings of DHCP4, UDP4, TCP4, the managed network and IPv4.
/// @return The device's handle; NULL when the protocol database refused one.
EFI_HANDLE AddNetDevice(const std::array<uint8_t, 6> &Mac, const Dhcp4Script &Script = {});
/// Adds a device on a Linux interface of the test's namespace: it takes the
/// interface's MAC, and its managed-network children send and receive raw
/// frames there (an AF_PACKET socket, opened only inside a test namespace).
/// @return The device's handle; NULL (with *Why) when the interface is unknown.
EFI_HANDLE AddNetDeviceOnInterface(const std::string &Interface, std::string *Why);

/// The far end of a device's in-process wire: it gets every frame the
/// device's managed network sends and returns the frames it answers with,
/// which arrive on the next poll.
using MnpPeer = std::function<std::vector<std::vector<uint8_t>>(const std::vector<uint8_t> &Frame)>;
void SetMnpPeer(EFI_HANDLE Device, MnpPeer Peer);
/// A frame arrives on the device's in-process wire.
void MnpDeliver(EFI_HANDLE Device, std::vector<uint8_t> Frame);
/// Every frame the device's managed network sent, in order.
std::vector<std::vector<uint8_t>> MnpSentFrames(EFI_HANDLE Device);
/// Managed-network receive buffers handed to the driver and not yet recycled.
size_t MnpUnrecycledRxData();

void SetDhcp4Script(EFI_HANDLE Device, const Dhcp4Script &Script);

/// The board's devices from a network.txt (docs/flash-update.md): one line
/// "device MAC lease A.B.C.D/N [router A.B.C.D] [dns A.B.C.D]", "device MAC
/// no-server" or "device MAC start-fails" per device, in order; '#' starts a
/// comment. Each device also carries the IPv4 configuration protocol.
/// @retval EFI_SUCCESS            Every device is added.
/// @retval EFI_NOT_FOUND          No such file; nothing is added.
/// @retval EFI_INVALID_PARAMETER  A line is wrong (logged with its number); nothing is added.
/// @retval EFI_OUT_OF_RESOURCES   The protocol database refused a device.
EFI_STATUS InstallNetworkFile(const std::string &Path);
Dhcp4Activity Dhcp4ActivityOf(EFI_HANDLE Device);
/// Children made and not yet destroyed through Binding on Device (or on
/// every device and binding when Device is NULL).
size_t NetLiveChildren(EFI_HANDLE Device = nullptr, const EFI_GUID *Binding = nullptr);
/// Receive buffers handed to the driver and not yet recycled.
size_t Udp4UnrecycledRxData();
/// Routes added or deleted through any UDP4 child, in order.
std::vector<Udp4Route> Udp4Routes();
/// Every datagram a UDP4 child sent, in order.
std::vector<std::vector<uint8_t>> Udp4SentDatagrams();
/// Forgets every device and record; sockets are closed (the core's handles
/// go with CoreShutdown).
void NetReset();

/// The lower driver under a PPPoE session (see PppoeLink.cpp).
struct PppoeLinkState {
  bool Up = false;
  std::string Tun;
  Ipv4 Local = {};
  /// IPv4 packets wrapped into session frames, session frames unwrapped to
  /// the TUN, and packets dropped (not IPv4, too long, or unwritable).
  uint64_t ToPeer = 0, FromPeer = 0, Dropped = 0;
};
/// What the lower driver holds now.
PppoeLinkState PppoeLinkNow();

// ---- the guard ------------------------------------------------------------------

/// 127/8 is always allowed; these are the test subnets (192.0.2.0/24 and
/// 198.51.100.0/24 unless a test adds more).
void NetAddTestSubnet(const Ipv4 &Subnet, unsigned PrefixLength);
/// Where datagrams for the public resolver the client names go instead
/// (192.0.2.1 unless set).
void NetSetTestResolver(const Ipv4 &Resolver);
/// The public resolver's address, which is never contacted.
Ipv4 NetPublicResolver();
/// True inside a network namespace that in-netns.sh made: its parent's
/// namespace is named in ORN_NETNS_PARENT and this process is in another.
bool NetInTestNamespace(std::string *Why = nullptr);
/// The guard's decisions: "send udp4 192.0.2.1:53 16 bytes", "remap ...",
/// "refuse ...", in order.
const std::vector<std::string> &NetGuardLog();

/// Installs a status-code protocol that writes the text of debug codes to
/// the log under "debug" (one line each, line ends dropped).
/// @retval EFI_SUCCESS  Installed on a new handle.
/// @return The protocol database's failure.
EFI_STATUS InstallDebugLog();
/// The text of every debug line since NetReset, in order.
const std::vector<std::string> &DebugLines();
/// Forgets the debug lines so far (a test between its cases).
void ClearDebugLines();

std::string Ipv4Text(const Ipv4 &Address);

} // namespace sim
