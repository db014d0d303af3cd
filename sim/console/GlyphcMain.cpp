// glyphc: turns GNU Unifont's hex file into the console's glyph table, once
// at build time, so that the board does not parse 3.7 MB of text at power-on.
#include <cstdio>
#include <string>

#include "sim/console/GlyphTable.h"

int main(int Argc, char **Argv) {
  if (Argc != 3) {
    std::fprintf(stderr, "usage: glyphc UNIFONT.hex OUT.glyphs\n");
    return 2;
  }
  sim::GLYPH_TABLE Table;
  if (!sim::ReadGlyphHex(Argv[1], &Table)) {
    std::fprintf(stderr, "glyphc: %s: no glyphs read\n", Argv[1]);
    return 1;
  }
  std::string Error;
  if (!sim::WriteGlyphBinary(Table, Argv[2], &Error)) {
    std::fprintf(stderr, "glyphc: %s\n", Error.c_str());
    return 1;
  }
  return 0;
}
