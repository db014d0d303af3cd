/** @file
  HII Font protocol: renders text and single glyphs into blt images with the
  fonts of the HII database, and describes the fonts it has. Members in the
  specification's order.
**/
#pragma once

#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/Protocol/GraphicsOutput.h"
#include "platform/uefi/UefiSpec.h"

typedef struct EFI_HII_FONT_PROTOCOL EFI_HII_FONT_PROTOCOL;

typedef VOID *EFI_FONT_HANDLE;

//
// Output flags of StringToImage and StringIdToImage.
//
typedef UINT32 EFI_HII_OUT_FLAGS;

#define EFI_HII_OUT_FLAG_CLIP 0x00000001
#define EFI_HII_OUT_FLAG_WRAP 0x00000002
#define EFI_HII_OUT_FLAG_CLIP_CLEAN_Y 0x00000004
#define EFI_HII_OUT_FLAG_CLIP_CLEAN_X 0x00000008
#define EFI_HII_OUT_FLAG_TRANSPARENT 0x00000010
#define EFI_HII_IGNORE_IF_NO_GLYPH 0x00000020
#define EFI_HII_IGNORE_LINE_BREAK 0x00000040
#ifndef EFI_HII_DIRECT_TO_SCREEN
#define EFI_HII_DIRECT_TO_SCREEN 0x00000080
#endif

/// A bitmap (Width x Height pixels, rows top to bottom) or, with
/// EFI_HII_DIRECT_TO_SCREEN, a Graphics Output protocol to draw on.
typedef struct {
  UINT16 Width;
  UINT16 Height;
  union {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap;
    EFI_GRAPHICS_OUTPUT_PROTOCOL *Screen;
  } Image;
} EFI_IMAGE_OUTPUT;

/// One rendered line: the characters StartIndex..EndIndex (inclusive) of the
/// string, its pixel height and width, and the baseline's distance from the
/// line's bottom.
typedef struct {
  UINTN StartIndex;
  UINTN EndIndex;
  UINTN LineHeight;
  UINTN LineWidth;
  UINTN BaselineOffset;
} EFI_HII_ROW_INFO;

//
// Which fields of a font display description the caller leaves to the system.
//
typedef UINT32 EFI_FONT_INFO_MASK;

#define EFI_FONT_INFO_SYS_FONT 0x00000001
#define EFI_FONT_INFO_SYS_SIZE 0x00000002
#define EFI_FONT_INFO_SYS_STYLE 0x00000004
#define EFI_FONT_INFO_SYS_FORE_COLOR 0x00000010
#define EFI_FONT_INFO_SYS_BACK_COLOR 0x00000020
#define EFI_FONT_INFO_RESIZE 0x00001000
#define EFI_FONT_INFO_RESTYLE 0x00002000
#define EFI_FONT_INFO_ANY_FONT 0x00010000
#define EFI_FONT_INFO_ANY_SIZE 0x00020000
#define EFI_FONT_INFO_ANY_STYLE 0x00040000

/// Colours and font of a text. FontInfo's name runs past the record.
typedef struct {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL ForegroundColor;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL BackgroundColor;
  EFI_FONT_INFO_MASK FontInfoMask;
  EFI_FONT_INFO FontInfo;
} EFI_FONT_DISPLAY_INFO;

static_assert(offsetof(EFI_FONT_DISPLAY_INFO, FontInfo) == 12, "font display info layout");

struct EFI_HII_FONT_PROTOCOL {
  /// Renders String into *Blt at (BltX, BltY); a NULL *Blt gets a new image
  /// (and bitmap) sized to the text. RowInfoArray is a new pool array.
  EFI_STATUS(EFIAPI *StringToImage)
  (IN CONST EFI_HII_FONT_PROTOCOL *This, IN EFI_HII_OUT_FLAGS Flags, IN CONST EFI_STRING String,
   IN CONST EFI_FONT_DISPLAY_INFO *StringInfo OPTIONAL, IN OUT EFI_IMAGE_OUTPUT **Blt,
   IN UINTN BltX, IN UINTN BltY, OUT EFI_HII_ROW_INFO **RowInfoArray OPTIONAL,
   OUT UINTN *RowInfoArraySize OPTIONAL, OUT UINTN *ColumnInfoArray OPTIONAL);
  /// StringToImage of a string of a package list, read through HII String.
  EFI_STATUS(EFIAPI *StringIdToImage)
  (IN CONST EFI_HII_FONT_PROTOCOL *This, IN EFI_HII_OUT_FLAGS Flags, IN EFI_HII_HANDLE PackageList,
   IN EFI_STRING_ID StringId, IN CONST CHAR8 *Language,
   IN CONST EFI_FONT_DISPLAY_INFO *StringInfo OPTIONAL, IN OUT EFI_IMAGE_OUTPUT **Blt,
   IN UINTN BltX, IN UINTN BltY, OUT EFI_HII_ROW_INFO **RowInfoArray OPTIONAL,
   OUT UINTN *RowInfoArraySize OPTIONAL, OUT UINTN *ColumnInfoArray OPTIONAL);
  /// A new image of one character's glyph (image and bitmap from pool; the
  /// caller frees both). *Blt must be NULL on entry.
  EFI_STATUS(EFIAPI *GetGlyph)
  (IN CONST EFI_HII_FONT_PROTOCOL *This, IN CONST CHAR16 Char,
   IN CONST EFI_FONT_DISPLAY_INFO *StringInfo OPTIONAL, OUT EFI_IMAGE_OUTPUT **Blt,
   OUT UINTN *Baseline OPTIONAL);
  /// Finds the next font after *FontHandle (NULL: the first) that matches
  /// StringInfoIn and has every glyph of String; *StringInfoOut is new pool.
  EFI_STATUS(EFIAPI *GetFontInfo)
  (IN CONST EFI_HII_FONT_PROTOCOL *This, IN OUT EFI_FONT_HANDLE *FontHandle,
   IN CONST EFI_FONT_DISPLAY_INFO *StringInfoIn OPTIONAL, OUT EFI_FONT_DISPLAY_INFO **StringInfoOut,
   IN CONST EFI_STRING String OPTIONAL);
};

inline EFI_GUID gEfiHiiFontProtocolGuid = {
    0xE9CA4775, 0x8657, 0x47FC, {0x97, 0xE7, 0x7E, 0xD6, 0x5A, 0x08, 0x43, 0x24}};
