// The image-package service. Its answers are pool copies the caller frees,
// as the firmware's would be.
#include "sim/board/ImagePackageService.h"

#include <cmath>
#include <cstring>
#include <map>

#include "platform/uefi/Protocol/ImagePackageService.h"
#include "sim/core/SimCore.h"

namespace sim {
namespace {

// Load and Unload flip only Loaded, so an unloaded package keeps its generator and can be loaded
// again.
struct Package {
  ImageGenerator Generator;
  bool Loaded;
};

// Orders GUIDs by their raw bytes, which is enough for a map key; it isn't the order of their
// printed form.
struct GuidLess {
  bool operator()(const EFI_GUID &A, const EFI_GUID &B) const {
    return std::memcmp(&A, &B, sizeof(EFI_GUID)) < 0;
  }
};

std::map<EFI_GUID, Package, GuidLess> mPackages;
ImagePackageCalls mCalls;
IMAGE_PACKAGE_SERVICE_PROTOCOL mService;

Package *Find(const EFI_GUID *Guid) {
  if (Guid == nullptr) {
    return nullptr;
  }
  auto It = mPackages.find(*Guid);
  return It == mPackages.end() ? nullptr : &It->second;
}

// Shared tail of both getters. The outputs are cleared before the lookup, so an unknown or
// unloaded package leaves a null pointer and size 0.
EFI_STATUS Answer(const EFI_GUID *Guid, uint16_t Id, uint32_t Type, int32_t Index, VOID **Data,
                  UINTN *Size) {
  if (Data == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Data = nullptr;
  *Size = 0;
  Package *P = Find(Guid);
  if (P == nullptr) {
    return EFI_NOT_FOUND;
  }
  // A registered package that isn't loaded answers differently from an unknown GUID, so callers
  // can tell a forgotten Load from a wrong package.
  if (!P->Loaded) {
    return EFI_NOT_READY;
  }
  // An empty vector is the generator's way to say it has no such image.
  std::vector<uint8_t> Bytes = P->Generator(Id, Type, Index);
  if (Bytes.empty()) {
    return EFI_NOT_FOUND;
  }
  // Bytes dies on return, so the caller gets its own pool buffer. Size is set only after the copy
  // and stays 0 if the allocation fails.
  EFI_STATUS Status = BootServices()->AllocatePool(EfiBootServicesData, Bytes.size(), Data);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  std::memcpy(*Data, Bytes.data(), Bytes.size());
  *Size = Bytes.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ServiceOther(VOID) {
  mCalls.Other++;
  return EFI_UNSUPPORTED;
}

// The call is counted before the lookup, so failed loads count too. Loading a loaded package
// succeeds again.
EFI_STATUS EFIAPI ServiceLoad(const EFI_GUID *Guid) {
  mCalls.Load++;
  Package *P = Find(Guid);
  if (P == nullptr) {
    return EFI_NOT_FOUND;
  }
  P->Loaded = true;
  return EFI_SUCCESS;
}

// Unlike a repeated load, a second unload fails with EFI_NOT_FOUND.
EFI_STATUS EFIAPI ServiceUnload(const EFI_GUID *Guid) {
  mCalls.Unload++;
  Package *P = Find(Guid);
  if (P == nullptr || !P->Loaded) {
    return EFI_NOT_FOUND;
  }
  P->Loaded = false;
  return EFI_SUCCESS;
}

// Asks with type 0 and index 0. LastType and LastIndex keep what the latest typed call left there.
EFI_STATUS EFIAPI ServiceGet(const EFI_GUID *Guid, UINT16 Id, VOID **Data, UINTN *Size) {
  mCalls.Get++;
  mCalls.LastId = Id;
  return Answer(Guid, Id, 0, 0, Data, Size);
}

EFI_STATUS EFIAPI ServiceGetTyped(const EFI_GUID *Guid, UINT16 Id, UINT32 Type, INT32 Index,
                                  VOID **Data, UINTN *Size) {
  mCalls.GetTyped++;
  mCalls.LastId = Id;
  mCalls.LastType = Type;
  mCalls.LastIndex = Index;
  return Answer(Guid, Id, Type, Index, Data, Size);
}

void PutU16(std::vector<uint8_t> &Out, size_t At, uint16_t Value) {
  Out[At] = static_cast<uint8_t>(Value);
  Out[At + 1] = static_cast<uint8_t>(Value >> 8);
}

void PutU32(std::vector<uint8_t> &Out, size_t At, uint32_t Value) {
  PutU16(Out, At, static_cast<uint16_t>(Value));
  PutU16(Out, At + 2, static_cast<uint16_t>(Value >> 16));
}

} // namespace

// Empties the registry and the counters, so packages must be added after this call. The interface
// lives in the static mService, which outlasts the installation.
EFI_STATUS InstallImagePackageService() {
  mPackages.clear();
  mCalls = {};
  for (auto &Other : mService.Other) {
    Other = ServiceOther;
  }
  mService.Load = ServiceLoad;
  mService.Get = ServiceGet;
  mService.Unload = ServiceUnload;
  mService.GetTyped = ServiceGetTyped;
  EFI_HANDLE Handle = nullptr;
  return BootServices()->InstallProtocolInterface(&Handle, &gImagePackageServiceProtocolGuid,
                                                  EFI_NATIVE_INTERFACE, &mService);
}

// Adding a GUID again replaces both its generator and its loaded state.
void AddImagePackage(const EFI_GUID &Guid, ImageGenerator Generator, bool Loaded) {
  mPackages[Guid] = Package{std::move(Generator), Loaded};
}

// The reference is to the live counters: later service calls change it, and a new install zeroes
// it.
const ImagePackageCalls &ImagePackageCallCounts() {
  return mCalls;
}

namespace {

// A Side x Side 24-bit bottom-up BMP whose pixel (x, y) (y from the top) is Paint (x, y).
template <typename PAINT> std::vector<uint8_t> DrawnBmp(uint32_t Side, PAINT Paint) {
  // BMP rows are padded to a multiple of 4 bytes: a side of 10 gives 30 bytes, rounded up to 32.
  // Pixels start after the 14-byte file header and the 40-byte info header.
  const uint32_t RowSize = (Side * 3 + 3) & ~3u, PixelsAt = 54;
  // The vector starts zeroed, so row padding and the header fields not set below are 0.
  std::vector<uint8_t> Bmp(PixelsAt + RowSize * Side);
  Bmp[0] = 'B';
  Bmp[1] = 'M';
  PutU32(Bmp, 2, static_cast<uint32_t>(Bmp.size()));
  PutU32(Bmp, 10, PixelsAt);
  PutU32(Bmp, 14, 40);
  PutU32(Bmp, 18, Side);
  PutU32(Bmp, 22, Side);
  PutU16(Bmp, 26, 1);
  PutU16(Bmp, 28, 24);
  PutU32(Bmp, 34, RowSize * Side);
  for (uint32_t Y = 0; Y < Side; ++Y) {
    for (uint32_t X = 0; X < Side; ++X) {
      uint32_t Rgb = Paint(static_cast<int>(X), static_cast<int>(Y));
      // A positive height means the bottom row is stored first, so y 0 of a 32-pixel image lands
      // in stored row 31.
      size_t At = PixelsAt + (Side - 1 - Y) * RowSize + X * 3;
      Bmp[At] = static_cast<uint8_t>(Rgb);
      Bmp[At + 1] = static_cast<uint8_t>(Rgb >> 8);
      Bmp[At + 2] = static_cast<uint8_t>(Rgb >> 16);
    }
  }
  return Bmp;
}

// A 32-bit bitmap with an alpha mask: Paint gives 0xAARRGGBB, so a shape can
// leave its background transparent (the pointer's images).
template <typename PAINT> std::vector<uint8_t> DrawnAlphaBmp(uint32_t Side, PAINT Paint) {
  const uint32_t HeaderEnd = 54, Masks = 16, PixelsAt = HeaderEnd + Masks;
  std::vector<uint8_t> Bmp(PixelsAt + Side * Side * 4);
  Bmp[0] = 'B';
  Bmp[1] = 'M';
  PutU32(Bmp, 2, static_cast<uint32_t>(Bmp.size()));
  PutU32(Bmp, 10, PixelsAt);
  PutU32(Bmp, 14, 40);
  PutU32(Bmp, 18, Side);
  PutU32(Bmp, 22, Side);
  PutU16(Bmp, 26, 1);
  PutU16(Bmp, 28, 32);
  PutU32(Bmp, 30, 6); // BI_ALPHABITFIELDS: red, green, blue and alpha masks follow
  PutU32(Bmp, 34, Side * Side * 4);
  // The masks match PutU32's little-endian order: a pixel 0xAARRGGBB is stored as blue, green,
  // red, alpha.
  PutU32(Bmp, HeaderEnd, 0x00FF0000u);
  PutU32(Bmp, HeaderEnd + 4, 0x0000FF00u);
  PutU32(Bmp, HeaderEnd + 8, 0x000000FFu);
  PutU32(Bmp, HeaderEnd + 12, 0xFF000000u);
  for (uint32_t Y = 0; Y < Side; ++Y) {
    for (uint32_t X = 0; X < Side; ++X) {
      PutU32(Bmp, PixelsAt + ((Side - 1 - Y) * Side + X) * 4,
             Paint(static_cast<int>(X), static_cast<int>(Y)));
    }
  }
  return Bmp;
}

bool Inside(int X, int Y, int Cx, int Cy, int R) {
  return (X - Cx) * (X - Cx) + (Y - Cy) * (Y - Cy) <= R * R;
}

// Switch images by id: normal, disabled, hovered, focused, hovered and
// focused, each on and off (the on ids are the odd ones of each pair).
uint32_t TrackColour(uint16_t Id) {
  // Both id ranges share one colour table, two ids per look: 505 gives (505 - 501) / 2 = 2, the
  // hovered colour.
  uint16_t Look = static_cast<uint16_t>((Id - (Id >= 549 ? 549 : 501)) / 2);
  static const uint32_t kLooks[] = {0x2f8f4f, 0x707070, 0x3faf5f, 0xf2b700, 0xffd040};
  return kLooks[Look % 5];
}

} // namespace

// Encodes the request in a flat colour so a test can read it back from a pixel. Id 0x0123 with
// type 0 gives 0x230100; a non-zero type puts Index + 1 in blue, so index 0 differs from an
// untyped request.
std::vector<uint8_t> GeneratedImage(uint16_t Id, uint32_t Type, int32_t Index) {
  uint32_t Blue = Type != 0 ? static_cast<uint8_t>(Index + 1) : 0;
  uint32_t Rgb = (static_cast<uint32_t>(Id & 0xFF) << 16) | (Id & 0xFF00u) | Blue;
  return DrawnBmp(16, [&](int, int) { return Rgb; });
}

// Type and Index matter only for ids no branch draws, which fall through to GeneratedImage.
std::vector<uint8_t> ControlImage(uint16_t Id, uint32_t Type, int32_t Index) {
  constexpr uint32_t Side = 32;
  if ((Id >= 501 && Id <= 510) || (Id >= 549 && Id <= 558)) {
    bool On = ((Id - (Id >= 549 ? 549 : 501)) % 2) == 0;
    uint32_t Track = On ? TrackColour(Id) : 0x505050;
    return DrawnBmp(Side, [&](int X, int Y) {
      // The knob is tested first so it covers the track, a band over rows 8 to 23. It sits right
      // when on and left when off.
      return Inside(X, Y, On ? 22 : 9, 16, 8) ? 0xf0f0f0u : (Y >= 8 && Y < 24) ? Track : 0x202830u;
    });
  }
  if (Id >= 1839 && Id <= 1854) {
    // A ring with one bright segment that moves on frame by frame.
    int Frames = Id >= 1845 ? 10 : 6;
    // Frame numbers run against the ids: 1844 is frame 0 and 1839 frame 5; in the longer set 1854
    // is 0 and 1845 is 9.
    int Frame = Id >= 1845 ? 1854 - Id : 1844 - Id;
    return DrawnBmp(Side, [&](int X, int Y) {
      bool Ring = Inside(X, Y, 16, 16, 14) && !Inside(X, Y, 16, 16, 9);
      // Maps the angle to a turn from 0 to 1, starting at the left and running clockwise on
      // screen. The modulo below folds a full turn back into segment 0.
      double Turn = std::atan2(Y - 16.0, X - 16.0) / (2 * 3.14159265) + 0.5;
      int Segment = static_cast<int>(Turn * Frames) % Frames;
      return !Ring ? 0x202830u : Segment == Frame ? 0xf2b700u : 0x606870u;
    });
  }
  if ((Id >= 514 && Id <= 516) || (Id >= 559 && Id <= 564)) {
    bool Face = Id == 514 || Id == 559 || Id == 562;
    return DrawnBmp(Side, [&](int X, int Y) {
      if (Face) {
        return Inside(X, Y, 16, 16, 15) ? 0xe8e8e8u : 0x202830u;
      }
      return (X >= 15 && X <= 16 && Y < 16) ? 0xd06515u : 0x202830u;
    });
  }
  if (Id == 604 || Id == 605) {
    return DrawnBmp(10, [&](int X, int Y) {
      return Inside(X, Y, 5, 5, 4) ? (Id == 605 ? 0xff4040u : 0xa0a0a0u) : 0x505a64u;
    });
  }
  if (Id == 1838) {
    return DrawnBmp(Side, [](int X, int Y) {
      // Green rises by 4 per row, at most to 0x40 + 124 + 0x20 = 220, so it never carries into
      // red.
      return static_cast<uint32_t>(0x204060 + ((Y * 4) << 8) + (X % 8 == 0 ? 0x202020 : 0));
    });
  }
  if (Id == 2560 || Id == 2561) {
    // The arrow: a white wedge; the hand: a white blob with a finger; around
    // them the pointer's images are transparent.
    bool Hand = Id == 2561;
    return DrawnAlphaBmp(Side, [&](int X, int Y) {
      bool Shape =
          Hand ? ((X >= 10 && X <= 14 && Y < 14) || (X >= 6 && X <= 22 && Y >= 12 && Y <= 26))
               : (X <= Y / 2 + 1 && Y < 20) || (Y >= 16 && X >= 6 && X <= 9 && Y < 26);
      return Shape ? 0xffffffffu : 0x00000000u;
    });
  }
  if (Id >= 6 && Id <= 8) {
    // The form pages' interface images on a transparent ground: the help
    // line's icon (a ring around an "i"), the submenu arrow and the parent
    // link's arrow back.
    return DrawnAlphaBmp(Side, [Id](int X, int Y) {
      bool Shape;
      if (Id == 6) {
        bool Ring = Inside(X, Y, 16, 16, 14) && !Inside(X, Y, 16, 16, 11);
        bool Letter = Inside(X, Y, 16, 9, 2) || (X >= 15 && X <= 17 && Y >= 13 && Y <= 23);
        Shape = Ring || Letter;
      } else {
        int Along = Id == 7 ? X : 31 - X; // the tip is at 22 for the submenu, at 9 for the way back
        // Half the arrow's height in this column: 9 at its base, 0 at the tip. Outside the arrow,
        // -1 makes the row test below impossible to meet.
        int Half = Along >= 10 && Along <= 22 ? (22 - Along) * 3 / 4 : -1;
        Shape = Y >= 16 - Half && Y <= 16 + Half;
      }
      return Shape ? 0xffd8dee4u : 0x00000000u;
    });
  }
  return GeneratedImage(Id, Type, Index);
}

} // namespace sim
