// The console's glyph table: Unifont's plane-0 glyphs by code point. The
// build turns GNU Unifont's hex file into the table's binary form once
// (glyphc), which the board reads in one go at power-on; a hex file is
// still read line by line where one is named instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

constexpr uint32_t kNoGlyph = 0xFFFFFFFF;

constexpr size_t kGlyphCodePoints = 0x10000;

/// The table's arrays point into what it read: the binary form's file mapped
/// as it is (only the pages of the glyphs drawn are ever read), or the arrays
/// a hex file was parsed into.
struct GLYPH_TABLE {
  const uint32_t *Offset = nullptr; // per code point: index into Rows, kNoGlyph when absent
  const uint8_t *Wide = nullptr;    // per code point: 1 for a 16-pixel glyph
  const uint16_t *Rows = nullptr;   // 16 rows per glyph, bit 15 the leftmost pixel
  size_t RowCount = 0;

  std::shared_ptr<const uint8_t> File; // the binary form, mapped
  std::vector<uint32_t> OffsetStore;   // or the arrays parsed from hex
  std::vector<uint8_t> WideStore;
  std::vector<uint16_t> RowStore;
};

/// Reads Unifont's hex format; lines that are not a plane-0 glyph of 8 or 16
/// pixels are skipped. False when the file cannot be read or holds no glyph.
bool ReadGlyphHex(const std::string &Path, GLYPH_TABLE *Table);

/// Reads the binary form, every offset checked against the rows. False when
/// the file cannot be read or is not a well-formed table.
bool ReadGlyphBinary(const std::string &Path, GLYPH_TABLE *Table);

/// Either form, told apart by the binary form's signature.
bool ReadGlyphTable(const std::string &Path, GLYPH_TABLE *Table);

/// Writes the binary form beside Path and renames it into place, so that a
/// board that has the old table mapped keeps reading it whole; false with
/// *Error when the file cannot be written.
bool WriteGlyphBinary(const GLYPH_TABLE &Table, const std::string &Path, std::string *Error);

} // namespace sim
