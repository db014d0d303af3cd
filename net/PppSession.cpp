/** @file
  PPP session control: the control block with its protocol entries, the
  phases of Session (LCP, PAP or CHAP, IPCP), the dispatch of received PPP
  packets, the output step of each phase and the restart timer that sends a
  request again when its answer was lost.
**/
#include "net/Pppoe.h"

#include "engine/SupportLib.h"
#include "net/Dns.h"
#include "net/NetDebug.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"

namespace {

/// A Session wait ends after 60 ticks of the 0.5-second timer.
constexpr UINT32 kWaitTicks = 60;

// Describes one protocol entry for PPPEnvironmentInit: its four-character tag, the phase number by
// which PppFindBlock finds it, and the size of the block to allocate.
struct ENTRY_SHAPE {
  const char *Tag;
  UINT16 Index;
  UINTN BlockSize;
};

// LCP has to stay first: PPPEnvironmentInit stores the LCP block's pointer in the entries made
// after it, and they would get NULL if another protocol came earlier.
constexpr ENTRY_SHAPE kEntries[4] = {{"PLCP", PppPhaseLcp, sizeof(LCP_BLOCK)},
                                     {"PPAP", PppPhasePap, sizeof(PAP_BLOCK)},
                                     {"CHAP", PppPhaseChap, sizeof(CHAP_BLOCK)},
                                     {"IPCP", PppPhaseIpcp, sizeof(IPCP_BLOCK)}};

VOID InitLcp(LCP_BLOCK *Lcp, const PPPOE_CONFIG_DATA *Config) {
  // The configured MRU counts when its option is on and it is not zero; otherwise 1492 is used,
  // which is Ethernet's 1500 bytes less 6 for the PPPoE header and 2 for the PPP protocol.
  Lcp->Mru = Config->MruOption != 0 && Config->Mru != 0 ? Config->Mru : 1492;
  Lcp->CurrentProtocol = PPP_PROTOCOL_LCP;
  Lcp->MagicNumber = RandomFromTime();
  Lcp->AuthProtocol = PPP_PROTOCOL_PAP;
  Lcp->AccmOption = Config->AccmOption;
  Lcp->MruOption = Config->MruOption;
}

// Fills both authentication blocks, since the method is not known until LCP has negotiated it.
// Each length is bounded to one less than its configuration array.
VOID InitAuth(PAP_BLOCK *Pap, CHAP_BLOCK *Chap, const PPPOE_CONFIG_DATA *Config) {
  UINT8 Name = PppBoundedLength(Config->Login_Name, sizeof(Config->Login_Name) - 1);
  UINT8 Password = PppBoundedLength(Config->Login_Password, sizeof(Config->Login_Password) - 1);
  // The PAP block holds 32 bytes of each; a longer one is refused before
  // anything is sent (the lengths keep the truth for that check).
  Pap->LoginNameLength = Name;
  Pap->PasswordLength = Password;
  // The copy is cut at PPP_PAP_SECRET_MAX while the length is not. A length of 35 stores 32 bytes
  // and keeps 35, which makes PAP_Send_Authentication return EFI_INVALID_PARAMETER.
  CopyMem(Pap->LoginName, Config->Login_Name,
          Name < PPP_PAP_SECRET_MAX ? Name : PPP_PAP_SECRET_MAX);
  CopyMem(Pap->Password, Config->Login_Password,
          Password < PPP_PAP_SECRET_MAX ? Password : PPP_PAP_SECRET_MAX);
  Chap->LoginNameLength = Name;
  Chap->PasswordLength = Password;
  // CHAP takes both strings uncut, so its arrays must hold at least as many bytes as the bounds
  // above allow. Enlarging the configuration arrays means enlarging these as well.
  CopyMem(Chap->LoginName, Config->Login_Name, Name);
  CopyMem(Chap->Password, Config->Login_Password, Password);
}

VOID InitIpcp(IPCP_BLOCK *Ipcp, const PPPOE_CONFIG_DATA *Config) {
  Ipcp->PrimaryDnsOn = 1;
  Ipcp->SecondaryDnsOn = 1;
  CopyMem(Ipcp->RequestedAddress, Config->RequestedAddress, 4);
  CopyMem(Ipcp->PrimaryDns, Config->PrimaryDns, 4);
  CopyMem(Ipcp->SecondaryDns, Config->SecondaryDns, 4);
}

/// Why a Session wait ended early, or EFI_SUCCESS while it may go on.
EFI_STATUS WaitVerdict(PPPOE_SERVICE *Service, UINT32 StartTicks) {
  if (Service->Result == PppoeResultTerminated || Service->PPPOEState != PppoeSession) {
    NetDebugPrint(u"PPPoE session ended by the peer\n");
    return EFI_UNSUPPORTED;
  }
  // The unsigned difference stays right when the tick counter wraps: a start of 0xFFFFFFF0 and a
  // current value of 0x2C give 60, which ends the wait after 30 seconds.
  if (Service->SessionTicks - StartTicks >= kWaitTicks) {
    NetDebugPrint(u"PPP wait timed out\n");
    return EFI_TIMEOUT;
  }
  return EFI_SUCCESS;
}

/// Ends Session: the credentials are wiped on every way out.
EFI_STATUS EndSession(PPPOE_SERVICE *Service, EFI_STATUS Status, const CHAR16 *Message) {
  if (Message != nullptr) {
    NetDebugPrint(Message);
  }
  PppWipeCredentials(Service->Ppp, Service->ConfigPtr);
  return Status;
}

// The loop merely polls: the state is advanced by the receive and timer notifications that
// interrupt it. A timeout, a termination by the peer and an LCP failure all come back as
// EFI_UNSUPPORTED.
EFI_STATUS WaitLcpOpened(PPPOE_SERVICE *Service) {
  UINT32 Start = Service->SessionTicks;
  LCP_BLOCK *Lcp = PppLcp(Service->Ppp);
  while (Lcp->LCPCurrentState != PppOpened) {
    if (Service->Result == PppoeResultLcpFail || EFI_ERROR(WaitVerdict(Service, Start))) {
      return EFI_UNSUPPORTED;
    }
    PppDelay();
  }
  return EFI_SUCCESS;
}

// Sends nothing itself, because in CHAP the peer speaks first. PPP_CHAP_Interpret answers the
// challenge from the receive notification, and this function waits until the peer's Success has
// started IPCP.
EFI_STATUS RunChap(PPPOE_SERVICE *Service) {
  PPP_CONTROL *Ppp = Service->Ppp;
  NetDebugPrint(u"!!PPP CHAP Configure Request!!\n");
  Service->ConfigPtr->CurrentProtocol = PPP_PROTOCOL_CHAP;
  Ppp->Phase = PppPhaseChap;
  UINT32 Start = Service->SessionTicks;
  IPCP_BLOCK *Ipcp = PppIpcp(Ppp);
  // Success moves IPCP to Req-Sent; the peer's IPCP request may already
  // have taken it on to Ack-Sent by the time this loop looks.
  while (Ipcp->IPCPCurrentState < PppReqSent) {
    // A Failure packet left this state behind. It is tested before the general verdict so that a
    // refusal is reported as a CHAP failure and not as a timeout.
    if (PppChap(Ppp)->State == CHAP_STATE_REFUSED) {
      Service->Result = PppoeResultChapFail;
      NetDebugPrint(u"CHAP_FAIL\n");
      return EFI_INVALID_PARAMETER;
    }
    if (EFI_ERROR(WaitVerdict(Service, Start))) {
      NetDebugPrint(u"LCP_FAIL\n");
      return EFI_UNSUPPORTED;
    }
    PppDelay();
  }
  return EFI_SUCCESS;
}

EFI_STATUS RunPap(PPPOE_SERVICE *Service) {
  PPP_CONTROL *Ppp = Service->Ppp;
  PAP_BLOCK *Pap = PppPap(Ppp);
  NetDebugPrint(u"!!PPP PAP Configure Request!!\n");
  Service->ConfigPtr->CurrentProtocol = PPP_PROTOCOL_PAP;
  Pap->Protocol = PPP_PROTOCOL_PAP;
  Pap->RequestLength = (UINT16)(Pap->LoginNameLength + Pap->PasswordLength + 6);
  // The phase has to change before CheckPPPOutput, which chooses the request to send by it.
  // Clearing the restart count gives PAP its full number of resends, whatever LCP used up.
  Ppp->Phase = PppPhasePap;
  Ppp->Restarts = 0;
  Ppp->RestartTicks = 0;
  EFI_STATUS Status = CheckPPPOutput(Ppp, 0);
  // Just this status ends the phase at once: LCP is not open or a credential is too long. When the
  // pool ran out, the PAP state is still set to 1 and the restart timer tries again.
  if (Status == EFI_INVALID_PARAMETER) {
    NetDebugPrint(u"PAP_FAIL\n");
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Start = Service->SessionTicks;
  IPCP_BLOCK *Ipcp = PppIpcp(Ppp);
  // The Authenticate-Ack moves IPCP to Req-Sent; the peer's IPCP request
  // acknowledged then takes it to Ack-Sent or, after our own was acked, Opened.
  while (Ipcp->IPCPCurrentState < PppReqSent) {
    if (Pap->State == 3) {
      Service->Result = PppoeResultPapFail;
      NetDebugPrint(u"PAP_FAIL\n");
      return EFI_INVALID_PARAMETER;
    }
    // PppoeResultLcpFail also stands for a PAP request that used up its restarts, since
    // PppRestartTick then stops LCP.
    if (Service->Result == PppoeResultLcpFail || EFI_ERROR(WaitVerdict(Service, Start))) {
      NetDebugPrint(u"LCP_FAIL\n");
      return EFI_UNSUPPORTED;
    }
    PppDelay();
  }
  return EFI_SUCCESS;
}

// Sends the first IPCP request and waits for Opened; Req-Sent, which ended the authentication
// wait, is not enough here. The negotiated addresses go to the caller and to gNetShared.
EFI_STATUS RunIpcp(PPPOE_SERVICE *Service, UINT8 *LocalAddress, UINT8 *DnsAddress) {
  PPP_CONTROL *Ppp = Service->Ppp;
  IPCP_BLOCK *Ipcp = PppIpcp(Ppp);
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  NetDebugPrint(u"!!PPP IPCP Configure Request!!\n");
  Service->ConfigPtr->CurrentProtocol = PPP_PROTOCOL_IPCP;
  Lcp->CurrentProtocol = PPP_PROTOCOL_IPCP;
  Ppp->Phase = PppPhaseIpcp;
  Ppp->Restarts = 0;
  Ppp->RestartTicks = 0;
  (VOID) CheckPPPOutput(Ppp, 0);
  UINT32 Start = Service->SessionTicks;
  while (Ipcp->IPCPCurrentState != PppOpened) {
    if (Service->Result == PppoeResultIpcpFail || Service->Result == PppoeResultLcpFail ||
        EFI_ERROR(WaitVerdict(Service, Start))) {
      NetDebugPrint(u"IPCP_FAIL\n");
      return EFI_UNSUPPORTED;
    }
    PppDelay();
  }
  CopyMem(LocalAddress, Ipcp->LocalAddress, 4);
  CopyMem(DnsAddress, Ipcp->PrimaryDns, 4);
  CopyMem(gNetShared.PppoeLocalAddress, Ipcp->LocalAddress, 4);
  CopyMem(gNetShared.PppoeDnsAddress, Ipcp->PrimaryDns, 4);
  NetDebugPrint(u"!!PPP Connect IpConfig!!\n");
  // Publishing comes after the addresses were copied out, so when it fails the caller gets the
  // error although both output buffers are already filled.
  EFI_STATUS Status =
      PublishPppoeData(Service->Ac->OwnMac, Service->Ac->AcMac, Service->Ac->SessionId);
  if (EFI_ERROR(Status)) {
    NetDebugPrint(u"Init_MnpConfig = %r\n", Status);
  }
  return Status;
}

} // namespace

// Walks the entry list and returns NULL when the index is absent, as it is before
// PPPEnvironmentInit and after PPPEnvironmentFree. Many callers of the typed accessors below use
// the result untested and therefore need a complete environment.
VOID *PppFindBlock(PPP_CONTROL *Ppp, UINT16 Index) {
  for (PPP_ENTRY *Entry = Ppp->Entries; Entry != nullptr; Entry = Entry->Next) {
    if (Entry->Index == Index) {
      return Entry->Block;
    }
  }
  return nullptr;
}

LCP_BLOCK *PppLcp(PPP_CONTROL *Ppp) {
  return static_cast<LCP_BLOCK *>(PppFindBlock(Ppp, PppPhaseLcp));
}
PAP_BLOCK *PppPap(PPP_CONTROL *Ppp) {
  return static_cast<PAP_BLOCK *>(PppFindBlock(Ppp, PppPhasePap));
}
CHAP_BLOCK *PppChap(PPP_CONTROL *Ppp) {
  return static_cast<CHAP_BLOCK *>(PppFindBlock(Ppp, PppPhaseChap));
}
IPCP_BLOCK *PppIpcp(PPP_CONTROL *Ppp) {
  return static_cast<IPCP_BLOCK *>(PppFindBlock(Ppp, PppPhaseIpcp));
}

UINT8 PppNextIdentifier(PPP_CONTROL *Ppp) {
  // The increment comes first, so a new control block's first packet carries 1. PppRestartTick
  // relies on that: 0 tells it that no request has been sent yet.
  return ++Ppp->Identifier;
}

// Builds the entry list in the order of kEntries and then fills the blocks from Config. On failure
// nothing of it stays allocated; the caller still owns Ppp itself.
EFI_STATUS PPPEnvironmentInit(PPP_CONTROL *Ppp, PPPOE_CONFIG_DATA *Config) {
  NetDebugPrint(u"PPP Environment Init\n");
  PPP_ENTRY **Link = &Ppp->Entries;
  LCP_BLOCK *Lcp = nullptr;
  for (const ENTRY_SHAPE &Shape : kEntries) {
    auto *Entry = static_cast<PPP_ENTRY *>(MemAllocZeroed(sizeof(PPP_ENTRY)));
    // The block is allocated only when its entry was, so the one NULL test below covers both
    // failures.
    VOID *Block = Entry != nullptr ? MemAllocZeroed(Shape.BlockSize) : nullptr;
    if (Block == nullptr) {
      // The new entry is not linked yet, and PPPEnvironmentFree would not reach it; it has to be
      // freed separately.
      FreeAndNull(&Entry);
      PPPEnvironmentFree(Ppp);
      NetDebugPrint(u"EFI OUT OF RESOURCES\n");
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem(Entry->Tag, Shape.Tag, 4);
    Entry->Index = Shape.Index;
    Entry->Block = Block;
    // NULL for the LCP entry itself, the LCP block for the three that follow.
    Entry->Lcp = Lcp;
    if (Shape.Index == PppPhaseLcp) {
      Lcp = static_cast<LCP_BLOCK *>(Block);
    }
    *Link = Entry;
    Link = &Entry->Next;
  }
  InitLcp(Lcp, Config);
  // Both reply buffers are sized by the MRU chosen in InitLcp, so that call must come first: with
  // the default configuration each gets 1492 bytes.
  Lcp->ReplyBufferSize = Lcp->Mru;
  Lcp->NakBuffer = static_cast<UINT8 *>(MemAllocZeroed(Lcp->ReplyBufferSize));
  Lcp->RejectBuffer = static_cast<UINT8 *>(MemAllocZeroed(Lcp->ReplyBufferSize));
  if (Lcp->NakBuffer == nullptr || Lcp->RejectBuffer == nullptr) {
    PPPEnvironmentFree(Ppp);
    NetDebugPrint(u"EFI OUT OF RESOURCES\n");
    return EFI_OUT_OF_RESOURCES;
  }
  InitAuth(PppPap(Ppp), PppChap(Ppp), Config);
  InitIpcp(PppIpcp(Ppp), Config);
  return EFI_SUCCESS;
}

// Either argument may be NULL, which lets the release path wipe the blocks without touching the
// caller's configuration.
VOID PppWipeCredentials(PPP_CONTROL *Ppp, PPPOE_CONFIG_DATA *Config) {
  if (Ppp != nullptr) {
    if (PAP_BLOCK *Pap = PppPap(Ppp)) {
      // Clearing the whole block also resets the PAP state to 0, so PppRestartTick no longer sees
      // a request waiting and cannot resend one with blank credentials.
      SecureZeroMem(Pap, sizeof(*Pap));
    }
    if (CHAP_BLOCK *Chap = PppChap(Ppp)) {
      // The CHAP state is carried over the wipe, so a recorded refusal remains readable.
      UINT16 State = Chap->State;
      SecureZeroMem(Chap, sizeof(*Chap));
      Chap->State = State;
    }
  }
  if (Config != nullptr) {
    SecureZeroMem(Config->Login_Name, sizeof(Config->Login_Name));
    SecureZeroMem(Config->Login_Password, sizeof(Config->Login_Password));
    Config->LoginNameLength = 0;
    Config->PasswordLength = 0;
  }
}

// Works on a partly built list too, as PPPEnvironmentInit needs on failure. The credentials are
// wiped while their blocks can still be found, and the reply buffers go before the LCP block that
// points to them.
VOID PPPEnvironmentFree(PPP_CONTROL *Ppp) {
  PppWipeCredentials(Ppp, nullptr);
  if (LCP_BLOCK *Lcp = PppLcp(Ppp)) {
    FreeAndNull(&Lcp->NakBuffer);
    FreeAndNull(&Lcp->RejectBuffer);
  }
  PPP_ENTRY *Entry = Ppp->Entries;
  while (Entry != nullptr) {
    // The link is read before its entry is freed.
    PPP_ENTRY *Next = Entry->Next;
    FreeAndNull(&Entry->Block);
    FreeAndNull(&Entry);
    Entry = Next;
  }
  Ppp->Entries = nullptr;
}

VOID PppAuthenticated(PPP_CONTROL *Ppp) {
  NetDebugPrint(u"Authentication Success\n");
  // A peer may challenge again mid-session, and a resent Authenticate-Request
  // may draw a second Ack: IPCP already under way keeps its state.
  if (IpcpStart(Ppp)) {
    NetDebugPrint(u"IPCP CurrentState set to REQ_SENT\n");
  }
}

BOOLEAN IpcpStart(PPP_CONTROL *Ppp) {
  // The comparison relies on the order of the state values: everything from Req-Sent on counts as
  // started, Opened included. A second success message therefore cannot throw an opened IPCP back.
  if (PppIpcp(Ppp)->IPCPCurrentState >= PppReqSent) {
    return FALSE;
  }
  IpcpSetState(Ppp, PppReqSent);
  return TRUE;
}

VOID IpcpSetState(PPP_CONTROL *Ppp, UINT8 NewState) {
  IPCP_BLOCK *Ipcp = PppIpcp(Ppp);
  Ipcp->IPCPCurrentState = NewState;
  // The state is stored on each call, but the log line appears only when it differs from the last
  // one logged.
  if (Ppp->LoggedIpcpState != NewState) {
    Ppp->LoggedIpcpState = NewState;
    NetDebugPrint(u"IPCP CurrentState = %d\n", NewState);
  }
}

// Runs the phases in their fixed order: LCP, the authentication that LCP agreed on, IPCP.
// PPPOEDiscovery must have reached the session state first, otherwise EFI_NOT_READY is returned
// and the credentials are left in place.
EFI_STATUS EFIAPI PPPOESession(VELK_PPPOE_PROTOCOL *This, PPPOE_SERVICE *Service,
                               UINT8 *LocalAddress, UINT8 *DnsAddress) {
  (VOID) This;
  NetDebugPrint(u"PPPOE Session Phase start\n");
  if (Service == nullptr || LocalAddress == nullptr || DnsAddress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Service->PPPOEState != PppoeSession) {
    return EFI_NOT_READY;
  }
  PPP_CONTROL *Ppp = Service->Ppp;
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  NetDebugPrint(u"!!PPP LCP Configure Request!!\n");
  Service->ConfigPtr->CurrentProtocol = PPP_PROTOCOL_LCP;
  Lcp->CurrentProtocol = PPP_PROTOCOL_LCP;
  (VOID) CheckPPPOutput(Ppp, PppConfigureRequest);
  if (EFI_ERROR(WaitLcpOpened(Service))) {
    return EndSession(Service, EFI_UNSUPPORTED, u"LCP_FAIL\n");
  }
  EFI_STATUS Status = EFI_SUCCESS;
  // The selection is read after LCP opened, because the negotiation settles it: 1 runs CHAP, 2
  // runs PAP, and another value goes straight on to IPCP.
  if (Ppp->AuthSelection == 1) {
    Status = RunChap(Service);
  } else if (Ppp->AuthSelection == 2) {
    Status = RunPap(Service);
  }
  if (EFI_ERROR(Status)) {
    return EndSession(Service, Status, nullptr);
  }
  Status = RunIpcp(Service, LocalAddress, DnsAddress);
  return EndSession(Service, Status, nullptr);
}

VOID PPP_Input(PPP_CONTROL *Ppp, UINT8 *Frame, UINTN Size) {
  // PPPoE checked the payload length against the frame; the PPP packet's
  // own length must fit inside it, or the packet is dropped.
  BYTE_READER Reader = ByteReaderInit(Frame, Size);
  if (!ByteReaderSkip(&Reader, PPP_PROTOCOL_OFFSET) || ByteReaderRemaining(&Reader) == 0) {
    return;
  }
  // With a compressed protocol field IPv4 is the single byte 0x21, while the full form starts with
  // 0x00. The test must come before the two-byte read, which would take the first IP byte as part
  // of the number.
  if (ByteReaderPeek(&Reader, 0) == 0x21) {
    Ppp->ReceivedProtocol = PPP_PROTOCOL_IPV4;
    return;
  }
  if (ByteReaderRemaining(&Reader) < PPP_DATA_OFFSET - PPP_PROTOCOL_OFFSET) {
    NetDebugPrint(u"PPP packet too short\n");
    return;
  }
  UINT16 Protocol = ByteReaderU16Be(&Reader);
  Ppp->ReceivedProtocol = Protocol;
  if (Protocol == PPP_PROTOCOL_IPV4) {
    return;
  }
  // The header is read through a copy, so Reader still stands at the code byte and Length is
  // compared with the entire packet. With 20 bytes left, a Length of 24 is dropped, while 12 is
  // accepted and the 8 bytes behind it are ignored.
  BYTE_READER Header = Reader;
  (VOID) ByteReaderU8(&Header);
  UINT8 Identifier = ByteReaderU8(&Header);
  UINT16 Length = ByteReaderU16Be(&Header);
  if (Length < 4 || Length > ByteReaderRemaining(&Reader)) {
    NetDebugPrint(u"PPP packet length %d does not fit the frame\n", Length);
    return;
  }
  const UINT8 *Packet = ByteReaderBytes(&Reader, Length);
  switch (Protocol) {
  case PPP_PROTOCOL_IPCP:
    PPP_NCP_IP_Interpret(Ppp, Packet, Length);
    break;
  case PPP_PROTOCOL_LCP:
    PPP_LCP_Interpret(Ppp, Packet, Length);
    break;
  case PPP_PROTOCOL_PAP:
    PPP_PAP_Interpret(Ppp, Packet, Length);
    break;
  case PPP_PROTOCOL_CHAP:
    PPP_CHAP_Interpret(Ppp, Packet, Length);
    break;
  // An unknown protocol is answered with a Protocol-Reject that gets the frame from its start, not
  // just the packet, because the rejected protocol number lies before the code byte.
  default: {
    LCP_BLOCK *Lcp = PppLcp(Ppp);
    Lcp->ReceiveIdentifier = Identifier;
    (VOID) LCP_Send_Protocol_Reject(Ppp, Frame, (UINT16)(Size - PPP_CODE_OFFSET));
    break;
  }
  }
}

EFI_STATUS PPP_LCP_Output(PPP_CONTROL *Ppp, UINT8 Code) {
  switch (Code) {
  case PppConfigureRequest:
    NetDebugPrint(u"PPP LCP Configure Request\n");
    return LCP_Send_Config_Req(Ppp);
  case PppTerminateRequest:
    NetDebugPrint(u"PPP LCP Send Terminate Req\n");
    return LCP_Send_Terminate_Req(Ppp);
  default:
    // Echo-Requests are not sent: the client does not probe the link.
    return EFI_SUCCESS;
  }
}

// Sends the request that belongs to the current phase; Code matters in the LCP phase alone. The
// later phases need an open LCP and otherwise return EFI_INVALID_PARAMETER, which RunPap takes as
// a failed authentication.
EFI_STATUS CheckPPPOutput(PPP_CONTROL *Ppp, UINT8 Code) {
  NetDebugPrint(u"Check PPP Output\n");
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  BOOLEAN Opened = Lcp->LCPCurrentState == PppOpened;
  switch (Ppp->Phase) {
  case PppPhaseLcp:
    // PPPOE_Receive_PADS sets LcpOutputEnabled together with Req-Sent, and that flag is what lets
    // the first Configure-Request out in this state.
    if (Lcp->LCPCurrentState == PppClosed || Opened || Ppp->LcpOutputEnabled != 0) {
      return PPP_LCP_Output(Ppp, Code);
    }
    return EFI_SUCCESS;
  case PppPhasePap: {
    if (!Opened) {
      return EFI_INVALID_PARAMETER;
    }
    PAP_BLOCK *Pap = PppPap(Ppp);
    EFI_STATUS Status = PAP_Send_Authentication(Ppp, Pap);
    if (Status == EFI_INVALID_PARAMETER) {
      return Status;
    }
    // State 1 arms the resend in PppRestartTick. It is set even when the frame could not be sent
    // for lack of memory, so a later tick can make up for it.
    Pap->State = 1;
    return Status;
  }
  case PppPhaseChap:
    return Opened ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
  case PppPhaseIpcp:
    return Opened ? NCP_IP_Send_Config_Req(Ppp, PppIpcp(Ppp)) : EFI_INVALID_PARAMETER;
  default:
    return EFI_INVALID_PARAMETER;
  }
}

// Called by PPPOE_Timer twice a second while a session exists. SessionTicks advances before any
// early return because the Session waits measure their timeout with it.
VOID PppRestartTick(PPP_CONTROL *Ppp) {
  PPPOE_SERVICE *Service = Ppp->Service;
  Service->SessionTicks++;
  LCP_BLOCK *Lcp = PppLcp(Ppp);
  IPCP_BLOCK *Ipcp = PppIpcp(Ppp);
  PAP_BLOCK *Pap = PppPap(Ppp);
  // Which request waits for its answer: LCP's until it opens, PAP's until
  // the Authenticate-Ack, IPCP's until it opens.
  BOOLEAN LcpWaits = Lcp->LCPCurrentState >= PppReqSent && Lcp->LCPCurrentState <= PppAckSent;
  BOOLEAN PapWaits =
      Ppp->Phase == PppPhasePap && Pap->State == 1 && Ipcp->IPCPCurrentState < PppReqSent;
  BOOLEAN IpcpWaits = Ppp->Phase == PppPhaseIpcp && Ipcp->IPCPCurrentState >= PppReqSent &&
                      Ipcp->IPCPCurrentState <= PppAckSent;
  // With no request outstanding the interval is cleared, so the next request starts with a full
  // one.
  if (!LcpWaits && !PapWaits && !IpcpWaits) {
    Ppp->RestartTicks = 0;
    return;
  }
  // Nothing goes out before Session sent the first request of the phase.
  if (LcpWaits && Ppp->Identifier == 0) {
    return;
  }
  if (++Ppp->RestartTicks < PPP_RESTART_TICKS) {
    return;
  }
  Ppp->RestartTicks = 0;
  // Giving up is expressed as a state: PPPOE_Timer sees Stopped in the same tick and sets the
  // result that ends the Session wait. A PAP request that ran out stops LCP, which RunPap reports
  // as LCP_FAIL.
  if (Ppp->Restarts >= PPP_MAX_RESTARTS) {
    NetDebugPrint(u"PPP restart limit reached\n");
    if (IpcpWaits) {
      IpcpSetState(Ppp, PppStopped);
    } else {
      Lcp->LCPCurrentState = PppStopped;
    }
    return;
  }
  Ppp->Restarts++;
  if (LcpWaits) {
    NetDebugPrint(u"LCP request sent again\n");
    // The resent request carries a new identifier, so the acknowledgement already received belongs
    // to an older one and the peer must acknowledge again.
    if (Lcp->LCPCurrentState == PppAckRcvd) {
      Lcp->LCPCurrentState = PppReqSent;
    }
    (VOID) LCP_Send_Config_Req(Ppp);
  } else if (PapWaits) {
    NetDebugPrint(u"PAP request sent again\n");
    (VOID) PAP_Send_Authentication(Ppp, Pap);
  } else {
    NetDebugPrint(u"IPCP request sent again\n");
    // As for LCP, an acknowledgement of the earlier request does not count for the new one.
    if (Ipcp->IPCPCurrentState == PppAckRcvd) {
      IpcpSetState(Ppp, PppReqSent);
    }
    (VOID) NCP_IP_Send_Config_Req(Ppp, Ipcp);
  }
}
