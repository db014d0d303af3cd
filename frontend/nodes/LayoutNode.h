/** @file
  The front end's page trees: a LayoutNode says which widget a page needs,
  what it shows (its NodeBinding), how it looks (its property list) and what
  must be refreshed; NodeTemplate rows are the constant tables front-end
  pages are built from. This header also holds the tree primitives every
  page uses.

  Nodes never own their widgets' lifetime: the element tree does. A node
  only remembers the widget the factory made for it.
**/
#pragma once

#include "gui/controls/Control.h"
#include "platform/uefi/UefiBaseType.h"

class CElement;
struct NodeBinding;

/// A control's property list, as style tables produce it.
typedef PROPERTY_RECORD PropertyRecord;

/// Binding origins.
enum : UINT32 {
  NODE_ORIGIN_ENGINE = 0x1000,   ///< an engine page, form or control
  NODE_ORIGIN_FRONTEND = 0x1001, ///< a front-end row
};

/// PendingUpdate: what the next NodeTreeApplyPending does to a node.
enum : UINT8 {
  PENDING_NONE = 0,
  PENDING_STATE = 1,
  PENDING_TEXT = 2,    ///< text, then state
  PENDING_FULL = 4,    ///< descriptor, text, focusability, state
  PENDING_REBUILD = 8, ///< release the subtree's widgets, create and bind them again
};

/// Node states, kept in the binding.
enum : UINT8 { NODE_STATE_NORMAL = 0, NODE_STATE_DISABLED = 1, NODE_STATE_HIDDEN = 2 };

/// Binding kinds the shared node machinery treats by number.
enum : UINT32 {
  BINDING_KIND_ENGINE_ROW = 0x10000,    ///< row label of an engine control
  BINDING_KIND_ENGINE_HELP = 0x10001,   ///< help text of an engine control
  BINDING_KIND_ENGINE_VALUE = 0x10002,  ///< value of an engine control
  BINDING_KIND_MEMORY_STATUS = 0x10005, ///< a memory-status item
  BINDING_KIND_ONE_OF_VALUE = 0x1000A,  ///< node id of engine one-of values
  BINDING_KIND_ENGINE_PART = 0x10012,   ///< an engine row part
  BINDING_KIND_NOT_FOCUSABLE_1 = 0x10017,
  BINDING_KIND_NOT_FOCUSABLE_2 = 0x10026,
  BINDING_KIND_PAGE_ROOT = 0x10100, ///< the root row of a front-end page
  BINDING_KIND_PASSWORD_FIELD = 0x10141,
  BINDING_KIND_ENGINE_SPECIAL = 0x40001,
  BINDING_KIND_PIN_ITEM = 0x41001, ///< a MyPinboard item
};

/// Local id of the list popup's node whose binding copies an engine control's.
#define NODE_LOCAL_ID_LIST_POPUP_LIST 21

/// Row activation: called with the row's binding and the event's data (NULL when none).
typedef VOID (*NODE_ROW_HANDLER)(NodeBinding *Binding, VOID *Data);

/// The event record a list handler receives: -1 fill or refresh, -2 left, n item n chosen.
struct ROW_LIST_EVENT {
  INT32 Index;
};

/// A list row's handler.
typedef VOID (*NODE_LIST_HANDLER)(NodeBinding *Binding, ROW_LIST_EVENT *Event);

/// The record form of a front-end row's binding data.
enum : UINT8 { PAGE_RECORD_ROW = 0, PAGE_RECORD_ROW_EX = 1 };

/// What a front-end binding's data points at, for pages whose rows need a text and a handler.
struct ROW_RECORD {
  UINT16 StringId;          ///< the row's text, in the driver's own package list
  UINT32 Argument;          ///< the page's word (the dialog page keeps its DialogKind here)
  NODE_ROW_HANDLER Handler; ///< activation
};

/// The record of pages whose rows carry a list or fields of their own.
struct ROW_RECORD_EX {
  UINT16 StringId;
  UINT16 Index;    ///< the page's: a BBS Menu row's boot-menu item, a list row's current index
  UINT32 Argument; ///< the page's
  NODE_LIST_HANDLER ListHandler;
  NODE_ROW_HANDLER RowHandler;
  CHAR16 **TextList; ///< a list row's texts (the list handler fills them)
  UINT32 TextCount;
  VOID *PageData; ///< what else the page keeps per row
};

/// What a node shows and does; allocated zeroed, fields a binding does not use stay 0.
struct NodeBinding {
  UINT32 Origin;     ///< NODE_ORIGIN_*
  UINT32 Kind;       ///< the BindingKind
  VOID *Options;     ///< an engine selection control's option list; else NULL
  VOID *Data;        ///< the engine's record (origin 0x1000) or the row record (0x1001)
  UINT8 State;       ///< NODE_STATE_*: the last computed state
  VOID *CachedValue; ///< the last display value, to tell whether a text changed
  UINT32 CachedSize; ///< its size in bytes
  UINT8 RefreshCountdown;
  UINT8 RefreshReload;
  NODE_ROW_HANDLER RowHandler; ///< row-level events of engine rows
  UINT32 PageId;    ///< a page container's element id, given when its widget is made; 0 none
  UINT8 RecordForm; ///< a front-end row's PAGE_RECORD_*: which record Data points at
};

/// Binding pointer of a node that has none (nodes allocated zeroed have NULL, which means the
/// same).
#define NODE_NO_BINDING ((NodeBinding *)(UINTN)-1)

/// One node of a page tree; 88 bytes, allocated zeroed (a front-end page allocates all at once).
struct LayoutNode {
  NodeBinding *Binding; ///< NULL or NODE_NO_BINDING: none
  UINT32 ValueKind;     ///< a ValueKind (101-116) for nodes that show a value; 0 none
  UINT32 EditKind;      ///< 0 or a control-descriptor kind (201-211)
  UINT32 WidgetType;    ///< a WidgetType
  /// The factory's widget (a CControl), or for type 1007 the bare CElement; NULL while none.
  VOID *Widget;
  PropertyRecord *Properties;
  UINT8 PendingUpdate; ///< PENDING_*
  UINT8 HasHandler;    ///< activating the widget must reach the bridge
  UINT32 Id;           ///< identity within the page and style key
  UINT32 LocalId;      ///< the template row's own number
  LayoutNode *Parent;
  LayoutNode *FirstChild;
  LayoutNode *NextSibling;
  LayoutNode *PrevSibling;
};

/// One row of a page's constant template table (32 bytes).
struct NodeTemplate {
  NODE_ROW_HANDLER Handler; ///< row activation, or NULL
  UINT32 StringId;          ///< the row's text id (low 16 bits)
  UINT32 ValueKind;
  UINT32 WidgetType;
  UINT32 ParentLocalId; ///< 0 for the page root
  UINT32 LocalId;
  UINT32 Id; ///< style key
};

/// TRUE when Node has a binding (neither NULL nor NODE_NO_BINDING).
inline BOOLEAN NodeHasBinding(const LayoutNode *Node) {
  return Node != nullptr && Node->Binding != nullptr && Node->Binding != NODE_NO_BINDING;
}

/// Node's binding, NULL when it has none.
inline NodeBinding *NodeGetBinding(const LayoutNode *Node) {
  return NodeHasBinding(Node) ? Node->Binding : nullptr;
}

/**
  Links Child as Parent's last child. A first child keeps its sibling links
  as they are; a later one gets its previous link to the old last child and
  its next link cleared. Either way the child's parent becomes Parent.
**/
VOID NodeAppendChild(LayoutNode *Parent, LayoutNode *Child);

/**
  Unlinks Child from Parent's children (found by identity from the first
  child, rewound through previous links). When it was the first child, the
  first child becomes its previous sibling if any, else its next. Child's
  own links are left as they are and nothing is freed; a child that is not
  among the siblings is left alone.
**/
VOID NodeRemoveChild(LayoutNode *Parent, LayoutNode *Child);

/**
  Depth-first, pre-order search of Node's descendants (Node itself is not
  tested) for the first node with Id.

  @return The node; NULL when none has it or Node is NULL.
**/
LayoutNode *NodeFindById(LayoutNode *Node, UINT32 Id);

/**
  Pre-order search from Node itself for the node whose binding is Binding.

  @return The node; NULL when none has it or Node is NULL.
**/
LayoutNode *NodeFindByBinding(const NodeBinding *Binding, LayoutNode *Node);

/// Frees a list row's texts and their array and sets its count to 0 (NULL does nothing).
VOID RowRecordFreeTexts(ROW_RECORD_EX *Record);

/**
  Removes the rows whose local ids are listed from a template table that
  ends with a row of local id 0, moving the rows below up and clearing the
  freed last row. The scan goes on after a removal at the next index, so the
  row that moved into the removed row's place is not tested against the same
  id. *Count becomes the number of leading live rows plus the terminating one.

  @retval EFI_SUCCESS            The rows are removed; ids no row carries are ignored.
  @retval EFI_INVALID_PARAMETER  Rows or Count is NULL, or *Count is 0; nothing changed.
**/
EFI_STATUS NodeTemplateRemoveRows(NodeTemplate *Rows, UINT32 *Count, const UINT32 *LocalIds,
                                  UINT32 IdCount);

/**
  Frees what a front-end page's nodes own, children first: property lists,
  and bindings with their row records (except the list popup's copied
  engine binding, local id 21, and the password fields', kind 0x10141,
  which belong to others). Widget pointers are cleared; widgets and the
  nodes themselves are not freed. NULL does nothing.
**/
VOID FreeNodeTree(LayoutNode *Node);

/**
  A node made in code: zeroed, with a zeroed binding of Origin, Kind and
  Data, the widget type and id given and pending update 4.

  @return The node; NULL without pool (nothing is left allocated, Data is not freed).
**/
LayoutNode *NodeNewBound(UINT32 WidgetType, UINT32 Id, UINT32 Origin, UINT32 Kind, VOID *Data);
