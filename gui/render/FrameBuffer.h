/** @file
  The framework's access to the Graphics Output Protocol: rectangles of the
  back buffer copied to the display, and the whole screen saved and restored
  around text-mode popups.
**/
#pragma once

#include "gfx/SkRect.h"
#include "gui/core/GuiObject.h"
#include "platform/uefi/Protocol/GraphicsOutput.h"

/// The design scale of the 1024 x 768 layout (width / 1024, height / 768),
/// set by the front end when it starts the graphical setup; 1.0 until then.
extern float gScaleX;
extern float gScaleY;

/// A design length along x in screen pixels, truncated toward zero.
inline INT32 ScaledX(float Design) {
  return (INT32)(Design * gScaleX);
}

/// A design length along y in screen pixels, truncated toward zero.
inline INT32 ScaledY(float Design) {
  return (INT32)(Design * gScaleY);
}

class CFrameBuffer {
public:
  /// The one frame buffer, zeroed until the front end fills it.
  static CFrameBuffer *GetInstance();
  /// Frees the saved screen and zeroes the frame buffer again (the driver's end).
  static void Shutdown();

  /**
    Saves the whole screen of the protocol's current mode, replacing an
    earlier saved image. When the memory cannot be had nothing is saved.
  **/
  void SaveScreen();
  /// Copies the saved image back to the screen at the size it was saved at,
  /// clipped to the current mode; it stays saved. Nothing without one.
  void RestoreScreen();
  /**
    Copies each rectangle of Pixels (rows of screenWidth pixels) to the same
    place on the screen, coordinates truncated toward zero; an empty
    rectangle is skipped. Blt results are not looked at.
  **/
  void BltRects(INT32 Count, const SkRect *Rects, const UINT32 *Pixels);

  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop;
  UINT32 reserved[3];
  INT32 tableA[256];
  INT32 tableB[256];
  INT32 screenWidth;
  INT32 screenHeight;
  UINT32 *savedScreen;
  /// The size savedScreen was taken at (the mode may change before the restore).
  UINT32 savedWidth;
  UINT32 savedHeight;
};
