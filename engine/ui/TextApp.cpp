/** @file
  The page browser's application: its pages, hot keys and hot clicks, the
  callbacks the control types report through, and the page history that
  Esc walks back.
**/
#include "engine/expr/Callbacks.h"
#include "engine/HiiNotify.h"
#include "engine/Hooks.h"
#include "engine/vars/Save.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/ui/Password.h"
#include "engine/ui/Popup.h"
#include "engine/ui/TextApp.h"
#include "engine/ui/TextScreen.h"
#include "engine/ui/ValueControls.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"

// Runs a text-mode page browser as one application object that owns an action source, an array of
// page objects indexed like the page table, and the hot keys and hot clicks. AppInitialise must
// succeed before AppStep is called; each step hands one action to the current page first and to
// the hot objects when the page leaves it. Callbacks of the controls write values to the variable
// cache or change the current page, and report back through the Redraw, Exit and PagesStale flags
// that AppStep reads. CurrentPage and gCurrentPageIndex are changed together, and the page history
// is shared file-wide state.
APPLICATION *gApplication = nullptr;

// Drawing goes through AppRedraw, so the Draw slot does nothing. The SetFocus slot carries
// AppAddPage instead, cast by OBJECT_SLOT, so a call through that slot must pass a PAGE_INFO and
// not a focus flag.
OBJECT_METHODS gApplicationMethods = {
    .Create = AppCreate,
    .Destroy = AppDestroy,
    .Initialise = AppInitialise,
    .Draw = OBJECT_SLOT(OBJECT_DRAW, ObjectNoop),
    .HandleAction = AppHandleAction,
    .SetCallback = ObjectInheritSetCallback,
    .SetFocus = OBJECT_SLOT(OBJECT_SET_FOCUS, AppAddPage),
    .SetPosition = nullptr,
    .SetDimensions = nullptr,
    .SetAttributes = nullptr,
    .GetHeight = nullptr,
    .Extra1 = nullptr,
    .Extra2 = nullptr,
};

//
// ---- page history -----------------------------------------------------------------------
//

static PAGE_HISTORY_RECORD *mHistory = nullptr;
// Fixed by the first push and kept until PageHistoryFree; the array does not grow in between.
static UINT32 mHistoryCapacity = 0;
static UINT32 mHistoryCount = 0;
// Lower bound of the search in PageHistoryFind; records below it would not be found.
static UINT32 mHistoryStart = 0;

// Gives 0 for an index without a record, so a history record can still be written for it.
static UINT64 PageHandle(UINT16 PageIndex) {
  PAGE_INFO *Page = PageTableGetRecord(PageIndex);
  return Page != nullptr ? Page->HiiHandle : 0;
}

// Appends at the end of the array, allocating it on first use. A full history refuses the new
// record and keeps the old ones.
EFI_STATUS PageHistoryPush(UINT16 From, UINT16 To) {
  if (From == To) {
    return EFI_SUCCESS;
  }
  if (mHistory == nullptr) {
    // With 30 pages in the table the history holds 50 records, and the 51st push returns
    // EFI_OUT_OF_RESOURCES.
    mHistoryCapacity = PageTableGetCount() + 20;
    mHistory = static_cast<PAGE_HISTORY_RECORD *>(
        MemAllocZeroed(mHistoryCapacity * sizeof(PAGE_HISTORY_RECORD)));
    if (mHistory == nullptr) {
      mHistoryCapacity = 0;
      return EFI_OUT_OF_RESOURCES;
    }
  }
  if (mHistoryCount >= mHistoryCapacity) {
    return EFI_OUT_OF_RESOURCES;
  }
  PAGE_HISTORY_RECORD *Record = &mHistory[mHistoryCount];
  ZeroMem(Record, sizeof(*Record));
  Record->FromHandle = PageHandle(From);
  Record->FromPage = From;
  // Equals the record's own array index, because the count is raised only afterwards.
  Record->Position = mHistoryCount;
  Record->ToHandle = PageHandle(To);
  Record->ToPage = To;
  mHistoryCount++;
  return EFI_SUCCESS;
}

// Searches from the newest record down and cuts the history at the match, so a successful call
// changes state and is no mere lookup. With 1 to 4, 4 to 7 and 7 to 9 recorded, asking for page 7
// matches the second record: Back is 4, Position is 1, and only 1 to 4 remains. When nothing
// matches, the outputs are left untouched.
EFI_STATUS PageHistoryFind(UINT16 PageIndex, UINT16 *Back, UINT32 *Position) {
  if (Back == nullptr || Position == nullptr || mHistory == nullptr) {
    return EFI_NOT_FOUND;
  }
  for (UINT32 Index = mHistoryCount; Index > mHistoryStart; Index--) {
    PAGE_HISTORY_RECORD *Record = &mHistory[Index - 1];
    if (Record->ToPage == PageIndex) {
      *Back = Record->FromPage;
      *Position = Record->Position;
      // Going back forgets the way forward.
      mHistoryCount = Index - 1;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Keeps the array and its capacity, so later pushes reuse the memory.
VOID PageHistoryClear(VOID) {
  mHistoryCount = 0;
  mHistoryStart = 0;
}

// The next push allocates again, sized by the page count of that moment.
VOID PageHistoryFree(VOID) {
  FreeAndNull(reinterpret_cast<VOID **>(&mHistory));
  mHistoryCapacity = 0;
  PageHistoryClear();
}

//
// ---- hot keys and hot clicks ----------------------------------------------------------------
//

static EFI_STATUS EFIAPI AppEmptyHandler(IN VOID *Container, IN VOID *Object, IN VOID *Data) {
  (VOID) Container;
  (VOID) Object;
  (VOID) Data;
  return EFI_SUCCESS;
}

/// F10: save with confirmation; leave when saved.
static EFI_STATUS EFIAPI AppOnSaveKey(IN VOID *Container, IN VOID *Object, IN VOID *Data) {
  (VOID) Object;
  (VOID) Data;
  APPLICATION *App = static_cast<APPLICATION *>(Container);
  // The null test comes first so that nothing is saved when there is no application to close.
  if (App != nullptr && SaveChangesAndExit()) {
    App->Exit = 1;
  }
  if (App != nullptr) {
    App->Redraw = 1;
  }
  return EFI_SUCCESS;
}

/// A right click in the page area: discard with confirmation.
static EFI_STATUS EFIAPI AppOnPageClick(IN VOID *Container, IN VOID *Object, IN VOID *Data) {
  (VOID) Object;
  (VOID) Data;
  APPLICATION *App = static_cast<APPLICATION *>(Container);
  // The click is read from the application's action source, not from the callback's arguments, so
  // it must run before AppStep clears the source.
  CLICK_RECORD *Click = App != nullptr ? ActionClick(App->Source) : nullptr;
  if (Click != nullptr && Click->ClickKind == CLICK_KIND_RIGHT) {
    // Exit is written both ways: declining the discard sets it to 0.
    App->Exit = DiscardChangesWithConfirm() ? 1 : 0;
    App->Redraw = 1;
  }
  return EFI_SUCCESS;
}

/// A click on the key legend acts on the legend line clicked.
static EFI_STATUS EFIAPI AppOnLegendClick(IN VOID *Container, IN VOID *Object, IN VOID *Data) {
  (VOID) Data;
  APPLICATION *App = static_cast<APPLICATION *>(Container);
  HOTCLICK *Hot = static_cast<HOTCLICK *>(Object);
  CLICK_RECORD *Click = App != nullptr ? ActionClick(App->Source) : nullptr;
  if (Click == nullptr || Hot == nullptr) {
    return EFI_SUCCESS;
  }
  // The click is first translated to a key code, and codes other than a click or a select leave
  // the legend without effect or redraw.
  UI_KEY Code = HookMapClick(Click);
  if (Code != UI_KEY_CLICK && Code != UI_KEY_SELECT) {
    return EFI_SUCCESS;
  }
  // Lines are counted from the top of the clicked area, which lets both screen layouts share the
  // cases. In a legend starting at row 16, row 21 discards, row 23 saves and row 24 goes back; in
  // one starting at row 13 these are rows 18, 20 and 21.
  switch (Click->Row - Hot->MinRow) {
  case 5:
    VarCacheDiscardChanges(TRUE, 0);
    break;
  case 7:
    if (VarCacheSaveChanges(nullptr)) {
      App->Exit = 1;
    }
    break;
  case 8: {
    PAGE *Page = AppCurrentPage(App);
    UINT16 Back = 0;
    UINT32 Position = 0;
    // The history decides where to go back to; the parent page is used only when no record leads
    // to this page. A successful find has already removed that record.
    if (Page != nullptr && EFI_ERROR(PageHistoryFind(Page->Info.PageIndex, &Back, &Position))) {
      Back = Page->Info.ParentPageIndex;
    }
    // Index 0 stands for no page to return to, as with a top-level page that has no history
    // record.
    if (Back != 0 && Back < App->PageCount && App->Pages[Back] != nullptr) {
      // The page is switched here directly because AppGoTo with NAVIGATION_SUBMENU would push a
      // new record, and the next step back would return to the page just left.
      App->CurrentPage = Back;
      gCurrentPageIndex = Back;
      App->NavigationKind = NAVIGATION_SUBMENU;
    }
    break;
  }
  default:
    break;
  }
  App->Redraw = 1;
  return EFI_SUCCESS;
}

// AppHandleAction offers an action to these keys in row order. F10 is the one row with an effect
// of its own; the others report to AppEmptyHandler.
static const HOTKEY_DEF mHotkeyTable[APP_HOTKEY_COUNT] = {
    {SCAN_F3, 0, 0, AppEmptyHandler, 0},  {SCAN_F7, 0, 0, AppEmptyHandler, 0},
    {SCAN_F8, 0, 0, AppEmptyHandler, 0},  {SCAN_F12, 0, 0, AppEmptyHandler, 0},
    {SCAN_F6, 0, 0, AppEmptyHandler, 0},  {SCAN_F10, 0, 0, AppOnSaveKey, 0},
    {SCAN_F2, 0, 0, AppEmptyHandler, 1},  {SCAN_F5, 0, 0, AppEmptyHandler, 1},
    {SCAN_F1, 0, 0, AppEmptyHandler, 1},  {SCAN_ESC, 0, 0, AppEmptyHandler, 0},
    {SCAN_F11, 0, 0, AppEmptyHandler, 0},
};

// Row order matters, because AppHandleAction selects by index: rows 0 to 2 serve the 100 x 31
// screen and rows 3 to 5 the 80 x 24 screen. The last row lies outside both ranges and has no
// handler. A row added or moved here needs the same change there.
static const HOTCLICK_DEF mHotclickTable[APP_HOTCLICK_COUNT] = {
    {1, 3, 65, 29, AppOnPageClick, 0},
    {67, 3, 99, 14, AppEmptyHandler, 1},
    {67, 16, 99, 29, AppOnLegendClick, 1},
    {1, 3, 52, 21, AppOnPageClick, 0},
    {54, 3, 78, 11, AppEmptyHandler, 1},
    {54, 13, 78, 21, AppOnLegendClick, 1},
    {0, 0, 0, 0, nullptr, 0},
};

//
// ---- the application ----------------------------------------------------------------------
//

/**
  The page table was rebuilt (a form set came, went or changed while the
  browser runs): the page objects hold copies of the old records and
  pointers into packages that may be gone. They are made again once the
  action under way is done, before anything is drawn.
**/
static VOID AppPagesChanged(VOID) {
  // Only a flag is set, since the report can arrive while a page object is still handling an
  // action; AppStep does the rebuild.
  if (gApplication != nullptr) {
    gApplication->PagesStale = 1;
  }
}

// Its address also serves as identity: AppDestroy removes the hook only when it still points here.
static const HII_NOTIFY_FRONT_END mTextFrontEnd = {AppPagesChanged, nullptr, nullptr, nullptr,
                                                   nullptr};

/// The first listed top-level page; 0 when none.
static UINT32 FirstTopLevelPage(APPLICATION *Self) {
  // The search starts at 1 because 0 is the answer for none.
  for (UINT32 Index = 1; Index < Self->PageCount; Index++) {
    PAGE *Page = Self->Pages[Index];
    if (Page != nullptr && Page->Info.ParentPageIndex == 0 &&
        (Page->Info.Flags & PAGE_FLAG_UNLISTED_ROOT) == 0) {
      return Index;
    }
  }
  return 0;
}

// Slots without a page object are skipped. Resetting the count makes AppCurrentPage return NULL
// until pages are added again, and lets AppAddPage start again at index 0.
static VOID AppDestroyPages(APPLICATION *Self) {
  for (UINT32 Index = 0; Index < Self->PageCount; Index++) {
    if (Self->Pages[Index] != nullptr) {
      PageDestroy(Self->Pages[Index], TRUE);
    }
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Self->Pages));
  Self->PageCount = 0;
}

/// One page object per page record; each is current while it is made.
static EFI_STATUS AppAddAllPages(APPLICATION *Self) {
  // Expects an empty page array: AppAddPage appends, so only then does record Index land in
  // Pages[Index]. On return CurrentPage is left at the last index tried, and the caller must
  // choose the page to show.
  UINT32 Count = PageTableGetCount();
  for (UINT32 Index = 0; Index < Count; Index++) {
    Self->CurrentPage = Index;
    gCurrentPageIndex = (UINT16)Index;
    EFI_STATUS Status = AppAddPage(Self, PageTableGetRecord(Index));
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

/// The page of a package list's form; 0 when none.
static UINT32 AppFindForm(APPLICATION *Self, UINT64 HiiHandle, UINT16 FormId) {
  // Compares package list and form id, because a page index may mean another form after the table
  // was rebuilt.
  for (UINT32 Index = 1; Index < Self->PageCount; Index++) {
    PAGE *Page = Self->Pages[Index];
    if (Page != nullptr && Page->Info.HiiHandle == HiiHandle && Page->Info.FormId == FormId) {
      return Index;
    }
  }
  return 0;
}

static VOID AppRebuildPages(APPLICATION *Self) {
  // Cleared before the work starts, so a change reported while the pages are being made sets it
  // again and leads to another rebuild.
  Self->PagesStale = 0;
  // The identity of the page on show is copied out now, since the page object holding it is
  // destroyed below.
  PAGE *Shown = AppCurrentPage(Self);
  UINT64 ShownHandle = Shown != nullptr ? Shown->Info.HiiHandle : 0;
  UINT16 ShownForm = Shown != nullptr ? Shown->Info.FormId : 0;
  AppDestroyPages(Self);
  // Without memory the pages from the failing one on have no object; the
  // browser goes on with those before it.
  AppAddAllPages(Self);
  // The form on show stays, wherever its page went; a form that went
  // leaves the first top-level page on show.
  UINT32 Current = ShownHandle != 0 ? AppFindForm(Self, ShownHandle, ShownForm) : 0;
  // Making the pages has moved CurrentPage along, so it has to be set even when the same form
  // stays on show.
  Self->CurrentPage = Current != 0 ? Current : FirstTopLevelPage(Self);
  gCurrentPageIndex = (UINT16)Self->CurrentPage;
  Self->Redraw = 1;
}

/// Whether a control of the current page is being edited (the value controls' refresh waits).
static BOOLEAN AppPageEditing(VOID) {
  return PageIsEditing(AppCurrentPage(gApplication));
}

// The object starts with a redraw requested; it still needs AppInitialise before AppStep accepts
// it.
EFI_STATUS EFIAPI AppCreate(IN OUT VOID **Application) {
  EFI_STATUS Status =
      ObjectDeriveCreate(Application, sizeof(APPLICATION), &gObjectMethods, &gApplicationMethods);
  if (!EFI_ERROR(Status)) {
    static_cast<APPLICATION *>(*Application)->Redraw = 1;
  }
  return Status;
}

// Also takes an application whose AppInitialise stopped halfway: the counts cover just the hot
// objects that were created, and missing parts are skipped. The base class's Destroy comes last
// because it may free the object itself.
EFI_STATUS EFIAPI AppDestroy(IN VOID *Application, IN BOOLEAN Free) {
  APPLICATION *Self = static_cast<APPLICATION *>(Application);
  if (Self == nullptr) {
    return EFI_SUCCESS;
  }
  if (Self->Source != nullptr) {
    Self->Source->Methods->Destroy(Self->Source, TRUE);
    Self->Source = nullptr;
  }
  AppDestroyPages(Self);
  for (UINT32 Index = 0; Index < Self->HotkeyCount; Index++) {
    OBJECT_CALL(Self->Hotkeys[Index], Destroy, TRUE);
  }
  for (UINT32 Index = 0; Index < Self->HotclickCount; Index++) {
    OBJECT_CALL(Self->Hotclicks[Index], Destroy, TRUE);
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Self->Hotkeys));
  FreeAndNull(reinterpret_cast<VOID **>(&Self->Hotclicks));
  Self->HotkeyCount = Self->HotclickCount = 0;
  PageHistoryFree();
  // An application that never became the running one leaves the global pointer and the editing
  // callback alone. The callback goes with the pointer because it reads gApplication.
  if (gApplication == Self) {
    gApplication = nullptr;
    gValuePageEditing = nullptr;
  }
  // A hook installed by another front end stays in place.
  if (gHiiNotifyFrontEnd == &mTextFrontEnd) {
    gHiiNotifyFrontEnd = nullptr;
  }
  return gObjectMethods.Destroy(Application, Free);
}

// Appends one slot per record, with or without a page object, so that array index and page index
// stay equal. If records 0 and 2 have no usable package list and 1 and 3 do, the array becomes
// NULL, page 1, NULL, page 3.
EFI_STATUS EFIAPI AppAddPage(IN VOID *Application, IN VOID *Info) {
  APPLICATION *Self = static_cast<APPLICATION *>(Application);
  PAGE_INFO *Record = static_cast<PAGE_INFO *>(Info);
  if (Self == nullptr || Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The result goes to a local first, so a failed allocation does not overwrite the pointer to the
  // existing array.
  PAGE **Pages = static_cast<PAGE **>(PoolRealloc(Self->Pages, Self->PageCount * sizeof(PAGE *),
                                                  (Self->PageCount + 1) * sizeof(PAGE *)));
  if (Pages == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Self->Pages = Pages;
  // The slot is valid and counted before the page is made; a failure below leaves NULL in it,
  // which the other methods test for.
  Self->Pages[Self->PageCount] = nullptr;
  Self->PageCount++;
  if (Record->HiiHandle == 0 || Record->HiiHandle == PAGE_HANDLE_REMOVED) {
    return EFI_SUCCESS;
  }
  VOID *Object = nullptr;
  EFI_STATUS Status = PageCreate(&Object);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = PageInitialise(Object, Record);
  if (EFI_ERROR(Status)) {
    PageDestroy(Object, TRUE);
    return Status;
  }
  Self->Pages[Self->PageCount - 1] = static_cast<PAGE *>(Object);
  return EFI_SUCCESS;
}

// Builds the new page object beside the old one and swaps them only after success. No history
// record is written, so this change of page adds no way back.
EFI_STATUS AppOpenPage(IN UINT32 PageIndex) {
  APPLICATION *App = gApplication;
  PAGE_INFO *Record = PageTableGetRecord(PageIndex);
  if (App == nullptr || Record == nullptr || PageIndex >= App->PageCount ||
      Record->HiiHandle == 0 || Record->HiiHandle == PAGE_HANDLE_REMOVED) {
    return EFI_NOT_FOUND;
  }
  // Remembered so that a failure can put both current-page variables back.
  UINT32 Shown = App->CurrentPage;
  // A page is current while it is made, as at start-up.
  App->CurrentPage = PageIndex;
  gCurrentPageIndex = (UINT16)PageIndex;
  VOID *Object = nullptr;
  EFI_STATUS Status = PageCreate(&Object);
  if (!EFI_ERROR(Status)) {
    Status = PageInitialise(Object, Record);
    if (EFI_ERROR(Status)) {
      PageDestroy(Object, TRUE);
    }
  }
  if (EFI_ERROR(Status)) {
    App->CurrentPage = Shown;
    gCurrentPageIndex = (UINT16)Shown;
    return Status;
  }
  // The old object is given up only now that its replacement is complete.
  if (App->Pages[PageIndex] != nullptr) {
    PageDestroy(App->Pages[PageIndex], TRUE);
  }
  App->Pages[PageIndex] = static_cast<PAGE *>(Object);
  App->Redraw = 1;
  return EFI_SUCCESS;
}

/// Makes one hot object per definition row.
template <typename DEF>
static EFI_STATUS MakeHotObjects(APPLICATION *Self, const DEF *Rows, UINT32 Count,
                                 OBJECT_CREATE Create, HOTKEY **KeyOut, HOTCLICK **ClickOut,
                                 UINT32 Index) {
  VOID *Object = nullptr;
  EFI_STATUS Status = Create(&Object);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The Initialise slot takes a non-const pointer, hence the cast on the constant table row.
  OBJECT_CALL(Object, Initialise, const_cast<DEF *>(&Rows[Index]));
  // A row without a handler still becomes an object, which keeps object index and table row equal.
  // Self given here is what the handlers receive as Container.
  if (Rows[Index].Handler != nullptr) {
    OBJECT_CALL(Object, SetCallback, Self, Rows[Index].Handler, nullptr);
  }
  // The caller passes exactly one of the two outputs; a null KeyOut means that ClickOut is
  // written.
  if (KeyOut != nullptr) {
    *KeyOut = static_cast<HOTKEY *>(Object);
  } else {
    *ClickOut = static_cast<HOTCLICK *>(Object);
  }
  (VOID) Count;
  return EFI_SUCCESS;
}

// A failure returns at once without undoing earlier steps. What was made stays in the object, so
// the caller must still call AppDestroy.
EFI_STATUS EFIAPI AppInitialise(IN VOID *Application, IN VOID *Data) {
  APPLICATION *Self = static_cast<APPLICATION *>(Application);
  (VOID) Data;
  if (Self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Control classes and the editing callback are registered before any page is made.
  ValueControlsRegister();
  BrowserControlsRegister();
  gValuePageEditing = AppPageEditing;
  EFI_STATUS Status = ActionSourceCreate(&Self->Source);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 Count = PageTableGetCount();
  if (Count == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Set before the pages are made, because the callbacks of this file reach the application
  // through this pointer; a table change reported meanwhile can then mark the pages stale.
  gApplication = Self;
  // A graphical front end that follows the page table itself keeps its hook.
  if (gHiiNotifyFrontEnd == nullptr) {
    gHiiNotifyFrontEnd = &mTextFrontEnd;
  }
  Status = AppAddAllPages(Self);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Self->Hotkeys = static_cast<HOTKEY **>(MemAllocZeroed(APP_HOTKEY_COUNT * sizeof(HOTKEY *)));
  Self->Hotclicks =
      static_cast<HOTCLICK **>(MemAllocZeroed(APP_HOTCLICK_COUNT * sizeof(HOTCLICK *)));
  if (Self->Hotkeys == nullptr || Self->Hotclicks == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT32 Index = 0; Index < APP_HOTKEY_COUNT; Index++) {
    Status = MakeHotObjects(Self, mHotkeyTable, APP_HOTKEY_COUNT, HotkeyCreate,
                            &Self->Hotkeys[Index], nullptr, Index);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // Raised per finished object, so AppDestroy does not touch slots that were never filled.
    Self->HotkeyCount++;
  }
  for (UINT32 Index = 0; Index < APP_HOTCLICK_COUNT; Index++) {
    Status = MakeHotObjects(Self, mHotclickTable, APP_HOTCLICK_COUNT, HotclickCreate, nullptr,
                            &Self->Hotclicks[Index], Index);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Self->HotclickCount++;
  }
  // Page creation left the last index current; browsing starts at a listed top-level page, or at
  // index 0 when there is none.
  Self->CurrentPage = FirstTopLevelPage(Self);
  gCurrentPageIndex = (UINT16)Self->CurrentPage;
  Self->Redraw = 1;
  return EFI_SUCCESS;
}

// NULL has three causes: no application, an index beyond the array, or a slot without a page
// object. Callers have to test for it.
PAGE *AppCurrentPage(APPLICATION *Application) {
  if (Application == nullptr || Application->CurrentPage >= Application->PageCount) {
    return nullptr;
  }
  return Application->Pages[Application->CurrentPage];
}

EFI_STATUS EFIAPI AppHandleAction(IN VOID *Application, IN ACTION *Action) {
  APPLICATION *Self = static_cast<APPLICATION *>(Application);
  if (Self == nullptr || Action == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // The first object that answers EFI_SUCCESS consumes the action, and later ones do not see it.
  for (UINT32 Index = 0; Index < Self->HotkeyCount; Index++) {
    if (OBJECT_CALL(Self->Hotkeys[Index], HandleAction, Action) == EFI_SUCCESS) {
      return EFI_SUCCESS;
    }
  }
  // On a screen of any other size both bounds stay 0 and no hot click is tried. Last is exclusive,
  // so 3 to 6 means rows 3, 4 and 5.
  UINT32 First = 0;
  UINT32 Last = 0;
  if (gScreenColumns == 100 && gScreenRows == 31) {
    First = 0;
    Last = 3;
  } else if (gScreenColumns == 80 && gScreenRows == 24) {
    First = 3;
    Last = 6;
  }
  for (UINT32 Index = First; Index < Last && Index < Self->HotclickCount; Index++) {
    if (OBJECT_CALL(Self->Hotclicks[Index], HandleAction, Action) == EFI_SUCCESS) {
      return EFI_SUCCESS;
    }
  }
  KEY_RECORD *Key = ActionKey(Action);
  if (Key != nullptr) {
    // Keystrokes that carry neither a scan code nor a character, such as a shift key pressed
    // alone, count as handled, as do those with the exposed toggle-state bit set.
    BOOLEAN Empty = Key->ScanCode == SCAN_NULL && Key->UnicodeChar == CHAR_NULL;
    BOOLEAN Lock = (Key->KeyToggleState & EFI_KEY_STATE_EXPOSED) != 0;
    if (Empty || Lock) {
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

VOID AppRedraw(APPLICATION *Application) {
  if (Application == nullptr) {
    return;
  }
  // Cleared before drawing, so that a redraw requested during PageDraw is kept for the next test
  // of the flag. The flag is not tested here; AppStep does that.
  Application->Redraw = 0;
  PAGE *Page = AppCurrentPage(Application);
  if (Page != nullptr) {
    PageDraw(Page);
  }
  ScreenFlush();
}

EFI_STATUS AppStep(APPLICATION *Application) {
  if (Application == nullptr || Application->Source == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Covers requests made between steps, including the very first drawing.
  if (Application->Redraw) {
    AppRedraw(Application);
  }
  ACTION_SOURCE *Source = Application->Source;
  if (EFI_ERROR(Source->Methods->GetAction(Source))) {
    return EFI_NOT_READY;
  }
  PAGE *Page = AppCurrentPage(Application);
  EFI_STATUS Status = Page != nullptr ? PageHandleAction(Page, Source) : EFI_UNSUPPORTED;
  // Must wait until PageHandleAction has returned, because the rebuild destroys the page object
  // that was handling the action. Page may dangle from here on and must not be used again.
  if (Application->PagesStale) {
    AppRebuildPages(Application);
  }
  if (Status == EFI_ABORTED) {
    Source->Methods->Clear(Source);
    return EFI_ABORTED;
  }
  // The application sees the action only if the page did not handle it and the source still holds
  // one.
  if (Status != EFI_SUCCESS && Source->Kind != ACTION_NONE) {
    AppHandleAction(Application, Source);
  }
  // Clears the action once both receivers are done with it; the click handlers read it from the
  // source until then.
  Source->Methods->Clear(Source);
  if (Application->Redraw) {
    AppRedraw(Application);
  }
  // Reported after the redraw, and for as long as Exit stays set.
  return Application->Exit ? EFI_ABORTED : EFI_SUCCESS;
}

//
// ---- callbacks of the control types ---------------------------------------------------------
//

/// Makes PageIndex current with a redraw; FALSE when the application has no such page.
static BOOLEAN AppGoTo(UINT16 PageIndex, UINT32 Kind) {
  APPLICATION *App = gApplication;
  if (App == nullptr || PageIndex >= App->PageCount || App->Pages[PageIndex] == nullptr) {
    return FALSE;
  }
  // Recorded while CurrentPage still names the page being left. The result is ignored on purpose
  // of navigation: with a full history the page still changes, and going back then falls to an
  // older record or the parent page.
  if (Kind == NAVIGATION_SUBMENU) {
    PageHistoryPush((UINT16)App->CurrentPage, PageIndex);
  }
  App->CurrentPage = PageIndex;
  gCurrentPageIndex = PageIndex;
  App->Redraw = 1;
  App->NavigationKind = Kind;
  return TRUE;
}

/**
  Moves the focus of a page's control list to the first control of
  QuestionId that takes it; the focus stays where it was when none does (a
  hidden or absent question). The next draw scrolls it into view.
**/
static VOID PageFocusQuestion(PAGE *Page, UINT16 QuestionId) {
  FRAME *List = PageFrame(Page, FRAME_KIND_CONTROLS);
  for (UINT32 Index = 0; List != nullptr && Index < List->ControlCount; Index++) {
    CONTROL *Control = List->Controls[Index];
    if (Control == nullptr || Control->Info.QuestionId != QuestionId) {
      continue;
    }
    // Shown and greyed controls may take the focus. On a refusal the search goes on, since several
    // controls can carry the same question id.
    UINT8 Code = ControlConditionCode(Control);
    if ((Code != CONDITION_SHOWN && Code != CONDITION_GREYED) ||
        EFI_ERROR(OBJECT_CALL(Control, SetFocus, TRUE))) {
      continue;
    }
    // The old control loses the focus only after the new one has accepted it, and must be looked
    // up before Focused is overwritten. When both are the same control, taking the focus away
    // would undo the call above.
    CONTROL *Old = FrameFocusedControl(List);
    if (Old != nullptr && Old != Control) {
      OBJECT_CALL(Old, SetFocus, FALSE);
    }
    List->Focused = (INT32)Index;
    return;
  }
}

EFI_STATUS EFIAPI FrameOnSubmenu(IN VOID *Container, IN VOID *Control, IN VOID *Event) {
  (VOID) Container;
  CONTROL_EVENT *Record = static_cast<CONTROL_EVENT *>(Event);
  // A missing target page is not an error for the control; the current page simply stays.
  if (Record == nullptr || !AppGoTo(Record->Data.PageIndex, NAVIGATION_SUBMENU)) {
    return EFI_SUCCESS;
  }
  // Only the submenu's own target names a question: a report of the submenu's
  // own page (its driver refused the change) keeps that page's focus.
  CONTROL *Submenu = static_cast<CONTROL *>(Control);
  if (Submenu != nullptr && Submenu->Info.TargetQuestionId != 0 &&
      Submenu->Info.TargetPageIndex == Record->Data.PageIndex) {
    PageFocusQuestion(AppCurrentPage(gApplication), Submenu->Info.TargetQuestionId);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FrameOnTabChange(IN VOID *Container, IN VOID *Control, IN VOID *Event) {
  (VOID) Container;
  (VOID) Control;
  CONTROL_EVENT *Record = static_cast<CONTROL_EVENT *>(Event);
  // A tab starts a new path, so records of the old one are dropped, but only if the change of page
  // succeeded.
  if (Record != nullptr && AppGoTo(Record->Data.PageIndex, NAVIGATION_TAB)) {
    PageHistoryClear();
  }
  return EFI_SUCCESS;
}

static VOID MarkResetRequired(VOID *Control) {
  CONTROL *Base = static_cast<CONTROL *>(Control);
  // The flag is only ever raised here; changing the value back does not lower it.
  if (Base != nullptr && (Base->Info.Flags & CONTROL_FLAG_RESET_REQUIRED) != 0) {
    gResetOnExit = TRUE;
  }
}

EFI_STATUS EFIAPI FrameOnValueChange(IN VOID *Container, IN VOID *Control, IN VOID *Event) {
  (VOID) Container;
  CONTROL_EVENT *Record = static_cast<CONTROL_EVENT *>(Event);
  if (Record == nullptr || Record->Data.Value.Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Index = Record->Data.Value.VariableIndex;
  // Index 0, an index outside the variable table or an empty value writes nothing to the cache.
  // The call still succeeds and still marks a needed reset.
  if (Index != 0 && Index < VarTableGetCount() && Record->Data.Value.ValueSize != 0) {
    VarCacheSetValue(Index, Record->Data.Value.ValueOffset, Record->Data.Value.ValueSize,
                     Record->Data.Value.Value);
  }
  MarkResetRequired(Control);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FrameOnPasswordChange(IN VOID *Container, IN VOID *Control, IN VOID *Event) {
  (VOID) Container;
  CONTROL_EVENT *Record = static_cast<CONTROL_EVENT *>(Event);
  CONTROL *Base = static_cast<CONTROL *>(Control);
  if (Record == nullptr || Record->Data.Value.Value == nullptr || Base == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The event's value is the typed text, which may be shorter than the field.
  EFI_STATUS Status =
      PasswordCtlStore(&Base->Info, static_cast<const CHAR16 *>(Record->Data.Value.Value),
                       Record->Data.Value.ValueOffset, Record->Data.Value.ValueSize);
  // Unlike a plain value change, a password that could not be stored asks for no reset, and the
  // caller gets the failure.
  if (!EFI_ERROR(Status)) {
    MarkResetRequired(Control);
  }
  return Status;
}

//
// ---- drivers' action requests -----------------------------------------------------------------
//

/// Asks the engine's confirmation of a row; TRUE when confirmed (no box counts as confirmed).
static BOOLEAN AppConfirm(UINTN Row) {
  const SAVE_SERVICES *Services = SaveGetServices();
  // The confirm service answers 0 for yes; its pointer is tested first because it may be absent.
  return Services->Confirm == nullptr ||
         Services->Confirm(SaveGetConfirmation(Row), SAVE_CONFIRM_BUTTONS) == 0;
}

// A FALSE argument withdraws an earlier exit request. Without a running application nothing is
// recorded.
static VOID AppRequestExit(BOOLEAN Exit) {
  if (gApplication != nullptr) {
    gApplication->Exit = Exit ? 1 : 0;
    gApplication->Redraw = 1;
  }
}

/// A request the browser cannot carry out goes on the console, never silently away.
static VOID AppReportRequest(UINT64 Request) {
  // The longest result fits: 54 fixed characters, up to 11 for a signed 32-bit number and the
  // terminator make 66 of 80.
  CHAR16 Line[80];
  WideFormat(Line, u"Browser action request %d of a driver is not supported\r\n", (INT32)Request);
  if (gST != nullptr && gST->ConOut != nullptr) {
    gST->ConOut->OutputString(gST->ConOut, Line);
  }
  if (gApplication != nullptr) {
    gApplication->Redraw = 1;
  }
}

EFI_STATUS AppApplyActionRequest(UINT64 Request) {
  // Without a running application the engine's own page index names the page to save or discard.
  UINTN Page = gApplication != nullptr ? gApplication->CurrentPage : gCurrentPageIndex;
  switch (Request) {
  case EFI_BROWSER_ACTION_REQUEST_RESET:
    if (AppConfirm(SaveConfirmResetWithoutSaving)) {
      // These flags are set only after confirmation; a refusal leaves them and Exit as they were.
      gSavePending = TRUE;
      gResetOnExit = TRUE;
      AppRequestExit(TRUE);
    }
    break;
  case EFI_BROWSER_ACTION_REQUEST_SUBMIT:
    AppRequestExit(SaveChangesAndExit());
    break;
  case EFI_BROWSER_ACTION_REQUEST_EXIT:
    AppRequestExit(DiscardChangesWithConfirm());
    break;
  // Both requests save the current page and leave the browser open.
  case EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT:
  case EFI_BROWSER_ACTION_REQUEST_FORM_APPLY:
    PageSaveChanges(Page);
    break;
  case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT:
  case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD:
    // Set before the page's values are discarded, and not cleared in this method.
    gFormDiscarded = TRUE;
    PageDiscardChanges(Page);
    if (gApplication != nullptr) {
      gApplication->Redraw = 1;
    }
    break;
  default:
    AppReportRequest(Request);
    break;
  }
  // Reached by every request, including refused and unsupported ones.
  VisitedPagesClear();
  return EFI_SUCCESS;
}
