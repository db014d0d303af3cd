// The hosted consoles: text output over a cell grid, keyboard input with the
// firmware key-code protocol, console control, the pointer protocols, and the
// Graphics Output device the text is also drawn into.
//
// InstallConsoles() puts them on the current core (after CoreInit) and into
// the system table; ShutdownConsoles() takes them away again and must run
// before CoreShutdown(). Everything the consoles create for themselves (wait
// events, the script timer) is made with CreateCoreEvent, so a test's open
// event count does not see it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/uefi/Uefi.h"
#include "platform/uefi/Protocol/KeyCode.h"
#include "sim/gop/Gop.h"

namespace sim {

// ---- set-up ---------------------------------------------------------------------

struct TextModeSize {
  uint32_t Columns = 80;
  uint32_t Rows = 25;
  bool Valid = true; // false: QueryMode and SetMode refuse the mode (UEFI's optional mode 1)
};

/// 80 x 25, 80 x 50, 100 x 31, 128 x 40.
std::vector<TextModeSize> DefaultTextModes();

struct ConsoleOptions {
  std::vector<TextModeSize> TextModes = DefaultTextModes();
  uint32_t TextStartMode = 0;
  /// Every QueryMode of the text output fails with EFI_DEVICE_ERROR.
  bool FailTextQueryMode = false;
  /// A Graphics Output device, with the text screen drawn into its frame buffer.
  bool Graphics = true;
  GopOptions Gop;
  /// The firmware key-code protocol on the console handle; false: only
  /// Simple Text Input and Input Ex are there (a keyboard driver without it).
  bool KeyCodeProtocol = true;
  /// The firmware pointer protocol with Simple Pointer and Absolute Pointer.
  bool Pointer = true;
  /// Virtual time that one pass of a polling loop takes (the pointer
  /// protocol's per-pass call), in 100 ns units; 0: none. A headless board
  /// gives the graphical setup's loop time, as a real one would spend, so
  /// that its time limit comes while setup holds the screen.
  uint64_t PollPassTime = 0;
  /// Draw the text screen on a terminal with ANSI colours.
  bool TextMirror = false;
  FILE *MirrorOut = nullptr; // nullptr: standard output
};

/// Installs the consoles on a new console handle (ConIn, ConInEx, the key-code
/// protocol, ConOut, console control), the Graphics Output device on a handle
/// with its device path and EDID, and the pointer on a third handle; fills the
/// system table's console members. An input script loaded with
/// LoadInputScript() starts (or goes on) playing.
/// @retval EFI_SUCCESS           Installed.
/// @retval EFI_ALREADY_STARTED   The consoles are installed already.
/// @retval EFI_INVALID_PARAMETER No text mode, or a start mode out of range.
/// @return Any error of the protocol database.
EFI_STATUS InstallConsoles(const ConsoleOptions &Options = ConsoleOptions());
/// Uninstalls everything InstallConsoles made and clears the system table's
/// console members. Nothing when not installed.
void ShutdownConsoles();
bool ConsolesInstalled();

EFI_HANDLE ConsoleHandle();
EFI_HANDLE PointerHandle();

/// Host work that must happen now and then (the window's events, due script
/// steps, the terminal mirror). Called from the core's poll hook and from the
/// consoles' own read operations; calls nested in one another do nothing.
void ConsolePoll();

// ---- text output ------------------------------------------------------------------

struct TextCell {
  CHAR16 Char = u' ';
  uint8_t Attribute = 0x07;
  bool Wide = false;         // the first cell of a two-cell glyph
  bool Continuation = false; // the second cell of a two-cell glyph
};

uint32_t TextColumns();
uint32_t TextRows();
/// The cell at (Column, Row); a blank cell outside the screen.
TextCell TextCellAt(uint32_t Column, uint32_t Row);
/// One row as UTF-8, continuation cells left out, trailing spaces kept.
std::string TextRowString(uint32_t Row);
/// Every row, trailing spaces cut, joined by line feeds.
std::string TextScreenString();
/// True when Text appears on some row.
bool TextScreenContains(const std::string &Text);
const SIMPLE_TEXT_OUTPUT_MODE &TextMode();

/// Every call made on ConOut since install or the last ClearTextLog(), one
/// line each: `OutputString("abc")`, `SetAttribute(0x1F)`,
/// `SetCursorPosition(3,4)`, `ClearScreen()`, `EnableCursor(0)`,
/// `SetMode(2)`, `QueryMode(1)`, `Reset(0)`, `TestString("x")`; a call that
/// failed ends with ` -> ` and the status name.
const std::vector<std::string> &TextLog();
void ClearTextLog();

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *TextOutProtocol();

/// Console control mode (text or graphics screen).
bool ConsoleInGraphicsMode();
/// Console control's LockStdIn holds the input: keys wait, unread, in the buffer.
bool ConsoleInputLocked();
/// The pass phrase of the lock in force; empty when unlocked.
std::u16string ConsoleLockPhrase();

// ---- keyboard -----------------------------------------------------------------------

/// Builds a key record from a name: "F2", "Enter", "Shift+Tab", "Ctrl+Alt+Del",
/// "a", "A", "Shift" (a modifier alone: a state-only record), "CapsLock".
/// Names and modifiers are case-insensitive; a single character stands for
/// itself ("A" is typed with Shift, as a person would).
/// @return false with Error set for an unknown name or modifier.
bool ParseKeyName(const std::string &Name, KEY_RECORD *Key, std::string *Error);
/// The record a person typing C on a US keyboard produces.
KEY_RECORD KeyForChar(CHAR16 C);
/// Puts a record straight into the keyboard buffer (as the window does);
/// registered key notifications run. false when the buffer is full (32).
bool PushKey(const KEY_RECORD &Key);
/// Puts a record into the keyboard buffer exactly as given, without the
/// keyboard's toggle state stamped in (a record whose toggle state is only
/// the exposed bit 0x40, as some keyboard drivers send). No notification
/// runs. false when the buffer is full or the keyboard is not installed.
bool PushRawKey(const KEY_RECORD &Key);
/// Types a key as a person does: it reaches the keyboard once every key typed
/// before it was read and a read found the keyboard empty, as script keys do,
/// so a reader that throws away keys typed ahead still gets each one. false
/// when the console input is not installed.
bool TypeKey(const KEY_RECORD &Key);
/// Records in the keyboard buffer plus script keys not yet released.
size_t PendingKeys();

// ---- pointer -----------------------------------------------------------------------

enum PointerButtonId : uint32_t { PointerLeft = 1, PointerRight = 2, PointerMiddle = 4 };

/// Moves the pointer device to (X, Y) in frame-buffer pixels.
void PointerMoveTo(int32_t X, int32_t Y);
void PointerButton(uint32_t Button, bool Down);
/// Positive: steps up (away from the user); negative: down.
void PointerWheel(int32_t Steps);
/// State changes queued and not yet taken by a pointer read.
size_t PendingPointerReports();

// ---- input scripts -------------------------------------------------------------------

/// Parses a key and pointer script (docs/key-scripts.md) and makes it the one
/// that plays; it goes on playing across boots until it ends.
/// @return false with Error = "line N: ..." for a malformed line; the
///         script that was playing (if any) is kept unchanged then.
bool LoadInputScript(const std::string &Text, std::string *Error);
bool LoadInputScriptFile(const std::string &Path, std::string *Error);
void ClearInputScript();
/// True when a script was loaded and all its steps have run; between boots
/// (no consoles installed) only when no key of it is left for the next boot.
bool InputScriptFinished();
/// Screenshots the script wrote, in order.
const std::vector<std::string> &InputScriptScreenshots();

// A boot that runs in a process of its own (the runner's headless boots)
// hands the script on to the process of the next boot, so that the script
// goes on there as it does across boots in one process: the boot's process
// calls HandOnInputScript() before the boot and, once its consoles are gone,
// sends InputScriptPosition() to the next process, which loaded the same
// script and calls SetInputScriptPosition() before its boot.

/// From now on, when the consoles go, the keys the script still holds back
/// leave the keyboard and stay with the script's position instead (this
/// process plays no further boot). ClearInputScript() ends it.
void HandOnInputScript();
/// Where the script stands, as one line of text: the next step, how many keys
/// of the step before it are still held back, what is left of a wait. Empty
/// when no script is loaded.
std::string InputScriptPosition();
/// Makes the loaded script go on from a position InputScriptPosition() gave
/// for the same script: the held-back keys wait for the next keyboard.
/// @return false with Error set (nothing changed) when no script is loaded
///         or the position is malformed or does not fit the script.
bool SetInputScriptPosition(const std::string &Position, std::string *Error);

} // namespace sim
