/** @file
  What the ZO Mode page's own sources share: node lookup, text stores and
  the memory-profile record's life.
**/
#pragma once

#include "frontend/zo/ZoMode.h"

/// Style properties the page's charts take.
enum : UINT32 {
  PROP_CURVE_RECORD = 361, ///< pointer to a curve block (a FAN_PROFILE in chart pixels)
  PROP_CURVE_OFFSET_X = 364,
  PROP_CURVE_OFFSET_Y = 365,
  PROP_CHART_SCALE = 387, ///< pointer to the chart's 16-byte scale record
};

/// Stores First then Second (either may be NULL), at most 2048 characters, under StringId in
/// every language of the driver's package list.
VOID ZoStoreText(UINT16 StringId, const CHAR16 *First, const CHAR16 *Second);

/// The page's node with Id (the root included); NULL without a page or such a node.
LayoutNode *ZoFindNode(UINT32 Id);

/// Marks Node's subtree changed with a full refresh and applies it; NULL does nothing.
VOID ZoRefreshNode(LayoutNode *Node);

/**
  Gives the combo node its memory-profile record in place of the builder's row record.

  @retval EFI_SUCCESS           Attached.
  @retval EFI_NOT_FOUND         Node is NULL or has no binding.
  @retval EFI_OUT_OF_RESOURCES  No pool; the node keeps its row record.
**/
EFI_STATUS ZoAttachMemoryProfile(LayoutNode *Node);

/// Copies the CPU fan's record into the preview, its curves in the preview's pixels.
VOID ZoPrepareFanPreview(VOID);

/// The preview again into the fan chart's widget, which repaints.
VOID ZoRefreshFanPreview(VOID);

/// Starts (Run) or stops the page's two frame spinners on their first frames.
VOID ZoRunFrameSpinners(BOOLEAN Run);

/**
  A front-end binding of Kind with a zeroed record of RecordSize bytes (the
  node code frees both with the node).

  @return The binding; NULL without pool (nothing is left allocated).
**/
NodeBinding *ZoNewBinding(UINT32 Kind, UINTN RecordSize);
