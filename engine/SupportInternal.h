/** @file
  What the support library's files share among themselves only.
**/
#pragma once

#include "engine/SupportLib.h"

/// The hex digit's value, or -1 when C is not a hex digit.
inline INTN HexDigitValue(CHAR16 C) {
  if (C >= u'0' && C <= u'9') {
    return C - u'0';
  }
  if (C >= u'a' && C <= u'f') {
    return C - u'a' + 10;
  }
  if (C >= u'A' && C <= u'F') {
    return C - u'A' + 10;
  }
  return -1;
}

/// The digit of a nibble, upper- or lower-case.
inline CHAR16 HexDigit(UINTN Nibble, BOOLEAN Upper) {
  Nibble &= 0xF;
  if (Nibble < 10) {
    return (CHAR16)(u'0' + Nibble);
  }
  return (CHAR16)((Upper ? u'A' : u'a') + Nibble - 10);
}

/// Forgets the Form Browser 2 and ConfigRouting protocols (SupportLibCleanup).
VOID SupportConfigForget(VOID);

/// Forgets the status-code service (SupportLibCleanup).
VOID StatusCodeForget(VOID);
