/** @file
  Lines: the line widget that paints a hairline, a solid band or a fading
  band in its element's foreground colour, the separator control that keeps
  one centred in itself, and the progress bar's filled share.
**/
#pragma once

#include "gfx/SkRect.h"
#include "gui/controls/Control.h"

/// Line styles; 2, 3 and any other value draw nothing.
enum : UINT32 {
  LINE_STYLE_HAIRLINE = 0,
  LINE_STYLE_BAND = 1,
  LINE_STYLE_FADE_LEFT = 4,
  LINE_STYLE_FADE_RIGHT = 5,
  LINE_STYLE_FADE_ENDS = 6,
};

/// A plain widget whose element is the line itself.
class CLineWidget : public CWidget {
public:
  ORN_GUI_POOL_DELETE
  /// A line of Style and Orientation (0 horizontal) on a new element under Parent.
  CLineWidget(CElement *Parent, UINT32 Style, UINT32 Orientation);
  void Paint(SkCanvas *Canvas) override;

  UINT32 style;
  UINT32 orientation;
};

/// A horizontal 2-pixel line centred in the control.
class CSeparator : public CControl {
public:
  ORN_GUI_POOL_DELETE
  explicit CSeparator(CElement *Parent);
  /// After the base ids the line takes colour 305, or opaque white when it is 0.
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  void OnWidthChanged() override;
  void OnHeightChanged() override;
  void OnXChanged() override;
  void OnYChanged() override;

  CLineWidget *line = nullptr;

private:
  void PlaceLine();
};

/// A 32-bit value shown as a filled share of the bar's width.
class CProgressBar : public CControl {
public:
  ORN_GUI_POOL_DELETE
  explicit CProgressBar(CElement *Parent);
  void OnWidthChanged() override;
  void OnHeightChanged() override;
  /// The base ids, then a non-zero normal background becomes the fill's.
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  /// Value's first u32 out of Maximum (0 counts as 100), filled over the bar, clamped to it.
  void SetValue(VOID *Value, UINT32 Maximum) override;
  /// The base's; disabled shows the disabled background on the fill.
  void SetState(UINT32 State) override;
  CElement *GetChildHost() override { return mElement; }

  CElement *fill = nullptr;
};

/// Bytes of a line chart's settings and curve block.
#define LINE_CHART_SETTINGS_SIZE 16
#define LINE_CHART_CURVE_SIZE 224

/// A scrolling history of 16-bit samples over a background image, or a five-point curve.
class CLineChart : public CControl {
public:
  ORN_GUI_POOL_DELETE
  explicit CLineChart(CElement *Parent);
  ~CLineChart() override;

  /// The frame, then the samples or the curve.
  void Paint(SkCanvas *Canvas) override;
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  void SetState(UINT32 State) override;

  /// The full-scale sample value of the settings; 0 draws no samples.
  UINT16 FullScale() const;
  /// Point Index of the history: (i, h - h x sample / full scale).
  SkPoint SamplePoint(UINT64 Index) const;
  /**
    The eight points of the curve of the block's mode into Points.

    @return 8; 0 for a mode outside 0-4.
  **/
  INT32 CurvePoints(SkPoint Points[8]) const;

  UINT16 *samples = nullptr;
  UINT64 sampleCount = 0;
  UINT8 chartSettings[LINE_CHART_SETTINGS_SIZE] = {};
  UINT8 curveBlock[LINE_CHART_CURVE_SIZE] = {};
  INT32 curveOffsetX = 0;
  INT32 curveOffsetY = 0;
  UINT32 curveColour = 0xfff2b700;

private:
  void PaintSamples(SkCanvas *Canvas);
  void PaintCurve(SkCanvas *Canvas);
};

/// Where each curve mode's five x and then five y values (int32) start in a curve block.
extern const UINT32 gCurveTableAt[5];

/// Copies Size bytes from the pointer a property holds; a record too short for one is skipped.
VOID PropertyCopyFromPointer(const PROPERTY_RECORD *Record, UINT8 *Into, UINTN Size);

/// The five x and five y values of Mode's table (0-4) in a curve block.
VOID ReadCurveTable(const UINT8 *Block, INT32 Mode, INT32 Xs[5], INT32 Ys[5]);

/**
  The eight vertices a curve is drawn through: the bottom left of the inner
  area, the left edge at the first point's height, the five points, and the
  right edge at the last point's height, each moved by the offsets.
**/
VOID CurveVertices(const INT32 Xs[5], const INT32 Ys[5], INT32 OffsetX, INT32 OffsetY,
                   INT32 InnerHeight, INT32 Width, SkPoint Points[8]);

/**
  The fill width of a bar of Width pixels showing Value out of Maximum (0
  counts as 100): (W - 2) x (v x 100 / max) / 100 in 64 bits, clamped to W - 2.
**/
INT32 ProgressFillWidth(INT32 Width, UINT32 Value, UINT32 Maximum);
