// The NVAR image description: statements that start records, and data lines
// that give their bytes.
#include <cctype>
#include <limits>

#include "tools/common/ToolCommon.h"
#include "tools/nvar/NvarImage.h"

namespace nvar {

const char kDescriptionHelp[] =
    "Description statements (one per line, \"#\" starts a comment, numbers are\n"
    "decimal or 0x hexadecimal, \"quoted text\" may hold blanks, \\\" and \\\\):\n"
    "  store size N                       the image size (first statement; default:\n"
    "                                     as small as fits)\n"
    "  variable \"NAME\" GUID [OPTIONS]     a variable's first record\n"
    "  update \"NAME\" GUID [OPTIONS]       a data-only record that gives the variable\n"
    "                                     above with this name and GUID a new value\n"
    "  OPTIONS: ascii-name, guid-slot (variable only), checksum, not-valid\n"
    "Data lines add bytes to the record above, in order:\n"
    "  u8 | u16 | u32 | u64 V...          little-endian values\n"
    "  bytes HH...                        hexadecimal bytes\n"
    "  zeros N                            N zero bytes\n"
    "  ascii \"TEXT\"                       ASCII text with its terminator\n"
    "  wide \"TEXT\" [N]                    CHAR16 text with its terminator, or zero-filled\n"
    "                                     to N characters\n"
    "  pad N                              zero bytes up to N bytes of data\n";

namespace {

// One word or quoted text of a line. The quotes are stripped from Text, so Quoted is what lets the
// statements demand quotes around names and refuse them around numbers.
struct Token {
  std::string Text;
  bool Quoted = false;
};

// Outside quotes a # ends the line even in the middle of a word: "u8 1#2" gives the tokens u8 and
// 1. A quote opens a text only where a token starts; within a bare word it is an ordinary
// character. A blank or all-comment line gives no tokens.
std::vector<Token> SplitLine(const std::string &Line, int LineNumber) {
  std::vector<Token> Tokens;
  size_t At = 0;
  while (At < Line.size()) {
    char C = Line[At];
    if (C == '#') {
      break;
    }
    if (std::isspace((unsigned char)C)) {
      At++;
      continue;
    }
    Token T;
    if (C == '"') {
      T.Quoted = true;
      At++;
      bool Closed = false;
      while (At < Line.size()) {
        char Q = Line[At++];
        if (Q == '"') {
          Closed = true;
          break;
        }
        if (Q == '\\' && At < Line.size() && (Line[At] == '"' || Line[At] == '\\')) {
          Q = Line[At++];
        }
        T.Text.push_back(Q);
      }
      if (!Closed) {
        throw BuildError(LineNumber, "unterminated \"text\"");
      }
    } else {
      while (At < Line.size() && !std::isspace((unsigned char)Line[At]) && Line[At] != '#') {
        T.Text.push_back(Line[At++]);
      }
    }
    Tokens.push_back(T);
  }
  return Tokens;
}

// Reads an unquoted decimal or 0x number of at most Max. A leading 0 does not mean octal: 010 is
// ten. A bare "0x" is too short to count as hexadecimal and is refused at its x.
uint64_t ParseNumber(const Token &T, uint64_t Max, int Line) {
  const std::string &S = T.Text;
  bool Hex = S.size() > 2 && S[0] == '0' && (S[1] == 'x' || S[1] == 'X');
  size_t Start = Hex ? 2 : 0;
  if (T.Quoted || S.size() == Start) {
    throw BuildError(Line, "'" + S + "' is not a number");
  }
  uint64_t Value = 0;
  for (size_t I = Start; I < S.size(); I++) {
    char C = (char)std::tolower((unsigned char)S[I]);
    unsigned Digit;
    if (C >= '0' && C <= '9') {
      Digit = (unsigned)(C - '0');
    } else if (Hex && C >= 'a' && C <= 'f') {
      Digit = (unsigned)(C - 'a' + 10);
    } else {
      throw BuildError(Line, "'" + S + "' is not a number");
    }
    unsigned Base = Hex ? 16 : 10;
    // Tested before multiplying, since the product would wrap unnoticed. In decimal,
    // 1844674407370955161 may be followed by a 5, which gives the 64-bit maximum, but not by a 6.
    if (Value > (std::numeric_limits<uint64_t>::max() - Digit) / Base) {
      throw BuildError(Line, "'" + S + "' is too large");
    }
    Value = Value * Base + Digit;
  }
  if (Value > Max) {
    throw BuildError(Line, "'" + S + "' does not fit (at most " + std::to_string(Max) + ")");
  }
  return Value;
}

std::u16string ToUtf16(const std::string &Text, int Line) {
  std::u16string Out;
  for (unsigned char C : Text) {
    if (C > 0x7F) {
      throw BuildError(Line, "only ASCII text is supported");
    }
    Out.push_back((char16_t)C);
  }
  return Out;
}

/// The record a data line adds to.
struct Pending {
  // False until the first variable or update statement; until then Flush does nothing and a data
  // line is an error.
  bool Open = false;
  bool Start = false;
  std::u16string Name;
  EFI_GUID Guid{};
  RecordOptions Options;
  std::vector<uint8_t> Data;
  // The line of the statement that started the record, for an error found only at the flush, when
  // reading has moved on.
  int Line = 0;
};

// Hands the record to the builder once its data are complete, which is known only when the next
// record or the end of the text arrives. An update is looked up here, so it finds variables
// flushed before it and not those further down.
void Flush(NvarImageBuilder &B, Pending &P) {
  if (!P.Open) {
    return;
  }
  if (P.Start) {
    B.AddVariable(P.Name, P.Guid, P.Data, P.Options);
  } else {
    size_t Variable;
    try {
      Variable = B.FindVariable(P.Name, P.Guid);
    } catch (const BuildError &) {
      throw BuildError(P.Line, "update of a variable no statement above starts");
    }
    B.AddUpdate(Variable, P.Data, P.Options);
  }
  // StartRecord sets option flags but does not clear them, and leaves Data alone; without this
  // reset both would carry over into the next record.
  P = Pending();
}

// Fills P from a "variable" or "update" line. P must have been flushed before, as its fields are
// overwritten.
void StartRecord(const std::vector<Token> &T, bool Start, Pending &P, int Line) {
  if (T.size() < 3 || !T[1].Quoted) {
    throw BuildError(Line, T[0].Text + " needs \"NAME\" GUID");
  }
  P.Open = true;
  P.Start = Start;
  P.Line = Line;
  P.Name = ToUtf16(T[1].Text, Line);
  if (P.Name.empty()) {
    throw BuildError(Line, "an empty variable name");
  }
  if (!tools::ParseGuidText(T[2].Text, &P.Guid)) {
    throw BuildError(Line, "'" + T[2].Text + "' is not a GUID");
  }
  for (size_t I = 3; I < T.size(); I++) {
    const std::string &O = T[I].Text;
    // On an update, ascii-name and guid-slot fail their tests and end as unknown options.
    if (O == "ascii-name" && Start) {
      P.Options.AsciiName = true;
    } else if (O == "guid-slot" && Start) {
      P.Options.GuidInSlot = true;
    } else if (O == "checksum") {
      P.Options.Checksum = true;
    } else if (O == "not-valid") {
      P.Options.MarkedValid = false;
    } else {
      throw BuildError(Line, "unknown option '" + O + "'");
    }
  }
}

void AddData(const std::vector<Token> &T, Pending &P, int Line) {
  const std::string &Word = T[0].Text;
  if (!P.Open) {
    throw BuildError(Line, "'" + Word + "' outside a variable or update");
  }
  std::vector<uint8_t> &D = P.Data;
  auto Values = [&](size_t Bytes) {
    if (T.size() < 2) {
      throw BuildError(Line, Word + " needs a value");
    }
    // Eight bytes take their limit directly because shifting a 64-bit value by 64 is undefined.
    // Two bytes give (1 << 16) - 1 = 0xFFFF.
    uint64_t Max = Bytes == 8 ? std::numeric_limits<uint64_t>::max() : (1ull << (8 * Bytes)) - 1;
    for (size_t I = 1; I < T.size(); I++) {
      uint64_t V = ParseNumber(T[I], Max, Line);
      // Low byte first: u16 0x1234 appends 34 12.
      for (size_t B = 0; B < Bytes; B++) {
        D.push_back((uint8_t)(V >> (8 * B)));
      }
    }
  };
  if (Word == "u8") {
    Values(1);
  } else if (Word == "u16") {
    Values(2);
  } else if (Word == "u32") {
    Values(4);
  } else if (Word == "u64") {
    Values(8);
  } else if (Word == "bytes") {
    for (size_t I = 1; I < T.size(); I++) {
      // The prefix makes ParseNumber read the digits as hexadecimal, so 10 is sixteen. Keeping
      // Quoted lets it refuse a quoted byte.
      Token Hex{"0x" + T[I].Text, T[I].Quoted};
      // Digits cannot be run together: 0102 has to be written as 01 02.
      if (T[I].Text.size() > 2) {
        throw BuildError(Line, "'" + T[I].Text + "' is not a hex byte");
      }
      D.push_back((uint8_t)ParseNumber(Hex, 0xFF, Line));
    }
  } else if (Word == "zeros" && T.size() == 2) {
    D.insert(D.end(), ParseNumber(T[1], 0xFFFF, Line), 0);
  } else if (Word == "pad" && T.size() == 2) {
    // N is the total to reach, not an amount to add: after 3 bytes, pad 8 adds 5, and a second pad
    // 8 adds none.
    size_t To = ParseNumber(T[1], 0xFFFF, Line);
    if (D.size() > To) {
      throw BuildError(Line, "the data already hold " + std::to_string(D.size()) + " bytes");
    }
    D.resize(To, 0);
  } else if (Word == "ascii" && T.size() == 2 && T[1].Quoted) {
    D.insert(D.end(), T[1].Text.begin(), T[1].Text.end());
    D.push_back(0);
  } else if (Word == "wide" && (T.size() == 2 || T.size() == 3) && T[1].Quoted) {
    std::u16string Text = ToUtf16(T[1].Text, Line);
    // Without N there is room for one terminator. With N exactly N characters are written, and N
    // equal to the text's length leaves no terminator: wide "AB" gives 6 bytes, wide "AB" 2 gives
    // 4 and wide "AB" 4 gives 8.
    size_t Chars = Text.size() + 1;
    if (T.size() == 3) {
      Chars = ParseNumber(T[2], 0x7FFF, Line);
      if (Chars < Text.size()) {
        throw BuildError(Line, "the text is longer than " + std::to_string(Chars) + " characters");
      }
    }
    Text.resize(Chars, 0);
    for (char16_t C : Text) {
      D.push_back((uint8_t)(C & 0xFF));
      D.push_back((uint8_t)(C >> 8));
    }
  } else {
    throw BuildError(Line, "unknown or malformed statement '" + Word + "'");
  }
}

} // namespace

// Reads the text line by line while P holds the one open record. Each variable or update line
// flushes its predecessor first, so records reach the builder in the order of the text.
NvarImageBuilder ParseDescription(const std::string &Text) {
  NvarImageBuilder B;
  Pending P;
  bool AnyRecord = false;
  int Line = 0;
  size_t At = 0;
  while (At <= Text.size()) {
    size_t End = Text.find('\n', At);
    if (End == std::string::npos) {
      End = Text.size();
    }
    Line++;
    std::vector<Token> T = SplitLine(Text.substr(At, End - At), Line);
    At = End + 1;
    if (T.empty()) {
      continue;
    }
    const std::string &Word = T[0].Text;
    if (Word == "store") {
      if (AnyRecord || T.size() != 3 || T[1].Text != "size") {
        throw BuildError(Line, "store size N comes first, once");
      }
      B.SetImageSize(ParseNumber(T[2], 0x1000000, Line));
      // Set although no record exists yet, so that a second store statement is refused as well.
      AnyRecord = true;
    } else if (Word == "variable" || Word == "update") {
      Flush(B, P);
      StartRecord(T, Word == "variable", P, Line);
      AnyRecord = true;
    } else {
      AddData(T, P, Line);
    }
  }
  // No later statement follows the last record to flush it.
  Flush(B, P);
  if (!B.HasVariables()) {
    // An image without a variable is never what a default store needs, and an
    // empty or all-comment file is most often the wrong file.
    throw BuildError(Line,
                     "the description holds no variable (at least one \"variable\" statement)");
  }
  return B;
}

std::vector<uint8_t> CompileDescriptionFile(const std::string &Path) {
  std::string Text;
  if (!tools::ReadFileText(Path, &Text)) {
    throw std::runtime_error(Path + ": cannot be read");
  }
  try {
    // Build runs inside the try too, so a BuildError it raises gets the path and line just like
    // one from parsing.
    return ParseDescription(Text).Build();
  } catch (const BuildError &E) {
    throw std::runtime_error(Path + ":" + std::to_string(E.Line) + ": " + E.what());
  }
}

} // namespace nvar
