/** @file
  The engine as the platform's forms browser: its Form Browser 2 interface,
  and the removal of another driver's interface so that the engine's is the
  one LocateProtocol finds.

  SendForm runs the graphical setup over the caller's form sets; the setup
  entry and the POST state it consults belong to layers above the engine,
  which it reaches through their services records (engine/Services.h).
**/
#pragma once

#include "platform/uefi/Protocol/ConsoleControl.h"
#include "platform/uefi/Protocol/FormBrowser2.h"

/// The interface the engine installs on its handle.
extern EFI_FORM_BROWSER2_PROTOCOL gFormBrowser2;

/**
  Takes the Form Browser 2 interface that LocateProtocol finds off the handle
  that carries it. Every failure is ignored: with no provider, or one that
  refuses the uninstall, nothing changes.
**/
VOID FormBrowserRemoveExisting(VOID);

/**
  Form Browser 2 SendForm: runs the graphical setup over the form sets of
  the given package lists (only those are loaded while it runs). FormId
  and ScreenDimensions are not used. A given ActionRequest is written, as
  the UEFI contract asks: EFI_BROWSER_ACTION_REQUEST_RESET when the setup
  ended wanting a reset, else EFI_BROWSER_ACTION_REQUEST_NONE. The setup
  runs at TPL_APPLICATION; the caller's level is restored on return. Queued
  HII notices are dropped unapplied when it returns.

  @retval EFI_SUCCESS            Setup ran and was left.
  @retval EFI_UNSUPPORTED        Setup (or an earlier SendForm) is showing, a
                                 text-mode browser runs, or no setup entry is known.
  @retval EFI_INVALID_PARAMETER  Handles is NULL or HandleCount is 0.
  @retval EFI_NOT_FOUND          No handle carries a forms package.
  @retval EFI_OUT_OF_RESOURCES   No memory for the handle list.
  @return The setup's own result.
**/
EFI_STATUS EFIAPI FormBrowserSendForm(IN CONST EFI_FORM_BROWSER2_PROTOCOL *This,
                                      IN EFI_HII_HANDLE *Handles, IN UINTN HandleCount,
                                      IN EFI_GUID *FormSetGuid OPTIONAL,
                                      IN EFI_FORM_ID FormId OPTIONAL,
                                      IN CONST EFI_SCREEN_DESCRIPTOR *ScreenDimensions OPTIONAL,
                                      OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest OPTIONAL);

/**
  Form Browser 2 BrowserCallback: reads or changes the engine's pending
  (cached) copy of a buffer varstore, from inside a driver's Callback.

  @retval EFI_SUCCESS            Done; also when the current variable index lies
                                 outside the table or the variable has no cached copy.
  @retval EFI_UNSUPPORTED        No driver callback runs, or a name/value varstore.
  @retval EFI_INVALID_PARAMETER  ResultsDataSize is NULL; ResultsData is NULL with
                                 a non-zero size; the current variable is a plain
                                 UEFI variable; a configuration string that does not
                                 decode or reaches past the variable (nothing written).
  @retval EFI_NOT_FOUND          No variable of that GUID and name (or a NULL name),
                                 or no HII Config Routing.
  @retval EFI_BUFFER_TOO_SMALL   *ResultsDataSize is the size needed.
  @retval EFI_OUT_OF_RESOURCES   No memory.
  @return BlockToConfig's or the cache's failure.
**/
EFI_STATUS EFIAPI FormBrowserCallback(IN CONST EFI_FORM_BROWSER2_PROTOCOL *This,
                                      IN OUT UINTN *ResultsDataSize, IN OUT EFI_STRING ResultsData,
                                      IN BOOLEAN RetrieveData,
                                      IN CONST EFI_GUID *VariableGuid OPTIONAL,
                                      IN CONST CHAR16 *VariableName OPTIONAL);

/**
  The configuration of a cached variable: its header, then "&OFFSET=0&WIDTH="
  with its size, through BlockToConfig; *Results is what follows the header.

  @param[out] Results  New pool (free with FreeAndNull).

  @retval EFI_SUCCESS            *Results is set.
  @retval EFI_UNSUPPORTED        A name/value varstore.
  @retval EFI_NOT_FOUND          No HII Config Routing.
  @retval EFI_OUT_OF_RESOURCES   No memory.
  @return BlockToConfig's failure.
**/
EFI_STATUS BrowserExtractFromCache(UINTN VariableIndex, const UINT8 *Cached, UINTN CachedSize,
                                   const CHAR16 *Header, CHAR16 **Results);

/**
  Decodes every OFFSET/WIDTH/VALUE block of a configuration string (numbers
  and values in number order) into Buffer. Blocks are checked before any is
  written.

  @retval EFI_SUCCESS            Written.
  @retval EFI_INVALID_PARAMETER  NULL arguments, no block, digits that do not
                                 decode, or a block past BufferSize; Buffer unchanged.
  @retval EFI_OUT_OF_RESOURCES   No memory; Buffer unchanged.
**/
EFI_STATUS BrowserRouteToCache(UINT8 *Buffer, UINTN BufferSize, const CHAR16 *Configuration);
