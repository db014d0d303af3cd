// The console's glyphs: the table the build made from GNU Unifont, read in
// one go (or a font named by $ORN_UNIFONT, in either form).
#include "sim/console/Glyphs.h"

#include <cstdlib>

#include "sim/console/GlyphTable.h"

namespace sim {

namespace {

constexpr const char *kDebianUnifont = "/usr/share/unifont/unifont.hex";

struct FONT {
  bool Tried = false;
  std::string Path;
  GLYPH_TABLE Table;
};

FONT mFont;

void Load() {
  if (mFont.Tried) {
    return;
  }
  mFont.Tried = true;
  const char *Env = std::getenv("ORN_UNIFONT");
  std::vector<std::string> Paths;
  if (Env != nullptr && *Env != 0) {
    Paths.push_back(Env);
  } else {
#ifdef ORN_GLYPH_TABLE_PATH
    Paths.push_back(ORN_GLYPH_TABLE_PATH);
#endif
    Paths.push_back(kDebianUnifont);
  }
  for (const std::string &Path : Paths) {
    if (ReadGlyphTable(Path, &mFont.Table)) {
      mFont.Path = Path;
      return;
    }
  }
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
  return mFont.Table.Offset[C] != kNoGlyph;
}

bool GlyphIsWide(CHAR16 C) {
  if (IsControl(C) || IsSurrogate(C)) {
    return false;
  }
  if (!GlyphsLoaded()) {
    return FallbackWide(C);
  }
  if (mFont.Table.Offset[C] == kNoGlyph) {
    return FallbackWide(C);
  }
  return mFont.Table.Wide[C] != 0;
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
  const uint16_t *Source = &mFont.Table.Rows[mFont.Table.Offset[C]];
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
