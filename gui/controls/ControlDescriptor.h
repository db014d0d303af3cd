/** @file
  The control descriptors the front end gives its editable widgets together
  with their values: length limits of texts, option lists of one-of choices
  and numeric ranges. The widget owns its descriptor and releases it by its
  edit kind (ReleaseControlDescriptor).
**/
#pragma once

#include "gui/controls/Control.h"

/// Numeric range descriptors: 204-207 signed decimal, 208-211 unsigned or
/// hexadecimal, by the width of the question (1, 2, 4, 8 bytes).
enum : UINT32 {
  EDIT_KIND_RANGE_8 = 204,
  EDIT_KIND_RANGE_32 = 206,
  EDIT_KIND_RANGE_64 = 207,
  EDIT_KIND_RANGE_8_UNSIGNED = 208,
  EDIT_KIND_RANGE_64_UNSIGNED = 211,
  /// The front end's own number fields, which get a 2-byte range (205).
  EDIT_KIND_NUMBER_FIELD = 111,
};

/// The record kind of every option entry.
#define OPTION_ENTRY_KIND 203

/// One option of an option list (24 bytes).
struct OPTION_ENTRY {
  UINT32 Kind;      ///< OPTION_ENTRY_KIND
  UINT8 Reserved;   ///< 0
  UINT32 ValueKind; ///< VALUE_KIND_TEXT: the text is shown as it stands
  CHAR16 *Text;     ///< a pool buffer of its own; NULL for none
};
static_assert(sizeof(OPTION_ENTRY) == 24, "option entries are 24 bytes");

/// Length limits of strings and passwords (edit kind 201).
struct TEXT_LIMITS_DESCRIPTOR {
  UINT32 Kind;
  UINT16 Minimum;
  UINT16 Maximum;
};

#pragma pack(push, 1)
/// The numeric ranges, field after field: kind, minimum, maximum, step, display flags.
struct RANGE_8_DESCRIPTOR {
  UINT32 Kind;
  UINT8 Minimum;
  UINT8 Maximum;
  UINT8 Step;
  UINT8 Display;
};
struct RANGE_16_DESCRIPTOR {
  UINT32 Kind;
  UINT16 Minimum;
  UINT16 Maximum;
  UINT8 Step;
  UINT8 Display;
};
struct RANGE_32_DESCRIPTOR {
  UINT32 Kind;
  UINT32 Minimum;
  UINT32 Maximum;
  UINT16 Step;
  UINT8 Display;
};
struct RANGE_64_DESCRIPTOR {
  UINT32 Kind;
  UINT64 Minimum;
  UINT64 Maximum;
  UINT32 Step;
  UINT8 Display;
};
#pragma pack(pop)

/// A numeric range read from its descriptor: the bounds as the question's
/// bytes zero-extended to 64 bits, the step as it is stored.
struct NUMERIC_RANGE {
  UINT8 Width; ///< bytes of the question: 1, 2, 4 or 8
  UINT64 Minimum;
  UINT64 Maximum;
  UINT64 Step;
  UINT8 Display;
};

/**
  Reads a numeric range descriptor by its own kind.

  @param[in]  Descriptor  A descriptor block; NULL is refused.
  @param[out] Range       The range.

  @retval TRUE   The block is a range of kind 204-211 and Range holds it.
  @retval FALSE  NULL or another kind; Range is unchanged.
**/
BOOLEAN ReadNumericRange(const VOID *Descriptor, NUMERIC_RANGE *Range);

/// The option array of an option-list descriptor; NULL without one.
inline OPTION_ENTRY *OptionEntries(const OPTION_LIST_DESCRIPTOR *List) {
  return List != nullptr ? static_cast<OPTION_ENTRY *>(List->Options) : nullptr;
}
