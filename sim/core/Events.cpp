// Events, timers, event groups, the TPL and the clock.
//
// There are no threads: a notification runs when the code that signalled its
// event lowers the TPL below the notification's level, or at the next boot
// service call. Timers fall due only when the clock moves: on the virtual
// clock that is Step(), Stall() and waits; on the real clock every boot
// service call looks at the host clock.
#include "sim/core/CoreInternal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

namespace sim {

namespace {

constexpr uint64_t kEventSignature = 0x544E56456E726FULL; // "ornEVNT"

// The timer tick: TimerRelative 0 falls due one tick from now and
// TimerPeriodic 0 fires every tick. 1 ms = 10000 units of 100 ns.
constexpr uint64_t kTimerTick = 10000;

// Real-clock waits sleep in slices of this many microseconds between looks at
// the timers.
constexpr int kWaitSliceUs = 1000;

// Closed records are kept for a while so that a stale EFI_EVENT does not at
// once name a new event allocated at the same address.
constexpr size_t kGraveyardSize = 4096;

// Groups that CreateEvent joins by type; the virtual-address-change group is
// named here since nothing else of the project refers to it yet.
const EFI_GUID kVirtualAddressChangeGroup = {
    0x13FA7698, 0xC831, 0x49C7, {0x87, 0xEA, 0x8F, 0x43, 0xFC, 0xC2, 0x51, 0x96}};

constexpr UINT32 kNotifyTypes = EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL;

struct EVENT_RECORD {
  uint64_t Signature;
  UINT32 Type;
  EFI_TPL NotifyTpl;
  EFI_EVENT_NOTIFY NotifyFunction;
  VOID *NotifyContext;
  bool InGroup;
  EFI_GUID Group;
  bool Internal;   // created by the core for itself; not counted by OpenEvents()
  uint64_t Serial; // creation order: groups are signalled in it
  bool Signaled;
  bool Queued;
  // Timer state.
  bool Armed;
  uint64_t DueTime;
  uint64_t Period;    // 0: relative, fires once
  uint64_t ArmSerial; // orders timers that fall due at the same moment
};

std::unordered_set<EVENT_RECORD *> mLive;

/// Armed timers in the order they fall due (ties: the one armed first), so
/// that the clock finds the next one without looking at every event.
struct DueOrder {
  bool operator()(const EVENT_RECORD *A, const EVENT_RECORD *B) const {
    return A->DueTime != B->DueTime ? A->DueTime < B->DueTime : A->ArmSerial < B->ArmSerial;
  }
};
std::set<EVENT_RECORD *, DueOrder> mArmed;
std::deque<EVENT_RECORD *> mGraveyard;
std::deque<EVENT_RECORD *> mQueues[TPL_HIGH_LEVEL + 1];
size_t mQueuedCount = 0;
EFI_TPL mTpl = TPL_APPLICATION;
uint64_t mNextSerial = 1;

bool mRealClock = false;
uint64_t mVirtualNow = 0;
std::chrono::steady_clock::time_point mRealBase;
uint64_t mTimeLimit = 0;

// Shared, so that a poll runs a hook that removes itself while it runs.
std::map<int, std::shared_ptr<std::function<void()>>> mPollHooks;
int mNextPollHookId = 1;
uint64_t mPollHookChanges = 0; // hooks added or removed, so a poll knows when to look again
bool mPolling = false;

EVENT_RECORD *Lookup(EFI_EVENT Event) {
  EVENT_RECORD *Record = static_cast<EVENT_RECORD *>(Event);
  if (Event == nullptr || mLive.count(Record) == 0 || Record->Signature != kEventSignature) {
    return nullptr;
  }
  return Record;
}

bool IsValidType(UINT32 Type) {
  if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    return true;
  }
  UINT32 Plain = Type & ~(UINT32)EVT_RUNTIME;
  UINT32 Known = EVT_TIMER | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL;
  return (Plain & ~Known) == 0 && (Plain & kNotifyTypes) != kNotifyTypes;
}

void Queue(EVENT_RECORD *Record) {
  if (Record->Queued) {
    return;
  }
  Record->Queued = true;
  mQueues[Record->NotifyTpl].push_back(Record);
  mQueuedCount++;
}

void Unqueue(EVENT_RECORD *Record) {
  if (!Record->Queued) {
    return;
  }
  std::deque<EVENT_RECORD *> &Q = mQueues[Record->NotifyTpl];
  for (auto It = Q.begin(); It != Q.end(); ++It) {
    if (*It == Record) {
      Q.erase(It);
      break;
    }
  }
  Record->Queued = false;
  mQueuedCount--;
}

/// Runs queued notifications whose TPL is above Floor, highest TPL first and
/// in signalling order within a TPL, each at its own TPL.
void DispatchAbove(EFI_TPL Floor) {
  while (mQueuedCount > 0) {
    EFI_TPL Level = TPL_HIGH_LEVEL;
    while (Level > Floor && mQueues[Level].empty()) {
      Level--;
    }
    if (Level <= Floor) {
      return;
    }
    EVENT_RECORD *Record = mQueues[Level].front();
    mQueues[Level].pop_front();
    mQueuedCount--;
    Record->Queued = false;
    if (Record->Type & EVT_NOTIFY_SIGNAL) {
      Record->Signaled = false;
    }
    // The TPL comes back even when a notification ends the boot.
    struct TplGuard {
      EFI_TPL Saved;
      ~TplGuard() { mTpl = Saved; }
    } Guard{mTpl};
    mTpl = Level;
    // The notification may close its own event; Record is not touched after it.
    Record->NotifyFunction(Record, Record->NotifyContext);
  }
}

/// Lets the window back end and the input scripts look at the world, then runs
/// what they signalled. A hook that calls a boot service does not re-enter the hooks.
void PollAndDispatch() {
  if (!mPollHooks.empty() && !mPolling) {
    mPolling = true;
    struct PollGuard {
      ~PollGuard() { mPolling = false; }
    } Guard;
    // A hook may add or remove hooks: the poll walks the ids there were when
    // it began (ids only grow) and runs those still there, without copying
    // the whole table at every poll.
    int Below = mNextPollHookId;
    for (auto It = mPollHooks.begin(); It != mPollHooks.end() && It->first < Below;) {
      int Id = It->first;
      uint64_t Changes = mPollHookChanges;
      std::shared_ptr<std::function<void()>> Hook = It->second;
      (*Hook)();
      // The iterator holds unless the hook changed the table.
      It = Changes == mPollHookChanges ? std::next(It) : mPollHooks.upper_bound(Id);
    }
  }
  if (mQueuedCount > 0) {
    DispatchAbove(mTpl);
  }
}

/// Marks one event signalled and queues its notification if it has a signal one.
void SignalOne(EVENT_RECORD *Record) {
  if (Record->Signaled) {
    return;
  }
  Record->Signaled = true;
  if (Record->Type & EVT_NOTIFY_SIGNAL) {
    Queue(Record);
  }
}

/// Signals every live member of Group in creation order, without dispatching.
void SignalGroupMembers(const EFI_GUID *Group) {
  std::vector<EVENT_RECORD *> Members;
  for (EVENT_RECORD *Record : mLive) {
    if (Record->InGroup && CompareGuid(&Record->Group, Group)) {
      Members.push_back(Record);
    }
  }
  std::sort(Members.begin(), Members.end(),
            [](const EVENT_RECORD *A, const EVENT_RECORD *B) { return A->Serial < B->Serial; });
  for (EVENT_RECORD *Record : Members) {
    SignalOne(Record);
  }
}

void Signal(EVENT_RECORD *Record) {
  if (Record->InGroup) {
    EFI_GUID Group = Record->Group;
    SignalGroupMembers(&Group);
  } else {
    SignalOne(Record);
  }
}

EVENT_RECORD *EarliestTimer() {
  return mArmed.empty() ? nullptr : *mArmed.begin();
}

/// Takes a timer off the clock (nothing when it is not armed).
void Disarm(EVENT_RECORD *Record) {
  if (Record->Armed) {
    mArmed.erase(Record);
    Record->Armed = false;
  }
}

/// Puts a timer on the clock, due at DueTime, after every timer armed before it.
void Arm(EVENT_RECORD *Record, uint64_t DueTime) {
  Disarm(Record);
  Record->Armed = true;
  Record->DueTime = DueTime;
  Record->ArmSerial = mNextSerial++;
  mArmed.insert(Record);
}

void FireTimer(EVENT_RECORD *Record) {
  // A period that would run past the end of time ends the timer instead.
  if (Record->Period != 0 && Record->DueTime <= UINT64_MAX - Record->Period) {
    Arm(Record, Record->DueTime + Record->Period);
  } else {
    Disarm(Record);
  }
  Signal(Record);
}

uint64_t SaturatingAdd(uint64_t A, uint64_t B) {
  return A > UINT64_MAX - B ? UINT64_MAX : A + B;
}

uint64_t RealNow() {
  auto Elapsed = std::chrono::steady_clock::now() - mRealBase;
  return static_cast<uint64_t>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(Elapsed).count()) /
         100;
}

void CheckRealTimeLimit() {
  if (mTimeLimit != 0 && RealNow() >= mTimeLimit) {
    EndBoot(BootEnded::TimeLimit, "time limit");
  }
}

/// Real clock: fires every timer already due, in due order, dispatching as it goes.
void FireDueRealTimers() {
  uint64_t Now = RealNow();
  for (;;) {
    EVENT_RECORD *Timer = EarliestTimer();
    if (Timer == nullptr || Timer->DueTime > Now) {
      return;
    }
    FireTimer(Timer);
    DispatchAbove(mTpl);
  }
}

/// Virtual clock: moves to Target, firing each timer at its own due moment;
/// at the time limit the boot ends instead.
void AdvanceVirtual(uint64_t Target) {
  bool Limited = mTimeLimit != 0 && Target > mTimeLimit;
  uint64_t End = Limited ? mTimeLimit : Target;
  for (;;) {
    EVENT_RECORD *Timer = EarliestTimer();
    if (Timer == nullptr || Timer->DueTime > End) {
      break;
    }
    if (Timer->DueTime > mVirtualNow) {
      mVirtualNow = Timer->DueTime;
    }
    FireTimer(Timer);
    PollAndDispatch();
  }
  // A notification may itself have stalled past End; the clock never goes back.
  if (mVirtualNow < End) {
    mVirtualNow = End;
  }
  if (Limited) {
    EndBoot(BootEnded::TimeLimit, "time limit");
  }
}

void Bury(EVENT_RECORD *Record) {
  Record->Signature = 0;
  mGraveyard.push_back(Record);
  if (mGraveyard.size() > kGraveyardSize) {
    delete mGraveyard.front();
    mGraveyard.pop_front();
  }
}

EFI_STATUS CreateEventRecord(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                             CONST VOID *NotifyContext, CONST EFI_GUID *EventGroup, bool Internal,
                             EFI_EVENT *Event) {
  if (Event == nullptr || !IsValidType(Type)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Type & kNotifyTypes) {
    if (NotifyFunction == nullptr || NotifyTpl <= TPL_APPLICATION || NotifyTpl > TPL_HIGH_LEVEL) {
      return EFI_INVALID_PARAMETER;
    }
  }
  const EFI_GUID *Group = EventGroup;
  if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES) {
    Group = &gEfiEventExitBootServicesGuid;
  } else if (Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    Group = &kVirtualAddressChangeGroup;
  }
  EVENT_RECORD *Record = new EVENT_RECORD();
  Record->Signature = kEventSignature;
  Record->Type = Type;
  Record->NotifyTpl = (Type & kNotifyTypes) ? NotifyTpl : TPL_APPLICATION;
  Record->NotifyFunction = (Type & kNotifyTypes) ? NotifyFunction : nullptr;
  Record->NotifyContext = const_cast<VOID *>(NotifyContext);
  Record->InGroup = Group != nullptr;
  if (Group != nullptr) {
    Record->Group = *Group;
  }
  Record->Internal = Internal;
  Record->Serial = mNextSerial++;
  mLive.insert(Record);
  *Event = Record;
  return EFI_SUCCESS;
}

} // namespace

// ---- TPL -----------------------------------------------------------------------

EFI_TPL EFIAPI CoreRaiseTpl(EFI_TPL NewTpl) {
  CoreDispatch();
  EFI_TPL Old = mTpl;
  if (NewTpl < mTpl || NewTpl > TPL_HIGH_LEVEL) {
    char Line[96];
    std::snprintf(Line, sizeof(Line), "RaiseTPL(%llu) at TPL %llu ignored",
                  (unsigned long long)NewTpl, (unsigned long long)mTpl);
    Log("core", Line);
    return Old;
  }
  mTpl = NewTpl;
  return Old;
}

VOID EFIAPI CoreRestoreTpl(EFI_TPL OldTpl) {
  if (OldTpl > mTpl || OldTpl < TPL_APPLICATION) {
    char Line[96];
    std::snprintf(Line, sizeof(Line), "RestoreTPL(%llu) at TPL %llu ignored",
                  (unsigned long long)OldTpl, (unsigned long long)mTpl);
    Log("core", Line);
    return;
  }
  DispatchAbove(OldTpl);
  mTpl = OldTpl;
  // Timers that fell due meanwhile (real clock) get their turn at the new TPL.
  CoreDispatch();
}

EFI_TPL CurrentTpl() {
  return mTpl;
}

void CoreDispatch() {
  if (mRealClock) {
    CheckRealTimeLimit();
    FireDueRealTimers();
  }
  PollAndDispatch();
}

int AddPollHook(std::function<void()> Hook) {
  int Id = mNextPollHookId++;
  mPollHooks[Id] = std::make_shared<std::function<void()>>(std::move(Hook));
  mPollHookChanges++;
  return Id;
}

void RemovePollHook(int Id) {
  mPollHooks.erase(Id);
  mPollHookChanges++;
}

// ---- events --------------------------------------------------------------------

EFI_STATUS EFIAPI CoreCreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                  VOID *NotifyContext, EFI_EVENT *Event) {
  CoreDispatch();
  return CreateEventRecord(Type, NotifyTpl, NotifyFunction, NotifyContext, nullptr, false, Event);
}

EFI_STATUS EFIAPI CoreCreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                    CONST VOID *NotifyContext, CONST EFI_GUID *EventGroup,
                                    EFI_EVENT *Event) {
  CoreDispatch();
  // These two types name their group already; a second name is a contradiction.
  if (EventGroup != nullptr &&
      (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE)) {
    return EFI_INVALID_PARAMETER;
  }
  return CreateEventRecord(Type, NotifyTpl, NotifyFunction, NotifyContext, EventGroup, false,
                           Event);
}

EFI_STATUS CreateCoreEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, VOID *Context,
                           EFI_EVENT *Event) {
  return CreateEventRecord(Type, NotifyTpl, Notify, Context, nullptr, true, Event);
}

EFI_STATUS EFIAPI CoreSignalEvent(EFI_EVENT Event) {
  CoreDispatch();
  EVENT_RECORD *Record = Lookup(Event);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Signal(Record);
  DispatchAbove(mTpl);
  return EFI_SUCCESS;
}

void CoreSignalEventGroup(const EFI_GUID *Group) {
  if (Group == nullptr) {
    return;
  }
  SignalGroupMembers(Group);
  DispatchAbove(mTpl);
}

EFI_STATUS EFIAPI CoreCloseEvent(EFI_EVENT Event) {
  CoreDispatch();
  EVENT_RECORD *Record = Lookup(Event);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Unqueue(Record);
  Disarm(Record);
  Record->InGroup = false;
  mLive.erase(Record);
  ProtocolNotifyEventClosed(Event);
  Bury(Record);
  return EFI_SUCCESS;
}

bool CoreIsValidEvent(EFI_EVENT Event) {
  return Lookup(Event) != nullptr;
}

namespace {

/// CheckEvent without the entry dispatch: also the test WaitForEvent makes.
EFI_STATUS CheckOne(EFI_EVENT Event) {
  EVENT_RECORD *Record = Lookup(Event);
  if (Record == nullptr || (Record->Type & EVT_NOTIFY_SIGNAL)) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Record->Signaled && (Record->Type & EVT_NOTIFY_WAIT)) {
    // The wait notification is how the event's owner gets a chance to signal it.
    Queue(Record);
    DispatchAbove(mTpl);
    Record = Lookup(Event);
    if (Record == nullptr) {
      return EFI_NOT_READY;
    }
  }
  if (Record->Signaled) {
    Record->Signaled = false;
    return EFI_SUCCESS;
  }
  return EFI_NOT_READY;
}

} // namespace

EFI_STATUS EFIAPI CoreCheckEvent(EFI_EVENT Event) {
  CoreDispatch();
  return CheckOne(Event);
}

EFI_STATUS EFIAPI CoreWaitForEvent(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index) {
  CoreDispatch();
  if (NumberOfEvents == 0 || Event == nullptr || Index == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (mTpl != TPL_APPLICATION) {
    return EFI_UNSUPPORTED;
  }
  // A bad event anywhere in the list is reported even when an earlier one is signalled.
  for (UINTN I = 0; I < NumberOfEvents; I++) {
    EVENT_RECORD *Record = Lookup(Event[I]);
    if (Record == nullptr || (Record->Type & EVT_NOTIFY_SIGNAL)) {
      *Index = I;
      return EFI_INVALID_PARAMETER;
    }
  }
  for (;;) {
    for (UINTN I = 0; I < NumberOfEvents; I++) {
      EFI_STATUS Status = CheckOne(Event[I]);
      if (Status != EFI_NOT_READY) {
        *Index = I;
        return Status;
      }
    }
    if (mRealClock) {
      std::this_thread::sleep_for(std::chrono::microseconds(kWaitSliceUs));
      CoreDispatch();
      continue;
    }
    EVENT_RECORD *Timer = EarliestTimer();
    if (Timer == nullptr) {
      EndBoot(BootEnded::Halted, "waiting with nothing to wake");
    }
    AdvanceVirtual(Timer->DueTime > mVirtualNow ? Timer->DueTime : mVirtualNow);
  }
}

// ---- timers and the clock ------------------------------------------------------

EFI_STATUS EFIAPI CoreSetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  CoreDispatch();
  EVENT_RECORD *Record = Lookup(Event);
  UINT32 Kind = static_cast<UINT32>(Type);
  if (Record == nullptr || !(Record->Type & EVT_TIMER) || Kind > TimerRelative) {
    return EFI_INVALID_PARAMETER;
  }
  if (Kind == TimerCancel) {
    Disarm(Record);
    return EFI_SUCCESS;
  }
  uint64_t Delay = TriggerTime == 0 ? kTimerTick : TriggerTime;
  Record->Period = Kind == TimerPeriodic ? Delay : 0;
  Arm(Record, SaturatingAdd(Now100ns(), Delay));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreStall(UINTN Microseconds) {
  CoreDispatch();
  uint64_t Units = Microseconds > UINT64_MAX / 10 ? UINT64_MAX : Microseconds * 10;
  if (!mRealClock) {
    AdvanceVirtual(SaturatingAdd(mVirtualNow, Units));
    return EFI_SUCCESS;
  }
  uint64_t Deadline = SaturatingAdd(RealNow(), Units);
  for (;;) {
    uint64_t Now = RealNow();
    if (Now >= Deadline) {
      break;
    }
    uint64_t LeftUs = (Deadline - Now) / 10;
    std::this_thread::sleep_for(
        std::chrono::microseconds(LeftUs < (uint64_t)kWaitSliceUs ? LeftUs : kWaitSliceUs));
    CoreDispatch();
  }
  return EFI_SUCCESS;
}

uint64_t Now100ns() {
  return mRealClock ? RealNow() : mVirtualNow;
}

bool UsesRealClock() {
  return mRealClock;
}

void Step(uint64_t Units) {
  if (mRealClock) {
    Log("core", "Step() ignored on the real clock");
    return;
  }
  AdvanceVirtual(SaturatingAdd(mVirtualNow, Units));
}

void SetTimeLimit(uint64_t Units100ns) {
  mTimeLimit = Units100ns;
}

size_t OpenEvents() {
  size_t Count = 0;
  for (EVENT_RECORD *Record : mLive) {
    if (!Record->Internal) {
      Count++;
    }
  }
  return Count;
}

void EventsReset(bool RealClock) {
  for (EVENT_RECORD *Record : mLive) {
    delete Record;
  }
  mLive.clear();
  mArmed.clear();
  for (EVENT_RECORD *Record : mGraveyard) {
    delete Record;
  }
  mGraveyard.clear();
  for (auto &Q : mQueues) {
    Q.clear();
  }
  mQueuedCount = 0;
  mTpl = TPL_APPLICATION;
  mNextSerial = 1;
  mRealClock = RealClock;
  mVirtualNow = 0;
  mRealBase = std::chrono::steady_clock::now();
  mTimeLimit = 0;
  // Hooks belong to the back ends of one boot; the next boot adds its own.
  mPollHooks.clear();
  mPollHookChanges++;
  mPolling = false;
}

} // namespace sim
