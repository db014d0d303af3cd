// A platform driver of the board that uses the setup driver's POST services:
// it finds the post-manager protocol, waits until the POST handshake opens
// its wait, and then plays a file of requests (POST messages and each of the
// post-manager's dialogs), logging every result as "post-client: ...".
// It reaches the setup driver through the protocol only. docs/post-client.md
// describes the request file.
#pragma once

#include <string>
#include <vector>

#include "platform/uefi/Uefi.h"

namespace sim {

/// Reads RequestFile and arms the client on the current core: a notification
/// for the post-manager protocol's arrival and one for the handshake's
/// before-timeout milestone, at which the requests run, once per boot.
/// @retval EFI_SUCCESS            Armed.
/// @retval EFI_NOT_FOUND          No such file: nothing is armed and nothing logged.
/// @retval EFI_INVALID_PARAMETER  A malformed line (logged with its number); nothing is armed.
/// @return The failure of creating or registering the notifications.
EFI_STATUS InstallPostClient(const std::string &RequestFile);

/// As InstallPostClient, with the requests given as text (tests).
EFI_STATUS InstallPostClientText(const std::string &Requests);

/// The file name the board looks for in its state folder.
inline constexpr const char *kPostClientFileName = "post-client.txt";

} // namespace sim
