/** @file
  Merging a reordered boot list back into the whole BootOrder.

  The Boot Order page and ZO Mode show only some of BootOrder's entries and
  their free-position lists report only the items they hold, so the order a
  drag produces may be shorter than BootOrder. Writing it as it stands would
  drop every option it does not name. The merge keeps BootOrder whole: the
  reordered items take, in their new order, the places they held before;
  every other entry (hidden options, 0xFFFF placeholders, items the list did
  not report) stays where it was, so the image keeps its size and its set of
  option numbers.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  Merges a pending order into a BootOrder image, in place.

  Entries of Pending with the value 0xFFFF are skipped: placeholders never
  move. Every other pending entry must name an entry of Image not named by an
  earlier pending entry (an option number that appears twice in Image can be
  named twice). The places of the named entries, in ascending order, then
  receive the pending entries in their order.

  @param[in]     Pending       The reordered option numbers.
  @param[in]     PendingCount  Entries in Pending.
  @param[in,out] Image         The whole BootOrder image.
  @param[in]     ImageCount    Entries in Image.

  @retval EFI_SUCCESS            Image holds the merged order (unchanged when
                                 Pending names nothing or keeps the order).
  @retval EFI_INVALID_PARAMETER  A NULL array with a non-zero count, or a
                                 pending entry that Image does not hold (or
                                 holds fewer times); Image is unchanged.
  @retval EFI_OUT_OF_RESOURCES   No memory for the work array; Image is
                                 unchanged.
**/
EFI_STATUS BootOrderMerge(IN CONST UINT16 *Pending, IN UINTN PendingCount, IN OUT UINT16 *Image,
                          IN UINTN ImageCount);

/**
  Merges a pending order into the stored BootOrder and writes it back.

  ExpectedSize is the size BootOrder had when the pending order was made (the
  list's items were built from it). A BootOrder that changed size since then
  was rewritten by someone else, so the pending order no longer describes it:
  it is left alone.

  @param[in] Pending       The reordered option numbers.
  @param[in] PendingCount  Entries in Pending.
  @param[in] ExpectedSize  Bytes of BootOrder when the pending order was made.

  @retval EFI_SUCCESS            BootOrder holds the merged order (not
                                 rewritten when the merge changed nothing).
  @retval EFI_NOT_FOUND          No BootOrder; nothing written.
  @retval EFI_ABORTED            BootOrder's size differs from ExpectedSize,
                                 or it is not a whole number of entries;
                                 nothing written.
  @retval EFI_INVALID_PARAMETER  The pending order names an entry BootOrder
                                 does not hold; nothing written.
  @retval EFI_OUT_OF_RESOURCES   No memory; nothing written.
  @retval others                 The read or the write failed (the store keeps
                                 the old BootOrder).
**/
EFI_STATUS BootOrderWriteMerged(IN CONST UINT16 *Pending, IN UINTN PendingCount,
                                IN UINTN ExpectedSize);

/**
  Makes a dragged order the pending boot order (gPendingBootOrder): merged
  into Image, a copy of BootOrder of Size bytes, or into the pending order
  of an earlier drag while that still has BootOrder's size. Image is taken
  over: it becomes the pending order or is freed.

  @param[in] Pending       The reordered option numbers.
  @param[in] PendingCount  Entries in Pending.
  @param[in] Image         A pool copy of BootOrder (NULL when it could not be read).
  @param[in] Size          Bytes of Image.

  @retval EFI_SUCCESS    gPendingBootOrder holds the merged order.
  @retval EFI_NOT_FOUND  Image is NULL; nothing pending changed.
  @return BootOrderMerge's failure; nothing pending changed.
**/
EFI_STATUS BootOrderTakePending(IN CONST UINT16 *Pending, IN UINTN PendingCount, IN UINT16 *Image,
                                IN UINTN Size);
