// The text UI's helpers: string copies, colour stripping, number parsing,
// two-digit formatting, a string added in every language and timers.
#include "engine/ui/TextScreenHii.h"

#include <string>
#include <vector>

#include "engine/ui/TextScreen.h"
#include "platform/UefiLib.h"
#include "sim/core/SimCore.h"
#include "sim/hii/Hii.h"
#include "sim/hii/PackageBuilder.h"
#include "tests/support/UefiFixture.h"

namespace {

// Runs the helpers on the simulated system table, which the fixture brings up before each test and
// takes down afterwards from the top layer to the bottom. The string tests own what the helpers
// return and free it with FreeAndNull, which takes the pointer's address. The language tests add a
// simulated HII database with one package list, and fill the globals gLanguageTable and
// gLanguageCount, which HiiAddStringAllLanguages walks. The timer tests let simulated time pass
// with Stall and count the callbacks.
class HelpersTest : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(PlatformLibInit(nullptr, St), EFI_SUCCESS);
  }
  void TearDown() override {
    HiiHelpersCleanup();
    PlatformLibDone();
    SimTest::TearDown();
  }
};

TEST_F(HelpersTest, CopiesAndConversions) {
  CHAR16 *Wide = WideStrDup(u"abc");
  ASSERT_NE(Wide, nullptr);
  EXPECT_EQ(std::u16string(Wide), u"abc");
  FreeAndNull(&Wide);
  EXPECT_EQ(WideStrDup(nullptr), nullptr);

  CHAR8 *Ascii = StrDup("xyz");
  ASSERT_NE(Ascii, nullptr);
  EXPECT_STREQ(Ascii, "xyz");
  FreeAndNull(&Ascii);

  // The byte 0xE9 is negative where char is signed, so it must widen to U+00E9 and not to a
  // sign-extended U+FFE9.
  CHAR16 *Widened = StrDupToWide("\xE9t");
  ASSERT_NE(Widened, nullptr);
  EXPECT_EQ(std::u16string(Widened), u"\u00E9t");
  FreeAndNull(&Widened);

  CHAR8 *Narrowed = WideStrDupToAscii(u"A\u0142z");
  ASSERT_NE(Narrowed, nullptr);
  EXPECT_STREQ(Narrowed, "A\x42z"); // the low byte of U+0142
  FreeAndNull(&Narrowed);

  // With the next allocation made to fail, the copy has to report null instead of writing through
  // it.
  sim::FailAllocation(1);
  EXPECT_EQ(WideStrDup(u"abc"), nullptr);
}

// The lead-in may be the control character or the four visible characters \x1b, and both forms go.
// A bracket without a lead-in is ordinary text and stays.
TEST_F(HelpersTest, StripColourRemovesEveryEscapeForm) {
  struct {
    const char16_t *Text;
    const char16_t *Expected;
  } Cases[] = {
      {u"\x1b[1;37;44mword\x1b[0m", u"word"},
      {u"a\x1b[31m\x1b[44mb", u"ab"},
      {u"\\x1b[44mwritten\\x1b[0m out", u"written out"},
      {u"cut \x1b[1;3", u"cut "}, // without its "m" the escape runs to the end
      {u"plain [m text", u"plain [m text"},
      {u"", u""},
  };
  for (const auto &Case : Cases) {
    CHAR16 *Stripped = WideStrStripColour(Case.Text);
    ASSERT_NE(Stripped, nullptr);
    EXPECT_EQ(std::u16string(Stripped), std::u16string(Case.Expected));
    FreeAndNull(&Stripped);
  }
  EXPECT_EQ(WideStrStripColour(nullptr), nullptr);
}

TEST_F(HelpersTest, CopyLastColourKeepsTheLastEscape) {
  // The seed text shows whether a call wrote the buffer: text without an escape must leave it as
  // it was.
  CHAR16 Escape[COLOUR_ESCAPE_BUFFER_CHARS] = u"old";
  WideStrCopyLastColour(u"no escape here", Escape);
  EXPECT_EQ(std::u16string(Escape), u"old");
  WideStrCopyLastColour(u"\x1b[31mred\x1b[1;37;44mwhite", Escape);
  EXPECT_EQ(std::u16string(Escape), u"\x1b[1;37;44m");
  // The written-out form is copied as it stands, not turned into the control character.
  WideStrCopyLastColour(u"x\\x1b[42my", Escape);
  EXPECT_EQ(std::u16string(Escape), u"\\x1b[42m");
  // Longer than the buffer holds: not taken.
  WideStrCopyLastColour(u"\x1b[1;2;3;4;5;6;7;8;9m", Escape);
  EXPECT_EQ(std::u16string(Escape), u"\\x1b[42m");
}

// Parsing stops at the first character that is no digit of the base, so "1a" gives 1 in decimal. A
// minus sign counts in the signed base alone. The second argument is a code, not a radix: 8 is no
// known code and gives 0, although "12" is valid octal.
TEST_F(HelpersTest, ParseNumberByBaseCode) {
  EXPECT_EQ((INT64)WideStrParseNumber(u"-42", NUMBER_BASE_SIGNED), -42);
  EXPECT_EQ(WideStrParseNumber(u"1aF", NUMBER_BASE_HEX), 0x1AFu);
  EXPECT_EQ(WideStrParseNumber(u"12x", NUMBER_BASE_DECIMAL), 12u);
  EXPECT_EQ(WideStrParseNumber(u"-42", NUMBER_BASE_DECIMAL), 0u);
  EXPECT_EQ(WideStrParseNumber(u"1a", NUMBER_BASE_DECIMAL), 1u);
  EXPECT_EQ(WideStrParseNumber(u"12", 8), 0u);
  EXPECT_EQ(WideStrParseNumber(nullptr, NUMBER_BASE_DECIMAL), 0u);
}

// Two digits are the least, not the most: 7 gains a zero, while 123456789 keeps its nine digits
// and, with the terminator, fills the ten-character buffer exactly.
TEST_F(HelpersTest, FormatTwoDigits) {
  CHAR16 Buffer[10];
  EXPECT_EQ(std::u16string(FormatTwoDigits(7, Buffer)), u"07");
  EXPECT_EQ(std::u16string(FormatTwoDigits(12, Buffer)), u"12");
  EXPECT_EQ(std::u16string(FormatTwoDigits(0, Buffer)), u"00");
  EXPECT_EQ(std::u16string(FormatTwoDigits(123456789, Buffer)), u"123456789");
}

// ---- strings in every language -----------------------------------------------------------

class AllLanguagesTest : public HelpersTest {
protected:
  void SetUp() override {
    HelpersTest::SetUp();
    ASSERT_EQ(sim::InstallHii(), EFI_SUCCESS);
    ASSERT_EQ(HiiLocateProtocols(), EFI_SUCCESS);
    std::vector<std::vector<uint8_t>> Packages;
    // ja-JP is left out on purpose: the tests below use it as the language that the package list
    // lacks.
    for (const char *Language : {"en-US", "fr-FR", "de-DE"}) {
      Packages.push_back(sim::BuildStringPackage(Language, {{1, u"name"}}));
    }
    EFI_GUID Guid = {0x1b2c3d4e, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
    List = sim::BuildPackageList(Guid, Packages);
    ASSERT_EQ(gHiiDatabase->NewPackageList(
                  gHiiDatabase, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                  nullptr, &Handle),
              EFI_SUCCESS);
  }
  void TearDown() override {
    // The table points into Rows, which is destroyed with the fixture, so the globals must not
    // outlive it.
    gLanguageTable = nullptr;
    gLanguageCount = 0;
    HelpersTest::TearDown();
  }

  // Publishes a language table for the helper. Ascii and Wide hold the codes that the rows point
  // to, so they must stay unchanged for as long as the table is in use.
  void UseLanguages(std::vector<const char *> Codes) {
    Ascii = Codes;
    Wide.clear();
    for (const char *Code : Codes) {
      Wide.emplace_back(Code, Code + strlen(Code));
    }
    Rows.assign(Codes.size(), LANGUAGE_ENTRY{});
    // The pointers are taken only after Wide has its final size. A growing vector moves its
    // strings, and a short string keeps its characters inside the object, so an earlier data()
    // pointer would dangle.
    for (size_t I = 0; I < Codes.size(); I++) {
      Rows[I].AsciiCode = const_cast<CHAR8 *>(Ascii[I]);
      Rows[I].Code = Wide[I].data();
    }
    gLanguageTable = Rows.data();
    gLanguageCount = Rows.size();
  }

  std::u16string Read(const char *Language, EFI_STRING_ID Id) {
    CHAR16 Buffer[64] = {};
    // GetString counts in bytes, so 64 characters make 128.
    UINTN Size = sizeof(Buffer);
    if (EFI_ERROR(
            gHiiString->GetString(gHiiString, Language, Handle, Id, Buffer, &Size, nullptr))) {
      return u"<none>";
    }
    return Buffer;
  }

  std::vector<uint8_t> List;
  EFI_HII_HANDLE Handle = nullptr;
  std::vector<const char *> Ascii;
  std::vector<std::u16string> Wide;
  std::vector<LANGUAGE_ENTRY> Rows;
};

TEST_F(AllLanguagesTest, OneIdInEveryLanguage) {
  UseLanguages({"en-US", "fr-FR", "de-DE"});
  EFI_STRING_ID Id = HiiAddStringAllLanguages(Handle, u"added");
  ASSERT_NE(Id, 0xFFFF);
  EXPECT_EQ(Read("en-US", Id), u"added");
  EXPECT_EQ(Read("fr-FR", Id), u"added");
  EXPECT_EQ(Read("de-DE", Id), u"added");
}

// en-US takes the string, ja-JP refuses it and the walk stops there, yet the caller still gets the
// id that en-US holds.
TEST_F(AllLanguagesTest, LanguageThePackageLacksEndsTheWalkWithTheFirstId) {
  UseLanguages({"en-US", "ja-JP", "fr-FR"});
  EFI_STRING_ID Id = HiiAddStringAllLanguages(Handle, u"added");
  ASSERT_NE(Id, 0xFFFF);
  EXPECT_EQ(Read("en-US", Id), u"added");
}

TEST_F(AllLanguagesTest, FailingFirstLanguageOrNoTable) {
  // No id exists yet when the first language fails, so the result is 0xFFFF even though en-US
  // would have accepted the string.
  UseLanguages({"ja-JP", "en-US"});
  EXPECT_EQ(HiiAddStringAllLanguages(Handle, u"added"), 0xFFFF);
  UseLanguages({});
  EXPECT_EQ(HiiAddStringAllLanguages(Handle, u"added"), 0xFFFF);
}

int mNewStrings = 0;
decltype(EFI_HII_STRING_PROTOCOL::NewString) mRealNewString = nullptr;

// Counts the call and forwards it, so the ids handed out are real ones.
EFI_STATUS EFIAPI CountingNewString(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE List,
                                    EFI_STRING_ID *Id, const CHAR8 *Language,
                                    const CHAR16 *LanguageName, const EFI_STRING String,
                                    const EFI_FONT_INFO *Font) {
  mNewStrings++;
  return mRealNewString(This, List, Id, Language, LanguageName, String, Font);
}

EFI_STATUS EFIAPI RefusingSetString(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE, EFI_STRING_ID,
                                    const CHAR8 *, const EFI_STRING, const EFI_FONT_INFO *) {
  return EFI_DEVICE_ERROR;
}

TEST_F(AllLanguagesTest, ServiceThatNeverSetsAnIdStillEnds) {
  // Every SetString fails while NewString works: each new id is refused by the
  // next language, which makes one of its own, and the walk starts again.
  auto *String = const_cast<EFI_HII_STRING_PROTOCOL *>(gHiiString);
  // Saved before the hook goes in. Afterwards the pointer would be the hook itself, which would
  // then call itself without end.
  mRealNewString = String->NewString;
  String->NewString = CountingNewString;
  String->SetString = RefusingSetString;
  UseLanguages({"en-US", "fr-FR", "de-DE"});
  EFI_STRING_ID Id = HiiAddStringAllLanguages(Handle, u"added");
  EXPECT_NE(Id, 0xFFFF);
  // One id for the first language and at most one more for each of the three: a walk that
  // restarted without a limit would never get here.
  EXPECT_LE(mNewStrings, 1 + 3);
}

// ---- timers ------------------------------------------------------------------------------------

VOID EFIAPI CountTicks(EFI_EVENT, VOID *Context) {
  (*static_cast<int *>(Context))++;
}

TEST_F(HelpersTest, TimerRunsUntilClosed) {
  int Ticks = 0;
  EFI_EVENT Timer = nullptr;
  ASSERT_EQ(EventStartTimer(&Timer, CountTicks, &Ticks, TimerPeriodic, 1000000, TPL_CALLBACK),
            EFI_SUCCESS);
  ASSERT_NE(Timer, nullptr);
  // The period is in units of 100 ns, so 1000000 is 100 ms. Stall counts microseconds, so 350 ms
  // pass and the timer fires at 100, 200 and 300 ms.
  Bs->Stall(350000);
  EXPECT_EQ(Ticks, 3);
  EventClose(&Timer);
  EXPECT_EQ(Timer, nullptr);
  // Closing twice, or passing no pointer at all, must do nothing.
  EventClose(&Timer);
  EventClose(nullptr);
}

TEST_F(HelpersTest, TimerThatCannotBeSetIsClosedAgain) {
  EFI_EVENT Timer = nullptr;
  // 7 is no EFI_TIMER_DELAY value, so the event can be created but not armed. The helper must
  // close it and leave the caller's pointer null.
  EXPECT_EQ(EventStartTimer(&Timer, nullptr, nullptr, (EFI_TIMER_DELAY)7, 10, TPL_CALLBACK),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Timer, nullptr);
  EXPECT_EQ(EventStartTimer(nullptr, nullptr, nullptr, TimerRelative, 10, TPL_CALLBACK),
            EFI_INVALID_PARAMETER);
  // The fixture finds no event left open.
}

} // namespace
