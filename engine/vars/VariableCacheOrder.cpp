/** @file
  The order images of the variable cache (BootOrder, DriverOrder), the
  growth of the cache when new form sets arrive, and the control defaults.
**/
#include "engine/vars/Save.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/VariableCacheInternal.h"
#include "engine/vars/Varstore.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/DevicePath.h"

/// TRUE when the option with Number is hidden and hidden options keep their places.
static BOOLEAN StaysInPlace(BOOT_OPTION *List, UINTN Count, UINT16 Number) {
  // With the setting off nothing is pinned, so disabling an entry moves hidden options along with
  // the rest.
  if (!gSuppressHiddenBootOptions) {
    return FALSE;
  }
  BOOT_OPTION *Option = VarFindOrderOption(List, Count, Number);
  // A number without an option in the list counts as movable, so stale entries still close up.
  return Option != nullptr && (Option->Attributes & BOOT_OPTION_ATTRIBUTE_HIDDEN) != 0;
}

/// The edit of one place of an order image; see VarBuildBootOrderImage.
static EFI_STATUS BuildOrderImage(UINTN VariableIndex, BOOT_OPTION *List, UINTN ListCount,
                                  UINT16 Marker, const VOID *Value, UINTN *Offset, UINTN *Size,
                                  VOID **Buffer) {
  if (Value == nullptr || Offset == nullptr || Size == nullptr || Buffer == nullptr ||
      VariableIndex >= VarCacheArrayCount(gVariableCache) ||
      gVariableCache[VariableIndex].Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const VAR_CACHE_ENTRY *Current = &gVariableCache[VariableIndex];
  // Otherwise the caller's *Size is the image length in bytes. The mask drops an odd last byte: 7
  // stored bytes give 6, three places.
  if (List == nullptr || *Size == 0) {
    // Without the boot manager's list the image itself tells the count.
    *Size = (UINTN)Current->Size & ~(UINTN)1;
  }
  UINTN Count = *Size / 2;
  UINTN Place = *Offset / 2;
  // This also turns away an empty image, before anything is allocated or *Offset and *Buffer
  // change.
  if (Place >= Count) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 *Image = static_cast<UINT8 *>(MemAllocZeroed(*Size));
  if (Image == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The edit works on a copy, so the cached image stays as it was until the caller stores the
  // result. Places beyond the cached data read as 0.
  CopyMem(Image, Current->Buffer, Current->Size < *Size ? (UINTN)Current->Size : *Size);
  *Offset = 0;
  *Buffer = Image;

  UINT16 Chosen = ByteLoadU16(static_cast<const UINT8 *>(Value));
  UINT16 Old = ByteLoadU16(Image + Place * 2);
  // Even without a change the caller gets a full image, matching the *Offset of 0 and the *Size
  // already set.
  if (Old == Chosen) {
    return EFI_SUCCESS;
  }
  if (Chosen == Marker) {
    // Disabling: the later entries close the gap, the marker goes last.
    UINTN Previous = Place;
    // Previous is the last place whose content has moved on. Disabling place 0 of 3, 1, 4 gives 1,
    // 4, marker; if 1 is pinned, it is stepped over and the result is 4, 1, marker.
    for (UINTN At = Place + 1; At < Count; At++) {
      UINT16 Number = ByteLoadU16(Image + At * 2);
      if (StaysInPlace(List, ListCount, Number)) {
        continue;
      }
      WriteU16(Image + Previous * 2, Number);
      Previous = At;
    }
    WriteU16(Image + Previous * 2, Marker);
    return EFI_SUCCESS;
  }
  // Count stands for "not listed elsewhere". Place itself is left out of the search, since it is
  // the entry being edited.
  UINTN Found = Count;
  for (UINTN At = 0; At < Count; At++) {
    if (At != Place && ByteLoadU16(Image + At * 2) == Chosen) {
      Found = At;
      break;
    }
  }
  if (Old == Marker) {
    // Enabling: the option goes to the end of the enabled run.
    if (Found == Count) {
      // The first marker is filled, not necessarily the edited place: choosing 5 at place 2 of 3,
      // marker, marker gives 3, 5, marker. Place holds a marker, so the loop finds one.
      for (UINTN At = 0; At < Count; At++) {
        if (ByteLoadU16(Image + At * 2) == Marker) {
          WriteU16(Image + At * 2, Chosen);
          break;
        }
      }
      return EFI_SUCCESS;
    }
    // The option is already listed, so it moves within its run, which ends at the next marker or
    // the image end. Choosing 3 at the last place of 3, 1, 4, marker gives 1, 4, 3, marker; the
    // edited place keeps its marker.
    UINTN Stop = Found + 1;
    while (Stop < Count && ByteLoadU16(Image + Stop * 2) != Marker) {
      Stop++;
    }
    for (UINTN At = Found; At + 1 < Stop; At++) {
      WriteU16(Image + At * 2, ByteLoadU16(Image + (At + 1) * 2));
    }
    WriteU16(Image + (Stop - 1) * 2, Chosen);
    return EFI_SUCCESS;
  }
  // A swap of two places.
  WriteU16(Image + Place * 2, Chosen);
  // Choosing 4 at place 0 of 3, 1, 4 gives 4, 1, 3, with no duplicate. When the chosen number was
  // not listed, the old one drops out of the image.
  if (Found != Count) {
    WriteU16(Image + Found * 2, Old);
  }
  return EFI_SUCCESS;
}

EFI_STATUS VarBuildBootOrderImage(const VOID *Value, UINTN *Offset, UINTN *Size, VOID **Buffer) {
  // The option count only bounds the lookup of hidden options; the image length comes from *Size.
  return BuildOrderImage(VARIDX_BOOT_ORDER, gBootOptions, gBootOptionCount, gBootDisabledMarker,
                         Value, Offset, Size, Buffer);
}

EFI_STATUS VarBuildDriverOrderImage(const VOID *Value, UINTN *Offset, UINTN *Size, VOID **Buffer) {
  return BuildOrderImage(VARIDX_DRIVER_ORDER, gDriverOptions, gDriverOptionCount,
                         gDriverDisabledMarker, Value, Offset, Size, Buffer);
}

BOOLEAN DevicePathIsUsb(EFI_HANDLE Handle) {
  if (Handle == nullptr || gBS == nullptr) {
    return FALSE;
  }
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &Interface)) ||
      Interface == nullptr) {
    return FALSE;
  }
  const UINT8 *Node = static_cast<const UINT8 *>(Interface);
  UINTN Walked = CountDevicePathBytes(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Interface));
  // A node header takes 4 bytes, so one must fit in full before its type and length are read.
  for (UINTN At = 0; At + 4 <= Walked;) {
    UINT8 Type = Node[At];
    UINT8 SubType = Node[At + 1];
    UINT16 Length = ByteLoadU16(Node + At + 2);
    // Any end node stops the walk, so only the first instance of a multi-instance path is
    // examined. A length below 4 would not get past the header, and 0 would loop forever.
    if (Type == 0x7F || Length < 4) {
      break;
    }
    // Type 3 is a messaging node; sub-types 5, 15 and 16 are USB, USB class and USB WWID.
    if (Type == 3 && (SubType == 5 || SubType == 15 || SubType == 16)) {
      return TRUE;
    }
    At += Length;
  }
  return FALSE;
}

VOID PageApplyControlDefaults(PAGE_INFO *Page, UINTN PreviousCount) {
  if (Page == nullptr) {
    return;
  }
  for (UINTN Position = 0; Position < Page->ControlCount; Position++) {
    CONTROL_INFO *Control = PageGetControl(Page, Position);
    if (Control == nullptr || Control->DefaultSize == 0 || Control->Opcode == 0) {
      continue;
    }
    UINTN Index = Control->VariableIndex;
    // These entries hold the store's form, a language code or an order image, so raw question
    // bytes must not be copied over them.
    if (Index == VARIDX_LANGUAGE || Index == VARIDX_BOOT_ORDER ||
        Index == VARIDX_LEGACY_DEV_ORDER) {
      continue;
    }
    // A question without a store of its own keeps its defaults to itself.
    if (EFI_ERROR(ControlFindVariable(Control, &Index))) {
      continue;
    }
    UINTN Offset = IfrGetVarOffset(reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode));
    // The copies' statuses are ignored, so one failed default does not keep the remaining controls
    // from getting theirs.
    VarCacheCopyBytes(VAR_COPY_IN, gMfgDefaults, Index, Offset, Control->DefaultSize,
                      ControlGetMfgDefault(Control));
    VarCacheCopyBytes(VAR_COPY_IN, gStdDefaults, Index, Offset, Control->DefaultSize,
                      ControlGetStdDefault(Control));
    // Variables known before keep their current bytes, which may be unsaved edits. With a
    // PreviousCount of 12, index 12 is new and index 11 is not.
    if (Index >= PreviousCount) {
      VarCacheCopyBytes(VAR_COPY_IN, gVariableCache, Index, Offset, Control->DefaultSize,
                        ControlGetStdDefault(Control));
    }
  }
}

/// A copy of Entry (size and bytes; a size without data gives zeros).
static EFI_STATUS CopyEntry(VAR_CACHE_ENTRY *Target, const VAR_CACHE_ENTRY *Source) {
  // The old buffer is not freed, so Target must be empty or fresh. Clearing it first leaves a
  // valid empty entry when the allocation fails.
  Target->Buffer = nullptr;
  Target->Size = 0;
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

EFI_STATUS VarCacheGrow(EFI_HII_HANDLE PackageList, UINTN PreviousCount) {
  // A save a reset cut short may still owe these varstores their new bytes.
  (VOID) SaveApplyPendingJournal();
  UINTN Count = VarTableGetCount();
  if (Count > gVariableCacheCount && gVariableCache != nullptr) {
    UINTN Old = gVariableCacheCount;
    // Remembered so that a failure frees only the arrays made by this call.
    BOOLEAN HadStd = gStdDefaults != nullptr;
    BOOLEAN HadMfg = gMfgDefaults != nullptr;
    if (!HadStd) {
      // VarCacheResizeArrays skips arrays that do not exist, so missing ones are created first, at
      // the old count it expects. The extra byte keeps the request above zero when Old is 0.
      gStdDefaults =
          static_cast<VAR_CACHE_ENTRY *>(MemAllocZeroed(Old * sizeof(VAR_CACHE_ENTRY) + 1));
    }
    if (!HadMfg) {
      gMfgDefaults =
          static_cast<VAR_CACHE_ENTRY *>(MemAllocZeroed(Old * sizeof(VAR_CACHE_ENTRY) + 1));
    }
    if (gStdDefaults == nullptr || gMfgDefaults == nullptr ||
        EFI_ERROR(VarCacheResizeArrays(Count))) {
      if (!HadStd) {
        FreeAndNull(&gStdDefaults);
      }
      if (!HadMfg) {
        FreeAndNull(&gMfgDefaults);
      }
      return EFI_OUT_OF_RESOURCES;
    }
    // Resizing has already raised gVariableCacheCount, so the new range starts at the saved Old.
    for (UINTN Index = Old; Index < Count; Index++) {
      VAR_CACHE_ENTRY *Current = &gVariableCache[Index];
      UINTN Size = 0;
      Current->Buffer = VarRead(Index, &Size);
      Current->Size = Size;
      if (Current->Buffer == nullptr) {
        Current->Size = 0;
      }
      // Each array gets its own buffer, as each is edited and freed separately. Bytes that no
      // control default covers keep the stored content.
      CopyEntry(&gStdDefaults[Index], Current);
      CopyEntry(&gMfgDefaults[Index], Current);
    }
  }
  // This runs even when the table did not grow, since new pages may use variables already cached.
  for (UINTN PageIndex = 1; PageIndex < PageTableGetCount(); PageIndex++) {
    PAGE_INFO *Page = PageTableGetRecord(PageIndex);
    // Removed pages are ruled out first, whatever handle the caller passes.
    if (Page == nullptr || Page->HiiHandle == PAGE_HANDLE_REMOVED ||
        Page->HiiHandle != (UINT64)(UINTN)PackageList) {
      continue;
    }
    // Index 0 means no parent yet; a parent already set is kept.
    if ((Page->Flags & PAGE_FLAG_UNDER_DEFAULT_PARENT) != 0 && Page->ParentPageIndex == 0) {
      Page->ParentPageIndex = gDefaultParentPageIndex;
    }
    PageApplyControlDefaults(Page, PreviousCount);
  }
  return EFI_SUCCESS;
}
