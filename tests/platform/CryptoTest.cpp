// The driver's own SHA-256, HMAC-SHA-256, PBKDF2 and MD5: published vectors, and
// mbedTLS as the oracle over lengths that cross the block and padding edges.
#include "platform/Crypto.h"

#include <gtest/gtest.h>
#include <mbedtls/md.h>
#include <mbedtls/md5.h>
#include <mbedtls/pkcs5.h>
#include <mbedtls/sha256.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the driver's hash, MAC and key derivation code by comparing whole byte vectors. Hex
// constants or mbedTLS give the expected bytes, and small wrappers size the output buffer, call
// the driver and return the result, so a test is one comparison. Inputs checked against mbedTLS
// are generated from a size and a seed, which makes a failure repeatable. Streaming checks need
// one context taken through init, any number of updates and a single final. The tests share no
// state and can run in any order.
std::vector<uint8_t> FromHex(const std::string &Hex) {
  std::vector<uint8_t> Bytes;
  // Testing I + 1 keeps substr on whole pairs: an odd last digit is dropped and an empty string
  // gives an empty vector.
  for (size_t I = 0; I + 1 < Hex.size(); I += 2) {
    Bytes.push_back((uint8_t)std::stoul(Hex.substr(I, 2), nullptr, 16));
  }
  return Bytes;
}

std::vector<uint8_t> Bytes(const std::string &Text) {
  return std::vector<uint8_t>(Text.begin(), Text.end());
}

// The bytes depend only on Size and Seed. I * 31 alone would repeat every 256 bytes; the I >> 3
// term shifts each later run. With Seed 7, bytes 0, 1 and 8 are 7, 38 and 0 (7 + 248 + 1 wraps).
std::vector<uint8_t> Pattern(size_t Size, uint8_t Seed) {
  std::vector<uint8_t> Data(Size);
  for (size_t I = 0; I < Size; I++) {
    Data[I] = (uint8_t)(Seed + I * 31 + (I >> 3));
  }
  return Data;
}

// An empty vector's data() may be null, so the empty-message case relies on Sha256 taking a null
// pointer with size 0.
std::vector<uint8_t> Digest(const std::vector<uint8_t> &Data) {
  std::vector<uint8_t> Out(SHA256_DIGEST_SIZE);
  Sha256(Data.data(), Data.size(), Out.data());
  return Out;
}

std::vector<uint8_t> Mac(const std::vector<uint8_t> &Key, const std::vector<uint8_t> &Data) {
  std::vector<uint8_t> Out(SHA256_DIGEST_SIZE);
  HmacSha256(Key.data(), Key.size(), Data.data(), Data.size(), Out.data());
  return Out;
}

std::vector<uint8_t> Derive(const std::vector<uint8_t> &Password, const std::vector<uint8_t> &Salt,
                            uint32_t Iterations, size_t Size) {
  std::vector<uint8_t> Out(Size);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
  // function returns one. After a failure the vector still goes back to the caller, whose
  // comparison runs as well.
  EXPECT_EQ(Pbkdf2HmacSha256(Password.data(), Password.size(), Salt.data(), Salt.size(), Iterations,
                             Out.data(), Out.size()),
            EFI_SUCCESS);
  return Out;
}

TEST(Sha256, PublishedDigests) {
  EXPECT_EQ(Digest({}),
            FromHex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
  EXPECT_EQ(Digest(Bytes("abc")),
            FromHex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // This message is 56 bytes long: with the 0x80 marker and the 8-byte length it needs 65, so the
  // padding spills into a second block.
  EXPECT_EQ(Digest(Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            FromHex("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"));
  // A million bytes is exactly 15625 blocks of 64, so the final block holds nothing but padding.
  EXPECT_EQ(Digest(std::vector<uint8_t>(1000000, 'a')),
            FromHex("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
}

TEST(Sha256, MatchesMbedTlsAcrossBlockEdgesAndSplitUpdates) {
  // A block is 64 bytes and padding takes at least 9. So 55 is the largest size that ends in one
  // block and 56 the first that needs two; 119 and 120 are the same edge one block later.
  for (size_t Size : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
    std::vector<uint8_t> Data = Pattern(Size, (uint8_t)Size);
    std::vector<uint8_t> Oracle(32);
    // The last argument picks the variant: 0 is SHA-256, 1 would be SHA-224.
    ASSERT_EQ(mbedtls_sha256_ret(Data.data(), Data.size(), Oracle.data(), 0), 0);
    EXPECT_EQ(Digest(Data), Oracle) << Size << " bytes";
    // Fed in uneven pieces the state must come out the same.
    SHA256_CONTEXT Context;
    Sha256Init(&Context);
    // At advances before Step grows, so the pieces are 1, 3, 7, 15, 31, 63 and so on, with min
    // cutting the last. For 64 bytes they are 1, 3, 7, 15, 31 and 7. For 128 the 63-byte piece
    // runs from 57 to 120, so it must top up a partly filled block and leave a remainder.
    for (size_t At = 0, Step = 1; At < Size; At += Step, Step = Step * 2 + 1) {
      Sha256Update(&Context, Data.data() + At, std::min(Step, Size - At));
    }
    std::vector<uint8_t> Split(32);
    Sha256Final(&Context, Split.data());
    EXPECT_EQ(Split, Oracle) << Size << " bytes in pieces";
  }
}

TEST(Md5, Rfc1321Vectors) {
  const struct {
    const char *Input;
    const char *Digest;
  } Vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto &V : Vectors) {
    std::vector<uint8_t> Out(MD5_DIGEST_SIZE);
    // The length comes from strlen, so the terminator is not hashed and "" is a zero-length
    // message. The 62-byte text needs a second block for its padding, and the 80-byte one for its
    // data.
    Md5(V.Input, std::strlen(V.Input), Out.data());
    EXPECT_EQ(Out, FromHex(V.Digest)) << '"' << V.Input << '"';
  }
}

TEST(Md5, MatchesMbedTlsAcrossBlockEdgesAndSplitUpdatesAndWipesItsContext) {
  // 65535 bytes are 524280 bits, so this size also needs a length counter wider than 16 bits.
  for (size_t Size : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 65535u}) {
    std::vector<uint8_t> Data = Pattern(Size, (uint8_t)Size);
    std::vector<uint8_t> Oracle(MD5_DIGEST_SIZE);
    ASSERT_EQ(mbedtls_md5_ret(Data.data(), Data.size(), Oracle.data()), 0);
    std::vector<uint8_t> Whole(MD5_DIGEST_SIZE);
    Md5(Data.data(), Data.size(), Whole.data());
    EXPECT_EQ(Whole, Oracle) << Size << " bytes";
    MD5_CONTEXT Context;
    Md5Init(&Context);
    for (size_t At = 0, Step = 1; At < Size; At += Step, Step = Step * 2 + 1) {
      Md5Update(&Context, Data.data() + At, std::min(Step, Size - At));
    }
    std::vector<uint8_t> Split(MD5_DIGEST_SIZE);
    Md5Final(&Context, Split.data());
    EXPECT_EQ(Split, Oracle) << Size << " bytes in pieces";
    // CHAP hashes the password: nothing of it may stay in the context.
    const uint8_t *Raw = reinterpret_cast<const uint8_t *>(&Context);
    // This has to follow Md5Final, the last call to use the context. It looks at the whole object,
    // so the wipe must cover sizeof(MD5_CONTEXT), any padding between fields included.
    EXPECT_TRUE(std::all_of(Raw, Raw + sizeof(Context), [](uint8_t B) { return B == 0; }))
        << Size << " bytes";
  }
}

// RFC 4231, test cases 1-4, 6 and 7 (case 5 checks truncation, which is the caller's).
TEST(HmacSha256, Rfc4231Vectors) {
  struct Case {
    std::vector<uint8_t> Key, Data;
    const char *Mac;
  };
  // The keys are 20, 4, 20, 25, 131 and 131 bytes long. The first four are padded with zeros to
  // the 64-byte block; the 131-byte ones must first be replaced by their digest.
  const Case Cases[] = {
      {std::vector<uint8_t>(20, 0x0b), Bytes("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {Bytes("Jefe"), Bytes("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::vector<uint8_t>(20, 0xaa), std::vector<uint8_t>(50, 0xdd),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"),
       std::vector<uint8_t>(50, 0xcd),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {std::vector<uint8_t>(131, 0xaa),
       Bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::vector<uint8_t>(131, 0xaa),
       Bytes("This is a test using a larger than block-size key and a larger than block-size "
             "data. The key needs to be hashed before being used by the HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Mac(C.Key, C.Data), FromHex(C.Mac)) << C.Mac;
  }
}

TEST(HmacSha256, MatchesMbedTlsForKeysAroundTheBlockSize) {
  const mbedtls_md_info_t *Info = mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
  ASSERT_NE(Info, nullptr);
  // Keys up to 64 bytes are padded, longer ones hashed, so 63, 64 and 65 straddle the switch. The
  // data is three bytes longer than the key, so even the empty key authenticates a message.
  for (size_t KeySize : {0u, 1u, 32u, 63u, 64u, 65u, 200u}) {
    std::vector<uint8_t> Key = Pattern(KeySize, 7);
    std::vector<uint8_t> Data = Pattern(KeySize + 3, 99);
    std::vector<uint8_t> Oracle(32);
    ASSERT_EQ(
        mbedtls_md_hmac(Info, Key.data(), Key.size(), Data.data(), Data.size(), Oracle.data()), 0);
    EXPECT_EQ(Mac(Key, Data), Oracle) << KeySize << "-byte key";
  }
}

// RFC 7914 section 11.
TEST(Pbkdf2HmacSha256, Rfc7914Vectors) {
  // 64 bytes of output are two 32-byte blocks, so the block index that is hashed after the salt
  // matters. With one iteration each block is a single HMAC and the chaining loop adds nothing;
  // the next vector exercises that loop.
  EXPECT_EQ(Derive(Bytes("passwd"), Bytes("salt"), 1, 64),
            FromHex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                    "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"));
  EXPECT_EQ(Derive(Bytes("Password"), Bytes("NaCl"), 80000, 64),
            FromHex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                    "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"));
}

TEST(Pbkdf2HmacSha256, MatchesMbedTlsForPartialAndSeveralBlocks) {
  const mbedtls_md_info_t *Info = mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
  ASSERT_NE(Info, nullptr);
  struct Case {
    size_t PasswordSize, SaltSize;
    uint32_t Iterations;
    size_t OutputSize;
  };
  // 24 bytes is the stored password hash's size; 12 its salt's.
  const Case Cases[] = {{40, 12, 1000, 24}, {0, 12, 3, 24}, {70, 0, 2, 33}, {5, 16, 17, 96}};
  for (const Case &C : Cases) {
    std::vector<uint8_t> Password = Pattern(C.PasswordSize, 1);
    std::vector<uint8_t> Salt = Pattern(C.SaltSize, 2);
    std::vector<uint8_t> Oracle(C.OutputSize);
    mbedtls_md_context_t Md;
    mbedtls_md_init(&Md);
    // The 1 asks for HMAC state in the context, which the PBKDF2 call needs. mbedtls_md_free
    // releases it, so each case sets up its own.
    ASSERT_EQ(mbedtls_md_setup(&Md, Info, 1), 0);
    ASSERT_EQ(mbedtls_pkcs5_pbkdf2_hmac(&Md, Password.data(), Password.size(), Salt.data(),
                                        Salt.size(), C.Iterations, (uint32_t)Oracle.size(),
                                        Oracle.data()),
              0);
    mbedtls_md_free(&Md);
    EXPECT_EQ(Derive(Password, Salt, C.Iterations, C.OutputSize), Oracle)
        << C.PasswordSize << "/" << C.SaltSize << "/" << C.Iterations << "/" << C.OutputSize;
  }
}

// Each refused call spoils one argument: zero iterations, zero output size, null output, null
// password with a length, null salt with a length. The last call shows that null is valid when its
// length is 0, which is what an empty vector may pass.
TEST(Pbkdf2HmacSha256, RefusesArgumentsThatCannotDeriveAKey) {
  uint8_t Out[8] = {};
  uint8_t Byte = 1;
  EXPECT_EQ(Pbkdf2HmacSha256(&Byte, 1, &Byte, 1, 0, Out, sizeof(Out)), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pbkdf2HmacSha256(&Byte, 1, &Byte, 1, 1, Out, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pbkdf2HmacSha256(&Byte, 1, &Byte, 1, 1, nullptr, 8), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pbkdf2HmacSha256(nullptr, 1, &Byte, 1, 1, Out, 8), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pbkdf2HmacSha256(&Byte, 1, nullptr, 1, 1, Out, 8), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pbkdf2HmacSha256(nullptr, 0, nullptr, 0, 1, Out, 8), EFI_SUCCESS);
}

TEST(ConstantTimeEqual, ComparesEveryByte) {
  uint8_t A[24], B[24];
  for (size_t I = 0; I < sizeof(A); I++) {
    A[I] = B[I] = (uint8_t)I;
  }
  EXPECT_TRUE(ConstantTimeEqual(A, B, sizeof(A)));
  // First, middle and last byte, so a comparison that stops early or misses an end is caught. Only
  // the top bit differs, and the second XOR restores it so that one byte is wrong at a time.
  for (size_t I : {0u, 11u, 23u}) {
    B[I] ^= 0x80;
    EXPECT_FALSE(ConstantTimeEqual(A, B, sizeof(A))) << "byte " << I;
    B[I] ^= 0x80;
  }
  // Zero bytes hold no difference, so the answer is true.
  EXPECT_TRUE(ConstantTimeEqual(A, B, 0));
}

} // namespace
