// The drawing steps of one application loop pass, for tests and benchmarks
// that drive the compositor without the loops: the raised layout event,
// then the raised paint event.
#pragma once

#include "gfx/SkBitmap.h"
#include "gui/app/Application.h"
#include "sim/gop/Gop.h"

namespace guitest {

inline void RaisePendingDrawing() {
  CApplication *App = CApplication::GetInstance();
  if (App->raiseLayout) {
    App->raiseLayout = FALSE;
    App->RaiseEvent(GUI_EVENT_LAYOUT);
  }
  if (App->raisePaint) {
    App->raisePaint = FALSE;
    App->RaiseEvent(GUI_EVENT_PAINT);
  }
}

/// The drawing of the pass, then the frame buffer's top left Width x Height as an opaque bitmap.
inline SkBitmap DrawnFrame(INT32 Width, INT32 Height) {
  RaisePendingDrawing();
  SkBitmap Bitmap;
  Bitmap.setConfig(SkBitmap::kARGB_8888_Config, Width, Height);
  if (!Bitmap.allocPixels()) {
    return Bitmap;
  }
  for (INT32 Y = 0; Y < Height; ++Y) {
    for (INT32 X = 0; X < Width; ++X) {
      *Bitmap.getAddr32(X, Y) = 0xFF000000u | sim::FramePixel((uint32_t)X, (uint32_t)Y);
    }
  }
  return Bitmap;
}

} // namespace guitest
