// The BBS Menu and Boot Order pages and their items.
#include "frontend/bootpages/BootPages.h"

#include "boot/bootmgr/BootOptions.h"
#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/ui/TextScreenHii.h"
#include "frontend/bootpages/BootClassify.h"
#include "frontend/bootpages/BootOrderMerge.h"
#include "frontend/dialog/DialogPage.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/nodes/PageBuilder.h"
#include "frontend/nodes/PageRoots.h"
#include "frontend/page/PageDisplay.h"
#include "gui/controls/Control.h"
#include "gui/core/Element.h"
#include "platform/Memory.h"
#include "resources/OrnSetupStrings.h"

namespace {

// Builds the BBS Menu and Boot Order pages from fixed template rows, adds one button per boot
// entry and handles their presses and drags. Each build first frees the old items, then the old
// page, and applies the style table last so that the new items are styled too. A drag in the Boot
// Order list is read back from the order of the screen elements, turned into option numbers and
// merged into the pending boot order, while the save button and the BBS items open a save-and-exit
// dialog. The page roots are published in gBbsMenuPage and gBootOrderPage.
constexpr UINT32 kBbsListLocalId = 61;
constexpr UINT32 kBootOrderListLocalId = 56;
constexpr UINT32 kBbsItemId = 23;
constexpr UINT32 kBbsButtonLabelLocalId = 63;
constexpr UINT32 kBootOrderButtonLabelLocalId = 62;

} // namespace

// The last three numbers of a row are the parent's local id, the row's own local id and its style
// key. The button's label therefore names 59, the button, as its parent, and the list at
// kBbsListLocalId starts empty because BuildBbsMenuPage fills it.
const NodeTemplate gBbsMenuRows[] = {
    {nullptr, 0, 0, 2001, 0, 57, 16},
    {nullptr, 0, 0, 1005, 57, 58, 17},
    {OnBbsMenuItem, STR_BUTTON_OK, 105, 1002, 57, 59, 18},
    {nullptr, STR_FE_START_BBS_MENU, 105, 1001, 57, 60, 19},
    {nullptr, 0, 202, 2002, 57, kBbsListLocalId, 22},
    // The button's label: the button itself shows no text.
    {nullptr, STR_FE_BOOT_PAGE_SAVE_EXIT, 105, 1001, 59, kBbsButtonLabelLocalId, 24},
};

const UINT32 gBbsMenuRowCount = sizeof(gBbsMenuRows) / sizeof(gBbsMenuRows[0]);

// Laid out like gBbsMenuRows. OnBootOrderDragged sits on the list row and not on the items, since
// a drag concerns the order of the whole list.
const NodeTemplate gBootOrderRows[] = {
    {nullptr, 0, 0, 2001, 0, 50, 0x10000},
    {nullptr, 0, 0, 1005, 50, 51, 0x10001},
    {OnBootOrderSave, STR_BUTTON_OK, 105, 1002, 50, 52, 0x10002},
    {nullptr, STR_FE_BOOT, 105, 1001, 50, 53, 0x10003},
    {nullptr, 0, 0, 2002, 50, 54, 0x10004},
    {nullptr, STR_FE_START_BOOT_ORDER, 105, 1002, 54, 55, 0x10005},
    {OnBootOrderDragged, 0, 202, 2007, 50, kBootOrderListLocalId, 0x10006},
    {nullptr, STR_FE_BOOT_PAGE_SAVE_EXIT, 105, 1001, 52, kBootOrderButtonLabelLocalId, 0x10009},
};

// Each of these macros expands to one complete style set, closed by StyleSetEnd, so a table can
// mix them with sets written out row by row.
#define BOOT_PAGE_ROOT_STYLE(Key)                                                                  \
  StyleRow(Key, PROP_X, 0), StyleRow(Key, PROP_Y, 0), StyleRow(Key, PROP_WIDTH, 1024),             \
      StyleRow(Key, PROP_HEIGHT, 768), StyleRow(Key, PROP_BACKGROUND, 0xFF101112),                 \
      StyleSetEnd(Key)
#define BOOT_PAGE_TITLE_STYLE(Key)                                                                 \
  StyleRow(Key, PROP_X, 90), StyleRow(Key, PROP_Y, 50), StyleRow(Key, PROP_WIDTH, 600),            \
      StyleRow(Key, PROP_HEIGHT, 40), StyleRow(Key, PROP_FONT_SIZE, 24),                           \
      StyleRow(Key, PROP_TEXT_COLOUR, 0xFFFFFFFF), StyleSetEnd(Key)
// The button's right edge, 804 + 130 = 934, matches that of the list, 90 + 844. The list ends at
// 110 + 550 = 660, above the button's top at 680.
#define BOOT_PAGE_BUTTON_STYLE(Key)                                                                \
  StyleRow(Key, PROP_X, 804), StyleRow(Key, PROP_Y, 680), StyleRow(Key, PROP_WIDTH, 130),          \
      StyleRow(Key, PROP_HEIGHT, 35), StyleRow(Key, PROP_FONT_SIZE, 14),                           \
      StyleRow(Key, PROP_TEXT_COLOUR, 0xFFFFFFFF),                                                 \
      StyleRow(Key, PROP_FOCUSED_TEXT_COLOUR, 0xFF1CECFE),                                         \
      StyleRow(Key, PROP_FRAME_COLOUR, 0xCC1CECFE), StyleRow(Key, PROP_BACKGROUND, 0xFF2B2C2D),    \
      StyleSetEnd(Key)
// The same size as the button and placed at its origin, so the label covers it completely;
// ShowBootPage has to make the label ignore the pointer for that reason.
#define BOOT_PAGE_BUTTON_LABEL_STYLE(Key)                                                          \
  StyleRow(Key, PROP_X, 0), StyleRow(Key, PROP_Y, 0), StyleRow(Key, PROP_WIDTH, 130),              \
      StyleRow(Key, PROP_HEIGHT, 35), StyleRow(Key, PROP_FONT_SIZE, 14),                           \
      StyleRow(Key, PROP_TEXT_ALIGN, 1), StyleRow(Key, PROP_TEXT_COLOUR, 0xFFFFFFFF),              \
      StyleSetEnd(Key)
// No position is set, because the list places its items. The width equals the list's 844.
#define BOOT_PAGE_ITEM_STYLE(Key, Colour)                                                          \
  StyleRow(Key, PROP_WIDTH, 844), StyleRow(Key, PROP_HEIGHT, 40),                                  \
      StyleRow(Key, PROP_FONT_SIZE, 14), StyleRow(Key, PROP_TEXT_COLOUR, 0xFFFFFFFF),              \
      StyleRow(Key, PROP_FOCUSED_TEXT_COLOUR, 0xFF1CECFE), StyleRow(Key, PROP_BACKGROUND, Colour), \
      StyleSetEnd(Key)
#define BOOT_PAGE_LIST_STYLE(Key, Direction)                                                       \
  StyleRow(Key, PROP_X, 90), StyleRow(Key, PROP_Y, 110), StyleRow(Key, PROP_WIDTH, 844),           \
      StyleRow(Key, PROP_HEIGHT, 550), StyleRow(Key, PROP_LAYOUT_1, Direction),                    \
      StyleRow(Key, 347, 6), StyleSetEnd(Key)

const UINT32 gBootOrderRowCount = sizeof(gBootOrderRows) / sizeof(gBootOrderRows[0]);

// Keyed by the style keys of gBbsMenuRows. kBbsItemId has no template row; it belongs to the items
// made at run time.
const StyleEntry gBbsMenuStyles[] = {
    BOOT_PAGE_ROOT_STYLE(16),
    StyleRow(17, PROP_X, 0),
    StyleRow(17, PROP_Y, 0),
    StyleRow(17, PROP_WIDTH, 1024),
    StyleRow(17, PROP_HEIGHT, 100),
    StyleRow(17, PROP_BACKGROUND, 0xFF2B2C2D),
    StyleSetEnd(17),
    BOOT_PAGE_BUTTON_STYLE(18),
    BOOT_PAGE_TITLE_STYLE(19),
    BOOT_PAGE_LIST_STYLE(22, 0),
    BOOT_PAGE_ITEM_STYLE(kBbsItemId, 0xFF2B2C2D),
    BOOT_PAGE_BUTTON_LABEL_STYLE(24),
    StyleTableEnd(),
};

// The item keys here must agree with the table in BootOrderItemStyle, which picks one of them for
// each boot entry.
const StyleEntry gBootOrderStyles[] = {
    BOOT_PAGE_ROOT_STYLE(0x10000),
    StyleRow(0x10001, PROP_X, 0),
    StyleRow(0x10001, PROP_Y, 0),
    StyleRow(0x10001, PROP_WIDTH, 1024),
    StyleRow(0x10001, PROP_HEIGHT, 100),
    StyleRow(0x10001, PROP_BACKGROUND, 0xFF2B2C2D),
    StyleSetEnd(0x10001),
    BOOT_PAGE_BUTTON_STYLE(0x10002),
    BOOT_PAGE_TITLE_STYLE(0x10003),
    StyleRow(0x10004, PROP_X, 90),
    StyleRow(0x10004, PROP_Y, 80),
    StyleRow(0x10004, PROP_WIDTH, 600),
    StyleRow(0x10004, PROP_HEIGHT, 30),
    StyleSetEnd(0x10004),
    StyleRow(0x10005, PROP_WIDTH, 600),
    StyleRow(0x10005, PROP_HEIGHT, 30),
    StyleRow(0x10005, PROP_FONT_SIZE, 14),
    StyleRow(0x10005, PROP_TEXT_COLOUR, 0xFFB0B0B0),
    StyleSetEnd(0x10005),
    BOOT_PAGE_LIST_STYLE(0x10006, 0),
    // The items by device kind: floppy, disk, CD-ROM, USB (and the two kinds never given).
    BOOT_PAGE_ITEM_STYLE(0x101F, 0xFF2B2C2D),
    BOOT_PAGE_ITEM_STYLE(0x1000B, 0xFF3A2D4D),
    BOOT_PAGE_ITEM_STYLE(0x10007, 0xFF2B2C2D),
    BOOT_PAGE_ITEM_STYLE(0x1000A, 0xFF2D3F4D),
    BOOT_PAGE_ITEM_STYLE(0x1022, 0xFF2B2C2D),
    BOOT_PAGE_ITEM_STYLE(0x10008, 0xFF2D4D35),
    BOOT_PAGE_BUTTON_LABEL_STYLE(0x10009),
    StyleTableEnd(),
};

namespace {

// Supplies the binding kind of a template row through mBbsRules. The cases are local ids from
// gBbsMenuRows, so renumbering a row there means changing it here as well; 0 is the answer for
// rows without a kind of their own.
UINT32 BbsRowKind(const NodeTemplate *Row) {
  switch (Row->LocalId) {
  case 59:
    return 0x10070;
  case 60:
  case kBbsButtonLabelLocalId:
    return 0x10030;
  case kBbsListLocalId:
    return BINDING_KIND_BBS_MENU_LIST;
  default:
    return 0;
  }
}

// The counterpart for gBootOrderRows. The title, the hint and the button's label share one kind.
UINT32 BootOrderRowKind(const NodeTemplate *Row) {
  switch (Row->LocalId) {
  case 52:
    return 0x10051;
  case 53:
  case 55:
  case kBootOrderButtonLabelLocalId:
    return 0x10030;
  case 54:
    return 0x10052;
  case kBootOrderListLocalId:
    return BINDING_KIND_BOOT_ORDER_LIST;
  default:
    return 0;
  }
}

const PAGE_BUILD_RULES mBbsRules = {PAGE_RECORD_ROW, 0, BbsRowKind, gBbsMenuStyles};
const PAGE_BUILD_RULES mBootOrderRules = {PAGE_RECORD_ROW, 0, BootOrderRowKind, gBootOrderStyles};

// These own the template nodes. gBbsMenuPage and gBootOrderPage point at their roots, so both
// pointers are cleared whenever the pages are freed.
TEMPLATE_PAGE mBbs = {};
TEMPLATE_PAGE mBootOrder = {};
/// The items of each page, one block apiece (their bindings belong to the page's tree).
LayoutNode *mBbsItems = nullptr;
LayoutNode *mBootOrderItems = nullptr;

// Searches the template rows and not the items, which live in blocks of their own. It gives
// nullptr while a page is not built, so the build and free functions can call it at any time.
LayoutNode *NodeOfLocalId(TEMPLATE_PAGE *Page, UINT32 LocalId) {
  for (UINT32 Index = 0; Page->Block != nullptr && Index < Page->Count; ++Index) {
    if (Page->Block[Index].LocalId == LocalId) {
      return &Page->Block[Index];
    }
  }
  return nullptr;
}

/// A button item of kind Kind with a zeroed record of RecordSize bytes; FALSE without memory.
BOOLEAN MakeItem(LayoutNode *Node, UINT32 Id, UINT32 Kind, UINTN RecordSize, UINT8 RecordForm) {
  auto *Binding = static_cast<NodeBinding *>(MemAllocZeroed(sizeof(NodeBinding)));
  VOID *Record = MemAllocZeroed(RecordSize);
  // Both allocations are tested together so that whichever succeeded is freed. The node is not
  // touched on failure and must then not be appended to the list.
  if (Binding == nullptr || Record == nullptr) {
    FreeAndNull(&Binding);
    FreeAndNull(&Record);
    return FALSE;
  }
  Binding->Origin = NODE_ORIGIN_FRONTEND;
  Binding->Kind = Kind;
  Binding->Data = Record;
  Binding->RecordForm = RecordForm;
  // From here on the binding and its record belong to the node and are freed by way of FreeItems.
  Node->Binding = Binding;
  Node->WidgetType = 1002;
  Node->ValueKind = 105;
  Node->HasHandler = 1;
  Node->Id = Id;
  Node->PendingUpdate = PENDING_FULL;
  return TRUE;
}

/// Drops the items under List: their bindings and records, then their block.
VOID FreeItems(LayoutNode *List, LayoutNode **Items) {
  if (List != nullptr) {
    for (LayoutNode *Item = List->FirstChild; Item != nullptr;) {
      // The next sibling is fetched before the item is torn down. The widgets go first, while the
      // item's binding still exists.
      LayoutNode *Next = Item->NextSibling;
      NodeTreeReleaseWidgets(Item);
      FreeNodeTree(Item);
      Item = Next;
    }
    // The list must not keep pointing into the block that is freed next.
    List->FirstChild = nullptr;
  }
  // Runs without a list too, so an items block is released even when its page is gone.
  FreeAndNull(Items);
}

// Both pages show the same texts; Kind is what tells the dialog which of the two actions was asked
// for.
VOID AskSaveAndExit(UINT32 Kind) {
  ShowDialog(&gDialogTextSets[DIALOG_TEXT_SAVE_AND_EXIT], Kind);
}

} // namespace

// Fills Nodes with the list's items in the order they now have on screen and returns how many were
// found. An element that no item made is skipped, so the count may be smaller than the number of
// items, and Max bounds what is written.
UINTN DraggedListOrder(IN CONST LayoutNode *List, OUT LayoutNode **Nodes, IN UINTN Max) {
  CControl *Container = NodeControl(List);
  CElement *Host = Container != nullptr ? Container->GetChildHost() : nullptr;
  if (Host == nullptr || Nodes == nullptr) {
    return 0;
  }
  // The drag relinked the items' elements, not the nodes: each element is
  // matched back to the node that made it.
  UINTN Count = 0;
  for (CElement *Element = Host->GetFirstChild(); Element != nullptr && Count < Max;
       Element = Element->GetNextSibling()) {
    for (LayoutNode *Item = List->FirstChild; Item != nullptr; Item = Item->NextSibling) {
      if (NodeElement(Item) == Element) {
        Nodes[Count++] = Item;
        break;
      }
    }
  }
  return Count;
}

// Takes the order now shown in the list as the pending boot order. The boot variable itself is not
// written here.
VOID OnBootOrderDragged(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Data;
  LayoutNode *List = NodeOfLocalId(&mBootOrder, kBootOrderListLocalId);
  UINTN Items = 0;
  // The items are counted first, because that number sizes both arrays and is the limit given to
  // DraggedListOrder.
  for (LayoutNode *Item = List != nullptr ? List->FirstChild : nullptr; Item != nullptr;
       Item = Item->NextSibling) {
    ++Items;
  }
  if (Items == 0) {
    return;
  }
  auto **Nodes = static_cast<LayoutNode **>(MemAlloc(Items * sizeof(LayoutNode *)));
  auto *Numbers = static_cast<UINT16 *>(MemAlloc(Items * sizeof(UINT16)));
  // A failed allocation gives a count of 0, which skips the variable read and the merge below and
  // leads straight to the two frees.
  UINTN Count = Nodes != nullptr && Numbers != nullptr ? DraggedListOrder(List, Nodes, Items) : 0;
  for (UINTN Index = 0; Index < Count; ++Index) {
    // FillBootOrderRows stored the option number as a 64-bit value at the start of the record; it
    // came from a UINT16, so narrowing it loses nothing.
    Numbers[Index] = (UINT16) * static_cast<const UINT64 *>(Nodes[Index]->Binding->Data);
  }
  // Without memory the drag is shown but not taken: BootOrder stays as it was.
  UINTN Size = 0;
  auto *Image = Count != 0 ? static_cast<UINT16 *>(VarReadAlloc(
                                 u"BootOrder", &gEfiGlobalVariableGuid, nullptr, &Size))
                           : nullptr;
  // BootOrderTakePending takes over Image whether it succeeds or not, so Image is not freed here.
  // An Image that could not be read is NULL and is refused there. The page is refreshed only when
  // the order was taken.
  if (Count != 0 && !EFI_ERROR(BootOrderTakePending(Numbers, Count, Image, Size))) {
    PostPageRefresh(gBootOrderPage, Binding);
  }
  // The numbers were merged into Image by value, so both work arrays can go.
  FreeAndNull(&Nodes);
  FreeAndNull(&Numbers);
}

// The device kind is the index: floppy 1 gives 0x1000B, disk 2 gives 0x10007, CD-ROM 3 gives
// 0x1000A and USB 5 gives 0x10008. A kind of 6 or more gets the disk style.
UINT32 BootOrderItemStyle(IN UINT16 Kind) {
  static const UINT32 Styles[] = {0x101F, 0x1000B, 0x10007, 0x1000A, 0x1022, 0x10008};
  return Kind < sizeof(Styles) / sizeof(Styles[0]) ? Styles[Kind] : Styles[BOOT_KIND_DISK];
}

EFI_STATUS BuildBbsMenuPage(VOID) {
  // The items go before the page, because their list is found through the page's own block.
  FreeItems(NodeOfLocalId(&mBbs, kBbsListLocalId), &mBbsItems);
  FreeTemplatePage(&mBbs);
  // Cleared before the build, so a failure leaves no pointer to the freed page.
  gBbsMenuPage = nullptr;
  EFI_STATUS Status = BuildTemplatePage(gBbsMenuRows, gBbsMenuRowCount, &mBbsRules, &mBbs);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mBbs.Root->Binding->Kind = 0x10071;
  gBbsMenuPage = mBbs.Root;
  UINT16 Count = BootCountMenuItems();
  LayoutNode *List = NodeOfLocalId(&mBbs, kBbsListLocalId);
  // An empty menu is still a valid page: it keeps its title and button and reports success. The
  // same holds when there is no memory for the items.
  if (Count == 0 || List == nullptr) {
    return EFI_SUCCESS;
  }
  mBbsItems = static_cast<LayoutNode *>(MemAllocZeroed(Count * sizeof(LayoutNode)));
  if (mBbsItems == nullptr) {
    return EFI_SUCCESS;
  }
  for (UINT16 Item = 0; Item < Count; ++Item) {
    LayoutNode *Node = &mBbsItems[Item];
    if (!MakeItem(Node, kBbsItemId, BINDING_KIND_BBS_MENU_ITEM, sizeof(ROW_RECORD_EX),
                  PAGE_RECORD_ROW_EX)) {
      // The items already appended stay, so the page shows the first part of the menu. The
      // remaining nodes of the block are zeroed and not linked.
      break;
    }
    // Named and counted as BootLaunchMenuItem boots them, so a button boots what it names.
    const CHAR16 *Name = BootGetMenuItemName(Item, FALSE);
    auto *Record = static_cast<ROW_RECORD_EX *>(Node->Binding->Data);
    // An item without a name gets an empty string, so that it still has a string id and the later
    // items keep their index.
    Record->StringId = HiiAddStringAllLanguages(gEngineHiiHandle, Name != nullptr ? Name : u"");
    Record->Index = Item;
    Node->LocalId = kBbsItemId;
    NodeAppendChild(List, Node);
  }
  // Comes after the loop so that the appended items receive the kBbsItemId style.
  ApplyStyleTable(mBbs.Root, gBbsMenuStyles);
  return EFI_SUCCESS;
}

// Rebuilds the rows from the stored BootOrder, one item for each entry, including numbers without
// a boot option. The old rows are gone even when this fails.
EFI_STATUS FillBootOrderRows(VOID) {
  LayoutNode *List = NodeOfLocalId(&mBootOrder, kBootOrderListLocalId);
  FreeItems(List, &mBootOrderItems);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN Size = 0;
  auto *Order =
      static_cast<UINT16 *>(VarReadAlloc(u"BootOrder", &gEfiGlobalVariableGuid, nullptr, &Size));
  if (Order == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Records the size the rows were built from, the one BootOrderTakePending compares before it
  // continues an earlier drag.
  gPendingBootOrderSize = Size;
  // Rounds down, so a stray last byte makes no item: 5 bytes give 2 entries.
  UINTN Count = Size / sizeof(UINT16);
  EFI_STATUS Status = EFI_SUCCESS;
  // An empty BootOrder needs no block; the loop is skipped and the result is success with an empty
  // list.
  if (Count != 0) {
    mBootOrderItems = static_cast<LayoutNode *>(MemAllocZeroed(Count * sizeof(LayoutNode)));
    Status = mBootOrderItems != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Count && !EFI_ERROR(Status); ++Index) {
    LayoutNode *Node = &mBootOrderItems[Index];
    UINT16 Number = Order[Index];
    // The record is allocated at the size of ROW_RECORD_EX but marked PAGE_RECORD_ROW; its first
    // eight bytes take the option number that OnBootOrderDragged reads back.
    if (!MakeItem(Node, BootOrderItemStyle(ClassifyBootOption(Number)),
                  BINDING_KIND_BOOT_ORDER_ITEM, sizeof(ROW_RECORD_EX), PAGE_RECORD_ROW)) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    *static_cast<UINT64 *>(Node->Binding->Data) = Number;
    // All items share local id 57, one above the list's. They are told apart by their records.
    Node->LocalId = kBootOrderListLocalId + 1;
    NodeAppendChild(List, Node);
  }
  FreeAndNull(&Order);
  // All or nothing, unlike the BBS menu: a partial list would show a boot order that is not the
  // real one.
  if (EFI_ERROR(Status)) {
    FreeItems(List, &mBootOrderItems);
  }
  return Status;
}

EFI_STATUS BuildBootOrderPage(VOID) {
  FreeItems(NodeOfLocalId(&mBootOrder, kBootOrderListLocalId), &mBootOrderItems);
  FreeTemplatePage(&mBootOrder);
  gBootOrderPage = nullptr;
  EFI_STATUS Status =
      BuildTemplatePage(gBootOrderRows, gBootOrderRowCount, &mBootOrderRules, &mBootOrder);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mBootOrder.Root->Binding->Kind = 0x10050;
  // The result of filling the rows is dropped on purpose: without a readable BootOrder the page
  // still opens, with an empty list.
  gBootOrderPage = mBootOrder.Root;
  (VOID) FillBootOrderRows();
  ApplyStyleTable(mBootOrder.Root, gBootOrderStyles);
  return EFI_SUCCESS;
}

// Items are freed before the pages, for the lists can be looked up only while the page blocks
// exist. A second call finds nothing left to look up.
VOID FreeBootPages(VOID) {
  FreeItems(NodeOfLocalId(&mBbs, kBbsListLocalId), &mBbsItems);
  FreeItems(NodeOfLocalId(&mBootOrder, kBootOrderListLocalId), &mBootOrderItems);
  FreeTemplatePage(&mBbs);
  FreeTemplatePage(&mBootOrder);
  gBbsMenuPage = nullptr;
  gBootOrderPage = nullptr;
}

VOID ShowBootPage(IN LayoutNode *Page) {
  // The page is shown before the label's element is asked for, so that the setting reaches the
  // element now on screen.
  ShowPage(Page, nullptr);
  // A button's label sits on the button: a press on it belongs to the button.
  static const UINT32 Labels[] = {kBbsButtonLabelLocalId, kBootOrderButtonLabelLocalId};
  // Any page other than gBbsMenuPage is treated as the Boot Order page, so this must be called
  // with one of these two.
  TEMPLATE_PAGE *Template = Page == gBbsMenuPage ? &mBbs : &mBootOrder;
  CElement *Label = NodeElement(NodeOfLocalId(Template, Labels[Page == gBbsMenuPage ? 0 : 1]));
  if (Label != nullptr) {
    Label->SetAcceptsPointer(FALSE);
  }
}

// Handles the page's button. Neither argument is used: the dialog kind alone says what is to
// follow.
VOID OnBbsMenuItem(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  AskSaveAndExit(DIALOG_KIND_LEAVE_BBS_MENU);
}

// Nothing is written yet; the pending order waits for the dialog's answer.
VOID OnBootOrderSave(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  AskSaveAndExit(DIALOG_KIND_WRITE_BOOT_ORDER);
}
