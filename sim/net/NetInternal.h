// Shared between the files of sim/net only.
#pragma once

#include <netinet/in.h>

#include "platform/uefi/Protocol/Dhcp4.h"
#include "platform/uefi/Protocol/Udp4.h"
#include "sim/net/SimNet.h"

namespace sim {

struct NetDevice;

/// Guard.cpp: the address a datagram or connection to Address really goes to.
/// @retval EFI_SUCCESS        *Real is where it goes (the public resolver remapped).
/// @retval EFI_ACCESS_DENIED  Outside 127/8 and the test subnets, or no test
///                            namespace; logged, *Real untouched.
EFI_STATUS GuardDestination(const char *Protocol, const EFI_IPv4_ADDRESS &Address, uint16_t Port,
                            in_addr *Real);
/// Guard.cpp: the address a datagram from Real is shown as (the public
/// resolver for the test resolver).
EFI_IPv4_ADDRESS GuardShownSource(const in_addr &Real);
void GuardRecord(const std::string &Line);
void GuardReset();

/// Dhcp4.cpp: the protocol of a new DHCP4 child of Device; freed by Dhcp4Destroy.
EFI_DHCP4_PROTOCOL *Dhcp4Create(NetDevice *Device);
void Dhcp4Destroy(EFI_DHCP4_PROTOCOL *Protocol);
void Dhcp4Reset();
const Dhcp4Script &DeviceScript(NetDevice *Device);
Dhcp4Activity &DeviceActivity(NetDevice *Device);

/// Udp4.cpp: a new UDP4 child's protocol, and its end (socket closed,
/// queued tokens aborted).
EFI_UDP4_PROTOCOL *Udp4Create();
void Udp4Destroy(EFI_UDP4_PROTOCOL *Protocol);
void Udp4Reset();

/// Mnp.cpp: a managed-network child of Device, its end, and the wire records.
VOID *MnpCreate(NetDevice *Device, const std::array<uint8_t, 6> &Mac);
void MnpDestroy(VOID *Protocol);
void MnpReset();
void MnpSetWire(NetDevice *Device, const std::array<uint8_t, 6> &Mac, const std::string &Interface);
void MnpSetPeer(NetDevice *Device, MnpPeer Peer);
void MnpArrive(NetDevice *Device, std::vector<uint8_t> Frame);
std::vector<std::vector<uint8_t>> MnpSent(NetDevice *Device);
size_t MnpUnrecycled();
/// Mnp.cpp: a raw socket for the frames of EtherType (ETH_P_ALL: every
/// frame) on a Linux interface; -1 when it cannot be opened or bound.
/// The caller has asked the guard.
int PacketSocket(const std::string &Interface, uint16_t EtherType);
/// Mnp.cpp: the Linux interface of the device whose MAC is Mac; false for
/// an in-process wire or an unknown MAC.
bool MnpInterfaceOf(const std::array<uint8_t, 6> &Mac, std::string *Interface);
/// Mnp.cpp: the MAC address of a Linux interface.
bool InterfaceMac(const std::string &Interface, std::array<uint8_t, 6> *Mac);

/// Tcp4.cpp: a TCP4 child over a Linux stream socket, behind the guard.
VOID *Tcp4Create();
void Tcp4Destroy(VOID *Protocol);
void Tcp4Reset();

/// PppoeLink.cpp: called before an IPv4 socket takes Station as its own
/// address. While the client's PPPoE data record is active on a device with
/// a Linux interface, this brings up the TUN with Station/32 bridged to the
/// session (once per session and address).
void PppoeLinkAttach(const EFI_IPv4_ADDRESS &Station);
void PppoeLinkReset();

} // namespace sim
