// The stored form of passwords: the case rule, the salted hash's layout
// against fixed vectors, what a field accepts and refuses, and what happens
// without a usable random number generator.
#include "engine/ui/Password.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/SupportLib.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/Rng.h"
#include "platform/uefi/Protocol/StatusCode.h"
#include "sim/board/Rng.h"
#include "tests/support/UefiFixture.h"

namespace {

// Holds 20 CHAR16 characters, or a hash of a 4-byte tag, 12 salt bytes and a 24-byte digest (4 +
// 12 + 24 = 40).
constexpr UINTN kField = 40; // a field of the engine settings variable

// A generator whose output the test chooses: the salt of a fixed vector.
UINT8 mNextSalt = 0;
// FixedGetRng returns this; an error here plays a generator that is installed but fails. SetUp
// puts it back to success, since it outlives each test.
EFI_STATUS mRngAnswer = EFI_SUCCESS;

// Encoding has to work with a generator that answers only GetRNG, so this query is refused.
EFI_STATUS EFIAPI FixedGetInfo(EFI_RNG_PROTOCOL *, UINTN *, EFI_RNG_ALGORITHM *) {
  return EFI_UNSUPPORTED;
}

// A failure leaves Value untouched. On success the bytes count up from mNextSalt, which is not
// advanced: with 0, a 12-byte request gives 00 to 0B on every call, so two encodings get the same
// salt. That is what makes a fixed vector possible.
EFI_STATUS EFIAPI FixedGetRng(EFI_RNG_PROTOCOL *, EFI_RNG_ALGORITHM *, UINTN Length, UINT8 *Value) {
  if (EFI_ERROR(mRngAnswer)) {
    return mRngAnswer;
  }
  for (UINTN I = 0; I < Length; I++) {
    Value[I] = (UINT8)(mNextSalt + I);
  }
  return EFI_SUCCESS;
}

// Reads two digits at a time, so "a701" gives A7 01. An odd last digit is dropped, and std::stoul
// throws on text that is not hexadecimal.
std::vector<uint8_t> FromHex(const std::string &Hex) {
  std::vector<uint8_t> Bytes;
  for (size_t I = 0; I + 1 < Hex.size(); I += 2) {
    Bytes.push_back((uint8_t)std::stoul(Hex.substr(I, 2), nullptr, 16));
  }
  return Bytes;
}

// Runs each test on the simulated firmware with 1000 PBKDF2 iterations. No generator is installed
// at the start: a test picks the fixed one, the board's one or none, and TearDown removes either.
class PasswordFieldTest : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    // Needs the system table that SimTest::SetUp has just prepared, so it cannot come first.
    ASSERT_EQ(PlatformLibInit(nullptr, St), EFI_SUCCESS);
    gPasswordHashIterations = 1000;
    mNextSalt = 0;
    mRngAnswer = EFI_SUCCESS;
  }

  void TearDown() override {
    // The handle is set only if InstallFixedRng ran. The installed interface is a member of this
    // fixture, so it has to leave the handle database while boot services still work and before
    // the fixture is destroyed.
    if (RngHandle != nullptr) {
      Bs->UninstallProtocolInterface(RngHandle, &gEfiRngProtocolGuid, &Rng);
    }
    sim::UninstallRng();
    // The count is a global, so the next test would inherit a changed value.
    gPasswordHashIterations = PWD_HASH_DEFAULT_ITERATIONS;
    PlatformLibDone();
    SimTest::TearDown();
  }

  void InstallFixedRng() {
    // RngHandle goes in as null, which makes the firmware create a new handle and store it there
    // for TearDown.
    ASSERT_EQ(
        Bs->InstallProtocolInterface(&RngHandle, &gEfiRngProtocolGuid, EFI_NATIVE_INTERFACE, &Rng),
        EFI_SUCCESS);
  }

  /// A field holding Text, zero-filled, as the prompts and controls hand it over.
  static std::vector<uint8_t> Field(const std::u16string &Text, size_t Size = kField) {
    std::vector<uint8_t> Bytes(Size, 0);
    // Two bytes per character, cut at the field's size. A text of 20 characters fills a 40-byte
    // field with no terminating zero.
    std::memcpy(Bytes.data(), Text.data(), std::min(Text.size() * 2, Size));
    return Bytes;
  }

  // Encodes in place and returns the result. The second argument of PwdEncodeDefault is the
  // field's size in bytes carried in a pointer, not an address. The check is an EXPECT because an
  // ASSERT cannot be used in a function that returns a value.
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
  // The count leaves out the last two characters, so "xy" stays in lower case. The backquote and
  // the brace sit directly before 'a' and after 'z' and catch a range that is off by one; the two
  // accented letters must not fold either.
  PwdUpperCase(Text.data(), Text.size() - 2);
  EXPECT_EQ(Text, u"ABZ AZ09-_\u00e9\u00ff{}`~xy") << "characters beyond the count stay";
  // A null text with a count above zero must return without being touched.
  PwdUpperCase(nullptr, 4);
}

// Pins the stored bytes, so a change of layout that would make existing fields unreadable fails
// here. The last two tag bytes are the iteration count in thousands, low byte first: 1000 gives 01
// 00 and 2000 gives 02 00.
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
  // Each encoding draws exactly one salt. The checks below need no generator, as they take the
  // salt from the field itself.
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
  // The refused entries are a prefix, an extension, an empty text and one differing in a single
  // punctuation character, which case folding must not make equal.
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

/// The older reversible form, written out here from its definition: upper
/// case, zero-filled, character j (from 1) XORed with j times the constant.
std::vector<uint8_t> XorEncoded(const std::u16string &Text, uint16_t Constant) {
  std::vector<uint8_t> Bytes(kField, 0);
  for (size_t J = 1; J <= kField / 2; J++) {
    // Text is taken as given, so callers pass it in upper case. Past its end the character is 0
    // and the stored value is the bare multiple, so the padding of this form is not zero.
    uint16_t C = J - 1 < Text.size() ? (uint16_t)Text[J - 1] : 0;
    // The product is cut to 16 bits. With 0x4F3B, 'S' (0x53) at J = 1 becomes 0x4F68, stored as 68
    // 4F; at J = 4 the multiple 0x13CEC wraps to 0x3CEC.
    C ^= (uint16_t)(J * Constant);
    Bytes[2 * (J - 1)] = (uint8_t)C;
    Bytes[2 * (J - 1) + 1] = (uint8_t)(C >> 8);
  }
  return Bytes;
}

TEST_F(PasswordFieldTest, EachStoredFormIsRecognisedAndCheckedByItsOwnRule) {
  InstallFixedRng();
  std::vector<uint8_t> Hash = Encoded(u"secret");
  // Takes the bytes by value, so each row gets its own altered copy and Hash stays intact for the
  // others.
  auto Changed = [](std::vector<uint8_t> Bytes, size_t At, uint8_t Value) {
    Bytes[At] = Value;
    return Bytes;
  };
  struct Case {
    const char *Name;
    std::vector<uint8_t> Stored;
    PWD_FIELD_FORM Form;
    bool Matches; // "secret" typed
  };
  // The form is decided without the password. A wrong scheme or count in the tag makes a field
  // unknown, while a changed salt (byte 5) or digest (byte 39) still reads as a hash and fails
  // only in the comparison. The forged count is 0x03E9, or 1001 thousand iterations, above the
  // cap. The full plain field has 20 characters and no terminator, and must still count as plain.
  const Case Cases[] = {
      {"empty", std::vector<uint8_t>(kField, 0), PwdFormEmpty, false},
      {"salted hash", Hash, PwdFormHash, true},
      {"plain upper case", Field(u"SECRET"), PwdFormPlain, true},
      {"plain, full field", Field(u"SECRETSECRETSECRETSE"), PwdFormPlain, false},
      {"encoded", XorEncoded(u"SECRET", PWD_ENCODING_CONSTANT), PwdFormEncoded, true},
      {"plain in lower case", Field(u"secret"), PwdFormUnknown, false},
      {"plain with bytes after its end", Changed(Field(u"SECRET"), 30, 'X'), PwdFormUnknown, false},
      {"encoded with another constant", XorEncoded(u"SECRET", 0x4F3B), PwdFormUnknown, false},
      {"hash of an unknown scheme", Changed(Hash, 1, 0x02), PwdFormUnknown, false},
      {"hash with no count", Changed(Changed(Hash, 2, 0), 3, 0), PwdFormUnknown, false},
      {"hash with a forged count", Changed(Changed(Hash, 2, 0xE9), 3, 0x03), PwdFormUnknown, false},
      {"hash, salt tampered", Changed(Hash, 5, Hash[5] ^ 1), PwdFormHash, false},
      {"hash, digest tampered", Changed(Hash, 39, Hash[39] ^ 1), PwdFormHash, false},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(PwdFieldForm(C.Stored.data(), C.Stored.size()), C.Form) << C.Name;
    // An unknown form counts as not set, just like an empty field, although its bytes are not
    // zero.
    EXPECT_EQ(PwdFieldIsSet(C.Stored.data(), C.Stored.size()) != FALSE,
              C.Form != PwdFormEmpty && C.Form != PwdFormUnknown)
        << C.Name;
    EXPECT_EQ(PwdVerifyField(C.Stored.data(), C.Stored.size(), u"secret") != FALSE, C.Matches)
        << C.Name;
    EXPECT_EQ(PwdVerifyField(C.Stored.data(), C.Stored.size(), u"SeCrEt") != FALSE, C.Matches)
        << C.Name << ": typed in either case";
  }
  // A full field has to match on all 20 characters without reading on for a terminator. The
  // temporary vector lives until the call returns, so its pointer is valid.
  EXPECT_TRUE(
      PwdVerifyField(Field(u"SECRETSECRETSECRETSE").data(), kField, u"secretsecretsecretse"));
  EXPECT_FALSE(PwdVerifyField(Field(u"SECRET").data(), kField, u"secre"));
  EXPECT_FALSE(PwdVerifyField(Hash.data(), Hash.size(), nullptr));
}

TEST_F(PasswordFieldTest, TheIterationCountIsCappedOnBothSides) {
  InstallFixedRng();
  // A count up to the cap is a hash; one past it is no form at all, so it is
  // refused before any PBKDF2 round runs.
  std::vector<uint8_t> Field = Encoded(u"secret");
  // The count is 16 bits wide with its low byte at offset 2, so both bytes are written to reach
  // the cap exactly and then one above it.
  Field[2] = (uint8_t)PWD_HASH_MAX_THOUSANDS;
  Field[3] = (uint8_t)(PWD_HASH_MAX_THOUSANDS >> 8);
  EXPECT_EQ(PwdFieldForm(Field.data(), Field.size()), PwdFormHash);
  Field[2] = (uint8_t)(PWD_HASH_MAX_THOUSANDS + 1);
  Field[3] = (uint8_t)((PWD_HASH_MAX_THOUSANDS + 1) >> 8);
  EXPECT_EQ(PwdFieldForm(Field.data(), Field.size()), PwdFormUnknown);
  Field[2] = Field[3] = 0xFF;
  EXPECT_FALSE(PwdVerifyField(Field.data(), Field.size(), u"secret"));
  // A setting above the cap makes hashes at the cap, which a check accepts.
  gPasswordHashIterations = 0xFFFFFFFFu;
  // The setting must be capped before it is stored: 0xFFFFFFFF / 1000 is 4294967, which does not
  // fit the tag's two bytes and would otherwise be cut to an unrelated count.
  std::vector<uint8_t> Capped(kField, 0);
  Capped[0] = 'A';
  ASSERT_EQ(PwdEncodeDefault(Capped.data(), (VOID *)(UINTN)Capped.size()), EFI_SUCCESS);
  EXPECT_EQ(Capped[2] | (Capped[3] << 8), (int)PWD_HASH_MAX_THOUSANDS);
  EXPECT_TRUE(PwdFieldIsHash(Capped.data(), Capped.size()));
}

// Global because the protocol's callback is a plain function with no context argument; the test
// clears it before use.
std::vector<std::pair<EFI_STATUS_CODE_TYPE, EFI_STATUS_CODE_VALUE>> mStatusCodes;

EFI_STATUS EFIAPI RecordStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32,
                                   EFI_GUID *, EFI_STATUS_CODE_DATA *) {
  mStatusCodes.emplace_back(Type, Value);
  return EFI_SUCCESS;
}

TEST_F(PasswordFieldTest, AnEngineSettingsRecordLosesOnlyItsUnknownFields) {
  InstallFixedRng();
  EFI_STATUS_CODE_PROTOCOL StatusCode = {RecordStatusCode};
  EFI_HANDLE StatusHandle = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&StatusHandle, &gEfiStatusCodeRuntimeProtocolGuid,
                                         EFI_NATIVE_INTERFACE, &StatusCode),
            EFI_SUCCESS);
  mStatusCodes.clear();
  std::vector<uint8_t> Record(PWD_RECORD_SIZE, 0);
  std::vector<uint8_t> User = Field(u"secret"); // lower case: in no form
  std::vector<uint8_t> Admin = Field(u"SETUP");
  std::copy(User.begin(), User.end(), Record.begin() + PWD_RECORD_USER_OFFSET);
  std::copy(Admin.begin(), Admin.end(), Record.begin() + PWD_RECORD_ADMIN_OFFSET);
  // Byte 80 lies behind both 40-byte password fields and must survive the clearing.
  Record[80] = 2;
  // Copied once the record is complete, then only the first field is zeroed, so the comparison
  // also proves that the other field and the last byte are unchanged.
  std::vector<uint8_t> Expected = Record;
  std::fill(Expected.begin(), Expected.begin() + PWD_RECORD_FIELD_SIZE, 0);
  EXPECT_TRUE(PwdRecordClearUnknown(Record.data(), Record.size()));
  EXPECT_EQ(Record, Expected);
  // Reported once, as a minor error.
  ASSERT_EQ(mStatusCodes.size(), 1u);
  EXPECT_EQ(mStatusCodes[0].first, (EFI_STATUS_CODE_TYPE)(EFI_ERROR_CODE | EFI_ERROR_MINOR));
  EXPECT_EQ(mStatusCodes[0].second, (EFI_STATUS_CODE_VALUE)PWD_STATUS_UNKNOWN_FIELD);
  // The cleared field now reads as empty, not unknown, so a second pass changes nothing and
  // reports nothing.
  EXPECT_FALSE(PwdRecordClearUnknown(Record.data(), Record.size())) << "nothing left to clear";
  EXPECT_EQ(mStatusCodes.size(), 1u);
  SupportLibCleanup();
  // The interface is a local variable, so it must be uninstalled before the test returns.
  Bs->UninstallProtocolInterface(StatusHandle, &gEfiStatusCodeRuntimeProtocolGuid, &StatusCode);
  // A record of another size is not the engine's to change.
  std::vector<uint8_t> Long(PWD_RECORD_SIZE + 1, 'x');
  EXPECT_FALSE(PwdRecordClearUnknown(Long.data(), Long.size()));
  EXPECT_EQ(Long, std::vector<uint8_t>(PWD_RECORD_SIZE + 1, 'x'));
}

// In each failure the caller gets the generator's status and an all-zero field. A caller that
// ignored the status would then store no password instead of readable text.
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
  // Removed first, so that the next lookup of the protocol can only find the fixed generator.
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
  // Tag, salt and a 32-byte digest end at byte 48, so 80 of the 128 bytes remain, and they must be
  // zero.
  EXPECT_EQ(std::vector<uint8_t>(Large.begin() + 48, Large.end()), std::vector<uint8_t>(80, 0));
  // Only the characters the field holds count: the 21st typed character is not part of it.
  std::vector<uint8_t> Stored = Encoded(u"abcdefghijklmnopqrst");
  EXPECT_TRUE(PwdVerifyField(Stored.data(), Stored.size(), u"abcdefghijklmnopqrstu"));
  // Nineteen characters are one short of the 20 stored, so the cut at the field's size must not
  // turn into a prefix match.
  EXPECT_FALSE(PwdVerifyField(Stored.data(), Stored.size(), u"abcdefghijklmnopqrs"));
}

TEST(PwdFieldIsEmpty, AllZeroMeansNoPassword) {
  uint8_t Field[kField] = {};
  EXPECT_TRUE(PwdFieldIsEmpty(Field, sizeof(Field)));
  // Only the last byte is set, which shows that the whole field is examined.
  Field[39] = 1;
  EXPECT_FALSE(PwdFieldIsEmpty(Field, sizeof(Field)));
  // A null field counts as empty whatever size is given.
  EXPECT_TRUE(PwdFieldIsEmpty(nullptr, 40));
}

} // namespace
