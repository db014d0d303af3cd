// The hosted HII Image protocol over the image package of each package list.
//
// A list has at most one image package; NewImage creates it when missing.
// Images the protocol stores are 24-bit blocks; JPEG and PNG blocks are kept
// as the bytes they came with and are not decoded here. A package that fails
// the block checks is never changed and yields no images.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/uefi/Protocol/HiiImage.h"
#include "sim/core/SimCore.h"
#include "sim/hii/Hii.h"
#include "sim/hii/HiiInternal.h"
#include "sim/hii/ImagePackage.h"

namespace sim::hii {

namespace {

// Serves images out of package lists and draws them onto bitmaps or the screen. NewImage, GetImage
// and SetImage share one path: ReadPackage decodes the list's image package into a temporary
// ImagePackage and the member works on that copy. The two that change something pass it to
// WritePackage, which encodes the whole package again. Nothing decoded is cached between calls, so
// the stored bytes are the state. DrawImageId is GetImage followed by DrawImage.
EFI_HII_IMAGE_PROTOCOL mProtocol;

PackagePtr ImagePackageOf(const PackageList &L) {
  std::vector<PackagePtr> All = FindPackagesIn(L, EFI_HII_PACKAGE_IMAGES);
  return All.empty() ? nullptr : All.front();
}

/// The decoded image package of a list (empty when it has none).
EFI_STATUS ReadPackage(EFI_HII_HANDLE Handle, PackageList **List, PackagePtr *Pkg,
                       ImagePackage *Out) {
  *List = FindPackageList(Handle);
  if (*List == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Pkg = ImagePackageOf(**List);
  // A list without an image package reads as an empty one with *Pkg left NULL; that NULL later
  // tells WritePackage to append a package rather than replace bytes.
  if (*Pkg == nullptr) {
    *Out = ImagePackage();
    return EFI_SUCCESS;
  }
  size_t Offset = 0;
  std::string Error;
  if (EFI_ERROR(
          ParseImagePackage((*Pkg)->Bytes.data(), (*Pkg)->Bytes.size(), Out, &Offset, &Error))) {
    char Line[64];
    snprintf(Line, sizeof(Line), "image package refused at offset 0x%zx: ", Offset);
    Log("hii", Line + Error);
    // This status stays inside the file: NewImage turns it into EFI_INVALID_PARAMETER, GetImage
    // and SetImage into EFI_NOT_FOUND.
    return EFI_VOLUME_CORRUPTED;
  }
  return EFI_SUCCESS;
}

EFI_STATUS WritePackage(EFI_HII_HANDLE Handle, const PackagePtr &Pkg, const ImagePackage &P) {
  std::vector<uint8_t> Bytes = SerializeImagePackage(P);
  // A package header holds its length in 24 bits. One 2400 x 2400 image already needs 17,280,000
  // pixel bytes against the limit of 16,777,215. The check comes before any change, so the stored
  // package survives a refusal.
  if (Bytes.size() > 0xFFFFFF) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Pkg != nullptr) {
    Pkg->Bytes = std::move(Bytes);
    PackagesChanged();
    return EFI_SUCCESS;
  }
  auto New = std::make_shared<Package>();
  New->Bytes = std::move(Bytes);
  return AppendPackage(Handle, New);
}

bool ValidInput(const EFI_IMAGE_INPUT *Image) {
  // A NULL bitmap passes when width or height is 0, since no pixel is then read. The size_t cast
  // keeps 65535 x 65535 from overflowing int.
  return Image != nullptr &&
         (Image->Bitmap != nullptr || (size_t)Image->Width * Image->Height == 0);
}

bool IsBlack(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &P) {
  return P.Blue == 0 && P.Green == 0 && P.Red == 0;
}

/// Copies Image onto a Width x Height bitmap at (X0, Y0), clipped to it.
void Compose(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap, size_t Width, size_t Height,
             const EFI_IMAGE_INPUT *Image, size_t X0, size_t Y0, bool Transparent) {
  // The target bounds are part of the loop conditions, so an image hanging over the right or
  // bottom edge loses those pixels: 16 columns at X0 = 100 on a bitmap 110 wide copy 10.
  for (size_t Y = 0; Y < Image->Height && Y0 + Y < Height; Y++) {
    for (size_t X = 0; X < Image->Width && X0 + X < Width; X++) {
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &P = Image->Bitmap[Y * Image->Width + X];
      if (!Transparent || !IsBlack(P)) {
        Bitmap[(Y0 + Y) * Width + X0 + X] = P;
      }
    }
  }
}

// ---- protocol members ---------------------------------------------------------

EFI_STATUS EFIAPI ImgNewImage(CONST EFI_HII_IMAGE_PROTOCOL *, EFI_HII_HANDLE Handle,
                              EFI_IMAGE_ID *ImageId, CONST EFI_IMAGE_INPUT *Image) {
  if (ImageId == nullptr || !ValidInput(Image)) {
    return EFI_INVALID_PARAMETER;
  }
  PackageList *L = nullptr;
  PackagePtr Pkg;
  ImagePackage P;
  EFI_STATUS Status = ReadPackage(Handle, &L, &Pkg, &P);
  if (EFI_ERROR(Status)) {
    return Status == EFI_VOLUME_CORRUPTED ? EFI_INVALID_PARAMETER : Status;
  }
  // Ids are 16 bits and start at 1, so 0xFFFF is the last one. IdCount includes skipped ids: two
  // images and a SKIP1 of 3 give 5, and the new image gets id 6.
  if (P.IdCount >= 0xFFFF) {
    return EFI_OUT_OF_RESOURCES;
  }
  ImageBlock B;
  B.Bytes = Build24BitBlock(Image->Width, Image->Height, Image->Bitmap,
                            (Image->Flags & EFI_IMAGE_TRANSPARENT) != 0);
  B.FirstId = (uint16_t)(P.IdCount + 1);
  B.IdCount = 1;
  P.Blocks.push_back(std::move(B));
  P.IdCount++;
  Status = WritePackage(Handle, Pkg, P);
  if (!EFI_ERROR(Status)) {
    *ImageId = (EFI_IMAGE_ID)P.IdCount;
  }
  return Status;
}

EFI_STATUS EFIAPI ImgGetImage(CONST EFI_HII_IMAGE_PROTOCOL *, EFI_HII_HANDLE Handle,
                              EFI_IMAGE_ID ImageId, EFI_IMAGE_INPUT *Image) {
  if (Image == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PackageList *L = nullptr;
  PackagePtr Pkg;
  ImagePackage P;
  EFI_STATUS Status = ReadPackage(Handle, &L, &Pkg, &P);
  if (EFI_ERROR(Status)) {
    return EFI_NOT_FOUND;
  }
  DecodedImage D;
  Status = DecodeImage(P, ImageId, &D);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap = nullptr;
  // Ask for at least one pixel, so that an image of no pixels still gets a real buffer for the
  // caller to free.
  size_t Bytes = std::max<size_t>(1, D.Pixels.size()) * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  if (EFI_ERROR(BootServices()->AllocatePool(EfiBootServicesData, Bytes, (VOID **)&Bitmap))) {
    return EFI_OUT_OF_RESOURCES;
  }
  memcpy(Bitmap, D.Pixels.data(), D.Pixels.size() * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  Image->Flags = D.Transparent ? EFI_IMAGE_TRANSPARENT : 0;
  Image->Width = D.Width;
  Image->Height = D.Height;
  Image->Bitmap = Bitmap;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ImgSetImage(CONST EFI_HII_IMAGE_PROTOCOL *, EFI_HII_HANDLE Handle,
                              EFI_IMAGE_ID ImageId, CONST EFI_IMAGE_INPUT *Image) {
  if (!ValidInput(Image)) {
    return EFI_INVALID_PARAMETER;
  }
  PackageList *L = nullptr;
  PackagePtr Pkg;
  ImagePackage P;
  EFI_STATUS Status = ReadPackage(Handle, &L, &Pkg, &P);
  if (EFI_ERROR(Status)) {
    return EFI_NOT_FOUND;
  }
  size_t Index = FindImageBlock(P, ImageId);
  if (Index == SIZE_MAX) {
    return EFI_NOT_FOUND;
  }
  // The bytes change while FirstId and IdCount stay, so no other id moves. A DUPLICATE block
  // becomes an image of its own here, and DUPLICATE blocks that name this id will decode to the
  // new pixels.
  P.Blocks[Index].Bytes = Build24BitBlock(Image->Width, Image->Height, Image->Bitmap,
                                          (Image->Flags & EFI_IMAGE_TRANSPARENT) != 0);
  return WritePackage(Handle, Pkg, P);
}

EFI_STATUS EFIAPI ImgDrawImage(CONST EFI_HII_IMAGE_PROTOCOL *, EFI_HII_DRAW_FLAGS Flags,
                               CONST EFI_IMAGE_INPUT *Image, EFI_IMAGE_OUTPUT **Blt, UINTN BltX,
                               UINTN BltY) {
  if (!ValidInput(Image) || Blt == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The mask covers both mode bits, so Mode is default, forced transparent, forced opaque, or both
  // bits at once, which is refused below.
  UINT32 Mode = Flags & EFI_HII_DRAW_FLAG_TRANSPARENT;
  bool Screen = (Flags & EFI_HII_DIRECT_TO_SCREEN) != 0;
  if (Mode == EFI_HII_DRAW_FLAG_TRANSPARENT || (Screen && *Blt == nullptr) ||
      (*Blt != nullptr && !Screen && (*Blt)->Image.Bitmap == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  bool Transparent =
      Mode == EFI_HII_DRAW_FLAG_FORCE_TRANS ||
      (Mode == EFI_HII_DRAW_FLAG_DEFAULT && (Image->Flags & EFI_IMAGE_TRANSPARENT) != 0);
  if (*Blt == nullptr) {
    // The new bitmap reaches from (0, 0) to the far corner of the image: 16 x 16 at (100, 50)
    // gives 116 x 66. Both sides must fit the 16-bit fields of EFI_IMAGE_OUTPUT.
    size_t Width = BltX + Image->Width;
    size_t Height = BltY + Image->Height;
    if (Width > 0xFFFF || Height > 0xFFFF) {
      return EFI_INVALID_PARAMETER;
    }
    EFI_IMAGE_OUTPUT *Out = nullptr;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap = nullptr;
    size_t Bytes = std::max<size_t>(1, Width * Height) * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
    if (EFI_ERROR(BootServices()->AllocatePool(EfiBootServicesData, sizeof(*Out), (VOID **)&Out))) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (EFI_ERROR(BootServices()->AllocatePool(EfiBootServicesData, Bytes, (VOID **)&Bitmap))) {
      BootServices()->FreePool(Out);
      return EFI_OUT_OF_RESOURCES;
    }
    // Pixels left of and above the image, and those Compose skips as transparent, stay black.
    memset(Bitmap, 0, Bytes);
    Out->Width = (UINT16)Width;
    Out->Height = (UINT16)Height;
    Out->Image.Bitmap = Bitmap;
    Compose(Bitmap, Width, Height, Image, BltX, BltY, Transparent);
    *Blt = Out;
    return EFI_SUCCESS;
  }
  size_t Width = (*Blt)->Width;
  size_t Height = (*Blt)->Height;
  if (!Screen) {
    Compose((*Blt)->Image.Bitmap, Width, Height, Image, BltX, BltY, Transparent);
    return EFI_SUCCESS;
  }
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = (*Blt)->Image.Screen;
  // The screen is read back first because the write below covers the full Width x Height area;
  // otherwise pixels outside the image or skipped as transparent would turn black.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Pixels(std::max<size_t>(1, Width * Height));
  if (Gop == nullptr || EFI_ERROR(Gop->Blt(Gop, Pixels.data(), EfiBltVideoToBltBuffer, 0, 0, 0, 0,
                                           Width, Height, 0))) {
    return EFI_INVALID_PARAMETER;
  }
  Compose(Pixels.data(), Width, Height, Image, BltX, BltY, Transparent);
  return Gop->Blt(Gop, Pixels.data(), EfiBltBufferToVideo, 0, 0, 0, 0, Width, Height, 0);
}

EFI_STATUS EFIAPI ImgDrawImageId(CONST EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_DRAW_FLAGS Flags,
                                 EFI_HII_HANDLE Handle, EFI_IMAGE_ID ImageId,
                                 EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY) {
  if (Blt == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_IMAGE_INPUT Image;
  EFI_STATUS Status = ImgGetImage(This, Handle, ImageId, &Image);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ImgDrawImage(This, Flags, &Image, Blt, BltX, BltY);
  // The decoded bitmap is a temporary of this call and is freed whether or not drawing succeeded;
  // ImgDrawImage has copied the pixels it needed.
  BootServices()->FreePool(Image.Bitmap);
  return Status;
}

} // namespace

} // namespace sim::hii

namespace sim {

EFI_STATUS InstallHiiImage(EFI_HANDLE *Handle) {
  using namespace sim::hii;
  // The members are set before the install, because installing publishes the table and may run
  // notifications that use it at once.
  mProtocol.NewImage = ImgNewImage;
  mProtocol.GetImage = ImgGetImage;
  mProtocol.SetImage = ImgSetImage;
  mProtocol.DrawImage = ImgDrawImage;
  mProtocol.DrawImageId = ImgDrawImageId;
  return BootServices()->InstallProtocolInterface(Handle, &gEfiHiiImageProtocolGuid,
                                                  EFI_NATIVE_INTERFACE, &mProtocol);
}

} // namespace sim
