// Template special controls: one engine control whose condition compares
// with 0xFFFF stands for a list (boot order, legacy groups, languages,
// form-set links ...). Each item gets a private copy of the control with the
// item number in its condition, and a row of its own.
#include "boot/bootmgr/BootOptions.h"
#include "boot/security/HddSecurity.h"
#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/expr/Callbacks.h"
#include "engine/expr/Condition.h"
#include "engine/ifr/FormSetLoad.h"
#include "engine/ifr/IfrFields.h"
#include "engine/setupdata/Tables.h"
#include "engine/ui/BrowserControls.h"
#include "engine/ui/Controls.h"
#include "engine/ui/TextScreenHii.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "frontend/mirror/PageMirror.h"
#include "frontend/values/DisplayValues.h"
#include "platform/Memory.h"
#include "platform/uefi/HiiIfr.h"

namespace {

/// Bytes of a question's option block copied after the question opcode (at most).
constexpr UINTN kOptionBytes = 256;
/// Where a statement's prompt and help string ids sit (after the opcode header).
constexpr UINTN kPromptAt = 2;
constexpr UINTN kHelpAt = 4;
/// A copy without a special record reads this condition constant.
constexpr UINT16 kNoSpecialRecord = 0xFFFE;
/// Special kinds the prompts and options know.
constexpr UINT32 kKindFormSetLinks = 3;
constexpr UINT32 kKindDiskSecurity = 8;
constexpr UINT32 kKindFormSetList = 14;
/// Variable indexes the expansion treats by number.
constexpr UINT32 kVarLinkList = 4;
constexpr UINT32 kVarDiskSecurity = 6;
constexpr UINT32 kVarBootOrder = 7;
constexpr UINT32 kVarBootMenu = 11;
constexpr UINT32 kVarBootMenuOther = 12;
constexpr UINT32 kVarDriverMenu = 22;
constexpr UINT32 kVarDriverOrder = 23;
/// The link list of variable 4: u16 count, u16 reserved, then 12-byte entries.
constexpr UINTN kLinkListHead = 4;
constexpr UINTN kLinkEntrySize = 12;
/// Form-set pages that are listed by the form-set list kind.
constexpr UINT32 kPageFlagListed = 0x20;

/// The page index a form-set list's links take as their parent (mode 1 remembers it).
UINT16 mListParentPage = 0;

EFI_HII_HANDLE HandleOf(const CONTROL_INFO *Control) {
  return Control->HiiHandle == CONTROL_HANDLE_ENGINE
             ? HII_HANDLE_ENGINE
             : reinterpret_cast<EFI_HII_HANDLE>((UINTN)Control->HiiHandle);
}

/// Bytes from Opcode to the end of the forms package it lies in; 0 when it lies in none.
UINTN BytesLeftInPackage(const UINT8 *Opcode) {
  for (UINTN Row = 0; gFormSetTable != nullptr && Row < gFormSetCount; Row++) {
    const UINT8 *Package = gFormSetTable[Row].FormsPackage;
    if (Package == nullptr) {
      continue;
    }
    // The package header's length is 24 bits.
    UINTN Length = (UINTN)Package[0] | ((UINTN)Package[1] << 8) | ((UINTN)Package[2] << 16);
    if (Opcode >= Package && Opcode < Package + Length) {
      return (UINTN)(Package + Length - Opcode);
    }
  }
  return 0;
}

/**
  A private copy of Control: its whole record, and one block with its
  condition bytes and its question with what follows, bounded by the end of
  the forms package (an opcode outside every package gets its own length).
**/
CONTROL_INFO *CopyControl(const CONTROL_INFO *Control) {
  const UINT8 *Opcode = reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode);
  const UINT8 *Condition = reinterpret_cast<const UINT8 *>((UINTN)Control->Condition);
  UINTN ConditionBytes =
      Condition != nullptr && Condition < Opcode ? (UINTN)(Opcode - Condition) : 0;
  UINTN Left = BytesLeftInPackage(Opcode);
  UINTN OpcodeBytes = Left != 0 ? (Left < kOptionBytes ? Left : kOptionBytes) : IfrOpLength(Opcode);
  UINTN RecordSize = ControlGetRecordSize(Control);
  auto *Copy = static_cast<CONTROL_INFO *>(MemAllocZeroed(RecordSize));
  auto *Block = static_cast<UINT8 *>(MemAllocZeroed(ConditionBytes + OpcodeBytes));
  if (Copy == nullptr || Block == nullptr) {
    FreeAndNull(&Copy);
    FreeAndNull(&Block);
    return nullptr;
  }
  CopyMem(Copy, Control, RecordSize);
  CopyMem(Block, Condition, ConditionBytes);
  CopyMem(Block + ConditionBytes, Opcode, OpcodeBytes);
  Copy->Condition = ConditionBytes != 0 ? (UINT64)(UINTN)Block : 0;
  Copy->Opcode = (UINT64)(UINTN)(Block + ConditionBytes);
  return Copy;
}

VOID *BlockOf(const CONTROL_INFO *Copy) {
  return Copy->Condition != 0 && Copy->Condition < Copy->Opcode
             ? reinterpret_cast<VOID *>((UINTN)Copy->Condition)
             : reinterpret_cast<VOID *>((UINTN)Copy->Opcode);
}

VOID FreeCopy(CONTROL_INFO *Copy) {
  if (Copy != nullptr) {
    VOID *Block = BlockOf(Copy);
    FreeAndNull(&Block);
    FreeAndNull(&Copy);
  }
}

/// Writes the item number into the copy's condition.
VOID SetConditionConstant(CONTROL_INFO *Copy, UINT16 Number) {
  UINTN Variable = 0;
  UINT8 *Compare = SpecialGetRecord(Copy, &Variable);
  if (Compare == nullptr) {
    return;
  }
  UINTN At = IfrOpCode(Compare) == EFI_IFR_EQ_ID_VAL_LIST_OP
                 ? IFR_FIELD(EFI_IFR_EQ_ID_VAL_LIST, ValueList)
                 : IFR_FIELD(EFI_IFR_EQ_ID_VAL, Value);
  if (IfrOpReaches(Compare, At, sizeof(UINT16))) {
    IfrOpSetU16(Compare, At, Number);
  }
}

/// The item count: the u16 at offset 0 of the count variable, capped by what the variable holds.
UINTN ItemCount(UINTN Variable, UINT32 Kind) {
  const CHAR16 *Name = VarTableGetName(Variable);
  if (Name != nullptr &&
      WideStrNCompare(Name, u"PlatformLangCodes", sizeof("PlatformLangCodes")) == 0) {
    return 1;
  }
  if (gVariableCache == nullptr || Variable >= gVariableCacheCount) {
    return 0;
  }
  const VAR_CACHE_ENTRY *Entry = &gVariableCache[Variable];
  if (Entry->Buffer == nullptr || Entry->Size < sizeof(UINT16)) {
    return 0;
  }
  UINT16 Count = 0;
  CopyMem(&Count, Entry->Buffer, sizeof(Count));
  // Item k keeps its value in the k-th u16; a link list's entries follow its head.
  UINTN Holds = (UINTN)(Entry->Size / sizeof(UINT16));
  if (Kind == kKindFormSetLinks) {
    Holds =
        Entry->Size > kLinkListHead ? (UINTN)((Entry->Size - kLinkListHead) / kLinkEntrySize) : 0;
  }
  return Count < Holds ? Count : Holds;
}

BOOLEAN HiddenOption(UINTN Variable, UINTN Item) {
  BOOT_OPTION *Options = Variable == kVarDriverMenu ? gDriverOptions : gBootOptions;
  UINTN Count = Variable == kVarDriverMenu ? gDriverOptionCount : gBootOptionCount;
  return Options != nullptr && Item < Count &&
         (Options[Item].Attributes & BOOT_OPTION_ATTRIBUTE_HIDDEN) != 0;
}

/// The copy's prompt: the control's prompt as a numbers-only template with the item number.
VOID SetItemPrompt(CONTROL_INFO *Copy, UINTN Number) {
  EFI_HII_HANDLE Handle = HandleOf(Copy);
  UINT8 *Opcode = reinterpret_cast<UINT8 *>((UINTN)Copy->Opcode);
  CHAR16 *Prompt = HiiFetchString(Handle, IfrGetPromptId(Opcode), nullptr);
  CHAR16 Text[128] = {};
  WideFormatNumbers(Text, sizeof(Text) / sizeof(Text[0]),
                    Prompt != nullptr && Prompt[0] != 0 ? Prompt : u" ", Number, 0, 0, 0);
  FreeAndNull(&Prompt);
  UINT16 Id = HiiAddStringAllLanguages(Handle, Text);
  if (Id != 0 && IfrIsQuestionOpcode(IfrOpCode(Opcode)) &&
      IfrOpReaches(Opcode, kPromptAt, sizeof(UINT16))) {
    IfrOpSetU16(Opcode, kPromptAt, Id);
    Copy->PromptStringId = Id;
  }
}

/// Options of a one-of copy by special kind; an expansion that re-copied the opcodes frees ours.
VOID FillItemOptions(CONTROL_INFO *Copy, const CONTROL_INFO *Control, UINT32 Kind, UINT16 Number,
                     UINTN Item) {
  VOID *Before = BlockOf(Copy);
  BOOLEAN Order = FALSE;
  if (Kind == SPECIAL_KIND_BOOT_ORDER && Control->VariableIndex == kVarBootOrder) {
    SpecialExpandBootOrder(Copy, Number);
    Order = TRUE;
  } else if (Kind == SPECIAL_KIND_LANGUAGE && gLanguageTable != nullptr) {
    SpecialExpandLanguages(Copy);
  } else if (Kind == SPECIAL_KIND_LEGACY_ORDER) {
    SpecialExpandLegacyDevOrder(Copy, Number);
    Order = TRUE;
  } else if (Kind == SPECIAL_KIND_DRIVER_ORDER && Control->VariableIndex == kVarDriverOrder) {
    SpecialExpandDriverOrder(Copy, Number);
    Order = TRUE;
  }
  if (BlockOf(Copy) != Before) {
    FreeAndNull(&Before);
  }
  if (Order && Item > 0) {
    ControlEvalConditions(Copy);
  }
}

/// Replaces the copy's prompt by Text (a new string of the copy's package list).
VOID SetCopyPrompt(CONTROL_INFO *Copy, CHAR16 *Text) {
  if (Text == nullptr) {
    return;
  }
  UINT16 Id = HiiAddStringAllLanguages(HandleOf(Copy), Text);
  FreeAndNull(&Text);
  UINT8 *Opcode = reinterpret_cast<UINT8 *>((UINTN)Copy->Opcode);
  if (Id != 0 && IfrOpReaches(Opcode, kPromptAt, sizeof(UINT16))) {
    IfrOpSetU16(Opcode, kPromptAt, Id);
    Copy->PromptStringId = Id;
  }
}

/// The BBS group title of the n-th legacy option (hidden ones not counted while suppressed).
CHAR16 *LegacyGroupTitle(UINTN Number) {
  UINTN Seen = 0;
  for (UINTN Index = 0; gBootOptions != nullptr && Index < gBootOptionCount; Index++) {
    BOOT_OPTION *Option = &gBootOptions[Index];
    if (!BootIsLegacyOption(Option) ||
        (gSuppressHiddenBootOptions && (Option->Attributes & BOOT_OPTION_ATTRIBUTE_HIDDEN) != 0)) {
      continue;
    }
    if (Seen++ != Number) {
      continue;
    }
    const UINT8 *Path = static_cast<const UINT8 *>(Option->DevicePath);
    UINT16 DeviceType = Path != nullptr ? (UINT16)(Path[4] | (Path[5] << 8)) : 0;
    UINT16 Id = 113;
    switch (DeviceType) {
    case 1:
      Id = 108;
      break;
    case 2:
      Id = Option->Description != nullptr &&
                   WideStrNCompare(Option->Description, u"USB", sizeof("USB")) == 0
               ? 111
               : 106;
      break;
    case 3:
      Id = 107;
      break;
    case 4:
      Id = 112;
      break;
    case 5:
      Id = 111;
      break;
    case 6:
      Id = 109;
      break;
    case 0x80:
      Id = 110;
      break;
    default:
      break;
    }
    return HiiFetchString(HII_HANDLE_ENGINE, Id, nullptr);
  }
  return nullptr;
}

/// Kind 3: the n-th entry of the link list in variable 4.
VOID LinkPrompt(CONTROL_INFO *Copy, UINTN Number) {
  if (gVariableCache == nullptr || kVarLinkList >= gVariableCacheCount) {
    return;
  }
  const VAR_CACHE_ENTRY *Entry = &gVariableCache[kVarLinkList];
  UINTN At = kLinkListHead + Number * kLinkEntrySize;
  if (Entry->Buffer == nullptr || At + kLinkEntrySize > Entry->Size) {
    return;
  }
  const UINT8 *Link = static_cast<const UINT8 *>(Entry->Buffer) + At;
  UINT64 Handle = 0;
  UINT16 Prompt = 0;
  UINT16 Second = 0;
  CopyMem(&Handle, Link, sizeof(Handle));
  CopyMem(&Prompt, Link + 8, sizeof(Prompt));
  CopyMem(&Second, Link + 10, sizeof(Second));
  UINT8 *Opcode = reinterpret_cast<UINT8 *>((UINTN)Copy->Opcode);
  if (IfrOpReaches(Opcode, kHelpAt, sizeof(UINT16))) {
    IfrOpSetU16(Opcode, kPromptAt, Prompt);
    IfrOpSetU16(Opcode, kHelpAt, Second);
  }
  Copy->PromptStringId = Prompt;
  Copy->HelpStringId = Second;
  Copy->HiiHandle = Handle;
}

/// Kind 14: the n-th listed page of the page table links from the page that shows it.
VOID FormSetListPrompt(LayoutNode *Node, CONTROL_INFO *Copy, UINTN Number, UINT8 Mode) {
  if (Mode == EXPAND_APPEND) {
    const NodeBinding *Binding = NodeGetBinding(Node);
    const PAGE_INFO *Shown = Binding != nullptr && Binding->Kind == BINDING_KIND_FORM_LIST
                                 ? static_cast<const PAGE_INFO *>(Binding->Data)
                                 : nullptr;
    mListParentPage = Shown != nullptr ? Shown->PageIndex : mListParentPage;
  }
  UINTN Seen = 0;
  for (UINT32 Index = 0; Index < PageTableGetCount(); Index++) {
    PAGE_INFO *Page = PageTableGetRecord(Index);
    if (Page == nullptr || Page->HiiHandle == 0 || Page->HiiHandle == PAGE_HANDLE_REMOVED ||
        (Page->Flags & kPageFlagListed) == 0 || Seen++ != Number) {
      continue;
    }
    auto Handle = reinterpret_cast<EFI_HII_HANDLE>((UINTN)Page->HiiHandle);
    CHAR16 *Title = HiiFetchString(Handle, Page->TitleStringId, nullptr);
    UINT16 FormSetTitle = 0;
    UINT16 Help = 0;
    if (!EFI_ERROR(FormSetGetTitleAndHelp(Handle, &FormSetTitle, &Help)) && Help != 0) {
      CHAR16 *HelpText = HiiFetchString(Handle, Help, nullptr);
      if (HelpText != nullptr) {
        UINT16 Id = HiiAddStringAllLanguages(HandleOf(Copy), HelpText);
        FreeAndNull(&HelpText);
        Copy->HelpStringId = Id;
        UINT8 *Opcode = reinterpret_cast<UINT8 *>((UINTN)Copy->Opcode);
        if (IfrOpReaches(Opcode, kHelpAt, sizeof(UINT16))) {
          IfrOpSetU16(Opcode, kHelpAt, Id);
        }
      }
    }
    SetCopyPrompt(Copy, Title);
    Copy->TargetPageIndex = Page->PageIndex;
    Page->ParentPageIndex = mListParentPage;
    return;
  }
}

} // namespace

VOID NodeSetSpecialPrompt(LayoutNode *Node, CONTROL_INFO *Copy, UINT8 Mode) {
  if (Copy == nullptr || Copy->ControlType != CONTROL_TYPE_SUBMENU) {
    return;
  }
  if (Mode == EXPAND_APPEND &&
      (!NodeHasBinding(Node) || Node->Binding->Origin != NODE_ORIGIN_ENGINE)) {
    return;
  }
  GUID_INFO *Special = nullptr;
  UINT16 Number = IfrGetConditionValue(Copy, &Special);
  if (Number == kNoSpecialRecord || Special == nullptr) {
    return;
  }
  switch (Special->Kind) {
  case SPECIAL_KIND_BOOT_ORDER:
    SetCopyPrompt(Copy, BootGetMenuItemName(Number, TRUE));
    break;
  case kKindFormSetLinks:
    LinkPrompt(Copy, Number);
    break;
  case SPECIAL_KIND_LEGACY_ORDER:
    SetCopyPrompt(Copy, LegacyGroupTitle(Number));
    break;
  case kKindDiskSecurity: {
    UINT16 PortName = HddUpdateSecDevVariable(Number);
    if (PortName == 0) {
      break;
    }
    UINTN Width = gVariableCache != nullptr && kVarDiskSecurity < gVariableCacheCount
                      ? (UINTN)gVariableCache[kVarDiskSecurity].Size
                      : 0;
    if (Width >= sizeof(HDD_SECURITY_STATE)) {
      HDD_SECURITY_STATE State = {};
      HddReadSecurityState(&State, Number);
      VarCacheSetValue(kVarDiskSecurity, 0, sizeof(State), &State);
      SecureZeroMem(&State, sizeof(State));
    }
    SetCopyPrompt(Copy, HiiFetchString(HII_HANDLE_ENGINE, PortName, nullptr));
    break;
  }
  case kKindFormSetList:
    FormSetListPrompt(Node, Copy, Number, Mode);
    break;
  default:
    break;
  }
}

EFI_STATUS NodeExpandOptions(LayoutNode **Node, CONTROL_INFO *Control, GUID_INFO *Special,
                             UINT8 Mode) {
  if (Node == nullptr || *Node == nullptr || Control == nullptr || Special == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Control->Opcode == 0) {
    return EFI_SUCCESS;
  }
  if ((Special->Flags & 0x08) != 0) {
    ConfigAccessNotifyChanged(HandleOf(Control), (UINT16)-2, 0);
  }
  UINTN Variable = 0;
  if (SpecialGetRecord(Control, &Variable) == nullptr) {
    return EFI_SUCCESS;
  }
  if (Variable == kVarLinkList) {
    VarCacheReload(Variable);
  }
  UINTN Count = ItemCount(Variable, Special->Kind);
  BOOLEAN OneOf = Control->ControlType == CONTROL_TYPE_ONE_OF;
  BOOLEAN BootList = Variable == kVarBootMenu || Variable == kVarBootMenuOther;
  BOOLEAN HidesHidden = gSuppressHiddenBootOptions && (BootList || Variable == kVarDriverMenu) &&
                        Control->VariableIndex != 9 && Control->VariableIndex != 10 &&
                        Control->VariableIndex != 24 && Control->VariableIndex != 25;
  UINTN Skipped = 0;
  for (UINTN Item = 0; Item < Count && *Node != nullptr; Item++) {
    if (BootList && !OneOf && BootIsMenuItemDisabled(Item, TRUE, 0)) {
      continue;
    }
    if (HidesHidden && HiddenOption(Variable, Item)) {
      Skipped++;
      continue;
    }
    CONTROL_INFO *Copy = CopyControl(Control);
    if (Copy == nullptr) {
      continue;
    }
    UINT16 Number =
        (UINT16)(OneOf && (Variable == kVarBootMenu || Variable == kVarDriverMenu) ? Item - Skipped
                                                                                   : Item);
    SetConditionConstant(Copy, Number);
    if (OneOf) {
      SetItemPrompt(Copy, Item - Skipped + 1);
      UINT8 *Opcode = reinterpret_cast<UINT8 *>((UINTN)Copy->Opcode);
      if (IfrOpReaches(Opcode, IFR_QUESTION_FIELD(VarStoreInfo.VarOffset), sizeof(UINT16))) {
        IfrOpSetU16(Opcode, IFR_QUESTION_FIELD(VarStoreInfo.VarOffset), (UINT16)(2 * Number));
      }
      FillItemOptions(Copy, Control, Special->Kind, Number, Item);
    }
    NodeSetSpecialPrompt(*Node, Copy, Mode);
    if (Mode == EXPAND_APPEND) {
      if (EFI_ERROR(NodeAddControlParts(*Node, Copy))) {
        FreeCopy(Copy);
      }
      continue;
    }
    LayoutNode *Row = *Node;
    auto *Old = static_cast<CONTROL_INFO *>(NodeHasBinding(Row) ? Row->Binding->Data : nullptr);
    BOOLEAN OldOwned = NodeHasBinding(Row) && Row->Binding->RecordForm == ENGINE_RECORD_OWN_COPY;
    if (!NodeHasBinding(Row)) {
      FreeCopy(Copy);
      *Node = Row->NextSibling;
      continue;
    }
    Row->Binding->Data = Copy;
    Row->Binding->RecordForm = ENGINE_RECORD_OWN_COPY;
    for (LayoutNode *Child = Row->FirstChild; Child != nullptr; Child = Child->NextSibling) {
      if (NodeHasBinding(Child) && Child->Binding->Origin == NODE_ORIGIN_ENGINE) {
        Child->Binding->Data = Copy;
      }
    }
    // The row's earlier copy was this expansion's own; the row owns the new one.
    if (Old != nullptr && OldOwned) {
      FreeCopy(Old);
    }
    *Node = Row->NextSibling;
  }
  gOptionNamesChanged = 0;
  return EFI_SUCCESS;
}
