/** @file
  Decoders of the POST images: uncompressed BMP and baseline JPEG into
  top-down buffers of blt pixels for the Graphics Output Protocol.

  Both decoders share one buffer contract. When *BltBuffer is NULL they
  allocate the buffer from pool and return it with its size; when the caller
  gives a buffer, it must hold Width x Height pixels, else the needed size is
  stored in *BltBufferSize. Only blue, green and red of each pixel are written;
  the reserved byte stays as the caller's buffer had it. A failed decode
  frees everything it allocated and leaves the caller's buffer untouched.
**/
#pragma once

#include "boot/image/JpegCodec.h"
#include "platform/uefi/Protocol/GraphicsOutput.h"

/**
  Decodes an uncompressed Windows BMP of 1, 4, 8, 24 or 32 bits per pixel.

  @param[in]      BmpImage       The file's bytes; nothing past BmpImageSize is read.
  @param[in]      BmpImageSize   Its size in bytes.
  @param[in,out]  BltBuffer      NULL to have a pool buffer returned, or the caller's buffer.
  @param[in,out]  BltBufferSize  The caller's buffer size in; the needed or allocated size out.
  @param[out]     PixelHeight    The image height.
  @param[out]     PixelWidth     The image width.

  @retval EFI_SUCCESS            The image is in *BltBuffer.
  @retval EFI_INVALID_PARAMETER  A pointer is NULL.
  @retval EFI_UNSUPPORTED        Not "BM", compressed, an unsupported depth, a negative
                                 (top-down) or zero height, width x height of 2^30 or
                                 more, or the palette, pixel data or a palette index
                                 lies past the end of what the file holds.
  @retval EFI_BUFFER_TOO_SMALL   The caller's buffer is too small; *BltBufferSize is
                                 the size needed.
  @retval EFI_OUT_OF_RESOURCES   A buffer could not be allocated.
**/
EFI_STATUS BmpDecodeToBlt(IN const VOID *BmpImage, IN UINTN BmpImageSize,
                          IN OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer,
                          IN OUT UINTN *BltBufferSize, OUT UINTN *PixelHeight,
                          OUT UINTN *PixelWidth);

/**
  Decodes a baseline sequential JPEG with three YCbCr components sampled 4:4:4
  or 4:2:0, 8-bit quantisation tables 0 and 1 and Huffman tables 0 and 1.

  Parameters as for BmpDecodeToBlt.

  @retval EFI_SUCCESS            The image is in *BltBuffer.
  @retval EFI_INVALID_PARAMETER  A pointer is NULL.
  @retval EFI_UNSUPPORTED        A missing, damaged or unsupported segment (progressive,
                                 lossless, extended, grey-scale, other sampling), a
                                 table count other than 2 quantisation and 4 Huffman
                                 tables, a rounded size of 2^30 pixels or more, or
                                 entropy-coded data that is damaged or ends early.
  @retval EFI_BUFFER_TOO_SMALL   The caller's buffer is too small; *BltBufferSize is
                                 the size needed.
  @retval EFI_OUT_OF_RESOURCES   A buffer could not be allocated.
**/
EFI_STATUS JpegDecodeToBlt(IN const VOID *JpegImage, IN UINTN JpegImageSize,
                           IN OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer,
                           IN OUT UINTN *BltBufferSize, OUT UINTN *PixelHeight,
                           OUT UINTN *PixelWidth);

/**
  Decodes a BMP or a JPEG, told apart by their first two bytes, into a new pool
  buffer. An image of more than MaxPixels pixels is refused from its header,
  before any buffer is allocated or any pixel decoded.

  @param[in]  Image      The file's bytes; nothing past ImageSize is read.
  @param[in]  MaxPixels  The most width x height pixels the caller can use.
  @param[out] Pixels     The decoded pixels (pool); NULL on failure.

  @retval EFI_SUCCESS      *Pixels holds *Width x *Height pixels.
  @retval EFI_UNSUPPORTED  Neither BMP nor JPEG, more than MaxPixels pixels, or the
                           decoder's refusal (see BmpDecodeToBlt and JpegDecodeToBlt).
  @retval EFI_INVALID_PARAMETER  An output is NULL.
  @retval EFI_OUT_OF_RESOURCES   A buffer could not be allocated.
**/
EFI_STATUS ImageDecodeWithin(IN const VOID *Image, IN UINTN ImageSize, IN UINT64 MaxPixels,
                             OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Pixels, OUT UINTN *Width,
                             OUT UINTN *Height);
