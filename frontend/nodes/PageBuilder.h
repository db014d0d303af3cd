/** @file
  The page builder: turns a page's constant template table into a node tree
  in one node block, one front-end binding and row record per row, and
  gives it the page's styles. Each page brings its own table, record form
  and rule for the binding kinds; the steps are shared.
**/
#pragma once

#include "frontend/nodes/StyleTable.h"

/// Chooses a row's binding kind (by local id, handler or text, as the page wants).
typedef UINT32 (*PAGE_KIND_RULE)(const NodeTemplate *Row);

/// What one page's build needs besides its table.
struct PAGE_BUILD_RULES {
  UINT8 RecordForm;         ///< PAGE_RECORD_*
  UINT32 RecordSize;        ///< 0: the form's size; larger for a page that extends ROW_RECORD_EX
  PAGE_KIND_RULE KindOf;    ///< NULL: every row but the root gets kind 0
  const StyleEntry *Styles; ///< the page's style table (NULL: none)
};

/// A built page: its node block, how many nodes it holds, and its root.
struct TEMPLATE_PAGE {
  LayoutNode *Block;
  UINT32 Count;
  LayoutNode *Root;
};

/**
  Builds a page from Count template rows: one zeroed node per row in one
  block, each with a zeroed front-end binding (origin 0x1001) and row
  record holding the row's text id and handler. The root row (parent 0)
  gets kind 0x10100 and has-handler 1; the others the kind Rules->KindOf
  gives, has-handler 1 when they have a handler, and are linked under the
  row their parent local id names, in table order. A row of local id 0 (the
  end row of a trimmed table) builds nothing; its node stays zeroed. Then
  the page's style table is applied.

  @retval EFI_SUCCESS            *Page holds the block, the count and the root.
  @retval EFI_INVALID_PARAMETER  A NULL argument or Count 0; no root row, two
                                 root rows, a parent's local id twice (a leaf's
                                 may repeat), or a row that
                                 does not reach the root through its parents
                                 (a parent no row carries, a loop). Nothing
                                 is allocated.
  @retval EFI_OUT_OF_RESOURCES   No pool; everything allocated is freed again.
**/
EFI_STATUS BuildTemplatePage(const NodeTemplate *Rows, UINT32 Count, const PAGE_BUILD_RULES *Rules,
                             TEMPLATE_PAGE *Page);

/**
  Releases a built page: the widgets of its tree (NodeTreeReleaseWidgets),
  what its nodes own (FreeNodeTree) and the node block; *Page is zeroed.
  A page that was never built does nothing.
**/
VOID FreeTemplatePage(TEMPLATE_PAGE *Page);
