// The control descriptors of editable nodes. Descriptors are zeroed pool
// blocks the widget takes over with SetDescriptor: it frees them by edit
// kind, and an option list's widget keeps the option texts too.
#include "frontend/values/DisplayValues.h"

#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/ifr/IfrFields.h"
#include "engine/setupdata/SetupDataLayout.h"
#include "engine/ui/Controls.h"
#include "engine/ui/TextScreen.h"
#include "engine/vars/Varstore.h"
#include "frontend/bridge/Bridge.h"
#include "frontend/popup/Popups.h"
#include "frontend/popup/SetupPopups.h"
#include "frontend/values/OptionList.h"
#include "gui/controls/ControlDescriptor.h"
#include "gui/controls/ValueFormat.h"
#include "platform/Memory.h"
#include "platform/uefi/HiiIfr.h"

namespace {

/// The string id a list shows no text for.
constexpr UINT16 kNoTextId = 0xFFFF;

// A 202 descriptor with room for Count entries, each of kind 203 showing text.
OPTION_LIST_DESCRIPTOR *NewOptionList(UINTN Count) {
  if (Count > 0xFFFF) {
    Count = 0xFFFF;
  }
  auto *List =
      static_cast<OPTION_LIST_DESCRIPTOR *>(MemAllocZeroed(sizeof(OPTION_LIST_DESCRIPTOR)));
  if (List == nullptr) {
    return nullptr;
  }
  List->Kind = EDIT_KIND_OPTION_LIST;
  List->Count = (UINT16)Count;
  if (Count == 0) {
    return List;
  }
  auto *Entries = static_cast<OPTION_ENTRY *>(MemAllocZeroed(Count * sizeof(OPTION_ENTRY)));
  if (Entries == nullptr) {
    FreeAndNull(&List);
    return nullptr;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    Entries[Index].Kind = OPTION_ENTRY_KIND;
    Entries[Index].ValueKind = VALUE_KIND_TEXT;
  }
  List->Options = Entries;
  return List;
}

// Releases a list that never reached a widget, texts included.
VOID FreeOptionListDescriptor(OPTION_LIST_DESCRIPTOR *List) {
  OPTION_ENTRY *Entries = OptionEntries(List);
  for (UINTN Index = 0; Entries != nullptr && Index < List->Count; Index++) {
    FreeAndNull(&Entries[Index].Text);
  }
  ReleaseControlDescriptor(EDIT_KIND_OPTION_LIST, List);
}

VOID *OneOfDescriptor(const LayoutNode *Node) {
  NodeBinding *Binding = Node->Binding;
  if (EFI_ERROR(RebuildOptionList(Binding))) {
    return nullptr;
  }
  const auto *Options = static_cast<const OPTION_LIST *>(Binding->Options);
  OPTION_LIST_DESCRIPTOR *List = NewOptionList(Options->Count);
  if (List == nullptr) {
    return nullptr;
  }
  OPTION_ENTRY *Entries = OptionEntries(List);
  for (UINTN Index = 0; Index < List->Count; Index++) {
    // A string the package list lacks shows as an empty row, as 0xFFFF does.
    UINT16 Id = Options->Items[Index].StringId;
    Entries[Index].Text =
        Id != kNoTextId ? HiiFetchString(Options->PackageList, Id, nullptr) : nullptr;
  }
  return List;
}

VOID *TextLimitsDescriptor(UINT64 Minimum, UINT64 Maximum) {
  auto *Limits =
      static_cast<TEXT_LIMITS_DESCRIPTOR *>(MemAllocZeroed(sizeof(TEXT_LIMITS_DESCRIPTOR)));
  if (Limits != nullptr) {
    Limits->Kind = EDIT_KIND_TEXT_LIMITS;
    Limits->Minimum = (UINT16)Minimum;
    Limits->Maximum = (UINT16)Maximum;
  }
  return Limits;
}

// The step is one size class narrower than the bounds from 4 bytes up.
static_assert(sizeof(RANGE_8_DESCRIPTOR) == 4 + 1 + 1 + 1 + 1, "1-byte range");
static_assert(sizeof(RANGE_16_DESCRIPTOR) == 4 + 2 + 2 + 1 + 1, "2-byte range");
static_assert(sizeof(RANGE_32_DESCRIPTOR) == 4 + 4 + 4 + 2 + 1, "4-byte range");
static_assert(sizeof(RANGE_64_DESCRIPTOR) == 4 + 8 + 8 + 4 + 1, "8-byte range");

// Writes Value's low Width bytes at Field (the range records are packed).
VOID PutField(UINT8 *Field, UINT64 Value, UINTN Width) {
  CopyMem(Field, &Value, Width);
}

// The range of a numeric question: its width and display flags choose the
// record (204-207 signed, 208-211 unsigned or hexadecimal).
VOID *NumericDescriptor(const CONTROL_INFO *Control, const UINT8 *Opcode) {
  BOOLEAN Numeric = Opcode != nullptr && IfrOpCode(Opcode) == EFI_IFR_NUMERIC_OP &&
                    IfrOpReaches(Opcode, IFR_FIELD(EFI_IFR_NUMERIC, Flags), 1);
  UINTN Width = Numeric ? IfrGetStorageWidth(Opcode) : ControlGetValueWidth(Control);
  UINT8 SizeCode = Width >= 8 ? 3 : Width >= 4 ? 2 : Width >= 2 ? 1 : 0;
  Width = (UINTN)1 << SizeCode;
  // Not a numeric opcode: no display flags to follow, the value is shown in hex.
  UINT8 Flags = Numeric
                    ? (UINT8)(IfrOpU8(Opcode, IFR_FIELD(EFI_IFR_NUMERIC, Flags)) & EFI_IFR_DISPLAY)
                    : (UINT8)EFI_IFR_DISPLAY_UINT_HEX;
  UINT8 Display = Flags == EFI_IFR_DISPLAY_INT_DEC    ? 0
                  : Flags == EFI_IFR_DISPLAY_UINT_DEC ? 16
                                                      : 32;
  UINTN StepWidth = SizeCode <= 1 ? 1 : Width / 2;
  static const UINTN Sizes[] = {sizeof(RANGE_8_DESCRIPTOR), sizeof(RANGE_16_DESCRIPTOR),
                                sizeof(RANGE_32_DESCRIPTOR), sizeof(RANGE_64_DESCRIPTOR)};
  UINTN Size = Sizes[SizeCode];
  auto *Record = static_cast<UINT8 *>(MemAllocZeroed(Size));
  if (Record == nullptr) {
    return nullptr;
  }
  UINT32 Kind = (Display == 0 ? EDIT_KIND_RANGE_8 : EDIT_KIND_RANGE_8_UNSIGNED) + SizeCode;
  CopyMem(Record, &Kind, sizeof(Kind));
  PutField(Record + sizeof(UINT32), IfrGetMinimum(Opcode), Width);
  PutField(Record + sizeof(UINT32) + Width, IfrGetMaximum(Opcode), Width);
  PutField(Record + sizeof(UINT32) + 2 * Width, IfrGetStep(Opcode), StepWidth);
  Record[Size - 1] = Display;
  return Record;
}

VOID *EngineDescriptor(const LayoutNode *Node) {
  const auto *Control = static_cast<const CONTROL_INFO *>(Node->Binding->Data);
  if (Control == nullptr) {
    return nullptr;
  }
  const auto *Opcode = (const UINT8 *)(UINTN)Control->Opcode;
  UINT16 Type = Control->ControlType;
  if (Node->Binding->Kind == BINDING_KIND_ENGINE_ROW) {
    return Type == CONTROL_TYPE_PASSWORD
               ? TextLimitsDescriptor(IfrGetMinimum(Opcode), IfrGetMaximum(Opcode))
               : nullptr;
  }
  if (Node->Binding->Kind != BINDING_KIND_ENGINE_VALUE) {
    return nullptr;
  }
  switch (Type) {
  case CONTROL_TYPE_ONE_OF:
    return OneOfDescriptor(Node);
  case CONTROL_TYPE_NUMERIC:
    return NumericDescriptor(Control, Opcode);
  case CONTROL_TYPE_PASSWORD:
  case CONTROL_TYPE_STRING:
    return TextLimitsDescriptor(IfrGetMinimum(Opcode), IfrGetMaximum(Opcode));
  default:
    return nullptr;
  }
}

// A list row's choices: its handler fills the record's texts, which the
// descriptor copies.
VOID *ListRowDescriptor(NodeBinding *Binding) {
  auto *Record = static_cast<ROW_RECORD_EX *>(Binding->Data);
  if (Record == nullptr) {
    return nullptr;
  }
  if (Record->ListHandler != nullptr) {
    ROW_LIST_EVENT Event = {-1};
    Record->ListHandler(Binding, &Event);
  }
  UINTN Count = Record->TextList != nullptr ? Record->TextCount : 0;
  OPTION_LIST_DESCRIPTOR *List = NewOptionList(Count);
  if (List == nullptr) {
    return nullptr;
  }
  OPTION_ENTRY *Entries = OptionEntries(List);
  for (UINTN Index = 0; Index < List->Count; Index++) {
    if (Record->TextList[Index] == nullptr) {
      continue;
    }
    Entries[Index].Text = WideStrDup(Record->TextList[Index]);
    if (Entries[Index].Text == nullptr) {
      FreeOptionListDescriptor(List);
      return nullptr;
    }
  }
  return List;
}

// A copy of Text (NULL for NULL); *Failed is set when the pool ran out.
CHAR16 *CopyOrNull(const CHAR16 *Text, BOOLEAN *Failed) {
  CHAR16 *Copy = Text != nullptr ? WideStrDup(Text) : nullptr;
  *Failed = *Failed || (Text != nullptr && Copy == nullptr);
  return Copy;
}

// A string of the driver's own package list (NULL for the no-text id).
CHAR16 *OwnString(UINT16 Id, BOOLEAN *Failed) {
  if (Id == kNoTextId) {
    return nullptr;
  }
  CHAR16 *Text = HiiFetchString(HII_HANDLE_ENGINE, Id, nullptr);
  *Failed = *Failed || Text == nullptr;
  return Text;
}

// A front-end combo's choices and title, from its inline texts or its string ids.
VOID *ComboDescriptor(const NodeBinding *Binding) {
  const auto *Record = static_cast<const COMBO_VALUE_RECORD *>(Binding->Data);
  if (Record == nullptr) {
    return nullptr;
  }
  BOOLEAN Inline = Record->TitleId == 0 && Record->IdList == nullptr;
  BOOLEAN HasTexts = Inline ? Record->TextList != nullptr : Record->IdList != nullptr;
  OPTION_LIST_DESCRIPTOR *List = NewOptionList(HasTexts ? Record->OptionCount : 0);
  if (List == nullptr) {
    return nullptr;
  }
  BOOLEAN Failed = FALSE;
  List->Title = Inline ? CopyOrNull(Record->Title, &Failed) : OwnString(Record->TitleId, &Failed);
  OPTION_ENTRY *Entries = OptionEntries(List);
  for (UINTN Index = 0; Index < List->Count && !Failed; Index++) {
    Entries[Index].Text = Inline ? CopyOrNull(Record->TextList[Index], &Failed)
                                 : OwnString(Record->IdList[Index], &Failed);
  }
  if (Failed) {
    FreeOptionListDescriptor(List);
    return nullptr;
  }
  return List;
}

// The 2-byte range of one of the front end's own number fields, step 1.
VOID *NumberFieldDescriptor(UINT16 Minimum, UINT16 Maximum) {
  auto *Range = static_cast<RANGE_16_DESCRIPTOR *>(MemAllocZeroed(sizeof(RANGE_16_DESCRIPTOR)));
  if (Range != nullptr) {
    Range->Kind = EDIT_KIND_RANGE_8 + 1;
    Range->Minimum = Minimum;
    Range->Maximum = Maximum;
    Range->Step = 1;
  }
  return Range;
}

// The date and time popup's fields and the network page's address octets.
VOID *NumberFieldRange(UINT32 Kind) {
  if (Kind >= BRIDGE_KIND_NET_OCTET_FIRST && Kind <= BRIDGE_KIND_NET_OCTET_LAST) {
    // Any octet commits; the bridge clamps a host's first octet to 223 as it stores it,
    // where a 0-223 range would refuse a typed 250 with an error box instead.
    return NumberFieldDescriptor(0, 0xFF);
  }
  UINT16 Minimum = 0, Maximum = 0;
  if (!DateTimePopupFieldRange(Kind, &Minimum, &Maximum)) {
    return nullptr;
  }
  return NumberFieldDescriptor(Minimum, Maximum);
}

VOID *FrontEndDescriptor(const LayoutNode *Node) {
  if (Node->EditKind == EDIT_KIND_NUMBER_FIELD) {
    return NumberFieldRange(Node->Binding->Kind);
  }
  switch (Node->Binding->Kind) {
  case BRIDGE_KIND_EDIT_BOX_FIELD: {
    UINTN Limit = 0;
    EditBoxTarget(&Limit);
    return TextLimitsDescriptor(0, Limit);
  }
  case BRIDGE_KIND_NET_ACCOUNT:
  case BRIDGE_KIND_NET_PASSWORD:
    // The page's buffers hold their terminator too.
    return TextLimitsDescriptor(0, NET_PAGE_TEXT_CHARS - 1);
  case BRIDGE_KIND_COMBO_VALUE:
    return Node->EditKind == EDIT_KIND_OPTION_LIST ? ComboDescriptor(Node->Binding) : nullptr;
  case BINDING_KIND_EMPTY_TEXT_1:
  case BINDING_KIND_EMPTY_TEXT_2:
  case BINDING_KIND_LIST_ROW:
    return Node->EditKind == EDIT_KIND_OPTION_LIST ? ListRowDescriptor(Node->Binding) : nullptr;
  default:
    return nullptr;
  }
}

} // namespace

VOID *NodeBuildControlDescriptor(const LayoutNode *Node) {
  if (Node == nullptr || !NodeHasBinding(Node)) {
    return nullptr;
  }
  // The list popup's list copies an engine control's binding; its choices
  // are the items of the popup that runs, not the control's.
  if (Node->LocalId == NODE_LOCAL_ID_LIST_POPUP_LIST && Node->EditKind == EDIT_KIND_OPTION_LIST) {
    return ListPopupOptionList();
  }
  switch (Node->Binding->Origin) {
  case NODE_ORIGIN_ENGINE:
    return EngineDescriptor(Node);
  case NODE_ORIGIN_FRONTEND:
    return FrontEndDescriptor(Node);
  default:
    return nullptr;
  }
}
