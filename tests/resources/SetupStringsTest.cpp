// The driver's strings as the build compiled them: the package list registers
// in the hosted HII database under its GUID, every string of the source reads
// back through GetString in each of the nine languages, translations keep
// their placeholders, and the title and version lines are the formats the
// engine fills.
#include <fstream>
#include <iterator>
#include <sstream>

#include "resources/OrnSetupStrings.h"
#include "OrnSetupStringsGuid.h"
#include "tests/sim/hii/HiiFixture.h"
#include "tools/strc/Strc.h"
#include "tests/support/Files.h"

// The engine writes these ids into its screen layout and reads the language
// names by id, whatever else moves.
static_assert(STR_LANGUAGE_NAME == 1 && STR_SETUP_TITLE == 3 && STR_FIRMWARE_VERSION == 4,
              "fixed ids");

namespace sim {
namespace {

const char *const kLanguages[] = {"en-US", "fr-FR", "zh-cht", "chs",  "ja-JP",
                                  "de-DE", "es-ES", "ru-RU",  "ko-KR"};

std::string ReadFile(const char *Path) {
  return support::ReadFileText(Path);
}

/// The package list's sources, in the build's order ('|' between paths).
std::vector<strc::StringSource> ReadSources(const std::string &Paths) {
  std::vector<strc::StringSource> Sources;
  for (size_t At = 0; At <= Paths.size();) {
    size_t End = std::min(Paths.find('|', At), Paths.size());
    std::string Path = Paths.substr(At, End - At);
    Sources.push_back({ReadFile(Path.c_str()), Path.substr(Path.rfind('/') + 1)});
    At = End + 1;
  }
  return Sources;
}

/// The format directives of a text in order ("%x", "%02x", ...); "%%" is none.
std::vector<std::u16string> Directives(const std::u16string &Text) {
  std::vector<std::u16string> Out;
  for (size_t At = Text.find(u'%'); At != std::u16string::npos; At = Text.find(u'%', At)) {
    size_t End = At + 1;
    if (End < Text.size() && Text[End] == u'%') {
      At = End + 1;
      continue;
    }
    while (End < Text.size() &&
           std::u16string_view(u"0123456789-.lL*").find(Text[End]) != std::u16string_view::npos) {
      End++;
    }
    Out.push_back(Text.substr(At, End + 1 - At));
    At = End + 1;
  }
  return Out;
}

class SetupStringsTest : public HiiTest {
protected:
  void SetUp() override {
    HiiTest::SetUp();
    Table = strc::CompileStringSources(ReadSources(ORN_SETUP_STRINGS_SOURCE_FILE));
    std::string File = ReadFile(ORN_SETUP_STRINGS_LIST_FILE);
    List.assign(File.begin(), File.end());
    ASSERT_GE(List.size(), sizeof(EFI_HII_PACKAGE_LIST_HEADER));
    Handle = Register(List);
    ASSERT_NE(Handle, nullptr);
  }

  strc::StringTable Table;
  std::vector<uint8_t> List;
  EFI_HII_HANDLE Handle = nullptr;
};

TEST_F(SetupStringsTest, ListCarriesItsGuidAndTheBoardsLanguagesInOrder) {
  EXPECT_TRUE(CompareGuid(reinterpret_cast<const EFI_GUID *>(List.data()), &gOrnSetupStringsGuid));
  EXPECT_EQ(Languages(Handle), "en-US;fr-FR;zh-cht;chs;ja-JP;de-DE;es-ES;ru-RU;ko-KR");
  // The header the driver compiles against came from the same source.
  EXPECT_EQ(ORN_SETUP_STRINGS_LANGUAGE_NAME, Table.LanguageNameId);
}

TEST_F(SetupStringsTest, EveryStringReadsBackInEveryLanguage) {
  ASSERT_FALSE(Table.Strings.empty());
  for (const strc::StringDef &Def : Table.Strings) {
    SCOPED_TRACE(Def.Name);
    EXPECT_EQ(Def.Texts.size(), std::size(kLanguages)) << "a language lacks the text";
    for (const char *Lang : kLanguages) {
      SCOPED_TRACE(Lang);
      auto Text = Def.Texts.find(Lang);
      ASSERT_NE(Text, Def.Texts.end());
      EXPECT_FALSE(Text->second.empty());
      std::u16string Read;
      ASSERT_EQ(Get(Handle, Lang, Def.Id, &Read), EFI_SUCCESS);
      EXPECT_EQ(Read, Text->second);
    }
  }
}

TEST_F(SetupStringsTest, TheFrontEndsStringsSitAtTheirFixedIdsBesideTheEngines) {
  const struct {
    uint16_t Id;
    const char16_t *English;
  } Fixed[] = {
      {STR_BUTTON_OK, u"Ok"},
      {STR_PROGRESS_BOX_TITLE, nullptr},
      {STR_FE_SELECT_FILE_SYSTEM, u"Select a File System"},
      {STR_FE_NO_VALID_FILE, u"No Valid File Available in the Selected File System"},
      {STR_FE_PASSWORDS_DIFFER, nullptr},
      {STR_FE_KEY_HELP, nullptr},
      {STR_FE_EDIT_BOX_TITLE, u"Edit Box"},
      {STR_FE_EDIT_BOX_PROMPT, u"Please input.............."},
  };
  static_assert(STR_BUTTON_OK == 56 && STR_PROGRESS_BOX_TITLE == 118 &&
                    STR_FE_SELECT_FILE_SYSTEM == 120 && STR_FE_PASSWORDS_DIFFER == 143 &&
                    STR_FE_NO_VALID_FILE == 176 && STR_FE_KEY_HELP == 178 &&
                    STR_FE_EDIT_BOX_TITLE == 503 && STR_FE_EDIT_BOX_PROMPT == 504,
                "the pages and popups name these ids");
  for (const auto &F : Fixed) {
    std::u16string Read;
    ASSERT_EQ(Get(Handle, "en-US", F.Id, &Read), EFI_SUCCESS) << F.Id;
    if (F.English != nullptr) {
      EXPECT_EQ(Read, F.English) << F.Id;
    }
  }
}

TEST_F(SetupStringsTest, TranslationsKeepThePlaceholdersOfTheEnglishText) {
  for (const strc::StringDef &Def : Table.Strings) {
    SCOPED_TRACE(Def.Name);
    std::vector<std::u16string> English = Directives(Def.Texts.at("en-US"));
    for (const char *Lang : kLanguages) {
      EXPECT_EQ(Directives(Def.Texts.at(Lang)), English) << Lang;
    }
  }
}

TEST_F(SetupStringsTest, TitleAndVersionLinesAreTheFormatsTheEngineFills) {
  const std::vector<std::u16string> Title = {u"%04x"};
  const std::vector<std::u16string> Version = {u"%x", u"%02x", u"%04x", u"%04x"};
  for (const char *Lang : kLanguages) {
    SCOPED_TRACE(Lang);
    std::u16string Text;
    ASSERT_EQ(Get(Handle, Lang, STR_SETUP_TITLE, &Text), EFI_SUCCESS);
    EXPECT_EQ(Directives(Text), Title) << "only the year";
    ASSERT_EQ(Get(Handle, Lang, STR_FIRMWARE_VERSION, &Text), EFI_SUCCESS);
    EXPECT_EQ(Directives(Text), Version) << "the version, then the year";
    EXPECT_NE(Text.find(u"%x.%02x.%04x"), std::u16string::npos);
  }
}

} // namespace
} // namespace sim
