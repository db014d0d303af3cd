/** @file
  The screen layout values the control classes and the page browser read,
  for the 80 x 24 and the 100 x 31 text screens, and the version and title
  lines they show.
**/
#include "engine/HiiHelpers.h"
#include "engine/Services.h"
#include "engine/SupportLib.h"
#include "engine/ui/TextApp.h"
#include "engine/ui/TextScreen.h"
#include "platform/Memory.h"
#include "resources/OrnSetupStrings.h"

// clang-format off
const FRAME_LAYOUT_ROW gFrameLayout80[FRAME_COUNT] = {
    {FRAME_KIND_TITLE,    1, 80,  1,  0,  0, 0x0F, 0x10, {}},
    {FRAME_KIND_TAB_BAR,  1, 80,  1,  1,  0, 0x07, 0x10, {}},
    {FRAME_KIND_CONTROLS, 1, 51, 20,  3,  1, 0x01, 0x70, {}},
    {FRAME_KIND_HELP,     1, 25,  9,  3, 54, 0x01, 0x70, {}},
    {FRAME_KIND_LEGEND,   1, 25,  9, 13, 54, 0x01, 0x70, {}},
    {FRAME_KIND_VERSION,  1, 80,  1, 23,  0, 0x07, 0x10, {}},
};

const FRAME_LAYOUT_ROW gFrameLayout100[FRAME_COUNT] = {
    {FRAME_KIND_TITLE,    1, 100,  1,  0,  0, 0x0F, 0x10, {}},
    {FRAME_KIND_TAB_BAR,  1, 100,  1,  1,  0, 0x07, 0x10, {}},
    {FRAME_KIND_CONTROLS, 1,  64, 26,  3,  1, 0x01, 0x70, {}},
    {FRAME_KIND_HELP,     1,  32, 11,  3, 67, 0x01, 0x70, {}},
    {FRAME_KIND_LEGEND,   1,  32, 13, 16, 67, 0x01, 0x70, {}},
    {FRAME_KIND_VERSION,  1, 100,  1, 30,  0, 0x07, 0x10, {}},
};
// clang-format on

const FRAME_LAYOUT_ROW *gFrameLayout = gFrameLayout80;

EFI_STATUS UiApplyScreenLayout(VOID) {
  EFI_STATUS Status = ScreenSelectTextMode();
  gFrameMargin = 2;
  gPromptIndent = 2;
  // Every value follows the screen of this call: a 100-column screen before
  // must not leave its wide frames on an 80-column one.
  if (gScreenColumns == 100) {
    gLabelWidth = 37;
    gFrameLayout = gFrameLayout100;
  } else {
    gLabelWidth = 24;
    gFrameLayout = gFrameLayout80;
  }
  return Status;
}

namespace {

constexpr EFI_STRING_ID kTitleStringId = STR_SETUP_TITLE;
constexpr EFI_STRING_ID kVersionStringId = STR_FIRMWARE_VERSION;
// The built-in version 2.17.1246 and the build year "2019" read as
// hexadecimal digits, so that %x prints them back as they are written.
constexpr UINTN kVersionMajor = 2;
constexpr UINTN kVersionMinor = 0x17;
constexpr UINTN kVersionBuild = 0x1246;
constexpr UINTN kBuildYear = 0x2019;
// Room for the four numbers a template prints, beyond its own text.
constexpr UINTN kDigitsRoom = 40;

/// *Text formatted with four numbers (a copy when it is not numeric-only);
/// FALSE, with *Text unchanged, when the copy cannot be made.
BOOLEAN FillTemplate(CHAR16 **Text, UINTN First, UINTN Second, UINTN Third, UINTN Fourth) {
  UINTN Characters = WideStrLen(*Text) + kDigitsRoom;
  CHAR16 *Line = static_cast<CHAR16 *>(MemAllocZeroed(Characters * sizeof(CHAR16)));
  if (Line == nullptr) {
    return FALSE;
  }
  WideFormatNumbers(Line, Characters, *Text, First, Second, Third, Fourth);
  FreeAndNull(Text);
  *Text = Line;
  return TRUE;
}

} // namespace

BOOLEAN UiFillVersionString(const CHAR16 *Language) {
  CHAR16 *Version = HiiFetchString(gEngineHiiHandle, kVersionStringId, Language);
  if (Version == nullptr) {
    return FALSE;
  }
  EFI_STATUS (*Format)(CHAR16 **) = EngineBootServices()->FormatVersion;
  BOOLEAN Filled = Format != nullptr && !EFI_ERROR(Format(&Version));
  if (!Filled) {
    Filled = FillTemplate(&Version, kVersionMajor, kVersionMinor, kVersionBuild, kBuildYear);
  }
  if (Filled) {
    HiiStoreString(gEngineHiiHandle, kVersionStringId, Language, Version);
  }
  FreeAndNull(&Version);
  return TRUE;
}

VOID UiFillVersionStrings(VOID) {
  for (UINTN L = 0; L < gLanguageCount && gLanguageTable != nullptr; L++) {
    const CHAR16 *Language = gLanguageTable[L].Code;
    if (!UiFillVersionString(Language)) {
      return;
    }
    CHAR16 *Title = HiiFetchString(gEngineHiiHandle, kTitleStringId, Language);
    if (Title == nullptr) {
      return;
    }
    if (FillTemplate(&Title, kBuildYear, 0, 0, 0)) {
      HiiStoreString(gEngineHiiHandle, kTitleStringId, Language, Title);
    }
    FreeAndNull(&Title);
  }
}
