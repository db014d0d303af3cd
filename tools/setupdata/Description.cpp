// Description parsing: lines -> words -> a SetupDescription, with the line of every fault.
#include "tools/setupdata/Description.h"

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "tools/common/ToolCommon.h"
#include "tools/fvbuild/FvBuild.h"

namespace setupdata {

// Turns description text into a SetupDescription in stages. SplitLines cuts the text into numbered
// lines of words, a STATEMENT reads one line from left to right, and ParseStatement picks the
// fields by keyword and appends the finished record to the description. Positional words are read
// first, then the options in whatever order they come. Faults are thrown as BuildError with the
// line number, and CompileDescriptionFile puts the path in front. This help text is separate from
// the handlers, so a new statement or option has to be added in both places.
const char kDescriptionHelp[] =
    "Description statements (one per line, '#' starts a comment):\n"
    "  setup-data GUID [version N]\n"
    "        first statement: the engine's top-level form-set GUID and the data version\n"
    "  screen [title ID] [version ID]\n"
    "        string ids of the setup title line and the version line\n"
    "  formset GUID [class N] [subclass N] [length N]\n"
    "        a form-set GUID record; length: the forms-package length the built-in\n"
    "        pages were compiled from (every form set but the first)\n"
    "  guid GUID [kind N] [flags N] [text \"PATHS\"]\n"
    "        a GUID-table record (a varstore the engine treats specially)\n"
    "  variable INDEX \"NAME\" GUID size N [attributes N] [flags F] [varstore N]\n"
    "           [name-string ID] [handle N]\n"
    "        a variable-table record; indexes between those given get zeroed records.\n"
    "        attributes default to 7. F: a number or names joined by '|':\n"
    "        never-written cache-only efi-variable name-value\n"
    "  page FORMSET-INDEX FORM-ID [title ID] [parent PAGE] [flags F] [handle N]\n"
    "        the next page (0, 1, 2 ...). F: a number or names joined by '|':\n"
    "        unlisted-root modal default-parent standard-map\n"
    "  control TYPE [variable INDEX] [question ID] [prompt ID] [help ID] [flags N]\n"
    "          [target-page PAGE] [target-question ID] [handle N|engine] [opcode N]\n"
    "          [condition N] [device-path ID] [scope-base N]\n"
    "          [size N] [mfg VALUE] [std VALUE] [default ID VALUE]...\n"
    "        a control of the page above; size is the value and default width,\n"
    "        values are numbers stored little-endian in size bytes (size <= 8)\n"
    "Numbers: decimal or 0x hexadecimal. \"Quoted\" words may hold blanks, \\\" and \\\\.\n";

namespace {

// One non-empty line of the text. Words[0] is the keyword, and Number is 1-based and counts blank
// and comment lines too.
struct LINE {
  int Number = 0;
  std::vector<std::string> Words;
};

// Lines without words are dropped after being counted, so the callers can rely on Words[0] while
// faults still show the line number of the text.
std::vector<LINE> SplitLines(const std::string &Text) {
  std::vector<LINE> Lines;
  std::istringstream In(Text);
  std::string Raw;
  int Number = 0;
  while (std::getline(In, Raw)) {
    Number++;
    LINE L;
    L.Number = Number;
    size_t I = 0;
    while (I < Raw.size()) {
      char C = Raw[I];
      // The carriage return counts as a blank because the file is read in binary mode and CRLF
      // line ends leave it at the end of the line.
      if (C == ' ' || C == '\t' || C == '\r') {
        I++;
      } else if (C == '#') {
        break;
      } else if (C == '"') {
        // The opening quote stays in the word as a mark. A bare word cannot start with one, so
        // quoted text never matches a keyword or option name, and Text() removes the mark again.
        std::string Word = "\"";
        bool Closed = false;
        for (I++; I < Raw.size(); I++) {
          if (Raw[I] == '\\' && I + 1 < Raw.size() && (Raw[I + 1] == '"' || Raw[I + 1] == '\\')) {
            Word += Raw[++I];
          } else if (Raw[I] == '"') {
            Closed = true;
            I++;
            break;
          } else {
            Word += Raw[I];
          }
        }
        if (!Closed) {
          throw BuildError(Number, "unterminated quoted text");
        }
        L.Words.push_back(Word);
      } else {
        // A word also ends at '#' or a quote without a blank between: size#2 gives the word "size"
        // and a comment. The character found is left for the next round of the loop.
        size_t End = Raw.find_first_of(" \t\r#\"", I);
        End = End == std::string::npos ? Raw.size() : End;
        L.Words.push_back(Raw.substr(I, End - I));
        I = End;
      }
    }
    if (!L.Words.empty()) {
      Lines.push_back(std::move(L));
    }
  }
  return Lines;
}

const std::map<std::string, uint32_t> kVariableFlags = {
    {"never-written", VARIABLE_FLAG_NEVER_WRITTEN},
    {"cache-only", VARIABLE_FLAG_CACHE_ONLY},
    {"efi-variable", VARIABLE_FLAG_EFI_VARIABLE},
    {"name-value", VARIABLE_FLAG_NAME_VALUE}};

const std::map<std::string, uint32_t> kPageFlags = {
    {"unlisted-root", PAGE_FLAG_UNLISTED_ROOT},
    {"modal", PAGE_FLAG_MODAL},
    {"default-parent", PAGE_FLAG_UNDER_DEFAULT_PARENT},
    {"standard-map", PAGE_FLAG_STANDARD_MAP}};

/// One statement being read: positional words first, then "key value" options.
class STATEMENT {
public:
  explicit STATEMENT(const LINE &L) : mLine(L) {}

  int Line() const { return mLine.Number; }
  // Every fault found while reading a statement goes through here and so carries its line number.
  // Being noreturn, it lets the callers go on without a return after a failed check.
  [[noreturn]] void Fail(const std::string &Message) const {
    throw BuildError(mLine.Number, Message);
  }

  bool AtEnd() const { return mPos >= mLine.Words.size(); }
  std::string Word(const char *What) {
    if (AtEnd()) {
      Fail(mLine.Words[0] + ": " + What + " missing");
    }
    return mLine.Words[mPos++];
  }

  // Takes the next word as decimal or, with 0x, as hexadecimal. Signs are refused, and a leading
  // zero does not mean octal: 010 is 10. Max is the limit of the target field, so the callers can
  // narrow the result without losing bits.
  uint64_t Number(const char *What, uint64_t Max) {
    std::string W = Word(What);
    uint64_t Value = 0;
    // A lone "0x" is too short to count as hexadecimal and then fails as decimal at the 'x'.
    bool Hex = W.size() > 2 && W[0] == '0' && (W[1] == 'x' || W[1] == 'X');
    size_t Start = Hex ? 2 : 0;
    bool Ok = Start < W.size();
    for (size_t I = Start; Ok && I < W.size(); I++) {
      char C = W[I];
      int D = (C >= '0' && C <= '9')          ? C - '0'
              : Hex && (C >= 'a' && C <= 'f') ? C - 'a' + 10
              : Hex && (C >= 'A' && C <= 'F') ? C - 'A' + 10
                                              : -1;
      uint64_t Base = Hex ? 16 : 10;
      // Tests for overflow before multiplying. With 18446744073709551615 the last digit 5 still
      // passes, since (UINT64_MAX - 5) / 10 equals the value so far; a last digit of 6 lowers that
      // bound by one and the number is refused.
      Ok = D >= 0 && Value <= (UINT64_MAX - (uint64_t)D) / Base;
      Value = Value * Base + (uint64_t)(D < 0 ? 0 : D);
    }
    if (!Ok) {
      Fail(std::string(What) + ": '" + W + "' is not a number");
    }
    if (Value > Max) {
      Fail(std::string(What) + " " + W + " is larger than " + std::to_string(Max));
    }
    return Value;
  }

  EFI_GUID Guid(const char *What) {
    std::string W = Word(What);
    EFI_GUID G{};
    if (!tools::ParseGuidText(W, &G)) {
      Fail(std::string(What) + ": '" + W + "' is not a GUID");
    }
    return G;
  }

  // Accepts quoted and bare words alike; only a quoted one has a mark to remove. The text ""
  // becomes an empty string, which differs from a missing word.
  std::u16string Text(const char *What) {
    std::string W = Word(What);
    if (!W.empty() && W[0] == '"') {
      W = W.substr(1);
    }
    std::u16string Out;
    if (!fvbuild::Utf8ToUtf16(W, &Out)) {
      Fail(std::string(What) + " is not UTF-8");
    }
    return Out;
  }

  // Gives the bits of names joined by '|', or a plain number. Naming a flag twice changes nothing,
  // since the bits are ORed.
  uint32_t Flags(const std::map<std::string, uint32_t> &Names) {
    std::string W = Word("flags");
    if (!W.empty() && W[0] >= '0' && W[0] <= '9') {
      // The word was already taken, so step back and let Number read it again with its own checks.
      mPos--;
      return (uint32_t)Number("flags", UINT32_MAX);
    }
    uint32_t Value = 0;
    std::istringstream Parts(W);
    std::string Part;
    while (std::getline(Parts, Part, '|')) {
      auto Found = Names.find(Part);
      if (Found == Names.end()) {
        Fail("unknown flag '" + Part + "'");
      }
      Value |= Found->second;
    }
    return Value;
  }

  /// Runs the handler of each "key ..." option until the end of the line.
  void Options(const std::map<std::string, std::function<void()>> &Handlers) {
    while (!AtEnd()) {
      std::string Key = mLine.Words[mPos++];
      auto Found = Handlers.find(Key);
      if (Found == Handlers.end()) {
        Fail(mLine.Words[0] + ": unknown option '" + Key + "'");
      }
      Found->second();
    }
  }

private:
  // Starts at 1 because word 0 is the keyword.
  const LINE &mLine;
  size_t mPos = 1;
};

// Checks that a default fits the control's width before it is turned into bytes. In 1 byte 300 is
// refused, as 300 >> 8 is 1; in 2 bytes it fits. A size of 0 takes only the value 0.
std::vector<uint8_t> ValueBytes(STATEMENT &S, uint64_t Value, uint16_t Size, const char *What) {
  if (Size > 8 && Value != 0) {
    S.Fail(std::string(What) + ": values of controls wider than 8 bytes can only be 0");
  }
  // The size test comes first: at 8 bytes the shift would be by 64 bits, which is undefined for a
  // 64-bit value, and every value fits there anyway.
  if (Size < 8 && (Value >> (8 * Size)) != 0) {
    S.Fail(std::string(What) + " " + std::to_string(Value) + " does not fit in " +
           std::to_string(Size) + " bytes");
  }
  return LittleEndian(Value, Size);
}

void ParseControl(STATEMENT &S, SetupDescription *D) {
  if (D->Pages.empty()) {
    S.Fail("control before the first page");
  }
  Control C;
  C.Line = S.Line();
  C.ControlType = (uint16_t)S.Number("control type", 0xFFFF);
  bool HasMfg = false, HasStd = false;
  uint64_t Mfg = 0, Std = 0;
  // Defaults wait here as numbers until the whole line is read, because "size" may come after
  // "mfg", "std" or "default" and decides their width.
  std::vector<std::pair<uint16_t, uint64_t>> Defaults;
  // Builds the handler for a 16-bit field. Field and What are captured by value since they are
  // gone once U16 returns; S and the control outlive the Options call that runs the handlers.
  auto U16 = [&](uint16_t *Field, const char *What) {
    return [&S, Field, What] { *Field = (uint16_t)S.Number(What, 0xFFFF); };
  };
  S.Options({
      {"variable", [&] { C.VariableIndex = (uint32_t)S.Number("variable", UINT32_MAX); }},
      {"question", U16(&C.QuestionId, "question")},
      {"prompt", U16(&C.PromptStringId, "prompt")},
      {"help", U16(&C.HelpStringId, "help")},
      {"flags", [&] { C.Flags = (uint32_t)S.Number("flags", UINT32_MAX); }},
      {"target-page", U16(&C.TargetPageIndex, "target-page")},
      {"target-question", U16(&C.TargetQuestionId, "target-question")},
      {"handle",
       [&] {
         std::string W = S.Word("handle");
         if (W == "engine") {
           C.HiiHandle = CONTROL_HANDLE_ENGINE;
         } else {
           // The word is already consumed, so the number is parsed from a line of its own.
           // "handle" fills the keyword place that reading skips, and the same line number keeps
           // the fault message right.
           LINE Alone{S.Line(), {"handle", W}};
           STATEMENT One(Alone);
           C.HiiHandle = One.Number("handle", UINT64_MAX);
         }
       }},
      {"opcode", [&] { C.Opcode = S.Number("opcode", UINT64_MAX); }},
      {"condition", [&] { C.Condition = S.Number("condition", UINT64_MAX); }},
      {"device-path", U16(&C.DevicePathStringId, "device-path")},
      {"scope-base", U16(&C.ScopeOpcodeBase, "scope-base")},
      {"size", U16(&C.ValueSize, "size")},
      {"mfg", [&] { Mfg = S.Number("mfg", UINT64_MAX), HasMfg = true; }},
      {"std", [&] { Std = S.Number("std", UINT64_MAX), HasStd = true; }},
      {"default",
       [&] {
         // Read in a statement of its own, because C++ does not fix the order in which arguments
         // are evaluated, and the id must be taken before the value. Unlike the other options, a
         // repeated "default" adds an entry.
         uint16_t Id = (uint16_t)S.Number("default id", 0xFFFF);
         Defaults.emplace_back(Id, S.Number("default value", UINT64_MAX));
       }},
  });
  // From here on ValueSize is final. A default that was not given is written as 0 in the same
  // width.
  C.MfgDefault = ValueBytes(S, HasMfg ? Mfg : 0, C.ValueSize, "mfg");
  C.StdDefault = ValueBytes(S, HasStd ? Std : 0, C.ValueSize, "std");
  for (const auto &[Id, Value] : Defaults) {
    C.Defaults.push_back({Id, ValueBytes(S, Value, C.ValueSize, "default")});
  }
  // A control belongs to the last page so far, which is why one before the first page is refused
  // above.
  D->Pages.back().Controls.push_back(std::move(C));
}

// Handles every statement after the first. Records are appended in text order, so the position of
// a form set or page is its index. The record is added only once its whole line was read without a
// fault.
void ParseStatement(STATEMENT &S, const std::string &Keyword, SetupDescription *D) {
  if (Keyword == "screen") {
    S.Options({{"title", [&] { D->TitleStringId = (uint16_t)S.Number("title", 0xFFFF); }},
               {"version", [&] { D->VersionStringId = (uint16_t)S.Number("version", 0xFFFF); }}});
  } else if (Keyword == "formset") {
    FormSet F;
    F.Line = S.Line();
    F.Guid = S.Guid("form-set GUID");
    // The limit of 0xFFFFFF matches the 24-bit length field of a UEFI HII package header.
    S.Options({{"class", [&] { F.Class = (uint16_t)S.Number("class", 0xFFFF); }},
               {"subclass", [&] { F.SubClass = (uint16_t)S.Number("subclass", 0xFFFF); }},
               {"length", [&] { F.PackageLength = (uint32_t)S.Number("length", 0xFFFFFF); }}});
    D->FormSets.push_back(F);
  } else if (Keyword == "guid") {
    GuidRecord G;
    G.Line = S.Line();
    G.Guid = S.Guid("GUID");
    S.Options({{"kind", [&] { G.Kind = (uint32_t)S.Number("kind", UINT32_MAX); }},
               {"flags", [&] { G.Flags = (uint8_t)S.Number("flags", 0xFF); }},
               {"text", [&] { G.Text = S.Text("text"); }}});
    D->Guids.push_back(G);
  } else if (Keyword == "variable") {
    Variable V;
    V.Line = S.Line();
    V.Index = (uint32_t)S.Number("variable index", UINT32_MAX);
    V.Name = S.Text("variable name");
    V.Guid = S.Guid("variable GUID");
    // Tells an explicit "size 0" from a missing size; only the missing one is a fault.
    bool Sized = false;
    S.Options({{"size", [&] { V.Size = (uint16_t)S.Number("size", 0xFFFF), Sized = true; }},
               {"attributes", [&] { V.Attributes = (uint32_t)S.Number("attributes", UINT32_MAX); }},
               {"flags", [&] { V.Flags = S.Flags(kVariableFlags); }},
               {"varstore", [&] { V.VarStoreId = (uint32_t)S.Number("varstore", UINT32_MAX); }},
               {"name-string", [&] { V.NameStringId = (uint16_t)S.Number("name-string", 0xFFFF); }},
               {"handle", [&] { V.HiiHandle = S.Number("handle", UINT64_MAX); }}});
    if (!Sized) {
      S.Fail("variable " + std::to_string(V.Index) + ": size missing");
    }
    D->Variables.push_back(V);
  } else if (Keyword == "page") {
    Page P;
    P.Line = S.Line();
    P.FormSetIndex = (uint16_t)S.Number("form-set index", 0xFFFF);
    P.FormId = (uint16_t)S.Number("form id", 0xFFFF);
    // A parent is only checked for its 16-bit range here, so it can name a page further down.
    S.Options({{"title", [&] { P.TitleStringId = (uint16_t)S.Number("title", 0xFFFF); }},
               {"parent", [&] { P.ParentPageIndex = (uint16_t)S.Number("parent", 0xFFFF); }},
               {"flags", [&] { P.Flags = S.Flags(kPageFlags); }},
               {"handle", [&] { P.HiiHandle = S.Number("handle", UINT64_MAX); }}});
    // Page indexes are 16 bits wide. With at most 0xFFFF pages the last index is 0xFFFE, so no
    // page gets the index 0xFFFF.
    if (D->Pages.size() >= 0xFFFF) {
      S.Fail("too many pages");
    }
    D->Pages.push_back(std::move(P));
  } else if (Keyword == "control") {
    ParseControl(S, D);
  } else if (Keyword == "setup-data") {
    // ParseDescription handles the first statement itself, so one that arrives here is a repeat.
    S.Fail("setup-data given twice");
  } else {
    S.Fail("unknown statement '" + Keyword + "'");
  }
}

} // namespace

SetupDescription ParseDescription(const std::string &Text) {
  std::vector<LINE> Lines = SplitLines(Text);
  if (Lines.empty()) {
    throw BuildError(1, "empty description: setup-data missing");
  }
  SetupDescription D;
  for (size_t I = 0; I < Lines.size(); I++) {
    STATEMENT S(Lines[I]);
    const std::string &Keyword = Lines[I].Words[0];
    // This is the first statement, not the first line of the text: comments and blank lines may
    // come before it.
    if (I == 0) {
      if (Keyword != "setup-data") {
        S.Fail("the description must begin with setup-data");
      }
      D.FormSetGuid = S.Guid("engine form-set GUID");
      S.Options({{"version", [&] { D.DataVersion = (uint32_t)S.Number("version", UINT32_MAX); }}});
      continue;
    }
    ParseStatement(S, Keyword, &D);
  }
  return D;
}

std::vector<uint8_t> CompileDescriptionFile(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    throw std::runtime_error(Path + ": cannot be read");
  }
  std::stringstream Text;
  Text << In.rdbuf();
  try {
    // Building is inside the try as well, so a BuildError from that stage gets the same
    // "Path:line:" form as a parsing fault.
    return BuildSetupData(ParseDescription(Text.str()));
  } catch (const BuildError &E) {
    throw std::runtime_error(Path + ":" + std::to_string(E.Line == 0 ? 1 : E.Line) + ": " +
                             E.what());
  }
}

} // namespace setupdata
