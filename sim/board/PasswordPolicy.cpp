// The board's password policy stand-in.
#include "sim/board/PasswordPolicy.h"

#include <sstream>

#include "sim/core/SimCore.h"

namespace sim {
namespace {

// The driver keeps the interface pointer for the whole boot: the record must
// outlive the install call.
PasswordPolicyRecord mRecord;
EFI_GUID mGuid = kPasswordPolicyProtocolGuid;

// A byte value in decimal: 0 and 1 are the meaningful ones, other values are
// kept so a person can see how the driver treats them.
bool ParseByte(const std::string &Text, uint8_t *Value) {
  if (Text.empty() || Text.size() > 3 ||
      Text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  unsigned long Number = std::stoul(Text);
  if (Number > 0xFF) {
    return false;
  }
  *Value = (uint8_t)Number;
  return true;
}

// Each field may be given once, so that a file never means two things.
bool ParseLine(const std::string &Text, PasswordPolicyRecord *Record, bool *SeenEnabled,
               bool *SeenForce, std::string *Why) {
  std::istringstream In(Text);
  std::string Key;
  std::string Value;
  std::string Extra;
  In >> Key >> Value >> Extra;
  uint8_t *Field = nullptr;
  bool *Seen = nullptr;
  if (Key == "enabled") {
    Field = &Record->Enabled;
    Seen = SeenEnabled;
  } else if (Key == "force") {
    Field = &Record->Force;
    Seen = SeenForce;
  } else {
    *Why = "unknown field '" + Key + "' (enabled or force)";
    return false;
  }
  if (Value.empty() || !Extra.empty()) {
    *Why = "a line needs a field and one value";
    return false;
  }
  if (!ParseByte(Value, Field)) {
    *Why = "bad value '" + Value + "' for " + Key + " (0 or 1, at most 255)";
    return false;
  }
  if (*Seen) {
    *Why = Key + " given before";
    return false;
  }
  *Seen = true;
  return true;
}

} // namespace

EFI_STATUS InstallPasswordPolicy(const PasswordPolicyRecord &Record, EFI_HANDLE *Handle) {
  mRecord = Record;
  EFI_HANDLE Local = nullptr;
  EFI_HANDLE *Target = Handle != nullptr ? Handle : &Local;
  *Target = nullptr;
  return BootServices()->InstallProtocolInterface(Target, &mGuid, EFI_NATIVE_INTERFACE, &mRecord);
}

EFI_STATUS InstallPasswordPolicyText(const std::string &Text) {
  PasswordPolicyRecord Record;
  bool SeenEnabled = false;
  bool SeenForce = false;
  ForEachSettingLine(Text, "password-policy", [&](const std::string &Line, std::string *Why) {
    // A field that a bad line names keeps the value it had before that line.
    PasswordPolicyRecord Candidate = Record;
    if (!ParseLine(Line, &Candidate, &SeenEnabled, &SeenForce, Why)) {
      return false;
    }
    Record = Candidate;
    return true;
  });
  EFI_STATUS Status = InstallPasswordPolicy(Record);
  Log("password-policy", "record enabled " + std::to_string(Record.Enabled) + " force " +
                             std::to_string(Record.Force) + ": " + StatusText(Status));
  return Status;
}

EFI_STATUS InstallPasswordPolicyFile(const std::string &File) {
  std::string Text;
  return ReadTextFile(File, &Text) ? InstallPasswordPolicyText(Text) : EFI_NOT_FOUND;
}

} // namespace sim
