/** @file
  The widget factory: a node's WidgetType becomes a widget of the framework
  under the right parent element, and the widget is bound to its node (its
  context is the node's binding, its looks the node's property list, and
  its callback the bridge when the node needs one). Page containers get an
  element id from their binding so that the page switch recognises them on
  the desktop's page layer.
**/
#pragma once

#include "frontend/nodes/LayoutNode.h"

class CElement;
class CControl;

/// WidgetType codes: 1001-1022 controls, 2001-2011 containers.
enum : UINT32 {
  WIDGET_TEXT = 1001,
  WIDGET_BUTTON = 1002,
  WIDGET_TOGGLE_SWITCH = 1003,
  WIDGET_LIST_BOX = 1004,
  WIDGET_IMAGE_BOX = 1005,
  WIDGET_EDIT_BOX = 1006,
  WIDGET_BARE_ELEMENT = 1007, ///< a CElement, no widget
  WIDGET_COMBO_BOX = 1008,
  WIDGET_DIAL_GAUGE = 1009,
  WIDGET_DATE_PICKER = 1010,
  WIDGET_TIME_PICKER = 1011,
  WIDGET_PROGRESS_BAR = 1012,
  WIDGET_LIST_ITEM = 1013,
  WIDGET_NONE = 1014, ///< makes nothing
  WIDGET_CLOCK = 1015,
  WIDGET_LINE_CHART = 1016,
  WIDGET_LABELED_IMAGE = 1017,
  WIDGET_SEPARATOR = 1018,
  WIDGET_BUSY_SPINNER = 1019,
  WIDGET_ANIMATED_IMAGE = 1020,
  WIDGET_IMAGE_BUTTON = 1021,
  WIDGET_BADGE_BUTTON = 1022,
  WIDGET_PAGE_CONTAINER = 2001,
  WIDGET_VERTICAL_LIST = 2002,
  WIDGET_HORIZONTAL_LIST = 2003,
  WIDGET_PACKING_CONTAINER = 2004,
  WIDGET_DRAWER = 2005,
  WIDGET_FLOW_CONTAINER = 2006,
  WIDGET_FREE_POSITION = 2007,
  WIDGET_TREE_NODE = 2008,
  WIDGET_FAN_CURVE_CHART = 2009,
  WIDGET_SLIDING_PAGE_CONTAINER = 2010,
  WIDGET_SETUP_PAGE_CONTAINER = 2011,
};

/// Binding passes of NodeTreeBind.
enum : UINT32 { NODE_BIND_PASS_BIND = 1, NODE_BIND_PASS_REFRESH = 2 };

/// TRUE for the page-container types (2001, 2010, 2011), whose elements carry the page's id.
BOOLEAN WidgetTypeIsPageContainer(UINT32 WidgetType);

/**
  The element id that marks a page container's element: its binding's page
  id (0 for a node without binding or before its widget was made).
**/
INT32 NodePageElementId(const LayoutNode *Node);

/**
  The control the factory made for Node; NULL for none and for type 1007.
**/
CControl *NodeControl(const LayoutNode *Node);

/**
  The element of Node's widget: for type 1007 the bare element itself; NULL
  while Node has no widget.
**/
CElement *NodeElement(const LayoutNode *Node);

/**
  Makes the widget of Node's type under Parent. Controls and containers
  drop their construction reference (their element keeps them); a 1007
  node gets a bare element of the screen's size with no parent, which the
  caller places.

  @param Made  Receives the CControl, or for type 1007 the CElement.

  @retval EFI_SUCCESS            *Made is set.
  @retval EFI_INVALID_PARAMETER  Node or Made is NULL.
  @retval EFI_UNSUPPORTED        Type 1014, or a type the factory does not make;
                                 *Made is NULL.
  @retval EFI_OUT_OF_RESOURCES   No pool; *Made is NULL and nothing is left behind.
**/
EFI_STATUS CreateNodeWidget(const LayoutNode *Node, CElement *Parent, VOID **Made);

/**
  Binds Node's widget: its context becomes the node's binding, it gets the
  node's property list, and when the node has a handler (or is an engine
  text control) the bridge's callback. Nothing for a node without widget
  or for a 1007 node.
**/
VOID NodeBindWidget(LayoutNode *Node);

/**
  Creates the missing widgets of Node's subtree: a root goes on the
  desktop's page layer, a child of a 1007 node in that bare element, any
  other child in its parent widget's child host. Page containers get their
  element id: a binding without a page id takes the next of a counter, so
  no two pages share one. A node whose widget cannot be made stays without
  one.
**/
VOID NodeTreeCreateWidgets(LayoutNode *Node);

/**
  Over Node's subtree: pass 1 binds every widget (NodeBindWidget), pass 2
  refreshes it fully (NodeRefreshFull). 1007 nodes are skipped themselves,
  their children are not.
**/
VOID NodeTreeBind(LayoutNode *Node, UINT32 Pass);
