// The Form Browser 2 interface over the hosted HII database and the board's
// platform setup driver: SendForm handing the caller's form sets to a
// stand-in setup entry, its refusals, and BrowserCallback reading and
// changing the cached copy of a buffer varstore.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/expr/Callbacks.h"
#include "engine/FormBrowser.h"
#include "engine/vars/Save.h"
#include "engine/ifr/FormSetLoad.h"
#include "engine/HiiHelpers.h"
#include "engine/HiiNotify.h"
#include "engine/Services.h"
#include "engine/setupdata/SetupData.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "engine/ui/TextApp.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/PostManager.h"
#include "sim/board/PlatformSetup.h"
#include "sim/hii/Hii.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/BoardSetupData.h"
#include "tests/engine/IfrBuilder.h"
#include "tests/support/EngineFixture.h"

namespace {

using ifrtest::Bytes;
using ifrtest::IfrBuilder;

// kForeign names the form set and kForeignList the package list that carries it. kNoFormsList is
// registered without packages, except in the queued-notice test, which puts a form package under
// it.
constexpr EFI_GUID kForeign = {0x3A000001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kForeignList = {0x3A000002, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kNoFormsList = {0x3A000003, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

/// What the stand-in setup entry saw while SendForm ran it.
struct SetupRun {
  // Stays 0 when SendForm refuses before it reaches the setup entry, which is how the refusal
  // tests tell.
  int Calls = 0;
  // A copy of the list, because gSendFormHandles is null again once SendForm has returned.
  std::vector<EFI_HII_HANDLE> Handles;
  // The pointer itself is kept, not the GUID's value, so a test can check that the caller's own
  // pointer was passed on.
  const EFI_GUID *FormSetGuid = nullptr;
  // Stays 0 when FormSetsLoadAll fails.
  UINTN RowsLoaded = 0;
  EFI_TPL Tpl = 0;
  // Runs last, after the fields above are recorded, so what it changes does not show in them. May
  // be left empty.
  std::function<void()> During;
  EFI_STATUS Result = EFI_SUCCESS;
};
// The setup entry takes no arguments, so it finds the running test's record here. SetUp points it
// at the fixture's Run and TearDown clears it.
SetupRun *gRun = nullptr;

// Takes the place of the front end: records the globals SendForm has set, loads the form sets,
// notes the task level, runs the test's own step and returns the result the test chose.
EFI_STATUS EFIAPI StandInSetup(VOID) {
  gRun->Calls++;
  gRun->Handles.assign(gSendFormHandles, gSendFormHandles + gSendFormHandleCount);
  gRun->FormSetGuid = gSendFormFormSetGuid;
  // What the front end does first: load the form sets it is to show.
  if (FormSetsLoadAll() == EFI_SUCCESS) {
    // One row of gFormSetCount is not counted: a count of 3 gives the 2 that the first test
    // expects for its two handles with forms.
    gRun->RowsLoaded = gFormSetCount - 1;
  }
  // Boot services have no call that reads the current level, but RaiseTPL returns the previous
  // one. Raising and restoring at once gives it without changing it.
  EFI_TPL Tpl = gBS->RaiseTPL(TPL_NOTIFY);
  gBS->RestoreTPL(Tpl);
  gRun->Tpl = Tpl;
  // Calling an empty std::function would throw, so tests that set no step skip this.
  if (gRun->During) {
    gRun->During();
  }
  return gRun->Result;
}

// An event of type EVT_NOTIFY_SIGNAL needs a notify function. This one has nothing to do, as the
// test only cares whether the event gets closed.
VOID EFIAPI IgnoreTick(EFI_EVENT, VOID *) {}

EFI_STATUS StandInSignOn() {
  return EFI_SUCCESS;
}

// Connects the engine to the fixture's own fields and to StandInSetup, so that a test sets the
// browser's state by plain assignment, calls SendForm and then reads Run. Package lists added
// through AddList are removed again at the end.
class FormBrowserTest : public support::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(engine_test::LoadBoardSetupData(&Blob));
    gRun = &Run;
    // The service table holds pointers to the fixture's fields, not values. A test's later
    // assignment is seen by the engine at once, and the engine's writes, such as clearing KeyPoll,
    // are seen by the test.
    Services.SetupActive = &SetupActive;
    Services.EnterSetup = &EnterSetup;
    Services.KeyPollTimer = &KeyPoll;
    Services.ConsoleControl = &Console;
    Services.ShowSignOn = StandInSignOn;
    EngineSetBootServices(&Services);
    FrontEnd.RunSetup = StandInSetup;
    EngineSetFrontEndServices(&FrontEnd);
  }

  // The service tables and gRun point into this fixture, so they are detached before it goes away.
  // The globals that tests change are put back too, or the next test would start with them.
  void TearDown() override {
    EngineSetBootServices(nullptr);
    EngineSetFrontEndServices(nullptr);
    gRun = nullptr;
    gBrowserCallbackAllowed = FALSE;
    // Empties the stack completely, whatever a test has left on it.
    while (CurrentHandleGet(nullptr) != nullptr) {
      CurrentHandlePop();
    }
    // Null when no test step created the event or when SendForm has already closed it; an event
    // must not be closed twice.
    if (KeyPoll != nullptr) {
      gBS->CloseEvent(KeyPoll);
    }
    HiiNotifyCleanup();
    VarCacheFree();
    FormSetLoadCleanup();
    for (EFI_HII_HANDLE Handle : Added) {
      gHiiDatabase->RemovePackageList(gHiiDatabase, Handle);
    }
    EngineTest::TearDown();
  }

  // Registers a package list and notes its handle for TearDown. The bytes are a local buffer that
  // ends with this method, which works because the HII database keeps its own copy.
  EFI_HII_HANDLE AddList(const EFI_GUID &Guid, const std::vector<Bytes> &Packages) {
    Bytes List = ifrtest::PackageList(Guid, Packages);
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(gHiiDatabase->NewPackageList(
                  gHiiDatabase, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                  nullptr, &Handle),
              EFI_SUCCESS);
    Added.push_back(Handle);
    return Handle;
  }

  // The smallest list that carries forms: one form set with the single form 1. The first End
  // closes the form, the second the form set.
  EFI_HII_HANDLE AddForeign() {
    IfrBuilder B;
    B.FormSet(kForeign, 1, 2).Form(1, 3).End().End();
    return AddList(kForeignList, {B.Package()});
  }

  // Leaves out the form id, the screen dimensions and the action request. Tests that look at the
  // action request call the protocol directly.
  EFI_STATUS SendForm(EFI_HII_HANDLE *Handles, UINTN Count, EFI_GUID *Guid = nullptr) {
    return gFormBrowser2.SendForm(&gFormBrowser2, Handles, Count, Guid, 0, nullptr, nullptr);
  }

  std::vector<EFI_HII_HANDLE> Added;
  SetupRun Run;
  ENGINE_BOOT_SERVICES Services = {};
  ENGINE_FRONTEND_SERVICES FrontEnd = {};
  // TRUE makes SendForm refuse as nested. StandInSetup does not set it, so a test that needs a
  // running setup sets it by hand.
  BOOLEAN SetupActive = FALSE;
  BOOLEAN EnterSetup = FALSE;
  EFI_EVENT KeyPoll = nullptr;
  EFI_CONSOLE_CONTROL_PROTOCOL *Console = nullptr;
};

// ---- SendForm --------------------------------------------------------------------------

TEST_F(FormBrowserTest, SendFormRunsSetupOverTheHandlesThatCarryForms) {
  // The list without forms comes first in the array below, so the expected {Foreign, Board} shows
  // both that it is dropped and that the others keep their order.
  EFI_HII_HANDLE Foreign = AddForeign();
  EFI_HII_HANDLE NoForms = AddList(kNoFormsList, {});
  EFI_HII_HANDLE Board = sim::PlatformSetupFormSetHandle(sim::kBoardSetupFormSetGuid);
  ASSERT_NE(Board, nullptr);
  ASSERT_EQ(
      gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, IgnoreTick, nullptr, &KeyPoll),
      EFI_SUCCESS);
  // The setup step clears the request while it runs, so finding it TRUE afterwards proves that
  // SendForm restored it.
  EnterSetup = TRUE;
  Run.During = [&] { EnterSetup = FALSE; };
  // An error code, since EFI_SUCCESS could not be told from a result that SendForm made up itself.
  Run.Result = EFI_ABORTED;
  EFI_GUID Guid = kForeign;
  EFI_HII_HANDLE Handles[] = {NoForms, Foreign, Board};

  EFI_STATUS Status = SendForm(Handles, 3, &Guid);

  EXPECT_EQ(Status, EFI_ABORTED) << "the setup's result is SendForm's";
  ASSERT_EQ(Run.Calls, 1);
  EXPECT_EQ(Run.Handles, (std::vector<EFI_HII_HANDLE>{Foreign, Board}));
  // Compares addresses: the setup must see the caller's GUID, not a copy.
  EXPECT_EQ(Run.FormSetGuid, &Guid);
  EXPECT_EQ(Run.RowsLoaded, 2u) << "the loader takes only SendForm's handles";
  EXPECT_EQ(Run.Tpl, (EFI_TPL)TPL_APPLICATION);
  EXPECT_EQ(KeyPoll, nullptr) << "the POST key poll is closed before setup";
  EXPECT_TRUE(EnterSetup) << "the enter-setup request is put back";
  EXPECT_EQ(gSendFormHandles, nullptr);
  EXPECT_EQ(gSendFormHandleCount, 0u);
  EXPECT_EQ(gSendFormFormSetGuid, nullptr);
  EXPECT_EQ(gNvramCopy, nullptr);
}

// As the UEFI contract has it: a given ActionRequest is written (a reset when
// the setup ended wanting one), and the caller gets its own level back.
TEST_F(FormBrowserTest, SendFormWritesTheActionRequestAndReturnsAtTheCallersLevel) {
  EFI_HII_HANDLE Foreign = AddForeign();
  // 0x55 is neither of the values expected below, so a request that was not written would show.
  EFI_BROWSER_ACTION_REQUEST Request = 0x55;
  EXPECT_EQ(gFormBrowser2.SendForm(&gFormBrowser2, &Foreign, 1, nullptr, 0, nullptr, &Request),
            EFI_SUCCESS);
  EXPECT_EQ(Request, (EFI_BROWSER_ACTION_REQUEST)EFI_BROWSER_ACTION_REQUEST_NONE);

  // A save left pending by the setup is what turns the answer from NONE into RESET.
  Run.During = [] { gSavePending = TRUE; };
  Request = 0x55;
  // The call is made from above the application's level, so the test can see both halves: setup
  // runs at TPL_APPLICATION, and the caller is back at TPL_CALLBACK afterwards.
  EFI_TPL Caller = gBS->RaiseTPL(TPL_CALLBACK);
  EXPECT_EQ(gFormBrowser2.SendForm(&gFormBrowser2, &Foreign, 1, nullptr, 0, nullptr, &Request),
            EFI_SUCCESS);
  EFI_TPL After = gBS->RaiseTPL(TPL_NOTIFY);
  // Levels are restored in reverse order, first to After and then to Caller, before the checks
  // run.
  gBS->RestoreTPL(After);
  gBS->RestoreTPL(Caller);
  EXPECT_EQ(Run.Tpl, (EFI_TPL)TPL_APPLICATION)
      << "the setup itself runs at the application's level";
  EXPECT_EQ(After, (EFI_TPL)TPL_CALLBACK) << "back at the caller's level";
  EXPECT_EQ(Request, (EFI_BROWSER_ACTION_REQUEST)EFI_BROWSER_ACTION_REQUEST_RESET);
  // A global that this fixture's TearDown does not reset, so the test does it.
  gSavePending = FALSE;

  // A refused call still answers "nothing to do".
  SetupActive = TRUE;
  Request = 0x55;
  EXPECT_EQ(gFormBrowser2.SendForm(&gFormBrowser2, &Foreign, 1, nullptr, 0, nullptr, &Request),
            EFI_UNSUPPORTED);
  EXPECT_EQ(Request, (EFI_BROWSER_ACTION_REQUEST)EFI_BROWSER_ACTION_REQUEST_NONE);
  SetupActive = FALSE;
}

// Fails if the first call leaves behind anything that makes the second look nested.
TEST_F(FormBrowserTest, SendFormWorksAgainOnceTheFirstReturned) {
  EFI_HII_HANDLE Foreign = AddForeign();
  EXPECT_EQ(SendForm(&Foreign, 1), EFI_SUCCESS);
  EXPECT_EQ(SendForm(&Foreign, 1), EFI_SUCCESS);
  EXPECT_EQ(Run.Calls, 2);
}

// Runs a table of refusals. The third row has bad arguments as well as an active setup, and its
// EFI_UNSUPPORTED shows that nesting is checked first.
TEST_F(FormBrowserTest, SendFormRefusesBadInputAndNestingWithoutRunningSetup) {
  EFI_HII_HANDLE Foreign = AddForeign();
  EFI_HII_HANDLE NoForms = AddList(kNoFormsList, {});
  struct Case {
    const char *Name;
    EFI_HII_HANDLE *Handles;
    UINTN Count;
    bool Active;
    bool TextApp;
    EFI_STATUS Expected;
  } Cases[] = {
      {"setup is running", &Foreign, 1, true, false, EFI_UNSUPPORTED},
      {"the text browser runs", &Foreign, 1, false, true, EFI_UNSUPPORTED},
      {"nesting is refused before the arguments", nullptr, 0, true, false, EFI_UNSUPPORTED},
      {"no handle list", nullptr, 1, false, false, EFI_INVALID_PARAMETER},
      {"an empty handle list", &Foreign, 0, false, false, EFI_INVALID_PARAMETER},
      {"no handle carries forms", &NoForms, 1, false, false, EFI_NOT_FOUND},
  };
  // Its contents do not matter here: a non-null gApplication is what marks the text browser as
  // running.
  APPLICATION App = {};
  for (const Case &C : Cases) {
    SetupActive = C.Active;
    gApplication = C.TextApp ? &App : nullptr;
    EXPECT_EQ(SendForm(C.Handles, C.Count), C.Expected) << C.Name;
    EXPECT_EQ(gSendFormHandles, nullptr) << C.Name;
  }
  // App is local to this test, so the global must not keep its address.
  gApplication = nullptr;
  EXPECT_EQ(Run.Calls, 0);
}

ORN_POST_MANAGER_PROTOCOL gPostManager = {};
std::vector<std::u16string> gBoxes;

// Joins title, message and type into one string, so that a test compares a box in one step. The
// type becomes a single digit, which holds for 0 to 9. The answer pointer is left unwritten.
EFI_STATUS EFIAPI RecordBox(CHAR16 *Title, CHAR16 *Message, UINT8 Type, UINT8 *) {
  gBoxes.push_back(std::u16string(Title) + u"|" + Message + u"|" + (char16_t)(u'0' + Type));
  return EFI_SUCCESS;
}

// The outer SendForm runs StandInSetup, whose step calls SendForm again. The inner call is refused
// with a message box, while the outer one still succeeds.
TEST_F(FormBrowserTest, SendFormFromInsideSetupShowsTheRefusalBox) {
  gPostManager.ShowMessageBox = RecordBox;
  gBoxes.clear();
  EFI_HANDLE Handle = nullptr;
  // A null handle makes the boot services create a new one, which the uninstall at the end needs.
  ASSERT_EQ(Bs->InstallMultipleProtocolInterfaces(&Handle, &gOrnPostManagerProtocolGuid,
                                                  &gPostManager, nullptr),
            EFI_SUCCESS);
  EFI_HII_HANDLE Foreign = AddForeign();
  EFI_STATUS Nested = EFI_SUCCESS;
  // A driver callback that calls SendForm while setup shows.
  Run.During = [&] {
    // Set only around the inner call. Set earlier, it would have made the outer call refuse as
    // well.
    SetupActive = TRUE;
    Nested = SendForm(&Foreign, 1);
    SetupActive = FALSE;
  };
  EXPECT_EQ(SendForm(&Foreign, 1), EFI_SUCCESS);
  EXPECT_EQ(Nested, EFI_UNSUPPORTED);
  // One call, not two: the refused inner SendForm never reached the setup entry.
  EXPECT_EQ(Run.Calls, 1);
  ASSERT_EQ(gBoxes.size(), 1u);
  EXPECT_EQ(gBoxes[0], u"SendForm Unsupported|SendForm Not suppored Nestedly or from Valid "
                       u"Setup Context!|1");
  // Without this, refusals in later tests would still find the protocol and add to gBoxes.
  EXPECT_EQ(Bs->UninstallMultipleProtocolInterfaces(Handle, &gOrnPostManagerProtocolGuid,
                                                    &gPostManager, nullptr),
            EFI_SUCCESS);
}

// Without front end services there is no RunSetup to call, so SendForm refuses and leaves no
// handle list published.
TEST_F(FormBrowserTest, SendFormWithoutASetupEntryIsUnsupported) {
  EFI_HII_HANDLE Foreign = AddForeign();
  EngineSetFrontEndServices(nullptr);
  EXPECT_EQ(SendForm(&Foreign, 1), EFI_UNSUPPORTED);
  EXPECT_EQ(gSendFormHandles, nullptr);
}

TEST_F(FormBrowserTest, NoticesStillQueuedWhenSendFormReturnsAreDropped) {
  EFI_HII_HANDLE Foreign = AddForeign();
  Run.During = [&] {
    IfrBuilder B;
    B.FormSet(kForeign, 1, 2).Form(7, 3).End().End();
    AddList(kNoFormsList, {B.Package()});
    // Confirms that a notice really is waiting; otherwise the checks after SendForm would pass
    // with nothing to drop.
    EXPECT_TRUE(gHiiNotifyPending);
  };
  EXPECT_EQ(SendForm(&Foreign, 1), EFI_SUCCESS);
  EXPECT_FALSE(gHiiNotifyPending);
  ASSERT_NE(gHiiNotifyQueue, nullptr);
  EXPECT_EQ(gHiiNotifyQueue->Count, 0u);
  EXPECT_EQ(gHiiNotifyQueue->Head, nullptr);
}

// ---- BrowserCallback -----------------------------------------------------------------------

class BrowserCallbackTest : public FormBrowserTest {
protected:
  // Adds a loaded form set table and variable cache to the base fixture, then finds the buffer
  // varstore "Setup" that the tests read and write.
  void SetUp() override {
    FormBrowserTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that method, so this one has to stop by
    // itself.
    if (HasFailure()) {
      return;
    }
    // The form sets come first because loading them fills the variable table that VarCacheLoad and
    // Find go through.
    ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
    VarCacheFreeNvramCopy();
    ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
    // With both flags in the mask and 0 wanted, only a variable that is neither an EFI variable
    // nor a name/value store matches.
    Setup = Find(u"Setup", VARIABLE_FLAG_EFI_VARIABLE | VARIABLE_FLAG_NAME_VALUE, 0);
    ASSERT_NE(Setup, (UINTN)-1);
    SetupSize = gVariableCache[Setup].Size;
    // The tests write up to byte 4, so the block needs at least 5 bytes.
    ASSERT_GT(SetupSize, 4u);
  }

  /// The first variable with Name (nullptr: any) whose Flags & Mask equal Want.
  static UINTN Find(const char16_t *Name, UINT32 Mask, UINT32 Want) {
    for (UINT32 I = 0; I < VarTableGetCount(); I++) {
      VARIABLE_INFO *Info = VarTableGetInfo(I);
      if ((Info->Flags & Mask) == Want && (Name == nullptr || std::u16string(Info->Name) == Name) &&
          gVariableCache[I].Size != 0) {
        return I;
      }
    }
    return (UINTN)-1;
  }

  EFI_STATUS Callback(UINTN *Size, CHAR16 *Data, bool Retrieve, const EFI_GUID *Guid,
                      const CHAR16 *Name) {
    return gFormBrowser2.BrowserCallback(&gFormBrowser2, Size, Data, Retrieve, Guid, Name);
  }

  // Asks twice, first with size 0 to learn the length and then with a buffer. Size counts bytes
  // and includes the terminator: for 20 characters it is 42, the buffer gets 21 and the last
  // resize leaves 20.
  std::u16string Retrieve() {
    UINTN Size = 0;
    EXPECT_EQ(Callback(&Size, nullptr, true, &sim::kSetupVariableGuid, u"Setup"),
              EFI_BUFFER_TOO_SMALL);
    std::u16string Text(Size / 2, u'\0');
    EXPECT_EQ(Callback(&Size, Text.data(), true, &sim::kSetupVariableGuid, u"Setup"), EFI_SUCCESS);
    Text.resize(Size / 2 - 1);
    return Text;
  }

  // A snapshot, so a test can compare the block before and after a call.
  std::vector<uint8_t> Cached() {
    const uint8_t *B = static_cast<const uint8_t *>(gVariableCache[Setup].Buffer);
    return std::vector<uint8_t>(B, B + gVariableCache[Setup].Size);
  }

  UINTN Setup = 0;
  UINTN SetupSize = 0;
};

// The same call is refused at first and gets as far as reporting the size once gInDriverCallback
// is set, so that flag alone opens the interface.
TEST_F(BrowserCallbackTest, OnlyWhileADriverCallbackRuns) {
  UINTN Size = 0;
  EXPECT_EQ(Callback(&Size, nullptr, true, &sim::kSetupVariableGuid, u"Setup"), EFI_UNSUPPORTED);
  gInDriverCallback = TRUE;
  EXPECT_EQ(Callback(&Size, nullptr, true, &sim::kSetupVariableGuid, u"Setup"),
            EFI_BUFFER_TOO_SMALL);
  gInDriverCallback = FALSE;
}

TEST_F(BrowserCallbackTest, RefusesBadArgumentsAndUnknownVariables) {
  // Opens the interface without a driver callback. TearDown closes it again.
  gBrowserCallbackAllowed = TRUE;
  CHAR16 Buffer[8] = {};
  // The size is not 0 here, which makes a null buffer an error. With size 0 the same null buffer
  // is a valid question for the length.
  UINTN Size = sizeof(Buffer);
  EFI_GUID Unknown = kForeign;
  EXPECT_EQ(Callback(nullptr, Buffer, true, &sim::kSetupVariableGuid, u"Setup"),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Callback(&Size, nullptr, true, &sim::kSetupVariableGuid, u"Setup"),
            EFI_INVALID_PARAMETER);
  // With a GUID given, a missing name is not replaced by the calling driver's variable.
  EXPECT_EQ(Callback(&Size, Buffer, true, &sim::kSetupVariableGuid, nullptr), EFI_NOT_FOUND);
  // A prefix of the name must not match.
  EXPECT_EQ(Callback(&Size, Buffer, true, &sim::kSetupVariableGuid, u"Setu"), EFI_NOT_FOUND);
  EXPECT_EQ(Callback(&Size, Buffer, true, &Unknown, u"Setup"), EFI_NOT_FOUND);
  // The refusals leave the caller's size as it was.
  EXPECT_EQ(Size, sizeof(Buffer));
}

TEST_F(BrowserCallbackTest, RetrieveGivesTheCachedBlockAfterTheHeader) {
  gBrowserCallbackAllowed = TRUE;
  // Two different bytes, so that their order shows in the digits.
  uint8_t Marker[2] = {0xA5, 0x3C};
  ASSERT_EQ(VarCacheSetValue(Setup, 0, 2, Marker), EFI_SUCCESS);
  UINTN Size = 0;
  ASSERT_EQ(Callback(&Size, nullptr, true, &sim::kSetupVariableGuid, u"Setup"),
            EFI_BUFFER_TOO_SMALL);
  std::u16string Text = Retrieve();
  // The size reported for the empty request is the whole text plus its terminator, two bytes a
  // character.
  EXPECT_EQ(Size, (Text.size() + 1) * 2);
  ASSERT_EQ(Text.rfind(u"OFFSET=0&WIDTH=", 0), 0u) << std::string(Text.begin(), Text.end());
  size_t Value = Text.find(u"&VALUE=");
  ASSERT_NE(Value, std::u16string::npos);
  // 7 is the length of "&VALUE=".
  std::u16string Digits = Text.substr(Value + 7);
  // Two hex digits stand for one byte, and the block covers the whole variable.
  ASSERT_EQ(Digits.size(), 2 * SetupSize);
  // Number order: the last two digits are byte 0.
  EXPECT_EQ(Digits.substr(Digits.size() - 4), u"3ca5");
}

TEST_F(BrowserCallbackTest, SetWritesTheBlockIntoTheCacheOnly) {
  gBrowserCallbackAllowed = TRUE;
  std::vector<uint8_t> Before = Cached();
  // Setting succeeds although the size is 0, so the length of the configuration is not taken from
  // it.
  UINTN Size = 0;
  std::u16string Config = u"OFFSET=3&WIDTH=2&VALUE=beef";
  EXPECT_EQ(Callback(&Size, Config.data(), false, &sim::kSetupVariableGuid, u"Setup"), EFI_SUCCESS);
  std::vector<uint8_t> After = Cached();
  // The value is a number with its low byte first in memory: beef at offset 3 puts EF in byte 3
  // and BE in byte 4. The rest of the block must stay equal.
  Before[3] = 0xEF;
  Before[4] = 0xBE;
  EXPECT_EQ(After, Before);
  // A retrieved configuration written back changes nothing.
  std::u16string Whole = Retrieve();
  EXPECT_EQ(Callback(&Size, Whole.data(), false, &sim::kSetupVariableGuid, u"Setup"), EFI_SUCCESS);
  EXPECT_EQ(Cached(), After);
}

// The cases break one part each: a bad digit, a missing value, a bad offset, three digits for one
// byte, width 0, an offset past the block, an unfinished second block and a missing offset. In the
// seventh the first block is valid by itself, so the unchanged cache shows that nothing is written
// until the whole text has decoded.
TEST_F(BrowserCallbackTest, ConfigurationsThatDoNotDecodeChangeNothing) {
  gBrowserCallbackAllowed = TRUE;
  // Byte 0 starts as 0x11, so a wrongly accepted 22 would show in the comparison.
  ASSERT_EQ(VarCacheSetValue(Setup, 0, 1, "\x11"), EFI_SUCCESS);
  std::vector<uint8_t> Before = Cached();
  const char16_t *Cases[] = {
      u"OFFSET=0&WIDTH=1&VALUE=2g",
      u"OFFSET=0&WIDTH=1",
      u"OFFSET=zz&WIDTH=1&VALUE=22",
      u"OFFSET=0&WIDTH=1&VALUE=123",
      u"OFFSET=0&WIDTH=0&VALUE=",
      u"OFFSET=ffff&WIDTH=1&VALUE=22",
      u"OFFSET=0&WIDTH=1&VALUE=22&OFFSET=1",
      u"WIDTH=1&VALUE=22",
  };
  for (const char16_t *C : Cases) {
    std::u16string Config = C;
    UINTN Size = 0;
    EXPECT_EQ(Callback(&Size, Config.data(), false, &sim::kSetupVariableGuid, u"Setup"),
              EFI_INVALID_PARAMETER)
        << std::string(Config.begin(), Config.end());
    EXPECT_EQ(Cached(), Before) << std::string(Config.begin(), Config.end());
  }
}

// With neither GUID nor name, the variable index on top of the current handle stack decides. The
// test pushes one kind of index after another and pops it before the next.
TEST_F(BrowserCallbackTest, WithoutAGuidTheCallingDriversVariableIsTaken) {
  gBrowserCallbackAllowed = TRUE;
  UINTN Size = 0;
  // Asks for the size only, so a usable variable answers EFI_BUFFER_TOO_SMALL.
  auto Current = [&] {
    Size = 0; // a size from an earlier call would need a buffer
    return Callback(&Size, nullptr, true, nullptr, nullptr);
  };
  CurrentHandlePush(sim::PlatformSetupHiiHandle(), Setup);
  EXPECT_EQ(Current(), EFI_BUFFER_TOO_SMALL);
  CurrentHandlePop();
  // Three past the table's count, so no variable has this index.
  CurrentHandlePush(sim::PlatformSetupHiiHandle(), VarTableGetCount() + 3);
  EXPECT_EQ(Current(), EFI_SUCCESS) << "an index outside the table does nothing";
  CurrentHandlePop();
  UINTN NameValue = Find(nullptr, VARIABLE_FLAG_NAME_VALUE, VARIABLE_FLAG_NAME_VALUE);
  // The board need not have a name/value store; this part is skipped when Find returns (UINTN)-1.
  if (NameValue != (UINTN)-1) {
    CurrentHandlePush(sim::PlatformSetupHiiHandle(), NameValue);
    EXPECT_EQ(Current(), EFI_UNSUPPORTED);
    std::u16string Config = u"OFFSET=0&WIDTH=1&VALUE=01";
    // Current may have changed the size, so it is cleared before the set.
    Size = 0;
    EXPECT_EQ(Callback(&Size, Config.data(), false, nullptr, nullptr), EFI_UNSUPPORTED);
    CurrentHandlePop();
  }
  // Unlike a name/value store, an EFI variable must exist here, and it is refused with a different
  // status.
  UINTN Efi = Find(nullptr, VARIABLE_FLAG_EFI_VARIABLE, VARIABLE_FLAG_EFI_VARIABLE);
  ASSERT_NE(Efi, (UINTN)-1);
  CurrentHandlePush(sim::PlatformSetupHiiHandle(), Efi);
  EXPECT_EQ(Current(), EFI_INVALID_PARAMETER);
  CurrentHandlePop();
}

// Follows the real path: ConfigAccessCallback calls the board's driver, whose hook calls back into
// the browser. The test sets neither flag itself, so the engine has to open the interface for the
// callback and close it afterwards.
TEST_F(BrowserCallbackTest, ADriverReadsAndChangesThePendingCopyFromItsCallback) {
  // The board's driver, asked about a question, reads the browser's copy
  // and flips byte 1 in it.
  std::vector<EFI_STATUS> Seen;
  sim::SetPlatformSetupCallbackHook([&](EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                                        EFI_IFR_TYPE_VALUE *,
                                        EFI_BROWSER_ACTION_REQUEST *) -> std::optional<EFI_STATUS> {
    EFI_FORM_BROWSER2_PROTOCOL *Browser = &gFormBrowser2;
    UINTN Size = 0;
    Seen.push_back(Browser->BrowserCallback(Browser, &Size, nullptr, TRUE, &sim::kSetupVariableGuid,
                                            u"Setup"));
    std::u16string Config = u"OFFSET=1&WIDTH=1&VALUE=7e";
    Seen.push_back(Browser->BrowserCallback(Browser, &Size, Config.data(), FALSE,
                                            &sim::kSetupVariableGuid, u"Setup"));
    return EFI_SUCCESS;
  });
  EFI_IFR_TYPE_VALUE Value = {};
  ConfigAccessCallback(sim::PlatformSetupHiiHandle(), 14, EFI_IFR_TYPE_NUM_SIZE_8, &Value,
                       EFI_BROWSER_ACTION_CHANGED);
  // The hook refers to Seen, a local of this test, so it must be removed before the test returns.
  sim::SetPlatformSetupCallbackHook(nullptr);
  EXPECT_EQ(Seen, (std::vector<EFI_STATUS>{EFI_BUFFER_TOO_SMALL, EFI_SUCCESS}));
  // The driver's 7e at offset 1 has reached the cached block.
  EXPECT_EQ(Cached()[1], 0x7E);
  UINTN Size = 0;
  EXPECT_EQ(Callback(&Size, nullptr, true, &sim::kSetupVariableGuid, u"Setup"), EFI_UNSUPPORTED)
      << "refused again once the callback returned";
}

} // namespace
