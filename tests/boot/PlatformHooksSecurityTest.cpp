// The Secure Boot survey of the key databases, the signature-list check and
// the TPM state copied into the setup variable.
#include "boot/PlatformHooks.h"
#include "platform/Crypto.h"
#include "platform/uefi/ImageAuthentication.h"
#include "platform/uefi/Protocol/Hash.h"
#include "platform/uefi/Protocol/TpmState.h"
#include "tests/boot/PlatformHooksTestFixture.h"

namespace {

using platform_test::kSecureBootSetupGuid;
using platform_test::kSetupGuid;
using platform_test::PlatformTest;

// Serves as the owner GUID in front of each built signature, and again as a list type the check
// doesn't know in the UnknownType case.
constexpr EFI_GUID kOwner = {0x0AA0BEEF, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

/// One signature list of Count signatures of SignatureSize bytes (owner + data).
std::vector<uint8_t> SignatureList(const EFI_GUID &Type, uint32_t SignatureSize, uint32_t Count,
                                   const std::vector<uint8_t> &FirstData = {},
                                   uint32_t HeaderSize = 0) {
  // The total covers the 28-byte list structure, the optional header and the signatures. Three
  // signatures of 48 bytes give 28 + 0 + 144 = 172. SignatureSize must be at least 16, because the
  // owner GUID is copied into each signature whatever the size.
  EFI_SIGNATURE_LIST List = {
      Type, (uint32_t)sizeof(EFI_SIGNATURE_LIST) + HeaderSize + SignatureSize * Count, HeaderSize,
      SignatureSize};
  std::vector<uint8_t> Out(List.SignatureListSize, 0);
  std::memcpy(Out.data(), &List, sizeof(List));
  for (uint32_t I = 0; I < Count; I++) {
    uint8_t *Signature = Out.data() + sizeof(List) + HeaderSize + I * SignatureSize;
    std::memcpy(Signature, &kOwner, sizeof(kOwner));
    for (uint32_t B = 16; B < SignatureSize; B++) {
      // The pattern starts 7 higher for each signature, so neighbours in one list differ.
      Signature[B] = (uint8_t)(I * 7 + B);
    }
    if (I == 0 && !FirstData.empty()) {
      // Only the first signature takes the caller's data, cut to the room after the owner. Shorter
      // data leaves the pattern in the remaining bytes.
      std::memcpy(Signature + 16, FirstData.data(),
                  std::min<size_t>(FirstData.size(), SignatureSize - 16));
    }
  }
  return Out;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> Parts) {
  std::vector<uint8_t> Out;
  for (const std::vector<uint8_t> &P : Parts) {
    Out.insert(Out.end(), P.begin(), P.end());
  }
  return Out;
}

// ---- signature lists -----------------------------------------------------------------

struct ListCase {
  const char *Name;
  std::vector<uint8_t> Data;
  EFI_STATUS Status;
  UINTN Count;
};

// Takes the data by value, so the shared list constants stay intact. Offset 24 is the list's
// SignatureSize field, after the type GUID and two 32-bit sizes.
std::vector<uint8_t> WithField(std::vector<uint8_t> Data, size_t Offset, uint32_t Value) {
  std::memcpy(Data.data() + Offset, &Value, 4);
  return Data;
}

const std::vector<uint8_t> kSha256List = SignatureList(gEfiCertSha256Guid, 48, 3);
const std::vector<uint8_t> kX509List = SignatureList(gEfiCertX509Guid, 300, 1);

class SignatureListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(SignatureListTest, ChecksEveryListAndCountsSignatures) {
  const ListCase &C = GetParam();
  // 99 matches no expected count, so a successful check has to write the count itself.
  UINTN Count = 99;
  // An empty vector's data() may be null or not, so the empty case passes null explicitly.
  EXPECT_EQ(CheckSignatureLists(C.Data.empty() ? nullptr : C.Data.data(), C.Data.size(), &Count),
            C.Status);
  // The count is compared on success only; the zeros in the failing cases are placeholders.
  if (C.Status == EFI_SUCCESS) {
    EXPECT_EQ(Count, C.Count);
  }
}

// Worked sizes: ListPastTheEnd declares 328 bytes but holds 327. ListBelow45 is 28 + 16 = 44
// bytes. SignatureLargerThanList claims 200 bytes per signature where the list has 144 for all
// three. In ChainAbove128K the first list is 28 + 48 * 2730 = 131068 bytes, just under 131072, and
// the second adds 124, so only the sum crosses the limit.
INSTANTIATE_TEST_SUITE_P(
    Chains, SignatureListTest,
    ::testing::Values(
        ListCase{"OneList", kSha256List, EFI_SUCCESS, 3},
        ListCase{"TwoLists", Concat({kSha256List, kX509List}), EFI_SUCCESS, 4},
        ListCase{"Empty", {}, EFI_SECURITY_VIOLATION, 0},
        ListCase{"TrailingBytes", Concat({kSha256List, {0, 0, 0}}), EFI_SECURITY_VIOLATION, 0},
        ListCase{"ListPastTheEnd", std::vector<uint8_t>(kX509List.begin(), kX509List.end() - 1),
                 EFI_SECURITY_VIOLATION, 0},
        ListCase{"UnknownType", SignatureList(kOwner, 48, 1), EFI_SECURITY_VIOLATION, 0},
        ListCase{"ListBelow45", SignatureList(gEfiCertSha1Guid, 16, 1), EFI_SECURITY_VIOLATION, 0},
        ListCase{"SignatureHeader", SignatureList(gEfiCertSha256Guid, 48, 1, {}, 4),
                 EFI_SECURITY_VIOLATION, 0},
        // Sizes that would make the count step by nothing or run past the list.
        ListCase{"ZeroSignatureSize", WithField(kSha256List, 24, 0), EFI_SECURITY_VIOLATION, 0},
        ListCase{"SignatureBelowAGuid", WithField(kSha256List, 24, 15), EFI_SECURITY_VIOLATION, 0},
        ListCase{"SignatureLargerThanList", WithField(kSha256List, 24, 200), EFI_SECURITY_VIOLATION,
                 0},
        ListCase{"ChainAbove128K",
                 Concat({SignatureList(gEfiCertSha256Guid, 48, 2730),
                         SignatureList(gEfiCertSha256Guid, 48, 2)}),
                 EFI_SECURITY_VIOLATION, 0}),
    [](const ::testing::TestParamInfo<ListCase> &Info) { return std::string(Info.param.Name); });

// ---- the survey ---------------------------------------------------------------------

const char kKnownKek[] = "Zambro Corporation KEK CA 2026 - platform key exchange";

// Drops the string's terminating zero, so the bytes equal the signature data that the survey
// hashes.
std::vector<uint8_t> KnownCertificate() {
  return std::vector<uint8_t>(kKnownKek, kKnownKek + sizeof(kKnownKek) - 1);
}

// Copies of the buffers passed to HashSha256, in call order. SetUp clears it, since it outlives
// each test.
std::vector<std::vector<uint8_t>> gHashed;

// Stands in for the hash driver. It computes a real digest, so recognising a certificate depends
// on its bytes, and it refuses other algorithms before recording anything.
EFI_STATUS EFIAPI HashSha256(const EFI_GUID *Algorithm, const VOID *Data, UINTN Size,
                             UINT8 *Digest) {
  if (std::memcmp(Algorithm, &gOrnHashAlgorithmSha256Guid, sizeof(EFI_GUID)) != 0) {
    return EFI_UNSUPPORTED;
  }
  const uint8_t *Bytes = static_cast<const uint8_t *>(Data);
  gHashed.emplace_back(Bytes, Bytes + Size);
  Sha256(Data, Size, Digest);
  return EFI_SUCCESS;
}

// Installed by address, so it has static storage rather than living in SetUp.
ORN_HASH_PROTOCOL gHash = {HashSha256};

class SurveyTest : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    gHashed.clear();
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(
        Bs->InstallProtocolInterface(&Handle, &gOrnHashProtocolGuid, EFI_NATIVE_INTERFACE, &gHash),
        EFI_SUCCESS);
  }

  static void PutDb(const std::u16string &Name, const std::vector<uint8_t> &Data) {
    // The match is exact: "dbx" goes under the image security GUID, while "dbxDefault", "KEK" and
    // "PK" go under the global variable GUID.
    bool Image = Name == u"db" || Name == u"dbx" || Name == u"dbt" || Name == u"dbr";
    Put(Name, Image ? gEfiImageSecurityDatabaseGuid : gEfiGlobalVariableGuid, Data);
  }

  static std::vector<uint8_t> Present() {
    return Stored(u"SecureVarPresent", kSecureBootSetupGuid);
  }
};

TEST_F(SurveyTest, RatesEachDatabaseAndSkipsAbsentOnes) {
  const std::vector<uint8_t> Default = Concat({kSha256List});
  const std::vector<uint8_t> Extra = SignatureList(gEfiCertSha256Guid, 48, 1);
  PutDb(u"dbx", Default); // equal to its default
  PutDb(u"dbxDefault", Default);
  // dbt and dbr absent, as on most machines
  PutDb(u"db", Concat({Default, Extra})); // its default and one more list
  PutDb(u"dbDefault", Default);
  // The signature size is exactly the 16-byte owner plus the certificate. A larger size would
  // leave pattern bytes behind the certificate and change its hash.
  PutDb(u"KEK", SignatureList(gEfiCertX509Guid, 16 + (uint32_t)sizeof(kKnownKek) - 1, 1,
                              KnownCertificate()));
  PutDb(u"PK", kX509List); // present, no default, no known certificate
  // Without this variable the survey would return EFI_NOT_FOUND, as it does when no databases
  // exist.
  Put(u"VendorKeysNv", ORN_VENDOR_KEYS_NV_GUID, {1});

  EXPECT_EQ(SecureBootSurveyKeys(), EFI_SUCCESS);
  // One byte per database: dbx first, then the two absent ones, then db, KEK and PK.
  EXPECT_EQ(Present(), (std::vector<uint8_t>{SECURE_VAR_DEFAULT, SECURE_VAR_ABSENT,
                                             SECURE_VAR_ABSENT, SECURE_VAR_DEFAULT_AND_MORE,
                                             SECURE_VAR_KNOWN_CERT, SECURE_VAR_PRESENT}));
  // Only the first signature's data of each certificate list was hashed.
  ASSERT_EQ(gHashed.size(), 2u);
  EXPECT_EQ(gHashed[0], KnownCertificate());
  EXPECT_EQ(gHashed[1].size(), 300u - 16u);
  // Boot service access alone means the result is neither kept over a reset nor visible to the
  // operating system.
  for (const sim::VariableRecord &R : sim::Variables()) {
    if (R.Name == u"SecureVarPresent") {
      EXPECT_EQ(R.Attributes, (uint32_t)EFI_VARIABLE_BOOTSERVICE_ACCESS);
    }
  }
}

TEST_F(SurveyTest, AnInvalidDatabaseEndsTheSurveyWithoutWriting) {
  // A valid dbx comes first in the result, so this also shows that no partial result is stored.
  PutDb(u"dbx", kSha256List);
  PutDb(u"db", WithField(kSha256List, 24, 0));
  EXPECT_EQ(SecureBootSurveyKeys(), EFI_SECURITY_VIOLATION);
  EXPECT_FALSE(Has(u"SecureVarPresent", kSecureBootSetupGuid));
}

TEST_F(SurveyTest, NoDatabasesAtAllIsAllAbsent) {
  EXPECT_EQ(SecureBootSurveyKeys(), EFI_NOT_FOUND) << "the last mode read (VendorKeysNv) fails";
  // All six bytes are written even though the call returns an error.
  EXPECT_EQ(Present(), std::vector<uint8_t>(6, SECURE_VAR_ABSENT));
}

// ---- TPM state ------------------------------------------------------------------------

class TpmTest : public PlatformTest {
protected:
  void InstallTpm() {
    // Each state byte encodes its own index, so a value found in the setup data names its source:
    // 0x53 is State[19].
    for (uint8_t I = 0; I < 24; I++) {
      Tpm.State[I] = (uint8_t)(0x40 + I);
    }
    Tpm.PcrBanks = 0x15; // SHA-1, SHA-384, SM3
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &gOrnTpmStateProtocolGuid, EFI_NATIVE_INTERFACE,
                                           &Tpm),
              EFI_SUCCESS);
  }

  bool ReadTheTpmRegister() const {
    for (const sim::HwAccess &A : sim::HardwareLog()) {
      if (A.Kind == "mem" && !A.Write && A.Address == TPM_INTERFACE_BASE) {
        return true;
      }
    }
    return false;
  }

  // The installed interface points at this member, so it has to last as long as the test uses the
  // protocol.
  ORN_TPM_STATE_PROTOCOL Tpm = {};
};

TEST_F(TpmTest, StateAbsenceAndBanksLandAtTheirOffsets) {
  LoadSetupCache(SetupBytes({{SETUP_TPM_ENABLE_OFFSET, 1}}), 0);
  InstallTpm();
  Put(u"PCRBitmap", ORN_PCR_BITMAP_GUID, {0x1A, 0, 0, 0});
  EXPECT_EQ(PlatformSyncTpmSetup(), EFI_SUCCESS);
  std::vector<uint8_t> Setup = Cached(0);
  // Offsets 28 to 32 hold PCRBitmap split by bit, each keeping its weight: 0x1A gives 0, 0x02, 0,
  // 0x08, 0x10. Offsets 33 to 36 do the same for the low four bits of PcrBanks, 0x15: 1, 0, 0x04,
  // 0. Offset 18 is 1 because TPM is enabled but none is fitted.
  const std::pair<size_t, uint8_t> Expected[] = {
      {20, 0x40 + 19}, {17, 0x40 + 3},  {9, 0x40 + 4},   {16, 0x40 + 8},  {10, 0x40 + 9},
      {11, 0x40 + 10}, {12, 0x40 + 11}, {14, 0x40 + 12}, {15, 0x40 + 13}, {19, 0x40 + 14},
      {18, 1},         {28, 0},         {29, 0x02},      {30, 0},         {31, 0x08},
      {32, 0x10},      {25, 0x40 + 23}, {33, 1},         {34, 0},         {35, 0x04},
      {36, 0},         {37, 1},
  };
  for (const auto &[Offset, Value] : Expected) {
    EXPECT_EQ(Setup[Offset], Value) << "offset " << Offset;
  }
  EXPECT_TRUE(ReadTheTpmRegister());
}

TEST_F(TpmTest, AFittedTpmOrAnOffSwitchIsNotAbsent) {
  LoadSetupCache(SetupBytes({{SETUP_TPM_ENABLE_OFFSET, 1}}), 0);
  InstallTpm();
  sim::SetTpmPresent(true);
  EXPECT_EQ(PlatformSyncTpmSetup(), EFI_SUCCESS);
  EXPECT_EQ(Cached(0)[18], 0);

  // Changes the cached setup data in place, so the second call sees the switch off.
  static_cast<uint8_t *>(gVariableCache[0].Buffer)[SETUP_TPM_ENABLE_OFFSET] = 0;
  sim::SetTpmPresent(false);
  // Leaves the first call's register read out of the check below.
  MarkHardwareLog();
  EXPECT_EQ(PlatformSyncTpmSetup(), EFI_SUCCESS);
  EXPECT_EQ(Cached(0)[18], 0);
  EXPECT_TRUE(AccessesSinceMark().empty()) << "the register is read only when TPM is enabled";
}

TEST_F(TpmTest, WithoutTheTpmDriverNothingIsWritten) {
  // Offset 20 would receive State[19] if the driver were there, so the surviving 0x77 shows that
  // the copy never ran.
  LoadSetupCache(SetupBytes({{20, 0x77}}), 0);
  EXPECT_EQ(PlatformSyncTpmSetup(), EFI_NOT_FOUND);
  EXPECT_EQ(Cached(0)[20], 0x77);
}

} // namespace
