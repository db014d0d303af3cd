/** @file
  The Internal Forms Representation (IFR) of the UEFI specification: opcode
  numbers, the packed opcode layouts, question and statement headers, typed
  values and their type codes, and the flags the opcodes carry.

  Every layout is packed: IFR lives unaligned inside forms packages and is
  read in place. Variable-length opcodes (one-of options, defaults, numeric
  ranges, varstore names, value lists) declare their full-width form; the
  opcode's Length field says how many of those bytes are really present.
  The forms package header around the opcodes
  (EFI_HII_FORM_PACKAGE_HDR) is in HiiPackages.h.
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"
#include "platform/uefi/HiiPackages.h"

// Overlays typed structs on a raw stream of opcodes, so a reader can walk a forms package without
// copying it. At each offset the two-byte header comes first: OpCode selects the layout, Length
// says which trailing fields exist and how far the next opcode is, and Scope says whether a
// nesting level opens that a later END closes. Opcodes refer to each other by 16-bit ids rather
// than pointers: a question names its store by VarStoreId, and expressions name questions by
// QuestionId. Values in options and defaults are tagged with a type code, which IfrTypeValueSize
// turns into a byte count. The assertions near the end pin each size they name to the binary
// format.
typedef UINT16 EFI_QUESTION_ID;
typedef UINT16 EFI_FORM_ID;
typedef UINT16 EFI_VARSTORE_ID;
typedef UINT16 EFI_DEFAULT_ID;

//
// Opcode numbers.
//
#define EFI_IFR_FORM_OP 0x01
// The number selects the layout, but not one to one: some structs serve several opcodes, and REF,
// ACTION, DEFAULT and QUESTION_REF3 have several layouts under a single number, told apart by
// Length.
#define EFI_IFR_SUBTITLE_OP 0x02
#define EFI_IFR_TEXT_OP 0x03
#define EFI_IFR_IMAGE_OP 0x04
#define EFI_IFR_ONE_OF_OP 0x05
#define EFI_IFR_CHECKBOX_OP 0x06
#define EFI_IFR_NUMERIC_OP 0x07
#define EFI_IFR_PASSWORD_OP 0x08
#define EFI_IFR_ONE_OF_OPTION_OP 0x09
#define EFI_IFR_SUPPRESS_IF_OP 0x0A
#define EFI_IFR_LOCKED_OP 0x0B
#define EFI_IFR_ACTION_OP 0x0C
#define EFI_IFR_RESET_BUTTON_OP 0x0D
#define EFI_IFR_FORM_SET_OP 0x0E
#define EFI_IFR_REF_OP 0x0F
#define EFI_IFR_NO_SUBMIT_IF_OP 0x10
#define EFI_IFR_INCONSISTENT_IF_OP 0x11
#define EFI_IFR_EQ_ID_VAL_OP 0x12
#define EFI_IFR_EQ_ID_ID_OP 0x13
#define EFI_IFR_EQ_ID_VAL_LIST_OP 0x14
#define EFI_IFR_AND_OP 0x15
#define EFI_IFR_OR_OP 0x16
#define EFI_IFR_NOT_OP 0x17
#define EFI_IFR_RULE_OP 0x18
#define EFI_IFR_GRAY_OUT_IF_OP 0x19
#define EFI_IFR_DATE_OP 0x1A
#define EFI_IFR_TIME_OP 0x1B
#define EFI_IFR_STRING_OP 0x1C
#define EFI_IFR_REFRESH_OP 0x1D
#define EFI_IFR_DISABLE_IF_OP 0x1E
#define EFI_IFR_ANIMATION_OP 0x1F
#define EFI_IFR_TO_LOWER_OP 0x20
#define EFI_IFR_TO_UPPER_OP 0x21
#define EFI_IFR_MAP_OP 0x22
#define EFI_IFR_ORDERED_LIST_OP 0x23
// The store opcodes do not share a common prefix, so VarStoreId has to be read through the struct
// that matches the opcode.
#define EFI_IFR_VARSTORE_OP 0x24
#define EFI_IFR_VARSTORE_NAME_VALUE_OP 0x25
#define EFI_IFR_VARSTORE_EFI_OP 0x26
#define EFI_IFR_VARSTORE_DEVICE_OP 0x27
#define EFI_IFR_VERSION_OP 0x28
// Closes the innermost open scope. A walker that skips an opcode whose Scope bit is set must also
// skip to the matching END, counting nested scopes on the way, or its nesting level goes wrong.
#define EFI_IFR_END_OP 0x29
#define EFI_IFR_MATCH_OP 0x2A
#define EFI_IFR_GET_OP 0x2B
#define EFI_IFR_SET_OP 0x2C
#define EFI_IFR_READ_OP 0x2D
#define EFI_IFR_WRITE_OP 0x2E
#define EFI_IFR_EQUAL_OP 0x2F
#define EFI_IFR_NOT_EQUAL_OP 0x30
#define EFI_IFR_GREATER_THAN_OP 0x31
#define EFI_IFR_GREATER_EQUAL_OP 0x32
#define EFI_IFR_LESS_THAN_OP 0x33
#define EFI_IFR_LESS_EQUAL_OP 0x34
#define EFI_IFR_BITWISE_AND_OP 0x35
#define EFI_IFR_BITWISE_OR_OP 0x36
#define EFI_IFR_BITWISE_NOT_OP 0x37
#define EFI_IFR_SHIFT_LEFT_OP 0x38
#define EFI_IFR_SHIFT_RIGHT_OP 0x39
#define EFI_IFR_ADD_OP 0x3A
#define EFI_IFR_SUBTRACT_OP 0x3B
#define EFI_IFR_MULTIPLY_OP 0x3C
#define EFI_IFR_DIVIDE_OP 0x3D
#define EFI_IFR_MODULO_OP 0x3E
#define EFI_IFR_RULE_REF_OP 0x3F
#define EFI_IFR_QUESTION_REF1_OP 0x40
#define EFI_IFR_QUESTION_REF2_OP 0x41
#define EFI_IFR_UINT8_OP 0x42
#define EFI_IFR_UINT16_OP 0x43
#define EFI_IFR_UINT32_OP 0x44
#define EFI_IFR_UINT64_OP 0x45
#define EFI_IFR_TRUE_OP 0x46
#define EFI_IFR_FALSE_OP 0x47
#define EFI_IFR_TO_UINT_OP 0x48
#define EFI_IFR_TO_STRING_OP 0x49
#define EFI_IFR_TO_BOOLEAN_OP 0x4A
#define EFI_IFR_MID_OP 0x4B
#define EFI_IFR_FIND_OP 0x4C
#define EFI_IFR_TOKEN_OP 0x4D
#define EFI_IFR_STRING_REF1_OP 0x4E
#define EFI_IFR_STRING_REF2_OP 0x4F
#define EFI_IFR_CONDITIONAL_OP 0x50
#define EFI_IFR_QUESTION_REF3_OP 0x51
#define EFI_IFR_ZERO_OP 0x52
#define EFI_IFR_ONE_OP 0x53
#define EFI_IFR_ONES_OP 0x54
#define EFI_IFR_UNDEFINED_OP 0x55
#define EFI_IFR_LENGTH_OP 0x56
#define EFI_IFR_DUP_OP 0x57
#define EFI_IFR_THIS_OP 0x58
#define EFI_IFR_SPAN_OP 0x59
#define EFI_IFR_VALUE_OP 0x5A
#define EFI_IFR_DEFAULT_OP 0x5B
#define EFI_IFR_DEFAULTSTORE_OP 0x5C
#define EFI_IFR_FORM_MAP_OP 0x5D
#define EFI_IFR_CATENATE_OP 0x5E
#define EFI_IFR_GUID_OP 0x5F
#define EFI_IFR_SECURITY_OP 0x60
#define EFI_IFR_MODAL_TAG_OP 0x61
#define EFI_IFR_REFRESH_ID_OP 0x62
#define EFI_IFR_WARNING_IF_OP 0x63
#define EFI_IFR_MATCH2_OP 0x64

//
// Type codes of EFI_IFR_TYPE_VALUE (one-of options, defaults, callbacks).
//
#define EFI_IFR_TYPE_NUM_SIZE_8 0x00
// The four integer codes 0 to 3 equal the EFI_IFR_NUMERIC_SIZE_* codes, so Flags &
// EFI_IFR_NUMERIC_SIZE of a numeric is also the type code of its value. Flags 0x12 gives 2, which
// is both a 4-byte size and EFI_IFR_TYPE_NUM_SIZE_32.
#define EFI_IFR_TYPE_NUM_SIZE_16 0x01
#define EFI_IFR_TYPE_NUM_SIZE_32 0x02
#define EFI_IFR_TYPE_NUM_SIZE_64 0x03
#define EFI_IFR_TYPE_BOOLEAN 0x04
#define EFI_IFR_TYPE_TIME 0x05
#define EFI_IFR_TYPE_DATE 0x06
#define EFI_IFR_TYPE_STRING 0x07
#define EFI_IFR_TYPE_OTHER 0x08
#define EFI_IFR_TYPE_UNDEFINED 0x09
#define EFI_IFR_TYPE_ACTION 0x0A
#define EFI_IFR_TYPE_BUFFER 0x0B
#define EFI_IFR_TYPE_REF 0x0C

//
// Question flags (EFI_IFR_QUESTION_HEADER.Flags).
//
#define EFI_IFR_FLAG_READ_ONLY 0x01
// These are independent bits and may be combined: 0x14 is a callback question that also requires a
// reset. They belong to the question header's Flags, not to the separate Flags byte many question
// opcodes carry after that header, where the same bits mean other things.
#define EFI_IFR_FLAG_CALLBACK 0x04
#define EFI_IFR_FLAG_RESET_REQUIRED 0x10
#define EFI_IFR_FLAG_REST_STYLE 0x20
#define EFI_IFR_FLAG_RECONNECT_REQUIRED 0x40
#define EFI_IFR_FLAG_OPTIONS_ONLY 0x80

//
// Form-set flags: the low two bits count the class GUIDs that follow.
//
#define EFI_IFR_FORM_SET_CLASS_GUID_COUNT_MASK 0x03
// The largest count the two-bit mask can yield. A form set with three class GUIDs is 23 + 3 * 16 =
// 71 bytes long.
#define EFI_IFR_MAX_CLASS_GUIDS 3

#define EFI_IFR_FLAGS_HORIZONTAL 0x01 // subtitle

// A checkbox marks its defaults in bits 0 and 1, while a one-of option uses 0x10 and 0x20 for the
// same purpose, so the two pairs are not interchangeable.
#define EFI_IFR_CHECKBOX_DEFAULT 0x01
#define EFI_IFR_CHECKBOX_DEFAULT_MFG 0x02

// One-of and numeric flags: storage size and display form.
#define EFI_IFR_NUMERIC_SIZE 0x03
// The size field holds the base-2 logarithm of the byte count: 1 << (Flags & EFI_IFR_NUMERIC_SIZE)
// gives 1, 2, 4 or 8.
#define EFI_IFR_NUMERIC_SIZE_1 0x00
#define EFI_IFR_NUMERIC_SIZE_2 0x01
#define EFI_IFR_NUMERIC_SIZE_4 0x02
#define EFI_IFR_NUMERIC_SIZE_8 0x03
// A two-bit field, not two flags: mask first, then compare. Signed decimal is 0, so it cannot be
// found by testing a bit.
#define EFI_IFR_DISPLAY 0x30
#define EFI_IFR_DISPLAY_INT_DEC 0x00
#define EFI_IFR_DISPLAY_UINT_DEC 0x10
#define EFI_IFR_DISPLAY_UINT_HEX 0x20

#define EFI_IFR_STRING_MULTI_LINE 0x01

#define EFI_IFR_UNIQUE_SET 0x01 // ordered list
#define EFI_IFR_NO_EMPTY_SET 0x02

#define EFI_QF_DATE_YEAR_SUPPRESS 0x01
#define EFI_QF_DATE_MONTH_SUPPRESS 0x02
#define EFI_QF_DATE_DAY_SUPPRESS 0x04
// The storage choice is a field inside the same byte as the suppress bits. Flags 0x14 masked with
// 0x30 gives 0x10, QF_DATE_STORAGE_TIME, and the remaining 0x04 suppresses the day.
#define EFI_QF_DATE_STORAGE 0x30
#define EFI_QF_TIME_HOUR_SUPPRESS 0x01
#define EFI_QF_TIME_MINUTE_SUPPRESS 0x02
#define EFI_QF_TIME_SECOND_SUPPRESS 0x04
#define EFI_QF_TIME_STORAGE 0x30
#define QF_DATE_STORAGE_NORMAL 0x00
#define QF_DATE_STORAGE_TIME 0x10
#define QF_DATE_STORAGE_WAKEUP 0x20
#define QF_TIME_STORAGE_NORMAL 0x00
#define QF_TIME_STORAGE_TIME 0x10
#define QF_TIME_STORAGE_WAKEUP 0x20

// These bits sit in the option's own Flags byte. The value 0x10 also occurs as
// EFI_IFR_DISPLAY_UINT_DEC, but that one belongs to the enclosing question's Flags.
#define EFI_IFR_OPTION_DEFAULT 0x10
#define EFI_IFR_OPTION_DEFAULT_MFG 0x20

// Default stores.
#define EFI_HII_DEFAULT_CLASS_STANDARD 0x0000
#define EFI_HII_DEFAULT_CLASS_MANUFACTURING 0x0001
#define EFI_HII_DEFAULT_CLASS_SAFE 0x0002
// The BEGIN and END values are inclusive, so a range test needs >= and <=. The platform range
// 0x4000 to 0x7FFF holds 16384 ids, and the three ranges adjoin without a gap up to the largest
// 16-bit id.
#define EFI_HII_DEFAULT_CLASS_PLATFORM_BEGIN 0x4000
#define EFI_HII_DEFAULT_CLASS_PLATFORM_END 0x7FFF
#define EFI_HII_DEFAULT_CLASS_HARDWARE_BEGIN 0x8000
#define EFI_HII_DEFAULT_CLASS_HARDWARE_END 0xBFFF
#define EFI_HII_DEFAULT_CLASS_FIRMWARE_BEGIN 0xC000
#define EFI_HII_DEFAULT_CLASS_FIRMWARE_END 0xFFFF

// GET/SET storage kinds.
#define EFI_HII_VARSTORE_BUFFER 0
#define EFI_HII_VARSTORE_NAME_VALUE 1
#define EFI_HII_VARSTORE_EFI_VARIABLE 2
#define EFI_HII_VARSTORE_EFI_VARIABLE_BUFFER 3

// TO_STRING formats, FIND formats, SPAN flags.
#define EFI_IFR_STRING_UNSIGNED_DEC 0
#define EFI_IFR_STRING_SIGNED_DEC 1
#define EFI_IFR_STRING_LOWERCASE_HEX 2
#define EFI_IFR_STRING_UPPERCASE_HEX 3
// Shares the value 0 with EFI_IFR_STRING_UNSIGNED_DEC, so the format byte alone does not say which
// is meant; the kind of operand being converted decides.
#define EFI_IFR_STRING_ASCII 0
#define EFI_IFR_STRING_UNICODE 8
#define EFI_IFR_FF_CASE_SENSITIVE 0x00
#define EFI_IFR_FF_CASE_INSENSITIVE 0x01
#define EFI_IFR_FLAGS_FIRST_MATCHING 0x00
#define EFI_IFR_FLAGS_FIRST_NON_MATCHING 0x01

/// The GUID that marks the label, banner, timeout, class and subclass GUID
/// opcodes (an extended opcode byte follows the GUID).
#define EFI_IFR_TIANO_GUID                                                                         \
  {                                                                                                \
    0x0F0B1735, 0x87A0, 0x4193, {                                                                  \
      0xB2, 0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE                                               \
    }                                                                                              \
  }

// A GUID opcode has to be compared with EFI_IFR_TIANO_GUID before this byte is looked at, since
// under another GUID the bytes after it have a different meaning.
#define EFI_IFR_EXTEND_OP_LABEL 0x00
#define EFI_IFR_EXTEND_OP_BANNER 0x01
#define EFI_IFR_EXTEND_OP_TIMEOUT 0x02
#define EFI_IFR_EXTEND_OP_CLASS 0x03
#define EFI_IFR_EXTEND_OP_SUBCLASS 0x04

/// Form-set class GUID of the front page's platform form sets.
#define EFI_HII_PLATFORM_SETUP_FORMSET_GUID                                                        \
  {                                                                                                \
    0x93039971, 0x8545, 0x4B04, {                                                                  \
      0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E                                               \
    }                                                                                              \
  }

#pragma pack(push, 1)

// Common start of every opcode, and the unit by which a walker advances. A Length below 2 cannot
// cover the header itself, and a walker that accepted 0 would never move on.
typedef struct {
  UINT8 OpCode;
  // Seven bits limit an opcode to 127 bytes, which also caps the variable tails. With bit-fields
  // allocated from the low bit, as on UEFI targets, the byte 0x82 reads as Length 2 with Scope
  // set.
  UINT8 Length : 7; // the whole opcode, header included
  UINT8 Scope : 1;  // opens a scope closed by EFI_IFR_END
} EFI_IFR_OP_HEADER;

// Both texts are string ids, to be looked up in a string package, not text stored in the opcode.
typedef struct {
  EFI_STRING_ID Prompt;
  EFI_STRING_ID Help;
} EFI_IFR_STATEMENT_HEADER;

// Follows the opcode header in the question layouts, which puts QuestionId at offset 6 of the
// opcode, VarStoreId at 8 and Flags at 12. Any opcode-specific fields start at offset 13.
typedef struct {
  EFI_IFR_STATEMENT_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  EFI_VARSTORE_ID VarStoreId;
  // Nothing in this header tells which member is valid. The reader must find the store declared
  // under VarStoreId and go by its kind, otherwise a string id is taken for a byte offset or the
  // reverse.
  union {
    EFI_STRING_ID VarName; // name/value stores
    UINT16 VarOffset;      // buffer stores
  } VarStoreInfo;
  UINT8 Flags;
} EFI_IFR_QUESTION_HEADER;

typedef struct {
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
} EFI_HII_TIME;

// Packed to four bytes with the 16-bit year first, so it can be laid over a date value in a store
// at any alignment.
typedef struct {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
} EFI_HII_DATE;

// The value of a reference question. QuestionId comes before FormId here, whereas EFI_IFR_REF2 to
// EFI_IFR_REF4 put FormId first, so the fields must be copied one by one and not as a block.
typedef struct {
  EFI_QUESTION_ID QuestionId;
  EFI_FORM_ID FormId;
  EFI_GUID FormSetGuid;
  EFI_STRING_ID DevicePath;
} EFI_HII_REF;

// The union is as wide as its largest member, the 22-byte ref, but inside an opcode just the bytes
// its Type needs are present. Copying the whole union from an opcode with a one-byte value would
// read 21 bytes of whatever follows.
typedef union {
  UINT8 u8;
  UINT16 u16;
  UINT32 u32;
  UINT64 u64;
  BOOLEAN b;
  EFI_HII_TIME time;
  EFI_HII_DATE date;
  EFI_STRING_ID string;
  EFI_HII_REF ref;
  // Start of a byte array whose length comes from the opcode, not from this declaration.
  UINT8 buffer[1];
} EFI_IFR_TYPE_VALUE;

//
// Form set, forms and statements.
//
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_STRING_ID FormSetTitle;
  EFI_STRING_ID Help;
  UINT8 Flags;
  // With a count of 0 this field is absent and the opcode is 23 bytes long; with 2 it is 23 + 32 =
  // 55. Check Length against the count before indexing past the first element.
  EFI_GUID ClassGuid[1]; // (Flags & 3) GUIDs, 0 to 3
} EFI_IFR_FORM_SET;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_FORM_ID FormId;
  EFI_STRING_ID FormTitle;
} EFI_IFR_FORM;

typedef struct {
  EFI_STRING_ID MethodTitle;
  EFI_GUID MethodIdentifier;
} EFI_IFR_FORM_MAP_METHOD;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_FORM_ID FormId;
  // The number of methods is not stored and follows from Length: (Length - 4) / 18. Length 40
  // means two methods, and the 127-byte limit allows six at most.
  EFI_IFR_FORM_MAP_METHOD Methods[1];
} EFI_IFR_FORM_MAP;

// Has a statement header but no question header: a subtitle carries no question id and no storage.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  UINT8 Flags;
} EFI_IFR_SUBTITLE;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  EFI_STRING_ID TextTwo;
} EFI_IFR_TEXT;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IMAGE_ID Id;
} EFI_IFR_IMAGE;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_ANIMATION_ID Id;
} EFI_IFR_ANIMATION;

// These opcodes hold no data of their own. What they act on follows as separate opcodes: a
// SUPPRESS_IF, for example, opens a scope that holds its condition expression first and then the
// statements it governs, up to the END.
typedef struct {
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_END, EFI_IFR_LOCKED, EFI_IFR_MODAL_TAG, EFI_IFR_SUPPRESS_IF, EFI_IFR_GRAY_OUT_IF,
    EFI_IFR_DISABLE_IF, EFI_IFR_VALUE, EFI_IFR_READ, EFI_IFR_WRITE, EFI_IFR_MAP;

// Despite being a button, it has no question id or store. DefaultId selects the default store
// whose values are applied.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  EFI_DEFAULT_ID DefaultId;
} EFI_IFR_RESET_BUTTON;

//
// References (REF through REF5, told apart by length).
//
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
} EFI_IFR_REF;

// Length 17 against 15 for EFI_IFR_REF. Since each of REF to REF4 extends the one before, a reader
// can test whether Length reaches a field before using it.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
} EFI_IFR_REF2;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
  EFI_GUID FormSetId;
} EFI_IFR_REF3;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
  EFI_GUID FormSetId;
  EFI_STRING_ID DevicePath;
} EFI_IFR_REF4;

// The shortest form, 13 bytes, names no target in the opcode. FormId must not be read here,
// because it would overlap the next opcode.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
} EFI_IFR_REF5;

//
// Questions.
//
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // Second Flags byte, at offset 13. The three opcodes share the layout but not the meaning of
  // this byte, so OpCode must be checked before testing bits: 0x01 is the default for a checkbox
  // but hides the year of a date or the hour of a time.
  UINT8 Flags;
} EFI_IFR_CHECKBOX, EFI_IFR_DATE, EFI_IFR_TIME;

// The three values are packed at the chosen width, so Step lies at offset 2, 4, 8 or 16. Reading
// through the wrong member mixes bytes of neighbouring values.
typedef union {
  struct {
    UINT8 MinValue;
    UINT8 MaxValue;
    UINT8 Step;
  } u8;
  struct {
    UINT16 MinValue;
    UINT16 MaxValue;
    UINT16 Step;
  } u16;
  struct {
    UINT32 MinValue;
    UINT32 MaxValue;
    UINT32 Step;
  } u32;
  struct {
    UINT64 MinValue;
    UINT64 MaxValue;
    UINT64 Step;
  } u64;
} MINMAXSTEP_DATA;

/// One-of and numeric share this layout; only the (Flags & 3)-sized member
/// of `data` is present.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // Must be read before `data`, as it decides both the member to use and the length to expect: 14
  // + 3 = 17 bytes for 8-bit values, 20 for 16-bit, 26 for 32-bit and 38 for 64-bit.
  UINT8 Flags;
  MINMAXSTEP_DATA data;
} EFI_IFR_ONE_OF, EFI_IFR_NUMERIC;

// The limits are 16 bits wide here but 8 bits in EFI_IFR_STRING, so the two layouts cannot stand
// in for each other.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT16 MinSize;
  UINT16 MaxSize;
} EFI_IFR_PASSWORD;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 MinSize;
  UINT8 MaxSize;
  UINT8 Flags;
} EFI_IFR_STRING;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 MaxContainers;
  UINT8 Flags;
} EFI_IFR_ORDERED_LIST;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_STRING_ID QuestionConfig;
} EFI_IFR_ACTION;

// The 13-byte form of the action opcode, without QuestionConfig. Length must be at least 15 before
// that field is read through EFI_IFR_ACTION.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
} EFI_IFR_ACTION_1;

// Has no question id: an option belongs to the question whose scope encloses it. The value starts
// at offset 6, so an 8-bit option is 7 bytes long and a string option, which stores an id, is 8.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Option;
  UINT8 Flags;
  UINT8 Type;
  EFI_IFR_TYPE_VALUE Value; // as many bytes as Type needs
} EFI_IFR_ONE_OF_OPTION;

//
// Defaults.
//
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_DEFAULT_ID DefaultId;
  UINT8 Type;
  EFI_IFR_TYPE_VALUE Value; // as many bytes as Type needs
} EFI_IFR_DEFAULT;

/// A DEFAULT whose value is the VALUE expression in its scope.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  // The first 5 bytes match EFI_IFR_DEFAULT, but no value follows them. An inline 8-bit default is
  // at least 6 bytes long, so the length tells the two forms apart.
  EFI_DEFAULT_ID DefaultId;
  UINT8 Type;
} EFI_IFR_DEFAULT_2;

// Gives a DefaultId its display name. EFI_IFR_DEFAULT and EFI_IFR_RESET_BUTTON then refer to the
// store by that id.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DefaultName;
  EFI_DEFAULT_ID DefaultId;
} EFI_IFR_DEFAULTSTORE;

//
// Variable stores.
//
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  // At offset 18, after the GUID. EFI_IFR_VARSTORE_EFI has its id at offset 2, before the GUID, so
  // the wrong layout would take GUID bytes for the id.
  EFI_VARSTORE_ID VarStoreId;
  UINT16 Size;
  // Length covers the name and its terminator: "Setup" gives 22 + 6 = 28 bytes. Look for the NUL
  // within Length, which leaves room for at most 104 characters.
  UINT8 Name[1]; // NUL-terminated ASCII
} EFI_IFR_VARSTORE;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
  UINT32 Attributes;
  UINT16 Size;
  // The name starts at offset 26, four bytes later than in EFI_IFR_VARSTORE because of Attributes,
  // so at most 100 characters fit before the NUL.
  UINT8 Name[1]; // NUL-terminated ASCII
} EFI_IFR_VARSTORE_EFI;

// Has no size field, because its values are found by name; questions on such a store use VarName
// in VarStoreInfo.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
} EFI_IFR_VARSTORE_NAME_VALUE;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DevicePath;
} EFI_IFR_VARSTORE_DEVICE;

//
// Conditions, checks and refresh.
//
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Error;
} EFI_IFR_INCONSISTENT_IF, EFI_IFR_NO_SUBMIT_IF;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Warning;
  UINT8 TimeOut;
} EFI_IFR_WARNING_IF;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  UINT8 RefreshInterval;
} EFI_IFR_REFRESH;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID RefreshEventGroupId;
} EFI_IFR_REFRESH_ID;

// The definition and the reference share a layout and are matched by RuleId. The defining opcode
// opens a scope with the rule's expression, while the reference stands inside another expression.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  UINT8 RuleId;
} EFI_IFR_RULE, EFI_IFR_RULE_REF;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Permissions;
} EFI_IFR_SECURITY;

//
// GUID opcodes.
//
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  // Opcode-specific data follows.
} EFI_IFR_GUID;

// The label, class and subclass layouts are identical, 2 + 16 + 1 + 2 = 21 bytes, so ExtendOpCode
// is the sole way to tell what the last 16 bits mean. They start at the odd offset 19 and rely on
// the packing.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid; // EFI_IFR_TIANO_GUID
  UINT8 ExtendOpCode;
  UINT16 Number;
} EFI_IFR_GUID_LABEL;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid; // EFI_IFR_TIANO_GUID
  UINT8 ExtendOpCode;
  UINT16 Class;
} EFI_IFR_GUID_CLASS;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid; // EFI_IFR_TIANO_GUID
  UINT8 ExtendOpCode;
  UINT16 SubClass;
} EFI_IFR_GUID_SUBCLASS;

//
// Expressions. Operators without operand fields are a bare header.
//
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  // The constant is 16 bits wide, so a comparison with a larger number has to be built from
  // separate constant and operator opcodes.
  UINT16 Value;
} EFI_IFR_EQ_ID_VAL;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId1;
  EFI_QUESTION_ID QuestionId2;
} EFI_IFR_EQ_ID_ID;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  UINT16 ListLength;
  // Length and ListLength must agree: 6 + 2 * ListLength. Three values take 12 bytes, and the
  // 127-byte limit allows 60. Bound the loop by both, since ListLength alone can count up to
  // 65535.
  UINT16 ValueList[1]; // ListLength values
} EFI_IFR_EQ_ID_VAL_LIST;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
} EFI_IFR_QUESTION_REF1;

// Operands are not stored here, because expressions are in postfix order and run on a stack.
// Adding 5 and 3 is written as UINT8 5, UINT8 3, ADD: the constants are pushed, then ADD pops both
// and pushes 8.
typedef struct {
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_QUESTION_REF2, EFI_IFR_QUESTION_REF3, EFI_IFR_STRING_REF2, EFI_IFR_THIS, EFI_IFR_AND,
    EFI_IFR_OR, EFI_IFR_NOT, EFI_IFR_EQUAL, EFI_IFR_NOT_EQUAL, EFI_IFR_GREATER_THAN,
    EFI_IFR_GREATER_EQUAL, EFI_IFR_LESS_THAN, EFI_IFR_LESS_EQUAL, EFI_IFR_BITWISE_AND,
    EFI_IFR_BITWISE_OR, EFI_IFR_BITWISE_NOT, EFI_IFR_SHIFT_LEFT, EFI_IFR_SHIFT_RIGHT, EFI_IFR_ADD,
    EFI_IFR_SUBTRACT, EFI_IFR_MULTIPLY, EFI_IFR_DIVIDE, EFI_IFR_MODULO, EFI_IFR_TRUE, EFI_IFR_FALSE,
    EFI_IFR_ONE, EFI_IFR_ONES, EFI_IFR_ZERO, EFI_IFR_UNDEFINED, EFI_IFR_VERSION, EFI_IFR_LENGTH,
    EFI_IFR_DUP, EFI_IFR_TO_UINT, EFI_IFR_TO_BOOLEAN, EFI_IFR_TO_LOWER, EFI_IFR_TO_UPPER,
    EFI_IFR_MID, EFI_IFR_TOKEN, EFI_IFR_CATENATE, EFI_IFR_CONDITIONAL, EFI_IFR_MATCH;

// One opcode number covers three lengths: 2 for the bare EFI_IFR_QUESTION_REF3, 4 with the device
// path and 20 with the GUID as well. The question id itself comes from the expression stack.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DevicePath;
} EFI_IFR_QUESTION_REF3_2;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DevicePath;
  EFI_GUID Guid;
} EFI_IFR_QUESTION_REF3_3;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID StringId;
} EFI_IFR_STRING_REF1;

// The constant opcodes differ in width so that small numbers stay short: 5 takes 3 bytes here and
// 10 as EFI_IFR_UINT64.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  UINT8 Value;
} EFI_IFR_UINT8;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  UINT16 Value;
} EFI_IFR_UINT16;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  UINT32 Value;
} EFI_IFR_UINT32;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  UINT64 Value;
} EFI_IFR_UINT64;

// The same byte is read against different constants: EFI_IFR_STRING_* for TO_STRING and
// EFI_IFR_FF_* for FIND.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  UINT8 Format;
} EFI_IFR_TO_STRING, EFI_IFR_FIND;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  UINT8 Flags;
} EFI_IFR_SPAN;

typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID SyntaxType;
} EFI_IFR_MATCH2;

/// GET and SET: a question-less access to a store.
typedef struct {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  // As in the question header, the kind of store declared under VarStoreId decides which member
  // holds.
  union {
    EFI_STRING_ID VarName;
    UINT16 VarOffset;
  } VarStoreInfo;
  UINT8 VarStoreType;
} EFI_IFR_GET, EFI_IFR_SET;

#pragma pack(pop)

// A change in packing or field order that alters a size stops the build here, instead of shifting
// every later field in a package. Two fields of equal width swapped would still pass.
static_assert(sizeof(EFI_IFR_OP_HEADER) == 2, "IFR opcode header");
static_assert(sizeof(EFI_IFR_STATEMENT_HEADER) == 4, "statement header");
static_assert(sizeof(EFI_IFR_QUESTION_HEADER) == 11, "question header");
static_assert(sizeof(EFI_HII_TIME) == 3 && sizeof(EFI_HII_DATE) == 4, "time");
static_assert(sizeof(EFI_HII_REF) == 22, "EFI_HII_REF");
// Equal to EFI_HII_REF, the widest member. A wider member would also enlarge the option and
// default layouts asserted below.
static_assert(sizeof(EFI_IFR_TYPE_VALUE) == 22, "typed value");
static_assert(sizeof(EFI_IFR_FORM_SET) == 39, "form set, one class GUID");
static_assert(sizeof(EFI_IFR_FORM) == 6, "form");
static_assert(sizeof(EFI_IFR_FORM_MAP) == 22, "form map, one method");
static_assert(sizeof(EFI_IFR_SUBTITLE) == 7, "subtitle");
static_assert(sizeof(EFI_IFR_TEXT) == 8, "text");
static_assert(sizeof(EFI_IFR_IMAGE) == 4, "image");
static_assert(sizeof(EFI_IFR_END) == 2, "end");
static_assert(sizeof(EFI_IFR_RESET_BUTTON) == 8, "reset button");
static_assert(sizeof(EFI_IFR_REF) == 15, "ref");
static_assert(sizeof(EFI_IFR_REF2) == 17, "ref2");
static_assert(sizeof(EFI_IFR_REF3) == 33, "ref3");
static_assert(sizeof(EFI_IFR_REF4) == 35, "ref4");
static_assert(sizeof(EFI_IFR_REF5) == 13, "ref5");
static_assert(sizeof(EFI_IFR_CHECKBOX) == 14, "checkbox, date, time");
static_assert(sizeof(MINMAXSTEP_DATA) == 24, "min/max/step");
// This is the largest form, not a minimum: rejecting numerics shorter than sizeof would drop valid
// 8-, 16- and 32-bit ones.
static_assert(sizeof(EFI_IFR_NUMERIC) == 38, "numeric with u64 range");
static_assert(sizeof(EFI_IFR_PASSWORD) == 17, "password");
static_assert(sizeof(EFI_IFR_STRING) == 16, "string");
static_assert(sizeof(EFI_IFR_ORDERED_LIST) == 15, "ordered list");
static_assert(sizeof(EFI_IFR_ACTION) == 15, "action");
static_assert(sizeof(EFI_IFR_ACTION_1) == 13, "action without config");
static_assert(sizeof(EFI_IFR_ONE_OF_OPTION) == 28, "one-of option, widest");
static_assert(sizeof(EFI_IFR_DEFAULT) == 27, "default, widest");
static_assert(sizeof(EFI_IFR_DEFAULT_2) == 5, "default by expression");
static_assert(sizeof(EFI_IFR_DEFAULTSTORE) == 6, "default store");
static_assert(sizeof(EFI_IFR_VARSTORE) == 23, "varstore, empty name");
static_assert(sizeof(EFI_IFR_VARSTORE_EFI) == 27, "efi varstore, empty name");
static_assert(sizeof(EFI_IFR_VARSTORE_NAME_VALUE) == 20, "name/value store");
static_assert(sizeof(EFI_IFR_VARSTORE_DEVICE) == 4, "varstore device");
static_assert(sizeof(EFI_IFR_INCONSISTENT_IF) == 4, "inconsistent/no-submit");
static_assert(sizeof(EFI_IFR_WARNING_IF) == 5, "warning if");
static_assert(sizeof(EFI_IFR_REFRESH) == 3, "refresh");
static_assert(sizeof(EFI_IFR_REFRESH_ID) == 18, "refresh id");
static_assert(sizeof(EFI_IFR_RULE) == 3, "rule");
static_assert(sizeof(EFI_IFR_SECURITY) == 18, "security");
static_assert(sizeof(EFI_IFR_GUID) == 18, "guid");
static_assert(sizeof(EFI_IFR_GUID_LABEL) == 21, "label");
static_assert(sizeof(EFI_IFR_GUID_SUBCLASS) == 21, "subclass");
static_assert(sizeof(EFI_IFR_EQ_ID_VAL) == 6, "eq id val");
static_assert(sizeof(EFI_IFR_EQ_ID_ID) == 6, "eq id id");
static_assert(sizeof(EFI_IFR_EQ_ID_VAL_LIST) == 8, "eq id list, one value");
static_assert(sizeof(EFI_IFR_QUESTION_REF1) == 4, "question ref1");
static_assert(sizeof(EFI_IFR_QUESTION_REF3_2) == 4, "question ref3_2");
static_assert(sizeof(EFI_IFR_QUESTION_REF3_3) == 20, "question ref3_3");
static_assert(sizeof(EFI_IFR_STRING_REF1) == 4, "string ref1");
static_assert(sizeof(EFI_IFR_UINT8) == 3 && sizeof(EFI_IFR_UINT16) == 4, "constants");
static_assert(sizeof(EFI_IFR_UINT32) == 6 && sizeof(EFI_IFR_UINT64) == 10, "constants");
static_assert(sizeof(EFI_IFR_TO_STRING) == 3 && sizeof(EFI_IFR_SPAN) == 3, "format bytes");
static_assert(sizeof(EFI_IFR_MATCH2) == 18, "match2");
static_assert(sizeof(EFI_IFR_GET) == 7, "get/set");

/// Byte size of a value of an IFR type code; 0 for types whose size the
/// opcode's length decides (buffer) or that carry no bytes.
constexpr UINT8 IfrTypeValueSize(UINT8 Type) {
  // Sizes are those stored in the opcode, so a one-of option needs 6 + this many bytes and a
  // default needs 5 + this many. A 32-bit default is therefore 9 bytes long.
  switch (Type) {
  case EFI_IFR_TYPE_NUM_SIZE_8:
  case EFI_IFR_TYPE_BOOLEAN:
    return 1;
  case EFI_IFR_TYPE_NUM_SIZE_16:
  // A string value is the 16-bit id of the text, so its size does not depend on how long the text
  // is.
  case EFI_IFR_TYPE_STRING:
    return 2;
  case EFI_IFR_TYPE_NUM_SIZE_32:
    return 4;
  case EFI_IFR_TYPE_NUM_SIZE_64:
    return 8;
  case EFI_IFR_TYPE_TIME:
    return 3;
  case EFI_IFR_TYPE_DATE:
    return 4;
  // The packed EFI_HII_REF: 2 + 2 + 16 + 2. This number and the structure have to change together.
  case EFI_IFR_TYPE_REF:
    return 22;
  // Unknown codes end up here along with buffers, so 0 is not proof of an empty value. A caller
  // has to look at Type before it treats the result as a length.
  default:
    return 0;
  }
}
