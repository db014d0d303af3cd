/** @file
  State the IFR parser's files share while one form set is parsed.
**/
#pragma once

#include "engine/ifr/Ifr.h"
#include "engine/ifr/IfrCheck.h"

/// The form set being parsed.
typedef struct {
  EFI_HII_HANDLE Handle;
  const UINT8 *PackageEnd;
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

/// TRUE when two GUIDs' bytes are equal (either may be unaligned).
BOOLEAN IfrGuidEqual(const VOID *First, const VOID *Second);
