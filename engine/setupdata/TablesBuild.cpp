/** @file
  Building the engine tables: the growable builders a parse collects records
  in, their assembly into the run-time tables, taking those apart again for
  a re-parse, and freeing everything a parse built.

  Offset builders hold a table head: the u32 count, then the offsets; so the
  size of an offset list is the builder's used size.
**/
#include "engine/setupdata/Tables.h"

#include "engine/ifr/Ifr.h"
#include "engine/setupdata/SetupData.h"
#include "engine/SupportLib.h"
#include "engine/vars/VariableCache.h"
#include "platform/Memory.h"

// Routines of the areas that build on the tables.
VOID ShowUnrecoverableError(const CHAR16 *Message);
EFI_STATUS IfrResolveRefTarget(PAGE_INFO *Page, CONTROL_INFO *Control);

TABLE_BUILDER gFormSetGuidRecordBuilder;
TABLE_BUILDER gFormSetGuidOffsetBuilder;
TABLE_BUILDER gPageOffsetBuilder;
TABLE_BUILDER gMainPageBuilder;
TABLE_BUILDER gPageRecordBuilder;
TABLE_BUILDER gVariableOffsetBuilder;
TABLE_BUILDER gVariableRecordBuilder;

#define OFFSET_LIST_STEP 128
#define PAGE_OFFSET_LIST_FIRST 512
#define RECORD_STEP 256
#define PAGE_RECORD_STEP 4096
#define CONTROL_AREA_STEP 4096

static inline UINT32 AlignUp8(UINT32 Value) {
  return (Value + 7u) & ~7u;
}

/**
  Makes room for Size more bytes: a builder without a buffer gets one of its
  kept capacity (at least First bytes); a full one grows by Step (more when
  one addition needs more) once used + size reaches the capacity.
**/
static EFI_STATUS BuilderGrow(TABLE_BUILDER *Builder, UINT32 Size, UINT32 First, UINT32 Step);

static inline EFI_STATUS BuilderReserve(TABLE_BUILDER *Builder, UINT32 Size, UINT32 First,
                                        UINT32 Step) {
  // Nearly every append fits: that test stays in the caller.
  if (Builder->Buffer != nullptr && (UINT64)Builder->Used + Size < Builder->Capacity) {
    return EFI_SUCCESS;
  }
  return BuilderGrow(Builder, Size, First, Step);
}

/// BuilderReserve once the room is not there.
static EFI_STATUS BuilderGrow(TABLE_BUILDER *Builder, UINT32 Size, UINT32 First, UINT32 Step) {
  UINT64 Needed = (UINT64)Builder->Used + Size;
  if (Builder->Buffer == nullptr) {
    UINT64 Capacity = Builder->Capacity > First ? Builder->Capacity : First;
    while (Capacity <= Needed) {
      Capacity += Step;
    }
    if (Capacity > 0xFFFFFFFFull) {
      return EFI_OUT_OF_RESOURCES;
    }
    Builder->Buffer = static_cast<UINT8 *>(MemAllocZeroed((UINTN)Capacity));
    if (Builder->Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Builder->Capacity = (UINT32)Capacity;
    return EFI_SUCCESS;
  }
  if (Needed < Builder->Capacity) {
    return EFI_SUCCESS;
  }
  UINT64 Capacity = Builder->Capacity;
  while (Capacity <= Needed) {
    Capacity += Step;
  }
  if (Capacity > 0xFFFFFFFFull) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Grown =
      static_cast<UINT8 *>(PoolRealloc(Builder->Buffer, Builder->Capacity, (UINTN)Capacity));
  if (Grown == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Builder->Buffer = Grown;
  Builder->Capacity = (UINT32)Capacity;
  return EFI_SUCCESS;
}

UINT32 BuilderU32(const TABLE_BUILDER *Builder, UINT32 At) {
  UINT32 Value;
  CopyMem(&Value, Builder->Buffer + At, sizeof(Value));
  return Value;
}

VOID BuilderPutU32(TABLE_BUILDER *Builder, UINT32 At, UINT32 Value) {
  CopyMem(Builder->Buffer + At, &Value, sizeof(Value));
}

/// Entries of an offset builder; 0 before its first entry.
static UINT32 OffsetCount(const TABLE_BUILDER *Builder) {
  return Builder->Buffer == nullptr || Builder->Used < 4 ? 0 : BuilderU32(Builder, 0);
}

/**
  Makes room for one offset and one record of RecordSize bytes; both
  builders or neither change, so a failure leaves the parse as it was.
**/
static EFI_STATUS ReserveEntry(TABLE_BUILDER *Offsets, UINT32 OffsetFirst, TABLE_BUILDER *Records,
                               UINT32 RecordSize, UINT32 RecordFirst, UINT32 RecordStep) {
  BOOLEAN Fresh = Offsets->Buffer == nullptr;
  EFI_STATUS Status = BuilderReserve(Offsets, 4, OffsetFirst, OFFSET_LIST_STEP);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Fresh) {
    Offsets->Used = 4; // the count
  }
  return BuilderReserve(Records, RecordSize, RecordFirst, RecordStep);
}

/// Adds the record's offset (within its builder) as the next entry.
static VOID AddEntry(TABLE_BUILDER *Offsets, TABLE_BUILDER *Records, const VOID *Record,
                     UINT32 RecordSize) {
  BuilderPutU32(Offsets, Offsets->Used, Records->Used);
  Offsets->Used += 4;
  BuilderPutU32(Offsets, 0, BuilderU32(Offsets, 0) + 1);
  CopyMem(Records->Buffer + Records->Used, Record, RecordSize);
  Records->Used += RecordSize;
}

VOID BuilderFree(TABLE_BUILDER *Builder) {
  if (Builder == nullptr) {
    return;
  }
  FreeAndNull(&Builder->Buffer);
  Builder->Capacity = 0;
  Builder->Used = 0;
}

/// Ends a builder's buffer but keeps its capacity for the next parse.
static VOID BuilderRelease(TABLE_BUILDER *Builder) {
  FreeAndNull(&Builder->Buffer);
  Builder->Used = 0;
}

//
// ---- records ---------------------------------------------------------------------
//

/// A free record (handle 0) of exactly Size bytes between the area's start and its used end.
static BOOLEAN ControlAreaFindFree(UINT32 Size, UINT32 *Offset) {
  UINT32 Position = 0;
  while ((UINT64)Position + sizeof(CONTROL_INFO) <= gControlAreaUsed) {
    CONTROL_INFO *Control = reinterpret_cast<CONTROL_INFO *>(gControlArea + Position);
    UINTN RecordSize = ControlGetRecordSize(Control);
    if (Control->HiiHandle == 0 && RecordSize == Size) {
      *Offset = Position;
      return TRUE;
    }
    Position = AlignUp8((UINT32)(Position + RecordSize));
  }
  return FALSE;
}

/// The parse's used end of the area: until its first record the area is the setup data's.
static inline UINT32 ControlAreaUsedEnd(VOID) {
  return gControlAreaCapacity == 0 ? 0 : AlignUp8(gControlAreaUsed);
}

/**
  Makes the area hold End bytes: a parse's first growth starts its own area,
  later ones grow it in whole steps (more than one when End needs more).
**/
static EFI_STATUS ControlAreaGrowTo(UINT64 End) {
  if (gControlAreaCapacity != 0 && End < gControlAreaCapacity) {
    return EFI_SUCCESS;
  }
  UINT64 Capacity = gControlAreaCapacity + CONTROL_AREA_STEP;
  while (Capacity <= End) {
    Capacity += CONTROL_AREA_STEP;
  }
  if (Capacity > 0xFFFFFFFFull) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Nothing reads past the used end (the appends write every byte up to it,
  // padding included), so the block is not zeroed and only the records move.
  UINT8 *Area = static_cast<UINT8 *>(MemAlloc((UINTN)Capacity));
  if (Area == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (gControlAreaCapacity == 0) {
    gControlAreaUsed = 0;
  } else {
    CopyMem(Area, gControlArea, gControlAreaUsed);
    FreeAndNull(&gControlArea);
  }
  gControlArea = Area;
  gControlAreaCapacity = (UINT32)Capacity;
  return EFI_SUCCESS;
}

/// Zeroed room for Size bytes at the used end, whatever the mode (see ControlAreaReserve).
static EFI_STATUS ReserveAtUsedEnd(UINT32 Size, UINT8 **Record, UINT32 *Offset) {
  UINT32 Start = ControlAreaUsedEnd();
  if (gControlAreaCapacity == 0 || (UINT64)Start + Size >= gControlAreaCapacity) {
    EFI_STATUS Status = ControlAreaGrowTo((UINT64)Start + Size);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  *Record = ControlAreaZeroRoom(Start, Size);
  *Offset = Start;
  return EFI_SUCCESS;
}

EFI_STATUS ControlAreaAppend(const VOID *Record, UINT32 Size, UINT32 *Offset) {
  if (Record == nullptr || Offset == nullptr || Size < sizeof(CONTROL_INFO)) {
    return EFI_INVALID_PARAMETER;
  }
  if (gTableReuseMode && gControlAreaCapacity != 0 && ControlAreaFindFree(Size, Offset)) {
    CopyMem(gControlArea + *Offset, Record, Size);
    return EFI_SUCCESS;
  }
  UINT8 *Room = nullptr;
  EFI_STATUS Status = ReserveAtUsedEnd(Size, &Room, Offset);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CopyMem(Room, Record, Size);
  ControlAreaCommit(*Offset, Size);
  return EFI_SUCCESS;
}

EFI_STATUS ControlAreaReserve(UINT32 Size, UINT8 **Record, UINT32 *Offset) {
  if (Record == nullptr || Offset == nullptr || Size < sizeof(CONTROL_INFO)) {
    return EFI_INVALID_PARAMETER;
  }
  if (gTableReuseMode && gControlAreaCapacity != 0) {
    return EFI_UNSUPPORTED;
  }
  return ReserveAtUsedEnd(Size, Record, Offset);
}

EFI_STATUS ControlAreaPresize(UINT32 Size) {
  return Size == 0 ? EFI_SUCCESS : ControlAreaGrowTo((UINT64)ControlAreaUsedEnd() + Size);
}

EFI_STATUS FormSetGuidAdd(const FORM_SET_GUID_INFO *Record) {
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status =
      ReserveEntry(&gFormSetGuidOffsetBuilder, OFFSET_LIST_STEP, &gFormSetGuidRecordBuilder,
                   sizeof(*Record), RECORD_STEP, RECORD_STEP);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  AddEntry(&gFormSetGuidOffsetBuilder, &gFormSetGuidRecordBuilder, Record, sizeof(*Record));
  return EFI_SUCCESS;
}

EFI_STATUS FormSetGuidFindOrAdd(const EFI_GUID *Guid, UINT16 Class, UINT16 SubClass,
                                UINT16 *FormSetIndex) {
  if (Guid == nullptr || FormSetIndex == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FORM_SET_GUID_INFO Wanted;
  CopyMem(&Wanted.Guid, Guid, sizeof(Wanted.Guid));
  Wanted.Class = Class;
  Wanted.SubClass = SubClass;
  UINT32 Count = OffsetCount(&gFormSetGuidOffsetBuilder);
  for (UINT32 Index = 0; Index < Count; Index++) {
    UINT32 At = BuilderU32(&gFormSetGuidOffsetBuilder, 4 + 4 * Index);
    if (CompareBuffers(gFormSetGuidRecordBuilder.Buffer + At, &Wanted, sizeof(Wanted)) == 0) {
      *FormSetIndex = (UINT16)Index;
      return EFI_SUCCESS;
    }
  }
  EFI_STATUS Status = FormSetGuidAdd(&Wanted);
  if (!EFI_ERROR(Status)) {
    *FormSetIndex = (UINT16)Count;
  }
  return Status;
}

/// Room for Entries more page offsets; a new list starts with slot 0, the main page's.
static EFI_STATUS PageOffsetsReserve(UINT32 Entries) {
  BOOLEAN Fresh = gPageOffsetBuilder.Buffer == nullptr;
  EFI_STATUS Status = BuilderReserve(&gPageOffsetBuilder, 4 * Entries + (Fresh ? 8 : 0),
                                     PAGE_OFFSET_LIST_FIRST, OFFSET_LIST_STEP);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Fresh) {
    // The assembly fills slot 0 in.
    BuilderPutU32(&gPageOffsetBuilder, 0, 1);
    gPageOffsetBuilder.Used = 8;
  }
  return EFI_SUCCESS;
}

EFI_STATUS PageRecordAppend(const VOID *Record, UINT32 Size) {
  if (Record == nullptr || Size < sizeof(PAGE_INFO)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = PageOffsetsReserve(1);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 Step = Size > PAGE_RECORD_STEP ? (Size & ~(PAGE_RECORD_STEP - 1)) + PAGE_RECORD_STEP
                                        : PAGE_RECORD_STEP;
  Status = BuilderReserve(&gPageRecordBuilder, Size, Step, Step);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  AddEntry(&gPageOffsetBuilder, &gPageRecordBuilder, Record, Size);
  return EFI_SUCCESS;
}

EFI_STATUS PageRecordPresize(UINT32 Pages, UINT32 Size) {
  if (Pages == 0 || Size == 0) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = PageOffsetsReserve(Pages);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return BuilderReserve(&gPageRecordBuilder, Size, PAGE_RECORD_STEP, PAGE_RECORD_STEP);
}

EFI_STATUS VarTableAddEntry(const VARIABLE_INFO *Record) {
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status =
      ReserveEntry(&gVariableOffsetBuilder, OFFSET_LIST_STEP, &gVariableRecordBuilder,
                   sizeof(*Record), RECORD_STEP, RECORD_STEP);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  AddEntry(&gVariableOffsetBuilder, &gVariableRecordBuilder, Record, sizeof(*Record));
  gLastVariableIndex = OffsetCount(&gVariableOffsetBuilder) - 1;
  if (OffsetCount(&gVariableOffsetBuilder) > VARIABLE_TABLE_MAX_ENTRIES) {
    ShowUnrecoverableError(u"Reached HLX Maximum supported variables");
  }
  return EFI_SUCCESS;
}

EFI_STATUS BuilderAppend(TABLE_BUILDER *Builder, const VOID *Data, UINT32 Size) {
  if (Builder == nullptr || Data == nullptr || Size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Builder->Buffer == nullptr) {
    if (Size < sizeof(PAGE_INFO)) {
      return EFI_INVALID_PARAMETER;
    }
    Builder->Buffer = static_cast<UINT8 *>(MemAlloc(Size));
    if (Builder->Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem(Builder->Buffer, Data, Size);
    Builder->Capacity = Size;
    PAGE_INFO *Head = reinterpret_cast<PAGE_INFO *>(Builder->Buffer);
    Builder->Used = Head->ControlCount == 0 ? (UINT32)sizeof(PAGE_INFO) : Size;
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = BuilderReserve(Builder, Size, 0, OFFSET_LIST_STEP);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A page's appends are nearly all one control offset: a single move.
  CopySmallMem(Builder->Buffer + Builder->Used, Data, Size);
  Builder->Used += Size;
  reinterpret_cast<PAGE_INFO *>(Builder->Buffer)->ControlCount++;
  return EFI_SUCCESS;
}

EFI_STATUS BuilderPresize(TABLE_BUILDER *Builder, UINT32 Size) {
  if (Builder == nullptr || Builder->Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Size == 0 ? EFI_SUCCESS : BuilderReserve(Builder, Size, 0, OFFSET_LIST_STEP);
}

//
// ---- assembly ------------------------------------------------------------------
//

/**
  One zeroed block holding an offset builder's list followed by the parts
  given, each offset shifted by Shift so that it counts from the block start.
  With a FirstOffset, entry 0 becomes that value instead (the main page,
  which has no offset of its own in the builders).
**/
static UINT8 *AssembleTable(const TABLE_BUILDER *Offsets, const TABLE_BUILDER *Parts[],
                            UINTN PartCount, UINT32 Shift, const UINT32 *FirstOffset) {
  UINT64 Size = Offsets->Used;
  for (UINTN Part = 0; Part < PartCount; Part++) {
    Size += Parts[Part]->Used;
  }
  if (Size > 0xFFFFFFFFull) {
    return nullptr;
  }
  // Every byte of the block is copied in below, so it is not zeroed first.
  UINT8 *Block = static_cast<UINT8 *>(MemAlloc((UINTN)Size));
  if (Block == nullptr) {
    return nullptr;
  }
  CopyMem(Block, Offsets->Buffer, Offsets->Used);
  UINT32 At = Offsets->Used;
  for (UINTN Part = 0; Part < PartCount; Part++) {
    if (Parts[Part]->Used != 0) {
      CopyMem(Block + At, Parts[Part]->Buffer, Parts[Part]->Used);
    }
    At += Parts[Part]->Used;
  }
  UINT32 Count = OffsetCount(Offsets);
  for (UINT32 Index = 0; Index < Count; Index++) {
    UINT32 Offset;
    CopyMem(&Offset, Block + 4 + 4 * Index, sizeof(Offset));
    Offset = Index == 0 && FirstOffset != nullptr ? *FirstOffset : Offset + Shift;
    CopyMem(Block + 4 + 4 * Index, &Offset, sizeof(Offset));
  }
  return Block;
}

EFI_STATUS FormTablesBuildGuidTable(VOID) {
  if (OffsetCount(&gFormSetGuidOffsetBuilder) == 0 && gFormSetGuidRecordBuilder.Used == 0) {
    BuilderRelease(&gFormSetGuidOffsetBuilder);
    BuilderRelease(&gFormSetGuidRecordBuilder);
    gFormSetGuidTable = nullptr;
    gFormSetGuidFirst = nullptr;
    return EFI_SUCCESS;
  }
  const TABLE_BUILDER *Parts[] = {&gFormSetGuidRecordBuilder};
  UINT32 Shift = gFormSetGuidOffsetBuilder.Used;
  UINT8 *Block = AssembleTable(&gFormSetGuidOffsetBuilder, Parts, 1, Shift, nullptr);
  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  gFormSetGuidTable = reinterpret_cast<FORM_SET_GUID_TABLE *>(Block);
  gFormSetGuidFirst = reinterpret_cast<FORM_SET_GUID_INFO *>(Block + Shift);
  BuilderRelease(&gFormSetGuidOffsetBuilder);
  BuilderRelease(&gFormSetGuidRecordBuilder);
  return EFI_SUCCESS;
}

EFI_STATUS FormTablesBuildVariableTable(VOID) {
  if (gVariableOffsetBuilder.Buffer == nullptr) {
    // Nothing added: an empty table (a count of 0).
    EFI_STATUS Status =
        BuilderReserve(&gVariableOffsetBuilder, 4, OFFSET_LIST_STEP, OFFSET_LIST_STEP);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    gVariableOffsetBuilder.Used = 4;
  }
  // The cache arrays are indexed by variable index: they follow the count.
  UINT32 Count = OffsetCount(&gVariableOffsetBuilder);
  if (Count != VarTableGetCount()) {
    EFI_STATUS Status = VarCacheResizeArrays(Count);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  const TABLE_BUILDER *Parts[] = {&gVariableRecordBuilder};
  UINT32 Shift = gVariableOffsetBuilder.Used;
  UINT8 *Block = AssembleTable(&gVariableOffsetBuilder, Parts, 1, Shift, nullptr);
  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  gVariableTable = reinterpret_cast<VARIABLE_TABLE *>(Block);
  BuilderRelease(&gVariableOffsetBuilder);
  BuilderRelease(&gVariableRecordBuilder);
  return EFI_SUCCESS;
}

EFI_STATUS FormTablesBuildPageArea(VOID) {
  if (gPageOffsetBuilder.Buffer == nullptr) {
    EFI_STATUS Status = PageOffsetsReserve(0);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (gMainPageBuilder.Used == 0) {
    // Page 0 always has a record: without a main page, an empty slot (handle 0).
    EFI_STATUS Status = BuilderReserve(&gMainPageBuilder, sizeof(PAGE_INFO), sizeof(PAGE_INFO) + 1,
                                       OFFSET_LIST_STEP);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    ZeroMem(gMainPageBuilder.Buffer, sizeof(PAGE_INFO));
    gMainPageBuilder.Used = sizeof(PAGE_INFO);
  }
  const TABLE_BUILDER *Parts[] = {&gMainPageBuilder, &gPageRecordBuilder};
  UINT32 ListSize = gPageOffsetBuilder.Used;
  UINT8 *Block =
      AssembleTable(&gPageOffsetBuilder, Parts, 2, ListSize + gMainPageBuilder.Used, &ListSize);
  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  gPageArea = Block;
  gPageTable = reinterpret_cast<PAGE_TABLE *>(Block);
  BuilderRelease(&gPageOffsetBuilder);
  BuilderRelease(&gMainPageBuilder);
  BuilderRelease(&gPageRecordBuilder);
  UINT32 Pages = PageTableGetCount();
  for (UINT32 Index = 0; Index < Pages && gControlArea != nullptr; Index++) {
    PAGE_INFO *Page = PageTableGetRecord(Index);
    const UINT32 *Offsets = Page == nullptr ? nullptr : PageGetControlOffsets(Page);
    for (UINT32 Position = 0; Offsets != nullptr && Position < Page->ControlCount; Position++) {
      // Only REF controls (of REF opcodes) have a target; the rest need no look-up.
      UINT32 Offset;
      CopyMem(&Offset, Offsets + Position, sizeof(Offset));
      CONTROL_INFO *Control = reinterpret_cast<CONTROL_INFO *>(gControlArea + Offset);
      if (Control->ControlType == CONTROL_TYPE_REF) {
        IfrResolveRefTarget(Page, Control);
      }
    }
  }
  return EFI_SUCCESS;
}

//
// ---- taking apart and freeing -------------------------------------------------
//

/// A fresh builder block of its kept capacity, at least Size bytes.
static EFI_STATUS BuilderRefill(TABLE_BUILDER *Builder, UINT32 Size) {
  FreeAndNull(&Builder->Buffer);
  Builder->Used = 0;
  if (Builder->Capacity < Size + 1) {
    Builder->Capacity = Size + 1;
  }
  Builder->Buffer = static_cast<UINT8 *>(MemAllocZeroed(Builder->Capacity));
  return Builder->Buffer == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

/**
  Refills an offset builder and its record builder from a table whose
  offsets count from Base; records of Records(k) bytes are laid back to back.
  Entries below Skip go to no record builder (the main page).
**/
static EFI_STATUS TakeApartTable(const SETUP_TABLE_HEAD *Table, const UINT8 *Base,
                                 TABLE_BUILDER *Offsets, TABLE_BUILDER *Records,
                                 UINT32 (*RecordSize)(const UINT8 *Record)) {
  UINT32 Count = Table == nullptr ? 0 : Table->Count;
  UINT32 Bytes = 0;
  for (UINT32 Index = 0; Index < Count; Index++) {
    UINT32 Offset;
    CopyMem(&Offset, reinterpret_cast<const UINT8 *>(Table + 1) + 4 * Index, sizeof(Offset));
    Bytes += RecordSize(Base + Offset);
  }
  if (EFI_ERROR(BuilderRefill(Offsets, 4 + 4 * Count)) ||
      EFI_ERROR(BuilderRefill(Records, Bytes))) {
    return EFI_OUT_OF_RESOURCES;
  }
  BuilderPutU32(Offsets, 0, 0);
  Offsets->Used = 4;
  for (UINT32 Index = 0; Index < Count; Index++) {
    UINT32 Offset;
    CopyMem(&Offset, reinterpret_cast<const UINT8 *>(Table + 1) + 4 * Index, sizeof(Offset));
    AddEntry(Offsets, Records, Base + Offset, RecordSize(Base + Offset));
  }
  return EFI_SUCCESS;
}

static UINT32 FormSetGuidRecordSize(const UINT8 *) {
  return sizeof(FORM_SET_GUID_INFO);
}

static UINT32 VariableRecordSize(const UINT8 *) {
  return sizeof(VARIABLE_INFO);
}

static UINT32 PageRecordSize(const UINT8 *Record) {
  return (UINT32)sizeof(PAGE_INFO) + 4 * reinterpret_cast<const PAGE_INFO *>(Record)->ControlCount;
}

EFI_STATUS FormTablesTakeApart(VOID) {
  EFI_STATUS Status =
      TakeApartTable(gFormSetGuidTable, reinterpret_cast<UINT8 *>(gFormSetGuidTable),
                     &gFormSetGuidOffsetBuilder, &gFormSetGuidRecordBuilder, FormSetGuidRecordSize);
  if (!EFI_ERROR(Status)) {
    Status = TakeApartTable(gVariableTable, reinterpret_cast<UINT8 *>(gVariableTable),
                            &gVariableOffsetBuilder, &gVariableRecordBuilder, VariableRecordSize);
  }
  if (!EFI_ERROR(Status)) {
    Status = TakeApartTable(PageTableGetCount() == 0 ? nullptr : gPageTable, gPageArea,
                            &gPageOffsetBuilder, &gPageRecordBuilder, PageRecordSize);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Page 0 is the main page: it moves to its own builder and its slot stays.
  if (OffsetCount(&gPageOffsetBuilder) == 0) {
    BuilderPutU32(&gPageOffsetBuilder, 0, 1);
    BuilderPutU32(&gPageOffsetBuilder, 4, 0);
    gPageOffsetBuilder.Used = 8;
    return BuilderRefill(&gMainPageBuilder, 0);
  }
  UINT32 MainSize = PageRecordSize(gPageRecordBuilder.Buffer);
  Status = BuilderRefill(&gMainPageBuilder, MainSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CopyMem(gMainPageBuilder.Buffer, gPageRecordBuilder.Buffer, MainSize);
  gMainPageBuilder.Used = MainSize;
  gPageRecordBuilder.Used -= MainSize;
  CopyMem(gPageRecordBuilder.Buffer, gPageRecordBuilder.Buffer + MainSize, gPageRecordBuilder.Used);
  UINT32 Count = OffsetCount(&gPageOffsetBuilder);
  for (UINT32 Index = 1; Index < Count; Index++) {
    UINT32 At = 4 + 4 * Index;
    BuilderPutU32(&gPageOffsetBuilder, At, BuilderU32(&gPageOffsetBuilder, At) - MainSize);
  }
  BuilderPutU32(&gPageOffsetBuilder, 4, 0);
  return EFI_SUCCESS;
}

/// Frees a table the parse built; the setup data's copy is never freed.
template <typename T> static VOID FreeBuiltTable(T **Table, const VOID *SetupCopy) {
  if (*Table != nullptr && *Table != SetupCopy) {
    FreeAndNull(Table);
  }
  *Table = nullptr;
}

VOID FormTablesFree(VOID) {
  FreeAndNull(&gFormSetHandles);
  for (UINTN Row = 0; gFormSetTable != nullptr && Row < gFormSetCount; Row++) {
    FreeAndNull(&gFormSetTable[Row].FormsPackage);
  }
  FreeAndNull(&gFormSetTable);
  gFormSetCount = 0;
  if (gControlAreaCapacity != 0) {
    FreeAndNull(&gControlArea);
  }
  gControlAreaUsed = 0;
  gControlAreaCapacity = 0;
  if (gPageArea != gSetupData) {
    FreeAndNull(&gPageArea);
  }
  gPageArea = nullptr;
  FreeBuiltTable(&gVariableTable, gSetupVariableTable);
  FreeBuiltTable(&gFormSetGuidTable, gSetupFormSetGuidTable);
  VarStoreMapFree();
  TABLE_BUILDER *Builders[] = {&gFormSetGuidRecordBuilder, &gFormSetGuidOffsetBuilder,
                               &gPageOffsetBuilder,        &gMainPageBuilder,
                               &gPageRecordBuilder,        &gVariableOffsetBuilder,
                               &gVariableRecordBuilder};
  for (TABLE_BUILDER *Builder : Builders) {
    BuilderFree(Builder);
  }
  gVariableTable = gSetupVariableTable;
  gFormSetGuidTable = gSetupFormSetGuidTable;
  gFormSetGuidFirst = gSetupFormSetGuidFirst;
  gPageTable = gSetupPageTable;
  gControlArea = gSetupControlArea;
}
