/** @file
  Order questions: a one-of question whose option list in the form is only
  a template, expanded here into one option per boot option, driver option
  or device of a legacy group, with a final "Disabled" entry. Each copy of
  such a control stands for one list position; the option flagged as the
  default is the one at the position the caller selects.
**/
#include "engine/HiiHelpers.h"
#include "engine/ifr/IfrFields.h"
#include "engine/Services.h"
#include "engine/SupportLib.h"
#include "engine/vars/Varstore.h"
#include "engine/ui/BrowserControls.h"
#include "engine/ui/TextScreen.h"
#include "engine/ui/TextScreenHii.h"
#include "platform/Memory.h"
#include "platform/uefi/HiiIfr.h"
#include "resources/OrnSetupStrings.h"

BOOT_OPTION *gLegacyExpandGroup = nullptr;

UINT16 *gBootNameIdCache = nullptr;
UINTN gBootNameIdCacheCount = 0;
EFI_HII_HANDLE gBootNameHandle = nullptr;
UINT16 *gDriverNameIdCache = nullptr;
UINTN gDriverNameIdCacheCount = 0;
EFI_HII_HANDLE gDriverNameHandle = nullptr;

/// Room ControlCopyOpcodes leaves per entry; a template option must fit it.
#define OPTION_ROOM 28
#define OPTION_FLAGS_SELECTED 0x11
#define OPTION_FLAGS_PLAIN 0x01
#define NAME_ID_NONE 0xFFFF

UINT8 *SpecialGetRecord(CONTROL_INFO *Control, UINTN *VariableIndex) {
  if (Control == nullptr || VariableIndex == nullptr) {
    return nullptr;
  }
  *VariableIndex = IfrGetConditionVarIndex(Control);
  GUID_INFO *Record = nullptr;
  return const_cast<UINT8 *>(IfrFindConditionQuestion(Control, VariableIndex, &Record));
}

namespace {

/// Where the expansion writes the options of a control.
struct OPTION_WRITER {
  UINT8 *At;
  UINT8 Template[OPTION_ROOM];
  UINTN Length;
};

/**
  Takes the template option behind the control's opcode and gives the
  control a private copy with room for Entries options.
**/
BOOLEAN ExpansionBegin(CONTROL_INFO *Control, UINTN Entries, OPTION_WRITER *Writer) {
  const UINT8 *Opcode = reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode);
  if (Opcode == nullptr || IfrOpLength(Opcode) < 2) {
    return FALSE;
  }
  const UINT8 *Template = Opcode + IfrOpLength(Opcode);
  UINTN Length = IfrOpLength(Template);
  // The copies carry a u16 value.
  if (IfrOpCode(Template) != EFI_IFR_ONE_OF_OPTION_OP ||
      Length < IFR_FIELD(EFI_IFR_ONE_OF_OPTION, Value) + sizeof(UINT16) || Length > OPTION_ROOM) {
    return FALSE;
  }
  CopyMem(Writer->Template, Template, Length);
  Writer->Length = Length;
  if (EFI_ERROR(ControlCopyOpcodes(Entries, Control))) {
    return FALSE;
  }
  UINT8 *Copy = reinterpret_cast<UINT8 *>((UINTN)Control->Opcode);
  Writer->At = Copy + IfrOpLength(Copy);
  return TRUE;
}

VOID ExpansionAppend(OPTION_WRITER *Writer, UINT16 StringId, UINT8 Flags, UINT16 Value) {
  UINT8 *At = Writer->At;
  CopyMem(At, Writer->Template, Writer->Length);
  IfrOpSetU16(At, IFR_FIELD(EFI_IFR_ONE_OF_OPTION, Option), StringId);
  At[IFR_FIELD(EFI_IFR_ONE_OF_OPTION, Flags)] = Flags;
  IfrOpSetU16(At, IFR_FIELD(EFI_IFR_ONE_OF_OPTION, Value), Value);
  Writer->At = At + Writer->Length;
}

VOID ExpansionEnd(OPTION_WRITER *Writer, CONTROL_INFO *Control) {
  IfrOpSetHeader(Writer->At, EFI_IFR_END_OP, sizeof(EFI_IFR_END));
  Control->HelpStringId = IfrGetHelpId(reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode));
}

EFI_HII_HANDLE ControlHandle(const CONTROL_INFO *Control) {
  if (Control->HiiHandle == CONTROL_HANDLE_ENGINE) {
    return HII_HANDLE_ENGINE;
  }
  return reinterpret_cast<EFI_HII_HANDLE>((UINTN)Control->HiiHandle);
}

/// "Disabled" (the engine's string) added to the control's package list.
UINT16 DisabledStringId(EFI_HII_HANDLE Handle) {
  CHAR16 *Text = HiiFetchString(HII_HANDLE_ENGINE, STR_DISABLED, nullptr);
  UINT16 Id = HiiAddStringAllLanguages(Handle, Text != nullptr ? Text : u"Disabled");
  FreeAndNull(&Text);
  return Id;
}

/// One name-id cache and the option list it belongs to.
struct NAME_CACHE {
  UINT16 **Ids;
  UINTN *Count;
  EFI_HII_HANDLE *Handle;
  BOOT_OPTION *Options;
  UINTN OptionCount;
  BOOLEAN UseReader;
};

NAME_CACHE BootCache() {
  return {&gBootNameIdCache, &gBootNameIdCacheCount, &gBootNameHandle,
          gBootOptions,      gBootOptionCount,       TRUE};
}

NAME_CACHE DriverCache() {
  return {&gDriverNameIdCache, &gDriverNameIdCacheCount, &gDriverNameHandle,
          gDriverOptions,      gDriverOptionCount,       FALSE};
}

/// The cache grown to Count entries, new ones NAME_ID_NONE; FALSE when out of memory.
BOOLEAN CacheGrow(NAME_CACHE *Cache, UINTN Count) {
  if (*Cache->Count >= Count) {
    return TRUE;
  }
  UINT16 *Grown = static_cast<UINT16 *>(
      PoolRealloc(*Cache->Ids, *Cache->Count * sizeof(UINT16), Count * sizeof(UINT16)));
  if (Grown == nullptr) {
    return FALSE;
  }
  for (UINTN Index = *Cache->Count; Index < Count; Index++) {
    Grown[Index] = NAME_ID_NONE;
  }
  *Cache->Ids = Grown;
  *Cache->Count = Count;
  return TRUE;
}

/// A control of another package list than the cache's: its ids mean nothing there.
VOID CacheTakeHandle(NAME_CACHE *Cache, EFI_HII_HANDLE Handle) {
  if (*Cache->Handle != Handle) {
    for (UINTN Index = 0; Index < *Cache->Count; Index++) {
      (*Cache->Ids)[Index] = NAME_ID_NONE;
    }
  }
  *Cache->Handle = Handle;
}

UINT16 NameId(NAME_CACHE Cache, EFI_HII_HANDLE Handle, UINTN Position) {
  if (Position >= Cache.OptionCount || Cache.Options == nullptr) {
    return NAME_ID_NONE;
  }
  BOOT_OPTION *Option = &Cache.Options[Position];
  CHAR16 *(*ReadName)(BOOT_OPTION *) = EngineBootServices()->BootOptionName;
  CHAR16 *Name = Cache.UseReader && ReadName != nullptr
                     ? ReadName(Option)
                     : WideStrDup(Option->Description != nullptr ? Option->Description : u"");
  if (Name == nullptr) {
    return NAME_ID_NONE;
  }
  UINT16 Id = NAME_ID_NONE;
  if (Handle != *Cache.Handle) {
    Id = HiiAddStringAllLanguages(Handle, Name);
    FreeAndNull(&Name);
    return Id;
  }
  if (!gValuesChanged && gOptionNamesChanged == 0 && CacheGrow(&Cache, Cache.OptionCount)) {
    UINT16 Cached = (*Cache.Ids)[Position];
    CHAR16 *Stored = Cached != NAME_ID_NONE ? HiiFetchString(Handle, Cached, nullptr) : nullptr;
    if (Stored != nullptr) {
      if (WideStrNCompare(Stored, Name, WideStrLen(Name) + 1) != 0) {
        UINT16 Kept = HiiStoreStringAllLanguages(Handle, Cached, Name);
        if (Kept != HII_STRING_ID_INVALID) {
          (*Cache.Ids)[Position] = Kept;
        }
      }
      FreeAndNull(&Stored);
      FreeAndNull(&Name);
      return (*Cache.Ids)[Position];
    }
    // A cached id whose string is gone is replaced by a new one below.
  }
  Id = HiiAddStringAllLanguages(Handle, Name);
  if (CacheGrow(&Cache, Position + 1)) {
    (*Cache.Ids)[Position] = Id;
  }
  FreeAndNull(&Name);
  return Id;
}

VOID ExpandOptionList(CONTROL_INFO *Control, UINTN Selected, NAME_CACHE Cache,
                      UINT16 DisabledMarker) {
  OPTION_WRITER Writer;
  if (Control == nullptr || !ExpansionBegin(Control, Cache.OptionCount + 1, &Writer)) {
    return;
  }
  EFI_HII_HANDLE Handle = ControlHandle(Control);
  CacheTakeHandle(&Cache, Handle);
  for (UINTN Position = 0; Position < Cache.OptionCount; Position++) {
    BOOT_OPTION *Option = &Cache.Options[Position];
    if (gSuppressHiddenBootOptions && (Option->Attributes & BOOT_OPTION_ATTRIBUTE_HIDDEN) != 0) {
      continue;
    }
    UINT16 Id = NameId(Cache, Handle, Position);
    ExpansionAppend(&Writer, Id, Position == Selected ? OPTION_FLAGS_SELECTED : OPTION_FLAGS_PLAIN,
                    Option->OptionNumber);
  }
  ExpansionAppend(&Writer, DisabledStringId(Handle), OPTION_FLAGS_PLAIN, DisabledMarker);
  ExpansionEnd(&Writer, Control);
}

} // namespace

UINT16 SpecialBootNameId(EFI_HII_HANDLE PackageList, UINTN Position) {
  return NameId(BootCache(), PackageList, Position);
}

UINT16 SpecialDriverNameId(EFI_HII_HANDLE PackageList, UINTN Position) {
  return NameId(DriverCache(), PackageList, Position);
}

VOID SpecialExpandBootOrder(CONTROL_INFO *Control, UINTN Selected) {
  ExpandOptionList(Control, Selected, BootCache(), gBootDisabledMarker);
}

VOID SpecialExpandDriverOrder(CONTROL_INFO *Control, UINTN Selected) {
  ExpandOptionList(Control, Selected, DriverCache(), gDriverDisabledMarker);
}

VOID SpecialExpandLegacyDevOrder(CONTROL_INFO *Control, UINTN Selected) {
  BOOT_OPTION *Group = gLegacyExpandGroup;
  OPTION_WRITER Writer;
  if (Control == nullptr || Group == nullptr ||
      !ExpansionBegin(Control, (UINTN)Group->DeviceCount + 1, &Writer)) {
    return;
  }
  UINT8 *Opcode = reinterpret_cast<UINT8 *>((UINTN)Control->Opcode);
  if (IfrOpCode(Opcode) == EFI_IFR_ONE_OF_OP) {
    // The question reads and writes this group's device list: past the
    // group's u32 BBS type and u16 length.
    UINT16 Offset = (UINT16)(IfrQuestionVarInfo(Opcode) + Group->GroupOffset + 6);
    IfrOpSetU16(Opcode, IFR_QUESTION_FIELD(VarStoreInfo.VarOffset), Offset);
  }
  EFI_HII_HANDLE Handle = ControlHandle(Control);
  for (UINTN Device = 0; Device < Group->DeviceCount && Group->Devices != nullptr; Device++) {
    const LEGACY_DEVICE_ENTRY *Entry = &Group->Devices[Device];
    ExpansionAppend(&Writer, HiiAddStringAllLanguages(Handle, Entry->Name),
                    Device == Selected ? OPTION_FLAGS_SELECTED : OPTION_FLAGS_PLAIN,
                    Entry->BbsIndex);
  }
  ExpansionAppend(&Writer, DisabledStringId(Handle), OPTION_FLAGS_PLAIN, gBootDisabledMarker);
  ExpansionEnd(&Writer, Control);
}

VOID SpecialNameCachesFree(VOID) {
  FreeAndNull(reinterpret_cast<VOID **>(&gBootNameIdCache));
  FreeAndNull(reinterpret_cast<VOID **>(&gDriverNameIdCache));
  gBootNameIdCacheCount = 0;
  gDriverNameIdCacheCount = 0;
  gBootNameHandle = nullptr;
  gDriverNameHandle = nullptr;
}

//
// ---- the language list ------------------------------------------------------------------
//

/// Whether the list's prompt and help move with it: every question but an action.
static BOOLEAN HasPrompt(UINT8 Op) {
  return IfrIsQuestionOpcode(Op) && Op != EFI_IFR_ACTION_OP;
}

/// A string of the control's package added to the engine's; 0xFFFF when it has none.
static UINT16 MoveString(EFI_HII_HANDLE From, UINT16 Id) {
  if (Id == 0 || Id == NAME_ID_NONE) {
    return NAME_ID_NONE;
  }
  CHAR16 *Text = HiiFetchString(From, Id, nullptr);
  if (Text == nullptr) {
    return NAME_ID_NONE;
  }
  UINT16 NewId = HiiAddStringAllLanguages(HII_HANDLE_ENGINE, Text);
  FreeAndNull(&Text);
  return NewId;
}

VOID SpecialExpandLanguages(CONTROL_INFO *Control) {
  OPTION_WRITER Writer;
  if (Control == nullptr || !ExpansionBegin(Control, gLanguageCount, &Writer)) {
    return;
  }
  for (UINTN Row = 0; Row < gLanguageCount && gLanguageTable != nullptr; Row++) {
    LANGUAGE_ENTRY *Language = &gLanguageTable[Row];
    CHAR16 *Name = HiiFetchString(HII_HANDLE_ENGINE, 1, Language->Code);
    if (Name == nullptr && Language->Name != nullptr) {
      Name = WideStrDup(Language->Name);
    }
    if (Name != nullptr) {
      UINT16 Id = HiiStoreStringAllLanguages(HII_HANDLE_ENGINE, Language->NameId, Name);
      if (Id != HII_STRING_ID_INVALID) {
        Language->NameId = Id;
      }
      FreeAndNull(&Name);
    }
    ExpansionAppend(&Writer, Language->NameId, OPTION_FLAGS_PLAIN, (UINT16)Row);
  }
  IfrOpSetHeader(Writer.At, EFI_IFR_END_OP, sizeof(EFI_IFR_END));
  // The list's names live in the engine's package: so do the prompt and help.
  EFI_HII_HANDLE From = ControlHandle(Control);
  UINT8 *Opcode = reinterpret_cast<UINT8 *>((UINTN)Control->Opcode);
  if (HasPrompt(IfrOpCode(Opcode)) && IfrOpReaches(Opcode, IFR_FIELD(EFI_IFR_SUBTITLE, Statement),
                                                   sizeof(EFI_IFR_STATEMENT_HEADER))) {
    UINT16 Prompt = MoveString(From, IfrStatementPrompt(Opcode));
    IfrOpSetU16(Opcode, IFR_FIELD(EFI_IFR_SUBTITLE, Statement.Prompt), Prompt);
    Control->PromptStringId = Prompt;
    UINT16 Help = IfrStatementHelp(Opcode);
    Control->HelpStringId =
        MoveString(From, Control->HelpStringId != 0 ? Control->HelpStringId : Help);
  }
  Control->HiiHandle = (UINT64)(UINTN)gEngineHiiHandle;
}
