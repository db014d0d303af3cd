/** @file
  The board's interface images as one file of the driver's volume, written
  at build time by the imageset tool and served by the launcher's
  image-package service on OVMF. Little-endian throughout:

    u32 signature "OIMS", u32 record count, the package GUID (16 bytes),
    then each record: u16 image id, u16 reserved (0), u32 type, i32 index,
    u32 byte count, the image's bytes (PNG, JPEG or BMP).

  A record of type 0 answers every fetch of its id, plain or typed (the
  board's drawn images do not change with the series); one of another type
  answers a typed fetch of that type and index only. An id without a record
  is answered with the generated stand-in (GeneratedImage.h).
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"

inline constexpr UINT32 kImageSetSignature = 0x534D494F; // "OIMS"
inline constexpr UINTN kImageSetHeaderSize = 8 + sizeof(EFI_GUID);
inline constexpr UINTN kImageSetRecordHeaderSize = 16;
/// Bounds a set is checked against before anything is served from it.
inline constexpr UINT32 kImageSetMaxRecords = 4096;
inline constexpr UINT32 kImageSetMaxImageSize = 0x100000;
