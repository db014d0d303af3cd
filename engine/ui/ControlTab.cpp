/** @file
  The tab bar: the top-level pages across the screen, shown a screenful at
  a time around the current tab.
**/
#include "engine/ifr/FormSetLoad.h"
#include "engine/HiiHelpers.h"
#include "engine/Hooks.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/ui/TextApp.h"
#include "engine/ui/TextScreen.h"
#include "platform/Memory.h"

// Builds a one-row bar of tabs from the page table and turns left and right keys into page
// changes. Initialise gathers the tabs and works out the current one, Draw finds which tabs share
// its screenful and paints them, and HandleAction hands a neighbouring tab to TabBarSelect, which
// reports that tab's page through the control's callback. A key does not move CurrentTab here;
// Initialise works it out afresh. The width has to be set before drawing, because the whole layout
// is measured against BarWidth. Destroy frees the pointer directly after the CONTROL part, so the
// field order of TAB_BAR_CONTROL matters.
OBJECT_METHODS gTabBarControlMethods = {
    .Create = TabBarCtlCreate,
    .Destroy = ControlDestroyFreeText,
    .Initialise = TabBarCtlInitialise,
    .Draw = TabBarCtlDraw,
    .HandleAction = TabBarCtlHandleAction,
    .SetCallback = ControlInheritSetCallback,
    .SetFocus = TabBarCtlSetFocus,
    .SetPosition = ControlInheritSetPosition,
    .SetDimensions = TabBarCtlSetDimensions,
    .SetAttributes = ControlInheritSetAttributes,
    .GetHeight = OBJECT_SLOT(OBJECT_GET_HEIGHT, ObjectUnsupported),
    .Extra1 = TabBarCtlSetWidth,
    .Extra2 = nullptr,
};

EFI_STATUS EFIAPI TabBarCtlCreate(IN OUT VOID **Control) {
  return ObjectDeriveCreate(Control, sizeof(TAB_BAR_CONTROL), &gControlMethods,
                            &gTabBarControlMethods);
}

static BOOLEAN HandleValid(UINT64 Handle) {
  return Handle != 0 && Handle != PAGE_HANDLE_REMOVED;
}

// Makes no bounds check of its own: Tabs has room for one entry per page-table record, and both
// callers test TabCount against PageCount first.
static VOID TabAdd(TAB_BAR_CONTROL *Bar, const PAGE_INFO *Page) {
  TAB_ENTRY *Tab = &Bar->Tabs[Bar->TabCount];
  Tab->HiiHandle = Page->HiiHandle;
  Tab->PageIndex = Page->PageIndex;
  Tab->TitleStringId = Page->TitleStringId;
  // Must run before TabCount is raised, while TabCount is still the index of the new entry.
  if (Page->PageIndex == Bar->Control.Info.PageIndex) {
    Bar->CurrentTab = Bar->TabCount;
  }
  Bar->TabCount++;
}

/// The tabs of the pages chosen by the page fix-ups, in their order.
static VOID TabsFromChosenList(TAB_BAR_CONTROL *Bar, UINT32 PageCount) {
  // The outer loop walks the chosen list, not the page table, so the tabs come out in list order.
  // A row that matches no page yields no tab, and the break after TabAdd limits a row to one.
  for (UINT16 Entry = 0; Entry < gBootFlowPageCount; Entry++) {
    const FORM_PAGE_ROW *Row = &gBootFlowPageList[Entry];
    for (UINT32 Index = 0; Index < PageCount && Bar->TabCount < PageCount; Index++) {
      PAGE_INFO *Page = PageTableGetRecord(Index);
      // Only a listed top-level page (parent index 0) with the row's form id can match. A row
      // whose HiiHandle is 0 accepts the form from whichever handle carries it.
      if (Page == nullptr || !HandleValid(Page->HiiHandle) || Page->PageIndex == 0 ||
          Page->ParentPageIndex != 0 || Page->FormId != Row->FormId ||
          (Row->HiiHandle != 0 && Row->HiiHandle != Page->HiiHandle) ||
          (Page->Flags & PAGE_FLAG_UNLISTED_ROOT) != 0) {
        continue;
      }
      // A form id is unique only within its form set, so the GUID has to agree as well.
      FORM_SET_GUID_INFO *FormSet = FormSetGuidGetRecord(Page->FormSetIndex);
      if (FormSet == nullptr || !CompareGuid(&FormSet->Guid, &Row->FormSetGuid)) {
        continue;
      }
      TabAdd(Bar, Page);
      break;
    }
  }
}

// With Info the base control is initialised first; without it the tabs are rebuilt around the page
// index the control already holds. The old tab array is released in both cases, so pointers into
// it do not survive this call.
EFI_STATUS EFIAPI TabBarCtlInitialise(IN VOID *Control, IN VOID *Info OPTIONAL) {
  TAB_BAR_CONTROL *Bar = static_cast<TAB_BAR_CONTROL *>(Control);
  CONTROL *Base = &Bar->Control;
  if (Info != nullptr) {
    EFI_STATUS Status = gControlMethods.Initialise(Control, Info);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Bar->Tabs));
  Bar->TabCount = 0;
  Bar->CurrentTab = 0;
  Bar->SubPage = 0;
  UINT32 PageCount = PageTableGetCount();
  if (PageCount != 0) {
    // One entry per page is the upper bound, since not every page becomes a tab. With an empty
    // page table Tabs stays NULL and TabCount 0, and the loops below do nothing.
    Bar->Tabs = static_cast<TAB_ENTRY *>(MemAllocZeroed(PageCount * sizeof(TAB_ENTRY)));
    if (Bar->Tabs == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  BOOLEAN Chosen = gBootFlowPageList != nullptr && gBootFlowPageCount != 0;
  if (Chosen) {
    TabsFromChosenList(Bar, PageCount);
  }
  // Starts as the bar's own page and changes only if that page turns out to have a parent.
  UINT32 CurrentTop = Base->Info.PageIndex;
  for (UINT32 Index = 0; Index < PageCount; Index++) {
    PAGE_INFO *Page = PageTableGetRecord(Index);
    if (Page == nullptr || !HandleValid(Page->HiiHandle) || Page->PageIndex == 0) {
      continue;
    }
    // Top-level pages are added here only when there is no chosen list; otherwise
    // TabsFromChosenList has already placed them and a second pass would duplicate them.
    if (Page->ParentPageIndex == 0) {
      if (!Chosen && (Page->Flags & PAGE_FLAG_UNLISTED_ROOT) == 0 && Bar->TabCount < PageCount) {
        TabAdd(Bar, Page);
      }
      continue;
    }
    if (Page->PageIndex != Base->Info.PageIndex) {
      continue;
    }
    // A sub-page shows the tab of the top-level page above it.
    PAGE_INFO *Top = Page;
    // Climbs parent links until a page with parent 0. If page 7 has parent 3 and page 3 has parent
    // 0, the climb ends on page 3. Guard bounds the climb by the number of pages, so a loop in the
    // parent links cannot hang it.
    for (UINT32 Guard = 0; Guard < PageCount && Top->ParentPageIndex != 0; Guard++) {
      PAGE_INFO *Parent = PageTableGetRecord(Top->ParentPageIndex);
      if (Parent == nullptr) {
        break;
      }
      Top = Parent;
    }
    Bar->SubPage = 1;
    CurrentTop = Top->PageIndex;
  }
  // On a sub-page the tab of its top-level page is the current one; the bar
  // keeps its own page index.
  for (UINT16 Tab = 0; Tab < Bar->TabCount; Tab++) {
    // Needed even though TabAdd sets CurrentTab, because TabAdd compares with the bar's own page
    // and so finds no tab for a sub-page. If nothing matches, CurrentTab keeps its earlier value,
    // 0 by default.
    if (Bar->Tabs[Tab].PageIndex == CurrentTop) {
      Bar->CurrentTab = Tab;
    }
  }
  Base->Focus = FALSE;
  Bar->SelectedBackground = UiColour(3);
  Bar->SelectedForeground = UiColour(4);
  Base->Foreground = UiColour(14);
  Base->Background = UiColour(15);
  return EFI_SUCCESS;
}

/// The title of a tab; a blank for a missing string.
static CHAR16 *TabTitle(const TAB_ENTRY *Tab) {
  CHAR16 *Title = nullptr;
  if (Tab->TitleStringId != 0) {
    // The engine's own strings are marked by a reserved value in the tab, which must be translated
    // before it can serve as an HII handle.
    EFI_HII_HANDLE Handle = Tab->HiiHandle == CONTROL_HANDLE_ENGINE
                                ? HII_HANDLE_ENGINE
                                : reinterpret_cast<EFI_HII_HANDLE>((UINTN)Tab->HiiHandle);
    Title = HiiFetchString(Handle, Tab->TitleStringId, nullptr);
  }
  // Both branches give the caller a string it has to free.
  return Title != nullptr ? Title : WideStrDup(u" ");
}

/// The title as the bar lays it out: cut to bar width - 5 and "..." when wider than bar width - 2.
static CHAR16 *TabLayoutTitle(TAB_BAR_CONTROL *Bar, const TAB_ENTRY *Tab) {
  CHAR16 *Title = TabTitle(Tab);
  if (Title == nullptr) {
    return nullptr;
  }
  UINTN Limit = Bar->BarWidth > 2 ? Bar->BarWidth - 2u : 0;
  // With BarWidth 78 the limit is 76: a title of 76 cells stays whole, one of 77 is cut. Draw
  // measures and paints through this same method, so both passes see the same widths.
  if (ScreenTextCells(Title) > Limit) {
    CHAR16 *Cut = BrowserFitText(Title, Bar->BarWidth > 2 ? Bar->BarWidth - 2u : 0);
    FreeAndNull(&Title);
    Title = Cut;
  }
  return Title;
}

EFI_STATUS EFIAPI TabBarCtlDraw(IN VOID *Control) {
  TAB_BAR_CONTROL *Bar = static_cast<TAB_BAR_CONTROL *>(Control);
  CONTROL *Base = &Bar->Control;
  UINT8 BarAttribute = ControlAttribute(Base);
  // The row is filled before the condition test, so this happens even for a bar that then returns
  // EFI_UNSUPPORTED.
  ScreenFillRect(Base->Column, Base->Row, Bar->BarWidth, 1, BarAttribute);
  UINT8 Code = ControlConditionCode(Base);
  if (Code != CONDITION_SHOWN && Code != CONDITION_GREYED) {
    return EFI_UNSUPPORTED;
  }
  // Lay the tabs out in screenfuls; stop after the one with the current tab.
  UINTN Limit = Bar->BarWidth > 2 ? Bar->BarWidth - 2u : 0;
  UINTN Running = 0;
  UINT16 Screen = 0;
  UINT16 FirstOfScreen = 0;
  UINT16 End = Bar->TabCount;
  Bar->FirstShown = 0;
  for (UINT16 Tab = 0; Tab < Bar->TabCount; Tab++) {
    CHAR16 *Title = TabLayoutTitle(Bar, &Bar->Tabs[Tab]);
    // The extra 2 cells are the blanks painted on either side of the title.
    UINTN Cells = ScreenTextCells(Title) + 2;
    FreeAndNull(&Title);
    // Running is 0 at the start of a screenful, so a tab wider than the limit still gets a place
    // instead of opening screens forever. With limit 76 and tabs of 20 cells, three fit (60) and
    // the fourth (80) starts a new screen.
    if (Running != 0 && Running + Cells > Limit) {
      // The current tab has already been placed by now, so later screens need not be measured; End
      // becomes the first tab that is not shown.
      if (Tab > Bar->CurrentTab) {
        End = Tab;
        break;
      }
      Screen++;
      FirstOfScreen = Tab;
      Running = 0;
    }
    Running += Cells;
    if (Tab == Bar->CurrentTab) {
      Bar->ShownScreen = Screen;
      Bar->FirstShown = FirstOfScreen;
    }
  }
  // Counts the screens up to the current tab's, plus one if tabs remain after it, so it is not the
  // total for the whole bar. Stopping on screen 0 with tabs left gives 2.
  Bar->ScreenCount = (UINT16)(Screen + 1 + (End < Bar->TabCount ? 1 : 0));
  UINT8 SelectedAttribute = (UINT8)(Bar->SelectedForeground | Bar->SelectedBackground);
  if (Bar->ShownScreen > 0 && !Bar->SubPage) {
    CHAR16 Marker[3] = {TAB_MARKER_LEFT, u' ', 0};
    ScreenDrawString(Base->Column, Base->Row, Marker, BarAttribute);
  }
  UINT64 BarEnd = (UINT64)Base->Column + Bar->BarWidth;
  UINT64 Column = (UINT64)Base->Column + 1;
  Bar->TabsShown = 0;
  for (UINT16 Tab = Bar->FirstShown; Tab < End && Column < BarEnd; Tab++) {
    CHAR16 *Title = TabLayoutTitle(Bar, &Bar->Tabs[Tab]);
    if (Title == nullptr) {
      break;
    }
    UINTN Cells = ScreenTextCells(Title) + 2;
    // The layout pass ignores the one-cell offset at the left, so a tab may still cross the bar's
    // end here; it is then refitted to the room left, less 2 blanks, and drawing stops after it.
    BOOLEAN Last = Column + Cells > BarEnd;
    CHAR16 *Shown = Title;
    if (Last) {
      Shown =
          BrowserFitText(Title, (UINTN)(BarEnd - Column) > 2 ? (UINTN)(BarEnd - Column) - 2 : 0);
      FreeAndNull(&Title);
      Title = Shown;
    }
    // On a sub-page only the current tab is painted, but Column still advances past the others, so
    // the tab keeps its usual place.
    if (Title != nullptr && (!Bar->SubPage || Tab == Bar->CurrentTab)) {
      // Two blanks and the terminator: "Main" needs 4 + 3 = 7 characters.
      UINTN Size = WideStrLen(Title) + 3;
      CHAR16 *Text = static_cast<CHAR16 *>(MemAllocZeroed(Size * sizeof(CHAR16)));
      if (Text != nullptr) {
        WideFormatN(Text, Size, u" %s ", Title);
        ScreenDrawString(Column, Base->Row, Text,
                         Tab == Bar->CurrentTab ? SelectedAttribute : BarAttribute);
      }
      FreeAndNull(&Text);
    }
    Column += ScreenTextCells(Title) + 2;
    FreeAndNull(&Title);
    Bar->TabsShown++;
    if (Last) {
      break;
    }
  }
  if (End < Bar->TabCount && !Bar->SubPage && gScreenColumns > 0) {
    CHAR16 Marker[2] = {TAB_MARKER_RIGHT, 0};
    ScreenDrawString(gScreenColumns - 1, Base->Row, Marker, BarAttribute);
  }
  ScreenMarkDirty(Base->Row, Base->Row);
  // CONDITION_GREYED is returned as a status without the error bit, so EFI_ERROR does not treat a
  // greyed bar as a failure.
  return Code == CONDITION_GREYED ? (EFI_STATUS)CONDITION_GREYED : EFI_SUCCESS;
}

EFI_STATUS TabBarSelect(TAB_BAR_CONTROL *Bar, UINT16 TabIndex) {
  CONTROL *Base = &Bar->Control;
  CONTROL_EVENT *Event = static_cast<CONTROL_EVENT *>(Base->Object.Cookie);
  // Without a callback or an event record there is nobody to tell, and an index past the last tab
  // is ignored; both count as success.
  if (Base->Object.Callback == nullptr || Event == nullptr || TabIndex >= Bar->TabCount) {
    return EFI_SUCCESS;
  }
  Event->Data.PageIndex = Bar->Tabs[TabIndex].PageIndex;
  return ControlNotify(Base, Event);
}

/// The page the browser stands on (the application's, else gCurrentPageIndex).
static PAGE_INFO *CurrentPageRecord(VOID) {
  // An application without a current page gives NULL; there is no fallback to gCurrentPageIndex in
  // that case.
  if (gApplication != nullptr) {
    PAGE *Page = AppCurrentPage(gApplication);
    return Page != nullptr ? &Page->Info : nullptr;
  }
  return PageTableGetRecord(gCurrentPageIndex);
}

EFI_STATUS EFIAPI TabBarCtlHandleAction(IN VOID *Control, IN ACTION *Action) {
  TAB_BAR_CONTROL *Bar = static_cast<TAB_BAR_CONTROL *>(Control);
  KEY_RECORD *Key = ActionKey(Action);
  PAGE_INFO *Current = CurrentPageRecord();
  // A modal page must be left by its own means, so the bar declines the keys while one is current.
  if (Key == nullptr || Current == nullptr || (Current->Flags & PAGE_FLAG_MODAL) != 0) {
    return EFI_UNSUPPORTED;
  }
  UI_KEY Code = HookMapKey(Key);
  if (Code != UI_KEY_LEFT && Code != UI_KEY_RIGHT) {
    return EFI_UNSUPPORTED;
  }
  // The arrows are consumed without effect on a sub-page, so they cannot leave it sideways.
  if (Bar->SubPage || Bar->TabCount == 0) {
    return EFI_SUCCESS;
  }
  UINT16 Tab = Bar->CurrentTab;
  if (Code == UI_KEY_LEFT) {
    // Movement wraps round: with 5 tabs, left from tab 0 goes to 4 and right from tab 4 goes to 0.
    Tab = Tab == 0 ? (UINT16)(Bar->TabCount - 1) : (UINT16)(Tab - 1);
  } else {
    Tab = Tab + 1 >= Bar->TabCount ? 0 : (UINT16)(Tab + 1);
  }
  TabBarSelect(Bar, Tab);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TabBarCtlSetFocus(IN VOID *Control, IN BOOLEAN On) {
  CONTROL *Base = static_cast<CONTROL *>(Control);
  // Unlike ControlSetFocus, this does not test the control's conditions.
  if (On && Base->Focus) {
    return EFI_SUCCESS;
  }
  Base->Focus = On ? TRUE : FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TabBarCtlSetDimensions(IN VOID *Control, IN UINT16 Width, IN UINT16 Height) {
  TAB_BAR_CONTROL *Bar = static_cast<TAB_BAR_CONTROL *>(Control);
  // Two cells are given up and the base control gets the reduced width too: 80 gives 78 for both.
  // Widths below 2 become 0 instead of wrapping.
  UINT16 Inner = Width >= 2 ? (UINT16)(Width - 2) : 0;
  Bar->BarWidth = (UINT8)Inner;
  return gControlMethods.SetDimensions(Control, Inner, Height);
}

EFI_STATUS EFIAPI TabBarCtlSetWidth(IN VOID *Control, IN UINTN Width) {
  TAB_BAR_CONTROL *Bar = static_cast<TAB_BAR_CONTROL *>(Control);
  // Changes only BarWidth, by the same rule as TabBarCtlSetDimensions; the base control's own
  // width stays as it was.
  Bar->BarWidth = (UINT8)(Width >= 2 ? Width - 2 : 0);
  return EFI_SUCCESS;
}
