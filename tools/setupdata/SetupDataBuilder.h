// Building setup data: the description of the built-in pages, controls,
// variables and GUIDs -> the blob that engine/setupdata/SetupDataLayout.h defines.
//
// The description is plain data (SetupDescription); the text compiler fills
// it from a file, and tests fill it in code through SetupDataBuilder:
//
//   setupdata::SetupDataBuilder B(kEngineFormSet);
//   B.Screen(0x10, 0x11);
//   B.AddFormSet(kEngineFormSet);
//   B.AddVariable(VARIDX_TIMEOUT, u"Timeout", gEfiGlobalVariableGuid, 2).Flags =
//       VARIABLE_FLAG_EFI_VARIABLE;
//   B.AddPage(0, 1, 0x20);
//   B.AddControl(1).VariableIndex = VARIDX_TIMEOUT;
//   std::vector<uint8_t> Blob = B.Build();
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/setupdata/SetupDataLayout.h"

namespace setupdata {

/// A description that cannot be built; Line is the description line of the
/// statement at fault (0 when the description was made in code).
struct BuildError : std::runtime_error {
  BuildError(int AtLine, const std::string &Message) : std::runtime_error(Message), Line(AtLine) {}
  int Line;
};

struct Variable {
  uint32_t Index = 0; // position in the variable table; gaps become zeroed records
  std::u16string Name;
  EFI_GUID Guid{};
  uint32_t Attributes = 7;
  uint32_t VarStoreId = 0;
  uint32_t Flags = 0;
  uint16_t NameStringId = 0;
  uint64_t HiiHandle = 0;
  uint16_t Size = 0;
  int Line = 0;
};

struct DefaultEntry {
  uint16_t Id = 0;
  std::vector<uint8_t> Value; // ValueSize bytes
};

struct Control {
  uint64_t HiiHandle = 0;
  uint32_t VariableIndex = 0;
  uint16_t QuestionId = 0;
  uint16_t DevicePathStringId = 0;
  uint16_t TargetQuestionId = 0;
  uint16_t ControlType = 0;
  uint16_t TargetPageIndex = CONTROL_TARGET_NONE;
  uint32_t Flags = 0;
  uint16_t HelpStringId = 0;
  uint16_t ScopeOpcodeBase = 0;
  uint64_t Opcode = 0;    // offset of the opcode in its forms package
  uint64_t Condition = 0; // offset of the condition scope in its forms package
  uint16_t PromptStringId = 0;
  uint16_t ValueSize = 0;          // also the default size
  std::vector<uint8_t> MfgDefault; // ValueSize bytes, or empty for zeros
  std::vector<uint8_t> StdDefault; // ValueSize bytes, or empty for zeros
  std::vector<DefaultEntry> Defaults;
  int Line = 0;
};

struct Page {
  uint64_t HiiHandle = 0;
  uint16_t FormSetIndex = 0;
  uint16_t FormId = 0;
  uint16_t TitleStringId = 0;
  uint16_t ParentPageIndex = 0;
  uint32_t Flags = 0;
  std::vector<Control> Controls; // the page index is the page's position
  int Line = 0;
};

struct GuidRecord {
  EFI_GUID Guid{};
  std::u16string Text;
  uint8_t Flags = 0;
  uint32_t Kind = 0;
  int Line = 0;
};

struct FormSet {
  EFI_GUID Guid{};
  uint16_t Class = 0;
  uint16_t SubClass = 0;
  uint32_t PackageLength = 0; // every form set but the first has one
  int Line = 0;
};

struct SetupDescription {
  EFI_GUID FormSetGuid{}; // the engine's top-level form set
  uint32_t DataVersion = 0;
  uint16_t TitleStringId = 0;
  uint16_t VersionStringId = 0;
  std::vector<Page> Pages;
  std::vector<Variable> Variables; // any order; sorted by index when built
  std::vector<GuidRecord> Guids;
  std::vector<FormSet> FormSets;
};

/// Checks the description and lays out the blob. Pages without controls
/// still get room for two offsets, and every page head is followed by four
/// spare zero bytes: the engine's loader copies 40 + 4 x (count - 1) bytes
/// of a page. A blob without controls gets one zeroed control record,
/// because the loader copies the first control for pages without controls.
/// @throws BuildError  Duplicate or out-of-range variable indexes, references
///                     to pages, form sets or variables that do not exist,
///                     defaults that do not fit their size, names too long.
std::vector<uint8_t> BuildSetupData(const SetupDescription &Description);

/// Fluent construction of a description in code. References returned by the
/// Add functions stay valid until the next Add of the same kind.
class SetupDataBuilder {
public:
  explicit SetupDataBuilder(const EFI_GUID &EngineFormSet, uint32_t DataVersion = 1);

  SetupDataBuilder &Screen(uint16_t TitleStringId, uint16_t VersionStringId);
  FormSet &AddFormSet(const EFI_GUID &Guid, uint16_t Class = 0, uint16_t SubClass = 0,
                      uint32_t PackageLength = 0);
  Variable &AddVariable(uint32_t Index, const std::u16string &Name, const EFI_GUID &Guid,
                        uint16_t Size);
  GuidRecord &AddGuid(const EFI_GUID &Guid, uint32_t Kind = 0, uint8_t Flags = 0);
  Page &AddPage(uint16_t FormSetIndex, uint16_t FormId, uint16_t TitleStringId);
  /// A control on the last page added (a page 0 is added when there is none).
  Control &AddControl(uint16_t ControlType);

  std::vector<uint8_t> Build() const { return BuildSetupData(Description); }

  SetupDescription Description;
};

/// Little-endian bytes of Value, Size bytes long.
std::vector<uint8_t> LittleEndian(uint64_t Value, size_t Size);

} // namespace setupdata
