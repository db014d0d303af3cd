// Reads Unifont's hex format: one "XXXX:" code point and 32 (narrow) or 64
// (wide) hex digits of 16 rows per line.
#include "sim/console/Glyphs.h"

#include <cstdlib>
#include <fstream>
#include <vector>

namespace sim {

namespace {

constexpr const char *kDebianUnifont = "/usr/share/unifont/unifont.hex";
constexpr uint32_t kNoGlyph = 0xFFFFFFFF;

struct FONT {
  bool Tried = false;
  std::string Path;
  std::vector<uint32_t> Offset; // per code point: index into Rows, kNoGlyph when absent
  std::vector<uint8_t> Wide;    // per code point
  std::vector<uint16_t> Rows;   // 16 rows per glyph
};

FONT mFont;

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
    Rows[Row] = PerRow == 2 ? (uint16_t)(Bits << 8) : (uint16_t)Bits;
  }
  *Code = Value;
  *IsWide = PerRow == 4;
  return true;
}

void Load() {
  if (mFont.Tried) {
    return;
  }
  mFont.Tried = true;
  const char *Env = std::getenv("ORN_UNIFONT");
  std::string Path = Env != nullptr && *Env != 0 ? Env : kDebianUnifont;
  std::ifstream In(Path);
  if (!In) {
    return;
  }
  mFont.Offset.assign(0x10000, kNoGlyph);
  mFont.Wide.assign(0x10000, 0);
  mFont.Rows.reserve(60000 * 16);
  std::string Line;
  uint16_t Rows[16];
  while (std::getline(In, Line)) {
    uint32_t Code;
    bool IsWide;
    if (!ParseLine(Line, &Code, &IsWide, Rows)) {
      continue;
    }
    mFont.Offset[Code] = (uint32_t)mFont.Rows.size();
    mFont.Wide[Code] = IsWide ? 1 : 0;
    mFont.Rows.insert(mFont.Rows.end(), Rows, Rows + 16);
  }
  if (mFont.Rows.empty()) {
    mFont.Offset.clear();
    mFont.Wide.clear();
    return;
  }
  mFont.Path = Path;
}

bool IsControl(CHAR16 C) {
  return C < 0x20 || (C >= 0x7F && C < 0xA0);
}

bool IsSurrogate(CHAR16 C) {
  return C >= 0xD800 && C <= 0xDFFF;
}

// East Asian wide ranges of the Basic Multilingual Plane, used without a font.
bool FallbackWide(CHAR16 C) {
  return (C >= 0x1100 && C <= 0x115F) || (C >= 0x2E80 && C <= 0xA4CF && C != 0x303F) ||
         (C >= 0xAC00 && C <= 0xD7A3) || (C >= 0xF900 && C <= 0xFAFF) ||
         (C >= 0xFE30 && C <= 0xFE4F) || (C >= 0xFF00 && C <= 0xFF60) ||
         (C >= 0xFFE0 && C <= 0xFFE6);
}

// Lines of box-drawing and block characters run to the cell's edges.
bool StretchesToEdges(CHAR16 C) {
  return C >= 0x2500 && C <= 0x259F;
}

} // namespace

bool GlyphsLoaded() {
  Load();
  return !mFont.Path.empty();
}

void ReloadGlyphs() {
  mFont = FONT();
}

const std::string &GlyphSourcePath() {
  Load();
  return mFont.Path;
}

bool GlyphExists(CHAR16 C) {
  if (IsControl(C) || IsSurrogate(C)) {
    return false;
  }
  if (!GlyphsLoaded()) {
    return true;
  }
  return mFont.Offset[C] != kNoGlyph;
}

bool GlyphIsWide(CHAR16 C) {
  if (IsControl(C) || IsSurrogate(C)) {
    return false;
  }
  if (!GlyphsLoaded()) {
    return FallbackWide(C);
  }
  if (mFont.Offset[C] == kNoGlyph) {
    return FallbackWide(C);
  }
  return mFont.Wide[C] != 0;
}

int GlyphRows(CHAR16 C, uint16_t Rows[kGlyphHeight]) {
  for (int I = 0; I < kGlyphHeight; I++) {
    Rows[I] = 0;
  }
  int Width = GlyphIsWide(C) ? kWideGlyphWidth : kNarrowGlyphWidth;
  if (C == u' ') {
    return Width;
  }
  if (!GlyphExists(C) || !GlyphsLoaded()) {
    // A hollow box, as fonts draw a missing glyph.
    uint16_t Edge = Width == kWideGlyphWidth ? 0x7FFE : 0x7E00;
    uint16_t Side = Width == kWideGlyphWidth ? 0x4002 : 0x4200;
    Rows[3] = Edge;
    for (int I = 4; I < 15; I++) {
      Rows[I] = Side;
    }
    Rows[15] = Edge;
    return Width;
  }
  const uint16_t *Source = &mFont.Rows[mFont.Offset[C]];
  for (int I = 0; I < 16; I++) {
    Rows[I + 1] = Source[I];
  }
  if (StretchesToEdges(C)) {
    Rows[0] = Source[0];
    Rows[17] = Source[15];
    Rows[18] = Source[15];
  }
  return Width;
}

} // namespace sim
