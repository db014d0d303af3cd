// Firmware Volume 2 over built volumes: ReadFile, ReadSection (through LZMA,
// GUID-defined and compression sections), GetNextFile, nested volumes,
// corrupt volumes, and LoadImage of Fv(volume)/FvFile(file).
#include <unistd.h>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/uefi/Protocol/FirmwareVolume2.h"
#include "platform/uefi/Protocol/FirmwareVolumeBlock.h"
#include "platform/uefi/Protocol/LoadedImage.h"
#include "sim/storage/BlockDevice.h"
#include "sim/storage/FirmwareVolume.h"
#include "sim/storage/FvReader.h"
#include "tests/support/UefiFixture.h"
#include "tools/fvbuild/FvBuild.h"

namespace sim {
namespace {

using fvbuild::File;
using fvbuild::Section;

// The two volume names differ in their last byte alone (0x60 and 0x61), and so do the five file
// names below (0x01 to 0x05). A lookup that compared less than the full 16 bytes would therefore
// find the wrong volume or file and break the expectations.
const EFI_GUID kVolumeName = {
    0x6D99A2C1, 0x7F0B, 0x4C3B, {0x9E, 0x7A, 0x2B, 0x1C, 0x0D, 0x4E, 0x5F, 0x60}};
const EFI_GUID kInnerName = {
    0x6D99A2C1, 0x7F0B, 0x4C3B, {0x9E, 0x7A, 0x2B, 0x1C, 0x0D, 0x4E, 0x5F, 0x61}};
const EFI_GUID kDriverFile = {
    0x8B1A6E43, 0x2C4D, 0x4E5F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x01}};
const EFI_GUID kRawFile = {
    0x8B1A6E43, 0x2C4D, 0x4E5F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x02}};
const EFI_GUID kFvFile = {
    0x8B1A6E43, 0x2C4D, 0x4E5F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x03}};
const EFI_GUID kPlainFile = {
    0x8B1A6E43, 0x2C4D, 0x4E5F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x04}};
// This file exists just inside the inner volume. Asking the outer volume for it must give
// EFI_NOT_FOUND, which shows that lookups do not descend into nested volumes.
const EFI_GUID kInnerFile = {
    0x8B1A6E43, 0x2C4D, 0x4E5F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x05}};
const EFI_GUID kSubType = {
    0x2EBE0275, 0x6458, 0x4AF9, {0x91, 0xED, 0xD3, 0xF4, 0xED, 0xB1, 0x00, 0xAA}};
// Wraps "third raw" with the attribute EFI_GUIDED_SECTION_AUTH_STATUS_VALID and without
// PROCESSING_REQUIRED, so the contents can be read as they lie, but the authentication status must
// report them as signed and not tested.
const EFI_GUID kSignedGuid = {
    0x0F4C1D2E, 0x3B5A, 0x4C6D, {0x8E, 0x7F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5}};
// Wraps "hidden" in the plain file with PROCESSING_REQUIRED, so a reader that does not know this
// GUID has to skip the contents. The LoadImage test also uses it as the name of a volume that is
// not installed.
const EFI_GUID kUnknownGuid = {
    0x0F4C1D2E, 0x3B5A, 0x4C6D, {0x8E, 0x7F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE6}};

std::vector<uint8_t> Bytes(const std::string &S) {
  return std::vector<uint8_t>(S.begin(), S.end());
}

// Gives the body a user interface section should have: low byte first, then a two-byte terminator.
// u"Setup" becomes 12 bytes, five characters and the terminator at two bytes apiece.
std::vector<uint8_t> Utf16Z(const std::u16string &S) {
  std::vector<uint8_t> Out;
  for (char16_t C : S) {
    Out.push_back((uint8_t)C);
    Out.push_back((uint8_t)(C >> 8));
  }
  Out.push_back(0);
  Out.push_back(0);
  return Out;
}

std::vector<uint8_t> GuidBytes(const EFI_GUID &G) {
  const uint8_t *P = reinterpret_cast<const uint8_t *>(&G);
  return std::vector<uint8_t>(P, P + sizeof(G));
}

// A is taken by value, so the append works on a private copy and the caller's vector keeps its
// contents.
std::vector<uint8_t> Concat(std::vector<uint8_t> A, const std::vector<uint8_t> &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

/// A named volume of one file.
fvbuild::Volume OneFileVolume(const EFI_GUID &Name, File F) {
  fvbuild::Volume V;
  V.HasName = true;
  V.Name = Name;
  V.Files.push_back(std::move(F));
  return V;
}

// Built with its own extended-header name, so it can be installed alone as well as nested in
// another volume. Its raw section "inner raw" is what ExpectInnerVolume reads back, and its PE32
// section is what the LoadImage test starts.
fvbuild::Volume InnerVolume() {
  File F;
  F.Name = kInnerFile;
  F.Type = EFI_FV_FILETYPE_APPLICATION;
  F.Sections = {fvbuild::Pe32Section(MakeImageFile("fv-inner-image")),
                fvbuild::RawSection(Bytes("inner raw"))};
  return OneFileVolume(kInnerName, F);
}

/// A volume with every section kind: the driver file holds four raw sections,
/// three of them inside encapsulations (LZMA, a GUID-defined section that
/// needs no processing within the LZMA one, a compression section).
fvbuild::Volume SampleVolume() {
  // The order of files and sections is part of the contract with the tests. GetNextFile is
  // expected to return driver, raw, nested, plain; the NestedVolumeHeaderChecksum case replaces
  // the sections of Files[2]; and the ReadSection cases number the driver's sections in the order
  // given here.
  fvbuild::Volume V;
  V.HasName = true;
  V.Name = kVolumeName;
  File Driver;
  Driver.Name = kDriverFile;
  Driver.Type = EFI_FV_FILETYPE_DRIVER;
  // Gives the driver file a checksum over its data, so a changed data byte is caught at install.
  // The FileDataChecksum case depends on this, and DamagedVolumesNeverCrash has to recompute that
  // checksum to get its damage past the file checks.
  Driver.Checksum = true;
  Driver.Sections = {
      fvbuild::Pe32Section(MakeImageFile("fv-test-image")),
      fvbuild::UiSection(u"Setup"),
      fvbuild::VersionSection(7, u"1.2"),
      fvbuild::RawSection(Bytes("first raw")),
      fvbuild::LzmaSection(
          {fvbuild::FreeformSection(kSubType, Bytes("setup data")),
           fvbuild::RawSection(Bytes("second raw")),
           fvbuild::GuidedSection(kSignedGuid, EFI_GUIDED_SECTION_AUTH_STATUS_VALID,
                                  {fvbuild::RawSection(Bytes("third raw"))})}),
      fvbuild::CompressionSection({fvbuild::RawSection(Bytes("fourth raw"))}),
      fvbuild::LeafSection(EFI_SECTION_DXE_DEPEX, {0x06, 0x08}), // TRUE END
  };
  File Raw;
  Raw.Name = kRawFile;
  Raw.Type = EFI_FV_FILETYPE_RAW;
  // 4096 is 2^12, which is why the tests expect the value 12 in the file's attributes and 12 in
  // the alignment field of the volume attributes. It also makes the builder insert a pad file,
  // which GetNextFile must hide.
  Raw.Alignment = 4096;
  Raw.Data = Bytes("raw file bytes");
  File Nested;
  Nested.Name = kFvFile;
  Nested.Type = EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE;
  // The inner volume sits behind LZMA, so it has no plain bytes in the outer image and must be
  // decompressed before it can be installed. DirectlyNestedVolumeOutlivesTheOuterVolumesRecord
  // covers the case without that step.
  Nested.Sections = {
      fvbuild::LzmaSection({fvbuild::FvImageSection(fvbuild::BuildVolume(InnerVolume()))})};
  File Plain;
  Plain.Name = kPlainFile;
  Plain.Type = EFI_FV_FILETYPE_FREEFORM;
  Plain.Fixed = true;
  // "hidden" comes before "plain raw" on purpose: if the reader entered a section it cannot
  // process, raw instance 0 would be "hidden" rather than "plain raw".
  Plain.Sections = {fvbuild::GuidedSection(kUnknownGuid, EFI_GUIDED_SECTION_PROCESSING_REQUIRED,
                                           {fvbuild::RawSection(Bytes("hidden"))}),
                    fvbuild::RawSection(Bytes("plain raw"))};
  V.Files = {Driver, Raw, Nested, Plain};
  return V;
}

class FirmwareVolumeTest : public SimTest {
protected:
  // Sets both Handle and Fv, which the other helpers and the tests rely on. A failed ASSERT here
  // returns from this helper, not from the test that called it, so the test body goes on after the
  // failure is recorded.
  void Install(const std::vector<uint8_t> &Image) {
    ASSERT_EQ(InstallFirmwareVolume(Image, nullptr, &Handle), EFI_SUCCESS);
    ASSERT_EQ(Bs->HandleProtocol(Handle, &gEfiFirmwareVolume2ProtocolGuid,
                                 reinterpret_cast<VOID **>(&Fv)),
              EFI_SUCCESS);
  }

  void InstallSample() { Install(fvbuild::BuildVolume(SampleVolume())); }

  /// ReadSection into a pool buffer the volume allocates; the block is freed.
  EFI_STATUS Section(const EFI_GUID &File, uint8_t Type, UINTN Instance, std::vector<uint8_t> *Out,
                     UINT32 *Auth = nullptr) {
    // A null buffer asks ReadSection to allocate one from the pool, so a successful call leaves a
    // block that must be freed here.
    VOID *Buffer = nullptr;
    UINTN Size = 0;
    // Starts at a value that no test expects, so a status that ReadSection forgot to write would
    // show up as 0xFFFF instead of passing for 0.
    UINT32 Status32 = 0xFFFF;
    EFI_STATUS Status = Fv->ReadSection(Fv, &File, Type, Instance, &Buffer, &Size, &Status32);
    // Compares with EFI_SUCCESS itself, so a warning also counts as no result. In those cases *Out
    // and *Auth keep what they held before, and a test must check the status before it looks at
    // them.
    if (Status == EFI_SUCCESS) {
      const uint8_t *P = static_cast<const uint8_t *>(Buffer);
      Out->assign(P, P + Size);
      Bs->FreePool(Buffer);
      if (Auth != nullptr) {
        *Auth = Status32;
      }
    }
    return Status;
  }

  /// The inner volume of the sample on Volume reads back its raw section (Fv
  /// is then that volume's).
  void ExpectInnerVolume(EFI_HANDLE Volume) {
    // Overwrites the fixture's Fv because Section() reads through it. A test that still needs the
    // outer volume's protocol afterwards has to fetch it again from Handle.
    ASSERT_EQ(Bs->HandleProtocol(Volume, &gEfiFirmwareVolume2ProtocolGuid,
                                 reinterpret_cast<VOID **>(&Fv)),
              EFI_SUCCESS);
    std::vector<uint8_t> Data;
    ASSERT_EQ(Section(kInnerFile, EFI_SECTION_RAW, 0, &Data), EFI_SUCCESS);
    EXPECT_EQ(Data, Bytes("inner raw"));
  }

  /// A handle to pass as LoadImage's parent.
  EFI_HANDLE Parent() {
    // The interface and its GUID are static, so their addresses stay valid for as long as the
    // handle database may refer to them, even past the end of one test's fixture.
    static int Interface;
    static EFI_GUID Protocol = {
        0x2C0E7A51, 0x8D3B, 0x4E0F, {0xA1, 0x5C, 0x60, 0x0D, 0x7E, 0x21, 0x10, 0x01}};
    // Installing a protocol on a null handle makes the boot services create a new handle. It is
    // kept in ParentHandle, so repeated calls in one test give the same parent.
    if (ParentHandle == nullptr) {
      EXPECT_EQ(
          Bs->InstallProtocolInterface(&ParentHandle, &Protocol, EFI_NATIVE_INTERFACE, &Interface),
          EFI_SUCCESS);
    }
    return ParentHandle;
  }

  // Passes no source buffer, so LoadImage has to find the file's contents through the device path.
  // Path is taken by value, which gives a modifiable buffer that lives until the call returns.
  EFI_STATUS Load(std::vector<uint8_t> Path, EFI_HANDLE *Image) {
    return Bs->LoadImage(FALSE, Parent(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()),
                         nullptr, 0, Image);
  }

  EFI_HANDLE Handle = nullptr;
  EFI_HANDLE ParentHandle = nullptr;
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = nullptr;
};

// ReadFile has three buffer modes, tried in turn on the 14-byte raw file: no buffer pointer gives
// information alone, a pointer to null makes the volume allocate, and a pointer to the caller's
// buffer copies as much as fits.
TEST_F(FirmwareVolumeTest, ReadFileProbesAllocatesAndFillsCallerBuffers) {
  InstallSample();
  EFI_FV_FILETYPE Type = 0;
  EFI_FV_FILE_ATTRIBUTES Attributes = 0;
  UINT32 Auth = 0xFF;
  UINTN Size = 0;
  // Buffer NULL: only size, type, attributes and authentication status.
  ASSERT_EQ(Fv->ReadFile(Fv, &kRawFile, nullptr, &Size, &Type, &Attributes, &Auth), EFI_SUCCESS);
  EXPECT_EQ(Size, 14u);
  EXPECT_EQ(Type, EFI_FV_FILETYPE_RAW);
  EXPECT_EQ(Attributes, 12u | EFI_FV_FILE_ATTRIB_MEMORY_MAPPED); // 4 KiB data alignment
  EXPECT_EQ(Auth, 0u);

  // Buffer itself is null but its address is passed, which is the request to allocate. Size is
  // output here, so its starting value of 0 must not limit the read.
  VOID *Buffer = nullptr;
  Size = 0;
  ASSERT_EQ(Fv->ReadFile(Fv, &kRawFile, &Buffer, &Size, &Type, &Attributes, &Auth), EFI_SUCCESS);
  ASSERT_NE(Buffer, nullptr);
  EXPECT_EQ(std::string(static_cast<char *>(Buffer), Size), "raw file bytes");
  Bs->FreePool(Buffer);

  // Size goes in as the capacity, 5, and comes out as the full length, 14. The first 5 bytes are
  // still copied and the status is a warning rather than an error, so a caller can use the part or
  // retry with 14 bytes.
  char Small[5] = {};
  Buffer = Small;
  Size = sizeof(Small);
  EXPECT_EQ(Fv->ReadFile(Fv, &kRawFile, &Buffer, &Size, &Type, &Attributes, &Auth),
            EFI_WARN_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 14u);
  EXPECT_EQ(std::string(Small, 5), "raw f");

  ASSERT_EQ(Fv->ReadFile(Fv, &kPlainFile, nullptr, &Size, &Type, &Attributes, &Auth), EFI_SUCCESS);
  // The plain file asks for no alignment, so the low attribute bits are 0 and just the fixed and
  // memory-mapped flags remain. The raw file above shows the opposite, alignment bits without the
  // fixed flag.
  EXPECT_EQ(Attributes, EFI_FV_FILE_ATTRIB_FIXED | EFI_FV_FILE_ATTRIB_MEMORY_MAPPED);

  EXPECT_EQ(Fv->ReadFile(Fv, &kInnerFile, nullptr, &Size, &Type, &Attributes, &Auth),
            EFI_NOT_FOUND);
  // The file name, the size and the authentication status are required even when just information
  // is wanted; leaving out one of them is a parameter error, not a missing file.
  EXPECT_EQ(Fv->ReadFile(Fv, nullptr, nullptr, &Size, &Type, &Attributes, &Auth),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Fv->ReadFile(Fv, &kRawFile, nullptr, nullptr, &Type, &Attributes, &Auth),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Fv->ReadFile(Fv, &kRawFile, nullptr, &Size, &Type, &Attributes, nullptr),
            EFI_INVALID_PARAMETER);
}

// Instances are counted per type, in the order a depth-first walk meets the sections. For raw
// sections that gives "first raw" 0, "second raw" 1 and "third raw" 2 inside the LZMA section,
// then "fourth raw" 3 inside the compression section.
TEST_F(FirmwareVolumeTest, ReadSectionFindsEverySectionDepthFirst) {
  InstallSample();
  struct Case {
    uint8_t Type;
    UINTN Instance;
    std::vector<uint8_t> Expected;
    UINT32 Auth;
  } Cases[] = {
      {EFI_SECTION_PE32, 0, MakeImageFile("fv-test-image"), 0},
      {EFI_SECTION_USER_INTERFACE, 0, Utf16Z(u"Setup"), 0},
      {EFI_SECTION_VERSION, 0, Concat({7, 0}, Utf16Z(u"1.2")), 0},
      {EFI_SECTION_RAW, 0, Bytes("first raw"), 0},
      {EFI_SECTION_RAW, 1, Bytes("second raw"), 0},
      {EFI_SECTION_RAW, 2, Bytes("third raw"),
       EFI_AUTH_STATUS_IMAGE_SIGNED | EFI_AUTH_STATUS_NOT_TESTED},
      {EFI_SECTION_RAW, 3, Bytes("fourth raw"), 0},
      {EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0, Concat(GuidBytes(kSubType), Bytes("setup data")), 0},
      {EFI_SECTION_DXE_DEPEX, 0, {0x06, 0x08}, 0},
      // Any type: the PE32 section comes first, the raw one fourth.
      {EFI_SECTION_ALL, 0, MakeImageFile("fv-test-image"), 0},
      {EFI_SECTION_ALL, 3, Bytes("first raw"), 0},
  };
  // The status is checked next to the data because it belongs to the path to a section: "third
  // raw" is reported as signed, while "second raw", its neighbour in the same LZMA section, and
  // "fourth raw" after it must be back at 0.
  for (const Case &C : Cases) {
    std::vector<uint8_t> Data;
    UINT32 Auth = 0xFF;
    ASSERT_EQ(Section(kDriverFile, C.Type, C.Instance, &Data, &Auth), EFI_SUCCESS)
        << "type " << (int)C.Type << " instance " << C.Instance;
    EXPECT_EQ(Data, C.Expected) << "type " << (int)C.Type << " instance " << C.Instance;
    EXPECT_EQ(Auth, C.Auth) << "type " << (int)C.Type << " instance " << C.Instance;
  }
  std::vector<uint8_t> Data;
  // The GUID-defined section itself is a section too: its body starts with its GUID.
  ASSERT_EQ(Section(kDriverFile, EFI_SECTION_GUID_DEFINED, 0, &Data), EFI_SUCCESS);
  // GUID-defined instance 0 is the LZMA section and not the signed one inside it, so an
  // encapsulation is counted before its contents. The first 16 bytes of the body are enough to
  // tell the two apart.
  EXPECT_EQ(std::vector<uint8_t>(Data.begin(), Data.begin() + 16),
            GuidBytes(gLzmaCustomDecompressGuid));
  // Instances 0 to 3 are the driver's four raw sections, so 4 is the first number past the end.
  // Running out of instances gives the same status as a type the file does not have.
  EXPECT_EQ(Section(kDriverFile, EFI_SECTION_RAW, 4, &Data), EFI_NOT_FOUND);
  EXPECT_EQ(Section(kDriverFile, EFI_SECTION_TE, 0, &Data), EFI_NOT_FOUND);
  // Contents that need processing nobody here can do are passed over.
  ASSERT_EQ(Section(kPlainFile, EFI_SECTION_RAW, 0, &Data), EFI_SUCCESS);
  EXPECT_EQ(Data, Bytes("plain raw"));
  // A raw file has no sections.
  EXPECT_EQ(Section(kRawFile, EFI_SECTION_RAW, 0, &Data), EFI_NOT_FOUND);
  EXPECT_EQ(Section(kInnerFile, EFI_SECTION_RAW, 0, &Data), EFI_NOT_FOUND);
}

// Most calls here read raw instance 1, "second raw", which lies inside the LZMA section. The
// buffer rules must hold for decompressed data too, and not just for bytes that lie in the image.
TEST_F(FirmwareVolumeTest, ReadSectionBufferContract) {
  InstallSample();
  char Small[4] = {};
  VOID *Buffer = Small;
  UINTN Size = sizeof(Small);
  UINT32 Auth = 0;
  EXPECT_EQ(Fv->ReadSection(Fv, &kDriverFile, EFI_SECTION_RAW, 1, &Buffer, &Size, &Auth),
            EFI_WARN_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 10u);
  EXPECT_EQ(std::string(Small, 4), "seco");
  // A buffer of exactly the section's 10 bytes must succeed without a warning. An off-by-one in
  // the size comparison would show here, and the array has no room for a terminator, so the length
  // is passed to std::string.
  char Exact[10] = {};
  Buffer = Exact;
  Size = sizeof(Exact);
  ASSERT_EQ(Fv->ReadSection(Fv, &kDriverFile, EFI_SECTION_RAW, 1, &Buffer, &Size, &Auth),
            EFI_SUCCESS);
  EXPECT_EQ(std::string(Exact, 10), "second raw");
  EXPECT_EQ(Fv->ReadSection(Fv, &kDriverFile, EFI_SECTION_RAW, 0, nullptr, &Size, &Auth),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Fv->ReadSection(Fv, &kDriverFile, EFI_SECTION_RAW, 0, &Buffer, nullptr, &Auth),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Fv->ReadSection(Fv, &kDriverFile, EFI_SECTION_RAW, 0, &Buffer, &Size, nullptr),
            EFI_INVALID_PARAMETER);
  // The copy has the same contents and function pointers as the real protocol and differs just in
  // its address. The refusal shows that the volume is recognised by the pointer passed as This.
  EFI_FIRMWARE_VOLUME2_PROTOCOL Stranger = *Fv;
  EXPECT_EQ(Fv->ReadSection(&Stranger, &kDriverFile, EFI_SECTION_RAW, 0, &Buffer, &Size, &Auth),
            EFI_INVALID_PARAMETER);
  // An allocation that fails is reported, and nothing is left allocated.
  Buffer = nullptr;
  // Buffer was set back to null just before, because the volume needs an allocation for the result
  // when the caller brings no buffer. After the failure the pointer must still be null, so the
  // caller has nothing to free.
  FailAllocation(1);
  EXPECT_EQ(Fv->ReadSection(Fv, &kDriverFile, EFI_SECTION_RAW, 0, &Buffer, &Size, &Auth),
            EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Buffer, nullptr);
}

TEST_F(FirmwareVolumeTest, GetNextFileWalksFilesByTypeWithoutPadFiles) {
  InstallSample();
  EXPECT_EQ(Fv->KeySize, 8u);
  auto Walk = [&](EFI_FV_FILETYPE Filter) {
    std::vector<std::pair<EFI_GUID, UINTN>> Found;
    // A key of zeros starts a walk at the first file. GetNextFile keeps its position in these
    // bytes, so the same buffer has to be passed again on the next call, and a new walk needs a
    // new zeroed key.
    std::vector<uint8_t> Key(Fv->KeySize, 0);
    for (;;) {
      // Type is both the filter going in and the found file's type coming out, so it is set again
      // on each pass. Otherwise a walk over all types would turn into a walk over drivers after
      // the first file.
      EFI_FV_FILETYPE Type = Filter;
      EFI_GUID Name;
      EFI_FV_FILE_ATTRIBUTES Attributes;
      UINTN Size;
      EFI_STATUS Status = Fv->GetNextFile(Fv, Key.data(), &Type, &Name, &Attributes, &Size);
      if (Status == EFI_NOT_FOUND) {
        return Found;
      }
      EXPECT_EQ(Status, EFI_SUCCESS);
      EXPECT_TRUE(Filter == EFI_FV_FILETYPE_ALL || Type == Filter);
      Found.push_back({Name, Size});
    }
  };
  auto All = Walk(EFI_FV_FILETYPE_ALL);
  ASSERT_EQ(All.size(), 4u); // the pad files (extended header, alignment) stay hidden
  // The expected order is the order of V.Files in SampleVolume, so this checks the sequence as
  // well as the set of files.
  const EFI_GUID *Expected[] = {&kDriverFile, &kRawFile, &kFvFile, &kPlainFile};
  for (size_t I = 0; I < All.size(); I++) {
    EXPECT_TRUE(CompareGuid(&All[I].first, Expected[I])) << I;
    EFI_FV_FILETYPE Type;
    EFI_FV_FILE_ATTRIBUTES Attributes;
    UINT32 Auth;
    UINTN Size = 0;
    ASSERT_EQ(Fv->ReadFile(Fv, Expected[I], nullptr, &Size, &Type, &Attributes, &Auth),
              EFI_SUCCESS);
    // The size from the walk must equal the size ReadFile reports, because a caller may allocate a
    // buffer from the one and fill it with the other.
    EXPECT_EQ(All[I].second, Size) << I;
  }
  auto Raw = Walk(EFI_FV_FILETYPE_RAW);
  ASSERT_EQ(Raw.size(), 1u);
  EXPECT_TRUE(CompareGuid(&Raw[0].first, &kRawFile));
  // The sample has no file of this type, so the first call already answers EFI_NOT_FOUND and the
  // walk comes back empty.
  EXPECT_TRUE(Walk(EFI_FV_FILETYPE_PEIM).empty());
  EFI_FV_FILETYPE Type = 0;
  EFI_GUID Name;
  EFI_FV_FILE_ATTRIBUTES Attributes;
  UINTN Size;
  EXPECT_EQ(Fv->GetNextFile(Fv, nullptr, &Type, &Name, &Attributes, &Size), EFI_INVALID_PARAMETER);
}

TEST_F(FirmwareVolumeTest, VolumeAttributesAndReadOnlyServices) {
  InstallSample();
  EFI_FV_ATTRIBUTES Attributes = 0;
  ASSERT_EQ(Fv->GetVolumeAttributes(Fv, &Attributes), EFI_SUCCESS);
  // The header's 0xFEFF without the bits FV2 does not have, and not writable;
  // the alignment raised to the raw file's 4 KiB.
  EXPECT_EQ(Attributes & ~EFI_FV2_ALIGNMENT, 0xF0DFull);
  // The alignment is stored as a power of two in the bits from 16 up: 4096 is 2^12, so the field
  // holds 12, which is 0xC0000 in the whole value. The line above masks this field out to compare
  // the remaining bits by themselves.
  EXPECT_EQ(Attributes & EFI_FV2_ALIGNMENT, 12ull << 16);
  EXPECT_EQ(Fv->GetVolumeAttributes(Fv, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Fv->SetVolumeAttributes(Fv, &Attributes), EFI_UNSUPPORTED);
  EFI_FV_WRITE_FILE_DATA Data = {};
  // Writing gives EFI_WRITE_PROTECTED while the setters give EFI_UNSUPPORTED; callers can tell a
  // read-only volume from a service that is not offered.
  EXPECT_EQ(Fv->WriteFile(Fv, 1, EFI_FV_RELIABLE_WRITE, &Data), EFI_WRITE_PROTECTED);
  UINTN Size = 0;
  EXPECT_EQ(Fv->GetInfo(Fv, &kVolumeName, &Size, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Fv->SetInfo(Fv, &kVolumeName, 0, nullptr), EFI_UNSUPPORTED);
  // This volume was installed directly, so it has no parent. A nested volume has its outer
  // volume's handle here instead.
  EXPECT_EQ(Fv->ParentHandle, nullptr);
}

TEST_F(FirmwareVolumeTest, ReadDisabledVolumeDeniesAccess) {
  fvbuild::Volume V = SampleVolume();
  // Cleared before the volume is built, so the header checksum covers the change and installation
  // still succeeds. The refusal has to come from the read calls, with EFI_ACCESS_DENIED even
  // though both files exist.
  V.Attributes &= ~EFI_FVB2_READ_STATUS;
  Install(fvbuild::BuildVolume(V));
  EFI_FV_FILETYPE Type;
  EFI_FV_FILE_ATTRIBUTES Attributes;
  UINT32 Auth;
  UINTN Size = 0;
  EXPECT_EQ(Fv->ReadFile(Fv, &kRawFile, nullptr, &Size, &Type, &Attributes, &Auth),
            EFI_ACCESS_DENIED);
  std::vector<uint8_t> Data;
  EXPECT_EQ(Section(kDriverFile, EFI_SECTION_RAW, 0, &Data), EFI_ACCESS_DENIED);
}

TEST_F(FirmwareVolumeTest, InstallsDevicePathsAndNestedVolumes) {
  InstallSample();
  VOID *Path = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &Path), EFI_SUCCESS);
  std::vector<uint8_t> Expected = MakeDevicePath({FvNode(kVolumeName)});
  EXPECT_EQ(std::memcmp(Path, Expected.data(), Expected.size()), 0);

  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(Bs->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &Count,
                                   &Handles),
            EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  // The order in which LocateHandleBuffer returns handles is not relied on; with exactly two of
  // them, the one that is not Handle must be the inner volume.
  EFI_HANDLE Inner = Handles[0] == Handle ? Handles[1] : Handles[0];
  Bs->FreePool(Handles);
  // The volume inside the LZMA section of the firmware-volume-image file.
  ASSERT_EQ(Bs->HandleProtocol(Inner, &gEfiDevicePathProtocolGuid, &Path), EFI_SUCCESS);
  // The inner volume's path is a single node with its own name and no trace of the outer volume.
  // That is why the LoadImage test can reach its files directly.
  Expected = MakeDevicePath({FvNode(kInnerName)});
  EXPECT_EQ(std::memcmp(Path, Expected.data(), Expected.size()), 0);
  EFI_FIRMWARE_VOLUME2_PROTOCOL *InnerFv = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Inner, &gEfiFirmwareVolume2ProtocolGuid,
                               reinterpret_cast<VOID **>(&InnerFv)),
            EFI_SUCCESS);
  EXPECT_EQ(InnerFv->ParentHandle, Handle);
  ExpectInnerVolume(Inner);
}

TEST_F(FirmwareVolumeTest, SameVolumeTwiceIsRefusedUntilUninstalled) {
  std::vector<uint8_t> Image = fvbuild::BuildVolume(SampleVolume());
  InstallSample();
  EFI_HANDLE Second = nullptr;
  // The image is built from the same description and so carries the same name. Volumes are told
  // apart by device path, and a second one with the same path is refused.
  EXPECT_EQ(InstallFirmwareVolume(Image, nullptr, &Second), EFI_ALREADY_STARTED)
      << "same device path";
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(Bs->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &Count,
                                   &Handles),
            EFI_SUCCESS);
  Bs->FreePool(Handles);
  // The sample accounts for two handles by itself, the outer volume and the one nested in it. A
  // third would mean that part of the refused copy stayed installed.
  EXPECT_EQ(Count, 2u) << "the refused copy left nothing behind";

  EXPECT_EQ(UninstallFirmwareVolume(nullptr), EFI_NOT_FOUND);
  ASSERT_EQ(UninstallFirmwareVolume(Handle), EFI_SUCCESS);
  EXPECT_EQ(Bs->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &Count,
                                   &Handles),
            EFI_NOT_FOUND)
      << "the nested volume went with it";
  // A handle that has been uninstalled is treated like one that never carried a volume, so a
  // repeated call reports an error and changes nothing.
  EXPECT_EQ(UninstallFirmwareVolume(Handle), EFI_NOT_FOUND);
  // Its files no longer load.
  EFI_HANDLE Image2 = nullptr;
  EXPECT_EQ(Load(MakeDevicePath({FvNode(kVolumeName), FwFileNode(kDriverFile)}), &Image2),
            EFI_NOT_FOUND);
  // The same image that was refused above now installs, so uninstalling has released the device
  // paths of both the outer and the nested volume.
  EXPECT_EQ(InstallFirmwareVolume(Image, nullptr, &Second), EFI_SUCCESS);
}

TEST_F(FirmwareVolumeTest, VolumeNameComesFromTheCallerOrTheExtendedHeader) {
  fvbuild::Volume V = InnerVolume();
  // Without the name in the image, the caller's name is the sole source for the device path. The
  // calls below cover no name at all, a name without a place for the handle, and a name with both.
  V.HasName = false;
  std::vector<uint8_t> Unnamed = fvbuild::BuildVolume(V);
  EXPECT_EQ(InstallFirmwareVolume(Unnamed, nullptr, &Handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(InstallFirmwareVolume(Unnamed, &kVolumeName, nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ(InstallFirmwareVolume(Unnamed, &kVolumeName, &Handle), EFI_SUCCESS);
  VOID *Path = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &Path), EFI_SUCCESS);
  std::vector<uint8_t> Expected = MakeDevicePath({FvNode(kVolumeName)});
  EXPECT_EQ(std::memcmp(Path, Expected.data(), Expected.size()), 0);
}

TEST_F(FirmwareVolumeTest, InstallsVolumeFromHostFile) {
  // The process id keeps test processes that run at the same time from writing to or deleting each
  // other's file.
  std::string Path = testing::TempDir() + "fv-host-file-" + std::to_string(getpid()) + ".fv";
  std::vector<uint8_t> Image = fvbuild::BuildVolume(SampleVolume());
  FILE *Out = std::fopen(Path.c_str(), "wb");
  ASSERT_NE(Out, nullptr);
  ASSERT_EQ(std::fwrite(Image.data(), 1, Image.size(), Out), Image.size());
  std::fclose(Out);
  ASSERT_EQ(InstallFirmwareVolumeFile(Path, nullptr, &Handle), EFI_SUCCESS);
  std::remove(Path.c_str());
  // The volume from the first call is still installed, yet the answer is EFI_NOT_FOUND and not
  // EFI_ALREADY_STARTED: the missing file is noticed before the duplicate name. It also shows that
  // the installed volume did not need the file to stay on disk.
  EXPECT_EQ(InstallFirmwareVolumeFile(Path, nullptr, &Handle), EFI_NOT_FOUND);
}

// A volume nested directly (no encapsulation) is read where it lies in the
// outer image: it must stay readable when the outer volume's record is let go.
TEST_F(FirmwareVolumeTest, DirectlyNestedVolumeOutlivesTheOuterVolumesRecord) {
  File Nested;
  Nested.Name = kFvFile;
  Nested.Type = EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE;
  Nested.Sections = {fvbuild::FvImageSection(fvbuild::BuildVolume(InnerVolume()))};
  Install(fvbuild::BuildVolume(OneFileVolume(kVolumeName, Nested)));
  std::vector<uint8_t> InnerPath = MakeDevicePath({FvNode(kInnerName)});
  // LocateDevicePath moves this pointer past the part it matched. It points into InnerPath, so
  // that vector has to outlive its use.
  EFI_DEVICE_PATH_PROTOCOL *Remaining =
      reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(InnerPath.data());
  EFI_HANDLE Inner = nullptr;
  ASSERT_EQ(Bs->LocateDevicePath(&gEfiFirmwareVolume2ProtocolGuid, &Remaining, &Inner),
            EFI_SUCCESS);
  ASSERT_NE(Inner, Handle);
  // The outer volume loses its protocols behind the volume code's back; the
  // next install drops its record.
  VOID *OuterPath = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &OuterPath), EFI_SUCCESS);
  ASSERT_EQ(Bs->UninstallMultipleProtocolInterfaces(Handle, &gEfiFirmwareVolume2ProtocolGuid, Fv,
                                                    &gEfiDevicePathProtocolGuid, OuterPath,
                                                    nullptr),
            EFI_SUCCESS);
  EFI_HANDLE Other = nullptr;
  fvbuild::Volume Unrelated = InnerVolume();
  // The inner volume is still installed under kInnerName, so the new one needs another name or it
  // would be refused. kVolumeName is free again because the outer volume's device path was just
  // removed.
  Unrelated.Name = kVolumeName;
  ASSERT_EQ(InstallFirmwareVolume(fvbuild::BuildVolume(Unrelated), nullptr, &Other), EFI_SUCCESS);
  ExpectInnerVolume(Inner);
}

// The board's volume blocks are its volume's own image, not a copy: they
// keep reading after the volume itself is gone.
TEST_F(FirmwareVolumeTest, VolumeBlocksShareTheVolumesImage) {
  std::vector<uint8_t> Built = fvbuild::BuildVolume(SampleVolume());
  InstallSample();
  // Owner keeps the image's memory alive, while Image is just a view of it and owns nothing. The
  // two have to be handed on together, as the install call below does.
  std::shared_ptr<const void> Owner;
  std::span<const uint8_t> Image;
  EXPECT_FALSE(SharedVolumeImage(nullptr, &Owner, &Image));
  EXPECT_FALSE(SharedVolumeImage(Parent(), &Owner, &Image)) << "a handle without a volume";
  ASSERT_TRUE(SharedVolumeImage(Handle, &Owner, &Image));
  ASSERT_EQ(std::vector<uint8_t>(Image.begin(), Image.end()), Built);

  // The damage is made in a copy, so the shared image stays intact for the calls that follow. The
  // refused attempt must also leave Handle free for the successful one.
  std::vector<uint8_t> Damaged = Built;
  Damaged[offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum)] ^= 0x01;
  EXPECT_EQ(InstallSharedFirmwareVolumeBlock(Handle, nullptr, Damaged), EFI_VOLUME_CORRUPTED);
  EXPECT_EQ(InstallSharedFirmwareVolumeBlock(nullptr, Owner, Image), EFI_INVALID_PARAMETER);
  ASSERT_EQ(InstallSharedFirmwareVolumeBlock(Handle, Owner, Image), EFI_SUCCESS);
  // Gives up the test's own reference before the volume is uninstalled. With this one still held,
  // the reads at the end would work even if the volume blocks had kept no reference themselves.
  Owner.reset();
  ASSERT_EQ(UninstallFirmwareVolume(Handle), EFI_SUCCESS);
  EFI_HANDLE Other = nullptr;
  ASSERT_EQ(InstallFirmwareVolume(fvbuild::BuildVolume(InnerVolume()), nullptr, &Other),
            EFI_SUCCESS); // drops the records of volumes no longer installed

  EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *Fvb = nullptr;
  // Handle is still valid after the uninstall because the block protocol remains installed on it;
  // a handle goes away when its last protocol is removed.
  ASSERT_EQ(Bs->HandleProtocol(Handle, &gEfiFirmwareVolumeBlockProtocolGuid,
                               reinterpret_cast<VOID **>(&Fvb)),
            EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS Address = 0;
  ASSERT_EQ(Fvb->GetPhysicalAddress(Fvb, &Address), EFI_SUCCESS);
  EXPECT_EQ(Address, (EFI_PHYSICAL_ADDRESS)(uintptr_t)Image.data()) << "not a copy";
  std::vector<uint8_t> Read;
  // Asks for the size of the current block on each step instead of assuming one, and stops once as
  // many bytes as the built image has were read. The comparison after the loop therefore covers
  // the whole volume.
  for (EFI_LBA Lba = 0; Read.size() < Built.size(); Lba++) {
    UINTN BlockSize = 0, Blocks = 0;
    ASSERT_EQ(Fvb->GetBlockSize(Fvb, Lba, &BlockSize, &Blocks), EFI_SUCCESS);
    std::vector<uint8_t> Block(BlockSize);
    UINTN Size = BlockSize;
    ASSERT_EQ(Fvb->Read(Fvb, Lba, 0, &Size, Block.data()), EFI_SUCCESS);
    Read.insert(Read.end(), Block.begin(), Block.end());
  }
  EXPECT_EQ(Read, Built);
}

// ---- corrupt volumes ------------------------------------------------------------

void Store16(std::vector<uint8_t> &Image, size_t At, uint16_t V) {
  // Volume, file and section headers store numbers low byte first, so 0x1234 is written as 34 12.
  Image[At] = (uint8_t)V;
  Image[At + 1] = (uint8_t)(V >> 8);
}
void Store24(std::vector<uint8_t> &Image, size_t At, uint32_t V) {
  // Writes exactly three bytes, the width of the size field in file and section headers. The byte
  // after it is a separate field (the state in a file header, the type in a section header) and
  // must keep its value.
  Store16(Image, At, (uint16_t)V);
  Image[At + 2] = (uint8_t)(V >> 16);
}
void Store32(std::vector<uint8_t> &Image, size_t At, uint32_t V) {
  Store16(Image, At, (uint16_t)V);
  Store16(Image, At + 2, (uint16_t)(V >> 16));
}

/// Makes the volume header checksum right again after a change to the header.
void FixVolumeChecksum(std::vector<uint8_t> &Image) {
  // The checksum field is part of the summed range, so it is zeroed first. The stored value makes
  // the header's 16-bit words add up to 0: a sum of 0x1234 without the field gives 0xEDCC. The
  // range ends at the length read from offset 48.
  Store16(Image, 50, 0);
  uint16_t HeaderLength = (uint16_t)(Image[48] | Image[49] << 8);
  Store16(Image, 50, (uint16_t)(0 - fv::Sum16(fv::Bytes(Image).subspan(0, HeaderLength))));
}

/// Makes a file's header checksum right again after a change to its header.
void FixFileChecksum(std::vector<uint8_t> &Image, size_t At) {
  // The header checksum is defined with itself, the data checksum (offset 17) and the state byte
  // (offset 23) counted as 0. The last two are saved and put back, since losing them would damage
  // the file in a way the test case did not intend.
  Image[At + 16] = 0;
  uint8_t Saved[2] = {Image[At + 17], Image[At + 23]};
  Image[At + 17] = Image[At + 23] = 0;
  Image[At + 16] =
      (uint8_t)(0 - fv::Sum8(fv::Bytes(Image).subspan(At, sizeof(EFI_FFS_FILE_HEADER))));
  Image[At + 17] = Saved[0];
  Image[At + 23] = Saved[1];
}

/// The offset of a file's header in a built image.
size_t FileAt(const std::vector<uint8_t> &Image, const EFI_GUID &Name) {
  // Uses the real reader to find the file, so the image must still be valid at this point. Test
  // cases take the offset first and do their damage afterwards; in a damaged image this records a
  // failure and returns 0.
  fv::Volume V;
  EXPECT_EQ(fv::OpenVolume(Image, &V), EFI_SUCCESS);
  const fv::FileInfo *F = fv::FindFile(V, Name);
  EXPECT_NE(F, nullptr);
  return F != nullptr ? F->Offset : 0;
}

/// A volume with one unchecksummed freeform file whose sections are Sections,
/// so a fault inside them is found when they are read, not at install.
std::vector<uint8_t> VolumeWith(std::vector<Section> Sections) {
  File F;
  F.Name = kPlainFile;
  F.Sections = std::move(Sections);
  return fvbuild::BuildVolume(OneFileVolume(kVolumeName, F));
}

/// A GUID-defined LZMA section over LzmaData as it is (truncated, forged ...).
Section LzmaLeaf(const std::vector<uint8_t> &LzmaData) {
  std::vector<uint8_t> Body = GuidBytes(gLzmaCustomDecompressGuid);
  // 24 is the data offset counted from the start of the section: 4 bytes of section header, 16 of
  // GUID, 2 for this offset and 2 for the attributes. The LZMA data follows right there.
  Body.insert(Body.end(), {24, 0, EFI_GUIDED_SECTION_PROCESSING_REQUIRED, 0});
  Body.insert(Body.end(), LzmaData.begin(), LzmaData.end());
  return fvbuild::LeafSection(EFI_SECTION_GUID_DEFINED, Body);
}

std::vector<uint8_t> SomeLzma() {
  // The compressed data is a section stream and not bare bytes, so if it were decoded whole, the
  // reader would find a raw section in it. The cases below shorten or alter the result.
  return fvbuild::LzmaCompress(
      fvbuild::BuildSections({fvbuild::RawSection(std::vector<uint8_t>(3000, 'x'))}));
}

// A fault shows at one of two moments: the install is refused, or it succeeds and the first read
// of a section fails. Make runs inside the test and not when the table is set up, so a failure
// while building is reported against its own case.
struct Fault {
  const char *Name;
  std::function<std::vector<uint8_t>()> Make;
  EFI_STATUS Install;     // what InstallFirmwareVolume answers
  // Not looked at when Install is an error, so those rows carry EFI_SUCCESS here without meaning
  // it.
  EFI_STATUS ReadSection; // when it installs: ReadSection(plain file, raw, 0)
  const char *Why;        // in the log line that reports the fault
};

// GoogleTest finds this by overload and prints the case's name where it would otherwise dump the
// bytes of the struct.
void PrintTo(const Fault &F, std::ostream *Out) {
  *Out << F.Name;
}

class CorruptVolumeTest : public FirmwareVolumeTest, public testing::WithParamInterface<Fault> {};

TEST_P(CorruptVolumeTest, IsRefusedOrReadAsCorrupt) {
  const Fault &F = GetParam();
  std::vector<uint8_t> Image = F.Make();
  EFI_STATUS Status = InstallFirmwareVolume(Image, nullptr, &Handle);
  ASSERT_EQ(Status, F.Install) << StatusText(Status);
  // Requires the reason as well as the status, since most cases share EFI_VOLUME_CORRUPTED.
  // Without the text, a case could pass because a different check had refused the image.
  auto Reported = [&] {
    for (const std::string &Line : LogLines()) {
      if (Line.rfind("storage: ", 0) == 0 && Line.find(F.Why) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  if (EFI_ERROR(Status)) {
    EXPECT_TRUE(Reported()) << "no log line with: " << F.Why;
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    // Nested volumes count here too, so a refusal must also take back whatever was installed
    // before the problem was found.
    EXPECT_EQ(Bs->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &Count,
                                     &Handles),
              EFI_NOT_FOUND)
        << "nothing is installed half-way";
    return;
  }
  ASSERT_EQ(
      Bs->HandleProtocol(Handle, &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Fv)),
      EFI_SUCCESS);
  std::vector<uint8_t> Data;
  EXPECT_EQ(Section(kPlainFile, EFI_SECTION_RAW, 0, &Data), F.ReadSection);
  EXPECT_TRUE(Reported()) << "no log line with: " << F.Why;
}

const Fault kFaults[] = {
    {"VolumeHeaderChecksum",
     [] {
       auto Image = fvbuild::BuildVolume(SampleVolume());
       Image[44] ^= 0x01; // an attribute bit, checksum left as it was
       return Image;
     },
     EFI_VOLUME_CORRUPTED, EFI_SUCCESS, "volume header checksum is wrong"},
    {"Signature",
     [] {
       auto Image = fvbuild::BuildVolume(SampleVolume());
       // The checksum is recomputed afterwards so that the signature is the one thing wrong. The
       // other header cases that call FixVolumeChecksum do it for the same reason.
       Image[40] = 'X';
       FixVolumeChecksum(Image);
       return Image;
     },
     EFI_VOLUME_CORRUPTED, EFI_SUCCESS, "no volume signature"},
    {"VolumeLengthPastTheImage",
     [] {
       auto Image = fvbuild::BuildVolume(SampleVolume());
       // The length at offset 32 and the block count at offset 56 are raised together. If just the
       // length changed, the block map would disagree with it and could be reported instead of the
       // missing bytes.
       uint64_t Length = Image.size() + 0x1000; // one block more than there is
       std::memcpy(&Image[32], &Length, sizeof(Length));
       Store32(Image, 56, (uint32_t)(Length / 0x1000)); // the block map agrees
       FixVolumeChecksum(Image);
       return Image;
     },
     EFI_VOLUME_CORRUPTED, EFI_SUCCESS, "does not fit the image"},
    {"BlockMapShortOfTheLength",
     [] {
       auto Image = fvbuild::BuildVolume(SampleVolume());
       Image[56] -= 1; // one block fewer than FvLength
       FixVolumeChecksum(Image);
       return Image;
     },
     EFI_VOLUME_CORRUPTED, EFI_SUCCESS, "block map does not cover"},
    {"TruncatedImage",
     [] {
       auto Image = fvbuild::BuildVolume(SampleVolume());
       // The header stays valid and still states the full length, which is now 8 bytes more than
       // the image holds.
       Image.resize(Image.size() - 8);
       return Image;
     },
     EFI_VOLUME_CORRUPTED, EFI_SUCCESS, "does not fit the image"},
    {"ShorterThanAHeader", [] { return std::vector<uint8_t>(40, 0xFF); }, EFI_VOLUME_CORRUPTED,
     EFI_SUCCESS, "shorter than a volume header"},
    {"UnknownFileSystem",
     [] {
       auto Image = fvbuild::BuildVolume(SampleVolume());
       Image[16] ^= 0xFF;
       FixVolumeChecksum(Image);
       return Image;
     },
     EFI_UNSUPPORTED, EFI_SUCCESS, "is not FFS2 or FFS3"},
    {"FileHeaderChecksum",
     [] {
       auto Image = fvbuild::BuildVolume(SampleVolume());
       // Offset 18 is the file's type, which the file header checksum covers. The checksum is left
       // alone, so the new type no longer matches it.
       Image[FileAt(Image, kRawFile) + 18] = EFI_FV_FILETYPE_FREEFORM;
       return Image;
     },
     EFI_VOLUME_CORRUPTED, EFI_SUCCESS, "header checksum is wrong"},
    {"FileDataChecksum",
     [] {
       auto Image = fvbuild::BuildVolume(SampleVolume());
       Image[FileAt(Image, kDriverFile) + 24 + 4] ^= 0x20; // a byte of the PE32 section's data
       return Image;
     },
     EFI_VOLUME_CORRUPTED, EFI_SUCCESS, "data checksum is wrong"},
    {"FileLengthPastTheVolume",
     [] {
       auto Image = fvbuild::BuildVolume(SampleVolume());
       size_t At = FileAt(Image, kPlainFile);
       // Image.size() - At is the room from this header to the end of the volume, and 8 more bytes
       // put the end past it. The header checksum is then recomputed so the length itself is what
       // gets refused.
       Store24(Image, At + 20, (uint32_t)(Image.size() - At + 8));
       FixFileChecksum(Image, At);
       return Image;
     },
     EFI_VOLUME_CORRUPTED, EFI_SUCCESS, "runs past the volume"},
    {"LargeFileHeaderInAnFfs2Volume",
     [] {
       auto Image = fvbuild::BuildVolume(SampleVolume());
       size_t At = FileAt(Image, kPlainFile);
       Image[At + 19] |= FFS_ATTRIB_LARGE_FILE;
       FixFileChecksum(Image, At);
       return Image;
     },
     EFI_VOLUME_CORRUPTED, EFI_SUCCESS, "large file header in a volume without the FFS3"},
    {"NestedVolumeHeaderChecksum",
     [] {
       std::vector<uint8_t> Inner = fvbuild::BuildVolume(InnerVolume());
       Inner[44] ^= 0x01;
       fvbuild::Volume V = SampleVolume();
       // The outer volume is built around the inner one after the damage, so its own checksums are
       // right. The whole install is still refused, and the log names the file that holds the bad
       // volume.
       V.Files[2].Sections = {fvbuild::FvImageSection(Inner)};
       return fvbuild::BuildVolume(V);
     },
     EFI_VOLUME_CORRUPTED, EFI_SUCCESS,
     "volume in file 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A03: volume header checksum"},
    {"SectionLengthPastTheFile",
     [] {
       auto Image =
           VolumeWith({fvbuild::RawSection(Bytes("raw")), fvbuild::RawSection(Bytes("more"))});
       // The file header takes 24 bytes, so this is the size of the first section. The file itself
       // stays well formed and installs, and the reader must stop here rather than look for the
       // second section.
       Store24(Image, FileAt(Image, kPlainFile) + 24, 0x200); // first section's size
       return Image;
     },
     EFI_SUCCESS, EFI_VOLUME_CORRUPTED, "size 0x200 runs past the end"},
    {"SectionShorterThanItsHeader",
     [] {
       auto Image = VolumeWith({fvbuild::RawSection(Bytes("raw"))});
       // A section header is 4 bytes and its size includes them, so 2 cannot be right. A reader
       // that advanced by such a size would land inside the header it had just read.
       Store24(Image, FileAt(Image, kPlainFile) + 24, 2);
       return Image;
     },
     EFI_SUCCESS, EFI_VOLUME_CORRUPTED, "is smaller than its header"},
    {"GuidDefinedDataOffsetPastTheSection",
     [] {
       std::vector<uint8_t> Body = GuidBytes(kSignedGuid);
       // The data offset 0x40 is 64, but the section is just 24 bytes long: 4 of header, 16 of
       // GUID and these 4. No processing is required, so the reader would otherwise go straight to
       // that offset.
       Body.insert(Body.end(), {0x40, 0, 0, 0});
       return VolumeWith(
           {fvbuild::LeafSection(EFI_SECTION_GUID_DEFINED, Body), fvbuild::RawSection(Bytes("r"))});
     },
     EFI_SUCCESS, EFI_VOLUME_CORRUPTED, "data offset 0x40 is not valid"},
    {"TruncatedLzma",
     [] {
       std::vector<uint8_t> Lzma = SomeLzma();
       Lzma.resize(Lzma.size() / 2);
       return VolumeWith({LzmaLeaf(Lzma)});
     },
     EFI_SUCCESS, EFI_VOLUME_CORRUPTED, "LZMA data is truncated or malformed"},
    {"LzmaSizeBeyondTheLimit",
     [] {
       std::vector<uint8_t> Lzma = SomeLzma();
       // An LZMA header has 1 byte of properties, 4 of dictionary size and 8 of uncompressed size,
       // low byte first. Byte 12 is the top byte of that size, so it must be refused before memory
       // is set aside for it.
       Lzma[12] = 0x01; // 2^56 bytes claimed
       return VolumeWith({LzmaLeaf(Lzma)});
     },
     EFI_SUCCESS, EFI_VOLUME_CORRUPTED, "is unknown or too large"},
    {"LzmaHeaderWithoutData",
     [] {
       // A complete 13-byte header that promises 16 bytes, with no compressed data after it. The
       // decoder gets as far as starting and produces 0 of the 16 bytes, unlike the next case,
       // which stops 7 bytes short of a full header.
       return VolumeWith({LzmaLeaf({0x5D, 0, 0, 1, 0, 16, 0, 0, 0, 0, 0, 0, 0})});
     },
     EFI_SUCCESS, EFI_VOLUME_CORRUPTED, "LZMA data is truncated or malformed (0 of 16 bytes)"},
    {"LzmaHeaderCutShort",
     [] {
       return VolumeWith({LzmaLeaf({0x5D, 0, 0, 1, 0, 16})});
     },
     EFI_SUCCESS, EFI_VOLUME_CORRUPTED, "LZMA data shorter than its header"},
    {"CompressionLengthWrong",
     [] {
       // The section says it is not compressed, so the stated length must equal the data that
       // follows. It states 0x40, 64 bytes, and holds the single byte 'x'.
       std::vector<uint8_t> Body = {0x40, 0, 0, 0, EFI_NOT_COMPRESSED, 'x'};
       return VolumeWith({fvbuild::LeafSection(EFI_SECTION_COMPRESSION, Body)});
     },
     EFI_SUCCESS, EFI_VOLUME_CORRUPTED, "compression type 0x0 with length 0x40"},
    {"EncapsulationsNestedTooDeep",
     [] {
       Section S = fvbuild::RawSection(Bytes("deep"));
       // The loop includes its upper limit, so it wraps the raw section once more than the limit
       // allows: with the 8 named in the expected log line, that makes 9 layers around "deep".
       for (int I = 0; I <= fv::kMaxEncapsulationDepth; I++) {
         S = fvbuild::CompressionSection({S});
       }
       return VolumeWith({S});
     },
     EFI_SUCCESS, EFI_VOLUME_CORRUPTED, "nested deeper than 8"},
};

INSTANTIATE_TEST_SUITE_P(Faults, CorruptVolumeTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault> &Info) {
                           // The name becomes part of the test's name, so the entries in kFaults
                           // need unique names made of letters, digits or underscores.
                           return std::string(Info.param.Name);
                         });

TEST_F(FirmwareVolumeTest, VolumeBlocksTakeOnlyAHeaderTheVolumeReaderAccepts) {
  std::vector<uint8_t> Image = VolumeWith({fvbuild::RawSection(Bytes("blocks"))});
  Install(Image);
  std::vector<uint8_t> BadChecksum = Image;
  BadChecksum[offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum)] ^= 0x01;
  // The refused attempt must leave no block protocol on the handle, which the lookup below
  // confirms. The good image then installs on the same handle.
  EXPECT_EQ(InstallFirmwareVolumeBlock(Handle, BadChecksum), EFI_VOLUME_CORRUPTED);
  EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *Fvb = nullptr;
  EXPECT_EQ(Bs->HandleProtocol(Handle, &gEfiFirmwareVolumeBlockProtocolGuid,
                               reinterpret_cast<VOID **>(&Fvb)),
            EFI_UNSUPPORTED);
  ASSERT_EQ(InstallFirmwareVolumeBlock(Handle, Image), EFI_SUCCESS);
  ASSERT_EQ(Bs->HandleProtocol(Handle, &gEfiFirmwareVolumeBlockProtocolGuid,
                               reinterpret_cast<VOID **>(&Fvb)),
            EFI_SUCCESS);
  EFI_FIRMWARE_VOLUME_HEADER Header;
  // Copied into a local header because the vector holds plain bytes. The block protocol is
  // expected to return these attributes unchanged, unlike GetVolumeAttributes, which drops bits
  // and adjusts the alignment.
  std::memcpy(&Header, Image.data(), sizeof(Header));
  EFI_FVB_ATTRIBUTES_2 Attributes = 0;
  ASSERT_EQ(Fvb->GetAttributes(Fvb, &Attributes), EFI_SUCCESS);
  EXPECT_EQ(Attributes, Header.Attributes);
}

/// Reads everything a driver could ask of the volume on Handle.
void ReadEverything(EFI_BOOT_SERVICES *Bs, EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv) {
  std::vector<uint8_t> Key(Fv->KeySize, 0);
  // The limit ends the walk even if a damaged volume kept on returning files. An error from
  // GetNextFile also ends it, and no status is checked, because on a damaged volume an error is a
  // good answer.
  for (int Files = 0; Files < 64; Files++) {
    EFI_FV_FILETYPE Type = EFI_FV_FILETYPE_ALL;
    EFI_GUID Name;
    EFI_FV_FILE_ATTRIBUTES Attributes;
    UINTN Size;
    if (Fv->GetNextFile(Fv, Key.data(), &Type, &Name, &Attributes, &Size) != EFI_SUCCESS) {
      return;
    }
    VOID *Buffer = nullptr;
    UINT32 Auth;
    if (Fv->ReadFile(Fv, &Name, &Buffer, &Size, &Type, &Attributes, &Auth) == EFI_SUCCESS) {
      Bs->FreePool(Buffer);
    }
    for (uint8_t SectionType :
         {EFI_SECTION_ALL, EFI_SECTION_RAW, EFI_SECTION_PE32, EFI_SECTION_FIRMWARE_VOLUME_IMAGE}) {
      for (UINTN Instance = 0; Instance < 8; Instance++) {
        // Buffer is set back to null on each pass so that ReadSection allocates afresh; the old
        // value points to a block already freed. The first failure ends this type, since later
        // instances would have to get past the same place.
        Buffer = nullptr;
        if (Fv->ReadSection(Fv, &Name, SectionType, Instance, &Buffer, &Size, &Auth) !=
            EFI_SUCCESS) {
          break;
        }
        Bs->FreePool(Buffer);
      }
    }
  }
}

TEST_F(FirmwareVolumeTest, DamagedVolumesNeverCrash) {
  // Damage anywhere (headers, lengths, checksums), and damage inside the
  // files' data with the data checksums made right again, so that it gets
  // past the file checks into the section streams and the LZMA decoder.
  std::vector<uint8_t> Original = fvbuild::BuildVolume(SampleVolume());
  fv::Volume Clean;
  ASSERT_EQ(fv::OpenVolume(Original, &Clean), EFI_SUCCESS);
  // Taken from the undamaged volume, so the offsets and sizes stay right whatever the damage does
  // to the headers. Data is a view, and just its size is used here.
  std::vector<fv::FileInfo> Files = Clean.Files;
  // The fixed seed makes the 600 rounds the same on each run, so a failing round can be repeated.
  std::mt19937 Random(12345);
  int Installed = 0;
  for (int Round = 0; Round < 600; Round++) {
    std::vector<uint8_t> Image = Original;
    // Even rounds overwrite bytes in the first 0x2000 of the image, headers included; odd rounds
    // stay within the data of one chosen file.
    bool InData = Round % 2 == 1;
    const fv::FileInfo &Target = Files[Random() % Files.size()];
    for (int Flips = 1 + Random() % 6; Flips > 0; Flips--) {
      // The lower bound of 1 prevents a remainder by zero when the chosen file has no data.
      size_t At = InData ? Target.Offset + Target.HeaderSize +
                               Random() % std::max<size_t>(Target.Data.size(), 1)
                         : Random() % 0x2000;
      Image[At] = (uint8_t)Random();
    }
    if (InData) {
      for (const fv::FileInfo &F : Files) {
        if (F.Attributes & FFS_ATTRIB_CHECKSUM) {
          // Offset 17 holds the data checksum, the value that brings the byte sum of the data to
          // 0: a sum of 0x30 gives 0xD0. Files without the checksum attribute do not have their
          // data summed and are left alone.
          Image[F.Offset + 17] =
              (uint8_t)(0 -
                        fv::Sum8(fv::Bytes(Image).subspan(F.Offset + F.HeaderSize, F.Data.size())));
        }
      }
    }
    EFI_HANDLE Volume = nullptr;
    if (InstallFirmwareVolume(Image, nullptr, &Volume) != EFI_SUCCESS) {
      continue;
    }
    Installed++;
    EFI_HANDLE *Handles = nullptr;
    UINTN Count = 0;
    // Looks up the handles instead of using Volume alone, because a nested volume that was
    // installed along with it should be read as well.
    ASSERT_EQ(Bs->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &Count,
                                     &Handles),
              EFI_SUCCESS);
    for (UINTN I = 0; I < Count; I++) {
      EFI_FIRMWARE_VOLUME2_PROTOCOL *Each = nullptr;
      ASSERT_EQ(Bs->HandleProtocol(Handles[I], &gEfiFirmwareVolume2ProtocolGuid,
                                   reinterpret_cast<VOID **>(&Each)),
                EFI_SUCCESS);
      ReadEverything(Bs, Each);
    }
    Bs->FreePool(Handles);
    // The volume's name is mostly the same from round to round, so one left installed would make
    // later rounds fail as duplicates and leave the parser untested.
    ASSERT_EQ(UninstallFirmwareVolume(Volume), EFI_SUCCESS);
  }
  EXPECT_GT(Installed, 100)
      << "too few damaged volumes got past the checks to exercise the section parser";
}

// ---- LoadImage through the firmware-volume resolver -----------------------------

TEST_F(FirmwareVolumeTest, LoadImageOfFvFileRunsItsPe32Section) {
  InstallSample();
  std::vector<std::string> Started;
  // The name matches the one given to MakeImageFile in the sample's driver file; that is how the
  // loaded PE32 section leads to this function. Started records which image ran and in what order.
  RegisterImage("fv-test-image", [&](EFI_HANDLE, EFI_SYSTEM_TABLE *) {
    Started.push_back("outer");
    return EFI_SUCCESS;
  });
  RegisterImage("fv-inner-image", [&](EFI_HANDLE, EFI_SYSTEM_TABLE *) {
    Started.push_back("inner");
    return EFI_SUCCESS;
  });
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Load(MakeDevicePath({FvNode(kVolumeName), FwFileNode(kDriverFile)}), &Image),
            EFI_SUCCESS);
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  ASSERT_EQ(
      Bs->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded)),
      EFI_SUCCESS);
  // The loaded image must name the volume as its device, since code started from it uses this
  // handle to find further files beside itself.
  EXPECT_EQ(Loaded->DeviceHandle, Handle);
  ASSERT_EQ(Bs->StartImage(Image, nullptr, nullptr), EFI_SUCCESS);

  // Reached through the inner volume's own name, without going through the outer one. The image
  // comes from a volume that exists just in decompressed form.
  ASSERT_EQ(Load(MakeDevicePath({FvNode(kInnerName), FwFileNode(kInnerFile)}), &Image),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->StartImage(Image, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Started, (std::vector<std::string>{"outer", "inner"}));

  // A file without a PE32 section, a file the volume does not have, a volume
  // nobody installed, and a path that goes on after the file.
  std::vector<std::vector<uint8_t>> Missing = {
      MakeDevicePath({FvNode(kVolumeName), FwFileNode(kRawFile)}),
      MakeDevicePath({FvNode(kVolumeName), FwFileNode(kInnerFile)}),
      MakeDevicePath({FvNode(kUnknownGuid), FwFileNode(kDriverFile)}),
      MakeDevicePath({FvNode(kVolumeName), FwFileNode(kDriverFile), FwFileNode(kDriverFile)}),
  };
  for (const std::vector<uint8_t> &P : Missing) {
    EXPECT_EQ(Load(P, &Image), EFI_NOT_FOUND)
        << DevicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(P.data()));
  }
}

} // namespace
} // namespace sim
