// Key#### boot hot keys: the packed record read at its UEFI offsets, the CRC
// of the option it boots, and the records that must be refused.
#include <gtest/gtest.h>

#include "tests/boot/BootOptionsTestFixture.h"

namespace boot_test {
namespace {

/// A packed EFI_KEY_OPTION: KeyData, BootOptionCrc, BootOption, Keys[].
std::vector<uint8_t> KeyOption(uint32_t KeyData, uint32_t Crc, uint16_t Option,
                               std::vector<std::pair<uint16_t, uint16_t>> Keys) {
  std::vector<uint8_t> Out;
  // Fields are appended one by one to keep the record packed: keys start at byte 10, where a
  // padded C struct would end at 12. The key count inside KeyData is not checked against Keys,
  // which lets a test build records that contradict themselves.
  Append(Out, &KeyData, 4);
  Append(Out, &Crc, 4);
  Append(Out, &Option, 2);
  for (auto [Scan, Char] : Keys) {
    Append(Out, &Scan, 2);
    Append(Out, &Char, 2);
  }
  return Out;
}

// Each test starts with a valid Boot0003 and the CRC of its exact bytes, so a record naming option
// 3 with Crc matches, and a refusal can be traced to the one thing the test changed.
class HotkeyTest : public BootTest {
protected:
  void SetUp() override {
    BootTest::SetUp();
    Boot = LoadOption(kActive, u"Hot", sim::MakeDevicePath({UsbNode(2)}));
    PutGlobal(u"Boot0003", Boot);
    UINT32 Value = 0;
    ASSERT_EQ(Bs->CalculateCrc32(Boot.data(), Boot.size(), &Value), EFI_SUCCESS);
    Crc = Value;
  }

  // The count occupies the top two bits of KeyData, so it ranges from 0 to 3. Count(2) is
  // 0x80000000, and 4 would be shifted out to 0.
  static uint32_t Count(uint32_t Keys) { return Keys << 30; }

  std::vector<uint8_t> Boot;
  uint32_t Crc = 0;
};

TEST_F(HotkeyTest, KeysAreReadRightAfterTheOptionNumber) {
  // Shift + Control with two keys: F1 (scan 0x0B) and 'a'.
  PutGlobal(u"Key0001", KeyOption(0x300 | Count(2), Crc, 3, {{0x0B, 0}, {0, 'a'}}));
  BootLoadHotkeys();
  ASSERT_EQ(gBootHotkeyCount, 1u);
  // Both stored keys end up in one binding: the scan code comes from the first and the character
  // from the second.
  EXPECT_EQ(gBootHotkeys[0].ScanCode, 0x0B);
  EXPECT_EQ(gBootHotkeys[0].UnicodeChar, 'a');
  // Shift gives 0x3 and Control 0xC, together 0xF. The top bit marks the shift state as valid.
  EXPECT_EQ(gBootHotkeys[0].ShiftState, 0x8000000Fu);
  EXPECT_EQ(gBootHotkeys[0].OptionNumber, 3);
  EXPECT_EQ(gBootHotkeys[0].OptionCrc, Crc);
  // The key service is announced.
  std::vector<uint8_t> Support = Stored(u"BootOptionSupport");
  ASSERT_EQ(Support.size(), 4u);
  EXPECT_EQ(Support[0] & 1, 1);
}

TEST_F(HotkeyTest, EveryModifierMapsToItsShiftStateBits) {
  struct Case {
    uint32_t KeyData;
    uint32_t Shift;
  };
  const Case Cases[] = {{0x100, 0x3},  {0x200, 0xC},    {0x400, 0x30},
                        {0x800, 0xC0}, {0x1000, 0x100}, {0x2000, 0x200}};
  for (const Case &C : Cases) {
    // Dropping the previous binding keeps the count at 1 for each row. The variable is overwritten
    // under the same name, so one record exists at a time.
    BootClearHotkeys();
    PutGlobal(u"Key0002", KeyOption(C.KeyData | Count(1), Crc, 3, {{0, 'z'}}));
    BootLoadHotkeys();
    ASSERT_EQ(gBootHotkeyCount, 1u) << std::hex << C.KeyData;
    EXPECT_EQ(gBootHotkeys[0].ShiftState, 0x80000000u | C.Shift) << std::hex << C.KeyData;
  }
}

// A record of just the 10 header bytes is accepted, with both key fields left at zero.
TEST_F(HotkeyTest, ZeroKeysGiveAnEmptyBinding) {
  PutGlobal(u"Key0000", KeyOption(0, Crc, 3, {}));
  BootLoadHotkeys();
  ASSERT_EQ(gBootHotkeyCount, 1u);
  EXPECT_EQ(gBootHotkeys[0].ScanCode, 0);
  EXPECT_EQ(gBootHotkeys[0].UnicodeChar, 0);
}

TEST_F(HotkeyTest, RecordsThatDoNotAddUpAreRefused) {
  struct Case {
    const char16_t *Name;
    std::vector<uint8_t> Data;
    const char *Why;
  };
  // Three keys need 10 + 12 = 22 bytes, but this record has only 14.
  std::vector<uint8_t> Truncated = KeyOption(Count(3), Crc, 3, {{0, 'a'}});
  std::vector<uint8_t> Header = KeyOption(0, Crc, 3, {});
  // Leaves 9 bytes, one short of the fixed part.
  Header.pop_back();
  const Case Cases[] = {
      {u"Key0010", KeyOption(Count(1), Crc ^ 1, 3, {{0, 'a'}}), "CRC of another option"},
      {u"Key0011", KeyOption(Count(1), Crc, 4, {{0, 'a'}}), "its Boot#### is missing"},
      {u"Key0012", Truncated, "three keys announced, one stored"},
      {u"Key0013", Header, "shorter than the record header"},
  };
  for (const Case &C : Cases) {
    PutGlobal(C.Name, C.Data);
  }
  // The right bytes under another vendor's GUID are not a hot key either.
  Put(u"Key0014", kOtherVendorGuid, KeyOption(Count(1), Crc, 3, {{0, 'a'}}));
  // One load sees all five bad records, so a single accepted one would make the count nonzero.
  BootLoadHotkeys();
  EXPECT_EQ(gBootHotkeyCount, 0u);
}

TEST_F(HotkeyTest, LoadOptionsHandsKeyVariablesToTheHotkeyList) {
  // The prefix is in capitals on purpose: it must match regardless of case.
  PutGlobal(u"KEY00AB", KeyOption(Count(1), Crc, 3, {{0, 'k'}}));
  PutGlobal(u"Key00ABC", KeyOption(Count(1), Crc, 3, {{0, 'k'}}));
  // BootLoadHotkeys is not called here, so the binding must come from the option scan itself.
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  ASSERT_EQ(gBootHotkeyCount, 1u) << "only the seven-letter name counts";
  EXPECT_EQ(gBootHotkeys[0].UnicodeChar, 'k');
  EXPECT_EQ(gBootHotkeyCapacity, 1u) << "shrunk to its count";
}

} // namespace
} // namespace boot_test
