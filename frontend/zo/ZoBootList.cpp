// The ZO Mode page's boot priority list: its items from the cached BootOrder,
// the order the user drags into the pending boot order, and the hand-over.
#include "boot/bootmgr/BootOptions.h"
#include "engine/vars/VariableCache.h"
#include "frontend/dialog/DialogPage.h"
#include "frontend/bootpages/BootClassify.h"
#include "frontend/bootpages/BootOrderMerge.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/zo/ZoInternal.h"
#include "gui/containers/FreePositionContainer.h"
#include "gui/core/Element.h"
#include "platform/Memory.h"

UINT8 gBootSwitchState = 0;

namespace {

/// The variable table's index of BootOrder.
#define ZO_BOOT_ORDER_VARIABLE 7
#define LOAD_OPTION_HIDDEN 0x00000008
#define ZO_BOOT_ITEMS_MAX 64

/// The block BuildZoBootPriority allocated for the item nodes.
LayoutNode *mBootItems = nullptr;

// Returns NULL for 0xFFFF, for a number without a boot option and for a hidden option.
// BuildZoBootPriority then skips the entry and leaves its node slot zeroed and unlinked.
const BOOT_OPTION *ShownOption(UINT16 Number) {
  if (Number == 0xFFFF) {
    return nullptr;
  }
  const BOOT_OPTION *Option = BootFindOption(Number);
  return Option != nullptr && (Option->Attributes & LOAD_OPTION_HIDDEN) == 0 ? Option : nullptr;
}

// Item is touched only once its binding exists, so on FALSE it is still zeroed and outside the
// list.
BOOLEAN AppendBootItem(LayoutNode *List, LayoutNode *Item, const BOOT_OPTION *Option) {
  NodeBinding *Binding = ZoNewBinding(ZO_KIND_BOOT_ITEM, sizeof(ZO_BOOT_ITEM_RECORD));
  if (Binding == nullptr) {
    return FALSE;
  }
  static_cast<ZO_BOOT_ITEM_RECORD *>(Binding->Data)->OptionNumber = Option->OptionNumber;
  Item->Binding = Binding;
  Item->WidgetType = WIDGET_BUTTON;
  Item->ValueKind = 105;
  Item->HasHandler = 1;
  // Options for which ClassifyBootOption returns the same value share one id. The option number in
  // the record is what tells the items apart, and OnZoBootListFocus reads that.
  Item->Id = ZO_ID_BOOT_ITEM_FIRST + ClassifyBootOption(Option->OptionNumber);
  Item->PendingUpdate = PENDING_FULL;
  NodeAppendChild(List, Item);
  return TRUE;
}

} // namespace

// Returns at once while mBootItems is set, so a refresh has to call FreeZoBootList first.
VOID BuildZoBootPriority(VOID) {
  LayoutNode *List = ZoFindNode(ZO_ID_BOOT_LIST);
  if (List == nullptr || mBootItems != nullptr) {
    return;
  }
  UINTN Size = 0;
  auto *Order = static_cast<UINT16 *>(VarCacheCopyVariable(ZO_BOOT_ORDER_VARIABLE, &Size));
  if (Order == nullptr) {
    return;
  }
  UINTN Count = Size / sizeof(UINT16);
  // The size is taken over only while no order is pending; ApplyZoBootOrder later compares it with
  // the size of the variable.
  if (gPendingBootOrder == nullptr) {
    gPendingBootOrderSize = Size;
  }
  // One block holds a node for each BootOrder entry, shown or not: 10 bytes of BootOrder give 5
  // nodes.
  mBootItems =
      Count != 0 ? static_cast<LayoutNode *>(MemAllocZeroed(sizeof(LayoutNode) * Count)) : nullptr;
  for (UINTN Entry = 0; mBootItems != nullptr && Entry < Count; Entry++) {
    const BOOT_OPTION *Option = ShownOption(Order[Entry]);
    if (Option != nullptr && !AppendBootItem(List, &mBootItems[Entry], Option)) {
      break;
    }
  }
  FreeAndNull(&Order);
  ApplyStyleTable(List, gZoStyles);
  List->PendingUpdate = PENDING_REBUILD;
}

// The items live inside the mBootItems block, so their widgets and contents are released before
// the block is. A NULL list skips the walk but still frees the block.
VOID FreeZoBootList(LayoutNode *List) {
  if (List != nullptr) {
    for (LayoutNode *Item = List->FirstChild; Item != nullptr; Item = Item->NextSibling) {
      NodeTreeReleaseWidgets(Item);
      FreeNodeTree(Item);
    }
    List->FirstChild = nullptr;
  }
  FreeAndNull(&mBootItems);
}

// The list shows only some of the options, so the complete cached BootOrder goes along with the
// dragged order for the merge.
EFI_STATUS ZoTakeBootListOrder(const UINT16 *Order, UINTN Count) {
  UINTN Size = 0;
  auto *Merged = static_cast<UINT16 *>(VarCacheCopyVariable(ZO_BOOT_ORDER_VARIABLE, &Size));
  return BootOrderTakePending(Order, Count, Merged, Size);
}

// Overwrites the buffer ZoReadVariable points to in place, so both sizes must match: a pending
// order of 8 bytes against a variable of 10 is refused with EFI_BAD_BUFFER_SIZE.
EFI_STATUS ApplyZoBootOrder(VOID) {
  if (gPendingBootOrder == nullptr) {
    return EFI_NOT_FOUND;
  }
  VOID *Cached = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(ZoReadVariable(u"BootOrder", &gEfiGlobalVariableGuid, &Cached, &Size))) {
    return EFI_NOT_FOUND;
  }
  if (Size != gPendingBootOrderSize) {
    return EFI_BAD_BUFFER_SIZE;
  }
  CopyMem(Cached, gPendingBootOrder, Size);
  return EFI_SUCCESS;
}

VOID OnZoBootListFocus(NodeBinding *Binding, VOID *Data) {
  gReturnBinding = Binding;
  LayoutNode *List = ZoFindNode(ZO_ID_BOOT_LIST);
  auto *Container = static_cast<CFreePositionContainer *>((VOID *)NodeControl(List));
  if (Data == nullptr || Container == nullptr || Container->GetChildHost() == nullptr) {
    return;
  }
  // The drag relinked the items' elements in their new order: read the option numbers back
  // through the item nodes.
  UINT16 Order[ZO_BOOT_ITEMS_MAX];
  UINTN Count = 0;
  // The outer walk follows the elements, which carry the new order; the inner one finds the node
  // that owns each element. An element without a matching item adds nothing, and reading stops at
  // ZO_BOOT_ITEMS_MAX entries.
  for (CElement *Element = Container->GetChildHost()->GetFirstChild();
       Element != nullptr && Count < ZO_BOOT_ITEMS_MAX; Element = Element->GetNextSibling()) {
    for (LayoutNode *Item = List->FirstChild; Item != nullptr; Item = Item->NextSibling) {
      if (NodeElement(Item) == Element && NodeGetBinding(Item) != nullptr) {
        Order[Count++] =
            (UINT16) static_cast<const ZO_BOOT_ITEM_RECORD *>(Item->Binding->Data)->OptionNumber;
      }
    }
  }
  (VOID) ZoTakeBootListOrder(Order, Count);
}

// Each call flips between the split view and a boot list that takes over the tuning area's room.
VOID OnZoBootSwitchAll(NodeBinding *Binding, VOID *Data) {
  (VOID) Data;
  gReturnBinding = Binding;
  gBootSwitchState = gBootSwitchState == 0 ? 1 : 0;
  BOOLEAN Expanded = gBootSwitchState == 1;
  CElement *Tuning = NodeElement(ZoFindNode(ZO_ID_TUNING_AREA));
  CElement *Area = NodeElement(ZoFindNode(ZO_ID_BOOT_AREA));
  LayoutNode *ListNode = ZoFindNode(ZO_ID_BOOT_LIST);
  CElement *List = NodeElement(ListNode);
  if (Tuning != nullptr) {
    Tuning->SetAcceptsPointer(Expanded ? FALSE : TRUE);
    Tuning->SetSuppressParentRelayout(Expanded ? TRUE : FALSE);
    Tuning->SetVisible(Expanded ? FALSE : TRUE);
    Tuning->SetHeight(Expanded ? 0 : ScaleDesignValue(228, FALSE, gScaleY));
  }
  // Both layouts end at the same design height: 230 + 311 collapsed and 0 + 541 expanded. The list
  // inside grows from 245 to 473, the 228 units the tuning area gives up.
  if (Area != nullptr) {
    Area->SetX(0);
    Area->SetY(ScaleDesignValue(Expanded ? 0 : 230, FALSE, gScaleY));
    Area->SetHeight(ScaleDesignValue(Expanded ? 541 : 311, FALSE, gScaleY));
  }
  if (List != nullptr) {
    List->SetHeight(ScaleDesignValue(Expanded ? 473 : 245, FALSE, gScaleY));
  }
  auto *Container = static_cast<CFreePositionContainer *>((VOID *)NodeControl(ListNode));
  if (Container != nullptr) {
    Container->ResetLayout();
  }
}
