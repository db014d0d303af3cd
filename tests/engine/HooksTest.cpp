// The hook table: the driver's table layout, HookFind, the runners' dispatch
// (ordered rows, defaults only for absent IDs, empty rows) and every hook point
// running its own ID; the SATA step before the reset against a fake ATA bus.
#include "engine/Hooks.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "boot/BootHooks.h"
#include "boot/security/HddSecurity.h"
#include "boot/PlatformHooks.h"
#include "boot/post/PostHotkeys.h"
#include "boot/post/PostScreen.h"
#include "engine/ifr/FormSetLoad.h"
#include "engine/HooksSata.h"
#include "engine/ui/DateTime.h"
#include "frontend/HookTable.h"
#include "frontend/hooks/MakerHooks.h"
#include "frontend/services/SetupServices.h"
#include "platform/UefiLib.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/PlatformFixture.h"

namespace {

// What the recording implementations saw, in call order.
std::vector<std::string> mLog;
std::vector<std::pair<VOID *, VOID *>> mArgs;

#define RECORDER(Name, Result)                                                                     \
  EFI_STATUS EFIAPI Name(VOID) {                                                                   \
    mLog.push_back(#Name);                                                                         \
    return Result;                                                                                 \
  }
RECORDER(RecA, 0)
RECORDER(RecB, 0)
RECORDER(RecC, 0)
RECORDER(RecDefault, 0)
RECORDER(RecByte0, 0x100) // low byte 0, higher bits set
RECORDER(RecByte1, 1)
RECORDER(RecByte2, 0x202)

EFI_STATUS EFIAPI ObjFirst(VOID *Object) {
  mArgs.push_back({Object, nullptr});
  return 5;
}
EFI_STATUS EFIAPI ObjLast(VOID *Object) {
  mArgs.push_back({Object, nullptr});
  return 7;
}
EFI_STATUS EFIAPI ObjDefault(VOID *Object) {
  mLog.push_back("ObjDefault");
  mArgs.push_back({Object, nullptr});
  return 9;
}
EFI_STATUS EFIAPI ArgsFirst(VOID *First, VOID *Second) {
  mLog.push_back("ArgsFirst");
  mArgs.push_back({First, Second});
  return 0;
}
EFI_STATUS EFIAPI ArgsLast(VOID *First, VOID *Second) {
  mLog.push_back("ArgsLast");
  mArgs.push_back({First, Second});
  return 0;
}
EFI_STATUS EFIAPI ArgsDefault(VOID *First, VOID *Second) {
  mLog.push_back("ArgsDefault");
  mArgs.push_back({First, Second});
  return 0;
}

// The first key implementation scribbles over its copy; the second must still
// see the caller's record.
std::vector<KEY_RECORD> mKeysSeen;
UI_KEY EFIAPI KeyScribble(KEY_RECORD *Key) {
  mKeysSeen.push_back(*Key);
  memset(Key, 0xA5, sizeof(*Key));
  return 9;
}
UI_KEY EFIAPI KeyLast(KEY_RECORD *Key) {
  mKeysSeen.push_back(*Key);
  return 4;
}
std::vector<CLICK_RECORD *> mClicksSeen;
UI_KEY EFIAPI ClickFirst(CLICK_RECORD *Click) {
  mClicksSeen.push_back(Click);
  Click->ClickKind = 77; // the next implementation sees the same record
  return 13;
}
UI_KEY EFIAPI ClickLast(CLICK_RECORD *Click) {
  mClicksSeen.push_back(Click);
  return Click->ClickKind == 77 ? 21 : 0;
}
EFI_STATUS EFIAPI ColoursFirst(UINT8 *C1, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *,
                               UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *,
                               UINT8 *C15) {
  *C1 = 0x11;
  *C15 = 0x15;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI ColoursLast(UINT8 *C1, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *,
                              UINT8 *C8, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *,
                              UINT8 *) {
  *C1 = 0x71;
  *C8 = 0x08;
  return EFI_WARN_STALE_DATA;
}

#define IMPL(Routine) HOOK_ADDRESS(Routine)
#define EMPTY HOOK_ADDRESS(HookEmptyMethod)

// clang-format off
const UINT64 mTestTable[] = {
  HOOK_ENTRY(HOOK_BEFORE_BOOT, HookBeforeBoot), IMPL(RecA), IMPL(RecB), IMPL(RecC),
  HOOK_ENTRY(HOOK_POST_HANDSHAKE, HookPostHandshake), EMPTY,
  HOOK_ENTRY(HOOK_SPARE_10, HookSpare10), IMPL(ObjFirst), IMPL(ObjLast),
  HOOK_ENTRY(HOOK_SPARE_24, HookSpare24), IMPL(ArgsFirst), IMPL(ArgsLast),
  HOOK_ENTRY(HOOK_POST_PASSWORD, HookPostPassword), IMPL(RecByte0), IMPL(RecByte1),
  HOOK_ENTRY(HOOK_MAP_KEY, HookMapKey), IMPL(KeyScribble), IMPL(KeyLast),
  HOOK_ENTRY(HOOK_MAP_CLICK, HookMapClick), IMPL(ClickFirst), IMPL(ClickLast),
  HOOK_ENTRY(HOOK_GET_COLORS, HookGetColors), IMPL(ColoursFirst), IMPL(ColoursLast),
  HOOK_ENTRY(HOOK_SPARE_27, HookSpare27),
  HOOK_TABLE_END, EMPTY, 0,
};
// clang-format on

class HookRunnerTest : public ::testing::Test {
protected:
  void SetUp() override {
    mLog.clear();
    mArgs.clear();
    HookSetTable(mTestTable);
  }
  void TearDown() override { HookSetTable(nullptr); }
};

TEST_F(HookRunnerTest, RunAllCallsTheRowInOrderAndTheDefaultOnlyForAnAbsentId) {
  HookRunAll(HOOK_BEFORE_BOOT, RecDefault);
  EXPECT_EQ(mLog, (std::vector<std::string>{"RecA", "RecB", "RecC"}));

  mLog.clear();
  HookRunAll(HOOK_AFTER_SAVE, RecDefault); // no row in this table
  EXPECT_EQ(mLog, std::vector<std::string>{"RecDefault"});

  mLog.clear();
  HookRunAll(HOOK_AFTER_SAVE, nullptr);
  EXPECT_TRUE(mLog.empty());
}

TEST_F(HookRunnerTest, AnEmptyRowRunsNeitherItsRowNorTheDefault) {
  // Only the empty method, and no implementation at all (the last row before the end marker).
  for (UINT32 Id : {HOOK_POST_HANDSHAKE, HOOK_SPARE_27}) {
    HookRunAll(Id, RecDefault);
    EXPECT_EQ(HookRunAllWithObject(Id, ObjDefault, &mLog), EFI_SUCCESS);
    HookRunAllWithArgs(Id, ArgsDefault, &mLog, &mArgs);
    EXPECT_EQ(HookRunAllOrLowBytes(Id, RecByte1), 0);
    EXPECT_TRUE(mLog.empty()) << std::hex << Id << ": " << mLog.front();
  }
}

TEST_F(HookRunnerTest, WithoutATableEveryIdRunsItsDefault) {
  HookSetTable(nullptr);
  HookRunAll(HOOK_BEFORE_BOOT, RecDefault);
  EXPECT_EQ(HookRunAllWithObject(HOOK_SPARE_10, ObjDefault, &mLog), 9u);
  EXPECT_EQ(mLog, (std::vector<std::string>{"RecDefault", "ObjDefault"}));
}

TEST_F(HookRunnerTest, WithObjectPassesTheObjectAndReturnsTheLastResult) {
  int Object = 0;
  EXPECT_EQ(HookRunAllWithObject(HOOK_SPARE_10, ObjDefault, &Object), 7u);
  ASSERT_EQ(mArgs.size(), 2u);
  EXPECT_EQ(mArgs[0].first, &Object);
  EXPECT_EQ(mArgs[1].first, &Object);

  mArgs.clear();
  EXPECT_EQ(HookRunAllWithObject(HOOK_SPARE_11, ObjDefault, &Object), 9u);
  ASSERT_EQ(mArgs.size(), 1u);
  EXPECT_EQ(mArgs[0].first, &Object);
}

TEST_F(HookRunnerTest, WithArgsPassesBothArgumentsToEveryImplementation) {
  int First = 0;
  int Second = 0;
  HookRunAllWithArgs(HOOK_SPARE_24, ArgsDefault, &First, &Second);
  EXPECT_EQ(mLog, (std::vector<std::string>{"ArgsFirst", "ArgsLast"}));
  EXPECT_EQ(mArgs, (std::vector<std::pair<VOID *, VOID *>>{{&First, &Second}, {&First, &Second}}));

  mLog.clear();
  mArgs.clear();
  HookRunAllWithArgs(HOOK_LOAD_DEFAULTS, ArgsDefault, &Second, nullptr);
  EXPECT_EQ(mLog, std::vector<std::string>{"ArgsDefault"});
  EXPECT_EQ(mArgs, (std::vector<std::pair<VOID *, VOID *>>{{&Second, nullptr}}));
}

TEST_F(HookRunnerTest, PostPasswordOrsTheLowBytesOfTheResults) {
  // 0x100 and 1: the bits above the low byte do not count.
  EXPECT_EQ(HookPostPassword(), 1);
  EXPECT_EQ(mLog, (std::vector<std::string>{"RecByte0", "RecByte1"}));

  const UINT64 Table[] = {HOOK_ENTRY(HOOK_POST_PASSWORD, HookPostPassword),
                          IMPL(RecByte1),
                          IMPL(RecByte2),
                          IMPL(RecByte0),
                          HOOK_TABLE_END,
                          EMPTY,
                          0};
  HookSetTable(Table);
  EXPECT_EQ(HookRunAllOrLowBytes(HOOK_POST_PASSWORD, nullptr), 0x03);
  // Absent: the default's low byte.
  EXPECT_EQ(HookRunAllOrLowBytes(HOOK_ENTER_SETUP, RecByte2), 0x02);
  EXPECT_EQ(HookRunAllOrLowBytes(HOOK_ENTER_SETUP, nullptr), 0);
}

TEST_F(HookRunnerTest, MapKeyGivesEveryImplementationTheCallersRecord) {
  mKeysSeen.clear();
  KEY_RECORD Key = {};
  Key.ScanCode = SCAN_UP;
  Key.UnicodeChar = u'q';
  Key.KeyShiftState = 0x80000001u;
  Key.KeyPosition = EfiKeyUpArrow;
  KEY_RECORD Original = Key;

  EXPECT_EQ(HookMapKey(&Key), 4u);
  ASSERT_EQ(mKeysSeen.size(), 2u);
  EXPECT_EQ(memcmp(&mKeysSeen[0], &Original, sizeof(Original)), 0);
  EXPECT_EQ(memcmp(&mKeysSeen[1], &Original, sizeof(Original)), 0) << "saw the first one's changes";
  EXPECT_EQ(memcmp(&Key, &Original, sizeof(Original)), 0) << "the caller's record changed";

  EXPECT_EQ(HookMapKey(nullptr), 0u);
  EXPECT_EQ(mKeysSeen.size(), 2u);
}

TEST_F(HookRunnerTest, MapClickHandsEveryImplementationTheSameRecord) {
  mClicksSeen.clear();
  CLICK_RECORD Click = {3, 4, 1};
  EXPECT_EQ(HookMapClick(&Click), 21u);
  EXPECT_EQ(mClicksSeen, (std::vector<CLICK_RECORD *>{&Click, &Click}));
}

TEST_F(HookRunnerTest, GetColorsHandsOverAllFifteenOutputsAndReturnsTheLastResult) {
  UINT8 C[15] = {};
  EXPECT_EQ(HookGetColors(&C[0], &C[1], &C[2], &C[3], &C[4], &C[5], &C[6], &C[7], &C[8], &C[9],
                          &C[10], &C[11], &C[12], &C[13], &C[14]),
            EFI_WARN_STALE_DATA);
  EXPECT_EQ(C[0], 0x71); // the last implementation wrote after the first
  EXPECT_EQ(C[7], 0x08);
  EXPECT_EQ(C[14], 0x15);
}

// Every hook point runs its own ID, through the runner of its shape: with a
// one-row table for the ID the row's recorder runs; with the same row under
// another ID it does not.
EFI_STATUS EFIAPI PointNone(VOID) {
  mLog.push_back("point");
  return 0;
}
EFI_STATUS EFIAPI PointObject(VOID *) {
  mLog.push_back("point");
  return 0;
}
EFI_STATUS EFIAPI PointArgs(VOID *, VOID *) {
  mLog.push_back("point");
  return 0;
}
UI_KEY EFIAPI PointKey(KEY_RECORD *) {
  mLog.push_back("point");
  return 0;
}
UI_KEY EFIAPI PointClick(CLICK_RECORD *) {
  mLog.push_back("point");
  return 0;
}
EFI_STATUS EFIAPI PointColours(UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *,
                               UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *, UINT8 *,
                               UINT8 *) {
  mLog.push_back("point");
  return 0;
}

struct HOOK_POINT_CASE {
  UINT32 Id;
  UINT64 Point;
  UINT64 Recorder;
  std::function<void()> Call;
};

std::vector<HOOK_POINT_CASE> HookPointCases() {
  static KEY_RECORD Key;
  static CLICK_RECORD Click;
  static UINT8 C;
  std::vector<HOOK_POINT_CASE> Cases;
#define NONE_CASE(Id, Point)                                                                       \
  Cases.push_back({Id, HOOK_ADDRESS(Point), IMPL(PointNone), [] { Point(); }})
  NONE_CASE(HOOK_SHOW_POST_LOGO, HookShowPostLogo);
  NONE_CASE(HOOK_POST_PASSWORD, HookPostPassword);
  NONE_CASE(HOOK_ENTER_SETUP, HookEnterSetup);
  NONE_CASE(HOOK_BEFORE_BOOT, HookBeforeBoot);
  NONE_CASE(HOOK_ENGINE_STARTED, HookEngineStarted);
  NONE_CASE(HOOK_POST_HANDSHAKE, HookPostHandshake);
  Cases.push_back(
      {HOOK_MAP_KEY, HOOK_ADDRESS(HookMapKey), IMPL(PointKey), [] { HookMapKey(&Key); }});
  Cases.push_back({HOOK_CHECK_POST_KEYS, HOOK_ADDRESS(HookCheckPostKeys), IMPL(PointArgs),
                   [] { HookCheckPostKeys(nullptr, nullptr); }});
  NONE_CASE(HOOK_BEFORE_LEGACY_BOOT, HookBeforeLegacyBoot);
  NONE_CASE(HOOK_AFTER_LEGACY_BOOT, HookAfterLegacyBoot);
  NONE_CASE(HOOK_BEFORE_EFI_BOOT, HookBeforeEfiBoot);
  NONE_CASE(HOOK_AFTER_EFI_BOOT, HookAfterEfiBoot);
  NONE_CASE(HOOK_AFTER_SAVE, HookAfterSave);
  NONE_CASE(HOOK_AFTER_LOAD_DEFAULTS, HookAfterLoadDefaults);
  NONE_CASE(HOOK_POST_WAIT_IDLE, HookPostWaitIdle);
#define OBJECT_CASE(Id, Point)                                                                     \
  Cases.push_back({Id, HOOK_ADDRESS(Point), IMPL(PointObject), [] { Point(nullptr); }})
  OBJECT_CASE(HOOK_SPARE_10, HookSpare10);
  OBJECT_CASE(HOOK_SPARE_11, HookSpare11);
  OBJECT_CASE(HOOK_SPARE_12, HookSpare12);
  OBJECT_CASE(HOOK_SPARE_13, HookSpare13);
  Cases.push_back({HOOK_ENCODE_PASSWORD, HOOK_ADDRESS(HookEncodePassword), IMPL(PointArgs),
                   [] { HookEncodePassword(nullptr, nullptr); }});
  Cases.push_back({HOOK_GET_COLORS, HOOK_ADDRESS(HookGetColors), IMPL(PointColours), [] {
                     HookGetColors(&C, &C, &C, &C, &C, &C, &C, &C, &C, &C, &C, &C, &C, &C, &C);
                   }});
  NONE_CASE(HOOK_KEY_REJECTED, HookKeyRejected);
  NONE_CASE(HOOK_AFTER_RESTORE_USER_DEFAULTS, HookAfterRestoreUserDefaults);
  NONE_CASE(HOOK_AFTER_BUILD_DEFAULTS, HookAfterBuildDefaults);
  NONE_CASE(HOOK_AFTER_DISCARD, HookAfterDiscard);
  NONE_CASE(HOOK_AFTER_VALUE_CHANGE, HookAfterValueChange);
  NONE_CASE(HOOK_BOOT_MENU, HookBootMenu);
  NONE_CASE(HOOK_BBS_POPUP, HookBbsPopup);
  Cases.push_back({HOOK_LOAD_DEFAULTS, HOOK_ADDRESS(HookLoadDefaults), IMPL(PointArgs),
                   [] { HookLoadDefaults(nullptr, nullptr); }});
  NONE_CASE(HOOK_BEFORE_RESET, HookBeforeReset);
  Cases.push_back(
      {HOOK_MAP_CLICK, HOOK_ADDRESS(HookMapClick), IMPL(PointClick), [] { HookMapClick(&Click); }});
  NONE_CASE(HOOK_BOOT_FROM_SETUP, HookBootFromSetup);
  NONE_CASE(HOOK_AFTER_SIGN_ON, HookAfterSignOn);
  NONE_CASE(HOOK_AFTER_FORMS_PARSED, HookAfterFormsParsed);
  NONE_CASE(HOOK_SHOW_POST_SCREEN, HookShowPostScreen);
  Cases.push_back({HOOK_SPARE_24, HOOK_ADDRESS(HookSpare24), IMPL(PointArgs),
                   [] { HookSpare24(nullptr, nullptr); }});
  NONE_CASE(HOOK_LOGO_DISMISSED, HookLogoDismissed);
  NONE_CASE(HOOK_SETUP_READY, HookSetupReady);
  NONE_CASE(HOOK_SPARE_27, HookSpare27);
#undef NONE_CASE
#undef OBJECT_CASE
  return Cases;
}

TEST_F(HookRunnerTest, EveryHookPointRunsItsOwnId) {
  std::vector<HOOK_POINT_CASE> Cases = HookPointCases();
  ASSERT_EQ(Cases.size(), HOOK_LAST_ID - HOOK_FIRST_ID + 1);
  for (size_t At = 0; At < Cases.size(); At++) {
    const HOOK_POINT_CASE &Case = Cases[At];
    EXPECT_EQ(Case.Id, HOOK_FIRST_ID + At) << "cases follow the table order";
    // Another ID's row must not run, and this ID being present keeps every
    // default (the stubs of later areas) from running.
    UINT32 OtherId = Case.Id == HOOK_SPARE_27 ? HOOK_SPARE_24 : Case.Id + 1;
    const UINT64 Table[] = {Case.Id,       Case.Point,     Case.Recorder, OtherId, Case.Point,
                            Case.Recorder, HOOK_TABLE_END, EMPTY,         0};
    HookSetTable(Table);
    mLog.clear();
    Case.Call();
    EXPECT_EQ(mLog.size(), 1u) << std::hex << Case.Id;
    const UINT64 Elsewhere[] = {OtherId, Case.Point,     Case.Recorder, Case.Id, Case.Point,
                                EMPTY,   HOOK_TABLE_END, EMPTY,         0};
    HookSetTable(Elsewhere);
    mLog.clear();
    Case.Call();
    EXPECT_TRUE(mLog.empty()) << std::hex << Case.Id << " ran another ID's row";
  }
}

// The driver's table.
class HookTableTest : public ::testing::Test {
protected:
  void SetUp() override { HookSetTable(gHookTable); }
  void TearDown() override { HookSetTable(nullptr); }
};

// Implementations per ID, from HOOK_SHOW_POST_LOGO on.
const UINTN mRowLengths[] = {5, 2, 3, 1, 2, 1, 1, 2, 3, 3, 5, 2, 2, 3, 1, 1, 1, 1, 1, 1,
                             1, 1, 1, 1, 2, 1, 1, 1, 1, 6, 1, 1, 1, 5, 2, 1, 1, 4, 0};
static_assert(sizeof(mRowLengths) / sizeof(mRowLengths[0]) == HOOK_LAST_ID - HOOK_FIRST_ID + 1);

TEST_F(HookTableTest, EveryIdHasOneRowInOrderAndTheTableEndsWithItsMarker) {
  std::vector<HOOK_POINT_CASE> Points = HookPointCases();
  UINTN Index = 0;
  for (UINT32 Id = HOOK_FIRST_ID; Id <= HOOK_LAST_ID; Id++) {
    ASSERT_LT(Index + 1, gHookTableWords);
    ASSERT_EQ(gHookTable[Index], Id)
        << "row " << std::hex << Id << " at word " << std::dec << Index;
    EXPECT_EQ(gHookTable[Index + 1], Points[Id - HOOK_FIRST_ID].Point)
        << std::hex << Id << ": not its hook point";
    UINTN Length = mRowLengths[Id - HOOK_FIRST_ID];
    for (UINTN Word = Index + 2; Word < Index + 2 + Length; Word++) {
      EXPECT_NE(gHookTable[Word], 0u);
      EXPECT_FALSE(HOOK_IS_ID_WORD(gHookTable[Word])) << std::hex << Id;
    }
    Index += 2 + Length;
  }
  ASSERT_EQ(Index + 3, gHookTableWords);
  EXPECT_EQ(gHookTable[Index], HOOK_TABLE_END);
  EXPECT_EQ(gHookTable[Index + 1], HOOK_ADDRESS(HookEmptyMethod));
  EXPECT_EQ(gHookTable[Index + 2], 0u);
}

// Rows whose order matters to the board: drawing, boot preparation, reset.
TEST_F(HookTableTest, RowsHoldTheirImplementationsInRunningOrder) {
  const struct {
    UINT32 Id;
    std::vector<UINT64> Row;
  } Rows[] = {
      {HOOK_SHOW_POST_LOGO,
       {IMPL(PostDrawLogoScreen), IMPL(HookPendingReset), IMPL(PostDrawUhdLogo),
        IMPL(PostSignalConsoleEvent), IMPL(HookDrawUhdLogo)}},
      {HOOK_BEFORE_EFI_BOOT,
       {IMPL(PostCancelTimer), IMPL(PostSetQuietBootMode), IMPL(PlatformCopyFirmwareTables),
        IMPL(PlatformNotifyBeforeBoot), IMPL(BootAltLoader)}},
      {HOOK_BEFORE_RESET,
       {IMPL(ClearCmosFlagOnExit), EMPTY, EMPTY, IMPL(HookCpuFamilyReadAmdSetup), EMPTY,
        IMPL(SataDisableSettingsPreservation)}},
      {HOOK_AFTER_FORMS_PARSED,
       {IMPL(PageTableApplyFixups), IMPL(DateTimeInstallHandlers), IMPL(HookCpuFamilyAmdSetupA),
        IMPL(HookCpuFamilyAmdSetupB), IMPL(HookCpuFamilyAmdSetupC)}},
  };
  for (const auto &Expected : Rows) {
    UINTN First;
    UINTN Last;
    ASSERT_NE(HookFind(Expected.Id, &First, &Last), 0u);
    EXPECT_EQ(std::vector<UINT64>(gHookTable + First, gHookTable + Last + 1), Expected.Row)
        << std::hex << Expected.Id;
  }
}

TEST_F(HookTableTest, FindGivesTheRowsBounds) {
  UINTN Row = 0;
  for (UINT32 Id = HOOK_FIRST_ID; Id <= HOOK_LAST_ID; Id++) {
    UINTN First = 0;
    UINTN Last = 0;
    EXPECT_EQ(HookFind(Id, &First, &Last), Row + 2) << std::hex << Id;
    EXPECT_EQ(First, Row + 2);
    EXPECT_EQ(Last + 1, First + mRowLengths[Id - HOOK_FIRST_ID]) << std::hex << Id;
    Row += 2 + mRowLengths[Id - HOOK_FIRST_ID];
  }

  UINTN First = 99;
  UINTN Last = 99;
  EXPECT_EQ(HookFind(HOOK_LAST_ID + 1, &First, &Last), 0u);
  EXPECT_EQ(First, 0u);
  EXPECT_EQ(HookFind(HOOK_SHOW_POST_LOGO, nullptr, nullptr), 2u);
  HookSetTable(nullptr);
  EXPECT_EQ(HookFind(HOOK_SHOW_POST_LOGO, &First, &Last), 0u);
  EXPECT_EQ(First, 0u);
}

// A row's end is the next ID word: an address that merely has 0xFFFF in bits
// 16-31 does not end it.
TEST(HookFind, OnlyAnIdWordEndsARow) {
  const UINT64 Table[] = {HOOK_AFTER_SAVE,
                          0x1000,
                          0x00007F12FFFF0040ull,
                          0x2000,
                          HOOK_AFTER_SIGN_ON,
                          0x3000,
                          HOOK_TABLE_END,
                          0x1000,
                          0};
  HookSetTable(Table);
  UINTN First;
  UINTN Last;
  EXPECT_EQ(HookFind(HOOK_AFTER_SAVE, &First, &Last), 2u);
  EXPECT_EQ(Last, 3u);
  EXPECT_EQ(HookFind(HOOK_AFTER_SIGN_ON, &First, &Last), 6u);
  EXPECT_EQ(Last, 5u);
  HookSetTable(nullptr);
}

// Over the hosted firmware: the driver's table runs end to end with the
// routines of later areas in place, and the SATA step before the reset.
class HookFirmwareTest : public support::PlatformTest {
protected:
  // The table's rows are the real routines: they read and write variables.
  support::PlatformOptions Platform() const override {
    return support::PlatformOptions::WithoutHii();
  }
  void TearDown() override {
    // Rows that watch for events for the driver's life.
    PlatformHooksReset();
    HddSecurityCleanup();
    HookSetTable(nullptr);
    PlatformTest::TearDown();
  }
};

TEST_F(HookFirmwareTest, EveryHookPointRunsOverTheDriversTable) {
  HookSetTable(gHookTable);
  for (const HOOK_POINT_CASE &Case : HookPointCases()) {
    Case.Call();
  }
  EXPECT_EQ(HookPostPassword(), 0); // no prompt ran yet
}

// A fake platform SATA driver: device records at the platform's offsets.
struct FAKE_ATA_DEVICE {
  UINT8 Bytes[ATA_DEVICE_NEXT_OFFSET + sizeof(VOID *)] = {};
  void Set(UINT16 Port, UINT8 Flags, UINT16 Features) {
    Bytes[ATA_DEVICE_PORT_OFFSET] = (UINT8)Port;
    Bytes[ATA_DEVICE_PORT_OFFSET + 1] = (UINT8)(Port >> 8);
    Bytes[ATA_DEVICE_FLAGS_OFFSET] = Flags;
    Bytes[ATA_DEVICE_FEATURES_OFFSET] = (UINT8)Features;
    Bytes[ATA_DEVICE_FEATURES_OFFSET + 1] = (UINT8)(Features >> 8);
  }
  void Link(FAKE_ATA_DEVICE *Next) {
    VOID *Pointer = Next;
    memcpy(Bytes + ATA_DEVICE_NEXT_OFFSET, &Pointer, sizeof(Pointer));
  }
};

std::vector<std::pair<VOID *, std::vector<UINT8>>> mCommands;

EFI_STATUS EFIAPI FakeNonDataCommand(VOID *Device, VOID *Command) {
  const UINT8 *Bytes = (const UINT8 *)Command;
  mCommands.push_back({Device, std::vector<UINT8>(Bytes, Bytes + ATA_COMMAND_RECORD_SIZE)});
  return EFI_DEVICE_ERROR; // not looked at
}

TEST_F(HookFirmwareTest, SataStepDisablesSettingsPreservationOnlyWhereItIsOn) {
  mCommands.clear();
  EXPECT_EQ(SataDisableSettingsPreservation(), EFI_NOT_FOUND) << "no ATA bus";
  EXPECT_TRUE(mCommands.empty());

  // Bus 1: on (sent), no port, flag clear, unsupported, already off, on (sent).
  FAKE_ATA_DEVICE Devices[6];
  Devices[0].Set(0, 0x40, 0x0002);
  Devices[1].Set(0xFFFF, 0x40, 0x0002);
  Devices[2].Set(1, 0xBF, 0x0002);
  Devices[3].Set(2, 0x40, 0x00F9);
  Devices[4].Set(3, 0x40, 0x0006);
  Devices[5].Set(4, 0xFF, 0xFFFB);
  for (int At = 0; At < 5; At++) {
    Devices[At].Link(&Devices[At + 1]);
  }
  // Bus 2: one drive with the feature on.
  FAKE_ATA_DEVICE Other;
  Other.Set(0, 0x40, 0x0002);
  VOID *Bus1[24] = {};
  Bus1[ATA_BUS_DEVICE_LIST_FIELD] = &Devices[0];
  Bus1[ATA_BUS_NON_DATA_COMMAND_FIELD] = reinterpret_cast<VOID *>(FakeNonDataCommand);
  VOID *Bus2[24] = {};
  Bus2[ATA_BUS_DEVICE_LIST_FIELD] = &Other;
  Bus2[ATA_BUS_NON_DATA_COMMAND_FIELD] = reinterpret_cast<VOID *>(FakeNonDataCommand);
  EFI_HANDLE Handle1 = nullptr;
  EFI_HANDLE Handle2 = nullptr;
  ASSERT_EQ(
      gBS->InstallProtocolInterface(&Handle1, &gOrnAtaBusProtocolGuid, EFI_NATIVE_INTERFACE, Bus1),
      EFI_SUCCESS);
  ASSERT_EQ(
      gBS->InstallProtocolInterface(&Handle2, &gOrnAtaBusProtocolGuid, EFI_NATIVE_INTERFACE, Bus2),
      EFI_SUCCESS);

  EXPECT_EQ(SataDisableSettingsPreservation(), EFI_SUCCESS);

  std::vector<UINT8> Expected(ATA_COMMAND_RECORD_SIZE, 0);
  Expected[12] = 0x90; // SET FEATURES: disable a SATA feature
  Expected[14] = 6;    // Software Settings Preservation
  Expected[23] = 0xEF; // SET FEATURES
  ASSERT_EQ(mCommands.size(), 3u);
  EXPECT_EQ(mCommands[0].first, &Devices[0]);
  EXPECT_EQ(mCommands[1].first, &Devices[5]);
  EXPECT_EQ(mCommands[2].first, &Other);
  for (const auto &Command : mCommands) {
    EXPECT_EQ(Command.second, Expected);
  }

  EXPECT_EQ(gBS->UninstallProtocolInterface(Handle1, &gOrnAtaBusProtocolGuid, Bus1), EFI_SUCCESS);
  EXPECT_EQ(gBS->UninstallProtocolInterface(Handle2, &gOrnAtaBusProtocolGuid, Bus2), EFI_SUCCESS);
}

} // namespace
