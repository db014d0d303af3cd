/*
 * Shows the options of an option-list descriptor as a scrolling column of rows and tracks a
 * highlighted and a chosen one. SetDescriptor reuses or creates rows under the content element and
 * gives each its text, while texts that no row takes are kept for the list to free. Keys move the
 * highlight and scroll it into view; a click or the select key runs the row's shared action, which
 * ends in ActivateRow. From there the choice goes to a running modal popup or to the list's
 * callback. The descriptor has to come before the value, because SetValue highlights only rows
 * that exist.
 */
#include "gui/controls/ListBox.h"

#include "gui/app/Application.h"
#include "gui/containers/ScrollPanel.h"
#include "gui/controls/ControlDescriptor.h"
#include "gui/controls/ControlServices.h"
#include "gui/controls/ValueFormat.h"
#include "gui/core/Element.h"
#include "gui/core/Layout.h"
#include "gui/render/FrameBuffer.h"
#include "gui/text/Label.h"

namespace {

constexpr INT32 kRowIndent = 10;
constexpr INT32 kMarkerLength = 13;
constexpr INT32 kTagTextStart = 25;
constexpr UINT16 kCustomTextLimit = 128;
constexpr UINT32 kLockedColour = 0xFFFF0037;

// The text's characters, counted no further than OPTION_TEXT_SCAN_LIMIT.
INT32 ScanLength(const CHAR16 *Text) {
  INT32 Length = 0;
  while (Length < OPTION_TEXT_SCAN_LIMIT && Text[Length] != 0) {
    ++Length;
  }
  return Length;
}

// 0-9 and A-F; every other character counts as 0.
UINT32 HexDigit(CHAR16 C) {
  if (C >= u'0' && C <= u'9') {
    return (UINT32)(C - u'0');
  }
  return C >= u'A' && C <= u'F' ? (UINT32)(C - u'A' + 10) : 0;
}

// The most significant digit comes first, so "1F" gives 31. The characters are read without
// looking for the end, so callers check the length beforehand.
UINT32 ReadHex(const CHAR16 *Text, INT32 Digits) {
  UINT32 Value = 0;
  for (INT32 Index = 0; Index < Digits; ++Index) {
    Value = (Value << 4) | HexDigit(Text[Index]);
  }
  return Value;
}

// The cast is unchecked: a row passed in must be a text control. A null row gives null, which lets
// callers pass the result of Row directly.
CElement *LabelOf(CControl *Row) {
  CTextControl *Text = static_cast<CTextControl *>(Row);
  return Text != nullptr && Text->label != nullptr ? Text->label->GetElement() : nullptr;
}

} // namespace

BOOLEAN ReadColourTag(const CHAR16 *Text, COLOUR_TAG *Tag) {
  if (Text == nullptr) {
    return FALSE;
  }
  INT32 Length = ScanLength(Text);
  // The fixed part is 25 characters: two hex digits at 4, the text colour at 7, the background at
  // 16 and the shown text from 25. The characters between these fields are not checked.
  if (Length < kTagTextStart || Text[0] != u'[' || Text[1] != u':' || Text[2] != u'C') {
    return FALSE;
  }
  UINT16 Shown = (UINT16)ReadHex(Text + 4, 2);
  // The text must hold all the characters it declares: digits "05" need a length of at least 30.
  // Tag is left untouched on failure.
  if (Length < kTagTextStart + Shown) {
    return FALSE;
  }
  Tag->Length = Shown;
  Tag->TextColour = ReadHex(Text + 7, 8);
  Tag->Background = ReadHex(Text + 16, 8);
  // Points into Text and is not a copy, so it is valid only as long as Text is.
  Tag->Shown = Text + kTagTextStart;
  return TRUE;
}

BOOLEAN IsHiddenOptionMarker(const CHAR16 *Text) {
  // Only the two opening characters and the bracket at 12 decide; the letter at 2 may be anything.
  return Text != nullptr && ScanLength(Text) >= kMarkerLength && Text[0] == u'[' &&
         Text[1] == u':' && Text[12] == u']';
}

VOID ReadDisplayMarker(const CHAR16 *Text, DISPLAY_MARKER *Marker) {
  *Marker = {1, 0, 0xFFFFFFFF, nullptr};
  // Text without a marker keeps the defaults set above, with no custom text.
  if (!IsHiddenOptionMarker(Text)) {
    return;
  }
  INT32 Length = ScanLength(Text);
  Marker->Kind = Text[2] == u'N' ? 1 : 2;
  UINT16 Wanted = (UINT16)ReadHex(Text + 4, 2);
  // Cannot go below zero, as a marker has at least 13 characters.
  UINT16 Left = (UINT16)(Length - kMarkerLength);
  // The declared length is cut to what follows the marker: "20" asks for 32 characters, but a text
  // of 23 leaves 10. The limit of 128 comes after that.
  Marker->Length = Wanted < Left ? Wanted : Left;
  if (Marker->Length > kCustomTextLimit) {
    Marker->Length = kCustomTextLimit;
  }
  Marker->Colour = Text[7] == u'R' ? kLockedColour : 0xFFFFFFFF;
  // Points into Text, so Length and not a terminator says where the custom part ends.
  Marker->Custom = Text + kMarkerLength;
}

// ---- rows ---------------------------------------------------------------------------

CListBoxItem::CListBoxItem(CElement *Parent, INT32 Width) : CTextControl(Parent) {
  if (mElement != nullptr) {
    mElement->SetX(0);
    mElement->SetY(0);
    mElement->SetWidth(Width);
    mElement->SetHeight(0);
    mElement->SetAcceptsPointer(TRUE);
    mElement->SetFocusable(TRUE);
  }
  if (mInner != nullptr) {
    mInner->SetMarginX(0);
    mInner->SetMarginY(0);
  }
  if (label != nullptr) {
    label->wordWrap = FALSE;
    label->padRight = kRowIndent;
    if (label->GetElement() != nullptr) {
      label->GetElement()->SetForegroundColour(0xffffffff);
    }
  }
}

CListBoxItem::~CListBoxItem() {
  if (action != nullptr) {
    action->Release();
    action = nullptr;
  }
}

void CListBoxItem::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons, (void)Target;
  Activate();
}

void CListBoxItem::OnFocusGained() {
  // Changes only the look and does not run the base's focus handling. The list box calls this on
  // its highlighted row while the list itself handles the keys.
  focused = 1;
  UpdateStateVisuals();
}

void CListBoxItem::ApplyProperties(const PROPERTY_RECORD *List) {
  CTextControl::ApplyProperties(List);
  CElement *L = label != nullptr ? label->GetElement() : nullptr;
  CElement *Parent = mElement != nullptr ? mElement->GetParent() : nullptr;
  if (L != nullptr) {
    L->SetSizeHeightToContent(TRUE);
    if (Parent != nullptr) {
      // The label's width comes from the element that holds the row, not from the row's own.
      L->SetWidth(Parent->GetWidth());
    }
  }
}

void CListBoxItem::Activate() {
  if (action != nullptr) {
    action->Invoke(rowIndex);
  }
}

CActionThunk *CListBoxItem::SetActivation(CActionThunk *Action, INT32 Index) {
  // The new action gains its reference before the old one loses its own, so passing the action
  // already held cannot destroy it. Null clears the action.
  if (Action != nullptr) {
    Action->AddRef();
  }
  if (action != nullptr) {
    action->Release();
  }
  action = Action;
  rowIndex = Index;
  return Action;
}

CListItem::CListItem(CElement *Parent, INT32 Width) : CListBoxItem(Parent, Width) {
  // A row of this type acts as its own action's owner, so activating it raises an event on the row
  // itself and involves no list box.
  CActionThunk *Own = PoolNew<CActionThunk>(this, &CListItem::Report);
  if (Own != nullptr) {
    SetActivation(Own, 0);
    // SetActivation took its own reference, so the creation's one goes.
    Own->Release();
  }
}

VOID CListItem::Report(CControl *Owner, INT32 Row) {
  (void)Row;
  CElement *Outer = Owner->GetElement();
  Owner->RaiseEvent(CONTROL_EVENT_ACTIVATED, nullptr, Outer != nullptr && Outer->GetFocusable());
}

BOOLEAN CListItem::OnKey(UINT32 Key) {
  // Reported as not handled, without asking the base.
  if (Key == UI_KEY_NEXT) {
    return FALSE;
  }
  if (Key == UI_KEY_SELECT) {
    Activate();
    return TRUE;
  }
  return CControl::OnKey(Key);
}

void CListItem::OnFocusGained() {
  focused = 1;
  CControl::OnFocusGained();
  UpdateStateVisuals();
}

// ---- the list box -------------------------------------------------------------------

CListBox::CListBox(CElement *Parent) : CControl(Parent) {
  fillColour = 0xff000000;
  frameColour = 0xffffffff;
  if (mElement != nullptr) {
    mElement->SetFill(TRUE);
    mElement->SetFrame(TRUE);
    mElement->SetShadow(TRUE);
  }
  // The viewport clips the rows; the content element under it moves to scroll
  // them, by the keys or by a drag with the pointer that flings on.
  if (mInner != nullptr) {
    // Each part is built only when the one before it exists. A failed allocation leaves the later
    // pointers null, which the methods below check for.
    scroller = PoolNew<CScrollPanel>(mInner, SCROLL_MODE_VERTICAL_LIST);
  }
  if (scroller != nullptr) {
    // The viewport element holds the panel.
    scroller->Release();
    viewport = scroller->GetElement();
  }
  if (viewport != nullptr) {
    viewport->SetX(1);
    viewport->SetY(frameInset);
    content = PoolNew<CElement>(viewport);
  }
  if (content != nullptr) {
    scroller->SetContent(content);
    content->SetSizeToContent(TRUE);
    content->SetSizeHeightToContent(TRUE);
    layout = PoolNew<CListLayout>();
  }
  if (layout != nullptr) {
    layout->SetOrientation(1);
    layout->SetStartOffset(0);
    layout->SetSpacing(0);
    content->SetLayout(layout);
    // The content element was given the layout above, so the reference from the creation is
    // dropped.
    layout->Release();
  }
  // One action serves all rows of the list; the row index passed on Invoke tells them apart.
  mRowAction = PoolNew<CActionThunk>(this, &CListBox::ActivateRow);
}

CListBox::~CListBox() {
  if (mRowAction != nullptr) {
    // Rows that outlive the list box keep a harmless action.
    mRowAction->Forget();
    mRowAction->Release();
    mRowAction = nullptr;
  }
  // Frees only the array of pointers; the rows themselves are held by the content element.
  FreeAndNull(&rows);
  ReleaseKeptTexts();
}

UINT16 CListBox::OptionCount() const {
  const OPTION_LIST_DESCRIPTOR *List = static_cast<const OPTION_LIST_DESCRIPTOR *>(mDescriptor);
  // Options of another edit kind count as none, so a non-zero result also means that the
  // descriptor can be read as an option list.
  return List != nullptr && mEditKind == EDIT_KIND_OPTION_LIST && List->Options != nullptr
             ? List->Count
             : 0;
}

OPTION_ENTRY *CListBox::Options() const {
  return OptionCount() != 0
             ? OptionEntries(static_cast<const OPTION_LIST_DESCRIPTOR *>(mDescriptor))
             : nullptr;
}

void CListBox::ApplyProperties(const PROPERTY_RECORD *List) {
  CControl::ApplyProperties(List);
  for (const PROPERTY_RECORD *Record = List; Record != nullptr; Record = Record->Next) {
    UINT32 Id = Record->Id;
    UINT32 Value = PropertyU32(Record);
    if (Id == 390 && content != nullptr) {
      // A value of 0 turns off sizing to the rows; the content then takes its size from the inner
      // element in the width and height callbacks.
      content->SetSizeHeightToContent(Value != 0);
      content->SetSizeToContent(Value != 0);
    } else if (Id == 408) {
      cancelOnOutsideRelease = (UINT8)(Value != 0);
    } else {
      ApplyColourProperty(Id, Value);
    }
  }
}

BOOLEAN CListBox::ApplyColourProperty(UINT32 Id, UINT32 Value) {
  if (Id >= 1010 && Id <= 1015) {
    // Text and background of the normal, focused and hovered looks.
    static const UINT32 kLooks[] = {LOOK_NORMAL, LOOK_FOCUSED, LOOK_HOVERED};
    // Ids come in pairs, the even one for text and the odd one for background: 1013 gives index 1
    // and sets the focused background.
    UINT32 Look = kLooks[(Id - 1010) / 2];
    UINT32 *Colours = (Id - 1010) % 2 == 0 ? textColours : backgroundColours;
    Colours[Look] = Value;
    return TRUE;
  }
  if (Id >= 1016 && Id <= 1023) {
    // The same pairing for the row overrides: 1021 gives index 2 and sets the hovered row
    // background. NewRow prefers these to the list's own colours.
    UINT32 *Colours = (Id - 1016) % 2 == 0 ? rowText : rowBackground;
    Colours[(Id - 1016) / 2] = Value;
    return TRUE;
  }
  return FALSE;
}

void CListBox::ReleaseKeptTexts() {
  // The count is 0 whenever the array is null, so the loop never reads a missing array.
  for (INT32 Index = 0; Index < mKeptCount; ++Index) {
    FreeAndNull(&mKeptTexts[Index]);
  }
  FreeAndNull(&mKeptTexts);
  mKeptCount = 0;
}

CListBoxItem *CListBox::NewRow(INT32 Index) {
  CListBoxItem *Row = PoolNew<CListBoxItem>(content, content->GetWidth());
  if (Row == nullptr) {
    return nullptr;
  }
  // The content element keeps the only reference.
  Row->Release();
  // A row colour comes from the override, else from the list's own look.
  static const UINT32 kLooks[ROW_LOOK_COUNT] = {LOOK_NORMAL, LOOK_FOCUSED, LOOK_HOVERED,
                                                LOOK_HOVERED_FOCUSED};
  for (UINT32 Look = 0; Look < ROW_LOOK_COUNT; ++Look) {
    UINT32 Text = rowText[Look] != 0 ? rowText[Look] : textColours[kLooks[Look]];
    UINT32 Background =
        rowBackground[Look] != 0 ? rowBackground[Look] : backgroundColours[kLooks[Look]];
    // A colour of 0 means not given and leaves the row's own default.
    if (Text != 0) {
      Row->textColours[kLooks[Look]] = Text;
    }
    if (Background != 0) {
      Row->backgroundColours[kLooks[Look]] = Background;
    }
  }
  if (textColours[LOOK_DISABLED] != 0) {
    Row->textColours[LOOK_DISABLED] = textColours[LOOK_DISABLED];
  }
  if (Row->label != nullptr) {
    if (fontSize > 0) {
      Row->fontSize = fontSize;
      Row->label->fontSize = fontSize;
      if (Row->label->GetElement() != nullptr) {
        Row->label->GetElement()->Invalidate();
      }
    }
    if (font != nullptr) {
      // The row's own copy: the list frees its font when it applies new properties.
      Row->SetFont(sizeof(EFI_GUID), reinterpret_cast<const UINT8 *>(font));
      Row->label->fontKey = Row->font;
    }
  }
  // The index stays with the row for good. Reuse in SetDescriptor relies on this, as the row at a
  // position keeps the same index.
  Row->SetActivation(mRowAction, Index);
  // The row shows its colours from the start, not only after its first focus change.
  Row->UpdateStateVisuals();
  return Row;
}

void CListBox::FillRow(CControl *Row, const OPTION_ENTRY *Option) {
  // The kind is set before the value, since it says how the value is to be read.
  Row->SetValueKind(Option->ValueKind);
  CElement *L = LabelOf(Row);
  if (L != nullptr) {
    L->SetSizeHeightToContent(TRUE);
    // The label starts after the indent and is narrower by the same amount, so it ends at the
    // content's right edge.
    L->SetWidth(content->GetWidth() - kRowIndent);
    L->SetX(kRowIndent);
  }
  COLOUR_TAG Tag;
  if (!ReadColourTag(Option->Text, &Tag)) {
    // The row owns the text from now on.
    Row->SetValue(Option->Text, 0);
    return;
  }
  // The row gets only a copy of the shown part, so the list keeps the full text. It is stored
  // before the returns below so that it is freed in those cases too.
  mKeptTexts[mKeptCount++] = Option->Text;
  if (Tag.Length == 0) {
    return;
  }
  CHAR16 *Shown = CopyCharacters(Tag.Shown, Tag.Length);
  if (Shown == nullptr) {
    return;
  }
  Row->SetValue(Shown, 0);
  Row->textColours[LOOK_NORMAL] = Tag.TextColour;
  Row->backgroundColours[LOOK_NORMAL] = Tag.Background;
  // Only the look changes: the row was never focused, so no focus moves.
  Row->UpdateStateVisuals();
}

void CListBox::SetDescriptor(VOID *Descriptor) {
  // Compared before the base call, which is handed the new descriptor. Only a different one frees
  // the kept texts; with the same one the entries still point at them.
  if (Descriptor != mDescriptor) {
    ReleaseKeptTexts();
  } else {
    // The same options again: their texts are listed anew below.
    FreeAndNull(&mKeptTexts);
    mKeptCount = 0;
  }
  CControl::SetDescriptor(Descriptor);
  OPTION_ENTRY *Entries = Options();
  if (Entries == nullptr || content == nullptr) {
    return;
  }
  INT32 Count = OptionCount();
  // A list of exactly three options may carry a marker as its third: it gets no row, so Count 3
  // gives rowCount 2.
  mHidden = Count == 3 && IsHiddenOptionMarker(Entries[2].Text) ? 1 : 0;
  pageRows = 10;
  FreeAndNull(&rows);
  rowCount = 0;
  rows = static_cast<CControl **>(MemAllocZeroed((Count - mHidden + 1u) * sizeof(CControl *)));
  // Each option adds at most one kept text, whether tagged, without a row or hidden, so the array
  // cannot overflow.
  mKeptTexts = static_cast<CHAR16 **>(MemAllocZeroed((Count + 1u) * sizeof(CHAR16 *)));
  if (rows == nullptr || mKeptTexts == nullptr) {
    // rowCount is still 0 here, so Row returns null for any index and the keys do nothing to the
    // rows.
    FreeAndNull(&rows);
    FreeAndNull(&mKeptTexts);
    return;
  }
  rowCount = Count - mHidden;
  // A page is ten rows, or all of them in a shorter list.
  if (pageRows > rowCount) {
    pageRows = (INT16)rowCount;
  }
  CElement *Child = content->GetFirstChild();
  for (INT32 Index = 0; Index < rowCount; ++Index) {
    CControl *Row = nullptr;
    if (Child != nullptr) {
      // Existing rows are taken in order, so the content element may hold nothing but row
      // elements.
      Row = static_cast<CControl *>(Child->GetWidget());
      Child = Child->GetNextSibling();
    } else {
      Row = NewRow(Index);
    }
    rows[Index] = Row;
    if (Row != nullptr) {
      FillRow(Row, &Entries[Index]);
    } else {
      // No row was made to take the text, so the list keeps it.
      mKeptTexts[mKeptCount++] = Entries[Index].Text;
    }
  }
  // Rows of a longer list before: shown and clickable, they would report rows that are gone.
  while (Child != nullptr) {
    // Read before the removal, which may destroy the child.
    CElement *Next = Child->GetNextSibling();
    content->RemoveChild(Child);
    Child = Next;
  }
  if (mHidden != 0) {
    mKeptTexts[mKeptCount++] = Entries[2].Text;
  }
  INT32 Sum = 0;
  for (INT32 Index = 0; Index < pageRows; ++Index) {
    CElement *L = LabelOf(rows[Index]);
    Sum += L != nullptr ? L->GetHeight() : 0;
  }
  if (mElement == nullptr || mInner == nullptr) {
    return;
  }
  if (content->GetSizeHeightToContent()) {
    if (Sum > 0) {
      // The list is as tall as its first page of labels plus 8: ten labels of 20 pixels give 208.
      // Longer lists scroll.
      mElement->SetHeight(Sum + 8);
    }
  } else {
    mElement->SetHeight(mInner->GetHeight() + 8);
  }
}

CControl *CListBox::Row(INT32 Index) const {
  // Any index outside the rows gives null, so callers can pass the highlight or the current value
  // unchecked.
  return rows != nullptr && Index >= 0 && Index < rowCount ? rows[Index] : nullptr;
}

void CListBox::SetValue(VOID *Value, UINT32 Argument) {
  CControl::SetValue(Value, Argument);
  // Only for option text is the value a 16-bit row index.
  if (mValue == nullptr || mValueKind != VALUE_KIND_OPTION_TEXT) {
    return;
  }
  INT16 Index;
  CopyMem(&Index, mValue, sizeof(Index));
  // Stored even when no such row exists; the highlight moves only to a row that does.
  currentValue = Index;
  if (Index >= 0 && Index < rowCount) {
    if (CControl *Old = Row(highlight)) {
      Old->OnFocusLost();
    }
    highlight = Index;
  }
}

void CListBox::OnFocusGained() {
  CControl::OnFocusGained();
  if (CControl *R = Row(highlight)) {
    R->OnFocusGained();
  }
}

void CListBox::OnFocusLost() {
  CControl::OnFocusLost();
  if (CControl *R = Row(highlight)) {
    R->OnFocusLost();
  }
}

void CListBox::OnLeftUpOutside(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons, (void)Target;
  if (cancelOnOutsideRelease && mCallback != nullptr && mElement != nullptr &&
      mElement->GetFocusable()) {
    // Reports the same event as the escape key, but leaves the highlight where it is.
    CONTROL_EVENT_RECORD Event = {CONTROL_EVENT_ESCAPE};
    mCallback(mContext, &Event, nullptr);
  }
}

VOID CListBox::ActivateRow(CControl *Owner, INT32 Row) {
  CListBox *List = static_cast<CListBox *>(Owner);
  CElement *Outer = List->mElement;
  // A list that cannot take the focus reports nothing. StepChoice has to make it focusable for
  // this reason.
  if (List->mCallback == nullptr || Outer == nullptr || !Outer->GetFocusable()) {
    return;
  }
  const GUI_CONTROL_SERVICES *Services = GuiControlServices();
  BOOLEAN Modal = Services->ModalPopupRunning != nullptr && Services->ModalPopupRunning();
  if (Services->SetListPopupChoice != nullptr) {
    Services->SetListPopupChoice(Row, Modal);
  }
  // In a modal popup the choice went out through the services above; leaving the modal loop
  // replaces the callback.
  if (Modal) {
    CApplication::GetInstance()->modalExit = TRUE;
    return;
  }
  INT16 Index = (INT16)Row;
  CONTROL_EVENT_RECORD Event = {CONTROL_EVENT_ACTIVATED};
  // Index is a local variable, so the callback must copy it if it needs it after returning.
  List->mCallback(List->mContext, &Event, &Index);
}

void CListBox::MoveHighlight(INT32 From, INT32 To) {
  // The old row loses its look first, so a move onto the same row still ends with it focused.
  if (CControl *Old = Row(From)) {
    Old->OnFocusLost();
  }
  highlight = (INT16)To;
  if (CControl *New = Row(To)) {
    New->OnFocusGained();
  }
}

BOOLEAN CListBox::AboveView(INT32 Index) const {
  CElement *L = LabelOf(Row(Index));
  // Compared in screen coordinates, as the label moves with the scrolled content while the inner
  // element stays. A row without a label counts as in view.
  return L != nullptr && mInner != nullptr && L->GetScreenY() < mInner->GetScreenY();
}

BOOLEAN CListBox::BelowView(INT32 Index) const {
  CElement *L = LabelOf(Row(Index));
  return L != nullptr && mInner != nullptr &&
         L->GetScreenY() + L->GetHeight() > mInner->GetScreenY() + mInner->GetHeight();
}

void CListBox::ScrollRow(INT32 Index, UINT32 Mode) {
  // Mode 1 goes with moving up and mode 2 with moving down. A row that is already in view on that
  // side does not scroll.
  if (Mode == 1 ? AboveView(Index) : BelowView(Index)) {
    ScrollIntoView(content, LabelOf(Row(Index)), mInner, (INT32)((float)frameInset * gScaleY), 0,
                   Mode);
  }
}

// + and - choose the next or previous row at once and report it.
void CListBox::StepChoice(BOOLEAN Up) {
  INT32 Last = rowCount - 1;
  // Up means the next higher index, and both ends wrap: with five rows, plus on row 4 goes to 0
  // and minus on row 0 goes to 4.
  INT32 Next =
      Up ? (highlight >= Last ? 0 : highlight + 1) : (highlight <= 0 ? Last : highlight - 1);
  MoveHighlight(highlight, Next);
  currentValue = (INT16)Next;
  BOOLEAN WasFocusable = mElement != nullptr && mElement->GetFocusable();
  // ActivateRow ignores a list that is not focusable, so the list is made focusable for this one
  // report and set back afterwards.
  SetFocusable(TRUE);
  if (CControl *R = Row(Next)) {
    R->Activate();
  }
  SetFocusable(WasFocusable);
}

BOOLEAN CListBox::OnKey(UINT32 Key) {
  INT32 Count = OptionCount();
  // The hidden option counts in the descriptor but has no row: three options with one hidden give
  // a last row of 1.
  INT32 Last = Count - 1 - mHidden;
  BOOLEAN HasRows = rows != nullptr && rowCount > 0;
  switch (Key) {
  case UI_KEY_UP:
    if (HasRows && highlight > 0) {
      MoveHighlight(highlight, highlight - 1);
      ScrollRow(highlight, 1);
    }
    // The key counts as handled even at the end of the list or without rows.
    return TRUE;
  case UI_KEY_DOWN:
    if (HasRows && Count != 0 && highlight < Count && highlight < Last) {
      MoveHighlight(highlight, highlight + 1);
      ScrollRow(highlight, 2);
    }
    return TRUE;
  case UI_KEY_PAGE_UP:
    if (HasRows && mHidden == 0 && highlight > 0) {
      for (INT32 Index = highlight; Index >= 0; --Index) {
        if (AboveView(Index)) {
          // Looks upwards for the first row above the view and makes it the last of the new page:
          // row 14 with ten rows a page leads to row 5. With no row above the view the highlight
          // stays.
          INT32 To = Index - pageRows + 1;
          MoveHighlight(highlight, To < 0 ? 0 : To);
          ScrollRow(highlight, 1);
          break;
        }
      }
    }
    return TRUE;
  case UI_KEY_PAGE_DOWN:
    if (HasRows && mHidden == 0 && Count != 0) {
      for (INT32 Index = highlight; Index < Count; ++Index) {
        if (BelowView(Index)) {
          // The mirror case: the first row below the view starts the new page, so row 10 leads to
          // 19, limited to the last option. Count serves as the row count because nothing is
          // hidden here.
          INT32 To = Index + pageRows - 1;
          MoveHighlight(highlight, To > Count - 1 ? Count - 1 : To);
          ScrollRow(highlight, 2);
          break;
        }
      }
    }
    return TRUE;
  case UI_KEY_NEXT:
    return CControl::OnKey(Key);
  case UI_KEY_SELECT:
    if (CControl *R = HasRows ? Row(highlight) : nullptr) {
      R->Activate();
    }
    return TRUE;
  case UI_KEY_PLUS:
  case UI_KEY_MINUS:
    if (HasRows && Count != 0) {
      StepChoice(Key == UI_KEY_PLUS);
    }
    return TRUE;
  case UI_KEY_ESCAPE:
    if (mCallback != nullptr && mElement != nullptr && mElement->GetFocusable()) {
      CONTROL_EVENT_RECORD Event = {CONTROL_EVENT_ESCAPE};
      mCallback(mContext, &Event, nullptr);
    }
    // After the report the highlight returns to the chosen row, which undoes moves that were never
    // activated.
    if (HasRows) {
      if (CControl *Old = Row(highlight)) {
        Old->OnFocusLost();
      }
      if (CControl *Chosen = Row(currentValue)) {
        highlight = currentValue;
        Chosen->OnFocusGained();
      }
    }
    return TRUE;
  case UI_KEY_HOME:
    if (HasRows) {
      MoveHighlight(highlight, 0);
      ScrollRow(0, 1);
    }
    return TRUE;
  case UI_KEY_END:
    if (HasRows) {
      MoveHighlight(highlight, Last);
      ScrollRow(Last, 2);
    }
    return TRUE;
  default:
    return FALSE;
  }
}

void CListBox::OnXChanged() {
  if (mInner == nullptr) {
    return;
  }
  if (viewport != nullptr) {
    viewport->SetX(mInner->GetX() + 1);
  }
}

void CListBox::OnYChanged() {
  if (mInner != nullptr && viewport != nullptr) {
    viewport->SetY(mInner->GetY() + frameInset);
  }
}

void CListBox::OnWidthChanged() {
  CControl::OnWidthChanged();
  if (mInner == nullptr || content == nullptr || viewport == nullptr) {
    return;
  }
  // Content that sizes itself to its rows keeps its width; only the viewport follows then.
  if (!content->GetSizeWidthToContent()) {
    content->SetWidth(mInner->GetWidth() - 4);
  }
  viewport->SetWidth(mInner->GetWidth() - 4);
}

void CListBox::OnHeightChanged() {
  CControl::OnHeightChanged();
  if (mInner == nullptr || content == nullptr || viewport == nullptr) {
    return;
  }
  if (!content->GetSizeHeightToContent()) {
    content->SetHeight(mInner->GetHeight());
  }
  // The inset is taken off at both top and bottom: an inner height of 100 with an inset of 3
  // leaves 94.
  viewport->SetHeight(mInner->GetHeight() - 2 * frameInset);
}
