/** @file
  The engine's popups, drawn into the text screen image: the popup base
  POPUP (a centred box with an optional title and footer) and its three
  derived classes POPUP_EDIT (typing a string or a secret), MESSAGE_BOX (a
  message with buttons or a progress bar) and LIST_POPUP (choosing an option
  of a question or an item of a menu), and the message-box run loop.

  A popup saves the screen image it covers and gives it back when destroyed.
**/
#pragma once

#include "engine/ui/Controls.h"
#include "engine/ui/TextScreen.h"
#include "platform/uefi/Protocol/PostManager.h"

// Popup styles.
#define POPUP_STYLE_PLAIN 0
#define POPUP_STYLE_TITLE_BAR 1

// Message-box button kinds (low four bits; the high four are the memo's style).
#define MSGBOX_BUTTONS_NONE 0
#define MSGBOX_BUTTONS_OK 1
#define MSGBOX_BUTTONS_OK_CANCEL 2
#define MSGBOX_BUTTONS_YES_NO 3
#define MSGBOX_BUTTONS_CALLER 4
#define MSGBOX_BUTTONS_PROGRESS 5
#define MSGBOX_KIND_MASK 0x0F

/// gMsgBoxResult and friends while no button was chosen.
#define MSGBOX_NO_BUTTON 0xFF

/// Widest message box in columns.
#define MSGBOX_MAX_WIDTH 45

// Menu item attributes.
#define MENU_ITEM_NORMAL 0
#define MENU_ITEM_GREYED 1
#define MENU_ITEM_HOTKEY_ONLY 2
#define MENU_ITEM_HIDDEN 3

typedef struct {
  CONTROL Control;
  CHAR16 *Title;
  UINT8 Frame;
  UINT16 Style;
  CHAR16 *Footer; ///< CR/LF separated lines below the box in style 1
  CHAR16 *Extra1;
  CHAR16 *Extra2;
} POPUP;

typedef struct {
  POPUP Popup;
  SCREEN_BUFFER *SavedScreen;
  UINT8 Secret;
  UINT16 LinesDrawn;
  CHAR16 *BlankLine; ///< Width - 2 spaces
  UINT16 Maximum;    ///< characters
  CHAR16 *Text;      ///< Maximum + 1 characters
  CHAR16 *Backup;
  CHAR16 Echo;
} POPUP_EDIT;

typedef struct {
  POPUP Popup;
  SCREEN_BUFFER *SavedScreen;
  MEMO_CONTROL *Memo;
  UINT8 ButtonKind;
  UINT8 Selected;
  UINT8 LabelWidths[2];
  CHAR16 *StatusText;
  UINT8 ColourType;
  UINT16 *ButtonIds;
  UINT16 ButtonCount;
  UINT64 Percent;
  /// The screen was saved over the POST screen: it goes back through the
  /// cells that changed, leaving the rest of the console as it is.
  BOOLEAN RestoreChangedCells;
} MESSAGE_BOX;

typedef struct {
  POPUP Popup;
  SCREEN_BUFFER *SavedScreen;
  UINT64 Handle;
  UINT16 Current;
  UINT16 First;
  UINT16 Last;
  UINT16 Count;
  UINT16 *OptionIds;
  LIST_MENU_ITEM *Items;
  UINT8 ScrollBar;
  UINT16 Tail;
  UINT16 Done;
} LIST_POPUP;

/// What ListPopupSetItems fills a list from.
typedef struct {
  UINT16 TitleId; ///< 0: none
  UINT16 Count;
  LIST_MENU_ITEM *Items;
  UINT16 FooterId;    ///< 0: none
  CONTROL_INFO *Head; ///< copied into the list; NULL none
  UINT16 Tail;
} LIST_MENU;

/// The record a message box takes in place of an opcode: title id at byte 2,
/// message id at byte 16.
typedef struct {
  UINT16 Reserved0;
  UINT16 TitleId;
  UINT8 Reserved1[12];
  UINT16 MessageId;
  UINT16 Reserved2;
} MSGBOX_STRINGS;

static_assert(__builtin_offsetof(MSGBOX_STRINGS, MessageId) == 16, "message id at byte 16");

extern OBJECT_METHODS gPopupMethods;
extern OBJECT_METHODS gPopupEditMethods;
extern OBJECT_METHODS gMessageBoxMethods;
extern OBJECT_METHODS gListPopupMethods;

/// The engine's shared action source, made by the dialogs.
extern ACTION_SOURCE *gActionSource;
/// The button chosen in the running message box, MSGBOX_NO_BUTTON while none.
extern UINT8 gMsgBoxResult;
/// Where the text cursor of the last drawn edit box belongs.
extern UINT16 gEditCursorRow;
extern UINT16 gEditCursorColumn;

//
// ---- saved screens -----------------------------------------------------------------------
//
// The information boxes are overlays that go by themselves, while popups keep
// whole copies of the screen to give back. So that a box gone meanwhile does
// not come back with such a copy, every copy a popup keeps is known here
// together with the overlays (one bit each) it holds, and the screen image
// carries the overlays it shows.

/// Overlays shown on the screen image (bit per information-box slot).
extern UINT32 gScreenLayers;

/// Copies known at once (nested popups, the fields of a text box); a copy
/// made beyond them still works, but an overlay gone meanwhile stays in it.
#define POPUP_SAVED_SCREENS 40

/**
  Saves the screen image (ScreenSave) and notes it with the overlays it holds.

  @return The copy; NULL when out of memory or without a screen image.
**/
SCREEN_BUFFER *PopupSaveScreen(VOID);

/**
  Gives a copy of PopupSaveScreen back: the whole screen is rewritten from it
  (ScreenRestore) and it is freed; the screen then shows the copy's overlays.
  Nothing for NULL; *Saved is NULL afterwards.
**/
VOID PopupRestoreScreen(SCREEN_BUFFER **Saved);

/**
  Puts a copy's cells back into the screen image and marks every row dirty,
  without freeing the copy or flushing; ScreenFlush then writes only the
  cells that differ from what the console shows.
**/
VOID PopupShowSavedScreen(const SCREEN_BUFFER *Saved);

/// Frees a copy of PopupSaveScreen without showing it; *Saved is NULL afterwards.
VOID PopupDiscardScreen(SCREEN_BUFFER **Saved);

/// Called for every known copy with the overlays it holds (which it may change).
typedef VOID (*POPUP_SAVED_SCREEN_VISIT)(SCREEN_BUFFER *Image, UINT32 *Layers, VOID *Context);

/// Visits every copy of PopupSaveScreen not yet given back or discarded.
VOID PopupForEachSavedScreen(POPUP_SAVED_SCREEN_VISIT Visit, VOID *Context);

//
// ---- POPUP ------------------------------------------------------------------------------
//

EFI_STATUS EFIAPI PopupCreate(IN OUT VOID **Popup);
/// Frees the title, footer and extra texts; the instance when asked.
EFI_STATUS EFIAPI PopupDestroy(IN VOID *Popup, IN BOOLEAN Free);
EFI_STATUS EFIAPI PopupInitialise(IN VOID *Popup, IN VOID *Info);
/// Centres the popup and draws its box, title and footer.
EFI_STATUS EFIAPI PopupDraw(IN VOID *Popup);
/// Stores the focus byte.
EFI_STATUS EFIAPI PopupSetFocus(IN VOID *Popup, IN BOOLEAN On);
/// Draws a title or footer line of the popup on Row.
VOID PopupDrawTitle(POPUP *Popup, CHAR16 *Text, UINT64 Row);

//
// ---- POPUP_EDIT -------------------------------------------------------------------------
//

EFI_STATUS EFIAPI PopupEditCreate(IN OUT VOID **Box);
/// Restores the screen; a secret text is wiped before it is freed.
EFI_STATUS EFIAPI PopupEditDestroy(IN VOID *Box, IN BOOLEAN Free);
/**
  Sizes the box from the question's prompt and maximum and saves the screen.
  The text must have been set (PopupEditSetText) first.

  @retval EFI_OUT_OF_RESOURCES  No memory.
**/
EFI_STATUS EFIAPI PopupEditInitialise(IN VOID *Box, IN VOID *Info);
EFI_STATUS EFIAPI PopupEditDraw(IN VOID *Box);
/**
  Select reports the text (the record's value points at it), escape restores
  it and reports NULL, backspace and printable keys edit it.

  @retval EFI_SUCCESS      A key or click was handled.
  @retval EFI_UNSUPPORTED  A tick or an empty action.
**/
EFI_STATUS EFIAPI PopupEditHandleAction(IN VOID *Box, IN ACTION *Action);
EFI_STATUS EFIAPI PopupEditSetPosition(IN VOID *Box, IN UINT16 Column, IN UINT16 Row);
/// Stores the size and rebuilds the blank line of Width - 2 spaces.
EFI_STATUS EFIAPI PopupEditSetDimensions(IN VOID *Box, IN UINT16 Width, IN UINT16 Height);
/// Slot 11: Flag 1 makes the entry secret and its echo '*'.
EFI_STATUS EFIAPI PopupEditSetSecret(IN VOID *Box, IN UINTN Flag);
/// Slot 12: copies the text (a CHAR16 pointer, NULL: empty) into the text buffer.
EFI_STATUS EFIAPI PopupEditSetText(IN VOID *Box, IN UINTN Text);

/// Length of the edit box's text in characters.
UINTN PopupEditLength(const POPUP_EDIT *Box);

/**
  The modal loop of an edit box on gActionSource (made for the loop when it
  does not exist): draws, places the console cursor behind the text and
  offers every action until the box reports.

  @return 0 when the box reported a text (OK), 1 when it reported none (cancel).
**/
UINT8 PopupEditRun(POPUP_EDIT *Box);

/**
  Makes gActionSource when it does not exist yet.

  @param[out] Made  TRUE when this call made it (hand it to DlgReleaseActionSource).

  @return EFI_SUCCESS, or the create's failure.
**/
EFI_STATUS DlgAcquireActionSource(BOOLEAN *Made);

/// Destroys gActionSource when Made says the matching acquire made it.
VOID DlgReleaseActionSource(BOOLEAN Made);

//
// ---- MESSAGE_BOX -----------------------------------------------------------------------
//

EFI_STATUS EFIAPI MsgBoxCreate(IN OUT VOID **Box);
EFI_STATUS EFIAPI MsgBoxDestroy(IN VOID *Box, IN BOOLEAN Free);
/**
  The head's opcode is a MSGBOX_STRINGS record. Sets colours by the colour
  type, the title, the width and the inner memo.

  @retval EFI_OUT_OF_RESOURCES  No memory (also for the title).
  @return POPUP or memo initialise's failure.
**/
EFI_STATUS EFIAPI MsgBoxInitialise(IN VOID *Box, IN VOID *Info);
EFI_STATUS EFIAPI MsgBoxDraw(IN VOID *Box);
EFI_STATUS EFIAPI MsgBoxHandleAction(IN VOID *Box, IN ACTION *Action);
/**
  Slot 11: the button kind; with buttons the box grows by two rows. A box of
  the caller's buttons is widened (within the screen) until every button's
  equal cell holds its label with a space on each side.

  @retval EFI_SUCCESS           Stored.
  @retval EFI_OUT_OF_RESOURCES  The message could not be laid out for the new width.
**/
EFI_STATUS EFIAPI MsgBoxSetType(IN VOID *Box, IN UINTN Kind);

/// The attribute of a colour type.
UINT8 MsgBoxColourAttribute(UINT8 ColourType);

/**
  The modal loop of a message box on gActionSource (which must exist).

  @return The button chosen.
**/
UINT8 MsgBoxRun(MESSAGE_BOX *Box);

/**
  Shows a message box with the record's strings of the engine's package and
  waits for a button. Makes gActionSource for the wait when it does not exist.

  @return The button; MSGBOX_NO_BUTTON when the box cannot be made.
**/
UINT8 DlgMessageBoxWait(const MSGBOX_STRINGS *Strings, UINT8 ButtonKind);

//
// ---- LIST_POPUP ------------------------------------------------------------------------
//

EFI_STATUS EFIAPI ListPopupCreate(IN OUT VOID **List);
EFI_STATUS EFIAPI ListPopupDestroy(IN VOID *List, IN BOOLEAN Free);
/// Question mode: the options of the question.
EFI_STATUS EFIAPI ListPopupInitialise(IN VOID *List, IN VOID *Info);
EFI_STATUS EFIAPI ListPopupDraw(IN VOID *List);
EFI_STATUS EFIAPI ListPopupHandleAction(IN VOID *List, IN ACTION *Action);
/**
  Slot 11: menu mode from a LIST_MENU (a pointer).

  @retval EFI_OUT_OF_RESOURCES  No memory.
**/
EFI_STATUS EFIAPI ListPopupSetItems(IN VOID *List, IN UINTN Menu);
