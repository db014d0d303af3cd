// The ZO Mode page's boot priority list: its items from the cached BootOrder,
// the order the user drags into the pending boot order, and the hand-over.
#include "boot/bootmgr/BootOptions.h"
#include "engine/vars/VariableCache.h"
#include "frontend/dialog/DialogPage.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/zo/ZoInternal.h"
#include "gui/containers/FreePositionContainer.h"
#include "gui/core/Element.h"
#include "platform/Memory.h"
#include "platform/uefi/DevicePath.h"

UINT8 gBootSwitchState = 0;

namespace {

/// The variable table's index of BootOrder.
#define ZO_BOOT_ORDER_VARIABLE 7
#define LOAD_OPTION_HIDDEN 0x00000008
#define ZO_PATH_NODES_MAX 64

/// The block BuildZoBootPriority allocated for the item nodes.
LayoutNode *mBootItems = nullptr;

/// BBS device types of legacy options.
enum : UINT16 { BBS_FLOPPY = 1, BBS_HARDDISK = 2, BBS_CDROM = 3, BBS_USB = 5 };

/// 0 other, 1 floppy, 2 hard disk, 3 CD-ROM, 5 USB, by the option's device path.
UINT32 BootOptionClass(const BOOT_OPTION *Option) {
  const auto *Node = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Option->DevicePath);
  UINT32 Class = 0;
  for (UINTN Count = 0; Node != nullptr && Count < ZO_PATH_NODES_MAX && !IsDevicePathEnd(Node);
       Count++) {
    UINT16 Length = DevicePathNodeLength(Node);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      break;
    }
    if (Node->Type == BBS_DEVICE_PATH && Node->SubType == BBS_BBS_DP &&
        Length >= sizeof(BBS_BBS_DEVICE_PATH) - 1) {
      UINT16 Type = reinterpret_cast<const BBS_BBS_DEVICE_PATH *>(Node)->DeviceType;
      return Type == BBS_FLOPPY || Type == BBS_CDROM || Type == BBS_USB ? Type : 2;
    }
    if (Node->Type == MESSAGING_DEVICE_PATH &&
        (Node->SubType == MSG_USB_DP || Node->SubType == MSG_USB_CLASS_DP)) {
      return 5;
    }
    if (Node->Type == MEDIA_DEVICE_PATH && Node->SubType == MEDIA_CDROM_DP) {
      return 3;
    }
    if ((Node->Type == MEDIA_DEVICE_PATH && Node->SubType == MEDIA_HARDDRIVE_DP) ||
        (Node->Type == MESSAGING_DEVICE_PATH &&
         (Node->SubType == MSG_SATA_DP || Node->SubType == MSG_NVME_NAMESPACE_DP ||
          Node->SubType == MSG_ATAPI_DP || Node->SubType == MSG_SCSI_DP))) {
      Class = 2;
    }
    Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>((const UINT8 *)Node + Length);
  }
  return Class;
}

const BOOT_OPTION *ShownOption(UINT16 Number) {
  if (Number == 0xFFFF) {
    return nullptr;
  }
  const BOOT_OPTION *Option = BootFindOption(Number);
  return Option != nullptr && (Option->Attributes & LOAD_OPTION_HIDDEN) == 0 ? Option : nullptr;
}

BOOLEAN AppendBootItem(LayoutNode *List, LayoutNode *Item, const BOOT_OPTION *Option) {
  auto *Binding = static_cast<NodeBinding *>(MemAllocZeroed(sizeof(NodeBinding)));
  auto *Record = static_cast<ZO_BOOT_ITEM_RECORD *>(MemAllocZeroed(sizeof(ZO_BOOT_ITEM_RECORD)));
  if (Binding == nullptr || Record == nullptr) {
    FreeAndNull(&Binding);
    FreeAndNull(&Record);
    return FALSE;
  }
  Record->OptionNumber = Option->OptionNumber;
  Binding->Origin = NODE_ORIGIN_FRONTEND;
  Binding->Kind = ZO_KIND_BOOT_ITEM;
  Binding->Data = Record;
  Item->Binding = Binding;
  Item->WidgetType = WIDGET_BUTTON;
  Item->ValueKind = 105;
  Item->HasHandler = 1;
  Item->Id = ZO_ID_BOOT_ITEM_FIRST + BootOptionClass(Option);
  Item->PendingUpdate = PENDING_FULL;
  NodeAppendChild(List, Item);
  return TRUE;
}

} // namespace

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
  if (gPendingBootOrder == nullptr) {
    gPendingBootOrderSize = Size;
  }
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

EFI_STATUS ZoTakeBootListOrder(const UINT16 *Order, UINTN Count) {
  UINTN Size = 0;
  auto *Merged = static_cast<UINT16 *>(VarCacheCopyVariable(ZO_BOOT_ORDER_VARIABLE, &Size));
  if (Merged == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN Entries = Size / sizeof(UINT16);
  if (gPendingBootOrder != nullptr && gPendingBootOrderSize == Size) {
    CopyMem(Merged, gPendingBootOrder, Size);
  }
  // The reported numbers take, in their new order, the places the shown entries held: every
  // reported number must be one of the image's shown entries, each once.
  EFI_STATUS Status = Order != nullptr || Count == 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
  UINTN Next = 0;
  for (UINTN Entry = 0; !EFI_ERROR(Status) && Entry < Entries; Entry++) {
    if (ShownOption(Merged[Entry]) == nullptr) {
      continue;
    }
    Next++;
  }
  if (!EFI_ERROR(Status) && Next != Count) {
    Status = EFI_INVALID_PARAMETER;
  }
  for (UINTN At = 0; !EFI_ERROR(Status) && At < Count; At++) {
    BOOLEAN Held = FALSE;
    for (UINTN Entry = 0; Entry < Entries; Entry++) {
      Held = Held || (Merged[Entry] == Order[At] && ShownOption(Merged[Entry]) != nullptr);
    }
    for (UINTN Earlier = 0; Earlier < At; Earlier++) {
      Held = Held && Order[Earlier] != Order[At];
    }
    Status = Held ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
  }
  if (!EFI_ERROR(Status)) {
    Next = 0;
    for (UINTN Entry = 0; Entry < Entries; Entry++) {
      if (ShownOption(Merged[Entry]) != nullptr) {
        Merged[Entry] = Order[Next++];
      }
    }
    FreeAndNull(&gPendingBootOrder);
    gPendingBootOrder = Merged;
    gPendingBootOrderSize = Size;
    return EFI_SUCCESS;
  }
  FreeAndNull(&Merged);
  return Status;
}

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
  (VOID) Data;
  gReturnBinding = Binding;
}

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
