// The MyPinboard page's template and looks: the page list on the left, the
// tree map in the middle with its toolbar under it, the pinned list on the
// right, the help text and the bottom buttons.
#include "frontend/factory/WidgetFactory.h"
#include "frontend/pinboard/Pinboard.h"
#include "gui/app/AppServices.h"
#include "resources/OrnSetupStrings.h"

// Two constant tables describe the page: the template says which widgets exist, where they hang
// and what they call, and the style table says where they sit and how they look. LoadMyPinList
// hands the first to BuildTemplatePage and then applies the second. Styles are keyed by widget id,
// not local id, so one block also dresses every page button, tree item and pinned row added later.
// A block is a run of rows with one key closed by StyleSetEnd, and StyleTableEnd closes the table.
// The GUID here names the image package of the expand toggle.
const EFI_GUID gTreeToggleImagePackageGuid = {
    0xCC5840D2, 0xD8EA, 0x459E, {0xBA, 0xF4, 0x34, 0x9A, 0xC7, 0x10, 0xEB, 0xBE}};

namespace {

// Local and Parent build the tree, while Id is what styles and lookups use. Row(36871, 36870, ...)
// hangs the page list under the panel with local id 36870, and the root has parent 0. The
// arguments come in a different order from the fields of NodeTemplate, so a change there has to be
// carried over in the return below.
constexpr NodeTemplate Row(UINT32 Local, UINT32 Parent, UINT32 Type, UINT32 Id, UINT32 Text = 0,
                           NODE_ROW_HANDLER Handler = nullptr) {
  return NodeTemplate{Handler, Text, Text != 0 ? 105u : 0u, Type, Parent, Local, Id};
}

} // namespace

// Local ids 36866 and 36868 appear twice: both are leaves, which the builder allows.
const NodeTemplate gPinboardTemplate[PINBOARD_TEMPLATE_ROWS] = {
    Row(36864, 0, WIDGET_PAGE_CONTAINER, PINBOARD_ID_ROOT),
    Row(36865, 36864, WIDGET_IMAGE_BOX, 38913),
    Row(36866, 36864, WIDGET_IMAGE_BOX, 38914),
    Row(36866, 36864, WIDGET_IMAGE_BOX, 38915),
    Row(36868, 36864, WIDGET_TEXT, 38916, STR_FE_PIN_TREE_MAP),
    Row(36868, 36864, WIDGET_TEXT, 38917, STR_FE_PIN_TITLE),
    Row(36870, 36864, WIDGET_PAGE_CONTAINER, 38918),
    Row(36871, 36870, WIDGET_VERTICAL_LIST, PINBOARD_ID_PAGE_LIST),
    Row(36872, 36864, WIDGET_PAGE_CONTAINER, PINBOARD_ID_TREE_AREA),
    Row(36876, 36864, WIDGET_PAGE_CONTAINER, PINBOARD_ID_TOOLBAR),
    Row(36878, 36876, WIDGET_BUTTON, 38928, 0, OnTreeScrollUp),
    Row(36879, 36876, WIDGET_BUTTON, 38929, 0, OnTreeScrollDown),
    Row(36880, 36876, WIDGET_BUTTON, PINBOARD_ID_EXPAND_TOGGLE, 0, OnExpandAll),
    Row(36881, 36876, WIDGET_TEXT, PINBOARD_ID_EXPAND_LABEL, STR_FE_PIN_EXPAND_ALL),
    Row(36874, 36864, WIDGET_PAGE_CONTAINER, PINBOARD_ID_PINNED_AREA),
    Row(36875, 36874, WIDGET_VERTICAL_LIST, PINBOARD_ID_PINNED_LIST),
    Row(36877, 36864, WIDGET_PAGE_CONTAINER, 38927),
    Row(36887, 36864, WIDGET_PAGE_CONTAINER, 38937),
    Row(36889, 36887, WIDGET_BUTTON, 38939, STR_FE_PIN_RECOVER_DEFAULT, OnRecoverDefault),
    Row(36890, 36887, WIDGET_BUTTON, 38940, STR_FE_PIN_DELETE_ALL, DeleteAllMyPins),
    Row(36891, 36887, WIDGET_BUTTON, 38941, STR_FE_RFAN_EXIT, OnMyPinboardExit),
    Row(36899, 36864, WIDGET_IMAGE_BOX, 38944),
    Row(36888, 36864, WIDGET_TEXT, PINBOARD_ID_HELP, STR_FE_PIN_HELP),
};

// Shared by the bar across the top and the focused backgrounds of buttons and rows, so they change
// colour together.
#define PIN_ACCENT 0xFFD0323C

// Leaves the block open so that more rows can follow. Positions count from the parent: the page
// list at 4, 4 with 204 by 462 leaves a margin of 4 on every side of its 212 by 470 panel.
#define PIN_BOX(Key, X, Y, W, H)                                                                   \
  StyleRow(Key, PROP_X, X), StyleRow(Key, PROP_Y, Y), StyleRow(Key, PROP_WIDTH, W),                \
      StyleRow(Key, PROP_HEIGHT, H)
// Closes the block, so nothing may be added for the key after it. A key that needs further rows
// starts from PIN_BOX or PIN_BUTTON_ROWS and ends with its own StyleSetEnd.
#define PIN_BOX_STYLE(Key, X, Y, W, H) PIN_BOX(Key, X, Y, W, H), StyleSetEnd(Key)
// Also draws the plain lines: the bar is a panel 3 high and the column separators are panels 2
// wide.
#define PIN_PANEL_STYLE(Key, X, Y, W, H, Colour)                                                   \
  PIN_BOX(Key, X, Y, W, H), StyleRow(Key, PROP_BACKGROUND, Colour), StyleSetEnd(Key)
// Size comes before Colour. Both are plain numbers, so swapping them would still compile.
#define PIN_TEXT_STYLE(Key, X, Y, W, H, Size, Colour)                                              \
  PIN_BOX(Key, X, Y, W, H), StyleRow(Key, PROP_FONT_SIZE, Size),                                   \
      StyleRow(Key, PROP_TEXT_COLOUR, Colour), StyleSetEnd(Key)
// Buttons and list entries: light text, the accent behind the focused one.
#define PIN_BUTTON_ROWS(Key, X, Y, W, H)                                                           \
  PIN_BOX(Key, X, Y, W, H), StyleRow(Key, PROP_FONT_SIZE, 14),                                     \
      StyleRow(Key, PROP_TEXT_COLOUR, 0xFFD8DEE4),                                                 \
      StyleRow(Key, PROP_DISABLED_TEXT_COLOUR, 0xFF5C646C),                                        \
      StyleRow(Key, PROP_FOCUSED_TEXT_COLOUR, 0xFFFFFFFF),                                         \
      StyleRow(Key, PROP_HOVERED_TEXT_COLOUR, 0xFFFFFFFF),                                         \
      StyleRow(Key, PROP_FOCUSED_BACKGROUND, PIN_ACCENT),                                          \
      StyleRow(Key, PROP_HOVERED_BACKGROUND, 0xFF3A424C),                                          \
      StyleRow(Key, PROP_HOVERED_FOCUSED_BACKGROUND, PIN_ACCENT)
// For buttons that need nothing more. The toolbar buttons and the pinned rows use PIN_BUTTON_ROWS,
// because they add backgrounds or images before the end row.
#define PIN_BUTTON_STYLE(Key, X, Y, W, H) PIN_BUTTON_ROWS(Key, X, Y, W, H), StyleSetEnd(Key)
// A tree item: its header follows its content, expand icons of the board's arrows.
#define PIN_TREE_ITEM_STYLE(Key)                                                                   \
  StyleRow(Key, PROP_WIDTH, 400), StyleRow(Key, PROP_HEIGHT_FOLLOWS_CONTENT, 1),                   \
      StyleRow(Key, PROP_FONT_SIZE, 14), StyleRow(Key, PROP_TEXT_COLOUR, 0xFFD8DEE4),              \
      StyleRow(Key, PROP_FOCUSED_TEXT_COLOUR, 0xFFFFFFFF), StyleRow(Key, PROP_FOCUSABLE, 1),       \
      StyleRow(Key, 312, 0), StyleRow(Key, 333, 24), StyleRow(Key, 599, 8), StyleRow(Key, 600, 7), \
      StyleGuidRow(Key, PROP_IMAGE_PACKAGE, gVelkImagePackageGuid), StyleSetEnd(Key)
// The expand toggle's images by state: normal, focused, hover, hovered and focused.
#define PIN_TOGGLE_IMAGE(Key, GuidProperty, IdProperty, Id)                                        \
  StyleGuidRow(Key, GuidProperty, gTreeToggleImagePackageGuid), StyleRow(Key, IdProperty, Id)

// The columns have to be moved together: the left panel ends at 20 + 212 = 232 before the line at
// 240, the tree area at 250 + 424 = 674 before the line at 682, and the pinned area at 692 + 312 =
// 1004, which leaves 20 on the right as on the left. All three end at 110 + 470 = 580, above the
// toolbar at 586. The toggle starts with images 522 to 524, the set SetToggleImages writes for the
// collapsed state, so both places must agree.
const StyleEntry gPinboardStyles[] = {
    PIN_PANEL_STYLE(PINBOARD_ID_ROOT, 0, 0, 1024, 768, 0xFF0E1114),
    PIN_PANEL_STYLE(38913, 0, 75, 1024, 3, PIN_ACCENT),
    PIN_PANEL_STYLE(38914, 240, 110, 2, 470, 0xFF2A3038),
    PIN_PANEL_STYLE(38915, 682, 110, 2, 470, 0xFF2A3038),
    PIN_TEXT_STYLE(38916, 252, 84, 420, 22, 16, 0xFFF2B700),
    PIN_TEXT_STYLE(38917, 24, 30, 600, 32, 22, 0xFFFFFFFF),
    PIN_PANEL_STYLE(38918, 20, 110, 212, 470, 0xFF161B21),
    PIN_BOX_STYLE(PINBOARD_ID_PAGE_LIST, 4, 4, 204, 462),
    PIN_BUTTON_STYLE(PINBOARD_ID_PAGE_BUTTON, 0, 0, 200, 30),
    PIN_PANEL_STYLE(PINBOARD_ID_TREE_AREA, 250, 110, 424, 470, 0xFF161B21),
    PIN_BOX_STYLE(PINBOARD_ID_TREE_PAGE, 4, 4, 416, 462),
    PIN_TREE_ITEM_STYLE(PINBOARD_ID_TREE_ITEM),
    PIN_TREE_ITEM_STYLE(PINBOARD_ID_SUBMENU_ITEM),
    PIN_BOX_STYLE(PINBOARD_ID_TOOLBAR, 250, 586, 424, 30),
    // The toolbar's buttons have no text: a panel colour shows them in every look.
    PIN_BUTTON_ROWS(38928, 0, 2, 40, 26),
    StyleRow(38928, PROP_BACKGROUND, 0xFF2A3038),
    StyleRow(38928, PROP_DISABLED_BACKGROUND, 0xFF2A3038),
    StyleSetEnd(38928),
    PIN_BUTTON_ROWS(38929, 44, 2, 40, 26),
    StyleRow(38929, PROP_BACKGROUND, 0xFF2A3038),
    StyleRow(38929, PROP_DISABLED_BACKGROUND, 0xFF2A3038),
    StyleSetEnd(38929),
    PIN_BUTTON_ROWS(PINBOARD_ID_EXPAND_TOGGLE, 100, 3, 24, 24),
    StyleRow(PINBOARD_ID_EXPAND_TOGGLE, PROP_DISABLED_BACKGROUND, 0xFF2A3038),
    PIN_TOGGLE_IMAGE(PINBOARD_ID_EXPAND_TOGGLE, 367, 372, 522),
    PIN_TOGGLE_IMAGE(PINBOARD_ID_EXPAND_TOGGLE, 368, 373, 524),
    PIN_TOGGLE_IMAGE(PINBOARD_ID_EXPAND_TOGGLE, 370, 375, 523),
    PIN_TOGGLE_IMAGE(PINBOARD_ID_EXPAND_TOGGLE, 371, 376, 524),
    StyleSetEnd(PINBOARD_ID_EXPAND_TOGGLE),
    PIN_TEXT_STYLE(PINBOARD_ID_EXPAND_LABEL, 130, 4, 200, 22, 14, 0xFFD8DEE4),
    PIN_PANEL_STYLE(PINBOARD_ID_PINNED_AREA, 692, 110, 312, 470, 0xFF161B21),
    PIN_BOX_STYLE(PINBOARD_ID_PINNED_LIST, 4, 4, 304, 462),
    PIN_BUTTON_ROWS(PINBOARD_ID_PINNED_ROW, 0, 0, 300, 30),
    StyleGuidRow(PINBOARD_ID_PINNED_ROW, 370, gVelkImagePackageGuid),
    StyleRow(PINBOARD_ID_PINNED_ROW, 604, 604),
    StyleRow(PINBOARD_ID_PINNED_ROW, 605, 605),
    StyleSetEnd(PINBOARD_ID_PINNED_ROW),
    PIN_PANEL_STYLE(38927, 692, 84, 312, 22, 0xFF0E1114),
    PIN_BOX_STYLE(38937, 20, 712, 984, 40),
    PIN_BUTTON_STYLE(38939, 0, 2, 180, 34),
    PIN_BUTTON_STYLE(38940, 196, 2, 180, 34),
    PIN_BUTTON_STYLE(38941, 804, 2, 180, 34),
    PIN_PANEL_STYLE(38944, 0, 704, 1024, 2, 0xFF2A3038),
    PIN_TEXT_STYLE(PINBOARD_ID_HELP, 24, 624, 980, 76, 13, 0xFF9AA3AD),
    StyleTableEnd(),
};
