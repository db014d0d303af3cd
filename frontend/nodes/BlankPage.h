/** @file
  The blank page: one black page container over the whole screen, shown
  whenever the screen must be cleared before a popup (the boot menu, the
  start of setup). Its node exists from load; the shell gives it its
  binding and style when setup starts.
**/
#pragma once

#include "frontend/nodes/StyleTable.h"

/// The blank page's node id and style key.
#define BLANK_PAGE_ID 0x1100

/// The blank page: no binding until SetupBlankPage, widget type 2001, pending update 4, no
/// children.
extern LayoutNode gBlankPage;

/// The blank page's style: the whole 1024 x 786 design area, black.
extern const StyleEntry gBlankPageStyle[];

/**
  Gives the blank page its front-end binding (origin 0x1001, kind 0, no
  row record) and its style.

  @retval EFI_SUCCESS           Done (a binding it already has is kept).
  @retval EFI_OUT_OF_RESOURCES  No pool for the binding; the page is unchanged.
**/
EFI_STATUS SetupBlankPage(VOID);

/**
  Takes the blank page back to its state at load: its widget released, its
  binding and property list freed.
**/
VOID ReleaseBlankPage(VOID);
