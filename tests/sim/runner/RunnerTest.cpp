/*
 * Checks two parsers: one for boot load option records and one for duration strings. Two helpers
 * build the record bytes by hand, so the stated path length can disagree with the paths that
 * follow. Both tables of bad input name their case in the failure message.
 */
#include "sim/runner/Runner.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

// Writes each code unit low byte first and ends with a two-byte NUL, so u"X" gives 58 00 00 00.
std::vector<uint8_t> U16(const std::u16string &Text) {
  std::vector<uint8_t> Out;
  for (char16_t C : Text) {
    Out.push_back((uint8_t)(C & 0xFF));
    Out.push_back((uint8_t)(C >> 8));
  }
  Out.push_back(0);
  Out.push_back(0);
  return Out;
}

// StatedLength is written as given and never checked against Paths, which lets a test claim a
// wrong length. Only its low 16 bits are stored, after the four attribute bytes.
std::vector<uint8_t> LoadOptionBytes(uint32_t Attributes, const std::u16string &Description,
                                     const std::vector<uint8_t> &Paths, size_t StatedLength,
                                     const std::vector<uint8_t> &Optional) {
  std::vector<uint8_t> Out = {(uint8_t)Attributes,         (uint8_t)(Attributes >> 8),
                              (uint8_t)(Attributes >> 16), (uint8_t)(Attributes >> 24),
                              (uint8_t)StatedLength,       (uint8_t)(StatedLength >> 8)};
  std::vector<uint8_t> Desc = U16(Description);
  Out.insert(Out.end(), Desc.begin(), Desc.end());
  Out.insert(Out.end(), Paths.begin(), Paths.end());
  Out.insert(Out.end(), Optional.begin(), Optional.end());
  return Out;
}

TEST(RunnerLoadOption, ReadsDescriptionPathAndOptionalData) {
  std::vector<uint8_t> Path = MakeDevicePath({FilePathNode(u"\\EFI\\BOOT\\BOOTX64.EFI")});
  std::vector<uint8_t> Data = LoadOptionBytes(1, u"Disk", Path, Path.size(), {0xAA, 0xBB});
  LoadOption Option;
  ASSERT_TRUE(ParseLoadOption(Data, &Option));
  EXPECT_EQ(Option.Attributes, 1u);
  EXPECT_EQ(Option.Description, u"Disk");
  EXPECT_EQ(Option.FilePath, Path);
  EXPECT_EQ(Option.OptionalData, (std::vector<uint8_t>{0xAA, 0xBB}));
}

TEST(RunnerLoadOption, RefusesMalformedRecords) {
  std::vector<uint8_t> Path = MakeDevicePath({FilePathNode(u"\\a.efi")});
  // The end node is four bytes long, so this drops exactly that node and leaves the file path node
  // whole.
  std::vector<uint8_t> NoEnd(Path.begin(), Path.end() - 4);
  // Bytes 2 and 3 of a node hold its length. A zero there would keep a walk over the nodes from
  // ever advancing.
  std::vector<uint8_t> ZeroLengthNode = {0x04, 0x04, 0x00, 0x00, 0x7F, 0xFF, 0x04, 0x00};
  // The first node claims 0x40, or 64, bytes in a list of 8.
  std::vector<uint8_t> NodePastList = {0x04, 0x04, 0x40, 0x00, 0x7F, 0xFF, 0x04, 0x00};
  struct Case {
    const char *Name;
    std::vector<uint8_t> Data;
  } Cases[] = {
      {"shorter than the header", {1, 0, 0, 0, 4}},
      {"description not terminated", {1, 0, 0, 0, 4, 0, 'A', 0, 'B'}},
      {"path list past the data", LoadOptionBytes(1, u"X", Path, Path.size() + 10, {})},
      {"path list under one node", LoadOptionBytes(1, u"X", Path, 2, {})},
      {"no end node", LoadOptionBytes(1, u"X", NoEnd, NoEnd.size(), {})},
      {"node length zero", LoadOptionBytes(1, u"X", ZeroLengthNode, ZeroLengthNode.size(), {})},
      {"node past the list", LoadOptionBytes(1, u"X", NodePastList, NodePastList.size(), {})},
  };
  for (const Case &C : Cases) {
    LoadOption Option;
    EXPECT_FALSE(ParseLoadOption(C.Data, &Option)) << C.Name;
  }
}

TEST(RunnerDuration, ParsesUnitsAndRefusesGarbage) {
  // Results are in 100 ns units, so 15us gives 150. The last row would need about 10^20 units,
  // more than 64 bits hold, and must be refused rather than wrap.
  struct Case {
    const char *Text;
    bool Ok;
    uint64_t Units;
  } Cases[] = {
      {"30s", true, 300000000ULL},
      {"30", true, 300000ULL}, // a bare number is milliseconds, as in key scripts
      {"500ms", true, 5000000ULL},
      {"2m", true, 1200000000ULL},
      {"15us", true, 150ULL},
      {"", false, 0},
      {"s", false, 0},
      {"10h", false, 0},
      {"-5s", false, 0},
      {"9999999999999s", false, 0},
  };
  for (const Case &C : Cases) {
    uint64_t Units = 0;
    EXPECT_EQ(ParseDuration(C.Text, &Units), C.Ok) << C.Text;
    if (C.Ok) {
      EXPECT_EQ(Units, C.Units) << C.Text;
    }
  }
}

} // namespace
} // namespace sim
