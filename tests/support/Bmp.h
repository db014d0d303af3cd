// BMP files built in code, for the image decoders of the boot side and the
// graphics library and for logos a POST screen shows.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace support {

/// A BMP file built field by field: the file header, a 40-byte info header,
/// Masks (for BI_BITFIELDS), Palette (4-byte blue, green, red, 0 entries),
/// then Pixels as given. A negative Height makes the rows top-down.
inline std::vector<uint8_t> BmpFile(int Width, int Height, int Bpp,
                                    const std::vector<uint8_t> &Palette,
                                    const std::vector<uint8_t> &Pixels, uint32_t Compression = 0,
                                    const std::vector<uint32_t> &Masks = {}) {
  std::vector<uint8_t> Out;
  auto U16 = [&](uint32_t V) {
    Out.push_back(V & 0xFF);
    Out.push_back((V >> 8) & 0xFF);
  };
  auto U32 = [&](uint32_t V) {
    U16(V & 0xFFFF);
    U16(V >> 16);
  };
  uint32_t Offset = 14 + 40 + static_cast<uint32_t>(Masks.size() * 4 + Palette.size());
  Out.push_back('B');
  Out.push_back('M');
  U32(Offset + static_cast<uint32_t>(Pixels.size())); // file size
  U32(0);                                             // reserved
  U32(Offset);                                        // pixel data offset
  U32(40);                                            // info header size
  U32(static_cast<uint32_t>(Width));
  U32(static_cast<uint32_t>(Height)); // negative = top-down
  U16(1);                             // planes
  U16(Bpp);
  U32(Compression);
  U32(static_cast<uint32_t>(Pixels.size()));      // image size
  U32(2835);                                      // horizontal resolution
  U32(2835);                                      // vertical resolution
  U32(static_cast<uint32_t>(Palette.size() / 4)); // colours used
  U32(0);                                         // important colours
  for (uint32_t M : Masks) {
    U32(M);
  }
  Out.insert(Out.end(), Palette.begin(), Palette.end());
  Out.insert(Out.end(), Pixels.begin(), Pixels.end());
  return Out;
}

/// An uncompressed BMP, bottom-up, rows padded to 4 bytes: Colour(x, y), y
/// counted from the top, is the palette index (depths up to 8) or the colour
/// 0x00RRGGBB (24 and 32 bits; the fourth byte of a 32-bit pixel is 0xEE).
inline std::vector<uint8_t> PixelBmp(int32_t Width, int32_t Height, uint16_t Bits,
                                     const std::vector<uint8_t> &Palette,
                                     const std::function<uint32_t(int, int)> &Colour) {
  std::vector<uint8_t> Rows;
  for (int32_t FileRow = 0; FileRow < Height; FileRow++) {
    int Y = Height - 1 - FileRow;
    std::vector<uint8_t> Row((Width * Bits + 31) / 32 * 4, 0);
    for (int X = 0; X < Width; X++) {
      uint32_t C = Colour(X, Y);
      if (Bits < 8) {
        int Bit = X * Bits;
        Row[Bit / 8] |= C << (8 - Bits - Bit % 8);
      } else {
        for (int Byte = 0; Byte < Bits / 8; Byte++) {
          Row[X * Bits / 8 + Byte] = Byte < 3 ? (C >> (8 * Byte)) & 0xFF : 0xEE;
        }
      }
    }
    Rows.insert(Rows.end(), Row.begin(), Row.end());
  }
  return BmpFile(Width, Height, Bits, Palette, Rows);
}

} // namespace support
