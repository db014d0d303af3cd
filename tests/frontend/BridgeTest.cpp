// The engine bridge over forms the engine parsed and a real variable cache:
// the value road of every question type (an option's value at the question's
// width, the reset a question asks for, a refused callback, the options
// deleted from variable 9), the date and time popup's limits, Esc by kind,
// the keys a password control refuses and the hot keys a popup lets through,
// and the action requests drivers return.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "boot/bootmgr/BootOptions.h"
#include "boot/bootmgr/SetupActions.h"
#include "boot/post/PostManager.h"
#include "engine/HiiHelpers.h"
#include "engine/expr/Callbacks.h"
#include "engine/setupdata/Tables.h"
#include "engine/ui/BrowserControls.h"
#include "engine/vars/Save.h"
#include "engine/vars/VariableCache.h"
#include "frontend/advanced/AdvancedMode.h"
#include "frontend/bridge/Bridge.h"
#include "frontend/mirror/PageMirror.h"
#include "frontend/dialog/DialogPage.h"
#include "frontend/save/SaveResetPage.h"
#include "frontend/nodes/PageRoots.h"
#include "frontend/page/NodeEvents.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "frontend/values/OptionList.h"
#include "gui/app/Application.h"
#include "gui/input/PointerRouter.h"
#include "gui/core/Widget.h"
#include "platform/uefi/Protocol/SimpleTextIn.h"
#include "tests/engine/ExpressionFixture.h"

namespace frontendtest {
namespace {

using engine_test::kLogicVar;

/// The one-ofs' and the other questions' forms: one question of each width.
const char *kValueForms = R"(
  form formid = 1, title = 1;
    oneof varid = LogicVars.A, questionid = 1, prompt = 2, help = 3,
      option text = 2, value = 7, flags = 0;
      option text = 2, value = 8, flags = 0;
      option text = 2, value = 0x99, flags = DEFAULT;
    endoneof;
    oneof varid = LogicVars.W, questionid = 2, prompt = 2, help = 3,
      option text = 2, value = 10, flags = 0;
      option text = 2, value = 200, flags = DEFAULT;
      option text = 2, value = 0x3456, flags = 0;
    endoneof;
    oneof varid = LogicVars.D, questionid = 3, prompt = 2, help = 3,
      option text = 2, value = 1, flags = DEFAULT;
      option text = 2, value = 2, flags = 0;
      option text = 2, value = 0x12345678, flags = 0;
    endoneof;
    checkbox varid = LogicVars.Flag, questionid = 4, prompt = 2, help = 3,
      flags = RESET_REQUIRED,
    endcheckbox;
    numeric varid = LogicVars.W, questionid = 5, prompt = 2, help = 3, flags = INTERACTIVE,
      minimum = 0, maximum = 60000, step = 1,
    endnumeric;
    string varid = LogicVars.Str, questionid = 6, prompt = 2, help = 3,
      minsize = 0, maxsize = 8,
    endstring;
    numeric varid = LogicVars.B, questionid = 7, prompt = 2, help = 3,
      flags = INTERACTIVE | RESET_REQUIRED,
      minimum = 0, maximum = 255, step = 1,
    endnumeric;
    string varid = LogicVars.Long, questionid = 8, prompt = 2, help = 3,
      minsize = 0, maxsize = 40,
    endstring;
  endform;
)";

// Builds bindings by hand and sends control events through the bridge, then looks at the variable
// cache, the nodes and the globals for the result. The bindings, the two nodes and the globals
// pointing at them last for one test.
class BridgeTest : public engine_test::LogicTest {
protected:
  void SetUp() override {
    engine_test::LogicTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so the failure has to
    // be checked here before going on.
    if (HasFailure()) {
      return;
    }
    // These flags are globals that outlive a test. Starting from FALSE makes a TRUE seen later the
    // work of the event sent.
    gResetOnExit = FALSE;
    gSavePending = FALSE;
    gFormDiscarded = FALSE;
  }

  void TearDown() override {
    // The option list is the one part a binding owns. Its Data belongs to the engine or to the
    // test and is not freed.
    for (NodeBinding &B : Bindings) {
      FreeAndNull(&B.Options);
    }
    // These may point at nodes inside this fixture or on a test's stack, so they are cleared
    // before anything can follow them.
    gMainPage = gCurrentFormPage = gShownPage = gAdvancedPage = nullptr;
    gDateTimeFields = nullptr;
    gNetPageFields = nullptr;
    gResetOnExit = FALSE;
    // The order buffers are allocated once and then reused, so without this a later test would get
    // the size of an earlier one.
    BridgeFreeOrderBuffers();
    CApplication::GetInstance()->ClearFocusChains();
    CPointerRouter::GetInstance()->ReleaseRootStack();
    CDesktop::GetInstance()->Release();
    engine_test::LogicTest::TearDown();
  }

  /// An engine value binding of the question (with its option list when it has one).
  NodeBinding *Bind(uint16_t FormId, uint16_t QuestionId) {
    CONTROL_INFO *Control = Question(FormId, QuestionId);
    EXPECT_NE(Control, nullptr) << "question " << QuestionId;
    return Bind(Control);
  }

  // Makes the binding as the engine's pages have it, with the control as Data. A null control is
  // allowed and gives a binding without options, which the Esc test then turns into a form's
  // binding.
  NodeBinding *Bind(CONTROL_INFO *Control) {
    Bindings.push_back(NodeBinding{});
    NodeBinding &B = Bindings.back();
    B.Origin = NODE_ORIGIN_ENGINE;
    B.Kind = BINDING_KIND_ENGINE_VALUE;
    B.Data = Control;
    // Controls of this type need their options built first, since an activation carries an index
    // into that list and not a value.
    if (Control != nullptr && Control->ControlType == 6) {
      EXPECT_EQ(BuildOptionList(&B), EFI_SUCCESS);
    }
    return &B;
  }

  // Makes a front-end binding, whose Kind decides what an event does. RecordForm must tell the
  // truth about Record, because it says which of the row record types the pointer leads to.
  NodeBinding *FrontEnd(UINT32 Kind, VOID *Record = nullptr, UINT8 RecordForm = PAGE_RECORD_ROW) {
    Bindings.push_back(NodeBinding{});
    NodeBinding &B = Bindings.back();
    B.Origin = NODE_ORIGIN_FRONTEND;
    B.Kind = Kind;
    B.Data = Record;
    B.RecordForm = RecordForm;
    return &B;
  }

  /// A main page whose one child shows Binding.
  void ShowOnMainPage(NodeBinding *Binding) {
    // Links the node both ways and makes its page the main and the current form page, so that the
    // bridge can find the node from its binding and mark it. The mark is then read from
    // Child.PendingUpdate.
    Child.Binding = Binding;
    Child.Parent = &Main;
    Main.FirstChild = &Child;
    gMainPage = &Main;
    gCurrentFormPage = &Main;
  }

  // Takes the road of a real control event, so the checks cover the choice of handler by origin
  // and kind too. What Data points at depends on the control: an index, a number, a text or a
  // time.
  static void Send(NodeBinding *Binding, UINT32 Code, VOID *Data) {
    CONTROL_EVENT_RECORD Event = {Code};
    OnNodeControlEvent(Binding, &Event, Data);
  }

  static uint64_t CachedAt(UINTN Offset, UINTN Width) {
    // Starts at zero because a narrow read fills only the low bytes: one byte 0x99 reads back as
    // 0x99, with nothing left above it.
    uint64_t Value = 0;
    EXPECT_EQ(VarCacheGetValue(kLogicVar, Offset, Width, &Value, FALSE), EFI_SUCCESS);
    return Value;
  }

  // Gives the whole variable one known byte, so that a write too wide or at the wrong offset shows
  // up. It returns void because ASSERT_EQ needs that.
  static void Fill(uint8_t Byte) {
    std::vector<uint8_t> Bytes(engine_test::kLogicVarSize, Byte);
    ASSERT_EQ(VarCacheSetValueQuiet(kLogicVar, 0, Bytes.size(), Bytes.data()), EFI_SUCCESS);
  }

  // The page and its one child for ShowOnMainPage. They are members because the page globals keep
  // pointing at them after that call returns.
  LayoutNode Main = {};
  LayoutNode Child = {};
  std::list<NodeBinding> Bindings; // a list: bindings must not move once handed out
};

// ---- the value road ------------------------------------------------------------

TEST_F(BridgeTest, AOneOfWritesTheChosenOptionsValueAtTheQuestionsWidthNotItsIndex) {
  AddTestForms(kValueForms);
  LoadTables();
  struct {
    uint16_t QuestionId;
    UINTN Offset;
    UINTN Width;
    uint64_t Third; ///< the third option's value
  } const Cases[] = {
      {1, 0, 1, 0x99},
      {2, 2, 2, 0x3456},
      {3, 4, 4, 0x12345678},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.QuestionId);
    // Filled anew for each case, since the questions are neighbours and the write before may have
    // reached the bytes checked now.
    Fill(0xEE);
    NodeBinding *Binding = Bind(1, Case.QuestionId);
    // Counts from 0, so 2 is the third option. None of the third options has the value 2, so
    // storing the index by mistake would fail the check.
    UINT16 Index = 2;
    Send(Binding, NODE_EVENT_ACTIVATED, &Index);
    EXPECT_EQ(CachedAt(Case.Offset, Case.Width), Case.Third);
    // The bytes on either side keep the fill: the write is the question's width exactly.
    EXPECT_EQ(CachedAt(Case.Offset + Case.Width, 1), 0xEEu);
    // The first question starts at offset 0 and has no byte before it.
    if (Case.Offset > 0) {
      EXPECT_EQ(CachedAt(Case.Offset - 1, 1), 0xEEu);
    }
  }
}

TEST_F(BridgeTest, OtherTypesWriteTheDataItselfAndAStringNoFurtherThanItsText) {
  AddTestForms(kValueForms);
  LoadTables();
  Fill(0xEE);
  // Question 5 is INTERACTIVE and calls its driver on a change. This hook accepts each call, so
  // the value written is all that is tested here.
  sim::SetPlatformSetupCallbackHook(
      [](EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE *,
         EFI_BROWSER_ACTION_REQUEST *) -> std::optional<EFI_STATUS> { return EFI_SUCCESS; });
  UINT8 On = 1;
  Send(Bind(1, 4), NODE_EVENT_ACTIVATED, &On);
  EXPECT_EQ(CachedAt(8, 1), 1u);
  // The number comes as 64 bits but is stored at the question's 2. 40000 is 0x9C40, so a write of
  // only one byte would be noticed.
  UINT64 Number = 40000;
  Send(Bind(1, 5), NODE_EVENT_ACTIVATED, &Number);
  EXPECT_EQ(CachedAt(2, 2), 40000u);
  // A text shorter than the question's storage: the rest is zeroed, nothing read past it.
  auto *Text = static_cast<CHAR16 *>(MemAlloc(3 * sizeof(CHAR16)));
  // The block holds just the two letters and the terminator, while the question stores 8
  // characters. Copying by the question's size would read past the block.
  ASSERT_NE(Text, nullptr);
  std::memcpy(Text, u"ab", 3 * sizeof(CHAR16));
  Send(Bind(1, 6), NODE_EVENT_ACTIVATED, Text);
  FreeAndNull(&Text);
  std::vector<uint8_t> Bytes = Cached(kLogicVar);
  // The string takes bytes 16 to 31, 8 characters of 2 bytes, and byte 32 is the first one behind
  // it.
  ASSERT_GE(Bytes.size(), 33u);
  // Both strings are made with a length of 8, because without it they would end at the first zero
  // and the cleared tail would go unchecked.
  EXPECT_EQ(std::u16string((const char16_t *)(Bytes.data() + 16), 8),
            std::u16string(u"ab\0\0\0\0\0\0", 8));
  EXPECT_EQ(Bytes[32], 0xEE);

  // A string far wider than a number (an iSCSI name has 224 characters).
  const std::u16string Name = u"iqn.2026-12.org.example:storage.disk1";
  // The name has 37 characters and the question stores 40, so three zeros must follow. They lie in
  // bytes 64 to 143, which is why the cache has to hold at least 144.
  Text = static_cast<CHAR16 *>(MemAlloc((Name.size() + 1) * sizeof(CHAR16)));
  ASSERT_NE(Text, nullptr);
  std::memcpy(Text, Name.c_str(), (Name.size() + 1) * sizeof(CHAR16));
  Send(Bind(1, 8), NODE_EVENT_ACTIVATED, Text);
  FreeAndNull(&Text);
  Bytes = Cached(kLogicVar);
  ASSERT_GE(Bytes.size(), 144u);
  EXPECT_EQ(std::u16string((const char16_t *)(Bytes.data() + 64), 40),
            Name + std::u16string(40 - Name.size(), u'\0'));
}

TEST_F(BridgeTest, AQuestionThatAsksForAResetSetsItOnlyWhenItsChangeWentThrough) {
  AddTestForms(kValueForms);
  LoadTables();
  // The fixture's pages take the callback flag from the IFR; the reset flag is set as the
  // engine's parser sets it for RESET_REQUIRED.
  Question(1, 4)->Flags |= CONTROL_FLAG_RESET_REQUIRED;
  Question(1, 7)->Flags |= CONTROL_FLAG_RESET_REQUIRED;
  // Index 1 chooses the value 8, an ordinary accepted change of a question without the reset flag.
  // It shows that a change alone does not ask for a reset.
  UINT16 Second = 1;
  Send(Bind(1, 1), NODE_EVENT_ACTIVATED, &Second); // no reset asked for
  EXPECT_FALSE(gResetOnExit);
  UINT8 On = 1;
  // Question 4 is not INTERACTIVE, so no callback is involved and the flag alone sets the pending
  // reset.
  Send(Bind(1, 4), NODE_EVENT_ACTIVATED, &On);
  EXPECT_TRUE(gResetOnExit);

  // A refused callback stops the change before the reset is asked for.
  gResetOnExit = FALSE;
  sim::SetPlatformSetupCallbackHook([](EFI_BROWSER_ACTION Action, EFI_QUESTION_ID, UINT8,
                                       EFI_IFR_TYPE_VALUE *,
                                       EFI_BROWSER_ACTION_REQUEST *) -> std::optional<EFI_STATUS> {
    // Only the CHANGING call fails. The reset must therefore hang on the answer given before the
    // change, not on a later CHANGED call that would succeed.
    return Action == EFI_BROWSER_ACTION_CHANGING ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  });
  UINT64 Number = 5;
  Send(Bind(1, 7), NODE_EVENT_ACTIVATED, &Number);
  EXPECT_FALSE(gResetOnExit);
}

// CHANGING asks the driver before a value is taken and CHANGED tells it afterwards, so an accepted
// value gives both, in that order, and a refused one only the first.
TEST_F(BridgeTest, ARefusedCallbackMarksTheNodeToShowTheCachesValueAgain) {
  AddTestForms(kValueForms);
  LoadTables();
  std::vector<EFI_BROWSER_ACTION> Seen;
  sim::SetPlatformSetupCallbackHook([&](EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8,
                                        EFI_IFR_TYPE_VALUE *Value,
                                        EFI_BROWSER_ACTION_REQUEST *) -> std::optional<EFI_STATUS> {
    EXPECT_EQ(Id, 5);
    Seen.push_back(Action);
    // The question is 2 bytes wide, so its value is in u16. The hook looks at the value and not
    // the action, which lets the same binding be accepted with 77 and refused with 1234.
    return Value->u16 == 1234 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  });
  NodeBinding *Binding = Bind(1, 5);
  // The mark for a refresh is set on the node showing the binding, so that node has to be on a
  // page the bridge knows.
  ShowOnMainPage(Binding);
  UINT64 Accepted = 77;
  Send(Binding, NODE_EVENT_ACTIVATED, &Accepted);
  EXPECT_EQ(Seen, (std::vector<EFI_BROWSER_ACTION>{EFI_BROWSER_ACTION_CHANGING,
                                                   EFI_BROWSER_ACTION_CHANGED}));
  EXPECT_EQ(CachedAt(2, 2), 77u);
  EXPECT_EQ(Child.PendingUpdate, PENDING_NONE) << "an accepted value needs no text refresh";

  // Cleared so that the list below holds the calls of the refused value alone.
  Seen.clear();
  UINT64 Refused = 1234;
  Send(Binding, NODE_EVENT_ACTIVATED, &Refused);
  EXPECT_EQ(Seen, (std::vector<EFI_BROWSER_ACTION>{EFI_BROWSER_ACTION_CHANGING}));
  // The control still shows the typed 1234. The mark makes it take its text from the cache again.
  EXPECT_EQ(Child.PendingUpdate, PENDING_TEXT);
}

// Question 2 has three options, so index 3 is the first one past the end. The node is marked for a
// refresh, since the control may show a choice that was not stored.
TEST_F(BridgeTest, AnIndexPastTheOptionsWritesNothing) {
  AddTestForms(kValueForms);
  LoadTables();
  Fill(0xEE);
  NodeBinding *Binding = Bind(1, 2);
  ShowOnMainPage(Binding);
  UINT16 Index = 3;
  Send(Binding, NODE_EVENT_ACTIVATED, &Index);
  EXPECT_EQ(CachedAt(2, 2), 0xEEEEu);
  EXPECT_EQ(Child.PendingUpdate, PENDING_TEXT);
  // Without data there is no index to look up, and the cache again keeps its two fill bytes,
  // 0xEEEE.
  Send(Binding, NODE_EVENT_ACTIVATED, nullptr);
  EXPECT_EQ(CachedAt(2, 2), 0xEEEEu);
}

// The picker hands over a full EFI_TIME for either question, so the bridge has to read the clock,
// replace one half and set it again. Picking 2030-12-24 01:02:03 for the date leaves 07:08:09 in
// place.
TEST_F(BridgeTest, APickersDateOrTimeSetsTheClockAndKeepsTheOtherHalf) {
  AddTestForms(R"(
  form formid = 1, title = 1;
    date prompt = 2, help = 3, flags = STORAGE_TIME, enddate;
    time prompt = 2, help = 3, flags = STORAGE_TIME, endtime;
  endform;
)");
  LoadTables();
  auto Clock = [](UINT16 Year, UINT8 Month, UINT8 Day, UINT8 Hour, UINT8 Minute, UINT8 Second) {
    EFI_TIME Time = {};
    Time.Year = Year;
    Time.Month = Month;
    Time.Day = Day;
    Time.Hour = Hour;
    Time.Minute = Minute;
    Time.Second = Second;
    return Time;
  };
  auto Now = [] {
    EFI_TIME Time = {};
    EXPECT_EQ(gRT->GetTime(&Time, nullptr), EFI_SUCCESS);
    // As ints the fields compare and print as numbers; the UINT8 ones would otherwise print as
    // characters.
    return std::vector<int>{Time.Year, Time.Month, Time.Day, Time.Hour, Time.Minute, Time.Second};
  };
  EFI_TIME Start = Clock(2024, 5, 10, 7, 8, 9);
  ASSERT_EQ(gRT->SetTime(&Start), EFI_SUCCESS);
  // These questions have no question id in the form, so they are found by their position on it.
  NodeBinding *Date = Bind(At(1, 0));
  NodeBinding *Time = Bind(At(1, 1));
  EFI_TIME Picked = Clock(2030, 12, 24, 1, 2, 3);
  Send(Date, NODE_EVENT_ACTIVATED, &Picked);
  EXPECT_EQ(Now(), (std::vector<int>{2030, 12, 24, 7, 8, 9}));
  Picked = Clock(1999, 1, 1, 22, 33, 44);
  Send(Time, NODE_EVENT_ACTIVATED, &Picked);
  EXPECT_EQ(Now(), (std::vector<int>{2030, 12, 24, 22, 33, 44}));
  Send(Date, NODE_EVENT_ACTIVATED, nullptr); // the picker was cancelled
  EXPECT_EQ(Now(), (std::vector<int>{2030, 12, 24, 22, 33, 44}));
}

// The option's value is used as an index into the language table: value 1 selects "de-DE".
// Choosing it changes the current language, raises gLanguageChanged and stores PlatformLang,
// without waiting for a save.
TEST_F(BridgeTest, ALanguageChosenByItsOneOfBecomesTheCurrentLanguageAtOnce) {
  AddTestForms(R"(
  form formid = 1, title = 1;
    oneof varid = LogicVars.W, questionid = 1, prompt = 2, help = 3,
      option text = 2, value = 0, flags = DEFAULT;
      option text = 2, value = 1, flags = 0;
    endoneof;
  endform;
)");
  LoadTables();
  LANGUAGE_ENTRY Languages[2] = {
      {const_cast<CHAR8 *>("en-US"), const_cast<CHAR16 *>(u"en-US"), nullptr, 0},
      {const_cast<CHAR8 *>("de-DE"), const_cast<CHAR16 *>(u"de-DE"), nullptr, 0},
  };
  // The table set below is on this function's stack, so the engine's own table, count and language
  // are kept and put back at the end.
  LANGUAGE_ENTRY *SavedTable = gLanguageTable;
  UINTN SavedCount = gLanguageCount;
  gLanguageTable = Languages;
  gLanguageCount = 2;
  CHAR8 SavedLanguage[CURRENT_LANGUAGE_SIZE];
  std::memcpy(SavedLanguage, gCurrentLanguage, sizeof(SavedLanguage));
  // Cleared whole first, so nothing of a longer language name stays behind the six bytes "en-US"
  // and its terminator take.
  std::memset(gCurrentLanguage, 0, sizeof(gCurrentLanguage));
  std::memcpy(gCurrentLanguage, "en-US", 6);
  gLanguageChanged = 0;
  CONTROL_INFO *Control = Question(1, 1);
  ASSERT_NE(Control, nullptr);
  // The form was parsed with an ordinary variable. Changing the index makes the bridge treat the
  // question as the language choice.
  Control->VariableIndex = VARIDX_LANGUAGE;

  UINT16 Same = 0;
  Send(Bind(Control), NODE_EVENT_ACTIVATED, &Same);
  // Picking the language already in use leaves the flag alone, so the pages have no cause to be
  // made anew.
  EXPECT_EQ(gLanguageChanged, 0) << "the language it had";
  UINT16 German = 1;
  Send(Bind(Control), NODE_EVENT_ACTIVATED, &German);
  EXPECT_STREQ(reinterpret_cast<const char *>(gCurrentLanguage), "de-DE");
  EXPECT_EQ(gLanguageChanged, 1);
  std::vector<uint8_t> Stored;
  ASSERT_TRUE(sim::GetVariableData(u"PlatformLang", support::kGlobalGuid, &Stored));
  // The length 6 counts the terminating zero, which is stored along with the five letters.
  EXPECT_EQ(std::string(Stored.begin(), Stored.end()), std::string("de-DE", 6));

  std::memcpy(gCurrentLanguage, SavedLanguage, sizeof(SavedLanguage));
  gLanguageTable = SavedTable;
  gLanguageCount = SavedCount;
  gLanguageChanged = 0;
}

// Variable 9 lists the boot options one may delete; its first option is "none".
class BridgeDeleteTest : public BridgeTest {
protected:
  // Adds variable 9, which lives in the cache only, and a post manager of the test's own. A
  // message box shown by the code under test then returns at once and does not wait for a key.
  void SetUp() override {
    BridgeTest::SetUp();
    if (HasFailure()) {
      return;
    }
    Description().AddVariable(9, u"BootDelete", engine_test::kTestVarGuid, 2).Flags =
        VARIABLE_FLAG_CACHE_ONLY;
    PostManager.ShowMessageBox = Shown;
    ASSERT_EQ(Bs->InstallMultipleProtocolInterfaces(&PostHandle, &gOrnPostManagerProtocolGuid,
                                                    &PostManager, nullptr),
              EFI_SUCCESS);
  }
  void TearDown() override {
    // The protocol must be gone before the fixture is, because the installed interface is its
    // member PostManager.
    Bs->UninstallMultipleProtocolInterfaces(PostHandle, &gOrnPostManagerProtocolGuid, &PostManager,
                                            nullptr);
    FreeAndNull(&gBootOptions);
    gBootOptionCount = 0;
    BridgeTest::TearDown();
  }
  static EFI_STATUS EFIAPI Shown(CHAR16 *, CHAR16 *, UINT8, UINT8 *) { return EFI_SUCCESS; }

  ORN_POST_MANAGER_PROTOCOL PostManager = {};
  EFI_HANDLE PostHandle = nullptr;
};

// The option's value, not its index, names the boot option. Index 2 has the value 5, so the option
// numbered 5 goes, although it stands at place 1 of gBootOptions and place 2 does not exist.
TEST_F(BridgeDeleteTest, TheFirstOptionDeletesNothingAnotherDeletesTheOptionItNames) {
  AddTestForms(R"(
  form formid = 1, title = 1;
    oneof varid = LogicVars.W, questionid = 1, prompt = 2, help = 3,
      option text = 2, value = 0, flags = DEFAULT;
      option text = 2, value = 3, flags = 0;
      option text = 2, value = 5, flags = 0;
    endoneof;
  endform;
)");
  LoadTables();
  CONTROL_INFO *Control = Question(1, 1);
  ASSERT_NE(Control, nullptr);
  Control->VariableIndex = 9;
  // Allocated rather than taken from a local array, because TearDown releases whatever
  // gBootOptions points at by then.
  gBootOptions = static_cast<BOOT_OPTION *>(MemAllocZeroed(2 * sizeof(BOOT_OPTION)));
  ASSERT_NE(gBootOptions, nullptr);
  gBootOptions[0].OptionNumber = 3;
  gBootOptions[1].OptionNumber = 5;
  gBootOptionCount = 2;
  NodeBinding *Binding = Bind(1, 1);

  UINT16 None = 0;
  // Value 0 could also be the number of a real boot option, so the first row has to be caught by
  // its index.
  Send(Binding, NODE_EVENT_ACTIVATED, &None);
  EXPECT_EQ(gBootOptionCount, 2u) << "index 0 deletes nothing";
  UINT16 Second = 2;
  Send(Binding, NODE_EVENT_ACTIVATED, &Second);
  ASSERT_EQ(gBootOptionCount, 1u);
  EXPECT_EQ(gBootOptions[0].OptionNumber, 3) << "option 5 went, by its value";
}

// ---- the date and time popup's fields -------------------------------------------

struct Clock {
  UINT16 Year;
  UINT8 Month, Day, Hour, Minute, Second;
};

// Year, month and day go to the nearest limit: 2100 becomes 2097 and month 13 becomes 12. Hour,
// minute and second go to 0 when too large. The day is fitted to its month when the month or the
// day is stored, but not for the year alone, so 29 February stays when 2020 becomes 2023 until the
// month is stored again as 2.
TEST_F(BridgeTest, DateAndTimeFieldsAreStoredWithinTheirLimits) {
  struct {
    const char *What;
    Clock Start;
    std::vector<std::pair<UINT32, UINT16>> Commits; ///< (kind, value) in order
    Clock Expected;
  } const Cases[] = {
      {"year above the range",
       Clock{2024, 5, 10, 0, 0, 0},
       {{0x10020, 2100}},
       Clock{2097, 5, 10, 0, 0, 0}},
      {"year below the range",
       Clock{2024, 5, 10, 0, 0, 0},
       {{0x10020, 1990}},
       Clock{1998, 5, 10, 0, 0, 0}},
      {"29 February, then 2023, then the month again",
       Clock{2020, 2, 29, 0, 0, 0},
       {{0x10020, 2023}, {0x10021, 2}},
       Clock{2023, 2, 28, 0, 0, 0}},
      {"the year alone leaves the day",
       Clock{2020, 2, 29, 0, 0, 0},
       {{0x10020, 2023}},
       Clock{2023, 2, 29, 0, 0, 0}},
      {"day 31 in April", Clock{2024, 4, 1, 0, 0, 0}, {{0x10022, 31}}, Clock{2024, 4, 30, 0, 0, 0}},
      {"month 2 lowers day 30 of a leap year to 29",
       Clock{2020, 1, 30, 0, 0, 0},
       {{0x10021, 2}},
       Clock{2020, 2, 29, 0, 0, 0}},
      {"month above 12, day 0",
       Clock{2024, 5, 10, 0, 0, 0},
       {{0x10021, 13}, {0x10022, 0}},
       Clock{2024, 12, 1, 0, 0, 0}},
      {"month 0", Clock{2024, 5, 10, 0, 0, 0}, {{0x10021, 0}}, Clock{2024, 1, 10, 0, 0, 0}},
      {"2000 is a leap year",
       Clock{2000, 2, 1, 0, 0, 0},
       {{0x10022, 29}},
       Clock{2000, 2, 29, 0, 0, 0}},
      {"hour 24 becomes 0 and leaves the day",
       Clock{2024, 5, 10, 7, 0, 0},
       {{0x10023, 24}},
       Clock{2024, 5, 10, 0, 0, 0}},
      {"minute and second 60",
       Clock{2024, 5, 10, 7, 8, 9},
       {{0x10024, 60}, {0x10025, 60}},
       Clock{2024, 5, 10, 7, 0, 0}},
      {"values inside the limits",
       Clock{2024, 5, 10, 0, 0, 0},
       {{0x10023, 23}, {0x10024, 59}},
       Clock{2024, 5, 10, 23, 59, 0}},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    EFI_TIME Time = {};
    Time.Year = Case.Start.Year;
    Time.Month = Case.Start.Month;
    Time.Day = Case.Start.Day;
    Time.Hour = Case.Start.Hour;
    Time.Minute = Case.Start.Minute;
    Time.Second = Case.Start.Second;
    // The popup's fields are stored through this global. TearDown clears it, since it points at a
    // local.
    gDateTimeFields = &Time;
    // The row's own handler runs after a field is stored and gets null, not the typed number, as
    // the value is already in the fields.
    ROW_RECORD Row = {0, 0, [](NodeBinding *, VOID *Data) { EXPECT_EQ(Data, nullptr); }};
    // The order matters, because a limit may depend on what was stored before: month 2 allows 28
    // days only once the year is 2023.
    for (const auto &[Kind, Value] : Case.Commits) {
      UINT16 Typed = Value;
      Send(FrontEnd(Kind, &Row), NODE_EVENT_ACTIVATED, &Typed);
    }
    EXPECT_EQ(Time.Year, Case.Expected.Year);
    EXPECT_EQ(Time.Month, Case.Expected.Month);
    EXPECT_EQ(Time.Day, Case.Expected.Day);
    EXPECT_EQ(Time.Hour, Case.Expected.Hour);
    EXPECT_EQ(Time.Minute, Case.Expected.Minute);
    EXPECT_EQ(Time.Second, Case.Expected.Second);
  }
  EXPECT_EQ(DateTimeStoreField(nullptr, 0x10020, 2000), EFI_INVALID_PARAMETER);
  EFI_TIME Time = {};
  Time.Year = 2024;
  // 0x10026 is one past the kind of the seconds, 0x10025. It must be refused with the time left as
  // it was.
  EXPECT_EQ(DateTimeStoreField(&Time, 0x10026, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Time.Year, 2024);
}

// ---- front-end fields -----------------------------------------------------------

TEST_F(BridgeTest, NetworkFieldsTakeTheirTextsBoundedAndTheirOctetsClamped) {
  CHAR16 Account[NET_PAGE_TEXT_CHARS];
  CHAR16 Password[NET_PAGE_TEXT_CHARS];
  NET_PAGE_FIELDS Fields = {Account, Password, {}};
  gNetPageFields = &Fields;
  std::u16string Long(NET_PAGE_TEXT_CHARS + 10, u'x');
  Send(FrontEnd(BRIDGE_KIND_NET_ACCOUNT), NODE_EVENT_ACTIVATED, Long.data());
  // The array's size counts the terminator, so of a text 10 characters too long all but the last
  // place is filled.
  EXPECT_EQ(std::u16string(Account), std::u16string(NET_PAGE_TEXT_CHARS - 1, u'x'));
  CHAR16 Secret[] = u"s3cret";
  Send(FrontEnd(BRIDGE_KIND_NET_PASSWORD), NODE_EVENT_ACTIVATED, Secret);
  EXPECT_EQ(std::u16string(Password), u"s3cret");
  for (UINT32 Octet = 0; Octet < NET_PAGE_OCTET_COUNT; Octet++) {
    UINT16 Typed = 250;
    Send(FrontEnd(BRIDGE_KIND_NET_OCTET_FIRST + Octet), NODE_EVENT_ACTIVATED, &Typed);
    // Octets 0, 8 and 12 stop at 223, the others at 255. That is why 250 is lowered for those
    // three and kept for the rest.
    bool Host = Octet == 0 || Octet == 8 || Octet == 12;
    EXPECT_EQ(Fields.Octets[Octet], Host ? 223 : 250) << Octet;
    // 300 does not fit in a byte and would become 44 if it were simply cut off. It has to be
    // limited before it is narrowed.
    Typed = 300;
    Send(FrontEnd(BRIDGE_KIND_NET_OCTET_FIRST + Octet), NODE_EVENT_ACTIVATED, &Typed);
    EXPECT_EQ(Fields.Octets[Octet], Host ? 223 : 255) << Octet;
  }
}

TEST_F(BridgeTest, OrderListsCommitIntoTheirBuffersBeforeTheRowHandlerRuns) {
  // Static, because the row handler is a plain function pointer and its lambda cannot capture
  // locals. SeenFirst is set to 0 again below for the same reason: it would keep its value if the
  // test were repeated.
  static UINT8 *Buffer;
  static UINT16 SeenFirst;
  SeenFirst = 0;
  // Notes what the buffer holds at the moment the handler runs. Seeing 2, the first entry of the
  // new order, shows that the copy came before the call.
  ROW_RECORD Row = {0, 0, [](NodeBinding *, VOID *) { SeenFirst = *(UINT16 *)Buffer; }};
  UINTN Bytes = 0;
  Buffer = BridgeStartItemOrderBuffer(3, &Bytes);
  ASSERT_NE(Buffer, nullptr);
  // Three items of 2 bytes each.
  EXPECT_EQ(Bytes, 6u);
  EXPECT_EQ(std::vector<UINT8>(Buffer, Buffer + 6), std::vector<UINT8>(6, 0)) << "zeroed";
  UINT16 Order[] = {2, 0, 1};
  Send(FrontEnd(BRIDGE_KIND_START_ITEM_ORDER, &Row), NODE_EVENT_ACTIVATED, Order);
  EXPECT_EQ(SeenFirst, 2);
  EXPECT_EQ(std::memcmp(Buffer, Order, sizeof(Order)), 0);
  // The second call asks for 9 items but gets the first buffer and its 6 bytes. Whoever uses it
  // must go by the size returned, not by the count asked for.
  EXPECT_EQ(BridgeStartItemOrderBuffer(9, &Bytes), Buffer) << "sized once, on first use";
  EXPECT_EQ(Bytes, 6u);
}

// ---- special controls ------------------------------------------------------------

TEST_F(BridgeTest, FilePathsAreReadWithinTheRecordAndALongOneIsSkippedNotCut) {
  // Copies a text into a record and collects the paths read from it. At marks the place reached
  // and is carried from call to call.
  auto Paths = [](const std::u16string &Text) {
    GUID_INFO Record = {};
    // At most 40 characters are copied, the length the field can hold. A text of that length
    // leaves it without a terminator, which is the case some checks below need.
    std::memcpy(Record.Text, Text.data(), std::min(Text.size(), (size_t)40) * sizeof(CHAR16));
    std::vector<std::u16string> Found;
    CHAR16 Path[SPECIAL_PATH_CHARS];
    UINTN At = 0;
    // The limit of 40 ends the loop with a failed comparison, not a hang, should the reader stop
    // moving forward.
    while (SpecialNextFilePath(&Record, &At, Path) && Found.size() < 40) {
      Found.push_back(Path);
    }
    return Found;
  };
  using List = std::vector<std::u16string>;
  EXPECT_EQ(Paths(u"\\a.efi|\\b.efi"), (List{u"\\a.efi", u"\\b.efi"}));
  EXPECT_EQ(Paths(u"|\\a.efi||"), (List{u"\\a.efi"})) << "empty paths are passed over";
  EXPECT_EQ(Paths(u""), List{});
  // A whole field of one path has no terminator: it may go on past the record.
  EXPECT_EQ(Paths(std::u16string(40, u'x')), List{});
  // A path that runs into the field's end is cut: skipped, the one before kept.
  std::u16string Cut = u"\\a.efi|" + std::u16string(33, u'y');
  // The first path and its bar take 7 characters and the 33 that follow fill the field to 40. With
  // no terminator the second path may be incomplete, and booting a cut path could name another
  // file.
  EXPECT_EQ(Paths(Cut), (List{u"\\a.efi"}));
  // 39 characters and the terminator fit.
  EXPECT_EQ(Paths(std::u16string(39, u'z')), (List{std::u16string(39, u'z')}));
}

// ---- Esc -----------------------------------------------------------------------

class BridgeEscTest : public BridgeTest {
protected:
  // Starts each test on a page that is Advanced Mode's, the main page and the shown page at once,
  // with the dialog page built. A question coming up is then seen as gShownPage moving to
  // gDialogPage.
  void SetUp() override {
    BridgeTest::SetUp();
    if (HasFailure()) {
      return;
    }
    Advanced.Id = 0x7000;
    gAdvancedPage = gMainPage = gShownPage = &Advanced;
    BuildDialogPage();
    ASSERT_NE(gDialogPage, nullptr);
  }
  void TearDown() override {
    // Freed before the base fixture releases the desktop and the pointer router.
    FreeDialogPage();
    BridgeTest::TearDown();
  }
  LayoutNode Advanced = {};
};

// A submenu made special by its condition: the condition tests LogicVars.A,
// whose varstore the GUID table lists, and compares it with the item.
class BridgeSpecialTest : public BridgeEscTest {
protected:
  // The command table belongs to the test that set it, and blocked booting would change the
  // results of tests that follow.
  void TearDown() override {
    gCommandTable = nullptr;
    gBootBlocked = FALSE;
    BridgeEscTest::TearDown();
  }
  // Describes a GUID record with the given kind and flags, then loads a form whose goto stands
  // under a condition on a variable of that GUID. The number compared, 5, becomes the record's
  // item. The record has to be added before LoadTables, which reads it, and the goto's control is
  // returned.
  CONTROL_INFO *LoadSpecial(uint32_t Kind, uint8_t Flags, const std::u16string &Text = u"") {
    Description().AddGuid(engine_test::kTestVarGuid, Kind, Flags).Text = Text;
    AddTestForms(R"(
  form formid = 1, title = 1;
    suppressif ideqval LogicVars.A == 5;
      goto 2, prompt = 2, help = 3;
    endif;
  endform;
  form formid = 2, title = 1;
  endform;
)");
    LoadTables();
    return At(1, 0);
  }
  // Static because a setup command takes no argument that could lead back to the fixture. It lasts
  // from test to test, so a test sets it to 0 before counting.
  static inline int Runs = 0;
  static EFI_STATUS EFIAPI CommandFive(VOID) {
    Runs++;
    return EFI_SUCCESS;
  }
};

// The item is 5, from the condition LogicVars.A == 5, so the second entry has to be found. Entry 4
// has no function, and SETUP_COMMAND_END closes the table.
TEST_F(BridgeSpecialTest, ACommandRecordRunsTheCommandOfItsItem) {
  CONTROL_INFO *Control = LoadSpecial(SPECIAL_KIND_COMMAND, SPECIAL_FLAG_BY_KIND);
  ASSERT_NE(Control, nullptr);
  static const SETUP_COMMAND kCommands[] = {
      {4, nullptr}, {5, CommandFive}, {SETUP_COMMAND_END, nullptr}};
  gCommandTable = kCommands;
  Runs = 0;
  EXPECT_TRUE(HandleSpecialPageControl(Control, Bind(Control)));
  EXPECT_EQ(Runs, 1);
}

// The control counts as handled in all three cases, also when nothing boots. A pending reset and
// blocked booting are looked at before a path is tried, so neither of them brings up the notice.
TEST_F(BridgeSpecialTest, AFileBootThatDoesNotStartWarnsAndPendingChangesAskFirst) {
  CONTROL_INFO *Control =
      LoadSpecial(0, SPECIAL_FLAG_BOOT_FILE_PATHS, u"\\EFI\\none.efi|\\EFI\\gone.efi");
  ASSERT_NE(Control, nullptr);
  NodeBinding *Binding = Bind(Control);
  struct {
    const char *What;
    BOOLEAN ResetPending;
    BOOLEAN Blocked;
    bool Asks;
    UINT32 Kind;
    UINT16 Title;
  } const Cases[] = {
      {"no path starts", FALSE, FALSE, true, DIALOG_KIND_NOTICE,
       gDialogTextSets[DIALOG_TEXT_SECURE_BOOT].Words[DIALOG_TEXT_TITLE_WORD]},
      // The Save & reset page with its change list asks instead.
      {"a change asks for a reset", TRUE, FALSE, false, 0, 0},
      {"booting is blocked", FALSE, TRUE, false, 0, 0},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    gResetOnExit = Case.ResetPending;
    gBootBlocked = Case.Blocked;
    // Set back for each case, as the one before may have left the dialog or the Save & reset page
    // showing.
    gShownPage = gMainPage;
    EXPECT_TRUE(HandleSpecialPageControl(Control, Binding));
    EXPECT_EQ(gShownPage == gDialogPage, Case.Asks);
    if (Case.Asks) {
      DIALOG_STATE State = {};
      // A copy of the dialog's state lets both its kind and its title be checked; the title tells
      // apart questions that share a kind.
      DialogSaveState(&State);
      EXPECT_EQ(State.Kind, Case.Kind);
      EXPECT_EQ(State.TitleId, Case.Title);
    }
    // The null check is needed because both pointers may be null when no such page was built, and
    // two nulls would count as a match.
    EXPECT_EQ(gShownPage != nullptr && gShownPage == gSaveResetDialog, Case.ResetPending == TRUE);
    FreeSaveResetPages();
  }
}

// The form is the one LoadSpecial uses, but no GUID record is added. A condition alone does not
// make a goto special: the handler returns false and leaves the shown page as it is.
TEST_F(BridgeSpecialTest, AControlWithoutSpecialRecordIsNotHandled) {
  AddTestForms(R"(
  form formid = 1, title = 1;
    suppressif ideqval LogicVars.A == 5;
      goto 2, prompt = 2, help = 3;
    endif;
  endform;
  form formid = 2, title = 1;
  endform;
)");
  LoadTables();
  CONTROL_INFO *Control = At(1, 0);
  ASSERT_NE(Control, nullptr);
  EXPECT_FALSE(HandleSpecialPageControl(Control, Bind(Control)));
  EXPECT_EQ(gShownPage, gMainPage);
}

// The kind of the binding decides whether Esc asks a question, calls the row's handler or does
// nothing. A form's own binding carries no record here, so its parent has to come from the page in
// gCurrentFormPage.
TEST_F(BridgeEscTest, EscAsksOrLeavesByTheBindingsKind) {
  // Static so that the handlers below, plain function pointers without captures, can reach them.
  // They are emptied first for a repeated run.
  static std::vector<INT32> ListEvents;
  static int RowHandled;
  ListEvents.clear();
  RowHandled = 0;
  ROW_RECORD_EX ListRow = {};
  ListRow.ListHandler = [](NodeBinding *, ROW_LIST_EVENT *Event) {
    ListEvents.push_back(Event->Index);
  };
  ROW_RECORD Row = {0, 0, [](NodeBinding *, VOID *) { RowHandled++; }};
  PAGE_INFO TopForm = {};
  // Parent index 0 marks a form with no form above it. Leaving such a form leaves Advanced Mode,
  // which is why Esc asks there.
  TopForm.ParentPageIndex = 0;
  NodeBinding *Form = Bind(nullptr);
  Form->Kind = 0x10010;
  Form->Data = &TopForm;
  LayoutNode FormPage = {};
  FormPage.Binding = Form;
  // The global points at a local node, which lives to the end of this test; TearDown then clears
  // it.
  gCurrentFormPage = &FormPage;
  struct {
    const char *What;
    NodeBinding *Binding;
    bool Asks;   ///< the dialog page came up
    UINT32 Kind; ///< with this kind
    UINT16 Title;
  } const Cases[] = {
      {"a top form of Advanced Mode", FrontEnd(BRIDGE_KIND_FORM), true,
       DIALOG_KIND_DISCARD_TO_START_PAGE,
       gDialogTextSets[DIALOG_TEXT_EXIT_WITHOUT_SAVING].Words[DIALOG_TEXT_TITLE_WORD]},
      {"the Boot Order page", FrontEnd(BRIDGE_KIND_BOOT_ORDER_PAGE), true,
       DIALOG_KIND_WRITE_BOOT_ORDER,
       gDialogTextSets[DIALOG_TEXT_SAVE_AND_EXIT].Words[DIALOG_TEXT_TITLE_WORD]},
      {"the BBS Menu page", FrontEnd(BRIDGE_KIND_BBS_MENU_PAGE), true, DIALOG_KIND_LEAVE_BBS_MENU,
       gDialogTextSets[DIALOG_TEXT_SAVE_AND_EXIT].Words[DIALOG_TEXT_TITLE_WORD]},
      {"a list that cancels", FrontEnd(BRIDGE_KIND_LIST_CANCEL, &ListRow, PAGE_RECORD_ROW_EX),
       false, 0, 0},
      {"a page whose row takes Esc", FrontEnd(0x1004C, &Row), false, 0, 0},
      {"a popup page without a modal run", FrontEnd(BINDING_KIND_PAGE_ROOT, &Row), false, 0, 0},
      {"any other row", FrontEnd(0x10013, &Row), false, 0, 0},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    gShownPage = gMainPage;
    // Puts a known text into the dialog, so that a title left over from the case before cannot
    // pass for this one's.
    SetDialogText(&gDialogTextSets[0], 0);
    Send(Case.Binding, NODE_EVENT_ESCAPE, nullptr);
    EXPECT_EQ(gShownPage == gDialogPage, Case.Asks);
    if (Case.Asks) {
      DIALOG_STATE State = {};
      DialogSaveState(&State);
      EXPECT_EQ(State.Kind, Case.Kind);
      EXPECT_EQ(State.TitleId, Case.Title);
    } else {
      EXPECT_EQ(gShownPage, gMainPage);
    }
  }
  EXPECT_EQ(ListEvents, std::vector<INT32>{-2}) << "the list's Esc is its 'left' event";
  // A sub-form's Esc goes to its parent's page, as the parent link does, and asks nothing.
  PAGE_INFO SubForm = {};
  SubForm.ParentPageIndex = 5;
  Form->Data = &SubForm;
  // Set to another step first, so that the parent link's value afterwards can only come from this
  // Esc.
  gPinTabStep = NAVIGATION_INTO_SUBFORM;
  gShownPage = gMainPage;
  Send(FrontEnd(BRIDGE_KIND_FORM), NODE_EVENT_ESCAPE, nullptr);
  EXPECT_NE(gShownPage, gDialogPage);
  EXPECT_EQ(gPinTabStep, NAVIGATION_PARENT_LINK);
  // The same counting row was given to three bindings, of the kinds 0x1004C, page root and
  // 0x10013. Only the first passes Esc on, hence 1 and not 3.
  EXPECT_EQ(RowHandled, 1) << "only the row that takes Esc ran its handler";
}

// The same binding kind did nothing in the test above, where no modal run was on. With
// ModalPopupFlag set, Esc ends the popup's loop by raising modalExit.
TEST_F(BridgeEscTest, EscOfAPopupPageEndsItsModalRun) {
  ModalPopupFlag = 1;
  CApplication::GetInstance()->modalExit = FALSE;
  Send(FrontEnd(BINDING_KIND_PAGE_ROOT), NODE_EVENT_ESCAPE, nullptr);
  EXPECT_TRUE(CApplication::GetInstance()->modalExit);
  // Both are put back, or later tests would run as if inside a popup, or end their first modal
  // loop at once.
  ModalPopupFlag = 0;
  CApplication::GetInstance()->modalExit = FALSE;
}

// ---- keys -----------------------------------------------------------------------

TEST_F(BridgeTest, APasswordControlRefusesWhatIsNotPrintable) {
  AddTestForms(R"(
  form formid = 1, title = 1;
    password varid = LogicVars.Str, questionid = 1, prompt = 2, help = 3,
      minsize = 0, maxsize = 8,
    endpassword;
  endform;
)");
  LoadTables();
  NodeBinding *Binding = Bind(1, 1);
  struct {
    CHAR16 Typed;
    CHAR16 After;
  } const Cases[] = {
      {0x7F, 0x2000}, {0x1F, 0x2000}, {0x00E9, 0x2000}, {u'a', u'a'}, {u' ', u' '}, {u'~', u'~'},
  };
  for (const auto &Case : Cases) {
    CHAR16 Character = Case.Typed;
    // Data points at the typed character and the bridge changes it in place. A refused one comes
    // back as 0x2000, so the caller has to read it again after the event.
    Send(Binding, CONTROL_EVENT_RIGHT, &Character);
    EXPECT_EQ(Character, Case.After) << std::hex << (int)Case.Typed;
  }
}

// F12 gets through in either state, while F2 does so only when no popup is open. Otherwise a hot
// key could change the page underneath a running popup.
TEST_F(BridgeTest, F12ReachesTheHotKeysInsideAPopupOtherKeysOnlyOutside) {
  struct {
    UINT16 Scan;
    bool Modal;
    bool Reaches;
  } const Cases[] = {
      {SCAN_F12, true, true}, {SCAN_F12, false, true}, {SCAN_F2, true, false},
      {SCAN_F2, false, true}, {SCAN_ESC, true, false},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(KeyReachesHotkeys(Case.Scan, Case.Modal), Case.Reaches)
        << Case.Scan << (Case.Modal ? " in a popup" : "");
  }
}

// ---- action requests --------------------------------------------------------------

TEST_F(BridgeEscTest, ActionRequestsAskSaveOrDiscardWithoutLeavingThePage) {
  AddTestForms(kValueForms);
  LoadTables();
  PAGE_INFO *Page = PageOfForm(1);
  ASSERT_NE(Page, nullptr);
  // The FORM requests carry no form of their own. They work on the current page, so it has to be
  // the one that holds the changed question.
  gCurrentPageIndex = Page->PageIndex;
  struct {
    UINT64 Request;
    bool Asks;
    UINT32 Kind;
    bool Saved;     ///< the store holds the change
    bool Discarded; ///< the cache lost it
  } const Cases[] = {
      {EFI_BROWSER_ACTION_REQUEST_RESET, true, DIALOG_KIND_RESET_WITHOUT_SAVING, false, false},
      {EFI_BROWSER_ACTION_REQUEST_SUBMIT, true, DIALOG_KIND_SAVE_AND_EXIT, false, false},
      {EFI_BROWSER_ACTION_REQUEST_EXIT, true, DIALOG_KIND_EXIT_WITHOUT_SAVING, false, false},
      {EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT, false, 0, true, false},
      {EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT, false, 0, false, true},
      {EFI_BROWSER_ACTION_REQUEST_FORM_APPLY, false, 0, true, false},
      {EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD, false, 0, false, true},
  };
  UINT8 Value = 1;
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Request);
    // A new number each round keeps an earlier save from passing for this one: the first four
    // cases write 2, 3, 4 and 5, and only the fourth reaches the store.
    Value++;
    gShownPage = gMainPage;
    gFormDiscarded = FALSE;
    ASSERT_EQ(VarCacheSetValue(kLogicVar, 0, 1, &Value), EFI_SUCCESS);
    // Success means that the request was understood, also when it has only led to a question.
    EXPECT_EQ(ApplyBrowserActionRequest(Case.Request), EFI_SUCCESS);
    EXPECT_EQ(gShownPage == gDialogPage, Case.Asks);
    if (Case.Asks) {
      EXPECT_EQ(DialogCurrentKind(), Case.Kind);
    }
    std::vector<uint8_t> Stored;
    ASSERT_TRUE(sim::GetVariableData(u"LogicVars", engine_test::kTestVarGuid, &Stored));
    EXPECT_EQ(Stored[0] == Value, Case.Saved);
    // A discarded change shows as a cache that no longer holds the number just written.
    // gFormDiscarded has to agree with it.
    EXPECT_EQ(CachedAt(0, 1) != Value, Case.Discarded);
    EXPECT_EQ(gFormDiscarded != FALSE, Case.Discarded);
    if (Case.Discarded || Case.Saved) {
      // After a save or a discard the count goes on from what the cache now holds, so the next
      // number again differs from it by one.
      Value = (UINT8)CachedAt(0, 1);
    }
  }
}

} // namespace
} // namespace frontendtest
