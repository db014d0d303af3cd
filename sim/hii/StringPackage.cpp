// String packages: decoding the SIBT blocks of a package into ids and texts,
// and encoding them again after NewString or SetString.
#include <bit>
#include <cstdio>
#include <cstring>

#include "sim/hii/HiiInternal.h"

namespace sim::hii {

namespace {

/// Bounded little-endian reader over [Pos, End) of one package.
class Reader {
public:
  // Pos and End are offsets from the start of the package, so Pos() can be reported as an error
  // offset directly. Pos must not exceed End, or Left() would wrap around.
  Reader(const uint8_t *Data, size_t End, size_t Pos) : mData(Data), mEnd(End), mPos(Pos) {}

  size_t Pos() const { return mPos; }
  size_t Left() const { return mEnd - mPos; }
  // Like the wider reads below, a failed read leaves both the position and *V unchanged.
  bool U8(uint8_t *V) {
    if (Left() < 1) {
      return false;
    }
    *V = mData[mPos++];
    return true;
  }
  bool U16(uint16_t *V) {
    if (Left() < 2) {
      return false;
    }
    *V = (uint16_t)(mData[mPos] | (mData[mPos + 1] << 8));
    mPos += 2;
    return true;
  }
  bool U32(uint32_t *V) {
    if (Left() < 4) {
      return false;
    }
    *V = (uint32_t)mData[mPos] | ((uint32_t)mData[mPos + 1] << 8) |
         ((uint32_t)mData[mPos + 2] << 16) | ((uint32_t)mData[mPos + 3] << 24);
    mPos += 4;
    return true;
  }
  bool Skip(size_t N) {
    if (Left() < N) {
      return false;
    }
    mPos += N;
    return true;
  }
  /// A NUL-terminated UCS-2 text, terminator consumed.
  bool Ucs2(std::u16string *Out) {
    // The terminator is found first, so the text is made at its size in one go.
    size_t At = mPos;
    // Steps by whole characters and stops at a zero one or when fewer than 2 bytes are left. A
    // single zero byte does not end the text: 0x41 0x00 is 'A'.
    while (mEnd - At >= 2 && (mData[At] | mData[At + 1]) != 0) {
      At += 2;
    }
    Out->resize((At - mPos) / 2);
    for (char16_t &C : *Out) {
      C = (char16_t)(mData[mPos] | (mData[mPos + 1] << 8));
      mPos += 2;
    }
    if (mEnd - mPos < 2) {
      return false; // no terminator: what stood before the end is kept, as read
    }
    mPos += 2;
    return true;
  }
  /// A NUL-terminated SCSU text in the single-byte mode without tags: ASCII
  /// and the default window 0 (U+0080..U+00FF). Tags are refused.
  bool Scsu(std::u16string *Out, bool *BadTag) {
    Out->clear();
    *BadTag = false;
    for (;;) {
      uint8_t B;
      if (!U8(&B)) {
        return false;
      }
      if (B == 0) {
        return true;
      }
      // Bytes below 0x20 are SCSU tags, apart from NUL, tab, line feed and carriage return, which
      // stand for themselves.
      if (B < 0x20 && B != 0x09 && B != 0x0A && B != 0x0D) {
        *BadTag = true;
        // Steps back onto the tag, so that Pos() gives its offset for the error.
        mPos--;
        return false;
      }
      // In this mode the byte value is the code point: 0xE9 becomes U+00E9.
      Out->push_back((char16_t)B);
    }
  }

private:
  const uint8_t *mData;
  size_t mEnd;
  size_t mPos;
};

/// Collects the decoded strings and the first fault.
struct Decoder {
  StringPackage *Out;
  size_t *ErrorOffset;
  std::string *Error;

  // Returns the error status itself, so a caller can report and leave in one statement. Either
  // output pointer may be null.
  EFI_STATUS Fail(size_t Offset, const std::string &What) {
    if (ErrorOffset != nullptr) {
      *ErrorOffset = Offset;
    }
    if (Error != nullptr) {
      *Error = What;
    }
    return EFI_INVALID_PARAMETER;
  }

  // Ids are 16 bits and start at 1, so at most 0xFFFF entries fit: with 65530 present, 5 more are
  // accepted and 6 refused. Has to be asked before entries are added.
  bool Room(size_t Count) const { return Out->Strings.size() + Count <= 0xFFFF; }

  // The entry's id follows from its place: it is the size of Strings after the push.
  void Add(std::u16string Text, bool HasFont, uint8_t FontId) {
    StringEntry E;
    E.Present = true;
    E.Text = std::move(Text);
    E.HasFont = HasFont;
    E.FontId = FontId;
    Out->Strings.push_back(std::move(E));
  }
};

EFI_STATUS DecodeText(Decoder &D, Reader &R, size_t Start, uint8_t Type, uint16_t Count) {
  // Relies on the numbering of the block types: the four SCSU kinds come before the four UCS-2
  // kinds, and within both groups the kinds with a font are odd.
  bool Ucs2 = Type >= EFI_HII_SIBT_STRING_UCS2;
  bool HasFont = (Type & 1) != 0;
  uint8_t FontId = 0;
  // The font id comes before the string count in the block, so it has to be read first.
  if (HasFont && !R.U8(&FontId)) {
    return D.Fail(Start, "string block runs past the package");
  }
  bool Many = Type == EFI_HII_SIBT_STRINGS_SCSU || Type == EFI_HII_SIBT_STRINGS_SCSU_FONT ||
              Type == EFI_HII_SIBT_STRINGS_UCS2 || Type == EFI_HII_SIBT_STRINGS_UCS2_FONT;
  // Single-string kinds carry no count and keep the Count passed in.
  if (Many && !R.U16(&Count)) {
    return D.Fail(Start, "string block runs past the package");
  }
  if (!D.Room(Count)) {
    return D.Fail(Start, "string ids pass 0xFFFF");
  }
  for (uint16_t I = 0; I < Count; I++) {
    std::u16string Text;
    bool BadTag = false;
    bool Ok = Ucs2 ? R.Ucs2(&Text) : R.Scsu(&Text, &BadTag);
    // Tested before Ok, because Scsu returns false for a tag as well and the tag has its own
    // message and offset.
    if (BadTag) {
      return D.Fail(R.Pos(), "SCSU tag byte in a string (only single-byte mode is read)");
    }
    if (!Ok) {
      return D.Fail(Start, "string text runs past the package");
    }
    D.Add(std::move(Text), HasFont, FontId);
  }
  return EFI_SUCCESS;
}

// Reads the second type and a length of 1, 2 or 4 bytes, keeps font definitions and steps over the
// rest of the block. Length counts from the block's first byte, so it includes the header.
EFI_STATUS DecodeExtended(Decoder &D, Reader &R, size_t Start, uint8_t Type) {
  uint8_t Type2 = 0;
  uint32_t Length = 0;
  bool Ok = R.U8(&Type2);
  size_t HeaderSize = 0;
  if (Type == EFI_HII_SIBT_EXT1) {
    uint8_t L8 = 0;
    Ok = Ok && R.U8(&L8);
    Length = L8;
    HeaderSize = sizeof(EFI_HII_SIBT_EXT1_BLOCK);
  } else if (Type == EFI_HII_SIBT_EXT2) {
    uint16_t L16 = 0;
    Ok = Ok && R.U16(&L16);
    Length = L16;
    HeaderSize = sizeof(EFI_HII_SIBT_EXT2_BLOCK);
  } else {
    Ok = Ok && R.U32(&Length);
    HeaderSize = sizeof(EFI_HII_SIBT_EXT4_BLOCK);
  }
  if (!Ok) {
    return D.Fail(Start, "extended block header runs past the package");
  }
  // The first test keeps the subtraction from wrapping. The reader stands just after the header
  // here, so passing both means the block ends within the package.
  if (Length < HeaderSize || Length - HeaderSize > R.Left()) {
    return D.Fail(Start, "extended block length runs past the package");
  }
  size_t BodyEnd = Start + Length;
  if (Type == EFI_HII_SIBT_EXT2 && Type2 == EFI_HII_SIBT_FONT) {
    // The font block names a font for later *_FONT blocks; it defines no id.
    uint8_t FontId;
    StringFont F;
    uint16_t Size;
    uint32_t Style;
    // The reads are bounded by the package, not by the block, so a short block would take bytes
    // from the next one; the last test catches that.
    if (!R.U8(&FontId) || !R.U16(&Size) || !R.U32(&Style) || R.Pos() > BodyEnd) {
      return D.Fail(Start, "font block shorter than its fields");
    }
    F.Size = Size;
    F.Style = Style;
    for (;;) {
      uint16_t C;
      // Checked before the read, so the name cannot run on into the following block.
      if (R.Pos() + 2 > BodyEnd || !R.U16(&C)) {
        return D.Fail(Start, "font name runs past its block");
      }
      if (C == 0) {
        break;
      }
      F.Name.push_back((char16_t)C);
    }
    // A later font block with the same id replaces the earlier font.
    D.Out->Fonts[FontId] = std::move(F);
  }
  // Unknown extended blocks are skipped by their length, as they are meant to be.
  R.Skip(BodyEnd - R.Pos());
  return EFI_SUCCESS;
}

void Put8(std::vector<uint8_t> &Out, uint8_t V) {
  Out.push_back(V);
}
void Put16(std::vector<uint8_t> &Out, uint16_t V) {
  Out.push_back((uint8_t)V);
  Out.push_back((uint8_t)(V >> 8));
}
void Put32(std::vector<uint8_t> &Out, uint32_t V) {
  Put16(Out, (uint16_t)V);
  Put16(Out, (uint16_t)(V >> 16));
}
// UCS-2 text as the package holds it: little-endian, as the host is.
void PutText(std::vector<uint8_t> &Out, const std::u16string &Text) {
  static_assert(std::endian::native == std::endian::little, "packages are little-endian");
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(Text.c_str());
  // One character more than size() is copied, which takes in the NUL that c_str() guarantees: "Hi"
  // becomes 48 00 69 00 00 00.
  Out.insert(Out.end(), Bytes, Bytes + (Text.size() + 1) * sizeof(char16_t));
}
void PutAscii(std::vector<uint8_t> &Out, const std::string &Text) {
  Out.insert(Out.end(), Text.begin(), Text.end());
}

// The same writes, only counted: the size of a package without building it.
struct ByteCount {
  size_t Bytes = 0;
};
// These overloads have to add exactly what their vector twins append, since StringPackageSize
// depends on it for the package length limit.
void Put8(ByteCount &Out, uint8_t) {
  Out.Bytes += 1;
}
void Put16(ByteCount &Out, uint16_t) {
  Out.Bytes += 2;
}
void Put32(ByteCount &Out, uint32_t) {
  Out.Bytes += 4;
}
void PutText(ByteCount &Out, const std::u16string &Text) {
  Out.Bytes += (Text.size() + 1) * sizeof(char16_t);
}
void PutAscii(ByteCount &Out, const std::string &Text) {
  Out.Bytes += Text.size();
}

/// The serialized size of the string blocks, near enough to reserve the output once.
size_t BlockBytes(const StringPackage &P) {
  // Only a reserve hint, so a wrong figure costs a reallocation and nothing else. A string takes 3
  // bytes plus its characters, or 4 with a font id, and 4 is used for all.
  size_t Bytes = 16;
  for (const auto &[Id, F] : P.Fonts) {
    Bytes += 16 + 2 * F.Name.size();
  }
  for (const StringEntry &E : P.Strings) {
    Bytes += 4 + 2 * E.Text.size();
  }
  return Bytes;
}

} // namespace

std::string StringPackage::Primary() const {
  size_t Semi = Languages.find(';');
  return Semi == std::string::npos ? Languages : Languages.substr(0, Semi);
}

// Decodes into a local package that is moved to *Out only at the END block, so a failed parse
// leaves *Out as it was.
EFI_STATUS ParseStringPackage(const uint8_t *Data, size_t Size, StringPackage *Out,
                              size_t *ErrorOffset, std::string *Error) {
  StringPackage P;
  Decoder D{&P, ErrorOffset, Error};
  // The extra byte is the least a language can take, its NUL. Together with the test of Length
  // below, this means the fixed header fields can be read without checking each result.
  if (Data == nullptr || Size < EFI_HII_STRING_PACKAGE_HDR_FIXED_SIZE + 1) {
    return D.Fail(0, "string package shorter than its header");
  }
  uint32_t Length = HiiPackageLength(Data);
  if (Length > Size || Length < EFI_HII_STRING_PACKAGE_HDR_FIXED_SIZE + 1) {
    return D.Fail(0, "string package length does not fit");
  }
  Reader H(Data, Length, 4);
  uint32_t HdrSize, InfoOffset;
  H.U32(&HdrSize);
  H.U32(&InfoOffset);
  for (CHAR16 &C : P.LanguageWindow) {
    uint16_t V;
    H.U16(&V);
    C = (CHAR16)V;
  }
  H.U16(&P.LanguageName);
  if (HdrSize < EFI_HII_STRING_PACKAGE_HDR_FIXED_SIZE + 1 || HdrSize > Length) {
    return D.Fail(4, "string package header size does not fit");
  }
  // The blocks must start after the header and leave at least one byte for the END block.
  if (InfoOffset < HdrSize || InfoOffset >= Length) {
    return D.Fail(8, "string information offset outside the package");
  }
  const uint8_t *Lang = Data + EFI_HII_STRING_PACKAGE_HDR_FIXED_SIZE;
  // The search stops at the header's end, so a language cannot borrow a NUL from the string
  // blocks.
  const void *Nul = memchr(Lang, 0, HdrSize - EFI_HII_STRING_PACKAGE_HDR_FIXED_SIZE);
  if (Nul == nullptr) {
    return D.Fail(EFI_HII_STRING_PACKAGE_HDR_FIXED_SIZE,
                  "language is not terminated in the header");
  }
  P.Languages.assign(reinterpret_cast<const char *>(Lang),
                     static_cast<const uint8_t *>(Nul) - Lang);
  if (P.Languages.empty()) {
    return D.Fail(EFI_HII_STRING_PACKAGE_HDR_FIXED_SIZE, "string package without a language");
  }

  Reader R(Data, Length, InfoOffset);
  for (;;) {
    // Kept because most faults are reported at the start of their block, not where the reader
    // stopped.
    size_t Start = R.Pos();
    uint8_t Type;
    if (!R.U8(&Type)) {
      return D.Fail(Start, "string blocks run past the package without an end block");
    }
    EFI_STATUS Status = EFI_SUCCESS;
    switch (Type) {
    // The only successful way out; bytes after this block are not looked at.
    case EFI_HII_SIBT_END:
      *Out = std::move(P);
      return EFI_SUCCESS;
    case EFI_HII_SIBT_STRING_SCSU:
    case EFI_HII_SIBT_STRING_SCSU_FONT:
    case EFI_HII_SIBT_STRINGS_SCSU:
    case EFI_HII_SIBT_STRINGS_SCSU_FONT:
    case EFI_HII_SIBT_STRING_UCS2:
    case EFI_HII_SIBT_STRING_UCS2_FONT:
    case EFI_HII_SIBT_STRINGS_UCS2:
    case EFI_HII_SIBT_STRINGS_UCS2_FONT:
      Status = DecodeText(D, R, Start, Type, 1);
      break;
    case EFI_HII_SIBT_DUPLICATE: {
      uint16_t Id;
      if (!R.U16(&Id)) {
        return D.Fail(Start, "duplicate block runs past the package");
      }
      // The target must come earlier and hold a string, so a skipped id is refused and no chain or
      // loop of duplicates can arise.
      if (Id == 0 || Id > P.Strings.size() || !P.Strings[Id - 1].Present) {
        return D.Fail(Start, "duplicate of a string id not defined before it");
      }
      if (!D.Room(1)) {
        return D.Fail(Start, "string ids pass 0xFFFF");
      }
      // The new id gets its own text and font, so setting one string later does not change the
      // other. It is written back as a full text block.
      StringEntry Copy = P.Strings[Id - 1];
      P.Strings.push_back(std::move(Copy));
      break;
    }
    case EFI_HII_SIBT_SKIP1:
    case EFI_HII_SIBT_SKIP2: {
      uint16_t Count = 0;
      uint8_t C8;
      // A one-byte count is widened into Count; the comma expression yields true once it has been
      // stored.
      bool Ok = Type == EFI_HII_SIBT_SKIP1 ? (R.U8(&C8) && (Count = C8, true)) : R.U16(&Count);
      if (!Ok) {
        return D.Fail(Start, "skip block runs past the package");
      }
      if (!D.Room(Count)) {
        return D.Fail(Start, "string ids pass 0xFFFF");
      }
      // The added entries are not Present, so the ids are used up without naming a string.
      P.Strings.resize(P.Strings.size() + Count);
      break;
    }
    case EFI_HII_SIBT_EXT1:
    case EFI_HII_SIBT_EXT2:
    case EFI_HII_SIBT_EXT4:
      Status = DecodeExtended(D, R, Start, Type);
      break;
    default:
      // Without a known layout the block's length is unknown too, so decoding cannot go on past
      // it.
      return D.Fail(
          Start, "unknown string block type 0x" + [&] {
            char Hex[8];
            snprintf(Hex, sizeof(Hex), "%02X", Type);
            return std::string(Hex);
          }());
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
}

namespace {

/// Writes the package after its 4-byte package header.
template <typename SINK> void WriteStringPackage(const StringPackage &P, SINK &Out) {
  uint32_t HdrSize = (uint32_t)(EFI_HII_STRING_PACKAGE_HDR_FIXED_SIZE + P.Languages.size() + 1);
  // Written twice: first as the header size, then as the offset of the string blocks, which follow
  // the header directly.
  Put32(Out, HdrSize);
  Put32(Out, HdrSize);
  for (CHAR16 C : P.LanguageWindow) {
    Put16(Out, (uint16_t)C);
  }
  Put16(Out, P.LanguageName);
  PutAscii(Out, P.Languages);
  Put8(Out, 0);

  // Fonts go first, so each is declared before the strings that use its id.
  for (const auto &[Id, F] : P.Fonts) {
    // The length of the whole block, NUL included: 11 bytes of fields and 12 for a five-letter
    // name give 23. It has to match the writes below, or a reader would lose its place.
    size_t Length = offsetof(EFI_HII_SIBT_FONT_BLOCK, FontName) + 2 * (F.Name.size() + 1);
    Put8(Out, EFI_HII_SIBT_EXT2);
    Put8(Out, EFI_HII_SIBT_FONT);
    Put16(Out, (uint16_t)Length);
    Put8(Out, Id);
    Put16(Out, F.Size);
    Put32(Out, F.Style);
    PutText(Out, F.Name);
  }
  size_t I = 0;
  while (I < P.Strings.size()) {
    if (!P.Strings[I].Present) {
      size_t Run = 0;
      // Joins neighbouring absent ids into one block, up to what a 16-bit count holds; a longer
      // run continues in the next pass. 5 absent ids become a SKIP1 block, 300 a SKIP2 block.
      while (I + Run < P.Strings.size() && !P.Strings[I + Run].Present && Run < 0xFFFF) {
        Run++;
      }
      if (Run <= 0xFF) {
        Put8(Out, EFI_HII_SIBT_SKIP1);
        Put8(Out, (uint8_t)Run);
      } else {
        Put8(Out, EFI_HII_SIBT_SKIP2);
        Put16(Out, (uint16_t)Run);
      }
      I += Run;
      continue;
    }
    const StringEntry &E = P.Strings[I];
    if (E.HasFont) {
      Put8(Out, EFI_HII_SIBT_STRING_UCS2_FONT);
      Put8(Out, E.FontId);
    } else {
      Put8(Out, EFI_HII_SIBT_STRING_UCS2);
    }
    PutText(Out, E.Text);
    I++;
  }
  Put8(Out, EFI_HII_SIBT_END);
}

} // namespace

std::vector<uint8_t> SerializeStringPackage(const StringPackage &P) {
  // The first 4 bytes hold the place of the package header, which is filled in last, when the size
  // is known.
  std::vector<uint8_t> Out(4, 0);
  Out.reserve(EFI_HII_STRING_PACKAGE_HDR_FIXED_SIZE + P.Languages.size() + BlockBytes(P));
  WriteStringPackage(P, Out);
  HiiSetPackageHeader(Out.data(), (uint32_t)Out.size(), EFI_HII_PACKAGE_STRINGS);
  return Out;
}

size_t StringPackageSize(const StringPackage &P) {
  // Starts at 4 for the package header, which WriteStringPackage does not write.
  ByteCount Count{4};
  WriteStringPackage(P, Count);
  return Count.Bytes;
}

} // namespace sim::hii
