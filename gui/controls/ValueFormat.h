/** @file
  Value formatting and parsing of the controls: a control's value is a raw
  buffer with a value kind; these turn it into the text the control shows,
  turn typed text back into a value buffer, and count the characters a
  number needs. Every text and value they make is a new pool block the
  caller owns.
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"

/// What a control's value buffer holds.
enum : UINT32 {
  VALUE_KIND_U8 = 101,
  VALUE_KIND_U16 = 102,
  VALUE_KIND_U32 = 103,
  VALUE_KIND_U64 = 104,
  VALUE_KIND_TEXT = 105,
  VALUE_KIND_OPTION_TEXT = 106,
  VALUE_KIND_FLAG = 107,
  VALUE_KIND_DATE = 108,
  VALUE_KIND_TIME = 109,
  VALUE_KIND_I8 = 110,
  VALUE_KIND_I16 = 111,
  VALUE_KIND_I32 = 112,
  VALUE_KIND_I64 = 113,
  VALUE_KIND_PASSWORD = 114,
  VALUE_KIND_DISPLAY_TEXT = 115,
  VALUE_KIND_SHORT_TIME = 116,
};

/// Display flags of a numeric value.
enum : UINT8 {
  VALUE_DISPLAY_SIGNED = 0,
  VALUE_DISPLAY_UNSIGNED = 16,
  VALUE_DISPLAY_HEX = 32,
};

/// Characters FormatDecimal may write, with the terminator.
#define VALUE_DECIMAL_TEXT_LENGTH 21

/**
  Writes the signed decimal text of Value into Buffer (at least 21
  characters), with a leading "-" for a negative value and a terminator.
**/
VOID FormatDecimal(INT64 Value, CHAR16 *Buffer);

/**
  Writes the unsigned decimal text of Value into Buffer (at least 21 characters).
**/
VOID FormatUnsignedDecimal(UINT64 Value, CHAR16 *Buffer);

/**
  Makes the text a control shows for a value.

  @param[in]  Context  Not used.
  @param[in]  Value    The value buffer of Kind.
  @param[out] Text     A new text, or NULL for a kind without text, a NULL
                       value or exhausted memory.
  @param[in]  Kind     The value kind.
  @param[in]  Flags    Display flags of numeric kinds.
**/
VOID FormatValue(VOID *Context, const VOID *Value, CHAR16 **Text, UINT32 Kind, UINT8 Flags);

/**
  Reads typed text back into a value buffer.

  @param[in]     Context  Not used.
  @param[in]     Text     The text; NULL gives NULL.
  @param[in,out] Value    A new 8-byte value for numeric kinds, a copy of the
                          text for the text kinds, NULL for an unusable text or
                          kind; left unchanged for flags, dates, times and a
                          non-hexadecimal text under unknown display flags.
  @param[in]     Kind     The value kind.
  @param[in]     Flags    Display flags of numeric kinds.
**/
VOID ParseValue(VOID *Context, const CHAR16 *Text, VOID **Value, UINT32 Kind, UINT8 Flags);

/**
  Characters the value needs in the given display: decimal digits (plus a
  sign for a negative value under flags 0), the full unsigned range under 16,
  hexadecimal digits under 32.

  @return The count; 0 for a value of 0, unknown flags or a non-numeric kind.
**/
UINT16 NumberTextLength(VOID *Context, const VOID *Value, UINT8 Flags, UINT32 Kind);

/**
  Reads a numeric value buffer as 64 bits: unsigned kinds zero-extended,
  signed kinds sign-extended.

  @retval TRUE   Kind is numeric and *Number holds the value.
  @retval FALSE  Kind is not numeric or Value is NULL.
**/
BOOLEAN ReadNumericValue(const VOID *Value, UINT32 Kind, UINT64 *Number);

/**
  A new zero-terminated pool copy of the first Length characters of Text.

  @return The copy; NULL when memory is short.
**/
CHAR16 *CopyCharacters(const CHAR16 *Text, UINTN Length);
