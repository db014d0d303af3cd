// The fvbuild manifest: a small text that describes one firmware volume.
//
//   # the board's volume
//   volume name 6D99A2C1-7F0B-4C3B-9E7A-2B1C0D4E5F60 size auto block 0x1000
//   file 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B driver checksum
//     section pe32 setup.efi
//     section ui "Setup"
//     section version 2 "1.0"
//     section lzma {
//       section freeform 2EBE0275-6458-4AF9-91ED-D3F4EDB100AA setup-data.bin
//       section raw font.bin
//     }
//   file 1C2D3E4F-5A6B-4C7D-8E9F-A0B1C2D3E4F5 fv-image
//     section fv {
//       volume
//       file 0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9 raw
//         data blob.bin
//     }
//
// One statement per line; "#" starts a comment; words are separated by
// blanks, and "quoted text" may hold blanks, \" and \\. Numbers are decimal
// or 0x hexadecimal with an optional K or M suffix. Paths are relative to the
// manifest's folder. The full list of statements is kManifestHelp.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "tools/fvbuild/FvBuild.h"

namespace fvbuild {

/// A manifest fault at a line (1-based).
struct ManifestError : std::runtime_error {
  ManifestError(int AtLine, const std::string &Message)
      : std::runtime_error(Message), Line(AtLine) {}
  int Line;
};

/// The statements, as --help prints them.
extern const char kManifestHelp[];

/// Parses manifest text; data files are read relative to BaseDir. Nested
/// volumes (section fv { ... }) are built while parsing.
/// @throws ManifestError  With the line of the fault.
Volume ParseManifest(const std::string &Text, const std::string &BaseDir);

/// Reads the manifest at Path, parses and builds it.
/// @throws std::runtime_error  "Path:line: message" (":0" never appears: faults without a
///                             line of their own take the volume's).
std::vector<uint8_t> BuildFromManifest(const std::string &Path);

} // namespace fvbuild
