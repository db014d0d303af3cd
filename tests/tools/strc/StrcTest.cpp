// The string compiler: a nine-language source registered in the hosted HII
// database and read back through GetString, id assignment, the generated
// header (the build compiles one from NineLanguages.str into this file),
// text decoding, errors with their positions, and outputs left alone on error.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "NineLanguagesIds.h"
#include "tests/sim/hii/HiiFixture.h"
#include "tools/strc/Strc.h"
#include "tests/support/Files.h"

// The checks work at three levels. These assertions stop the build if ids in the generated header
// move, tests on CompileStrings, CompileStringSources and BuildIdHeader inspect tables and text in
// memory, and tests through RunTool inspect files and exit codes. A failure arrives as a thrown
// StrcError at the in-memory level, and as an exit code plus message text through RunTool. Tests
// that touch files each own a TempDir, so they share no state and can run in any order.
static_assert(STR_SETUP_TITLE == 0x0003 && STR_FIRMWARE_VERSION == 0x0004, "fixed ids");
// The highest fixed id is 4, so the two strings without an id take 5 and 6.
static_assert(STR_SAVE_AND_EXIT == 0x0005 && STR_ONLY_ENGLISH == 0x0006,
              "automatic ids follow the highest fixed one");
// The language name is stored as a string itself and takes 6 + 1 = 7. The count macro holds the
// highest id in use, not a number of strings: ids 1 and 2 stay empty here, yet it is 7.
static_assert(NINE_LANGUAGES_IDS_LANGUAGE_NAME == 0x0007 &&
                  NINE_LANGUAGES_IDS_STRING_COUNT == 0x0007,
              "the language names take the id after the last string");

namespace {

namespace fs = std::filesystem;

// Adjacent literals are joined by the compiler, so ORN_SOURCE_DIR has to expand to a string
// literal. The sample is then found whatever folder the test runs in.
const char *const kSample = ORN_SOURCE_DIR "/tests/tools/strc/NineLanguages.str";
// The text and the binary constant must change together: the round trip passes this text to the
// tool and compares the first bytes of the output with the constant.
const char *const kListGuidText = "1a2b3c4d-0001-4000-8000-000000000001"; // sim::kListGuidA

std::string ReadAll(const fs::path &Path) {
  return support::ReadFileText(Path);
}

// Binary mode writes the text byte for byte. The temporary stream is destroyed at the end of the
// statement, which flushes and closes the file before the tool opens it.
void WriteAll(const fs::path &Path, const std::string &Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

/// A private folder for one test's files.
class TempDir {
public:
  // mkdtemp creates the folder and replaces the XXXXXX in the buffer it is given, so the buffer
  // must be writable and Path is built from it only after the call. If the call fails, Path stays
  // empty.
  TempDir() {
    std::string Template = (fs::temp_directory_path() / "strc-test-XXXXXX").string();
    Path = mkdtemp(Template.data()) != nullptr ? fs::path(Template) : fs::path();
  }
  // The error_code overload reports through its argument instead of throwing a filesystem error
  // out of a destructor.
  ~TempDir() {
    std::error_code Ignored;
    fs::remove_all(Path, Ignored);
  }
  fs::path operator/(const char *Name) const { return Path / Name; }
  // Lists whatever is in the folder, so a stray temporary file shows up as an extra name when a
  // test compares the whole list.
  std::vector<std::string> Names() const {
    std::vector<std::string> Out;
    for (const auto &E : fs::directory_iterator(Path)) {
      Out.push_back(E.path().filename().string());
    }
    // directory_iterator gives entries in no specified order; sorting makes the result comparable
    // with a literal list.
    std::sort(Out.begin(), Out.end());
    return Out;
  }
  fs::path Path;
};

// Runs the tool inside the test process, with a string stream in place of the error output. The
// returned code is what the tool reports as its exit code; passing null for Messages drops the
// text.
int RunTool(const std::vector<std::string> &Args, std::string *Messages = nullptr) {
  std::ostringstream Err;
  int Code = strc::RunStrc(Args, Err);
  if (Messages != nullptr) {
    *Messages = Err.str();
  }
  return Code;
}

const std::string kEnglish = "#langdef en-US \"English\"\n";

} // namespace

namespace sim {
namespace {

struct LanguageCase {
  const char *Tag;
  const char16_t *Name;
  const char16_t *SaveAndExit;
};

const LanguageCase kLanguages[] = {
    {"en-US", u"English", u"Save changes and exit?\r\nPress \"Y\" to confirm, \\ to cancel."},
    {"fr-FR", u"Français", u"Enregistrer les modifications et quitter ?"},
    {"zh-cht", u"繁體中文", u"儲存變更並離開？"},
    {"chs", u"简体中文", u"保存更改并退出？"},
    {"ja-JP", u"日本語", u"変更を保存して終了しますか？"},
    {"de-DE", u"Deutsch", u"Änderungen speichern und beenden?"},
    {"es-ES", u"Español", u"¿Guardar los cambios y salir?"},
    {"ru-RU", u"Русский", u"Сохранить изменения и выйти?"},
    {"ko-KR", u"한국어", u"변경 사항을 저장하고 종료하시겠습니까?"},
};

using StrcHiiTest = HiiTest;

TEST_F(StrcHiiTest, EveryLanguageRoundTripsThroughGetString) {
  TempDir Dir;
  ASSERT_EQ(RunTool({kSample, "-o", (Dir / "list.bin").string(), "--package-list", kListGuidText}),
            0);
  std::string File = ReadAll(Dir / "list.bin");
  // The build ran the program on the same source: same bytes.
  EXPECT_EQ(File, ReadAll(STRC_SAMPLE_LIST));
  std::vector<uint8_t> List(File.begin(), File.end());
  // A package list starts with its GUID, so the text given on the command line must appear here in
  // binary form.
  EXPECT_EQ(memcmp(List.data(), &kListGuidA, sizeof(EFI_GUID)), 0);
  EFI_HII_HANDLE H = Register(List);
  ASSERT_NE(H, nullptr);
  // This fixes the same language order that the package loop below relies on.
  EXPECT_EQ(Languages(H), "en-US;fr-FR;zh-cht;chs;ja-JP;de-DE;es-ES;ru-RU;ko-KR");

  for (const LanguageCase &L : kLanguages) {
    SCOPED_TRACE(L.Tag);
    std::u16string Text;
    EXPECT_EQ(Get(H, L.Tag, STR_SAVE_AND_EXIT, &Text), EFI_SUCCESS);
    EXPECT_EQ(Text, L.SaveAndExit);
    EXPECT_EQ(Get(H, L.Tag, NINE_LANGUAGES_IDS_LANGUAGE_NAME, &Text), EFI_SUCCESS);
    EXPECT_EQ(Text, L.Name);
    EXPECT_EQ(Get(H, L.Tag, STR_SETUP_TITLE, &Text), EFI_SUCCESS);
    // Only the format specifier is looked for, so the wording may differ by language while the
    // percent sequence must come through intact.
    EXPECT_NE(Text.find(u"%04x"), std::u16string::npos);
    EXPECT_EQ(Get(H, L.Tag, STR_FIRMWARE_VERSION, &Text), EFI_SUCCESS);
    EXPECT_NE(Text.find(u"%x.%02x.%04x"), std::u16string::npos);
    // Only English has it: the other languages report the language missing.
    EXPECT_EQ(Get(H, L.Tag, STR_ONLY_ENGLISH, &Text),
              std::string(L.Tag) == "en-US" ? EFI_SUCCESS : EFI_INVALID_LANGUAGE);
    // Below the fixed ids no language has a string.
    EXPECT_EQ(Get(H, L.Tag, 1, &Text), EFI_NOT_FOUND);
    // EFI_NOT_FOUND means that no language has the id. EFI_INVALID_LANGUAGE, expected above, means
    // that the string exists but not in the language asked for.
    EXPECT_EQ(Get(H, L.Tag, 2, &Text), EFI_NOT_FOUND);
  }

  // Every package header names the language's own name.
  std::vector<std::vector<uint8_t>> Packages;
  ASSERT_TRUE(SplitPackageList(List.data(), List.size(), &Packages));
  // One package for each language: the end package that closes the list is not counted.
  ASSERT_EQ(Packages.size(), std::size(kLanguages));
  for (size_t I = 0; I < Packages.size(); I++) {
    const std::vector<uint8_t> &P = Packages[I];
    // The language tag is read from behind the fixed header, so the package has to be longer than
    // that header.
    ASSERT_GT(P.size(), EFI_HII_STRING_PACKAGE_HDR_FIXED_SIZE);
    EXPECT_EQ(HiiPackageType(P.data()), EFI_HII_PACKAGE_STRINGS);
    size_t At = offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageName);
    // The id is a little-endian 16-bit field, put together from bytes so that the position of the
    // package in memory does not matter: 0x07, 0x00 gives 7.
    EXPECT_EQ(P[At] | P[At + 1] << 8, NINE_LANGUAGES_IDS_LANGUAGE_NAME);
    // The tag is a NUL-terminated string directly after the fixed part of the header.
    EXPECT_STREQ(reinterpret_cast<const char *>(P.data()) + EFI_HII_STRING_PACKAGE_HDR_FIXED_SIZE,
                 kLanguages[I].Tag);
  }
}

TEST(Strc, PackagesFileHoldsTheListsPackages) {
  TempDir Dir;
  ASSERT_EQ(RunTool({kSample, "-o", (Dir / "p.bin").string()}), 0);
  ASSERT_EQ(RunTool({kSample, "-o", (Dir / "l.bin").string(), "--package-list", kListGuidText}), 0);
  std::string Packages = ReadAll(Dir / "p.bin"), List = ReadAll(Dir / "l.bin");
  // Guards the unsigned subtraction below, which would wrap for a list shorter than its header and
  // end package, and also demands some content between the two.
  ASSERT_GT(List.size(), sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER));
  // Cutting the 20-byte list header from the front and the 4-byte end package from the back must
  // leave exactly what the run without --package-list wrote.
  EXPECT_EQ(Packages, List.substr(sizeof(EFI_HII_PACKAGE_LIST_HEADER),
                                  List.size() - sizeof(EFI_HII_PACKAGE_LIST_HEADER) -
                                      sizeof(EFI_HII_PACKAGE_HEADER)));
}

} // namespace
} // namespace sim

namespace {

TEST(Strc, IdsFollowTheHighestFixedId) {
  struct Case {
    const char *Entries;
    std::map<std::string, uint16_t> Ids;
    uint16_t LanguageName;
  } const Cases[] = {
      {"#string A\n#string B\n", {{"A", 1}, {"B", 2}}, 3},
      // A fixed id further down still moves the automatic ones before it.
      {"#string A\n#string B #id 5\n#string C\n#string D #id 0x0003\n",
       {{"A", 6}, {"B", 5}, {"C", 7}, {"D", 3}},
       8},
      {"#string A #id 0x10\n", {{"A", 16}}, 17},
      {"#string A #id 12\n#string B\n", {{"A", 12}, {"B", 13}}, 14},
      {"", {}, 1},
  };
  // In the second case B and D fix 5 and 3, so the highest is 5. A and C then take 6 and 7 in
  // source order, the language name takes 8, and the gaps at 1, 2 and 4 are not filled. An empty
  // source leaves id 1 to the language name.
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Entries);
    strc::StringTable T = strc::CompileStrings(kEnglish + C.Entries, "t.str");
    std::map<std::string, uint16_t> Ids;
    // Starting from 0 makes the first comparison also reject an id of 0.
    uint16_t Previous = 0;
    for (const strc::StringDef &S : T.Strings) {
      Ids[S.Name] = S.Id;
      EXPECT_GT(S.Id, Previous) << "strings are kept in id order";
      Previous = S.Id;
    }
    // The map compares names with ids regardless of order, which is why the order is checked
    // separately in the loop.
    EXPECT_EQ(Ids, C.Ids);
    EXPECT_EQ(T.LanguageNameId, C.LanguageName);
  }
}

TEST(Strc, TextsDecodeEscapesUtf8AndPieces) {
  // The source opens with a byte order mark and uses CRLF line ends. Two slashes start a comment
  // outside quotes but are plain text inside them, as in the http text. The German text ends in a
  // real tab byte, while the English one spells its tab as an escape.
  strc::StringTable T =
      strc::CompileStrings("\xEF\xBB\xBF#langdef en-US \"English\" // a \"quoted\" comment\r\n"
                           "#langdef de-DE \"Deutsch\"\r\n"
                           "#string STR_A\r\n"
                           "#language en-US \"http://x tab\\tcr\\rlf\\n\\\"q\\\" back\\\\\"\r\n"
                           "#language de-DE \"Größe \" // pieces join\r\n"
                           "                \"設定\t\" \"\"\r\n",
                           "t.str");
  ASSERT_EQ(T.Strings.size(), 1u);
  EXPECT_EQ(T.Languages[0].Name, u"English");
  EXPECT_EQ(T.Strings[0].Texts.at("en-US"), u"http://x tab\tcr\rlf\n\"q\" back\\");
  // Pieces join with nothing between them: the space comes from inside the first piece, and the
  // empty last piece adds nothing.
  EXPECT_EQ(T.Strings[0].Texts.at("de-DE"), u"Größe 設定\t");
}

TEST(Strc, HeaderDefinesEveryIdUnderAGuard) {
  strc::StringTable T = strc::CompileStrings(kEnglish + "#string STR_B\n#string STR_A #id 0x0003\n",
                                             "board/Strings.str");
  // Folders are dropped from both names. The guard puts an underscore before each inner capital,
  // so OrnBoardStrings.h becomes ORN_BOARD_STRINGS_H_. The defines follow the ids, not the source:
  // STR_A with 3 comes before STR_B with 4.
  EXPECT_EQ(strc::BuildIdHeader(T, "out/include/OrnBoardStrings.h"),
            "// Generated by strc from Strings.str: edit the source, not this file.\n"
            "#ifndef ORN_BOARD_STRINGS_H_\n"
            "#define ORN_BOARD_STRINGS_H_\n"
            "\n"
            "#define STR_A 0x0003\n"
            "#define STR_B 0x0004\n"
            "\n"
            "// Every language's own name, and the highest string id in use.\n"
            "#define ORN_BOARD_STRINGS_LANGUAGE_NAME 0x0005\n"
            "#define ORN_BOARD_STRINGS_STRING_COUNT 0x0005\n"
            "\n"
            "#endif // ORN_BOARD_STRINGS_H_\n");
  // A dash in the file name turns into an underscore, since a macro name cannot hold one.
  EXPECT_NE(strc::BuildIdHeader(T, "hii-ids.h").find("\n#ifndef HII_IDS_H_\n"), std::string::npos);

  // The source compiles without complaint, because the clash depends on the header's name, which
  // is known only to BuildIdHeader. The error still points into the source, at the string's name.
  strc::StringTable Clash =
      strc::CompileStrings(kEnglish + "#string ORN_BOARD_STRINGS_STRING_COUNT\n", "t.str");
  try {
    strc::BuildIdHeader(Clash, "OrnBoardStrings.h");
    ADD_FAILURE() << "a string named like a generated macro was accepted";
  } catch (const strc::StrcError &E) {
    EXPECT_STREQ(E.what(), "t.str:2:9: string name 'ORN_BOARD_STRINGS_STRING_COUNT' is a macro "
                           "of the generated header OrnBoardStrings.h");
  }
}

TEST(Strc, ErrorsGiveFileLineAndColumn) {
  const std::string S = kEnglish + "#string STR_A\n";
  struct Case {
    std::string Source;
    const char *Message;
  } const Cases[] = {
      {kEnglish + "#strin STR_A\n", "t.str:2:1: unknown directive '#strin'"},
      {kEnglish + "#string STR_A #id 3\n#string STR_B #id 0x0003\n",
       "t.str:3:19: duplicate string id 0x0003 (also STR_A)"},
      {S + "#string STR_A\n", "t.str:3:9: duplicate string name 'STR_A' (first at t.str:2)"},
      {S + "#language en-US \"abc\n\"", "t.str:3:17: unterminated string"},
      {S + "#language en-US \"abc\\", "t.str:3:17: unterminated string"},
      {S + "#language en-US \"a\\qb\"\n", "t.str:3:19: bad escape '\\q'"},
      {S + "#language en-US \"a\\é\"\n", "t.str:3:19: bad escape '\\é'"},
      {S + "#language fr-FR \"x\"\n", "t.str:3:11: language 'fr-FR' is not declared by a #langdef"},
      {kEnglish + "#language en-US \"x\"\n", "t.str:2:1: #language outside a #string"},
      {S + "#langdef de-DE \"Deutsch\"\n#language de-DE \"x\"\n",
       "t.str:4:1: #language outside a #string"},
      // Columns count characters: "é" is one.
      {S + "#language en-US \"é😀\"\n",
       "t.str:3:19: character U+1F600 is outside the Basic Multilingual Plane"},
      {S + "#language en-US \"a\xC3(\"\n", "t.str:3:19: invalid UTF-8"},
      {S + "#language en-US \"\xED\xA0\x80\"\n", "t.str:3:18: invalid UTF-8"},
      {S + "#language en-US \"a\x01\"\n",
       "t.str:3:19: control character in a quoted text (write it as an escape)"},
      {S + "#language en-US \"a\"\n#language en-us \"b\"\n",
       "t.str:4:11: second #language en-us for STR_A"},
      {S + "#language en-US x\n", "t.str:3:17: expected a quoted text"},
      {kEnglish + "#string STR_A #id 0x1G\n", "t.str:2:19: bad string id '0x1G'"},
      {kEnglish + "#string STR_A #id 0\n", "t.str:2:19: string id 0 is out of range (1 to 0xFFFF)"},
      {kEnglish + "#string STR_A #id 0x10000\n",
       "t.str:2:19: string id 0x10000 is out of range (1 to 0xFFFF)"},
      {kEnglish + "#string STR_A #id 0xFFFF\n",
       "t.str:2:9: no string id left for the language names"},
      {kEnglish + "#string 9LIVES\n",
       "t.str:2:9: bad string name '9LIVES' (a C identifier is expected)"},
      {kEnglish + "#string\n#id 3", "t.str:3:1: expected a string name"},
      {kEnglish + "#id 3\n", "t.str:2:1: #id must follow the name of a #string"},
      {kEnglish + "#langdef EN-us \"Again\"\n", "t.str:2:10: language 'EN-us' is declared twice"},
      {"#langdef en_US \"English\"\n", "t.str:1:10: bad language tag 'en_US'"},
      {kEnglish + "STR_A\n", "t.str:2:1: expected a directive, found 'STR_A'"},
      {S + "  \"stray\"\n", "t.str:3:3: a quoted text outside a #langdef or #language"},
      {kEnglish + "#string STR_A, STR_B\n", "t.str:2:14: unexpected character ','"},
      {"// nothing\n#string STR_A\n", "t.str:1:1: no #langdef in the source"},
  };
  // Rows worth knowing before changing the scanner: a line end terminates an open quote even if
  // another quote follows on the next line; a missing name is reported at the token found instead,
  // so "#string" followed by "#id 3" gives 3:1; tags match without regard to case, so en-us
  // repeats en-US.
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Source);
    try {
      strc::CompileStrings(C.Source, "t.str");
      ADD_FAILURE() << "accepted";
    } catch (const strc::StrcError &E) {
      EXPECT_STREQ(E.what(), C.Message);
    }
  }
}

TEST(Strc, SeveralSourcesCompileAsOneWithTheirOwnPositions) {
  // The languages of the first serve the second; ids are unique over both;
  // a #language never belongs to a string of the file before it.
  strc::StringTable T = strc::CompileStringSources(
      {{kEnglish + "#string STR_A #id 4\n#language en-US \"a\"\n#string STR_B\n", "one.str"},
       {"#string STR_C #id 9\n#language en-US \"c\"\n", "two.str"}});
  // Strings from both files are merged in id order: STR_A with 4, STR_C with 9, then STR_B with
  // the automatic 10.
  ASSERT_EQ(T.Strings.size(), 3u);
  // The table keeps the name of the first source only.
  EXPECT_EQ(T.FileName, "one.str");
  EXPECT_EQ(T.Strings[0].Name, "STR_A");
  EXPECT_EQ(T.Strings[1].Name, "STR_C");
  EXPECT_EQ(T.Strings[1].Texts.at("en-US"), u"c");
  EXPECT_EQ(T.Strings[2].Name, "STR_B");
  EXPECT_EQ(T.Strings[2].Id, 10) << "automatic ids follow the highest fixed id of all sources";
  struct Case {
    std::string Second;
    const char *Message;
  } const Cases[] = {
      {"#language en-US \"x\"\n", "two.str:1:1: #language outside a #string"},
      {"#string STR_A\n", "two.str:1:9: duplicate string name 'STR_A' (first at one.str:2)"},
      {"\n#string STR_D #id 4\n", "two.str:2:19: duplicate string id 0x0004 (also STR_A)"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Second);
    try {
      strc::CompileStringSources(
          {{kEnglish + "#string STR_A #id 4\n", "one.str"}, {C.Second, "two.str"}});
      ADD_FAILURE() << "accepted";
    } catch (const strc::StrcError &E) {
      EXPECT_STREQ(E.what(), C.Message);
    }
  }
  // The ids run out after every source is read: the string without one is
  // blamed in its own file, not in the last one read.
  try {
    // The fixed 0xFFFF in the second file is the highest, so the next id would be 0x10000 and no
    // longer fits 16 bits.
    strc::CompileStringSources(
        {{kEnglish + "#string STR_A\n", "one.str"}, {"#string STR_B #id 0xFFFF\n", "two.str"}});
    ADD_FAILURE() << "accepted";
  } catch (const strc::StrcError &E) {
    EXPECT_STREQ(E.what(), "one.str:2:9: no string id left for STR_A");
  }
  // An empty list of sources is an error, not an empty table.
  EXPECT_THROW(strc::CompileStringSources({}), strc::StrcError);
}

TEST(Strc, NothingIsWrittenOnError) {
  TempDir Dir;
  fs::path Good = Dir / "good.str", Bad = Dir / "bad.str", Out = Dir / "out.bin",
           Ids = Dir / "ids.h";
  WriteAll(Good, kEnglish + "#string STR_A\n#language en-US \"a\"\n");
  // The missing closing quote makes compilation fail after the arguments have been accepted.
  WriteAll(Bad, kEnglish + "#string STR_A\n#language en-US \"a\n");
  WriteAll(Out, "old packages");
  WriteAll(Ids, "old header");
  // Code 1 stands for a source or file that fails, 2 for a command line that is wrong.
  struct Case {
    std::vector<std::string> Args;
    int Code;
    std::string Message;
  } const Cases[] = {
      {{Bad.string(), "-o", Out.string(), "-H", Ids.string()},
       1,
       Bad.string() + ":3:17: unterminated string\n"},
      {{Good.string(), "-o", Out.string(), "-H", Ids.string(), "--package-list", "1a2b3c4d"},
       2,
       "strc: malformed GUID '1a2b3c4d'\n"},
      {{(Dir / "missing.str").string(), "-o", Out.string()},
       1,
       "strc: cannot read " + (Dir / "missing.str").string() + "\n"},
      // The header's folder does not exist: the packages are not written either.
      {{Good.string(), "-o", Out.string(), "-H", (Dir / "no/ids.h").string()},
       1,
       "strc: cannot write " + (Dir / "no/ids.h").string() + "\n"},
      {{Good.string(), "--package-list", kListGuidText, "-H", Ids.string()}, 2, "usage: strc"},
      {{Good.string()}, 2, "usage: strc"},
      {{Good.string(), "-o", Out.string(), "--bogus"}, 2, "usage: strc"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Message);
    std::string Messages;
    EXPECT_EQ(RunTool(C.Args, &Messages), C.Code);
    // Only the start is compared, so a row can give "usage: strc" without repeating the full usage
    // text.
    EXPECT_EQ(Messages.substr(0, C.Message.size()), C.Message);
    EXPECT_EQ(ReadAll(Out), "old packages");
    EXPECT_EQ(ReadAll(Ids), "old header");
    // An exact listing also catches a leftover temporary file or a newly created "no" folder.
    EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"bad.str", "good.str", "ids.h", "out.bin"}));
  }
  // And a good run replaces both.
  EXPECT_EQ(RunTool({Good.string(), "-o", Out.string(), "-H", Ids.string()}), 0);
  EXPECT_NE(ReadAll(Out), "old packages");
  // With no fixed id in the source, STR_A gets the first id, 1.
  EXPECT_EQ(ReadAll(Ids).find("#define STR_A 0x0001\n") != std::string::npos, true);
  EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"bad.str", "good.str", "ids.h", "out.bin"}));
}

} // namespace
