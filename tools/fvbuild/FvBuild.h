// Building PI firmware volumes: volume -> files -> sections.
//
// The output is laid out as flash holds it: erase polarity 1 (free space and
// padding read 0xFF), file state bits of a file whose header and data were
// written completely, files 8-byte aligned (pad files where a file asks for
// a larger data alignment), sections 4-byte aligned within their stream,
// header and data checksums, and a block map covering the volume. Files of
// 16 MiB and more get the large header and make the volume FFS3; sections of
// 16 MiB and more get the large section header.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/uefi/PiFirmwareVolume.h"

namespace fvbuild {

/// A volume that cannot be built; Line is the manifest line of the volume or
/// file at fault (0 when the volume was described in code).
struct BuildError : std::runtime_error {
  BuildError(int AtLine, const std::string &Message) : std::runtime_error(Message), Line(AtLine) {}
  int Line;
};

struct Section {
  enum class Kind { Leaf, Lzma, Guided, Compression };
  Kind What = Kind::Leaf;
  uint8_t Type = EFI_SECTION_RAW;
  std::vector<uint8_t> Body;                    // leaf: everything after the common header
  EFI_GUID Guid{};                              // guided: the section definition GUID
  uint16_t GuidAttributes = 0;                  // guided: EFI_GUIDED_SECTION_* bits
  uint8_t CompressionType = EFI_NOT_COMPRESSED; // compression: 0 none, 1 standard, 2 LZMA
  std::vector<Section> Children;
  /// Alignment of the body (after the common header) within the file: a raw
  /// pad section goes before the section when needed, and the file's data
  /// alignment is raised to it. Only sections directly in a file are placed
  /// this way (an encapsulation's contents move when they are extracted).
  uint32_t Alignment = 1;
};

Section LeafSection(uint8_t Type, std::vector<uint8_t> Body);
Section RawSection(std::vector<uint8_t> Data);
/// PE32 section; the bytes are taken as they are (the hosted core loads
/// simulated image files, so any bytes stand in for an image).
Section Pe32Section(std::vector<uint8_t> Image);
Section FreeformSection(const EFI_GUID &SubType, const std::vector<uint8_t> &Data);
/// User-interface section: the name in UTF-16 with its terminating NUL.
Section UiSection(const std::u16string &Name);
Section VersionSection(uint16_t BuildNumber, const std::u16string &Text);
/// GUID-defined section with the LZMA custom-decompress GUID and
/// processing-required attribute over the children's section stream.
Section LzmaSection(std::vector<Section> Children);
/// GUID-defined section whose data is the children's stream as it is.
Section GuidedSection(const EFI_GUID &Definition, uint16_t Attributes,
                      std::vector<Section> Children);
/// Compression section of type EFI_NOT_COMPRESSED.
Section CompressionSection(std::vector<Section> Children, uint8_t Type = EFI_NOT_COMPRESSED);
/// Firmware-volume-image section, aligned as the volume's header asks.
Section FvImageSection(std::vector<uint8_t> VolumeImage);

struct File {
  EFI_GUID Name{};
  uint8_t Type = EFI_FV_FILETYPE_FREEFORM;
  bool Checksum = false;  // FFS_ATTRIB_CHECKSUM: a data checksum instead of the fixed 0xAA
  bool Fixed = false;     // FFS_ATTRIB_FIXED
  uint32_t Alignment = 1; // of the file data: 1, 16, 128, 512, 1K, 4K, 32K, 64K, 128K ... 16M
  std::vector<Section> Sections;
  std::vector<uint8_t> Data; // files without sections (raw, pad): their data
  int Line = 0;
};

/// Read/write/lock capabilities and status set, memory mapped, sticky write,
/// erase polarity 1, 16-byte alignment.
constexpr uint32_t kDefaultAttributes = 0x0004FEFF;

struct Volume {
  bool HasName = false; // an extended header (in a pad file) carries Name
  EFI_GUID Name{};
  uint64_t Size = 0; // 0: the smallest number of blocks that holds the files
  uint32_t BlockSize = 0x1000;
  uint32_t Attributes = kDefaultAttributes;
  bool Ffs3 = false; // FFS3 even without large files
  std::vector<File> Files;
  int Line = 0;
};

/// The section stream of a file: each section 4-byte aligned, zero padding;
/// raw pad sections before sections that ask for a larger alignment.
/// @throws BuildError  LZMA compression failed, or a section is 4 GiB or more.
std::vector<uint8_t> BuildSections(const std::vector<Section> &Sections);
/// One FFS file, header included; Large selects the large header.
std::vector<uint8_t> BuildFile(const File &F, bool ErasePolarity, bool Large);
/// The whole volume image.
/// @throws BuildError  The files do not fit Size, Size is not whole blocks, an alignment is
/// invalid.
std::vector<uint8_t> BuildVolume(const Volume &V);

/// LZMA data with the 13-byte header LZMA custom-decompress sections hold
/// (properties, dictionary size, uncompressed size) and no end marker.
std::vector<uint8_t> LzmaCompress(const std::vector<uint8_t> &Data);
/// UEFI standard compression (the EFI 1.1 format): size header and bit stream.
std::vector<uint8_t> EfiCompress(const std::vector<uint8_t> &Data);
/// The compression type of a compression section whose data is LZMA "alone" data.
constexpr uint8_t kLzmaCompressionType = 2;

/// UTF-8 to UTF-16; false for malformed UTF-8.
bool Utf8ToUtf16(const std::string &In, std::u16string *Out);

} // namespace fvbuild
