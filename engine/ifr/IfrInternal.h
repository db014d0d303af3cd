/** @file
  State the IFR parser's files share while one form set is parsed.
**/
#pragma once

#include "engine/ifr/Ifr.h"
#include "engine/ifr/IfrCheck.h"

/// The engine control type of an opcode that makes a record; FALSE for the rest.
static constexpr BOOLEAN IfrRecordTypeOf(UINT8 Op, UINT16 *Type) {
  switch (Op) {
  case EFI_IFR_SUBTITLE_OP:
    *Type = CONTROL_TYPE_SUBTITLE;
    return TRUE;
  case EFI_IFR_TEXT_OP:
    *Type = CONTROL_TYPE_TEXT;
    return TRUE;
  case EFI_IFR_ONE_OF_OP:
    *Type = CONTROL_TYPE_ONE_OF;
    return TRUE;
  case EFI_IFR_CHECKBOX_OP:
    *Type = CONTROL_TYPE_CHECKBOX;
    return TRUE;
  case EFI_IFR_NUMERIC_OP:
    *Type = CONTROL_TYPE_NUMERIC;
    return TRUE;
  case EFI_IFR_PASSWORD_OP:
    *Type = CONTROL_TYPE_PASSWORD;
    return TRUE;
  case EFI_IFR_ACTION_OP:
    *Type = CONTROL_TYPE_ACTION;
    return TRUE;
  case EFI_IFR_RESET_BUTTON_OP:
    *Type = CONTROL_TYPE_RESET_BUTTON;
    return TRUE;
  case EFI_IFR_REF_OP:
    *Type = CONTROL_TYPE_REF;
    return TRUE;
  case EFI_IFR_NO_SUBMIT_IF_OP:
    *Type = CONTROL_TYPE_NO_SUBMIT_IF;
    return TRUE;
  case EFI_IFR_INCONSISTENT_IF_OP:
    *Type = CONTROL_TYPE_INCONSISTENT_IF;
    return TRUE;
  case EFI_IFR_RULE_OP:
    *Type = CONTROL_TYPE_RULE;
    return TRUE;
  case EFI_IFR_DATE_OP:
    *Type = CONTROL_TYPE_DATE;
    return TRUE;
  case EFI_IFR_TIME_OP:
    *Type = CONTROL_TYPE_TIME;
    return TRUE;
  case EFI_IFR_STRING_OP:
    *Type = CONTROL_TYPE_STRING;
    return TRUE;
  case EFI_IFR_ORDERED_LIST_OP:
    *Type = CONTROL_TYPE_ORDERED_LIST;
    return TRUE;
  case EFI_IFR_LOCKED_OP:
  case EFI_IFR_MODAL_TAG_OP:
    *Type = CONTROL_TYPE_MARKER;
    return TRUE;
  default:
    return FALSE;
  }
}

// What the walks ask of an opcode (IFR_RECORD_TYPE_TABLE.Makes).
#define IFR_MAKES_RECORD 0x01  // IfrRecordTypeOf is TRUE
#define IFR_MAKES_DEFAULT 0x02 // DEFAULT: lengthens its question's record
#define IFR_MAKES_TREE 0x04    // FORM, FORM_MAP or REF: a form-tree entry

/// IfrRecordTypeOf for every opcode, so that the walks' per-opcode question is one load.
typedef struct {
  UINT8 Makes[256];
  UINT8 Type[256];
} IFR_RECORD_TYPE_TABLE;

static constexpr IFR_RECORD_TYPE_TABLE IfrMakeRecordTypeTable() {
  IFR_RECORD_TYPE_TABLE Table = {};
  for (UINTN Op = 0; Op < 256; Op++) {
    UINT16 Type = 0;
    Table.Makes[Op] = IfrRecordTypeOf((UINT8)Op, &Type) ? IFR_MAKES_RECORD : 0;
    Table.Type[Op] = (UINT8)Type;
  }
  Table.Makes[EFI_IFR_DEFAULT_OP] |= IFR_MAKES_DEFAULT;
  Table.Makes[EFI_IFR_FORM_OP] |= IFR_MAKES_TREE;
  Table.Makes[EFI_IFR_FORM_MAP_OP] |= IFR_MAKES_TREE;
  Table.Makes[EFI_IFR_REF_OP] |= IFR_MAKES_TREE;
  return Table;
}

inline constexpr IFR_RECORD_TYPE_TABLE gIfrRecordTypes = IfrMakeRecordTypeTable();

/// What one form set's opcodes will make, from the check's walk.
typedef struct {
  UINT32 Start;    // package offset of its FORM_SET
  UINT32 End;      // package offset after the END that closes it
  UINT32 Records;  // record-making opcodes
  UINT32 Defaults; // DEFAULT opcodes, which lengthen records
  UINT32 Forms;    // FORM and FORM_MAP opcodes: a page record each
} IFR_FORM_SET_SURVEY;

/// Form sets and form-tree opcodes one survey holds; a package with more is walked again.
#define IFR_SURVEY_FORM_SETS 8
#define IFR_SURVEY_TREE_OPCODES 4096

/**
  What the parser needs from the whole package before its first form set is
  parsed, noted by the check's walk so that no second walk is needed: each
  form set's counts and the FORM, FORM_MAP and REF opcodes its tree is built
  from.
**/
typedef struct {
  UINT32 FormSets; // entries of FormSet
  IFR_FORM_SET_SURVEY FormSet[IFR_SURVEY_FORM_SETS];
  BOOLEAN FormSetsComplete;                   // every form set has its entry
  BOOLEAN TreeComplete;                       // every FORM, FORM_MAP and REF is in TreeOpcode
  UINT32 TreeOpcodes;                         // entries of TreeOpcode
  UINT32 TreeOpcode[IFR_SURVEY_TREE_OPCODES]; // their package offsets, in package order
} IFR_PACKAGE_SURVEY;

/**
  IfrCheckFormsPackage that also fills Survey from the same walk (left
  unfinished for a package it refuses).

  @retval As IfrCheckFormsPackage.
**/
EFI_STATUS IfrCheckAndSurvey(const UINT8 *Package, UINTN Size, IFR_CHECK_RESULT *Result,
                             IFR_PACKAGE_SURVEY *Survey);

/**
  The last lookup of a store that is not name/value, since the questions of a
  form set mostly name one store after another: a list walk per question
  otherwise grows with the varstores. Any change of the map forgets it.
**/
typedef struct {
  BOOLEAN Valid;
  UINT16 VarStoreId;
  UINT64 HiiHandle;
  UINT32 VariableIndex;
} IFR_VARSTORE_LOOKUP;

extern IFR_VARSTORE_LOOKUP gIfrLastVarStoreLookup;

/// VarStoreMapLookup, with the last lookup's answer taken in line.
inline UINT32 IfrVarStoreLookup(UINT16 VarStoreId, EFI_HII_HANDLE Handle, const UINT8 *Question) {
  if (gIfrLastVarStoreLookup.Valid && gIfrLastVarStoreLookup.VarStoreId == VarStoreId &&
      gIfrLastVarStoreLookup.HiiHandle == (UINT64)(UINTN)Handle) {
    return gIfrLastVarStoreLookup.VariableIndex;
  }
  return VarStoreMapLookup(VarStoreId, Handle, Question);
}

/// The form set being parsed.
typedef struct {
  EFI_HII_HANDLE Handle;
  const UINT8 *Package; // the forms package, its header included
  const UINT8 *PackageEnd;
  const IFR_PACKAGE_SURVEY *Survey; // NULL: each form set is surveyed by a walk of its own
  UINT32 SurveyFormSet;             // the next entry of Survey->FormSet to look at
  UINT32 SurveyTreeOpcode;          // the next entry of Survey->TreeOpcode to look at
  EFI_GUID FormSetGuid;
  UINT16 FormSetTitle;
  UINT16 Class; // from the class GUID opcode, for the pages that follow
  UINT16 SubClass;
  BOOLEAN DriverHealth;            // first class GUID is the driver-health one
  BOOLEAN UserCredential;          // a user-credential form set
  const UINT8 *FormLevelCondition; // NULL when none is open
  BOOLEAN Stop;                    // ends the walk of the whole form set
  EFI_STATUS Status;               // the result so far
  TABLE_BUILDER Page;              // the page under construction, shared by the form set's forms
  UINT32 PageRoom;                 // offset bytes the form set's controls need
  UINTN TreeBound;                 // FORM, FORM_MAP and REF opcodes of the package
  // The package passed the check: every opcode has at least its layout's
  // length and lies inside it, and every scope closes, so the scans of the
  // questions' scopes need not prove that again (IfrParseOpcodes' bytes are
  // unchecked and keep the proof).
  BOOLEAN Checked;
} IFR_PARSE_STATE;

/// Which records a walk of a form or of a question's scope makes.
typedef enum {
  IfrWalkForm = 0,         ///< every statement and question
  IfrWalkInconsistent = 1, ///< only INCONSISTENT_IF, inside one question
  IfrWalkNoSubmit = 2      ///< only NO_SUBMIT_IF, inside one question
} IFR_WALK_MODE;

/// One walk over a form (or, again, over one question's scope).
typedef struct {
  IFR_PARSE_STATE *Parse; // the form set's parse this walk belongs to
  TABLE_BUILDER *Page;    // the page under construction (its head first)
  UINT16 PageIndex;
  UINT32 Mode;                  // IFR_WALK_MODE
  BOOLEAN Locked;               // a LOCKED was met: later controls are read-only
  UINT16 ScopeOpcodeBase;       // opcodes skipped inside the scopes of earlier controls
  UINT32 NestDepth;             // open condition scopes
  const UINT8 *NestStart;       // the condition of the open nest
  const UINT8 *Question;        // the question a re-walk belongs to
  UINT32 QuestionVariableIndex; // and its variable
  BOOLEAN ShownTooManyControls;
} IFR_FORM_WALK;

/// What a question's scope holds.
typedef struct {
  BOOLEAN HasInconsistent;
  BOOLEAN HasNoSubmit;
  BOOLEAN HasComputed;   // MAP, READ or WRITE
  UINT32 VariableIndex;  // the variable the record names
  const UINT8 *ScopeEnd; // the opcode after the record's scope
  UINTN Inside;          // opcodes after the record's opcode up to ScopeEnd
} IFR_SCOPE_FACTS;

/// The page index the next page gets: the page count, 1 when there is none yet.
UINT16 IfrCurrentPageCount(VOID);

/**
  Builds the record of one statement or question (or of an INCONSISTENT_IF
  or NO_SUBMIT_IF in a re-walk) and appends it to the control area and page.

  @param End    The end of the walk Op stands in.
  @param Facts  Receives what the question's scope holds and where it ends,
                from the walk that reads it. An INCONSISTENT_IF's or
                NO_SUBMIT_IF's scope is not read: the caller sets its end.

  @retval EFI_SUCCESS            Appended.
  @retval EFI_INVALID_PARAMETER  Op's scope does not close within End (the walk ends).
  @retval EFI_OUT_OF_RESOURCES   No memory (the form set's walk ends).
  @retval EFI_UNSUPPORTED        Its refresh event could not be made (the walk ends).
**/
EFI_STATUS IfrMakeControl(IFR_FORM_WALK *Walk, const UINT8 *Op, const UINT8 *End,
                          UINT16 ControlType, const UINT8 *Condition, IFR_SCOPE_FACTS *Facts);

/// The opcodes IfrMakeSimpleQuestions may take.
constexpr BOOLEAN IsSimpleQuestionOpcode(UINT8 Op) {
  return Op == EFI_IFR_ONE_OF_OP || Op == EFI_IFR_NUMERIC_OP || Op == EFI_IFR_CHECKBOX_OP;
}

/**
  The records of the run of simple questions of a checked package that
  starts at Op: one-ofs, numerics and checkboxes of a value of up to 8 bytes
  whose scopes hold only their options and a few DEFAULTs of such a value.
  Each is written in one go at the control area's used end, where
  IfrMakeControl would write the same record, and its scope passed over.

  @param End        The end of the walk Op stands in.
  @param Condition  The condition of the nest the run stands in (NULL: none).

  @return The opcode after the run: it stops at the first opcode that is not
          a simple question, or whose record or page offset has no room in
          place, for the walk and IfrMakeControl to take; Op itself when
          that is the first.
**/
const UINT8 *IfrMakeSimpleQuestions(IFR_FORM_WALK *Walk, const UINT8 *Op, const UINT8 *End,
                                    const UINT8 *Condition);

/// TRUE when two GUIDs' bytes are equal (either may be unaligned).
BOOLEAN IfrGuidEqual(const VOID *First, const VOID *Second);
