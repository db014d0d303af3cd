/** @file
  The default images of the variable cache, loading them into the cache, and
  the user-default snapshot.
**/
#include "engine/vars/Defaults.h"

#include "engine/Hooks.h"
#include "engine/vars/Save.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCacheInternal.h"
#include "engine/vars/Varstore.h"
#include "engine/Services.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/HiiIfr.h"
#include "platform/uefi/Protocol/HiiConfigAccess.h"
#include "platform/uefi/Protocol/LegacyBios.h"
#include "engine/ifr/IfrFields.h"

// Engine control type of an ordered list: its default size is its width.
#define CONTROL_TYPE_ORDERED_LIST 15
// The first byte past the two password fields of the engine settings.
#define ENGINE_SETTINGS_PASSWORDS_END 80
// A status code for damaged default-store records: a minor error of the engine.
#define DEFAULTS_STORE_DAMAGED_CODE 0x03051010u

UINTN gNvramDefaultsSkippedRecords = 0;

/// The language stored when the defaults were built; discard writes it back.
static VAR_CACHE_ENTRY mSetupEntryLanguage = {nullptr, 0};

static VOID FreeEntry(VAR_CACHE_ENTRY *Entry) {
  FreeAndNull(&Entry->Buffer);
  Entry->Size = 0;
}

static VOID FreeDefaultArray(VAR_CACHE_ENTRY **Array) {
  if (*Array == nullptr) {
    return;
  }
  for (UINTN Index = 0; Index < gVariableCacheCount; Index++) {
    FreeEntry(&(*Array)[Index]);
  }
  FreeAndNull(Array);
}

VOID VarDefaultsFree(VOID) {
  FreeDefaultArray(&gStdDefaults);
  FreeDefaultArray(&gMfgDefaults);
  FreeEntry(&mSetupEntryLanguage);
}

const VAR_CACHE_ENTRY *VarGetSetupEntryLanguage(VOID) {
  return &mSetupEntryLanguage;
}

/// Target becomes a copy of Source (a size without data gives zeros).
static EFI_STATUS CopyEntry(VAR_CACHE_ENTRY *Target, const VAR_CACHE_ENTRY *Source) {
  FreeEntry(Target);
  if (Source->Size == 0) {
    return EFI_SUCCESS;
  }
  Target->Buffer = MemAllocZeroed((UINTN)Source->Size);
  if (Target->Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Target->Size = Source->Size;
  if (Source->Buffer != nullptr) {
    CopyMem(Target->Buffer, Source->Buffer, (UINTN)Source->Size);
  }
  return EFI_SUCCESS;
}

VOID VarLoadNvramDefaultImage(UINTN VariableIndex, NVAR_STORE *Store, VAR_CACHE_ENTRY *Entry) {
  const CHAR16 *Name = VarTableGetName(VariableIndex);
  const EFI_GUID *Guid = VarTableGetGuid(VariableIndex);
  if (Store == nullptr || Entry == nullptr || Name == nullptr || Name[0] == 0 || Guid == nullptr) {
    return;
  }
  UINTN Size = 0;
  if (NvarReadVariable(Name, Guid, nullptr, &Size, nullptr, Store) != EFI_BUFFER_TOO_SMALL ||
      Size == 0) {
    return;
  }
  UINT8 *Default = static_cast<UINT8 *>(MemAlloc(Size));
  if (Default == nullptr) {
    return;
  }
  if (EFI_ERROR(NvarReadVariable(Name, Guid, nullptr, &Size, Default, Store))) {
    FreeAndNull(&Default);
    return;
  }
  BOOLEAN Secret = VariableIndex == VARIDX_ENGINE_SETTINGS;
  if (Secret && Size > ENGINE_SETTINGS_PASSWORDS_END &&
      Entry->Size > ENGINE_SETTINGS_PASSWORDS_END && Entry->Buffer != nullptr) {
    // A default never changes the passwords.
    CopyMem(Default, Entry->Buffer, ENGINE_SETTINGS_PASSWORDS_END);
  }
  if (Entry->Size < Size) {
    if (Secret && Entry->Buffer != nullptr) {
      SecureZeroMem(Entry->Buffer, (UINTN)Entry->Size);
    }
    FreeEntry(Entry);
    Entry->Buffer = Default;
    Entry->Size = Size;
    return;
  }
  CopyMem(Entry->Buffer, Default, Size);
  if (Secret) {
    SecureZeroMem(Default, Size);
  }
  FreeAndNull(&Default);
}

/// Overlays every variable of the default store in Name onto Array.
static VOID LoadDefaultStore(const CHAR16 *Name, VAR_CACHE_ENTRY *Array, UINTN Count) {
  UINTN Size = 0;
  UINT8 *Image =
      static_cast<UINT8 *>(VarReadAlloc(Name, &gOrnDefaultsVariableGuid, nullptr, &Size));
  if (Image == nullptr) {
    return;
  }
  if (Size != 0) {
    NVAR_STORE Store;
    ZeroMem(&Store, sizeof(Store));
    Store.Start = Image;
    Store.Size = Size;
    if (!EFI_ERROR(NvarStoreInit(&Store, 0, 1))) {
      for (UINTN Index = 0; Index < Count; Index++) {
        VarLoadNvramDefaultImage(Index, &Store, &Array[Index]);
      }
      gNvramDefaultsSkippedRecords += Store.SkippedRecords;
    }
  }
  FreeAndNull(&Image);
}

EFI_STATUS VarLoadNvramDefaults(VOID) {
  UINTN Count = VarTableGetCount();
  if (Count == 0) {
    return EFI_NOT_READY;
  }
  FreeDefaultArray(&gStdDefaults);
  FreeDefaultArray(&gMfgDefaults);
  // The default arrays are as long as the current one.
  if (gVariableCacheCount != Count) {
    if (gVariableCache == nullptr) {
      gVariableCacheCount = Count;
    } else if (EFI_ERROR(VarCacheResizeArrays(Count))) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  gStdDefaults = static_cast<VAR_CACHE_ENTRY *>(MemAllocZeroed(Count * sizeof(VAR_CACHE_ENTRY)));
  gMfgDefaults = static_cast<VAR_CACHE_ENTRY *>(MemAllocZeroed(Count * sizeof(VAR_CACHE_ENTRY)));
  if (gStdDefaults == nullptr || gMfgDefaults == nullptr) {
    FreeAndNull(&gStdDefaults);
    FreeAndNull(&gMfgDefaults);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    UINTN Size = 0;
    gStdDefaults[Index].Buffer = VarRead(Index, &Size);
    gStdDefaults[Index].Size = Size;
    if (gStdDefaults[Index].Buffer == nullptr && Size != 0) {
      gStdDefaults[Index].Buffer = MemAllocZeroed(Size);
      if (gStdDefaults[Index].Buffer == nullptr) {
        gStdDefaults[Index].Size = 0;
      }
    }
    CopyEntry(&gMfgDefaults[Index], &gStdDefaults[Index]);
  }

  UINT16 SavedPage = gCurrentPageIndex;
  for (UINTN PageIndex = 0; PageIndex < PageTableGetCount(); PageIndex++) {
    PAGE_INFO *Page = PageTableGetRecord(PageIndex);
    if (Page == nullptr || Page->HiiHandle == 0 || Page->HiiHandle == PAGE_HANDLE_REMOVED) {
      continue;
    }
    // The offsets of name/value questions depend on the page's package list.
    gCurrentPageIndex = (UINT16)PageIndex;
    PageApplyControlDefaults(Page, Count);
  }
  gCurrentPageIndex = SavedPage;

  gNvramDefaultsSkippedRecords = 0;
  LoadDefaultStore(u"StdDefaults", gStdDefaults, Count);
  LoadDefaultStore(u"MfgDefaults", gMfgDefaults, Count);
  if (gNvramDefaultsSkippedRecords != 0) {
    SendStatusCode(EFI_ERROR_CODE | EFI_ERROR_MINOR, DEFAULTS_STORE_DAMAGED_CODE);
  }
  return EFI_SUCCESS;
}

/// The groups of a LegacyDevOrder image: {u32 type, u16 length, length - 2 bytes of indexes}.
typedef struct {
  const UINT8 *Image;
  UINTN Size;
  UINTN At;
} LEGACY_GROUP_WALK;

/// The next group's offset and byte count; FALSE at the end or at a corrupt length.
static BOOLEAN NextLegacyGroup(LEGACY_GROUP_WALK *Walk, UINTN *Offset, UINTN *Bytes) {
  if (Walk->At + 6 > Walk->Size) {
    return FALSE;
  }
  UINT16 Length = ByteLoadU16(Walk->Image + Walk->At + 4);
  if (Length == 0 || Length >= Walk->Size || Walk->At + 4 + Length > Walk->Size) {
    return FALSE;
  }
  *Offset = Walk->At;
  *Bytes = (UINTN)Length + 4;
  Walk->At += *Bytes;
  return TRUE;
}

/// TRUE when the device of the group's first BBS index is a USB device.
static BOOLEAN GroupIsUsb(const UINT8 *Group, UINTN Bytes, const BBS_TABLE *Bbs, UINT16 BbsCount) {
  if (Bytes < 8) {
    return FALSE;
  }
  UINT16 Index = ByteLoadU16(Group + 6) & 0x00FF;
  return Index < BbsCount && DevicePathIsUsb(BbsEntryHandle(&Bbs[Index]));
}

/**
  The stored LegacyDevOrder with each group replaced by the default image's
  group of the same device type (hard disks: also the same USB-ness); NULL
  without the Legacy BIOS, without either image, for sizes that differ or a
  corrupt default group.
**/
static VOID *MergeLegacyDevOrder(const UINT8 *Default, UINTN DefaultSize, UINTN *MergedSize) {
  *MergedSize = 0;
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios = nullptr;
  if (gBS == nullptr ||
      EFI_ERROR(gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, nullptr,
                                    reinterpret_cast<VOID **>(&LegacyBios))) ||
      LegacyBios == nullptr) {
    return nullptr;
  }
  UINT16 HddCount = 0;
  HDD_INFO *Hdd = nullptr;
  UINT16 BbsCount = 0;
  BBS_TABLE *Bbs = nullptr;
  if (EFI_ERROR(LegacyBios->GetBbsInfo(LegacyBios, &HddCount, &Hdd, &BbsCount, &Bbs)) ||
      Bbs == nullptr) {
    return nullptr;
  }
  UINTN Size = 0;
  UINT8 *Stored = static_cast<UINT8 *>(
      VarReadAlloc(u"LegacyDevOrder", &gOrnLegacyDevOrderGuid, nullptr, &Size));
  if (Stored == nullptr || Default == nullptr || Size == 0 || Size != DefaultSize) {
    FreeAndNull(&Stored);
    return nullptr;
  }
  UINT8 *Merged = static_cast<UINT8 *>(MemAllocZeroed(Size));
  if (Merged == nullptr) {
    FreeAndNull(&Stored);
    return nullptr;
  }
  UINTN Written = 0;
  BOOLEAN Corrupt = FALSE;
  LEGACY_GROUP_WALK StoredWalk = {Stored, Size, 0};
  UINTN StoredAt = 0;
  UINTN StoredBytes = 0;
  while (!Corrupt && NextLegacyGroup(&StoredWalk, &StoredAt, &StoredBytes)) {
    UINT32 Type = ByteLoadU32(Stored + StoredAt);
    LEGACY_GROUP_WALK DefaultWalk = {Default, DefaultSize, 0};
    UINTN At = 0;
    UINTN Bytes = 0;
    for (;;) {
      if (!NextLegacyGroup(&DefaultWalk, &At, &Bytes)) {
        // A walk that stopped short of the image's end met a corrupt length.
        Corrupt = DefaultWalk.At < DefaultSize;
        break;
      }
      if (ByteLoadU32(Default + At) != Type ||
          (Type == BBS_HARDDISK && GroupIsUsb(Default + At, Bytes, Bbs, BbsCount) !=
                                       GroupIsUsb(Stored + StoredAt, StoredBytes, Bbs, BbsCount))) {
        continue;
      }
      if (Written + Bytes <= Size) {
        CopyMem(Merged + Written, Default + At, Bytes);
        Written += Bytes;
      }
      break;
    }
  }
  if (Corrupt) {
    FreeAndNull(&Merged);
    FreeAndNull(&Stored);
    return nullptr;
  }
  if (Written != Size) {
    CopyMem(Merged, Stored, Size);
  }
  FreeAndNull(&Stored);
  *MergedSize = Size;
  return Merged;
}

/// Entry becomes the variable's value when it exists.
static VOID TakeVariable(VAR_CACHE_ENTRY *Entry, const CHAR16 *Name, const EFI_GUID *Guid) {
  UINTN Size = 0;
  VOID *Value = VarReadAlloc(Name, Guid, nullptr, &Size);
  if (Value == nullptr) {
    return;
  }
  FreeEntry(Entry);
  Entry->Buffer = Value;
  Entry->Size = Size;
}

EFI_STATUS VarCacheBuildDefaults(VOID) {
  EFI_STATUS Status = VarLoadNvramDefaults();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Count = gVariableCacheCount;
  static const UINTN Orders[] = {VARIDX_BOOT_ORDER, VARIDX_LEGACY_DEV_ORDER, VARIDX_DRIVER_ORDER};
  for (UINTN Order : Orders) {
    if (Order < Count) {
      FreeEntry(&gStdDefaults[Order]);
      FreeEntry(&gMfgDefaults[Order]);
    }
  }
  FreeEntry(&mSetupEntryLanguage);
  UINTN LanguageSize = 0;
  mSetupEntryLanguage.Buffer = VarRead(VARIDX_LANGUAGE, &LanguageSize);
  mSetupEntryLanguage.Size = mSetupEntryLanguage.Buffer != nullptr ? LanguageSize : 0;

  if (VARIDX_BOOT_ORDER < Count) {
    TakeVariable(&gStdDefaults[VARIDX_BOOT_ORDER], u"DefaultBootOrder", &gOrnDefaultBootOrderGuid);
  }
  if (VARIDX_DRIVER_ORDER < Count) {
    TakeVariable(&gStdDefaults[VARIDX_DRIVER_ORDER], u"DefaultDriverOrder",
                 &gOrnDefaultDriverOrderGuid);
  }
  UINTN DefaultSize = 0;
  UINT8 *DefaultLegacy = static_cast<UINT8 *>(VarReadAlloc(
      u"DefaultLegacyDevOrder", &gOrnDefaultLegacyDevOrderGuid, nullptr, &DefaultSize));
  if (DefaultLegacy != nullptr && VARIDX_LEGACY_DEV_ORDER < Count) {
    UINTN MergedSize = 0;
    VOID *Merged = MergeLegacyDevOrder(DefaultLegacy, DefaultSize, &MergedSize);
    if (Merged != nullptr) {
      gStdDefaults[VARIDX_LEGACY_DEV_ORDER].Buffer = Merged;
      gStdDefaults[VARIDX_LEGACY_DEV_ORDER].Size = MergedSize;
    }
  }
  FreeAndNull(&DefaultLegacy);
  HookAfterBuildDefaults();
  return Status;
}

/// Variables the snapshot leaves out: itself, engine bookkeeping, the order
/// images, and the two that hold passwords (a restore must not bring back an
/// old password).
static BOOLEAN IsLeftOutOfSnapshot(UINTN VariableIndex) {
  switch (VariableIndex) {
  case VARIDX_USER_DEFAULTS:
  case 4:
  case VARIDX_ENGINE_SETTINGS:
  case VARIDX_HDD_SECURITY:
  case VARIDX_BOOT_ORDER:
  case VARIDX_LEGACY_DEV_ORDER:
  case 11:
  case 12:
    return TRUE;
  default:
    return FALSE;
  }
}

static VOID WriteU32(UINT8 *Bytes, UINT32 Value) {
  WriteU16(Bytes, (UINT16)(Value & 0xFFFF));
  WriteU16(Bytes + 2, (UINT16)(Value >> 16));
}

EFI_STATUS VarCacheSaveUserDefaults(VOID) {
  UINTN Count = VarCacheArrayCount(gVariableCache);
  if (Count <= VARIDX_USER_DEFAULTS) {
    return EFI_NOT_READY;
  }
  UINTN Total = 4;
  UINT32 Records = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    const VAR_CACHE_ENTRY *E = &gVariableCache[Index];
    if (!IsLeftOutOfSnapshot(Index) && E->Buffer != nullptr && E->Size != 0 && E->Size <= 0xFFFF) {
      Total += USER_DEFAULTS_RECORD_HEAD + (UINTN)E->Size;
      Records++;
    }
  }
  UINT8 *Snapshot = static_cast<UINT8 *>(MemAllocZeroed(Total));
  if (Snapshot == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  WriteU32(Snapshot, Records);
  UINTN At = 4;
  for (UINTN Index = 0; Index < Count; Index++) {
    const VAR_CACHE_ENTRY *E = &gVariableCache[Index];
    if (IsLeftOutOfSnapshot(Index) || E->Buffer == nullptr || E->Size == 0 || E->Size > 0xFFFF) {
      continue;
    }
    WriteU32(Snapshot + At, (UINT32)Index);
    WriteU16(Snapshot + At + 4, (UINT16)E->Size);
    CopyMem(Snapshot + At + 6, VarTableGetGuid(Index), sizeof(EFI_GUID));
    const CHAR16 *Name = VarTableGetName(Index);
    UINTN Length = WideStrLen(Name);
    if (Length > 39) {
      Length = 39;
    }
    CopyMem(Snapshot + At + 22, Name, Length * sizeof(CHAR16));
    CopyMem(Snapshot + At + USER_DEFAULTS_RECORD_HEAD, E->Buffer, (UINTN)E->Size);
    At += USER_DEFAULTS_RECORD_HEAD + (UINTN)E->Size;
  }
  FreeEntry(&gVariableCache[VARIDX_USER_DEFAULTS]);
  gVariableCache[VARIDX_USER_DEFAULTS].Buffer = Snapshot;
  gVariableCache[VARIDX_USER_DEFAULTS].Size = Total;
  return VarWrite(VARIDX_USER_DEFAULTS, Snapshot, Total);
}

/// TRUE when the record's GUID and 80-byte name field are those of the variable.
static BOOLEAN RecordNames(const UINT8 *Record, UINTN VariableIndex) {
  const EFI_GUID *Guid = VarTableGetGuid(VariableIndex);
  const CHAR16 *Name = VarTableGetName(VariableIndex);
  if (Guid == nullptr || Name == nullptr ||
      CompareBuffers(Record + 6, Guid, sizeof(EFI_GUID)) != 0) {
    return FALSE;
  }
  UINTN Length = WideStrLen(Name);
  if (Length > 39) {
    return FALSE;
  }
  for (UINTN I = 0; I <= Length; I++) {
    if (ByteLoadU16(Record + 22 + 2 * I) != (I < Length ? (UINT16)Name[I] : 0)) {
      return FALSE;
    }
  }
  return TRUE;
}

EFI_STATUS VarCacheRestoreUserDefaults(VOID) {
  UINTN Count = VarCacheArrayCount(gVariableCache);
  if (Count <= VARIDX_USER_DEFAULTS) {
    return EFI_NOT_READY;
  }
  const VAR_CACHE_ENTRY *Snap = &gVariableCache[VARIDX_USER_DEFAULTS];
  if (Snap->Buffer == nullptr || Snap->Size < 4) {
    return EFI_SUCCESS;
  }
  // The snapshot came from a store: walk it with every length checked.
  BYTE_READER Snapshot = ByteReaderInit(Snap->Buffer, (UINTN)Snap->Size);
  UINT32 Records = ByteReaderU32(&Snapshot);
  for (UINT32 R = 0; R < Records; R++) {
    // A record's head holds its names; a short last record ends the walk.
    BYTE_READER Head = ByteReaderSub(&Snapshot, USER_DEFAULTS_RECORD_HEAD);
    const UINT8 *Record = Head.Data;
    UINT32 Index = ByteReaderU32(&Head);
    UINT16 DataSize = ByteReaderU16(&Head);
    const UINT8 *Data = ByteReaderBytes(&Snapshot, DataSize);
    if (!ByteReaderOk(&Snapshot)) {
      break;
    }
    UINTN Target = Count;
    if (Index < Count && gVariableCache[Index].Size == DataSize && RecordNames(Record, Index)) {
      Target = Index;
    } else {
      for (UINTN Other = 0; Other < Count; Other++) {
        VARIABLE_INFO *Info = VarTableGetInfo(Other);
        if (Info != nullptr && Info->Size == DataSize && RecordNames(Record, Other)) {
          Target = Other;
          break;
        }
      }
    }
    // Snapshots of older firmware may still carry the passwords.
    if (Target >= Count || IsLeftOutOfSnapshot(Target) || DataSize == 0) {
      continue;
    }
    VarCacheCopyBytes(VAR_COPY_IN, gVariableCache, Target, 0, DataSize, const_cast<UINT8 *>(Data));
  }
  HookAfterRestoreUserDefaults();
  gSavePending = TRUE;
  return EFI_SUCCESS;
}

/**
  Indexes whose questions keep their values when defaults are loaded: the
  language, the snapshot, the disk security state, and the engine's own
  counters at 9, 10, 13, 15, 24 and 25. Setup data that leaves a counter's
  index free lets the form sets' varstores take it (the board's "Setup" lands
  on 25): a varstore of a parsed form set there is an ordinary setting.
**/
static BOOLEAN KeepsValueOnLoad(UINTN VariableIndex) {
  switch (VariableIndex) {
  case VARIDX_LANGUAGE:
  case VARIDX_USER_DEFAULTS:
  case VARIDX_HDD_SECURITY:
    return TRUE;
  case 9:
  case 10:
  case 13:
  case 15:
  case 24:
  case 25: {
    const VARIABLE_INFO *Info = VarTableGetInfo(VariableIndex);
    return Info == nullptr || Info->HiiHandle == 0 || (Info->Flags & VARIABLE_FLAG_CACHE_ONLY) != 0;
  }
  default:
    return FALSE;
  }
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

/// The remembered option becomes the edited legacy group again (variable index 15 its number).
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

/// One question's default into the current cache.
static VOID LoadControlDefault(CONTROL_INFO *Control, VAR_CACHE_ENTRY *Defaults, UINTN Action) {
  const UINT8 *Opcode = reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode);
  const SAVE_SERVICES *Services = SaveGetServices();
  if ((Control->Flags & CONTROL_FLAG_INTERACTIVE) != 0 &&
      Services->ControlDefaultCallback != nullptr &&
      Services->ControlDefaultCallback(Control, Action) != EFI_UNSUPPORTED) {
    return; // the driver set its own default
  }
  // Expression defaults are the conditions' business; a password is never a default.
  if ((Control->Flags & CONTROL_FLAG_DEFAULT_EXPRESSION) != 0 ||
      IfrOpCode(Opcode) == EFI_IFR_PASSWORD_OP) {
    return;
  }
  UINTN Index = 0;
  if (EFI_ERROR(ControlFindVariable(Control, &Index)) || KeepsValueOnLoad(Index) ||
      Index >= gVariableCacheCount) {
    return;
  }
  UINTN Width = Control->ControlType == CONTROL_TYPE_ORDERED_LIST ? Control->DefaultSize
                                                                  : IfrGetStorageWidth(Opcode);
  UINTN Offset = IfrGetVarOffset(Opcode);
  VAR_CACHE_ENTRY *Default = &Defaults[Index];
  if (Width == 0 || Offset == 0xFFFF || Default->Buffer == nullptr ||
      Default->Size < Offset + Width) {
    return;
  }
  if (Index == VARIDX_BOOT_ORDER || Index == VARIDX_DRIVER_ORDER) {
    CopyEntry(&gVariableCache[Index], Default);
    return;
  }
  if (Index == VARIDX_LEGACY_DEV_ORDER) {
    VOID *Image = nullptr;
    UINTN Size = 0;
    const ENGINE_BOOT_SERVICES *Boot = EngineBootServices();
    if (Boot->ArrangeLegacyDevOrder != nullptr &&
        !EFI_ERROR(Boot->ArrangeLegacyDevOrder(&Image, &Size, Default)) && Image != nullptr) {
      FreeEntry(&gVariableCache[Index]);
      gVariableCache[Index].Buffer = Image;
      gVariableCache[Index].Size = Size;
    }
    return;
  }
  VarCacheCopyBytes(VAR_COPY_IN, gVariableCache, Index, Offset, Width,
                    static_cast<UINT8 *>(Default->Buffer) + Offset);
}

EFI_STATUS EFIAPI VarCacheLoadDefaults(IN VOID *DefaultArray, IN VOID *Confirmation OPTIONAL) {
  VAR_CACHE_ENTRY *Defaults = static_cast<VAR_CACHE_ENTRY *>(DefaultArray);
  if (Defaults == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gVariableCache == nullptr) {
    return EFI_NOT_READY;
  }
  const SAVE_SERVICES *Services = SaveGetServices();
  if (Confirmation != nullptr && Services->Confirm != nullptr &&
      Services->Confirm(static_cast<const SAVE_CONFIRMATION *>(Confirmation),
                        SAVE_CONFIRM_BUTTONS) != 0) {
    return EFI_ABORTED;
  }
  // Drivers are told which defaults they are asked for.
  UINTN Action = Defaults == gMfgDefaults ? EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING
                                          : EFI_BROWSER_ACTION_DEFAULT_STANDARD;
  if (Services->AllowBrowserCallback != nullptr) {
    Services->AllowBrowserCallback(TRUE);
  }
  UINT16 Group = 0;
  BOOLEAN Remembered = RememberLegacyGroup(&Group);
  UINT16 SavedPage = gCurrentPageIndex;
  for (UINTN PageIndex = 0; PageIndex < PageTableGetCount(); PageIndex++) {
    PAGE_INFO *Page = PageTableGetRecord(PageIndex);
    if (Page == nullptr || Page->HiiHandle == 0 || Page->HiiHandle == PAGE_HANDLE_REMOVED) {
      continue;
    }
    gCurrentPageIndex = (UINT16)PageIndex;
    for (UINTN Position = 0; Page != nullptr && Position < Page->ControlCount; Position++) {
      CONTROL_INFO *Control = PageGetControl(Page, Position);
      if (Control != nullptr && Control->Opcode != 0) {
        LoadControlDefault(Control, Defaults, Action);
      }
      // A driver's callback may have rebuilt the tables.
      Page = PageTableGetRecord(PageIndex);
    }
  }
  gCurrentPageIndex = SavedPage;
  FireProtocolNotify(&gOrnDefaultsLoadedEventGuid);
  if (Services->AllowBrowserCallback != nullptr) {
    Services->AllowBrowserCallback(FALSE);
  }
  RestoreLegacyGroup(Remembered, Group);
  gSavePending = TRUE;
  HookAfterLoadDefaults();
  if (Services->RedrawPage != nullptr) {
    Services->RedrawPage();
  }
  return EFI_SUCCESS;
}

VOID EFIAPI SetupSvcLoadDefaults(VOID) {
  // The services' operation has no result to report; a cache that is not
  // built yet has nothing to load into.
  EFI_STATUS Status = VarCacheLoadDefaults(gStdDefaults, nullptr);
  (VOID) Status;
}
