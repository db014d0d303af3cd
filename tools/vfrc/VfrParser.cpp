/** @file
  The form compiler's token access, attribute values, storage paths, IFR
  emission and the declarations: structures, the form set, stores, default
  stores and forms.
**/
#include "tools/vfrc/VfrParser.h"

namespace vfrc {

namespace {

// Compiles in one pass over the tokens, writing opcodes to mOut as declarations are read. Run
// dispatches typedefs and the form set, ParseFormSetItem picks out stores and forms, and these
// collect their attributes with ParseAttrs before they emit. Types, stores and default stores go
// into maps that are searched on the spot, so they must be declared before use. Question
// references and goto targets may point forward; they are noted and settled at the end of Run. An
// error throws through Fail, so partial output is not returned.
const std::map<std::string, uint32_t> kBuiltinSizes = {
    {"UINT8", 1},        {"INT8", 1},         {"CHAR8", 1},        {"BOOLEAN", 1},
    {"UINT16", 2},       {"INT16", 2},        {"CHAR16", 2},       {"EFI_STRING_ID", 2},
    {"UINT32", 4},       {"INT32", 4},        {"UINT64", 8},       {"INT64", 8},
    {"EFI_HII_DATE", 4}, {"EFI_HII_TIME", 3}, {"EFI_HII_REF", 22}, {"EFI_GUID", 16},
};

} // namespace

std::string HexText(uint64_t V) {
  char Buf[24];
  snprintf(Buf, sizeof(Buf), "0x%llx", (unsigned long long)V);
  return Buf;
}

// Identifies a question by where its value lives, not by how its path is spelled: store 1 at
// offset 4 gives v:1:4. For a name/value store Info is the string id of the name. The prefix keeps
// these keys apart from the n: keys of question names.
std::string QuestionKey(const VarRef &Ref) {
  return "v:" + std::to_string(Ref.Store->Id) + ":" + std::to_string(Ref.Info);
}

VfrParser::VfrParser(VfrLexer &Lexer, std::vector<Token> Tokens, const VfrOptions &Options)
    : mLexer(Lexer), mTokens(std::move(Tokens)), mOptions(Options) {
  // These two are known without a declaration; ParseDefaultStore still lets a source declare them.
  mDefaultStores["STANDARD"] = EFI_HII_DEFAULT_CLASS_STANDARD;
  mDefaultStores["MANUFACTURING"] = EFI_HII_DEFAULT_CLASS_MANUFACTURING;
}

//
// Tokens.
//
const Token &VfrParser::Peek(size_t Ahead) const {
  // Looking past the end yields the last token, which the lexer makes an End token, so lookahead
  // needs no bounds check. The list must not be empty.
  size_t I = mPos + Ahead;
  return I < mTokens.size() ? mTokens[I] : mTokens.back();
}

Token VfrParser::Next() {
  Token T = Peek();
  // Stays on the End token, so reading on at the end of input returns End again.
  if (mPos < mTokens.size() - 1) {
    mPos++;
  }
  return T;
}

bool VfrParser::IsPunct(const char *P, size_t Ahead) const {
  const Token &T = Peek(Ahead);
  return T.Kind == TokKind::Punct && T.Text == P;
}

bool VfrParser::IsWord(const char *W, size_t Ahead) const {
  const Token &T = Peek(Ahead);
  return T.Kind == TokKind::Ident && T.Text == W;
}

bool VfrParser::AcceptPunct(const char *P) {
  if (!IsPunct(P)) {
    return false;
  }
  Next();
  return true;
}

bool VfrParser::AcceptWord(const char *W) {
  if (!IsWord(W)) {
    return false;
  }
  Next();
  return true;
}

// Words a token for an error message; End has no text to quote.
std::string VfrParser::Describe(const Token &Tok) const {
  switch (Tok.Kind) {
  case TokKind::End:
    return "end of file";
  case TokKind::String:
    return "\"" + Tok.Text + "\"";
  default:
    return "'" + Tok.Text + "'";
  }
}

void VfrParser::ExpectPunct(const char *P) {
  if (!AcceptPunct(P)) {
    Fail(Peek(), std::string("expected '") + P + "' but found " + Describe(Peek()));
  }
}

void VfrParser::ExpectWord(const char *W) {
  if (!AcceptWord(W)) {
    Fail(Peek(), std::string("expected '") + W + "' but found " + Describe(Peek()));
  }
}

Token VfrParser::ExpectIdent() {
  if (Peek().Kind != TokKind::Ident) {
    Fail(Peek(), "expected a name but found " + Describe(Peek()));
  }
  return Next();
}

void VfrParser::Fail(const Token &At, const std::string &Message) const {
  mLexer.Fail(At, Message);
}

//
// Values.
//
uint64_t VfrParser::ParseNumber() {
  uint64_t Value = 0;
  // Terms joined by '|' are ORed, so 1 | 4 is 5, and a minus applies to its own term. A negative
  // number becomes its 64-bit two's complement: -1 has all bits set and fails a check such as >
  // 0xFFFF.
  do {
    bool Negative = AcceptPunct("-");
    Token T = Next();
    uint64_t V;
    if (T.Kind == TokKind::Number) {
      V = T.Value;
    } else if (T.Kind == TokKind::Ident && (T.Text == "TRUE" || T.Text == "FALSE")) {
      V = T.Text == "TRUE" ? 1 : 0;
    } else {
      Fail(T, "expected a number but found " + Describe(T));
    }
    Value |= Negative ? (uint64_t)0 - V : V;
  } while (AcceptPunct("|"));
  return Value;
}

// Accepts a plain number, STRING_TOKEN(number) or STRING_TOKEN(name), with names looked up in the
// options. Each way ends in a 16-bit check, so callers can pass the result to U16 without another.
uint16_t VfrParser::ParseStringId() {
  Token At = Peek();
  if (At.Kind == TokKind::Number) {
    Next();
    if (At.Value > 0xFFFF) {
      Fail(At, "string id " + HexText(At.Value) + " is out of range");
    }
    return (uint16_t)At.Value;
  }
  if (!AcceptWord("STRING_TOKEN")) {
    Fail(At, "expected STRING_TOKEN(...) but found " + Describe(At));
  }
  ExpectPunct("(");
  Token Name = Next();
  uint64_t Id;
  if (Name.Kind == TokKind::Number) {
    Id = Name.Value;
  } else if (Name.Kind == TokKind::Ident) {
    auto It = mOptions.Strings.find(Name.Text);
    if (It == mOptions.Strings.end()) {
      Fail(Name, "unknown string '" + Name.Text + "'");
    }
    Id = It->second;
  } else {
    Fail(Name, "expected a string name but found " + Describe(Name));
  }
  if (Id > 0xFFFF) {
    Fail(Name, "string id " + HexText(Id) + " is out of range");
  }
  ExpectPunct(")");
  return (uint16_t)Id;
}

EFI_GUID VfrParser::ParseGuid() {
  EFI_GUID G{};
  // Bounds each number by the width of its field, so the casts at the calls lose nothing.
  auto Part = [&](uint64_t Max) {
    Token T = Next();
    if (T.Kind != TokKind::Number) {
      Fail(T, "expected a GUID number but found " + Describe(T));
    }
    if (T.Value > Max) {
      Fail(T, "GUID field " + HexText(T.Value) + " is too large");
    }
    return T.Value;
  };
  ExpectPunct("{");
  G.Data1 = (uint32_t)Part(0xFFFFFFFF);
  ExpectPunct(",");
  G.Data2 = (uint16_t)Part(0xFFFF);
  ExpectPunct(",");
  G.Data3 = (uint16_t)Part(0xFFFF);
  ExpectPunct(",");
  // The inner braces around the last eight bytes may be left out, but once opened they must be
  // closed.
  bool Inner = AcceptPunct("{");
  for (int I = 0; I < 8; I++) {
    if (I > 0) {
      ExpectPunct(",");
    }
    G.Data4[I] = (uint8_t)Part(0xFF);
  }
  if (Inner) {
    ExpectPunct("}");
  }
  ExpectPunct("}");
  return G;
}

// Returns the path flat, without dots and brackets: Setup.Arr[2] becomes Setup, Arr, 2.
// ResolvePathTokens tells fields from indexes by the kind of token.
std::vector<Token> VfrParser::ParsePathTokens() {
  std::vector<Token> Items;
  Items.push_back(ExpectIdent());
  for (;;) {
    if (AcceptPunct(".")) {
      Items.push_back(ExpectIdent());
    } else if (AcceptPunct("[")) {
      Token N = Next();
      if (N.Kind != TokKind::Number) {
        Fail(N, "expected an index but found " + Describe(N));
      }
      Items.push_back(N);
      ExpectPunct("]");
    } else {
      return Items;
    }
  }
}

// The statement's spec decides how a value is read, not the token at hand. At keeps the first
// token for later errors about the value.
void VfrParser::ParseAttrValue(Attr &A, Attr::Kind Kind) {
  A.At = Peek();
  switch (Kind) {
  case Attr::Num:
    // A numeric attribute may hold a string id as well; IsString tells the two apart afterwards.
    if (IsWord("STRING_TOKEN")) {
      A.Number = ParseStringId();
      A.IsString = true;
    } else {
      A.Number = ParseNumber();
    }
    break;
  case Attr::Str:
    A.Number = ParseStringId();
    A.IsString = true;
    break;
  case Attr::Guid:
    A.GuidValue = ParseGuid();
    break;
  case Attr::GuidList:
    do {
      A.Guids.push_back(ParseGuid());
    } while (AcceptPunct("|"));
    break;
  case Attr::Flags:
    do {
      Token T = Next();
      if (T.Kind != TokKind::Ident && T.Kind != TokKind::Number) {
        Fail(T, "expected a flag but found " + Describe(T));
      }
      A.Items.push_back(T);
    } while (AcceptPunct("|"));
    break;
  case Attr::Path:
    A.Items = ParsePathTokens();
    break;
  case Attr::Ident: {
    Token T = Next();
    if (T.Kind != TokKind::Ident && T.Kind != TokKind::String) {
      Fail(T, "expected a name but found " + Describe(T));
    }
    A.Name = T.Text;
    break;
  }
  case Attr::Bytes:
    ExpectPunct("{");
    if (!IsPunct("}")) {
      do {
        Token T = Next();
        if (T.Kind != TokKind::Number || T.Value > 0xFF) {
          Fail(T, "expected a byte but found " + Describe(T));
        }
        A.Data.push_back((uint8_t)T.Value);
      } while (AcceptPunct(","));
    }
    ExpectPunct("}");
    break;
  }
}

// Reads "key = value" pairs in any order. The list ends when a comma is missing or the next two
// tokens are not a name and '='; the second token is needed because statement keywords are
// identifiers too. What follows is left for the caller to judge.
VfrParser::AttrList VfrParser::ParseAttrs(const AttrSpec &Spec, const char *What) {
  static const std::set<std::string> kRepeatable = {"name", "text", "default", "defaultstore"};
  AttrList List;
  while (Peek().Kind == TokKind::Ident && IsPunct("=", 1)) {
    Attr A;
    A.Key = Next();
    Next();
    auto It = Spec.find(A.Key.Text);
    if (It == Spec.end()) {
      Fail(A.Key, "unknown attribute '" + A.Key.Text + "' for " + What);
    }
    // Find returns the first match, so a second value would go unnoticed. Keys that may repeat are
    // left to the caller, as with 'name' in ParseVarStore.
    if (!kRepeatable.count(A.Key.Text) && Find(List, A.Key.Text.c_str())) {
      Fail(A.Key, "duplicate attribute '" + A.Key.Text + "'");
    }
    ParseAttrValue(A, It->second);
    List.push_back(std::move(A));
    if (!AcceptPunct(",")) {
      break;
    }
  }
  return List;
}

// The result points into List and is good only while that list stays alive and unchanged.
const Attr *VfrParser::Find(const AttrList &List, const char *Key) {
  for (const Attr &A : List) {
    if (A.Key.Text == Key) {
      return &A;
    }
  }
  return nullptr;
}

const Attr &VfrParser::Need(const AttrList &List, const char *Key, const Token &Stmt,
                            const char *What) const {
  const Attr *A = Find(List, Key);
  if (!A) {
    Fail(Stmt, std::string(What) + " needs '" + Key + "'");
  }
  return *A;
}

uint8_t VfrParser::FlagBits(const Attr &A, const std::map<std::string, uint8_t> &Names,
                            const char *What) const {
  uint8_t Bits = 0;
  for (const Token &T : A.Items) {
    // A number is ORed in as raw bits without a look at Names; the limit keeps it within the byte.
    if (T.Kind == TokKind::Number) {
      if (T.Value > 0xFF) {
        Fail(T, "flag value " + HexText(T.Value) + " is too large");
      }
      Bits |= (uint8_t)T.Value;
      continue;
    }
    auto It = Names.find(T.Text);
    if (It == Names.end()) {
      Fail(T, "unknown flag '" + T.Text + "' for " + What);
    }
    Bits |= It->second;
  }
  return Bits;
}

VarRef VfrParser::ResolvePath(const Attr &A) const {
  return ResolvePathTokens(A.Items);
}

// Turns a path into store, offset, size and type. Type is the structure the next name is looked up
// in, Field the last field seen, and Indexed tells whether its array index has been read. If store
// S holds UINT8 A and UINT16 B[4], then S.B[2] takes offset 1 for B, adds 2 * 2 and ends at offset
// 5 with size 2.
VarRef VfrParser::ResolvePathTokens(const std::vector<Token> &Items) const {
  auto Store = mStores.find(Items[0].Text);
  if (Store == mStores.end()) {
    Fail(Items[0], "unknown varstore '" + Items[0].Text + "'");
  }
  VarRef Ref;
  Ref.Store = &Store->second;
  // Such a store has no layout. The index picks one of its declared names, and Info carries that
  // name's string id in place of an offset.
  if (Ref.Store->Kind == StoreKind::NameValue) {
    if (Items.size() != 2 || Items[1].Kind != TokKind::Number) {
      Fail(Items[0], "a name/value store is used as " + Items[0].Text + "[index]");
    }
    if (Items[1].Value >= Ref.Store->Names.size()) {
      Fail(Items[1], "index " + std::to_string(Items[1].Value) + " is past the names of '" +
                         Items[0].Text + "'");
    }
    Ref.Info = Ref.Store->Names[Items[1].Value];
    return Ref;
  }
  uint32_t Offset = 0;
  uint32_t Size = Ref.Store->Size;
  const StructDef *Type = Ref.Store->Type;
  const StructField *Field = nullptr;
  bool Indexed = false;
  for (size_t I = 1; I < Items.size(); I++) {
    const Token &T = Items[I];
    if (T.Kind == TokKind::Number) {
      // A field takes one index at most, and without a field there is nothing to index, so S[0]
      // fails for a buffer store.
      if (!Field || !Field->IsArray || Indexed) {
        Fail(T, "index on a field that is not an array");
      }
      if (T.Value >= Field->Count) {
        Fail(T, "index " + std::to_string(T.Value) + " is past the " +
                    std::to_string(Field->Count) + " elements of '" + Field->Name + "'");
      }
      Offset += (uint32_t)T.Value * Field->ElemSize;
      Size = Field->ElemSize;
      // Lets the path go on into an element that is itself a structure.
      Type = Field->Sub;
      Indexed = true;
      continue;
    }
    // A name needs a structure to be looked up in, so an array of structures has to be indexed
    // before one of its fields is named.
    if (!Type || (Field && Field->IsArray && !Indexed)) {
      Fail(T, "'" + T.Text + "' is not a field of a structure");
    }
    Field = nullptr;
    for (const StructField &F : Type->Fields) {
      if (F.Name == T.Text) {
        Field = &F;
      }
    }
    if (!Field) {
      Fail(T, "'" + Type->Name + "' has no field '" + T.Text + "'");
    }
    Offset += Field->Offset;
    // The size covers the whole array until an index narrows it to one element; Type is withheld
    // until then too.
    Size = Field->ElemSize * Field->Count;
    Type = Field->IsArray ? nullptr : Field->Sub;
    Indexed = false;
  }
  if (Offset > 0xFFFF) {
    Fail(Items[0], "offset " + HexText(Offset) + " does not fit a question");
  }
  Ref.Info = (uint16_t)Offset;
  Ref.Size = Size;
  if (Field) {
    Ref.TypeName = Field->TypeName;
    // An indexed element counts as a single value: B[2] reports a Count of 1, while B alone
    // reports an array of 4.
    Ref.IsArray = Field->IsArray && !Indexed;
    Ref.ElemSize = Field->ElemSize;
    Ref.Count = Ref.IsArray ? Field->Count : 1;
  } else {
    // The path is the store name alone and stands for all of its data from offset 0.
    Ref.TypeName = Ref.Store->Type ? Ref.Store->Type->Name : "";
    Ref.ElemSize = Size;
  }
  return Ref;
}

uint16_t VfrParser::DefaultStoreId(const Token &Name) const {
  auto It = mDefaultStores.find(Name.Text);
  if (It == mDefaultStores.end()) {
    Fail(Name, "unknown defaultstore '" + Name.Text + "'");
  }
  return It->second;
}

//
// Emission.
//
size_t VfrParser::Open(uint8_t OpCode) {
  // Returns an offset and not a pointer, because later pushes may move the buffer. The length byte
  // stays 0 until Close.
  size_t Pos = mOut.size();
  mOut.push_back(OpCode);
  mOut.push_back(0);
  return Pos;
}

void VfrParser::Close(size_t Pos, const Token &At) {
  // Measures to the end of mOut, so Close must run right after the last operand and before a
  // nested opcode is written.
  size_t Length = mOut.size() - Pos;
  if (Length > 0x7F) {
    Fail(At, "opcode is " + std::to_string(Length) + " bytes long; IFR allows 127");
  }
  // The low seven bits are the length and bit 7 is the scope flag. Keeping bit 7 lets SetScope run
  // before or after Close. A form header of 6 bytes with a scope reads 0x86.
  mOut[Pos + 1] = (uint8_t)((mOut[Pos + 1] & 0x80) | Length);
}

void VfrParser::SetScope(size_t Pos) {
  // The opcodes that follow belong to this one up to the matching EmitEnd, so every scope set
  // needs one.
  mOut[Pos + 1] |= 0x80;
}

void VfrParser::EmitEnd() {
  mOut.push_back(EFI_IFR_END_OP);
  mOut.push_back(sizeof(EFI_IFR_END));
}

// Keeps the low byte and drops the rest silently, as the wider writers do with their own widths;
// range checks belong to the caller.
void VfrParser::U8(uint64_t V) {
  mOut.push_back((uint8_t)V);
}

void VfrParser::U16(uint64_t V) {
  Sized(V, 2);
}

void VfrParser::U32(uint64_t V) {
  Sized(V, 4);
}

void VfrParser::U64(uint64_t V) {
  Sized(V, 8);
}

void VfrParser::Sized(uint64_t V, uint32_t Size) {
  // Low byte first: 0x1234 with Size 2 gives 34 12. Size must not exceed 8, the width of V in
  // bytes.
  for (uint32_t I = 0; I < Size; I++) {
    mOut.push_back((uint8_t)(V >> (8 * I)));
  }
}

void VfrParser::GuidBytes(const EFI_GUID &G) {
  // The first three fields are little-endian numbers; the last eight bytes go out in the order
  // they are written.
  U32(G.Data1);
  U16(G.Data2);
  U16(G.Data3);
  for (uint8_t B : G.Data4) {
    U8(B);
  }
}

void VfrParser::QuestionRef(const std::vector<Token> &Items, const Token &At) {
  std::string Key;
  // A lone name that is no store is taken as a question name, while a lone store name is a path to
  // offset 0. A path needs its store declared by now, although the question on it may come later.
  if (Items.size() == 1 && !mStores.count(Items[0].Text)) {
    Key = "n:" + Items[0].Text;
  } else {
    Key = QuestionKey(ResolvePathTokens(Items));
  }
  // The position is the absolute offset in mOut of the two placeholder bytes, which Run
  // overwrites.
  mFixups.push_back({mOut.size(), Key, At});
  U16(0);
}

//
// The whole source.
//
std::vector<uint8_t> VfrParser::Run() {
  // Explicit question ids are kept free for their questions wherever they
  // stand, so automatic ids never collide with a later explicit one.
  for (size_t I = 0; I + 2 < mTokens.size(); I++) {
    // Recognizes the attribute by its three tokens, before any parsing and whatever statement it
    // belongs to.
    if (mTokens[I].Kind == TokKind::Ident && mTokens[I].Text == "questionid" &&
        mTokens[I + 1].Text == "=" && mTokens[I + 2].Kind == TokKind::Number) {
      mReservedQuestionIds.insert((uint16_t)mTokens[I + 2].Value);
    }
  }
  bool SawFormSet = false;
  while (Peek().Kind != TokKind::End) {
    if (IsWord("typedef")) {
      ParseTypedef();
    } else if (IsWord("formset")) {
      if (SawFormSet) {
        Fail(Peek(), "only one formset per source");
      }
      ParseFormSet();
      SawFormSet = true;
    } else {
      Fail(Peek(), "expected 'formset' or 'typedef' but found " + Describe(Peek()));
    }
  }
  if (!SawFormSet) {
    Fail(Peek(), "no formset in the source");
  }
  // With the whole source parsed, each key can be looked up and its id written low byte first. The
  // error names the place of the reference.
  for (const Fixup &F : mFixups) {
    auto It = mQuestionKeys.find(F.Key);
    if (It == mQuestionKeys.end()) {
      Fail(F.At, "no question for '" + F.At.Text + "'");
    }
    mOut[F.Pos] = (uint8_t)It->second;
    mOut[F.Pos + 1] = (uint8_t)(It->second >> 8);
  }
  // Checked last, because a goto may name a form further down.
  for (const FormRef &R : mFormRefs) {
    if (!mFormIds.count(R.FormId)) {
      Fail(R.At, "goto names form " + HexText(R.FormId) + " that does not exist");
    }
  }
  // Moves the output away, so a parser is good for one Run.
  return std::move(mOut);
}

void VfrParser::ParseTypedef() {
  ExpectWord("typedef");
  ExpectWord("struct");
  if (Peek().Kind == TokKind::Ident) {
    Next(); // the structure tag has no use here
  }
  ExpectPunct("{");
  StructDef Def;
  while (!AcceptPunct("}")) {
    Token Type = ExpectIdent();
    StructField F;
    F.TypeName = Type.Text;
    auto Builtin = kBuiltinSizes.find(Type.Text);
    // A structure is entered in mStructs only when its typedef is complete, so it cannot contain
    // itself.
    auto Struct = mStructs.find(Type.Text);
    if (Builtin != kBuiltinSizes.end()) {
      F.ElemSize = Builtin->second;
    } else if (Struct != mStructs.end()) {
      F.ElemSize = Struct->second.Size;
      // Points into mStructs, so entries there must not be removed while other types refer to
      // them.
      F.Sub = &Struct->second;
    } else {
      Fail(Type, "unknown type '" + Type.Text + "'");
    }
    Token Name = ExpectIdent();
    F.Name = Name.Text;
    for (const StructField &Other : Def.Fields) {
      if (Other.Name == F.Name) {
        Fail(Name, "duplicate field '" + F.Name + "'");
      }
    }
    if (AcceptPunct("[")) {
      Token N = Next();
      if (N.Kind != TokKind::Number || N.Value == 0 || N.Value > 0xFFFF) {
        Fail(N, "expected an array size but found " + Describe(N));
      }
      ExpectPunct("]");
      if (IsPunct("[")) {
        Fail(Peek(), "arrays of arrays are not supported");
      }
      F.Count = (uint32_t)N.Value;
      F.IsArray = true;
    }
    if (IsPunct(":")) {
      Fail(Peek(), "bit fields are not supported");
    }
    ExpectPunct(";");
    // Fields are packed without padding: a UINT32 after a UINT8 lies at offset 1.
    F.Offset = Def.Size;
    Def.Size += F.ElemSize * F.Count;
    // Tested after each field, which keeps the sums small: element size and count are at most
    // 65535 each, so their product fits 32 bits.
    if (Def.Size > 0xFFFF) {
      Fail(Name, "structure is larger than 65535 bytes");
    }
    Def.Fields.push_back(F);
  }
  Token Name = ExpectIdent();
  ExpectPunct(";");
  // Built-in names are refused as well, so that a type name is found in one table only.
  if (mStructs.count(Name.Text) || kBuiltinSizes.count(Name.Text)) {
    Fail(Name, "type '" + Name.Text + "' is already defined");
  }
  Def.Name = Name.Text;
  mStructs[Name.Text] = std::move(Def);
}

void VfrParser::ParseFormSet() {
  Token Kw = Next();
  AttrList A = ParseAttrs({{"guid", Attr::Guid},
                           {"title", Attr::Str},
                           {"help", Attr::Str},
                           {"classguid", Attr::GuidList},
                           {"class", Attr::Num},
                           {"subclass", Attr::Num}},
                          "formset");
  const Attr &Guid = Need(A, "guid", Kw, "formset");
  const Attr &Title = Need(A, "title", Kw, "formset");
  const Attr &Help = Need(A, "help", Kw, "formset");
  std::vector<EFI_GUID> Classes;
  if (const Attr *C = Find(A, "classguid")) {
    Classes = C->Guids;
    if (Classes.size() > EFI_IFR_MAX_CLASS_GUIDS) {
      Fail(C->At, "at most 3 class GUIDs");
    }
  } else {
    // Without classguid the form set counts as platform setup.
    Classes.push_back(EFI_GUID EFI_HII_PLATFORM_SETUP_FORMSET_GUID);
  }
  size_t Pos = Open(EFI_IFR_FORM_SET_OP);
  GuidBytes(Guid.GuidValue);
  U16(Title.Number);
  U16(Help.Number);
  // Tells a reader how many GUIDs follow. With the allowed three the opcode has 23 + 48 = 71
  // bytes, well within the limit of Close.
  U8(Classes.size());
  for (const EFI_GUID &G : Classes) {
    GuidBytes(G);
  }
  Close(Pos, Kw);
  SetScope(Pos);
  const struct {
    const char *Key;
    uint8_t Op;
  } kClassOps[] = {{"class", EFI_IFR_EXTEND_OP_CLASS}, {"subclass", EFI_IFR_EXTEND_OP_SUBCLASS}};
  // These have no standard opcode and go out as GUID extension opcodes. Coming after SetScope,
  // they lie inside the form set.
  for (const auto &Op : kClassOps) {
    if (const Attr *C = Find(A, Op.Key)) {
      if (C->Number > 0xFFFF) {
        Fail(C->At, std::string(Op.Key) + " does not fit 16 bits");
      }
      size_t G = Open(EFI_IFR_GUID_OP);
      GuidBytes(EFI_GUID EFI_IFR_TIANO_GUID);
      U8(Op.Op);
      U16(C->Number);
      Close(G, C->Key);
    }
  }
  while (!AcceptWord("endformset")) {
    if (!ParseFormSetItem()) {
      Fail(Peek(), "expected a form, a store or 'endformset' but found " + Describe(Peek()));
    }
  }
  ExpectPunct(";");
  EmitEnd();
}

// Returns false without consuming a token when no keyword fits, so the caller's error can name
// that token. It also serves as the item parser of its own conditions, which lets them enclose
// stores, forms and further conditions.
bool VfrParser::ParseFormSetItem() {
  if (IsWord("varstore")) {
    ParseVarStore(StoreKind::Buffer);
  } else if (IsWord("efivarstore")) {
    ParseVarStore(StoreKind::Efi);
  } else if (IsWord("namevaluevarstore")) {
    ParseVarStore(StoreKind::NameValue);
  } else if (IsWord("defaultstore")) {
    ParseDefaultStore();
  } else if (IsWord("form")) {
    ParseForm();
  } else if (IsWord("guidop")) {
    ParseGuidOp();
  } else if (IsWord("suppressif") || IsWord("grayoutif") || IsWord("disableif")) {
    // A condition around whole forms applies to every page inside it.
    uint8_t Op = IsWord("suppressif")  ? EFI_IFR_SUPPRESS_IF_OP
                 : IsWord("grayoutif") ? EFI_IFR_GRAY_OUT_IF_OP
                                       : EFI_IFR_DISABLE_IF_OP;
    ParseCondition(Op, [this] { return ParseFormSetItem(); });
  } else {
    return false;
  }
  return true;
}

// Handles the three kinds of store together, since they share the id, GUID and duplicate checks
// and differ in attributes and opcode layout. The store enters mStores at the very end, once
// everything has been accepted.
void VfrParser::ParseVarStore(StoreKind Kind) {
  Token Kw = Next();
  Token Type = ExpectIdent();
  ExpectPunct(",");
  VarStore S;
  S.Kind = Kind;
  AttrList A;
  if (Kind == StoreKind::NameValue) {
    A = ParseAttrs({{"varid", Attr::Num}, {"name", Attr::Str}, {"guid", Attr::Guid}},
                   Kw.Text.c_str());
    // Here the first word is the store's name and not a type. The order of the 'name' attributes
    // matters, because the index in a path counts them from 0.
    S.Name = Type.Text;
    for (const Attr &N : A) {
      if (N.Key.Text == "name") {
        S.Names.push_back((uint16_t)N.Number);
      }
    }
    if (S.Names.empty()) {
      Fail(Kw, "namevaluevarstore needs at least one 'name'");
    }
  } else {
    AttrSpec Spec = {{"varid", Attr::Num}, {"name", Attr::Ident}, {"guid", Attr::Guid}};
    if (Kind == StoreKind::Efi) {
      Spec["attribute"] = Attr::Num;
    }
    A = ParseAttrs(Spec, Kw.Text.c_str());
    // ParseAttrs lets 'name' repeat for the sake of name/value stores, so the single name of the
    // other kinds is enforced here.
    int Names = 0;
    for (const Attr &N : A) {
      Names += N.Key.Text == "name";
      if (Names > 1 && N.Key.Text == "name") {
        Fail(N.Key, "duplicate attribute 'name'");
      }
    }
    auto Builtin = kBuiltinSizes.find(Type.Text);
    auto Struct = mStructs.find(Type.Text);
    if (Struct != mStructs.end()) {
      S.Type = &Struct->second;
      S.Size = Struct->second.Size;
    } else if (Builtin != kBuiltinSizes.end()) {
      S.Size = Builtin->second;
    } else {
      Fail(Type, "unknown type '" + Type.Text + "'");
    }
    const Attr *Name = Find(A, "name");
    // Without a name the type names the store, so a second unnamed store of that type is refused
    // as a duplicate.
    S.Name = Name ? Name->Name : Type.Text;
  }
  const Attr &Guid = Need(A, "guid", Kw, Kw.Text.c_str());
  if (mStores.count(S.Name)) {
    Fail(Kw, "varstore '" + S.Name + "' is already defined");
  }
  if (const Attr *Id = Find(A, "varid")) {
    // Id 0 means no storage in IFR, so ids begin at 1.
    if (Id->Number == 0 || Id->Number > 0xFFFF) {
      Fail(Id->At, "varid must be 1 to 0xffff");
    }
    if (mStoreIds.count((uint16_t)Id->Number)) {
      Fail(Id->At, "varid " + HexText(Id->Number) + " is already used");
    }
    S.Id = (uint16_t)Id->Number;
  } else {
    // Takes the lowest id free so far: with 1 and 3 in use it picks 2. An explicit varid further
    // down can no longer claim that number.
    S.Id = 1;
    while (mStoreIds.count(S.Id)) {
      S.Id++;
    }
  }
  mStoreIds.insert(S.Id);
  size_t Pos;
  // The layouts differ in the order of id and GUID, so each kind writes its fields separately.
  if (Kind == StoreKind::Buffer) {
    Pos = Open(EFI_IFR_VARSTORE_OP);
    GuidBytes(Guid.GuidValue);
    U16(S.Id);
    U16(S.Size);
  } else if (Kind == StoreKind::Efi) {
    const Attr &Attributes = Need(A, "attribute", Kw, "efivarstore");
    Pos = Open(EFI_IFR_VARSTORE_EFI_OP);
    U16(S.Id);
    GuidBytes(Guid.GuidValue);
    U32(Attributes.Number);
    U16(S.Size);
  } else {
    Pos = Open(EFI_IFR_VARSTORE_NAME_VALUE_OP);
    U16(S.Id);
    GuidBytes(Guid.GuidValue);
  }
  if (Kind != StoreKind::NameValue) {
    // The name closes the opcode as 8-bit characters with a zero at the end. The fields before it
    // take 22 bytes for a buffer store and 26 for an EFI one, so the limit of Close leaves 104 or
    // 100 characters.
    for (char C : S.Name) {
      U8((uint8_t)C);
    }
    U8(0);
  }
  Close(Pos, Kw);
  ExpectPunct(";");
  mStores[S.Name] = S;
}

void VfrParser::ParseDefaultStore() {
  Token Kw = Next();
  Token Name = ExpectIdent();
  ExpectPunct(",");
  AttrList A = ParseAttrs({{"prompt", Attr::Str}, {"attribute", Attr::Num}}, "defaultstore");
  ExpectPunct(";");
  const Attr &Prompt = Need(A, "prompt", Kw, "defaultstore");
  const Attr *Id = Find(A, "attribute");
  uint64_t DefaultId = Id ? Id->Number : EFI_HII_DEFAULT_CLASS_STANDARD;
  // The fallback id fits 16 bits, so this can be true only when the attribute was given, and Id is
  // not null.
  if (DefaultId > 0xFFFF) {
    Fail(Id->At, "default store id does not fit 16 bits");
  }
  auto Known = mDefaultStores.find(Name.Text);
  // The two names entered by the constructor may be declared again, and the new id then replaces
  // the old one.
  if (Known != mDefaultStores.end() && Name.Text != "STANDARD" && Name.Text != "MANUFACTURING") {
    Fail(Name, "defaultstore '" + Name.Text + "' is already defined");
  }
  mDefaultStores[Name.Text] = (uint16_t)DefaultId;
  size_t Pos = Open(EFI_IFR_DEFAULTSTORE_OP);
  U16(Prompt.Number);
  U16(DefaultId);
  Close(Pos, Kw);
}

void VfrParser::ParseForm() {
  Token Kw = Next();
  AttrList A = ParseAttrs({{"formid", Attr::Num}, {"title", Attr::Str}}, "form");
  ExpectPunct(";");
  const Attr &Id = Need(A, "formid", Kw, "form");
  const Attr &Title = Need(A, "title", Kw, "form");
  if (Id.Number == 0 || Id.Number > 0xFFFF) {
    Fail(Id.At, "formid must be 1 to 0xffff");
  }
  // insert tells whether the id was new, so the test and the registration are one step. Run checks
  // goto targets against this set.
  if (!mFormIds.insert((uint16_t)Id.Number).second) {
    Fail(Id.At, "form " + HexText(Id.Number) + " is already defined");
  }
  size_t Pos = Open(EFI_IFR_FORM_OP);
  U16(Id.Number);
  U16(Title.Number);
  // Closed before the first statement, so the length covers the 6 header bytes alone; the scope
  // ties the statements to the form.
  Close(Pos, Kw);
  SetScope(Pos);
  while (!AcceptWord("endform")) {
    if (!ParseStatement()) {
      Fail(Peek(), "expected a statement or 'endform' but found " + Describe(Peek()));
    }
  }
  ExpectPunct(";");
  EmitEnd();
}

void VfrParser::ParseGuidOp() {
  Token Kw = Next();
  AttrList A = ParseAttrs({{"guid", Attr::Guid}, {"data", Attr::Bytes}}, "guidop");
  ExpectPunct(";");
  const Attr &Guid = Need(A, "guid", Kw, "guidop");
  size_t Pos = Open(EFI_IFR_GUID_OP);
  GuidBytes(Guid.GuidValue);
  // The bytes go out unchanged after the GUID. Header and GUID take 18 bytes, which leaves 109 for
  // data; without the attribute the GUID stands alone.
  if (const Attr *Data = Find(A, "data")) {
    for (uint8_t B : Data->Data) {
      U8(B);
    }
  }
  Close(Pos, Kw);
}

} // namespace vfrc
