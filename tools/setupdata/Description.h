// The setup-data description: a small text of the built-in pages, controls,
// variables and GUIDs that setupdata compiles into the blob.
//
//   # the default board
//   setup-data 7B59104A-C00D-4158-87FF-F04D6396A915 version 1
//   screen title 0x0002 version 0x0003
//   formset 7B59104A-C00D-4158-87FF-F04D6396A915 class 1
//   formset 941BC855-BF7E-4FCB-882F-7AEAD15C9D47 length 0x3A0
//   guid 8BE4DF61-93CA-11D2-AA0D-00E098032B8C kind 1 flags 1
//   variable 2 "Timeout" 8BE4DF61-93CA-11D2-AA0D-00E098032B8C size 2 flags efi-variable
//   page 0 1 title 0x0010               # page 0: the main page
//     control 1 prompt 0x0011 target-page 1
//   page 1 0x2711 title 0x0012 parent 0
//     control 7 variable 2 question 0x1001 size 2 mfg 3 std 3 default 0 3
//
// One statement per line; "#" starts a comment; words are separated by
// blanks, "quoted text" may hold blanks, \" and \\. Numbers are decimal or
// 0x hexadecimal. setup-data comes first; pages take the indexes 0, 1, 2 ...
// in order and a control belongs to the page above it. kDescriptionHelp
// lists every statement and option.
#pragma once

#include <string>
#include <vector>

#include "tools/setupdata/SetupDataBuilder.h"

namespace setupdata {

/// The statements, as --help prints them.
extern const char kDescriptionHelp[];

/// Parses description text.
/// @throws BuildError  With the line (1-based) of the fault.
SetupDescription ParseDescription(const std::string &Text);

/// Reads, parses and builds the description at Path.
/// @throws std::runtime_error  "Path:line: message".
std::vector<uint8_t> CompileDescriptionFile(const std::string &Path);

} // namespace setupdata
