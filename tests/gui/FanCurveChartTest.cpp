// The fan-curve chart: the axis scale, the three inner points dragged in
// manual mode and kept in order (5 degrees apart, duty rising to the
// right, within the hidden end points), the tip with its room at the screen
// edges, the release's event, the modes, and saving and restoring the points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui/app/Application.h"
#include "gui/controls/FanCurveChart.h"
#include "gui/core/DeferredUpdate.h"
#include "gui/core/Element.h"
#include "gui/text/Label.h"
#include "tests/gui/ControlFixture.h"

namespace {

using guitest::PropertyList;

// The manual table (mode 3): five x, then five y.
constexpr INT32 kXs[5] = {0, 99, 198, 297, 495};
constexpr INT32 kYs[5] = {246, 200, 150, 100, 0};
constexpr INT32 kPoint = 10;

class FanCurveChartTest : public guitest::ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    // The mode 3 table, the stop flag (byte 13) and the value of bytes 8-11.
    std::memcpy(&Block[176], kXs, sizeof(kXs));
    std::memcpy(&Block[196], kYs, sizeof(kYs));
    INT32 Mode = 3;
    std::memcpy(&Block[4], &Mode, 4);
    INT32 Value8 = 0x1234;
    std::memcpy(&Block[8], &Value8, 4);
    Block[13] = 1;
    Chart = Make<CFanCurveChart>();
    Bind(Chart);
    const void *At = Block;
    Style.U32(303, 520).U32(304, 260).Bytes(361, &At, sizeof(At));
    Chart->ApplyProperties(Style.Head());
    for (INT32 Index = 0; Index < 5; ++Index) {
      Points[Index] = Chart->AddPoint(kXs[Index], kYs[Index], kPoint, kPoint);
      ASSERT_NE(Points[Index], nullptr);
    }
    Chart->SetMode(3);
    CDeferredUpdateList::GetInstance()->RunPending();
    // The desktop's tip box on the compositor's tip element, and the pointer sprite.
    Desktop = CDesktop::GetInstance();
    Desktop->mScreenWidth = 1024;
    Desktop->mScreenHeight = 768;
    Tip = PoolNew<CTipBox>(Root);
    Tip->Release();
    Desktop->mTipBox = Tip;
    Compositor->tip = Tip->GetElement();
    Cursor = PoolNew<CElement>(Root);
    Compositor->cursor = Cursor;
  }

  void TearDown() override {
    Compositor->tip = nullptr;
    Compositor->cursor = nullptr;
    Desktop->mTipBox = nullptr;
    Desktop->Release();
    ControlTest::TearDown();
  }

  CPanel *PanelOf(CElement *Point) { return static_cast<CPanel *>(Point->GetWidget()); }

  /// Presses Point, moves the pointer by (Dx, Dy) and lets the deferred constraints run.
  void Drag(CElement *Point, INT32 Dx, INT32 Dy) {
    App->pointerX = Point->GetScreenX() + 2;
    App->pointerY = Point->GetScreenY() + 2;
    PanelOf(Point)->OnLeftDown(2, 2, 1, Point);
    MovePointer(App->pointerX + Dx, App->pointerY + Dy);
    PanelOf(Point)->dragTracker.TrackDrag(App->pointerX, App->pointerY);
    CDeferredUpdateList::GetInstance()->RunPending();
  }

  void MovePointer(INT32 X, INT32 Y) {
    App->pointerX = X;
    App->pointerY = Y;
    Cursor->SetX(X);
    Cursor->SetY(Y);
  }

  void Release(CElement *Point) {
    PanelOf(Point)->OnLeftUp(2, 2, 0, Point);
    CDeferredUpdateList::GetInstance()->RunPending();
  }

  std::u16string TipText() const { return Tip->text != nullptr ? std::u16string(Tip->text) : u""; }

  UINT8 Block[LINE_CHART_CURVE_SIZE] = {};
  PropertyList Style;
  CFanCurveChart *Chart = nullptr;
  CElement *Points[5] = {};
  CDesktop *Desktop = nullptr;
  CTipBox *Tip = nullptr;
  CElement *Cursor = nullptr;
};

TEST_F(FanCurveChartTest, TheAxisScale) {
  struct {
    INT32 X, Temperature;
  } Across[] = {{0, 0}, {495, 100}, {99, 20}, {124, 25}, {2, 0}, {3, 1}};
  for (const auto &C : Across) {
    EXPECT_EQ(FanTemperatureAt(C.X), C.Temperature) << C.X;
  }
  EXPECT_EQ(FanXOfTemperature(25), 124);
  EXPECT_EQ(FanXOfTemperature(100), 495);
  EXPECT_EQ(FanDutyAt(0), 100);
  EXPECT_EQ(FanDutyAt(246), 0);
  EXPECT_EQ(FanDutyAt(123), 50);
}

TEST_F(FanCurveChartTest, APointDraggedToTheRightEndShowsOneHundredDegrees) {
  Drag(Points[3], 495 - kXs[3], 0);
  EXPECT_EQ(Points[3]->GetX(), 495);
  EXPECT_EQ(Root->GetLastChild() == Tip->GetElement(), true) << "the tip is in front";
  EXPECT_TRUE(Tip->GetElement()->GetVisible());
  EXPECT_EQ(TipText(), u"Temperature: 100\u00B0C\nFan Power Duty: 59%");
  EXPECT_EQ(Tip->GetElement()->GetY(), Cursor->GetY() + 32);
  // Past the last point it goes back to the last point's temperature.
  Drag(Points[3], 20, 0);
  EXPECT_EQ(Points[3]->GetX(), 495);
}

TEST_F(FanCurveChartTest, APointDraggedToTheTopShowsFullDutyAndLiftsThePointsToItsRight) {
  Drag(Points[1], 0, -kYs[1]);
  EXPECT_EQ(Points[1]->GetY(), 0);
  EXPECT_EQ(Points[2]->GetY(), 0);
  EXPECT_EQ(Points[3]->GetY(), 0);
  EXPECT_EQ(TipText(), u"Temperature: 20\u00B0C\nFan Power Duty: 100%");
  // Dragged below its left neighbour's hidden end point, a point stops there.
  Drag(Points[3], 0, 400);
  EXPECT_EQ(Points[3]->GetY(), kYs[0]) << "the first point bounds it";
  EXPECT_EQ(Points[1]->GetY(), kYs[0]) << "and it pushes the points to its left down";
  EXPECT_EQ(Points[2]->GetY(), kYs[0]);
}

TEST_F(FanCurveChartTest, PointTwoDroppedOnPointOneSnapsFiveDegreesRight) {
  Drag(Points[2], kXs[1] + 3 - kXs[2], 0);
  EXPECT_EQ(Points[2]->GetX(), FanXOfTemperature(FanTemperatureAt(kXs[1]) + 5));
  Release(Points[2]);
  // Point 1 pushed into point 2 stops 5 degrees left of it.
  Drag(Points[1], 80, 0);
  EXPECT_EQ(Points[1]->GetX(), FanXOfTemperature(FanTemperatureAt(Points[2]->GetX()) - 5));
}

TEST_F(FanCurveChartTest, ReleaseHidesTheTipReportsNineAndSetsModified) {
  Drag(Points[2], 10, 10);
  ASSERT_TRUE(Tip->GetElement()->GetVisible());
  EXPECT_FALSE(Chart->modified);
  Release(Points[2]);
  EXPECT_EQ(Codes(), (std::vector<UINT32>{9}));
  EXPECT_EQ(Raised()[0].Data, nullptr);
  EXPECT_TRUE(Chart->modified);
  EXPECT_FALSE(Tip->GetElement()->GetVisible());
  EXPECT_EQ(Tip->GetElement()->GetWidth(), 0);
  EXPECT_EQ(Root->GetFirstChild(), Tip->GetElement()) << "sent to back";
}

TEST_F(FanCurveChartTest, NoTipWithinItsRoomOfTheScreenEdges) {
  struct {
    INT32 X, Y;
    bool Shown;
  } Cases[] = {{1024 - 115, 300, false},
               {1024 - 116, 300, true},
               {300, 768 - 57, false},
               {300, 768 - 58, true}};
  for (const auto &C : Cases) {
    Tip->GetElement()->SetVisible(FALSE);
    App->pointerX = Points[2]->GetScreenX();
    App->pointerY = Points[2]->GetScreenY();
    PanelOf(Points[2])->OnLeftDown(0, 0, 1, Points[2]);
    MovePointer(C.X, C.Y);
    Chart->pointLayout->ShowTip(Points[2]);
    EXPECT_EQ(Tip->GetElement()->GetVisible() != FALSE, C.Shown) << C.X << "," << C.Y;
    Release(Points[2]);
  }
  // Without a drag there is no tip.
  Chart->pointLayout->ShowTip(Points[2]);
  EXPECT_FALSE(Tip->GetElement()->GetVisible());
}

TEST_F(FanCurveChartTest, ModesOtherThanManualHideTheInnerPoints) {
  auto Shown = [&] {
    std::vector<bool> Out;
    for (CElement *P : Points) {
      Out.push_back(P->GetVisible() != FALSE);
    }
    return Out;
  };
  EXPECT_EQ(Shown(), (std::vector<bool>{false, true, true, true, false}));
  for (INT32 Mode : {0, 1, 2, 4}) {
    Chart->SetMode(Mode);
    EXPECT_EQ(Shown(), std::vector<bool>(5, false)) << Mode;
    EXPECT_FALSE(Chart->pointLayout->manual);
  }
  // Without the manual flag nothing is constrained.
  Points[2]->SetX(kXs[1]);
  CDeferredUpdateList::GetInstance()->RunPending();
  EXPECT_EQ(Points[2]->GetX(), kXs[1]);
  Chart->SetMode(3);
  EXPECT_EQ(Shown(), (std::vector<bool>{false, true, true, true, false}));
}

TEST_F(FanCurveChartTest, SaveAndRestoreRoundTripThroughTheManualTable) {
  Drag(Points[2], 30, -20);
  Release(Points[2]);
  INT32 Moved[10];
  Chart->GetPoints(Moved);
  EXPECT_EQ(Moved[2], kXs[2] + 30);
  EXPECT_EQ(Moved[7], kYs[2] - 20);
  Chart->curveBlock[13] = 0;
  std::memset(&Chart->curveBlock[8], 0, 4);
  Chart->SavePoints();
  EXPECT_FALSE(Chart->modified);
  EXPECT_EQ(std::memcmp(&Chart->curveBlock[176], Moved, sizeof(Moved)), 0);
  EXPECT_EQ(Chart->curveBlock[13], 1) << "the stop flag is written back";
  INT32 Value8;
  std::memcpy(&Value8, &Chart->curveBlock[8], 4);
  EXPECT_EQ(Value8, 0x1234);
  Drag(Points[2], 40, 0);
  Release(Points[2]);
  Chart->RestorePoints();
  INT32 Restored[10];
  Chart->GetPoints(Restored);
  EXPECT_EQ(std::memcmp(Restored, Moved, sizeof(Moved)), 0);
  // Outside manual mode there is nothing to restore.
  Points[2]->SetX(200);
  Chart->SetMode(1);
  Chart->RestorePoints();
  EXPECT_EQ(Points[2]->GetX(), 200);
}

// The fan page asks for a save; the chart's next paint makes it.
TEST_F(FanCurveChartTest, ASaveRequestIsMadeByTheNextPaint) {
  Drag(Points[1], 5, 0);
  Release(Points[1]);
  ASSERT_TRUE(Chart->modified);
  Pass();
  EXPECT_TRUE(Chart->modified) << "no save of its own";
  Chart->pointLayout->saveRequest = TRUE;
  Chart->GetElement()->Invalidate();
  Pass();
  EXPECT_FALSE(Chart->pointLayout->saveRequest);
  EXPECT_FALSE(Chart->modified);
  INT32 X1;
  std::memcpy(&X1, &Chart->curveBlock[180], 4);
  EXPECT_EQ(X1, kXs[1] + 5);
}

TEST_F(FanCurveChartTest, ARemovedPointLeavesTheLayout) {
  EXPECT_EQ(Chart->pointLayout->pointCount, 5);
  Chart->plot->RemoveChild(Points[4]);
  EXPECT_EQ(Chart->pointLayout->pointCount, 4);
  EXPECT_EQ(Chart->pointLayout->IndexOf(Points[3]), 3);
}

// Outside manual mode the chart draws the mode's own table in amber; a mode
// past the five tables draws no curve at all.
TEST_F(FanCurveChartTest, EachModeDrawsItsOwnTable) {
  const INT32 Xs[5] = {0, 40, 80, 120, 150};
  const INT32 Ys[5] = {100, 80, 60, 40, 20};
  std::memcpy(&Chart->curveBlock[96], Xs, sizeof(Xs));
  std::memcpy(&Chart->curveBlock[116], Ys, sizeof(Ys));
  Chart->SetMode(1);
  Pass();
  // The 2-pixel line covers the pixel on it mostly (anti-aliased): near amber, not exactly.
  auto Near = [](UINT32 Pixel, UINT32 Colour) {
    for (INT32 Shift : {16, 8, 0}) {
      INT32 Difference = (INT32)(Pixel >> Shift & 0xFF) - (INT32)(Colour >> Shift & 0xFF);
      if (Difference > 48 || Difference < -48) {
        return false;
      }
    }
    return true;
  };
  // Midway between the table's second and third points.
  EXPECT_TRUE(Near(sim::FramePixel(60, 70), 0xf2b700));
  EXPECT_TRUE(Near(sim::FramePixel(60, 40), 0x000000)) << "off the curve";
  Chart->SetMode(7);
  Pass();
  EXPECT_TRUE(Near(sim::FramePixel(60, 70), 0x000000));
}

} // namespace
