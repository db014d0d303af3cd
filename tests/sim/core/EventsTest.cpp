// Events, TPL, timers and the clock of the hosted core.
#include <string>
#include <vector>

#include "sim/core/CoreInternal.h"
#include "tests/support/UefiFixture.h"

namespace sim {
namespace {

// What a notification saw when it ran.
struct Firing {
  // Copied from the Probe, so a test can tell which event ran.
  int Id;
  EFI_TPL Tpl;
  // Clock reading in units of 100 ns, taken before the notification does anything that could move
  // the clock.
  uint64_t Time;
};

// Global because notifications are plain functions with no access to the fixture. SetUp empties
// it, so entries do not carry over from one test to the next.
std::vector<Firing> gFirings;

// Handed to an event as its notification context. The event refers to it by address, so it must
// live as long as the event can still fire, and changes made after creation take effect.
struct Probe {
  int Id;
  EFI_EVENT SignalOnWait = nullptr; // a wait notification signals this event
  bool CloseSelf = false;
};

// Records the firing first, so it is kept whatever follows. Closing comes last, because Event is
// no longer valid after it.
VOID EFIAPI Record(EFI_EVENT Event, VOID *Context) {
  Probe *P = static_cast<Probe *>(Context);
  gFirings.push_back({P->Id, CurrentTpl(), Now100ns()});
  if (P->SignalOnWait != nullptr) {
    SystemTable()->BootServices->SignalEvent(P->SignalOnWait);
  }
  if (P->CloseSelf) {
    SystemTable()->BootServices->CloseEvent(Event);
  }
}

std::vector<int> Ids() {
  std::vector<int> Out;
  for (const Firing &F : gFirings) {
    Out.push_back(F.Id);
  }
  return Out;
}

std::vector<uint64_t> Times() {
  std::vector<uint64_t> Out;
  for (const Firing &F : gFirings) {
    Out.push_back(F.Time);
  }
  return Out;
}

const EFI_GUID kGroupA = {
    0x1d9a1c4e, 0x0a41, 0x4f7e, {0x9b, 0x3e, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
// Differs from kGroupA in the last byte alone, so a group match has to compare the whole GUID.
const EFI_GUID kGroupB = {
    0x1d9a1c4e, 0x0a41, 0x4f7e, {0x9b, 0x3e, 0x11, 0x22, 0x33, 0x44, 0x55, 0x67}};

class CoreEventsTest : public SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    gFirings.clear();
  }
  // Closes what a test left open. Some tests close events themselves, hence the validity check,
  // and the base TearDown comes last because Bs is still needed here.
  void TearDown() override {
    for (EFI_EVENT E : Events) {
      if (CoreIsValidEvent(E)) {
        Bs->CloseEvent(E);
      }
    }
    SimTest::TearDown();
  }

  // Installs Record when Type asks for a notification and no function otherwise, since a notify
  // type without a function is refused. A failed creation is reported but does not stop the test,
  // as ASSERT cannot be used in a function that returns a value.
  EFI_EVENT Make(UINT32 Type, EFI_TPL Tpl, Probe *P, const EFI_GUID *Group = nullptr) {
    EFI_EVENT E = nullptr;
    EFI_EVENT_NOTIFY Fn = (Type & (EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT)) ? Record : nullptr;
    EXPECT_EQ(Bs->CreateEventEx(Type, Tpl, Fn, P, Group, &E), EFI_SUCCESS);
    Events.push_back(E);
    return E;
  }
  // Has no notification, so its firing is seen through CheckEvent or WaitForEvent.
  EFI_EVENT Timer() { return Make(EVT_TIMER, 0, nullptr); }

  std::vector<EFI_EVENT> Events;
};

// ---- TPL and notification order ----------------------------------------------

TEST_F(CoreEventsTest, RestoreTplRunsHigherTplFirstAndFifoWithinATplEachAtItsOwnTpl) {
  Probe P1{1}, P2{2}, P3{3}, P4{4};
  EFI_EVENT A = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &P1);
  EFI_EVENT B = Make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &P2);
  EFI_EVENT C = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &P3);
  EFI_EVENT D = Make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &P4);
  // TPL_HIGH_LEVEL is above the level of all four events, so signalling them just queues their
  // notifications until RestoreTPL.
  EFI_TPL Old = Bs->RaiseTPL(TPL_HIGH_LEVEL);
  EXPECT_EQ(Old, (EFI_TPL)TPL_APPLICATION);
  for (EFI_EVENT E : {A, B, C, D}) {
    EXPECT_EQ(Bs->SignalEvent(E), EFI_SUCCESS);
  }
  EXPECT_TRUE(gFirings.empty());
  Bs->RestoreTPL(Old);
  // Both TPL_NOTIFY events run before the TPL_CALLBACK ones although A was signalled first. Within
  // a level the order of signalling holds: 2 before 4, 1 before 3.
  EXPECT_EQ(Ids(), (std::vector<int>{2, 4, 1, 3}));
  ASSERT_EQ(gFirings.size(), 4u);
  EXPECT_EQ(gFirings[0].Tpl, (EFI_TPL)TPL_NOTIFY);
  EXPECT_EQ(gFirings[2].Tpl, (EFI_TPL)TPL_CALLBACK);
  EXPECT_EQ(CurrentTpl(), (EFI_TPL)TPL_APPLICATION);
}

TEST_F(CoreEventsTest, NotificationWaitsWhileTplIsAtOrAboveItsLevel) {
  Probe Cb{1}, Nt{2};
  EFI_EVENT Callback = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Cb);
  EFI_EVENT Notify = Make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &Nt);
  // Being at a level already blocks notifications of that same level; they need a strictly lower
  // current TPL.
  EFI_TPL Old = Bs->RaiseTPL(TPL_CALLBACK);
  Bs->SignalEvent(Callback);
  Bs->SignalEvent(Notify); // above the current TPL: runs at once
  EXPECT_EQ(Ids(), (std::vector<int>{2}));
  // Boot service calls at TPL_CALLBACK leave the TPL_CALLBACK notification queued.
  UINT64 Count;
  Bs->GetNextMonotonicCount(&Count);
  Bs->Stall(10);
  EXPECT_EQ(Ids(), (std::vector<int>{2}));
  Bs->RestoreTPL(Old);
  EXPECT_EQ(Ids(), (std::vector<int>{2, 1}));
}

TEST_F(CoreEventsTest, SignalledTwiceBeforeItRunsNotifiesOnceThenCanBeSignalledAgain) {
  Probe P{1};
  EFI_EVENT E = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &P);
  EFI_TPL Old = Bs->RaiseTPL(TPL_NOTIFY);
  Bs->SignalEvent(E);
  Bs->SignalEvent(E);
  Bs->RestoreTPL(Old);
  EXPECT_EQ(gFirings.size(), 1u);
  // The TPL is back at application level, so this notification runs inside SignalEvent itself.
  Bs->SignalEvent(E);
  EXPECT_EQ(gFirings.size(), 2u);
}

TEST_F(CoreEventsTest, WaitNotificationCheckedTwiceAtARaisedTplIsQueuedOnce) {
  Probe P{1};
  EFI_EVENT E = Make(EVT_NOTIFY_WAIT, TPL_CALLBACK, &P);
  EFI_TPL Old = Bs->RaiseTPL(TPL_NOTIFY);
  // The raised TPL keeps the wait notification from running during the check, so nothing can
  // signal the event yet. The second check finds it queued and does not add it again.
  EXPECT_EQ(Bs->CheckEvent(E), EFI_NOT_READY);
  EXPECT_EQ(Bs->CheckEvent(E), EFI_NOT_READY);
  EXPECT_TRUE(gFirings.empty());
  Bs->RestoreTPL(Old);
  EXPECT_EQ(gFirings.size(), 1u);
}

TEST_F(CoreEventsTest, RaisingToALowerTplOrRestoringToAHigherOneIsIgnored) {
  EFI_TPL Old = Bs->RaiseTPL(TPL_NOTIFY);
  // Even an ignored raise returns the current TPL, as a caller will pass that value to RestoreTPL
  // later.
  EXPECT_EQ(Bs->RaiseTPL(TPL_CALLBACK), (EFI_TPL)TPL_NOTIFY);
  EXPECT_EQ(CurrentTpl(), (EFI_TPL)TPL_NOTIFY);
  Bs->RestoreTPL(TPL_HIGH_LEVEL);
  EXPECT_EQ(CurrentTpl(), (EFI_TPL)TPL_NOTIFY);
  Bs->RestoreTPL(Old);
  EXPECT_EQ(CurrentTpl(), (EFI_TPL)TPL_APPLICATION);
}

TEST_F(CoreEventsTest, NotificationThatClosesItsOwnEventAndOneClosedWhileQueued) {
  Probe Self{1};
  Self.CloseSelf = true;
  Probe Gone{2};
  EFI_EVENT A = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Self);
  EFI_EVENT B = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Gone);
  EFI_TPL Old = Bs->RaiseTPL(TPL_NOTIFY);
  Bs->SignalEvent(A);
  Bs->SignalEvent(B);
  // B is queued when it is closed. Its pending notification has to go with it, or RestoreTPL would
  // run it for a closed event.
  EXPECT_EQ(Bs->CloseEvent(B), EFI_SUCCESS);
  Bs->RestoreTPL(Old);
  EXPECT_EQ(Ids(), (std::vector<int>{1}));
  EXPECT_FALSE(CoreIsValidEvent(A));
  EXPECT_EQ(OpenEvents(), 0u);
}

// ---- groups ------------------------------------------------------------------

TEST_F(CoreEventsTest, SignallingAGroupMemberSignalsEveryMemberAndNoOther) {
  // Other serves both the closed member and the member of the other group, so a missing 3 in the
  // result proves that neither ran.
  Probe P1{1}, P2{2}, Other{3};
  EFI_EVENT A = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &P1, &kGroupA);
  Make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &P2, &kGroupA);
  EFI_EVENT Plain = Make(0, 0, nullptr, &kGroupA);
  EFI_EVENT Closed = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Other, &kGroupA);
  Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Other, &kGroupB);
  Bs->CloseEvent(Closed);
  EXPECT_EQ(Bs->SignalEvent(A), EFI_SUCCESS);
  // A is the event signalled, yet 2 runs first: the whole group is signalled before notifications
  // run, and then the higher TPL wins.
  EXPECT_EQ(Ids(), (std::vector<int>{2, 1}));
  // A member without a notification shows its signal through CheckEvent.
  EXPECT_EQ(Bs->CheckEvent(Plain), EFI_SUCCESS);
}

TEST_F(CoreEventsTest, ExitBootServicesTypeJoinsTheExitBootServicesGroup) {
  Probe ByType{1}, ByGuid{2};
  EFI_EVENT E;
  // No group is given here; the event type alone puts the event into the group that the next event
  // joins by GUID.
  ASSERT_EQ(Bs->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, Record, &ByType, &E),
            EFI_SUCCESS);
  Events.push_back(E);
  Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &ByGuid, &gEfiEventExitBootServicesGuid);
  CoreSignalEventGroup(&gEfiEventExitBootServicesGuid);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
}

// ---- bad input -----------------------------------------------------------------

TEST_F(CoreEventsTest, CreateEventRefusesBadArguments) {
  // Each row breaks one rule, and What names it in a failure message.
  struct Case {
    const char *What;
    UINT32 Type;
    EFI_TPL Tpl;
    bool WithFunction;
    const EFI_GUID *Group;
    bool NullEvent;
  } Cases[] = {
      {"NULL Event", 0, 0, false, nullptr, true},
      {"wait and signal", EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, true, nullptr, false},
      {"signal without function", EVT_NOTIFY_SIGNAL, TPL_CALLBACK, false, nullptr, false},
      {"wait without function", EVT_NOTIFY_WAIT, TPL_CALLBACK, false, nullptr, false},
      {"TPL_APPLICATION notify", EVT_NOTIFY_SIGNAL, TPL_APPLICATION, true, nullptr, false},
      {"TPL above high level", EVT_NOTIFY_SIGNAL, TPL_HIGH_LEVEL + 1, true, nullptr, false},
      {"unknown type bit", 0x00000400, 0, false, nullptr, false},
      {"exit boot services with group", EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, true, &kGroupA,
       false},
      {"address change with group", EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE, TPL_NOTIFY, true, &kGroupA,
       false},
  };
  Probe P{1};
  for (const Case &C : Cases) {
    EFI_EVENT E = nullptr;
    EFI_STATUS Status = Bs->CreateEventEx(C.Type, C.Tpl, C.WithFunction ? Record : nullptr, &P,
                                          C.Group, C.NullEvent ? nullptr : &E);
    EXPECT_EQ(Status, EFI_INVALID_PARAMETER) << C.What;
  }
  // A refused creation must not leave an event behind.
  EXPECT_EQ(OpenEvents(), 0u);
  // The top of the range is a valid notification TPL.
  Make(EVT_NOTIFY_SIGNAL, TPL_HIGH_LEVEL, &P);
}

TEST_F(CoreEventsTest, UnknownAndClosedEventsAreRefusedByEveryServiceWithoutBeingRead) {
  EFI_EVENT Closed = Make(EVT_TIMER, 0, nullptr);
  Bs->CloseEvent(Closed);
  // Freed heap memory: any read of it is a sanitizer failure.
  char *Freed = new char[64];
  delete[] Freed;
  UINTN Index = 99;
  // Handles have to be looked up by value among the known events, since following the freed
  // pointer would already be a read of dead memory. The closed event and null take the same path.
  for (EFI_EVENT Bad : {Closed, static_cast<EFI_EVENT>(Freed), static_cast<EFI_EVENT>(nullptr)}) {
    EXPECT_EQ(Bs->SignalEvent(Bad), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Bs->CheckEvent(Bad), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Bs->CloseEvent(Bad), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Bs->SetTimer(Bad, TimerRelative, 10), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Bs->WaitForEvent(1, &Bad, &Index), EFI_INVALID_PARAMETER);
    // WaitForEvent reports the position of the refused event, here the single entry 0, in place of
    // the 99 set before the loop.
    EXPECT_EQ(Index, 0u);
    EXPECT_FALSE(CoreIsValidEvent(Bad));
  }
}

TEST_F(CoreEventsTest, SetTimerRefusesEventsThatAreNotTimersAndUnknownDelayTypes) {
  Probe P{1};
  EFI_EVENT NotTimer = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &P);
  EXPECT_EQ(Bs->SetTimer(NotTimer, TimerRelative, 10), EFI_INVALID_PARAMETER);
  // The delay types are 0 to 2, so 3 is the first value past them.
  EXPECT_EQ(Bs->SetTimer(Timer(), (EFI_TIMER_DELAY)3, 10), EFI_INVALID_PARAMETER);
}

// ---- CheckEvent and WaitForEvent ---------------------------------------------

TEST_F(CoreEventsTest, CheckEventRules) {
  Probe Sig{1};
  EFI_EVENT SignalType = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Sig);
  // An event of the notify-signal type can be neither checked nor waited for.
  EXPECT_EQ(Bs->CheckEvent(SignalType), EFI_INVALID_PARAMETER);

  EFI_EVENT Plain = Make(0, 0, nullptr);
  EXPECT_EQ(Bs->CheckEvent(Plain), EFI_NOT_READY);
  Bs->SignalEvent(Plain);
  EXPECT_EQ(Bs->CheckEvent(Plain), EFI_SUCCESS);
  EXPECT_EQ(Bs->CheckEvent(Plain), EFI_NOT_READY) << "CheckEvent clears the signal";

  // A wait notification runs on every check of an unsignalled event and may signal it.
  Probe Idle{2};
  EFI_EVENT Waiting = Make(EVT_NOTIFY_WAIT, TPL_CALLBACK, &Idle);
  EXPECT_EQ(Bs->CheckEvent(Waiting), EFI_NOT_READY);
  EXPECT_EQ(Ids(), (std::vector<int>{2}));
  Probe Ready{3};
  EFI_EVENT Self = Make(EVT_NOTIFY_WAIT, TPL_CALLBACK, &Ready);
  // Set after Make because the handle does not exist before. The notification then signals the
  // very event being checked, and CheckEvent looks at the signal again after running it.
  Ready.SignalOnWait = Self;
  EXPECT_EQ(Bs->CheckEvent(Self), EFI_SUCCESS);
  EXPECT_EQ(Ids(), (std::vector<int>{2, 3}));
}

TEST_F(CoreEventsTest, WaitForEventRules) {
  Probe Sig{1};
  EFI_EVENT A = Make(0, 0, nullptr);
  EFI_EVENT B = Make(0, 0, nullptr);
  EFI_EVENT SignalType = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Sig);
  UINTN Index = 99;
  EXPECT_EQ(Bs->WaitForEvent(0, &A, &Index), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->WaitForEvent(1, nullptr, &Index), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->WaitForEvent(1, &A, nullptr), EFI_INVALID_PARAMETER);

  Bs->SignalEvent(A);
  EFI_EVENT WithSignalType[] = {A, SignalType};
  // A is signalled and comes first, but the unsuitable second entry still makes the call fail.
  // Index names that entry, and the signal of A is not used up: the wait on Both below still finds
  // it.
  EXPECT_EQ(Bs->WaitForEvent(2, WithSignalType, &Index), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Index, 1u);

  EFI_TPL Old = Bs->RaiseTPL(TPL_CALLBACK);
  // Waiting is allowed at TPL_APPLICATION only, even for an event that is already signalled.
  EXPECT_EQ(Bs->WaitForEvent(1, &A, &Index), EFI_UNSUPPORTED);
  Bs->RestoreTPL(Old);

  Bs->SignalEvent(B);
  EFI_EVENT Both[] = {A, B};
  EXPECT_EQ(Bs->WaitForEvent(2, Both, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 0u);
  // Each wait clears the one event it returns. The first took A at the lower index and left B
  // signalled for this one.
  EXPECT_EQ(Bs->WaitForEvent(2, Both, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 1u);
  EXPECT_EQ(Bs->CheckEvent(A), EFI_NOT_READY);
  EXPECT_EQ(Bs->CheckEvent(B), EFI_NOT_READY);
  EXPECT_EQ(Now100ns(), 0u) << "nothing to wait for: the clock stays";
}

// ---- timers on the virtual clock ------------------------------------------------

TEST_F(CoreEventsTest, PeriodicTimerFiresOncePerPeriodEachAtItsDueMoment) {
  Probe P{1};
  EFI_EVENT E = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &P);
  ASSERT_EQ(Bs->SetTimer(E, TimerPeriodic, 30000), EFI_SUCCESS);
  Step(100000);
  // Stepping over three periods in one go still stops the clock at each due moment, so the
  // notifications see 30000, 60000 and 90000 rather than 100000.
  EXPECT_EQ(Times(), (std::vector<uint64_t>{30000, 60000, 90000}));
  EXPECT_EQ(Now100ns(), 100000u);
  // Moves the clock to 120000, exactly the fourth due moment, which counts as reached.
  Step(20000);
  EXPECT_EQ(gFirings.size(), 4u);
  ASSERT_EQ(Bs->SetTimer(E, TimerCancel, 0), EFI_SUCCESS);
  Step(1000000);
  EXPECT_EQ(gFirings.size(), 4u);
}

TEST_F(CoreEventsTest, RelativeTimerFiresOnceAndZeroMeansTheNextTick) {
  Probe Once{1}, Zero{2};
  EFI_EVENT A = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Once);
  EFI_EVENT B = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Zero);
  Bs->SetTimer(A, TimerRelative, 25000);
  Bs->SetTimer(B, TimerRelative, 0);
  // A tick is 10000 units, so one unit before it the timer set with 0 has not fired yet.
  Step(9999);
  EXPECT_TRUE(gFirings.empty());
  Step(100000);
  EXPECT_EQ(Ids(), (std::vector<int>{2, 1}));
  EXPECT_EQ(Times(), (std::vector<uint64_t>{10000, 25000}));
}

TEST_F(CoreEventsTest, RearmedCancelledAndClosedTimersLeaveTheDueOrder) {
  Probe PA{1}, PB{2}, PC{3}, PD{4}, PE{5};
  EFI_EVENT A = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &PA);
  EFI_EVENT B = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &PB);
  EFI_EVENT C = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &PC);
  EFI_EVENT D = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &PD);
  EFI_EVENT E = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &PE);
  Bs->SetTimer(A, TimerRelative, 30000);
  Bs->SetTimer(B, TimerRelative, 10000);
  Bs->SetTimer(C, TimerRelative, 20000);
  Bs->SetTimer(D, TimerRelative, 40000);
  Bs->SetTimer(E, TimerRelative, 40000);
  Bs->SetTimer(B, TimerRelative, 50000); // moved behind the others
  Bs->SetTimer(C, TimerCancel, 0);
  Bs->CloseEvent(A);
  Bs->SetTimer(D, TimerRelative, 40000); // same moment as E, armed after it
  Step(1000000);
  // C was cancelled and A closed. E and D share the moment 40000, but arming D again put it behind
  // E, and B moved from 10000 to 50000.
  EXPECT_EQ(Ids(), (std::vector<int>{5, 4, 2}));
  EXPECT_EQ(Times(), (std::vector<uint64_t>{40000, 40000, 50000}));
}

TEST_F(CoreEventsTest, PeriodicZeroFiresEveryTickAndTimersInterleaveInDueOrder) {
  Probe Tick{1}, Mid{2};
  EFI_EVENT T = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Tick);
  EFI_EVENT M = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &Mid);
  Bs->SetTimer(T, TimerPeriodic, 0);
  Bs->SetTimer(M, TimerRelative, 15000);
  Step(30000);
  // The periodic timer fires at 10000, 20000 and 30000, and the single timer falls between the
  // first two. The end of the step, 30000, is included.
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 1, 1}));
  EXPECT_EQ(Times(), (std::vector<uint64_t>{10000, 15000, 20000, 30000}));
}

TEST_F(CoreEventsTest, TimerWithoutNotificationIsSeenByCheckEvent) {
  EFI_EVENT T = Timer();
  // A delay other than 0 is not rounded up to a tick: 500 is due after 500 units.
  Bs->SetTimer(T, TimerRelative, 500);
  EXPECT_EQ(Bs->CheckEvent(T), EFI_NOT_READY);
  Step(500);
  EXPECT_EQ(Bs->CheckEvent(T), EFI_SUCCESS);
}

TEST_F(CoreEventsTest, StallAdvancesTheClockAndFiresTimersOnTheWay) {
  Probe P{1};
  EFI_EVENT E = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &P);
  Bs->SetTimer(E, TimerRelative, 20000);
  // Stall counts microseconds, ten clock units each, so 5000 moves the clock by 50000.
  EXPECT_EQ(Bs->Stall(5000), EFI_SUCCESS);
  EXPECT_EQ(Now100ns(), 50000u);
  EXPECT_EQ(Times(), (std::vector<uint64_t>{20000}));
}

TEST_F(CoreEventsTest, WaitForEventAdvancesToTheTimerThatWakesIt) {
  Probe Other{1};
  EFI_EVENT Noise = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Other);
  EFI_EVENT Wake = Timer();
  Bs->SetTimer(Noise, TimerPeriodic, 20000);
  Bs->SetTimer(Wake, TimerRelative, 70000);
  UINTN Index = 99;
  // The first entry is never signalled, so Index 1 can come from the timer alone.
  EFI_EVENT List[] = {Make(0, 0, nullptr), Wake};
  EXPECT_EQ(Bs->WaitForEvent(2, List, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 1u);
  EXPECT_EQ(Now100ns(), 70000u);
  // The periodic timer fires at 20000, 40000 and 60000 while the wait goes on; its firings do not
  // end the wait, as it is not in the list.
  EXPECT_EQ(gFirings.size(), 3u);
}

TEST_F(CoreEventsTest, WaitForEventWithNothingThatCouldWakeItHaltsTheBoot) {
  EFI_EVENT Never = Make(0, 0, nullptr);
  UINTN Index;
  // With no timer armed the virtual clock has no next moment to go to, so the wait could never
  // end. The core reports this by throwing BootEnded instead of looping.
  try {
    Bs->WaitForEvent(1, &Never, &Index);
    FAIL() << "WaitForEvent returned";
  } catch (const BootEnded &End) {
    EXPECT_EQ(End.What, BootEnded::Halted);
  }
}

TEST_F(CoreEventsTest, TheClockStopsAtTheTimeLimitAndTheBootEnds) {
  Probe At{1}, After{2};
  EFI_EVENT A = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &At);
  EFI_EVENT B = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &After);
  Bs->SetTimer(A, TimerRelative, 50000);
  Bs->SetTimer(B, TimerRelative, 50001);
  SetTimeLimit(50000);
  // Runs the timer due exactly at the limit. The one at 50001 must stay silent, and the failed
  // step leaves the clock at 50000.
  Step(50000); // reaching the limit is not passing it
  try {
    Step(1);
    FAIL() << "Step passed the limit";
  } catch (const BootEnded &End) {
    EXPECT_EQ(End.What, BootEnded::TimeLimit);
  }
  EXPECT_EQ(Now100ns(), 50000u);
  EXPECT_EQ(Ids(), (std::vector<int>{1}));
}

TEST_F(CoreEventsTest, WaitingPastTheTimeLimitEndsTheBoot) {
  EFI_EVENT Far = Timer();
  Bs->SetTimer(Far, TimerRelative, 10000000);
  SetTimeLimit(30000);
  UINTN Index;
  EXPECT_THROW(Bs->WaitForEvent(1, &Far, &Index), BootEnded);
  // The timer is due far beyond the limit, so the wait carries the clock up to the limit and no
  // further.
  EXPECT_EQ(Now100ns(), 30000u);
}

TEST_F(CoreEventsTest, StepIsVirtualClockTimeEvenWhenANotificationStalls) {
  // A notification that stalls moves the clock itself; the step still ends at
  // its own target unless the stall went past it, and the clock never goes back.
  struct Staller {
    // Stalls for 3000 microseconds, which is 30000 clock units.
    static VOID EFIAPI Notify(EFI_EVENT, VOID *) { SystemTable()->BootServices->Stall(3000); }
  };
  EFI_EVENT E;
  ASSERT_EQ(
      Bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Staller::Notify, nullptr, &E),
      EFI_SUCCESS);
  Events.push_back(E);
  Bs->SetTimer(E, TimerRelative, 10000);
  Step(20000);
  // The timer fires at 10000 and the stall ends at 40000, past the step's target of 20000, so the
  // clock keeps the later value.
  EXPECT_EQ(Now100ns(), 40000u);
}

// ---- bookkeeping and hooks ----------------------------------------------------------

TEST_F(CoreEventsTest, OpenEventsCountsTheDriversEventsOnly) {
  EFI_EVENT Mine = Make(0, 0, nullptr);
  EFI_EVENT Core;
  // Events of the core itself stay out of the OpenEvents count but are otherwise valid handles.
  // This one is not in the fixture's list, so the test closes it.
  ASSERT_EQ(CreateCoreEvent(EVT_TIMER, 0, nullptr, nullptr, &Core), EFI_SUCCESS);
  EXPECT_EQ(OpenEvents(), 1u);
  Bs->CloseEvent(Mine);
  EXPECT_EQ(OpenEvents(), 0u);
  EXPECT_TRUE(CoreIsValidEvent(Core));
  Bs->CloseEvent(Core);
}

TEST_F(CoreEventsTest, PollHookRunsOnBootServiceCallsAndCanWakeAWait) {
  EFI_EVENT Key = Make(0, 0, nullptr);
  EFI_EVENT Tick = Timer();
  int Calls = 0;
  // The lambda refers to locals of this test, so the hook has to be removed before the test
  // returns.
  int Id = AddPollHook([&] {
    Calls++;
    if (Now100ns() >= 30000) {
      SystemTable()->BootServices->SignalEvent(Key);
    }
  });
  UINT64 Count;
  Bs->GetNextMonotonicCount(&Count);
  EXPECT_GT(Calls, 0);
  // A player with something due later arms a timer so that the wait gets there.
  Bs->SetTimer(Tick, TimerRelative, 30000);
  UINTN Index;
  EXPECT_EQ(Bs->WaitForEvent(1, &Key, &Index), EFI_SUCCESS);
  EXPECT_EQ(Now100ns(), 30000u);
  RemovePollHook(Id);
  int Before = Calls;
  Bs->GetNextMonotonicCount(&Count);
  EXPECT_EQ(Calls, Before);
}

TEST_F(CoreEventsTest, PollHooksAddedOrRemovedDuringAPollTakeEffectFromTheNextPoll) {
  std::vector<std::string> Ran;
  int Second = 0;
  int Added = 0;
  // The first hook removes itself and the second, and adds a third: in this
  // poll only the first runs; in the next only the third.
  int First = AddPollHook([&] {
    Ran.push_back("first");
    RemovePollHook(First);
    RemovePollHook(Second);
    Added = AddPollHook([&] { Ran.push_back("third"); });
  });
  Second = AddPollHook([&] { Ran.push_back("second"); });
  UINT64 Count;
  Bs->GetNextMonotonicCount(&Count);
  EXPECT_EQ(Ran, (std::vector<std::string>{"first"}));
  Ran.clear();
  Bs->GetNextMonotonicCount(&Count);
  EXPECT_EQ(Ran, (std::vector<std::string>{"third"}));
  // The third hook still refers to Ran, so it must not outlive the test.
  RemovePollHook(Added);
}

// Runs on the real clock, where time passes without Step or Stall.
class CoreEventsRealClockTest : public CoreEventsTest {
protected:
  CoreOptions Options() const override {
    CoreOptions O;
    O.RealClock = true;
    return O;
  }
};

TEST_F(CoreEventsRealClockTest, DueTimerRunsAtTheNextBootServiceCall) {
  Probe P{1};
  EFI_EVENT E = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &P);
  Bs->SetTimer(E, TimerRelative, 10);
  // Read after the timer was armed, so once the clock is past Due the timer is certainly due.
  // Reading the clock is not a boot service call and must not run the notification.
  uint64_t Due = Now100ns() + 10;
  while (Now100ns() <= Due) {
  }
  EXPECT_TRUE(gFirings.empty()) << "no boot service called yet";
  UINT32 Crc;
  // The checksum is not used; the boot service call itself lets the due timer run.
  Bs->CalculateCrc32(&Due, sizeof(Due), &Crc);
  EXPECT_EQ(Ids(), (std::vector<int>{1}));
}

} // namespace
} // namespace sim
