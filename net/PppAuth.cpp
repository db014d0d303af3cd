/** @file
  The client authenticates itself after LCP opened: PAP's
  Authenticate-Request, or CHAP's Response with the platform's MD5.
  Every buffer that held a password is wiped before it is freed.
**/
#include "net/Pppoe.h"

#include "engine/SupportLib.h"
#include "net/NetDebug.h"
#include "platform/Crypto.h"
#include "platform/Memory.h"

namespace {

constexpr UINT8 kPapRequest = 1;
constexpr UINT8 kPapAck = 2;
constexpr UINT8 kPapNak = 3;
constexpr UINT8 kChapChallenge = 1;
constexpr UINT8 kChapResponse = 2;
constexpr UINT8 kChapSuccess = 3;
constexpr UINT8 kChapFailure = 4;
constexpr UINT8 kMd5Size = MD5_DIGEST_SIZE;

} // namespace

// The arguments are reordered on the way: this wrapper takes the output before the length, Md5
// takes it last. Output needs room for the 16 digest bytes.
VOID MD5Digest(const UINT8 *Input, UINT8 *Output, UINT32 Length) {
  Md5(Input, Length, Output);
}

// Serves the first request, through CheckPPPOutput, and the resends of PppRestartTick. The lengths
// are tested before a frame is allocated because InitAuth keeps the true length of a credential it
// had to cut; sending it would copy past the block's fields.
EFI_STATUS PAP_Send_Authentication(PPP_CONTROL *Ppp, PAP_BLOCK *Pap) {
  NetDebugPrint(u"PAP Send Authentication\n");
  if (Pap->LoginNameLength > PPP_PAP_SECRET_MAX || Pap->PasswordLength > PPP_PAP_SECRET_MAX) {
    NetDebugPrint(u"PAP credentials longer than %d bytes\n", PPP_PAP_SECRET_MAX);
    return EFI_INVALID_PARAMETER;
  }
  // Six bytes surround the credentials: code, identifier, a two-byte length and one length byte
  // before each string. A 5-byte name with an 8-byte password gives 19.
  UINT16 Length = (UINT16)(Pap->LoginNameLength + Pap->PasswordLength + 6);
  UINT8 *Frame = PPPOE_Alloc_PPP_Frame(Ppp, Length, PPP_PROTOCOL_PAP);
  if (Frame == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Packet = Frame + PPP_CODE_OFFSET;
  Packet[0] = kPapRequest;
  Packet[1] = PppNextIdentifier(Ppp);
  PppPut16(Packet + 2, Length);
  Packet[4] = Pap->LoginNameLength;
  CopyMem(Packet + 5, Pap->LoginName, Pap->LoginNameLength);
  UINT8 *Password = Packet + 5 + Pap->LoginNameLength;
  Password[0] = Pap->PasswordLength;
  CopyMem(Password + 1, Pap->Password, Pap->PasswordLength);
  // The resend interval is counted from this transmission, so ticks left from an earlier wait do
  // not shorten it.
  Ppp->RestartTicks = 0;
  // PPPOE_Send_Frame owns the frame from here, also when it fails, so it must not be freed again.
  return PPPOE_Send_Frame(Ppp->Service, Frame);
}

VOID PPP_PAP_Interpret(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length) {
  NetDebugPrint(u"PPP_PAP_Interpret\n");
  BYTE_READER Header = ByteReaderInit(Packet, Length);
  switch (ByteReaderU8(&Header)) {
  case kPapAck:
    PppAuthenticated(Ppp);
    break;
  case kPapNak:
    // State 3 is merely recorded here; RunPap polls it and turns it into PppoeResultPapFail.
    PppPap(Ppp)->State = 3;
    break;
  default:
    // The client is not an authenticator: Authenticate-Requests are ignored.
    break;
  }
}

EFI_STATUS CHAP_Send_Response(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length) {
  CHAP_BLOCK *Chap = PppChap(Ppp);
  BYTE_READER Challenge = ByteReaderInit(Packet, Length);
  (VOID) ByteReaderU8(&Challenge);
  UINT8 Identifier = ByteReaderU8(&Challenge);
  (VOID) ByteReaderU16Be(&Challenge);
  UINT8 ValueSize = ByteReaderU8(&Challenge);
  const UINT8 *Value = ByteReaderBytes(&Challenge, ValueSize);
  if (Value == nullptr) {
    NetDebugPrint(u"CHAP Value-Size does not fit the packet\n");
    return EFI_INVALID_PARAMETER;
  }
  // 21 is the 4-byte header, the Value-Size byte and the 16-byte digest; the login name follows,
  // so an 8-byte name gives 36.
  UINT16 ResponseLength = (UINT16)(21 + Chap->LoginNameLength);
  UINT8 *Frame = PPPOE_Alloc_PPP_Frame(Ppp, ResponseLength, PPP_PROTOCOL_CHAP);
  if (Frame == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Identifier, password and challenge: at most 1 + 40 + 255 bytes.
  UINT8 Input[1 + sizeof(Chap->Password) + 255];
  // The digest depends on this order of identifier, password and challenge; the authenticator
  // hashes the same sequence to compare.
  UINT32 Used = 0;
  Input[Used++] = Identifier;
  CopyMem(Input + Used, Chap->Password, Chap->PasswordLength);
  Used += Chap->PasswordLength;
  CopyMem(Input + Used, Value, ValueSize);
  Used += ValueSize;
  UINT8 *Response = Frame + PPP_CODE_OFFSET;
  Response[0] = kChapResponse;
  Response[1] = Identifier;
  PppPut16(Response + 2, ResponseLength);
  Response[4] = kMd5Size;
  MD5Digest(Input, Response + 5, Used);
  SecureZeroMem(Input, sizeof(Input));
  CopyMem(Response + 5 + kMd5Size, Chap->LoginName, Chap->LoginNameLength);
  return PPPOE_Send_Frame(Ppp->Service, Frame);
}

VOID PPP_CHAP_Interpret(PPP_CONTROL *Ppp, const UINT8 *Packet, UINT16 Length) {
  NetDebugPrint(u"PPP_CHAP_Interpret\n");
  // CHAP packets that arrive before LCP has opened are dropped, so an early Success cannot start
  // IPCP.
  if (PppLcp(Ppp)->LCPCurrentState != PppOpened) {
    return;
  }
  BYTE_READER Header = ByteReaderInit(Packet, Length);
  switch (ByteReaderU8(&Header)) {
  case kChapChallenge:
    if (Ppp->Role == 1) {
      (VOID) CHAP_Send_Response(Ppp, Packet, Length);
    }
    break;
  case kChapSuccess:
    PppAuthenticated(Ppp);
    break;
  case kChapFailure:
    PppChap(Ppp)->State = CHAP_STATE_REFUSED;
    break;
  default:
    break;
  }
}
