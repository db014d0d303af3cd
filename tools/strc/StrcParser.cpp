// The string source: tokens, directives and the id assignment.
//
// The source is read as a stream of tokens (directives, words, quoted texts)
// rather than line by line, so a long text may continue on the next lines as
// further quoted pieces. Ids are assigned only after the whole source is read,
// because a fixed id further down moves the first automatic id.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "tools/strc/Strc.h"

namespace strc {

namespace {

// Turns string sources into one table of languages and strings with unique ids. The lexer hands
// out one token at a time with its line and column; the parser keeps a single token of lookahead
// in Tok, and the handler of each directive leaves Tok on the first token it does not own. The
// index maps beside the table refer to entries by position, so the strings may be reordered only
// after parsing is over. The first error throws, which ends the run without a table.
enum class TokenKind { Directive, Word, Text, End };

struct Token {
  // A default Token marks the end of the source, so Next can return one untouched when nothing is
  // left.
  TokenKind Kind = TokenKind::End;
  std::string Word; // directive ("#string") or word
  std::u16string Text;
  int Line = 0, Col = 0;
};

// Hyphens are let in for tags such as en-US and underscores for string names; the parser later
// refuses whichever does not fit. A minus sign therefore lexes too, and "#id -5" fails as a bad
// id, not as an unexpected character.
bool IsWordChar(char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_' ||
         C == '-';
}

std::string Hex(const char *Format, unsigned V) {
  char Buffer[16];
  snprintf(Buffer, sizeof(Buffer), Format, V);
  return Buffer;
}

// Folds ASCII letters only and ignores the locale, which is enough for tags because words hold no
// other letters.
std::string Lower(const std::string &S) {
  std::string Out = S;
  for (char &C : Out) {
    if (C >= 'A' && C <= 'Z') {
      C = (char)(C - 'A' + 'a');
    }
  }
  return Out;
}

[[noreturn]] void FailAt(const std::string &File, int Line, int Col, const std::string &Message) {
  throw StrcError(File + ":" + std::to_string(Line) + ":" + std::to_string(Col) + ": " + Message);
}

// Holds references to the text and the file name, so both must outlive the lexer.
class Lexer {
public:
  Lexer(const std::string &Source, const std::string &FileName) : S(Source), File(FileName) {
    if (S.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      Pos = LineStart = 3; // a byte order mark is no character of the first line
    }
  }

  [[noreturn]] void Fail(int Line, int Col, const std::string &Message) const {
    FailAt(File, Line, Col, Message);
  }

  const std::string &FileName() const { return File; }

  // At the end of the source Pos stays put, so further calls keep returning End.
  Token Next() {
    SkipBlanks();
    Token T;
    T.Line = Line;
    T.Col = ColAt(Pos);
    if (Pos >= S.size()) {
      return T;
    }
    char C = S[Pos];
    if (C == '"') {
      T.Kind = TokenKind::Text;
      T.Text = ReadText();
    } else if (C == '#' || IsWordChar(C)) {
      size_t Start = Pos++;
      while (Pos < S.size() && IsWordChar(S[Pos])) {
        Pos++;
      }
      T.Kind = C == '#' ? TokenKind::Directive : TokenKind::Word;
      T.Word = S.substr(Start, Pos - Start);
      // Nothing was consumed after the '#', as in "# langdef" or "##".
      if (T.Word == "#") {
        Fail(T.Line, T.Col, "expected a directive name after '#'");
      }
    } else if ((unsigned char)C >= 0x80) {
      Fail(T.Line, T.Col, "unexpected character outside a quoted text");
    } else {
      Fail(T.Line, T.Col, std::string("unexpected character '") + C + "'");
    }
    return T;
  }

private:
  /// Columns count characters, not bytes, so they match what an editor shows.
  int ColAt(size_t At) const {
    int Col = 1;
    for (size_t I = LineStart; I < At && I < S.size(); I++) {
      // UTF-8 continuation bytes have the form 10xxxxxx and add nothing: "ç" is the bytes C3 A7
      // and moves the column by one.
      Col += ((unsigned char)S[I] & 0xC0) != 0x80;
    }
    return Col;
  }

  void NewLine() {
    Line++;
    // Pos must be on the '\n' here; the new line starts one byte after it, and columns are counted
    // from there.
    LineStart = ++Pos;
  }

  void SkipBlanks() {
    while (Pos < S.size()) {
      char C = S[Pos];
      if (C == '\n') {
        NewLine();
      } else if (C == ' ' || C == '\t' || C == '\r' || C == '\f' || C == '\v') {
        Pos++;
      } else if (C == '/' && Pos + 1 < S.size() && S[Pos + 1] == '/') {
        // Stops on the '\n' without consuming it, so the outer loop still counts the line.
        while (Pos < S.size() && S[Pos] != '\n') {
          Pos++;
        }
      } else {
        break;
      }
    }
  }

  /// Decodes one UTF-8 sequence at Pos, refusing overlong forms, surrogates
  /// and anything above U+10FFFF.
  bool DecodeUtf8(uint32_t *Code, size_t *Length) const {
    unsigned char B0 = (unsigned char)S[Pos];
    // The lead byte gives the sequence length; 0 means ASCII or a stray continuation byte. The
    // bounds check that follows must come before the loop reads the other bytes.
    size_t N = B0 >= 0xF0 ? 4 : B0 >= 0xE0 ? 3 : B0 >= 0xC0 ? 2 : 0;
    if (N == 0 || B0 < 0xC2 || B0 > 0xF4 || Pos + N > S.size()) {
      return false;
    }
    // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for lengths 2, 3 and 4. For C3 A7
    // this leaves 3, and the loop makes it (3 << 6) | 0x27 = 0xE7.
    uint32_t V = B0 & (0x7F >> N);
    for (size_t I = 1; I < N; I++) {
      unsigned char B = (unsigned char)S[Pos + I];
      if ((B & 0xC0) != 0x80) {
        return false;
      }
      V = (V << 6) | (B & 0x3F);
    }
    // The smallest code that needs each length, indexed by N. E0 80 80 decodes to 0, below 0x800,
    // and is refused as overlong.
    static const uint32_t Minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (V < Minimum[N] || V > 0x10FFFF || (V >= 0xD800 && V <= 0xDFFF)) {
      return false;
    }
    *Code = V;
    *Length = N;
    return true;
  }

  std::u16string ReadText() {
    int StartLine = Line, StartCol = ColAt(Pos);
    std::u16string Out;
    Pos++;
    for (;;) {
      // A piece never crosses a line end, so Line stays the same throughout and the error can
      // point at the opening quote. CR counts as a line end only before LF; a lone CR falls
      // through to the control character check.
      if (Pos >= S.size() || S[Pos] == '\n' ||
          (S[Pos] == '\r' && Pos + 1 < S.size() && S[Pos + 1] == '\n')) {
        Fail(StartLine, StartCol, "unterminated string");
      }
      unsigned char C = (unsigned char)S[Pos];
      if (C == '"') {
        Pos++;
        return Out;
      }
      if (C == '\\') {
        int Col = ColAt(Pos);
        Pos++;
        if (Pos >= S.size() || S[Pos] == '\n' || S[Pos] == '\r') {
          Fail(StartLine, StartCol, "unterminated string");
        }
        // The two strings run in parallel: the index of the escape letter in From picks its
        // character in To, so any new escape needs an entry at the same place in both.
        static const std::string From = "nrt\"\\", To = "\n\r\t\"\\";
        size_t Which = From.find(S[Pos]);
        if (Which == std::string::npos) {
          // Takes in the continuation bytes so that the message quotes a whole character, not a
          // broken piece of one.
          size_t End = Pos + 1;
          while (End < S.size() && ((unsigned char)S[End] & 0xC0) == 0x80) {
            End++;
          }
          Fail(Line, Col, "bad escape '\\" + S.substr(Pos, End - Pos) + "'");
        }
        Out.push_back((char16_t)To[Which]);
        Pos++;
      } else if (C < 0x20 && C != '\t') {
        Fail(Line, ColAt(Pos), "control character in a quoted text (write it as an escape)");
      } else if (C < 0x80) {
        Out.push_back((char16_t)C);
        Pos++;
      } else {
        uint32_t Code = 0;
        size_t Length = 0;
        if (!DecodeUtf8(&Code, &Length)) {
          Fail(Line, ColAt(Pos), "invalid UTF-8");
        }
        // Each character becomes exactly one char16_t; a larger code would need a surrogate pair,
        // which is not produced.
        if (Code > 0xFFFF) {
          Fail(Line, ColAt(Pos),
               "character U+" + Hex("%04X", Code) + " is outside the Basic Multilingual Plane");
        }
        Out.push_back((char16_t)Code);
        Pos += Length;
      }
    }
  }

  const std::string &S;
  const std::string &File;
  size_t Pos = 0;
  size_t LineStart = 0;
  int Line = 1;
};

class Parser {
public:
  explicit Parser(const std::vector<StringSource> &Sources) : Sources(Sources) {
    Table.FileName = Sources.empty() ? std::string() : Sources.front().FileName;
  }

  StringTable Run() {
    if (Sources.empty()) {
      throw StrcError("strc: no string source");
    }
    // The sources read as one: a later one uses the languages of an earlier
    // one, but a #language never reaches back into the file before it.
    for (const StringSource &Source : Sources) {
      // Replaces the lexer of the previous source, so line and column start afresh while the
      // table, names and ids carry over.
      Lex.emplace(Source.Text, Source.FileName);
      Current = -1;
      RunSource();
    }
    if (Table.Languages.empty()) {
      // Lex is still on the last source here, so the error carries that file's name.
      Lex->Fail(1, 1, "no #langdef in the source");
    }
    AssignIds();
    // The table is moved out, so a Parser can run only once.
    return std::move(Table);
  }

private:
  void RunSource() {
    Advance();
    // The loop does not advance by itself: every handler moves past its directive and operands,
    // and one that did not would loop forever.
    while (Tok.Kind != TokenKind::End) {
      if (Tok.Kind != TokenKind::Directive) {
        Fail(Tok, Tok.Kind == TokenKind::Text ? "a quoted text outside a #langdef or #language"
                                              : "expected a directive, found '" + Tok.Word + "'");
      }
      if (Tok.Word == "#langdef") {
        LangDef();
      } else if (Tok.Word == "#string") {
        String();
      } else if (Tok.Word == "#language") {
        Language();
      } else if (Tok.Word == "#id") {
        Fail(Tok, "#id must follow the name of a #string");
      } else {
        Fail(Tok, "unknown directive '" + Tok.Word + "'");
      }
    }
  }

  [[noreturn]] void Fail(const Token &T, const std::string &Message) const {
    Lex->Fail(T.Line, T.Col, Message);
  }

  void Advance() { Tok = Lex->Next(); }

  /// The word after a directive; Advance()s past it.
  Token ExpectWord(const char *What) {
    Advance();
    if (Tok.Kind != TokenKind::Word) {
      Fail(Tok, std::string("expected ") + What);
    }
    // Copied before Advance overwrites Tok. On return Tok is already the token after the word,
    // which lets callers look for "#id" or a text straight away.
    Token W = Tok;
    Advance();
    return W;
  }

  /// One or more quoted pieces, joined.
  std::u16string ExpectText() {
    if (Tok.Kind != TokenKind::Text) {
      Fail(Tok, "expected a quoted text");
    }
    std::u16string Out;
    while (Tok.Kind == TokenKind::Text) {
      Out += Tok.Text;
      Advance();
    }
    return Out;
  }

  Token ExpectTag() {
    Token T = ExpectWord("a language tag");
    // front() and back() are valid because the lexer never returns an empty word.
    bool Ok = T.Word.front() != '-' && T.Word.back() != '-';
    for (char C : T.Word) {
      Ok = Ok && C != '_';
    }
    if (!Ok) {
      Fail(T, "bad language tag '" + T.Word + "'");
    }
    return T;
  }

  void LangDef() {
    Token Tag = ExpectTag();
    std::string Key = Lower(Tag.Word);
    if (LanguageIndex.count(Key) != 0) {
      Fail(Tag, "language '" + Tag.Word + "' is declared twice");
    }
    // The size before the push is the index the new language will get. Keys are lower-case, so
    // "en-us" after "en-US" counts as a second declaration.
    LanguageIndex[Key] = Table.Languages.size();
    Table.Languages.push_back({Tag.Word, ExpectText()});
    Current = -1; // a #language after this belongs to no entry
  }

  void String() {
    Token Name = ExpectWord("a string name");
    bool Ok = !(Name.Word[0] >= '0' && Name.Word[0] <= '9');
    for (char C : Name.Word) {
      Ok = Ok && C != '-';
    }
    if (!Ok) {
      Fail(Name, "bad string name '" + Name.Word + "' (a C identifier is expected)");
    }
    auto Known = NameIndex.find(Name.Word);
    if (Known != NameIndex.end()) {
      const StringDef &First = Table.Strings[Known->second];
      Fail(Name, "duplicate string name '" + Name.Word + "' (first at " + First.File + ":" +
                     std::to_string(First.Line) + ")");
    }
    StringDef Def;
    Def.Name = Name.Word;
    Def.File = Lex->FileName();
    Def.Line = Name.Line;
    Def.Col = Name.Col;
    if (Tok.Kind == TokenKind::Directive && Tok.Word == "#id") {
      Token Value = ExpectWord("a string id");
      Def.Id = ParseId(Value);
      Def.FixedId = true;
      // Only fixed ids can clash, since automatic ones start above the highest of them.
      auto Taken = FixedIds.find(Def.Id);
      if (Taken != FixedIds.end()) {
        Fail(Value, "duplicate string id " + Hex("0x%04X", Def.Id) + " (also " +
                        Table.Strings[Taken->second].Name + ")");
      }
      // Recorded before the push below, so the current size is this string's index.
      FixedIds[Def.Id] = Table.Strings.size();
    }
    NameIndex[Def.Name] = Table.Strings.size();
    Current = (long)Table.Strings.size();
    Table.Strings.push_back(std::move(Def));
  }

  uint16_t ParseId(const Token &T) const {
    const std::string &W = T.Word;
    // A bare "0x" is too short for the hex form and fails as decimal because of its 'x'. Leading
    // zeros do not mean octal: "010" is 10.
    bool HexForm = W.size() > 2 && W[0] == '0' && (W[1] == 'x' || W[1] == 'X');
    std::string Digits = HexForm ? W.substr(2) : W;
    unsigned long Value = 0;
    // Eight digits fit in 32 bits even in hex, so an accepted value cannot have wrapped before the
    // range check.
    bool Ok = !Digits.empty() && Digits.size() <= 8;
    for (char C : Digits) {
      int D = C >= '0' && C <= '9'              ? C - '0'
              : HexForm && C >= 'a' && C <= 'f' ? C - 'a' + 10
              : HexForm && C >= 'A' && C <= 'F' ? C - 'A' + 10
                                                : -1;
      Ok = Ok && D >= 0;
      Value = Value * (HexForm ? 16 : 10) + (unsigned long)(D < 0 ? 0 : D);
    }
    if (!Ok) {
      Fail(T, "bad string id '" + W + "'");
    }
    if (Value == 0 || Value > 0xFFFF) {
      Fail(T, "string id " + W + " is out of range (1 to 0xFFFF)");
    }
    return (uint16_t)Value;
  }

  void Language() {
    Token Directive = Tok;
    if (Current < 0) {
      Fail(Directive, "#language outside a #string");
    }
    Token Tag = ExpectTag();
    auto Lang = LanguageIndex.find(Lower(Tag.Word));
    if (Lang == LanguageIndex.end()) {
      Fail(Tag, "language '" + Tag.Word + "' is not declared by a #langdef");
    }
    // The reference stays valid because reading the tag and text adds no strings to the vector.
    StringDef &Def = Table.Strings[(size_t)Current];
    // Texts are keyed by the spelling in #langdef, so "#language EN-us" still lands under "en-US".
    const std::string &Declared = Table.Languages[Lang->second].Tag;
    if (Def.Texts.count(Declared) != 0) {
      Fail(Tag, "second #language " + Tag.Word + " for " + Def.Name);
    }
    Def.Texts[Declared] = ExpectText();
  }

  void AssignIds() {
    // With one fixed id of 3 and one automatic string, that string gets 4 and the language names
    // get 5; the unused ids 1 and 2 stay free. Next is wider than 16 bits so that passing 0xFFFF
    // shows as 0x10000 instead of wrapping to 0.
    unsigned Next = FixedIds.empty() ? 1 : FixedIds.rbegin()->first + 1u;
    for (StringDef &Def : Table.Strings) {
      if (!Def.FixedId) {
        if (Next > 0xFFFF) {
          FailAt(Def.File, Def.Line, Def.Col, "no string id left for " + Def.Name);
        }
        Def.Id = (uint16_t)Next++;
      }
    }
    // The language names need an id as well, so a string at 0xFFFF fails here. Strings cannot be
    // empty at this point, or Next would still be 1, so max_element has a result.
    if (Next > 0xFFFF) {
      const StringDef &Last =
          *std::max_element(Table.Strings.begin(), Table.Strings.end(),
                            [](const StringDef &A, const StringDef &B) { return A.Id < B.Id; });
      FailAt(Last.File, Last.Line, Last.Col, "no string id left for the language names");
    }
    Table.LanguageNameId = (uint16_t)Next;
    // Must come last, as sorting makes the positions held in NameIndex, FixedIds and Current
    // stale.
    std::sort(Table.Strings.begin(), Table.Strings.end(),
              [](const StringDef &A, const StringDef &B) { return A.Id < B.Id; });
  }

  const std::vector<StringSource> &Sources;
  std::optional<Lexer> Lex; // over the source being read
  Token Tok;
  StringTable Table;
  std::map<std::string, size_t> LanguageIndex; // lower-case tag: index
  std::map<std::string, size_t> NameIndex;
  std::map<uint16_t, size_t> FixedIds;
  long Current = -1; // the entry #language lines belong to
};

} // namespace

StringTable CompileStrings(const std::string &Source, const std::string &FileName) {
  return CompileStringSources({StringSource{Source, FileName}});
}

StringTable CompileStringSources(const std::vector<StringSource> &Sources) {
  return Parser(Sources).Run();
}

} // namespace strc
