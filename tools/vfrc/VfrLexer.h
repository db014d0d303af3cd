/** @file
  Tokens of the VFR subset and the small preprocessor in front of them:
  comments, #include of other sources (type declarations and #defines),
  object-like #define, the other directives skipped.
**/
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/vfrc/VfrCompiler.h"

namespace vfrc {

enum class TokKind { Ident, Number, String, Punct, End };

struct Token {
  TokKind Kind = TokKind::End;
  std::string Text; // identifier, punctuator or string contents
  uint64_t Value = 0;
  int File = 0;
  int Line = 0;
  int Col = 0;
};

class VfrLexer {
public:
  explicit VfrLexer(const VfrOptions &Options) : mOptions(Options) {}

  /// Tokens of a whole source with its includes, ended by an End token.
  std::vector<Token> Run(const std::string &Source, const std::string &FileName);

  /// The files #include read, in the order they were read.
  std::vector<std::string> IncludedFiles() const {
    return std::vector<std::string>(mFiles.begin() + 1, mFiles.end());
  }

  /// "file:line:col" of a token.
  std::string Where(const Token &At) const;

  [[noreturn]] void Fail(const Token &At, const std::string &Message) const;

private:
  void LexText(const std::string &Text, int File, int Depth, int StartLine, int StartCol);
  void Directive(const std::string &Line, int File, int LineNo, int Col, int Depth);
  void Include(const std::string &Name, const Token &At, int Depth);
  void Push(Token Tok);

  const VfrOptions &mOptions;
  std::vector<std::string> mFiles;
  std::map<std::string, std::vector<Token>> mMacros;
  std::vector<Token> *mOut = nullptr;
};

} // namespace vfrc
