// The board's stand-in for an OS tool that edits firmware variables: when the
// state folder holds os-tool.txt (docs/os-tool.md), the OS loader on the
// board's disk runs it once the boot reaches it: it leaves the boot services
// (ExitBootServices), as an OS does, then makes each write of the file
// through the runtime services and logs what they answered, and only then
// ends the boot as the OS loader always does.
#pragma once

#include <string>

#include "platform/uefi/Uefi.h"

namespace sim {

/// The file the board looks for in its state folder.
inline constexpr const char *kOsToolFileName = "os-tool.txt";

/// Reads a tool description and has the OS loader stand-in run it. A bad line
/// is logged ("os-tool: line N: why; line ignored") and left out.
/// @retval EFI_SUCCESS    The OS loader runs the tool.
/// @retval EFI_NOT_FOUND  No such file: the OS loader stays as it is, nothing logged.
EFI_STATUS InstallOsToolFile(const std::string &File);
/// As InstallOsToolFile, with the description as text.
EFI_STATUS InstallOsToolText(const std::string &Text);

} // namespace sim
