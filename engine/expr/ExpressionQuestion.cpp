/** @file
  Question values as expressions see them, and the single-operand evaluator
  of READ, WRITE and VALUE scopes.
**/
#include "engine/expr/Condition.h"
#include "engine/expr/Expression.h"
#include "engine/expr/ExpressionInternal.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "platform/Memory.h"

// Reads and writes question values in the variable cache and evaluates a single operand scope,
// including GET, SET and MAP. Reads and writes by question id share one lookup, which returns a
// page and control index; the read then either loads a number from the cache or, for a check
// record without an opcode, goes back to the question that the record checks. The operand
// evaluator runs inside an isolated stack frame, walks the scope opcode by opcode and takes its
// result from the top of the value stack. Both paths depend on shared state: the two stacks, and
// gExprCheckOpcode, which changes which control an id resolves to.
static BOOLEAN IsCheckRecord(const CONTROL_INFO *Control) {
  return Control->ControlType == CONTROL_TYPE_INCONSISTENT ||
         Control->ControlType == CONTROL_TYPE_NO_SUBMIT;
}

/// The control of QuestionId: on the page first, then on every page of its package list.
static EFI_STATUS FindQuestion(UINT16 QuestionId, UINTN PageIndex, PAGE_INFO **FoundPage,
                               UINTN *FoundAt) {
  PAGE_INFO *Page = PageTableGetRecord(PageIndex);
  if (Page == nullptr || Page->HiiHandle == 0) {
    return EFI_NOT_FOUND;
  }
  for (UINTN At = 0; At < Page->ControlCount; At++) {
    CONTROL_INFO *Control = PageGetControl(Page, At);
    if (Control == nullptr || Control->QuestionId != QuestionId) {
      continue;
    }
    // While a check runs, its own record stands for the question it checks.
    BOOLEAN Qualifies = gExprCheckOpcode != nullptr
                            ? Control->Condition == (UINT64)(UINTN)gExprCheckOpcode
                            : !IsCheckRecord(Control);
    if (Qualifies) {
      *FoundPage = Page;
      *FoundAt = At;
      return EFI_SUCCESS;
    }
  }
  for (UINTN Index = 0; Index < PageTableGetCount(); Index++) {
    PAGE_INFO *Other = PageTableGetRecord(Index);
    if (Other == nullptr || Other->HiiHandle != Page->HiiHandle) {
      continue;
    }
    for (UINTN At = 0; At < Other->ControlCount; At++) {
      CONTROL_INFO *Control = PageGetControl(Other, At);
      // This pass takes only controls with an opcode and never a check record, even while a check
      // runs. It visits the starting page again, so a check that names some other question of its
      // own page finds it here, after the first loop rejected it.
      if (Control != nullptr && Control->QuestionId == QuestionId && Control->Opcode != 0 &&
          !IsCheckRecord(Control)) {
        *FoundPage = Other;
        *FoundAt = At;
        return EFI_SUCCESS;
      }
    }
  }
  *FoundPage = nullptr;
  // Success with a null page means that no such question exists. Callers must test the page before
  // they use FoundAt, which is not set in this case.
  return EFI_SUCCESS;
}

/// Storage width (at most 8) and offset of a question with an opcode.
static UINTN QuestionWidth(const CONTROL_INFO *Control, UINTN *Offset) {
  const UINT8 *Opcode = reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode);
  UINTN Width = IfrGetStorageWidth(Opcode);
  *Offset = IfrGetVarOffset(Opcode);
  // The cap keeps a wide question within the 8-byte buffers and values of the callers: a storage
  // width of 20 gives 8, so only the first 8 bytes are read or written.
  return Width > 8 ? 8 : Width;
}

// Loads the question's bytes and replaces only the number in Value. The type is passed back in as
// it was, so the caller must have set it beforehand. A question without storage leaves Value
// untouched and still succeeds.
static EFI_STATUS ReadNumber(const CONTROL_INFO *Control, IFR_VALUE *Value) {
  UINTN Offset = 0;
  UINTN Width = QuestionWidth(Control, &Offset);
  if (Width == 0) {
    return EFI_SUCCESS;
  }
  UINT8 Bytes[8] = {0};
  EFI_STATUS Status = VarCacheGetValue(Control->VariableIndex, Offset, Width, Bytes, FALSE);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT64 Number = 0;
  // Assembles the number from the highest byte down, as storage is little-endian. With Width 2 and
  // bytes 34 12 (hex), the first round gives 0x12 and the second 0x1234.
  for (UINTN Index = Width; Index > 0; Index--) {
    Number = (Number << 8) | Bytes[Index - 1];
  }
  IfrValueSetNumber(Value, Value->Type, Number);
  return EFI_SUCCESS;
}

/**
  A check record's question: the control right before the page's check records.
  The record stands for its question under any reference to the question's own
  id, THIS or an id comparison alike: a check that names its question by id
  must see the same value as one that pushes THIS.
**/
static EFI_STATUS ReadCheckedQuestion(PAGE_INFO *Page, UINTN At, IFR_VALUE *Value) {
  const CONTROL_INFO *Question = nullptr;
  // Back is one more than the index examined, so the unsigned counter can stop at 0 without
  // wrapping. With the question at index 4 and check records at 5 and 6, a start from At = 6 skips
  // 5 and stops at 4.
  for (UINTN Back = At; Back > 0 && Question == nullptr; Back--) {
    CONTROL_INFO *Control = PageGetControl(Page, Back - 1);
    if (Control != nullptr && !IsCheckRecord(Control)) {
      Question = Control;
    }
  }
  if (Question == nullptr || Question->Opcode == 0) {
    return EFI_SUCCESS;
  }
  const UINT8 *Opcode = reinterpret_cast<const UINT8 *>((UINTN)Question->Opcode);
  if (IfrOpCode(Opcode) != EFI_IFR_STRING_OP) {
    return ReadNumber(Question, Value);
  }
  UINTN Width = IfrGetStorageWidth(Opcode);
  UINTN Offset = IfrGetVarOffset(Opcode);
  // The extra zeroed character terminates the text even when the stored string fills its whole
  // width.
  CHAR16 *Text = static_cast<CHAR16 *>(MemAllocZeroed(Width + sizeof(CHAR16)));
  if (Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = Width == 0
                          ? EFI_SUCCESS
                          : VarCacheGetValue(Question->VariableIndex, Offset, Width, Text, FALSE);
  if (!EFI_ERROR(Status)) {
    // An empty text gets a status of its own and creates no string. Otherwise the text becomes a
    // new string of the package list, and Value changes from a number to a STRING value.
    Status = Text[0] == 0 ? EFI_NOT_STARTED : ExprNewString(Question, Text, Value);
  }
  FreeAndNull(&Text);
  return Status;
}

EFI_STATUS QuestionValueGet(UINT16 QuestionId, UINTN PageIndex, IFR_VALUE *Value) {
  if (Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PAGE_INFO *Page = nullptr;
  UINTN At = 0;
  EFI_STATUS Status = FindQuestion(QuestionId, PageIndex, &Page, &At);
  if (EFI_ERROR(Status) || Page == nullptr) {
    return Status;
  }
  const CONTROL_INFO *Control = PageGetControl(Page, At);
  // A control with an opcode is read directly, whatever its type. Only a check record without one
  // is resolved through the question before it; other controls without an opcode leave Value as
  // the caller set it.
  if (Control->Opcode != 0) {
    return ReadNumber(Control, Value);
  }
  return IsCheckRecord(Control) ? ReadCheckedQuestion(Page, At, Value) : EFI_SUCCESS;
}

EFI_STATUS QuestionValueSet(UINT16 QuestionId, UINTN PageIndex, const IFR_VALUE *Value) {
  if (Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PAGE_INFO *Page = nullptr;
  UINTN At = 0;
  EFI_STATUS Status = FindQuestion(QuestionId, PageIndex, &Page, &At);
  if (EFI_ERROR(Status) || Page == nullptr) {
    return Status;
  }
  const CONTROL_INFO *Control = PageGetControl(Page, At);
  // Without an opcode there is no storage width or offset to write to, so nothing is stored.
  // Unlike the read, a write is not redirected from a check record to its question.
  if (Control->Opcode == 0) {
    return EFI_SUCCESS;
  }
  UINTN Offset = 0;
  UINTN Width = QuestionWidth(Control, &Offset);
  return Width == 0 ? EFI_SUCCESS
                    : VarCacheSetValue(Control->VariableIndex, Offset, Width, Value->Value);
}

EFI_STATUS ExprThisValue(const CONTROL_INFO *Control, IFR_VALUE *Value) {
  // The read keeps the type it is given and may leave Value untouched, so a 64-bit zero is set
  // first. It is also the result when the question is not found.
  IfrValueSetNumber(Value, EFI_IFR_TYPE_NUM_SIZE_64, 0);
  return QuestionValueGet(Control->QuestionId, Control->PageIndex, Value);
}

//
// ---- the single-operand evaluator -----------------------------------------------
//

/// GET and SET: VarStoreId at 2, VarStoreInfo (offset) at 4, VarStoreType at 6.
static EFI_STATUS OperandGetSet(const CONTROL_INFO *Control, const UINT8 *Opcode, UINTN Length) {
  if (Length < sizeof(EFI_IFR_GET)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 VariableIndex = 0;
  EFI_STATUS Status = VarTableFindByVarStoreId(IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_GET, VarStoreId)),
                                               Control, &VariableIndex);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Offset = IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_GET, VarStoreInfo.VarOffset));
  UINT8 Type = IfrOpU8(Opcode, IFR_FIELD(EFI_IFR_GET, VarStoreType));
  UINTN Width = IfrTypeValueSize(Type);
  // The width comes from the type byte in the IFR and must fit the 8-byte buffer below.
  if (Width == 0 || Width > 8) {
    return EFI_INVALID_PARAMETER;
  }
  IFR_VALUE Value;
  if (IfrOpCode(Opcode) == EFI_IFR_SET_OP) {
    Status = ExprPopValue(&Value);
    // An undefined value is not written to the cache, but it still goes back on the stack as the
    // result of the SET.
    if (!EFI_ERROR(Status) && Value.Type != EFI_IFR_TYPE_UNDEFINED) {
      Status = VarCacheSetValue(VariableIndex, Offset, Width, Value.Value);
    }
    return EFI_ERROR(Status) ? Status : ExprPushValue(&Value);
  }
  UINT8 Bytes[8] = {0};
  Status = VarCacheGetValue(VariableIndex, Offset, Width, Bytes, FALSE);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT64 Number = 0;
  for (UINTN Index = Width; Index > 0; Index--) {
    Number = (Number << 8) | Bytes[Index - 1];
  }
  // Types above DATE, such as STRING, are pushed as plain 64-bit numbers, because what was read is
  // raw storage.
  IfrValueSetNumber(&Value, Type <= EFI_IFR_TYPE_DATE ? Type : EFI_IFR_TYPE_NUM_SIZE_64, Number);
  return ExprPushValue(&Value);
}

/// One single-opcode expression of a MAP: its value.
static EFI_STATUS OperandSingle(EXPR_CONTEXT *Context, const UINT8 *Opcode, UINTN Length,
                                IFR_VALUE *Value) {
  EXPR_HANDLER Handler = ExprFindHandler(IfrOpCode(Opcode));
  if (Handler == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = Handler(Context, Opcode, Length);
  return EFI_ERROR(Status) ? Status : ExprPopValue(Value);
}

/// MAP: the popped value against each (match, result) pair of the scope.
static EFI_STATUS OperandMap(EXPR_CONTEXT *Context, const UINT8 *Map, UINTN ScopeLength) {
  IFR_VALUE Value;
  EFI_STATUS Status = ExprPopValue(&Value);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT8 *Limit = Map + ScopeLength;
  const UINT8 *At = Map + ExprOpcodeLength(Map, Limit);
  IFR_VALUE Mapped = Value;
  while (At < Limit && IfrOpCode(At) != EFI_IFR_END_OP) {
    UINTN MatchLength = ExprOpcodeLength(At, Limit);
    // The result opcode is measured only when the match opcode is valid, so one test for 0 covers
    // a bad opcode in either half of the pair.
    UINTN ResultLength = MatchLength == 0 ? 0 : ExprOpcodeLength(At + MatchLength, Limit);
    if (ResultLength == 0) {
      return EFI_INVALID_PARAMETER;
    }
    IFR_VALUE Match;
    Status = OperandSingle(Context, At, MatchLength, &Match);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Mapped = Match;
    INTN Order = 1;
    // A failed comparison, such as a string against a number, counts as no match and does not end
    // the MAP. For the value 2 and the pairs (1, 10) and (2, 20), the first pair is passed over,
    // the second compares equal and 20 is pushed.
    if (!EFI_ERROR(ExprCompare(&Value, &Match, ExprControlHandle(Context->Control), &Order)) &&
        Order == 0) {
      Status = OperandSingle(Context, At + MatchLength, ResultLength, &Mapped);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      break;
    }
    At += MatchLength + ResultLength;
  }
  return ExprPushValue(&Mapped);
}

typedef struct {
  const UINT8 *Opcode;
  const CONTROL_INFO *Control;
  const UINT8 *End;
  IFR_VALUE *Value;
} OPERAND_RUN;

// Walks the scope until its end, an error or an UNDEFINED opcode. Opcodes without a handler are
// stepped over. It must run through ExprRunIsolated, which keeps the outer evaluation's entries
// out of reach and removes whatever is left on the stacks.
static EFI_STATUS RunOperand(VOID *Argument) {
  OPERAND_RUN *Run = static_cast<OPERAND_RUN *>(Argument);
  EXPR_CONTEXT Context = {Run->Control, Run->End, 0};
  EFI_STATUS Status = EFI_SUCCESS;
  BOOLEAN Undefined = FALSE;
  for (const UINT8 *At = Run->Opcode; At < Context.End && !EFI_ERROR(Status) && !Undefined;) {
    UINTN Step = ExprOpcodeLength(At, Context.End);
    if (Step == 0) {
      return EFI_INVALID_PARAMETER;
    }
    switch (IfrOpCode(At)) {
    case EFI_IFR_GET_OP:
    case EFI_IFR_SET_OP:
      Status = OperandGetSet(Run->Control, At, Step);
      break;
    case EFI_IFR_MAP_OP: {
      UINTN Scope = ExprScopeLength(At, Context.End);
      Status = Scope == 0 ? EFI_INVALID_PARAMETER : OperandMap(&Context, At, Scope);
      // The MAP has already evaluated the pairs in its scope, so the walk jumps past the whole
      // scope; stepping into it would evaluate those opcodes a second time.
      Step = Scope == 0 ? Step : Scope;
      break;
    }
    case EFI_IFR_UNDEFINED_OP:
      Undefined = TRUE;
      break;
    default: {
      // The scope's own opcode (READ, WRITE, VALUE) and END only frame the operand.
      EXPR_HANDLER Handler = At == Run->Opcode ? nullptr : ExprFindHandler(IfrOpCode(At));
      if (Handler != nullptr) {
        Status = Handler(&Context, At, Step);
      }
      break;
    }
    }
    At += Step;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // UNDEFINED overrides values pushed before it. Both cases succeed, so callers must check the
  // type of the result and not only the status.
  if (Undefined || ExprValueCount() == 0) {
    IfrValueSetNumber(Run->Value, EFI_IFR_TYPE_UNDEFINED, 0);
    return EFI_SUCCESS;
  }
  return ExprPopValue(Run->Value);
}

EFI_STATUS ExprEvaluateOperand(const UINT8 *Opcode, const CONTROL_INFO *Control, IFR_VALUE *Value) {
  if (Opcode == nullptr || Control == nullptr || Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *End = nullptr;
  if (!IfrFindPackageBounds(Opcode, nullptr, &End)) {
    return EFI_NOT_FOUND;
  }
  UINTN Length = ExprScopeLength(Opcode, End);
  if (Length == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Gives the caller a FALSE value if the evaluation fails later on. The earlier error returns
  // leave Value untouched.
  IfrValueSetNumber(Value, EFI_IFR_TYPE_BOOLEAN, 0);
  // The end of the scope, not that of the package, becomes the limit, so the walk cannot run into
  // the opcodes that follow the operand.
  OPERAND_RUN Run = {Opcode, Control, Opcode + Length, Value};
  return ExprRunIsolated(RunOperand, &Run);
}
