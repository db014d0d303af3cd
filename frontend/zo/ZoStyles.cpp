// The ZO Mode page's looks, in design units of the 1024 x 768 layout.
#include "frontend/zo/ZoInternal.h"
#include "gui/app/AppServices.h"

// A container or plain box at (X, Y), Width x Height.
#define ZO_BOX(Key, X, Y, W, H)                                                                    \
  StyleRow(Key, PROP_X, X), StyleRow(Key, PROP_Y, Y), StyleRow(Key, PROP_WIDTH, W),                \
      StyleRow(Key, PROP_HEIGHT, H)
#define ZO_BOX_STYLE(Key, X, Y, W, H) ZO_BOX(Key, X, Y, W, H), StyleSetEnd(Key)
#define ZO_PANEL_STYLE(Key, X, Y, W, H, Colour)                                                    \
  ZO_BOX(Key, X, Y, W, H), StyleRow(Key, PROP_BACKGROUND, Colour), StyleSetEnd(Key)
// A text in the given size and colour.
#define ZO_TEXT_STYLE(Key, X, Y, W, H, Size, Colour)                                               \
  ZO_BOX(Key, X, Y, W, H), StyleRow(Key, PROP_FONT_SIZE, Size),                                    \
      StyleRow(Key, PROP_TEXT_COLOUR, Colour), StyleSetEnd(Key)
// A button: white text, accent colour when focused or hovered, grey when disabled.
#define ZO_BUTTON_STYLE(Key, X, Y, W, H, Size)                                                     \
  ZO_BOX(Key, X, Y, W, H), StyleRow(Key, PROP_FONT_SIZE, Size),                                    \
      StyleRow(Key, PROP_TEXT_COLOUR, 0xFFFFFFFF),                                                 \
      StyleRow(Key, PROP_FOCUSED_TEXT_COLOUR, ZO_ACCENT),                                          \
      StyleRow(Key, PROP_HOVERED_TEXT_COLOUR, ZO_ACCENT),                                          \
      StyleRow(Key, PROP_DISABLED_TEXT_COLOUR, 0xFF727271),                                        \
      StyleRow(Key, PROP_BACKGROUND, 0xFF2B2C2D),                                                  \
      StyleRow(Key, PROP_FOCUSED_BACKGROUND, 0xFF3A3B3C), StyleSetEnd(Key)
// An image of the board's image package; a button styled so shows it on the panel's ground.
#define ZO_IMAGE_STYLE(Key, X, Y, W, H, Image)                                                     \
  ZO_BOX(Key, X, Y, W, H), StyleGuidRow(Key, PROP_IMAGE_PACKAGE, gVelkImagePackageGuid),           \
      StyleRow(Key, PROP_IMAGE_ID, Image), StyleSetEnd(Key)

#define ZO_ACCENT 0xFF1CECFE
#define ZO_LABEL 0xFFB0B0B0
#define ZO_VALUE 0xFFFFFFFF
#define ZO_HEADING 0xFF1CECFE

StyleEntry gZoStyles[] = {
    // Root and frame.
    ZO_PANEL_STYLE(ZO_NODE_ID(45056), 0, 0, 1024, 768, 0xFF151617),
    ZO_BOX_STYLE(ZO_NODE_ID(45057), 0, 0, 1024, 768),
    ZO_IMAGE_STYLE(ZO_NODE_ID(45058), 0, 0, 1024, 78, 1838),
    ZO_PANEL_STYLE(ZO_NODE_ID(45059), 0, 707, 1024, 1, 0xFF3A3B3C),
    ZO_IMAGE_STYLE(ZO_NODE_ID(45060), 20, 20, 120, 40, 1790),
    ZO_PANEL_STYLE(ZO_NODE_ID(45061), 726, 78, 1, 629, 0xFF3A3B3C),
    ZO_BOX_STYLE(ZO_ID_SPINNER_BOTTOM, 0, 688, 370, 80),
    ZO_BOX_STYLE(ZO_ID_SPINNER_TOP, 654, 0, 370, 80),
    // Top bar.
    ZO_BOX_STYLE(ZO_NODE_ID(45064), 0, 0, 1024, 78),
    ZO_BOX_STYLE(ZO_NODE_ID(45065), 390, 14, 240, 50),
    ZO_TEXT_STYLE(ZO_NODE_ID(45066), 0, 0, 240, 50, 20, ZO_VALUE),
    ZO_IMAGE_STYLE(ZO_NODE_ID(45067), 160, 30, 16, 16, 1791),
    ZO_IMAGE_STYLE(ZO_NODE_ID(45068), 850, 30, 16, 16, 1792),
    ZO_BOX_STYLE(ZO_NODE_ID(45069), 880, 24, 120, 30),
    ZO_BUTTON_STYLE(ZO_ID_LANGUAGE_BUTTON, 0, 0, 120, 30, 14),
    // Information: model and CPU, the temperature chart, voltages.
    ZO_BOX_STYLE(ZO_NODE_ID(45082), 0, 78, 726, 128),
    ZO_BOX_STYLE(ZO_NODE_ID(45083), 16, 8, 290, 118),
    ZO_TEXT_STYLE(ZO_NODE_ID(45084), 0, 0, 290, 24, 16, ZO_HEADING),
    ZO_TEXT_STYLE(ZO_NODE_ID(45085), 0, 0, 290, 22, 13, ZO_VALUE),
    ZO_TEXT_STYLE(ZO_NODE_ID(45086), 0, 0, 290, 22, 13, ZO_VALUE),
    ZO_TEXT_STYLE(ZO_NODE_ID(45087), 0, 0, 290, 22, 13, ZO_VALUE),
    ZO_TEXT_STYLE(ZO_NODE_ID(45088), 0, 0, 290, 22, 13, ZO_VALUE),
    ZO_BOX_STYLE(ZO_ID_TEMPERATURE_GROUP, 316, 8, 200, 118),
    ZO_TEXT_STYLE(ZO_NODE_ID(45090), 0, 0, 200, 18, 13, ZO_LABEL),
    ZO_BOX(ZO_ID_TEMPERATURE_CHART, 0, 0, 200, 80),
    StyleRow(ZO_ID_TEMPERATURE_CHART, PROP_BACKGROUND, 0xFF202122),
    // The chart's scale record (BuildZoModePage points the row at it).
    StyleRow(ZO_ID_TEMPERATURE_CHART, PROP_CHART_SCALE, 0),
    StyleSetEnd(ZO_ID_TEMPERATURE_CHART),
    ZO_TEXT_STYLE(ZO_ID_TEMPERATURE_TEXT, 0, 0, 200, 20, 14, ZO_VALUE),
    ZO_BOX_STYLE(ZO_ID_VOLTAGE_GROUP, 530, 8, 190, 118),
    ZO_TEXT_STYLE(ZO_NODE_ID(45095), 0, 0, 190, 22, 13, ZO_LABEL),
    ZO_TEXT_STYLE(ZO_NODE_ID(45096), 0, 0, 190, 26, 16, ZO_VALUE),
    ZO_TEXT_STYLE(ZO_NODE_ID(45097), 0, 0, 190, 22, 13, ZO_LABEL),
    ZO_TEXT_STYLE(ZO_NODE_ID(45098), 0, 0, 190, 26, 16, ZO_VALUE),
    // Memory and storage.
    ZO_BOX_STYLE(ZO_NODE_ID(45099), 0, 207, 726, 229),
    ZO_BOX_STYLE(ZO_NODE_ID(45100), 16, 8, 260, 214),
    ZO_TEXT_STYLE(ZO_NODE_ID(45101), 0, 0, 260, 24, 16, ZO_HEADING),
    // A DIMM line wraps its module text onto a second line.
    ZO_TEXT_STYLE(ZO_ID_DIMM_LINE, 0, 0, 260, 32, 12, ZO_VALUE),
    ZO_BOX_STYLE(ZO_NODE_ID(45115), 286, 8, 250, 220),
    ZO_TEXT_STYLE(ZO_NODE_ID(45117), 0, 0, 250, 24, 16, ZO_HEADING),
    // A drive's line wraps its capacity onto a second line; the seven lines fill the group.
    ZO_BOX_STYLE(ZO_ID_SATA_LIST, 0, 0, 250, 196),
    ZO_TEXT_STYLE(ZO_ID_SATA_LINE, 0, 0, 250, 28, 12, ZO_VALUE),
    ZO_BOX_STYLE(ZO_NODE_ID(45111), 546, 8, 174, 214),
    ZO_TEXT_STYLE(ZO_NODE_ID(45112), 0, 0, 174, 24, 16, ZO_HEADING),
    ZO_BUTTON_STYLE(ZO_ID_MEMORY_PROFILE_COMBO, 0, 0, 160, 30, 14),
    ZO_TEXT_STYLE(ZO_ID_MEMORY_PROFILE_TEXT, 0, 0, 174, 44, 12, ZO_LABEL),
    // Fans: the rows BuildZoFanRows adds and the CPU fan's curve.
    ZO_BOX_STYLE(ZO_NODE_ID(45133), 0, 437, 726, 246),
    ZO_TEXT_STYLE(ZO_NODE_ID(45134), 16, 8, 300, 24, 16, ZO_HEADING),
    ZO_BOX_STYLE(ZO_NODE_ID(45135), 16, 40, 400, 200),
    ZO_BOX_STYLE(ZO_ID_FAN_ROWS, 0, 0, 400, 200),
    ZO_BOX_STYLE(ZO_ID_FAN_ROW, 0, 0, 400, 56),
    ZO_BOX_STYLE(ZO_ID_FAN_SPINNER, 0, 0, 48, 48),
    ZO_TEXT_STYLE(ZO_ID_FAN_NAME, 0, 0, 150, 48, 14, ZO_LABEL),
    ZO_TEXT_STYLE(ZO_ID_FAN_VALUE, 0, 0, 180, 48, 14, ZO_VALUE),
    ZO_TEXT_STYLE(ZO_NODE_ID(45141), 440, 8, 200, 24, 14, ZO_LABEL),
    ZO_IMAGE_STYLE(ZO_NODE_ID(45142), 420, 12, 16, 16, 1793),
    ZO_BOX(ZO_ID_FAN_CHART, 440, 36, 270, 169),
    StyleRow(ZO_ID_FAN_CHART, PROP_BACKGROUND, 0xFF202122),
    StyleRow(ZO_ID_FAN_CHART, PROP_CURVE_OFFSET_X, 17),
    StyleRow(ZO_ID_FAN_CHART, PROP_CURVE_OFFSET_Y, 13),
    // The scale record and the fan preview (BuildZoModePage fills both).
    StyleRow(ZO_ID_FAN_CHART, PROP_CHART_SCALE, 0),
    StyleRow(ZO_ID_FAN_CHART, PROP_CURVE_RECORD, 0),
    StyleSetEnd(ZO_ID_FAN_CHART),
    ZO_BUTTON_STYLE(ZO_NODE_ID(45144), 560, 210, 150, 28, 14),
    // Right column: ZO System Tuning.
    ZO_BOX_STYLE(ZO_NODE_ID(45146), 727, 78, 297, 629),
    ZO_PANEL_STYLE(ZO_ID_TUNING_AREA, 0, 0, 297, 228, 0xFF1B1C1D),
    ZO_IMAGE_STYLE(ZO_ID_TUNING_FIRST_IMAGE, 98, 74, 100, 100, ZO_IMAGE_TUNING_FIRST),
    ZO_IMAGE_STYLE(ZO_ID_TUNING_SECOND_IMAGE, 98, 74, 100, 100, ZO_IMAGE_TUNING_SECOND),
    ZO_TEXT_STYLE(ZO_NODE_ID(45149), 12, 6, 280, 24, 16, ZO_HEADING),
    ZO_TEXT_STYLE(ZO_NODE_ID(45150), 12, 30, 280, 40, 11, ZO_LABEL),
    ZO_TEXT_STYLE(ZO_NODE_ID(45160), 12, 178, 90, 18, 11, ZO_LABEL),
    ZO_TEXT_STYLE(ZO_NODE_ID(45162), 102, 178, 100, 18, 11, ZO_LABEL),
    ZO_TEXT_STYLE(ZO_NODE_ID(45164), 202, 178, 90, 18, 11, ZO_LABEL),
    ZO_BUTTON_STYLE(ZO_ID_TUNING_NAME, 60, 198, 177, 26, 14),
    ZO_IMAGE_STYLE(ZO_NODE_ID(45166), 20, 110, 30, 30, ZO_IMAGE_TUNING_QUIET),
    ZO_IMAGE_STYLE(ZO_NODE_ID(45167), 247, 110, 30, 30, ZO_IMAGE_TUNING_SAVING),
    // Right column: boot priority and the boot menu.
    ZO_BOX_STYLE(ZO_ID_BOOT_AREA, 0, 230, 297, 311),
    ZO_TEXT_STYLE(ZO_NODE_ID(45169), 13, 6, 180, 24, 16, ZO_HEADING),
    ZO_TEXT_STYLE(ZO_NODE_ID(45170), 13, 32, 271, 24, 11, ZO_LABEL),
    ZO_BUTTON_STYLE(ZO_NODE_ID(45171), 194, 6, 90, 24, 12),
    // A vertical line of items, 4 units apart.
    ZO_BOX(ZO_ID_BOOT_LIST, 13, 66, 271, 245),
    StyleRow(ZO_ID_BOOT_LIST, PROP_LAYOUT_1, 0),
    StyleRow(ZO_ID_BOOT_LIST, 347, 4),
    StyleSetEnd(ZO_ID_BOOT_LIST),
    ZO_BUTTON_STYLE(ZO_ID_BOOT_ITEM_FIRST + 0, 0, 0, 271, 40, 13),
    ZO_BUTTON_STYLE(ZO_ID_BOOT_ITEM_FIRST + 1, 0, 0, 271, 40, 13),
    ZO_BUTTON_STYLE(ZO_ID_BOOT_ITEM_FIRST + 2, 0, 0, 271, 40, 13),
    ZO_BUTTON_STYLE(ZO_ID_BOOT_ITEM_FIRST + 3, 0, 0, 271, 40, 13),
    ZO_BUTTON_STYLE(ZO_ID_BOOT_ITEM_FIRST + 5, 0, 0, 271, 40, 13),
    ZO_BOX_STYLE(ZO_NODE_ID(45173), 0, 541, 297, 66),
    ZO_IMAGE_STYLE(ZO_NODE_ID(45174), 13, 17, 32, 32, 1794),
    ZO_BUTTON_STYLE(ZO_NODE_ID(45175), 56, 13, 228, 40, 14),
    // Bottom bar.
    ZO_BOX_STYLE(ZO_NODE_ID(45176), 0, 708, 1024, 29),
    ZO_IMAGE_STYLE(ZO_NODE_ID(45177), 0, 0, 1, 29, 1795),
    ZO_BUTTON_STYLE(ZO_NODE_ID(45178), 0, 0, 180, 29, 14),
    ZO_BUTTON_STYLE(ZO_NODE_ID(45179), 0, 0, 200, 29, 14),
    ZO_BUTTON_STYLE(ZO_NODE_ID(45180), 0, 0, 200, 29, 14),
    ZO_BUTTON_STYLE(ZO_NODE_ID(45181), 0, 0, 200, 29, 14),
    StyleTableEnd(),
};

const StyleEntry gZoFaqStyles[] = {
    // Over the bottom bar's "Search on FAQ", which the bar places fourth.
    ZO_BOX_STYLE(ZO_ID_FAQ_POPUP, 570, 642, 220, 60),
    ZO_PANEL_STYLE(ZO_ID_FAQ_POPUP + 1, 0, 0, 220, 60, 0xEE202122),
    ZO_BOX_STYLE(ZO_ID_FAQ_POPUP + 2, 8, 8, 204, 44),
    ZO_PANEL_STYLE(ZO_ID_FAQ_POPUP + 3, 0, 10, 4, 24, ZO_ACCENT),
    ZO_TEXT_STYLE(ZO_ID_FAQ_POPUP + 4, 10, 0, 194, 44, 12, 0xFFE8ECF0),
    StyleTableEnd(),
};
