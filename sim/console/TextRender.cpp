// Draws text cells into the frame buffer: 8 x 19 pixels per cell, the text
// screen centred in the current video mode, the 16 colours of a VGA palette.
#include "sim/console/ConsoleInternal.h"

#include "sim/console/Glyphs.h"

namespace sim {

namespace {

const uint32_t kPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                               0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                               0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

constexpr int kCursorRow = 16;

} // namespace

uint32_t TextColour(uint32_t Index) {
  return kPalette[Index & 0x0F];
}

void RenderTextCell(uint32_t Columns, uint32_t Rows, uint32_t Column, uint32_t Row,
                    const TextCell &Cell, bool Cursor) {
  uint32_t Width = FrameWidth();
  uint32_t Height = FrameHeight();
  uint32_t *Pixels = FramePixels();
  if (Pixels == nullptr) {
    return;
  }
  uint64_t TextWidth = (uint64_t)Columns * kNarrowGlyphWidth;
  uint64_t TextHeight = (uint64_t)Rows * kGlyphHeight;
  uint64_t Left = TextWidth < Width ? (Width - TextWidth) / 2 : 0;
  uint64_t Top = TextHeight < Height ? (Height - TextHeight) / 2 : 0;
  uint16_t Bits[kGlyphHeight];
  int GlyphWidth = GlyphRows(Cell.Char, Bits);
  if (!Cell.Wide) {
    GlyphWidth = kNarrowGlyphWidth; // a wide glyph the grid could not fit is cut to one cell
  }
  if (Cursor) {
    // Two rows under the glyph, as wide as the glyph, in the text colour.
    uint16_t Line = GlyphWidth == kWideGlyphWidth ? 0xFFFF : 0xFF00;
    Bits[kCursorRow] |= Line;
    Bits[kCursorRow + 1] |= Line;
  }
  uint32_t Foreground = kPalette[Cell.Attribute & 0x0F];
  uint32_t Background = kPalette[(Cell.Attribute >> 4) & 0x07];
  uint64_t X0 = Left + (uint64_t)Column * kNarrowGlyphWidth;
  uint64_t Y0 = Top + (uint64_t)Row * kGlyphHeight;
  // What of the cell lies inside the frame, worked out once rather than per pixel.
  if (X0 >= Width || Y0 >= Height) {
    return;
  }
  uint64_t Across = Width - X0 < (uint64_t)GlyphWidth ? Width - X0 : (uint64_t)GlyphWidth;
  uint64_t Down = Height - Y0 < (uint64_t)kGlyphHeight ? Height - Y0 : (uint64_t)kGlyphHeight;
  for (uint64_t Y = 0; Y < Down; Y++) {
    uint32_t *Line = Pixels + (Y0 + Y) * Width + X0;
    uint32_t RowBits = Bits[Y];
    for (uint64_t X = 0; X < Across; X++) {
      Line[X] = (RowBits & (0x8000u >> X)) != 0 ? Foreground : Background;
    }
  }
}

} // namespace sim
