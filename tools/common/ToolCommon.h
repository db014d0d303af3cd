// What every build tool needs: GUIDs in their text form, whole input files,
// and outputs that are written whole or not at all.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/uefi/UefiBaseType.h"

namespace tools {

/// Reads "8C8CE578-8A3D-4F1C-9935-896185C32DD3" (either letter case).
/// @return false for anything else (length, dashes, a non-hex digit).
bool ParseGuidText(const std::string &Text, EFI_GUID *Guid);

/// Reads the whole of Path into *Text (bytes as they are).
/// @return false when it cannot be opened or read.
bool ReadFileText(const std::string &Path, std::string *Text);

/// Writes Bytes beside Path, flushes them to the disk and renames the file
/// over Path, so Path holds either its old content or all of the new.
/// Throws std::runtime_error naming Path and the reason when it cannot.
void WriteFileAtomically(const std::string &Path, const std::vector<uint8_t> &Bytes);

/// The main of a tool run as "NAME INPUT -o OUTPUT": Build turns the input
/// file into the output's bytes (throwing a std::exception whose message is
/// the error), and the output is written with WriteFileAtomically.
/// Usage and then InputHelp go to stdout for --help / -h (status 0) and to
/// stderr for a bad command line (status 2); an error from Build or the
/// write is printed and gives status 1.
int RunInputToOutput(int Argc, char **Argv, const char *Name, const char *Usage,
                     const char *InputHelp,
                     const std::function<std::vector<uint8_t>(const std::string &)> &Build);

} // namespace tools
