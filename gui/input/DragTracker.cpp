/*
 * Moves or resizes elements from pointer moves, and lets a moved element glide on after the
 * release. A scroller's Press starts its tracker, which places the target and records a speed on
 * each move; Fling ends the drag, reads the mean speed and hands a computed stop to the animation,
 * whose steps come back through OnProgress. The resizing listener works alone, from the size and
 * pointer position saved in Attach. Tracker and listener both remember their pointer-listener
 * slot, with -1 for none.
 */
#include "gui/input/DragTracker.h"

#include "gui/app/Application.h"
#include "gui/core/Element.h"
#include "gui/port/Clock.h"
#include "platform/Hardware.h"

namespace {

// Milliseconds between two counter readings, through nanoseconds; 0 counts as 1.
double ElapsedMs(UINT64 Ticks) {
  UINT64 Nanoseconds = TscToUnits(Ticks, TscTicksPerSecond(), 1000000000ull);
  double Ms = (double)Nanoseconds / 1000000.0;
  // TakeSample divides by this, so two equal readings must not give 0.
  return Ms == 0.0 ? 1.0 : Ms;
}

INT32 ParentScreenX(const CElement *Element) {
  return Element->GetParent() != nullptr ? Element->GetParent()->GetScreenX() : 0;
}

INT32 ParentScreenY(const CElement *Element) {
  return Element->GetParent() != nullptr ? Element->GetParent()->GetScreenY() : 0;
}

BOOLEAN MovesX(UINT32 Mode) {
  return Mode == DRAG_MODE_HORIZONTAL || Mode == DRAG_MODE_BOTH;
}

BOOLEAN MovesY(UINT32 Mode) {
  return Mode == DRAG_MODE_VERTICAL || Mode == DRAG_MODE_BOTH;
}

double Mean(const double *Values) {
  double Sum = 0.0;
  for (INT32 Index = 0; Index < kDragSpeedSamples; ++Index) {
    Sum += Values[Index];
  }
  return Sum / kDragSpeedSamples;
}

// The stop snapped to the nearest multiple of the step, rounding half away from 0.
INT32 Snap(INT32 Stop, INT32 Step, INT32 Speed) {
  if (Step == 0) {
    return Stop;
  }
  // The step takes the sign of the speed and loses its own. With a step of 100, a stop of 130 at
  // positive speed gives (130 + 50) / 100 = 1, so 100; a stop of -170 at negative speed gives
  // (-170 - 50) / -100 = 2, so -200.
  INT32 Signed = Speed < 0 ? -(Step < 0 ? -Step : Step) : (Step < 0 ? -Step : Step);
  return Signed * ((Stop + Signed / 2) / Signed);
}

} // namespace

// The maximum is applied last and wins when the bounds cross: 5 with minimum 20 and maximum 10
// gives 10.
INT32 ClampToBounds(INT32 Value, DRAG_BOUND Minimum, DRAG_BOUND Maximum) {
  if (Minimum.Set && Value < Minimum.Value) {
    Value = Minimum.Value;
  }
  if (Maximum.Set && Value > Maximum.Value) {
    Value = Maximum.Value;
  }
  return Value;
}

// ---- tracker -----------------------------------------------------------------------

CDragTracker::~CDragTracker() {
  if (active) {
    EndDrag();
  }
}

void CDragTracker::BeginDrag() {
  // Old speeds may stay in the ring, because EndDrag ignores it until this drag has overwritten
  // all five.
  sampleCount = 0;
  ringIndex = 0;
  if (target == nullptr) {
    return;
  }
  CApplication *App = CApplication::GetInstance();
  pressX = App->pointerX;
  pressY = App->pointerY;
  // The first move's speed is measured from the press, not from the last drag.
  latestTsc = AsmReadTsc();
  latestX = pressX;
  latestY = pressY;
  // The offset from pointer to target stays fixed during the drag: a target at 100 pressed at 130
  // gives -30, so a pointer at 150 puts it at 120.
  grabX = target->GetScreenX() - pressX;
  grabY = target->GetScreenY() - pressY;
  if (listenerSlot < 0) {
    listenerSlot = App->AddPointerListener(this);
  }
  active = 1;
}

// The entry is emptied only while it still holds this tracker: one taken
// away by CancelPointerInput may belong to another drag by now.
void CDragTracker::EndDrag() {
  CApplication *App = CApplication::GetInstance();
  if (listenerSlot >= 0) {
    App->RemovePointerListener(listenerSlot, this);
    listenerSlot = -1;
  }
  active = 0;
  // Cleared first, so that a drag too short to count leaves 0 and Fling does nothing.
  releaseSpeedX = releaseSpeedY = 0.0;
  INT32 DistanceX = pressX - App->pointerX;
  INT32 DistanceY = pressY - App->pointerY;
  BOOLEAN Far = DistanceX > kFlingMinDistance || -DistanceX > kFlingMinDistance ||
                DistanceY > kFlingMinDistance || -DistanceY > kFlingMinDistance;
  // The distance runs from press to release, so a drag that returns to its start does not fling.
  // Exactly 10 pixels is not enough.
  if (sampleCount >= kDragSpeedSamples && Far) {
    releaseSpeedX = Mean(speedsX);
    releaseSpeedY = Mean(speedsY);
  }
}

void CDragTracker::OnListenerDropped() {
  listenerSlot = -1;
  active = 0;
}

void CDragTracker::TakeSample(INT32 X, INT32 Y) {
  previousTsc = latestTsc;
  previousX = latestX;
  previousY = latestY;
  latestTsc = AsmReadTsc();
  latestX = X;
  latestY = Y;
  double Ms = ElapsedMs(latestTsc - previousTsc);
  // Pixels per second: 12 pixels in 16 ms give 750.
  speedsX[ringIndex] = (double)(X - previousX) * 1000.0 / Ms;
  speedsY[ringIndex] = (double)(Y - previousY) * 1000.0 / Ms;
  ++sampleCount;
  ringIndex = (ringIndex + 1) % kDragSpeedSamples;
}

void CDragTracker::TrackDrag(INT32 X, INT32 Y) {
  if (active && target != nullptr) {
    // The grab offset is in screen coordinates while SetX takes a position within the parent, so
    // the parent's origin is subtracted.
    INT32 NewX = X + grabX - ParentScreenX(target);
    INT32 AbsoluteY;
    if (!thumbDrag) {
      AbsoluteY = Y + grabY;
    } else {
      // The content moves against the pointer, as if a 456-pixel track
      // stood for its whole height.
      INT64 Scaled = (INT64)target->GetHeight() * (INT64)(pressY - Y) / kThumbTrackHeight;
      AbsoluteY = (INT32)(pressY + grabY + Scaled);
    }
    INT32 NewY = AbsoluteY - ParentScreenY(target);
    NewX = ClampToBounds(NewX, minX, maxX);
    NewY = ClampToBounds(NewY, minY, maxY);
    if (MovesX(mode)) {
      target->SetX(NewX);
    }
    if (MovesY(mode)) {
      target->SetY(NewY);
    }
  }
  // Sampled from the pointer, not the target, so a target held at a bound still yields a speed.
  TakeSample(X, Y);
}

// ---- kinetic scroller -------------------------------------------------------------------

CKineticScroller::CKineticScroller(UINT32 Mode) : mode(Mode) {
  tracker.mode = Mode;
  animation.mSink = this;
  animation.mTag = 0;
}

// Both copies are needed: the tracker moves the target during the drag, the scroller during the
// fling.
void CKineticScroller::SetTarget(CElement *Element) {
  target = Element;
  tracker.target = Element;
}

void CKineticScroller::SetBounds(DRAG_BOUND MinimumX, DRAG_BOUND MaximumX, DRAG_BOUND MinimumY,
                                 DRAG_BOUND MaximumY) {
  minX = tracker.minX = MinimumX;
  maxX = tracker.maxX = MaximumX;
  minY = tracker.minY = MinimumY;
  maxY = tracker.maxY = MaximumY;
}

void CKineticScroller::Press() {
  // Stopped before the grab offset is measured, or the fling would go on moving the target under
  // the pointer.
  animation.Stop();
  tracker.BeginDrag();
}

void CKineticScroller::Fling() {
  tracker.EndDrag();
  INT32 Vx = (INT32)tracker.releaseSpeedX;
  INT32 Vy = (INT32)tracker.releaseSpeedY;
  if (target == nullptr || (mode == DRAG_MODE_HORIZONTAL && Vx == 0) ||
      (mode == DRAG_MODE_VERTICAL && Vy == 0) || (mode == DRAG_MODE_BOTH && Vx == 0 && Vy == 0)) {
    return;
  }
  double Tx = (double)__builtin_fabsf((float)Vx / deceleration);
  double Ty = (double)__builtin_fabsf((float)Vy / deceleration);
  double Duration = Tx > Ty ? Tx : Ty;
  // Both axes share the longer braking time, at least half a second. The stops below use each
  // axis's own time, so this minimum slows a short throw without lengthening it.
  Duration = Duration > 0.5 ? Duration : 0.5;
  flingStartX = target->GetX();
  flingStartY = target->GetY();
  // Braking takes the sign of the speed, so it opposes the motion either way. From 0 at 1400 px/s
  // and a deceleration of 1400, the time is 1 s and the stop 1400 - 700 = 700; at -1400 it is
  // -700.
  double Ax = Vx < 0 ? -(double)deceleration : (double)deceleration;
  double Ay = Vy < 0 ? -(double)deceleration : (double)deceleration;
  // Where a body thrown at that speed and braked at the deceleration comes to rest.
  stopX = (INT32)(Vx * Tx + flingStartX - Ax * Tx * Tx * 0.5);
  stopY = (INT32)(Vy * Ty + flingStartY - Ay * Ty * Ty * 0.5);
  if (snap) {
    stopX = Snap(stopX, snapStepX, Vx);
    stopY = Snap(stopY, snapStepY, Vy);
  }
  animation.Stop();
  animation.mState.Duration = (UINT32)(Duration * 1000.0);
  animation.mEasing = flingEasing;
  animation.Start();
}

void CKineticScroller::OnProgress(UINT32 Tag, double Value) {
  (void)Tag;
  if (target == nullptr) {
    return;
  }
  INT32 X = (INT32)((stopX - flingStartX) * Value + flingStartX);
  INT32 Y = (INT32)((stopY - flingStartY) * Value + flingStartY);
  // The stop itself is not clamped: from 0 towards 1000 with a maximum of 600, the target reaches
  // 600 at value 0.6 and waits there.
  X = ClampToBounds(X, minX, maxX);
  Y = ClampToBounds(Y, minY, maxY);
  if (MovesX(mode)) {
    target->SetX(X);
  }
  if (MovesY(mode)) {
    target->SetY(Y);
  }
}

// ---- drag listener ---------------------------------------------------------------------

CDragListener::~CDragListener() {
  Detach();
}

void CDragListener::Attach() {
  if (target == nullptr) {
    return;
  }
  CApplication *App = CApplication::GetInstance();
  pressX = App->pointerX;
  pressY = App->pointerY;
  startWidth = target->GetWidth();
  startHeight = target->GetHeight();
  if (listenerSlot < 0) {
    listenerSlot = App->AddPointerListener(this);
  }
  attached = 1;
}

void CDragListener::Detach() {
  // Makes a repeated call harmless, such as the destructor's after the application has already
  // dropped the entry.
  if (!attached) {
    return;
  }
  CApplication::GetInstance()->RemovePointerListener(listenerSlot, this);
  listenerSlot = -1;
  attached = 0;
}

void CDragListener::OnListenerDropped() {
  listenerSlot = -1;
  attached = 0;
}

void CDragListener::OnMove(INT32 X, INT32 Y, UINT32 Flags) {
  (void)Flags;
  if (!attached || target == nullptr) {
    return;
  }
  // Computed from the starting size, not the last one, so movement beyond a bound does not add up:
  // from width 200 with maximum 220, 40 pixels right gives 220, and coming back to 10 gives 210.
  INT32 Width = ClampToBounds(startWidth + (X - pressX), minWidth, maxWidth);
  INT32 Height = ClampToBounds(startHeight + (Y - pressY), minHeight, maxHeight);
  if (MovesX(mode)) {
    target->SetWidth(Width);
  }
  if (MovesY(mode)) {
    target->SetHeight(Height);
  }
}
