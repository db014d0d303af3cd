// HII string and text helpers over the hosted database and font: string
// lookup with language fallback, stores in one and in every language, the
// clearing of temporary (password) strings, text widths in cells, rendering,
// collation lookup and raw firmware-volume sections.
#include <algorithm>
#include <cstring>

#include "platform/uefi/PiFirmwareVolume.h"
#include "platform/uefi/Protocol/FirmwareVolume2.h"
#include "sim/hii/PackageBuilder.h"
#include "tests/engine/SupportFixture.h"

namespace engine_test {
namespace {

// Register overwrites Data2 with a running number, so the 1 here never reaches the database as
// written; the other fields are shared by all lists a test registers.
constexpr EFI_GUID kListGuid = {0x51A7E001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
// UEFI requires boot-service access wherever runtime access is set, so the three attributes go
// together.
constexpr UINT32 kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Fixture for the string, text and section helpers. Db and Str are looked up apart from the
// globals the engine fills, so a test can read back through the protocols what a helper wrote.
class HiiHelpersTest : public SupportTest {
protected:
  void SetUp() override {
    SupportTest::SetUp();
    ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Db), EFI_SUCCESS);
    ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, (VOID **)&Str), EFI_SUCCESS);
  }

  // The language table points into a vector local to the test body, which is gone by now. The
  // globals are cleared before the base class tears down, so nothing there can follow a dangling
  // pointer.
  void TearDown() override {
    gLanguageTable = nullptr;
    gLanguageCount = 0;
    gEngineHiiHandle = nullptr;
    SupportTest::TearDown();
  }

  // Registers one package list with a string package per language, in the order given. The order
  // matters to the fallback tests, so it is a vector of pairs and not a map. Each call makes a new
  // list with its own GUID and hands back its handle.
  EFI_HII_HANDLE Register(
      const std::vector<std::pair<std::string, std::map<uint16_t, std::u16string>>> &Languages) {
    std::vector<std::vector<uint8_t>> Packages;
    for (const auto &[Language, Strings] : Languages) {
      Packages.push_back(sim::BuildStringPackage(Language, Strings));
    }
    EFI_GUID Guid = kListGuid;
    Guid.Data2 = (UINT16)++Registered; // the database refuses a GUID twice
    std::vector<uint8_t> List = sim::BuildPackageList(Guid, Packages);
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(
        Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr, &Handle),
        EFI_SUCCESS);
    return Handle;
  }

  // The value is stored as ASCII, which is how UEFI defines PlatformLang. A failed ASSERT leaves
  // only this helper; the calling test goes on.
  void SetPlatformLang(const char *Language) {
    ASSERT_EQ(sim::PutVariable(u"PlatformLang", gEfiGlobalVariableGuid, kNvBsRt, Ascii(Language)),
              EFI_SUCCESS);
  }

  /// HiiFetchString as a host string (freed).
  std::u16string Fetch(EFI_HII_HANDLE List, EFI_STRING_ID Id, const CHAR16 *Language = nullptr) {
    // The fetched string belongs to the caller, so it is copied into a host string before being
    // freed. That keeps the pool-block counts of the tests exact. A failed fetch compares as
    // "<null>".
    CHAR16 *S = HiiFetchString(List, Id, Language);
    std::u16string Out = Text(S);
    FreeAndNull(&S);
    return Out;
  }

  /// GetString straight from the database; "<missing>" when it fails.
  std::u16string Stored(EFI_HII_HANDLE List, const char *Language, EFI_STRING_ID Id) {
    // GetString takes the size in bytes: 128 CHAR16 are 256 bytes, room for 127 characters and the
    // terminator. A longer string would also come back as "<missing>".
    CHAR16 Buffer[128];
    UINTN Size = sizeof(Buffer);
    if (EFI_ERROR(Str->GetString(Str, Language, List, Id, Buffer, &Size, nullptr))) {
      return u"<missing>";
    }
    return Buffer;
  }

  // The usual two calls: a size of 0 must be refused with the needed size filled in, then the
  // second call exports into a buffer of exactly that size.
  std::vector<uint8_t> Export(EFI_HII_HANDLE List) {
    UINTN Size = 0;
    EXPECT_EQ(Db->ExportPackageLists(Db, List, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
    std::vector<uint8_t> Out(Size);
    EXPECT_EQ(Db->ExportPackageLists(Db, List, &Size, (EFI_HII_PACKAGE_LIST_HEADER *)Out.data()),
              EFI_SUCCESS);
    return Out;
  }

  // Searches byte by byte, so a string is found at an odd offset of the packed package data too.
  // The terminator is not part of the needle: 11 characters give 22 bytes. An empty text would
  // match any non-empty export.
  static bool Contains(const std::vector<uint8_t> &Bytes, const std::u16string &Text) {
    const uint8_t *Needle = reinterpret_cast<const uint8_t *>(Text.data());
    return std::search(Bytes.begin(), Bytes.end(), Needle, Needle + Text.size() * 2) != Bytes.end();
  }

  // Makes the rows the engine's language table without copying them. Rows must therefore outlive
  // each call that reads the table and must not grow afterwards.
  void UseLanguages(std::vector<LANGUAGE_ENTRY> *Rows, std::vector<const char16_t *> Codes) {
    Rows->clear();
    for (const char16_t *Code : Codes) {
      Rows->push_back(LANGUAGE_ENTRY{nullptr, const_cast<CHAR16 *>(Code), nullptr, 0});
    }
    // Taken after the last push_back, since a growing vector may move its rows.
    gLanguageTable = Rows->data();
    gLanguageCount = Rows->size();
  }

  EFI_HII_DATABASE_PROTOCOL *Db = nullptr;
  EFI_HII_STRING_PROTOCOL *Str = nullptr;
  // Number of lists registered so far in this test; it becomes Data2 of the next list's GUID.
  int Registered = 0;
};

TEST_F(HiiHelpersTest, HiiLocateProtocolsFindsAllFourHostedProtocols) {
  EXPECT_EQ(HiiLocateProtocols(), EFI_SUCCESS);
  EXPECT_NE(gHiiFont, nullptr);
  EXPECT_NE(gHiiDatabase, nullptr);
  EXPECT_NE(gHiiString, nullptr);
  EXPECT_NE(gHiiConfigRouting, nullptr);
}

TEST_F(HiiHelpersTest, HiiFetchStringFallsBackByLanguage) {
  EFI_HII_HANDLE Full = Register({{"en-US", {{1, u"Main"}, {2, u"Exit"}}},
                                  {"fr-FR", {{1, u"Principal"}}},
                                  {"ja-JP", {{1, u"\x30E1\x30A4\x30F3"}, {2, u"\x7D42\x4E86"}}}});
  EFI_HII_HANDLE Korean = Register({{"ko-KR", {{1, u"\xBA54\xC778"}}}});
  // HII_HANDLE_ENGINE is resolved through this global, so the "-1" row reads id 2 of Full.
  gEngineHiiHandle = Full;
  SetPlatformLang("ja-JP");
  struct Case {
    const char *What;
    EFI_HII_HANDLE List;
    EFI_STRING_ID Id;
    const CHAR16 *Language;
    std::u16string Expected;
  };
  // With ja-JP as the platform language, "fr-CA" has no exact match and settles on fr-FR by its
  // "fr". "de-DE" matches nothing and gets the platform's Japanese text. The Korean list has
  // neither en-US nor ja-JP, so its single language is used. A missing id or list gives no string
  // at all.
  const Case Cases[] = {
      {"platform language", Full, 1, nullptr, u"\x30E1\x30A4\x30F3"},
      {"engine handle -1", HII_HANDLE_ENGINE, 2, nullptr, u"\x7D42\x4E86"},
      {"requested language", Full, 1, u"fr-FR", u"Principal"},
      {"primary subtag", Full, 1, u"fr-CA", u"Principal"},
      {"unknown language: platform", Full, 1, u"de-DE", u"\x30E1\x30A4\x30F3"},
      {"package's only language", Korean, 1, u"en-US", u"\xBA54\xC778"},
      {"missing id", Full, 9, nullptr, u"<null>"},
      {"missing list", reinterpret_cast<EFI_HII_HANDLE>(0x99), 1, nullptr, u"<null>"},
  };
  // Reading the language now puts its lasting block into the Kept count. Otherwise the first case
  // that reads the platform language would seem to leak it.
  CachedPlatformLang(FALSE); // kept for the driver's life
  const size_t Kept = sim::Pool().Blocks;
  for (const Case &C : Cases) {
    EXPECT_EQ(Fetch(C.List, C.Id, C.Language), C.Expected) << C.What;
    EXPECT_EQ(sim::Pool().Blocks, Kept) << C.What;
  }
}

// The platform language is cached at its first use, so a later change of the variable has no
// effect until the cleanups have run.
TEST_F(HiiHelpersTest, HiiFetchStringKeepsThePlatformLanguageItReadFirst) {
  EFI_HII_HANDLE Full = Register({{"en-US", {{1, u"Main"}}}, {"fr-FR", {{1, u"Principal"}}}});
  SetPlatformLang("fr-FR");
  EXPECT_EQ(Fetch(Full, 1), u"Principal");
  SetPlatformLang("en-US");
  EXPECT_EQ(Fetch(Full, 1), u"Principal") << "read once, then kept";
  // Both cleanups run before the next fetch, which then reads the variable afresh and finds en-US.
  HiiHelpersCleanup();
  SupportLibCleanup();
  EXPECT_EQ(Fetch(Full, 1), u"Main");
}

TEST_F(HiiHelpersTest, HiiFetchStringWithoutPlatformLangUsesEnUsThenAnyLanguage) {
  // French is registered first on purpose: getting "Main" shows that en-US is preferred and not
  // merely the first language found.
  EFI_HII_HANDLE Full = Register({{"fr-FR", {{1, u"Principal"}}}, {"en-US", {{1, u"Main"}}}});
  EXPECT_EQ(Fetch(Full, 1), u"Main");
  EFI_HII_HANDLE German = Register({{"de-DE", {{1, u"Haupt"}}}});
  EXPECT_EQ(Fetch(German, 1), u"Haupt");

  // Any allocation of a fetch may fail: no string and no block left.
  const size_t Kept = sim::Pool().Blocks;
  // One successful fetch tells how many allocations the path makes; the loop then fails each of
  // them in turn. The German list is used because its fetch has to go through the whole fallback.
  size_t Before = sim::Pool().Allocations;
  EXPECT_EQ(Fetch(German, 1), u"Haupt");
  size_t Count = sim::Pool().Allocations - Before;
  for (size_t Nth = 1; Nth <= Count; Nth++) {
    // The count starts at this call: Nth = 2 lets one allocation pass and fails the next. Zero
    // switches the failure off again, and must do so before the next round.
    sim::FailAllocation(Nth);
    EXPECT_EQ(HiiFetchString(German, 1, nullptr), nullptr) << "allocation " << Nth;
    sim::FailAllocation(0);
    EXPECT_EQ(sim::Pool().Blocks, Kept) << "allocation " << Nth;
  }
}

// A store returns the id it wrote, or HII_STRING_ID_INVALID. The language is matched against those
// of the list, and only the matching one changes.
TEST_F(HiiHelpersTest, HiiStoreStringPicksTheBestLanguageOfTheList) {
  EFI_HII_HANDLE List = Register({{"en-US", {{1, u"One"}}}, {"fr-FR", {{1, u"Un"}}}});
  EXPECT_EQ(HiiStoreString(List, 1, u"fr-FR", u"Premier"), 1);
  EXPECT_EQ(Stored(List, "fr-FR", 1), u"Premier");
  EXPECT_EQ(Stored(List, "en-US", 1), u"One");
  EXPECT_EQ(HiiStoreString(List, 1, u"en", u"First"), 1) << "a tag starts a longer language";
  EXPECT_EQ(Stored(List, "en-US", 1), u"First");
  // Two subtags have to go before fr-FR is left of "fr-FR-x-old".
  EXPECT_EQ(HiiStoreString(List, 1, u"fr-FR-x-old", u"Vieux"), 1) << "cut at the last '-'";
  EXPECT_EQ(Stored(List, "fr-FR", 1), u"Vieux");

  // Id 0 asks for a new string. Id 1 is taken, so the new id must be above it.
  EFI_STRING_ID New = HiiStoreString(List, 0, u"en-US", u"Fresh");
  ASSERT_NE(New, HII_STRING_ID_INVALID);
  EXPECT_GT(New, 1);
  EXPECT_EQ(Stored(List, "en-US", New), u"Fresh");

  // Unlike a fetch, a store does not fall back to an unrelated language: writing German text over
  // the English or French string would be worse than failing.
  EXPECT_EQ(HiiStoreString(List, 1, u"de-DE", u"Eins"), HII_STRING_ID_INVALID) << "no language";
  EXPECT_EQ(HiiStoreString(List, 1, u"en-US", nullptr), HII_STRING_ID_INVALID);
  EXPECT_EQ(HiiStoreString(List, 1, nullptr, u"x"), HII_STRING_ID_INVALID);
  EXPECT_EQ(HiiStoreString(List, 77, u"en-US", u"x"), HII_STRING_ID_INVALID) << "no such id";
  EXPECT_EQ(HiiStoreString(reinterpret_cast<EFI_HII_HANDLE>(0x99), 1, u"en-US", u"x"),
            HII_STRING_ID_INVALID);
  sim::FailAllocation(1);
  EXPECT_EQ(HiiStoreString(List, 1, u"en-US", u"x"), HII_STRING_ID_INVALID) << "no memory";
  sim::FailAllocation(0);
  // None of the refused stores above may have changed the string, which still holds the text
  // stored through "en".
  EXPECT_EQ(Stored(List, "en-US", 1), u"First");
  // The count can be compared with 0 here because no platform language was read and cached, and
  // the lists held by the hosted database do not count as pool blocks.
  EXPECT_EQ(sim::Pool().Blocks, 0u);
}

TEST_F(HiiHelpersTest, StoringANewStringInThreeLanguagesCreatesItOnceAndSetsTheRest) {
  EFI_HII_HANDLE List =
      Register({{"en-US", {{1, u"A"}}}, {"fr-FR", {{1, u"B"}}}, {"de-DE", {{1, u"C"}}}});
  std::vector<LANGUAGE_ENTRY> Rows;
  UseLanguages(&Rows, {u"de-DE", u"en-US", u"fr-FR"});
  // The first row that succeeds creates the string; the other rows set their text under the same
  // id. Id 1 is in use, so the result is 2. Creating one string per row would have used up 2, 3
  // and 4, which the lookup of id 3 below rules out.
  EFI_STRING_ID Id = HiiStoreStringAllLanguages(List, 0, u"Shared");
  ASSERT_NE(Id, HII_STRING_ID_INVALID);
  EXPECT_EQ(Id, 2);
  for (const char *Language : {"en-US", "fr-FR", "de-DE"}) {
    EXPECT_EQ(Stored(List, Language, Id), u"Shared") << Language;
  }
  EXPECT_EQ(Stored(List, "en-US", 3), u"<missing>") << "one id, not one per language";

  // A popup reuses its id: the text changes in every language.
  EXPECT_EQ(HiiStoreStringAllLanguages(List, Id, u"Again"), Id);
  EXPECT_EQ(Stored(List, "fr-FR", Id), u"Again");

  // A failing row keeps its id; no table at all stores nothing.
  UseLanguages(&Rows, {u"xx-XX", u"en-US"});
  // No language of the list matches xx-XX, yet the call still returns the id it was given and goes
  // on to en-US.
  EXPECT_EQ(HiiStoreStringAllLanguages(List, Id, u"Third"), Id);
  EXPECT_EQ(Stored(List, "en-US", Id), u"Third");
  // An empty table has no row to create the string in, so even a valid list yields no id.
  UseLanguages(&Rows, {});
  EXPECT_EQ(HiiStoreStringAllLanguages(List, 0, u"Nowhere"), HII_STRING_ID_INVALID);
}

TEST_F(HiiHelpersTest, APasswordPassedThroughAStringDoesNotStayReadableInTheDatabase) {
  EFI_HII_HANDLE List = Register({{"en-US", {{1, u"Prompt"}}},
                                  {"fr-FR", {{1, u"Invite"}}},
                                  {"ja-JP", {{1, u"\x5165\x529B"}}}});
  std::vector<LANGUAGE_ENTRY> Rows;
  UseLanguages(&Rows, {u"en-US", u"fr-FR"}); // ja-JP is in the list but not in the table
  const std::u16string Secret = u"Tr0ub4dor&3";
  EFI_STRING_ID Id = HiiStoreStringAllLanguages(List, 0, Secret.c_str());
  ASSERT_NE(Id, HII_STRING_ID_INVALID);
  // Proves first that the search can find the text in an export; without this, the EXPECT_FALSE
  // below could pass for the wrong reason.
  ASSERT_TRUE(Contains(Export(List), Secret));

  // The check covers the raw export and not just GetString, since a string could read as empty
  // while its old bytes remained in the package. The ja-JP text must be empty as well, although
  // the language table does not name it.
  HiiUpdateStringAllLanguages(List, Id);
  EXPECT_FALSE(Contains(Export(List), Secret)) << "the password is still in the database";
  for (const char *Language : {"en-US", "fr-FR", "ja-JP"}) {
    EXPECT_EQ(Stored(List, Language, Id), u"") << Language;
  }
  EXPECT_EQ(Stored(List, "en-US", 1), u"Prompt") << "other strings are untouched";
  // Id 0 and an unknown handle must both be harmless: no crash and no block left behind.
  HiiUpdateStringAllLanguages(List, 0);
  HiiUpdateStringAllLanguages(reinterpret_cast<EFI_HII_HANDLE>(0x99), Id);
  EXPECT_EQ(sim::Pool().Blocks, 0u);
}

TEST_F(HiiHelpersTest, TextWidthsAreCountedInCellsOfTheFontsGlyphs) {
  struct Case {
    const CHAR16 *Text;
    UINTN Units;
  };
  // A cell counts 19 units, so the mixed text is 1 + 2 + 1 = 4 cells, or 76. Its literal is split
  // in two because a hex escape takes in every hex digit that follows, and the 'b' would become
  // part of the character code.
  const Case Cases[] = {
      {u"abcdefghij", 190}, // ten narrow glyphs: 10 cells
      {u"\x4E2D", 38},      // one wide glyph: 2 cells
      {u"a\x4E2D"
       u"b",
       76},            // mixed
      {u"\x0001", 19}, // no glyph: a blank
      {u"", 0},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(TextMeasureWidth(C.Text), C.Units) << sim::Utf16ToUtf8(C.Text);
  }
  EXPECT_EQ(TextMeasureWidth(nullptr), 0u);

  EFI_HII_HANDLE List = Register({{"en-US", {{1, u"Boot Options"}, {2, u"ab\r\nabcd\r\nabc"}}}});
  SetPlatformLang("en-US");
  EXPECT_EQ(TextWidthInCells(List, 1), 12u);
  // The line breaks split the text into widths 2, 4 and 3; the widest counts, and CR and LF add
  // nothing to it.
  EXPECT_EQ(TextWidestLineInCells(List, 2), 4u);
  EXPECT_EQ(TextWidthInCells(List, 0xFFFF), 0u);
  EXPECT_EQ(TextWidthInCells(List, 9), 0u);
  EXPECT_EQ(TextWidestLineInCells(List, 9), 0u);
}

TEST_F(HiiHelpersTest, TextMeasureWidthGivesZeroWhenTheWidthTableCannotBeAllocated) {
  // The first allocation of the call is the width table, so it must not exist yet at this point.
  // The failure must not stick either: the next call allocates the table and measures 3 * 19 = 57.
  sim::FailAllocation(1);
  EXPECT_EQ(TextMeasureWidth(u"abc"), 0u);
  sim::FailAllocation(0);
  EXPECT_EQ(TextMeasureWidth(u"abc"), 57u);
}

// A font whose glyphs the test controls: 'W' is wide, '?' has no glyph and a
// wide box, '!' fails; every call is counted.
std::vector<CHAR16> gGlyphCalls;

// Hands out an image and its bitmap as two pool blocks, which the caller has to free. On '!' it
// returns before allocating and leaves Blt untouched.
EFI_STATUS EFIAPI FakeGetGlyph(const EFI_HII_FONT_PROTOCOL *, const CHAR16 Char,
                               const EFI_FONT_DISPLAY_INFO *, EFI_IMAGE_OUTPUT **Blt, UINTN *) {
  gGlyphCalls.push_back(Char);
  if (Char == u'!') {
    return EFI_DEVICE_ERROR;
  }
  UINT16 Width = (Char == u'W' || Char == u'?') ? 16 : 8;
  EFI_IMAGE_OUTPUT *Image = nullptr;
  gBS->AllocatePool(EfiBootServicesData, sizeof(*Image), (VOID **)&Image);
  // Four bytes per pixel at 19 rows: 608 bytes for a narrow glyph, 1216 for a wide one.
  gBS->AllocatePool(EfiBootServicesData, Width * 19 * 4, (VOID **)&Image->Image.Bitmap);
  Image->Width = Width;
  Image->Height = 19;
  *Blt = Image;
  // A warning status does not count as an error for EFI_ERROR, so the caller has to look for this
  // code itself, and still owns the image that came with it.
  return Char == u'?' ? EFI_WARN_UNKNOWN_GLYPH : EFI_SUCCESS;
}

TEST_F(HiiHelpersTest, EachCodePointCostsOneGlyphLookupAndAMissingGlyphIsABlank) {
  EFI_HII_FONT_PROTOCOL Font = {};
  Font.GetGlyph = FakeGetGlyph;
  // Font lives on this test's stack, so the global has to be reset before the test returns.
  gHiiFont = &Font;
  gGlyphCalls.clear();
  // "aWa" is 1 + 2 + 1 = 4 cells and "aaWW" is 1 + 1 + 2 + 2 = 6. Across both texts the font is
  // asked once for each of the two characters.
  EXPECT_EQ(TextMeasureWidth(u"aWa"), 4u * 19);
  EXPECT_EQ(TextMeasureWidth(u"aaWW"), 6u * 19);
  EXPECT_EQ(gGlyphCalls, (std::vector<CHAR16>{u'a', u'W'})) << "widths are kept";

  gGlyphCalls.clear();
  // The box for '?' is 16 pixels wide and would make 2 cells. The space looked up in its place is
  // 8 wide, so the text is 1 + 1 = 2 cells. 'a' is known from before and is not asked for again.
  EXPECT_EQ(TextMeasureWidth(u"?a"), 2u * 19) << "the blank's width, not the box's";
  EXPECT_EQ(gGlyphCalls, (std::vector<CHAR16>{u'?', u' '}));

  // The two cells before '!' are kept and the four characters after it are not measured.
  EXPECT_EQ(TextMeasureWidth(u"aa!aaaa"), 2u * 19) << "a failing lookup ends the walk";
  gHiiFont = nullptr;
}

TEST_F(HiiHelpersTest, HiiRenderStringImageDrawsOneLine) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Fore = {0xFF, 0xFF, 0xFF, 0};
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Back = {0x10, 0x20, 0x30, 0};
  UINTN Width = 0, RowLength = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap = nullptr;
  ASSERT_EQ(HiiRenderStringImage(u"Hi\x4E2D", Fore, Back, &Width, &Bitmap, &RowLength),
            EFI_SUCCESS);
  ASSERT_NE(Bitmap, nullptr);
  // Two narrow glyphs and a wide one: 8 + 8 + 16 = 32 pixels.
  EXPECT_EQ(Width, 32u);
  EXPECT_EQ(RowLength, Width);
  size_t Fg = 0, Bg = 0;
  for (size_t I = 0; I < Width * 19; I++) {
    Fg += Bitmap[I].Red == 0xFF;
    // The pixel structure starts with blue, then green, then red, so Back has red 0x30 and blue
    // 0x10. The two tests cannot both hold for one pixel.
    Bg += Bitmap[I].Red == 0x30 && Bitmap[I].Blue == 0x10;
  }
  EXPECT_GT(Fg, 0u);
  EXPECT_GT(Bg, Fg);
  FreeAndNull(&Bitmap);

  EXPECT_EQ(HiiRenderStringImage(nullptr, Fore, Back, &Width, &Bitmap, &RowLength),
            EFI_INVALID_PARAMETER);
  // Every allocation of a render, the protocol's and the helper's own, may fail
  // without leaving a block behind.
  size_t Before = sim::Pool().Allocations;
  ASSERT_EQ(HiiRenderStringImage(u"Hi", Fore, Back, &Width, &Bitmap, &RowLength), EFI_SUCCESS);
  size_t Count = sim::Pool().Allocations - Before;
  FreeAndNull(&Bitmap);
  for (size_t Nth = 1; Nth <= Count; Nth++) {
    sim::FailAllocation(Nth);
    // Cleared on each pass, so that a non-null value afterwards can only come from the failed
    // call.
    Bitmap = nullptr;
    EXPECT_EQ(HiiRenderStringImage(u"Hi", Fore, Back, &Width, &Bitmap, &RowLength),
              EFI_OUT_OF_RESOURCES)
        << "allocation " << Nth << " of " << Count;
    EXPECT_EQ(Bitmap, nullptr);
    sim::FailAllocation(0);
    EXPECT_EQ(sim::Pool().Blocks, 0u) << "allocation " << Nth;
  }
}

TEST_F(HiiHelpersTest, LocateUnicodeCollationPrefersVersionTwo) {
  VOID *Interface = nullptr;
  EXPECT_EQ(LocateUnicodeCollation(&Interface), EFI_NOT_FOUND);
  EFI_GUID Collation = {
      0x1D85CD7F, 0xF43D, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
  EFI_GUID Collation2 = {
      0xA4C751FC, 0x23AE, 0x4C3E, {0x92, 0xE9, 0x49, 0x64, 0xCF, 0x63, 0xF3, 0x49}};
  // The interfaces are plain integers because only their addresses are compared; nothing calls
  // through them.
  UINT32 One = 1, Two = 2;
  EFI_HANDLE H1 = nullptr, H2 = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&H1, &Collation, EFI_NATIVE_INTERFACE, &One), EFI_SUCCESS);
  EXPECT_EQ(LocateUnicodeCollation(&Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &One);
  ASSERT_EQ(Bs->InstallProtocolInterface(&H2, &Collation2, EFI_NATIVE_INTERFACE, &Two),
            EFI_SUCCESS);
  // The first protocol is still installed, so this shows a preference and not just a search that
  // finds what is there.
  EXPECT_EQ(LocateUnicodeCollation(&Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &Two);
  EXPECT_EQ(LocateUnicodeCollation(nullptr), EFI_INVALID_PARAMETER);
}

// Firmware volumes that answer ReadSection from a table.
struct FakeVolume {
  // Must stay the first member: FakeReadSection turns the protocol pointer it gets back into the
  // FakeVolume around it.
  EFI_FIRMWARE_VOLUME2_PROTOCOL Protocol;
  EFI_STATUS Answer;
};

// Succeeds only for instance 0 of a raw section on a volume whose Answer is success. Any other
// request there gives EFI_NOT_FOUND, while a volume with another Answer gives that for every
// request.
EFI_STATUS EFIAPI FakeReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *,
                                  EFI_SECTION_TYPE Type, UINTN Instance, VOID **Buffer, UINTN *Size,
                                  UINT32 *) {
  const FakeVolume *Volume = reinterpret_cast<const FakeVolume *>(This);
  if (Volume->Answer != EFI_SUCCESS || Type != EFI_SECTION_RAW || Instance != 0) {
    return Volume->Answer == EFI_SUCCESS ? EFI_NOT_FOUND : Volume->Answer;
  }
  // The section data goes to the caller, who frees it.
  gBS->AllocatePool(EfiBootServicesData, 3, Buffer);
  memcpy(*Buffer, "raw", 3);
  *Size = 3;
  return EFI_SUCCESS;
}

TEST_F(HiiHelpersTest, FvReadRawSectionTriesEachVolumeAndFreesTheHandleBuffer) {
  FakeVolume Missing = {}, Present = {}, Small = {};
  Missing.Protocol.ReadSection = FakeReadSection;
  Missing.Answer = EFI_NOT_FOUND;
  Present.Protocol.ReadSection = FakeReadSection;
  Present.Answer = EFI_SUCCESS;
  Small.Protocol.ReadSection = FakeReadSection;
  Small.Answer = EFI_WARN_BUFFER_TOO_SMALL;
  EFI_HANDLE Handles[3] = {};
  FakeVolume *Volumes[3] = {&Missing, &Small, &Present};
  for (int I = 0; I < 3; I++) {
    ASSERT_EQ(Bs->InstallProtocolInterface(&Handles[I], &gEfiFirmwareVolume2ProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &Volumes[I]->Protocol),
              EFI_SUCCESS);
  }
  // Builds the handle array in pool memory, as a handle search would. FvReadRawSection takes
  // ownership, so each call needs an array of its own. The numbers index Handles: 0 has no such
  // file, 1 reports a short buffer, 2 has the data.
  auto Buffer = [&](std::initializer_list<int> Which) {
    EFI_HANDLE *List = nullptr;
    Bs->AllocatePool(EfiBootServicesData, sizeof(EFI_HANDLE) * Which.size(), (VOID **)&List);
    int N = 0;
    for (int W : Which) {
      List[N++] = Handles[W];
    }
    return List;
  };
  const EFI_GUID File = {0xF11E0001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  VOID *Data = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(FvReadRawSection(&File, &Data, &Size, 2, Buffer({0, 2})), EFI_SUCCESS);
  EXPECT_EQ(Size, 3u);
  EXPECT_EQ(memcmp(Data, "raw", 3), 0);
  FreeAndNull(&Data);
  // The short-buffer warning of volume 1 ends the search, although volume 2 could have answered,
  // and reaches the caller as an error and not as a warning.
  EXPECT_EQ(FvReadRawSection(&File, &Data, &Size, 3, Buffer({0, 1, 2})), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(FvReadRawSection(&File, &Data, &Size, 1, Buffer({0})), EFI_NOT_FOUND);
  // The array is freed even when the arguments are refused, as the block count below confirms.
  EXPECT_EQ(FvReadRawSection(nullptr, &Data, &Size, 1, Buffer({2})), EFI_INVALID_PARAMETER);
  EXPECT_EQ(sim::Pool().Blocks, 0u) << "the handle buffer is freed in every case";
}

} // namespace
} // namespace engine_test
