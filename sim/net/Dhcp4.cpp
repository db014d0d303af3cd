// A DHCP4 instance that plays its device's script: no packets, but the
// states, the completion event and the lease a DHCP4 driver would give,
// with the delay counted in virtual seconds.
#include <cstring>
#include <map>

#include "sim/core/SimCore.h"
#include "sim/net/NetInternal.h"

namespace sim {
namespace {

/// The try counts a DHCP4 driver reports before it is configured.
constexpr UINT32 kDefaultTryCount = 4;

// One instance as a small state machine: Configure leads from Stopped to Init, Start to Selecting,
// and the timer to Bound or back to Init.
struct Dhcp4Child {
  EFI_DHCP4_PROTOCOL Protocol;
  NetDevice *Device = nullptr;
  EFI_DHCP4_STATE State = Dhcp4Stopped;
  // The last accepted configuration without its option list, as GetModeData returns it.
  EFI_DHCP4_CONFIG_DATA Config = {};
  // The event passed to Start, signalled when the exchange ends; it belongs to the caller and may
  // be null.
  EFI_EVENT Completion = nullptr;
  EFI_EVENT Timer = nullptr;
};

// Finds the record from the protocol pointer a caller passes in. It holds the owning pointers:
// Dhcp4Create adds them, Dhcp4Destroy and Dhcp4Reset delete them.
std::map<EFI_DHCP4_PROTOCOL *, Dhcp4Child *> mChildren;

Dhcp4Child *ChildOf(EFI_DHCP4_PROTOCOL *This) {
  auto Found = mChildren.find(This);
  return Found == mChildren.end() ? nullptr : Found->second;
}

void CopyAddress(EFI_IPv4_ADDRESS *To, const Ipv4 &From) {
  std::memcpy(To->Addr, From.data(), 4);
}

// Closing the event also keeps ExchangeDone from running later with a Child that was stopped or
// deleted. Clearing the pointer makes a second call harmless.
void CancelTimer(Dhcp4Child *Child) {
  if (Child->Timer != nullptr) {
    BootServices()->CloseEvent(Child->Timer);
    Child->Timer = nullptr;
  }
}

/// The end of the scripted exchange: the lease, or a return to Init.
VOID EFIAPI ExchangeDone(EFI_EVENT Event, VOID *Context) {
  (void)Event;
  auto *Child = static_cast<Dhcp4Child *>(Context);
  const Dhcp4Script &Script = DeviceScript(Child->Device);
  // The script is read when the timer fires, not when Start ran, so a change made in between
  // decides the result. The state is set before the signal because the listener may ask for the
  // mode data at once.
  Child->State = Script.What == Dhcp4Script::Outcome::EndsNotBound ? Dhcp4Init : Dhcp4Bound;
  if (Child->Completion != nullptr) {
    BootServices()->SignalEvent(Child->Completion);
  }
}

EFI_STATUS EFIAPI GetModeData(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_MODE_DATA *Mode) {
  Dhcp4Child *Child = ChildOf(This);
  if (Child == nullptr || Mode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::memset(Mode, 0, sizeof(*Mode));
  Mode->State = Child->State;
  Mode->ConfigData = Child->Config;
  // The addresses are filled in only while bound; in other states they stay zero from the memset.
  if (Child->State == Dhcp4Bound) {
    const Dhcp4Script &Script = DeviceScript(Child->Device);
    CopyAddress(&Mode->ClientAddress, Script.Address);
    CopyAddress(&Mode->SubnetMask, Script.SubnetMask);
    CopyAddress(&Mode->RouterAddress, Script.Router);
    // The script's Dns address is what is reported as the server address.
    CopyAddress(&Mode->ServerAddress, Script.Dns);
    // One day in seconds: 24 * 3600.
    Mode->LeaseTime = 86400;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Configure(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_CONFIG_DATA *Config) {
  Dhcp4Child *Child = ChildOf(This);
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // During a running exchange, in Selecting, every Configure is refused, even one with a null
  // Config; Stop is the way out.
  if (Child->State != Dhcp4Stopped && Child->State != Dhcp4Init && Child->State != Dhcp4Bound &&
      Child->State != Dhcp4InitReboot) {
    return EFI_ACCESS_DENIED;
  }
  if (Config == nullptr) {
    CancelTimer(Child);
    Child->State = Dhcp4Stopped;
    return EFI_SUCCESS;
  }
  if (Config->OptionCount != 0 && Config->OptionList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Flattens the options to code, length and data, one after another: code 60 with the two data
  // bytes 0x41 0x42 becomes 3C 02 41 42. A null entry ends the call before any activity is
  // recorded.
  std::vector<uint8_t> Bytes;
  for (UINT32 Index = 0; Index < Config->OptionCount; Index++) {
    const EFI_DHCP4_PACKET_OPTION *Option = Config->OptionList[Index];
    if (Option == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    Bytes.push_back(Option->OpCode);
    Bytes.push_back(Option->Length);
    Bytes.insert(Bytes.end(), Option->Data, Option->Data + Option->Length);
  }
  Dhcp4Activity &Activity = DeviceActivity(Child->Device);
  // Only accepted configurations count, and OptionBytes holds just the latest one's options.
  Activity.Configures++;
  Activity.OptionBytes = Bytes;
  // The option list is the caller's: only what it said is kept.
  Child->Config = *Config;
  Child->Config.OptionCount = 0;
  Child->Config.OptionList = nullptr;
  // A bound instance keeps its lease through a reconfiguration.
  if (Child->State != Dhcp4Bound) {
    Child->State = Dhcp4Init;
  }
  return EFI_SUCCESS;
}

// Starts the scripted exchange and returns without waiting; the outcome arrives through
// ExchangeDone and CompletionEvent.
EFI_STATUS EFIAPI Start(EFI_DHCP4_PROTOCOL *This, EFI_EVENT CompletionEvent) {
  Dhcp4Child *Child = ChildOf(This);
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Child->State == Dhcp4Stopped) {
    return EFI_NOT_STARTED;
  }
  if (Child->State != Dhcp4Init) {
    return EFI_ALREADY_STARTED;
  }
  const Dhcp4Script &Script = DeviceScript(Child->Device);
  // Counted before the script is consulted, so a start that is scripted to fail still shows up in
  // the activity. The state stays Init in that case, and Start may be tried again.
  DeviceActivity(Child->Device).Starts++;
  if (Script.What == Dhcp4Script::Outcome::StartFails) {
    return Script.StartStatus;
  }
  Child->State = Dhcp4Selecting;
  Child->Completion = CompletionEvent;
  // No timer is set: the instance stays in Selecting and the event is not signalled, so the caller
  // has to rely on its own timeout and Stop.
  if (Script.What == Dhcp4Script::Outcome::NoServer) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = CreateCoreEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ExchangeDone,
                                      Child, &Child->Timer);
  if (!EFI_ERROR(Status)) {
    // SetTimer counts in units of 100 ns, so 3 seconds become 30,000,000. The cast widens the
    // value before the multiplication.
    Status = BootServices()->SetTimer(Child->Timer, TimerRelative,
                                      (UINT64)Script.DelaySeconds * 10000000u);
  }
  return Status;
}

// Works from any state. Start then answers EFI_NOT_STARTED until Configure has run again.
EFI_STATUS EFIAPI Stop(EFI_DHCP4_PROTOCOL *This) {
  Dhcp4Child *Child = ChildOf(This);
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CancelTimer(Child);
  Child->State = Dhcp4Stopped;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Release(EFI_DHCP4_PROTOCOL *This) {
  Dhcp4Child *Child = ChildOf(This);
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Child->State != Dhcp4Bound) {
    return EFI_ACCESS_DENIED;
  }
  // Back to Init rather than Stopped, so Start can follow without a new Configure.
  Child->State = Dhcp4Init;
  return EFI_SUCCESS;
}

// Only checks the state: a bound instance keeps its lease and state unchanged.
EFI_STATUS EFIAPI RenewRebind(EFI_DHCP4_PROTOCOL *This, BOOLEAN RebindRequest, EFI_EVENT Event) {
  (void)RebindRequest;
  (void)Event;
  Dhcp4Child *Child = ChildOf(This);
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Child->State == Dhcp4Bound ? EFI_SUCCESS : EFI_ACCESS_DENIED;
}

// The scripted instance builds, sends and parses no packets of its own.
EFI_STATUS EFIAPI Build(EFI_DHCP4_PROTOCOL *, EFI_DHCP4_PACKET *, UINT32, UINT8 *, UINT32,
                        EFI_DHCP4_PACKET_OPTION *[], EFI_DHCP4_PACKET **) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI TransmitReceive(EFI_DHCP4_PROTOCOL *, EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI Parse(EFI_DHCP4_PROTOCOL *, EFI_DHCP4_PACKET *, UINT32 *,
                        EFI_DHCP4_PACKET_OPTION *[]) {
  return EFI_UNSUPPORTED;
}

} // namespace

EFI_DHCP4_PROTOCOL *Dhcp4Create(NetDevice *Device) {
  auto *Child = new Dhcp4Child;
  Child->Protocol = {GetModeData, Configure, Start,           RenewRebind, Release,
                     Stop,        Build,     TransmitReceive, Parse};
  Child->Device = Device;
  Child->Config.DiscoverTryCount = kDefaultTryCount;
  Child->Config.RequestTryCount = kDefaultTryCount;
  // Such an instance has a lease from the outset: GetModeData reports the addresses at once and
  // Start answers EFI_ALREADY_STARTED.
  if (DeviceScript(Device).What == Dhcp4Script::Outcome::AlreadyBound) {
    Child->State = Dhcp4Bound;
  }
  mChildren[&Child->Protocol] = Child;
  return &Child->Protocol;
}

// An unknown pointer is ignored. The timer is cancelled first because its callback holds Child.
void Dhcp4Destroy(EFI_DHCP4_PROTOCOL *Protocol) {
  Dhcp4Child *Child = ChildOf(Protocol);
  if (Child == nullptr) {
    return;
  }
  CancelTimer(Child);
  mChildren.erase(Protocol);
  delete Child;
}

void Dhcp4Reset() {
  for (auto &Entry : mChildren) {
    delete Entry.second;
  }
  mChildren.clear();
}

} // namespace sim
