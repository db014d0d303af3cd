#include "gui/controls/Line.h"

#include "gfx/SkCanvas.h"
#include "gfx/SkGradientShader.h"
#include "gui/core/Element.h"

namespace {
constexpr INT32 kSeparatorLineHeight = 2;
constexpr UINT32 kProgressFillColour = 0xfff08040;
} // namespace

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
  INT32 Thickness = Horizontal ? H : W;
  if (Thickness >= 0) {
    Paint.setStrokeWidth((SkScalar)Thickness);
  }
  // The fade always runs along the width, whatever the orientation.
  SkScalar HalfH = (SkScalar)(H / 2);
  SkPoint Centre = {0, HalfH};
  SkScalar Radius = 0;
  SkColor Colours[2] = {C, 0};
  if (style == LINE_STYLE_FADE_LEFT) {
    Centre = {(SkScalar)W, HalfH};
    Radius = (SkScalar)W;
  } else if (style == LINE_STYLE_FADE_RIGHT) {
    Radius = (SkScalar)W;
    Colours[1] = C & 0x00ffffff;
  } else if (style == LINE_STYLE_FADE_ENDS) {
    Centre = {(SkScalar)(W / 2), HalfH};
    Radius = (SkScalar)(W / 2);
  }
  if (style != LINE_STYLE_BAND && Radius > 0) {
    SkShader *Shader = SkGradientShader::CreateRadial(Centre, Radius, Colours, nullptr, 2,
                                                      SkShader::kClamp_TileMode);
    if (Shader != nullptr) {
      Paint.setShader(Shader);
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
  INT64 Track = (INT64)Width - 2;
  if (Track <= 0) {
    return 0;
  }
  UINT64 Percent = ((UINT64)Value * 100) / Maximum;
  UINT64 Fill = ((UINT64)Track * Percent) / 100;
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
  UINT32 V = 0;
  CopyMem(&V, mValue, sizeof(V));
  fill->SetVisible(TRUE);
  fill->SetWidth(ProgressFillWidth(mElement->GetWidth(), V, Maximum));
  fill->SetBackgroundColour(kProgressFillColour);
}

void CProgressBar::SetState(UINT32 State) {
  CControl::SetState(State);
  if (State == CONTROL_STATE_DISABLED && fill != nullptr && backgroundColours[LOOK_DISABLED] != 0) {
    fill->SetBackgroundColour(backgroundColours[LOOK_DISABLED]);
  }
}
