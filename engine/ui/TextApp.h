/** @file
  The text-mode page browser: the screen layout values, and an application
  object that owns one page object per setup page, each page split into six
  frames (title line, tab bar, control list, help text, key legend, version
  line) holding the engine's control classes, with hot keys, hot clicks,
  scrolling and page navigation.

  Setup normally runs through the graphical front end; nothing here starts
  by itself. Whoever wants the text browser creates the application,
  initialises it over the page table and feeds it actions (AppStep).
**/
#pragma once

#include "engine/ui/BrowserControls.h"

/// Frames of a page, in layout order.
#define FRAME_COUNT 6
#define APP_HOTKEY_COUNT 11
#define APP_HOTCLICK_COUNT 7

/// The two page layouts (80 x 24 and 100 x 31), frames in creation order.
extern const FRAME_LAYOUT_ROW gFrameLayout80[FRAME_COUNT];
extern const FRAME_LAYOUT_ROW gFrameLayout100[FRAME_COUNT];
/// The layout in force; follows the column count of the last UiApplyScreenLayout.
extern const FRAME_LAYOUT_ROW *gFrameLayout;

/**
  Selects the text mode for the geometry, then the layout values of the
  current column count: label width 37 and the 100 x 31 frames at 100
  columns, else 24 and the 80 x 24 frames.

  @return ScreenSelectTextMode's status.
**/
EFI_STATUS UiApplyScreenLayout(VOID);

/**
  Fills the version line (string 4) and the setup title (string 3) of the
  engine's strings in every language of the language list, stopping at the
  first language without them: the version from the POST side's FormatVersion, or the
  built-in 2.17.1246 when it fails, and the build year. Templates that are
  not numeric-only are stored back unchanged.
**/
VOID UiFillVersionStrings(VOID);

/**
  The version line (string 4) of one language, filled as UiFillVersionStrings
  fills it.

  @return FALSE when the language has no string 4 (nothing is stored).
**/
BOOLEAN UiFillVersionString(const CHAR16 *Language);

//
// ---- frames ------------------------------------------------------------------------------
//

typedef struct {
  UINT16 Column;
  UINT16 Row;
} CONTROL_POSITION;

typedef struct {
  FRAME_HEAD Head; ///< object and layout row
  UINT8 Colours[6];
  UINT16 PageIndex;
  UINT32 ControlCount;
  UINT32 FailedCount; ///< controls whose type has no class
  INT32 Focused;      ///< -1: none
  CONTROL **Controls;
  CHAR16 *BlankLine;
  UINT8 ScrollBar;
  UINT32 FirstVisible;
  UINT32 LastVisible;
  CONTROL_POSITION *Positions;
  UINT8 MemoOpcode[8]; ///< the SUBTITLE a memo frame's text comes from
  VOID **OwnedOpcodes; ///< the expanded opcode copies of the list's order controls
  UINT32 OwnedCount;
} FRAME;

extern OBJECT_METHODS gFrameMethods;

EFI_STATUS EFIAPI FrameCreate(IN OUT VOID **Frame);
EFI_STATUS EFIAPI FrameDestroy(IN VOID *Frame, IN BOOLEAN Free);
/// Data: the FRAME_LAYOUT_ROW; PageIndex must be set before.
EFI_STATUS EFIAPI FrameInitialise(IN VOID *Frame, IN VOID *Data);
EFI_STATUS EFIAPI FrameDraw(IN VOID *Frame);
EFI_STATUS EFIAPI FrameHandleAction(IN VOID *Frame, IN ACTION *Action);
/**
  Slot 6: creates, initialises, sizes and places the control of a CONTROL_INFO.

  @retval EFI_UNSUPPORTED  The control type has no class (counted as not created).
**/
EFI_STATUS EFIAPI FrameAddControl(IN VOID *Frame, IN VOID *Info);

/// The focused control of a frame; NULL when none.
CONTROL *FrameFocusedControl(FRAME *Frame);

/**
  Adds a control that stands for a run-time list (boot, driver or legacy
  order, language) as one expanded copy per list position: copy p edits
  place p of the order image and its condition compares with p.

  @retval EFI_NOT_FOUND  Not such a control; nothing was added.
**/
EFI_STATUS FrameAddSpecialControl(FRAME *Frame, const CONTROL_INFO *Info);

//
// ---- pages -------------------------------------------------------------------------------
//

typedef struct {
  UI_OBJECT Object;
  PAGE_INFO Info; ///< copy of the page record's head
  UINT32 FrameCount;
  FRAME *Frames[FRAME_COUNT];
  UINT32 HotclickCount;
  HOTCLICK **Hotclicks;
} PAGE;

extern OBJECT_METHODS gPageMethods;

EFI_STATUS EFIAPI PageCreate(IN OUT VOID **Page);
EFI_STATUS EFIAPI PageDestroy(IN VOID *Page, IN BOOLEAN Free);
/// Data: the page's PAGE_INFO.
EFI_STATUS EFIAPI PageInitialise(IN VOID *Page, IN VOID *Data);
EFI_STATUS EFIAPI PageDraw(IN VOID *Page);
EFI_STATUS EFIAPI PageHandleAction(IN VOID *Page, IN ACTION *Action);

/// The frame of a kind of a page; NULL when none.
FRAME *PageFrame(PAGE *Page, UINT32 Kind);
/// TRUE when a frame's focused control is editing.
BOOLEAN PageIsEditing(PAGE *Page);
/**
  The control of the current page's control list with that package list,
  engine control type and question id; NULL when none.
**/
CONTROL *PageFindControl(VOID *Caller, UINT16 ControlType, UINT64 HiiHandle, UINT16 QuestionId);

//
// ---- page history -----------------------------------------------------------------------
//

typedef struct {
  UINT64 FromHandle;
  UINT16 FromPage;
  UINT16 Reserved;
  UINT32 Position;
  UINT64 ToHandle;
  UINT16 ToPage;
  UINT8 Reserved2[6];
} PAGE_HISTORY_RECORD;

static_assert(sizeof(PAGE_HISTORY_RECORD) == 32, "a history record is 32 bytes");

/**
  Records a change from page From to page To (nothing when equal).

  @retval EFI_OUT_OF_RESOURCES  The history could not be allocated or is full.
**/
EFI_STATUS PageHistoryPush(UINT16 From, UINT16 To);
/**
  The page recorded as the one that led to PageIndex (the latest such change).

  @retval EFI_NOT_FOUND  None.
**/
EFI_STATUS PageHistoryFind(UINT16 PageIndex, UINT16 *Back, UINT32 *Position);
/// Count and start become 0.
VOID PageHistoryClear(VOID);
/// Frees the history.
VOID PageHistoryFree(VOID);

//
// ---- the application ----------------------------------------------------------------------
//

#define NAVIGATION_TAB 1
#define NAVIGATION_SUBMENU 2

typedef struct {
  UI_OBJECT Object;
  ACTION_SOURCE *Source;
  UINT32 CurrentPage;
  UINT32 PageCount;
  PAGE **Pages; ///< by page index; NULL for a page without package list
  UINT32 HotkeyCount;
  HOTKEY **Hotkeys;
  UINT32 HotclickCount;
  HOTCLICK **Hotclicks;
  UINT8 Redraw;
  UINT8 Exit;
  UINT32 NavigationKind;
  UINT8 PagesStale; ///< the page table was rebuilt: the page objects are made again
} APPLICATION;

extern OBJECT_METHODS gApplicationMethods;
/// The running application; NULL while none exists.
extern APPLICATION *gApplication;

EFI_STATUS EFIAPI AppCreate(IN OUT VOID **Application);
EFI_STATUS EFIAPI AppDestroy(IN VOID *Application, IN BOOLEAN Free);
/**
  Data: NULL (the engine's page table). Creates the action source, one page
  per page record, the hot keys and the hot clicks.

  @retval EFI_OUT_OF_RESOURCES  The page table is empty, or no memory.
**/
EFI_STATUS EFIAPI AppInitialise(IN VOID *Application, IN VOID *Data);
/// Hot keys, then the hot clicks of the current layout.
EFI_STATUS EFIAPI AppHandleAction(IN VOID *Application, IN ACTION *Action);
/// Slot 6: appends a page for a PAGE_INFO.
EFI_STATUS EFIAPI AppAddPage(IN VOID *Application, IN VOID *Info);

/// The current page object; NULL when it has none.
PAGE *AppCurrentPage(APPLICATION *Application);
/**
  Sets the page object of PageIndex up again from its record (its controls
  follow a changed page) and makes it the running application's current page.

  @retval EFI_SUCCESS    The page is current; a redraw is requested.
  @retval EFI_NOT_FOUND  No application runs, or it has no such page.
  @return PageCreate's or PageInitialise's failure; the old page object stays.
**/
EFI_STATUS AppOpenPage(IN UINT32 PageIndex);
/// Draws the current page when a redraw is requested; flushes the screen.
VOID AppRedraw(APPLICATION *Application);
/**
  One pass of the browser: redraw when asked, read one action, hand it to
  the current page, make the page objects again when form sets changed
  meanwhile (the form on show stays current when it still exists, else the
  first listed top-level page becomes current), hand the action to the
  application, redraw when asked.

  @retval EFI_SUCCESS      An action was handled.
  @retval EFI_NOT_READY    No action was pending.
  @retval EFI_ABORTED      Esc on a page with nothing to return to, or an exit request.
**/
EFI_STATUS AppStep(APPLICATION *Application);

/**
  The engine's own handling of a driver's action request (returned from a
  Config Access callback), for as long as no front end hands the engine its
  own handler: reset, submit and exit ask their confirmation and end the
  browser; a form's submit or apply saves the current page, its discard
  reloads it (and the driver's returned value is not written back). Every
  other request is reported on the console. The visited-page list is
  emptied afterwards.

  @retval EFI_SUCCESS  Always; the request's own outcome is in the engine's flags.
**/
EFI_STATUS AppApplyActionRequest(UINT64 Request);

/// Registered callbacks of the control types (see gControlTypeTable).
EFI_STATUS EFIAPI FrameOnSubmenu(IN VOID *Container, IN VOID *Control, IN VOID *Event);
EFI_STATUS EFIAPI FrameOnTabChange(IN VOID *Container, IN VOID *Control, IN VOID *Event);
EFI_STATUS EFIAPI FrameOnValueChange(IN VOID *Container, IN VOID *Control, IN VOID *Event);
EFI_STATUS EFIAPI FrameOnPasswordChange(IN VOID *Container, IN VOID *Control, IN VOID *Event);
