/*
 * Renders a fixed test frame into memory the caller owns and, separately, checksums what each
 * decoder yields. KitSceneDraw publishes the font bytes through file-level variables and a font
 * port, then layers shapes, shadow and card, images and text on one canvas, stopping at the first
 * failure. Since that state is global, two draws must not overlap, and the font buffer has to
 * outlive the call. KitSceneDecodeSums needs neither the port nor a canvas; it only fills result
 * rows.
 */
#include "platform/efi/launcher/KitScene.h"

#include "boot/image/ImageDecode.h"
#include "gfx/SkBitmap.h"
#include "gfx/SkBlurMaskFilter.h"
#include "gfx/SkCanvas.h"
#include "gfx/SkGlyphCache.h"
#include "gfx/SkGradientShader.h"
#include "gfx/SkImageDecoder.h"
#include "gfx/SkPaint.h"
#include "gfx/SkPath.h"
#include "platform/Memory.h"

namespace {

// The font port hands the kit the scene's font for as long as the scene draws.
const VOID *mSceneFont = nullptr;
UINTN mSceneFontSize = 0;

// The kit calls this back when it wants the font. Outside KitSceneDraw the pointer is null, so the
// answer is false and the size zero.
bool SceneFont(const void **Data, size_t *Size) {
  *Data = mSceneFont;
  *Size = mSceneFontSize;
  return mSceneFont != nullptr;
}

constexpr SkFontPort kSceneFontPort = {SceneFont};

/// The BLT pixels of a POST-screen decoder as a 32-bit bitmap of its own pixels.
bool BltToBitmap(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt, UINTN Width, UINTN Height,
                 SkBitmap *Bitmap) {
  Bitmap->setConfig(SkBitmap::kARGB_8888_Config, (int)Width, (int)Height);
  if (!Bitmap->allocPixels()) {
    return false;
  }
  for (UINTN Y = 0; Y < Height; Y++) {
    // The row address comes from the bitmap, which chose its own stride in setConfig; the source
    // is tightly packed, Width pixels to a row.
    uint32_t *Row = Bitmap->getAddr32(0, (int)Y);
    for (UINTN X = 0; X < Width; X++) {
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &P = Blt[Y * Width + X];
      // Alpha is forced to 0xFF because the fourth byte of a BLT pixel is reserved, not coverage.
      // Red 0x12, green 0x34 and blue 0x56 give 0xFF123456.
      Row[X] = 0xFF000000u | ((uint32_t)P.Red << 16) | ((uint32_t)P.Green << 8) | P.Blue;
    }
  }
  Bitmap->setIsOpaque(true);
  return true;
}

EFI_STATUS DecodeJpeg(const KIT_SCENE_INPUTS *Inputs, SkBitmap *Bitmap) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
  UINTN BltSize = 0;
  UINTN Width = 0;
  UINTN Height = 0;
  // The decoder takes Height before Width; both are UINTN pointers, so the compiler would not
  // notice a swap.
  EFI_STATUS Status =
      JpegDecodeToBlt(Inputs->Jpeg, Inputs->JpegSize, &Blt, &BltSize, &Height, &Width);
  if (!EFI_ERROR(Status) && !BltToBitmap(Blt, Width, Height, Bitmap)) {
    Status = EFI_OUT_OF_RESOURCES;
  }
  // Reached on failure too: the bitmap has its own copy of the pixels, so the BLT buffer is not
  // needed past this point.
  FreeAndNull(&Blt);
  return Status;
}

/// The shapes: a gradient backdrop, anti-aliased circle, ring, rounded box and curve.
void DrawShapes(SkCanvas *Canvas) {
  SkPaint Backdrop;
  const SkColor Colors[] = {0xFF20304A, 0xFF101820};
  const SkPoint Centre = {240, 120};
  // The paint takes its own reference to the shader, so the one Create returned is dropped here
  // and the shader goes with the paint.
  Backdrop
      .setShader(SkGradientShader::CreateRadial(Centre, 320, Colors, nullptr, 2,
                                                SkShader::kClamp_TileMode))
      ->unref();
  Canvas->drawPaint(Backdrop);

  SkPaint Fill;
  Fill.setAntiAlias(true);
  Fill.setColor(0xFFE0603A);
  // The half-pixel radius puts the edges between pixels: x runs from 23.5 to 116.5, so the
  // outermost columns are only partly covered and show the anti-aliasing.
  Canvas->drawCircle(70, 80, 46.5f, Fill);

  SkPaint Ring;
  Ring.setAntiAlias(true);
  Ring.setStyle(SkPaint::kStroke_Style);
  Ring.setStrokeWidth(5.5f);
  Ring.setColor(0xC040C0F0);
  Canvas->drawOval(SkRect::MakeLTRB(120, 30, 230, 130), Ring);

  SkPaint Box;
  Box.setAntiAlias(true);
  Box.setColor(0xA0F0E060);
  Canvas->drawRoundRect(SkRect::MakeLTRB(250.5f, 40.25f, 360, 120), 14, 14, Box);

  SkPath Curve;
  Curve.moveTo(380, 120);
  Curve.cubicTo(400, 20, 440, 140, 466, 36);
  SkPaint Line;
  Line.setAntiAlias(true);
  Line.setStyle(SkPaint::kStroke_Style);
  Line.setStrokeWidth(3);
  Line.setStrokeCap(SkPaint::kRound_Cap);
  Line.setColor(0xFF90F090);
  Canvas->drawPath(Curve, Line);
}

/// A soft shadow under a card: the blur of the kit's mask filter.
void DrawBlur(SkCanvas *Canvas) {
  SkPaint Shadow;
  Shadow.setAntiAlias(true);
  Shadow.setColor(0xC0000000);
  Shadow.setMaskFilter(SkBlurMaskFilter::Create(8, SkBlurMaskFilter::kNormal_BlurStyle))->unref();
  // Must come before the card, which covers most of it. The shadow is the card's box moved 8 right
  // and 10 down, so it shows along the right and bottom edges.
  Canvas->drawRoundRect(SkRect::MakeLTRB(28, 160, 228, 232), 10, 10, Shadow);
  SkPaint Card;
  Card.setAntiAlias(true);
  Card.setColor(0xFFF4F4F0);
  Canvas->drawRoundRect(SkRect::MakeLTRB(20, 150, 220, 222), 10, 10, Card);
}

// Goes last, since the first two lines are dark text lying on the card DrawBlur painted. The y
// values are baselines, and sizeof less one keeps the closing NUL out of the text.
void DrawText(SkCanvas *Canvas) {
  SkPaint Text;
  Text.setAntiAlias(true);
  Text.setColor(0xFF202020);
  Text.setTextSize(22);
  static const char kTitle[] = "Setup on OVMF";
  Canvas->drawText(kTitle, sizeof(kTitle) - 1, 34, 184, Text);
  Text.setTextSize(13);
  static const char kLine[] = "AaBbGgQq 0123456789 @&";
  Canvas->drawText(kLine, sizeof(kLine) - 1, 34, 208, Text);
  Text.setColor(0xFFF0F0F0);
  Text.setTextSize(16);
  static const char kCaption[] = "PNG (libpng) and JPEG, scaled and filtered";
  Canvas->drawText(kCaption, sizeof(kCaption) - 1, 20, 300, Text);
}

// Both images are decoded before either is drawn, so a bad JPEG leaves no PNG in the frame.
EFI_STATUS DrawImages(SkCanvas *Canvas, const KIT_SCENE_INPUTS *Inputs) {
  SkBitmap Png;
  if (!SkImageDecoder::DecodeMemory(Inputs->Png, Inputs->PngSize, &Png)) {
    return EFI_VOLUME_CORRUPTED;
  }
  SkBitmap Jpeg;
  EFI_STATUS Status = DecodeJpeg(Inputs, &Jpeg);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Canvas->drawBitmap(Png, 250, 150);
  SkPaint Filtered;
  Filtered.setFilterBitmap(true);
  // A null source rectangle means the whole bitmap, here scaled to 96 x 72 with filtering; the
  // plain drawBitmap above keeps the image's own size.
  Canvas->drawBitmapRect(Png, nullptr, SkRect::MakeLTRB(320, 150, 416, 222), &Filtered);
  Canvas->drawBitmap(Jpeg, 250, 236);
  Canvas->drawBitmapRect(Jpeg, nullptr, SkRect::MakeLTRB(352, 230, 472, 290), &Filtered);
  return EFI_SUCCESS;
}

} // namespace

UINT32 KitSceneCrc32(const VOID *Data, UINTN Size) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  UINT32 Crc = 0xFFFFFFFFu;
  for (UINTN I = 0; I < Size; I++) {
    Crc ^= Bytes[I];
    for (int Bit = 0; Bit < 8; Bit++) {
      // Bitwise CRC without a table: 0 - (Crc & 1) is all ones when the low bit is set and zero
      // otherwise, so the polynomial is applied only when a 1 is shifted out.
      Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
    }
  }
  return Size == 0 ? 0 : ~Crc;
}

EFI_STATUS KitSceneDraw(const KIT_SCENE_INPUTS *Inputs, UINT32 *Pixels) {
  // Bmp is not required, as only KitSceneDecodeSums reads it.
  if (Inputs == nullptr || Pixels == nullptr || Inputs->Font == nullptr || Inputs->Png == nullptr ||
      Inputs->Jpeg == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  mSceneFont = Inputs->Font;
  mSceneFontSize = Inputs->FontSize;
  SkSetFontPort(&kSceneFontPort);
  EFI_STATUS Status = EFI_SUCCESS;
  {
    // The inner block destroys the canvas, bitmaps and paints before SkGraphics::Term clears the
    // kit's caches below.
    SkBitmap Frame;
    Frame.setConfig(SkBitmap::kARGB_8888_Config, KIT_SCENE_WIDTH, KIT_SCENE_HEIGHT,
                    KIT_SCENE_WIDTH * 4);
    // The frame borrows the caller's buffer, so drawing lands there directly, at 480 * 4 = 1920
    // bytes a row.
    Frame.setPixels(Pixels);
    Frame.eraseColor(0xFF000000);
    SkCanvas Canvas;
    Canvas.setBitmapDevice(Frame);
    DrawShapes(&Canvas);
    DrawBlur(&Canvas);
    // On failure the shapes and the card are already in Pixels; the caller gets a partial frame
    // with the error.
    Status = DrawImages(&Canvas, Inputs);
    if (!EFI_ERROR(Status)) {
      SkPaint Probe;
      Probe.setTextSize(12);
      // No glyph at all means the font did not load: say so rather than draw none.
      if (Probe.measureText("A", 1) <= 0) {
        Status = EFI_VOLUME_CORRUPTED;
      }
    }
    if (!EFI_ERROR(Status)) {
      DrawText(&Canvas);
    }
  }
  SkGraphics::Term();
  // The port is withdrawn before the font pointer is cleared, and on failure paths as well, so the
  // kit keeps no route to the caller's font.
  SkSetFontPort(nullptr);
  mSceneFont = nullptr;
  mSceneFontSize = 0;
  return Status;
}

EFI_STATUS KitSceneDecodeSums(const KIT_SCENE_INPUTS *Inputs, KIT_DECODE_SUM *Sums) {
  if (Inputs == nullptr || Sums == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  static const CHAR8 *const kDecoders[KIT_DECODE_SUM_COUNT] = {"png (kit, libpng)", "bmp (kit)",
                                                               "bmp (post)", "jpeg (post)"};
  // The row number selects the decoder, so the order of kDecoders must match the branches: rows 0
  // and 1 use the kit, 2 and 3 the POST decoders.
  for (UINTN Row = 0; Row < KIT_DECODE_SUM_COUNT; Row++) {
    KIT_DECODE_SUM *Sum = &Sums[Row];
    // Zeroing also sets Status to EFI_SUCCESS, which the kit rows rely on: they write it only on
    // failure.
    ZeroMem(Sum, sizeof(*Sum));
    Sum->Decoder = kDecoders[Row];
    if (Row < 2) {
      SkBitmap Bitmap;
      const VOID *Image = Row == 0 ? Inputs->Png : Inputs->Bmp;
      UINTN Size = Row == 0 ? Inputs->PngSize : Inputs->BmpSize;
      if (Image == nullptr || !SkImageDecoder::DecodeMemory(Image, Size, &Bitmap)) {
        Sum->Status = EFI_VOLUME_CORRUPTED;
        continue;
      }
      Sum->Width = (UINTN)Bitmap.width();
      Sum->Height = (UINTN)Bitmap.height();
      // Covers the bitmap's storage in whatever pixel layout the kit's decoder chose, so it need
      // not equal the POST decoder's sum for the same BMP.
      Sum->Crc = KitSceneCrc32(Bitmap.getPixels(), Bitmap.getSize());
      continue;
    }
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
    UINTN BltSize = 0;
    Sum->Status = Row == 2 ? BmpDecodeToBlt(Inputs->Bmp, Inputs->BmpSize, &Blt, &BltSize,
                                            &Sum->Height, &Sum->Width)
                           : JpegDecodeToBlt(Inputs->Jpeg, Inputs->JpegSize, &Blt, &BltSize,
                                             &Sum->Height, &Sum->Width);
    if (!EFI_ERROR(Sum->Status)) {
      // Four bytes a pixel, reserved byte included: a 64 x 32 image sums 8192 bytes. After a
      // failure Crc stays 0.
      Sum->Crc = KitSceneCrc32(Blt, Sum->Width * Sum->Height * sizeof(*Blt));
    }
    FreeAndNull(&Blt);
  }
  return EFI_SUCCESS;
}
