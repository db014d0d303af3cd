/** @file
  Event 9 on front-end rows: most run their record's handler; fields of the
  edit-box popup, the network page, the date and time popup and the order
  lists first store what they committed into their page's fields.

  Each page owns its fields; the bridge only fills them, bounded by their
  size, so that a page handler finds the committed value when it runs.
**/
#include "frontend/bridge/Bridge.h"

#include "frontend/bridge/BridgeInternal.h"

#include "boot/bootmgr/BootLaunch.h"
#include "boot/bootmgr/BootMenu.h"
#include "frontend/nodes/PageRoots.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "frontend/popup/SetupPopups.h"
#include "frontend/values/DisplayValues.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"

NET_PAGE_FIELDS *gNetPageFields = nullptr;
EFI_TIME *gDateTimeFields = nullptr;

namespace {

/// The first octet of the IP address, the gateway and the DNS server names a host.
constexpr UINT16 kHostOctetLimit = 223;
constexpr UINT16 kOctetLimit = 255;
constexpr UINT16 kFirstYear = 1998;
constexpr UINT16 kLastYear = 2097;

/// An order buffer a list commits into: allocated zeroed on first use.
struct ORDER_BUFFER {
  UINT8 *Bytes;
  UINTN Size;
};

ORDER_BUFFER mBootOrder = {};
ORDER_BUFFER mStartItemOrder = {};

UINT8 *OrderBuffer(ORDER_BUFFER *Buffer, UINTN Size, UINTN *Bytes) {
  if (Buffer->Bytes == nullptr && Size != 0) {
    Buffer->Bytes = static_cast<UINT8 *>(MemAllocZeroed(Size));
    Buffer->Size = Buffer->Bytes != nullptr ? Size : 0;
  }
  *Bytes = Buffer->Size;
  return Buffer->Bytes;
}

/// A list's committed order into its buffer (at most the buffer's size).
VOID CommitOrder(ORDER_BUFFER *Buffer, const VOID *Data) {
  if (Data != nullptr && Buffer->Bytes != nullptr) {
    CopyMem(Buffer->Bytes, Data, Buffer->Size);
  }
}

UINT8 Clamp(UINT16 Value, UINT8 Low, UINT8 High) {
  return Value < Low ? Low : (Value > High ? High : (UINT8)Value);
}

/// A committed text into a page's buffer of Chars characters, always terminated.
VOID CopyText(CHAR16 *Buffer, UINTN Chars, const VOID *Data) {
  if (Buffer == nullptr || Data == nullptr || Chars == 0) {
    return;
  }
  const auto *Text = static_cast<const CHAR16 *>(Data);
  UINTN At = 0;
  for (; At + 1 < Chars && Text[At] != 0; At++) {
    Buffer[At] = Text[At];
  }
  Buffer[At] = 0;
}

VOID StoreOctet(UINT32 Kind, const VOID *Data) {
  if (gNetPageFields == nullptr || Data == nullptr) {
    return;
  }
  UINT16 Limit = NetOctetLimit(Kind);
  UINT16 Value = *static_cast<const UINT16 *>(Data);
  gNetPageFields->Octets[Kind - BRIDGE_KIND_NET_OCTET_FIRST] = Value > Limit ? Limit : Value;
}

/// The value record's field takes the data, the shown page follows, then its handler.
VOID StoreRecordValue(NodeBinding *Binding, const VOID *Data, BOOLEAN Word) {
  auto *Record = static_cast<FRONTEND_VALUE_RECORD *>(Binding->Data);
  if (Record == nullptr) {
    return;
  }
  if (Data != nullptr) {
    Record->Value = Word ? *static_cast<const UINT16 *>(Data) : *static_cast<const UINT8 *>(Data);
  }
  NodeTreeMarkChanged(gShownPage);
  NodeTreeApplyPending(gShownPage);
  if (Record->Handler != nullptr) {
    Record->Handler(Binding, nullptr);
  }
}

/// Boots one BBS Menu entry and comes back to the main page as it was.
VOID BootBbsMenuEntry(NodeBinding *Binding) {
  const auto *Record = static_cast<const ROW_RECORD_EX *>(Binding->Data);
  if (Record == nullptr || Binding->RecordForm != PAGE_RECORD_ROW_EX) {
    return;
  }
  BRIDGE_BOOT_SCREEN Screen = {};
  BridgeBeginBoot(&Screen);
  gBootMenuChoice = Record->Index;
  BootLaunchMenuItem(Record->Index);
  BridgeEndBoot(&Screen);
}

} // namespace

VOID BridgeRunRowHandler(NodeBinding *Binding, VOID *Data) {
  if (Binding->Data == nullptr) {
    return;
  }
  if (Binding->RecordForm == PAGE_RECORD_ROW_EX) {
    auto *Record = static_cast<ROW_RECORD_EX *>(Binding->Data);
    if (Record->RowHandler != nullptr) {
      Record->RowHandler(Binding, Data);
    }
    return;
  }
  auto *Record = static_cast<ROW_RECORD *>(Binding->Data);
  if (Record->Handler != nullptr) {
    Record->Handler(Binding, Data);
  }
}

VOID BridgeRunListHandler(NodeBinding *Binding, VOID *Data) {
  if (Binding->Data == nullptr || Binding->RecordForm != PAGE_RECORD_ROW_EX) {
    return;
  }
  auto *Record = static_cast<ROW_RECORD_EX *>(Binding->Data);
  if (Record->ListHandler != nullptr) {
    Record->ListHandler(Binding, static_cast<ROW_LIST_EVENT *>(Data));
  }
}

UINT16 NetOctetLimit(IN UINT32 Kind) {
  UINT32 Octet = Kind - BRIDGE_KIND_NET_OCTET_FIRST;
  // The first octets of the address, the gateway and the DNS server.
  BOOLEAN Host = Octet == 0 || Octet == 8 || Octet == 12;
  return Host ? kHostOctetLimit : kOctetLimit;
}

EFI_STATUS DateTimeStoreField(IN OUT EFI_TIME *Time, IN UINT32 Kind, IN UINT16 Value) {
  if (Time == nullptr || Kind < BRIDGE_KIND_DATE_YEAR || Kind > BRIDGE_KIND_DATE_SECOND) {
    return EFI_INVALID_PARAMETER;
  }
  switch (Kind - BRIDGE_KIND_DATE_YEAR) {
  case 0:
    Time->Year = Value < kFirstYear ? kFirstYear : (Value > kLastYear ? kLastYear : Value);
    break;
  case 1: {
    Time->Month = Clamp(Value, 1, 12);
    UINT8 Days = DateTimeDaysInMonth(Time->Year, Time->Month);
    Time->Day = Time->Day > Days ? Days : Time->Day;
    break;
  }
  case 2:
    Time->Day = Clamp(Value, 1, DateTimeDaysInMonth(Time->Year, Time->Month));
    break;
  case 3:
    Time->Hour = Value > 23 ? 0 : (UINT8)Value;
    break;
  case 4:
    Time->Minute = Value > 59 ? 0 : (UINT8)Value;
    break;
  default:
    Time->Second = Value > 59 ? 0 : (UINT8)Value;
    break;
  }
  return EFI_SUCCESS;
}

UINT8 *BridgeBootOrderBuffer(IN UINTN Size, OUT UINTN *Bytes) {
  return OrderBuffer(&mBootOrder, Size, Bytes);
}

UINT8 *BridgeStartItemOrderBuffer(IN UINTN Items, OUT UINTN *Bytes) {
  return OrderBuffer(&mStartItemOrder, Items * sizeof(UINT16), Bytes);
}

VOID BridgeFreeOrderBuffers(VOID) {
  FreeAndNull(&mBootOrder.Bytes);
  mBootOrder.Size = 0;
  FreeAndNull(&mStartItemOrder.Bytes);
  mStartItemOrder.Size = 0;
}

VOID BridgeFrontEndActivated(IN NodeBinding *Binding, IN VOID *Data) {
  UINT32 Kind = Binding->Kind;
  if (Kind >= BRIDGE_KIND_NET_OCTET_FIRST && Kind <= BRIDGE_KIND_NET_OCTET_LAST) {
    StoreOctet(Kind, Data);
    return;
  }
  if (Kind >= BRIDGE_KIND_DATE_YEAR && Kind <= BRIDGE_KIND_DATE_SECOND) {
    if (Data != nullptr) {
      DateTimeStoreField(gDateTimeFields, Kind, *static_cast<const UINT16 *>(Data));
    }
    BridgeRunRowHandler(Binding, nullptr);
    return;
  }
  switch (Kind) {
  case BRIDGE_KIND_EDIT_BOX_FIELD: {
    UINTN Size = 0;
    CHAR16 *Target = EditBoxTarget(&Size);
    CopyText(Target, Target != nullptr ? Size + 1 : 0, Data);
    break;
  }
  case BRIDGE_KIND_NET_ACCOUNT:
    CopyText(gNetPageFields != nullptr ? gNetPageFields->Account : nullptr, NET_PAGE_TEXT_CHARS,
             Data);
    break;
  case BRIDGE_KIND_NET_PASSWORD:
    CopyText(gNetPageFields != nullptr ? gNetPageFields->Password : nullptr, NET_PAGE_TEXT_CHARS,
             Data);
    break;
  case LIST_POPUP_LIST_KIND:
  case BRIDGE_KIND_LIST_CANCEL:
  case BINDING_KIND_LIST_ROW:
    BridgeRunListHandler(Binding, Data);
    return;
  case BINDING_KIND_PIN_ITEM: {
    auto *Record = static_cast<PIN_ITEM_RECORD *>(Binding->Data);
    if (Record != nullptr && Record->Handler != nullptr) {
      Record->Handler(Binding, static_cast<ROW_LIST_EVENT *>(Data));
    }
    return;
  }
  case BRIDGE_KIND_COMBO_VALUE:
    StoreRecordValue(Binding, Data, TRUE);
    return;
  case BRIDGE_KIND_SWITCH_VALUE:
  case BRIDGE_KIND_SLIDER_RECORD:
    StoreRecordValue(Binding, Data, FALSE);
    return;
  case BRIDGE_KIND_BOOT_ORDER_LIST:
    CommitOrder(&mBootOrder, Data);
    break;
  case BRIDGE_KIND_START_ITEM_ORDER:
    CommitOrder(&mStartItemOrder, Data);
    break;
  case BRIDGE_KIND_BBS_MENU_ITEM:
    BootBbsMenuEntry(Binding);
    break;
  default:
    break;
  }
  BridgeRunRowHandler(Binding, Data);
}
