/** @file
  What a node's widget shows: the display value of a binding (a text, or
  the raw bytes of a question, with its size in bytes) and the control
  descriptor of an editable node.

  Engine bindings show their control's texts and the question's current
  bytes; front-end bindings show their row record's texts and numbers.
**/
#pragma once

#include "engine/setupdata/SetupDataLayout.h"
#include "frontend/nodes/LayoutNode.h"

/// Front-end binding kinds whose display value is the row's text id.
enum : UINT32 {
  BINDING_KIND_ROW_TEXT_1 = 0x10013,
  BINDING_KIND_ROW_TEXT_2 = 0x10015,
  BINDING_KIND_EMPTY_TEXT_1 = 0x1001E,
  BINDING_KIND_ROW_TEXT_3 = 0x10027,
  BINDING_KIND_ROW_TEXT_4 = 0x10028,
  BINDING_KIND_EMPTY_TEXT_2 = 0x10029,
  BINDING_KIND_ROW_TEXT_5 = 0x10030,
  BINDING_KIND_ROW_TEXT_6 = 0x10073,
  BINDING_KIND_PARENT_LINK = 0x10018, ///< the path of the form's parent
  BINDING_KIND_LIST_ROW = 0x1002A,    ///< a list row: its index, its texts as choices
};

/**
  The record of a form's parent-link row. It begins with the extended row
  record whose handler the bridge runs when the link is activated.
**/
struct PARENT_LINK_RECORD {
  ROW_RECORD_EX Row;
  PAGE_INFO *Page;
  UINT16 PageIndex; ///< the page the row belongs to: its path is the row's text
  UINT16 ParentPageIndex;
  UINT16 FormId;
};

/**
  The display value of Binding: a new pool buffer (texts UCS-2 with the
  size counting the terminator) that the caller owns.

  @retval EFI_SUCCESS            *Data and *Size are set.
  @retval EFI_INVALID_PARAMETER  Data or Size is NULL.
  @retval EFI_NOT_FOUND          Binding is NULL or its kind shows nothing; *Data is NULL, *Size 0.
  @retval EFI_OUT_OF_RESOURCES   No pool, or the text cannot be read; *Data is NULL, *Size 0.
**/
EFI_STATUS NodeGetDisplayText(const NodeBinding *Binding, VOID **Data, UINT32 *Size);

/**
  The control descriptor for Node's edit kind.

  @return A new zeroed-then-filled descriptor the widget will own; NULL when
          the node's kind has none or the pool is exhausted.
**/
VOID *NodeBuildControlDescriptor(const LayoutNode *Node);

/**
  The title path of a page: the titles of its ancestors below the top
  pages and its own, joined by backslashes.

  @return A new pool text; NULL for page index 0, an unknown page or no pool.
**/
CHAR16 *BuildFormPathText(UINT16 PageIndex);
