/** @file
  Advanced Mode: the main page of the graphical setup, on which the
  engine's setup forms are browsed and edited. A fixed frame (top bar, menu
  bar, form area, help line, hardware-monitor panel, bottom bar), one menu
  button per top-level engine page and one form page per engine page that
  was opened; a form page lists its controls as rows bound to the engine's
  CONTROL_INFO records.
**/
#pragma once

#include "engine/setupdata/SetupDataLayout.h"
// gCurrentPageIndex, the page index of the current form page, is the engine's.
#include "engine/setupdata/Tables.h"
#include "frontend/nodes/LayoutNode.h"
#include "frontend/nodes/PageBuilder.h"
#include "platform/uefi/HiiPackages.h"

/// Form ids of the main setup form set that mean something here.
enum : UINT16 {
  FORM_ID_MAIN_MENU = 10001,
  FORM_ID_MY_PINBOARD = 10003,
  FORM_ID_START = 10004,
  FORM_ID_NEVER_SHOWN = 10005,
  FORM_ID_MEMORY_1 = 10009,
  FORM_ID_FIXED_REFRESH = 10013,
  FORM_ID_MEMORY_2 = 10409,
  FORM_ID_ALTERNATIVE_STYLES = 10082,
};

/// Node ids (style keys) of the frame and the form pages.
enum : UINT32 {
  ADVANCED_ID_ROOT = 30720,
  ADVANCED_ID_MENU_BAR = 30744,
  ADVANCED_ID_MENU_ITEM = 30745,
  ADVANCED_ID_PARENT_LINK = 30746,
  ADVANCED_ID_FORM_AREA = 30747,
  ADVANCED_ID_FORM_PAGE = 30748,
  ADVANCED_ID_FORM_IMAGE = 30749,
  ADVANCED_ID_FORM_LIST = 30750,
  ADVANCED_ID_HELP_LINE = 30753,
  ADVANCED_ID_MONITOR = 30754,
  ADVANCED_ID_MONITOR_ROWS = 30755,
};

/// Front-end binding kinds of the frame.
enum : UINT32 {
  BINDING_KIND_MENU_ITEM = 0x10004,
  BINDING_KIND_ADVANCED_ROOT = 0x10014,
  BINDING_KIND_MONITOR = 0x10019,
};

/**
  A menu item's record. It begins with the front end's extended row record
  (the bridge finds the item's handler there, as for every row of that
  form); the item's own fields follow.
**/
struct MENU_ITEM_RECORD {
  ROW_RECORD_EX Row; ///< Row.RowHandler: OnMenuItemActivated, or the MyPinboard tab's
  UINT16 FormId;
  EFI_GUID FormSetGuid;
  UINT16 RememberedPageIndex; ///< the page the item opens: its own, or the sub-page shown last
  UINT16 PageIndex;
  UINT16 PageFormId;
  UINT16 ParentPageIndex;
};

/// How the last navigation between form pages happened (gPinTabStep).
enum : UINT8 {
  NAVIGATION_INTO_SUBFORM = 0,
  NAVIGATION_PARENT_LINK = 1,
  NAVIGATION_PIN_ITEM = 2,
};

/// The form page before the current one (gCurrentFormPage).
extern LayoutNode *gPreviousFormPage;
/// The menu root: pages whose parent it is become menu items.
extern UINT16 gMenuRootPage;
/// The binding of the menu item activated last.
extern NodeBinding *gMenuItemBinding;
/// The MyPinboard tab: current (mode), sub-form depth below the pinned page, last navigation.
extern UINT8 gPinTabMode;
extern UINT8 gPinTabDepth;
extern UINT8 gPinTabStep;
/// The reading the panel's next tick fetches (0 .. 10); at 11 the tick refreshes the panel.
extern UINT64 gHwMonitorReadingIndex;
/// Set while FocusTabOfForm moves the focus: no slide starts meanwhile.
extern UINT8 gMenuFocusBusy;

/**
  Builds the frame, the menu, the FAQ popup, the hardware-monitor panel
  and the first form pages; once per setup entry.

  @retval EFI_SUCCESS           Built.
  @retval EFI_OUT_OF_RESOURCES  The frame could not be built; gAdvancedPage is NULL.
**/
EFI_STATUS BuildAdvancedMenu(VOID);

/// Releases the frame and every form page (widgets, bindings, nodes).
VOID FreeAdvancedMenu(VOID);

/**
  Builds the form pages of the page-table entries First .. Last-1 and
  appends them to the form page area. An allocation failure stops at once;
  what was appended stays.
**/
VOID BuildFormPageControls(UINT32 First, UINT32 Last);

/**
  Appends to List the row of one control as form pages show it: the row,
  a submenu's arrow, the label, the memory-level markers of a memory
  question of forms 10009 and 10409 (their records carry MarkerFormId, the
  form whose page shows them) and the value node. FormId is the form of
  the control's own page and decides its looks and refresh.

  @return TRUE when appended; FALSE without pool (nothing of the row is left).
**/
BOOLEAN AddFormControlRow(LayoutNode *List, CONTROL_INFO *Control, UINT16 FormId,
                          UINT16 MarkerFormId);

/// A new form-list node (id 30750, kind 0x10011) for Page with its words; NULL without pool.
LayoutNode *NewFormListNode(PAGE_INFO *Page);

/// TRUE for form 1 of the start-page form set, shown only when a boot flow asks for it.
BOOLEAN IsStartPageForm(const PAGE_INFO *Page);

/**
  The form page of a page index that is not on the engine's list of
  removed form pages; NULL when none.
**/
LayoutNode *FindTabByFormIndex(UINT32 PageIndex);

/// The form page with FormId (removed ones included); NULL when none.
LayoutNode *FindTabByFormId(UINT16 FormId);

/// Shows the form page of a page index, building it first when needed.
VOID ShowTabForm(UINT32 PageIndex);

/**
  Shows the form page of a page index again after its driver replaced its
  forms: the focus goes to the row whose control has the keys KeyA and KeyB
  (the first focusable element when none has), and a pinboard sub-form keeps
  its depth.
**/
VOID ReshowTabForm(UINT32 PageIndex, UINT16 KeyA, UINT16 KeyB);

/// Stores PageIndex in the menu item that leads to it.
VOID SelectTab(UINT32 PageIndex);

/// Focuses the menu item of FormId and runs the pending deferred updates.
VOID FocusTabOfForm(UINT16 FormId);

/// Makes the element of every form page invisible.
VOID HideFormPages(VOID);

/// Stops the slide of the current and the previous form page.
VOID StopFormPageSlides(VOID);

/// Slides the current (and previous) form page in.
VOID SlideInFormPages(VOID);

/**
  The content element of the row of FormPage whose control has the
  position keys the page remembers; NULL when none.
**/
CElement *FindControlWidget(LayoutNode *FormPage);

/// A label's id by memory level (0x1000B and 0x10001 labels; others unchanged).
VOID SetLevelStyle(LayoutNode *Node, UINT8 Level);

/**
  Formats a text (at most 2048 characters with the terminator; longer ones
  are cut) and stores it under StringId in every language of PackageList.

  @retval EFI_SUCCESS   Stored in every language.
  @return The HII String protocol's status when it is missing, the language
          list cannot be read or a SetString fails (the walk stops there).
**/
EFI_STATUS SetHiiStringFormatted(EFI_HII_HANDLE PackageList, UINT16 StringId, const CHAR16 *Format,
                                 ...);

/// Row handlers of the frame and the form pages.
VOID OnMenuItemActivated(NodeBinding *Binding, VOID *Data);
VOID OnParentLinkRow(NodeBinding *Binding, VOID *Data);
/// Data: NULL or a UINT8 that is non-zero when the row loses the focus.
VOID OnControlRowFocus(NodeBinding *Binding, VOID *Data);
/// Reads the help of the row that had the help line last again (after a language switch).
VOID RefreshHelpLine(VOID);
VOID OnHotKeysButton(NodeBinding *Binding, VOID *Data);
VOID OnAdvancedFaqButton(NodeBinding *Binding, VOID *Data);

/**
  Builds the FAQ hover popup (five rows: frame, panel, box, accent bar and
  text) with its local ids from LocalBase and its style keys from KeyBase,
  styled by Styles.

  @retval EFI_SUCCESS            Page holds the popup.
  @retval EFI_INVALID_PARAMETER  Page or Styles is NULL.
  @retval EFI_OUT_OF_RESOURCES   No pool; Page stays empty.
**/
EFI_STATUS BuildFaqPopup(UINT32 LocalBase, UINT32 KeyBase, const StyleEntry *Styles,
                         TEMPLATE_PAGE *Page);

/**
  The FAQ button's event for the popup at Root: a hover (Data a UINT8, 0
  entering) brings the popup to the front or sends it back; an activation
  (Data NULL) shows the popup, then Page again with Binding focused.
**/
VOID ShowFaqPopup(LayoutNode *Root, LayoutNode *Page, NodeBinding *Binding, VOID *Data);
VOID OnLastModifiedButton(NodeBinding *Binding, VOID *Data);
VOID OnZoModeButton(NodeBinding *Binding, VOID *Data);
/// The hardware-monitor panel's handler: one reading per tick.
VOID UpdateHwMonitorPanel(NodeBinding *Binding, VOID *Data);

/// The hover state a hover callback receives.
enum : UINT8 { HOVER_ENTERED = 0, HOVER_LEFT = 1 };

/// The tips' width unless a page gives its own.
constexpr UINT32 HOVER_TIP_WIDTH = 115;

/**
  The hover tip of a button. Entering (State HOVER_ENTERED): when a tip of
  Width fits below the pointer it is placed there and shows Text, a string
  of the driver's package list; one that does not fit is not shown unless
  AlwaysShow moves it in from the screen's right edge. The tip is raised in
  every case. Leaving: the tip goes to the back.
**/
VOID ShowHoverTip(UINT16 Text, UINT32 Width, BOOLEAN AlwaysShow, UINT8 State);

/// Frees the tips' text buffer (when setup's pages are left).
VOID FreeHoverTipText(VOID);

/// The hardware-monitor panel's tick, as the page tick of Advanced Mode delivers it.
VOID AdvancedMonitorTick(VOID);

/// A form page's own words (its binding's Options block): page, form and the focused row's keys.
struct FORM_PAGE_WORDS {
  UINT16 PageIndex;
  UINT16 FormId;
  UINT16 KeyA; ///< position keys of the control that had the help line last
  UINT16 KeyB;
};

/// The words of a form page or form-list node; NULL for other nodes.
FORM_PAGE_WORDS *FormPageWords(const LayoutNode *Node);

/// A memory-status item shown under a memory setting (kind 0x10005); the page
/// upkeep finds the item's control first.
struct MEMORY_STATUS_ITEM {
  CONTROL_INFO *Control;
  UINT16 PromptStringId;
  UINT16 FormId;
  UINT8 Index;
};
