/** @file
  The image cache: every interface image decoded once into a 32-bit ARGB
  bitmap and shared. Images are named by file name (through the file port),
  by image id of an image package (through the image-package service), or by
  a 16-byte key: a firmware-volume file by its GUID, or a raw pixel buffer
  the caller supplies. A lookup that cannot produce its image returns the
  placeholder decoded from "file://invalid.png" (NULL when that failed too).
  Cached bitmaps are owned by the cache and live to the end of the driver.
**/
#pragma once

#include "gfx/SkBitmap.h"
#include "platform/uefi/UefiBaseType.h"

/// The longest file name the name table keeps, in characters.
#define IMAGE_CACHE_MAX_NAME 255

/// Ids of the two typed series: 2385-2414 and 2415-2444 are type 28, index 0-29.
#define IMAGE_SERIES_FIRST 2385
#define IMAGE_SERIES_LENGTH 30
#define IMAGE_SERIES_TYPE 28

/**
  The placeholder holder; the first call decodes "file://invalid.png" into it.

  @return The holder (never NULL once allocated); NULL only when its memory could not be had.
**/
SkBitmap **GetPlaceholderImage(VOID);

/**
  The bitmap of a file name, decoded on the first lookup. A failure is not
  remembered: the next lookup tries again.

  @return The cached bitmap, or *Holder for a missing or undecodable file or a
          name longer than IMAGE_CACHE_MAX_NAME (refused, never cut).
**/
SkBitmap *ImageCacheGetByName(SkBitmap **Holder, const CHAR8 *Name);

/**
  The bitmap of an image-package image, keyed by package and id; id 0 is the
  firmware-volume file whose name is the package GUID.

  @return The cached bitmap, or *Holder when it cannot be loaded or decoded.
**/
SkBitmap *ImageCacheGetById(SkBitmap **Holder, const EFI_GUID *Package, UINT16 Id);

/**
  A bitmap of Width x Height ARGB pixels (rows of Width x 4 bytes) copied from
  Pixels (at most Length bytes), the latest under its 16-byte Key. Each call
  builds the bitmap again and hands the caller one hold on it; the bitmap the
  key had before is freed once nobody holds it any more
  (ImageCacheReleaseRaw), never while it is still shown.

  @return The new bitmap, or *Holder when Pixels is NULL, Length 0, the size
          not positive or memory short.
**/
SkBitmap *ImageCacheGetRaw(SkBitmap **Holder, const VOID *Pixels, UINTN Length, INT32 Width,
                           INT32 Height, const UINT8 *Key);

/**
  Gives back one hold of a bitmap of ImageCacheGetRaw; a bitmap that its key
  replaced is freed with its last hold. Anything else is ignored.

  @param[in] Bitmap  The bitmap.
**/
VOID ImageCacheReleaseRaw(SkBitmap *Bitmap);

/**
  A new bitmap decoded from a file of the file port.

  @return The bitmap (the caller owns it; SkDeletePlain), or NULL.
**/
SkBitmap *DecodeImageFile(const CHAR8 *Name);

/**
  A new bitmap decoded from the raw section of a firmware-volume file.

  @return The bitmap, or NULL when no volume has the file or it does not decode.
**/
SkBitmap *LoadImageFromFv(const EFI_GUID *File);

/**
  A new bitmap decoded from an image of the image-package service.

  @return The bitmap, or NULL when the service is missing, fails or the bytes do not decode.
**/
SkBitmap *LoadImageFromPackage(const EFI_GUID *Package, UINT16 Id);

/// Frees every table, cached bitmap and the placeholder (the framework's clean-up).
VOID ImageCacheFree(VOID);
