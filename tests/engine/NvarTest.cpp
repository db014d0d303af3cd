// The NVAR store reader over images built with the tools' builder: chains,
// names and GUIDs, damaged records, and bounds on every byte it reads.
#include "engine/vars/Nvar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tools/nvar/NvarImage.h"

namespace {

constexpr EFI_GUID kGuidA = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kGuidB = {0x99AABBCC, 0xDDEE, 0xFF00, {8, 7, 6, 5, 4, 3, 2, 1}};

/// An image in a heap block of exactly its size, so a read past it trips ASan.
class Image {
public:
  explicit Image(const std::vector<uint8_t> &Bytes)
      : Size(Bytes.size()), Block(new uint8_t[Bytes.empty() ? 1 : Bytes.size()]) {
    std::copy(Bytes.begin(), Bytes.end(), Block.get());
    Store = {};
    Store.Start = Block.get();
    Store.Size = Size;
    Init = NvarStoreInit(&Store, 0, 1);
  }

  /// The variable's data, or "<status>" when it cannot be read.
  std::vector<uint8_t> Read(const std::u16string &Name, const EFI_GUID &Guid) {
    UINTN Needed = 0;
    EFI_STATUS Status =
        NvarReadVariable((const CHAR16 *)Name.c_str(), &Guid, nullptr, &Needed, nullptr, &Store);
    if (Status != EFI_BUFFER_TOO_SMALL) {
      LastStatus = Status;
      return {};
    }
    std::vector<uint8_t> Data(Needed);
    LastStatus = NvarReadVariable((const CHAR16 *)Name.c_str(), &Guid, nullptr, &Needed,
                                  Data.data(), &Store);
    return Data;
  }

  size_t Size;
  std::unique_ptr<uint8_t[]> Block;
  NVAR_STORE Store;
  EFI_STATUS Init;
  EFI_STATUS LastStatus = EFI_SUCCESS;
};

using Bytes = std::vector<uint8_t>;

TEST(NvarReader, ChainsEndAtTheirLastValidRecord) {
  nvar::NvarImageBuilder B;
  size_t Timeout = B.AddVariable(u"Timeout", kGuidA, {1, 0});
  B.AddVariable(u"Other", kGuidA, {9});
  B.AddUpdate(Timeout, {2, 0});
  B.AddUpdate(Timeout, {3, 0, 0}, {.Checksum = true});
  size_t Broken = B.AddVariable(u"Broken", kGuidB, {4});
  B.AddUpdate(Broken, {5}, {.Checksum = true});
  std::vector<size_t> Offsets;
  Bytes Built = B.Build(&Offsets);
  // The last update of "Broken" fails its checksum: the chain stops before it.
  Built[Offsets[5] + 10] ^= 0x40;
  Image I(Built);
  ASSERT_EQ(I.Init, EFI_SUCCESS);
  EXPECT_EQ(I.Read(u"Timeout", kGuidA), (Bytes{3, 0, 0}));
  EXPECT_EQ(I.Read(u"Other", kGuidA), (Bytes{9}));
  EXPECT_EQ(I.Read(u"Broken", kGuidB), (Bytes{4}));
  EXPECT_EQ(I.Store.SkippedRecords, 1u);
}

TEST(NvarReader, NamesAndGuidsInEveryEncoding) {
  struct Case {
    const char *What;
    nvar::RecordOptions Options;
  };
  const Case Cases[] = {
      {"CHAR16 name, inline GUID", {}},
      {"ASCII name, inline GUID", {.AsciiName = true}},
      {"CHAR16 name, GUID slot", {.GuidInSlot = true}},
      {"ASCII name, GUID slot, checksum",
       {.AsciiName = true, .GuidInSlot = true, .Checksum = true}},
  };
  for (const Case &C : Cases) {
    nvar::NvarImageBuilder B;
    B.AddVariable(u"Filler", kGuidB, {0}, {.GuidInSlot = true});
    B.AddVariable(u"Setup", kGuidA, {0xA1, 0xA2}, C.Options);
    Image I(B.Build());
    EXPECT_EQ(I.Read(u"Setup", kGuidA), (Bytes{0xA1, 0xA2})) << C.What;
    EXPECT_TRUE(I.Read(u"Setup", kGuidB).empty()) << C.What;
    EXPECT_EQ(I.LastStatus, EFI_NOT_FOUND) << C.What;
    EXPECT_TRUE(I.Read(u"Setu", kGuidA).empty()) << C.What;
    EXPECT_TRUE(I.Read(u"SetupX", kGuidA).empty()) << C.What;
  }
}

TEST(NvarReader, DamagedAndUnmarkedRecordsAreSteppedOver) {
  nvar::NvarImageBuilder B;
  B.AddVariable(u"First", kGuidA, {1}, {.Checksum = true});
  B.AddVariable(u"Deleted", kGuidA, {2}, {.MarkedValid = false});
  B.AddVariable(u"Bad", kGuidA, {3}, {.Checksum = true});
  B.AddVariable(u"Last", kGuidA, {4});
  std::vector<size_t> Offsets;
  Bytes Built = B.Build(&Offsets);
  Built[Offsets[2] + 12] ^= 0x01; // "Bad": its checksum no longer adds up
  Image I(Built);
  EXPECT_EQ(I.Read(u"First", kGuidA), (Bytes{1}));
  EXPECT_TRUE(I.Read(u"Deleted", kGuidA).empty());
  EXPECT_TRUE(I.Read(u"Bad", kGuidA).empty());
  EXPECT_EQ(I.Read(u"Last", kGuidA), (Bytes{4}));
  // An unmarked record is normal (an old copy); only the checksum failure counts.
  EXPECT_EQ(I.Store.SkippedRecords, 1u);
}

TEST(NvarReader, StoresThatReadAsEmptyOrEndEarly) {
  nvar::NvarImageBuilder Good;
  Good.AddVariable(u"A", kGuidA, {1});
  Good.AddVariable(u"B", kGuidA, {2});
  std::vector<size_t> Offsets;
  Bytes Built = Good.Build(&Offsets);

  // A first record without a usable size: nothing can be walked.
  Bytes NoSize = Built;
  NoSize[4] = 0xFF;
  NoSize[5] = 0xFF;
  Image Empty(NoSize);
  EXPECT_EQ(Empty.Store.End, Empty.Store.FirstRecord);
  EXPECT_TRUE(Empty.Read(u"B", kGuidA).empty());
  EXPECT_EQ(Empty.Store.SkippedRecords, 1u);

  // A damaged first record with a usable size: the walk starts after it.
  Bytes BadSignature = Built;
  BadSignature[0] = 'X';
  Image Skipped(BadSignature);
  EXPECT_EQ(Skipped.Store.FirstRecord, Skipped.Block.get() + Offsets[1]);
  EXPECT_EQ(Skipped.Read(u"B", kGuidA), (Bytes{2}));

  // A size past the image ends the walk there.
  Bytes TooLong = Built;
  TooLong[Offsets[1] + 4] = 0xF0;
  TooLong[Offsets[1] + 5] = 0x7F;
  Image Short(TooLong);
  EXPECT_EQ(Short.Read(u"A", kGuidA), (Bytes{1}));
  EXPECT_TRUE(Short.Read(u"B", kGuidA).empty());

  // An erased image and one too small for a header.
  Image Erased(Bytes(64, 0xFF));
  EXPECT_TRUE(Erased.Read(u"A", kGuidA).empty());
  EXPECT_EQ(Erased.Store.SkippedRecords, 0u);
  Image Tiny(Bytes{'N', 'V', 'A', 'R'});
  EXPECT_TRUE(Tiny.Read(u"A", kGuidA).empty());
}

TEST(NvarReader, ReadVariableChecksItsArguments) {
  nvar::NvarImageBuilder B;
  B.AddVariable(u"A", kGuidA, {1, 2, 3});
  Image I(B.Build());
  UINTN Size = 2;
  uint8_t Buffer[4] = {};
  EXPECT_EQ(NvarReadVariable(nullptr, &kGuidA, nullptr, &Size, Buffer, &I.Store),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(NvarReadVariable(u"A", nullptr, nullptr, &Size, Buffer, &I.Store),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(NvarReadVariable(u"A", &kGuidA, nullptr, nullptr, Buffer, &I.Store),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(NvarReadVariable(u"A", &kGuidA, nullptr, &Size, nullptr, &I.Store),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(NvarReadVariable(u"A", &kGuidA, nullptr, &Size, Buffer, &I.Store),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 3u);
  EXPECT_EQ(NvarReadVariable(u"A", &kGuidA, nullptr, &Size, Buffer, &I.Store), EFI_SUCCESS);
  EXPECT_EQ(Buffer[2], 3);
  NVAR_STORE Bad = {};
  EXPECT_EQ(NvarStoreInit(&Bad, 0, 1), EFI_INVALID_PARAMETER);
  Bad.Start = Buffer;
  Bad.Size = 4;
  EXPECT_EQ(NvarStoreInit(&Bad, 5, 1), EFI_INVALID_PARAMETER);
}

// Every single-byte corruption of a small store: the reader may find or miss
// variables, but it never reads outside the image (ASan watches the block).
/// A read of a damaged store either finds the variable or says there is none
/// (never a status of a caller's fault), and what it finds fits in the image.
/// The data read.
Bytes ExpectFoundOrNone(Image &I, const std::u16string &Name, const EFI_GUID &Guid) {
  Bytes Data = I.Read(Name, Guid);
  EXPECT_TRUE(I.LastStatus == EFI_SUCCESS || I.LastStatus == EFI_NOT_FOUND)
      << "status 0x" << std::hex << I.LastStatus;
  EXPECT_LE(Data.size(), I.Size);
  return Data;
}

/// ExpectFoundOrNone, and found data is the bytes of one of the records written.
void ExpectWrittenOrNone(Image &I, const std::u16string &Name, const EFI_GUID &Guid,
                         const std::vector<Bytes> &Written) {
  Bytes Data = ExpectFoundOrNone(I, Name, Guid);
  if (I.LastStatus == EFI_SUCCESS) {
    EXPECT_NE(std::find(Written.begin(), Written.end(), Data), Written.end())
        << "a truncated store gave bytes no record held";
  }
}

// ASan (the image's block is exactly its size) catches any read past it.
TEST(NvarReader, NoCorruptionReadsOutsideTheImage) {
  nvar::NvarImageBuilder B;
  size_t A = B.AddVariable(u"Alpha", kGuidA, {1, 2}, {.AsciiName = true, .GuidInSlot = true});
  B.AddVariable(u"Beta", kGuidB, {3}, {.Checksum = true});
  B.AddUpdate(A, {4, 5, 6}, {.Checksum = true});
  Bytes Built = B.Build();
  const uint8_t Values[] = {0x00, 0x01, 0x0A, 0x0B, 0x7F, 0x80, 0xFE, 0xFF};
  for (size_t At = 0; At < Built.size(); At++) {
    for (uint8_t V : Values) {
      SCOPED_TRACE("byte " + std::to_string(At) + " = " + std::to_string(V));
      Bytes Corrupt = Built;
      Corrupt[At] = V;
      Image I(Corrupt);
      ExpectFoundOrNone(I, u"Alpha", kGuidA);
      ExpectFoundOrNone(I, u"Beta", kGuidB);
      // One changed byte cannot turn either name into this one.
      I.Read(u"Gamma", kGuidA);
      EXPECT_NE(I.LastStatus, EFI_SUCCESS);
    }
  }
  // Truncated images as well: a record cut short is never read.
  for (size_t Length = 0; Length < Built.size(); Length++) {
    SCOPED_TRACE("length " + std::to_string(Length));
    Image I(Bytes(Built.begin(), Built.begin() + Length));
    ExpectWrittenOrNone(I, u"Alpha", kGuidA, {{1, 2}, {4, 5, 6}});
    ExpectWrittenOrNone(I, u"Beta", kGuidB, {{3}});
  }
}

} // namespace
