/** @file
  IFR expressions: infix VFR in, postfix opcodes out. Operands are emitted
  in the order they are written; the operator follows them.
**/
#include "tools/vfrc/VfrParser.h"

namespace vfrc {

namespace {

// Turns VFR expressions into IFR stack code by recursive descent, appending bytes to mOut while
// tokens are read, with no tree in between. ParseExpression enters a chain of precedence levels
// that runs down through ParseUnary to ParseAtom; parentheses and call arguments come back in
// through ParseExpression. A binary level writes its operator once both operands are out.
// References to questions are written as zero placeholders noted by QuestionRef, because the
// question may stand later in the source, and Run resolves them at the end.
constexpr int kMaxExprDepth = 100;

struct BinaryOp {
  const char *Text;
  uint8_t OpCode;
};

// A function whose arguments are all expressions and whose opcode is a bare two-byte header, so
// ParseCall can handle it from the table alone.
struct Call {
  uint8_t OpCode;
  int Args;
};

const std::map<std::string, Call> kCalls = {
    {"catenate", {EFI_IFR_CATENATE_OP, 2}},
    {"match", {EFI_IFR_MATCH_OP, 2}},
    {"mid", {EFI_IFR_MID_OP, 3}},
    {"token", {EFI_IFR_TOKEN_OP, 3}},
    {"tolower", {EFI_IFR_TO_LOWER_OP, 1}},
    {"toupper", {EFI_IFR_TO_UPPER_OP, 1}},
    {"length", {EFI_IFR_LENGTH_OP, 1}},
    {"touint", {EFI_IFR_TO_UINT_OP, 1}},
    {"toboolean", {EFI_IFR_TO_BOOLEAN_OP, 1}},
    {"questionref2", {EFI_IFR_QUESTION_REF2_OP, 1}},
    {"stringref2", {EFI_IFR_STRING_REF2_OP, 1}},
};

// Words that stand for a whole operand; ParseAtom looks here before it tries the ideq forms and
// the calls.
const std::map<std::string, uint8_t> kNullary = {
    {"TRUE", EFI_IFR_TRUE_OP},       {"FALSE", EFI_IFR_FALSE_OP},
    {"ONE", EFI_IFR_ONE_OP},         {"ONES", EFI_IFR_ONES_OP},
    {"ZERO", EFI_IFR_ZERO_OP},       {"UNDEFINED", EFI_IFR_UNDEFINED_OP},
    {"VERSION", EFI_IFR_VERSION_OP}, {"pushthis", EFI_IFR_THIS_OP},
    {"dup", EFI_IFR_DUP_OP},
};

// Serves ParseIdEq alone; the infix comparisons carry their opcodes in the level definitions
// further down.
const std::map<std::string, uint8_t> kCompare = {
    {"==", EFI_IFR_EQUAL_OP},      {"!=", EFI_IFR_NOT_EQUAL_OP},   {"<", EFI_IFR_LESS_THAN_OP},
    {"<=", EFI_IFR_LESS_EQUAL_OP}, {">", EFI_IFR_GREATER_THAN_OP}, {">=", EFI_IFR_GREATER_EQUAL_OP},
};

} // namespace

// Picks the smallest of four opcodes that holds the value: 255 takes UINT8, while 300 takes UINT16
// and ends in the bytes 2C 01. The length byte comes from the opcode's struct, so the payload
// written has to match that struct.
void VfrParser::EmitConstant(uint64_t V) {
  if (V <= 0xFF) {
    U8(EFI_IFR_UINT8_OP);
    U8(sizeof(EFI_IFR_UINT8));
    U8(V);
  } else if (V <= 0xFFFF) {
    U8(EFI_IFR_UINT16_OP);
    U8(sizeof(EFI_IFR_UINT16));
    U16(V);
  } else if (V <= 0xFFFFFFFF) {
    U8(EFI_IFR_UINT32_OP);
    U8(sizeof(EFI_IFR_UINT32));
    U32(V);
  } else {
    U8(EFI_IFR_UINT64_OP);
    U8(sizeof(EFI_IFR_UINT64));
    U64(V);
  }
}

void VfrParser::ParseExpression() {
  // Counts entries nested through parentheses and call arguments. Level 100 is still accepted and
  // the next one fails; the count need not be undone then, since Fail throws.
  if (++mExprDepth > kMaxExprDepth) {
    Fail(Peek(), "expression nested too deeply");
  }
  ParseOr();
  mExprDepth--;
}

// One level of left-associative binary operators.
#define ORN_BINARY_LEVEL(Name, Sub, ...)                                                           \
  void VfrParser::Name() {                                                                         \
    static const BinaryOp kOps[] = {__VA_ARGS__};                                                  \
    Sub();                                                                                         \
    for (;;) {                                                                                     \
      const BinaryOp *Match = nullptr;                                                             \
      const Token &T = Peek();                                                                     \
      for (const BinaryOp &Op : kOps) {                                                            \
        if ((T.Kind == TokKind::Punct || T.Kind == TokKind::Ident) && T.Text == Op.Text) {         \
          Match = &Op;                                                                             \
        }                                                                                          \
      }                                                                                            \
      if (!Match) {                                                                                \
        return;                                                                                    \
      }                                                                                            \
      Next();                                                                                      \
      Sub();                                                                                       \
      U8(Match->OpCode);                                                                           \
      U8(2);                                                                                       \
    }                                                                                              \
  }

// The chain runs from the loosest operator to the tightest, each level naming the next as its
// operand parser. For 1 + 2 * 3, ParseAdditive emits 1, has ParseMultiplicative emit 2, 3 and
// MULTIPLY, and then writes ADD. 8 - 2 - 1 loops within one level and gives 8, 2, SUBTRACT, 1,
// SUBTRACT. As in C, & and | bind looser than ==.
ORN_BINARY_LEVEL(ParseOr, ParseAnd, {"OR", EFI_IFR_OR_OP})
ORN_BINARY_LEVEL(ParseAnd, ParseBitOr, {"AND", EFI_IFR_AND_OP})
ORN_BINARY_LEVEL(ParseBitOr, ParseBitAnd, {"|", EFI_IFR_BITWISE_OR_OP})
ORN_BINARY_LEVEL(ParseBitAnd, ParseEquality, {"&", EFI_IFR_BITWISE_AND_OP})
ORN_BINARY_LEVEL(ParseEquality, ParseRelational, {"==", EFI_IFR_EQUAL_OP},
                 {"!=", EFI_IFR_NOT_EQUAL_OP})
ORN_BINARY_LEVEL(ParseRelational, ParseShift, {"<", EFI_IFR_LESS_THAN_OP},
                 {"<=", EFI_IFR_LESS_EQUAL_OP}, {">", EFI_IFR_GREATER_THAN_OP},
                 {">=", EFI_IFR_GREATER_EQUAL_OP})
ORN_BINARY_LEVEL(ParseShift, ParseAdditive, {"<<", EFI_IFR_SHIFT_LEFT_OP},
                 {">>", EFI_IFR_SHIFT_RIGHT_OP})
ORN_BINARY_LEVEL(ParseAdditive, ParseMultiplicative, {"+", EFI_IFR_ADD_OP},
                 {"-", EFI_IFR_SUBTRACT_OP})
ORN_BINARY_LEVEL(ParseMultiplicative, ParseUnary, {"*", EFI_IFR_MULTIPLY_OP},
                 {"/", EFI_IFR_DIVIDE_OP}, {"%", EFI_IFR_MODULO_OP})
#undef ORN_BINARY_LEVEL

void VfrParser::ParseUnary() {
  // Recursing here and not into a binary level makes the prefix bind tighter than the binary
  // operators: NOT TRUE == FALSE emits TRUE, NOT, FALSE, EQUAL.
  if (AcceptWord("NOT")) {
    ParseUnary();
    U8(EFI_IFR_NOT_OP);
    U8(2);
  } else if (AcceptPunct("~")) {
    ParseUnary();
    U8(EFI_IFR_BITWISE_NOT_OP);
    U8(2);
  } else {
    ParseAtom();
  }
}

void VfrParser::ParseAtom() {
  Token T = Peek();
  if (AcceptPunct("(")) {
    // Parentheses only steer the parse and leave no bytes of their own.
    ParseExpression();
    ExpectPunct(")");
    return;
  }
  if (T.Kind == TokKind::Number) {
    Next();
    EmitConstant(T.Value);
    return;
  }
  if (T.Kind != TokKind::Ident) {
    Fail(T, "expected an expression but found " + Describe(T));
  }
  auto Nullary = kNullary.find(T.Text);
  if (Nullary != kNullary.end()) {
    Next();
    U8(Nullary->second);
    U8(2);
    return;
  }
  if (T.Text == "ideqval" || T.Text == "ideqid" || T.Text == "ideqvallist") {
    ParseIdEq(Next());
    return;
  }
  ParseCall(T);
}

// Parses an ideq form after its keyword: a question, a comparison sign and the right side.
// Equality has compact opcodes that hold the question id themselves; for another sign the operands
// are pushed one by one and a plain comparison opcode follows. Kw supplies the position if an
// opcode grows too long.
void VfrParser::ParseIdEq(const Token &Kw) {
  Token First = Peek();
  std::vector<Token> Left = ParsePathTokens();
  Token OpTok = Next();
  auto Compare = kCompare.find(OpTok.Text);
  // The kind is tested as well as the text, since a string token could hold the same characters.
  if (OpTok.Kind != TokKind::Punct || Compare == kCompare.end()) {
    Fail(OpTok, "expected a comparison but found " + Describe(OpTok));
  }
  bool Equal = OpTok.Text == "==";
  if (Kw.Text == "ideqvallist") {
    if (!Equal) {
      Fail(OpTok, "ideqvallist compares with '=='");
    }
    size_t Pos = Open(EFI_IFR_EQ_ID_VAL_LIST_OP);
    QuestionRef(Left, First);
    // The count stands before the values but is known only after them, so two zero bytes keep its
    // place.
    size_t CountPos = mOut.size();
    U16(0);
    uint16_t Count = 0;
    // Values follow one another without commas; the first token that is not a number ends the
    // list.
    while (Peek().Kind == TokKind::Number) {
      Token V = Next();
      if (V.Value > 0xFFFF) {
        Fail(V, "ideqvallist values are 16-bit");
      }
      U16(V.Value);
      Count++;
    }
    if (Count == 0) {
      Fail(Peek(), "ideqvallist needs at least one value");
    }
    // Low byte first. Header, question id and count take 6 bytes, so the 127 bytes that Close
    // allows leave room for 60 values.
    mOut[CountPos] = (uint8_t)Count;
    mOut[CountPos + 1] = (uint8_t)(Count >> 8);
    Close(Pos, Kw);
    return;
  }
  if (Kw.Text == "ideqid") {
    Token Second = Peek();
    std::vector<Token> Right = ParsePathTokens();
    if (Equal) {
      size_t Pos = Open(EFI_IFR_EQ_ID_ID_OP);
      QuestionRef(Left, First);
      QuestionRef(Right, Second);
      Close(Pos, Kw);
      return;
    }
    // Both ids are pushed in written order, which the ordered comparisons depend on: ideqid A < B
    // gives REF1 A, REF1 B, LESS_THAN.
    for (auto *Side : {&Left, &Right}) {
      size_t Pos = Open(EFI_IFR_QUESTION_REF1_OP);
      QuestionRef(*Side, Side == &Left ? First : Second);
      Close(Pos, Kw);
    }
    U8(Compare->second);
    U8(2);
    return;
  }
  Token V = Next();
  if (V.Kind != TokKind::Number) {
    Fail(V, "expected a number but found " + Describe(V));
  }
  if (Equal) {
    // EQ_ID_VAL stores its value in 16 bits. The other signs have no such limit, because
    // EmitConstant widens as needed.
    if (V.Value > 0xFFFF) {
      Fail(V, "ideqval compares with a 16-bit value");
    }
    size_t Pos = Open(EFI_IFR_EQ_ID_VAL_OP);
    QuestionRef(Left, First);
    U16(V.Value);
    Close(Pos, Kw);
    return;
  }
  // The other comparisons have no opcode of their own.
  size_t Pos = Open(EFI_IFR_QUESTION_REF1_OP);
  // For example, ideqval Q >= 5 becomes REF1 Q, UINT8 5, GREATER_EQUAL.
  QuestionRef(Left, First);
  Close(Pos, Kw);
  EmitConstant(V.Value);
  U8(Compare->second);
  U8(2);
}

// Handles the words that take arguments in parentheses. Expression arguments are emitted as they
// are parsed and so precede the opcode; ids, GUIDs and formats are constants inside the opcode,
// read first and written after its header.
void VfrParser::ParseCall(const Token &Kw) {
  Next();
  const std::string &W = Kw.Text;
  auto Args = [&](int N) {
    for (int I = 0; I < N; I++) {
      if (I > 0) {
        ExpectPunct(",");
      }
      ParseExpression();
    }
  };
  // Reads "Key = value" together with the comma after it, so the caller goes straight on to the
  // first expression. A number up to 0xFF is taken as it stands, even when Names does not list it.
  auto Format = [&](const char *Key, const std::map<std::string, uint8_t> &Names) -> uint8_t {
    ExpectWord(Key);
    ExpectPunct("=");
    Token F = Next();
    uint64_t V = 0;
    if (F.Kind == TokKind::Number && F.Value <= 0xFF) {
      V = F.Value;
    } else if (F.Kind == TokKind::Ident && Names.count(F.Text)) {
      V = Names.at(F.Text);
    } else {
      Fail(F, std::string("unknown ") + Key + " " + Describe(F));
    }
    ExpectPunct(",");
    return (uint8_t)V;
  };
  auto Call = kCalls.find(W);
  if (Call != kCalls.end()) {
    ExpectPunct("(");
    Args(Call->second.Args);
    ExpectPunct(")");
    U8(Call->second.OpCode);
    U8(2);
  } else if (W == "questionref" || W == "get" || W == "set") {
    ExpectPunct("(");
    Token At = Peek();
    std::vector<Token> Path = ParsePathTokens();
    // questionref names a question by id and needs a fixup; get and set address the storage itself
    // and can be encoded at once.
    if (W == "questionref") {
      ExpectPunct(")");
      size_t Pos = Open(EFI_IFR_QUESTION_REF1_OP);
      QuestionRef(Path, At);
      Close(Pos, Kw);
      return;
    }
    VarRef Ref = ResolvePathTokens(Path);
    if (W == "set") {
      ExpectPunct(",");
      ParseExpression();
    }
    ExpectPunct(")");
    // Opened only now, when the value of a set is already in mOut. Opening earlier would put those
    // bytes inside the opcode and count them in its length.
    size_t Pos = Open(W == "get" ? EFI_IFR_GET_OP : EFI_IFR_SET_OP);
    U16(Ref.Store->Id);
    U16(Ref.Info);
    U8(Ref.Store->Kind == StoreKind::Buffer      ? EFI_HII_VARSTORE_BUFFER
       : Ref.Store->Kind == StoreKind::NameValue ? EFI_HII_VARSTORE_NAME_VALUE
                                                 : EFI_HII_VARSTORE_EFI_VARIABLE_BUFFER);
    Close(Pos, Kw);
  } else if (W == "stringref") {
    ExpectPunct("(");
    uint16_t Id = ParseStringId();
    ExpectPunct(")");
    size_t Pos = Open(EFI_IFR_STRING_REF1_OP);
    U16(Id);
    Close(Pos, Kw);
  } else if (W == "cond") {
    // CONDITIONAL yields its right operand when the condition holds, so the
    // "then" value is emitted last.
    ExpectPunct("(");
    ParseExpression();
    ExpectPunct("?");
    // Marks where the "then" bytes begin, so that they can be cut out and appended after the
    // "else" bytes. For cond(C ? 1 : 2) the output is C, 2, 1, CONDITIONAL.
    size_t ThenStart = mOut.size();
    ParseExpression();
    std::vector<uint8_t> Then(mOut.begin() + (long)ThenStart, mOut.end());
    mOut.resize(ThenStart);
    ExpectPunct(":");
    ParseExpression();
    ExpectPunct(")");
    for (Fixup &F : mFixups) {
      if (F.Pos >= ThenStart && F.Pos < ThenStart + Then.size()) {
        F.Pos += mOut.size() - ThenStart;
      }
    }
    mOut.insert(mOut.end(), Then.begin(), Then.end());
    U8(EFI_IFR_CONDITIONAL_OP);
    U8(2);
  } else if (W == "tostring") {
    ExpectPunct("(");
    // The format is optional and 0 without it. No names are passed, so a written format has to be
    // a number.
    uint8_t F = IsWord("format") ? Format("format", {}) : 0;
    ParseExpression();
    ExpectPunct(")");
    U8(EFI_IFR_TO_STRING_OP);
    // Two header bytes and the format byte.
    U8(3);
    U8(F);
  } else if (W == "find" || W == "span") {
    ExpectPunct("(");
    uint8_t F = W == "find"
                    ? Format("format", {{"SENSITIVE", EFI_IFR_FF_CASE_SENSITIVE},
                                        {"INSENSITIVE", EFI_IFR_FF_CASE_INSENSITIVE}})
                    : Format("flags", {{"FIRST_MATCHING", EFI_IFR_FLAGS_FIRST_MATCHING},
                                       {"FIRST_NON_MATCHING", EFI_IFR_FLAGS_FIRST_NON_MATCHING}});
    Args(3);
    ExpectPunct(")");
    U8(W == "find" ? EFI_IFR_FIND_OP : EFI_IFR_SPAN_OP);
    U8(3);
    U8(F);
  } else if (W == "security") {
    ExpectPunct("(");
    EFI_GUID G = ParseGuid();
    ExpectPunct(")");
    size_t Pos = Open(EFI_IFR_SECURITY_OP);
    GuidBytes(G);
    Close(Pos, Kw);
  } else if (W == "match2") {
    // Only these two arguments go on the stack; the GUID is read afterwards and stored in the
    // opcode.
    ExpectPunct("(");
    Args(2);
    ExpectPunct(",");
    EFI_GUID G = ParseGuid();
    ExpectPunct(")");
    size_t Pos = Open(EFI_IFR_MATCH2_OP);
    GuidBytes(G);
    Close(Pos, Kw);
  } else {
    // ParseAtom sends identifiers here that it does not know itself, so a misspelled constant is
    // reported here too.
    Fail(Kw, "expected an expression but found " + Describe(Kw));
  }
}

} // namespace vfrc
