/** @file
  Reading NVRAM store images: the chains of NVAR records that the firmware's
  default stores ("StdDefaults", "MfgDefaults") hold.

  An image is outside data: every record is checked against the image's
  bounds before a byte of it is used. A record that fails the checks but
  still has a usable size is stepped over; one without ends the walk.
  NvarStoreInit counts the damaged records in the descriptor's
  SkippedRecords, so callers can tell a damaged store from an empty one.

  Layout of one record (little-endian):

    0   u32  signature "NVAR"
    4   u16  size, header included
    6   u24  offset to the next record of the same variable (0xFFFFFF: none)
    9   u8   flags (NVAR_FLAG_*)
    10  GUID (16 bytes, NVAR_FLAG_GUID_INLINE) or a one-byte GUID slot index;
        absent in data-only records
    ..  the name, terminated, ASCII (NVAR_FLAG_ASCII_NAME) or CHAR16; absent
        in data-only records
    ..  the data
    end-n  extended header (NVAR_FLAG_EXT_HEADER): first byte its flags, last
        two bytes its size n

  GUID slot i lies 16 x (i + 1) bytes before the image end.
**/
#pragma once

#include "platform/uefi/Uefi.h"

#define NVAR_SIGNATURE 0x5241564Eu // "NVAR"
#define NVAR_HEADER_SIZE 10
#define NVAR_NO_NEXT 0xFFFFFFu

#define NVAR_FLAG_VALID 0x80
#define NVAR_FLAG_EXT_HEADER 0x10
#define NVAR_FLAG_DATA_ONLY 0x08
#define NVAR_FLAG_GUID_INLINE 0x04
#define NVAR_FLAG_ASCII_NAME 0x02
#define NVAR_FLAG_ERASED 0xFF

/// Extended header flag: the record carries a checksum.
#define NVAR_EXT_FLAG_CHECKSUM 0x01

/// The reader's descriptor of one store image in memory.
typedef struct {
  UINT8 *Start;         ///< image start (set by the caller)
  UINTN Size;           ///< image size (set by the caller)
  UINT8 *LastGuidSlot;  ///< Start + Size - 16: GUID slot 0
  UINT8 *End;           ///< first byte past the last record
  UINT8 *FirstRecord;   ///< the first valid variable record
  UINTN SkippedRecords; ///< damaged records NvarStoreInit found
  UINTN Reserved[2];    ///< set to 0
  UINTN HeaderOffset;   ///< where the records start
  UINTN Flags;          ///< the caller's flags, kept
} NVAR_STORE;

/**
  Fills the descriptor over the image at Store->Start (Store->Size bytes):
  the GUID slots, the end, the first record (skipping damaged or invalid
  records at the start). When no valid record exists and the first one is
  damaged, the store reads as empty.

  @retval EFI_SUCCESS            Set up (maybe empty).
  @retval EFI_INVALID_PARAMETER  Store or its image is NULL, or HeaderOffset lies past the image.
**/
EFI_STATUS NvarStoreInit(NVAR_STORE *Store, UINTN HeaderOffset, UINTN Flags);

/// TRUE when Record passes every check (signature, flags, size, next offset, checksum).
BOOLEAN NvarIsValid(const UINT8 *Record, const NVAR_STORE *Store);

/// The first record when it is valid, marked valid and starts a variable; else NvarNext of it.
UINT8 *NvarFirstValid(NVAR_STORE *Store);

/**
  The next record after Record that is valid, marked valid and starts a
  variable. Damaged records with a usable size are stepped over; one
  without ends the walk.

  @return The record, or NULL at the end.
**/
UINT8 *NvarNext(const UINT8 *Record, NVAR_STORE *Store);

/**
  TRUE when a variable-start record has this name (an ASCII name compares
  byte by character) and GUID (inline or by slot).

  @param[out] NameLength  Bytes of the record's name with its terminator.
**/
BOOLEAN NvarMatchName(const UINT8 *Record, const CHAR16 *Name, const EFI_GUID *Guid,
                      UINTN *NameLength, const NVAR_STORE *Store);

/// The first variable-start record NvarMatchName accepts; NULL when none.
UINT8 *NvarFind(const CHAR16 *Name, const EFI_GUID *Guid, UINTN *NameLength, NVAR_STORE *Store);

/**
  Follows the chain of a variable from its first record to the last valid
  one and gives that record's data.

  @param[out] DataSize  Bytes of the data.

  @return The data, or NULL when the last record has no room for any.
**/
UINT8 *NvarFollowChain(const UINT8 *Record, UINTN NameLength, UINTN *DataSize,
                       const NVAR_STORE *Store);

/**
  GetVariable on a store image.

  @retval EFI_SUCCESS            *Size bytes copied to Buffer.
  @retval EFI_INVALID_PARAMETER  Name, Guid, Size or Store is NULL, or Buffer is NULL with *Size
above 0.
  @retval EFI_NOT_FOUND          No such variable.
  @retval EFI_BUFFER_TOO_SMALL   *Size is the size needed.
**/
EFI_STATUS NvarReadVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes,
                            UINTN *Size, VOID *Buffer, NVAR_STORE *Store);
