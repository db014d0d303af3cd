/** @file
  CHAR16 and ASCII string routines.
**/
#include "engine/SupportInternal.h"

// Counts CHAR16 units, not bytes, and leaves out the terminator; null gives 0, just like an empty
// string.
UINTN WideStrLen(const CHAR16 *String) {
  UINTN Length = 0;
  if (String != nullptr) {
    while (String[Length] != 0) {
      Length++;
    }
  }
  return Length;
}

UINTN AsciiStrLen(const CHAR8 *String) {
  UINTN Length = 0;
  if (String != nullptr) {
    while (String[Length] != 0) {
      Length++;
    }
  }
  return Length;
}

// The caller owns the copy. Size counts the terminator, so "abc" takes 4 bytes.
CHAR8 *AsciiStrDup(const CHAR8 *Text) {
  if (Text == nullptr) {
    return nullptr;
  }
  UINTN Size = AsciiStrLen(Text) + 1;
  CHAR8 *Copy = static_cast<CHAR8 *>(MemAlloc(Size));
  if (Copy != nullptr) {
    CopyMem(Copy, Text, Size);
  }
  return Copy;
}

// No capacity is passed: Destination must have room for both texts plus one terminator, and must
// not overlap Source.
CHAR16 *WideStrAppend(CHAR16 *Destination, const CHAR16 *Source) {
  if (Destination == nullptr || Source == nullptr) {
    return Destination;
  }
  CHAR16 *End = Destination + WideStrLen(Destination);
  while (*Source != 0) {
    *End++ = *Source++;
  }
  *End = 0;
  return Destination;
}

INTN WideStrNCompare(const CHAR16 *First, const CHAR16 *Second, UINTN Count) {
  if (Count == 0 || First == Second) {
    return 0;
  }
  if (First == nullptr || Second == nullptr) {
    return First == nullptr ? -1 : 1;
  }
  for (UINTN I = 0; I < Count; I++) {
    if (First[I] != Second[I]) {
      return (INTN)(UINT16)First[I] - (INTN)(UINT16)Second[I];
    }
    // The units are equal here, so both strings end together; going on would read past their
    // terminators.
    if (First[I] == 0) {
      break;
    }
  }
  return 0;
}

CHAR16 *WideStrFind(const CHAR16 *String, const CHAR16 *Sub) {
  if (String == nullptr || Sub == nullptr) {
    return nullptr;
  }
  for (const CHAR16 *Start = String;; Start++) {
    UINTN I = 0;
    while (Sub[I] != 0 && Start[I] == Sub[I]) {
      I++;
    }
    // Tested before the end of String, so an empty Sub matches at once, even in an empty String.
    if (Sub[I] == 0) {
      return const_cast<CHAR16 *>(Start);
    }
    if (*Start == 0) {
      return nullptr;
    }
  }
}
