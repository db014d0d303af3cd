/** @file
  Varstores: which store holds a variable, the configuration strings that
  reach HII varstores of other drivers, the IFR accessors that give a
  question's width and offset, the questions that live in the real-time
  clock, and reading and writing a question's value.

  A variable is a plain UEFI variable when its record says so (flag bit 12)
  or its index is one of the engine's own (1-15, 22-25, 47-54); every other
  varstore belongs to a form set's driver and is reached through HII
  ConfigRouting (buffer varstores) or the driver's Config Access protocol
  (name/value varstores).
**/
#pragma once

#include "engine/setupdata/SetupDataLayout.h"
#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/Uefi.h"

/// Set while the engine is inside a driver's callback or one of its own
/// configuration calls; the HII notification and Form Browser 2 paths read it.
extern BOOLEAN gInDriverCallback;

/// Depth of the current-handle stack.
#define CURRENT_HANDLE_STACK_DEPTH 10

/**
  Makes (Handle, VariableIndex) the current handle; a NULL Handle pops
  instead. Pushes past the stack's depth replace the top entry.
**/
VOID CurrentHandlePush(EFI_HII_HANDLE Handle, UINTN VariableIndex);

/// Back to the previous entry; an empty stack stays empty.
VOID CurrentHandlePop(VOID);

/// The current handle and variable index (NULL and 0 on an empty stack).
EFI_HII_HANDLE CurrentHandleGet(UINTN *VariableIndex OPTIONAL);

//
// ---- IFR accessors (opcode pointer in; 0 for opcodes they do not know) -------
//

UINT16 IfrGetHelpId(const UINT8 *Opcode);
/**
  The prompt string id of a question, and of the statements the front end
  lists: SUBTITLE and TEXT their prompt, FORM its title, IMAGE its image id
  (the u16 in the prompt's place).

  @return The id; 0 for NULL, another opcode, or one too short to hold it.
**/
UINT16 IfrGetPromptId(const UINT8 *Opcode);
UINT16 IfrGetTitleId(const UINT8 *Opcode);
UINT64 IfrGetMinimum(const UINT8 *Opcode);
UINT64 IfrGetMaximum(const UINT8 *Opcode);
UINT64 IfrGetStep(const UINT8 *Opcode);
/// The question id, or 0 for opcodes without a question.
UINT16 IfrGetQuestionId(const UINT8 *Opcode);
/// The question's varstore id, or 0 for opcodes without a question.
UINT16 IfrGetVarStoreId(const UINT8 *Opcode);
/// Bytes the question stores (ONE_OF, NUMERIC, CHECKBOX, PASSWORD, DATE, TIME, STRING).
UINTN IfrGetStorageWidth(const UINT8 *Opcode);
/// The question's varstore offset; 0 for name/value varstores of the current page's package list.
UINT16 IfrGetVarOffset(const UINT8 *Opcode);

/**
  From a SUPPRESS_IF scope start: the value of the first EQ_ID_VAL inside the
  last SUPPRESS_IF that opens before Opcode.

  @return -1 when Scope is not a SUPPRESS_IF, its scope closes before Opcode,
          or no such EQ_ID_VAL exists.
**/
INT64 IfrGetSuppressIfValue(const UINT8 *Scope, const UINT8 *Opcode);

/**
  Decides whether the condition of a SUPPRESS_IF opcode (the expression that
  follows it) is true. The expression evaluator installs it; without one no
  option is suppressed.
**/
typedef BOOLEAN (*IFR_CONDITION_EVALUATOR)(const UINT8 *SuppressIf);
extern IFR_CONDITION_EVALUATOR gIfrConditionEvaluator;

/**
  Appends the string id and value of every ONE_OF_OPTION of a question's
  scope that no true SUPPRESS_IF hides. The arrays start with room for 10
  and grow by 10; the caller frees them.

  @retval EFI_SUCCESS            Collected (maybe none; the arrays may then be NULL).
  @retval EFI_INVALID_PARAMETER  A NULL argument.
  @retval EFI_OUT_OF_RESOURCES   No memory; the arrays collected so far are freed.
**/
EFI_STATUS IfrCollectOptions(const UINT8 *Question, UINT16 **StringIds, UINT64 **Values,
                             UINTN *Count);

/**
  A question's options: a CHECKBOX gets "Disabled" (engine string 6, value 0)
  and "Enabled" (string 5, value 1); ONE_OF and ORDERED_LIST their options.
  *StringIds and *Values are replaced by new pool arrays (old ones freed).

  @param[out] PackageList  Where the option strings live.
  @param[out] Callback     1 when the question has the callback flag, else 0.
  @param[out] QuestionId   The question id when Callback is 1.

  @retval EFI_SUCCESS            Listed.
  @retval EFI_INVALID_PARAMETER  A NULL argument or no opcode.
  @retval EFI_OUT_OF_RESOURCES   No memory.
**/
EFI_STATUS IfrGetOptionList(const CONTROL_INFO *Control, EFI_HII_HANDLE *PackageList,
                            UINT16 **StringIds, UINT64 **Values, UINTN *Count, UINT8 *Callback,
                            UINT16 *QuestionId);

/// The value type (0-3) of the question's first unsuppressed option and its size in bytes.
VOID IfrGetOptionValueType(const UINT8 *Question, UINT8 *Type, UINTN *Size);

/**
  The variable index of the question a control's SUPPRESS_IF / GRAY_OUT_IF
  condition (optionally NOT) tests with EQ_ID_VAL or EQ_ID_VAL_LIST, found
  on the control's page first, then on the other pages of its package list.

  @return The index; 0 when none.
**/
UINTN IfrGetConditionVarIndex(const CONTROL_INFO *Control);

/**
  The first EQ_ID_VAL or EQ_ID_VAL_LIST at the condition scope's own depth
  whose variable's GUID has a GUID_TABLE record; later condition scopes are
  tried when none has.

  @param[in,out] VariableIndex  The variable of the scope tried; its index on return.
  @param[out]    GuidRecord     The matching GUID_INFO.

  @return The EQ opcode; NULL at the end.
**/
const UINT8 *IfrFindConditionQuestion(const CONTROL_INFO *Control, UINTN *VariableIndex,
                                      GUID_INFO **GuidRecord);

/// The value IfrFindConditionQuestion's opcode compares with; 0xFFFE when none.
UINT16 IfrGetConditionValue(const CONTROL_INFO *Control, GUID_INFO **GuidRecord);

/**
  Gives the control a private pool copy of its condition scope followed by
  its opcode, with room for ExtraCount 28-byte entries and 40 more bytes.

  @retval EFI_SUCCESS            Copied; the control points at the copy.
  @retval EFI_INVALID_PARAMETER  No control or no opcode.
  @retval EFI_OUT_OF_RESOURCES   No memory; the control is unchanged.
**/
EFI_STATUS ControlCopyOpcodes(UINTN ExtraCount, CONTROL_INFO *Control);

/// Width of a control's value by its engine control type.
UINTN ControlGetValueWidth(const CONTROL_INFO *Control);

/// TRUE for a control of the engine settings or disk security variable.
BOOLEAN ControlIsPasswordQuestion(const CONTROL_INFO *Control);

/**
  @retval EFI_SUCCESS    *Position is the first control of the page whose
                         question has QuestionId.
  @retval EFI_NOT_FOUND  None (or no such page).
**/
EFI_STATUS PageFindQuestion(UINTN PageIndex, UINT16 QuestionId, UINTN *Position);

//
// ---- storage ------------------------------------------------------------------
//

/// TRUE for a plain UEFI variable; FALSE for an HII varstore.
BOOLEAN VarIsUefiVariable(UINTN VariableIndex, const VARIABLE_INFO *Info);

/**
  Reads Width bytes at Offset of an HII varstore (name/value: its element)
  through configuration routing.

  @param[out] Value      New pool, at least Width bytes.
  @param[out] ValueSize  Bytes of *Value.

  @retval EFI_SUCCESS            Read.
  @retval EFI_INVALID_PARAMETER  No such variable or a NULL argument.
  @retval EFI_NOT_FOUND          The response is not a well-formed answer.
  @retval EFI_OUT_OF_RESOURCES   No memory.
  @return The HII Database's, Config Access' or ConfigRouting's failure.
**/
EFI_STATUS HiiVarExtract(UINTN VariableIndex, VOID **Value, UINTN *ValueSize, UINTN Offset,
                         UINTN Width);

/**
  Writes a whole HII varstore (Size bytes from offset 0; name/value: its
  element) through configuration routing.

  @retval EFI_SUCCESS            Written, or a varstore that is never written.
  @retval EFI_INVALID_PARAMETER  No such variable or Data is NULL.
  @retval EFI_OUT_OF_RESOURCES   No memory.
  @return ConfigRouting's failure.
**/
EFI_STATUS HiiVarRoute(UINTN VariableIndex, const VOID *Data, UINTN Size);

/**
  Writes "GUID=...&NAME=...&PATH=..." for a varstore of a driver.

  @param[in,out] Size  Buffer's size in bytes; the size needed on EFI_BUFFER_TOO_SMALL.

  @retval EFI_SUCCESS            Written.
  @retval EFI_BUFFER_TOO_SMALL   *Size is the size needed.
  @retval EFI_INVALID_PARAMETER  A NULL argument.
  @retval EFI_NOT_FOUND          The driver handle has no device path.
**/
EFI_STATUS ConfigBuildHeader(CHAR16 *Buffer, UINTN *Size, const EFI_GUID *Guid, const CHAR16 *Name,
                             EFI_HANDLE DriverHandle);

/**
  The header of a variable's varstore (its package list's driver handle).

  @param[out] Header  New pool.

  @retval EFI_SUCCESS            Built.
  @retval EFI_INVALID_PARAMETER  No such variable or a NULL argument.
  @retval EFI_NOT_FOUND          No HII Database.
  @retval EFI_OUT_OF_RESOURCES   No memory.
  @return GetPackageListHandle's or ConfigBuildHeader's failure.
**/
EFI_STATUS ConfigBuildVarstoreHeader(UINTN VariableIndex, CHAR16 **Header, UINTN *Size);

/**
  Appends "&OFFSET=%x&WIDTH=%x" to *Request (new pool replaces it).

  @retval EFI_SUCCESS           Appended.
  @retval EFI_OUT_OF_RESOURCES  No memory; *Request unchanged.
**/
EFI_STATUS ConfigAppendOffsetWidth(CHAR16 **Request, UINTN Offset, UINTN Width);

/**
  @retval EFI_SUCCESS    The response has GUID=, &NAME=, &PATH= (and for buffer
                         varstores &OFFSET=, &WIDTH=, &VALUE=) in that order.
  @retval EFI_NOT_FOUND  It has not.
**/
EFI_STATUS ConfigValidateResponse(const CHAR16 *Response, BOOLEAN NameValue);

/**
  Hands an ACTION's question-config string to ConfigRouting RouteConfig.

  @retval EFI_SUCCESS      Routed, or nothing to route.
  @retval EFI_UNSUPPORTED  No control or no opcode.
  @return RouteConfig's failure.
**/
EFI_STATUS ActionRouteQuestionConfig(const CONTROL_INFO *Control);

//
// ---- questions ---------------------------------------------------------------
//

/**
  The variable a control's question is stored in. A question whose varstore
  id names no variable of its package list has no store: it must not fall
  back to variable 0.

  @retval EFI_SUCCESS            *VariableIndex set.
  @retval EFI_INVALID_PARAMETER  A NULL argument.
  @retval EFI_NOT_FOUND          The question has no store.
**/
EFI_STATUS ControlFindVariable(const CONTROL_INFO *Control, UINTN *VariableIndex);

/**
  Reads Size bytes of a question's value from the current cache (the
  standard defaults with UseDefaults); Buffer is zeroed first.

  @retval EFI_NOT_FOUND  The question has no store.
  @return ControlFindVariable's or VarCacheGetValue's status.
**/
EFI_STATUS ControlReadValue(const CONTROL_INFO *Control, VOID *Buffer, UINTN Size,
                            BOOLEAN UseDefaults);

/**
  Writes a question's value into the current cache (VarCacheSetValue).

  @retval EFI_NOT_FOUND  The question has no store; nothing written.
  @return ControlFindVariable's or VarCacheSetValue's status.
**/
EFI_STATUS ControlWriteValue(const CONTROL_INFO *Control, const VOID *Value, UINTN Size);

/**
  The value of a date or time question: the clock, the wakeup time or the
  varstore, by the opcode's storage bits.

  @retval EFI_SUCCESS            *Time filled (other fields zero).
  @retval EFI_INVALID_PARAMETER  A NULL argument.
  @retval EFI_UNSUPPORTED        Storage bits 0x30.
  @return The runtime service's or the cache's failure.
**/
EFI_STATUS DateTimeReadValue(const CONTROL_INFO *Control, EFI_TIME *Time);

/**
  Stores a date or time question's value; out-of-range fields of a varstore
  value keep the stored field when that is valid, else a fixed value.

  @retval EFI_SUCCESS            Stored.
  @retval EFI_INVALID_PARAMETER  A NULL argument.
  @retval EFI_UNSUPPORTED        Storage bits 0x30.
  @return The runtime service's or the cache's failure.
**/
EFI_STATUS DateTimeWriteValue(const CONTROL_INFO *Control, const EFI_TIME *Time);

/**
  Reads a question's bytes afresh from its store and copies them into the
  current cache when they differ (no hook, no gValuesChanged).

  @retval EFI_SUCCESS            Refreshed, or nothing stored.
  @retval EFI_INVALID_PARAMETER  Control is NULL.
  @retval EFI_NOT_FOUND          The question has no store.
  @retval EFI_UNSUPPORTED        A control type without a stored value.
**/
EFI_STATUS ControlRefreshFromStore(const CONTROL_INFO *Control);
