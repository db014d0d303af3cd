// Render caches are counted by their pixel bytes, so that what the elements
// hold offscreen can be watched; the blur keeps running sums so its cost does
// not grow with the radius.
#include "gui/render/RenderCache.h"

// Goes up in CreateRenderCache and down in ReleaseRenderCache by the same formula, so a cache's
// Width and Height must not change while it lives.
UINT64 gRenderCacheBytes = 0;

namespace {

constexpr INT32 kBlurRadius = 10;
constexpr INT32 kBlurWindow = 2 * kBlurRadius + 1;
constexpr INT32 kBlurTableSize = 5376; // above 255 x 21

UINT64 CacheBytes(INT32 Width, INT32 Height) {
  // Widened before multiplying, so large sizes do not wrap in 32 bits; an empty size counts as 0
  // bytes.
  return Width > 0 && Height > 0 ? (UINT64)Width * (UINT64)Height * 4 : 0;
}

INT32 Clamp(INT32 Value, INT32 Last) {
  return Value < 0 ? 0 : (Value > Last ? Last : Value);
}

} // namespace

// Returns Storage even when no pixels could be had, so callers must test Pixels before drawing.
// With Clear false the pixels hold whatever the memory held, and the caller has to overwrite all
// of them.
RENDER_CACHE *CreateRenderCache(RENDER_CACHE *Storage, INT32 Width, INT32 Height, BOOLEAN Clear) {
  ::new (Storage) RENDER_CACHE();
  Storage->Width = Width;
  Storage->Height = Height;
  gRenderCacheBytes += CacheBytes(Width, Height);
  UINT64 Bytes = CacheBytes(Width, Height);
  Storage->Pixels =
      Bytes != 0 && Bytes <= 0x7FFFFFFF ? static_cast<UINT32 *>(MemAlloc((UINTN)Bytes)) : nullptr;
  Storage->Bitmap.setConfig(SkBitmap::kARGB_8888_Config, Width, Height);
  if (Storage->Pixels != nullptr) {
    Storage->Bitmap.setPixels(Storage->Pixels);
    // The one clear of a new cache: its pixels start transparent.
    if (Clear) {
      Storage->Bitmap.eraseColor(0);
    }
    // Pixels no canvas can draw into would leave the element blank but clean.
    if (Storage->Canvas.setBitmapDevice(Storage->Bitmap) == nullptr) {
      // The bitmap lets go of the pixels before they are freed, so it never points at freed
      // memory.
      Storage->Bitmap.setPixels(nullptr);
      FreeAndNull(&Storage->Pixels);
    }
  }
  return Storage;
}

RENDER_CACHE *NewRenderCache(INT32 Width, INT32 Height, BOOLEAN Clear) {
  VOID *Block = MemAllocZeroed(sizeof(RENDER_CACHE));
  return Block != nullptr
             ? CreateRenderCache(static_cast<RENDER_CACHE *>(Block), Width, Height, Clear)
             : nullptr;
}

void ReleaseRenderCache(RENDER_CACHE *Cache) {
  if (Cache == nullptr) {
    return;
  }
  gRenderCacheBytes -= CacheBytes(Cache->Width, Cache->Height);
  Cache->Bitmap.freePixels();
  FreeAndNull(&Cache->Pixels);
  Cache->~RENDER_CACHE();
  // FreeAndNull clears only this local copy; the caller must clear its own pointer, as
  // CElement::ReleaseOwnCache does.
  VOID *Block = Cache;
  FreeAndNull(&Block);
}

BOOLEAN RenderCacheIsOpaque(RENDER_CACHE *Cache) {
  if (Cache == nullptr || Cache->Pixels == nullptr || Cache->Width <= 0 || Cache->Height <= 0) {
    return FALSE;
  }
  // The answer of an earlier scan is reused, so whoever redraws the cache must set Opacity back to
  // unknown, as RenderOwnContent does.
  if (Cache->Opacity != RENDER_CACHE_OPACITY_UNKNOWN) {
    return Cache->Opacity == RENDER_CACHE_OPAQUE;
  }
  // Stored ahead of the scan, so the early return below already leaves the right answer behind.
  Cache->Opacity = RENDER_CACHE_TRANSLUCENT;
  const UINT32 *Pixel = Cache->Pixels;
  for (INT32 Y = 0; Y < Cache->Height; ++Y) {
    // A row at a time keeps the loop plain enough for the compiler to widen.
    UINT32 Alphas = 0xFF000000u;
    for (INT32 X = 0; X < Cache->Width; ++X) {
      // An alpha bit survives only if every pixel of the row has it: 0xFF and 0x80 leave 0x80,
      // which fails the test below.
      Alphas &= Pixel[X];
    }
    if ((Alphas & 0xFF000000u) != 0xFF000000u) {
      return FALSE;
    }
    Pixel += Cache->Width;
  }
  Cache->Opacity = RENDER_CACHE_OPAQUE;
  return TRUE;
}

// Box blur in two passes: rows are averaged from Pixels into the three planes, then columns of the
// planes are averaged back into Pixels. Rows must be exactly W pixels apart. Source alpha is
// ignored and the result is opaque. Pixels is written only in the second pass, so when memory runs
// out the image stays as it was.
BOOLEAN BlurBackground(UINT32 *Pixels, INT32 W, INT32 H) {
  if (Pixels == nullptr || W <= 0 || H <= 0) {
    return FALSE;
  }
  UINTN Plane = (UINTN)W * (UINTN)H * sizeof(INT32);
  INT32 Span = W > H ? W : H;
  INT32 *R = static_cast<INT32 *>(MemAlloc(Plane));
  INT32 *G = static_cast<INT32 *>(MemAlloc(Plane));
  INT32 *B = static_cast<INT32 *>(MemAlloc(Plane));
  // Clamped source indexes of the window's leading and trailing edge.
  INT32 *Ahead = static_cast<INT32 *>(MemAlloc((UINTN)Span * sizeof(INT32)));
  INT32 *Behind = static_cast<INT32 *>(MemAlloc((UINTN)Span * sizeof(INT32)));
  INT32 *D = static_cast<INT32 *>(MemAlloc(kBlurTableSize * sizeof(INT32)));
  BOOLEAN Done = FALSE;
  if (R != nullptr && G != nullptr && B != nullptr && Ahead != nullptr && Behind != nullptr &&
      D != nullptr) {
    for (INT32 I = 0; I < kBlurTableSize; ++I) {
      // Replaces a division per channel and pixel by a lookup. The largest sum, 21 x 255 = 5355,
      // gives 255.
      D[I] = I / kBlurWindow;
    }
    for (INT32 I = 0; I < W; ++I) {
      // For the step from X to X + 1: at X = 20 the window covers 10 to 30, so pixel 31 enters and
      // pixel 10 leaves.
      Ahead[I] = Clamp(I + kBlurRadius + 1, W - 1);
      Behind[I] = Clamp(I - kBlurRadius, W - 1);
    }
    for (INT32 Y = 0; Y < H; ++Y) {
      const UINT32 *Row = Pixels + (UINTN)Y * W;
      INT32 SumR = 0, SumG = 0, SumB = 0;
      for (INT32 I = -kBlurRadius; I <= kBlurRadius; ++I) {
        // Positions past the edge repeat the edge pixel, so the window always holds 21 samples: at
        // X = 0 the first pixel counts 11 times.
        UINT32 P = Row[Clamp(I, W - 1)];
        SumR += (P >> 16) & 0xFF;
        SumG += (P >> 8) & 0xFF;
        SumB += P & 0xFF;
      }
      INT32 *OutR = R + (UINTN)Y * W, *OutG = G + (UINTN)Y * W, *OutB = B + (UINTN)Y * W;
      for (INT32 X = 0; X < W; ++X) {
        OutR[X] = D[SumR];
        OutG[X] = D[SumG];
        OutB[X] = D[SumB];
        UINT32 In = Row[Ahead[X]], Out = Row[Behind[X]];
        SumR += (INT32)((In >> 16) & 0xFF) - (INT32)((Out >> 16) & 0xFF);
        SumG += (INT32)((In >> 8) & 0xFF) - (INT32)((Out >> 8) & 0xFF);
        SumB += (INT32)(In & 0xFF) - (INT32)(Out & 0xFF);
      }
    }
    // The same two tables are refilled for the columns; they were sized by the longer side, so
    // they hold H entries as well.
    for (INT32 I = 0; I < H; ++I) {
      Ahead[I] = Clamp(I + kBlurRadius + 1, H - 1);
      Behind[I] = Clamp(I - kBlurRadius, H - 1);
    }
    for (INT32 X = 0; X < W; ++X) {
      INT32 SumR = 0, SumG = 0, SumB = 0;
      for (INT32 I = -kBlurRadius; I <= kBlurRadius; ++I) {
        UINTN At = (UINTN)Clamp(I, H - 1) * W + X;
        // The planes hold averages of 0 to 255, so column sums also stay inside the table.
        SumR += R[At];
        SumG += G[At];
        SumB += B[At];
      }
      for (INT32 Y = 0; Y < H; ++Y) {
        // Writing in place is possible because this pass reads only the planes.
        Pixels[(UINTN)Y * W + X] =
            0xFF000000u | ((UINT32)D[SumR] << 16) | ((UINT32)D[SumG] << 8) | (UINT32)D[SumB];
        UINTN In = (UINTN)Ahead[Y] * W + X, Out = (UINTN)Behind[Y] * W + X;
        SumR += R[In] - R[Out];
        SumG += G[In] - G[Out];
        SumB += B[In] - B[Out];
      }
    }
    Done = TRUE;
  }
  // Reached on failure too, so whichever buffers were allocated are given back.
  FreeAndNull(&R);
  FreeAndNull(&G);
  FreeAndNull(&B);
  FreeAndNull(&Ahead);
  FreeAndNull(&Behind);
  FreeAndNull(&D);
  return Done;
}
