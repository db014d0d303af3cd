// Elapsed times are taken as unsigned 32-bit milliseconds of the difference
// to the origin: the counter behind the clock is large (it counts from power
// on), so only the difference is ever small, and it is never negative.
#include "gui/core/Animation.h"

#include "gui/port/Clock.h"

namespace {
CAnimationManager mAnimationManager;
} // namespace

double EaseLinear(const ANIMATION_STATE *State) {
  return State->Progress;
}

double EaseOutQuad(const ANIMATION_STATE *State) {
  return State->Progress * (2.0 - State->Progress);
}

double EaseInCubic(const ANIMATION_STATE *State) {
  return State->Progress * State->Progress * State->Progress;
}

// ---- animation ------------------------------------------------------------------------

CAnimation::CAnimation() : mState() {
  mState.Listener = this;
  for (UINT32 &Mark : mState.Marks) {
    Mark = kAnimationMarkUnset;
  }
  mState.Slot = -1;
}

CAnimation::~CAnimation() {
  CAnimationManager::GetInstance()->RemoveSlot(mState.Slot);
}

void CAnimation::Register() {
  CAnimationManager *Manager = CAnimationManager::GetInstance();
  mState.Slot = Manager->Register(&mState);
  if (!Manager->IsActive()) {
    Manager->RequestTick();
  }
}

void CAnimation::Start() {
  mState.Origin = ReadTimeMs();
  mState.PauseStamp = 0;
  mState.Running = 1;
  if (mState.Listener != nullptr) {
    mState.Listener->OnStarted(&mState);
  }
  Register();
}

void CAnimation::Stop() {
  mState.Running = 0;
  // The manager may not step again before a Resume (nothing else running),
  // so the pause starts here rather than at its next pass.
  if (mState.PauseStamp == 0) {
    mState.PauseStamp = ReadTimeMs();
  }
  if (mState.Listener != nullptr) {
    mState.Listener->OnStopped(&mState);
  }
}

void CAnimation::Resume() {
  if (mState.Running) {
    return;
  }
  mState.Running = 1;
  Register();
}

void CAnimation::OnStarted(ANIMATION_STATE *State) {
  (void)State;
  if (mSink != nullptr) {
    mSink->Started(mTag);
  }
}

void CAnimation::OnFinished(ANIMATION_STATE *State) {
  (void)State;
  if (mSink != nullptr) {
    mSink->Finished(mTag);
  }
}

void CAnimation::OnProgress(ANIMATION_STATE *State) {
  if (mSink != nullptr) {
    mSink->Progress(mTag, mEasing(State));
  }
}

// ---- manager ----------------------------------------------------------------------------

CAnimationManager *CAnimationManager::GetInstance() {
  return &mAnimationManager;
}

INT32 CAnimationManager::Register(ANIMATION_STATE *State) {
  INT32 Free = -1;
  for (INT32 Slot = 0; Slot < kAnimationSlots; ++Slot) {
    if (mAnimations[Slot] == State) {
      return Slot;
    }
    if (mAnimations[Slot] == nullptr && Free < 0) {
      Free = Slot;
    }
  }
  if (Free >= 0) {
    mAnimations[Free] = State;
  }
  return Free;
}

void CAnimationManager::RemoveSlot(INT32 Slot) {
  if (Slot >= 0 && Slot < kAnimationSlots) {
    mAnimations[Slot] = nullptr;
  }
}

ANIMATION_STATE *CAnimationManager::GetEntry(INT32 Slot) const {
  return Slot >= 0 && Slot < kAnimationSlots ? mAnimations[Slot] : nullptr;
}

void CAnimationManager::RequestTick() {
  mTickRequested = TRUE;
  mActive = TRUE;
}

BOOLEAN CAnimationManager::TakeTickRequest() {
  BOOLEAN Requested = mTickRequested;
  mTickRequested = FALSE;
  return Requested;
}

// A listener may destroy its animation from any call (its owner died), which
// clears the entry: each call is followed by a look at the entry.
BOOLEAN CAnimationManager::StepOne(INT32 Slot, UINT64 Now) {
  ANIMATION_STATE *State = mAnimations[Slot];
  State->LastPass = Now;
  if (!State->Running) {
    if (State->PauseStamp == 0) {
      State->PauseStamp = Now;
    }
    return FALSE;
  }
  if (State->PauseStamp != 0) {
    State->Origin += Now - State->PauseStamp;
    State->PauseStamp = 0;
  }
  UINT32 Elapsed = (UINT32)(Now - State->Origin);
  for (UINT32 Index = 0; Index < 5; ++Index) {
    if (State->Marks[Index] != kAnimationMarkUnset) {
      State->Marks[Index] = kAnimationMarkUnset;
      State->Listener->OnMark(State, Index);
      if (mAnimations[Slot] != State) {
        return FALSE;
      }
    }
  }
  if ((UINT64)Elapsed < (UINT64)State->Delay + State->Duration) {
    // Inside the delay the cycle has not begun: progress stays at its start.
    double P = Elapsed < State->Delay ? 0.0 : (double)(Elapsed - State->Delay) / State->Duration;
    State->Progress = State->Reverse ? 1.0 - P : P;
    State->Listener->OnProgress(State);
    return mAnimations[Slot] == State && State->Running;
  }
  State->Progress = 1.0;
  State->Listener->OnProgress(State);
  if (mAnimations[Slot] != State) {
    return FALSE;
  }
  State->Listener->OnFinished(State);
  if (mAnimations[Slot] != State) {
    return FALSE;
  }
  if (State->PingPong) {
    State->Reverse = State->Reverse ? 0 : 1;
    State->Origin = ReadTimeMs();
    State->Listener->OnReversed(State);
  } else if (State->Loop) {
    State->Origin = ReadTimeMs();
  } else {
    State->Running = 0;
  }
  return mAnimations[Slot] == State && State->Running;
}

void CAnimationManager::OnEvent() {
  UINT64 Now = ReadTimeMs();
  BOOLEAN AnyRunning = FALSE;
  for (INT32 Slot = 0; Slot < kAnimationSlots; ++Slot) {
    if (mAnimations[Slot] != nullptr && StepOne(Slot, Now)) {
      AnyRunning = TRUE;
    }
  }
  if (AnyRunning) {
    RequestTick();
  } else {
    mActive = FALSE;
  }
}
