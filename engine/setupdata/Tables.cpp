/** @file
  The engine tables: their state and the lookups over them.

  The run-time tables are either the setup data's checked copies or blocks
  the engine assembled itself, so index checks against the counts are the
  only bounds the readers need.
**/
#include "engine/setupdata/Tables.h"

#include "platform/Memory.h"

// Turns indexes into records of flat blocks, where a u32 count is followed by u32 offsets and a
// record is reached by adding its offset to a base. The base differs: page offsets count from
// gPageArea, variable offsets from the variable table itself and control offsets from
// gControlArea, so a table and its base must change together. The getters hand out pointers into
// the live blocks, not copies. The finders walk the tables through those getters and stop at the
// first match.
UINT8 *gPageArea;
PAGE_TABLE *gPageTable;
UINT8 *gControlArea;
UINT32 gControlAreaUsed;
UINT32 gControlAreaCapacity;
VARIABLE_TABLE *gVariableTable;
FORM_SET_GUID_TABLE *gFormSetGuidTable;
FORM_SET_GUID_INFO *gFormSetGuidFirst;
FORM_SET_INFO *gFormSetTable;
UINTN gFormSetCount;
EFI_HII_HANDLE *gFormSetHandles;
UINT16 gCurrentPageIndex;
UINT16 gDefaultParentPageIndex;
UINT32 gLastVariableIndex;
BOOLEAN gTableReuseMode;
VARSTORE_MAP_NODE *gVarStoreMap;

/// Offset k of a table head (u32 count, then the offsets).
static UINT32 TableOffset(const SETUP_TABLE_HEAD *Table, UINTN Index) {
  // Copied bytewise since a packed blob need not align its tables. Index 2 reads bytes 12 to 15:
  // the 4-byte count, then two offsets skipped. The caller has already checked Index.
  UINT32 Offset;
  CopyMem(&Offset, reinterpret_cast<const UINT8 *>(Table + 1) + 4 * Index, sizeof(Offset));
  return Offset;
}

UINT32 VarTableGetCount(VOID) {
  return gVariableTable == nullptr ? 0 : gVariableTable->Count;
}

VARIABLE_INFO *VarTableGetInfo(UINTN VariableIndex) {
  // A missing table counts as 0 entries, so this one test also keeps a null table from being read.
  if (VariableIndex >= VarTableGetCount()) {
    return nullptr;
  }
  return reinterpret_cast<VARIABLE_INFO *>(reinterpret_cast<UINT8 *>(gVariableTable) +
                                           TableOffset(gVariableTable, VariableIndex));
}

const CHAR16 *VarTableGetName(UINTN VariableIndex) {
  VARIABLE_INFO *Info = VarTableGetInfo(VariableIndex);
  return Info == nullptr ? nullptr : Info->Name;
}

EFI_GUID *VarTableGetGuid(UINTN VariableIndex) {
  VARIABLE_INFO *Info = VarTableGetInfo(VariableIndex);
  return Info == nullptr ? nullptr : &Info->VendorGuid;
}

UINT32 PageTableGetCount(VOID) {
  // The count lies in the table but the records hang off gPageArea, so lacking either one means no
  // pages.
  return gPageTable == nullptr || gPageArea == nullptr ? 0 : gPageTable->Count;
}

PAGE_INFO *PageTableGetRecord(UINTN PageIndex) {
  if (PageIndex >= PageTableGetCount()) {
    return nullptr;
  }
  return reinterpret_cast<PAGE_INFO *>(gPageArea + TableOffset(gPageTable, PageIndex));
}

UINT32 *PageGetControlOffsets(PAGE_INFO *Page) {
  // Page + 1 steps over the whole 32-byte head. The array holds ControlCount entries and may be
  // unaligned, so copy entries out as PageGetControl does.
  return Page == nullptr ? nullptr : reinterpret_cast<UINT32 *>(Page + 1);
}

CONTROL_INFO *PageGetControl(PAGE_INFO *Page, UINTN Position) {
  if (Page == nullptr || gControlArea == nullptr || Position >= Page->ControlCount) {
    return nullptr;
  }
  UINT32 Offset;
  CopyMem(&Offset, PageGetControlOffsets(Page) + Position, sizeof(Offset));
  return reinterpret_cast<CONTROL_INFO *>(gControlArea + Offset);
}

UINTN ControlGetRecordSize(const CONTROL_INFO *Control) {
  // The padding to the next 8-byte boundary is not included: DefaultSize 1 and DefaultCount 1 give
  // 64 + 2 + 3 = 69, while the next record starts at 72.
  return CONTROL_INFO_SIZE(Control->DefaultSize, Control->DefaultCount);
}

UINT8 *ControlGetMfgDefault(CONTROL_INFO *Control) {
  return reinterpret_cast<UINT8 *>(Control + 1);
}

UINT8 *ControlGetStdDefault(CONTROL_INFO *Control) {
  return reinterpret_cast<UINT8 *>(Control + 1) + Control->DefaultSize;
}

UINT32 FormSetGuidGetCount(VOID) {
  return gFormSetGuidTable == nullptr || gFormSetGuidFirst == nullptr ? 0
                                                                      : gFormSetGuidTable->Count;
}

FORM_SET_GUID_INFO *FormSetGuidGetRecord(UINTN FormSetIndex) {
  // Uses the back-to-back layout instead of the table's offsets: record 3 is 60 bytes past the
  // first.
  return FormSetIndex >= FormSetGuidGetCount() ? nullptr : gFormSetGuidFirst + FormSetIndex;
}

/// The page's form-set record begins with Guid (a page naming no record never matches).
static BOOLEAN PageInFormSet(const PAGE_INFO *Page, const EFI_GUID *Guid) {
  // The slot of a page whose form set went away is no page to go to.
  if (Page->HiiHandle == PAGE_HANDLE_REMOVED) {
    return FALSE;
  }
  FORM_SET_GUID_INFO *Record = FormSetGuidGetRecord(Page->FormSetIndex);
  if (Record == nullptr) {
    return FALSE;
  }
  // The packed record may be unaligned, so the GUID is compared from an aligned local copy.
  EFI_GUID RecordGuid;
  CopyMem(&RecordGuid, &Record->Guid, sizeof(RecordGuid));
  return CompareGuid(&RecordGuid, Guid);
}

EFI_STATUS PageFindByFormSetAndForm(const EFI_GUID *Guid, UINT16 FormId, UINT16 *PageIndex) {
  if (Guid == nullptr || PageIndex == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINT32 Index = 0; Index < PageTableGetCount(); Index++) {
    PAGE_INFO *Page = PageTableGetRecord(Index);
    // Handle 0 marks an empty slot, whose other fields mean nothing. The result is the record's
    // own PageIndex field, not the loop index.
    if (Page->HiiHandle != 0 && Page->FormId == FormId && PageInFormSet(Page, Guid)) {
      *PageIndex = Page->PageIndex;
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS PageFindByFormSetGuid(const EFI_GUID *Guid, UINT16 *PageIndex) {
  if (Guid == nullptr || PageIndex == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINT32 Index = 0; Index < PageTableGetCount(); Index++) {
    PAGE_INFO *Page = PageTableGetRecord(Index);
    // The form id plays no part, so among several pages of one form set the lowest table slot
    // wins.
    if (PageInFormSet(Page, Guid)) {
      *PageIndex = Page->PageIndex;
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS VarTableFindByVarStoreId(UINT32 VarStoreId, const CONTROL_INFO *Control,
                                    UINT32 *VariableIndex) {
  if (Control == nullptr || VariableIndex == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINT32 Index = 0; Index < VarTableGetCount(); Index++) {
    VARIABLE_INFO *Info = VarTableGetInfo(Index);
    // A varstore id is unique only within its package list, so the control's handle must match as
    // well.
    if (Info->HiiHandle == Control->HiiHandle && Info->VarStoreId == VarStoreId) {
      *VariableIndex = Index;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}
