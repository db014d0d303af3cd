/** @file
  MyPinboard: the user's pinned setup questions. The MyPinboard page lists
  the top-level setup pages, the setup tree map of the chosen page (its
  questions, submenus expandable) and the pinned list; the MyPinboard menu
  item of Advanced Mode shows the pinned questions as live, editable rows.

  The pins persist in the variable MyPin: 6-byte records {key A, key B,
  form id}, no header. CheckPinDelAll (1 byte) is 1 after "Delete All" and
  decides at the next entry whether the board's default pins come back.
**/
#pragma once

#include "engine/setupdata/SetupDataLayout.h"
#include "frontend/bridge/Bridge.h"
#include "frontend/nodes/LayoutNode.h"
#include "frontend/nodes/StyleTable.h"

/// One stored pin: a question of the main setup form set.
struct MY_PIN_RECORD {
  UINT16 KeyA;   ///< the question's position key A (its question id)
  UINT16 KeyB;   ///< its position key B (its prompt string id)
  UINT16 FormId; ///< the form of the page that holds it
};
static_assert(sizeof(MY_PIN_RECORD) == 6, "MyPin stores 6-byte records");

/// Records the list holds beyond the loaded ones before it grows.
#define MY_PIN_SPARE_RECORDS 100

/// gPinListState: how the first look at MyPin went.
enum : UINT8 {
  PIN_LIST_NOT_LOOKED = 0,
  PIN_LIST_CREATED_EMPTY = 1, ///< MyPin did not exist: the defaults fill a new list
  PIN_LIST_STORED = 2,        ///< MyPin exists: the user's list wins over the defaults
};

/// The vendor GUID of MyPin and CheckPinDelAll (BiosEventLog's).
extern EFI_GUID gMyPinVariableGuid;

/// The pins, their number and how many the buffer holds; NULL until first loaded.
extern MY_PIN_RECORD *gPinList;
extern UINT32 gPinCount;
extern UINT32 gPinCapacity;
extern UINT8 gPinListState;
/// Set whenever the list changes or is loaded: the MyPinboard tab rebuilds its rows.
extern UINT8 gPinsChanged;
/// Set while "Recover Default" rebuilds the default pins over a stored list.
extern UINT8 gPinForceDefaults;
/// The expand/collapse toggle of the tree map: 0 (collapsed) at first.
extern UINT8 gTreeExpanded;

/// The MyPinboard page's node ids (style keys) the code finds.
enum : UINT32 {
  PINBOARD_ID_ROOT = 38912,
  PINBOARD_ID_PAGE_LIST = 38919,
  PINBOARD_ID_PAGE_BUTTON = 38920,
  PINBOARD_ID_TREE_AREA = 38921,
  PINBOARD_ID_TREE_PAGE = 38922,
  PINBOARD_ID_PINNED_AREA = 38923,
  PINBOARD_ID_PINNED_LIST = 38924,
  PINBOARD_ID_PINNED_ROW = 38925,
  PINBOARD_ID_TOOLBAR = 38926,
  PINBOARD_ID_EXPAND_TOGGLE = 38930,
  PINBOARD_ID_EXPAND_LABEL = 38931,
  PINBOARD_ID_HELP = 38938,
  PINBOARD_ID_SUBMENU_ITEM = 38942,
  PINBOARD_ID_TREE_ITEM = 38943,
};

/// Binding kinds of the page's template rows.
enum : UINT32 {
  PINBOARD_KIND_TEXT = 0x10013,
  PINBOARD_KIND_BUTTON = 0x10015,
  PINBOARD_KIND_ROOT = 0x1001C,
};

/// The first u32 of a tree item's or pinned row's event data.
enum : UINT32 {
  PIN_EVENT_ACTIVATE = 0, ///< a tree item pins its question; a pinned row removes its pin
  PIN_EVENT_SHOW = 3,     ///< a tree item shows its help; a pinned row jumps to its question
};

/// The page's template and style table.
#define PINBOARD_TEMPLATE_ROWS 23
extern const NodeTemplate gPinboardTemplate[PINBOARD_TEMPLATE_ROWS];
extern const StyleEntry gPinboardStyles[];

/// The image package of the tree map's expand toggle (images 522-527).
extern const EFI_GUID gTreeToggleImagePackageGuid;

/**
  The position keys that name Control in a pin: key A is its question id,
  key B its prompt string id. Together with its page's form id they find
  the question again after its form set was parsed anew.
**/
VOID PinKeysOf(IN CONST CONTROL_INFO *Control, OUT UINT16 *KeyA, OUT UINT16 *KeyB);

/// The used page with PageIndex; NULL when none.
PAGE_INFO *PinPageOfIndex(IN UINT16 PageIndex);

/**
  The question a pin names: the first control of the record's page (found
  by form id in the main setup form set) with the record's keys.

  @return The control; NULL when the form or the question no longer exists.
**/
CONTROL_INFO *FindPinnedControl(IN CONST MY_PIN_RECORD *Record);

/**
  Reads MyPin into a new list of its records plus room for
  MY_PIN_SPARE_RECORDS more; bytes past the last whole record are left out.
  Without a readable MyPin the list starts empty. A list that exists is kept.

  @retval EFI_SUCCESS           The list exists.
  @retval EFI_OUT_OF_RESOURCES  No pool for the list; gPinList stays NULL.
**/
EFI_STATUS LoadPinRecords(VOID);

/// Frees the list (the driver's end); the state starts over.
VOID FreePinRecords(VOID);

/**
  Appends a pin unless the same question is already stored. A full list
  grows by MY_PIN_SPARE_RECORDS records first; the records stay in the
  order they were added.

  @retval EFI_SUCCESS           Appended; gPinsChanged is set.
  @retval EFI_ALREADY_STARTED   The question was already pinned; nothing changed.
  @retval EFI_NOT_READY         The list was never loaded.
  @retval EFI_OUT_OF_RESOURCES  The list is full and cannot grow; nothing changed.
**/
EFI_STATUS AppendPinRecord(IN CONST MY_PIN_RECORD *Record);

/**
  Removes the pin of the question with the keys and form id; the following
  records move up one place.

  @return TRUE when a record was removed (gPinsChanged is set).
**/
BOOLEAN RemovePinRecord(IN UINT16 KeyA, IN UINT16 KeyB, IN UINT16 FormId);

/**
  Writes MyPin with every record (6 bytes each, attributes 7); an empty
  list deletes the variable. Nothing happens when the list was never loaded.

  @return The SetVariable status; EFI_SUCCESS when there is no list.
**/
EFI_STATUS SaveMyPinList(VOID);

/// Writes CheckPinDelAll (attributes 3) at once; the status is not examined.
VOID WriteCheckPinDelAll(IN UINT8 Value);

/**
  Whether the default pins are rebuilt at this entry: CheckPinDelAll is
  absent, unreadable or 0.
**/
BOOLEAN PinDefaultsWanted(VOID);

/**
  Adds the board's default pins: each question of the main pages whose
  form id and prompt id are a row of the default table. A stored MyPin
  wins (nothing is added) unless gPinForceDefaults is set; without one the
  list is created empty first.
**/
VOID RebuildMyPinList(VOID);

/**
  Loads the pins once (LoadPinRecords) and builds the MyPinboard page: the
  page buttons, the tree map of the start form and the pinned rows.
**/
VOID LoadMyPinList(VOID);

/// Releases the MyPinboard page (widgets, bindings, nodes); the pins are kept.
VOID ReleaseMyPinboardPage(VOID);

/// Shows the MyPinboard page with the tree map of the start form (F3, "MyPinboard(F3)").
VOID OpenMyPinboard(VOID);

/**
  Shows the tree map of FormId: every other tree page is hidden, the page
  is built when it has no tree yet, made visible, raised and its first
  item focused. An unknown form does nothing.
**/
VOID ShowTreeMapPage(IN UINT16 FormId);

/**
  Pins the question of a tree item's binding (record of kind 0x41001) and
  appends its pinned row; CheckPinDelAll becomes 0.
**/
VOID AddMyPin(IN NodeBinding *Binding);

/**
  Removes the pin of a tree item's or pinned row's question.

  @return TRUE when a record was removed.
**/
BOOLEAN RemoveMyPinRecord(IN NodeBinding *Binding);

/**
  Appends to FormList one form-page row per pinned question that exists
  and is not suppressed, built as Advanced Mode's form pages build them.
**/
VOID BuildMyPinControls(IN LayoutNode *FormList);

/// Row handlers and callbacks of the page.
VOID OnTreeMapPageButton(NodeBinding *Binding, VOID *Data);
VOID OnTreeItemEvent(NodeBinding *Binding, ROW_LIST_EVENT *Event);
VOID OnPinnedItemEvent(NodeBinding *Binding, ROW_LIST_EVENT *Event);
VOID OnExpandAll(NodeBinding *Binding, VOID *Data);
VOID OnTreeScrollUp(NodeBinding *Binding, VOID *Data);
VOID OnTreeScrollDown(NodeBinding *Binding, VOID *Data);
VOID OnRecoverDefault(NodeBinding *Binding, VOID *Data);
VOID DeleteAllMyPins(NodeBinding *Binding, VOID *Data);
VOID OnMyPinboardExit(NodeBinding *Binding, VOID *Data);
