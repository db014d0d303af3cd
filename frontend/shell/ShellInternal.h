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
