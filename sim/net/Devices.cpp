// Network devices of the hosted board: each a handle with a MAC device path
// and one service binding per network protocol, whose children are counted
// so tests can see that the driver destroys what it makes.
#include <cstring>
#include <map>
#include <memory>

#include "platform/uefi/DevicePath.h"
#include "platform/uefi/Protocol/Ip4.h"
#include "platform/uefi/Protocol/ServiceBinding.h"
#include "platform/uefi/Protocol/Tcp4.h"
#include "sim/core/SimCore.h"
#include "sim/net/NetInternal.h"

namespace sim {

// Builds simulated network cards in a UEFI handle database and hands out their protocol children.
// AddNetDevice installs a device path and five service bindings on one handle, then puts the
// device in mDevices, the list that the lookups search. A driver calls CreateChild or DestroyChild
// with a binding pointer; BindingOf turns that into the device and kind, and a factory pair makes
// or frees the matching instance. Each binding's Children map is both the ownership record and the
// live count. The handle-based functions at the end let a test steer a device, and NetReset tears
// everything down in dependency order.
enum class ChildKind { Dhcp4, Udp4, Tcp4, Mnp, Ip4 };

struct NetDevice;

/// A service binding as installed: the protocol record first, so the
/// binding is found again from This.
struct NetBinding {
  // BindingOf recognises a binding by this member's address, so a NetBinding must stay where it
  // was when the protocol was installed.
  EFI_SERVICE_BINDING_PROTOCOL Protocol;
  // Points back to the device that contains this binding; it is not owned.
  NetDevice *Device;
  ChildKind Kind;
  // NetLiveChildren filters on this GUID, while ChildGuid is the one installed on each child
  // handle.
  const EFI_GUID *BindingGuid;
  const EFI_GUID *ChildGuid;
  // Child handle to the interface pointer installed on it. DestroyChild needs that same pointer to
  // uninstall, and refuses handles that are not in here.
  std::map<EFI_HANDLE, VOID *> Children;
};

// Lives on the heap and does not move: the handle database, the bindings and the child instances
// hold plain pointers into it.
struct NetDevice {
  EFI_HANDLE Handle = nullptr;
  std::array<uint8_t, 6> Mac = {};
  // The installed device path interface is this vector's buffer, so it must not be resized after
  // AddNetDevice has installed it.
  std::vector<uint8_t> DevicePath;
  Dhcp4Script Script;
  Dhcp4Activity Activity;
  NetBinding Bindings[5];
};

namespace {

// Owns the devices. Growing the vector moves only the unique_ptrs, so NetDevice addresses stay
// valid.
std::vector<std::unique_ptr<NetDevice>> mDevices;

/// The IPv4 child of the PPPoE link is only held open: it answers every
/// call with EFI_UNSUPPORTED.
EFI_STATUS EFIAPI UnsupportedOperation() {
  return EFI_UNSUPPORTED;
}
using OPERATION = EFI_STATUS(EFIAPI *)();
// Serves as the interface of every Ip4 child: a protocol made of function pointers can be read
// from this table, and each slot leads to the same refusal. Being shared and static, it is never
// allocated per child.
const OPERATION mUnsupportedTable[16] = {
    UnsupportedOperation, UnsupportedOperation, UnsupportedOperation, UnsupportedOperation,
    UnsupportedOperation, UnsupportedOperation, UnsupportedOperation, UnsupportedOperation,
    UnsupportedOperation, UnsupportedOperation, UnsupportedOperation, UnsupportedOperation,
    UnsupportedOperation, UnsupportedOperation, UnsupportedOperation, UnsupportedOperation};

// Compares addresses without reading through This, so a foreign or null pointer simply yields
// nullptr.
NetBinding *BindingOf(EFI_SERVICE_BINDING_PROTOCOL *This) {
  for (auto &Device : mDevices) {
    for (NetBinding &Binding : Device->Bindings) {
      if (&Binding.Protocol == This) {
        return &Binding;
      }
    }
  }
  return nullptr;
}

// Makes the instance for one child. Each kind handled here needs its counterpart in
// DeleteChildProtocol.
VOID *NewChildProtocol(NetBinding *Binding) {
  switch (Binding->Kind) {
  case ChildKind::Dhcp4:
    return Dhcp4Create(Binding->Device);
  case ChildKind::Udp4:
    return Udp4Create();
  case ChildKind::Tcp4:
    return Tcp4Create();
  case ChildKind::Mnp:
    return MnpCreate(Binding->Device, Binding->Device->Mac);
  case ChildKind::Ip4:
    break;
  }
  return const_cast<OPERATION *>(mUnsupportedTable);
}

void DeleteChildProtocol(ChildKind Kind, VOID *Protocol) {
  switch (Kind) {
  case ChildKind::Dhcp4:
    Dhcp4Destroy(static_cast<EFI_DHCP4_PROTOCOL *>(Protocol));
    break;
  case ChildKind::Udp4:
    Udp4Destroy(static_cast<EFI_UDP4_PROTOCOL *>(Protocol));
    break;
  case ChildKind::Tcp4:
    Tcp4Destroy(Protocol);
    break;
  case ChildKind::Mnp:
    MnpDestroy(Protocol);
    break;
  case ChildKind::Ip4:
    // The Ip4 interface is the static table, so there is nothing to free.
    break;
  }
}

// Makes the instance first and then publishes it. Children and the caller's handle change only
// once the install has succeeded.
EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle) {
  NetBinding *Binding = BindingOf(This);
  if (Binding == nullptr || ChildHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Protocol = NewChildProtocol(Binding);
  // A null handle asks the install for a new one; a handle already set gets the protocol added to
  // it. Working on a copy leaves the caller's value alone on failure.
  EFI_HANDLE Handle = *ChildHandle;
  EFI_STATUS Status = BootServices()->InstallProtocolInterface(
      &Handle, const_cast<EFI_GUID *>(Binding->ChildGuid), EFI_NATIVE_INTERFACE, Protocol);
  if (EFI_ERROR(Status)) {
    // Not installed and not yet in Children, so nobody else would free it.
    DeleteChildProtocol(Binding->Kind, Protocol);
    return Status;
  }
  Binding->Children[Handle] = Protocol;
  *ChildHandle = Handle;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle) {
  NetBinding *Binding = BindingOf(This);
  if (Binding == nullptr || ChildHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto Found = Binding->Children.find(ChildHandle);
  if (Found == Binding->Children.end()) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = BootServices()->UninstallProtocolInterface(
      ChildHandle, const_cast<EFI_GUID *>(Binding->ChildGuid), Found->second);
  // The protocol is still installed, so the instance and its entry are kept: the child goes on
  // counting as live and the call can be repeated.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Freed only after the uninstall, so the handle never offers a deleted interface.
  DeleteChildProtocol(Binding->Kind, Found->second);
  Binding->Children.erase(Found);
  return EFI_SUCCESS;
}

std::vector<uint8_t> MacDevicePath(const std::array<uint8_t, 6> &Mac) {
  // MAC node: header, 32-byte address field, interface type 1 (Ethernet).
  std::vector<uint8_t> Node(4 + 32 + 1, 0);
  Node[0] = MESSAGING_DEVICE_PATH;
  Node[1] = MSG_MAC_ADDR_DP;
  // The node length is a 16-bit little-endian field: 4 + 32 + 1 = 37 goes in the low byte, and the
  // high byte, Node[3], stays 0.
  Node[2] = (uint8_t)Node.size();
  // The 6 address bytes fill offsets 4 to 9; the other 26 of the 32-byte field stay zero.
  std::memcpy(&Node[4], Mac.data(), Mac.size());
  Node[36] = 1;
  return MakeDevicePath({Node});
}

NetDevice *FindDevice(EFI_HANDLE Handle) {
  for (auto &Device : mDevices) {
    if (Device->Handle == Handle) {
      return Device.get();
    }
  }
  return nullptr;
}

} // namespace

// A reference to the live script, so a later SetDhcp4Script is seen by children that already
// exist.
const Dhcp4Script &DeviceScript(NetDevice *Device) {
  return Device->Script;
}

Dhcp4Activity &DeviceActivity(NetDevice *Device) {
  return Device->Activity;
}

// Returns the new handle, or nullptr when an install fails. The device joins mDevices last, so no
// lookup finds it before its five bindings are in place.
EFI_HANDLE AddNetDevice(const std::array<uint8_t, 6> &Mac, const Dhcp4Script &Script) {
  struct KindGuids {
    ChildKind Kind;
    EFI_GUID *Binding;
    EFI_GUID *Child;
  };
  const KindGuids Kinds[5] = {
      {ChildKind::Dhcp4, &gEfiDhcp4ServiceBindingProtocolGuid, &gEfiDhcp4ProtocolGuid},
      {ChildKind::Udp4, &gEfiUdp4ServiceBindingProtocolGuid, &gEfiUdp4ProtocolGuid},
      {ChildKind::Tcp4, &gEfiTcp4ServiceBindingProtocolGuid, &gEfiTcp4ProtocolGuid},
      {ChildKind::Mnp, &gEfiManagedNetworkServiceBindingProtocolGuid,
       &gEfiManagedNetworkProtocolGuid},
      {ChildKind::Ip4, &gEfiIp4ServiceBindingProtocolGuid, &gEfiIp4ProtocolGuid}};
  auto Device = std::make_unique<NetDevice>();
  Device->Mac = Mac;
  Device->Script = Script;
  Device->DevicePath = MacDevicePath(Mac);
  EFI_BOOT_SERVICES *Bs = BootServices();
  EFI_HANDLE Handle = nullptr;
  // The null handle makes this install create one; the loop passes the same variable again, so all
  // the interfaces end up on a single handle.
  if (EFI_ERROR(Bs->InstallProtocolInterface(&Handle, &gEfiDevicePathProtocolGuid,
                                             EFI_NATIVE_INTERFACE, Device->DevicePath.data()))) {
    return nullptr;
  }
  for (int Index = 0; Index < 5; Index++) {
    NetBinding &Binding = Device->Bindings[Index];
    Binding.Protocol = {CreateChild, DestroyChild};
    Binding.Device = Device.get();
    Binding.Kind = Kinds[Index].Kind;
    Binding.BindingGuid = Kinds[Index].Binding;
    Binding.ChildGuid = Kinds[Index].Child;
    if (EFI_ERROR(Bs->InstallProtocolInterface(&Handle, Kinds[Index].Binding, EFI_NATIVE_INTERFACE,
                                               &Binding.Protocol))) {
      return nullptr;
    }
  }
  Device->Handle = Handle;
  mDevices.push_back(std::move(Device));
  return Handle;
}

// Gives the device the MAC address of a real interface and ties its wire to it. When the interface
// cannot be read, Why, if given, receives the reason.
EFI_HANDLE AddNetDeviceOnInterface(const std::string &Interface, std::string *Why) {
  std::array<uint8_t, 6> Mac = {};
  if (!InterfaceMac(Interface, &Mac)) {
    if (Why != nullptr) {
      *Why = "no interface " + Interface;
    }
    return nullptr;
  }
  EFI_HANDLE Handle = AddNetDevice(Mac);
  if (Handle != nullptr) {
    // This has to precede the first MNP Configure, which opens the socket by the interface name
    // stored here.
    MnpSetWire(FindDevice(Handle), Mac, Interface);
  }
  return Handle;
}

void SetMnpPeer(EFI_HANDLE Handle, MnpPeer Peer) {
  if (NetDevice *Device = FindDevice(Handle)) {
    MnpSetPeer(Device, std::move(Peer));
  }
}

void MnpDeliver(EFI_HANDLE Handle, std::vector<uint8_t> Frame) {
  if (NetDevice *Device = FindDevice(Handle)) {
    MnpArrive(Device, std::move(Frame));
  }
}

std::vector<std::vector<uint8_t>> MnpSentFrames(EFI_HANDLE Handle) {
  NetDevice *Device = FindDevice(Handle);
  return Device != nullptr ? MnpSent(Device) : std::vector<std::vector<uint8_t>>();
}

size_t MnpUnrecycledRxData() {
  return MnpUnrecycled();
}

void SetDhcp4Script(EFI_HANDLE Handle, const Dhcp4Script &Script) {
  if (NetDevice *Device = FindDevice(Handle)) {
    Device->Script = Script;
  }
}

Dhcp4Activity Dhcp4ActivityOf(EFI_HANDLE Handle) {
  NetDevice *Device = FindDevice(Handle);
  return Device != nullptr ? Device->Activity : Dhcp4Activity();
}

// Null widens either filter: no Handle means every device, no Guid every protocol. With two
// devices that each have one Tcp4 and one Mnp child, two nulls give 4, and the Tcp4 service
// binding GUID alone gives 2.
size_t NetLiveChildren(EFI_HANDLE Handle, const EFI_GUID *Guid) {
  size_t Count = 0;
  for (auto &Device : mDevices) {
    if (Handle != nullptr && Device->Handle != Handle) {
      continue;
    }
    for (NetBinding &Binding : Device->Bindings) {
      if (Guid == nullptr || std::memcmp(Guid, Binding.BindingGuid, sizeof(EFI_GUID)) == 0) {
        Count += Binding.Children.size();
      }
    }
  }
  return Count;
}

// Children go first, while the bindings that list them and the devices they point to still exist.
// The per-protocol resets follow and clear what their own tables still hold.
void NetReset() {
  for (auto &Device : mDevices) {
    for (NetBinding &Binding : Device->Bindings) {
      for (auto &Child : Binding.Children) {
        DeleteChildProtocol(Binding.Kind, Child.second);
      }
    }
  }
  PppoeLinkReset();
  mDevices.clear();
  MnpReset();
  Dhcp4Reset();
  Udp4Reset();
  Tcp4Reset();
  GuardReset();
  ClearDebugLines();
}

} // namespace sim
