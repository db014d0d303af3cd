// orn-board: boots the simulated board with the driver, as a machine would.
#pragma once

#include <cstdint>
#include <string>

#include "sim/core/SimCore.h"

namespace sim {

struct RunnerOptions {
  std::string BoardDir;           // empty: the built-in default board
  std::string StateDir;           // variable store and disks kept between runs; empty: memory only
  std::string LogPath;            // every log line, "category: text"
  bool Headless = true;           // false: a window (SDL2) on the real clock
  std::string KeysPath;           // key and pointer script (docs/key-scripts.md); empty: none
  std::string ScreenshotPath;     // PNG of the frame buffer written at the end of each boot
  std::string PostScreenshotPath; // PNG of the POST screen, when the boot wait ends
  bool TextMirror = false;        // draw the text screen on the terminal with ANSI colours
  bool Echo = true;               // print the log on standard output as it happens
  uint64_t Until100ns = 0;        // virtual-time limit of one boot; 0: none
  int MaxBoots = 8;               // resets followed before giving up
  uint32_t FirstBootMode = 0;     // the first boot's boot mode (0x12: flash update)
  std::string CapsulePath;        // a capsule handed over to the first boot; empty: none
  /// Extra volumes: a kind (usb, usb-bridge, sata, cdrom) and its host folder.
  std::vector<std::pair<std::string, std::string>> Volumes;
  bool NoStick = false;    // the board's USB stick is left out
  bool NoEfiShell = false; // the board variant without the EFI shell in its volume
  /// Linux interfaces that become the board's network devices, one each
  /// (frames only inside a network namespace a test made, see SimNet.h).
  std::vector<std::string> NetInterfaces;
  /// Headless runs only: each boot in a child process, so that the driver
  /// starts every boot from its first state, as after a real reset (orn-board
  /// sets it; in-process callers that look at the driver after a boot do not).
  bool BootInChildProcess = false;
};

struct RunOutcome {
  BootEnded::Kind Kind = BootEnded::Halted;
  std::string Detail;
  int Boots = 0;
  bool SetupFailed = false; // the board could not be built (bad options, corrupt store)
  std::string Error;
};

/// Boots the board until a boot ends other than by a reset (or MaxBoots boots
/// ended in resets). Each reset starts a fresh boot with the variables kept.
RunOutcome RunBoard(const RunnerOptions &Options);

/// Process exit code for an outcome: 0 booted, 2 reset, 3 halted, 4 time limit,
/// 1 the board could not be set up.
int ExitCodeFor(const RunOutcome &Outcome);

/// Checks that Dir is a board folder: it holds a board.txt whose lines are
/// `base default` (required: the board it describes) and `name TEXT`, with
/// blank and '#' lines passed over.
/// @return true when it is one; else false with the reason in *Error.
bool CheckBoardFolder(const std::string &Dir, std::string *Error);

} // namespace sim

namespace sim {

/// One EFI_LOAD_OPTION, as a Boot#### variable holds it.
struct LoadOption {
  uint32_t Attributes = 0;
  std::u16string Description;
  std::vector<uint8_t> FilePath; // the first device path of the list, end node included
  std::vector<uint8_t> OptionalData;
};

/// Reads a load option with every length checked against the data.
/// @return false when the record is malformed (short, no terminated
///         description, a path list that runs past the data or has no end node).
bool ParseLoadOption(const std::vector<uint8_t> &Data, LoadOption *Option);

} // namespace sim
