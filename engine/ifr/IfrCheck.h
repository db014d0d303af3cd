/** @file
  The gate every forms package passes before the parser builds anything
  from it, and the scope walks the parser shares (opcode fields are read
  through IfrFields.h).

  Forms packages come from other drivers. The check walks the whole package
  once without allocating: every opcode header and length, every field an
  opcode carries beyond its header that the engine reads, every scope and
  every form a REF of the same form set names is checked against the
  package. An opcode the engine does not know is skipped by its length. The
  parser reads only packages that passed, so its own walks may rely on
  lengths, scopes and minimum layouts.
**/
#pragma once

#include "engine/ifr/IfrFields.h"
#include "platform/uefi/HiiIfr.h"
#include "platform/uefi/Uefi.h"

/// No scope of a package the engine accepts nests deeper.
#define IFR_MAX_SCOPE_DEPTH 64

/// Why IfrCheckFormsPackage refused a package.
typedef enum {
  IfrFaultNone = 0,
  IfrFaultNotFormsPackage,  ///< header type byte is not 2
  IfrFaultPackageLength,    ///< header length below 4 or past the buffer
  IfrFaultHeaderCut,        ///< an opcode header runs past the package
  IfrFaultLengthTooSmall,   ///< an opcode length below 2
  IfrFaultPastEnd,          ///< an opcode runs past the package
  IfrFaultTooShort,         ///< an opcode shorter than its layout
  IfrFaultFieldPastEnd,     ///< a count or name inside an opcode runs past it
  IfrFaultEndWithoutScope,  ///< END with no open scope
  IfrFaultScopedEnd,        ///< END with the scope flag (every walk reads it as END)
  IfrFaultScopeTooDeep,     ///< more than IFR_MAX_SCOPE_DEPTH open scopes
  IfrFaultScopeOpen,        ///< scopes still open at the end of the package
  IfrFaultNoFormSet,        ///< the package does not begin with FORM_SET
  IfrFaultMisplacedFormSet, ///< FORM_SET inside another scope
  IfrFaultMisplacedForm,    ///< FORM or FORM_MAP outside a form set or inside a form
  IfrFaultBadRefLength,     ///< REF of a length none of its forms has
  IfrFaultMissingForm,      ///< a REF names a form its form set does not have
  IfrFaultCount
} IFR_FAULT;

/// What the check found: counts of an accepted package, or the fault.
typedef struct {
  UINT32 FormSets;
  UINT32 Forms;       ///< FORM and FORM_MAP opcodes
  UINT32 Questions;   ///< opcodes with a question header
  UINT32 VarStores;   ///< VARSTORE, VARSTORE_NAME_VALUE and VARSTORE_EFI opcodes
  UINT32 Refs;        ///< REF opcodes (also counted as questions)
  UINT32 Fault;       ///< IFR_FAULT
  UINT32 FaultOffset; ///< from the package start (its header included)
} IFR_CHECK_RESULT;

/**
  Checks a forms package (its 4-byte header included) of at most Size bytes;
  the walk ends at the header's length.

  @retval EFI_SUCCESS            Well formed; Result holds the counts.
  @retval EFI_UNSUPPORTED        Not a forms package (Result->Fault says so).
  @retval EFI_INVALID_PARAMETER  Package or Result is NULL, or the package is
                                 malformed (Result->Fault and FaultOffset say where).
**/
EFI_STATUS IfrCheckFormsPackage(const UINT8 *Package, UINTN Size, IFR_CHECK_RESULT *Result);

/// A short ASCII description of an IFR_FAULT ("" for IfrFaultNone).
const CHAR8 *IfrFaultText(UINT32 Fault);

/// The 24-bit length of a package header.
inline UINT32 IfrPackageLength(const UINT8 *Package) {
  return (UINT32)Package[0] | ((UINT32)Package[1] << 8) | ((UINT32)Package[2] << 16);
}

/**
  The opcode after the scope that Op opens (after Op itself when it opens
  none), walking no further than End.

  @return NULL when a length is below 2 or the walk reaches End first.
**/
const UINT8 *IfrScopeEnd(const UINT8 *Op, const UINT8 *End);

/**
  IfrScopeEnd that also counts, from the same walk, the opcodes after Op up
  to and including the END that closes its scope (0 when Op opens none).

  @return As IfrScopeEnd; *Inside is meaningful only when that is not NULL.
**/
const UINT8 *IfrScopeEndCounting(const UINT8 *Op, const UINT8 *End, UINTN *Inside);
