// The one bounds-checked reader of firmware volumes, files and sections.
//
// Everything the hosted Firmware Volume 2 protocol, the firmware-volume
// resolver and the tools' tests learn about a volume image goes through these
// functions. Every header, length and offset is checked against the bytes it
// claims before it is used; a failure returns a status and, when asked, a
// message naming the offset of the fault. Results point into the caller's
// bytes (spans), so those bytes must outlive them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/uefi/PiFirmwareVolume.h"

namespace sim::fv {

using Bytes = std::span<const uint8_t>;

/// Decompressed data larger than this is refused as corrupt: a 13-byte LZMA
/// header must not make the host allocate whatever it claims.
constexpr uint64_t kMaxDecompressedBytes = 64ull << 20;
/// Encapsulation sections nested deeper than this are refused as corrupt.
constexpr int kMaxEncapsulationDepth = 8;

struct VolumeInfo {
  EFI_GUID FileSystem{};
  bool Ffs3 = false;
  uint64_t Length = 0; // FvLength: the volume is the first Length bytes of the image
  uint32_t Attributes = 0;
  uint16_t HeaderLength = 0;
  std::vector<EFI_FV_BLOCK_MAP_ENTRY> BlockMap; // without the terminating entry
  bool HasName = false;                         // an extended header names the volume
  EFI_GUID Name{};
  uint8_t ErasedByte = 0xFF; // what erased flash reads as (erase polarity)
};

struct FileInfo {
  EFI_GUID Name{};
  uint8_t Type = 0;
  uint8_t Attributes = 0;
  uint8_t State = 0;          // state bits as erase polarity 0 would hold them
  size_t Offset = 0;          // of the header, from the start of the volume
  size_t HeaderSize = 0;      // 24, or 32 for the large header
  uint64_t Size = 0;          // header included
  uint32_t AlignmentLog2 = 0; // of the file data, from the data-alignment attribute bits
  Bytes Data;                 // everything after the header
};

struct SectionInfo {
  uint8_t Type = 0;
  size_t Offset = 0;     // from the start of the section stream
  size_t HeaderSize = 0; // common header only: 4, or 8 for the large form
  uint64_t Size = 0;     // header included
  Bytes Body;            // everything after the common header
};

struct Volume {
  VolumeInfo Info;
  std::vector<FileInfo> Files; // valid files in volume order (pad files included)
};

/// Reads and checks a volume header: signature, revision, header length and
/// checksum, block map (whose blocks add up to FvLength), FvLength within the
/// image, the extended header, and a known file system (FFS2 or FFS3).
/// @retval EFI_SUCCESS           *Info describes the volume.
/// @retval EFI_VOLUME_CORRUPTED  The header is not a valid volume header.
/// @retval EFI_UNSUPPORTED       The volume holds another file system.
EFI_STATUS ParseVolumeHeader(Bytes Image, VolumeInfo *Info, std::string *Why = nullptr);

/// Walks the files of a volume whose header was read: each header's size and
/// checksum, the data checksum (or the fixed value), the large header only in
/// FFS3 volumes. Deleted files and files whose data never became valid are
/// skipped; the walk ends at erased space.
/// @retval EFI_SUCCESS           *Files holds every valid file.
/// @retval EFI_VOLUME_CORRUPTED  A file header or checksum is wrong, or a file runs past the
/// volume.
EFI_STATUS ParseFiles(Bytes Image, const VolumeInfo &Info, std::vector<FileInfo> *Files,
                      std::string *Why = nullptr);

/// ParseVolumeHeader and ParseFiles in one.
EFI_STATUS OpenVolume(Bytes Image, Volume *Out, std::string *Why = nullptr);

/// The first file of that name, or nullptr.
const FileInfo *FindFile(const Volume &V, const EFI_GUID &Name);

/// True for file types whose data is a section stream.
bool FileHasSections(uint8_t FileType);

/// Splits a section stream (4-byte aligned sections) into its top-level
/// sections, checking each size and the fixed part of the headers that have one.
/// @retval EFI_SUCCESS           *Sections holds the sections in order.
/// @retval EFI_VOLUME_CORRUPTED  A section runs past the stream or is shorter than its header.
EFI_STATUS ParseSections(Bytes Stream, std::vector<SectionInfo> *Sections,
                         std::string *Why = nullptr);

/// True for the section types that hold a section stream.
bool IsEncapsulation(uint8_t SectionType);

/// The section stream inside an encapsulation section: compression sections
/// without compression, GUID-defined sections that need no processing, LZMA
/// custom-decompress sections (decompressed), disposable sections.
/// *AuthStatus receives the authentication status this level adds.
/// @retval EFI_SUCCESS           *Inner holds the stream.
/// @retval EFI_UNSUPPORTED       The data needs processing this reader cannot do
///                               (standard compression, an unknown GUID).
/// @retval EFI_VOLUME_CORRUPTED  The section's data is malformed (bad LZMA data, wrong lengths).
EFI_STATUS OpenEncapsulation(const SectionInfo &Section, std::vector<uint8_t> *Inner,
                             uint32_t *AuthStatus, std::string *Why = nullptr);

/// Finds the Instance-th (0-based) section of Type (EFI_SECTION_ALL: any) in
/// depth-first order: an encapsulation section counts itself first, then its
/// contents. Contents this reader cannot open are passed over.
/// @retval EFI_SUCCESS           *Body holds the section's bytes after its common header;
///                               *AuthStatus the authentication status of its encapsulations.
/// @retval EFI_NOT_FOUND         There is no such section.
/// @retval EFI_VOLUME_CORRUPTED  The stream or an encapsulation on the way is malformed.
EFI_STATUS FindSection(Bytes Stream, uint8_t Type, size_t Instance, std::vector<uint8_t> *Body,
                       uint32_t *AuthStatus, std::string *Why = nullptr);

/// FindSection without copying a section that lies in Stream itself: *Body
/// then spans Stream; a section inside encapsulation data that had to be
/// opened (decompressed) is copied to *Storage, which *Body then spans.
/// @retval EFI_SUCCESS           *Body holds the section's bytes after its common header;
///                               *AuthStatus the authentication status of its encapsulations.
/// @retval EFI_NOT_FOUND         There is no such section.
/// @retval EFI_VOLUME_CORRUPTED  The stream or an encapsulation on the way is malformed.
EFI_STATUS FindSectionView(Bytes Stream, uint8_t Type, size_t Instance, Bytes *Body,
                           std::vector<uint8_t> *Storage, uint32_t *AuthStatus,
                           std::string *Why = nullptr);

/// Decompresses LZMA data with the 13-byte header (properties byte,
/// dictionary size, 64-bit uncompressed size) that LZMA custom-decompress
/// sections hold; the stream may or may not end with an end marker.
/// @retval EFI_SUCCESS           *Out holds exactly the uncompressed size.
/// @retval EFI_VOLUME_CORRUPTED  Truncated or malformed data, an unknown size, or a size
///                               beyond kMaxDecompressedBytes.
EFI_STATUS LzmaDecompress(Bytes In, std::vector<uint8_t> *Out, std::string *Why = nullptr);

/// 8-bit sum of the bytes.
uint8_t Sum8(Bytes Data);
/// 16-bit sum of the little-endian words (Data.size() must be even).
uint16_t Sum16(Bytes Data);

/// "8C8CE578-8A3D-4F1C-9935-896185C32DD3".
std::string GuidToString(const EFI_GUID &Guid);

} // namespace sim::fv
