/*
 * Implements two controls that turn a value into text: a plain text control and a button with a
 * face, a label and an optional icon. A value arrives through SetValue, is formatted into a newly
 * allocated string that the control owns, and is handed to the label, which keeps only a pointer
 * to it. That shared pointer dictates the order of every text change: the label gets the new
 * string before the old one is freed. Properties come through ApplyProperties and are kept in
 * fields that later SetValue and UpdateStateVisuals calls read. Pointer, focus and key handlers
 * change the state, redraw the look and report events; a button's activation passes through a
 * reference-counted action that may outlive it.
 */
#include "gui/controls/TextControl.h"

#include "engine/SupportLib.h"
#include "gui/controls/ValueFormat.h"
#include "gui/core/Element.h"
#include "gui/render/FrameBuffer.h"
#include "gui/text/Label.h"

namespace {

constexpr UINT32 kDefaultTextColour = 0xff404040;
constexpr INT32 kTextLabelWidth = 300;
constexpr INT32 kIconGap = 5;
// Alpha of 20 out of 255, given to the focused background when a button is selected but not
// focused.
constexpr INT32 kSelectedAlpha = 0x14;

// The data of the focus and hover events: a pointer to the u32 1 or 0.
const UINT32 kOne = 1;
const UINT32 kZero = 0;

// The cast only satisfies the event signature. Handlers must not write through the pointer: it
// leads to constants that all these events share.
VOID *EventData(const UINT32 &Value) {
  return const_cast<UINT32 *>(&Value);
}

// A label of the controls' text size on a new element under Parent.
CLabel *NewLabel(CElement *Parent, INT32 HAlign) {
  CLabel *Label = PoolNew<CLabel>(Parent);
  if (Label == nullptr) {
    return nullptr;
  }
  // Gives up the creation reference, so callers hold a plain pointer; neither control's destructor
  // releases its label.
  Label->Release();
  // The scaled size is truncated to whole units: a scale of 1.5 gives 30, a scale of 1.33 gives
  // 26.
  Label->fontSize = (INT32)(20.0f * gScaleY);
  Label->hAlign = HAlign;
  if (Label->GetElement() != nullptr) {
    Label->GetElement()->SetForegroundColour(kDefaultTextColour);
  }
  return Label;
}

// A new text for the value, or NULL.
CHAR16 *FormatText(VOID *Value, UINT32 Kind) {
  // Starts as NULL so that a conversion that produces nothing is seen as NULL by the callers. A
  // text that is returned belongs to the caller, who frees it.
  CHAR16 *Text = nullptr;
  FormatValue(nullptr, Value, &Text, Kind, VALUE_DISPLAY_SIGNED);
  return Text;
}

// A colour of 0 means "not set" and leaves the element as it is, unless EvenZero asks for 0 to be
// written too. Comparing first spares the element a setter call when the colour is already there.
VOID SetColourIfChanged(CElement *Element, UINT32 Colour, BOOLEAN Background, BOOLEAN EvenZero) {
  if (Element == nullptr || (Colour == 0 && !EvenZero)) {
    return;
  }
  if (Background && Element->GetBackgroundColour() != Colour) {
    Element->SetBackgroundColour(Colour);
  } else if (!Background && Element->GetForegroundColour() != Colour) {
    Element->SetForegroundColour(Colour);
  }
}

} // namespace

// An action built for rows has no plain function, so this overload does nothing for it; such an
// action must be invoked with a row.
void CActionThunk::Invoke() {
  if (mOwner != nullptr && mRun != nullptr) {
    mRun(mOwner);
  }
}

// Without a row function the row number is dropped and the plain action runs, so a caller that
// holds an index need not know which kind of action it has.
void CActionThunk::Invoke(INT32 Row) {
  if (mRunRow == nullptr) {
    Invoke();
  } else if (mOwner != nullptr) {
    mRunRow(mOwner, Row);
  }
}

// ---- CTextControl -------------------------------------------------------------------

CTextControl::CTextControl(CElement *Parent) : CControl(Parent) {
  label = mInner != nullptr ? NewLabel(mInner, 0) : nullptr;
  if (CElement *L = ElementOf(label)) {
    L->SetSizeHeightToContent(TRUE);
    L->SetWidth(kTextLabelWidth);
  }
}

CTextControl::~CTextControl() {
  FreeAndNull(&text);
}

void CTextControl::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons, (void)Target;
  if (state == CONTROL_STATE_DISABLED || state == CONTROL_STATE_HIDDEN) {
    return;
  }
  UpdateStateVisuals();
  // The click is reported whatever the context: the owner tells rows apart.
  if (mCallback != nullptr) {
    // The record lives on the stack, so the callback must not keep its address after returning.
    CONTROL_EVENT_RECORD Event = {CONTROL_EVENT_TEXT_CLICKED};
    mCallback(mContext, &Event, nullptr);
  }
}

void CTextControl::OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  EnterShowing(X, Y, Buttons, Target);
}

void CTextControl::OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  LeaveShowing(X, Y, Buttons, Target);
}

void CTextControl::OnFocusGained() {
  // The base handles the focus change first, because the look is then chosen from the control's
  // state.
  CControl::OnFocusGained();
  UpdateStateVisuals();
}

void CTextControl::OnFocusLost() {
  CControl::OnFocusLost();
  UpdateStateVisuals();
}

void CTextControl::OnWidthChanged() {
  CControl::OnWidthChanged();
  FitToInner(ElementOf(label), TRUE);
}

void CTextControl::OnHeightChanged() {
  CControl::OnHeightChanged();
  FitToInner(ElementOf(label), FALSE);
}

void CTextControl::ApplyProperties(const PROPERTY_RECORD *List) {
  CControl::ApplyProperties(List);
  CElement *L = ElementOf(label);
  if (L == nullptr || mElement == nullptr) {
    return;
  }
  for (const PROPERTY_RECORD *Record = List; Record != nullptr; Record = Record->Next) {
    if (Record->Id == 312) {
      label->vAlign = (INT32)PropertyU32(Record);
      L->Invalidate();
    } else if (Record->Id == 328) {
      label->hAlign = (INT32)PropertyU32(Record);
      L->Invalidate();
    } else if (Record->Id == 402) {
      // Only the low 16 bits of the property are kept.
      maximumHeight = (UINT16)PropertyU32(Record);
    }
  }
  if (fontSize != 0) {
    label->fontSize = fontSize;
  }
  // NULL is the table's first font; a key kept from an earlier list was freed with it.
  label->fontKey = font;
  // With no normal background of its own the label takes the control element's colour. This and
  // the sizing flags below are read from the element after the base has applied the list, so the
  // base call must stay first.
  UINT32 Background = backgroundColours[LOOK_NORMAL];
  L->SetBackgroundColour(Background != 0 ? Background : mElement->GetBackgroundColour());
  L->SetSizeHeightToContent(mElement->GetSizeHeightToContent());
  L->SetSizeWidthToContent(mElement->GetSizeWidthToContent());
  if (!L->GetSizeHeightToContent()) {
    // With a fixed height the element's height replaces whatever property 402 set above, and
    // SetValue later reuses it for the label and the control.
    maximumHeight = (UINT16)mElement->GetHeight();
  }
}

void CTextControl::SetValue(VOID *Value, UINT32 Argument) {
  CControl::SetValue(Value, Argument);
  CElement *L = ElementOf(label);
  if (L == nullptr || mElement == nullptr) {
    return;
  }
  if (mValue != nullptr) {
    // A failed conversion gives NULL and leaves the text, its length and the label untouched; only
    // the sizing at the end still runs.
    CHAR16 *New = FormatText(mValue, mValueKind);
    if (New != nullptr) {
      // The label keeps a pointer to the text: the old one goes only after it has the new.
      UINT16 Length = (UINT16)WideStrLen(New);
      if (Length != 0) {
        if (maximumHeight != 0) {
          if (!L->GetSizeHeightToContent()) {
            L->SetHeight(maximumHeight);
          }
          mElement->SetHeight(maximumHeight);
        }
        label->SetText(New);
        FreeAndNull(&text);
      } else if (label->text == text) {
        // An empty text leaves the label as it was: the text it shows stays alive.
        FreeAndNull(&New);
        New = text;
      } else {
        FreeAndNull(&text);
      }
      text = New;
      // For an empty value the length becomes 0 even where the old string is kept alive for the
      // label. After "abc" and then "", text still points at "abc" while textLength is 0, and it
      // is the length that makes the control collapse below.
      textLength = Length;
    }
  }
  BOOLEAN Empty = text == nullptr || textLength == 0;
  if (L->GetSizeHeightToContent()) {
    INT32 Height = L->GetHeight();
    // In this mode maximumHeight works as a floor: with 40, a label 30 high gives a control of 40,
    // while a label 50 high with an insetY of 4 gives 58. An empty text collapses the control to
    // 0.
    mElement->SetHeight(Empty                            ? 0
                        : Height <= (INT32)maximumHeight ? (INT32)maximumHeight
                                                         : Height + 2 * insetY);
  }
  if (L->GetSizeWidthToContent()) {
    mElement->SetWidth(Empty ? 0 : L->GetWidth() + 2 * insetX);
  }
}

void CTextControl::SetState(UINT32 State) {
  CControl::SetState(State);
  // A control being hidden keeps the colours it last showed; they are worked out again when it
  // enters another state.
  if (State != CONTROL_STATE_HIDDEN) {
    UpdateStateVisuals();
  }
}

CElement *CTextControl::GetChildHost() {
  return ElementOf(label);
}

void CTextControl::UpdateStateVisuals() {
  UINT32 Look = CurrentLook();
  SetColourIfChanged(ElementOf(label), textColours[Look], FALSE, FALSE);
  // Only the normal look writes a background of 0. That lets a control without a normal background
  // lose its highlight again, while a highlight look with no colour set leaves the background as
  // it stands.
  SetColourIfChanged(mElement, backgroundColours[Look], TRUE, Look == LOOK_NORMAL);
}

// ---- CButton ------------------------------------------------------------------------

CButton::CButton(CElement *Parent) : CControl(Parent) {
  if (mInner != nullptr) {
    // Face and icon are siblings, so their positions share the inner element's coordinates; the
    // label sits inside the face and moves with it.
    face = PoolNew<CElement>(mInner);
    icon = PoolNew<CElement>(mInner);
  }
  if (face != nullptr) {
    label = NewLabel(face, 1);
    rememberedAlpha = face->GetAlpha();
  }
  if (CElement *L = ElementOf(label)) {
    L->SetSizeToContent(TRUE);
    L->SetSizeHeightToContent(TRUE);
  }
  // The lambda captures nothing and so converts to the plain action type. The cast holds because
  // the owner passed in is this button.
  action = PoolNew<CActionThunk>(
      this, [](CControl *Owner) { static_cast<CButton *>(Owner)->RaiseActivation(); });
  if (mElement != nullptr) {
    mElement->SetFocusable(TRUE);
  }
}

CButton::~CButton() {
  FreeAndNull(&text);
  if (action != nullptr) {
    // Others may still hold references, so the owner is cleared before this one is dropped. A
    // later Invoke on a surviving action then does nothing instead of reaching a destroyed button.
    action->Forget();
    action->Release();
    action = nullptr;
  }
}

BOOLEAN CButton::RaiseButtonEvent(UINT32 Code, VOID *Data) const {
  BOOLEAN Focusable = mElement != nullptr && mElement->GetFocusable();
  // Property 399 lifts the focusable condition for the activation event alone; hover and focus
  // events still depend on the element being focusable.
  if (Code == CONTROL_EVENT_ACTIVATED && activateWhenNotFocusable) {
    Focusable = TRUE;
  }
  return RaiseEvent(Code, Data, Focusable);
}

void CButton::RaiseActivation() {
  if (reportHover) {
    RaiseButtonEvent(CONTROL_EVENT_HOVER_LEFT, EventData(kOne));
  }
  RaiseButtonEvent(CONTROL_EVENT_ACTIVATED, nullptr);
}

void CButton::Activate() {
  if (action != nullptr) {
    // The owner's callback runs inside this call and may change the button's state, so the look is
    // refreshed afterwards. The button must still exist when the callback returns.
    action->Invoke();
  }
  UpdateStateVisuals();
}

void CButton::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons, (void)Target;
  // With activateOnFocus the activation belongs to gaining focus, so a click is ignored here and
  // cannot activate a second time.
  if (state == CONTROL_STATE_DISABLED || state == CONTROL_STATE_HIDDEN || activateOnFocus) {
    return;
  }
  Activate();
}

void CButton::OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  if (!EnterShowing(X, Y, Buttons, Target)) {
    return;
  }
  CWidget::OnPointerEnter(X, Y, Buttons, Target);
  if (reportHover) {
    // Entering carries 0 and leaving carries 1, the reverse of the focus events, where gaining
    // carries 1 and losing 0.
    RaiseButtonEvent(CONTROL_EVENT_HOVER_ENTERED, EventData(kZero));
  }
}

void CButton::OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  if (!LeaveShowing(X, Y, Buttons, Target)) {
    return;
  }
  CWidget::OnPointerLeave(X, Y, Buttons, Target);
  if (reportHover) {
    RaiseButtonEvent(CONTROL_EVENT_HOVER_LEFT, EventData(kOne));
  }
}

BOOLEAN CButton::OnKey(UINT32 Key) {
  if (Key == UI_KEY_SELECT) {
    Activate();
    return TRUE;
  }
  return CControl::OnKey(Key);
}

void CButton::OnFocusGained() {
  CControl::OnFocusGained();
  // In this mode gaining focus raises the activation in place of the focused event, and a disabled
  // or hidden button raises neither.
  if (activateOnFocus) {
    if (state != CONTROL_STATE_DISABLED && state != CONTROL_STATE_HIDDEN) {
      Activate();
    }
  } else {
    RaiseButtonEvent(CONTROL_EVENT_BUTTON_FOCUSED, EventData(kOne));
  }
  UpdateStateVisuals();
}

void CButton::OnFocusLost() {
  CControl::OnFocusLost();
  // Cleared before the look is chosen; otherwise a button that loses focus under the pointer would
  // take the hovered look.
  hovered = 0;
  if (reportHover) {
    RaiseButtonEvent(CONTROL_EVENT_HOVER_LEFT, EventData(kOne));
  }
  RaiseButtonEvent(CONTROL_EVENT_BUTTON_BLURRED, EventData(kZero));
  UpdateStateVisuals();
}

void CButton::OnWidthChanged() {
  CControl::OnWidthChanged();
  if (face != nullptr && mInner != nullptr) {
    face->SetWidth(mInner->GetWidth());
  }
}

void CButton::OnHeightChanged() {
  CControl::OnHeightChanged();
  if (face != nullptr && mInner != nullptr) {
    face->SetHeight(mInner->GetHeight());
  }
}

void CButton::ApplyProperties(const PROPERTY_RECORD *List) {
  CControl::ApplyProperties(List);
  CElement *L = ElementOf(label);
  if (L == nullptr || face == nullptr || icon == nullptr || mElement == nullptr) {
    return;
  }
  // Records apply in list order and several write the same flags: 330, 332 and 406 all set the
  // label's size-to-content, so the last one in the list wins.
  for (const PROPERTY_RECORD *Record = List; Record != nullptr; Record = Record->Next) {
    UINT32 Value = PropertyU32(Record);
    BOOLEAN Flag = Value != 0;
    switch (Record->Id) {
    case 312:
      L->SetHAlign((INT32)Value);
      break;
    case 328:
      L->SetVAlign((INT32)Value);
      break;
    case 330:
      L->SetSizeToContent(FALSE);
      face->SetSizeHeightToContent(TRUE);
      break;
    case 331:
      // The outer element's width follows the text: the face and the inner
      // element follow theirs, so the label's width reaches it.
      face->SetSizeWidthToContent(Flag);
      if (mInner != nullptr) {
        mInner->SetSizeWidthToContent(Flag);
      }
      break;
    case 332:
      L->SetSizeToContent(Flag);
      break;
    case 333:
      L->SetX((INT32)Value);
      break;
    case 349:
      face->SetSizeToContent(Flag);
      break;
    case 350:
      icon->SetWidth((INT32)Value);
      icon->SetHeight((INT32)Value);
      break;
    case 351:
      mElement->SetWidth((INT32)Value);
      // Kept as well as applied, since SetValue starts its layouts from this width after the
      // element has been resized to its text.
      buttonWidth = (INT32)Value;
      break;
    case 352:
      iconMode = Value;
      break;
    case 392:
      activateOnFocus = Flag;
      break;
    case 396:
      labelBackground = Value;
      break;
    case 397:
      focusedLabelBackground = Value;
      break;
    case 399:
      activateWhenNotFocusable = Flag;
      break;
    case 401:
      reportHover = Flag;
      break;
    case 406:
      L->SetSizeToContent(FALSE);
      L->SetSizeHeightToContent(TRUE);
      break;
    default:
      break;
    }
  }
  // These flags only ever turn on here: a later list without the image leaves them set.
  hoverImageSet = HasImage(IMAGE_HOVER) ? 1 : hoverImageSet;
  focusedImageSet = HasImage(IMAGE_FOCUSED) ? 1 : focusedImageSet;
  hoveredFocusedImageSet = HasImage(IMAGE_HOVERED_FOCUSED) ? 1 : hoveredFocusedImageSet;
  // NULL is the table's first font; a key kept from an earlier list was freed with it.
  label->fontKey = font;
  if (fontSize != 0) {
    label->fontSize = fontSize;
    L->Invalidate();
  }
  // The normal look writes its background even when it is 0, so the element's present colour is
  // captured for it to restore. The label background below is captured for the same reason.
  if (backgroundColours[LOOK_NORMAL] == 0) {
    backgroundColours[LOOK_NORMAL] = mElement->GetBackgroundColour();
  }
  if (labelBackground == 0) {
    labelBackground = L->GetBackgroundColour();
  }
  rememberedAlpha = face->GetAlpha();
  L->SetHeight(mElement->GetHeight());
  // The label takes what remains to the right of its offset: a button 200 wide with the label at
  // 12 gives 188.
  L->SetWidth(mElement->GetWidth() - L->GetX());
}

BOOLEAN CButton::HasIcon() const {
  for (UINT32 Slot = IMAGE_EXTRA_1; Slot < IMAGE_SLOT_COUNT; ++Slot) {
    if (imageIds[Slot] != 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// Icon beside the text (modes 1 and 2).
void CButton::LayOutIcon(CElement *L) {
  // When the face follows its content, the label is first offered buttonWidth and its resulting
  // width then sizes the button. Otherwise the button's width is given and the label gets the
  // rest: 200 with an icon of 16 leaves 179.
  BOOLEAN FaceSizes = face->GetSizeToContent();
  if (FaceSizes) {
    L->SetWidth(buttonWidth);
    label->SetText(text);
  } else {
    face->SetWidth(mElement->GetWidth() - icon->GetWidth() - kIconGap);
    L->SetWidth(mElement->GetWidth() - icon->GetWidth() - kIconGap);
    label->SetText(text);
  }
  if (!HasIcon()) {
    mElement->SetWidth(L->GetWidth());
    return;
  }
  if (FaceSizes) {
    mElement->SetWidth(icon->GetWidth() + L->GetWidth() + 9);
  }
  // The face is cut to the label so the icon can be placed against it. With an icon of 16 and a
  // label of 50 the button is 75 wide: on the left the icon covers 2 to 18 and the face 21 to 71;
  // on the right the face covers 2 to 52 and the icon 55 to 71.
  face->SetWidth(L->GetWidth());
  if (iconMode == ICON_MODE_LEFT) {
    icon->SetX(2);
    face->SetX(icon->GetWidth() + kIconGap);
  } else {
    face->SetX(2);
    icon->SetX(face->GetWidth() + kIconGap);
  }
  L->SetY(mElement->GetHeight() / 2 - L->GetHeight() / 2);
  // An icon at least as tall as the button keeps its present position, as centring it would give
  // an offset of zero or less.
  if (icon->GetHeight() < mElement->GetHeight()) {
    icon->SetY(mElement->GetHeight() / 2 - icon->GetHeight() / 2);
  }
}

void CButton::SetValue(VOID *Value, UINT32 Argument) {
  CControl::SetValue(Value, Argument);
  CElement *L = ElementOf(label);
  if (mValue == nullptr || L == nullptr || face == nullptr || icon == nullptr) {
    return;
  }
  CHAR16 *New = FormatText(mValue, mValueKind);
  if (New == nullptr) {
    return;
  }
  // The label still points at the old text until it is given the new one.
  CHAR16 *Old = text;
  text = New;
  INT32 W = buttonWidth;
  if (iconMode == ICON_MODE_ABOVE) {
    // Width first, then text, then the sizes read back, because the label's measurements depend on
    // both. With a width of 200, an icon of 48 by 48 and a label 24 high, the icon sits at x 76,
    // the face starts at y 48 and the button is 72 high.
    L->SetWidth(W);
    label->SetText(text);
    if (HasIcon()) {
      mElement->SetWidth(W);
      mElement->SetHeight(icon->GetHeight() + L->GetHeight());
      icon->SetX(W / 2 - icon->GetWidth() / 2);
      icon->SetY(0);
      face->SetX(0);
      face->SetY(icon->GetHeight());
      face->SetWidth(W);
      face->SetHeight(L->GetHeight());
      L->SetX(W / 2 - L->GetWidth() / 2);
      L->SetY(0);
    }
  } else if (iconMode == ICON_MODE_LEFT || iconMode == ICON_MODE_RIGHT) {
    LayOutIcon(L);
  } else if (face->GetSizeToContent()) {
    L->SetWidth(W);
    label->SetText(text);
    face->SetWidth(L->GetWidth());
    mElement->SetWidth(L->GetWidth());
  } else {
    label->SetText(text);
    // This branch only grows the button: a label 36 high in a button of 30 makes both face and
    // button 40, and a shorter text later does not shrink them.
    if (mElement->GetSizeHeightToContent() && L->GetHeight() > mElement->GetHeight()) {
      face->SetHeight(L->GetHeight() + 4);
      mElement->SetHeight(L->GetHeight() + 4);
    }
  }
  if (label->text != Old) {
    FreeAndNull(&Old);
  } else {
    // The label refused the new text (both empty): it keeps showing the old one.
    FreeAndNull(&text);
    text = Old;
  }
}

void CButton::ApplyLabelBackground(UINT32 Colour, BOOLEAN EvenZero) {
  SetColourIfChanged(ElementOf(label), Colour, TRUE, EvenZero);
}

void CButton::UpdateStateVisuals() {
  CControl::UpdateStateVisuals();
  CElement *L = ElementOf(label);
  if (L == nullptr || face == nullptr) {
    return;
  }
  UINT32 IconSlot;
  BOOLEAN SelectedOnly = FALSE;
  // The first matching case wins, so disabled or held hides hover and focus. Each case also picks
  // the icon slot: from IMAGE_EXTRA_1 on they are normal, focused, hovered, hovered and focused,
  // disabled.
  if (state == CONTROL_STATE_DISABLED || held) {
    SetColourIfChanged(mElement, backgroundColours[LOOK_DISABLED], TRUE, FALSE);
    SetColourIfChanged(L, textColours[LOOK_DISABLED], FALSE, FALSE);
    IconSlot = IMAGE_EXTRA_1 + 4;
  } else if (hovered && !focused) {
    // The image takes precedence, and the background colour is set only when there is no image to
    // show; the cases below follow the same pattern.
    if (!(hoverImageSet && ShowSlotImage(face, IMAGE_HOVER))) {
      SetColourIfChanged(mElement, backgroundColours[LOOK_HOVERED], TRUE, FALSE);
    }
    SetColourIfChanged(L, textColours[LOOK_HOVERED], FALSE, FALSE);
    ApplyLabelBackground(labelBackground, TRUE);
    IconSlot = IMAGE_EXTRA_1 + 2;
  } else if (hovered && focused) {
    if (!(hoveredFocusedImageSet && ShowSlotImage(face, IMAGE_HOVERED_FOCUSED))) {
      SetColourIfChanged(mElement, backgroundColours[LOOK_HOVERED_FOCUSED], TRUE, FALSE);
    }
    SetColourIfChanged(L, textColours[LOOK_HOVERED_FOCUSED], FALSE, FALSE);
    ApplyLabelBackground(focusedLabelBackground, FALSE);
    IconSlot = IMAGE_EXTRA_1 + 3;
  } else if (focused || selected) {
    SelectedOnly = !focused;
    if (!(focusedImageSet && ShowSlotImage(face, IMAGE_FOCUSED))) {
      UINT32 Background = backgroundColours[LOOK_FOCUSED];
      if (SelectedOnly) {
        // Keeps the focused colour but swaps its alpha, so 0xff336699 becomes 0x14336699, a faint
        // tint that tells a selected button from the focused one.
        Background = (Background & 0x00ffffff) | ((UINT32)kSelectedAlpha << 24);
      }
      SetColourIfChanged(mElement, Background, TRUE, FALSE);
    }
    SetColourIfChanged(L, SelectedOnly ? extraColour : textColours[LOOK_FOCUSED], FALSE, FALSE);
    ApplyLabelBackground(focusedLabelBackground, FALSE);
    IconSlot = IMAGE_EXTRA_1 + 1;
  } else {
    if (!ShowSlotImage(face, IMAGE_NORMAL)) {
      // Hides the image an earlier look may have left on the face, which would otherwise stay over
      // the normal background.
      face->SetShowImage(FALSE);
      SetColourIfChanged(mElement, backgroundColours[LOOK_NORMAL], TRUE, TRUE);
    }
    SetColourIfChanged(L, textColours[LOOK_NORMAL], FALSE, FALSE);
    ApplyLabelBackground(labelBackground, TRUE);
    IconSlot = IMAGE_EXTRA_1;
  }
  if (!SelectedOnly && face->GetAlpha() != rememberedAlpha) {
    face->SetAlpha((UINT8)rememberedAlpha);
  }
  // A slot needs both a package and an image id; without them the icon keeps the image it already
  // shows.
  if (iconMode != ICON_MODE_NONE && icon != nullptr && imagePackages[IconSlot] != nullptr &&
      imageIds[IconSlot] != 0) {
    ShowSlotImage(icon, IconSlot);
  }
}
