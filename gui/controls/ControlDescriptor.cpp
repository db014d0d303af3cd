/*
 * Turns a numeric range descriptor into one record that no longer depends on the question's width:
 * the kind word at its start picks the packed layout, and a template copies that layout's fields.
 */
#include "gui/controls/ControlDescriptor.h"

namespace {

template <typename RANGE> VOID TakeRange(const VOID *Descriptor, NUMERIC_RANGE *Range) {
  const RANGE *Source = static_cast<const RANGE *>(Descriptor);
  Range->Width = (UINT8)sizeof(Source->Minimum);
  Range->Minimum = Source->Minimum;
  Range->Maximum = Source->Maximum;
  Range->Step = Source->Step;
  Range->Display = Source->Display;
}

} // namespace

BOOLEAN ReadNumericRange(const VOID *Descriptor, NUMERIC_RANGE *Range) {
  if (Descriptor == nullptr) {
    return FALSE;
  }
  UINT32 Kind;
  CopyMem(&Kind, Descriptor, sizeof(Kind));
  if (Kind < EDIT_KIND_RANGE_8 || Kind > EDIT_KIND_RANGE_64_UNSIGNED) {
    return FALSE;
  }
  // Signed and unsigned kinds run through the same four widths, so kind 209 gives 5 % 4 = 1, the
  // 2-byte layout.
  switch ((Kind - EDIT_KIND_RANGE_8) % 4) {
  case 0:
    TakeRange<RANGE_8_DESCRIPTOR>(Descriptor, Range);
    break;
  case 1:
    TakeRange<RANGE_16_DESCRIPTOR>(Descriptor, Range);
    break;
  case 2:
    TakeRange<RANGE_32_DESCRIPTOR>(Descriptor, Range);
    break;
  default:
    TakeRange<RANGE_64_DESCRIPTOR>(Descriptor, Range);
    break;
  }
  return TRUE;
}
