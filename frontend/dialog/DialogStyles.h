/** @file
  The style rows the dialog page and the popups share, in design units: the
  whole design area, the dimmed backdrop, the band the question sits in,
  a text row and a button with the setup style's colours.
**/
#pragma once

#include "frontend/nodes/StyleTable.h"

/// The whole 1024 x 768 design area (the set is not ended).
#define POPUP_AREA_ROWS(Key)                                                                       \
  StyleRow(Key, PROP_X, 0), StyleRow(Key, PROP_Y, 0), StyleRow(Key, PROP_WIDTH, 1024),             \
      StyleRow(Key, PROP_HEIGHT, 768)

/// A page root over the design area.
#define POPUP_ROOT_STYLE(Key) POPUP_AREA_ROWS(Key), StyleSetEnd(Key)

/// The full-screen black backdrop, dimmed to alpha 70.
#define POPUP_BACKDROP_STYLE(Key)                                                                  \
  POPUP_AREA_ROWS(Key), StyleRow(Key, PROP_BACKGROUND, 0xFF000000), StyleRow(Key, PROP_ALPHA, 70), \
      StyleSetEnd(Key)

/// The 1024-wide band from y 229, 350 high.
#define POPUP_BAND_STYLE(Key)                                                                      \
  StyleRow(Key, PROP_X, 0), StyleRow(Key, PROP_Y, 229), StyleRow(Key, PROP_WIDTH, 1024),           \
      StyleRow(Key, PROP_HEIGHT, 350), StyleRow(Key, PROP_BACKGROUND, 0xFF2B2C2D),                 \
      StyleSetEnd(Key)

/// A text row at (X, Y), Width x Height, in the given text size and colour.
#define POPUP_TEXT_STYLE(Key, X, Y, Width, Height, Size, Colour)                                   \
  StyleRow(Key, PROP_X, X), StyleRow(Key, PROP_Y, Y), StyleRow(Key, PROP_WIDTH, Width),            \
      StyleRow(Key, PROP_HEIGHT, Height), StyleRow(Key, PROP_FONT_SIZE, Size),                     \
      StyleRow(Key, PROP_TEXT_COLOUR, Colour), StyleSetEnd(Key)

/// A 130 x 35 button at (X, Y): white text, the focused and disabled colours, cyan frame and fill.
#define POPUP_BUTTON_STYLE(Key, X, Y)                                                              \
  StyleRow(Key, PROP_X, X), StyleRow(Key, PROP_Y, Y), StyleRow(Key, PROP_WIDTH, 130),              \
      StyleRow(Key, PROP_HEIGHT, 35), StyleRow(Key, PROP_FONT_SIZE, 14),                           \
      StyleRow(Key, PROP_TEXT_COLOUR, 0xFFFFFFFF),                                                 \
      StyleRow(Key, PROP_FOCUSED_TEXT_COLOUR, 0xFF1CECFE),                                         \
      StyleRow(Key, PROP_DISABLED_TEXT_COLOUR, 0xFF727271),                                        \
      StyleRow(Key, PROP_FRAME_COLOUR, 0xCC1CECFE), StyleRow(Key, PROP_FILL_COLOUR, 0xCC1CECFE),   \
      StyleSetEnd(Key)
