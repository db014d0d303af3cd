/** @file
  LCP: the option checks of received Configure-Request, -Nak and -Reject
  packets, the reply builders (which IPCP borrows) and the state handlers,
  selected for each received packet from a table of {state, handler} rows.
**/
#include "net/Pppoe.h"

#include "engine/SupportLib.h"
#include "net/Dns.h"
#include "net/NetDebug.h"
#include "platform/Memory.h"

namespace {

constexpr UINT8 kOptionMru = 1;
constexpr UINT8 kOptionAccm = 2;
constexpr UINT8 kOptionAuth = 3;
constexpr UINT8 kOptionMagic = 5;
constexpr UINT8 kOptionPfc = 7;
constexpr UINT8 kOptionAcfc = 8;
constexpr UINT8 kOptionFcsAlternatives = 9;
constexpr UINT8 kChapMd5 = 5;

/// The PPP packet inside a freshly allocated session frame.
UINT8 *PacketOf(UINT8 *Frame) {
  return Frame + PPP_CODE_OFFSET;
}

/// A reply to the packet being handled: code, the received identifier,
/// Length bytes in all (the header included), Body copied behind the header.
EFI_STATUS SendReply(PPP_CONTROL *Ppp, UINT8 Code, const UINT8 *Body, UINT16 BodyLength) {
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  UINT16 Length = (UINT16)(BodyLength + 4);
  UINT8 *Frame = PPPOE_Alloc_PPP_Frame(Ppp, Length, Lcp->ReceivedProtocol);
  if (Frame == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Packet = PacketOf(Frame);
  Packet[0] = Code;
  Packet[1] = Lcp->ReceiveIdentifier;
  PppPut16(Packet + 2, Length);
  CopyMem(Packet + 4, Body, BodyLength);
  return PPPOE_Send_Frame(Ppp->Service, Frame);
}

/// The most a reply may carry behind its 4-byte header: the peer's MRU
/// bounds what it takes, the payload limit what we can send.
UINT16 ReplyRoom(PPP_CONTROL *Ppp, UINT16 Header) {
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  UINT32 Room = PPPOE_MAX_PAYLOAD - 2 - Header;
  UINT32 PeerMru = Lcp->PeerMru != 0 ? Lcp->PeerMru : 1492;
  if (PeerMru > Header && PeerMru - Header < Room) {
    Room = PeerMru - Header;
  }
  return (UINT16)Room;
}

VOID LcpSetState(PPP_CONTROL *Ppp, UINT16 State) {
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  Lcp->LCPCurrentState = State;
  if (State == PppOpened) {
    Lcp->EchoCounter = 0;
    Ppp->Restarts = 0;
    Ppp->RestartTicks = 0;
    // Without authentication IPCP starts at once, so the peer's request
    // that may follow on the heels of its Ack is not lost in Initial.
    if (Ppp->AuthSelection == 0) {
      (VOID) IpcpStart(Ppp);
    }
  }
}

VOID Put32(UINT8 *Bytes, UINT32 Value) {
  PppPut16(Bytes, (UINT16)(Value >> 16));
  PppPut16(Bytes + 2, (UINT16)Value);
}

/// A magic number other than Old and 0: the clock's value, or a step on
/// from Old when the clock has not moved since Old was taken.
UINT32 FreshMagic(UINT32 Old) {
  UINT32 Magic = RandomFromTime();
  if (Magic == Old || Magic == 0) {
    Magic = Old * 1664525u + 1013904223u;
  }
  return Magic != 0 ? Magic : 1;
}

/// A Magic-Number option with a fresh value, for a Nak.
VOID NakMagic(LCP_BLOCK *Lcp) {
  UINT8 Option[6] = {kOptionMagic, 6};
  Put32(Option + 2, FreshMagic(Lcp->MagicNumber));
  (VOID) LcpCollect(Lcp, TRUE, Option, sizeof(Option));
}

VOID CheckAuthOption(PPP_CONTROL *Ppp, PPP_OPTION *Option) {
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  UINT16 Protocol = Option->Length >= 4 ? ByteReaderU16Be(&Option->Value) : 0;
  if (Protocol == PPP_PROTOCOL_CHAP && Option->Length == 5 &&
      ByteReaderU8(&Option->Value) == kChapMd5) {
    NetDebugPrint(u"PPP_CHAP_PROTOCOL\n");
    Ppp->AuthSelection = 1;
    return;
  }
  if (Protocol == PPP_PROTOCOL_PAP && Option->Length == 4) {
    NetDebugPrint(u"PPP_PAP_PROTOCOL\n");
    Ppp->AuthSelection = 2;
    return;
  }
  // Anything else, CHAP with another algorithm included, is offered PAP.
  UINT8 Nak[4] = {kOptionAuth, 4};
  PppPut16(Nak + 2, Lcp->AuthProtocol);
  (VOID) LcpCollect(Lcp, TRUE, Nak, sizeof(Nak));
}

EFI_STATUS LCP_Configure_Req_Check(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length) {
  NetDebugPrint(u"LCP_Configure_Req_Check\n");
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  Lcp->NakLength = 0;
  Lcp->RejectLength = 0;
  Lcp->ReplyFlags = 0;
  BYTE_READER Options = PppOptionsReader(Packet, Length);
  PPP_OPTION Option;
  while (PppNextOption(&Options, &Option)) {
    switch (Option.Type) {
    case kOptionMru:
      if (Option.Length == 4) {
        Lcp->PeerMru = ByteReaderU16Be(&Option.Value);
      }
      break;
    case kOptionAuth:
      CheckAuthOption(Ppp, &Option);
      break;
    case kOptionMagic:
      // Our own number coming back may mean a looped-back link.
      if (Option.Length == 6 && ByteReaderU32Be(&Option.Value) == Lcp->MagicNumber) {
        NakMagic(Lcp);
      }
      break;
    case kOptionAccm:
    case kOptionPfc:
    case kOptionAcfc:
    case kOptionFcsAlternatives:
      break;
    default:
      (VOID) LcpCollect(Lcp, FALSE, Option.Bytes, Option.Length);
      break;
    }
  }
  if (Lcp->ReplyFlags & LCP_NAK_PENDING) {
    EFI_STATUS Status = LCP_Send_Nack(Ppp);
    Lcp->NakLength = 0;
    Lcp->RejectLength = 0;
    return Status == EFI_OUT_OF_RESOURCES ? Status : EFI_UNSUPPORTED;
  }
  if (Lcp->ReplyFlags & LCP_REJECT_PENDING) {
    EFI_STATUS Status = LCP_Send_Reject(Ppp);
    Lcp->RejectLength = 0;
    return Status == EFI_OUT_OF_RESOURCES ? Status : EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = LCP_Send_Ack(Ppp, Packet);
  return Status == EFI_OUT_OF_RESOURCES ? Status : EFI_SUCCESS;
}

/**
  The peer's Configure-Nak shapes the next request: a Nak'd MRU is taken
  when it is not 0 and no larger than the reply buffers (the MRU the block
  was made with, at most PPPoE's 1492); a Nak'd Magic-Number is taken, or
  replaced by a fresh one when it is 0 or our own (a looped-back link
  would show ours). Options we never offer are left out. The dispatch drops
  a Nak whose options do not walk, so every Nak is taken.
**/
EFI_STATUS LCP_Configure_Nak_Check(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length) {
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  Lcp->ReplyFlags = 0;
  UINT16 Mru = Lcp->Mru;
  UINT32 Magic = Lcp->MagicNumber;
  BYTE_READER Options = PppOptionsReader(Packet, Length);
  PPP_OPTION Option;
  while (PppNextOption(&Options, &Option)) {
    if (Option.Type == kOptionMru && Option.Length == 4) {
      UINT16 Suggested = ByteReaderU16Be(&Option.Value);
      if (Suggested != 0 && Suggested <= Lcp->ReplyBufferSize) {
        Mru = Suggested;
      }
    } else if (Option.Type == kOptionMagic && Option.Length == 6 && Lcp->MagicNumber != 0) {
      UINT32 Suggested = ByteReaderU32Be(&Option.Value);
      Magic = Suggested == 0 || Suggested == Lcp->MagicNumber ? FreshMagic(Lcp->MagicNumber)
                                                              : Suggested;
    }
  }
  Lcp->Mru = Mru;
  Lcp->MagicNumber = Magic;
  return EFI_SUCCESS;
}

/**
  The peer's Configure-Reject drops the rejected options from the next
  request. A Reject that names an option we did not send, or with another
  value, is not an answer to our request: it changes nothing.
**/
EFI_STATUS LCP_Configure_Reject_Check(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length) {
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  Lcp->ReplyFlags = 0;
  BOOLEAN DropMru = FALSE;
  BOOLEAN DropMagic = FALSE;
  BOOLEAN Ours = TRUE;
  BYTE_READER Options = PppOptionsReader(Packet, Length);
  PPP_OPTION Option;
  while (Ours && PppNextOption(&Options, &Option)) {
    if (Option.Type == kOptionMru && Option.Length == 4 && Lcp->MruOption != 0 &&
        ByteReaderU16Be(&Option.Value) == Lcp->Mru) {
      DropMru = TRUE;
    } else if (Option.Type == kOptionMagic && Option.Length == 6 && Lcp->MagicNumber != 0 &&
               ByteReaderU32Be(&Option.Value) == Lcp->MagicNumber) {
      DropMagic = TRUE;
    } else {
      Ours = FALSE;
    }
  }
  if (!Ours) {
    NetDebugPrint(u"Configure-Reject of options not sent\n");
    return EFI_INVALID_PARAMETER;
  }
  if (DropMru) {
    Lcp->MruOption = 0;
  }
  if (DropMagic) {
    Lcp->MagicNumber = 0;
  }
  return EFI_SUCCESS;
}

/// A Configure-Nak or -Reject of our request: TRUE when it was taken (every
/// Nak; a Reject of options we sent), and every negotiating state then sends
/// the next request.
BOOLEAN LcpTakeAnswer(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length) {
  EFI_STATUS Status = PppLcp(Ppp)->ReceivedCode == PppConfigureNak
                          ? LCP_Configure_Nak_Check(Ppp, Packet, Length)
                          : LCP_Configure_Reject_Check(Ppp, Packet, Length);
  return Status == EFI_SUCCESS;
}

/// Codes that every negotiating state answers alike.
BOOLEAN CommonCode(PPP_CONTROL *Ppp, const UINT8 *Packet) {
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  switch (Lcp->ReceivedCode) {
  case PppCodeReject:
    LcpSetState(Ppp, PppStopped);
    return TRUE;
  case PppEchoRequest:
    (VOID) LCP_Send_Echo_Reply(Ppp, Packet);
    return TRUE;
  case PppDiscardRequest:
    Lcp->DiscardedCounter++;
    return TRUE;
  default:
    return FALSE;
  }
}

VOID LcpReqSent(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length) {
  NetDebugPrint(u"LCP Req Sent State\n");
  if (CommonCode(Ppp, Packet)) {
    return;
  }
  switch (PppLcp(Ppp)->ReceivedCode) {
  case PppConfigureRequest:
    if (LCP_Configure_Req_Check(Ppp, Packet, Length) == EFI_SUCCESS) {
      LcpSetState(Ppp, PppAckSent);
    }
    break;
  case PppConfigureAck:
    LcpSetState(Ppp, PppAckRcvd);
    break;
  case PppConfigureNak:
  case PppConfigureReject:
    if (LcpTakeAnswer(Ppp, Packet, Length)) {
      (VOID) LCP_Send_Config_Req(Ppp);
    }
    break;
  case PppTerminateRequest:
    (VOID) LCP_Send_Terminate_Ack(Ppp, Packet);
    break;
  case PppTerminateAck:
    break;
  default:
    (VOID) LCP_Send_Code_Reject(Ppp, Packet);
    break;
  }
}

VOID LcpAckRcvd(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length) {
  NetDebugPrint(u"LCP Ack Rcvd State\n");
  if (CommonCode(Ppp, Packet)) {
    return;
  }
  switch (PppLcp(Ppp)->ReceivedCode) {
  case PppConfigureRequest:
    if (LCP_Configure_Req_Check(Ppp, Packet, Length) != EFI_UNSUPPORTED) {
      LcpSetState(Ppp, PppOpened);
    }
    break;
  case PppConfigureAck:
    (VOID) LCP_Send_Config_Req(Ppp);
    LcpSetState(Ppp, PppReqSent);
    break;
  case PppConfigureNak:
  case PppConfigureReject:
    if (LcpTakeAnswer(Ppp, Packet, Length)) {
      (VOID) LCP_Send_Config_Req(Ppp);
      LcpSetState(Ppp, PppReqSent);
    }
    break;
  case PppTerminateRequest:
    if (LCP_Send_Terminate_Ack(Ppp, Packet) == EFI_SUCCESS) {
      LcpSetState(Ppp, PppReqSent);
    }
    break;
  case PppTerminateAck:
    LcpSetState(Ppp, PppReqSent);
    break;
  default:
    (VOID) LCP_Send_Code_Reject(Ppp, Packet);
    break;
  }
}

VOID LcpAckSent(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length) {
  NetDebugPrint(u"LCP Ack Sent State\n");
  if (CommonCode(Ppp, Packet)) {
    return;
  }
  switch (PppLcp(Ppp)->ReceivedCode) {
  case PppConfigureRequest:
    if (LCP_Configure_Req_Check(Ppp, Packet, Length) != EFI_SUCCESS) {
      LcpSetState(Ppp, PppReqSent);
    }
    break;
  case PppConfigureAck:
    LcpSetState(Ppp, PppOpened);
    NetDebugPrint(u"Set LCPCurrentState to OPEND\n");
    break;
  case PppConfigureNak:
  case PppConfigureReject:
    if (LcpTakeAnswer(Ppp, Packet, Length)) {
      (VOID) LCP_Send_Config_Req(Ppp);
    }
    break;
  case PppTerminateRequest:
    if (LCP_Send_Terminate_Ack(Ppp, Packet) == EFI_SUCCESS) {
      LcpSetState(Ppp, PppReqSent);
    }
    break;
  case PppTerminateAck:
    break;
  default:
    (VOID) LCP_Send_Code_Reject(Ppp, Packet);
    break;
  }
}

VOID LcpOpened(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length) {
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  NetDebugPrint(u"LCP Open State\n");
  NetDebugPrint(u"received LCP code is %d\n", Lcp->ReceivedCode);
  switch (Lcp->ReceivedCode) {
  case PppConfigureRequest: {
    if (EFI_ERROR(LCP_Send_Config_Req(Ppp))) {
      break;
    }
    EFI_STATUS Status = LCP_Configure_Req_Check(Ppp, Packet, Length);
    if (Status == EFI_UNSUPPORTED) {
      LcpSetState(Ppp, PppReqSent);
    } else if (Status != EFI_OUT_OF_RESOURCES) {
      LcpSetState(Ppp, PppAckSent);
    }
    break;
  }
  case PppConfigureAck:
  case PppTerminateAck:
    if (LCP_Send_Config_Req(Ppp) == EFI_SUCCESS) {
      LcpSetState(Ppp, PppReqSent);
    }
    break;
  case PppConfigureNak:
  case PppConfigureReject:
    if (LcpTakeAnswer(Ppp, Packet, Length) && LCP_Send_Config_Req(Ppp) == EFI_SUCCESS) {
      LcpSetState(Ppp, PppReqSent);
    }
    break;
  case PppTerminateRequest:
    LcpSetState(Ppp, PppStopping);
    (VOID) LCP_Send_Terminate_Ack(Ppp, Packet);
    break;
  case PppCodeReject:
    if (LCP_Send_Terminate_Req(Ppp) == EFI_SUCCESS) {
      LcpSetState(Ppp, PppStopping);
    }
    break;
  case PppEchoRequest:
    (VOID) LCP_Send_Echo_Reply(Ppp, Packet);
    break;
  case PppEchoReply:
    Lcp->EchoCounter = 0;
    break;
  case PppDiscardRequest:
    Lcp->DiscardedCounter++;
    break;
  default:
    (VOID) LCP_Send_Code_Reject(Ppp, Packet);
    break;
  }
}

/// Closing (4) and Stopping (5) differ only in where Terminate-Ack and Code-Reject lead.
VOID LcpEnding(PPP_CONTROL *Ppp, const UINT8 *Packet, BOOLEAN Stopping) {
  NetDebugPrint(Stopping ? u"LCP Stopping State\n" : u"LCP Closing State\n");
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  switch (Lcp->ReceivedCode) {
  case PppConfigureRequest:
  case PppConfigureAck:
  case PppConfigureNak:
  case PppConfigureReject:
  case PppEchoRequest:
  case PppDiscardRequest:
    Lcp->DiscardedCounter++;
    break;
  case PppTerminateRequest:
    if (LCP_Send_Terminate_Ack(Ppp, Packet) == EFI_SUCCESS && Stopping) {
      LcpSetState(Ppp, PppStarting);
    }
    break;
  case PppTerminateAck:
  case PppCodeReject:
    LcpSetState(Ppp, Stopping ? PppStopped : PppClosed);
    break;
  default:
    (VOID) LCP_Send_Code_Reject(Ppp, Packet);
    break;
  }
}

VOID LcpClosing(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length) {
  (VOID) Length;
  LcpEnding(Ppp, Packet, FALSE);
}

VOID LcpStopping(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length) {
  (VOID) Length;
  LcpEnding(Ppp, Packet, TRUE);
}

const PPP_STATE_ROW kLcpStates[] = {{PppStarting, nullptr},     {PppClosed, nullptr},
                                    {PppStopped, nullptr},      {PppClosing, LcpClosing},
                                    {PppStopping, LcpStopping}, {PppReqSent, LcpReqSent},
                                    {PppAckRcvd, LcpAckRcvd},   {PppAckSent, LcpAckSent},
                                    {PppOpened, LcpOpened},     {255, nullptr}};

} // namespace

EFI_STATUS LcpCollect(LCP_BLOCK *Lcp, BOOLEAN Nak, const UINT8 *Option, UINT16 Length) {
  UINT16 *Used = Nak ? &Lcp->NakLength : &Lcp->RejectLength;
  UINT8 *Buffer = Nak ? Lcp->NakBuffer : Lcp->RejectBuffer;
  // A reply carries its header too; the buffer holds what fits one.
  if ((UINT32)*Used + Length + 4 > Lcp->ReplyBufferSize) {
    return EFI_BUFFER_TOO_SMALL;
  }
  CopyMem(Buffer + *Used, Option, Length);
  *Used = (UINT16)(*Used + Length);
  Lcp->ReplyFlags |= Nak ? LCP_NAK_PENDING : LCP_REJECT_PENDING;
  return EFI_SUCCESS;
}

BYTE_READER PppOptionsReader(const UINT8 *Packet, UINT16 Length) {
  BYTE_READER Options = ByteReaderInit(Packet, Length);
  (VOID) ByteReaderSkip(&Options, 4);
  return Options;
}

BOOLEAN PppNextOption(BYTE_READER *Options, PPP_OPTION *Option) {
  if (ByteReaderRemaining(Options) == 0) {
    return FALSE;
  }
  UINT8 Length = ByteReaderPeek(Options, 1);
  if (Length < 2) {
    ByteReaderFail(Options);
    return FALSE;
  }
  BYTE_READER Whole = ByteReaderSub(Options, Length);
  Option->Bytes = Whole.Data;
  Option->Type = ByteReaderU8(&Whole);
  Option->Length = ByteReaderU8(&Whole);
  Option->Value = ByteReaderSub(&Whole, (UINTN)Length - 2);
  return ByteReaderOk(Options);
}

BOOLEAN PppOptionsValid(const UINT8 *Packet, UINT16 Length) {
  BYTE_READER Options = PppOptionsReader(Packet, Length);
  PPP_OPTION Option;
  while (PppNextOption(&Options, &Option)) {
  }
  return ByteReaderOk(&Options);
}

EFI_STATUS LCP_Send_Config_Req(PPP_CONTROL *Ppp) {
  NetDebugPrint(u"LCP Send Config Req\n");
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  UINT8 Options[10];
  UINT16 Used = 0;
  if (Lcp->MruOption != 0) {
    Options[Used++] = kOptionMru;
    Options[Used++] = 4;
    PppPut16(Options + Used, Lcp->Mru);
    Used += 2;
  }
  // The stored number, in network order: the one the loop-back check and
  // the Echo-Reply compare with.
  if (Lcp->MagicNumber != 0) {
    Options[Used++] = kOptionMagic;
    Options[Used++] = 6;
    Put32(Options + Used, Lcp->MagicNumber);
    Used += 4;
  }
  // The one place the length is taken: from the options a Nak or Reject left on.
  Lcp->RequestLength = (UINT16)(Used + 4);
  UINT8 *Frame = PPPOE_Alloc_PPP_Frame(Ppp, Lcp->RequestLength, PPP_PROTOCOL_LCP);
  if (Frame == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Packet = PacketOf(Frame);
  Packet[0] = PppConfigureRequest;
  Packet[1] = PppNextIdentifier(Ppp);
  PppPut16(Packet + 2, Lcp->RequestLength);
  CopyMem(Packet + 4, Options, Used);
  Ppp->RestartTicks = 0;
  return PPPOE_Send_Frame(Ppp->Service, Frame);
}

EFI_STATUS LCP_Send_Ack(PPP_CONTROL *Ppp, const UINT8 *Packet) {
  NetDebugPrint(u"LCP Send ACK Message\n");
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  return SendReply(Ppp, PppConfigureAck, Packet + 4, (UINT16)(Lcp->ReceivedLength - 4));
}

EFI_STATUS LCP_Send_Nack(PPP_CONTROL *Ppp) {
  NetDebugPrint(u"LCP Send NACK Message\n");
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  return SendReply(Ppp, PppConfigureNak, Lcp->NakBuffer, Lcp->NakLength);
}

EFI_STATUS LCP_Send_Reject(PPP_CONTROL *Ppp) {
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  return SendReply(Ppp, PppConfigureReject, Lcp->RejectBuffer, Lcp->RejectLength);
}

EFI_STATUS LCP_Send_Terminate_Req(PPP_CONTROL *Ppp) {
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  UINT16 Size = Lcp->RequestLength > 4 ? Lcp->RequestLength : 4;
  UINT8 *Frame = PPPOE_Alloc_PPP_Frame(Ppp, Size, PPP_PROTOCOL_LCP);
  if (Frame == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Packet = PacketOf(Frame);
  Packet[0] = PppTerminateRequest;
  Packet[1] = PppNextIdentifier(Ppp);
  PppPut16(Packet + 2, 4);
  return PPPOE_Send_Frame(Ppp->Service, Frame);
}

EFI_STATUS LCP_Send_Terminate_Ack(PPP_CONTROL *Ppp, const UINT8 *Packet) {
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  EFI_STATUS Status =
      SendReply(Ppp, PppTerminateAck, Packet + 4, (UINT16)(Lcp->ReceivedLength - 4));
  Ppp->Phase = Lcp->ReceivedProtocol == PPP_PROTOCOL_IPCP ? PppPhaseIpcp : PppPhaseLcp;
  return Status;
}

EFI_STATUS LCP_Send_Code_Reject(PPP_CONTROL *Ppp, const UINT8 *Packet) {
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  UINT16 Copy = Lcp->ReceivedLength;
  UINT16 Room = ReplyRoom(Ppp, 4);
  return SendReply(Ppp, PppCodeReject, Packet, Copy < Room ? Copy : Room);
}

EFI_STATUS LCP_Send_Protocol_Reject(PPP_CONTROL *Ppp, const UINT8 *Frame, UINT16 PppLength) {
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  UINT16 Room = ReplyRoom(Ppp, 6);
  UINT16 Copy = PppLength < Room ? PppLength : Room;
  UINT16 Length = (UINT16)(Copy + 6);
  UINT8 *Reply = PPPOE_Alloc_PPP_Frame(Ppp, Length, PPP_PROTOCOL_LCP);
  if (Reply == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Packet = PacketOf(Reply);
  Packet[0] = PppProtocolReject;
  Packet[1] = Lcp->ReceiveIdentifier;
  PppPut16(Packet + 2, Length);
  CopyMem(Packet + 4, Frame + PPP_PROTOCOL_OFFSET, 2);
  CopyMem(Packet + 6, Frame + PPP_CODE_OFFSET, Copy);
  return PPPOE_Send_Frame(Ppp->Service, Reply);
}

EFI_STATUS LCP_Send_Echo_Reply(PPP_CONTROL *Ppp, const UINT8 *Packet) {
  NetDebugPrint(u"LCP Send Echo Reply\n");
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  UINT16 Length = Lcp->ReceivedLength;
  if (Length < 8) {
    // No room for the magic number: not an Echo-Request at all.
    return EFI_INVALID_PARAMETER;
  }
  UINT8 *Frame = PPPOE_Alloc_PPP_Frame(Ppp, Length, PPP_PROTOCOL_LCP);
  if (Frame == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  BYTE_READER Request = ByteReaderInit(Packet, Length);
  (VOID) ByteReaderSkip(&Request, 8);
  UINT8 *Reply = PacketOf(Frame);
  Reply[0] = PppEchoReply;
  Reply[1] = Lcp->ReceiveIdentifier;
  PppPut16(Reply + 2, Length);
  Put32(Reply + 4, Lcp->MagicNumber);
  ByteReaderCopy(&Request, Reply + 8, (UINTN)Length - 8);
  return PPPOE_Send_Frame(Ppp->Service, Frame);
}

VOID PppDispatch(PPP_CONTROL *Ppp, UINT16 Protocol, const PPP_STATE_ROW *Rows, UINT16 State,
                 BOOLEAN OptionsValid, const UINT8 *Packet, UINT16 Length) {
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  BYTE_READER Header = ByteReaderInit(Packet, Length);
  Lcp->ReceivedProtocol = Protocol;
  Lcp->ReceivedCode = ByteReaderU8(&Header);
  Lcp->ReceiveIdentifier = ByteReaderU8(&Header);
  Lcp->ReceivedLength = Length;
  UINT8 Code = Lcp->ReceivedCode;
  if (Code >= PppConfigureRequest && Code <= PppConfigureReject && !OptionsValid) {
    NetDebugPrint(u"Options do not fit the packet\n");
    return;
  }
  for (const PPP_STATE_ROW *Row = Rows; Row->State != 255; Row++) {
    if (Row->State == State) {
      if (Row->Handler != nullptr) {
        Row->Handler(Ppp, Packet, Length);
      }
      return;
    }
  }
}

VOID PPP_LCP_Interpret(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length) {
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  NetDebugPrint(u"LCPCurrentState = %x\n", Lcp->LCPCurrentState);
  NetDebugPrint(u"PPP_LCP_Interpret\n");
  PppDispatch(Ppp, PPP_PROTOCOL_LCP, kLcpStates, Lcp->LCPCurrentState,
              PppOptionsValid(Packet, Length), Packet, Length);
}
