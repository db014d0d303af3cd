// The POST screen's drawing primitives on gGop: resolution and mode choice,
// placed and clipped blts with the dirty rectangle, image drawing with the
// quiet-boot scaling, the progress bar and the BMP capture of the drawn area.
#include "boot/image/ImageDecode.h"
#include "boot/post/PostManager.h"
#include "boot/post/PostScreen.h"
#include "boot/post/PostUiOverride.h"
#include "engine/setupdata/SetupData.h"
#include "engine/ui/TextScreen.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/ConsoleControl.h"

// While TRUE, GfxDrawImage keeps the current video mode even for an image larger than the screen,
// and scales the first image of a dirty rectangle instead.
BOOLEAN gQuietBootMode = FALSE;
// 0 records nothing; 1 makes the next successful GfxDrawBlt start a new rectangle; higher values
// make it grow the existing one. Each recorded draw adds 1, so a restart turns into growing by
// itself.
UINT8 gDirtyRectMode = 0;
// Screen pixels, with Right and Bottom exclusive: width is Right - Left, and the all-zero
// rectangle is empty.
POST_RECT gDirtyRect = {0, 0, 0, 0};
// The resolution GfxDrawImage last placed an image on, taken after any mode change it made.
UINTN gPostScreenWidth = 0;
UINTN gPostScreenHeight = 0;

namespace {

// The 14-byte file header plus the 40-byte info header; also the offset of the pixel data.
#define BMP_HEADERS_SIZE 54

// BMP fields are little-endian and several lie at unaligned offsets, so they are stored byte by
// byte.
VOID PutU16(UINT8 *At, UINT16 Value) {
  At[0] = static_cast<UINT8>(Value);
  At[1] = static_cast<UINT8>(Value >> 8);
}

VOID PutU32(UINT8 *At, UINT32 Value) {
  for (UINTN I = 0; I < 4; I++) {
    At[I] = static_cast<UINT8>(Value >> (8 * I));
  }
}

UINTN Distance(UINTN A, UINTN B) {
  return A > B ? A - B : B - A;
}

/// The box a quiet-boot logo is scaled to touch: 40 % of the screen each way.
VOID QuietBootSize(UINTN ScreenWidth, UINTN ScreenHeight, UINTN ImageWidth, UINTN ImageHeight,
                   UINTN *Width, UINTN *Height) {
  UINTN BoxWidth = ScreenWidth * 4 / 10;
  UINTN BoxHeight = ScreenHeight * 4 / 10;
  // Compares the aspect ratios by cross-multiplying, without division. An 800 x 800 image on 1920
  // x 1080 has a 768 x 432 box: 800 * 432 < 800 * 768, so the height limits and the result is 432
  // x 432. Smaller images are enlarged the same way. The image's sides must not be 0, and a very
  // flat or narrow image can round to a side of 0, which the caller checks.
  if (ImageWidth * BoxHeight < ImageHeight * BoxWidth) {
    *Width = ScreenHeight * ImageWidth * 4 / 10 / ImageHeight;
    *Height = BoxHeight;
  } else {
    *Height = ScreenWidth * ImageHeight * 4 / 10 / ImageWidth;
    *Width = BoxWidth;
  }
}

} // namespace

VOID GfxSetConsoleScreen(IN BOOLEAN Graphics) {
  // The sign-on keeps the interface; before it (or without it) the protocol
  // is looked up, so the screen still switches.
  EFI_CONSOLE_CONTROL_PROTOCOL *Control = gConsoleControl;
  if (Control == nullptr && EFI_ERROR(gBS->LocateProtocol(&gEfiConsoleControlProtocolGuid, nullptr,
                                                          reinterpret_cast<VOID **>(&Control)))) {
    return;
  }
  if (Control != nullptr) {
    Control->SetMode(Control,
                     Graphics ? EfiConsoleControlScreenGraphics : EfiConsoleControlScreenText);
  }
}

// Describes the current mode, so it has to be called again after a mode change. The outputs are
// written only on success.
EFI_STATUS GfxGetResolution(OUT UINTN *Width, OUT UINTN *Height) {
  if (Width == nullptr || Height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gGop == nullptr || gGop->Mode == nullptr || gGop->Mode->Info == nullptr) {
    return EFI_UNSUPPORTED;
  }
  *Width = gGop->Mode->Info->HorizontalResolution;
  *Height = gGop->Mode->Info->VerticalResolution;
  return EFI_SUCCESS;
}

/// The resolution of one mode of gGop; FALSE when QueryMode does not describe it.
static BOOLEAN QueryModeSize(UINT32 Mode, UINTN *Width, UINTN *Height) {
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
  UINTN InfoSize = 0;
  if (EFI_ERROR(gGop->QueryMode(gGop, Mode, &InfoSize, &Info)) || Info == nullptr) {
    return FALSE;
  }
  *Width = Info->HorizontalResolution;
  *Height = Info->VerticalResolution;
  // QueryMode allocates the description and leaves freeing it to the caller.
  FreeAndNull(&Info);
  return TRUE;
}

UINT64 GfxImagePixelLimit(VOID) {
  UINT64 Largest = 0;
  for (UINT32 Mode = 0; gGop != nullptr && gGop->Mode != nullptr && Mode < gGop->Mode->MaxMode;
       Mode++) {
    UINTN Width = 0, Height = 0;
    if (QueryModeSize(Mode, &Width, &Height) && (UINT64)Width * Height > Largest) {
      // Widened before multiplying, so the product can't overflow where UINTN has 32 bits.
      Largest = (UINT64)Width * Height;
    }
  }
  UINTN Width = 0, Height = 0;
  // When no mode could be described, the current one sets the limit. Without graphics output the
  // limit stays 0.
  if (Largest == 0 && !EFI_ERROR(GfxGetResolution(&Width, &Height))) {
    Largest = (UINT64)Width * Height;
  }
  // The quiet-boot scaling shrinks a logo made for a larger panel (a UHD logo
  // on a full-HD screen) into its box; past twice the screen's width and
  // height an image only costs memory and time, as no mode can show it whole.
  return Largest * GFX_IMAGE_SCALE_ALLOWANCE * GFX_IMAGE_SCALE_ALLOWANCE;
}

EFI_STATUS GfxSetNearestMode(IN UINTN Width, IN UINTN Height) {
  if (gGop == nullptr || gGop->Mode == nullptr) {
    return EFI_UNSUPPORTED;
  }
  UINT32 Best = 0;
  UINTN BestDistance = 0;
  BOOLEAN Found = FALSE;
  for (UINT32 Mode = 0; Mode < gGop->Mode->MaxMode; Mode++) {
    UINTN ModeWidth = 0, ModeHeight = 0;
    if (!QueryModeSize(Mode, &ModeWidth, &ModeHeight)) {
      continue;
    }
    // The distance is the sum of both differences, so a smaller mode can win: for 1024 x 768, 800
    // x 600 is 224 + 168 = 392 away and 1280 x 1024 is 256 + 256 = 512 away.
    UINTN D = Distance(ModeWidth, Width) + Distance(ModeHeight, Height);
    // With equal distances the later mode number wins.
    if (!Found || D <= BestDistance) {
      Best = Mode;
      BestDistance = D;
      Found = TRUE;
    }
  }
  return gGop->SetMode(gGop, Best);
}

// The caller owns the returned buffer and normally hands it, with the same size, to
// GfxRestoreScreen, which frees it. On NULL the outputs are left untouched.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL *GfxSaveScreen(OUT UINTN *Width, OUT UINTN *Height) {
  GfxLocateGop();
  UINTN W = 0, H = 0;
  if (Width == nullptr || Height == nullptr || !gLogoShown || EFI_ERROR(GfxGetResolution(&W, &H))) {
    return nullptr;
  }
  // Four bytes per pixel with no row padding, which is what the Blt's delta of 0 expects when the
  // whole width is copied.
  auto *Buffer = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(MemAlloc(W * H * 4));
  if (Buffer == nullptr) {
    return nullptr;
  }
  if (EFI_ERROR(gGop->Blt(gGop, Buffer, EfiBltVideoToBltBuffer, 0, 0, 0, 0, W, H, 0))) {
    FreeAndNull(&Buffer);
    return nullptr;
  }
  *Width = W;
  *Height = H;
  return Buffer;
}

// Takes ownership of Buffer, which is freed on every path. A NULL buffer is allowed: the call then
// only redraws the text POST screen, if no logo is shown.
VOID GfxRestoreScreen(IN EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer OPTIONAL, IN UINTN Width,
                      IN UINTN Height) {
  if (Buffer != nullptr && gGop != nullptr) {
    GfxSetConsoleScreen(TRUE);
    UINTN W = 0, H = 0;
    // The mode may have changed since the pixels were saved. It is set only when the size differs,
    // and before the Blt, because setting a mode clears the screen.
    if (EFI_ERROR(GfxGetResolution(&W, &H)) || W != Width || H != Height) {
      GfxSetNearestMode(Width, Height);
    }
    gGop->Blt(gGop, Buffer, EfiBltBufferToVideo, 0, 0, 0, 0, Width, Height, 0);
  }
  // Here no picture is on show, so the POST screen is rebuilt from its text instead: cleared
  // first, then drawn again.
  if (gST->ConOut != nullptr && (!gLogoShown || gGop == nullptr)) {
    ScreenClear();
    GfxClearScreen();
    BgrtUpdateStatus();
    GfxShowPostScreen();
  }
  FreeAndNull(&Buffer);
}

// Draws only while the logo is shown. Unlike GfxDrawBlt it doesn't clip, so the rectangle must lie
// within the screen.
VOID GfxFillRect(IN UINTN X, IN UINTN Y, IN UINTN Width, IN UINTN Height,
                 IN EFI_GRAPHICS_OUTPUT_BLT_PIXEL Colour) {
  if (!gLogoShown || gGop == nullptr || Width == 0 || Height == 0) {
    return;
  }
  // A video fill reads just one pixel from the buffer, so the address of the parameter is enough.
  gGop->Blt(gGop, &Colour, EfiBltVideoFill, 0, 0, X, Y, Width, Height, 0);
}

// Works in two directions: with Add FALSE it returns the rectangle through the parameters, with
// Add TRUE it grows the rectangle to cover them and leaves them unchanged.
VOID GfxUnionDirtyRect(IN OUT UINTN *X, IN OUT UINTN *Y, IN OUT UINTN *Width, IN OUT UINTN *Height,
                       IN BOOLEAN Add) {
  if (X == nullptr || Y == nullptr || Width == nullptr || Height == nullptr) {
    return;
  }
  if (!Add) {
    *X = gDirtyRect.Left;
    *Y = gDirtyRect.Top;
    *Width = gDirtyRect.Right - gDirtyRect.Left;
    *Height = gDirtyRect.Bottom - gDirtyRect.Top;
    return;
  }
  // Each edge moves outwards only. Adding 100 x 100 at (50, 150) to {100, 100, 300, 200} gives
  // {50, 100, 300, 250}.
  if (*X < gDirtyRect.Left) {
    gDirtyRect.Left = *X;
  }
  if (*Y < gDirtyRect.Top) {
    gDirtyRect.Top = *Y;
  }
  if (*X + *Width > gDirtyRect.Right) {
    gDirtyRect.Right = *X + *Width;
  }
  if (*Y + *Height > gDirtyRect.Bottom) {
    gDirtyRect.Bottom = *Y + *Height;
  }
}

// Placement picks the anchor. X and Y count inwards from the anchored edge and are ignored along a
// centred axis. RowPixels is the width of a full row in Pixels, which may exceed the part drawn.
EFI_STATUS GfxDrawBlt(IN EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels, IN UINTN Placement, IN UINTN Width,
                      IN UINTN Height, IN INTN X, IN INTN Y, IN UINTN RowPixels) {
  UINTN ScreenWidth = 0, ScreenHeight = 0;
  if (EFI_ERROR(GfxGetResolution(&ScreenWidth, &ScreenHeight))) {
    return EFI_UNSUPPORTED;
  }
  if (Pixels == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Signed, because a picture larger than the screen gets a negative position: 1280 pixels centred
  // on 1024 start at -128.
  const INTN W = static_cast<INTN>(ScreenWidth), H = static_cast<INTN>(ScreenHeight);
  INTN Wd = static_cast<INTN>(Width), Ht = static_cast<INTN>(Height);
  const BOOLEAN Override = gPostScreenFlags.LogoPlacementOverride != 0;
  BOOLEAN SmallCentred = FALSE;
  INTN Left = X, Top = Y;
  switch (Placement) {
  case POST_PLACE_LEFT_TOP:
    // Here the override's offsets replace X and Y; for the centre placement below they are added
    // to the computed position.
    if (Override) {
      Left = gPostScreenFlags.LogoOffsetX;
      Top = gPostScreenFlags.LogoOffsetY;
    }
    break;
  case POST_PLACE_CENTER_TOP:
    Left = (W - Wd) / 2;
    break;
  case POST_PLACE_RIGHT_TOP:
    Left = W - Wd - X;
    break;
  case POST_PLACE_CENTER_RIGHT:
    Left = W - Wd - X;
    Top = (H - Ht) / 2;
    break;
  case POST_PLACE_RIGHT_BOTTOM:
    Left = W - Wd - X;
    Top = H - Ht - Y;
    break;
  case POST_PLACE_CENTER_BOTTOM:
    Left = (W - Wd) / 2;
    Top = H - Ht - Y;
    break;
  case POST_PLACE_LEFT_BOTTOM:
    Top = H - Ht - Y;
    break;
  case POST_PLACE_CENTER_LEFT:
    Top = (H - Ht) / 2;
    break;
  case POST_PLACE_CENTER:
    Left = (W - Wd) / 2;
    // A small logo sits at the golden section of the height, not the middle.
    SmallCentred = Wd <= W * 40 / 100 && Ht <= H * 40 / 100;
    // On a 1080-line screen a 200-line logo starts at 412 - 100 = 312, where the true middle would
    // be 440.
    Top = SmallCentred ? H * 382 / 1000 - Ht / 2 : (H - Ht) / 2;
    if (Override) {
      Left += gPostScreenFlags.LogoOffsetX;
      Top += gPostScreenFlags.LogoOffsetY;
    }
    break;
  default:
    break;
  }
  // The override size crops the picture, keeping its top left part, and doesn't scale it. Left and
  // Top were computed from the full size and stay as they are. A small centred logo is exempt.
  if (Override && !SmallCentred) {
    // The override's size never reaches past the source image.
    if (gPostScreenFlags.LogoWidth < Wd) {
      Wd = gPostScreenFlags.LogoWidth;
    }
    if (gPostScreenFlags.LogoHeight < Ht) {
      Ht = gPostScreenFlags.LogoHeight;
    }
  }
  INTN SourceX = 0, SourceY = 0;
  // What hangs over the left or top edge is skipped in the source. With Left = -128 and a width of
  // 1280, drawing starts at source column 128, and the width is then cut to the screen's 1024,
  // leaving the middle of the picture.
  if (Left < 0) {
    SourceX = -Left;
    Left = 0;
  }
  if (Top < 0) {
    SourceY = -Top;
    Top = 0;
  }
  INTN DrawWidth = Wd - SourceX < W - Left ? Wd - SourceX : W - Left;
  INTN DrawHeight = Ht - SourceY < H - Top ? Ht - SourceY : H - Top;
  // A picture wholly off the screen counts as success and leaves the dirty rectangle and its mode
  // alone.
  if (DrawWidth <= 0 || DrawHeight <= 0) {
    return EFI_SUCCESS;
  }
  // The delta is the full source row in bytes, since clipping or cropping may select only part of
  // each row.
  EFI_STATUS Status =
      gGop->Blt(gGop, Pixels, EfiBltBufferToVideo, static_cast<UINTN>(SourceX),
                static_cast<UINTN>(SourceY), static_cast<UINTN>(Left), static_cast<UINTN>(Top),
                static_cast<UINTN>(DrawWidth), static_cast<UINTN>(DrawHeight), RowPixels * 4);
  if (!EFI_ERROR(Status) && gDirtyRectMode != 0) {
    UINTN RectX = static_cast<UINTN>(Left), RectY = static_cast<UINTN>(Top);
    UINTN RectW = static_cast<UINTN>(DrawWidth), RectH = static_cast<UINTN>(DrawHeight);
    // Assigned, not united: a union with the initial all-zero rectangle would always stretch to
    // the screen's top left corner.
    if (gDirtyRectMode == 1) {
      gDirtyRect = {RectX, RectY, RectX + RectW, RectY + RectH};
    } else {
      GfxUnionDirtyRect(&RectX, &RectY, &RectW, &RectH, TRUE);
    }
    // Saturates: wrapping to 0 would switch the rectangle off, to 1 restart it.
    if (gDirtyRectMode < 0xFF) {
      gDirtyRectMode++;
    }
  }
  return Status;
}

// Bilinear scaling in fixed point with 8 fraction bits: each output pixel blends the four source
// pixels around its position. Destination must hold Width * Height pixels.
VOID GfxScaleBitmap(IN const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Source, IN UINTN SourceWidth,
                    IN UINTN SourceHeight, OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination,
                    IN UINTN Width, IN UINTN Height) {
  if (Source == nullptr || Destination == nullptr || Width == 0 || Height == 0 ||
      SourceWidth == 0 || SourceHeight == 0) {
    return;
  }
  // Source pixels per output pixel, in 256ths: 800 to 432 gives 474, so column 1 reads at 474 =
  // pixel 1 plus 218/256. Rounding down keeps each position inside the source.
  const UINTN StepX = SourceWidth * 256 / Width;
  const UINTN StepY = SourceHeight * 256 / Height;
  for (UINTN Row = 0; Row < Height; Row++) {
    UINTN Sy = Row * StepY;
    UINTN Y0 = Sy >> 8;
    INT32 Fy = static_cast<INT32>(Sy & 0xFF);
    // The last row has no neighbour below and blends with itself; the last column does the same.
    UINTN Y1 = Y0 + 1 < SourceHeight ? Y0 + 1 : Y0;
    for (UINTN Column = 0; Column < Width; Column++) {
      UINTN Sx = Column * StepX;
      UINTN X0 = Sx >> 8;
      INT32 Fx = static_cast<INT32>(Sx & 0xFF);
      UINTN X1 = X0 + 1 < SourceWidth ? X0 + 1 : X0;
      const UINT8 *A = &Source[Y0 * SourceWidth + X0].Blue;
      const UINT8 *B = &Source[Y0 * SourceWidth + X1].Blue;
      const UINT8 *C = &Source[Y1 * SourceWidth + X0].Blue;
      const UINT8 *D = &Source[Y1 * SourceWidth + X1].Blue;
      UINT8 *Out = &Destination[Row * Width + Column].Blue;
      // Relies on Blue, Green and Red being consecutive bytes. The fourth byte isn't written, so
      // it keeps what the destination held.
      for (UINTN Channel = 0; Channel < 3; Channel++) {
        INT32 Top = A[Channel] * 256 + Fx * (B[Channel] - A[Channel]);
        INT32 Bottom = C[Channel] * 256 + Fx * (D[Channel] - C[Channel]);
        // Top and Bottom carry a factor of 256 and Fy adds another, hence 65536. The largest
        // result, 255 * 65536, fits an INT32.
        Out[Channel] = static_cast<UINT8>((Top * 256 + (Bottom - Top) * Fy) / 65536);
      }
    }
  }
}

// The returned size is that of the decoded image, before any scaling. Once decoding succeeds the
// result is EFI_SUCCESS, even if the image is too large to be drawn.
EFI_STATUS GfxDrawImage(IN const VOID *Image, IN UINTN ImageSize, IN UINTN Placement, IN INTN X,
                        IN INTN Y, IN BOOLEAN AllowModeChange, OUT UINTN *ImageWidth OPTIONAL,
                        OUT UINTN *ImageHeight OPTIONAL) {
  GfxLocateGop();
  UINTN W = 0, H = 0;
  if (EFI_ERROR(GfxGetResolution(&W, &H))) {
    return EFI_UNSUPPORTED;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels = nullptr;
  UINTN Width = 0, Height = 0;
  EFI_STATUS Status =
      ImageDecodeWithin(Image, ImageSize, GfxImagePixelLimit(), &Pixels, &Width, &Height);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (ImageWidth != nullptr) {
    *ImageWidth = Width;
  }
  if (ImageHeight != nullptr) {
    *ImageHeight = Height;
  }
  if (AllowModeChange && (Width > W || Height > H) && !gQuietBootMode && gGop != nullptr) {
    GfxSetNearestMode(Width, Height);
    // Read again because the nearest mode may still differ from the image's size.
    GfxGetResolution(&W, &H);
  }
  gPostScreenWidth = W;
  gPostScreenHeight = H;

  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Drawn = Pixels;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Scaled = nullptr;
  UINTN DrawWidth = Width, DrawHeight = Height;
  // Only the first image of a new rectangle, the logo, is scaled: badges drawn
  // into the same rectangle keep their size.
  BOOLEAN Scaling = gDirtyRectMode == 1 && gQuietBootMode && Width != 0 && Height != 0;
  if (Scaling) {
    UINTN ScaledWidth = 0, ScaledHeight = 0;
    QuietBootSize(W, H, Width, Height, &ScaledWidth, &ScaledHeight);
    // A 2000 x 1 image on a 1920-wide screen scales to height 768 / 2000 = 0. Then, or when memory
    // runs out, the unscaled pixels are drawn and clipped.
    Scaled = ScaledWidth == 0 || ScaledHeight == 0
                 ? nullptr
                 : static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(
                       MemAllocZeroed(ScaledWidth * ScaledHeight * 4));
    if (Scaled != nullptr) {
      GfxScaleBitmap(Pixels, Width, Height, Scaled, ScaledWidth, ScaledHeight);
      Drawn = Scaled;
      DrawWidth = ScaledWidth;
      DrawHeight = ScaledHeight;
    }
    // GfxDrawBlt takes Y as given for this placement, so the golden section is applied here: a
    // 432-line logo on 1080 lines starts at 412 - 216 = 196.
    if (Placement == POST_PLACE_CENTER_TOP) {
      Y = static_cast<INTN>(H * 382 / 1000) - static_cast<INTN>(DrawHeight / 2);
    }
  }
  // Without scaling, an image that still exceeds the screen is left out, not cropped.
  if (Scaling || (DrawWidth <= W && DrawHeight <= H)) {
    GfxDrawBlt(Drawn, Placement, DrawWidth, DrawHeight, X, Y, DrawWidth);
  }
  FreeAndNull(&Scaled);
  FreeAndNull(&Pixels);
  return EFI_SUCCESS;
}

VOID GfxDrawProgressBar(VOID) {
  POST_PROGRESS_BAR *Bar = gProgressBar;
  if (Bar == nullptr) {
    return;
  }
  // The position advances even when the bar can't be drawn, so progress isn't lost. Once past the
  // width, the bar stays as last drawn.
  Bar->Position += Bar->Step;
  if (!Bar->Drawable || Bar->Position > Bar->Width) {
    return;
  }
  const EFI_GRAPHICS_OUTPUT_BLT_PIXEL Black = {0, 0, 0, 0};
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Background = Bar->Background ? *Bar->Background : Black;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Frame = Bar->Frame ? *Bar->Frame : Black;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Fill = Bar->Fill ? *Bar->Fill : Black;
  // Order matters: the fill covers the background, and the frame goes last so that the fill
  // doesn't hide it.
  GfxFillRect(Bar->X, Bar->Y, Bar->Width, Bar->Height, Background);
  GfxFillRect(Bar->X, Bar->Y, Bar->Position, Bar->Height, Fill);
  // The frame is 2 pixels thick; on a smaller bar the unsigned subtractions below would wrap.
  if (Bar->Width < 2 || Bar->Height < 2) {
    return;
  }
  GfxFillRect(Bar->X, Bar->Y, Bar->Width, 2, Frame);
  GfxFillRect(Bar->X, Bar->Y + Bar->Height - 2, Bar->Width, 2, Frame);
  GfxFillRect(Bar->X, Bar->Y, 2, Bar->Height, Frame);
  GfxFillRect(Bar->X + Bar->Width - 2, Bar->Y, 2, Bar->Height, Frame);
}

// Reads the dirty rectangle back from the screen, so it captures whatever is there now. Returns
// NULL when nothing was recorded; otherwise the caller owns the buffer.
VOID *GfxCaptureBmp(VOID) {
  UINTN X = 0, Y = 0, Width = 0, Height = 0;
  GfxUnionDirtyRect(&X, &Y, &Width, &Height, FALSE);
  if (gGop == nullptr || Width == 0 || Height == 0) {
    return nullptr;
  }
  auto *Pixels = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(MemAlloc(Width * Height * 4));
  if (Pixels == nullptr) {
    return nullptr;
  }
  if (EFI_ERROR(gGop->Blt(gGop, Pixels, EfiBltVideoToBltBuffer, X, Y, 0, 0, Width, Height, 0))) {
    FreeAndNull(&Pixels);
    return nullptr;
  }
  // BMP rows are padded to a multiple of 4 bytes: 101 pixels take 303 bytes, stored as 304.
  const UINTN RowSize = (Width * 3 + 3) & ~static_cast<UINTN>(3);
  const UINTN ImageSize = RowSize * Height;
  const UINTN FileSize = ImageSize + BMP_HEADERS_SIZE;
  // The buffer may be larger than the file, whose real size is in the header. Zeroing also
  // supplies the row padding and the header fields not set below, among them compression 0,
  // meaning uncompressed.
  auto *Bmp = static_cast<UINT8 *>(
      MemAllocZeroed(FileSize > POST_CAPTURE_MIN_BYTES ? FileSize : POST_CAPTURE_MIN_BYTES));
  if (Bmp == nullptr) {
    FreeAndNull(&Pixels);
    return nullptr;
  }
  Bmp[0] = 'B';
  Bmp[1] = 'M';
  PutU32(Bmp + 2, static_cast<UINT32>(FileSize));
  PutU32(Bmp + 10, BMP_HEADERS_SIZE);
  PutU32(Bmp + 14, 40);
  PutU32(Bmp + 18, static_cast<UINT32>(Width));
  PutU32(Bmp + 22, static_cast<UINT32>(Height));
  PutU16(Bmp + 26, 1);
  PutU16(Bmp + 28, 24);
  PutU32(Bmp + 34, static_cast<UINT32>(ImageSize));
  for (UINTN Row = 0; Row < Height; Row++) {
    // A positive BMP height means bottom-up rows, so the last screen row is written first.
    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Source = &Pixels[(Height - 1 - Row) * Width];
    UINT8 *Out = Bmp + BMP_HEADERS_SIZE + Row * RowSize;
    for (UINTN Column = 0; Column < Width; Column++) {
      Out[Column * 3] = Source[Column].Blue;
      Out[Column * 3 + 1] = Source[Column].Green;
      Out[Column * 3 + 2] = Source[Column].Red;
    }
  }
  FreeAndNull(&Pixels);
  return Bmp;
}
