// The keyboard draws its picture on request; nothing here holds pool memory,
// so a test's pool balance sees only what the front end allocated.
#include "sim/board/OskWindow.h"

#include "sim/core/SimCore.h"

namespace sim {

namespace {

struct OSK_PRIVATE {
  OSK_WINDOW_PROTOCOL Protocol;
  EFI_HANDLE Handle;
  OskWindowState State;
};

OSK_PRIVATE mOsk;
bool mInstalled = false;

OskWindowState &State() {
  return mOsk.State;
}

EFI_STATUS EFIAPI OskStart(OSK_WINDOW_PROTOCOL *) {
  State().Starts++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OskShow(OSK_WINDOW_PROTOCOL *This) {
  State().Shows++;
  This->Shown = 1;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OskHide(OSK_WINDOW_PROTOCOL *This) {
  State().Hides++;
  This->Shown = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OskUnsupported(OSK_WINDOW_PROTOCOL *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI OskRelease(OSK_WINDOW_PROTOCOL *This) {
  State().Releases++;
  This->Shown = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OskSetLayout(OSK_WINDOW_PROTOCOL *, UINT32 Layout) {
  State().Layout = Layout;
  State().Layouts.push_back(Layout);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OskGetSize(OSK_WINDOW_PROTOCOL *, INT32 *Width, INT32 *Height) {
  if (Width == nullptr || Height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Width = State().Width;
  *Height = State().Height;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OskMove(OSK_WINDOW_PROTOCOL *, UINTN, INT32 Row, INT32 Column) {
  State().Row = Row;
  State().Column = Column;
  State().Moves.push_back({Row, Column});
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OskGetPosition(OSK_WINDOW_PROTOCOL *, UINTN, INT32 *Row, INT32 *Column) {
  if (Row == nullptr || Column == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Row = State().Row;
  *Column = State().Column;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OskUsePointer(OSK_WINDOW_PROTOCOL *, POINTER_DEVICE_PROTOCOL *Pointer) {
  State().Pointer = Pointer;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OskUseGraphicsOutput(OSK_WINDOW_PROTOCOL *, EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop,
                                       UINTN) {
  State().Gop = Gop;
  return EFI_SUCCESS;
}

// The caller allocated the buffer for the size GetSize reported; a keyboard
// that is told a size it cannot draw answers its scripted status.
EFI_STATUS EFIAPI OskGetPixels(OSK_WINDOW_PROTOCOL *, UINT32 **Pixels) {
  State().PixelReads++;
  if (Pixels == nullptr || *Pixels == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (EFI_ERROR(State().PixelStatus)) {
    return State().PixelStatus;
  }
  int32_t W = State().Width;
  int32_t H = State().Height;
  size_t Bytes = MemoryBytesFrom(*Pixels);
  if (W <= 0 || H <= 0 || Bytes < (size_t)W * (size_t)H * 4) {
    return EFI_BUFFER_TOO_SMALL;
  }
  for (int32_t Y = 0; Y < H; Y++) {
    for (int32_t X = 0; X < W; X++) {
      (*Pixels)[(size_t)Y * (size_t)W + (size_t)X] = OskPicturePixel(X, Y, W);
    }
  }
  return EFI_SUCCESS;
}

} // namespace

uint32_t OskPicturePixel(int32_t X, int32_t Y, int32_t Width) {
  // Keys of 30 x 30 with a 4-pixel gap, in rows from the top left.
  (void)Width;
  bool Key = X % 34 >= 4 && Y % 34 >= 4;
  return Key ? 0xFFE0E0E0u : 0xFF303840u;
}

EFI_STATUS InstallOskWindow() {
  mOsk = OSK_PRIVATE{};
  OSK_WINDOW_PROTOCOL &P = mOsk.Protocol;
  P.Start = OskStart;
  P.Reserved1 = OskUnsupported;
  P.Reserved2 = OskUnsupported;
  P.Show = OskShow;
  P.Hide = OskHide;
  P.Reserved5 = OskUnsupported;
  P.Reserved6 = OskUnsupported;
  P.SetLayout = OskSetLayout;
  P.GetSize = OskGetSize;
  P.Move = OskMove;
  P.GetPosition = OskGetPosition;
  P.UsePointer = OskUsePointer;
  P.Release = OskRelease;
  P.UseGraphicsOutput = OskUseGraphicsOutput;
  P.Reserved15 = OskUnsupported;
  P.GetPixels = OskGetPixels;
  mInstalled = true;
  return BootServices()->InstallProtocolInterface(&mOsk.Handle, &gOskWindowProtocolGuid,
                                                  EFI_NATIVE_INTERFACE, &mOsk.Protocol);
}

OskWindowState &OskWindow() {
  return State();
}

OSK_WINDOW_PROTOCOL *OskWindowProtocol() {
  return mInstalled ? &mOsk.Protocol : nullptr;
}

} // namespace sim
