// The expression evaluator: every operator family with its type rules, the
// stacks and their limits, bounded reading of malformed IFR, rules nested in
// an expression, the single-operand evaluator and question values.
#include <optional>

#include "sim/hii/PackageBuilder.h"
#include "tests/engine/ExpressionFixture.h"

namespace engine_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Expressions are written in postfix order with this operator, operands first and the operator
// last, which is the order the evaluator reads them in. A is taken by value, so a long chain of
// additions leaves its named parts unchanged and they can be reused.
Bytes operator+(Bytes A, const Bytes &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// The second byte of an opcode header holds the length in its low seven bits and the scope flag in
// bit 7. 2 therefore means a bare header with no operands and no scope opened.
Bytes Op(uint8_t Code) {
  return {Code, 2};
}
Bytes U8(uint8_t V) {
  return {EFI_IFR_UINT8_OP, 3, V};
}
// IFR constants are little-endian and unaligned: U16(0xBEEF) ends in the bytes EF BE. The length 4
// counts the two header bytes as well.
Bytes U16(uint16_t V) {
  return {EFI_IFR_UINT16_OP, 4, (uint8_t)V, (uint8_t)(V >> 8)};
}
Bytes U32(uint32_t V) {
  return {EFI_IFR_UINT32_OP, 6, (uint8_t)V, (uint8_t)(V >> 8), (uint8_t)(V >> 16),
          (uint8_t)(V >> 24)};
}
// The loop appends the low byte first, so eight value bytes follow the two header bytes and make
// up the length of 10.
Bytes U64(uint64_t V) {
  Bytes B = {EFI_IFR_UINT64_OP, 10};
  for (int I = 0; I < 8; I++) {
    B.push_back((uint8_t)(V >> (8 * I)));
  }
  return B;
}
// Pushes a string id, not characters. The text has to exist in the package list of the control
// under evaluation. Tests use 0x7FFF as an id they expect to have no text.
Bytes Str(uint16_t Id) {
  return {EFI_IFR_STRING_REF1_OP, 4, (uint8_t)Id, (uint8_t)(Id >> 8)};
}
// For opcodes with one byte after the header: the format of FIND and TO_STRING and the flags of
// SPAN.
Bytes WithArg(uint8_t Code, uint8_t Arg) {
  return {Code, 3, Arg};
}
Bytes True() {
  return Op(EFI_IFR_TRUE_OP);
}
Bytes False() {
  return Op(EFI_IFR_FALSE_OP);
}
Bytes End() {
  return Op(EFI_IFR_END_OP);
}
/// VALUE { Expr } END: an expression the evaluator starts on.
Bytes Value(const Bytes &Expr) {
  // 0x82 is length 2 with the scope bit set, so everything up to the matching END belongs to
  // VALUE. The wrapper adds 4 bytes to the expression.
  return Bytes{EFI_IFR_VALUE_OP, 0x82} + Expr + End();
}

/// FORM_SET { FORM 1 { Body } } with the package header's length filled in.
Bytes RawPackage(const Bytes &Body) {
  // The first three bytes are the package length, filled in at the end once the size is known; the
  // fourth is the package type.
  Bytes P = {0, 0, 0, EFI_HII_PACKAGE_FORMS};
  Bytes FormSet = {EFI_IFR_FORM_SET_OP, 0x80 | 23};
  // 0x5A is filler for the GUID, title and help, which these tests do not look at. The last of the
  // 23 bytes is the flags field, whose low bits count class GUIDs; zero says that none follow, so
  // FORM starts right after it.
  FormSet.resize(23, 0x5A);
  FormSet[22] = 0;
  // FORM is 6 bytes with its scope open, form id 1 and title 1. The two ENDs close FORM and
  // FORM_SET, so Body must close every scope it opens itself, or these ENDs would pair with the
  // wrong opcodes.
  P = P + FormSet + Bytes{EFI_IFR_FORM_OP, 0x86, 1, 0, 1, 0} + Body + End() + End();
  // The 24-bit length is little-endian and includes the 4 header bytes. The evaluator depends on
  // it for the package's end, because the form-set row holds just a pointer.
  P[0] = (uint8_t)P.size();
  P[1] = (uint8_t)(P.size() >> 8);
  P[2] = (uint8_t)(P.size() >> 16);
  return P;
}
/// Where the form's body starts in RawPackage.
constexpr size_t kBodyOffset = 4 + 23 + 6;

// One row of a table test: an expression without its VALUE wrapper and what evaluating it must
// give. Type, Number and Text count for successful cases alone, so failing rows leave them out.
struct Case {
  const char *Name;
  Bytes Expr;
  EFI_STATUS Status;
  uint8_t Type = 0;
  uint64_t Number = 0;
  // When set, the result's number is taken as a string id and the text behind it is compared,
  // since a new string's id cannot be known in advance. A row that expects an existing id back
  // leaves this empty and puts the id in Number.
  std::optional<std::u16string> Text = std::nullopt; // for STRING results
};

// Base for tests that assemble IFR by hand. The order is fixed: create texts with NewText, because
// their ids go into the expression bytes, then Install the expressions, then Evaluate them by the
// offsets Install returned.
class ExpressionTest : public LogicTest {
protected:
  // Stores T in the board's package list, the same list that ControlAt names as the control's, so
  // that string operators can find it by the returned id.
  uint16_t NewText(const char16_t *T) {
    EFI_STRING_ID Id = HiiStoreStringAllLanguages(sim::PlatformSetupHiiHandle(), 0, T);
    EXPECT_NE(Id, HII_STRING_ID_INVALID);
    return Id;
  }

  /// Lays out each expression as VALUE { expr } in one form; returns their offsets.
  std::vector<size_t> Install(const std::vector<Bytes> &Expressions, const Bytes &Extra = {}) {
    Bytes Body;
    std::vector<size_t> Offsets;
    for (const Bytes &E : Expressions) {
      // Offsets count from the start of the package, and the first is 33. With a first expression
      // of 8 bytes, such as U8(3) + U8(4) + ADD, its VALUE takes 12 bytes and the next one starts
      // at 45.
      Offsets.push_back(kBodyOffset + Body.size());
      Body = Body + Value(E);
    }
    // AddForms copies the package into Packages, and LoadTables then publishes a row pointing at
    // that copy. Without the row the evaluator refuses the bytes. Extra goes after the expressions
    // so that it does not shift their offsets.
    AddForms(RawPackage(Body + Extra), sim::PlatformSetupHiiHandle(), {});
    LoadTables();
    return Offsets;
  }

  /// A temporary control of form 1 whose Condition is at Offset of the package.
  CONTROL_INFO ControlAt(size_t Offset) {
    // The control is not in any table; it carries just what the evaluator needs to find strings,
    // page and bytes. Form 1 must already be loaded, as PageOfForm's result is used unchecked, and
    // Offset refers to the package added last.
    CONTROL_INFO C{};
    C.HiiHandle = (uint64_t)(uintptr_t)sim::PlatformSetupHiiHandle();
    C.PageIndex = PageOfForm(1)->PageIndex;
    C.Condition = (uint64_t)(uintptr_t)(Packages.back().data() + Offset);
    return C;
  }

  // Offset must be that of a VALUE or condition opcode. Started on another opcode, the evaluator
  // succeeds with type OTHER and consumes nothing.
  EFI_STATUS Evaluate(size_t Offset, IFR_VALUE *Out, EXPR_RESULT *Result = nullptr) {
    CONTROL_INFO C = ControlAt(Offset);
    return ExprEvaluate(&C, Out, Result);
  }

  // All expressions go into a single package, so the tables load once. The cases then run one
  // after another on the same global stacks, which means a failing case that left operands behind
  // would upset the rows after it.
  void RunCases(const std::vector<Case> &Cases) {
    std::vector<Bytes> Expressions;
    for (const Case &C : Cases) {
      Expressions.push_back(C.Expr);
    }
    std::vector<size_t> Offsets = Install(Expressions);
    for (size_t I = 0; I < Cases.size(); I++) {
      const Case &C = Cases[I];
      IFR_VALUE V{};
      EXPECT_EQ(Evaluate(Offsets[I], &V), C.Status) << C.Name;
      if (C.Status != EFI_SUCCESS) {
        // After a failure the output value has no expected content, so type and number are not
        // compared.
        continue;
      }
      EXPECT_EQ(V.Type, C.Type) << C.Name;
      if (C.Text.has_value()) {
        EXPECT_EQ(Text((uint16_t)IfrValueGetNumber(&V)), *C.Text) << C.Name;
      } else {
        EXPECT_EQ(IfrValueGetNumber(&V), C.Number) << C.Name;
      }
    }
  }
};

constexpr uint8_t kU8 = EFI_IFR_TYPE_NUM_SIZE_8, kU16 = EFI_IFR_TYPE_NUM_SIZE_16,
                  kU64 = EFI_IFR_TYPE_NUM_SIZE_64, kBool = EFI_IFR_TYPE_BOOLEAN,
                  kString = EFI_IFR_TYPE_STRING, kOther = EFI_IFR_TYPE_OTHER;
// All 64 bits set. It serves as the result of ONES, as the wrapped value of 3 - 4, and as FIND's
// answer when there is no match.
constexpr uint64_t kOnes = ~(uint64_t)0;

// Results are UINT64 even for UINT8 operands. Multiply, divide and modulo use the low 32 bits of
// the right operand: 0x100000003 multiplies as 3, giving 6, and 0x100000000 divides as 0 and is
// rejected. Shift counts wrap at 64, so 65 shifts by 1. A missing operand shows up as
// EFI_ACCESS_DENIED, the status of a pop from an empty stack.
TEST_F(ExpressionTest, ArithmeticAndBitwiseOperators) {
  RunCases({
      {"add", U8(3) + U8(4) + Op(EFI_IFR_ADD_OP), EFI_SUCCESS, kU64, 7},
      {"subtract wraps", U8(3) + U8(4) + Op(EFI_IFR_SUBTRACT_OP), EFI_SUCCESS, kU64, kOnes},
      {"multiply by the low 32 bits", U8(2) + U64(0x100000003ull) + Op(EFI_IFR_MULTIPLY_OP),
       EFI_SUCCESS, kU64, 6},
      {"divide", U8(7) + U8(2) + Op(EFI_IFR_DIVIDE_OP), EFI_SUCCESS, kU64, 3},
      {"modulo", U8(7) + U8(2) + Op(EFI_IFR_MODULO_OP), EFI_SUCCESS, kU64, 1},
      {"divide by zero", U8(7) + U8(0) + Op(EFI_IFR_DIVIDE_OP), EFI_INVALID_PARAMETER},
      {"modulo by a zero low word", U8(7) + U64(0x100000000ull) + Op(EFI_IFR_MODULO_OP),
       EFI_INVALID_PARAMETER},
      {"shift left modulo 64", U8(1) + U8(65) + Op(EFI_IFR_SHIFT_LEFT_OP), EFI_SUCCESS, kU64, 2},
      {"shift right is logical", Op(EFI_IFR_ONES_OP) + U8(63) + Op(EFI_IFR_SHIFT_RIGHT_OP),
       EFI_SUCCESS, kU64, 1},
      {"and", U8(0x0C) + U8(0x0A) + Op(EFI_IFR_BITWISE_AND_OP), EFI_SUCCESS, kU64, 8},
      {"or", U8(0x0C) + U8(0x0A) + Op(EFI_IFR_BITWISE_OR_OP), EFI_SUCCESS, kU64, 0x0E},
      {"not", Op(EFI_IFR_ZERO_OP) + Op(EFI_IFR_BITWISE_NOT_OP), EFI_SUCCESS, kU64, kOnes},
      {"a boolean is a number", True() + U8(1) + Op(EFI_IFR_ADD_OP), EFI_SUCCESS, kU64, 2},
      {"a string is not", Str(1) + U8(1) + Op(EFI_IFR_ADD_OP), EFI_INVALID_PARAMETER},
      {"undefined is not", Op(EFI_IFR_UNDEFINED_OP) + Op(EFI_IFR_BITWISE_NOT_OP),
       EFI_INVALID_PARAMETER},
      {"one operand short", U8(1) + Op(EFI_IFR_ADD_OP), EFI_ACCESS_DENIED},
  });
}

// CONDITIONAL yields the value pushed last when the condition is true, and the one before it when
// false. AND, OR and NOT insist on booleans, with no conversion from numbers. At the end exactly
// one value must remain: none gives EFI_ACCESS_DENIED and two give EFI_INVALID_PARAMETER.
TEST_F(ExpressionTest, ConstantsLogicAndConditional) {
  RunCases({
      {"version", Op(EFI_IFR_VERSION_OP), EFI_SUCCESS, kU16, 0x0231},
      {"uint16", U16(0xBEEF), EFI_SUCCESS, kU16, 0xBEEF},
      {"uint32", U32(0xDEADBEEF), EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_32, 0xDEADBEEF},
      {"one", Op(EFI_IFR_ONE_OP), EFI_SUCCESS, kU8, 1},
      {"ones", Op(EFI_IFR_ONES_OP), EFI_SUCCESS, kU64, kOnes},
      {"undefined", Op(EFI_IFR_UNDEFINED_OP), EFI_SUCCESS, kOther, 0},
      {"true and false", True() + False() + Op(EFI_IFR_AND_OP), EFI_SUCCESS, kBool, 0},
      {"true or false", True() + False() + Op(EFI_IFR_OR_OP), EFI_SUCCESS, kBool, 1},
      {"not false", False() + Op(EFI_IFR_NOT_OP), EFI_SUCCESS, kBool, 1},
      {"and of a number", True() + U8(1) + Op(EFI_IFR_AND_OP), EFI_INVALID_PARAMETER},
      {"not of a number", U8(0) + Op(EFI_IFR_NOT_OP), EFI_INVALID_PARAMETER},
      {"dup", U8(5) + Op(EFI_IFR_DUP_OP) + Op(EFI_IFR_ADD_OP), EFI_SUCCESS, kU64, 10},
      {"conditional true takes the last", True() + U8(1) + U8(2) + Op(EFI_IFR_CONDITIONAL_OP),
       EFI_SUCCESS, kU8, 2},
      {"conditional false", False() + U8(1) + U8(2) + Op(EFI_IFR_CONDITIONAL_OP), EFI_SUCCESS, kU8,
       1},
      {"conditional on a number", U8(1) + U8(1) + U8(2) + Op(EFI_IFR_CONDITIONAL_OP),
       EFI_INVALID_PARAMETER},
      {"to boolean of a number", U8(5) + Op(EFI_IFR_TO_BOOLEAN_OP), EFI_SUCCESS, kBool, 1},
      {"to boolean of zero", U8(0) + Op(EFI_IFR_TO_BOOLEAN_OP), EFI_SUCCESS, kBool, 0},
      {"to uint of a number", U16(300) + Op(EFI_IFR_TO_UINT_OP), EFI_SUCCESS, kU64, 300},
      {"nothing left", Bytes{}, EFI_ACCESS_DENIED},
      {"two values left", U8(1) + U8(2), EFI_INVALID_PARAMETER},
  });
}

// The left operand is the one pushed first, so 5 then 4 asks whether 5 <= 4. ONES < 1 holds
// because the 64-bit values compare as signed. For strings the order must come from the texts
// themselves: the fixture's StriColl returns 0 for every pair, yet "b" has to be greater than "a".
TEST_F(ExpressionTest, ComparisonsAreSignedAndTypeChecked) {
  uint16_t A = NewText(u"a"), B = NewText(u"b");
  RunCases({
      {"equal", U8(3) + U8(3) + Op(EFI_IFR_EQUAL_OP), EFI_SUCCESS, kBool, 1},
      {"not equal", U8(3) + U16(3) + Op(EFI_IFR_NOT_EQUAL_OP), EFI_SUCCESS, kBool, 0},
      {"ones is minus one", Op(EFI_IFR_ONES_OP) + U8(1) + Op(EFI_IFR_LESS_THAN_OP), EFI_SUCCESS,
       kBool, 1},
      {"greater equal", U8(4) + U8(4) + Op(EFI_IFR_GREATER_EQUAL_OP), EFI_SUCCESS, kBool, 1},
      {"less equal", U8(5) + U8(4) + Op(EFI_IFR_LESS_EQUAL_OP), EFI_SUCCESS, kBool, 0},
      {"b greater than a", Str(B) + Str(A) + Op(EFI_IFR_GREATER_THAN_OP), EFI_SUCCESS, kBool, 1},
      {"same string id", Str(A) + Str(A) + Op(EFI_IFR_EQUAL_OP), EFI_SUCCESS, kBool, 1},
      {"string against a number", Str(B) + U8(1) + Op(EFI_IFR_GREATER_THAN_OP),
       EFI_INVALID_PARAMETER},
      {"number against a string", U8(1) + Str(B) + Op(EFI_IFR_GREATER_THAN_OP),
       EFI_INVALID_PARAMETER},
      {"right of type other", U8(1) + Op(EFI_IFR_UNDEFINED_OP) + Op(EFI_IFR_EQUAL_OP),
       EFI_INVALID_PARAMETER},
      {"a string without text", Str(B) + Str(0x7FFF) + Op(EFI_IFR_EQUAL_OP), EFI_INVALID_PARAMETER},
  });
}

TEST_F(ExpressionTest, StringOperators) {
  // The texts are made before the table because their ids become operand bytes. "09" and "az" are
  // SPAN character sets, read as pairs of low and high bounds: '0' to '9' and 'a' to 'z'.
  uint16_t Hello = NewText(u"hello"), L = NewText(u"l"), UpperL = NewText(u"L");
  uint16_t Csv = NewText(u"a,b,c"), Comma = NewText(u","), Digits = NewText(u"09");
  uint16_t Letters = NewText(u"az"), Mixed = NewText(u"abc123"), Empty = NewText(u"");
  uint16_t Pattern = NewText(u"h*O"), Hex = NewText(u"id 0x1f"), Plain = NewText(u"abc");
  uint16_t TrueText = NewText(u"true"), Yes = NewText(u"yes");
  // Positions and token numbers count from 0. FIND of "L" in "hello" from 3, ignoring case, gives
  // 3, the second l. SPAN with flag 0 stops at the first character inside the set and with flag 1
  // at the first outside it; both give 3 for "abc123". Without a stop it gives the length. MATCH
  // takes the pattern first: in "h*O" the star covers "ell" and O matches o. The failure status
  // differs between operators, so check it row by row.
  RunCases({
      {"catenate", Str(Hello) + Str(Csv) + Op(EFI_IFR_CATENATE_OP), EFI_SUCCESS, kString, 0,
       u"helloa,b,c"},
      {"catenate a number", Str(Hello) + U8(1) + Op(EFI_IFR_CATENATE_OP), EFI_UNSUPPORTED},
      {"length", Str(Hello) + Op(EFI_IFR_LENGTH_OP), EFI_SUCCESS, kU64, 5},
      {"length of a number", U8(1) + Op(EFI_IFR_LENGTH_OP), EFI_INVALID_PARAMETER},
      {"length of a missing text", Str(0x7FFF) + Op(EFI_IFR_LENGTH_OP), EFI_INVALID_PARAMETER},
      {"mid", Str(Hello) + U8(1) + U8(3) + Op(EFI_IFR_MID_OP), EFI_SUCCESS, kString, 0, u"ell"},
      {"mid to the end", Str(Hello) + U8(3) + U8(9) + Op(EFI_IFR_MID_OP), EFI_SUCCESS, kString, 0,
       u"lo"},
      {"mid of length 0", Str(Hello) + U8(1) + U8(0) + Op(EFI_IFR_MID_OP), EFI_SUCCESS, kString, 0,
       u""},
      {"mid past the end", Str(Hello) + U8(7) + U8(2) + Op(EFI_IFR_MID_OP), EFI_SUCCESS, kString, 0,
       u""},
      {"mid with a string length", Str(Hello) + U8(1) + Str(L) + Op(EFI_IFR_MID_OP),
       EFI_UNSUPPORTED},
      {"mid of a missing text", Str(0x7FFF) + U8(1) + U8(1) + Op(EFI_IFR_MID_OP), EFI_NOT_FOUND},
      {"find", Str(Hello) + Str(L) + U8(0) + WithArg(EFI_IFR_FIND_OP, 0), EFI_SUCCESS, kU64, 2},
      {"find itself", Str(Hello) + Str(Hello) + U8(0) + WithArg(EFI_IFR_FIND_OP, 0), EFI_SUCCESS,
       kU64, 0},
      {"find from past the end", Str(Hello) + Str(L) + U8(9) + WithArg(EFI_IFR_FIND_OP, 0),
       EFI_SUCCESS, kU64, kOnes},
      {"find case-sensitive misses", Str(Hello) + Str(UpperL) + U8(0) + WithArg(EFI_IFR_FIND_OP, 0),
       EFI_SUCCESS, kU64, kOnes},
      {"find case-insensitive", Str(Hello) + Str(UpperL) + U8(3) + WithArg(EFI_IFR_FIND_OP, 1),
       EFI_SUCCESS, kU64, 3},
      {"find with an unknown format", Str(Hello) + Str(L) + U8(0) + WithArg(EFI_IFR_FIND_OP, 2),
       EFI_UNSUPPORTED},
      {"token", Str(Csv) + Str(Comma) + U8(1) + Op(EFI_IFR_TOKEN_OP), EFI_SUCCESS, kString, 0,
       u"b"},
      {"last token", Str(Csv) + Str(Comma) + U8(2) + Op(EFI_IFR_TOKEN_OP), EFI_SUCCESS, kString, 0,
       u"c"},
      {"token past the last", Str(Csv) + Str(Comma) + U8(5) + Op(EFI_IFR_TOKEN_OP), EFI_SUCCESS,
       kString, 0, u""},
      {"token of an empty delimiter", Str(Csv) + Str(Empty) + U8(1) + Op(EFI_IFR_TOKEN_OP),
       EFI_SUCCESS, kString, 0, u""},
      {"span to the first digit", Str(Mixed) + Str(Digits) + U8(0) + WithArg(EFI_IFR_SPAN_OP, 0),
       EFI_SUCCESS, kU64, 3},
      {"span to the first non-letter",
       Str(Mixed) + Str(Letters) + U8(0) + WithArg(EFI_IFR_SPAN_OP, 1), EFI_SUCCESS, kU64, 3},
      {"span without a stop", Str(Hello) + Str(Digits) + U8(0) + WithArg(EFI_IFR_SPAN_OP, 0),
       EFI_SUCCESS, kU64, 5},
      {"span of an empty text", Str(Empty) + Str(Digits) + U8(0) + WithArg(EFI_IFR_SPAN_OP, 0),
       EFI_UNSUPPORTED},
      {"span from past the end", Str(Hello) + Str(Digits) + U8(5) + WithArg(EFI_IFR_SPAN_OP, 0),
       EFI_UNSUPPORTED},
      {"to upper", Str(Hello) + Op(EFI_IFR_TO_UPPER_OP), EFI_SUCCESS, kString, 0, u"HELLO"},
      {"to lower", Str(UpperL) + Op(EFI_IFR_TO_LOWER_OP), EFI_SUCCESS, kString, 0, u"l"},
      {"to upper of a number", U8(1) + Op(EFI_IFR_TO_UPPER_OP), EFI_UNSUPPORTED},
      {"to lower of a missing text", Str(0x7FFF) + Op(EFI_IFR_TO_LOWER_OP), EFI_NOT_FOUND},
      {"match", Str(Pattern) + Str(Hello) + Op(EFI_IFR_MATCH_OP), EFI_SUCCESS, kBool, 1},
      {"match fails", Str(Pattern) + Str(Csv) + Op(EFI_IFR_MATCH_OP), EFI_SUCCESS, kBool, 0},
      {"match of a number", U8(1) + Str(Hello) + Op(EFI_IFR_MATCH_OP), EFI_UNSUPPORTED},
      {"to string hex", U8(255) + WithArg(EFI_IFR_TO_STRING_OP, 2), EFI_SUCCESS, kString, 0, u"ff"},
      {"to string upper hex", U8(255) + WithArg(EFI_IFR_TO_STRING_OP, 3), EFI_SUCCESS, kString, 0,
       u"FF"},
      {"to string decimal", U16(1234) + WithArg(EFI_IFR_TO_STRING_OP, 0), EFI_SUCCESS, kString, 0,
       u"1234"},
      {"to string of true", True() + WithArg(EFI_IFR_TO_STRING_OP, 0), EFI_SUCCESS, kString, 0,
       u"True"},
      {"to string keeps a string", Str(Hello) + WithArg(EFI_IFR_TO_STRING_OP, 2), EFI_SUCCESS,
       kString, Hello},
      {"to string with an unknown format", U8(1) + WithArg(EFI_IFR_TO_STRING_OP, 9),
       EFI_UNSUPPORTED},
      {"to uint of hex text", Str(Hex) + Op(EFI_IFR_TO_UINT_OP), EFI_SUCCESS, kU64, 0x1F},
      {"to uint of text without 0x", Str(Plain) + Op(EFI_IFR_TO_UINT_OP), EFI_SUCCESS, kU64, 0},
      {"to uint of other", Op(EFI_IFR_UNDEFINED_OP) + Op(EFI_IFR_TO_UINT_OP), EFI_UNSUPPORTED},
      {"to boolean of \"true\"", Str(TrueText) + Op(EFI_IFR_TO_BOOLEAN_OP), EFI_SUCCESS, kBool, 1},
      {"to boolean of another text", Str(Yes) + Op(EFI_IFR_TO_BOOLEAN_OP), EFI_SUCCESS, kOther, 0},
      {"string ref2 of a text", U16(Hello) + Op(EFI_IFR_STRING_REF2_OP), EFI_SUCCESS, kString,
       Hello},
      {"string ref2 of no text", U16(0x7FFF) + Op(EFI_IFR_STRING_REF2_OP), EFI_SUCCESS, kString, 0,
       u""},
      {"string ref2 beyond 16 bits", U32(0x10000) + Op(EFI_IFR_STRING_REF2_OP), EFI_NOT_FOUND},
  });
}

TEST_F(ExpressionTest, ConsumedLengthStopsAtTheFirstNonOperator) {
  // SUPPRESS_IF TRUE FALSE AND, then a question: false, consumed up to the question.
  Bytes Suppress = Bytes{EFI_IFR_SUPPRESS_IF_OP, 0x82} + True() + False() + Op(EFI_IFR_AND_OP);
  // A TEXT statement is no expression opcode, so it marks where the condition ends. It opens no
  // scope, and the END added after it closes SUPPRESS_IF.
  Bytes Text = {EFI_IFR_TEXT_OP, 8, 1, 0, 1, 0, 1, 0};
  AddForms(RawPackage(Suppress + Text + End()), sim::PlatformSetupHiiHandle(), {});
  LoadTables();
  IFR_VALUE V{};
  EXPR_RESULT R{};
  ASSERT_EQ(Evaluate(kBodyOffset, &V, &R), EFI_SUCCESS);
  EXPECT_EQ(V.Type, kBool);
  EXPECT_EQ(V.Value[0], 0);
  // Four opcodes of 2 bytes each make 8. A caller can add this to the condition's address to reach
  // the first statement under it.
  EXPECT_EQ(R.Consumed, Suppress.size());
  // Reading stopped at the TEXT statement, before SUPPRESS_IF's own END was reached.
  EXPECT_FALSE(R.ScopeClosed);
  // An expression that does not start with a condition or VALUE is not evaluated.
  ASSERT_EQ(Evaluate(kBodyOffset + Suppress.size(), &V, &R), EFI_SUCCESS);
  EXPECT_EQ(V.Type, kOther);
  EXPECT_EQ(R.Consumed, 0u);
}

// Opcodes whose length byte is too small for the fields they must hold. The evaluator has to check
// the length before it reads a field, since the bytes after a short opcode belong to the next one.
TEST_F(ExpressionTest, MalformedBytesAreAnErrorNeverARead) {
  std::vector<Bytes> Bad = {
      Bytes{EFI_IFR_UINT8_OP, 2},                              // too short for its constant
      Bytes{EFI_IFR_EQ_ID_VAL_LIST_OP, 8, 1, 0, 100, 0, 1, 0}, // list longer than the opcode
      Bytes{EFI_IFR_EQ_ID_VAL_OP, 4, 1, 0},                    // no value
      Bytes{EFI_IFR_TO_STRING_OP, 2},                          // no format
  };
  // The lengths are wrong for the opcodes but still lead from one opcode to the next, so
  // FormsToPages can walk the package and lay out its pages.
  std::vector<size_t> Offsets = Install(Bad);
  for (size_t I = 0; I < Bad.size(); I++) {
    IFR_VALUE V{};
    EXPECT_EQ(Evaluate(Offsets[I], &V), EFI_INVALID_PARAMETER) << I;
  }
  // A length byte of 0 would never advance.
  CONTROL_INFO C = ControlAt(Offsets[0]);
  // Offset + 3 is the length byte of the UINT8 inside VALUE. It is changed after the tables are
  // built because FormsToPages steps by this same length and would loop forever on 0. Writing in
  // place keeps C.Condition valid, as the buffer does not move.
  Packages.back()[Offsets[0] + 3] = 0x00;
  IFR_VALUE V{};
  EXPECT_EQ(ExprEvaluate(&C, &V, nullptr), EFI_INVALID_PARAMETER);
  // Bytes that lie in no form-set row are not read at all.
  uint8_t Stray[] = {EFI_IFR_VALUE_OP, 0x82, EFI_IFR_ONE_OP, 2, EFI_IFR_END_OP, 2};
  // The bytes are a well-formed VALUE { ONE } END, so the failure can come from their address
  // alone and not from their content.
  C.Condition = (uint64_t)(uintptr_t)Stray;
  EXPECT_EQ(ExprEvaluate(&C, &V, nullptr), EFI_NOT_FOUND);
}

TEST_F(ExpressionTest, AnExpressionCutByThePackageEndFails) {
  // The last opcode claims more bytes than the package has left.
  Bytes Package = RawPackage(Value(U8(1)));
  Package.resize(Package.size() - 4); // drop END END: the package now ends inside VALUE's scope
  // The length byte has its scope bit clear. The opcode starts at offset 35 of a 40-byte package,
  // so 5 bytes are left where 127 are claimed.
  Package[kBodyOffset + 3] = 0x7F;    // UINT8 claims 127 bytes
  // The header has to follow the cut, or the evaluator would take the old end of 44 and read past
  // the vector. One byte is enough because the size is below 256.
  Package[0] = (uint8_t)Package.size();
  AddForms(Package, sim::PlatformSetupHiiHandle(), {});
  LoadTables();
  IFR_VALUE V{};
  EXPECT_EQ(Evaluate(kBodyOffset, &V), EFI_INVALID_PARAMETER);
}

TEST_F(ExpressionTest, MutatedExpressionsFailCleanly) {
  // Every byte of an expression and a rule, replaced by values that break
  // lengths, scopes and types: each evaluation returns a status (the
  // sanitizers catch any read outside the package), and the stacks stay usable.
  Bytes Body = Value(U8(4) + U16(7) + Op(EFI_IFR_ADD_OP) +
                     Bytes{EFI_IFR_EQ_ID_VAL_LIST_OP, 10, 1, 0, 2, 0, 5, 0, 6, 0} +
                     Op(EFI_IFR_AND_OP) + Bytes{EFI_IFR_RULE_REF_OP, 3, 1} + Op(EFI_IFR_OR_OP)) +
               Bytes{EFI_IFR_RULE_OP, 0x83, 1} + Value(True()) + End();
  // A known good expression, 40 + 2, that is never altered. Evaluating it after all the mutations
  // shows whether they left anything on the stacks.
  Bytes Good = U8(40) + U8(2) + Op(EFI_IFR_ADD_OP);
  std::vector<size_t> Offsets = Install({Good}, Body);
  std::vector<uint8_t> &Package = Packages.back();
  // Start of the mutated part: 33 plus the 12 bytes of the wrapped good expression, that is 45.
  size_t First = Offsets[0] + Value(Good).size();
  // As a length byte, 0x00 never advances, 0x7F overruns the package, 0x82 opens a scope and 0xFF
  // does both of the last two. The opcode values put an END or a nested VALUE where none is
  // expected.
  const uint8_t Replacements[] = {0x00, 0x02, 0x7F, 0x82, 0xFF, EFI_IFR_END_OP, EFI_IFR_VALUE_OP};
  // The last four bytes are the ENDs of FORM and FORM_SET and stay as they are. The tables were
  // loaded before the loop, so the fixture's own layout code does not see the altered bytes.
  for (size_t At = First; At < Package.size() - 4; At++) {
    uint8_t Saved = Package[At];
    for (uint8_t R : Replacements) {
      Package[At] = R;
      CONTROL_INFO C = ControlAt(First);
      IFR_VALUE V{};
      EXPR_RESULT Result{};
      EFI_STATUS Status = ExprEvaluate(&C, &V, &Result);
      // The status is printed but not checked, since some replacements still form a valid
      // expression, for instance a changed constant. What must hold for each of them is that the
      // consumed length stays within the package.
      EXPECT_LE(Result.Consumed, Package.size() - First) << At << " " << (int)R << " " << Status;
    }
    // Restored before moving on, so that one byte at a time is wrong and the package is whole
    // again for the final check.
    Package[At] = Saved;
  }
  IFR_VALUE V{};
  ASSERT_EQ(Evaluate(Offsets[0], &V), EFI_SUCCESS);
  EXPECT_EQ(IfrValueGetNumber(&V), 42u);
  // An empty operator stack has its top at its base; entries left by an earlier failure would show
  // here.
  EXPECT_EQ(gExprOperatorStack.Top, gExprOperatorStack.Base);
}

// 150 ones are all on the value stack before the first ADD runs, and 149 additions reduce them to
// the single value 150.
TEST_F(ExpressionTest, StacksGrowAndStopAtTheirLimit) {
  Bytes Deep;
  for (int I = 0; I < 150; I++) {
    Deep = Deep + Op(EFI_IFR_ONE_OP);
  }
  for (int I = 0; I < 149; I++) {
    Deep = Deep + Op(EFI_IFR_ADD_OP);
  }
  Bytes TooDeep;
  // The <= pushes one entry more than the limit, so the last push is the one that must fail.
  for (int I = 0; I <= EXPR_STACK_MAX_ENTRIES; I++) {
    TooDeep = TooDeep + Op(EFI_IFR_ONE_OP);
  }
  std::vector<size_t> Offsets = Install({Deep, TooDeep});
  IFR_VALUE V{};
  ASSERT_EQ(Evaluate(Offsets[0], &V), EFI_SUCCESS);
  EXPECT_EQ(IfrValueGetNumber(&V), 150u);
  // The capacity is in entries and must be read here, before the second expression drives the
  // stack to its limit. Teardown frees the stacks, so growth from an earlier test does not carry
  // over.
  EXPECT_EQ(gExprValueStack.End - gExprValueStack.Base, 200);
  EXPECT_EQ(Evaluate(Offsets[1], &V), EFI_OUT_OF_RESOURCES);
  // The failed evaluation leaves the stacks usable.
  ASSERT_EQ(Evaluate(Offsets[0], &V), EFI_SUCCESS);
  EXPECT_EQ(IfrValueGetNumber(&V), 150u);
}

// The two pops treat their output differently on an empty stack: ExprPopOperator sets the opcode
// to 0, while ExprPopValue leaves the caller's value alone. Callers that ignore the status would
// see that difference.
TEST_F(ExpressionTest, PopsOfEmptyStacksAreDenied) {
  UINT8 Opcode = 0x77;
  EXPECT_EQ(ExprPopOperator(&Opcode), EFI_ACCESS_DENIED);
  EXPECT_EQ(Opcode, 0);
  IFR_VALUE V;
  IfrValueSetNumber(&V, kU8, 42);
  EXPECT_EQ(ExprPopValue(&V), EFI_ACCESS_DENIED);
  EXPECT_EQ(IfrValueGetNumber(&V), 42u);
  // Growth keeps the entries below the top.
  for (int I = 0; I < 250; I++) {
    // 250 entries keep the counter within a UINT8, so each entry is distinct, and popping them in
    // reverse order would reveal one lost or moved by a reallocation.
    ASSERT_EQ(ExprPushOperator((UINT8)I), EFI_SUCCESS);
  }
  for (int I = 249; I >= 0; I--) {
    ASSERT_EQ(ExprPopOperator(&Opcode), EFI_SUCCESS);
    ASSERT_EQ(Opcode, (UINT8)I);
  }
}

/// RULE <id> { VALUE { Expr } END } END
Bytes Rule(uint8_t Id, const Bytes &Expr) {
  // 0x83 is length 3 with the scope open. The inner END closes VALUE and the outer one RULE. The
  // fixture turns RULE into a record whose condition address is the byte after these 3, here the
  // VALUE opcode.
  return Bytes{EFI_IFR_RULE_OP, 0x83, Id} + Value(Expr) + End();
}
Bytes RuleRef(uint8_t Id) {
  return {EFI_IFR_RULE_REF_OP, 3, Id};
}

// When rule 1 runs, the outer 2 is already on the value stack. The rule must finish with its own
// single result and not count that 2 as a second value left over; then ADD sees 2 and 5 and gives
// 7.
TEST_F(ExpressionTest, ARuleKeepsTheOuterExpressionsOperands) {
  std::vector<Bytes> Expressions = {
      U8(2) + RuleRef(1) + Op(EFI_IFR_ADD_OP), // 2 + rule 1 (5)
      U8(1) + RuleRef(9),                      // no rule 9
      RuleRef(2),                              // rule 2 refers to itself
  };
  std::vector<size_t> Offsets =
      Install(Expressions, Rule(1, U8(5)) + Rule(2, RuleRef(2)) + Bytes{EFI_IFR_RULE_OP, 0x83, 3} +
                               Op(EFI_IFR_ONE_OP) + End());
  IFR_VALUE V{};
  ASSERT_EQ(Evaluate(Offsets[0], &V), EFI_SUCCESS);
  EXPECT_EQ(V.Type, kU64);
  EXPECT_EQ(IfrValueGetNumber(&V), 7u);
  EXPECT_EQ(Evaluate(Offsets[1], &V), EFI_NOT_FOUND);
  // Rule 2's body refers to rule 2 again, so the evaluator has to notice the recursion and give up
  // instead of nesting without end.
  EXPECT_EQ(Evaluate(Offsets[2], &V), EFI_ABORTED);
  // The stacks are whole again after the failures.
  ASSERT_EQ(Evaluate(Offsets[0], &V), EFI_SUCCESS);
  EXPECT_EQ(IfrValueGetNumber(&V), 7u);
}

// Rule 3 starts directly with ONE. An expression has to start with VALUE or a condition, so
// nothing is evaluated: the call succeeds with type OTHER, not with the number 1.
TEST_F(ExpressionTest, ARuleThatIsNoConditionOrValueYieldsOther) {
  std::vector<size_t> Offsets =
      Install({RuleRef(3)}, Bytes{EFI_IFR_RULE_OP, 0x83, 3} + Op(EFI_IFR_ONE_OP) + End());
  IFR_VALUE V{};
  ASSERT_EQ(Evaluate(Offsets[0], &V), EFI_SUCCESS);
  EXPECT_EQ(V.Type, kOther);
}

/// Package lists of drivers with device paths, for QUESTION_REF3 by device path.
class DevicePathRefTest : public ExpressionTest {
protected:
  /// A driver handle with a vendor device path; returns the path's text.
  std::u16string AddDriver(const EFI_GUID &Vendor, EFI_HANDLE *Driver) {
    // Installing a protocol interface stores the pointer, not a copy of the path. The bytes must
    // therefore outlive the call, and a std::list never moves its elements when more drivers are
    // added.
    Paths.push_back(sim::MakeDevicePath({sim::VendorNode(Vendor)}));
    EXPECT_EQ(Bs->InstallProtocolInterface(Driver, &gEfiDevicePathProtocolGuid,
                                           EFI_NATIVE_INTERFACE, Paths.back().data()),
              EFI_SUCCESS);
    return sim::Utf8ToUtf16(sim::DevicePathToText(
        reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Paths.back().data())));
  }

  /// A package list of Driver whose forms (kLogicVfrHead + Forms) become pages.
  EFI_HII_HANDLE AddFormSet(EFI_HANDLE Driver, const std::string &Forms) {
    // The list count goes into the GUID so that two form sets of one driver get different package
    // lists.
    EFI_GUID ListGuid = {0x5EF0000u + (uint32_t)Lists.size(), 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
    // The list holds no packages. It exists to give a handle tied to Driver; the forms reach the
    // engine through the page table instead.
    std::vector<uint8_t> List = sim::BuildPackageList(ListGuid, {});
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(gHiiDatabase->NewPackageList(
                  gHiiDatabase, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                  Driver, &Handle),
              EFI_SUCCESS);
    Lists.push_back(Handle);
    vfrc::VfrOptions Options;
    // AddTestForms' tail with form 99 is not used here, so the text closes the form set itself.
    // Form ids must be unique across all form sets of a test, because PageOfForm returns the first
    // page with a given id.
    AddForms(vfrc::CompileVfr(kLogicVfrHead + Forms + "endformset;\n", "ref3.vfr", Options), Handle,
             {{kLogicVarStore, (uint32_t)kLogicVar}});
    return Handle;
  }

  void TearDown() override {
    // The lists go first, while the services that the base teardown releases are still in place.
    for (EFI_HII_HANDLE H : Lists) {
      gHiiDatabase->RemovePackageList(gHiiDatabase, H);
    }
    ExpressionTest::TearDown();
  }

  static std::string Numeric(uint16_t FormId, const char *Field, uint16_t QuestionId) {
    return "form formid = " + std::to_string(FormId) + ", title = 1;\n numeric varid = LogicVars." +
           Field + ", questionid = " + std::to_string(QuestionId) +
           ", prompt = 2, help = 3, minimum = 0, maximum = 200, step = 1, "
           "endnumeric;\nendform;\n";
  }

  std::list<std::vector<uint8_t>> Paths;
  std::vector<EFI_HII_HANDLE> Lists;
};

TEST_F(DevicePathRefTest, QuestionRef3FindsTheOneRootPageOfTheNamedDriver) {
  static const EFI_GUID kVendorA = {0xA1, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
  static const EFI_GUID kVendorB = {0xB2, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
  EFI_HANDLE DriverA = nullptr, DriverB = nullptr;
  std::u16string PathA = AddDriver(kVendorA, &DriverA);
  std::u16string PathB = AddDriver(kVendorB, &DriverB);
  // Driver A: one form set, its root form and a child form.
  AddFormSet(DriverA, Numeric(2, "A", 0x40) + Numeric(3, "D", 0x41));
  // Driver B: two form sets, each with a root page.
  AddFormSet(DriverB, Numeric(4, "B", 0x40));
  AddFormSet(DriverB, Numeric(5, "W", 0x40));
  // The question id is an operand on the stack, while the id of the device path string is part of
  // the opcode.
  auto Ref3 = [](uint16_t PathId) {
    return U16(0x40) + Bytes{EFI_IFR_QUESTION_REF3_OP, 4, (uint8_t)PathId, (uint8_t)(PathId >> 8)};
  };
  auto Ref3Guid = [](uint16_t PathId) { // the long form with a zero form-set GUID
    Bytes Long =
        U16(0x40) + Bytes{EFI_IFR_QUESTION_REF3_OP, 20, (uint8_t)PathId, (uint8_t)(PathId >> 8)};
    // 4 bytes plus the 16 of the GUID make the length of 20 given above.
    Long.resize(Long.size() + sizeof(EFI_GUID), 0);
    return Long;
  };
  // The path texts go into the board's list, because ControlAt gives the control that handle and
  // the string id is looked up there.
  uint16_t IdA = NewText(PathA.c_str()), IdB = NewText(PathB.c_str());
  uint16_t IdNone = NewText(u"VenHw(000000C3-0000-0000-0102-030405060708)");
  // Installed last for two reasons: ControlAt measures offsets in the last package, and the table
  // load inside Install must cover the driver form sets added above.
  std::vector<size_t> At =
      Install({Ref3(IdA), Ref3(IdB), Ref3(IdNone), Ref3Guid(IdA), Ref3(0x7777)});
  // Needs the loaded page table. It makes form 3 a child of form 2, leaving driver A with one root
  // page.
  PageOfForm(3)->ParentPageIndex = PageOfForm(2)->PageIndex;
  SetByte(0, 11); // A: driver A's root page
  SetByte(1, 22); // B: driver B's first form set

  // Evaluated for a control of driver B's form 4, whose own question 0x40 reads B.
  auto Run = [&](size_t Offset, IFR_VALUE *V) {
    CONTROL_INFO C = ControlAt(Offset);
    // The control's page decides the fallback: when no driver matches, question 0x40 is looked up
    // from form 4 and reads B, which is 22. A result of 11 therefore proves that driver A's page
    // was found.
    C.PageIndex = PageOfForm(4)->PageIndex;
    return ExprEvaluate(&C, V, nullptr);
  };
  IFR_VALUE V{};
  // No device-path-to-text service yet: no driver matches, the control's own page answers.
  ASSERT_EQ(Run(At[0], &V), EFI_SUCCESS);
  EXPECT_EQ(IfrValueGetNumber(&V), 22u);

  // Has to come after the first check, which relies on there being no way to turn a driver's path
  // into text. From here on the same expression gives 11 instead of 22.
  ASSERT_EQ(sim::InstallDevicePathToText(), EFI_SUCCESS);
  struct {
    const char *Name;
    size_t Offset;
    EFI_STATUS Status;
    uint64_t Number;
  } Cases[] = {
      {"one root page (the child form is no root)", At[0], EFI_SUCCESS, 11},
      {"two root pages of one driver end the evaluation", At[1], EFI_NOT_FOUND, 0},
      {"no driver of that path: own page", At[2], EFI_SUCCESS, 22},
      {"zero form-set GUID: the device path decides", At[3], EFI_SUCCESS, 11},
      {"device path string missing", At[4], EFI_NOT_FOUND, 0},
  };
  for (const auto &Case : Cases) {
    // Clears the number left by the case before, so that an evaluation that wrote nothing could
    // not pass with it.
    IfrValueSetNumber(&V, kU64, 0);
    EXPECT_EQ(Run(Case.Offset, &V), Case.Status) << Case.Name;
    if (Case.Status == EFI_SUCCESS) {
      EXPECT_EQ(IfrValueGetNumber(&V), Case.Number) << Case.Name;
    }
  }

  // An unlisted root page counts as a root wherever it was placed.
  PageOfForm(3)->Flags |= PAGE_FLAG_UNLISTED_ROOT;
  // With form 3 counted as a root, driver A has two candidates, and the reference is ambiguous
  // just as it is for driver B.
  EXPECT_EQ(Run(At[0], &V), EFI_NOT_FOUND);
}

// Tests on compiled VFR instead of hand-made bytes, so that questions carry real variable offsets
// and widths.
class QuestionValueTest : public LogicTest {};

TEST_F(QuestionValueTest, QuestionsReadTheCacheAtTheirOffset) {
  AddTestForms(R"(
  form formid = 1, title = 1;
    oneof varid = LogicVars.B, questionid = 0x10, prompt = 2, help = 3,
      option text = 4, value = 0, flags = DEFAULT;
      option text = 5, value = 7;
    endoneof;
    numeric varid = LogicVars.W, questionid = 0x11, prompt = 2, help = 3,
      minimum = 0, maximum = 60000, step = 1,
    endnumeric;
  endform;
  form formid = 2, title = 1;
    text help = 3, text = 2;
  endform;
)");
  LoadTables();
  // The offsets are those of the LOGIC struct: B is byte 1, and W is bytes 2 and 3 with the low
  // byte first, so 0x34 and 0x12 read back as 0x1234.
  SetByte(1, 7);
  SetByte(2, 0x34);
  SetByte(3, 0x12);
  UINTN Page1 = PageOfForm(1)->PageIndex, Page2 = PageOfForm(2)->PageIndex;
  IFR_VALUE V;
  IfrValueSetNumber(&V, kU64, 0);
  ASSERT_EQ(QuestionValueGet(0x10, Page1, &V), EFI_SUCCESS);
  EXPECT_EQ(IfrValueGetNumber(&V), 7u);
  // The type set before the call is an input: the one-byte question fills in the number 7 and
  // leaves UINT64 as it was.
  EXPECT_EQ(V.Type, kU64) << "the value keeps its type";
  // Another page of the same package list finds it too.
  ASSERT_EQ(QuestionValueGet(0x11, Page2, &V), EFI_SUCCESS);
  EXPECT_EQ(IfrValueGetNumber(&V), 0x1234u);
  // No such question: untouched.
  IfrValueSetNumber(&V, kU8, 99);
  ASSERT_EQ(QuestionValueGet(0x55, Page1, &V), EFI_SUCCESS);
  EXPECT_EQ(IfrValueGetNumber(&V), 99u);
  // The main page has no package list.
  EXPECT_EQ(QuestionValueGet(0x10, 0, &V), EFI_NOT_FOUND);
  // Writing takes the storage width only.
  IfrValueSetNumber(&V, kU64, 0xABCD);
  ASSERT_EQ(QuestionValueSet(0x10, Page1, &V), EFI_SUCCESS);
  // B is one byte wide, so 0xCD is stored and 0xAB dropped. Byte 2 belongs to W and must still
  // hold 0x34; a two-byte write would have put 0xAB there.
  EXPECT_EQ(Cached(kLogicVar)[1], 0xCD);
  EXPECT_EQ(Cached(kLogicVar)[2], 0x34);
}

TEST_F(QuestionValueTest, QuestionReferenceOperators) {
  // Each case is the SUPPRESS_IF of checkbox 1..N; A = B = 3, W = 0x1234.
  struct Row {
    // The expression is VFR source placed behind suppressif. A true expression hides the checkbox,
    // so CONDITION_HIDDEN stands for true and CONDITION_SHOWN for false or failed.
    const char *Expression;
    UINT8 Code;
  } Rows[] = {
      {"ideqid LogicVars.A == LogicVars.B", CONDITION_HIDDEN},
      {"ideqid LogicVars.A == LogicVars.W", CONDITION_SHOWN},
      {"ideqvallist LogicVars.W == 1 0x1234", CONDITION_HIDDEN},
      {"ideqvallist LogicVars.W == 1 2", CONDITION_SHOWN},
      {"questionref(LogicVars.W) == 0x1234", CONDITION_HIDDEN},
      {"questionref2(0x31) == 3", CONDITION_HIDDEN},
      {"questionref2(0x10000) == 3", CONDITION_SHOWN}, // not a question id: fails, counts false
      {"questionref2(0x77) == 0", CONDITION_HIDDEN},   // no such question: UINT64 0
  };
  std::string Body = R"(
  form formid = 1, title = 1;
    numeric varid = LogicVars.B, questionid = 0x31, prompt = 2, help = 3,
      minimum = 0, maximum = 255, step = 1,
    endnumeric;
    numeric varid = LogicVars.W, questionid = 0x32, prompt = 2, help = 3,
      minimum = 0, maximum = 60000, step = 1,
    endnumeric;
)";
  for (size_t I = 0; I < sizeof(Rows) / sizeof(Rows[0]); I++) {
    // The question id is the row index plus one, which is how the loop below finds the checkbox
    // again. The checkboxes can share the Flag field because what is tested is their conditions,
    // not their values.
    Body += "suppressif " + std::string(Rows[I].Expression) +
            ";\ncheckbox varid = LogicVars.Flag, questionid = " + std::to_string(I + 1) +
            ", prompt = 2, help = 3, endcheckbox;\nendif;\n";
  }
  AddTestForms(Body + "endform;\n");
  LoadTables();
  // Values are set after the tables are loaded, since they go straight into the cache. A and B
  // both become 3 and W becomes 0x1234, so the first row is equal and the second is not.
  SetByte(0, 3);
  SetByte(1, 3);
  SetByte(2, 0x34);
  SetByte(3, 0x12);
  for (size_t I = 0; I < sizeof(Rows) / sizeof(Rows[0]); I++) {
    CONTROL_INFO *C = Question(1, (uint16_t)(I + 1));
    ASSERT_NE(C, nullptr);
    // The control's condition address is that of its SUPPRESS_IF, recorded by the fixture, so this
    // runs the whole path from nest opcode to display code.
    EXPECT_EQ(ControlEvalConditions(C), Rows[I].Code) << Rows[I].Expression;
  }
}

TEST_F(QuestionValueTest, OperandScopesGetSetMapAndThis) {
  AddTestForms(R"(
  form formid = 1, title = 1;
    numeric varid = LogicVars.A, questionid = 0x20, prompt = 2, help = 3,
      minimum = 0, maximum = 255, step = 1,
      read get(LogicVars.B) + 1;
      write set(LogicVars.D, pushthis * 2);
    endnumeric;
  endform;
)");
  LoadTables();
  CONTROL_INFO *Q = Question(1, 0x20);
  ASSERT_NE(Q, nullptr);
  SetByte(0, 21);
  SetByte(1, 4);
  // Opcode points into the fixture's copy of the package, so the question's nested opcodes can be
  // walked from it, up to the end of that same copy.
  const uint8_t *Op = reinterpret_cast<const uint8_t *>((uintptr_t)Q->Opcode);
  const uint8_t *End = Packages.back().data() + Packages.back().size();
  const uint8_t *Read = nullptr, *Write = nullptr;
  // Starts after the question's header and steps over whole scopes, so the ENDs inside READ and
  // WRITE are skipped and the first END met is the question's own.
  for (const uint8_t *W = Op + OpLen(Op); W < End && W[0] != EFI_IFR_END_OP;
       W += ScopeBytes(W, End)) {
    Read = W[0] == EFI_IFR_READ_OP ? W : Read;
    Write = W[0] == EFI_IFR_WRITE_OP ? W : Write;
  }
  ASSERT_NE(Read, nullptr);
  ASSERT_NE(Write, nullptr);
  IFR_VALUE V{};
  // READ computes B + 1, so 4 gives 5. The question's stored value of 21 plays no part.
  ASSERT_EQ(ExprEvaluateOperand(Read, Q, &V), EFI_SUCCESS);
  EXPECT_EQ(IfrValueGetNumber(&V), 5u);
  // PUSHTHIS takes the value of the question passed in, A = 21, and doubling gives 42. The test
  // expects it both as the result and in the cache at offset 4, the low byte of D.
  ASSERT_EQ(ExprEvaluateOperand(Write, Q, &V), EFI_SUCCESS);
  EXPECT_EQ(IfrValueGetNumber(&V), 42u);
  EXPECT_EQ(Cached(kLogicVar)[4], 42) << "SET wrote LogicVars.D";
}

TEST_F(QuestionValueTest, MapPicksTheResultOfTheFirstEqualMatch) {
  // READ { UINT8 2  MAP { 1 10  2 20  2 30 } } END, and a value no pair matches.
  auto MapRead = [](uint8_t Value) {
    // READ and MAP each open a scope, hence the two ENDs. The value to look up is pushed before
    // MAP, whose scope holds pairs of a match value and its result. One such block is 29 bytes
    // long.
    return Bytes{EFI_IFR_READ_OP, 0x82} + U8(Value) + Bytes{EFI_IFR_MAP_OP, 0x82} + U8(1) + U8(10) +
           U8(2) + U8(20) + U8(2) + U8(30) + End() + End();
  };
  Bytes Body =
      MapRead(2) + MapRead(9) + Bytes{EFI_IFR_READ_OP, 0x82} + Op(EFI_IFR_UNDEFINED_OP) + End();
  // Install is not used because it would wrap the bytes in VALUE, while ExprEvaluateOperand is
  // handed the READ opcode itself.
  AddForms(RawPackage(Body), sim::PlatformSetupHiiHandle(), {});
  LoadTables();
  // The control supplies package list and page. It needs no condition address, since the operand
  // is passed by pointer.
  CONTROL_INFO C{};
  C.HiiHandle = (uint64_t)(uintptr_t)sim::PlatformSetupHiiHandle();
  C.PageIndex = PageOfForm(1)->PageIndex;
  const uint8_t *First = Packages.back().data() + kBodyOffset;
  IFR_VALUE V{};
  ASSERT_EQ(ExprEvaluateOperand(First, &C, &V), EFI_SUCCESS);
  // Two pairs match 2; the first of them gives 20, and the later 30 must not replace it.
  EXPECT_EQ(IfrValueGetNumber(&V), 20u);
  // Both MapRead blocks have the same size because the value is always a UINT8, so one size serves
  // to reach the second block and twice that size the third.
  ASSERT_EQ(ExprEvaluateOperand(First + MapRead(2).size(), &C, &V), EFI_SUCCESS);
  EXPECT_EQ(IfrValueGetNumber(&V), 2u) << "the last match value evaluated";
  ASSERT_EQ(ExprEvaluateOperand(First + 2 * MapRead(2).size(), &C, &V), EFI_SUCCESS);
  // The full evaluator reports type OTHER for UNDEFINED, whereas the single-operand one is
  // expected to report type UNDEFINED.
  EXPECT_EQ(V.Type, EFI_IFR_TYPE_UNDEFINED);
}

} // namespace
} // namespace engine_test
