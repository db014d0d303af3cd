/*
 * The spinner runs on its own animation: Finished with tag 1 runs one tick, which advances count,
 * angle and frame and invalidates the element, so that Paint draws the new picture. The dial
 * splits its work: needles and label are child elements changed by SetValue, while Paint draws the
 * scale. The two meet only if both keep the same 90 degree offset from the start angle and the
 * same full scale of 900.
 */
#include "gui/controls/Gauges.h"

#include "gfx/SkCanvas.h"
#include "gui/controls/ValueFormat.h"
#include "gui/core/Element.h"
#include "gui/resource/ImageCache.h"
#include "gui/text/FontTable.h"
#include "gui/text/Label.h"

namespace {

constexpr UINT32 kSpinnerStepMs = 50;
constexpr UINT16 kDegreesPerTick = 24;
// Ids count down as the frame goes up: six frames use 1844 to 1839, ten frames 1854 to 1845, so
// the two runs do not overlap.
constexpr UINT16 kSixFramesFirst = 1844;
constexpr UINT16 kTenFramesFirst = 1854;

enum : UINT32 { DIAL_FACE = 0, DIAL_NEEDLE_A = 1, DIAL_NEEDLE_B = 2 };
constexpr INT32 kNeedlePivot = 100;
constexpr double kDialScale = 900.0;

// The caller owns the copy and frees it with FreeAndNull. A record shorter than a GUID leaves the
// remaining bytes zero, a longer one is cut, and a failed allocation gives NULL.
EFI_GUID *CopyBlock(const PROPERTY_RECORD *Record) {
  EFI_GUID *Copy = static_cast<EFI_GUID *>(MemAllocZeroed(sizeof(EFI_GUID)));
  if (Copy != nullptr) {
    CopyMem(Copy, PropertyValue(Record),
            Record->Length < sizeof(EFI_GUID) ? Record->Length : sizeof(EFI_GUID));
  }
  return Copy;
}

} // namespace

// ---- CBusySpinner -------------------------------------------------------------------

CBusySpinner::CBusySpinner(CElement *Parent) : CControl(Parent) {
  ticker = PoolNew<CAnimation>();
  if (ticker != nullptr) {
    ticker->mState.Duration = kSpinnerStepMs;
    ticker->mState.PingPong = 1;
    ticker->mEasing = EaseLinear;
    ticker->mSink = this;
    ticker->mTag = 1;
  }
}

CBusySpinner::~CBusySpinner() {
  PoolDelete(ticker);
}

void CBusySpinner::SetStyle(UINT8 Style) {
  static const UINT32 kStepMs[] = {33, 33, 33, 33, 500, 62};
  if (Style >= sizeof(kStepMs) / sizeof(kStepMs[0]) || ticker == nullptr) {
    return;
  }
  ticker->mState.Duration = kStepMs[Style];
  if (Style <= 1) {
    frameSet = Style;
  }
}

void CBusySpinner::SetRunning(UINT8 Run) {
  // The count restarts even when there is no animation. Stopping also turns the image back to 0
  // degrees but keeps the current frame.
  ticks = 0;
  if (ticker != nullptr && Run != 0) {
    ticker->Start();
    running = 1;
  } else if (ticker != nullptr) {
    angle = 0;
    running = 0;
    ticker->Stop();
  }
  if (mElement != nullptr) {
    mElement->Invalidate();
  }
}

void CBusySpinner::OnTick() {
  ++ticks;
  if (tickCallback != nullptr) {
    tickCallback(ticks);
  }
  angle = (UINT16)((angle + kDegreesPerTick) % 360);
  frame = (frame + 1) % (frameSet == 0 ? 6 : 10);
  if (mElement != nullptr) {
    mElement->Invalidate();
  }
}

void CBusySpinner::Finished(UINT32 Tag) {
  if (Tag == 1) {
    OnTick();
  }
}

UINT16 CBusySpinner::CurrentImageId() const {
  if (fixedImage != 0) {
    return fixedImage;
  }
  if (stillImage != 0) {
    return stillImage;
  }
  return (UINT16)((frameSet == 0 ? kSixFramesFirst : kTenFramesFirst) - frame);
}

void CBusySpinner::Paint(SkCanvas *Canvas) {
  PaintFrame(Canvas);
  if (mElement == nullptr || imagePackages[IMAGE_NORMAL] == nullptr) {
    return;
  }
  const SkBitmap *Image =
      ImageCacheGetById(GetPlaceholderImage(), imagePackages[IMAGE_NORMAL], CurrentImageId());
  if (Image == nullptr) {
    return;
  }
  INT32 W = mElement->GetWidth();
  INT32 H = mElement->GetHeight();
  Canvas->save();
  if (fixedImage != 0 && rotate) {
    Canvas->rotate((SkScalar)angle, (SkScalar)(W / 2), (SkScalar)(H / 2));
  }
  SkPaint Paint;
  Paint.setAntiAlias(true);
  Canvas->drawBitmapRect(*Image, nullptr, SkRect::MakeWH((SkScalar)W, (SkScalar)H), &Paint);
  Canvas->restore();
}

void CBusySpinner::SetState(UINT32 State) {
  CControl::SetState(State);
  if (State == CONTROL_STATE_HIDDEN && mElement != nullptr) {
    mElement->SetVisible(FALSE);
  }
}

// ---- CDialGauge ---------------------------------------------------------------------

CDialGauge::CDialGauge(CElement *Parent) : CControl(Parent) {
  if (mInner == nullptr) {
    return;
  }
  needleA = PoolNew<CElement>(mInner);
  needleB = PoolNew<CElement>(mInner);
  valueLabel = PoolNew<CLabel>(mInner);
  if (valueLabel != nullptr) {
    valueLabel->Release();
    valueLabel->fontSize = 18;
    valueLabel->hAlign = 1;
    if (CElement *L = valueLabel->GetElement()) {
      L->SetSizeToContent(TRUE);
      L->SetForegroundColour(0xff404040);
    }
    valueLabel->SetText(u"0");
  }
}

CDialGauge::~CDialGauge() {
  FreeAndNull(&valueText);
  for (UINT32 Part = 0; Part < 3; ++Part) {
    FreeAndNull(&files[Part]);
    FreeAndNull(&packages[Part]);
  }
}

CElement *CDialGauge::DialPart(UINT32 Part) const {
  return Part == DIAL_FACE ? mElement : Part == DIAL_NEEDLE_A ? needleA : needleB;
}

void CDialGauge::ShowPart(UINT32 Part) {
  CElement *Element = DialPart(Part);
  if (Element == nullptr) {
    return;
  }
  // A file wins over a package image. A package image needs both its GUID and an id other than 0;
  // their records may come in either order, since the first finds the pair incomplete and the
  // second shows it.
  if (files[Part] != nullptr) {
    Element->SetShowImage(TRUE);
    Element->SetPackageImage(files[Part], 0);
  } else if (packages[Part] != nullptr && ids[Part] != 0) {
    Element->SetShowImage(TRUE);
    Element->SetPackageImage(packages[Part], ids[Part]);
  }
}

void CDialGauge::ApplyProperties(const PROPERTY_RECORD *List) {
  CControl::ApplyProperties(List);
  for (const PROPERTY_RECORD *Record = List; Record != nullptr; Record = Record->Next) {
    UINT32 Id = Record->Id;
    // Each group of three ids follows the part order face, needle A, needle B: 515 - 514 = 1
    // stores the file of needle A. The old block is freed first, so a repeated record does not
    // leak.
    if (Id >= 514 && Id <= 516) {
      FreeAndNull(&files[Id - 514]);
      files[Id - 514] = CopyBlock(Record);
      ShowPart(Id - 514);
    } else if (Id == 517) {
      startAngle = (INT32)PropertyU32(Record);
    } else if (Id == 518) {
      endAngle = (INT32)PropertyU32(Record);
    } else if (Id >= 559 && Id <= 561) {
      FreeAndNull(&packages[Id - 559]);
      packages[Id - 559] = CopyBlock(Record);
      ShowPart(Id - 559);
    } else if (Id >= 562 && Id <= 564) {
      ids[Id - 562] = (UINT16)PropertyU32(Record);
      ShowPart(Id - 562);
    }
  }
}

void CDialGauge::SetValue(VOID *Value, UINT32 Argument) {
  CControl::SetValue(Value, Argument);
  // A numeric value is read by its own kind (a one-byte value has no second
  // byte); a value of no kind is the dial's 16-bit one.
  UINT64 Read = 0;
  UINT16 V = 0;
  if (mValue != nullptr && ReadNumericValue(mValue, mValueKind, &Read)) {
    V = (UINT16)Read;
  } else if (mValue != nullptr) {
    CopyMem(&V, mValue, sizeof(V));
  }
  // Value 0 points at the start angle and 900 at the end angle, plus the 90 degrees that Paint
  // also adds. With 30 to 330 degrees, 450 gives 30 + 90 + 300 * 450 / 900 = 270.
  float Turn = (float)startAngle + 90.0f + (float)(endAngle - startAngle) * (float)V / 900.0f;
  CElement *Needles[] = {needleA, needleB};
  for (CElement *Needle : Needles) {
    if (Needle != nullptr) {
      Needle->SetRotation((INT32)Turn);
    }
  }
  UINT64 Number = V;
  CHAR16 *Text = nullptr;
  // V is already widened into Number, so the integer kinds and kind 0 are formatted as an unsigned
  // 32-bit value; other kinds are passed on.
  UINT32 Kind =
      mValueKind >= VALUE_KIND_I8 && mValueKind <= VALUE_KIND_I64 ? VALUE_KIND_U32 : mValueKind;
  FormatValue(nullptr, &Number, &Text, Kind != 0 ? Kind : VALUE_KIND_U32, numberFormat);
  if (Text != nullptr && valueLabel != nullptr) {
    // The label gets the new text before the old buffer is freed, so it is not left pointing at
    // freed memory. When formatting gives no text, the last one stays.
    valueLabel->SetText(Text);
    FreeAndNull(&valueText);
    valueText = Text;
  }
}

void CDialGauge::SetDescriptor(VOID *Descriptor) {
  CControl::SetDescriptor(Descriptor);
  static const UINT8 kDisplayOffset[] = {7, 9, 14, 28};
  if (Descriptor != nullptr && mValueKind >= VALUE_KIND_I8 && mValueKind <= VALUE_KIND_I64) {
    numberFormat =
        static_cast<const UINT8 *>(Descriptor)[kDisplayOffset[mValueKind - VALUE_KIND_I8]];
  }
}

// The needles fill the inner element and turn about (100, 100); the label sits at 57 %.
void CDialGauge::PlaceParts(BOOLEAN Width) {
  if (mInner == nullptr) {
    return;
  }
  CElement *Needles[] = {needleA, needleB};
  for (CElement *Needle : Needles) {
    if (Needle != nullptr && Width) {
      Needle->SetWidth(mInner->GetWidth());
      Needle->SetPivotX(kNeedlePivot);
    } else if (Needle != nullptr) {
      Needle->SetHeight(mInner->GetHeight());
      Needle->SetPivotY(kNeedlePivot);
    }
  }
  CElement *Label = valueLabel != nullptr ? valueLabel->GetElement() : nullptr;
  if (Label != nullptr && Width) {
    Label->SetX((INT32)(mInner->GetWidth() * 0.57));
  } else if (Label != nullptr) {
    Label->SetY((INT32)(mInner->GetHeight() * 0.57));
  }
}

void CDialGauge::OnWidthChanged() {
  CControl::OnWidthChanged();
  PlaceParts(TRUE);
}

void CDialGauge::OnHeightChanged() {
  CControl::OnHeightChanged();
  PlaceParts(FALSE);
}

INT32 CDialGauge::ScaleTicks(DIAL_TICK *Ticks, INT32 Capacity) const {
  float Start = (float)startAngle;
  float End = (float)endAngle;
  float Sweep = End - Start;
  // A sweep of 0 has one tick and no step between numbers.
  double Increment = Sweep > 0 ? kDialScale * majorStep / Sweep : 0.0;
  // With 0 to 270 degrees and major steps of 30, the increment is 900 * 30 / 270 = 100, so the
  // major ticks read 0, 100 and so on to 900. Fractions add up here and are cut only in the stored
  // number.
  double Running = 0.0;
  INT32 Count = 0;
  // minorStep must be above 0 for the loop to end. An end angle below the start gives no ticks.
  for (float U = Start; U <= End; U += minorStep) {
    float Past = U - Start;
    DIAL_TICK Tick = {FALSE, Past, -1};
    // A tick is major when it lies a whole number of major steps past the start: 60 / 30 = 2 and 2
    // * 30 = 60 match, while 36 gives 30 and does not.
    if (Past == (float)(INT32)(Past / majorStep) * majorStep) {
      Tick.Major = TRUE;
      // On a full circle the last tick falls on the first, so it stays without a number.
      if (!(U == End && Sweep == 360.0f)) {
        Tick.Number = (INT32)Running;
        Running += Increment;
      }
    }
    if (Count < Capacity && Ticks != nullptr) {
      Ticks[Count] = Tick;
    }
    ++Count;
  }
  return Count;
}

void CDialGauge::Paint(SkCanvas *Canvas) {
  if (mElement == nullptr) {
    return;
  }
  INT32 W = mElement->GetWidth();
  INT32 H = mElement->GetHeight();
  SkScalar Cx = (SkScalar)(W / 2);
  SkScalar Cy = (SkScalar)(H / 2);
  DIAL_TICK Ticks[64];
  INT32 Count = ScaleTicks(Ticks, 64);
  // ScaleTicks returns the full total, so it is capped at the entries filled. The default steps
  // need 61 on a full circle.
  Count = Count < 64 ? Count : 64;
  SkPaint Paint;
  Paint.setAntiAlias(true);
  SkPaint Text;
  Text.setAntiAlias(true);
  Text.setTypeface(FontTableTypeface(nullptr));
  Text.setTextSize((SkScalar)numberTextSize);
  Text.setColor(numberColour);
  Text.setTextEncoding(SkPaint::kUTF16_TextEncoding);
  // The outer end of a tick, measured from the top: a height of 200 and a ratio of 0.8 give 20, so
  // ticks start 80 from the centre and run inwards.
  SkScalar Y0 = (SkScalar)(H * (1.0 - tickRadiusRatio) * 0.5);
  Canvas->save();
  Canvas->rotate(90, Cx, Cy);
  Canvas->rotate((SkScalar)startAngle, Cx, Cy);
  for (INT32 Index = 0; Index < Count; ++Index) {
    const DIAL_TICK &Tick = Ticks[Index];
    INT32 Length = Tick.Major ? majorTickLength : minorTickLength;
    Paint.setStrokeWidth((SkScalar)(Tick.Major ? majorTickWidth : minorTickWidth));
    Paint.setColor(Tick.Major ? majorTickColour : minorTickColour);
    Canvas->drawLine((SkScalar)(W / 2), Y0, (SkScalar)(W / 2), Y0 + (SkScalar)Length, Paint);
    if (Tick.Major && Tick.Number > 0) {
      CHAR16 Digits[VALUE_DECIMAL_TEXT_LENGTH];
      FormatDecimal(Tick.Number, Digits);
      INT32 Length10 = 0;
      while (Digits[Length10] != 0) {
        ++Length10;
      }
      // Centres the text by counting 5 pixels a digit: 900 takes 15, so a width of 200 puts it at
      // 92.
      SkScalar X = (SkScalar)((W - 10 * Length10 / 2) / 2);
      Canvas->drawText(Digits, (size_t)Length10 * sizeof(CHAR16), X,
                       Y0 + (SkScalar)majorTickLength + 20.0f, Text);
    }
    // Each tick is drawn at the top of the turned canvas, and this turn brings the next one there.
    // It must match the step in ScaleTicks and run for minor and major ticks alike.
    Canvas->rotate(minorStep, Cx, Cy);
  }
  Canvas->restore();
}
