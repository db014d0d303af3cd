// Image packages of the hosted HII: reading and checking the image blocks
// and palettes, finding an image by id, and writing a package back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/Protocol/GraphicsOutput.h"

namespace sim::hii {

/// One image block as it lies in the package. An image or DUPLICATE block
/// defines one id, a SKIP block Count ids, END and EXT blocks none.
struct ImageBlock {
  std::vector<uint8_t> Bytes;
  uint16_t FirstId = 0;
  uint16_t IdCount = 0;
  uint8_t Type() const { return Bytes[0]; }
  bool DefinesImage() const;
};

struct ImagePackage {
  std::vector<ImageBlock> Blocks; // without the END block
  std::vector<uint8_t> Palettes;  // the palette information as it lies; empty when none
  std::vector<std::vector<EFI_HII_RGB_PIXEL>> PaletteList; // palette N at index N - 1
  uint32_t IdCount = 0;                                    // ids the blocks define or skip
};

struct DecodedImage {
  bool Transparent = false;
  uint16_t Width = 0;
  uint16_t Height = 0;
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Pixels; // rows top to bottom
};

/// Reads an image package (header included, Size bytes), checking every
/// block and palette against the package: lengths, palette numbers, pixel
/// indices, DUPLICATE targets (an earlier image) and the END block.
/// @retval EFI_SUCCESS           *Out holds the package.
/// @retval EFI_INVALID_PARAMETER It is malformed; *ErrorOffset (when given) is
///                               the package offset of the fault, *Error says what.
EFI_STATUS ParseImagePackage(const uint8_t *Data, size_t Size, ImagePackage *Out,
                             size_t *ErrorOffset = nullptr, std::string *Error = nullptr);

/// Writes the package: header, blocks, END, palettes.
std::vector<uint8_t> SerializeImagePackage(const ImagePackage &Package);

/// The pixels of image Id, a DUPLICATE followed to its image. Palette
/// index 0 of a transparent palette image is its transparent colour and
/// comes out black, the colour that drawing leaves out.
/// @retval EFI_NOT_FOUND   No image has that id.
/// @retval EFI_UNSUPPORTED It is a JPEG or PNG image (kept as its file bytes).
EFI_STATUS DecodeImage(const ImagePackage &Package, uint16_t Id, DecodedImage *Out);

/// Index in Package.Blocks of the block that defines image Id; SIZE_MAX when none.
size_t FindImageBlock(const ImagePackage &Package, uint16_t Id);

/// A 24-bit image block (the _TRANS kind when Transparent) of Width x Height pixels.
std::vector<uint8_t> Build24BitBlock(uint16_t Width, uint16_t Height,
                                     const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels, bool Transparent);

} // namespace sim::hii
