// Animations stepped by the manager on the virtual clock, the easing curves,
// and the deferred-update list.
#include "gui/core/Animation.h"

#include <string>

#include "tests/gui/GuiFixture.h"

namespace {

using guitest::CCountingListener;
using guitest::GuiTest;

/// A sink that writes what it hears as text: "S", "P0.30", "F".
class CRecordingSink : public CAnimationSink {
public:
  // The trailing space parts the entries, so a whole run compares as one string, and the order of
  // the calls is checked along with their values.
  void Started(UINT32) override { Log += "S "; }
  void Finished(UINT32) override { Log += "F "; }
  void Progress(UINT32, double Value) override {
    char Text[16];
    snprintf(Text, sizeof(Text), "P%.2f ", Value);
    Log += Text;
  }
  std::string Log;
};

/// An animation that also records its marks, stops and reversals.
class CRecordingAnimation : public CAnimation {
public:
  // The overrides below cast mSink back to CRecordingSink without a check, so this constructor
  // takes that exact type. Giving such an animation another kind of sink later would make those
  // casts invalid.
  explicit CRecordingAnimation(CRecordingSink *Sink) { mSink = Sink; }
  void OnMark(ANIMATION_STATE *, UINT32 Index) override {
    static_cast<CRecordingSink *>(mSink)->Log += "M" + std::to_string(Index) + " ";
  }
  void OnReversed(ANIMATION_STATE *) override { static_cast<CRecordingSink *>(mSink)->Log += "R "; }
};

class AnimationTest : public GuiTest {
protected:
  // Several short passes are not the same as one long one: each pass is a step of its own, so
  // Passes(6, 30) lets a running animation report at 30, 60, 90 ms and so on.
  void Passes(int Count, UINT64 Ms) {
    for (int Index = 0; Index < Count; ++Index) {
      Pass(Ms);
    }
  }
};

// Each curve is a plain function that takes its input from State.Progress, so a zeroed state with
// that one field set is enough. At 0.5 the quadratic ease-out gives 1 - 0.5 * 0.5 = 0.75 and the
// cubic ease-in gives 0.5 * 0.5 * 0.5 = 0.125.
TEST(Easing, CurvesShapeTheProgress) {
  struct {
    ANIMATION_EASING Curve;
    double P, Expected;
  } const Cases[] = {
      {EaseOutQuad, 0.0, 0.0},   {EaseOutQuad, 0.5, 0.75}, {EaseOutQuad, 1.0, 1.0},
      {EaseInCubic, 0.5, 0.125}, {EaseInCubic, 1.0, 1.0},  {EaseLinear, 0.3, 0.3},
  };
  for (const auto &Case : Cases) {
    ANIMATION_STATE State = {};
    State.Progress = Case.P;
    EXPECT_DOUBLE_EQ(Case.Curve(&State), Case.Expected) << Case.P;
  }
}

// A second Start on a running animation keeps slot 0 instead of taking slot 1. Deleting the
// animation has to empty the slot, or the manager would go on stepping freed memory.
TEST_F(AnimationTest, TwoStartsTakeOneSlotThatIsFreedAndReused) {
  CAnimationManager *Manager = CAnimationManager::GetInstance();
  CAnimation *First = PoolNew<CAnimation>();
  First->Start();
  First->Start();
  EXPECT_EQ(First->mState.Slot, 0);
  EXPECT_EQ(Manager->GetEntry(1), nullptr);
  PoolDelete(First);
  EXPECT_EQ(Manager->GetEntry(0), nullptr);
  CAnimation *Second = PoolNew<CAnimation>();
  Second->Start();
  EXPECT_EQ(Second->mState.Slot, 0);
  PoolDelete(Second);
}

// The array holds one animation more than there are slots. The last one is started twice: in the
// loop before it has a sink, and again with the sink attached, so the log shows what a refused
// start reports.
TEST_F(AnimationTest, The401stAnimationNeverProgresses) {
  CRecordingSink Sink;
  CAnimation *Animations[kAnimationSlots + 1];
  for (CAnimation *&Animation : Animations) {
    Animation = PoolNew<CAnimation>();
    Animation->mState.Duration = 100;
    Animation->Start();
  }
  CAnimation *Last = Animations[kAnimationSlots];
  Last->mSink = &Sink;
  Last->Start();
  EXPECT_EQ(Last->mState.Slot, -1);
  // Five passes of 30 ms make 150 ms, past the duration of 100 ms. Those that got a slot have
  // therefore ended, while the one without a slot is never stepped.
  Passes(5, 30);
  EXPECT_EQ(Sink.Log, "S ") << "only the start is heard";
  EXPECT_EQ(Animations[kAnimationSlots - 1]->mState.Running, 0) << "the 400th ran to its end";
  for (CAnimation *Animation : Animations) {
    PoolDelete(Animation);
  }
}

// With a duration of 100 ms, the passes at 30, 60 and 90 ms report 0.30, 0.60 and 0.90. The pass
// at 120 ms is past the end and reports 1.00 before the finish. The last two of the six passes
// must add nothing. In reverse the steps read 1 - 0.30 = 0.70 and so on.
TEST_F(AnimationTest, OneShotReportsStartProgressAndAFinalOne) {
  struct {
    UINT32 Reverse;
    const char *Expected;
  } const Cases[] = {
      {0, "S P0.30 P0.60 P0.90 P1.00 F "},
      {1, "S P0.70 P0.40 P0.10 P1.00 F "}, // the end of a run is 1.0 whichever way it ran
  };
  for (const auto &Case : Cases) {
    CRecordingSink Sink;
    CAnimation *Animation = PoolNew<CAnimation>();
    Animation->mSink = &Sink;
    Animation->mState.Duration = 100;
    Animation->mState.Reverse = Case.Reverse;
    Animation->Start();
    Passes(6, 30);
    EXPECT_EQ(Sink.Log, Case.Expected);
    EXPECT_FALSE(CAnimationManager::GetInstance()->IsActive()) << "nothing left to step";
    PoolDelete(Animation);
  }
}

// A cycle of 50 ms takes two passes of 25 ms, so six passes give three cycles. The halfway value
// is 0.50 in both directions and each end reports 1.00, so the R entry is what shows the turn.
TEST_F(AnimationTest, PingPongEndsEveryCycleUntilStopped) {
  CRecordingSink Sink;
  CRecordingAnimation *Animation = PoolNew<CRecordingAnimation>(&Sink);
  Animation->mState.Duration = 50;
  Animation->mState.PingPong = 1;
  Animation->Start();
  Passes(6, 25);
  EXPECT_EQ(Sink.Log, "S P0.50 P1.00 F R P0.50 P1.00 F R P0.50 P1.00 F R ");
  Sink.Log.clear();
  Animation->Stop();
  Passes(4, 25);
  EXPECT_EQ(Sink.Log, "") << "Stop silences it at once";
  PoolDelete(Animation);
}

// The time spent stopped must not count as progress. The animation runs 500 ms, rests 300 ms and
// needs 500 ms more, so it ends 1300 ms after its start.
TEST_F(AnimationTest, ResumeAfterAPauseEndsThatMuchLater) {
  CRecordingSink Sink;
  CAnimation *Animation = PoolNew<CAnimation>();
  Animation->mSink = &Sink;
  Animation->mState.Duration = 1000;
  Animation->Start();
  Pass(500);
  Animation->Stop();
  Passes(3, 100);
  Animation->Resume();
  Sink.Log.clear();
  // A pass of 0 ms steps the animation without moving the clock, which shows the progress right
  // after Resume: 500 of 1000 ms. The log was cleared just before, so the entries that follow
  // belong to the resumed run.
  Pass(0);
  EXPECT_EQ(Sink.Log, "P0.50 ") << "it goes on where it stopped";
  Pass(490);
  Pass(10);
  EXPECT_EQ(Sink.Log, "P0.50 P0.99 P1.00 F ") << "the end comes 300 ms late";
  PoolDelete(Animation);
}

// Two of the marks are set, at indexes 1 and 4. Both are expected in index order ahead of the
// first progress report, and the later passes must not repeat them. The indexes left unset give no
// entry.
TEST_F(AnimationTest, SetMarksFireOnceEach) {
  CRecordingSink Sink;
  CRecordingAnimation *Animation = PoolNew<CRecordingAnimation>(&Sink);
  Animation->mState.Duration = 100;
  Animation->mState.Marks[1] = 20;
  Animation->mState.Marks[4] = 60;
  Animation->Start();
  Passes(3, 40);
  EXPECT_EQ(Sink.Log, "S M1 M4 P0.40 P0.80 P1.00 F ");
  PoolDelete(Animation);
}

class DeferredUpdateTest : public GuiTest {};

/// A node whose update requests another node's, or releases one.
class CChainingNode : public CCountingListener {
public:
  // The update is counted before anything else happens, because the release below may destroy this
  // very node.
  void Update() override {
    CCountingListener::Update();
    if (Request != nullptr) {
      Request->RequestUpdate();
    }
    if (Drop != nullptr) {
      CDeferredUpdate *Node = Drop;
      // Drop is cleared before the release. When it points at this node, the release can free the
      // object, and writing the member afterwards would touch freed memory. It also keeps a second
      // update from releasing the same node twice.
      Drop = nullptr;
      Node->Release();
    }
  }
  CDeferredUpdate *Request = nullptr;
  CDeferredUpdate *Drop = nullptr;
};

// A request marks the node as pending, and a run clears the mark. Two requests before a run
// therefore cost one update, and a run with no new request costs none.
TEST_F(DeferredUpdateTest, RequestsBatchIntoOneUpdatePerRun) {
  CCountingListener *Node = PoolNew<CCountingListener>();
  Node->RequestUpdate();
  Node->RequestUpdate();
  CDeferredUpdateList::GetInstance()->RunPending();
  EXPECT_EQ(Node->Updates, 1);
  CDeferredUpdateList::GetInstance()->RunPending();
  EXPECT_EQ(Node->Updates, 1) << "nothing pending";
  Node->Release();
  EXPECT_EQ(CDeferredUpdateList::GetInstance()->GetHead(), nullptr);
}

TEST_F(DeferredUpdateTest, RequestDuringARunIsServedInTheSameRun) {
  // Linked at the head, so Later is walked before First.
  CCountingListener *Later = PoolNew<CCountingListener>();
  CChainingNode *First = PoolNew<CChainingNode>();
  CCountingListener *Early = PoolNew<CCountingListener>();
  // Early was created last, so it stands at the head and has no request yet when the walk reaches
  // it. First's update then makes one, which a single walk would leave behind, so RunPending has
  // to look again before it returns.
  First->Request = Early; // walked already when First asks
  First->RequestUpdate();
  Later->RequestUpdate();
  CDeferredUpdateList::GetInstance()->RunPending();
  EXPECT_EQ(First->Updates, 1);
  EXPECT_EQ(Early->Updates, 1);
  EXPECT_EQ(Later->Updates, 1);
  Later->Release();
  First->Release();
  Early->Release();
}

// In the first case Killer frees a Victim that is still pending and further down the list. In the
// second it frees itself, so the walk cannot read the next link from the node it has just updated.
// Both cases must leave the list empty.
TEST_F(DeferredUpdateTest, NodeUnlinkedDuringARunIsSkipped) {
  struct {
    bool DropsItself;
  } const Cases[] = {{false}, {true}};
  for (const auto &Case : Cases) {
    CCountingListener *Victim = PoolNew<CCountingListener>();
    CChainingNode *Killer = PoolNew<CChainingNode>(); // head: walked before Victim
    Killer->Drop = Case.DropsItself ? static_cast<CDeferredUpdate *>(Killer) : Victim;
    Killer->RequestUpdate();
    Victim->RequestUpdate();
    if (!Case.DropsItself) {
      CDeferredUpdateList::GetInstance()->RunPending(); // under ASan: no use after free
      Killer->Release();
    } else {
      CDeferredUpdateList::GetInstance()->RunPending();
      EXPECT_EQ(Victim->Updates, 1) << "the walk goes on past a node that freed itself";
      Victim->Release();
    }
    EXPECT_EQ(CDeferredUpdateList::GetInstance()->GetHead(), nullptr);
  }
}

} // namespace
