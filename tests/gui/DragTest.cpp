// Drag tracking and kinetic scrolling on the virtual clock: release speeds
// and when a drag flings, fling lengths and stops, bounds (a real bound of
// -1 among them), the scroll-thumb rule, catching a fling, resizing with a
// minimum, and listener entries taken away in the middle of a drag.
#include "gui/input/DragTracker.h"

#include "tests/gui/InputFixture.h"

namespace {

using guitest::InputTest;

// An absolute pointer position, not a step from the previous one.
struct Move {
  INT32 X;
  INT32 Y;
};

class DragTest : public InputTest {
protected:
  void SetUp() override {
    InputTest::SetUp();
    // With entry 0 taken here, the first tracker or listener to attach in a test gets entry 1,
    // which is why the tests look at pointerListeners[1].
    Router(); // entry 0, as in a running setup
    Viewport = PoolNew<CElement>();
    Viewport->SetX(100);
    Viewport->SetY(50);
    Viewport->SetWidth(300);
    Viewport->SetHeight(300);
    Content = PoolNew<CElement>(Viewport);
    Content->SetWidth(300);
    Content->SetHeight(1000);
  }

  void TearDown() override {
    Viewport->Release();
    InputTest::TearDown();
  }

  void PointerAt(INT32 X, INT32 Y) {
    App->pointerX = X;
    App->pointerY = Y;
  }

  /// Moves the pointer through Moves, StepMs apart, as the application's
  /// pointer dispatch does while the tracker holds its entry.
  void DragThrough(CDragTracker *Tracker, std::initializer_list<Move> Moves, UINT64 StepMs) {
    for (const Move &M : Moves) {
      // The clock counts in 100 ns units, so 10000 of them make a millisecond. It advances before
      // the move, so the first sample already lies StepMs after the press.
      sim::Step(StepMs * 10000);
      PointerAt(M.X, M.Y);
      Tracker->TrackDrag(M.X, M.Y);
    }
  }

  /// Runs the animation manager's passes for Ms milliseconds, 10 ms apart.
  void Animate(UINT64 Ms) {
    // A length that is not a multiple of 10 is rounded up to a whole pass: 255 ms runs 26 passes.
    for (UINT64 Done = 0; Done < Ms; Done += 10) {
      Pass(10);
    }
  }

  CElement *Viewport = nullptr;
  CElement *Content = nullptr;
};

// A release speed needs at least 5 moves and an end more than 10 px from the press. The first case
// travels 56 px in 40 ms and still has none, while the last has one after only 5 ms, so the number
// of moves counts and not the time.
TEST_F(DragTest, OnlyALongEnoughAndFarEnoughDragHasAReleaseSpeed) {
  struct {
    const char *Name;
    std::vector<Move> Moves;
    UINT64 StepMs;
    bool Speed;
  } const Cases[] = {
      {"4 moves", {{0, 14}, {0, 28}, {0, 42}, {0, 56}}, 10, false},
      {"5 moves ending 10 px from the press", {{0, 2}, {0, 4}, {0, 6}, {0, 8}, {0, 10}}, 1, false},
      {"5 moves ending 11 px away", {{0, 2}, {0, 4}, {0, 6}, {0, 8}, {0, 11}}, 1, true},
  };
  for (const auto &Case : Cases) {
    CDragTracker Tracker;
    Tracker.target = Content;
    PointerAt(0, 0);
    Tracker.BeginDrag();
    for (const Move &M : Case.Moves) {
      // Moves go in one at a time because a vector does not convert to the initializer_list that
      // DragThrough takes.
      DragThrough(&Tracker, {M}, Case.StepMs);
    }
    Tracker.EndDrag();
    EXPECT_DOUBLE_EQ(Tracker.releaseSpeedX, 0.0) << Case.Name;
    EXPECT_EQ(Tracker.releaseSpeedY > 0.0, Case.Speed) << Case.Name;
    EXPECT_EQ(Tracker.listenerSlot, -1) << Case.Name;
    EXPECT_EQ(App->pointerListeners[1], nullptr) << Case.Name;
  }
}

// The expected values follow from a deceleration of 1400 px/s². At 1400 px/s braking takes 1400 /
// 1400 = 1 s and covers 1400² / 2800 = 700 px. At 280 px/s it covers 28 px and would take 200 ms,
// but the duration is held at a minimum of 500 ms.
TEST_F(DragTest, FlingsStopWhereBrakingAtTheDecelerationEndsThem) {
  struct {
    const char *Name;
    INT32 StepPx;
    UINT64 StepMs;
    UINT32 DurationMs;
    INT32 Beyond;
  } const Cases[] = {
      {"1400 px/s", 14, 10, 1000, 700},
      {"280 px/s", 28, 100, 500, 28},
  };
  for (const auto &Case : Cases) {
    CKineticScroller Scroller(DRAG_MODE_VERTICAL);
    Scroller.SetTarget(Content);
    Content->SetY(-400);
    PointerAt(200, 100);
    Scroller.Press();
    EXPECT_EQ(App->pointerListeners[1], &Scroller.tracker) << "the drag holds an entry";
    for (INT32 I = 1; I <= 6; ++I) {
      // The pointer also drifts 3 px sideways per move, so a tracker that ignored its mode would
      // show up in the x check below.
      DragThrough(&Scroller.tracker, {{200 + 3 * I, 100 + Case.StepPx * I}}, Case.StepMs);
    }
    EXPECT_EQ(Content->GetX(), 0) << "mode 1 moves y only: " << Case.Name;
    INT32 Released = Content->GetY();
    EXPECT_EQ(Released, -400 + 6 * Case.StepPx) << Case.Name;

    // Fling also ends the drag, so the listener entry must be free even while the animation runs.
    Scroller.Fling();

    EXPECT_EQ(App->pointerListeners[1], nullptr) << Case.Name;
    EXPECT_EQ(Scroller.animation.mState.Duration, Case.DurationMs) << Case.Name;
    EXPECT_EQ(Scroller.stopY, Released + Case.Beyond) << Case.Name;
    // At half the time a linear motion would be at exactly half the distance, so the strict
    // comparison below proves the easing.
    Animate(Case.DurationMs / 2);
    EXPECT_GT(Content->GetY(), Released + Case.Beyond / 2) << "eased out: " << Case.Name;
    // The extra 20 ms give two passes beyond the end, enough for the animation to finish and clear
    // Running.
    Animate(Case.DurationMs / 2 + 20);
    EXPECT_EQ(Content->GetY(), Released + Case.Beyond) << Case.Name;
    EXPECT_FALSE(Scroller.animation.mState.Running) << Case.Name;
  }
}

// The tracker measures both axes whatever the mode: 20 px per 10 ms gives a horizontal speed, but
// the scroller decides on the axis it may move.
TEST_F(DragTest, AVerticalScrollerReleasedWithoutVerticalSpeedDoesNotFling) {
  CKineticScroller Scroller(DRAG_MODE_VERTICAL);
  Scroller.SetTarget(Content);
  PointerAt(0, 0);
  Scroller.Press();
  for (INT32 I = 1; I <= 6; ++I) {
    DragThrough(&Scroller.tracker, {{20 * I, 0}}, 10);
  }
  Scroller.Fling();
  EXPECT_GT(Scroller.tracker.releaseSpeedX, 0.0);
  EXPECT_FALSE(Scroller.animation.mState.Running);
  EXPECT_EQ(Content->GetY(), 0);
}

TEST_F(DragTest, BoundsHoldDragsAndFlings) {
  struct {
    const char *Name;
    INT32 ContentHeight;
    INT32 Expected;
  } const Cases[] = {
      {"content smaller than the viewport stays at 0", 200, 0},
      {"content 1 px larger: a bound of -1 is a bound", 301, -1},
      {"content 100 px larger", 400, -100},
  };
  for (const auto &Case : Cases) {
    CKineticScroller Scroller(DRAG_MODE_BOTH);
    Scroller.SetTarget(Content);
    Content->SetY(0);
    Content->SetHeight(Case.ContentHeight);
    // As a scroll panel sets them: the far edge may come up to the viewport's.
    Scroller.SetBounds(DragBound(0), DragBound(0), DragBound(300 - Case.ContentHeight),
                       DragBound(0));
    PointerAt(200, 300);
    Scroller.Press();
    for (INT32 I = 1; I <= 6; ++I) {
      // Six moves of 40 px pull 240 px upwards, well past even the -100 bound.
      DragThrough(&Scroller.tracker, {{200, 300 - 40 * I}}, 10);
    }
    EXPECT_EQ(Content->GetY(), Case.Expected) << "drag: " << Case.Name;
    Scroller.Fling();
    // At 4000 px/s braking takes about 2.9 s, so 3000 ms outlasts even a fling that no bound cuts
    // short.
    Animate(3000);
    EXPECT_EQ(Content->GetY(), Case.Expected) << "fling: " << Case.Name;
    EXPECT_EQ(Content->GetX(), 0) << Case.Name;
  }
}

TEST_F(DragTest, AThumbDragMovesTheContentAgainstThePointerScaledToATrackOf456) {
  CDragTracker Tracker;
  Tracker.target = Content;
  Tracker.mode = DRAG_MODE_VERTICAL;
  Tracker.thumbDrag = 1;
  // A height of 912 over the track of 456 gives a factor of 2: 10 px down moves the content from
  // -100 to -120, and 15 px back up moves it by 30 to -90.
  Content->SetHeight(912);
  Content->SetY(-100);
  PointerAt(150, 200);
  Tracker.BeginDrag();
  DragThrough(&Tracker, {{150, 210}}, 10);
  EXPECT_EQ(Content->GetY(), -120);
  DragThrough(&Tracker, {{150, 195}}, 10);
  EXPECT_EQ(Content->GetY(), -90);
  Tracker.EndDrag();
}

TEST_F(DragTest, APressCatchesAFlingWhereItIs) {
  CKineticScroller Scroller(DRAG_MODE_VERTICAL);
  Scroller.SetTarget(Content);
  PointerAt(0, 0);
  Scroller.Press();
  for (INT32 I = 1; I <= 6; ++I) {
    DragThrough(&Scroller.tracker, {{0, 14 * I}}, 10);
  }
  Scroller.Fling();
  Animate(200);
  INT32 Caught = Content->GetY();
  // The drag alone ends at 84, so a larger value shows that the fling was under way when caught.
  EXPECT_GT(Caught, 84);
  Scroller.Press();
  // The fling would last 1000 ms and only 200 have passed, so an animation left running would
  // still move the content here.
  Animate(500);
  EXPECT_EQ(Content->GetY(), Caught) << "no jump and no further motion";
  // Ends the drag begun by the second press.
  Scroller.Fling();
}

TEST_F(DragTest, TheResizeFollowsThePointerAndHoldsItsMinimum) {
  CDragListener Listener;
  Listener.target = Content;
  Listener.mode = DRAG_MODE_HORIZONTAL;
  Listener.minWidth = DragBound(80);
  Listener.maxWidth = DragBound(400);
  PointerAt(50, 50);
  Listener.Attach();
  ASSERT_EQ(App->pointerListeners[Listener.listenerSlot], &Listener);
  struct {
    INT32 X;
    // The width is 300 plus the pointer's distance from the press at x 50: 70 gives 320 and 0
    // gives 250. At -500 the sum is -250, held at 80, and at 500 it is 750, held at 400.
    INT32 Width;
  } const Steps[] = {{70, 320}, {0, 250}, {-500, 80}, {500, 400}};
  for (const auto &Step : Steps) {
    Listener.OnMove(Step.X, 90, 0);
    EXPECT_EQ(Content->GetWidth(), Step.Width) << "pointer at x " << Step.X;
    EXPECT_EQ(Content->GetHeight(), 1000) << "mode 0 leaves the height";
  }
  Listener.Detach();
  EXPECT_EQ(App->pointerListeners[1], nullptr);
  // If it were still attached, this move would set the width to 250.
  Listener.OnMove(0, 0, 0);
  EXPECT_EQ(Content->GetWidth(), 400) << "detached: no more resizing";
}

TEST_F(DragTest, ACancelMidDragLeavesTheNextHoldersEntryAlone) {
  CDragTracker First, Second;
  First.target = Second.target = Content;
  CDragListener Resizer;
  Resizer.target = Content;
  PointerAt(10, 10);
  First.BeginDrag();
  Resizer.Attach();
  ASSERT_EQ(First.listenerSlot, 1);
  ASSERT_EQ(Resizer.listenerSlot, 2);

  // Cancelling empties the entries and tells their holders, which must forget their slot numbers
  // because the next drag may be given the same ones.
  App->CancelPointerInput();

  EXPECT_EQ(First.listenerSlot, -1) << "the holder was told";
  EXPECT_EQ(First.active, 0);
  EXPECT_EQ(Resizer.attached, 0);
  Second.BeginDrag();
  ASSERT_EQ(Second.listenerSlot, 1);
  // First once held entry 1, which is now Second's. Ending by a remembered slot would cut off the
  // drag in progress.
  First.EndDrag();
  Resizer.Detach();
  EXPECT_EQ(App->pointerListeners[1], &Second) << "the next holder keeps its entry";
  Second.EndDrag();
  EXPECT_EQ(App->pointerListeners[1], nullptr);
}

// The inner block makes the destructor run in mid-drag, without EndDrag. An entry left behind
// would point at a dead stack object.
TEST_F(DragTest, ATrackerThatGoesMidDragGivesItsEntryBack) {
  {
    CDragTracker Tracker;
    Tracker.target = Content;
    Tracker.BeginDrag();
    ASSERT_EQ(App->pointerListeners[1], &Tracker);
  }
  EXPECT_EQ(App->pointerListeners[1], nullptr);
}

TEST_F(DragTest, ATargetClearedMidDragStillGivesTheEntryBack) {
  {
    CDragTracker Tracker;
    Tracker.target = Content;
    Tracker.BeginDrag();
    ASSERT_EQ(App->pointerListeners[1], &Tracker);
    // Giving the entry back must not depend on the target still being set.
    Tracker.target = nullptr;
  }
  EXPECT_EQ(App->pointerListeners[1], nullptr) << "no entry holds the freed tracker";
}

TEST_F(DragTest, TheFirstMoveOfADragIsMeasuredFromItsPress) {
  CDragTracker Tracker;
  Tracker.target = Content;
  PointerAt(0, 0);
  Tracker.BeginDrag();
  DragThrough(&Tracker, {{0, 100}, {0, 200}}, 10);
  Tracker.EndDrag();
  sim::Step(1000 * 10000);
  // The next drag starts elsewhere, a second later: its first sample is the
  // 2 pixels in 10 ms since its own press, not a move back from the last drag.
  PointerAt(0, 0);
  Tracker.BeginDrag();
  DragThrough(&Tracker, {{0, 2}}, 10);
  // Measured from the last drag's end at y 200, the sample would be -198 px in 1010 ms, about -196
  // px/s. Index 0 also shows that a new drag starts its samples afresh.
  EXPECT_NEAR(Tracker.speedsY[0], 200.0, 1.0);
  Tracker.EndDrag();
}

} // namespace
