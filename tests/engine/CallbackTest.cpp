// Configuration-access callbacks against the board's platform setup driver:
// the order and values of a change, a refusal, write-back, action requests,
// the flags and handle stack a driver sees, nesting and the all-controls runs.
#include <algorithm>
#include <cstring>

#include "engine/ifr/FormSetLoad.h"
#include "engine/vars/Save.h"
#include "engine/ui/TextApp.h"
#include "sim/console/Console.h"
#include "sim/board/forms/BoardStrings.h"
#include "tests/engine/ExpressionFixture.h"

namespace engine_test {
namespace {

struct Call {
  EFI_BROWSER_ACTION Action;
  uint16_t QuestionId;
  uint8_t Type;
  uint64_t Value;
  uint8_t CachedDuringCall; // the question's byte in the cache while the driver decides
  bool InCallback, Allowed;
  EFI_HII_HANDLE Current;
};

// On the board's forms laid out by the test (false) and parsed by the
// form-set loader from the HII database (true).
class CallbackTest : public LogicTest, public ::testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    LogicTest::SetUp();
    if (HasFailure()) {
      return;
    }
    if (GetParam()) {
      Load();
      ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
    } else {
      AddBoardForms();
      LoadTables();
    }
    Mode = Question(10013, 14);
    ASSERT_NE(Mode, nullptr);
    Op = reinterpret_cast<const UINT8 *>((uintptr_t)Mode->Opcode);
    sim::SetPlatformSetupCallbackHook(
        [this](EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
               EFI_BROWSER_ACTION_REQUEST *Request) -> std::optional<EFI_STATUS> {
          Call C{Action,
                 Id,
                 Type,
                 0,
                 CachedMode(),
                 gInDriverCallback != 0,
                 gBrowserCallbackAllowed != 0,
                 CurrentHandleGet(nullptr)};
          if (Value != nullptr) {
            // The engine's value buffers are 22 bytes; numbers are cut to their size.
            std::memcpy(&C.Value, Value, sizeof(C.Value));
            size_t Size = IfrTypeValueSize(Type);
            C.Value &= Size == 0 || Size >= 8 ? ~0ull : (1ull << (8 * Size)) - 1;
          }
          Calls.push_back(C);
          return Answer ? Answer(Action, Value, Request) : std::nullopt;
        });
  }

  void TearDown() override {
    if (GetParam()) {
      FormSetLoadCleanup();
    }
    LogicTest::TearDown();
  }

  uint8_t CachedMode() {
    uint8_t V = 0xEE;
    VarCacheGetValue(Mode->VariableIndex, IfrGetVarOffset(Op), 1, &V, FALSE);
    return V;
  }

  void SetMode(uint8_t V) {
    ASSERT_EQ(VarCacheSetValue(Mode->VariableIndex, IfrGetVarOffset(Op), 1, &V), EFI_SUCCESS);
  }

  /// What the user does: the control keeps the old value, writes the new one, runs the callbacks.
  EFI_STATUS Change(uint8_t From, uint8_t To) {
    SetMode(From);
    CallbackKeepOldValue(Mode);
    SetMode(To);
    Calls.clear();
    return ControlRunCallback(Mode, 14, 0, CALLBACK_RUN_VALUE_CHANGED);
  }

  CONTROL_INFO *Mode = nullptr;
  const UINT8 *Op = nullptr;
  std::vector<Call> Calls;
  std::function<std::optional<EFI_STATUS>(EFI_BROWSER_ACTION, EFI_IFR_TYPE_VALUE *,
                                          EFI_BROWSER_ACTION_REQUEST *)>
      Answer;
};

TEST_P(CallbackTest, AChangeIsChangingWithTheOldValueCachedThenChanged) {
  ASSERT_EQ(Change(1, 2), EFI_SUCCESS);
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[0].Action, (EFI_BROWSER_ACTION)EFI_BROWSER_ACTION_CHANGING);
  EXPECT_EQ(Calls[0].QuestionId, 14);
  EXPECT_EQ(Calls[0].Type, EFI_IFR_TYPE_NUM_SIZE_8);
  EXPECT_EQ(Calls[0].Value, 2u);
  EXPECT_EQ(Calls[0].CachedDuringCall, 1)
      << "the cache holds the old value while the driver decides";
  EXPECT_EQ(Calls[1].Action, (EFI_BROWSER_ACTION)EFI_BROWSER_ACTION_CHANGED);
  EXPECT_EQ(Calls[1].Value, 2u);
  EXPECT_EQ(CachedMode(), 2);
  for (const Call &C : Calls) {
    EXPECT_TRUE(C.InCallback);
    EXPECT_TRUE(C.Allowed);
    EXPECT_EQ(C.Current, sim::PlatformSetupHiiHandle());
  }
  EXPECT_FALSE(gInDriverCallback);
  EXPECT_FALSE(gBrowserCallbackAllowed);
  EXPECT_EQ(CurrentHandleGet(nullptr), nullptr);
}

TEST_P(CallbackTest, TheValueTheDriverLeavesIsWhatTheCacheKeeps) {
  Answer = [](EFI_BROWSER_ACTION Action, EFI_IFR_TYPE_VALUE *Value,
              EFI_BROWSER_ACTION_REQUEST *) -> std::optional<EFI_STATUS> {
    if (Action == EFI_BROWSER_ACTION_CHANGING) {
      Value->u8 = 3;
    }
    return EFI_SUCCESS;
  };
  ASSERT_EQ(Change(1, 2), EFI_SUCCESS);
  EXPECT_EQ(CachedMode(), 3);
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[1].Value, 3u) << "CHANGED carries the driver's value";
}

TEST_P(CallbackTest, ADriverThatRefusesKeepsTheOldValue) {
  Answer = [](EFI_BROWSER_ACTION Action, EFI_IFR_TYPE_VALUE *,
              EFI_BROWSER_ACTION_REQUEST *) -> std::optional<EFI_STATUS> {
    return Action == EFI_BROWSER_ACTION_CHANGING ? std::optional<EFI_STATUS>(EFI_ACCESS_DENIED)
                                                 : std::nullopt;
  };
  EXPECT_EQ(Change(1, 2), EFI_ACCESS_DENIED);
  ASSERT_EQ(Calls.size(), 1u) << "no CHANGED after a refusal";
  EXPECT_EQ(CachedMode(), 1);
}

TEST_P(CallbackTest, NotFoundStillWritesTheValueBack) {
  Answer = [](EFI_BROWSER_ACTION Action, EFI_IFR_TYPE_VALUE *,
              EFI_BROWSER_ACTION_REQUEST *) -> std::optional<EFI_STATUS> {
    return Action == EFI_BROWSER_ACTION_CHANGING ? std::optional<EFI_STATUS>(EFI_NOT_FOUND)
                                                 : std::nullopt;
  };
  EXPECT_EQ(Change(1, 2), EFI_NOT_FOUND);
  EXPECT_EQ(Calls.size(), 1u);
  EXPECT_EQ(CachedMode(), 2);
}

TEST_P(CallbackTest, ADriverThatLeavesChangingUnsupportedTakesTheChangeAndIsSentChanged) {
  Answer = [](EFI_BROWSER_ACTION Action, EFI_IFR_TYPE_VALUE *,
              EFI_BROWSER_ACTION_REQUEST *) -> std::optional<EFI_STATUS> {
    return Action == EFI_BROWSER_ACTION_CHANGING ? std::optional<EFI_STATUS>(EFI_UNSUPPORTED)
                                                 : std::nullopt;
  };
  EXPECT_EQ(Change(1, 2), EFI_SUCCESS);
  ASSERT_EQ(Calls.size(), 2u) << "CHANGED follows an unsupported CHANGING";
  EXPECT_EQ(Calls[1].Action, (EFI_BROWSER_ACTION)EFI_BROWSER_ACTION_CHANGED);
  EXPECT_EQ(Calls[1].Value, 2u);
  EXPECT_EQ(CachedMode(), 2);
}

std::vector<UINT64> gRequests;
EFI_STATUS ApplyRequest(UINT64 Request) {
  gRequests.push_back(Request);
  return EFI_SUCCESS;
}
EFI_STATUS Discard(UINT64) {
  gFormDiscarded = TRUE;
  return EFI_SUCCESS;
}
int gFixups = 0;
/// The page browser's record with only the members a driver callback uses.
void SetCallbackServices(EFI_STATUS (*Apply)(UINT64), EFI_STATUS (*Fixup)(VOID)) {
  ENGINE_FRONTEND_SERVICES Services = {};
  Services.ApplyActionRequest = Apply;
  Services.CallbackFixup = Fixup;
  EngineSetFrontEndServices(&Services);
}

EFI_STATUS CountFixup(VOID) {
  gFixups++;
  return EFI_SUCCESS;
}

TEST_P(CallbackTest, ASubmitRequestOnChangedReachesTheFrontEndOnce) {
  gRequests.clear();
  gFixups = 0;
  SetCallbackServices(ApplyRequest, CountFixup);
  Answer = [](EFI_BROWSER_ACTION Action, EFI_IFR_TYPE_VALUE *,
              EFI_BROWSER_ACTION_REQUEST *Request) -> std::optional<EFI_STATUS> {
    *Request = Action == EFI_BROWSER_ACTION_CHANGED ? EFI_BROWSER_ACTION_REQUEST_SUBMIT
                                                    : EFI_BROWSER_ACTION_REQUEST_NONE;
    return EFI_SUCCESS;
  };
  ASSERT_EQ(Change(1, 2), EFI_SUCCESS);
  EXPECT_EQ(gRequests, std::vector<UINT64>{EFI_BROWSER_ACTION_REQUEST_SUBMIT});
  EXPECT_EQ(gFixups, 2) << "the fix-up runs after every callback";
}

TEST_P(CallbackTest, ADiscardingRequestKeepsTheDriversValueOut) {
  SetCallbackServices(Discard, nullptr);
  Answer = [](EFI_BROWSER_ACTION, EFI_IFR_TYPE_VALUE *Value,
              EFI_BROWSER_ACTION_REQUEST *Request) -> std::optional<EFI_STATUS> {
    Value->u8 = 3;
    *Request = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD;
    return EFI_SUCCESS;
  };
  ASSERT_EQ(Change(1, 2), EFI_SUCCESS);
  EXPECT_EQ(CachedMode(), 1) << "nothing written back: the cache keeps the restored old value";
}

// The engine's own handling of a driver's request, which the driver entry
// connects while no front end brings its own: a form's apply saves the page,
// its discard reloads it (the driver's value is not written back), a submit
// saves and asks for the exit, and a request it cannot carry out is reported.
TEST_P(CallbackTest, TheEnginesOwnHandlingCarriesOutADriversRequest) {
  SetCallbackServices(AppApplyActionRequest, nullptr);
  gCurrentPageIndex = Mode->PageIndex;
  EFI_BROWSER_ACTION_REQUEST Wanted = EFI_BROWSER_ACTION_REQUEST_NONE;
  Answer = [&Wanted](EFI_BROWSER_ACTION Action, EFI_IFR_TYPE_VALUE *,
                     EFI_BROWSER_ACTION_REQUEST *Request) -> std::optional<EFI_STATUS> {
    *Request = Action == EFI_BROWSER_ACTION_CHANGED ? Wanted : EFI_BROWSER_ACTION_REQUEST_NONE;
    return EFI_SUCCESS;
  };
  auto Stored = [this]() {
    UINTN Size = 0;
    uint8_t *Bytes = static_cast<uint8_t *>(VarRead(Mode->VariableIndex, &Size));
    uint8_t V = Bytes != nullptr && Size > IfrGetVarOffset(Op) ? Bytes[IfrGetVarOffset(Op)] : 0xEE;
    FreeAndNull(&Bytes);
    return V;
  };
  uint8_t Before = Stored();

  Wanted = EFI_BROWSER_ACTION_REQUEST_FORM_APPLY;
  ASSERT_EQ(Change(Before, Before == 2 ? 1 : 2), EFI_SUCCESS);
  uint8_t Applied = CachedMode();
  EXPECT_NE(Applied, Before);
  EXPECT_EQ(Stored(), Applied) << "the page was saved";
  EXPECT_FALSE(VisitedPagesContains(Mode->PageIndex)) << "the visited list is emptied";

  Wanted = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD;
  ASSERT_EQ(Change(Applied, Applied == 2 ? 1 : 2), EFI_SUCCESS);
  EXPECT_EQ(CachedMode(), Applied) << "the page was reloaded from its store";

  Wanted = EFI_BROWSER_ACTION_REQUEST_SUBMIT;
  gSetupExitRequested = FALSE;
  ASSERT_EQ(Change(Applied, Applied == 2 ? 1 : 2), EFI_SUCCESS);
  EXPECT_TRUE(gSetupExitRequested);
  EXPECT_EQ(Stored(), CachedMode());

  if (!sim::ConsolesInstalled()) {
    ASSERT_EQ(sim::InstallConsoles(), EFI_SUCCESS);
  }
  sim::ClearTextLog();
  Wanted = EFI_BROWSER_ACTION_REQUEST_RECONNECT;
  ASSERT_EQ(Change(1, 2), EFI_SUCCESS);
  bool Reported = false;
  for (const std::string &Line : sim::TextLog()) {
    Reported = Reported || Line.find("request 8") != std::string::npos;
  }
  EXPECT_TRUE(Reported) << "never dropped silently";
  sim::ShutdownConsoles();
  gSetupExitRequested = FALSE;
  gSavePending = FALSE;
}

TEST_P(CallbackTest, RunTypesAndEngineControls) {
  EXPECT_EQ(ControlRunCallback(Mode, 14, 0, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(ControlRunCallback(Mode, 14, 0, EFI_BROWSER_ACTION_SUBMITTED), EFI_UNSUPPORTED);
  EXPECT_EQ(ControlRunCallback(nullptr, 14, 0, 1), EFI_INVALID_PARAMETER);
  CONTROL_INFO Engine = *Mode;
  Engine.HiiHandle = CONTROL_HANDLE_ENGINE;
  EXPECT_EQ(ControlRunCallback(&Engine, 14, 0, 1), EFI_SUCCESS);
  EXPECT_TRUE(Calls.empty());
  ASSERT_EQ(ControlRunCallback(Mode, 14, 0, CALLBACK_RUN_FORM_OPEN), EFI_SUCCESS);
  ASSERT_EQ(ControlRunCallback(Mode, 14, 0, CALLBACK_RUN_RETRIEVE), EFI_SUCCESS);
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[0].Type, EFI_IFR_TYPE_UNDEFINED);
  EXPECT_EQ(Calls[1].Action, (EFI_BROWSER_ACTION)EFI_BROWSER_ACTION_RETRIEVE);
  EXPECT_EQ(Calls[1].Value, CachedMode());
  // The board's driver does not do defaults: its refusal is the result.
  EXPECT_EQ(ControlRunCallback(Mode, 14, 0, CALLBACK_RUN_DEFAULT_STANDARD), EFI_UNSUPPORTED);
  EXPECT_FALSE(gValuesChanged) << "a retrieve that changes nothing marks nothing changed";
}

TEST_P(CallbackTest, FormCloseReachesEveryInteractiveControlOnce) {
  std::vector<uint16_t> Interactive;
  for (UINTN I = 0; I < PageTableGetCount(); I++) {
    PAGE_INFO *P = PageTableGetRecord(I);
    for (UINTN At = 0; P->HiiHandle != 0 && At < P->ControlCount; At++) {
      CONTROL_INFO *C = PageGetControl(P, At);
      // The test layout describes only the Setup and RFan stores: questions
      // of the board's other stores have no value to be called with there.
      // An action has no value at all and is called in both.
      UINT8 Byte = 0;
      if ((C->Flags & CONTROL_FLAG_INTERACTIVE) != 0 &&
          (GetParam() || C->ControlType == CONTROL_TYPE_ACTION ||
           !EFI_ERROR(VarCacheGetValue(C->VariableIndex, 0, 1, &Byte, FALSE)))) {
        Interactive.push_back(C->QuestionId);
      }
    }
  }
  // The three fan modes and the Tool form's O.C. Profile action, and with
  // the whole board CPU Configuration's SVM, C-state control, core count and
  // PBO limits.
  ASSERT_EQ(Interactive.size(), GetParam() ? 8u : 4u);
  ASSERT_EQ(CallbackAllControls(CALLBACK_RUN_FORM_CLOSE), EFI_SUCCESS);
  std::vector<uint16_t> Told;
  for (const Call &C : Calls) {
    EXPECT_EQ(C.Action, (EFI_BROWSER_ACTION)EFI_BROWSER_ACTION_FORM_CLOSE);
    Told.push_back(C.QuestionId);
  }
  std::sort(Told.begin(), Told.end());
  std::sort(Interactive.begin(), Interactive.end());
  EXPECT_EQ(Told, Interactive);
  EXPECT_FALSE(gBrowserCallbackAllowed);
}

TEST_P(CallbackTest, ADriverMayCallBackIntoTheEngine) {
  // From inside its callback the driver evaluates conditions and tells the
  // engine about another change; nesting stops at the handle stack's depth.
  int Depth = 0;
  std::vector<EFI_STATUS> Inner;
  Answer = [&](EFI_BROWSER_ACTION Action, EFI_IFR_TYPE_VALUE *,
               EFI_BROWSER_ACTION_REQUEST *) -> std::optional<EFI_STATUS> {
    if (Action != EFI_BROWSER_ACTION_RETRIEVE) {
      return EFI_SUCCESS;
    }
    EXPECT_EQ(ControlEvalConditions(Mode), CONDITION_SHOWN);
    Depth++;
    Inner.push_back(ControlRunCallback(Mode, 14, 0, CALLBACK_RUN_RETRIEVE));
    return EFI_SUCCESS;
  };
  EXPECT_EQ(ControlRunCallback(Mode, 14, 0, CALLBACK_RUN_RETRIEVE), EFI_SUCCESS);
  EXPECT_EQ(Depth, CURRENT_HANDLE_STACK_DEPTH);
  ASSERT_FALSE(Inner.empty());
  EXPECT_EQ(Inner.front(), EFI_ACCESS_DENIED) << "the call past the depth is refused";
  EXPECT_EQ(Inner.back(), EFI_SUCCESS);
  EXPECT_FALSE(gInDriverCallback);
  EXPECT_EQ(CurrentHandleGet(nullptr), nullptr);
}

TEST_P(CallbackTest, NotifyChangedAndRefCallbacks) {
  ASSERT_EQ(ConfigAccessNotifyChanged(sim::PlatformSetupHiiHandle(), 15, 0x1234), EFI_SUCCESS);
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].Action, (EFI_BROWSER_ACTION)EFI_BROWSER_ACTION_CHANGED);
  EXPECT_EQ(Calls[0].Type, EFI_IFR_TYPE_NUM_SIZE_64);
  EXPECT_EQ(Calls[0].Value, 0x1234u);
  EXPECT_TRUE(Calls[0].InCallback);
  // A REF sends its prompt as an OTHER value with CHANGING.
  PAGE_INFO *Menu = PageOfForm(10001);
  CONTROL_INFO *Ref = PageGetControl(Menu, 0);
  ASSERT_EQ(Ref->ControlType, 0x01);
  Calls.clear();
  RefRunCallback(Ref, Ref->QuestionId);
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].Action, (EFI_BROWSER_ACTION)EFI_BROWSER_ACTION_CHANGING);
  EXPECT_EQ(Calls[0].Type, EFI_IFR_TYPE_OTHER);
  EXPECT_EQ(Calls[0].Value & 0xFFFF, STR_PIN_TITLE);
  // A package list whose driver has no Config Access.
  EXPECT_NE(ConfigAccessCallback(reinterpret_cast<EFI_HII_HANDLE>(1), 1, 0, nullptr, 0),
            EFI_SUCCESS);
}

TEST_P(CallbackTest, KeptValuesLiveUntilTheNextRun) {
  SetMode(1);
  CallbackKeepOldValue(Mode);
  CallbackKeepOldValue(Mode); // replaces, does not leak
  CallbackKeepNewValue(Mode, u"x");
  CallbackKeepOldValue(nullptr); // drops
  SetMode(2);
  ASSERT_EQ(ControlRunCallback(Mode, 14, 0, CALLBACK_RUN_VALUE_CHANGED), EFI_SUCCESS);
  EXPECT_EQ(Calls[0].CachedDuringCall, 2) << "no previous value was kept";
  // The pool balance check of the fixture catches a kept value that is never freed.
}

INSTANTIATE_TEST_SUITE_P(Layouts, CallbackTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &Info) {
                           return Info.param ? "ParsedFromHii" : "TestLayout";
                         });

} // namespace
} // namespace engine_test

namespace engine_test {
namespace {

// A text question: the driver is sent a temporary string id and may answer
// with another; the cache takes the answer's text and the temporary string
// is emptied again.
class StringCallbackTest : public LogicTest {};

TEST_F(StringCallbackTest, TheDriversTextIsWrittenBackAndTheTemporaryStringCleared) {
  AddTestForms(R"(
  form formid = 1, title = 1;
    string varid = LogicVars.Str, questionid = 0x40, prompt = 2, help = 3, flags = INTERACTIVE,
      minsize = 0, maxsize = 8,
    endstring;
  endform;
)");
  LoadTables();
  CONTROL_INFO *C = Question(1, 0x40);
  ASSERT_NE(C, nullptr);
  ASSERT_NE(C->Flags & CONTROL_FLAG_INTERACTIVE, 0u);
  const char16_t Typed[] = u"abc";
  ASSERT_EQ(VarCacheSetValueQuiet(kLogicVar, 16, sizeof(Typed), Typed), EFI_SUCCESS);
  std::u16string Seen;
  UINT16 SentId = 0;
  sim::SetPlatformSetupCallbackHook([&](EFI_BROWSER_ACTION Action, EFI_QUESTION_ID, UINT8 Type,
                                        EFI_IFR_TYPE_VALUE *Value,
                                        EFI_BROWSER_ACTION_REQUEST *) -> std::optional<EFI_STATUS> {
    EXPECT_EQ(Type, EFI_IFR_TYPE_STRING);
    if (Action == EFI_BROWSER_ACTION_CHANGING) {
      SentId = Value->string;
      Seen = Text(Value->string);
      Value->string = HiiStoreStringAllLanguages(sim::PlatformSetupHiiHandle(), 0, u"XYZW");
    }
    return EFI_SUCCESS;
  });
  ASSERT_EQ(ControlRunCallback(C, 0x40, 0, CALLBACK_RUN_VALUE_CHANGED), EFI_SUCCESS);
  EXPECT_EQ(Seen, u"abc");
  std::vector<uint8_t> Bytes = Cached(kLogicVar);
  ASSERT_GE(Bytes.size(), 32u);
  std::u16string Stored((const char16_t *)(Bytes.data() + 16), 4);
  EXPECT_EQ(Stored, u"XYZW");
  EXPECT_EQ(Text(SentId), u"") << "the temporary string does not keep the text";
}

TEST_F(StringCallbackTest, APasswordIsSentAsTypedNotAsCached) {
  AddTestForms(R"(
  form formid = 1, title = 1;
    password varid = LogicVars.Str, questionid = 0x41, prompt = 2, help = 3, flags = INTERACTIVE,
      minsize = 0, maxsize = 8,
    endpassword;
  endform;
)");
  LoadTables();
  CONTROL_INFO *C = Question(1, 0x41);
  ASSERT_NE(C, nullptr);
  std::u16string Seen;
  sim::SetPlatformSetupCallbackHook([&](EFI_BROWSER_ACTION Action, EFI_QUESTION_ID, UINT8,
                                        EFI_IFR_TYPE_VALUE *Value,
                                        EFI_BROWSER_ACTION_REQUEST *) -> std::optional<EFI_STATUS> {
    if (Action == EFI_BROWSER_ACTION_CHANGING) {
      Seen = Text(Value->string);
    }
    return EFI_SUCCESS;
  });
  CallbackKeepNewValue(C, u"pass");
  ASSERT_EQ(ControlRunCallback(C, 0x41, 0, CALLBACK_RUN_VALUE_CHANGED), EFI_SUCCESS);
  EXPECT_EQ(Seen, u"pass");
  std::vector<uint8_t> Bytes = Cached(kLogicVar);
  EXPECT_EQ(std::u16string((const char16_t *)(Bytes.data() + 16), 4), u"pass");
  // The typed value was used once: the next run sends the cache again.
  ASSERT_EQ(VarCacheSetValueQuiet(kLogicVar, 16, 10, u"word"), EFI_SUCCESS);
  ASSERT_EQ(ControlRunCallback(C, 0x41, 0, CALLBACK_RUN_VALUE_CHANGED), EFI_SUCCESS);
  EXPECT_EQ(Seen, u"word");
}

} // namespace
} // namespace engine_test
