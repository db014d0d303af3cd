/** @file
  The order of the start page's movable items, kept in FPLayoutOrder.

  The variable holds one u16 per movable item, in display order: the
  template row index (5 to 9) of the item shown at that place. It is outside
  data (any tool can write it), so an order is taken only when it names each
  movable row exactly once; anything else falls back to the template's order,
  so no item is read past the value or attached twice.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/// FPLayoutOrder's vendor GUID.
extern EFI_GUID gOrnStartLayoutVariableGuid;

/// Template rows of the movable items: the first and the count.
constexpr UINT16 START_FIRST_ITEM_ROW = 5;
constexpr UINT16 START_ITEM_COUNT = 5;

/// The order array (u16 per movable item, NULL until the page is built) and its count.
extern UINT16 *gStartLayout;
extern UINT16 gStartItemCount;

/**
  Whether Size bytes at Data are an order of the movable items: one u16 per
  item, each of the rows START_FIRST_ITEM_ROW.. once.

  @return FALSE for NULL Data, another size, a value outside the movable rows
          or a row named twice.
**/
BOOLEAN StartLayoutIsValid(IN CONST VOID *Data, IN UINTN Size);

/**
  Replaces gStartLayout by the stored order, or by the template's order when
  FPLayoutOrder is missing or not an order of the movable items;
  gStartItemCount becomes START_ITEM_COUNT.

  @retval EFI_SUCCESS           gStartLayout holds the order.
  @retval EFI_OUT_OF_RESOURCES  No memory; gStartLayout is NULL and
                                gStartItemCount 0.
**/
EFI_STATUS StartLayoutLoad(VOID);

/**
  Writes FPLayoutOrder from gStartLayout when an order array exists, then
  drops the array. The write's status does not stop a save and reset.
**/
VOID SaveStartPageLayout(VOID);
