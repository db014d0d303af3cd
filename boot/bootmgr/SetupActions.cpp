/** @file
  Special setup actions: what a special control of the platform's forms
  does when it is activated.
**/
#include "boot/bootmgr/SetupActions.h"

#include "boot/bootmgr/BootLaunch.h"
#include "boot/bootmgr/BootOptions.h"
#include "boot/bootmgr/DriverHealth.h"
#include "boot/security/HddSecurity.h"
#include "boot/bootmgr/LegacyOrder.h"
#include "boot/post/PostManager.h"
#include "engine/expr/Callbacks.h"
#include "engine/vars/Save.h"
#include "engine/SupportLib.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "engine/ui/Popup.h"
#include "engine/ui/TextApp.h"
#include "engine/ui/TextScreen.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "resources/OrnSetupStrings.h"

const SETUP_COMMAND *gCommandTable = nullptr;

namespace {

constexpr UINT8 kBootScreenAttribute = 0x0F;
constexpr UINTN kTextChars = sizeof(((GUID_INFO *)nullptr)->Text) / sizeof(CHAR16);

/// The text screen as setup shows it again after a boot that returned.
VOID ApplySetupScreenLayout(VOID) {
  UiApplyScreenLayout();
}

/// The console as a boot from setup starts on: no cursor, bright text, cleared.
VOID ResetConsoleForBoot(VOID) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  if (Out == nullptr) {
    return;
  }
  Out->EnableCursor(Out, FALSE);
  Out->SetAttribute(Out, kBootScreenAttribute);
  Out->ClearScreen(Out);
}

/// Save and exit in place of a boot, while changes wait to be saved; a
/// running text browser leaves when the save succeeded.
VOID SaveAndLeave(VOID) {
  BOOLEAN Saved = SaveChangesAndExit();
  if (gApplication != nullptr) {
    gApplication->Exit = Saved ? 1 : 0;
  }
}

VOID SelectLegacyGroup(UINT16 Parameter) {
  BootSelectLegacyGroup(Parameter);
  if (gCurrentLegacyGroup != nullptr) {
    UINT16 Devices = gCurrentLegacyGroup->DeviceCount;
    VarCacheSetValue(VARIDX_LEGACY_GROUP_DEVICES, 0, sizeof(Devices), &Devices);
  }
}

VOID LoadDiskSecurityState(UINT16 Disk) {
  if (gVariableCache == nullptr || gVariableCacheCount <= VARIDX_HDD_SECURITY ||
      gVariableCache[VARIDX_HDD_SECURITY].Buffer == nullptr) {
    return;
  }
  UINTN Size = 0;
  VOID *Copy = VarCacheCopyVariable(VARIDX_HDD_SECURITY, &Size);
  // A cached image shorter than the record would be written past.
  if (Copy != nullptr && Size >= sizeof(HDD_SECURITY_STATE)) {
    HddReadSecurityState(static_cast<HDD_SECURITY_STATE *>(Copy), Disk);
    VarCacheSetValue(VARIDX_HDD_SECURITY, 0, Size, Copy);
  }
  FreeAndNull(&Copy);
}

/// The actions chosen by the record's kind. @return TRUE for a boot or a command.
BOOLEAN RunByKind(const CONTROL_INFO *Control, const GUID_INFO *Record, UINT16 Parameter) {
  switch (Record->Kind) {
  case SPECIAL_KIND_BOOT_OVERRIDE:
    if (gSavePending) {
      SaveAndLeave();
    } else if (!gBootBlocked) {
      ResetConsoleForBoot();
      BootLaunchMenuItem(Parameter);
      ApplySetupScreenLayout();
    }
    return TRUE;
  case SPECIAL_KIND_COMMAND:
    SpecialRunCommand(Parameter);
    return TRUE;
  default:
    SpecialRunSideAction(Control, Record, Parameter);
    return FALSE;
  }
}

/// The record's paths tried in turn until one starts.
/// @return TRUE when a path booted; *Failed tells whether the last attempt failed.
BOOLEAN BootFilePaths(const GUID_INFO *Record, BOOLEAN *ConsoleReset, BOOLEAN *Failed) {
  CHAR16 Path[SPECIAL_PATH_CHARS];
  UINTN At = 0;
  while (SpecialNextFilePath(Record, &At, Path)) {
    if (!*ConsoleReset) {
      ResetConsoleForBoot();
      *ConsoleReset = TRUE;
    }
    if (!EFI_ERROR(BootLaunchFilePath(Path))) {
      *Failed = FALSE;
      return TRUE;
    }
    *Failed = TRUE;
  }
  return FALSE;
}

/// The file boots of a record without an action by kind. @return TRUE when one was done.
BOOLEAN RunFileBoots(const GUID_INFO *Record, SCREEN_BUFFER **Saved) {
  BOOLEAN Done = FALSE;
  BOOLEAN Failed = FALSE;
  BOOLEAN ConsoleReset = FALSE;
  if ((Record->Flags & SPECIAL_FLAG_BOOT_FV_FILE) != 0) {
    if (gSavePending) {
      SaveAndLeave();
      Done = TRUE;
    } else if (!gBootBlocked) {
      ResetConsoleForBoot();
      ConsoleReset = TRUE;
      Done = !EFI_ERROR(BootLaunchFvFile(&Record->Guid));
      Failed = !Done;
    }
  }
  if (!Done && (Record->Flags & SPECIAL_FLAG_BOOT_FILE_PATHS) != 0) {
    if (gSavePending) {
      SaveAndLeave();
      Done = TRUE;
    } else if (!gBootBlocked) {
      Done = BootFilePaths(Record, &ConsoleReset, &Failed);
    }
  }
  if (ConsoleReset) {
    ApplySetupScreenLayout();
  }
  if (Failed) {
    PopupRestoreScreen(Saved);
    MSGBOX_STRINGS Strings = {};
    Strings.TitleId = STR_WARNING_TITLE;
    Strings.MessageId = STR_SECURE_BOOT_ENABLED_NOTICE;
    DlgMessageBoxWait(&Strings, MSGBOX_BUTTONS_OK);
  }
  return Done;
}

//
// ---- deleting options ------------------------------------------------------------------
//

/// Hidden options behind the visible ones (only under gSuppressHiddenBootOptions).
VOID MoveHiddenLast(UINT16 *Order, UINTN Count, BOOT_OPTION *(*Find)(UINT16)) {
  for (UINTN I = 0; I + 1 < Count; I++) {
    BOOT_OPTION *Option = Find(Order[I]);
    if (Option == nullptr || (Option->Attributes & BOOT_OPTION_ATTRIBUTE_HIDDEN) == 0) {
      continue;
    }
    for (UINTN J = I + 1; J < Count; J++) {
      BOOT_OPTION *Later = Find(Order[J]);
      if (Later != nullptr && (Later->Attributes & BOOT_OPTION_ATTRIBUTE_HIDDEN) == 0) {
        UINT16 Swap = Order[I];
        Order[I] = Order[J];
        Order[J] = Swap;
        break;
      }
    }
  }
}

/**
  The cached order image without Number, sized two bytes per remaining
  option (entries past the old image stay zero).

  @return New pool (at least two bytes); NULL when out of memory.
**/
UINT16 *OrderWithout(UINTN VariableIndex, UINT16 Number, UINTN Remaining) {
  UINT16 *Order = static_cast<UINT16 *>(MemAllocZeroed((Remaining + 1) * sizeof(UINT16)));
  if (Order == nullptr) {
    return nullptr;
  }
  UINTN Size = 0;
  UINT8 *Image = static_cast<UINT8 *>(VarCacheCopyVariable(VariableIndex, &Size));
  UINTN Used = 0;
  for (UINTN At = 0; Image != nullptr && At + 2 <= Size && Used < Remaining; At += 2) {
    UINT16 Entry = ByteLoadU16(Image + At);
    if (Entry != Number) {
      Order[Used++] = Entry;
    }
  }
  FreeAndNull(&Image);
  return Order;
}

/// Takes the option at Position out of the list; the array keeps its allocation.
VOID RemoveFromList(BOOT_OPTION *List, UINTN *Count, UINTN Position) {
  BOOT_OPTION *Gone = &List[Position];
  FreeAndNull(&Gone->Description);
  FreeAndNull(&Gone->DevicePath);
  FreeAndNull(&Gone->LoadOptions);
  FreeAndNull(&Gone->Devices);
  for (UINTN I = Position; I + 1 < *Count; I++) {
    List[I] = List[I + 1];
  }
  (*Count)--;
  ZeroMem(&List[*Count], sizeof(BOOT_OPTION));
}

/// The cache entry of an order variable becomes Image (Size bytes); the old one is freed.
VOID ReplaceCachedImage(UINTN VariableIndex, UINT16 *Image, UINTN Size) {
  if (gVariableCache == nullptr || VariableIndex >= gVariableCacheCount) {
    FreeAndNull(&Image);
    return;
  }
  VAR_CACHE_ENTRY *Entry = &gVariableCache[VariableIndex];
  FreeAndNull(&Entry->Buffer);
  Entry->Buffer = Image;
  Entry->Size = Size;
}

/// Option numbers deleted in setup and not saved yet, one bit each.
typedef struct {
  UINT8 Bits[0x10000 / 8];
  BOOLEAN Any;
} DELETED_OPTIONS;

DELETED_OPTIONS mDeletedBoot = {};
DELETED_OPTIONS mDeletedDriver = {};

VOID MarkDeleted(DELETED_OPTIONS *Deleted, UINT16 Number) {
  Deleted->Bits[Number / 8] |= (UINT8)(1u << (Number % 8));
  Deleted->Any = TRUE;
}

/// Does the order image (Size bytes) list Number?
BOOLEAN OrderLists(const UINT8 *Order, UINTN Size, UINT16 Number) {
  for (UINTN At = 0; Order != nullptr && At + 2 <= Size; At += 2) {
    if (ByteLoadU16(Order + At) == Number) {
      return TRUE;
    }
  }
  return FALSE;
}

/// The saved options' variables go: a Boot#### that stays would come back,
/// inactive, as an option of its own at the next POST. An option the saved
/// order lists again (defaults or earlier values loaded since) is kept.
VOID SettleDeleted(DELETED_OPTIONS *Deleted, BOOLEAN Saved, const CHAR16 *Prefix,
                   const CHAR16 *OrderName) {
  if (!Deleted->Any || !Saved) {
    ZeroMem(Deleted, sizeof(*Deleted));
    return;
  }
  UINTN Size = 0;
  UINT8 *Order =
      static_cast<UINT8 *>(VarReadAlloc(OrderName, &gEfiGlobalVariableGuid, nullptr, &Size));
  for (UINTN Number = 0; Number < 0x10000; Number++) {
    if ((Deleted->Bits[Number / 8] & (1u << (Number % 8))) == 0 ||
        OrderLists(Order, Size, (UINT16)Number)) {
      continue;
    }
    CHAR16 Name[16];
    WideFormat(Name, u"%s%04X", Prefix, (UINT32)Number);
    // A refused delete leaves an option that no order lists any more; the
    // save it follows has already been made, so there is nothing to undo.
    (VOID) gRT->SetVariable(Name, &gEfiGlobalVariableGuid, 0, 0, nullptr);
  }
  FreeAndNull(&Order);
  ZeroMem(Deleted, sizeof(*Deleted));
}

ORN_POST_MANAGER_PROTOCOL *LocatePostManager(EFI_STATUS *Status) {
  ORN_POST_MANAGER_PROTOCOL *PostManager = nullptr;
  *Status = gBS->LocateProtocol(&gOrnPostManagerProtocolGuid, nullptr,
                                reinterpret_cast<VOID **>(&PostManager));
  return EFI_ERROR(*Status) ? nullptr : PostManager;
}

VOID ShowDeleted(ORN_POST_MANAGER_PROTOCOL *PostManager, const CHAR16 *Text) {
  if (PostManager->ShowMessageBox != nullptr) {
    PostManager->ShowMessageBox(const_cast<CHAR16 *>(u"SUCCESS"), const_cast<CHAR16 *>(Text),
                                MSGBOX_BUTTONS_OK, nullptr);
  }
}

} // namespace

BOOLEAN SpecialNextFilePath(IN CONST GUID_INFO *Record, IN OUT UINTN *At,
                            OUT CHAR16 Path[SPECIAL_PATH_CHARS]) {
  const CHAR16 *Text = Record->Text;
  while (*At < kTextChars && Text[*At] != 0) {
    UINTN Start = *At;
    while (*At < kTextChars && Text[*At] != 0 && Text[*At] != u'|') {
      (*At)++;
    }
    UINTN Length = *At - Start;
    BOOLEAN Whole = *At < kTextChars;
    if (Whole && Text[*At] == u'|') {
      (*At)++;
    }
    if (Length != 0 && Whole && Length < SPECIAL_PATH_CHARS) {
      CopyMem(Path, &Text[Start], Length * sizeof(CHAR16));
      Path[Length] = 0;
      return TRUE;
    }
  }
  return FALSE;
}

VOID SpecialRunCommand(IN UINT16 Command) {
  for (UINTN Row = 0; gCommandTable != nullptr && Row < SETUP_COMMAND_MAX_ROWS; Row++) {
    const SETUP_COMMAND *Entry = &gCommandTable[Row];
    UINT8 Number = (UINT8)Entry->Command;
    if (Number == SETUP_COMMAND_END) {
      break;
    }
    if (Number == (UINT8)Command) {
      if (Entry->Handler != nullptr) {
        Entry->Handler();
      }
      break;
    }
  }
}

BOOLEAN SpecialRunSideAction(IN CONST CONTROL_INFO *Control, IN CONST GUID_INFO *Record,
                             IN UINT16 Parameter) {
  switch (Record->Kind) {
  case SPECIAL_KIND_QUESTION_CALLBACK:
    ConfigAccessNotifyChanged(reinterpret_cast<EFI_HII_HANDLE>((UINTN)Control->HiiHandle),
                              Parameter, 0);
    return TRUE;
  case SPECIAL_KIND_LEGACY_GROUP:
    SelectLegacyGroup(Parameter);
    return TRUE;
  case SPECIAL_KIND_HDD_SECURITY:
    LoadDiskSecurityState(Parameter);
    return TRUE;
  case SPECIAL_KIND_DRIVER_HEALTH_LIST:
    DrvHealthBuildList(Parameter);
    return TRUE;
  case SPECIAL_KIND_DRIVER_HEALTH_ITEM:
    DrvHealthRunItem(const_cast<CONTROL_INFO *>(Control), Parameter);
    return TRUE;
  default:
    return FALSE;
  }
}

BOOLEAN SpecialRunAction(IN CONST CONTROL_INFO *Control) {
  SCREEN_BUFFER *Saved = PopupSaveScreen();
  GUID_INFO *Record = nullptr;
  UINT16 Parameter = IfrGetConditionValue(Control, &Record);
  BOOLEAN Done = FALSE;
  if (Parameter != SPECIAL_NO_PARAMETER && Record != nullptr) {
    if ((Record->Flags & SPECIAL_FLAG_BY_KIND) != 0) {
      Done = RunByKind(Control, Record, Parameter);
    } else {
      Done = RunFileBoots(Record, &Saved);
    }
  }
  PopupDiscardScreen(&Saved);
  return Done;
}

VOID BootSettleDeletedOptions(IN BOOLEAN Saved) {
  SettleDeleted(&mDeletedBoot, Saved, u"Boot", u"BootOrder");
  SettleDeleted(&mDeletedDriver, Saved, u"Driver", u"DriverOrder");
}

EFI_STATUS BootDeleteOption(IN UINT16 OptionNumber) {
  EFI_STATUS Status = EFI_SUCCESS;
  ORN_POST_MANAGER_PROTOCOL *PostManager = LocatePostManager(&Status);
  if (PostManager == nullptr) {
    return Status;
  }
  UINTN Position = 0;
  while (Position < gBootOptionCount && gBootOptions[Position].OptionNumber != OptionNumber) {
    Position++;
  }
  if (gBootOptions == nullptr || Position >= gBootOptionCount ||
      BootIsLegacyOption(&gBootOptions[Position])) {
    return EFI_SUCCESS;
  }
  UINTN Remaining = gBootOptionCount - 1;
  UINT16 *Order = OrderWithout(VARIDX_BOOT_ORDER, OptionNumber, Remaining);
  if (Order == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The legacy group being edited is an entry of the array that moves.
  UINT16 LegacyGroup = gCurrentLegacyGroup != nullptr ? gCurrentLegacyGroup->OptionNumber : 0;
  BOOLEAN HadLegacyGroup = gCurrentLegacyGroup != nullptr;
  RemoveFromList(gBootOptions, &gBootOptionCount, Position);
  gCurrentLegacyGroup = HadLegacyGroup ? BootFindOption(LegacyGroup) : nullptr;
  if (gSuppressHiddenBootOptions) {
    MoveHiddenLast(Order, Remaining, BootFindOption);
  }
  ReplaceCachedImage(VARIDX_BOOT_ORDER, Order, Remaining * sizeof(UINT16));
  MarkDeleted(&mDeletedBoot, OptionNumber);

  UINT16 Options = (UINT16)gBootOptionCount;
  VarCacheSetValue(VARIDX_BOOT_OPTION_COUNT, 0, sizeof(Options), &Options);
  UINT16 Items = BootCountMenuItems();
  Status = VarCacheSetValue(VARIDX_BOOT_ITEM_COUNT, 0, sizeof(Items), &Items);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ShowDeleted(PostManager, u"Boot Option Deleted Successfully");
  return EFI_SUCCESS;
}

EFI_STATUS BootDeleteDriverOption(IN UINT16 OptionNumber) {
  EFI_STATUS Status = EFI_SUCCESS;
  ORN_POST_MANAGER_PROTOCOL *PostManager = LocatePostManager(&Status);
  if (PostManager == nullptr) {
    return Status;
  }
  UINTN Position = 0;
  while (Position < gDriverOptionCount && gDriverOptions[Position].OptionNumber != OptionNumber) {
    Position++;
  }
  if (gDriverOptions == nullptr || Position >= gDriverOptionCount) {
    return EFI_SUCCESS;
  }
  UINTN Remaining = gDriverOptionCount - 1;
  UINT16 *Order = OrderWithout(VARIDX_DRIVER_ORDER, OptionNumber, Remaining);
  if (Order == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  RemoveFromList(gDriverOptions, &gDriverOptionCount, Position);
  if (gSuppressHiddenBootOptions) {
    MoveHiddenLast(Order, Remaining, BootFindDriverOption);
  }
  ReplaceCachedImage(VARIDX_DRIVER_ORDER, Order, Remaining * sizeof(UINT16));
  MarkDeleted(&mDeletedDriver, OptionNumber);

  UINT16 Options = (UINT16)gDriverOptionCount;
  Status = VarCacheSetValue(VARIDX_DRIVER_OPTION_COUNT, 0, sizeof(Options), &Options);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ShowDeleted(PostManager, u"Driver Deleted Successfully");
  return EFI_SUCCESS;
}
