/** @file
  The PPPoE layer of the network client: the managed-network child, the
  discovery stage with its 0.5-second retransmission timer, the framing of
  discovery and session frames, the checks every received frame passes and
  the end of a session with PADT.
**/
#include "net/Pppoe.h"

#include "engine/SupportLib.h"
#include "net/NetDebug.h"
#include "net/NetInternal.h"
#include "platform/Hardware.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"

namespace {

/// A discovery frame's buffer: the header and the largest payload.
constexpr UINTN kDiscoveryFrameSize = PPPOE_HEADER_SIZE + PPPOE_MAX_PAYLOAD;
// The destination of a PADI; received offers, confirmations and PADTs addressed to it are refused.
constexpr UINT8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Four characters without a terminator; the length travels separately as ServiceNameLength.
constexpr UINT8 kServiceName[4] = {'B', 'I', 'O', 'S'};

/// Services made by PPPOEInit and not yet released by PPPOE_Stop or the unload step.
PPPOE_SERVICE *mLive[4];

// Compares pointers without reading through them, so a service that was already released can be
// recognised. NULL is refused first because an empty slot would match it.
BOOLEAN IsLive(PPPOE_SERVICE *Service) {
  if (Service == nullptr) {
    return FALSE;
  }
  for (PPPOE_SERVICE *Live : mLive) {
    if (Live == Service) {
      return TRUE;
    }
  }
  return FALSE;
}

// FALSE means that four services are live already; PPPOEInit then reports EFI_OUT_OF_RESOURCES.
BOOLEAN RememberLive(PPPOE_SERVICE *Service) {
  for (PPPOE_SERVICE *&Slot : mLive) {
    if (Slot == nullptr) {
      Slot = Service;
      return TRUE;
    }
  }
  return FALSE;
}

VOID ForgetLive(PPPOE_SERVICE *Service) {
  for (PPPOE_SERVICE *&Slot : mLive) {
    if (Slot == Service) {
      Slot = nullptr;
    }
  }
}

/// The payload length of a frame this driver built.
UINT16 PayloadLength(const UINT8 *Frame) {
  // Offset 18 is the last field of the header: 14 Ethernet bytes, then version and type, code and
  // the two-byte session ID. The frame must have its full 20-byte header.
  return PppGet16(Frame + 18);
}

/// The PPPoE header of a received frame (behind its Ethernet header).
struct PPPOE_HEADER {
  // The fields hold values already converted by ReadHeader. The structure is not laid over the
  // frame, so its padding does not matter.
  UINT16 EtherType;
  UINT8 VersionType;
  UINT8 Code;
  UINT16 SessionId;
  UINT16 Length;
};

/// Reads the header of a frame of Size bytes; FALSE when it is shorter than one.
BOOLEAN ReadHeader(const UINT8 *Frame, UINTN Size, PPPOE_HEADER *Header) {
  // The 12 skipped bytes are the two MAC addresses. The reads are not tested one by one; the final
  // ByteReaderOk tells whether one of them ran past Size.
  BYTE_READER Reader = ByteReaderInit(Frame, Size);
  (VOID) ByteReaderSkip(&Reader, 12);
  Header->EtherType = ByteReaderU16Be(&Reader);
  Header->VersionType = ByteReaderU8(&Reader);
  Header->Code = ByteReaderU8(&Reader);
  Header->SessionId = ByteReaderU16Be(&Reader);
  Header->Length = ByteReaderU16Be(&Reader);
  return ByteReaderOk(&Reader);
}

/// The payload of a frame whose header was checked against its Size.
BYTE_READER PayloadOf(const UINT8 *Frame, UINTN Size, const PPPOE_HEADER &Header) {
  BYTE_READER Reader = ByteReaderInit(Frame, Size);
  (VOID) ByteReaderSkip(&Reader, PPPOE_HEADER_SIZE);
  // The sub-reader ends where the length field says, so bytes behind the payload are not parsed as
  // tags.
  return ByteReaderSub(&Reader, Header.Length);
}

BOOLEAN SameMac(const UINT8 *A, const UINT8 *B) {
  return PppBytesEqual(A, B, 6);
}

/// The frame's header line; the payload of a PAP or CHAP packet (the
/// credentials) is never shown, only its protocol, code, id and length.
VOID LogFrame(const CHAR16 *Format, const UINT8 *Frame, UINTN Size) {
  PPPOE_HEADER Header;
  if (!ReadHeader(Frame, Size, &Header)) {
    return;
  }
  NetDebugPrint(Format, Header.EtherType, Header.VersionType, Header.Code, Header.SessionId,
                Header.Length);
  BYTE_READER Payload = ByteReaderInit(Frame, Size);
  (VOID) ByteReaderSkip(&Payload, PPPOE_HEADER_SIZE);
  // Six bytes are what the summary reads: the two-byte protocol, code, identifier and the two-byte
  // length.
  if (Header.EtherType == PPPOE_ETHER_SESSION && ByteReaderRemaining(&Payload) >= 6) {
    BYTE_READER Ppp = Payload;
    UINT16 Protocol = ByteReaderU16Be(&Ppp);
    if (Protocol == PPP_PROTOCOL_PAP || Protocol == PPP_PROTOCOL_CHAP) {
      UINT8 Code = ByteReaderU8(&Ppp);
      UINT8 Id = ByteReaderU8(&Ppp);
      NetDebugPrint(u"PPP protocol=%04x code=%d id=%d length=%d\n", Protocol, Code, Id,
                    ByteReaderU16Be(&Ppp));
      // Returning here keeps the dump below from being reached with credentials in the payload.
      return;
    }
  }
  // At most 30 payload bytes are dumped; a shorter payload is shown whole.
  UINTN Shown = ByteReaderRemaining(&Payload) < 30 ? ByteReaderRemaining(&Payload) : 30;
  NetDebugDump(ByteReaderBytes(&Payload, Shown), Shown);
}

// Sets the EtherType the child receives: the discovery type while looking for a server, 0 for
// every type during a session. Broadcast reception stays on in both modes, and the receive
// handlers sort out frames by destination.
EFI_STATUS PPPOE_Configure_Mnp(PPPOE_SERVICE *Service, UINT16 EtherType) {
  EFI_MANAGED_NETWORK_CONFIG_DATA &Config = Service->MnpConfig;
  ZeroMem(&Config, sizeof(Config));
  Config.ProtocolTypeFilter = EtherType;
  Config.EnableUnicastReceive = TRUE;
  Config.EnableBroadcastReceive = TRUE;
  // Queued packets are flushed when the child is reconfigured, so frames of the earlier mode do
  // not carry over into the next.
  Config.FlushQueuesOnReset = TRUE;
  return Service->Mnp->Configure(Service->Mnp, &Config);
}

/// A zeroed discovery frame with its header; NULL when no pool is left.
UINT8 *NewDiscoveryFrame(PPPOE_SERVICE *Service, const UINT8 *Destination, UINT8 Code) {
  // The buffer has its largest size from the start, so PPPOE_Add_Tag can append without
  // reallocating. Zeroing also gives the session ID 0 that PADI and PADR need and a payload length
  // of 0 for the first tag.
  UINT8 *Frame = static_cast<UINT8 *>(MemAllocZeroed(kDiscoveryFrameSize));
  if (Frame == nullptr) {
    return nullptr;
  }
  CopyMem(Frame, Destination, 6);
  CopyMem(Frame + 6, Service->Ac->OwnMac, 6);
  PppPut16(Frame + 12, PPPOE_ETHER_DISCOVERY);
  // Version 1 and type 1, four bits each; PPPOE_Check_Header demands the same value on receipt.
  Frame[14] = 0x11;
  Frame[15] = Code;
  return Frame;
}

VOID AddHostUniq(PPPOE_SERVICE *Service, UINT8 *Frame) {
  UINT8 Value[4];
  UINT32 Uniq = Service->PPPOEHostUniq;
  // The low byte goes first: 0x00000102 is sent as 02 01 00 00. The server returns the tag
  // untouched, so the order need only agree with HostUniqValue.
  for (UINTN Index = 0; Index < 4; Index++) {
    Value[Index] = (UINT8)(Uniq >> (8 * Index));
  }
  (VOID) PPPOE_Add_Tag(Frame, PPPOE_TAG_HOST_UNIQ, Value, 4);
}

// Runs when a transmit has completed and frees what PPPOE_Send_Frame left to the driver. The order
// follows the pointers: the frame is found through TxData, and TxData and the event through the
// token, so the token goes last.
VOID EFIAPI PPPOE_Send_Done(EFI_EVENT Event, VOID *Context) {
  auto *Token = static_cast<EFI_MANAGED_NETWORK_COMPLETION_TOKEN *>(Context);
  EFI_MANAGED_NETWORK_TRANSMIT_DATA *TxData = Token->Packet.TxData;
  if (TxData != nullptr) {
    VOID *Frame = TxData->FragmentTable[0].FragmentBuffer;
    FreeAndNull(&Frame);
    FreeAndNull(&TxData);
  }
  (VOID) gBS->CloseEvent(Event);
  FreeAndNull(&Token);
}

/// One tag of a discovery payload.
struct TAG_VIEW {
  UINT16 Type;
  UINT16 Length;
  // Points into the received frame and is valid only until that frame is freed; RecordOrMatch
  // copies what has to last longer.
  const UINT8 *Value;
};

/// Reads one tag; FALSE (Tags turns bad) when it runs past the payload.
BOOLEAN PPPOE_Read_Tag(BYTE_READER *Tags, TAG_VIEW *Tag) {
  // Takes the type, the length and then that many value bytes. A tag claiming 10 bytes with 6 left
  // makes the reader bad, and the length must then not be used.
  Tag->Type = ByteReaderU16Be(Tags);
  Tag->Length = ByteReaderU16Be(Tags);
  Tag->Value = ByteReaderBytes(Tags, Tag->Length);
  return ByteReaderOk(Tags);
}

/// The next tag of a payload checked by TagsValid; FALSE at the end or at an end tag.
BOOLEAN PPPOE_Next_Tag(BYTE_READER *Tags, TAG_VIEW *Tag) {
  // An end tag counts as the end, so tags behind it are ignored even when bytes remain.
  return ByteReaderRemaining(Tags) != 0 && PPPOE_Read_Tag(Tags, Tag) && Tag->Type != PPPOE_TAG_END;
}

/// Every tag has its 4 bytes, fits the payload, and an end tag has length 0.
BOOLEAN TagsValid(BYTE_READER Tags) {
  // The reader is passed by value, so the check leaves the caller's position at the first tag. An
  // empty payload passes; the receive functions then miss the tags they require.
  TAG_VIEW Tag;
  while (ByteReaderRemaining(&Tags) != 0) {
    if (!PPPOE_Read_Tag(&Tags, &Tag)) {
      return FALSE;
    }
    if (Tag.Type == PPPOE_TAG_END) {
      return Tag.Length == 0;
    }
  }
  return ByteReaderOk(&Tags);
}

/// The Host-Uniq value as sent: all four bytes, little-endian.
UINT32 HostUniqValue(const TAG_VIEW &Tag) {
  // Callers make sure the length is 4 before they come here, and a shorter tag would not fill the
  // value. The byte order is that of AddHostUniq.
  BYTE_READER Value = ByteReaderInit(Tag.Value, Tag.Length);
  return ByteReaderU32(&Value);
}

/// Keeps Value as *Field (a pool copy), or checks it against the earlier record.
BOOLEAN RecordOrMatch(UINT8 **Field, UINT32 *FieldLength, const TAG_VIEW &Tag,
                      const CHAR16 *Different) {
  if (*Field != nullptr) {
    if (*FieldLength != Tag.Length || !PppBytesEqual(*Field, Tag.Value, Tag.Length)) {
      NetDebugPrint(Different);
      return FALSE;
    }
    return TRUE;
  }
  // An empty value still gets a one-byte allocation, because a non-NULL pointer is what marks the
  // field as recorded. A later offer must then be empty too.
  UINT8 *Copy = static_cast<UINT8 *>(MemAlloc(Tag.Length == 0 ? 1 : Tag.Length));
  if (Copy == nullptr) {
    NetDebugPrint(u"EFI OUT OF RESOURCES\n");
    return FALSE;
  }
  CopyMem(Copy, Tag.Value, Tag.Length);
  *Field = Copy;
  *FieldLength = Tag.Length;
  return TRUE;
}

BOOLEAN ServiceNameMatches(const PPPOE_CONFIG_DATA *Config, const TAG_VIEW &Tag) {
  // The length is compared first, so a name that merely begins with the configured one does not
  // match. Two empty names do.
  if (Tag.Length != Config->ServiceNameLength) {
    return FALSE;
  }
  return Tag.Length == 0 || PppBytesEqual(Tag.Value, Config->ServiceName, Tag.Length);
}

// Handles an offer in two steps: the loop gathers the tags, then the checks decide. The server's
// address, the state and the retry count change after the last check, so a refused offer leaves
// discovery running and the timer sends the next PADI.
VOID PPPOE_Receive_PADO(PPPOE_SERVICE *Service, UINT8 *Frame, BYTE_READER Tags) {
  NetDebugPrint(u"PPPOE Receive PADO\n");
  PPPOE_CONFIG_DATA *Config = Service->ConfigPtr;
  BOOLEAN HaveHostUniq = FALSE, ServiceOk = FALSE, Error = FALSE;
  UINT32 HostUniq = 0;
  TAG_VIEW AcName = {}, Cookie = {};
  BOOLEAN HaveAcName = FALSE, HaveCookie = FALSE;
  TAG_VIEW Tag;
  while (PPPOE_Next_Tag(&Tags, &Tag)) {
    switch (Tag.Type) {
    case PPPOE_TAG_SERVICE_NAME:
      // A server may list several services; one matching tag is enough, and later ones cannot undo
      // it.
      ServiceOk = ServiceOk || ServiceNameMatches(Config, Tag);
      break;
    case PPPOE_TAG_AC_NAME:
      AcName = Tag;
      HaveAcName = TRUE;
      break;
    case PPPOE_TAG_AC_COOKIE:
      Cookie = Tag;
      HaveCookie = TRUE;
      break;
    case PPPOE_TAG_HOST_UNIQ:
      // A wrong length ends the handling at once, since HostUniqValue reads four bytes.
      if (Tag.Length != 4) {
        NetDebugPrint(u"Host-Uniq tag has wrong length: %x\n", Tag.Length);
        return;
      }
      HaveHostUniq = TRUE;
      HostUniq = HostUniqValue(Tag);
      break;
    case PPPOE_TAG_SERVICE_NAME_ERROR:
    case PPPOE_TAG_AC_SYSTEM_ERROR:
    case PPPOE_TAG_GENERIC_ERROR:
      Error = TRUE;
      break;
    default:
      break;
    }
  }
  if (!HaveHostUniq) {
    NetDebugPrint(u"HaveHostUniq = 0\n");
    return;
  }
  if (!HaveAcName) {
    NetDebugPrint(u"ACName == NULL\n");
    return;
  }
  if (Error) {
    NetDebugPrint(u"ERROR Type\n");
    return;
  }
  // PPPOE_Send_PADI raises the number on each send, so just the answer to the latest PADI passes.
  // After a second PADI with value 2, a late offer that carries 1 is refused.
  if (HostUniq != Service->PPPOEHostUniq) {
    NetDebugPrint(u"HostUniq = %x PPPOEService->PPPOEHostUniq = %x\n", HostUniq,
                  Service->PPPOEHostUniq);
    return;
  }
  if (!ServiceOk) {
    NetDebugPrint(u"CheckPassFlag = %x\n", 0);
    return;
  }
  // The first offer to get this far fixes the name; a later one must agree until PPPOETerminate
  // clears the record.
  if (!RecordOrMatch(&Config->ACName, &Config->ACNameLength, AcName,
                     u"AC Name different with earlier record\n")) {
    return;
  }
  if (HaveCookie && !RecordOrMatch(&Config->ACCookie, &Config->ACCookieLength, Cookie,
                                   u"AC Cookie different with earlier record\n")) {
    return;
  }
  // The source address of the offer becomes the destination of PADR, PADT and session frames and
  // the sender that PPPOE_Receive_Session demands.
  CopyMem(Service->Ac->AcMac, Frame + 6, 6);
  // The state changes before the PADR goes out. If the send fails, the timer already finds
  // PADR-Sent and repeats the PADR, with a retry count that starts again at 0.
  Service->PPPOEState = PppoePadrSent;
  Config->Retries = 0;
  (VOID) PPPOE_Send_PADR(Service);
}

const CHAR16 *ErrorTagName(UINT16 Type) {
  switch (Type) {
  case PPPOE_TAG_SERVICE_NAME_ERROR:
    return u"Service-Name-Error";
  case PPPOE_TAG_AC_SYSTEM_ERROR:
    return u"AC-System-Error";
  default:
    return u"Generic-Error";
  }
}

// Completes discovery: a matching confirmation stores the session ID, starts the PPP phase and
// opens the receive filter for session frames. Most refusals return without touching the state, so
// the timer goes on sending PADRs.
VOID PPPOE_Receive_PADS(PPPOE_SERVICE *Service, const PPPOE_HEADER &Header, BYTE_READER Tags) {
  NetDebugPrint(u"PPPOE Receive PADS\n");
  PPPOE_CONFIG_DATA *Config = Service->ConfigPtr;
  TAG_VIEW Name = {};
  BOOLEAN HaveName = FALSE, HaveHostUniq = FALSE;
  UINT32 HostUniq = 0;
  UINT16 ErrorType = 0;
  TAG_VIEW Tag;
  while (PPPOE_Next_Tag(&Tags, &Tag)) {
    switch (Tag.Type) {
    case PPPOE_TAG_SERVICE_NAME:
      if (HaveName) {
        NetDebugPrint(u"more than one service name received\n");
      }
      Name = Tag;
      HaveName = TRUE;
      NetDebugPrint(u"ServiceName length = %d\n", Tag.Length);
      break;
    case PPPOE_TAG_HOST_UNIQ:
      if (Tag.Length != 4) {
        NetDebugPrint(u"Host-Uniq tag has wrong length: %d\n", Tag.Length);
        return;
      }
      HaveHostUniq = TRUE;
      HostUniq = HostUniqValue(Tag);
      break;
    case PPPOE_TAG_SERVICE_NAME_ERROR:
    case PPPOE_TAG_AC_SYSTEM_ERROR:
    case PPPOE_TAG_GENERIC_ERROR:
      ErrorType = Tag.Type;
      break;
    default:
      break;
    }
  }
  BOOLEAN SessionIdZero = Header.SessionId == 0;
  // An error tag ends the handling before the other checks. The state stays PADR-Sent, so the
  // timer either repeats the request or gives up when the retries are spent.
  if (ErrorType != 0) {
    if (SessionIdZero) {
      NetDebugPrint(u"ErrorType: %s\n", ErrorTagName(ErrorType));
    }
    return;
  }
  if (!HaveHostUniq || !HaveName) {
    return;
  }
  // Each PADR has its own Host-Uniq as well, so a confirmation of an earlier PADR is refused.
  if (HostUniq != Service->PPPOEHostUniq) {
    NetDebugPrint(u"wrong Host-Uniq: 0x%x\n", HostUniq);
    return;
  }
  if (Config->ServiceNameLength != 0 && !ServiceNameMatches(Config, Name)) {
    (VOID) PPPOE_Send_PADT(Service);
    // PPPOEDiscovery polls this result and returns EFI_UNSUPPORTED.
    Service->Result = PppoeResultTerminated;
    PPPOETerminate(Service);
    return;
  }
  // Kept as the two bytes of the wire, which the frame builders copy straight into the header;
  // comparisons read it back with PppGet16.
  PppPut16(Service->Ac->SessionId, Header.SessionId);
  Config->Retries = 0;
  Service->PPPOEState = PppoeSession;
  Service->Ppp->Phase = PppPhaseLcp;
  Service->Ppp->LcpOutputEnabled = 1;
  // One child takes one EtherType: the session's receives every type and
  // drops all but the two of PPPoE, so the peer's PADT still arrives.
  EFI_STATUS Status = PPPOE_Configure_Mnp(Service, 0);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Mnp Configuration Data Fail = %r\n", Status);
  }
  // LCP now counts as waiting for an answer, but its identifier is still 0. PppRestartTick
  // therefore sends nothing until PPPOESession has made the first request.
  PppLcp(Service->Ppp)->LCPCurrentState = PppReqSent;
}

/// Header checks of a received frame of Size bytes.
BOOLEAN PPPOE_Check_Header(const PPPOE_HEADER &Header, UINTN Size) {
  if (Header.VersionType != 0x11) {
    NetDebugPrint(u"Wrong Type: 0x%x\n", Header.VersionType);
    return FALSE;
  }
  // The frame may be longer than the header claims, as padding makes it, but not shorter. A length
  // of 40 needs at least 60 bytes.
  if (Size < (UINTN)Header.Length + PPPOE_HEADER_SIZE) {
    NetDebugPrint(u"Wrong Length: %d\n", (UINTN)Header.Length);
    return FALSE;
  }
  return TRUE;
}

// Copies a received packet into one flat frame, passes it on by EtherType and queues the token
// again. The driver's buffer is handed back through RecycleEvent after the last use of its data.
VOID Receive_PPPOE_Frame(EFI_STATUS EventStatus, PPPOE_SERVICE *Service) {
  NetDebugPrint(u"PPPOE Input Frame\n");
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token = &Service->Receive->Token;
  // An aborted receive returns without queuing the token, since the queue is being taken down.
  if (EFI_ERROR(EventStatus) || Token->Status == EFI_ABORTED) {
    NetDebugPrint(u"Frame Status Fail\n");
    return;
  }
  EFI_MANAGED_NETWORK_RECEIVE_DATA *Rx = Token->Packet.RxData;
  if (!EFI_ERROR(Token->Status) && Rx != nullptr) {
    // The copy holds the PPPoE header and the payload its length field
    // claims, and no more than the frame brought: a short frame is dropped.
    const UINT8 *Packet = static_cast<const UINT8 *>(Rx->PacketData);
    // PacketData starts behind the Ethernet header. Four bytes of version and type, code and
    // session ID come before the length field.
    BYTE_READER Received = ByteReaderInit(Packet, Rx->DataLength);
    (VOID) ByteReaderSkip(&Received, 4);
    UINT16 Claimed = ByteReaderU16Be(&Received);
    if (ByteReaderOk(&Received) && Packet != nullptr && Rx->DestinationAddress != nullptr &&
        Rx->SourceAddress != nullptr && Claimed <= ByteReaderRemaining(&Received)) {
      // A claimed length of 32 gives a frame of 52 bytes, of which 38 are copied from the packet;
      // the first 14 are the Ethernet header rebuilt below.
      UINTN Size = PPPOE_HEADER_SIZE + Claimed;
      UINT8 *Frame = static_cast<UINT8 *>(MemAllocZeroed(Size));
      if (Frame == nullptr) {
        NetDebugPrint(u"EFI OUT OF RESOURCES\n");
      } else {
        CopyMem(Frame, Rx->DestinationAddress, 6);
        CopyMem(Frame + 6, Rx->SourceAddress, 6);
        PppPut16(Frame + 12, Rx->ProtocolType);
        CopyMem(Frame + 14, Packet, Size - 14);
        LogFrame(u"Receive_PPPOE_Frame: Protocol Type=%x, VersionType=%x, code=%02x, Session "
                 u"ID=%04x, Length=%04x\n",
                 Frame, Size);
        if (Rx->ProtocolType == PPPOE_ETHER_DISCOVERY) {
          PPPOE_Receive_Discovery(Service, Frame, Size);
        } else if (Rx->ProtocolType == PPPOE_ETHER_SESSION) {
          PPPOE_Receive_Session(Service, Frame, Size);
        }
        // A session frame may carry authentication data, so the copy is cleared before it returns
        // to the pool.
        SecureZeroMem(Frame, Size);
        FreeAndNull(&Frame);
      }
    } else {
      NetDebugPrint(u"Receive Discovery Packet Size Error\n");
    }
    (VOID) gBS->SignalEvent(Rx->RecycleEvent);
  }
  // The session may have been stopped by what the frame caused.
  if (Service->Receive != nullptr) {
    // The token is reused for the next frame, so its status goes back to not ready before it is
    // queued.
    Token->Status = EFI_NOT_READY;
    (VOID) Service->Mnp->Receive(Service->Mnp, Token);
  }
}

VOID EFIAPI PPPOE_Receive_Notify(EFI_EVENT Event, VOID *Context) {
  (VOID) Event;
  auto *Receive = static_cast<PPPOE_RECEIVE *>(Context);
  NetDebugPrint(u"~~PPPOE Frame Received~~\n");
  // A token cancelled by ReleaseService has an error status and stops here, without a handler call
  // or a new Receive on a child that is about to go.
  if (!EFI_ERROR(Receive->Token.Status) && Receive->Token.Packet.RxData != nullptr) {
    Receive->Handler(EFI_SUCCESS, Receive->Service);
  } else {
    NetDebugPrint(u"Mnp error, Status=%r.\n", Receive->Token.Status);
  }
}

/// Closes the receive event and frees the record (the token is no longer queued).
VOID FreeReceive(PPPOE_SERVICE *Service) {
  if (Service->Receive != nullptr) {
    (VOID) gBS->CloseEvent(Service->Receive->Token.Event);
    FreeAndNull(&Service->Receive);
  }
}

// Makes the single receive token of a service. A repeated discovery finds it still there and gets
// EFI_ALREADY_STARTED, which PPPOEDiscovery does not treat as a failure.
EFI_STATUS ArmReceive(PPPOE_SERVICE *Service) {
  if (Service->Receive != nullptr) {
    NetDebugPrint(u"EFI ALREADY STARTED\n");
    return EFI_ALREADY_STARTED;
  }
  auto *Receive = static_cast<PPPOE_RECEIVE *>(MemAllocZeroed(sizeof(PPPOE_RECEIVE)));
  if (Receive == nullptr) {
    NetDebugPrint(u"EFI OUT OF RESOURCES\n");
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PPPOE_Receive_Notify,
                                       Receive, &Receive->Token.Event);
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Receive);
    return Status;
  }
  // The record is filled in and stored in the service before Receive, because the notification may
  // run as soon as the token is queued.
  Receive->Service = Service;
  Receive->Handler = Receive_PPPOE_Frame;
  Receive->Token.Status = EFI_NOT_READY;
  Service->Receive = Receive;
  Status = Service->Mnp->Receive(Service->Mnp, &Receive->Token);
  if (EFI_ERROR(Status)) {
    FreeReceive(Service);
  }
  return Status;
}

/// Releases what PPPOEInit made, in reverse order; safe on a half-built service.
VOID ReleaseService(PPPOE_SERVICE *Service, EFI_HANDLE ImageHandle) {
  // The timer goes first, since its notification uses the PPP blocks and the child that are
  // released below.
  if (Service->Timer != nullptr) {
    (VOID) gBS->SetTimer(Service->Timer, TimerCancel, 0);
    (VOID) gBS->CloseEvent(Service->Timer);
    Service->Timer = nullptr;
  }
  // The token is cancelled before FreeReceive closes its event and frees it; the driver would
  // otherwise keep a pointer to freed memory.
  if (Service->Receive != nullptr && Service->Mnp != nullptr) {
    (VOID) Service->Mnp->Cancel(Service->Mnp, &Service->Receive->Token);
  }
  FreeReceive(Service);
  if (Service->Ppp != nullptr) {
    PPPEnvironmentFree(Service->Ppp);
    FreeAndNull(&Service->Ppp);
  }
  // Configuring with NULL resets the child. It is then closed with the image and controller
  // handles that opened it, and destroyed after that, because an interface still open by driver
  // could make the destruction fail.
  if (Service->Mnp != nullptr) {
    (VOID) Service->Mnp->Configure(Service->Mnp, nullptr);
    (VOID) gBS->CloseProtocol(Service->MnpChild, &gEfiManagedNetworkProtocolGuid, ImageHandle,
                              Service->MnpChild);
  }
  // Tested apart from Mnp: a child that was created but whose interface could not be opened still
  // has to be destroyed.
  if (Service->MnpChild != nullptr) {
    (VOID) Service->MnpServiceBinding->DestroyChild(Service->MnpServiceBinding, Service->MnpChild);
  }
  if (Service->Ip != nullptr) {
    (VOID)
        gBS->CloseProtocol(Service->IpChild, &gEfiIp4ProtocolGuid, ImageHandle, Service->IpChild);
  }
  if (Service->IpChild != nullptr) {
    (VOID) Service->IpServiceBinding->DestroyChild(Service->IpServiceBinding, Service->IpChild);
  }
  // The configuration belongs to the caller. Just the three tag buffers in it are freed, and their
  // lengths are cleared to match.
  PPPOE_CONFIG_DATA *Config = Service->ConfigPtr;
  if (Config != nullptr) {
    FreeAndNull(&Config->ServiceName);
    FreeAndNull(&Config->ACName);
    FreeAndNull(&Config->ACCookie);
    Config->ServiceNameLength = Config->ACNameLength = Config->ACCookieLength = 0;
  }
  FreeAndNull(&Service->Ac);
  FreeAndNull(&Service->DiscoveryFrame);
  // The slot is emptied while the pointer is still good, so a stale handle passed in later fails
  // in IsLive.
  ForgetLive(Service);
  FreeAndNull(&Service);
}

// Finds the service binding on the controller, creates a child and opens its protocol; Messages
// holds the log text for these steps in that order. After a failure the outputs tell
// ReleaseService how far it came.
EFI_STATUS OpenChild(EFI_HANDLE Controller, EFI_GUID *BindingGuid, EFI_GUID *ChildGuid,
                     EFI_HANDLE ImageHandle, EFI_SERVICE_BINDING_PROTOCOL **Binding,
                     EFI_HANDLE *Child, VOID **Interface, const CHAR16 *const Messages[3]) {
  EFI_STATUS Status =
      gBS->HandleProtocol(Controller, BindingGuid, reinterpret_cast<VOID **>(Binding));
  if (EFI_ERROR(Status)) {
    NetDebugPrint(Messages[0], Status);
    return Status;
  }
  // The handle is NULL in the zeroed service, which asks the binding to create a new one.
  Status = (*Binding)->CreateChild(*Binding, Child);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(Messages[1], Status);
    *Child = nullptr;
    return Status;
  }
  Status = gBS->OpenProtocol(*Child, ChildGuid, Interface, ImageHandle, *Child,
                             EFI_OPEN_PROTOCOL_BY_DRIVER);
  // The child handle is kept and just the interface is cleared, so the caller's cleanup destroys
  // the child without closing a protocol that was not opened.
  if (EFI_ERROR(Status)) {
    NetDebugPrint(Messages[2], Status);
    *Interface = nullptr;
  }
  return Status;
}

// Fills the service in the order its parts depend on each other and returns at the first failure
// without undoing anything; PPPOEInit then calls ReleaseService, which tests the parts one by one.
EFI_STATUS BuildEnvironment(PPPOE_SERVICE *Service, EFI_HANDLE ImageHandle) {
  static const CHAR16 *const kMnpMessages[3] = {u"Locate Mnp Service Binding Fail = %r\n",
                                                u"Create Mnp Child Fail= %r\n",
                                                u"Open Mnp Protocol Fail= %r\n"};
  static const CHAR16 *const kIpMessages[3] = {u"Locate Ip Service Binding Protocol Fail= %r\n",
                                               u"Create Ip Child Handle Fail = %r\n",
                                               u"Open Ip Protocol Fail= %r\n"};
  NetDebugPrint(u"Create Mnp Child Handle\n");
  EFI_STATUS Status =
      OpenChild(Service->Controller, &gEfiManagedNetworkServiceBindingProtocolGuid,
                &gEfiManagedNetworkProtocolGuid, ImageHandle, &Service->MnpServiceBinding,
                &Service->MnpChild, reinterpret_cast<VOID **>(&Service->Mnp), kMnpMessages);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = OpenChild(Service->Controller, &gEfiIp4ServiceBindingProtocolGuid, &gEfiIp4ProtocolGuid,
                     ImageHandle, &Service->IpServiceBinding, &Service->IpChild, &Service->Ip,
                     kIpMessages);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  NetDebugPrint(u"Include Mnp Configuration Table\n");
  Status = PPPOE_Configure_Mnp(Service, PPPOE_ETHER_DISCOVERY);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Include Mnp Configuration Table Fail = %r\n", Status);
    return Status;
  }
  // The mode data supplies the station address copied below and the media header size that
  // PPPOE_Send_Frame needs.
  Status = Service->Mnp->GetModeData(Service->Mnp, nullptr, &Service->SnpMode);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Get Underlayer Mode(SnpMode) Fail = %r\n", Status);
    return Status;
  }

  NetDebugPrint(u"Init PPPOE Configuratrion Table\n");
  PPPOE_CONFIG_DATA *Config = Service->ConfigPtr;
  // The name is copied to the pool because PPPOETerminate and ReleaseService free this pointer;
  // the constant itself must not be stored here.
  Config->ServiceName = static_cast<UINT8 *>(MemAlloc(sizeof(kServiceName)));
  if (Config->ServiceName == nullptr) {
    NetDebugPrint(u"EFI OUT OF RESOURCES\n");
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Config->ServiceName, kServiceName, sizeof(kServiceName));
  Config->ServiceNameLength = sizeof(kServiceName);
  // With the option on, InitLcp keeps this value, and the two reply buffers are sized by it.
  Config->Mru = 1492;
  Config->AccmOption = 0;
  Config->MruOption = 1;
  Config->LcpRequestLength = 14;
  Config->LoginNameLength = PppBoundedLength(Config->Login_Name, sizeof(Config->Login_Name) - 1);
  Config->PasswordLength =
      PppBoundedLength(Config->Login_Password, sizeof(Config->Login_Password) - 1);
  NetDebugPrint(u"Login name length = %d, password length = %d\n", Config->LoginNameLength,
                Config->PasswordLength);

  NetDebugPrint(u"Init PPPOE Address\n");
  Service->Ac = static_cast<PPPOE_AC *>(MemAllocZeroed(sizeof(PPPOE_AC)));
  Service->Ppp = static_cast<PPP_CONTROL *>(MemAllocZeroed(sizeof(PPP_CONTROL)));
  // One test covers both allocations; when a single one succeeded, ReleaseService still finds and
  // frees it.
  if (Service->Ac == nullptr || Service->Ppp == nullptr) {
    NetDebugPrint(u"EFI OUT OF RESOURCES\n");
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Service->Ac->OwnMac, Service->SnpMode.CurrentAddress.Addr, 6);
  Service->PPPOEState = PppoeIdle;
  // PPPOE_Send_PADI increments before use, so the first PADI carries 1.
  Service->PPPOEHostUniq = 0;
  Service->TimerFunction = PPPOE_Timer;
  // PPP_CHAP_Interpret answers a challenge only in this role.
  Service->Ppp->Role = 1;
  Service->Ppp->Ac = Service->Ac;
  Service->Ppp->Service = Service;
  NetDebugPrint(u"End init environment\n");
  return EFI_SUCCESS;
}

} // namespace

// Appends one tag and grows the length field. On a new frame a 4-byte service name is written at
// offset 20 and makes the payload 8; a 4-byte Host-Uniq then goes to offset 28 and makes it 16.
// The buffer must have the full discovery size.
EFI_STATUS PPPOE_Add_Tag(UINT8 *Frame, UINT16 Type, const UINT8 *Value, UINT16 Length) {
  UINT16 Payload = PayloadLength(Frame);
  // The sum is made in 32 bits; in 16 bits a large Length could wrap round and pass the limit.
  if ((UINT32)Length + Payload + 4 > PPPOE_MAX_PAYLOAD) {
    return EFI_ABORTED;
  }
  UINT8 *At = Frame + PPPOE_HEADER_SIZE + Payload;
  PppPut16(At, Type);
  PppPut16(At + 2, Length);
  CopyMem(At + 4, Value, Length);
  PppPut16(Frame + 18, (UINT16)(Payload + 4 + Length));
  return EFI_SUCCESS;
}

// Takes over the frame on every path: a failure frees it here, a queued transmit leaves it to
// PPPOE_Send_Done. Callers must not touch it afterwards.
EFI_STATUS PPPOE_Send_Frame(PPPOE_SERVICE *Service, UINT8 *Frame) {
  UINTN Size = PPPOE_HEADER_SIZE + PayloadLength(Frame);
  LogFrame(u"PPPOE_Send_Frame: Protocol Type=%x, VersionType=%x, code=%02x, Session ID=%04x, "
           u"Length=%04x\n",
           Frame, Size);
  auto *Token = static_cast<EFI_MANAGED_NETWORK_COMPLETION_TOKEN *>(
      MemAllocZeroed(sizeof(EFI_MANAGED_NETWORK_COMPLETION_TOKEN)));
  if (Token == nullptr) {
    NetDebugPrint(u"EFI OUT OF RESOURCES1\n");
    FreeAndNull(&Frame);
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status =
      gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PPPOE_Send_Done, Token, &Token->Event);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Create Event Fail\n");
    FreeAndNull(&Token);
    FreeAndNull(&Frame);
    return Status;
  }
  auto *TxData = static_cast<EFI_MANAGED_NETWORK_TRANSMIT_DATA *>(
      MemAllocZeroed(sizeof(EFI_MANAGED_NETWORK_TRANSMIT_DATA)));
  if (TxData == nullptr) {
    NetDebugPrint(u"EFI OUT OF RESOURCES2\n");
    (VOID) gBS->CloseEvent(Token->Event);
    FreeAndNull(&Token);
    FreeAndNull(&Frame);
    return EFI_OUT_OF_RESOURCES;
  }
  UINT32 Header = Service->SnpMode.MediaHeaderSize;
  // DataLength leaves out the media header while the fragment covers the whole frame: 60 bytes
  // with a 14-byte header give 46. The nonzero HeaderLength tells the driver that the header is
  // already in the buffer.
  TxData->DataLength = (UINT32)(Size - Header);
  TxData->HeaderLength = (UINT16)Header;
  TxData->FragmentCount = 1;
  TxData->FragmentTable[0].FragmentLength = (UINT32)Size;
  TxData->FragmentTable[0].FragmentBuffer = Frame;
  Token->Packet.TxData = TxData;
  Token->Status = EFI_NOT_READY;
  Status = Service->Mnp->Transmit(Service->Mnp, Token);
  // The driver did not accept the token and its event will not fire, so everything is released
  // here. Success means that the frame is queued, not that it has left.
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Mnp Transmit Fail\n");
    (VOID) gBS->CloseEvent(Token->Event);
    FreeAndNull(&TxData);
    FreeAndNull(&Token);
    FreeAndNull(&Frame);
  }
  return Status;
}

// PacketLength counts from the PPP code byte; the two protocol bytes are added here. A 19-byte
// packet gives a frame of 41 bytes with 21 in the length field. The caller fills in the packet
// from PPP_CODE_OFFSET.
UINT8 *PPPOE_Alloc_PPP_Frame(PPP_CONTROL *Ppp, UINT16 PacketLength, UINT16 Protocol) {
  if ((UINT32)PacketLength + 2 > PPPOE_MAX_PAYLOAD) {
    return nullptr;
  }
  UINTN Size = PPPOE_HEADER_SIZE + 2 + PacketLength;
  UINT8 *Frame = static_cast<UINT8 *>(MemAllocZeroed(Size));
  if (Frame == nullptr) {
    return nullptr;
  }
  CopyMem(Frame, Ppp->Ac->AcMac, 6);
  CopyMem(Frame + 6, Ppp->Ac->OwnMac, 6);
  PppPut16(Frame + 12, PPPOE_ETHER_SESSION);
  Frame[14] = 0x11;
  // Code 0 marks session data; PPPOE_Receive_Session demands it in the other direction.
  Frame[15] = 0;
  CopyMem(Frame + 16, Ppp->Ac->SessionId, 2);
  PppPut16(Frame + 18, (UINT16)(PacketLength + 2));
  PppPut16(Frame + PPP_PROTOCOL_OFFSET, Protocol);
  return Frame;
}

EFI_STATUS PPPOE_Send_PADI(PPPOE_SERVICE *Service) {
  NetDebugPrint(u"PPPOE PADI\n");
  UINT8 *Frame = NewDiscoveryFrame(Service, kBroadcast, PPPOE_CODE_PADI);
  if (Frame == nullptr) {
    NetDebugPrint(u"EFI OUT OF RESOURCES\n");
    return EFI_OUT_OF_RESOURCES;
  }
  // A new number for each PADI, resends included, ties an offer to the latest request.
  Service->PPPOEHostUniq++;
  PPPOE_CONFIG_DATA *Config = Service->ConfigPtr;
  (VOID) PPPOE_Add_Tag(Frame, PPPOE_TAG_SERVICE_NAME, Config->ServiceName,
                       (UINT16)Config->ServiceNameLength);
  AddHostUniq(Service, Frame);
  return PPPOE_Send_Frame(Service, Frame);
}

EFI_STATUS PPPOE_Send_PADR(PPPOE_SERVICE *Service) {
  NetDebugPrint(u"PPPOE PADR\n");
  UINT8 *Frame = NewDiscoveryFrame(Service, Service->Ac->AcMac, PPPOE_CODE_PADR);
  if (Frame == nullptr) {
    NetDebugPrint(u"EFI_OUT_OF_RESOURCES\n");
    return EFI_OUT_OF_RESOURCES;
  }
  // The PADR does not reuse the number of the PADI, so the confirmation must carry this new one.
  Service->PPPOEHostUniq++;
  PPPOE_CONFIG_DATA *Config = Service->ConfigPtr;
  if (Config->ServiceNameLength != 0) {
    (VOID) PPPOE_Add_Tag(Frame, PPPOE_TAG_SERVICE_NAME, Config->ServiceName,
                         (UINT16)Config->ServiceNameLength);
  }
  AddHostUniq(Service, Frame);
  // The server's cookie goes back unchanged; a server that sent one uses it to recognise its own
  // offer.
  if (Config->ACCookie != nullptr) {
    (VOID)
        PPPOE_Add_Tag(Frame, PPPOE_TAG_AC_COOKIE, Config->ACCookie, (UINT16)Config->ACCookieLength);
  }
  return PPPOE_Send_Frame(Service, Frame);
}

EFI_STATUS PPPOE_Send_PADT(PPPOE_SERVICE *Service) {
  NetDebugPrint(u"PPPOE PADT\n");
  UINT8 *Frame = NewDiscoveryFrame(Service, Service->Ac->AcMac, PPPOE_CODE_PADT);
  if (Frame == nullptr) {
    NetDebugPrint(u"EFI_OUT_OF_RESOURCES\n");
    return EFI_OUT_OF_RESOURCES;
  }
  // The session ID tells the server which session ends; the other discovery frames leave it at 0.
  CopyMem(Frame + 16, Service->Ac->SessionId, 2);
  return PPPOE_Send_Frame(Service, Frame);
}

// Checks the header and the tag structure once for all packet codes, then admits a packet only in
// the state that expects it. A PADO counts while a PADI is out, a PADS while a PADR is out, and a
// PADT during a session.
VOID PPPOE_Receive_Discovery(PPPOE_SERVICE *Service, UINT8 *Frame, UINTN Size) {
  NetDebugPrint(u"Receive Discovery Session\n");
  PPPOE_HEADER Header;
  if (!ReadHeader(Frame, Size, &Header)) {
    NetDebugPrint(u"Receive Discovery Packet Size Error\n");
    return;
  }
  if (!PPPOE_Check_Header(Header, Size)) {
    NetDebugPrint(u"Packet is Invalid\n");
    return;
  }
  BYTE_READER Tags = PayloadOf(Frame, Size, Header);
  if (!TagsValid(Tags)) {
    NetDebugPrint(u"Tags is Invalid\n");
    return;
  }
  PPPOE_CONFIG_DATA *Config = Service->ConfigPtr;
  UINT16 SessionId = Header.SessionId;
  BOOLEAN Broadcast = SameMac(Frame, kBroadcast);
  switch (Header.Code) {
  case PPPOE_CODE_PADO:
    if (SessionId != 0) {
      NetDebugPrint(u"PADO with nonzero session id\n");
    } else if (Broadcast) {
      NetDebugPrint(u"PADO Destion is broadcast address\n");
    } else if (Service->PPPOEState != PppoePadiSent) {
      NetDebugPrint(u"State Error: %d\n", Service->PPPOEState);
    } else {
      // The retry count starts again only for a PADO that is taken: one that
      // is refused later must not keep discovery from giving up.
      PPPOE_Receive_PADO(Service, Frame, Tags);
    }
    break;
  case PPPOE_CODE_PADS:
    if (Broadcast) {
      NetDebugPrint(u"PADO Destion is broadcast address\n");
    } else if (Service->PPPOEState != PppoePadrSent) {
      NetDebugPrint(u"State Error: %d\n", Service->PPPOEState);
    } else {
      PPPOE_Receive_PADS(Service, Header, Tags);
    }
    break;
  case PPPOE_CODE_PADT:
    if (Broadcast) {
      NetDebugPrint(u"PADT Destion is broadcast address\n");
    } else if (SessionId == 0) {
      NetDebugPrint(u"PADT with 0 session id\n");
    } else if (Service->PPPOEState != PppoeSession) {
      NetDebugPrint(u"State Error: %d\n", Service->PPPOEState);
    } else {
      Config->Retries = 0;
      NetDebugPrint(u"PPPOEReceivePADT\n");
      // A PADT for another session changes no state. For ours, WaitVerdict sees the new state and
      // ends the Session wait.
      if (SessionId == PppGet16(Service->Ac->SessionId)) {
        Service->PPPOEState = PppoeEndedByPeer;
        Service->Result = PppoeResultTerminated;
      }
    }
    break;
  default:
    NetDebugPrint(u"PPPOE Debug Message: unkown packet code 0x%x\n", Header.Code);
    break;
  }
}

// Lets a frame through to PPP only in the session state, with our session ID, from the server
// chosen in discovery and addressed to this station. The wide receive filter of a session makes
// these checks necessary.
VOID PPPOE_Receive_Session(PPPOE_SERVICE *Service, UINT8 *Frame, UINTN Size) {
  PPP_CONTROL *Ppp = Service->Ppp;
  Ppp->Service = Service;
  Ppp->Ac = Service->Ac;
  NetDebugPrint(u"Receive Session Phase\n");
  PPPOE_HEADER Header;
  if (!ReadHeader(Frame, Size, &Header)) {
    NetDebugPrint(u"Receive Discovery Packet Size Error\n");
  } else if (!PPPOE_Check_Header(Header, Size)) {
    NetDebugPrint(u"Packet is Invalid\n");
  } else if (Header.Code != 0) {
    NetDebugPrint(u"Session stage packet with non-0 code\n");
  } else if (Service->PPPOEState != PppoeSession ||
             Header.SessionId != PppGet16(Service->Ac->SessionId)) {
    NetDebugPrint(u"Session id is no match\n");
  } else if (!SameMac(Frame + 6, Service->Ac->AcMac)) {
    NetDebugPrint(u"Packet not from expected server\n");
  } else if (!SameMac(Frame, Service->Ac->OwnMac)) {
    NetDebugPrint(u"Packet is not directly for us\n");
  } else {
    Service->SessionFrames++;
    // The size comes from the checked length field, so PPP does not see bytes beyond the payload.
    PPP_Input(Ppp, Frame, PPPOE_HEADER_SIZE + Header.Length);
  }
}

VOID EFIAPI PPPOE_Timer(EFI_EVENT Event, VOID *Context) {
  (VOID) Event;
  auto *Service = static_cast<PPPOE_SERVICE *>(Context);
  PPPOE_CONFIG_DATA *Config = Service->ConfigPtr;
  switch (Service->PPPOEState) {
  case PppoePadiSent:
  case PppoePadrSent: {
    BOOLEAN Padi = Service->PPPOEState == PppoePadiSent;
    NetDebugPrint(Padi ? u"PPPOE Debug Message:Timing State PADI\n"
                       : u"PPPOE Debug Message:Timing State PADR\n");
    // The first request was sent without counting. Ticks one to five send it again and the sixth
    // gives up, about three seconds after the start.
    if (Config->Retries < 5) {
      NetDebugPrint(Padi ? u"PPPOE Debug Message:sending PADI\n"
                         : u"PPPOE Debug Message:sending PADR\n");
      Config->Retries++;
      (VOID)(Padi ? PPPOE_Send_PADI(Service) : PPPOE_Send_PADR(Service));
    } else {
      NetDebugPrint(Padi ? u"PPPOE Debug Message:PADI retries exceeded\n"
                         : u"PPPOE Debug Message:PADR retries exceeded\n");
      // PPPOETerminate sets the state to idle, from which PPPOEDiscovery could not tell a failure;
      // the result is what ends its loop.
      Service->Result = PppoeResultTerminated;
      PPPOETerminate(Service);
    }
    break;
  }
  case PppoeSession: {
    // Runs before the states are read, so a request that has just used up its restarts is reported
    // in this tick.
    PppRestartTick(Service->Ppp);
    UINT16 Lcp = PppLcp(Service->Ppp)->LCPCurrentState;
    UINT8 Ipcp = PppIpcp(Service->Ppp)->IPCPCurrentState;
    if (Lcp >= PppStarting && Lcp <= PppStopped) {
      Service->Result = PppoeResultLcpFail;
    } else if (Ipcp >= PppStarting && Ipcp <= PppStopped) {
      Service->Result = PppoeResultIpcpFail;
    }
    break;
  }
  default:
    // The timer also runs while the service is idle; the flag keeps the line from being logged
    // twice a second.
    if (!Service->StrangeStateLogged) {
      NetDebugPrint(u"PPPOE Debug Message:strange state %d\n", Service->PPPOEState);
      Service->StrangeStateLogged = TRUE;
    }
    break;
  }
}

// Returns the service to idle and drops the tag records, so a later discovery can take a server
// with another name or cookie. A second call finds the idle state and does nothing.
VOID PPPOETerminate(PPPOE_SERVICE *Service) {
  NetDebugPrint(u"PPPOETerminate\n");
  if (Service->PPPOEState == PppoeIdle) {
    NetDebugPrint(u"PPPOE Current State is IDLE\n");
    return;
  }
  // A PADT is sent when a session stands; during discovery there is none to end, and a peer that
  // ended it needs no answer. It must go before the state is reset.
  if (Service->PPPOEState == PppoeSession) {
    (VOID) PPPOE_Send_PADT(Service);
  }
  Service->PPPOEState = PppoeIdle;
  NetDebugPrint(u"PPPOEState set to IDLE\n");
  PPPOE_CONFIG_DATA *Config = Service->ConfigPtr;
  FreeAndNull(&Config->ACName);
  FreeAndNull(&Config->ServiceName);
  FreeAndNull(&Config->ACCookie);
  Config->ACNameLength = Config->ServiceNameLength = Config->ACCookieLength = 0;
}

// Builds a service in three steps: the children and the configuration, the PPP blocks, then the
// timer. Config stays the caller's and is used through ConfigPtr until the service is released, so
// it must live that long.
EFI_STATUS EFIAPI PPPOEInit(VELK_PPPOE_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                            PPPOE_SERVICE **Service, PPPOE_CONFIG_DATA *Config) {
  NetDebugPrint(u"PPPOE Start\n");
  if (ControllerHandle == nullptr) {
    return EFI_ABORTED;
  }
  if (This == nullptr || Service == nullptr || Config == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *New = static_cast<PPPOE_SERVICE *>(MemAllocZeroed(sizeof(PPPOE_SERVICE)));
  if (New == nullptr) {
    NetDebugPrint(u"EFI OUT OF RESOURCES\n");
    return EFI_OUT_OF_RESOURCES;
  }
  // The slot is taken before anything is built, so a full table costs no more than freeing the
  // bare structure.
  if (!RememberLive(New)) {
    FreeAndNull(&New);
    return EFI_OUT_OF_RESOURCES;
  }
  New->Controller = ControllerHandle;
  New->ConfigPtr = Config;
  EFI_STATUS Status = BuildEnvironment(New, This->ImageHandle);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"PPPOE Environment Init Fail = %r\n", Status);
  } else {
    // BuildEnvironment made the control block, so this must come second; the timer comes last
    // because its notification uses these blocks in a session.
    Status = PPPEnvironmentInit(New->Ppp, Config);
    if (EFI_ERROR(Status)) {
      NetDebugPrint(u"PPP Environment Init Fail = %r\n", Status);
    }
  }
  if (!EFI_ERROR(Status)) {
    NetDebugPrint(u"Init Event Start\n");
    Status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PPPOE_Timer, New,
                              &New->Timer);
    if (EFI_ERROR(Status)) {
      NetDebugPrint(u"CreateEvent() = %r\n", Status);
      New->Timer = nullptr;
    } else {
      // The period is in units of 100 nanoseconds: 5000000 is half a second, the tick on which the
      // resend and timeout counts are based.
      Status = gBS->SetTimer(New->Timer, TimerPeriodic, 5000000);
      if (EFI_ERROR(Status)) {
        NetDebugPrint(u"Set Timer Error, %r\n", Status);
      }
    }
    if (EFI_ERROR(Status)) {
      NetDebugPrint(u"Init create Callback event = %r\n", Status);
    }
  }
  // One exit cleans up after a failure of any step, and *Service is written only on success.
  if (EFI_ERROR(Status)) {
    ReleaseService(New, This->ImageHandle);
    return Status;
  }
  NetDebugPrint(u"PPPOE Environment Success\n");
  *Service = New;
  return EFI_SUCCESS;
}

// Sends the first PADI, queues the receive token and polls until the notifications have reached a
// session or given up. The caller must run below TPL_CALLBACK, or neither the timer nor the
// receive notification could change what the loop reads.
EFI_STATUS EFIAPI PPPOEDiscovery(VELK_PPPOE_PROTOCOL *This, PPPOE_SERVICE *Service) {
  (VOID) This;
  if (!IsLive(Service)) {
    return EFI_INVALID_PARAMETER;
  }
  NetDebugPrint(u"PPPOE Discovery Phase\n");
  // The state precedes the PADI, so a quick offer is accepted and the timer repeats a PADI that
  // could not be sent.
  Service->PPPOEState = PppoePadiSent;
  Service->Result = PppoeResultNone;
  Service->ConfigPtr->Retries = 0;
  (VOID) PPPOE_Send_PADI(Service);
  NetDebugPrint(u"PPPOE Pre Receive\n");
  EFI_STATUS Status = ArmReceive(Service);
  if (EFI_ERROR(Status) && Status != EFI_ALREADY_STARTED) {
    // Back to idle, so the timer stops sending PADIs whose answers nobody would receive.
    Service->PPPOEState = PppoeIdle;
    return Status;
  }
  // The timer ends discovery: at most six PADIs and six PADRs, half a second apart.
  for (;;) {
    if (Service->PPPOEState == PppoeSession) {
      return Status;
    }
    if (Service->Result == PppoeResultTerminated) {
      NetDebugPrint(u"Discovery fail\n");
      return EFI_UNSUPPORTED;
    }
    PppDelay();
  }
}

EFI_STATUS EFIAPI PPPOE_Stop(VELK_PPPOE_PROTOCOL *This, PPPOE_SERVICE *Service) {
  if (This == nullptr || !IsLive(Service)) {
    return EFI_INVALID_PARAMETER;
  }
  NetDebugPrint(u"PPPOE_Stop start\n");
  (VOID) PppoeDataDeactivate();
  // A failure here returns before anything is released: the service stays live and Stop can be
  // called again.
  EFI_STATUS Status = PPPOE_Configure_Mnp(Service, PPPOE_ETHER_DISCOVERY);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Change Discovery Mode = %r\n", Status);
    return Status;
  }
  NetDebugPrint(u"PPPOE Stop\n");
  // Must come while the child still exists, because it may send the PADT that ends the session.
  PPPOETerminate(Service);
  PppWipeCredentials(Service->Ppp, Service->ConfigPtr);
  // The PADT just queued leaves before the child goes: the transmit completes
  // on the next dispatch, which the release below reaches through its calls.
  ReleaseService(Service, This->ImageHandle);
  return EFI_SUCCESS;
}

// The unload step for services that were not stopped. ReleaseService empties the slot it came
// from, which does not disturb the walk over the fixed array. ImageHandle must be the one that
// opened the children.
VOID PppoeShutdown(EFI_HANDLE ImageHandle) {
  for (PPPOE_SERVICE *Service : mLive) {
    if (Service != nullptr) {
      PppWipeCredentials(Service->Ppp, Service->ConfigPtr);
      ReleaseService(Service, ImageHandle);
    }
  }
}

VOID PppDelay(VOID) {
  // The values read are thrown away; ten port reads take a little time between two looks at the
  // polled state. How long a wait lasts is decided by the timer's ticks, not by this delay.
  for (UINTN Read = 0; Read < 10; Read++) {
    (VOID) IoRead8(0xEB);
  }
}
