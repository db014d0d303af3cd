/*
 * Shows the chosen option in a label and lets the user pick another from a list box that drops
 * below the control or, if allowed, above it. The list holds the value and the options while the
 * combo box keeps borrowed pointers, so SetValue looks its index up through the list and needs the
 * descriptor set first. Open and Close switch the list's visibility, focus and stacking together
 * with the open flag and the global timed refresh. ApplyProperties and SetValue fill colour tables
 * by look, from which UpdateStateVisuals picks what is drawn.
 */
#include "gui/controls/ComboBox.h"

#include "gui/app/Application.h"
#include "gui/containers/PageContainer.h"
#include "gui/controls/ControlDescriptor.h"
#include "gui/controls/ValueFormat.h"
#include "gui/core/Element.h"
#include "gui/core/Layout.h"
#include "gui/render/FrameBuffer.h"
#include "gui/text/Label.h"

namespace {

constexpr UINT32 kComboTextColour = 0xff404040;
constexpr INT32 kComboLabelWidth = 300;
constexpr INT32 kVisibleRows = 10;
// The event a closing list sends its page after the child-order event 3.
constexpr UINT32 kListClosedEvent = 0x10009;

// Which of the saved text colours belongs to which look.
const UINT32 kSavedLooks[4] = {LOOK_NORMAL, LOOK_FOCUSED, LOOK_DISABLED, LOOK_HOVERED};

// The nearest element above Element that has a widget.
CElement *WidgetAncestor(CElement *Element) {
  // The search starts at the parent, so Element itself is never the answer. A null Element gives
  // null, which lets Open feed one result straight into the next call.
  for (CElement *Up = Element != nullptr ? Element->GetParent() : nullptr; Up != nullptr;
       Up = Up->GetParent()) {
    if (Up->GetWidget() != nullptr) {
      return Up;
    }
  }
  return nullptr;
}

} // namespace

CComboBox::CComboBox(CElement *Parent) : CControl(Parent) {
  frameColour = 0xffffffff;
  if (mInner != nullptr) {
    mInner->SetClipChildren(FALSE);
    label = PoolNew<CLabel>(mInner);
    button = PoolNew<CButton>(mInner);
  }
  if (label != nullptr) {
    // The creation reference is given back at once, here and for the button and the list below.
    // The element tree keeps them alive; the members are plain pointers that the destructor does
    // not release.
    label->Release();
    label->fontSize = (INT32)(20.0f * gScaleY);
    label->hAlign = 1;
    label->multiLine = FALSE;
    label->wordWrap = FALSE;
    if (CElement *L = label->GetElement()) {
      L->SetSizeHeightToContent(TRUE);
      L->SetWidth(kComboLabelWidth);
      L->SetForegroundColour(kComboTextColour);
    }
  }
  if (button != nullptr) {
    button->Release();
    button->SetContext(this);
    button->SetCallback(&CComboBox::OnButtonEvent);
  }
  if (mElement != nullptr) {
    // The list hangs on the outer element, not the inner one, so its position is counted from the
    // control's outer box.
    list = PoolNew<CListBox>(mElement);
  }
  if (list != nullptr) {
    list->Release();
    list->SetContext(this);
    list->SetCallback(&CComboBox::OnListEvent);
    if (CElement *L = list->GetElement()) {
      // The same closed condition that Close leaves behind: at the back, invisible, and out of
      // reach of focus and pointer.
      L->SendToBack();
      L->SetVisible(FALSE);
      L->SetFocusable(FALSE);
      L->SetAcceptsPointer(FALSE);
      L->SetHeight(0);
    }
  }
  if (mElement != nullptr) {
    mElement->SetFill(TRUE);
    mElement->SetFrame(TRUE);
    mElement->SetShadow(TRUE);
  }
}

CComboBox::~CComboBox() {
  FreeAndNull(&displayText);
  // The list holds and releases the value and the option list.
  mValue = nullptr;
  mDescriptor = nullptr;
}

void CComboBox::OnLeftUpOutside(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons;
  // The button is left out because its own event toggles the list: if the list were closed here
  // first, OnButtonEvent would find it closed and open it again.
  if (IsIdle() || Target == nullptr || Target == ElementOf(button) || !open) {
    return;
  }
  // An element directly under the list's child host belongs to the list's content. The list
  // handles that click and reports it through OnListEvent.
  if (list != nullptr && Target->GetParent() == list->GetChildHost()) {
    return;
  }
  Close();
}

void CComboBox::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons, (void)Target;
  if (IsIdle()) {
    return;
  }
  UpdateStateVisuals();
  if (open) {
    Close();
  } else {
    Open();
  }
}

void CComboBox::OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  EnterShowing(X, Y, Buttons, Target);
}

void CComboBox::OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  LeaveShowing(X, Y, Buttons, Target);
}

BOOLEAN CComboBox::OnKey(UINT32 Key) {
  // While the list is open it gets every key but Left and Right, and the control's own key
  // handling is not asked. Enter therefore goes to the list, whose activation event closes it.
  if (open) {
    if (Key == UI_KEY_LEFT || Key == UI_KEY_RIGHT) {
      Close();
      return TRUE;
    }
    return list != nullptr && list->OnKey(Key);
  }
  if (Key == UI_KEY_SELECT) {
    Open();
    return TRUE;
  }
  // Plus and Minus go to the list even while it is closed, so the value can be stepped without
  // opening it.
  if (Key == UI_KEY_PLUS || Key == UI_KEY_MINUS) {
    return list != nullptr && list->OnKey(Key);
  }
  return CControl::OnKey(Key);
}

void CComboBox::OnFocusGained() {
  CControl::OnFocusGained();
  UpdateStateVisuals();
}

void CComboBox::OnFocusLost() {
  CControl::OnFocusLost();
  if (open) {
    Close();
  }
  UpdateStateVisuals();
}

void CComboBox::OnWidthChanged() {
  CControl::OnWidthChanged();
  FitToInner(ElementOf(label), TRUE);
}

void CComboBox::OnHeightChanged() {
  CControl::OnHeightChanged();
  FitToInner(ElementOf(label), FALSE);
}

void CComboBox::ApplyProperties(const PROPERTY_RECORD *List) {
  CControl::ApplyProperties(List);
  CElement *L = ElementOf(label);
  CElement *B = ElementOf(button);
  CElement *Drop = ElementOf(list);
  // The parts are configured together or not at all; with one of them missing only the control's
  // own properties have been applied.
  if (L == nullptr || B == nullptr || Drop == nullptr || mElement == nullptr) {
    return;
  }
  for (const PROPERTY_RECORD *Record = List; Record != nullptr; Record = Record->Next) {
    UINT32 Value = PropertyU32(Record);
    const UINT8 *Bytes = PropertyValue(Record);
    switch (Record->Id) {
    case 309:
      list->SetFont(Record->Length, Bytes);
      break;
    case 310:
      list->fontSize = (INT32)Value;
      break;
    case 312:
      label->hAlign = (INT32)(Value & 0xFF);
      L->Invalidate();
      break;
    case 313:
      button->SetNormalImage(Record->Length, Bytes, 0);
      break;
    case 315:
      list->textColours[LOOK_DISABLED] = Value;
      break;
    case 324:
      button->SetFocusedImage(Record->Length, Bytes, 0);
      break;
    case 326:
      button->SetHoverImage(Record->Length, Bytes, 0);
      break;
    case 333:
      L->SetX((INT32)Value);
      break;
    case 334:
      label->padRight = (INT32)Value;
      break;
    case 335:
      // A nonzero value turns focus on; zero leaves both elements as they are rather than turning
      // it off.
      if (Value != 0) {
        B->SetFocusable(TRUE);
        Drop->SetFocusable(TRUE);
      }
      break;
    case 391:
      openUpward = (UINT8)(Value != 0);
      break;
    case 512:
      B->SetHeight((INT32)Value);
      break;
    case 513:
      B->SetWidth((INT32)Value);
      break;
    default:
      // Any id without a case of its own is offered to the list as a colour, including ids the
      // control has already read for itself.
      list->ApplyColourProperty(Record->Id, Value);
      break;
    }
  }
  // NULL is the table's first font; a key kept from an earlier list was freed with it.
  label->fontKey = font;
  if (font != nullptr) {
    L->Invalidate();
  }
  if (fontSize != 0) {
    label->fontSize = fontSize;
    L->Invalidate();
  }
  if (backgroundColours[LOOK_NORMAL] != 0) {
    L->SetBackgroundColour(backgroundColours[LOOK_NORMAL]);
  }
  // The layout waits until the loop has set the button's size and the label's font. With W = 300,
  // M = 4 and a button 20 wide, the label gets 300 - 24 - 20 = 256 pixels and the button starts at
  // 300 - 12 - 20 = 268.
  INT32 M = mElement->GetMarginX();
  INT32 V = mElement->GetMarginY();
  INT32 W = mElement->GetWidth();
  INT32 H = mElement->GetHeight();
  L->SetWidth(W - 6 * M - B->GetWidth());
  B->SetX(W - 3 * M - B->GetWidth());
  B->SetY((H - B->GetHeight()) / 2 - V);
  Drop->SetX(0);
  Drop->SetY(H + (INT32)(2.0f * gScaleY));
  Drop->SetWidth(W);
  // Rows, not options: a hidden third option has no row to show.
  INT32 Count = list->rowCount;
  // The list is as high as its rows, up to ten, each counted at the label's height: 14 rows with a
  // label 24 high give 240 pixels.
  INT32 Rows = Count < kVisibleRows ? Count : kVisibleRows;
  Drop->SetHeight(L->GetHeight() * Rows);
  // These copies are what TakeMarker puts back once a marker no longer overrides the text colours,
  // so they are taken after the properties have settled.
  for (UINT32 Index = 0; Index < 4; ++Index) {
    savedText[Index] = textColours[kSavedLooks[Index]];
  }
}

void CComboBox::SetValueKind(UINT32 Kind) {
  CControl::SetValueKind(Kind);
  if (list != nullptr) {
    list->SetValueKind(Kind);
  }
}

void CComboBox::SetEditKind(UINT32 Kind) {
  CControl::SetEditKind(Kind);
  if (list != nullptr) {
    list->SetEditKind(Kind);
  }
}

void CComboBox::SetDescriptor(VOID *Descriptor) {
  // The list releases the option list it held; the combo box only points at it.
  mDescriptor = Descriptor;
  if (list != nullptr) {
    list->SetDescriptor(Descriptor);
  }
}

void CComboBox::ShowFrame(BOOLEAN On) {
  if (mElement != nullptr) {
    mElement->SetShadow(On);
    mElement->SetFrame(On);
    mElement->Invalidate();
  }
}

// The display text becomes Length characters of Text; it stays as it was when memory is short.
void CComboBox::ShowCharacters(const CHAR16 *Text, UINT16 Length) {
  // The copy is made before the old text is freed, so Text may even point into the old text.
  CHAR16 *Copy = CopyCharacters(Text, Length);
  if (Copy != nullptr) {
    FreeAndNull(&displayText);
    displayText = Copy;
  }
}

void CComboBox::TakeMarker(const DISPLAY_MARKER &Marker) {
  // Kind 2 locks the box: its text and colour come from the marker, and frame, shadow and button
  // disappear. Any other kind undoes all of that, so the look follows the marker each time a value
  // is set.
  if (Marker.Kind != 2) {
    locked = 0;
    for (UINT32 Index = 0; Index < 4; ++Index) {
      textColours[kSavedLooks[Index]] = savedText[Index];
    }
    ShowFrame(TRUE);
    if (button != nullptr) {
      button->SetState(state);
    }
    return;
  }
  locked = 1;
  ShowCharacters(Marker.Custom, Marker.Length);
  textColours[LOOK_NORMAL] = Marker.Colour;
  textColours[LOOK_HOVERED] = Marker.Colour;
  textColours[LOOK_FOCUSED] = Marker.Colour;
  ShowFrame(FALSE);
  if (button != nullptr) {
    button->SetState(CONTROL_STATE_HIDDEN);
  }
}

void CComboBox::SetValue(VOID *Value, UINT32 Argument) {
  // The list holds the value from now on.
  mValue = nullptr;
  CControl::SetValue(Value, Argument);
  if (list != nullptr) {
    list->SetValue(Value, Argument);
  }
  // Index stays 0 for a value that is missing or of another kind. The 16-bit index is copied out
  // bytewise, so the value needs no particular alignment.
  INT16 Index = 0;
  if (mValue != nullptr && mValueKind == VALUE_KIND_OPTION_TEXT) {
    CopyMem(&Index, mValue, sizeof(Index));
  }
  OPTION_ENTRY *Options = list != nullptr ? list->Options() : nullptr;
  INT32 Count = list != nullptr ? list->OptionCount() : 0;
  // An index outside the options, such as -1 or 3 with three options, leaves the old text and
  // colours showing, although the list has already been given the value.
  if (Options == nullptr || Index < 0 || Index >= Count || Options[Index].Text == nullptr) {
    return;
  }
  const OPTION_LIST_DESCRIPTOR *Descriptor =
      static_cast<const OPTION_LIST_DESCRIPTOR *>(mDescriptor);
  // A descriptor with a title shows that title whichever option is chosen.
  const CHAR16 *Source = Descriptor->Title != nullptr ? Descriptor->Title : Options[Index].Text;
  FreeAndNull(&displayText);
  FormatValue(nullptr, Source, &displayText, mValueKind, VALUE_DISPLAY_SIGNED);
  if (displayText == nullptr) {
    return;
  }
  COLOUR_TAG Tag;
  // With exactly three options the third one's text is read as a display marker. This branch then
  // decides the look alone, and a colour tag in the chosen option is not looked at.
  if (mValueKind == VALUE_KIND_OPTION_TEXT && Count == 3) {
    DISPLAY_MARKER Marker;
    ReadDisplayMarker(Options[2].Text, &Marker);
    TakeMarker(Marker);
  } else if (ReadColourTag(Options[Index].Text, &Tag) && Tag.Length != 0) {
    // Only the tag's shown part becomes the text. Its colours go into the tables rather than onto
    // the elements, and the UpdateStateVisuals call at the end brings them to the screen.
    ShowCharacters(Tag.Shown, Tag.Length);
    textColours[LOOK_NORMAL] = Tag.TextColour;
    textColours[LOOK_FOCUSED] = Tag.TextColour;
    textColours[LOOK_HOVERED] = Tag.TextColour;
    textColours[LOOK_HOVERED_FOCUSED] = Tag.TextColour;
    fillColours[LOOK_NORMAL] = Tag.Background;
    fillColours[LOOK_FOCUSED] = Tag.Background;
    fillColours[LOOK_HOVERED_FOCUSED] = Tag.Background;
  }
  // An empty text is not passed on, so the label keeps what it showed before.
  if (displayText[0] != 0 && label != nullptr) {
    label->SetText(displayText);
  }
  UpdateStateVisuals();
}

void CComboBox::SetState(UINT32 State) {
  CControl::SetState(State);
  CElement *L = ElementOf(label);
  CElement *B = ElementOf(button);
  CElement *Drop = ElementOf(list);
  if (mElement == nullptr || L == nullptr || B == nullptr || Drop == nullptr) {
    return;
  }
  // Hiding covers each part separately and also takes the list out of the focus order.
  if (State == CONTROL_STATE_HIDDEN) {
    mElement->SetVisible(FALSE);
    L->SetVisible(FALSE);
    B->SetVisible(FALSE);
    Drop->SetVisible(FALSE);
    Drop->SendToBack();
    Drop->SetFocusable(FALSE);
    return;
  }
  mElement->SetVisible(TRUE);
  L->SetVisible(TRUE);
  B->SetVisible(TRUE);
  // The list becomes focusable here but not visible; showing it is left to Open.
  Drop->BringToFront();
  Drop->SetFocusable(TRUE);
  UpdateStateVisuals();
  // The lock outranks the new state. This has to follow the SetVisible calls above, which would
  // otherwise bring back the button that a marker has hidden.
  if (locked) {
    ShowFrame(FALSE);
    button->SetState(CONTROL_STATE_HIDDEN);
  } else {
    button->SetState(State);
    ShowFrame(TRUE);
  }
}

CElement *CComboBox::GetChildHost() {
  return ElementOf(label);
}

void CComboBox::UpdateStateVisuals() {
  UINT32 Text;
  UINT32 Look;
  // The order is disabled, hovered, focused, normal. A look counts only if it has a text colour,
  // as 0 means unset: a disabled box without a disabled colour is drawn by the later tests.
  if (state == CONTROL_STATE_DISABLED && textColours[LOOK_DISABLED] != 0) {
    Look = LOOK_DISABLED;
    Text = textColours[LOOK_DISABLED];
  } else if (hovered && textColours[LOOK_HOVERED] != 0) {
    // When hovered and focused, the frame and fill use the combined look even if the text has to
    // fall back to the hovered colour.
    Look = focused ? LOOK_HOVERED_FOCUSED : LOOK_HOVERED;
    Text = focused && textColours[LOOK_HOVERED_FOCUSED] != 0 ? textColours[LOOK_HOVERED_FOCUSED]
                                                             : textColours[LOOK_HOVERED];
  } else if (focused && textColours[LOOK_FOCUSED] != 0) {
    Look = LOOK_FOCUSED;
    Text = textColours[LOOK_FOCUSED];
  } else {
    Look = LOOK_NORMAL;
    Text = textColours[LOOK_NORMAL];
  }
  CElement *L = ElementOf(label);
  if (L != nullptr && Text != 0 && L->GetForegroundColour() != Text) {
    L->SetForegroundColour(Text);
  }
  BOOLEAN Changed = FALSE;
  // A look without a frame or fill colour keeps the one in use, so the previous look's colour can
  // remain. Comparing first avoids a repaint when nothing changes.
  if (frameColours[Look] != 0 && frameColours[Look] != frameColour) {
    frameColour = frameColours[Look];
    Changed = TRUE;
  }
  if (fillColours[Look] != 0 && fillColours[Look] != fillColour) {
    fillColour = fillColours[Look];
    Changed = TRUE;
  }
  if (Changed && mElement != nullptr) {
    mElement->Invalidate();
  }
}

void CComboBox::Open() {
  CElement *Drop = ElementOf(list);
  if (Drop == nullptr || mElement == nullptr) {
    return;
  }
  Drop->SetX(0);
  // The position is set afresh on each opening, because an earlier one may have moved the list
  // above the control.
  Drop->SetY(mElement->GetHeight() + (INT32)(2.0f * gScaleY));
  Drop->SetVisible(TRUE);
  Drop->BringToFront();
  // The highlight moves to the current value only when that value is an existing row; otherwise it
  // stays where it was.
  if (list->rowCount != 0 && list->textColours[LOOK_FOCUSED] != 0 && list->currentValue >= 0 &&
      list->currentValue < list->rowCount) {
    list->MoveHighlight(list->highlight, list->currentValue);
  }
  Drop->SetFocusable(TRUE);
  Drop->SetAcceptsPointer(TRUE);
  // Above the neighbouring controls: the page, then the combo box within it.
  CElement *Page = WidgetAncestor(mElement);
  if (Page != nullptr) {
    Page->BringToFront();
  }
  mElement->BringToFront();
  CElement *Frame = WidgetAncestor(Page);
  INT32 Scale2 = (INT32)(2.0f * gScaleY);
  // Worked at scale 1: a box 40 high at screen y 500 with a list 240 high ends at 40 + 500 + 2 +
  // 240 = 782. In a frame 768 high at y 0 that is too low, so the list goes above. Without
  // openUpward or a second widget ancestor it stays below.
  if (openUpward && Frame != nullptr &&
      mElement->GetHeight() + mElement->GetScreenY() + Scale2 + Drop->GetHeight() >
          Frame->GetHeight() + Frame->GetScreenY()) {
    Drop->SetY(mInner->GetY() - Drop->GetHeight() - (INT32)(6.0f * gScaleY));
  }
  open = 1;
  // The timed refresh is off while the list is open and only Close turns it on again here, so
  // every way of dismissing the list has to go through Close.
  gTimedRefreshEnabled = 0;
}

void CComboBox::Close() {
  open = 0;
  if (CElement *Drop = ElementOf(list)) {
    Drop->SetVisible(FALSE);
    Drop->SendToBack();
    Drop->SetFocusable(FALSE);
    Drop->SetAcceptsPointer(FALSE);
  }
  CElement *Parent = mElement != nullptr ? mElement->GetParent() : nullptr;
  // Open raised the combo box above its siblings; the parent's layout now puts the children back
  // in their proper order.
  if (Parent != nullptr && Parent->GetLayout() != nullptr) {
    Parent->GetLayout()->ApplyChildOrder(Parent);
  }
  if (mElement != nullptr) {
    // The ancestors are told after the order is restored, first with the child-order event and
    // then with the list-closed one.
    mElement->SendEventToAncestor(3);
    mElement->SendEventToAncestor(kListClosedEvent);
  }
  gTimedRefreshEnabled = 1;
}

VOID CComboBox::OnButtonEvent(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data) {
  (void)Data;
  CComboBox *Combo = static_cast<CComboBox *>(Context);
  // Other button events, such as hover reports, must not toggle the list.
  if (Event->Code != CONTROL_EVENT_ACTIVATED) {
    return;
  }
  if (Combo->open) {
    Combo->Close();
  } else {
    // Focus moves before the list opens, because OnFocusLost closes an open list.
    CApplication::GetInstance()->FocusElement(Combo->mElement);
    Combo->Open();
  }
}

VOID CComboBox::OnListEvent(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data) {
  CComboBox *Combo = static_cast<CComboBox *>(Context);
  if (Event->Code == CONTROL_EVENT_ACTIVATED) {
    // The list is closed before the owner hears of the choice, so the owner's callback runs with
    // the timed refresh on again. It receives the list's own event and data unchanged, with the
    // combo box's context.
    Combo->Close();
    if (Combo->mCallback != nullptr) {
      Combo->mCallback(Combo->mContext, Event, Data);
    }
  } else if (Event->Code == CONTROL_EVENT_ESCAPE && Combo->open) {
    Combo->Close();
  }
}
