/*
 * Keeps one statically allocated page node and gives it, on demand, the heap parts it needs. Setup
 * attaches a zeroed binding and applies the style table; release undoes both, so the pair can be
 * run again on the same node.
 */
#include "frontend/nodes/BlankPage.h"

#include "frontend/factory/WidgetFactory.h"
#include "frontend/page/PageDisplay.h"
#include "platform/Memory.h"

LayoutNode gBlankPage = {
    .Binding = nullptr,
    .ValueKind = 0,
    .EditKind = 0,
    .WidgetType = WIDGET_PAGE_CONTAINER,
    .Widget = nullptr,
    .Properties = nullptr,
    .PendingUpdate = PENDING_FULL,
    .HasHandler = 0,
    .Id = BLANK_PAGE_ID,
    .LocalId = 0,
    .Parent = nullptr,
    .FirstChild = nullptr,
    .NextSibling = nullptr,
    .PrevSibling = nullptr,
};

// 786 design rows, more than the design's 768: whatever the scaled height
// truncates to, the page still covers the screen's last row.
const StyleEntry gBlankPageStyle[] = {
    StyleRow(BLANK_PAGE_ID, PROP_X, 0),
    StyleRow(BLANK_PAGE_ID, PROP_Y, 0),
    StyleRow(BLANK_PAGE_ID, PROP_WIDTH, 1024),
    StyleRow(BLANK_PAGE_ID, PROP_HEIGHT, 786),
    StyleRow(BLANK_PAGE_ID, PROP_BACKGROUND, 0xFF000000),
    StyleSetEnd(BLANK_PAGE_ID),
    StyleTableEnd(),
};

EFI_STATUS SetupBlankPage(VOID) {
  // A repeated call keeps the existing binding, which would otherwise leak, but still applies the
  // style again.
  if (!NodeHasBinding(&gBlankPage)) {
    auto *Binding = static_cast<NodeBinding *>(MemAllocZeroed(sizeof(NodeBinding)));
    if (Binding == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Binding->Origin = NODE_ORIGIN_FRONTEND;
    gBlankPage.Binding = Binding;
  }
  ApplyStyleTable(&gBlankPage, gBlankPageStyle);
  return EFI_SUCCESS;
}

VOID ReleaseBlankPage(VOID) {
  // Widgets must go first: FreeNodeTree only clears the Widget pointer, after which the widget
  // could no longer be reached from the node.
  NodeTreeReleaseWidgets(&gBlankPage);
  FreeNodeTree(&gBlankPage);
  gBlankPage.PendingUpdate = PENDING_FULL;
}
