/** @file
  The hex forms of HII configuration strings: GUID, NAME, PATH and VALUE
  elements are runs of hex digits whose byte order and letter case depend on
  the element, which is why each conversion is its own routine.
**/
#include "engine/SupportInternal.h"

namespace {

/// Length of the run of hex digits at the start of Text.
UINTN HexRunLength(const CHAR16 *Text) {
  // The terminator has no digit value, so the scan ends there at the latest. An empty text gives
  // 0.
  UINTN Count = 0;
  while (HexDigitValue(Text[Count]) >= 0) {
    Count++;
  }
  return Count;
}

} // namespace

// Works from the last digit backwards, so the digit count must be known before anything is stored.
// "1A2" has 3 digits, needs 2 bytes and becomes A2 01.
EFI_STATUS HexStrToBufReversed(UINT8 *Buffer, UINTN *BufferSize, const CHAR16 *Text,
                               UINTN *DigitsUsed) {
  if (Text == nullptr || BufferSize == nullptr || (Buffer == nullptr && *BufferSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Digits = HexRunLength(Text);
  UINTN Needed = (Digits + 1) / 2;
  // A NULL Buffer with size 0 gets past the check above and ends here whenever there are digits,
  // which makes it a way to ask for the size. DigitsUsed is not set on this path.
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // The loop below only ORs nibbles in, so old contents would show through. With an odd digit
  // count this also leaves the top nibble of the last byte 0. Bytes past Needed are not touched.
  ZeroMem(Buffer, Needed);
  // Digit i counted from the end is nibble i of the little-endian number.
  for (UINTN I = 0; I < Digits; I++) {
    UINTN Nibble = (UINTN)HexDigitValue(Text[Digits - 1 - I]);
    Buffer[I / 2] |= (UINT8)(Nibble << (4 * (I % 2)));
  }
  *BufferSize = Needed;
  if (DigitsUsed != nullptr) {
    *DigitsUsed = Digits;
  }
  return EFI_SUCCESS;
}

// Groups are formed from the front of the text, unlike the backward walk of HexStrToBufReversed.
// "0048A" has 5 digits, rounds up to 2 characters and gives 0x0048 and 0x000A.
EFI_STATUS HexStrToWideStr(CHAR16 *Buffer, UINTN *BufferSize, const CHAR16 *Text,
                           UINTN *DigitsUsed) {
  if (Text == nullptr || BufferSize == nullptr || (Buffer == nullptr && *BufferSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Digits = HexRunLength(Text);
  UINTN Characters = (Digits + 3) / 4;
  UINTN Needed = Characters * sizeof(CHAR16);
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  for (UINTN C = 0; C < Characters; C++) {
    UINTN Value = 0;
    // The second bound ends a short last group at the run's end, so the character that stopped the
    // run is never taken for a digit.
    for (UINTN I = C * 4; I < C * 4 + 4 && I < Digits; I++) {
      Value = (Value << 4) | (UINTN)HexDigitValue(Text[I]);
    }
    Buffer[C] = (CHAR16)Value;
  }
  *BufferSize = Needed;
  if (DigitsUsed != nullptr) {
    *DigitsUsed = Digits;
  }
  return EFI_SUCCESS;
}

// The inverse of HexStrToBufReversed: bytes 34 12 with DigitCount 4 give "1234". A DigitCount of 3
// drops the top nibble and gives "234".
EFI_STATUS BufToHexStrReversed(CHAR16 *Text, UINTN TextSize, const UINT8 *Buffer, UINTN BufferSize,
                               UINTN DigitCount) {
  if (Text == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (TextSize < DigitCount + 1 || BufferSize < (DigitCount + 1) / 2) {
    return EFI_BUFFER_TOO_SMALL;
  }
  for (UINTN I = 0; I < DigitCount; I++) {
    UINTN Nibble = (UINTN)(Buffer[I / 2] >> (4 * (I % 2)));
    Text[DigitCount - 1 - I] = HexDigit(Nibble, TRUE);
  }
  Text[DigitCount] = 0;
  return EFI_SUCCESS;
}

// The size alone picks the form, not the content. The two bytes 01 00 become "0001", while a
// 10-byte buffer starting with u"Hi" and a terminator becomes "00480069". The digits are counted
// first so that one allocation fits either form.
EFI_STATUS ConfigValueToHex(const VOID *Value, UINTN ValueSize, CHAR16 **Text, UINTN *TextSize) {
  if (Text == nullptr || (Value == nullptr && ValueSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Value);
  UINTN Digits;
  UINTN Characters = 0;
  if (ValueSize <= 8) {
    Digits = ValueSize * 2;
  } else {
    // Longer values are strings: stop at the terminator, never past the data.
    const UINTN MaxCharacters = ValueSize / sizeof(CHAR16);
    // A character ends the string only when both of its bytes are 0, so u'A' (41 00) counts.
    // Reading single bytes asks no CHAR16 alignment of Value, and an odd last byte is left out.
    while (Characters < MaxCharacters && (Bytes[2 * Characters] | Bytes[2 * Characters + 1]) != 0) {
      Characters++;
    }
    Digits = Characters * 4;
  }
  CHAR16 *Out = static_cast<CHAR16 *>(MemAlloc((Digits + 1) * sizeof(CHAR16)));
  if (Out == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (ValueSize <= 8) {
    Out[0] = 0;
    // An empty value may come with a NULL pointer, which BufToHexStrReversed turns down; the
    // terminator just stored is then the whole text.
    if (ValueSize != 0) {
      // The status can be ignored: Out holds Digits + 1 characters and ValueSize is exactly half
      // of Digits, so both size checks pass.
      BufToHexStrReversed(Out, Digits + 1, Bytes, ValueSize, Digits);
    }
  } else {
    for (UINTN C = 0; C < Characters; C++) {
      // The unit is put together from its little-endian bytes, then written from its top nibble
      // down (shifts 12, 8, 4, 0).
      UINTN Unit = (UINTN)Bytes[2 * C] | ((UINTN)Bytes[2 * C + 1] << 8);
      for (UINTN D = 0; D < 4; D++) {
        Out[C * 4 + D] = HexDigit(Unit >> (12 - 4 * D), TRUE);
      }
    }
    Out[Digits] = 0;
  }
  *Text = Out;
  if (TextSize != nullptr) {
    *TextSize = (Digits + 1) * sizeof(CHAR16);
  }
  return EFI_SUCCESS;
}

// Inverse of HexStrToWideStr for whole groups, but the text it writes is terminated.
EFI_STATUS WideStrToHexStr(CHAR16 *Text, UINTN *TextSize, const CHAR16 *String) {
  if (String == nullptr || TextSize == nullptr || (Text == nullptr && *TextSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Characters = WideStrLen(String);
  // Four digits of two bytes each make 8 bytes per character, plus 2 for the terminator: u"Hi"
  // needs 18. Needed is thus at least 2, so a NULL Text with size 0 returns below before anything
  // is written.
  UINTN Needed = Characters * 8 + 2;
  if (*TextSize < Needed) {
    *TextSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  for (UINTN C = 0; C < Characters; C++) {
    for (UINTN D = 0; D < 4; D++) {
      Text[C * 4 + D] = HexDigit((UINTN)String[C] >> (12 - 4 * D), FALSE);
    }
  }
  Text[Characters * 4] = 0;
  *TextSize = Needed;
  return EFI_SUCCESS;
}

// Keeps storage order: bytes 1A 2B give "1a2b", where BufToHexStrReversed gives "2B1A" for the
// same bytes.
EFI_STATUS BufToHexStr(CHAR16 *Text, UINTN TextSize, const UINT8 *Buffer, UINTN BufferSize) {
  if (Text == nullptr || (Buffer == nullptr && BufferSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  if (TextSize < BufferSize * 2 + 1) {
    return EFI_BUFFER_TOO_SMALL;
  }
  for (UINTN I = 0; I < BufferSize; I++) {
    Text[2 * I] = HexDigit(Buffer[I] >> 4, FALSE);
    Text[2 * I + 1] = HexDigit(Buffer[I], FALSE);
  }
  Text[BufferSize * 2] = 0;
  return EFI_SUCCESS;
}

// Converts while it reads, without measuring the run first, so a text too long for Out is cut and
// still reported as success.
EFI_STATUS ConfigHexToWideStr(CHAR16 *Out, UINTN Capacity, const CHAR16 *Hex, UINTN *Written) {
  if (Out == nullptr || Hex == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Capacity == 0) {
    return EFI_BUFFER_TOO_SMALL;
  }
  UINTN Count = 0;
  // One place stays free for the terminator. Capacity 1 skips the loop and gives an empty string.
  while (Count < Capacity - 1) {
    UINTN Value = 0;
    UINTN D = 0;
    // Stops at the first non-digit, so the terminator is never read past.
    for (; D < 4; D++) {
      INTN Digit = HexDigitValue(Hex[Count * 4 + D]);
      if (Digit < 0) {
        break;
      }
      Value = (Value << 4) | (UINTN)Digit;
    }
    // A group that is not complete is dropped, where HexStrToWideStr would keep it: "0048006"
    // gives only "H".
    if (D < 4) {
      break;
    }
    Out[Count++] = (CHAR16)Value;
  }
  Out[Count] = 0;
  if (Written != nullptr) {
    *Written = Count;
  }
  return EFI_SUCCESS;
}

// Pairs digits from the front, so "1A2B" becomes 1A 2B and the odd "1A2" becomes 1A 02.
EFI_STATUS ConfigHexToBytes(UINT8 *Out, UINTN OutSize, const CHAR16 *Hex, UINTN DigitCount) {
  if (Out == nullptr || Hex == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (OutSize < (DigitCount + 1) / 2) {
    return EFI_BUFFER_TOO_SMALL;
  }
  // All digits are checked before the first store, so bad input leaves Out as it was. A text
  // shorter than DigitCount fails at its terminator, and nothing behind that is read.
  for (UINTN I = 0; I < DigitCount; I++) {
    if (HexDigitValue(Hex[I]) < 0) {
      return EFI_INVALID_PARAMETER;
    }
  }
  // Testing I + 1 leaves an odd last digit to the step below, and with DigitCount 0 nothing wraps
  // around.
  for (UINTN I = 0; I + 1 < DigitCount; I += 2) {
    Out[I / 2] = (UINT8)((HexDigitValue(Hex[I]) << 4) | HexDigitValue(Hex[I + 1]));
  }
  if (DigitCount % 2 != 0) {
    Out[DigitCount / 2] = (UINT8)HexDigitValue(Hex[DigitCount - 1]);
  }
  return EFI_SUCCESS;
}

namespace {

/// TRUE when Path (Size bytes) is a chain of whole nodes ending in the end node.
BOOLEAN IsWholeDevicePath(const UINT8 *Path, UINTN Size) {
  // Offset never exceeds Size, because a node is stepped over only after its length was found to
  // fit; so Size - Offset cannot wrap.
  UINTN Offset = 0;
  while (Size - Offset >= sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    const EFI_DEVICE_PATH_PROTOCOL *Node =
        reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path + Offset);
    UINTN Length = DevicePathNodeLength(Node);
    // A length below the header size could be 0 and keep the walk on the same node for ever. The
    // test comes before the end-node test, so the end node must fit as well.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > Size - Offset) {
      return FALSE;
    }
    if (IsDevicePathEnd(Node)) {
      return TRUE;
    }
    Offset += Length;
  }
  return FALSE;
}

} // namespace

// Decodes the path into a temporary block, checks it and asks the firmware for the handle. *Handle
// is written only on success.
EFI_STATUS ConfigPathToDevicePath(const CHAR16 *Config, EFI_HANDLE *Handle) {
  if (Config == nullptr || Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *Path = nullptr;
  for (const CHAR16 *P = Config; *P != 0; P++) {
    // The '&' is part of the match, so a "PATH=" at the very start of Config is not found, nor is
    // a longer name that merely ends in "PATH=".
    if (P[0] == u'&' && WideStrNCompare(P + 1, u"PATH=", 5) == 0) {
      Path = P + 6;
      break;
    }
  }
  if (Path == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN Digits = 0;
  while (HexDigitValue(Path[Digits]) >= 0) {
    Digits++;
  }
  UINTN Size = (Digits + 1) / 2;
  // The first node's type and length are read below, so at least one whole header must have been
  // decoded.
  if (Size < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    return EFI_NOT_FOUND;
  }
  UINT8 *Bytes = static_cast<UINT8 *>(MemAllocZeroed(Size));
  if (Bytes == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = EFI_NOT_FOUND;
  // This cannot fail here: Size was computed from Digits, and each of those characters has been
  // found to be a hex digit.
  ConfigHexToBytes(Bytes, Size, Path, Digits);
  EFI_DEVICE_PATH_PROTOCOL *Node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bytes);
  BOOLEAN KnownType = (Node->Type >= HARDWARE_DEVICE_PATH && Node->Type <= BBS_DEVICE_PATH) ||
                      Node->Type == END_DEVICE_PATH_TYPE;
  // LocateDevicePath walks the nodes by their lengths: only a whole path
  // that ends inside the decoded bytes may reach it.
  if (KnownType && DevicePathNodeLength(Node) <= Size && IsWholeDevicePath(Bytes, Size)) {
    // LocateDevicePath moves the pointer it is given along the path, so it gets one of its own;
    // Bytes must keep the start of the block for the free below.
    EFI_DEVICE_PATH_PROTOCOL *Remaining = Node;
    EFI_HANDLE Found = nullptr;
    if (!EFI_ERROR(gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Found))) {
      *Handle = Found;
      Status = EFI_SUCCESS;
    }
  }
  FreeAndNull(&Bytes);
  return Status;
}

// Compacts the string with two indexes. "&OFFSET=0&VALUE=05&WIDTH=1" becomes "&OFFSET=0&WIDTH=1".
VOID ConfigStripValues(CHAR16 *Config, UINTN Size) {
  if (Config == nullptr) {
    return;
  }
  UINTN Length = 0;
  UINTN Max = Size / sizeof(CHAR16);
  while (Length < Max && Config[Length] != 0) {
    Length++;
  }
  UINTN Write = 0;
  UINTN Read = 0;
  while (Read < Length) {
    // 7 is the length of "&VALUE=", so the comparison stays inside the measured text.
    if (Config[Read] == u'&' && Length - Read >= 7 &&
        WideStrNCompare(Config + Read + 1, u"VALUE=", 6) == 0) {
      // Steps over the element's own '&', at which the loop below would otherwise stop at once.
      Read++;
      while (Read < Length && Config[Read] != u'&') {
        Read++;
      }
      // The '&' that ended the element is looked at afresh, so VALUE elements in a row are all
      // removed.
      continue;
    }
    // Write never passes Read, so no character is overwritten before it has been read.
    Config[Write++] = Config[Read++];
  }
  // Write equals Max only when the text fills the buffer without a terminator and nothing was
  // removed; there is no room for one then.
  if (Write < Max) {
    Config[Write] = 0;
  }
}
