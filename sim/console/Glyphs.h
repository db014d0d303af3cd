// Glyphs of the hosted firmware: GNU Unifont (Debian package "unifont",
// /usr/share/unifont/unifont.hex), turned into a glyph table at build time
// (glyphc) that the board maps at power-on. A glyph is 8 or 16
// pixels wide; the 16 rows of Unifont sit in a 19-row cell as UEFI's narrow
// and wide glyphs do (one row above, two below; box-drawing and block
// characters are stretched so that lines meet from cell to cell). The text
// console and the HII Font service use the same widths.
#pragma once

#include <cstdint>
#include <string>

#include "platform/uefi/UefiBaseType.h"

namespace sim {

constexpr int kGlyphHeight = 19;
constexpr int kNarrowGlyphWidth = 8;
constexpr int kWideGlyphWidth = 16;

/// Loads the font on first use: $ORN_UNIFONT (a hex file or a glyph table),
/// else the build's glyph table, else the Debian hex file. Without a font,
/// widths follow the East Asian wide ranges and glyphs are hollow boxes.
bool GlyphsLoaded();
/// Forgets the font; the next use reads it again (tests that point
/// $ORN_UNIFONT elsewhere).
void ReloadGlyphs();
/// Where the glyphs came from; empty when no font file was found.
const std::string &GlyphSourcePath();
/// True for a glyph two cells wide.
bool GlyphIsWide(CHAR16 C);
/// True when the font has a glyph for C (control characters never do).
bool GlyphExists(CHAR16 C);
/// Fills the 19 pixel rows of C's cell, bit 15 the leftmost pixel, and returns
/// the width (8 or 16). A character without a glyph gives the replacement box.
int GlyphRows(CHAR16 C, uint16_t Rows[kGlyphHeight]);

} // namespace sim
