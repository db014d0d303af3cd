/** @file
  The kit's hot loops over rows of premultiplied 32-bit pixels.
**/
#pragma once

#include "gfx/SkColor.h"

namespace SkBlitRow {

/// Dst[i] = Color, Count times (a solid fill).
void Fill32(SkPMColor *Dst, SkPMColor Color, int Count);
/// Dst[i] = Color over Dst[i].
void Color32(SkPMColor *Dst, SkPMColor Color, int Count);
/// Dst[i] = Src[i] (an opaque blit).
void Copy32(SkPMColor *Dst, const SkPMColor *Src, int Count);
/**
  Fill32 for areas larger than the caches hold, Count pixels in one run: the
  processor's string store, which on long runs writes whole cache lines
  without reading them in first.
**/
void BulkFill32(SkPMColor *Dst, SkPMColor Color, size_t Count);
/**
  Copy32 for areas larger than the caches hold: the stores go past the caches,
  so no destination line is read in only to be overwritten, and the lines of
  other work stay cached. BulkDone follows the last row.
**/
void BulkCopy32(SkPMColor *Dst, const SkPMColor *Src, int Count);
/// Orders BulkCopy32's stores before every later store (of this or another processor).
void BulkDone();
/// Dst[i] = Src[i] over Dst[i].
void SrcOver32(SkPMColor *Dst, const SkPMColor *Src, int Count);
/// Dst[i] = Src[i] x Alpha / 255 over Dst[i] (Alpha 0-255).
void SrcOver32Alpha(SkPMColor *Dst, const SkPMColor *Src, int Count, unsigned Alpha);
/// Dst[i] = Color x Mask[i] / 255 over Dst[i]: an A8 mask in a solid colour.
void ColorMask32(SkPMColor *Dst, const uint8_t *Mask, SkPMColor Color, int Count);
/// Dst[i] = Src[i] x Mask[i] / 255 over Dst[i].
void SrcOverMask32(SkPMColor *Dst, const SkPMColor *Src, const uint8_t *Mask, int Count);
/// Dst[i] = lerp(Dst[i], Src[i], Mask[i]): the source mode under coverage.
void SrcMask32(SkPMColor *Dst, const SkPMColor *Src, const uint8_t *Mask, int Count);

} // namespace SkBlitRow
