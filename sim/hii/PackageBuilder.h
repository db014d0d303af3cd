// Builds HII packages and package lists on the host, for tests and for the
// build tools (the string compiler uses BuildStringPackage).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/uefi/HiiPackages.h"

namespace sim {

/// A string package for one language (RFC 4646 tag, optionally followed by
/// ';' and secondary languages): ids missing from Strings become SKIP blocks,
/// every text a UCS-2 block. LanguageName is the id of the language's own name.
std::vector<uint8_t> BuildStringPackage(const std::string &Language,
                                        const std::map<uint16_t, std::u16string> &Strings,
                                        uint16_t LanguageName = 0);

/// A package of any type: the 4-byte header and Body.
std::vector<uint8_t> BuildPackage(uint8_t Type, const std::vector<uint8_t> &Body);
/// A GUID package: header, GUID, Data.
std::vector<uint8_t> BuildGuidPackage(const EFI_GUID &Guid, const std::vector<uint8_t> &Data);
/// A simple font package of the given glyphs.
std::vector<uint8_t> BuildSimpleFontPackage(const std::vector<EFI_NARROW_GLYPH> &Narrow,
                                            const std::vector<EFI_WIDE_GLYPH> &Wide);

/// A package list: header with Guid, the packages as they are, an end package.
std::vector<uint8_t> BuildPackageList(const EFI_GUID &Guid,
                                      const std::vector<std::vector<uint8_t>> &Packages);

/// Splits a package list into its packages (end package excluded). Returns
/// false, with the offset of the fault in *ErrorOffset, when a length does not
/// fit the list.
bool SplitPackageList(const uint8_t *Data, size_t Size, std::vector<std::vector<uint8_t>> *Packages,
                      size_t *ErrorOffset = nullptr);

} // namespace sim
