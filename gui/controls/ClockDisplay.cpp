// The clock asks the real-time clock on every tick. A read that fails leaves
// the record with whatever the service wrote into it, so the texts are made
// from the status: a failed read shows dashes, never the stale or scribbled
// record. Each label shows the clock's own text; a text is released only
// after its label holds the next one, and when the next one cannot be had
// the label keeps showing the one it has.
#include "gui/controls/ClockDisplay.h"

#include "engine/ui/ValueControls.h"
#include "gui/controls/TextControl.h"
#include "gui/controls/ValueFormat.h"
#include "gui/core/Element.h"
#include "gui/render/FrameBuffer.h"
#include "gui/text/Label.h"
#include "platform/UefiLib.h"

const CHAR16 gClockSampleDate[] = u"20130101";

namespace {

constexpr UINT32 kClockTextColour = 0xffffffff;
constexpr const CHAR16 *kNoDate = u"--/--/----";
constexpr const CHAR16 *kNoTime = u"--:--";
// The widest time of day: the time's box is never narrower than it at the label's font.
constexpr const CHAR16 kWidestTime[] = u"00:00";
constexpr const CHAR16 *kNoWeekday = u"---";

// A new copy of Text.
CHAR16 *CopyOf(const CHAR16 *Text) {
  CHAR16 *Copy = nullptr;
  FormatValue(nullptr, Text, &Copy, VALUE_KIND_TEXT, 0);
  return Copy;
}

CLabel *NewClockLabel(CElement *Parent, float DesignSize) {
  CLabel *Label = PoolNew<CLabel>(Parent);
  if (Label == nullptr) {
    return nullptr;
  }
  // The element tree holds the label; the clock keeps a plain pointer.
  Label->Release();
  Label->fontSize = ScaledY(DesignSize);
  // A reading is one line from the top of its box (the boxes are placed
  // centred): a box narrower than the text cuts it rather than wrapping the
  // digits or lifting them out of the box.
  Label->multiLine = FALSE;
  Label->wordWrap = FALSE;
  Label->vAlign = 0;
  if (CElement *Element = Label->GetElement()) {
    Element->SetForegroundColour(kClockTextColour);
    Element->Invalidate();
  }
  return Label;
}

// A text that fills its box would touch the text of the box beside it.
constexpr INT32 kClockTextGap = 4;

INT32 WidestRun(const CHAR16 *const *Texts, INT32 Count, const SkPaint &Paint) {
  INT32 Widest = 0;
  for (INT32 Index = 0; Index < Count; ++Index) {
    INT32 Length = 0;
    while (Texts[Index][Length] != 0) {
      ++Length;
    }
    INT32 Width = TextLayoutMeasureRun(Texts[Index], Length, Paint);
    Widest = Width > Widest ? Width : Widest;
  }
  return Widest;
}

// The clock's design sizes were drawn for a narrower face than ours: at 12
// pixels the widest date fills its whole 70-pixel box and runs into the time
// beside it. The boxes stay where they are; the label's size comes down a
// pixel at a time until every text it can show leaves a gap at its box's end.
void FitClockLabel(CLabel *Label, float DesignSize, const CHAR16 *const *Texts, INT32 Count,
                   INT32 Width) {
  if (Label == nullptr) {
    return;
  }
  INT32 Size = ScaledY(DesignSize);
  INT32 Smallest = Size / 2 > 1 ? Size / 2 : 1;
  Label->fontSize = Size;
  while (Label->fontSize > Smallest &&
         WidestRun(Texts, Count, Label->TextPaint()) + ScaledX(kClockTextGap) > Width) {
    --Label->fontSize;
  }
}

// The widest date the label can show: every digit the face's widest one.
void WidestDate(const SkPaint &Paint, CHAR16 (&Date)[11]) {
  CHAR16 Widest = u'0';
  INT32 WidestWidth = 0;
  for (CHAR16 Digit = u'0'; Digit <= u'9'; ++Digit) {
    INT32 Width = TextLayoutMeasureRun(&Digit, 1, Paint);
    if (Width > WidestWidth) {
      Widest = Digit;
      WidestWidth = Width;
    }
  }
  for (INT32 Index = 0; Index < 10; ++Index) {
    Date[Index] = Index == 2 || Index == 5 ? u'/' : Widest;
  }
  Date[10] = 0;
}

} // namespace

void CClockTimer::OnTimer() {
  mOwner->Refresh();
}

CClock::CClock(CElement *Parent) : CControl(Parent) {
  if (mInner == nullptr || mElement == nullptr) {
    return;
  }
  timeLabel = NewClockLabel(mInner, 32);
  dateLabel = NewClockLabel(mInner, 12);
  weekdayLabel = NewClockLabel(mInner, 12);
  mElement->SetFocusable(TRUE);
  button = PoolNew<CButton>(mInner);
  if (button != nullptr) {
    button->Release();
    button->SetContext(this);
    button->SetCallback(OnButtonEvent);
    if (CElement *B = button->GetElement()) {
      B->SetWidth(ScaledX(18));
      B->SetHeight(ScaledY(18));
      B->SetX(ScaledX(152));
      B->SetY(0);
    }
  }
  CTimerService *Timers = CTimerService::GetInstance();
  timerHandle = Timers->AddCallbackTimer(&timerCallback, 1);
  if (timerHandle != kTimerRefused) {
    return;
  }
  // Every callback timer is taken: an element timer of one tick keeps the clock going.
  timerHandle = Timers->AddElementTimer(mElement, 1);
}

CClock::~CClock() {
  CTimerService *Timers = CTimerService::GetInstance();
  if (timerHandle != kTimerRefused && (timerHandle & kCallbackTimerBit) != 0) {
    Timers->StopTimer(timerHandle);
  } else if (timerHandle != kTimerRefused) {
    Timers->StopElementTimers(mElement);
  }
  FreeAndNull(&dateText);
  FreeAndNull(&timeText);
  FreeAndNull(&weekdayText);
}

void CClock::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons, (void)Target;
  if (!IsIdle()) {
    Activate();
  }
}

void CClock::OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  if (EnterShowing(X, Y, Buttons, Target)) {
    CWidget::OnPointerEnter(X, Y, Buttons, Target);
  }
}

void CClock::OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  if (LeaveShowing(X, Y, Buttons, Target)) {
    CWidget::OnPointerLeave(X, Y, Buttons, Target);
  }
}

BOOLEAN CClock::OnKey(UINT32 Key) {
  if (Key == UI_KEY_SELECT) {
    Activate();
    return TRUE;
  }
  return CControl::OnKey(Key);
}

void CClock::OnFocusGained() {
  CControl::OnFocusGained();
  UpdateStateVisuals();
}

void CClock::OnFocusLost() {
  CControl::OnFocusLost();
  UpdateStateVisuals();
}

void CClock::OnTimer(UINT32 TimerId) {
  if (timerHandle != kTimerRefused && (timerHandle & kCallbackTimerBit) == 0 &&
      TimerId == timerHandle) {
    Refresh();
  }
}

void CClock::Activate() {
  RaiseEvent(CONTROL_EVENT_ACTIVATED, nullptr, mElement != nullptr && mElement->GetFocusable());
}

VOID CClock::OnButtonEvent(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data) {
  (void)Data;
  if (Context == nullptr) {
    return;
  }
  if (Event == nullptr ||
      (Event->Code != CONTROL_EVENT_HOVER_ENTERED && Event->Code != CONTROL_EVENT_HOVER_LEFT)) {
    static_cast<CClock *>(Context)->Activate();
  }
}

void CClock::SetState(UINT32 State) {
  CControl::SetState(State);
  if (button != nullptr) {
    button->SetState(State);
  }
  if (State == CONTROL_STATE_HIDDEN && mElement != nullptr) {
    mElement->SetVisible(FALSE);
  }
}

CElement *CClock::GetChildHost() {
  return ElementOf(dateLabel);
}

void CClock::UpdateStateVisuals() {
  UINT32 Colour = hovered   ? textColours[LOOK_HOVERED]
                  : focused ? textColours[LOOK_FOCUSED]
                            : textColours[LOOK_NORMAL];
  CLabel *Labels[] = {dateLabel, timeLabel, weekdayLabel};
  for (CLabel *Label : Labels) {
    CElement *Element = ElementOf(Label);
    if (Element != nullptr && Colour != 0 && Element->GetForegroundColour() != Colour) {
      Element->SetForegroundColour(Colour);
    }
  }
  if (mElement != nullptr) {
    mElement->Invalidate();
  }
}

void CClock::ReadClock(EFI_TIME *Time) {
  ZeroMem(Time, sizeof(*Time));
  EFI_STATUS Status = EFI_UNSUPPORTED;
  if (gRT != nullptr && gRT->GetTime != nullptr) {
    Status = gRT->GetTime(Time, nullptr);
  }
  readFailed = EFI_ERROR(Status);
  weekday = readFailed ? 0 : DateDayOfWeek(Time) % 7;
}

// The reading as value kind Kind shows it, or Dashes when the read failed.
CHAR16 *CClock::ReadingText(const EFI_TIME &Time, UINT32 Kind, const CHAR16 *Dashes) const {
  if (readFailed) {
    return CopyOf(Dashes);
  }
  CHAR16 *Text = nullptr;
  FormatValue(nullptr, &Time, &Text, Kind, 0);
  return Text;
}

CHAR16 *CClock::WeekdayText() const {
  return CopyOf(readFailed ? kNoWeekday : gDayNames[weekday]);
}

// The label's box, its new text, then its place: x, and y from the outer
// height H by the label's row (0 the upper quarter, 1 the middle, 2 the lower
// quarter), with h the label's height once it has the text.
void CClock::PlaceLabel(CLabel *Label, CHAR16 **Owned, CHAR16 *New, INT32 X, INT32 Width,
                        INT32 Height, INT32 Row) {
  CElement *Element = ElementOf(Label);
  if (Element == nullptr || mElement == nullptr) {
    FreeAndNull(&New);
    return;
  }
  Element->SetWidth(Width);
  Element->SetHeight(Height);
  LabelTakeText(Label, Owned, New);
  INT32 H = mElement->GetHeight();
  INT32 h = Element->GetHeight();
  INT32 Design = Row == 0   ? H / 4 - h / 2 + 4
                 : Row == 1 ? H / 2 - h / 2 - 2
                            : H / 4 + H / 2 - h / 2;
  Element->SetX(X);
  Element->SetY((INT32)((float)Design * gScaleY));
}

void CClock::ApplyProperties(const PROPERTY_RECORD *List) {
  CControl::ApplyProperties(List);
  CElement *ButtonElement = ElementOf(button);
  for (const PROPERTY_RECORD *Record = List; Record != nullptr; Record = Record->Next) {
    UINT32 Slot;
    if (Record->Id == 377 || Record->Id == 382) {
      Slot = IMAGE_EXTRA_1;
    } else if (Record->Id == 378 || Record->Id == 383) {
      Slot = IMAGE_EXTRA_1 + 1;
    } else if (Record->Id == 381 || Record->Id == 386) {
      Slot = IMAGE_EXTRA_1 + 2;
    } else {
      continue;
    }
    if (imageIds[Slot] != 0) {
      ShowSlotImage(ButtonElement, Slot);
    }
  }
  if (font != nullptr) {
    CLabel *Labels[] = {dateLabel, timeLabel, weekdayLabel};
    for (CLabel *Label : Labels) {
      if (Label != nullptr) {
        Label->fontKey = font;
      }
    }
  }
  if (dateLabel != nullptr) {
    dateLabel->fontSize = ScaledY(12);
    CHAR16 Widest[11];
    WidestDate(dateLabel->TextPaint(), Widest);
    const CHAR16 *Dates[] = {Widest, gClockSampleDate, kNoDate};
    FitClockLabel(dateLabel, 12, Dates, 3, ScaledX(70));
  }
  const CHAR16 *Weekdays[] = {gDayNames[0], gDayNames[1], gDayNames[2], gDayNames[3],
                              gDayNames[4], gDayNames[5], gDayNames[6], kNoWeekday};
  FitClockLabel(weekdayLabel, 12, Weekdays, 8, ScaledX(70));
  EFI_TIME Time;
  ReadClock(&Time);
  // The date label gets the sample text: the next tick must replace it.
  shownReading = kNoReading;
  PlaceLabel(dateLabel, &dateText, CopyOf(gClockSampleDate), 0, ScaledX(70), ScaledY(15), 0);
  // A font wider than the box's design width would cut the minutes: the box
  // grows to hold the widest time and the button moves along beside it.
  INT32 TimeWidth = ScaledX(82);
  if (timeLabel != nullptr) {
    INT32 Needed =
        TextLayoutMeasureRun(kWidestTime, (INT32)(sizeof(kWidestTime) / sizeof(CHAR16)) - 1,
                             timeLabel->TextPaint()) +
        ScaledX(2);
    TimeWidth = Needed > TimeWidth ? Needed : TimeWidth;
  }
  PlaceLabel(timeLabel, &timeText, ReadingText(Time, VALUE_KIND_SHORT_TIME, kNoTime), ScaledX(70),
             TimeWidth, ScaledY(36), 1);
  if (ButtonElement != nullptr) {
    ButtonElement->SetX(ScaledX(70) + TimeWidth);
  }
  PlaceLabel(weekdayLabel, &weekdayText, WeekdayText(), 0, ScaledX(70), ScaledY(15), 2);
}

void CClock::Refresh() {
  EFI_TIME Time;
  ReadClock(&Time);
  // The clock is read every tick so that a new minute shows at once, but the
  // texts are made and laid out again only when what they show has changed.
  UINT64 Reading = readFailed ? kFailedReading
                              : ((UINT64)Time.Year << 33) | ((UINT64)Time.Month << 25) |
                                    ((UINT64)Time.Day << 17) | ((UINT64)Time.Hour << 9) |
                                    ((UINT64)Time.Minute << 1);
  if (Reading == shownReading) {
    return;
  }
  shownReading = Reading;
  LabelTakeText(dateLabel, &dateText, ReadingText(Time, VALUE_KIND_DATE, kNoDate));
  LabelTakeText(timeLabel, &timeText, ReadingText(Time, VALUE_KIND_SHORT_TIME, kNoTime));
  LabelTakeText(weekdayLabel, &weekdayText, WeekdayText());
}
