// Update images for the flash tests, built on the firmware-volume builder:
// the flash driver's file in every nesting the image search opens, the
// capsule wrapper, the outer capsule, and corruptions named after the fault
// they put in. Every image carries the board's tag record in a raw file of
// its outermost volume.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/uefi/PiFirmwareVolume.h"
#include "sim/board/Decompress.h"
#include "sim/board/FlashDriver.h"
#include "tools/fvbuild/FvBuild.h"

namespace update_test {

inline const EFI_GUID kFlashDriverFile = {
    0x97AF1D95, 0x203C, 0x42DE, {0x8D, 0x6B, 0xD1, 0x3E, 0xB7, 0xE5, 0xA5, 0x5A}};
inline const EFI_GUID kTagFile = {
    0x6B1D7C20, 0x44A1, 0x4E0B, {0x8C, 0x5D, 0x21, 0x90, 0x3E, 0x6A, 0x0F, 0x11}};
inline const EFI_GUID kOtherFile = {
    0x0F1E2D3C, 0x4B5A, 0x6978, {0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0}};
inline const EFI_GUID kFirmwareImageGuid = {
    0x4A3CA68B, 0x7723, 0x48FB, {0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D}};
inline const EFI_GUID kOuterCapsuleGuid = {
    0xBD9D8E7C, 0xEE41, 0x509B, {0x81, 0xA7, 0xDA, 0x51, 0xF3, 0xD6, 0xEF, 0x56}};

/// Where the flash driver's PE32 section sits.
enum class Nesting {
  Plain,          // a section of the driver's file
  ExtendedHeader, // the volume has an extended header before its first file
  LargeFile,      // the driver's file has the large (32-byte) header
  SecondVolume,   // in a second volume after one without it
  NotCompressed,  // in a compression section of type 0
  UefiCompressed, // in a compression section of UEFI standard compression
  LzmaCompressed, // in a compression section of LZMA data
  Guided,         // in a GUID-defined section of the test extractor
  NestedVolume,   // in a volume inside a volume-image file
  NestedInLzma,   // in a volume inside an LZMA section of a volume-image file
};

inline const char *NestingName(Nesting N) {
  switch (N) {
  case Nesting::Plain:
    return "Plain";
  case Nesting::ExtendedHeader:
    return "ExtendedHeader";
  case Nesting::LargeFile:
    return "LargeFile";
  case Nesting::SecondVolume:
    return "SecondVolume";
  case Nesting::NotCompressed:
    return "NotCompressed";
  case Nesting::UefiCompressed:
    return "UefiCompressed";
  case Nesting::LzmaCompressed:
    return "LzmaCompressed";
  case Nesting::Guided:
    return "Guided";
  case Nesting::NestedVolume:
    return "NestedVolume";
  case Nesting::NestedInLzma:
    return "NestedInLzma";
  }
  return "?";
}

class UpdateImageBuilder {
public:
  Nesting How = Nesting::Plain;
  sim::FlashDriverParams Driver;
  sim::FlashImageTag Tag;
  /// The driver's file type; a raw file never answers a search.
  uint8_t DriverFileType = EFI_FV_FILETYPE_DRIVER;
  uint32_t VolumeSize = 0x10000;

  /// The firmware image: its volumes, back to back.
  std::vector<uint8_t> Firmware() const {
    std::vector<fvbuild::Section> Pe32 = {fvbuild::Pe32Section(sim::MakeFlashDriverImage(Driver)),
                                          fvbuild::UiSection(u"OrnFlash")};
    std::vector<fvbuild::Section> Sections = Pe32;
    switch (How) {
    case Nesting::NotCompressed:
      Sections = {fvbuild::CompressionSection(Pe32, EFI_NOT_COMPRESSED)};
      break;
    case Nesting::UefiCompressed:
      Sections = {fvbuild::CompressionSection(Pe32, EFI_STANDARD_COMPRESSION)};
      break;
    case Nesting::LzmaCompressed:
      Sections = {fvbuild::CompressionSection(Pe32, fvbuild::kLzmaCompressionType)};
      break;
    case Nesting::Guided:
      Sections = {fvbuild::GuidedSection(sim::kTestExtractorGuid, 0, Pe32)};
      break;
    default:
      break;
    }
    fvbuild::File DriverFile = File(kFlashDriverFile, DriverFileType, Sections);
    if (How == Nesting::NestedVolume || How == Nesting::NestedInLzma) {
      fvbuild::Volume Inner = VolumeOf({DriverFile});
      Inner.Size = 0;
      fvbuild::Section Image = fvbuild::FvImageSection(fvbuild::BuildVolume(Inner));
      std::vector<fvbuild::Section> Holder = {Image};
      if (How == Nesting::NestedInLzma) {
        Holder = {fvbuild::CompressionSection({Image}, fvbuild::kLzmaCompressionType)};
      }
      DriverFile = File(kOtherFile, EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, Holder);
    }
    if (How == Nesting::SecondVolume) {
      std::vector<uint8_t> First = fvbuild::BuildVolume(VolumeOf({TagFile()}));
      std::vector<uint8_t> Second = fvbuild::BuildVolume(VolumeOf({DriverFile}));
      First.insert(First.end(), Second.begin(), Second.end());
      return First;
    }
    fvbuild::Volume V = VolumeOf({TagFile(), DriverFile});
    V.HasName = How == Nesting::ExtendedHeader;
    std::vector<uint8_t> Bytes = fvbuild::BuildVolume(V);
    if (How == Nesting::LargeFile) {
      MakeDriverFileLarge(&Bytes, DriverFile);
    }
    return Bytes;
  }

  /// The capsule wrapper: 28 bytes of capsule header (image size at 24), the
  /// u16 offset of the image at 28, the image at that offset. SizeField 0
  /// stores the wrapper's own length.
  static std::vector<uint8_t> Wrap(const std::vector<uint8_t> &Image, uint16_t Offset = 32,
                                   uint32_t SizeField = 0) {
    std::vector<uint8_t> Out(Offset, 0);
    std::memcpy(Out.data(), &kFirmwareImageGuid, 16);
    Out.insert(Out.end(), Image.begin(), Image.end());
    uint32_t Size = SizeField != 0 ? SizeField : (uint32_t)Out.size();
    std::memcpy(Out.data() + 24, &Size, 4);
    std::memcpy(Out.data() + 28, &Offset, 2);
    return Out;
  }

  /// The outer capsule: an EFI_CAPSULE_HEADER of 28 bytes around Inner.
  static std::vector<uint8_t> OuterCapsule(const std::vector<uint8_t> &Inner,
                                           const EFI_GUID &Guid = kOuterCapsuleGuid) {
    std::vector<uint8_t> Out(28, 0);
    std::memcpy(Out.data(), &Guid, 16);
    uint32_t HeaderSize = 28;
    uint32_t Flags = 0x00010000;
    uint32_t ImageSize = (uint32_t)(28 + Inner.size());
    std::memcpy(Out.data() + 16, &HeaderSize, 4);
    std::memcpy(Out.data() + 20, &Flags, 4);
    std::memcpy(Out.data() + 24, &ImageSize, 4);
    Out.insert(Out.end(), Inner.begin(), Inner.end());
    return Out;
  }

  /// Offset of the first file named Guid in Bytes (its header); npos when none.
  static size_t FindFile(const std::vector<uint8_t> &Bytes, const EFI_GUID &Guid) {
    auto It = std::search(Bytes.begin(), Bytes.end(), reinterpret_cast<const uint8_t *>(&Guid),
                          reinterpret_cast<const uint8_t *>(&Guid) + 16);
    return It == Bytes.end() ? std::string::npos : (size_t)(It - Bytes.begin());
  }

  /// A damage to one field of an image of one nesting, named after the fault.
  struct Corruption {
    const char *Name;
    Nesting How;
    void (*Damage)(std::vector<uint8_t> *Image, size_t DriverFile);
  };

  // Offsets in the driver's file: its size at 20, its first section at 24;
  // in a compression section the data starts 9 bytes in (LZMA: the size at 5
  // of the data; UEFI: compressed size at 0, original size at 4).
  static const std::vector<Corruption> &Corruptions() {
    static const std::vector<Corruption> All = {
        {"volume-length-zero", Nesting::Plain,
         [](std::vector<uint8_t> *I, size_t) { std::memset(I->data() + 32, 0, 8); }},
        {"volume-length-past-end", Nesting::Plain,
         [](std::vector<uint8_t> *I, size_t) {
           uint64_t Length = I->size() + 8;
           std::memcpy(I->data() + 32, &Length, 8);
         }},
        {"volume-length-below-header", Nesting::Plain,
         [](std::vector<uint8_t> *I, size_t) {
           uint64_t Length = 40;
           std::memcpy(I->data() + 32, &Length, 8);
         }},
        {"extended-header-past-volume", Nesting::ExtendedHeader,
         [](std::vector<uint8_t> *I, size_t) {
           uint16_t Offset = 0xFFF8;
           std::memcpy(I->data() + 52, &Offset, 2);
         }},
        {"file-size-below-header", Nesting::Plain,
         [](std::vector<uint8_t> *I, size_t F) { Put24(I, F + 20, 10); }},
        {"file-size-past-volume", Nesting::Plain,
         [](std::vector<uint8_t> *I, size_t F) { Put24(I, F + 20, 0xFFFFF0); }},
        {"large-file-size-past-volume", Nesting::LargeFile,
         [](std::vector<uint8_t> *I, size_t F) { Put32(I, F + 24, 0x7FFFFFF0); }},
        {"section-size-zero", Nesting::Plain,
         [](std::vector<uint8_t> *I, size_t F) { Put24(I, F + 24, 0); }},
        {"section-size-below-header", Nesting::Plain,
         [](std::vector<uint8_t> *I, size_t F) { Put24(I, F + 24, 3); }},
        {"section-size-past-file", Nesting::Plain,
         [](std::vector<uint8_t> *I, size_t F) { Put24(I, F + 24, 0x8000); }},
        {"large-section-size-past-file", Nesting::Plain,
         [](std::vector<uint8_t> *I, size_t F) {
           Put24(I, F + 24, 0xFFFFFF);
           Put32(I, F + 28, 0x10000000);
         }},
        {"compressed-section-size-past-file", Nesting::LzmaCompressed,
         [](std::vector<uint8_t> *I, size_t F) { Put24(I, F + 24, 0xF000); }},
        {"lzma-size-over-64mib", Nesting::LzmaCompressed,
         [](std::vector<uint8_t> *I, size_t F) { Put32(I, F + 24 + 9 + 5, 0x04000001); }},
        {"lzma-stream-damaged", Nesting::LzmaCompressed,
         [](std::vector<uint8_t> *I, size_t F) {
           for (size_t At = F + 24 + 9 + 13; At < F + 24 + 9 + 40; At++) {
             (*I)[At] ^= 0x5A;
           }
         }},
        {"lzma-decodes-short-of-its-size", Nesting::LzmaCompressed,
         [](std::vector<uint8_t> *I, size_t F) { Put32(I, F + 24 + 9 + 5, 0x00100000); }},
        {"uefi-size-over-64mib", Nesting::UefiCompressed,
         [](std::vector<uint8_t> *I, size_t F) { Put32(I, F + 24 + 9 + 4, 0x04000001); }},
        {"uefi-compressed-size-past-section", Nesting::UefiCompressed,
         [](std::vector<uint8_t> *I, size_t F) { Put32(I, F + 24 + 9, 0x00100000); }},
        {"uefi-stream-damaged", Nesting::UefiCompressed,
         [](std::vector<uint8_t> *I, size_t F) {
           for (size_t At = F + 24 + 9 + 8; At < F + 24 + 9 + 24; At++) {
             (*I)[At] = 0xFF;
           }
         }},
        {"nested-volume-length-past-section", Nesting::NestedVolume,
         [](std::vector<uint8_t> *I, size_t) {
           size_t File = FindFile(*I, kOtherFile);
           const char Signature[] = "_FVH";
           size_t Inner =
               std::search(I->begin() + File, I->end(), Signature, Signature + 4) - I->begin() - 40;
           uint64_t Length = 0x100000;
           std::memcpy(I->data() + Inner + 32, &Length, 8);
         }},
    };
    return All;
  }

  /// The default image of the named corruption's nesting, damaged; empty for an unknown name.
  static std::vector<uint8_t> Corrupted(const std::string &Name) {
    for (const Corruption &C : Corruptions()) {
      if (Name == C.Name) {
        UpdateImageBuilder Builder;
        Builder.How = C.How;
        std::vector<uint8_t> Image = Builder.Firmware();
        C.Damage(&Image, FindFile(Image, kFlashDriverFile));
        return Image;
      }
    }
    return {};
  }

  static void Put24(std::vector<uint8_t> *Bytes, size_t At, uint32_t Value) {
    (*Bytes)[At] = (uint8_t)Value;
    (*Bytes)[At + 1] = (uint8_t)(Value >> 8);
    (*Bytes)[At + 2] = (uint8_t)(Value >> 16);
  }
  static void Put32(std::vector<uint8_t> *Bytes, size_t At, uint32_t Value) {
    std::memcpy(Bytes->data() + At, &Value, 4);
  }

private:
  static fvbuild::File File(const EFI_GUID &Name, uint8_t Type,
                            std::vector<fvbuild::Section> Sections) {
    fvbuild::File F;
    F.Name = Name;
    F.Type = Type;
    F.Sections = std::move(Sections);
    return F;
  }

  fvbuild::File TagFile() const {
    fvbuild::File F;
    F.Name = kTagFile;
    F.Type = EFI_FV_FILETYPE_RAW;
    F.Data = sim::MakeFlashTagRecord(Tag);
    return F;
  }

  fvbuild::Volume VolumeOf(std::vector<fvbuild::File> Files) const {
    fvbuild::Volume V;
    V.Size = VolumeSize;
    V.Files = std::move(Files);
    return V;
  }

  /// Rewrites the driver's file in the large form (32-byte header) in place;
  /// the volume has room after its last file.
  static void MakeDriverFileLarge(std::vector<uint8_t> *Bytes, const fvbuild::File &F) {
    size_t At = FindFile(*Bytes, kFlashDriverFile);
    std::vector<uint8_t> Large = fvbuild::BuildFile(F, true, true);
    std::copy(Large.begin(), Large.end(), Bytes->begin() + At);
  }
};

} // namespace update_test
