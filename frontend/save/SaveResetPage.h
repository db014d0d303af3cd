/** @file
  The "Save & reset" page (the change list and its Ok) and the "Last
  modified" page (the stored BiosEventLog). The two share one layout: the
  Last modified page is the Save & reset page without its Ok button.
**/
#pragma once

#include "frontend/nodes/LayoutNode.h"

/// The Last modified page's root while it is built (the Save & reset one is gSaveResetDialog).
extern LayoutNode *gLastModifiedPage;

/// The texts of both pages' rows, in the order of their local ids.
enum : UINT32 {
  SAVE_RESET_ROW_ROOT = 0xA000,
  SAVE_RESET_ROW_TITLE = 0xA004,
  SAVE_RESET_ROW_LIST = 0xA007,
  SAVE_RESET_ROW_OK = 0xA008,
  SAVE_RESET_ROW_CANCEL = 0xA009,
};

/// Builds the Save & reset node tree into gSaveResetDialog (NULL without pool).
VOID SaveResetDialog(VOID);

/// Builds the Last modified node tree into gLastModifiedPage (NULL without pool).
VOID BuildLastModifiedPage(VOID);

/// Releases both pages' trees and what their lists hold.
VOID FreeSaveResetPages(VOID);

/**
  Frees any earlier Save & reset tree, builds a new one (its list runs the
  change list anew) and shows it with the focus on Ok. Without a tree the
  page that was current stays.
**/
VOID OpenSaveResetPage(VOID);

/**
  Frees any earlier Last modified tree, builds a new one (its list reads
  BiosEventLog) and shows it with no focus request.
**/
VOID OpenLastModifiedPage(VOID);

/**
  The fill callback of the Save & reset list: on request -1 rebuilds the
  change list and its pending log, one row a line, or the single "You have
  not made any changes to the BIOS settings." row. Other requests do nothing.
**/
VOID OnSaveResetList(IN NodeBinding *Binding, IN ROW_LIST_EVENT *Event);

/**
  The fill callback of the Last modified list: on request -1 one row per
  stored BiosEventLog string, the stamp first, or the single "no changes"
  row when there is no log. Other requests do nothing.
**/
VOID OnLastModifiedList(IN NodeBinding *Binding, IN ROW_LIST_EVENT *Event);

/**
  Ok of Save & reset: saves; a refused or failed save writes nothing else
  and shows the page before the dialog again (the engine has said why); a
  save that went through writes the log and the layout and ends setup with
  a reset.
**/
VOID OnSaveResetOk(IN NodeBinding *Binding, IN VOID *Data);
