// HII String protocol over real string packages: lookups in every language,
// the statuses of absent languages and ids, NewString/SetString, size probes,
// every SIBT block kind, and malformed packages refused.
#include <cstring>

#include "sim/hii/HiiInternal.h"
#include "tests/sim/hii/HiiFixture.h"

namespace sim {
namespace {

// The order matches the texts in Word, so one index selects a language and its text. Index 8 is
// Korean, which the round trip test treats specially.
const char *const kLanguages[] = {"en-US", "fr-FR", "zh-cht", "zh-chs", "ja-JP",
                                  "de-DE", "es-ES", "ru-RU",  "ko-KR"};

std::u16string Word(size_t L) {
  static const char16_t *const Words[] = {u"Setup",         u"Configuration", u"設定",
                                          u"设置",          u"セットアップ",  u"Einstellungen",
                                          u"Configuración", u"Настройка",     u"설정"};
  // L is not checked and must be below 9.
  return Words[L];
}

/// Little byte writer for hand-assembled blocks.
struct Bytes {
  std::vector<uint8_t> V;
  // Returns the object itself, so that blocks can be written as one chain of calls.
  Bytes &U8(uint8_t X) {
    V.push_back(X);
    return *this;
  }
  // Low byte first, as packages store numbers: 0x0100 becomes 00 01. U32 writes its low half first
  // in the same way.
  Bytes &U16(uint16_t X) { return U8((uint8_t)X).U8((uint8_t)(X >> 8)); }
  Bytes &U32(uint32_t X) { return U16((uint16_t)X).U16((uint16_t)(X >> 16)); }
  Bytes &Ucs2(const std::u16string &S) {
    for (char16_t C : S) {
      U16(C);
    }
    // The terminator is always added; a case that needs unterminated text writes its characters
    // with U16.
    return U16(0);
  }
  Bytes &Ascii(const std::string &S) {
    // One byte a character, which also serves for SCSU text made up of plain ASCII.
    for (char C : S) {
      U8((uint8_t)C);
    }
    return U8(0);
  }
};

/// A string package: the header for Language, then Blocks as they are.
std::vector<uint8_t> StringPackage(const std::string &Language,
                                   const std::vector<uint8_t> &Blocks) {
  // The header includes the language text with its terminator, so "en-US" adds 6 bytes to the
  // fixed part.
  uint32_t HdrSize = (uint32_t)(EFI_HII_STRING_PACKAGE_HDR_FIXED_SIZE + Language.size() + 1);
  Bytes B;
  // The zero holds the place of the common header, filled in at the end. Header size and offset of
  // the blocks are equal because the blocks start right behind the header.
  B.U32(0).U32(HdrSize).U32(HdrSize);
  // Sixteen zero values of two bytes each; the field behind them is the id of the language's name,
  // zero for none.
  for (int I = 0; I < 16; I++) {
    B.U16(0);
  }
  B.U16(0).Ascii(Language);
  B.V.insert(B.V.end(), Blocks.begin(), Blocks.end());
  // Needs the final length, so it runs after the blocks are in place.
  HiiSetPackageHeader(B.V.data(), (uint32_t)B.V.size(), EFI_HII_PACKAGE_STRINGS);
  return B.V;
}

std::u16string FontName(const EFI_FONT_INFO *Info) {
  std::u16string Out;
  // The name runs on past its declared one-element array, so it is read through a byte pointer
  // from the field's offset. Copying two bytes at a time also makes no demand on alignment. The
  // name must be terminated, as nothing else ends the loop.
  const uint8_t *B = reinterpret_cast<const uint8_t *>(Info) + offsetof(EFI_FONT_INFO, FontName);
  for (char16_t C; memcpy(&C, B, 2), C != 0; B += 2) {
    Out.push_back(C);
  }
  return Out;
}

class HiiStringTest : public HiiTest {};

TEST_F(HiiStringTest, EveryLanguageRoundTripsAndExportsUnchanged) {
  std::vector<std::vector<uint8_t>> Packages;
  std::string Expected;
  for (size_t L = 0; L < 9; L++) {
    std::map<uint16_t, std::u16string> Strings = {{1, Word(L)}, {3, u"v1.2"}};
    // Korean gets ids 1 and 3, leaving a gap its package has to encode.
    if (L != 8) {
      Strings[2] = Word(L) + u" (2)"; // the last language lacks id 2: a SKIP block
    }
    Packages.push_back(BuildStringPackage(kLanguages[L], Strings));
    // Builds the list GetLanguages should return, in package order, with a semicolon before each
    // language but the first.
    Expected += (L ? ";" : "") + std::string(kLanguages[L]);
  }
  std::vector<uint8_t> List = BuildPackageList(kListGuidA, Packages);
  EFI_HII_HANDLE H = Register(List);

  for (size_t L = 0; L < 9; L++) {
    std::u16string Text;
    ASSERT_EQ(Get(H, kLanguages[L], 1, &Text), EFI_SUCCESS) << kLanguages[L];
    EXPECT_EQ(Text, Word(L));
    ASSERT_EQ(Get(H, kLanguages[L], 3, &Text), EFI_SUCCESS);
    EXPECT_EQ(Text, u"v1.2");
    if (L != 8) {
      ASSERT_EQ(Get(H, kLanguages[L], 2, &Text), EFI_SUCCESS);
      EXPECT_EQ(Text, Word(L) + u" (2)");
    }
  }
  // Id 2 exists, only not in Korean.
  std::u16string Text;
  // The status depends on the other languages: because they define id 2, the language is to blame
  // and not the id.
  EXPECT_EQ(Get(H, "ko-KR", 2, &Text), EFI_INVALID_LANGUAGE);
  EXPECT_EQ(Languages(H), Expected);
  // Reading strings must not disturb the list: with no edit made, the export equals the registered
  // bytes.
  EXPECT_EQ(Export(H), List);
}

TEST_F(HiiStringTest, LookupStatuses) {
  EFI_HII_HANDLE H = Register(
      BuildPackageList(kListGuidA, {BuildStringPackage("en-US", {{1, u"One"}}),
                                    BuildStringPackage("fr-FR", {{1, u"Un"}, {2, u"Deux"}})}));
  // The id is judged over the whole list first. If no language has it, the answer is EFI_NOT_FOUND
  // even for an absent language, as with it-IT and 9; if some other language has it, the answer is
  // EFI_INVALID_LANGUAGE.
  struct Case {
    const char *Lang;
    EFI_STRING_ID Id;
    EFI_STATUS Status;
  } Cases[] = {
      {"it-IT", 1, EFI_INVALID_LANGUAGE}, // absent language, id present elsewhere
      {"en-US", 2, EFI_INVALID_LANGUAGE}, // id only in French
      {"en-US", 3, EFI_NOT_FOUND},        {"it-IT", 9, EFI_NOT_FOUND}, {"en-US", 0, EFI_NOT_FOUND},
      {"EN-us", 1, EFI_SUCCESS}, // language tags compare without case
  };
  for (const Case &C : Cases) {
    std::u16string Text;
    EXPECT_EQ(Get(H, C.Lang, C.Id, &Text), C.Status) << C.Lang << " " << C.Id;
  }
  std::u16string Text;
  // A handle that was never given out is looked up and not found.
  EXPECT_EQ(Get(reinterpret_cast<EFI_HII_HANDLE>(0x1234), "en-US", 1, &Text), EFI_NOT_FOUND);

  CHAR16 Buf[8];
  UINTN Size = sizeof(Buf);
  EXPECT_EQ(Str->GetString(Str, nullptr, H, 1, Buf, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Str->GetString(Str, "en-US", H, 1, Buf, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // A null buffer is refused here because Size is not zero; the fixture's size probe passes null
  // together with zero.
  EXPECT_EQ(Str->GetString(Str, "en-US", H, 1, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);

  // The size is in bytes with the terminator; one byte short is too small.
  Size = 7;
  EXPECT_EQ(Str->GetString(Str, "en-US", H, 1, Buf, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  // "One" with its terminator is four characters of two bytes. The failed call stores that size,
  // so the next one can pass Size on unchanged.
  EXPECT_EQ(Size, 8u);
  EXPECT_EQ(Str->GetString(Str, "en-US", H, 1, Buf, &Size, nullptr), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Buf), u"One");

  // GetLanguages and GetSecondaryLanguages probes.
  Size = 5;
  CHAR8 Langs[32];
  EXPECT_EQ(Str->GetLanguages(Str, H, Langs, &Size), EFI_BUFFER_TOO_SMALL);
  // Languages are single-byte text, so this is 11 characters plus the terminator, 12 bytes.
  EXPECT_EQ(Size, sizeof("en-US;fr-FR"));
  EXPECT_EQ(Str->GetLanguages(Str, H, nullptr, nullptr), EFI_INVALID_PARAMETER);
  Size = sizeof(Langs);
  EXPECT_EQ(Str->GetSecondaryLanguages(Str, H, "de-DE", Langs, &Size), EFI_INVALID_LANGUAGE);
  EXPECT_EQ(Str->GetSecondaryLanguages(Str, H, "en-US", Langs, &Size), EFI_SUCCESS);
  // The package names one language and has no secondary ones. That is a success with an empty
  // string, while the unknown de-DE above is an error.
  EXPECT_STREQ(Langs, "");
}

TEST_F(HiiStringTest, EveryBlockKindDecodes) {
  // Ids come from the position of the blocks, noted at the right. A block that wrongly took or
  // lost an id would shift those behind it, and the lookups below would show it.
  Bytes B;
  B.U8(EFI_HII_SIBT_STRING_SCSU).Ascii("Abc");                  // 1
  B.U8(EFI_HII_SIBT_SKIP1).U8(2);                               // 2, 3
  B.U8(EFI_HII_SIBT_STRINGS_UCS2).U16(2).Ucs2(u"x").Ucs2(u"y"); // 4, 5
  B.U8(EFI_HII_SIBT_DUPLICATE).U16(1);                          // 6
  // Defines font 3 for the blocks that name it. The length counts the whole block: 1 + 1 + 2 for
  // both types and the length, 1 + 2 + 4 for id, size and style, then 8 for "Sys" with its
  // terminator.
  B.U8(EFI_HII_SIBT_EXT2)
      .U8(EFI_HII_SIBT_FONT)
      .U16(11 + 8)
      .U8(3)
      .U16(19)
      .U32(EFI_HII_FONT_STYLE_BOLD)
      .Ucs2(u"Sys");                                               // no id
  B.U8(EFI_HII_SIBT_STRING_UCS2_FONT).U8(3).Ucs2(u"F");            // 7
  // Skips 256 ids starting at 8, so the next string is 8 + 256 = 264.
  B.U8(EFI_HII_SIBT_SKIP2).U16(0x100);                             // 8 .. 263
  // The byte 0xE9 is not ASCII; without any tag before it, SCSU reads it as U+00E9.
  B.U8(EFI_HII_SIBT_STRING_SCSU_FONT).U8(3).U8(0xE9).U8(0);        // 264
  B.U8(EFI_HII_SIBT_STRINGS_SCSU).U16(2).Ascii("p").Ascii("q\tr"); // 265, 266
  B.U8(EFI_HII_SIBT_STRINGS_UCS2_FONT).U8(3).U16(1).Ucs2(u"z");    // 267
  B.U8(EFI_HII_SIBT_STRINGS_SCSU_FONT).U8(3).U16(1).Ascii("s");    // 268
  B.U8(EFI_HII_SIBT_STRING_UCS2).Ucs2(u"u");                       // 269
  // An unknown extended block is passed over by its length, which includes its header: 3 + 2 data
  // bytes make 5 here, and 6 + 1 make 7 in the next one. Neither uses an id.
  B.U8(EFI_HII_SIBT_EXT1).U8(0x77).U8(5).U8(0xAA).U8(0xBB);        // unknown: skipped
  B.U8(EFI_HII_SIBT_EXT4).U8(0x78).U32(7).U8(0);                   // unknown: skipped
  B.U8(EFI_HII_SIBT_STRING_UCS2).Ucs2(u"last");                    // 270
  B.U8(EFI_HII_SIBT_END);
  // The first language of the header is the primary one, and those after the semicolon are
  // secondary.
  EFI_HII_HANDLE H = Register(BuildPackageList(kListGuidA, {StringPackage("en-US;fr", B.V)}));

  std::map<EFI_STRING_ID, std::u16string> Expected = {
      {1, u"Abc"}, {4, u"x"},      {5, u"y"},   {6, u"Abc"}, {7, u"F"},   {264, u"\u00E9"},
      {265, u"p"}, {266, u"q\tr"}, {267, u"z"}, {268, u"s"}, {269, u"u"}, {270, u"last"}};
  for (const auto &[Id, Want] : Expected) {
    std::u16string Text;
    ASSERT_EQ(Get(H, "en-US", Id, &Text), EFI_SUCCESS) << Id;
    EXPECT_EQ(Text, Want) << Id;
  }
  // Covers the short skip, both ends of the long one (8 and 263) and the first id past the last
  // string.
  for (EFI_STRING_ID Skipped : {2, 3, 8, 263, 271}) {
    std::u16string Text;
    EXPECT_EQ(Get(H, "en-US", Skipped, &Text), EFI_NOT_FOUND) << Skipped;
  }

  // A string of a FONT block reports that font; one without reports none.
  CHAR16 Buf[8];
  UINTN Size = sizeof(Buf);
  EFI_FONT_INFO *Info = nullptr;
  ASSERT_EQ(Str->GetString(Str, "en-US", H, 7, Buf, &Size, &Info), EFI_SUCCESS);
  ASSERT_NE(Info, nullptr);
  EXPECT_EQ((UINT16)Info->FontSize, 19);
  EXPECT_EQ((EFI_HII_FONT_STYLE)Info->FontStyle, (EFI_HII_FONT_STYLE)EFI_HII_FONT_STYLE_BOLD);
  EXPECT_EQ(FontName(Info), u"Sys");
  Bs->FreePool(Info);
  Size = sizeof(Buf);
  ASSERT_EQ(Str->GetString(Str, "en-US", H, 1, Buf, &Size, &Info), EFI_SUCCESS);
  // Info still held the freed pointer before the call, so null shows that the call clears it when
  // a string has no font.
  EXPECT_EQ(Info, nullptr);

  CHAR8 Secondary[8];
  Size = sizeof(Secondary);
  ASSERT_EQ(Str->GetSecondaryLanguages(Str, H, "en-US", Secondary, &Size), EFI_SUCCESS);
  EXPECT_STREQ(Secondary, "fr");
  // Secondary languages are not listed here; they are reported by GetSecondaryLanguages alone.
  EXPECT_EQ(Languages(H), "en-US");
}

TEST_F(HiiStringTest, NewStringReachesEveryLanguageAndSetStringOnlyOne) {
  EFI_HII_HANDLE H = Register(
      BuildPackageList(kListGuidA, {BuildStringPackage("en-US", {{1, u"One"}, {2, u"Two"}}),
                                    BuildStringPackage("fr-FR", {{1, u"Un"}}),
                                    BuildStringPackage("de-DE", {{1, u"Eins"}, {5, u"Fünf"}})}));
  EFI_STRING_ID Id = 0;
  ASSERT_EQ(Str->NewString(Str, H, &Id, "fr-FR", nullptr, (EFI_STRING)u"Nouveau", nullptr),
            EFI_SUCCESS);
  // The highest id is 5, in German, although English stops at 2 and French at 1; the ids between
  // stay skipped in those two.
  EXPECT_EQ(Id, 6); // one past the highest id of any language
  for (const char *Lang : {"en-US", "fr-FR", "de-DE"}) {
    std::u16string Text;
    ASSERT_EQ(Get(H, Lang, Id, &Text), EFI_SUCCESS) << Lang;
    EXPECT_EQ(Text, u"Nouveau");
  }
  // Changes English alone; the French text of the same id is read back below to prove it.
  ASSERT_EQ(Str->SetString(Str, H, Id, "en-US", (EFI_STRING)u"New", nullptr), EFI_SUCCESS);
  // A skipped id of a language can be given a text there.
  ASSERT_EQ(Str->SetString(Str, H, 2, "fr-FR", (EFI_STRING)u"Deux", nullptr), EFI_SUCCESS);
  std::u16string Text;
  EXPECT_EQ(Get(H, "en-US", Id, &Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"New");
  EXPECT_EQ(Get(H, "fr-FR", Id, &Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"Nouveau");
  EXPECT_EQ(Get(H, "fr-FR", 2, &Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"Deux");

  // SetString adds neither a language nor an id: it-IT has no package yet, and 7 has not been
  // handed out.
  EXPECT_EQ(Str->SetString(Str, H, 1, "it-IT", (EFI_STRING)u"Uno", nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Str->SetString(Str, H, 7, "en-US", (EFI_STRING)u"x", nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Str->SetString(Str, H, 1, "en-US", nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Str->NewString(Str, H, nullptr, "en-US", nullptr, (EFI_STRING)u"x", nullptr),
            EFI_INVALID_PARAMETER);

  // A language the list lacks gets its own package, its name an id of its own.
  ASSERT_EQ(Str->NewString(Str, H, &Id, "it-IT", u"Italiano", (EFI_STRING)u"Nuovo", nullptr),
            EFI_SUCCESS);
  // The call took two ids: 7 for the name "Italiano" and 8 for the string itself.
  EXPECT_EQ(Id, 8);
  EXPECT_EQ(Languages(H), "en-US;fr-FR;de-DE;it-IT");
  EXPECT_EQ(Get(H, "it-IT", 7, &Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"Italiano");
  EXPECT_EQ(Get(H, "it-IT", 8, &Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"Nuovo");
  // The string given for the new language also reaches the languages that were there before.
  EXPECT_EQ(Get(H, "en-US", 8, &Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"Nuovo");

  // The re-encoded packages are valid packages: the export registers again
  // with the same strings.
  std::vector<uint8_t> Exported = Export(H);
  // The original list goes first, so what is read from here on can come only from the exported
  // bytes.
  ASSERT_EQ(Db->RemovePackageList(Db, H), EFI_SUCCESS);
  EFI_HII_HANDLE Again = Register(Exported);
  EXPECT_EQ(Get(Again, "en-US", 6, &Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"New");
  EXPECT_EQ(Get(Again, "de-DE", 5, &Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"Fünf");
  // No language has id 3, so the gaps between ids must have survived the encoding as gaps.
  EXPECT_EQ(Get(Again, "fr-FR", 3, &Text), EFI_NOT_FOUND);
}

TEST_F(HiiStringTest, FontOfNewStringIsKept) {
  EFI_HII_HANDLE H =
      Register(BuildPackageList(kListGuidA, {BuildStringPackage("en-US", {{1, u"a"}})}));
  // Room for the fixed fields and "Mon" with its terminator, 8 bytes in all. The alignment allows
  // the buffer to be used as an EFI_FONT_INFO.
  alignas(4) uint8_t Raw[offsetof(EFI_FONT_INFO, FontName) + 8] = {};
  EFI_FONT_INFO *Font = reinterpret_cast<EFI_FONT_INFO *>(Raw);
  Font->FontStyle = EFI_HII_FONT_STYLE_ITALIC;
  Font->FontSize = 16;
  memcpy(Raw + offsetof(EFI_FONT_INFO, FontName), u"Mon", 8);
  EFI_STRING_ID Id = 0;
  // The package had no fonts, so it has to gain one for this string and return its size, style and
  // name with the text.
  ASSERT_EQ(Str->NewString(Str, H, &Id, "en-US", nullptr, (EFI_STRING)u"b", Font), EFI_SUCCESS);
  CHAR16 Buf[4];
  UINTN Size = sizeof(Buf);
  EFI_FONT_INFO *Info = nullptr;
  ASSERT_EQ(Str->GetString(Str, "en-US", H, Id, Buf, &Size, &Info), EFI_SUCCESS);
  ASSERT_NE(Info, nullptr);
  EXPECT_EQ((UINT16)Info->FontSize, 16);
  EXPECT_EQ((EFI_HII_FONT_STYLE)Info->FontStyle, (EFI_HII_FONT_STYLE)EFI_HII_FONT_STYLE_ITALIC);
  EXPECT_EQ(FontName(Info), u"Mon");
  Bs->FreePool(Info);
}

// The packages are edited where they stand: an edit that cannot be completed
// (here: a 257th font) must leave every language as it was.
TEST_F(HiiStringTest, FailedEditsLeaveEveryLanguageUnchanged) {
  // French stands first on purpose: NewString gives it the new string before it fails on English,
  // so there is a change to take back.
  EFI_HII_HANDLE H =
      Register(BuildPackageList(kListGuidA, {BuildStringPackage("fr-FR", {{1, u"Un"}}),
                                             BuildStringPackage("en-US", {{1, u"One"}})}));
  alignas(4) uint8_t Raw[offsetof(EFI_FONT_INFO, FontName) + 8] = {};
  EFI_FONT_INFO *Font = reinterpret_cast<EFI_FONT_INFO *>(Raw);
  memcpy(Raw + offsetof(EFI_FONT_INFO, FontName), u"Mon", 8);
  // Each size counts as a font of its own, and a font stays in the package after the string moves
  // on to the next. String 1 thus fills all 256 places that a one-byte font id allows.
  for (UINT16 Size = 1; Size <= 256; Size++) {
    Font->FontSize = Size;
    ASSERT_EQ(Str->SetString(Str, H, 1, "en-US", (EFI_STRING)u"One", Font), EFI_SUCCESS) << Size;
  }
  // Taken when the fonts are used up and before the first failing edit; both failures are measured
  // against it.
  std::vector<uint8_t> Before = Export(H);
  Font->FontSize = 257;
  EXPECT_EQ(Str->SetString(Str, H, 1, "en-US", (EFI_STRING)u"Lost", Font), EFI_OUT_OF_RESOURCES);
  // fr-FR takes the new id before en-US runs out of fonts.
  EFI_STRING_ID Id = 0;
  EXPECT_EQ(Str->NewString(Str, H, &Id, "en-US", nullptr, (EFI_STRING)u"Lost", Font),
            EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Export(H), Before);
  std::u16string Text;
  EXPECT_EQ(Get(H, "en-US", 1, &Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"One");
  // The id French had already received must be gone again.
  EXPECT_EQ(Get(H, "fr-FR", 2, &Text), EFI_NOT_FOUND);
  // Without a font the edit succeeds, and it gets id 2, so the failed call used up no id.
  ASSERT_EQ(Str->NewString(Str, H, &Id, "fr-FR", nullptr, (EFI_STRING)u"Deux", nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(Id, 2);
}

// An edited package is encoded only when read, so its size is counted apart
// from the encoder: the count must match what the encoder writes, block kind
// by block kind.
TEST(HiiStringPackageSize, CountsWhatTheEncoderWrites) {
  using hii::StringEntry;
  using hii::StringFont;
  // Takes its arguments by value and moves them into the package, so the same entries can be used
  // in several cases.
  auto Package = [](std::vector<StringEntry> Strings, std::map<uint8_t, StringFont> Fonts) {
    hii::StringPackage P;
    P.Languages = "en-US;fr-FR";
    P.LanguageName = 1;
    P.Strings = std::move(Strings);
    P.Fonts = std::move(Fonts);
    return P;
  };
  StringEntry Text{true, u"Setup", false, 0};
  // A present but empty string is not a skip: it uses an id and is encoded as a text with just a
  // terminator.
  StringEntry Empty{true, u"", false, 0};
  // The 3 is the font id and must be a key of the font map in the case that uses this entry.
  StringEntry WithFont{true, u"Bold", true, 3};
  StringEntry Skipped{};
  // A run of 300 is more than a one-byte skip count can hold.
  std::vector<StringEntry> LongRun(300, Skipped);
  LongRun.push_back(Text);
  // At 65541 ids the run exceeds a two-byte skip count as well, and no string follows it.
  std::vector<StringEntry> LongestRun(0x10000 + 5, Skipped);
  const struct {
    const char *Name;
    hii::StringPackage P;
  } Cases[] = {
      {"no strings", Package({}, {})},
      {"texts", Package({Text, Empty, Text}, {})},
      {"a font and a string in it", Package({WithFont}, {{3, {16, 0, u"Mono"}}})},
      {"a short skip", Package({Skipped, Skipped, Text}, {})},
      {"a skip past 255 ids", Package(LongRun, {})},
      {"a skip past 65535 ids", Package(LongestRun, {})},
  };
  for (const auto &C : Cases) {
    // Compares the calculated size with the bytes actually written, so a new block kind or a
    // change in how skips are split has to be made in both functions.
    EXPECT_EQ(hii::StringPackageSize(C.P), hii::SerializeStringPackage(C.P).size()) << C.Name;
  }
}

// The package length field has 24 bits: an edit that would make the package
// longer is refused and leaves it as it was.
TEST_F(HiiStringTest, EditsPastTheLongestPackageAreRefused) {
  EFI_HII_HANDLE H =
      Register(BuildPackageList(kListGuidA, {BuildStringPackage("en-US", {{1, u"a"}})}));
  // The largest number 24 bits can hold, 16777215 bytes.
  constexpr size_t kLongest = 0xFFFFFF;
  // The list has one package, which begins right behind the list header.
  auto PackageLength = [&](const std::vector<uint8_t> &List) {
    return (size_t)HiiPackageLength(List.data() + sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  };
  // A caller's text is read up to a million characters: the package nears
  // its limit in strings of nearly that.
  std::u16string Chunk(0xFFFFF, u'x');
  for (int I = 0; I < 7; I++) {
    EFI_STRING_ID Id = 0;
    ASSERT_EQ(Str->NewString(Str, H, &Id, "en-US", nullptr, (EFI_STRING)Chunk.c_str(), nullptr),
              EFI_SUCCESS);
  }
  size_t Now = PackageLength(Export(H));
  // Text grows in steps of two bytes, so an odd remainder could never be filled exactly.
  ASSERT_EQ((kLongest - Now) % 2, 0u);
  // String 1 grows by two bytes a character.
  std::u16string Fits((kLongest - Now) / 2 + 1, u'y');
  // Keeps the text below a length the loop above has shown to be accepted, so that only the
  // package limit is tested.
  ASSERT_LT(Fits.size(), Chunk.size());
  ASSERT_EQ(Str->SetString(Str, H, 1, "en-US", (EFI_STRING)Fits.c_str(), nullptr), EFI_SUCCESS);
  std::vector<uint8_t> Longest = Export(H);
  EXPECT_EQ(PackageLength(Longest), kLongest);
  // One character more puts the package two bytes over the limit.
  std::u16string TooLong = Fits + u'y';
  EXPECT_EQ(Str->SetString(Str, H, 1, "en-US", (EFI_STRING)TooLong.c_str(), nullptr),
            EFI_OUT_OF_RESOURCES);
  EFI_STRING_ID Id = 0;
  // With the package full, even a one-character string has no room for its block.
  EXPECT_EQ(Str->NewString(Str, H, &Id, "en-US", nullptr, (EFI_STRING)u"z", nullptr),
            EFI_OUT_OF_RESOURCES);
  // (Not EXPECT_EQ: a failure would print 16 MiB.)
  EXPECT_TRUE(Export(H) == Longest) << "the refused edits changed the package";
}

TEST_F(HiiStringTest, MalformedPackagesAreRefusedWithNothingRegistered) {
  // A valid string to start with, so that in the cases using it the fault lies behind a block that
  // was read correctly.
  auto Good = [] { return Bytes().U8(EFI_HII_SIBT_STRING_UCS2).Ucs2(u"ok"); };
  // Overwrites one 32-bit header field of a finished package: offset 4 is the header size, offset
  // 8 the offset of the blocks.
  auto WithHeader = [](std::vector<uint8_t> P, size_t Offset, uint32_t Value) {
    memcpy(P.data() + Offset, &Value, sizeof(Value));
    return P;
  };
  std::vector<uint8_t> NoEnd = StringPackage("en-US", Good().V);
  // Two characters and then the end of the package, so nothing terminates the text.
  std::vector<uint8_t> Unterminated =
      StringPackage("en-US", Bytes().U8(EFI_HII_SIBT_STRING_UCS2).U16('a').U16('b').V);
  // Most cases break one length or count. The font block claims 13 bytes: 11 fixed ones and the
  // "A", but not its terminator. The skip starts at id 2 and passes over 0xFFFF more, beyond the
  // largest id. The duplicate names id 2, which would be its own. The last header size ends after
  // "en", cutting off the rest of the language and its terminator.
  struct Case {
    const char *Fault;
    std::vector<uint8_t> Package;
  } Cases[] = {
      {"blocks-past-the-end-without-end-block", NoEnd},
      {"ucs2-text-without-terminator", Unterminated},
      {"unknown-block-type", StringPackage("en-US", Good().U8(0x50).U8(EFI_HII_SIBT_END).V)},
      {"strings-count-past-the-end",
       StringPackage("en-US",
                     Bytes().U8(EFI_HII_SIBT_STRINGS_UCS2).U16(3).Ucs2(u"a").Ucs2(u"b").U8(0).V)},
      {"duplicate-of-undefined-id",
       StringPackage("en-US", Good().U8(EFI_HII_SIBT_DUPLICATE).U16(2).U8(EFI_HII_SIBT_END).V)},
      {"ext2-length-past-the-end",
       StringPackage("en-US",
                     Good().U8(EFI_HII_SIBT_EXT2).U8(0x77).U16(200).U8(EFI_HII_SIBT_END).V)},
      {"ext1-length-shorter-than-its-header",
       StringPackage("en-US", Good().U8(EFI_HII_SIBT_EXT1).U8(0x77).U8(2).U8(EFI_HII_SIBT_END).V)},
      {"font-name-past-its-block", StringPackage("en-US", Bytes()
                                                              .U8(EFI_HII_SIBT_EXT2)
                                                              .U8(EFI_HII_SIBT_FONT)
                                                              .U16(13)
                                                              .U8(0)
                                                              .U16(19)
                                                              .U32(0)
                                                              .U16('A')
                                                              .U16(0)
                                                              .U8(EFI_HII_SIBT_END)
                                                              .V)},
      {"scsu-tag-byte",
       StringPackage("en-US", Bytes().U8(EFI_HII_SIBT_STRING_SCSU).U8(0x01).U8('a').U8(0).U8(0).V)},
      {"skip-past-id-0xffff",
       StringPackage("en-US", Good().U8(EFI_HII_SIBT_SKIP2).U16(0xFFFF).U8(EFI_HII_SIBT_END).V)},
      {"header-size-past-the-package",
       WithHeader(StringPackage("en-US", Good().U8(0).V), 4, 0x1000)},
      {"string-info-offset-past-the-package",
       WithHeader(StringPackage("en-US", Good().U8(0).V), 8, 0x1000)},
      {"language-not-terminated-in-header", WithHeader(StringPackage("en-US", Good().U8(0).V), 4,
                                                       EFI_HII_STRING_PACKAGE_HDR_FIXED_SIZE + 2)},
  };
  for (const Case &C : Cases) {
    // A good French package comes before the faulty one, so the check below also shows that
    // nothing of a list stays behind when a later package is refused.
    std::vector<uint8_t> List =
        BuildPackageList(kListGuidA, {BuildStringPackage("fr-FR", {{1, u"bon"}}), C.Package});
    EFI_HII_HANDLE H = nullptr;
    EXPECT_EQ(Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr, &H),
              EFI_INVALID_PARAMETER)
        << C.Fault;
    // Holds from case to case because the test starts with an empty database and no list is ever
    // accepted.
    EXPECT_TRUE(Lists().empty()) << C.Fault;
  }
}

} // namespace
} // namespace sim
