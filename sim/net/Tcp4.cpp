// A TCP4 child that keeps its configuration behind the guard: an access
// point outside 127/8 and the test subnets, or any outside a test
// namespace, is refused at Configure. Connections over sockets come with
// the HTTP client's peers; until then every transfer call is unsupported.
#include <map>

#include "platform/uefi/Protocol/Tcp4.h"
#include "sim/core/SimCore.h"
#include "sim/net/NetInternal.h"

namespace sim {
namespace {

struct Tcp4Child {
  EFI_TCP4_PROTOCOL Protocol;
  bool Configured = false;
  EFI_TCP4_CONFIG_DATA Config = {};
};

std::map<EFI_TCP4_PROTOCOL *, Tcp4Child *> mChildren;

Tcp4Child *ChildOf(EFI_TCP4_PROTOCOL *This) {
  auto Found = mChildren.find(This);
  return Found == mChildren.end() ? nullptr : Found->second;
}

EFI_STATUS EFIAPI GetModeData(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONNECTION_STATE *State,
                              EFI_TCP4_CONFIG_DATA *Config, EFI_IP4_MODE_DATA *,
                              EFI_MANAGED_NETWORK_CONFIG_DATA *, EFI_SIMPLE_NETWORK_MODE *) {
  Tcp4Child *Child = ChildOf(This);
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Child->Configured) {
    return EFI_NOT_STARTED;
  }
  if (State != nullptr) {
    *State = 0; // Tcp4StateClosed
  }
  if (Config != nullptr) {
    *Config = Child->Config;
    Config->ControlOption = nullptr;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Configure(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONFIG_DATA *Config) {
  Tcp4Child *Child = ChildOf(This);
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Config == nullptr) {
    Child->Configured = false;
    return EFI_SUCCESS;
  }
  if (Child->Configured) {
    return EFI_ACCESS_DENIED;
  }
  in_addr Real;
  EFI_STATUS Status = GuardDestination("tcp4", Config->AccessPoint.RemoteAddress,
                                       Config->AccessPoint.RemotePort, &Real);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Child->Config = *Config;
  Child->Configured = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Routes(EFI_TCP4_PROTOCOL *This, BOOLEAN, EFI_IPv4_ADDRESS *, EFI_IPv4_ADDRESS *,
                         EFI_IPv4_ADDRESS *) {
  Tcp4Child *Child = ChildOf(This);
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Child->Configured ? EFI_SUCCESS : EFI_NOT_STARTED;
}

EFI_STATUS EFIAPI Connect(EFI_TCP4_PROTOCOL *, EFI_TCP4_CONNECTION_TOKEN *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI Accept(EFI_TCP4_PROTOCOL *, EFI_TCP4_LISTEN_TOKEN *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI Transmit(EFI_TCP4_PROTOCOL *, EFI_TCP4_IO_TOKEN *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI Receive(EFI_TCP4_PROTOCOL *, EFI_TCP4_IO_TOKEN *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI Close(EFI_TCP4_PROTOCOL *, EFI_TCP4_CLOSE_TOKEN *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI Cancel(EFI_TCP4_PROTOCOL *, EFI_TCP4_COMPLETION_TOKEN *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI Poll(EFI_TCP4_PROTOCOL *This) {
  return ChildOf(This) == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

} // namespace

VOID *Tcp4Create() {
  auto *Child = new Tcp4Child;
  Child->Protocol = {GetModeData, Configure, Routes, Connect, Accept,
                     Transmit,    Receive,   Close,  Cancel,  Poll};
  mChildren[&Child->Protocol] = Child;
  return &Child->Protocol;
}

void Tcp4Destroy(VOID *Protocol) {
  auto *Tcp4 = static_cast<EFI_TCP4_PROTOCOL *>(Protocol);
  Tcp4Child *Child = ChildOf(Tcp4);
  if (Child != nullptr) {
    mChildren.erase(Tcp4);
    delete Child;
  }
}

} // namespace sim
