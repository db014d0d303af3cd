/** @file
  What the containers share about the keyboard focus: remembering the
  focused descendant, searching beside it, moving the focus through the
  application's chains, scrolling a child into view and passing a changed
  child order on. An element that leaves the tree is forgotten by its old
  ancestors (CElement does that), so a remembered descendant is always
  still in the container's subtree.
**/
#pragma once

#include "gui/controls/Control.h"

/// Element lies in the subtree below Ancestor (Ancestor itself excluded); walks Element's parents.
BOOLEAN IsInSubtree(const CElement *Ancestor, const CElement *Element);

/**
  A descendant of Owner gained the focus: Owner remembers the application's
  most recently focused element as its linked element, becomes the most
  recently focused element itself and raises 0x10001 to its ancestors; with
  MarkChainEnd its chain-end mark follows the focus.
**/
void RememberFocusedDescendant(CElement *Owner, BOOLEAN MarkChainEnd);

/**
  Moves the focus from Owner's remembered descendant to the next (Forward)
  or previous focusable element of its siblings; with Wrap and nothing found
  there, once more from Owner's own first (last) child. With nothing
  remembered the search starts at that end.

  @retval TRUE   An element was found and focused.
  @retval FALSE  No focusable element was found.
**/
BOOLEAN SearchFocusFrom(CElement *Owner, BOOLEAN Forward, BOOLEAN Wrap);

/**
  The first focusable element from the sibling after (Forward) or before the
  element Outer remembers as its focused descendant; NULL when Outer
  remembers none or nothing is found.
**/
CElement *FocusableBeside(CElement *Outer, BOOLEAN Forward);

/**
  Raises the focus through NavigateFocus of Control with Kind and focuses
  what the chains return.

  @return The element focused; NULL when the chains returned none.
**/
CElement *FocusThroughChains(CControl *Control, UINT8 Kind);

/**
  When Reference lies beyond View's near edge (FarEdge FALSE) or far edge on
  Axis (0 vertical, 1 horizontal), Control scrolls Content, animated, so that
  Reference comes Margin pixels inside that edge.

  @retval TRUE   Reference lay beyond the edge and the scroll started.
  @retval FALSE  Reference was not beyond that edge.
**/
BOOLEAN ScrollInWhenBeyond(CControl *Control, CElement *Content, CElement *Reference,
                           CElement *View, INT32 Margin, UINT32 Axis, BOOLEAN FarEdge);

/**
  Event 3 (the child order changed) reaching a container: the layout of
  Element's parent relinks the parent's children in its recorded order, and
  the event goes on to the nearest widget at or above the parent. With
  OnlyWithLayout a parent without a layout ends it there (the packing
  container); otherwise the event goes on all the same (the list containers).
**/
void ApplyParentChildOrder(CElement *Element, BOOLEAN OnlyWithLayout);
