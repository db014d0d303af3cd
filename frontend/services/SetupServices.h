/** @file
  The setup-services protocol (VELK_SETUP_SERVICES_PROTOCOL) that the front
  end installs when setup becomes ready, and the lookup the board and fan
  code share.

  The pages behind the input box and the overclocking-profile page belong to
  other parts of the front end; they plug in through SETUP_SERVICES_UI.
**/
#pragma once

#include "platform/uefi/Protocol/SetupServices.h"

/// The popups and pages the protocol opens, filled by the parts that build them.
typedef struct {
  /// The one-line edit box; the entry goes into Buffer.
  VOID(*InputBox)
  (EFI_HII_HANDLE Handle, UINT16 TitleId, UINT16 PromptId, CHAR16 *Buffer, UINTN BufferChars);
  /// The overclocking-profile page with its USB check; returns when it is left.
  EFI_STATUS (*LaunchOcProfilePage)(VOID *ProfileCallback);
  /// The flags word the edit box sets while it reports a finished entry.
  UINT32 (*EditConfirmFlags)(VOID);
} SETUP_SERVICES_UI;

/// The table InstallSetupServices installs.
extern VELK_SETUP_SERVICES_PROTOCOL gSetupServices;

/**
  Hands the protocol its popups and pages (NULL: none yet). The record must
  live as long as the driver.
**/
VOID SetupServicesSetUi(const SETUP_SERVICES_UI *Ui);

/**
  The setup-services interface the board and fan code share, located on the
  first call that finds it and kept.

  @return The interface, or NULL while none is installed.
**/
VELK_SETUP_SERVICES_PROTOCOL *SetupServicesLocate(VOID);

/**
  Looks a variable up through the located setup services.

  @param[out] Buffer  The live cache buffer of the variable.
  @param[out] Size    Its size in bytes.

  @retval EFI_SUCCESS    Found; the outputs are set.
  @retval EFI_NOT_FOUND  No setup services, or no such variable; the outputs are untouched.
**/
EFI_STATUS SetupServicesFindVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT8 **Buffer,
                                     UINTN *Size);

/**
  The first variable-table entry, in index order, whose name (exact) and
  vendor GUID match.

  @retval EFI_SUCCESS    *Index is set.
  @retval EFI_NOT_FOUND  No such entry (or it lies past the variable cache); *Index untouched.
**/
EFI_STATUS VarTableFindByName(const CHAR16 *Name, const EFI_GUID *Guid, UINTN *Index);

/**
  Writes the engine's live variable cache and variable table into Tables.

  @retval EFI_SUCCESS            Written.
  @retval EFI_INVALID_PARAMETER  Tables is NULL.
**/
EFI_STATUS EFIAPI SetupSvcGetTables(OUT SETUP_SVC_TABLES *Tables);

/**
  Finds the first variable of the engine's table, in index order, whose
  name (exact) and vendor GUID match, and hands out its live buffer in the
  variable cache. This is the cache itself, by design: drivers are trusted,
  writes through it change the cached value at once without marking it
  changed or running a hook, and reach NVRAM only with a later save. The
  buffer is good until the engine rebuilds its cache.

  @retval EFI_SUCCESS            *Buffer and *Size are set.
  @retval EFI_NOT_FOUND          No such variable, or it has no cached value; outputs untouched.
  @retval EFI_INVALID_PARAMETER  An argument is NULL.
**/
EFI_STATUS EFIAPI FindVariableByName(IN const CHAR16 *Name, IN const EFI_GUID *VendorGuid,
                                     OUT VOID **Buffer, OUT UINTN *Size);

/**
  Shows a message box through the post manager's ShowMessageBox (the
  graphical one while setup runs) with title and message read from the
  request's package list.

  @return The chosen button, or SETUP_SVC_MESSAGE_BOX_FAILED when no box could be shown.
**/
UINT8 EFIAPI SetupSvcMessageBox(IN const SETUP_SVC_TEXT_REQUEST *Request, IN UINT8 BoxType);

/**
  The edit box's report flags.

  @return The flags word; 0 while no edit box is there.
**/
UINT32 EFIAPI SetupSvcGetEditConfirmFlags(VOID);

/**
  The one-line edit box; without a handle the front end's own title and
  prompt. The entry is written into Buffer (left as it is while no edit box
  is there).
**/
VOID EFIAPI SetupSvcInputBox(IN EFI_HII_HANDLE Handle, IN UINT16 TitleId, IN UINT16 PromptId,
                             IN OUT CHAR16 *Buffer, IN UINTN BufferChars);

/**
  The overclocking-profile page.

  @retval EFI_SUCCESS      The page was shown and left.
  @retval EFI_LOAD_ERROR   No USB volume (the user was told).
  @retval EFI_UNSUPPORTED  The page is not part of this front end yet.
**/
EFI_STATUS EFIAPI LaunchOcProfilePage(IN VOID *ProfileCallback);

/**
  HOOK_SETUP_READY: installs gSetupServices on the driver's image handle
  and announces it (a NULL interface installed and at once uninstalled
  under the ready group). A second call finds it installed and does nothing.

  @retval EFI_SUCCESS  Installed and announced, or installed before.
  @return InstallProtocolInterface's failure (nothing announced).
**/
EFI_STATUS EFIAPI InstallSetupServices(VOID);
