/** @file
  Saving and discarding one page and the pages its submenus lead to, for
  drivers whose callbacks ask the browser to submit or discard a form.
**/
#include "engine/vars/Save.h"
#include "engine/ifr/IfrFields.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCacheInternal.h"
#include "engine/vars/Varstore.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/HiiIfr.h"

// Engine control types that lead to another page.
#define CONTROL_TYPE_SUBMENU 1
#define CONTROL_TYPE_SUBMENU_ALT 30
#define VISITED_GROWTH 50

// Page numbers that WalkPage has entered. Submenus can lead back to a page already on the path, so
// this list is what ends the recursion and keeps a page from being handled twice.
static UINT32 *mVisited = nullptr;
static UINTN mVisitedCount = 0;
static UINTN mVisitedCapacity = 0;

BOOLEAN VisitedPagesContains(UINTN PageIndex) {
  for (UINTN I = 0; I < mVisitedCount; I++) {
    if (mVisited[I] == PageIndex) {
      return TRUE;
    }
  }
  return FALSE;
}

// Grows the array by 50 slots when it is full (0 to 50, then 100), and changes the capacity only
// once the allocation has succeeded. It does not look for duplicates; WalkPage asks
// VisitedPagesContains before it follows a submenu.
EFI_STATUS VisitedPagesAdd(UINTN PageIndex) {
  if (mVisitedCount == mVisitedCapacity) {
    UINT32 *Grown =
        static_cast<UINT32 *>(PoolRealloc(mVisited, mVisitedCapacity * sizeof(UINT32),
                                          (mVisitedCapacity + VISITED_GROWTH) * sizeof(UINT32)));
    if (Grown == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    mVisited = Grown;
    mVisitedCapacity += VISITED_GROWTH;
  }
  mVisited[mVisitedCount++] = (UINT32)PageIndex;
  return EFI_SUCCESS;
}

// Pages stay listed until this call. Zeroing the capacity along with the pointer makes the next
// VisitedPagesAdd allocate a new array instead of writing through null.
VOID VisitedPagesClear(VOID) {
  FreeAndNull(&mVisited);
  mVisitedCount = 0;
  mVisitedCapacity = 0;
}

EFI_STATUS PageGetControl(UINTN PageIndex, UINTN Position, CONTROL_INFO **Control) {
  if (Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PAGE_INFO *Page = nullptr;
  EFI_STATUS Status = PageTableGetPage(PageIndex, &Page);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A page without an HII handle gives no controls, although PageGetControlCount still reports its
  // count. WalkPage therefore ends such a page with EFI_NOT_FOUND at its first control.
  if (Page->HiiHandle == 0) {
    return EFI_NOT_FOUND;
  }
  *Control = PageGetControl(Page, Position);
  return *Control != nullptr ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS PageGetControlCount(UINTN PageIndex, UINTN *Count) {
  if (Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PAGE_INFO *Page = nullptr;
  EFI_STATUS Status = PageTableGetPage(PageIndex, &Page);
  if (!EFI_ERROR(Status)) {
    *Count = Page->ControlCount;
  }
  return Status;
}

/// Where a question lives: its variable, offset and width; FALSE for none.
static BOOLEAN QuestionRange(const CONTROL_INFO *Control, UINTN *Index, UINTN *Offset,
                             UINTN *Width) {
  const UINT8 *Opcode = reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode);
  if (Opcode == nullptr || EFI_ERROR(ControlFindVariable(Control, Index))) {
    return FALSE;
  }
  // The language and the order images are written whole, by their own rules.
  if (*Index == VARIDX_LANGUAGE || *Index == VARIDX_BOOT_ORDER ||
      *Index == VARIDX_LEGACY_DEV_ORDER || *Index == VARIDX_DRIVER_ORDER) {
    return FALSE;
  }
  // An ordered list stores an array, so its width is the element size times MaxContainers: 2-byte
  // elements with 8 containers take 16 bytes. If no element size is found, the width stays 0 and
  // the question counts as having no storage.
  if (IfrOpCode(Opcode) == EFI_IFR_ORDERED_LIST_OP) {
    UINT8 Type = 0;
    UINTN ElementSize = 0;
    IfrGetOptionValueType(Opcode, &Type, &ElementSize);
    *Width = ElementSize * IfrOpU8(Opcode, IFR_FIELD(EFI_IFR_ORDERED_LIST, MaxContainers));
  } else {
    *Width = IfrGetStorageWidth(Opcode);
  }
  *Offset = IfrGetVarOffset(Opcode);
  return *Width != 0;
}

/// Writes one question's bytes from the cache into its whole stored variable.
static EFI_STATUS SaveQuestion(const CONTROL_INFO *Control) {
  UINTN Index = 0;
  UINTN Offset = 0;
  UINTN Width = 0;
  if (!QuestionRange(Control, &Index, &Offset, &Width)) {
    return EFI_SUCCESS;
  }
  VARIABLE_INFO *Info = VarTableGetInfo(Index);
  // Variables without a store to write to are skipped as a success, so they do not show up as the
  // page's first error.
  if (Info == nullptr ||
      (Info->Flags & (VARIABLE_FLAG_NEVER_WRITTEN | VARIABLE_FLAG_CACHE_ONLY)) != 0) {
    return EFI_SUCCESS;
  }
  UINTN Size = 0;
  UINT8 *Stored = static_cast<UINT8 *>(VarRead(Index, &Size));
  // The stored variable may be missing or shorter than the question needs. With 4 stored bytes and
  // a 2-byte question at offset 6, the image grows to 8 bytes: the 4 old ones, two zeros, then the
  // question's value.
  if (Size < Offset + Width) {
    UINT8 *Grown = static_cast<UINT8 *>(MemAllocZeroed(Offset + Width));
    if (Grown == nullptr) {
      FreeAndNull(&Stored);
      return EFI_OUT_OF_RESOURCES;
    }
    if (Stored != nullptr) {
      CopyMem(Grown, Stored, Size);
    }
    FreeAndNull(&Stored);
    Stored = Grown;
    Size = Offset + Width;
  }
  // Only this question's bytes come from the cache. The rest of the image is what the store holds
  // now, so unsaved edits to other questions in the same variable are not written along with it.
  EFI_STATUS Status = VarCacheGetValue(Index, Offset, Width, Stored + Offset, FALSE);
  if (!EFI_ERROR(Status)) {
    // Not VarWrite: reloading the whole entry would drop the edits of other pages.
    if (VarIsUefiVariable(Index, Info)) {
      Status = gRT->SetVariable(const_cast<CHAR16 *>(VarTableGetName(Index)),
                                VarTableGetGuid(Index), VarGetAttributes(Info), Size, Stored);
    } else {
      Status = HiiVarRoute(Index, Stored, Size);
    }
  }
  FreeAndNull(&Stored);
  return Status;
}

/// Copies one question's stored bytes over its cached ones.
static EFI_STATUS DiscardQuestion(const CONTROL_INFO *Control) {
  UINTN Index = 0;
  UINTN Offset = 0;
  UINTN Width = 0;
  // The cached entry must already cover the whole question; an entry that is too short is left
  // alone rather than grown.
  if (!QuestionRange(Control, &Index, &Offset, &Width) ||
      Index >= VarCacheArrayCount(gVariableCache) || gVariableCache[Index].Size < Offset + Width) {
    return EFI_SUCCESS;
  }
  UINTN Size = 0;
  UINT8 *Stored = static_cast<UINT8 *>(VarRead(Index, &Size));
  EFI_STATUS Status = EFI_SUCCESS;
  // When the store has no value for the full range, the cached bytes stay as they are and the
  // question still reports success.
  if (Stored != nullptr && Size >= Offset + Width) {
    Status = VarCacheCopyBytes(VAR_COPY_IN, gVariableCache, Index, Offset, Width, Stored + Offset);
  }
  FreeAndNull(&Stored);
  return Status;
}

typedef EFI_STATUS (*QUESTION_ROUTINE)(const CONTROL_INFO *Control);

/// Runs Routine on every question of the page and, once each, of the pages it leads to.
static EFI_STATUS WalkPage(UINTN PageIndex, QUESTION_ROUTINE Routine) {
  // Marked before its controls are walked, so that a submenu leading back here finds the page
  // already listed.
  VisitedPagesAdd(PageIndex);
  UINTN Count = 0;
  EFI_STATUS Status = PageGetControlCount(PageIndex, &Count);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_STATUS First = EFI_SUCCESS;
  UINT16 SavedPage = gCurrentPageIndex;
  for (UINTN Position = 0; Position < Count; Position++) {
    CONTROL_INFO *Control = nullptr;
    Status = PageGetControl(PageIndex, Position, &Control);
    // A control that cannot be fetched ends this page at once, whereas a failing question is only
    // remembered in First and the walk goes on. The current page is put back on both ways out.
    if (EFI_ERROR(Status)) {
      gCurrentPageIndex = SavedPage;
      return Status;
    }
    if (Control->ControlType == CONTROL_TYPE_SUBMENU ||
        Control->ControlType == CONTROL_TYPE_SUBMENU_ALT) {
      UINTN Target = Control->TargetPageIndex;
      if (Target != CONTROL_TARGET_NONE && !VisitedPagesContains(Target)) {
        Status = WalkPage(Target, Routine);
      }
    } else if (Control->Opcode != 0) {
      // Name/value offsets depend on the page's package list.
      gCurrentPageIndex = (UINT16)PageIndex;
      Status = Routine(Control);
    }
    // Only the first failure is kept, so the caller learns what went wrong first while the later
    // questions are still processed.
    if (EFI_ERROR(Status) && !EFI_ERROR(First)) {
      First = Status;
    }
  }
  gCurrentPageIndex = SavedPage;
  return First;
}

EFI_STATUS PageSaveChanges(UINTN PageIndex) {
  return WalkPage(PageIndex, SaveQuestion);
}

EFI_STATUS PageDiscardChanges(UINTN PageIndex) {
  return WalkPage(PageIndex, DiscardQuestion);
}
