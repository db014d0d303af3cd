/** @file
  The post-manager's dialogs in text mode: message box, extended message box
  with the caller's buttons and close keys, progress box, information box that
  closes itself, menu and text box. Each has exactly the shape of its
  post-manager slot, so the slot can point at it.

  Titles and messages given as text become strings of the engine's own
  package (stored under the same ids on every call of a dialog kind) because
  the message box reads its texts by string id.
**/
#pragma once

#include "engine/ui/Popup.h"
#include "platform/uefi/Protocol/PostManager.h"

/// Bit of the extended message box's colour type: reset the screen first.
#define MSGBOX_COLOUR_RESET_SCREEN 0x1000

// States of the progress box.
#define PROGRESS_BOX_OPEN 1
#define PROGRESS_BOX_UPDATE 2
#define PROGRESS_BOX_CLOSE 3

/// Information boxes that may wait for their timers at the same time.
#define INFO_BOX_SLOTS 8

/// Outcome of the running extended message box and text box (0xFF: running).
extern UINT8 gMsgBoxExResult;
extern UINT8 gTextBoxResult;
/// The information box shown last while its timer runs; NULL otherwise.
extern MESSAGE_BOX *gInfoBox;
/// The caller's items while a menu runs.
extern LIST_MENU_ITEM *gMenuItems;
/// Menus open inside one another.
extern UINTN gMenuDepth;
/// Column offset at which the text-box fields start.
extern UINT16 gTextBoxLabelColumn;

/**
  A message box with colour type 0 (0x1F) and the button kind Type.

  @param[out] Button  The button chosen; 0xFF when none.

  @retval EFI_SUCCESS  Shown.
  @return The action source's failure; EFI_OUT_OF_RESOURCES when the box
          could not be made (Button is 0xFF then).
**/
EFI_STATUS EFIAPI DlgShowMessageBox(IN CHAR16 *Title, IN CHAR16 *Message, IN UINT8 Type,
                                    OUT UINT8 *Button OPTIONAL);

/**
  A message box with the caller's colours, status text, buttons (kind 4, at
  most 4) and close keys.

  @retval EFI_SUCCESS            Ended by a button, a close key or (without buttons
                                 and close keys) any key.
  @retval EFI_NOT_READY          No console input.
  @retval EFI_INVALID_PARAMETER  Title or Message missing; kind 4 or a button count
                                 without ids; a close-key count without keys.
  @retval EFI_UNSUPPORTED        Kind 4 with more than 4 buttons.
  @return The box's creation or initialisation failure.
**/
EFI_STATUS EFIAPI DlgShowMessageBoxEx(IN CHAR16 *Title, IN CHAR16 *Message,
                                      IN CHAR16 *StatusText OPTIONAL, IN UINT32 ColourType,
                                      IN UINT8 Kind, IN UINT16 *ButtonIds OPTIONAL,
                                      IN UINT16 ButtonCount, IN MSGBOX_KEY *CloseKeys OPTIONAL,
                                      IN UINT16 CloseKeyCount, OUT UINT8 *Button OPTIONAL,
                                      OUT MSGBOX_KEY *Key OPTIONAL);

/**
  State 1 opens a progress box (*Box receives it), 2 sets its percent (and
  message) and reports a key pressed meanwhile, 3 closes it.

  @retval EFI_SUCCESS            Done (other states do nothing).
  @retval EFI_INVALID_PARAMETER  Box is NULL.
  @retval EFI_UNSUPPORTED        Open: the box could not be made; update: no box.
  @return Open: the initialisation failure.
**/
EFI_STATUS EFIAPI DlgShowProgressBox(IN UINT8 State, IN CHAR16 *Title, IN CHAR16 *Message,
                                     IN CHAR16 *StatusText OPTIONAL, IN UINT8 Percent,
                                     IN OUT VOID **Box, OUT MSGBOX_KEY *Key OPTIONAL);

/**
  A box without buttons that closes after Seconds (0: it stays until something
  else draws over it): its timer's notify function takes it down.

  @param[out] Event  The box's timer event (owned by the engine).

  @retval EFI_SUCCESS           Shown.
  @retval EFI_OUT_OF_RESOURCES  The box could not be made, or every slot is taken.
  @return The timer's failure (the box is taken down again).
**/
EFI_STATUS EFIAPI DlgShowInfoBox(IN CHAR16 *Title, IN CHAR16 *Message, IN UINTN Seconds,
                                 OUT EFI_EVENT *Event OPTIONAL);

/**
  Takes down every information box whose time is up and closes its timer.
  The cells the box drew get back what lay below it, on the screen and in the
  copies popups keep of it (so a popup closed later does not bring the box
  back); cells something was drawn over since keep what was drawn.
**/
VOID DlgInfoBoxPoll(VOID);

/// Takes down every information box now (engine clean-up).
VOID DlgInfoBoxCloseAll(VOID);

/**
  A menu of Count items (separators, greyed, hot-key-only and hidden items).

  @param[in,out] Selection  The starting item; the last highlighted item.

  @retval EFI_SUCCESS            An item without callback was chosen.
  @retval EFI_ABORTED            Cancelled, or a hidden item's hot key.
  @retval EFI_INVALID_PARAMETER  Items or Selection is NULL.
  @retval EFI_UNSUPPORTED        No item can be shown.
  @return The action source's or list's failure.
**/
EFI_STATUS EFIAPI DlgShowMenu(IN EFI_HII_HANDLE PackageList OPTIONAL, IN UINT16 TitleId,
                              IN UINT16 HelpId, IN LIST_MENU_ITEM *Items, IN UINT16 Count,
                              IN OUT UINT16 *Selection);

/**
  A box of Count editable fields. The caller's TPL is left as it is.

  @retval EFI_SUCCESS            Accepted: every field's text is in its item's buffer.
  @retval EFI_ABORTED            Cancelled; the buffers are unchanged.
  @retval EFI_UNSUPPORTED        No package list, no title string, or the box does not fit.
  @retval EFI_INVALID_PARAMETER  An item without buffer or with maximum 0.
  @retval EFI_OUT_OF_RESOURCES   No memory.
**/
EFI_STATUS EFIAPI DlgShowTextBox(IN EFI_HII_HANDLE PackageList, IN UINT16 TitleId,
                                 IN TEXT_BOX_ITEM *Items, IN UINT16 Count,
                                 IN TEXT_BOX_VALIDATE Validate OPTIONAL);
