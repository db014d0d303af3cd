// The board's overclocking driver stand-in: the Tool form's "O.C. Profile"
// action runs its callback, which opens the setup services' O.C. Profile
// page with a profile callback of its own. The state folder's oc-profile.txt
// sets the profile's bytes and the answer a load gets (docs/oc-profile.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/uefi/Protocol/HiiConfigAccess.h"

namespace sim {

/// The file the board looks for in its state folder.
inline constexpr const char *kOcProfileFileName = "oc-profile.txt";
/// The question id of the Tool form's "O.C. Profile" action.
inline constexpr uint16_t kOcProfileQuestionId = 9000;

/// What the profile callback hands out and answers.
struct OcProfileSettings {
  std::vector<uint8_t> Bytes; ///< what a save gets
  intptr_t LoadAnswer = 0;    ///< what a load gets: 0, -1, -2, -3 or any other
};

/// The driver's profile with the file's lines applied; a missing file keeps
/// the defaults, a bad line is logged ("oc-profile: line N: why") and left out.
void LoadOcProfileFile(const std::string &File);
/// As LoadOcProfileFile, with the description as text.
void LoadOcProfileText(const std::string &Text);
/// The profile the callback uses now.
OcProfileSettings &OcProfile();

/// The action's callback: CHANGED opens the tool through the setup services
/// and logs what LaunchOcProfilePage answered.
/// @retval EFI_SUCCESS      The action ran (whatever the tool answered).
/// @retval EFI_UNSUPPORTED  Another browser action.
EFI_STATUS OcProfileQuestion(EFI_BROWSER_ACTION Action, EFI_BROWSER_ACTION_REQUEST *ActionRequest);

} // namespace sim
