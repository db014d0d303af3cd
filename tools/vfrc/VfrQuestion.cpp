/** @file
  Questions of the form compiler: their storage, widths, flags and the
  options, defaults and checks of their scopes.
**/
#include "tools/vfrc/VfrParser.h"

namespace vfrc {

namespace {

// What ParseQuestion must know before it reads any attribute: the opcode to open, the word that
// ends the item loop, and whether a missing varid is an error. Date, time and action may go
// without storage; their header then carries store id 0.
struct QuestionKind {
  uint8_t OpCode;
  const char *End;
  bool NeedsStore;
};

const std::map<std::string, QuestionKind> kQuestions = {
    {"checkbox", {EFI_IFR_CHECKBOX_OP, "endcheckbox", true}},
    {"oneof", {EFI_IFR_ONE_OF_OP, "endoneof", true}},
    {"numeric", {EFI_IFR_NUMERIC_OP, "endnumeric", true}},
    {"string", {EFI_IFR_STRING_OP, "endstring", true}},
    {"password", {EFI_IFR_PASSWORD_OP, "endpassword", true}},
    {"date", {EFI_IFR_DATE_OP, "enddate", false}},
    {"time", {EFI_IFR_TIME_OP, "endtime", false}},
    {"orderedlist", {EFI_IFR_ORDERED_LIST_OP, "endlist", true}},
    {"action", {EFI_IFR_ACTION_OP, "endaction", false}},
};

// ParseQuestionFlags tries these names before the opcode-specific ones. They go into the question
// flags byte that every question header has, not into the opcode's own flags byte.
const std::map<std::string, uint8_t> kQuestionFlagNames = {
    {"READ_ONLY", EFI_IFR_FLAG_READ_ONLY},
    {"INTERACTIVE", EFI_IFR_FLAG_CALLBACK},
    {"RESET_REQUIRED", EFI_IFR_FLAG_RESET_REQUIRED},
    {"REST_STYLE", EFI_IFR_FLAG_REST_STYLE},
    {"RECONNECT_REQUIRED", EFI_IFR_FLAG_RECONNECT_REQUIRED},
    {"OPTIONS_ONLY", EFI_IFR_FLAG_OPTIONS_ONLY},
};

/// Opcode-specific flag names; the display and storage groups are told
/// apart so a default applies only when the source names none of the group.
const std::map<std::string, uint8_t> &SpecificFlags(uint8_t OpCode) {
  static const std::map<std::string, uint8_t> kCheckbox = {
      {"CHECKBOX_DEFAULT", EFI_IFR_CHECKBOX_DEFAULT},
      {"CHECKBOX_DEFAULT_MFG", EFI_IFR_CHECKBOX_DEFAULT_MFG}};
  static const std::map<std::string, uint8_t> kNumeric = {
      {"DISPLAY_INT_DEC", EFI_IFR_DISPLAY_INT_DEC},
      {"DISPLAY_UINT_DEC", EFI_IFR_DISPLAY_UINT_DEC},
      {"DISPLAY_UINT_HEX", EFI_IFR_DISPLAY_UINT_HEX}};
  static const std::map<std::string, uint8_t> kString = {{"MULTI_LINE", EFI_IFR_STRING_MULTI_LINE}};
  static const std::map<std::string, uint8_t> kList = {{"UNIQUE", EFI_IFR_UNIQUE_SET},
                                                       {"NOEMPTY", EFI_IFR_NO_EMPTY_SET}};
  static const std::map<std::string, uint8_t> kDate = {
      {"YEAR_SUPPRESS", EFI_QF_DATE_YEAR_SUPPRESS}, {"MONTH_SUPPRESS", EFI_QF_DATE_MONTH_SUPPRESS},
      {"DAY_SUPPRESS", EFI_QF_DATE_DAY_SUPPRESS},   {"STORAGE_NORMAL", QF_DATE_STORAGE_NORMAL},
      {"STORAGE_TIME", QF_DATE_STORAGE_TIME},       {"STORAGE_WAKEUP", QF_DATE_STORAGE_WAKEUP}};
  static const std::map<std::string, uint8_t> kTime = {
      {"HOUR_SUPPRESS", EFI_QF_TIME_HOUR_SUPPRESS},
      {"MINUTE_SUPPRESS", EFI_QF_TIME_MINUTE_SUPPRESS},
      {"SECOND_SUPPRESS", EFI_QF_TIME_SECOND_SUPPRESS},
      {"STORAGE_NORMAL", QF_TIME_STORAGE_NORMAL},
      {"STORAGE_TIME", QF_TIME_STORAGE_TIME},
      {"STORAGE_WAKEUP", QF_TIME_STORAGE_WAKEUP}};
  // Password and action have no names of their own, so a named flag outside the common table is an
  // unknown flag for them.
  static const std::map<std::string, uint8_t> kNone;
  switch (OpCode) {
  case EFI_IFR_CHECKBOX_OP:
    return kCheckbox;
  case EFI_IFR_ONE_OF_OP:
  case EFI_IFR_NUMERIC_OP:
    return kNumeric;
  case EFI_IFR_STRING_OP:
    return kString;
  case EFI_IFR_ORDERED_LIST_OP:
    return kList;
  case EFI_IFR_DATE_OP:
    return kDate;
  case EFI_IFR_TIME_OP:
    return kTime;
  default:
    return kNone;
  }
}

// Largest unsigned value of Size bytes: 0xFF for 1, 0xFFFF for 2. Size 8 is answered separately
// because shifting a 64-bit value by 64 is undefined in C++.
uint64_t MaxOfSize(uint32_t Size) {
  return Size >= 8 ? UINT64_MAX : ((uint64_t)1 << (Size * 8)) - 1;
}

/// True when V fits Size bytes as an unsigned or a (negative) signed value.
bool Fits(uint64_t V, uint32_t Size) {
  // Numbers arrive as 64-bit patterns, so a negative one has its high bits set and fails this
  // first test. For one byte, 255 passes here, -128 passes through the signed test below, and 256
  // and -129 fail both.
  if (V <= MaxOfSize(Size)) {
    return true;
  }
  int64_t S = (int64_t)V;
  return Size < 8 && S < 0 && S >= -((int64_t)1 << (Size * 8 - 1));
}

// The value type byte written with options and defaults. Only 1, 2, 4 and 8 make sense here: any
// other size would come out as the 64-bit type, so SizeQuestion rejects such sizes before it calls
// this.
uint8_t NumericType(uint32_t Size) {
  switch (Size) {
  case 1:
    return EFI_IFR_TYPE_NUM_SIZE_8;
  case 2:
    return EFI_IFR_TYPE_NUM_SIZE_16;
  case 4:
    return EFI_IFR_TYPE_NUM_SIZE_32;
  default:
    return EFI_IFR_TYPE_NUM_SIZE_64;
  }
}

// The width bits of a oneof or numeric flags byte, a separate encoding from the type byte of
// NumericType. Both must come from the same size, or a reader would step over the wrong number of
// value bytes.
uint8_t SizeCode(uint32_t Size) {
  switch (Size) {
  case 1:
    return EFI_IFR_NUMERIC_SIZE_1;
  case 2:
    return EFI_IFR_NUMERIC_SIZE_2;
  case 4:
    return EFI_IFR_NUMERIC_SIZE_4;
  default:
    return EFI_IFR_NUMERIC_SIZE_8;
  }
}

/// Range order of a numeric question: signed when it is shown as signed.
bool Less(const QuestionCtx &Q, uint64_t A, uint64_t B) {
  // HasDisplay is tested as well because EFI_IFR_DISPLAY_INT_DEC is zero: the masked bits alone
  // cannot tell a question that asked for signed display from one that named no display flag.
  if ((Q.Specific & EFI_IFR_DISPLAY) != EFI_IFR_DISPLAY_INT_DEC || !Q.HasDisplay) {
    return A < B;
  }
  // Moves the value's top bit up to bit 63 and back, which sign-extends it. With a 1-byte value
  // the shift is 56, so 0xFF and a 64-bit -1 both compare as -1. ValueSize must already be 1 to 8,
  // since 0 would shift by 64.
  unsigned Shift = 64 - 8 * Q.ValueSize;
  return (int64_t)(A << Shift) >> Shift < (int64_t)(B << Shift) >> Shift;
}

/// The storage path as written ("Setup.Order[2]").
std::string PathText(const Attr &A) {
  std::string S;
  for (const Token &T : A.Items) {
    if (T.Kind == TokKind::Number) {
      S += "[" + std::to_string(T.Value) + "]";
    } else {
      S += (S.empty() ? "" : ".") + T.Text;
    }
  }
  return S;
}

} // namespace

bool IsQuestionKeyword(const std::string &Word) {
  return kQuestions.count(Word) != 0;
}

const std::map<std::string, uint8_t> &QuestionFlagNames() {
  return kQuestionFlagNames;
}

// Checks one constant default against the question and emits it as a DEFAULT opcode: store id,
// value type, then the value at the question's width. It relies on SizeQuestion having set
// ValueSize, ValueType and the range.
void VfrParser::EmitDefault(QuestionCtx &Q, const Attr &Value, uint16_t Store) {
  // Each case below sets both or ends in Fail, which does not return, so neither is read unset.
  uint8_t Type;
  uint32_t Size;
  switch (Q.OpCode) {
  case EFI_IFR_CHECKBOX_OP:
    if (Value.IsString || Value.Number > 1) {
      Fail(Value.At, "a checkbox default is 0 or 1");
    }
    Type = EFI_IFR_TYPE_BOOLEAN;
    Size = 1;
    break;
  case EFI_IFR_ONE_OF_OP:
  case EFI_IFR_NUMERIC_OP:
    if (Value.IsString || !Fits(Value.Number, Q.ValueSize)) {
      Fail(Value.At,
           "default does not fit the question's " + std::to_string(Q.ValueSize) + "-byte value");
    }
    // Only numeric questions set HasRange, so a oneof default is checked for width alone. In an
    // unsigned 1-byte question with range 0..255, a default of -1 passes Fits but is refused here,
    // as its 64-bit pattern is above 255.
    if (Q.HasRange && (Less(Q, Value.Number, Q.Min) || Less(Q, Q.Max, Value.Number))) {
      Fail(Value.At, "default " + HexText(Value.Number) + " is outside " + HexText(Q.Min) + ".." +
                         HexText(Q.Max));
    }
    Type = Q.ValueType;
    Size = Q.ValueSize;
    break;
  case EFI_IFR_STRING_OP:
  case EFI_IFR_PASSWORD_OP:
    if (!Value.IsString) {
      Fail(Value.At, "a string default is STRING_TOKEN(...)");
    }
    // The value is a string id, which takes two bytes however long the text is.
    Type = EFI_IFR_TYPE_STRING;
    Size = 2;
    break;
  default:
    Fail(Value.Key, "default does not apply to " + Q.Kw.Text);
  }
  size_t Pos = Open(EFI_IFR_DEFAULT_OP);
  U16(Store);
  U8(Type);
  Sized(Value.Number, Size);
  Close(Pos, Value.Key);
}

// Emits one option with the type and width that SizeQuestion chose, so it may run only for
// questions with AllowOptions set. For a 2-byte question the payload is 6 bytes: text id 2, flags
// 1, type 1, value 2.
void VfrParser::ParseOption(QuestionCtx &Q) {
  Token Kw = Next();
  AttrList A = ParseAttrs(
      {{"text", Attr::Str}, {"value", Attr::Num}, {"flags", Attr::Flags}, {"key", Attr::Num}},
      "option");
  ExpectPunct(";");
  const Attr &Text = Need(A, "text", Kw, "option");
  const Attr &Value = Need(A, "value", Kw, "option");
  const Attr *Flags = Find(A, "flags");
  uint8_t Bits = Flags ? FlagBits(*Flags,
                                  {{"DEFAULT", EFI_IFR_OPTION_DEFAULT},
                                   {"MANUFACTURING", EFI_IFR_OPTION_DEFAULT_MFG}},
                                  "option")
                       : 0;
  if (Value.IsString || !Fits(Value.Number, Q.ValueSize)) {
    Fail(Value.At,
         "option value does not fit the question's " + std::to_string(Q.ValueSize) + "-byte value");
  }
  size_t Pos = Open(EFI_IFR_ONE_OF_OPTION_OP);
  U16(Text.Number);
  U8(Bits);
  U8(Q.ValueType);
  Sized(Value.Number, Q.ValueSize);
  Close(Pos, Kw);
  // ParseQuestion reads this count after the end word to refuse a oneof or orderedlist without
  // options.
  Q.Options++;
}

void VfrParser::ParseDefaultExpression() {
  Token Kw = Next();
  Next(); // value
  ExpectPunct("=");
  // DEFAULT { VALUE { expression } }; the store follows the expression, so
  // its id is patched in afterwards.
  size_t Pos = Open(EFI_IFR_DEFAULT_OP);
  // Kept as an index, not a pointer, because the expression appended below can make mOut
  // reallocate.
  size_t IdPos = mOut.size();
  U16(EFI_HII_DEFAULT_CLASS_STANDARD);
  U8(EFI_IFR_TYPE_OTHER);
  Close(Pos, Kw);
  SetScope(Pos);
  size_t Value = Open(EFI_IFR_VALUE_OP);
  Close(Value, Kw);
  SetScope(Value);
  ParseExpression();
  // Two scopes are open, VALUE inside DEFAULT, and each needs its own END opcode.
  EmitEnd();
  EmitEnd();
  // The comma may also merely end the default. It is consumed either way, and the standard store
  // id written above stays unless a defaultstore follows.
  if (AcceptPunct(",") && IsWord("defaultstore") && IsPunct("=", 1)) {
    Next();
    Next();
    uint16_t Store = DefaultStoreId(ExpectIdent());
    // Low byte first, as IFR stores its 16-bit fields: store id 0x0102 becomes 02 01.
    mOut[IdPos] = (uint8_t)Store;
    mOut[IdPos + 1] = (uint8_t)(Store >> 8);
    AcceptPunct(",");
  }
}

// Parses one item of the question's scope and appends its opcodes. False means that the next word
// starts no known item and no token was consumed, so the caller can still match an end word or
// report that token.
bool VfrParser::ParseQuestionItem(QuestionCtx &Q) {
  const Token &T = Peek();
  if (T.Kind != TokKind::Ident) {
    return false;
  }
  const std::string &W = T.Text;
  // This must come before the "=" branch: in "default value = ..." the second word is "value",
  // which marks an expression and not a constant.
  if (W == "default" && IsWord("value", 1)) {
    ParseDefaultExpression();
  } else if (W == "read" || W == "write") {
    // A computed question: the expression is evaluated on read or write.
    Token Kw = Next();
    size_t Pos = Open(W == "read" ? EFI_IFR_READ_OP : EFI_IFR_WRITE_OP);
    Close(Pos, Kw);
    SetScope(Pos);
    ParseExpression();
    ExpectPunct(";");
    EmitEnd();
  } else if (IsPunct("=", 1)) {
    AttrList A =
        ParseAttrs({{"default", Attr::Num}, {"defaultstore", Attr::Ident}}, Q.Kw.Text.c_str());
    uint16_t Store = 0;
    const Attr *Value = nullptr;
    // Unlike in the attribute list of the question, defaultstore may stand before or after its
    // default here, since the default is emitted only once the whole line is read.
    for (const Attr &D : A) {
      if (D.Key.Text == "defaultstore") {
        Store = DefaultStoreId(D.At);
      } else if (Value) {
        Fail(D.Key, "one default per line");
      } else {
        Value = &D;
      }
    }
    if (!Value) {
      Fail(T, "defaultstore without a default");
    }
    EmitDefault(Q, *Value, Store);
    AcceptPunct(";");
  } else if (W == "option" && Q.AllowOptions) {
    ParseOption(Q);
  } else if (W == "suppressif" || W == "grayoutif" || W == "disableif") {
    uint8_t Op = W == "suppressif"  ? EFI_IFR_SUPPRESS_IF_OP
                 : W == "grayoutif" ? EFI_IFR_GRAY_OUT_IF_OP
                                    : EFI_IFR_DISABLE_IF_OP;
    // The nested items come back to this method with the same Q, so options under a condition get
    // the same width checks and count towards Q.Options.
    ParseCondition(Op, [this, &Q] { return ParseQuestionItem(Q); });
  } else if (W == "inconsistentif") {
    ParseCheck(EFI_IFR_INCONSISTENT_IF_OP);
  } else if (W == "nosubmitif") {
    ParseCheck(EFI_IFR_NO_SUBMIT_IF_OP);
  } else if (W == "warningif") {
    ParseCheck(EFI_IFR_WARNING_IF_OP);
  } else if (W == "refresh") {
    Token Kw = Next();
    ExpectWord("interval");
    ExpectPunct("=");
    Token At = Peek();
    uint64_t Interval = ParseNumber();
    // The REFRESH opcode holds the interval in a single byte.
    if (Interval > 0xFF) {
      Fail(At, "refresh interval does not fit 8 bits");
    }
    AcceptPunct(";");
    size_t Pos = Open(EFI_IFR_REFRESH_OP);
    U8(Interval);
    Close(Pos, Kw);
  } else if (W == "guidop") {
    ParseGuidOp();
  } else {
    return false;
  }
  return true;
}

// Sorts the flags into the common byte, the opcode's own byte and a requested width. It must run
// before SizeQuestion, which uses FlagSize, HasDisplay and HasStorage to pick widths and defaults.
void VfrParser::ParseQuestionFlags(QuestionCtx &Q, const AttrList &A) {
  const Attr *Flags = Find(A, "flags");
  if (!Flags) {
    return;
  }
  const auto &Names = SpecificFlags(Q.OpCode);
  bool Numeric = Q.OpCode == EFI_IFR_ONE_OF_OP || Q.OpCode == EFI_IFR_NUMERIC_OP;
  static const std::map<std::string, uint32_t> kSizes = {
      {"NUMERIC_SIZE_1", 1}, {"NUMERIC_SIZE_2", 2}, {"NUMERIC_SIZE_4", 4}, {"NUMERIC_SIZE_8", 8}};
  for (const Token &T : Flags->Items) {
    if (T.Kind == TokKind::Number) {
      if (T.Value > 0xFF) {
        Fail(T, "flag value " + HexText(T.Value) + " is too large");
      }
      // A plain number is OR-ed into the common question flags; it never reaches the opcode's own
      // byte.
      Q.QuestionFlags |= (uint8_t)T.Value;
    } else if (kQuestionFlagNames.count(T.Text)) {
      Q.QuestionFlags |= kQuestionFlagNames.at(T.Text);
    } else if (Numeric && kSizes.count(T.Text)) {
      // Only remembered here. The width bits enter Specific in SizeQuestion, once the size is
      // settled against the field.
      Q.FlagSize = kSizes.at(T.Text);
    } else if (Names.count(T.Text)) {
      Q.Specific |= Names.at(T.Text);
      Q.HasDisplay |= T.Text.rfind("DISPLAY_", 0) == 0;
      Q.HasStorage |= T.Text.rfind("STORAGE_", 0) == 0;
    } else {
      Fail(T, "unknown flag '" + T.Text + "' for " + Q.Kw.Text);
    }
  }
}

// Settles the value width, type, limits and flag defaults of a question from its storage and
// attributes. Everything emitted afterwards, from header to options and defaults, depends on these
// results, so no opcode is opened before this has passed.
void VfrParser::SizeQuestion(QuestionCtx &Q, const AttrList &A) {
  const std::string &What = Q.Kw.Text;
  const VarRef &Ref = Q.Ref;
  // True when the field has a known byte size to check against. It also implies that varid was
  // given, which is why the error paths guarded by it may use Q.Var.
  bool Buffer = Ref.Store && Ref.Store->Kind != StoreKind::NameValue;
  auto NeedSize = [&](uint32_t Size, const char *Desc) {
    if (Buffer && Ref.Size != Size) {
      Fail(Q.Var->At, What + " needs " + Desc + "; '" + PathText(*Q.Var) + "' is " +
                          std::to_string(Ref.Size) + " bytes");
    }
  };
  switch (Q.OpCode) {
  case EFI_IFR_CHECKBOX_OP:
    NeedSize(1, "a 1-byte field");
    Q.ValueSize = 1;
    break;
  case EFI_IFR_ONE_OF_OP:
  case EFI_IFR_NUMERIC_OP:
    if (Buffer) {
      if (Ref.Size != 1 && Ref.Size != 2 && Ref.Size != 4 && Ref.Size != 8) {
        Fail(Q.Var->At, What + " needs a 1, 2, 4 or 8-byte field; '" + PathText(*Q.Var) + "' is " +
                            std::to_string(Ref.Size) + " bytes");
      }
      if (Q.FlagSize && Q.FlagSize != Ref.Size) {
        Fail(Find(A, "flags")->At, "NUMERIC_SIZE_" + std::to_string(Q.FlagSize) +
                                       " does not match the " + std::to_string(Ref.Size) +
                                       "-byte field");
      }
      // The field decides the width and NUMERIC_SIZE_n may only confirm it; on a name/value store
      // the flag is the only source.
      Q.ValueSize = Ref.Size;
    } else if (Q.FlagSize) {
      Q.ValueSize = Q.FlagSize;
    } else {
      Fail(Q.Kw, What + " on a name/value store needs a NUMERIC_SIZE_n flag");
    }
    Q.ValueType = NumericType(Q.ValueSize);
    Q.Specific |= SizeCode(Q.ValueSize);
    if (!Q.HasDisplay) {
      Q.Specific |= EFI_IFR_DISPLAY_UINT_DEC;
    }
    Q.AllowOptions = Q.OpCode == EFI_IFR_ONE_OF_OP;
    break;
  case EFI_IFR_STRING_OP:
  case EFI_IFR_PASSWORD_OP: {
    // Characters are two bytes, so a 40-byte field holds 20. A name/value store has no field size
    // and gets 255.
    uint64_t Chars = Buffer ? Ref.Size / 2 : 0xFF;
    const Attr *Min = Find(A, "minsize");
    const Attr *Max = Find(A, "maxsize");
    Q.Min = Min ? Min->Number : 0;
    Q.Max = Max ? Max->Number : Chars;
    // These caps match the header, which stores string sizes in one byte each and password sizes
    // in two. As maxsize defaults to the whole field, a string field of more than 255 characters
    // needs an explicit maxsize.
    uint64_t Cap = Q.OpCode == EFI_IFR_STRING_OP ? 0xFF : 0xFFFF;
    if (Q.Max > Cap || Q.Max > Chars) {
      Fail(Max ? Max->At : Q.Kw, "maxsize " + std::to_string(Q.Max) +
                                     " does not fit the field of " + std::to_string(Chars) +
                                     " characters");
    }
    if (Q.Min > Q.Max) {
      // Min is not null here: without the attribute Q.Min is 0, which cannot exceed Q.Max.
      Fail(Min->At, "minsize is larger than maxsize");
    }
    break;
  }
  case EFI_IFR_DATE_OP:
  case EFI_IFR_TIME_OP:
    if (Q.Var) {
      bool Date = Q.OpCode == EFI_IFR_DATE_OP;
      NeedSize(Date ? 4 : 3, Date ? "a 4-byte EFI_HII_DATE field" : "a 3-byte EFI_HII_TIME field");
    }
    if (!Q.HasStorage) {
      // One pair of constants serves both opcodes, as the date and time storage flags have equal
      // values. Without a varid the question works on the system clock.
      Q.Specific |= Q.Var ? QF_DATE_STORAGE_NORMAL : QF_DATE_STORAGE_TIME;
    }
    break;
  case EFI_IFR_ORDERED_LIST_OP: {
    if (Buffer && !Ref.IsArray) {
      Fail(Q.Var->At, "orderedlist needs an array field");
    }
    Q.ValueSize = Buffer ? Ref.ElemSize : 1;
    if (Q.ValueSize != 1 && Q.ValueSize != 2 && Q.ValueSize != 4 && Q.ValueSize != 8) {
      Fail(Q.Var->At, "orderedlist elements are 1, 2, 4 or 8 bytes");
    }
    Q.ValueType = NumericType(Q.ValueSize);
    const Attr *Max = Find(A, "maxcontainers");
    // Defaults to the length of the array. A name/value store has no length to offer, so there the
    // 0 fails the next test and maxcontainers must be written out.
    Q.Containers = Max ? Max->Number : (Buffer ? Ref.Count : 0);
    if (Q.Containers == 0 || Q.Containers > 0xFF || (Buffer && Q.Containers > Ref.Count)) {
      Fail(Max ? Max->At : Q.Kw,
           "maxcontainers " + std::to_string(Q.Containers) + " does not fit the field");
    }
    Q.AllowOptions = true;
    break;
  }
  }
  if (Q.OpCode == EFI_IFR_NUMERIC_OP) {
    const Attr *Min = Find(A, "minimum");
    const Attr *Max = Find(A, "maximum");
    const Attr *Step = Find(A, "step");
    bool Signed = Q.HasDisplay && (Q.Specific & EFI_IFR_DISPLAY) == EFI_IFR_DISPLAY_INT_DEC;
    // Half the value space, for the signed limits. With one byte it is 128, giving a minimum of
    // -128 as a 64-bit pattern and a maximum of 127; the unsigned range is 0..255.
    uint64_t Half = (uint64_t)1 << (8 * Q.ValueSize - 1);
    Q.Min = Min ? Min->Number : Signed ? (uint64_t)0 - Half : 0;
    Q.Max = Max ? Max->Number : Signed ? Half - 1 : MaxOfSize(Q.ValueSize);
    for (const Attr *L : {Min, Max, Step}) {
      if (L && (L->IsString || !Fits(L->Number, Q.ValueSize))) {
        Fail(L->At, L->Key.Text + " does not fit the question's " + std::to_string(Q.ValueSize) +
                        "-byte value");
      }
    }
    if (Less(Q, Q.Max, Q.Min)) {
      // Min is set whenever this is reached, because the default minimum is the lowest value in
      // the order Less uses and no maximum can be below it.
      Fail(Min->At, "minimum is larger than maximum");
    }
    Q.HasRange = true;
  }
}

// Writes the fields after the opcode header in the exact order of the IFR structures. Prompt and
// help are used without a null check, since ParseQuestion has already required both.
void VfrParser::EmitQuestionHeader(const QuestionCtx &Q, const AttrList &A, uint16_t Qid) {
  U16(Find(A, "prompt")->Number);
  U16(Find(A, "help")->Number);
  U16(Qid);
  U16(Q.Ref.Store ? Q.Ref.Store->Id : 0);
  U16(Q.Ref.Info);
  U8(Q.QuestionFlags);
  switch (Q.OpCode) {
  case EFI_IFR_ONE_OF_OP:
  case EFI_IFR_NUMERIC_OP: {
    U8(Q.Specific);
    const Attr *Step = Find(A, "step");
    // Minimum, maximum and step are present at the value's width even for a oneof, which writes
    // zeros. A 2-byte question thus has 7 bytes here, counting the flags byte.
    Sized(Q.HasRange ? Q.Min : 0, Q.ValueSize);
    Sized(Q.HasRange ? Q.Max : 0, Q.ValueSize);
    Sized(Step ? Step->Number : 0, Q.ValueSize);
    break;
  }
  case EFI_IFR_STRING_OP:
    U8(Q.Min);
    U8(Q.Max);
    U8(Q.Specific);
    break;
  case EFI_IFR_PASSWORD_OP:
    U16(Q.Min);
    U16(Q.Max);
    break;
  case EFI_IFR_ORDERED_LIST_OP:
    U8(Q.Containers);
    U8(Q.Specific);
    break;
  case EFI_IFR_ACTION_OP:
    // Without config the field is left out, not zeroed, giving the shorter form of the action
    // opcode.
    if (const Attr *Config = Find(A, "config")) {
      U16(Config->Number);
    }
    break;
  default: // checkbox, date, time
    U8(Q.Specific);
    break;
  }
}

// Handles a whole question: attributes, storage, flags, sizes, id, header, then the scope up to
// the end word. Kw must be a word for which IsQuestionKeyword is true, because the table lookup
// throws on any other.
void VfrParser::ParseQuestion(const Token &Kw) {
  const QuestionKind &Kind = kQuestions.at(Kw.Text);
  QuestionCtx Q;
  Q.Kw = Kw;
  Q.OpCode = Kind.OpCode;
  AttrSpec Spec = {{"varid", Attr::Path},         {"prompt", Attr::Str},
                   {"help", Attr::Str},           {"flags", Attr::Flags},
                   {"questionid", Attr::Num},     {"key", Attr::Num},
                   {"name", Attr::Ident},         {"default", Attr::Num},
                   {"defaultstore", Attr::Ident}, {"refreshguid", Attr::Guid}};
  switch (Q.OpCode) {
  case EFI_IFR_NUMERIC_OP:
    Spec["minimum"] = Spec["maximum"] = Spec["step"] = Attr::Num;
    break;
  case EFI_IFR_STRING_OP:
  case EFI_IFR_PASSWORD_OP:
    Spec["minsize"] = Spec["maxsize"] = Attr::Num;
    break;
  case EFI_IFR_ORDERED_LIST_OP:
    Spec["maxcontainers"] = Attr::Num;
    break;
  case EFI_IFR_ACTION_OP:
    Spec["config"] = Attr::Str;
    break;
  }
  const char *What = Kw.Text.c_str();
  AttrList A = ParseAttrs(Spec, What);
  Need(A, "prompt", Kw, What);
  Need(A, "help", Kw, What);
  // Points into A, as the Defaults entries do later, so A must stay unchanged until the scope has
  // been parsed.
  Q.Var = Find(A, "varid");
  if (Kind.NeedsStore && !Q.Var) {
    Fail(Kw, std::string(What) + " needs 'varid'");
  }
  if (Q.Var) {
    Q.Ref = ResolvePath(*Q.Var);
  }
  ParseQuestionFlags(Q, A);
  SizeQuestion(Q, A);

  uint16_t Qid = AllocQuestionId(A, Kw);
  if (const Attr *N = Find(A, "name")) {
    // The "n:" prefix marks keys made from names, apart from those QuestionKey builds from
    // storage. A repeated name is an error.
    if (!mQuestionKeys.emplace("n:" + N->Name, Qid).second) {
      Fail(N->At, "question '" + N->Name + "' is already defined");
    }
  }
  if (Q.Ref.Store) {
    // Several questions may share one field. emplace keeps the existing entry, so a reference by
    // storage finds the first of them.
    mQuestionKeys.emplace(QuestionKey(Q.Ref), Qid);
  }
  size_t Pos = Open(Q.OpCode);
  EmitQuestionHeader(Q, A, Qid);
  Close(Pos, Kw);
  // Marks where the scope content would start; comparing against it at the end shows whether
  // anything was emitted inside.
  size_t HeaderEnd = mOut.size();

  // Defaults of the attribute list; a defaultstore names the store of the
  // default before it.
  std::vector<std::pair<const Attr *, uint16_t>> Defaults;
  // Walks the list in source order, because position pairs the two: in "default = 1, defaultstore
  // = X, default = 2" the 1 goes to X and the 2 to the standard store.
  for (const Attr &D : A) {
    if (D.Key.Text == "default") {
      Defaults.push_back({&D, EFI_HII_DEFAULT_CLASS_STANDARD});
    } else if (D.Key.Text == "defaultstore") {
      if (Defaults.empty()) {
        Fail(D.Key, "defaultstore without a default before it");
      }
      Defaults.back().second = DefaultStoreId(D.At);
    }
  }
  for (const auto &D : Defaults) {
    EmitDefault(Q, *D.first, D.second);
  }
  if (const Attr *Refresh = Find(A, "refreshguid")) {
    size_t R = Open(EFI_IFR_REFRESH_ID_OP);
    GuidBytes(Refresh->GuidValue);
    Close(R, Refresh->Key);
  }
  // The end word is tried first. An item that is not recognised stops the compile, so the loop
  // cannot spin on one token.
  while (!AcceptWord(Kind.End)) {
    if (!ParseQuestionItem(Q)) {
      Fail(Peek(), std::string("expected an item of ") + What + " or '" + Kind.End +
                       "' but found " + Describe(Peek()));
    }
  }
  ExpectPunct(";");
  if (Q.AllowOptions && Q.Options == 0) {
    Fail(Kw, std::string(What) + " has no options");
  }
  // The scope bit is set only when opcodes follow the header. Bit and END opcode go together: one
  // without the other would unbalance the nesting of all that follows.
  if (mOut.size() > HeaderEnd) {
    SetScope(Pos);
    EmitEnd();
  }
}

} // namespace vfrc
