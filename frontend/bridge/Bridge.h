/** @file
  The engine bridge: what the control events of node-bound widgets do. A new
  value of an engine question goes into the variable cache and through its
  driver's callbacks, a submenu opens its page, special controls boot or run
  commands, front-end rows run their handlers or fill their page's fields,
  Esc leaves popups and forms, the page tick refreshes what must be
  refreshed, and keys no control took become hot keys. It also carries out
  the action requests drivers return from their callbacks.

  OnNodeControlEvent (frontend/page/NodeEvents.h) is the one entry the
  widget factory installs; it dispatches to the roads declared here.
**/
#pragma once

#include "engine/setupdata/SetupDataLayout.h"
#include "frontend/nodes/LayoutNode.h"
#include "platform/uefi/Uefi.h"

/// 1 while ticks may refresh the page: a picker's open editor clears it (tick data 3001), its
/// closing sets it again (3002). Pages that slide or combo boxes that are open clear the other
/// flag, gTimedRefreshEnabled; a tick refreshes only when both allow.
extern UINT8 gRefreshAllowed;
/// Set around the state refresh that follows a plain value change (timed refreshes wait).
extern UINT8 gInValueChange;

/// The data of a tick event from a picker: its editor opened or closed.
enum : UINT32 {
  TICK_DATA_EDITOR_OPENED = 3001,
  TICK_DATA_EDITOR_CLOSED = 3002,
};

/// Binding kinds the bridge treats by number.
enum : UINT32 {
  BRIDGE_KIND_FORM = 0x10014,             ///< a form of Advanced Mode
  BRIDGE_KIND_MONITOR = 0x10019,          ///< the hardware-monitor panel (and ZO Mode's)
  BRIDGE_KIND_ZO_MONITOR = 0x1001A,       ///< ZO Mode's second monitor panel
  BRIDGE_KIND_EDIT_BOX_FIELD = 0x1001F,   ///< the edit-box popup's field
  BRIDGE_KIND_DATE_YEAR = 0x10020,        ///< date and time popup: year ... second
  BRIDGE_KIND_DATE_SECOND = 0x10025,      ///< the last date and time field
  BRIDGE_KIND_ROW_VALUE = 0x10027,        ///< a list row's value events
  BRIDGE_KIND_SLIDER_VALUE = 0x10028,     ///< a slider row's value events
  BRIDGE_KIND_LIST_CANCEL = 0x10029,      ///< a list whose Esc is its "left" event
  BRIDGE_KIND_START_ITEM_ORDER = 0x10031, ///< the start page's item order
  BRIDGE_KIND_NET_ACCOUNT = 0x10039,      ///< the network page's first text
  BRIDGE_KIND_NET_PASSWORD = 0x1003A,     ///< and its second (a password)
  BRIDGE_KIND_NET_OCTET_FIRST = 0x1003B,  ///< the sixteen address octets ...
  BRIDGE_KIND_NET_OCTET_LAST = 0x1004A,
  BRIDGE_KIND_BOOT_ORDER_PAGE = 0x10050, ///< the Boot Order page's root
  BRIDGE_KIND_BOOT_ORDER_LIST = 0x10053, ///< the Boot Order page's list
  BRIDGE_KIND_BBS_MENU_PAGE = 0x10071,   ///< the BBS Menu page's root
  BRIDGE_KIND_BBS_MENU_ITEM = 0x10073,   ///< one BBS Menu entry
  BRIDGE_KIND_COMBO_VALUE = 0x41002,     ///< a front-end value record with a change handler
  BRIDGE_KIND_SWITCH_VALUE = 0x41003,    ///< a front-end byte value record
  BRIDGE_KIND_SLIDER_RECORD = 0x41004,   ///< likewise, for a slider
};

/// What the bridge reads of the record of a MyPinboard item (kind 0x41001).
struct PIN_ITEM_RECORD {
  UINT64 TextId;
  CONTROL_INFO *Control;
  NODE_LIST_HANDLER Handler;
  UINT8 Reserved;
};

/// The head of a front-end value record (kinds 0x41002-0x41004); the page's own fields follow.
struct FRONTEND_VALUE_RECORD {
  UINT16 Value;
  NODE_ROW_HANDLER Handler;
};

/**
  The record of a front-end combo (kind 0x41002): its value head, then its
  choices. With a title id of 0 and no id list the title and the choices are
  the inline texts; otherwise they are strings of the driver's own package
  list (id 0xFFFF: no text).
**/
struct COMBO_VALUE_RECORD {
  FRONTEND_VALUE_RECORD Head;
  UINT8 OptionCount;
  UINT16 TitleId;
  const UINT16 *IdList;          ///< OptionCount string ids, or NULL
  const CHAR16 *Title;           ///< the inline title, or NULL
  const CHAR16 *const *TextList; ///< OptionCount inline texts (NULL entries allowed), or NULL
};

/// Characters of each of the network page's two text buffers, terminator included.
#define NET_PAGE_TEXT_CHARS 256
/// The network page's address octets: IP address, subnet mask, gateway, DNS server.
#define NET_PAGE_OCTET_COUNT 16

/// The network page's fields the bridge fills when its fields commit.
struct NET_PAGE_FIELDS {
  CHAR16 *Account;  ///< NET_PAGE_TEXT_CHARS characters, or NULL
  CHAR16 *Password; ///< NET_PAGE_TEXT_CHARS characters, or NULL; a secret
  UINT16 Octets[NET_PAGE_OCTET_COUNT];
};

/**
  The highest value of one of the network page's address octets: 223 for the
  first octet of the address, the gateway and the DNS server, else 255.

  @param[in] Kind  An octet's kind, BRIDGE_KIND_NET_OCTET_FIRST to _LAST.

  @return The limit.
**/
UINT16 NetOctetLimit(IN UINT32 Kind);

/// The network page's fields while that page is open; NULL leaves its commits unstored.
extern NET_PAGE_FIELDS *gNetPageFields;

/**
  The date and time popup's record while it is open: the fields of kinds
  0x10020-0x10025 store into it. NULL while there is none.
**/
extern EFI_TIME *gDateTimeFields;

/**
  Stores a committed date and time field into Time with its limits: year
  1998-2097, month 1-12 (the day then lowered to the month's length), day
  1 to the month's length, hour above 23 and minute or second above 59
  become 0.

  @retval EFI_SUCCESS            Stored.
  @retval EFI_INVALID_PARAMETER  Time is NULL or Kind is not a date and time field; Time
                                 is unchanged.
**/
EFI_STATUS DateTimeStoreField(IN OUT EFI_TIME *Time, IN UINT32 Kind, IN UINT16 Value);

/**
  The pending order the Boot Order page's list commits into (kind 0x10053),
  allocated zeroed on first use with Size bytes; the Boot Order page sizes it.

  @param[in]  Size   Its size in bytes when it must be allocated.
  @param[out] Bytes  Its size in bytes.

  @return The buffer; NULL without pool or for a Size of 0 before the first use.
**/
UINT8 *BridgeBootOrderBuffer(IN UINTN Size, OUT UINTN *Bytes);

/**
  The item order the start page's list commits into (kind 0x10031), two
  bytes per item, allocated zeroed on first use.

  @param[in]  Items  Items of the start page, when it must be allocated.
  @param[out] Bytes  Its size in bytes.

  @return The buffer; NULL without pool or for 0 items before the first use.
**/
UINT8 *BridgeStartItemOrderBuffer(IN UINTN Items, OUT UINTN *Bytes);

/// Frees the two order buffers (setup's end).
VOID BridgeFreeOrderBuffers(VOID);

/**
  Event 9 on an engine binding: carries the new value of its control into
  the engine (by the control's type) and refreshes the page.

  @retval EFI_SUCCESS            Carried out (or nothing to do).
  @retval EFI_INVALID_PARAMETER  The binding has no control.
  @return The cache write's, the callback's or the runtime service's failure (the node was
          marked for a text refresh).
**/
EFI_STATUS BridgeEngineActivated(IN NodeBinding *Binding, IN VOID *Data);

/**
  Event 9 on a front-end row: its handler, or the page field its kind fills.
**/
VOID BridgeFrontEndActivated(IN NodeBinding *Binding, IN VOID *Data);

/// Event 13: leaves the popup, form or page the binding belongs to.
VOID BridgeEscape(IN NodeBinding *Binding, IN VOID *Data);

/// Event 23: the one-second tick, or a picker's editor opening or closing (Data).
VOID BridgeTick(IN NodeBinding *Binding, IN VOID *Data);

/**
  Events 3 and 26-32: row notifications, list and slider values, the return
  focus (also without a binding), date and time field edits and the move
  from a label to its value.
**/
VOID BridgeRowEvent(IN NodeBinding *Binding OPTIONAL, IN UINT32 Code, IN VOID *Data);

/**
  Any other event: a key. A password control takes printable characters
  and the erase event, every other character becomes 0x2000 (refused);
  some rows take keys themselves; the rest go to the hot keys (F12 always,
  also while a popup runs). Without a binding only the hot keys are tried.
**/
VOID BridgeKey(IN NodeBinding *Binding OPTIONAL, IN UINT32 Code, IN VOID *Data);

/**
  Whether a key no control took goes to the hot keys: F12 (screen capture)
  always, every other key only while no popup runs its modal loop.

  @return TRUE when it goes to OnSetupHotkey.
**/
BOOLEAN KeyReachesHotkeys(IN UINT16 ScanCode, IN BOOLEAN ModalRunning);

/**
  The special handling of an activated submenu: boots, exit-page commands,
  driver notifications, legacy groups, disk security states and driver
  health, by the control's special record.

  @return TRUE when the activation was fully handled (the caller shows no page).
**/
BOOLEAN HandleSpecialPageControl(IN CONST CONTROL_INFO *Control, IN NodeBinding *Binding);

/// What ShowSubformPage reads of a page record.
struct SUBFORM_RECORD {
  UINT16 PageIndex;
  UINT16 FormId;
};

/// Id of a main page's node whose children are its menu entries.
#define SUBFORM_LIST_NODE_ID 0x1003

/**
  Shows Page as the main page again with its rows re-evaluated and rebuilt;
  the entry of its list node (id 0x1003) whose record begins with Record's
  form id gets the focus. NULL does nothing.

  @param[in] Page    The page node.
  @param[in] Record  The page index to make current and the form id to focus.
**/
VOID ShowSubformPage(IN LayoutNode *Page, IN CONST SUBFORM_RECORD *Record);

/**
  After a change: a new language marks the boot pages; otherwise the rows
  of the current form (or the main page's) are re-evaluated. The main
  page's pending updates are then applied.

  @param[in] Control  Not read.
**/
VOID RefreshCurrentPageStates(IN VOID *Control);

/**
  Carries out a driver's browser action request: 1 asks "Reset Without
  Saving", 2 "Save & Exit Setup", 3 "Exit Without Saving"; 4 and 6 save the
  current page's changes, 5 and 7 discard them, without leaving the page.
  The engine's visited pages are then forgotten.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS ApplyBrowserActionRequest(IN UINT64 ActionRequest);
