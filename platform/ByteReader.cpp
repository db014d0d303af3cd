// The one reader of outside bytes. The single rule that keeps its users
// simple: a failed read changes nothing the caller can see except the bad
// flag, so a parser may read a whole record before it checks.
#include "platform/ByteReader.h"

#include "platform/Memory.h"

// Walks a borrowed buffer with a cursor and a sticky bad flag. Sequential reads pass through one
// bounds check that advances the cursor, then decode the bytes as little or big endian; the string
// readers scan for a terminator themselves. Once the flag is set it is never cleared, so later
// reads yield zero or null. Nothing is allocated, and returned pointers and sub-readers point into
// the caller's buffer, which must outlive them. A null buffer with a nonzero size starts out bad,
// while null with size zero is an empty reader.
BYTE_READER ByteReaderInit(const VOID *Data, UINTN Size) {
  BYTE_READER Reader = {};
  if (Data == nullptr && Size != 0) {
    Reader.Bad = TRUE;
    return Reader;
  }
  Reader.Data = static_cast<const UINT8 *>(Data);
  Reader.Size = Size;
  return Reader;
}

// A bad reader reports zero, so a loop that runs while bytes remain also stops after a failure.
UINTN ByteReaderRemaining(const BYTE_READER *Reader) {
  return Reader->Bad ? 0 : Reader->Size - Reader->Offset;
}

// A bad reader is never at its end, so a true result means that all bytes were consumed without a
// failure.
BOOLEAN ByteReaderAtEnd(const BYTE_READER *Reader) {
  return !Reader->Bad && Reader->Offset == Reader->Size;
}

// Lets a parser record its own rejection of a value in the same flag as a failed read.
void ByteReaderFail(BYTE_READER *Reader) {
  Reader->Bad = TRUE;
}

// The bounds check every read goes through: the subtraction cannot wrap
// because Offset never passes Size.
static const UINT8 *Take(BYTE_READER *Reader, UINTN Size) {
  // With Size 10 and Offset 8, a request for 4 bytes fails because only 2 are left, and Offset
  // stays at 8.
  if (Reader->Bad || Size > Reader->Size - Reader->Offset) {
    Reader->Bad = TRUE;
    return nullptr;
  }
  const UINT8 *At = Reader->Data + Reader->Offset;
  Reader->Offset += Size;
  return At;
}

// Starts from the last byte, the most significant: 34 12 becomes 0x12, then 0x1234. Working by
// bytes needs no alignment.
static UINT64 LittleEndian(const UINT8 *At, UINTN Size) {
  UINT64 Value = 0;
  for (UINTN Index = Size; Index > 0; Index--) {
    Value = (Value << 8) | At[Index - 1];
  }
  return Value;
}

static UINT64 BigEndian(const UINT8 *At, UINTN Size) {
  UINT64 Value = 0;
  for (UINTN Index = 0; Index < Size; Index++) {
    Value = (Value << 8) | At[Index];
  }
  return Value;
}

UINT8 ByteReaderU8(BYTE_READER *Reader) {
  const UINT8 *At = Take(Reader, 1);
  return At == nullptr ? 0 : At[0];
}

// Offset counts from the start of the buffer, not from the cursor. Testing Offset first keeps the
// subtraction from wrapping, and a false result leaves the flag alone.
BOOLEAN ByteReaderHas(const BYTE_READER *Reader, UINTN Offset, UINTN Size) {
  return !Reader->Bad && Offset <= Reader->Size && Size <= Reader->Size - Offset;
}

// Out of range gives 0 without marking the reader bad, so a caller that must tell this from a
// stored 0 asks ByteReaderHas first.
UINT32 ByteReaderU32At(const BYTE_READER *Reader, UINTN Offset) {
  return ByteReaderHas(Reader, Offset, 4)
             ? static_cast<UINT32>(LittleEndian(Reader->Data + Offset, 4))
             : 0;
}

// Ahead 0 is the next unread byte. The cursor stays put, but peeking past the end marks the reader
// bad.
UINT8 ByteReaderPeek(BYTE_READER *Reader, UINTN Ahead) {
  if (Reader->Bad || Ahead >= Reader->Size - Reader->Offset) {
    Reader->Bad = TRUE;
    return 0;
  }
  return Reader->Data[Reader->Offset + Ahead];
}

UINT16 ByteReaderU16(BYTE_READER *Reader) {
  const UINT8 *At = Take(Reader, 2);
  return At == nullptr ? 0 : static_cast<UINT16>(LittleEndian(At, 2));
}

UINT32 ByteReaderU32(BYTE_READER *Reader) {
  const UINT8 *At = Take(Reader, 4);
  return At == nullptr ? 0 : static_cast<UINT32>(LittleEndian(At, 4));
}

UINT64 ByteReaderU64(BYTE_READER *Reader) {
  const UINT8 *At = Take(Reader, 8);
  return At == nullptr ? 0 : LittleEndian(At, 8);
}

UINT16 ByteReaderU16Be(BYTE_READER *Reader) {
  const UINT8 *At = Take(Reader, 2);
  return At == nullptr ? 0 : static_cast<UINT16>(BigEndian(At, 2));
}

UINT32 ByteReaderU32Be(BYTE_READER *Reader) {
  const UINT8 *At = Take(Reader, 4);
  return At == nullptr ? 0 : static_cast<UINT32>(BigEndian(At, 4));
}

void ByteReaderGuid(BYTE_READER *Reader, EFI_GUID *Guid) {
  const UINT8 *At = Take(Reader, sizeof(EFI_GUID));
  if (At == nullptr) {
    // The output is cleared on failure, so the caller never uses an uninitialised GUID.
    ZeroMem(Guid, sizeof(EFI_GUID));
    return;
  }
  CopyMem(Guid, At, sizeof(EFI_GUID));
}

// On failure Destination is left as it was, so the caller must check the reader before relying on
// it.
void ByteReaderCopy(BYTE_READER *Reader, VOID *Destination, UINTN Size) {
  const UINT8 *At = Take(Reader, Size);
  if (At != nullptr && Size != 0) {
    CopyMem(Destination, At, Size);
  }
}

const UINT8 *ByteReaderBytes(BYTE_READER *Reader, UINTN Size) {
  return Take(Reader, Size);
}

BOOLEAN ByteReaderSkip(BYTE_READER *Reader, UINTN Size) {
  Take(Reader, Size);
  // The flag is tested rather than the pointer, since a zero-length skip in an empty reader over
  // null succeeds with a null pointer.
  return !Reader->Bad;
}

BOOLEAN ByteReaderSeek(BYTE_READER *Reader, UINTN Offset) {
  // Seeking to exactly Size is allowed and leaves the reader at its end. Moving backwards is fine,
  // but a bad reader cannot be revived.
  if (Reader->Bad || Offset > Reader->Size) {
    Reader->Bad = TRUE;
    return FALSE;
  }
  Reader->Offset = Offset;
  return TRUE;
}

// The parent moves past the whole block at once. The child has its own offset and flag, so a later
// failure in it does not reach the parent.
BYTE_READER ByteReaderSub(BYTE_READER *Reader, UINTN Size) {
  const UINT8 *At = Take(Reader, Size);
  if (At == nullptr) {
    BYTE_READER Empty = {};
    Empty.Bad = TRUE;
    return Empty;
  }
  return ByteReaderInit(At, Size);
}

const UINT8 *ByteReaderString16(BYTE_READER *Reader, UINTN MaxChars, UINTN *Length) {
  if (Reader->Bad) {
    return nullptr;
  }
  const UINT8 *Start = Reader->Data + Reader->Offset;
  // Counts whole two-byte characters, so an odd last byte is never examined.
  UINTN Left = (Reader->Size - Reader->Offset) / 2;
  // The index may equal MaxChars, which leaves room for the terminator after a string of full
  // length: with MaxChars 3 it may sit at index 3, and the cursor then moves 8 bytes.
  for (UINTN Index = 0; Index < Left && Index <= MaxChars; Index++) {
    if (Start[2 * Index] == 0 && Start[2 * Index + 1] == 0) {
      Reader->Offset += 2 * (Index + 1);
      if (Length != nullptr) {
        *Length = Index;
      }
      return Start;
    }
  }
  Reader->Bad = TRUE;
  return nullptr;
}

const CHAR8 *ByteReaderString8(BYTE_READER *Reader, UINTN MaxChars, UINTN *Length) {
  if (Reader->Bad) {
    return nullptr;
  }
  const UINT8 *Start = Reader->Data + Reader->Offset;
  UINTN Left = Reader->Size - Reader->Offset;
  for (UINTN Index = 0; Index < Left && Index <= MaxChars; Index++) {
    if (Start[Index] == 0) {
      // The terminator is consumed but not counted: "AB" gives a length of 2 and moves the cursor
      // by 3.
      Reader->Offset += Index + 1;
      if (Length != nullptr) {
        *Length = Index;
      }
      return reinterpret_cast<const CHAR8 *>(Start);
    }
  }
  Reader->Bad = TRUE;
  return nullptr;
}

// There is no bounds check here, so the caller must guarantee two readable bytes; At may be
// unaligned.
UINT16 ByteLoadU16(const VOID *At) {
  return static_cast<UINT16>(LittleEndian(static_cast<const UINT8 *>(At), 2));
}

UINT32 ByteLoadU32(const VOID *At) {
  return static_cast<UINT32>(LittleEndian(static_cast<const UINT8 *>(At), 4));
}
