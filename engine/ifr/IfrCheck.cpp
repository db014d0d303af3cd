/** @file
  The structural check of a forms package, allocating nothing: one walk
  checks lengths, layouts, scopes and where form sets and forms stand, and
  notes each form set's form ids; as a form set closes, its REFs are walked
  once to check that every REF to a form of the same form set names a form
  the form set has. A structural fault anywhere outranks a REF fault.
**/
#include "engine/ifr/IfrCheck.h"

#include "engine/ifr/IfrInternal.h"

#include "platform/Memory.h"

#define PACKAGE_HEADER_SIZE 4

/// Form ids seen in the form set being checked: one bit per id. The check
/// runs to completion before anything else uses it (one processor, no
/// re-entry), so one static map serves every call.
static UINT8 mFormIdSeen[65536 / 8];

/// The smallest length of each opcode whose fields the engine reads: its
/// layout's fixed part; a bare header for the rest.
static constexpr UINT8 MinimumLength(UINT8 Op) {
  switch (Op) {
  case EFI_IFR_FORM_OP:
    return (UINT8)sizeof(EFI_IFR_FORM);
  case EFI_IFR_SUBTITLE_OP:
    return (UINT8)sizeof(EFI_IFR_SUBTITLE);
  case EFI_IFR_TEXT_OP:
    return (UINT8)sizeof(EFI_IFR_TEXT);
  case EFI_IFR_RESET_BUTTON_OP:
    return (UINT8)sizeof(EFI_IFR_RESET_BUTTON);
  case EFI_IFR_IMAGE_OP:
    return (UINT8)sizeof(EFI_IFR_IMAGE);
  case EFI_IFR_ANIMATION_OP:
    return (UINT8)sizeof(EFI_IFR_ANIMATION);
  case EFI_IFR_NO_SUBMIT_IF_OP:
    return (UINT8)sizeof(EFI_IFR_NO_SUBMIT_IF);
  case EFI_IFR_INCONSISTENT_IF_OP:
    return (UINT8)sizeof(EFI_IFR_INCONSISTENT_IF);
  case EFI_IFR_VARSTORE_DEVICE_OP:
    return (UINT8)sizeof(EFI_IFR_VARSTORE_DEVICE);
  case EFI_IFR_QUESTION_REF1_OP:
    return (UINT8)sizeof(EFI_IFR_QUESTION_REF1);
  case EFI_IFR_STRING_REF1_OP:
    return (UINT8)sizeof(EFI_IFR_STRING_REF1);
  case EFI_IFR_UINT16_OP:
    return (UINT8)sizeof(EFI_IFR_UINT16);
  case EFI_IFR_ONE_OF_OP:
    return (UINT8)IFR_FIELD(EFI_IFR_ONE_OF, data); // the range is checked with the size bits
  case EFI_IFR_NUMERIC_OP:
    return (UINT8)IFR_FIELD(EFI_IFR_NUMERIC, data);
  case EFI_IFR_CHECKBOX_OP:
    return (UINT8)sizeof(EFI_IFR_CHECKBOX);
  case EFI_IFR_DATE_OP:
    return (UINT8)sizeof(EFI_IFR_DATE);
  case EFI_IFR_TIME_OP:
    return (UINT8)sizeof(EFI_IFR_TIME);
  case EFI_IFR_PASSWORD_OP:
    return (UINT8)sizeof(EFI_IFR_PASSWORD);
  case EFI_IFR_ONE_OF_OPTION_OP:
    return (UINT8)IFR_FIELD(EFI_IFR_ONE_OF_OPTION, Value); // the value is checked by its type
  case EFI_IFR_ACTION_OP:
    return (UINT8)sizeof(EFI_IFR_ACTION_1);
  case EFI_IFR_REF_OP:
    return (UINT8)sizeof(EFI_IFR_REF5);
  case EFI_IFR_FORM_SET_OP:
    return (UINT8)IFR_FIELD(EFI_IFR_FORM_SET,
                            ClassGuid); // the class GUIDs are checked by their count
  case EFI_IFR_EQ_ID_VAL_OP:
    return (UINT8)sizeof(EFI_IFR_EQ_ID_VAL);
  case EFI_IFR_EQ_ID_ID_OP:
    return (UINT8)sizeof(EFI_IFR_EQ_ID_ID);
  case EFI_IFR_EQ_ID_VAL_LIST_OP:
    return (UINT8)IFR_FIELD(EFI_IFR_EQ_ID_VAL_LIST,
                            ValueList); // the values are checked by their count
  case EFI_IFR_DEFAULTSTORE_OP:
    return (UINT8)sizeof(EFI_IFR_DEFAULTSTORE);
  case EFI_IFR_UINT32_OP:
    return (UINT8)sizeof(EFI_IFR_UINT32);
  case EFI_IFR_RULE_OP:
    return (UINT8)sizeof(EFI_IFR_RULE);
  case EFI_IFR_REFRESH_OP:
    return (UINT8)sizeof(EFI_IFR_REFRESH);
  case EFI_IFR_RULE_REF_OP:
    return (UINT8)sizeof(EFI_IFR_RULE_REF);
  case EFI_IFR_UINT8_OP:
    return (UINT8)sizeof(EFI_IFR_UINT8);
  case EFI_IFR_TO_STRING_OP:
    return (UINT8)sizeof(EFI_IFR_TO_STRING);
  case EFI_IFR_FIND_OP:
    return (UINT8)sizeof(EFI_IFR_FIND);
  case EFI_IFR_SPAN_OP:
    return (UINT8)sizeof(EFI_IFR_SPAN);
  case EFI_IFR_STRING_OP:
    return (UINT8)sizeof(EFI_IFR_STRING);
  case EFI_IFR_ORDERED_LIST_OP:
    return (UINT8)sizeof(EFI_IFR_ORDERED_LIST);
  case EFI_IFR_VARSTORE_OP:
    return (UINT8)sizeof(EFI_IFR_VARSTORE); // an empty name
  case EFI_IFR_VARSTORE_NAME_VALUE_OP:
    return (UINT8)sizeof(EFI_IFR_VARSTORE_NAME_VALUE);
  case EFI_IFR_VARSTORE_EFI_OP:
    return (UINT8)IFR_FIELD(EFI_IFR_VARSTORE_EFI, Size); // the short form, without size and name
  case EFI_IFR_GET_OP:
    return (UINT8)sizeof(EFI_IFR_GET);
  case EFI_IFR_SET_OP:
    return (UINT8)sizeof(EFI_IFR_SET);
  case EFI_IFR_UINT64_OP:
    return (UINT8)sizeof(EFI_IFR_UINT64);
  case EFI_IFR_DEFAULT_OP:
    return (UINT8)sizeof(EFI_IFR_DEFAULT_2); // the value may be the expression in its scope
  case EFI_IFR_WARNING_IF_OP:
    return (UINT8)sizeof(EFI_IFR_WARNING_IF);
  case EFI_IFR_FORM_MAP_OP:
    return (UINT8)sizeof(EFI_IFR_FORM_MAP); // one method
  case EFI_IFR_GUID_OP:
    return (UINT8)sizeof(EFI_IFR_GUID);
  case EFI_IFR_SECURITY_OP:
    return (UINT8)sizeof(EFI_IFR_SECURITY);
  case EFI_IFR_REFRESH_ID_OP:
    return (UINT8)sizeof(EFI_IFR_REFRESH_ID);
  case EFI_IFR_MATCH2_OP:
    return (UINT8)sizeof(EFI_IFR_MATCH2);
  default:
    return (UINT8)sizeof(EFI_IFR_OP_HEADER);
  }
}

/// What the walk asks of an opcode, by its code, so that each question is one load.
#define OPCODE_QUESTION 0x01 // the lowest bit: the question count adds it as it stands
#define OPCODE_FORM_SET 0x02
#define OPCODE_FORM 0x04   // FORM or FORM_MAP
#define OPCODE_FIELDS 0x08 // CheckFields has fields past the fixed layout to check
#define OPCODE_VARSTORE 0x10
#define OPCODE_TREE 0x80 // FORM, FORM_MAP or REF: a form-tree opcode

typedef struct {
  UINT8 MinimumLength[256];
  UINT8 Traits[256];
  UINT64 Tally[256]; // what it adds to a form set's counts: records low, defaults high
} OPCODE_TABLE;

/// The form set counts in one word, so that an opcode adds to both in one add.
#define TALLY_RECORD 1ull
#define TALLY_DEFAULT (1ull << 32)

static constexpr UINT8 TraitsOf(UINT8 Op) {
  switch (Op) {
  case EFI_IFR_FORM_SET_OP:
    return OPCODE_FORM_SET | OPCODE_FIELDS;
  case EFI_IFR_FORM_OP:
    return OPCODE_FORM;
  case EFI_IFR_FORM_MAP_OP:
    return OPCODE_FORM | OPCODE_FIELDS;
  case EFI_IFR_ONE_OF_OP:
  case EFI_IFR_NUMERIC_OP:
  case EFI_IFR_REF_OP:
    return OPCODE_QUESTION | OPCODE_FIELDS;
  case EFI_IFR_VARSTORE_OP:
  case EFI_IFR_VARSTORE_EFI_OP:
    return OPCODE_VARSTORE | OPCODE_FIELDS;
  case EFI_IFR_VARSTORE_NAME_VALUE_OP:
    return OPCODE_VARSTORE;
  case EFI_IFR_ONE_OF_OPTION_OP:
  case EFI_IFR_DEFAULT_OP:
  case EFI_IFR_EQ_ID_VAL_LIST_OP:
    return OPCODE_FIELDS;
  default:
    return IfrIsQuestionOpcode(Op) ? OPCODE_QUESTION : 0;
  }
}

static constexpr OPCODE_TABLE MakeOpcodeTable() {
  OPCODE_TABLE Table = {};
  for (UINTN Op = 0; Op < 256; Op++) {
    Table.MinimumLength[Op] = MinimumLength((UINT8)Op);
    UINT8 Makes = gIfrRecordTypes.Makes[Op];
    Table.Traits[Op] =
        (UINT8)(TraitsOf((UINT8)Op) | ((Makes & IFR_MAKES_TREE) != 0 ? OPCODE_TREE : 0));
    Table.Tally[Op] = ((Makes & IFR_MAKES_RECORD) != 0 ? TALLY_RECORD : 0) |
                      ((Makes & IFR_MAKES_DEFAULT) != 0 ? TALLY_DEFAULT : 0);
  }
  return Table;
}

static constexpr OPCODE_TABLE mOpcodes = MakeOpcodeTable();

static constexpr BOOLEAN EveryMinimumHoldsAHeader() {
  for (UINTN Op = 0; Op < 256; Op++) {
    if (mOpcodes.MinimumLength[Op] < sizeof(EFI_IFR_OP_HEADER)) {
      return FALSE;
    }
  }
  return mOpcodes.MinimumLength[EFI_IFR_END_OP] == sizeof(EFI_IFR_OP_HEADER);
}
static_assert(EveryMinimumHoldsAHeader(), "the walk tests an opcode's length against one bound");

/// TRUE when a NUL lies in Op[From .. Length).
static BOOLEAN NameTerminated(const UINT8 *Op, UINTN From, UINTN Length) {
  for (UINTN At = From; At < Length; At++) {
    if (Op[At] == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

/// The bytes of a value of each type code, as one load: a buffer (0 here) fills what is left.
typedef struct {
  UINT8 Size[256];
} VALUE_SIZES;

static constexpr VALUE_SIZES MakeValueSizes() {
  VALUE_SIZES Sizes = {};
  for (UINTN Type = 0; Type < 256; Type++) {
    Sizes.Size[Type] = IfrTypeValueSize((UINT8)Type);
  }
  return Sizes;
}

static constexpr VALUE_SIZES mValueSizes = MakeValueSizes();

/// Bytes of a typed value held at the end of an opcode (options, defaults); Rest = bytes left.
static inline BOOLEAN TypedValueFits(UINT8 Type, UINTN Rest) {
  return mValueSizes.Size[Type] <= Rest;
}

// The fields CheckFields reads lie inside their opcode's minimum length.
static_assert(IFR_FIELD(EFI_IFR_FORM_SET, Flags) < IFR_FIELD(EFI_IFR_FORM_SET, ClassGuid));
static_assert(IFR_FIELD(EFI_IFR_NUMERIC, Flags) < IFR_FIELD(EFI_IFR_NUMERIC, data));
static_assert(IFR_FIELD(EFI_IFR_ONE_OF, Flags) == IFR_FIELD(EFI_IFR_NUMERIC, Flags));
static_assert(IFR_FIELD(EFI_IFR_ONE_OF_OPTION, Type) < IFR_FIELD(EFI_IFR_ONE_OF_OPTION, Value));
static_assert(IFR_FIELD(EFI_IFR_DEFAULT, Type) < sizeof(EFI_IFR_DEFAULT_2));
static_assert(IFR_FIELD(EFI_IFR_EQ_ID_VAL_LIST, ListLength) + 2 <=
              IFR_FIELD(EFI_IFR_EQ_ID_VAL_LIST, ValueList));

/// A 16-bit field that the opcode's minimum length holds.
static inline UINT16 CheckedU16(const UINT8 *Op, UINTN Offset) {
  return (UINT16)(Op[Offset] | (UINT16)Op[Offset + 1] << 8);
}

/**
  The fields past an opcode's fixed layout; IfrFaultNone when they fit. The
  opcode's length holds its minimum length, so the fields before the
  variable part (flags, types, counts) are read without a bound.
**/
static inline __attribute__((always_inline)) IFR_FAULT CheckFields(const UINT8 *Op, UINTN Length) {
  switch (IfrOpCode(Op)) {
  case EFI_IFR_FORM_SET_OP:
    return IFR_FIELD(EFI_IFR_FORM_SET, ClassGuid) +
                       sizeof(EFI_GUID) * (Op[IFR_FIELD(EFI_IFR_FORM_SET, Flags)] &
                                           EFI_IFR_FORM_SET_CLASS_GUID_COUNT_MASK) <=
                   Length
               ? IfrFaultNone
               : IfrFaultFieldPastEnd;
  case EFI_IFR_ONE_OF_OP:
  case EFI_IFR_NUMERIC_OP:
    // Minimum, maximum and step, each as wide as the size bits say.
    return IFR_FIELD(EFI_IFR_NUMERIC, data) +
                       3 * ((UINTN)1
                            << (Op[IFR_FIELD(EFI_IFR_NUMERIC, Flags)] & EFI_IFR_NUMERIC_SIZE)) <=
                   Length
               ? IfrFaultNone
               : IfrFaultFieldPastEnd;
  case EFI_IFR_REF_OP:
    return Length == sizeof(EFI_IFR_REF5) || Length == sizeof(EFI_IFR_REF) ||
                   Length == sizeof(EFI_IFR_REF2) || Length == sizeof(EFI_IFR_REF3) ||
                   Length == sizeof(EFI_IFR_REF4)
               ? IfrFaultNone
               : IfrFaultBadRefLength;
  case EFI_IFR_ONE_OF_OPTION_OP:
    return TypedValueFits(Op[IFR_FIELD(EFI_IFR_ONE_OF_OPTION, Type)],
                          Length - IFR_FIELD(EFI_IFR_ONE_OF_OPTION, Value))
               ? IfrFaultNone
               : IfrFaultFieldPastEnd;
  case EFI_IFR_DEFAULT_OP:
    // Five bytes alone are the form whose value is the expression in its scope.
    return Length == sizeof(EFI_IFR_DEFAULT_2) ||
                   TypedValueFits(Op[IFR_FIELD(EFI_IFR_DEFAULT, Type)],
                                  Length - IFR_FIELD(EFI_IFR_DEFAULT, Value))
               ? IfrFaultNone
               : IfrFaultFieldPastEnd;
  case EFI_IFR_EQ_ID_VAL_LIST_OP:
    return IFR_FIELD(EFI_IFR_EQ_ID_VAL_LIST, ValueList) +
                       sizeof(UINT16) *
                           (UINTN)CheckedU16(Op, IFR_FIELD(EFI_IFR_EQ_ID_VAL_LIST, ListLength)) <=
                   Length
               ? IfrFaultNone
               : IfrFaultFieldPastEnd;
  case EFI_IFR_VARSTORE_OP:
    return NameTerminated(Op, IFR_FIELD(EFI_IFR_VARSTORE, Name), Length) ? IfrFaultNone
                                                                         : IfrFaultFieldPastEnd;
  case EFI_IFR_VARSTORE_EFI_OP:
    // The short form ends after the attributes; the long one adds a size and a name.
    if (Length == IFR_FIELD(EFI_IFR_VARSTORE_EFI, Size)) {
      return IfrFaultNone;
    }
    return Length >= sizeof(EFI_IFR_VARSTORE_EFI) &&
                   NameTerminated(Op, IFR_FIELD(EFI_IFR_VARSTORE_EFI, Name), Length)
               ? IfrFaultNone
               : IfrFaultFieldPastEnd;
  case EFI_IFR_FORM_MAP_OP:
    return (Length - IFR_FIELD(EFI_IFR_FORM_MAP, Methods)) % sizeof(EFI_IFR_FORM_MAP_METHOD) == 0
               ? IfrFaultNone
               : IfrFaultFieldPastEnd;
  default:
    return IfrFaultNone;
  }
}

static EFI_STATUS Refuse(IFR_CHECK_RESULT *Result, IFR_FAULT Fault, UINTN Offset) {
  Result->Fault = Fault;
  Result->FaultOffset = (UINT32)Offset;
  return EFI_INVALID_PARAMETER;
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
  if (Length < sizeof(EFI_IFR_REF) ||
      (Length >= sizeof(EFI_IFR_REF3) && !GuidIsZero(Ref + IFR_FIELD(EFI_IFR_REF3, FormSetId)))) {
    return 0;
  }
  return IfrOpU16(Ref, IFR_FIELD(EFI_IFR_REF, FormId));
}

/// Marks a form id as present in the form set being checked.
static VOID NoteFormId(const UINT8 *Form) {
  UINT16 Id = IfrOpU16(Form, IFR_FIELD(EFI_IFR_FORM, FormId));
  mFormIdSeen[Id / 8] |= (UINT8)(1 << (Id % 8));
}

/**
  The REFs of one closed form set [Start, End), whose form ids are noted.

  @return The offset of the first REF to a form the form set lacks; 0 when none.
**/
static UINTN FirstMissingRef(const UINT8 *Package, const UINT8 *Start, const UINT8 *End) {
  for (const UINT8 *Op = Start; Op < End; Op += IfrOpLength(Op)) {
    if (IfrOpCode(Op) != EFI_IFR_REF_OP) {
      continue;
    }
    UINT16 Id = RefLocalFormId(Op);
    if (Id != 0 && (mFormIdSeen[Id / 8] & (1 << (Id % 8))) == 0) {
      return (UINTN)(Op - Package);
    }
  }
  return 0;
}

/**
  Starts the survey entry of the form set at Pos; NULL when the survey has
  no room left for it (the parser then walks that form set itself).
**/
static IFR_FORM_SET_SURVEY *SurveyFormSetStart(IFR_PACKAGE_SURVEY *Survey, UINTN Pos) {
  if (Survey->FormSets == IFR_SURVEY_FORM_SETS) {
    Survey->FormSetsComplete = FALSE;
    return nullptr;
  }
  IFR_FORM_SET_SURVEY *Entry = &Survey->FormSet[Survey->FormSets++];
  ZeroMem(Entry, sizeof(*Entry));
  Entry->Start = (UINT32)Pos;
  return Entry;
}

/// A FORM, FORM_MAP or REF inside a form set the survey holds.
static VOID SurveyTreeOpcode(IFR_PACKAGE_SURVEY *Survey, UINTN Pos) {
  if (Survey->TreeOpcodes < IFR_SURVEY_TREE_OPCODES) {
    Survey->TreeOpcode[Survey->TreeOpcodes++] = (UINT32)Pos;
  } else {
    Survey->TreeComplete = FALSE;
  }
}

/**
  The walk. Kinds[d] remembers what opened scope d: 1 a form set, 2 a form,
  0 anything else, so form sets and forms can be placed. With a Survey,
  the opcodes inside form sets are counted on the way.
**/
static EFI_STATUS CheckStructure(const UINT8 *Package, UINTN Length, IFR_CHECK_RESULT *Result,
                                 IFR_PACKAGE_SURVEY *Survey) {
  UINT8 Kinds[IFR_MAX_SCOPE_DEPTH];
  UINTN Depth = 0;
  BOOLEAN InFormSet = FALSE;
  BOOLEAN InForm = FALSE;
  UINTN FormSetStart = 0;
  UINT32 FormSetRefs = 0;                  // REFs counted before the open form set
  UINTN MissingRef = 0;                    // the first REF fault, reported once the structure holds
  IFR_FORM_SET_SURVEY *Counting = nullptr; // the open form set's survey entry
  // Its counts, kept here while the form set is open: every opcode adds to them.
  // Records and defaults, each below the package's opcode count (< 2^31).
  UINT64 Tally = 0;
  UINT32 Forms = 0;
  // The package's counts, kept apart from Result while the walk runs (the
  // package's bytes could otherwise be Result's, for all the compiler knows).
  IFR_CHECK_RESULT Counts = *Result;
  auto Refused = [&](IFR_FAULT Fault, UINTN Offset) {
    *Result = Counts;
    return Refuse(Result, Fault, Offset);
  };
  // The first opcode must be the FORM_SET, once its header and length hold.
  if (Length - PACKAGE_HEADER_SIZE >= 2 && IfrOpLength(Package + PACKAGE_HEADER_SIZE) >= 2 &&
      IfrOpLength(Package + PACKAGE_HEADER_SIZE) <= Length - PACKAGE_HEADER_SIZE &&
      IfrOpCode(Package + PACKAGE_HEADER_SIZE) != EFI_IFR_FORM_SET_OP) {
    return Refused(IfrFaultNoFormSet, PACKAGE_HEADER_SIZE);
  }
  for (UINTN Pos = PACKAGE_HEADER_SIZE; Pos < Length;) {
    if (Length - Pos < 2) {
      return Refused(IfrFaultHeaderCut, Pos);
    }
    const UINT8 *Op = Package + Pos;
    UINTN OpLength = IfrOpLength(Op);
    UINT8 Code = IfrOpCode(Op);
    // Every minimum length is at least a header's, so one test per bound
    // passes a sound opcode; a fault is then told apart in the order the
    // faults rank (an END is never shorter than its minimum).
    if (OpLength < mOpcodes.MinimumLength[Code] || OpLength > Length - Pos) {
      return Refused(OpLength < 2              ? IfrFaultLengthTooSmall
                     : OpLength > Length - Pos ? IfrFaultPastEnd
                                               : IfrFaultTooShort,
                     Pos);
    }
    if (Code == EFI_IFR_END_OP) {
      if (IfrOpScope(Op)) {
        return Refused(IfrFaultScopedEnd, Pos);
      }
      if (Depth == 0) {
        return Refused(IfrFaultEndWithoutScope, Pos);
      }
      Depth--;
      if (Kinds[Depth] == 1) {
        InFormSet = FALSE;
        if (Counting != nullptr) {
          Counting->End = (UINT32)(Pos + OpLength);
          Counting->Records = (UINT32)Tally;
          Counting->Defaults = (UINT32)(Tally >> 32);
          Counting->Forms = Forms;
          Counting = nullptr;
        }
        // A form set without REFs needs no second walk.
        if (MissingRef == 0 && Counts.Refs != FormSetRefs) {
          MissingRef = FirstMissingRef(Package, Package + FormSetStart, Op + OpLength);
        }
      } else if (Kinds[Depth] == 2) {
        InForm = FALSE;
      }
      Pos += OpLength;
      continue;
    }
    UINT8 Traits = mOpcodes.Traits[Code];
    if ((Traits & OPCODE_FIELDS) != 0) {
      IFR_FAULT Fault = CheckFields(Op, OpLength);
      if (Fault != IfrFaultNone) {
        return Refused(Fault, Pos);
      }
    }
    UINT8 Kind = 0;
    // The rare opcodes that place form sets and forms or are noted one by one.
    if ((Traits & (OPCODE_FORM_SET | OPCODE_FORM | OPCODE_VARSTORE | OPCODE_TREE)) != 0) {
      if ((Traits & OPCODE_FORM_SET) != 0) {
        if (Depth != 0 || !IfrOpScope(Op)) {
          return Refused(IfrFaultMisplacedFormSet, Pos);
        }
        Kind = 1;
        InFormSet = TRUE;
        FormSetStart = Pos;
        FormSetRefs = Counts.Refs;
        ZeroMem(mFormIdSeen, sizeof(mFormIdSeen));
        Counts.FormSets++;
        if (Survey != nullptr) {
          Counting = SurveyFormSetStart(Survey, Pos);
        }
        Tally = 0;
        Forms = 0;
      } else if ((Traits & OPCODE_FORM) != 0) {
        if (!InFormSet || InForm || !IfrOpScope(Op)) {
          return Refused(IfrFaultMisplacedForm, Pos);
        }
        Kind = 2;
        InForm = TRUE;
        NoteFormId(Op);
        Counts.Forms++;
        Forms++;
      } else if ((Traits & OPCODE_VARSTORE) != 0) {
        Counts.VarStores++;
      }
      if (Code == EFI_IFR_REF_OP) {
        Counts.Refs++;
      }
      if ((Traits & OPCODE_TREE) != 0 && Counting != nullptr) {
        SurveyTreeOpcode(Survey, Pos);
      }
    }
    // Branch-free counts (a FORM_SET counts as none of them).
    Counts.Questions += Traits & OPCODE_QUESTION;
    Tally += mOpcodes.Tally[Code];
    if (IfrOpScope(Op)) {
      if (Depth == IFR_MAX_SCOPE_DEPTH) {
        return Refused(IfrFaultScopeTooDeep, Pos);
      }
      Kinds[Depth++] = Kind;
    }
    Pos += OpLength;
  }
  if (Depth != 0) {
    return Refused(IfrFaultScopeOpen, Length);
  }
  if (MissingRef != 0) {
    return Refused(IfrFaultMissingForm, MissingRef);
  }
  *Result = Counts;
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
    if (IfrOpCode(At) == EFI_IFR_END_OP) {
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
  return IfrCheckAndSurvey(Package, Size, Result, nullptr);
}

EFI_STATUS IfrCheckAndSurvey(const UINT8 *Package, UINTN Size, IFR_CHECK_RESULT *Result,
                             IFR_PACKAGE_SURVEY *Survey) {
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
  if (Survey != nullptr) {
    Survey->FormSets = 0;
    Survey->FormSetsComplete = TRUE;
    Survey->TreeComplete = TRUE;
    Survey->TreeOpcodes = 0;
  }
  return CheckStructure(Package, Length, Result, Survey);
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
