/** @file
  Configuration-access callbacks: the engine tells the driver that owns an
  interactive question (CONTROL_INFO flag bit 5) about value changes, form
  open and close, retrieval and default loads through its
  EFI_HII_CONFIG_ACCESS_PROTOCOL Callback, writes back what the driver
  returns, and keeps the current-handle stack (engine/vars/Varstore.h) that the
  form-browser protocol consults while a driver is inside its callback.

  A driver may call back into the engine, or change its forms, from inside a
  callback; callbacks nest at most CURRENT_HANDLE_STACK_DEPTH deep.
**/
#pragma once

#include "engine/setupdata/SetupDataLayout.h"
#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/Protocol/HiiConfigAccess.h"
#include "platform/uefi/Uefi.h"

//
// ControlRunCallback run types (2, 3, 4 and the defaults are browser actions).
//
#define CALLBACK_RUN_VALUE_CHANGED 1
#define CALLBACK_RUN_RETRIEVE EFI_BROWSER_ACTION_RETRIEVE
#define CALLBACK_RUN_FORM_OPEN EFI_BROWSER_ACTION_FORM_OPEN
#define CALLBACK_RUN_FORM_CLOSE EFI_BROWSER_ACTION_FORM_CLOSE
#define CALLBACK_RUN_DEFAULT_STANDARD EFI_BROWSER_ACTION_DEFAULT_STANDARD
#define CALLBACK_RUN_DEFAULT_MANUFACTURING EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING

/// Set during a Callback call and while all controls are told an action.
extern BOOLEAN gBrowserCallbackAllowed;
/// Set by the front end's action-request handler when a driver's request
/// discarded the form's changes: the returned value is then not written back.
extern BOOLEAN gFormDiscarded;
/// The browser action of the Callback call under way (meaningful while gInDriverCallback).
extern EFI_BROWSER_ACTION gCallbackAction;
/// Entries of the ordered list being edited (set by the ordered-list class).
extern UINT16 gOrderedListEntryCount;

/**
  Calls the Callback of the driver that owns the package list.

  @retval EFI_ACCESS_DENIED  Callbacks already nest CURRENT_HANDLE_STACK_DEPTH deep.
  @return The HII database's or HandleProtocol's failure, the Callback's
          failure, the action-request handler's result, or the fix-up's.
**/
EFI_STATUS ConfigAccessCallback(EFI_HII_HANDLE Handle, UINT16 QuestionId, UINT8 Type,
                                EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION Action);

/**
  One CHANGED call (type UINT64) for a special control of the front end or
  the boot manager; the action request is ignored.

  @return The failures of ConfigAccessCallback, else the fix-up's result.
**/
EFI_STATUS ConfigAccessNotifyChanged(EFI_HII_HANDLE Handle, UINT16 QuestionId, UINT64 Value);

/**
  Tells the control's driver about RunType: CALLBACK_RUN_VALUE_CHANGED
  (CHANGING, then CHANGED when the driver accepted), RETRIEVE, FORM_OPEN,
  FORM_CLOSE or a default action. The driver sees the typed value while the
  cache still holds the previous one (CallbackKeepOldValue); the value it
  leaves is written back. Reserved is 0 (the callers' second argument).

  @retval EFI_SUCCESS            Told (or an engine-made control).
  @retval EFI_INVALID_PARAMETER  No control.
  @retval EFI_UNSUPPORTED        Another run type, or a question kind without callbacks.
  @retval EFI_OUT_OF_RESOURCES   No value buffer.
  @return The cache's read failure (before any call), or the driver's refusal.
**/
EFI_STATUS ControlRunCallback(const CONTROL_INFO *Control, UINT16 QuestionId, UINTN Reserved,
                              UINTN RunType);

/// CHANGING for a REF control, with its prompt string id as the value.
EFI_STATUS RefRunCallback(const CONTROL_INFO *Control, UINT16 QuestionId);

/// Keeps the cached value of an interactive control as the previous value (NULL: drops it).
VOID CallbackKeepOldValue(const CONTROL_INFO *Control);

/// Keeps storage-width bytes of Text typed into an interactive control (NULL: drops it).
VOID CallbackKeepNewValue(const CONTROL_INFO *Control, const CHAR16 *Text);

/**
  ControlRunCallback with RunType for every interactive control of every
  page that has a package list, with gBrowserCallbackAllowed set.

  @return EFI_SUCCESS; the calls' own results are the drivers' business.
**/
EFI_STATUS CallbackAllControls(UINTN RunType);
