// What a save records: the change list against the values at setup's entry
// (over the board's forms and another driver's), its lines, BiosEventLog built and read back
// with a bound, and the start page's order in FPLayoutOrder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/expr/Condition.h"
#include "engine/expr/Expression.h"
#include "engine/ifr/FormSetLoad.h"
#include "engine/vars/Save.h"
#include "engine/vars/Varstore.h"
#include "frontend/save/ChangeList.h"
#include "frontend/save/EventLog.h"
#include "frontend/save/SaveReset.h"
#include "frontend/save/SaveResetPage.h"
#include "frontend/values/DisplayValues.h"
#include "gui/controls/ControlDescriptor.h"
#include "frontend/nodes/PageRoots.h"
#include "frontend/start/StartLayout.h"
#include "frontend/start/StartPage.h"
#include "frontend/board/BoardInfo.h"
#include "frontend/zo/ZoMode.h"
#include "gui/app/Application.h"
#include "sim/board/PlatformSetup.h"
#include "sim/board/forms/BoardStrings.h"
#include "sim/core/SimCore.h"
#include "tests/engine/ExpressionFixture.h"
#include "tests/engine/ui/UiFixture.h"
#include "tests/support/BoardSetupData.h"

namespace {

using Text = std::u16string;

// Lays the strings out as low byte, then high byte, each followed by a two-byte NUL. With
// LastTerminated false only the final NUL is left off, so {u"a", u"b"} becomes 61 00 00 00 62 00;
// an empty string in the list still adds its own NUL.
std::vector<uint8_t> Utf16Bytes(const std::vector<Text> &Strings, bool LastTerminated = true) {
  std::vector<uint8_t> Out;
  for (size_t I = 0; I < Strings.size(); ++I) {
    for (char16_t C : Strings[I]) {
      Out.push_back((uint8_t)C);
      Out.push_back((uint8_t)(C >> 8));
    }
    if (LastTerminated || I + 1 < Strings.size()) {
      Out.insert(Out.end(), {0, 0});
    }
  }
  return Out;
}

// Copies the rows out so they can be compared after a failure prints them. A null row becomes
// "<null>", since building a string from a null pointer is undefined; the mismatch then shows up
// as a plain failed comparison.
std::vector<Text> RowsOf(const EVENT_LOG_ROWS &Rows) {
  std::vector<Text> Out;
  for (UINTN I = 0; I < Rows.Count; ++I) {
    Out.push_back(Rows.Rows[I] != nullptr ? Text(Rows.Rows[I]) : u"<null>");
  }
  return Out;
}

// The lines are copied, not borrowed, so a result stays valid when the change list is later
// rebuilt or freed.
std::vector<Text> ListLines() {
  std::vector<Text> Out;
  for (UINTN I = 0; I < gChangeList.Count; ++I) {
    Out.push_back(gChangeList.Lines[I]);
  }
  return Out;
}

class SaveRecordsTest : public support::EngineTest {
protected:
  // The change list, the pending log, the entry values and the start layout are globals, so
  // whatever a test leaves in them would reach the next one. The item count is cleared with the
  // layout because it is the length of that array. The base teardown comes last, after the
  // frontend's memory has been given back.
  void TearDown() override {
    FreeStartPage();
    ChangeListFree();
    ChangeListFreePendingLog();
    FreeSetupEntryValues();
    FreeAndNull(&gStartLayout);
    gStartItemCount = 0;
    EngineTest::TearDown();
  }
};

// Four successful adds leave two lines. The repeated Boot Mode line is dropped without an error,
// and the two long prompts fill the whole buffer with x, so their differing values lie past the
// cut and the second counts as a duplicate. One character of CHANGE_LINE_CHARS goes to the NUL.
TEST_F(SaveRecordsTest, ChangeLinesAreCutToTheirBufferAndListedOnce) {
  ASSERT_EQ(ChangeListAdd(u"Boot Mode", u"UEFI", u"Legacy"), EFI_SUCCESS);
  ASSERT_EQ(ChangeListAdd(u"Boot Mode", u"UEFI", u"Legacy"), EFI_SUCCESS);
  const Text Long(150, u'x');
  ASSERT_EQ(ChangeListAdd(Long.c_str(), u"1", u"2"), EFI_SUCCESS);
  // Two long lines that differ only past the cut are one line once cut.
  ASSERT_EQ(ChangeListAdd(Long.c_str(), u"1", u"3"), EFI_SUCCESS);
  EXPECT_EQ(ListLines(),
            (std::vector<Text>{u"Boot Mode [UEFI]->[Legacy]", Text(CHANGE_LINE_CHARS - 1, u'x')}));
  // A null prompt is refused before anything is added, so the count below is still 2.
  EXPECT_EQ(ChangeListAdd(nullptr, u"a", u"b"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gChangeList.Count, 2u);
}

// 300 lines exceed what an 8-bit count can hold. Each prompt must be unique, because a repeated
// line is not added: the first letter is I % 26 and the second I / 26, so 0 gives "Setting Aa", 27
// gives "Setting Bb" and 299 gives "Setting Nl".
TEST_F(SaveRecordsTest, MoreThan255LinesAreAllKeptLoggedAndListed) {
  for (int I = 0; I < 300; ++I) {
    Text Prompt =
        u"Setting " + Text(1, (char16_t)(u'A' + I % 26)) + Text(1, (char16_t)(u'a' + I / 26));
    ASSERT_EQ(ChangeListAdd(Prompt.c_str(), u"0", u"1"), EFI_SUCCESS);
  }
  ASSERT_EQ(gChangeList.Count, 300u);
  VOID *Image = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(
      EventLogBuild(u"[2026/12/28 11:00:00]", gChangeList.Lines, gChangeList.Count, &Image, &Size),
      EFI_SUCCESS);
  EVENT_LOG_ROWS Rows = {};
  ASSERT_EQ(EventLogSplit(Image, Size, &Rows), EFI_SUCCESS);
  EXPECT_EQ(Rows.Count, 301u);
  EXPECT_EQ(Text(Rows.Rows[300]), Text(gChangeList.Lines[299]));
  EventLogFreeRows(&Rows);

  // Stored, the Last modified list row offers every row to its list box.
  ASSERT_EQ(EventLogWrite(Image, Size), EFI_SUCCESS);
  // The built image is gone before the list row is asked for its options, so they cannot come from
  // this buffer.
  FreeAndNull(&Image);
  // Record, binding and node are put together by hand on the stack instead of building a page.
  // RecordForm has to agree with what Data points at, here a ROW_RECORD_EX, as the record is
  // reached only through an untyped pointer.
  ROW_RECORD_EX Record = {};
  Record.ListHandler = OnLastModifiedList;
  NodeBinding Binding = {};
  Binding.Origin = NODE_ORIGIN_FRONTEND;
  Binding.Kind = 0x1001E;
  Binding.Data = &Record;
  Binding.RecordForm = PAGE_RECORD_ROW_EX;
  LayoutNode Row = {};
  Row.Binding = &Binding;
  Row.EditKind = EDIT_KIND_OPTION_LIST;
  auto *List = static_cast<OPTION_LIST_DESCRIPTOR *>(NodeBuildControlDescriptor(&Row));
  ASSERT_NE(List, nullptr);
  ASSERT_EQ(List->Count, 301u);
  OPTION_ENTRY *Entries = OptionEntries(List);
  ASSERT_NE(Entries[300].Text, nullptr);
  EXPECT_EQ(Text(Entries[300].Text), Text(gChangeList.Lines[299]));
  // The option texts are separate allocations and are freed while the descriptor still exists,
  // because Entries was obtained from it and must not be used once it is released.
  for (UINTN I = 0; I < List->Count; I++) {
    FreeAndNull(&Entries[I].Text);
  }
  ReleaseControlDescriptor(EDIT_KIND_OPTION_LIST, List);
  RowRecordFreeTexts(&Record);
}

// The failure is armed only after the first line is in, so it hits the second add. That add must
// report it and leave neither a half-made line nor a changed count behind.
TEST_F(SaveRecordsTest, AllocationFailureLeavesTheListAsItWas) {
  ASSERT_EQ(ChangeListAdd(u"A", u"0", u"1"), EFI_SUCCESS);
  sim::FailAllocation(1);
  EXPECT_EQ(ChangeListAdd(u"B", u"0", u"1"), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(ListLines(), (std::vector<Text>{u"A [0]->[1]"}));
}

// Month, day and time are padded to two digits and the year is printed in full, which gives 21
// characters. Without a time the year is padded to two digits as well, so that stamp is only 19
// characters long; code that reads stamps cannot rely on one fixed length.
TEST_F(SaveRecordsTest, StampPrintsEveryDigitOfTheYear) {
  EFI_TIME Time = {};
  Time.Year = 2024;
  Time.Month = 3;
  Time.Day = 9;
  Time.Hour = 14;
  Time.Minute = 5;
  Time.Second = 7;
  CHAR16 Stamp[EVENT_LOG_STAMP_CHARS];
  EventLogFormatStamp(&Time, Stamp);
  EXPECT_EQ(Text(Stamp), u"[2024/03/09 14:05:07]");
  EventLogFormatStamp(nullptr, Stamp);
  EXPECT_EQ(Text(Stamp), u"[00/00/00 00:00:00]");
}

// The size alone bounds the reader. A last string without a NUL still counts as a row, an empty
// string between two others is kept as a row of its own, and data too short for one character
// gives no rows but still succeeds.
TEST_F(SaveRecordsTest, LogReaderStopsAtTheDataEnd) {
  struct {
    const char *Name;
    std::vector<uint8_t> Data;
    std::vector<Text> Rows;
  } const Cases[] = {
      {"stamp and three changes",
       Utf16Bytes({u"[stamp]", u"A [0]->[1]", u"B [x]->[y]", u"C [1]->[2]"}),
       {u"[stamp]", u"A [0]->[1]", u"B [x]->[y]", u"C [1]->[2]"}},
      {"last string without NUL",
       Utf16Bytes({u"[stamp]", u"A [0]->[1]"}, false),
       {u"[stamp]", u"A [0]->[1]"}},
      {"odd size",
       [] {
         // "[stamp]" with its NUL takes 16 bytes and "AB" takes 4, so the extra byte makes 21.
         // That byte is half a character: it must be dropped, neither joined to the last row nor
         // completed by reading one byte further.
         auto D = Utf16Bytes({u"[stamp]", u"AB"}, false);
         D.push_back('C');
         return D;
       }(),
       {u"[stamp]", u"AB"}},
      {"one byte", {0x41}, {}},
      {"empty", {}, {}},
      {"an empty string between two", Utf16Bytes({u"a", u"", u"b"}), {u"a", u"", u"b"}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    // An exact-size heap block: a read past the end trips the address sanitizer.
    std::unique_ptr<uint8_t[]> Exact(new uint8_t[C.Data.size() + (C.Data.empty() ? 1 : 0)]);
    std::copy(C.Data.begin(), C.Data.end(), Exact.get());
    EVENT_LOG_ROWS Rows = {};
    ASSERT_EQ(EventLogSplit(Exact.get(), C.Data.size(), &Rows), EFI_SUCCESS);
    EXPECT_EQ(RowsOf(Rows), C.Rows);
    EventLogFreeRows(&Rows);
  }
  // Null data with a size other than 0 is an error, unlike the empty case above, which passes a
  // real pointer with size 0.
  EVENT_LOG_ROWS Rows = {};
  EXPECT_EQ(EventLogSplit(nullptr, 4, &Rows), EFI_INVALID_PARAMETER);
}

// A log that was never written is not an error: the read succeeds with no rows, and the same Rows
// can be filled by the next read.
TEST_F(SaveRecordsTest, StoredLogIsReadBackAcrossAWrite) {
  EVENT_LOG_ROWS Rows = {};
  ASSERT_EQ(EventLogRead(&Rows), EFI_SUCCESS);
  EXPECT_EQ(Rows.Count, 0u);
  // The variable is written without a final NUL, so the read has to take the end of the last row
  // from the variable's size.
  Put(u"BiosEventLog", gOrnEventLogVariableGuid, Utf16Bytes({u"[stamp]", u"A [0]->[1]"}, false));
  ASSERT_EQ(EventLogRead(&Rows), EFI_SUCCESS);
  EXPECT_EQ(RowsOf(Rows), (std::vector<Text>{u"[stamp]", u"A [0]->[1]"}));
  EventLogFreeRows(&Rows);
}

// A stored order counts only if it is exactly ten bytes holding each of 5 to 9 once, as 16-bit
// values with the low byte first. Anything else falls back to the default as a whole; no part of a
// bad order is used. The high-byte case stores 0x0109, which would pass for 9 if only the low byte
// were looked at.
TEST_F(SaveRecordsTest, StoredLayoutIsUsedOnlyWhenItOrdersTheFiveItems) {
  const std::vector<UINT16> Default = {5, 6, 7, 8, 9};
  struct {
    const char *Name;
    std::vector<uint8_t> Stored; ///< empty: no variable
    std::vector<UINT16> Layout;
  } const Cases[] = {
      {"missing", {}, Default},
      {"reversed", {9, 0, 8, 0, 7, 0, 6, 0, 5, 0}, {9, 8, 7, 6, 5}},
      {"the container's own row first", {2, 0, 9, 0, 8, 0, 7, 0, 6, 0}, Default},
      {"short", {9, 0, 8, 0, 7, 0, 6, 0}, Default},
      {"long", {9, 0, 8, 0, 7, 0, 6, 0, 5, 0, 5, 0}, Default},
      {"odd size", {9, 0, 8, 0, 7, 0, 6, 0, 5}, Default},
      {"an item twice", {9, 0, 9, 0, 7, 0, 6, 0, 5, 0}, Default},
      {"past the last item", {10, 0, 8, 0, 7, 0, 6, 0, 5, 0}, Default},
      {"high byte set", {9, 1, 8, 0, 7, 0, 6, 0, 5, 0}, Default},
  };
  for (const auto &C : Cases) {
    // Deleting the variable first, by setting it with size 0, keeps one case's bytes from standing
    // in for the next, above all where a case stores nothing. The result is ignored because there
    // may be nothing to delete.
    SCOPED_TRACE(C.Name);
    (void)gRT->SetVariable(const_cast<CHAR16 *>(u"FPLayoutOrder"), &gOrnStartLayoutVariableGuid, 0,
                           0, nullptr);
    if (!C.Stored.empty()) {
      Put(u"FPLayoutOrder", gOrnStartLayoutVariableGuid, C.Stored);
    }
    // Each load has to replace the layout left by the case before it, since nothing frees
    // gStartLayout between cases.
    ASSERT_EQ(StartLayoutLoad(), EFI_SUCCESS);
    ASSERT_EQ(gStartItemCount, START_ITEM_COUNT);
    EXPECT_EQ(std::vector<UINT16>(gStartLayout, gStartLayout + gStartItemCount), C.Layout);
  }
}

// The default 5, 6, 7, 8, 9 with its ends changed becomes 9, 6, 7, 8, 5, written as 16-bit values
// with the low byte first. Saving also gives up the layout in memory, so a caller that still needs
// the order must load it again.
TEST_F(SaveRecordsTest, LayoutIsWrittenOnSaveAndDropped) {
  ASSERT_EQ(StartLayoutLoad(), EFI_SUCCESS);
  gStartLayout[0] = 9;
  gStartLayout[4] = 5;
  SaveStartPageLayout();
  EXPECT_EQ(gStartLayout, nullptr);
  EXPECT_EQ(gStartItemCount, 0);
  std::vector<uint8_t> Data;
  ASSERT_TRUE(sim::GetVariableData(u"FPLayoutOrder", gOrnStartLayoutVariableGuid, &Data));
  EXPECT_EQ(Data, (std::vector<uint8_t>{9, 0, 6, 0, 7, 0, 8, 0, 5, 0}));
  // Nothing to write: the variable stays.
  SaveStartPageLayout();
  ASSERT_TRUE(sim::GetVariableData(u"FPLayoutOrder", gOrnStartLayoutVariableGuid, &Data));
  EXPECT_EQ(Data.size(), 10u);
}

/// The local ids of the start page's tiles, in the container's order.
std::vector<UINT32> TileOrder() {
  std::vector<UINT32> Out;
  for (LayoutNode *Tile = gStartPage->FirstChild; Tile != nullptr; Tile = Tile->NextSibling) {
    // Only the children of the row with local id 42 are collected; the page's other rows are
    // passed over.
    if (Tile->LocalId != 42) {
      continue;
    }
    for (LayoutNode *Item = Tile->FirstChild; Item != nullptr; Item = Item->NextSibling) {
      Out.push_back(Item->LocalId);
    }
  }
  return Out;
}

// Layout value n shows up as the tile with local id n + 40, so 5 is 45 and 9 is 49. Every build
// reads the variable again and replaces the earlier page, with no free in between. The last order
// names 9 twice and is refused, which gives the default order back.
TEST_F(SaveRecordsTest, StartPageAttachesEachTileOnceInTheStoredOrder) {
  ASSERT_EQ(BuildStartPage(), EFI_SUCCESS);
  ASSERT_NE(gStartPage, nullptr);
  EXPECT_EQ(gStartPage->Binding->Kind, 0x10037u);
  EXPECT_EQ(TileOrder(), (std::vector<UINT32>{45, 46, 47, 48, 49}));
  Put(u"FPLayoutOrder", gOrnStartLayoutVariableGuid, {9, 0, 8, 0, 7, 0, 6, 0, 5, 0});
  ASSERT_EQ(BuildStartPage(), EFI_SUCCESS);
  EXPECT_EQ(TileOrder(), (std::vector<UINT32>{49, 48, 47, 46, 45})) << "BBS Menu first";
  EXPECT_EQ(gStartItemCount, 5) << "a second build in one boot";
  Put(u"FPLayoutOrder", gOrnStartLayoutVariableGuid, {9, 0, 9, 0, 7, 0, 6, 0, 5, 0});
  ASSERT_EQ(BuildStartPage(), EFI_SUCCESS);
  EXPECT_EQ(TileOrder(), (std::vector<UINT32>{45, 46, 47, 48, 49})) << "no tile attached twice";
}

// The swap makes an order that exists only in memory. Leaving through the exit handler asks the
// application to quit but must not store that order, so the variable still does not exist at the
// end.
TEST_F(SaveRecordsTest, ExitTileLeavesWithoutWritingTheOrder) {
  ASSERT_EQ(BuildStartPage(), EFI_SUCCESS);
  std::swap(gStartLayout[0], gStartLayout[1]);
  CApplication::GetInstance()->quit = FALSE;
  OnStartPageExit(gStartPage->Binding, nullptr);
  EXPECT_TRUE(CApplication::GetInstance()->quit);
  // The application object is shared by all tests, so the quit request is taken back before the
  // next one runs.
  CApplication::GetInstance()->quit = FALSE;
  FreeStartPage();
  std::vector<uint8_t> Data;
  EXPECT_FALSE(sim::GetVariableData(u"FPLayoutOrder", gOrnStartLayoutVariableGuid, &Data));
}

} // namespace

namespace engine_test {
namespace {

// The tests find the two questions by these prompt string ids, so the numbers must match the
// board's setup data; if they don't, Find returns null.
constexpr UINT16 kStrFclk = 1872;
constexpr UINT16 kStrDramFrequency = 2006;

/// The change list over the board's own forms and variables.
class BoardChangeListTest : public UiTest {
protected:
  // The board's data comes first, then the form sets, then the variable cache that the tests
  // change. The loader reports problems through fatal assertions, which only leave the loader
  // itself; the wrapper makes SetUp stop as well. Blob is a member so that its bytes outlive
  // SetUp.
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(LoadBoardSetupData(&Blob));
    ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
    ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
  }
  // The save services go first: a test's table is a local that no longer exists by now. The change
  // list, pending log and entry copy are freed before the cache and the setup data they were made
  // from.
  void TearDown() override {
    SaveSetServices(nullptr);
    FreeAndNull(&gStartLayout);
    gStartItemCount = 0;
    ChangeListFree();
    ChangeListFreePendingLog();
    FreeSetupEntryValues();
    ExprStacksFree();
    VarCacheFree();
    VarCacheFreeNvramCopy();
    FormSetLoadCleanup();
    SetupDataFree();
    gPageArea = nullptr;
    UiTest::TearDown();
  }
  // Searches every page in table order and returns the first control whose opcode carries this
  // prompt, or null. A page record can be null, which the inner loop's condition skips. Opcode is
  // held as an integer and has to go through UINTN to become a pointer.
  static CONTROL_INFO *Find(UINT16 Prompt) {
    for (UINT32 I = 0; I < PageTableGetCount(); I++) {
      PAGE_INFO *P = PageTableGetRecord(I);
      for (UINT32 C = 0; P != nullptr && C < P->ControlCount; C++) {
        CONTROL_INFO *Info = PageGetControl(P, C);
        if (IfrGetPromptId(reinterpret_cast<const UINT8 *>((UINTN)Info->Opcode)) == Prompt) {
          return Info;
        }
      }
    }
    return nullptr;
  }
  // Writes one byte at the question's offset in the cache; the stored variable changes only with a
  // save. It therefore suits one-byte questions only, and Value is the raw stored value, not an
  // option's position. Its assertions leave just this function, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  static void Set(UINT16 Prompt, UINT8 Value) {
    CONTROL_INFO *Info = Find(Prompt);
    ASSERT_NE(Info, nullptr);
    const UINT8 *Op = reinterpret_cast<const UINT8 *>((UINTN)Info->Opcode);
    ASSERT_EQ(VarCacheSetValue(Info->VariableIndex, IfrGetVarOffset(Op), 1, &Value), EFI_SUCCESS);
  }
  std::vector<uint8_t> Blob;
};

// The entry copy must be taken before the values are set, because a line is the difference between
// that copy and the cache. Lines show option texts instead of raw values: 20 reads as 2000 MHz and
// 4 as DDR5-6000.
TEST_F(BoardChangeListTest, TwoChangedSettingsGiveTwoLinesAndAStampedLog) {
  ASSERT_EQ(TakeSetupEntryValues(), EFI_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(Set(kStrFclk, 20));
  ASSERT_NO_FATAL_FAILURE(Set(kStrDramFrequency, 4));
  ASSERT_EQ(BuildChangeRecords(), EFI_SUCCESS);
  const std::vector<Text> Lines = {u"Infinity Fabric Frequency [Auto]->[2000 MHz]",
                                   u"DRAM Frequency [Auto]->[DDR5-6000]"};
  EXPECT_EQ(ListLines(), Lines);
  EVENT_LOG_ROWS Rows = {};
  ASSERT_EQ(EventLogSplit(gPendingEventLog, gPendingEventLogSize, &Rows), EFI_SUCCESS);
  ASSERT_EQ(Rows.Count, 3u);
  // With a four-digit year the stamp is two brackets, ten characters of date, a space and eight of
  // time, 21 in all.
  EXPECT_EQ(Text(Rows.Rows[0]).size(), 21u);
  EXPECT_EQ(Rows.Rows[0][0], u'[');
  EXPECT_EQ(Text(Rows.Rows[1]), Lines[0]);
  EventLogFreeRows(&Rows);
  // A second fill after more changes holds only the current differences.
  ASSERT_NO_FATAL_FAILURE(Set(kStrDramFrequency, 0));
  // The list is rebuilt, not added to: DRAM Frequency is back at its entry value, so its earlier
  // line must go and only the first stays.
  ASSERT_EQ(BuildChangeRecords(), EFI_SUCCESS);
  EXPECT_EQ(ListLines(), std::vector<Text>{Lines[0]});
}

// What counts is the net difference from the entry copy, not how often a value was set. The 18 set
// before the copy is the starting point, so going to 21 and back to 18 leaves nothing to list.
TEST_F(BoardChangeListTest, ChangedBackOrBeforeTheEntryCopyGivesNoLine) {
  // Changes before setup's entry are part of the values it began with.
  ASSERT_NO_FATAL_FAILURE(Set(kStrFclk, 18));
  ASSERT_EQ(TakeSetupEntryValues(), EFI_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(Set(kStrFclk, 21));
  ASSERT_NO_FATAL_FAILURE(Set(kStrFclk, 18));
  // A second entry keeps the first copy.
  ASSERT_EQ(TakeSetupEntryValues(), EFI_SUCCESS);
  ASSERT_EQ(BuildChangeRecords(), EFI_SUCCESS);
  EXPECT_TRUE(ListLines().empty());
  // Without lines no log is built at all, not even one holding just a stamp.
  EXPECT_EQ(gPendingEventLog, nullptr);
  EXPECT_EQ(gPendingEventLogSize, 0u);
}

// The service hook takes no arguments, so the test steers its answer through this variable.
bool gNoSubmit = false;
BOOLEAN NoSubmitHolds() {
  return gNoSubmit;
}

// The log and the tile order may be stored only once the settings are, or the log would list
// changes that never took effect. The first commit is refused and must leave all three variables
// as they were; the second goes through and writes all three.
TEST_F(BoardChangeListTest, SaveResetWritesTheLogAndLayoutOnlyAfterTheSave) {
  SAVE_SERVICES Services = {};
  Services.FormsCheckNoSubmit = NoSubmitHolds;
  SaveSetServices(&Services);
  ASSERT_EQ(TakeSetupEntryValues(), EFI_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(Set(kStrFclk, 20));
  ASSERT_NO_FATAL_FAILURE(Set(kStrDramFrequency, 4));
  ASSERT_EQ(StartLayoutLoad(), EFI_SUCCESS);
  std::swap(gStartLayout[0], gStartLayout[4]);
  std::vector<uint8_t> Setup;
  ASSERT_TRUE(sim::GetVariableData(u"Setup", sim::kSetupVariableGuid, &Setup));
  std::vector<uint8_t> Data;

  gNoSubmit = true;
  EXPECT_EQ(SaveResetCommit(), EFI_ACCESS_DENIED);
  EXPECT_FALSE(sim::GetVariableData(u"BiosEventLog", gOrnEventLogVariableGuid, &Data));
  EXPECT_FALSE(sim::GetVariableData(u"FPLayoutOrder", gOrnStartLayoutVariableGuid, &Data));
  ASSERT_TRUE(sim::GetVariableData(u"Setup", sim::kSetupVariableGuid, &Data));
  EXPECT_EQ(Data, Setup) << "the refused save wrote a setting";
  ASSERT_NE(gStartLayout, nullptr) << "the new order is kept for the next try";

  // Nothing is set again before the retry: the changed values are still in the cache and the
  // swapped order is still in gStartLayout, so both have to survive the refusal.
  gNoSubmit = false;
  ASSERT_EQ(SaveResetCommit(), EFI_SUCCESS);
  ASSERT_TRUE(sim::GetVariableData(u"BiosEventLog", gOrnEventLogVariableGuid, &Data));
  EVENT_LOG_ROWS Rows = {};
  ASSERT_EQ(EventLogSplit(Data.data(), Data.size(), &Rows), EFI_SUCCESS);
  EXPECT_EQ(Rows.Count, 3u);
  EventLogFreeRows(&Rows);
  ASSERT_TRUE(sim::GetVariableData(u"FPLayoutOrder", gOrnStartLayoutVariableGuid, &Data));
  EXPECT_EQ(Data, (std::vector<uint8_t>{9, 0, 6, 0, 7, 0, 8, 0, 5, 0}));
  ASSERT_TRUE(sim::GetVariableData(u"Setup", sim::kSetupVariableGuid, &Data));
  EXPECT_NE(Data, Setup);
}

// No change means no new log, so the commit succeeds without touching the stored one. Writing an
// empty log here would wipe the record of the last real change.
TEST_F(BoardChangeListTest, SaveResetWithNothingChangedWritesNoLog) {
  ASSERT_EQ(TakeSetupEntryValues(), EFI_SUCCESS);
  Put(u"BiosEventLog", gOrnEventLogVariableGuid, Utf16Bytes({u"[old]", u"A [0]->[1]"}));
  ASSERT_EQ(SaveResetCommit(), EFI_SUCCESS);
  std::vector<uint8_t> Data;
  ASSERT_TRUE(sim::GetVariableData(u"BiosEventLog", gOrnEventLogVariableGuid, &Data));
  EXPECT_EQ(Data, Utf16Bytes({u"[old]", u"A [0]->[1]"})) << "the last log with changes stays";
}

// ZO Mode's tuning choice lands in the cache through the board's service; a
// stand-in that moves FCLK shows whether the hand-over ran before the list
// and the save.
UINT8 gHandedChoice = 0xFF;
// Keeps the choice it was handed, where 0xFF stands for "not called", and sets FCLK to 20 whatever
// the choice is. The search is written out again because Find is a protected member of the
// fixture, out of reach for a plain function.
EFI_STATUS FclkFromChoice(UINT8 Choice) {
  gHandedChoice = Choice;
  CONTROL_INFO *Info = nullptr;
  for (UINT32 I = 0; I < PageTableGetCount() && Info == nullptr; I++) {
    PAGE_INFO *P = PageTableGetRecord(I);
    for (UINT32 C = 0; P != nullptr && C < P->ControlCount && Info == nullptr; C++) {
      CONTROL_INFO *Each = PageGetControl(P, C);
      if (IfrGetPromptId(reinterpret_cast<const UINT8 *>((UINTN)Each->Opcode)) == kStrFclk) {
        Info = Each;
      }
    }
  }
  if (Info == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINT8 Value = 20;
  const UINT8 *Op = reinterpret_cast<const UINT8 *>((UINTN)Info->Opcode);
  return VarCacheSetValue(Info->VariableIndex, IfrGetVarOffset(Op), 1, &Value);
}

// The tuning choice is 2 during both commits and only gMainPage differs, so the page alone decides
// whether the choice is handed over. The first commit changes no setting, which is why the Setup
// bytes read at the start can still be compared after the second.
TEST_F(BoardChangeListTest, SaveResetHandsZoModesChoicesOverOnlyFromZoMode) {
  const BOARD_INFO_OPS Saved = BoardInfoOps;
  BoardInfoOps.SetMemoryProfileChoice = FclkFromChoice;
  LayoutNode ZoRoot = {};
  LayoutNode AdvancedRoot = {};
  gZoPage = &ZoRoot;
  gTuningChoice = 2;
  std::vector<uint8_t> Setup;
  ASSERT_TRUE(sim::GetVariableData(u"Setup", sim::kSetupVariableGuid, &Setup));
  ASSERT_EQ(TakeSetupEntryValues(), EFI_SUCCESS);

  gMainPage = &AdvancedRoot;
  gHandedChoice = 0xFF;
  EXPECT_EQ(SaveResetCommit(), EFI_SUCCESS);
  EXPECT_EQ(gHandedChoice, 0xFF) << "Advanced Mode's save applies no tuning choice";
  EXPECT_TRUE(ListLines().empty());

  // With gMainPage and gZoPage on the same node the choice is handed over. The value it sets must
  // already be in the cache when the list is built, or the save would store a change the log does
  // not mention.
  gMainPage = &ZoRoot;
  EXPECT_EQ(SaveResetCommit(), EFI_SUCCESS);
  EXPECT_EQ(gHandedChoice, 2);
  ASSERT_EQ(ListLines().size(), 1u) << "the tuning's change is in the list";
  std::vector<uint8_t> Data;
  ASSERT_TRUE(sim::GetVariableData(u"BiosEventLog", gOrnEventLogVariableGuid, &Data));
  ASSERT_TRUE(sim::GetVariableData(u"Setup", sim::kSetupVariableGuid, &Data));
  EXPECT_NE(Data, Setup) << "and the save wrote it";

  // Both page pointers refer to nodes on this function's stack, so they are cleared before it
  // returns, and the board's own operations are put back for later tests.
  gMainPage = nullptr;
  gZoPage = nullptr;
  gTuningChoice = 0;
  BoardInfoOps = Saved;
}

// The check is looked for on the lock's own page and evaluated twice. Changing the lock in the
// cache is enough to turn the result from shown to no-submit; no save is needed in between.
TEST_F(BoardChangeListTest, TheExitPagesSaveLockChecksNoSubmitWhileOn) {
  CONTROL_INFO *Lock = Find(STR_EXIT_SAVE_LOCK);
  ASSERT_NE(Lock, nullptr);
  CONTROL_INFO *Check = nullptr;
  PAGE_INFO *Page = PageTableGetRecord(Lock->PageIndex);
  for (UINT32 C = 0; Page != nullptr && C < Page->ControlCount; C++) {
    CONTROL_INFO *Each = PageGetControl(Page, C);
    // Only the low 12 bits are compared, so bits set above them do not hide a match.
    if ((Each->ControlType & 0x0FFF) == CONTROL_TYPE_NO_SUBMIT) {
      Check = Each;
    }
  }
  ASSERT_NE(Check, nullptr) << "the lock's no-submit check";
  EXPECT_EQ(ControlEvalConditions(Check), CONDITION_SHOWN);
  ASSERT_NO_FATAL_FAILURE(Set(STR_EXIT_SAVE_LOCK, 1));
  EXPECT_EQ(ControlEvalConditions(Check), CONDITION_NO_SUBMIT);
}

} // namespace
} // namespace engine_test

namespace engine_test {
namespace {

/// The change list over a form set of another driver (the way OVMF's iSCSI
/// form reaches setup): its changes are saved with the board's, so they are
/// listed too, whatever its form ids.
class DriverFormSetChangeListTest : public LogicTest {
protected:
  // The frontend's records are freed before the base class takes down the tables and variables
  // they were built over.
  void TearDown() override {
    ChangeListFree();
    ChangeListFreePendingLog();
    FreeSetupEntryValues();
    LogicTest::TearDown();
  }
  // The forms below refer to their texts by number, and the number is known only once the text has
  // been stored, so the returned id is what goes into the form source.
  EFI_STRING_ID Store(const char16_t *Text) {
    return HiiStoreStringAllLanguages(sim::PlatformSetupHiiHandle(), 0, Text);
  }
};

TEST_F(DriverFormSetChangeListTest, ItsChangedQuestionsAreListedOnEveryForm) {
  const EFI_STRING_ID Prompt = Store(u"Initiator Mode");
  const EFI_STRING_ID Name = Store(u"Initiator Name");
  const EFI_STRING_ID Off = Store(u"Off");
  const EFI_STRING_ID On = Store(u"On");
  auto Id = [](EFI_STRING_ID S) { return std::to_string(S); };
  // 0x2762 is a form the board's own form sets leave out of the list.
  AddTestForms(R"(
  form formid = 0x2762, title = 1;
    oneof varid = LogicVars.B, questionid = 5, prompt = )" +
               Id(Prompt) + R"(, help = 3,
      option text = )" +
               Id(Off) + R"(, value = 0, flags = DEFAULT;
      option text = )" +
               Id(On) + R"(, value = 1;
    endoneof;
    string varid = LogicVars.Str, questionid = 3, prompt = )" +
               Id(Name) + R"(, help = 3, minsize = 1, maxsize = 7,
    endstring;
  endform;
)");
  LoadTables();
  ASSERT_EQ(TakeSetupEntryValues(), EFI_SUCCESS);
  PAGE_INFO *Page = PageOfForm(0x2762);
  ASSERT_NE(Page, nullptr);
  // Both questions belong to the same varstore, so the first control's index serves for both
  // writes: offset 1 is the Off/On choice and offset 16 the string.
  const UINT32 Variable = PageGetControl(Page, 0)->VariableIndex;
  UINT8 One = 1;
  ASSERT_EQ(VarCacheSetValue(Variable, 1, 1, &One), EFI_SUCCESS);
  // Four characters with the NUL, eight bytes in all. The string was empty at entry, which is why
  // its old value is listed as [].
  const CHAR16 Typed[] = u"iqn";
  ASSERT_EQ(VarCacheSetValue(Variable, 16, sizeof(Typed), Typed), EFI_SUCCESS);
  ASSERT_EQ(BuildChangeRecords(), EFI_SUCCESS);
  EXPECT_EQ(ListLines(), (std::vector<std::u16string>{u"Initiator Mode [Off]->[On]",
                                                      u"Initiator Name []->[iqn]"}));
  EXPECT_NE(gPendingEventLog, nullptr);

  // A varstore the entry copy does not reach has nothing to compare with:
  // listing it against zeros would show settings nobody touched.
  const UINTN Taken = gSetupEntryValueCount;
  // With the count equal to this varstore's index, the entry copy covers indexes 0 to Variable - 1
  // and stops just short of it.
  gSetupEntryValueCount = Variable;
  // The status is checked only after the count is back, because a failed assertion returns at once
  // and teardown would then free the entry values with the shortened count.
  EFI_STATUS Status = BuildChangeRecords();
  gSetupEntryValueCount = Taken;
  ASSERT_EQ(Status, EFI_SUCCESS);
  EXPECT_TRUE(ListLines().empty());
}

} // namespace
} // namespace engine_test
