/** @file
  The post-manager's menu in text mode: a list popup in menu mode over the
  caller's items, kept in step with them while item callbacks change them.
**/
#include "engine/ui/Dialogs.h"

#include "engine/EngineEntry.h"
#include "engine/HiiHelpers.h"
#include "engine/Hooks.h"
#include "engine/SupportLib.h"
#include "platform/Memory.h"

// Runs a modal text menu and reports which of the caller's items was chosen. DlgShowMenu puts the
// items in list order, hands them to a list popup and lets MenuLoop draw, wait for an action and
// pass it to the list, which answers through MenuItemChosen. An item's callback may alter the
// caller's array, so MenuRefresh compares that array with the list by string id and rebuilds the
// list on a difference. gMenuItems names the items of the menu in progress and is put back after
// nested menus and callbacks.
LIST_MENU_ITEM *gMenuItems = nullptr;
// Number of menus inside MenuLoop at the moment; above 1 when an item's callback has opened
// another menu.
UINTN gMenuDepth = 0;

/// The running menu: what the list's callback needs of it.
typedef struct {
  LIST_POPUP *List;
  LIST_MENU_ITEM *Items; ///< the caller's
  UINT16 Count;
  // Its Items pointer is set just while the list is being built and is NULL again afterwards.
  LIST_MENU Menu;
  // Tells a dismissed menu from a finished one, since both set List->Done.
  BOOLEAN Cancelled;
} MENU_RUN;

// Greyed items do not count here: they keep their place among the shown entries, though the
// highlight may not start on them.
static BOOLEAN ItemNotShown(const LIST_MENU_ITEM *Item) {
  return Item->Attribute == MENU_ITEM_HOTKEY_ONLY || Item->Attribute == MENU_ITEM_HIDDEN;
}

/**
  The caller's items in list order: the shown ones, then hot-key-only and
  hidden ones (the tail). An item with string id 1 is hot-key-only.

  @return A new pool array; NULL when out of memory.
**/
static LIST_MENU_ITEM *MenuOrderItems(LIST_MENU_ITEM *Items, UINT16 Count, UINT16 *Tail) {
  // An empty menu still allocates one element, so a NULL result means out of memory and nothing
  // else.
  LIST_MENU_ITEM *Ordered =
      static_cast<LIST_MENU_ITEM *>(MemAlloc((UINTN)(Count != 0 ? Count : 1) * sizeof(*Ordered)));
  if (Ordered == nullptr) {
    return nullptr;
  }
  UINT16 Next = 0;
  for (UINT16 Index = 0; Index < Count; Index++) {
    // This writes to the caller's own array, and it must come before the test below so that both
    // passes sort the item the same way.
    if (Items[Index].StringId == 1) {
      Items[Index].Attribute = MENU_ITEM_HOTKEY_ONLY;
    }
    if (!ItemNotShown(&Items[Index])) {
      Ordered[Next++] = Items[Index];
    }
  }
  *Tail = (UINT16)(Count - Next);
  // Second pass for the tail. With the items normal, hidden, normal the first pass places 0 and 2,
  // Tail becomes 3 - 2 = 1, and this pass appends 1, giving the order 0, 2, 1.
  for (UINT16 Index = 0; Index < Count; Index++) {
    if (ItemNotShown(&Items[Index])) {
      Ordered[Next++] = Items[Index];
    }
  }
  return Ordered;
}

/// The caller's index of the list entry Index (matched by string id).
static UINT16 MenuCallerIndex(const MENU_RUN *Run, UINT16 Index) {
  if (Run->List->Items == nullptr || Index >= Run->List->Count) {
    return Index;
  }
  // List order and caller order differ once an item is hidden: for A, hidden B, C the list holds
  // A, C, B, so list entry 1 is C and the result is 2. If two items share an id, the first one is
  // returned.
  UINT16 Id = Run->List->Items[Index].StringId;
  for (UINT16 Caller = 0; Caller < Run->Count; Caller++) {
    if (Run->Items[Caller].StringId == Id) {
      return Caller;
    }
  }
  return Index;
}

// Compares what decides how an entry behaves; the string ids have already been matched by
// MenuUnchanged.
static BOOLEAN SameItem(const LIST_MENU_ITEM *A, const LIST_MENU_ITEM *B) {
  return A->Attribute == B->Attribute && A->Callback == B->Callback &&
         A->HotKeyScanCode == B->HotKeyScanCode && A->HotKeyChar == B->HotKeyChar &&
         A->HotKeyShiftState == B->HotKeyShiftState;
}

// Pairs entries by string id instead of by position, because MenuOrderItems may have moved them.
static BOOLEAN MenuUnchanged(const MENU_RUN *Run) {
  for (UINT16 Index = 0; Index < Run->List->Count; Index++) {
    const LIST_MENU_ITEM *Shown = &Run->List->Items[Index];
    for (UINT16 Caller = 0; Caller < Run->Count; Caller++) {
      if (Run->Items[Caller].StringId == Shown->StringId && !SameItem(Shown, &Run->Items[Caller])) {
        return FALSE;
      }
    }
  }
  return TRUE;
}

// Hands the list a made-up key press directly, without going through gActionSource, so the list
// moves its highlight by its own rules.
static VOID MenuOfferKey(LIST_POPUP *List, UINT16 ScanCode) {
  ACTION_SOURCE Source = {};
  Source.Methods = &gActionSourceMethods;
  Source.Kind = ACTION_KEY;
  Source.Payload.Key.ScanCode = ScanCode;
  List->Popup.Control.Object.Methods->HandleAction(List, &Source);
}

/// Rebuilds the list when the caller's items changed under it.
static VOID MenuRefresh(MENU_RUN *Run) {
  LIST_POPUP *List = Run->List;
  if (!MenuUnchanged(Run)) {
    UINT16 Tail = 0;
    LIST_MENU_ITEM *Ordered = MenuOrderItems(Run->Items, Run->Count, &Tail);
    if (Ordered != nullptr) {
      // The rebuilt list starts again at its first entry.
      Run->Menu.Items = Ordered;
      Run->Menu.Tail = Tail;
      // The old entries are released before Extra1 fills the list again. When MenuOrderItems runs
      // out of memory this block is skipped and the old list stays in use.
      FreeAndNull(&List->Items);
      List->Popup.Control.Object.Methods->Extra1(List, (UINTN)&Run->Menu);
      FreeAndNull(&Ordered);
      // FreeAndNull cleared just the local pointer; without this line Menu.Items would still point
      // at the freed array.
      Run->Menu.Items = nullptr;
      PopupShowSavedScreen(List->SavedScreen);
    }
  }
  if (List->Items == nullptr || List->Current >= List->Count) {
    return;
  }
  // The callback may have greyed or hidden the very entry under the highlight. A greyed one is
  // left by a Down key; a hidden one without a callback ends the menu, which then counts as a
  // choice because Cancelled stays FALSE.
  const LIST_MENU_ITEM *Item = &List->Items[List->Current];
  if (Item->Attribute == MENU_ITEM_GREYED) {
    MenuOfferKey(List, SCAN_DOWN);
  } else if (ItemNotShown(Item) && Item->Callback == nullptr) {
    List->Done = 1;
  }
}

// Called by the list with the MENU_RUN as Container. Data points to the chosen list index, or is
// NULL when the list was dismissed. An item without a callback ends the menu; one with a callback
// runs it and the menu goes on.
static EFI_STATUS EFIAPI MenuItemChosen(IN VOID *Container, IN VOID *Object, IN VOID *Data) {
  MENU_RUN *Run = static_cast<MENU_RUN *>(Container);
  (VOID) Object;
  const UINT16 *Index = static_cast<const UINT16 *>(Data);
  if (Index == nullptr) {
    Run->Cancelled = TRUE;
    Run->List->Done = 1;
    return EFI_SUCCESS;
  }
  if (*Index >= Run->List->Count) {
    return EFI_SUCCESS;
  }
  LIST_MENU_ITEM Item = Run->List->Items[*Index];
  if (Item.Callback == nullptr) {
    Run->List->Done = 1;
    return EFI_SUCCESS;
  }
  // The callback may open a menu or set gMenuItems itself; afterwards it must name this menu's
  // items again.
  LIST_MENU_ITEM *Saved = gMenuItems;
  Item.Callback(Item.Context);
  gMenuItems = Saved;
  MenuRefresh(Run);
  return EFI_SUCCESS;
}

/// TRUE for a hot key of a hidden item: such a key ends the menu.
static BOOLEAN MenuHiddenHotKey(const MENU_RUN *Run, const KEY_RECORD *Key) {
  for (UINT16 Index = 0; Index < Run->Count; Index++) {
    const LIST_MENU_ITEM *Item = &Run->Items[Index];
    // An item whose three hot key fields are all zero has no hot key and must not match a key
    // record of zeros. The caller's array is searched, so changes made by callbacks count at once.
    if (Item->Attribute == MENU_ITEM_HIDDEN &&
        (Item->HotKeyScanCode != 0 || Item->HotKeyChar != 0 || Item->HotKeyShiftState != 0) &&
        Item->HotKeyScanCode == Key->ScanCode && Item->HotKeyChar == Key->UnicodeChar &&
        KeyMatchShiftState(Key->KeyShiftState, Item->HotKeyShiftState)) {
      return TRUE;
    }
  }
  return FALSE;
}

/// The first list entry the highlight may rest on; Count when none.
static UINT16 MenuFirstSelectable(const LIST_POPUP *List) {
  // The tail lies at the end of the list, so leaving out the last Tail entries skips the hidden
  // and hot-key-only ones.
  UINT16 Shown = (UINT16)(List->Count - List->Tail);
  for (UINT16 Index = 0; Index < Shown; Index++) {
    if (List->Items[Index].StringId != 0 && List->Items[Index].Attribute == MENU_ITEM_NORMAL) {
      return Index;
    }
  }
  return List->Count;
}

// Returns EFI_SUCCESS when the list finished by a choice and EFI_ABORTED when it was dismissed.
// Selection is set before the action is handled, for the early exits, and again afterwards,
// because the action may move the highlight.
static EFI_STATUS MenuLoop(MENU_RUN *Run, UINT16 *Selection) {
  LIST_POPUP *List = Run->List;
  OBJECT_METHODS *Methods = List->Popup.Control.Object.Methods;
  while (!List->Done) {
    DlgInfoBoxPoll();
    gActionSource->Methods->Clear(gActionSource);
    Methods->Draw(List);
    ScreenFlush();
    if (EFI_ERROR(gActionSource->Methods->GetAction(gActionSource))) {
      continue;
    }
    *Selection = MenuCallerIndex(Run, List->Current);
    KEY_RECORD *Key = ActionKey(gActionSource);
    CLICK_RECORD *Click = ActionClick(gActionSource);
    // The key is mapped before HandleAction, since an item callback run from there can open
    // another dialog that clears the action source.
    UI_KEY Code = Key != nullptr ? HookMapKey(Key) : UI_KEY_NONE;
    if (Click != nullptr && gPostState == POST_STATE_SETUP_RUNNING) {
      CONTROL *Base = &List->Popup.Control;
      // The right and bottom edges are exclusive: a box at column 10 with width 20 covers columns
      // 10 to 29, and a click at 30 is outside.
      BOOLEAN Outside = Click->Column < Base->Column ||
                        Click->Column >= (UINT32)Base->Column + Base->Width ||
                        Click->Row < Base->Row || Click->Row >= (UINT32)Base->Row + Base->Height;
      UI_KEY Mapped = HookMapClick(Click);
      if (Outside && (Mapped == UI_KEY_ESCAPE || Mapped == UI_KEY_CLICK)) {
        return EFI_ABORTED;
      }
    }
    if (Key != nullptr && MenuHiddenHotKey(Run, Key)) {
      return EFI_ABORTED;
    }
    Methods->HandleAction(List, gActionSource);
    *Selection = MenuCallerIndex(Run, List->Current);
    if (Run->Cancelled || Code == UI_KEY_ESCAPE) {
      return EFI_ABORTED;
    }
    // Select with the list not done means that a callback ran and the menu continues. The old
    // title is freed once its replacement has been fetched, so a failed fetch keeps it.
    if (Code == UI_KEY_SELECT && !List->Done) {
      // The item's callback may have changed the title and the items.
      if (Run->Menu.TitleId != 0) {
        CHAR16 *Title = HiiFetchString(List->Handle == CONTROL_HANDLE_ENGINE
                                           ? HII_HANDLE_ENGINE
                                           : reinterpret_cast<EFI_HII_HANDLE>(List->Handle),
                                       Run->Menu.TitleId, nullptr);
        if (Title != nullptr) {
          FreeAndNull(&List->Popup.Title);
          List->Popup.Title = Title;
        }
      }
      gMenuItems = Run->Items;
      MenuRefresh(Run);
    }
  }
  return Run->Cancelled ? EFI_ABORTED : EFI_SUCCESS;
}

// Returns EFI_UNSUPPORTED when no entry can be selected, and EFI_ABORTED when the user leaves the
// menu. On return from the loop Selection is an index into the caller's array.
EFI_STATUS EFIAPI DlgShowMenu(IN EFI_HII_HANDLE PackageList OPTIONAL, IN UINT16 TitleId,
                              IN UINT16 HelpId, IN LIST_MENU_ITEM *Items, IN UINT16 Count,
                              IN OUT UINT16 *Selection) {
  if (Items == nullptr || Selection == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DlgInfoBoxPoll();
  CONTROL_INFO Head = {};
  Head.HiiHandle = PackageList != nullptr ? (UINT64)(UINTN)PackageList : CONTROL_HANDLE_ENGINE;
  Head.Flags = CONTROL_FLAG_PARSED;
  MENU_RUN Run = {};
  Run.Items = Items;
  Run.Count = Count;
  Run.Menu.TitleId = TitleId;
  Run.Menu.FooterId = HelpId;
  Run.Menu.Count = Count;
  Run.Menu.Head = &Head;
  BOOLEAN Made = FALSE;
  EFI_STATUS Status = DlgAcquireActionSource(&Made);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  LIST_MENU_ITEM *SavedItems = gMenuItems;
  Run.Menu.Items = MenuOrderItems(Items, Count, &Run.Menu.Tail);
  gMenuItems = Items;
  Status = Run.Menu.Items == nullptr
               ? EFI_OUT_OF_RESOURCES
               : gListPopupMethods.Create(reinterpret_cast<VOID **>(&Run.List));
  if (!EFI_ERROR(Status)) {
    Status = Run.List->Popup.Control.Object.Methods->Extra1(Run.List, (UINTN)&Run.Menu);
  }
  // Released on success and failure alike; from here on the entries are read from List->Items.
  FreeAndNull(&Run.Menu.Items);
  if (!EFI_ERROR(Status)) {
    LIST_POPUP *List = Run.List;
    UINT16 Shown = (UINT16)(List->Count - List->Tail);
    UINT16 Start = *Selection;
    // A start index in the tail, on an entry with string id 0 or on one that is not normal is
    // replaced by the first selectable entry.
    if (Start >= Shown || List->Items[Start].StringId == 0 ||
        List->Items[Start].Attribute != MENU_ITEM_NORMAL) {
      Start = MenuFirstSelectable(List);
    }
    if (Start >= List->Count) {
      Status = EFI_UNSUPPORTED;
    } else {
      List->Current = Start;
      gMenuDepth++;
      List->Popup.Control.Object.Methods->SetCallback(List, &Run, MenuItemChosen, nullptr);
      Status = MenuLoop(&Run, Selection);
      gMenuDepth--;
    }
  }
  // List is still NULL when the ordering ran out of memory, so Create was never called.
  if (Run.List != nullptr) {
    Run.List->Popup.Control.Object.Methods->Destroy(Run.List, TRUE);
  }
  gActionSource->Methods->Clear(gActionSource);
  DlgReleaseActionSource(Made);
  gMenuItems = SavedItems;
  ScreenMarkDirty(0, gScreenRows - 1);
  ScreenFlush();
  return Status;
}
