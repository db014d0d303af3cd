// Varstores: HII buffer varstores through ConfigRouting to the board's
// platform driver, a name/value varstore of a test driver, questions by
// control (their offsets, unmatched varstores), dates and times in the
// real-time clock and in varstores, and the refresh from the store.
#include "engine/vars/Varstore.h"

#include <gtest/gtest.h>

#include "engine/vars/Save.h"
#include "platform/Hardware.h"
#include "platform/uefi/HiiIfr.h"
#include "sim/board/Board.h"
#include "sim/hii/ConfigString.h"
#include "tests/engine/VariableCacheFixture.h"

namespace engine_test {
namespace {

/// A question opcode: prompt, help, question id, varstore id, offset, flags,
/// then Tail (the opcode's own fields).
std::vector<uint8_t> Question(uint8_t Op, uint16_t VarStoreId, uint16_t Offset,
                              std::vector<uint8_t> Tail) {
  // The fixed part is 13 bytes, with the flags at index 12. Prompt 0x10, help 0x11 and question id
  // 0x42 are the same for all questions built here, and later tests expect these numbers.
  std::vector<uint8_t> Bytes = {Op,
                                0,
                                0x10,
                                0,
                                0x11,
                                0,
                                0x42,
                                0,
                                (uint8_t)VarStoreId,
                                (uint8_t)(VarStoreId >> 8),
                                (uint8_t)Offset,
                                (uint8_t)(Offset >> 8),
                                0};
  Bytes.insert(Bytes.end(), Tail.begin(), Tail.end());
  // Set once the tail is in place: a 7-byte tail gives 20. The scope bit stays clear, so a test
  // that nests opcodes has to add 0x80 itself.
  Bytes[1] = (uint8_t)Bytes.size();
  return Bytes;
}

class VarstoreTest : public VarCacheTest {
protected:
  /// A control of the board's form set over Opcode.
  CONTROL_INFO Control(const std::vector<uint8_t> &Opcode, UINTN Index, uint16_t Type,
                       EFI_HII_HANDLE Handle) {
    // The control keeps a bare address into Opcode. The vector must outlive the control and must
    // not grow afterwards, since an insert may move its bytes.
    CONTROL_INFO C = {};
    C.HiiHandle = (uint64_t)(uintptr_t)Handle;
    C.VariableIndex = (uint32_t)Index;
    C.ControlType = Type;
    C.Opcode = (uint64_t)(uintptr_t)Opcode.data();
    return C;
  }

  // Reads the variable in the store, while Cached reads the engine's copy. The tests compare the
  // two to tell a cache change from a saved one.
  std::vector<uint8_t> SetupBytes() { return Stored(u"Setup", sim::kSetupVariableGuid); }
};

TEST_F(VarstoreTest, BufferVarstoreReadsAndWritesThroughTheBoardsDriver) {
  Load();
  std::vector<uint8_t> Setup = SetupBytes();
  // Guards the iterator arithmetic below, which reaches up to byte 8.
  ASSERT_GT(Setup.size(), 16u);
  UINTN Size = 0;
  VOID *Whole = VarRead(kSetup, &Size);
  ASSERT_NE(Whole, nullptr);
  EXPECT_EQ(std::vector<uint8_t>((uint8_t *)Whole, (uint8_t *)Whole + Size), Setup);
  FreeAndNull(&Whole);

  VOID *Range = nullptr;
  // The last two arguments are offset and length, so the answer holds bytes 5, 6 and 7 and starts
  // at index 0 of the returned buffer.
  ASSERT_EQ(HiiVarExtract(kSetup, &Range, &Size, 5, 3), EFI_SUCCESS);
  ASSERT_EQ(Size, 3u);
  EXPECT_EQ(std::vector<uint8_t>((uint8_t *)Range, (uint8_t *)Range + 3),
            std::vector<uint8_t>(Setup.begin() + 5, Setup.begin() + 8));
  FreeAndNull(&Range);

  std::vector<uint8_t> Changed = Setup;
  // XOR with a nonzero constant changes the byte whatever the board stored there. Touching the
  // first and the last byte shows that the full range is written.
  Changed[0] ^= 0x5A;
  Changed[Changed.size() - 1] ^= 0x3C;
  ASSERT_EQ(VarWrite(kSetup, Changed.data(), Changed.size()), EFI_SUCCESS);
  EXPECT_EQ(SetupBytes(), Changed);
  EXPECT_EQ(Cached(kSetup), Changed);
  // The flag that marks a call into a driver has to be down again once the write returns.
  EXPECT_FALSE(gInDriverCallback);
}

TEST_F(VarstoreTest, FailingStoreBehindTheDriverLeavesCacheAndStore) {
  Load();
  std::vector<uint8_t> Setup = SetupBytes();
  std::vector<uint8_t> Changed = Setup;
  Changed[1] ^= 0xFF;
  sim::FailSetVariable(u"Setup");
  // The variable service fails below the board's driver, so the error has to travel back through
  // the driver and the routing to VarWrite.
  EXPECT_TRUE(EFI_ERROR(VarWrite(kSetup, Changed.data(), Changed.size())));
  sim::FailSetVariable(u"");
  EXPECT_EQ(SetupBytes(), Setup);
  // The cache takes new bytes only after the store accepted them. Otherwise it would show a value
  // that was not saved.
  EXPECT_EQ(Cached(kSetup), Setup);
}

TEST_F(VarstoreTest, HeaderNamesTheVarstoreAndItsDriversPath) {
  Load();
  CHAR16 *Header = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(ConfigBuildVarstoreHeader(kSetup, &Header, &Size), EFI_SUCCESS);
  VOID *Path = nullptr;
  ASSERT_EQ(
      Bs->HandleProtocol(sim::PlatformSetupDriverHandle(), &gEfiDevicePathProtocolGuid, &Path),
      EFI_SUCCESS);
  // The expected header is built separately from the same GUID, name and device path, so the
  // comparison covers the whole encoding and not just its parts.
  EXPECT_EQ(std::u16string(Header), sim::hii::BuildConfigHeader(sim::kSetupVariableGuid, u"Setup",
                                                                static_cast<const uint8_t *>(Path),
                                                                sim::hii::DevicePathBytes(Path)));
  // Numbers are appended as lowercase hex without leading zeros: 0x1A becomes 1a and 0x100 becomes
  // 100.
  ASSERT_EQ(ConfigAppendOffsetWidth(&Header, 0x1A, 0x100), EFI_SUCCESS);
  EXPECT_NE(std::u16string(Header).find(u"&OFFSET=1a&WIDTH=100"), std::u16string::npos);
  FreeAndNull(&Header);

  // Sizes are in bytes: 10 is the five CHAR16 of Buffer, too few for any header.
  UINTN Small = 10;
  CHAR16 Buffer[5];
  EXPECT_EQ(ConfigBuildHeader(Buffer, &Small, &sim::kSetupVariableGuid, u"Setup",
                              sim::PlatformSetupDriverHandle()),
            EFI_BUFFER_TOO_SMALL);
  // On a short buffer the size comes back as the need. Each path or name byte becomes two hex
  // characters of 2 bytes, hence the factor 4, and 10 is the byte length of "Setup". A 40-byte
  // path would give (40 + 10) * 4 + 100 = 300.
  EXPECT_EQ(Small, (sim::hii::DevicePathBytes(Path) + 10) * 4 + 100);
}

TEST_F(VarstoreTest, NameValueVarstoreAsksItsOwnDriver) {
  Load();
  // A 2-byte element answered "00A1" is the number 0x00A1.
  EXPECT_EQ(Cached(kNvValue), std::vector<uint8_t>({0xA1, 0x00}));
  ASSERT_FALSE(Nv.Requests.empty());
  const std::u16string &Request = Nv.Requests.back();
  EXPECT_EQ(Request.substr(0, 5), u"GUID=");
  // The request ends in the element's name, eight characters with its '&'. A name/value varstore
  // is asked by name, so the next check finds no OFFSET in it.
  EXPECT_EQ(Request.substr(Request.size() - 8), u"&NvValue");
  EXPECT_EQ(Request.find(u"OFFSET"), std::u16string::npos);

  // Low byte first in memory, so 34 12 is the number 0x1234 and is routed as the text 1234.
  uint8_t Value[2] = {0x34, 0x12};
  ASSERT_EQ(VarWrite(kNvValue, Value, 2), EFI_SUCCESS);
  ASSERT_EQ(Nv.Routed.size(), 1u);
  const std::u16string &Routed = Nv.Routed.back();
  EXPECT_NE(Routed.find(u"&NvValue=1234"), std::u16string::npos) << sim::Utf16ToUtf8(Routed);

  // Not hex digits, so the answer cannot be turned into bytes. The read must fail and leave the
  // pointer null, with nothing for the caller to free.
  Nv.Answer = u"zz";
  VOID *Read = nullptr;
  UINTN Size = 0;
  EXPECT_NE(HiiVarExtract(kNvValue, &Read, &Size, 0, 2), EFI_SUCCESS);
  EXPECT_EQ(Read, nullptr);
}

// A refused request reaches the debug console as it was sent, so that its
// header can be set beside the one the driver answers for.
TEST_F(VarstoreTest, RefusedRequestIsLoggedWithItsStatus) {
  Load();
  // The debug console is a port of the board's hardware.
  HardwareAccessReset();
  // The hardware access is reset before the model goes in and again at the end of the test, so the
  // model does not stay behind for later tests.
  ASSERT_EQ(sim::InstallHardwareModel(), EFI_SUCCESS);
  // Set after Load, so the varstore is already known and the refusals come from the read and the
  // write below.
  Nv.Refusal = EFI_NOT_FOUND;
  VOID *Read = nullptr;
  UINTN Size = 0;
  EXPECT_EQ(HiiVarExtract(kNvValue, &Read, &Size, 0, 2), EFI_NOT_FOUND);
  EXPECT_EQ(Read, nullptr);
  uint8_t Value[2] = {0x34, 0x12};
  EXPECT_TRUE(EFI_ERROR(VarWrite(kNvValue, Value, 2)));
  ASSERT_FALSE(Nv.Requests.empty());
  ASSERT_FALSE(Nv.Routed.empty());
  // Pairs each protocol call with the last string the driver received for it, so the log is
  // compared with what was really sent.
  const struct {
    const char *What;
    std::u16string Sent;
  } Cases[] = {{"ExtractConfig", Nv.Requests.back()}, {"RouteConfig", Nv.Routed.back()}};
  for (const auto &Case : Cases) {
    std::string Expected = std::string("debug: orn-setup: ") + Case.What +
                           " refused (EFI_NOT_FOUND): " + sim::Utf16ToUtf8(Case.Sent);
    bool Found = false;
    for (const std::string &Line : sim::LogLines()) {
      // Routing hands the driver the configuration without its closing '&'.
      Found = Found || Line.rfind(Expected, 0) == 0;
    }
    EXPECT_TRUE(Found) << Expected;
  }
  // A long value is cut: the line keeps the header and the start of the value.
  std::vector<uint8_t> Long(300, 0xAB);
  // 300 bytes take 600 hex digits, well beyond what one log line holds.
  EXPECT_EQ(HiiVarRoute(kNvValue, Long.data(), Long.size()), EFI_NOT_FOUND);
  const std::string Start = "debug: orn-setup: RouteConfig refused (EFI_NOT_FOUND): ";
  // The refusal must be the newest line: the size checks below look at this one only.
  const std::string &Last = sim::LogLines().back();
  ASSERT_EQ(Last.rfind(Start, 0), 0u) << Last;
  // The cut counts characters after the fixed prefix: 200 of the request are kept, beginning with
  // its GUID.
  EXPECT_EQ(Last.size(), Start.size() + 200) << Last;
  EXPECT_EQ(Last.substr(Start.size(), 5), "GUID=");
  HardwareAccessReset();
}

// The save routes an HII varstore only where its driver gave its bytes out: a
// driver that refuses its own varstore would get bytes made up from zeros
// over its other fields, and its refusal would fail the whole save.
TEST_F(VarstoreTest, SaveRoutesOnlyVarstoresWhoseDriverGaveTheirBytes) {
  const struct {
    EFI_STATUS Refusal;
    bool Routed;
  } Cases[] = {{EFI_SUCCESS, true}, {EFI_NOT_FOUND, false}};
  // The refusal is set after Load, so the save is what meets it. In the refused case the changed
  // value stays in the cache and is not routed.
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Refusal);
    Load();
    Nv.Refusal = Case.Refusal;
    // Dropped so that a string routed in the case before cannot count for this one.
    Nv.Routed.clear();
    uint8_t Value[2] = {0x34, 0x12};
    ASSERT_EQ(VarCacheSetValue(kNvValue, 0, 2, Value), EFI_SUCCESS);
    // Success is expected in both cases: a varstore that is passed over does not fail the save of
    // the others.
    EXPECT_EQ(VarCacheSaveAll(), EFI_SUCCESS);
    bool Routed = false;
    for (const std::u16string &Config : Nv.Routed) {
      // The value is searched for in all routed strings, since a save may route more than this
      // one.
      Routed = Routed || Config.find(u"&NvValue=1234") != std::u16string::npos;
    }
    EXPECT_EQ(Routed, Case.Routed);
  }
}

TEST_F(VarstoreTest, UndiVarstoreIsNeverWritten) {
  Load();
  uint8_t Value[4] = {1, 2, 3, 4};
  // The write reports success although nothing is stored, so a caller that saves all variables
  // does not stop at this one.
  EXPECT_EQ(VarWrite(kUndi, Value, 4), EFI_SUCCESS);
  EXPECT_TRUE(Stored(u"UndiNVData", kUndiGuid).empty());
}

TEST(ConfigResponse, NeedsItsElementsInOrder) {
  struct Case {
    const char16_t *Text;
    BOOLEAN NameValue;
    EFI_STATUS Expected;
  };
  // GUID, NAME and PATH must come in that order in both modes. After them a buffer response needs
  // OFFSET, WIDTH and VALUE in order, while a name/value response may carry any element name, such
  // as A=01 in the second row. The third row is the same text read as a buffer response and fails.
  const Case Cases[] = {
      {u"GUID=00&NAME=00&PATH=00&OFFSET=0&WIDTH=1&VALUE=00", FALSE, EFI_SUCCESS},
      {u"GUID=00&NAME=00&PATH=00&A=01", TRUE, EFI_SUCCESS},
      {u"GUID=00&NAME=00&PATH=00&A=01", FALSE, EFI_NOT_FOUND},
      {u"GUID=00&PATH=00&NAME=00&OFFSET=0&WIDTH=1&VALUE=00", FALSE, EFI_NOT_FOUND},
      {u"GUID=00&NAME=00&PATH=00&WIDTH=1&OFFSET=0&VALUE=00", FALSE, EFI_NOT_FOUND},
      {u"NAME=00&GUID=00&PATH=00", TRUE, EFI_NOT_FOUND},
      {u"", TRUE, EFI_NOT_FOUND},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(ConfigValidateResponse(reinterpret_cast<const CHAR16 *>(C.Text), C.NameValue),
              C.Expected)
        << sim::Utf16ToUtf8(C.Text);
  }
  // A null response gets the same answer as the empty one in the table.
  EXPECT_EQ(ConfigValidateResponse(nullptr, TRUE), EFI_NOT_FOUND);
}

TEST_F(VarstoreTest, QuestionsReadAndWriteAtTheirOffset) {
  Load();
  EFI_HII_HANDLE Board = sim::PlatformSetupHiiHandle();
  // Flags 0x01 in the tail select 2-byte storage; the six zeros are minimum, maximum and step. The
  // question sits at offset 12 of varstore 1.
  std::vector<uint8_t> OneOf = Question(EFI_IFR_ONE_OF_OP, 1, 12, {0x01, 0, 0, 0, 0, 0, 0});
  CONTROL_INFO C = Control(OneOf, kSetup, 6, Board);
  uint16_t Value = 0xBEEF;
  ASSERT_EQ(ControlWriteValue(&C, &Value, 2), EFI_SUCCESS);
  // 0xBEEF is stored low byte first: EF at the question's offset 12, BE at 13.
  EXPECT_EQ(Cached(kSetup)[12], 0xEF);
  EXPECT_EQ(Cached(kSetup)[13], 0xBE);
  uint16_t Read = 0;
  ASSERT_EQ(ControlReadValue(&C, &Read, 2, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Read, 0xBEEF);
  // Only the cache changed: nothing reaches the store before a save.
  EXPECT_NE(SetupBytes(), Cached(kSetup));
}

TEST_F(VarstoreTest, UnmatchedVarstoreHasNoStore) {
  // Stored before Load so that it is in the cache as kZero, the entry a wrongly resolved question
  // would hit.
  Put(u"Zero", kTestVarGuid, {1, 2, 3, 4});
  Load();
  EFI_HII_HANDLE Board = sim::PlatformSetupHiiHandle();
  // Varstore id 0x55 names no variable: the parser leaves index 0.
  std::vector<uint8_t> Numeric = Question(EFI_IFR_NUMERIC_OP, 0x55, 1, {0x00, 0, 9, 1});
  CONTROL_INFO C = Control(Numeric, 0, 6, Board);
  uint8_t Value = 0x77;
  EXPECT_EQ(ControlWriteValue(&C, &Value, 1), EFI_NOT_FOUND);
  // Starts nonzero to show that a refused read still clears the caller's buffer, so no stale byte
  // is taken for a value.
  uint8_t Read = 0xEE;
  EXPECT_EQ(ControlReadValue(&C, &Read, 1, FALSE), EFI_NOT_FOUND);
  EXPECT_EQ(Read, 0);
  EXPECT_EQ(ControlRefreshFromStore(&C), EFI_NOT_FOUND);
  EXPECT_EQ(Cached(kZero), std::vector<uint8_t>({1, 2, 3, 4}));

  // A question whose varstore really is variable 0 reaches it.
  VarTableGetInfo(0)->VarStoreId = 0x55;
  // Both the varstore id and the HII handle have to match before index 0 counts as real. With the
  // same control the write now succeeds.
  VarTableGetInfo(0)->HiiHandle = (uint64_t)(uintptr_t)Board;
  ASSERT_EQ(ControlWriteValue(&C, &Value, 1), EFI_SUCCESS);
  // The question's offset is 1, so only the second byte changes.
  EXPECT_EQ(Cached(kZero), std::vector<uint8_t>({1, 0x77, 3, 4}));
}

TEST_F(VarstoreTest, ClockDatesAndTimes) {
  Load();
  // The tail is the date's flags byte. Storage 0x10 means the real-time clock, so varstore id and
  // offset are not used and the control needs no HII handle.
  std::vector<uint8_t> DateOp = Question(EFI_IFR_DATE_OP, 0, 0, {0x10});
  CONTROL_INFO Date = Control(DateOp, 0, 4, nullptr);
  EFI_TIME Time = {};
  ASSERT_EQ(DateTimeReadValue(&Date, &Time), EFI_SUCCESS);
  EXPECT_EQ(Time.Year, 2026);
  EXPECT_EQ(Time.Month, 1);
  Time.Year = 2027;
  Time.Month = 6;
  Time.Day = 15;
  ASSERT_EQ(DateTimeWriteValue(&Date, &Time), EFI_SUCCESS);
  EFI_TIME Now = {};
  // Read back from the runtime service and not through the control, which proves that the clock
  // itself was set.
  ASSERT_EQ(gRT->GetTime(&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Now.Year, 2027);
  EXPECT_EQ(Now.Day, 15);

  // Storage 0x20 is the wakeup alarm. Time still holds the date set above, so the alarm gets a
  // complete and valid time.
  std::vector<uint8_t> WakeOp = Question(EFI_IFR_TIME_OP, 0, 0, {0x20});
  CONTROL_INFO Wake = Control(WakeOp, 0, 5, nullptr);
  Time.Hour = 6;
  ASSERT_EQ(DateTimeWriteValue(&Wake, &Time), EFI_SUCCESS);
  BOOLEAN Enabled = FALSE, Pending = FALSE;
  EFI_TIME Alarm = {};
  ASSERT_EQ(gRT->GetWakeupTime(&Enabled, &Pending, &Alarm), EFI_SUCCESS);
  // Writing the question also switches the alarm on; it does not only store a time.
  EXPECT_TRUE(Enabled);
  EXPECT_EQ(Alarm.Hour, 6);
  EFI_TIME Back = {};
  ASSERT_EQ(DateTimeReadValue(&Wake, &Back), EFI_SUCCESS);
  EXPECT_EQ(Back.Hour, 6);

  // Both storage bits set at once is no defined storage, so reading and writing are refused alike.
  std::vector<uint8_t> BadOp = Question(EFI_IFR_DATE_OP, 0, 0, {0x30});
  CONTROL_INFO Bad = Control(BadOp, 0, 4, nullptr);
  EXPECT_EQ(DateTimeReadValue(&Bad, &Back), EFI_UNSUPPORTED);
  EXPECT_EQ(DateTimeWriteValue(&Bad, &Back), EFI_UNSUPPORTED);
}

TEST_F(VarstoreTest, VarstoreDatesKeepValidFieldsOfTheStoredValue) {
  Load();
  EFI_HII_HANDLE Board = sim::PlatformSetupHiiHandle();
  std::vector<uint8_t> DateOp = Question(EFI_IFR_DATE_OP, 1, 20, {0x00});
  CONTROL_INFO Date = Control(DateOp, kSetup, 4, Board);
  struct Case {
    uint8_t Stored[4];
    uint8_t Month, Day;
    uint8_t Expected[4];
  };
  // A stored date is the year low byte first, then month and day: E8 07 is 2024 and EA 07 is 2026.
  // In the first row month 13 and day 40 are out of range, so the stored 5 and 10 stay while the
  // new year is taken. In the second the stored 14 and 33 are no better, so both become 1.
  const Case Cases[] = {
      {{0xE8, 0x07, 5, 10}, 13, 40, {0xEA, 0x07, 5, 10}}, // stored fields are valid: kept
      {{0xE8, 0x07, 14, 33}, 13, 32, {0xEA, 0x07, 1, 1}}, // stored fields are not: 1
      {{0xE8, 0x07, 5, 10}, 12, 31, {0xEA, 0x07, 12, 31}},
  };
  for (const Case &Row : Cases) {
    // Puts the row's old date in place first, because the result depends on what the varstore held
    // before the write.
    ASSERT_EQ(VarCacheSetValueQuiet(kSetup, 20, 4, Row.Stored), EFI_SUCCESS);
    EFI_TIME Time = {};
    Time.Year = 2026;
    Time.Month = Row.Month;
    Time.Day = Row.Day;
    ASSERT_EQ(DateTimeWriteValue(&Date, &Time), EFI_SUCCESS);
    std::vector<uint8_t> Cache = Cached(kSetup);
    EXPECT_EQ(std::vector<uint8_t>(Cache.begin() + 20, Cache.begin() + 24),
              std::vector<uint8_t>(Row.Expected, Row.Expected + 4))
        << "month " << (int)Row.Month;
  }
  // Offset 24 lies right behind the date's four bytes at 20 to 23, so the two questions do not
  // overlap.
  std::vector<uint8_t> TimeOp = Question(EFI_IFR_TIME_OP, 1, 24, {0x00});
  CONTROL_INFO Clock = Control(TimeOp, kSetup, 5, Board);
  // Hour, minute, second, one byte each. Hour 24 and minute 60 are refused and the stored 30 and
  // 61 are invalid too, so both fall to 0. Second 70 is refused as well, but the stored 12 is
  // valid and stays.
  uint8_t StoredTime[3] = {30, 61, 12};
  ASSERT_EQ(VarCacheSetValueQuiet(kSetup, 24, 3, StoredTime), EFI_SUCCESS);
  EFI_TIME Time = {};
  Time.Hour = 24;
  Time.Minute = 60;
  Time.Second = 70;
  ASSERT_EQ(DateTimeWriteValue(&Clock, &Time), EFI_SUCCESS);
  EFI_TIME Back = {};
  ASSERT_EQ(DateTimeReadValue(&Clock, &Back), EFI_SUCCESS);
  EXPECT_EQ(Back.Hour, 0);
  EXPECT_EQ(Back.Minute, 0);
  EXPECT_EQ(Back.Second, 12);
}

TEST_F(VarstoreTest, RefreshTakesNewStoreBytesIntoTheCache) {
  Load();
  EFI_HII_HANDLE Board = sim::PlatformSetupHiiHandle();
  std::vector<uint8_t> OneOf = Question(EFI_IFR_ONE_OF_OP, 1, 3, {0x00, 0, 0, 0});
  CONTROL_INFO C = Control(OneOf, kSetup, 6, Board);
  std::vector<uint8_t> Setup = SetupBytes();
  Setup[3] ^= 0x81;
  // Written to the store behind the engine's back, so the cache still holds the old byte until the
  // refresh.
  Put(u"Setup", sim::kSetupVariableGuid, Setup);
  // Cleared first, so the check below shows that a refresh does not count as a change made by the
  // user.
  gValuesChanged = FALSE;
  ASSERT_EQ(ControlRefreshFromStore(&C), EFI_SUCCESS);
  EXPECT_EQ(Cached(kSetup)[3], Setup[3]);
  EXPECT_FALSE(gValuesChanged);

  // Same opcode and variable, only the control type differs: support for a refresh depends on the
  // type and not on the opcode.
  CONTROL_INFO Label = Control(OneOf, kSetup, 2, Board);
  EXPECT_EQ(ControlRefreshFromStore(&Label), EFI_UNSUPPORTED);
}

TEST(IfrAccessors, WidthsAndLimitsByOpcode) {
  // Flags 0x01 make the three limits 2 bytes wide, low byte first: 2, then E8 03 for 1000, then 5.
  std::vector<uint8_t> Numeric16 = Question(EFI_IFR_NUMERIC_OP, 1, 8, {0x01, 2, 0, 0xE8, 3, 5, 0});
  EXPECT_EQ(IfrGetStorageWidth(Numeric16.data()), 2u);
  EXPECT_EQ(IfrGetMinimum(Numeric16.data()), 2u);
  EXPECT_EQ(IfrGetMaximum(Numeric16.data()), 1000u);
  EXPECT_EQ(IfrGetStep(Numeric16.data()), 5u);
  EXPECT_EQ(IfrGetVarOffset(Numeric16.data()), 8u);
  EXPECT_EQ(IfrGetPromptId(Numeric16.data()), 0x10);
  EXPECT_EQ(IfrGetHelpId(Numeric16.data()), 0x11);
  // The limits count characters while the width is in bytes: a maximum of 20 gives 40. The string
  // below does the same with one-byte limits, 16 giving 32.
  std::vector<uint8_t> Password = Question(EFI_IFR_PASSWORD_OP, 1, 0, {4, 0, 20, 0});
  EXPECT_EQ(IfrGetStorageWidth(Password.data()), 40u);
  EXPECT_EQ(IfrGetMinimum(Password.data()), 4u);
  std::vector<uint8_t> String = Question(EFI_IFR_STRING_OP, 1, 0, {1, 16, 0});
  EXPECT_EQ(IfrGetStorageWidth(String.data()), 32u);
  std::vector<uint8_t> Checkbox = Question(EFI_IFR_CHECKBOX_OP, 1, 0, {0});
  EXPECT_EQ(IfrGetStorageWidth(Checkbox.data()), 1u);
  // The opcode holds only the number of entries, here 8. The size of an entry comes from the
  // options, so there is no width to report.
  std::vector<uint8_t> Ordered = Question(EFI_IFR_ORDERED_LIST_OP, 1, 0, {8, 0});
  EXPECT_EQ(IfrGetStorageWidth(Ordered.data()), 0u);
  // A truncated opcode gives nothing past its end.
  std::vector<uint8_t> Short = {EFI_IFR_NUMERIC_OP, 6, 1, 0, 2, 0};
  EXPECT_EQ(IfrGetVarOffset(Short.data()), 0u);
  EXPECT_EQ(IfrGetMaximum(Short.data()), 0u);
  EXPECT_EQ(IfrGetHelpId(nullptr), 0);
}

TEST(IfrAccessors, PromptsOfTheStatementsTheFrontEndLists) {
  // A form's title sits behind its form id, at byte 4, whereas the other listed statements have
  // their id at byte 2. The form set row has a nonzero 0x51 at byte 2 and still gives 0, so the
  // opcode decides and not the bytes found there.
  struct Case {
    std::vector<uint8_t> Opcode;
    UINT16 Prompt;
  } Cases[] = {
      {{EFI_IFR_FORM_OP, 6, 0x01, 0x00, 0x34, 0x12}, 0x1234},           // its title
      {{EFI_IFR_SUBTITLE_OP, 7, 0x21, 0x00, 0x22, 0x00, 0}, 0x21},      // its prompt
      {{EFI_IFR_TEXT_OP, 8, 0x31, 0x00, 0x32, 0x00, 0x33, 0x00}, 0x31}, // not its second text
      {{EFI_IFR_IMAGE_OP, 4, 0x41, 0x00}, 0x41},                        // its image id
      {{EFI_IFR_FORM_OP, 4, 0x01, 0x00}, 0},                            // too short for a title
      {{EFI_IFR_END_OP, 2}, 0},
      {{EFI_IFR_FORM_SET_OP, 24, 0x51, 0x00}, 0},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(IfrGetPromptId(C.Opcode.data()), C.Prompt) << (int)C.Opcode[0];
  }
  EXPECT_EQ(IfrGetPromptId(nullptr), 0);
}

// Stands in for the expression evaluator and holds any condition true, so what is dropped depends
// only on where an option is nested.
BOOLEAN SuppressAll(const UINT8 *) {
  return TRUE;
}

TEST_F(VarstoreTest, OptionsOfAQuestion) {
  Load();
  // ONE_OF (callback flag) { option 0x20 = 3 (u8); SUPPRESS_IF TRUE { option 0x22 };
  // option 0x21 = 0x1234 (u16) }
  std::vector<uint8_t> Ifr = Question(EFI_IFR_ONE_OF_OP, 1, 0, {0x00, 0, 9, 1});
  // The scope bit makes the opcodes that follow children of the question, up to the END that
  // closes it.
  Ifr[1] |= 0x80;
  Ifr[12] = EFI_IFR_FLAG_CALLBACK;
  const std::vector<uint8_t> Rest = {0x09, 7,    0x20, 0,    0, 0, 3, // option u8
                                     0x0A, 0x82, 0x46, 0x02,          // SUPPRESS_IF TRUE
                                     0x09, 7,    0x22, 0,    0, 0, 9,    0x29,
                                     0x02,                                     //   option, END
                                     0x09, 8,    0x21, 0,    0, 1, 0x34, 0x12, // option u16
                                     0x29, 0x02};                              // END of ONE_OF
  // Done before Control takes the address, since the insert may move the vector's bytes.
  Ifr.insert(Ifr.end(), Rest.begin(), Rest.end());
  CONTROL_INFO C = Control(Ifr, kSetup, 6, sim::PlatformSetupHiiHandle());
  EFI_HII_HANDLE List = nullptr;
  UINT16 *Ids = nullptr;
  UINT64 *Values = nullptr;
  UINTN Count = 0;
  UINT8 Callback = 0;
  UINT16 QuestionId = 0;

  // Without an evaluator nothing is suppressed.
  ASSERT_EQ(IfrGetOptionList(&C, &List, &Ids, &Values, &Count, &Callback, &QuestionId),
            EFI_SUCCESS);
  // All three options count here, including the one inside SUPPRESS_IF.
  ASSERT_EQ(Count, 3u);
  EXPECT_EQ(Callback, 1);
  EXPECT_EQ(QuestionId, 0x42);
  EXPECT_EQ(List, sim::PlatformSetupHiiHandle());
  // The evaluator is a global. It is cleared right after the call, so the checkbox part and later
  // tests run without it.
  gIfrConditionEvaluator = SuppressAll;
  ASSERT_EQ(IfrGetOptionList(&C, &List, &Ids, &Values, &Count, &Callback, &QuestionId),
            EFI_SUCCESS);
  gIfrConditionEvaluator = nullptr;
  // Option 0x22 is gone, but 0x21 is still listed: the first END closes only the SUPPRESS_IF and
  // not the question.
  ASSERT_EQ(Count, 2u);
  EXPECT_EQ(Ids[0], 0x20);
  EXPECT_EQ(Values[0], 3u);
  EXPECT_EQ(Ids[1], 0x21);
  // Values are widened to 64 bits, so a one-byte 3 and a two-byte 0x1234 can stand in one list.
  EXPECT_EQ(Values[1], 0x1234u);
  // Starts at a value the call must overwrite, because the expected type, an 8-bit number, is 0.
  // The options differ in width, and the result matches the first one.
  UINT8 Type = 9;
  UINTN Size = 0;
  IfrGetOptionValueType(Ifr.data(), &Type, &Size);
  EXPECT_EQ(Type, 0);
  EXPECT_EQ(Size, 1u);

  // A checkbox always offers Disabled (0) then Enabled (1) from the engine's strings.
  std::vector<uint8_t> Box = Question(EFI_IFR_CHECKBOX_OP, 1, 0, {0});
  CONTROL_INFO Check = Control(Box, kSetup, 6, sim::PlatformSetupHiiHandle());
  ASSERT_EQ(IfrGetOptionList(&Check, &List, &Ids, &Values, &Count, &Callback, &QuestionId),
            EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  // The checkbox opcode has no option texts, so the list names the engine's own strings and the
  // ids 6 and 5 must be looked up there and not in the board's package.
  EXPECT_EQ(List, HII_HANDLE_ENGINE);
  EXPECT_EQ(Ids[0], 6);
  EXPECT_EQ(Values[0], 0u);
  EXPECT_EQ(Ids[1], 5);
  EXPECT_EQ(Values[1], 1u);
  EXPECT_EQ(Callback, 0);
  FreeAndNull(&Ids);
  FreeAndNull(&Values);
}

TEST(IfrAccessors, SuppressIfValueOfTheLastOpenSuppressIf) {
  // SUPPRESS_IF { EQ_ID_VAL q1 == 7; SUPPRESS_IF { EQ_ID_VAL q2 == 9; TEXT } } TEXT
  const std::vector<uint8_t> Ifr = {0x0A, 0x82, 0x12, 6, 1,    0,    7, 0, 0x0A, 0x82, 0x12,
                                    6,    2,    0,    9, 0,    0x03, 6, 0, 0,    0,    0,
                                    0x29, 2,    0x29, 2, 0x03, 6,    0, 0, 0,    0};
  // Offset 16 is the first TEXT, with both scopes open, so the inner condition's 9 wins.
  EXPECT_EQ(IfrGetSuppressIfValue(Ifr.data(), Ifr.data() + 16), 9);
  // Offset 8 is where the inner SUPPRESS_IF starts. It is not open yet, so the outer condition's 7
  // is the answer.
  EXPECT_EQ(IfrGetSuppressIfValue(Ifr.data(), Ifr.data() + 8), 7);
  // Offset 26 is the second TEXT, behind the two ENDs at 22 and 24.
  EXPECT_EQ(IfrGetSuppressIfValue(Ifr.data(), Ifr.data() + 26), -1) << "the scope closed first";
  // Starting at offset 2 means starting on the EQ_ID_VAL, so -1 comes back although a SUPPRESS_IF
  // follows at 8.
  EXPECT_EQ(IfrGetSuppressIfValue(Ifr.data() + 2, Ifr.data() + 16), -1) << "not a SUPPRESS_IF";
}

} // namespace
} // namespace engine_test
