/** @file
  The structural check of a forms package: two walks that allocate nothing.
  The first checks lengths, layouts, scopes and where form sets and forms
  stand; the second, per form set, checks that every REF to a form of the
  same form set names a form the form set has.
**/
#include "engine/ifr/IfrCheck.h"

#include "platform/Memory.h"

#define PACKAGE_HEADER_SIZE 4

/// Form ids seen in the form set being checked: one bit per id. The check
/// runs to completion before anything else uses it (one processor, no
/// re-entry), so one static map serves every call.
static UINT8 mFormIdSeen[65536 / 8];

/// The smallest length of each opcode whose fields the engine reads; 2 for the rest.
static UINT8 MinimumLength(UINT8 Op) {
  switch (Op) {
  case EFI_IFR_FORM_OP:
    return 6;
  case EFI_IFR_SUBTITLE_OP:
    return 7;
  case EFI_IFR_TEXT_OP:
  case EFI_IFR_RESET_BUTTON_OP:
    return 8;
  case EFI_IFR_IMAGE_OP:
  case EFI_IFR_ANIMATION_OP:
  case EFI_IFR_NO_SUBMIT_IF_OP:
  case EFI_IFR_INCONSISTENT_IF_OP:
  case EFI_IFR_VARSTORE_DEVICE_OP:
  case EFI_IFR_QUESTION_REF1_OP:
  case EFI_IFR_STRING_REF1_OP:
  case EFI_IFR_UINT16_OP:
    return 4;
  case EFI_IFR_ONE_OF_OP:
  case EFI_IFR_CHECKBOX_OP:
  case EFI_IFR_NUMERIC_OP:
  case EFI_IFR_DATE_OP:
  case EFI_IFR_TIME_OP:
    return 14;
  case EFI_IFR_PASSWORD_OP:
    return 17;
  case EFI_IFR_ONE_OF_OPTION_OP:
    return 6;
  case EFI_IFR_ACTION_OP:
  case EFI_IFR_REF_OP:
    return 13;
  case EFI_IFR_FORM_SET_OP:
    return 23;
  case EFI_IFR_EQ_ID_VAL_OP:
  case EFI_IFR_EQ_ID_ID_OP:
  case EFI_IFR_EQ_ID_VAL_LIST_OP:
  case EFI_IFR_DEFAULTSTORE_OP:
  case EFI_IFR_UINT32_OP:
    return 6;
  case EFI_IFR_RULE_OP:
  case EFI_IFR_REFRESH_OP:
  case EFI_IFR_RULE_REF_OP:
  case EFI_IFR_UINT8_OP:
  case EFI_IFR_TO_STRING_OP:
  case EFI_IFR_FIND_OP:
  case EFI_IFR_SPAN_OP:
    return 3;
  case EFI_IFR_STRING_OP:
    return 16;
  case EFI_IFR_ORDERED_LIST_OP:
    return 15;
  case EFI_IFR_VARSTORE_OP:
    return 23;
  case EFI_IFR_VARSTORE_NAME_VALUE_OP:
    return 20;
  case EFI_IFR_VARSTORE_EFI_OP:
    return 24;
  case EFI_IFR_GET_OP:
  case EFI_IFR_SET_OP:
    return 7;
  case EFI_IFR_UINT64_OP:
    return 10;
  case EFI_IFR_DEFAULT_OP:
  case EFI_IFR_WARNING_IF_OP:
    return 5;
  case EFI_IFR_FORM_MAP_OP:
    return 22;
  case EFI_IFR_GUID_OP:
  case EFI_IFR_SECURITY_OP:
  case EFI_IFR_REFRESH_ID_OP:
  case EFI_IFR_MATCH2_OP:
    return 18;
  default:
    return 2;
  }
}

BOOLEAN IfrIsQuestionOpcode(UINT8 Op) {
  switch (Op) {
  case EFI_IFR_ONE_OF_OP:
  case EFI_IFR_CHECKBOX_OP:
  case EFI_IFR_NUMERIC_OP:
  case EFI_IFR_PASSWORD_OP:
  case EFI_IFR_ACTION_OP:
  case EFI_IFR_REF_OP:
  case EFI_IFR_DATE_OP:
  case EFI_IFR_TIME_OP:
  case EFI_IFR_STRING_OP:
  case EFI_IFR_ORDERED_LIST_OP:
    return TRUE;
  default:
    return FALSE;
  }
}

/// TRUE when a NUL lies in Op[From .. Length).
static BOOLEAN NameTerminated(const UINT8 *Op, UINTN From, UINTN Length) {
  for (UINTN At = From; At < Length; At++) {
    if (Op[At] == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

/// Bytes of a typed value held at the end of an opcode (options, defaults); Rest = bytes left.
static BOOLEAN TypedValueFits(UINT8 Type, UINTN Rest) {
  return Type == EFI_IFR_TYPE_BUFFER || IfrTypeValueSize(Type) <= Rest;
}

/// The fields past an opcode's fixed layout; IfrFaultNone when they fit.
static IFR_FAULT CheckFields(const UINT8 *Op, UINTN Length) {
  switch (Op[0]) {
  case EFI_IFR_FORM_SET_OP:
    return 23 + 16 * (UINTN)(Op[22] & EFI_IFR_FORM_SET_CLASS_GUID_COUNT_MASK) <= Length
               ? IfrFaultNone
               : IfrFaultFieldPastEnd;
  case EFI_IFR_ONE_OF_OP:
  case EFI_IFR_NUMERIC_OP:
    return 14 + 3 * ((UINTN)1 << (Op[13] & EFI_IFR_NUMERIC_SIZE)) <= Length ? IfrFaultNone
                                                                            : IfrFaultFieldPastEnd;
  case EFI_IFR_REF_OP:
    return Length == 13 || Length == 15 || Length == 17 || Length == 33 || Length == 35
               ? IfrFaultNone
               : IfrFaultBadRefLength;
  case EFI_IFR_ONE_OF_OPTION_OP:
    return TypedValueFits(Op[5], Length - 6) ? IfrFaultNone : IfrFaultFieldPastEnd;
  case EFI_IFR_DEFAULT_OP:
    // Five bytes alone are the form whose value is the expression in its scope.
    return Length == 5 || TypedValueFits(Op[4], Length - 5) ? IfrFaultNone : IfrFaultFieldPastEnd;
  case EFI_IFR_EQ_ID_VAL_LIST_OP:
    return 6 + 2 * (UINTN)IfrU16(Op + 4) <= Length ? IfrFaultNone : IfrFaultFieldPastEnd;
  case EFI_IFR_VARSTORE_OP:
    return NameTerminated(Op, 22, Length) ? IfrFaultNone : IfrFaultFieldPastEnd;
  case EFI_IFR_VARSTORE_EFI_OP:
    // The short form ends after the attributes; the long one adds a size and a name.
    if (Length == 24) {
      return IfrFaultNone;
    }
    return Length >= 27 && NameTerminated(Op, 26, Length) ? IfrFaultNone : IfrFaultFieldPastEnd;
  case EFI_IFR_FORM_MAP_OP:
    return (Length - 4) % 18 == 0 ? IfrFaultNone : IfrFaultFieldPastEnd;
  default:
    return IfrFaultNone;
  }
}

static EFI_STATUS Refuse(IFR_CHECK_RESULT *Result, IFR_FAULT Fault, UINTN Offset) {
  Result->Fault = Fault;
  Result->FaultOffset = (UINT32)Offset;
  return EFI_INVALID_PARAMETER;
}

/**
  The first walk. Kinds[d] remembers what opened scope d: 1 a form set, 2 a
  form, 0 anything else, so form sets and forms can be placed.
**/
static EFI_STATUS CheckStructure(const UINT8 *Package, UINTN Length, IFR_CHECK_RESULT *Result) {
  UINT8 Kinds[IFR_MAX_SCOPE_DEPTH];
  UINTN Depth = 0;
  BOOLEAN InFormSet = FALSE;
  BOOLEAN InForm = FALSE;
  for (UINTN Pos = PACKAGE_HEADER_SIZE; Pos < Length;) {
    if (Length - Pos < 2) {
      return Refuse(Result, IfrFaultHeaderCut, Pos);
    }
    const UINT8 *Op = Package + Pos;
    UINTN OpLength = IfrOpLength(Op);
    if (OpLength < 2) {
      return Refuse(Result, IfrFaultLengthTooSmall, Pos);
    }
    if (OpLength > Length - Pos) {
      return Refuse(Result, IfrFaultPastEnd, Pos);
    }
    if (Pos == PACKAGE_HEADER_SIZE && Op[0] != EFI_IFR_FORM_SET_OP) {
      return Refuse(Result, IfrFaultNoFormSet, Pos);
    }
    if (Op[0] == EFI_IFR_END_OP) {
      if (IfrOpScope(Op)) {
        return Refuse(Result, IfrFaultScopedEnd, Pos);
      }
      if (Depth == 0) {
        return Refuse(Result, IfrFaultEndWithoutScope, Pos);
      }
      Depth--;
      if (Kinds[Depth] == 1) {
        InFormSet = FALSE;
      } else if (Kinds[Depth] == 2) {
        InForm = FALSE;
      }
      Pos += OpLength;
      continue;
    }
    if (OpLength < MinimumLength(Op[0])) {
      return Refuse(Result, IfrFaultTooShort, Pos);
    }
    IFR_FAULT Fault = CheckFields(Op, OpLength);
    if (Fault != IfrFaultNone) {
      return Refuse(Result, Fault, Pos);
    }
    UINT8 Kind = 0;
    if (Op[0] == EFI_IFR_FORM_SET_OP) {
      if (Depth != 0 || !IfrOpScope(Op)) {
        return Refuse(Result, IfrFaultMisplacedFormSet, Pos);
      }
      Kind = 1;
      InFormSet = TRUE;
      Result->FormSets++;
    } else if (Op[0] == EFI_IFR_FORM_OP || Op[0] == EFI_IFR_FORM_MAP_OP) {
      if (!InFormSet || InForm || !IfrOpScope(Op)) {
        return Refuse(Result, IfrFaultMisplacedForm, Pos);
      }
      Kind = 2;
      InForm = TRUE;
      Result->Forms++;
    } else if (IfrIsQuestionOpcode(Op[0])) {
      Result->Questions++;
    } else if (Op[0] == EFI_IFR_VARSTORE_OP || Op[0] == EFI_IFR_VARSTORE_NAME_VALUE_OP ||
               Op[0] == EFI_IFR_VARSTORE_EFI_OP) {
      Result->VarStores++;
    }
    if (IfrOpScope(Op)) {
      if (Depth == IFR_MAX_SCOPE_DEPTH) {
        return Refuse(Result, IfrFaultScopeTooDeep, Pos);
      }
      Kinds[Depth++] = Kind;
    }
    Pos += OpLength;
  }
  if (Depth != 0) {
    return Refuse(Result, IfrFaultScopeOpen, Length);
  }
  return EFI_SUCCESS;
}

static BOOLEAN GuidIsZero(const UINT8 *Guid) {
  for (UINTN At = 0; At < sizeof(EFI_GUID); At++) {
    if (Guid[At] != 0) {
      return FALSE;
    }
  }
  return TRUE;
}

/**
  The form id a REF names inside its own form set, or 0 when it names none
  there: REF5, form id 0, or a REF3/REF4 that names a form set by GUID (even
  its own: another package list may publish a form set of the same GUID).
**/
static UINT16 RefLocalFormId(const UINT8 *Ref) {
  UINTN Length = IfrOpLength(Ref);
  if (Length < 15 || (Length >= 33 && !GuidIsZero(Ref + 17))) {
    return 0;
  }
  return IfrU16(Ref + 13);
}

/// The second walk over one form set [Start, End): REF targets.
static EFI_STATUS CheckReferences(const UINT8 *Package, const UINT8 *Start, const UINT8 *End,
                                  IFR_CHECK_RESULT *Result) {
  ZeroMem(mFormIdSeen, sizeof(mFormIdSeen));
  for (const UINT8 *Op = Start; Op < End; Op += IfrOpLength(Op)) {
    if (Op[0] == EFI_IFR_FORM_OP || Op[0] == EFI_IFR_FORM_MAP_OP) {
      UINT16 Id = IfrU16(Op + 2);
      mFormIdSeen[Id / 8] |= (UINT8)(1 << (Id % 8));
    }
  }
  for (const UINT8 *Op = Start; Op < End; Op += IfrOpLength(Op)) {
    if (Op[0] != EFI_IFR_REF_OP) {
      continue;
    }
    UINT16 Id = RefLocalFormId(Op);
    if (Id != 0 && (mFormIdSeen[Id / 8] & (1 << (Id % 8))) == 0) {
      return Refuse(Result, IfrFaultMissingForm, (UINTN)(Op - Package));
    }
  }
  return EFI_SUCCESS;
}

const UINT8 *IfrScopeEndCounting(const UINT8 *Op, const UINT8 *End, UINTN *Inside) {
  *Inside = 0;
  if (Op == nullptr || Op >= End || End - Op < 2 || IfrOpLength(Op) < 2) {
    return nullptr;
  }
  if (!IfrOpScope(Op)) {
    return Op + IfrOpLength(Op) <= End ? Op + IfrOpLength(Op) : nullptr;
  }
  UINTN Depth = 0;
  UINTN Passed = 0;
  for (const UINT8 *At = Op; End - At >= 2;) {
    UINTN Length = IfrOpLength(At);
    if (Length < 2 || Length > (UINTN)(End - At)) {
      return nullptr;
    }
    if (At[0] == EFI_IFR_END_OP) {
      Depth--;
    } else if (IfrOpScope(At)) {
      Depth++;
    }
    At += Length;
    Passed++;
    if (Depth == 0) {
      *Inside = Passed - 1; // all but Op itself
      return At;
    }
  }
  return nullptr;
}

const UINT8 *IfrScopeEnd(const UINT8 *Op, const UINT8 *End) {
  UINTN Inside;
  return IfrScopeEndCounting(Op, End, &Inside);
}

EFI_STATUS IfrCheckFormsPackage(const UINT8 *Package, UINTN Size, IFR_CHECK_RESULT *Result) {
  if (Package == nullptr || Result == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ZeroMem(Result, sizeof(*Result));
  if (Size < PACKAGE_HEADER_SIZE) {
    return Refuse(Result, IfrFaultPackageLength, 0);
  }
  if (Package[3] != EFI_HII_PACKAGE_FORMS) {
    Result->Fault = IfrFaultNotFormsPackage;
    return EFI_UNSUPPORTED;
  }
  UINTN Length = IfrPackageLength(Package);
  if (Length < PACKAGE_HEADER_SIZE || Length > Size) {
    return Refuse(Result, IfrFaultPackageLength, 0);
  }
  EFI_STATUS Status = CheckStructure(Package, Length, Result);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT8 *End = Package + Length;
  for (const UINT8 *Op = Package + PACKAGE_HEADER_SIZE; Op < End;) {
    // Only form sets stand at the top (the first walk made sure).
    const UINT8 *Next = IfrScopeEnd(Op, End);
    if (Next == nullptr) {
      return Refuse(Result, IfrFaultScopeOpen, (UINTN)(Op - Package));
    }
    if (Op[0] == EFI_IFR_FORM_SET_OP) {
      Status = CheckReferences(Package, Op, Next, Result);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
    Op = Next;
  }
  return EFI_SUCCESS;
}

const CHAR8 *IfrFaultText(UINT32 Fault) {
  static const CHAR8 *const kTexts[IfrFaultCount] = {
      "",
      "not a forms package",
      "package length does not fit the buffer",
      "opcode header runs past the end of the package",
      "opcode length below 2",
      "opcode runs past the end of the package",
      "opcode shorter than its layout",
      "a count or name runs past the opcode",
      "END without an open scope",
      "END with the scope flag",
      "scopes nested too deep",
      "scopes still open at the end of the package",
      "the package does not begin with FORM_SET",
      "FORM_SET inside another scope",
      "FORM outside a form set or inside a form",
      "REF of a length none of its forms has",
      "REF to a form the form set does not have",
  };
  return Fault < IfrFaultCount ? kTexts[Fault] : "unknown fault";
}
