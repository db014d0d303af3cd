// Manifest parsing: lines -> tokens -> a Volume, with the line of every fault.
#include "tools/fvbuild/Manifest.h"

#include "tools/common/ToolCommon.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

namespace fvbuild {

// Turns manifest text into a Volume and that into image bytes. The PARSER constructor tokenizes
// the whole text first, so an unclosed quote on the last line is reported before a wrong statement
// on the first. The parse is then a recursive descent over mLines in which ParseVolume, ParseBlock
// and ParseSection share the cursor mPos. Data files are read during the parse, and a nested
// volume is built as soon as its closing brace is consumed. Faults in the manifest travel as
// exceptions that carry a line, and BuildFromManifest puts the manifest's path in front of it.
const char kManifestHelp[] =
    "Manifest statements (one per line, '#' starts a comment):\n"
    "  volume [name GUID] [size N|auto] [block N] [attributes N] [ffs3]\n"
    "                          the volume; must come first. name adds an extended header\n"
    "  file GUID TYPE [checksum] [fixed] [align N]\n"
    "                          a file; checksum adds a data checksum, align the data alignment\n"
    "  data PATH               the contents of a file without sections (raw, pad ...)\n"
    "  section raw|pe32|pic|te|dxe-depex|pei-depex|mm-depex|compat16 PATH\n"
    "  section freeform SUBTYPE-GUID PATH\n"
    "  section ui \"Name\"       user-interface name (UTF-8 text, stored as UTF-16)\n"
    "  section version BUILD \"Text\"\n"
    "  section fv PATH         a volume image built before\n"
    "  section fv {            a nested volume: volume, file, data and section lines, then }\n"
    "  section lzma {          LZMA-compressed sections (GUID-defined, LZMA custom decompress)\n"
    "  section guid GUID [processing] [auth] {   GUID-defined sections, data stored as it is\n"
    "  section compress {      compression section without compression\n"
    "  }                       ends the innermost block\n"
    "TYPE: raw freeform sec pei-core dxe-core peim driver combined-peim-driver application\n"
    "      mm fv-image combined-mm-dxe mm-core mm-standalone mm-core-standalone pad, or a number.\n"
    "Numbers: decimal or 0x hexadecimal, optional K or M suffix. \"Quoted\" words may hold\n"
    "blanks, \\\" and \\\\. Paths are relative to the manifest's folder.\n";

namespace {

struct TOKEN {
  std::string Text;
  // Read by OpensBlock alone, to tell a quoted "{" from a bare one. Keywords are compared by Text,
  // so a quoted keyword still counts as the keyword.
  bool Quoted = false;
};

// The constructor stores no line without tokens, so the parse methods may read Tokens[0] of a
// stored line unchecked.
struct LINE {
  int Number = 0;
  std::vector<TOKEN> Tokens;
};

// FileStatement looks a type up here first, case-sensitively, and reads the word as a number when
// it finds no match.
const std::map<std::string, uint8_t> kFileTypes = {
    {"raw", EFI_FV_FILETYPE_RAW},
    {"freeform", EFI_FV_FILETYPE_FREEFORM},
    {"sec", EFI_FV_FILETYPE_SECURITY_CORE},
    {"pei-core", EFI_FV_FILETYPE_PEI_CORE},
    {"dxe-core", EFI_FV_FILETYPE_DXE_CORE},
    {"peim", EFI_FV_FILETYPE_PEIM},
    {"driver", EFI_FV_FILETYPE_DRIVER},
    {"combined-peim-driver", EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER},
    {"application", EFI_FV_FILETYPE_APPLICATION},
    {"mm", EFI_FV_FILETYPE_MM},
    {"fv-image", EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE},
    {"combined-mm-dxe", EFI_FV_FILETYPE_COMBINED_MM_DXE},
    {"mm-core", EFI_FV_FILETYPE_MM_CORE},
    {"mm-standalone", EFI_FV_FILETYPE_MM_STANDALONE},
    {"mm-core-standalone", EFI_FV_FILETYPE_MM_CORE_STANDALONE},
    {"pad", EFI_FV_FILETYPE_FFS_PAD},
};

// Kinds whose statement is a single PATH and whose bytes become the section body as read.
// ParseSection consults this table before its other kinds, so a key such as "ui" added here would
// take that kind over.
const std::map<std::string, uint8_t> kLeafSections = {
    {"raw", EFI_SECTION_RAW},
    {"pe32", EFI_SECTION_PE32},
    {"pic", EFI_SECTION_PIC},
    {"te", EFI_SECTION_TE},
    {"dxe-depex", EFI_SECTION_DXE_DEPEX},
    {"pei-depex", EFI_SECTION_PEI_DEPEX},
    {"mm-depex", EFI_SECTION_MM_DEPEX},
    {"compat16", EFI_SECTION_COMPATIBILITY16},
};

// Splits one line into words in a single pass. A quote or '#' ends a bare word even without a
// blank before it: ab"c d"#x gives the two tokens ab and c d.
std::vector<TOKEN> Tokenize(const std::string &Text, int Number) {
  std::vector<TOKEN> Out;
  size_t I = 0;
  while (I < Text.size()) {
    char C = Text[I];
    // Counting the carriage return as a blank lets manifests with CRLF line ends parse like
    // others.
    if (C == ' ' || C == '\t' || C == '\r') {
      I++;
    } else if (C == '#') {
      break;
    } else if (C == '"') {
      TOKEN T;
      T.Quoted = true;
      for (I++;; I++) {
        if (I >= Text.size()) {
          throw ManifestError(Number, "quoted text is not closed");
        }
        if (Text[I] == '"') {
          I++;
          break;
        }
        // Only the backslash is skipped here; the character behind it falls through to the append
        // below, so an escaped quote joins the text without ending it.
        if (Text[I] == '\\') {
          if (I + 1 >= Text.size() || (Text[I + 1] != '"' && Text[I + 1] != '\\')) {
            throw ManifestError(Number, "unknown escape in quoted text (only \\\" and \\\\)");
          }
          I++;
        }
        T.Text += Text[I];
      }
      Out.push_back(T);
    } else {
      TOKEN T;
      // Stopping at '#' means that a path which contains one has to be quoted, just like a path
      // with blanks.
      while (I < Text.size() && Text[I] != ' ' && Text[I] != '\t' && Text[I] != '\r' &&
             Text[I] != '"' && Text[I] != '#') {
        T.Text += Text[I++];
      }
      Out.push_back(T);
    }
  }
  return Out;
}

class PARSER {
public:
  PARSER(const std::string &Text, std::string BaseDir) : mBaseDir(std::move(BaseDir)) {
    int Number = 0;
    size_t Start = 0;
    // Using <= also admits the empty piece behind a final newline, where substr at exactly
    // Text.size() is valid and gives "". The piece has no tokens and is dropped: "a\n" counts two
    // lines and stores one.
    while (Start <= Text.size()) {
      size_t End = Text.find('\n', Start);
      if (End == std::string::npos) {
        End = Text.size();
      }
      // Blank and comment lines are counted too, so that reported numbers match the manifest as an
      // editor shows it.
      Number++;
      LINE L{Number, Tokenize(Text.substr(Start, End - Start), Number)};
      if (!L.Tokens.empty()) {
        mLines.push_back(std::move(L));
      }
      Start = End + 1;
    }
  }

  Volume Top() {
    Volume V = ParseVolume(false, 0);
    return V;
  }

private:
  // The noreturn mark lets callers end a path with Fail where a value would otherwise have to be
  // returned, as in the catch branch of ParseSection.
  [[noreturn]] static void Fail(int Line, const std::string &Message) {
    throw ManifestError(Line, Message);
  }

  // The bounds check for words a statement requires. The reference points into L, so it lasts no
  // longer than L does.
  static const std::string &Word(const LINE &L, size_t I, const char *What) {
    if (I >= L.Tokens.size()) {
      Fail(L.Number, std::string("missing ") + What);
    }
    return L.Tokens[I].Text;
  }

  static void NoMore(const LINE &L, size_t I) {
    if (I < L.Tokens.size()) {
      Fail(L.Number, "unexpected '" + L.Tokens[I].Text + "'");
    }
  }

  // Strips the suffix, picks the base, then adds digit by digit. For "0x10K" the suffix gives
  // Scale 1024 and the digits give 16, so the result is 16384. Messages quote the untouched token,
  // since T has lost its suffix by then.
  static uint64_t Number(const LINE &L, size_t I, const char *What) {
    std::string T = Word(L, I, What);
    uint64_t Scale = 1;
    if (!T.empty() && (T.back() == 'K' || T.back() == 'k' || T.back() == 'M' || T.back() == 'm')) {
      Scale = (T.back() == 'K' || T.back() == 'k') ? 1024 : 1024 * 1024;
      T.pop_back();
    }
    int Base = 10;
    size_t At = 0;
    if (T.size() > 2 && T[0] == '0' && (T[1] == 'x' || T[1] == 'X')) {
      Base = 16;
      At = 2;
    }
    // Catches an empty word and a suffix alone, such as "K". A bare "0x" is too short for the
    // hexadecimal branch and fails below at its x.
    if (At >= T.size()) {
      Fail(L.Number, std::string(What) + " '" + L.Tokens[I].Text + "' is not a number");
    }
    uint64_t Value = 0;
    for (; At < T.size(); At++) {
      char C = T[At];
      int D = (C >= '0' && C <= '9')                 ? C - '0'
              : (Base == 16 && C >= 'a' && C <= 'f') ? C - 'a' + 10
              : (Base == 16 && C >= 'A' && C <= 'F') ? C - 'A' + 10
                                                     : -1;
      // The limit is rearranged so that the test itself cannot overflow. In decimal,
      // 1844674407370955161 may be followed by 5, which gives UINT64_MAX, but not by 6. D < 0
      // comes first, so -1 is not cast to unsigned.
      if (D < 0 || Value > (UINT64_MAX - (uint64_t)D) / (uint64_t)Base) {
        Fail(L.Number, std::string(What) + " '" + L.Tokens[I].Text + "' is not a number");
      }
      Value = Value * (uint64_t)Base + (uint64_t)D;
    }
    if (Value > UINT64_MAX / Scale) {
      Fail(L.Number, std::string(What) + " '" + L.Tokens[I].Text + "' is too large");
    }
    return Value * Scale;
  }

  static EFI_GUID Guid(const LINE &L, size_t I, const char *What) {
    EFI_GUID G;
    if (!tools::ParseGuidText(Word(L, I, What), &G)) {
      Fail(L.Number,
           std::string(What) + " '" + L.Tokens[I].Text + "' is not a GUID (8-4-4-4-12 hex digits)");
    }
    return G;
  }

  std::vector<uint8_t> ReadData(const LINE &L, size_t I) {
    std::string Path = Word(L, I, "PATH");
    // An absolute path or an empty base leaves the path as written; otherwise base "boards" and
    // "font.bin" give "boards/font.bin". Messages show the path as the manifest has it.
    std::string Full =
        (Path.empty() || Path[0] == '/' || mBaseDir.empty()) ? Path : mBaseDir + "/" + Path;
    std::ifstream In(Full, std::ios::binary);
    if (!In) {
      Fail(L.Number, "cannot read '" + Path + "': " + std::strerror(errno));
    }
    std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(In)),
                               std::istreambuf_iterator<char>());
    if (In.bad()) {
      Fail(L.Number, "cannot read '" + Path + "'");
    }
    return Bytes;
  }

  static std::u16string Text(const LINE &L, size_t I, const char *What) {
    std::u16string Out;
    if (!Utf8ToUtf16(Word(L, I, What), &Out)) {
      Fail(L.Number, std::string(What) + " is not valid UTF-8");
    }
    return Out;
  }

  /// "{" as the last word of a block statement.
  static bool OpensBlock(const LINE &L) {
    // The quote check lets section fv "{" name a file called {, while the bare brace opens a
    // nested volume.
    return !L.Tokens.empty() && !L.Tokens.back().Quoted && L.Tokens.back().Text == "{";
  }

  void VolumeOptions(const LINE &L, Volume *V) {
    V->Line = L.Number;
    for (size_t I = 1; I < L.Tokens.size(); I++) {
      const std::string &Key = L.Tokens[I].Text;
      if (Key == "name") {
        V->HasName = true;
        V->Name = Guid(L, ++I, "volume name");
      } else if (Key == "size") {
        I++;
        V->Size = Word(L, I, "size") == "auto" ? 0 : Number(L, I, "size");
        // Size 0 stands for the smallest fit, so a written 0 would silently act like auto. The
        // token's text tells the two apart. Indexing it directly is fine because Word has already
        // required it to exist.
        if (V->Size == 0 && L.Tokens[I].Text != "auto") {
          Fail(L.Number, "volume size 0 (write 'auto' for the smallest that fits)");
        }
      } else if (Key == "block") {
        uint64_t Block = Number(L, ++I, "block size");
        if (Block == 0 || Block > UINT32_MAX) {
          Fail(L.Number, "block size " + std::to_string(Block) + " is not valid");
        }
        V->BlockSize = (uint32_t)Block;
      } else if (Key == "attributes") {
        uint64_t A = Number(L, ++I, "attributes");
        if (A > UINT32_MAX) {
          Fail(L.Number, "attributes do not fit 32 bits");
        }
        V->Attributes = (uint32_t)A;
      } else if (Key == "ffs3") {
        V->Ffs3 = true;
      } else {
        Fail(L.Number, "unknown volume option '" + Key + "'");
      }
    }
  }

  File FileStatement(const LINE &L) {
    File F;
    F.Line = L.Number;
    F.Name = Guid(L, 1, "file GUID");
    const std::string &Type = Word(L, 2, "file TYPE");
    auto It = kFileTypes.find(Type);
    if (It != kFileTypes.end()) {
      F.Type = It->second;
    } else {
      uint64_t N = Number(L, 2, "file TYPE");
      // The type is stored in one byte, so the range has to be checked before the cast; 0x107
      // would otherwise turn into 0x07.
      if (N > 0xFF || N == 0) {
        Fail(L.Number, "file type '" + Type + "' is not valid");
      }
      F.Type = (uint8_t)N;
    }
    for (size_t I = 3; I < L.Tokens.size(); I++) {
      const std::string &Key = L.Tokens[I].Text;
      if (Key == "checksum") {
        F.Checksum = true;
      } else if (Key == "fixed") {
        F.Fixed = true;
      } else if (Key == "align") {
        uint64_t A = Number(L, ++I, "alignment");
        // Only the width is checked here. Whether the value is an alignment a file can have is
        // left to BuildVolume, whose BuildError carries the line in F.Line.
        if (A > UINT32_MAX) {
          Fail(L.Number, "alignment is too large");
        }
        F.Alignment = (uint32_t)A;
      } else {
        Fail(L.Number, "unknown file option '" + Key + "'");
      }
    }
    return F;
  }

  // Reads the volume statement at mPos and then the statements after it, up to the end of the text
  // at top level or through the matching '}' when nested. OpenLine is the line of the opening
  // brace, reported when the block never closes.
  Volume ParseVolume(bool Nested, int OpenLine) {
    if (mPos >= mLines.size() || mLines[mPos].Tokens[0].Text != "volume") {
      Fail(mPos < mLines.size() ? mLines[mPos].Number : OpenLine,
           "a volume statement must come first");
    }
    Volume V;
    VolumeOptions(mLines[mPos++], &V);
    for (;;) {
      if (mPos >= mLines.size()) {
        if (Nested) {
          Fail(OpenLine, "'{' is not closed");
        }
        return V;
      }
      // References into mLines stay valid through nested parsing because the vector does not
      // change after construction.
      const LINE &L = mLines[mPos];
      const std::string &Key = L.Tokens[0].Text;
      if (Key == "}") {
        if (!Nested) {
          Fail(L.Number, "'}' without an open block");
        }
        NoMore(L, 1);
        mPos++;
        return V;
      }
      if (Key == "file") {
        V.Files.push_back(FileStatement(L));
        mPos++;
        continue;
      }
      if (Key == "volume") {
        Fail(L.Number, "a second volume (nest volumes with 'section fv {')");
      }
      if (Key != "data" && Key != "section") {
        Fail(L.Number, "unknown statement '" + Key + "'");
      }
      if (V.Files.empty()) {
        Fail(L.Number, "'" + Key + "' before the first file");
      }
      // Fetched anew for every statement, since adding a file may move the vector's elements. A
      // nested volume inside ParseSection fills its own Volume and leaves this reference intact.
      File &F = V.Files.back();
      if (Key == "data") {
        if (!F.Sections.empty()) {
          Fail(L.Number, "data in a file that has sections");
        }
        std::vector<uint8_t> Bytes = ReadData(L, 1);
        NoMore(L, 2);
        // Repeated data lines of one file are joined in manifest order: 3 bytes and then 5 make 8.
        F.Data.insert(F.Data.end(), Bytes.begin(), Bytes.end());
        mPos++;
        continue;
      }
      if (!F.Data.empty()) {
        Fail(L.Number, "a section in a file that has data");
      }
      // ParseSection moves mPos past the statement and its whole block, so there is no increment
      // here as in the other branches.
      F.Sections.push_back(ParseSection());
    }
  }

  // Collects sections through the closing brace, and returns an empty vector for an empty block.
  // It serves lzma, guid and compress; the block of an fv section holds volume statements and goes
  // to ParseVolume.
  std::vector<Section> ParseBlock(int OpenLine) {
    std::vector<Section> Out;
    for (;;) {
      if (mPos >= mLines.size()) {
        Fail(OpenLine, "'{' is not closed");
      }
      const LINE &L = mLines[mPos];
      if (L.Tokens[0].Text == "}") {
        NoMore(L, 1);
        mPos++;
        return Out;
      }
      if (L.Tokens[0].Text != "section") {
        Fail(L.Number, "'" + L.Tokens[0].Text + "' inside a section block (only sections and '}')");
      }
      Out.push_back(ParseSection());
    }
  }

  /// The section statement at mPos, with its block when it opens one.
  Section ParseSection() {
    // The cursor moves on before anything else, so that ParseBlock or ParseVolume starts at the
    // first line inside the braces.
    const LINE L = mLines[mPos++];
    const std::string &Kind = Word(L, 1, "section kind");
    auto Leaf = kLeafSections.find(Kind);
    if (Leaf != kLeafSections.end()) {
      std::vector<uint8_t> Data = ReadData(L, 2);
      NoMore(L, 3);
      return LeafSection(Leaf->second, std::move(Data));
    }
    if (Kind == "freeform") {
      EFI_GUID SubType = Guid(L, 2, "sub-type GUID");
      std::vector<uint8_t> Data = ReadData(L, 3);
      NoMore(L, 4);
      return FreeformSection(SubType, Data);
    }
    if (Kind == "ui") {
      std::u16string Name = Text(L, 2, "name");
      NoMore(L, 3);
      return UiSection(Name);
    }
    if (Kind == "version") {
      uint64_t Build = Number(L, 2, "build number");
      if (Build > 0xFFFF) {
        Fail(L.Number, "build number does not fit 16 bits");
      }
      std::u16string Version = Text(L, 3, "version text");
      NoMore(L, 4);
      return VersionSection((uint16_t)Build, Version);
    }
    // The one kind with two forms: without an open brace it takes a ready image from a file,
    // otherwise it falls through to the block kinds.
    if (Kind == "fv" && !OpensBlock(L)) {
      std::vector<uint8_t> Image = ReadData(L, 2);
      NoMore(L, 3);
      return FvImageSection(std::move(Image));
    }
    if (Kind != "fv" && Kind != "lzma" && Kind != "guid" && Kind != "compress") {
      Fail(L.Number, "unknown section kind '" + Kind + "'");
    }
    if (!OpensBlock(L)) {
      Fail(L.Number, "section " + Kind + " needs '{' at the end of the line");
    }
    size_t Last = L.Tokens.size() - 1; // the "{"
    if (Kind == "fv") {
      // A plain opening such as "section fv {" has its brace at index 2. With a word too many, as
      // in "section fv x {", Last is 3 and Tokens[2] is the x to report.
      if (Last != 2) {
        Fail(L.Number, "unexpected '" + L.Tokens[2].Text + "'");
      }
      Volume Inner = ParseVolume(true, L.Number);
      try {
        return FvImageSection(BuildVolume(Inner));
      } catch (const BuildError &E) {
        Fail(E.Line != 0 ? E.Line : Inner.Line, E.what());
      }
    }
    if (Kind == "guid") {
      EFI_GUID Definition = Guid(L, 2, "section definition GUID");
      uint16_t Attributes = 0;
      // Covers the words between the GUID and the brace; the flags are ORed, so order and
      // repetition make no difference.
      for (size_t I = 3; I < Last; I++) {
        if (L.Tokens[I].Text == "processing") {
          Attributes |= EFI_GUIDED_SECTION_PROCESSING_REQUIRED;
        } else if (L.Tokens[I].Text == "auth") {
          Attributes |= EFI_GUIDED_SECTION_AUTH_STATUS_VALID;
        } else {
          Fail(L.Number, "unexpected '" + L.Tokens[I].Text + "'");
        }
      }
      return GuidedSection(Definition, Attributes, ParseBlock(L.Number));
    }
    if (Last != 2) {
      Fail(L.Number, "unexpected '" + L.Tokens[2].Text + "'");
    }
    std::vector<Section> Children = ParseBlock(L.Number);
    return Kind == "lzma" ? LzmaSection(std::move(Children))
                          : CompressionSection(std::move(Children));
  }

  std::vector<LINE> mLines;
  // Index of the next unread line. It only moves forward, and each parse method leaves it just
  // past what it consumed.
  size_t mPos = 0;
  std::string mBaseDir;
};

} // namespace

Volume ParseManifest(const std::string &Text, const std::string &BaseDir) {
  PARSER Parser(Text, BaseDir);
  return Parser.Top();
}

std::vector<uint8_t> BuildFromManifest(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    throw std::runtime_error(Path + ": cannot read: " + std::strerror(errno));
  }
  std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  size_t Slash = Path.rfind('/');
  // "a/b.txt" gives "a" and "b.txt" gives an empty base. "/b.txt" keeps the slash, because an
  // empty base would make data paths relative to the working directory.
  std::string BaseDir = Slash == std::string::npos ? "" : Path.substr(0, Slash == 0 ? 1 : Slash);
  // Used for a BuildError that has no line of its own; 1 stands in until the parse has returned
  // the volume's line.
  int VolumeLine = 1;
  try {
    Volume V = ParseManifest(Text, BaseDir);
    VolumeLine = V.Line;
    return BuildVolume(V);
  } catch (const ManifestError &E) {
    throw std::runtime_error(Path + ":" + std::to_string(E.Line) + ": " + E.what());
  } catch (const BuildError &E) {
    throw std::runtime_error(Path + ":" + std::to_string(E.Line != 0 ? E.Line : VolumeLine) + ": " +
                             E.what());
  }
}

} // namespace fvbuild
