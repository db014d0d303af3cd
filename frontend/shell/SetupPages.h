/** @file
  The setup pages' entry and exit as the shell and the dialog page use them,
  and the flash utility's entry. The engine's setup state (forms, defaults,
  the variable cache) is loaded at the first entry of a setup run and torn
  down by the shell when setup ends.
**/
#pragma once

#include "engine/HiiHelpers.h"
#include "frontend/nodes/LayoutNode.h"
#include "platform/uefi/Uefi.h"

/// The language setup was entered with (20 bytes of gCurrentLanguage);
/// the language popup and "previous values" compare with it.
extern CHAR8 gLanguageAtEntry[20];

/**
  Opens the setup pages: reads the board-item flag, shows the blank page
  and, on the first entry, asks the setup-entry questions (the setup
  password), loads every form set, its defaults and the variable cache,
  runs the configuration-access form-open and retrieve actions and the
  after-forms-parsed and setup-ready hooks, then builds Advanced Mode. Every
  entry ends on Advanced Mode with the start form shown. Loading failures
  leave the blank page shown and nothing loaded.
**/
VOID EnterSetupPages(VOID);

/// The binding focused when Advanced Mode is shown again after another main page.
extern NodeBinding *gAdvancedReturnBinding;

/// Frees Advanced Mode's frame and form pages (before the desktop goes at the end of setup).
VOID ReleaseSetupPages(VOID);

/// Leaves the setup pages: a language changed since the entry becomes the entry language.
VOID LeaveSetupPages(VOID);

/**
  Opens the flash utility (FlashUtilityOpen): its page becomes the current
  one and the application's loop drives it.

  @retval EFI_SUCCESS  The utility is open and EnterZoUpdate reads 0.
  @return The failure of the write of EnterZoUpdate.
**/
EFI_STATUS EFIAPI ZoFlashMain(VOID);
