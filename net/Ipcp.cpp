/** @file
  IPCP: the client's address and DNS servers. The same table form as LCP;
  the received packet's protocol, identifier and length, the Nak and Reject
  buffers and the reply builders are LCP's.
**/
#include "net/Pppoe.h"

#include "engine/SupportLib.h"
#include "net/NetDebug.h"
#include "platform/Memory.h"

namespace {

// The IPCP configuration options this client handles. Every other type goes into the Reject when
// it arrives in a Configure-Request, for example 130, the primary NBNS address.
constexpr UINT8 NCP_IP_ADDRESS = 3;
constexpr UINT8 NCP_PRIMARY_DNS_ADDRESS = 129;
constexpr UINT8 NCP_SECONDARY_DNS_ADDRESS = 131;

BOOLEAN IsAddressOption(UINT8 Type) {
  return Type == NCP_IP_ADDRESS || Type == NCP_PRIMARY_DNS_ADDRESS ||
         Type == NCP_SECONDARY_DNS_ADDRESS;
}

BOOLEAN IsZero(const UINT8 *Address) {
  return (Address[0] | Address[1] | Address[2] | Address[3]) == 0;
}

/// Options walk cleanly and every address option is 6 bytes long.
BOOLEAN IpcpOptionsValid(const UINT8 *Packet, UINT16 Length) {
  BYTE_READER Options = PppOptionsReader(Packet, Length);
  PPP_OPTION Option;
  while (PppNextOption(&Options, &Option)) {
    // Type, length and four address bytes make 6. Checking this before dispatch lets the handlers
    // read four bytes without a length test of their own; an address option of length 4 fails the
    // whole packet.
    if (IsAddressOption(Option.Type) && Option.Length != 6) {
      return FALSE;
    }
  }
  // The loop ends both at the clean end of the options and at a malformed one; only the reader's
  // state tells the two apart.
  return ByteReaderOk(&Options);
}

/// The address of an address option (checked 6 bytes long on arrival).
const UINT8 *AddressOf(PPP_OPTION *Option) {
  return ByteReaderBytes(&Option->Value, 4);
}

// Ends IPCP and the link under it together. Neither state table has a handler for PppStopped, so
// later packets of both protocols are dropped until the state changes.
VOID StopBoth(PPP_CONTROL *Ppp) {
  IpcpSetState(Ppp, PppStopped);
  PppLcp(Ppp)->LCPCurrentState = PppStopped;
}

/// Sends the collected Reject and clears it: EFI_UNSUPPORTED, or the send's
/// allocation failure.
EFI_STATUS SendCollectedReject(PPP_CONTROL *Ppp) {
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  EFI_STATUS Status = LCP_Send_Reject(Ppp);
  // The buffer is shared with LCP, so the collected options must not leak into a later reply.
  Lcp->RejectLength = 0;
  // Callers read EFI_UNSUPPORTED as "not acknowledged", so a send that fails for another reason
  // than memory still gives it.
  return Status == EFI_OUT_OF_RESOURCES ? Status : EFI_UNSUPPORTED;
}

// Answers the peer's Configure-Request in one pass over its options: a Reject if at least one
// option was collected for it, otherwise an Ack of the whole packet. It never sends a Nak.
// EFI_SUCCESS means acknowledged, EFI_UNSUPPORTED rejected and EFI_OUT_OF_RESOURCES that no reply
// could be built. Addresses are stored as they are met, so they stay even when another option
// causes a Reject.
EFI_STATUS NCP_Configure_Req_Check(PPP_CONTROL *Ppp, IPCP_BLOCK *Ipcp, const UINT8 *Packet,
                                   UINT16 Length) {
  NetDebugPrint(u"NCP_Configure_Req_Check\n");
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  Lcp->NakLength = 0;
  Lcp->RejectLength = 0;
  Ipcp->ReplyFlags = 0;
  BYTE_READER Options = PppOptionsReader(Packet, Length);
  PPP_OPTION Option;
  while (PppNextOption(&Options, &Option)) {
    // Null for other types; the code below reads Address only in the address cases or once Target
    // is set.
    const UINT8 *Address = IsAddressOption(Option.Type) ? AddressOf(&Option) : nullptr;
    UINT8 *Target = nullptr;
    switch (Option.Type) {
    case NCP_IP_ADDRESS:
      NetDebugPrint(u"PPPoE NCP_IP_ADDRESS IP = %d.%d.%d.%d\n", Address[0], Address[1], Address[2],
                    Address[3]);
      if (IsZero(Address)) {
        Lcp->DiscardedCounter++;
      } else {
        CopyMem(Ipcp->LocalAddress, Address, 4);
      }
      // Goes to the next option past the collecting step below, so an IP-Address option is never
      // rejected here.
      continue;
    case NCP_PRIMARY_DNS_ADDRESS:
      NetDebugPrint(u"PPPoE NCP_PRIMARY_DNS_ADDRESS IP = %d.%d.%d.%d\n", Address[0], Address[1],
                    Address[2], Address[3]);
      Target = Ipcp->PrimaryDns;
      break;
    case NCP_SECONDARY_DNS_ADDRESS:
      NetDebugPrint(u"PPPoE NCP_SECONDARY_DNS_ADDRESS IP = %d.%d.%d.%d\n", Address[0], Address[1],
                    Address[2], Address[3]);
      Target = Ipcp->SecondaryDns;
      break;
    default:
      break;
    }
    // A DNS server is stored only when its address is not zero. A zero one, like an unknown type,
    // which leaves Target null, goes into the Reject as the whole option with its type and length
    // bytes. The flag is set only if the option fitted the buffer.
    if (Target != nullptr && !IsZero(Address)) {
      CopyMem(Target, Address, 4);
    } else if (LcpCollect(Lcp, FALSE, Option.Bytes, Option.Length) == EFI_SUCCESS) {
      Ipcp->ReplyFlags |= IPCP_REJECT_PENDING;
    }
  }
  if (Ipcp->ReplyFlags & IPCP_REJECT_PENDING) {
    return SendCollectedReject(Ppp);
  }
  // The Ack repeats the packet's options under the protocol, identifier and length that
  // PppDispatch stored in the LCP block, so this works only while that packet is being handled.
  EFI_STATUS Status = LCP_Send_Ack(Ppp, Packet);
  return Status == EFI_OUT_OF_RESOURCES ? Status : EFI_SUCCESS;
}

// Takes the peer's suggested addresses, zero included, as the values of our next
// Configure-Request. It sends no request itself: the state handlers do that, and most of them only
// when this does not return EFI_UNSUPPORTED.
EFI_STATUS NCP_Configure_Nak_Check(PPP_CONTROL *Ppp, IPCP_BLOCK *Ipcp, const UINT8 *Packet,
                                   UINT16 Length) {
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  Ipcp->ReplyFlags = 0;
  Lcp->RejectLength = 0;
  BYTE_READER Options = PppOptionsReader(Packet, Length);
  PPP_OPTION Option;
  while (PppNextOption(&Options, &Option)) {
    switch (Option.Type) {
    case NCP_IP_ADDRESS:
      CopyMem(Ipcp->LocalAddress, AddressOf(&Option), 4);
      break;
    case NCP_PRIMARY_DNS_ADDRESS:
      CopyMem(Ipcp->PrimaryDns, AddressOf(&Option), 4);
      break;
    case NCP_SECONDARY_DNS_ADDRESS:
      CopyMem(Ipcp->SecondaryDns, AddressOf(&Option), 4);
      break;
    default:
      if (LcpCollect(Lcp, FALSE, Option.Bytes, Option.Length) == EFI_SUCCESS) {
        Ipcp->ReplyFlags |= IPCP_REJECT_PENDING;
      }
      break;
    }
  }
  if (Ipcp->ReplyFlags & IPCP_REJECT_PENDING) {
    return SendCollectedReject(Ppp);
  }
  return EFI_SUCCESS;
}

// A rejected DNS option is switched off, which makes the next request 6 bytes shorter. A rejected
// IP-Address cannot be left out, so it alone gives EFI_UNSUPPORTED. All options are still walked,
// so DNS options after the address are switched off too.
EFI_STATUS NCP_IP_Configure_Reject_Check(PPP_CONTROL *Ppp, IPCP_BLOCK *Ipcp, const UINT8 *Packet,
                                         UINT16 Length) {
  NetDebugPrint(u"NCP_IP_Configure_Reject_Check\n");
  NetDebugPrint(u"(LCP_PACKET *)PacketBuffer)->Identifier = %x\n", PppLcp(Ppp)->ReceiveIdentifier);
  NetDebugPrint(u"LCPService->ReceiveIdentifier = %x\n", PppLcp(Ppp)->ReceiveIdentifier);
  NetDebugPrint(u"[NCP_IP_Configure_Reject_Check] ALLTypeLength = %x\n", Length - 4);
  EFI_STATUS Status = EFI_SUCCESS;
  BYTE_READER Options = PppOptionsReader(Packet, Length);
  PPP_OPTION Option;
  while (PppNextOption(&Options, &Option)) {
    switch (Option.Type) {
    case NCP_IP_ADDRESS:
      NetDebugPrint(u"IP-Address rejected\n");
      Status = EFI_UNSUPPORTED;
      break;
    case NCP_PRIMARY_DNS_ADDRESS:
      NetDebugPrint(u"Primary DNS rejected\n");
      Ipcp->PrimaryDnsOn = 0;
      break;
    case NCP_SECONDARY_DNS_ADDRESS:
      NetDebugPrint(u"Secondary DNS rejected\n");
      Ipcp->SecondaryDnsOn = 0;
      break;
    default:
      NetDebugPrint(u"Option %d rejected\n", Option.Type);
      break;
    }
  }
  NetDebugPrint(u"[NCP_IP_Configure_Reject_Check] Status = %x\n", Status);
  return Status;
}

// The send status is dropped: the handlers change state whether or not the request went out.
VOID SendCr(PPP_CONTROL *Ppp, IPCP_BLOCK *Ipcp) {
  (VOID) NCP_IP_Send_Config_Req(Ppp, Ipcp);
}

// Our request is out and neither side has acknowledged. Acknowledging the peer leads to
// PppAckSent, its Ack to PppAckRcvd; PppOpened needs both, in either order.
VOID IpcpReqSent(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length) {
  IPCP_BLOCK *Ipcp = PppIpcp(Ppp);
  NetDebugPrint(u"NCP_IP_Req_Sent_State\n");
  switch (PppLcp(Ppp)->ReceivedCode) {
  case PppConfigureRequest:
    if (NCP_Configure_Req_Check(Ppp, Ipcp, Packet, Length) == EFI_SUCCESS) {
      IpcpSetState(Ppp, PppAckSent);
    }
    break;
  case PppConfigureAck:
    IpcpSetState(Ppp, PppAckRcvd);
    break;
  case PppConfigureNak:
    if (NCP_Configure_Nak_Check(Ppp, Ipcp, Packet, Length) == EFI_SUCCESS) {
      SendCr(Ppp, Ipcp);
    }
    break;
  case PppConfigureReject:
    if (NCP_IP_Configure_Reject_Check(Ppp, Ipcp, Packet, Length) == EFI_UNSUPPORTED) {
      StopBoth(Ppp);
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

// The peer has accepted our request, so acknowledging its own opens IPCP. Any new request from us
// voids the Ack already received and leads back to PppReqSent.
VOID IpcpAckRcvd(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length) {
  IPCP_BLOCK *Ipcp = PppIpcp(Ppp);
  switch (PppLcp(Ppp)->ReceivedCode) {
  case PppConfigureRequest:
    if (NCP_Configure_Req_Check(Ppp, Ipcp, Packet, Length) == EFI_SUCCESS) {
      IpcpSetState(Ppp, PppOpened);
    }
    break;
  case PppConfigureAck:
    // A second Ack is not expected here, so negotiation starts over with a new request.
    SendCr(Ppp, Ipcp);
    IpcpSetState(Ppp, PppReqSent);
    break;
  case PppConfigureNak:
    if (NCP_Configure_Nak_Check(Ppp, Ipcp, Packet, Length) == EFI_SUCCESS) {
      SendCr(Ppp, Ipcp);
      IpcpSetState(Ppp, PppReqSent);
    }
    break;
  case PppConfigureReject:
    if (NCP_IP_Configure_Reject_Check(Ppp, Ipcp, Packet, Length) == EFI_UNSUPPORTED) {
      StopBoth(Ppp);
    } else {
      IpcpSetState(Ppp, PppReqSent);
    }
    break;
  case PppTerminateRequest:
    (VOID) LCP_Send_Terminate_Ack(Ppp, Packet);
    IpcpSetState(Ppp, PppReqSent);
    break;
  case PppTerminateAck:
    IpcpSetState(Ppp, PppReqSent);
    break;
  default:
    (VOID) LCP_Send_Code_Reject(Ppp, Packet);
    break;
  }
}

// We have accepted the peer's request and wait for its Ack of ours. A Nak only changes our side,
// so a new request goes out and the state stays.
VOID IpcpAckSent(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length) {
  IPCP_BLOCK *Ipcp = PppIpcp(Ppp);
  NetDebugPrint(u"NCP_IP_Ack_Sent_State\n");
  switch (PppLcp(Ppp)->ReceivedCode) {
  case PppConfigureRequest:
    if (NCP_Configure_Req_Check(Ppp, Ipcp, Packet, Length) == EFI_UNSUPPORTED) {
      // Rejecting a newer request voids the Ack we sent for the earlier one.
      IpcpSetState(Ppp, PppReqSent);
    }
    break;
  case PppConfigureAck:
    IpcpSetState(Ppp, PppOpened);
    NetDebugPrint(u"IPCP Current State = OPENED\n");
    break;
  case PppConfigureNak:
    if (NCP_Configure_Nak_Check(Ppp, Ipcp, Packet, Length) != EFI_UNSUPPORTED) {
      SendCr(Ppp, Ipcp);
    }
    break;
  case PppConfigureReject:
    if (NCP_IP_Configure_Reject_Check(Ppp, Ipcp, Packet, Length) == EFI_UNSUPPORTED) {
      StopBoth(Ppp);
    }
    break;
  case PppTerminateRequest:
    (VOID) LCP_Send_Terminate_Ack(Ppp, Packet);
    IpcpSetState(Ppp, PppReqSent);
    break;
  case PppTerminateAck:
    break;
  default:
    (VOID) LCP_Send_Code_Reject(Ppp, Packet);
    break;
  }
}

// Configure packets arriving after the opening start the negotiation again, so IPCP leaves
// PppOpened and sends its own request anew.
VOID IpcpOpened(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length) {
  IPCP_BLOCK *Ipcp = PppIpcp(Ppp);
  switch (PppLcp(Ppp)->ReceivedCode) {
  case PppConfigureRequest:
    SendCr(Ppp, Ipcp);
    // Our request went out just above, so acknowledging the peer's gives PppAckSent, and rejecting
    // it leaves only our request pending.
    IpcpSetState(Ppp, NCP_Configure_Req_Check(Ppp, Ipcp, Packet, Length) == EFI_UNSUPPORTED
                          ? PppReqSent
                          : PppAckSent);
    break;
  case PppConfigureAck:
  case PppTerminateAck:
    SendCr(Ppp, Ipcp);
    IpcpSetState(Ppp, PppReqSent);
    break;
  case PppConfigureNak:
    (VOID) NCP_Configure_Nak_Check(Ppp, Ipcp, Packet, Length);
    SendCr(Ppp, Ipcp);
    IpcpSetState(Ppp, PppReqSent);
    break;
  case PppConfigureReject:
    // Without an address the connection is of no use. The Terminate-Request is built as an LCP
    // packet, so it asks to end the link and not just IPCP; the state changes only if it was sent.
    if (NCP_IP_Configure_Reject_Check(Ppp, Ipcp, Packet, Length) == EFI_UNSUPPORTED &&
        LCP_Send_Terminate_Req(Ppp) == EFI_SUCCESS) {
      IpcpSetState(Ppp, PppStopping);
    }
    break;
  case PppTerminateRequest:
    // Set before the Ack, so IPCP is stopping even if the Ack cannot be sent.
    IpcpSetState(Ppp, PppStopping);
    (VOID) LCP_Send_Terminate_Ack(Ppp, Packet);
    break;
  default:
    (VOID) LCP_Send_Code_Reject(Ppp, Packet);
    break;
  }
}

VOID IpcpStopping(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length) {
  IPCP_BLOCK *Ipcp = PppIpcp(Ppp);
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  switch (PppLcp(Ppp)->ReceivedCode) {
  case PppConfigureRequest:
  case PppConfigureAck:
  case PppConfigureNak:
  case PppEchoReply:
    // Packets of the negotiation being ended are only counted.
    Lcp->DiscardedCounter++;
    break;
  case PppConfigureReject:
    if (NCP_IP_Configure_Reject_Check(Ppp, Ipcp, Packet, Length) != EFI_UNSUPPORTED) {
      StopBoth(Ppp);
    }
    break;
  case PppTerminateAck:
    StopBoth(Ppp);
    break;
  case PppTerminateRequest:
    (VOID) LCP_Send_Terminate_Ack(Ppp, Packet);
    // The peer is ending too, so both protocols go back to PppStarting, where received packets
    // have no handler.
    IpcpSetState(Ppp, PppStarting);
    Lcp->LCPCurrentState = PppStarting;
    break;
  default:
    (VOID) LCP_Send_Code_Reject(Ppp, Packet);
    break;
  }
}

// The rows PppDispatch searches. A null handler drops the packet silently, and the 255 row must
// stay last because it is what ends the search.
const PPP_STATE_ROW kIpcpStates[] = {{PppInitial, nullptr},
                                     {PppStarting, nullptr},
                                     {PppClosed, nullptr},
                                     {PppStopped, nullptr},
                                     {PppClosing, nullptr},
                                     {PppStopping, IpcpStopping},
                                     {PppReqSent, IpcpReqSent},
                                     {PppAckRcvd, IpcpAckRcvd},
                                     {PppAckSent, IpcpAckSent},
                                     {PppOpened, IpcpOpened},
                                     {255, nullptr}};

} // namespace

// 10 is the 4-byte header plus the 6-byte IP-Address option, which is always sent; each DNS option
// switched on adds 6, so the length is 10, 16 or 22. It must match what NCP_IP_Send_Config_Req
// writes, since the frame is allocated from it.
UINT16 IpcpRequestLength(const IPCP_BLOCK *Ipcp) {
  return (UINT16)(10 + (Ipcp->PrimaryDnsOn ? 6 : 0) + (Ipcp->SecondaryDnsOn ? 6 : 0));
}

// Builds the request from the block's current addresses and flags, which is how an earlier Nak or
// Reject takes effect.
EFI_STATUS NCP_IP_Send_Config_Req(PPP_CONTROL *Ppp, IPCP_BLOCK *Ipcp) {
  NetDebugPrint(u"NCP_IP_Send_Config_Req\n");
  UINT16 Length = IpcpRequestLength(Ipcp);
  UINT8 *Frame = PPPOE_Alloc_PPP_Frame(Ppp, Length, PPP_PROTOCOL_IPCP);
  if (Frame == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Packet = Frame + PPP_CODE_OFFSET;
  Packet[0] = PppConfigureRequest;
  Packet[1] = PppNextIdentifier(Ppp);
  PppPut16(Packet + 2, Length);
  // With both DNS options on, the options start at offsets 4, 10 and 16 and end at 22; one
  // switched off leaves no gap.
  UINT8 *At = Packet + 4;
  const struct {
    UINT8 Type;
    BOOLEAN On;
    const UINT8 *Address;
  } Options[3] = {{NCP_IP_ADDRESS, TRUE, Ipcp->LocalAddress},
                  {NCP_PRIMARY_DNS_ADDRESS, Ipcp->PrimaryDnsOn != 0, Ipcp->PrimaryDns},
                  {NCP_SECONDARY_DNS_ADDRESS, Ipcp->SecondaryDnsOn != 0, Ipcp->SecondaryDns}};
  for (const auto &Option : Options) {
    if (Option.On) {
      At[0] = Option.Type;
      At[1] = 6;
      CopyMem(At + 2, Option.Address, 4);
      At += 6;
    }
  }
  // The wait for an answer starts again with each request.
  Ppp->RestartTicks = 0;
  return PPPOE_Send_Frame(Ppp->Service, Frame);
}

VOID PPP_NCP_IP_Interpret(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length) {
  NetDebugPrint(u"PPP NCP IP Interpret\n");
  IPCP_BLOCK *Ipcp = PppIpcp(Ppp);
  // PppDispatch records code, identifier and length before it calls a handler, and the handlers
  // and reply builders rely on that. It heeds the option check only for the four Configure codes,
  // so a Terminate-Request may carry arbitrary data.
  PppDispatch(Ppp, PPP_PROTOCOL_IPCP, kIpcpStates, Ipcp->IPCPCurrentState,
              IpcpOptionsValid(Packet, Length), Packet, Length);
}
