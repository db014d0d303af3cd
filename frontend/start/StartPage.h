/** @file
  The start page: a launcher of five large tiles (Advanced Mode, exit, EFI
  shell, Boot Order page, BBS Menu page) that the user rearranges by
  dragging. The order lives in gStartLayout from the build until a save
  writes it as FPLayoutOrder (StartLayout.h).
**/
#pragma once

#include "frontend/nodes/StyleTable.h"

/// The page's template rows and style table.
extern const NodeTemplate gStartPageRows[];
extern const UINT32 gStartPageRowCount;
extern const StyleEntry gStartPageStyles[];

/**
  Builds the start page (gStartPage) with its tiles in the stored order, or
  in the template's order when FPLayoutOrder is missing or no order of the
  tiles. An earlier build is released first.

  @retval EFI_SUCCESS           gStartPage is the page's root.
  @retval EFI_OUT_OF_RESOURCES  No memory; gStartPage is NULL.
**/
EFI_STATUS BuildStartPage(VOID);

/// Releases the start page's widgets and nodes; gStartPage becomes NULL.
VOID FreeStartPage(VOID);

/// Row handlers of the five tiles (the bridge calls them with the row's binding).
/// The tile container's row handler: a drag's order becomes gStartLayout
/// (written by Save & reset); an order that does not name each tile once is ignored.
VOID OnStartPageTilesDragged(IN NodeBinding *Binding, IN VOID *Data);
VOID OnStartPageAdvancedMode(IN NodeBinding *Binding, IN VOID *Data);
VOID OnStartPageExit(IN NodeBinding *Binding, IN VOID *Data);
VOID OnStartPageShell(IN NodeBinding *Binding, IN VOID *Data);
VOID OnStartPageBootOrder(IN NodeBinding *Binding, IN VOID *Data);
VOID OnStartPageBbsMenu(IN NodeBinding *Binding, IN VOID *Data);
