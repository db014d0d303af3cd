// The application's loops and input: one key per pass through the engine's
// key table, state-only records, the Input Ex fallback, the pointer's button
// steps and wheel, periodic handlers across the 2^32 ms wrap, event slots,
// the one-pass modal loop and a nested modal exit.
#include "gui/app/Application.h"

#include "gui/input/PointerSprite.h"

#include "tests/gui/InputFixture.h"

namespace {

using guitest::At;
using guitest::CLogKeys;
using guitest::EventLog;
using guitest::InputTest;

// A name that does not parse is reported with EXPECT, since ASSERT cannot be used in a function
// that returns a value. The caller still gets a record and goes on.
KEY_RECORD Key(const char *Name) {
  KEY_RECORD Record = {};
  std::string Error;
  EXPECT_TRUE(sim::ParseKeyName(Name, &Record, &Error)) << Error;
  return Record;
}

/// A pointer listener that logs the application's raw events.
class CLogPointer : public CPointerListener {
public:
// The macro makes the override and its log text from one name, so OnMove at 10,10 logs "OnMove
// 10,10". The button argument is not logged.
#define LOG_RAW(Event)                                                                             \
  void Event(INT32 X, INT32 Y, UINT32) override {                                                  \
    EventLog().push_back(#Event " " + std::to_string(X) + "," + std::to_string(Y));                \
  }
  LOG_RAW(OnMove)
  LOG_RAW(OnLeftDown)
  LOG_RAW(OnLeftUp)
  LOG_RAW(OnRightDown)
  LOG_RAW(OnRightUp)
  LOG_RAW(OnThirdButton)
#undef LOG_RAW
};

class AppLoopTest : public InputTest {
protected:
  void SetUp() override {
    InputTest::SetUp();
    App->AddKeyListener(&Keys);
  }
  CLogKeys Keys;
};

// PollKeys returns 0 when it dispatched a key and -1 when it did not. The first poll takes Down
// and empties the queue behind it, so Up and Enter never reach the listener and a held key cannot
// run on after its release.
TEST_F(AppLoopTest, OneKeyPerPassTheKeysTypedAheadAreDropped) {
  ASSERT_NE(App->keyCode, nullptr);
  EXPECT_EQ(App->keyInputEx, nullptr) << "Input Ex only serves without the key-code protocol";
  ASSERT_TRUE(sim::PushKey(Key("Down")));
  ASSERT_TRUE(sim::PushKey(Key("Up")));
  ASSERT_TRUE(sim::PushKey(Key("Enter")));

  EXPECT_EQ(App->PollKeys(), 0);
  EXPECT_EQ(App->PollKeys(), -1);

  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"key " + std::to_string(UI_KEY_DOWN)}));
  EXPECT_EQ(App->keyRecord.ScanCode, SCAN_DOWN) << "the front end reads the key taken";
  EXPECT_EQ(sim::PendingKeys(), 0u);
}

// These records carry a toggle or shift state but no key to dispatch. Each poll uses one up and
// returns -1, and it does not drain the queue, which is why the Esc behind such a record survives
// to the next poll.
TEST_F(AppLoopTest, RecordsThatOnlyReportAStateChangeDispatchNothing) {
  KEY_RECORD ExposedOnly = {};
  ExposedOnly.KeyToggleState = EFI_KEY_STATE_EXPOSED;
  const KEY_RECORD Cases[] = {ExposedOnly, Key("Shift"), Key("CapsLock")};
  for (const KEY_RECORD &Record : Cases) {
    ASSERT_TRUE(sim::PushRawKey(Record));
    EXPECT_EQ(App->PollKeys(), -1) << "toggle state " << (int)Record.KeyToggleState;
  }
  // A real key behind a state-only one is still taken on the next pass.
  ASSERT_TRUE(sim::PushRawKey(ExposedOnly));
  ASSERT_TRUE(sim::PushKey(Key("Esc")));
  EXPECT_EQ(App->PollKeys(), -1);
  EXPECT_EQ(App->PollKeys(), 0);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"key " + std::to_string(UI_KEY_ESCAPE)}));
}

class FallbackKeyboardTest : public AppLoopTest {
protected:
  // The base options are kept and the key-code protocol alone is switched off, so the tests of
  // this fixture differ from the others in that one respect.
  sim::ConsoleOptions Consoles() const override {
    sim::ConsoleOptions Options = InputTest::Consoles();
    Options.KeyCodeProtocol = false;
    return Options;
  }
};

TEST_F(FallbackKeyboardTest, WithoutTheKeyCodeProtocolReadKeyStrokeExServesEveryKey) {
  EXPECT_EQ(App->keyCode, nullptr);
  ASSERT_NE(App->keyInputEx, nullptr);
  // 77 is a marker in a field that lies beyond what this path writes. EFI_KEY_DATA takes 12 bytes:
  // 4 for the key, 8 for its state with padding. A larger copy would overwrite the marker.
  App->keyRecord.KeyPosition = 77;
  ASSERT_TRUE(sim::PushKey(Key("Left")));
  ASSERT_TRUE(sim::PushKey(Key("Right")));

  EXPECT_EQ(App->PollKeys(), 0);
  EXPECT_EQ(App->keyRecord.ScanCode, SCAN_LEFT);
  EXPECT_EQ(App->keyRecord.KeyPosition, 77u) << "only the first 12 bytes are copied";
  // Here the second key is still in the queue after the first poll, unlike on the key-code path,
  // so two keys take two polls and both are logged.
  EXPECT_EQ(App->PollKeys(), 0) << "no draining on this path";
  EXPECT_EQ(App->PollKeys(), -1);

  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"key " + std::to_string(UI_KEY_LEFT),
                                                 "key " + std::to_string(UI_KEY_RIGHT)}));
}

TEST_F(AppLoopTest, ButtonStepsTheWheelAndTheSprite) {
  CLogPointer Raw;
  ASSERT_GE(App->AddPointerListener(&Raw), 0);
  // The vector is static because the service is a plain function pointer: the lambda can capture
  // nothing, but it may use a static.
  static std::vector<UINT16> Shown;
  // The current services are copied first, so replacing one function leaves the others of the
  // fixture in place.
  GUI_APP_SERVICES Services = *GuiAppServices();
  Services.ShowSpriteImage = [](CElement *, UINT16 Id) { Shown.push_back(Id); };
  GuiSetAppServices(&Services);
  CElement *Screen = PoolNew<CElement>();
  CWidget *Sprite = InitPointerSprite(Screen);
  ASSERT_NE(Sprite, nullptr);
  // The test gives back its own reference here and still uses the sprite below, so it relies on
  // another holder to keep the widget alive until Screen is released.
  Sprite->Release();
  CElement *SpriteElement = Sprite->GetElement();
  EXPECT_EQ(SpriteElement->GetParent(), Screen);
  EXPECT_EQ(SpriteElement->GetWidth(), kSpriteSize);
  EXPECT_EQ(SpriteElement->GetHeight(), kSpriteSize);
  EXPECT_EQ(Shown, (std::vector<UINT16>{kSpriteArrowImage})) << "the arrow at the start";
  PointerSpriteShowImage(Sprite, kSpriteHandImage);
  EXPECT_EQ(PointerSpriteImage(), kSpriteHandImage);
  EXPECT_EQ(Shown, (std::vector<UINT16>{kSpriteArrowImage, kSpriteHandImage}));
  // PollPointer moves the sprite that the desktop points to. The pointer is cleared again at the
  // end, before Screen is released, so the desktop does not keep a pointer to a freed widget.
  CDesktop::GetInstance()->mPointerSprite = Sprite;

  // A press report gives a button event without a move, and a release gives the button event first
  // and then a move at the same place. The third button has no release event: it fires again on
  // each report while it is down. In the wheel case the report's 90,90 must not show up as a move,
  // because a wheel step becomes a key.
  struct {
    const char *Name;
    std::vector<POINTER_STATE> States;
    std::vector<std::string> Events;
  } const Cases[] = {
      {"a press, a drag step, the release",
       {At(10, 10, "L"), At(11, 10, "L"), At(11, 10)},
       {"OnLeftDown 10,10", "OnMove 11,10", "OnLeftUp 11,10", "OnMove 11,10"}},
      {"right pressed while left is held",
       {At(5, 5, "L"), At(5, 5, "R"), At(5, 5)},
       {"OnLeftDown 5,5", "OnRightDown 5,5", "OnLeftUp 5,5", "OnRightUp 5,5", "OnMove 5,5"}},
      {"the third button on every report",
       {At(7, 7, "T"), At(8, 7, "T"), At(8, 7)},
       {"OnThirdButton 7,7", "OnThirdButton 8,7", "OnMove 8,7"}},
      {"a wheel step while left is held is a key only",
       {At(20, 20, "L"), At(90, 90, "LU"), At(20, 20)},
       {"OnLeftDown 20,20", "key " + std::to_string(UI_KEY_UP), "OnLeftUp 20,20", "OnMove 20,20"}},
  };
  for (const auto &Case : Cases) {
    EventLog().clear();
    App->pointerDevice = &Pointer.Filter;
    for (const POINTER_STATE &S : Case.States) {
      // One state is queued for each poll, so the sprite and the pointer position can be checked
      // after every single report.
      Pointer.States.push_back(S);
      EXPECT_EQ(App->PollPointer(), 0) << Case.Name;
      // The wheel report says 90,90, but the pointer and the sprite must stay at 20,20, where the
      // press before it put them.
      if (S.WheelUp) {
        EXPECT_EQ(SpriteElement->GetX(), 20) << "the sprite stays: " << Case.Name;
        EXPECT_EQ(App->pointerX, 20) << Case.Name;
        EXPECT_EQ(App->keyRecord.ScanCode, SCAN_UP);
      } else {
        EXPECT_EQ(SpriteElement->GetX(), S.X) << Case.Name;
        EXPECT_EQ(SpriteElement->GetY(), S.Y) << Case.Name;
      }
    }
    EXPECT_EQ(EventLog(), Case.Events) << Case.Name;
    // The buttons must all be up here, or the next case would begin with a held button and log
    // other events.
    EXPECT_FALSE(App->leftHeld || App->rightHeld || App->thirdHeld) << Case.Name;
  }
  EXPECT_EQ(App->PollPointer(), -1) << "no change reported";
  App->pointerDevice = nullptr;
  EXPECT_EQ(App->PollPointer(), -1) << "no device";

  CDesktop::GetInstance()->mPointerSprite = nullptr;
  Screen->Release();
}

/// Counts its calls; can clear its own entry or end a loop on its first call.
class CCountingPeriodic : public CPeriodicHandler {
public:
  void OnPeriodic() override {
    ++Calls;
    // The handler removes its entry while RunPeriodic is still working on it, so that loop has to
    // look at the entry again after each call.
    if (ClearOwnEntry) {
      CApplication::GetInstance()->RemovePeriodicHandler(this);
    }
    if (EndsMainLoop) {
      CApplication::GetInstance()->quit = TRUE;
    }
  }
  int Calls = 0;
  bool ClearOwnEntry = false;
  bool EndsMainLoop = false;
};

TEST_F(AppLoopTest, PeriodicHandlersCatchUpEveryMissedPeriodAcrossTheWrap) {
  // Only the test's handlers: the timer tick would run for every 100 ms of
  // the 49 days the clock jumps.
  for (PERIODIC_ENTRY &Entry : App->periodic) {
    Entry = {};
  }
  struct {
    const char *Name;
    UINT64 NowMs;
  } const Cases[] = {{"far from the wrap", 10000}, {"50 ms past the wrap", (1ull << 32) + 50}};
  for (const auto &Case : Cases) {
    UINT64 Now = ReadTimeMs();
    ASSERT_LE(Now, Case.NowMs);
    // Step counts in units of 100 ns, so a millisecond is 10000 of them. The clock is read again
    // afterwards, and the sums below use that reading, not the planned one.
    sim::Step((Case.NowMs - Now) * 10000);
    Now = ReadTimeMs();
    CCountingPeriodic Handler;
    INT32 Index = App->AddPeriodicHandler(&Handler, 100);
    ASSERT_GE(Index, 0);
    // With a period of 100 ms and 350 ms gone by, three calls are due. LastRun moves on by 300 to
    // Now - 50 and is not set to Now, so the remaining 50 ms count towards the next call.
    App->periodic[Index].LastRun = (INT64)Now - 350;
    // At 2^32 + 50 ms the low half of the clock is 50, while the last run lies 300 ms before the
    // wrap. A 32-bit comparison would put the last run in the future. The assertion makes sure
    // that the case really straddles the wrap.
    if (Case.NowMs > (1ull << 32)) {
      ASSERT_LT((UINT32)Now, 350u) << "the low 32 bits of now lie past the wrap";
    }

    EXPECT_EQ(App->RunPeriodic(), 0);

    EXPECT_EQ(Handler.Calls, 3) << Case.Name;
    EXPECT_EQ(App->periodic[Index].LastRun, (INT64)Now - 50) << Case.Name << ": phase kept";
    App->RunPeriodic();
    EXPECT_EQ(Handler.Calls, 3) << Case.Name;
    App->RemovePeriodicHandler(&Handler);
  }

  CCountingPeriodic Leaving;
  Leaving.ClearOwnEntry = true;
  INT32 Index = App->AddPeriodicHandler(&Leaving, 100);
  // Five periods are due at once, but the handler clears its entry in the first call, so the other
  // four must not happen.
  App->periodic[Index].LastRun -= 500;
  App->RunPeriodic();
  EXPECT_EQ(Leaving.Calls, 1) << "a handler that left is not called again in its burst";
  // A period of 0 is refused with -1, and no entry is taken.
  EXPECT_EQ(App->AddPeriodicHandler(&Leaving, 0), -1);
}

/// Logs its events with its name.
class CLogEvents : public CEventHandler {
public:
  // The name is kept as a pointer and not copied, so it must outlive the handler. String literals
  // do.
  explicit CLogEvents(const char *Name) : mName(Name) {}
  void OnEvent(INT32 Kind, INT32 Argument) override {
    EventLog().push_back(std::string(mName) + " " + std::to_string(Kind) + "/" +
                         std::to_string(Argument));
  }

private:
  const char *mName;
};

// Paint is registered before layout, yet layout must come first in the log: the order comes from
// the pass, not from the slots. The handlers get back the argument they were registered with,
// hence "paint 2/1" and "layout 1/0".
TEST_F(AppLoopTest, AMainPassRaisesWhatIsPendingInOrderAndCallsThePerPassFunction) {
  CLogEvents Paint("paint"), Layout("layout"), Other("other");
  EXPECT_GE(App->AddEventHandler(&Paint, GUI_EVENT_PAINT, 1), 0);
  EXPECT_GE(App->AddEventHandler(&Layout, GUI_EVENT_LAYOUT, 0), 0);
  EXPECT_GE(App->AddEventHandler(&Other, 9, 4), 0);
  INT32 Taken = 4; // the animation manager's slot and the three above
  for (; Taken < kEventSlotCount; ++Taken) {
    // One handler may hold several slots, here with different arguments. Its kind is not raised in
    // this test, so it leaves no trace in the log.
    EXPECT_GE(App->AddEventHandler(&Other, 9, Taken), 0);
  }
  EXPECT_EQ(App->AddEventHandler(&Other, 9, 0), -1) << "all 10 slots in use";

  static int Refreshes = 0;
  static int Applies = 0;
  GUI_APP_SERVICES Services = *GuiAppServices();
  Services.ShowRequestedPage = []() { ++Refreshes; };
  Services.ApplyHiiNotifications = []() -> EFI_STATUS {
    ++Applies;
    return EFI_SUCCESS;
  };
  GuiSetAppServices(&Services);
  App->pointerDevice = &Pointer.Filter;
  App->raisePaint = TRUE;
  App->raiseLayout = TRUE;

  App->MainPass();
  // The first pass clears both flags as it raises the events, so the second adds nothing to the
  // log. The poll, page and HII services still run once in each pass.
  App->MainPass();

  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"layout 1/0", "paint 2/1"}));
  EXPECT_EQ(Pointer.Polls, 2);
  EXPECT_EQ(Refreshes, 2);
  EXPECT_EQ(Applies, 2);

  // The modal pass shares the raising of events with the main pass but leaves out the other three
  // steps, so their counters stay at 2.
  App->raisePaint = TRUE;
  App->ModalPass();
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"paint 2/1"}));
  EXPECT_EQ(Pointer.Polls, 2) << "the modal pass does not call the per-pass function";
  EXPECT_EQ(Refreshes, 2) << "nor show pages";
  EXPECT_EQ(Applies, 2) << "nor apply the HII queue";
}

TEST_F(AppLoopTest, APeriodicHandlerEndsTheMainLoop) {
  CCountingPeriodic Ender;
  Ender.EndsMainLoop = true;
  INT32 Index = App->AddPeriodicHandler(&Ender, 100);
  // Moving the last run back by one period makes exactly one call due in the first pass. That call
  // sets quit, and the loop tests it after the pass, so the device is read once.
  App->periodic[Index].LastRun -= 100;
  App->pointerDevice = &Pointer.Filter;

  App->RunMainLoop();

  EXPECT_EQ(Ender.Calls, 1);
  EXPECT_EQ(Pointer.Reads, 1) << "one pass";
  EXPECT_TRUE(App->quit);
}

TEST_F(AppLoopTest, TheOnePassFlagEndsTheModalLoopAfterOnePass) {
  App->pointerDevice = &Pointer.Filter;
  // With no listener to set the exit, this global flag is what ends the loop. It is put back
  // straight after, since later modal loops would otherwise stop after one pass too.
  gModalOnePass = 1;
  App->RunModalLoop();
  gModalOnePass = 0;
  EXPECT_EQ(Pointer.Reads, 1);
  EXPECT_TRUE(App->modalExit);
}

/// Opens a modal loop on a press; the press inside it ends that loop.
class CNestingListener : public CPointerListener {
public:
  // The first press runs a whole loop inside the listener, so this method is entered again before
  // its first call returns. Depth tells the two calls apart.
  void OnLeftDown(INT32, INT32, UINT32) override {
    ++Depth;
    if (Depth == 1) {
      EventLog().push_back("inner loop");
      CApplication::GetInstance()->RunModalLoop();
      EventLog().push_back("inner loop ended");
    } else {
      CApplication::GetInstance()->modalExit = TRUE;
    }
  }
  int Depth = 0;
};

TEST_F(AppLoopTest, AModalExitInANestedLoopEndsTheLoopAroundIt) {
  CNestingListener Nesting;
  App->AddPointerListener(&Nesting);
  App->pointerDevice = &Pointer.Filter;
  // The outer loop reads the first press, and the inner loop reads the release and the second
  // press. The release is needed: with the button still held, the second report would not count as
  // a new press. Both loops share modalExit, so the inner exit also ends the outer loop, after
  // three reads in all.
  Pointer.States = {At(1, 1, "L"), At(1, 1), At(2, 2, "L")};

  App->RunModalLoop();

  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"inner loop", "inner loop ended"}));
  EXPECT_EQ(Pointer.Reads, 3) << "the outer loop ended after the pass that opened the inner one";
}

} // namespace
