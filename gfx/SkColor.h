/** @file
  Colours: SkColor is unpremultiplied ARGB; SkPMColor is premultiplied with A
  in bits 24-31, R 16-23, G 8-15, B 0-7, that is B, G, R, A in memory (the
  Graphics Output Protocol's blt pixel).
**/
#pragma once

#include "gfx/SkTypes.h"

typedef uint32_t SkColor;
typedef uint32_t SkPMColor;
typedef uint8_t SkAlpha;

#define SK_ColorTRANSPARENT 0x00000000u
#define SK_ColorBLACK 0xFF000000u
#define SK_ColorWHITE 0xFFFFFFFFu
#define SK_ColorRED 0xFFFF0000u
#define SK_ColorGREEN 0xFF00FF00u
#define SK_ColorBLUE 0xFF0000FFu
#define SK_AlphaOPAQUE 0xFF
#define SK_AlphaTRANSPARENT 0

inline constexpr SkColor SkColorSetARGB(unsigned A, unsigned R, unsigned G, unsigned B) {
  return (A << 24) | (R << 16) | (G << 8) | B;
}
#define SkColorSetRGB(r, g, b) SkColorSetARGB(0xFF, r, g, b)
#define SkColorGetA(c) (((c) >> 24) & 0xFF)
#define SkColorGetR(c) (((c) >> 16) & 0xFF)
#define SkColorGetG(c) (((c) >> 8) & 0xFF)
#define SkColorGetB(c) (((c) >> 0) & 0xFF)
#define SkGetPackedA32(c) (((c) >> 24) & 0xFF)
#define SkGetPackedR32(c) (((c) >> 16) & 0xFF)
#define SkGetPackedG32(c) (((c) >> 8) & 0xFF)
#define SkGetPackedB32(c) ((c)&0xFF)

inline SkColor SkColorSetA(SkColor C, unsigned A) {
  return (C & 0x00FFFFFF) | (A << 24);
}

/// V x A / 255, rounded, for bytes.
inline unsigned SkMulDiv255Round(unsigned V, unsigned A) {
  unsigned P = V * A + 128;
  return (P + (P >> 8)) >> 8;
}
/// Scale 0-255 to 0-256 so that a multiply and a shift by 8 stand for x / 255.
inline unsigned SkAlpha255To256(unsigned A) {
  return A + 1;
}

inline constexpr SkPMColor SkPackARGB32(unsigned A, unsigned R, unsigned G, unsigned B) {
  return (A << 24) | (R << 16) | (G << 8) | B;
}

inline SkPMColor SkPremultiplyARGBInline(unsigned A, unsigned R, unsigned G, unsigned B) {
  if (A != 255) {
    R = SkMulDiv255Round(R, A);
    G = SkMulDiv255Round(G, A);
    B = SkMulDiv255Round(B, A);
  }
  return SkPackARGB32(A, R, G, B);
}
inline SkPMColor SkPreMultiplyColor(SkColor C) {
  return SkPremultiplyARGBInline(SkColorGetA(C), SkColorGetR(C), SkColorGetG(C), SkColorGetB(C));
}
/// Back to unpremultiplied ARGB (lossy for small alphas).
SkColor SkUnPreMultiply(SkPMColor C);

/// Each channel of C times Scale / 256 (Scale 0-256).
inline SkPMColor SkAlphaMulQ(SkPMColor C, unsigned Scale) {
  uint32_t Mask = 0x00FF00FF;
  uint32_t Rb = ((C & Mask) * Scale) >> 8;
  uint32_t Ag = ((C >> 8) & Mask) * Scale;
  return (Rb & Mask) | (Ag & ~Mask);
}
/// Source over destination, both premultiplied.
inline SkPMColor SkPMSrcOver(SkPMColor Src, SkPMColor Dst) {
  return Src + SkAlphaMulQ(Dst, 256 - SkGetPackedA32(Src));
}
