/** @file
  The IFR expression evaluator: the conditions, default-value expressions and
  computed questions of the platform's forms, in postfix order, evaluated
  against the current values of the variable cache.

  Two stacks of IFR_VALUE entries live for the engine's life and only grow:
  the value stack and the operator stack (whose entries hold an opcode in
  value byte 0; the IFR parser uses it as its scope stack). The expression
  bytes come from other drivers: every read is bounded by the end of the
  forms package that holds the expression (the form-set row whose package
  contains it); an expression outside every row is not evaluated.
**/
#pragma once

#include "engine/ifr/IfrValue.h"
#include "engine/setupdata/SetupDataLayout.h"
#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/Uefi.h"

/// Entries a stack grows by (also its first allocation).
#define EXPR_STACK_STEP 100
/// Entries a stack may reach; a push beyond fails with EFI_OUT_OF_RESOURCES.
#define EXPR_STACK_MAX_ENTRIES 10000
/// RULE_REF evaluations that may nest; a deeper one fails with EFI_ABORTED.
#define EXPR_RULE_DEPTH_MAX 8

/// One of the evaluator's stacks.
typedef struct {
  IFR_VALUE *Base;
  IFR_VALUE *Top; ///< next free entry
  IFR_VALUE *End; ///< one past the last allocated entry
} EXPR_STACK;

extern EXPR_STACK gExprValueStack;
extern EXPR_STACK gExprOperatorStack;

/// The NO_SUBMIT_IF or INCONSISTENT_IF under evaluation (NULL otherwise).
extern const UINT8 *gExprCheckOpcode;

/// What ExprEvaluate produced.
typedef struct {
  IFR_VALUE Value;
  UINTN Consumed;      ///< bytes of IFR from the start up to where the evaluation stopped
  BOOLEAN ScopeClosed; ///< the END of the start opcode's scope was consumed too
} EXPR_RESULT;

/**
  Grows a stack by EXPR_STACK_STEP entries, keeping the used entries and the
  top's distance from the base.

  @retval EFI_SUCCESS            Grown.
  @retval EFI_INVALID_PARAMETER  A NULL argument.
  @retval EFI_OUT_OF_RESOURCES   No memory, or EXPR_STACK_MAX_ENTRIES reached; unchanged.
**/
EFI_STATUS ExprStackGrow(IFR_VALUE **Base, IFR_VALUE **Top, IFR_VALUE **End);

/**
  Operator stack push and pop (the opcode in value byte 0).

  @retval EFI_SUCCESS           Done.
  @retval EFI_ACCESS_DENIED     Pop of an empty stack; *Opcode is 0.
  @retval EFI_OUT_OF_RESOURCES  Push: the stack could not grow.
**/
EFI_STATUS ExprPushOperator(UINT8 Opcode);
EFI_STATUS ExprPopOperator(UINT8 *Opcode);

/**
  Value stack push and pop.

  @retval EFI_SUCCESS           Done.
  @retval EFI_ACCESS_DENIED     Pop of an empty stack; *Value untouched.
  @retval EFI_OUT_OF_RESOURCES  Push: the stack could not grow.
**/
EFI_STATUS ExprPushValue(const IFR_VALUE *Value);
EFI_STATUS ExprPopValue(IFR_VALUE *Value);

/// Frees both stacks (engine clean-up); the next push allocates again.
VOID ExprStacksFree(VOID);

/**
  Finds the forms package (a form-set row's copy) that holds Pointer.

  @return TRUE with *Start at the package's first byte and *End one past its
          last; FALSE when no row holds it.
**/
BOOLEAN IfrFindPackageBounds(const UINT8 *Pointer, const UINT8 **Start, const UINT8 **End);

/**
  Evaluates the expression at the control's Condition. Only an expression
  that starts with SUPPRESS_IF, NO_SUBMIT_IF, INCONSISTENT_IF, GRAYOUT_IF,
  DISABLE_IF or VALUE is evaluated; any other start gives EFI_SUCCESS with
  an OTHER value and nothing consumed. The control may be a 64-byte
  temporary copy whose Condition points anywhere in a forms package.

  @param[out] Value   The result (optional).
  @param[out] Result  The result with the bytes consumed (optional); on an
                      error Consumed says where the evaluation stopped.

  @retval EFI_SUCCESS            Evaluated.
  @retval EFI_INVALID_PARAMETER  No control, more than one value left, an
                                 operand of the wrong type or a malformed opcode.
  @retval EFI_ACCESS_DENIED      An operator found too few operands.
  @retval EFI_UNSUPPORTED        An operand of the wrong type (string operations).
  @retval EFI_NOT_FOUND          A referenced question, rule or string does not exist,
                                 the expression lies in no known forms package, or a
                                 QUESTION_REF3 device path is that of more than one
                                 root page's driver.
  @retval EFI_ABORTED            RULE_REF nested deeper than EXPR_RULE_DEPTH_MAX.
  @retval EFI_OUT_OF_RESOURCES   A stack could not grow or a string not be made.
**/
EFI_STATUS ExprEvaluate(const CONTROL_INFO *Control, IFR_VALUE *Value, EXPR_RESULT *Result);

/**
  Evaluates one operand for READ, WRITE and VALUE scopes: the opcode and,
  when it opens a scope, everything up to its END. Also handles GET, SET,
  MAP and THIS. An empty value stack at the end gives UNDEFINED.

  @retval EFI_SUCCESS  *Value is the result.
  @return The failures of ExprEvaluate.
**/
EFI_STATUS ExprEvaluateOperand(const UINT8 *Opcode, const CONTROL_INFO *Control, IFR_VALUE *Value);

/**
  Compares two values: numbers as signed 64-bit numbers (-1, 0, 1), strings
  character by character (the difference of the first differing characters).

  @retval EFI_SUCCESS            *Result set.
  @retval EFI_INVALID_PARAMETER  A type of 8 or above, a string against a number,
                                 a string id 0, or a text that cannot be fetched.
**/
EFI_STATUS ExprCompare(const IFR_VALUE *Left, const IFR_VALUE *Right, EFI_HII_HANDLE Handle,
                       INTN *Result);

/**
  For a SUPPRESS_IF, NO_SUBMIT_IF, INCONSISTENT_IF, GRAYOUT_IF or DISABLE_IF:
  the bytes of the opcode plus its first operand (that operand's whole scope
  when it opens one), bounded by the opcode's package; 0 for other opcodes.
**/
UINTN IfrConditionLength(const UINT8 *Opcode);

/**
  A question's value: the controls of the page with QuestionId first, then
  those of every page of the same package list. The number (up to 8 bytes of
  its storage) replaces Value's number; Value keeps its type. No control: Value
  untouched and EFI_SUCCESS.

  @retval EFI_SUCCESS      Read (or no such question).
  @retval EFI_NOT_FOUND    The page has no package list.
  @retval EFI_UNSUPPORTED  A check record whose expression does not use THIS.
  @retval EFI_NOT_STARTED  A string question with an empty text.
  @return The cache's failure.
**/
EFI_STATUS QuestionValueGet(UINT16 QuestionId, UINTN PageIndex, IFR_VALUE *Value);

/**
  Writes Value's low bytes (the question's storage width, at most 8) into the
  cache; nothing is written when no control is found.

  @retval EFI_SUCCESS    Written, or no such question.
  @retval EFI_NOT_FOUND  The page has no package list.
  @return VarCacheSetValue's failure.
**/
EFI_STATUS QuestionValueSet(UINT16 QuestionId, UINTN PageIndex, const IFR_VALUE *Value);

//
// String operations: each pops its operands from the value stack and leaves
// its result in *Result. Texts are fetched from, and new strings added in
// every language to, the control's package list.
//
// @retval EFI_UNSUPPORTED  An operand of the wrong type or an unknown format.
// @retval EFI_NOT_FOUND    A text that cannot be fetched.
// @retval EFI_ACCESS_DENIED  Too few operands.
// @retval EFI_OUT_OF_RESOURCES  No memory, or the new string could not be added.
//
EFI_STATUS ExprToString(const CONTROL_INFO *Control, UINT8 Format, IFR_VALUE *Result);
EFI_STATUS ExprToUint(const CONTROL_INFO *Control, IFR_VALUE *Result);
EFI_STATUS ExprCatenate(const CONTROL_INFO *Control, IFR_VALUE *Result);
EFI_STATUS ExprMatch(const CONTROL_INFO *Control, IFR_VALUE *Result);
EFI_STATUS ExprFind(const CONTROL_INFO *Control, UINT8 Format, IFR_VALUE *Result);
EFI_STATUS ExprMid(const CONTROL_INFO *Control, IFR_VALUE *Result);
EFI_STATUS ExprToken(const CONTROL_INFO *Control, IFR_VALUE *Result);
EFI_STATUS ExprSpan(const CONTROL_INFO *Control, UINT8 Flags, IFR_VALUE *Result);
