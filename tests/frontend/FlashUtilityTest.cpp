// The flash utility's path moves and its list and path lines.
#include <gtest/gtest.h>

#include <string>

#include "frontend/flash/FlashUtility.h"
#include "tests/support/PlatformFixture.h"

namespace {

class FlashUtilityTest : public support::PlatformTest {};

std::u16string Enter(std::u16string Path, const CHAR16 *Name, BOOLEAN *Moved) {
  CHAR16 Buffer[FLASH_PATH_CHARS] = {};
  std::copy(Path.begin(), Path.end(), Buffer);
  *Moved = FlashPathEnter(Buffer, Name);
  return Buffer;
}

TEST_F(FlashUtilityTest, PathMovesUpAndIntoFoldersWithinTheLimit) {
  std::u16string Long = u"fs0:\\" + std::u16string(340, u'x') + u"\\"; // 346 characters
  struct CASE {
    std::u16string From;
    const CHAR16 *Name;
    std::u16string To;
    BOOLEAN Moved;
  } Cases[] = {
      {u"fs0:\\a\\b\\", u"..", u"fs0:\\a\\", TRUE},
      {u"fs0:\\a\\", u"c", u"fs0:\\a\\c\\", TRUE},
      {u"fs0:\\a\\", u"..", u"fs0:\\", TRUE},
      {u"fs0:\\", u"..", u"fs0:\\", FALSE},
      {u"fs12:\\", u"dir", u"fs12:\\dir\\", TRUE},
      // 346 + "ab" + "\" = 349 characters fit; one more does not.
      {Long, u"ab", Long + u"ab\\", TRUE},
      {Long, u"abc", Long, FALSE},
      {u"fs0:\\", u"", u"fs0:\\", FALSE},
  };
  for (const CASE &Case : Cases) {
    BOOLEAN Moved = FALSE;
    std::u16string To = Enter(Case.From, Case.Name, &Moved);
    EXPECT_EQ(To, Case.To) << std::string(Case.To.begin(), Case.To.end());
    EXPECT_EQ(Moved, Case.Moved);
    EXPECT_EQ(To.back(), u'\\');
    EXPECT_LE(To.size(), 349u);
  }
}

TEST_F(FlashUtilityTest, ListAndPathLinesKeepTheirFormats) {
  EFI_TIME Time = {};
  Time.Year = 2025;
  Time.Month = 3;
  Time.Day = 7;
  Time.Hour = 9;
  Time.Minute = 5;
  CHAR16 Line[160];
  FlashFormatListLine(Line, 160, &Time, TRUE, 0, u"folder");
  EXPECT_EQ(std::u16string(Line), u"03/07/2025 09:05          <DIR>        folder");
  FlashFormatListLine(Line, 160, &Time, FALSE, 65536, u"X570.CAP");
  EXPECT_EQ(std::u16string(Line), u"03/07/2025 09:05          65536        X570.CAP");
  // A name is an argument, never a format: its % signs come out as they are.
  FlashFormatListLine(Line, 160, &Time, FALSE, 1, u"%s%d.CAP");
  EXPECT_EQ(std::u16string(Line), u"03/07/2025 09:05              1        %s%d.CAP");
  // The line is cut at its room, never past it.
  FlashFormatListLine(Line, 10, &Time, FALSE, 1, u"x.CAP");
  EXPECT_EQ(std::u16string(Line).size(), 9u);

  CHAR16 Target[200];
  FlashFormatTargetLine(Target, 200, u"fs1:\\a\\", "ORN X570 ZO", "52", "15");
  EXPECT_EQ(std::u16string(Target), u"File Path: fs1:\\a\\ORN X570 ZO-VELK-5215.CAP");
}

} // namespace
