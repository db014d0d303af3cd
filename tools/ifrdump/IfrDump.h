/** @file
  ifrdump: prints the forms, questions, stores, defaults and expressions of
  an HII package list or of a single forms package, one opcode per line,
  indented by scope. Every length and count is checked against the bytes
  that hold it before it is used.
**/
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ifrdump {

/**
  Dumps a package list or a forms package (told apart by their headers).
  A forms package the listing accepts must also pass the engine's own check
  (engine/ifr/IfrCheck.h), so that what ifrdump accepts is what the engine parses.

  @param Data  The file's bytes.
  @param Out   Receives the listing (also what was listed before an error).
  @param Error Receives "offset 0x...: message" for malformed input.

  @return true when the whole input was well formed.
**/
bool DumpHii(const std::vector<uint8_t> &Data, std::string *Out, std::string *Error);

/**
  The counts the engine's check gives for every forms package of the input,
  as one line "forms=N questions=M varstores=K". Questions are the opcodes
  with a question header.

  @return false, with the error as DumpHii gives it, for malformed input or a
          forms package the engine refuses.
**/
bool SummarizeHii(const std::vector<uint8_t> &Data, std::string *Out, std::string *Error);

/// Dumps the opcodes of a forms package body; Base is the file offset of
/// Ifr[0] and is what error offsets and listing offsets are relative to.
bool DumpIfr(const uint8_t *Ifr, size_t Size, size_t Base, std::string *Out, std::string *Error);

} // namespace ifrdump
