// Section decoders the board's firmware offers to drivers: EFI_DECOMPRESS_PROTOCOL
// (UEFI standard compression, the EFI 1.1 format) and, for tests, a
// GUID-defined section extractor under a test GUID whose data is the
// section's own body.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/uefi/Uefi.h"

namespace sim {

/// The GUID the test extractor is installed under.
extern const EFI_GUID kTestExtractorGuid;

/// Installs EFI_DECOMPRESS_PROTOCOL on a new handle of the current core.
/// @return InstallProtocolInterface's status.
EFI_STATUS InstallDecompress();

/// Installs the test extractor under kTestExtractorGuid on a new handle.
/// @return InstallProtocolInterface's status.
EFI_STATUS InstallTestExtractor();

/// Decodes UEFI-compressed data (8-byte header, then the bit stream) the
/// way the protocol does; false for damaged data (Out is then undefined).
bool UefiDecompress(const uint8_t *Source, size_t SourceSize, std::vector<uint8_t> *Out);

} // namespace sim
