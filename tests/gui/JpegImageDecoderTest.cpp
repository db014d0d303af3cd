// The framework's image decoder factory and JPEG decoder: pictures encoded by
// libjpeg-turbo and decoded by both (libjpeg-turbo is the oracle), the forms
// of file the decoder refuses, damaged files named after their fault, the
// factory's choice per signature, and an allocation sweep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "boot/image/ImageDecode.h"
#include "boot/image/JpegCodec.h"
#include "gfx/SkColor.h"
#include "gfx/SkImageDecoder.h"
#include "gfx/ports/SkPorts.h"
#include "gui/resource/JpegImageDecoder.h"
#include "tests/support/PlatformFixture.h"

#include "tests/support/Jpeg.h"

namespace {

using Encoding = support::JpegEncoding;

std::vector<uint8_t> Encode(int Width, int Height, const Encoding &E) {
  return support::EncodeJpeg(support::JpegTestPicture(Width, Height), Width, Height, E);
}

/// The file's segments before the scan: marker and body (after the length).
struct Segment {
  uint8_t Marker;
  std::vector<uint8_t> Body;
};

/// Splits a file at its scan: the segments up to SOS, and the rest (SOS and after).
void Split(const std::vector<uint8_t> &File, std::vector<Segment> *Segments,
           std::vector<uint8_t> *Scan) {
  size_t At = 2;
  while (At + 4 <= File.size() && File[At + 1] != 0xDA) {
    size_t Length = static_cast<size_t>(File[At + 2] << 8 | File[At + 3]);
    Segments->push_back({File[At + 1], std::vector<uint8_t>(File.begin() + At + 4,
                                                            File.begin() + At + 2 + Length)});
    At += 2 + Length;
  }
  Scan->assign(File.begin() + At, File.end());
}

std::vector<uint8_t> Join(const std::vector<Segment> &Segments, const std::vector<uint8_t> &Scan) {
  std::vector<uint8_t> File = {0xFF, 0xD8};
  for (const Segment &S : Segments) {
    size_t Length = S.Body.size() + 2;
    File.insert(File.end(), {0xFF, S.Marker, uint8_t(Length >> 8), uint8_t(Length)});
    File.insert(File.end(), S.Body.begin(), S.Body.end());
  }
  File.insert(File.end(), Scan.begin(), Scan.end());
  return File;
}

/// The file with every DQT table in one segment and every DHT table in one.
std::vector<uint8_t> MergeTables(const std::vector<uint8_t> &File) {
  std::vector<Segment> Segments, Merged;
  std::vector<uint8_t> Scan;
  Split(File, &Segments, &Scan);
  Segment Dqt{0xDB, {}}, Dht{0xC4, {}};
  for (const Segment &S : Segments) {
    Segment *Into = S.Marker == 0xDB ? &Dqt : S.Marker == 0xC4 ? &Dht : nullptr;
    if (Into != nullptr) {
      Into->Body.insert(Into->Body.end(), S.Body.begin(), S.Body.end());
    } else {
      Merged.push_back(S);
    }
  }
  Merged.insert(Merged.begin() + 1, Dqt);
  Merged.push_back(Dht);
  return Join(Merged, Scan);
}

/// The offset of the first segment with Marker (its FF byte), or 0.
size_t FindSegment(const std::vector<uint8_t> &File, uint8_t Marker) {
  for (size_t At = 2; At + 4 <= File.size();) {
    if (File[At + 1] == Marker) {
      return At;
    }
    if (File[At + 1] == 0xDA) {
      return 0;
    }
    At += 2 + static_cast<size_t>(File[At + 2] << 8 | File[At + 3]);
  }
  return 0;
}

class JpegDecoderTest : public support::PlatformTest {
protected:
  support::PlatformOptions Platform() const override {
    return support::PlatformOptions::WithoutHii();
  }

  /// Decodes through the factory with the given sample size.
  bool Decode(const std::vector<uint8_t> &File, SkBitmap *Bitmap, int SampleSize = 1,
              SkImageDecoder::Format *Format = nullptr) {
    SkMemoryStream Stream(File.data(), File.size());
    SkImageDecoder *Decoder = CreateImageDecoder(&Stream);
    if (Decoder == nullptr) {
      return false;
    }
    if (Format != nullptr) {
      *Format = Decoder->getFormat();
    }
    Decoder->setSampleSize(SampleSize);
    bool Ok = Decoder->decode(&Stream, Bitmap, SkImageDecoder::kDecodePixels_Mode);
    delete Decoder;
    return Ok;
  }

  /// Our pixels against libjpeg-turbo's: the largest channel difference and the mean.
  void Compare(const std::vector<uint8_t> &File, int Width, int Height, int MaxDifference) {
    SkBitmap Bitmap;
    ASSERT_TRUE(Decode(File, &Bitmap));
    ASSERT_EQ(Bitmap.width(), Width);
    ASSERT_EQ(Bitmap.height(), Height);
    EXPECT_TRUE(Bitmap.isOpaque());
    int WantWidth = 0, WantHeight = 0;
    std::vector<uint8_t> Want = support::DecodeJpeg(File, &WantWidth, &WantHeight);
    ASSERT_EQ(WantWidth, Width);
    int Worst = 0;
    double Total = 0;
    for (int Y = 0; Y < Height; Y++) {
      for (int X = 0; X < Width; X++) {
        SkColor C = Bitmap.getColor(X, Y);
        const uint8_t *W = &Want[(static_cast<size_t>(Y) * Width + X) * 3];
        int Got[3] = {int(SkColorGetR(C)), int(SkColorGetG(C)), int(SkColorGetB(C))};
        for (int Channel = 0; Channel < 3; Channel++) {
          int Difference = std::abs(Got[Channel] - W[Channel]);
          Worst = std::max(Worst, Difference);
          Total += Difference;
        }
      }
    }
    // The shared fast integer transform truncates at every step (the POST
    // decoder's own comparison allows the same); chroma is repeated on both sides.
    EXPECT_LE(Worst, MaxDifference);
    EXPECT_LT(Total / (3.0 * Width * Height), 2.5);
  }
};

TEST_F(JpegDecoderTest, MatchesLibjpegTurboWithinATolerance) {
  struct Case {
    const char *Name;
    int Width, Height, LumaH, LumaV;
    int MaxDifference; ///< per channel; 4:2:0 adds the rounding of two chroma blocks' worth
  } Cases[] = {
      {"4:2:0", 100, 50, 2, 2, 16},
      {"4:4:4", 100, 50, 1, 1, 12},
      {"4:2:0 at MCU size", 64, 32, 2, 2, 16},
      {"4:4:4, one pixel", 1, 1, 1, 1, 12},
      {"4:2:0, odd size", 37, 23, 2, 2, 16},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Encoding E;
    E.LumaH = C.LumaH;
    E.LumaV = C.LumaV;
    Compare(Encode(C.Width, C.Height, E), C.Width, C.Height, C.MaxDifference);
  }
}

/// Records the sizes of the kit's allocations.
std::vector<size_t> mSizes;
void *RecordingAlloc(size_t Size) {
  mSizes.push_back(Size);
  return MemAlloc(Size);
}
void RecordingFree(void *Block) {
  FreeAndNull(&Block);
}

TEST_F(JpegDecoderTest, GivesThePostDecodersPixels) {
  // Both take the shared transform and colour conversion; on pictures that
  // keep 16-bit arithmetic from wrapping, their pixels agree exactly.
  for (int Luma : {1, 2}) {
    Encoding E;
    E.LumaH = E.LumaV = Luma;
    std::vector<uint8_t> File = Encode(53, 29, E);
    SkBitmap Bitmap;
    ASSERT_TRUE(Decode(File, &Bitmap));
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
    UINTN BltSize = 0, Width = 0, Height = 0;
    ASSERT_EQ(JpegDecodeToBlt(File.data(), File.size(), &Blt, &BltSize, &Height, &Width),
              EFI_SUCCESS);
    ASSERT_EQ(Width, 53u);
    for (int Y = 0; Y < 29; Y++) {
      for (int X = 0; X < 53; X++) {
        const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &P = Blt[Y * 53 + X];
        ASSERT_EQ(Bitmap.getColor(X, Y), SkColorSetARGB(0xFF, P.Red, P.Green, P.Blue))
            << "luma " << Luma << " at " << X << "," << Y;
      }
    }
    FreeAndNull(&Blt);
  }
}

TEST_F(JpegDecoderTest, A420PictureOf100By50UsesAWorkingBufferOf112By64) {
  const SkMemoryPort Recording = {RecordingAlloc, RecordingFree};
  SkSetMemoryPort(&Recording);
  mSizes.clear();
  SkBitmap Bitmap;
  bool Ok = Decode(Encode(100, 50, Encoding()), &Bitmap);
  SkSetMemoryPort(nullptr);
  ASSERT_TRUE(Ok);
  EXPECT_EQ(Bitmap.width(), 100);
  EXPECT_EQ(Bitmap.height(), 50);
  EXPECT_NE(std::find(mSizes.begin(), mSizes.end(), size_t(112 * 64 * 3)), mSizes.end());
}

TEST_F(JpegDecoderTest, SampleSizeTwoHalvesThePicture) {
  std::vector<uint8_t> File = Encode(100, 50, Encoding());
  SkBitmap Half, Full;
  ASSERT_TRUE(Decode(File, &Half, 2));
  ASSERT_TRUE(Decode(File, &Full, 1));
  EXPECT_EQ(Half.width(), 50);
  EXPECT_EQ(Half.height(), 25);
  // Every second pixel of the full picture each way, from the middle of the first pair.
  for (int Y = 0; Y < 25; Y += 6) {
    for (int X = 0; X < 50; X += 7) {
      EXPECT_EQ(Half.getColor(X, Y), Full.getColor(2 * X + 1, 2 * Y + 1)) << X << "," << Y;
    }
  }
}

TEST_F(JpegDecoderTest, TablesInOneSegmentDecodeAsInSeparateOnes) {
  for (int Luma : {1, 2}) {
    Encoding E;
    E.LumaH = E.LumaV = Luma;
    std::vector<uint8_t> Separate = Encode(48, 40, E);
    std::vector<uint8_t> Merged = MergeTables(Separate);
    ASSERT_NE(Merged, Separate);
    SkBitmap A, B;
    ASSERT_TRUE(Decode(Separate, &A));
    ASSERT_TRUE(Decode(Merged, &B)) << "luma " << Luma;
    for (int Y = 0; Y < 40; Y++) {
      for (int X = 0; X < 48; X++) {
        ASSERT_EQ(A.getColor(X, Y), B.getColor(X, Y));
      }
    }
  }
}

TEST_F(JpegDecoderTest, RefusesTheFormsItDoesNotTake) {
  std::vector<uint8_t> Plain = Encode(40, 24, Encoding());
  // An APP1 (EXIF) header in place of the JFIF one.
  std::vector<Segment> Segments;
  std::vector<uint8_t> Scan;
  Split(Plain, &Segments, &Scan);
  ASSERT_EQ(Segments[0].Marker, 0xE0);
  Segments[0] = {0xE1, {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42}};
  std::vector<uint8_t> ExifOnly = Join(Segments, Scan);
  Encoding Restart, Progressive, Sampling422;
  Restart.Restart = 1;
  Progressive.Progressive = true;
  Sampling422.LumaV = 1;
  struct Case {
    const char *Name;
    std::vector<uint8_t> File;
  } Cases[] = {
      {"exif-only", ExifOnly},
      {"restart-interval", Encode(40, 24, Restart)},
      {"progressive", Encode(40, 24, Progressive)},
      {"sampling-422", Encode(40, 24, Sampling422)},
  };
  for (const Case &C : Cases) {
    SkBitmap Bitmap;
    SkImageDecoder::Format Format;
    EXPECT_FALSE(Decode(C.File, &Bitmap, 1, &Format)) << C.Name;
    EXPECT_EQ(Format, SkImageDecoder::kJPEG_Format) << C.Name;
    EXPECT_EQ(Bitmap.getPixels(), nullptr) << C.Name;
  }
}

TEST_F(JpegDecoderTest, DamagedFilesFailAfterTheirFault) {
  std::vector<uint8_t> Good = Encode(40, 24, Encoding());
  size_t Sof = FindSegment(Good, 0xC0);
  size_t Dqt = FindSegment(Good, 0xDB);
  size_t Dht = FindSegment(Good, 0xC4);
  ASSERT_TRUE(Sof != 0 && Dqt != 0 && Dht != 0);
  auto With = [&](auto Change) {
    std::vector<uint8_t> File = Good;
    Change(File);
    return File;
  };
  struct Case {
    const char *Name;
    std::vector<uint8_t> File;
  } Cases[] = {
      // A DQT segment whose length stops inside its 64 entries.
      {"dqt-entries-past-segment", With([&](std::vector<uint8_t> &F) { F[Dqt + 3] = 40; })},
      // A frame header whose length leaves out its component bytes.
      {"sof0-components-past-segment", With([&](std::vector<uint8_t> &F) { F[Sof + 3] = 11; })},
      {"sof0-two-components", With([&](std::vector<uint8_t> &F) { F[Sof + 9] = 2; })},
      {"sof0-zero-width", With([&](std::vector<uint8_t> &F) { F[Sof + 7] = F[Sof + 8] = 0; })},
      // A DHT count of more codes than its length can hold.
      {"dht-code-overfull", With([&](std::vector<uint8_t> &F) { F[Dht + 5] = 3; })},
      // A DC table of more than 12 codes.
      {"dht-dc-too-many-codes", With([&](std::vector<uint8_t> &F) { F[Dht + 20] = 20; })},
      {"entropy-data-ends-early",
       With([&](std::vector<uint8_t> &F) { F.erase(F.end() - 200, F.end() - 2); })},
      {"no-end-of-image", With([&](std::vector<uint8_t> &F) { F.resize(F.size() - 2); })},
      // The scan header, then the end of the image at once.
      {"scan-without-entropy-data", With([&](std::vector<uint8_t> &F) {
         size_t Scan = F.size() - 2;
         while (!(F[Scan] == 0xFF && F[Scan + 1] == 0xDA)) {
           Scan--;
         }
         F.resize(Scan + 14);
         F.insert(F.end(), {0xFF, 0xD9});
       })},
      {"cut-inside-frame-header", With([&](std::vector<uint8_t> &F) {
         F.resize(Sof + 6);
         F.insert(F.end(), {0xFF, 0xD9});
       })},
  };
  for (const Case &C : Cases) {
    SkBitmap Bitmap;
    EXPECT_FALSE(Decode(C.File, &Bitmap)) << C.Name;
  }
}

TEST_F(JpegDecoderTest, TheFactoryPicksTheDecoderBySignature) {
  std::vector<uint8_t> Jpeg = Encode(8, 8, Encoding());
  std::vector<uint8_t> Bmp = {'B', 'M', 0, 0, 0, 0};
  std::vector<uint8_t> Png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};
  std::vector<uint8_t> Comment = {0xFF, 0xD8, 0xFE, 0x00, 0x04, 'x', 'y', 0xFF, 0xD9};
  struct Case {
    const char *Name;
    std::vector<uint8_t> Bytes;
    SkImageDecoder::Format Format;
  } Cases[] = {
      {"JPEG", Jpeg, SkImageDecoder::kJPEG_Format},
      {"PNG", Png, SkImageDecoder::kPNG_Format},
      {"BMP", Bmp, SkImageDecoder::kBMP_Format},
      // FF D8 FE is no JPEG signature here: PNG, then BMP whatever the data.
      {"FF D8 FE", Comment, SkImageDecoder::kBMP_Format},
      {"two bytes", {0xFF, 0xD8}, SkImageDecoder::kBMP_Format},
      {"empty", {}, SkImageDecoder::kBMP_Format},
  };
  for (const Case &C : Cases) {
    SkMemoryStream Stream(C.Bytes.data(), C.Bytes.size());
    SkImageDecoder *Decoder = CreateImageDecoder(&Stream);
    ASSERT_NE(Decoder, nullptr) << C.Name;
    EXPECT_EQ(Decoder->getFormat(), C.Format) << C.Name;
    // The stream is back at its start for the decoder.
    uint8_t First = 0;
    EXPECT_EQ(Stream.read(&First, 1), C.Bytes.empty() ? 0u : 1u) << C.Name;
    delete Decoder;
  }
  SkBitmap Bitmap;
  EXPECT_FALSE(Decode(Comment, &Bitmap));
}

TEST_F(JpegDecoderTest, HuffmanListOfTheLuminanceDcTable) {
  // Counts 0 1 5 1 1 1 1 1 1 0 ... and values 0 to 11.
  std::vector<uint8_t> Table = {0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  for (uint8_t Value = 0; Value < 12; Value++) {
    Table.push_back(Value);
  }
  std::vector<UINT16> List(3 * 12 + 1, 0xEEEE);
  ASSERT_EQ(JpegBuildHuffmanTable(List.data(), Table.data()), 36u);
  const UINT16 Want[] = {2, 0b00,     0, 3, 0b010,     1, 3, 0b011,      2,  3, 0b100,       3,
                         3, 0b101,    4, 3, 0b110,     5, 4, 0b1110,     6,  5, 0b11110,     7,
                         6, 0b111110, 8, 7, 0b1111110, 9, 8, 0b11111110, 10, 9, 0b111111110, 11,
                         17};
  EXPECT_EQ(List, std::vector<UINT16>(std::begin(Want), std::end(Want)));
}

TEST_F(JpegDecoderTest, EveryAllocationFailureFailsTheDecodeCleanly) {
  std::vector<uint8_t> File = Encode(24, 16, Encoding());
  for (size_t Nth = 1; Nth < 8; Nth++) {
    sim::FailAllocation(Nth);
    SkBitmap Bitmap;
    bool Ok = Decode(File, &Bitmap);
    sim::FailAllocation(0);
    if (Ok) {
      EXPECT_EQ(Bitmap.width(), 24);
    } else {
      EXPECT_EQ(Bitmap.getPixels(), nullptr) << "allocation " << Nth;
    }
  }
}

} // namespace
