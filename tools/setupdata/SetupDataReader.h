// The bounds-checked reader of setup-data blobs (the tool's --dump and the
// tests). Every offset and count is checked against the blob before it is
// followed; a fault names the position of the field that holds the bad value.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "tools/setupdata/SetupDataBuilder.h"

namespace setupdata {

/// A malformed blob. Offset is the blob position of the field at fault.
struct ReadError : std::runtime_error {
  ReadError(size_t AtOffset, const std::string &Message);
  size_t Offset;
};

/// Decodes a blob into its description: the header with signature, version
/// and size, then each table and record. Refused: anything that lies past
/// the blob (offsets, counts, records, default values), tables that are not
/// 4-byte aligned, page, control and variable records that are not 8-byte
/// aligned, names without their NUL, a length table that does not match the
/// form sets. All-zero variable records come back as variables too.
/// @throws ReadError  With the position of the fault.
SetupDescription ReadSetupData(std::span<const uint8_t> Blob);

/// The description as the compiler's text; compiling it gives the same blob.
std::string DumpSetupData(const SetupDescription &Description);

} // namespace setupdata
