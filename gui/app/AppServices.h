/** @file
  What the application loop needs of the layers it may not reach: the
  engine's key-mapping hook and HII notification queue, and the front end's
  page refresh. The driver entry fills the record once; a NULL member leaves
  its step out, as each member says.
**/
#pragma once

#include "platform/uefi/Protocol/KeyCode.h"

class CElement;

typedef struct {
  /// Maps a key to its UI_KEY action code (the engine's HookMapKey); NULL:
  /// keys are read and dropped.
  UINT32(EFIAPI *MapKey)(IN KEY_RECORD *Key);
  /// Applies the queued HII package notices between two passes (the engine's
  /// HiiNotifyQueueApply, which keeps them while a driver callback runs);
  /// NULL: they wait for the engine's own page.
  EFI_STATUS (*ApplyHiiNotifications)(VOID);
  /// Shows the page the front end posted a refresh for and clears its
  /// request; NULL: no page refresh.
  VOID (*ShowRequestedPage)(VOID);
  /// Gives the pointer sprite's element image ImageId of the framework's
  /// image package (the image cache's); NULL: the sprite only remembers the id.
  VOID (*ShowSpriteImage)(CElement *Sprite, UINT16 ImageId);
  /// TRUE while the screen point (X, Y) belongs to the on-screen keyboard's
  /// window (the front end's OskHitTest); the pointer filter then reports the
  /// position with no buttons. NULL: no point is the keyboard's.
  BOOLEAN (*PointerInKeyboard)(INT32 X, INT32 Y);
} GUI_APP_SERVICES;

/**
  Hands the application its services; the record is copied.

  @param Services  The record, or NULL to forget it.
**/
VOID GuiSetAppServices(IN const GUI_APP_SERVICES *Services OPTIONAL);

/**
  The services as last handed over; all members NULL before.

  @return The application's copy, never NULL.
**/
const GUI_APP_SERVICES *GuiAppServices(VOID);
