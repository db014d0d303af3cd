// Image packages: bounded reading of the image blocks and palettes.
#include "sim/hii/ImagePackage.h"

#include <cstring>

namespace sim::hii {

namespace {

// Turns the bytes of an image package into blocks, ids and palettes, and back again.
// ParseImagePackage does the checking: it reads the palettes, walks the blocks to number their
// ids, then tests the pixel indices of palette images, and fills its output once that has passed.
// DecodeImage and PixelIndex rely on those checks and read without bounds tests of their own, so
// blocks must come from the parser or from Build24BitBlock. SerializeImagePackage copies the kept
// block and palette bytes, so JPEG data and extended blocks survive a rewrite unchanged.
uint16_t Le16(const uint8_t *P) {
  return (uint16_t)(P[0] | (P[1] << 8));
}

uint32_t Le32(const uint8_t *P) {
  return (uint32_t)P[0] | ((uint32_t)P[1] << 8) | ((uint32_t)P[2] << 16) | ((uint32_t)P[3] << 24);
}

void Put16(std::vector<uint8_t> *Out, uint16_t V) {
  Out->push_back((uint8_t)V);
  Out->push_back((uint8_t)(V >> 8));
}

void Put32At(std::vector<uint8_t> *Out, size_t At, uint32_t V) {
  for (int I = 0; I < 4; I++) {
    (*Out)[At + I] = (uint8_t)(V >> (8 * I));
  }
}

bool IsPaletteImage(uint8_t Type) {
  return Type >= EFI_HII_IIBT_IMAGE_1BIT && Type <= EFI_HII_IIBT_IMAGE_8BIT_TRANS;
}

unsigned BitsPerPixel(uint8_t Type) {
  // Clearing bit 0 maps a _TRANS type to its plain one, so both kinds share a case.
  switch (Type & ~1u) {
  case EFI_HII_IIBT_IMAGE_1BIT:
    return 1;
  case EFI_HII_IIBT_IMAGE_4BIT:
    return 4;
  default:
    return 8;
  }
}

size_t RowBytes(uint8_t Type, size_t Width) {
  // Rows are padded to whole bytes: 10 pixels at 1 bit take (10 + 7) / 8 = 2 bytes, and 3 pixels
  // at 4 bits take (12 + 7) / 8 = 2.
  return (Width * BitsPerPixel(Type) + 7) / 8;
}

/// The palette index of pixel (X, Y) of a palette image block.
unsigned PixelIndex(const uint8_t *Block, size_t X, size_t Y) {
  uint8_t Type = Block[0];
  size_t Width = Le16(Block + 2);
  const uint8_t *Row = Block + 6 + Y * RowBytes(Type, Width);
  // The leftmost pixel sits in the highest bits. At 1 bit, X = 10 reads byte 1 and shifts it right
  // by 7 - 2 = 5; at 4 bits, an even X is the high nibble.
  switch (BitsPerPixel(Type)) {
  case 1:
    return (Row[X / 8] >> (7 - X % 8)) & 1;
  case 4:
    return X % 2 == 0 ? Row[X / 2] >> 4 : Row[X / 2] & 0xF;
  default:
    return Row[X];
  }
}

struct Reader {
  const uint8_t *Data;
  size_t Size;
  size_t *ErrorOffset;
  std::string *Error;
  EFI_STATUS Fail(size_t Offset, const char *What) {
    *ErrorOffset = Offset;
    *Error = What;
    return EFI_INVALID_PARAMETER;
  }
};

/// The length of the block at Pos (at most Limit - Pos) and the ids it defines.
EFI_STATUS BlockLength(Reader &R, size_t Pos, size_t Limit, size_t *Length, uint32_t *Ids) {
  const uint8_t *B = R.Data + Pos;
  size_t Left = Limit - Pos;
  uint8_t Type = B[0];
  size_t Need = 0;
  *Ids = 0;
  if (IsPaletteImage(Type)) {
    Need = 6;
    // The size fields are read once they are known to lie inside the limit; otherwise Need stays
    // at the header size and the Need > Left test below refuses the block.
    if (Left >= Need) {
      Need += RowBytes(Type, Le16(B + 2)) * Le16(B + 4);
    }
    *Ids = 1;
  } else if (Type == EFI_HII_IIBT_IMAGE_24BIT || Type == EFI_HII_IIBT_IMAGE_24BIT_TRANS) {
    Need = 5;
    if (Left >= Need) {
      Need += (size_t)Le16(B + 1) * Le16(B + 3) * sizeof(EFI_HII_RGB_PIXEL);
    }
    *Ids = 1;
  } else if (Type == EFI_HII_IIBT_IMAGE_JPEG || Type == EFI_HII_IIBT_IMAGE_PNG) {
    Need = 5;
    if (Left >= Need) {
      Need += Le32(B + 1);
    }
    *Ids = 1;
  } else if (Type == EFI_HII_IIBT_DUPLICATE) {
    Need = sizeof(EFI_HII_IIBT_DUPLICATE_BLOCK);
    *Ids = 1;
  } else if (Type == EFI_HII_IIBT_SKIP1) {
    Need = sizeof(EFI_HII_IIBT_SKIP1_BLOCK);
    *Ids = Left >= Need ? B[1] : 0;
  } else if (Type == EFI_HII_IIBT_SKIP2) {
    Need = sizeof(EFI_HII_IIBT_SKIP2_BLOCK);
    *Ids = Left >= Need ? Le16(B + 1) : 0;
  } else if (Type == EFI_HII_IIBT_EXT1 || Type == EFI_HII_IIBT_EXT2 || Type == EFI_HII_IIBT_EXT4) {
    size_t Header = Type == EFI_HII_IIBT_EXT1 ? 3 : Type == EFI_HII_IIBT_EXT2 ? 4 : 6;
    if (Left < Header) {
      return R.Fail(Pos, "extended image block header runs past the image blocks");
    }
    // The length field counts the header too, so a smaller value is refused; a length of 0 would
    // keep the parser at the same block for ever. Extended blocks leave *Ids at 0 and so take no
    // image id.
    Need = Type == EFI_HII_IIBT_EXT1 ? B[2] : Type == EFI_HII_IIBT_EXT2 ? Le16(B + 2) : Le32(B + 2);
    if (Need < Header) {
      return R.Fail(Pos, "extended image block shorter than its header");
    }
  } else {
    return R.Fail(Pos, "unknown image block type");
  }
  if (Need > Left) {
    return R.Fail(Pos, "image block runs past the image blocks");
  }
  *Length = Need;
  return EFI_SUCCESS;
}

EFI_STATUS ParsePalettes(Reader &R, size_t Offset, ImagePackage *Out) {
  if (R.Size - Offset < 2) {
    return R.Fail(Offset, "palette count runs past the package");
  }
  uint16_t Count = Le16(R.Data + Offset);
  size_t Pos = Offset + 2;
  for (uint16_t I = 0; I < Count; I++) {
    // Pos never passes R.Size, as the size test below leaves room for the 2-byte length and its
    // colours; the subtractions therefore cannot wrap.
    if (R.Size - Pos < 2) {
      return R.Fail(Pos, "palette runs past the package");
    }
    size_t Bytes = Le16(R.Data + Pos);
    if (Bytes % sizeof(EFI_HII_RGB_PIXEL) != 0 || Bytes > R.Size - Pos - 2) {
      return R.Fail(Pos, "palette size does not fit");
    }
    std::vector<EFI_HII_RGB_PIXEL> Colours(Bytes / sizeof(EFI_HII_RGB_PIXEL));
    memcpy(Colours.data(), R.Data + Pos + 2, Bytes);
    Out->PaletteList.push_back(std::move(Colours));
    Pos += 2 + Bytes;
  }
  // The raw section, count included, is kept so that the serializer can write it back byte for
  // byte.
  Out->Palettes.assign(R.Data + Offset, R.Data + Pos);
  return EFI_SUCCESS;
}

/// Palette numbers and pixel indices of a palette image, once the palettes are known.
EFI_STATUS CheckPaletteImage(Reader &R, const ImagePackage &P, const ImageBlock &B, size_t Pos) {
  uint8_t Palette = B.Bytes[1];
  // Palette numbers start at 1, so number 1 is PaletteList[0] and 0 names none. DecodeImage
  // indexes the list without repeating this test.
  if (Palette == 0 || Palette > P.PaletteList.size()) {
    return R.Fail(Pos, "palette image names a palette the package does not have");
  }
  size_t Colours = P.PaletteList[Palette - 1].size();
  size_t Width = Le16(B.Bytes.data() + 2);
  size_t Height = Le16(B.Bytes.data() + 4);
  for (size_t Y = 0; Y < Height; Y++) {
    for (size_t X = 0; X < Width; X++) {
      // DecodeImage looks colours up unchecked, so one index too high must refuse the package:
      // with 10 colours, a 4-bit pixel of 10 fails. Padding bits at row ends are not looked at.
      if (PixelIndex(B.Bytes.data(), X, Y) >= Colours) {
        return R.Fail(Pos, "pixel index past the end of its palette");
      }
    }
  }
  return EFI_SUCCESS;
}

} // namespace

bool ImageBlock::DefinesImage() const {
  // A SKIP block of one id has IdCount 1 as well, hence the type tests. A DUPLICATE counts as an
  // image.
  return IdCount == 1 && Type() != EFI_HII_IIBT_SKIP1 && Type() != EFI_HII_IIBT_SKIP2;
}

EFI_STATUS ParseImagePackage(const uint8_t *Data, size_t Size, ImagePackage *Out,
                             size_t *ErrorOffset, std::string *Error) {
  size_t LocalOffset = 0;
  std::string LocalError;
  // Fail() writes through both pointers without testing them, so omitted outputs are pointed at
  // locals.
  Reader R{Data, Size, ErrorOffset != nullptr ? ErrorOffset : &LocalOffset,
           Error != nullptr ? Error : &LocalError};
  if (Size < sizeof(EFI_HII_IMAGE_PACKAGE_HDR) || HiiPackageLength(Data) != Size) {
    return R.Fail(0, "image package length does not match its size");
  }
  uint32_t Blocks = Le32(Data + offsetof(EFI_HII_IMAGE_PACKAGE_HDR, ImageInfoOffset));
  uint32_t Palettes = Le32(Data + offsetof(EFI_HII_IMAGE_PACKAGE_HDR, PaletteInfoOffset));
  // An offset of 0 means the section is absent. Any other must lie behind the header and inside
  // the package, which also keeps the subtractions in ParsePalettes from wrapping.
  if ((Blocks != 0 && (Blocks < sizeof(EFI_HII_IMAGE_PACKAGE_HDR) || Blocks >= Size)) ||
      (Palettes != 0 && (Palettes < sizeof(EFI_HII_IMAGE_PACKAGE_HDR) || Palettes >= Size))) {
    return R.Fail(4, "image package offsets do not fit");
  }
  ImagePackage P;
  if (Palettes != 0) {
    EFI_STATUS Status = ParsePalettes(R, Palettes, &P);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  std::vector<size_t> Offsets;
  if (Blocks != 0) {
    // Blocks and palettes must not overlap: palettes behind the blocks end them.
    size_t Limit = Palettes > Blocks ? Palettes : Size;
    size_t Pos = Blocks;
    uint32_t NextId = 1;
    for (;;) {
      if (Pos >= Limit) {
        return R.Fail(Pos, "image blocks end without an END block");
      }
      if (Data[Pos] == EFI_HII_IIBT_END) {
        break;
      }
      size_t Length = 0;
      uint32_t Ids = 0;
      EFI_STATUS Status = BlockLength(R, Pos, Limit, &Length, &Ids);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // NextId may reach 0x10000, one past the last id: starting from 1, a SKIP2 of 65535 just
      // fits. That is why it is wider than the ids themselves.
      if (NextId + Ids > 0x10000) {
        return R.Fail(Pos, "image ids run past 0xFFFF");
      }
      ImageBlock B;
      B.Bytes.assign(Data + Pos, Data + Pos + Length);
      B.FirstId = (uint16_t)NextId;
      B.IdCount = (uint16_t)Ids;
      if (B.Type() == EFI_HII_IIBT_DUPLICATE) {
        uint16_t Target = Le16(Data + Pos + 1);
        // B is not in P yet, so a block cannot name itself and a chain of DUPLICATE blocks leads
        // to ever lower ids. Skipped ids are refused too, since FindImageBlock passes over SKIP
        // blocks.
        if (Target == 0 || Target >= NextId || FindImageBlock(P, Target) == SIZE_MAX) {
          return R.Fail(Pos, "DUPLICATE names no earlier image");
        }
      }
      P.Blocks.push_back(std::move(B));
      Offsets.push_back(Pos);
      NextId += Ids;
      Pos += Length;
    }
    P.IdCount = NextId - 1;
  }
  for (size_t I = 0; I < P.Blocks.size(); I++) {
    if (IsPaletteImage(P.Blocks[I].Type())) {
      EFI_STATUS Status = CheckPaletteImage(R, P, P.Blocks[I], Offsets[I]);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  *Out = std::move(P);
  return EFI_SUCCESS;
}

std::vector<uint8_t> SerializeImagePackage(const ImagePackage &Package) {
  std::vector<uint8_t> Out(sizeof(EFI_HII_IMAGE_PACKAGE_HDR), 0);
  Put32At(&Out, offsetof(EFI_HII_IMAGE_PACKAGE_HDR, ImageInfoOffset), (uint32_t)Out.size());
  for (const ImageBlock &B : Package.Blocks) {
    Out.insert(Out.end(), B.Bytes.begin(), B.Bytes.end());
  }
  Out.push_back(EFI_HII_IIBT_END);
  if (!Package.Palettes.empty()) {
    // Palettes go behind the END block, where the parser takes their offset as the limit of the
    // blocks. Without palettes the offset stays 0, which the parser reads as none.
    Put32At(&Out, offsetof(EFI_HII_IMAGE_PACKAGE_HDR, PaletteInfoOffset), (uint32_t)Out.size());
    Out.insert(Out.end(), Package.Palettes.begin(), Package.Palettes.end());
  }
  HiiSetPackageHeader(Out.data(), (uint32_t)Out.size(), EFI_HII_PACKAGE_IMAGES);
  return Out;
}

size_t FindImageBlock(const ImagePackage &Package, uint16_t Id) {
  for (size_t I = 0; I < Package.Blocks.size(); I++) {
    const ImageBlock &B = Package.Blocks[I];
    if (B.DefinesImage() && B.FirstId == Id) {
      return I;
    }
  }
  return SIZE_MAX;
}

EFI_STATUS DecodeImage(const ImagePackage &Package, uint16_t Id, DecodedImage *Out) {
  size_t Index = FindImageBlock(Package, Id);
  // DUPLICATE targets are earlier images, so the chain ends.
  while (Index != SIZE_MAX && Package.Blocks[Index].Type() == EFI_HII_IIBT_DUPLICATE) {
    Index = FindImageBlock(Package, Le16(Package.Blocks[Index].Bytes.data() + 1));
  }
  if (Index == SIZE_MAX) {
    return EFI_NOT_FOUND;
  }
  const uint8_t *B = Package.Blocks[Index].Bytes.data();
  uint8_t Type = B[0];
  if (Type == EFI_HII_IIBT_IMAGE_JPEG || Type == EFI_HII_IIBT_IMAGE_PNG) {
    return EFI_UNSUPPORTED;
  }
  DecodedImage D;
  // Bit 0 of the type marks the _TRANS kinds. After a DUPLICATE chain, Type is that of the final
  // image, so transparency comes from there.
  D.Transparent = (Type & 1) != 0;
  if (IsPaletteImage(Type)) {
    const std::vector<EFI_HII_RGB_PIXEL> &Palette = Package.PaletteList[B[1] - 1];
    D.Width = Le16(B + 2);
    D.Height = Le16(B + 4);
    D.Pixels.resize((size_t)D.Width * D.Height);
    for (size_t Y = 0; Y < D.Height; Y++) {
      for (size_t X = 0; X < D.Width; X++) {
        unsigned Colour = PixelIndex(B, X, Y);
        EFI_GRAPHICS_OUTPUT_BLT_PIXEL &Px = D.Pixels[Y * D.Width + X];
        // In a transparent image, index 0 is see-through whatever colour the palette gives it. It
        // becomes black, which Compose skips when drawing transparently.
        if (D.Transparent && Colour == 0) {
          Px = {0, 0, 0, 0};
        } else {
          Px = {Palette[Colour].b, Palette[Colour].g, Palette[Colour].r, 0};
        }
      }
    }
  } else {
    D.Width = Le16(B + 1);
    D.Height = Le16(B + 3);
    D.Pixels.resize((size_t)D.Width * D.Height);
    const uint8_t *Rgb = B + 5;
    for (size_t I = 0; I < D.Pixels.size(); I++, Rgb += 3) {
      // The stored order is blue, green, red, as Build24BitBlock writes it and as the pixel's
      // fields are laid out, so the bytes carry straight across.
      D.Pixels[I] = {Rgb[0], Rgb[1], Rgb[2], 0};
    }
  }
  *Out = std::move(D);
  return EFI_SUCCESS;
}

std::vector<uint8_t> Build24BitBlock(uint16_t Width, uint16_t Height,
                                     const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels,
                                     bool Transparent) {
  std::vector<uint8_t> Out;
  // The block is 5 header bytes plus 3 per pixel, so 2 x 2 gives 17. BlockLength computes the same
  // size from the stored width and height; if the two disagreed, the next parse would look for the
  // following block in the wrong place.
  Out.reserve(5 + (size_t)Width * Height * 3);
  Out.push_back(Transparent ? EFI_HII_IIBT_IMAGE_24BIT_TRANS : EFI_HII_IIBT_IMAGE_24BIT);
  Put16(&Out, Width);
  Put16(&Out, Height);
  for (size_t I = 0; I < (size_t)Width * Height; I++) {
    Out.push_back(Pixels[I].Blue);
    Out.push_back(Pixels[I].Green);
    Out.push_back(Pixels[I].Red);
  }
  return Out;
}

} // namespace sim::hii
