/** @file
  The string compiler: a readable string source to HII string packages, one
  per language, and a C header of the string ids.

  The source is UTF-8 text:

    // comments run to the end of the line
    #langdef en-US "English"          declares a language and its own name
    #langdef fr-FR "Français"
    #string STR_TITLE #id 0x0003      an entry with a fixed id
    #language en-US "Setup Utility"
    #language fr-FR "Utilitaire de "  several quoted pieces make one text,
                    "configuration"   also across lines
    #string STR_HELP                  ids in order of appearance, after
    #language en-US "Line one\nLine two"   the highest fixed id

  Texts take the escapes \n \r \t \" \\ and any character of the Basic
  Multilingual Plane. A string without a text in a language is left out of
  that language's package. Every language's own name takes one more id after
  the last string, the same in every package. Errors are thrown as StrcError
  with the position "file:line:col: message"; nothing is produced half-way.
**/
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/uefi/UefiBaseType.h"

namespace strc {

/// A compile error; what() is "file:line:col: message".
class StrcError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct LanguageDef {
  std::string Tag;     // as declared, e.g. "en-US"
  std::u16string Name; // the language's own name
};

struct StringDef {
  std::string Name;
  uint16_t Id = 0;
  bool FixedId = false;
  std::map<std::string, std::u16string> Texts; // by the declared language tag
  std::string File;                            // the source it is declared in
  int Line = 0, Col = 0;                       // of the name
};

/// A compiled source: the languages in declaration order, the strings in id order.
struct StringTable {
  std::string FileName;
  std::vector<LanguageDef> Languages;
  std::vector<StringDef> Strings;
  uint16_t LanguageNameId = 0; // also the highest id in use
};

/// Compiles a string source; FileName only names it in errors.
/// @throws StrcError on the first error in the source.
StringTable CompileStrings(const std::string &Source, const std::string &FileName);

/// One source text and the name its errors carry.
struct StringSource {
  std::string Text;
  std::string FileName;
};

/// Compiles several sources into one table, read in order as one source
/// whose #language lines stay in their own file: the languages are declared
/// once, ids are unique over all of them. The table is named after the first.
/// @throws StrcError on the first error, or when Sources is empty.
StringTable CompileStringSources(const std::vector<StringSource> &Sources);

/// One string package per language, in declaration order.
/// @throws StrcError when a package would exceed the 24-bit package length.
std::vector<std::vector<uint8_t>> BuildStringPackages(const StringTable &Table);

/// The id header: an include guard and the id macros named after HeaderName's
/// file name ("OrnStrings.h" gives ORN_STRINGS_H_, ORN_STRINGS_LANGUAGE_NAME
/// and ORN_STRINGS_STRING_COUNT), one "#define NAME 0x0003" per string.
/// @throws StrcError when a string's name is one of the generated macros.
std::string BuildIdHeader(const StringTable &Table, const std::string &HeaderName);

/// The program: strc SOURCE... [-o PACKAGES.bin] [-H IDS.h] [--package-list GUID];
/// several sources compile as CompileStringSources does.
/// Writes the outputs through temporary files renamed at the end, so a failed
/// run leaves every output as it was. Messages go to Err.
/// @return 0 on success, 1 on a compile or file error, 2 on a usage error.
int RunStrc(const std::vector<std::string> &Args, std::ostream &Err);

} // namespace strc
