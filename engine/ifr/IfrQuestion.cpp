/** @file
  One statement's or question's record: what the question's scope says
  (its variable, flags, refresh, value size, defaults and default entries),
  the record laid out as CONTROL_INFO, and the refresh events of questions
  with a REFRESH_ID.

  The scope is read once to learn the value size and the number of default
  entries, noting where the DEFAULT opcodes stand; with the record laid out at
  its final size the entries are written from those opcodes (a scope of more
  DEFAULTs than are noted is read a second time instead).

  A one-of's options flagged DEFAULT or MANUFACTURING, and a checkbox's
  default flags, give the classes no DEFAULT opcode gives; they also become
  default entries, so that a reset button loads them like any DEFAULT.
**/
#include "engine/ifr/IfrInternal.h"

#include "engine/ifr/FormSetLoad.h"
#include "engine/SupportLib.h"
#include "engine/vars/Varstore.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"

IFR_REFRESH_EVENT *gRefreshEvents;
UINTN gRefreshEventCount;
EFI_GUID gRefreshIdGuid;

static const EFI_GUID mCheckboxKindGuid = ORN_CHECKBOX_KIND_GUID;

/// Largest value a question keeps: an ordered list of 255 containers.
#define VALUE_ROOM 256

// Default classes, as bits: which ones a question's DEFAULT opcodes and its
// option or checkbox flags give.
#define CLASS_STANDARD 0x01
#define CLASS_MANUFACTURING 0x02 // the engine's manufacturing store (0x20)
#define CLASS_UEFI_MANUFACTURING 0x04

/// DEFAULT opcodes a scan notes, so that their entries are written without a second scan.
#define SCAN_NOTED_DEFAULTS 8
/// Value bytes a noted DEFAULT keeps; a DEFAULT of a longer value is read again.
#define NOTED_VALUE_ROOM 8

/// One DEFAULT entry as the scan read it: its id, and its value when that is short.
typedef struct {
  const UINT8 *Opcode;
  UINT16 DefaultId;
  UINT16 Size; // bytes of Value; above NOTED_VALUE_ROOM: read again from Opcode
  UINT8 Value[NOTED_VALUE_ROOM];
} NOTED_DEFAULT;

/// A value the scan keeps: its bytes past Used are zero, whatever Bytes holds there.
typedef struct {
  UINT16 Used;
  UINT8 Bytes[VALUE_ROOM];
} SCAN_VALUE;

typedef struct {
  UINT32 VariableIndex;
  UINT8 QuestionFlags;
  UINT16 ValueSize;
  BOOLEAN SizeFixed;
  UINT32 DefaultCount; // entries of DEFAULT opcodes
  UINT8 OpcodeClasses; // classes some DEFAULT opcode gives (by value or expression)
  UINT8 FlagClasses;   // CLASS_STANDARD, CLASS_MANUFACTURING: given by a flag
  UINT8 Refresh;
  UINT32 ExtraFlags;
  UINT16 DevicePath;
  UINT32 NotedDefaults; // DEFAULT opcodes of DefaultCount noted in Defaults
  BOOLEAN KindGuid;     // a checkbox's scope holds the checkbox-kind GUID opcode
  // The values come last: a new scan clears what stands before them and
  // their lengths, not a kilobyte of bytes per control.
  SCAN_VALUE Mfg;
  SCAN_VALUE Std;
  SCAN_VALUE FlagStd;
  SCAN_VALUE FlagMfg;
  NOTED_DEFAULT Defaults[SCAN_NOTED_DEFAULTS]; // the DEFAULT opcodes counted, in order
} QUESTION_SCAN;

static QUESTION_SCAN mSecondScan; // the pass that writes the DEFAULT entries
/// The record being made, when it fits: a head and a few values of up to 8 bytes.
alignas(8) static UINT8 mRecord[CONTROL_INFO_SIZE(8, 8)];

/// One default entry the flags give, appended after those of the DEFAULT opcodes.
typedef struct {
  UINT16 DefaultId;
  BOOLEAN Manufacturing; // the value the manufacturing flag gives, else the standard one
} FLAG_ENTRY;

/// Starts a scan: every value empty (all zero).
static VOID ScanReset(QUESTION_SCAN *Scan) {
  ZeroMem(Scan, __builtin_offsetof(QUESTION_SCAN, Mfg));
  Scan->Mfg.Used = Scan->Std.Used = Scan->FlagStd.Used = Scan->FlagMfg.Used = 0;
}

/// Keeps Size bytes as the value (zero beyond them).
static VOID ValueSet(SCAN_VALUE *Value, const UINT8 *Bytes, UINTN Size) {
  CopySmallMem(Value->Bytes, Bytes, Size);
  Value->Used = (UINT16)Size;
}

/// Writes the value's first Size bytes to To, which the caller has zeroed.
static VOID ValuePut(UINT8 *To, const UINT8 *Bytes, UINTN Used, UINTN Size) {
  CopySmallMem(To, Bytes, Used < Size ? Used : Size);
}

/// IfrValueToBytes, in line in the scan that reads every option and default.
static inline __attribute__((always_inline)) VOID
ValueBytes(UINT8 Type, const UINT8 *Value, UINTN *Size, UINT8 *Bytes, const UINT8 *Opcode) {
  UINTN Bytes8 = 0;
  switch (Type) {
  case EFI_IFR_TYPE_NUM_SIZE_8:
  case EFI_IFR_TYPE_BOOLEAN:
    Bytes8 = 1;
    break;
  case EFI_IFR_TYPE_NUM_SIZE_16:
  case EFI_IFR_TYPE_STRING:
    Bytes8 = 2;
    break;
  case EFI_IFR_TYPE_NUM_SIZE_32:
    Bytes8 = 4;
    break;
  case EFI_IFR_TYPE_NUM_SIZE_64:
    Bytes8 = 8;
    break;
  case EFI_IFR_TYPE_TIME:
    Bytes8 = 3;
    break;
  case EFI_IFR_TYPE_DATE:
    Bytes8 = 4;
    break;
  case EFI_IFR_TYPE_BUFFER:
  case EFI_IFR_TYPE_REF:
    Bytes8 = *Size;
    break;
  case EFI_IFR_TYPE_OTHER: {
    // The constant inside the VALUE that opens the DEFAULT's scope.
    *Size = 0;
    Bytes[0] = 0;
    if (Opcode == nullptr || !IfrOpScope(Opcode)) {
      return;
    }
    const UINT8 *ValueOp = Opcode + IfrOpLength(Opcode);
    if (IfrOpCode(ValueOp) != EFI_IFR_VALUE_OP || !IfrOpScope(ValueOp)) {
      return;
    }
    const UINT8 *Constant = ValueOp + IfrOpLength(ValueOp);
    static const UINT8 kSizes[] = {1, 2, 4, 8};
    if (IfrOpCode(Constant) < EFI_IFR_UINT8_OP || IfrOpCode(Constant) > EFI_IFR_UINT64_OP) {
      return;
    }
    UINTN Width = kSizes[IfrOpCode(Constant) - EFI_IFR_UINT8_OP];
    if (!IfrOpReaches(Constant, IFR_FIELD(EFI_IFR_UINT8, Value), Width)) {
      return;
    }
    CopySmallMem(Bytes, Constant + IFR_FIELD(EFI_IFR_UINT8, Value), Width);
    *Size = Width;
    return;
  }
  default:
    *Size = 0;
    Bytes[0] = 0;
    return;
  }
  CopySmallMem(Bytes, Value, Bytes8);
  *Size = Bytes8;
}

VOID IfrValueToBytes(UINT8 Type, const UINT8 *Value, UINTN *Size, UINT8 *Bytes,
                     const UINT8 *Opcode) {
  ValueBytes(Type, Value, Size, Bytes, Opcode);
}

/// The value of a DEFAULT; FALSE when it is given by an expression.
static BOOLEAN DefaultValue(const UINT8 *Default, UINT8 *Bytes, UINTN *Size) {
  UINT8 Type = Default[4];
  UINTN Length = IfrOpLength(Default);
  if (IfrOpScope(Default) && Type > EFI_IFR_TYPE_BUFFER) {
    return FALSE;
  }
  if (Type == EFI_IFR_TYPE_OTHER) {
    ValueBytes(Type, Default + 5, Size, Bytes, Default);
    return *Size != 0;
  }
  if (Length == 5) {
    return FALSE; // the value is the expression in its scope
  }
  *Size = Type == EFI_IFR_TYPE_BUFFER ? Length - 5 : IfrTypeValueSize(Type);
  ValueBytes(Type, Default + 5, Size, Bytes, Default);
  return TRUE;
}

/// The class a DEFAULT of this default id gives; 0 for the other default stores.
static UINT8 DefaultClass(UINT16 DefaultId) {
  return DefaultId == EFI_HII_DEFAULT_CLASS_STANDARD        ? CLASS_STANDARD
         : DefaultId == IFR_DEFAULT_ID_MANUFACTURING        ? CLASS_MANUFACTURING
         : DefaultId == EFI_HII_DEFAULT_CLASS_MANUFACTURING ? CLASS_UEFI_MANUFACTURING
                                                            : 0;
}

static VOID GrowSize(QUESTION_SCAN *Scan, UINTN Size) {
  if (!Scan->SizeFixed && Size > Scan->ValueSize) {
    Scan->ValueSize = (UINT16)(Size > VALUE_ROOM ? VALUE_ROOM : Size);
  }
}

/// The question opcode itself.
static VOID ScanQuestion(const UINT8 *Op, const IFR_FORM_WALK *Walk, QUESTION_SCAN *Scan) {
  switch (IfrOpCode(Op)) {
  case EFI_IFR_ONE_OF_OP:
  case EFI_IFR_NUMERIC_OP:
    Scan->ValueSize =
        (UINT16)(1u << (IfrOpU8(Op, IFR_FIELD(EFI_IFR_NUMERIC, Flags)) & EFI_IFR_NUMERIC_SIZE));
    Scan->SizeFixed = TRUE;
    break;
  case EFI_IFR_CHECKBOX_OP: {
    // Either flag gives both classes: the other one's default is unchecked.
    UINT8 CheckboxFlags = IfrOpU8(Op, IFR_FIELD(EFI_IFR_CHECKBOX, Flags));
    if ((CheckboxFlags & (EFI_IFR_CHECKBOX_DEFAULT | EFI_IFR_CHECKBOX_DEFAULT_MFG)) != 0) {
      UINT8 Std = (CheckboxFlags & EFI_IFR_CHECKBOX_DEFAULT) != 0 ? 1 : 0;
      UINT8 Mfg = (CheckboxFlags & EFI_IFR_CHECKBOX_DEFAULT_MFG) != 0 ? 1 : 0;
      ValueSet(&Scan->FlagStd, &Std, 1);
      ValueSet(&Scan->FlagMfg, &Mfg, 1);
      Scan->FlagClasses = CLASS_STANDARD | CLASS_MANUFACTURING;
      Scan->ValueSize = 1;
      Scan->SizeFixed = TRUE;
    }
    break;
  }
  case EFI_IFR_DATE_OP:
  case EFI_IFR_TIME_OP:
    if ((IfrOpU8(Op, IFR_FIELD(EFI_IFR_DATE, Flags)) & EFI_QF_DATE_STORAGE) ==
        QF_DATE_STORAGE_TIME) {
      Scan->Refresh = 5;
    }
    break;
  case EFI_IFR_ORDERED_LIST_OP:
    Scan->ValueSize = IfrOpU8(Op, IFR_FIELD(EFI_IFR_ORDERED_LIST, MaxContainers));
    Scan->SizeFixed = TRUE;
    break;
  case EFI_IFR_ACTION_OP:
    if (Walk->NestStart != nullptr && IfrGetSuppressIfValue(Walk->NestStart, Op) == 11) {
      Scan->Refresh = 1;
    }
    break;
  default:
    break;
  }
  Scan->QuestionFlags = IfrQuestionFlags(Op);
}

/**
  Reads Op's scope, up to and including the END that closes it, within End;
  the same walk finds where the scope ends (Facts->ScopeEnd, and in
  Facts->Inside the opcodes after Op up to it). With Entries (pass two) the
  DEFAULT entries are written there, each {UINT16 DefaultId; Value[ValueSize]}.

  @return FALSE when the scope does not close within End.
**/
static inline __attribute__((always_inline)) BOOLEAN
ScanScope(const UINT8 *Op, const UINT8 *End, const IFR_FORM_WALK *Walk, QUESTION_SCAN *Scan,
          IFR_SCOPE_FACTS *Facts, UINT8 *Entries) {
  UINT32 Written = 0;
  // The second pass must not map the question's varstore again: it only writes entries.
  if (Entries == nullptr && IfrIsQuestionOpcode(IfrOpCode(Op))) {
    ScanQuestion(Op, Walk, Scan);
  }
  UINTN Depth = IfrOpScope(Op) ? 1 : 0;
  UINTN Inside = 0;
  const UINT8 *At = Op + IfrOpLength(Op);
  BOOLEAN Checked = Walk->Parse->Checked;
  for (; Depth != 0; At += IfrOpLength(At), Inside++) {
    if (!Checked && (End - At < 2 || IfrOpLength(At) < 2 || IfrOpLength(At) > (UINTN)(End - At))) {
      return FALSE;
    }
    if (IfrOpCode(At) == EFI_IFR_END_OP) {
      Depth--;
      continue;
    }
    if (IfrOpScope(At)) {
      Depth++;
    }
    switch (IfrOpCode(At)) {
    case EFI_IFR_ONE_OF_OPTION_OP: {
      UINT8 Flags = IfrOpU8(At, IFR_FIELD(EFI_IFR_ONE_OF_OPTION, Flags));
      // One flagged option is no order: an ordered list's default is a DEFAULT buffer.
      if ((Flags & (EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG)) == 0 ||
          IfrOpCode(Op) == EFI_IFR_ORDERED_LIST_OP) {
        break;
      }
      // IfrValueToBytes writes Size bytes; only those are read.
      UINT8 Bytes[VALUE_ROOM];
      const UINTN ValueAt = IFR_FIELD(EFI_IFR_ONE_OF_OPTION, Value);
      UINT8 Type = IfrOpU8(At, IFR_FIELD(EFI_IFR_ONE_OF_OPTION, Type));
      UINTN Size = Type == EFI_IFR_TYPE_BUFFER ? IfrOpLength(At) - ValueAt
                   : Type == EFI_IFR_TYPE_REF  ? sizeof(EFI_HII_REF)
                                               : 0;
      ValueBytes(Type, At + ValueAt, &Size, Bytes, At);
      GrowSize(Scan, Size);
      if ((Flags & EFI_IFR_OPTION_DEFAULT) != 0) {
        ValueSet(&Scan->FlagStd, Bytes, Size);
        Scan->FlagClasses |= CLASS_STANDARD;
      }
      if ((Flags & EFI_IFR_OPTION_DEFAULT_MFG) != 0) {
        ValueSet(&Scan->FlagMfg, Bytes, Size);
        Scan->FlagClasses |= CLASS_MANUFACTURING;
      }
      break;
    }
    case EFI_IFR_LOCKED_OP:
      Scan->QuestionFlags |= EFI_IFR_FLAG_READ_ONLY;
      break;
    case EFI_IFR_NO_SUBMIT_IF_OP:
      Facts->HasNoSubmit = TRUE;
      break;
    case EFI_IFR_INCONSISTENT_IF_OP:
      Facts->HasInconsistent = TRUE;
      break;
    case EFI_IFR_REFRESH_OP: {
      UINT8 Interval = IfrOpU8(At, IFR_FIELD(EFI_IFR_REFRESH, RefreshInterval));
      Scan->Refresh = Interval < 52 ? (UINT8)(Interval * 5) : 255;
      break;
    }
    case EFI_IFR_REFRESH_ID_OP:
      CopyMem(&gRefreshIdGuid, At + IFR_FIELD(EFI_IFR_REFRESH_ID, RefreshEventGroupId),
              sizeof(EFI_GUID));
      Scan->ExtraFlags |= CONTROL_FLAG_REFRESH_EVENT;
      break;
    case EFI_IFR_VARSTORE_DEVICE_OP:
      if (Scan->DevicePath == 0) {
        Scan->DevicePath = IfrOpU16(At, IFR_FIELD(EFI_IFR_VARSTORE_DEVICE, DevicePath));
      }
      break;
    case EFI_IFR_MAP_OP:
    case EFI_IFR_READ_OP:
    case EFI_IFR_WRITE_OP:
      Facts->HasComputed = TRUE;
      break;
    case EFI_IFR_GUID_OP:
      // The kind IfrGetGuidOpControlKind would find, learnt from this walk.
      if (IfrOpCode(Op) == EFI_IFR_CHECKBOX_OP && IfrOpLength(At) >= sizeof(EFI_IFR_GUID) &&
          IfrGuidEqual(At + IFR_FIELD(EFI_IFR_GUID, Guid), &mCheckboxKindGuid)) {
        Scan->KindGuid = TRUE;
      }
      break;
    case EFI_IFR_DEFAULT_OP: {
      UINT8 Bytes[VALUE_ROOM];
      UINTN Size = 0;
      UINT16 Id = IfrOpU16(At, IFR_FIELD(EFI_IFR_DEFAULT, DefaultId));
      // A DEFAULT of a class, even one given by an expression, outranks the flags.
      Scan->OpcodeClasses |= DefaultClass(Id);
      if (!DefaultValue(At, Bytes, &Size)) {
        Scan->ExtraFlags |= CONTROL_FLAG_DEFAULT_EXPRESSION;
        break;
      }
      if (IfrOpCode(Op) == EFI_IFR_CHECKBOX_OP) {
        Scan->SizeFixed = TRUE;
        Scan->ValueSize = 1;
      }
      GrowSize(Scan, Size);
      if (Id == EFI_HII_DEFAULT_CLASS_STANDARD) {
        ValueSet(&Scan->Std, Bytes, Size);
      } else if (Id == IFR_DEFAULT_ID_MANUFACTURING) {
        ValueSet(&Scan->Mfg, Bytes, Size);
      }
      if (Entries == nullptr) {
        if (Scan->DefaultCount < 255) {
          if (Scan->DefaultCount < SCAN_NOTED_DEFAULTS) {
            NOTED_DEFAULT *Noted = &Scan->Defaults[Scan->NotedDefaults++];
            Noted->Opcode = At;
            Noted->DefaultId = Id;
            Noted->Size = (UINT16)Size;
            if (Size <= NOTED_VALUE_ROOM) {
              CopySmallMem(Noted->Value, Bytes, Size);
            }
          }
          Scan->DefaultCount++;
        }
      } else if (Written < Scan->DefaultCount) {
        UINT8 *Entry = Entries + (2 + (UINTN)Scan->ValueSize) * Written++;
        CopyMem(Entry, &Id, sizeof(Id));
        ValuePut(Entry + 2, Bytes, Size, Scan->ValueSize);
      }
      break;
    }
    default:
      break;
    }
  }
  Facts->ScopeEnd = At;
  Facts->Inside = Inside;
  // The varstore is mapped (a named value may add a variable) only for a
  // question whose scope closed.
  if (Entries == nullptr && IfrIsQuestionOpcode(IfrOpCode(Op)) && IfrOpCode(Op) != EFI_IFR_REF_OP) {
    Scan->VariableIndex = IfrVarStoreLookup(IfrQuestionVarStoreId(Op), Walk->Parse->Handle, Op);
  }
  if (Entries == nullptr) {
    // Flags give a class only where no DEFAULT does, wherever in the scope it stands.
    if ((Scan->FlagClasses & CLASS_STANDARD) != 0 && (Scan->OpcodeClasses & CLASS_STANDARD) == 0) {
      ValueSet(&Scan->Std, Scan->FlagStd.Bytes, Scan->FlagStd.Used);
    }
    if ((Scan->FlagClasses & CLASS_MANUFACTURING) != 0 &&
        (Scan->OpcodeClasses & CLASS_MANUFACTURING) == 0) {
      ValueSet(&Scan->Mfg, Scan->FlagMfg.Bytes, Scan->FlagMfg.Used);
    }
  }
  return TRUE;
}

/// The entries of the DEFAULT opcodes the scan noted, each {UINT16 DefaultId; Value[ValueSize]}.
static VOID WriteNotedDefaults(const QUESTION_SCAN *Scan, UINT8 *Entries) {
  for (UINT32 Index = 0; Index < Scan->NotedDefaults; Index++) {
    const NOTED_DEFAULT *Noted = &Scan->Defaults[Index];
    UINT8 *Entry = Entries + (2 + (UINTN)Scan->ValueSize) * Index;
    CopySmallMem(Entry, &Noted->DefaultId, sizeof(Noted->DefaultId));
    if (Noted->Size <= NOTED_VALUE_ROOM) {
      ValuePut(Entry + 2, Noted->Value, Noted->Size, Scan->ValueSize);
      continue;
    }
    UINT8 Bytes[VALUE_ROOM];
    UINTN Size = 0;
    DefaultValue(Noted->Opcode, Bytes, &Size);
    ValuePut(Entry + 2, Bytes, Size, Scan->ValueSize);
  }
}

/**
  The default entries the option or checkbox flags give, for the classes no
  DEFAULT opcode gives: the standard store, and the manufacturing one under
  both its ids (the engine's 0x20 and 0x0001), so that a reset button of
  either loads what the flags say. Returns their number (at most 3).
**/
static constexpr inline __attribute__((always_inline)) UINT32
FlagDefaultEntries(UINT8 FlagClasses, UINT8 OpcodeClasses, FLAG_ENTRY *Entries) {
  UINT32 Count = 0;
  if ((FlagClasses & CLASS_STANDARD) != 0 && (OpcodeClasses & CLASS_STANDARD) == 0) {
    Entries[Count++] = {EFI_HII_DEFAULT_CLASS_STANDARD, FALSE};
  }
  if ((FlagClasses & CLASS_MANUFACTURING) != 0) {
    if ((OpcodeClasses & CLASS_MANUFACTURING) == 0) {
      Entries[Count++] = {IFR_DEFAULT_ID_MANUFACTURING, TRUE};
    }
    if ((OpcodeClasses & CLASS_UEFI_MANUFACTURING) == 0) {
      Entries[Count++] = {EFI_HII_DEFAULT_CLASS_MANUFACTURING, TRUE};
    }
  }
  return Count;
}

/// The flag entries of each pair of classes, so that a simple question takes them in one load.
typedef struct {
  UINT32 Count;
  FLAG_ENTRY Entry[3];
} FLAG_PATTERN;

typedef struct {
  FLAG_PATTERN Of[4][8]; // [flag classes][DEFAULT opcode classes]
} FLAG_PATTERNS;

static constexpr FLAG_PATTERNS MakeFlagPatterns() {
  FLAG_PATTERNS Patterns = {};
  for (UINT8 FlagClasses = 0; FlagClasses < 4; FlagClasses++) {
    for (UINT8 OpcodeClasses = 0; OpcodeClasses < 8; OpcodeClasses++) {
      FLAG_PATTERN *Pattern = &Patterns.Of[FlagClasses][OpcodeClasses];
      Pattern->Count = FlagDefaultEntries(FlagClasses, OpcodeClasses, Pattern->Entry);
    }
  }
  return Patterns;
}

static constexpr FLAG_PATTERNS mFlagPatterns = MakeFlagPatterns();

/// The control flags a question's flags give, read-only also under a LOCKED met before it.
static constexpr UINT32 QuestionControlFlags(UINT8 QuestionFlags, BOOLEAN Locked) {
  UINT32 Flags = 0;
  if ((QuestionFlags & EFI_IFR_FLAG_READ_ONLY) != 0 || Locked) {
    Flags |= CONTROL_FLAG_READ_ONLY;
  }
  if ((QuestionFlags & EFI_IFR_FLAG_CALLBACK) != 0) {
    Flags |= CONTROL_FLAG_INTERACTIVE;
  }
  if ((QuestionFlags & EFI_IFR_FLAG_RESET_REQUIRED) != 0) {
    Flags |= CONTROL_FLAG_RESET_REQUIRED;
  }
  return Flags;
}

/// The control flags of each question flags byte, read-only only by its own flag.
typedef struct {
  UINT32 Of[256];
} CONTROL_FLAGS_OF;

static constexpr CONTROL_FLAGS_OF MakeControlFlags() {
  CONTROL_FLAGS_OF Flags = {};
  for (UINTN QuestionFlags = 0; QuestionFlags < 256; QuestionFlags++) {
    Flags.Of[QuestionFlags] = QuestionControlFlags((UINT8)QuestionFlags, FALSE);
  }
  return Flags;
}

static constexpr CONTROL_FLAGS_OF mControlFlags = MakeControlFlags();

/// Prompt and help of statements and questions (both at 2 and 4).
static BOOLEAN HasStatementHeader(UINT8 Op) {
  return Op == EFI_IFR_SUBTITLE_OP || Op == EFI_IFR_TEXT_OP || Op == EFI_IFR_RESET_BUTTON_OP ||
         IfrIsQuestionOpcode(Op);
}

//
// ---- the simple question ----------------------------------------------------------
//
// Most questions are a one-of, numeric or checkbox of a value of up to 8
// bytes whose scope holds nothing but its options, a few DEFAULTs of such a
// value and its END. In a checked package their record is written in one
// go, every byte once, without the general scan's bookkeeping; any other
// scope takes the general path, which gives the same record.
//

/// DEFAULT opcodes a simple question may have.
#define SIMPLE_DEFAULTS 4

/// A 16-bit field of an opcode of a checked package, which the check proved its length holds.
static inline __attribute__((always_inline)) UINT16 CheckedU16(const UINT8 *Op, UINTN Offset) {
  UINT16 Value;
  __builtin_memcpy(&Value, Op + Offset, sizeof(Value));
  return Value;
}

/// A value of up to 8 bytes, little-endian in a number (zero above its bytes).
static inline __attribute__((always_inline)) UINT64 LoadValue(const UINT8 *Bytes, UINTN Size) {
  UINT64 Value = 0;
  CopySmallMem(&Value, Bytes, Size);
  return Value;
}

/**
  Stores a value of a simple question's record as a whole word, with no
  branch on its size: the value is masked to its size, so the bytes past it
  are zero until the next field is written over them, and the last one's
  run into the padding (zero) and into the room past the record.
**/
static inline __attribute__((always_inline)) VOID PutWord(UINT8 *To, UINT64 Value) {
  __builtin_memcpy(To, &Value, sizeof(Value));
}

/// One default entry of a simple question's record: its id, then its value as PutWord stores it.
static inline __attribute__((always_inline)) VOID PutEntry(UINT8 *To, UINT16 DefaultId,
                                                           UINT64 Value) {
  __builtin_memcpy(To, &DefaultId, sizeof(DefaultId));
  PutWord(To + 2, Value);
}

/// The fixed-size value of an opcode's Type at ValueAt; FALSE unless it has 1 to 8 bytes there.
static inline __attribute__((always_inline)) BOOLEAN SimpleValue(const UINT8 *Op, UINTN TypeAt,
                                                                 UINTN ValueAt, UINT64 *Value) {
  UINTN Size = IfrTypeValueSize(Op[TypeAt]);
  if (Size == 0 || Size > 8 || ValueAt + Size > IfrOpLength(Op)) {
    return FALSE;
  }
  *Value = LoadValue(Op + ValueAt, Size);
  return TRUE;
}

/// What a simple question's scope says.
typedef struct {
  UINT16 ValueSize;
  UINT8 OpcodeClasses;
  UINT8 FlagClasses;
  UINT64 Mfg; // from a DEFAULT, or else the flags
  UINT64 Std;
  UINT64 FlagMfg;
  UINT64 FlagStd;
  UINT32 DefaultCount;
  UINT16 DefaultId[SIMPLE_DEFAULTS];
  UINT64 Default[SIMPLE_DEFAULTS];
} SIMPLE_SCAN;

/**
  Reads a one-of's, numeric's or checkbox's scope when it is simple, into
  Scan and Facts (its end, the opcodes inside). The package is checked: each
  opcode holds its layout's fixed fields, which are read without a bound.

  @return FALSE when the question is not simple: nothing is changed outside Scan and Facts.
**/
static BOOLEAN ScanSimpleQuestion(const UINT8 *Op, SIMPLE_SCAN *Scan, IFR_SCOPE_FACTS *Facts) {
  UINT8 Code = IfrOpCode(Op);
  Scan->OpcodeClasses = Scan->FlagClasses = 0;
  Scan->Mfg = Scan->Std = Scan->FlagMfg = Scan->FlagStd = 0;
  Scan->DefaultCount = 0;
  if (Code == EFI_IFR_CHECKBOX_OP) {
    // Either flag gives both classes: the other one's default is unchecked.
    UINT8 Flags = Op[IFR_FIELD(EFI_IFR_CHECKBOX, Flags)];
    Scan->ValueSize = 0;
    if ((Flags & (EFI_IFR_CHECKBOX_DEFAULT | EFI_IFR_CHECKBOX_DEFAULT_MFG)) != 0) {
      Scan->FlagStd = (Flags & EFI_IFR_CHECKBOX_DEFAULT) != 0 ? 1 : 0;
      Scan->FlagMfg = (Flags & EFI_IFR_CHECKBOX_DEFAULT_MFG) != 0 ? 1 : 0;
      Scan->FlagClasses = CLASS_STANDARD | CLASS_MANUFACTURING;
      Scan->ValueSize = 1;
    }
  } else if (Code == EFI_IFR_ONE_OF_OP || Code == EFI_IFR_NUMERIC_OP) {
    Scan->ValueSize =
        (UINT16)(1u << (Op[IFR_FIELD(EFI_IFR_NUMERIC, Flags)] & EFI_IFR_NUMERIC_SIZE));
  } else {
    return FALSE;
  }
  const UINT8 *At = Op + IfrOpLength(Op);
  UINTN Inside = 0;
  for (; IfrOpScope(Op); At += IfrOpLength(At), Inside++) {
    if (IfrOpScope(At)) {
      return FALSE;
    }
    UINT64 Value = 0;
    if (IfrOpCode(At) == EFI_IFR_END_OP) {
      At += IfrOpLength(At);
      Inside++;
      break;
    }
    if (IfrOpCode(At) == EFI_IFR_ONE_OF_OPTION_OP && Code == EFI_IFR_ONE_OF_OP) {
      UINT8 Flags = At[IFR_FIELD(EFI_IFR_ONE_OF_OPTION, Flags)];
      if ((Flags & (EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG)) == 0) {
        continue;
      }
      if (!SimpleValue(At, IFR_FIELD(EFI_IFR_ONE_OF_OPTION, Type),
                       IFR_FIELD(EFI_IFR_ONE_OF_OPTION, Value), &Value)) {
        return FALSE;
      }
      if ((Flags & EFI_IFR_OPTION_DEFAULT) != 0) {
        Scan->FlagStd = Value;
        Scan->FlagClasses |= CLASS_STANDARD;
      }
      if ((Flags & EFI_IFR_OPTION_DEFAULT_MFG) != 0) {
        Scan->FlagMfg = Value;
        Scan->FlagClasses |= CLASS_MANUFACTURING;
      }
      continue;
    }
    if (IfrOpCode(At) != EFI_IFR_DEFAULT_OP || Scan->DefaultCount == SIMPLE_DEFAULTS ||
        !SimpleValue(At, IFR_FIELD(EFI_IFR_DEFAULT, Type), IFR_FIELD(EFI_IFR_DEFAULT, Value),
                     &Value)) {
      return FALSE;
    }
    UINT16 Id = CheckedU16(At, IFR_FIELD(EFI_IFR_DEFAULT, DefaultId));
    Scan->OpcodeClasses |= DefaultClass(Id);
    if (Code == EFI_IFR_CHECKBOX_OP) {
      Scan->ValueSize = 1;
    }
    if (Id == EFI_HII_DEFAULT_CLASS_STANDARD) {
      Scan->Std = Value;
    } else if (Id == IFR_DEFAULT_ID_MANUFACTURING) {
      Scan->Mfg = Value;
    }
    Scan->DefaultId[Scan->DefaultCount] = Id;
    Scan->Default[Scan->DefaultCount++] = Value;
  }
  // Flags give a class only where no DEFAULT does, wherever in the scope it stands.
  if ((Scan->OpcodeClasses & CLASS_STANDARD) == 0 && (Scan->FlagClasses & CLASS_STANDARD) != 0) {
    Scan->Std = Scan->FlagStd;
  }
  if ((Scan->OpcodeClasses & CLASS_MANUFACTURING) == 0 &&
      (Scan->FlagClasses & CLASS_MANUFACTURING) != 0) {
    Scan->Mfg = Scan->FlagMfg;
  }
  Facts->ScopeEnd = At;
  Facts->Inside = Inside;
  return TRUE;
}

/**
  The tables a run of simple questions appends to, kept here while the run
  goes on: the records' stores could otherwise be the tables' own fields for
  all the compiler knows, and every record would read them back.
**/
typedef struct {
  UINT8 *Area; // the control area, its capacity and used end
  UINT32 Capacity;
  UINT32 Used;
  TABLE_BUILDER *Page; // the page under construction
  UINT32 FlagBase;     // the control flags of every record of the run (a LOCKED met before it)
  CONTROL_INFO Head;   // the head fields every record of the run shares; the rest zero
} SIMPLE_RUN;

/**
  The record of one simple question, written in place at the control area's
  used end, its offset appended to the page: only where both have the room.

  @return FALSE when the question is not simple or the room is not there: nothing was changed.
**/
static inline __attribute__((always_inline)) BOOLEAN MakeSimpleQuestion(const IFR_FORM_WALK *Walk,
                                                                        SIMPLE_RUN *Run,
                                                                        const UINT8 *Op,
                                                                        IFR_SCOPE_FACTS *Facts) {
  SIMPLE_SCAN Scan;
  if (!ScanSimpleQuestion(Op, &Scan, Facts)) {
    return FALSE;
  }
  // A simple scan's classes are those of the table's bits alone.
  const FLAG_PATTERN *Pattern = &mFlagPatterns.Of[Scan.FlagClasses & 3][Scan.OpcodeClasses & 7];
  UINT32 FlagCount = Pattern->Count;
  UINT32 EntryCount = Scan.DefaultCount + FlagCount;
  UINTN ValueSize = Scan.ValueSize;
  UINT32 Size = (UINT32)CONTROL_INFO_SIZE(ValueSize, EntryCount);
  UINT32 Offset = (Run->Used + 7u) & ~7u;
  TABLE_BUILDER *Page = Run->Page;
  // Each value is stored as a whole word (see PutWord): 8 bytes of room past the record.
  if ((UINT64)Offset + Size + 8 >= Run->Capacity ||
      (UINT64)Page->Used + sizeof(Offset) >= Page->Capacity) {
    return FALSE;
  }
  // The varstore is mapped only once the record is sure to be made here.
  // A one-of, numeric or checkbox of a checked package holds its whole question header.
  UINT32 VariableIndex =
      IfrVarStoreLookup(CheckedU16(Op, IFR_QUESTION_FIELD(VarStoreId)), Walk->Parse->Handle, Op);
  UINT8 *Record = Run->Area + Offset;
  // The padding up to the next record is the last word's rest: zeroed
  // first, the values then written over its start.
  UINT32 LastWord = (Size - 1) & ~7u;
  __builtin_memset(Record + LastWord, 0, 8);
  UINT32 Flags = Run->FlagBase | mControlFlags.Of[Op[IFR_QUESTION_FIELD(Flags)]];
  // The shared head is copied whole, then the question's own fields are set on it.
  CONTROL_INFO *Head = reinterpret_cast<CONTROL_INFO *>(Record);
  __builtin_memcpy(Head, &Run->Head, sizeof(*Head));
  Head->VariableIndex = VariableIndex;
  Head->QuestionId = CheckedU16(Op, IFR_QUESTION_FIELD(QuestionId));
  Head->DefaultCount = (UINT8)EntryCount;
  Head->ControlType = gIfrRecordTypes.Type[IfrOpCode(Op)];
  Head->Flags = Flags;
  Head->HelpStringId = CheckedU16(Op, IFR_FIELD(EFI_IFR_SUBTITLE, Statement.Help));
  Head->ScopeOpcodeBase = Walk->ScopeOpcodeBase;
  Head->Opcode = (UINT64)(UINTN)Op;
  Head->ValueSize = (UINT16)ValueSize;
  Head->DefaultSize = (UINT16)ValueSize;
  Head->PromptStringId = CheckedU16(Op, IFR_FIELD(EFI_IFR_SUBTITLE, Statement.Prompt));
  // The values in ValueSize bytes each; a wider DEFAULT keeps its low bytes.
  UINT64 Mask = ValueSize >= 8 ? ~0ull : (1ull << (8 * ValueSize)) - 1;
  UINT8 *At = Record + sizeof(CONTROL_INFO);
  PutWord(At, Scan.Mfg & Mask);
  PutWord(At + ValueSize, Scan.Std & Mask);
  At += 2 * ValueSize;
  for (UINT32 Index = 0; Index < Scan.DefaultCount; Index++, At += 2 + ValueSize) {
    PutEntry(At, Scan.DefaultId[Index], Scan.Default[Index] & Mask);
  }
  const UINT64 FlagValue[2] = {Scan.FlagStd & Mask, Scan.FlagMfg & Mask};
  for (UINT32 Index = 0; Index < FlagCount; Index++, At += 2 + ValueSize) {
    PutEntry(At, Pattern->Entry[Index].DefaultId,
             FlagValue[Pattern->Entry[Index].Manufacturing ? 1 : 0]);
  }
  Run->Used = (Offset + Size + 7u) & ~7u;
  gControlAreaUsed = Run->Used;
  __builtin_memcpy(Page->Buffer + Page->Used, &Offset, sizeof(Offset));
  Page->Used += (UINT32)sizeof(Offset);
  reinterpret_cast<PAGE_INFO *>(Page->Buffer)->ControlCount++;
  return TRUE;
}

const UINT8 *IfrMakeSimpleQuestions(IFR_FORM_WALK *Walk, const UINT8 *Op, const UINT8 *End,
                                    const UINT8 *Condition) {
  // In re-use mode a record goes to a free one of its size, which the general path finds.
  if (gTableReuseMode || gControlAreaCapacity == 0 || Walk->Page->Buffer == nullptr) {
    return Op;
  }
  SIMPLE_RUN Run = {gControlArea,
                    gControlAreaCapacity,
                    gControlAreaUsed,
                    Walk->Page,
                    CONTROL_FLAG_PARSED | QuestionControlFlags(0, Walk->Locked),
                    {}};
  Run.Head.HiiHandle = (UINT64)(UINTN)Walk->Parse->Handle;
  Run.Head.PageIndex = Walk->PageIndex;
  Run.Head.TargetPageIndex = CONTROL_TARGET_NONE;
  Run.Head.Condition = (UINT64)(UINTN)Condition;
  while (End - Op >= 2 && IsSimpleQuestionOpcode(IfrOpCode(Op))) {
    IFR_SCOPE_FACTS Facts;
    if (!MakeSimpleQuestion(Walk, &Run, Op, &Facts)) {
      break;
    }
    Walk->ScopeOpcodeBase = (UINT16)(Walk->ScopeOpcodeBase + Facts.Inside);
    Op = Facts.ScopeEnd;
  }
  return Op;
}

/// IfrMakeControl by the general scan, for every record. Kept out of line:
/// its frame holds a whole scan, which a simple question does not pay for.
static __attribute__((noinline)) EFI_STATUS MakeControl(IFR_FORM_WALK *Walk, const UINT8 *Op,
                                                        const UINT8 *End, UINT16 ControlType,
                                                        const UINT8 *Condition,
                                                        IFR_SCOPE_FACTS *Facts) {
  BOOLEAN Check =
      ControlType == CONTROL_TYPE_INCONSISTENT_IF || ControlType == CONTROL_TYPE_NO_SUBMIT_IF;
  // The scan of every control is on the stack, where the compiler keeps its
  // counts and flags in registers; the rare second scan (a re-walk starts
  // after its question's record is done) lives in the parser's own storage.
  QUESTION_SCAN LocalScan;
  QUESTION_SCAN *Scan = &LocalScan;
  ScanReset(Scan);
  if (!Check) {
    if (!ScanScope(Op, End, Walk, Scan, Facts, nullptr)) {
      return EFI_INVALID_PARAMETER;
    }
  } else {
    Scan->VariableIndex = Walk->QuestionVariableIndex;
  }
  Facts->VariableIndex = Scan->VariableIndex;
  FLAG_ENTRY FlagEntries[3];
  UINT32 FlagCount = FlagDefaultEntries(Scan->FlagClasses, Scan->OpcodeClasses, FlagEntries);
  if (Scan->DefaultCount + FlagCount > 255) {
    FlagCount = 255 - Scan->DefaultCount;
  }
  UINT32 EntryCount = Scan->DefaultCount + FlagCount;
  UINTN Size = CONTROL_INFO_SIZE(Scan->ValueSize, EntryCount);
  // The record is written where it will stand in the control area; in
  // re-use mode it is built aside (most fit the parser's own block, a larger
  // one gets a pool block) and appended, so that a free record is re-used.
  UINT8 *Record = nullptr;
  UINT32 Offset = 0;
  EFI_STATUS Status = ControlAreaReserveInRoom((UINT32)Size, &Record, &Offset)
                          ? EFI_SUCCESS
                          : ControlAreaReserve((UINT32)Size, &Record, &Offset);
  BOOLEAN InPlace = Status == EFI_SUCCESS;
  if (Status == EFI_UNSUPPORTED) {
    Record = Size <= sizeof(mRecord) ? mRecord : static_cast<UINT8 *>(MemAlloc(Size));
    if (Record == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    ZeroMem(Record, Size);
  } else if (EFI_ERROR(Status)) {
    return Status;
  }
  CONTROL_INFO *Control = reinterpret_cast<CONTROL_INFO *>(Record);
  Control->HiiHandle = (UINT64)(UINTN)Walk->Parse->Handle;
  Control->VariableIndex = Scan->VariableIndex;
  const UINT8 *Question = Check ? Walk->Question : Op;
  if (ControlType == CONTROL_TYPE_RULE) {
    Control->QuestionId = IfrOpU8(Op, IFR_FIELD(EFI_IFR_RULE, RuleId));
  } else if (Question != nullptr && IfrIsQuestionOpcode(IfrOpCode(Question))) {
    Control->QuestionId = IfrQuestionId(Question);
  }
  Control->DevicePathStringId = Scan->DevicePath;
  Control->DefaultCount = (UINT8)EntryCount;
  Control->ControlType = (UINT16)(ControlType & 0x0FFF);
  Control->PageIndex = Walk->PageIndex;
  Control->TargetPageIndex = CONTROL_TARGET_NONE;
  if (IfrOpCode(Op) == EFI_IFR_REF_OP && IfrOpLength(Op) >= sizeof(EFI_IFR_REF)) {
    Control->TargetPageIndex = FormTreeFindPage(IfrOpU16(Op, IFR_FIELD(EFI_IFR_REF, FormId)));
  }
  if (IfrOpCode(Op) == EFI_IFR_REF_OP && IfrOpLength(Op) >= sizeof(EFI_IFR_REF2)) {
    Control->TargetQuestionId = IfrOpU16(Op, IFR_FIELD(EFI_IFR_REF2, QuestionId));
  }
  UINT32 Flags = CONTROL_FLAG_PARSED | Scan->ExtraFlags |
                 QuestionControlFlags(Scan->QuestionFlags, Walk->Locked);
  if (IfrOpCode(Op) == EFI_IFR_LOCKED_OP) {
    Flags |= CONTROL_FLAG_READ_ONLY;
  }
  Flags |= (UINT32)Scan->Refresh << CONTROL_FLAG_REFRESH_SHIFT;
  PAGE_INFO *PageHead = reinterpret_cast<PAGE_INFO *>(Walk->Page->Buffer);
  if ((PageHead->Flags & PAGE_FLAG_STANDARD_MAP) != 0 && Facts->HasComputed) {
    Flags |= CONTROL_FLAG_COMPUTED;
  }
  if (IfrOpCode(Op) == EFI_IFR_LOCKED_OP) {
    Walk->Locked = TRUE;
  } else if (IfrOpCode(Op) == EFI_IFR_MODAL_TAG_OP) {
    PageHead->Flags |= PAGE_FLAG_MODAL;
  }
  Control->Flags = Flags;
  if (HasStatementHeader(IfrOpCode(Op))) {
    Control->PromptStringId = IfrStatementPrompt(Op);
    Control->HelpStringId = IfrStatementHelp(Op);
  }
  Control->ScopeOpcodeBase = Walk->ScopeOpcodeBase;
  Control->Opcode = Check ? 0 : (UINT64)(UINTN)Op;
  if (ControlType == CONTROL_TYPE_RULE) {
    Control->Condition = IfrOpScope(Op) ? (UINT64)(UINTN)(Op + IfrOpLength(Op)) : 0;
  } else {
    Control->Condition = (UINT64)(UINTN)Condition;
  }
  Control->ValueSize = Control->DefaultSize = Scan->ValueSize;
  ValuePut(Record + sizeof(CONTROL_INFO), Scan->Mfg.Bytes, Scan->Mfg.Used, Scan->ValueSize);
  ValuePut(Record + sizeof(CONTROL_INFO) + Scan->ValueSize, Scan->Std.Bytes, Scan->Std.Used,
           Scan->ValueSize);
  if (Scan->DefaultCount != 0 && Scan->NotedDefaults == Scan->DefaultCount) {
    WriteNotedDefaults(Scan, Record + sizeof(CONTROL_INFO) + 2 * (UINTN)Scan->ValueSize);
  } else if (Scan->DefaultCount != 0) {
    IFR_SCOPE_FACTS Again = {};
    QUESTION_SCAN *Second = &mSecondScan;
    ScanReset(Second);
    Second->ValueSize = Scan->ValueSize;
    Second->SizeFixed = TRUE;
    Second->DefaultCount = Scan->DefaultCount;
    (VOID) ScanScope(Op, Facts->ScopeEnd, Walk, Second, &Again,
                     Record + sizeof(CONTROL_INFO) + 2 * (UINTN)Scan->ValueSize);
  }
  UINT8 *Entry = Record + sizeof(CONTROL_INFO) + 2 * (UINTN)Scan->ValueSize +
                 (2 + (UINTN)Scan->ValueSize) * Scan->DefaultCount;
  for (UINT32 Index = 0; Index < FlagCount; Index++) {
    CopyMem(Entry, &FlagEntries[Index].DefaultId, sizeof(UINT16));
    const SCAN_VALUE *Value = FlagEntries[Index].Manufacturing ? &Scan->FlagMfg : &Scan->FlagStd;
    ValuePut(Entry + 2, Value->Bytes, Value->Used, Scan->ValueSize);
    Entry += 2 + (UINTN)Scan->ValueSize;
  }
  Status = EFI_SUCCESS;
  if ((Control->Flags & CONTROL_FLAG_REFRESH_EVENT) != 0) {
    Status = ControlCreateRefreshEvent(Control);
  }
  if (!EFI_ERROR(Status) && IfrOpCode(Op) == EFI_IFR_CHECKBOX_OP) {
    Control->ControlType = Scan->KindGuid ? CONTROL_TYPE_CHECKBOX_GUID : CONTROL_TYPE_CHECKBOX;
  }
  if (!EFI_ERROR(Status) && InPlace) {
    ControlAreaCommit(Offset, (UINT32)Size);
  } else if (!EFI_ERROR(Status)) {
    Status = ControlAreaAppend(Record, (UINT32)Size, &Offset);
  }
  if (!EFI_ERROR(Status)) {
    Status = BuilderAppendOffset(Walk->Page, Offset);
  }
  if (!InPlace && Record != mRecord) {
    FreeAndNull(&Record);
  }
  return Status;
}

EFI_STATUS IfrMakeControl(IFR_FORM_WALK *Walk, const UINT8 *Op, const UINT8 *End,
                          UINT16 ControlType, const UINT8 *Condition, IFR_SCOPE_FACTS *Facts) {
  return MakeControl(Walk, Op, End, ControlType, Condition, Facts);
}

UINT16 IfrGetGuidOpControlKind(const CONTROL_INFO *Control) {
  const UINT8 *Op = Control == nullptr ? nullptr : (const UINT8 *)(UINTN)Control->Opcode;
  const UINT8 *End = nullptr;
  if (Op == nullptr || !IfrOpcodeBounds(Op, &End) || !IfrOpScope(Op)) {
    return CONTROL_TYPE_CHECKBOX;
  }
  const UINT8 *ScopeEnd = IfrScopeEnd(Op, End);
  if (ScopeEnd == nullptr) {
    return CONTROL_TYPE_CHECKBOX;
  }
  for (const UINT8 *At = Op + IfrOpLength(Op); At < ScopeEnd; At += IfrOpLength(At)) {
    if (IfrOpCode(At) == EFI_IFR_GUID_OP && IfrOpLength(At) >= sizeof(EFI_IFR_GUID) &&
        IfrGuidEqual(At + IFR_FIELD(EFI_IFR_GUID, Guid), &mCheckboxKindGuid)) {
      return CONTROL_TYPE_CHECKBOX_GUID;
    }
  }
  return CONTROL_TYPE_CHECKBOX;
}

/// Entries gRefreshEvents has room for: it doubles, so that many refreshed questions copy it
/// rarely.
static UINTN mRefreshEventCapacity;

/// Room for one more refresh event; FALSE without the memory (the list is unchanged).
static BOOLEAN RefreshEventsMakeRoom(VOID) {
  if (gRefreshEventCount < mRefreshEventCapacity) {
    return TRUE;
  }
  UINTN Capacity = mRefreshEventCapacity == 0 ? 8 : 2 * mRefreshEventCapacity;
  if (Capacity > ((UINTN)-1) / sizeof(IFR_REFRESH_EVENT)) {
    return FALSE;
  }
  IFR_REFRESH_EVENT *Grown =
      static_cast<IFR_REFRESH_EVENT *>(MemAllocZeroed(Capacity * sizeof(IFR_REFRESH_EVENT)));
  if (Grown == nullptr) {
    return FALSE;
  }
  if (gRefreshEvents != nullptr) {
    CopyMem(Grown, gRefreshEvents, gRefreshEventCount * sizeof(IFR_REFRESH_EVENT));
    FreeAndNull(&gRefreshEvents);
  }
  gRefreshEvents = Grown;
  mRefreshEventCapacity = Capacity;
  return TRUE;
}

EFI_STATUS ControlCreateRefreshEvent(const CONTROL_INFO *Control) {
  if (Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gBS == nullptr || gBS->CreateEventEx == nullptr) {
    return EFI_UNSUPPORTED;
  }
  CONTROL_INFO *Context = static_cast<CONTROL_INFO *>(MemAlloc(sizeof(CONTROL_INFO)));
  if (Context == nullptr || !RefreshEventsMakeRoom()) {
    FreeAndNull(&Context);
    return EFI_UNSUPPORTED;
  }
  CopyMem(Context, Control, sizeof(CONTROL_INFO));
  EFI_EVENT Event = nullptr;
  EFI_STATUS Status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ControlRefreshNotify,
                                         Context, &gRefreshIdGuid, &Event);
  if (EFI_ERROR(Status) || Event == nullptr) {
    FreeAndNull(&Context);
    return EFI_UNSUPPORTED;
  }
  gRefreshEvents[gRefreshEventCount].Event = Event;
  gRefreshEvents[gRefreshEventCount].Context = Context;
  gRefreshEventCount++;
  return EFI_SUCCESS;
}

VOID EFIAPI ControlRefreshNotify(EFI_EVENT Event, VOID *Context) {
  (void)Event;
  if (Context != nullptr) {
    ControlRefreshFromStore(static_cast<CONTROL_INFO *>(Context));
  }
}

VOID IfrCloseRefreshEvents(VOID) {
  for (UINTN Index = 0; Index < gRefreshEventCount; Index++) {
    EventClose(&gRefreshEvents[Index].Event);
    FreeAndNull(&gRefreshEvents[Index].Context);
  }
  FreeAndNull(&gRefreshEvents);
  gRefreshEventCount = 0;
  mRefreshEventCapacity = 0;
}
