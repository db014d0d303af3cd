// The platform language table: rows split from PlatformLangCodes (or the
// single PlatformLang / en-US fallbacks), each named by the engine's string 1
// in its language and that name stored in every row's language.
#include <optional>
#include <string>
#include <vector>

#include "boot/LanguageList.h"
#include "sim/hii/PackageBuilder.h"
#include "tests/engine/SupportFixture.h"

namespace {

// Each test stores the language variables it needs, calls BootInitLanguages and compares the
// global table, gLanguageTable with its gLanguageCount, to the rows it expects. The fixture first
// registers strings in three languages and leaves their handle in gEngineHiiHandle, from which the
// build takes the names. Codes and Names read the table back, while Stored asks the string
// database itself. Because the table is global, tear-down frees it before the base fixture runs
// its own tear-down.
constexpr EFI_GUID kEngineListGuid = {0x1A9E0B07, 0x2C41, 0x4D5E, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr UINT32 kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

class LanguageListTest : public engine_test::SupportTest {
protected:
  void SetUp() override {
    SupportTest::SetUp();
    EFI_HII_DATABASE_PROTOCOL *Db = nullptr;
    ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Db), EFI_SUCCESS);
    ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, (VOID **)&Str), EFI_SUCCESS);
    // String 1 is the language's own name and the source of a row's name. String 2 fills the next
    // id, so a name added by the build must get an id above 2.
    std::vector<std::vector<uint8_t>> Packages = {
        sim::BuildStringPackage("en-US", {{1, u"English"}, {2, u"Main"}}),
        sim::BuildStringPackage("de-DE", {{1, u"Deutsch"}, {2, u"Hauptmen\u00FC"}}),
        sim::BuildStringPackage("fr-FR", {{1, u"Fran\u00E7ais"}, {2, u"Principal"}})};
    std::vector<uint8_t> List = sim::BuildPackageList(kEngineListGuid, Packages);
    ASSERT_EQ(Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr,
                                 &gEngineHiiHandle),
              EFI_SUCCESS);
  }

  // The table is freed and the handle cleared before the base tear-down, whose pool check would
  // otherwise count the rows as leaked.
  void TearDown() override {
    BootFreeLanguages();
    gEngineHiiHandle = nullptr;
    SupportTest::TearDown();
  }

  // Stores exactly the bytes of Value, with no terminator added, so the code under test has to
  // find the end from the variable's size. NULs inside Value are kept.
  static void Put(const char16_t *Name, const std::string &Value) {
    std::vector<uint8_t> Bytes(Value.begin(), Value.end());
    ASSERT_EQ(sim::PutVariable(Name, gEfiGlobalVariableGuid, kNvBsRt, Bytes), EFI_SUCCESS);
  }

  // Returns the ASCII codes in row order and also checks, for each row, that the CHAR16 code is
  // the same text widened byte by byte.
  std::vector<std::string> Codes() const {
    std::vector<std::string> Out;
    for (UINTN Row = 0; Row < gLanguageCount; Row++) {
      Out.push_back(gLanguageTable[Row].AsciiCode);
      EXPECT_EQ(std::u16string(gLanguageTable[Row].Code),
                std::u16string(Out.back().begin(), Out.back().end()))
          << "row " << Row << ": the CHAR16 copy differs from the ASCII code";
    }
    return Out;
  }

  std::vector<std::u16string> Names() const {
    std::vector<std::u16string> Out;
    for (UINTN Row = 0; Row < gLanguageCount; Row++) {
      Out.push_back(Text(gLanguageTable[Row].Name));
    }
    return Out;
  }

  /// GetString straight from the database; "<missing>" when it fails.
  std::u16string Stored(const char *Language, EFI_STRING_ID Id) const {
    // The size passed to GetString is in bytes, 128 here, and must cover the terminator. A string
    // that does not fit would also be reported as "<missing>".
    CHAR16 Buffer[64];
    UINTN Size = sizeof(Buffer);
    if (EFI_ERROR(Str->GetString(Str, Language, gEngineHiiHandle, Id, Buffer, &Size, nullptr))) {
      return u"<missing>";
    }
    return Buffer;
  }

  EFI_HII_STRING_PROTOCOL *Str = nullptr;
};

TEST_F(LanguageListTest, RowsFollowTheVariables) {
  // 300 characters, far longer than a real language code. The row is expected to keep the whole of
  // it, neither cut nor dropped.
  const std::string Long(300, 'q');
  const std::string Nul(1, '\0'); // a variable cannot be stored with no data
  struct Case {
    const char *What;
    std::optional<std::string> LangCodes; // PlatformLangCodes; nullopt: missing
    std::optional<std::string> Lang;      // PlatformLang; nullopt: missing
    std::vector<std::string> Codes;
    std::vector<std::u16string> Names;
  } Cases[] = {
      {"three codes in list order",
       "fr-FR;en-US;de-DE",
       std::nullopt,
       {"fr-FR", "en-US", "de-DE"},
       {u"Fran\u00E7ais", u"English", u"Deutsch"}},
      {"one code", "de-DE", "fr-FR", {"de-DE"}, {u"Deutsch"}},
      {"a trailing separator adds an empty row",
       "en-US;de-DE;",
       std::nullopt,
       {"en-US", "de-DE", ""},
       {u"English", u"Deutsch", u"English"}},
      {"a doubled separator counts once",
       "en-US;;de-DE",
       std::nullopt,
       {"en-US", "de-DE"},
       {u"English", u"Deutsch"}},
      {"leading separators are skipped",
       ";;de-DE;en-US",
       std::nullopt,
       {"de-DE", "en-US"},
       {u"Deutsch", u"English"}},
      {"a NUL in the data ends the list",
       std::string("de-DE\0fr-FR", 11),
       std::nullopt,
       {"de-DE"},
       {u"Deutsch"}},
      {"an unknown code is named by the fallback",
       "xx-XX;de-DE",
       std::nullopt,
       {"xx-XX", "de-DE"},
       {u"English", u"Deutsch"}},
      {"an over-long code is kept and named by the fallback",
       "de-DE;" + Long,
       std::nullopt,
       {"de-DE", Long},
       {u"Deutsch", u"English"}},
      {"an empty list falls back to PlatformLang", Nul, "de-DE", {"de-DE"}, {u"Deutsch"}},
      {"only separators fall back to PlatformLang", ";;;", "fr-FR", {"fr-FR"}, {u"Fran\u00E7ais"}},
      {"no list: PlatformLang is the one row", std::nullopt, "de-DE", {"de-DE"}, {u"Deutsch"}},
      {"PlatformLang is cut at a separator", std::nullopt, "de-DE;fr-FR", {"de-DE"}, {u"Deutsch"}},
      {"neither variable: en-US", std::nullopt, std::nullopt, {"en-US"}, {u"English"}},
      {"both empty: en-US", Nul, Nul, {"en-US"}, {u"English"}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    // Restarting the runtime services drops the variables of the case before. Without it the case
    // with neither variable would still find the PlatformLang left by an earlier one and not reach
    // en-US.
    sim::RuntimeShutdown();
    ASSERT_EQ(sim::RuntimeInit(), EFI_SUCCESS);
    SupportLibCleanup();
    HiiHelpersCleanup();
    // A nullopt leaves the variable missing, while Nul stores one zero byte: two different ways to
    // end up with no codes.
    if (C.LangCodes) {
      Put(u"PlatformLangCodes", *C.LangCodes);
    }
    if (C.Lang) {
      Put(u"PlatformLang", *C.Lang);
    }
    BootInitLanguages();
    EXPECT_EQ(Codes(), C.Codes);
    EXPECT_EQ(Names(), C.Names);
    BootFreeLanguages();
  }
}

// With three rows and three languages, nine lookups must succeed. The de-DE row, for instance,
// must read "Deutsch" even when its string is asked for in en-US, so the name stays the same
// whatever language is current.
TEST_F(LanguageListTest, EachNameIsStoredInEveryRowLanguage) {
  Put(u"PlatformLangCodes", "en-US;de-DE;fr-FR");
  BootInitLanguages();
  ASSERT_EQ(gLanguageCount, 3u);
  for (UINTN Row = 0; Row < gLanguageCount; Row++) {
    const LANGUAGE_ENTRY &Entry = gLanguageTable[Row];
    ASSERT_NE(Entry.NameId, HII_STRING_ID_INVALID);
    EXPECT_GT(Entry.NameId, 2u) << "the name must be a new string, not the engine's own";
    for (const char *Language : {"en-US", "de-DE", "fr-FR"}) {
      EXPECT_EQ(Stored(Language, Entry.NameId), Text(Entry.Name))
          << Entry.AsciiCode << " in " << Language;
    }
  }
  EXPECT_NE(gLanguageTable[0].NameId, gLanguageTable[1].NameId);
}

TEST_F(LanguageListTest, ALongListIsCut) {
  std::string List;
  // Even positions are en-US and odd ones de-DE. The last row kept has index
  // LANGUAGE_LIST_MAX_ROWS - 1, so expecting de-DE there relies on the limit being even; an odd
  // limit would need en-US.
  for (int I = 0; I < LANGUAGE_LIST_MAX_ROWS + 20; I++) {
    List += (I % 2 ? "de-DE;" : "en-US;");
  }
  Put(u"PlatformLangCodes", List);
  BootInitLanguages();
  ASSERT_EQ(gLanguageCount, (UINTN)LANGUAGE_LIST_MAX_ROWS);
  EXPECT_STREQ(gLanguageTable[LANGUAGE_LIST_MAX_ROWS - 1].AsciiCode, "de-DE");
}

// The second BootInitLanguages runs with no BootFreeLanguages in between, so the build itself must
// release the two old rows before it sets up the single new one.
TEST_F(LanguageListTest, ASecondBuildReplacesTheFirst) {
  Put(u"PlatformLangCodes", "en-US;de-DE");
  BootInitLanguages();
  ASSERT_EQ(gLanguageCount, 2u);
  Put(u"PlatformLangCodes", "fr-FR");
  BootInitLanguages();
  EXPECT_EQ(Codes(), std::vector<std::string>{"fr-FR"});
  // The tear-down's pool check finds the first table if it was dropped unfreed.
}

TEST_F(LanguageListTest, OutOfMemoryLeavesTheTableEmptyOrWhole) {
  Put(u"PlatformLangCodes", "en-US;de-DE;fr-FR");
  bool SawEmpty = false;
  bool SawWhole = false;
  // Moves the failing allocation one step further on each pass, so that the build is interrupted
  // at a different point every time. Passing 0 afterwards switches the failure off before the
  // results are checked.
  for (size_t Nth = 1; Nth <= 60; Nth++) {
    SCOPED_TRACE(Nth);
    SupportLibCleanup();
    HiiHelpersCleanup();
    sim::FailAllocation(Nth);
    BootInitLanguages();
    sim::FailAllocation(0);
    if (gLanguageCount == 0) {
      EXPECT_EQ(gLanguageTable, nullptr);
      SawEmpty = true;
    } else if (gLanguageCount == 1) {
      // A variable read that runs out of memory looks like a missing variable.
      EXPECT_EQ(Codes(), std::vector<std::string>{"en-US"});
    } else {
      // Two rows would mean a half-built table, so any count above one must be the full three.
      // Names are not compared here.
      ASSERT_EQ(gLanguageCount, 3u);
      EXPECT_EQ(Codes(), (std::vector<std::string>{"en-US", "de-DE", "fr-FR"}));
      SawWhole = true;
    }
    BootFreeLanguages();
  }
  // Both outcomes must have occurred, otherwise the range of 60 no longer reaches from a failure
  // that empties the table to a pass that builds it whole.
  EXPECT_TRUE(SawEmpty);
  EXPECT_TRUE(SawWhole);
}

TEST_F(LanguageListTest, WithoutEngineStringsTheRowsHaveNoNames) {
  // The engine's strings may be missing on a broken board: the table must
  // still list the codes, with no name and no name id.
  gEngineHiiHandle = nullptr;
  Put(u"PlatformLangCodes", "en-US;de-DE");
  BootInitLanguages();
  ASSERT_EQ(gLanguageCount, 2u);
  for (UINTN Row = 0; Row < gLanguageCount; Row++) {
    EXPECT_EQ(gLanguageTable[Row].Name, nullptr);
    EXPECT_EQ(gLanguageTable[Row].NameId, HII_STRING_ID_INVALID);
  }
}

} // namespace
