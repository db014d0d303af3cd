#include "frontend/values/DisplayValues.h"

#include "boot/bootmgr/BootOptions.h"
#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/expr/Condition.h"
#include "engine/ifr/IfrFields.h"
#include "engine/setupdata/SetupDataLayout.h"
#include "engine/setupdata/Tables.h"
#include "engine/ui/TextScreen.h"
#include "engine/ui/Controls.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "boot/bootmgr/BootOptions.h"
#include "frontend/advanced/AdvancedMode.h"
#include "frontend/bootpages/BootPages.h"
#include "frontend/bridge/Bridge.h"
#include "frontend/board/BoardInfo.h"
#include "frontend/mirror/PageMirror.h"
#include "frontend/nodes/PageRoots.h"
#include "frontend/popup/Popups.h"
#include "frontend/popup/SetupPopups.h"
#include "frontend/start/StartLayout.h"
#include "frontend/values/OptionList.h"
#include "gui/containers/FreePositionContainer.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/HiiIfr.h"

namespace {

/// The longest boot option name an item shows.
#define BOOT_ITEM_NAME_CHARS 255

// Variable indexes whose one-of lists are the boot and driver orders and
// their delete lists: an order shows its first entry when the value names
// none, a delete list always offers its first entry.
constexpr UINT32 kBootOrderVariable = 7;
constexpr UINT32 kBootDeleteVariable = 9;
constexpr UINT32 kDriverOrderVariable = 23;
constexpr UINT32 kDriverDeleteVariable = 25;

// A pool text as a display value: its size counts the terminator.
EFI_STATUS TakeText(CHAR16 *Text, VOID **Data, UINT32 *Size) {
  if (Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Data = Text;
  *Size = (UINT32)((WideStrLen(Text) + 1) * sizeof(CHAR16));
  return EFI_SUCCESS;
}

EFI_STATUS FetchText(EFI_HII_HANDLE PackageList, UINT16 StringId, VOID **Data, UINT32 *Size) {
  if (StringId == 0) {
    return EFI_NOT_FOUND;
  }
  return TakeText(HiiFetchString(PackageList, StringId, nullptr), Data, Size);
}

EFI_STATUS EmptyText(VOID **Data, UINT32 *Size) {
  return TakeText(static_cast<CHAR16 *>(MemAllocZeroed(sizeof(CHAR16))), Data, Size);
}

// A number of Width bytes as a display value.
EFI_STATUS TakeNumber(UINT64 Value, UINT32 Width, VOID **Data, UINT32 *Size) {
  auto *Bytes = static_cast<UINT8 *>(MemAllocZeroed(Width));
  if (Bytes == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Bytes, &Value, Width < sizeof(Value) ? Width : sizeof(Value));
  *Data = Bytes;
  *Size = Width;
  return EFI_SUCCESS;
}

// The question's bytes at its offset and storage width, from the cache.
EFI_STATUS QuestionBytes(const CONTROL_INFO *Control, const UINT8 *Opcode, VOID **Data,
                         UINT32 *Size) {
  UINTN Width = IfrGetStorageWidth(Opcode);
  if (Width == 0) {
    return EFI_NOT_FOUND;
  }
  auto *Bytes = static_cast<UINT8 *>(MemAllocZeroed(Width));
  if (Bytes == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status =
      VarCacheGetValue(Control->VariableIndex, IfrGetVarOffset(Opcode), Width, Bytes, FALSE);
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Bytes);
    return Status;
  }
  *Data = Bytes;
  *Size = (UINT32)Width;
  return EFI_SUCCESS;
}

EFI_STATUS CurrentTime(VOID **Data, UINT32 *Size) {
  auto *Time = static_cast<EFI_TIME *>(MemAllocZeroed(sizeof(EFI_TIME)));
  if (Time == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = gRT->GetTime(Time, nullptr);
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Time);
    return Status;
  }
  *Data = Time;
  *Size = sizeof(EFI_TIME);
  return EFI_SUCCESS;
}

// The option to show when the current value names none: the default when it
// names one, else the smallest value. Its value is written into the cache so
// that what is shown is what will be saved.
EFI_STATUS ChooseFallbackOption(const CONTROL_INFO *Control, const OPTION_LIST *List, UINTN Offset,
                                UINTN Width, UINTN *Index) {
  UINTN Chosen = List->Count;
  if (Control->DefaultSize != 0) {
    UINT64 Default = 0;
    CopyMem(&Default, ControlGetStdDefault(const_cast<CONTROL_INFO *>(Control)),
            Control->DefaultSize < Width ? Control->DefaultSize : Width);
    for (UINTN Each = 0; Each < List->Count && Chosen == List->Count; Each++) {
      Chosen = List->Items[Each].Value == Default ? Each : Chosen;
    }
  }
  if (Chosen == List->Count) {
    Chosen = 0;
    for (UINTN Each = 1; Each < List->Count; Each++) {
      Chosen = List->Items[Each].Value < List->Items[Chosen].Value ? Each : Chosen;
    }
  }
  UINT64 Value = List->Items[Chosen].Value;
  *Index = Chosen;
  return VarCacheSetValue(Control->VariableIndex, Offset, Width, &Value);
}

EFI_STATUS OneOfDisplayValue(NodeBinding *Binding, const CONTROL_INFO *Control, const UINT8 *Opcode,
                             VOID **Data, UINT32 *Size) {
  UINT8 Code = ControlEvalConditions(Control);
  if (Code != CONDITION_SHOWN && Code != CONDITION_GREYED) {
    return EFI_NOT_FOUND;
  }
  UINTN Width = IfrGetStorageWidth(Opcode);
  UINTN Offset = IfrGetVarOffset(Opcode);
  if (Width == 0 || Width > sizeof(UINT64)) {
    return EFI_NOT_FOUND;
  }
  UINT64 Current = 0;
  EFI_STATUS Status = VarCacheGetValue(Control->VariableIndex, Offset, Width, &Current, FALSE);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = RebuildOptionList(Binding);
  const auto *List = static_cast<const OPTION_LIST *>(Binding->Options);
  if (EFI_ERROR(Status) || List->Count == 0) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  UINTN Index = List->Count;
  for (UINTN Each = 0; Each < List->Count && Index == List->Count; Each++) {
    Index = List->Items[Each].Value == Current ? Each : Index;
  }
  UINT32 Variable = Control->VariableIndex;
  if (Index == List->Count) {
    if (Variable == kBootOrderVariable || Variable == kDriverOrderVariable) {
      Index = 0;
    } else {
      Status = ChooseFallbackOption(Control, List, Offset, Width, &Index);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  if (Variable == kBootDeleteVariable || Variable == kDriverDeleteVariable) {
    Index = 0;
  }
  return TakeNumber(Index, sizeof(UINT64), Data, Size);
}

EFI_STATUS EngineValue(NodeBinding *Binding, const CONTROL_INFO *Control, const UINT8 *Opcode,
                       EFI_HII_HANDLE PackageList, VOID **Data, UINT32 *Size) {
  switch (Control->ControlType) {
  case CONTROL_TYPE_TEXT:
    if (Opcode == nullptr || IfrOpCode(Opcode) != EFI_IFR_TEXT_OP ||
        !IfrOpReaches(Opcode, IFR_FIELD(EFI_IFR_TEXT, TextTwo), sizeof(EFI_STRING_ID))) {
      return EFI_NOT_FOUND;
    }
    return FetchText(PackageList, IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_TEXT, TextTwo)), Data, Size);
  case CONTROL_TYPE_DATE:
  case CONTROL_TYPE_TIME:
    return CurrentTime(Data, Size);
  case CONTROL_TYPE_CHECKBOX:
  case CONTROL_TYPE_NUMERIC:
  case CONTROL_TYPE_STRING:
    return QuestionBytes(Control, Opcode, Data, Size);
  case CONTROL_TYPE_PASSWORD: {
    // A password is never read: the widget gets a zeroed field of its width.
    UINTN Width = IfrGetStorageWidth(Opcode);
    if (Width == 0) {
      return EFI_NOT_FOUND;
    }
    *Data = MemAllocZeroed(Width);
    *Size = (UINT32)Width;
    return *Data != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  case CONTROL_TYPE_ONE_OF:
    return OneOfDisplayValue(Binding, Control, Opcode, Data, Size);
  default:
    return EFI_NOT_FOUND;
  }
}

EFI_STATUS EngineDisplayText(NodeBinding *Binding, VOID **Data, UINT32 *Size) {
  const auto *Control = static_cast<const CONTROL_INFO *>(Binding->Data);
  if (Control == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto PackageList = (EFI_HII_HANDLE)(UINTN)Control->HiiHandle;
  const auto *Opcode = (const UINT8 *)(UINTN)Control->Opcode;
  switch (Binding->Kind) {
  case BINDING_KIND_ENGINE_ROW:
  case BINDING_KIND_ENGINE_SPECIAL:
    if (Control->ControlType == CONTROL_TYPE_MEMO) {
      return FetchText(PackageList, IfrGetTitleId(Opcode), Data, Size);
    }
    return FetchText(PackageList, IfrGetPromptId(Opcode), Data, Size);
  case BINDING_KIND_ENGINE_HELP:
    return FetchText(PackageList, IfrGetHelpId(Opcode), Data, Size);
  case BINDING_KIND_ENGINE_VALUE:
    return EngineValue(Binding, Control, Opcode, PackageList, Data, Size);
  default:
    return EFI_NOT_FOUND;
  }
}

// A memory-status item shows its read-out only while its form is the one shown.
EFI_STATUS MemoryStatusText(const NodeBinding *Binding, VOID **Data, UINT32 *Size) {
  const auto *Item = static_cast<const MEMORY_STATUS_ITEM *>(Binding->Data);
  if (Item == nullptr || Item->FormId != gCurrentFormId ||
      BoardInfoOps.GetMemoryStatusText == nullptr) {
    return EFI_NOT_FOUND;
  }
  CHAR16 *Text = nullptr;
  BoardInfoOps.GetMemoryStatusText(Item->PromptStringId, Item->Index, &Text);
  return TakeText(Text, Data, Size);
}

EFI_STATUS EngineBindingText(NodeBinding *Binding, VOID **Data, UINT32 *Size) {
  switch (Binding->Kind) {
  case BINDING_KIND_MEMORY_STATUS:
    return MemoryStatusText(Binding, Data, Size);
  case BINDING_KIND_ENGINE_ROW:
  case BINDING_KIND_ENGINE_SPECIAL:
  case BINDING_KIND_ENGINE_HELP:
  case BINDING_KIND_ENGINE_VALUE:
    return EngineDisplayText(Binding, Data, Size);
  default:
    return EFI_NOT_FOUND;
  }
}

// A boot item's text: a copy of its option's name (the option list keeps the name).
EFI_STATUS BootItemName(NodeBinding *Binding, VOID **Data, UINT32 *Size) {
  const auto *Number = static_cast<const UINT64 *>(Binding->Data);
  const CHAR16 *Name = Number != nullptr && *Number <= 0xFFFF
                           ? BootGetOptionName(BootFindOption((UINT16)*Number))
                           : nullptr;
  if (Name == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN Length = 0;
  while (Length < BOOT_ITEM_NAME_CHARS && Name[Length] != 0) {
    Length++;
  }
  auto *Copy = static_cast<CHAR16 *>(MemAllocZeroed((Length + 1) * sizeof(CHAR16)));
  if (Copy != nullptr) {
    CopyMem(Copy, Name, Length * sizeof(CHAR16));
  }
  return TakeText(Copy, Data, Size);
}

// A list row's value: its current index, after its handler refreshed it.
EFI_STATUS ListRowIndex(NodeBinding *Binding, VOID **Data, UINT32 *Size) {
  auto *Record = static_cast<ROW_RECORD_EX *>(Binding->Data);
  UINT16 Index = 0;
  if (Record != nullptr && Record->ListHandler != nullptr) {
    ROW_LIST_EVENT Event = {-1};
    Record->ListHandler(Binding, &Event);
    Index = Record->Index;
  }
  return TakeNumber(Index, sizeof(UINT16), Data, Size);
}

// A menu item's text: the title of the page its form-set GUID and form id name.
EFI_STATUS MenuItemTitle(const NodeBinding *Binding, VOID **Data, UINT32 *Size) {
  const auto *Record = static_cast<const MENU_ITEM_RECORD *>(Binding->Data);
  if (Record == nullptr) {
    return EFI_NOT_FOUND;
  }
  FORM_KEY Key = {Record->FormId, Record->FormSetGuid};
  PAGE_INFO *Page = nullptr;
  if (EFI_ERROR(FindPageByGuidAndFormId(&Key, &Page))) {
    return EFI_NOT_FOUND;
  }
  return FetchText((EFI_HII_HANDLE)(UINTN)Page->HiiHandle, Page->TitleStringId, Data, Size);
}

// A copy of a page's text as a display value (an empty text for none).
EFI_STATUS CopiedText(const CHAR16 *Text, VOID **Data, UINT32 *Size) {
  return Text == nullptr ? EmptyText(Data, Size) : TakeText(WideStrDup(Text), Data, Size);
}

// The edit-box popup's text; the size the widget gets is the popup's length limit.
// The copy has room for the limit, so a reader of Size bytes (the page's
// text cache) never reads past a shorter text.
EFI_STATUS EditBoxText(VOID **Data, UINT32 *Size) {
  UINTN Limit = 0;
  const CHAR16 *Target = EditBoxTarget(&Limit);
  UINTN Length = Target != nullptr ? WideStrLen(Target) : 0;
  Length = Length < Limit ? Length : Limit;
  auto *Copy = static_cast<CHAR16 *>(MemAllocZeroed((Limit + 1) * sizeof(CHAR16)));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Copy, Target, Length * sizeof(CHAR16));
  *Data = Copy;
  *Size = (UINT32)Limit;
  return EFI_SUCCESS;
}

EFI_STATUS NetPageValue(UINT32 Kind, VOID **Data, UINT32 *Size) {
  if (gNetPageFields == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (Kind == BRIDGE_KIND_NET_ACCOUNT || Kind == BRIDGE_KIND_NET_PASSWORD) {
    return CopiedText(Kind == BRIDGE_KIND_NET_ACCOUNT ? gNetPageFields->Account
                                                      : gNetPageFields->Password,
                      Data, Size);
  }
  return TakeNumber(gNetPageFields->Octets[Kind - BRIDGE_KIND_NET_OCTET_FIRST], sizeof(UINT16),
                    Data, Size);
}

// A Boot Order item: the name of the boot option whose number its record holds.
EFI_STATUS BootOrderItemName(const NodeBinding *Binding, VOID **Data, UINT32 *Size) {
  if (Binding->Data == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINT64 Number = *static_cast<const UINT64 *>(Binding->Data);
  CHAR16 *Name = Number <= 0xFFFF ? BootGetOptionName(BootFindOption((UINT16)Number)) : nullptr;
  if (Name == nullptr) {
    return EFI_NOT_FOUND;
  }
  return TakeText(WideStrDup(Name), Data, Size);
}

// A MyPinboard item: its text id names a string of the pinned control's package list.
EFI_STATUS PinItemText(const NodeBinding *Binding, VOID **Data, UINT32 *Size) {
  const auto *Record = static_cast<const PIN_ITEM_RECORD *>(Binding->Data);
  if (Record == nullptr || Record->Control == nullptr || (UINT16)Record->TextId == 0) {
    return EFI_NOT_FOUND;
  }
  CHAR16 *Text = HiiFetchString((EFI_HII_HANDLE)(UINTN)Record->Control->HiiHandle,
                                (UINT16)Record->TextId, nullptr);
  if (Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *Plain = WideStrStripColour(Text);
  FreeAndNull(&Text);
  return TakeText(Plain, Data, Size);
}

// A front-end value record: a combo's u16 value, or a switch's or slider's byte.
EFI_STATUS RecordValue(const NodeBinding *Binding, VOID **Data, UINT32 *Size) {
  const auto *Record = static_cast<const FRONTEND_VALUE_RECORD *>(Binding->Data);
  if (Record == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The combo's widget reads eight bytes: the value is zero-extended to them.
  if (Binding->Kind == BRIDGE_KIND_COMBO_VALUE) {
    return TakeNumber(Record->Value, sizeof(UINT64), Data, Size);
  }
  return TakeNumber(*reinterpret_cast<const UINT8 *>(&Record->Value), sizeof(UINT8), Data, Size);
}

// An order list for a draggable container: the 202 head and a copy of the
// Count ids in one block, so that the widget's release of its value frees
// both and the list never points into an array its page may drop. The
// size is that of the ids; the head's count is a byte, so at most 255 go in.
EFI_STATUS OrderList(const UINT16 *Ids, UINTN Count, VOID **Data, UINT32 *Size) {
  Count = Ids == nullptr ? 0 : (Count > 0xFF ? 0xFF : Count);
  auto *List =
      static_cast<CHILD_ID_LIST *>(MemAllocZeroed(sizeof(CHILD_ID_LIST) + Count * sizeof(UINT16)));
  if (List == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  List->Kind = EDIT_KIND_OPTION_LIST;
  List->Count = (UINT8)Count;
  List->Ids = Count != 0 ? reinterpret_cast<UINT16 *>(List + 1) : nullptr;
  if (Count != 0) {
    CopyMem(List->Ids, Ids, Count * sizeof(UINT16));
  }
  *Data = List;
  *Size = (UINT32)(Count * sizeof(UINT16));
  return EFI_SUCCESS;
}

// The Boot Order page's list: the cached BootOrder's entries.
EFI_STATUS BootOrderList(VOID **Data, UINT32 *Size) {
  UINTN Bytes = 0;
  auto *Order = static_cast<UINT16 *>(VarCacheCopyVariable(kBootOrderVariable, &Bytes));
  if (Order == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = OrderList(Order, Bytes / sizeof(UINT16), Data, Size);
  FreeAndNull(&Order);
  return Status;
}

// The texts and numbers of the popups' and pages' own fields.
EFI_STATUS PageFieldValue(NodeBinding *Binding, VOID **Data, UINT32 *Size) {
  UINT32 Kind = Binding->Kind;
  if (Kind >= BRIDGE_KIND_NET_ACCOUNT && Kind <= BRIDGE_KIND_NET_OCTET_LAST) {
    return NetPageValue(Kind, Data, Size);
  }
  switch (Kind) {
  case BRIDGE_KIND_EDIT_BOX_FIELD:
    return EditBoxText(Data, Size);
  case BRIDGE_KIND_START_ITEM_ORDER:
    return gStartLayout == nullptr ? EFI_NOT_FOUND
                                   : OrderList(gStartLayout, gStartItemCount, Data, Size);
  case BINDING_KIND_BOOT_ORDER_LIST:
    return BootOrderList(Data, Size);
  case BINDING_KIND_BOOT_ORDER_ITEM:
    return BootOrderItemName(Binding, Data, Size);
  case PROGRESS_BAR_KIND: {
    // Without size: the bar takes the size as its maximum, and 0 means its scale of 100.
    EFI_STATUS Status = TakeNumber(ProgressValue, sizeof(UINT64), Data, Size);
    *Size = 0;
    return Status;
  }
  case BINDING_KIND_PIN_ITEM:
    return PinItemText(Binding, Data, Size);
  case BRIDGE_KIND_COMBO_VALUE:
  case BRIDGE_KIND_SWITCH_VALUE:
  case BRIDGE_KIND_SLIDER_RECORD:
    return RecordValue(Binding, Data, Size);
  default:
    return EFI_NOT_FOUND;
  }
}

EFI_STATUS FrontEndDisplayText(NodeBinding *Binding, VOID **Data, UINT32 *Size) {
  switch (Binding->Kind) {
  case BINDING_KIND_MENU_ITEM:
    return MenuItemTitle(Binding, Data, Size);
  case BINDING_KIND_ROW_TEXT_1:
  case BINDING_KIND_ROW_TEXT_2:
  case BINDING_KIND_ROW_TEXT_3:
  case BINDING_KIND_ROW_TEXT_4:
  case BINDING_KIND_ROW_TEXT_5:
  case BINDING_KIND_ROW_TEXT_6:
    // Both record forms begin with the row's text id.
    if (Binding->Data == nullptr) {
      return EFI_NOT_FOUND;
    }
    return FetchText(HII_HANDLE_ENGINE, static_cast<const ROW_RECORD *>(Binding->Data)->StringId,
                     Data, Size);
  case BINDING_KIND_EMPTY_TEXT_1:
  case BINDING_KIND_EMPTY_TEXT_2:
    return EmptyText(Data, Size);
  case BINDING_KIND_PARENT_LINK:
    if (Binding->Data == nullptr) {
      return EFI_NOT_FOUND;
    }
    return TakeText(
        BuildFormPathText(static_cast<const PARENT_LINK_RECORD *>(Binding->Data)->PageIndex), Data,
        Size);
  case BINDING_KIND_LIST_ROW:
    return ListRowIndex(Binding, Data, Size);
  case BINDING_KIND_BOOT_ITEM:
    return BootItemName(Binding, Data, Size);
  case DATE_TIME_FIELD_YEAR:
  case DATE_TIME_FIELD_MONTH:
  case DATE_TIME_FIELD_DAY:
  case DATE_TIME_FIELD_HOUR:
  case DATE_TIME_FIELD_MINUTE:
  case DATE_TIME_FIELD_SECOND: {
    UINT16 Value = 0;
    EFI_STATUS Status = DateTimePopupFieldValue(Binding->Kind, &Value);
    return EFI_ERROR(Status) ? Status : TakeNumber(Value, sizeof(UINT16), Data, Size);
  }
  default:
    return PageFieldValue(Binding, Data, Size);
  }
}

// A new text: First, then Second (either may be NULL).
CHAR16 *JoinTexts(const CHAR16 *First, const CHAR16 *Second) {
  UINTN FirstLength = First != nullptr ? WideStrLen(First) : 0;
  UINTN SecondLength = Second != nullptr ? WideStrLen(Second) : 0;
  auto *Text =
      static_cast<CHAR16 *>(MemAllocZeroed((FirstLength + SecondLength + 1) * sizeof(CHAR16)));
  if (Text != nullptr) {
    CopyMem(Text, First, FirstLength * sizeof(CHAR16));
    CopyMem(Text + FirstLength, Second, SecondLength * sizeof(CHAR16));
  }
  return Text;
}

// The path of a page Hops parent links below the one asked for.
CHAR16 *FormPath(UINT16 PageIndex, UINTN Hops) {
  if (PageIndex == 0) {
    return nullptr;
  }
  PAGE_INFO *Page = PageTableGetRecord(PageIndex);
  if (Page == nullptr || Page->HiiHandle == 0) {
    return nullptr;
  }
  CHAR16 *Path = nullptr;
  UINT16 Parent = Page->ParentPageIndex;
  // Parent links come from the forms: a chain longer than the page table
  // loops, and its path ends there instead of recursing without end.
  if (Parent != 0 && Parent != 1 && Hops < PageTableGetCount()) {
    CHAR16 *ParentPath = FormPath(Parent, Hops + 1);
    if (ParentPath == nullptr) {
      return nullptr;
    }
    Path = JoinTexts(ParentPath, u"\\");
    FreeAndNull(&ParentPath);
    if (Path == nullptr) {
      return nullptr;
    }
  }
  CHAR16 *Title =
      HiiFetchString((EFI_HII_HANDLE)(UINTN)Page->HiiHandle, Page->TitleStringId, nullptr);
  CHAR16 *Text = JoinTexts(Path, Title);
  FreeAndNull(&Path);
  FreeAndNull(&Title);
  return Text;
}

} // namespace

EFI_STATUS NodeGetDisplayText(const NodeBinding *Binding, VOID **Data, UINT32 *Size) {
  if (Data == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Data = nullptr;
  *Size = 0;
  if (Binding == nullptr || Binding == NODE_NO_BINDING) {
    return EFI_NOT_FOUND;
  }
  // A one-of's value rebuilds the binding's option list and a list row's
  // handler refreshes its record: reading a value may update the binding.
  auto *Mutable = const_cast<NodeBinding *>(Binding);
  EFI_STATUS Status = Binding->Origin == NODE_ORIGIN_ENGINE ? EngineBindingText(Mutable, Data, Size)
                      : Binding->Origin == NODE_ORIGIN_FRONTEND
                          ? FrontEndDisplayText(Mutable, Data, Size)
                          : EFI_NOT_FOUND;
  if (EFI_ERROR(Status)) {
    FreeAndNull(Data);
    *Size = 0;
  }
  return Status;
}

CHAR16 *BuildFormPathText(UINT16 PageIndex) {
  return FormPath(PageIndex, 0);
}
