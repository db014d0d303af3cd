/** @file
  Pointer drags turned into element geometry: a tracker that moves an
  element with the pointer and measures its speed, a kinetic scroller that
  throws the element on at the release speed under constant braking, and a
  drag listener that resizes an element by the pointer's movement. While a
  drag runs each holds one of the application's pointer-listener entries.
**/
#pragma once

#include "gui/core/Animation.h"
#include "gui/input/PointerListener.h"

class CElement;

/// Which axes follow the pointer: x (or width), y (or height), or both.
enum : UINT32 { DRAG_MODE_HORIZONTAL = 0, DRAG_MODE_VERTICAL = 1, DRAG_MODE_BOTH = 2 };

/// One bound; "none" is a flag of its own, so that every value is a real bound.
struct DRAG_BOUND {
  INT32 Value;
  BOOLEAN Set;
};

constexpr DRAG_BOUND kNoBound = {0, FALSE};

/// A bound at Value.
inline DRAG_BOUND DragBound(INT32 Value) {
  return {Value, TRUE};
}

/// Value raised to Minimum, then lowered to Maximum; an unset bound is skipped.
INT32 ClampToBounds(INT32 Value, DRAG_BOUND Minimum, DRAG_BOUND Maximum);

/// Samples of speed kept for the release.
constexpr INT32 kDragSpeedSamples = 5;
/// Pixels the pointer must end from the press, on some axis, to fling.
constexpr INT32 kFlingMinDistance = 10;
/// The scroll track a thumb drag takes to stand for the whole content.
constexpr INT32 kThumbTrackHeight = 456;

class CDragTracker : public CPointerListener {
public:
  /// A tracker with mode 2, no target, no bounds and no slot.
  CDragTracker() = default;
  /// A drag still running ends here, so no move reaches a freed tracker.
  ~CDragTracker();

  /// Starts following the pointer from the application's pointer position.
  void BeginDrag();
  /// Gives back the listener entry and computes the release speed.
  void EndDrag();
  /// One pointer move: the target follows within the bounds; a speed sample is taken.
  void TrackDrag(INT32 X, INT32 Y);

  void OnMove(INT32 X, INT32 Y, UINT32 Flags) override {
    (void)Flags;
    TrackDrag(X, Y);
  }
  void OnListenerDropped() override;

  UINT8 active = 0;
  CElement *target = nullptr;
  UINT32 mode = DRAG_MODE_BOTH;
  DRAG_BOUND minX = kNoBound;
  DRAG_BOUND minY = kNoBound;
  DRAG_BOUND maxX = kNoBound;
  DRAG_BOUND maxY = kNoBound;
  INT32 pressX = 0;
  INT32 pressY = 0;
  INT32 grabX = 0;
  INT32 grabY = 0;
  INT32 listenerSlot = -1;
  UINT64 previousTsc = 0;
  INT32 previousX = 0;
  INT32 previousY = 0;
  UINT64 latestTsc = 0;
  INT32 latestX = 0;
  INT32 latestY = 0;
  double speedsX[kDragSpeedSamples] = {};
  double speedsY[kDragSpeedSamples] = {};
  INT32 ringIndex = 0;
  INT32 sampleCount = 0;
  double releaseSpeedX = 0.0;
  double releaseSpeedY = 0.0;
  UINT8 thumbDrag = 0;

private:
  void TakeSample(INT32 X, INT32 Y);
};

class CKineticScroller : public CAnimationSink {
public:
  ORN_GUI_POOL_DELETE
  /// Tracker with Mode, no target, no bounds; deceleration 1400 px/s^2; snap on with steps 0.
  explicit CKineticScroller(UINT32 Mode);
  virtual ~CKineticScroller() = default;

  /// Stops a fling where it is, then starts tracking.
  void Press();
  /// The release: ends the drag and flings the target on at its release speed.
  void Fling();
  /// One step of the fling: the target moves to the eased point, within the bounds.
  void OnProgress(UINT32 Tag, double Value);

  /// The target of the scroller and its tracker.
  void SetTarget(CElement *Element);
  /// The bounds of the scroller and its tracker alike.
  void SetBounds(DRAG_BOUND MinimumX, DRAG_BOUND MaximumX, DRAG_BOUND MinimumY,
                 DRAG_BOUND MaximumY);

  void Started(UINT32 Tag) override { (void)Tag; }
  void Finished(UINT32 Tag) override { (void)Tag; }
  void Progress(UINT32 Tag, double Value) override { OnProgress(Tag, Value); }

  CDragTracker tracker;
  CAnimation animation;
  CElement *target = nullptr;
  UINT32 mode;
  float deceleration = 1400.0f;
  DRAG_BOUND minX = kNoBound;
  DRAG_BOUND maxX = kNoBound;
  DRAG_BOUND minY = kNoBound;
  DRAG_BOUND maxY = kNoBound;
  INT32 flingStartX = 0;
  INT32 flingStartY = 0;
  INT32 stopX = 0;
  INT32 stopY = 0;
  UINT8 snap = 1;
  INT32 snapStepX = 0;
  INT32 snapStepY = 0;
  ANIMATION_EASING flingEasing = EaseOutQuad;
};

class CDragListener : public CPointerListener {
public:
  CDragListener() = default;
  /// An attached listener gives its entry back here.
  ~CDragListener();

  /// Starts resizing from the application's pointer position and the target's size.
  void Attach();
  /// Gives back the listener entry.
  void Detach();
  /// The target's size follows the pointer's movement since the press, within the bounds.
  void OnMove(INT32 X, INT32 Y, UINT32 Flags) override;
  void OnListenerDropped() override;

  CElement *target = nullptr;
  UINT32 mode = DRAG_MODE_BOTH;
  DRAG_BOUND minWidth = kNoBound;
  DRAG_BOUND minHeight = kNoBound;
  DRAG_BOUND maxWidth = kNoBound;
  DRAG_BOUND maxHeight = kNoBound;
  UINT8 attached = 0;
  INT32 pressX = 0;
  INT32 pressY = 0;
  INT32 startWidth = 0;
  INT32 startHeight = 0;
  INT32 listenerSlot = -1;
};
