// The ZO Mode page's model without a screen: its tree and records, the
// memory-profile combo by availability, the tuning cycle, the monitor round,
// the boot priority list and its hand-over; and the fan-curve mapping the
// page shares with R-Fan Control.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/HiiHelpers.h"
#include "engine/vars/VariableCache.h"
#include "frontend/dialog/DialogPage.h"
#include "frontend/nodes/PageRoots.h"
#include "frontend/popup/SetupPopups.h"
#include "frontend/rfan/FanChartMap.h"
#include "frontend/rfan/RFanPage.h"
#include "frontend/values/DisplayValues.h"
#include "frontend/zo/ZoMode.h"
#include "gui/controls/ControlDescriptor.h"
#include "platform/uefi/Protocol/MemoryProfile.h"
#include "sim/hii/PackageBuilder.h"
#include "tests/frontend/BoardFixture.h"

namespace {

using board_test::BoardTest;
using board_test::kSetupIndex;

// AddVariables registers BootOrder under this index, and CachedOrder and the page fixture's SetUp
// read the same slot of gVariableCache, so no other variable of the fixture may use 7.
constexpr uint32_t kBootOrderIndex = 7;

// Counts the template rows in use. A LocalId of 0 marks an empty row, so the result can be smaller
// than Count.
UINT32 LiveRows(const NodeTemplate *Rows, UINT32 Count) {
  UINT32 Live = 0;
  for (UINT32 Row = 0; Row < Count; Row++) {
    Live += Rows[Row].LocalId != 0 ? 1 : 0;
  }
  return Live;
}

// Reads the option numbers back from the nodes themselves, in sibling order, so a test sees what
// the list would show and not what the pending order holds. With no page, no list node or no items
// it returns an empty vector.
std::vector<UINT64> BootItems() {
  std::vector<UINT64> Numbers;
  LayoutNode *List = gZoPage != nullptr ? NodeFindById(gZoPage, ZO_ID_BOOT_LIST) : nullptr;
  for (LayoutNode *Item = List != nullptr ? List->FirstChild : nullptr; Item != nullptr;
       Item = Item->NextSibling) {
    // Each child of the boot list must carry a binding whose Data is a ZO_BOOT_ITEM_RECORD; the
    // cast is not checked.
    Numbers.push_back(static_cast<ZO_BOOT_ITEM_RECORD *>(Item->Binding->Data)->OptionNumber);
  }
  return Numbers;
}

/// The board fixture with a BootOrder (variable index 7) and a boot option list of the test's.
class ZoModeTest : public BoardTest {
protected:
  void SetUp() override {
    BoardTest::SetUp();
    // A fatal assertion returns from the function it stands in and no further, so a failed base
    // SetUp has to be noticed here before its services are used.
    if (HasFatalFailure()) {
      return;
    }
    for (const auto &Option : Options) {
      Boot.push_back(
          BOOT_OPTION{Option.first, Option.second, nullptr, nullptr, nullptr, 0, 0, 0, nullptr});
    }
    // The global borrows the vector's storage. Boot must not grow after this point, or
    // gBootOptions would point at freed memory.
    gBootOptions = Boot.data();
    gBootOptionCount = Boot.size();
    BoardInfoInit();
    // The texts the memory-profile combo lists.
    const std::map<uint16_t, std::u16string> Strings = {
        {ZO_STR_PROFILE_1, u"Profile#1"},
        {ZO_STR_PROFILE_2, u"Profile#2"},
        {ZO_STR_PROFILE_DISABLED, u"Disabled"},
    };
    const EFI_GUID Guid = {0x20ECD7E1, 4, 1, {4, 1, 0, 0, 0, 0, 0, 2}};
    // The combo gets its texts by string id from the handle stored below, so the package has to be
    // registered before a test builds a descriptor for the combo.
    std::vector<uint8_t> List =
        sim::BuildPackageList(Guid, {sim::BuildStringPackage("en-US", Strings)});
    EFI_HII_DATABASE_PROTOCOL *Db = nullptr;
    ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Db), EFI_SUCCESS);
    ASSERT_EQ(Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr,
                                 &gEngineHiiHandle),
              EFI_SUCCESS);
  }

  // Undoes SetUp from the derived side first: the page and the pending order are released while
  // the base fixture is still up. The borrowed boot options are only forgotten, since the Boot
  // vector owns them, and clearing the globals keeps one test's state out of the next.
  void TearDown() override {
    ReleaseZoModePage();
    FreeAndNull(&gPendingBootOrder);
    gPendingBootOrderSize = 0;
    gBootOptions = nullptr;
    gBootOptionCount = 0;
    gEngineHiiHandle = nullptr;
    BoardTest::TearDown();
  }

  // Declares BootOrder with the byte size of Order, 6 entries * 2 = 12. PutVariables stores the
  // same 12 bytes, and both follow Order, so changing that member keeps the declared and the
  // stored size equal.
  void AddVariables(setupdata::SetupDataBuilder &B) const override {
    B.AddVariable(kBootOrderIndex, u"BootOrder", gEfiGlobalVariableGuid,
                  (uint16_t)(Order.size() * 2))
        .Flags = VARIABLE_FLAG_EFI_VARIABLE;
  }

  void PutVariables() override {
    BoardTest::PutVariables();
    Put(u"BootOrder", gEfiGlobalVariableGuid, OrderBytes(Order));
  }

  // Gives the numbers as raw bytes in the host's byte order, two for each entry, which is the form
  // in which the variable is stored.
  static std::vector<uint8_t> OrderBytes(const std::vector<UINT16> &Numbers) {
    std::vector<uint8_t> Bytes(Numbers.size() * 2);
    std::memcpy(Bytes.data(), Numbers.data(), Bytes.size());
    return Bytes;
  }

  // Copies the cached variable out as numbers, so a later change of the cache does not alter the
  // result. The slot's Buffer must not be null; ZoModePageTest checks that in its SetUp.
  std::vector<UINT16> CachedOrder() const {
    const auto *Words = static_cast<const UINT16 *>(gVariableCache[kBootOrderIndex].Buffer);
    return std::vector<UINT16>(Words, Words + gVariableCache[kBootOrderIndex].Size / 2);
  }

  /// 0xFFFF, a hidden option (3) and an option the list does not know (9) give no items.
  std::vector<UINT16> Order = {1, 0xFFFF, 3, 2, 9, 4};
  // Number and attributes of each option. Option 3 has 9, which is UEFI's active bit (1) plus its
  // hidden bit (8); the others are just active. Option 9 of Order is left out here on purpose of
  // the test, so that one entry has no match.
  std::vector<std::pair<UINT16, UINT32>> Options = {{1, 1}, {2, 1}, {3, 9}, {4, 1}};
  std::vector<BOOT_OPTION> Boot;
};

// The fixture's setup data, with BootOrder at index 7.
class ZoModePageTest : public ZoModeTest {
protected:
  // Builds the page on top of the base fixture, for tests that need it ready. Tests that must set
  // a setup byte or a memory profile before the build use ZoModeTest and call BuildZoModePage
  // themselves.
  void SetUp() override {
    ZoModeTest::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    ASSERT_NE(gVariableCache[kBootOrderIndex].Buffer, nullptr);
    ASSERT_EQ(BuildZoModePage(), EFI_SUCCESS);
  }
};

} // namespace

// ---- the chart mapping --------------------------------------------------------------

TEST(FanChartMapTest, PointsMapToTheChartAndBack) {
  struct Case {
    UINT32 T, D, X, Y;
  };
  // The duty axis is turned over, with full duty 255 at y 0 and duty 0 at y 246, and results are
  // rounded to the nearest pixel. For T 50, 50 * 495 / 100 = 247.5 gives 248; for D 128, 246 - 128
  // * 246 / 255 = 122.5 gives 123.
  const Case Cases[] = {
      {100, 255, 495, 0}, {0, 0, 0, 246},     {50, 128, 248, 123},
      {30, 51, 149, 197}, {75, 204, 371, 49},
  };
  for (const Case &C : Cases) {
    // The mapping works in place on five points at a time. All five get the same value and the
    // middle one is checked.
    UINT32 T[5] = {C.T, C.T, C.T, C.T, C.T};
    UINT32 D[5] = {C.D, C.D, C.D, C.D, C.D};
    MapFanPointToChart(T, D, FAN_CHART_WIDTH, FAN_CHART_HEIGHT);
    EXPECT_EQ(T[2], C.X) << "T " << C.T;
    EXPECT_EQ(D[2], C.Y) << "D " << C.D;
    // Maps the already rounded pixels back, so the inverse has to round too: x 248 gives 248 * 100
    // / 495 = 50.1, which is 50, and y 123 gives 123 * 255 / 246 = 127.5, which is 128.
    MapChartPointsToFan(T, D, FAN_CHART_WIDTH, FAN_CHART_HEIGHT);
    EXPECT_EQ(T[2], C.T) << "x " << C.X << " back";
    EXPECT_EQ(D[2], C.D) << "y " << C.Y << " back";
  }
  // A point below the area's bottom counts as the bottom, not as a wrapped duty.
  UINT32 X[5] = {}, Y[5] = {300, 300, 300, 300, 300};
  MapChartPointsToFan(X, Y, FAN_CHART_WIDTH, FAN_CHART_HEIGHT);
  EXPECT_EQ(Y[0], 0u);
}

// The drive switch reloads the chart from the active record with its manual curve raised to
// the lowest temperature and the start duty, the last duty full; values at or above stay.
TEST(RFanReloadTest, TheManualCurveIsRaisedToTheLowestTemperatureAndTheStartDuty) {
  struct Case {
    const char *What;
    UINT32 Lowest, Start;
    FAN_CURVE In, Out;
  };
  // In the first case the floors are 30 degrees and duty 50: temperatures 0, 20 and 29 become 30
  // while 45 and 70 stay, duties 0 and 49 become 50 while 60 and 90 stay, and the last duty goes
  // from 120 to 255. The last case shows that the final duty becomes 255 even when both floors are
  // 0.
  const Case Cases[] = {
      {"below both floors",
       30,
       50,
       {{0, 20, 29, 45, 70}, {0, 49, 60, 90, 120}},
       {{30, 30, 30, 45, 70}, {50, 50, 60, 90, 255}}},
      {"at the floors",
       30,
       50,
       {{30, 30, 40, 50, 60}, {50, 50, 70, 80, 100}},
       {{30, 30, 40, 50, 60}, {50, 50, 70, 80, 255}}},
      {"no floors",
       0,
       0,
       {{0, 10, 20, 30, 40}, {0, 10, 20, 30, 40}},
       {{0, 10, 20, 30, 40}, {0, 10, 20, 30, 255}}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    FAN_PROFILE Record = {};
    Record.LowestTemperature = C.Lowest;
    Record.StartDuty = C.Start;
    Record.Manual = C.In;
    // Standard starts as a copy of the same input, so the byte comparison at the end catches a
    // change made to the wrong curve.
    Record.Standard = C.In;
    RaiseReloadedManualCurve(&Record);
    EXPECT_EQ(std::vector<UINT32>(Record.Manual.Temperature, Record.Manual.Temperature + 5),
              std::vector<UINT32>(C.Out.Temperature, C.Out.Temperature + 5));
    EXPECT_EQ(std::vector<UINT32>(Record.Manual.Duty, Record.Manual.Duty + 5),
              std::vector<UINT32>(C.Out.Duty, C.Out.Duty + 5));
    EXPECT_EQ(std::memcmp(&Record.Standard, &C.In, sizeof(FAN_CURVE)), 0) << "only Manual moves";
  }
}

// ---- the fan spinners -----------------------------------------------------------------

TEST(ZoFanSpinnerTest, TheReadingPicksStoppedTurningOrTheFasterStyle) {
  struct Case {
    UINT64 Rpm;
    BOOLEAN Run;
    BOOLEAN Running;
    UINT8 Style;
    UINT16 StillImage;
  };
  // The style changes between 999 and 1000 RPM: 1 below, 0 from there on. With Run FALSE nothing
  // turns, and the reading decides the still image: the stopped one at 0 RPM, and 0 at 1000 RPM.
  const Case Cases[] = {
      {0, TRUE, FALSE, 0, ZO_IMAGE_FAN_STOPPED},
      {1, TRUE, TRUE, 1, 0},
      {999, TRUE, TRUE, 1, 0},
      {1000, TRUE, TRUE, 0, 0},
      {5000, TRUE, TRUE, 0, 0},
      {0, FALSE, FALSE, 0, ZO_IMAGE_FAN_STOPPED},
      {1000, FALSE, FALSE, 0, 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Rpm << " RPM, run " << (int)C.Run);
    ZO_FAN_SPINNER_LOOK Look = ZoFanSpinnerLook(C.Rpm, C.Run);
    EXPECT_EQ(Look.Running, C.Running);
    // Style is compared for a turning fan only; the 0 in the other rows is a filler, not an
    // expected value.
    if (C.Running) {
      EXPECT_EQ(Look.Style, C.Style);
    }
    EXPECT_EQ(Look.StillImage, C.StillImage);
  }
}

// ---- the tree ------------------------------------------------------------------------

TEST_F(ZoModePageTest, TheTreeHasItsRowsKindsAndNamedIds) {
  EXPECT_EQ(LiveRows(gZoTemplate, ZO_TEMPLATE_ROWS), 92u);
  ASSERT_NE(gZoPage, nullptr);
  EXPECT_EQ(gZoPage->Binding->Kind, (UINT32)ZO_KIND_ROOT);
  // Pairs each named id with the kind of its binding and its widget type. Kind is read through
  // Binding without a check, so a node added to this table must have a binding, even where its
  // kind is 0.
  const struct {
    UINT32 Id, Kind, Type;
  } Nodes[] = {
      {ZO_ID_SPINNER_BOTTOM, 0, 1019},
      {ZO_ID_LANGUAGE_BUTTON, ZO_KIND_HOVER, 1002},
      {ZO_ID_TEMPERATURE_CHART, ZO_KIND_CHART_TICK, 1016},
      {ZO_ID_MEMORY_PROFILE_COMBO, ZO_KIND_MEMORY_PROFILE, 1008},
      {ZO_ID_SATA_LIST, 0, 2002},
      {ZO_ID_FAN_ROWS, 0, 2004},
      {ZO_ID_FAN_CHART, 0, 1016},
      {ZO_ID_TUNING_AREA, 0, 2001},
      {ZO_ID_TUNING_SECOND_IMAGE, ZO_KIND_BUTTON, 1020},
      {ZO_ID_TUNING_FIRST_IMAGE, 0, 1020},
      {ZO_ID_TUNING_NAME, ZO_KIND_BUTTON, 1002},
      {ZO_ID_BOOT_AREA, 0, 2001},
      {ZO_ID_BOOT_LIST, ZO_KIND_BOOT_LIST, 2007},
  };
  for (const auto &Expected : Nodes) {
    LayoutNode *Node = NodeFindById(gZoPage, Expected.Id);
    ASSERT_NE(Node, nullptr) << Expected.Id;
    EXPECT_EQ(Node->Binding->Kind, Expected.Kind) << Expected.Id;
    EXPECT_EQ(Node->WidgetType, Expected.Type) << Expected.Id;
  }
  // The previous and icon buttons never take the focus; the three separators all exist.
  UINT32 Separators = 0;
  // The separators share one local id, so a search by id could give just one of them. Walking the
  // bar's children and counting the matches shows that none was lost.
  LayoutNode *Bar = NodeFindById(gZoPage, ZO_NODE_ID(45176));
  for (LayoutNode *Child = Bar->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    Separators += Child->LocalId == 45177 ? 1 : 0;
  }
  EXPECT_EQ(Separators, 3u);
  EXPECT_EQ(NodeFindById(gZoPage, ZO_NODE_ID(45166))->Binding->Kind, (UINT32)ZO_KIND_NOT_FOCUSABLE);
}

TEST_F(ZoModePageTest, TheTopBarAndTheFaqButtonOpenTheSharedPopups) {
  // The clock opens the date and time popup, the language button the language popup.
  const struct {
    UINT32 Local;
    NODE_ROW_HANDLER Handler;
  } Rows[] = {{45066, OpenDateTimePopup}, {45074, OnZoLanguageButton}, {45181, OnZoFaqButton}};
  for (const auto &Expected : Rows) {
    // The handler is checked in the template row and not by calling it, so no popup opens here. A
    // missing row makes find_if return the end pointer, which must be ruled out before Row is
    // read.
    const NodeTemplate *Row =
        std::find_if(gZoTemplate, gZoTemplate + ZO_TEMPLATE_ROWS,
                     [&](const NodeTemplate &R) { return R.LocalId == Expected.Local; });
    ASSERT_NE(Row, gZoTemplate + ZO_TEMPLATE_ROWS) << Expected.Local;
    EXPECT_EQ(Row->Handler, Expected.Handler) << Expected.Local;
  }
  // The FAQ popup: Advanced Mode's five rows under this page's own ids and style keys.
  BuildZoFaqPopup();
  LayoutNode *Popup = ZoFaqPopup();
  ASSERT_NE(Popup, nullptr);
  const struct {
    UINT32 Id, Local, Kind;
  } Nodes[] = {{47244, 45182, Popup->Binding->Kind},
               {47245, 45183, 0},
               {47246, 45184, 0},
               {47247, 45185, 0x10015},
               {47248, 45186, 0x10013}};
  for (const auto &Expected : Nodes) {
    // The popup's own root is matched by its Id directly, so the check does not depend on whether
    // the search looks at the node it starts from.
    LayoutNode *Node = Expected.Id == Popup->Id ? Popup : NodeFindById(Popup, Expected.Id);
    ASSERT_NE(Node, nullptr) << Expected.Id;
    EXPECT_EQ(Node->LocalId, Expected.Local) << Expected.Id;
    // A node without a binding counts as kind 0, which lets plain and bound nodes share one table.
    EXPECT_EQ(NodeHasBinding(Node) ? Node->Binding->Kind : 0u, Expected.Kind) << Expected.Id;
  }
  BuildZoFaqPopup();
  EXPECT_EQ(ZoFaqPopup(), Popup) << "built once per setup entry";
}

// The setup byte takes effect when the page is built, so each round writes it, builds, counts and
// releases the page again. With 0 the list has 7 lines, with 1 it has none.
TEST_F(ZoModeTest, SetupByte250EmptiesTheSataListButKeepsItsHeading) {
  for (UINT8 Byte : {0, 1}) {
    Live(kSetupIndex)[250] = Byte;
    ASSERT_EQ(BuildZoModePage(), EFI_SUCCESS);
    UINT32 Lines = 0;
    LayoutNode *List = NodeFindById(gZoPage, ZO_ID_SATA_LIST);
    for (LayoutNode *Line = List->FirstChild; Line != nullptr; Line = Line->NextSibling) {
      Lines++;
    }
    EXPECT_EQ(Lines, Byte == 1 ? 0u : 7u) << "byte 250 = " << (int)Byte;
    EXPECT_NE(NodeFindById(gZoPage, ZO_NODE_ID(45117)), nullptr) << "the heading stays";
    ReleaseZoModePage();
  }
}

// ---- the memory-module profile --------------------------------------------------------

TEST_F(ZoModeTest, TheProfileComboFollowsTheAvailabilityAndTheStoredChoice) {
  struct Case {
    UINT8 Code, Stored;
    std::vector<UINT16> Options;
    UINT16 Chosen;
  };
  // Code 1 offers the first profile, 2 the second, 3 both and 0 neither; "Disabled" (411) closes
  // every list. Chosen is an index into the list, not a string id. Code 3 with 255 stored gives
  // {408, 409, 411} and index 2, "Disabled"; code 0 with 1 stored has a single entry, so the index
  // falls to 0.
  const Case Cases[] = {
      {0, 255, {411}, 0},           {0, 1, {411}, 0},           {1, 255, {408, 411}, 1},
      {1, 0, {408, 411}, 0},        {2, 255, {409, 411}, 1},    {2, 0, {409, 411}, 0},
      {3, 255, {408, 409, 411}, 2}, {3, 1, {408, 409, 411}, 1},
  };
  for (const Case &C : Cases) {
    // Has to come before the build, which fills the combo from the availability and the stored
    // choice.
    sim::SetMemoryProfile(C.Code, C.Stored, u"DDR4-3200");
    ASSERT_EQ(BuildZoModePage(), EFI_SUCCESS);
    LayoutNode *Combo = NodeFindById(gZoPage, ZO_ID_MEMORY_PROFILE_COMBO);
    auto *Record = static_cast<ZO_MEMORY_PROFILE_RECORD *>(Combo->Binding->Data);
    std::vector<UINT16> Options(Record->Combo.IdList,
                                Record->Combo.IdList + Record->Combo.OptionCount);
    EXPECT_EQ(Options, C.Options) << "code " << (int)C.Code << " stored " << (int)C.Stored;
    EXPECT_EQ(Record->Combo.Head.Value, C.Chosen)
        << "code " << (int)C.Code << " stored " << (int)C.Stored;
    EXPECT_EQ(Record->ShownStringId, C.Options[C.Chosen]);
    // The combo's widget gets the options' texts and the chosen index through the bridge.
    auto *List = static_cast<OPTION_LIST_DESCRIPTOR *>(NodeBuildControlDescriptor(Combo));
    ASSERT_NE(List, nullptr);
    EXPECT_EQ(List->Title, nullptr) << "a title would stand in for the chosen option";
    std::vector<std::u16string> Texts;
    for (UINTN At = 0; At < List->Count; At++) {
      CHAR16 *Text = OptionEntries(List)[At].Text;
      // The text is copied into the vector before its memory is freed. Only the local pointer is
      // cleared, so the entry's own pointer must not be read after this.
      Texts.push_back(Text != nullptr ? Text : u"");
      FreeAndNull(&Text);
    }
    ReleaseControlDescriptor(EDIT_KIND_OPTION_LIST, List);
    std::vector<std::u16string> Want;
    for (UINT16 Id : C.Options) {
      Want.push_back(Id == 408 ? u"Profile#1" : Id == 409 ? u"Profile#2" : u"Disabled");
    }
    EXPECT_EQ(Texts, Want) << "code " << (int)C.Code;
    VOID *Value = nullptr;
    UINT32 Size = 0;
    // The display value comes back in an allocated buffer that the caller frees. It is read as a
    // UINT64, while the record's chosen index is compared as a smaller number.
    ASSERT_EQ(NodeGetDisplayText(Combo->Binding, &Value, &Size), EFI_SUCCESS);
    EXPECT_EQ(*static_cast<UINT64 *>(Value), C.Chosen);
    FreeAndNull(&Value);
    ReleaseZoModePage();
  }
}

TEST_F(ZoModePageTest, ChoosingAProfileTellsTheOtherDriver) {
  sim::SetMemoryProfile(3, 255, u"DDR4-3200");
  // The page was built in SetUp, before the profile was set, so the combo must be filled again to
  // offer both profiles.
  ZoFillMemoryProfileCombo(FALSE);
  NodeBinding *Binding = NodeFindById(gZoPage, ZO_ID_MEMORY_PROFILE_COMBO)->Binding;
  auto *Record = static_cast<ZO_MEMORY_PROFILE_RECORD *>(Binding->Data);
  // Stands in for the user's pick: the handler takes the new index from the record, then updates
  // the shown string and passes the index on to the protocol.
  Record->Combo.Head.Value = 1;
  OnZoMemoryProfile(Binding, nullptr);
  EXPECT_EQ(Record->ShownStringId, ZO_STR_PROFILE_2);
  EXPECT_EQ(gReturnBinding, Binding);
  UINT8 Stored = 0;
  static_cast<MEMORY_PROFILE_PROTOCOL *>(gMemoryProfile)->GetStoredChoice(&Stored);
  EXPECT_EQ(Stored, 1);
  // With force the "Disabled" entry is chosen, whatever the other driver keeps.
  ZoFillMemoryProfileCombo(TRUE);
  EXPECT_EQ(Record->Combo.Head.Value, 2);
  EXPECT_EQ(Record->ShownStringId, ZO_STR_PROFILE_DISABLED);
}

// ---- ZO System Tuning ---------------------------------------------------------------

TEST_F(ZoModeTest, TuningCyclesOverThreeProfilesAndTwoWhenRestricted) {
  struct Case {
    UINT8 BoardType;
    UINT8 From;
    UINT8 Next, Previous;
  };
  // With board type 2 the cycle is 0, 1, 2; with types 3, 4 and 5 it is 1 and 2. A start outside
  // the cycle still lands inside it: type 2 from 3 goes on to 0 and back to 2, type 5 from 0 goes
  // on to 1 and back to 2.
  const Case Cases[] = {
      {2, 0, 1, 2}, {2, 1, 2, 0}, {2, 2, 0, 1}, {2, 3, 0, 2},
      {3, 1, 2, 2}, {4, 2, 1, 1}, {5, 3, 1, 2}, {5, 0, 1, 2},
  };
  for (const Case &C : Cases) {
    sim::SetPlatformRegister(C.BoardType);
    // The last profile in the cycle is count - 2, so 4 gives index 2. It is set by hand because no
    // page build or ReadTuningChoice comes before the handlers here.
    gTuningCount = 4;
    gTuningChoice = C.From;
    OnZoTuningNext(nullptr, nullptr);
    EXPECT_EQ(gTuningChoice, C.Next) << "type " << (int)C.BoardType << " next from " << (int)C.From;
    EXPECT_EQ(gTuningRequest, C.Next);
    // The first handler has moved the choice, so the start is restored before going the other way.
    gTuningChoice = C.From;
    OnZoTuningPrev(nullptr, nullptr);
    EXPECT_EQ(gTuningChoice, C.Previous)
        << "type " << (int)C.BoardType << " previous from " << (int)C.From;
  }
}

TEST_F(ZoModeTest, TheTuningChoiceComesFromSetupByte452) {
  Live(kSetupIndex)[452] = 3;
  EXPECT_EQ(ReadTuningChoice(), 3);
  EXPECT_EQ(gTuningCount, 4);
  // 7 is beyond the four profiles, so the result is 4 - 1 = 3. That value can be read, although
  // the next and previous buttons do not lead to it.
  Live(kSetupIndex)[452] = 7;
  EXPECT_EQ(ReadTuningChoice(), 3) << "limited to the count less one";
}

class ZoModeWithoutSetupServices : public ZoModeTest {
protected:
  // Keeps the base fixture from installing its services, so that ReadTuningChoice takes its
  // failure path.
  bool InstallServices() const override { return false; }
};

TEST_F(ZoModeWithoutSetupServices, AnUnreadableChoiceLeavesFourProfilesAndTheFirst) {
  // Both globals start with values that the failure path must replace, so a pass shows that it
  // writes them and does not merely leave them alone.
  gTuningCount = 0;
  gTuningChoice = 9;
  EXPECT_EQ(ReadTuningChoice(), 0);
  EXPECT_EQ(gTuningCount, 4) << "so that count - 2 never wraps";
  OnZoTuningPrev(nullptr, nullptr);
  EXPECT_EQ(gTuningChoice, 2);
}

// ---- the monitor ----------------------------------------------------------------------

TEST_F(ZoModePageTest, SixTicksReadFiveRowsAndMoveTheChartOnce) {
  sim::SetHwmReading(0, 999);
  gZoMonitorIndex = 0;
  UINT16 Before[ZO_TEMPERATURE_SAMPLES];
  std::memcpy(Before, gZoTemperatureHistory, sizeof(Before));
  // A marker in the newest sample, the last of the array. It stays there until the chart moves,
  // and then its place tells how many times the samples were shifted.
  gZoTemperatureHistory[ZO_TEMPERATURE_SAMPLES - 1] = 0xABCD;
  NodeBinding *Chart = NodeFindById(gZoPage, ZO_ID_TEMPERATURE_CHART)->Binding;
  for (int Tick = 0; Tick < 4; Tick++) {
    ZoModeMonitorTick(Chart);
  }
  EXPECT_EQ(gZoTemperatureHistory[ZO_TEMPERATURE_SAMPLES - 1], 0xABCD) << "four rows read";
  ZoModeMonitorTick(Chart);
  UINT64 Temperature = 0;
  // Reads the same sensor directly to get the expected sample. The fifth tick, at index 4, is the
  // one that adds to the history.
  BoardInfoGetSensorValue(4, &Temperature);
  EXPECT_EQ(gZoTemperatureHistory[ZO_TEMPERATURE_SAMPLES - 1], (UINT16)Temperature);
  EXPECT_EQ(gZoTemperatureHistory[ZO_TEMPERATURE_SAMPLES - 2], 0xABCD) << "moved one place";
  EXPECT_EQ(gZoMonitorIndex, 5);
  ZoModeMonitorTick(Chart);
  EXPECT_EQ(gZoMonitorIndex, 0) << "the sixth tick only starts the round again";
  // The marker is still one place from the end, so the sixth tick did not shift the samples again.
  EXPECT_EQ(gZoTemperatureHistory[ZO_TEMPERATURE_SAMPLES - 2], 0xABCD);
  // Fan items 16 to 18 land in gFanReadings 0 to 2, and one full round has to leave all three up
  // to date.
  for (UINTN Item = 16; Item <= 18; Item++) {
    UINT64 Raw = 0;
    Summary(Item, &Raw);
    EXPECT_EQ(gFanReadings[Item - 16], Raw) << "fan item " << Item;
  }
  // Ticks of other bindings do not drive the monitor.
  ZoModeMonitorTick(NodeFindById(gZoPage, ZO_ID_TUNING_NAME)->Binding);
  EXPECT_EQ(gZoMonitorIndex, 0);
  ZoModeMonitorTick(gZoPage->Binding);
  EXPECT_EQ(gZoMonitorIndex, 1) << "the page's own tick is one";
}

// ---- the boot priority list -----------------------------------------------------------

TEST_F(ZoModePageTest, TheBootListSkipsUnusedHiddenAndUnknownEntries) {
  // Of {1, 0xFFFF, 3, 2, 9, 4} the items 1, 2 and 4 remain, in their BootOrder sequence. The
  // pending size still covers all six entries, 12 bytes, because the skipped ones must survive a
  // later reorder.
  BuildZoBootPriority();
  EXPECT_EQ(BootItems(), (std::vector<UINT64>{1, 2, 4}));
  EXPECT_EQ(gPendingBootOrderSize, Order.size() * 2);
  FreeZoBootList(NodeFindById(gZoPage, ZO_ID_BOOT_LIST));
  EXPECT_TRUE(BootItems().empty());
}

TEST_F(ZoModePageTest, ADraggedOrderKeepsTheImagesSizeAndItsOtherEntries) {
  // The dragged numbers go into the slots that the shown options held, which are 0, 3 and 5. So 4,
  // 1, 2 turns {1, 0xFFFF, 3, 2, 9, 4} into {4, 0xFFFF, 3, 1, 9, 2}, and the entries in slots 1, 2
  // and 4 do not move.
  const UINT16 Dragged[] = {4, 1, 2};
  ASSERT_EQ(ZoTakeBootListOrder(Dragged, 3), EFI_SUCCESS);
  std::vector<UINT16> Pending(gPendingBootOrder, gPendingBootOrder + gPendingBootOrderSize / 2);
  EXPECT_EQ(Pending, (std::vector<UINT16>{4, 0xFFFF, 3, 1, 9, 2}));
  // A second drag starts from the first.
  const UINT16 Again[] = {2, 4, 1};
  ASSERT_EQ(ZoTakeBootListOrder(Again, 3), EFI_SUCCESS);
  Pending.assign(gPendingBootOrder, gPendingBootOrder + gPendingBootOrderSize / 2);
  EXPECT_EQ(Pending, (std::vector<UINT16>{2, 0xFFFF, 3, 4, 9, 1}));
  // Applying copies the pending order into the variable cache and keeps the pending buffer, which
  // is why TearDown has to free it.
  ASSERT_EQ(ApplyZoBootOrder(), EFI_SUCCESS);
  EXPECT_EQ(CachedOrder(), Pending);
  EXPECT_NE(gPendingBootOrder, nullptr) << "the dialog writes and frees it";
}

TEST_F(ZoModePageTest, AnOrderNamingWhatBootOrderDoesNotHoldChangesNothing) {
  const std::vector<std::vector<UINT16>> Bad = {
      {4, 1, 1}, // one twice
      {4, 1, 7}, // a number BootOrder does not hold
  };
  for (const auto &Order : Bad) {
    // The whole order is checked before anything is kept: a refused list leaves no pending buffer
    // behind, not even a partly changed one.
    EXPECT_EQ(ZoTakeBootListOrder(Order.data(), Order.size()), EFI_INVALID_PARAMETER);
    EXPECT_EQ(gPendingBootOrder, nullptr);
  }
}

TEST_F(ZoModePageTest, ApplyLeavesABootOrderOfAnotherSizeAlone) {
  EXPECT_EQ(ApplyZoBootOrder(), EFI_NOT_FOUND) << "nothing reordered";
  const UINT16 Dragged[] = {2, 1, 4};
  ASSERT_EQ(ZoTakeBootListOrder(Dragged, 3), EFI_SUCCESS);
  // Makes the pending order 10 bytes against the cached 12. Apply compares the sizes before it
  // copies, so the cached order stays whole.
  gPendingBootOrderSize -= 2;
  EXPECT_EQ(ApplyZoBootOrder(), EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ(CachedOrder(), Order);
}
