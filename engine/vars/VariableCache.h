/** @file
  The variable cache: per variable index the value as last read from its
  store (the NVRAM copy), the value the controls edit (gVariableCache) and
  the two default images (gStdDefaults, gMfgDefaults).

  Controls only ever touch the current copy; nothing reaches a store before
  the user saves, except the language, which takes effect at once. The
  special variables (language, BootOrder, LegacyDevOrder, DriverOrder) are
  kept in the cache in the form their stores hold, and the question values
  of their controls are encoded on the way in.

  The boot manager (boot/) sits above the engine but the order images are
  built from its option lists, so the lists and their disabled markers are
  engine globals that the boot manager fills (BOOT_OPTION below).
**/
#pragma once

#include "engine/setupdata/SetupDataLayout.h"
#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/Uefi.h"

/// One variable of a cache array. Buffer NULL with Size 0 is "not present".
typedef struct {
  VOID *Buffer; ///< pool
  UINT64 Size;  ///< bytes
} VAR_CACHE_ENTRY;

/// One device of a legacy (BBS) option's group.
typedef struct {
  UINT16 BbsIndex;
  CHAR16 Name[51];
} LEGACY_DEVICE_ENTRY;

/// One boot option (Boot####) or driver option (Driver####).
typedef struct {
  UINT16 OptionNumber;
  UINT32 Attributes; ///< LOAD_OPTION_ACTIVE (bit 0), LOAD_OPTION_HIDDEN (bit 3) ...
  CHAR16 *Description;
  VOID *DevicePath; ///< the whole file-path list
  VOID *LoadOptions;
  UINT64 LoadOptionsSize;
  UINT16 GroupOffset; ///< legacy options: offset of the group in the LegacyDevOrder image
  UINT16 DeviceCount; ///< legacy options: devices of the group
  LEGACY_DEVICE_ENTRY *Devices;
} BOOT_OPTION;

#define BOOT_OPTION_ATTRIBUTE_ACTIVE 0x00000001u
#define BOOT_OPTION_ATTRIBUTE_HIDDEN 0x00000008u

//
// The boot manager's option lists (NULL / 0 until it has loaded them) and
// the numbers written where an order entry is disabled.
//
extern BOOT_OPTION *gBootOptions;
extern UINTN gBootOptionCount;
extern BOOT_OPTION *gDriverOptions;
extern UINTN gDriverOptionCount;
extern UINT16 gBootDisabledMarker;
extern UINT16 gDriverDisabledMarker;
/// Build setting, off here: hidden options stay behind the visible ones.
extern BOOLEAN gSuppressHiddenBootOptions;

//
// The four arrays. gVariableCache, gStdDefaults and gMfgDefaults are
// gVariableCacheCount entries long; the NVRAM copy has its own count.
//
extern VAR_CACHE_ENTRY *gNvramCopy;
extern UINTN gNvramCopyCount;
extern VAR_CACHE_ENTRY *gVariableCache;
extern VAR_CACHE_ENTRY *gStdDefaults;
extern VAR_CACHE_ENTRY *gMfgDefaults;
extern UINTN gVariableCacheCount;

/// Set by every counted value change; cleared by save, discard and the front end.
extern BOOLEAN gValuesChanged;

/**
  Set by VarCacheSetValue after it ran HOOK_AFTER_VALUE_CHANGE; while set,
  the boot-option and driver-option name lookups add each name as a new
  string instead of reusing the id remembered for the option (a change may
  have renamed or reordered the options). The front end clears it once its
  option lists are rebuilt.
**/
extern UINT8 gOptionNamesChanged;

/**
  Reads a whole variable from its store: cache-only variables (flag bit 2)
  from the current cache, plain UEFI variables with GetVariable, HII
  varstores through configuration routing (the record's size).

  @param[out] Size  The bytes returned; 0 with NULL.

  @return A new pool buffer, or NULL (index at or above the table's count,
          nothing stored, no memory).
**/
VOID *VarRead(UINTN VariableIndex, UINTN *Size);

/**
  Writes a whole variable to its store and reloads its current cache entry
  from there. Variables with flag bit 1 are not written.

  @retval EFI_SUCCESS            Written (or not meant to be written).
  @retval EFI_INVALID_PARAMETER  Buffer is NULL or the index is at or above the count.
  @return The store's failure; the cache is then left as it was.
**/
EFI_STATUS VarWrite(UINTN VariableIndex, const VOID *Buffer, UINTN Size);

/**
  Fills a fresh array (the table's count long) from the NVRAM copy, which is
  read again first when it is missing, has another count, or the setup UI
  has not started yet.

  @retval EFI_SUCCESS           *Array is new.
  @retval EFI_INVALID_PARAMETER Array is NULL.
  @retval EFI_OUT_OF_RESOURCES  No memory; a half-built array may be in *Array.
**/
EFI_STATUS VarCacheReadAll(VAR_CACHE_ENTRY **Array);

/// Frees every buffer of the NVRAM copy and the array; its count becomes 0.
VOID VarCacheFreeNvramCopy(VOID);

/**
  Rebuilds the current cache from the stores; entries the stores do not
  hold are copied from Defaults when given; disabled order entries get
  their markers.

  @param Array     Always &gVariableCache.
  @param Defaults  gStdDefaults, gMfgDefaults or NULL.

  @retval EFI_SUCCESS            Built.
  @retval EFI_INVALID_PARAMETER  Array is NULL.
  @retval EFI_NOT_READY          The variable table is missing or empty.
  @retval EFI_OUT_OF_RESOURCES   Some entry could not be allocated (the rest are built).
**/
EFI_STATUS VarCacheLoad(VAR_CACHE_ENTRY **Array, VAR_CACHE_ENTRY *Defaults);

/// Frees the three arrays gVariableCache, gStdDefaults and gMfgDefaults (engine clean-up).
VOID VarCacheFree(VOID);

/**
  Resizes gVariableCache, gStdDefaults and gMfgDefaults (those that exist)
  to Count entries: entries kept, new ones empty, dropped ones freed. The
  table builder calls it when the variable table's count changes.

  @retval EFI_SUCCESS           Resized (nothing changes for an equal count).
  @retval EFI_OUT_OF_RESOURCES  No memory; nothing changed.
**/
EFI_STATUS VarCacheResizeArrays(UINTN Count);

#define VAR_COPY_OUT 0
#define VAR_COPY_IN 1

/**
  Copies bytes into (VAR_COPY_IN) or out of (VAR_COPY_OUT) an entry of Array.
  In: the entry grows (zeroed) to Offset + Size. Out: the buffer is zeroed
  first; bytes past the entry's end stay zero. An empty entry is read from
  its store first.

  @retval EFI_SUCCESS            Copied.
  @retval EFI_INVALID_PARAMETER  Array or Buffer is NULL, Size is 0, the index is
                                 at or above the count, or an empty entry could
                                 not be read.
  @retval EFI_OUT_OF_RESOURCES   The entry could not grow; it is unchanged.
**/
EFI_STATUS VarCacheCopyBytes(UINTN Direction, VAR_CACHE_ENTRY *Array, UINTN VariableIndex,
                             UINTN Offset, UINTN Size, VOID *Buffer);

/**
  Reads a question value from gVariableCache (from gStdDefaults with
  UseDefaults or without a current cache). The language variable gives the
  u16 row of gLanguageTable.

  @return VarCacheCopyBytes' status.
**/
EFI_STATUS VarCacheGetValue(UINTN VariableIndex, UINTN Offset, UINTN Size, VOID *Buffer,
                            BOOLEAN UseDefaults);

/**
  Writes a question value into gVariableCache, encoding the special
  variables; the language is written to its store at once. Runs
  HOOK_AFTER_VALUE_CHANGE and sets gValuesChanged and gOptionNamesChanged
  except for the engine's bookkeeping variables.

  @return VarCacheCopyBytes' status, or for the language VarWrite's.
**/
EFI_STATUS VarCacheSetValue(UINTN VariableIndex, UINTN Offset, UINTN Size, const VOID *Value);

/// VarCacheSetValue without the store write, the hook and gValuesChanged.
EFI_STATUS VarCacheSetValueQuiet(UINTN VariableIndex, UINTN Offset, UINTN Size, const VOID *Value);

/**
  The current cache entry of the variable of that name and vendor GUID (the
  front end's pending boot order goes there): *Buffer points into the cache,
  which keeps it; the caller may change its bytes but not its size.

  @retval EFI_SUCCESS            *Buffer and *Size are the entry's.
  @retval EFI_INVALID_PARAMETER  A NULL argument.
  @retval EFI_NOT_FOUND          No such variable, or no cached data for it.
**/
EFI_STATUS ZoReadVariable(IN const CHAR16 *Name, IN const EFI_GUID *Guid, OUT VOID **Buffer,
                          OUT UINTN *Size);

/**
  For the language variable: when its cached code is that of a
  gLanguageTable row, Buffer (Size bytes) becomes that row's u16 index.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS VarCacheMapLanguageValue(UINTN VariableIndex, UINTN Offset, UINTN Size, VOID *Buffer);

/**
  Turns a question value of a special variable into the bytes its store
  holds: the language code of a row, or a whole new order image.

  @param[in,out] Offset, Size  Replaced by the range of *Buffer to store.
  @param[out]    Buffer        New pool.

  @retval EFI_SUCCESS            Encoded.
  @retval EFI_UNSUPPORTED        Index 0.
  @retval EFI_INVALID_PARAMETER  Not a special variable (store the value as it
                                 is), a NULL argument, a language row past the
                                 table, or no current image to edit.
  @retval EFI_OUT_OF_RESOURCES   No memory.
**/
EFI_STATUS VarCacheEncodeSpecialValue(UINTN VariableIndex, UINTN *Offset, UINTN *Size,
                                      const VOID *Value, VOID **Buffer);

/**
  The BootOrder edit of one place: Offset / 2 is the place, *Value (u16) the
  option number chosen for it, or gBootDisabledMarker to disable it.

  @param[in,out] Offset  Becomes 0: the whole image is stored.
  @param[in,out] Size    The image size (option count x 2).

  @retval EFI_SUCCESS            *Buffer is the new image (pool).
  @retval EFI_INVALID_PARAMETER  No current image, a NULL argument or a place past the image.
  @retval EFI_OUT_OF_RESOURCES   No memory.
**/
EFI_STATUS VarBuildBootOrderImage(const VOID *Value, UINTN *Offset, UINTN *Size, VOID **Buffer);

/// The same edit on the DriverOrder image with the driver options and gDriverDisabledMarker.
EFI_STATUS VarBuildDriverOrderImage(const VOID *Value, UINTN *Offset, UINTN *Size, VOID **Buffer);

/// VarRead into Entry; the old buffer is replaced only when the read gives data.
VOID VarCacheReloadEntry(VAR_CACHE_ENTRY *Entry, UINTN VariableIndex);

/// VarCacheReloadEntry on the current entry (building the cache first when there is none).
VOID VarCacheReload(UINTN VariableIndex);

/**
  A zeroed pool copy of the current entry; a requested size of 0 or above
  the entry's gives the whole entry.

  @return NULL (size 0) without a current cache or for an empty entry.
**/
VOID *VarCacheCopyVariable(UINTN VariableIndex, UINTN *Size);

/// VarCacheCopyVariable when the current entry holds data, else VarRead.
VOID *VarGetCachedOrRead(UINTN VariableIndex, UINTN *Size);

/// The first VARIABLE_INFO whose varstore id is 0xF017, with its index; NULL when none.
VARIABLE_INFO *VarTableFindById(VOID *Reserved, UINTN *VariableIndex);

/**
  @retval EFI_SUCCESS            *Page is the page's record.
  @retval EFI_NOT_READY          No page table.
  @retval EFI_INVALID_PARAMETER  Page is NULL or the index is at or above the count.
**/
EFI_STATUS PageTableGetPage(UINTN PageIndex, PAGE_INFO **Page);

/// TRUE when the page exists and is a modal form.
BOOLEAN PageIsModal(UINTN PageIndex);

/// TRUE when the handle's device path holds a USB messaging node (sub-type 5, 15 or 16).
BOOLEAN DevicePathIsUsb(EFI_HANDLE Handle);

/**
  Copies each control's default bytes of a page into gStdDefaults and
  gMfgDefaults at its question's offset (and the standard default into
  gVariableCache for variables above PreviousCount).
**/
VOID PageApplyControlDefaults(PAGE_INFO *Page, UINTN PreviousCount);

/**
  Grows the three arrays after new form sets were parsed: new entries are
  read from their stores and the defaults start as copies of them; then the
  defaults of the new pages of the package list are applied.

  @retval EFI_SUCCESS           Grown.
  @retval EFI_OUT_OF_RESOURCES  No memory; the arrays keep their old size.
**/
EFI_STATUS VarCacheGrow(EFI_HII_HANDLE PackageList, UINTN PreviousCount);
