/** @file
  HII package lists and packages: the list header, the package header with
  its 24-bit length and type byte, and the layouts of the package kinds the
  HII protocols read (strings with their SIBT blocks, simple fonts, fonts,
  images, device paths, GUID packages, keyboard layouts, animations).

  Every layout is byte packed, exactly as it lies in a package list; a reader
  takes nothing on trust and bounds every field against the package length.
**/
#pragma once

#include "platform/uefi/EfiKey.h"
#include "platform/uefi/UefiBaseType.h"

//
// Handles and ids the HII protocols hand out.
//
typedef VOID *EFI_HII_HANDLE;
typedef UINT16 EFI_STRING_ID;
typedef UINT16 EFI_IMAGE_ID;
typedef UINT16 EFI_ANIMATION_ID;
typedef CHAR16 *EFI_STRING;
typedef UINT32 EFI_HII_FONT_STYLE;

#define EFI_HII_FONT_STYLE_NORMAL 0x00000000
#define EFI_HII_FONT_STYLE_BOLD 0x00000001
#define EFI_HII_FONT_STYLE_ITALIC 0x00000002
#define EFI_HII_FONT_STYLE_EMBOSS 0x00010000
#define EFI_HII_FONT_STYLE_OUTLINE 0x00020000
#define EFI_HII_FONT_STYLE_SHADOW 0x00040000
#define EFI_HII_FONT_STYLE_UNDERLINE 0x00080000
#define EFI_HII_FONT_STYLE_DBL_UNDER 0x00100000

#pragma pack(push, 1)

/// Font description shared by the String and Font protocols. FontName is a
/// NUL-terminated name that runs past the end of the record.
typedef struct {
  EFI_HII_FONT_STYLE FontStyle;
  UINT16 FontSize; // pixels
  CHAR16 FontName[1];
} EFI_FONT_INFO;

//
// Package list and package headers.
//
typedef struct {
  EFI_GUID PackageListGuid;
  UINT32 PackageLength; // the whole list, this header included
} EFI_HII_PACKAGE_LIST_HEADER;

typedef struct {
  UINT32 Length : 24; // the whole package, this header included
  UINT32 Type : 8;
  // UINT8 Data[...];
} EFI_HII_PACKAGE_HEADER;

#define EFI_HII_PACKAGE_TYPE_ALL 0x00
#define EFI_HII_PACKAGE_TYPE_GUID 0x01
#define EFI_HII_PACKAGE_FORMS 0x02
#define EFI_HII_PACKAGE_STRINGS 0x04
#define EFI_HII_PACKAGE_FONTS 0x05
#define EFI_HII_PACKAGE_IMAGES 0x06
#define EFI_HII_PACKAGE_SIMPLE_FONTS 0x07
#define EFI_HII_PACKAGE_DEVICE_PATH 0x08
#define EFI_HII_PACKAGE_KEYBOARD_LAYOUT 0x09
#define EFI_HII_PACKAGE_ANIMATIONS 0x0A
#define EFI_HII_PACKAGE_END 0xDF
#define EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN 0xE0
#define EFI_HII_PACKAGE_TYPE_SYSTEM_END 0xFF

/// A GUID package: the GUID names the format of the data that follows.
typedef struct {
  EFI_HII_PACKAGE_HEADER Header;
  EFI_GUID Guid;
  // UINT8 Data[...];
} EFI_HII_GUID_PACKAGE_HDR;

/// A forms package: the header is followed by IFR opcodes (platform/uefi/HiiIfr.h).
typedef struct {
  EFI_HII_PACKAGE_HEADER Header;
  // EFI_IFR_OP_HEADER OpCodeHeader; ...
} EFI_HII_FORM_PACKAGE_HDR;

/// A device path package: the header is followed by one device path, end node included.
typedef struct {
  EFI_HII_PACKAGE_HEADER Header;
  // EFI_DEVICE_PATH_PROTOCOL DevicePath[];
} EFI_HII_DEVICE_PATH_PACKAGE_HDR;

//
// String packages. The header carries the RFC 4646 language as a
// NUL-terminated ASCII text; HdrSize covers it. String blocks start at
// StringInfoOffset and run until an EFI_HII_SIBT_END block. String ids start
// at 1 and advance by one per string a block defines (or skips).
//
typedef struct {
  EFI_HII_PACKAGE_HEADER Header;
  UINT32 HdrSize;
  UINT32 StringInfoOffset;
  CHAR16 LanguageWindow[16];
  EFI_STRING_ID LanguageName; // id of the language's own name in this package
  CHAR8 Language[1];          // NUL-terminated, runs past the record
} EFI_HII_STRING_PACKAGE_HDR;

#define EFI_HII_STRING_PACKAGE_HDR_FIXED_SIZE offsetof(EFI_HII_STRING_PACKAGE_HDR, Language)

typedef struct {
  UINT8 BlockType;
} EFI_HII_STRING_BLOCK;

#define EFI_HII_SIBT_END 0x00
#define EFI_HII_SIBT_STRING_SCSU 0x10
#define EFI_HII_SIBT_STRING_SCSU_FONT 0x11
#define EFI_HII_SIBT_STRINGS_SCSU 0x12
#define EFI_HII_SIBT_STRINGS_SCSU_FONT 0x13
#define EFI_HII_SIBT_STRING_UCS2 0x14
#define EFI_HII_SIBT_STRING_UCS2_FONT 0x15
#define EFI_HII_SIBT_STRINGS_UCS2 0x16
#define EFI_HII_SIBT_STRINGS_UCS2_FONT 0x17
#define EFI_HII_SIBT_DUPLICATE 0x20
#define EFI_HII_SIBT_SKIP2 0x21
#define EFI_HII_SIBT_SKIP1 0x22
#define EFI_HII_SIBT_EXT1 0x30
#define EFI_HII_SIBT_EXT2 0x31
#define EFI_HII_SIBT_EXT4 0x32
/// Extended block type (BlockType2 of an EXT2 block) that declares a font id.
#define EFI_HII_SIBT_FONT 0x40

/// The string texts below are NUL-terminated and run past the record.
typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT8 StringText[1];
} EFI_HII_SIBT_STRING_SCSU_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
  UINT8 StringText[1];
} EFI_HII_SIBT_STRING_SCSU_FONT_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT16 StringCount;
  UINT8 StringText[1]; // StringCount texts, one after the other
} EFI_HII_SIBT_STRINGS_SCSU_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
  UINT16 StringCount;
  UINT8 StringText[1];
} EFI_HII_SIBT_STRINGS_SCSU_FONT_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
  CHAR16 StringText[1];
} EFI_HII_SIBT_STRING_UCS2_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
  CHAR16 StringText[1];
} EFI_HII_SIBT_STRING_UCS2_FONT_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT16 StringCount;
  CHAR16 StringText[1];
} EFI_HII_SIBT_STRINGS_UCS2_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
  UINT16 StringCount;
  CHAR16 StringText[1];
} EFI_HII_SIBT_STRINGS_UCS2_FONT_BLOCK;

/// Defines the next id as a copy of an earlier one.
typedef struct {
  EFI_HII_STRING_BLOCK Header;
  EFI_STRING_ID StringId;
} EFI_HII_SIBT_DUPLICATE_BLOCK;

/// Skips ids: they have no text in this language.
typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT16 SkipCount;
} EFI_HII_SIBT_SKIP2_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT8 SkipCount;
} EFI_HII_SIBT_SKIP1_BLOCK;

/// Extended blocks: Length is the size of the whole block, header included.
typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT8 Length;
} EFI_HII_SIBT_EXT1_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT16 Length;
} EFI_HII_SIBT_EXT2_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT32 Length;
} EFI_HII_SIBT_EXT4_BLOCK;

/// Declares the font that *_FONT blocks name by FontId. Defines no string id.
typedef struct {
  EFI_HII_SIBT_EXT2_BLOCK Header; // BlockType2 == EFI_HII_SIBT_FONT
  UINT8 FontId;
  UINT16 FontSize;
  EFI_HII_FONT_STYLE FontStyle;
  CHAR16 FontName[1]; // NUL-terminated
} EFI_HII_SIBT_FONT_BLOCK;

//
// Simple font packages: fixed 8x19 narrow and 16x19 wide glyphs, one bit per
// pixel, most significant bit leftmost, one byte per row of each column.
//
#define EFI_GLYPH_HEIGHT 19
#define EFI_GLYPH_WIDTH 8

#define EFI_GLYPH_NON_SPACING 0x01
#define EFI_GLYPH_WIDE 0x02

typedef struct {
  CHAR16 UnicodeWeight;
  UINT8 Attributes;
  UINT8 GlyphCol1[EFI_GLYPH_HEIGHT];
} EFI_NARROW_GLYPH;

typedef struct {
  CHAR16 UnicodeWeight;
  UINT8 Attributes;
  UINT8 GlyphCol1[EFI_GLYPH_HEIGHT];
  UINT8 GlyphCol2[EFI_GLYPH_HEIGHT];
  UINT8 Pad[3];
} EFI_WIDE_GLYPH;

typedef struct {
  EFI_HII_PACKAGE_HEADER Header;
  UINT16 NumberOfNarrowGlyphs;
  UINT16 NumberOfWideGlyphs;
  // EFI_NARROW_GLYPH NarrowGlyphs[NumberOfNarrowGlyphs];
  // EFI_WIDE_GLYPH WideGlyphs[NumberOfWideGlyphs];
} EFI_HII_SIMPLE_FONT_PACKAGE_HDR;

//
// Font packages: glyph blocks (EFI_HII_GIBT_*) from GlyphBlockOffset on.
//
typedef struct {
  UINT16 Width;
  UINT16 Height;
  INT16 OffsetX;
  INT16 OffsetY;
  INT16 AdvanceX;
} EFI_HII_GLYPH_INFO;

typedef struct {
  EFI_HII_PACKAGE_HEADER Header;
  UINT32 HdrSize;
  UINT32 GlyphBlockOffset;
  EFI_HII_GLYPH_INFO Cell;
  EFI_HII_FONT_STYLE FontStyle;
  CHAR16 FontFamily[1]; // NUL-terminated, runs past the record
} EFI_HII_FONT_PACKAGE_HDR;

#define EFI_HII_FONT_PACKAGE_HDR_FIXED_SIZE offsetof(EFI_HII_FONT_PACKAGE_HDR, FontFamily)

typedef struct {
  UINT8 BlockType;
} EFI_HII_GLYPH_BLOCK;

#define EFI_HII_GIBT_END 0x00
#define EFI_HII_GIBT_GLYPH 0x10
#define EFI_HII_GIBT_GLYPHS 0x11
#define EFI_HII_GIBT_GLYPH_DEFAULT 0x12
#define EFI_HII_GIBT_GLYPHS_DEFAULT 0x13
#define EFI_HII_GIBT_GLYPH_VARIABILITY 0x14
#define EFI_HII_GIBT_DUPLICATE 0x20
#define EFI_HII_GIBT_SKIP2 0x21
#define EFI_HII_GIBT_SKIP1 0x22
#define EFI_HII_GIBT_DEFAULTS 0x23
#define EFI_HII_GIBT_EXT1 0x30
#define EFI_HII_GIBT_EXT2 0x31
#define EFI_HII_GIBT_EXT4 0x32

//
// Image packages: image blocks (EFI_HII_IIBT_*) from ImageInfoOffset on,
// palettes at PaletteInfoOffset (0 when there are none).
//
typedef struct {
  EFI_HII_PACKAGE_HEADER Header;
  UINT32 ImageInfoOffset;
  UINT32 PaletteInfoOffset;
} EFI_HII_IMAGE_PACKAGE_HDR;

typedef struct {
  UINT8 BlockType;
} EFI_HII_IMAGE_BLOCK;

#define EFI_HII_IIBT_END 0x00
#define EFI_HII_IIBT_IMAGE_1BIT 0x10
#define EFI_HII_IIBT_IMAGE_1BIT_TRANS 0x11
#define EFI_HII_IIBT_IMAGE_4BIT 0x12
#define EFI_HII_IIBT_IMAGE_4BIT_TRANS 0x13
#define EFI_HII_IIBT_IMAGE_8BIT 0x14
#define EFI_HII_IIBT_IMAGE_8BIT_TRANS 0x15
#define EFI_HII_IIBT_IMAGE_24BIT 0x16
#define EFI_HII_IIBT_IMAGE_24BIT_TRANS 0x17
#define EFI_HII_IIBT_IMAGE_JPEG 0x18
#define EFI_HII_IIBT_IMAGE_PNG 0x19
#define EFI_HII_IIBT_DUPLICATE 0x20
#define EFI_HII_IIBT_SKIP2 0x21
#define EFI_HII_IIBT_SKIP1 0x22
#define EFI_HII_IIBT_EXT1 0x30
#define EFI_HII_IIBT_EXT2 0x31
#define EFI_HII_IIBT_EXT4 0x32

typedef struct {
  UINT8 b;
  UINT8 g;
  UINT8 r;
} EFI_HII_RGB_PIXEL;

typedef struct {
  UINT16 PaletteCount;
} EFI_HII_IMAGE_PALETTE_INFO_HEADER;

typedef struct {
  UINT16 PaletteSize; // bytes of PaletteValue
  EFI_HII_RGB_PIXEL PaletteValue[1];
} EFI_HII_IMAGE_PALETTE_INFO;

typedef struct {
  UINT16 Width;
  UINT16 Height;
  EFI_HII_RGB_PIXEL Bitmap[1]; // Width * Height pixels, rows top to bottom
} EFI_HII_IIBT_IMAGE_24BIT_BASE;

typedef struct {
  EFI_HII_IMAGE_BLOCK Header;
  EFI_HII_IIBT_IMAGE_24BIT_BASE Bitmap;
} EFI_HII_IIBT_IMAGE_24BIT_BLOCK;

/// Palette-indexed images (1, 4 and 8 bits a pixel; each row starts on a byte).
typedef struct {
  UINT16 Width;
  UINT16 Height;
  UINT8 Data[1];
} EFI_HII_IIBT_IMAGE_PALETTE_BASE;

typedef struct {
  EFI_HII_IMAGE_BLOCK Header;
  UINT8 PaletteIndex;
  EFI_HII_IIBT_IMAGE_PALETTE_BASE Bitmap;
} EFI_HII_IIBT_IMAGE_PALETTE_BLOCK;

/// JPEG and PNG blocks carry the file as it is.
typedef struct {
  EFI_HII_IMAGE_BLOCK Header;
  UINT32 Size;
  UINT8 Data[1];
} EFI_HII_IIBT_JPEG_BLOCK;

typedef struct {
  EFI_HII_IMAGE_BLOCK Header;
  UINT32 Size;
  UINT8 Data[1];
} EFI_HII_IIBT_PNG_BLOCK;

typedef struct {
  EFI_HII_IMAGE_BLOCK Header;
  EFI_IMAGE_ID ImageId;
} EFI_HII_IIBT_DUPLICATE_BLOCK;

typedef struct {
  EFI_HII_IMAGE_BLOCK Header;
  UINT8 SkipCount;
} EFI_HII_IIBT_SKIP1_BLOCK;

typedef struct {
  EFI_HII_IMAGE_BLOCK Header;
  UINT16 SkipCount;
} EFI_HII_IIBT_SKIP2_BLOCK;

//
// Keyboard layout packages.
//

typedef struct {
  EFI_KEY Key;
  CHAR16 Unicode;
  CHAR16 ShiftedUnicode;
  CHAR16 AltGrUnicode;
  CHAR16 ShiftedAltGrUnicode;
  UINT16 Modifier;
  UINT16 AffectedAttribute;
} EFI_KEY_DESCRIPTOR;

typedef struct {
  UINT16 LayoutLength; // the whole layout, this header included
  EFI_GUID Guid;
  UINT32 LayoutDescriptorStringOffset;
  UINT8 DescriptorCount;
  // EFI_KEY_DESCRIPTOR Descriptors[DescriptorCount];
} EFI_HII_KEYBOARD_LAYOUT;

typedef struct {
  EFI_HII_PACKAGE_HEADER Header;
  UINT16 LayoutCount;
  // EFI_HII_KEYBOARD_LAYOUT Layout[LayoutCount];
} EFI_HII_KEYBOARD_PACKAGE_HDR;

//
// Animation packages.
//
typedef struct {
  EFI_HII_PACKAGE_HEADER Header;
  UINT32 AnimationInfoOffset;
} EFI_HII_ANIMATION_PACKAGE_HDR;

#pragma pack(pop)

static_assert(sizeof(EFI_FONT_INFO) == 8, "font info is 8 bytes with one name character");
static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) == 20, "package list header is 20 bytes");
static_assert(sizeof(EFI_HII_PACKAGE_HEADER) == 4, "package header is 4 bytes");
static_assert(sizeof(EFI_HII_GUID_PACKAGE_HDR) == 20, "GUID package header is 20 bytes");
static_assert(sizeof(EFI_HII_FORM_PACKAGE_HDR) == 4, "forms package header is 4 bytes");
static_assert(EFI_HII_STRING_PACKAGE_HDR_FIXED_SIZE == 46, "string package header is 46 bytes");
static_assert(offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageWindow) == 12, "language window");
static_assert(sizeof(EFI_HII_SIBT_STRINGS_UCS2_FONT_BLOCK) == 6, "strings UCS-2 font block");
static_assert(sizeof(EFI_HII_SIBT_DUPLICATE_BLOCK) == 3, "duplicate block is 3 bytes");
static_assert(sizeof(EFI_HII_SIBT_SKIP2_BLOCK) == 3, "skip2 block is 3 bytes");
static_assert(sizeof(EFI_HII_SIBT_SKIP1_BLOCK) == 2, "skip1 block is 2 bytes");
static_assert(sizeof(EFI_HII_SIBT_EXT1_BLOCK) == 3, "ext1 block header is 3 bytes");
static_assert(sizeof(EFI_HII_SIBT_EXT2_BLOCK) == 4, "ext2 block header is 4 bytes");
static_assert(sizeof(EFI_HII_SIBT_EXT4_BLOCK) == 6, "ext4 block header is 6 bytes");
static_assert(offsetof(EFI_HII_SIBT_FONT_BLOCK, FontName) == 11, "font block name offset");
static_assert(sizeof(EFI_NARROW_GLYPH) == 22, "narrow glyph is 22 bytes");
static_assert(sizeof(EFI_WIDE_GLYPH) == 44, "wide glyph is 44 bytes");
static_assert(sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) == 8, "simple font header is 8 bytes");
static_assert(sizeof(EFI_HII_GLYPH_INFO) == 10, "glyph info is 10 bytes");
static_assert(EFI_HII_FONT_PACKAGE_HDR_FIXED_SIZE == 26, "font package header is 26 bytes");
static_assert(sizeof(EFI_HII_IMAGE_PACKAGE_HDR) == 12, "image package header is 12 bytes");
static_assert(sizeof(EFI_HII_RGB_PIXEL) == 3, "RGB pixel is 3 bytes");
static_assert(offsetof(EFI_HII_IIBT_IMAGE_24BIT_BLOCK, Bitmap.Bitmap) == 5, "24-bit pixels");
static_assert(offsetof(EFI_HII_IIBT_PNG_BLOCK, Data) == 5, "PNG data offset");
static_assert(sizeof(EFI_KEY_DESCRIPTOR) == 16, "key descriptor is 16 bytes");
static_assert(sizeof(EFI_HII_KEYBOARD_LAYOUT) == 23, "keyboard layout header is 23 bytes");
static_assert(sizeof(EFI_HII_KEYBOARD_PACKAGE_HDR) == 6, "keyboard package header is 6 bytes");
static_assert(sizeof(EFI_HII_ANIMATION_PACKAGE_HDR) == 8, "animation package header is 8 bytes");

/// Length and type of a package header, read byte by byte so that an
/// unaligned header in a caller's buffer is fine.
inline UINT32 HiiPackageLength(const VOID *Header) {
  const UINT8 *B = static_cast<const UINT8 *>(Header);
  return (UINT32)B[0] | ((UINT32)B[1] << 8) | ((UINT32)B[2] << 16);
}

inline UINT8 HiiPackageType(const VOID *Header) {
  return static_cast<const UINT8 *>(Header)[3];
}

inline void HiiSetPackageHeader(VOID *Header, UINT32 Length, UINT8 Type) {
  UINT8 *B = static_cast<UINT8 *>(Header);
  B[0] = (UINT8)(Length & 0xFF);
  B[1] = (UINT8)((Length >> 8) & 0xFF);
  B[2] = (UINT8)((Length >> 16) & 0xFF);
  B[3] = Type;
}
