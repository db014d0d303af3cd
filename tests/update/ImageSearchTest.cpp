// The firmware image search over every nesting an update image uses, and
// over images damaged one field at a time: each gives its status, no hang,
// no read outside the image (ASan watches the exact-size buffers), and the
// pool is balanced once the caller frees the buffer that holds the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Memory.h"
#include "sim/board/Decompress.h"
#include "tests/support/PlatformFixture.h"
#include "tests/update/UpdateImageBuilder.h"
#include "update/ImageSearch.h"

namespace {

using update_test::Nesting;
using update_test::UpdateImageBuilder;

// Builds firmware images, runs them through the image search and checks the status, the bytes
// found and the pool afterwards. The fixture's Search does the common work: it copies the image,
// calls FindFfsFileInImage, takes the section data out and frees the holder. Parameterized suites
// feed it the nestings and the damaged images from UpdateImageBuilder, while the last tests call
// ReadFvSection and FindFfsFileInImage directly. Decoders are installed in SetUp, so they must be
// wanted or refused before it runs.
class ImageSearchTest : public support::PlatformTest {
protected:
  support::PlatformOptions Platform() const override {
    return support::PlatformOptions::WithoutHii();
  }

  void SetUp() override {
    PlatformTest::SetUp();
    if (WithDecoders) {
      ASSERT_EQ(sim::InstallDecompress(), EFI_SUCCESS);
      ASSERT_EQ(sim::InstallTestExtractor(), EFI_SUCCESS);
    }
  }

  // Read once, in SetUp; a derived fixture has to change it before calling this class's SetUp.
  bool WithDecoders = true;

  /// Searches Image for the flash driver's PE32 section; Found gets its data.
  EFI_STATUS Search(const std::vector<uint8_t> &Image, std::vector<uint8_t> *Found = nullptr) {
    // An exact-size copy: a read past the end is an ASan error.
    std::vector<uint8_t> Copy(Image);
    const VOID *Section = nullptr;
    UINTN Size = 0;
    VOID *Holder = nullptr;
    EFI_STATUS Status = FindFfsFileInImage(Copy.data(), Copy.size(), &update_test::kFlashDriverFile,
                                           EFI_SECTION_PE32, &Section, &Size, &Holder);
    // Section may point into Copy or into the buffer Holder owns, so the bytes are copied out
    // before either goes away.
    if (!EFI_ERROR(Status) && Found != nullptr) {
      const uint8_t *Bytes = static_cast<const uint8_t *>(Section);
      // Section points at the section header and Size counts it. The 4 bytes skipped are the
      // common header of a small section; a section with the extended size field would need 8.
      Found->assign(Bytes + 4, Bytes + Size);
    }
    // Done on failure too, so that the pool count in the corruption test does not depend on the
    // status.
    FreeAndNull(&Holder);
    return Status;
  }
};

class ImageSearchNestingTest : public ImageSearchTest,
                               public ::testing::WithParamInterface<Nesting> {};

TEST_P(ImageSearchNestingTest, FindsTheFlashDriverInEveryNesting) {
  UpdateImageBuilder Builder;
  Builder.How = GetParam();
  std::vector<uint8_t> Found;
  ASSERT_EQ(Search(Builder.Firmware(), &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, sim::MakeFlashDriverImage(Builder.Driver));
}

INSTANTIATE_TEST_SUITE_P(Nestings, ImageSearchNestingTest,
                         ::testing::Values(Nesting::Plain, Nesting::ExtendedHeader,
                                           Nesting::LargeFile, Nesting::SecondVolume,
                                           Nesting::NotCompressed, Nesting::UefiCompressed,
                                           Nesting::LzmaCompressed, Nesting::Guided,
                                           Nesting::NestedVolume, Nesting::NestedInLzma),
                         [](const ::testing::TestParamInfo<Nesting> &Info) {
                           return std::string(update_test::NestingName(Info.param));
                         });

TEST_F(ImageSearchTest, ARawFileOfTheRightNameIsNotAnAnswer) {
  UpdateImageBuilder Builder;
  // The file still carries its PE32 section, so the type is the one difference from the Plain
  // nesting, which is found.
  Builder.DriverFileType = EFI_FV_FILETYPE_RAW;
  EXPECT_EQ(Search(Builder.Firmware()), EFI_NOT_FOUND);
}

TEST_F(ImageSearchTest, AVolumeWhoseHeaderIsNot72BytesIsPassedOver) {
  UpdateImageBuilder Builder;
  std::vector<uint8_t> Image = Builder.Firmware();
  // Byte 48 is the low byte of the volume header's 16-bit HeaderLength; 72 becomes 80 while the
  // high byte stays 0.
  Image[48] = 80;
  EXPECT_EQ(Search(Image), EFI_NOT_FOUND);

  // The scan goes on after such a volume.
  Builder.How = Nesting::SecondVolume;
  Image = Builder.Firmware();
  // Only the first volume is hit. The second starts at VolumeSize, 0x10000 by default, which is a
  // multiple of 4096, so the scan still lands on it.
  Image[48] = 80;
  EXPECT_EQ(Search(Image), EFI_SUCCESS);
}

TEST_F(ImageSearchTest, VolumesAreLookedForOnlyAt4096ByteSteps) {
  UpdateImageBuilder Builder;
  std::vector<uint8_t> Volume = Builder.Firmware();
  std::vector<uint8_t> OnStep(4096, 0);
  OnStep.insert(OnStep.end(), Volume.begin(), Volume.end());
  EXPECT_EQ(Search(OnStep), EFI_SUCCESS);
  // With the volume at offset 100, the step at 0 sees zeros and the step at 4096 falls 3996 bytes
  // into the volume, past its header.
  std::vector<uint8_t> OffStep(100, 0);
  OffStep.insert(OffStep.end(), Volume.begin(), Volume.end());
  EXPECT_EQ(Search(OffStep), EFI_NOT_FOUND);
}

class ImageSearchWithoutDecodersTest : public ImageSearchTest {
protected:
  void SetUp() override {
    WithDecoders = false;
    ImageSearchTest::SetUp();
  }
};

TEST_F(ImageSearchWithoutDecodersTest, ASectionNoDecoderOpensIsSkipped) {
  // These two nestings depend on what InstallDecompress and InstallTestExtractor set up. The
  // search must end as not found, not pass up a decoder's error.
  for (Nesting How : {Nesting::Guided, Nesting::UefiCompressed}) {
    UpdateImageBuilder Builder;
    Builder.How = How;
    EXPECT_EQ(Search(Builder.Firmware()), EFI_NOT_FOUND) << update_test::NestingName(How);
  }
}

struct CORRUPTION {
  const char *Name; ///< one of UpdateImageBuilder::Corruptions()
  // A bad length in a volume, file or section header gives EFI_VOLUME_CORRUPTED. That includes the
  // compression section's own size, since it is the walk over sections that trips on it, not the
  // decoder.
  EFI_STATUS Expected;
};

// A compression section that cannot be opened is passed over: its damage
// reads as "not found".
const CORRUPTION mCorruptions[] = {
    {"volume-length-zero", EFI_VOLUME_CORRUPTED},
    {"volume-length-past-end", EFI_VOLUME_CORRUPTED},
    {"volume-length-below-header", EFI_VOLUME_CORRUPTED},
    {"extended-header-past-volume", EFI_VOLUME_CORRUPTED},
    {"file-size-below-header", EFI_VOLUME_CORRUPTED},
    {"file-size-past-volume", EFI_VOLUME_CORRUPTED},
    {"large-file-size-past-volume", EFI_VOLUME_CORRUPTED},
    {"section-size-zero", EFI_VOLUME_CORRUPTED},
    {"section-size-below-header", EFI_VOLUME_CORRUPTED},
    {"section-size-past-file", EFI_VOLUME_CORRUPTED},
    {"large-section-size-past-file", EFI_VOLUME_CORRUPTED},
    {"compressed-section-size-past-file", EFI_VOLUME_CORRUPTED},
    {"lzma-size-over-64mib", EFI_NOT_FOUND},
    {"lzma-stream-damaged", EFI_NOT_FOUND},
    {"lzma-decodes-short-of-its-size", EFI_NOT_FOUND},
    {"uefi-size-over-64mib", EFI_NOT_FOUND},
    {"uefi-compressed-size-past-section", EFI_NOT_FOUND},
    {"uefi-stream-damaged", EFI_NOT_FOUND},
    {"nested-volume-length-past-section", EFI_VOLUME_CORRUPTED},
};

class ImageSearchCorruptionTest : public ImageSearchTest,
                                  public ::testing::WithParamInterface<CORRUPTION> {};

TEST_P(ImageSearchCorruptionTest, EachDamageGivesItsStatus) {
  std::vector<uint8_t> Image = UpdateImageBuilder::Corrupted(GetParam().Name);
  // Corrupted returns an empty image for an unknown name; without this stop a misspelled entry
  // would test an empty search instead.
  ASSERT_FALSE(Image.empty()) << GetParam().Name;
  // Search frees what Holder names, so a higher block count afterwards means a buffer was lost
  // inside the search itself.
  sim::PoolStats Before = sim::Pool();
  EXPECT_EQ(Search(Image), GetParam().Expected);
  EXPECT_EQ(sim::Pool().Blocks, Before.Blocks) << "a buffer not holding a result was kept";
}

INSTANTIATE_TEST_SUITE_P(Corruptions, ImageSearchCorruptionTest, ::testing::ValuesIn(mCorruptions),
                         [](const ::testing::TestParamInfo<CORRUPTION> &Info) {
                           std::string Name = Info.param.Name;
                           // GoogleTest does not accept hyphens in test names: lzma-stream-damaged
                           // becomes lzma_stream_damaged.
                           std::replace(Name.begin(), Name.end(), '-', '_');
                           return Name;
                         });

/// The compression section of an LZMA-nested driver file, as ReadFvSection gets it.
std::vector<uint8_t> LzmaSectionOf(const std::vector<uint8_t> &Image) {
  // A file header starts with its name, so the match is the header itself, and the first section
  // follows its 24 bytes.
  size_t At = UpdateImageBuilder::FindFile(Image, update_test::kFlashDriverFile) + 24;
  // The section size is 24 bits, little-endian, and includes the header: bytes 34 12 00 give
  // 0x1234. The fourth byte is the section type and stays out of it.
  uint32_t Size = Image[At] | (Image[At + 1] << 8) | (Image[At + 2] << 16);
  return std::vector<uint8_t>(Image.begin() + At, Image.begin() + At + Size);
}

TEST_F(ImageSearchTest, ReadFvSectionPassesItsFailuresUp) {
  UpdateImageBuilder Builder;
  Builder.How = Nesting::LzmaCompressed;
  std::vector<uint8_t> Section = LzmaSectionOf(Builder.Firmware());
  const VOID *Found = nullptr;
  UINTN Size = 0;
  VOID *Holder = nullptr;
  ASSERT_EQ(ReadFvSection(Section.data(), Section.size(), EFI_SECTION_PE32, &Found, &Size, &Holder),
            EFI_SUCCESS);
  // The section found lies in decoded data, so the caller receives the buffer and has to free it.
  EXPECT_NE(Holder, nullptr);
  FreeAndNull(&Holder);
  // The data decodes well but holds just a PE32 and a UI section. The decoded buffer must then be
  // released inside, leaving Holder null.
  EXPECT_EQ(
      ReadFvSection(Section.data(), Section.size(), EFI_SECTION_DXE_DEPEX, &Found, &Size, &Holder),
      EFI_NOT_FOUND);
  EXPECT_EQ(Holder, nullptr);

  // LZMA data under 14 bytes: the header and not one byte of stream.
  std::vector<uint8_t> Short(Section.begin(), Section.begin() + 9 + 13);
  // The section size is set to the 22 bytes left, so that the refusal comes from the short LZMA
  // data and not from a section longer than its buffer.
  UpdateImageBuilder::Put24(&Short, 0, (uint32_t)Short.size());
  EXPECT_EQ(ReadFvSection(Short.data(), Short.size(), EFI_SECTION_PE32, &Found, &Size, &Holder),
            EFI_INVALID_PARAMETER);

  // Too large a size is refused before anything is allocated.
  std::vector<uint8_t> Huge = Section;
  // Skips the section header, then the properties and dictionary size, to the low half of the
  // decoded size. 0x04000001 is 64 MiB plus one byte. The image search turns this same damage into
  // EFI_NOT_FOUND.
  UpdateImageBuilder::Put32(&Huge, 9 + 5, 0x04000001);
  // Blocks would also match if a buffer were allocated and freed again, so the allocation count is
  // compared.
  size_t Allocations = sim::Pool().Allocations;
  EXPECT_EQ(ReadFvSection(Huge.data(), Huge.size(), EFI_SECTION_PE32, &Found, &Size, &Holder),
            EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ(sim::Pool().Allocations, Allocations);
}

TEST_F(ImageSearchTest, ASearchWithoutAFileNameReadsARunOfSections) {
  UpdateImageBuilder Builder;
  // With no file name the buffer is read as bare sections, with no volume or file header. The UI
  // section comes first so that the search has to step over it.
  std::vector<uint8_t> Run = fvbuild::BuildSections(
      {fvbuild::UiSection(u"x"), fvbuild::Pe32Section(sim::MakeFlashDriverImage(Builder.Driver))});
  const VOID *Found = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(
      FindFfsFileInImage(Run.data(), Run.size(), nullptr, EFI_SECTION_PE32, &Found, &Size, nullptr),
      EFI_SUCCESS);
  // The PE32 section is the last one, so its size, header included, reaches from Found to the end
  // of Run. Nothing here is compressed, so the result points into Run and no holder is passed.
  EXPECT_EQ(Size, Run.size() - (static_cast<const uint8_t *>(Found) - Run.data()));
  EXPECT_EQ(
      FindFfsFileInImage(Run.data(), Run.size(), nullptr, EFI_SECTION_RAW, &Found, &Size, nullptr),
      EFI_NOT_FOUND);
}

} // namespace
