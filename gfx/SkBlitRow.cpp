#include "gfx/SkBlitRow.h"

#include <emmintrin.h>

namespace {

// Four pixels times their own 256-based scale, channel by channel.
// Each channel moved to the high byte of its 16-bit half, so that the high
// half of the product is channel x scale / 256, rounded down.
inline __m128i MulScale4(__m128i Pixels, __m128i Scale16) {
  const __m128i AgMask = _mm_set1_epi32(static_cast<int>(0xFF00FF00));
  __m128i Rb = _mm_mulhi_epu16(_mm_slli_epi16(Pixels, 8), Scale16);
  __m128i Ag = _mm_mulhi_epu16(_mm_and_si128(Pixels, AgMask), Scale16);
  return _mm_or_si128(Rb, _mm_slli_epi16(Ag, 8));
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
  // Up to a 16-byte boundary first, so that no load or store of the long
  // runs (the inside of a shape) straddles two cache lines.
  while (Count > 0 && (reinterpret_cast<uintptr_t>(Dst) & 15) != 0) {
    *Dst = Color + SkAlphaMulQ(*Dst, Scale);
    ++Dst;
    --Count;
  }
  __m128i Src = _mm_set1_epi32(static_cast<int>(Color));
  __m128i Scale16 = _mm_set1_epi16(static_cast<short>(Scale));
  // Eight at a time: two independent blends keep the multipliers busy.
  while (Count >= 8) {
    __m128i *Out = reinterpret_cast<__m128i *>(Dst);
    __m128i Low = _mm_load_si128(Out);
    __m128i High = _mm_load_si128(Out + 1);
    _mm_store_si128(Out, _mm_add_epi8(Src, MulScale4(Low, Scale16)));
    _mm_store_si128(Out + 1, _mm_add_epi8(Src, MulScale4(High, Scale16)));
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

void BulkFill32(SkPMColor *Dst, SkPMColor Color, size_t Count) {
  __asm__ volatile("rep stosl" : "+D"(Dst), "+c"(Count) : "a"(Color) : "memory");
}

void BulkCopy32(SkPMColor *Dst, const SkPMColor *Src, int Count) {
  // Up to the first 16-byte boundary with plain stores (streamed stores need one).
  while (Count > 0 && (reinterpret_cast<uintptr_t>(Dst) & 15) != 0) {
    *Dst++ = *Src++;
    --Count;
  }
  __m128i *Out = reinterpret_cast<__m128i *>(Dst);
  const __m128i *In = reinterpret_cast<const __m128i *>(Src);
  for (; Count >= 16; Count -= 16, Out += 4, In += 4) {
    // The source is read once: asked for well ahead, and kept out of the
    // caches' other lines (a prefetch past the end of the bitmap cannot fault).
    _mm_prefetch(reinterpret_cast<const char *>(In) + 1024, _MM_HINT_NTA);
    __m128i A = _mm_loadu_si128(In), B = _mm_loadu_si128(In + 1);
    __m128i C = _mm_loadu_si128(In + 2), D = _mm_loadu_si128(In + 3);
    _mm_stream_si128(Out, A);
    _mm_stream_si128(Out + 1, B);
    _mm_stream_si128(Out + 2, C);
    _mm_stream_si128(Out + 3, D);
  }
  for (; Count >= 4; Count -= 4) {
    _mm_stream_si128(Out++, _mm_loadu_si128(In++));
  }
  Dst = reinterpret_cast<SkPMColor *>(Out);
  Src = reinterpret_cast<const SkPMColor *>(In);
  while (Count-- > 0) {
    *Dst++ = *Src++;
  }
}

void BulkDone() {
  _mm_sfence();
}

void SrcOver32(SkPMColor *Dst, const SkPMColor *Src, int Count) {
  const __m128i AlphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000));
  // Eight at a time: a group all opaque is a copy and one all transparent is
  // left alone (the blend would give the same), without reading the destination.
  for (; Count >= 8; Count -= 8, Src += 8, Dst += 8) {
    const __m128i *In = reinterpret_cast<const __m128i *>(Src);
    __m128i *Out = reinterpret_cast<__m128i *>(Dst);
    __m128i S0 = _mm_loadu_si128(In), S1 = _mm_loadu_si128(In + 1);
    __m128i Both = _mm_and_si128(_mm_and_si128(S0, S1), AlphaMask);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(Both, AlphaMask)) == 0xFFFF) {
      _mm_storeu_si128(Out, S0);
      _mm_storeu_si128(Out + 1, S1);
      continue;
    }
    __m128i Either = _mm_or_si128(S0, S1);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(Either, _mm_setzero_si128())) == 0xFFFF) {
      continue;
    }
    __m128i D0 = _mm_loadu_si128(Out), D1 = _mm_loadu_si128(Out + 1);
    _mm_storeu_si128(Out, SrcOver4(S0, D0));
    _mm_storeu_si128(Out + 1, SrcOver4(S1, D1));
  }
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

// A solid colour split into its red-blue and alpha-green channel pairs once,
// so that each group of pixels scales it with two multiplies.
struct SplitColor {
  __m128i Rb, Ag, Alpha16, Packed;
  explicit SplitColor(SkPMColor Color)
      : Rb(_mm_set1_epi32(static_cast<int>(Color & 0x00FF00FF))),
        Ag(_mm_set1_epi32(static_cast<int>((Color >> 8) & 0x00FF00FF))),
        Alpha16(_mm_set1_epi16(static_cast<short>(SkGetPackedA32(Color)))),
        Packed(_mm_set1_epi32(static_cast<int>(Color))) {}
};

/**
  Four pixels of ColorMask32: Scale16 holds each pixel's coverage + 1 in both
  16-bit halves of its lane. Coverage 0 scales the colour to 0 and leaves the
  destination's scale at 256, so those pixels keep their value exactly.
**/
template <bool Opaque>
inline __m128i ColorMask4(const SplitColor &C, __m128i Dst, __m128i Scale16) {
  const __m128i RbMask = _mm_set1_epi32(0x00FF00FF);
  __m128i Rb = _mm_srli_epi16(_mm_mullo_epi16(C.Rb, Scale16), 8);
  __m128i Ag = _mm_andnot_si128(RbMask, _mm_mullo_epi16(C.Ag, Scale16));
  // The scaled colour's alpha is 255 x Scale / 256, which is the coverage
  // itself when the colour is opaque.
  __m128i DstScale = Opaque ? _mm_sub_epi16(_mm_set1_epi16(257), Scale16)
                            : _mm_sub_epi16(_mm_set1_epi16(256),
                                            _mm_srli_epi16(_mm_mullo_epi16(C.Alpha16, Scale16), 8));
  return _mm_add_epi8(_mm_or_si128(Rb, Ag), MulScale4(Dst, DstScale));
}

/// Coverage bytes (in the low bytes of Bytes) to 16-bit scales (coverage + 1), two per pixel.
inline void CoverageScales(__m128i Bytes, __m128i *Low, __m128i *High) {
  const __m128i One = _mm_set1_epi16(1);
  __m128i Wide = _mm_unpacklo_epi8(Bytes, _mm_setzero_si128());
  *Low = _mm_add_epi16(_mm_unpacklo_epi16(Wide, Wide), One);
  *High = _mm_add_epi16(_mm_unpackhi_epi16(Wide, Wide), One);
}

inline __m128i CoverageScales4(uint32_t Four) {
  __m128i Low, High;
  CoverageScales(_mm_cvtsi32_si128(static_cast<int>(Four)), &Low, &High);
  return Low;
}

template <bool Opaque>
void ColorMaskRun(SkPMColor *Dst, const uint8_t *Mask, const SplitColor &C, int Count) {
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
      _mm_storeu_si128(Out, C.Packed);
      _mm_storeu_si128(Out + 1, C.Packed);
      continue;
    }
    __m128i Low, High;
    CoverageScales(_mm_cvtsi64_si128(static_cast<long long>(Eight)), &Low, &High);
    __m128i DLow = _mm_loadu_si128(Out);
    __m128i DHigh = _mm_loadu_si128(Out + 1);
    _mm_storeu_si128(Out, ColorMask4<Opaque>(C, DLow, Low));
    _mm_storeu_si128(Out + 1, ColorMask4<Opaque>(C, DHigh, High));
  }
  if (I + 4 <= Count) {
    uint32_t Four;
    __builtin_memcpy(&Four, Mask + I, 4);
    if (Four != 0) {
      __m128i *Out = reinterpret_cast<__m128i *>(Dst + I);
      _mm_storeu_si128(Out, ColorMask4<Opaque>(C, _mm_loadu_si128(Out), CoverageScales4(Four)));
    }
    I += 4;
  }
  // The last one to three pixels of a run (most glyph rows have some) the
  // same way, loaded and stored in pieces so that nothing past the run is
  // touched.
  int Left = Count - I;
  if (Left <= 0) {
    return;
  }
  uint32_t Four = Mask[I];
  if (Left > 1) {
    Four |= static_cast<uint32_t>(Mask[I + 1]) << 8;
  }
  if (Left > 2) {
    Four |= static_cast<uint32_t>(Mask[I + 2]) << 16;
  }
  if (Four == 0) {
    return;
  }
  SkPMColor *Out = Dst + I;
  __m128i D = Left == 1 ? _mm_cvtsi32_si128(static_cast<int>(Out[0]))
                        : _mm_loadl_epi64(reinterpret_cast<const __m128i *>(Out));
  if (Left == 3) {
    D = _mm_unpacklo_epi64(D, _mm_cvtsi32_si128(static_cast<int>(Out[2])));
  }
  __m128i Result = ColorMask4<Opaque>(C, D, CoverageScales4(Four));
  if (Left == 1) {
    Out[0] = static_cast<SkPMColor>(_mm_cvtsi128_si32(Result));
    return;
  }
  _mm_storel_epi64(reinterpret_cast<__m128i *>(Out), Result);
  if (Left == 3) {
    Out[2] = static_cast<SkPMColor>(_mm_cvtsi128_si32(_mm_srli_si128(Result, 8)));
  }
}

} // namespace

void ColorMask32(SkPMColor *Dst, const uint8_t *Mask, SkPMColor Color, int Count) {
  SplitColor C(Color);
  if (SkGetPackedA32(Color) == 255) {
    ColorMaskRun<true>(Dst, Mask, C, Count);
  } else {
    ColorMaskRun<false>(Dst, Mask, C, Count);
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
