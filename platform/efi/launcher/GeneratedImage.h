/** @file
  The board's stand-in for an interface image it has no drawing of: a
  16 x 16 24-bit BMP whose every pixel is red = the id's low byte, green =
  the id's high byte, blue = Index + 1 for a typed fetch, else 0: the
  hosted board's stand-in byte for byte (the launcher's tests hold the two
  together; the hosted board's layer cannot include the launcher's code).
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"

/// Side of the generated image in pixels.
inline constexpr UINT32 kGeneratedImageSide = 16;
/// Where its pixels start (file and info headers, no palette).
inline constexpr UINT32 kGeneratedImagePixelsAt = 54;
/// Its size in bytes: rows of three bytes a pixel need no padding at this side.
inline constexpr UINTN kGeneratedImageSize =
    kGeneratedImagePixelsAt + kGeneratedImageSide * kGeneratedImageSide * 3;

/**
  Draws the generated image of Id into Out (kGeneratedImageSize bytes).

  @param[in]  Id     The image id.
  @param[in]  Type   The series of a typed fetch, 0 for a plain one.
  @param[in]  Index  The index in the series of a typed fetch.
  @param[out] Out    kGeneratedImageSize bytes.
**/
inline VOID GeneratedImageDraw(UINT16 Id, UINT32 Type, INT32 Index, UINT8 *Out) {
  const auto Put32 = [Out](UINTN At, UINT32 Value) {
    for (UINTN I = 0; I < 4; I++) {
      Out[At + I] = (UINT8)(Value >> (8 * I));
    }
  };
  for (UINTN I = 0; I < kGeneratedImagePixelsAt; I++) {
    Out[I] = 0;
  }
  Out[0] = 'B';
  Out[1] = 'M';
  Put32(2, (UINT32)kGeneratedImageSize);
  Put32(10, kGeneratedImagePixelsAt);
  Put32(14, 40);
  Put32(18, kGeneratedImageSide);
  Put32(22, kGeneratedImageSide);
  Out[26] = 1;
  Out[28] = 24;
  Put32(34, (UINT32)(kGeneratedImageSize - kGeneratedImagePixelsAt));
  const UINT8 Blue = Type != 0 ? (UINT8)(Index + 1) : 0;
  for (UINTN At = kGeneratedImagePixelsAt; At < kGeneratedImageSize; At += 3) {
    Out[At] = Blue;
    Out[At + 1] = (UINT8)(Id >> 8);
    Out[At + 2] = (UINT8)Id;
  }
}
