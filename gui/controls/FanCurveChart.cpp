// The points are panels that drag themselves; the plot's layout watches
// their x and y through deferred listeners and puts the dragged point back
// within its neighbours once the drag moved it. A point is moved only when
// its place really changes, since every move notifies the listeners again:
// the constraints settle after one round. The chart never saves its points
// by itself: the fan page asks for a save (saveRequest) or calls SavePoints.
#include "gui/controls/FanCurveChart.h"

#include "engine/SupportLib.h"
#include "gfx/SkCanvas.h"
#include "gfx/SkPath.h"
#include "gui/core/Element.h"
#include "gui/render/Compositor.h"
#include "gui/render/FrameBuffer.h"
#include "gui/controls/TextControl.h"
#include "gui/text/Label.h"

namespace {

// In degrees, not pixels: it is added to and subtracted from temperatures before they are turned
// back into an x.
constexpr INT32 kNeighbourGap = 5;
constexpr UINT32 kSavedCurveColour = 0xffcccccc;
constexpr UINT32 kLiveCurveColour = 0xffff0000;
constexpr UINT32 kModeCurveColour = 0xfff2b700;
constexpr INT32 kTipWidth = 140;
constexpr INT32 kTipHeight = 25;
constexpr INT32 kTipRoomX = 115;
// The tip's drop below the pointer plus its height: 32 + 25.
constexpr INT32 kTipRoomY = 57;
constexpr INT32 kTipBelowPointer = 32;
// Byte offsets into curveBlock, used both when property 361 is unpacked and when SavePoints packs
// the block again.
constexpr UINTN kBlockStopFlag = 13;
constexpr UINTN kBlockValue8 = 8;

// The nearest element at or above Element that has a widget.
CElement *WidgetElementFrom(CElement *Element) {
  while (Element != nullptr && Element->GetWidget() == nullptr) {
    Element = Element->GetParent();
  }
  return Element;
}

// Skipping an equal value is what ends the rounds of constraints: a SetY that changes nothing is
// not made, so it cannot notify the listeners again.
VOID SetYIfChanged(CElement *Element, INT32 Y) {
  if (Element->GetY() != Y) {
    Element->SetY(Y);
  }
}

} // namespace

// Adding 0.5 before the cast rounds a non-negative result to the nearest degree. On a chart 400
// wide, x 103 is 25.75, which becomes 26.
INT32 FanTemperatureAt(INT32 X) {
  return (INT32)((float)X * 100.0f / (float)kFanChartWidth + 0.5f);
}

INT32 FanXOfTemperature(INT32 Temperature) {
  return (INT32)((float)Temperature * (float)kFanChartWidth / 100.0f + 0.5f);
}

// Y grows downwards while duty grows upwards, hence the subtraction: y 0 is 100 % and y equal to
// kFanChartHeight is 0 %.
INT32 FanDutyAt(INT32 Y) {
  return (INT32)((float)(kFanChartHeight - Y) * 100.0f / (float)kFanChartHeight + 0.5f);
}

// ---- the point layout ---------------------------------------------------------------

void CFanPointListener::Update() {
  if (mVertical) {
    mLayout->ConstrainVertically();
  } else {
    mLayout->ConstrainHorizontally();
  }
}

// Prepares a new child of the plot and enters it in points with one listener for each axis. The
// index is the order of adding, and the constraints, GetPoints and the curve tables all go by it,
// so points must be added from left to right.
void CFanPointLayout::ChildAdded(CElement *Element, CElement *Child) {
  if (Child == nullptr) {
    return;
  }
  Child->SetAcceptsPointer(TRUE);
  Child->SetSuppressParentRelayout(TRUE);
  Child->SetId(0);
  plot = Element;
  // A child may arrive before its widget is attached; AddPoint arms the point again once the panel
  // is complete.
  if (Child->GetWidget() != nullptr) {
    ArmPoint(Child);
  }
  // A point past the list's room is not watched: no constraint could find it.
  if (pointCount < kFanPointCapacity && IndexOf(Child) < 0) {
    CFanPointListener *X = PoolNew<CFanPointListener>(this, FALSE);
    CFanPointListener *Y = PoolNew<CFanPointListener>(this, TRUE);
    // A point is listed only with both listeners attached. If the second cannot be added, the
    // first is taken off again, so no point is constrained on one axis alone.
    BOOLEAN Watched = X != nullptr && Y != nullptr &&
                      Child->AddListener(X, ELEMENT_NOTIFY_X) != nullptr &&
                      Child->AddListener(Y, ELEMENT_NOTIFY_Y) != nullptr;
    if (Watched) {
      listeners[pointCount][0] = X;
      listeners[pointCount][1] = Y;
      points[pointCount++] = Child;
    } else if (X != nullptr) {
      Child->RemoveListener(X);
    }
    // The point's element holds the listeners now (or none of them).
    if (X != nullptr) {
      X->Release();
    }
    if (Y != nullptr) {
      Y->Release();
    }
  }
  // Points start hidden; SetMode shows the inner ones and so has to run after the points were
  // added.
  Child->SetVisible(FALSE);
}

void CFanPointLayout::ArmPoint(CElement *Point) {
  CPanel *Panel = PanelOf(Point);
  if (Panel == nullptr) {
    return;
  }
  Panel->dragToMove = 1;
  Point->SetAcceptsPointer(TRUE);
  Panel->dragTracker.mode = DRAG_MODE_BOTH;
}

void CFanPointLayout::ChildRemoved(CElement *Element, CElement *Child) {
  (void)Element;
  if (Child == nullptr) {
    return;
  }
  Child->SetAcceptsPointer(FALSE);
  Child->SetSuppressParentRelayout(FALSE);
  if (CPanel *Panel = PanelOf(Child)) {
    Panel->dragToMove = 0;
    // The panel may still need the pointer for its own drag listener or kinetic scrolling, so the
    // flag cleared above is set again in those cases.
    Child->SetAcceptsPointer(Panel->dragListenerOn || Panel->kineticScrollOn);
  }
  INT32 Index = IndexOf(Child);
  if (Index < 0) {
    return;
  }
  // The listeners come off before the lists close up, since the shift overwrites their entries.
  // Removing index 1 of 5 moves points 2, 3 and 4 to 1, 2 and 3, and slot 4 is cleared.
  Child->RemoveListener(listeners[Index][0]);
  Child->RemoveListener(listeners[Index][1]);
  for (INT32 At = Index; At + 1 < (INT32)pointCount; ++At) {
    points[At] = points[At + 1];
    listeners[At][0] = listeners[At + 1][0];
    listeners[At][1] = listeners[At + 1][1];
  }
  --pointCount;
  points[pointCount] = nullptr;
  listeners[pointCount][0] = listeners[pointCount][1] = nullptr;
}

INT32 CFanPointLayout::IndexOf(const CElement *Point) const {
  for (INT32 Index = 0; Index < (INT32)pointCount; ++Index) {
    if (points[Index] == Point) {
      return Index;
    }
  }
  return -1;
}

// Takes the plot's last child, the one on top, as the point being dragged. The constraints thus
// depend on the dragged panel being brought to the front. A child that is not in points gives null
// and index -1.
CElement *CFanPointLayout::DraggedPoint(INT32 *Index) const {
  CElement *Point = plot != nullptr ? plot->GetLastChild() : nullptr;
  *Index = IndexOf(Point);
  return *Index >= 0 ? Point : nullptr;
}

void CFanPointLayout::MoveToTemperature(CElement *Point, INT32 Temperature) {
  INT32 X = FanXOfTemperature(Temperature);
  if (Point->GetX() != X) {
    Point->SetX(X);
  }
}

void CFanPointLayout::RepaintChart() {
  // The curves are drawn by the chart's Paint, not by the plot, which is a plain element without a
  // widget of its own; the climb finds the element to repaint.
  if (CElement *Chart = WidgetElementFrom(plot)) {
    Chart->Invalidate();
  }
}

// Keeps the dragged point between its neighbours in temperature. Only points 1 to 3 are held; the
// first and last serve as limits. Each branch also checks that the right-hand neighbour exists
// before reading it.
void CFanPointLayout::ConstrainHorizontally() {
  INT32 I;
  CElement *Q = manual ? DraggedPoint(&I) : nullptr;
  if (Q == nullptr) {
    return;
  }
  auto T = [](INT32 X) { return FanTemperatureAt(X); };
  auto Right = [](const CElement *P) { return P->GetX() + P->GetWidth(); };
  INT32 Count = (INT32)pointCount;
  if (I == 1 && Count > 2) {
    // On the side of an end point the limit is that point's own x, without a gap, so point 1 may
    // sit right at point 0. Point 3 is treated the same way towards point 4.
    if (Q->GetX() < points[0]->GetX()) {
      MoveToTemperature(Q, T(points[0]->GetX()));
    } else if (T(points[2]->GetX()) <= T(Right(Q))) {
      MoveToTemperature(Q, T(points[2]->GetX()) - kNeighbourGap);
    }
  } else if (I == 2 && Count > 3) {
    // Here the left neighbour's right edge counts. If point 1 stands at 40 degrees and its edge
    // reaches 42, a drag to 41 is put at 45.
    if (T(Q->GetX()) <= T(Right(points[1]))) {
      MoveToTemperature(Q, T(points[1]->GetX()) + kNeighbourGap);
    } else if (T(points[3]->GetX()) <= T(Right(Q))) {
      MoveToTemperature(Q, T(points[3]->GetX()) - kNeighbourGap);
    }
  } else if (I == 3 && Count > 4) {
    if (T(Q->GetX()) <= T(Right(points[2]))) {
      MoveToTemperature(Q, T(points[2]->GetX()) + kNeighbourGap);
    } else if (points[4]->GetX() < Q->GetX()) {
      MoveToTemperature(Q, T(points[4]->GetX()));
    }
  }
  RepaintChart();
  ShowTip(Q);
}

// Keeps the dragged point inside the plot and the duty from falling towards higher temperatures.
// Since y grows downwards, earlier points need a y at or below the dragged one on the screen,
// later points at or above it. Visible neighbours are pushed along, while hidden end points do not
// move and limit the drag instead.
void CFanPointLayout::ConstrainVertically() {
  INT32 I;
  CElement *Q = manual ? DraggedPoint(&I) : nullptr;
  if (Q == nullptr) {
    return;
  }
  INT32 Top = plot->GetY();
  INT32 Bottom = plot->GetY() + plot->GetHeight() - Q->GetHeight();
  SetYIfChanged(Q, Q->GetY() > Bottom ? Bottom : Q->GetY());
  // The top limit comes second and so wins if the plot is lower than the point is tall.
  SetYIfChanged(Q, Q->GetY() < Top ? Top : Q->GetY());
  INT32 Count = (INT32)pointCount;
  if (I > 0) {
    INT32 M = Q->GetY();
    // A hidden first point sets the lowest duty: with its y at 200, a point dragged to 220 returns
    // to 200.
    if (!points[0]->GetVisible() && points[0]->GetY() < M) {
      M = points[0]->GetY();
      SetYIfChanged(Q, M);
    }
    // Earlier points that would now lie higher are pulled down to the same y. With point 1 at y
    // 100, dragging point 2 to 120 takes point 1 to 120 as well. The walk ends at the first point
    // that is hidden or already in order.
    for (INT32 At = I - 1; At >= 0 && points[At]->GetVisible() && points[At]->GetY() < M; --At) {
      points[At]->SetY(M);
    }
  }
  if (I + 1 < Count) {
    INT32 M = Q->GetY();
    CElement *Last = points[Count - 1];
    // The hidden last point sets the highest duty: the dragged point cannot rise above it. Only
    // after this limit is applied are later points lifted to M.
    if (!Last->GetVisible() && M < Last->GetY()) {
      M = Last->GetY();
      SetYIfChanged(Q, M);
    }
    for (INT32 At = I + 1; At < Count && points[At]->GetVisible() && points[At]->GetY() > M; ++At) {
      points[At]->SetY(M);
    }
  }
  RepaintChart();
  ShowTip(Q);
}

void CFanPointLayout::ShowTip(CElement *Point) {
  CPanel *Panel = PanelOf(Point);
  CScreenCompositor *Compositor = CScreenCompositor::Existing();
  CDesktop *Desktop = CDesktop::GetInstance();
  // Without an active drag no tip appears, so points moved by code, as in RestorePoints, stay
  // silent.
  if (Panel == nullptr || !Panel->dragTracker.active || Compositor == nullptr ||
      Compositor->cursor == nullptr || Compositor->tip == nullptr || Desktop == nullptr) {
    return;
  }
  INT32 A = Compositor->cursor->GetScreenX();
  INT32 B = Compositor->cursor->GetScreenY();
  // Too near the right or bottom edge the tip is neither moved nor given new text; one already
  // shown stays as it was. On a screen 1024 wide this starts at pointer x 909.
  if (A + kTipRoomX >= Desktop->mScreenWidth || B + kTipRoomY >= Desktop->mScreenHeight) {
    return;
  }
  CElement *Tip = Compositor->tip;
  Tip->SetX(A);
  Tip->SetY(B + kTipBelowPointer);
  Tip->SetWidth(kTipWidth);
  Tip->SetHeight(kTipHeight);
  Tip->SetVisible(TRUE);
  Tip->BringToFront();
  // Two numbers of 11 characters each, the longest an INT32 can have, bring the text to 56
  // characters with its terminator.
  CHAR16 Text[64];
  WideFormat(Text, u"Temperature: %d\u00B0C\nFan Power Duty: %d%%", FanTemperatureAt(Point->GetX()),
             FanDutyAt(Point->GetY()));
  // The desktop's tip box is the tip element's widget.
  if (Desktop->mTipBox != nullptr && Desktop->mTipBox->GetElement() == Tip) {
    (void)static_cast<CTipBox *>(Desktop->mTipBox)->SetText(Text);
  }
}

// ---- the chart ----------------------------------------------------------------------

CFanCurveChart::CFanCurveChart(CElement *Parent) : CControl(Parent) {
  if (mInner == nullptr) {
    return;
  }
  plot = PoolNew<CElement>(mInner);
  pointLayout = PoolNew<CFanPointLayout>();
  if (plot != nullptr && pointLayout != nullptr) {
    plot->SetLayout(pointLayout);
  }
}

CFanCurveChart::~CFanCurveChart() {
  // The plot holds the layout too; this reference kept it alive for its points.
  if (pointLayout != nullptr) {
    pointLayout->Release();
    pointLayout = nullptr;
  }
}

void CFanCurveChart::OnWidthChanged() {
  CControl::OnWidthChanged();
  if (plot != nullptr && mInner != nullptr) {
    plot->SetWidth(mInner->GetWidth());
  }
}

void CFanCurveChart::OnHeightChanged() {
  CControl::OnHeightChanged();
  if (plot != nullptr && mInner != nullptr) {
    plot->SetHeight(mInner->GetHeight());
  }
}

CElement *CFanCurveChart::AddPoint(INT32 X, INT32 Y, INT32 Width, INT32 Height) {
  if (plot == nullptr || pointLayout == nullptr) {
    return nullptr;
  }
  CPanel *Point = PoolNew<CPanel>(plot);
  if (Point == nullptr) {
    return nullptr;
  }
  // Gives back the creation reference at once. Point is still used below, so the element under the
  // plot has to be what keeps the panel alive.
  Point->Release();
  CElement *Element = Point->GetElement();
  if (Element == nullptr) {
    return nullptr;
  }
  pointLayout->ArmPoint(Element);
  Element->SetWidth(Width);
  Element->SetHeight(Height);
  Element->SetX(X);
  Element->SetY(Y);
  return Element;
}

void CFanCurveChart::ApplyProperties(const PROPERTY_RECORD *List) {
  CControl::ApplyProperties(List);
  for (const PROPERTY_RECORD *Record = List; Record != nullptr; Record = Record->Next) {
    INT32 Value = (INT32)PropertyU32(Record);
    switch (Record->Id) {
    case 361:
      // Unpacks the saved curves and settings but does not move the points; RestorePoints does
      // that from the block in manual mode.
      PropertyCopyFromPointer(Record, curveBlock, sizeof(curveBlock));
      fanStopFlag = curveBlock[kBlockStopFlag] != 0;
      CopyMem(&blockValue8, &curveBlock[kBlockValue8], sizeof(blockValue8));
      CopyMem(blockValue0, curveBlock, sizeof(blockValue0));
      break;
    case 362:
      value362 = Value;
      break;
    case 363:
      value363 = Value;
      break;
    case 364:
      offsetX = Value;
      break;
    case 365:
      offsetY = Value;
      break;
    default:
      break;
    }
  }
  if (pointLayout != nullptr) {
    ApplyLayoutSpacing(pointLayout);
  }
}

void CFanCurveChart::SetMode(INT32 Mode) {
  mode = Mode;
  if (pointLayout == nullptr) {
    return;
  }
  INT32 Count = (INT32)pointLayout->pointCount;
  for (INT32 Index = 0; Index < Count; ++Index) {
    // The first and last points stay hidden in manual mode too, and ConstrainVertically relies on
    // this to treat them as fixed limits. Of five points, 1, 2 and 3 can be dragged.
    BOOLEAN Inner = Index > 0 && Index + 1 < Count;
    pointLayout->points[Index]->SetVisible(Mode == kFanModeManual && Inner);
  }
  pointLayout->manual = Mode == kFanModeManual;
  if (mElement != nullptr) {
    mElement->Invalidate();
  }
}

// Fills all x values first and then all y values: point 2 is at [2] and [kFanCurvePoints + 2]. A
// point that does not exist reads as 0, 0.
void CFanCurveChart::GetPoints(INT32 Points[2 * kFanCurvePoints]) const {
  for (INT32 Index = 0; Index < kFanCurvePoints; ++Index) {
    CElement *Point = pointLayout != nullptr && Index < (INT32)pointLayout->pointCount
                          ? pointLayout->points[Index]
                          : nullptr;
    Points[Index] = Point != nullptr ? Point->GetX() : 0;
    Points[kFanCurvePoints + Index] = Point != nullptr ? Point->GetY() : 0;
  }
}

// Writes the live points to the manual table of curveBlock, the chart's own copy, whatever the
// mode is. The x-then-y order of GetPoints is copied unchanged as the table's layout. The modified
// mark is cleared only in manual mode.
void CFanCurveChart::SavePoints() {
  INT32 Points[2 * kFanCurvePoints];
  GetPoints(Points);
  CopyMem(&curveBlock[gCurveTableAt[kFanModeManual]], Points, sizeof(Points));
  curveBlock[kBlockStopFlag] = fanStopFlag ? 1 : 0;
  CopyMem(&curveBlock[kBlockValue8], &blockValue8, sizeof(blockValue8));
  if (mode == kFanModeManual) {
    modified = FALSE;
  }
}

void CFanCurveChart::RestorePoints() {
  if (mode != kFanModeManual || pointLayout == nullptr) {
    return;
  }
  INT32 Xs[5], Ys[5];
  ReadCurveTable(curveBlock, kFanModeManual, Xs, Ys);
  for (INT32 Index = 0; Index < kFanCurvePoints && Index < (INT32)pointLayout->pointCount;
       ++Index) {
    pointLayout->points[Index]->SetX(Xs[Index]);
    pointLayout->points[Index]->SetY(Ys[Index]);
  }
  // Clears the modified mark, the mode being manual here. Only the places were restored:
  // fanStopFlag keeps its present value, and this call writes it to the block.
  SavePoints();
}

void CFanCurveChart::OnLeftUp(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons, (void)Target;
  if (CElement *Chart = WidgetElementFrom(plot)) {
    Chart->Invalidate();
  }
  CScreenCompositor *Compositor = CScreenCompositor::Existing();
  if (Compositor != nullptr && Compositor->tip != nullptr) {
    CElement *Tip = Compositor->tip;
    Tip->SetX(0);
    Tip->SetY(0);
    Tip->SetWidth(0);
    Tip->SetHeight(0);
    Tip->SetVisible(FALSE);
    Tip->SendToBack();
    Tip->Invalidate();
  }
  // Set before the callback runs, so that a callback which saves the points can clear it again.
  modified = TRUE;
  if (mCallback != nullptr && mContext != nullptr) {
    CONTROL_EVENT_RECORD Event = {CONTROL_EVENT_ACTIVATED};
    mCallback(mContext, &Event, nullptr);
  }
}

void CFanCurveChart::OnEvent(UINT32 Code) {
  if (mElement != nullptr) {
    mElement->SendEventToAncestor(Code);
  }
}

// The manual curve through (x, y) of points 0 to 4: it starts at the bottom
// left, rises at the left edge to point 1's height (or, with the fan stop,
// runs flat at 0 % to point 1), then goes through points 1 to 4.
void CFanCurveChart::ManualVertices(const INT32 Xs[5], const INT32 Ys[5], SkPoint Points[8]) const {
  INT32 InnerHeight = mInner != nullptr ? mInner->GetHeight() : 0;
  INT32 Width = mElement != nullptr ? mElement->GetWidth() : 0;
  // Point 1 stands in for point 0 as well, which gives the vertical rise at the left edge. The
  // stored place of point 0 therefore does not affect the drawn curve.
  INT32 Through[5] = {Xs[1], Xs[1], Xs[2], Xs[3], Xs[4]};
  INT32 Heights[5] = {Ys[1], Ys[1], Ys[2], Ys[3], Ys[4]};
  CurveVertices(Through, Heights, offsetX, offsetY, InnerHeight, Width, Points);
  // Has to follow CurveVertices, which fills the array. The second vertex moves to the bottom line
  // directly below point 1, so the rise happens there rather than at the left edge.
  if (fanStopFlag) {
    Points[1] = SkPoint::Make((SkScalar)(Xs[1] + offsetX), (SkScalar)(InnerHeight - offsetY));
  }
}

// Joins the eight vertices with seven straight segments as an open line, 2 wide.
void CFanCurveChart::DrawCurve(SkCanvas *Canvas, const SkPoint Points[8], UINT32 Colour) {
  SkPath Path;
  Path.moveTo(Points[0].fX, Points[0].fY);
  for (INT32 Index = 1; Index < 8; ++Index) {
    Path.lineTo(Points[Index].fX, Points[Index].fY);
  }
  SkPaint Paint;
  Paint.setAntiAlias(true);
  Paint.setStyle(SkPaint::kStroke_Style);
  Paint.setStrokeWidth(2);
  Paint.setColor(Colour);
  Canvas->drawPath(Path, Paint);
}

void CFanCurveChart::Paint(SkCanvas *Canvas) {
  PaintFrame(Canvas);
  if (pointLayout == nullptr || mElement == nullptr) {
    return;
  }
  // Handled before drawing, so the saved curve painted below already holds the new points.
  if (pointLayout->saveRequest) {
    pointLayout->saveRequest = FALSE;
    SavePoints();
  }
  if (pointLayout->pointCount == 0) {
    return;
  }
  SkPoint Points[8];
  INT32 Xs[5], Ys[5];
  if (mode != kFanModeManual) {
    // The mode selects the table to read, so a value outside 0 to 4 draws no curve.
    if (mode < 0 || mode > 4) {
      return;
    }
    ReadCurveTable(curveBlock, mode, Xs, Ys);
    CurveVertices(Xs, Ys, offsetX, offsetY, mInner != nullptr ? mInner->GetHeight() : 0,
                  mElement->GetWidth(), Points);
    DrawCurve(Canvas, Points, kModeCurveColour);
    return;
  }
  // The saved curve goes first and the live one over it: the grey line shows only where the points
  // differ from what was saved.
  ReadCurveTable(curveBlock, kFanModeManual, Xs, Ys);
  ManualVertices(Xs, Ys, Points);
  DrawCurve(Canvas, Points, kSavedCurveColour);
  INT32 Live[2 * kFanCurvePoints];
  GetPoints(Live);
  ManualVertices(Live, Live + kFanCurvePoints, Points);
  DrawCurve(Canvas, Points, kLiveCurveColour);
}
