/** @file
  Engine pages as node trees. The setup engine owns the pages and controls
  parsed from the platform's form sets; the front end shows them as
  LayoutNode trees whose bindings point straight at the engine's PAGE_INFO
  and CONTROL_INFO records (origin 0x1000). This part fixes how a control
  becomes nodes, expands the engine's template ("special") controls into
  one row per item, keeps the trees pointing at the right records when the
  engine rebuilds its tables, re-evaluates row states after a change and
  runs the periodic refresh of controls that ask for it.
**/
#pragma once

#include "engine/setupdata/SetupDataLayout.h"
#include "frontend/nodes/LayoutNode.h"

/// Engine binding kinds of pages, forms and rows.
enum : UINT32 {
  BINDING_KIND_FORM_PAGE = 0x10010,   ///< a form page (data: its PAGE_INFO)
  BINDING_KIND_FORM_LIST = 0x10011,   ///< the form node of a page (data: its PAGE_INFO)
  BINDING_KIND_CONTROL_ROW = 0x10012, ///< a control row (data: its CONTROL_INFO)
};

/// Node ids the mirroring reads.
enum : UINT32 {
  NODE_ID_FORM_HEADER = 0x10011, ///< the parent-link row that heads a sub-form's list
};

/// An engine row's record form when it owns its control (an expanded item's copy).
enum : UINT8 { ENGINE_RECORD_OWN_COPY = 2 };

/// NodeExpandOptions' modes.
enum : UINT8 {
  EXPAND_REPOINT = 0, ///< re-point the rows that follow the node
  EXPAND_APPEND = 1,  ///< append new rows under the node
};

/// Byte 9 of SIBoardItemControl, read on every entry of the setup pages.
extern UINT8 gBoardItemFlag;
/// Set by RebuildPageNodes when it replaced rows.
extern UINT8 gPageRebuilt;
/// Set when a change wrote a new language; the page refresh and the loop consume it.
extern UINT8 gLanguageChanged;
/// Set while a form that holds a boot- or driver-option delete list is rebuilt.
extern UINT8 gSpecialVariable;
// gInValueChange, set by the bridge while it writes a value, holds timed refreshes of memory items.
#include "frontend/bridge/Bridge.h"

/**
  Gives Node the value kind, edit kind, widget type, style key and flags
  of an engine control of Control's type (a one-of also gets its option
  list). Other types leave the node untouched.
**/
VOID NodeSetControlKinds(LayoutNode *Node, CONTROL_INFO *Control);

/**
  Appends to Parent the row an expanded item shows: a row node (kind
  0x10012), its label and, unless it is a subtitle or a submenu, its value.
  The row owns Control from then on (FreeEngineNodeTree frees it).

  @retval EFI_SUCCESS           Appended.
  @retval EFI_OUT_OF_RESOURCES  No pool; nothing is appended.
**/
EFI_STATUS NodeAddControlParts(LayoutNode *Parent, CONTROL_INFO *Control);

/**
  Expands a template special control into one copy per item of its count
  variable; Special is the GUID_TABLE record the control's condition names.
  Mode EXPAND_APPEND appends rows under *Node; EXPAND_REPOINT points the
  rows from *Node on at the new copies and moves *Node over them.

  @retval EFI_SUCCESS            Expanded (an item without pool is skipped).
  @retval EFI_INVALID_PARAMETER  A NULL argument.
**/
EFI_STATUS NodeExpandOptions(LayoutNode **Node, CONTROL_INFO *Control, GUID_INFO *Special,
                             UINT8 Mode);

/**
  Gives one submenu item copy its prompt for its item number by the
  special kind of its record; other copies are left alone.
**/
VOID NodeSetSpecialPrompt(LayoutNode *Node, CONTROL_INFO *Copy, UINT8 Mode);

/// The engine rebuilt its page tables: every form page takes its new records again.
VOID RebindPageNodes(VOID);

/**
  Re-expands the template special controls of one form page (the number of
  items may have changed); sets gPageRebuilt and gives the page pending
  update 8 when rows were replaced. NULL arguments do nothing.
**/
VOID RebuildPageNodes(LayoutNode *PageNode, PAGE_INFO *Page);

/**
  The first used page of the main setup form set with FormId.

  @retval EFI_SUCCESS            *Page is set.
  @retval EFI_NOT_FOUND          No such page; *Page is NULL.
  @retval EFI_INVALID_PARAMETER  Page is NULL.
**/
EFI_STATUS FindPageByFormId(UINT16 FormId, PAGE_INFO **Page);

/// A form of a form set: {form id, form-set GUID}.
struct FORM_KEY {
  UINT64 FormId;
  EFI_GUID FormSetGuid;
};

/**
  The first used page with the key's form id whose form set is the key's
  GUID; a page without a form-set GUID matches any.

  @retval EFI_SUCCESS            *Page is set.
  @retval EFI_NOT_FOUND          No such page; *Page is NULL.
  @retval EFI_INVALID_PARAMETER  A NULL argument.
**/
EFI_STATUS FindPageByGuidAndFormId(const FORM_KEY *Key, PAGE_INFO **Page);

/**
  The form node (kind 0x10011) of Node: Node itself, or depth first the
  first one among its descendants that has no widget yet or whose element
  is visible. NULL when none.
**/
LayoutNode *NodeFindForm(LayoutNode *Node);

/**
  Re-evaluates a control row (kind 0x10012): the row's and its children's
  states, and the display values of its value children (and of its label
  children with WithLabels); what changed gets a pending update.
**/
VOID NodeReevaluateRowStates(LayoutNode *Row, UINT8 WithLabels);

/// Re-evaluates every row of a form page (or form node), labels included.
VOID FormReevaluateRowStates(LayoutNode *Node);

/**
  Counts the refresh countdowns of Node's subtree down and refreshes the
  controls whose countdown ran out. *Changed (optional) becomes 1 when a
  control was refreshed.
**/
VOID RefreshTimedControls(LayoutNode *Node, UINT8 *Changed);

/// Frees an engine node tree: children first, page bindings, property lists, the nodes.
VOID FreeEngineNodeTree(LayoutNode *Node);

/// Makes Advanced Mode the front end the engine tells about pages that come and go.
VOID InstallPageMirrorNotify(VOID);
/// Gives the engine's page notices back to whoever had them before.
VOID RemovePageMirrorNotify(VOID);
