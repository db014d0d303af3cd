/** @file
  The ordered list: every entry of an ORDERED_LIST question on its own row
  in the stored order. In its list popup + and - (or a drag with the
  pointer) move the selected entry; closing the popup writes the new order.
  The boot, legacy and driver order controls reuse the class.
**/
#include "engine/ui/ValueControls.h"
#include "engine/ifr/IfrFields.h"

#include "engine/expr/Callbacks.h"
#include "engine/HiiHelpers.h"
#include "engine/Hooks.h"
#include "engine/SupportLib.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "engine/ui/TextScreen.h"
#include "platform/Memory.h"

/// Offset of the ORDERED_LIST opcode's MaxContainers byte.

BOOLEAN gOrderedListDragging = FALSE;

// The forwarding slots call through gPopupSelControlMethods at run time, so a change to that table
// reaches this control too. Drawing, key handling and height are the list's own, because it shows
// every option rather than one chosen value.
OBJECT_METHODS gOrderedListControlMethods = {
    .Create = OrderedListCtlCreate,
    .Destroy = OrderedListCtlDestroy,
    .Initialise = OrderedListCtlInitialise,
    .Draw = OrderedListCtlDraw,
    .HandleAction = OrderedListCtlHandleAction,
    .SetCallback = OrderedListCtlSetCallback,
    .SetFocus = OrderedListCtlSetFocus,
    .SetPosition = OrderedListCtlSetPosition,
    .SetDimensions = OrderedListCtlSetDimensions,
    .SetAttributes = OrderedListCtlSetAttributes,
    .GetHeight = OrderedListCtlGetHeight,
    .Extra1 = nullptr,
    .Extra2 = nullptr,
};

// The popup select's methods are handed this same pointer and cast it to POPUP_SEL_CONTROL, so
// Select has to stay the first member of ORDERED_LIST_CONTROL.
EFI_STATUS EFIAPI OrderedListCtlCreate(IN OUT VOID **Control) {
  return ObjectDeriveCreate(Control, sizeof(ORDERED_LIST_CONTROL), &gPopupSelControlMethods,
                            &gOrderedListControlMethods);
}

EFI_STATUS EFIAPI OrderedListCtlDestroy(IN VOID *Control, IN BOOLEAN Free) {
  // The popup select's destroy closes an open popup and frees the option array.
  return gPopupSelControlMethods.Destroy(Control, Free);
}

EFI_STATUS EFIAPI OrderedListCtlSetCallback(IN VOID *Control, IN VOID *Container,
                                            IN OBJECT_CALLBACK Callback, IN VOID *Cookie) {
  return gPopupSelControlMethods.SetCallback(Control, Container, Callback, Cookie);
}

EFI_STATUS EFIAPI OrderedListCtlSetFocus(IN VOID *Control, IN BOOLEAN On) {
  return gPopupSelControlMethods.SetFocus(Control, On);
}

EFI_STATUS EFIAPI OrderedListCtlSetPosition(IN VOID *Control, IN UINT16 Column, IN UINT16 Row) {
  return gPopupSelControlMethods.SetPosition(Control, Column, Row);
}

EFI_STATUS EFIAPI OrderedListCtlSetDimensions(IN VOID *Control, IN UINT16 Width, IN UINT16 Height) {
  return gPopupSelControlMethods.SetDimensions(Control, Width, Height);
}

EFI_STATUS EFIAPI OrderedListCtlSetAttributes(IN VOID *Control, IN UINT8 Foreground,
                                              IN UINT8 Background) {
  return gPopupSelControlMethods.SetAttributes(Control, Foreground, Background);
}

// The popup select's setup runs first and loads the options, colours and label width; the help id
// is taken from the opcode only once that has succeeded.
EFI_STATUS EFIAPI OrderedListCtlInitialise(IN VOID *Control, IN VOID *Info) {
  EFI_STATUS Status = gPopupSelControlMethods.Initialise(Control, Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CONTROL *Base = &static_cast<ORDERED_LIST_CONTROL *>(Control)->Select.Control;
  Base->Info.HelpStringId = IfrGetHelpId(ControlOpcode(Base));
  return EFI_SUCCESS;
}

// Gives 0 when there is no opcode or it is too short to hold the field. With 0,
// OrderedListSortByStored does nothing and OrderedListCommit adds no padding.
static UINTN MaxContainers(const CONTROL *Control) {
  const UINT8 *Opcode = ControlOpcode(Control);
  if (Opcode == nullptr ||
      !IfrOpReaches(Opcode, IFR_FIELD(EFI_IFR_ORDERED_LIST, MaxContainers), 1)) {
    return 0;
  }
  return IfrOpU8(Opcode, IFR_FIELD(EFI_IFR_ORDERED_LIST, MaxContainers));
}

static UINTN ElementWidth(const CONTROL *Control) {
  // Starts at 1 so that elements count as single bytes if the lookup leaves Size unset.
  UINTN Size = 1;
  IfrGetOptionValueType(ControlOpcode(Control), nullptr, &Size);
  return Size;
}

// Copies Width bytes into the low end of a zeroed 64-bit value, which relies on little-endian
// order and on Width being at most 8. With Width 2, Index 1 reads bytes 2 and 3, so 05 00 gives 5.
static UINT64 ElementAt(const UINT8 *Bytes, UINTN Index, UINTN Width) {
  UINT64 Value = 0;
  CopyMem(&Value, Bytes + Index * Width, Width);
  return Value;
}

// Cuts an option value to the stored element size so that it can equal a result of ElementAt:
// 0x0105 at width 1 becomes 0x05. Width 8 returns early because shifting a 64-bit value by 64 bits
// is undefined.
static UINT64 Masked(UINT64 Value, UINTN Width) {
  return Width >= 8 ? Value : Value & ((1ull << (Width * 8)) - 1);
}

// Rearranges Options to follow the stored array by swapping the wanted entry into each position in
// turn. With options 1, 2, 3 and stored 3, 1, 2, position 0 swaps to give 3, 2, 1 and position 1
// then gives 3, 1, 2. Without memory or a known capacity the entries keep the order they had.
VOID OrderedListSortByStored(ORDERED_LIST_CONTROL *Control) {
  POPUP_SEL_CONTROL *Self = &Control->Select;
  CONTROL *Base = &Self->Control;
  UINTN Containers = MaxContainers(Base);
  UINTN Width = ElementWidth(Base);
  if (Containers == 0 || Self->OptionCount == 0) {
    return;
  }
  UINT8 *Stored = static_cast<UINT8 *>(MemAllocZeroed(Containers * Width));
  if (Stored == nullptr) {
    return;
  }
  VarCacheGetValue(Base->Info.VariableIndex, IfrGetVarOffset(ControlOpcode(Base)),
                   Containers * Width, Stored, FALSE);
  for (UINTN K = 0; K < Self->OptionCount && K < Containers; K++) {
    UINT64 Wanted = ElementAt(Stored, K, Width);
    // The search starts after K so that settled positions are not disturbed. When no later entry
    // matches, the one at K stays, which covers both an entry already in place and a stored value
    // that has no option.
    for (UINTN J = K + 1; J < Self->OptionCount; J++) {
      if (Masked(Self->Options[J].Value, Width) == Wanted) {
        POPUP_OPTION Swap = Self->Options[K];
        Self->Options[K] = Self->Options[J];
        Self->Options[J] = Swap;
        break;
      }
    }
  }
  FreeAndNull(&Stored);
}

static EFI_HII_HANDLE OptionPackage(const POPUP_SEL_CONTROL *Self) {
  return Self->OptionHandle == CONTROL_HANDLE_ENGINE
             ? HII_HANDLE_ENGINE
             : reinterpret_cast<EFI_HII_HANDLE>((UINTN)Self->OptionHandle);
}

EFI_STATUS EFIAPI OrderedListCtlDraw(IN VOID *Control) {
  ORDERED_LIST_CONTROL *List = static_cast<ORDERED_LIST_CONTROL *>(Control);
  POPUP_SEL_CONTROL *Self = &List->Select;
  CONTROL *Base = &Self->Control;
  // While the popup is open it owns the drawing; the rows underneath are neither reloaded nor
  // sorted, so moves that are not yet stored survive a redraw.
  if (Self->Popup != nullptr) {
    return OBJECT_CALL(Self->Popup, Draw);
  }
  UINT8 ValueForeground = 0;
  UINT8 NormalValue = 0;
  EFI_STATUS Result = PopupSelDrawBegin(Self, &ValueForeground, &NormalValue);
  // A greyed question comes back as a non-error status, so it is still drawn and the status is
  // passed on to the caller at the end.
  if (EFI_ERROR(Result)) {
    return Result;
  }
  // Has to follow PopupSelDrawBegin, which reloads the options in the question's own order and so
  // undoes any earlier sorting.
  OrderedListSortByStored(List);

  PopupSelDrawPrompt(Self, (UINT8)(ValueForeground | Base->Background));

  UINT8 Attribute = Base->Focus ? (UINT8)(Self->SelectedForeground | Self->SelectedBackground)
                                : (UINT8)(NormalValue | Base->Background);
  // The 2 leaves room for the brackets, and a cut text gives up 3 more cells for its dots. With 20
  // cells, a text of 25 keeps 17, and the dots bring it back to 20.
  INTN Cells = (INTN)Base->Width - (INTN)Self->LabelWidth - (INTN)Base->Column - 2;
  UINT64 Column = (UINT64)Base->Column + Self->LabelWidth;
  for (UINTN Index = 0; Index < Self->OptionCount; Index++) {
    UINT64 Row = (UINT64)Base->Row + Index;
    if (Row >= gScreenRows) {
      break; // the rest lies below the screen
    }
    CHAR16 *Text = HiiFetchString(OptionPackage(Self), Self->Options[Index].StringId, nullptr);
    CHAR16 *Shown = PopupSelBracketed(Text != nullptr ? Text : u"", Cells, Cells - 3);
    if (Shown != nullptr) {
      ScreenDrawString(Column, Row, Shown, Attribute);
    }
    FreeAndNull(&Shown);
    FreeAndNull(&Text);
  }
  ScreenMarkDirty(Base->Row, (UINT64)Base->Row + Self->OptionCount);
  return Result;
}

// Swaps the selected entry with its neighbour and lets the selection follow it: with entry 2
// selected, Up exchanges entries 2 and 1 and selects 1. Nothing wraps round; a move past either
// end, or in an empty list, returns EFI_NOT_FOUND and changes nothing. Only the arrays in memory
// change here, and OrderedListCommit sends the result later.
EFI_STATUS OrderedListMoveItem(ORDERED_LIST_CONTROL *Control, BOOLEAN Up) {
  POPUP_SEL_CONTROL *Self = &Control->Select;
  UINTN Selected = Self->Selected;
  if (Self->OptionCount == 0 || (Up && Selected == 0) ||
      (!Up && Selected + 1 >= Self->OptionCount)) {
    return EFI_NOT_FOUND;
  }
  UINTN Other = Up ? Selected - 1 : Selected + 1;
  POPUP_OPTION Swap = Self->Options[Selected];
  Self->Options[Selected] = Self->Options[Other];
  Self->Options[Other] = Swap;
  Self->Selected = (UINT16)Other;
  LIST_POPUP *Popup = Self->Popup;
  if (Popup != nullptr) {
    // The popup holds its own copy of the string ids, so it must be refilled or it would go on
    // showing the old order.
    for (UINTN Index = 0; Index < Popup->Count && Index < Self->OptionCount; Index++) {
      Popup->OptionIds[Index] = Self->Options[Index].StringId;
    }
    Popup->Current = (UINT16)Other;
  }
  // With a popup open, the popup select's Draw just passes the call on to it.
  gPopupSelControlMethods.Draw(Control);
  return EFI_SUCCESS;
}

// Packs the option values in their current order into one array and sends it to the control's
// callback as a single value. If no callback or event is set, nothing is sent, yet the result is
// still EFI_SUCCESS.
EFI_STATUS OrderedListCommit(ORDERED_LIST_CONTROL *Control) {
  POPUP_SEL_CONTROL *Self = &Control->Select;
  CONTROL *Base = &Self->Control;
  UINTN Variable = Base->Info.VariableIndex;
  // These two variables hold 16-bit entries whatever the opcode says, and their size follows the
  // number of entries without padding.
  BOOLEAN Words = Variable == VARIDX_BOOT_ORDER || Variable == VARIDX_LEGACY_DEV_ORDER;
  UINTN Width = Words ? sizeof(UINT16) : ElementWidth(Base);
  UINTN Size = Self->OptionCount * Width;
  // Other lists are padded with zeros to full capacity, so no old elements remain behind the new
  // ones. Three one-byte options with MaxContainers 8 send 8 bytes, the last five of them 0.
  if (!Words && MaxContainers(Base) * Width > Size) {
    Size = MaxContainers(Base) * Width;
  }
  UINT8 *Value = static_cast<UINT8 *>(MemAllocZeroed(Size == 0 ? 1 : Size));
  if (Value == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Self->OptionCount; Index++) {
    // Takes the low Width bytes of the 64-bit option value, the reverse of ElementAt.
    CopyMem(Value + Index * Width, &Self->Options[Index].Value, Width);
  }
  gOrderedListEntryCount = Self->OptionCount;
  CONTROL_EVENT *Event = static_cast<CONTROL_EVENT *>(Base->Object.Cookie);
  if (Base->Object.Callback != nullptr && Event != nullptr) {
    Event->Data.Value.VariableIndex = (UINT32)Variable;
    Event->Data.Value.ValueOffset = IfrGetVarOffset(ControlOpcode(Base));
    Event->Data.Value.ValueSize = (UINT32)Size;
    Event->Data.Value.Value = Value;
    // Comes before the notification, while the new order has not yet been handed on.
    CallbackKeepOldValue(&Base->Info);
    ControlNotify(Base, Event);
    // The event outlives this call but the buffer is freed below, so the pointer must not stay
    // behind in it.
    Event->Data.Value.Value = nullptr;
    if ((Base->Info.Flags & CONTROL_FLAG_INTERACTIVE) != 0 || Self->Interactive) {
      ControlRunCallback(&Base->Info, Base->Info.QuestionId, 0, CALLBACK_RUN_VALUE_CHANGED);
    }
  }
  FreeAndNull(&Value);
  return EFI_SUCCESS;
}

// Runs from within the popup's own HandleAction, so it only sets a flag;
// OrderedListCtlHandleAction destroys the popup once that call has returned. A null Record leaves
// Selected alone, but the order is committed in both cases.
EFI_STATUS EFIAPI OrderedListPopupDone(IN VOID *Control, IN VOID *Popup, IN VOID *Record) {
  POPUP_SEL_CONTROL *Self = &static_cast<ORDERED_LIST_CONTROL *>(Control)->Select;
  Self->PopupClosed = TRUE;
  if (Record != nullptr && Popup != nullptr) {
    Self->Selected = static_cast<LIST_POPUP *>(Popup)->Current;
  }
  return EFI_SUCCESS;
}

/// Opens the list popup over the entries in their current order.
static EFI_STATUS OrderedListOpen(ORDERED_LIST_CONTROL *Control) {
  POPUP_SEL_CONTROL *Self = &Control->Select;
  VOID *Object = nullptr;
  EFI_STATUS Status = gListPopupMethods.Create(&Object);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  LIST_POPUP *List = static_cast<LIST_POPUP *>(Object);
  Status = OBJECT_CALL(List, Initialise, &Self->Control.Info);
  if (EFI_ERROR(Status)) {
    OBJECT_CALL(List, Destroy, TRUE);
    return Status;
  }
  Self->Control.State = 1;
  UINT64 Widest = 0;
  // Replaces the ids the popup loaded for itself with the current order, and measures the widest
  // entry in the same pass.
  for (UINTN Index = 0; Index < List->Count && Index < Self->OptionCount; Index++) {
    List->OptionIds[Index] = Self->Options[Index].StringId;
    UINT64 Cells = TextWidthInCells(OptionPackage(Self), Self->Options[Index].StringId);
    Widest = Cells > Widest ? Cells : Widest;
  }
  // Widened for the entries, never narrowed below what the list made itself
  // (its title may be the wider).
  UINT64 Width = Widest + 5;
  // The test keeps the unsigned subtraction from wrapping on a tiny screen. With 80 columns the
  // limit is 75, so a widest entry of 20 asks for 25 and gets it.
  UINT64 Limit = gScreenColumns > 5 ? gScreenColumns - 5 : 1;
  Width = Width < Limit ? Width : Limit;
  if (Width > List->Popup.Control.Width) {
    List->Popup.Control.Width = (UINT16)Width;
  }
  if (Self->Selected >= Self->OptionCount) {
    Self->Selected = 0;
  }
  List->Current = Self->Selected;
  // Control is passed as the container, which is how OrderedListPopupDone gets back to this list.
  OBJECT_CALL(List, SetCallback, Control, OrderedListPopupDone, nullptr);
  Self->Popup = List;
  Self->PopupClosed = FALSE;
  gOrderedListDragging = FALSE;
  OBJECT_CALL(List, Draw);
  return EFI_SUCCESS;
}

/// A pointer drag inside the open popup: the code it stands for (a move or nothing).
static UI_KEY OrderedListDrag(ORDERED_LIST_CONTROL *Control, CLICK_RECORD *Click) {
  LIST_POPUP *Popup = Control->Select.Popup;
  CONTROL *Box = &Popup->Popup.Control;
  UI_KEY Code = HookMapClick(Click);
  // The test reaches one row above the box, while the bottom and right edges are exclusive.
  BOOLEAN Inside = Click->Row + 1 >= Box->Row && Click->Row < (UINT32)Box->Row + Box->Height &&
                   Click->Column >= Box->Column && Click->Column < (UINT32)Box->Column + Box->Width;
  if (!Inside || Code == UI_KEY_SELECT) {
    return UI_KEY_NONE;
  }
  // Any other pointer event inside the box ends the drag, so the next one must start on the
  // selected entry again.
  if (Code != UI_KEY_CLICK_DRAG) {
    gOrderedListDragging = FALSE;
    return UI_KEY_NONE;
  }
  // The entries begin one row below the top of the box, and First is the entry scrolled to the
  // top. With the box at row 5, First 1 and entry 3 selected, the row is 5 + 3 - 1 + 1 = 8.
  UINT32 SelectedRow = (UINT32)Box->Row + Control->Select.Selected - Popup->First + 1;
  if (Click->Row == SelectedRow) {
    gOrderedListDragging = TRUE;
    return UI_KEY_NONE;
  }
  // A drag has to touch the selected row before it can move anything; from then on, each event
  // above or below that row moves the entry by one step.
  if (!gOrderedListDragging) {
    return UI_KEY_NONE;
  }
  return Click->Row < SelectedRow ? UI_KEY_PLUS : UI_KEY_MINUS;
}

EFI_STATUS EFIAPI OrderedListCtlHandleAction(IN VOID *Control, IN ACTION *Action) {
  ORDERED_LIST_CONTROL *List = static_cast<ORDERED_LIST_CONTROL *>(Control);
  POPUP_SEL_CONTROL *Self = &List->Select;
  CONTROL *Base = &Self->Control;
  if (Action == nullptr) {
    return EFI_UNSUPPORTED;
  }
  if (Action->Kind == ACTION_TICK) {
    return Self->Popup == nullptr ? ValueCtlRefreshTick(Base, &Self->RefreshCountdown)
                                  : EFI_UNSUPPORTED;
  }
  if ((Base->Info.Flags & CONTROL_FLAG_READ_ONLY) != 0 || !Base->Focus) {
    return EFI_UNSUPPORTED;
  }
  KEY_RECORD *Key = ActionKey(Action);
  CLICK_RECORD *Click = ActionClick(Action);
  UI_KEY Code = UI_KEY_NONE;
  if (Key != nullptr) {
    Code = HookMapKey(Key);
  } else if (Click != nullptr && ValueCtlClickInside(Base, Click)) {
    Code = HookMapClick(Click);
  }
  if (Self->Popup == nullptr) {
    if (Code != UI_KEY_SELECT) {
      return EFI_UNSUPPORTED;
    }
    OrderedListOpen(List);
    return EFI_SUCCESS;
  }
  // The popup sees the action first, so its cursor and the closed flag are up to date before they
  // are read below.
  OBJECT_CALL(Self->Popup, HandleAction, Action);
  if (Self->PopupClosed) {
    OBJECT_CALL(Self->Popup, Destroy, TRUE);
    Self->Popup = nullptr;
    Self->PopupClosed = FALSE;
    Base->State = 0;
    gOrderedListDragging = FALSE;
    // The popup pointer is already null and the order is sent before drawing. Draw would otherwise
    // go to the popup, or would sort the rows by the order stored before the change.
    OrderedListCommit(List);
    Base->Object.Methods->Draw(Control);
    return EFI_SUCCESS;
  }
  // Follows the popup's cursor, so that + and - act on the entry highlighted there.
  Self->Selected = Self->Popup->Current;
  if (Click != nullptr) {
    // Replaces the code mapped earlier, since inside the popup a click counts only as part of a
    // drag.
    Code = OrderedListDrag(List, Click);
  }
  if (Code == UI_KEY_PLUS) {
    OrderedListMoveItem(List, TRUE);
  } else if (Code == UI_KEY_MINUS) {
    OrderedListMoveItem(List, FALSE);
  }
  return EFI_SUCCESS;
}

// The height is the larger of the wrapped prompt's line count and the number of options, and at
// least 1: a two-line prompt beside five options needs 5 rows.
EFI_STATUS EFIAPI OrderedListCtlGetHeight(IN VOID *Control, IN VOID *Frame OPTIONAL,
                                          OUT UINT16 *Rows) {
  POPUP_SEL_CONTROL *Self = &static_cast<ORDERED_LIST_CONTROL *>(Control)->Select;
  if (Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CONTROL *Base = &Self->Control;
  INTN Left = Frame != nullptr ? (INTN) static_cast<FRAME_HEAD *>(Frame)->Layout.Left : 0;
  INTN Width = (INTN)Self->LabelWidth - Left - (INTN)gFrameMargin;
  UINT16 Lines = 0;
  CHAR16 *Prompt = ControlFetchString(Base, Self->PromptId);
  if (Prompt != nullptr && Width > 0) {
    // Wrapped only to count its lines; the text itself is dropped.
    CHAR16 *Wrapped = ScreenWrapText(Prompt, (UINT64)Width, &Lines);
    FreeAndNull(&Wrapped);
  }
  FreeAndNull(&Prompt);
  PopupSelLoadOptions(Self);
  if (Lines < Self->OptionCount) {
    Lines = Self->OptionCount;
  }
  *Rows = Lines == 0 ? 1 : Lines;
  return EFI_SUCCESS;
}
