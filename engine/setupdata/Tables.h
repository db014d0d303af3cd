/** @file
  The engine's tables: variables, pages, controls and form sets.

  Every table is a flat block of records addressed by 32-bit offsets, so the
  built-in copies inside the setup data and the tables the form-set loader
  rebuilds are read by the same code. Every rebuild replaces the page area
  and the variable and GUID tables by new blocks: take pointers into them
  again after a rebuild. The control area keeps its records in place except
  for growth.

  Records and their layouts are engine/setupdata/SetupDataLayout.h's.
**/
#pragma once

#include "engine/setupdata/SetupDataLayout.h"
#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/Uefi.h"

/// A growable buffer the parser collects records or offsets in.
typedef struct {
  UINT8 *Buffer;   // exists only while a parse runs
  UINT32 Capacity; // kept between parses
  UINT32 Used;
} TABLE_BUILDER;

/// Which varstore id of a package list names which variable index, while a
/// form set is parsed.
typedef struct VARSTORE_MAP_NODE {
  UINT32 VarStoreId;
  UINT16 VariableIndex;
  UINT64 HiiHandle;
  struct VARSTORE_MAP_NODE *Next;
} VARSTORE_MAP_NODE;

//
// Run-time tables. Until the first rebuild they point at the copies inside
// the setup data.
//
extern UINT8 *gPageArea;                       ///< Base of page offsets; starts with gPageTable.
extern PAGE_TABLE *gPageTable;                 ///< Page offsets count from gPageArea.
extern UINT8 *gControlArea;                    ///< Control offsets of pages count from here.
extern UINT32 gControlAreaUsed;                ///< 0 while gControlArea is the setup data's.
extern UINT32 gControlAreaCapacity;            ///< 0 while gControlArea is the setup data's.
extern VARIABLE_TABLE *gVariableTable;         ///< Offsets count from the table.
extern FORM_SET_GUID_TABLE *gFormSetGuidTable; ///< Offsets count from the table.
extern FORM_SET_GUID_INFO *gFormSetGuidFirst;  ///< Record 0; record k is gFormSetGuidFirst + k.

extern FORM_SET_INFO *gFormSetTable;    ///< Rows per package list with forms, then the main page.
extern UINTN gFormSetCount;             ///< Rows of gFormSetTable, the main-page row included.
extern EFI_HII_HANDLE *gFormSetHandles; ///< Package-list handles in row order.

extern UINT16 gCurrentPageIndex; ///< Current page while no text-mode application exists.
extern UINT16
    gDefaultParentPageIndex; ///< Parent of unlisted root pages (PAGE_FLAG_UNDER_DEFAULT_PARENT).
extern UINT32 gLastVariableIndex; ///< Index of the entry VarTableAddEntry added last.
extern BOOLEAN gTableReuseMode;   ///< Set after a form set was removed: re-use freed records.
extern VARSTORE_MAP_NODE *gVarStoreMap;

//
// The seven builders of a parse.
//
extern TABLE_BUILDER gFormSetGuidRecordBuilder;
extern TABLE_BUILDER gFormSetGuidOffsetBuilder;
extern TABLE_BUILDER gPageOffsetBuilder;
extern TABLE_BUILDER gMainPageBuilder;
extern TABLE_BUILDER gPageRecordBuilder;
extern TABLE_BUILDER gVariableOffsetBuilder;
extern TABLE_BUILDER gVariableRecordBuilder;

//
// ---- reading the tables ---------------------------------------------------------
//

/// Entries of the variable table; 0 without one.
UINT32 VarTableGetCount(VOID);

/// The VARIABLE_INFO of a variable index; NULL without a table or for an index at or above its
/// count.
VARIABLE_INFO *VarTableGetInfo(UINTN VariableIndex);

/// The NUL-terminated name of a variable index; NULL like VarTableGetInfo.
const CHAR16 *VarTableGetName(UINTN VariableIndex);

/// The vendor GUID of a variable index; NULL like VarTableGetInfo.
EFI_GUID *VarTableGetGuid(UINTN VariableIndex);

/// Entries of the page table; 0 without one.
UINT32 PageTableGetCount(VOID);

/// The PAGE_INFO of a page index; NULL without a table or for an index at or above its count.
PAGE_INFO *PageTableGetRecord(UINTN PageIndex);

/// The control offsets that follow a page record's head.
UINT32 *PageGetControlOffsets(PAGE_INFO *Page);

/// The CONTROL_INFO at a position of a page; NULL for a position at or above its ControlCount.
CONTROL_INFO *PageGetControl(PAGE_INFO *Page, UINTN Position);

/// Bytes of a control record with its defaults (CONTROL_INFO_SIZE of its fields).
UINTN ControlGetRecordSize(const CONTROL_INFO *Control);

/// The manufacturing default value (DefaultSize bytes) right after the head.
UINT8 *ControlGetMfgDefault(CONTROL_INFO *Control);

/// The standard default value (DefaultSize bytes) after the manufacturing one.
UINT8 *ControlGetStdDefault(CONTROL_INFO *Control);

/// Entries of the form-set GUID table; 0 without one.
UINT32 FormSetGuidGetCount(VOID);

/// The form-set GUID record of a FormSetIndex; NULL at or above the count.
FORM_SET_GUID_INFO *FormSetGuidGetRecord(UINTN FormSetIndex);

//
// ---- building the tables --------------------------------------------------------
//

/**
  Adds a record to the control area (re-use mode: first overwrites a free
  record of exactly the same size).

  @param[out] Offset  The record's offset in the control area.

  @retval EFI_SUCCESS            Added.
  @retval EFI_INVALID_PARAMETER  Record or Offset is NULL, or Size is 0.
  @retval EFI_OUT_OF_RESOURCES   The area could not grow; nothing changed.
**/
EFI_STATUS ControlAreaAppend(const VOID *Record, UINT32 Size, UINT32 *Offset);

/**
  Zeroed room for a record of Size bytes at the control area's used end, for
  a parse that writes the record in place instead of building and copying
  it. The room joins the area only with ControlAreaCommit; until then the
  area must not grow.

  @param[out] Record  The room.
  @param[out] Offset  Where the record stands in the area.

  @retval EFI_SUCCESS           *Record is the zeroed room.
  @retval EFI_UNSUPPORTED       Re-use mode: a free record may fit; append a built one instead.
  @retval EFI_OUT_OF_RESOURCES  The area could not grow; nothing changed.
**/
EFI_STATUS ControlAreaReserve(UINT32 Size, UINT8 **Record, UINT32 *Offset);

/**
  The room of a record of Size bytes at Start in the control area, zeroed
  up to the next record's start (the area's capacity is a whole number of
  8-byte steps, so the padding fits): ControlAreaReserve's room.
**/
inline UINT8 *ControlAreaZeroRoom(UINT32 Start, UINT32 Size) {
  // Every record has a head, and most only a few values after it: zeroing
  // those with their known sizes is a few stores, and only a longer rest is
  // a loop. The rest is whole 8-byte words, as the start and end are aligned.
  UINT8 *Room = gControlArea + Start;
  __builtin_memset(Room, 0, sizeof(CONTROL_INFO));
  UINT8 *Tail = Room + sizeof(CONTROL_INFO);
  UINT32 Rest = ((Start + Size + 7u) & ~7u) - Start - (UINT32)sizeof(CONTROL_INFO);
  if (Rest == 8) {
    __builtin_memset(Tail, 0, 8);
  } else if (Rest == 16) {
    __builtin_memset(Tail, 0, 16);
  } else if (Rest != 0) {
    __builtin_memset(Tail, 0, Rest);
  }
  return Room;
}

/**
  Where a record of Size bytes would stand at the control area's used end,
  when the parse's own area already has the room for it and its padding:
  for a parse that writes every byte of the record itself (the padding up
  to the next 8-byte step included) and then commits it.

  @return FALSE when ControlAreaReserve must be asked (re-use mode, no room, no area of its own).
**/
inline BOOLEAN ControlAreaHasRoom(UINT32 Size, UINT32 *Offset) {
  UINT32 Start = (gControlAreaUsed + 7u) & ~7u;
  if (gTableReuseMode || gControlAreaCapacity == 0 || Size < sizeof(CONTROL_INFO) ||
      (UINT64)Start + Size >= gControlAreaCapacity) {
    return FALSE;
  }
  *Offset = Start;
  return TRUE;
}

/**
  ControlAreaReserve where the parse's own area already has the room (it is
  sized from the parse's count of controls), in line since a parse reserves
  once per control.

  @return FALSE when ControlAreaReserve must be asked (re-use mode, no room, no area of its own).
**/
inline BOOLEAN ControlAreaReserveInRoom(UINT32 Size, UINT8 **Record, UINT32 *Offset) {
  if (!ControlAreaHasRoom(Size, Offset)) {
    return FALSE;
  }
  *Record = ControlAreaZeroRoom(*Offset, Size);
  return TRUE;
}

/// Makes the record of Size bytes reserved at Offset part of the control area.
inline VOID ControlAreaCommit(UINT32 Offset, UINT32 Size) {
  gControlAreaUsed = (Offset + Size + 7u) & ~7u;
}

/**
  Grows the control area once, in its usual steps, so that Size more bytes
  fit past its used end (a parse that counted its controls first). Nothing
  is added; a later append that still does not fit grows the area as usual.

  @retval EFI_SUCCESS           The bytes fit.
  @retval EFI_OUT_OF_RESOURCES  The area could not grow; nothing changed.
**/
EFI_STATUS ControlAreaPresize(UINT32 Size);

/**
  Appends a form-set GUID record and its offset to their builders.

  @retval EFI_SUCCESS            Appended.
  @retval EFI_INVALID_PARAMETER  Record is NULL.
  @retval EFI_OUT_OF_RESOURCES   A builder could not grow; nothing changed.
**/
EFI_STATUS FormSetGuidAdd(const FORM_SET_GUID_INFO *Record);

/**
  Finds the form-set GUID record equal to (Guid, Class, SubClass) in the
  builders, adding one when none is.

  @param[out] FormSetIndex  The record's index.

  @retval EFI_SUCCESS            Found or added.
  @retval EFI_INVALID_PARAMETER  Guid or FormSetIndex is NULL.
  @retval EFI_OUT_OF_RESOURCES   Adding failed.
**/
EFI_STATUS FormSetGuidFindOrAdd(const EFI_GUID *Guid, UINT16 Class, UINT16 SubClass,
                                UINT16 *FormSetIndex);

/**
  Appends a finished page record (head and control offsets) to the
  page-record builder and its offset to the page-offset builder (slot 0 of
  which is kept for the main page).

  @retval EFI_SUCCESS            Appended.
  @retval EFI_INVALID_PARAMETER  Record is NULL or Size is below a page head.
  @retval EFI_OUT_OF_RESOURCES   A builder could not grow; nothing changed.
**/
EFI_STATUS PageRecordAppend(const VOID *Record, UINT32 Size);

/**
  Grows the page builders once, in their usual steps, so that Pages more
  page offsets and Size more bytes of page records fit (a parse that counted
  its forms and controls first). No page is added; a later append that still
  does not fit grows them as usual.

  @retval EFI_SUCCESS           They fit.
  @retval EFI_OUT_OF_RESOURCES  A builder could not grow.
**/
EFI_STATUS PageRecordPresize(UINT32 Pages, UINT32 Size);

/**
  Appends a VARIABLE_INFO and its offset; the new index becomes
  gLastVariableIndex. Past VARIABLE_TABLE_MAX_ENTRIES the entry is still
  added and the unrecoverable-error message is shown.

  @retval EFI_SUCCESS            Appended.
  @retval EFI_INVALID_PARAMETER  Record is NULL.
  @retval EFI_OUT_OF_RESOURCES   A builder could not grow; nothing changed.
**/
EFI_STATUS VarTableAddEntry(const VARIABLE_INFO *Record);

/**
  Appends to a page under construction: the first call copies the page head
  (Size bytes), each later one adds Size bytes (a control offset) and
  increments the head's ControlCount.

  @retval EFI_SUCCESS            Appended.
  @retval EFI_INVALID_PARAMETER  Builder or Data is NULL, Size 0, or a first
                                 call smaller than a page head.
  @retval EFI_OUT_OF_RESOURCES   The builder could not grow; nothing changed.
**/
EFI_STATUS BuilderAppend(TABLE_BUILDER *Builder, const VOID *Data, UINT32 Size);

/**
  BuilderAppend of one control offset to a page under construction (its
  head already there), in line where the builder has the room: a parse
  presizes it and appends once per control.

  @retval As BuilderAppend.
**/
inline EFI_STATUS BuilderAppendOffset(TABLE_BUILDER *Builder, UINT32 Offset) {
  if (Builder->Buffer == nullptr || (UINT64)Builder->Used + sizeof(Offset) >= Builder->Capacity) {
    return BuilderAppend(Builder, &Offset, sizeof(Offset));
  }
  __builtin_memcpy(Builder->Buffer + Builder->Used, &Offset, sizeof(Offset));
  Builder->Used += (UINT32)sizeof(Offset);
  reinterpret_cast<PAGE_INFO *>(Builder->Buffer)->ControlCount++;
  return EFI_SUCCESS;
}

/**
  Grows a page under construction once, in the 128-byte steps of its
  appends, so that Size more bytes fit (a parse that counted the page's
  controls first).

  @retval EFI_SUCCESS            The bytes fit.
  @retval EFI_INVALID_PARAMETER  Builder is NULL or holds no page head yet.
  @retval EFI_OUT_OF_RESOURCES   The builder could not grow; nothing changed.
**/
EFI_STATUS BuilderPresize(TABLE_BUILDER *Builder, UINT32 Size);
/// The UINT32 at byte At of a builder's buffer (unaligned); the caller checks At.
UINT32 BuilderU32(const TABLE_BUILDER *Builder, UINT32 At);
/// Writes Value as the UINT32 at byte At of a builder's buffer (unaligned).
VOID BuilderPutU32(TABLE_BUILDER *Builder, UINT32 At, UINT32 Value);

/// Frees a builder's buffer and zeroes its capacity and used size.
VOID BuilderFree(TABLE_BUILDER *Builder);

/**
  Assembles the form-set GUID builders into a new gFormSetGuidTable (NULL
  when both are empty) and frees their buffers.

  @retval EFI_SUCCESS           Assembled.
  @retval EFI_OUT_OF_RESOURCES  No block; the previous table stays.
**/
EFI_STATUS FormTablesBuildGuidTable(VOID);

/**
  Assembles the variable builders into a new gVariableTable, resizing the
  variable cache's arrays first when the count changed.

  @retval EFI_SUCCESS           Assembled.
  @retval EFI_OUT_OF_RESOURCES  No block; the previous table stays.
**/
EFI_STATUS FormTablesBuildVariableTable(VOID);

/**
  Assembles page offsets, the main-page record and the page records into a
  new gPageArea / gPageTable, then resolves every control's REF target.

  @retval EFI_SUCCESS           Assembled.
  @retval EFI_OUT_OF_RESOURCES  No block; the previous table stays.
**/
EFI_STATUS FormTablesBuildPageArea(VOID);

/**
  Copies the run-time tables back into the builders before a re-parse.

  @retval EFI_SUCCESS           The builders hold the tables.
  @retval EFI_OUT_OF_RESOURCES  A builder block could not be allocated.
**/
EFI_STATUS FormTablesTakeApart(VOID);

/// Frees everything the parse built and points the tables back at the setup data's copies.
VOID FormTablesFree(VOID);

//
// ---- lookups --------------------------------------------------------------------
//

/**
  The first page (in page-table order) with a non-zero handle, FormId and a
  form-set record beginning with Guid.

  @retval EFI_SUCCESS            *PageIndex is its PageIndex field.
  @retval EFI_INVALID_PARAMETER  No tables, NULL arguments, or no match.
**/
EFI_STATUS PageFindByFormSetAndForm(const EFI_GUID *Guid, UINT16 FormId, UINT16 *PageIndex);

/**
  The first page (in page-table order) whose form-set record begins with Guid.

  @retval EFI_SUCCESS            *PageIndex is its PageIndex field.
  @retval EFI_INVALID_PARAMETER  No tables, NULL arguments, or no match.
**/
EFI_STATUS PageFindByFormSetGuid(const EFI_GUID *Guid, UINT16 *PageIndex);

/**
  The first variable whose HiiHandle is the control's and whose VarStoreId is VarStoreId.

  @retval EFI_SUCCESS            *VariableIndex set.
  @retval EFI_INVALID_PARAMETER  Control or VariableIndex is NULL.
  @retval EFI_NOT_FOUND          No match (also for an empty table); *VariableIndex untouched.
**/
EFI_STATUS VarTableFindByVarStoreId(UINT32 VarStoreId, const CONTROL_INFO *Control,
                                    UINT32 *VariableIndex);
