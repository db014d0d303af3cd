// Builders the tests of every layer share: little-endian values and EFI load
// options (the host files a test reads or keeps are in Files.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/uefi/Uefi.h"

namespace support {

/// The attributes of a variable an OS or a flash tool leaves behind.
inline constexpr uint32_t kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

/// The UEFI global variables' vendor GUID (BootOrder, Boot####, Timeout, ...),
/// written down here rather than taken from the driver.
inline constexpr EFI_GUID kGlobalGuid = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

/// Size bytes at Data appended to Out.
inline void Append(std::vector<uint8_t> &Out, const void *Data, size_t Size) {
  const uint8_t *B = static_cast<const uint8_t *>(Data);
  Out.insert(Out.end(), B, B + Size);
}

/// Little-endian UINT16 values, as BootOrder, BootNext and Timeout hold them.
inline std::vector<uint8_t> U16s(std::initializer_list<uint16_t> Values) {
  std::vector<uint8_t> Bytes;
  for (uint16_t V : Values) {
    Bytes.push_back(V & 0xFF);
    Bytes.push_back(V >> 8);
  }
  return Bytes;
}

/// Bytes read back as little-endian UINT16 values (an odd last byte is dropped).
inline std::vector<uint16_t> AsU16s(const std::vector<uint8_t> &Bytes) {
  std::vector<uint16_t> Out;
  for (size_t I = 0; I + 1 < Bytes.size(); I += 2) {
    Out.push_back((uint16_t)(Bytes[I] | (Bytes[I + 1] << 8)));
  }
  return Out;
}

/// Text as UTF-16LE bytes, with its terminator when Terminated.
inline std::vector<uint8_t> Utf16Bytes(const std::u16string &Text, bool Terminated = true) {
  std::vector<uint8_t> Out;
  Append(Out, Text.c_str(), (Text.size() + (Terminated ? 1 : 0)) * 2);
  return Out;
}

/// EFI_LOAD_OPTION bytes, as Boot####, Driver#### and SysPrep#### hold them.
inline std::vector<uint8_t> LoadOption(uint32_t Attributes, const std::u16string &Description,
                                       const std::vector<uint8_t> &FilePath,
                                       const std::vector<uint8_t> &Optional = {}) {
  std::vector<uint8_t> Out;
  // Attributes: LOAD_OPTION_ACTIVE, _FORCE_RECONNECT, _HIDDEN, the category bits.
  Append(Out, &Attributes, 4);
  // FilePathListLength: the bytes of the device path list only.
  uint16_t Length = (uint16_t)FilePath.size();
  Append(Out, &Length, 2);
  // Description: a terminated UTF-16 string of any length.
  Append(Out, Description.c_str(), (Description.size() + 1) * 2);
  // FilePathList: one or more device paths, each closed by an end node.
  Append(Out, FilePath.data(), FilePath.size());
  // OptionalData: whatever remains, handed to the image as its load options.
  Append(Out, Optional.data(), Optional.size());
  return Out;
}

} // namespace support
