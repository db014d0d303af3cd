/** @file
  The tagged value of the expression evaluator and of every control that
  reads or writes a question: an IFR value type byte and 22 value bytes.

  Numbers, booleans, dates and times live as one 64-bit little-endian number
  in value bytes 0-7 (a BOOLEAN is byte 0); a STRING is the u16 string id of
  the expression's package list. A fresh value is all zero (UINT8 0).
**/
#pragma once

#include "platform/uefi/HiiIfr.h"
#include "platform/uefi/UefiBaseType.h"

#pragma pack(push, 1)
typedef struct {
  UINT8 Type; ///< EFI_IFR_TYPE_*
  UINT8 Value[22];
} IFR_VALUE;
#pragma pack(pop)

static_assert(sizeof(IFR_VALUE) == 23, "an IFR value is 23 bytes");

/// The 64-bit number in value bytes 0-7.
inline UINT64 IfrValueGetNumber(const IFR_VALUE *Value) {
  UINT64 Number = 0;
  for (UINTN Index = 8; Index > 0; Index--) {
    Number = (Number << 8) | Value->Value[Index - 1];
  }
  return Number;
}

/// Makes Value a fresh value of Type holding Number (the other bytes zero).
inline VOID IfrValueSetNumber(IFR_VALUE *Value, UINT8 Type, UINT64 Number) {
  Value->Type = Type;
  for (UINTN Index = 0; Index < sizeof(Value->Value); Index++) {
    Value->Value[Index] = Index < 8 ? (UINT8)(Number >> (8 * Index)) : 0;
  }
}

/// TRUE for the types whose value is a plain number (UINT8 to DATE).
inline BOOLEAN IfrValueIsNumber(const IFR_VALUE *Value) {
  return Value->Type <= EFI_IFR_TYPE_DATE;
}

/// TRUE for the unsigned integer types UINT8 to UINT64.
inline BOOLEAN IfrValueIsInteger(const IFR_VALUE *Value) {
  return Value->Type <= EFI_IFR_TYPE_NUM_SIZE_64;
}
