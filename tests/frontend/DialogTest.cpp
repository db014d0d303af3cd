// The dialog page's two buttons by DialogKind over a real variable cache,
// and the hot-key table by key and shift state.
#include <gtest/gtest.h>

#include "engine/ui/BrowserControls.h"
#include "engine/vars/Save.h"
#include "frontend/dialog/Commands.h"
#include "frontend/dialog/DialogPage.h"
#include "frontend/save/SaveResetPage.h"
#include "frontend/nodes/PageRoots.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "frontend/shell/SetupPages.h"
#include "frontend/shell/Shell.h"
#include "frontend/zo/ZoMode.h"
#include "gui/app/Application.h"
#include "gui/core/Widget.h"
#include "gui/input/PointerRouter.h"
#include "platform/uefi/Protocol/SimpleTextIn.h"
#include "platform/uefi/Protocol/SimpleTextInEx.h"
#include "tests/support/EngineFixture.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace {

// The tests call the dialog page's button handlers and the hot-key handler directly, then look at
// what is left in the variable store, the variable cache and the global flags. The base fixture
// puts a four-byte variable in the store and loads setup data that describes it; a test then
// changes the cached byte, presses a button and compares both copies. The hot-key fixtures build
// on this with local nodes as pages, and judge a key by which page is shown afterwards. Flags,
// page pointers and the pending boot order are globals that outlive a test, so the fixtures and
// loops set or clear them around each use.
constexpr EFI_GUID kFormSet = {0x7C1E0A10, 0x1111, 0x4111, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kVendor = {0x7C1E0A10, 0x2222, 0x4222, {1, 2, 3, 4, 5, 6, 7, 8}};
// The id that ties the variable's description in the setup data to the cache calls in Cached and
// Change.
constexpr UINTN kSettings = 30;

class DialogTest : public support::EngineTest {
protected:
  // The variable goes into the store before the setup data naming it is loaded. Tests count on
  // starting with 1 as the first byte in both the store and the cache.
  void SetUp() override {
    EngineTest::SetUp();
    setupdata::SetupDataBuilder B(kFormSet, 31);
    B.AddFormSet(kFormSet);
    B.AddVariable(kSettings, u"Settings", kVendor, 4).Flags = VARIABLE_FLAG_EFI_VARIABLE;
    B.AddPage(0, 1, 0x20);
    // Called before Build, so a derived fixture's variables end up in the same setup data.
    AddVariables(B);
    Put(u"Settings", kVendor, {1, 2, 3, 4});
    // A fatal failure inside a helper returns only from that helper; the macro makes SetUp stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(LoadSetupBlob(B.Build()));
    gResetOnExit = FALSE;
    gSavePending = FALSE;
    CApplication::GetInstance()->quit = FALSE;
  }
  void TearDown() override {
    // An entry into the setup pages builds ZO Mode; the shell releases it when setup ends.
    ReleaseZoModePage();
    // The page switch's singletons hold pool: the router's root stack and the desktop.
    CApplication::GetInstance()->ClearFocusChains();
    CPointerRouter::GetInstance()->ReleaseRootStack();
    CDesktop::GetInstance()->Release();
    // Last, after the page and the singletons have let go of what they hold.
    EngineTest::TearDown();
  }
  /// More variables of a test's own for the setup data.
  virtual void AddVariables(setupdata::SetupDataBuilder &B) { (void)B; }
  /// Presses a dialog button whose record carries Kind.
  static void Press(UINT32 Kind, bool Ok) {
    // The handler finds the kind through Binding.Data, which points at this local record, so the
    // binding is good only for the length of the call.
    ROW_RECORD Row = {};
    Row.Argument = Kind;
    NodeBinding Binding = {};
    Binding.Origin = NODE_ORIGIN_FRONTEND;
    Binding.Data = &Row;
    Ok ? DialogPageOk(&Binding) : DialogPageCancel(&Binding);
  }
  // A read that fails leaves 0, which no test expects, so it shows up as a mismatch with 1 or 9.
  static UINT8 Cached() {
    UINT8 Value = 0;
    VarCacheGetValue(kSettings, 0, 1, &Value, FALSE);
    return Value;
  }
  static UINT8 Stored() {
    std::vector<uint8_t> Data;
    // The size is checked before the first byte is read; a missing or empty variable gives 0.
    return sim::GetVariableData(u"Settings", kVendor, &Data) && !Data.empty() ? Data[0] : 0;
  }
  // Touches the first byte of the cache only; the store keeps its value until a button saves. The
  // assertion leaves this helper, not the calling test.
  static void Change(UINT8 Value) {
    ASSERT_EQ(VarCacheSetValue(kSettings, 0, 1, &Value), EFI_SUCCESS);
  }
};

// Each case starts with 1 in the store and 9 in the cache, so the pair left afterwards tells the
// outcome: 9 and 9 is a save, 1 and 1 a discard, 1 and 9 means neither copy was touched.
TEST_F(DialogTest, OkOfEachKindSavesDiscardsResetsOrQuitsAsItSays) {
  struct {
    UINT32 Kind;
    UINT8 Stored; ///< the store's byte after Ok
    UINT8 Cached; ///< the cache's byte after Ok
    bool Quits;
    bool Resets;
  } const Cases[] = {
      {DIALOG_KIND_SAVE_AND_EXIT, 9, 9, true, false},
      {DIALOG_KIND_SAVE_AND_RESET, 9, 9, true, true},
      {DIALOG_KIND_EXIT_WITHOUT_SAVING, 1, 1, true, false},
      {DIALOG_KIND_DISCARD_TO_START_PAGE, 1, 1, false, false},
      {DIALOG_KIND_RESET_WITHOUT_SAVING, 1, 9, true, true},
      {DIALOG_KIND_SAVE_VALUES, 9, 9, false, false},
      {DIALOG_KIND_PREVIOUS_VALUES, 1, 1, false, false},
      {DIALOG_KIND_NOTICE, 1, 9, false, false},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Kind);
    Put(u"Settings", kVendor, {1, 2, 3, 4});
    // Put writes to the store without going through the cache. After a saving case the cache holds
    // 9, and the discard brings it back to the store's 1 before the new change.
    ASSERT_EQ(VarCacheDiscardChanges(FALSE, 0), EFI_SUCCESS);
    // The press that ends the loop body asks for a quit and a reset itself, so the flags are
    // cleared here, at the start of the next case.
    gResetOnExit = FALSE;
    gSavePending = FALSE;
    CApplication::GetInstance()->quit = FALSE;
    Change(9);
    Press(Case.Kind, true);
    EXPECT_EQ(Stored(), Case.Stored);
    EXPECT_EQ(Cached(), Case.Cached);
    EXPECT_EQ(CApplication::GetInstance()->quit != FALSE, Case.Quits);
    EXPECT_EQ(gResetOnExit != FALSE, Case.Resets);
    // The next case starts without the saved mark.
    Press(DIALOG_KIND_RESET_WITHOUT_SAVING, true);
  }
}

// The change is made once and nothing is restored between kinds, so an effect of one Cancel would
// also show in the checks after it.
TEST_F(DialogTest, CancelOfEveryKindChangesNothing) {
  const UINT32 Kinds[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 15, 16, 18, 19, 20, 21, 23, 24, 99};
  Change(9);
  for (UINT32 Kind : Kinds) {
    Press(Kind, false);
    EXPECT_EQ(Stored(), 1) << Kind;
    EXPECT_EQ(Cached(), 9) << Kind;
    EXPECT_FALSE(CApplication::GetInstance()->quit) << Kind;
    EXPECT_FALSE(gResetOnExit) << Kind;
  }
}

// Saving values sets a mark, and the next exit without saving uses it up. The first exit finds the
// mark and keeps the reset; the second finds none and clears it.
TEST_F(DialogTest, ExitWithoutSavingAfterSavedValuesKeepsTheResetTheyAskedFor) {
  Change(9);
  Press(DIALOG_KIND_SAVE_VALUES, true);
  EXPECT_TRUE(DialogValuesSaved());
  gResetOnExit = TRUE; // a reset-requiring question was among them
  Press(DIALOG_KIND_EXIT_WITHOUT_SAVING, true);
  EXPECT_TRUE(gResetOnExit);
  EXPECT_FALSE(DialogValuesSaved());
  EXPECT_EQ(Stored(), 9);
  // Without the earlier save the reset goes with the discarded change.
  gResetOnExit = TRUE;
  Press(DIALOG_KIND_EXIT_WITHOUT_SAVING, true);
  EXPECT_FALSE(gResetOnExit);
}

TEST_F(DialogTest, ANewEntryIntoSetupForgetsValuesSavedInAnEarlierOne) {
  Change(9);
  Press(DIALOG_KIND_SAVE_VALUES, true);
  ASSERT_TRUE(DialogValuesSaved());
  gSetupPagesReady = TRUE; // the pages are loaded already: only the entry's own state
  EnterSetupPages();
  // The flag is a global, so it is put back before other tests run.
  gSetupPagesReady = FALSE;
  EXPECT_FALSE(DialogValuesSaved());
  gResetOnExit = TRUE;
  Press(DIALOG_KIND_EXIT_WITHOUT_SAVING, true);
  EXPECT_FALSE(gResetOnExit) << "no reset kept from the earlier entry";
}

// No change is made first, so cache and store agree: the reset must not depend on there being
// something to write.
TEST_F(DialogTest, SaveAndResetSetsTheResetEvenWithNothingChanged) {
  Press(DIALOG_KIND_SAVE_AND_RESET, true);
  EXPECT_TRUE(gResetOnExit);
  EXPECT_TRUE(CApplication::GetInstance()->quit);
}

// BootOrder is not in the store beforehand, so its absence after the press proves that nothing was
// written.
TEST_F(DialogTest, TheBootOrderIsWrittenOnlyWithOptionNumbersAndItsOwnSize) {
  // No boot option is known: a pending order naming one is refused.
  gPendingBootOrder = static_cast<UINT16 *>(MemAllocZeroed(4));
  gPendingBootOrder[0] = 0x0001;
  // The buffer really has 4 bytes; only the stated size is odd, one and a half 16-bit numbers.
  gPendingBootOrderSize = 3; // not a whole number of options
  Press(DIALOG_KIND_WRITE_BOOT_ORDER, true);
  std::vector<uint8_t> Data;
  EXPECT_FALSE(sim::GetVariableData(u"BootOrder", gEfiGlobalVariableGuid, &Data));
  EXPECT_EQ(gPendingBootOrder, nullptr) << "freed either way";
  EXPECT_EQ(gPendingBootOrderSize, 0u);
}

// The store refuses the write while the button is pressed, so Ok must neither quit nor ask for a
// reset, and the cached 9 must survive.
TEST_F(DialogTest, ARefusedSaveKeepsSetupOpenWithoutAReset) {
  const UINT32 Kinds[] = {DIALOG_KIND_SAVE_AND_EXIT, DIALOG_KIND_SAVE_AND_RESET,
                          DIALOG_KIND_SAVE_VALUES};
  for (UINT32 Kind : Kinds) {
    SCOPED_TRACE(Kind);
    Change(9);
    sim::FailSetVariable(u"Settings", EFI_WRITE_PROTECTED);
    Press(Kind, true);
    sim::FailSetVariable(u"");
    EXPECT_EQ(Stored(), 1);
    EXPECT_EQ(Cached(), 9) << "the change is still there to save again";
    EXPECT_FALSE(CApplication::GetInstance()->quit);
    EXPECT_FALSE(gResetOnExit);
    // A mark set by a failed save would let a later exit without saving keep a reset that belongs
    // to discarded changes.
    EXPECT_FALSE(DialogValuesSaved());
  }
}

// Options 1 and 2 are both known here, so the order 1, 1 can be turned down only for its repeat.
TEST_F(DialogTest, ABootOrderWithARepeatOrARefusedWriteIsNotTakenAsWritten) {
  BOOT_OPTION Options[2] = {};
  Options[0].OptionNumber = 1;
  Options[1].OptionNumber = 2;
  gBootOptions = Options;
  gBootOptionCount = 2;
  // Allocates from pool because the button's handler frees the order once it is done with it. The
  // lambda frees nothing itself, so an earlier order must be gone before it is called again.
  auto Pending = [](std::initializer_list<UINT16> Numbers) {
    gPendingBootOrder = static_cast<UINT16 *>(MemAllocZeroed(Numbers.size() * sizeof(UINT16)));
    std::copy(Numbers.begin(), Numbers.end(), gPendingBootOrder);
    gPendingBootOrderSize = Numbers.size() * sizeof(UINT16);
  };
  std::vector<uint8_t> Data;
  // Numbers are stored low byte first: 1, 0, 2, 0 is option 1, then option 2.
  Put(u"BootOrder", gEfiGlobalVariableGuid, {1, 0, 2, 0});
  Pending({1, 1});
  Press(DIALOG_KIND_WRITE_BOOT_ORDER, true);
  ASSERT_TRUE(sim::GetVariableData(u"BootOrder", gEfiGlobalVariableGuid, &Data));
  EXPECT_EQ(Data, (std::vector<uint8_t>{1, 0, 2, 0})) << "an option twice is no order";
  // A refused write keeps the order for the Boot Order page.
  Pending({2, 1});
  sim::FailSetVariable(u"BootOrder");
  Press(DIALOG_KIND_WRITE_BOOT_ORDER, true);
  sim::FailSetVariable(u"");
  ASSERT_NE(gPendingBootOrder, nullptr);
  EXPECT_EQ(gPendingBootOrderSize, 4u);
  // The same buffer is pressed again without being rebuilt, which works only because the refused
  // write left it and its size of two 2-byte numbers alone.
  Press(DIALOG_KIND_WRITE_BOOT_ORDER, true);
  EXPECT_EQ(gPendingBootOrder, nullptr);
  ASSERT_TRUE(sim::GetVariableData(u"BootOrder", gEfiGlobalVariableGuid, &Data));
  EXPECT_EQ(Data, (std::vector<uint8_t>{2, 0, 1, 0}));
  // The global points at a local array, so it must be cleared before the test returns.
  gBootOptions = nullptr;
  gBootOptionCount = 0;
}

// Ok gives result 0 and Cancel gives 1. The exit flag is not cleared between the presses, so it is
// checked after the first one only.
TEST_F(DialogTest, TheMessageBoxKindEndsTheModalRunWithItsButton) {
  CApplication::GetInstance()->modalExit = FALSE;
  ModalPopupFlag = 1;
  Press(DIALOG_KIND_MESSAGE_BOX, true);
  EXPECT_EQ(MessageBoxResult, 0u);
  EXPECT_TRUE(CApplication::GetInstance()->modalExit);
  Press(DIALOG_KIND_MESSAGE_BOX, false);
  EXPECT_EQ(MessageBoxResult, 1u);
  ModalPopupFlag = 0;
}

// ---- hot keys ----------------------------------------------------------------

class HotkeyTest : public DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    // A main page stands in for Advanced Mode; its questions are on the dialog page.
    Advanced.Id = 0x7000;
    gAdvancedPage = &Advanced;
    gMainPage = &Advanced;
    gShownPage = &Advanced;
  }
  // The pointers refer to a fixture member or to a test's local node that is already gone, so they
  // are cleared before the base teardown releases the ZO Mode page.
  void TearDown() override {
    gAdvancedPage = gMainPage = gShownPage = nullptr;
    gZoPage = nullptr;
    DialogTest::TearDown();
  }
  // The handler is expected to return FALSE for every key sent here, whether or not it acts;
  // callers judge the effect by the shown page.
  static void Key(UINT16 Scan, UINT32 Shift = 0) {
    KEY_RECORD Record = {};
    Record.ScanCode = Scan;
    Record.KeyShiftState = Shift;
    EXPECT_FALSE(OnSetupHotkey(&Record));
  }
  // A member rather than a local, so the page globals set in SetUp stay good through the test
  // body.
  LayoutNode Advanced = {};
};

TEST_F(HotkeyTest, TheTableHoldsTheKeysInItsOrderWithTheEngineFlags) {
  const UINT16 Scans[] = {SCAN_F3, SCAN_F7, SCAN_F8, SCAN_F12, SCAN_F6, SCAN_F10,
                          SCAN_F2, SCAN_F5, SCAN_F1, SCAN_ESC, SCAN_F11};
  const UINT32 Flags[] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0};
  // The loop runs to HOTKEY_COUNT over arrays of 11 entries, so a key added to the table needs an
  // entry in both.
  for (UINTN Row = 0; Row < HOTKEY_COUNT; ++Row) {
    EXPECT_EQ(gHotkeyTable[Row].ScanCode, Scans[Row]) << Row;
    EXPECT_EQ(gHotkeyTable[Row].UnicodeChar, 0) << Row;
    EXPECT_EQ(gHotkeyTable[Row].ShiftState, 0u) << Row;
    EXPECT_EQ(gHotkeyTable[Row].Flag, Flags[Row]) << Row;
  }
  UINT64 Commands[16] = {};
  UINTN Count = 0;
  // The low byte of a command marks the end of the list, which must come within the 16 places of
  // the local array.
  for (; (gSetupCommands[Count].Command & 0xFF) != SETUP_COMMAND_END; ++Count) {
    Commands[Count] = gSetupCommands[Count].Command;
  }
  const UINT64 Expected[] = {39, 1, 2, 9, 10, 3, 4, 5, 6, 7};
  ASSERT_EQ(Count, 10u);
  EXPECT_TRUE(std::equal(Expected, Expected + 10, Commands));
}

// A shift state of 0 or the valid bit alone lets a key through; with a shift or control bit added,
// the key does nothing and the shown page stays.
TEST_F(HotkeyTest, AKeyRunsItsRowOnlyWithAShiftStateTheRowAccepts) {
  struct {
    UINT16 Scan;
    UINT32 Shift;
    bool OnZoPage;
    bool Asks;   ///< the dialog page came up
    UINT32 Kind; ///< with this kind
  } const Cases[] = {
      {SCAN_F1, 0, false, true, DIALOG_KIND_NOTICE},
      {SCAN_F1, EFI_SHIFT_STATE_VALID, false, true, DIALOG_KIND_NOTICE}, // the valid bit alone
      {SCAN_F1, EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED, false, false, 0},
      {SCAN_F2, EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED, false, false, 0},
      {SCAN_F2, 0, false, true, DIALOG_KIND_PREVIOUS_VALUES},
      {SCAN_F2, 0, true, false, 0}, // F2 on the ZO Mode page does nothing
      {SCAN_F5, 0, false, true, DIALOG_KIND_OPTIMIZED_DEFAULTS},
      {SCAN_F5, 0, true, true, DIALOG_KIND_OPTIMIZED_DEFAULTS}, // both main pages
      {SCAN_F10, 0, true, false, 0},                            // the Save & reset page instead
      {SCAN_ESC, 0, false, true, DIALOG_KIND_DISCARD_TO_START_PAGE},
      {SCAN_F11, 0, false, false, 0},
  };
  LayoutNode Zo = {};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.Scan << " shift " << std::hex << Case.Shift);
    BuildDialogPage();
    ASSERT_NE(gDialogPage, nullptr);
    // Each case starts from the first text set, not from what an earlier key chose.
    SetDialogText(&gDialogTextSets[0], 0);
    gZoPage = &Zo;
    gShownPage = Case.OnZoPage ? &Zo : &Advanced;
    Key(Case.Scan, Case.Shift);
    EXPECT_EQ(gShownPage == gDialogPage, Case.Asks);
    if (Case.Asks) {
      EXPECT_EQ(DialogCurrentKind(), Case.Kind);
    }
    // The null test matters because two null pointers would otherwise count as the page being
    // shown.
    EXPECT_EQ(gShownPage != nullptr && gShownPage == gSaveResetDialog, Case.Scan == SCAN_F10);
    // The shown page may be one of those freed here. The next case sets the pointer again before
    // sending a key, and TearDown clears it after the last.
    FreeSaveResetPages();
    FreeDialogPage();
  }
}

// F10 opens Save & reset from either main page, but ZO Mode's dragged boot
// order joins the cache only while ZO Mode is the main page: a save from
// Advanced Mode leaves it out.
class F10BootOrderTest : public HotkeyTest {
protected:
  // Runs inside the base SetUp, before the setup data is loaded. The id 7 is also the index
  // CachedOrder uses, and the four bytes hold options 1 and 2.
  void AddVariables(setupdata::SetupDataBuilder &B) override {
    B.AddVariable(7, u"BootOrder", gEfiGlobalVariableGuid, 4).Flags = VARIABLE_FLAG_EFI_VARIABLE;
    Put(u"BootOrder", gEfiGlobalVariableGuid, {1, 0, 2, 0});
  }
  // The last case's order is still pending when the test ends, so its buffer is freed here.
  void TearDown() override {
    FreeAndNull(&gPendingBootOrder);
    gPendingBootOrderSize = 0;
    HotkeyTest::TearDown();
  }
  static std::vector<UINT16> CachedOrder() {
    // Size counts bytes, so half of it is the number of options: 4 bytes give 2.
    const auto *Words = static_cast<const UINT16 *>(gVariableCache[7].Buffer);
    return std::vector<UINT16>(Words, Words + gVariableCache[7].Size / 2);
  }
};

// The pending order is 2, 1 in each case while the cache starts at 1, 2, so the cached order alone
// shows whether F10 copied it.
TEST_F(F10BootOrderTest, TheDraggedOrderJoinsTheCacheOnlyFromZoMode) {
  LayoutNode Zo = {};
  LayoutNode Start = {};
  enum Where { kAdvanced, kZo, kStart };
  const struct {
    Where Main, Shown;
    bool Asks;
    std::vector<UINT16> Cached;
  } Cases[] = {
      {kAdvanced, kAdvanced, true, {1, 2}},
      {kZo, kZo, true, {2, 1}},
      {kZo, kStart, false, {1, 2}}, // no question, no copy
  };
  auto Page = [&](Where W) { return W == kAdvanced ? &Advanced : W == kZo ? &Zo : &Start; };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << "main " << Case.Main << ", shown " << Case.Shown);
    // Takes back the 2, 1 that the ZO Mode case left in the cache; the last case would otherwise
    // start with it.
    ASSERT_EQ(VarCacheDiscardChanges(FALSE, 0), EFI_SUCCESS);
    ASSERT_EQ(CachedOrder(), (std::vector<UINT16>{1, 2}));
    FreeAndNull(&gPendingBootOrder);
    gPendingBootOrder = static_cast<UINT16 *>(MemAllocZeroed(4));
    gPendingBootOrder[0] = 2;
    gPendingBootOrder[1] = 1;
    gPendingBootOrderSize = 4;
    gZoPage = &Zo;
    gMainPage = Page(Case.Main);
    gShownPage = Page(Case.Shown);
    Key(SCAN_F10);
    EXPECT_EQ(gShownPage != nullptr && gShownPage == gSaveResetDialog, Case.Asks);
    EXPECT_EQ(CachedOrder(), Case.Cached);
    FreeSaveResetPages();
  }
}

} // namespace
