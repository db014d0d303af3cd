/** @file
  The fan-curve chart of the fan-control page: a five-point fan curve
  (temperature across, duty up) whose three inner points the user drags in
  manual mode, kept in order by the point layout, with a tip of the dragged
  point's temperature and duty. The chart draws the curve of the current
  mode from its curve block, and in manual mode the saved curve under the
  live one.
**/
#pragma once

#include "gui/controls/Control.h"
#include "gui/controls/Line.h"
#include "gui/core/DeferredUpdate.h"
#include "gui/core/Layout.h"

class CFanPointLayout;

/// Axis scale: 495 pixels are 100 degrees Celsius, 246 pixels are 100 % duty.
constexpr INT32 kFanChartWidth = 495;
constexpr INT32 kFanChartHeight = 246;
/// The manual curve's mode.
constexpr INT32 kFanModeManual = 3;
/// Points a layout keeps; a curve has five.
constexpr UINT16 kFanPointCapacity = 11;
constexpr INT32 kFanCurvePoints = 5;

/// Degrees Celsius at x.
INT32 FanTemperatureAt(INT32 X);
/// The x of a temperature.
INT32 FanXOfTemperature(INT32 Temperature);
/// Duty in percent at y.
INT32 FanDutyAt(INT32 Y);

/// A point's listener: its update keeps the dragged point within its neighbours.
class CFanPointListener : public CDeferredUpdate {
public:
  ORN_GUI_POOL_DELETE
  /// Horizontal (x changes) or vertical (y changes).
  CFanPointListener(CFanPointLayout *Layout, BOOLEAN Vertical)
      : mLayout(Layout), mVertical(Vertical) {}
  void Update() override;

private:
  CFanPointLayout *mLayout;
  BOOLEAN mVertical;
};

/**
  The layout of the chart's plot: it arranges nothing; it turns every point
  panel added to the plot into a draggable point and keeps the dragged one
  between its neighbours.
**/
class CFanPointLayout : public CLayout {
public:
  void Arrange(CElement *Element) override { (void)Element; }
  /// A point panel added to the plot (see ArmPoint), appended while there is room; hidden.
  void ChildAdded(CElement *Element, CElement *Child) override;
  /// The point leaves the list and gives up its drag and listeners.
  void ChildRemoved(CElement *Element, CElement *Child) override;
  void SetMarginX(INT32 Value) override { values[0] = Value; }
  void SetMarginY(INT32 Value) override { values[1] = Value; }
  void SetSpacingX(INT32 Value) override { values[2] = Value; }
  void SetSpacingY(INT32 Value) override { values[3] = Value; }

  /// The point's widget (a panel) drags its element on both axes.
  void ArmPoint(CElement *Point);
  /// The index of Point in the list; -1 when it is not there.
  INT32 IndexOf(const CElement *Point) const;
  /// The dragged point (the plot's last child, brought to front by its press) and its index.
  CElement *DraggedPoint(INT32 *Index) const;
  /// Keeps the dragged point between its neighbours' temperatures (5 degrees apart).
  void ConstrainHorizontally();
  /// Keeps the duty rising from left to right, within the plot and the hidden end points.
  void ConstrainVertically();
  /// The dragged point's temperature and duty on the tip, while it is dragged.
  void ShowTip(CElement *Point);

  CElement *plot = nullptr;
  INT32 values[4] = {};
  CElement *points[kFanPointCapacity] = {};
  CFanPointListener *listeners[kFanPointCapacity][2] = {};
  UINT16 pointCount = 0;
  BOOLEAN manual = TRUE;
  /// The next paint of the chart saves the points; the fan page sets it.
  BOOLEAN saveRequest = FALSE;

private:
  void MoveToTemperature(CElement *Point, INT32 Temperature);
  void RepaintChart();
};

class CFanCurveChart : public CControl {
public:
  ORN_GUI_POOL_DELETE
  /// The plot under the inner element with a new point layout; mode 3.
  explicit CFanCurveChart(CElement *Parent);
  ~CFanCurveChart() override;

  /// The frame, a save the fan page asked for, then the curves of the mode.
  void Paint(SkCanvas *Canvas) override;
  /// A point was let go: the tip goes, modified is set, event 9 to the owner.
  void OnLeftUp(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  /// Every code goes on to the nearest widget above.
  void OnEvent(UINT32 Code) override;
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  /// The plot covers the inner element, so that the points stay within it.
  void OnWidthChanged() override;
  void OnHeightChanged() override;

  /**
    A point panel of Width x Height at (X, Y) on the plot, draggable and hidden
    until a mode shows it.

    @return The point's element; NULL when the pool is exhausted.
  **/
  CElement *AddPoint(INT32 X, INT32 Y, INT32 Width, INT32 Height);
  /// Hides every point; in mode 3 shows the inner ones again and lets them be dragged.
  void SetMode(INT32 Mode);
  /// The x of every point, then every y (Points has room for 2 x 5).
  void GetPoints(INT32 Points[2 * kFanCurvePoints]) const;
  /// The points into the manual table, the stop flag and value back into the block.
  void SavePoints();
  /// In mode 3, the points back to the manual table (then saved).
  void RestorePoints();

  CElement *plot = nullptr;
  CFanPointLayout *pointLayout = nullptr;
  INT32 offsetX = 0;
  INT32 offsetY = 0;
  INT32 value362 = 0;
  INT32 value363 = 0;
  UINT8 curveBlock[LINE_CHART_CURVE_SIZE] = {};
  INT32 mode = kFanModeManual;
  BOOLEAN fanStopFlag = FALSE;
  INT32 blockValue8 = 0;
  UINT8 blockValue0[4] = {};
  BOOLEAN modified = FALSE;

private:
  void DrawCurve(SkCanvas *Canvas, const SkPoint Points[8], UINT32 Colour);
  void ManualVertices(const INT32 Xs[5], const INT32 Ys[5], SkPoint Points[8]) const;
};
