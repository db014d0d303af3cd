// The OS tool stand-in.
#include "sim/board/OsTool.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "sim/core/SimCore.h"

namespace sim {
namespace {

/// One write of the tool.
struct ToolStep {
  // Selects which fields below count. Name and Guid serve all three kinds.
  enum Kind { Delete, Resize, Write } What;
  std::u16string Name;
  EFI_GUID Guid;
  uint32_t Attributes = 0; // Write only
  size_t Size = 0;         // Resize only
  // Write only; a resize works on the bytes it reads back from the variable.
  std::vector<uint8_t> Data;
};

// The length test is needed because %8x and the like also accept shorter groups. Exactly 11
// conversions must succeed: a twelfth would mean that Tail caught a character left over after the
// last byte.
bool ParseGuid(const std::string &Text, EFI_GUID *Guid) {
  unsigned int D1 = 0, D2 = 0, D3 = 0, B[8] = {};
  char Tail = 0;
  if (Text.size() != 36 ||
      std::sscanf(Text.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c", &D1, &D2, &D3, &B[0],
                  &B[1], &B[2], &B[3], &B[4], &B[5], &B[6], &B[7], &Tail) != 11) {
    return false;
  }
  Guid->Data1 = D1;
  Guid->Data2 = (UINT16)D2;
  Guid->Data3 = (UINT16)D3;
  for (int I = 0; I < 8; I++) {
    Guid->Data4[I] = (UINT8)B[I];
  }
  return true;
}

// Base 0 lets the prefix choose the radix: "0x10" is 16, "16" is 16 and "010" is octal 8. "ff"
// without a prefix fails, as strtoul stops at its first letter. The character filter keeps out
// signs, which strtoul would accept and wrap, and ten characters are enough for "0xFFFFFFFF".
bool ParseNumber(const std::string &Text, unsigned long Max, unsigned long *Value) {
  if (Text.empty() || Text.size() > 10 ||
      Text.find_first_not_of("0123456789abcdefABCDEFx") != std::string::npos) {
    return false;
  }
  char *End = nullptr;
  *Value = std::strtoul(Text.c_str(), &End, 0);
  return End != nullptr && *End == 0 && *Value <= Max;
}

// Checking all the digits first means stoul cannot throw below. "0aFF" appends 0x0A and 0xFF.
// Empty data is refused, so a write step carries at least one byte.
bool ParseHex(const std::string &Text, std::vector<uint8_t> *Out) {
  if (Text.empty() || Text.size() % 2 != 0 ||
      Text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return false;
  }
  for (size_t I = 0; I < Text.size(); I += 2) {
    Out->push_back((uint8_t)std::stoul(Text.substr(I, 2), nullptr, 16));
  }
  return true;
}

bool ParseStep(const std::string &Line, ToolStep *Step, std::string *Why) {
  std::istringstream In(Line);
  std::vector<std::string> Words;
  for (std::string Word; In >> Word;) {
    Words.push_back(Word);
  }
  // Counts the action word too: delete wants 3, itself, a name and a GUID. The message therefore
  // reports one less. Words are split at white space, so a name cannot contain a blank.
  size_t Want = 0;
  if (Words.empty()) {
    *Why = "an empty line";
    return false;
  }
  if (Words[0] == "delete") {
    Step->What = ToolStep::Delete;
    Want = 3;
  } else if (Words[0] == "resize") {
    Step->What = ToolStep::Resize;
    Want = 4;
  } else if (Words[0] == "write") {
    Step->What = ToolStep::Write;
    Want = 5;
  } else {
    *Why = "unknown action '" + Words[0] + "' (delete, resize or write)";
    return false;
  }
  if (Words.size() != Want) {
    *Why = Words[0] + " takes " + std::to_string(Want - 1) + " values";
    return false;
  }
  Step->Name = Utf8ToUtf16(Words[1]);
  if (!ParseGuid(Words[2], &Step->Guid)) {
    *Why = "bad GUID '" + Words[2] + "'";
    return false;
  }
  unsigned long Number = 0;
  if (Step->What == ToolStep::Resize) {
    // The limit is inclusive: 65536 passes and 65537 does not. Zero passes as well.
    if (!ParseNumber(Words[3], 0x10000, &Number)) {
      *Why = "bad size '" + Words[3] + "' (at most 65536)";
      return false;
    }
    Step->Size = Number;
  } else if (Step->What == ToolStep::Write) {
    if (!ParseNumber(Words[3], 0xFFFFFFFFul, &Number)) {
      *Why = "bad attributes '" + Words[3] + "'";
      return false;
    }
    Step->Attributes = (uint32_t)Number;
    if (!ParseHex(Words[4], &Step->Data)) {
      *Why = "bad data '" + Words[4] + "' (hexadecimal bytes)";
      return false;
    }
  }
  return true;
}

/// The variable as the OS sees it through GetVariable; false when it cannot read it.
bool ReadAsOs(EFI_RUNTIME_SERVICES *Rt, ToolStep &Step, std::vector<uint8_t> *Data,
              uint32_t *Attributes) {
  // Asking with size 0 makes an existing variable answer EFI_BUFFER_TOO_SMALL and report the size
  // it needs. Any other answer, such as EFI_NOT_FOUND, counts as unreadable.
  UINTN Size = 0;
  UINT32 Attr = 0;
  EFI_STATUS Status =
      Rt->GetVariable(const_cast<CHAR16 *>(Step.Name.c_str()), &Step.Guid, &Attr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return false;
  }
  Data->resize(Size);
  Status = Rt->GetVariable(const_cast<CHAR16 *>(Step.Name.c_str()), &Step.Guid, &Attr, &Size,
                           Data->data());
  *Attributes = Attr;
  return !EFI_ERROR(Status);
}

/// Makes one step through the runtime services and says what it answered.
void RunStep(EFI_RUNTIME_SERVICES *Rt, ToolStep &Step) {
  std::string What = Utf16ToUtf8(Step.Name) + " {" + GuidToText(Step.Guid) + "}";
  CHAR16 *Name = const_cast<CHAR16 *>(Step.Name.c_str());
  EFI_STATUS Status = EFI_SUCCESS;
  switch (Step.What) {
  case ToolStep::Delete:
    // In UEFI, a SetVariable with no attributes and no data deletes the variable.
    Status = Rt->SetVariable(Name, &Step.Guid, 0, 0, nullptr);
    Log("os-tool", "delete " + What + ": " + StatusText(Status));
    return;
  case ToolStep::Resize: {
    // Cut short or grown with zeros, written back with the attributes it has.
    std::vector<uint8_t> Data;
    uint32_t Attributes = 0;
    if (!ReadAsOs(Rt, Step, &Data, &Attributes)) {
      Log("os-tool", "resize " + What + ": cannot read it");
      return;
    }
    // With 6 bytes stored, size 4 keeps the first four and size 8 adds two zeros. Size 0 leaves no
    // data, which SetVariable takes as a deletion.
    Data.resize(Step.Size, 0);
    // The attributes must be those just read, since UEFI refuses to rewrite an existing variable
    // with different ones.
    Status = Rt->SetVariable(Name, &Step.Guid, Attributes, Data.size(), Data.data());
    Log("os-tool",
        "resize " + What + " to " + std::to_string(Step.Size) + " bytes: " + StatusText(Status));
    return;
  }
  case ToolStep::Write:
    Status = Rt->SetVariable(Name, &Step.Guid, Step.Attributes, Step.Data.size(), Step.Data.data());
    Log("os-tool",
        "write " + What + " " + std::to_string(Step.Data.size()) + " bytes: " + StatusText(Status));
    return;
  }
}

/// Leaves the boot services as an OS loader does: with the key of a fresh memory map.
EFI_STATUS LeaveBootServices(EFI_HANDLE Image, EFI_BOOT_SERVICES *Bs) {
  UINTN Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  // This call only learns the map's size and the descriptor size; its status is not needed, as a
  // zero-sized buffer is expected to be too small.
  Bs->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version);
  // Four spare descriptors leave room should the map grow between the two calls.
  std::vector<uint8_t> Map(Size + 4 * DescriptorSize);
  Size = Map.size();
  EFI_STATUS Status = Bs->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.data()),
                                       &Key, &DescriptorSize, &Version);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The key is valid only for the current memory map, so no boot service that changes the map may
  // be called between the second GetMemoryMap and this.
  return Bs->ExitBootServices(Image, Key);
}

} // namespace

EFI_STATUS InstallOsToolText(const std::string &Text) {
  std::vector<ToolStep> Steps;
  ForEachSettingLine(Text, "os-tool", [&](const std::string &Line, std::string *Why) {
    // A fresh step for each line keeps values of one line from leaking into the next.
    ToolStep Step{};
    if (!ParseStep(Line, &Step, Why)) {
      return false;
    }
    Steps.push_back(Step);
    return true;
  });
  // Must be fetched before RegisterImage takes over the same name, or the new image would end up
  // calling itself. A second install wraps the first: its own steps run, then those of the earlier
  // one.
  ImageEntry Loader = RegisteredImage("os-loader");
  Log("os-tool", std::to_string(Steps.size()) + " writes for the OS to make");
  // The steps are captured by copy because the local vector is gone by the time the loader runs.
  // The lambda is mutable since RunStep takes a step it may change.
  RegisterImage("os-loader", [Steps, Loader](EFI_HANDLE Image, EFI_SYSTEM_TABLE *St) mutable {
    EFI_STATUS Status = LeaveBootServices(Image, St->BootServices);
    // The status is only logged; the steps run whatever it is.
    Log("os-tool", "ExitBootServices: " + StatusText(Status));
    for (ToolStep &Step : Steps) {
      RunStep(St->RuntimeServices, Step);
    }
    // With no loader registered before, the image just ends with success.
    return Loader ? Loader(Image, St) : EFI_SUCCESS;
  });
  return EFI_SUCCESS;
}

EFI_STATUS InstallOsToolFile(const std::string &File) {
  std::string Text;
  return ReadTextFile(File, &Text) ? InstallOsToolText(Text) : EFI_NOT_FOUND;
}

} // namespace sim
