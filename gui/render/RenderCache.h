/** @file
  The offscreen render cache of an element and the box blur that frosted
  elements apply to the screen behind them.
**/
#pragma once

#include "gfx/SkBitmap.h"
#include "gfx/SkCanvas.h"
#include "gui/core/GuiObject.h"

/// What a cache's pixels are known to be since its last render.
enum : UINT8 {
  RENDER_CACHE_OPACITY_UNKNOWN = 0,
  RENDER_CACHE_OPAQUE = 1,
  RENDER_CACHE_TRANSLUCENT = 2,
};

/// An offscreen canvas over a width x height 32-bit bitmap whose pixels it owns.
struct RENDER_CACHE {
  SkCanvas Canvas;
  SkBitmap Bitmap;
  UINT32 *Pixels; ///< width x height x 4 bytes, or NULL when they could not be had
  INT32 Width;
  INT32 Height;
  /// Whether every pixel's alpha is 255 (drawn unscaled at full alpha, the
  /// cache then hides all that lies under it); found when first asked and
  /// forgotten at each render.
  UINT8 Opacity;
  /// The last render left SolidColour (premultiplied) in every pixel: the
  /// cache is composited as a fill of it, without reading its pixels.
  BOOLEAN Solid;
  UINT32 SolidColour;
};

/// Pixel bytes of every render cache alive.
extern UINT64 gRenderCacheBytes;

/**
  Makes Storage a render cache of Width x Height pixels drawn by its canvas,
  and counts its bytes. The pixels start transparent when Clear is TRUE, else
  as the pool left them (for a render that replaces every pixel first). When the pixels or the
canvas's device cannot be had (a negative or too large size, or no memory) the cache stays without
pixels, counted like any other, and its canvas draws nothing.

  @return Storage.
**/
RENDER_CACHE *CreateRenderCache(RENDER_CACHE *Storage, INT32 Width, INT32 Height,
                                BOOLEAN Clear = TRUE);

/**
  A new render cache in its own pool block (CreateRenderCache with Clear).

  @return The cache; NULL when the block cannot be had.
**/
RENDER_CACHE *NewRenderCache(INT32 Width, INT32 Height, BOOLEAN Clear = TRUE);

/// Uncounts and frees the pixels, then the canvas and the block of NewRenderCache; NULL does
/// nothing.
void ReleaseRenderCache(RENDER_CACHE *Cache);

/**
  Whether every pixel of the cache has alpha 255. The pixels are scanned
  once after each render (up to the first that is not opaque) and the
  answer kept in Opacity; whoever changes the pixels otherwise sets it back
  to RENDER_CACHE_OPACITY_UNKNOWN.

  @retval TRUE   The cache has pixels, all of them opaque.
  @retval FALSE  A pixel lets the background through, or the cache has no pixels.
**/
BOOLEAN RenderCacheIsOpaque(RENDER_CACHE *Cache);

/**
  Blurs W x H 32-bit pixels in place with a 21-pixel box in each direction,
  edge pixels repeated, on red, green and blue; the result is opaque. When
  its work memory cannot be had the pixels are left as they are.

  @retval TRUE   The pixels are blurred.
  @retval FALSE  Nothing was done (no pixels, an empty size or no memory).
**/
BOOLEAN BlurBackground(UINT32 *Pixels, INT32 W, INT32 H);
