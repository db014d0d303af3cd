/** @file
  The page switch and the upkeep of node trees. Pages are never redrawn
  wholesale: their widgets stay alive on the desktop's page layer while
  another page is in front, code that changes data marks nodes with a
  pending update, and ShowPage applies the marks when it brings a page to
  the front. ShowPage is the one page switch of the front end.
**/
#pragma once

#include "frontend/nodes/PageRoots.h"
#include "gui/controls/EmbeddedWindow.h"

class CElement;

/// The page shown last and its binding at that moment.
extern LayoutNode *gShownPage;
extern NodeBinding *gShownPageBinding;
/// Set while ShowPage shows another page than before (the focus chains are being rebuilt).
extern UINT8 gPageChanged;
/// The element timer that gives the shown page its one-second tick: taken once, then moved.
extern UINT8 gRefreshTimerArmed;
extern INT32 gRefreshTimerIndex;

/// The on-screen keyboard: shown (gOskVisible, the embedded window's), and hidden by
/// ShowPage because a popup page came up.
extern UINT8 gOskSuspended;

/// A page refresh posted for the application's loop: the page and the binding to focus.
extern UINT8 gPageRefreshRequest;
extern LayoutNode *gPageRefreshPage;
extern NodeBinding *gPageRefreshFocus;

/// Ticks of 100 ms between two page ticks.
#define PAGE_TICK_PERIOD 10

/// Sends the compositor's hover tip to the back (every page switch does, and a pointer leaving).
VOID HideHoverTip(VOID);

/**
  Brings Page to the front of the desktop's page layer, creating and
  binding its widgets on its first show; applies its pending updates,
  rebuilds the focus chains when the page changed, moves the page tick to
  it, focuses the node of FocusBinding when given, gives every focus chain
  a focus, hides or restores the on-screen keyboard for popup pages, makes
  the page's element the one that takes keys nothing focused takes, and
  records Page as shown. Logs "page: shown 0xID" through the debug output.
  NULL does nothing.
**/
VOID ShowPage(LayoutNode *Page, NodeBinding *FocusBinding);

/**
  Posts a refresh of Page with the node of FocusBinding focused, for the
  application's loop to show between two passes (code that changed a list
  while its own widget is still reporting cannot switch pages itself). A
  later post replaces an earlier one.
**/
VOID PostPageRefresh(LayoutNode *Page, NodeBinding *FocusBinding);

/// The application loop's page refresh: shows the posted page, when there is one, and clears the
/// post.
VOID ShowRequestedPage(VOID);

/**
  Applies and clears the pending updates of Node's subtree, depth first (a
  rebuilt node's children are not visited again). While gPageChanged is set,
  nodes without an update rejoin the focus chains.
**/
VOID NodeTreeApplyPending(LayoutNode *Node);

/// Computes the node's state into its binding and gives it to the widget, which takes the look of
/// that state and rejoins the focus chains.
VOID NodeApplyState(LayoutNode *Node);

/// For a node with a value kind: the widget gets the value kind and the binding's display value,
/// which the binding keeps a copy of as its cached value.
VOID NodeApplyText(LayoutNode *Node);

/**
  Shows Text, a pool string the node's text widget takes over (it frees it
  when the next text comes, or with itself), as the node's value; NULL shows
  an empty text. Without a widget the text is freed here.
**/
VOID NodeShowOwnedText(LayoutNode *Node, CHAR16 *Text);

/// The widget's focusability by the node's origin, widget type and binding kind.
VOID NodeApplyFocusable(LayoutNode *Node);

/// Descriptor (for a node with an edit kind), text, focusability and state; nothing without widget.
VOID NodeRefreshFull(LayoutNode *Node);

/**
  The state of a binding from its control's conditions: hidden (2) when
  they suppress it, disabled (1) when they grey it out or the engine
  control is disabled, else 0. *State is left as it is for bindings
  without a control and for inconsistent or no-submit codes.
**/
VOID NodeGetState(UINT8 *State, const NodeBinding *Binding);

/**
  Removes the element of Node's widget from its parent (which destroys the
  subtree's elements and widgets) and clears the widget pointers of the
  subtree.
**/
VOID NodeTreeReleaseWidgets(LayoutNode *Node);

/// Clears the widget pointers of Node's subtree (the widgets went with their elements).
VOID NodeTreeClearWidgets(LayoutNode *Node);

/**
  Marks Node's subtree after a data change: editable nodes and packing
  containers a full refresh, a setup page container without a mark a state
  update, and a node whose display value changed to a non-empty one a text
  update (the new value is cached in its binding). A text equal to the
  cached one marks nothing.
**/
VOID NodeTreeMarkChanged(LayoutNode *Node);

/// Every editable node with id 0x1000A (engine one-of values) gets a full refresh.
VOID NodeTreeMarkSelections(LayoutNode *Node);

/// Every editable node with id 0x10012 gets a full refresh, its parent a text update.
VOID NodeTreeMarkEditValues(LayoutNode *Node);

/// Marks the start, Boot Order and BBS Menu pages (those with widgets), then the main pages.
VOID MarkBootPagesChanged(VOID);

/// Marks gAdvancedPage and, when they exist, gZoPage, gRFanPage and gMyPinPage.
VOID MarkMainPagesChanged(VOID);
