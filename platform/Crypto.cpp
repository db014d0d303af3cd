/*
 * Hashes byte streams with SHA-256 and MD5, and builds HMAC and PBKDF2 on top of SHA-256. Both
 * hashes share one path: Update hands its bytes to AddBytes, which fills the context's 64-byte
 * block and compresses it when full, and Final calls Pad for the closing block or two before the
 * state is written out as the digest. HMAC runs two SHA-256 contexts, and PBKDF2 copies an already
 * keyed HMAC context for each pass. The order is Init, then Update as often as needed, then Final
 * once; Final zeroes the context, so it needs Init again before another message.
 */
#include "platform/Crypto.h"

#include "platform/Memory.h"

namespace {

const UINT32 mRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Count must be 1 to 31: a count of 0 would shift left by 32, which C++ leaves undefined for a
// 32-bit value. Rotr(1, 2) is 0x40000000.
inline UINT32 Rotr(UINT32 Value, UINT32 Count) {
  return (Value >> Count) | (Value << (32 - Count));
}

// Builds the word from single bytes, so Bytes needs no alignment and the processor's byte order
// does not matter: 01 02 03 04 gives 0x01020304.
inline UINT32 LoadBe32(const UINT8 *Bytes) {
  return ((UINT32)Bytes[0] << 24) | ((UINT32)Bytes[1] << 16) | ((UINT32)Bytes[2] << 8) |
         (UINT32)Bytes[3];
}

inline VOID StoreBe32(UINT8 *Bytes, UINT32 Value) {
  Bytes[0] = (UINT8)(Value >> 24);
  Bytes[1] = (UINT8)(Value >> 16);
  Bytes[2] = (UINT8)(Value >> 8);
  Bytes[3] = (UINT8)Value;
}

VOID ShaCompress(UINT32 *State, const UINT8 *Block) {
  UINT32 W[64];
  for (UINTN I = 0; I < 16; I++) {
    W[I] = LoadBe32(Block + 4 * I);
  }
  // Each later word mixes the ones 16, 15, 7 and 2 places before it, so the loop must run upwards;
  // W[16] comes from words 0, 1, 9 and 14.
  for (UINTN I = 16; I < 64; I++) {
    UINT32 S0 = Rotr(W[I - 15], 7) ^ Rotr(W[I - 15], 18) ^ (W[I - 15] >> 3);
    UINT32 S1 = Rotr(W[I - 2], 17) ^ Rotr(W[I - 2], 19) ^ (W[I - 2] >> 10);
    W[I] = W[I - 16] + S0 + W[I - 7] + S1;
  }
  UINT32 A = State[0], B = State[1], C = State[2], D = State[3];
  UINT32 E = State[4], F = State[5], G = State[6], H = State[7];
  for (UINTN I = 0; I < 64; I++) {
    UINT32 S1 = Rotr(E, 6) ^ Rotr(E, 11) ^ Rotr(E, 25);
    UINT32 Choice = (E & F) ^ (~E & G);
    UINT32 T1 = H + S1 + Choice + mRoundConstants[I] + W[I];
    UINT32 S0 = Rotr(A, 2) ^ Rotr(A, 13) ^ Rotr(A, 22);
    UINT32 Majority = (A & B) ^ (A & C) ^ (B & C);
    UINT32 T2 = S0 + Majority;
    // The working words move down one place, last one first, so that each is copied before it is
    // overwritten. E must take D before D changes; T1 and T2 already hold what they need of the
    // old values.
    H = G;
    G = F;
    F = E;
    E = D + T1;
    D = C;
    C = B;
    B = A;
    A = T1 + T2;
  }
  // Adding to the old state instead of replacing it chains the blocks, so the digest depends on
  // every block and on their order.
  State[0] += A;
  State[1] += B;
  State[2] += C;
  State[3] += D;
  State[4] += E;
  State[5] += F;
  State[6] += G;
  State[7] += H;
  // The schedule is derived from the message, which may be a password.
  SecureZeroMem(W, sizeof(W));
}

const UINT32 mMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Rotate counts, by round and then by step modulo 4: step 18 is in round 1, column 2, and rotates
// by 14.
const UINT8 mMd5Shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

inline UINT32 Rotl(UINT32 Value, UINT32 Count) {
  return (Value << Count) | (Value >> (32 - Count));
}

VOID Md5Compress(UINT32 *State, const UINT8 *Block) {
  UINT32 X[16];
  for (UINTN I = 0; I < 16; I++) {
    const UINT8 *B = Block + 4 * I;
    // MD5 takes its words low byte first, the reverse of LoadBe32: 01 02 03 04 gives 0x04030201.
    X[I] = (UINT32)B[0] | (UINT32)B[1] << 8 | (UINT32)B[2] << 16 | (UINT32)B[3] << 24;
  }
  UINT32 A = State[0], B = State[1], C = State[2], D = State[3];
  for (UINT32 Step = 0; Step < 64; Step++) {
    UINT32 Round = Step / 16;
    UINT32 F;
    UINT32 Word;
    switch (Round) {
    case 0:
      F = (B & C) | (~B & D);
      Word = Step;
      break;
    case 1:
      F = (D & B) | (~D & C);
      // Each round uses all 16 words once, in an order of its own; here steps 16, 17 and 18 take
      // words 1, 6 and 11.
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
    // D is saved because it is overwritten before A can take it. A itself must stay unchanged
    // until the sum for B has read it.
    UINT32 Next = D;
    D = C;
    C = B;
    B = B + Rotl(A + F + mMd5Sines[Step] + X[Word], mMd5Shifts[Round][Step % 4]);
    A = Next;
  }
  State[0] += A;
  State[1] += B;
  State[2] += C;
  State[3] += D;
  // The words are the message, which may hold a password.
  SecureZeroMem(X, sizeof(X));
}

// State has eight words for ShaCompress and four for Md5Compress. The type does not carry that
// count, so a caller must pass the function that belongs to its context.
typedef VOID (*BLOCK_COMPRESS)(UINT32 *State, const UINT8 *Block);

/// Both hashes buffer 64-byte blocks the same way; only the compression differs.
VOID AddBytes(UINT8 *Block, UINTN *Used, UINT64 *Length, const VOID *Data, UINTN Size,
              BLOCK_COMPRESS Compress, UINT32 *State) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  // Returning before Length changes keeps the bit count that Pad writes equal to the bytes really
  // hashed.
  if (Bytes == nullptr) {
    return;
  }
  *Length += Size;
  while (Size > 0) {
    // Used is below 64 here, because a full block is compressed and reset at once, so Take is at
    // least 1 and the loop ends. With 60 bytes waiting and 10 new ones, the first pass takes 4 and
    // compresses, and the second leaves 6 waiting. MD5 can share the SHA-256 constant because its
    // block is 64 bytes too.
    UINTN Take = SHA256_BLOCK_SIZE - *Used;
    if (Take > Size) {
      Take = Size;
    }
    CopyMem(Block + *Used, Bytes, Take);
    *Used += Take;
    Bytes += Take;
    Size -= Take;
    if (*Used == SHA256_BLOCK_SIZE) {
      Compress(State, Block);
      *Used = 0;
    }
  }
}

/// The 0x80 marker and the bit count (big-endian for SHA-256, little for MD5).
VOID Pad(UINT8 *Block, UINTN Used, UINT64 Length, BOOLEAN BigEndian, BLOCK_COMPRESS Compress,
         UINT32 *State) {
  UINT64 Bits = Length * 8;
  Block[Used++] = 0x80;
  // The count needs the last 8 bytes of a block. With 55 bytes waiting, the marker makes Used 56
  // and the count still fits; with 56 it makes 57, so this block is zero-filled and compressed,
  // and the count goes into a second one.
  if (Used > SHA256_BLOCK_SIZE - 8) {
    ZeroMem(Block + Used, SHA256_BLOCK_SIZE - Used);
    Compress(State, Block);
    Used = 0;
  }
  ZeroMem(Block + Used, SHA256_BLOCK_SIZE - 8 - Used);
  for (UINTN I = 0; I < 8; I++) {
    UINTN At = BigEndian ? SHA256_BLOCK_SIZE - 1 - I : SHA256_BLOCK_SIZE - 8 + I;
    Block[At] = (UINT8)(Bits >> (8 * I));
  }
  Compress(State, Block);
}

} // namespace

VOID Sha256Init(OUT SHA256_CONTEXT *Context) {
  static const UINT32 Initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  for (UINTN I = 0; I < 8; I++) {
    Context->State[I] = Initial[I];
  }
  Context->Length = 0;
  Context->Used = 0;
  ZeroMem(Context->Block, sizeof(Context->Block));
}

VOID Sha256Update(IN OUT SHA256_CONTEXT *Context, IN const VOID *Data, IN UINTN Size) {
  AddBytes(Context->Block, &Context->Used, &Context->Length, Data, Size, ShaCompress,
           Context->State);
}

VOID Sha256Final(IN OUT SHA256_CONTEXT *Context, OUT UINT8 Digest[SHA256_DIGEST_SIZE]) {
  Pad(Context->Block, Context->Used, Context->Length, TRUE, ShaCompress, Context->State);
  for (UINTN I = 0; I < 8; I++) {
    StoreBe32(Digest + 4 * I, Context->State[I]);
  }
  SecureZeroMem(Context, sizeof(*Context));
}

VOID Sha256(IN const VOID *Data, IN UINTN Size, OUT UINT8 Digest[SHA256_DIGEST_SIZE]) {
  SHA256_CONTEXT Context;
  Sha256Init(&Context);
  Sha256Update(&Context, Data, Size);
  Sha256Final(&Context, Digest);
}

VOID Md5Init(OUT MD5_CONTEXT *Context) {
  Context->State[0] = 0x67452301;
  Context->State[1] = 0xefcdab89;
  Context->State[2] = 0x98badcfe;
  Context->State[3] = 0x10325476;
  Context->Length = 0;
  Context->Used = 0;
  ZeroMem(Context->Block, sizeof(Context->Block));
}

VOID Md5Update(IN OUT MD5_CONTEXT *Context, IN const VOID *Data, IN UINTN Size) {
  AddBytes(Context->Block, &Context->Used, &Context->Length, Data, Size, Md5Compress,
           Context->State);
}

VOID Md5Final(IN OUT MD5_CONTEXT *Context, OUT UINT8 Digest[MD5_DIGEST_SIZE]) {
  Pad(Context->Block, Context->Used, Context->Length, FALSE, Md5Compress, Context->State);
  for (UINTN I = 0; I < MD5_DIGEST_SIZE; I++) {
    // The state leaves low byte first, four bytes a word: Digest[5] is bits 8 to 15 of State[1].
    Digest[I] = (UINT8)(Context->State[I / 4] >> (8 * (I % 4)));
  }
  SecureZeroMem(Context, sizeof(*Context));
}

VOID Md5(IN const VOID *Data, IN UINTN Size, OUT UINT8 Digest[MD5_DIGEST_SIZE]) {
  MD5_CONTEXT Context;
  Md5Init(&Context);
  Md5Update(&Context, Data, Size);
  Md5Final(&Context, Digest);
}

VOID HmacSha256Init(OUT HMAC_SHA256_CONTEXT *Context, IN const VOID *Key, IN UINTN KeySize) {
  UINT8 Pad[SHA256_BLOCK_SIZE];
  ZeroMem(Pad, sizeof(Pad));
  // A key of up to 64 bytes is used as it is with zeros behind it, while a 65-byte key becomes its
  // 32-byte digest and 32 zeros. Those zeros come from the ZeroMem above, so it has to run first.
  if (KeySize > SHA256_BLOCK_SIZE) {
    Sha256(Key, KeySize, Pad);
  } else if (Key != nullptr) {
    CopyMem(Pad, Key, KeySize);
  }
  for (UINTN I = 0; I < SHA256_BLOCK_SIZE; I++) {
    Pad[I] ^= 0x36;
  }
  Sha256Init(&Context->Inner);
  Sha256Update(&Context->Inner, Pad, sizeof(Pad));
  // 0x36 ^ 0x5C turns the inner pad into the outer one.
  for (UINTN I = 0; I < SHA256_BLOCK_SIZE; I++) {
    Pad[I] ^= 0x36 ^ 0x5C;
  }
  Sha256Init(&Context->Outer);
  Sha256Update(&Context->Outer, Pad, sizeof(Pad));
  SecureZeroMem(Pad, sizeof(Pad));
}

VOID HmacSha256Update(IN OUT HMAC_SHA256_CONTEXT *Context, IN const VOID *Data, IN UINTN Size) {
  Sha256Update(&Context->Inner, Data, Size);
}

// The MAC is the outer hash of the inner digest, so Inner must be finished first. The two
// Sha256Final calls on Context wipe both of its halves.
VOID HmacSha256Final(IN OUT HMAC_SHA256_CONTEXT *Context, OUT UINT8 Mac[SHA256_DIGEST_SIZE]) {
  UINT8 InnerDigest[SHA256_DIGEST_SIZE];
  Sha256Final(&Context->Inner, InnerDigest);
  Sha256Update(&Context->Outer, InnerDigest, sizeof(InnerDigest));
  Sha256Final(&Context->Outer, Mac);
  SecureZeroMem(InnerDigest, sizeof(InnerDigest));
}

VOID HmacSha256(IN const VOID *Key, IN UINTN KeySize, IN const VOID *Data, IN UINTN Size,
                OUT UINT8 Mac[SHA256_DIGEST_SIZE]) {
  HMAC_SHA256_CONTEXT Context;
  HmacSha256Init(&Context, Key, KeySize);
  HmacSha256Update(&Context, Data, Size);
  HmacSha256Final(&Context, Mac);
}

EFI_STATUS Pbkdf2HmacSha256(IN const VOID *Password, IN UINTN PasswordSize, IN const VOID *Salt,
                            IN UINTN SaltSize, IN UINT32 Iterations, OUT UINT8 *Output,
                            IN UINTN OutputSize) {
  // Checked before anything is keyed, so this return leaves no secrets to wipe. An empty password
  // or salt may be null.
  if (Iterations == 0 || OutputSize == 0 || Output == nullptr ||
      (Password == nullptr && PasswordSize != 0) || (Salt == nullptr && SaltSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  // The keyed pads are hashed once; every HMAC of the loop starts from a copy.
  HMAC_SHA256_CONTEXT Keyed;
  HMAC_SHA256_CONTEXT Work;
  UINT8 U[SHA256_DIGEST_SIZE];
  UINT8 T[SHA256_DIGEST_SIZE];
  HmacSha256Init(&Keyed, Password, PasswordSize);
  // Each pass yields up to 32 bytes from its own counter, which starts at 1 and is hashed after
  // the salt. An OutputSize of 40 takes two passes, writing 32 and then 8 bytes.
  for (UINT32 BlockIndex = 1; OutputSize > 0; BlockIndex++) {
    UINT8 Counter[4];
    StoreBe32(Counter, BlockIndex);
    // HmacSha256Final wipes Work, so every HMAC needs a fresh copy; Keyed stays unchanged until
    // the end.
    CopyMem(&Work, &Keyed, sizeof(Work));
    HmacSha256Update(&Work, Salt, SaltSize);
    HmacSha256Update(&Work, Counter, sizeof(Counter));
    HmacSha256Final(&Work, U);
    CopyMem(T, U, sizeof(T));
    // T already holds the first HMAC, so the count starts at 1 and an Iterations of 1 skips this
    // loop.
    for (UINT32 I = 1; I < Iterations; I++) {
      CopyMem(&Work, &Keyed, sizeof(Work));
      HmacSha256Update(&Work, U, sizeof(U));
      // U is both message and result, which works because the update has absorbed the old value
      // before it is overwritten.
      HmacSha256Final(&Work, U);
      for (UINTN J = 0; J < SHA256_DIGEST_SIZE; J++) {
        T[J] ^= U[J];
      }
    }
    UINTN Take = OutputSize < SHA256_DIGEST_SIZE ? OutputSize : SHA256_DIGEST_SIZE;
    CopyMem(Output, T, Take);
    Output += Take;
    OutputSize -= Take;
  }
  SecureZeroMem(&Keyed, sizeof(Keyed));
  SecureZeroMem(&Work, sizeof(Work));
  SecureZeroMem(U, sizeof(U));
  SecureZeroMem(T, sizeof(T));
  return EFI_SUCCESS;
}

BOOLEAN ConstantTimeEqual(IN const VOID *First, IN const VOID *Second, IN UINTN Size) {
  // Volatile reads keep the compiler from skipping bytes or ending the loop early.
  const volatile UINT8 *A = static_cast<const volatile UINT8 *>(First);
  const volatile UINT8 *B = static_cast<const volatile UINT8 *>(Second);
  UINT8 Difference = 0;
  for (UINTN I = 0; I < Size; I++) {
    // OR keeps every bit that ever differed, so a later match cannot clear it: 0x41 against 0x43
    // leaves 0x02. A Size of 0 compares equal.
    Difference |= (UINT8)(A[I] ^ B[I]);
  }
  return Difference == 0 ? TRUE : FALSE;
}
