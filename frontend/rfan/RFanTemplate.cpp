// The R-Fan Control page's template, binding kinds and looks.
#include "frontend/factory/WidgetFactory.h"
#include "frontend/rfan/RFanPage.h"
#include "gui/app/AppServices.h"

// Three constant tables and one classifier describe the page as data. The rows of gRFanTemplate
// give the tree, linked by local and parent ids, while each row's last id is the style key under
// which gRFanStyles holds its place and look. Handlers named in the rows carry user input to the
// page's code, and RFanKindOf derives a row's binding kind from its local id, handler and text.
// Fan buttons, charts and curve points have styles here but no template row, because they are made
// once per entry of the fan table.
const RFAN_FAN gRFanFans[RFAN_FAN_COUNT] = {
    {14, 267, 0, 0, 0},
    {15, 268, 0, 1, 0},
    {16, 269, 0, 1, 0},
};

namespace {

// The arguments follow reading order, while NodeTemplate is filled positionally in its own order,
// so a change to that struct must be mirrored here. An explicit ValueKind wins; otherwise a row
// with text gets 105 and one without gets 0. The title (text 234) thus ends up with 105, an image
// box with 0, and the drive switch, which has no text, passes 107 itself.
constexpr NodeTemplate Row(UINT32 Local, UINT32 Parent, UINT32 Type, UINT32 Id, UINT32 Text = 0,
                           NODE_ROW_HANDLER Handler = nullptr, UINT32 ValueKind = 0) {
  return NodeTemplate{
      Handler, Text, ValueKind != 0 ? ValueKind : (Text != 0 ? 105u : 0u), Type, Parent, Local, Id};
}

} // namespace

// Each parent stands above its children, an order to keep when rows are added. Local id 0xA001
// occurs twice, which is possible because no row names it as parent; the two images are told apart
// by style keys 0xA801 and 0xA802. A new row also needs RFAN_TEMPLATE_ROWS raised, or the array no
// longer compiles.
const NodeTemplate gRFanTemplate[RFAN_TEMPLATE_ROWS] = {
    Row(0xA000, 0, WIDGET_PAGE_CONTAINER, RFAN_ID_ROOT),
    Row(0xA001, 0xA000, WIDGET_IMAGE_BOX, 0xA801),
    Row(0xA001, 0xA000, WIDGET_IMAGE_BOX, 0xA802),
    Row(0xA003, 0xA000, WIDGET_IMAGE_BOX, RFAN_ID_FRAME_NORMAL),
    Row(0xA004, 0xA000, WIDGET_IMAGE_BOX, RFAN_ID_FRAME_GREYED),
    Row(0xA01D, 0xA000, WIDGET_TEXT, RFAN_ID_TITLE, 234),
    Row(0xA01E, 0xA000, WIDGET_TEXT, RFAN_ID_DESCRIPTION, 235),
    Row(0xA005, 0xA000, WIDGET_PAGE_CONTAINER, 0xA805),
    Row(0xA007, 0xA005, WIDGET_BUTTON, 0xA806, 243, OnRFanOptimizeAll),
    Row(0xA008, 0xA005, WIDGET_SEPARATOR, 0xA807),
    Row(0xA00A, 0xA000, WIDGET_IMAGE_BOX, 0xA808),
    Row(0xA006, 0xA005, WIDGET_VERTICAL_LIST, RFAN_ID_FAN_LIST),
    Row(0xA00B, 0xA000, WIDGET_PAGE_CONTAINER, RFAN_ID_SWITCH_AREA),
    Row(0xA00C, 0xA00B, WIDGET_TOGGLE_SWITCH, RFAN_ID_SWITCH, 0, OnRFanDriveSwitch, 107),
    Row(0xA00D, 0xA000, WIDGET_PAGE_CONTAINER, RFAN_ID_CHART_AREA),
    Row(0xA00E, 0xA000, WIDGET_PAGE_CONTAINER, 0xA80E),
    Row(0xA00F, 0xA00E, WIDGET_PAGE_CONTAINER, 0xA80F),
    Row(0xA010, 0xA00F, WIDGET_IMAGE_BOX, 0xA810),
    Row(0xA011, 0xA00F, WIDGET_BUTTON, RFAN_ID_STANDARD, 236, OnRFanPresetButton),
    Row(0xA012, 0xA00F, WIDGET_BUTTON, RFAN_ID_SILENT, 237, OnRFanPresetButton),
    Row(0xA013, 0xA00F, WIDGET_BUTTON, RFAN_ID_TURBO, 238, OnRFanPresetButton),
    Row(0xA014, 0xA00F, WIDGET_BUTTON, RFAN_ID_FULL_SPEED, 239, OnRFanPresetButton),
    Row(0xA015, 0xA00F, WIDGET_BUTTON, RFAN_ID_MANUAL, 240, OnRFanPresetButton),
    Row(0xA016, 0xA00F, WIDGET_IMAGE_BUTTON, RFAN_ID_FAN_OFF, 0, OnRFanFanOffToggle),
    Row(0xA017, 0xA00F, WIDGET_TEXT, RFAN_ID_FAN_OFF_LABEL, 245),
    Row(0xA018, 0xA00E, WIDGET_PAGE_CONTAINER, 0xA818),
    Row(0xA019, 0xA018, WIDGET_BUTTON, RFAN_ID_UNDO, 241, OnRFanUndo),
    Row(0xA01A, 0xA018, WIDGET_BUTTON, RFAN_ID_APPLY, 244, OnRFanApplyButton),
    Row(0xA01C, 0xA018, WIDGET_BUTTON, RFAN_ID_EXIT, 191, OnRFanExitButton),
};

UINT32 RFanKindOf(const NodeTemplate *Row) {
  // The switch has a handler too, so it must be recognised before the handler test or it would
  // become a plain button.
  if (Row->LocalId == 0xA00C) {
    return RFAN_KIND_SWITCH;
  }
  // Testing the handler before the text matters as well: "Undo" has both and must be a button,
  // while the fan-off image button has a handler and no text.
  if (Row->Handler != nullptr) {
    return RFAN_KIND_BUTTON;
  }
  // Only the low 16 bits decide whether there is text; containers, images and the separator end
  // here with kind 0.
  return (Row->StringId & 0xFFFF) != 0 ? (UINT32)RFAN_KIND_TEXT : 0u;
}

#define RFAN_ACCENT 0xFF1CECFE

// Leaves the key's style set open so that a caller can append more rows. Whoever uses it directly
// must finish the set with StyleSetEnd for the same key.
#define RFAN_BOX(Key, X, Y, W, H)                                                                  \
  StyleRow(Key, PROP_X, X), StyleRow(Key, PROP_Y, Y), StyleRow(Key, PROP_WIDTH, W),                \
      StyleRow(Key, PROP_HEIGHT, H)
#define RFAN_BOX_STYLE(Key, X, Y, W, H) RFAN_BOX(Key, X, Y, W, H), StyleSetEnd(Key)
#define RFAN_PANEL_STYLE(Key, X, Y, W, H, Colour)                                                  \
  RFAN_BOX(Key, X, Y, W, H), StyleRow(Key, PROP_BACKGROUND, Colour), StyleSetEnd(Key)
#define RFAN_TEXT_STYLE(Key, X, Y, W, H, Size)                                                     \
  RFAN_BOX(Key, X, Y, W, H), StyleRow(Key, PROP_FONT_SIZE, Size),                                  \
      StyleRow(Key, PROP_TEXT_COLOUR, 0xFFFFFFFF), StyleSetEnd(Key)
// Buttons: white text, the accent colour when focused or hovered, grey when disabled, an
// accent frame.
#define RFAN_BUTTON(Key, X, Y, W, H)                                                               \
  RFAN_BOX(Key, X, Y, W, H), StyleRow(Key, PROP_FONT_SIZE, 14),                                    \
      StyleRow(Key, PROP_TEXT_COLOUR, 0xFFFFFFFF),                                                 \
      StyleRow(Key, PROP_FOCUSED_TEXT_COLOUR, RFAN_ACCENT),                                        \
      StyleRow(Key, PROP_HOVERED_TEXT_COLOUR, RFAN_ACCENT),                                        \
      StyleRow(Key, PROP_DISABLED_TEXT_COLOUR, 0xFF727271),                                        \
      StyleRow(Key, PROP_FRAME_COLOUR, 0xCC1CECFE)
// Closes the set that RFAN_BUTTON leaves open. The drive switch uses the open form instead, since
// it adds its label mode row before the end.
#define RFAN_BUTTON_STYLE(Key, X, Y, W, H) RFAN_BUTTON(Key, X, Y, W, H), StyleSetEnd(Key)
// An image needs both rows: the GUID selects the package and the id selects the image within it.
#define RFAN_IMAGE_STYLE(Key, X, Y, W, H, Image)                                                   \
  RFAN_BOX(Key, X, Y, W, H), StyleGuidRow(Key, PROP_IMAGE_PACKAGE, gVelkImagePackageGuid),         \
      StyleRow(Key, PROP_IMAGE_ID, Image), StyleSetEnd(Key)

// Positions count from the parent's corner: the fan list starts at 46 and is 286 high, which fills
// the 332 of its container 0xA805. The normal and greyed frames share one box, from 94 to 704,
// exactly between the top and bottom images, so showing one in place of the other moves nothing.
// The table is not const because the chart and point rows are rewritten at run time; the zeros in
// the points' positions are only placeholders until then.
StyleEntry gRFanStyles[] = {
    RFAN_PANEL_STYLE(RFAN_ID_ROOT, 0, 0, 1024, 768, 0xFF151617),
    RFAN_IMAGE_STYLE(0xA801, 0, 0, 1024, 94, 1838),
    RFAN_IMAGE_STYLE(0xA802, 0, 704, 1024, 64, 1838),
    RFAN_PANEL_STYLE(RFAN_ID_FRAME_NORMAL, 0, 94, 1024, 610, 0xFF2B2C2D),
    RFAN_PANEL_STYLE(RFAN_ID_FRAME_GREYED, 0, 94, 1024, 610, 0xFF232425),
    RFAN_TEXT_STYLE(RFAN_ID_TITLE, 130, 100, 200, 24, 18),
    RFAN_TEXT_STYLE(RFAN_ID_DESCRIPTION, 130, 125, 761, 40, 16),
    RFAN_BOX_STYLE(0xA805, 133, 239, 128, 332),
    RFAN_BUTTON_STYLE(0xA806, 0, 0, 128, 30),
    RFAN_PANEL_STYLE(0xA807, 0, 38, 128, 1, 0xFF727271),
    RFAN_IMAGE_STYLE(0xA808, 290, 239, 1, 332, 1795),
    RFAN_BOX_STYLE(RFAN_ID_FAN_LIST, 0, 46, 128, 286),
    RFAN_BUTTON_STYLE(RFAN_ID_FAN_BUTTON, 0, 0, 128, 40),
    RFAN_BOX_STYLE(RFAN_ID_SWITCH_AREA, 331, 197, 496, 37),
    // The fan's drive switch names its halves "PWM" and "DC" (label mode 2), not "On"/"Off".
    RFAN_BUTTON(RFAN_ID_SWITCH, 303, 8, 188, 25),
    StyleRow(RFAN_ID_SWITCH, 398, 2),
    StyleSetEnd(RFAN_ID_SWITCH),
    RFAN_BOX_STYLE(RFAN_ID_CHART_AREA, 325, 244, 515, 266),
    RFAN_BOX(RFAN_ID_CHART, 0, 0, 515, 266),
    StyleRow(RFAN_ID_CHART, PROP_BACKGROUND, 0xFF202122),
    StyleRow(RFAN_ID_CHART, 364, 10),
    StyleRow(RFAN_ID_CHART, 365, 10),
    // The chart's curve block (BuildFanChart points the row at the mapped record).
    StyleRow(RFAN_ID_CHART, 361, 0),
    StyleSetEnd(RFAN_ID_CHART),
    RFAN_PANEL_STYLE(RFAN_ID_POINT_FIRST + 0, 0, 0, 10, 10, RFAN_ACCENT),
    RFAN_PANEL_STYLE(RFAN_ID_POINT_FIRST + 1, 0, 0, 10, 10, RFAN_ACCENT),
    RFAN_PANEL_STYLE(RFAN_ID_POINT_FIRST + 2, 0, 0, 10, 10, RFAN_ACCENT),
    RFAN_PANEL_STYLE(RFAN_ID_POINT_FIRST + 3, 0, 0, 10, 10, RFAN_ACCENT),
    RFAN_PANEL_STYLE(RFAN_ID_POINT_FIRST + 4, 0, 0, 10, 10, RFAN_ACCENT),
    RFAN_BOX_STYLE(0xA80E, 285, 555, 739, 149),
    RFAN_BOX_STYLE(0xA80F, 4, 4, 700, 85),
    RFAN_IMAGE_STYLE(0xA810, 0, 0, 700, 4, 1795),
    RFAN_BUTTON_STYLE(RFAN_ID_STANDARD, 0, 11, 80, 47),
    RFAN_BUTTON_STYLE(RFAN_ID_SILENT, 83, 11, 80, 47),
    RFAN_BUTTON_STYLE(RFAN_ID_TURBO, 168, 11, 80, 47),
    RFAN_BUTTON_STYLE(RFAN_ID_FULL_SPEED, 253, 11, 80, 47),
    RFAN_BUTTON_STYLE(RFAN_ID_MANUAL, 338, 11, 80, 47),
    RFAN_BUTTON_STYLE(RFAN_ID_FAN_OFF, 476, 36, 18, 18),
    RFAN_TEXT_STYLE(RFAN_ID_FAN_OFF_LABEL, 504, 36, 120, 18, 14),
    RFAN_BOX_STYLE(0xA818, 4, 85, 711, 64),
    RFAN_BUTTON_STYLE(RFAN_ID_UNDO, 14, 19, 130, 35),
    RFAN_BUTTON_STYLE(RFAN_ID_APPLY, 338, 19, 130, 35),
    RFAN_BUTTON_STYLE(RFAN_ID_EXIT, 476, 19, 130, 35),
    StyleTableEnd(),
};
