// Configuration strings of HII configuration routing: splitting into
// elements and sections, the header's GUID, NAME and PATH, hex numbers and
// the VALUE byte order.
//
// A string is a list of '&'-separated elements; "GUID=" starts a section,
// whose header continues with "NAME=" and "PATH=" (and "ALTCFG=" in
// responses that carry defaults); the body elements up to the next "GUID="
// belong to it. Failures name a position the way the routing protocol's
// Progress does: the '&' before the failing element, or the start of the
// string when the first element fails, or the end when the string stops
// where an element was due.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uefi/UefiBaseType.h"

namespace sim::hii {

struct ConfigElement {
  size_t Lead = 0;  // the '&' before the element (0 for the first one): its Progress position
  size_t Begin = 0; // first character of the element
  size_t End = 0;   // one past its last character
  std::u16string_view Label;
  bool HasValue = false; // there is an '='
  std::u16string_view Value;
};

struct ConfigSection {
  size_t Lead = 0;          // Lead of the GUID element
  size_t GuidBegin = 0;     // the 'G' of "GUID="
  size_t HeaderEnd = 0;     // one past the PATH element (the ALTCFG element excluded)
  size_t HeaderTextEnd = 0; // one past the last header element (ALTCFG included)
  size_t End = 0;           // one past the section's last element
  EFI_GUID Guid = {};
  std::u16string Name;
  std::vector<uint8_t> Path;
  bool HasAltCfg = false;
  uint16_t AltCfg = 0;
  std::vector<ConfigElement> Body; // the elements after the header
};

/// Splits Text at '&'. One trailing '&' is accepted (the element after it is
/// dropped); any other empty element is a failure.
/// @retval EFI_INVALID_PARAMETER An empty element; *ErrorPos is its Lead.
EFI_STATUS SplitConfigElements(std::u16string_view Text, std::vector<ConfigElement> *Out,
                               size_t *ErrorPos);

/// Splits and checks a whole configuration string: every section has a valid
/// header (32 hex digits of GUID, NAME in groups of four, PATH in whole bytes,
/// ALTCFG of four), and every OFFSET, WIDTH and VALUE element holds hex.
/// @retval EFI_INVALID_PARAMETER The string is malformed; *ErrorPos is the
///                               position to report.
EFI_STATUS ParseConfigString(std::u16string_view Text, std::vector<ConfigSection> *Out,
                             size_t *ErrorPos);

/// Parses a non-empty hex number that fits 64 bits.
bool ParseHexNumber(std::u16string_view Digits, uint64_t *Value);
/// Decodes a VALUE: the hex number of a Width-byte little-endian field,
/// written most significant digit first; missing leading digits are zeros.
bool DecodeHexValue(std::u16string_view Digits, size_t Width, std::vector<uint8_t> *Bytes);
/// The VALUE text of Bytes: two lower-case digits per byte, last byte first.
std::u16string EncodeHexValue(const uint8_t *Bytes, size_t Width);
/// Lower-case hex of bytes in storage order (GUID and PATH elements).
std::u16string EncodeHexBytes(const uint8_t *Bytes, size_t Count);
/// NAME text: four lower-case digits per character.
std::u16string EncodeHexName(std::u16string_view Name);

/// A header "GUID=...&NAME=...&PATH=..." for the given storage.
std::u16string BuildConfigHeader(const EFI_GUID &Guid, std::u16string_view Name,
                                 const uint8_t *Path, size_t PathSize);

/// Bytes of a device path up to and including its end node; 0 when a node is
/// shorter than its header or the path runs past Max bytes.
size_t DevicePathBytes(const void *Path, size_t Max = 65536);

/// Reads a caller's NUL-terminated CHAR16 text without assuming alignment
/// (at most Max characters).
std::u16string ReadCallerText(const CHAR16 *Text, size_t Max = 1 << 20);

/// A pool copy of Text with its terminator; NULL when the pool is exhausted.
CHAR16 *PoolString(std::u16string_view Text);

} // namespace sim::hii
