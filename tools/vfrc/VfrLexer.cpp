/** @file
  Lexer and preprocessor of the form compiler.
**/
#include "tools/vfrc/VfrLexer.h"

#include <cctype>

#include "tools/common/ToolCommon.h"

namespace vfrc {

namespace {

// Turns a source and the files it includes into one flat token vector. Run starts LexText on the
// text; a directive found there goes to Directive, which stores a macro or calls Include, and that
// calls LexText again for the new file. Lexed tokens leave through Push, which replaces macro
// names and appends to whatever list mOut points at. Each token carries an index into mFiles,
// which Where and Fail use to print its position.
constexpr int kMaxIncludeDepth = 16;

// Tried before kPunct1, otherwise "<=" would come out as "<" and "=".
const char *const kPunct2[] = {"==", "!=", "<=", ">=", "<<", ">>"};
const char kPunct1[] = "{}()[],;=.|&~!+-*/%<>?:";

// Lexed by Run ahead of the source, so a #define in the source replaces an entry of the same name.
const char kBuiltinDefines[] =
    "#define EFI_HII_PLATFORM_SETUP_FORMSET_GUID {0x93039971, 0x8545, 0x4b04, "
    "{0xb4, 0x5e, 0x32, 0xeb, 0x83, 0x26, 0x04, 0x0e}}\n"
    "#define EFI_HII_DRIVER_HEALTH_FORMSET_GUID {0xf22fc20c, 0x8cf4, 0x45eb, "
    "{0x8e, 0x06, 0xad, 0x4e, 0x50, 0xb9, 0x5d, 0xd3}}\n";

// Keeps ConvertNumber free of positions and messages; LexText has the token and turns failures
// into errors.
enum class NumberStatus { Ok, Malformed, TooLarge };

/// A C number as written (decimal or 0x hexadecimal, U/L suffixes allowed).
NumberStatus ConvertNumber(const std::string &Written, uint64_t *Value) {
  std::string Digits = Written;
  // Suffixes do not affect the value. U and L are not hexadecimal digits, so this cannot eat part
  // of a number such as 0xFUL.
  while (!Digits.empty() && (Digits.back() == 'u' || Digits.back() == 'U' || Digits.back() == 'l' ||
                             Digits.back() == 'L')) {
    Digits.pop_back();
  }
  bool Hex = Digits.size() >= 2 && Digits[0] == '0' && (Digits[1] == 'x' || Digits[1] == 'X');
  size_t From = Hex ? 2 : 0;
  // Nothing is left to convert, as with a bare 0x.
  if (Digits.size() <= From) {
    return NumberStatus::Malformed;
  }
  uint64_t Base = Hex ? 16 : 10;
  *Value = 0;
  for (size_t K = From; K < Digits.size(); K++) {
    char D = Digits[K];
    unsigned V;
    if (std::isdigit((unsigned char)D)) {
      V = (unsigned)(D - '0');
    } else if (Hex && std::isxdigit((unsigned char)D)) {
      V = (unsigned)(std::tolower((unsigned char)D) - 'a' + 10);
    } else {
      return NumberStatus::Malformed;
    }
    // Tests before multiplying, so the product cannot wrap. In decimal, 1844674407370955161
    // followed by 5 gives UINT64_MAX and passes; followed by 6 the bound drops by one and the
    // number is too large.
    if (*Value > (UINT64_MAX - V) / Base) {
      return NumberStatus::TooLarge;
    }
    *Value = *Value * Base + V;
  }
  return NumberStatus::Ok;
}

// Keeps the slash so that a file name can be appended directly: a/b.vfr gives a/. A bare name
// gives an empty string, which leaves the path relative to the working directory.
std::string DirOf(const std::string &Path) {
  size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
}

} // namespace

std::string VfrLexer::Where(const Token &At) const {
  std::string File = At.File < (int)mFiles.size() ? mFiles[At.File] : "?";
  return File + ":" + std::to_string(At.Line) + ":" + std::to_string(At.Col);
}

void VfrLexer::Fail(const Token &At, const std::string &Message) const {
  throw VfrError(Where(At) + ": " + Message);
}

// Tokens refer to this source as file 0, so Run expects a lexer that has not run before, and the
// lexer has to live on for as long as positions are printed.
std::vector<Token> VfrLexer::Run(const std::string &Source, const std::string &FileName) {
  std::vector<Token> Out;
  mFiles.push_back(FileName);
  // The class GUIDs a form set names are known without an include.
  std::vector<Token> Builtins;
  // The definitions yield macros and no tokens; the side list just gives mOut a target.
  mOut = &Builtins;
  LexText(kBuiltinDefines, 0, 0, 1, 1);
  mOut = &Out;
  LexText(Source, 0, 0, 1, 1);
  Token End;
  End.Kind = TokKind::End;
  End.File = 0;
  End.Line = Out.empty() ? 1 : Out.back().Line;
  End.Col = Out.empty() ? 1 : Out.back().Col;
  // An error at the end of input points past the last line's text.
  for (size_t I = 0, Line = 1, Col = 1; I < Source.size(); I++) {
    if (Source[I] == '\n') {
      Line++;
      Col = 1;
    } else {
      Col++;
    }
    End.Line = (int)Line;
    End.Col = (int)Col;
  }
  Out.push_back(End);
  mOut = nullptr;
  return Out;
}

// An expansion is not scanned again, so a macro that names itself cannot loop. A name defined
// after the body that uses it stays an identifier: with #define A B and then #define B 1, A yields
// B.
void VfrLexer::Push(Token Tok) {
  if (Tok.Kind == TokKind::Ident) {
    auto Macro = mMacros.find(Tok.Text);
    if (Macro != mMacros.end()) {
      // Macro bodies were expanded when defined; they take the use's place.
      for (Token Body : Macro->second) {
        Body.File = Tok.File;
        Body.Line = Tok.Line;
        Body.Col = Tok.Col;
        mOut->push_back(Body);
      }
      return;
    }
  }
  mOut->push_back(std::move(Tok));
}

// Lexes one text into the current mOut. StartLine and StartCol let Directive pass part of a line
// and still get true positions; Depth is only handed on, to count include levels.
void VfrLexer::LexText(const std::string &Text, int File, int Depth, int StartLine, int StartCol) {
  size_t I = 0;
  int Line = StartLine;
  int Col = StartCol;
  bool LineStart = true;
  // The lexer moves through this helper alone, which keeps I, Line, Col and LineStart in step.
  auto Advance = [&](size_t N) {
    for (size_t K = 0; K < N && I < Text.size(); K++, I++) {
      if (Text[I] == '\n') {
        Line++;
        Col = 1;
        LineStart = true;
      } else {
        Col++;
      }
    }
  };
  while (I < Text.size()) {
    char C = Text[I];
    Token Tok;
    Tok.File = File;
    Tok.Line = Line;
    Tok.Col = Col;
    if (C == '\n' || C == ' ' || C == '\t' || C == '\r' || C == '\f') {
      Advance(1);
      continue;
    }
    if (C == '/' && I + 1 < Text.size() && Text[I + 1] == '/') {
      while (I < Text.size() && Text[I] != '\n') {
        Advance(1);
      }
      continue;
    }
    if (C == '/' && I + 1 < Text.size() && Text[I + 1] == '*') {
      size_t Close = Text.find("*/", I + 2);
      if (Close == std::string::npos) {
        Fail(Tok, "unterminated comment");
      }
      // Advance sets LineStart when a comment spans lines. Combining it with the old value means
      // that a # after such a comment starts no directive if a token stood before the comment.
      bool WasStart = LineStart;
      Advance(Close + 2 - I);
      LineStart = WasStart && LineStart;
      continue;
    }
    if (C == '#' && LineStart) {
      std::string Body;
      Advance(1);
      while (I < Text.size() && Text[I] != '\n') {
        // A backslash before the line break joins the next line; the blank keeps words on both
        // sides apart.
        if (Text[I] == '\\' && I + 1 < Text.size() && Text[I + 1] == '\n') {
          Body += ' ';
          Advance(2);
          continue;
        }
        Body += Text[I];
        Advance(1);
      }
      Directive(Body, File, Tok.Line, Tok.Col, Depth);
      continue;
    }
    LineStart = false;
    if (std::isalpha((unsigned char)C) || C == '_') {
      size_t Start = I;
      while (I < Text.size() && (std::isalnum((unsigned char)Text[I]) || Text[I] == '_')) {
        Advance(1);
      }
      Tok.Kind = TokKind::Ident;
      Tok.Text = Text.substr(Start, I - Start);
      Push(std::move(Tok));
      continue;
    }
    if (std::isdigit((unsigned char)C)) {
      size_t Start = I;
      // Letters are taken too, so 12ab is reported whole as malformed and not split into 12 and
      // ab.
      while (I < Text.size() && (std::isalnum((unsigned char)Text[I]))) {
        Advance(1);
      }
      std::string Written = Text.substr(Start, I - Start);
      uint64_t Value = 0;
      switch (ConvertNumber(Written, &Value)) {
      case NumberStatus::Malformed:
        // Fail never returns, so the cases do not fall into each other.
        Fail(Tok, "malformed number '" + Written + "'");
      case NumberStatus::TooLarge:
        Fail(Tok, "number too large");
      case NumberStatus::Ok:
        break;
      }
      Tok.Kind = TokKind::Number;
      Tok.Value = Value;
      Tok.Text = Written;
      Push(std::move(Tok));
      continue;
    }
    if (C == '"') {
      Advance(1);
      std::string S;
      // A string has to end on its own line, and a backslash in it is an ordinary character.
      while (I < Text.size() && Text[I] != '"' && Text[I] != '\n') {
        S += Text[I];
        Advance(1);
      }
      if (I >= Text.size() || Text[I] != '"') {
        Fail(Tok, "unterminated string");
      }
      Advance(1);
      Tok.Kind = TokKind::String;
      Tok.Text = S;
      Push(std::move(Tok));
      continue;
    }
    Tok.Kind = TokKind::Punct;
    bool Matched = false;
    for (const char *P : kPunct2) {
      if (Text.compare(I, 2, P) == 0) {
        Tok.Text = P;
        Advance(2);
        Matched = true;
        break;
      }
    }
    if (!Matched) {
      for (const char *P = kPunct1; *P; P++) {
        if (*P == C) {
          Tok.Text = std::string(1, C);
          Advance(1);
          Matched = true;
          break;
        }
      }
    }
    if (!Matched) {
      Fail(Tok, std::string("unexpected character '") + C + "'");
    }
    Push(std::move(Tok));
  }
}

void VfrLexer::Directive(const std::string &Line, int File, int LineNo, int Col, int Depth) {
  auto SkipSpace = [&](size_t P) {
    while (P < Line.size() && std::isspace((unsigned char)Line[P])) {
      P++;
    }
    return P;
  };
  auto IdentEnd = [&](size_t P) {
    while (P < Line.size() && (std::isalnum((unsigned char)Line[P]) || Line[P] == '_')) {
      P++;
    }
    return P;
  };
  size_t NameStart = SkipSpace(0);
  size_t NameEnd = IdentEnd(NameStart);
  std::string Name = Line.substr(NameStart, NameEnd - NameStart);
  Token At;
  At.File = File;
  At.Line = LineNo;
  At.Col = Col;
  if (Name != "define" && Name != "include") {
    return; // #pragma, #ifndef, #endif and the like are without effect here
  }
  size_t RestStart = NameEnd;
  std::string Macro;
  if (Name == "define") {
    size_t MacroStart = SkipSpace(NameEnd);
    RestStart = IdentEnd(MacroStart);
    Macro = Line.substr(MacroStart, RestStart - MacroStart);
    if (Macro.empty() || std::isdigit((unsigned char)Macro[0])) {
      Fail(At, "#define needs a name");
    }
    // The parenthesis must touch the name: #define F(x) is skipped, while #define F (1) is a plain
    // macro.
    if (RestStart < Line.size() && Line[RestStart] == '(') {
      return; // function-like macros have no use in VFR; ignore them
    }
  }
  // The directive's own tokens go to a side list so a #define body never
  // reaches the main stream; columns are those of the whole line.
  std::vector<Token> Tokens;
  std::vector<Token> *Saved = mOut;
  mOut = &Tokens;
  // Line begins one column after the '#'. For "#define X 5" at column 1, RestStart is 8 and the
  // rest begins at column 10.
  LexText(Line.substr(RestStart), File, Depth, LineNo, Col + 1 + (int)RestStart);
  mOut = Saved;
  if (Name == "define") {
    // A later definition replaces an earlier one. Without a body the list is empty and uses of the
    // name vanish.
    mMacros[Macro] = std::move(Tokens);
    return;
  }
  // The name has gone through Push like other tokens, so a macro may supply it.
  if (Tokens.size() != 1 || Tokens[0].Kind != TokKind::String) {
    Fail(At, "#include needs a quoted file name");
  }
  Include(Tokens[0].Text, At, Depth);
}

// Looks beside the including file first, then in the include directories in order; the first file
// that can be read wins. Include guards have no effect here, so the depth limit is what stops a
// file that includes itself.
void VfrLexer::Include(const std::string &Name, const Token &At, int Depth) {
  if (Depth + 1 > kMaxIncludeDepth) {
    Fail(At, "includes nested too deeply");
  }
  std::vector<std::string> Candidates;
  Candidates.push_back(DirOf(mFiles[At.File]) + Name);
  for (const std::string &Dir : mOptions.IncludeDirs) {
    Candidates.push_back(Dir + "/" + Name);
  }
  for (const std::string &Path : Candidates) {
    std::string Text;
    if (tools::ReadFileText(Path, &Text)) {
      // Registered before lexing, so that errors inside the file can already print its name.
      mFiles.push_back(Path);
      LexText(Text, (int)mFiles.size() - 1, Depth + 1, 1, 1);
      return;
    }
  }
  Fail(At, "cannot open include file '" + Name + "'");
}

} // namespace vfrc
