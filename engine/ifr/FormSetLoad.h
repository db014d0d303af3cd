/** @file
  Loading the platform's form sets into the engine's tables: every package
  list of the HII database that carries forms gets a form-set row; built-in
  pages of the setup data whose forms are unchanged are copied, every other
  form set is parsed from its IFR (engine/ifr/Ifr.h).

  The setup data's own records are never written: the loader builds the
  engine's copies, so a second load starts from the same seed.
**/
#pragma once

#include "engine/setupdata/SetupDataLayout.h"
#include "engine/setupdata/Tables.h"
#include "platform/uefi/Uefi.h"

// clang-format off
/// Vendor GUID of the DynamicPageCount variable.
#define ORN_DYNAMIC_PAGE_COUNT_GUID \
  {0xB63BF800, 0xF267, 0x4F55, {0x92, 0x17, 0xE9, 0x7F, 0xB3, 0xB6, 0x98, 0x46}}
// clang-format on

/// A row of the loader's built-in page tables (Tables A, B and C).
typedef struct {
  EFI_GUID FormSetGuid;
  UINT16 FormId;
  UINT8 Reserved[6];
  UINT64 HiiHandle; // 0 = any
} FORM_PAGE_ROW;

static_assert(sizeof(FORM_PAGE_ROW) == 32, "page row");

/// Form sets parsed from IFR by the last load (the value of DynamicPageCount).
extern UINT64 gDynamicPageCount;

//
// Set by SendForm while it runs: the loader then loads only these handles,
// and the parser marks pages of other form sets as unlisted root pages.
//
extern EFI_HII_HANDLE *gSendFormHandles; ///< NULL outside SendForm
extern UINTN gSendFormHandleCount;
extern EFI_GUID *gSendFormFormSetGuid; ///< the FormSetGuid SendForm was given, or NULL

/**
  Whether SendForm's caller handed Handle over itself (and not only linked
  to its forms from the form sets it handed over).

  @retval TRUE   SendForm runs and Handle is in its handle list.
  @retval FALSE  Otherwise.
**/
BOOLEAN FormSetHandedOver(EFI_HII_HANDLE Handle);

//
// The boot-flow page list the tab bar reads (built by PageTableApplyFixups).
//
extern FORM_PAGE_ROW *gBootFlowPageList;
extern UINT16 gBootFlowPageCount;
extern BOOLEAN gBootFlowPageListBuilt;

/**
  Loads every form set of the HII database into the engine tables (form-set
  rows, pages, controls, variables), publishes DynamicPageCount and
  assembles the run-time tables. A form set whose forms are malformed keeps
  its row without pages; the others still load.

  @retval EFI_SUCCESS           Loaded.
  @retval EFI_OUT_OF_RESOURCES  No memory.
  @return The HII protocols' failure (no HII Database, or a notification
          could not be registered); the assembly's failure.
**/
EFI_STATUS FormSetsLoadAll(VOID);

/**
  Fills gFormSetHandles with the package lists that carry a forms package
  (SendForm's list while it runs, followed by the package lists of the other
  form sets their REF3 and REF4 links name, found in the whole database) and
  sets gFormSetCount to their number + 1.

  @retval EFI_SUCCESS           Collected (maybe none).
  @retval EFI_OUT_OF_RESOURCES  No memory.
  @return HiiLocateProtocols' failure.
**/
EFI_STATUS FormSetCollectHandles(VOID);

/**
  All package-list handles of the HII database.

  @param[out] Count  Their number.

  @return A new pool array; NULL when there are none or on a failure.
**/
EFI_HII_HANDLE *HiiCollectPackageListHandles(UINTN *Count);

/**
  A pool copy (header included) of the first forms package of a package
  list when it begins with FORM_SET.

  @param[in,out] ExportSize  The first buffer size to try (0: probe); the
                             export's size out (0 when the forms package
                             does not begin with FORM_SET).

  @return NULL when there is none, it does not begin with FORM_SET, or on a failure.
**/
UINT8 *HiiGetFormsPackage(EFI_HII_HANDLE Handle, UINT64 *ExportSize);

/// Sets a row's Class and SubClass from the class GUID opcodes of its FORM_SET scope.
VOID IfrGetFormSetClass(FORM_SET_INFO *Row);

/**
  The first form-set row whose FORM_SET GUID, Class and SubClass equal the
  record's and whose form set holds a FORM or FORM_MAP with FormId.

  @return The row index; gFormSetCount - 1 when none.
**/
UINTN FormSetFindRow(const FORM_SET_GUID_INFO *Record, UINT16 FormId);

/**
  The FORM_SET title and help string ids of the first row with Handle.

  @retval EFI_SUCCESS            Found.
  @retval EFI_INVALID_PARAMETER  No row has the handle, or a NULL output.
**/
EFI_STATUS FormSetGetTitleAndHelp(EFI_HII_HANDLE Handle, UINT16 *Title, UINT16 *Help);

/// TRUE when Guid is the form-set GUID of a built-in page of the setup data.
BOOLEAN FormSetIsBuiltInGuid(const EFI_GUID *Guid);

/**
  Adds one entry to the main page: a reference to the spacer control at
  offset 0 of the control area (two after the seventh entry) and a new REF
  control {Handle, TargetPageIndex, Opcode}.

  @retval EFI_SUCCESS           Added.
  @retval EFI_OUT_OF_RESOURCES  No memory.
**/
EFI_STATUS MainPageAddEntry(UINT64 Handle, UINT16 TargetPageIndex, const UINT8 *Opcode);

/**
  Takes back the main-page entries added after position Kept that lead to a
  page an older entry of the same package list already leads to (a form set
  parsed again into the pages it had): the entry with the spacers before it
  goes, its control record is freed for re-use.
**/
VOID MainPageDropRepeatedEntries(UINT32 Kept);

/**
  The default (and first row) of HOOK_AFTER_FORMS_PARSED: adjusts the page
  table once form sets, defaults and cache are loaded.

  @retval EFI_SUCCESS  Always (the hook ignores the result).
**/
EFI_STATUS EFIAPI PageTableApplyFixups(VOID);

/**
  The notification the loader registers for forms packages that come, go
  or change. The notice queue that applies them while setup runs replaces
  this body; until then notices are not queued.
**/
EFI_STATUS EFIAPI HiiPackageNotify(IN UINT8 PackageType, IN CONST EFI_GUID *PackageGuid,
                                   IN CONST EFI_HII_PACKAGE_HEADER *Package,
                                   IN EFI_HII_HANDLE Handle, IN UINTN NotifyType);

/// Shows a message the engine cannot recover from; the caller continues.
VOID ShowUnrecoverableError(const CHAR16 *Message);

/**
  Frees what the loader keeps beside the tables (the main-page opcodes, the
  built-in GUID list, the boot-flow page list), closes the refresh events,
  unregisters the HII notifications, then FormTablesFree. Engine clean-up
  and the start of every reload.
**/
VOID FormSetLoadCleanup(VOID);
