/*
 * Draws lines, a separator, a progress fill and a small chart straight onto a canvas or through
 * child elements. The separator and the progress bar keep a child inside their inner element and
 * size it again from their size callbacks, while the line widget and the chart paint themselves. A
 * chart gets its sample buffer, settings and curve block from a property list. Its Paint then
 * picks samples or curve from the first settings byte. The geometry sits in free functions that
 * work on plain numbers, so the controls only gather sizes and pass them on.
 */
#include "gui/controls/Line.h"

#include "gfx/SkCanvas.h"
#include "gfx/SkGradientShader.h"
#include "gfx/SkPath.h"
#include "gui/core/Element.h"
#include "gui/resource/ImageCache.h"

namespace {
constexpr INT32 kSeparatorLineHeight = 2;
constexpr UINT32 kProgressFillColour = 0xfff08040;
constexpr UINT16 kChartBackgroundImage = 1838;
constexpr UINT32 kSampleLineColour = 0x77ffffff;
} // namespace

// Byte offsets indexed by mode, not in ascending order. Each table takes 40 bytes, five x and then
// five y values, so the furthest one, at 176, ends at 216 and fits the 224-byte block.
const UINT32 gCurveTableAt[5] = {16, 96, 56, 176, 136};

// The record's value is an address and not the data itself, so Size bytes must be readable there.
// A null address leaves Into as it was.
VOID PropertyCopyFromPointer(const PROPERTY_RECORD *Record, UINT8 *Into, UINTN Size) {
  const VOID *From = nullptr;
  if (Record->Length < sizeof(From)) {
    return;
  }
  CopyMem(&From, PropertyValue(Record), sizeof(From));
  if (From != nullptr) {
    CopyMem(Into, From, Size);
  }
}

// Mode is not checked here; CurvePoints rejects values outside 0-4 before it calls. Mode 1, for
// example, reads x from byte 96 and y from byte 116.
VOID ReadCurveTable(const UINT8 *Block, INT32 Mode, INT32 Xs[5], INT32 Ys[5]) {
  CopyMem(Xs, &Block[gCurveTableAt[Mode]], 5 * sizeof(INT32));
  CopyMem(Ys, &Block[gCurveTableAt[Mode] + 5 * sizeof(INT32)], 5 * sizeof(INT32));
}

VOID CurveVertices(const INT32 Xs[5], const INT32 Ys[5], INT32 OffsetX, INT32 OffsetY,
                   INT32 InnerHeight, INT32 Width, SkPoint Points[8]) {
  // OffsetY lifts this vertex from the bottom but moves the others down: with an inner height of
  // 100 and an offset of 10 it lies at y 90, while a curve value of 30 lands at 40.
  Points[0] = SkPoint::Make((SkScalar)OffsetX, (SkScalar)(InnerHeight - OffsetY));
  Points[1] = SkPoint::Make((SkScalar)OffsetX, (SkScalar)(Ys[0] + OffsetY));
  for (INT32 Index = 0; Index < 5; ++Index) {
    Points[2 + Index] =
        SkPoint::Make((SkScalar)(Xs[Index] + OffsetX), (SkScalar)(Ys[Index] + OffsetY));
  }
  Points[7] = SkPoint::Make((SkScalar)(Width - OffsetX), (SkScalar)(Ys[4] + OffsetY));
}

CLineWidget::CLineWidget(CElement *Parent, UINT32 Style, UINT32 Orientation)
    : style(Style), orientation(Orientation) {
  CElement *Element = PoolNew<CElement>(Parent);
  if (Element != nullptr) {
    Element->SetWidget(this);
    Element->SetHasContent(TRUE);
  }
}

void CLineWidget::Paint(SkCanvas *Canvas) {
  if (mElement == nullptr) {
    return;
  }
  INT32 W = mElement->GetWidth();
  INT32 H = mElement->GetHeight();
  UINT32 C = mElement->GetForegroundColour();
  SkPaint Paint;
  Paint.setColor(C);
  BOOLEAN Horizontal = orientation == 0;
  if (style == LINE_STYLE_HAIRLINE) {
    if (Horizontal) {
      // H - 1 is the last pixel row, so the hairline lies along the bottom edge; the vertical one
      // lies along the right edge.
      Canvas->drawLine(0, (SkScalar)(H - 1), (SkScalar)W, (SkScalar)(H - 1), Paint);
    } else {
      Canvas->drawLine((SkScalar)(W - 1), 0, (SkScalar)(W - 1), (SkScalar)H, Paint);
    }
    return;
  }
  if (style != LINE_STYLE_BAND && style != LINE_STYLE_FADE_LEFT && style != LINE_STYLE_FADE_RIGHT &&
      style != LINE_STYLE_FADE_ENDS) {
    return;
  }
  // A band is one stroke as thick as the element, drawn along its middle: a height of 20 gives a
  // 20-pixel stroke centred on y 10.
  INT32 Thickness = Horizontal ? H : W;
  if (Thickness >= 0) {
    Paint.setStrokeWidth((SkScalar)Thickness);
  }
  // The fade always runs along the width, whatever the orientation.
  SkScalar HalfH = (SkScalar)(H / 2);
  SkPoint Centre = {0, HalfH};
  SkScalar Radius = 0;
  // The first colour is at the gradient's centre, the second at its radius. Zero alpha in the
  // second makes the band vanish there.
  SkColor Colours[2] = {C, 0};
  if (style == LINE_STYLE_FADE_LEFT) {
    // The centre on the right edge gives full colour at x = W and fades towards x = 0.
    Centre = {(SkScalar)W, HalfH};
    Radius = (SkScalar)W;
  } else if (style == LINE_STYLE_FADE_RIGHT) {
    Radius = (SkScalar)W;
    // Keeps the colour and clears only its alpha, so 0xff3366cc fades to 0x003366cc instead of to
    // transparent black.
    Colours[1] = C & 0x00ffffff;
  } else if (style == LINE_STYLE_FADE_ENDS) {
    // Full colour in the middle, fading to both sides: a width of 100 puts the centre at 50 with a
    // radius of 50.
    Centre = {(SkScalar)(W / 2), HalfH};
    Radius = (SkScalar)(W / 2);
  }
  // An empty width has no radius to build a gradient from. Without a shader the stroke keeps the
  // plain colour.
  if (style != LINE_STYLE_BAND && Radius > 0) {
    SkShader *Shader = SkGradientShader::CreateRadial(Centre, Radius, Colours, nullptr, 2,
                                                      SkShader::kClamp_TileMode);
    if (Shader != nullptr) {
      Paint.setShader(Shader);
      // The paint holds its own reference, so the one from the creation is dropped here.
      Shader->unref();
    }
  }
  if (Horizontal) {
    Canvas->drawLine(0, HalfH, (SkScalar)W, HalfH, Paint);
  } else {
    Canvas->drawLine((SkScalar)(W / 2), 0, (SkScalar)(W / 2), (SkScalar)H, Paint);
  }
}

// ---- CSeparator ---------------------------------------------------------------------

CSeparator::CSeparator(CElement *Parent) : CControl(Parent) {
  if (mInner == nullptr) {
    return;
  }
  line = PoolNew<CLineWidget>(mInner, (UINT32)LINE_STYLE_BAND, 0u);
  if (line != nullptr) {
    // The line's element keeps the only reference the separator needs.
    line->Release();
    PlaceLine();
  }
}

// Shared by the constructor and the position and size callbacks. The line's top goes to half the
// inner height: a height of 20 puts the two pixel rows at 10 and 11.
void CSeparator::PlaceLine() {
  CElement *Line = line != nullptr ? line->GetElement() : nullptr;
  if (Line == nullptr || mInner == nullptr) {
    return;
  }
  Line->SetX(0);
  Line->SetWidth(mInner->GetWidth());
  Line->SetHeight(kSeparatorLineHeight);
  Line->SetY(mInner->GetHeight() / 2);
}

void CSeparator::ApplyProperties(const PROPERTY_RECORD *List) {
  // The base runs first because the colour is read back from textColours below.
  CControl::ApplyProperties(List);
  CElement *Line = line != nullptr ? line->GetElement() : nullptr;
  if (Line != nullptr) {
    // The list's last 305 is the one applied; a list without one gives white.
    UINT32 Colour = FindProperty(List, 305) != nullptr ? textColours[LOOK_NORMAL] : 0;
    Line->SetForegroundColour(Colour != 0 ? Colour : 0xffffffff);
    Line->Invalidate();
  }
}

void CSeparator::OnWidthChanged() {
  CControl::OnWidthChanged();
  PlaceLine();
}

void CSeparator::OnHeightChanged() {
  CControl::OnHeightChanged();
  PlaceLine();
}

void CSeparator::OnXChanged() {
  PlaceLine();
}

void CSeparator::OnYChanged() {
  PlaceLine();
}

// ---- CProgressBar -------------------------------------------------------------------

INT32 ProgressFillWidth(INT32 Width, UINT32 Value, UINT32 Maximum) {
  if (Maximum == 0) {
    Maximum = 100;
  }
  // One pixel is left free on each side of the fill.
  INT64 Track = (INT64)Width - 2;
  // Also keeps a negative track from becoming a huge value in the unsigned arithmetic below.
  if (Track <= 0) {
    return 0;
  }
  // The percentage is rounded down first, so the fill moves in whole percents: 1 of 3 on a width
  // of 202 gives 33 percent of 200, which is 66 pixels.
  UINT64 Percent = ((UINT64)Value * 100) / Maximum;
  UINT64 Fill = ((UINT64)Track * Percent) / 100;
  // A value above the maximum would overrun the track: 150 of 100 on a track of 200 gives 300 and
  // is cut to 200.
  return Fill > (UINT64)Track ? (INT32)Track : (INT32)Fill;
}

CProgressBar::CProgressBar(CElement *Parent) : CControl(Parent) {
  if (mElement != nullptr) {
    mElement->SetBackgroundColour(0xffffffff);
  }
  if (mInner != nullptr) {
    fill = PoolNew<CElement>(mInner);
    if (fill != nullptr) {
      fill->SetX(1);
      fill->SetY(1);
      fill->SetWidth(2);
      fill->SetVisible(TRUE);
    }
  }
}

void CProgressBar::OnWidthChanged() {
  CControl::OnWidthChanged();
  if (fill != nullptr && mInner != nullptr) {
    fill->SetWidth(mInner->GetWidth() - 1);
  }
}

void CProgressBar::OnHeightChanged() {
  CControl::OnHeightChanged();
  if (fill != nullptr && mInner != nullptr) {
    fill->SetHeight(mInner->GetHeight() - 2);
  }
}

void CProgressBar::ApplyProperties(const PROPERTY_RECORD *List) {
  CControl::ApplyProperties(List);
  if (fill != nullptr && backgroundColours[LOOK_NORMAL] != 0) {
    fill->SetBackgroundColour(backgroundColours[LOOK_NORMAL]);
  }
}

void CProgressBar::SetValue(VOID *Value, UINT32 Maximum) {
  CControl::SetValue(Value, Maximum);
  if (mValue == nullptr || fill == nullptr || mElement == nullptr) {
    return;
  }
  // Exactly four bytes are read, so the stored value must be at least that long.
  UINT32 V = 0;
  CopyMem(&V, mValue, sizeof(V));
  fill->SetVisible(TRUE);
  fill->SetWidth(ProgressFillWidth(mElement->GetWidth(), V, Maximum));
  // Set again with each value, so a fill colour from the properties or the disabled state lasts
  // until the next value.
  fill->SetBackgroundColour(kProgressFillColour);
}

void CProgressBar::SetState(UINT32 State) {
  CControl::SetState(State);
  if (State == CONTROL_STATE_DISABLED && fill != nullptr && backgroundColours[LOOK_DISABLED] != 0) {
    fill->SetBackgroundColour(backgroundColours[LOOK_DISABLED]);
  }
}

// ---- CLineChart ---------------------------------------------------------------------

CLineChart::CLineChart(CElement *Parent) : CControl(Parent) {}

CLineChart::~CLineChart() {
  // The chart owns the sample buffer.
  FreeAndNull(&samples);
}

void CLineChart::ApplyProperties(const PROPERTY_RECORD *List) {
  CControl::ApplyProperties(List);
  for (const PROPERTY_RECORD *Record = List; Record != nullptr; Record = Record->Next) {
    UINT32 Value = PropertyU32(Record);
    switch (Record->Id) {
    case 303:
      // A new count drops the old history, even when it equals the old one; 0 leaves the chart
      // without samples.
      FreeAndNull(&samples);
      sampleCount = Value;
      if (Value != 0) {
        // One entry more than the count, since SamplePoint also accepts an index equal to
        // sampleCount.
        samples = static_cast<UINT16 *>(MemAllocZeroed(((UINTN)Value + 1) * sizeof(UINT16)));
        // A failed allocation resets the count, so the count never promises samples that are not
        // there.
        sampleCount = samples != nullptr ? Value : 0;
      }
      break;
    case 361:
      // The block's contents are copied, so the chart does not depend on the source afterwards.
      PropertyCopyFromPointer(Record, curveBlock, sizeof(curveBlock));
      break;
    case 364:
      curveOffsetX = (INT32)Value;
      break;
    case 365:
      curveOffsetY = (INT32)Value;
      break;
    case 387:
      PropertyCopyFromPointer(Record, chartSettings, sizeof(chartSettings));
      break;
    case 389:
      curveColour = Value;
      break;
    default:
      break;
    }
  }
  if (mElement != nullptr) {
    mElement->SetShowImage(TRUE);
  }
}

void CLineChart::SetState(UINT32 State) {
  CControl::SetState(State);
  if (mElement != nullptr) {
    mElement->SetVisible(State != CONTROL_STATE_HIDDEN);
  }
}

UINT16 CLineChart::FullScale() const {
  // The scale sits in bytes 6 and 7 of the settings and is copied out because the block is a plain
  // byte array.
  UINT16 Scale;
  CopyMem(&Scale, &chartSettings[6], sizeof(Scale));
  return Scale;
}

SkPoint CLineChart::SamplePoint(UINT64 Index) const {
  INT32 H = mElement != nullptr ? mElement->GetHeight() : 0;
  INT32 Scale = FullScale();
  INT32 Sample = samples != nullptr && Index <= sampleCount ? samples[Index] : 0;
  // Sample 0 lies at the bottom and full scale at the top: with a height of 100 and a scale of
  // 200, a sample of 50 gives y 75. The product is taken in 64 bits.
  INT32 Y = Scale != 0 ? (INT32)(H - (INT64)H * Sample / Scale) : H;
  return SkPoint::Make((SkScalar)Index, (SkScalar)Y);
}

INT32 CLineChart::CurvePoints(SkPoint Points[8]) const {
  INT32 Mode;
  // The mode is the 32-bit value at byte 4 of the curve block.
  CopyMem(&Mode, &curveBlock[4], sizeof(Mode));
  if (Mode < 0 || Mode > 4 || mElement == nullptr) {
    return 0;
  }
  INT32 Xs[5], Ys[5];
  ReadCurveTable(curveBlock, Mode, Xs, Ys);
  // Mode 3 starts level: the first point, and with it the left-edge vertex, takes the second
  // point's height.
  if (Mode == 3) {
    Ys[0] = Ys[1];
  }
  INT32 InnerHeight = mInner != nullptr ? mInner->GetHeight() : 0;
  CurveVertices(Xs, Ys, curveOffsetX, curveOffsetY, InnerHeight, mElement->GetWidth(), Points);
  return 8;
}

// A full scale of 0 has no picture: no sample is drawn rather than a division by zero.
void CLineChart::PaintSamples(SkCanvas *Canvas) {
  // The count must not be 0 further down either, because sampleCount - 1 is unsigned and would
  // wrap.
  if (FullScale() == 0 || sampleCount == 0 || samples == nullptr) {
    return;
  }
  // Paint has already checked that mElement exists.
  INT32 W = mElement->GetWidth();
  INT32 H = mElement->GetHeight();
  // The area below the samples: from the bottom left along the samples, down at the last one's x
  // and back along the bottom.
  SkPath Area;
  Area.moveTo(0, (SkScalar)H);
  for (UINT64 Index = 0; Index < sampleCount; ++Index) {
    Area.lineTo(SamplePoint(Index));
  }
  Area.lineTo((SkScalar)(sampleCount - 1), (SkScalar)H);
  Area.lineTo(0, (SkScalar)H);
  Area.close();
  const SkBitmap *Background =
      imagePackages[IMAGE_NORMAL] != nullptr
          ? ImageCacheGetById(GetPlaceholderImage(), imagePackages[IMAGE_NORMAL],
                              kChartBackgroundImage)
          : nullptr;
  if (Background != nullptr) {
    // The image shows only inside the area; restoring lifts the clip again before the lines are
    // drawn.
    Canvas->save();
    Canvas->clipPath(Area);
    Canvas->drawBitmapRect(*Background, nullptr, SkRect::MakeWH((SkScalar)W, (SkScalar)H));
    Canvas->restore();
  }
  SkPaint Line;
  Line.setColor(kSampleLineColour);
  // Each line joins a sample to the one before it, so a single sample draws none.
  for (UINT64 Index = 1; Index < sampleCount; ++Index) {
    SkPoint From = SamplePoint(Index - 1);
    SkPoint To = SamplePoint(Index);
    Canvas->drawLine(From.fX, From.fY, To.fX, To.fY, Line);
  }
}

void CLineChart::PaintCurve(SkCanvas *Canvas) {
  SkPoint Points[8];
  INT32 Count = CurvePoints(Points);
  SkPaint Line;
  Line.setColor(curveColour);
  // A count of 0 skips the loop, so the unfilled Points are not read.
  for (INT32 Index = 1; Index < Count; ++Index) {
    Canvas->drawLine(Points[Index - 1].fX, Points[Index - 1].fY, Points[Index].fX, Points[Index].fY,
                     Line);
  }
}

void CLineChart::Paint(SkCanvas *Canvas) {
  PaintFrame(Canvas);
  if (mElement == nullptr) {
    return;
  }
  // The first settings byte chooses: 0 for the sample history, any other value for the curve.
  if (chartSettings[0] == 0) {
    PaintSamples(Canvas);
  } else {
    PaintCurve(Canvas);
  }
}
