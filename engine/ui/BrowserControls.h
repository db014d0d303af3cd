/** @file
  The controls of the text-mode page browser that move between pages or
  show and trigger things rather than edit a value (submenu, tab bar, static
  text, action, reset button), and the expansion of the one-of questions
  that stand for run-time lists (boot order, driver order, one legacy
  group's devices, the setup language) into one option per list entry.

  The boot manager sits above the engine: what the expansions need of it
  comes through the engine globals of engine/vars/VariableCache.h and through the
  reader and runner pointers below, which the boot side sets.
**/
#pragma once

#include "engine/vars/VariableCache.h"
#include "engine/ui/Controls.h"

/**
  Set when a changed question asks for a reset (its reset-required flag),
  by the text browser's value and password callbacks and the action
  control; the exit path resets when it is set. Saving and loading defaults
  do not set it: they set gSavePending, which asks for the reset as well,
  so a front end that reads only this flag checks gSavePending too.
**/
extern BOOLEAN gResetOnExit;

/// A pool copy of Text cut to Cells, ending in "..." when it was cut; NULL when out of memory.
CHAR16 *BrowserFitText(const CHAR16 *Text, UINTN Cells);
/// A select key, or a click mapped to select (inside the control's rectangle when Inside).
BOOLEAN BrowserIsSelect(const CONTROL *Control, ACTION *Action, BOOLEAN Inside);
/// The control's refresh interval in ticks from its flags; 0 when it does not refresh.
UINT8 BrowserRefreshInterval(const CONTROL *Control);
/// Counts one tick off *Countdown: TRUE, and the count restarted, when the
/// control's refresh interval has run out; FALSE while it runs or when the
/// control does not refresh.
BOOLEAN BrowserRefreshTickDue(const CONTROL *Control, UINT8 *Countdown);

//
// ---- SUBMENU_CONTROL ------------------------------------------------------------------
//

/// The marker drawn left of a submenu's prompt.
#define SUBMENU_MARKER 0x25BA
/// Tab-bar screenful markers.
#define TAB_MARKER_LEFT 0x25C4
#define TAB_MARKER_RIGHT 0x25BA

typedef struct {
  CONTROL Control;
  UINT8 ValueForegroundFocused;
  UINT8 ValueForeground;
  UINT8 LabelWidth;
  UINT8 Style; ///< always 0
  UINT8 SelectedForeground;
  UINT8 SelectedBackground;
  UINT8 NormalForeground;
  UINT8 NormalBackground;
  UINT8 RefreshCountdown;
} SUBMENU_CONTROL;

extern OBJECT_METHODS gSubmenuControlMethods;

EFI_STATUS EFIAPI SubmenuCtlCreate(IN OUT VOID **Control);
EFI_STATUS EFIAPI SubmenuCtlInitialise(IN VOID *Control, IN VOID *Info);
/// @return EFI_SUCCESS, 3 greyed out, EFI_UNSUPPORTED hidden, EFI_OUT_OF_RESOURCES no prompt.
EFI_STATUS EFIAPI SubmenuCtlDraw(IN VOID *Control);
/**
  Select (key, or a click inside) reports the target page; a failing
  question callback sends the browser back to the control's own page.
**/
EFI_STATUS EFIAPI SubmenuCtlHandleAction(IN VOID *Control, IN ACTION *Action);
/// Lines of marker and prompt wrapped to the frame width minus the frame margin; at least 1.
EFI_STATUS EFIAPI SubmenuCtlGetHeight(IN VOID *Control, IN VOID *Frame OPTIONAL, OUT UINT16 *Rows);

//
// ---- TAB_BAR_CONTROL ------------------------------------------------------------------
//

typedef struct {
  UINT64 HiiHandle;
  UINT16 PageIndex;
  UINT16 TitleStringId;
  UINT8 Reserved[4];
} TAB_ENTRY;

static_assert(sizeof(TAB_ENTRY) == 16, "a tab is 16 bytes");

typedef struct {
  CONTROL Control;
  TAB_ENTRY *Tabs; ///< first: ControlDestroyFreeText frees it
  UINT8 SelectedBackground;
  UINT8 SelectedForeground;
  UINT16 TabCount;
  UINT16 CurrentTab;
  UINT8 SubPage;  ///< 1: the bar stands on a page below a top-level page
  UINT8 BarWidth; ///< columns - 2
  UINT16 FirstShown;
  UINT16 ShownScreen;
  UINT16 ScreenCount;
  UINT16 TabsShown;
} TAB_BAR_CONTROL;

static_assert(__builtin_offsetof(TAB_BAR_CONTROL, Tabs) ==
                  __builtin_offsetof(CONTROL_WITH_TEXT, Buffer),
              "the tab array is the bar's buffer");

extern OBJECT_METHODS gTabBarControlMethods;

EFI_STATUS EFIAPI TabBarCtlCreate(IN OUT VOID **Control);
/// With Info: CONTROL initialise first; always rebuilds the tabs from the page table.
EFI_STATUS EFIAPI TabBarCtlInitialise(IN VOID *Control, IN VOID *Info OPTIONAL);
EFI_STATUS EFIAPI TabBarCtlDraw(IN VOID *Control);
/// Left and right move between the tabs (wrapping), not on a sub-page.
EFI_STATUS EFIAPI TabBarCtlHandleAction(IN VOID *Control, IN ACTION *Action);
EFI_STATUS EFIAPI TabBarCtlSetFocus(IN VOID *Control, IN BOOLEAN On);
EFI_STATUS EFIAPI TabBarCtlSetDimensions(IN VOID *Control, IN UINT16 Width, IN UINT16 Height);
/// Slot 11: bar width = Width - 2.
EFI_STATUS EFIAPI TabBarCtlSetWidth(IN VOID *Control, IN UINTN Width);
/// Reports the tab's page through the callback (FrameOnTabChange).
EFI_STATUS TabBarSelect(TAB_BAR_CONTROL *Bar, UINT16 TabIndex);

//
// ---- TEXT_CONTROL ---------------------------------------------------------------------
//

typedef struct {
  CONTROL Control;
  CHAR16 *FirstText; ///< the prompt
  UINT8 LabelWidth;
  CHAR16 *SecondText;
  UINT8 RefreshCountdown;
} TEXT_CONTROL;

extern OBJECT_METHODS gTextControlMethods;

EFI_STATUS EFIAPI TextCtlCreate(IN OUT VOID **Control);
EFI_STATUS EFIAPI TextCtlDestroy(IN VOID *Control, IN BOOLEAN Free);
EFI_STATUS EFIAPI TextCtlInitialise(IN VOID *Control, IN VOID *Info);
EFI_STATUS EFIAPI TextCtlDraw(IN VOID *Control);
EFI_STATUS EFIAPI TextCtlHandleAction(IN VOID *Control, IN ACTION *Action);
EFI_STATUS EFIAPI TextCtlGetHeight(IN VOID *Control, IN VOID *Frame OPTIONAL, OUT UINT16 *Rows);
/// Each non-NULL text replaces the matching one by a copy.
EFI_STATUS TextCtlSetTexts(TEXT_CONTROL *Control, const CHAR16 *First, const CHAR16 *Second);
/// Slot 11 shape of TextCtlSetTexts: Argument points at two CHAR16 pointers.
EFI_STATUS EFIAPI TextCtlSetTextsSlot(IN VOID *Control, IN UINTN Argument);

//
// ---- ACTION_CONTROL and RESET_CONTROL --------------------------------------------------
//

typedef struct {
  CONTROL Control;
  UINT8 SelectedForeground;
  UINT8 SelectedBackground;
  CHAR16 *Buffer;
  UINT8 RefreshCountdown;
} ACTION_CONTROL;

typedef struct {
  CONTROL Control;
  UINT8 SelectedForeground;
  UINT8 SelectedBackground;
  CHAR16 *Buffer;
} RESET_CONTROL;

extern OBJECT_METHODS gActionControlMethods;
extern OBJECT_METHODS gResetControlMethods;

EFI_STATUS EFIAPI ActionCtlCreate(IN OUT VOID **Control);
EFI_STATUS EFIAPI ActionCtlInitialise(IN VOID *Control, IN VOID *Info);
EFI_STATUS EFIAPI ActionCtlDraw(IN VOID *Control);
EFI_STATUS EFIAPI ActionCtlHandleAction(IN VOID *Control, IN ACTION *Action);
EFI_STATUS EFIAPI ResetCtlCreate(IN OUT VOID **Control);
EFI_STATUS EFIAPI ResetCtlInitialise(IN VOID *Control, IN VOID *Info);
EFI_STATUS EFIAPI ResetCtlDraw(IN VOID *Control);
/// Select on a RESET_BUTTON loads its default store into the page's controls.
EFI_STATUS EFIAPI ResetCtlHandleAction(IN VOID *Control, IN ACTION *Action);

/// Puts the classes of this header into gControlTypeTable (idempotent).
VOID BrowserControlsRegister(VOID);

//
// ---- run-time lists ---------------------------------------------------------------------
//

/// Special kinds of GUID_TABLE records that the expansions serve.
#define SPECIAL_KIND_BOOT_ORDER 1
#define SPECIAL_KIND_LANGUAGE 5
#define SPECIAL_KIND_LEGACY_ORDER 7
#define SPECIAL_KIND_DRIVER_ORDER 18

/// The legacy group a legacy-order control shows (the boot side points it at its current group).
extern BOOT_OPTION *gLegacyExpandGroup;

/// String ids of option names by position, for one package list each.
extern UINT16 *gBootNameIdCache;
extern UINTN gBootNameIdCacheCount;
extern EFI_HII_HANDLE gBootNameHandle;
extern UINT16 *gDriverNameIdCache;
extern UINTN gDriverNameIdCacheCount;
extern EFI_HII_HANDLE gDriverNameHandle;

/**
  The EQ_ID_VAL or EQ_ID_VAL_LIST of the control's condition through which
  it is special (its variable's GUID has a GUID_TABLE record); NULL when none.
**/
UINT8 *SpecialGetRecord(CONTROL_INFO *Control, UINTN *VariableIndex);

/// Rebuilds the option list from gBootOptions, Selected flagged 0x11, then "Disabled".
VOID SpecialExpandBootOrder(CONTROL_INFO *Control, UINTN Selected);
/// The same over gDriverOptions.
VOID SpecialExpandDriverOrder(CONTROL_INFO *Control, UINTN Selected);
/// The devices of gLegacyExpandGroup; the question moves onto that group's list.
VOID SpecialExpandLegacyDevOrder(CONTROL_INFO *Control, UINTN Selected);
/// The rows of gLanguageTable; the control moves into the engine's package list.
VOID SpecialExpandLanguages(CONTROL_INFO *Control);
/// HII string id of the boot option's name at Position in PackageList.
UINT16 SpecialBootNameId(EFI_HII_HANDLE PackageList, UINTN Position);
/// HII string id of the driver option's description at Position in PackageList.
UINT16 SpecialDriverNameId(EFI_HII_HANDLE PackageList, UINTN Position);
/// Frees the name-id caches (engine clean-up).
VOID SpecialNameCachesFree(VOID);
