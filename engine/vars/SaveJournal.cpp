/** @file
  The save journal's records, its variable image and its recovery at start.

  The image is read through offsets checked against its size before every
  read; a journal is decoded into temporary records and handed over only
  when all of it passed, so a damaged one never writes a single variable.
  Record data may hold the password hashes of the settings variable, so
  every buffer is wiped before it is freed.
**/
#include "engine/vars/SaveJournal.h"

#include "engine/SupportLib.h"
#include "platform/ByteReader.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/StatusCode.h"

namespace {

// Stores the low byte first, one byte at a time, so the target needs no alignment: 0x1234 becomes
// 34 12. Names of any length and data of any size leave later records at odd offsets.
VOID PutU16(UINT8 *At, UINT16 Value) {
  At[0] = (UINT8)Value;
  At[1] = (UINT8)(Value >> 8);
}

// Low half first, which makes the four bytes little-endian as a whole, the order in which the
// decoding reads them back.
VOID PutU32(UINT8 *At, UINT32 Value) {
  PutU16(At, (UINT16)Value);
  PutU16(At + 2, (UINT16)(Value >> 16));
}

// Size must be the buffer's full length, since only that many bytes are wiped. A null buffer skips
// the wipe, so error paths may call this without a check.
VOID WipeAndFree(VOID **Buffer, UINTN Size) {
  if (*Buffer != nullptr) {
    SecureZeroMem(*Buffer, Size);
  }
  FreeAndNull(Buffer);
}

/// CRC-32 of everything after the checksum field.
BOOLEAN ImageCrc(const UINT8 *Image, UINTN Size, UINT32 *Crc) {
  // The first 8 bytes are the signature and the checksum itself. Size must be at least 8, or the
  // subtraction wraps; HeaderIsValid makes sure of that by asking ByteReaderOk first.
  return gBS != nullptr &&
         !EFI_ERROR(gBS->CalculateCrc32(const_cast<UINT8 *>(Image) + 8, Size - 8, Crc));
}

/// Bytes a record takes in the image.
UINTN RecordBytes(const SAVE_JOURNAL_RECORD *Record) {
  // Must match what SaveJournalEncode advances per record, because the image is allocated from
  // this sum. The name counts with its terminator: BootOrder with 6 data bytes takes 10 * 2 + 6 =
  // 26 bytes beyond the record header.
  return SAVE_JOURNAL_RECORD_HEADER_SIZE + (WideStrLen(Record->Name) + 1) * sizeof(CHAR16) +
         Record->Size;
}

/// A name the journal may carry: printable ASCII, terminated exactly at its end.
BOOLEAN NameIsWellFormed(const UINT8 *Name, UINTN Chars) {
  // Chars includes the terminator, so 2 is the shortest name, one character long. The range is
  // tested before the load, as a count of 0 would index in front of the name. The upper bound also
  // keeps the name within the fixed array SaveJournalDecode copies it into.
  if (Chars < 2 || Chars > SAVE_JOURNAL_MAX_NAME || ByteLoadU16(Name + (Chars - 1) * 2) != 0) {
    return FALSE;
  }
  // The terminator is left out of the loop. A zero found earlier is below 0x20 and fails, so the
  // string length always agrees with the stored count.
  for (UINTN At = 0; At + 1 < Chars; At++) {
    UINT16 C = ByteLoadU16(Name + At * 2);
    if (C < 0x20 || C > 0x7E) {
      return FALSE;
    }
  }
  return TRUE;
}

// The whole value is compared, not single bits: one additional attribute bit is enough to have the
// record refused.
BOOLEAN AttributesAreSaveAttributes(UINT32 Attributes) {
  const UINT32 NvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  return Attributes == SAVE_JOURNAL_ROUTED || Attributes == NvBs ||
         Attributes == (NvBs | EFI_VARIABLE_RUNTIME_ACCESS);
}

/// Checks the header; Reader stands at the records' bytes after it.
BOOLEAN HeaderIsValid(BYTE_READER *Reader, UINT16 *Count) {
  UINT32 Signature = ByteReaderU32(Reader);
  UINT32 Stored = ByteReaderU32(Reader);
  UINT16 Version = ByteReaderU16(Reader);
  *Count = ByteReaderU16(Reader);
  UINT32 Size = ByteReaderU32(Reader);
  UINT32 Reserved = ByteReaderU32(Reader);
  UINT32 Crc = 0;
  // The order of the tests matters. The reads above are only trusted once ByteReaderOk holds, and
  // only then is the image long enough for the checksum. The stored size must equal the variable's
  // size exactly, and a count of zero is refused because the encoding never produces one.
  return ByteReaderOk(Reader) && Signature == SAVE_JOURNAL_SIGNATURE &&
         ImageCrc(Reader->Data, Reader->Size, &Crc) && Crc == Stored &&
         Version == SAVE_JOURNAL_VERSION && Size == Reader->Size && Reserved == 0 && *Count != 0 &&
         *Count <= SAVE_JOURNAL_MAX_RECORDS;
}

VOID Report(EFI_STATUS_CODE_VALUE Value) {
  SendStatusCode(EFI_ERROR_CODE | EFI_ERROR_MINOR, Value);
}

} // namespace

// Appends a deep copy of the name and data, so the caller keeps its own buffers. The new record is
// not marked as journaled; the caller sets that flag through Added, and without it the encoding
// and the applying both pass the record over. A size of 0 is valid and stands for a deletion.
// Count changes only after every allocation succeeded, so a failure adds no record.
EFI_STATUS SaveJournalAdd(SAVE_JOURNAL *Journal, const CHAR16 *Name, const EFI_GUID *Guid,
                          UINT32 Attributes, UINTN Size, const VOID *Data,
                          SAVE_JOURNAL_RECORD **Added) {
  if (Journal == nullptr || Name == nullptr || Guid == nullptr || (Data == nullptr && Size != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Journal->Count == Journal->Capacity) {
    if (Journal->Capacity >= SAVE_JOURNAL_MAX_RECORDS) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINTN Grown = Journal->Capacity + 16;
    // Growing may move the array, so a pointer handed out through Added by an earlier call must
    // not be used after another record is added.
    VOID *Records = PoolRealloc(Journal->Records, Journal->Capacity * sizeof(SAVE_JOURNAL_RECORD),
                                Grown * sizeof(SAVE_JOURNAL_RECORD));
    if (Records == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Journal->Records = static_cast<SAVE_JOURNAL_RECORD *>(Records);
    Journal->Capacity = Grown;
  }
  UINTN NameBytes = (WideStrLen(Name) + 1) * sizeof(CHAR16);
  SAVE_JOURNAL_RECORD Record = {};
  Record.Name = static_cast<CHAR16 *>(MemAlloc(NameBytes));
  Record.Data = Size != 0 ? static_cast<UINT8 *>(MemAlloc(Size)) : nullptr;
  if (Record.Name == nullptr || (Size != 0 && Record.Data == nullptr)) {
    // Either allocation may have succeeded alone, so both are released. Nothing has been copied
    // into them yet, hence no wipe.
    FreeAndNull(&Record.Name);
    FreeAndNull(&Record.Data);
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Record.Name, Name, NameBytes);
  if (Size != 0) {
    CopyMem(Record.Data, Data, Size);
  }
  Record.Guid = *Guid;
  Record.Attributes = Attributes;
  Record.Size = Size;
  Record.VariableIndex = SAVE_NO_VARIABLE_INDEX;
  Journal->Records[Journal->Count] = Record;
  if (Added != nullptr) {
    *Added = &Journal->Records[Journal->Count];
  }
  Journal->Count++;
  return EFI_SUCCESS;
}

// Frees the records' names and data, then the array, and leaves an empty journal that can be
// filled again. The data is wiped, the names are not.
VOID SaveJournalFree(SAVE_JOURNAL *Journal) {
  if (Journal == nullptr) {
    return;
  }
  for (UINTN Index = 0; Index < Journal->Count; Index++) {
    FreeAndNull(&Journal->Records[Index].Name);
    WipeAndFree(reinterpret_cast<VOID **>(&Journal->Records[Index].Data),
                Journal->Records[Index].Size);
  }
  FreeAndNull(&Journal->Records);
  Journal->Count = 0;
  Journal->Capacity = 0;
}

// Works in two passes over the journaled records: the first adds up size and count, the second
// writes into a buffer of exactly that size. Both must skip the same records. On success the
// caller owns the image, and wipes and frees it; on failure the outputs stay untouched.
EFI_STATUS SaveJournalEncode(const SAVE_JOURNAL *Journal, UINT8 **Image, UINTN *Size) {
  UINT64 Total = SAVE_JOURNAL_HEADER_SIZE;
  UINT16 Count = 0;
  for (UINTN Index = 0; Journal != nullptr && Index < Journal->Count; Index++) {
    if (Journal->Records[Index].Journaled) {
      Total += RecordBytes(&Journal->Records[Index]);
      Count++;
    }
  }
  if (Count == 0) {
    return EFI_NOT_FOUND;
  }
  // The header holds the total in 32 bits. Passing this test also proves that each record's size
  // fits its own 32-bit field, so the casts below lose nothing.
  if (Total > 0xFFFFFFFFull) {
    return EFI_BAD_BUFFER_SIZE;
  }
  // The zeroed buffer supplies the header's reserved field, which is never written here but must
  // read as 0 in HeaderIsValid.
  UINT8 *Out = static_cast<UINT8 *>(MemAllocZeroed((UINTN)Total));
  if (Out == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  PutU32(Out, SAVE_JOURNAL_SIGNATURE);
  PutU16(Out + 8, SAVE_JOURNAL_VERSION);
  PutU16(Out + 10, Count);
  PutU32(Out + 12, (UINT32)Total);
  UINTN At = SAVE_JOURNAL_HEADER_SIZE;
  for (UINTN Index = 0; Index < Journal->Count; Index++) {
    const SAVE_JOURNAL_RECORD *Record = &Journal->Records[Index];
    if (!Record->Journaled) {
      continue;
    }
    UINTN Chars = WideStrLen(Record->Name) + 1;
    CopyMem(Out + At, &Record->Guid, sizeof(EFI_GUID));
    PutU32(Out + At + 16, Record->Attributes);
    PutU32(Out + At + 20, (UINT32)Record->Size);
    PutU16(Out + At + 24, (UINT16)Chars);
    At += SAVE_JOURNAL_RECORD_HEADER_SIZE;
    for (UINTN C = 0; C < Chars; C++) {
      PutU16(Out + At + C * 2, Record->Name[C]);
    }
    // The decoding's own checks on the very bytes it will read: a journal the
    // next start would refuse is never written.
    if (!NameIsWellFormed(Out + At, Chars) || !AttributesAreSaveAttributes(Record->Attributes)) {
      WipeAndFree(reinterpret_cast<VOID **>(&Out), (UINTN)Total);
      return EFI_INVALID_PARAMETER;
    }
    At += Chars * 2;
    if (Record->Size != 0) {
      CopyMem(Out + At, Record->Data, Record->Size);
    }
    At += Record->Size;
  }
  UINT32 Crc = 0;
  if (!ImageCrc(Out, (UINTN)Total, &Crc)) {
    WipeAndFree(reinterpret_cast<VOID **>(&Out), (UINTN)Total);
    return EFI_NOT_READY;
  }
  // Comes last because the checksum covers every byte from offset 8 on, records included. The
  // field itself lies at offset 4, outside that range, so storing it does not change the result.
  PutU32(Out + 4, Crc);
  *Image = Out;
  *Size = (UINTN)Total;
  return EFI_SUCCESS;
}

// Journal is written only on success and is overwritten without being freed, so the caller passes
// an empty one. The records own copies of their data, and the image can be freed right afterwards.
EFI_STATUS SaveJournalDecode(const UINT8 *Image, UINTN Size, SAVE_JOURNAL_NAME_CHECK NameCheck,
                             SAVE_JOURNAL *Journal) {
  if (Image == nullptr || Journal == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT16 Count = 0;
  BYTE_READER Reader = ByteReaderInit(Image, Size);
  if (!HeaderIsValid(&Reader, &Count)) {
    return EFI_VOLUME_CORRUPTED;
  }
  SAVE_JOURNAL Parsed = {};
  EFI_STATUS Status = EFI_SUCCESS;
  CHAR16 Name[SAVE_JOURNAL_MAX_NAME];
  for (UINT16 Index = 0; Index < Count && Status == EFI_SUCCESS; Index++) {
    EFI_GUID Guid;
    ByteReaderGuid(&Reader, &Guid);
    UINT32 Attributes = ByteReaderU32(&Reader);
    UINT32 DataSize = ByteReaderU32(&Reader);
    UINTN Chars = ByteReaderU16(&Reader);
    // Both pointers refer into the image, and neither may be followed before ByteReaderOk confirms
    // that the name and data lie inside it.
    const UINT8 *NameBytes = ByteReaderBytes(&Reader, Chars * 2);
    const UINT8 *Data = ByteReaderBytes(&Reader, DataSize);
    if (!ByteReaderOk(&Reader) || !NameIsWellFormed(NameBytes, Chars) ||
        !AttributesAreSaveAttributes(Attributes)) {
      Status = EFI_VOLUME_CORRUPTED;
      break;
    }
    for (UINTN C = 0; C < Chars; C++) {
      Name[C] = ByteLoadU16(NameBytes + C * 2);
    }
    // The format checks are done at this point; the caller's check decides whether this variable
    // may be written at all. One refusal discards the records already parsed too.
    if (NameCheck != nullptr && !NameCheck(Name, &Guid, Attributes, DataSize)) {
      Status = EFI_VOLUME_CORRUPTED;
      break;
    }
    SAVE_JOURNAL_RECORD *Record = nullptr;
    Status = SaveJournalAdd(&Parsed, Name, &Guid, Attributes, DataSize, Data, &Record);
    if (Status == EFI_SUCCESS) {
      // Needed because adding leaves the flag clear, and ApplyRecords would otherwise skip the
      // record.
      Record->Journaled = TRUE;
    }
  }
  if (Status == EFI_SUCCESS && !ByteReaderAtEnd(&Reader)) {
    Status = EFI_VOLUME_CORRUPTED; // bytes the count does not account for
  }
  if (Status != EFI_SUCCESS) {
    SaveJournalFree(&Parsed);
    return Status;
  }
  *Journal = Parsed;
  return EFI_SUCCESS;
}

EFI_STATUS SaveJournalStore(const SAVE_JOURNAL *Journal) {
  UINT8 *Image = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = SaveJournalEncode(Journal, &Image, &Size);
  // No journaled record means there is nothing to protect, which is success; the variable is not
  // touched in that case.
  if (Status == EFI_NOT_FOUND) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gRT->SetVariable(const_cast<CHAR16 *>(SAVE_JOURNAL_NAME), &gOrnSaveJournalGuid,
                            SAVE_JOURNAL_ATTRIBUTES, Size, Image);
  WipeAndFree(reinterpret_cast<VOID **>(&Image), Size);
  return Status;
}

// Setting a size of 0 deletes the variable. One that is already gone counts as deleted, so
// repeating the call does no harm.
EFI_STATUS SaveJournalDelete(VOID) {
  EFI_STATUS Status = gRT->SetVariable(const_cast<CHAR16 *>(SAVE_JOURNAL_NAME),
                                       &gOrnSaveJournalGuid, SAVE_JOURNAL_ATTRIBUTES, 0, nullptr);
  return Status == EFI_NOT_FOUND ? EFI_SUCCESS : Status;
}

namespace {

EFI_STATUS SetVariableRecord(const SAVE_JOURNAL_RECORD *Record) {
  EFI_STATUS Status = gRT->SetVariable(Record->Name, const_cast<EFI_GUID *>(&Record->Guid),
                                       Record->Attributes, Record->Size, Record->Data);
  // A deletion that happened before the reset.
  return Status == EFI_NOT_FOUND && Record->Size == 0 ? EFI_SUCCESS : Status;
}

/**
  Applies every still-journaled record once; those Apply leaves for later stay
  journaled. Then the journal variable holds exactly those, or is deleted.
**/
EFI_STATUS ApplyRecords(SAVE_JOURNAL *Journal, SAVE_JOURNAL_APPLY Apply, BOOLEAN *AnyLeft) {
  EFI_STATUS First = EFI_SUCCESS;
  BOOLEAN AnyTaken = FALSE;
  *AnyLeft = FALSE;
  for (UINTN Index = 0; Index < Journal->Count; Index++) {
    SAVE_JOURNAL_RECORD *Record = &Journal->Records[Index];
    if (!Record->Journaled) {
      continue;
    }
    EFI_STATUS Written = Apply != nullptr ? Apply(Record) : SetVariableRecord(Record);
    // This status is the applier's way to say that the record's target is not there yet. The
    // record keeps its flag and is offered again on the next call; any other status, failures
    // included, settles it.
    if (Written == EFI_NOT_READY) {
      *AnyLeft = TRUE;
      continue;
    }
    Record->Journaled = FALSE;
    AnyTaken = TRUE;
    if (EFI_ERROR(Written)) {
      Report(SAVE_JOURNAL_STATUS_WRITE_FAILED);
      if (!EFI_ERROR(First)) {
        First = Written;
      }
    }
  }
  // Applied once, or refused: a record that stayed would be applied again at
  // every start, over whatever the settings became since.
  // A journal whose records all still wait is left as it is: no flash write.
  EFI_STATUS Kept = !*AnyLeft  ? SaveJournalDelete()
                    : AnyTaken ? SaveJournalStore(Journal)
                               : EFI_SUCCESS;
  return EFI_ERROR(First) ? First : Kept;
}

} // namespace

// Runs in fixed steps: read the variable, check its attributes, decode it whole, then apply.
// Pending is filled only when records have to wait, and that can happen together with an error
// status, so the caller must not judge by the status alone. It is overwritten without being freed
// and should come in empty.
EFI_STATUS SaveJournalRecover(SAVE_JOURNAL_NAME_CHECK NameCheck, SAVE_JOURNAL_APPLY Apply,
                              SAVE_JOURNAL *Pending) {
  if (gRT == nullptr || Pending == nullptr) {
    return EFI_NOT_READY;
  }
  UINTN Size = 0;
  UINT32 Attributes = 0;
  UINT8 *Image = static_cast<UINT8 *>(
      VarReadAlloc(SAVE_JOURNAL_NAME, &gOrnSaveJournalGuid, &Attributes, &Size));
  if (Image == nullptr) {
    return EFI_SUCCESS;
  }
  SAVE_JOURNAL Journal = {};
  EFI_STATUS Status = Attributes == SAVE_JOURNAL_ATTRIBUTES
                          ? SaveJournalDecode(Image, Size, NameCheck, &Journal)
                          : EFI_VOLUME_CORRUPTED; // one the OS could have written
  WipeAndFree(reinterpret_cast<VOID **>(&Image), Size);
  if (Status == EFI_OUT_OF_RESOURCES) {
    return Status; // not the journal's fault: it stays for the next start
  }
  if (Status == EFI_VOLUME_CORRUPTED) {
    Report(SAVE_JOURNAL_STATUS_MALFORMED);
    EFI_STATUS Deleted = SaveJournalDelete();
    // A deletion that worked still returns the corruption, so the caller learns that the journal
    // was dropped unapplied.
    return EFI_ERROR(Deleted) ? Deleted : Status;
  }
  BOOLEAN AnyLeft = FALSE;
  Status = ApplyRecords(&Journal, Apply, &AnyLeft);
  // Copying the structure hands its buffers to Pending, so the local journal must not be freed on
  // this path.
  if (AnyLeft) {
    *Pending = Journal;
  } else {
    SaveJournalFree(&Journal);
  }
  return Status;
}

// May be called repeatedly, each time more targets have become available. Settled records stay in
// memory with their flag cleared until the last one is done; then all are freed, and the zero
// count makes later calls return at once.
EFI_STATUS SaveJournalApplyPending(SAVE_JOURNAL *Pending, SAVE_JOURNAL_APPLY Apply) {
  if (Pending == nullptr || Pending->Count == 0 || gRT == nullptr) {
    return EFI_SUCCESS;
  }
  BOOLEAN AnyLeft = FALSE;
  EFI_STATUS Status = ApplyRecords(Pending, Apply, &AnyLeft);
  if (!AnyLeft) {
    SaveJournalFree(Pending);
  }
  return Status;
}
