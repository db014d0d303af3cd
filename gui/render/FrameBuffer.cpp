/*
 * Copies pixels between memory and the display through the Blt call of the graphics protocol held
 * in one static object. SaveScreen and RestoreScreen work as a pair on a private copy of the
 * screen, while BltRects sends parts of the caller's back buffer. The protocol pointer and
 * screenWidth have to be filled in first; until then these calls draw nothing.
 */
#include "gui/render/FrameBuffer.h"

float gScaleX = 1.0f;
float gScaleY = 1.0f;

namespace {
CFrameBuffer mFrameBuffer;
} // namespace

CFrameBuffer *CFrameBuffer::GetInstance() {
  return &mFrameBuffer;
}

void CFrameBuffer::Shutdown() {
  // Freed before the zeroing, which would otherwise lose the only pointer to the image.
  FreeAndNull(&mFrameBuffer.savedScreen);
  ZeroMem(&mFrameBuffer, sizeof(mFrameBuffer));
}

void CFrameBuffer::SaveScreen() {
  FreeAndNull(&savedScreen);
  // Cleared along with the image, so every early return below leaves nothing to restore.
  savedWidth = savedHeight = 0;
  if (gop == nullptr || gop->Mode == nullptr || gop->Mode->Info == nullptr) {
    return;
  }
  UINT32 Width = gop->Mode->Info->HorizontalResolution;
  UINT32 Height = gop->Mode->Info->VerticalResolution;
  if (Width == 0 || Height == 0) {
    return;
  }
  savedScreen = static_cast<UINT32 *>(MemAlloc((UINTN)Width * Height * 4));
  if (savedScreen == nullptr) {
    return;
  }
  savedWidth = Width;
  savedHeight = Height;
  gop->Blt(gop, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(savedScreen),
           EfiBltVideoToBltBuffer, 0, 0, 0, 0, Width, Height, (UINTN)Width * 4);
}

// The image keeps its own size: a mode grown since must not read past it,
// and a smaller one gets its top-left part.
void CFrameBuffer::RestoreScreen() {
  if (savedScreen == nullptr || gop == nullptr || gop->Mode == nullptr ||
      gop->Mode->Info == nullptr) {
    return;
  }
  UINT32 Width = gop->Mode->Info->HorizontalResolution;
  UINT32 Height = gop->Mode->Info->VerticalResolution;
  Width = Width < savedWidth ? Width : savedWidth;
  Height = Height < savedHeight ? Height : savedHeight;
  if (Width == 0 || Height == 0) {
    return;
  }
  // The row step stays that of the saved image even when fewer pixels are copied: saved at 1024
  // and shown at 800, each row copies 800 pixels but advances 4096 bytes.
  gop->Blt(gop, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(savedScreen), EfiBltBufferToVideo,
           0, 0, 0, 0, Width, Height, (UINTN)savedWidth * 4);
}

void CFrameBuffer::BltRects(INT32 Count, const SkRect *Rects, const UINT32 *Pixels) {
  if (gop == nullptr || Pixels == nullptr || screenWidth <= 0) {
    return;
  }
  auto *Buffer = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(const_cast<UINT32 *>(Pixels));
  for (INT32 Index = 0; Index < Count; ++Index) {
    INT32 Left = (INT32)Rects[Index].fLeft;
    INT32 Top = (INT32)Rects[Index].fTop;
    // Both edges are truncated before subtracting: 10.6 to 20.4 gives columns 10 to 19, width 10,
    // where truncating the width of 9.8 would give 9.
    INT32 Width = (INT32)Rects[Index].fRight - Left;
    INT32 Height = (INT32)Rects[Index].fBottom - Top;
    // Merged-away entries stay in the list as empty rectangles.
    if (Left < 0 || Top < 0 || Width <= 0 || Height <= 0) {
      continue;
    }
    gop->Blt(gop, Buffer, EfiBltBufferToVideo, (UINTN)Left, (UINTN)Top, (UINTN)Left, (UINTN)Top,
             (UINTN)Width, (UINTN)Height, (UINTN)screenWidth * 4);
  }
}
