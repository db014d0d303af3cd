// The launcher's image-package service over the image set the build writes:
// it answers every fetch the front end makes with the hosted board's bytes,
// and refuses malformed sets whole.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/UefiLib.h"
#include "platform/efi/launcher/ImagePackageService.h"
#include "platform/efi/launcher/ImageSet.h"
#include "sim/board/ControlImages.h"
#include "tests/support/UefiFixture.h"
#include "tools/imageset/ImageSet.h"

namespace {

// Each test hands a byte set to ImagePackageServiceInstall, and the tests that expect a good set
// then go through the located protocol: Load opens the package, Get and GetTyped fetch from it.
// Expected bytes come from the simulator's own image functions, so the service and the hosted
// board must agree byte for byte. Installing has to come before Load, and Load before any fetch
// that should succeed. The fixture removes the service after each test, so the next can install
// its own set.
const EFI_GUID kPackage = {
    0x5E1C0A77, 0x2B9D, 0x4C61, {0x9A, 0x3E, 0x71, 0x0D, 0x42, 0xB8, 0x6C, 0x15}};
// Stands in no set built here; it shows that the service compares the GUID it is given.
const EFI_GUID kOtherPackage = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

class LauncherImagePackages : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(PlatformLibInit(nullptr, sim::SystemTable()), EFI_SUCCESS);
  }
  void TearDown() override {
    // Runs after every test, also the one whose sets are all refused, so uninstalling with nothing
    // installed has to succeed too.
    EXPECT_EQ(ImagePackageServiceUninstall(), EFI_SUCCESS);
    PlatformLibDone();
    SimTest::TearDown();
  }

  /// The service found as the front end finds it.
  IMAGE_PACKAGE_SERVICE_PROTOCOL *Located() {
    VOID *Interface = nullptr;
    EXPECT_EQ(gBS->LocateProtocol(&gImagePackageServiceProtocolGuid, nullptr, &Interface),
              EFI_SUCCESS);
    return static_cast<IMAGE_PACKAGE_SERVICE_PROTOCOL *>(Interface);
  }

  /// The bytes of a fetch (Type 0: a plain one); empty with *Status on failure.
  std::vector<uint8_t> Fetch(IMAGE_PACKAGE_SERVICE_PROTOCOL *Service, UINT16 Id, UINT32 Type,
                             INT32 Index, EFI_STATUS *Status, const EFI_GUID *Package = &kPackage) {
    // Neither value is one a failed fetch may leave: the checks below pass only if the service
    // itself resets them to null and 0.
    VOID *Data = reinterpret_cast<VOID *>(1);
    UINTN Size = 99;
    *Status = Type == 0 ? Service->Get(Package, Id, &Data, &Size)
                        : Service->GetTyped(Package, Id, Type, Index, &Data, &Size);
    if (EFI_ERROR(*Status)) {
      EXPECT_EQ(Data, nullptr);
      EXPECT_EQ(Size, 0u);
      return {};
    }
    // The fetched buffer is pool memory the caller owns, so the bytes are copied out before it is
    // freed.
    std::vector<uint8_t> Bytes(static_cast<uint8_t *>(Data), static_cast<uint8_t *>(Data) + Size);
    gBS->FreePool(Data);
    return Bytes;
  }
};

TEST_F(LauncherImagePackages, AnswersEveryFetchWithTheHostedBoardsImage) {
  std::vector<uint8_t> Set = imageset::BoardImageSet(kPackage);
  ASSERT_EQ(ImagePackageServiceInstall(Set.data(), Set.size()), EFI_SUCCESS);
  IMAGE_PACKAGE_SERVICE_PROTOCOL *Service = Located();
  ASSERT_NE(Service, nullptr);
  // Each drawn id plainly and typed, the ids around the ranges, and ids of
  // the generated stand-in with and without a series.
  std::vector<std::pair<UINT16, UINT32>> Fetches;
  for (const sim::ControlImageRange &Range : sim::ControlImageRanges()) {
    // Goes one id past each end of the range. Id is 32 bits wide so that a range ending at 0xFFFF
    // would not wrap the counter and loop for ever.
    for (UINT32 Id = Range.First - 1u; Id <= Range.Last + 1u; Id++) {
      Fetches.push_back({static_cast<UINT16>(Id), 0});
      Fetches.push_back({static_cast<UINT16>(Id), 28});
    }
  }
  // The lowest and highest ids a UINT16 holds, one plain and one typed.
  Fetches.push_back({0, 0});
  Fetches.push_back({0xFFFF, 7});
  ASSERT_EQ(Service->Load(&kPackage), EFI_SUCCESS);
  for (auto [Id, Type] : Fetches) {
    EFI_STATUS Status = EFI_SUCCESS;
    std::vector<uint8_t> Bytes = Fetch(Service, Id, Type, 3, &Status);
    ASSERT_EQ(Status, EFI_SUCCESS) << "image " << Id << " type " << Type;
    // Fetch is given index 3 throughout but drops it for type 0, so a plain fetch is compared with
    // index 0.
    EXPECT_EQ(Bytes, sim::ControlImage(Id, Type, Type != 0 ? 3 : 0))
        << "image " << Id << " type " << Type;
  }
}

TEST_F(LauncherImagePackages, ServesOnlyItsPackageAndOnlyWhileLoaded) {
  std::vector<uint8_t> Set = imageset::BoardImageSet(kPackage);
  ASSERT_EQ(ImagePackageServiceInstall(Set.data(), Set.size()), EFI_SUCCESS);
  // The refused second install must leave the first one working: the rest of the test uses it.
  EXPECT_EQ(ImagePackageServiceInstall(Set.data(), Set.size()), EFI_ALREADY_STARTED);
  IMAGE_PACKAGE_SERVICE_PROTOCOL *Service = Located();
  EFI_STATUS Status = EFI_SUCCESS;
  Fetch(Service, 2560, 0, 0, &Status);
  EXPECT_EQ(Status, EFI_NOT_READY) << "the front end loads the package first";
  EXPECT_EQ(Service->Unload(&kPackage), EFI_NOT_FOUND);
  EXPECT_EQ(Service->Load(&kOtherPackage), EFI_NOT_FOUND);
  EXPECT_EQ(Service->Load(nullptr), EFI_NOT_FOUND);
  ASSERT_EQ(Service->Load(&kPackage), EFI_SUCCESS);
  // Once the package is loaded, a wrong or null GUID gives EFI_NOT_FOUND; EFI_NOT_READY is kept
  // for the right package not yet loaded.
  Fetch(Service, 2560, 0, 0, &Status, &kOtherPackage);
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  Fetch(Service, 2560, 0, 0, &Status, nullptr);
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  UINTN Size = 0;
  // Called directly because Fetch always passes somewhere to put the data.
  EXPECT_EQ(Service->Get(&kPackage, 2560, nullptr, &Size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Service->Other[3](), EFI_UNSUPPORTED);
  EXPECT_EQ(Service->Unload(&kPackage), EFI_SUCCESS);
  Fetch(Service, 2560, 0, 0, &Status);
  EXPECT_EQ(Status, EFI_NOT_READY);
}

// A typed record answers its own series and index only; the rest of the id's
// fetches fall to the generated stand-in.
TEST_F(LauncherImagePackages, TypedRecordsAnswerTheirSeriesAndIndexOnly) {
  // Five bytes that are no complete bitmap: they come back unchanged only if the service does not
  // parse what a record holds.
  const std::vector<uint8_t> Image = {'B', 'M', 1, 2, 3};
  std::vector<uint8_t> Set(kImageSetHeaderSize + kImageSetRecordHeaderSize);
  const UINT32 Header[] = {kImageSetSignature, 1};
  std::memcpy(Set.data(), Header, sizeof(Header));
  std::memcpy(Set.data() + 8, &kPackage, sizeof(kPackage));
  // Id 40, series 9, index 2, then the size, 5 bytes; the image follows this header directly.
  const UINT32 Record[] = {40, 9, 2, static_cast<UINT32>(Image.size())};
  std::memcpy(Set.data() + kImageSetHeaderSize, Record, sizeof(Record));
  Set.insert(Set.end(), Image.begin(), Image.end());
  ASSERT_EQ(ImagePackageServiceInstall(Set.data(), Set.size()), EFI_SUCCESS);
  IMAGE_PACKAGE_SERVICE_PROTOCOL *Service = Located();
  ASSERT_EQ(Service->Load(&kPackage), EFI_SUCCESS);
  EFI_STATUS Status = EFI_SUCCESS;
  EXPECT_EQ(Fetch(Service, 40, 9, 2, &Status), Image);
  // Differs from the record in the index alone, which is enough to miss it.
  EXPECT_EQ(Fetch(Service, 40, 9, 1, &Status), sim::GeneratedImage(40, 9, 1));
  EXPECT_EQ(Fetch(Service, 40, 0, 0, &Status), sim::GeneratedImage(40, 0, 0));
}

TEST_F(LauncherImagePackages, RefusesMalformedSetsWhole) {
  const std::vector<uint8_t> Good = imageset::BoardImageSet(kPackage);
  // Works on a copy, so each case has a single fault and the faults do not add up.
  const auto Patched = [&](size_t At, UINT32 Value) {
    std::vector<uint8_t> Set = Good;
    std::memcpy(Set.data() + At, &Value, sizeof(Value));
    return Set;
  };
  // The size is the fourth 32-bit word of a record header, after id, series and index: 3 x 4 = 12
  // bytes in.
  const size_t FirstSize = kImageSetHeaderSize + 12;
  struct Case {
    const char *What;
    std::vector<uint8_t> Set;
  };
  const Case Cases[] = {
      {"empty", {}},
      {"header cut short", std::vector<uint8_t>(Good.begin(), Good.begin() + 20)},
      {"wrong signature", Patched(0, 0x12345678)},
      {"more records than it holds", Patched(4, 0x7FFFFFFF)},
      {"a count past its records", Patched(4, Good[4] + 1u)},
      {"a record past the end", Patched(FirstSize, 0xFFFFFFF0)},
      {"an empty record", Patched(FirstSize, 0)},
      {"a reserved half set", Patched(kImageSetHeaderSize, 0x00010000u | 501)},
      {"last record cut short", std::vector<uint8_t>(Good.begin(), Good.end() - 1)},
      {"bytes left over",
       [&] {
         std::vector<uint8_t> Set = Good;
         Set.push_back(0);
         return Set;
       }()},
  };
  for (const Case &C : Cases) {
    // An empty vector may give a null pointer, which would be refused as a bad parameter instead;
    // a real pointer with size 0 tests the size check.
    EXPECT_EQ(ImagePackageServiceInstall(C.Set.empty() ? Good.data() : C.Set.data(), C.Set.size()),
              EFI_VOLUME_CORRUPTED)
        << C.What;
    // Refusal leaves no service behind; one left installed would also turn the next case's answer
    // into EFI_ALREADY_STARTED.
    EXPECT_EQ(ImagePackageServiceProtocol(), nullptr) << C.What;
  }
  EXPECT_EQ(ImagePackageServiceInstall(nullptr, Good.size()), EFI_INVALID_PARAMETER);
}

} // namespace
