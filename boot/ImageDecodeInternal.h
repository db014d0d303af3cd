/** @file
  What the image decoders share: the bounds-checked reader every image byte
  goes through, and the blt buffer contract.
**/
#pragma once

#include "platform/uefi/Protocol/GraphicsOutput.h"

/// A read past the end yields 0 and sets Failed, which stays set: a decoder
/// may read a whole header and check once.
typedef struct {
  const UINT8 *Data;
  UINTN Size;
  UINTN Offset;
  BOOLEAN Failed;
} IMAGE_READER;

inline VOID ImageReaderInit(IMAGE_READER *Reader, const VOID *Data, UINTN Size) {
  Reader->Data = static_cast<const UINT8 *>(Data);
  Reader->Size = Size;
  Reader->Offset = 0;
  Reader->Failed = FALSE;
}

/// Bytes left from the current offset.
inline UINTN ImageReaderLeft(const IMAGE_READER *Reader) {
  return Reader->Size - Reader->Offset;
}

/// Moves to Offset; an offset past the end fails and leaves the position.
inline BOOLEAN ImageReaderSeek(IMAGE_READER *Reader, UINT64 Offset) {
  if (Offset > Reader->Size) {
    Reader->Failed = TRUE;
    return FALSE;
  }
  Reader->Offset = static_cast<UINTN>(Offset);
  return TRUE;
}

inline BOOLEAN ImageReaderSkip(IMAGE_READER *Reader, UINT64 Count) {
  if (Count > ImageReaderLeft(Reader)) {
    Reader->Failed = TRUE;
    return FALSE;
  }
  Reader->Offset += static_cast<UINTN>(Count);
  return TRUE;
}

/// The byte Ahead bytes past the current one, without moving; 0 and Failed past the end.
inline UINT8 ImageReaderPeek(IMAGE_READER *Reader, UINTN Ahead) {
  if (Ahead >= ImageReaderLeft(Reader)) {
    Reader->Failed = TRUE;
    return 0;
  }
  return Reader->Data[Reader->Offset + Ahead];
}

inline UINT8 ImageReadU8(IMAGE_READER *Reader) {
  if (Reader->Offset >= Reader->Size) {
    Reader->Failed = TRUE;
    return 0;
  }
  return Reader->Data[Reader->Offset++];
}

inline UINT16 ImageReadLe16(IMAGE_READER *Reader) {
  UINT16 Low = ImageReadU8(Reader);
  return static_cast<UINT16>(Low | (ImageReadU8(Reader) << 8));
}

inline UINT32 ImageReadLe32(IMAGE_READER *Reader) {
  UINT32 Low = ImageReadLe16(Reader);
  return Low | (static_cast<UINT32>(ImageReadLe16(Reader)) << 16);
}

inline UINT16 ImageReadBe16(IMAGE_READER *Reader) {
  UINT16 High = ImageReadU8(Reader);
  return static_cast<UINT16>((High << 8) | ImageReadU8(Reader));
}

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
