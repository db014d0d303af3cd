// Simple Text Output over the cell grid: what a sequence of output calls
// leaves on the screen, the mode list, bad input, and the call log.
#include "tests/sim/console/ConsoleFixture.h"

#include <cstdio>

#include "platform/uefi/Protocol/ConsoleControl.h"
#include "platform/uefi/Protocol/KeyCode.h"

namespace sim {
namespace {

using TextOutTest = ConsoleTest;

// Print starts at the home position. The first 80 of the 85 characters fill row 0 and the other
// five run on into row 1, so the cursor ends at column 5 of row 1.
TEST_F(TextOutTest, OutputWrapsAtTheRightEdgeAndKeepsAttributes) {
  ASSERT_EQ(Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE)), EFI_SUCCESS);
  std::u16string Long(85, u'x');
  ASSERT_EQ(Print(Long.c_str()), EFI_SUCCESS);
  EXPECT_EQ(TextRowString(0), std::string(80, 'x'));
  EXPECT_EQ(TextRowString(1).substr(0, 6), "xxxxx ");
  EXPECT_EQ(TextMode().CursorColumn, 5);
  EXPECT_EQ(TextMode().CursorRow, 1);
  // The foreground is the low four bits and the background sits above it: yellow 0x0E plus blue 1
  // shifted left by four gives 0x1E.
  EXPECT_EQ(TextCellAt(79, 0).Attribute, 0x1E);
  EXPECT_EQ(TextCellAt(4, 1).Attribute, 0x1E);
  EXPECT_EQ(TextCellAt(5, 1).Attribute, 0x07) << "cells not written keep the cleared attribute";

  // CR returns to column 0 and overwrites; LF moves down; BS moves left only.
  ASSERT_EQ(Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_WHITE, EFI_BLACK)), EFI_SUCCESS);
  // From column 5 of row 1, CR goes to column 0 and "ab" replaces two x. LF keeps column 2, so
  // "cd" lands in columns 2 and 3 of row 2. Two BS return to column 2 without erasing, and Z
  // replaces only the c, leaving the cursor at 3.
  ASSERT_EQ(Print(u"\rab\ncd\b\bZ"), EFI_SUCCESS);
  EXPECT_EQ(TextRowString(1).substr(0, 5), "abxxx");
  EXPECT_EQ(TextRowString(2).substr(0, 4), "  Zd");
  EXPECT_EQ(TextMode().CursorColumn, 3);
  EXPECT_EQ(TextMode().CursorRow, 2);
  EXPECT_EQ(TextCellAt(2, 2).Attribute, 0x0F);
}

TEST_F(TextOutTest, WideGlyphsTakeTwoCellsAndNeverSplit) {
  ASSERT_EQ(Print(u"A\u4E2D"), EFI_SUCCESS);
  EXPECT_TRUE(TextCellAt(1, 0).Wide);
  EXPECT_EQ(TextCellAt(1, 0).Char, u'\u4E2D');
  EXPECT_TRUE(TextCellAt(2, 0).Continuation);
  EXPECT_EQ(TextMode().CursorColumn, 3);
  // The row string holds a wide glyph once, as its three UTF-8 bytes, and adds nothing for the
  // continuation cell. The six bytes compared are therefore A, the glyph and two blanks.
  EXPECT_EQ(TextRowString(0).substr(0, 6), "A\xE4\xB8\xAD  ");

  // A wide glyph that would start in the last column goes to the next row.
  ASSERT_EQ(Out->SetCursorPosition(Out, 79, 3), EFI_SUCCESS);
  ASSERT_EQ(Print(u"\u6587"), EFI_SUCCESS);
  EXPECT_EQ(TextCellAt(79, 3).Char, u' ');
  EXPECT_TRUE(TextCellAt(0, 4).Wide);
  EXPECT_TRUE(TextCellAt(1, 4).Continuation);

  // Overwriting either half of a wide glyph blanks the other half.
  ASSERT_EQ(Out->SetCursorPosition(Out, 2, 0), EFI_SUCCESS);
  // Column 2 holds the right half of the first glyph, so its left half in column 1 must turn into
  // a narrow blank. The write at column 0 of row 4 below tests the opposite half.
  ASSERT_EQ(Print(u"n"), EFI_SUCCESS);
  EXPECT_EQ(TextCellAt(1, 0).Char, u' ');
  EXPECT_FALSE(TextCellAt(1, 0).Wide);
  EXPECT_EQ(TextCellAt(2, 0).Char, u'n');
  ASSERT_EQ(Out->SetCursorPosition(Out, 0, 4), EFI_SUCCESS);
  ASSERT_EQ(Print(u"m"), EFI_SUCCESS);
  EXPECT_FALSE(TextCellAt(1, 4).Continuation);
  EXPECT_EQ(TextCellAt(1, 4).Char, u' ');
}

TEST_F(TextOutTest, BoxDrawingAndBlocksAreNarrowAndMarkersTakeNoCell) {
  // Seven code units give five cells, because U+FFF1 and U+FFF0 only act as markers. The full
  // block stays narrow even directly after U+FFF1, and it is in column 3, right behind the three
  // box characters.
  ASSERT_EQ(Print(u"\u250C\u2500\u2510\uFFF1\u2588\uFFF0\u2591"), EFI_SUCCESS);
  EXPECT_EQ(TextMode().CursorColumn, 5);
  for (uint32_t Column = 0; Column < 5; Column++) {
    EXPECT_FALSE(TextCellAt(Column, 0).Wide) << Column;
  }
  EXPECT_EQ(TextCellAt(3, 0).Char, u'\u2588');
}

TEST_F(TextOutTest, TheBottomRightCellScrollsTheScreen) {
  ASSERT_EQ(Print(u"top line"), EFI_SUCCESS);
  ASSERT_EQ(Out->SetCursorPosition(Out, 0, 24), EFI_SUCCESS);
  std::u16string Row(79, u'.');
  ASSERT_EQ(Print(Row.c_str()), EFI_SUCCESS);
  EXPECT_EQ(TextRowString(0).substr(0, 8), "top line") << "79 cells do not scroll yet";
  // The 79 dots left the cursor in column 79. Filling that cell wraps past the last row, so
  // everything moves up by one: row 0 is lost, the dotted row becomes row 23, and the cursor stays
  // on row 24.
  ASSERT_EQ(Print(u"!"), EFI_SUCCESS);
  EXPECT_EQ(TextRowString(0).substr(0, 8), "        ");
  EXPECT_EQ(TextRowString(23), std::string(79, '.') + "!");
  EXPECT_EQ(TextRowString(24), std::string(80, ' '));
  EXPECT_EQ(TextMode().CursorColumn, 0);
  EXPECT_EQ(TextMode().CursorRow, 24);
}

TEST_F(TextOutTest, ClearScreenUsesTheCurrentAttributeAndHomesTheCursor) {
  ASSERT_EQ(Print(u"text"), EFI_SUCCESS);
  ASSERT_EQ(Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE)), EFI_SUCCESS);
  ASSERT_EQ(Out->ClearScreen(Out), EFI_SUCCESS);
  // The screen string drops trailing blanks and joins the 25 rows with line feeds, so an empty
  // screen is 24 of them. TextRowString, in contrast, keeps all 80 blanks.
  EXPECT_EQ(TextScreenString(), std::string(24, '\n'));
  EXPECT_EQ(TextCellAt(79, 24).Attribute, 0x1F);
  EXPECT_EQ(TextMode().CursorColumn, 0);
  EXPECT_EQ(TextMode().CursorRow, 0);
}

TEST_F(TextOutTest, ModesFromTheDefaultList) {
  // MaxMode is a count, not the highest number: the valid modes are 0 to 3.
  EXPECT_EQ(Out->Mode->MaxMode, 4);
  struct {
    UINTN Mode, Columns, Rows;
  } const Expected[] = {{0, 80, 25}, {1, 80, 50}, {2, 100, 31}, {3, 128, 40}};
  for (const auto &E : Expected) {
    UINTN Columns = 0, Rows = 0;
    ASSERT_EQ(Out->QueryMode(Out, E.Mode, &Columns, &Rows), EFI_SUCCESS) << E.Mode;
    EXPECT_EQ(Columns, E.Columns);
    EXPECT_EQ(Rows, E.Rows);
  }
  ASSERT_EQ(Print(u"kept?"), EFI_SUCCESS);
  ASSERT_EQ(Out->SetMode(Out, 2), EFI_SUCCESS);
  EXPECT_EQ(Out->Mode->Mode, 2);
  EXPECT_EQ(TextColumns(), 100u);
  EXPECT_EQ(TextRows(), 31u);
  EXPECT_FALSE(TextScreenContains("kept?")) << "a mode change clears the screen";
}

TEST_F(TextOutTest, BadArgumentsFailAndChangeNothing) {
  ASSERT_EQ(Print(u"before"), EFI_SUCCESS);
  // The 7s are marks that no mode here would return, to show that a refused query leaves its
  // outputs unwritten.
  UINTN Columns = 7, Rows = 7;
  EXPECT_EQ(Out->QueryMode(Out, 4, &Columns, &Rows), EFI_UNSUPPORTED);
  EXPECT_EQ(Columns, 7u);
  EXPECT_EQ(Out->QueryMode(Out, 0, nullptr, &Rows), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Out->SetMode(Out, 4), EFI_UNSUPPORTED);
  // This value would become -1 if narrowed to the INT32 that Mode->Mode uses, so the range has to
  // be checked on the full UINTN.
  EXPECT_EQ(Out->SetMode(Out, ~(UINTN)0), EFI_UNSUPPORTED);
  // An attribute has four foreground bits and three background bits, so 0x7F is the highest and
  // bit 7 is refused.
  EXPECT_EQ(Out->SetAttribute(Out, 0x80), EFI_UNSUPPORTED);
  EXPECT_EQ(Out->SetCursorPosition(Out, 80, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(Out->SetCursorPosition(Out, 0, 25), EFI_UNSUPPORTED);
  EXPECT_EQ(Out->OutputString(Out, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Out->OutputString(nullptr, const_cast<CHAR16 *>(u"x")), EFI_INVALID_PARAMETER);
  // After all the refused calls the state is still that of the first Print: mode 0, the start
  // attribute, and the cursor behind the six letters of "before".
  EXPECT_EQ(Out->Mode->Mode, 0);
  EXPECT_EQ(Out->Mode->Attribute, 0x07);
  EXPECT_EQ(Out->Mode->CursorColumn, 6);
  EXPECT_EQ(Out->Mode->CursorRow, 0);
  EXPECT_EQ(TextRowString(0).substr(0, 7), "before ");
}

TEST_F(TextOutTest, UnknownGlyphsAreWarnedAboutAndTested) {
  // CR and LF have no glyph but count as printable here, or ordinary multi-line text would fail
  // the test.
  EXPECT_EQ(Out->TestString(Out, const_cast<CHAR16 *>(u"abc\r\n\u250C")), EFI_SUCCESS);
  EXPECT_EQ(Out->TestString(Out, const_cast<CHAR16 *>(u"a\uE000")), EFI_UNSUPPORTED);
  // A warning status is not an EFI_ERROR, and the output does not stop at the unknown character: b
  // is still printed after it.
  EXPECT_EQ(Print(u"a\uE000b"), EFI_WARN_UNKNOWN_GLYPH);
  EXPECT_EQ(TextMode().CursorColumn, 3) << "the missing glyph still takes its cell";
}

TEST_F(TextOutTest, TheCallLogNamesEveryCall) {
  // The whole log is compared below, so entries from the console's setup must go first.
  ClearTextLog();
  Out->SetAttribute(Out, 0x1F);
  Out->SetCursorPosition(Out, 3, 4);
  Print(u"a\"b\r\n");
  Out->EnableCursor(Out, FALSE);
  // A refused call is logged too, with its status behind an arrow; calls that succeed carry no
  // status.
  Out->SetMode(Out, 9);
  Out->ClearScreen(Out);
  const std::vector<std::string> Expected = {
      "SetAttribute(0x1F)", "SetCursorPosition(3,4)",    "OutputString(\"a\\\"b\\r\\n\")",
      "EnableCursor(0)",    "SetMode(9) -> Unsupported", "ClearScreen()"};
  EXPECT_EQ(TextLog(), Expected);
}

TEST_F(TextOutTest, ConsoleProtocolsShareTheSystemTablesConsoleHandle) {
  EXPECT_EQ(St->ConsoleInHandle, St->ConsoleOutHandle);
  EXPECT_EQ(St->ConsoleInHandle, ConsoleHandle());
  VOID *Interface = nullptr;
  EFI_GUID *Guids[] = {&gEfiSimpleTextInProtocolGuid, &gEfiSimpleTextInputExProtocolGuid,
                       &gOrnKeyCodeProtocolGuid, &gEfiSimpleTextOutProtocolGuid,
                       &gEfiConsoleControlProtocolGuid};
  for (EFI_GUID *Guid : Guids) {
    EXPECT_EQ(Bs->HandleProtocol(St->ConsoleInHandle, Guid, &Interface), EFI_SUCCESS);
  }
  EXPECT_EQ(Bs->HandleProtocol(St->ConsoleOutHandle, &gEfiSimpleTextOutProtocolGuid, &Interface),
            EFI_SUCCESS);
  EXPECT_EQ(Interface, St->ConOut);
  EXPECT_NE(St->StdErr, St->ConOut) << "standard error goes to the log, not onto the screen";
  ASSERT_EQ(Bs->HandleProtocol(St->StandardErrorHandle, &gEfiSimpleTextOutProtocolGuid, &Interface),
            EFI_SUCCESS);
  EXPECT_EQ(Interface, St->StdErr);
}

TEST_F(TextOutTest, StandardErrorGoesToTheLogLineByLine) {
  // CR LF completes the first line, which is logged without them and as UTF-8. The text "next" has
  // no line end yet, and the test makes no claim about it.
  ASSERT_EQ(
      St->StdErr->OutputString(St->StdErr, const_cast<CHAR16 *>(u"disk 0: \u00E9rror\r\nnext")),
      EFI_SUCCESS);
  bool Found = false;
  for (const std::string &Line : LogLines()) {
    Found |= Line == "stderr: disk 0: \xC3\xA9rror";
  }
  EXPECT_TRUE(Found);
  EXPECT_FALSE(TextScreenContains("disk 0"));
}

// The terminal mirror writes each changed row at its place in ANSI colours.
class MirrorTest : public ConsoleTest {
protected:
  // This can be asked for only once the object is fully built: during the base constructor the
  // override would not be called and Terminal would not be open yet.
  ConsoleOptions ConsoleSetup() const override {
    ConsoleOptions Options = ConsoleTest::ConsoleSetup();
    Options.TextMirror = true;
    Options.MirrorOut = Terminal;
    return Options;
  }

  // Returns the file from its start and leaves the position there. Later output then overwrites
  // the old bytes without cutting the file, so a test that wants only new output must empty it
  // first.
  std::string Written() {
    std::fflush(Terminal);
    std::rewind(Terminal);
    std::string Text;
    // An int keeps EOF apart from a 0xFF byte.
    int C;
    while ((C = std::fgetc(Terminal)) != EOF) {
      Text += (char)C;
    }
    std::rewind(Terminal);
    return Text;
  }

  // GoogleTest runs TearDown before the destructor, so the stream is still open for anything
  // written during TearDown. Closing it also deletes the temporary file.
  ~MirrorTest() override {
    if (Terminal != nullptr) {
      std::fclose(Terminal);
    }
  }

  // tmpfile returns null when it cannot create the file, hence the checks in the destructor and at
  // the start of the test.
  FILE *Terminal = std::tmpfile();
};

TEST_F(MirrorTest, ChangedRowsAreRewrittenInColour) {
  ASSERT_NE(Terminal, nullptr);
  ASSERT_NE(Written().find("\x1b[2J"), std::string::npos) << "the terminal starts cleared";
  ASSERT_EQ(Out->SetCursorPosition(Out, 2, 3), EFI_SUCCESS);
  ASSERT_EQ(Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE)), EFI_SUCCESS);
  // Without a name, freopen reopens the same file, and "w+" empties it, so the text read below
  // comes from the next Print alone. The pointer must stay the same because the console was given
  // it as MirrorOut.
  std::FILE *Fresh = std::freopen(nullptr, "w+", Terminal);
  ASSERT_EQ(Fresh, Terminal);
  ASSERT_EQ(Print(u"Hi"), EFI_SUCCESS);
  std::string Text = Written();
  EXPECT_NE(Text.find("\x1b[4;1H"), std::string::npos) << "row 3 is terminal line 4";
  // EFI colours have blue as the lowest bit and ANSI colours have red. Yellow 0x0E is the bright
  // bit plus 110, which becomes 3 and so 93; blue 001 becomes 4 and so 44.
  EXPECT_NE(Text.find("\x1b[0;93;44mHi"), std::string::npos) << "bright yellow on blue";
  EXPECT_EQ(Text.find("\x1b[1;1H"), std::string::npos) << "unchanged rows are not written";
}

// A console without 100 x 31, whose optional 80 x 50 is missing.
class ShortModeListTest : public ConsoleTest {
protected:
  ConsoleOptions ConsoleSetup() const override {
    ConsoleOptions Options = ConsoleTest::ConsoleSetup();
    // The third field says whether the mode is supported. An unsupported entry still keeps its
    // number.
    Options.TextModes = {{80, 25, true}, {80, 50, false}};
    return Options;
  }
};

TEST_F(ShortModeListTest, MissingModesAreRefused) {
  UINTN Columns = 0, Rows = 0;
  // The missing mode counts as well, so mode 1 is refused for being unsupported and mode 2 for
  // lying past the end, both with the same status.
  EXPECT_EQ(Out->Mode->MaxMode, 2);
  EXPECT_EQ(Out->QueryMode(Out, 1, &Columns, &Rows), EFI_UNSUPPORTED);
  EXPECT_EQ(Out->SetMode(Out, 1), EFI_UNSUPPORTED);
  EXPECT_EQ(Out->SetMode(Out, 2), EFI_UNSUPPORTED);
  EXPECT_EQ(Out->Mode->Mode, 0);
  EXPECT_EQ(TextColumns(), 80u);
}

// A console whose QueryMode reports a device error while its modes can still be set.
class FailingQueryTest : public ConsoleTest {
protected:
  ConsoleOptions ConsoleSetup() const override {
    ConsoleOptions Options = ConsoleTest::ConsoleSetup();
    Options.FailTextQueryMode = true;
    return Options;
  }
};

TEST_F(FailingQueryTest, QueryModeFailsForEveryMode) {
  UINTN Columns = 0, Rows = 0;
  EXPECT_EQ(Out->QueryMode(Out, 0, &Columns, &Rows), EFI_DEVICE_ERROR);
  EXPECT_EQ(Out->SetMode(Out, 2), EFI_SUCCESS) << "only the query fails";
}

// There is no fixture here, because its setup would install a console; the test starts and ends
// the core itself.
TEST(ConsoleInstallTest, RefusesAModeListWithoutAUsableStartMode) {
  CoreInit();
  ConsoleOptions Options;
  Options.Graphics = false;
  Options.TextModes.clear();
  EXPECT_EQ(InstallConsoles(Options), EFI_INVALID_PARAMETER);
  // A list that is not empty is still refused when its mode 0 is unsupported, since the console
  // would have no mode to start in.
  Options.TextModes = {{80, 25, false}};
  EXPECT_EQ(InstallConsoles(Options), EFI_INVALID_PARAMETER);
  // A refused install must leave nothing behind, neither an output protocol in the system table
  // nor the installed state.
  EXPECT_EQ(SystemTable()->ConOut, nullptr);
  EXPECT_FALSE(ConsolesInstalled());
  CoreShutdown();
}

} // namespace
} // namespace sim
