// The editor's widgets live in one panel under the value label's place; a
// packing layout places them row by row in the order they were made (up
// buttons, fields, down buttons, "Set", "Cancel"), so the style's sizes make
// the rows. Stepping a field wraps only at its bounds, and changing the month
// or the year keeps the day: "Set" is where a day past its month's end (31
// February) is cut to the month's last day, so no impossible date reaches
// the owner and from there the real-time clock.
#include "gui/controls/DatePicker.h"

#include "engine/SupportLib.h"
#include "engine/ui/ValueControls.h"
#include "gui/app/Application.h"
#include "gui/containers/PackingContainer.h"
#include "gui/controls/TextControl.h"
#include "gui/controls/ValueFormat.h"
#include "gui/core/Element.h"
#include "gui/core/Layout.h"
#include "gui/input/FocusChain.h"
#include "gui/render/FrameBuffer.h"
#include "gui/text/Label.h"

namespace {

constexpr UINT32 kFieldColour = 0xff404040;
constexpr UINT32 kValueColour = 0xffffffff;
constexpr INT32 kValueLabelWidth = 300;
// Characters with the terminator: a four-digit year takes 5, and a two-digit day between its
// blanks takes 5 as well.
constexpr UINTN kFieldTextSize = 6;
constexpr INT32 kFirstYear = 1990;
constexpr INT32 kLastYear = 2100;
constexpr INT32 kSetLabelX = 30;
constexpr INT32 kCancelLabelX = 15;
// Design sizes of the editor's buttons, which no property of the picker sets.
constexpr float kStepButtonHeight = 24.0f;
constexpr float kCommandButtonWidth = 90.0f;
constexpr float kCommandButtonHeight = 32.0f;

// Indices into working, fields, fieldElements, fieldTexts and the step button arrays; the right
// arrow walks the fields in this order.
enum : INT32 { FIELD_DAY = 0, FIELD_MONTH = 1, FIELD_YEAR = 2 };

// Sent by address as the data of the tick event, so they are objects with static storage and not
// temporaries.
const UINT32 kOpenedData = PICKER_EDITOR_OPENED;
const UINT32 kClosedData = PICKER_EDITOR_CLOSED;

// The image-package table: GUID and id property of each slot.
constexpr UINT32 kSlotGuidProperty[kPickerImageSlots] = {565, 567, 568, 569, 571, 573,
                                                         574, 576, 577, 578, 580, 581};
// Parallel to kSlotGuidProperty: one index is one slot, Slot / 3 its button group and Slot % 3 its
// look. Slot 7 (properties 576 and 592) is group 2, look 1: the hover image of "Set".
constexpr UINT32 kSlotIdProperty[kPickerImageSlots] = {582, 584, 585, 586, 588, 589,
                                                       590, 592, 593, 594, 596, 597};

/// The panel's deferred height update: the picker follows its editor's height.
class CPickerHeightUpdate : public CDeferredUpdate {
public:
  ORN_GUI_POOL_DELETE
  explicit CPickerHeightUpdate(CDatePicker *Picker) : mPicker(Picker) {}
  void Update() override { mPicker->OnHeightChanged(); }

private:
  // A plain pointer that takes no reference, so the panel must not notify this listener once the
  // picker is gone.
  CDatePicker *mPicker;
};

} // namespace

// ---- construction -------------------------------------------------------------------

CLabel *CDatePicker::NewLabel(CElement *Parent, UINT32 Colour) {
  CLabel *Label = PoolNew<CLabel>(Parent);
  if (Label == nullptr) {
    return nullptr;
  }
  // Gives up the creation reference; the parent keeps the label, so the pointer returned here is
  // borrowed.
  Label->Release();
  Label->fontSize = ScaledY(20.0f);
  Label->vAlign = 1;
  if (CElement *Element = Label->GetElement()) {
    Element->SetForegroundColour(Colour);
  }
  return Label;
}

CButton *CDatePicker::NewButton(CONTROL_CALLBACK Callback) {
  CButton *Button = PoolNew<CButton>(panel);
  if (Button == nullptr) {
    return nullptr;
  }
  Button->Release();
  // The static handlers get the picker back through this context. The button stays hidden until
  // ShowEditorWidgets gives it another state.
  Button->SetContext(this);
  Button->SetCallback(Callback);
  Button->SetState(CONTROL_STATE_HIDDEN);
  return Button;
}

CDatePicker::CDatePicker(CElement *Parent) : CControl(Parent) {
  for (EFI_GUID *&Guid : pickerImageGuids) {
    // Each slot owns a GUID buffer preset to the default package, so a property that brings only
    // an image id already has a package to look in. A failed allocation leaves the slot null,
    // which the image methods test for.
    Guid = static_cast<EFI_GUID *>(MemAlloc(sizeof(EFI_GUID)));
    if (Guid != nullptr) {
      CopyMem(Guid, &gVelkImagePackageGuid, sizeof(EFI_GUID));
    }
  }
  if (mInner == nullptr) {
    return;
  }
  valueLabel = NewLabel(mInner, kValueColour);
  if (CElement *L = ElementOf(valueLabel)) {
    L->SetSizeHeightToContent(TRUE);
    L->SetWidth(kValueLabelWidth);
  }
  panel = PoolNew<CElement>(mInner);
  if (panel == nullptr) {
    return;
  }
  panel->SetVisible(FALSE);
  // Mode 0, no margins or gaps until the style gives them.
  CPackingLayout *Layout = PoolNew<CPackingLayout>();
  if (Layout != nullptr) {
    panel->SetLayout(Layout);
    // Borrowed from the panel; kept because OnHeightChanged reads its content height and
    // ApplyProperties sets its spacing.
    panelLayout = Layout;
    // The panel holds it now.
    Layout->Release();
  }
  BuildEditor();
}

void CDatePicker::BuildEditor() {
  // A callback is told only the picker, not which button fired, so field and direction are built
  // into a separate instantiation for each step button.
  static const CONTROL_CALLBACK kUp[kPickerFields] = {OnStepButton<0, TRUE>, OnStepButton<1, TRUE>,
                                                      OnStepButton<2, TRUE>};
  static const CONTROL_CALLBACK kDown[kPickerFields] = {
      OnStepButton<0, FALSE>, OnStepButton<1, FALSE>, OnStepButton<2, FALSE>};
  for (INT32 Field = 0; Field < kPickerFields; ++Field) {
    upButtons[Field] = NewButton(kUp[Field]);
  }
  for (INT32 Field = 0; Field < kPickerFields; ++Field) {
    fields[Field] = NewLabel(panel, kFieldColour);
    fieldElements[Field] = ElementOf(fields[Field]);
    if (fieldElements[Field] != nullptr) {
      // The fields have no size of their own until properties 527 (width) and 528 (height) arrive.
      fieldElements[Field]->SetWidth(0);
      fieldElements[Field]->SetHeight(0);
      fieldElements[Field]->SetVisible(FALSE);
    }
  }
  for (INT32 Field = 0; Field < kPickerFields; ++Field) {
    downButtons[Field] = NewButton(kDown[Field]);
  }
  setButton = NewButton(OnSetButton);
  cancelButton = NewButton(OnCancelButton);
  // Only the height is fixed here; the step buttons take their width from property 527 together
  // with their field.
  for (CButton *Step : upButtons) {
    if (CElement *B = ElementOf(Step)) {
      B->SetHeight(ScaledY(kStepButtonHeight));
    }
  }
  for (CButton *Step : downButtons) {
    if (CElement *B = ElementOf(Step)) {
      B->SetHeight(ScaledY(kStepButtonHeight));
    }
  }
  CButton *Commands[] = {setButton, cancelButton};
  for (CButton *Command : Commands) {
    if (CElement *B = ElementOf(Command)) {
      B->SetWidth(ScaledX(kCommandButtonWidth));
      B->SetHeight(ScaledY(kCommandButtonHeight));
      B->SetAcceptsPointer(TRUE);
    }
  }
}

CDatePicker::~CDatePicker() {
  // Frees the buffers the picker owns. Labels and buttons are not released here, as they gave up
  // their creation reference when they were made.
  FreeAndNull(&valueText);
  for (CHAR16 *&Text : fieldTexts) {
    FreeAndNull(&Text);
  }
  for (EFI_GUID *&Guid : pickerImageGuids) {
    FreeAndNull(&Guid);
  }
}

// ---- the fields ---------------------------------------------------------------------

void CDatePicker::ReadWorking(const EFI_TIME &Value) {
  // Editing works on this copy, so closing without "Set" leaves mValue as it was. The time of day
  // is not taken over.
  working[FIELD_DAY] = Value.Day;
  working[FIELD_MONTH] = Value.Month;
  working[FIELD_YEAR] = Value.Year;
}

void CDatePicker::WriteWorking(EFI_TIME *Value) const {
  // Writes day, month and year only; the other members of Value keep what they hold. Day 31 with
  // month 4 is written as 30, while a month outside 1-12 makes Last 0 and switches the cut off.
  INT32 Day = working[FIELD_DAY];
  INT32 Month = working[FIELD_MONTH];
  INT32 Last =
      Month >= 1 && Month <= 12 ? DateDaysInMonth((UINT16)working[FIELD_YEAR], (UINT8)Month) : 0;
  if (Day > Last && Last != 0) {
    Day = Last;
  }
  Value->Day = (UINT8)Day;
  Value->Month = (UINT8)Month;
  Value->Year = (UINT16)working[FIELD_YEAR];
}

const CHAR16 *CDatePicker::FieldFormat(INT32 Field) const {
  return Field == FIELD_YEAR ? u"%04d" : u" %02d ";
}

INT32 CDatePicker::SteppedValue(INT32 Field, BOOLEAN Up) const {
  // Computes the neighbour without storing it; StepField does that. With month 4 shown, up from
  // day 30 gives 1 and down from day 1 gives 30. The shown year is passed along, so February's
  // length follows it.
  INT32 Value = working[Field];
  if (Field == FIELD_DAY) {
    INT32 Month = working[FIELD_MONTH];
    // A month outside 1-12 has no last day: the day steps without a bound.
    INT32 Last =
        Month >= 1 && Month <= 12 ? DateDaysInMonth((UINT16)working[FIELD_YEAR], (UINT8)Month) : 0;
    if (Up) {
      return Last != 0 && Value == Last ? 1 : Value + 1;
    }
    return Last != 0 && Value == 1 ? Last : Value - 1;
  }
  if (Field == FIELD_MONTH) {
    // Wraps without a carry: up from 12 gives 1 and the year stays.
    return Up ? (Value == 12 ? 1 : Value + 1) : (Value == 1 ? 12 : Value - 1);
  }
  // Up from 2100 gives 1990, and down from 1990 gives 2100.
  return Up ? (Value == kLastYear ? kFirstYear : Value + 1)
            : (Value == kFirstYear ? kLastYear : Value - 1);
}

void CDatePicker::ShowField(INT32 Field) {
  CHAR16 *Text = static_cast<CHAR16 *>(MemAllocZeroed(kFieldTextSize * sizeof(CHAR16)));
  if (Text != nullptr) {
    WideFormatN(Text, kFieldTextSize, FieldFormat(Field), working[Field]);
  }
  // The text goes over together with its slot in fieldTexts, which the destructor frees, so it is
  // not freed here.
  LabelTakeText(fields[Field], &fieldTexts[Field], Text);
}

void CDatePicker::StepField(INT32 Field, BOOLEAN Up) {
  // FieldOf answers -1 for an element that is no field; the test keeps such an index away from
  // working.
  if (Field < 0 || Field >= kPickerFields) {
    return;
  }
  working[Field] = SteppedValue(Field, Up);
  ShowField(Field);
}

void CDatePicker::MarkField(INT32 Field, BOOLEAN On) {
  CElement *Element = Field >= 0 && Field < kPickerFields ? fieldElements[Field] : nullptr;
  if (Element == nullptr) {
    return;
  }
  // Only the look changes here, not the focus, so callers pair this with FocusElement. A colour of
  // 0 means the style gave none, and the field then keeps the colour it has.
  Element->SetShadow(On);
  UINT32 Colour = textColours[On ? LOOK_FOCUSED : LOOK_NORMAL];
  if (Colour != 0) {
    Element->SetForegroundColour(Colour);
  }
  Element->Invalidate();
}

INT32 CDatePicker::FieldOf(const CElement *Element) const {
  for (INT32 Field = 0; Field < kPickerFields; ++Field) {
    // fieldElements can hold nulls itself, so without the null test a null Element could match a
    // field that was never made.
    if (Element != nullptr && fieldElements[Field] == Element) {
      return Field;
    }
  }
  return -1;
}

// ---- opening and closing ------------------------------------------------------------

void CDatePicker::ShowEditorWidgets(UINT32 State) {
  // Buttons are shown by control state, fields and panel by element visibility; one State drives
  // them together so that no part of the editor stays behind.
  CButton *Buttons[] = {upButtons[0],   upButtons[1],   upButtons[2], downButtons[0],
                        downButtons[1], downButtons[2], setButton,    cancelButton};
  for (CButton *Button : Buttons) {
    if (Button != nullptr) {
      Button->SetState(State);
      if (State != CONTROL_STATE_HIDDEN) {
        Button->UpdateStateVisuals();
      }
    }
  }
  for (CElement *Field : fieldElements) {
    if (Field != nullptr) {
      Field->SetVisible(State != CONTROL_STATE_HIDDEN);
    }
  }
  if (panel != nullptr) {
    panel->SetVisible(State != CONTROL_STATE_HIDDEN);
  }
}

void CDatePicker::PlaceCommandLabel(CButton *Button, INT32 X, const CHAR16 *Text) {
  CElement *L = Button != nullptr ? ElementOf(Button->label) : nullptr;
  if (L == nullptr) {
    return;
  }
  L->SetX(X);
  L->SetVAlign(ALIGN_CENTRE);
  L->SetSizeToContent(TRUE);
  Button->SetValueKind(VALUE_KIND_TEXT);
  CHAR16 *Copy = nullptr;
  // The button is given a copy made by FormatValue, not the literal. If no copy could be made, it
  // keeps the value it has.
  FormatValue(nullptr, Text, &Copy, VALUE_KIND_TEXT, 0);
  if (Copy != nullptr) {
    Button->SetValue(Copy, 0);
  }
}

void CDatePicker::OpenEditor() {
  // Has to run before editorOpen is set, because UpdateStateVisuals returns at once while the
  // editor is open.
  UpdateStateVisuals();
  // Set ahead of the event and the layout: a receiver of the event finds the picker open, and
  // OnHeightChanged chooses its branch by this flag.
  editorOpen = 1;
  RaiseEvent(CONTROL_EVENT_TICK, const_cast<UINT32 *>(&kOpenedData), TRUE);
  if (CElement *L = ElementOf(valueLabel)) {
    L->SetVisible(FALSE);
  }
  ShowEditorWidgets(CONTROL_STATE_NORMAL);
  // With no value set the fields start from zeros and show 00, 00 and 0000.
  EFI_TIME Value = {};
  if (mValue != nullptr) {
    CopyMem(&Value, mValue, sizeof(Value));
  }
  ReadWorking(Value);
  for (INT32 Field = 0; Field < kPickerFields; ++Field) {
    ShowField(Field);
  }
  PlaceCommandLabel(setButton, kSetLabelX, u"Set");
  PlaceCommandLabel(cancelButton, kCancelLabelX, u"Cancel");
  if (panel != nullptr) {
    // The layout must run first, since OnHeightChanged takes the content height from it. The
    // picker's own element then grows to the panel's height.
    panel->RunLayout();
  }
  OnHeightChanged();
  if (mElement != nullptr && panel != nullptr) {
    mElement->SetHeight(panel->GetHeight());
  }
  // The fields stand in the focus chain only while the editor is open, behind the picker;
  // CloseEditor takes the same ones out again.
  InsertFocusAfter(mElement, fieldElements, kPickerFields);
  // Closing does not unmark a field, so the mark of the last editing may still be on the month or
  // the year and is cleared before the day gets it.
  MarkField(FIELD_MONTH, FALSE);
  MarkField(FIELD_YEAR, FALSE);
  MarkField(FIELD_DAY, TRUE);
  CApplication::GetInstance()->FocusElement(fieldElements[FIELD_DAY]);
}

void CDatePicker::CloseEditor() {
  // Cleared first: UpdateStateVisuals does nothing while it is set, and OnHeightChanged would
  // still size for the open editor when FitToValueLabel changes the height.
  editorOpen = 0;
  ShowEditorWidgets(CONTROL_STATE_HIDDEN);
  // The focus returns to the picker before the fields leave the chain, so it does not rest on an
  // element that has just been taken out.
  CApplication::GetInstance()->FocusElement(mElement);
  RemoveFocusAfter(mElement, fieldElements, kPickerFields);
  if (CElement *L = ElementOf(valueLabel)) {
    L->SetVisible(TRUE);
  }
  FitToValueLabel();
  // Raised last, so a receiver finds the picker closed and already fitted to its label.
  RaiseEvent(CONTROL_EVENT_TICK, const_cast<UINT32 *>(&kClosedData), TRUE);
}

void CDatePicker::CommitEditor() {
  if (mValue != nullptr) {
    // The date is written in place before the event, so a receiver reads the new one through the
    // event's data. The label's text is not rebuilt here; SetValue does that.
    WriteWorking(static_cast<EFI_TIME *>(mValue));
  }
  RaiseEvent(CONTROL_EVENT_ACTIVATED, mValue, TRUE);
  CloseEditor();
}

template <INT32 FIELD, BOOLEAN UP>
VOID CDatePicker::OnStepButton(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data) {
  (void)Data;
  // Other event codes are ignored. A step by button moves neither the focus nor the mark, so the
  // marked field may differ from the one that changes.
  if (Context != nullptr && Event != nullptr && Event->Code == CONTROL_EVENT_ACTIVATED) {
    static_cast<CDatePicker *>(Context)->StepField(FIELD, UP);
  }
}

// The command buttons' events while the editor is open: 9 sets (or, for
// "Cancel", reports no date), 13 only closes.
VOID CDatePicker::OnCommandButton(VOID *Context, CONTROL_EVENT_RECORD *Event, BOOLEAN Set) {
  CDatePicker *Picker = static_cast<CDatePicker *>(Context);
  if (Picker == nullptr || Event == nullptr || !Picker->editorOpen) {
    return;
  }
  if (Event->Code == CONTROL_EVENT_ACTIVATED && Set) {
    Picker->CommitEditor();
  } else if (Event->Code == CONTROL_EVENT_ACTIVATED) {
    // As in CommitEditor, the activation goes out before the closing, so it reaches the owner
    // ahead of the tick event that reports the closed state.
    Picker->RaiseEvent(CONTROL_EVENT_ACTIVATED, nullptr, TRUE);
    Picker->CloseEditor();
  } else if (Event->Code == CONTROL_EVENT_ESCAPE) {
    Picker->CloseEditor();
  }
}

VOID CDatePicker::OnSetButton(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data) {
  (void)Data;
  OnCommandButton(Context, Event, TRUE);
}

VOID CDatePicker::OnCancelButton(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data) {
  (void)Data;
  OnCommandButton(Context, Event, FALSE);
}

// ---- keys and pointer ---------------------------------------------------------------

void CDatePicker::HandleOpenKey(UINT32 Key) {
  CElement *Focused = nullptr;
  // No member records the current field, so the focus chain is asked anew for each arrow.
  NavigateFocus(FOCUS_NAV_FOCUSED, &Focused);
  if (Focused == nullptr) {
    return;
  }
  INT32 Field = FieldOf(Focused);
  CElement *SetElement = ElementOf(setButton);
  CElement *CancelElement = ElementOf(cancelButton);
  if (Field < 0) {
    // The arrows swap the focus between the command buttons.
    CElement *Other = Focused == SetElement      ? CancelElement
                      : Focused == CancelElement ? SetElement
                                                 : nullptr;
    if (Other != nullptr) {
      CApplication::GetInstance()->FocusElement(Other);
    }
    return;
  }
  if (Key == UI_KEY_UP || Key == UI_KEY_DOWN) {
    StepField(Field, Key == UI_KEY_UP);
    return;
  }
  // Adding kPickerFields before subtracting keeps the dividend from going negative: left from the
  // day gives (0 + 3 - 1) % 3 = 2, the year, and right from the year gives (2 + 1) % 3 = 0, the
  // day.
  INT32 Next = Key == UI_KEY_LEFT ? (Field + kPickerFields - 1) % kPickerFields
                                  : (Field + 1) % kPickerFields;
  MarkField(Field, FALSE);
  MarkField(Next, TRUE);
  CApplication::GetInstance()->FocusElement(fieldElements[Next]);
}

BOOLEAN CDatePicker::OnKey(UINT32 Key) {
  // Closed, the picker handles only the select key itself and leaves the others to the base class.
  // While IsIdle holds, select is refused with FALSE and the editor stays shut.
  if (!editorOpen) {
    if (Key != UI_KEY_SELECT) {
      return CControl::OnKey(Key);
    }
    if (IsIdle()) {
      return FALSE;
    }
    OpenEditor();
    return TRUE;
  }
  // While the editor is open no key reaches CControl::OnKey; those not listed return FALSE. Escape
  // needs no undo, as the edits live only in working.
  switch (Key) {
  case UI_KEY_LEFT:
  case UI_KEY_RIGHT:
  case UI_KEY_UP:
  case UI_KEY_DOWN:
    HandleOpenKey(Key);
    return TRUE;
  case UI_KEY_SELECT:
    CommitEditor();
    return TRUE;
  case UI_KEY_ESCAPE:
    CloseEditor();
    return TRUE;
  default:
    return FALSE;
  }
}

void CDatePicker::OnEvent(UINT32 Code) {
  static const UINT32 kArrows[][2] = {{CONTROL_EVENT_LEFT, UI_KEY_LEFT},
                                      {CONTROL_EVENT_RIGHT, UI_KEY_RIGHT},
                                      {CONTROL_EVENT_UP, UI_KEY_UP},
                                      {CONTROL_EVENT_DOWN, UI_KEY_DOWN}};
  // Arrows may also come in as control events. They are translated to keys for the same handler,
  // so both ways act alike; other codes, and arrows on a closed picker, go to the base class.
  if (editorOpen) {
    for (const UINT32 *Arrow : kArrows) {
      if (Arrow[0] == Code) {
        HandleOpenKey(Arrow[1]);
        return;
      }
    }
  }
  CControl::OnEvent(Code);
}

BOOLEAN CDatePicker::IsEditorElement(const CElement *Element) const {
  // Climbs the parents up to the picker's element, so the test covers the whole picker and not
  // just the panel. A null Element gives FALSE.
  for (; Element != nullptr; Element = Element->GetParent()) {
    if (Element == mElement) {
      return TRUE;
    }
  }
  return FALSE;
}

// Anything inside the picker (its buttons' faces and labels too) is no click outside.
void CDatePicker::OnLeftUpOutside(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons;
  // A click without a target closes nothing. Closing from here drops the working date and raises
  // no activation.
  if (IsIdle() || Target == nullptr || IsEditorElement(Target)) {
    return;
  }
  if (editorOpen) {
    CloseEditor();
  }
}

// Empty, so what the base class would do when the pointer enters does not run for the picker;
// OnPointerLeave is its counterpart.
void CDatePicker::OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons, (void)Target;
}

void CDatePicker::OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons, (void)Target;
}

void CDatePicker::OnFocusGained() {
  // The base class goes first because the colour chosen afterwards depends on the control's focus
  // state.
  CControl::OnFocusGained();
  UpdateStateVisuals();
}

void CDatePicker::OnFocusLost() {
  CControl::OnFocusLost();
  UpdateStateVisuals();
}

// ---- geometry -----------------------------------------------------------------------

void CDatePicker::OnWidthChanged() {
  CElement *L = ElementOf(valueLabel);
  if (mElement == nullptr || mInner == nullptr) {
    return;
  }
  // The inset comes off both sides: a width of 320 with insetX 10 leaves 300.
  mInner->SetWidth(mElement->GetWidth() - 2 * insetX);
  // A label sized to its content keeps its own width, and the panel's width is then left alone
  // too.
  if (L != nullptr && !L->GetSizeWidthToContent()) {
    L->SetWidth(mInner->GetWidth());
    if (panel != nullptr) {
      panel->SetWidth(mInner->GetWidth());
    }
  }
}

void CDatePicker::OnHeightChanged() {
  CElement *L = ElementOf(valueLabel);
  if (mElement == nullptr || mInner == nullptr || panel == nullptr) {
    return;
  }
  // Here the size runs upwards, from the panel's content to the inner element; in the other branch
  // it runs downwards, from the picker's height to its parts.
  if (editorOpen && panel->GetSizeHeightToContent()) {
    INT32 Height = (panelLayout != nullptr ? panelLayout->contentHeight : -1);
    // The panel's listener calls this again after a layout, so an unchanged height has to end here
    // instead of setting the heights once more.
    if (Height != lastPanelHeight) {
      lastPanelHeight = Height;
      // lastPanelHeight keeps the raw value, -1 without a layout, while the elements get at least
      // 0.
      Height = Height < 0 ? 0 : Height;
      mInner->SetHeight(Height);
      panel->SetHeight(Height);
    }
    return;
  }
  INT32 Inner = mElement->GetHeight() - 2 * insetY;
  mInner->SetHeight(Inner);
  if (editorOpen) {
    // The label is hidden now but follows the height as well, so it fits when CloseEditor shows it
    // again.
    if (L != nullptr) {
      L->SetHeight(Inner);
    }
    panel->SetHeight(Inner);
  } else if (L != nullptr && !L->GetSizeHeightToContent()) {
    L->SetHeight(Inner);
  }
}

void CDatePicker::FitToValueLabel() {
  CElement *L = ElementOf(valueLabel);
  if (L == nullptr || mElement == nullptr) {
    return;
  }
  // The reverse of OnHeightChanged: the picker takes its size from the label, on each axis only if
  // the label is sized to its content there. A label 24 high with insetY 4 makes the picker 32
  // high; an empty text makes it 0.
  BOOLEAN Empty = valueText == nullptr || valueText[0] == 0;
  if (L->GetSizeHeightToContent()) {
    mElement->SetHeight(Empty ? 0 : L->GetHeight() + 2 * insetY);
  }
  if (L->GetSizeWidthToContent()) {
    mElement->SetWidth(Empty ? 0 : L->GetWidth() + 2 * insetX);
  }
}

// ---- value, state and looks ---------------------------------------------------------

void CDatePicker::SetValue(VOID *Value, UINT32 Argument) {
  CControl::SetValue(Value, Argument);
  if (mValue != nullptr) {
    CHAR16 *Text = nullptr;
    // The text is made from mValue as the base class left it, not from the argument.
    FormatValue(nullptr, mValue, &Text, mValueKind, VALUE_DISPLAY_SIGNED);
    if (Text != nullptr && Text[0] != 0) {
      LabelTakeText(valueLabel, &valueText, Text);
    } else {
      // An empty text is not handed to the label, so it has to be freed here.
      FreeAndNull(&Text);
    }
  }
  // An open picker has the height of its panel, which fitting to the label would take away;
  // CloseEditor does the fitting later.
  if (!editorOpen) {
    FitToValueLabel();
  }
}

void CDatePicker::SetState(UINT32 State) {
  CControl::SetState(State);
  if (State != CONTROL_STATE_HIDDEN) {
    UpdateStateVisuals();
  }
}

CElement *CDatePicker::GetChildHost() {
  return ElementOf(valueLabel);
}

void CDatePicker::UpdateStateVisuals() {
  // While the editor is open MarkField decides the fields' colours, and recolouring them here
  // would wipe out the focus mark.
  if (editorOpen) {
    return;
  }
  // Disabled goes before hovered and hovered before focused, but a look counts only if its colour
  // is not 0. A disabled picker without a disabled colour can therefore still show the hovered
  // one.
  UINT32 Colour = textColours[LOOK_NORMAL];
  if (state == CONTROL_STATE_DISABLED && textColours[LOOK_DISABLED] != 0) {
    Colour = textColours[LOOK_DISABLED];
  } else if (hovered && textColours[LOOK_HOVERED] != 0) {
    Colour = textColours[LOOK_HOVERED];
  } else if (focused && textColours[LOOK_FOCUSED] != 0) {
    Colour = textColours[LOOK_FOCUSED];
  }
  // With no colour from the style, the labels keep the colours they have, at first those given in
  // the constructor.
  if (Colour == 0) {
    return;
  }
  CElement *Targets[] = {ElementOf(valueLabel), fieldElements[0], fieldElements[1],
                         fieldElements[2]};
  for (CElement *Target : Targets) {
    if (Target != nullptr && Target->GetForegroundColour() != Colour) {
      Target->SetForegroundColour(Colour);
    }
  }
}

// ---- properties ---------------------------------------------------------------------

void CDatePicker::ApplyCommandLook(CButton *Button) {
  CElement *B = ElementOf(Button);
  CElement *L = Button != nullptr ? ElementOf(Button->label) : nullptr;
  if (B == nullptr || L == nullptr) {
    return;
  }
  Button->textColours[LOOK_NORMAL] = textColours[LOOK_NORMAL];
  Button->textColours[LOOK_FOCUSED] = textColours[LOOK_FOCUSED];
  Button->textColours[LOOK_DISABLED] = textColours[LOOK_DISABLED];
  Button->textColours[LOOK_HOVERED] = textColours[LOOK_HOVERED];
  if (textColours[LOOK_NORMAL] != 0) {
    L->SetForegroundColour(textColours[LOOK_NORMAL]);
  }
  Button->backgroundColours[LOOK_NORMAL] = backgroundColours[LOOK_NORMAL];
  B->SetBackgroundColour(backgroundColours[LOOK_NORMAL]);
  if (font != nullptr) {
    Button->SetFont(sizeof(EFI_GUID), reinterpret_cast<const UINT8 *>(font));
    // The label takes the key from the button after SetFont, not from the picker, so button and
    // label refer to the same one.
    Button->label->fontKey = Button->font;
  }
  Button->fontSize = fontSize;
  // A size of 0 means none was set; the label then keeps the size it has.
  if (fontSize != 0) {
    Button->label->fontSize = fontSize;
  }
}

// The buttons of image group Group: 0 the up buttons, 1 the down buttons, 2 "Set", 3 "Cancel".
void CDatePicker::GroupButtons(UINT32 Group, CButton *Targets[kPickerFields]) const {
  // The caller's array comes in uninitialised, so every entry is written. Groups 2 and 3 have one
  // button, at index 0, and nulls behind it that SetGroupImage skips.
  for (INT32 Field = 0; Field < kPickerFields; ++Field) {
    Targets[Field] = Group == 0 ? upButtons[Field] : Group == 1 ? downButtons[Field] : nullptr;
  }
  if (Group >= 2) {
    Targets[0] = Group == 2 ? setButton : cancelButton;
  }
}

// One look's image (0 normal, 1 hover, 2 focused) on the buttons of Group:
// a package image with a non-zero Id, else the firmware file Bytes names.
void CDatePicker::SetGroupImage(UINT32 Group, UINT32 Look, UINT16 Length, const UINT8 *Bytes,
                                UINT16 Id) {
  CButton *Targets[kPickerFields];
  GroupButtons(Group, Targets);
  for (CButton *Button : Targets) {
    if (Button == nullptr) {
      continue;
    }
    if (Look == 0) {
      Button->SetNormalImage(Length, Bytes, Id);
    } else if (Look == 1) {
      Button->SetHoverImage(Length, Bytes, Id);
    } else {
      Button->SetFocusedImage(Length, Bytes, Id);
    }
  }
}

void CDatePicker::ApplyPackageImage(UINT32 Slot) {
  // GUID and id arrive as separate properties in either order, so this runs after each of them and
  // does nothing while the id is 0. An id that comes first is applied with the GUID held so far,
  // and again once its own GUID arrives.
  if (pickerImageGuids[Slot] != nullptr && pickerImageIds[Slot] != 0) {
    SetGroupImage(Slot / 3, Slot % 3, sizeof(EFI_GUID),
                  reinterpret_cast<const UINT8 *>(pickerImageGuids[Slot]), pickerImageIds[Slot]);
  }
}

// Image files (519-536) and image-package images (565-597) of the editor's buttons.
void CDatePicker::ApplyImageProperty(UINT32 Id, const PROPERTY_RECORD *Record) {
  for (UINT32 Slot = 0; Slot < kPickerImageSlots; ++Slot) {
    if (Id == kSlotGuidProperty[Slot]) {
      if (pickerImageGuids[Slot] != nullptr) {
        // Cleared first, so a record shorter than a GUID leaves zeros behind it and no bytes of
        // the former GUID; a longer record is cut.
        ZeroMem(pickerImageGuids[Slot], sizeof(EFI_GUID));
        CopyMem(pickerImageGuids[Slot], PropertyValue(Record),
                Record->Length < sizeof(EFI_GUID) ? Record->Length : sizeof(EFI_GUID));
      }
      ApplyPackageImage(Slot);
      return;
    }
    if (Id == kSlotIdProperty[Slot]) {
      pickerImageIds[Slot] = (UINT16)PropertyU32(Record);
      ApplyPackageImage(Slot);
      return;
    }
  }
  // Each group's files: normal at its base, hover at base + 2, focused at base + 3.
  static const UINT32 kFileBase[] = {519, 523, 529, 533};
  for (UINT32 Group = 0; Group < 4; ++Group) {
    UINT32 Offset = Id - kFileBase[Group];
    // Offset is unsigned and wraps for an Id below the base, which the first test rules out. Id
    // 525 misses group 0 (offset 6) and hits group 1 at offset 2, which becomes look 1, hover;
    // offset 3 becomes look 2.
    if (Id >= kFileBase[Group] && (Offset == 0 || Offset == 2 || Offset == 3)) {
      SetGroupImage(Group, Offset == 0 ? 0 : Offset - 1, Record->Length, PropertyValue(Record), 0);
      return;
    }
  }
}

void CDatePicker::ApplyProperties(const PROPERTY_RECORD *List) {
  // Goes first because the code after the loop passes the shared colours, font and font size on to
  // the editor's widgets.
  CControl::ApplyProperties(List);
  CElement *L = ElementOf(valueLabel);
  if (L == nullptr || mElement == nullptr || panel == nullptr) {
    return;
  }
  for (const PROPERTY_RECORD *Record = List; Record != nullptr; Record = Record->Next) {
    UINT32 Value = PropertyU32(Record);
    switch (Record->Id) {
    case 312:
      valueLabel->vAlign = (INT32)Value;
      L->Invalidate();
      break;
    case 333:
      L->SetX((INT32)Value);
      break;
    case 334:
      valueLabel->padRight = (INT32)Value;
      L->Invalidate();
      break;
    case 527:
    case 528:
      for (INT32 Field = 0; Field < kPickerFields; ++Field) {
        CElement *F = fieldElements[Field];
        CElement *Up = ElementOf(upButtons[Field]);
        CElement *Down = ElementOf(downButtons[Field]);
        if (F != nullptr && Record->Id == 527) {
          F->SetWidth((INT32)Value);
          // The step buttons stand over and under their field.
          if (Up != nullptr && Down != nullptr) {
            Up->SetWidth((INT32)Value);
            Down->SetWidth((INT32)Value);
          }
        } else if (F != nullptr) {
          F->SetHeight((INT32)Value);
        }
      }
      break;
    default:
      // Ids meant for the base class land here as well; ApplyImageProperty ignores those it does
      // not know.
      ApplyImageProperty(Record->Id, Record);
      break;
    }
  }
  // Done after the loop, so the order of the records in the list does not matter for the buttons'
  // look.
  ApplyCommandLook(setButton);
  ApplyCommandLook(cancelButton);
  valueLabel->fontKey = font;
  if (fontSize != 0) {
    valueLabel->fontSize = fontSize;
  }
  if (backgroundColours[LOOK_NORMAL] != 0) {
    L->SetBackgroundColour(backgroundColours[LOOK_NORMAL]);
    for (CElement *Field : fieldElements) {
      if (Field != nullptr) {
        Field->SetBackgroundColour(backgroundColours[LOOK_NORMAL]);
      }
    }
  }
  L->SetWidth(mElement->GetWidth());
  if (panelLayout != nullptr) {
    // The spacing has to be in place before Arrange, which lays the panel out with it.
    ApplyLayoutSpacing(panelLayout);
    panelLayout->Arrange(panel);
  }
  if (mElement->GetSizeHeightToContent()) {
    // The panel's flag also tells that the listener was dealt with: later calls find it set and do
    // not add a second one.
    if (!panel->GetSizeHeightToContent()) {
      panel->SetSizeHeightToContent(TRUE);
      CPickerHeightUpdate *Update = PoolNew<CPickerHeightUpdate>(this);
      if (Update != nullptr) {
        // The panel holds its own reference to the listener.
        (void)panel->AddListener(Update, ELEMENT_NOTIFY_LAID_OUT);
        Update->Release();
      }
    }
    // Settles the heights now, without waiting for the panel's next layout notice.
    OnHeightChanged();
  } else {
    mInner->SetHeight(mElement->GetHeight());
    panel->SetHeight(mElement->GetHeight());
  }
}
