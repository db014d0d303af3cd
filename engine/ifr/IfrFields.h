/** @file
  Named reads of IFR opcode fields, for every part of the engine that looks
  into an opcode: the check, the parser, the varstores, the controls and the
  expressions.

  A field is named by its opcode layout in platform/uefi/HiiIfr.h
  (IFR_FIELD(EFI_IFR_REF, FormId)), never by a number. Opcodes lie unaligned
  inside packages, so the bytes are loaded through the byte reader's loads,
  and a field the opcode's own length does not reach reads as 0: a short
  opcode of an accepted package (an old REF, an ACTION without its config
  string) then simply lacks the field.
**/
#pragma once

#include <stddef.h>

#include "platform/ByteReader.h"
#include "platform/uefi/HiiIfr.h"
#include "platform/uefi/Uefi.h"

/// The offset of a field (nested members allowed) in an opcode layout.
#define IFR_FIELD(Layout, Field) ((UINTN)offsetof(Layout, Field))

/// The offset of a question-header field in every opcode that carries one.
#define IFR_QUESTION_FIELD(Field) IFR_FIELD(EFI_IFR_REF5, Question.Field)

/// The opcode's code (EFI_IFR_*_OP).
inline UINT8 IfrOpCode(const UINT8 *Op) {
  return Op[0];
}

/// The whole opcode's length, its header included.
inline UINTN IfrOpLength(const UINT8 *Op) {
  return Op[1] & 0x7F;
}

/// TRUE when the opcode opens a scope that an END closes.
inline BOOLEAN IfrOpScope(const UINT8 *Op) {
  return (Op[1] & 0x80) != 0;
}

/// TRUE when the opcode's length covers Size bytes at Offset.
inline BOOLEAN IfrOpReaches(const UINT8 *Op, UINTN Offset, UINTN Size) {
  return Offset + Size <= IfrOpLength(Op);
}

/// The byte at Offset; 0 when the opcode ends before it.
inline UINT8 IfrOpU8(const UINT8 *Op, UINTN Offset) {
  return IfrOpReaches(Op, Offset, 1) ? Op[Offset] : 0;
}

/// The little-endian 16-bit field at Offset; 0 when the opcode ends before its end.
inline UINT16 IfrOpU16(const UINT8 *Op, UINTN Offset) {
  // Loaded in place, not through a call: the parse reads several of these per question.
  return IfrOpReaches(Op, Offset, 2) ? (UINT16)(Op[Offset] | (UINT16)Op[Offset + 1] << 8) : 0;
}

/// The little-endian 32-bit field at Offset; 0 when the opcode ends before its end.
inline UINT32 IfrOpU32(const UINT8 *Op, UINTN Offset) {
  return IfrOpReaches(Op, Offset, 4) ? ByteLoadU32(Op + Offset) : 0;
}

/**
  The little-endian number of Bytes bytes (1, 2, 4 or 8) at Offset, for the
  fields whose width a size code of the opcode picks.

  @return 0 when the opcode ends before the number's end.
**/
inline UINT64 IfrOpNumber(const UINT8 *Op, UINTN Offset, UINTN Bytes) {
  if (!IfrOpReaches(Op, Offset, Bytes)) {
    return 0;
  }
  UINT64 Value = 0;
  for (UINTN Index = Bytes; Index > 0; Index--) {
    Value = (Value << 8) | Op[Offset + Index - 1];
  }
  return Value;
}

/// Writes the 16-bit field at Offset of an opcode copy; nothing when the opcode ends before it.
inline VOID IfrOpSetU16(UINT8 *Op, UINTN Offset, UINT16 Value) {
  if (IfrOpReaches(Op, Offset, 2)) {
    Op[Offset] = (UINT8)Value;
    Op[Offset + 1] = (UINT8)(Value >> 8);
  }
}

/// Writes the header of an opcode being built: its code, and its length without a scope.
inline VOID IfrOpSetHeader(UINT8 *Op, UINT8 OpCode, UINT8 Length) {
  Op[0] = OpCode;
  Op[1] = (UINT8)(Length & 0x7F);
}

/// Bytes of a package header before its first opcode.
#define IFR_PACKAGE_HEADER_SIZE 4

/// The first opcode of a forms package (its FORM_SET in a package the engine keeps).
inline const UINT8 *IfrPackageFirstOp(const UINT8 *Package) {
  return Package + IFR_PACKAGE_HEADER_SIZE;
}

/// The prompt string id of a statement or question (a SUBTITLE's, TEXT's, ONE_OF's...).
inline UINT16 IfrStatementPrompt(const UINT8 *Op) {
  return IfrOpU16(Op, IFR_FIELD(EFI_IFR_SUBTITLE, Statement.Prompt));
}

/// The help string id of a statement or question.
inline UINT16 IfrStatementHelp(const UINT8 *Op) {
  return IfrOpU16(Op, IFR_FIELD(EFI_IFR_SUBTITLE, Statement.Help));
}

/// The question id of an opcode with a question header.
inline UINT16 IfrQuestionId(const UINT8 *Op) {
  return IfrOpU16(Op, IFR_QUESTION_FIELD(QuestionId));
}

/// The varstore id of an opcode with a question header.
inline UINT16 IfrQuestionVarStoreId(const UINT8 *Op) {
  return IfrOpU16(Op, IFR_QUESTION_FIELD(VarStoreId));
}

/// The buffer offset, or for a name/value store the name's string id, of a question.
inline UINT16 IfrQuestionVarInfo(const UINT8 *Op) {
  return IfrOpU16(Op, IFR_QUESTION_FIELD(VarStoreInfo.VarOffset));
}

/// The question flags (EFI_IFR_FLAG_*) of an opcode with a question header.
inline UINT8 IfrQuestionFlags(const UINT8 *Op) {
  return IfrOpU8(Op, IFR_QUESTION_FIELD(Flags));
}

/**
  The one list of opcodes that carry a question header: ONE_OF, CHECKBOX,
  NUMERIC, PASSWORD, ACTION, REF, DATE, TIME, STRING and ORDERED_LIST. A
  RESET_BUTTON is a statement: it has a prompt and help but its bytes after
  them are a default-store id, not a question id.
**/
constexpr BOOLEAN IfrIsQuestionOpcode(UINT8 OpCode) {
  // One bit per opcode below 64, where they all lie: the walks ask this of
  // nearly every opcode, and a mask is a shift and a test.
  constexpr UINT64 Questions = (1ull << EFI_IFR_ONE_OF_OP) | (1ull << EFI_IFR_CHECKBOX_OP) |
                               (1ull << EFI_IFR_NUMERIC_OP) | (1ull << EFI_IFR_PASSWORD_OP) |
                               (1ull << EFI_IFR_ACTION_OP) | (1ull << EFI_IFR_REF_OP) |
                               (1ull << EFI_IFR_DATE_OP) | (1ull << EFI_IFR_TIME_OP) |
                               (1ull << EFI_IFR_STRING_OP) | (1ull << EFI_IFR_ORDERED_LIST_OP);
  return OpCode < 64 && ((Questions >> OpCode) & 1) != 0;
}
