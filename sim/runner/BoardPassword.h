// Setting the board's setup passwords from the command line, as a flash tool
// that writes the engine settings variable would: the password is stored as
// the driver stores it, a salted PBKDF2 hash, never as text.
#pragma once

#include <string>

namespace sim {

/// Whose password: the user's, or the administrator's (the setup password).
enum class BoardPasswordKind { User, Admin };

/// Writes Text as the stored password of Kind into the engine settings
/// variable (ORNHLXSetup) of the variable store in StateDir; an empty Text
/// clears it. Text is 1 to 20 printable ASCII characters (the prompt's
/// length), compared without regard to case as the driver does.
/// @return false with the reason in *Error: no store or no engine settings
///         in it yet (boot the board once first), a text that is too long
///         or holds other characters, a store that cannot be written.
bool SetBoardPassword(const std::string &StateDir, BoardPasswordKind Kind, const std::string &Text,
                      std::string *Error);

} // namespace sim
