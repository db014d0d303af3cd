/** @file
  The client authenticates itself after LCP opened: PAP's
  Authenticate-Request, or CHAP's Response with MD5 (written out plainly,
  as the driver runs as a freestanding image with no library to link).
  Every buffer that held a password is wiped before it is freed.
**/
#include "net/Pppoe.h"

#include "engine/SupportLib.h"
#include "net/NetDebug.h"
#include "platform/Memory.h"

namespace {

constexpr UINT8 kPapRequest = 1;
constexpr UINT8 kPapAck = 2;
constexpr UINT8 kPapNak = 3;
constexpr UINT8 kChapChallenge = 1;
constexpr UINT8 kChapResponse = 2;
constexpr UINT8 kChapSuccess = 3;
constexpr UINT8 kChapFailure = 4;
constexpr UINT8 kMd5Size = 16;

struct MD5_STATE {
  UINT32 A, B, C, D;
};

UINT32 Rotate(UINT32 Value, UINT32 Bits) {
  return Value << Bits | Value >> (32 - Bits);
}

const UINT32 kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

const UINT8 kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

/// One 64-byte block into the state.
VOID MD5Transform(MD5_STATE *State, const UINT8 *Block) {
  UINT32 Words[16];
  for (UINTN Index = 0; Index < 16; Index++) {
    const UINT8 *B = Block + 4 * Index;
    Words[Index] = (UINT32)B[0] | (UINT32)B[1] << 8 | (UINT32)B[2] << 16 | (UINT32)B[3] << 24;
  }
  UINT32 A = State->A, B = State->B, C = State->C, D = State->D;
  for (UINT32 Step = 0; Step < 64; Step++) {
    UINT32 Round = Step / 16, F, Word;
    switch (Round) {
    case 0:
      F = (B & C) | (~B & D);
      Word = Step;
      break;
    case 1:
      F = (D & B) | (~D & C);
      Word = (5 * Step + 1) % 16;
      break;
    case 2:
      F = B ^ C ^ D;
      Word = (3 * Step + 5) % 16;
      break;
    default:
      F = C ^ (B | ~D);
      Word = (7 * Step) % 16;
      break;
    }
    UINT32 Next = D;
    D = C;
    C = B;
    B = B + Rotate(A + F + kSine[Step] + Words[Word], kShift[Round][Step % 4]);
    A = Next;
  }
  State->A += A;
  State->B += B;
  State->C += C;
  State->D += D;
  SecureZeroMem(Words, sizeof(Words));
}

} // namespace

VOID MD5Digest(const UINT8 *Input, UINT8 *Output, UINT32 Length) {
  MD5_STATE State = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  UINT32 Done = 0;
  for (; Length - Done >= 64; Done += 64) {
    MD5Transform(&State, Input + Done);
  }
  // The tail, the 0x80 marker and the bit count, in one or two blocks.
  UINT8 Tail[128];
  ZeroMem(Tail, sizeof(Tail));
  UINT32 Rest = Length - Done;
  CopyMem(Tail, Input + Done, Rest);
  Tail[Rest] = 0x80;
  UINT32 TailSize = Rest < 56 ? 64 : 128;
  UINT64 Bits = (UINT64)Length * 8;
  for (UINTN Index = 0; Index < 8; Index++) {
    Tail[TailSize - 8 + Index] = (UINT8)(Bits >> (8 * Index));
  }
  for (UINT32 At = 0; At < TailSize; At += 64) {
    MD5Transform(&State, Tail + At);
  }
  const UINT32 Words[4] = {State.A, State.B, State.C, State.D};
  for (UINTN Index = 0; Index < 16; Index++) {
    Output[Index] = (UINT8)(Words[Index / 4] >> (8 * (Index % 4)));
  }
  SecureZeroMem(Tail, sizeof(Tail));
  SecureZeroMem(&State, sizeof(State));
}

EFI_STATUS PAP_Send_Authentication(PPP_CONTROL *Ppp, PAP_BLOCK *Pap) {
  NetDebugPrint(u"PAP Send Authentication\n");
  if (Pap->LoginNameLength > PPP_PAP_SECRET_MAX || Pap->PasswordLength > PPP_PAP_SECRET_MAX) {
    NetDebugPrint(u"PAP credentials longer than %d bytes\n", PPP_PAP_SECRET_MAX);
    return EFI_INVALID_PARAMETER;
  }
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
  Ppp->RestartTicks = 0;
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
  UINT16 ResponseLength = (UINT16)(21 + Chap->LoginNameLength);
  UINT8 *Frame = PPPOE_Alloc_PPP_Frame(Ppp, ResponseLength, PPP_PROTOCOL_CHAP);
  if (Frame == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Identifier, password and challenge: at most 1 + 40 + 255 bytes.
  UINT8 Input[1 + sizeof(Chap->Password) + 255];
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
