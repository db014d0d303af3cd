/** @file
  Condition codes of controls and the pre-save checks.

  A control records the first opcode of the condition nest that encloses it.
  The walk from there to the control's own opcode opens a level for every
  scope it enters (with the code of a true condition, 0 otherwise), closes
  one at every END and skips whatever other scopes lie between, so a
  condition that closed before the control has no say over it.
**/
#include "engine/expr/Condition.h"

#include "engine/expr/Expression.h"
#include "engine/expr/ExpressionInternal.h"
#include "engine/HiiHelpers.h"
#include "engine/Services.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/Varstore.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/PostManager.h"
#include "resources/OrnSetupStrings.h"

typedef struct {
  UINT8 Code;
  UINT8 Opcode;
} CONDITION_LEVEL;

static BOOLEAN IsCheck(UINT8 Opcode) {
  return Opcode == EFI_IFR_INCONSISTENT_IF_OP || Opcode == EFI_IFR_NO_SUBMIT_IF_OP;
}

/// The code a true condition of this opcode gives; 0 for opcodes that are no condition.
static UINT8 ConditionCodeOf(UINT8 Opcode) {
  switch (Opcode) {
  case EFI_IFR_SUPPRESS_IF_OP:
  case EFI_IFR_DISABLE_IF_OP:
    return CONDITION_HIDDEN;
  case EFI_IFR_GRAY_OUT_IF_OP:
    return CONDITION_GREYED;
  case EFI_IFR_INCONSISTENT_IF_OP:
    return CONDITION_INCONSISTENT;
  case EFI_IFR_NO_SUBMIT_IF_OP:
    return CONDITION_NO_SUBMIT;
  default:
    return 0;
  }
}

/// One condition at Temporary's Condition: TRUE when it evaluated to a true BOOLEAN.
static BOOLEAN EvaluateCheck(const CONTROL_INFO *Temporary, EXPR_RESULT *Result) {
  EFI_STATUS Status = ExprEvaluate(Temporary, nullptr, Result);
  if (EFI_ERROR(Status)) {
    Result->Consumed = 0;
    return FALSE;
  }
  return Result->Value.Type == EFI_IFR_TYPE_BOOLEAN && Result->Value.Value[0] != 0;
}

static UINT8 ApplyAccessRule(const CONTROL_INFO *Control, UINT8 Code) {
  UINT32 Rule = (Control->Flags & CONTROL_FLAG_ACCESS_MASK) >> 1;
  if (Rule == 0) {
    return Code;
  }
  // The access rule of built-in controls applies only at the user level.
  const UINT32 *AccessLevel = EngineBootServices()->AccessLevel;
  UINT32 Level = AccessLevel == nullptr ? 0 : *AccessLevel;
  if (Level == 1 && Rule == 2) {
    return CONDITION_GREYED;
  }
  if (Level == 1 && Rule == 3) {
    return CONDITION_HIDDEN;
  }
  return CONDITION_SHOWN;
}

/// READ values go into the question; WRITE and DEFAULT-VALUE expressions only run.
static VOID UpdateComputedQuestion(const CONTROL_INFO *Control) {
  const UINT8 *Opcode = reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode);
  const UINT8 *End = nullptr;
  if (Opcode == nullptr || !IfrFindPackageBounds(Opcode, nullptr, &End)) {
    return;
  }
  UINTN Scope = ExprScopeLength(Opcode, End);
  const UINT8 *Limit = Opcode + Scope;
  for (const UINT8 *At = Opcode; Scope != 0 && At < Limit;) {
    UINTN Length = ExprOpcodeLength(At, Limit);
    if (Length == 0) {
      return;
    }
    IFR_VALUE Value;
    if (At[0] == EFI_IFR_READ_OP) {
      if (!EFI_ERROR(ExprEvaluateOperand(At, Control, &Value)) &&
          Value.Type != EFI_IFR_TYPE_UNDEFINED) {
        QuestionValueSet(Control->QuestionId, Control->PageIndex, &Value);
      }
    } else if (At[0] == EFI_IFR_WRITE_OP) {
      ExprEvaluateOperand(At, Control, &Value);
    } else if (At[0] == EFI_IFR_DEFAULT_OP && At + Length < Limit &&
               At[Length] == EFI_IFR_VALUE_OP) {
      ExprEvaluateOperand(At + Length, Control, &Value);
    }
    At += Length;
  }
}

/// Combines the open levels from the innermost outward onto Code.
static UINT8 CombineLevels(const CONDITION_LEVEL *Levels, UINTN Count, UINT8 Code) {
  for (UINTN Index = Count; Index > 0; Index--) {
    UINT8 Level = Levels[Index - 1].Code;
    if (Code == CONDITION_SHOWN || Code == CONDITION_INCONSISTENT || Code == CONDITION_NO_SUBMIT) {
      Code = Level;
    } else if (Code == CONDITION_GREYED && Level != 0) {
      Code = Level;
    }
  }
  return Code;
}

/**
  Walks from the condition nest's start to the control's opcode and combines
  the levels still open there.
**/
static EFI_STATUS WalkConditions(CONTROL_INFO *Temporary, const UINT8 *Target, const UINT8 *End,
                                 EXPR_RESULT *First, BOOLEAN FirstTrue, UINT8 *Code) {
  CONDITION_LEVEL Levels[CONDITION_LEVELS_MAX];
  UINTN Count = 0;
  const UINT8 *At = reinterpret_cast<const UINT8 *>((UINTN)Temporary->Condition);
  EXPR_RESULT Result = *First;
  BOOLEAN True = FirstTrue;
  while (At < End && At != Target) {
    UINTN Length = ExprOpcodeLength(At, End);
    if (Length == 0) {
      break;
    }
    UINTN Advance = Length;
    UINT8 Op = At[0];
    BOOLEAN EndWalk = FALSE;
    if (ConditionCodeOf(Op) != 0) {
      if (Count == CONDITION_LEVELS_MAX) {
        *Code = CONDITION_HIDDEN;
        return EFI_OUT_OF_RESOURCES;
      }
      Levels[Count].Code = True ? ConditionCodeOf(Op) : 0;
      Levels[Count].Opcode = Op;
      Count++;
      Advance = Result.Consumed != 0 ? Result.Consumed : IfrConditionLength(At);
      if (Result.Consumed != 0 && Result.ScopeClosed) {
        Count--; // an empty condition scope: its END went with the expression
      }
      EndWalk = IsCheck(Op);
    } else if (Op == EFI_IFR_END_OP) {
      if (Count == 0) {
        break; // left the nest without meeting the control
      }
      Count--;
    } else if (Op == EFI_IFR_FORM_OP || Op == EFI_IFR_FORM_MAP_OP) {
      if (ExprOpcodeHasScope(At)) {
        if (Count == CONDITION_LEVELS_MAX) {
          *Code = CONDITION_HIDDEN;
          return EFI_OUT_OF_RESOURCES;
        }
        Levels[Count].Code = 0;
        Levels[Count].Opcode = Op;
        Count++;
      }
    } else {
      Advance = ExprScopeLength(At, End);
    }
    if (EndWalk || Advance == 0) {
      break;
    }
    At += Advance;
    True = FALSE;
    ZeroMem(&Result, sizeof(Result));
    if (At < End && ConditionCodeOf(At[0]) != 0) {
      Temporary->Condition = (UINT64)(UINTN)At;
      True = EvaluateCheck(Temporary, &Result);
    }
  }
  *Code = CombineLevels(Levels, Count, CONDITION_SHOWN);
  return EFI_SUCCESS;
}

EFI_STATUS ControlEvalConditionsEx(const CONTROL_INFO *Control, UINT8 *Code) {
  if (Control == nullptr || Code == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ConditionInstallEvaluator();
  *Code = CONDITION_SHOWN;
  if ((Control->Flags & CONTROL_FLAG_COMPUTED) != 0) {
    UpdateComputedQuestion(Control);
  }
  const UINT8 *Condition = reinterpret_cast<const UINT8 *>((UINTN)Control->Condition);
  const UINT8 *End = nullptr;
  if (Condition == nullptr || !IfrFindPackageBounds(Condition, nullptr, &End)) {
    *Code = ApplyAccessRule(Control, CONDITION_SHOWN);
    return EFI_SUCCESS;
  }
  // The walk moves the copy's Condition; the control itself stays as it is.
  CONTROL_INFO Temporary;
  CopyMem(&Temporary, Control, sizeof(Temporary));
  EXPR_RESULT First;
  ZeroMem(&First, sizeof(First));
  BOOLEAN True = EvaluateCheck(&Temporary, &First);
  EFI_STATUS Status = EFI_SUCCESS;
  UINT8 Op = Condition[0];
  if (True && Op != EFI_IFR_GRAY_OUT_IF_OP && ConditionCodeOf(Op) != 0) {
    *Code = ConditionCodeOf(Op);
  } else {
    Status = WalkConditions(&Temporary, reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode),
                            End, &First, True, Code);
  }
  if (!EFI_ERROR(Status)) {
    *Code = ApplyAccessRule(Control, *Code);
  }
  return Status;
}

UINT8 ControlEvalConditions(const CONTROL_INFO *Control) {
  UINT8 Code = CONDITION_SHOWN;
  ControlEvalConditionsEx(Control, &Code);
  return Code;
}

UINT8 EvalConditionAt(const CONTROL_INFO *Control, const UINT8 *Condition, const UINT8 *Opcode) {
  if (Control == nullptr) {
    return CONDITION_SHOWN;
  }
  CONTROL_INFO Temporary;
  ZeroMem(&Temporary, sizeof(Temporary));
  Temporary.HiiHandle = Control->HiiHandle;
  Temporary.PageIndex = Control->PageIndex;
  Temporary.QuestionId = Control->QuestionId;
  Temporary.Condition = (UINT64)(UINTN)Condition;
  Temporary.Opcode = (UINT64)(UINTN)Opcode;
  return ControlEvalConditions(&Temporary);
}

UINTN ControlEvalDefaultExpr(const CONTROL_INFO *Control, UINT8 *Bytes) {
  if (Control == nullptr || Bytes == nullptr) {
    return 0;
  }
  const UINT8 *Opcode = reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode);
  const UINT8 *End = nullptr;
  if (Opcode == nullptr || !IfrFindPackageBounds(Opcode, nullptr, &End)) {
    return 0;
  }
  UINTN Scope = ExprScopeLength(Opcode, End);
  const UINT8 *Limit = Opcode + Scope;
  const UINT8 *Default = nullptr;
  for (const UINT8 *At = Opcode; Scope != 0 && At < Limit && Default == nullptr;) {
    UINTN Length = ExprOpcodeLength(At, Limit);
    if (Length == 0) {
      return 0;
    }
    if (At[0] == EFI_IFR_DEFAULT_OP) {
      Default = At;
    }
    At += Length;
  }
  if (Default == nullptr) {
    return 0;
  }
  UINTN HeadLength = ExprOpcodeLength(Default, Limit);
  UINTN DefaultScope = ExprScopeLength(Default, Limit);
  CONTROL_INFO Temporary;
  ZeroMem(&Temporary, sizeof(Temporary));
  Temporary.HiiHandle = Control->HiiHandle;
  Temporary.PageIndex = Control->PageIndex;
  Temporary.QuestionId = Control->QuestionId;
  Temporary.Condition = (UINT64)(UINTN)(Default + HeadLength);
  Temporary.Opcode = (UINT64)(UINTN)(Default + DefaultScope);
  IFR_VALUE Value;
  if (DefaultScope <= HeadLength || EFI_ERROR(ExprEvaluate(&Temporary, &Value, nullptr))) {
    return 0;
  }
  UINTN Width = ControlGetValueWidth(Control);
  if (Width > sizeof(Value.Value)) {
    Width = sizeof(Value.Value);
  }
  // Numbers and string ids are little-endian from value byte 0: their low bytes are the value.
  CopyMem(Bytes, Value.Value, Width);
  return Width;
}

//
// ---- pre-save checks ------------------------------------------------------------
//

/// Shows the failed check's message; FALSE when the post manager is not there.
static BOOLEAN ShowCheckFailure(const CONTROL_INFO *Control, UINT16 TitleId) {
  ORN_POST_MANAGER_PROTOCOL *PostManager = nullptr;
  if (gBS == nullptr || EFI_ERROR(gBS->LocateProtocol(&gOrnPostManagerProtocolGuid, nullptr,
                                                      reinterpret_cast<VOID **>(&PostManager)))) {
    return FALSE;
  }
  const UINT8 *Check = reinterpret_cast<const UINT8 *>((UINTN)Control->Condition);
  const UINT8 *End = nullptr;
  UINT16 ErrorId = 0xFFFF;
  if (IfrFindPackageBounds(Check, nullptr, &End) &&
      ExprOpcodeLength(Check, End) >= sizeof(EFI_IFR_INCONSISTENT_IF)) {
    ErrorId = IfrOpU16(Check, IFR_FIELD(EFI_IFR_INCONSISTENT_IF, Error));
  }
  CHAR16 *Title = HiiFetchString(HII_HANDLE_ENGINE, TitleId, nullptr);
  CHAR16 *Text = ErrorId == 0xFFFF ? nullptr : ExprFetchText(Control, ErrorId);
  CHAR16 Empty[] = u"";
  PostManager->ShowMessageBox(Title != nullptr ? Title : Empty, Text != nullptr ? Text : Empty, 1,
                              nullptr);
  FreeAndNull(&Title);
  FreeAndNull(&Text);
  return TRUE;
}

/// The first control of the page of Type whose code is Code that could be shown.
static BOOLEAN CheckPage(const PAGE_INFO *Page, UINT16 Type, UINT8 Code, UINT16 TitleId) {
  PAGE_INFO *Writable = const_cast<PAGE_INFO *>(Page);
  for (UINTN At = 0; At < Page->ControlCount; At++) {
    CONTROL_INFO *Control = PageGetControl(Writable, At);
    if (Control != nullptr && (Control->ControlType & 0x0FFF) == Type &&
        ControlEvalConditions(Control) == Code && ShowCheckFailure(Control, TitleId)) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN PageCheckInconsistent(const PAGE_INFO *Page) {
  return Page != nullptr && CheckPage(Page, CONTROL_TYPE_INCONSISTENT, CONDITION_INCONSISTENT,
                                      STR_INCONSISTENCY_ERROR);
}

BOOLEAN FormsCheckNoSubmit(VOID) {
  for (UINTN Index = 0; Index < PageTableGetCount(); Index++) {
    PAGE_INFO *Page = PageTableGetRecord(Index);
    if (Page != nullptr && Page->HiiHandle != 0 &&
        CheckPage(Page, CONTROL_TYPE_NO_SUBMIT, CONDITION_NO_SUBMIT, STR_SUBMIT_ERROR)) {
      return TRUE;
    }
  }
  return FALSE;
}

//
// ---- the option lists' SUPPRESS_IF ----------------------------------------------
//

static BOOLEAN OptionSuppressed(const UINT8 *SuppressIf) {
  PAGE_INFO *Page = PageTableGetRecord(gCurrentPageIndex);
  CONTROL_INFO Temporary;
  ZeroMem(&Temporary, sizeof(Temporary));
  Temporary.HiiHandle = Page != nullptr ? Page->HiiHandle : 0;
  Temporary.PageIndex = gCurrentPageIndex;
  Temporary.Condition = (UINT64)(UINTN)SuppressIf;
  EXPR_RESULT Result;
  return EvaluateCheck(&Temporary, &Result);
}

VOID ConditionInstallEvaluator(VOID) {
  gIfrConditionEvaluator = OptionSuppressed;
}
