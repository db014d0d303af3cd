/** @file
  The save journal: the whole set of variable writes of one save, written as
  one variable before the first of them, so that a reset anywhere in the
  save leaves either the old settings (the journal never got written) or a
  journal that the next start of the engine applies again.

  The journal variable ("OrnSaveJournal", boot-service access only, so the
  OS can neither read nor forge it) holds, little-endian:

    header (20 bytes)  u32 signature "ORNJ", u32 CRC-32 of every byte after
                       this field, u16 version 1, u16 record count, u32 total
                       size (the variable's size), u32 reserved 0
    each record        EFI_GUID vendor, u32 attributes, u32 data size,
                       u16 name length in CHAR16 with its terminator,
                       the name, the data (size 0: delete the variable)

  At the next start the journal is outside data like any other: it is
  checked whole (bounds, sizes, names, attributes, the checksum, and that
  every record names a variable the save itself writes) before its first
  record is applied; a journal that fails any check is reported and
  deleted, never applied in part.
**/
#pragma once

#include "platform/uefi/Uefi.h"

// clang-format off
#define ORN_SAVE_JOURNAL_GUID \
  {0x5E0A37C4, 0x9B1D, 0x4F62, {0x8C, 0x47, 0x2D, 0x91, 0xE6, 0x0B, 0x73, 0xA8}}
// clang-format on

inline EFI_GUID gOrnSaveJournalGuid = ORN_SAVE_JOURNAL_GUID;
#define SAVE_JOURNAL_NAME u"OrnSaveJournal"
/// Non-volatile, boot-service access only.
#define SAVE_JOURNAL_ATTRIBUTES (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS)

#define SAVE_JOURNAL_SIGNATURE 0x4A4E524Fu // "ORNJ"
#define SAVE_JOURNAL_VERSION 1
#define SAVE_JOURNAL_HEADER_SIZE 20
#define SAVE_JOURNAL_RECORD_HEADER_SIZE 26
/// Longest variable name a record may carry, in CHAR16 with the terminator.
#define SAVE_JOURNAL_MAX_NAME 64
/// Most bytes of an HII varstore record (an IFR varstore's size is 16-bit).
#define SAVE_JOURNAL_MAX_ROUTED_SIZE 0xFFFF
/// Most records one journal may hold (the header's count is a u16).
#define SAVE_JOURNAL_MAX_RECORDS 1024

/// Status codes reported (error, minor) when a journal left behind is refused or fails.
#define SAVE_JOURNAL_STATUS_MALFORMED 0x03051010u
#define SAVE_JOURNAL_STATUS_WRITE_FAILED 0x03051011u

/// Record attributes of an HII varstore: written through its driver's configuration access.
#define SAVE_JOURNAL_ROUTED 0

/// No variable index: a record the save writes by name (orders, load options).
#define SAVE_NO_VARIABLE_INDEX ((UINTN)-1)

/**
  One write of a save. Name and Data are pool copies the record owns. The
  members from Journaled on are the save's own bookkeeping and never reach
  the journal variable.
**/
typedef struct {
  CHAR16 *Name;
  EFI_GUID Guid;
  UINT32 Attributes;
  UINT8 *Data; ///< NULL with Size 0: delete
  UINTN Size;
  BOOLEAN Journaled;   ///< a store write whose bytes change: in the journal (still to apply)
  UINTN VariableIndex; ///< written through VarWrite; SAVE_NO_VARIABLE_INDEX: by name
  VOID *Option;        ///< BOOT_OPTION that takes OptionAttributes once written, or NULL
  UINT32 OptionAttributes;
  BOOLEAN SignalsOrderChange; ///< an order whose stored bytes change: listeners hear once written
} SAVE_JOURNAL_RECORD;

/// A growing list of records.
typedef struct {
  SAVE_JOURNAL_RECORD *Records;
  UINTN Count;
  UINTN Capacity;
} SAVE_JOURNAL;

/**
  Tells whether a journal left behind may write a variable: the save's own
  rule of which variables it writes, with which attributes.
**/
typedef BOOLEAN (*SAVE_JOURNAL_NAME_CHECK)(const CHAR16 *Name, const EFI_GUID *Guid,
                                           UINT32 Attributes, UINTN Size);

/**
  Appends a record (copies Name and Data).

  @retval EFI_SUCCESS            Appended; *Added (optional) points to it.
  @retval EFI_INVALID_PARAMETER  Journal or Name is NULL, or Data NULL with a Size.
  @retval EFI_OUT_OF_RESOURCES   No memory or too many records; the journal is unchanged.
**/
EFI_STATUS SaveJournalAdd(SAVE_JOURNAL *Journal, const CHAR16 *Name, const EFI_GUID *Guid,
                          UINT32 Attributes, UINTN Size, const VOID *Data,
                          SAVE_JOURNAL_RECORD **Added OPTIONAL);

/// Frees every record and the list; the journal is empty afterwards.
VOID SaveJournalFree(SAVE_JOURNAL *Journal);

/**
  Lays the journaled records out as the journal variable's image.

  @retval EFI_SUCCESS           *Image (pool) holds *Size bytes.
  @retval EFI_NOT_FOUND         No record is journaled (nothing to write).
  @retval EFI_INVALID_PARAMETER A journaled record has a name or attributes the
                                decoding refuses: such a journal could never be
                                applied, so none is laid out.
  @retval EFI_BAD_BUFFER_SIZE   The image would pass 4 GiB.
  @retval EFI_OUT_OF_RESOURCES  No memory.
**/
EFI_STATUS SaveJournalEncode(const SAVE_JOURNAL *Journal, UINT8 **Image, UINTN *Size);

/**
  Checks a journal image whole and, only when every check passes, turns it
  into records (all journaled, by name).

  @param NameCheck  The rule every record must pass; NULL accepts any name.

  @retval EFI_SUCCESS            *Journal holds the records (it must be empty on entry).
  @retval EFI_VOLUME_CORRUPTED   A check failed: size, signature, version, checksum,
                                 count, a record past the end, bytes after the last
                                 record, a malformed name, attributes, or a record
                                 the rule refuses. *Journal stays empty.
  @retval EFI_INVALID_PARAMETER  Image or Journal is NULL.
  @retval EFI_OUT_OF_RESOURCES   No memory; *Journal stays empty.
**/
EFI_STATUS SaveJournalDecode(const UINT8 *Image, UINTN Size, SAVE_JOURNAL_NAME_CHECK NameCheck,
                             SAVE_JOURNAL *Journal);

/**
  Writes the journal variable from the journaled records.

  @retval EFI_SUCCESS    Written (or nothing to journal: no variable written).
  @return The encoding's or the store's failure; the store then holds no new journal.
**/
EFI_STATUS SaveJournalStore(const SAVE_JOURNAL *Journal);

/**
  Deletes the journal variable.

  @retval EFI_SUCCESS  Deleted, or there was none.
  @return The store's failure.
**/
EFI_STATUS SaveJournalDelete(VOID);

/**
  Puts one record of a journal left behind into its store. EFI_NOT_READY
  means "not yet": the record stays pending (an HII varstore whose form set
  and driver are not there yet).
**/
typedef EFI_STATUS (*SAVE_JOURNAL_APPLY)(const SAVE_JOURNAL_RECORD *Record);

/**
  At the start of the engine, before anything reads the settings: applies a
  journal a reset left behind and deletes it. A journal that fails its checks
  is reported (SAVE_JOURNAL_STATUS_MALFORMED) and deleted without writing any
  of its records; a record the store refuses is reported
  (SAVE_JOURNAL_STATUS_WRITE_FAILED) and the others are still written.
  Records Apply leaves for later stay in the journal variable (rewritten to
  hold only them) and in *Pending, for SaveJournalApplyPending.

  @param Apply    Writes one record; NULL writes every record with SetVariable.
  @param Pending  Empty on entry; the records left for later.

  @retval EFI_SUCCESS           No journal, or it was applied (all of it, or all but
                                the pending records).
  @retval EFI_VOLUME_CORRUPTED  A malformed journal was deleted unapplied.
  @retval EFI_NOT_READY         No runtime services.
  @return The first refused record write, or the deletion's failure.
**/
EFI_STATUS SaveJournalRecover(SAVE_JOURNAL_NAME_CHECK NameCheck, SAVE_JOURNAL_APPLY Apply,
                              SAVE_JOURNAL *Pending);

/**
  Tries the pending records again (an HII varstore's form set arrived): the
  ones Apply takes leave the journal; when none is left the journal variable
  is deleted and *Pending freed, else it is rewritten with the rest.

  @retval EFI_SUCCESS  Nothing pending, or every record tried.
  @return The first refused record write, or the journal's write or deletion failure.
**/
EFI_STATUS SaveJournalApplyPending(SAVE_JOURNAL *Pending, SAVE_JOURNAL_APPLY Apply);
