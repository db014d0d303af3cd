/** @file
  The network road's steps: the network-stack question, the client's
  interfaces, the bring-up per connection type, the update index, the
  download under the progress popup and the result panels.
**/
#include "frontend/netpages/NetPages.h"

#include "engine/DebugLog.h"
#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "frontend/flash/FlashInternal.h"
#include "frontend/flash/FlashUtility.h"
#include "frontend/netpages/NetPagesInternal.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "gui/app/Application.h"
#include "net/Http.h"
#include "net/NetConfig.h"
#include "net/Pppoe.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/PostManager.h"
#include "platform/uefi/SetupVariable.h"
#include "resources/OrnSetupStrings.h"

namespace {

EFI_GUID mNetworkStackVarGuid = {
    0xD1405D16, 0x7AFC, 0x4695, {0xBB, 0x12, 0x41, 0x45, 0x9D, 0x36, 0x95, 0xA2}};
EFI_GUID mFtmActiveFlagGuid = {
    0x4034591C, 0x48EA, 0x4CDC, {0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2}};
// The UEFI IP4 Config protocol. OnNetDetailsConnect counts its handles to learn whether a fixed
// address can be tried on a second device.
EFI_GUID mIp4ConfigProtocolGuid = {
    0x3B95AA31, 0x3793, 0x434B, {0x86, 0x67, 0xC8, 0x07, 0x08, 0x92, 0xE0, 0x5E}};

/// The bytes of the two variables the stack check reads.
constexpr UINTN kStackVarSize = 8;
// Of the two offsets into "Setup" this is the higher one, so it sets the least size
// EnsureNetworkStackEnabled accepts: 445 bytes, which covers byte 438 as well.
constexpr UINTN kSetupStackModeByte = 444;
constexpr UINTN kSetupStackPxeByte = 438;
constexpr UINT8 kStackModeOn = 6;

/// The two update hosts: the private index directory's and the public one's.
const CHAR8 kPrivateHost[] =
    NET_INDEX_HOST_LABEL "." NET_INDEX_DOMAIN_LABEL "." NET_INDEX_TOP_LABEL;
const CHAR8 kPublicHost[] = "download." NET_INDEX_DOMAIN_LABEL "." NET_INDEX_TOP_LABEL;
const CHAR8 kBoardModel[] = "TALON-K550-C";

/// The resolver a DHCP lookup asks, and the one a silent server is replaced by.
const UINT8 kPublicResolver[4] = {8, 8, 8, 8};
// Used for PPPoE, a point-to-point link on which no other address belongs to a local subnet.
const UINT8 kHostMask[4] = {255, 255, 255, 255};
/// Lookups repeated after a silent server.
constexpr UINT32 kLookupRetries = 2;
/// The download popup's timer: 0.1 s in 100-ns units.
constexpr UINT64 kProgressPeriod = 1000000;

// The one record behind NetState, shared by the page's handlers and the road's steps. It outlives
// the page: a rebuild leaves the connection, the device lists and the field buffers as they are.
NET_PAGE_STATE mState = {};
NET_PAGE_SERVICES mServices = {};
// Static because Shared->IpConfig.RouteTable keeps its address after ConnectDns has returned, and
// ConnectHttp passes the same configuration on later.
EFI_IP4_ROUTE_TABLE mFixedRoute = {};
// Set while OnNetProgress works, so that a tick arriving inside it returns at once.
BOOLEAN mInProgress = FALSE;

/// FTMActiveFlag reads 1, or cannot be read: the private index.
BOOLEAN PrivateIndex() {
  // Only one byte is offered, so a longer variable makes GetVariable fail and counts as
  // unreadable. The host name and the index path both hang on this answer.
  UINT8 Flag = 0;
  UINTN Size = sizeof(Flag);
  return EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"FTMActiveFlag"), &mFtmActiveFlagGuid,
                                    nullptr, &Size, &Flag)) ||
         Flag == 1;
}

VOID FreeDevices(NET_DEVICE_LIST *List) {
  // Taken was picked from this array, so it is cleared along with it.
  FreeAndNull(&List->Handles);
  List->Count = 0;
  List->Taken = nullptr;
}

/// The handle at the device index: the second only when exactly two were found.
EFI_HANDLE DeviceAt(const NET_DEVICE_LIST *List) {
  if (List->Handles == nullptr || List->Count == 0) {
    return nullptr;
  }
  // With index 1 and two handles this is the second one; with index 1 and one or three handles it
  // is still the first.
  return mState.DeviceIndex == 1 && List->Count == 2 ? List->Handles[1] : List->Handles[0];
}

BOOLEAN HasSecondDevice(const NET_DEVICE_LIST *List) {
  return List->Count == 2;
}

/// One DeviceHandle call into List; no handle at all counts as not found.
EFI_STATUS TakeDevices(NET_DEVICE_HANDLE Operation, VOID *This, NET_DEVICE_LIST *List) {
  // The old array is freed first, because the operation writes a new one over the pointer.
  FreeDevices(List);
  if (Operation == nullptr) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = Operation(This, &List->Count, &List->Handles);
  if (!EFI_ERROR(Status) && (List->Handles == nullptr || List->Count == 0)) {
    Status = EFI_NOT_FOUND;
  }
  // A failed call may have left part of a list behind. Clearing it means that afterwards the list
  // is either filled with a handle taken, or empty.
  if (EFI_ERROR(Status)) {
    FreeDevices(List);
    return Status;
  }
  List->Taken = DeviceAt(List);
  return EFI_SUCCESS;
}

/// Names the failed step, shows its result panel (Kind < 0: none) and returns Status.
EFI_STATUS StepFailed(const CHAR16 *Interface, const CHAR16 *Operation, EFI_STATUS Status,
                      INT32 Kind) {
  // The text is written before the panel comes up and stays until the next NetConnect clears it.
  // NetDisconnect frees the device lists for kinds 1 to 3, so a caller must return straight after
  // this call and not use its list again.
  WideFormat(mState.StepFailure, u"%s->%s = %r", Interface, Operation, Status);
  DebugLogPrint(u"%s\n", mState.StepFailure);
  if (Kind >= 0) {
    NetDisconnect((UINT8)Kind);
  }
  return Status;
}

VOID CopyAddress(UINT8 *To, const UINT8 *From) {
  CopyMem(To, From, 4);
}

/// The account or password as sent: the low byte of each character, at most 40, terminated.
UINT8 NarrowLogin(CHAR8 *To, const CHAR16 *From) {
  // The target needs room for 41 bytes, 40 characters and the terminator. A null source gives an
  // empty text and length 0.
  UINT8 Length = 0;
  for (; From != nullptr && Length < NET_LOGIN_MAX_CHARS && From[Length] != 0; Length++) {
    To[Length] = (CHAR8)(From[Length] & 0xFF);
  }
  To[Length] = 0;
  return Length;
}

/// The attempt is over: neither the page's buffers nor the client's copy keep a credential.
VOID WipeCredentials() {
  // The two page buffers are cleared over their full length but not freed, because gNetPageFields
  // still leads the bridge to them.
  if (mState.Fields.Account != nullptr) {
    ZeroMem(mState.Fields.Account, NET_PAGE_TEXT_CHARS * sizeof(CHAR16));
  }
  if (mState.Fields.Password != nullptr) {
    ZeroMem(mState.Fields.Password, NET_PAGE_TEXT_CHARS * sizeof(CHAR16));
  }
  if (mState.PppoeConfig != nullptr) {
    ZeroMem(mState.PppoeConfig, sizeof(PPPOE_CONFIG_DATA));
  }
}

// Starts the first device and, if that fails, the second when exactly two were found. DeviceIndex
// keeps the position that worked, and the DNS and HTTP steps then take the handle at the same
// position of their own lists.
EFI_STATUS ConnectDhcp() {
  EFI_STATUS Status = TakeDevices(mState.Cable->DeviceHandle, mState.Cable, &mState.CableDevices);
  if (EFI_ERROR(Status)) {
    return StepFailed(u"velkcable", u"DeviceHandle", Status, NET_RESULT_LINK);
  }
  NET_CLIENT_SHARED *Shared = NetShared();
  mState.DeviceIndex = 0;
  Status = mState.Cable->Start(mState.Cable, mState.CableDevices.Handles[0], &Shared->IpConfig);
  if (EFI_ERROR(Status) && HasSecondDevice(&mState.CableDevices)) {
    mState.DeviceIndex = 1;
    Status = mState.Cable->Start(mState.Cable, mState.CableDevices.Handles[1], &Shared->IpConfig);
  }
  if (EFI_ERROR(Status)) {
    return StepFailed(u"velkcable", u"Start", Status, NET_RESULT_LINK);
  }
  // TakeDevices chose by the index left from an earlier attempt, so the choice is made again now
  // that the index is settled.
  mState.CableDevices.Taken = DeviceAt(&mState.CableDevices);
  return EFI_SUCCESS;
}

/// PPPOEInit and Discovery on the device at the device index.
EFI_STATUS PppoeDiscover(const CHAR16 **Failed) {
  // Failed follows the operation being run, so on a failure it names the right one. ConnectPppoe
  // branches on its first letter, so the three names must keep different initials.
  VELK_PPPOE_PROTOCOL *Pppoe = mState.Pppoe;
  *Failed = u"PPPOEInit";
  EFI_STATUS Status = Pppoe->PPPOEInit(Pppoe, DeviceAt(&mState.PppoeDevices), &mState.PppoeService,
                                       mState.PppoeConfig);
  if (EFI_ERROR(Status) && mState.DeviceIndex == 0 && HasSecondDevice(&mState.PppoeDevices)) {
    mState.DeviceIndex = 1;
    Status = Pppoe->PPPOEInit(Pppoe, DeviceAt(&mState.PppoeDevices), &mState.PppoeService,
                              mState.PppoeConfig);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Failed = u"Discovery";
  Status = Pppoe->Discovery(Pppoe, mState.PppoeService);
  // The device is passed to PPPOEInit and not to Discovery, so trying the second one means
  // starting over with the initialisation. If that had already moved to the second device above,
  // DeviceIndex is 1 and there is no further attempt.
  if (EFI_ERROR(Status) && mState.DeviceIndex == 0 && HasSecondDevice(&mState.PppoeDevices)) {
    mState.DeviceIndex = 1;
    *Failed = u"PPPOEInit";
    Status = Pppoe->PPPOEInit(Pppoe, DeviceAt(&mState.PppoeDevices), &mState.PppoeService,
                              mState.PppoeConfig);
    if (!EFI_ERROR(Status)) {
      *Failed = u"Discovery";
      Status = Pppoe->Discovery(Pppoe, mState.PppoeService);
    }
  }
  return Status;
}

EFI_STATUS ConnectPppoeOnce(const CHAR16 **Failed) {
  EFI_STATUS Status = PppoeDiscover(Failed);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  NET_CLIENT_SHARED *Shared = NetShared();
  *Failed = u"Session";
  // Session gets the two shared address buffers. ConnectDns later reads them as the station and
  // the server address, and ConnectHttp reads the first one again.
  return mState.Pppoe->Session(mState.Pppoe, mState.PppoeService, Shared->PppoeLocalAddress,
                               Shared->PppoeDnsAddress);
}

EFI_STATUS ConnectPppoe() {
  EFI_STATUS Status = TakeDevices(mState.Pppoe->DeviceHandle, mState.Pppoe, &mState.PppoeDevices);
  if (EFI_ERROR(Status)) {
    return StepFailed(u"velkpppoe", u"DeviceHandle", Status, NET_RESULT_LINK);
  }
  if (mState.PppoeConfig == nullptr) {
    mState.PppoeConfig =
        static_cast<PPPOE_CONFIG_DATA *>(MemAllocZeroed(sizeof(PPPOE_CONFIG_DATA)));
    if (mState.PppoeConfig == nullptr) {
      return StepFailed(u"velkpppoe", u"PPPOEInit", EFI_OUT_OF_RESOURCES, NET_RESULT_LINK);
    }
  }
  // The record is allocated once and used again, so it is cleared to leave nothing of an earlier,
  // longer login behind the new one.
  ZeroMem(mState.PppoeConfig, sizeof(PPPOE_CONFIG_DATA));
  mState.PppoeConfig->LoginNameLength =
      NarrowLogin(mState.PppoeConfig->Login_Name, mState.Fields.Account);
  mState.PppoeConfig->PasswordLength =
      NarrowLogin(mState.PppoeConfig->Login_Password, mState.Fields.Password);
  // Lengths only: neither text goes to the log.
  DebugLogPrint(u"PPPoE account: %d characters, password: %d characters\n",
                mState.PppoeConfig->LoginNameLength, mState.PppoeConfig->PasswordLength);
  mState.DeviceIndex = 0;
  const CHAR16 *Failed = u"PPPOEInit";
  Status = ConnectPppoeOnce(&Failed);
  // Initials tell the steps apart, S being Session. PppoeDiscover has its own way to the second
  // device for the two earlier steps, so only a session that failed on the first device repeats
  // the whole sequence here.
  if (EFI_ERROR(Status) && Failed[0] == u'S' && mState.DeviceIndex == 0 &&
      HasSecondDevice(&mState.PppoeDevices)) {
    mState.DeviceIndex = 1;
    Status = ConnectPppoeOnce(&Failed);
  }
  if (!EFI_ERROR(Status)) {
    mState.PppoeDevices.Taken = DeviceAt(&mState.PppoeDevices);
    return EFI_SUCCESS;
  }
  if (Failed[0] == u'D' && mState.PppoeService != nullptr) {
    // The session's managed-network child goes back to no configuration.
    EFI_MANAGED_NETWORK_PROTOCOL *Mnp = mState.PppoeService->Mnp;
    if (Mnp != nullptr && Mnp->Configure != nullptr) {
      (VOID) Mnp->Configure(Mnp, nullptr);
    }
  }
  // A failed initialisation (P) counts as a link failure and changes texts only. A failed
  // discovery or session goes as a lookup failure, for which NetDisconnect also stops the PPPoE
  // service if there is one.
  return StepFailed(u"velkpppoe", Failed, Status,
                    Failed[0] == u'P' ? NET_RESULT_LINK : NET_RESULT_LOOKUP);
}

/// One group of four octet words as an address, through the client's StrToIp.
EFI_STATUS OctetsToAddress(UINT32 Group, UINT8 *Address) {
  // The sixteen words lie in row order: group 0 is the address, 1 the mask, 2 the gateway and 3
  // the DNS server. Group 1 starts at word 4, so 255, 255, 255 and 0 there become the text
  // 255.255.255.0.
  const UINT16 *Octets = &mState.Fields.Octets[Group * 4];
  CHAR16 Text[20];
  WideFormat(Text, u"%d.%d.%d.%d", Octets[0], Octets[1], Octets[2], Octets[3]);
  return mState.Http->StrToIp(mState.Http, Text, Address);
}

// Only fills the shared record; no device is touched yet. The DNS server goes into
// PppoeDnsAddress, which is where ConnectDns looks for it with a fixed address as well as with
// PPPoE.
VOID ConnectFixed() {
  NET_CLIENT_SHARED *Shared = NetShared();
  UINT8 Gateway[4] = {};
  (VOID) OctetsToAddress(0, Shared->HttpStationAddress);
  (VOID) OctetsToAddress(1, Shared->SubnetMask);
  (VOID) OctetsToAddress(2, Gateway);
  (VOID) OctetsToAddress(3, Shared->PppoeDnsAddress);
  // Only the gateway is set afterwards. A route whose destination and mask are zero matches any
  // address, so this single entry is the default route.
  ZeroMem(&mFixedRoute, sizeof(mFixedRoute));
  CopyAddress(mFixedRoute.GatewayAddress.Addr, Gateway);
}

/// DNS: the device, the addresses by type, then the lookups.
EFI_STATUS ConnectDns() {
  VELK_DNS_PROTOCOL *Dns = mState.Dns;
  NET_CLIENT_SHARED *Shared = NetShared();
  EFI_STATUS Status = TakeDevices(Dns->DNSDeviceHandle, Dns, &mState.DnsDevices);
  if (EFI_ERROR(Status)) {
    (VOID) gBS->CloseProtocol(mState.ClientHandle, &gVelkDnsProtocolGuid, gImageHandle,
                              mState.ClientHandle);
    return StepFailed(u"velkdns", u"DNSDeviceHandle", Status, NET_RESULT_LOOKUP);
  }
  // Each type has its addresses in a different place: DHCP in IpConfig, PPPoE in the session's
  // results, the fixed address in what ConnectFixed stored. The fixed case also copies them into
  // IpConfig, because DNSConnect and HTTPConnect are handed that record.
  switch (mState.Type) {
  case NET_TYPE_DHCP:
    CopyAddress(Shared->DnsServerAddress, kPublicResolver);
    CopyAddress(Shared->DnsStationAddress, Shared->IpConfig.StationAddress.Addr);
    CopyAddress(Shared->SubnetMask, Shared->IpConfig.SubnetMask.Addr);
    break;
  case NET_TYPE_PPPOE:
    CopyAddress(Shared->DnsServerAddress, Shared->PppoeDnsAddress);
    CopyAddress(Shared->DnsStationAddress, Shared->PppoeLocalAddress);
    CopyAddress(Shared->SubnetMask, kHostMask);
    break;
  default:
    CopyAddress(Shared->DnsServerAddress, Shared->PppoeDnsAddress);
    CopyAddress(Shared->IpConfig.StationAddress.Addr, Shared->HttpStationAddress);
    CopyAddress(Shared->IpConfig.SubnetMask.Addr, Shared->SubnetMask);
    Shared->IpConfig.RouteTableSize = 1;
    Shared->IpConfig.RouteTable = &mFixedRoute;
    CopyAddress(Shared->DnsStationAddress, Shared->HttpStationAddress);
    break;
  }
  // PPPoE passes no configuration, since its addresses come from the session and this road does
  // not fill IpConfig.
  EFI_IP4_IPCONFIG_DATA *Route = mState.Type == NET_TYPE_PPPOE ? nullptr : &Shared->IpConfig;
  // A timeout switches to the public resolver and repeats everything from DNSInit on. With
  // kLookupRetries at 2 that makes at most three lookups, and a result other than a timeout ends
  // the loop at once.
  for (UINT32 Retry = 0;; Retry++) {
    Status = Dns->DNSInit(Dns, &mState.DnsContext, Shared->SubnetMask);
    if (EFI_ERROR(Status)) {
      return StepFailed(u"velkdns", u"DNSInit", Status, NET_RESULT_LOOKUP);
    }
    Status = Dns->DNSConnect(Dns, mState.DnsDevices.Taken, Route, mState.DnsContext);
    if (EFI_ERROR(Status)) {
      return StepFailed(u"velkdns", u"DNSConnect", Status, NET_RESULT_LOOKUP);
    }
    Status = Dns->GetIPbyName(Dns, mState.DnsContext, mState.HostName);
    if (Status == EFI_TIMEOUT && Retry < kLookupRetries) {
      CopyAddress(Shared->DnsServerAddress, kPublicResolver);
      continue;
    }
    break;
  }
  if (Status == EFI_SUCCESS) {
    return EFI_SUCCESS;
  }
  // A refused answer (1) leaves no server address: the lookup failed.
  if (!EFI_ERROR(Status)) {
    Status = EFI_NOT_FOUND;
  }
  // With a fixed address the kind is -1 and no panel appears, because OnNetDetailsConnect may
  // still try the second device and shows the panel itself if that fails too.
  return StepFailed(u"velkdns", u"GetIPbyName", Status,
                    mState.Type == NET_TYPE_FIXED ? -1 : NET_RESULT_LOOKUP);
}

EFI_STATUS ConnectHttp() {
  VELK_HTTP_PROTOCOL *Http = mState.Http;
  NET_CLIENT_SHARED *Shared = NetShared();
  EFI_STATUS Status = TakeDevices(Http->DeviceHandle, Http, &mState.HttpDevices);
  if (EFI_ERROR(Status)) {
    return StepFailed(u"velkhttp", u"DeviceHandle", Status, NET_RESULT_LOOKUP);
  }
  // The fixed type needs no branch, as ConnectFixed has already written the station address and
  // the mask.
  if (mState.Type == NET_TYPE_DHCP) {
    CopyAddress(Shared->HttpStationAddress, Shared->IpConfig.StationAddress.Addr);
    CopyAddress(Shared->SubnetMask, Shared->IpConfig.SubnetMask.Addr);
  } else if (mState.Type == NET_TYPE_PPPOE) {
    CopyAddress(Shared->HttpStationAddress, Shared->PppoeLocalAddress);
    (VOID) Http->StrToIp(Http, const_cast<CHAR16 *>(u"255.255.255.255"), Shared->SubnetMask);
  }
  Status =
      Http->HTTPInit(Http, &mState.HttpContext, Shared->HttpStationAddress, Shared->SubnetMask);
  if (EFI_ERROR(Status)) {
    return StepFailed(u"velkhttp", u"HTTPInit", Status, NET_RESULT_LOOKUP);
  }
  EFI_IP4_IPCONFIG_DATA *Route = mState.Type == NET_TYPE_PPPOE ? nullptr : &Shared->IpConfig;
  Status = Http->HTTPConnect(Http, mState.HttpDevices.Taken, Route, mState.HttpContext);
  if (EFI_ERROR(Status)) {
    return StepFailed(u"velkhttp", u"HTTPConnect", Status, NET_RESULT_LOOKUP);
  }
  return EFI_SUCCESS;
}

EFI_STATUS OpenClientInterface(EFI_GUID *Guid, VOID **Interface) {
  // Opening by driver records this image as the agent. A second open by the same agent returns
  // EFI_ALREADY_STARTED, which InstallNetClientProtocols does not count as a failure.
  return gBS->OpenProtocol(mState.ClientHandle, Guid, Interface, gImageHandle, mState.ClientHandle,
                           EFI_OPEN_PROTOCOL_BY_DRIVER);
}

ORN_POST_MANAGER_PROTOCOL *PostManager() {
  ORN_POST_MANAGER_PROTOCOL *Manager = nullptr;
  // Null stands for a missing protocol as well as for one without ShowProgressBox, so callers test
  // just the pointer before they use the function.
  if (EFI_ERROR(gBS->LocateProtocol(&gOrnPostManagerProtocolGuid, nullptr,
                                    reinterpret_cast<VOID **>(&Manager))) ||
      Manager == nullptr || Manager->ShowProgressBox == nullptr) {
    return nullptr;
  }
  return Manager;
}

VOID ModalPass() {
  if (gShownPage == nullptr) {
    return;
  }
  // The earlier value is put back because this runs from a button handler, where an outer modal
  // loop may depend on the flag.
  UINT8 Saved = gModalOnePass;
  gModalOnePass = 1;
  CApplication::GetInstance()->RunModalLoop();
  gModalOnePass = Saved;
}

} // namespace

NET_PAGE_STATE *NetState(VOID) {
  return &mState;
}

const NET_PAGE_SERVICES *NetServices(VOID) {
  return &mServices;
}

NET_CLIENT_SHARED *NetShared(VOID) {
  return mServices.Shared;
}

VOID NetPageSetServices(IN const NET_PAGE_SERVICES *Services OPTIONAL) {
  // Null leaves a record of null members. NetShared then returns null, and NetConnect stops with
  // EFI_NOT_READY.
  mServices = Services != nullptr ? *Services : NET_PAGE_SERVICES{};
}

const CHAR16 *NetStepFailureText(VOID) {
  return mState.StepFailure;
}

BOOLEAN NetStackIsEnabled(IN UINT8 StackEnable, IN UINT8 Setup444, IN UINT8 Setup438) {
  // The stack switch must be 1 in either case. With the values in parameter order, (1, 6, 1) and
  // (1, 0, 0) are enabled, while (1, 0, 1) is not.
  return StackEnable == 1 && (Setup444 == kStackModeOn || Setup438 != 1);
}

// There are three ways out: an enabled stack returns TRUE without a question, a refusal returns
// FALSE, and a Yes writes the variables and resets the machine, from which ResetSystem does not
// come back.
BOOLEAN EnsureNetworkStackEnabled(VOID) {
  UINT32 StackAttributes = 0, SetupAttributes = 0;
  UINTN StackSize = 0, SetupSize = 0;
  UINT8 *Stack = static_cast<UINT8 *>(
      VarReadAlloc(u"NetworkStackVar", &mNetworkStackVarGuid, &StackAttributes, &StackSize));
  // The whole of "Setup": a board's may be longer than the bytes read here.
  UINT8 *Setup = static_cast<UINT8 *>(
      VarReadAlloc(u"Setup", &gOrnSetupVariableGuid, &SetupAttributes, &SetupSize));
  // A variable that is too short is treated like one that could not be read: it is neither indexed
  // below nor written back.
  if (Stack != nullptr && StackSize < kStackVarSize) {
    FreeAndNull(&Stack);
  }
  if (Setup != nullptr && SetupSize <= kSetupStackModeByte) {
    FreeAndNull(&Setup);
  }
  // An unread NetworkStackVar counts as switched off. An unread "Setup" gives 0 for both bytes,
  // which meets the second condition, so the stack switch alone decides then.
  UINT8 Enable = Stack != nullptr ? Stack[0] : 0;
  UINT8 Mode = Setup != nullptr ? Setup[kSetupStackModeByte] : 0;
  UINT8 Pxe = Setup != nullptr ? Setup[kSetupStackPxeByte] : 0;
  BOOLEAN Enabled = NetStackIsEnabled(Enable, Mode, Pxe);
  // 0 is the Yes. Starting from 1 means that a message box that leaves the answer alone counts as
  // a refusal, and nothing is written.
  UINT8 Answer = 1;
  if (!Enabled) {
    MessageBoxByIds(STR_NET_STACK_TITLE, STR_NET_STACK_QUESTION, MESSAGE_BOX_YES_NO, &Answer);
  }
  if (Enabled || Answer != 0) {
    FreeAndNull(&Stack);
    FreeAndNull(&Setup);
    return Enabled;
  }
  // One byte changes, but the whole buffer goes back at the size it was read with, so the
  // variable's other settings are kept.
  if (Stack != nullptr) {
    Stack[0] = 1;
    (VOID) gRT->SetVariable(const_cast<CHAR16 *>(u"NetworkStackVar"), &mNetworkStackVarGuid,
                            StackAttributes, StackSize, Stack);
  }
  if (Setup != nullptr) {
    Setup[kSetupStackModeByte] = kStackModeOn;
    (VOID) gRT->SetVariable(const_cast<CHAR16 *>(u"Setup"), &gOrnSetupVariableGuid, SetupAttributes,
                            SetupSize, Setup);
  }
  FreeAndNull(&Stack);
  FreeAndNull(&Setup);
  // The next start opens the flash utility by itself.
  (VOID) FlashWriteEnterZoUpdate(1);
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  return FALSE;
}

// Entry to the road: it prepares the shared state, builds and shows the page, then goes to the
// index over a live connection or opens the type panel. From there control passes through
// PressType or OnNetDetailsConnect to NetConnect, BuildIndexPath and, on the note panel's OK,
// OnNetDownload; NetDisconnect shows the result panel for the failures reported to it.
VOID SelectUpdateServer(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding, (VOID)Data;
  if (!EnsureNetworkStackEnabled()) {
    return;
  }
  // The host is chosen anew at each opening. The old name is freed here, so the pointer in the
  // shared record has to be replaced below as well.
  FreeAndNull(&mState.HostName);
  const CHAR8 *Host = PrivateIndex() ? kPrivateHost : kPublicHost;
  UINTN Bytes = AsciiStrLen(Host) + 1;
  mState.HostName = static_cast<CHAR8 *>(MemAllocZeroed(Bytes));
  if (mState.HostName != nullptr) {
    CopyMem(mState.HostName, Host, Bytes);
  }
  NET_CLIENT_SHARED *Shared = NetShared();
  if (Shared != nullptr) {
    Shared->HostName = mState.HostName;
  }
  // The fields' buffers live for the boot: the bridge writes into them while the page is open.
  if (mState.Fields.Account == nullptr) {
    mState.Fields.Account =
        static_cast<CHAR16 *>(MemAllocZeroed(NET_PAGE_TEXT_CHARS * sizeof(CHAR16)));
  }
  if (mState.Fields.Password == nullptr) {
    mState.Fields.Password =
        static_cast<CHAR16 *>(MemAllocZeroed(NET_PAGE_TEXT_CHARS * sizeof(CHAR16)));
  }
  gNetPageFields = &mState.Fields;
  // The road comes back to the flash page, also when "via Internet" opened it.
  if (gFlashPage != nullptr) {
    mState.ReturnPage = gFlashPage;
    mState.ReturnFocus = nullptr;
  } else if (gShownPage != gNetConnectionPage) {
    // If the network page itself is the current one, the earlier return page is kept; otherwise
    // Cancel would lead back to this same page.
    mState.ReturnPage = gShownPage;
    mState.ReturnFocus = gShownPageBinding;
  }
  if (EFI_ERROR(BuildNetConnectionPage())) {
    return;
  }
  mState.Selection = NET_TYPE_NONE;
  // The page is shown before the panels are hidden, because SetPanelShown passes over a node that
  // has no element. Hiding does not touch VisiblePanel, so it is set by hand afterwards.
  NetShowPages(NET_NODE_DHCP_BUTTON);
  NetHideAllPanels();
  mState.VisiblePanel = NET_NODE_TYPE_PANEL;
  if (mState.Connected) {
    BuildIndexPath();
  } else {
    ShowNetPanel(NET_NODE_TYPE_PANEL, NET_NODE_DHCP_BUTTON);
  }
}

EFI_STATUS InstallNetClientProtocols(VOID) {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  // Interfaces installed before (by an earlier call or another driver) are used as they are.
  if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gVelkCableProtocolGuid, nullptr, &Count,
                                         &Handles)) &&
      Count > 0) {
    mState.ClientHandle = Handles[0];
  }
  FreeAndNull(&Handles);
  if (mState.ClientHandle == nullptr) {
    if (mServices.InstallClient == nullptr) {
      return EFI_NOT_FOUND;
    }
    EFI_STATUS Status = mServices.InstallClient(gImageHandle, &mState.ClientHandle);
    if (EFI_ERROR(Status)) {
      // Cleared so that the next call tries the installation again instead of opening interfaces
      // on a handle left by a failed one.
      mState.ClientHandle = nullptr;
      return Status;
    }
  }
  // Pairs each GUID with the state field to fill, so an open writes straight into mState. The loop
  // ends at the first failure; interfaces opened before it stay open, and a later call meets them
  // as already started.
  struct {
    EFI_GUID *Guid;
    VOID **Interface;
  } Opens[] = {
      {&gVelkDnsProtocolGuid, reinterpret_cast<VOID **>(&mState.Dns)},
      {&gVelkHttpProtocolGuid, reinterpret_cast<VOID **>(&mState.Http)},
      {&gVelkPppoeProtocolGuid, reinterpret_cast<VOID **>(&mState.Pppoe)},
      {&gVelkCableProtocolGuid, reinterpret_cast<VOID **>(&mState.Cable)},
      {&gVelkDownloadProtocolGuid, reinterpret_cast<VOID **>(&mState.Download)},
  };
  EFI_STATUS Status = EFI_SUCCESS;
  for (auto &Open : Opens) {
    EFI_STATUS Opened = OpenClientInterface(Open.Guid, Open.Interface);
    // An interface this driver holds open already stays usable.
    if (Opened == EFI_ALREADY_STARTED && *Open.Interface == nullptr) {
      Opened = gBS->HandleProtocol(mState.ClientHandle, Open.Guid, Open.Interface);
    } else if (Opened == EFI_ALREADY_STARTED) {
      Opened = EFI_SUCCESS;
    }
    Status = Opened;
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (mState.Dns != nullptr) {
    mState.Dns->ImageHandle = gImageHandle;
    mState.Dns->Handle = mState.ClientHandle;
  }
  if (mState.Http != nullptr) {
    mState.Http->ImageHandle = gImageHandle;
    mState.Http->Handle = mState.ClientHandle;
  }
  if (mState.Pppoe != nullptr) {
    mState.Pppoe->ImageHandle = gImageHandle;
    mState.Pppoe->Handle = mState.ClientHandle;
  }
  if (mState.Cable != nullptr) {
    mState.Cable->ImageHandle = gImageHandle;
  }
  return Status;
}

// Runs the link step for the chosen type, then DNS, then HTTP, and stops at the first failure.
// StepFailed has recorded that failure by then, so only the status is passed on.
EFI_STATUS NetConnect(VOID) {
  mState.StepFailure[0] = 0;
  // All five interfaces and the shared record are demanded whatever the type is, so the steps
  // below use them without testing again.
  if (mState.Cable == nullptr || mState.Pppoe == nullptr || mState.Dns == nullptr ||
      mState.Http == nullptr || mState.Download == nullptr || NetShared() == nullptr) {
    return StepFailed(u"velkcable", u"DeviceHandle", EFI_NOT_READY, NET_RESULT_LINK);
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (mState.Type == NET_TYPE_DHCP) {
    Status = ConnectDhcp();
  } else if (mState.Type == NET_TYPE_PPPOE) {
    Status = ConnectPppoe();
    // Comes after ConnectPppoe on success and failure alike, before the lookup starts.
    WipeCredentials();
  } else {
    ConnectFixed();
  }
  // The chain skips the later steps after a failure, and the assignments inside it leave the
  // failing step's result in Status.
  if (EFI_ERROR(Status) || EFI_ERROR(Status = ConnectDns()) || EFI_ERROR(Status = ConnectHttp())) {
    return Status;
  }
  // Reached only after all the steps succeeded. The download interface works on the same HTTP
  // context as the index request. ConnectedType is kept apart from Type because the user can
  // choose another type later, while NetDisconnect has to stop the link that is really up.
  mState.Http->Context = mState.HttpContext;
  mState.Download->Context = mState.HttpContext;
  mState.Connected = TRUE;
  mState.ConnectedType = mState.Type;
  return EFI_SUCCESS;
}

VOID OnNetDetailsConnect(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding, (VOID)Data;
  if (mState.Type == NET_TYPE_PPPOE) {
    // The entries are committed before the bring-up, because ConnectPppoe reads the account and
    // the password from mState.Fields and not from the widgets.
    NetCommitField(NET_NODE_ACCOUNT);
    NetCommitField(NET_NODE_PASSWORD);
    EFI_STATUS Status = InstallNetClientProtocols();
    if (!EFI_ERROR(Status)) {
      Status = NetConnect();
    } else {
      // The bring-up that would wipe them does not run on this path, so it is done here.
      WipeCredentials();
    }
    if (!EFI_ERROR(Status)) {
      BuildIndexPath();
    }
    return;
  }
  if (mState.Type != NET_TYPE_FIXED) {
    return;
  }
  for (UINT32 Octet = 0; Octet < NET_PAGE_OCTET_COUNT; Octet++) {
    // The octet nodes are two ids apart, with a dot or a label between them. Octet 4, the first of
    // the mask, is 702542 + 8 = 702550.
    NetCommitField(NET_NODE_FIRST_OCTET + 2 * Octet);
  }
  if (EFI_ERROR(InstallNetClientProtocols())) {
    return;
  }
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  EFI_STATUS Status =
      gBS->LocateHandleBuffer(ByProtocol, &mIp4ConfigProtocolGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    DebugLogPrint(u"Locate Handle Buffer support Ip4 Config = %r\n", Status);
    return;
  }
  // Only the number of handles is used from here on.
  FreeAndNull(&Handles);
  mState.DeviceIndex = 0;
  Status = NetConnect();
  // Exactly two are asked for, in line with DeviceAt, which takes a second handle only from a list
  // of two.
  if (EFI_ERROR(Status) && Count == 2) {
    mState.DeviceIndex = 1;
    Status = NetConnect();
  }
  if (EFI_ERROR(Status)) {
    // A failed lookup with a fixed address has shown no panel so far, so it gets one here. After
    // another failed step this replaces the text already shown.
    NetDisconnect(NET_RESULT_LINK);
    return;
  }
  BuildIndexPath();
}

VOID BuildIndexPath(VOID) {
  CHAR8 Path[96];
  UINTN Length = 0;
  const CHAR8 *const Parts[] = {"/pub/VELK/mb/idx", PrivateIndex() ? "/AM4/private/" : "/Z2/",
                                kBoardModel, ".idx"};
  // The parts are joined up to 95 characters, which leaves room for the terminator; anything
  // longer would be cut. With the public directory the path has 16 + 4 + 12 + 4 = 36 characters,
  // with the private one 45.
  for (const CHAR8 *Part : Parts) {
    for (; *Part != 0 && Length + 1 < sizeof(Path); Part++) {
      Path[Length++] = *Part;
    }
  }
  Path[Length] = 0;
  // The starting value makes a missing interface or operation end in the index failure below, just
  // like a failed request.
  EFI_STATUS Status = EFI_NOT_READY;
  if (mState.Http != nullptr && mState.Http->GET_Idx != nullptr) {
    Status = mState.Http->GET_Idx(mState.Http, mState.HttpContext, mState.HostName, Path);
  }
  if (EFI_ERROR(Status) || mState.HttpContext == nullptr ||
      mState.HttpContext->IdexDataptr == nullptr) {
    NetDisconnect(NET_RESULT_INDEX);
    return;
  }
  NetSetInternetButton(STR_FLASH_INTERNET_ONLINE);
  const IDX_DATA *Newest = &mState.HttpContext->IdexDataptr[0];
  // Only the first entry of the index is compared. Version 5214 or lower shows the up-to-date
  // result, while 5215 would be offered.
  if (Newest->Version <= NET_RUNNING_VERSION) {
    NetDisconnect(NET_RESULT_UP_TO_DATE);
    return;
  }
  NET_CLIENT_SHARED *Shared = NetShared();
  const CHAR16 *Name = Newest->Name != nullptr ? Newest->Name : u"";
  // The directory and the name are joined into the shared record, where OnNetDownload picks the
  // path up when the user agrees. The note itself shows the name alone.
  WideFormat(Shared->DownloadPath, u"%s/%s", Newest->ROMPath != nullptr ? Newest->ROMPath : u"",
             Name);
  SetNetFieldText(STR_NET_FILE_NAME, Name, gNetConnectionPage, NET_NODE_NOTE_PANEL + 4);
  NetShowPages(NET_NODE_NOTE_OK);
  NetHideAllPanels();
  ShowNetPanel(NET_NODE_NOTE_PANEL, NET_NODE_NOTE_OK);
  // The line belongs to the note panel and would announce a download that has not started;
  // OnNetDownload turns it on.
  NetShowDownloadingLine(FALSE);
}

// Puts the messages for the kind into the two result rows and shows them. A link failure (0) and
// an up-to-date firmware (4) leave the link alone; only the kinds between them take it down.
VOID NetDisconnect(IN UINT8 Kind) {
  UINT16 First = STR_NET_CONNECTION_FAILED, Second = STR_NET_CHECK_CONNECTION;
  if (Kind == NET_RESULT_INDEX || Kind == NET_RESULT_DOWNLOAD) {
    First = STR_NET_FILE_NOT_FOUND;
    Second = STR_NET_SERVER_FAILED;
  } else if (Kind == NET_RESULT_UP_TO_DATE) {
    First = STR_NET_SMILE;
    Second = STR_NET_UP_TO_DATE;
  }
  SetNetPageText(STR_NET_RESULT_LINE1, gNetConnectionPage, NET_NODE_RESULT_PANEL + 1, First);
  SetNetPageText(STR_NET_RESULT_LINE2, gNetConnectionPage, NET_NODE_RESULT_PANEL + 2, Second);
  if (Kind >= NET_RESULT_LOOKUP && Kind <= NET_RESULT_DOWNLOAD) {
    // While connected, the type that made the link counts, even if another one has been chosen
    // since.
    UINT8 Type = mState.Connected ? mState.ConnectedType : mState.Type;
    if (Type == NET_TYPE_DHCP && mState.Cable != nullptr) {
      (VOID) mState.Cable->Stop(mState.Cable);
    } else if (Type == NET_TYPE_PPPOE && mState.Pppoe != nullptr &&
               mState.PppoeService != nullptr) {
      (VOID) mState.Pppoe->PPPOE_Stop(mState.Pppoe, mState.PppoeService);
    }
    // The link is stopped before its device lists go. The later steps fill new ones through
    // TakeDevices.
    FreeDevices(&mState.CableDevices);
    FreeDevices(&mState.PppoeDevices);
    FreeDevices(&mState.DnsDevices);
    FreeDevices(&mState.HttpDevices);
    // The flash page's button is changed only if a connection had been completed; a failure during
    // the bring-up leaves its text as it was.
    if (mState.Connected) {
      NetSetInternetButton(STR_FLASH_INTERNET_OFFLINE);
      mState.Connected = FALSE;
    }
  }
  NetShowPages(NET_NODE_DHCP_BUTTON);
  // Cleared so that the next visit to the type panel begins with a selecting press.
  mState.Selection = NET_TYPE_NONE;
  NetHideAllPanels();
  ShowNetPanel(NET_NODE_RESULT_PANEL, NET_NODE_RESULT_OK);
}

VOID EFIAPI OnNetProgress(IN EFI_EVENT Event, IN VOID *Context) {
  (VOID) Event, (VOID)Context;
  // A tick is dropped when no download is running, when the previous one is still being handled,
  // or when there is no interface to ask.
  if (!mState.ProgressRunning || mInProgress || mState.Download == nullptr) {
    return;
  }
  mInProgress = TRUE;
  UINT64 Total = 0, Received = 0;
  // While the total is unknown the last percentage stays, which also avoids a division by zero. 3
  // of 8 bytes give 300 / 8 = 37, and a result above 100 is capped.
  if (!EFI_ERROR(mState.Download->GetProgress(mState.Download, &Total, &Received)) && Total != 0) {
    UINT64 Percent = Received * 100 / Total;
    mState.Percent = (UINT8)(Percent > 100 ? 100 : Percent);
  }
  ORN_POST_MANAGER_PROTOCOL *Manager = PostManager();
  // The box is known by its first step's success: a post manager need not hand out a handle.
  if (Manager != nullptr && mState.ProgressBoxOpen) {
    (VOID) Manager->ShowProgressBox(2, const_cast<CHAR16 *>(u"VELK Network"),
                                    const_cast<CHAR16 *>(u"Downloading file from the internet..."),
                                    nullptr, mState.Percent, &mState.ProgressHandle, nullptr);
  }
  mInProgress = FALSE;
}

VOID NetDownloadProgress(IN UINT8 Mode) {
  // The first argument of ShowProgressBox goes through 1 to open here, 2 for the updates in
  // OnNetProgress and 3 to close, with the same title and message each time.
  ORN_POST_MANAGER_PROTOCOL *Manager = PostManager();
  CHAR16 *Title = const_cast<CHAR16 *>(u"VELK Network");
  CHAR16 *Message = const_cast<CHAR16 *>(u"Downloading file from the internet...");
  if (Mode == 1) {
    mState.Percent = 0;
    mState.ProgressHandle = nullptr;
    mState.ProgressBoxOpen =
        Manager != nullptr && !EFI_ERROR(Manager->ShowProgressBox(1, Title, Message, nullptr, 0,
                                                                  &mState.ProgressHandle, nullptr));
    // Set before the timer starts, because OnNetProgress ignores ticks without it. If the event
    // cannot be created, the download still runs and the box gets no updates.
    mState.ProgressRunning = TRUE;
    if (mState.ProgressTimer == nullptr &&
        !EFI_ERROR(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnNetProgress,
                                    nullptr, &mState.ProgressTimer))) {
      (VOID) gBS->SetTimer(mState.ProgressTimer, TimerPeriodic, kProgressPeriod);
    }
    return;
  }
  // The flag is cleared and the timer closed before the box is, so that no tick updates a box that
  // is already gone.
  mState.ProgressRunning = FALSE;
  if (mState.ProgressTimer != nullptr) {
    (VOID) gBS->SetTimer(mState.ProgressTimer, TimerCancel, 0);
    (VOID) gBS->CloseEvent(mState.ProgressTimer);
    mState.ProgressTimer = nullptr;
  }
  if (Manager != nullptr && mState.ProgressBoxOpen) {
    (VOID) Manager->ShowProgressBox(3, Title, Message, nullptr, mState.Percent,
                                    &mState.ProgressHandle, nullptr);
  }
  mState.ProgressBoxOpen = FALSE;
  mState.ProgressHandle = nullptr;
}

VOID OnNetDownload(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding, (VOID)Data;
  NetShowDownloadingLine(TRUE);
  // Gives the page's loop a turn so that the line just switched on can appear before Download_File
  // keeps this handler busy.
  ModalPass();
  NET_CLIENT_SHARED *Shared = NetShared();
  if (Shared == nullptr || mState.Download == nullptr) {
    NetDisconnect(NET_RESULT_DOWNLOAD);
    return;
  }
  // One byte for each character the shared path can hold, with the last one reserved for the
  // terminator.
  CHAR8 Path[sizeof(Shared->DownloadPath) / sizeof(CHAR16)];
  UINTN At = 0;
  for (; At + 1 < sizeof(Path) && Shared->DownloadPath[At] != 0; At++) {
    // Backslashes become slashes both in the request path and in the shared record, so "a\b" is
    // asked for as "a/b".
    CHAR16 C = Shared->DownloadPath[At] == u'\\' ? u'/' : Shared->DownloadPath[At];
    Shared->DownloadPath[At] = C;
    Path[At] = (CHAR8)(C & 0xFF);
  }
  Path[At] = 0;
  NetDownloadProgress(1);
  VOID *Image = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status =
      mState.Download->Download_File(mState.Download, mState.HostName, Path, 1, 1, &Image, &Size);
  // The popup is closed before the result is looked at, so neither the failure panel nor the flash
  // core's question comes up with it still open.
  NetDownloadProgress(0);
  if (EFI_ERROR(Status) || Image == nullptr || Size == 0) {
    DebugLogPrint(u"velkdownload->Download_File = %r\n", Status);
    NetDisconnect(NET_RESULT_DOWNLOAD);
    return;
  }
  // The flash core checks, asks and flashes; nothing of the image runs before its Yes.
  if (mServices.FlashDownloaded != nullptr) {
    (VOID) mServices.FlashDownloaded(Image, Size);
  }
  // Reached when the flash core returns without a reset; the user is then taken back to the page
  // the road was opened from.
  if (mState.ReturnPage != nullptr) {
    ShowPage(mState.ReturnPage, mState.ReturnFocus);
  }
}
