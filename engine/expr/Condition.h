/** @file
  Control conditions: whether a control is shown, hidden, greyed out or (for
  the check records made from INCONSISTENT_IF and NO_SUBMIT_IF) failed, from
  the nested condition scopes that enclose it and the password access rule
  of built-in controls; and the two checks that run before a save.
**/
#pragma once

#include "engine/setupdata/SetupDataLayout.h"
#include "platform/uefi/Uefi.h"

//
// Condition codes.
//
#define CONDITION_SHOWN 0
#define CONDITION_HIDDEN 1
#define CONDITION_GREYED 3
#define CONDITION_INCONSISTENT 4
#define CONDITION_NO_SUBMIT 5

/// Condition scopes that may be open at once around a control.
#define CONDITION_LEVELS_MAX 50

/// Control types of the check records.
#define CONTROL_TYPE_INCONSISTENT 0x09
#define CONTROL_TYPE_NO_SUBMIT 0x16

/**
  The condition code of a control; computed questions (flag bit 17) get
  their READ values written first.

  @retval EFI_SUCCESS            *Code set.
  @retval EFI_INVALID_PARAMETER  A NULL argument.
  @retval EFI_OUT_OF_RESOURCES   More than CONDITION_LEVELS_MAX scopes were open at
                                 once: *Code is CONDITION_HIDDEN (a control whose
                                 conditions cannot be decided stays out of sight).
**/
EFI_STATUS ControlEvalConditionsEx(const CONTROL_INFO *Control, UINT8 *Code);

/// ControlEvalConditionsEx's code (CONDITION_SHOWN for a NULL control).
UINT8 ControlEvalConditions(const CONTROL_INFO *Control);

/**
  The condition code of a temporary control with the given control's handle,
  PageIndex and QuestionId and the given Condition and Opcode (the
  SUPPRESS_IF around a one-of option).
**/
UINT8 EvalConditionAt(const CONTROL_INFO *Control, const UINT8 *Condition, const UINT8 *Opcode);

/**
  Evaluates the expression of the control's first DEFAULT into the bytes of
  its value.

  @param[out] Bytes  At least the control's value width (8 bytes minimum).

  @return The value width; 0 when there is no DEFAULT with a value or the
          evaluation failed.
**/
UINTN ControlEvalDefaultExpr(const CONTROL_INFO *Control, UINT8 *Bytes);

/// TRUE after showing the first failed inconsistency check of the page.
BOOLEAN PageCheckInconsistent(const PAGE_INFO *Page);

/// TRUE after showing the first failed no-submit check of all pages.
BOOLEAN FormsCheckNoSubmit(VOID);

/**
  Lets the option lists of the variable stores ask this evaluator about the
  SUPPRESS_IF before an option (gIfrConditionEvaluator). The first condition
  evaluation installs it too.
**/
VOID ConditionInstallEvaluator(VOID);
