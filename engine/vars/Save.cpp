/** @file
  Saving the variable cache to the stores and discarding its edits, whole.
**/
#include "engine/vars/Save.h"

#include "engine/vars/Defaults.h"
#include "engine/Hooks.h"
#include "engine/vars/SaveJournal.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCacheInternal.h"
#include "engine/vars/Varstore.h"
#include "engine/Services.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/DevicePath.h"
#include "platform/uefi/Protocol/HiiConfigAccess.h"
#include "platform/uefi/Protocol/LegacyBios.h"
#include "resources/OrnSetupStrings.h"

// The configuration-access callbacks' routine (engine/expr/Callbacks.cpp).
EFI_STATUS CallbackAllControls(UINTN Action);

#define CONFIRMATION(Title, Message)                                                               \
  {                                                                                                \
    0, (Title), 0, ~0ull, (Message), {                                                             \
      0, 0, 0, 0, 0, 0                                                                             \
    }                                                                                              \
  }

static const SAVE_CONFIRMATION mConfirmations[SaveConfirmCount] = {
    CONFIRMATION(STR_LOAD_PREVIOUS_VALUES, STR_LOAD_PREVIOUS_VALUES_QUERY),
    CONFIRMATION(STR_LOAD_FAILSAFE_DEFAULTS, STR_LOAD_FAILSAFE_DEFAULTS_QUERY),
    CONFIRMATION(STR_LOAD_OPTIMIZED_DEFAULTS, STR_LOAD_OPTIMIZED_DEFAULTS_QUERY),
    CONFIRMATION(STR_SAVE_SETUP_VALUES, STR_SAVE_CONFIGURATION_QUERY),
    CONFIRMATION(STR_SAVE_AND_EXIT, STR_SAVE_AND_EXIT_QUERY),
    CONFIRMATION(STR_EXIT_WITHOUT_SAVING, STR_QUIT_WITHOUT_SAVING_QUERY),
    CONFIRMATION(STR_SAVE_AND_RESET, STR_SAVE_AND_RESET_QUERY),
    CONFIRMATION(STR_RESET_WITHOUT_SAVING, STR_RESET_WITHOUT_SAVING_QUERY),
};

#define LOAD_OPTION_ATTRIBUTES_VARIABLE                                                            \
  (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)

BOOLEAN gSetupExitRequested = FALSE;
BOOLEAN gSavePending = FALSE;
EFI_STATUS gLastSaveStatus = EFI_SUCCESS;

static SAVE_SERVICES mServices = {};

const SAVE_CONFIRMATION *SaveGetConfirmation(UINTN Row) {
  return Row < SaveConfirmCount ? &mConfirmations[Row] : nullptr;
}

VOID SaveSetServices(const SAVE_SERVICES *Services OPTIONAL) {
  if (Services == nullptr) {
    ZeroMem(&mServices, sizeof(mServices));
    return;
  }
  mServices = *Services;
}

const SAVE_SERVICES *SaveGetServices(VOID) {
  return &mServices;
}

/// The first button (yes) of the record's box; TRUE without a record or without boxes.
static BOOLEAN Confirmed(const SAVE_CONFIRMATION *Record, UINT8 *Answer) {
  *Answer = 0;
  if (Record == nullptr || mServices.Confirm == nullptr) {
    return TRUE;
  }
  *Answer = mServices.Confirm(Record, SAVE_CONFIRM_BUTTONS);
  return *Answer == 0;
}

/// The option number of the legacy group being edited; FALSE when none is in the list.
static BOOLEAN RememberLegacyGroup(UINT16 *Number) {
  BOOT_OPTION **Current = EngineBootServices()->CurrentLegacyGroup;
  if (Current == nullptr || *Current == nullptr ||
      VarFindOrderOption(gBootOptions, gBootOptionCount, (*Current)->OptionNumber) == nullptr) {
    return FALSE;
  }
  *Number = (*Current)->OptionNumber;
  return TRUE;
}

static VOID RestoreLegacyGroup(BOOLEAN Remembered, UINT16 Number) {
  BOOT_OPTION **Current = EngineBootServices()->CurrentLegacyGroup;
  if (!Remembered || Current == nullptr) {
    return;
  }
  BOOT_OPTION *Option = VarFindOrderOption(gBootOptions, gBootOptionCount, Number);
  if (Option != nullptr) {
    *Current = Option;
    VarCacheSetValue(15, 0, sizeof(Number), &Number);
  }
}

EFI_STATUS VarCacheDiscardChanges(BOOLEAN ShowConfirmation, UINTN Reserved) {
  (VOID) Reserved;
  UINT8 Answer = 0;
  if (ShowConfirmation && !Confirmed(&mConfirmations[SaveConfirmLoadPrevious], &Answer)) {
    return (EFI_STATUS)Answer;
  }
  UINT16 Group = 0;
  BOOLEAN Remembered = RememberLegacyGroup(&Group);
  VarCacheFreeNvramCopy();
  VarCacheLoad(&gVariableCache, nullptr);
  // The language is written at once when it changes: put back the one of setup entry.
  const VAR_CACHE_ENTRY *Language = VarGetSetupEntryLanguage();
  if (Language->Buffer != nullptr && Language->Size != 0) {
    VarWrite(VARIDX_LANGUAGE, Language->Buffer, (UINTN)Language->Size);
  }
  if (EngineBootServices()->SettleDeletedOptions != nullptr) {
    EngineBootServices()->SettleDeletedOptions(FALSE);
  }
  HookAfterDiscard();
  RestoreLegacyGroup(Remembered, Group);
  if (!gSetupExitRequested) {
    gSavePending = FALSE;
  }
  gValuesChanged = FALSE;
  CallbackAllControls(EFI_BROWSER_ACTION_RETRIEVE);
  if (mServices.RedrawPage != nullptr) {
    mServices.RedrawPage();
  }
  return FireProtocolNotify(&gOrnSetupDiscardEventGuid);
}

BOOLEAN DiscardChangesWithConfirm(VOID) {
  UINT8 Answer = 0;
  if (!Confirmed(&mConfirmations[SaveConfirmExitWithoutSaving], &Answer)) {
    return FALSE;
  }
  if (!gSetupExitRequested) {
    gSavePending = FALSE;
  }
  VarCacheDiscardChanges(FALSE, 0);
  gSetupExitRequested = FALSE;
  return TRUE;
}

/// L"Boot" / L"Driver" + four upper-case hex digits.
static VOID OptionVariableName(const CHAR16 *Prefix, UINT16 Number, CHAR16 *Name) {
  UINTN At = 0;
  while (Prefix[At] != 0) {
    Name[At] = Prefix[At];
    At++;
  }
  static const CHAR16 Digits[] = u"0123456789ABCDEF";
  for (UINTN Shift = 16; Shift != 0; Shift -= 4) {
    Name[At++] = Digits[(Number >> (Shift - 4)) & 0xF];
  }
  Name[At] = 0;
}

/// What distinguishes the boot order from the driver order.
typedef struct {
  BOOT_OPTION *Options;
  UINTN Count;
  UINT16 Marker;
  const CHAR16 *OptionPrefix;
  const CHAR16 *OrderName;
  BOOLEAN SignalChange;
} ORDER_KIND;

/// Keeps the first failure of a save.
static VOID KeepFirstFailure(EFI_STATUS *First, EFI_STATUS Status) {
  if (EFI_ERROR(Status) && !EFI_ERROR(*First)) {
    *First = Status;
  }
}

/// TRUE when the store already holds exactly these bytes with these attributes.
static BOOLEAN StoredAsIs(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, UINTN Size,
                          const VOID *Data) {
  UINT32 StoredAttributes = 0;
  UINTN StoredSize = 0;
  VOID *Stored = VarReadAlloc(Name, Guid, &StoredAttributes, &StoredSize);
  BOOLEAN Same = Stored == nullptr
                     ? Size == 0
                     : Size != 0 && StoredAttributes == Attributes && StoredSize == Size &&
                           CompareBuffers(Stored, Data, Size) == 0;
  if (Stored != nullptr) {
    SecureZeroMem(Stored, StoredSize);
  }
  FreeAndNull(&Stored);
  return Same;
}

/// What an HII varstore's driver holds against the bytes a save would route.
typedef enum {
  RoutedSame,      ///< exactly these bytes
  RoutedOther,     ///< other bytes: the save routes these
  RoutedUnreadable ///< nothing: no driver, or one that refuses the request
} ROUTED_STATE;

static ROUTED_STATE RoutedState(UINTN VariableIndex, UINTN Size, const VOID *Data) {
  UINTN StoredSize = 0;
  VOID *Stored = VarRead(VariableIndex, &StoredSize);
  if (Stored == nullptr) {
    return RoutedUnreadable;
  }
  BOOLEAN Same = StoredSize == Size && CompareBuffers(Stored, Data, Size) == 0;
  SecureZeroMem(Stored, StoredSize);
  FreeAndNull(&Stored);
  return Same ? RoutedSame : RoutedOther;
}

/**
  Adds one write to the save's plan; Journaled tells whether it changes its
  store and so belongs in the journal.
**/
static EFI_STATUS PlanWrite(SAVE_JOURNAL *Plan, const CHAR16 *Name, const EFI_GUID *Guid,
                            UINT32 Attributes, UINTN Size, const VOID *Data, UINTN VariableIndex,
                            BOOLEAN Journaled, SAVE_JOURNAL_RECORD **Added) {
  SAVE_JOURNAL_RECORD *Record = nullptr;
  EFI_STATUS Status = SaveJournalAdd(Plan, Name, Guid, Attributes, Size, Data, &Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Record->VariableIndex = VariableIndex;
  Record->Journaled = Journaled;
  if (Added != nullptr) {
    *Added = Record;
  }
  return EFI_SUCCESS;
}

/// PlanWrite of a variable written by name, journaled when the store holds other bytes.
static EFI_STATUS PlanNamedWrite(SAVE_JOURNAL *Plan, const CHAR16 *Name, const EFI_GUID *Guid,
                                 UINT32 Attributes, UINTN Size, const VOID *Data,
                                 SAVE_JOURNAL_RECORD **Added) {
  return PlanWrite(Plan, Name, Guid, Attributes, Size, Data, SAVE_NO_VARIABLE_INDEX,
                   !StoredAsIs(Name, Guid, Attributes, Size, Data), Added);
}

/**
  Plans VarWrite of a table variable's cached value (none for one never
  written or empty). A plain UEFI variable is journaled with its attributes,
  an HII varstore as a routed record (its driver stores it); a cache-only
  variable has no store to journal.
**/
static EFI_STATUS PlanVariable(SAVE_JOURNAL *Plan, UINTN VariableIndex) {
  VARIABLE_INFO *Info = VarTableGetInfo(VariableIndex);
  const VAR_CACHE_ENTRY *Entry = &gVariableCache[VariableIndex];
  const CHAR16 *Name = VarTableGetName(VariableIndex);
  const EFI_GUID *Guid = VarTableGetGuid(VariableIndex);
  if (Info == nullptr || Name == nullptr || Guid == nullptr ||
      (Info->Flags & VARIABLE_FLAG_NEVER_WRITTEN) != 0 || Entry->Buffer == nullptr ||
      Entry->Size == 0) {
    return EFI_SUCCESS;
  }
  UINTN Size = (UINTN)Entry->Size;
  const VOID *Data = Entry->Buffer;
  UINT8 Settings[ENGINE_SETTINGS_SIZE];
  UINT32 Attributes = VarGetAttributes(Info);
  BOOLEAN Journaled = FALSE;
  if ((Info->Flags & VARIABLE_FLAG_CACHE_ONLY) != 0) {
    Journaled = FALSE;
  } else if (VarIsUefiVariable(VariableIndex, Info)) {
    if (VariableIndex == VARIDX_ENGINE_SETTINGS && Size < ENGINE_SETTINGS_SIZE) {
      // A cache that grew from nothing (no record stored yet) holds only the
      // fields written so far: the store, and the journal the next start
      // applies, take the whole record, the rest of it zero.
      ZeroMem(Settings, sizeof(Settings));
      CopyMem(Settings, Data, Size);
      Data = Settings;
      Size = sizeof(Settings);
    }
    Journaled = !StoredAsIs(Name, Guid, Attributes, Size, Data);
  } else {
    ROUTED_STATE State = RoutedState(VariableIndex, Size, Data);
    if (State == RoutedUnreadable) {
      // The engine never had the driver's bytes (no form set of this start
      // declares the varstore, or its driver refuses it): the cache holds
      // only what the questions showed, over zeros, and routing it would
      // overwrite the driver's other fields, or fail the whole save.
      return EFI_SUCCESS;
    }
    Attributes = SAVE_JOURNAL_ROUTED;
    Journaled = State == RoutedOther;
  }
  EFI_STATUS Status =
      PlanWrite(Plan, Name, Guid, Attributes, Size, Data, VariableIndex, Journaled, nullptr);
  SecureZeroMem(Settings, sizeof(Settings)); // password fields
  return Status;
}

/// Plans the Boot####/Driver#### active bits from the cached order image and
/// the order with its disabled places filled.
static EFI_STATUS PlanOrder(SAVE_JOURNAL *Plan, UINTN VariableIndex, const ORDER_KIND *Kind) {
  VAR_CACHE_ENTRY *Entry = &gVariableCache[VariableIndex];
  if (Entry->Buffer == nullptr || Entry->Size == 0) {
    return EFI_SUCCESS;
  }
  if (Kind->Options == nullptr) {
    // Without the option list the image holds no markers: store it as it is.
    return PlanVariable(Plan, VariableIndex);
  }
  UINTN Size = (UINTN)Entry->Size & ~(UINTN)1;
  UINT8 *Image = static_cast<UINT8 *>(MemAlloc(Size == 0 ? 1 : Size));
  UINT32 *Attributes = static_cast<UINT32 *>(MemAlloc(Kind->Count * sizeof(UINT32) + 1));
  if (Image == nullptr || Attributes == nullptr) {
    FreeAndNull(&Image);
    FreeAndNull(&Attributes);
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Image, Entry->Buffer, Size);
  // (a) an option is active exactly when the order lists it; hidden ones keep their bit.
  for (UINTN I = 0; I < Kind->Count; I++) {
    Attributes[I] = Kind->Options[I].Attributes;
    if ((Attributes[I] & BOOT_OPTION_ATTRIBUTE_HIDDEN) == 0) {
      Attributes[I] &= ~BOOT_OPTION_ATTRIBUTE_ACTIVE;
    }
  }
  for (UINTN At = 0; At < Size; At += 2) {
    UINT16 Number = ByteLoadU16(Image + At);
    for (UINTN I = 0; I < Kind->Count; I++) {
      if (Kind->Options[I].OptionNumber == Number &&
          (Attributes[I] & BOOT_OPTION_ATTRIBUTE_HIDDEN) == 0) {
        Attributes[I] |= BOOT_OPTION_ATTRIBUTE_ACTIVE;
      }
    }
  }
  // (b) each load option takes its new attributes; the list follows what was stored.
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINTN I = 0; I < Kind->Count && !EFI_ERROR(Status); I++) {
    CHAR16 Name[16];
    OptionVariableName(Kind->OptionPrefix, Kind->Options[I].OptionNumber, Name);
    UINTN OptionSize = 0;
    UINT8 *Option =
        static_cast<UINT8 *>(VarReadAlloc(Name, &gEfiGlobalVariableGuid, nullptr, &OptionSize));
    if (Option == nullptr || OptionSize < 4) {
      FreeAndNull(&Option);
      Kind->Options[I].Attributes = Attributes[I];
      continue; // nothing stored to rewrite
    }
    WriteU16(Option, (UINT16)(Attributes[I] & 0xFFFF));
    WriteU16(Option + 2, (UINT16)(Attributes[I] >> 16));
    SAVE_JOURNAL_RECORD *Record = nullptr;
    Status = PlanNamedWrite(Plan, Name, &gEfiGlobalVariableGuid, LOAD_OPTION_ATTRIBUTES_VARIABLE,
                            OptionSize, Option, &Record);
    FreeAndNull(&Option);
    if (!EFI_ERROR(Status)) {
      Record->Option = &Kind->Options[I];
      Record->OptionAttributes = Attributes[I];
    }
  }
  // (c) disabled places take, in list order, the options that are neither active nor hidden.
  UINTN Next = 0;
  for (UINTN At = 0; At < Size; At += 2) {
    if (ByteLoadU16(Image + At) != Kind->Marker) {
      continue;
    }
    while (Next < Kind->Count && (Attributes[Next] & (BOOT_OPTION_ATTRIBUTE_ACTIVE |
                                                      BOOT_OPTION_ATTRIBUTE_HIDDEN)) != 0) {
      Next++;
    }
    if (Next < Kind->Count) {
      WriteU16(Image + At, Kind->Options[Next++].OptionNumber);
    }
  }
  FreeAndNull(&Attributes);
  // (d) the cache keeps its markers: the store gets the filled image, and
  // other drivers hear of a changed boot order once it is written.
  if (!EFI_ERROR(Status)) {
    SAVE_JOURNAL_RECORD *Record = nullptr;
    Status = PlanNamedWrite(Plan, Kind->OrderName, &gEfiGlobalVariableGuid,
                            LOAD_OPTION_ATTRIBUTES_VARIABLE, Size, Image, &Record);
    if (!EFI_ERROR(Status)) {
      Record->SignalsOrderChange = Kind->SignalChange && Record->Journaled;
    }
  }
  FreeAndNull(&Image);
  return Status;
}

/// The device path of a BBS entry's device, through the Legacy BIOS; NULL when unknown.
static EFI_DEVICE_PATH_PROTOCOL *BbsDevicePath(UINT16 BbsIndex) {
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, nullptr,
                                    reinterpret_cast<VOID **>(&LegacyBios)))) {
    return nullptr;
  }
  UINT16 HddCount = 0;
  HDD_INFO *Hdd = nullptr;
  UINT16 BbsCount = 0;
  BBS_TABLE *Bbs = nullptr;
  if (EFI_ERROR(LegacyBios->GetBbsInfo(LegacyBios, &HddCount, &Hdd, &BbsCount, &Bbs)) ||
      Bbs == nullptr || BbsIndex >= BbsCount) {
    return nullptr;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  EFI_HANDLE Handle = BbsEntryHandle(&Bbs[BbsIndex]);
  if (Handle == nullptr || EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid,
                                                         reinterpret_cast<VOID **>(&Path)))) {
    return nullptr;
  }
  return Path;
}

/// Bytes of a device path with its end node; 0 for one that does not end.
static UINTN DevicePathBytes(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const UINT8 *At = reinterpret_cast<const UINT8 *>(Path);
  UINTN Total = 0;
  for (UINTN Nodes = 0; Nodes < 512; Nodes++) {
    UINTN Length = (UINTN)At[Total + 2] | ((UINTN)At[Total + 3] << 8);
    if (Length < 4) {
      return 0;
    }
    Total += Length;
    if (At[Total - Length] == 0x7F && At[Total - Length + 1] == 0xFF) {
      return Total;
    }
  }
  return 0;
}

/// A growing list of device paths for DisabledDevs.
typedef struct {
  UINT8 *Bytes;
  UINTN Size;
} PATH_LIST;

static VOID PathListAppend(PATH_LIST *List, const EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINTN Bytes = Path != nullptr ? DevicePathBytes(Path) : 0;
  if (Bytes == 0) {
    return;
  }
  UINT8 *Grown = static_cast<UINT8 *>(PoolRealloc(List->Bytes, List->Size, List->Size + Bytes));
  if (Grown == nullptr) {
    return;
  }
  CopyMem(Grown + List->Size, Path, Bytes);
  List->Bytes = Grown;
  List->Size += Bytes;
}

/// TRUE when an option's file path begins with a BBS node (a legacy option).
static BOOLEAN IsBbsOption(const BOOT_OPTION *Option) {
  const UINT8 *Path = static_cast<const UINT8 *>(Option->DevicePath);
  return Path != nullptr && Path[0] == BBS_DEVICE_PATH && Path[1] == BBS_BBS_DP;
}

/// Does the group (at Group, Bytes long) list the BBS index?
static BOOLEAN GroupLists(const UINT8 *Group, UINTN Bytes, UINT16 BbsIndex) {
  for (UINTN At = 6; At + 2 <= Bytes; At += 2) {
    if (ByteLoadU16(Group + At) == BbsIndex) {
      return TRUE;
    }
  }
  return FALSE;
}

/// Plans LegacyDevOrder and DisabledDevs from the cache entry of variable index 8.
static EFI_STATUS PlanLegacyOrder(SAVE_JOURNAL *Plan, VAR_CACHE_ENTRY *Entry) {
  if (Entry == nullptr || Entry->Buffer == nullptr || Entry->Size == 0 || gBootOptions == nullptr) {
    return EFI_SUCCESS; // nothing the user can have edited
  }
  UINTN OrderSize = 0;
  UINT8 *Order = static_cast<UINT8 *>(
      VarReadAlloc(u"BootOrder", &gEfiGlobalVariableGuid, nullptr, &OrderSize));
  if (Order == nullptr || OrderSize < 2) {
    FreeAndNull(&Order);
    return EFI_SUCCESS;
  }
  UINTN Size = (UINTN)Entry->Size;
  const UINT8 *Cached = static_cast<const UINT8 *>(Entry->Buffer);
  UINT8 *ToStore = static_cast<UINT8 *>(MemAllocZeroed(Size));
  UINT8 *NewCache = static_cast<UINT8 *>(MemAllocZeroed(Size));
  if (ToStore == nullptr || NewCache == nullptr) {
    FreeAndNull(&ToStore);
    FreeAndNull(&NewCache);
    FreeAndNull(&Order);
    return EFI_OUT_OF_RESOURCES;
  }
  PATH_LIST Disabled = {nullptr, 0};
  UINTN Written = 0;
  for (UINTN At = 0; At + 2 <= OrderSize; At += 2) {
    BOOT_OPTION *Option =
        VarFindOrderOption(gBootOptions, gBootOptionCount, ByteLoadU16(Order + At));
    if (Option == nullptr) {
      break;
    }
    if (!IsBbsOption(Option)) {
      continue;
    }
    UINTN Group = Option->GroupOffset;
    if (Group + 6 > Size) {
      break;
    }
    UINT16 Length = ByteLoadU16(Cached + Group + 4);
    UINTN Bytes = (UINTN)Length + 4;
    if (Length == 0 || Length >= Size || Group + Bytes > Size || Written + Bytes > Size) {
      break;
    }
    CopyMem(ToStore + Written, Cached + Group, Bytes);
    CopyMem(NewCache + Written, Cached + Group, Bytes);
    // Devices the user took out of the group become disabled entries.
    for (UINTN D = 0; Option->Devices != nullptr && D < Option->DeviceCount; D++) {
      UINT16 BbsIndex = Option->Devices[D].BbsIndex;
      if (GroupLists(Cached + Group, Bytes, BbsIndex)) {
        continue;
      }
      for (UINTN Place = 6; Place + 2 <= Bytes; Place += 2) {
        if (ByteLoadU16(ToStore + Written + Place) == gBootDisabledMarker) {
          WriteU16(ToStore + Written + Place, (UINT16)(0xFF00 | (BbsIndex & 0x00FF)));
          PathListAppend(&Disabled, BbsDevicePath(BbsIndex));
          break;
        }
      }
    }
    Option->GroupOffset = (UINT16)Written;
    Written += Bytes;
  }
  FreeAndNull(&Order);
  FreeAndNull(&Entry->Buffer);
  Entry->Buffer = NewCache;

  UINT32 Attributes = 0;
  UINTN StoredSize = 0;
  VOID *Stored = VarReadAlloc(u"LegacyDevOrder", &gOrnLegacyDevOrderGuid, &Attributes, &StoredSize);
  if (Stored == nullptr) {
    Attributes = LOAD_OPTION_ATTRIBUTES_VARIABLE;
  }
  BOOLEAN Changed = StoredSize != Size || CompareBuffers(Stored, ToStore, Size) != 0;
  FreeAndNull(&Stored);
  SAVE_JOURNAL_RECORD *Record = nullptr;
  EFI_STATUS Status = PlanNamedWrite(Plan, u"LegacyDevOrder", &gOrnLegacyDevOrderGuid, Attributes,
                                     Size, ToStore, &Record);
  if (!EFI_ERROR(Status)) {
    Record->SignalsOrderChange = Changed;
  }
  // An empty list deletes the variable, which is what "none" means here.
  if (!EFI_ERROR(Status)) {
    Status = PlanNamedWrite(Plan, u"DisabledDevs", &gOrnDisabledDevsGuid,
                            EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
                            Disabled.Size, Disabled.Bytes, nullptr);
  }
  FreeAndNull(&Disabled.Bytes);
  FreeAndNull(&ToStore);
  return Status;
}

static BOOLEAN SaveWritesVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes,
                                  UINTN Size);

/// The HII varstore records of a journal that wait for their form sets.
static SAVE_JOURNAL mPendingJournal = {};

/// TRUE while a record of an earlier journal still waits for its form set.
static BOOLEAN AnyRecordWaiting(VOID) {
  for (UINTN Index = 0; Index < mPendingJournal.Count; Index++) {
    if (mPendingJournal.Records[Index].Journaled) {
      return TRUE;
    }
  }
  return FALSE;
}

/**
  Carries out a planned save: the journal first, then every write in order,
  then the journal goes. A write that fails does not stop the others; while
  a journaled one failed the journal stays, and the next start of the engine
  applies it again. A plan with a record that start would refuse writes
  nothing: its journal could never be applied.
**/
static EFI_STATUS SaveCommit(SAVE_JOURNAL *Plan) {
  for (UINTN Index = 0; Index < Plan->Count; Index++) {
    const SAVE_JOURNAL_RECORD *Record = &Plan->Records[Index];
    if (Record->Journaled &&
        !SaveWritesVariable(Record->Name, &Record->Guid, Record->Attributes, Record->Size)) {
      return EFI_INVALID_PARAMETER; // the next start would refuse this journal: write nothing
    }
  }
  EFI_STATUS First = SaveJournalStore(Plan);
  if (EFI_ERROR(First)) {
    return First; // nothing was written: every setting keeps its old value
  }
  BOOLEAN JournalStillNeeded = FALSE;
  BOOLEAN OrderChanged = FALSE;
  for (UINTN Index = 0; Index < Plan->Count; Index++) {
    SAVE_JOURNAL_RECORD *Record = &Plan->Records[Index];
    EFI_STATUS Status;
    if (Record->VariableIndex != SAVE_NO_VARIABLE_INDEX) {
      Status = VarWrite(Record->VariableIndex, Record->Data, Record->Size);
    } else {
      Status = gRT->SetVariable(Record->Name, &Record->Guid, Record->Attributes, Record->Size,
                                Record->Data);
      if (Status == EFI_NOT_FOUND && Record->Size == 0) {
        Status = EFI_SUCCESS; // nothing to delete
      }
    }
    if (EFI_ERROR(Status)) {
      JournalStillNeeded |= Record->Journaled;
      KeepFirstFailure(&First, Status);
    } else {
      OrderChanged |= Record->SignalsOrderChange;
      if (Record->Option != nullptr) {
        static_cast<BOOT_OPTION *>(Record->Option)->Attributes = Record->OptionAttributes;
      }
    }
  }
  if (!JournalStillNeeded) {
    // Records an earlier start left waiting for their form sets are not in
    // this plan (their varstores are not in the table, so it cannot write
    // them): they go back into the journal instead of being deleted with it.
    KeepFirstFailure(&First,
                     AnyRecordWaiting() ? SaveJournalStore(&mPendingJournal) : SaveJournalDelete());
  }
  // Only now does a listener that reads the order find the new one.
  if (OrderChanged) {
    FireProtocolNotify(&gOrnBootOrderChangedEventGuid);
  }
  return First;
}

EFI_STATUS VarSaveLegacyOrder(VAR_CACHE_ENTRY *Entry) {
  SAVE_JOURNAL Plan = {};
  EFI_STATUS Status = PlanLegacyOrder(&Plan, Entry);
  if (!EFI_ERROR(Status)) {
    Status = SaveCommit(&Plan);
  }
  SaveJournalFree(&Plan);
  return Status;
}

/// Plans every variable and commits the plan; a plan that cannot be made writes nothing.
static EFI_STATUS SaveVariables(VOID) {
  FireProtocolNotify(&gOrnBeforeSaveEventGuid);
  UINTN ResetIndex = 0;
  if (gSavePending && VarTableFindById(nullptr, &ResetIndex) != nullptr) {
    UINT16 One = 1;
    VarCacheSetValue(ResetIndex, 0, sizeof(One), &One);
  }
  const ORDER_KIND Boot = {gBootOptions, gBootOptionCount, gBootDisabledMarker,
                           u"Boot",      u"BootOrder",     TRUE};
  const ORDER_KIND Driver = {gDriverOptions, gDriverOptionCount, gDriverDisabledMarker,
                             u"Driver",      u"DriverOrder",     FALSE};
  SAVE_JOURNAL Plan = {};
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN Count = VarCacheArrayCount(gVariableCache);
  for (UINTN Index = 0; Index < Count && !EFI_ERROR(Status); Index++) {
    if (Index == VARIDX_BOOT_ORDER) {
      Status = PlanOrder(&Plan, Index, &Boot);
    } else if (Index == VARIDX_LEGACY_DEV_ORDER) {
      Status = PlanLegacyOrder(&Plan, &gVariableCache[Index]);
    } else if (Index == VARIDX_DRIVER_ORDER) {
      Status = PlanOrder(&Plan, Index, &Driver);
    } else {
      Status = PlanVariable(&Plan, Index);
    }
  }
  if (!EFI_ERROR(Status)) {
    Status = SaveCommit(&Plan);
  }
  SaveJournalFree(&Plan);
  if (EngineBootServices()->SettleDeletedOptions != nullptr) {
    EngineBootServices()->SettleDeletedOptions(TRUE);
  }
  HookAfterSave();
  FireProtocolNotify(&gOrnAfterSaveEventGuid);
  return Status;
}

/// Names and GUIDs are compared whole.
static BOOLEAN Named(const CHAR16 *Name, const EFI_GUID *Guid, const CHAR16 *Wanted,
                     const EFI_GUID *WantedGuid) {
  UINTN Length = WideStrLen(Wanted);
  return WideStrLen(Name) == Length && WideStrNCompare(Name, Wanted, Length) == 0 &&
         CompareBuffers(Guid, WantedGuid, sizeof(EFI_GUID)) == 0;
}

/// L"Boot" / L"Driver" and four upper-case hex digits, for an option the store already holds.
static BOOLEAN IsStoredLoadOption(const CHAR16 *Name, const EFI_GUID *Guid) {
  if (CompareBuffers(Guid, &gEfiGlobalVariableGuid, sizeof(EFI_GUID)) != 0) {
    return FALSE;
  }
  static const CHAR16 *const Prefixes[] = {u"Boot", u"Driver"};
  for (const CHAR16 *Prefix : Prefixes) {
    UINTN Length = WideStrLen(Prefix);
    if (WideStrLen(Name) != Length + 4 || WideStrNCompare(Name, Prefix, Length) != 0) {
      continue;
    }
    for (UINTN At = Length; At < Length + 4; At++) {
      if (!((Name[At] >= u'0' && Name[At] <= u'9') || (Name[At] >= u'A' && Name[At] <= u'F'))) {
        return FALSE;
      }
    }
    UINTN Size = 0;
    return gRT->GetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(Guid), nullptr,
                            &Size, nullptr) == EFI_BUFFER_TOO_SMALL;
  }
  return FALSE;
}

/// How the variable table stores a variable of a journal record.
typedef enum {
  StoreNotInTable, ///< no row (an HII varstore whose form set is not parsed yet)
  StorePlain,      ///< a plain UEFI variable the save writes
  StoreRouted,     ///< an HII varstore the save writes through its driver
  StoreNone        ///< a row the save never writes to a store
} TABLE_STORE;

/// The first table row of this name and GUID and how it is stored.
static TABLE_STORE FindTableVariable(const CHAR16 *Name, const EFI_GUID *Guid,
                                     UINTN *VariableIndex) {
  UINTN Count = VarTableGetCount();
  for (UINTN Index = 0; Index < Count; Index++) {
    VARIABLE_INFO *Info = VarTableGetInfo(Index);
    const CHAR16 *TableName = VarTableGetName(Index);
    const EFI_GUID *TableGuid = VarTableGetGuid(Index);
    if (Info == nullptr || TableName == nullptr || TableGuid == nullptr ||
        !Named(Name, Guid, TableName, TableGuid)) {
      continue;
    }
    *VariableIndex = Index;
    if ((Info->Flags & (VARIABLE_FLAG_NEVER_WRITTEN | VARIABLE_FLAG_CACHE_ONLY)) != 0) {
      return StoreNone;
    }
    return VarIsUefiVariable(Index, Info) ? StorePlain : StoreRouted;
  }
  return StoreNotInTable;
}

/// The journal's rule: only what a save writes, with the attributes it writes it with.
static BOOLEAN SaveWritesVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes,
                                  UINTN Size) {
  const UINT32 NvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  if (Named(Name, Guid, u"DisabledDevs", &gOrnDisabledDevsGuid)) {
    return Attributes == NvBs;
  }
  if (Size == 0) {
    return FALSE; // only DisabledDevs is ever deleted by a save
  }
  if (Attributes == SAVE_JOURNAL_ROUTED) {
    // An HII varstore joins the table only with its form set, often after
    // this start; a table variable of the name must at least be one.
    UINTN Index = 0;
    TABLE_STORE Store = FindTableVariable(Name, Guid, &Index);
    return (Store == StoreRouted || Store == StoreNotInTable) &&
           Size <= SAVE_JOURNAL_MAX_ROUTED_SIZE &&
           CompareBuffers(Guid, &gEfiGlobalVariableGuid, sizeof(EFI_GUID)) != 0;
  }
  if (Named(Name, Guid, u"LegacyDevOrder", &gOrnLegacyDevOrderGuid)) {
    return TRUE;
  }
  if (Named(Name, Guid, u"BootOrder", &gEfiGlobalVariableGuid) ||
      Named(Name, Guid, u"DriverOrder", &gEfiGlobalVariableGuid)) {
    return Attributes == LOAD_OPTION_ATTRIBUTES_VARIABLE && Size % 2 == 0;
  }
  if (IsStoredLoadOption(Name, Guid)) {
    return Attributes == LOAD_OPTION_ATTRIBUTES_VARIABLE && Size >= 4;
  }
  UINTN Index = 0;
  return FindTableVariable(Name, Guid, &Index) == StorePlain &&
         (Index != VARIDX_ENGINE_SETTINGS || Size == ENGINE_SETTINGS_SIZE) &&
         Attributes == VarGetAttributes(VarTableGetInfo(Index));
}

/**
  Writes the engine settings record of a journal with the password fields the
  store holds now. The password record is locked once a boot has been tried,
  the journal is not: taking its password fields would let a program started
  by that boot set or clear passwords for the next start. A password change
  cut short by a reset is therefore lost, never forged. A stored record of
  another size is not written over.
**/
static EFI_STATUS ApplyEngineSettingsRecord(const SAVE_JOURNAL_RECORD *Record) {
  UINT8 Merged[ENGINE_SETTINGS_SIZE];
  CopyMem(Merged, Record->Data, ENGINE_SETTINGS_SIZE);
  // One byte more than a record, so that a long copy is seen as one.
  UINT8 Stored[ENGINE_SETTINGS_SIZE + 1];
  UINTN StoredSize = sizeof(Stored);
  EFI_STATUS Status =
      gRT->GetVariable(const_cast<CHAR16 *>(Record->Name), const_cast<EFI_GUID *>(&Record->Guid),
                       nullptr, &StoredSize, Stored);
  if (Status == EFI_NOT_FOUND) {
    ZeroMem(Merged, ENGINE_SETTINGS_PASSWORD_BYTES); // no record: no password
    Status = EFI_SUCCESS;
  } else if (Status == EFI_SUCCESS && StoredSize == ENGINE_SETTINGS_SIZE) {
    CopyMem(Merged, Stored, ENGINE_SETTINGS_PASSWORD_BYTES);
  } else if (Status == EFI_SUCCESS || Status == EFI_BUFFER_TOO_SMALL) {
    Status = EFI_COMPROMISED_DATA;
  }
  SecureZeroMem(Stored, sizeof(Stored));
  if (!EFI_ERROR(Status)) {
    Status = gRT->SetVariable(Record->Name, const_cast<EFI_GUID *>(&Record->Guid),
                              Record->Attributes, sizeof(Merged), Merged);
  }
  SecureZeroMem(Merged, sizeof(Merged));
  return Status;
}

/// Writes one record of a journal left behind; an HII varstore waits for its form set.
static EFI_STATUS ApplyJournalRecord(const SAVE_JOURNAL_RECORD *Record) {
  UINTN Index = 0;
  TABLE_STORE Store = FindTableVariable(Record->Name, &Record->Guid, &Index);
  if (Record->Attributes != SAVE_JOURNAL_ROUTED) {
    if (Store == StorePlain && Index == VARIDX_ENGINE_SETTINGS) {
      return ApplyEngineSettingsRecord(Record);
    }
    EFI_STATUS Status = gRT->SetVariable(Record->Name, const_cast<EFI_GUID *>(&Record->Guid),
                                         Record->Attributes, Record->Size, Record->Data);
    return Status == EFI_NOT_FOUND && Record->Size == 0 ? EFI_SUCCESS : Status;
  }
  switch (Store) {
  case StoreRouted:
    return HiiVarRoute(Index, Record->Data, Record->Size);
  case StoreNotInTable:
    return EFI_NOT_READY;
  default:
    return EFI_INVALID_PARAMETER; // its form set made it something else meanwhile
  }
}

EFI_STATUS SaveRecoverJournal(VOID) {
  SaveJournalFree(&mPendingJournal);
  return SaveJournalRecover(SaveWritesVariable, ApplyJournalRecord, &mPendingJournal);
}

EFI_STATUS SaveApplyPendingJournal(VOID) {
  return SaveJournalApplyPending(&mPendingJournal, ApplyJournalRecord);
}

VOID SaveForgetPendingJournal(VOID) {
  SaveJournalFree(&mPendingJournal);
}

/// The save behind both entry points.
static EFI_STATUS Save(const SAVE_CONFIRMATION *Confirmation, BOOLEAN CheckCurrentPage) {
  UINT8 Answer = 0;
  if (!Confirmed(Confirmation, &Answer)) {
    return EFI_ABORTED;
  }
  if (gVariableCache == nullptr) {
    return EFI_NOT_READY;
  }
  if ((mServices.FormsCheckNoSubmit != nullptr && mServices.FormsCheckNoSubmit()) ||
      (CheckCurrentPage && mServices.CurrentPageInconsistent != nullptr &&
       mServices.CurrentPageInconsistent())) {
    return EFI_ACCESS_DENIED;
  }
  EFI_STATUS Status = SaveVariables();
  if (!EFI_ERROR(Status)) {
    gValuesChanged = FALSE;
  }
  return Status;
}

BOOLEAN VarCacheSaveChanges(const VOID *Confirmation OPTIONAL) {
  gLastSaveStatus = Save(static_cast<const SAVE_CONFIRMATION *>(Confirmation), TRUE);
  return !EFI_ERROR(gLastSaveStatus);
}

BOOLEAN SaveChangesAndExit(VOID) {
  if (!VarCacheSaveChanges(&mConfirmations[SaveConfirmSaveAndReset])) {
    return FALSE;
  }
  gSetupExitRequested = TRUE;
  gSavePending = TRUE;
  return TRUE;
}

EFI_STATUS VarCacheSaveAll(VOID) {
  gLastSaveStatus = Save(nullptr, FALSE);
  return gLastSaveStatus;
}
