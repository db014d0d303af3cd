// Unifont's hex format (one "XXXX:" code point and 32 or 64 hex digits of 16
// rows per line) and the table's binary form: the signature, the glyph
// count, then the offsets, the widths and the rows as the table holds them
// (little-endian, as the board is).
#include "sim/console/GlyphTable.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "sim/core/LargeBuffer.h"

namespace sim {

namespace {

// Converts glyph tables between Unifont's text and a binary form that can be mapped and used in
// place. ReadGlyphTable looks at the first eight bytes and hands the path to the binary or the hex
// reader. Both readers build a local table and move it into the caller's only once it is complete,
// so a failed read leaves the caller's table alone. WriteGlyphBinary stores the same three arrays
// in the order and sizes that ReadGlyphBinary expects, so the two must change together.
constexpr char kSignature[8] = {'O', 'R', 'N', 'G', 'L', 'Y', 'F', '1'};
constexpr size_t kCodePoints = kGlyphCodePoints;
// 12 bytes, a multiple of four, which keeps the offsets that follow aligned for 32-bit reads.
constexpr size_t kHeadBytes = sizeof(kSignature) + sizeof(uint32_t);

int HexValue(char C) {
  if (C >= '0' && C <= '9') {
    return C - '0';
  }
  if (C >= 'A' && C <= 'F') {
    return C - 'A' + 10;
  }
  if (C >= 'a' && C <= 'f') {
    return C - 'a' + 10;
  }
  return -1;
}

// One line; false for anything that is not a plane-0 glyph of 8 or 16 pixels.
bool ParseLine(const std::string &Line, uint32_t *Code, bool *IsWide, uint16_t Rows[16]) {
  size_t Colon = Line.find(':');
  // At most six digits come before the colon, so the value cannot overflow 32 bits.
  if (Colon == std::string::npos || Colon == 0 || Colon > 6) {
    return false;
  }
  uint32_t Value = 0;
  for (size_t I = 0; I < Colon; I++) {
    int H = HexValue(Line[I]);
    if (H < 0) {
      return false;
    }
    Value = Value * 16 + (uint32_t)H;
  }
  // Trailing carriage returns and spaces are not counted: "0041:" with 32 digits and a carriage
  // return has 38 characters, giving 33 and then 32.
  size_t Digits = Line.size() - Colon - 1;
  while (Digits > 0 && (Line[Colon + Digits] == '\r' || Line[Colon + Digits] == ' ')) {
    Digits--;
  }
  if (Value > 0xFFFF || (Digits != 32 && Digits != 64)) {
    return false;
  }
  size_t PerRow = Digits / 16;
  for (int Row = 0; Row < 16; Row++) {
    uint32_t Bits = 0;
    for (size_t D = 0; D < PerRow; D++) {
      int H = HexValue(Line[Colon + 1 + Row * PerRow + D]);
      if (H < 0) {
        return false;
      }
      Bits = Bits * 16 + (uint32_t)H;
    }
    // An 8-pixel row moves to the high byte, so 0x18 becomes 0x1800 and bit 15 is the leftmost
    // pixel in both widths.
    Rows[Row] = PerRow == 2 ? (uint16_t)(Bits << 8) : (uint16_t)Bits;
  }
  *Code = Value;
  *IsWide = PerRow == 4;
  return true;
}

bool HasSignature(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  char Head[sizeof(kSignature)] = {};
  return In.read(Head, sizeof(Head)) && std::memcmp(Head, kSignature, sizeof(Head)) == 0;
}

} // namespace

bool ReadGlyphHex(const std::string &Path, GLYPH_TABLE *Table) {
  std::ifstream In(Path);
  if (!In) {
    return false;
  }
  GLYPH_TABLE Read;
  Read.OffsetStore.assign(kCodePoints, kNoGlyph);
  Read.WideStore.assign(kCodePoints, 0);
  Read.RowStore.reserve(60000 * 16);
  std::string Line;
  uint16_t Rows[16];
  while (std::getline(In, Line)) {
    uint32_t Code;
    bool IsWide;
    if (!ParseLine(Line, &Code, &IsWide, Rows)) {
      continue;
    }
    // Taken before the rows are appended, so it is the index of the glyph's first row: 0, 16, 32
    // and so on. If a code point comes twice, the later glyph wins.
    Read.OffsetStore[Code] = (uint32_t)Read.RowStore.size();
    Read.WideStore[Code] = IsWide ? 1 : 0;
    Read.RowStore.insert(Read.RowStore.end(), Rows, Rows + 16);
  }
  if (Read.RowStore.empty()) {
    return false;
  }
  // The pointers are set only after the last append, since a growing vector may move its data.
  // Moving the table keeps them valid because the vectors hand over their buffers; a copy would
  // still point into the original's.
  Read.Offset = Read.OffsetStore.data();
  Read.Wide = Read.WideStore.data();
  Read.Rows = Read.RowStore.data();
  Read.RowCount = Read.RowStore.size();
  *Table = std::move(Read);
  return true;
}

bool ReadGlyphBinary(const std::string &Path, GLYPH_TABLE *Table) {
  GLYPH_TABLE Read;
  size_t Size = 0;
  Read.File = MapReadOnlyFile(Path, &Size);
  if (Read.File == nullptr || Size < kHeadBytes ||
      std::memcmp(Read.File.get(), kSignature, sizeof(kSignature)) != 0) {
    return false;
  }
  const uint8_t *Bytes = Read.File.get();
  uint32_t Glyphs = 0;
  std::memcpy(&Glyphs, Bytes + sizeof(kSignature), sizeof(Glyphs));
  // The rows start at 12 + 262144 + 65536 = 327692. With two glyphs the file must be exactly 64
  // bytes longer, 327756.
  size_t RowsAt = kHeadBytes + kCodePoints * sizeof(uint32_t) + kCodePoints;
  if (Glyphs == 0 || Glyphs > kCodePoints ||
      Size != RowsAt + (size_t)Glyphs * 16 * sizeof(uint16_t)) {
    return false;
  }
  // The layout keeps every array on its own alignment within the page-aligned mapping.
  Read.Offset = reinterpret_cast<const uint32_t *>(Bytes + kHeadBytes);
  Read.Wide = Bytes + kHeadBytes + kCodePoints * sizeof(uint32_t);
  Read.Rows = reinterpret_cast<const uint16_t *>(Bytes + RowsAt);
  Read.RowCount = (size_t)Glyphs * 16;
  // Checked once here so that users can index the rows directly. The sum is made in size_t because
  // an offset such as 0xFFFFFFF0 plus 16 would wrap to 0 in 32 bits.
  for (size_t Code = 0; Code < kCodePoints; Code++) {
    uint32_t At = Read.Offset[Code];
    if (At != kNoGlyph && ((size_t)At + 16 > Read.RowCount || At % 16 != 0)) {
      return false;
    }
  }
  *Table = std::move(Read);
  return true;
}

bool ReadGlyphTable(const std::string &Path, GLYPH_TABLE *Table) {
  return HasSignature(Path) ? ReadGlyphBinary(Path, Table) : ReadGlyphHex(Path, Table);
}

bool WriteGlyphBinary(const GLYPH_TABLE &Table, const std::string &Path, std::string *Error) {
  if (Table.Offset == nullptr || Table.Wide == nullptr || Table.Rows == nullptr ||
      Table.RowCount == 0 || Table.RowCount % 16 != 0) {
    *Error = "not a glyph table of every plane-0 code point";
    return false;
  }
  std::string Temporary = Path + ".new";
  std::ofstream Out(Temporary, std::ios::binary | std::ios::trunc);
  uint32_t Glyphs = (uint32_t)(Table.RowCount / 16);
  Out.write(kSignature, sizeof(kSignature));
  Out.write(reinterpret_cast<const char *>(&Glyphs), sizeof(Glyphs));
  Out.write(reinterpret_cast<const char *>(Table.Offset), kCodePoints * sizeof(uint32_t));
  Out.write(reinterpret_cast<const char *>(Table.Wide), kCodePoints);
  Out.write(reinterpret_cast<const char *>(Table.Rows), Table.RowCount * sizeof(uint16_t));
  // Closing flushes the last bytes, so a late write error shows in the stream state tested next.
  // After such an error the rename is not tried and the file at Path stays as it was.
  Out.close();
  if (!Out || std::rename(Temporary.c_str(), Path.c_str()) != 0) {
    std::remove(Temporary.c_str());
    *Error = "cannot write " + Path;
    return false;
  }
  return true;
}

} // namespace sim
