/** @file
  The form compiler's parser: reads the token stream and emits IFR as it
  goes. Declarations (structures, stores, default stores) live in tables;
  question references by name may come before the question and are patched
  when the whole source has been read.
**/
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/uefi/HiiIfr.h"
#include "tools/vfrc/VfrLexer.h"

namespace vfrc {

struct StructDef;

struct StructField {
  std::string Name;
  std::string TypeName;
  uint32_t Offset = 0;
  uint32_t ElemSize = 0;
  uint32_t Count = 1; // elements of an array field
  bool IsArray = false;
  const StructDef *Sub = nullptr; // a nested structure
};

struct StructDef {
  std::string Name;
  uint32_t Size = 0;
  std::vector<StructField> Fields;
};

enum class StoreKind { Buffer, NameValue, Efi };

struct VarStore {
  std::string Name;
  uint16_t Id = 0;
  StoreKind Kind = StoreKind::Buffer;
  const StructDef *Type = nullptr;
  uint32_t Size = 0;           // bytes of a buffer store; element of a builtin type
  std::vector<uint16_t> Names; // name/value stores: one string id per value
};

/// Where a question keeps its value.
struct VarRef {
  const VarStore *Store = nullptr;
  uint16_t Info = 0xFFFF; // VarOffset, or the VarName string id
  uint32_t Size = 0;      // bytes of the whole field; 0 when unknown
  uint32_t ElemSize = 0;  // bytes of one element of an array field
  uint32_t Count = 1;
  bool IsArray = false;
  std::string TypeName;
};

/// A parsed attribute value ("key = value").
struct Attr {
  enum Kind { Num, Str, Guid, GuidList, Flags, Path, Ident, Bytes };
  Token Key;
  Token At; // first token of the value
  uint64_t Number = 0;
  bool IsString = false; // STRING_TOKEN(...) rather than a number (defaults)
  EFI_GUID GuidValue{};
  std::vector<EFI_GUID> Guids;
  std::vector<Token> Items; // flags (idents or numbers), path parts
  std::string Name;
  std::vector<uint8_t> Data;
};

/// What a question's parts and the items of its scope need to know of it.
struct QuestionCtx {
  Token Kw;
  uint8_t OpCode = 0;
  const Attr *Var = nullptr; // the varid attribute, when there is one
  VarRef Ref;
  uint8_t QuestionFlags = 0;
  uint8_t Specific = 0;  // the opcode's own flags byte
  uint32_t FlagSize = 0; // NUMERIC_SIZE_n named in the flags
  bool HasDisplay = false;
  bool HasStorage = false;
  uint32_t ValueSize = 0; // bytes of one option or default value
  uint8_t ValueType = 0;
  bool AllowOptions = false;
  bool HasRange = false;
  uint64_t Min = 0; // numeric range; string and password sizes
  uint64_t Max = 0;
  uint64_t Containers = 0;
  size_t Options = 0;
};

/// "0x1f", for messages.
std::string HexText(uint64_t V);
bool IsQuestionKeyword(const std::string &Word);
const std::map<std::string, uint8_t> &QuestionFlagNames();

class VfrParser {
public:
  VfrParser(VfrLexer &Lexer, std::vector<Token> Tokens, const VfrOptions &Options);

  /// The IFR of the whole source (no package header).
  std::vector<uint8_t> Run();

private:
  using AttrSpec = std::map<std::string, Attr::Kind>;
  using AttrList = std::vector<Attr>;

  // Tokens.
  const Token &Peek(size_t Ahead = 0) const;
  Token Next();
  bool IsPunct(const char *P, size_t Ahead = 0) const;
  bool IsWord(const char *W, size_t Ahead = 0) const;
  bool AcceptPunct(const char *P);
  bool AcceptWord(const char *W);
  void ExpectPunct(const char *P);
  void ExpectWord(const char *W);
  Token ExpectIdent();
  [[noreturn]] void Fail(const Token &At, const std::string &Message) const;
  std::string Describe(const Token &Tok) const;

  // Values.
  uint64_t ParseNumber();
  uint16_t ParseStringId();
  EFI_GUID ParseGuid();
  void ParseAttrValue(Attr &A, Attr::Kind Kind);
  AttrList ParseAttrs(const AttrSpec &Spec, const char *What);
  static const Attr *Find(const AttrList &List, const char *Key);
  const Attr &Need(const AttrList &List, const char *Key, const Token &Stmt,
                   const char *What) const;
  uint8_t FlagBits(const Attr &A, const std::map<std::string, uint8_t> &Names,
                   const char *What) const;
  VarRef ResolvePath(const Attr &A) const;
  VarRef ResolvePathTokens(const std::vector<Token> &Items) const;
  uint16_t DefaultStoreId(const Token &Name) const;

  // Emission.
  size_t Open(uint8_t OpCode);
  void Close(size_t Pos, const Token &At);
  void SetScope(size_t Pos);
  void EmitEnd();
  void U8(uint64_t V);
  void U16(uint64_t V);
  void U32(uint64_t V);
  void U64(uint64_t V);
  void Sized(uint64_t V, uint32_t Size);
  void GuidBytes(const EFI_GUID &G);
  void QuestionRef(const std::vector<Token> &Items, const Token &At);

  // Declarations.
  void ParseTypedef();
  void ParseFormSet();
  bool ParseFormSetItem();
  void ParseVarStore(StoreKind Kind);
  void ParseDefaultStore();
  void ParseForm();
  void ParseGuidOp();

  // Statements and questions.
  bool ParseStatement();
  void ParseSubtitle();
  void ParseText();
  void ParseGoto();
  void ParseLabel();
  void ParseCondition(uint8_t OpCode, const std::function<bool()> &Item);
  void ParseCheck(uint8_t OpCode);
  void ParseQuestion(const Token &Kw);
  void ParseQuestionFlags(QuestionCtx &Q, const AttrList &A);
  void SizeQuestion(QuestionCtx &Q, const AttrList &A);
  void EmitQuestionHeader(const QuestionCtx &Q, const AttrList &A, uint16_t Qid);
  bool ParseQuestionItem(QuestionCtx &Q);
  void ParseOption(QuestionCtx &Q);
  void ParseDefaultExpression();
  void EmitDefault(QuestionCtx &Q, const Attr &Value, uint16_t Store);
  uint16_t AllocQuestionId(const AttrList &List, const Token &At);

  // Expressions (VfrExpr.cpp).
  void ParseExpression();
  void ParseOr();
  void ParseAnd();
  void ParseBitOr();
  void ParseBitAnd();
  void ParseEquality();
  void ParseRelational();
  void ParseShift();
  void ParseAdditive();
  void ParseMultiplicative();
  void ParseUnary();
  void ParseAtom();
  void ParseIdEq(const Token &Kw);
  void ParseCall(const Token &Kw);
  void EmitConstant(uint64_t V);
  std::vector<Token> ParsePathTokens();

  VfrLexer &mLexer;
  std::vector<Token> mTokens;
  const VfrOptions &mOptions;
  size_t mPos = 0;
  std::vector<uint8_t> mOut;
  int mExprDepth = 0;

  std::map<std::string, StructDef> mStructs;
  std::map<std::string, VarStore> mStores;
  std::map<std::string, uint16_t> mDefaultStores;
  std::set<uint16_t> mStoreIds;
  std::set<uint16_t> mFormIds;
  std::set<uint16_t> mReservedQuestionIds; // explicit ids anywhere in the file
  std::set<uint16_t> mQuestionIds;
  uint16_t mNextQuestionId = 1;
  std::map<std::string, uint16_t> mQuestionKeys; // name or store:offset
  struct Fixup {
    size_t Pos;
    std::string Key;
    Token At;
  };
  std::vector<Fixup> mFixups;
  struct FormRef {
    uint16_t FormId;
    Token At;
  };
  std::vector<FormRef> mFormRefs;
};

std::string QuestionKey(const VarRef &Ref);

} // namespace vfrc
