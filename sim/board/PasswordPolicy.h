// The board's stand-in for another platform driver's password policy: a
// record published as ORN_PASSWORD_POLICY_PROTOCOL that the setup driver
// reads to decide whether the user password is asked before the boot. The
// board installs it from a file of its state folder (docs/password-policy.md).
#pragma once

#include <cstdint>
#include <string>

#include "platform/uefi/Uefi.h"

namespace sim {

/// The protocol's GUID; its interface is the policy record itself.
inline constexpr EFI_GUID kPasswordPolicyProtocolGuid = {
    0x0302CB4F, 0xAF05, 0x4A16, {0x99, 0xA9, 0x31, 0xAD, 0xCF, 0x87, 0x08, 0x90}};

/// The record the stand-in publishes. The setup driver reads two bytes of it;
/// the rest is the policy driver's own and stays zero here.
struct PasswordPolicyRecord {
  uint8_t Enabled = 0; ///< byte 0: 0 leaves the prompt to run
  uint8_t Reserved[68] = {};
  uint8_t Force = 0; ///< byte 69: 1 asks for the prompt whatever byte 0 says
  uint8_t Spare[2] = {};
};
static_assert(sizeof(PasswordPolicyRecord) == 72);

/// The file the board looks for in its state folder.
inline constexpr const char *kPasswordPolicyFileName = "password-policy.txt";

/// Installs the protocol on a new handle of the current core with a copy of
/// Record, which lives until the next install.
/// @return InstallProtocolInterface's status.
EFI_STATUS InstallPasswordPolicy(const PasswordPolicyRecord &Record, EFI_HANDLE *Handle = nullptr);

/// Reads a policy description (docs/password-policy.md) and installs the
/// record it gives; fields the text does not name are zero. A bad line is
/// logged ("password-policy: line N: why; line ignored") and left out.
/// @retval EFI_NOT_FOUND  No such file: nothing is installed and nothing logged.
/// @return InstallPasswordPolicy's status.
EFI_STATUS InstallPasswordPolicyFile(const std::string &File);
/// As InstallPasswordPolicyFile, with the description as text.
EFI_STATUS InstallPasswordPolicyText(const std::string &Text);

} // namespace sim
