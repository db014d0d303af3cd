/** @file
  The NVAR store reader. Every position is handled as an offset from the
  image start and compared with the image's bounds before it is read.
**/
#include "engine/vars/Nvar.h"

#include "platform/ByteReader.h"
#include "platform/Memory.h"

#define NVAR_GUID_SIZE 16

/// Bytes from the image start to Record; the caller knows Record lies in the image.
static UINTN OffsetOf(const UINT8 *Record, const NVAR_STORE *Store) {
  return (UINTN)(Record - Store->Start);
}

/// Bytes of the image that hold records.
static UINTN RecordAreaEnd(const NVAR_STORE *Store) {
  return (UINTN)(Store->End - Store->Start);
}

/// TRUE when Record lies in the record area with room for a header.
static BOOLEAN HeaderFits(const UINT8 *Record, const NVAR_STORE *Store) {
  if (Store == nullptr || Store->Start == nullptr || Record == nullptr || Record < Store->Start ||
      Record >= Store->End) {
    return FALSE;
  }
  return RecordAreaEnd(Store) - OffsetOf(Record, Store) >= NVAR_HEADER_SIZE;
}

static UINT16 RecordSize(const UINT8 *Record) {
  return ByteLoadU16(Record + 4);
}

/// The 24-bit offset of the record's next version; the flags byte after it is still header.
static UINT32 RecordNext(const UINT8 *Record) {
  return ByteLoadU32(Record + 6) & 0xFFFFFF;
}

static UINT8 RecordFlags(const UINT8 *Record) {
  return Record[9];
}

/// Bytes of the record's extended header; 0 without one. The record is valid.
static UINTN ExtHeaderSize(const UINT8 *Record) {
  if ((RecordFlags(Record) & NVAR_FLAG_EXT_HEADER) == 0) {
    return 0;
  }
  return ByteLoadU16(Record + RecordSize(Record) - 2);
}

/// TRUE for a size a walk can step by: above the header, not erased, inside the record area.
static BOOLEAN SizeIsUsable(const UINT8 *Record, const NVAR_STORE *Store) {
  UINT16 Size = RecordSize(Record);
  return Size != 0xFFFF && Size > NVAR_HEADER_SIZE &&
         Size <= RecordAreaEnd(Store) - OffsetOf(Record, Store);
}

BOOLEAN NvarIsValid(const UINT8 *Record, const NVAR_STORE *Store) {
  if (!HeaderFits(Record, Store) || ByteLoadU32(Record) != NVAR_SIGNATURE ||
      RecordFlags(Record) == NVAR_FLAG_ERASED || !SizeIsUsable(Record, Store)) {
    return FALSE;
  }
  UINTN Size = RecordSize(Record);
  UINT32 Next = RecordNext(Record);
  if (Next != NVAR_NO_NEXT &&
      (Next < Size || Next >= RecordAreaEnd(Store) - OffsetOf(Record, Store))) {
    return FALSE;
  }
  UINT8 Flags = RecordFlags(Record);
  if ((Flags & NVAR_FLAG_EXT_HEADER) == 0) {
    return TRUE;
  }
  // The extended header's own size (flags byte + size word) must fit the record.
  UINTN ExtSize = ExtHeaderSize(Record);
  if (ExtSize < 3 || ExtSize > Size - NVAR_HEADER_SIZE) {
    return FALSE;
  }
  if ((Flags & NVAR_FLAG_VALID) == 0 || (Record[Size - ExtSize] & NVAR_EXT_FLAG_CHECKSUM) == 0) {
    return TRUE;
  }
  UINT8 Sum = (UINT8)(Flags + Record[4] + Record[5]);
  for (UINTN At = NVAR_HEADER_SIZE; At < Size; At++) {
    Sum = (UINT8)(Sum + Record[At]);
  }
  return Sum == 0;
}

/// A record the walks hand out: valid, marked valid, and the start of a variable.
static BOOLEAN IsVariableStart(const UINT8 *Record, const NVAR_STORE *Store) {
  return NvarIsValid(Record, Store) && (RecordFlags(Record) & NVAR_FLAG_VALID) != 0 &&
         (RecordFlags(Record) & NVAR_FLAG_DATA_ONLY) == 0;
}

/// TRUE for a record that claims to be one but fails the checks (not erased space).
static BOOLEAN IsDamaged(const UINT8 *Record, const NVAR_STORE *Store) {
  return HeaderFits(Record, Store) && ByteLoadU32(Record) == NVAR_SIGNATURE &&
         !NvarIsValid(Record, Store);
}

UINT8 *NvarNext(const UINT8 *Record, NVAR_STORE *Store) {
  const UINT8 *Current = Record;
  while (HeaderFits(Current, Store) && SizeIsUsable(Current, Store)) {
    Current += RecordSize(Current);
    if (!HeaderFits(Current, Store)) {
      return nullptr;
    }
    if (IsVariableStart(Current, Store)) {
      return const_cast<UINT8 *>(Current);
    }
  }
  return nullptr;
}

/// Damaged records from the first one to the end of the walk.
static UINTN CountDamaged(const NVAR_STORE *Store) {
  UINTN Count = 0;
  for (const UINT8 *Current = Store->FirstRecord; HeaderFits(Current, Store);
       Current += RecordSize(Current)) {
    if (IsDamaged(Current, Store)) {
      Count++;
    }
    if (!SizeIsUsable(Current, Store)) {
      break;
    }
  }
  return Count;
}

UINT8 *NvarFirstValid(NVAR_STORE *Store) {
  if (Store == nullptr || !HeaderFits(Store->FirstRecord, Store)) {
    return nullptr;
  }
  if (IsVariableStart(Store->FirstRecord, Store)) {
    return Store->FirstRecord;
  }
  return NvarNext(Store->FirstRecord, Store);
}

EFI_STATUS NvarStoreInit(NVAR_STORE *Store, UINTN HeaderOffset, UINTN Flags) {
  if (Store == nullptr || Store->Start == nullptr || HeaderOffset > Store->Size) {
    return EFI_INVALID_PARAMETER;
  }
  Store->LastGuidSlot =
      Store->Size >= NVAR_GUID_SIZE ? Store->Start + Store->Size - NVAR_GUID_SIZE : nullptr;
  Store->End = Store->Start + Store->Size;
  Store->FirstRecord = Store->Start + HeaderOffset;
  Store->SkippedRecords = 0;
  Store->Reserved[0] = 0;
  Store->Reserved[1] = 0;
  Store->HeaderOffset = HeaderOffset;
  Store->Flags = Flags;
  Store->SkippedRecords = CountDamaged(Store);
  UINT8 *First = NvarFirstValid(Store);
  if (First != nullptr) {
    Store->FirstRecord = First;
  } else if (!NvarIsValid(Store->FirstRecord, Store)) {
    Store->End = Store->FirstRecord;
  }
  return EFI_SUCCESS;
}

/// The GUID of a variable-start record (inline or by slot); NULL when its slot lies outside.
static const UINT8 *RecordGuid(const UINT8 *Record, const NVAR_STORE *Store) {
  if ((RecordFlags(Record) & NVAR_FLAG_GUID_INLINE) != 0) {
    return RecordSize(Record) >= NVAR_HEADER_SIZE + NVAR_GUID_SIZE ? Record + NVAR_HEADER_SIZE
                                                                   : nullptr;
  }
  UINTN Slot = Record[NVAR_HEADER_SIZE];
  if (Store->LastGuidSlot == nullptr ||
      (UINTN)(Store->LastGuidSlot - Store->Start) < Slot * NVAR_GUID_SIZE) {
    return nullptr;
  }
  return Store->LastGuidSlot - Slot * NVAR_GUID_SIZE;
}

/// Offset of the name in a variable-start record.
static UINTN NameOffset(const UINT8 *Record) {
  return NVAR_HEADER_SIZE +
         ((RecordFlags(Record) & NVAR_FLAG_GUID_INLINE) != 0 ? NVAR_GUID_SIZE : 1);
}

BOOLEAN NvarMatchName(const UINT8 *Record, const CHAR16 *Name, const EFI_GUID *Guid,
                      UINTN *NameLength, const NVAR_STORE *Store) {
  if (Name == nullptr || Guid == nullptr || !NvarIsValid(Record, Store) ||
      (RecordFlags(Record) & NVAR_FLAG_DATA_ONLY) != 0) {
    return FALSE;
  }
  const UINT8 *RecordGuidBytes = RecordGuid(Record, Store);
  if (RecordGuidBytes == nullptr) {
    return FALSE;
  }
  const UINT8 *Wanted = reinterpret_cast<const UINT8 *>(Guid);
  for (UINTN I = 0; I < NVAR_GUID_SIZE; I++) {
    if (RecordGuidBytes[I] != Wanted[I]) {
      return FALSE;
    }
  }
  BOOLEAN Ascii = (RecordFlags(Record) & NVAR_FLAG_ASCII_NAME) != 0;
  UINTN CharSize = Ascii ? 1 : 2;
  UINTN At = NameOffset(Record);
  UINTN Limit = RecordSize(Record) - ExtHeaderSize(Record);
  for (UINTN Index = 0;; Index++) {
    if (At + CharSize > Limit) {
      return FALSE; // the name runs past the record
    }
    CHAR16 Char = Ascii ? (CHAR16)Record[At] : (CHAR16)ByteLoadU16(Record + At);
    if (Char != Name[Index]) {
      return FALSE;
    }
    At += CharSize;
    if (Char == 0) {
      break;
    }
  }
  if (NameLength != nullptr) {
    *NameLength = At - NameOffset(Record);
  }
  return TRUE;
}

UINT8 *NvarFind(const CHAR16 *Name, const EFI_GUID *Guid, UINTN *NameLength, NVAR_STORE *Store) {
  if (Store == nullptr) {
    return nullptr;
  }
  for (UINT8 *Record = NvarFirstValid(Store); Record != nullptr; Record = NvarNext(Record, Store)) {
    if (NvarMatchName(Record, Name, Guid, NameLength, Store)) {
      return Record;
    }
  }
  return nullptr;
}

UINT8 *NvarFollowChain(const UINT8 *Record, UINTN NameLength, UINTN *DataSize,
                       const NVAR_STORE *Store) {
  if (DataSize == nullptr) {
    return nullptr;
  }
  *DataSize = 0;
  if (!NvarIsValid(Record, Store)) {
    return nullptr;
  }
  const UINT8 *Last = Record;
  // Each step goes forward by at least a record's size, so the walk ends.
  for (;;) {
    UINT32 Next = RecordNext(Last);
    if (Next == NVAR_NO_NEXT || !NvarIsValid(Last + Next, Store)) {
      break;
    }
    Last += Next;
  }
  UINTN Start = (RecordFlags(Last) & NVAR_FLAG_DATA_ONLY) != 0 ? NVAR_HEADER_SIZE
                                                               : NameOffset(Last) + NameLength;
  UINTN Limit = RecordSize(Last) - ExtHeaderSize(Last);
  if (Start > Limit) {
    return nullptr;
  }
  *DataSize = Limit - Start;
  return const_cast<UINT8 *>(Last) + Start;
}

EFI_STATUS NvarReadVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes,
                            UINTN *Size, VOID *Buffer, NVAR_STORE *Store) {
  (VOID) Attributes;
  if (Name == nullptr || Guid == nullptr || Size == nullptr || Store == nullptr ||
      (Buffer == nullptr && *Size != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN NameLength = 0;
  UINT8 *Record = NvarFind(Name, Guid, &NameLength, Store);
  if (Record == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN DataSize = 0;
  UINT8 *Data = NvarFollowChain(Record, NameLength, &DataSize, Store);
  if (Data == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (*Size < DataSize) {
    *Size = DataSize;
    return EFI_BUFFER_TOO_SMALL;
  }
  CopyMem(Buffer, Data, DataSize);
  *Size = DataSize;
  return EFI_SUCCESS;
}
