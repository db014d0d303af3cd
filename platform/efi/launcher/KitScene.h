/** @file
  The graphics kit's check scene: one frame drawn through the kit (anti-aliased
  shapes, a blur, text in the built-in font, a PNG and a JPEG image) and the
  checksums of what each image decoder makes of its test image. The launcher
  draws it on the firmware's screen and logs the checksums; the hosted build's
  test draws the same frame, so the two can be compared pixel by pixel.
**/
#pragma once

#include "platform/UefiLib.h"

#define KIT_SCENE_WIDTH 480
#define KIT_SCENE_HEIGHT 320

/// The scene's outside bytes: the built-in font and the test images.
typedef struct {
  const VOID *Font;
  UINTN FontSize;
  const VOID *Png;
  UINTN PngSize;
  const VOID *Jpeg;
  UINTN JpegSize;
  const VOID *Bmp;
  UINTN BmpSize;
} KIT_SCENE_INPUTS;

/// What one decoder made of its image: its size and the CRC-32 of its pixels.
typedef struct {
  const CHAR8 *Decoder;
  EFI_STATUS Status;
  UINTN Width;
  UINTN Height;
  UINT32 Crc;
} KIT_DECODE_SUM;

#define KIT_DECODE_SUM_COUNT 4

/**
  Draws the scene into Pixels: KIT_SCENE_WIDTH x KIT_SCENE_HEIGHT opaque pixels,
  rows top down, each 0xFFRRGGBB (the byte order of a Graphics Output BLT
  pixel). Leaves the kit's caches and font port as it found them.

  @retval EFI_SUCCESS            The scene is in Pixels.
  @retval EFI_INVALID_PARAMETER  Inputs or Pixels is NULL, or an input is missing.
  @retval EFI_VOLUME_CORRUPTED   The font is no font, or an image does not decode.
  @retval EFI_OUT_OF_RESOURCES   The pool is exhausted.
**/
EFI_STATUS KitSceneDraw(const KIT_SCENE_INPUTS *Inputs, UINT32 *Pixels);

/**
  Decodes the test images with each decoder: the kit's PNG (libpng) and BMP
  decoders, the POST screen's BMP and JPEG decoders. A decoder's failure is
  kept in its row; the others still run.

  @retval EFI_SUCCESS            Sums holds KIT_DECODE_SUM_COUNT rows.
  @retval EFI_INVALID_PARAMETER  Inputs or Sums is NULL.
**/
EFI_STATUS KitSceneDecodeSums(const KIT_SCENE_INPUTS *Inputs, KIT_DECODE_SUM *Sums);

/**
  The CRC-32 (IEEE 802.3, as zlib's) of Size bytes.

  @return The checksum; 0 for no bytes.
**/
UINT32 KitSceneCrc32(const VOID *Data, UINTN Size);
