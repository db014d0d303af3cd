/** @file
  The DNS client: one A query over the firmware's UDP4, the answer's address
  left in gNetShared ServerAddress for the HTTP client.

  One transfer at a time on the firmware's one thread: the event functions
  only set flags, and the waits read them between calls to Poll.
**/
#include "net/Dns.h"

#include "engine/SupportLib.h"
#include "net/NetConfig.h"
#include "net/NetDebug.h"
#include "net/NetInternal.h"
#include "platform/ByteReader.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"

namespace {

/// Ten seconds in the timer's 100 ns units: the limit of a transmit and of a receive.
constexpr UINT64 kWaitUnits = 100000000;
// Six 16-bit fields: the id, the flags and four record counts. QNAME therefore starts at offset 12
// in the query and in its answer.
constexpr UINTN kHeaderSize = 12;
/// Owner name (compressed to two bytes), TYPE, CLASS, TTL and RDLENGTH.
constexpr UINTN kAnswerFixedSize = 12;

/// Set by the wait timers; a wait that sees it clears it.
volatile UINT8 mTimeoutFlag = 0;
/// The session of the last DNSInit; a new one replaces (and releases) it.
DNS_CONTEXT *mDnsContext = nullptr;
UDP4_PACK *mUdp4Pack = nullptr;

// The context is the pack that InitializeInstanceData gave to CreateEvent, so the pack has to
// outlive the event. ReleaseContext keeps to that by closing both events through ReleaseConnection
// before it frees the pack.
VOID EFIAPI TransmitCallback(EFI_EVENT Event, VOID *Context) {
  (VOID) Event;
  static_cast<UDP4_PACK *>(Context)->TxFlag = 1;
}

// Sets the flag that ends the wait of UDPReceive. It carries no result: TakeAnswer reads the
// outcome from the token's status.
VOID EFIAPI ReceiveCallback(EFI_EVENT Event, VOID *Context) {
  (VOID) Event;
  static_cast<UDP4_PACK *>(Context)->RxFlag = 1;
}

// Needs no context because a single wait runs at a time and its flag belongs to the module.
// WaitForToken clears the flag before it arms the timer.
VOID EFIAPI TimeoutNotify(EFI_EVENT Event, VOID *Context) {
  (VOID) Event;
  (VOID) Context;
  mTimeoutFlag = 1;
}

// Undoes CreateUdp4Instance in reverse order: the protocol is closed with the same agent and
// controller handles that opened it, and then the child is destroyed. Each step is guarded by the
// pointer its counterpart left, so a half-made instance can be passed in as well.
VOID DestroyUdp4Instance(DNS_CONTEXT *Context) {
  UDP4_PACK *Pack = Context->Udp4pack;
  if (Pack->Udp4 != nullptr) {
    EFI_STATUS Status = gBS->CloseProtocol(Pack->UdpInstanceHandle, &gEfiUdp4ProtocolGuid,
                                           Context->ImageHandle, Pack->UdpInstanceHandle);
    NetDebugPrint(u"gBS->CloseProtocol(Udp4) = %r\n", Status);
    Pack->Udp4 = nullptr;
  }
  // Both are needed: when CreateChild failed, UdpSb is set but there is no child, and then only
  // the pointer is dropped.
  if (Pack->UdpInstanceHandle != nullptr && Pack->UdpSb != nullptr) {
    EFI_STATUS Status = Pack->UdpSb->DestroyChild(Pack->UdpSb, Pack->UdpInstanceHandle);
    NetDebugPrint(u"UdpSb->DestroyChild() = %r\n", Status);
    NetDebugPrint(u"Debug: Destroy child success\n");
  }
  // A null handle makes the next CreateChild create a new handle instead of installing the
  // protocol on an old one.
  Pack->UdpInstanceHandle = nullptr;
  Pack->UdpSb = nullptr;
}

/// Events and the receive buffer of InitializeInstanceData.
VOID ReleaseInstanceData(UDP4_PACK *Pack) {
  FreeAndNull(&Pack->RxData.FragmentTable[0].FragmentBuffer);
  NetCloseEvent(&Pack->TransmitToken.Event);
  NetCloseEvent(&Pack->ReceiveToken.Event);
}

/// Everything DNSConnect made: the child, its events and buffers.
VOID ReleaseConnection(DNS_CONTEXT *Context) {
  UDP4_PACK *Pack = Context->Udp4pack;
  if (Pack->Udp4 != nullptr) {
    // Tokens still queued would complete into records about to be freed.
    (VOID) Pack->Udp4->Configure(Pack->Udp4, nullptr);
  }
  // The order matters: Configure with null has just dropped the queued tokens, so their events and
  // the receive buffer can go now, while the child is destroyed after that. Udp4CfgData goes last.
  // RouteConfig belongs to the caller and is only forgotten, not freed.
  ReleaseInstanceData(Pack);
  DestroyUdp4Instance(Context);
  FreeAndNull(&Context->Udp4CfgData);
  Context->RouteConfig = nullptr;
}

// Frees a context whether it is complete, connected or only partly built by DNSInit. It nulls only
// its own copy of the pointer, so a caller that passes mDnsContext must overwrite that variable
// itself, as DNSInit and DnsShutdown do.
VOID ReleaseContext(DNS_CONTEXT *Context) {
  if (Context == nullptr) {
    return;
  }
  if (Context->Udp4pack != nullptr) {
    // Comes before the session data is freed, because a transmit that is still queued refers to
    // that data through TxData.
    ReleaseConnection(Context);
    FreeAndNull(&Context->Udp4pack->Udp4SessionData);
    // DNSInit also releases a new context that failed half way, while an earlier session is still
    // live. The comparison keeps that release from clearing the live session's pointer.
    if (mUdp4Pack == Context->Udp4pack) {
      mUdp4Pack = nullptr;
    }
    FreeAndNull(&Context->Udp4pack);
  }
  FreeAndNull(&Context);
}

// Finds the UDP4 service binding on the chosen device, creates a child there and opens the child's
// UDP4 protocol. On failure the member that was being filled is reset to null, so that
// DestroyUdp4Instance undoes just the steps that succeeded. The device comes from gNetShared,
// which DNSConnect sets first.
EFI_STATUS CreateUdp4Instance(DNS_CONTEXT *Context) {
  UDP4_PACK *Pack = Context->Udp4pack;
  EFI_STATUS Status =
      gBS->HandleProtocol(gNetShared.CurrentDeviceHandle, &gEfiUdp4ServiceBindingProtocolGuid,
                          reinterpret_cast<VOID **>(&Pack->UdpSb));
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Locate Udp4 Binding Protocol Fail\n");
    Pack->UdpSb = nullptr;
    return Status;
  }
  Status = Pack->UdpSb->CreateChild(Pack->UdpSb, &Pack->UdpInstanceHandle);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Create Udp Instance Fail\n");
    Pack->UdpInstanceHandle = nullptr;
    return Status;
  }
  NetDebugPrint(u"Udp4pack->UdpInstanceHandle=%x\n", (UINTN)Pack->UdpInstanceHandle);
  // The open is recorded under the image handle as agent and the child as its own controller.
  // DestroyUdp4Instance has to name the same pair, or CloseProtocol will not find this open.
  Status = gBS->OpenProtocol(Pack->UdpInstanceHandle, &gEfiUdp4ProtocolGuid,
                             reinterpret_cast<VOID **>(&Pack->Udp4), Context->ImageHandle,
                             Pack->UdpInstanceHandle, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Open Udp Protocol Fail Status = %r\n", Status);
    Pack->Udp4 = nullptr;
  }
  return Status;
}

// Creates the two completion events and the receive buffer. It releases nothing on failure: it
// leaves null where a step failed, and DNSConnect then calls ReleaseConnection for whatever was
// made before.
EFI_STATUS InitializeInstanceData(UDP4_PACK *Pack) {
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Pack->TransmitCallback,
                                       Pack, &Pack->TransmitToken.Event);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"CreateEvent TransmitCallback error, Status = %r\n", Status);
    // CreateEvent promises nothing about its output when it fails. Null keeps ReleaseInstanceData
    // from closing an event that does not exist.
    Pack->TransmitToken.Event = nullptr;
    return Status;
  }
  Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Pack->ReceiveCallback, Pack,
                            &Pack->ReceiveToken.Event);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"CreateEvent ReceiveCallback error, Status = %r\n", Status);
    Pack->ReceiveToken.Event = nullptr;
    return Status;
  }
  VOID *Buffer = MemAllocZeroed(DNS_RECEIVE_BUFFER_SIZE);
  if (Buffer == nullptr) {
    NetDebugPrint(u"CreateEvent FragmentBuffer error, Status = %r\n", EFI_OUT_OF_RESOURCES);
    return EFI_OUT_OF_RESOURCES;
  }
  Pack->RxData.DataLength = DNS_RECEIVE_BUFFER_SIZE;
  Pack->RxData.FragmentCount = 1;
  Pack->RxData.FragmentTable[0].FragmentLength = DNS_RECEIVE_BUFFER_SIZE;
  Pack->RxData.FragmentTable[0].FragmentBuffer = Buffer;
  Pack->ReceiveToken.Packet.RxData = &Pack->RxData;
  Pack->ReceiveToken.Status = EFI_NOT_READY;
  return EFI_SUCCESS;
}

// Gives the child its addresses and fills the session data that each transmit uses. The structure
// starts zeroed and StationPort is not set, which asks the driver to pick a free local port;
// OpenConnection reads that port back afterwards.
EFI_STATUS ConfigureUdp4(DNS_CONTEXT *Context) {
  UDP4_PACK *Pack = Context->Udp4pack;
  EFI_UDP4_CONFIG_DATA *Config =
      static_cast<EFI_UDP4_CONFIG_DATA *>(MemAllocZeroed(sizeof(EFI_UDP4_CONFIG_DATA)));
  if (Config == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Stored before any step that can fail, so that ReleaseConnection finds and frees it.
  Context->Udp4CfgData = Config;
  Config->AcceptBroadcast = TRUE;
  Config->AllowDuplicatePort = TRUE;
  Config->TimeToLive = 64;
  CopyMem(Config->StationAddress.Addr, Pack->StationAddress, 4);
  CopyMem(Config->SubnetMask.Addr, Pack->SubnetMask, 4);
  // With a remote address and port configured, the driver delivers only datagrams that come from
  // this server and port.
  CopyMem(Config->RemoteAddress.Addr, Pack->RemoteAddress, 4);
  Config->RemotePort = Pack->RemotePort;

  EFI_UDP4_SESSION_DATA *Session = Pack->Udp4SessionData;
  CopyMem(Session->SourceAddress.Addr, Pack->StationAddress, 4);
  CopyMem(Session->DestinationAddress.Addr, Pack->RemoteAddress, 4);
  Session->DestinationPort = Pack->RemotePort;
  NetDebugPrint(u"SubnetMask = %d.%d.%d.%d \n", Pack->SubnetMask[0], Pack->SubnetMask[1],
                Pack->SubnetMask[2], Pack->SubnetMask[3]);
  EFI_STATUS Status = Pack->Udp4->Configure(Pack->Udp4, Config);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"UDP Configure Fail\n");
  }
  return Status;
}

// Adds the caller's gateways to the child's routing table. It stops at the first failure; the
// routes added until then vanish when DNSConnect releases the connection.
EFI_STATUS DNSAddRoutes(DNS_CONTEXT *Context) {
  EFI_IP4_IPCONFIG_DATA *Routes = Context->RouteConfig;
  UDP4_PACK *Pack = Context->Udp4pack;
  NetDebugPrint(u"DNS Route\n");
  NetDebugPrint(u"RouteTableSize=%x\n", Routes->RouteTableSize);
  // An empty table may come without an array, but a nonzero size with a null array is refused
  // before the loop would read it.
  if (Routes->RouteTableSize != 0 && Routes->RouteTable == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINT32 Index = 0; Index < Routes->RouteTableSize; Index++) {
    EFI_IP4_ROUTE_TABLE *Entry = &Routes->RouteTable[Index];
    if (ByteLoadU32(Entry->GatewayAddress.Addr) == 0) {
      continue;
    }
    // FALSE is the DeleteRoute argument: the route is added, not removed.
    EFI_STATUS Status = Pack->Udp4->Routes(Pack->Udp4, FALSE, &Entry->SubnetAddress,
                                           &Entry->SubnetMask, &Entry->GatewayAddress);
    NetDebugPrint(u"SubnetAddress[%x]=%x\n", Index, ByteLoadU32(Entry->SubnetAddress.Addr));
    NetDebugPrint(u"SubnetMask[%x]=%x\n", Index, ByteLoadU32(Entry->SubnetMask.Addr));
    NetDebugPrint(u"GatewayAddress[%x]=%x\n", Index, ByteLoadU32(Entry->GatewayAddress.Addr));
    if (EFI_ERROR(Status)) {
      NetDebugPrint(u"Udp Add Route Fail, Status = %r\n", Status);
      return Status;
    }
  }
  return EFI_SUCCESS;
}

/// Polls until Token completes (or, with StopOnFlag, until its event
/// function set Flag) or the ten-second timer fires.
EFI_STATUS WaitForToken(UDP4_PACK *Pack, EFI_UDP4_COMPLETION_TOKEN *Token, volatile UINT8 *Flag,
                        BOOLEAN StopOnFlag) {
  // The result tells only how the wait ended: success means that the token completed or the flag
  // was set, not that the transfer worked. Callers must read Token->Status for that. Callers also
  // set Token->Status to EFI_NOT_READY and clear the flag before they queue the token, since
  // either one left over would end the loop at once.
  EFI_EVENT Timer = nullptr;
  EFI_STATUS Status =
      gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, TimeoutNotify, nullptr, &Timer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A flag left by an earlier wait's timer would end this one at once.
  mTimeoutFlag = 0;
  // The unit is 100 ns, so 100,000,000 units make 10 seconds. The timer is relative and fires
  // once.
  Status = gBS->SetTimer(Timer, TimerRelative, kWaitUnits);
  if (!EFI_ERROR(Status)) {
    // Completion is tested before the timeout flag, so a token that finishes in the same pass in
    // which the timer fires still counts as completed. Poll lets the driver move packets while
    // this loop keeps the processor busy.
    while ((!StopOnFlag || *Flag == 0) && Token->Status == EFI_NOT_READY) {
      if (mTimeoutFlag != 0) {
        mTimeoutFlag = 0;
        Status = EFI_TIMEOUT;
        break;
      }
      (VOID) Pack->Udp4->Poll(Pack->Udp4);
    }
  }
  (VOID) gBS->SetTimer(Timer, TimerCancel, 0);
  (VOID) gBS->CloseEvent(Timer);
  // The timer event is closed by now, so it cannot set mTimeoutFlag after this point on behalf of
  // this wait.
  if (Status == EFI_TIMEOUT) {
    // The token must not complete later into a transfer that has given up,
    // and the flag its cancellation sets must not end the next wait at once.
    (VOID) Pack->Udp4->Cancel(Pack->Udp4, Token);
    *Flag = 0;
  }
  return Status;
}

// Sends Query as a datagram of one fragment and waits until the driver is done with it. The driver
// reads the bytes in place, so Query must stay valid until the token completes. That holds for the
// stack buffer of LookUpName, because a timed-out token is cancelled before this returns.
EFI_STATUS DNSTransmit(UDP4_PACK *Pack, UINT8 *Query, UINTN Length) {
  NetDebugPrint(u"DNS TransferData = \n");
  NetDebugDump(Query, Length);
  Pack->TxData.UdpSessionData = Pack->Udp4SessionData;
  // No gateway is forced, so the child's own routing table picks the way, including the routes
  // from DNSAddRoutes.
  Pack->TxData.GatewayAddress = nullptr;
  Pack->TxData.DataLength = (UINT32)Length;
  Pack->TxData.FragmentCount = 1;
  Pack->TxData.FragmentTable[0].FragmentLength = (UINT32)Length;
  Pack->TxData.FragmentTable[0].FragmentBuffer = Query;
  Pack->TransmitToken.Packet.TxData = &Pack->TxData;
  // WaitForToken loops while the status is EFI_NOT_READY. It is set before Transmit, because the
  // driver may complete the token during that very call.
  Pack->TransmitToken.Status = EFI_NOT_READY;
  // A late event function of the last transfer may have left the flag set.
  Pack->TxFlag = 0;
  EFI_STATUS Status = Pack->Udp4->Transmit(Pack->Udp4, &Pack->TransmitToken);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = WaitForToken(Pack, &Pack->TransmitToken, &Pack->TxFlag, FALSE);
  if (Pack->TxFlag != 0) {
    Pack->TxFlag = 0;
    NetDebugPrint(u"Udp4Pack->TxFlag set\n");
  }
  // The token may finish before its event function runs: its status, not
  // the flag, says whether the datagram went out.
  return EFI_ERROR(Status) ? Status : Pack->TransmitToken.Status;
}

// Queues the receive token and waits for one datagram. Success means that the wait has ended; the
// token's own status is judged later by TakeAnswer, which must follow each success to hand the
// driver's buffers back.
EFI_STATUS UDPReceive(UDP4_PACK *Pack) {
  Pack->ReceiveToken.Status = EFI_NOT_READY;
  Pack->RxFlag = 0;
  EFI_STATUS Status = Pack->Udp4->Receive(Pack->Udp4, &Pack->ReceiveToken);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"DNSReceive failed: %r\n", Status);
    return Status;
  }
  return WaitForToken(Pack, &Pack->ReceiveToken, &Pack->RxFlag, TRUE);
}

/// The received datagram's first fragment, checked against the query; the
/// driver's receive buffers go back to it before returning.
EFI_STATUS TakeAnswer(UDP4_PACK *Pack, const UINT8 *Query, UINTN QnameLength) {
  Pack->RxFlag = 0;
  EFI_STATUS Status = Pack->ReceiveToken.Status;
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Fail x\n");
    return Status;
  }
  // On completion the driver has put its own receive record into the token, which is why the
  // pointer is read from there and not taken as Pack->RxData.
  EFI_UDP4_RECEIVE_DATA *RxData = Pack->ReceiveToken.Packet.RxData;
  if (RxData == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  const UINT8 *Response = nullptr;
  UINTN Length = 0;
  if (RxData->FragmentCount != 0 && RxData->FragmentTable[0].FragmentBuffer != nullptr) {
    Response = static_cast<const UINT8 *>(RxData->FragmentTable[0].FragmentBuffer);
    Length = RxData->FragmentTable[0].FragmentLength;
    // The smaller of the two lengths counts: with a fragment of 512 bytes and a datagram of 60,
    // only 60 are parsed.
    if (Length > RxData->DataLength) {
      Length = RxData->DataLength;
    }
  }
  NetDebugPrint(u"RxData size = %d\n", RxData->DataLength);
  if (Response != nullptr) {
    NetDebugDump(Response, Length);
  }
  // The high byte of the id is compared here and the low byte in DNSParseResponse. A missing
  // buffer leaves Length at 0, and the test of Length comes first, so a null Response is not read.
  if (Length == 0 || Response[0] != Query[0]) {
    NetDebugPrint(u"Transaction ID wrong!\n");
    // The value 1 marks a refused answer but is no EFI error code: EFI_ERROR tests the top bit and
    // is false for it. It travels unchanged through QueryServer to the callers of the lookups, who
    // must compare the result with 0.
    Status = 1;
  } else {
    Status = DNSParseResponse(Query, QnameLength, Response, Length);
  }
  // The signal gives the fragments back to the driver, after which Response must not be read. It
  // therefore comes after parsing, which has already copied the address out.
  if (RxData->RecycleSignal != nullptr) {
    (VOID) gBS->SignalEvent(RxData->RecycleSignal);
  }
  // The token still points at the driver's record, which is no longer ours after the signal. The
  // pack's own record is put back for the next receive.
  Pack->ReceiveToken.Packet.RxData = &Pack->RxData;
  return Status;
}

/// Writes one label as a length byte and its characters at Query[*At].
EFI_STATUS AppendLabel(const CHAR8 *Label, UINTN Length, UINT8 *Query, UINTN *At) {
  // An empty label is refused because a zero length byte would end QNAME early. Lengths stay below
  // 32, so the top two bits of the length byte, which mark a compressed name, remain clear. The
  // last test counts the length byte too: a label of 7 characters at offset 12 needs 12 + 1 + 7 =
  // 20 bytes.
  if (Length == 0 || Length >= DNS_LABEL_BUFFER_SIZE || *At + 1 + Length > DNS_QUERY_SIZE) {
    return EFI_INVALID_PARAMETER;
  }
  Query[(*At)++] = (UINT8)Length;
  CopyMem(&Query[*At], Label, Length);
  *At += Length;
  return EFI_SUCCESS;
}

/// The header before QNAME and the question's type and class after it.
EFI_STATUS FinishQuery(UINT16 TransactionId, UINT8 *Query, UINTN At, UINTN *QueryLength,
                       UINTN *QnameLength) {
  // The zero byte that ends QNAME, then type 1 (A) and class 1 (IN), each with its high byte
  // first.
  static const UINT8 kTail[] = {0x00, 0x00, 0x01, 0x00, 0x01};
  // Leaves room for the five tail bytes: At may be 123 at most, which makes 111 bytes of encoded
  // labels after the header.
  if (At + sizeof(kTail) > DNS_QUERY_SIZE) {
    return EFI_INVALID_PARAMETER;
  }
  // The id goes high byte first. Flags 0x0100 ask the server for recursion, and the question count
  // is 1 with the other counts 0. For the name "a.bc" the labels take 2 + 3 bytes, so At is 17,
  // QnameLength 5 and QueryLength 22.
  const UINT8 Header[kHeaderSize] = {(UINT8)(TransactionId >> 8),
                                     (UINT8)TransactionId,
                                     0x01,
                                     0x00,
                                     0x00,
                                     0x01,
                                     0x00,
                                     0x00,
                                     0x00,
                                     0x00,
                                     0x00,
                                     0x00};
  CopyMem(Query, Header, kHeaderSize);
  CopyMem(&Query[At], kTail, sizeof(kTail));
  *QnameLength = At - kHeaderSize;
  *QueryLength = At + sizeof(kTail);
  return EFI_SUCCESS;
}

/// Sends Query, waits for the answer and checks it.
EFI_STATUS QueryServer(DNS_CONTEXT *Context, UINT8 *Query, UINTN QueryLength, UINTN QnameLength) {
  UDP4_PACK *Pack = Context->Udp4pack;
  EFI_STATUS Status = DNSTransmit(Pack, Query, QueryLength);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"DNSTransmit Fail\n");
    return Status;
  }
  Status = UDPReceive(Pack);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"DNS Receive Fail: %r\n", Status);
    return Status;
  }
  // The wait ended with the token done, whether or not its event function
  // ran yet: the token's status decides.
  return TakeAnswer(Pack, Query, QnameLength);
}

/// Only the live session counts: an earlier DNSInit's context is freed.
BOOLEAN IsConnected(DNS_CONTEXT *Context) {
  // The order of the tests matters: Context is compared with the live session before it is
  // dereferenced, so a pointer to a freed context is rejected without being read.
  return Context != nullptr && Context == mDnsContext && Context->Udp4pack != nullptr &&
         Context->Udp4pack->Udp4 != nullptr;
}

/// Sends an A query for HostName on the connected session and takes its answer.
EFI_STATUS LookUpName(DNS_CONTEXT *Context, const CHAR8 *HostName, const CHAR16 *IdFormat) {
  // The cast keeps the low 16 bits. The id is stored in the context for the log and the query; the
  // answer is checked against the query's own bytes.
  Context->TransactionID = (UINT16)RandomFromTime();
  NetDebugPrint(IdFormat, Context->TransactionID);
  UINT8 Query[DNS_QUERY_SIZE];
  UINTN QueryLength = 0;
  UINTN QnameLength = 0;
  EFI_STATUS Status =
      DnsBuildQuery(Context->TransactionID, HostName, Query, &QueryLength, &QnameLength);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return QueryServer(Context, Query, QueryLength, QnameLength);
}

/// The steps of DNSConnect after its checks; the caller releases what a failure left.
EFI_STATUS OpenConnection(DNS_CONTEXT *Context) {
  // Each step needs the one before: events and tokens belong to the child, routes can be added
  // only to a configured instance, and the port is known only after configuration.
  UDP4_PACK *Pack = Context->Udp4pack;
  EFI_STATUS Status = CreateUdp4Instance(Context);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Open Udp4 Protocol Fail\n");
    return Status;
  }
  Status = InitializeInstanceData(Pack);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"InitializeInstanceData() error, close events\n");
    NetDebugPrint(u"Initialize UDP4 Instance Data Fail\n");
    return Status;
  }
  Status = ConfigureUdp4(Context);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Configure UDP4 Instance Fail\n");
    return Status;
  }
  if (Context->RouteConfig != nullptr) {
    Status = DNSAddRoutes(Context);
    if (EFI_ERROR(Status)) {
      NetDebugPrint(u"DNS add route table fail\n");
      return Status;
    }
  }
  // Writes the active configuration over Udp4CfgData, including the local port the driver chose.
  // That port becomes the session's source port, so queries leave from the port on which the child
  // listens for answers.
  Status = Pack->Udp4->GetModeData(Pack->Udp4, Context->Udp4CfgData, nullptr, nullptr, nullptr);
  if (!EFI_ERROR(Status)) {
    Pack->Udp4SessionData->SourcePort = Context->Udp4CfgData->StationPort;
  }
  NetDebugPrint(u"DNSptr->Udp4CfgData->StationPort=%d\n", Context->Udp4CfgData->StationPort);
  return Status;
}

} // namespace

UINT32 RandomFromTime(VOID) {
  EFI_TIME Time;
  ZeroMem(&Time, sizeof(Time));
  if (EFI_ERROR(gRT->GetTime(&Time, nullptr))) {
    // A failed GetTime may have written part of the structure, so it is cleared again. The result
    // is then 0xFF000000, from the complement of hour 0.
    ZeroMem(&Time, sizeof(Time));
  }
  // For day 5 of a month in 2024 at 13:30:15 with no nanoseconds, the sum is 0xF2051E0F. Year << 7
  // is 0x0003F400, so the result is 0xF206EA0F, of which LookUpName keeps 0xEA0F.
  UINT32 Value = ((UINT32)(UINT8)~Time.Hour << 24) + ((UINT32)Time.Day << 16) +
                 ((UINT32)Time.Minute << 8) + Time.Second;
  return Value ^ ((UINT32)Time.Year << 7) ^ Time.Nanosecond;
}

EFI_STATUS DnsBuildQuery(UINT16 TransactionId, const CHAR8 *HostName, UINT8 *Query,
                         UINTN *QueryLength, UINTN *QnameLength) {
  if (HostName == nullptr || Query == nullptr || QueryLength == nullptr || QnameLength == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The labels are written first, behind a gap for the header; FinishQuery fills the gap once the
  // name has proved to fit.
  UINTN At = kHeaderSize;
  const CHAR8 *Label = HostName;
  for (const CHAR8 *Cursor = HostName;; Cursor++) {
    if (*Cursor != '.' && *Cursor != '\0') {
      // Bounded before the name can run past what a query may hold.
      if ((UINTN)(Cursor - Label) >= DNS_LABEL_BUFFER_SIZE) {
        return EFI_INVALID_PARAMETER;
      }
      continue;
    }
    // Reached at each '.' and at the end of the string. Two dots in a row, a leading dot, a
    // trailing dot and an empty name all give a label of length 0, which AppendLabel refuses.
    EFI_STATUS Status = AppendLabel(Label, (UINTN)(Cursor - Label), Query, &At);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (*Cursor == '\0') {
      break;
    }
    Label = Cursor + 1;
  }
  return FinishQuery(TransactionId, Query, At, QueryLength, QnameLength);
}

// Works from the front of the datagram to its end, and checks that the bytes are there before each
// field is read. The address is copied only at the very end, so a refusal at any stage leaves
// ServerAddress as it was.
EFI_STATUS DNSParseResponse(const UINT8 *Query, UINTN QnameLength, const UINT8 *Response,
                            UINTN ResponseLength) {
  BYTE_READER Reader = ByteReaderInit(Response, ResponseLength);
  // Only the low byte of the id is compared here; TakeAnswer has compared the high byte before it
  // calls.
  if (!ByteReaderHas(&Reader, 0, 2) || Response[1] != Query[1]) {
    NetDebugPrint(u"Transaction ID wrong!\n");
    return 1;
  }
  if (!ByteReaderHas(&Reader, 0, 4) || (Response[2] & 0x81) == 0 || (Response[3] & 0x80) == 0) {
    NetDebugPrint(u"Query error: not standard query!\n");
    return 1;
  }
  if (!ByteReaderHas(&Reader, 0, 6) || Response[4] != Query[4] || Response[5] != Query[5]) {
    NetDebugPrint(u"question count wrong!\n");
    return 1;
  }
  if (!ByteReaderHas(&Reader, 0, kHeaderSize)) {
    NetDebugPrint(u"no IP answer!\n");
    return 1;
  }
  UINTN AnswerCount = Response[7];
  (VOID) ByteReaderSeek(&Reader, kHeaderSize);
  const UINT8 *Qname = ByteReaderBytes(&Reader, QnameLength);
  // The server has to repeat the question byte for byte, so a name returned in different letter
  // case does not match.
  if (Qname == nullptr || CompareBuffers(Qname, &Query[kHeaderSize], QnameLength) != 0) {
    NetDebugPrint(u"question query wrong!\n");
    return 1;
  }
  (VOID) ByteReaderSkip(&Reader, 1);
  // The byte skipped just before is the zero that ends QNAME, which QnameLength does not count.
  UINT16 QType = ByteReaderU16Be(&Reader);
  UINT16 QClass = ByteReaderU16Be(&Reader);
  if (!ByteReaderOk(&Reader) || (QType != 1 && QClass != 1)) {
    NetDebugPrint(u"Not Type A,Class IN!\n");
    return 1;
  }
  // AnswerCount is only an upper limit: the loop also ends when the datagram does. The answer to
  // "a.bc" with one A record has 22 bytes of header and question, then 12 + 4 bytes of record, 38
  // in all.
  for (UINTN Index = 0; Index < AnswerCount; Index++) {
    if (ByteReaderRemaining(&Reader) < kAnswerFixedSize) {
      break;
    }
    (VOID) ByteReaderSkip(&Reader, 2);
    UINT16 Type = ByteReaderU16Be(&Reader);
    UINT16 Class = ByteReaderU16Be(&Reader);
    (VOID) ByteReaderSkip(&Reader, 4);
    UINT16 DataLength = ByteReaderU16Be(&Reader);
    // One check covers the reads above it, so DataLength is not used unless the whole fixed part
    // was there.
    if (!ByteReaderOk(&Reader)) {
      break;
    }
    NetDebugPrint(u"AnswerLen = %d\n", DataLength);
    // Taking the data also moves the reader to the next record. An alias record (CNAME) ahead of
    // the address is stepped over this way.
    const UINT8 *Data = ByteReaderBytes(&Reader, DataLength);
    if (Data == nullptr) {
      break;
    }
    if (Type == 1 && Class == 1 && DataLength == 4) {
      CopyMem(gNetShared.ServerAddress, Data, 4);
      NetDebugPrint(u"RemoteIP = %d.%d.%d.%d\n", Data[0], Data[1], Data[2], Data[3]);
      return 0;
    }
  }
  NetDebugPrint(u"no IP answer!\n");
  return 1;
}

// Looks for the same protocol that CreateUdp4Instance requests from the device, so the handles
// found here are the ones to offer to DNSConnect.
EFI_STATUS EFIAPI DNSDeviceHandle(VOID *This, UINTN *Count, EFI_HANDLE **Handles) {
  (VOID) This;
  return NetLocateServiceDevices(&gEfiUdp4ServiceBindingProtocolGuid,
                                 u"DNS : Locate Handle Buffer = %r\n", Count, Handles);
}

// Builds a complete new session before it touches the old one, so running out of memory leaves the
// earlier session usable. The addresses are copied from gNetShared now: a later change there takes
// effect only with another DNSInit. No network call is made for the new session until DNSConnect.
EFI_STATUS EFIAPI DNSInit(VELK_DNS_PROTOCOL *This, DNS_CONTEXT **Context, UINT8 *SubnetMask) {
  if (This == nullptr || Context == nullptr || SubnetMask == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  NetDebugPrint(u"DNS Init Start\n");
  DNS_CONTEXT *New = static_cast<DNS_CONTEXT *>(MemAllocZeroed(sizeof(DNS_CONTEXT)));
  if (New == nullptr) {
    NetDebugPrint(u"Allocate memory fail\n");
    return EFI_OUT_OF_RESOURCES;
  }
  New->Udp4pack = static_cast<UDP4_PACK *>(MemAllocZeroed(sizeof(UDP4_PACK)));
  if (New->Udp4pack != nullptr) {
    New->Udp4pack->Udp4SessionData =
        static_cast<EFI_UDP4_SESSION_DATA *>(MemAllocZeroed(sizeof(EFI_UDP4_SESSION_DATA)));
  }
  // ReleaseContext accepts both partial states, a context without a pack and a pack without
  // session data.
  if (New->Udp4pack == nullptr || New->Udp4pack->Udp4SessionData == nullptr) {
    ReleaseContext(New);
    return EFI_OUT_OF_RESOURCES;
  }
  UDP4_PACK *Pack = New->Udp4pack;
  Pack->TransmitCallback = TransmitCallback;
  Pack->ReceiveCallback = ReceiveCallback;
  Pack->RemotePort = DNS_SERVER_PORT;
  CopyMem(Pack->StationAddress, gNetShared.DnsStationAddress, 4);
  CopyMem(Pack->SubnetMask, SubnetMask, 4);
  CopyMem(Pack->RemoteAddress, gNetShared.DnsServerAddress, 4);
  New->ImageHandle = This->ImageHandle;
  New->Handle = This->Handle;

  // The front end retries from DNSInit on: the earlier session and its child go.
  ReleaseContext(mDnsContext);
  mDnsContext = New;
  mUdp4Pack = Pack;
  *Context = New;
  return EFI_SUCCESS;
}

// Needs the context of the latest DNSInit. A null DeviceHandle is reported as EFI_ABORTED, apart
// from the other bad arguments. RouteConfig may be null, and then no routes are added.
EFI_STATUS EFIAPI DNSConnect(VELK_DNS_PROTOCOL *This, EFI_HANDLE DeviceHandle,
                             EFI_IP4_IPCONFIG_DATA *RouteConfig, DNS_CONTEXT *Context) {
  if (DeviceHandle == nullptr) {
    return EFI_ABORTED;
  }
  if (This == nullptr || Context == nullptr || Context != mDnsContext) {
    return EFI_INVALID_PARAMETER;
  }
  NetDebugPrint(u"DNS Connect start\n");
  // A second connect replaces the first child rather than leaving it behind.
  ReleaseConnection(Context);
  // Must follow ReleaseConnection, which clears RouteConfig. Only the pointer is kept, so the
  // caller still owns the table.
  Context->RouteConfig = RouteConfig;
  gNetShared.CurrentDeviceHandle = DeviceHandle;
  EFI_STATUS Status = OpenConnection(Context);
  if (EFI_ERROR(Status)) {
    // A half-made connection would pass for a working one: nothing of it stays.
    ReleaseConnection(Context);
  }
  return Status;
}

// Blocks for up to about ten seconds for the send and ten more for the answer. On 0 the address is
// in gNetShared; both an EFI error and the value 1 mean that there is none.
EFI_STATUS EFIAPI DNS_GetIPbyName(VELK_DNS_PROTOCOL *This, DNS_CONTEXT *Context, CHAR8 *HostName) {
  if (This == nullptr || HostName == nullptr || !IsConnected(Context)) {
    return EFI_INVALID_PARAMETER;
  }
  return LookUpName(Context, HostName, u"DNS_GetIPbyName TransactionID = %X\n");
}

EFI_STATUS EFIAPI DNS_GetIdxIPbyName(VELK_DNS_PROTOCOL *This, DNS_CONTEXT *Context) {
  // The labels are joined with dots at compile time because DnsBuildQuery cuts the name at dots
  // again.
  static const CHAR8 kIndexHost[] =
      NET_INDEX_HOST_LABEL "." NET_INDEX_DOMAIN_LABEL "." NET_INDEX_TOP_LABEL;
  if (This == nullptr || !IsConnected(Context)) {
    return EFI_INVALID_PARAMETER;
  }
  return LookUpName(Context, kIndexHost, u"DNS_GetIdxIPbyName TransactionID = %X\n");
}

// The pointers are cleared afterwards because ReleaseContext nulls only its own copy. A second
// call then finds null and does nothing, and IsConnected refuses contexts still held by callers.
VOID DnsShutdown(VOID) {
  ReleaseContext(mDnsContext);
  mDnsContext = nullptr;
  mUdp4Pack = nullptr;
}
