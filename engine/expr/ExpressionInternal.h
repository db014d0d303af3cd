/** @file
  What the evaluator's files share: the evaluation context, the bounded
  opcode reader and the string helpers.
**/
#pragma once

#include "engine/expr/Expression.h"
#include "engine/ifr/IfrFields.h"

/// One evaluation: the control it is for and the end of its forms package.
typedef struct {
  const CONTROL_INFO *Control;
  const UINT8 *End;
  UINTN RuleDepth;
} EXPR_CONTEXT;

/// Handles one operator opcode (Length bytes, already checked to lie in the package).
typedef EFI_STATUS (*EXPR_HANDLER)(EXPR_CONTEXT *Context, const UINT8 *Opcode, UINTN Length);

/// The handler of an expression operator; NULL for any other opcode.
EXPR_HANDLER ExprFindHandler(UINT8 Opcode);

/**
  The length of the opcode at At when it lies wholly before End (and is at
  least a header long); 0 otherwise.
**/
UINTN ExprOpcodeLength(const UINT8 *At, const UINT8 *End);

/// TRUE when the opcode at At opens a scope.
inline BOOLEAN ExprOpcodeHasScope(const UINT8 *At) {
  return IfrOpScope(At);
}

/**
  Bytes from At through the END of its scope (its own length when it opens
  none); 0 when an opcode runs past End or the scope does not close before it.
**/
UINTN ExprScopeLength(const UINT8 *At, const UINT8 *End);

/// The control's package list as a handle.
inline EFI_HII_HANDLE ExprControlHandle(const CONTROL_INFO *Control) {
  return reinterpret_cast<EFI_HII_HANDLE>((UINTN)Control->HiiHandle);
}

/// A pool copy of the text of a string id of the control's package list; NULL when missing.
CHAR16 *ExprFetchText(const CONTROL_INFO *Control, UINT16 StringId);

/**
  Adds Text as a new string in every language of the control's package list.

  @retval EFI_SUCCESS           *Result is its STRING value.
  @retval EFI_OUT_OF_RESOURCES  The string could not be added.
**/
EFI_STATUS ExprNewString(const CONTROL_INFO *Control, const CHAR16 *Text, IFR_VALUE *Result);

/**
  The value of the control's own question (THIS).

  @return QuestionValueGet's status.
**/
EFI_STATUS ExprThisValue(const CONTROL_INFO *Control, IFR_VALUE *Value);

/**
  Evaluates the expression at Control's Condition on top of the values
  already on the stacks (which stay as they are).
**/
EFI_STATUS ExprEvaluateNested(const CONTROL_INFO *Control, UINTN RuleDepth, EXPR_RESULT *Result);

/// Values pushed since the evaluation under way began.
UINTN ExprValueCount(VOID);

/**
  Runs Body as one evaluation: the value stack is emptied when no other
  evaluation runs, else Body works on top of the outer one's entries, which
  it cannot pop; both stacks are cut back to where they were afterwards.
**/
typedef EFI_STATUS (*EXPR_BODY)(VOID *Argument);
EFI_STATUS ExprRunIsolated(EXPR_BODY Body, VOID *Argument);

/// Handlers of the string and conversion opcodes.
EFI_STATUS ExprOpString(EXPR_CONTEXT *Context, const UINT8 *Opcode, UINTN Length);
