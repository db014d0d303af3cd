/** @file
  The list popup: one option of a question (question mode) or one item of a
  menu (menu mode), with a scroll bar when the entries do not fit.
**/
#include "engine/ui/Popup.h"

#include "engine/HiiHelpers.h"
#include "engine/Hooks.h"
#include "engine/SupportLib.h"
#include "engine/vars/Varstore.h"
#include "platform/Memory.h"

/// Attribute of the highlighted entry.
#define LIST_SELECTED_ATTRIBUTE 0x0F
/// Foreground of a greyed entry.
#define LIST_GREY_FOREGROUND 0x07

// Draws a bordered list of strings, keeps one entry highlighted and reports the chosen index to
// the callback. ListPopupInitialise fills it from a question's options, while ListPopupSetItems
// replaces that with a copied menu and switches the mode by setting the popup's style. Both end in
// ListFinishLayout, which resets the highlight and the shown range First to Last. Key handling
// changes only Current and draws nothing, so the owner must draw again after an action;
// ListPopupDraw then moves the range to follow the highlight.
OBJECT_METHODS gListPopupMethods = {
    .Create = ListPopupCreate,
    .Destroy = ListPopupDestroy,
    .Initialise = ListPopupInitialise,
    .Draw = ListPopupDraw,
    .HandleAction = ListPopupHandleAction,
    .SetCallback = ControlInheritSetCallback,
    .SetFocus = PopupSetFocus,
    .SetPosition = ControlInheritSetPosition,
    .SetDimensions = ControlInheritSetDimensions,
    .SetAttributes = ControlInheritSetAttributes,
    .GetHeight = OBJECT_SLOT(OBJECT_GET_HEIGHT, ObjectUnsupported),
    .Extra1 = ListPopupSetItems,
    .Extra2 = nullptr,
};

EFI_STATUS EFIAPI ListPopupCreate(IN OUT VOID **List) {
  return ObjectDeriveCreate(List, sizeof(LIST_POPUP), &gPopupMethods, &gListPopupMethods);
}

// Self is still read after the first base Destroy, so that call passes FALSE and the memory goes
// only in the last step. With Free FALSE the id and item arrays stay with the object, and the next
// Initialise or SetItems frees them before putting in its own.
EFI_STATUS EFIAPI ListPopupDestroy(IN VOID *List, IN BOOLEAN Free) {
  if (List == nullptr) {
    return EFI_SUCCESS;
  }
  LIST_POPUP *Self = static_cast<LIST_POPUP *>(List);
  gPopupMethods.Destroy(List, FALSE);
  PopupRestoreScreen(&Self->SavedScreen);
  if (Free) {
    FreeAndNull(&Self->OptionIds);
    FreeAndNull(&Self->Items);
    gPopupMethods.Destroy(List, TRUE);
  }
  return EFI_SUCCESS;
}

static BOOLEAN ListMenuMode(const LIST_POPUP *Self) {
  return Self->Popup.Style == POPUP_STYLE_TITLE_BAR;
}

// Handle is kept as an integer so that it can also hold the marker CONTROL_HANDLE_ENGINE, which
// has to be translated before any string lookup.
static EFI_HII_HANDLE ListHandle(const LIST_POPUP *Self) {
  return Self->Handle == CONTROL_HANDLE_ENGINE ? HII_HANDLE_ENGINE
                                               : reinterpret_cast<EFI_HII_HANDLE>(Self->Handle);
}

/// The string id of entry Index.
static UINT16 ListEntryId(const LIST_POPUP *Self, UINTN Index) {
  // Id 0 stands for "no string": in a menu ListPopupDraw turns such an entry into a separator line
  // and ListSelectable refuses it.
  if (ListMenuMode(Self)) {
    return Self->Items != nullptr ? Self->Items[Index].StringId : 0;
  }
  return Self->OptionIds != nullptr ? Self->OptionIds[Index] : 0;
}

// Options carry no attribute of their own, so in question mode each one counts as normal.
static UINT8 ListEntryAttribute(const LIST_POPUP *Self, UINTN Index) {
  return ListMenuMode(Self) && Self->Items != nullptr ? Self->Items[Index].Attribute
                                                      : (UINT8)MENU_ITEM_NORMAL;
}

// Leaves room for what ListFinishLayout adds later: on 80 columns the text may take 74, and 4 for
// the border and margins plus 1 for the scroll bar make 79.
static UINT64 ListWidthLimit(VOID) {
  return gScreenColumns > 6 ? gScreenColumns - 6 : 1;
}

/// Cuts and installs the title; the list grows to show it.
static VOID ListSetTitle(LIST_POPUP *Self, UINT16 TitleId) {
  // Call it after Width holds the widest entry and before ListFinishLayout adds the margins. A
  // title of 20 cells needs 27, so a list 15 wide grows to 27 and one 40 wide stays. The old title
  // is freed first, so a failed fetch leaves the list without one.
  CONTROL *Base = &Self->Popup.Control;
  FreeAndNull(&Self->Popup.Title);
  CHAR16 *Title = HiiFetchString(ListHandle(Self), TitleId, nullptr);
  if (Title == nullptr) {
    return;
  }
  UINT64 Limit = gScreenColumns > 9 ? gScreenColumns - 9 : 1;
  // Cells and characters are counted separately because a wide character takes two cells. The
  // length test keeps the write at Title[Limit] inside the string.
  if (ScreenTextCells(Title) > (Limit > 3 ? Limit - 3 : 0) && WideStrLen(Title) > Limit) {
    Title[Limit] = 0;
  }
  Self->Popup.Title = Title;
  UINT64 Needed = ScreenTextCells(Title) + 7;
  if (Base->Width < Needed) {
    Base->Width = (UINT16)Needed;
  }
}

static VOID ListFinishLayout(LIST_POPUP *Self) {
  CONTROL *Base = &Self->Popup.Control;
  Base->Width = (UINT16)(Base->Width + 4);
  Self->Current = 0;
  Self->First = 0;
  // Last is the index of the bottom visible entry, and two rows belong to the frame. On 25 rows
  // the height is capped at 15, which shows entries 0 to 12, so Last is 12. A list of 20 entries
  // wants 22 rows, gets 15 and becomes one column wider for the scroll bar.
  UINT64 MaxHeight = gScreenRows > 10 ? gScreenRows - 10 : 1;
  if (Base->Height > MaxHeight) {
    Base->Height = (UINT16)MaxHeight;
    Base->Width = (UINT16)(Base->Width + 1);
    Self->Last = (UINT16)(gScreenRows > 13 ? gScreenRows - 13 : 0);
  } else {
    Self->Last = (UINT16)(Base->Height >= 3 ? Base->Height - 3 : 0);
  }
  HookGetColors(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, &Base->Foreground, &Base->Background);
  Self->Popup.Frame = TRUE;
  // The layout can run again on the same object, for instance when SetItems follows Initialise.
  // The first image is kept, as a later one could already contain the list itself.
  if (Self->SavedScreen == nullptr) {
    Self->SavedScreen = PopupSaveScreen();
  }
}

EFI_STATUS EFIAPI ListPopupInitialise(IN VOID *List, IN VOID *Info) {
  EFI_STATUS Status = gPopupMethods.Initialise(List, Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  LIST_POPUP *Self = static_cast<LIST_POPUP *>(List);
  CONTROL *Base = &Self->Popup.Control;
  const UINT8 *Opcode = ControlOpcode(Base);
  Base->Info.HelpStringId = IfrGetHelpId(Opcode);
  // The control's own handle is the default; a package list returned with the options overrides it
  // below. This must be settled before the widths are measured, because ListHandle decides where
  // the strings are looked up.
  Self->Handle = Base->Info.HiiHandle;
  EFI_HII_HANDLE PackageList = nullptr;
  UINT16 *Ids = nullptr;
  UINT64 *Values = nullptr;
  UINTN Count = 0;
  UINT8 Callback = 0;
  UINT16 QuestionId = 0;
  Status =
      IfrGetOptionList(&Base->Info, &PackageList, &Ids, &Values, &Count, &Callback, &QuestionId);
  // Only the string ids are kept, since the list reports an index and not an option value; the
  // values are released whether or not the call succeeded.
  FreeAndNull(&Values);
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Ids);
    return Status;
  }
  if (PackageList != nullptr) {
    Self->Handle = (UINT64)(UINTN)PackageList;
  }
  FreeAndNull(&Self->OptionIds);
  Self->OptionIds = Ids;
  Self->Count = (UINT16)Count;
  Self->Tail = 0;
  UINT64 Width = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    UINT64 Cells = TextWidthInCells(ListHandle(Self), Ids[Index]);
    Width = Cells > Width ? Cells : Width;
  }
  Base->Width = (UINT16)(Width < ListWidthLimit() ? Width : ListWidthLimit());
  // One row for each option plus the top and bottom of the frame.
  Base->Height = (UINT16)(Count + 2);
  ListSetTitle(Self, IfrGetPromptId(Opcode));
  ListFinishLayout(Self);
  return EFI_SUCCESS;
}

// Reached through the Extra1 slot, so Menu is a LIST_MENU pointer passed as an integer. The items
// are copied before the object is touched: a refused or failed call leaves the list as it was, and
// the caller's array need not outlive the call.
EFI_STATUS EFIAPI ListPopupSetItems(IN VOID *List, IN UINTN Menu) {
  LIST_POPUP *Self = static_cast<LIST_POPUP *>(List);
  const LIST_MENU *Source = reinterpret_cast<const LIST_MENU *>(Menu);
  if (Self == nullptr || Source == nullptr || Source->Tail > Source->Count) {
    return EFI_INVALID_PARAMETER;
  }
  CONTROL *Base = &Self->Popup.Control;
  LIST_MENU_ITEM *Items = nullptr;
  if (Source->Count != 0) {
    Items = static_cast<LIST_MENU_ITEM *>(MemAlloc((UINTN)Source->Count * sizeof(LIST_MENU_ITEM)));
    if (Items == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem(Items, Source->Items, (UINTN)Source->Count * sizeof(LIST_MENU_ITEM));
  }
  Self->Popup.Style = POPUP_STYLE_TITLE_BAR;
  if (Source->Head != nullptr) {
    CopyMem(&Base->Info, Source->Head, sizeof(CONTROL_INFO));
  }
  Self->Handle = Base->Info.HiiHandle;
  FreeAndNull(&Self->Items);
  Self->Items = Items;
  Self->Count = Source->Count;
  Self->Tail = Source->Tail;
  // The last Tail items get no row and the arrows do not reach them, but ListHotKey still searches
  // them. With Count 8 and Tail 2 the box is 8 high, shows items 0 to 5 and answers to the hot
  // keys of items 6 and 7 as well.
  Base->Height = (UINT16)(Source->Count - Source->Tail + 2);
  UINT64 Width = 0;
  for (UINTN Index = 0; Index < Source->Count; Index++) {
    // Such items do not widen the list.
    if (Items[Index].Attribute == MENU_ITEM_HOTKEY_ONLY ||
        Items[Index].Attribute == MENU_ITEM_HIDDEN) {
      continue;
    }
    UINT64 Cells = TextWidthInCells(ListHandle(Self), Items[Index].StringId);
    Width = Cells > Width ? Cells : Width;
  }
  Base->Width = (UINT16)(Width < ListWidthLimit() ? Width : ListWidthLimit());
  if (Source->TitleId != 0) {
    ListSetTitle(Self, Source->TitleId);
  }
  // The old footer goes even when the menu has none, whereas a TitleId of 0 leaves the present
  // title in place.
  FreeAndNull(&Self->Popup.Footer);
  if (Source->FooterId != 0) {
    Self->Popup.Footer = HiiFetchString(ListHandle(Self), Source->FooterId, nullptr);
    UINT64 Footer = TextWidestLineInCells(ListHandle(Self), Source->FooterId) + 4;
    if (Self->Popup.Footer != nullptr && Footer > Base->Width) {
      Base->Width = (UINT16)Footer;
    }
  }
  ListFinishLayout(Self);
  return EFI_SUCCESS;
}

/// Moves the shown window so that the highlighted entry is in it.
static VOID ListFollowHighlight(LIST_POPUP *Self) {
  CONTROL *Base = &Self->Popup.Control;
  // Span is the distance from First to Last, and Reachable is the last index the highlight can
  // take. With height 15 and 20 entries they are 12 and 19.
  INTN Span = (INTN)Base->Height - 3;
  INTN Reachable = (INTN)Self->Count - (INTN)Self->Tail - 1;
  INTN Current = Self->Current;
  INTN First = Self->First;
  INTN Last = Self->Last;
  if (Current < First) {
    First = Current;
    Last = Current + Span;
  } else if (Current > Last) {
    // A jump beyond the next entry puts the highlight at the top if a full page follows: with 40
    // entries, going from 12 to 24 shows 24 to 36. A single step from 12 to 13 scrolls by one, to
    // 1 to 13. Wrapping up from 0 to 19 in a list of 20 shows the last page, 7 to 19.
    if (Current > Last + 1 && Current + Span <= Reachable) {
      First = Current;
      Last = Current + Span;
    } else if (Current < Reachable) {
      Last = Current;
      First = Current - Span;
    } else {
      Last = Reachable;
      First = Reachable - Span;
    }
  }
  Self->First = (UINT16)(First < 0 ? 0 : First);
  Self->Last = (UINT16)(Last < 0 ? 0 : Last);
}

static VOID ListDrawScrollBar(LIST_POPUP *Self) {
  CONTROL *Base = &Self->Popup.Control;
  UINT8 Attribute = ControlAttribute(Base);
  UINT64 Column = (UINT64)Base->Column + Base->Width - 2;
  // Shown divides below and cannot be 0 here: ListPopupDraw calls this only when it exceeds
  // gScreenRows - 12, which is then at least 1.
  UINT64 Shown = (UINT64)(Self->Count - Self->Tail);
  UINT64 Inner = Base->Height >= 2 ? Base->Height - 2 : 0;
  ScreenDrawString(Column, (UINT64)Base->Row + 1, u"\u25B2", Attribute);
  ScreenDrawString(Column, (UINT64)Base->Row + Base->Height - 2, u"\u25BC", Attribute);
  // The range is scaled to the inner height. With 13 inner rows, 20 entries and the range 7 to 19,
  // the thumb starts 7 * 13 / 20 = 4 rows below the first track row and ends before row 12, which
  // the loop cuts at the lower arrow.
  UINT64 ThumbFrom = Base->Row + 2 + Self->First * Inner / Shown;
  UINT64 ThumbTo = Base->Row + 2 + Self->Last * Inner / Shown;
  for (UINT64 Row = (UINT64)Base->Row + 2; Row + 2 < (UINT64)Base->Row + Base->Height; Row++) {
    BOOLEAN Thumb = Row >= ThumbFrom && Row < ThumbTo;
    ScreenDrawString(Column, Row, Thumb ? u"\u2588" : u"\u2591", Attribute);
  }
}

EFI_STATUS EFIAPI ListPopupDraw(IN VOID *List) {
  LIST_POPUP *Self = static_cast<LIST_POPUP *>(List);
  CONTROL *Base = &Self->Popup.Control;
  EFI_STATUS Status = PopupDraw(List);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT16 Shown = (UINT16)(Self->Count - Self->Tail);
  // The same limit as in ListFinishLayout: on 25 rows, more than 13 entries means a height above
  // 15. The range has to follow the highlight before the bar and the entries are drawn from it.
  Self->ScrollBar = gScreenRows > 12 && Shown > gScreenRows - 12;
  if (Self->ScrollBar) {
    ListFollowHighlight(Self);
    ListDrawScrollBar(Self);
  }
  UINT8 Attribute = ControlAttribute(Base);
  UINT64 Cells =
      Base->Width > (Self->ScrollBar ? 5 : 4) ? Base->Width - (Self->ScrollBar ? 5 : 4) : 0;
  // The test against Shown covers the empty list, where First and Last are both 0 but there is no
  // entry 0.
  for (UINTN Index = Self->First; Index <= Self->Last && Index < Shown; Index++) {
    // Row - First may wrap below zero in unsigned arithmetic; adding Index, which is at least
    // First, brings it back. Row 5, First 7 and Index 9 give row 8.
    UINT64 Row = (UINT64)Base->Row - Self->First + Index + 1;
    UINT16 Id = ListEntryId(Self, Index);
    if (ListMenuMode(Self) && Id == 0) {
      if (Self->Popup.Frame && Base->Width >= 2) {
        CHAR16 Line[SCREEN_MAX_COLUMNS + 1] = {};
        UINTN Width = Base->Width < SCREEN_MAX_COLUMNS ? Base->Width : SCREEN_MAX_COLUMNS;
        for (UINTN C = 0; C < Width; C++) {
          Line[C] = C == 0 ? u'\u251C' : (C + 1 == Width ? u'\u2524' : u'\u2500');
        }
        // With a scroll bar the closing piece is dropped, so the separator does not write the last
        // column.
        if (Self->ScrollBar) {
          Line[Width - 1] = 0;
        }
        ScreenDrawString(Base->Column, Row, Line, 0);
      }
      continue;
    }
    BOOLEAN Grey = ListEntryAttribute(Self, Index) == MENU_ITEM_GREYED;
    UINT8 GreyAttribute = (UINT8)(LIST_GREY_FOREGROUND | Base->Background);
    UINT8 EntryAttribute = Grey ? GreyAttribute : Attribute;
    // A greyed entry keeps its grey even under the highlight.
    if (Index == Self->Current) {
      EntryAttribute = Grey ? GreyAttribute : (UINT8)LIST_SELECTED_ATTRIBUTE;
    }
    CHAR16 *Text = HiiFetchString(ListHandle(Self), Id, nullptr);
    if (Text != nullptr) {
      Text[ScreenFitWidth(Text, Cells)] = 0;
      ScreenDrawString((UINT64)Base->Column + 2, Row, Text, EntryAttribute);
      FreeAndNull(&Text);
    }
  }
  UINT64 Top = Base->Row >= 2 ? Base->Row - 2 : 0;
  ScreenMarkDirty(Top, (UINT64)Base->Row + Base->Height + 3);
  return EFI_SUCCESS;
}

/// TRUE for an entry the arrow keys stop on.
static BOOLEAN ListSelectable(const LIST_POPUP *Self, UINTN Index) {
  if (!ListMenuMode(Self)) {
    return TRUE;
  }
  return ListEntryId(Self, Index) != 0 && ListEntryAttribute(Self, Index) == MENU_ITEM_NORMAL;
}

/// One arrow step up or down with wrapping; a menu skips what cannot be selected.
static VOID ListStep(LIST_POPUP *Self, BOOLEAN Down) {
  UINTN Shown = (UINTN)(Self->Count - Self->Tail);
  if (Shown == 0) {
    return;
  }
  UINTN Current = Self->Current;
  // Trying at most Shown entries ends the search when nothing can be selected, and Current then
  // stays put. With 5 shown entries, Down from 4 goes to 0 and Up from 0 goes to 4.
  for (UINTN Tries = 0; Tries < Shown; Tries++) {
    if (Down) {
      Current = Current + 1 < Shown ? Current + 1 : 0;
    } else {
      Current = Current > 0 ? Current - 1 : Shown - 1;
    }
    if (ListSelectable(Self, Current)) {
      Self->Current = (UINT16)Current;
      return;
    }
  }
}

// A null Index tells the callback that the list was left with Escape. Otherwise it points to a
// local of the caller and is valid only during the call.
static VOID ListReport(LIST_POPUP *Self, UINT16 *Index) {
  CONTROL *Base = &Self->Popup.Control;
  if (Base->Object.Callback != nullptr) {
    Base->Object.Callback(Base->Object.Container, Self, Index);
  }
}

/// Menu mode: the item whose hot key Key is, searched from the highlight on.
static BOOLEAN ListHotKey(LIST_POPUP *Self, const KEY_RECORD *Key) {
  // Count includes the tail items. Starting at the highlight lets the highlighted item win when
  // several share a hot key: with Count 8 and Current 6 the order is 6, 7, 0 and on to 5.
  UINTN Count = Self->Count;
  for (UINTN Step = 0; Step < Count; Step++) {
    UINTN Index = (Self->Current + Step) % Count;
    const LIST_MENU_ITEM *Item = &Self->Items[Index];
    if (Item->Attribute == MENU_ITEM_GREYED || Item->Attribute == MENU_ITEM_HIDDEN) {
      continue;
    }
    // All three fields zero means the item has no hot key; without this test it could match a key
    // record that is zero too.
    if (Item->HotKeyScanCode == 0 && Item->HotKeyChar == 0 && Item->HotKeyShiftState == 0) {
      continue;
    }
    if (Item->HotKeyScanCode != Key->ScanCode || Item->HotKeyChar != Key->UnicodeChar ||
        !KeyMatchShiftState(Key->KeyShiftState, Item->HotKeyShiftState)) {
      continue;
    }
    UINT16 Chosen = (UINT16)Index;
    // A hot-key-only item is reported without moving the highlight, as the arrow keys could not
    // stop there either.
    if (Item->Attribute != MENU_ITEM_HOTKEY_ONLY) {
      Self->Current = Chosen;
    }
    ListReport(Self, &Chosen);
    return TRUE;
  }
  return FALSE;
}

EFI_STATUS EFIAPI ListPopupHandleAction(IN VOID *List, IN ACTION *Action) {
  LIST_POPUP *Self = static_cast<LIST_POPUP *>(List);
  KEY_RECORD *Key = ActionKey(Action);
  if (Key == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // A page is one less than the visible rows, so one entry stays in view: with 13 rows the
  // highlight moves by 12.
  UINT16 Span = Self->Popup.Control.Height >= 3 ? (UINT16)(Self->Popup.Control.Height - 3) : 0;
  switch (HookMapKey(Key)) {
  case UI_KEY_UP:
    ListStep(Self, FALSE);
    break;
  case UI_KEY_DOWN:
    ListStep(Self, TRUE);
    break;
  case UI_KEY_PAGE_UP:
    // Paging jumps without asking ListSelectable, so a menu, which may have separators and greyed
    // items, ignores it.
    if (!ListMenuMode(Self)) {
      Self->Current = Self->Current > Span ? (UINT16)(Self->Current - Span) : 0;
    }
    break;
  case UI_KEY_PAGE_DOWN:
    if (!ListMenuMode(Self) && Self->Count != 0) {
      UINTN Next = (UINTN)Self->Current + Span;
      Self->Current = (UINT16)(Next < Self->Count ? Next : Self->Count - 1U);
    }
    break;
  case UI_KEY_SELECT: {
    UINT16 Index = Self->Current;
    ListReport(Self, &Index);
    break;
  }
  case UI_KEY_ESCAPE:
    ListReport(Self, nullptr);
    break;
  default:
    // Hot keys come last: a key that HookMapKey turns into one of the actions above never reaches
    // them.
    if (ListMenuMode(Self) && Self->Items != nullptr) {
      ListHotKey(Self, Key);
    }
    break;
  }
  return EFI_SUCCESS;
}
