/** @file
  OEM badging protocol (Intel Framework): the images another driver wants
  shown beside the boot logo, each with a placement on the screen.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct EFI_OEM_BADGING_PROTOCOL EFI_OEM_BADGING_PROTOCOL;

typedef enum {
  EfiBadgingFormatBMP,
  EfiBadgingFormatJPEG,
  EfiBadgingFormatTIFF,
  EfiBadgingFormatGIF,
  EfiBadgingFormatUnknown
} EFI_BADGING_FORMAT;

/// Where an image goes; CoordinateX and CoordinateY are offsets from the
/// named edge (Custom: the position itself).
typedef enum {
  EfiBadgingDisplayAttributeLeftTop,
  EfiBadgingDisplayAttributeCenterTop,
  EfiBadgingDisplayAttributeRightTop,
  EfiBadgingDisplayAttributeCenterRight,
  EfiBadgingDisplayAttributeRightBottom,
  EfiBadgingDisplayAttributeCenterBottom,
  EfiBadgingDisplayAttributeLeftBottom,
  EfiBadgingDisplayAttributeCenterLeft,
  EfiBadgingDisplayAttributeCenter,
  EfiBadgingDisplayAttributeCustomized
} EFI_BADGING_DISPLAY_ATTRIBUTE;

/**
  One image of the badge list.

  @param[in,out] Instance   The image wanted (from 0); the next one on return.
  @param[out]    ImageData  A new pool copy of the encoded image; the caller frees it.

  @retval EFI_SUCCESS    An image is returned.
  @retval EFI_NOT_FOUND  No image has that instance: the list is over.
**/
typedef EFI_STATUS(EFIAPI *EFI_BADGING_GET_IMAGE)(IN EFI_OEM_BADGING_PROTOCOL *This,
                                                  IN OUT UINT32 *Instance,
                                                  OUT EFI_BADGING_FORMAT *Format,
                                                  OUT UINT8 **ImageData, OUT UINTN *ImageSize,
                                                  OUT EFI_BADGING_DISPLAY_ATTRIBUTE *Attribute,
                                                  OUT UINTN *CoordinateX, OUT UINTN *CoordinateY);

struct EFI_OEM_BADGING_PROTOCOL {
  EFI_BADGING_GET_IMAGE GetImage;
};

inline EFI_GUID gEfiOemBadgingProtocolGuid = {
    0x170E13C0, 0xBF1B, 0x4218, {0x87, 0x1D, 0x2A, 0xBD, 0xC6, 0xF8, 0x87, 0xBC}};
