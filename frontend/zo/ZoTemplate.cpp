// The ZO Mode page's template rows and the binding kinds they get.
#include "frontend/factory/WidgetFactory.h"
#include "frontend/popup/SetupPopups.h"
#include "frontend/rfan/RFanPage.h"
#include "frontend/zo/ZoMode.h"

namespace {

/// A row: handler, text, value kind, widget type, parent and own local id, style key.
constexpr NodeTemplate Row(UINT32 Local, UINT32 Parent, UINT32 Type, UINT32 Text = 0,
                           NODE_ROW_HANDLER Handler = nullptr, UINT32 ValueKind = 0,
                           UINT32 Id = 0) {
  // Zero in an optional argument means "not given": the value kind then becomes 105 for a row with
  // text and 0 otherwise, and the style key comes from ZO_NODE_ID. Row 45113 passes 106 and no
  // key, so it keeps 106 and gets 45113 + 2049 = 47162, the memory profile combo's style. The
  // parent goes in before the local id here, the reverse of the parameter order; both are UINT32,
  // so a swap would still compile.
  return NodeTemplate{Handler,
                      Text,
                      ValueKind != 0 ? ValueKind : (Text != 0 ? 105u : 0u),
                      Type,
                      Parent,
                      Local,
                      Id != 0 ? Id : (UINT32)ZO_NODE_ID(Local)};
}

// Id lets several rows share one style. The DIMM rows 45102 to 45109 pass ZO_ID_DIMM_LINE (47150);
// without it row 45103 would get 47151, a key gZoStyles has no entries for.
constexpr NodeTemplate TextRow(UINT32 Local, UINT32 Parent, UINT32 Text, UINT32 Id = 0) {
  return Row(Local, Parent, WIDGET_TEXT, Text, nullptr, 105, Id);
}

// Takes no style key, so a button is styled under its own ZO_NODE_ID. Its local id also needs a
// case in ZoKindOf, because a row with a handler gets kind 0 from the default there.
constexpr NodeTemplate ButtonRow(UINT32 Local, UINT32 Parent, UINT32 Text,
                                 NODE_ROW_HANDLER Handler) {
  return Row(Local, Parent, WIDGET_BUTTON, Text, Handler, 105);
}

} // namespace

// A parent's row stands before the rows that name it, and the root names parent 0. Local ids are
// not unique: the separator 45177 appears three times in the bottom bar and shares one style. The
// array size is fixed, so adding or removing a row means changing ZO_TEMPLATE_ROWS too; with too
// few rows the rest would be zero-filled.
const NodeTemplate gZoTemplate[ZO_TEMPLATE_ROWS] = {
    // Root and frame.
    Row(45056, 0, WIDGET_PAGE_CONTAINER),
    Row(45057, 45056, WIDGET_PAGE_CONTAINER),
    Row(45058, 45057, WIDGET_IMAGE_BOX),
    Row(45059, 45057, WIDGET_IMAGE_BOX),
    Row(45060, 45057, WIDGET_IMAGE_BOX),
    Row(45061, 45057, WIDGET_IMAGE_BOX),
    Row(45062, 45057, WIDGET_BUSY_SPINNER),
    Row(45063, 45057, WIDGET_BUSY_SPINNER),
    // Top bar: the clock, two images and the language button.
    Row(45064, 45057, WIDGET_PAGE_CONTAINER),
    Row(45065, 45064, WIDGET_PAGE_CONTAINER),
    Row(45066, 45065, WIDGET_CLOCK, 0, OpenDateTimePopup),
    Row(45067, 45064, WIDGET_IMAGE_BOX),
    Row(45068, 45064, WIDGET_IMAGE_BOX),
    Row(45069, 45064, WIDGET_HORIZONTAL_LIST),
    ButtonRow(45074, 45069, 199, OnZoLanguageButton),
    // Information: board and CPU, the temperature chart, voltages.
    Row(45082, 45057, WIDGET_PAGE_CONTAINER),
    Row(45083, 45082, WIDGET_PACKING_CONTAINER),
    TextRow(45084, 45083, 278),
    TextRow(45085, 45083, 279),
    TextRow(45086, 45083, 280),
    TextRow(45087, 45083, 282),
    TextRow(45088, 45083, 284),
    Row(45089, 45082, WIDGET_PACKING_CONTAINER),
    TextRow(45090, 45089, 285),
    Row(45091, 45089, WIDGET_LINE_CHART),
    TextRow(45092, 45089, 286),
    Row(45093, 45082, WIDGET_PACKING_CONTAINER),
    TextRow(45095, 45093, 288),
    TextRow(45096, 45093, 289),
    TextRow(45097, 45093, 290),
    TextRow(45098, 45093, 291),
    // Memory and storage: DIMM lines, SATA lines, the memory profile.
    Row(45099, 45057, WIDGET_PAGE_CONTAINER),
    Row(45100, 45099, WIDGET_PACKING_CONTAINER),
    TextRow(45101, 45100, 292),
    TextRow(45102, 45100, 294, ZO_ID_DIMM_LINE),
    TextRow(45103, 45100, 296, ZO_ID_DIMM_LINE),
    TextRow(45104, 45100, 298, ZO_ID_DIMM_LINE),
    TextRow(45105, 45100, 300, ZO_ID_DIMM_LINE),
    TextRow(45106, 45100, 302, ZO_ID_DIMM_LINE),
    TextRow(45107, 45100, 304, ZO_ID_DIMM_LINE),
    TextRow(45108, 45100, 306, ZO_ID_DIMM_LINE),
    TextRow(45109, 45100, 308, ZO_ID_DIMM_LINE),
    Row(45115, 45099, WIDGET_PACKING_CONTAINER),
    TextRow(45117, 45115, 309),
    Row(45116, 45115, WIDGET_VERTICAL_LIST),
    TextRow(45118, 45116, 311, ZO_ID_SATA_LINE),
    TextRow(45119, 45116, 313, ZO_ID_SATA_LINE),
    TextRow(45120, 45116, 315, ZO_ID_SATA_LINE),
    TextRow(45121, 45116, 317, ZO_ID_SATA_LINE),
    TextRow(45122, 45116, 319, ZO_ID_SATA_LINE),
    TextRow(45123, 45116, 321, ZO_ID_SATA_LINE),
    TextRow(45124, 45116, 323, ZO_ID_SATA_LINE),
    Row(45111, 45099, WIDGET_PACKING_CONTAINER),
    TextRow(45112, 45111, 407),
    Row(45113, 45111, WIDGET_COMBO_BOX, 0, OnZoMemoryProfile, 106),
    TextRow(45114, 45111, 335),
    // Fans: heading, the fan rows, the CPU fan's curve preview.
    Row(45133, 45057, WIDGET_PAGE_CONTAINER),
    TextRow(45134, 45133, 338),
    Row(45135, 45133, WIDGET_VERTICAL_LIST),
    Row(45136, 45135, WIDGET_PACKING_CONTAINER),
    TextRow(45141, 45133, 361),
    Row(45142, 45133, WIDGET_IMAGE_BOX),
    Row(45143, 45133, WIDGET_LINE_CHART),
    ButtonRow(45144, 45133, 362, OpenRFanPage),
    // Right column: ZO System Tuning.
    Row(45146, 45057, WIDGET_PAGE_CONTAINER),
    Row(45148, 45146, WIDGET_PAGE_CONTAINER),
    Row(45155, 45148, WIDGET_ANIMATED_IMAGE, 0, OnZoTuningNext),
    Row(45151, 45148, WIDGET_ANIMATED_IMAGE, 0, OnZoTuningNext),
    TextRow(45149, 45148, 364),
    TextRow(45150, 45148, 365),
    TextRow(45160, 45148, 367),
    TextRow(45162, 45148, 368),
    TextRow(45164, 45148, 369),
    ButtonRow(45165, 45148, 374, OnZoTuningNext),
    Row(45166, 45148, WIDGET_BUTTON, 0, OnZoTuningPrev),
    Row(45167, 45148, WIDGET_BUTTON, 0, OnZoTuningIcon),
    // Right column: boot priority.
    Row(45168, 45146, WIDGET_PAGE_CONTAINER),
    TextRow(45169, 45168, 375),
    TextRow(45170, 45168, 376),
    ButtonRow(45171, 45168, 377, OnZoBootSwitchAll),
    Row(45172, 45168, WIDGET_FREE_POSITION, 0, OnZoBootListFocus, 202),
    Row(45173, 45146, WIDGET_PAGE_CONTAINER),
    Row(45174, 45173, WIDGET_IMAGE_BOX),
    ButtonRow(45175, 45173, 403, OnZoBootMenuButton),
    // Bottom bar.
    Row(45176, 45057, WIDGET_PACKING_CONTAINER),
    ButtonRow(45178, 45176, 404, OnZoDefaults),
    Row(45177, 45176, WIDGET_IMAGE_BOX),
    ButtonRow(45179, 45176, 405, OnZoSaveAndExit),
    Row(45177, 45176, WIDGET_IMAGE_BOX),
    ButtonRow(45180, 45176, 406, OnZoAdvancedMode),
    Row(45177, 45176, WIDGET_IMAGE_BOX),
    ButtonRow(45181, 45176, 529, OnZoFaqButton),
};

// Listed local ids decide first; handler and text count just for the remaining rows. Row must not
// be null.
UINT32 ZoKindOf(const NodeTemplate *Row) {
  switch (Row->LocalId) {
  case 45056:
    return ZO_KIND_ROOT;
  case 45066:
  // The tuning images 45151 and 45155 have the same handler and the same rectangle in gZoStyles.
  // This one gets the button kind, while 45155 falls to the default and gets 0.
  case 45151:
  case 45165:
  case 45171:
  case 45175:
  case 45178:
  case 45179:
  case 45180:
    return ZO_KIND_BUTTON;
  case 45074:
  case 45144:
  case 45181:
    return ZO_KIND_HOVER;
  // The chart has neither text nor handler, so without this case it would get 0 and lose the kind
  // by which its ticks reach the monitor.
  case 45091:
    return ZO_KIND_CHART_TICK;
  case 45113:
    return ZO_KIND_MEMORY_PROFILE;
  // The previous and icon buttons carry a handler but no text.
  case 45166:
  case 45167:
    return ZO_KIND_NOT_FOCUSABLE;
  case 45172:
    return ZO_KIND_BOOT_LIST;
  default:
    // Text is tested on the low 16 bits, the width of a string id. Row 45084 (text 278, no
    // handler) gives ZO_KIND_TEXT; container 45082 gives 0, as does a row with a handler and no
    // case above.
    return (Row->StringId & 0xFFFF) != 0 && Row->Handler == nullptr ? (UINT32)ZO_KIND_TEXT : 0u;
  }
}
