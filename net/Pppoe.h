/** @file
  The PPPoE link and the PPP that runs inside its session: the service
  record, the PPP control block with its LCP, PAP, CHAP and IPCP blocks, and
  the functions the files of the link share (and the tests and fuzz targets
  drive directly).

  Event functions (frame receive, transmit done, the 0.5-second timer) run
  at TPL_CALLBACK and write the state words; Discovery and Session poll them
  on the caller's thread.
**/
#pragma once

#include "net/NetClient.h"
#include "platform/ByteReader.h"
#include "platform/uefi/Protocol/ManagedNetwork.h"
#include "platform/uefi/Protocol/ServiceBinding.h"

#define PPPOE_ETHER_DISCOVERY 0x8863
#define PPPOE_ETHER_SESSION 0x8864

#define PPPOE_CODE_PADI 0x09
#define PPPOE_CODE_PADO 0x07
#define PPPOE_CODE_PADR 0x19
#define PPPOE_CODE_PADS 0x65
#define PPPOE_CODE_PADT 0xA7

#define PPPOE_TAG_END 0x0000
#define PPPOE_TAG_SERVICE_NAME 0x0101
#define PPPOE_TAG_AC_NAME 0x0102
#define PPPOE_TAG_HOST_UNIQ 0x0103
#define PPPOE_TAG_AC_COOKIE 0x0104
#define PPPOE_TAG_SERVICE_NAME_ERROR 0x0201
#define PPPOE_TAG_AC_SYSTEM_ERROR 0x0202
#define PPPOE_TAG_GENERIC_ERROR 0x0203

/// Ethernet header plus the PPPoE header.
#define PPPOE_HEADER_SIZE 20
/// The largest PPPoE payload on a 1500-byte Ethernet MTU.
#define PPPOE_MAX_PAYLOAD 1484

#define PPP_PROTOCOL_IPV4 0x0021
#define PPP_PROTOCOL_IPCP 0x8021
#define PPP_PROTOCOL_LCP 0xC021
#define PPP_PROTOCOL_PAP 0xC023
#define PPP_PROTOCOL_CHAP 0xC223

/// Frame offsets of a PPP packet inside a session frame.
#define PPP_PROTOCOL_OFFSET 20
#define PPP_CODE_OFFSET 22
#define PPP_ID_OFFSET 23
#define PPP_LENGTH_OFFSET 24
#define PPP_DATA_OFFSET 26

enum PPPOE_STATE : UINT16 {
  PppoeIdle = 0,
  PppoePadiSent = 1,
  PppoePadrSent = 2,
  PppoeSession = 3,
  PppoeEndedByPeer = 4,
};

/// What the waiting operations watch.
enum PPPOE_RESULT : UINT16 {
  PppoeResultNone = 0,
  PppoeResultTerminated = 1,
  PppoeResultLcpFail = 2,
  PppoeResultPapFail = 3,
  PppoeResultChapFail = 4,
  PppoeResultIpcpFail = 5,
};

/// RFC 1661's automaton states, shared by LCP and IPCP.
enum PPP_STATE : UINT16 {
  PppInitial = 0,
  PppStarting = 1,
  PppClosed = 2,
  PppStopped = 3,
  PppClosing = 4,
  PppStopping = 5,
  PppReqSent = 6,
  PppAckRcvd = 7,
  PppAckSent = 8,
  PppOpened = 9,
};

enum PPP_CODE : UINT8 {
  PppConfigureRequest = 1,
  PppConfigureAck = 2,
  PppConfigureNak = 3,
  PppConfigureReject = 4,
  PppTerminateRequest = 5,
  PppTerminateAck = 6,
  PppCodeReject = 7,
  PppProtocolReject = 8,
  PppEchoRequest = 9,
  PppEchoReply = 10,
  PppDiscardRequest = 11,
};

enum PPP_PHASE : UINT16 {
  PppPhaseNone = 0,
  PppPhaseLcp = 1,
  PppPhasePap = 2,
  PppPhaseChap = 3,
  PppPhaseIpcp = 4,
};

/// Requests are sent again every six timer ticks (3 s), at most ten times.
#define PPP_RESTART_TICKS 6
#define PPP_MAX_RESTARTS 10

/// The longest login name or password the PAP block holds.
#define PPP_PAP_SECRET_MAX 32

/// LCP reply flags.
#define LCP_REJECT_PENDING 0x01
#define LCP_NAK_PENDING 0x02

typedef struct {
  UINT8 ReplyFlags;
  UINT16 LCPCurrentState;
  UINT16 Mru;
  UINT16 NakLength;
  UINT16 RejectLength;
  UINT16 EchoCounter;
  UINT16 DiscardedCounter;
  UINT16 CurrentProtocol;
  /// The length of the Configure-Request: set from its options each time one is built.
  UINT16 RequestLength;
  UINT16 PeerMru;
  UINT16 ReceivedProtocol;
  UINT16 ReceivedLength;
  UINT8 ReceiveIdentifier;
  /// The code of the packet being handled, read with its identifier.
  UINT8 ReceivedCode;
  /// Bytes of each reply buffer: the MRU the block was made with, the most
  /// a Nak'd MRU may be.
  UINT16 ReplyBufferSize;
  UINT32 MagicNumber;
  UINT32 Accm;
  UINT16 AuthProtocol;
  UINT8 PfcOption;
  UINT8 AcfcOption;
  UINT8 AccmOption;
  UINT8 MruOption;
  UINT8 *NakBuffer;
  UINT8 *RejectBuffer;
} LCP_BLOCK;

typedef struct {
  UINT8 State; ///< 0 idle, 1 Authenticate-Request sent, 3 refused
  UINT8 LoginNameLength;
  UINT8 PasswordLength;
  UINT16 RequestLength;
  UINT16 Protocol;
  UINT8 LoginName[PPP_PAP_SECRET_MAX];
  UINT8 Password[PPP_PAP_SECRET_MAX];
} PAP_BLOCK;

#define CHAP_STATE_REFUSED 4

typedef struct {
  UINT16 State;
  UINT16 LoginNameLength;
  UINT16 PasswordLength;
  UINT8 LoginName[41];
  UINT8 Password[41];
} CHAP_BLOCK;

#define IPCP_REJECT_PENDING 0x01

typedef struct {
  UINT8 ReplyFlags;
  UINT8 PrimaryDnsOn;
  UINT8 SecondaryDnsOn;
  UINT8 IPCPCurrentState;
  UINT8 LocalAddress[4];
  UINT8 RequestedAddress[4];
  UINT8 PrimaryDns[4];
  UINT8 SecondaryDns[4];
} IPCP_BLOCK;

typedef struct _PPP_ENTRY {
  UINT8 Tag[4];
  UINT16 Index; ///< a PPP_PHASE number: 1 LCP, 2 PAP, 3 CHAP, 4 IPCP
  VOID *Block;
  LCP_BLOCK *Lcp; ///< NULL in the LCP entry itself
  struct _PPP_ENTRY *Next;
} PPP_ENTRY;

/// The access concentrator as discovery learned it.
typedef struct {
  UINT8 AcMac[6];
  UINT8 OwnMac[6];
  UINT8 SessionId[2]; ///< network byte order, as the PADS carried it
} PPPOE_AC;

typedef struct {
  UINT16 Phase;
  UINT16 LcpOutputEnabled;
  UINT16 Role;
  UINT16 ReceivedProtocol;
  PPP_ENTRY *Entries;
  PPPOE_AC *Ac;
  PPPOE_SERVICE *Service;
  /// Shared by every request the client originates: incremented before each.
  UINT8 Identifier;
  /// 1 CHAP, 2 PAP, 0 when the peer asked for none.
  UINT8 AuthSelection;
  /// Restart timer of the request the running phase waits on.
  UINT16 RestartTicks;
  UINT16 Restarts;
  /// The IPCP state last logged, so the log shows changes only.
  UINT8 LoggedIpcpState;
} PPP_CONTROL;

typedef struct _PPPOE_RECEIVE {
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Token;
  PPPOE_SERVICE *Service;
  VOID (*Handler)(EFI_STATUS EventStatus, PPPOE_SERVICE *Service);
} PPPOE_RECEIVE;

struct _PPPOE_SERVICE {
  EFI_SERVICE_BINDING_PROTOCOL *MnpServiceBinding;
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp;
  EFI_SERVICE_BINDING_PROTOCOL *IpServiceBinding;
  VOID *Ip;
  EFI_SIMPLE_NETWORK_MODE SnpMode;
  EFI_HANDLE IpChild;
  EFI_HANDLE MnpChild;
  EFI_HANDLE Controller;
  EFI_MANAGED_NETWORK_CONFIG_DATA MnpConfig;
  PPPOE_RECEIVE *Receive;
  EFI_EVENT Timer;
  UINT16 PPPOEState;
  UINT16 Result;
  UINT32 PPPOEHostUniq;
  PPPOE_AC *Ac;
  UINT8 *DiscoveryFrame;
  UINT32 SessionFrames;
  PPP_CONTROL *Ppp;
  PPPOE_CONFIG_DATA *ConfigPtr;
  EFI_EVENT_NOTIFY TimerFunction;
  /// Timer ticks in the session state: the clock of the Session waits.
  UINT32 SessionTicks;
  /// Set once "strange state" was logged.
  BOOLEAN StrangeStateLogged;
};

//
// ---- byte order --------------------------------------------------------------
//

inline UINT16 PppGet16(const UINT8 *Bytes) {
  return (UINT16)(Bytes[0] << 8 | Bytes[1]);
}
inline VOID PppPut16(UINT8 *Bytes, UINT16 Value) {
  Bytes[0] = (UINT8)(Value >> 8);
  Bytes[1] = (UINT8)Value;
}

inline BOOLEAN PppBytesEqual(const VOID *A, const VOID *B, UINTN Size) {
  const UINT8 *X = static_cast<const UINT8 *>(A);
  const UINT8 *Y = static_cast<const UINT8 *>(B);
  for (UINTN Index = 0; Index < Size; Index++) {
    if (X[Index] != Y[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

/// The length of a NUL-terminated field of at most Max characters.
inline UINT8 PppBoundedLength(const CHAR8 *Text, UINTN Max) {
  UINTN Length = 0;
  while (Length < Max && Text[Length] != 0) {
    Length++;
  }
  return (UINT8)Length;
}

//
// ---- PPPoE (Pppoe.cpp) -------------------------------------------------------
//

/**
  VELK_PPPOE_PROTOCOL PPPOEInit: the managed-network and IPv4 children, the
  PPP blocks and the 0.5-second timer on ControllerHandle.

  @retval EFI_SUCCESS           *Service is the new session.
  @retval EFI_ABORTED           ControllerHandle is NULL.
  @retval EFI_INVALID_PARAMETER This, Service or Config is NULL.
  @retval EFI_OUT_OF_RESOURCES  No pool.
  @return The failing step's status; whatever was made is released then.
**/
EFI_STATUS EFIAPI PPPOEInit(VELK_PPPOE_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                            PPPOE_SERVICE **Service, PPPOE_CONFIG_DATA *Config);

/**
  VELK_PPPOE_PROTOCOL Discovery: PADI, PADO, PADR, PADS.

  @retval EFI_SUCCESS          The session state was reached.
  @retval EFI_ALREADY_STARTED  The session was reached with a receive armed earlier.
  @retval EFI_UNSUPPORTED      Discovery failed (retries exceeded, Service-Name mismatch).
  @retval EFI_INVALID_PARAMETER Service is NULL.
  @return MNP Receive's failure to arm the receive.
**/
EFI_STATUS EFIAPI PPPOEDiscovery(VELK_PPPOE_PROTOCOL *This, PPPOE_SERVICE *Service);

/**
  VELK_PPPOE_PROTOCOL PPPOE_Stop: PADT, the discovery EtherType back, the
  receive cancelled, the timer closed and the credentials wiped.

  @retval EFI_SUCCESS           Stopped.
  @retval EFI_INVALID_PARAMETER Service is NULL.
  @return MNP Configure's failure (the rest is not undone then).
**/
EFI_STATUS EFIAPI PPPOE_Stop(VELK_PPPOE_PROTOCOL *This, PPPOE_SERVICE *Service);

/**
  Transmits one complete frame; the frame is freed when the transmit
  completes or fails.

  @retval EFI_SUCCESS           Handed to MNP.
  @retval EFI_OUT_OF_RESOURCES  No pool for the token; the frame is freed.
  @return MNP Transmit's failure; the frame is freed.
**/
EFI_STATUS PPPOE_Send_Frame(PPPOE_SERVICE *Service, UINT8 *Frame);

/**
  A zeroed session frame for a PPP packet of PacketLength bytes with the
  PPPoE header and the PPP protocol filled in.

  @return The frame (PPPOE_HEADER_SIZE + 2 + PacketLength bytes); NULL when
          no pool is left or the packet does not fit the payload limit.
**/
UINT8 *PPPOE_Alloc_PPP_Frame(PPP_CONTROL *Ppp, UINT16 PacketLength, UINT16 Protocol);

/// One received frame: Frame is a complete frame of Size bytes (header included).
VOID PPPOE_Receive_Discovery(PPPOE_SERVICE *Service, UINT8 *Frame, UINTN Size);
VOID PPPOE_Receive_Session(PPPOE_SERVICE *Service, UINT8 *Frame, UINTN Size);
/// The unload step: every live session is wiped and released.
VOID PppoeShutdown(EFI_HANDLE ImageHandle);
/// The 0.5-second tick: discovery retransmissions and the PPP restart timer.
VOID EFIAPI PPPOE_Timer(EFI_EVENT Event, VOID *Context);
/// Ends the session: PADT in the session state, then IDLE; the learned tags are freed.
VOID PPPOETerminate(PPPOE_SERVICE *Service);

/**
  Appends one tag to a discovery frame's payload.

  @retval EFI_SUCCESS  Appended.
  @retval EFI_ABORTED  It would take the payload past PPPOE_MAX_PAYLOAD.
**/
EFI_STATUS PPPOE_Add_Tag(UINT8 *Frame, UINT16 Type, const UINT8 *Value, UINT16 Length);
EFI_STATUS PPPOE_Send_PADI(PPPOE_SERVICE *Service);
EFI_STATUS PPPOE_Send_PADR(PPPOE_SERVICE *Service);
EFI_STATUS PPPOE_Send_PADT(PPPOE_SERVICE *Service);

//
// ---- PPP (PppSession.cpp, Lcp.cpp, Ipcp.cpp, PppAuth.cpp) ----------------------
//

/**
  Builds the PPP control block's entries and blocks from the configuration.

  @retval EFI_SUCCESS           Built.
  @retval EFI_OUT_OF_RESOURCES  No pool; nothing is left allocated.
**/
EFI_STATUS PPPEnvironmentInit(PPP_CONTROL *Ppp, PPPOE_CONFIG_DATA *Config);
/// Frees the entries and blocks, wiping the credentials first.
VOID PPPEnvironmentFree(PPP_CONTROL *Ppp);
/// Wipes the PAP and CHAP blocks and the credentials of the configuration.
VOID PppWipeCredentials(PPP_CONTROL *Ppp, PPPOE_CONFIG_DATA *Config);
/// The block of a protocol index (PPP_PHASE number); NULL when absent.
VOID *PppFindBlock(PPP_CONTROL *Ppp, UINT16 Index);
LCP_BLOCK *PppLcp(PPP_CONTROL *Ppp);
PAP_BLOCK *PppPap(PPP_CONTROL *Ppp);
CHAP_BLOCK *PppChap(PPP_CONTROL *Ppp);
IPCP_BLOCK *PppIpcp(PPP_CONTROL *Ppp);
UINT8 PppNextIdentifier(PPP_CONTROL *Ppp);

/**
  VELK_PPPOE_PROTOCOL Session: LCP, PAP or CHAP, IPCP, then PPPOE_DATA.

  @retval EFI_SUCCESS           The link is up; the addresses are written.
  @retval EFI_NOT_READY         Discovery did not reach the session state.
  @retval EFI_UNSUPPORTED       LCP or IPCP failed, the peer ended the session,
                                a retry limit or the 30-second bound was reached.
  @retval EFI_INVALID_PARAMETER Authentication was refused, or the credentials
                                do not fit PAP.
  @return PublishPppoeData's failure.
**/
EFI_STATUS EFIAPI PPPOESession(VELK_PPPOE_PROTOCOL *This, PPPOE_SERVICE *Service,
                               UINT8 *LocalAddress, UINT8 *DnsAddress);

/// A session frame of Size bytes (already checked by PPPoE) for the automata.
VOID PPP_Input(PPP_CONTROL *Ppp, UINT8 *Frame, UINTN Size);

/**
  Sends what the current phase needs: one packet per call.

  @retval EFI_SUCCESS           Sent, or nothing to send now (CHAP waits).
  @retval EFI_INVALID_PARAMETER The phase cannot send now.
  @return The builder's failure.
**/
EFI_STATUS CheckPPPOutput(PPP_CONTROL *Ppp, UINT8 Code);

/**
  Code 1 sends an LCP Configure-Request, code 5 a Terminate-Request; other
  codes (Echo-Request included) send nothing.

  @retval EFI_SUCCESS           Sent, or nothing to send.
  @return The builder's failure.
**/
EFI_STATUS PPP_LCP_Output(PPP_CONTROL *Ppp, UINT8 Code);

/// The 0.5-second tick's PPP part: resends the waited-on request every 3 s.
VOID PppRestartTick(PPP_CONTROL *Ppp);

/// LCP input: Packet is the PPP packet (from its code) of Length checked bytes.
VOID PPP_LCP_Interpret(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length);
VOID PPP_NCP_IP_Interpret(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length);
VOID PPP_PAP_Interpret(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length);
VOID PPP_CHAP_Interpret(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length);

/**
  LCP builders. Each allocates a session frame, fills it and sends it.

  @retval EFI_SUCCESS           Sent.
  @retval EFI_OUT_OF_RESOURCES  No pool.
  @return PPPOE_Send_Frame's failure.
**/
EFI_STATUS LCP_Send_Config_Req(PPP_CONTROL *Ppp);
EFI_STATUS LCP_Send_Ack(PPP_CONTROL *Ppp, const UINT8 *Packet);
EFI_STATUS LCP_Send_Nack(PPP_CONTROL *Ppp);
EFI_STATUS LCP_Send_Reject(PPP_CONTROL *Ppp);
EFI_STATUS LCP_Send_Terminate_Req(PPP_CONTROL *Ppp);
EFI_STATUS LCP_Send_Terminate_Ack(PPP_CONTROL *Ppp, const UINT8 *Packet);
EFI_STATUS LCP_Send_Code_Reject(PPP_CONTROL *Ppp, const UINT8 *Packet);
EFI_STATUS LCP_Send_Protocol_Reject(PPP_CONTROL *Ppp, const UINT8 *Frame, UINT16 PppLength);
EFI_STATUS LCP_Send_Echo_Reply(PPP_CONTROL *Ppp, const UINT8 *Packet);

/**
  Collects an option into the Nak or Reject buffer of the LCP block.

  @retval EFI_SUCCESS           Collected.
  @retval EFI_BUFFER_TOO_SMALL  The buffer is full; the option is left out.
**/
EFI_STATUS LcpCollect(LCP_BLOCK *Lcp, BOOLEAN Nak, const UINT8 *Option, UINT16 Length);

/**
  TRUE when the options of a packet (from its code) walk cleanly: every
  option at least 2 bytes long and inside the packet.
**/
BOOLEAN PppOptionsValid(const UINT8 *Packet, UINT16 Length);

/// One option of a Configure packet, as PppNextOption found it.
typedef struct {
  UINT8 Type;
  UINT8 Length;
  const UINT8 *Bytes; ///< the whole option, Length bytes
  BYTE_READER Value;  ///< the bytes behind its type and length
} PPP_OPTION;

/// A reader over the options of a packet (from its code) of Length bytes.
BYTE_READER PppOptionsReader(const UINT8 *Packet, UINT16 Length);

/**
  Reads the next option of Options.

  @return TRUE with *Option filled; FALSE at the end of the options, or when
          the next one is shorter than 2 bytes or runs past them (Options
          turns bad then, which ByteReaderOk shows).
**/
BOOLEAN PppNextOption(BYTE_READER *Options, PPP_OPTION *Option);

/// One row of a state table: the handler of a state (NULL: packets are ignored).
typedef struct {
  UINT16 State;
  VOID (*Handler)(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length);
} PPP_STATE_ROW;

/**
  Records a received control packet in the LCP block and hands it to the
  handler of State in Rows (ending with state 255). Configure packets whose
  options do not walk cleanly are dropped.
**/
VOID PppDispatch(PPP_CONTROL *Ppp, UINT16 Protocol, const PPP_STATE_ROW *Rows, UINT16 State,
                 BOOLEAN OptionsValid, const UINT8 *Packet, UINT16 Length);

/// IPCP Configure-Request with the options as the checks last left them.
EFI_STATUS NCP_IP_Send_Config_Req(PPP_CONTROL *Ppp, IPCP_BLOCK *Ipcp);
/// The length of the client's IPCP Configure-Request with the options now on.
UINT16 IpcpRequestLength(const IPCP_BLOCK *Ipcp);
/// Moves IPCP to NewState (logged on change only).
VOID IpcpSetState(PPP_CONTROL *Ppp, UINT8 NewState);
/// The peer accepted the client (PAP Authenticate-Ack, CHAP Success): IPCP
/// starts in Req-Sent, and Session sends its request.
VOID PppAuthenticated(PPP_CONTROL *Ppp);
/**
  Starts IPCP: Req-Sent from any state below it; IPCP already negotiating or
  open keeps its state.

  @return TRUE when IPCP was moved to Req-Sent.
**/
BOOLEAN IpcpStart(PPP_CONTROL *Ppp);

/**
  PAP Authenticate-Request.

  @retval EFI_SUCCESS           Sent.
  @retval EFI_INVALID_PARAMETER The name or the password is longer than 32 bytes: nothing is sent.
  @retval EFI_OUT_OF_RESOURCES  No pool.
**/
EFI_STATUS PAP_Send_Authentication(PPP_CONTROL *Ppp, PAP_BLOCK *Pap);

/**
  CHAP Response to a Challenge (Packet from its code, Length checked bytes).

  @retval EFI_SUCCESS           Sent.
  @retval EFI_INVALID_PARAMETER The Challenge's Value-Size runs past the packet.
  @retval EFI_OUT_OF_RESOURCES  No pool.
**/
EFI_STATUS CHAP_Send_Response(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length);

/**
  RFC 1321's MD5 of Length bytes into 16 output bytes, over the platform's
  MD5 (Md5 in platform/Crypto.h), which wipes its context.
**/
VOID MD5Digest(const UINT8 *Input, UINT8 *Output, UINT32 Length);

/// Waits about 10 microseconds: ten reads of the delay port.
VOID PppDelay(VOID);
