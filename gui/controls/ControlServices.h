/** @file
  What the editing controls need of the front end, which they may not reach:
  its message box, its page display, its list popup and its on-screen
  keyboard bridge. The driver entry fills the record once; a NULL member
  leaves its step out, as each member says.
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"

/// String ids of the driver's own package list that the controls show.
enum : UINT16 {
  CONTROL_STRING_ERROR_TITLE = 71,   ///< "ERROR"
  CONTROL_STRING_INVALID_RANGE = 74, ///< "Invalid Input Range"
};

/// Binding kind of the network page's password field, whose commits are reported.
#define CONTROL_BINDING_NETWORK_PASSWORD 0x1003AU

typedef struct {
  /// The front end's message box with an Ok button, title and message by
  /// string id of the driver's package list; NULL: no box is shown.
  UINTN (*MessageBoxByIds)(UINT16 TitleId, UINT16 MessageId);
  /// Shows the current page again with the node bound to FocusBinding (a
  /// control's context) focused; NULL: the page is left as it is.
  VOID (*ShowCurrentPage)(VOID *FocusBinding);
  /// The binding kind of a control's context; 0 when the context is no
  /// binding. NULL: no context is taken for a binding.
  UINT32 (*BindingKind)(VOID *Context);
  /// TRUE while a popup of the front end runs its modal loop (its
  /// ModalPopupFlag is 1); NULL: never.
  BOOLEAN (*ModalPopupRunning)(VOID);
  /// Records Row as the list popup's chosen index and, with Chosen, that a
  /// row was chosen; NULL: nothing is recorded.
  VOID (*SetListPopupChoice)(INT32 Row, BOOLEAN Chosen);
  /// The keyboard bridge: bind the keyboard (and make its window) once,
  /// draw and show it, hide it when an edit box showed it. NULL: no keyboard.
  EFI_STATUS (*OskBind)(VOID);
  VOID (*OskRedraw)(VOID);
  VOID (*OskHide)(VOID);
} GUI_CONTROL_SERVICES;

/**
  Hands the controls their services; the record is copied.

  @param Services  The record, or NULL to forget it.
**/
VOID GuiSetControlServices(IN const GUI_CONTROL_SERVICES *Services OPTIONAL);

/**
  The services as last handed over; all members NULL before.

  @return The controls' copy, never NULL.
**/
const GUI_CONTROL_SERVICES *GuiControlServices(VOID);
