/** @file
  HII Image protocol: adds, reads and changes the images of a package list's
  image package and draws them into blt images. Members in the
  specification's order.
**/
#pragma once

#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/Protocol/HiiFont.h"
#include "platform/uefi/UefiSpec.h"

typedef struct EFI_HII_IMAGE_PROTOCOL EFI_HII_IMAGE_PROTOCOL;

#define EFI_IMAGE_TRANSPARENT 0x00000001

/// An image as the protocol hands it over: Width x Height pixels, rows top
/// to bottom. With EFI_IMAGE_TRANSPARENT, black pixels (0, 0, 0) are not drawn.
typedef struct {
  UINT32 Flags;
  UINT16 Width;
  UINT16 Height;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap;
} EFI_IMAGE_INPUT;

typedef UINT32 EFI_HII_DRAW_FLAGS;

#define EFI_HII_DRAW_FLAG_CLIP 0x00000001
#define EFI_HII_DRAW_FLAG_TRANSPARENT 0x00000030
#define EFI_HII_DRAW_FLAG_DEFAULT 0x00000000
#define EFI_HII_DRAW_FLAG_FORCE_TRANS 0x00000010
#define EFI_HII_DRAW_FLAG_FORCE_OPAQUE 0x00000020
#ifndef EFI_HII_DIRECT_TO_SCREEN
#define EFI_HII_DIRECT_TO_SCREEN 0x00000080
#endif

struct EFI_HII_IMAGE_PROTOCOL {
  /// Adds Image to the list's image package (creating one) under a new id.
  EFI_STATUS(EFIAPI *NewImage)
  (IN CONST EFI_HII_IMAGE_PROTOCOL *This, IN EFI_HII_HANDLE PackageList, OUT EFI_IMAGE_ID *ImageId,
   IN CONST EFI_IMAGE_INPUT *Image);
  /// Image->Bitmap is new pool (the caller frees it).
  EFI_STATUS(EFIAPI *GetImage)
  (IN CONST EFI_HII_IMAGE_PROTOCOL *This, IN EFI_HII_HANDLE PackageList, IN EFI_IMAGE_ID ImageId,
   OUT EFI_IMAGE_INPUT *Image);
  EFI_STATUS(EFIAPI *SetImage)
  (IN CONST EFI_HII_IMAGE_PROTOCOL *This, IN EFI_HII_HANDLE PackageList, IN EFI_IMAGE_ID ImageId,
   IN CONST EFI_IMAGE_INPUT *Image);
  /// Draws Image into *Blt at (BltX, BltY); a NULL *Blt gets a new image of
  /// Image's size.
  EFI_STATUS(EFIAPI *DrawImage)
  (IN CONST EFI_HII_IMAGE_PROTOCOL *This, IN EFI_HII_DRAW_FLAGS Flags,
   IN CONST EFI_IMAGE_INPUT *Image, IN OUT EFI_IMAGE_OUTPUT **Blt, IN UINTN BltX, IN UINTN BltY);
  EFI_STATUS(EFIAPI *DrawImageId)
  (IN CONST EFI_HII_IMAGE_PROTOCOL *This, IN EFI_HII_DRAW_FLAGS Flags,
   IN EFI_HII_HANDLE PackageList, IN EFI_IMAGE_ID ImageId, IN OUT EFI_IMAGE_OUTPUT **Blt,
   IN UINTN BltX, IN UINTN BltY);
};

inline EFI_GUID gEfiHiiImageProtocolGuid = {
    0x31A6406A, 0x6BDF, 0x4E46, {0xB2, 0xA2, 0xEB, 0xAA, 0x89, 0xC4, 0x09, 0x20}};
