#include "gfx/SkBlitRow.h"

#include <emmintrin.h>

namespace {

// Four pixels times their own 256-based scale, channel by channel.
inline __m128i MulScale4(__m128i Pixels, __m128i Scale16) {
  const __m128i RbMask = _mm_set1_epi32(0x00FF00FF);
  __m128i Rb = _mm_and_si128(Pixels, RbMask);
  __m128i Ag = _mm_srli_epi16(Pixels, 8);
  Rb = _mm_srli_epi16(_mm_mullo_epi16(Rb, Scale16), 8);
  Ag = _mm_andnot_si128(RbMask, _mm_mullo_epi16(Ag, Scale16));
  return _mm_or_si128(Rb, Ag);
}

// A 32-bit scale in every pixel lane, spread to both 16-bit halves.
inline __m128i Spread16(__m128i Scale32) {
  return _mm_or_si128(Scale32, _mm_slli_epi32(Scale32, 16));
}

inline __m128i SrcOver4(__m128i Src, __m128i Dst) {
  __m128i Scale = _mm_sub_epi32(_mm_set1_epi32(256), _mm_srli_epi32(Src, 24));
  return _mm_add_epi8(Src, MulScale4(Dst, Spread16(Scale)));
}

inline SkPMColor Lerp(SkPMColor Src, SkPMColor Dst, unsigned Scale256) {
  return SkAlphaMulQ(Src, Scale256) + SkAlphaMulQ(Dst, 256 - Scale256);
}

} // namespace

void sk_memcpy(void *Dst, const void *Src, size_t Size) {
  // The C library's copy (or the firmware runtime's) knows the processor best.
  __builtin_memcpy(Dst, Src, Size);
}

void sk_bzero(void *Dst, size_t Size) {
  __builtin_memset(Dst, 0, Size);
}

void sk_memset32(uint32_t *Dst, uint32_t Value, int Count) {
  while (Count > 0 && (reinterpret_cast<uintptr_t>(Dst) & 15) != 0) {
    *Dst++ = Value;
    --Count;
  }
  __m128i V = _mm_set1_epi32(static_cast<int>(Value));
  while (Count >= 16) {
    _mm_store_si128(reinterpret_cast<__m128i *>(Dst), V);
    _mm_store_si128(reinterpret_cast<__m128i *>(Dst + 4), V);
    _mm_store_si128(reinterpret_cast<__m128i *>(Dst + 8), V);
    _mm_store_si128(reinterpret_cast<__m128i *>(Dst + 12), V);
    Dst += 16;
    Count -= 16;
  }
  while (Count >= 4) {
    _mm_store_si128(reinterpret_cast<__m128i *>(Dst), V);
    Dst += 4;
    Count -= 4;
  }
  while (Count-- > 0) {
    *Dst++ = Value;
  }
}

namespace SkBlitRow {

void Fill32(SkPMColor *Dst, SkPMColor Color, int Count) {
  sk_memset32(Dst, Color, Count);
}

void Color32(SkPMColor *Dst, SkPMColor Color, int Count) {
  unsigned A = SkGetPackedA32(Color);
  if (A == 255) {
    sk_memset32(Dst, Color, Count);
    return;
  }
  if (Color == 0) {
    return;
  }
  unsigned Scale = 256 - A;
  __m128i Src = _mm_set1_epi32(static_cast<int>(Color));
  __m128i Scale16 = _mm_set1_epi16(static_cast<short>(Scale));
  // Eight at a time: two independent blends keep the multipliers busy.
  while (Count >= 8) {
    __m128i *Out = reinterpret_cast<__m128i *>(Dst);
    __m128i Low = _mm_loadu_si128(Out);
    __m128i High = _mm_loadu_si128(Out + 1);
    _mm_storeu_si128(Out, _mm_add_epi8(Src, MulScale4(Low, Scale16)));
    _mm_storeu_si128(Out + 1, _mm_add_epi8(Src, MulScale4(High, Scale16)));
    Dst += 8;
    Count -= 8;
  }
  while (Count >= 4) {
    __m128i D = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Dst));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(Dst), _mm_add_epi8(Src, MulScale4(D, Scale16)));
    Dst += 4;
    Count -= 4;
  }
  while (Count-- > 0) {
    *Dst = Color + SkAlphaMulQ(*Dst, Scale);
    ++Dst;
  }
}

void Copy32(SkPMColor *Dst, const SkPMColor *Src, int Count) {
  sk_memcpy(Dst, Src, static_cast<size_t>(Count) * sizeof(SkPMColor));
}

void SrcOver32(SkPMColor *Dst, const SkPMColor *Src, int Count) {
  const __m128i AlphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000));
  while (Count >= 4) {
    __m128i S = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Src));
    __m128i A = _mm_and_si128(S, AlphaMask);
    int Opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(A, AlphaMask));
    if (Opaque == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(Dst), S);
    } else if (_mm_movemask_epi8(_mm_cmpeq_epi32(S, _mm_setzero_si128())) != 0xFFFF) {
      __m128i D = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Dst));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(Dst), SrcOver4(S, D));
    }
    Src += 4;
    Dst += 4;
    Count -= 4;
  }
  while (Count-- > 0) {
    SkPMColor S = *Src++;
    if (S != 0) {
      *Dst = SkPMSrcOver(S, *Dst);
    }
    ++Dst;
  }
}

void SrcOver32Alpha(SkPMColor *Dst, const SkPMColor *Src, int Count, unsigned Alpha) {
  if (Alpha >= 255) {
    SrcOver32(Dst, Src, Count);
    return;
  }
  unsigned Scale = SkAlpha255To256(Alpha);
  __m128i Scale16 = _mm_set1_epi16(static_cast<short>(Scale));
  while (Count >= 4) {
    __m128i S = MulScale4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Src)), Scale16);
    __m128i D = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Dst));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(Dst), SrcOver4(S, D));
    Src += 4;
    Dst += 4;
    Count -= 4;
  }
  while (Count-- > 0) {
    *Dst = SkPMSrcOver(SkAlphaMulQ(*Src++, Scale), *Dst);
    ++Dst;
  }
}

namespace {

/// Four pixels of ColorMask32 under the four coverage bytes in Four.
inline __m128i ColorMask4(__m128i Src, __m128i Dst, uint32_t Four) {
  // Coverage 0-255 to a 1-256 scale per pixel lane.
  __m128i M = _mm_unpacklo_epi16(
      _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(Four)), _mm_setzero_si128()),
      _mm_setzero_si128());
  __m128i Scale = _mm_add_epi32(M, _mm_set1_epi32(1));
  __m128i S = MulScale4(Src, Spread16(Scale));
  // Pixels without coverage keep their value exactly.
  __m128i Zero = _mm_cmpeq_epi32(M, _mm_setzero_si128());
  return _mm_or_si128(_mm_and_si128(Zero, Dst), _mm_andnot_si128(Zero, SrcOver4(S, Dst)));
}

} // namespace

void ColorMask32(SkPMColor *Dst, const uint8_t *Mask, SkPMColor Color, int Count) {
  bool Opaque = SkGetPackedA32(Color) == 255;
  __m128i Src = _mm_set1_epi32(static_cast<int>(Color));
  int I = 0;
  // Eight at a time first: inside a glyph, runs of no and of full coverage are common.
  for (; I + 8 <= Count; I += 8) {
    uint64_t Eight;
    __builtin_memcpy(&Eight, Mask + I, 8);
    if (Eight == 0) {
      continue;
    }
    __m128i *Out = reinterpret_cast<__m128i *>(Dst + I);
    if (Eight == ~0ull && Opaque) {
      _mm_storeu_si128(Out, Src);
      _mm_storeu_si128(Out + 1, Src);
      continue;
    }
    __m128i Low = _mm_loadu_si128(Out);
    __m128i High = _mm_loadu_si128(Out + 1);
    _mm_storeu_si128(Out, ColorMask4(Src, Low, static_cast<uint32_t>(Eight)));
    _mm_storeu_si128(Out + 1, ColorMask4(Src, High, static_cast<uint32_t>(Eight >> 32)));
  }
  for (; I + 4 <= Count; I += 4) {
    uint32_t Four;
    __builtin_memcpy(&Four, Mask + I, 4);
    if (Four == 0) {
      continue;
    }
    if (Four == 0xFFFFFFFFu && Opaque) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(Dst + I), Src);
      continue;
    }
    __m128i D = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Dst + I));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(Dst + I), ColorMask4(Src, D, Four));
  }
  // The last one to three pixels of a run (most glyph rows have some) the same
  // way, through a copy, so that nothing past the run is touched.
  int Left = Count - I;
  if (Left > 0) {
    uint32_t Four = Mask[I];
    SkPMColor Second = 0, Third = 0;
    if (Left > 1) {
      Four |= static_cast<uint32_t>(Mask[I + 1]) << 8;
      Second = Dst[I + 1];
    }
    if (Left > 2) {
      Four |= static_cast<uint32_t>(Mask[I + 2]) << 16;
      Third = Dst[I + 2];
    }
    if (Four == 0) {
      return;
    }
    __m128i D = _mm_set_epi32(0, static_cast<int>(Third), static_cast<int>(Second),
                              static_cast<int>(Dst[I]));
    __m128i Out = ColorMask4(Src, D, Four);
    Dst[I] = static_cast<SkPMColor>(_mm_cvtsi128_si32(Out));
    if (Left > 1) {
      Dst[I + 1] = static_cast<SkPMColor>(_mm_cvtsi128_si32(_mm_srli_si128(Out, 4)));
    }
    if (Left > 2) {
      Dst[I + 2] = static_cast<SkPMColor>(_mm_cvtsi128_si32(_mm_srli_si128(Out, 8)));
    }
  }
}

void SrcOverMask32(SkPMColor *Dst, const SkPMColor *Src, const uint8_t *Mask, int Count) {
  for (int I = 0; I < Count; ++I) {
    unsigned M = Mask[I];
    if (M == 0) {
      continue;
    }
    SkPMColor S = M == 255 ? Src[I] : SkAlphaMulQ(Src[I], SkAlpha255To256(M));
    Dst[I] = SkPMSrcOver(S, Dst[I]);
  }
}

void SrcMask32(SkPMColor *Dst, const SkPMColor *Src, const uint8_t *Mask, int Count) {
  for (int I = 0; I < Count; ++I) {
    unsigned M = Mask[I];
    if (M == 255) {
      Dst[I] = Src[I];
    } else if (M != 0) {
      Dst[I] = Lerp(Src[I], Dst[I], SkAlpha255To256(M));
    }
  }
}

} // namespace SkBlitRow
