/** @file
  The IFR parser: one form set's forms package into the engine's records
  (a PAGE_INFO per FORM or FORM_MAP, a CONTROL_INFO per statement or
  question, the main-page entries that lead to the form set), its varstores
  matched with the variable table, the form tree that places its pages, and
  the REF targets resolved once the page area is assembled.

  Records go into the builders of engine/setupdata/Tables.h; the form-set loader and
  the notice processing assemble them. A package is parsed only after
  IfrCheckFormsPackage (engine/ifr/IfrCheck.h) accepted it, so nothing is built
  from a malformed package.
**/
#pragma once

#include "engine/setupdata/SetupDataLayout.h"
#include "engine/setupdata/Tables.h"
#include "platform/uefi/DevicePath.h"
#include "platform/uefi/HiiIfr.h"
#include "platform/uefi/Uefi.h"

// clang-format off
/// Class GUID of the driver-health form sets.
#define ORN_DRIVER_HEALTH_CLASS_GUID \
  {0xF22FC20C, 0x8CF4, 0x45EB, {0x8E, 0x06, 0xAD, 0x4E, 0x50, 0xB9, 0x5D, 0xD3}}
/// Class GUID of the user-credential form sets.
#define ORN_USER_CREDENTIAL_CLASS_GUID \
  {0x337F4407, 0x5AEE, 0x4B83, {0xB2, 0xA7, 0x4E, 0xAD, 0xCA, 0x30, 0x88, 0xCD}}
/// The FORM_MAP method of standard forms.
#define ORN_STANDARD_FORM_MAP_GUID \
  {0x3BD2F4EC, 0xE524, 0x46E4, {0xA9, 0xD8, 0x51, 0x01, 0x17, 0x42, 0x55, 0x62}}
/// A GUID opcode with this GUID inside a CHECKBOX makes it engine control type 0x1F.
#define ORN_CHECKBOX_KIND_GUID \
  {0x7FDE1BF0, 0xD936, 0x4E50, {0xAE, 0xF6, 0x56, 0xA1, 0x6D, 0x46, 0x1C, 0xB6}}
// clang-format on

//
// Engine control types (CONTROL_INFO.ControlType) the parser gives.
//
#define CONTROL_TYPE_MARKER 0x00 // LOCKED, MODAL_TAG
#define CONTROL_TYPE_REF 0x01
#define CONTROL_TYPE_TEXT 0x03
#define CONTROL_TYPE_DATE 0x04
#define CONTROL_TYPE_TIME 0x05
#define CONTROL_TYPE_ONE_OF 0x06
#define CONTROL_TYPE_SUBTITLE 0x08
#define CONTROL_TYPE_INCONSISTENT_IF 0x09
#define CONTROL_TYPE_CHECKBOX 0x0A
#define CONTROL_TYPE_NUMERIC 0x0B
#define CONTROL_TYPE_PASSWORD 0x0D
#define CONTROL_TYPE_ORDERED_LIST 0x0F
#define CONTROL_TYPE_STRING 0x13
#define CONTROL_TYPE_NO_SUBMIT_IF 0x16
#define CONTROL_TYPE_ACTION 0x1B
#define CONTROL_TYPE_RESET_BUTTON 0x1C
#define CONTROL_TYPE_RULE 0x1D
#define CONTROL_TYPE_CHECKBOX_GUID 0x1F

/// The default store the engine loads as its manufacturing defaults.
#define IFR_DEFAULT_ID_MANUFACTURING 0x0020

/// Most controls one page holds; more shows an unrecoverable error.
#define PAGE_MAX_CONTROLS 0xFFFD

/// A refresh event of a question with a REFRESH_ID, and its context.
typedef struct {
  EFI_EVENT Event;
  CONTROL_INFO *Context; // pool copy of the control's 64-byte head
} IFR_REFRESH_EVENT;

extern IFR_REFRESH_EVENT *gRefreshEvents;
extern UINTN gRefreshEventCount;
/// The GUID of the last REFRESH_ID read: the event group of the next refresh event.
extern EFI_GUID gRefreshIdGuid;

/**
  Parses one form set's forms package into pages and controls (the
  builders) and its varstores into the variable builder. A package the
  check refuses builds nothing.

  @retval EFI_SUCCESS            Parsed; the row is marked Parsed.
  @retval EFI_UNSUPPORTED        Not a forms package (type byte is not 2).
  @retval EFI_ABORTED            The form set's first class GUID is not accepted
                                 (nothing built for it), or it is a driver-health
                                 form set outside SendForm; the row is marked Parsed.
  @retval EFI_INVALID_PARAMETER  No row or package, or a malformed package
                                 (IfrCheckFormsPackage refused it; nothing built).
  @retval EFI_OUT_OF_RESOURCES   A builder could not grow.
**/
EFI_STATUS IfrParseFormSet(FORM_SET_INFO *Row);

/**
  Walks one form (Opcodes at its FORM or FORM_MAP) into controls of the page
  under construction in Page (its head first).

  @return The bytes consumed up to and including the END that closes the form.
**/
UINTN IfrParseOpcodes(EFI_HII_HANDLE Handle, const UINT8 *Opcodes, UINTN Length,
                      TABLE_BUILDER *Page);

/**
  Raw bytes of an IFR typed value.

  @param[in]     Type    The IFR type code.
  @param[in]     Value   The value's bytes (an opcode's value field).
  @param[in,out] Size    In: the size of buffer and reference values; out: the bytes written.
  @param[out]    Bytes   At least 22 bytes (or *Size for buffers).
  @param[in]     Opcode  The DEFAULT whose scope holds the constant of a type-OTHER value.
**/
VOID IfrValueToBytes(UINT8 Type, const UINT8 *Value, UINTN *Size, UINT8 *Bytes,
                     const UINT8 *Opcode);

/// 0x1F when a GUID opcode with ORN_CHECKBOX_KIND_GUID lies in the control's scope, else 0x0A.
UINT16 IfrGetGuidOpControlKind(const CONTROL_INFO *Control);

/**
  Creates the refresh event of a control with a REFRESH_ID (event group
  gRefreshIdGuid) and adds it to gRefreshEvents.

  @retval EFI_SUCCESS            Created.
  @retval EFI_INVALID_PARAMETER  Control is NULL.
  @retval EFI_UNSUPPORTED        No event resulted; the list is unchanged.
**/
EFI_STATUS ControlCreateRefreshEvent(const CONTROL_INFO *Control);

/// Re-reads a refreshed question from its store (the refresh event's notification).
VOID EFIAPI ControlRefreshNotify(EFI_EVENT Event, VOID *Context);

/// Closes every refresh event and frees the list (engine clean-up).
VOID IfrCloseRefreshEvents(VOID);

/**
  The bounds of the forms package (a form-set row's, or the loader's own
  main-page opcodes) that holds Op.

  @return TRUE and *End (first byte past the package) when one holds it.
**/
BOOLEAN IfrOpcodeBounds(const UINT8 *Op, const UINT8 **End);

//
// ---- varstores, the form tree and REF targets ------------------------------------
//

/**
  Matches a VARSTORE, VARSTORE_NAME_VALUE or VARSTORE_EFI opcode with the
  variable builder (taking an entry or adding one) and maps its VarStoreId.

  @retval EFI_SUCCESS           Mapped.
  @retval EFI_UNSUPPORTED       Not a varstore opcode.
  @retval EFI_OUT_OF_RESOURCES  No memory.
**/
EFI_STATUS IfrParseVarStore(const UINT8 *VarStore, EFI_HII_HANDLE Handle);

/**
  The variable index of a question's VarStoreId in the package list.

  A question whose varstore was never declared has no store: it answers
  VARIABLE_INDEX_NONE, an index past every variable table, so that every
  read and write of the question is refused instead of landing in variable 0.

  @return The variable index, or VARIABLE_INDEX_NONE when the id is not mapped.
**/
UINT32 VarStoreMapLookup(UINT16 VarStoreId, EFI_HII_HANDLE Handle, const UINT8 *Question);

/// Appends a varstore map node.
EFI_STATUS VarStoreMapAdd(UINT32 VarStoreId, UINT32 VariableIndex, EFI_HII_HANDLE Handle);

/// Empties gVarStoreMap.
VOID VarStoreMapFree(VOID);

/// TRUE when the variable builder holds a variable of Guid named "Setup" or "setup".
BOOLEAN VarTableFindSetupVariable(const EFI_GUID *Guid, UINT32 *Index);

/// The form tree under construction, as one walk over a form set meets its opcodes.
typedef struct {
  EFI_GUID FormSetGuid;
  UINT16 NextPage;
  UINT16 RootPage;
  UINT16 RootForm;
  UINT16 HolderPage; ///< the page of the form the walk is in
  UINT16 HolderForm;
} IFR_FORM_TREE_BUILD;

/**
  Starts the form tree of the form set at FormSet (the previous tree is
  freed), for a walk over it that hands each FORM, FORM_MAP and REF to
  IfrFormTreeNote and ends with IfrFormTreeFinish: the page index each form
  gets (from FirstPageIndex on) and the page that refers to it.

  @param Entries  At least the FORM, FORM_MAP and REF opcodes of the form set (the tree's bound).

  @retval EFI_SUCCESS            Started.
  @retval EFI_INVALID_PARAMETER  No FormSet.
  @retval EFI_OUT_OF_RESOURCES   No memory; no tree.
**/
EFI_STATUS IfrFormTreeStart(IFR_FORM_TREE_BUILD *Build, const UINT8 *FormSet, UINTN Entries,
                            UINT16 FirstPageIndex);

/// One FORM, FORM_MAP or local REF of the walk (other opcodes change nothing).
VOID IfrFormTreeNote(IFR_FORM_TREE_BUILD *Build, const UINT8 *Op);

/// Ends the tree: a parent chain that loops without reaching the root is cut there.
VOID IfrFormTreeFinish(const IFR_FORM_TREE_BUILD *Build);

/// Frees the form tree.
VOID IfrFreeFormTree(VOID);

/// The page index the form tree gives FormId; 0 when none.
UINT16 FormTreeFindPage(UINT16 FormId);

/// The parent page index of the form-tree entry with page index PageIndex; 0 when none.
UINT16 FormTreeFindParent(UINT16 PageIndex);

/**
  Fills TargetPageIndex and TargetQuestionId of a REF control once the page
  area is assembled.

  @retval EFI_SUCCESS            Resolved (or kept as the form walk gave it).
  @retval EFI_INVALID_PARAMETER  Not a REF control with an opcode the engine holds.
**/
EFI_STATUS IfrResolveRefTarget(PAGE_INFO *Page, CONTROL_INFO *Control);

/**
  Writes every DEFAULT entry of the page's questions whose DefaultId has the
  low byte of DefaultId into the cache (a question whose default is an
  expression takes the expression's value; for DefaultId 1 also into the
  standard defaults). The reset-button control's action.

  @retval EFI_SUCCESS      Loaded.
  @retval EFI_UNSUPPORTED  No such page, or a page without a package list.
**/
EFI_STATUS PageLoadDefaultsById(UINTN PageIndex, UINT16 DefaultId);

/**
  The device path of the driver that published a package list.

  @retval EFI_SUCCESS  *DevicePath is the driver handle's device path.
  @return The HII Database's or HandleProtocol's failure; EFI_NOT_FOUND without HII.
**/
EFI_STATUS HiiGetDriverDevicePath(EFI_HII_HANDLE Handle, EFI_DEVICE_PATH_PROTOCOL **DevicePath);

/**
  Text of a device path through the device-path-to-text protocol.

  @param[out] Text  New pool text.

  @retval EFI_SUCCESS    Converted.
  @retval EFI_NOT_FOUND  No such protocol, or it gave no text.
**/
EFI_STATUS DevicePathToTextViaProtocol(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, CHAR16 **Text);
