// A label keeps the caller's text and lays it out again on every measure and
// paint, so a text changed in place is drawn as it now stands.
#include "gui/text/Label.h"

#include "engine/SupportLib.h"
#include "engine/ui/TextScreen.h"
#include "gfx/SkBlurMaskFilter.h"
#include "gfx/SkCanvas.h"
#include "gui/core/Element.h"
#include "gui/render/FrameBuffer.h"
#include "gui/text/FontTable.h"

namespace {

constexpr INT32 kTipInset = 3;
constexpr INT32 kTipLabelWidth = 300;

void SetBlur(SkPaint *Paint, INT32 Radius, INT32 Style) {
  SkMaskFilter *Blur =
      SkBlurMaskFilter::Create((SkScalar)Radius, (SkBlurMaskFilter::BlurStyle)Style);
  Paint->setMaskFilter(Blur);
  SkSafeUnref(Blur);
}

} // namespace

CLabel::CLabel(CElement *Parent) {
  TextLayoutInit(&layout);
  layout.wrapMode = TEXT_WRAP_WORDS;
  CElement *Element = PoolNew<CElement>(Parent);
  if (Element != nullptr) {
    Element->SetWidget(this);
    Element->SetHasContent(TRUE);
  }
}

CLabel::~CLabel() {
  paint.reset();
  TextLayoutRelease(&layout);
}

// Built anew for each measure and paint, so a changed font key, size or colour is picked up the
// next time. Looking up the typeface may load a waiting font.
SkPaint CLabel::TextPaint() const {
  SkPaint Text;
  Text.setTypeface(FontTableTypeface(fontKey));
  Text.setTextSize((SkScalar)fontSize);
  Text.setColor(mElement != nullptr ? mElement->GetForegroundColour() : SK_ColorBLACK);
  Text.setAntiAlias(true);
  Text.setTextEncoding(SkPaint::kUTF16_TextEncoding);
  return Text;
}

// The text is measured as one run, without wrapping, and 0 stands for a layout failure. The call
// also puts the text into layout, which SetText needs before it measures the height.
INT32 CLabel::MeasureTextWidth() {
  if (TextLayoutSetText(&layout, text, length, TextPaint()) != EFI_SUCCESS) {
    return 0;
  }
  return TextLayoutMeasureRun(layout.strippedText, layout.strippedLength, layout.paint);
}

// A New that is not NULL is used up here: it either replaces *Owned or is freed. SetText stores
// the pointer without copying, and skips even that when the old and new texts are both empty; the
// label then still points at its old text, so New is freed and *Owned stays.
VOID LabelTakeText(CLabel *Label, CHAR16 **Owned, CHAR16 *New) {
  if (New == nullptr) {
    return;
  }
  if (Label == nullptr) {
    FreeAndNull(&New);
    return;
  }
  Label->SetText(New);
  if (Label->text != New) {
    FreeAndNull(&New);
    return;
  }
  FreeAndNull(Owned);
  *Owned = New;
}

void CLabel::SetText(const CHAR16 *Text) {
  INT32 Length = Text != nullptr ? (INT32)WideStrLen(Text) : 0;
  if (Length == 0 && length == 0) {
    return;
  }
  text = Text;
  length = Length;
  if (mElement == nullptr) {
    return;
  }
  CElement *Element = mElement;
  INT32 Shadow = Element->GetShadow() ? 2 * shadowSize : 0;
  layout.lineFactor = lineFactor;
  layout.lineGap = lineGap;
  // Sizing both ways wins over the single flags, and height wins over width: with both single
  // flags set only the height follows the text.
  BOOLEAN Whole = Element->GetSizeToContent();
  BOOLEAN Height = Whole || Element->GetSizeHeightToContent();
  BOOLEAN Width = Whole || (!Height && Element->GetSizeWidthToContent());
  if (!Height && !Width) {
    Element->Invalidate();
    return;
  }
  INT32 TextWidth = MeasureTextWidth();
  if (Height) {
    if (!Whole) {
      layout.wrapMode = TextWrapModeFor(multiLine, wordWrap);
    }
    CElement *Parent = Element->GetParent();
    INT32 Across = Whole ? (Parent != nullptr ? Parent->GetWidth() : 0) : Element->GetWidth();
    // A parent whose width follows this label is no bound for its lines: its
    // width is the old text's, and the new text would wrap inside it.
    if (Whole && Parent != nullptr &&
        (Parent->GetSizeToContent() || Parent->GetSizeWidthToContent())) {
      // The line width below takes the padding off again and leaves TextWidth + 1: with a text of
      // 80, padX 4 and padRight 2, Across is 91 and the lines get 81, so the width forces no wrap.
      Across = TextWidth + 2 * padX + padRight + 1;
    }
    float Left = (float)(padX + offsetX);
    layout.rect = SkRect::MakeLTRB(Left, (float)padY, Left + (float)(Across - 2 * padX - padRight),
                                   (float)padY);
    layout.vAlignMode = TEXT_VALIGN_BOTTOM;
    Element->SetHeight((INT32)TextMeasureHeight(&layout) + 2 * padY + 4 + Shadow);
  }
  if (Width) {
    layout.vAlignMode = TEXT_VALIGN_BOTTOM;
    Element->SetWidth(TextWidth + 2 * padX - padRight + Shadow);
  }
  Element->Invalidate();
}

// mElement must be set, which Paint checks first. offsetX moves both edges: at width 200 with padX
// 5, padRight 10 and offsetX 3 the area runs from 8 to 188.
SkRect CLabel::TextArea() const {
  float Left = (float)(padX + offsetX);
  float Top = (float)padY;
  return SkRect::MakeLTRB(Left, Top, Left + (float)(mElement->GetWidth() - 2 * padX - padRight),
                          Top + (float)(mElement->GetHeight() - 2 * padY));
}

// vAlign 1 moves the area's top so that the block of lines is centred in it
// and lays the lines out from that top.
void CLabel::AlignVertically(SkRect *Area, const SkPaint &Paint) {
  layout.rect = *Area;
  layout.paint = Paint;
  if (vAlign == 0) {
    layout.vAlignMode = TEXT_VALIGN_TOP;
  } else if (vAlign == 1) {
    // In an area 40 high, lines of 16 move the top down by 12; lines of 56 move it up by 8, so
    // they overflow evenly at both ends.
    Area->fTop += (Area->height() - TextMeasureHeight(&layout)) / 2;
    layout.vAlignMode = TEXT_VALIGN_TOP;
  } else if (vAlign == 2) {
    Area->fTop = Area->fBottom - TextMeasureHeight(&layout);
  }
}

// Area comes by value, so the vertical shift of one pass does not reach the next. It goes into
// layout again because AlignVertically stored it before the shift.
void CLabel::DrawPass(SkCanvas *Canvas, SkRect Area, const SkPaint &Paint) {
  AlignVertically(&Area, Paint);
  layout.rect = Area;
  layout.caretOn = caretOn;
  layout.caretIndex = caretIndex;
  TextLayoutDraw(&layout, Canvas, layout.strippedText, layout.strippedLength, Paint);
}

void CLabel::Paint(SkCanvas *Canvas) {
  canvas = Canvas;
  if (mElement == nullptr) {
    return;
  }
  SkPaint Text = TextPaint();
  if (text == nullptr || length == 0) {
    if (caretOn) {
      SkPaint::FontMetrics Metrics = {};
      Text.getFontMetrics(&Metrics);
      float X = (float)(padX + offsetX);
      // fAscent is negative, so this is the baseline of a first line whose top is at padY.
      float Y = (float)padY - Metrics.fAscent;
      Canvas->drawLine(X, Y, X, Y - 16, Text);
    }
    return;
  }
  if (TextLayoutSetText(&layout, text, length, Text) != EFI_SUCCESS) {
    return;
  }
  layout.lineFactor = lineFactor;
  layout.lineGap = lineGap;
  layout.wrapMode = TextWrapModeFor(multiLine, wordWrap);
  INT32 TextWidth = TextLayoutMeasureRun(layout.strippedText, layout.strippedLength, Text);
  SkRect Area = TextArea();
  if (mElement->GetShadow()) {
    SkPaint Shadow(Text);
    SetBlur(&Shadow, shadowSize - 2, SkBlurMaskFilter::kNormal_BlurStyle);
    Shadow.setColor(shadowColour);
    SkRect Moved = Area;
    // A shadowSize of 5 puts the shadow 3 right and 3 down, blurred with radius 3; drawn first, it
    // lies under the text.
    Moved.offset((SkScalar)(shadowSize - 2), (SkScalar)(shadowSize - 2));
    BOOLEAN Caret = caretOn;
    caretOn = FALSE; // the caret is drawn once, with the text
    DrawPass(Canvas, Moved, Shadow);
    caretOn = Caret;
  }
  if (glow) {
    SetBlur(&Text, glowRadius, mElement->GetGlowStyle());
  }
  INT32 ElementWidth = mElement->GetWidth();
  // Alignment moves only the left edge and replaces padX and offsetX there: for an element 200
  // wide and a text of 80, centred starts at 60 and right-aligned at 120.
  if (hAlign == 1) {
    Area.fLeft = (float)(ElementWidth / 2 - TextWidth / 2);
  } else if (hAlign == 2) {
    Area.fLeft = (float)(ElementWidth - TextWidth);
  }
  paint = Text;
  area = Area;
  DrawPass(Canvas, Area, Text);
}

// ---- tip box ------------------------------------------------------------------------

CTipBox::CTipBox(CElement *Parent) {
  CElement *Element = PoolNew<CElement>(Parent);
  if (Element == nullptr) {
    return;
  }
  Element->SetWidget(this);
  Element->SetSizeHeightToContent(TRUE);
  Element->SetWidth(100);
  Element->SetHeight(100);
  Element->SetBackgroundColour(0xFFFFFFFF);
  Element->SetVisible(FALSE);
  label = PoolNew<CLabel>(Element);
  if (label == nullptr) {
    return;
  }
  label->Release(); // its element holds it now
  CElement *Inner = label->GetElement();
  if (Inner == nullptr) {
    label = nullptr;
    return;
  }
  label->fontSize = (INT32)(gScaleY * 12);
  Inner->SetForegroundColour(0xFF000000);
  // Sized both ways, so that a short tip is as narrow as its text.
  Inner->SetSizeToContent(TRUE);
  Inner->SetWidth(kTipLabelWidth);
  label->vAlign = 1;
  Inner->SetX(kTipInset);
  Inner->SetY(kTipInset);
}

CTipBox::~CTipBox() {
  FreeAndNull(&text);
}

// Out of memory leaves the tip as it was. A NULL Text counts as empty.
EFI_STATUS CTipBox::SetText(const CHAR16 *Text) {
  CHAR16 *Copy = WideStrDup(Text != nullptr ? Text : u"");
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (label == nullptr || mElement == nullptr) {
    FreeAndNull(&Copy);
    return EFI_SUCCESS;
  }
  CElement *Inner = label->GetElement();
  // The label wraps within its parent's width: the box's is its full width first.
  mElement->SetWidth(kTipLabelWidth);
  label->SetText(Copy);
  FreeAndNull(&text);
  text = Copy;
  // The label takes the width of its text in one line, so a long tip comes out wider than the
  // width its lines were wrapped to; its height already counts the wrapped lines.
  if (Inner->GetWidth() > kTipLabelWidth) {
    Inner->SetWidth(kTipLabelWidth);
  }
  // Adds the inset on both sides: a label of 90 gives a box of 96, and the cap of 300 gives 306.
  mElement->SetWidth(Inner->GetWidth() + 2 * kTipInset);
  mElement->SetHeight(Inner->GetHeight() + 2 * kTipInset);
  Inner->Invalidate();
  return EFI_SUCCESS;
}

void CTipBox::OnXChanged() {
  if (label != nullptr && label->GetElement() != nullptr) {
    label->GetElement()->SetX(kTipInset);
  }
}

void CTipBox::OnYChanged() {
  if (label != nullptr && label->GetElement() != nullptr) {
    label->GetElement()->SetY(kTipInset);
  }
}

void CTipBox::OnWidthChanged() {
  if (label != nullptr && label->GetElement() != nullptr) {
    // The reverse of the sum in SetText, so a box of 96 gives the label its 90 back.
    label->GetElement()->SetWidth(mElement->GetWidth() - 2 * kTipInset);
  }
}
