/** @file
  The screen the graphical setup draws on: the desktop (screen root, page
  layer, tip box and pointer sprite), the compositor over it and the pointer
  router's root. Made on every entry into setup and released on leaving.
**/
#pragma once

#include "platform/uefi/Uefi.h"

class CElement;

/**
  Builds the desktop for a Width x Height screen, points the compositor at
  it (back buffer, layout and paint events, tip and cursor elements, the
  cursor centred) and makes the page layer the pointer router's root, the
  router's previous root kept on its root stack.

  @retval EFI_SUCCESS           The screen is ready for pages.
  @retval EFI_OUT_OF_RESOURCES  No pool for an element or the back buffer;
                                what was made is released again.
**/
EFI_STATUS ShellDesktopBuild(IN UINT32 Width, IN UINT32 Height);

/**
  Undoes ShellDesktopBuild: the router's earlier root comes back, the
  compositor leaves the application's events and goes with its back buffer,
  and the desktop's tree is released. Nothing when no desktop was built.
**/
VOID ShellDesktopRelease(VOID);

/// The page layer pages are shown on; NULL while no desktop is built.
CElement *ShellPageLayer(VOID);
