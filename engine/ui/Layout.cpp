/** @file
  The screen layout values the control classes and the page browser read,
  for the 80 x 24 and the 100 x 31 text screens.
**/
#include "engine/ui/TextApp.h"
#include "engine/ui/TextScreen.h"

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
