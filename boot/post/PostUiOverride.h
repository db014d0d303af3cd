/** @file
  The hand-over to another driver's graphical POST UI: the override
  interface is located once, and before every forwarded call it is given
  the engine's data and the image it serves.
**/
#pragma once

#include "platform/uefi/Protocol/PostUiOverride.h"

/// The located override interface, or NULL.
extern ORN_POST_UI_OVERRIDE_PROTOCOL *gPostUiOverride;

//
// POST screen state that only the override writes in this system, kept here
// until the POST screen code that reads it exists.
//
/// The quiet-boot logo is on the screen.
extern BOOLEAN gLogoShown;
/// The sign-on flag and the override's logo placement.
extern POST_SCREEN_FLAGS gPostScreenFlags;
/// The installed boot graphics table, or NULL.
extern VOID *gBgrtTable;
/// The ACPI table key of gBgrtTable.
extern UINTN gBgrtTableKey;

/**
  Locates the override (once: a found interface is kept, an absent one is
  looked for again next time), hands it every engine item through
  SetEngineData and then calls SetImage with the driver's image handle and
  system table.

  @retval EFI_SUCCESS  (or a warning) The override takes the call: forward it.
  @return LocateProtocol's failure (gPostUiOverride cleared), or the failure
          the override answered for the boot graphics key: run the
          text-mode dialog instead.
**/
EFI_STATUS PostUiOverrideLocate(VOID);
