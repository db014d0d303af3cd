/** @file
  IFR walks of a question: its options, the SUPPRESS_IF values and the
  question its condition tests, and the control's private opcode copy.
**/
#include "engine/HiiHelpers.h"
#include "engine/setupdata/SetupData.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCacheInternal.h"
#include "engine/vars/Varstore.h"
#include "platform/Memory.h"
#include "engine/ifr/IfrFields.h"
#include "platform/uefi/HiiIfr.h"
#include "resources/OrnSetupStrings.h"

// ForEachOption calls this with the SUPPRESS_IF opcode itself, and a true result hides the options
// inside that scope. While it is null no condition counts as true, so the walk visits the options
// of each SUPPRESS_IF as if it were not there.
IFR_CONDITION_EVALUATOR gIfrConditionEvaluator = nullptr;

// Counted in entries, not bytes: the id array and the value array grow by the same step, so one
// Room figure describes both.
#define OPTION_ROOM_STEP 10
/// Bytes of one extra entry ControlCopyOpcodes leaves room for.
#define CONTROL_COPY_ENTRY_SIZE 28
// Zeroed bytes kept behind the extra entries whatever their number. With ExtraCount 3 the tail of
// the copy is 3 * 28 + 40 = 124 bytes.
#define CONTROL_COPY_SLACK 40
/// No scope of a forms package runs further (its length field has 24 bits).
#define IFR_SCOPE_LIMIT 0x00FFFFFF

/// The opcode after the scope Start opens (after Start itself when it opens none); NULL when
/// malformed.
static const UINT8 *ScopeEnd(const UINT8 *Start) {
  // An opcode header alone takes two bytes, so a smaller length is malformed. Refusing it here and
  // in the loop also keeps a zero length from stalling the walk.
  if (IfrOpLength(Start) < 2) {
    return nullptr;
  }
  if (!IfrOpScope(Start)) {
    return Start + IfrOpLength(Start);
  }
  // Start opens a scope, so Depth is 1 after the first step and returns to 0 at the END that
  // matches it. For a question holding one unscoped option, Depth runs 1, 1, 0 and the result is
  // the address just behind the END.
  UINTN Depth = 0;
  const UINT8 *At = Start;
  while ((UINTN)(At - Start) < IFR_SCOPE_LIMIT) {
    UINTN Length = IfrOpLength(At);
    if (Length < 2) {
      return nullptr;
    }
    if (IfrOpScope(At)) {
      Depth++;
    } else if (IfrOpCode(At) == EFI_IFR_END_OP) {
      Depth--;
    }
    At += Length;
    if (Depth == 0) {
      return At;
    }
  }
  return nullptr;
}

// Finds the last SUPPRESS_IF at or after Scope and before Opcode, then returns the value of the
// first EQ_ID_VAL that follows it. The value has 16 bits, so -1 cannot be mistaken for one; it
// reports bad arguments, a malformed opcode, a scope that closes too early or a condition without
// EQ_ID_VAL.
INT64 IfrGetSuppressIfValue(const UINT8 *Scope, const UINT8 *Opcode) {
  if (Scope == nullptr || Opcode == nullptr || IfrOpCode(Scope) != EFI_IFR_SUPPRESS_IF_OP ||
      Opcode <= Scope) {
    return -1;
  }
  const UINT8 *LastSuppress = nullptr;
  UINTN Depth = 0;
  for (const UINT8 *At = Scope; At < Opcode;) {
    UINTN Length = IfrOpLength(At);
    if (Length < 2) {
      return -1;
    }
    if (IfrOpCode(At) == EFI_IFR_SUPPRESS_IF_OP) {
      LastSuppress = At;
    }
    if (IfrOpScope(At)) {
      Depth++;
    } else if (IfrOpCode(At) == EFI_IFR_END_OP && --Depth == 0) {
      return -1; // the scope closed before the opcode
    }
    At += Length;
  }
  // The loop above has already stepped over this same stretch and refused lengths below 2, so this
  // walk can advance without testing them again.
  for (const UINT8 *At = LastSuppress; At != nullptr && At < Opcode; At += IfrOpLength(At)) {
    if (IfrOpCode(At) == EFI_IFR_EQ_ID_VAL_OP && IfrOpLength(At) >= sizeof(EFI_IFR_EQ_ID_VAL)) {
      return IfrOpU16(At, IFR_FIELD(EFI_IFR_EQ_ID_VAL, Value));
    }
  }
  return -1;
}

/// An option's value type (EFI_IFR_TYPE_*).
static UINT8 OptionType(const UINT8 *Option) {
  return IfrOpU8(Option, IFR_FIELD(EFI_IFR_ONE_OF_OPTION, Type));
}

/// An option's value by its type (0 u8, 1 u16, 2 u32, 3 u64).
static UINT64 OptionValue(const UINT8 *Option) {
  UINT8 Type = OptionType(Option);
  // The numeric types are the power of two of their width: type 2 gives 1 << 2 = 4 bytes. Types
  // beyond the 64-bit number are read as a single byte.
  UINTN Bytes = Type <= EFI_IFR_TYPE_NUM_SIZE_64 ? (UINTN)1 << Type : 1;
  return IfrOpNumber(Option, IFR_FIELD(EFI_IFR_ONE_OF_OPTION, Value), Bytes);
}

/**
  Calls Visit for every ONE_OF_OPTION of the question's scope that no true
  SUPPRESS_IF hides; a Visit that returns FALSE ends the walk.
**/
template <typename VISIT> static VOID ForEachOption(const UINT8 *Question, VISIT Visit) {
  // ScopeEnd has checked the opcode lengths up to End, which is why the loop below may step by
  // length without a test of its own. A question that opens no scope has no options to visit.
  const UINT8 *End = ScopeEnd(Question);
  if (End == nullptr || !IfrOpScope(Question)) {
    return;
  }
  // Depth at which the innermost true SUPPRESS_IF opened; 0 while none hides.
  UINTN Depth = 0;
  // Example: the question brings Depth to 1, then a true SUPPRESS_IF sets HiddenFrom to 2 and
  // opens Depth 2. Its END finds Depth equal to HiddenFrom, clears it and returns Depth to 1, so
  // the options after it are visited again.
  UINTN HiddenFrom = 0;
  for (const UINT8 *At = Question; At < End; At += IfrOpLength(At)) {
    // While something already hides, further conditions are not evaluated. Otherwise a nested true
    // one would replace HiddenFrom, and its END would uncover the rest of the outer hidden scope.
    if (IfrOpCode(At) == EFI_IFR_SUPPRESS_IF_OP && HiddenFrom == 0 &&
        gIfrConditionEvaluator != nullptr && gIfrConditionEvaluator(At)) {
      HiddenFrom = Depth + 1;
    }
    if (IfrOpCode(At) == EFI_IFR_ONE_OF_OPTION_OP && HiddenFrom == 0 &&
        IfrOpReaches(At, IFR_FIELD(EFI_IFR_ONE_OF_OPTION, Value), 1)) {
      if (!Visit(At)) {
        return;
      }
    }
    if (IfrOpScope(At)) {
      Depth++;
    } else if (IfrOpCode(At) == EFI_IFR_END_OP) {
      // Must be compared before Depth drops, because HiddenFrom records the depth inside the
      // suppressed scope.
      if (Depth == HiddenFrom) {
        HiddenFrom = 0;
      }
      Depth--;
    }
  }
}

// Appends the visible options to the caller's two parallel arrays, so repeated calls can gather
// several questions into one list. Arrays that start as null need *Count set to 0, since they are
// first allocated when *Count equals Room. The caller owns both arrays afterwards.
EFI_STATUS IfrCollectOptions(const UINT8 *Question, UINT16 **StringIds, UINT64 **Values,
                             UINTN *Count) {
  if (Question == nullptr || StringIds == nullptr || Values == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The arrays are taken to be exactly full, so the first new option makes them grow. Starting
  // empty, 12 options grow them at counts 0 and 10, leaving room for 20.
  UINTN Room = *StringIds != nullptr && *Values != nullptr ? *Count : 0;
  EFI_STATUS Status = EFI_SUCCESS;
  ForEachOption(Question, [&](const UINT8 *Option) {
    if (*Count == Room) {
      UINTN Grown = Room + OPTION_ROOM_STEP;
      UINT16 *Ids = static_cast<UINT16 *>(
          PoolRealloc(*StringIds, Room * sizeof(UINT16), Grown * sizeof(UINT16)));
      if (Ids == nullptr) {
        Status = EFI_OUT_OF_RESOURCES;
        return FALSE;
      }
      *StringIds = Ids;
      // The grown id array is stored before this second request, so if this one fails the cleanup
      // below still frees the current id block.
      UINT64 *More = static_cast<UINT64 *>(
          PoolRealloc(*Values, Room * sizeof(UINT64), Grown * sizeof(UINT64)));
      if (More == nullptr) {
        Status = EFI_OUT_OF_RESOURCES;
        return FALSE;
      }
      *Values = More;
      Room = Grown;
    }
    (*StringIds)[*Count] = IfrOpU16(Option, IFR_FIELD(EFI_IFR_ONE_OF_OPTION, Option));
    (*Values)[*Count] = OptionValue(Option);
    (*Count)++;
    return TRUE;
  });
  // A failure drops the whole list, including entries the caller brought in, so no partial list is
  // returned.
  if (EFI_ERROR(Status)) {
    FreeAndNull(StringIds);
    FreeAndNull(Values);
    *Count = 0;
  }
  return Status;
}

// Replaces the caller's lists, which must therefore be null or freeable on entry, with the options
// to show for the control. PackageList tells which strings the ids belong to.
EFI_STATUS IfrGetOptionList(const CONTROL_INFO *Control, EFI_HII_HANDLE *PackageList,
                            UINT16 **StringIds, UINT64 **Values, UINTN *Count, UINT8 *Callback,
                            UINT16 *QuestionId) {
  if (Control == nullptr || Control->Opcode == 0 || PackageList == nullptr ||
      StringIds == nullptr || Values == nullptr || Count == nullptr || Callback == nullptr ||
      QuestionId == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Opcode = reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode);
  FreeAndNull(StringIds);
  FreeAndNull(Values);
  *Count = 0;
  *Callback = 0;
  // *QuestionId is written only when the callback flag is set, so it has a meaning only while
  // *Callback is 1.
  if ((IfrQuestionFlags(Opcode) & EFI_IFR_FLAG_CALLBACK) != 0) {
    *Callback = 1;
    *QuestionId = IfrGetQuestionId(Opcode);
  }
  // A checkbox carries no option opcodes, so a two-entry list is made up from the engine's own
  // strings: value 0 for disabled, left by the zeroed allocation, and 1 for enabled.
  if (IfrOpCode(Opcode) == EFI_IFR_CHECKBOX_OP) {
    *PackageList = HII_HANDLE_ENGINE;
    *StringIds = static_cast<UINT16 *>(MemAllocZeroed(2 * sizeof(UINT16)));
    *Values = static_cast<UINT64 *>(MemAllocZeroed(2 * sizeof(UINT64)));
    if (*StringIds == nullptr || *Values == nullptr) {
      FreeAndNull(StringIds);
      FreeAndNull(Values);
      return EFI_OUT_OF_RESOURCES;
    }
    (*StringIds)[0] = STR_DISABLED;
    (*StringIds)[1] = STR_ENABLED;
    (*Values)[1] = 1;
    *Count = 2;
    return EFI_SUCCESS;
  }
  *PackageList = reinterpret_cast<EFI_HII_HANDLE>((UINTN)Control->HiiHandle);
  // Other questions are no error: they succeed with null lists and a count of 0.
  if (IfrOpCode(Opcode) != EFI_IFR_ONE_OF_OP && IfrOpCode(Opcode) != EFI_IFR_ORDERED_LIST_OP) {
    return EFI_SUCCESS;
  }
  return IfrCollectOptions(Opcode, StringIds, Values, Count);
}

// The first visible option decides for the whole question, as the visitor returns FALSE and so
// ends the walk at once. Type 2 gives a size of 4 bytes.
VOID IfrGetOptionValueType(const UINT8 *Question, UINT8 *Type, UINTN *Size) {
  UINT8 Found = 0;
  if (Question != nullptr) {
    ForEachOption(Question, [&](const UINT8 *Option) {
      Found = OptionType(Option);
      return FALSE;
    });
  }
  // A question without visible options and one whose options are not numbers are both treated as
  // 8-bit, type 0 and size 1.
  if (Found < 1 || Found > 3) {
    Found = 0;
  }
  if (Type != nullptr) {
    *Type = Found;
  }
  if (Size != nullptr) {
    *Size = (UINTN)1 << Found;
  }
}

/// The variable index of the control with QuestionId: on Control's page, then
/// on the other pages of its package list; 0 when none.
static UINTN FindQuestionVariable(const CONTROL_INFO *Control, UINT16 QuestionId) {
  UINTN Position = 0;
  if (!EFI_ERROR(PageFindQuestion(Control->PageIndex, QuestionId, &Position))) {
    return PageGetControl(PageTableGetRecord(Control->PageIndex), Position)->VariableIndex;
  }
  // Only pages with the control's own HII handle are searched, since the same question id in
  // another package list names a different question.
  for (UINTN PageIndex = 0; PageIndex < PageTableGetCount(); PageIndex++) {
    PAGE_INFO *Page = PageTableGetRecord(PageIndex);
    if (PageIndex == Control->PageIndex || Page == nullptr ||
        Page->HiiHandle != Control->HiiHandle) {
      continue;
    }
    if (!EFI_ERROR(PageFindQuestion(PageIndex, QuestionId, &Position))) {
      return PageGetControl(Page, Position)->VariableIndex;
    }
  }
  return 0;
}

// Both opcodes keep the question id at the same offset, so callers read it through the
// EFI_IFR_EQ_ID_VAL layout for either. The length test keeps that read inside the opcode.
static BOOLEAN IsEqualityOpcode(const UINT8 *Opcode) {
  return (IfrOpCode(Opcode) == EFI_IFR_EQ_ID_VAL_OP ||
          IfrOpCode(Opcode) == EFI_IFR_EQ_ID_VAL_LIST_OP) &&
         IfrOpLength(Opcode) >= sizeof(EFI_IFR_EQ_ID_VAL);
}

// Looks only at the opcode right behind the condition, or behind one NOT. IfrFindConditionQuestion
// is the wider search, which also follows nested conditions and DISABLE_IF.
UINTN IfrGetConditionVarIndex(const CONTROL_INFO *Control) {
  if (Control == nullptr || Control->Condition == 0) {
    return 0;
  }
  const UINT8 *At = reinterpret_cast<const UINT8 *>((UINTN)Control->Condition);
  if (IfrOpCode(At) != EFI_IFR_SUPPRESS_IF_OP && IfrOpCode(At) != EFI_IFR_GRAY_OUT_IF_OP) {
    return 0;
  }
  At += IfrOpLength(At);
  if (IfrOpCode(At) == EFI_IFR_NOT_OP) {
    At += IfrOpLength(At);
  }
  return IsEqualityOpcode(At)
             ? FindQuestionVariable(Control, IfrOpU16(At, IFR_FIELD(EFI_IFR_EQ_ID_VAL, QuestionId)))
             : 0;
}

/// The GUID_TABLE record of Guid; NULL when none.
static GUID_INFO *GuidTableFind(const EFI_GUID *Guid) {
  if (gGuidTable == nullptr || Guid == nullptr) {
    return nullptr;
  }
  // The offsets lie directly behind the table header and count bytes from the start of the table,
  // not from the end of the header.
  const UINT32 *Offsets = reinterpret_cast<const UINT32 *>(gGuidTable + 1);
  for (UINT32 Index = 0; Index < gGuidTable->Count; Index++) {
    GUID_INFO *Record =
        reinterpret_cast<GUID_INFO *>(reinterpret_cast<UINT8 *>(gGuidTable) + Offsets[Index]);
    if (CompareBuffers(&Record->Guid, Guid, sizeof(EFI_GUID)) == 0) {
      return Record;
    }
  }
  return nullptr;
}

static BOOLEAN IsConditionOpcode(const UINT8 *Opcode) {
  return IfrOpCode(Opcode) == EFI_IFR_SUPPRESS_IF_OP ||
         IfrOpCode(Opcode) == EFI_IFR_GRAY_OUT_IF_OP || IfrOpCode(Opcode) == EFI_IFR_DISABLE_IF_OP;
}

// Follows the conditions that lead from Control->Condition to the question and returns the first
// equality whose variable has a GUID record. An equality without such a record is passed over and
// the next condition is tried. The outputs are written only on success.
const UINT8 *IfrFindConditionQuestion(const CONTROL_INFO *Control, UINTN *VariableIndex,
                                      GUID_INFO **GuidRecord) {
  if (Control == nullptr || Control->Condition == 0 || VariableIndex == nullptr ||
      GuidRecord == nullptr) {
    return nullptr;
  }
  const UINT8 *At = reinterpret_cast<const UINT8 *>((UINTN)Control->Condition);
  // A control without an opcode gives no stop address; the walk then ends at the first opcode that
  // does not continue the chain.
  const UINT8 *Stop = reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode);
  while (At != nullptr && (Stop == nullptr || At < Stop) && IsConditionOpcode(At)) {
    // The condition's own expression runs up to the next condition or the question.
    const UINT8 *Equality = nullptr;
    const UINT8 *Next = At + IfrOpLength(At);
    while ((Stop == nullptr || Next < Stop) && IfrOpLength(Next) >= 2 && !IsConditionOpcode(Next)) {
      if (Equality == nullptr && IsEqualityOpcode(Next)) {
        Equality = Next;
      }
      // Tested after the equality check, so an equality that opens a scope itself still counts.
      // Leaving here also ends the outer walk, because Next is then not a condition.
      if (IfrOpScope(Next)) {
        break;
      }
      Next += IfrOpLength(Next);
    }
    if (Equality != nullptr) {
      UINTN Index = FindQuestionVariable(
          Control, IfrOpU16(Equality, IFR_FIELD(EFI_IFR_EQ_ID_VAL, QuestionId)));
      GUID_INFO *Record = GuidTableFind(VarTableGetGuid(Index));
      if (Record != nullptr) {
        *VariableIndex = Index;
        *GuidRecord = Record;
        return Equality;
      }
    }
    if (IfrOpLength(Next) < 2 || !IsConditionOpcode(Next)) {
      break;
    }
    At = Next;
  }
  return nullptr;
}

// Returns 0xFFFE when there is no value to give, and *GuidRecord is null if no equality was found.
// For a value list only the first entry is returned.
UINT16 IfrGetConditionValue(const CONTROL_INFO *Control, GUID_INFO **GuidRecord) {
  UINTN Index = Control != nullptr ? Control->VariableIndex : 0;
  GUID_INFO *Record = nullptr;
  const UINT8 *Equality = IfrFindConditionQuestion(Control, &Index, &Record);
  if (GuidRecord != nullptr) {
    *GuidRecord = Record;
  }
  if (Equality == nullptr) {
    return 0xFFFE;
  }
  // EQ_ID_VAL holds its value at 4; EQ_ID_VAL_LIST its count at 4 and the first value at 6.
  if (IfrOpCode(Equality) == EFI_IFR_EQ_ID_VAL_OP) {
    return IfrOpU16(Equality, IFR_FIELD(EFI_IFR_EQ_ID_VAL, Value));
  }
  return IfrOpReaches(Equality, IFR_FIELD(EFI_IFR_EQ_ID_VAL_LIST, ValueList), 2)
             ? IfrOpU16(Equality, IFR_FIELD(EFI_IFR_EQ_ID_VAL_LIST, ValueList))
             : 0xFFFE;
}

// Gives the control its own writable block: the condition bytes, the question opcode alone without
// its options, then zeroed room for ExtraCount entries. With 8 condition bytes, a 14-byte opcode
// and ExtraCount 2 that is 8 + 14 + 56 + 40 = 118 bytes. The control points into the block
// afterwards, so it must live as long as the control uses it.
EFI_STATUS ControlCopyOpcodes(UINTN ExtraCount, CONTROL_INFO *Control) {
  if (Control == nullptr || Control->Opcode == 0) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Opcode = reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode);
  const UINT8 *Condition = reinterpret_cast<const UINT8 *>((UINTN)Control->Condition);
  UINTN ConditionBytes = 0;
  // The condition scope encloses the question: the copy takes it up to the question.
  if (Condition != nullptr && Condition < Opcode) {
    ConditionBytes = (UINTN)(Opcode - Condition);
  }
  UINTN OpcodeBytes = IfrOpLength(Opcode);
  UINT8 *Copy = static_cast<UINT8 *>(MemAllocZeroed(
      ConditionBytes + OpcodeBytes + ExtraCount * CONTROL_COPY_ENTRY_SIZE + CONTROL_COPY_SLACK));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Condition and Opcode move together and keep their distance, because IfrFindConditionQuestion
  // walks from one address up to the other. Without a leading condition, Control->Condition stays
  // as it was.
  if (ConditionBytes != 0) {
    CopyMem(Copy, Condition, ConditionBytes);
    Control->Condition = (UINT64)(UINTN)Copy;
  }
  CopyMem(Copy + ConditionBytes, Opcode, OpcodeBytes);
  Control->Opcode = (UINT64)(UINTN)(Copy + ConditionBytes);
  return EFI_SUCCESS;
}
