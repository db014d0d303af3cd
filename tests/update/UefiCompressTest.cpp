// UEFI standard compression: the builder's encoder against the board's
// decoder, and against UEFIExtract (Debian's uefitool-cli) as an oracle that
// owes nothing to either.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "sim/board/Decompress.h"
#include "sim/core/SimCore.h"
#include "tools/fvbuild/FvBuild.h"
#include "tests/support/Files.h"

namespace {

const EFI_GUID kSampleFile = {
    0x3A4B5C6D, 0x7E8F, 0x4A1B, {0x9C, 0x2D, 0x3E, 0x4F, 0x50, 0x61, 0x72, 0x83}};

/// Text-like data with repeats near and far, and stretches of noise: every
/// kind of symbol, several blocks.
std::vector<uint8_t> Sample(size_t Size, uint32_t Seed) {
  std::mt19937 Random(Seed);
  std::vector<uint8_t> Out;
  const char *Words[] = {"flash ", "volume ", "section ", "capsule ", "firmware ", "\r\n"};
  while (Out.size() < Size) {
    switch (Random() % 4) {
    case 0:
    case 1: {
      const char *W = Words[Random() % 6];
      Out.insert(Out.end(), W, W + strlen(W));
      break;
    }
    case 2:
      for (int I = 0; I < 16; I++) {
        Out.push_back((uint8_t)Random());
      }
      break;
    default:
      if (Out.size() > 300) {
        size_t From = Out.size() - 1 - Random() % std::min<size_t>(Out.size() - 1, 8000);
        size_t Length = 3 + Random() % 250;
        for (size_t I = 0; I < Length; I++) {
          Out.push_back(Out[From + I]);
        }
      }
    }
  }
  Out.resize(Size);
  return Out;
}

TEST(UefiCompressTest, TheDecoderRestoresWhatTheEncoderPacked) {
  for (size_t Size : {0ul, 1ul, 2ul, 3ul, 300ul, 70000ul, 200000ul}) {
    SCOPED_TRACE(Size);
    std::vector<uint8_t> Data = Sample(Size, (uint32_t)Size);
    std::vector<uint8_t> Packed = fvbuild::EfiCompress(Data);
    std::vector<uint8_t> Back;
    ASSERT_TRUE(sim::UefiDecompress(Packed.data(), Packed.size(), &Back));
    EXPECT_EQ(Back, Data);
    if (Size >= 70000) {
      EXPECT_LT(Packed.size(), Data.size());
    }
  }
  // One symbol only, and runs longer than any match.
  std::vector<uint8_t> Same(5000, 'A');
  std::vector<uint8_t> Back;
  ASSERT_TRUE(sim::UefiDecompress(fvbuild::EfiCompress(Same).data(),
                                  fvbuild::EfiCompress(Same).size(), &Back));
  EXPECT_EQ(Back, Same);
}

TEST(UefiCompressTest, DamagedDataIsRefusedWithoutReadingPastIt) {
  std::vector<uint8_t> Packed = fvbuild::EfiCompress(Sample(20000, 7));
  std::vector<uint8_t> Back;
  // The compressed size claims more than there is.
  std::vector<uint8_t> Long = Packed;
  Long[0] = 0xFF;
  Long[1] = 0xFF;
  EXPECT_FALSE(sim::UefiDecompress(Long.data(), Long.size(), &Back));
  EXPECT_FALSE(sim::UefiDecompress(Packed.data(), 7, &Back));
  // Cut short, with the size claiming no more than is left: the decoder runs
  // out of stream and stops.
  for (size_t Keep : {9ul, 40ul, Packed.size() / 2}) {
    std::vector<uint8_t> Short(Packed.begin(), Packed.begin() + Keep);
    uint32_t Compressed = (uint32_t)(Keep - 8);
    std::memcpy(Short.data(), &Compressed, 4);
    EXPECT_FALSE(sim::UefiDecompress(Short.data(), Short.size(), &Back)) << Keep;
  }
}

TEST(UefiCompressTest, UefiExtractUnpacksWhatTheEncoderPacked) {
  if (std::system("command -v UEFIExtract > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "UEFIExtract (uefitool-cli) is not installed";
  }
  std::vector<uint8_t> Data = Sample(90000, 42);
  fvbuild::File F;
  F.Name = kSampleFile;
  F.Type = EFI_FV_FILETYPE_FREEFORM;
  F.Sections = {fvbuild::CompressionSection({fvbuild::RawSection(Data)}, EFI_STANDARD_COMPRESSION)};
  fvbuild::Volume V;
  V.Files = {F};
  std::vector<uint8_t> Volume = fvbuild::BuildVolume(V);

  std::filesystem::path Dir =
      std::filesystem::temp_directory_path() / ("orn-uefiextract-" + std::to_string(::getpid()));
  std::filesystem::create_directories(Dir);
  std::filesystem::path Image = Dir / "image.fv";
  // UEFIExtract makes the output folder and writes the body into it.
  std::filesystem::path Out = Dir / "out";
  {
    std::ofstream File(Image, std::ios::binary);
    File.write(reinterpret_cast<const char *>(Volume.data()), (std::streamsize)Volume.size());
  }
  std::string Command = "cd '" + Dir.string() + "' && UEFIExtract '" + Image.string() + "' " +
                        sim::GuidToText(kSampleFile) + " -o '" + Out.string() +
                        "' -m body -t 19 > /dev/null 2>&1";
  int Result = std::system(Command.c_str());
  std::vector<uint8_t> Body = support::ReadFileBytes(Out / "body.bin");
  std::filesystem::remove_all(Dir);
  ASSERT_EQ(Result, 0) << Command;
  EXPECT_EQ(Body, Data);
}

} // namespace
