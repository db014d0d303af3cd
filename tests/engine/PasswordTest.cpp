// The stored form of passwords: the case rule, the salted hash's layout
// against fixed vectors, what a field accepts and refuses, and what happens
// without a usable random number generator.
#include "engine/ui/Password.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/Rng.h"
#include "sim/board/Rng.h"
#include "tests/sim/SimFixture.h"

namespace {

constexpr UINTN kField = 40; // a field of the engine settings variable

// A generator whose output the test chooses: the salt of a fixed vector.
UINT8 mNextSalt = 0;
EFI_STATUS mRngAnswer = EFI_SUCCESS;

EFI_STATUS EFIAPI FixedGetInfo(EFI_RNG_PROTOCOL *, UINTN *, EFI_RNG_ALGORITHM *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FixedGetRng(EFI_RNG_PROTOCOL *, EFI_RNG_ALGORITHM *, UINTN Length, UINT8 *Value) {
  if (EFI_ERROR(mRngAnswer)) {
    return mRngAnswer;
  }
  for (UINTN I = 0; I < Length; I++) {
    Value[I] = (UINT8)(mNextSalt + I);
  }
  return EFI_SUCCESS;
}

std::vector<uint8_t> FromHex(const std::string &Hex) {
  std::vector<uint8_t> Bytes;
  for (size_t I = 0; I + 1 < Hex.size(); I += 2) {
    Bytes.push_back((uint8_t)std::stoul(Hex.substr(I, 2), nullptr, 16));
  }
  return Bytes;
}

class PasswordFieldTest : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(PlatformLibInit(nullptr, St), EFI_SUCCESS);
    gPasswordHashIterations = 1000;
    mNextSalt = 0;
    mRngAnswer = EFI_SUCCESS;
  }

  void TearDown() override {
    if (RngHandle != nullptr) {
      Bs->UninstallProtocolInterface(RngHandle, &gEfiRngProtocolGuid, &Rng);
    }
    sim::UninstallRng();
    gPasswordHashIterations = PWD_HASH_DEFAULT_ITERATIONS;
    PlatformLibDone();
    SimTest::TearDown();
  }

  void InstallFixedRng() {
    ASSERT_EQ(
        Bs->InstallProtocolInterface(&RngHandle, &gEfiRngProtocolGuid, EFI_NATIVE_INTERFACE, &Rng),
        EFI_SUCCESS);
  }

  /// A field holding Text, zero-filled, as the prompts and controls hand it over.
  static std::vector<uint8_t> Field(const std::u16string &Text, size_t Size = kField) {
    std::vector<uint8_t> Bytes(Size, 0);
    std::memcpy(Bytes.data(), Text.data(), std::min(Text.size() * 2, Size));
    return Bytes;
  }

  static std::vector<uint8_t> Encoded(const std::u16string &Text, size_t Size = kField) {
    std::vector<uint8_t> Bytes = Field(Text, Size);
    EXPECT_EQ(PwdEncodeDefault(Bytes.data(), (VOID *)(UINTN)Bytes.size()), EFI_SUCCESS);
    return Bytes;
  }

  EFI_RNG_PROTOCOL Rng = {FixedGetInfo, FixedGetRng};
  EFI_HANDLE RngHandle = nullptr;
};

TEST(PwdUpperCase, FoldsOnlyAsciiLettersWithinTheCount) {
  std::u16string Text = u"abz AZ09-_\u00e9\u00ff{}`~xy";
  PwdUpperCase(Text.data(), Text.size() - 2);
  EXPECT_EQ(Text, u"ABZ AZ09-_\u00e9\u00ff{}`~xy") << "characters beyond the count stay";
  PwdUpperCase(nullptr, 4);
}

TEST_F(PasswordFieldTest, HashLayoutMatchesFixedVectors) {
  InstallFixedRng();
  struct Case {
    std::u16string Typed;
    uint32_t Iterations;
    const char *Expected; // tag, salt 00..0B, 24-byte PBKDF2-HMAC-SHA-256
  };
  const Case Cases[] = {
      {u"secret", 1000,
       "a7010100"
       "000102030405060708090a0b"
       "48898b155bd65efc885aa9b4bb0bdaf5443d412815c395e7"},
      {u"aBc123", 2000,
       "a7010200"
       "000102030405060708090a0b"
       "aa41f12b92d8b16da84542b5f9fcfd09be78cb36c3b7f21e"},
  };
  for (const Case &C : Cases) {
    gPasswordHashIterations = C.Iterations;
    EXPECT_EQ(Encoded(C.Typed), FromHex(C.Expected)) << sim::Utf16ToUtf8(C.Typed);
  }
}

TEST_F(PasswordFieldTest, EveryEncodingGetsItsOwnSaltFromThePlatformGenerator) {
  ASSERT_EQ(sim::InstallRng(), EFI_SUCCESS);
  std::vector<uint8_t> First = Encoded(u"secret");
  std::vector<uint8_t> Second = Encoded(u"secret");
  EXPECT_TRUE(PwdFieldIsHash(First.data(), First.size()));
  EXPECT_NE(First, Second) << "the same password must not give the same field twice";
  EXPECT_EQ(sim::RngBytesServed(), 2u * PWD_HASH_SALT_SIZE);
  EXPECT_TRUE(PwdVerifyField(First.data(), First.size(), u"secret"));
  EXPECT_TRUE(PwdVerifyField(Second.data(), Second.size(), u"SECRET"));
}

TEST_F(PasswordFieldTest, VerifyAcceptsOnlyTheTypedPasswordInEitherCase) {
  InstallFixedRng();
  std::vector<uint8_t> Stored = Encoded(u"Pass-12");
  struct Case {
    const char16_t *Typed;
    bool Match;
  };
  const Case Cases[] = {{u"pass-12", true}, {u"PASS-12", true},   {u"pAsS-12", true},
                        {u"pass-1", false}, {u"pass-123", false}, {u"", false},
                        {u"pass_12", false}};
  for (const Case &C : Cases) {
    EXPECT_EQ(PwdVerifyField(Stored.data(), Stored.size(), C.Typed) != FALSE, C.Match)
        << sim::Utf16ToUtf8(C.Typed);
  }
  // The count in the tag decides, not today's setting.
  gPasswordHashIterations = 5000;
  EXPECT_TRUE(PwdVerifyField(Stored.data(), Stored.size(), u"pass-12"));
}

TEST_F(PasswordFieldTest, FieldsInOtherFormsOrTamperedNeverMatch) {
  InstallFixedRng();
  std::vector<uint8_t> Good = Encoded(u"secret");
  ASSERT_TRUE(PwdVerifyField(Good.data(), Good.size(), u"secret"));
  // The old reversible form: upper case, each position XORed with a multiple of a constant.
  std::vector<uint8_t> Xored = Field(u"SECRET");
  for (size_t J = 1; J <= kField / 2; J++) {
    uint16_t C = (uint16_t)(Xored[2 * (J - 1)] | (Xored[2 * (J - 1) + 1] << 8));
    C ^= (uint16_t)(J * 0x4F3B);
    Xored[2 * (J - 1)] = (uint8_t)C;
    Xored[2 * (J - 1) + 1] = (uint8_t)(C >> 8);
  }
  std::vector<std::vector<uint8_t>> Refused = {Field(u"SECRET"), Field(u"secret"), Xored,
                                               std::vector<uint8_t>(kField, 0)};
  for (size_t Byte : {0u, 2u, 5u, 20u, 39u}) {
    std::vector<uint8_t> Tampered = Good;
    Tampered[Byte] ^= 0x01;
    Refused.push_back(Tampered);
  }
  for (size_t I = 0; I < Refused.size(); I++) {
    EXPECT_FALSE(PwdVerifyField(Refused[I].data(), Refused[I].size(), u"secret")) << "case " << I;
  }
  EXPECT_FALSE(PwdVerifyField(Good.data(), Good.size(), nullptr));
}

TEST_F(PasswordFieldTest, WithoutAUsableGeneratorTheFieldIsWipedNotStoredInClear) {
  std::vector<uint8_t> NoRng = Field(u"secret");
  EXPECT_EQ(PwdEncodeDefault(NoRng.data(), (VOID *)(UINTN)NoRng.size()), EFI_NOT_FOUND);
  EXPECT_EQ(NoRng, std::vector<uint8_t>(kField, 0));

  // The board's generator when it fails.
  ASSERT_EQ(sim::InstallRng(), EFI_SUCCESS);
  sim::SetRngFailing(true);
  std::vector<uint8_t> BoardFailing = Field(u"secret");
  EXPECT_EQ(PwdEncodeDefault(BoardFailing.data(), (VOID *)(UINTN)BoardFailing.size()),
            EFI_DEVICE_ERROR);
  EXPECT_EQ(BoardFailing, std::vector<uint8_t>(kField, 0));
  sim::UninstallRng();

  InstallFixedRng();
  mRngAnswer = EFI_DEVICE_ERROR;
  std::vector<uint8_t> Failing = Field(u"secret");
  EXPECT_EQ(PwdEncodeDefault(Failing.data(), (VOID *)(UINTN)Failing.size()), EFI_DEVICE_ERROR);
  EXPECT_EQ(Failing, std::vector<uint8_t>(kField, 0));
  EXPECT_FALSE(PwdFieldIsHash(Failing.data(), Failing.size()));
}

TEST_F(PasswordFieldTest, FieldSizeBoundsTheDigestAndTheText) {
  InstallFixedRng();
  // Too small for a hash: wiped and refused.
  std::vector<uint8_t> Small = Field(u"secret", PWD_HASH_MIN_FIELD - 2);
  EXPECT_EQ(PwdEncodeDefault(Small.data(), (VOID *)(UINTN)Small.size()), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Small, std::vector<uint8_t>(Small.size(), 0));
  // The smallest field takes a 16-byte digest; a large one 32 bytes and zeros behind.
  std::vector<uint8_t> Min = Encoded(u"secret", PWD_HASH_MIN_FIELD);
  EXPECT_TRUE(PwdVerifyField(Min.data(), Min.size(), u"secret"));
  std::vector<uint8_t> Large = Encoded(u"secret", 128);
  EXPECT_TRUE(PwdVerifyField(Large.data(), Large.size(), u"secret"));
  EXPECT_EQ(std::vector<uint8_t>(Large.begin() + 48, Large.end()), std::vector<uint8_t>(80, 0));
  // Only the characters the field holds count: the 21st typed character is not part of it.
  std::vector<uint8_t> Stored = Encoded(u"abcdefghijklmnopqrst");
  EXPECT_TRUE(PwdVerifyField(Stored.data(), Stored.size(), u"abcdefghijklmnopqrstu"));
  EXPECT_FALSE(PwdVerifyField(Stored.data(), Stored.size(), u"abcdefghijklmnopqrs"));
}

TEST(PwdFieldIsEmpty, AllZeroMeansNoPassword) {
  uint8_t Field[kField] = {};
  EXPECT_TRUE(PwdFieldIsEmpty(Field, sizeof(Field)));
  Field[39] = 1;
  EXPECT_FALSE(PwdFieldIsEmpty(Field, sizeof(Field)));
  EXPECT_TRUE(PwdFieldIsEmpty(nullptr, 40));
}

} // namespace
