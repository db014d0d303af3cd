/** @file
  Entry points of the form compiler library.
**/
#include "tools/vfrc/VfrCompiler.h"

#include <cctype>
#include <sstream>

#include "platform/uefi/HiiPackages.h"
#include "tools/vfrc/VfrLexer.h"
#include "tools/vfrc/VfrParser.h"

namespace vfrc {

namespace {

// Runs the lexer and parser over form source and puts a package header before the resulting bytes,
// and joins finished packages into a list closed by an end package. String ids are read separately
// from a header's #define lines. Headers are written into space already reserved in the output, so
// a length can be filled in once it is known.
void PutU32(std::vector<uint8_t> &Out, size_t Pos, uint32_t V) {
  for (int I = 0; I < 4; I++) {
    Out[Pos + I] = (uint8_t)(V >> (8 * I));
  }
}

void PutPackageHeader(std::vector<uint8_t> &Out, size_t Pos, uint32_t Length, uint8_t Type) {
  // Length takes the low 24 bits and Type the top 8: length 0x123 with type 2 is stored as 23 01
  // 00 02. Higher length bits are dropped, so callers check the limit first.
  PutU32(Out, Pos, (Length & 0xFFFFFF) | ((uint32_t)Type << 24));
}

} // namespace

std::map<std::string, uint16_t> ParseStringIds(const std::string &Text,
                                               const std::string &FileName) {
  std::map<std::string, uint16_t> Ids;
  std::istringstream In(Text);
  std::string Line;
  int LineNo = 0;
  while (std::getline(In, Line)) {
    LineNo++;
    std::istringstream Words(Line);
    std::string Hash, Name, Value;
    Words >> Hash;
    if (Hash != "#define") {
      continue; // guards, comments and blank lines
    }
    Words >> Name >> Value;
    if (Name.empty() || Value.empty()) {
      continue; // an include guard's empty #define
    }
    size_t Col = Line.find(Value) + 1;
    char *End = nullptr;
    unsigned long long V = std::strtoull(Value.c_str(), &End, 0);
    // strtoull accepts a sign and would wrap "-1", hence the digit test. On overflow it returns
    // the largest value, which the range check refuses. Base 0 reads "0x10" as 16 and "010" as 8.
    if (*End != '\0' || !std::isdigit((unsigned char)Value[0]) || V > 0xFFFF) {
      throw VfrError(FileName + ":" + std::to_string(LineNo) + ":" + std::to_string(Col) +
                     ": string id '" + Value + "' is not a 16-bit number");
    }
    // A name defined twice keeps its last value.
    Ids[Name] = (uint16_t)V;
  }
  return Ids;
}

std::vector<uint8_t> CompileVfr(const std::string &Source, const std::string &FileName,
                                const VfrOptions &Options, std::vector<std::string> *Files) {
  VfrLexer Lexer(Options);
  std::vector<Token> Tokens = Lexer.Run(Source, FileName);
  // Filled before parsing, so the caller has the list even when the parser throws.
  if (Files) {
    *Files = Lexer.IncludedFiles();
  }
  VfrParser Parser(Lexer, std::move(Tokens), Options);
  std::vector<uint8_t> Ifr = Parser.Run();
  // The package length includes its own header.
  size_t Length = sizeof(EFI_HII_PACKAGE_HEADER) + Ifr.size();
  if (Length > 0xFFFFFF) {
    throw VfrError(FileName + ":1:1: forms package exceeds 16 MiB");
  }
  std::vector<uint8_t> Package(sizeof(EFI_HII_PACKAGE_HEADER));
  PutPackageHeader(Package, 0, (uint32_t)Length, EFI_HII_PACKAGE_FORMS);
  Package.insert(Package.end(), Ifr.begin(), Ifr.end());
  return Package;
}

std::vector<uint8_t> MakePackageList(const EFI_GUID &Guid,
                                     const std::vector<std::vector<uint8_t>> &Packages) {
  std::vector<uint8_t> Out(sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  const uint8_t *G = reinterpret_cast<const uint8_t *>(&Guid);
  std::copy(G, G + sizeof(EFI_GUID), Out.begin());
  for (const auto &P : Packages) {
    Out.insert(Out.end(), P.begin(), P.end());
  }
  size_t End = Out.size();
  Out.resize(End + sizeof(EFI_HII_PACKAGE_HEADER));
  PutPackageHeader(Out, End, sizeof(EFI_HII_PACKAGE_HEADER), EFI_HII_PACKAGE_END);
  // Written last because the total covers the list header, all packages and the end package.
  PutU32(Out, offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength), (uint32_t)Out.size());
  return Out;
}

} // namespace vfrc
