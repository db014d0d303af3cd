/** @file
  The evaluator's stacks, its main loop and the numeric, logical and
  question-reference operators.

  A nested evaluation (RULE_REF) works on top of the entries the outer one
  has pushed: each evaluation only ever pops down to the stack depth it
  started at, so the outer expression's pending operands survive.
**/
#include "engine/expr/Expression.h"

#include "engine/expr/ExpressionInternal.h"
#include "engine/ifr/Ifr.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "platform/Memory.h"

// Evaluates IFR expressions, which are postfix: operands are pushed first and each operator pops
// what it needs and pushes its result. ExprEvaluate enters through ExprEvaluateNested, which finds
// the end of the enclosing forms package, and WithStacks, which fences off the stacks;
// RunExpression then looks up a handler for one opcode after another until it meets one that is no
// operator. A handler reports a malformed opcode, a wrong operand type or an unknown question as
// an error, which ends the evaluation. A good expression leaves exactly one value. The stacks,
// their bottoms and the evaluation depth are globals shared by all evaluations, so set them up
// through WithStacks.
EXPR_STACK gExprValueStack = {nullptr, nullptr, nullptr};
EXPR_STACK gExprOperatorStack = {nullptr, nullptr, nullptr};
// Start opcode of the inconsistency or no-submit check being evaluated. A rule run from inside the
// check still sees it, because ExprEvaluateNested changes it only for those two opcodes and
// WithStacks puts the former value back.
const UINT8 *gExprCheckOpcode = nullptr;

/// Entries below these belong to evaluations further out (or to the parser's scopes).
static UINTN mValueBottom = 0;
static UINTN mOperatorBottom = 0;
/// Evaluations under way; the outermost one empties the value stack.
static UINTN mEvalDepth = 0;

/// Control type of a RULE record.
#define CONTROL_TYPE_RULE 0x1D

//
// ---- stacks ---------------------------------------------------------------------
//

EFI_STATUS ExprStackGrow(IFR_VALUE **Base, IFR_VALUE **Top, IFR_VALUE **End) {
  if (Base == nullptr || Top == nullptr || End == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Both counts are taken as pointer differences before the old block is freed; afterwards the old
  // pointers could no longer be used.
  UINTN Capacity = *Base == nullptr ? 0 : (UINTN)(*End - *Base);
  UINTN Used = *Base == nullptr ? 0 : (UINTN)(*Top - *Base);
  // The limit is tested before allocating, and a failure here or below leaves the caller's stack
  // as it was.
  if (Capacity + EXPR_STACK_STEP > EXPR_STACK_MAX_ENTRIES) {
    return EFI_OUT_OF_RESOURCES;
  }
  IFR_VALUE *Grown =
      static_cast<IFR_VALUE *>(MemAllocZeroed((Capacity + EXPR_STACK_STEP) * sizeof(IFR_VALUE)));
  if (Grown == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Used != 0) {
    CopyMem(Grown, *Base, Used * sizeof(IFR_VALUE));
  }
  // From here on, pointers into the old block are dead. Callers must reload Base, Top and End,
  // which is why the evaluation bottoms are kept as entry counts and not as addresses.
  FreeAndNull(Base);
  *Base = Grown;
  *Top = Grown + Used;
  *End = Grown + Capacity + EXPR_STACK_STEP;
  return EFI_SUCCESS;
}

// Value must not point into the same stack, since growth frees the old block before the entry is
// copied. The callers here pass locals. An unused stack has Top and End both null, so its first
// push takes the growth path.
static EFI_STATUS StackPush(EXPR_STACK *Stack, const IFR_VALUE *Value) {
  if (Stack->Top == Stack->End) {
    EFI_STATUS Status = ExprStackGrow(&Stack->Base, &Stack->Top, &Stack->End);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  CopyMem(Stack->Top, Value, sizeof(IFR_VALUE));
  Stack->Top++;
  return EFI_SUCCESS;
}

static UINTN StackDepth(const EXPR_STACK *Stack) {
  return Stack->Base == nullptr ? 0 : (UINTN)(Stack->Top - Stack->Base);
}

// Drops entries by moving Top back; the memory stays allocated for the next evaluation. Depth must
// not exceed the current depth.
static VOID StackCut(EXPR_STACK *Stack, UINTN Depth) {
  if (Stack->Base != nullptr) {
    Stack->Top = Stack->Base + Depth;
  }
}

// The opcode is stored as a number in an ordinary IFR_VALUE so that both stacks can share one
// growth routine. ExprPopOperator reads it back from value byte 0.
EFI_STATUS ExprPushOperator(UINT8 Opcode) {
  IFR_VALUE Entry;
  IfrValueSetNumber(&Entry, 0, Opcode);
  return StackPush(&gExprOperatorStack, &Entry);
}

EFI_STATUS ExprPopOperator(UINT8 *Opcode) {
  // The bottom, not the base, is the limit: an evaluation cannot take entries that belong to one
  // further out. A refused pop reports opcode 0.
  if (StackDepth(&gExprOperatorStack) <= mOperatorBottom) {
    if (Opcode != nullptr) {
      *Opcode = 0;
    }
    return EFI_ACCESS_DENIED;
  }
  gExprOperatorStack.Top--;
  if (Opcode != nullptr) {
    *Opcode = gExprOperatorStack.Top->Value[0];
  }
  return EFI_SUCCESS;
}

EFI_STATUS ExprPushValue(const IFR_VALUE *Value) {
  if (Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return StackPush(&gExprValueStack, Value);
}

// Gives EFI_ACCESS_DENIED once the current evaluation has used up its own entries, even when outer
// operands lie below. Value may be NULL to discard the entry.
EFI_STATUS ExprPopValue(IFR_VALUE *Value) {
  if (StackDepth(&gExprValueStack) <= mValueBottom) {
    return EFI_ACCESS_DENIED;
  }
  gExprValueStack.Top--;
  if (Value != nullptr) {
    CopyMem(Value, gExprValueStack.Top, sizeof(IFR_VALUE));
  }
  return EFI_SUCCESS;
}

// Call this only when no evaluation is under way. WithStacks decrements mEvalDepth on its way out,
// and from 0 that would wrap, after which no evaluation would count as the outermost one.
VOID ExprStacksFree(VOID) {
  FreeAndNull(&gExprValueStack.Base);
  FreeAndNull(&gExprOperatorStack.Base);
  // Top and End must be cleared along with Base; otherwise a push would find them unequal, skip
  // growth and write into the freed block.
  gExprValueStack = {nullptr, nullptr, nullptr};
  gExprOperatorStack = {nullptr, nullptr, nullptr};
  mValueBottom = mOperatorBottom = mEvalDepth = 0;
  gExprCheckOpcode = nullptr;
}

//
// ---- bounded reading ------------------------------------------------------------
//

BOOLEAN IfrFindPackageBounds(const UINT8 *Pointer, const UINT8 **Start, const UINT8 **End) {
  if (Pointer == nullptr || gFormSetTable == nullptr) {
    return FALSE;
  }
  for (UINTN Row = 0; Row < gFormSetCount; Row++) {
    const UINT8 *Package = gFormSetTable[Row].FormsPackage;
    if (Package == nullptr) {
      continue;
    }
    // The package length is a 24-bit little-endian number in the first three bytes: 0x34, 0x12,
    // 0x00 gives 0x1234. It includes the header, so a package no longer than its header holds no
    // opcodes and is passed over.
    UINTN Length = (UINTN)Package[0] | ((UINTN)Package[1] << 8) | ((UINTN)Package[2] << 16);
    if (Length > sizeof(EFI_HII_PACKAGE_HEADER) && Pointer >= Package &&
        Pointer < Package + Length) {
      if (Start != nullptr) {
        *Start = Package;
      }
      if (End != nullptr) {
        *End = Package + Length;
      }
      return TRUE;
    }
  }
  return FALSE;
}

// Returns 0 for anything that cannot be a whole opcode within the bounds. Walkers must stop on 0,
// or they would never advance.
UINTN ExprOpcodeLength(const UINT8 *At, const UINT8 *End) {
  if (At == nullptr || End == nullptr || At >= End || (UINTN)(End - At) < 2) {
    return 0;
  }
  // The low seven bits of the second header byte are the length and the top bit marks a scope, so
  // 0x86 is a six-byte opcode that opens a scope. The length counts the two header bytes, hence
  // the minimum of 2.
  UINTN Length = At[1] & 0x7F;
  return Length >= 2 && Length <= (UINTN)(End - At) ? Length : 0;
}

// Length of an opcode together with its scope up to and including the matching END; without a
// scope it is the opcode's own length. A two-byte opener, a three-byte UINT8 and a two-byte END
// take Depth through 1, 1 and 0 and give 7. The result is 0 when the package ends before the scope
// closes.
UINTN ExprScopeLength(const UINT8 *At, const UINT8 *End) {
  UINTN Length = ExprOpcodeLength(At, End);
  if (Length == 0 || !ExprOpcodeHasScope(At)) {
    return Length;
  }
  UINTN Depth = 0;
  for (const UINT8 *Walk = At; Walk < End;) {
    UINTN Step = ExprOpcodeLength(Walk, End);
    if (Step == 0) {
      return 0;
    }
    if (Walk[0] == EFI_IFR_END_OP) {
      Depth--;
    } else if (ExprOpcodeHasScope(Walk)) {
      Depth++;
    }
    Walk += Step;
    if (Depth == 0) {
      return (UINTN)(Walk - At);
    }
  }
  return 0;
}

// Measures a condition without evaluating it: the condition opcode plus the first expression
// opcode with its scope. A two-byte SUPPRESS_IF followed by an unscoped six-byte EQ_ID_VAL gives
// 8. WalkConditions falls back on this when an evaluation failed and reported nothing consumed.
UINTN IfrConditionLength(const UINT8 *Opcode) {
  if (Opcode == nullptr) {
    return 0;
  }
  switch (IfrOpCode(Opcode)) {
  case EFI_IFR_SUPPRESS_IF_OP:
  case EFI_IFR_NO_SUBMIT_IF_OP:
  case EFI_IFR_INCONSISTENT_IF_OP:
  case EFI_IFR_GRAY_OUT_IF_OP:
  case EFI_IFR_DISABLE_IF_OP:
    break;
  default:
    return 0;
  }
  const UINT8 *End = nullptr;
  if (!IfrFindPackageBounds(Opcode, nullptr, &End)) {
    return 0;
  }
  UINTN Length = ExprOpcodeLength(Opcode, End);
  if (Length == 0) {
    return 0;
  }
  // An expression that cannot be measured adds 0, so the result is then just the condition
  // opcode's length.
  return Length + ExprScopeLength(Opcode + Length, End);
}

//
// ---- operand helpers ------------------------------------------------------------
//

static EFI_STATUS PushNumber(UINT8 Type, UINT64 Number) {
  IFR_VALUE Value;
  IfrValueSetNumber(&Value, Type, Number);
  return ExprPushValue(&Value);
}

static EFI_STATUS PushBoolean(BOOLEAN Truth) {
  return PushNumber(EFI_IFR_TYPE_BOOLEAN, Truth ? 1 : 0);
}

/// Pops right then left (the first value popped is the rightmost operand).
static EFI_STATUS PopTwo(IFR_VALUE *Left, IFR_VALUE *Right) {
  // Order matters for the operators that are not symmetric: with 7 and then 3 pushed, Right is 3
  // and Left is 7, so SUBTRACT gives 4. If the second pop fails, the first operand is already
  // gone, which does no harm because the evaluation ends.
  EFI_STATUS Status = ExprPopValue(Right);
  return EFI_ERROR(Status) ? Status : ExprPopValue(Left);
}

/// The question's value as the evaluator starts it: UINT64 0, then the stored number.
static EFI_STATUS ReadQuestion(EXPR_CONTEXT *Context, UINT16 QuestionId, IFR_VALUE *Value) {
  IfrValueSetNumber(Value, EFI_IFR_TYPE_NUM_SIZE_64, 0);
  // The id is looked up for the page of the control being evaluated; only QUESTION_REF3 can choose
  // another page.
  return QuestionValueGet(QuestionId, Context->Control->PageIndex, Value);
}

//
// ---- operators ------------------------------------------------------------------
//

static EFI_STATUS OpEqIdVal(EXPR_CONTEXT *Context, const UINT8 *Opcode, UINTN Length) {
  // The opcode's length comes from the package, so each handler with fields checks that they fit
  // before reading them.
  if (Length < sizeof(EFI_IFR_EQ_ID_VAL)) {
    return EFI_INVALID_PARAMETER;
  }
  IFR_VALUE Question;
  EFI_STATUS Status =
      ReadQuestion(Context, IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_EQ_ID_VAL, QuestionId)), &Question);
  // A question that cannot be read is an error and not FALSE. For conditions, EvaluateCheck then
  // treats the whole condition as not true.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The whole stored number is compared with the 16-bit constant, so a question holding 0x10005
  // does not equal 5.
  return PushBoolean(IfrValueGetNumber(&Question) ==
                     IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_EQ_ID_VAL, Value)));
}

static EFI_STATUS OpEqIdId(EXPR_CONTEXT *Context, const UINT8 *Opcode, UINTN Length) {
  if (Length < sizeof(EFI_IFR_EQ_ID_ID)) {
    return EFI_INVALID_PARAMETER;
  }
  IFR_VALUE First, Second;
  EFI_STATUS Status =
      ReadQuestion(Context, IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_EQ_ID_ID, QuestionId1)), &First);
  if (!EFI_ERROR(Status)) {
    Status =
        ReadQuestion(Context, IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_EQ_ID_ID, QuestionId2)), &Second);
  }
  INTN Order = 0;
  if (!EFI_ERROR(Status)) {
    // The package-list handle goes along because ExprCompare also serves values that are not plain
    // numbers, such as strings.
    Status = ExprCompare(&First, &Second, ExprControlHandle(Context->Control), &Order);
  }
  return EFI_ERROR(Status) ? Status : PushBoolean(Order == 0);
}

static EFI_STATUS OpEqIdValList(EXPR_CONTEXT *Context, const UINT8 *Opcode, UINTN Length) {
  const UINTN Values = IFR_FIELD(EFI_IFR_EQ_ID_VAL_LIST, ValueList);
  // Two checks are needed: the first makes ListLength readable, the second makes sure that the
  // entries it announces lie inside the opcode. The fixed part is 6 bytes, so a list of three
  // values needs a length of at least 12.
  if (Length < Values) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Count = IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_EQ_ID_VAL_LIST, ListLength));
  if (Length < Values + sizeof(UINT16) * Count) {
    return EFI_INVALID_PARAMETER;
  }
  IFR_VALUE Question;
  EFI_STATUS Status = ReadQuestion(
      Context, IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_EQ_ID_VAL_LIST, QuestionId)), &Question);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT16 Low = (UINT16)IfrValueGetNumber(&Question);
  BOOLEAN Found = FALSE;
  for (UINTN Index = 0; Index < Count && !Found; Index++) {
    Found = IfrOpU16(Opcode, Values + sizeof(UINT16) * Index) == Low;
  }
  return PushBoolean(Found);
}

// Operands must be real BOOLEANs; a number 1 is refused. Nothing is short-circuited: in postfix
// order both sides have run before AND or OR is reached, so an error in either side fails the
// expression even if the other would decide it.
static EFI_STATUS OpLogic(EXPR_CONTEXT *, const UINT8 *Opcode, UINTN) {
  IFR_VALUE Left, Right;
  if (IfrOpCode(Opcode) == EFI_IFR_NOT_OP) {
    EFI_STATUS Status = ExprPopValue(&Right);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Right.Type != EFI_IFR_TYPE_BOOLEAN) {
      return EFI_INVALID_PARAMETER;
    }
    return PushBoolean(Right.Value[0] == 0);
  }
  EFI_STATUS Status = PopTwo(&Left, &Right);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Left.Type != EFI_IFR_TYPE_BOOLEAN || Right.Type != EFI_IFR_TYPE_BOOLEAN) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN A = Left.Value[0] != 0, B = Right.Value[0] != 0;
  return PushBoolean(IfrOpCode(Opcode) == EFI_IFR_AND_OP ? (A && B) : (A || B));
}

static EFI_STATUS OpCompare(EXPR_CONTEXT *Context, const UINT8 *Opcode, UINTN) {
  IFR_VALUE Left, Right;
  EFI_STATUS Status = PopTwo(&Left, &Right);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Numbers and BOOLEANs come first in the type order, so this turns away times, dates and
  // undefined values on the right while letting strings through.
  if (Right.Type > EFI_IFR_TYPE_BOOLEAN && Right.Type != EFI_IFR_TYPE_STRING) {
    return EFI_INVALID_PARAMETER;
  }
  INTN Order = 0;
  Status = ExprCompare(&Left, &Right, ExprControlHandle(Context->Control), &Order);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Order is negative, zero or positive as Left is below, equal to or above Right. The table sends
  // only the six comparison opcodes here, so the default case is LESS_EQUAL.
  switch (IfrOpCode(Opcode)) {
  case EFI_IFR_EQUAL_OP:
    return PushBoolean(Order == 0);
  case EFI_IFR_NOT_EQUAL_OP:
    return PushBoolean(Order != 0);
  case EFI_IFR_GREATER_THAN_OP:
    return PushBoolean(Order > 0);
  case EFI_IFR_GREATER_EQUAL_OP:
    return PushBoolean(Order >= 0);
  case EFI_IFR_LESS_THAN_OP:
    return PushBoolean(Order < 0);
  default:
    return PushBoolean(Order <= 0);
  }
}

/// Two numbers in, UINT64 out. A zero divisor is an error, not a value.
static EFI_STATUS OpArithmetic(EXPR_CONTEXT *, const UINT8 *Opcode, UINTN) {
  IFR_VALUE Left, Right;
  EFI_STATUS Status = PopTwo(&Left, &Right);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!IfrValueIsNumber(&Left) || !IfrValueIsNumber(&Right)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 A = IfrValueGetNumber(&Left), B = IfrValueGetNumber(&Right);
  // Multiply, divide and modulo use only the low 32 bits of the right operand, and the zero test
  // looks at those bits: a divisor of 0x100000000 is refused like 0.
  UINT32 Low = (UINT32)B;
  UINT64 Result = 0;
  switch (IfrOpCode(Opcode)) {
  case EFI_IFR_BITWISE_AND_OP:
    Result = A & B;
    break;
  case EFI_IFR_BITWISE_OR_OP:
    Result = A | B;
    break;
  case EFI_IFR_SHIFT_LEFT_OP:
    // Shifting a 64-bit number by 64 or more is undefined in C++, so the count is reduced first:
    // 65 shifts by 1.
    Result = A << (B % 64);
    break;
  case EFI_IFR_SHIFT_RIGHT_OP:
    Result = A >> (B % 64);
    break;
  case EFI_IFR_ADD_OP:
    Result = A + B;
    break;
  case EFI_IFR_SUBTRACT_OP:
    // Unsigned arithmetic wraps without an error: 0 minus 1 gives 0xFFFFFFFFFFFFFFFF, which then
    // compares as a large number.
    Result = A - B;
    break;
  case EFI_IFR_MULTIPLY_OP:
    Result = A * Low;
    break;
  case EFI_IFR_DIVIDE_OP:
  case EFI_IFR_MODULO_OP:
    if (Low == 0) {
      return EFI_INVALID_PARAMETER;
    }
    Result = IfrOpCode(Opcode) == EFI_IFR_DIVIDE_OP ? A / Low : A % Low;
    break;
  default:
    return EFI_INVALID_PARAMETER;
  }
  return PushNumber(EFI_IFR_TYPE_NUM_SIZE_64, Result);
}

static EFI_STATUS OpBitwiseNot(EXPR_CONTEXT *, const UINT8 *, UINTN) {
  IFR_VALUE Value;
  EFI_STATUS Status = ExprPopValue(&Value);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!IfrValueIsNumber(&Value)) {
    return EFI_INVALID_PARAMETER;
  }
  // The complement covers all 64 bits whatever the operand's width: 0x0F becomes
  // 0xFFFFFFFFFFFFFFF0. An expression that wants the 8-bit complement has to mask the result.
  return PushNumber(EFI_IFR_TYPE_NUM_SIZE_64, ~IfrValueGetNumber(&Value));
}

static EFI_STATUS OpConstant(EXPR_CONTEXT *, const UINT8 *Opcode, UINTN Length) {
  UINTN Bytes = 0;
  UINT8 Type = EFI_IFR_TYPE_NUM_SIZE_8;
  switch (IfrOpCode(Opcode)) {
  case EFI_IFR_UINT8_OP:
    Bytes = 1;
    break;
  case EFI_IFR_UINT16_OP:
    Bytes = 2;
    Type = EFI_IFR_TYPE_NUM_SIZE_16;
    break;
  case EFI_IFR_UINT32_OP:
    Bytes = 4;
    Type = EFI_IFR_TYPE_NUM_SIZE_32;
    break;
  case EFI_IFR_UINT64_OP:
    Bytes = 8;
    Type = EFI_IFR_TYPE_NUM_SIZE_64;
    break;
  case EFI_IFR_TRUE_OP:
    return PushBoolean(TRUE);
  case EFI_IFR_FALSE_OP:
    return PushBoolean(FALSE);
  case EFI_IFR_ZERO_OP:
    return PushNumber(EFI_IFR_TYPE_NUM_SIZE_8, 0);
  case EFI_IFR_ONE_OP:
    return PushNumber(EFI_IFR_TYPE_NUM_SIZE_8, 1);
  case EFI_IFR_ONES_OP:
    return PushNumber(EFI_IFR_TYPE_NUM_SIZE_64, ~(UINT64)0);
  case EFI_IFR_UNDEFINED_OP:
    // The undefined value carries type OTHER, so the logic operators refuse it and OpCompare
    // refuses it as a right operand.
    return PushNumber(EFI_IFR_TYPE_OTHER, 0);
  case EFI_IFR_VERSION_OP:
    return PushNumber(EFI_IFR_TYPE_NUM_SIZE_16, 0x0231);
  default:
    return EFI_INVALID_PARAMETER;
  }
  // In each of the four sized opcodes the number directly follows the two-byte header, so the
  // offset in EFI_IFR_UINT8 serves them all. A UINT32 therefore needs a length of at least 6.
  if (Length < IFR_FIELD(EFI_IFR_UINT8, Value) + Bytes) {
    return EFI_INVALID_PARAMETER;
  }
  return PushNumber(Type, IfrOpNumber(Opcode, IFR_FIELD(EFI_IFR_UINT8, Value), Bytes));
}

// Pops and pushes twice instead of peeking at the top entry, so the bottom check in ExprPopValue
// also keeps a nested evaluation from duplicating an outer operand.
static EFI_STATUS OpDup(EXPR_CONTEXT *, const UINT8 *, UINTN) {
  IFR_VALUE Value;
  EFI_STATUS Status = ExprPopValue(&Value);
  if (!EFI_ERROR(Status)) {
    Status = ExprPushValue(&Value);
  }
  return EFI_ERROR(Status) ? Status : ExprPushValue(&Value);
}

static EFI_STATUS OpConditional(EXPR_CONTEXT *, const UINT8 *, UINTN) {
  IFR_VALUE Left, Middle, Right;
  EFI_STATUS Status = ExprPopValue(&Right);
  if (!EFI_ERROR(Status)) {
    Status = ExprPopValue(&Middle);
  }
  if (!EFI_ERROR(Status)) {
    Status = ExprPopValue(&Left);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Left.Type != EFI_IFR_TYPE_BOOLEAN) {
    return EFI_INVALID_PARAMETER;
  }
  // The value pushed last is the one chosen for TRUE: TRUE, 5, 9, CONDITIONAL gives 9, and with
  // FALSE in front it gives 5.
  return ExprPushValue(Left.Value[0] != 0 ? &Right : &Middle);
}

static EFI_STATUS OpThis(EXPR_CONTEXT *Context, const UINT8 *, UINTN) {
  IFR_VALUE Value;
  EFI_STATUS Status = ExprThisValue(Context->Control, &Value);
  return EFI_ERROR(Status) ? Status : ExprPushValue(&Value);
}

static EFI_STATUS OpQuestionRef1(EXPR_CONTEXT *Context, const UINT8 *Opcode, UINTN Length) {
  if (Length < sizeof(EFI_IFR_QUESTION_REF1)) {
    return EFI_INVALID_PARAMETER;
  }
  IFR_VALUE Value;
  EFI_STATUS Status =
      ReadQuestion(Context, IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_QUESTION_REF1, QuestionId)), &Value);
  return EFI_ERROR(Status) ? Status : ExprPushValue(&Value);
}

/// Pops a number that names a question or string id.
static EFI_STATUS PopId(UINT16 *Id) {
  IFR_VALUE Value;
  EFI_STATUS Status = ExprPopValue(&Value);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A number too large for an id is refused instead of cut down, because 0x10005 would otherwise
  // silently name question 5.
  if (!IfrValueIsNumber(&Value) || IfrValueGetNumber(&Value) > 0xFFFF) {
    return EFI_NOT_FOUND;
  }
  *Id = (UINT16)IfrValueGetNumber(&Value);
  return EFI_SUCCESS;
}

// Unlike QUESTION_REF1, the id is computed by the expression and taken from the stack.
static EFI_STATUS OpQuestionRef2(EXPR_CONTEXT *Context, const UINT8 *, UINTN) {
  UINT16 Id = 0;
  EFI_STATUS Status = PopId(&Id);
  IFR_VALUE Value;
  if (!EFI_ERROR(Status)) {
    Status = ReadQuestion(Context, Id, &Value);
  }
  return EFI_ERROR(Status) ? Status : ExprPushValue(&Value);
}

static BOOLEAN GuidIsZero(const UINT8 *Guid) {
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    if (Guid[Index] != 0) {
      return FALSE;
    }
  }
  return TRUE;
}

/// A form set's first page: listed under the main page, or an unlisted root page
/// wherever it was placed.
static BOOLEAN IsRootPage(const PAGE_INFO *Page) {
  // Page 0 is the main page itself. Records without a package list, or whose list was removed,
  // have no driver to ask.
  if (Page->PageIndex == 0 || Page->HiiHandle == 0 || Page->HiiHandle == PAGE_HANDLE_REMOVED) {
    return FALSE;
  }
  return Page->ParentPageIndex == 0 ||
         (Page->Flags & (PAGE_FLAG_UNLISTED_ROOT | PAGE_FLAG_UNDER_DEFAULT_PARENT)) != 0;
}

/// TRUE when the driver that published the package list has the device path Wanted spells.
static BOOLEAN DriverPathIs(EFI_HII_HANDLE Handle, const CHAR16 *Wanted) {
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  CHAR16 *Text = nullptr;
  if (EFI_ERROR(HiiGetDriverDevicePath(Handle, &Path)) ||
      EFI_ERROR(DevicePathToTextViaProtocol(Path, &Text))) {
    return FALSE;
  }
  // The comparison is between texts, so the form's string has to spell the path just as the
  // conversion to text does. A driver without a path, or one that cannot be converted, counts as
  // no match.
  BOOLEAN Same = WideStrNCompare(Text, Wanted, 0xFFFF) == 0;
  FreeAndNull(&Text);
  return Same;
}

/**
  QUESTION_REF3's page by device path: the one root page whose driver has the
  device path the control's string PathId spells. None leaves *PageIndex as it
  is. Two or more give EFI_NOT_FOUND: the question would be a guess.
**/
static EFI_STATUS RootPageByDevicePath(const CONTROL_INFO *Control, UINT16 PathId,
                                       UINTN *PageIndex) {
  CHAR16 *Wanted = ExprFetchText(Control, PathId);
  if (Wanted == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN Matches = 0;
  UINTN Found = 0;
  // Root pages of one package list share a driver: ask for its path once.
  UINT64 LastHandle = 0;
  BOOLEAN LastSame = FALSE;
  // The search goes on after the first match to find out whether it is the only one, and stops at
  // the second, since that already decides the result.
  for (UINT32 Index = 1; Index < PageTableGetCount() && Matches < 2; Index++) {
    PAGE_INFO *Page = PageTableGetRecord(Index);
    if (Page == nullptr || !IsRootPage(Page)) {
      continue;
    }
    // IsRootPage rejects handle 0, so the first root page found always differs from the initial
    // LastHandle and gets a real query. Only neighbouring pages share an answer; a handle that
    // turns up again later is asked again.
    if (Page->HiiHandle != LastHandle) {
      LastHandle = Page->HiiHandle;
      LastSame = DriverPathIs((EFI_HII_HANDLE)(UINTN)Page->HiiHandle, Wanted);
    }
    if (LastSame) {
      Matches++;
      Found = Page->PageIndex;
    }
  }
  // Freed ahead of both returns below, so the ambiguous case does not leak the string.
  FreeAndNull(&Wanted);
  if (Matches > 1) {
    return EFI_NOT_FOUND;
  }
  if (Matches == 1) {
    *PageIndex = Found;
  }
  return EFI_SUCCESS;
}

/// QUESTION_REF3: the question on the first page of a form set, on the root
/// page of a driver named by its device path, or on the control's own page.
static EFI_STATUS OpQuestionRef3(EXPR_CONTEXT *Context, const UINT8 *Opcode, UINTN Length) {
  UINT16 Id = 0;
  EFI_STATUS Status = PopId(&Id);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Starts with the control's own page, which stays in force when the opcode names neither a form
  // set nor a device path.
  UINTN PageIndex = Context->Control->PageIndex;
  const UINT8 *FormSet = Opcode + IFR_FIELD(EFI_IFR_QUESTION_REF3_3, Guid);
  UINT16 DevicePath = IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_QUESTION_REF3_2, DevicePath));
  // The longest form is tried first because it contains the fields of the shorter one. A GUID of
  // all zeros counts as not given, and the device path string, if there is one, then decides.
  if (Length >= sizeof(EFI_IFR_QUESTION_REF3_3) && !GuidIsZero(FormSet)) {
    EFI_GUID Guid;
    // The GUID sits at whatever offset the opcode has in the package, so it is copied into an
    // aligned local before being used as an EFI_GUID.
    CopyMem(&Guid, FormSet, sizeof(Guid));
    UINT16 Found = 0;
    Status = PageFindByFormSetGuid(&Guid, &Found);
    if (EFI_ERROR(Status)) {
      return EFI_NOT_FOUND;
    }
    PageIndex = Found;
  } else if (Length >= sizeof(EFI_IFR_QUESTION_REF3_2) && DevicePath != 0) {
    Status = RootPageByDevicePath(Context->Control, DevicePath, &PageIndex);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  IFR_VALUE Value;
  // Same starting value as in ReadQuestion, which cannot be used here because it reads from the
  // control's own page.
  IfrValueSetNumber(&Value, EFI_IFR_TYPE_NUM_SIZE_64, 0);
  Status = QuestionValueGet(Id, PageIndex, &Value);
  return EFI_ERROR(Status) ? Status : ExprPushValue(&Value);
}

static EFI_STATUS OpRuleRef(EXPR_CONTEXT *Context, const UINT8 *Opcode, UINTN Length) {
  if (Length < sizeof(EFI_IFR_RULE_REF)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 RuleId = IfrOpU8(Opcode, IFR_FIELD(EFI_IFR_RULE_REF, RuleId));
  PAGE_INFO *Page = PageTableGetRecord(Context->Control->PageIndex);
  const CONTROL_INFO *Rule = nullptr;
  // Rules are records among the page's controls, with the rule id in QuestionId. The first match
  // wins.
  for (UINTN At = 0; Page != nullptr && At < Page->ControlCount && Rule == nullptr; At++) {
    CONTROL_INFO *Control = PageGetControl(Page, At);
    if (Control != nullptr && Control->ControlType == CONTROL_TYPE_RULE &&
        Control->QuestionId == RuleId) {
      Rule = Control;
    }
  }
  if (Rule == nullptr) {
    return EFI_NOT_FOUND;
  }
  // A rule may refer to itself, directly or through others. The depth limit turns such a loop into
  // EFI_ABORTED before it can exhaust the call stack.
  if (Context->RuleDepth >= EXPR_RULE_DEPTH_MAX) {
    return EFI_ABORTED;
  }
  EXPR_RESULT Result;
  // The nested run restores the stack bottoms before it returns, so the push below lands on this
  // expression's part of the stack. Inside the rule, the rule's record is the current control.
  EFI_STATUS Status = ExprEvaluateNested(Rule, Context->RuleDepth + 1, &Result);
  return EFI_ERROR(Status) ? Status : ExprPushValue(&Result.Value);
}

//
// ---- dispatch -------------------------------------------------------------------
//

typedef struct {
  UINT8 Opcode;
  EXPR_HANDLER Handler;
} EXPR_OPERATOR;

// This table also decides where an expression stops, since the first opcode without a row ends it.
// An opcode that starts a form statement must therefore not be added, or conditions would swallow
// the statements they enclose. The order of the rows has no meaning.
static const EXPR_OPERATOR mOperators[] = {
    {EFI_IFR_EQ_ID_VAL_OP, OpEqIdVal},
    {EFI_IFR_EQ_ID_ID_OP, OpEqIdId},
    {EFI_IFR_EQ_ID_VAL_LIST_OP, OpEqIdValList},
    {EFI_IFR_AND_OP, OpLogic},
    {EFI_IFR_OR_OP, OpLogic},
    {EFI_IFR_NOT_OP, OpLogic},
    {EFI_IFR_TO_LOWER_OP, ExprOpString},
    {EFI_IFR_TO_UPPER_OP, ExprOpString},
    {EFI_IFR_VERSION_OP, OpConstant},
    {EFI_IFR_MATCH_OP, ExprOpString},
    {EFI_IFR_EQUAL_OP, OpCompare},
    {EFI_IFR_NOT_EQUAL_OP, OpCompare},
    {EFI_IFR_GREATER_THAN_OP, OpCompare},
    {EFI_IFR_GREATER_EQUAL_OP, OpCompare},
    {EFI_IFR_LESS_THAN_OP, OpCompare},
    {EFI_IFR_LESS_EQUAL_OP, OpCompare},
    {EFI_IFR_BITWISE_AND_OP, OpArithmetic},
    {EFI_IFR_BITWISE_OR_OP, OpArithmetic},
    {EFI_IFR_BITWISE_NOT_OP, OpBitwiseNot},
    {EFI_IFR_SHIFT_LEFT_OP, OpArithmetic},
    {EFI_IFR_SHIFT_RIGHT_OP, OpArithmetic},
    {EFI_IFR_ADD_OP, OpArithmetic},
    {EFI_IFR_SUBTRACT_OP, OpArithmetic},
    {EFI_IFR_MULTIPLY_OP, OpArithmetic},
    {EFI_IFR_DIVIDE_OP, OpArithmetic},
    {EFI_IFR_MODULO_OP, OpArithmetic},
    {EFI_IFR_RULE_REF_OP, OpRuleRef},
    {EFI_IFR_QUESTION_REF1_OP, OpQuestionRef1},
    {EFI_IFR_QUESTION_REF2_OP, OpQuestionRef2},
    {EFI_IFR_UINT8_OP, OpConstant},
    {EFI_IFR_UINT16_OP, OpConstant},
    {EFI_IFR_UINT32_OP, OpConstant},
    {EFI_IFR_UINT64_OP, OpConstant},
    {EFI_IFR_TRUE_OP, OpConstant},
    {EFI_IFR_FALSE_OP, OpConstant},
    {EFI_IFR_TO_UINT_OP, ExprOpString},
    {EFI_IFR_TO_STRING_OP, ExprOpString},
    {EFI_IFR_TO_BOOLEAN_OP, ExprOpString},
    {EFI_IFR_MID_OP, ExprOpString},
    {EFI_IFR_FIND_OP, ExprOpString},
    {EFI_IFR_TOKEN_OP, ExprOpString},
    {EFI_IFR_STRING_REF1_OP, ExprOpString},
    {EFI_IFR_STRING_REF2_OP, ExprOpString},
    {EFI_IFR_CONDITIONAL_OP, OpConditional},
    {EFI_IFR_QUESTION_REF3_OP, OpQuestionRef3},
    {EFI_IFR_ZERO_OP, OpConstant},
    {EFI_IFR_ONE_OP, OpConstant},
    {EFI_IFR_ONES_OP, OpConstant},
    {EFI_IFR_UNDEFINED_OP, OpConstant},
    {EFI_IFR_LENGTH_OP, ExprOpString},
    {EFI_IFR_DUP_OP, OpDup},
    {EFI_IFR_THIS_OP, OpThis},
    {EFI_IFR_SPAN_OP, ExprOpString},
    {EFI_IFR_CATENATE_OP, ExprOpString},
};

// A null result is not a failure: RunExpression takes it as the end of the expression.
EXPR_HANDLER ExprFindHandler(UINT8 Opcode) {
  for (const EXPR_OPERATOR &Row : mOperators) {
    if (Row.Opcode == Opcode) {
      return Row.Handler;
    }
  }
  return nullptr;
}

//
// ---- the main loop --------------------------------------------------------------
//

static BOOLEAN IsStartOpcode(UINT8 Opcode) {
  switch (Opcode) {
  case EFI_IFR_SUPPRESS_IF_OP:
  case EFI_IFR_NO_SUBMIT_IF_OP:
  case EFI_IFR_INCONSISTENT_IF_OP:
  case EFI_IFR_GRAY_OUT_IF_OP:
  case EFI_IFR_DISABLE_IF_OP:
  case EFI_IFR_VALUE_OP:
    return TRUE;
  default:
    return FALSE;
  }
}

/// Runs the operators from Start (the start opcode) on; the stacks are set up by the caller.
static EFI_STATUS RunExpression(EXPR_CONTEXT *Context, const UINT8 *Start, EXPR_RESULT *Result) {
  // Steps over the whole start opcode, including fields such as a check's error string id. Its
  // length is known to be valid because ExprEvaluateNested has tested it.
  const UINT8 *At = Start + ExprOpcodeLength(Start, Context->End);
  EFI_STATUS Status = ExprPushOperator(Start[0]);
  while (!EFI_ERROR(Status)) {
    UINTN Length = ExprOpcodeLength(At, Context->End);
    EXPR_HANDLER Handler = Length == 0 ? nullptr : ExprFindHandler(IfrOpCode(At));
    if (Handler == nullptr) {
      // The first opcode that is no operator ends the expression.
      if (At < Context->End && Length == 0) {
        Status = EFI_INVALID_PARAMETER;
      }
      break;
    }
    Status = Handler(Context, At, Length);
    // On failure At stays on the opcode that failed, so Consumed covers only what was executed.
    if (!EFI_ERROR(Status)) {
      At += Length;
    }
  }
  if (!EFI_ERROR(Status)) {
    UINTN Length = ExprOpcodeLength(At, Context->End);
    // An END right after the last operator is consumed too, and ScopeClosed tells the caller that
    // it will not meet that END again. VALUE, UINT8 and END take 2, 3 and 2 bytes, so Consumed
    // becomes 7.
    if (Length != 0 && IfrOpCode(At) == EFI_IFR_END_OP) {
      At += Length;
      Result->ScopeClosed = TRUE;
    }
    // Exactly one value must remain. None means that there was no expression, as when END directly
    // follows the condition; more than one means that operands were never combined.
    UINTN Left = StackDepth(&gExprValueStack) - mValueBottom;
    if (Left == 0) {
      Status = EFI_ACCESS_DENIED;
    } else if (Left > 1) {
      Status = EFI_INVALID_PARAMETER;
    } else {
      Status = ExprPopValue(&Result->Value);
    }
  }
  Result->Consumed = (UINTN)(At - Start);
  return Status;
}

/// Sets up the stack bottoms for one evaluation and runs Body; restores everything after.
template <typename BODY> static EFI_STATUS WithStacks(BODY Body) {
  UINTN SavedValueBottom = mValueBottom, SavedOperatorBottom = mOperatorBottom;
  const UINT8 *SavedCheck = gExprCheckOpcode;
  // Only the outermost evaluation may empty the value stack, as a nested one would destroy pending
  // operands. The operator stack is not emptied, because it may hold the parser's open scopes.
  if (mEvalDepth == 0) {
    StackCut(&gExprValueStack, 0);
  }
  // The current depths become the new floor, so Body can neither see nor pop what was there
  // before.
  mValueBottom = StackDepth(&gExprValueStack);
  mOperatorBottom = StackDepth(&gExprOperatorStack);
  mEvalDepth++;
  EFI_STATUS Status = Body();
  mEvalDepth--;
  // Removes whatever Body left behind, including operands stranded by an error. Nested evaluations
  // have restored the bottoms by now, so these are still the ones set above, and they must be used
  // before the saved ones are put back.
  StackCut(&gExprValueStack, mValueBottom);
  StackCut(&gExprOperatorStack, mOperatorBottom);
  mValueBottom = SavedValueBottom;
  mOperatorBottom = SavedOperatorBottom;
  gExprCheckOpcode = SavedCheck;
  return Status;
}

// Counts only the entries of the evaluation under way, not the operands of outer ones.
UINTN ExprValueCount(VOID) {
  return StackDepth(&gExprValueStack) - mValueBottom;
}

// Gives Body a stack area of its own. Values still on the stack when Body returns are cut off, so
// results have to leave through Argument.
EFI_STATUS ExprRunIsolated(EXPR_BODY Body, VOID *Argument) {
  return WithStacks([&]() { return Body(Argument); });
}

EFI_STATUS ExprEvaluateNested(const CONTROL_INFO *Control, UINTN RuleDepth, EXPR_RESULT *Result) {
  // Result is filled in before the first return, so callers find a defined value of type OTHER
  // even when nothing runs.
  ZeroMem(Result, sizeof(*Result));
  Result->Value.Type = EFI_IFR_TYPE_OTHER;
  const UINT8 *Start = reinterpret_cast<const UINT8 *>((UINTN)Control->Condition);
  const UINT8 *End = nullptr;
  if (Start == nullptr || !IfrFindPackageBounds(Start, nullptr, &End)) {
    // No condition is a success without a value, while a condition outside the known packages is
    // an error, because no end is known to bound the reads.
    return Start == nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
  }
  if (ExprOpcodeLength(Start, End) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (!IsStartOpcode(Start[0])) {
    return EFI_SUCCESS;
  }
  EXPR_CONTEXT Context = {Control, End, RuleDepth};
  return WithStacks([&]() {
    if (Start[0] == EFI_IFR_NO_SUBMIT_IF_OP || Start[0] == EFI_IFR_INCONSISTENT_IF_OP) {
      // Set inside the body, after WithStacks has saved the previous pointer, so that it is
      // restored when the check is done.
      gExprCheckOpcode = Start;
    }
    return RunExpression(&Context, Start, Result);
  });
}

EFI_STATUS ExprEvaluate(const CONTROL_INFO *Control, IFR_VALUE *Value, EXPR_RESULT *Result) {
  if (Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Evaluates into a local so that Value and Result can each be NULL. Both are copied on failure
  // as well, so callers must look at the status before using the value.
  EXPR_RESULT Local;
  EFI_STATUS Status = ExprEvaluateNested(Control, 0, &Local);
  if (Value != nullptr) {
    CopyMem(Value, &Local.Value, sizeof(IFR_VALUE));
  }
  if (Result != nullptr) {
    CopyMem(Result, &Local, sizeof(Local));
  }
  return Status;
}
