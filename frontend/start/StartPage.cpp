// The start page: five draggable tiles in FPLayoutOrder's order.
#include "frontend/start/StartPage.h"

#include "boot/bootmgr/BootLaunch.h"
#include "boot/post/PostScreen.h"
#include "frontend/bootpages/BootPages.h"
#include "frontend/nodes/PageBuilder.h"
#include "frontend/nodes/PageRoots.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/shell/SetupPages.h"
#include "frontend/start/StartLayout.h"
#include "gui/app/Application.h"
#include "gui/render/FrameBuffer.h"
#include "platform/Memory.h"
#include "resources/OrnSetupStrings.h"

namespace {

/// The EFI shell's firmware-volume file.
EFI_GUID mShellFile = {
    0xC57AD6B7, 0x0515, 0x40A8, {0x9D, 0x21, 0x55, 0x16, 0x52, 0x85, 0x4E, 0x37}};

constexpr UINT32 kRootKind = 0x10037;
constexpr UINT32 kContainerLocalId = 42;
constexpr UINT32 kTileWidth = 195;
constexpr UINT32 kTileHeight = 122;

// Rows 5 to 9 are the tiles (FPLayoutOrder names them by these indexes); the
// labels after them sit on the tiles and move with them.
} // namespace

// The order of the rows is part of the contract: ArrangeTiles and OnStartPageTilesDragged take
// Block[2] as the container and Block[5] to Block[9] as the tiles, so a row put in before them
// breaks both, and stored orders would then name other tiles. The last column is the key of the
// row's set in gStartPageStyles; the five tile labels share 266.
const NodeTemplate gStartPageRows[] = {
    {nullptr, 0, 0, 2001, 0, 40, 256},
    {nullptr, 0, 0, 1005, 40, 41, 257},
    {OnStartPageTilesDragged, 0, 202, 2007, 40, kContainerLocalId, 258},
    {nullptr, STR_FE_START_FOOTER, 105, 1001, 40, 43, 259},
    {nullptr, STR_FE_START, 105, 1001, 40, 44, 260},
    {OnStartPageAdvancedMode, 0, 0, 1002, kContainerLocalId, 45, 261},
    {OnStartPageExit, 0, 0, 1002, kContainerLocalId, 46, 262},
    {OnStartPageShell, 0, 0, 1002, kContainerLocalId, 47, 263},
    {OnStartPageBootOrder, 0, 0, 1002, kContainerLocalId, 48, 264},
    {OnStartPageBbsMenu, 0, 0, 1002, kContainerLocalId, 49, 265},
    {nullptr, STR_FE_START_ADVANCED_MODE, 105, 1001, 45, 50, 266},
    {nullptr, STR_FE_START_EXIT, 105, 1001, 46, 51, 266},
    {nullptr, STR_FE_START_SHELL, 105, 1001, 47, 52, 266},
    {nullptr, STR_FE_START_BOOT_ORDER, 105, 1001, 48, 53, 266},
    {nullptr, STR_FE_START_BBS_MENU, 105, 1001, 49, 54, 266},
};
const UINT32 gStartPageRowCount = sizeof(gStartPageRows) / sizeof(gStartPageRows[0]);
static_assert(START_FIRST_ITEM_ROW == 5 && START_ITEM_COUNT == 5, "tiles are rows 5 to 9");

// One whole style set, closing StyleSetEnd included, so that the five tiles differ only in their
// key.
#define START_TILE_STYLE(Key)                                                                      \
  StyleRow(Key, PROP_WIDTH, kTileWidth), StyleRow(Key, PROP_HEIGHT, kTileHeight),                  \
      StyleRow(Key, PROP_BACKGROUND, 0xFF2B2C2D),                                                  \
      StyleRow(Key, PROP_FOCUSED_BACKGROUND, 0xFF1CECFE),                                          \
      StyleRow(Key, PROP_HOVERED_BACKGROUND, 0xFF3B3C3D), StyleSetEnd(Key)

// Each key's rows stand together and end with StyleSetEnd; StyleTableEnd closes the table. Five
// tiles of 195 need 975 across and the container has 844, hence the scrolling. A label's 10 + 175
// leaves 10 free on the right of its tile, and 86 + 26 = 112 stays inside the tile's height of
// 122.
const StyleEntry gStartPageStyles[] = {
    StyleRow(256, PROP_X, 0),
    StyleRow(256, PROP_Y, 0),
    StyleRow(256, PROP_WIDTH, 1024),
    StyleRow(256, PROP_HEIGHT, 768),
    StyleSetEnd(256),
    StyleRow(257, PROP_X, 0),
    StyleRow(257, PROP_Y, 0),
    StyleRow(257, PROP_WIDTH, 1024),
    StyleRow(257, PROP_HEIGHT, 768),
    StyleRow(257, PROP_BACKGROUND, 0xFF101112),
    StyleSetEnd(257),
    // The tiles in one horizontal line that scrolls inside the container.
    StyleRow(258, PROP_X, 90),
    StyleRow(258, PROP_Y, 105),
    StyleRow(258, PROP_WIDTH, 844),
    StyleRow(258, PROP_HEIGHT, 508),
    StyleRow(258, PROP_LAYOUT_1, 1),
    StyleRow(258, 346, 0),
    StyleRow(258, 347, 15),
    StyleSetEnd(258),
    StyleRow(259, PROP_X, 90),
    StyleRow(259, PROP_Y, 705),
    StyleRow(259, PROP_WIDTH, 844),
    StyleRow(259, PROP_HEIGHT, 30),
    StyleRow(259, PROP_FONT_SIZE, 12),
    StyleRow(259, PROP_TEXT_COLOUR, 0xFFB0B0B0),
    StyleSetEnd(259),
    StyleRow(260, PROP_X, 90),
    StyleRow(260, PROP_Y, 50),
    StyleRow(260, PROP_WIDTH, 400),
    StyleRow(260, PROP_HEIGHT, 40),
    StyleRow(260, PROP_FONT_SIZE, 24),
    StyleRow(260, PROP_TEXT_COLOUR, 0xFFFFFFFF),
    StyleSetEnd(260),
    START_TILE_STYLE(261),
    START_TILE_STYLE(262),
    START_TILE_STYLE(263),
    START_TILE_STYLE(264),
    START_TILE_STYLE(265),
    StyleRow(266, PROP_X, 10),
    StyleRow(266, PROP_Y, 86),
    StyleRow(266, PROP_WIDTH, 175),
    StyleRow(266, PROP_HEIGHT, 26),
    StyleRow(266, PROP_FONT_SIZE, 14),
    StyleRow(266, PROP_TEXT_COLOUR, 0xFFFFFFFF),
    StyleSetEnd(266),
    StyleTableEnd(),
};

namespace {

// Picks the kind by LocalId first and by the presence of text last. Tiles 45 to 49 give 0x10032 to
// 0x10036, so the shell tile, 47, gives 0x10034. Rows with a string give 0x10030. The root and the
// background have neither and give 0; BuildStartPage sets the root's kind itself.
UINT32 StartRowKind(const NodeTemplate *Row) {
  if (Row->LocalId == kContainerLocalId) {
    return 0x10031;
  }
  if (Row->LocalId >= 45 && Row->LocalId <= 49) {
    return 0x10032 + (Row->LocalId - 45);
  }
  return Row->StringId != 0 ? 0x10030 : 0;
}

const PAGE_BUILD_RULES mStartRules = {PAGE_RECORD_ROW, 0, StartRowKind, gStartPageStyles};
TEMPLATE_PAGE mStart = {};

/// Links the tiles under the container in gStartLayout's order (a checked order of rows 5-9).
VOID ArrangeTiles(VOID) {
  LayoutNode *Container = &mStart.Block[2];
  // Only the container's link to its children and the tiles' sibling links are reset. The labels
  // hang under the tiles and are not touched, so they move along.
  Container->FirstChild = nullptr;
  for (UINT16 Place = 0; Place < gStartItemCount; ++Place) {
    // The stored value is used directly as an index into Block, which is why an order must pass
    // StartLayoutIsValid before it reaches gStartLayout. The order 7, 5, 9, 6, 8 puts the shell
    // tile first and Advanced Mode second.
    LayoutNode *Tile = &mStart.Block[gStartLayout[Place]];
    // The tile still carries the sibling links of its former place, so they are cleared before it
    // is appended.
    Tile->PrevSibling = nullptr;
    Tile->NextSibling = nullptr;
    NodeAppendChild(Container, Tile);
  }
}

} // namespace

EFI_STATUS BuildStartPage(VOID) {
  FreeStartPage();
  // The order is loaded before the nodes are built because ArrangeTiles needs both. If either step
  // fails, gStartPage is still NULL from the release above.
  EFI_STATUS Status = StartLayoutLoad();
  if (!EFI_ERROR(Status)) {
    Status = BuildTemplatePage(gStartPageRows, gStartPageRowCount, &mStartRules, &mStart);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // StartRowKind returns 0 for the root row, so its kind is filled in here.
  mStart.Root->Binding->Kind = kRootKind;
  ArrangeTiles();
  gStartPage = mStart.Root;
  return EFI_SUCCESS;
}

VOID FreeStartPage(VOID) {
  // Compared before gStartPage is cleared, because afterwards nothing would show that gMainPage
  // points into the nodes about to be released.
  if (gMainPage == gStartPage) {
    gMainPage = nullptr;
  }
  FreeTemplatePage(&mStart);
  gStartPage = nullptr;
  // Setup is left: the next build reads the stored order again, so a drag
  // that was not saved is dropped with the page.
  FreeAndNull(&gStartLayout);
  gStartItemCount = 0;
}

VOID OnStartPageTilesDragged(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  LayoutNode *Tiles[START_ITEM_COUNT] = {};
  // After a save gStartLayout is NULL and the drag is ignored. The same happens when the container
  // does not yield exactly five nodes, so Tiles is completely filled below.
  if (gStartLayout == nullptr || mStart.Block == nullptr ||
      DraggedListOrder(&mStart.Block[2], Tiles, START_ITEM_COUNT) != START_ITEM_COUNT) {
    return;
  }
  UINT16 Order[START_ITEM_COUNT];
  for (UINT16 Place = 0; Place < START_ITEM_COUNT; ++Place) {
    // The distance from the start of Block is the template row: a tile at &Block[7] gives 7.
    Order[Place] = (UINT16)(Tiles[Place] - mStart.Block);
  }
  // Nodes other than the tiles, or one tile listed twice, are refused here, before the current
  // order is overwritten.
  if (!StartLayoutIsValid(Order, sizeof(Order))) {
    return;
  }
  CopyMem(gStartLayout, Order, sizeof(Order));
  // The nodes follow too, so widgets made again show the new order.
  ArrangeTiles();
}

VOID OnStartPageAdvancedMode(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  EnterSetupPages();
}

VOID OnStartPageExit(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  // Leaves without saving; the shell resets only when a reset was asked for.
  CApplication::GetInstance()->quit = TRUE;
}

VOID OnStartPageShell(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  UINTN Width = 0;
  UINTN Height = 0;
  // The resolution and the screen are both taken before the launch, since the shell draws over the
  // one and may change the other.
  GfxGetResolution(&Width, &Height);
  CFrameBuffer::GetInstance()->SaveScreen();
  // The firmware-volume shell is tried first; shell.efi is launched only when that returns an
  // error.
  if (EFI_ERROR(BootLaunchFvFile(&mShellFile))) {
    (VOID) BootLaunchFilePath(u"shell.efi");
  }
  // The shell may have changed the mode; the saved screen is put back in the nearest one.
  if (Width != 0 && Height != 0) {
    GfxSetNearestMode(Width, Height);
  }
  // The mode comes first and the saved picture second, so that the picture lands in the resolution
  // just set. ShowPage then brings back the page that was current.
  CFrameBuffer::GetInstance()->RestoreScreen();
  ShowPage(gMainPage, gReturnBinding);
}

VOID OnStartPageBootOrder(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  ShowBootPage(gBootOrderPage);
}

VOID OnStartPageBbsMenu(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  ShowBootPage(gBbsMenuPage);
}
