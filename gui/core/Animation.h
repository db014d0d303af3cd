/** @file
  Animations: a timed progress from 0 to 1 that the animation manager steps
  once per loop pass, reported through a listener and, shaped by an easing
  curve, to an owner's sink.
**/
#pragma once

#include "gui/core/GuiObject.h"

class CAnimationListener;

constexpr UINT32 kAnimationMarkUnset = 0xFFFFFFFFu;
constexpr INT32 kAnimationSlots = 400;

/// The part of an animation the manager steps; times are on the GetTimeMs clock.
struct ANIMATION_STATE {
  UINT64 Origin;     ///< start of the current cycle
  UINT64 LastPass;   ///< time of the manager's latest pass
  UINT64 PauseStamp; ///< 0 = none; when the manager first found it stopped
  UINT32 Duration;
  UINT8 Loop;
  UINT32 Delay;
  UINT32 Reverse;
  UINT8 PingPong;
  UINT8 Running;
  double Progress;
  CAnimationListener *Listener;
  UINT32 Marks[5];
  INT32 Slot; ///< entry in the manager's table, -1 = not registered
};

/// Told of an animation's events; the operations are in slot order.
class CAnimationListener {
public:
  virtual void OnStarted(ANIMATION_STATE *State) { (void)State; }
  virtual void Reserved1(ANIMATION_STATE *State) { (void)State; }
  virtual void Reserved2(ANIMATION_STATE *State) { (void)State; }
  virtual void Reserved3(ANIMATION_STATE *State) { (void)State; }
  virtual void OnStopped(ANIMATION_STATE *State) { (void)State; }
  virtual void OnFinished(ANIMATION_STATE *State) { (void)State; }
  virtual void OnReversed(ANIMATION_STATE *State) { (void)State; }
  virtual void OnProgress(ANIMATION_STATE *State) { (void)State; }
  virtual void OnMark(ANIMATION_STATE *State, UINT32 Index) { (void)State, (void)Index; }

protected:
  ~CAnimationListener() = default;
};

/// What an owner hears of its animation; Tag tells its animations apart.
class CAnimationSink {
public:
  virtual void Started(UINT32 Tag) = 0;
  virtual void Finished(UINT32 Tag) = 0;
  virtual void Progress(UINT32 Tag, double Value) = 0;

protected:
  ~CAnimationSink() = default;
};

typedef double (*ANIMATION_EASING)(const ANIMATION_STATE *State);

/// p
double EaseLinear(const ANIMATION_STATE *State);
/// p x (2 - p)
double EaseOutQuad(const ANIMATION_STATE *State);
/// p x p x p
double EaseInCubic(const ANIMATION_STATE *State);

/// An animation that is its own listener and passes start, end and eased progress to its sink.
class CAnimation : public CAnimationListener {
public:
  ORN_GUI_POOL_DELETE
  CAnimation();
  /// Clears the animation's entry in the manager's table.
  virtual ~CAnimation();

  /// Starts a new cycle now (restarting a running one) and registers it for stepping.
  void Start();
  /// Stops it; it stays registered and keeps its progress.
  void Stop();
  /**
    Continues a stopped animation where it stopped: the origin moves on by
    the time it stood still. A running animation is left alone.
  **/
  void Resume();

  void OnStarted(ANIMATION_STATE *State) override;
  void OnFinished(ANIMATION_STATE *State) override;
  void OnProgress(ANIMATION_STATE *State) override;

  ANIMATION_STATE mState;
  ANIMATION_EASING mEasing = EaseLinear;
  CAnimationSink *mSink = nullptr;
  UINT32 mTag = 0;

private:
  void Register();
};

/// Steps every registered animation once per animation tick.
class CAnimationManager {
public:
  /// The one manager; it lives for the whole driver.
  static CAnimationManager *GetInstance();

  /// One step of every registered animation at the current time.
  void OnEvent();
  /**
    Puts State in the lowest free entry, or keeps the entry it holds.

    @return The entry index; -1 when all 400 are taken.
  **/
  INT32 Register(ANIMATION_STATE *State);
  /// Clears entry Slot; -1 and indices past the table do nothing.
  void RemoveSlot(INT32 Slot);
  /// Asks the loop for an animation tick and marks the manager active.
  void RequestTick();
  /// TRUE once after a tick was requested (the loop then raises the animation event).
  BOOLEAN TakeTickRequest();
  BOOLEAN IsActive() const { return mActive; }
  ANIMATION_STATE *GetEntry(INT32 Slot) const;

private:
  BOOLEAN StepOne(INT32 Slot, UINT64 Now);

  BOOLEAN mActive = FALSE;
  BOOLEAN mTickRequested = FALSE;
  INT32 mEventSlot = -1;
  ANIMATION_STATE *mAnimations[kAnimationSlots] = {};
};
