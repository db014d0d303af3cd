/** @file
  What the image decoders share: the blt buffer contract. Every image byte is
  read through a BYTE_READER.
**/
#pragma once

#include "platform/ByteReader.h"
#include "platform/uefi/Protocol/GraphicsOutput.h"

/**
  Checks the caller's side of the buffer contract for Width x Height pixels and
  allocates the zeroed working buffer the decoder fills.

  @retval EFI_SUCCESS            *Work is a zeroed pool buffer of Width x Height pixels.
  @retval EFI_INVALID_PARAMETER  BltBuffer or BltBufferSize is NULL.
  @retval EFI_BUFFER_TOO_SMALL   The caller's buffer is too small; the needed size is stored.
  @retval EFI_OUT_OF_RESOURCES   The working buffer could not be allocated.
**/
EFI_STATUS ImageBltPrepare(EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer, UINTN *BltBufferSize,
                           UINTN Width, UINTN Height, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Work);

/**
  Hands a decoded working buffer to the caller: returned as it is when the caller
  asked for a buffer, else its blue, green and red copied into the caller's buffer
  and freed. On a failed decode (Status not EFI_SUCCESS) the working buffer is
  freed and the caller's buffer is left untouched.

  @return Status.
**/
EFI_STATUS ImageBltCommit(EFI_STATUS Status, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer,
                          UINTN *BltBufferSize, UINTN Width, UINTN Height,
                          EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Work);

/// No bound of the caller's beyond the format's own.
#define IMAGE_ANY_PIXEL_COUNT (~0ull)

/**
  BmpDecodeToBlt with the caller's bound: an image of more than MaxPixels
  pixels is refused from its headers, before anything is allocated.

  @retval EFI_UNSUPPORTED  More than MaxPixels pixels, or as BmpDecodeToBlt.
  @return Otherwise as BmpDecodeToBlt.
**/
EFI_STATUS BmpDecodeBounded(const VOID *BmpImage, UINTN BmpImageSize, UINT64 MaxPixels,
                            EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer, UINTN *BltBufferSize,
                            UINTN *PixelHeight, UINTN *PixelWidth);

/**
  JpegDecodeToBlt with the caller's bound: an image of more than MaxPixels
  pixels is refused from its frame header, before anything is allocated.

  @retval EFI_UNSUPPORTED  More than MaxPixels pixels, or as JpegDecodeToBlt.
  @return Otherwise as JpegDecodeToBlt.
**/
EFI_STATUS JpegDecodeBounded(const VOID *JpegImage, UINTN JpegImageSize, UINT64 MaxPixels,
                             EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer, UINTN *BltBufferSize,
                             UINTN *PixelHeight, UINTN *PixelWidth);
