/** @file
  The two boot pages of the front end, rebuilt on every setup entry and
  opened from the start page: the BBS Menu page, whose buttons boot one
  boot-menu item at once, and the Boot Order page, whose draggable buttons
  stand for the entries of BootOrder and whose save writes the order they
  were dragged into (merged into the whole BootOrder, BootOrderMerge.h).
**/
#pragma once

#include "frontend/nodes/StyleTable.h"

/// The pages' template rows and style tables.
extern const NodeTemplate gBbsMenuRows[];
extern const UINT32 gBbsMenuRowCount;
extern const StyleEntry gBbsMenuStyles[];
extern const NodeTemplate gBootOrderRows[];
extern const UINT32 gBootOrderRowCount;
extern const StyleEntry gBootOrderStyles[];

/// Binding kinds of the boot pages' items.
enum : UINT32 {
  BINDING_KIND_BOOT_ORDER_LIST = 0x10053, ///< the Boot Order page's draggable list
  BINDING_KIND_BOOT_ORDER_ITEM = 0x10054, ///< one BootOrder entry (record: its u64 option number)
  BINDING_KIND_BBS_MENU_LIST = 0x10072,
  BINDING_KIND_BBS_MENU_ITEM = 0x10073, ///< one boot-menu item (ROW_RECORD_EX Index: the item)
};

/// The style key of a Boot Order item by ClassifyBootOption's kind (0 to 5).
UINT32 BootOrderItemStyle(IN UINT16 Kind);

/**
  Builds the BBS Menu page (gBbsMenuPage) with one button per boot-menu item,
  named as the boot menu names it. An earlier build is released first.

  @retval EFI_SUCCESS           Built (maybe without items).
  @retval EFI_OUT_OF_RESOURCES  No memory; gBbsMenuPage is NULL.
**/
EFI_STATUS BuildBbsMenuPage(VOID);

/**
  Builds the Boot Order page (gBootOrderPage) and its items (FillBootOrderRows).
  An earlier build is released first.

  @retval EFI_SUCCESS           Built; without BootOrder its list stays empty.
  @retval EFI_OUT_OF_RESOURCES  No memory for the page; gBootOrderPage is NULL.
**/
EFI_STATUS BuildBootOrderPage(VOID);

/**
  Makes the Boot Order page's items anew: one per BootOrder entry, in order,
  0xFFFF, hidden and stale entries included; the pending boot order's size
  becomes BootOrder's.

  @retval EFI_SUCCESS           The items are made.
  @retval EFI_NOT_FOUND         No BootOrder (or no page); the list is empty.
  @retval EFI_OUT_OF_RESOURCES  No memory; the list is empty.
**/
EFI_STATUS FillBootOrderRows(VOID);

/// Releases both pages and their items.
VOID FreeBootPages(VOID);

/**
  The items of a draggable list (a free-position container) in the order
  the user left them: the nodes whose elements the container now holds, in
  the container's order.

  @param[in]  List   The list's node (its children are the items).
  @param[out] Nodes  Room for Max item nodes.
  @param[in]  Max    The room in Nodes.

  @return The nodes written; 0 when the list has no widget yet.
**/
UINTN DraggedListOrder(IN CONST LayoutNode *List, OUT LayoutNode **Nodes, IN UINTN Max);

/// The Boot Order list's row handler: a drag's order becomes the pending boot order.
VOID OnBootOrderDragged(IN NodeBinding *Binding, IN VOID *Data);

/**
  Shows the BBS Menu or the Boot Order page (no focus request); its button's
  label lets presses through to the button.

  @param[in] Page  gBbsMenuPage or gBootOrderPage.
**/
VOID ShowBootPage(IN LayoutNode *Page);

/// The BBS Menu page's button: asks "Save & Exit Setup" (dialog kind 24).
VOID OnBbsMenuItem(IN NodeBinding *Binding, IN VOID *Data);
/// The Boot Order page's save button: asks "Save & Exit Setup" (dialog kind 15).
VOID OnBootOrderSave(IN NodeBinding *Binding, IN VOID *Data);
