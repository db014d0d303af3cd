/** @file
  The variable cache: whole-variable reads and writes, the cache arrays and
  their rebuild, byte-range access for the controls.
**/
#include "engine/vars/VariableCache.h"

#include "engine/EngineEntry.h"
#include "engine/HiiHelpers.h"
#include "engine/Hooks.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCacheInternal.h"
#include "engine/ui/Password.h"
#include "engine/vars/Varstore.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"

// Keeps an editable copy of the variables in memory, between the controls and the stores.
// VarCacheLoad builds the array from a snapshot of the stores, fills gaps from defaults and marks
// disabled boot entries; controls then read and change byte ranges through VarCacheGetValue and
// VarCacheSetValue. VarWrite sends a whole variable to its store and reloads its entry, which
// replaces unsaved edits in it. The arrays are indexed by variable table position, and each entry
// owns its buffer.
BOOT_OPTION *gBootOptions = nullptr;
UINTN gBootOptionCount = 0;
BOOT_OPTION *gDriverOptions = nullptr;
UINTN gDriverOptionCount = 0;
// Written over the number of a disabled option in the cached boot order; VarCacheLoad does this
// after each rebuild.
UINT16 gBootDisabledMarker = 0xFFFF;
UINT16 gDriverDisabledMarker = 0xFFFF;
BOOLEAN gSuppressHiddenBootOptions = FALSE;

// Snapshot of the stores with its own count, kept apart from the working cache so that a rebuild
// can start from it without reading each store again.
VAR_CACHE_ENTRY *gNvramCopy = nullptr;
UINTN gNvramCopyCount = 0;
VAR_CACHE_ENTRY *gVariableCache = nullptr;
VAR_CACHE_ENTRY *gStdDefaults = nullptr;
VAR_CACHE_ENTRY *gMfgDefaults = nullptr;
// One count for gVariableCache, gStdDefaults and gMfgDefaults, so these three have to be resized
// together.
UINTN gVariableCacheCount = 0;
BOOLEAN gValuesChanged = FALSE;
UINT8 gOptionNamesChanged = 0;

// Gives the number of entries that may be indexed: the smaller of the array's own count and the
// table's. With 40 cached entries and a table of 38, the answer is 38. Any array other than
// gNvramCopy is measured by gVariableCacheCount.
UINTN VarCacheArrayCount(const VAR_CACHE_ENTRY *Array) {
  if (Array == nullptr) {
    return 0;
  }
  UINTN Count = Array == gNvramCopy ? gNvramCopyCount : gVariableCacheCount;
  UINTN TableCount = VarTableGetCount();
  return Count < TableCount ? Count : TableCount;
}

/// Frees the buffers of Count entries and the array itself.
static VOID FreeArray(VAR_CACHE_ENTRY **Array, UINTN Count) {
  if (*Array == nullptr) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    FreeAndNull(&(*Array)[Index].Buffer);
  }
  FreeAndNull(Array);
}

/// A new array of NewCount entries with the first entries of *Array moved over.
static EFI_STATUS ResizeArray(VAR_CACHE_ENTRY **Array, UINTN OldCount, UINTN NewCount) {
  if (*Array == nullptr || OldCount == NewCount) {
    return EFI_SUCCESS;
  }
  // Buffers past the new end are freed first, since their only pointers disappear when the array
  // shrinks.
  for (UINTN Index = NewCount; Index < OldCount; Index++) {
    FreeAndNull(&(*Array)[Index].Buffer);
  }
  VAR_CACHE_ENTRY *Grown = static_cast<VAR_CACHE_ENTRY *>(
      PoolRealloc(*Array, OldCount * sizeof(VAR_CACHE_ENTRY), NewCount * sizeof(VAR_CACHE_ENTRY)));
  // A null result is a failure only when entries were asked for.
  if (Grown == nullptr && NewCount != 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Array = Grown;
  return EFI_SUCCESS;
}

// Changes the length of the three arrays that share a count. Going from 40 to 35 moves 35 entries
// and frees the buffers of entries 35 to 39; going back to 40 adds five zeroed entries. An array
// that does not exist yet stays null, and a count of 0 frees them all.
EFI_STATUS VarCacheResizeArrays(UINTN Count) {
  if (Count == gVariableCacheCount) {
    return EFI_SUCCESS;
  }
  // Allocate all three first so that a failure changes nothing.
  VAR_CACHE_ENTRY **Arrays[3] = {&gVariableCache, &gStdDefaults, &gMfgDefaults};
  VAR_CACHE_ENTRY *Fresh[3] = {nullptr, nullptr, nullptr};
  for (UINTN A = 0; A < 3; A++) {
    if (*Arrays[A] != nullptr && Count != 0) {
      Fresh[A] = static_cast<VAR_CACHE_ENTRY *>(MemAllocZeroed(Count * sizeof(VAR_CACHE_ENTRY)));
      if (Fresh[A] == nullptr) {
        for (UINTN B = 0; B < A; B++) {
          FreeAndNull(&Fresh[B]);
        }
        return EFI_OUT_OF_RESOURCES;
      }
    }
  }
  UINTN Kept = Count < gVariableCacheCount ? Count : gVariableCacheCount;
  for (UINTN A = 0; A < 3; A++) {
    if (*Arrays[A] == nullptr) {
      continue;
    }
    if (Fresh[A] != nullptr) {
      // Moves the entries with their buffer pointers. The old array is then freed without touching
      // those buffers, which now belong to the new one.
      CopyMem(Fresh[A], *Arrays[A], Kept * sizeof(VAR_CACHE_ENTRY));
    }
    for (UINTN Index = Kept; Index < gVariableCacheCount; Index++) {
      FreeAndNull(&(*Arrays[A])[Index].Buffer);
    }
    FreeAndNull(Arrays[A]);
    *Arrays[A] = Fresh[A];
  }
  gVariableCacheCount = Count;
  return EFI_SUCCESS;
}

// The shared count is cleared last because each of the three calls needs it. The NVRAM copy has
// its own count and is freed by VarCacheFreeNvramCopy.
VOID VarCacheFree(VOID) {
  FreeArray(&gVariableCache, gVariableCacheCount);
  FreeArray(&gStdDefaults, gVariableCacheCount);
  FreeArray(&gMfgDefaults, gVariableCacheCount);
  gVariableCacheCount = 0;
}

/// The record's attributes; 0 means the usual non-volatile, boot and runtime access.
UINT32 VarGetAttributes(VARIABLE_INFO *Info) {
  if (Info->Attributes == 0) {
    Info->Attributes =
        EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  }
  return Info->Attributes;
}

// Returns the variable's value as a pool buffer that the caller frees. The source depends on the
// record: the cache itself for cache-only variables, the UEFI variable store, or the HII driver
// for the others. Unsaved edits are therefore seen only for cache-only variables.
VOID *VarRead(UINTN VariableIndex, UINTN *Size) {
  if (Size == nullptr) {
    return nullptr;
  }
  *Size = 0;
  VARIABLE_INFO *Info = VarTableGetInfo(VariableIndex);
  if (Info == nullptr) {
    return nullptr;
  }
  if ((Info->Flags & VARIABLE_FLAG_CACHE_ONLY) != 0) {
    if (VariableIndex >= VarCacheArrayCount(gVariableCache) ||
        gVariableCache[VariableIndex].Buffer == nullptr) {
      return nullptr;
    }
    UINTN Bytes = (UINTN)gVariableCache[VariableIndex].Size;
    VOID *Copy = MemAlloc(Bytes);
    if (Copy != nullptr) {
      CopyMem(Copy, gVariableCache[VariableIndex].Buffer, Bytes);
      *Size = Bytes;
    }
    return Copy;
  }
  if (VarIsUefiVariable(VariableIndex, Info)) {
    // Called for its side effect: a record with zero attributes gets the default ones stored in
    // it.
    VarGetAttributes(Info);
    UINT32 Attributes = 0;
    VOID *Value = VarReadAlloc(VarTableGetName(VariableIndex), VarTableGetGuid(VariableIndex),
                               &Attributes, Size);
    // A password field nobody can give would lock the machine for good; the
    // engine sees it empty, so the next save clears it.
    if (VariableIndex == VARIDX_ENGINE_SETTINGS) {
      PwdRecordClearUnknown(Value, *Size);
    }
    return Value;
  }
  VOID *Value = nullptr;
  if (EFI_ERROR(HiiVarExtract(VariableIndex, &Value, Size, 0, Info->Size))) {
    *Size = 0;
    return nullptr;
  }
  return Value;
}

// Writes a whole variable and then reloads its cache entry. The never-written flag is tested
// first, so a variable carrying it reports success with neither the store nor the cache changed.
EFI_STATUS VarWrite(UINTN VariableIndex, const VOID *Buffer, UINTN Size) {
  VARIABLE_INFO *Info = VarTableGetInfo(VariableIndex);
  if (Buffer == nullptr || Info == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Info->Flags & VARIABLE_FLAG_NEVER_WRITTEN) != 0) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status;
  if ((Info->Flags & VARIABLE_FLAG_CACHE_ONLY) != 0) {
    // No store: the cache is where the value lives.
    if (VariableIndex >= VarCacheArrayCount(gVariableCache)) {
      return EFI_NOT_READY;
    }
    // One byte is allocated for an empty value, so the entry still gets a buffer of its own. The
    // copy is made before the old buffer is freed, so running out of memory loses nothing.
    VOID *Copy = MemAlloc(Size == 0 ? 1 : Size);
    if (Copy == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem(Copy, Buffer, Size);
    FreeAndNull(&gVariableCache[VariableIndex].Buffer);
    gVariableCache[VariableIndex].Buffer = Copy;
    gVariableCache[VariableIndex].Size = Size;
    return EFI_SUCCESS;
  }
  if (VarIsUefiVariable(VariableIndex, Info)) {
    if (gRT == nullptr) {
      return EFI_NOT_READY;
    }
    Status = gRT->SetVariable(const_cast<CHAR16 *>(VarTableGetName(VariableIndex)),
                              VarTableGetGuid(VariableIndex), VarGetAttributes(Info), Size,
                              const_cast<VOID *>(Buffer));
  } else {
    Status = HiiVarRoute(VariableIndex, Buffer, Size);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Brings the entry in line with what the store now holds, including changes a driver made while
  // taking the value. A failed reload does not turn the successful write into an error.
  VarCacheReload(VariableIndex);
  return Status;
}

VOID VarCacheFreeNvramCopy(VOID) {
  FreeArray(&gNvramCopy, gNvramCopyCount);
  gNvramCopyCount = 0;
}

/// Reads every variable of the table from its store into a new NVRAM copy.
static EFI_STATUS NvramCopyReread(UINTN Count) {
  VarCacheFreeNvramCopy();
  gNvramCopy = static_cast<VAR_CACHE_ENTRY *>(MemAllocZeroed(Count * sizeof(VAR_CACHE_ENTRY)));
  if (gNvramCopy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  gNvramCopyCount = Count;
  for (UINTN Index = 0; Index < Count; Index++) {
    UINTN Size = 0;
    gNvramCopy[Index].Buffer = VarRead(Index, &Size);
    gNvramCopy[Index].Size = Size;
    // A size reported without data becomes that many zero bytes, so the entry keeps its length. If
    // even that allocation fails, the size drops to 0 and the entry counts as empty.
    if (gNvramCopy[Index].Buffer == nullptr && Size != 0) {
      gNvramCopy[Index].Buffer = MemAllocZeroed(Size);
      if (gNvramCopy[Index].Buffer == nullptr) {
        gNvramCopy[Index].Size = 0;
      }
    }
  }
  return EFI_SUCCESS;
}

// Builds a new array of copies from the NVRAM snapshot. The snapshot is read again when it is
// missing, when the table's count has changed, or while gPostState has not passed
// POST_STATE_SETUP_ENTERED; otherwise it is reused without going to the stores.
EFI_STATUS VarCacheReadAll(VAR_CACHE_ENTRY **Array) {
  if (Array == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Count = VarTableGetCount();
  if (gNvramCopy == nullptr || gNvramCopyCount != Count || gPostState <= POST_STATE_SETUP_ENTERED) {
    EFI_STATUS Status = NvramCopyReread(Count);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  VAR_CACHE_ENTRY *Fresh =
      static_cast<VAR_CACHE_ENTRY *>(MemAllocZeroed((Count == 0 ? 1 : Count) * sizeof(*Fresh)));
  if (Fresh == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Array = Fresh;
  // The page count the engine computed must survive every rebuild.
  if (VARIDX_DYNAMIC_PAGE_COUNT < Count && VARIDX_DYNAMIC_PAGE_COUNT < gVariableCacheCount &&
      gVariableCache != nullptr && gVariableCache[VARIDX_DYNAMIC_PAGE_COUNT].Size >= 2 &&
      gNvramCopy[VARIDX_DYNAMIC_PAGE_COUNT].Size >= 2 &&
      gNvramCopy[VARIDX_DYNAMIC_PAGE_COUNT].Buffer != nullptr) {
    // Patched into the snapshot rather than the new array, so the copy loop below carries the two
    // bytes over.
    CopyMem(gNvramCopy[VARIDX_DYNAMIC_PAGE_COUNT].Buffer,
            gVariableCache[VARIDX_DYNAMIC_PAGE_COUNT].Buffer, 2);
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    UINTN Size = (UINTN)gNvramCopy[Index].Size;
    // An empty variable keeps a null buffer and size 0, which is how VarCacheLoad recognises the
    // entries to fill from defaults.
    if (Size == 0) {
      continue;
    }
    Fresh[Index].Buffer = MemAllocZeroed(Size);
    if (Fresh[Index].Buffer == nullptr) {
      // The caller already holds the partly filled array through *Array and has to free it.
      // Entries not reached yet are zeroed, so freeing the whole array works.
      return EFI_OUT_OF_RESOURCES;
    }
    Fresh[Index].Size = Size;
    if (gNvramCopy[Index].Buffer != nullptr) {
      CopyMem(Fresh[Index].Buffer, gNvramCopy[Index].Buffer, Size);
    }
  }
  return EFI_SUCCESS;
}

/// The option of a list with Number; NULL when none.
BOOT_OPTION *VarFindOrderOption(BOOT_OPTION *List, UINTN Count, UINT16 Number) {
  for (UINTN Index = 0; List != nullptr && Index < Count; Index++) {
    if (List[Index].OptionNumber == Number) {
      return &List[Index];
    }
  }
  return nullptr;
}

/// Marks the places of options that exist but are neither active nor hidden.
static VOID MarkDisabledOptions(VAR_CACHE_ENTRY *Entry, BOOT_OPTION *List, UINTN Count,
                                UINT16 Marker) {
  if (List == nullptr || Entry->Buffer == nullptr) {
    return;
  }
  UINT8 *Bytes = static_cast<UINT8 *>(Entry->Buffer);
  // With an order of 1, 3 and option 3 neither active nor hidden, the cached image becomes 1,
  // 0xFFFF. Numbers without a matching option stay as they are, and an odd last byte is ignored.
  for (UINTN Offset = 0; Offset + 2 <= Entry->Size; Offset += 2) {
    UINT16 Number = ByteLoadU16(Bytes + Offset);
    BOOT_OPTION *Option = VarFindOrderOption(List, Count, Number);
    if (Option != nullptr &&
        (Option->Attributes & (BOOT_OPTION_ATTRIBUTE_ACTIVE | BOOT_OPTION_ATTRIBUTE_HIDDEN)) == 0) {
      WriteU16(Bytes + Offset, Marker);
    }
  }
}

/// Every disabled BBS index (high byte set) of a LegacyDevOrder image becomes the marker.
static VOID MarkDisabledLegacyEntries(VAR_CACHE_ENTRY *Entry) {
  if (Entry->Buffer == nullptr) {
    return;
  }
  UINT8 *Bytes = static_cast<UINT8 *>(Entry->Buffer);
  UINT64 Size = Entry->Size;
  UINT64 Group = 0;
  while (Group + 6 <= Size) {
    // A group is four bytes, a 16-bit length that counts itself, then the 16-bit entries. With
    // length 6 the entries lie at offsets 6 and 8 and the next group starts at 10. A zero length,
    // or one not below the image size, ends the scan.
    UINT16 Length = ByteLoadU16(Bytes + Group + 4);
    if (Length == 0 || Length >= Size) {
      break;
    }
    for (UINT64 At = Group + 6; At + 2 <= Group + 4 + Length && At + 2 <= Size; At += 2) {
      if ((ByteLoadU16(Bytes + At) & 0xFF00) != 0) {
        WriteU16(Bytes + At, gBootDisabledMarker);
      }
    }
    Group += (UINT64)Length + 4;
  }
}

// Replaces *Array with a newly read one. Until the new array is complete, *Array is left in place,
// so a failed read keeps the previous values. Default values go in before the marking, so an order
// taken from the defaults is marked too.
EFI_STATUS VarCacheLoad(VAR_CACHE_ENTRY **Array, VAR_CACHE_ENTRY *Defaults) {
  if (Array == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Count = VarTableGetCount();
  if (Count == 0) {
    return EFI_NOT_READY;
  }
  // Replacing an existing array drops the snapshot, which forces a fresh read of the stores. A
  // first load may use a snapshot that is already there.
  if (*Array != nullptr) {
    VarCacheFreeNvramCopy();
  }
  VAR_CACHE_ENTRY *Fresh = nullptr;
  EFI_STATUS Status = VarCacheReadAll(&Fresh);
  if (EFI_ERROR(Status)) {
    FreeArray(&Fresh, Count);
    return Status;
  }
  // The defaults arrays follow the table's count like the current one.
  if (EFI_ERROR(ResizeArray(&gStdDefaults, gVariableCacheCount, Count)) ||
      EFI_ERROR(ResizeArray(&gMfgDefaults, gVariableCacheCount, Count))) {
    FreeArray(&Fresh, Count);
    return EFI_OUT_OF_RESOURCES;
  }
  // Freed only now, because VarCacheReadAll takes the cache-only values and the dynamic page count
  // from the old cache.
  FreeArray(Array, gVariableCacheCount);
  *Array = Fresh;
  gVariableCacheCount = Count;

  if (Defaults != nullptr) {
    for (UINTN Index = 0; Index < Count; Index++) {
      if (Fresh[Index].Size != 0 || Defaults[Index].Size == 0) {
        continue;
      }
      Fresh[Index].Buffer = MemAllocZeroed((UINTN)Defaults[Index].Size);
      if (Fresh[Index].Buffer == nullptr) {
        // The error is remembered and the loop goes on. The new array is already in place by then,
        // so this status means a usable cache in which some defaults are absent.
        Status = EFI_OUT_OF_RESOURCES;
        continue;
      }
      Fresh[Index].Size = Defaults[Index].Size;
      if (Defaults[Index].Buffer != nullptr) {
        CopyMem(Fresh[Index].Buffer, Defaults[Index].Buffer, (UINTN)Defaults[Index].Size);
      }
    }
  }

  // The marking touches only the new array, whose buffers are copies, so gNvramCopy keeps the real
  // option numbers.
  if (VARIDX_BOOT_ORDER < Count) {
    MarkDisabledOptions(&Fresh[VARIDX_BOOT_ORDER], gBootOptions, gBootOptionCount,
                        gBootDisabledMarker);
  }
  if (VARIDX_DRIVER_ORDER < Count) {
    MarkDisabledOptions(&Fresh[VARIDX_DRIVER_ORDER], gDriverOptions, gDriverOptionCount,
                        gDriverDisabledMarker);
  }
  if (VARIDX_LEGACY_DEV_ORDER < Count) {
    MarkDisabledLegacyEntries(&Fresh[VARIDX_LEGACY_DEV_ORDER]);
  }
  return Status;
}

// Moves bytes between Buffer and one entry, in either direction. A copy in grows the entry as
// needed and never shrinks it. A copy out fills Buffer completely, with zeros where the entry has
// no data, and does so on its error returns too when Buffer and Size are usable.
EFI_STATUS VarCacheCopyBytes(UINTN Direction, VAR_CACHE_ENTRY *Array, UINTN VariableIndex,
                             UINTN Offset, UINTN Size, VOID *Buffer) {
  // The last test catches a range whose end wraps around, which would otherwise look small enough
  // to fit.
  if (Array == nullptr || Buffer == nullptr || Size == 0 ||
      VariableIndex >= VarCacheArrayCount(Array) || Offset + Size < Offset) {
    if (Buffer != nullptr && Size != 0 && Direction == VAR_COPY_OUT) {
      ZeroMem(Buffer, Size);
    }
    return EFI_INVALID_PARAMETER;
  }
  VAR_CACHE_ENTRY *Entry = &Array[VariableIndex];
  UINTN End = Offset + Size;
  // Writing to an entry without a buffer starts from zeros and does not read the store: 2 bytes at
  // offset 4 give a 6-byte entry whose first four bytes are 0.
  if (Direction == VAR_COPY_IN && Entry->Buffer == nullptr) {
    Entry->Buffer = MemAllocZeroed(End);
    if (Entry->Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Entry->Size = End;
  }
  // An empty entry is filled from the store on first use and keeps what was read, so later calls
  // find it in memory.
  if (Entry->Size == 0) {
    UINTN ReadSize = 0;
    VOID *Read = VarRead(VariableIndex, &ReadSize);
    if (Read == nullptr) {
      if (Direction == VAR_COPY_OUT) {
        ZeroMem(Buffer, Size);
      }
      return EFI_INVALID_PARAMETER;
    }
    FreeAndNull(&Entry->Buffer);
    Entry->Buffer = Read;
    Entry->Size = ReadSize;
  }
  if (Direction == VAR_COPY_IN) {
    if (Entry->Size < End) {
      VOID *Grown = PoolRealloc(Entry->Buffer, (UINTN)Entry->Size, End);
      if (Grown == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      Entry->Buffer = Grown;
      Entry->Size = End;
    }
    CopyMem(static_cast<UINT8 *>(Entry->Buffer) + Offset, Buffer, Size);
    return EFI_SUCCESS;
  }
  ZeroMem(Buffer, Size);
  if (Offset >= Entry->Size) {
    return EFI_SUCCESS;
  }
  // Only the part inside the entry is copied. Reading 4 bytes at offset 2 of a 4-byte entry
  // returns its last two bytes followed by two zeros, with success.
  UINTN Last = End < Entry->Size ? End : (UINTN)Entry->Size;
  CopyMem(Buffer, static_cast<UINT8 *>(Entry->Buffer) + Offset, Last - Offset);
  return EFI_SUCCESS;
}

EFI_STATUS VarCacheGetValue(UINTN VariableIndex, UINTN Offset, UINTN Size, VOID *Buffer,
                            BOOLEAN UseDefaults) {
  VAR_CACHE_ENTRY *Array =
      (UseDefaults || gVariableCache == nullptr) ? gStdDefaults : gVariableCache;
  EFI_STATUS Status = VarCacheCopyBytes(VAR_COPY_OUT, Array, VariableIndex, Offset, Size, Buffer);
  // The language variable holds a code string, but its control works with a row number, so the
  // bytes just copied are replaced by the row.
  if (VariableIndex == VARIDX_LANGUAGE) {
    VarCacheMapLanguageValue(VariableIndex, Offset, Size, Buffer);
  }
  return Status;
}

// Turns the cached language code into its row in gLanguageTable: a code found in row 2 gives the
// bytes 02 00, cut to the low byte if Size is 1. Without a matching row Buffer is left as it was,
// and the result is still success.
EFI_STATUS VarCacheMapLanguageValue(UINTN VariableIndex, UINTN Offset, UINTN Size, VOID *Buffer) {
  (VOID) Offset;
  if (VariableIndex != VARIDX_LANGUAGE || Buffer == nullptr || Size == 0 ||
      VARIDX_LANGUAGE >= VarCacheArrayCount(gVariableCache) || gLanguageTable == nullptr) {
    return EFI_SUCCESS;
  }
  const VAR_CACHE_ENTRY *Entry = &gVariableCache[VARIDX_LANGUAGE];
  const CHAR8 *Code = static_cast<const CHAR8 *>(Entry->Buffer);
  for (UINTN Row = 0; Code != nullptr && Row < gLanguageCount; Row++) {
    const CHAR8 *RowCode = gLanguageTable[Row].AsciiCode;
    if (RowCode == nullptr) {
      continue;
    }
    UINTN Length = AsciiStrLen(RowCode);
    // The cached code must be this row's code with its terminator.
    if (Entry->Size < Length + 1 || CompareBuffers(Code, RowCode, Length + 1) != 0) {
      continue;
    }
    ZeroMem(Buffer, Size);
    UINT8 RowBytes[2] = {(UINT8)(Row & 0xFF), (UINT8)((Row >> 8) & 0xFF)};
    CopyMem(Buffer, RowBytes, Size < 2 ? Size : 2);
    break;
  }
  return EFI_SUCCESS;
}

/// Indexes whose changes are the engine's own bookkeeping, not the user's settings.
static BOOLEAN IsUncountedIndex(UINTN VariableIndex) {
  // Indexes 16, 21 and 23 lie between these ranges and do count as user changes, as does every
  // index from 31 up.
  return VariableIndex == 4 || (VariableIndex >= 9 && VariableIndex <= 15) ||
         (VariableIndex >= 17 && VariableIndex <= 20) || VariableIndex == 22 ||
         (VariableIndex >= 24 && VariableIndex <= 30);
}

/// The store of VarCacheSetValue and VarCacheSetValueQuiet; Quiet leaves out
/// the language write, the hook and gValuesChanged.
static EFI_STATUS SetValue(UINTN VariableIndex, UINTN Offset, UINTN Size, const VOID *Value,
                           BOOLEAN Quiet) {
  if (Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Encoded = nullptr;
  UINTN StoreOffset = Offset;
  UINTN StoreSize = Size;
  const VOID *Bytes = Value;
  if (!EFI_ERROR(
          VarCacheEncodeSpecialValue(VariableIndex, &StoreOffset, &StoreSize, Value, &Encoded))) {
    Bytes = Encoded;
  } else {
    // An ordinary variable has no special form and arrives here with an error status. Both values
    // are set again because the encoder can change them before it fails, as it does with the size
    // of a boot order.
    StoreOffset = Offset;
    StoreSize = Size;
  }
  // The language is written at once; a refused write must leave the cache as it was.
  BOOLEAN WriteNow = !Quiet && VariableIndex == VARIDX_LANGUAGE;
  VAR_CACHE_ENTRY Before = {nullptr, 0};
  if (WriteNow && VariableIndex < VarCacheArrayCount(gVariableCache) &&
      gVariableCache[VariableIndex].Buffer != nullptr) {
    Before.Size = gVariableCache[VariableIndex].Size;
    Before.Buffer = MemAlloc((UINTN)Before.Size);
    if (Before.Buffer == nullptr) {
      FreeAndNull(&Encoded);
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem(Before.Buffer, gVariableCache[VariableIndex].Buffer, (UINTN)Before.Size);
  }
  EFI_STATUS Status = VarCacheCopyBytes(VAR_COPY_IN, gVariableCache, VariableIndex, StoreOffset,
                                        StoreSize, const_cast<VOID *>(Bytes));
  if (WriteNow && !EFI_ERROR(Status)) {
    // The reload inside VarWrite also trims the entry. Storing "en" over "en-US" leaves six bytes
    // in the cache, and after the write the entry is what the store returns for the three bytes
    // written.
    Status = VarWrite(VariableIndex, Bytes, StoreSize);
    if (EFI_ERROR(Status)) {
      FreeAndNull(&gVariableCache[VariableIndex].Buffer);
      // The saved buffer moves back into the entry, and clearing the local pointer keeps the
      // common cleanup below from freeing it. If the entry had no buffer before, it becomes empty
      // again.
      gVariableCache[VariableIndex] = Before;
      Before.Buffer = nullptr;
    }
  }
  FreeAndNull(&Before.Buffer);
  FreeAndNull(&Encoded);
  if (!Quiet && !EFI_ERROR(Status) && !IsUncountedIndex(VariableIndex)) {
    // Reached only after a successful change. The hook runs before the flag is set, so it still
    // sees the earlier value of gValuesChanged.
    HookAfterValueChange();
    gValuesChanged = TRUE;
    gOptionNamesChanged = 1;
  }
  return Status;
}

EFI_STATUS VarCacheSetValue(UINTN VariableIndex, UINTN Offset, UINTN Size, const VOID *Value) {
  return SetValue(VariableIndex, Offset, Size, Value, FALSE);
}

// Finds a cached variable by name and vendor and returns a pointer into the cache, not a copy. The
// caller must not free it, and it goes stale once the entry is reloaded, grown or freed. The
// values include unsaved edits.
EFI_STATUS ZoReadVariable(IN const CHAR16 *Name, IN const EFI_GUID *Guid, OUT VOID **Buffer,
                          OUT UINTN *Size) {
  if (Name == nullptr || Guid == nullptr || Buffer == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Count = VarCacheArrayCount(gVariableCache);
  for (UINTN Index = 0; Index < VarTableGetCount() && Index < Count; Index++) {
    const CHAR16 *Known = VarTableGetName(Index);
    const EFI_GUID *Vendor = VarTableGetGuid(Index);
    if (Known == nullptr || Vendor == nullptr ||
        CompareBuffers(Vendor, Guid, sizeof(EFI_GUID)) != 0 ||
        WideStrNCompare(Known, Name, WideStrLen(Name) + 1) != 0) {
      continue;
    }
    if (gVariableCache[Index].Buffer == nullptr) {
      return EFI_NOT_FOUND;
    }
    *Buffer = gVariableCache[Index].Buffer;
    *Size = (UINTN)gVariableCache[Index].Size;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS VarCacheSetValueQuiet(UINTN VariableIndex, UINTN Offset, UINTN Size, const VOID *Value) {
  return SetValue(VariableIndex, Offset, Size, Value, TRUE);
}

// Turns a control's value into the bytes its variable stores, for the language and the three order
// variables. On success the caller owns *Buffer and uses the updated offset and size. An error for
// any other index simply means that there is no special form, and SetValue then stores the value
// unchanged.
EFI_STATUS VarCacheEncodeSpecialValue(UINTN VariableIndex, UINTN *Offset, UINTN *Size,
                                      const VOID *Value, VOID **Buffer) {
  if (VariableIndex == 0) {
    return EFI_UNSUPPORTED;
  }
  if (Offset == nullptr || Size == nullptr || Value == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  switch (VariableIndex) {
  case VARIDX_LANGUAGE: {
    // Two bytes are read whatever *Size says, so Value must have at least that many.
    UINT16 Row = ByteLoadU16(static_cast<const UINT8 *>(Value));
    if (gLanguageTable == nullptr || Row >= gLanguageCount ||
        gLanguageTable[Row].AsciiCode == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    UINTN Length = AsciiStrLen(gLanguageTable[Row].AsciiCode) + 1;
    *Buffer = MemAlloc(Length);
    if (*Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem(*Buffer, gLanguageTable[Row].AsciiCode, Length);
    *Offset = 0;
    *Size = Length;
    return EFI_SUCCESS;
  }
  case VARIDX_BOOT_ORDER:
    *Size = gBootOptionCount * 2;
    return VarBuildBootOrderImage(Value, Offset, Size, Buffer);
  case VARIDX_DRIVER_ORDER:
    *Size = gDriverOptionCount * 2;
    return VarBuildDriverOrderImage(Value, Offset, Size, Buffer);
  case VARIDX_LEGACY_DEV_ORDER:
    if (EngineBootServices()->LegacyOrderEncode == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    return EngineBootServices()->LegacyOrderEncode(ByteLoadU16(static_cast<const UINT8 *>(Value)),
                                                   Offset, Size, Buffer);
  default:
    return EFI_INVALID_PARAMETER;
  }
}

VOID VarCacheReloadEntry(VAR_CACHE_ENTRY *Entry, UINTN VariableIndex) {
  if (Entry == nullptr) {
    return;
  }
  UINTN Size = 0;
  VOID *Read = VarRead(VariableIndex, &Size);
  // When nothing can be read, the entry keeps its old bytes.
  if (Read == nullptr) {
    return;
  }
  // The old buffer is freed after the read, since VarRead copies a cache-only value out of this
  // very buffer.
  FreeAndNull(&Entry->Buffer);
  Entry->Buffer = Read;
  Entry->Size = Size;
}

VOID VarCacheReload(UINTN VariableIndex) {
  // The first reload builds the whole cache, so a VarWrite to a store before any load does so as
  // well.
  if (gVariableCache == nullptr) {
    VarCacheLoad(&gVariableCache, nullptr);
  }
  if (VariableIndex < VarCacheArrayCount(gVariableCache)) {
    VarCacheReloadEntry(&gVariableCache[VariableIndex], VariableIndex);
  }
}

// *Size is the wanted length on entry and the copied length on return. For a 100-byte entry, 16
// copies the first 16 bytes, while 0 or 200 copies all 100. The caller frees the result.
VOID *VarCacheCopyVariable(UINTN VariableIndex, UINTN *Size) {
  if (Size == nullptr) {
    return nullptr;
  }
  UINTN Wanted = *Size;
  *Size = 0;
  if (VariableIndex >= VarCacheArrayCount(gVariableCache) ||
      gVariableCache[VariableIndex].Buffer == nullptr || gVariableCache[VariableIndex].Size == 0) {
    return nullptr;
  }
  UINTN Whole = (UINTN)gVariableCache[VariableIndex].Size;
  if (Wanted == 0 || Wanted > Whole) {
    Wanted = Whole;
  }
  VOID *Copy = MemAllocZeroed(Wanted);
  if (Copy == nullptr) {
    return nullptr;
  }
  CopyMem(Copy, gVariableCache[VariableIndex].Buffer, Wanted);
  *Size = Wanted;
  return Copy;
}

VOID *VarGetCachedOrRead(UINTN VariableIndex, UINTN *Size) {
  if (Size == nullptr) {
    return nullptr;
  }
  if (VariableIndex < VarCacheArrayCount(gVariableCache) &&
      gVariableCache[VariableIndex].Buffer != nullptr && gVariableCache[VariableIndex].Size != 0) {
    *Size = 0;
    return VarCacheCopyVariable(VariableIndex, Size);
  }
  // The value read here is handed to the caller and not added to the cache.
  return VarRead(VariableIndex, Size);
}

// Finds the first record whose store id is 0xF017; the id is fixed and the first argument is
// ignored. When there is none, *VariableIndex is left untouched.
VARIABLE_INFO *VarTableFindById(VOID *Reserved, UINTN *VariableIndex) {
  (VOID) Reserved;
  for (UINTN Index = 0; Index < VarTableGetCount(); Index++) {
    VARIABLE_INFO *Info = VarTableGetInfo(Index);
    if (Info != nullptr && Info->VarStoreId == 0xF017) {
      if (VariableIndex != nullptr) {
        *VariableIndex = Index;
      }
      return Info;
    }
  }
  return nullptr;
}

// A missing page table is reported as EFI_NOT_READY before the arguments are looked at, so callers
// can tell "too early" from a bad index.
EFI_STATUS PageTableGetPage(UINTN PageIndex, PAGE_INFO **Page) {
  if (gPageTable == nullptr) {
    return EFI_NOT_READY;
  }
  if (Page == nullptr || PageIndex >= PageTableGetCount()) {
    return EFI_INVALID_PARAMETER;
  }
  *Page = PageTableGetRecord(PageIndex);
  return *Page != nullptr ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

BOOLEAN PageIsModal(UINTN PageIndex) {
  PAGE_INFO *Page = nullptr;
  // A page that cannot be looked up counts as not modal. The order of the two tests matters, as
  // Page is still null when the lookup fails early.
  return !EFI_ERROR(PageTableGetPage(PageIndex, &Page)) && (Page->Flags & PAGE_FLAG_MODAL) != 0;
}
