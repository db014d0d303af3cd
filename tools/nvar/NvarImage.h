// Building NVRAM store images: chains of NVAR records, the format of the
// firmware's default stores ("StdDefaults", "MfgDefaults") that the engine's
// reader (engine/vars/Nvar.h) walks.
//
// Tests build images in code; the nvar program builds them from a small text
// description (ParseDescription below):
//
//   nvar::NvarImageBuilder B;
//   size_t Timeout = B.AddVariable(u"Timeout", kGlobalGuid, {3, 0});
//   B.AddUpdate(Timeout, {5, 0});              // a later data-only record
//   B.AddVariable(u"Setup", kSetupGuid, Bytes, {.AsciiName = true, .GuidInSlot = true});
//   std::vector<uint8_t> Image = B.Build();
//
// Records are laid out from offset 0 in the order they were added; the GUID
// slots sit at the end of the image (slot i 16 x (i + 1) bytes before it) and
// the space between is erased (0xFF).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/uefi/UefiBaseType.h"

namespace nvar {

/// A description or image that cannot be built; Line is the description line
/// at fault (0 when the image was made in code).
struct BuildError : std::runtime_error {
  BuildError(int AtLine, const std::string &Message) : std::runtime_error(Message), Line(AtLine) {}
  int Line;
};

/// How one record is written.
struct RecordOptions {
  bool AsciiName = false;  ///< variable start: the name in ASCII (else CHAR16)
  bool GuidInSlot = false; ///< variable start: a GUID slot index instead of the inline GUID
  bool Checksum = false;   ///< an extended header with a checksum
  bool MarkedValid = true; ///< the valid flag (0x80)
};

class NvarImageBuilder {
public:
  /// Starts a variable with its first record. @return the variable's handle.
  size_t AddVariable(const std::u16string &Name, const EFI_GUID &Guid, std::vector<uint8_t> Data,
                     const RecordOptions &Options = {});
  /// Appends a data-only record to a variable's chain (its new value).
  void AddUpdate(size_t Variable, std::vector<uint8_t> Data, const RecordOptions &Options = {});
  /// Raw bytes where the next record would go (damaged records in tests).
  void AddRaw(std::vector<uint8_t> Bytes);
  /// The image's total size; 0 (the default) makes it as small as fits,
  /// with 16 erased bytes after the records.
  void SetImageSize(size_t Size) { ImageSize = Size; }

  /// TRUE once a variable was added.
  bool HasVariables() const { return !Variables.empty(); }

  /// The handle of the last variable added with this name and GUID.
  /// @throws BuildError  When there is none.
  size_t FindVariable(const std::u16string &Name, const EFI_GUID &Guid) const;

  /// Lays the image out.
  /// @param RecordOffsets  When given: the offset of every record and raw block, in order.
  /// @throws BuildError  A record above 0xFFFE bytes, a chain link above 0xFFFFFE,
  ///                     more than 256 GUID slots, or an image size that is too small.
  std::vector<uint8_t> Build(std::vector<size_t> *RecordOffsets = nullptr) const;

private:
  struct Variable {
    std::u16string Name;
    EFI_GUID Guid{};
  };
  struct Item {
    size_t Variable = 0; // into Variables; unused for raw blocks
    bool Start = false;  // the variable's first record
    bool Raw = false;
    RecordOptions Options;
    std::vector<uint8_t> Bytes; // data, or the raw block
  };
  std::vector<Variable> Variables;
  std::vector<Item> Items;
  size_t ImageSize = 0;
};

/// The statements, as --help prints them.
extern const char kDescriptionHelp[];

/// Parses description text into a builder.
/// @throws BuildError  With the line (1-based) of the fault; a text without any
///                     variable (empty, only comments or only "store size") is refused.
NvarImageBuilder ParseDescription(const std::string &Text);

/// Reads, parses and builds the description at Path.
/// @throws std::runtime_error  "Path:line: message".
std::vector<uint8_t> CompileDescriptionFile(const std::string &Path);

} // namespace nvar
