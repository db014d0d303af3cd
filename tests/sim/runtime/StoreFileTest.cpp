// The store file: a write cut short by a power loss never tears it, and a
// file that is not a valid store is refused and left as it is.
#include <gtest/gtest.h>

#include "tests/sim/runtime/RuntimeFixture.h"

namespace sim {
namespace {

/// Builds store files field by field: magic, version, count, records
/// {attributes, GUID, name length, data length, name, data}, CRC-32.
class StoreImage {
public:
  // Count is written as stated, whatever number of records follows. Magic must have at least eight
  // readable bytes, which a seven-letter literal has with its NUL.
  StoreImage &Header(uint32_t Count, uint32_t Version = 1, const char *Magic = "ORNVARS") {
    Bytes_.insert(Bytes_.end(), Magic, Magic + 8); // the magic's NUL is its eighth byte
    U32(Version);
    U32(Count);
    return *this;
  }
  // A negative length means the true one; other values are written as they are, while the name and
  // data keep their real size. The name length counts 16-bit units and the data length counts
  // bytes, so u"A" has length 1 but takes two bytes.
  StoreImage &Record(uint32_t Attributes, const EFI_GUID &Guid, const std::u16string &Name,
                     const std::string &Data, int64_t NameLength = -1, int64_t DataLength = -1) {
    U32(Attributes);
    const uint8_t *G = reinterpret_cast<const uint8_t *>(&Guid);
    Bytes_.insert(Bytes_.end(), G, G + sizeof(Guid));
    U32(NameLength < 0 ? (uint32_t)Name.size() : (uint32_t)NameLength);
    U32(DataLength < 0 ? (uint32_t)Data.size() : (uint32_t)DataLength);
    for (char16_t C : Name) {
      Bytes_.push_back((uint8_t)C);
      Bytes_.push_back((uint8_t)(C >> 8));
    }
    Bytes_.insert(Bytes_.end(), Data.begin(), Data.end());
    return *this;
  }
  StoreImage &Raw(const std::vector<uint8_t> &More) {
    Bytes_.insert(Bytes_.end(), More.begin(), More.end());
    return *this;
  }
  /// Appends the CRC-32 of everything so far.
  std::vector<uint8_t> Sealed(EFI_BOOT_SERVICES *Bs) {
    // Works on a copy, so the builder itself never holds the checksum. Bs has to belong to a core
    // that is still running.
    std::vector<uint8_t> Out = Bytes_;
    UINT32 Crc = 0;
    EXPECT_EQ(Bs->CalculateCrc32(Out.data(), Out.size(), &Crc), EFI_SUCCESS);
    for (int I = 0; I < 4; I++) {
      Out.push_back((uint8_t)(Crc >> (8 * I)));
    }
    return Out;
  }

private:
  void U32(uint32_t Value) {
    for (int I = 0; I < 4; I++) {
      Bytes_.push_back((uint8_t)(Value >> (8 * I)));
    }
  }
  std::vector<uint8_t> Bytes_;
};

using StoreFileTest = RuntimeTest;

// Each cut must leave the old file, the old value in memory and a partial temporary file beside
// the store.
TEST_F(StoreFileTest, InterruptedWriteNeverTearsTheStore) {
  ASSERT_EQ(Set(u"V", kNvBs, Bytes("old")), EFI_SUCCESS);
  ASSERT_EQ(Set(u"W", kNvBsRt, Bytes("neighbour")), EFI_SUCCESS);
  const std::vector<uint8_t> Before = support::ReadFileBytes(StorePath());
  const std::string Temporary = StorePath() + ".tmp";
  // Only the data of V changes size, from 3 bytes to 9, so the new file is 6 bytes longer.
  const size_t NewSize = Before.size() + std::string("new-value").size() - 3;

  // The header takes 16 bytes, so a cut at 20 falls just after the first record's attributes. At
  // NewSize and beyond, the temporary file is complete, but the write still fails and the store is
  // not replaced. A cut of 100000 leaves NewSize bytes.
  for (long Cut : {0L, 1L, 20L, (long)NewSize - 1, (long)NewSize, 100000L}) {
    InterruptNextStoreWrite(Cut);
    EXPECT_EQ(Set(u"V", kNvBs, Bytes("new-value")), EFI_DEVICE_ERROR) << Cut;
    EXPECT_EQ(support::ReadFileBytes(StorePath()), Before) << Cut;
    EXPECT_EQ(Value(u"V"), "old") << Cut;
    ASSERT_TRUE(std::filesystem::exists(Temporary)) << "a power cut leaves its partial file";
    EXPECT_EQ(std::filesystem::file_size(Temporary), std::min((size_t)Cut, NewSize)) << Cut;
  }
  // The same rule for adding and deleting: X must not appear, and W, deleted by setting empty
  // data, must remain. The cut is armed again because it affects one write only.
  InterruptNextStoreWrite(10);
  EXPECT_EQ(Set(u"X", kNvBs, Bytes("fresh")), EFI_DEVICE_ERROR);
  InterruptNextStoreWrite(10);
  EXPECT_EQ(Set(u"W", kNvBsRt, {}), EFI_DEVICE_ERROR);
  EXPECT_EQ(Value(u"X"), "<absent>");
  EXPECT_EQ(Value(u"W"), "neighbour");
  EXPECT_EQ(support::ReadFileBytes(StorePath()), Before);

  ASSERT_EQ(Reboot(), EFI_SUCCESS) << "a stale temporary file is not the store";
  EXPECT_EQ(Value(u"V"), "old");
  EXPECT_EQ(Value(u"W"), "neighbour");
  EXPECT_EQ(Value(u"X"), "<absent>");

  EXPECT_EQ(Set(u"V", kNvBs, Bytes("new-value")), EFI_SUCCESS) << "the knob cuts one write";
  EXPECT_FALSE(std::filesystem::exists(Temporary));
  ASSERT_EQ(Reboot(), EFI_SUCCESS);
  EXPECT_EQ(Value(u"V"), "new-value");
}

TEST_F(StoreFileTest, AFailingWriteLeavesEverythingAsItWas) {
  ASSERT_EQ(Set(u"V", kNvBs, Bytes("old")), EFI_SUCCESS);
  // With the folder gone the store cannot be written, and the value in memory must not run ahead
  // of the disk.
  std::filesystem::remove_all(Dir); // the disk went away
  EXPECT_EQ(Set(u"V", kNvBs, Bytes("new")), EFI_DEVICE_ERROR);
  EXPECT_EQ(Value(u"V"), "old");
  EXPECT_EQ(Set(u"Volatile", kBs, Bytes("fine")), EFI_SUCCESS) << "volatile writes need no disk";
  EXPECT_NE(LogLines().back().find("Success"), std::string::npos);
}

TEST_F(StoreFileTest, ReadsAStoreBuiltFieldByField) {
  // The running store does not notice the new file; it is read at the reboot that follows.
  WriteFile(StorePath(), StoreImage()
                             .Header(2)
                             .Record(kNvBsRt, kOtherGuid, u"Second", "2nd")
                             .Record(kNvBs, kTestGuid, u"First", "1st")
                             .Sealed(Bs));
  ASSERT_EQ(Reboot(), EFI_SUCCESS);
  std::vector<VariableRecord> Vars = Variables();
  ASSERT_EQ(Vars.size(), 2u);
  // Second comes first in the file though it sorts after First by name, so the records keep their
  // file order.
  EXPECT_EQ(Vars[0].Name, u"Second");
  EXPECT_EQ(Vars[0].Attributes, kNvBsRt);
  EXPECT_TRUE(CompareGuid(&Vars[0].Guid, &kOtherGuid));
  EXPECT_EQ(Value(u"Second", kOtherGuid), "2nd");
  EXPECT_EQ(Value(u"First"), "1st");

  // A missing file is accepted, unlike a file of zero bytes, which the next test expects to be
  // refused.
  std::filesystem::remove(StorePath());
  ASSERT_EQ(Reboot(), EFI_SUCCESS) << "a missing file is an empty store";
  EXPECT_TRUE(Variables().empty());
}

TEST_F(StoreFileTest, CorruptStoreIsRefusedAndLeftAlone) {
  // Returns a fresh builder by value, so the case that appends raw bytes does not alter the valid
  // image.
  auto Good = [&] {
    return StoreImage()
        .Header(2)
        .Record(kNvBs, kTestGuid, u"A", "aa")
        .Record(kNvBs, kTestGuid, u"B", "bbb");
  };
  std::vector<uint8_t> Valid = Good().Sealed(Bs);
  std::vector<uint8_t> BadCrc = Valid;
  // The last four bytes are the CRC and the three before them are "bbb". This flips a bit in the
  // middle b, leaving all lengths correct so that only the checksum can tell.
  BadCrc[BadCrc.size() - 6] ^= 0x01;
  // Ten bytes hold the magic and half of the version.
  std::vector<uint8_t> HeaderOnly(Valid.begin(), Valid.begin() + 10);
  // Removes the CRC and all of "bbb", so the file ends right after the name of B.
  std::vector<uint8_t> Truncated(Valid.begin(), Valid.end() - 7);
  // The images sealed in the rows have a correct CRC, so the checksum cannot be what refuses them.
  // A data length of 2 for "a" would reach into the first CRC byte. All images are built before
  // the loop, while the first core's Bs is still valid.
  struct Case {
    const char *What;
    std::vector<uint8_t> File;
  } Cases[] = {
      {"empty file", {}},
      {"truncated in the header", HeaderOnly},
      {"truncated in a record", Truncated},
      {"bad CRC", BadCrc},
      {"bad magic", StoreImage().Header(0, 1, "ORNXXXX").Sealed(Bs)},
      {"unknown version", StoreImage().Header(0, 2).Sealed(Bs)},
      {"count past the records",
       StoreImage().Header(2).Record(kNvBs, kTestGuid, u"A", "a").Sealed(Bs)},
      {"name length past the end",
       StoreImage().Header(1).Record(kNvBs, kTestGuid, u"A", "a", 0x7FFFFFFF).Sealed(Bs)},
      {"data length one past the end",
       StoreImage().Header(1).Record(kNvBs, kTestGuid, u"A", "a", -1, 2).Sealed(Bs)},
      {"data length far past the end",
       StoreImage().Header(1).Record(kNvBs, kTestGuid, u"A", "a", -1, 0x7FFFFFFF).Sealed(Bs)},
      {"bytes after the last record", Good().Raw({0, 0, 0, 0}).Sealed(Bs)},
      {"the same variable twice", StoreImage()
                                      .Header(2)
                                      .Record(kNvBs, kTestGuid, u"A", "1")
                                      .Record(kNvBs, kTestGuid, u"A", "2")
                                      .Sealed(Bs)},
      {"a volatile record", StoreImage().Header(1).Record(kBs, kTestGuid, u"A", "a").Sealed(Bs)},
      {"an empty name", StoreImage().Header(1).Record(kNvBs, kTestGuid, u"", "a").Sealed(Bs)},
      {"larger than the store",
       StoreImage()
           .Header(1)
           .Record(kNvBs, kTestGuid, u"A", std::string(Opts.StoreSize, 'x'))
           .Sealed(Bs)},
  };
  // After a refusal the core is up but has no runtime services, so Rt is null and variables cannot
  // be set through it. Comparing the file afterwards shows that nothing was repaired or
  // overwritten.
  for (const Case &C : Cases) {
    WriteFile(StorePath(), C.File);
    EXPECT_EQ(Reboot(), EFI_VOLUME_CORRUPTED) << C.What;
    EXPECT_EQ(RuntimeServices(), nullptr) << C.What;
    EXPECT_EQ(St->RuntimeServices, nullptr) << C.What;
    EXPECT_EQ(support::ReadFileBytes(StorePath()), C.File)
        << C.What << ": the file is left as it is";
  }
  // Loading the unchanged image last shows that the damage caused the refusals, and that a refused
  // store does not block a later good one.
  WriteFile(StorePath(), Valid);
  ASSERT_EQ(Reboot(), EFI_SUCCESS) << "the fixture itself is valid";
  EXPECT_EQ(Value(u"B"), "bbb");
}

} // namespace
} // namespace sim
