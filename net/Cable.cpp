/** @file
  The DHCP link: a lease through the firmware's DHCP4 driver on one device,
  returned with one default route.

  The client does no DHCP wire work; it configures, starts and polls the
  platform's DHCP4 protocol and waits by reading the clock between stalls.
**/
#include "engine/SupportLib.h"
#include "net/NetDebug.h"
#include "net/NetInternal.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/Dhcp4.h"
#include "platform/uefi/Protocol/ServiceBinding.h"

namespace {

/// Parameter Request List: subnet mask, router, domain name server.
const UINT8 mParameterRequest[] = {0x37, 0x03, 0x01, 0x03, 0x06};

/// The wait gives up after more second changes than this.
constexpr UINTN kMaxSecondChanges = 10;
/// A clock that never moves would keep the wait forever: it also ends after
/// as many half-second stalls as eleven second changes take.
constexpr UINTN kMaxStalls = 22;
constexpr UINTN kStallMicroseconds = 500000;

/// Set by the DHCP4 completion event, read by the wait.
volatile UINT8 mDhcpDone = 0;

VOID EFIAPI CableDhcpNotify(EFI_EVENT Event, VOID *Context) {
  (VOID) Event;
  (VOID) Context;
  mDhcpDone = 1;
}

/// What one Start holds, released by CableCleanup on every path.
struct CABLE_RUN {
  EFI_HANDLE Controller;
  EFI_HANDLE Agent;
  EFI_HANDLE Child;
  EFI_DHCP4_PROTOCOL *Dhcp4;
  EFI_EVENT Done;
};

EFI_STATUS OpenServiceBinding(CABLE_RUN *Run, EFI_SERVICE_BINDING_PROTOCOL **Binding) {
  return gBS->OpenProtocol(Run->Controller, &gEfiDhcp4ServiceBindingProtocolGuid,
                           reinterpret_cast<VOID **>(Binding), Run->Agent, Run->Controller,
                           EFI_OPEN_PROTOCOL_GET_PROTOCOL);
}

EFI_STATUS CreateDhcpChild(CABLE_RUN *Run) {
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  EFI_STATUS Status = OpenServiceBinding(Run, &Binding);
  if (!EFI_ERROR(Status)) {
    Status = Binding->CreateChild(Binding, &Run->Child);
  }
  if (!EFI_ERROR(Status) && Run->Child == nullptr) {
    Status = EFI_LOAD_ERROR;
  }
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Cable_Init create service child fail -%r!\n", Status);
    return Status;
  }
  Status =
      gBS->OpenProtocol(Run->Child, &gEfiDhcp4ProtocolGuid, reinterpret_cast<VOID **>(&Run->Dhcp4),
                        Run->Agent, Run->Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (!EFI_ERROR(Status) && Run->Dhcp4 == nullptr) {
    Status = EFI_LOAD_ERROR;
  }
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Cable_Init open protocol fail -%r!\n", Status);
  }
  return Status;
}

VOID CableCleanup(CABLE_RUN *Run) {
  if (Run->Done != nullptr) {
    (VOID) gBS->CloseEvent(Run->Done);
  }
  if (Run->Dhcp4 != nullptr) {
    (VOID) gBS->CloseProtocol(Run->Child, &gEfiDhcp4ProtocolGuid, Run->Agent, Run->Controller);
  }
  if (Run->Child != nullptr) {
    EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
    if (!EFI_ERROR(OpenServiceBinding(Run, &Binding))) {
      (VOID) Binding->DestroyChild(Binding, Run->Child);
    }
  }
}

EFI_STATUS ConfigureAndStart(CABLE_RUN *Run, EFI_DHCP4_MODE_DATA *Mode) {
  EFI_DHCP4_PACKET_OPTION *Options[1] = {
      reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(const_cast<UINT8 *>(mParameterRequest))};
  EFI_DHCP4_CONFIG_DATA Config = Mode->ConfigData;
  Config.OptionCount = 1;
  Config.OptionList = Options;
  EFI_STATUS Status = Run->Dhcp4->Configure(Run->Dhcp4, &Config);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Cable_Init DHCP configurature fail -%r!\n", Status);
    return Status;
  }
  Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CableDhcpNotify, nullptr, &Run->Done);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Cable_Init create event fail -%r!\n", Status);
    return Status;
  }
  mDhcpDone = 0;
  Status = Run->Dhcp4->Start(Run->Dhcp4, Run->Done);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Cable_Init start fail -%r!\n", Status);
  }
  return Status;
}

/// Polls the completion flag between half-second stalls, counting changes of
/// the clock's second.
EFI_STATUS WaitForLease(VOID) {
  EFI_TIME Time;
  ZeroMem(&Time, sizeof(Time));
  (VOID) gRT->GetTime(&Time, nullptr);
  UINT8 Reference = Time.Second;
  UINTN Changes = 0;
  for (UINTN Stalls = 0;; Stalls++) {
    if (mDhcpDone != 0) {
      return EFI_SUCCESS;
    }
    if (!EFI_ERROR(gRT->GetTime(&Time, nullptr)) && Time.Second != Reference) {
      Changes++;
      Reference = Time.Second;
    }
    if (Changes > kMaxSecondChanges || Stalls >= kMaxStalls) {
      NetDebugPrint(u"Cable_Init timeout fail -%r!\n", EFI_TIMEOUT);
      return EFI_TIMEOUT;
    }
    (VOID) gBS->Stall(kStallMicroseconds);
  }
}

VOID LogAddress(const EFI_IPv4_ADDRESS *Address) {
  NetDebugPrint(u"    %d.%d.%d.%d\n", Address->Addr[0], Address->Addr[1], Address->Addr[2],
                Address->Addr[3]);
}

/// Fills the caller's result from a Bound lease; anything else leaves it as it was.
EFI_STATUS TakeLease(CABLE_RUN *Run, EFI_IP4_IPCONFIG_DATA *IpConfig) {
  EFI_DHCP4_MODE_DATA Mode;
  ZeroMem(&Mode, sizeof(Mode));
  EFI_STATUS Status = Run->Dhcp4->GetModeData(Run->Dhcp4, &Mode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Mode.State != Dhcp4Bound) {
    // The DHCP process ended without a lease: that is no address to use.
    return EFI_NO_MAPPING;
  }
  EFI_IP4_ROUTE_TABLE *Route =
      static_cast<EFI_IP4_ROUTE_TABLE *>(MemAllocZeroed(sizeof(EFI_IP4_ROUTE_TABLE)));
  if (Route == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Route->GatewayAddress = Mode.RouterAddress;
  IpConfig->StationAddress = Mode.ClientAddress;
  IpConfig->SubnetMask = Mode.SubnetMask;
  IpConfig->RouteTableSize = 1;
  IpConfig->RouteTable = Route;
  NetDebugPrint(u"Cable_Init start success:\n");
  LogAddress(&Mode.ClientAddress);
  LogAddress(&Mode.SubnetMask);
  LogAddress(&Mode.RouterAddress);
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS EFIAPI CableDeviceHandle(VOID *This, UINTN *Count, EFI_HANDLE **Handles) {
  (VOID) This;
  return NetLocateServiceDevices(&gEfiDhcp4ServiceBindingProtocolGuid,
                                 u"Locate Handle Buffer support Ip4 Config2 = %r\n", Count,
                                 Handles);
}

EFI_STATUS EFIAPI Cable_Init(VELK_CABLE_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                             EFI_IP4_IPCONFIG_DATA *IpConfig) {
  if (This == nullptr || ControllerHandle == nullptr || IpConfig == nullptr) {
    NetDebugPrint(u"Cable_Init invalid parameters!\n");
    return EFI_INVALID_PARAMETER;
  }
  CABLE_RUN Run = {ControllerHandle, This->ImageHandle, nullptr, nullptr, nullptr};
  EFI_STATUS Status = CreateDhcpChild(&Run);
  if (EFI_ERROR(Status)) {
    CableCleanup(&Run);
    return Status;
  }
  EFI_DHCP4_MODE_DATA Mode;
  ZeroMem(&Mode, sizeof(Mode));
  Status = Run.Dhcp4->GetModeData(Run.Dhcp4, &Mode);
  if (EFI_ERROR(Status)) {
    // Without the driver's own configuration there is nothing to start from.
  } else if (Mode.State == Dhcp4Bound) {
    NetDebugPrint(u"Cable_Init DHCP already complete!\n");
  } else {
    Status = ConfigureAndStart(&Run, &Mode);
    if (!EFI_ERROR(Status)) {
      Status = WaitForLease();
    }
  }
  if (!EFI_ERROR(Status)) {
    Status = TakeLease(&Run, IpConfig);
  }
  CableCleanup(&Run);
  return Status;
}

EFI_STATUS EFIAPI CableStop(VELK_CABLE_PROTOCOL *This) {
  (VOID) This;
  return EFI_SUCCESS;
}
