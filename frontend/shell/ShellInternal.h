/** @file
  What the shell's own files share: its services record and the blank page
  shown before the setup pages and popups.
**/
#pragma once

#include "frontend/shell/Shell.h"

/// The services ShellSetServices handed over (all NULL before).
const GUI_SHELL_SERVICES *ShellServices(VOID);

/// Clears the screen for what follows by showing the blank page.
VOID ShellShowBlankPage(VOID);

/**
  The screen setup starts with: the desktop, the shared pages, the blank
  page, the fonts, and the post-manager's dialogs made graphical.

  @retval TRUE   Ready for the first page.
  @retval FALSE  No desktop could be built; nothing is left.
**/
BOOLEAN ShellOpenSetupScreen(VOID);

/// Undoes ShellOpenSetupScreen: the engine's dialogs, the pages and the desktop go.
VOID ShellCloseSetupScreen(VOID);
