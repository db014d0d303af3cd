// The board's interface images: the drawings of the images the controls
// name, shared by the hosted board's image-package service and the host
// tool that writes the same set for the efi build's launcher.
#include "sim/board/ControlImages.h"

#include <cmath>

namespace sim {
namespace {

void PutU16(std::vector<uint8_t> &Out, size_t At, uint16_t Value) {
  Out[At] = static_cast<uint8_t>(Value);
  Out[At + 1] = static_cast<uint8_t>(Value >> 8);
}

void PutU32(std::vector<uint8_t> &Out, size_t At, uint32_t Value) {
  PutU16(Out, At, static_cast<uint16_t>(Value));
  PutU16(Out, At + 2, static_cast<uint16_t>(Value >> 16));
}

// A Width x Height bottom-up BMP of Bits a pixel, headers written, pixels zero:
// PixelsAt is where they start, PixelBytes their size.
std::vector<uint8_t> BlankBmp(uint32_t Width, uint32_t Height, uint16_t Bits, uint32_t PixelsAt,
                              uint32_t PixelBytes) {
  std::vector<uint8_t> Bmp(PixelsAt + PixelBytes);
  Bmp[0] = 'B';
  Bmp[1] = 'M';
  PutU32(Bmp, 2, static_cast<uint32_t>(Bmp.size()));
  PutU32(Bmp, 10, PixelsAt);
  PutU32(Bmp, 14, 40);
  PutU32(Bmp, 18, Width);
  PutU32(Bmp, 22, Height);
  PutU16(Bmp, 26, 1);
  PutU16(Bmp, 28, Bits);
  PutU32(Bmp, 34, PixelBytes);
  return Bmp;
}

// A Width x Height 24-bit bottom-up BMP whose pixel (x, y) (y from the top) is Paint (x, y).
template <typename PAINT>
std::vector<uint8_t> DrawnBmp(uint32_t Width, uint32_t Height, PAINT Paint) {
  const uint32_t RowSize = (Width * 3 + 3) & ~3u, PixelsAt = 54;
  std::vector<uint8_t> Bmp = BlankBmp(Width, Height, 24, PixelsAt, RowSize * Height);
  for (uint32_t Y = 0; Y < Height; ++Y) {
    for (uint32_t X = 0; X < Width; ++X) {
      uint32_t Rgb = Paint(static_cast<int>(X), static_cast<int>(Y));
      size_t At = PixelsAt + (Height - 1 - Y) * RowSize + X * 3;
      Bmp[At] = static_cast<uint8_t>(Rgb);
      Bmp[At + 1] = static_cast<uint8_t>(Rgb >> 8);
      Bmp[At + 2] = static_cast<uint8_t>(Rgb >> 16);
    }
  }
  return Bmp;
}

template <typename PAINT> std::vector<uint8_t> DrawnBmp(uint32_t Side, PAINT Paint) {
  return DrawnBmp(Side, Side, Paint);
}

// A 32-bit bitmap with an alpha mask: Paint gives 0xAARRGGBB, so a shape can
// leave its background transparent (the pointer's images).
template <typename PAINT>
std::vector<uint8_t> DrawnAlphaBmp(uint32_t Width, uint32_t Height, PAINT Paint) {
  const uint32_t HeaderEnd = 54, Masks = 16, PixelsAt = HeaderEnd + Masks;
  std::vector<uint8_t> Bmp = BlankBmp(Width, Height, 32, PixelsAt, Width * Height * 4);
  PutU32(Bmp, 30, 6); // BI_ALPHABITFIELDS: red, green, blue and alpha masks follow
  PutU32(Bmp, HeaderEnd, 0x00FF0000u);
  PutU32(Bmp, HeaderEnd + 4, 0x0000FF00u);
  PutU32(Bmp, HeaderEnd + 8, 0x000000FFu);
  PutU32(Bmp, HeaderEnd + 12, 0xFF000000u);
  for (uint32_t Y = 0; Y < Height; ++Y) {
    for (uint32_t X = 0; X < Width; ++X) {
      PutU32(Bmp, PixelsAt + ((Height - 1 - Y) * Width + X) * 4,
             Paint(static_cast<int>(X), static_cast<int>(Y)));
    }
  }
  return Bmp;
}

template <typename PAINT> std::vector<uint8_t> DrawnAlphaBmp(uint32_t Side, PAINT Paint) {
  return DrawnAlphaBmp(Side, Side, Paint);
}

bool Inside(int X, int Y, int Cx, int Cy, int R) {
  return (X - Cx) * (X - Cx) + (Y - Cy) * (Y - Cy) <= R * R;
}

// Switch images by id: normal, disabled, hovered, focused, hovered and
// focused, each on and off (the on ids are the odd ones of each pair).
uint32_t TrackColour(uint16_t Id) {
  uint16_t Look = static_cast<uint16_t>((Id - (Id >= 549 ? 549 : 501)) / 2);
  static const uint32_t kLooks[] = {0x2f8f4f, 0x707070, 0x3faf5f, 0xf2b700, 0xffd040};
  return kLooks[Look % 5];
}

} // namespace

std::vector<uint8_t> GeneratedImage(uint16_t Id, uint32_t Type, int32_t Index) {
  uint32_t Blue = Type != 0 ? static_cast<uint8_t>(Index + 1) : 0;
  uint32_t Rgb = (static_cast<uint32_t>(Id & 0xFF) << 16) | (Id & 0xFF00u) | Blue;
  return DrawnBmp(16, [&](int, int) { return Rgb; });
}

const std::vector<ControlImageRange> &ControlImageRanges() {
  static const std::vector<ControlImageRange> kRanges = {
      {501, 510},   {549, 558},   {1839, 1854}, {514, 516},   {559, 564},
      {604, 605},   {1838, 1838}, {2560, 2561}, {1796, 1803}, {1837, 1837},
      {2385, 2412}, {2415, 2442}, {6, 8},       {1790, 1795}, {1804, 1805}};
  return kRanges;
}

std::vector<uint8_t> ControlImage(uint16_t Id, uint32_t Type, int32_t Index) {
  constexpr uint32_t Side = 32;
  if ((Id >= 501 && Id <= 510) || (Id >= 549 && Id <= 558)) {
    bool On = ((Id - (Id >= 549 ? 549 : 501)) % 2) == 0;
    uint32_t Track = On ? TrackColour(Id) : 0x505050;
    return DrawnBmp(Side, [&](int X, int Y) {
      return Inside(X, Y, On ? 22 : 9, 16, 8) ? 0xf0f0f0u : (Y >= 8 && Y < 24) ? Track : 0x202830u;
    });
  }
  if (Id >= 1839 && Id <= 1854) {
    // A ring with one bright segment that moves on frame by frame.
    int Frames = Id >= 1845 ? 10 : 6;
    int Frame = Id >= 1845 ? 1854 - Id : 1844 - Id;
    return DrawnBmp(Side, [&](int X, int Y) {
      bool Ring = Inside(X, Y, 16, 16, 14) && !Inside(X, Y, 16, 16, 9);
      double Turn = std::atan2(Y - 16.0, X - 16.0) / (2 * 3.14159265) + 0.5;
      int Segment = static_cast<int>(Turn * Frames) % Frames;
      return !Ring ? 0x202830u : Segment == Frame ? 0xf2b700u : 0x606870u;
    });
  }
  if ((Id >= 514 && Id <= 516) || (Id >= 559 && Id <= 564)) {
    bool Face = Id == 514 || Id == 559 || Id == 562;
    return DrawnBmp(Side, [&](int X, int Y) {
      if (Face) {
        return Inside(X, Y, 16, 16, 15) ? 0xe8e8e8u : 0x202830u;
      }
      return (X >= 15 && X <= 16 && Y < 16) ? 0xd06515u : 0x202830u;
    });
  }
  if (Id == 604 || Id == 605) {
    return DrawnBmp(10, [&](int X, int Y) {
      return Inside(X, Y, 5, 5, 4) ? (Id == 605 ? 0xff4040u : 0xa0a0a0u) : 0x505a64u;
    });
  }
  if (Id >= 1796 && Id <= 1803) {
    // The ZO Mode tuning icons: a dial in the profile's colour (power saving,
    // normal, optimal, customized); the first image of a pair is the brighter.
    static const uint32_t kProfiles[] = {0x6ce55a, 0xffffff, 0xff0037, 0x1cecfe};
    bool First = Id >= 1800;
    uint32_t Colour = kProfiles[(Id - (First ? 1800 : 1796)) % 4];
    uint32_t Ring = First ? Colour : (Colour >> 1) & 0x7f7f7f;
    return DrawnBmp(64, [&](int X, int Y) {
      bool Dial = Inside(X, Y, 32, 32, 30) && !Inside(X, Y, 32, 32, 24);
      bool Needle = X >= 30 && X <= 33 && Y >= 12 && Y <= 32;
      return Dial || Needle ? Ring : 0x1b1c1du;
    });
  }
  if (Id == 1837) {
    // A stopped fan: grey blades with a red bar across.
    return DrawnBmp(Side, [](int X, int Y) {
      bool Blade = Inside(X, Y, 16, 8, 6) || Inside(X, Y, 8, 22, 6) || Inside(X, Y, 24, 22, 6);
      bool Bar = (X - Y) >= -2 && (X - Y) <= 2 && Inside(X, Y, 16, 16, 15);
      return Bar ? 0xff3030u : Blade ? 0x707880u : 0x202830u;
    });
  }
  if ((Id >= 2385 && Id < 2385 + 28) || (Id >= 2415 && Id < 2415 + 28)) {
    // The ZO Mode frame spinners: 28 frames of a soft light running along a
    // thin line on a transparent ground, drawn at half the 370 x 80 spinners'
    // size: the top one along the top bar's lower edge, the bottom one above
    // the bottom bar, so that neither covers the frame under it.
    int Frame = Id >= 2415 ? Id - 2415 : Id - 2385;
    uint32_t Light = Id >= 2415 ? 0x1cecfeu : 0xf2b700u;
    constexpr int Width = 185, Height = 40;
    const int Line = Id >= 2415 ? 38 : 3;
    double Centre = -30.0 + Frame * (Width + 60.0) / 28.0;
    return DrawnAlphaBmp(Width, Height, [&](int X, int Y) {
      double Along = std::exp(-((X - Centre) * (X - Centre)) / (2 * 18.0 * 18.0));
      double Across = std::exp(-((Y - Line) * (Y - Line)) / (2 * 1.2 * 1.2));
      double Glow = Along * Across + (Y == Line ? 0.2 : 0.0);
      uint32_t Alpha = static_cast<uint32_t>((Glow > 1.0 ? 1.0 : Glow) * 255.0 + 0.5);
      return Alpha << 24 | Light;
    });
  }
  if (Id == 1790) {
    // The maker's logo of the ZO Mode top bar (120 x 40, transparent around
    // it): a slanted wing in the accent colour over a white stroke.
    return DrawnAlphaBmp(120, 40, [](int X, int Y) {
      bool Wing = Y >= 6 && Y < 28 && X >= 8 + (28 - Y) / 2 && X < 60 + (28 - Y) / 2 &&
                  ((X - (28 - Y) / 2) / 9) % 2 == 0;
      bool Stroke = Y >= 31 && Y < 34 && X >= 8 && X < 112;
      return Wing ? 0xff1cecfeu : Stroke ? 0xffffffffu : 0x00000000u;
    });
  }
  if (Id == 1791 || Id == 1792) {
    // The top bar's small icons: a separator after the logo, a globe before the language.
    bool Globe = Id == 1792;
    return DrawnAlphaBmp(16, [Globe](int X, int Y) {
      bool Shape = Globe ? (Inside(X, Y, 8, 8, 7) && !Inside(X, Y, 8, 8, 6)) || X == 8 || Y == 8
                         : X >= 7 && X <= 8;
      return Shape ? 0xffb0b0b0u : 0x00000000u;
    });
  }
  if (Id == 1793) {
    // The fan chart's heading icon: three grey blades round a hub.
    return DrawnAlphaBmp(16, [](int X, int Y) {
      bool Hub = Inside(X, Y, 8, 8, 1);
      bool Blade = Inside(X, Y, 8, 4, 3) || Inside(X, Y, 4, 11, 3) || Inside(X, Y, 12, 11, 3);
      return Hub ? 0xff1b1c1du : Blade ? 0xffb0b0b0u : 0x00000000u;
    });
  }
  if (Id == 1794) {
    // The boot menu's icon: the power mark, a ring open at the top with a
    // bar down into it.
    return DrawnAlphaBmp(Side, [](int X, int Y) {
      bool Ring =
          Inside(X, Y, 16, 17, 12) && !Inside(X, Y, 16, 17, 9) && !(Y < 14 && X >= 11 && X <= 21);
      bool Bar = X >= 15 && X <= 17 && Y >= 3 && Y <= 17;
      return Ring || Bar ? 0xffd8dee4u : 0x00000000u;
    });
  }
  if (Id == 1795) {
    // A divider line: between the ZO Mode bottom bar's buttons (1 x 29), and
    // stretched along R-Fan Control's fan list and profile row.
    return DrawnBmp(1, 29, [](int, int) { return 0x606468u; });
  }
  if (Id == 1804 || Id == 1805) {
    // The ZO System Tuning's side buttons (30 x 30, transparent around the
    // shape): a crescent moon for "Quiet", a green leaf with its vein and
    // stem for "Energy Saving".
    bool Leaf = Id == 1805;
    return DrawnAlphaBmp(30, [Leaf](int X, int Y) {
      if (!Leaf) {
        bool Moon = Inside(X, Y, 14, 15, 11) && !Inside(X, Y, 20, 10, 9);
        return Moon ? 0xffd8dee4u : 0x00000000u;
      }
      bool Blade = Inside(X, Y, 7, 7, 17) && Inside(X, Y, 23, 23, 17);
      bool Vein = X + Y == 30 && X >= 8 && X <= 22;
      bool Stem = X + Y == 30 && X >= 2 && X < 8;
      return Blade && !Vein ? 0xff6ce55au : Stem ? 0xff4fb040u : 0x00000000u;
    });
  }
  if (Id == 1838) {
    return DrawnBmp(Side, [](int X, int Y) {
      return static_cast<uint32_t>(0x204060 + ((Y * 4) << 8) + (X % 8 == 0 ? 0x202020 : 0));
    });
  }
  if (Id == 2560 || Id == 2561) {
    // The arrow: a white wedge; the hand: a white blob with a finger; around
    // them the pointer's images are transparent.
    bool Hand = Id == 2561;
    return DrawnAlphaBmp(Side, [&](int X, int Y) {
      bool Shape =
          Hand ? ((X >= 10 && X <= 14 && Y < 14) || (X >= 6 && X <= 22 && Y >= 12 && Y <= 26))
               : (X <= Y / 2 + 1 && Y < 20) || (Y >= 16 && X >= 6 && X <= 9 && Y < 26);
      return Shape ? 0xffffffffu : 0x00000000u;
    });
  }
  if (Id >= 6 && Id <= 8) {
    // The form pages' interface images on a transparent ground: the help
    // line's icon (a ring around an "i"), the submenu arrow and the parent
    // link's arrow back.
    return DrawnAlphaBmp(Side, [Id](int X, int Y) {
      bool Shape;
      if (Id == 6) {
        bool Ring = Inside(X, Y, 16, 16, 14) && !Inside(X, Y, 16, 16, 11);
        bool Letter = Inside(X, Y, 16, 9, 2) || (X >= 15 && X <= 17 && Y >= 13 && Y <= 23);
        Shape = Ring || Letter;
      } else {
        int Along = Id == 7 ? X : 31 - X; // the tip is at 22 for the submenu, at 9 for the way back
        int Half = Along >= 10 && Along <= 22 ? (22 - Along) * 3 / 4 : -1;
        Shape = Y >= 16 - Half && Y <= 16 + Half;
      }
      return Shape ? 0xffd8dee4u : 0x00000000u;
    });
  }
  return GeneratedImage(Id, Type, Index);
}

const EFI_GUID kTreeToggleImagePackageGuid = {
    0xCC5840D2, 0xD8EA, 0x459E, {0xBA, 0xF4, 0x34, 0x9A, 0xC7, 0x10, 0xEB, 0xBE}};

std::vector<uint8_t> TreeToggleImage(uint16_t Id, uint32_t Type, int32_t Index) {
  if (Id < 522 || Id > 527) {
    return GeneratedImage(Id, Type, Index);
  }
  static const uint32_t kBackground[3] = {0x2a3038u, 0x3a424cu, 0xd0323cu};
  bool Plus = Id <= 524;
  uint32_t Back = kBackground[(Id - 522) % 3];
  return DrawnBmp(24, [&](int X, int Y) {
    bool Across = Y >= 11 && Y <= 12 && X >= 5 && X <= 18;
    bool Down = Plus && X >= 11 && X <= 12 && Y >= 5 && Y <= 18;
    return Across || Down ? 0xf0f0f0u : Back;
  });
}

} // namespace sim
