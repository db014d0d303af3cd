/** @file
  A bounds-checked cursor over bytes that came from outside the driver: setup
  data, IFR, HII packages, NVAR images, load options, device paths, images,
  packets, archives.

  Every read checks the bytes it needs against what is left. A read that does
  not fit marks the reader bad and returns zeros; once bad, every later read
  fails too and the position stays where the first failure found it. A parser
  therefore reads a whole record and checks ByteReaderOk once at the end,
  before it commits anything it built.

  Multi-byte numbers are little-endian, as UEFI lays them out; no read ever
  dereferences an unaligned pointer as a wider type.
**/
#pragma once

#include "platform/uefi/Uefi.h"

typedef struct {
  const UINT8 *Data; ///< First byte of the window; never read past Data + Size.
  UINTN Size;        ///< Bytes in the window.
  UINTN Offset;      ///< Next byte to read, 0 <= Offset <= Size.
  BOOLEAN Bad;       ///< A read or skip did not fit; sticky.
} BYTE_READER;

/**
  A reader over Size bytes at Data, positioned at the first byte. A NULL Data
  with a non-zero Size gives a reader that is bad from the start.
**/
BYTE_READER ByteReaderInit(const VOID *Data, UINTN Size);

/// TRUE while no read, skip or seek of Reader has failed.
inline BOOLEAN ByteReaderOk(const BYTE_READER *Reader) {
  return !Reader->Bad;
}

/// Bytes left after the position; 0 for a bad reader.
UINTN ByteReaderRemaining(const BYTE_READER *Reader);

/// TRUE when the reader is good and every byte has been read.
BOOLEAN ByteReaderAtEnd(const BYTE_READER *Reader);

/**
  Marks Reader bad, for a value that was read in full but is not acceptable
  (a length field below its own header, an unknown tag), so that the caller's
  single check at the end sees it.
**/
void ByteReaderFail(BYTE_READER *Reader);

/**
  TRUE when the reader is good and Size bytes at Offset from the window's start
  lie inside it, for a table checked by offsets before it is read in place.
  No sum wraps; the reader does not move.
**/
BOOLEAN ByteReaderHas(const BYTE_READER *Reader, UINTN Offset, UINTN Size);

/// The little-endian number in the 4 bytes at Offset, without moving; 0 when they don't fit.
UINT32 ByteReaderU32At(const BYTE_READER *Reader, UINTN Offset);

/// The next byte, or 0 when none is left (the reader turns bad).
UINT8 ByteReaderU8(BYTE_READER *Reader);

/**
  The byte Ahead bytes past the position, without moving; 0 when it lies past
  the window (the reader turns bad).
**/
UINT8 ByteReaderPeek(BYTE_READER *Reader, UINTN Ahead);

/// The next 2 bytes as a little-endian number, or 0 when they don't fit.
UINT16 ByteReaderU16(BYTE_READER *Reader);

/// The next 4 bytes as a little-endian number, or 0 when they don't fit.
UINT32 ByteReaderU32(BYTE_READER *Reader);

/// The next 8 bytes as a little-endian number, or 0 when they don't fit.
UINT64 ByteReaderU64(BYTE_READER *Reader);

/// The next 2 bytes as a big-endian number (network order), or 0.
UINT16 ByteReaderU16Be(BYTE_READER *Reader);

/// The next 4 bytes as a big-endian number (network order), or 0.
UINT32 ByteReaderU32Be(BYTE_READER *Reader);

/**
  Reads a GUID in its UEFI byte layout into *Guid; a zero GUID when the 16
  bytes don't fit.
**/
void ByteReaderGuid(BYTE_READER *Reader, EFI_GUID *Guid);

/**
  Copies the next Size bytes to Destination. When they don't fit nothing is
  copied, Destination is left as it was, and the reader turns bad.
**/
void ByteReaderCopy(BYTE_READER *Reader, VOID *Destination, UINTN Size);

/**
  Points at the next Size bytes in place and moves past them.

  @return The first of the Size bytes; NULL when they don't fit (the reader
          turns bad). A good reader and Size 0 give the current position.
**/
const UINT8 *ByteReaderBytes(BYTE_READER *Reader, UINTN Size);

/**
  Moves the position Size bytes on; the reader turns bad when they don't fit.

  @return ByteReaderOk afterwards, so a caller may test the skip in place.
**/
BOOLEAN ByteReaderSkip(BYTE_READER *Reader, UINTN Size);

/**
  Moves the position to Offset from the window's start; an offset past the
  window's end turns the reader bad and leaves the position where it was.

  @return ByteReaderOk afterwards.
**/
BOOLEAN ByteReaderSeek(BYTE_READER *Reader, UINTN Offset);

/**
  Takes the next Size bytes as a window of their own and moves the outer
  reader past them, for a record whose length field bounds what its body may
  read.

  @return A reader over the Size bytes; when they don't fit, the outer reader
          turns bad and the result is a bad, empty reader.
**/
BYTE_READER ByteReaderSub(BYTE_READER *Reader, UINTN Size);

/**
  Reads a NUL-terminated CHAR16 string of at most MaxChars characters
  before its terminator, stored in place (possibly unaligned).

  @param[out] Length  Characters before the terminator; may be NULL.

  @return The string's first byte, to be copied with CopyMem (it may sit at
          an odd address); NULL when no terminator lies within MaxChars + 1
          characters of what is left (the reader turns bad). The position
          moves past the terminator.
**/
const UINT8 *ByteReaderString16(BYTE_READER *Reader, UINTN MaxChars, UINTN *Length);

/**
  Reads a NUL-terminated CHAR8 string of at most MaxChars characters before
  its terminator, stored in place.

  @param[out] Length  Characters before the terminator; may be NULL.

  @return The string's first byte; NULL when no terminator lies within
          MaxChars + 1 bytes of what is left (the reader turns bad). The
          position moves past the terminator.
**/
const CHAR8 *ByteReaderString8(BYTE_READER *Reader, UINTN MaxChars, UINTN *Length);

/**
  The little-endian number in the 2 bytes at At, for bytes a reader or a
  counted array has already bounded (a span from ByteReaderBytes, entry I of an
  array of N): one unaligned load instead of a cast to a wider pointer.
**/
UINT16 ByteLoadU16(const VOID *At);

/// The little-endian number in the 4 bytes at At, already bounded as for ByteLoadU16.
UINT32 ByteLoadU32(const VOID *At);
