// The board's on-screen keyboard driver stand-in (OSK_WINDOW_PROTOCOL): a
// keyboard window whose place and size a test scripts (sizes the front end
// must refuse too), with a picture drawn for its size, and a record of every
// call the front end makes. While shown with a graphics output it draws its
// keys through that output's Blt (layouts 0, 1 and 3); on the board it also
// reads the pointer it was given and types the key under a click into the
// board's keyboard.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/uefi/Protocol/OskWindow.h"

namespace sim {

/// The keyboard's window and what it was asked.
struct OskWindowState {
  int32_t Row = 500;    ///< the window's top, in screen pixels
  int32_t Column = 300; ///< the window's left
  int32_t Width = 400;  ///< as GetSize reports it, whatever it is
  int32_t Height = 150;
  uint32_t Layout = 0;
  EFI_STATUS PixelStatus = EFI_SUCCESS;           ///< what GetPixels answers
  std::vector<std::pair<int32_t, int32_t>> Moves; ///< (row, column) of each Move
  std::vector<uint32_t> Layouts;                  ///< of each SetLayout
  size_t Starts = 0;
  size_t Shows = 0;
  size_t Hides = 0;
  size_t PixelReads = 0;
  size_t Releases = 0;
  POINTER_DEVICE_PROTOCOL *Pointer = nullptr;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
};

/// The file that turns the board's keyboard on (docs/osk-window.md).
inline constexpr const char *kOskWindowFileName = "osk-window.txt";

/// Installs the keyboard on a new handle with a fresh state.
/// @return InstallProtocolInterface's status.
EFI_STATUS InstallOskWindow();
/// The keyboard's state, for a test to script and to read.
OskWindowState &OskWindow();
/// The installed protocol; NULL before InstallOskWindow.
OSK_WINDOW_PROTOCOL *OskWindowProtocol();
/// The picture's pixel at (X, Y) of a window Width wide: key caps on a dark board.
uint32_t OskPicturePixel(int32_t X, int32_t Y, int32_t Width);

/// The key under (X, Y) of the window in Layout (0 when none): layout 1 has
/// four rows of three number keys, layout 3 four rows of ten keys, layout 0 none.
char16_t OskKeyAt(uint32_t Layout, int32_t X, int32_t Y, int32_t Width, int32_t Height);
/// The pixel at (X, Y) of Layout's picture: the keys of OskKeyAt on a dark board.
uint32_t OskLayoutPixel(uint32_t Layout, int32_t X, int32_t Y, int32_t Width, int32_t Height);

/// The board's keyboard: when File exists it installs the keyboard (lines
/// "position ROW COLUMN" and "size WIDTH HEIGHT" set its window) and a 10 ms
/// timer that types the key under each left press of its pointer.
/// @retval EFI_SUCCESS    Installed.
/// @retval EFI_NOT_FOUND  No such file: no keyboard, nothing logged.
/// @return The installation's or the timer's failure.
EFI_STATUS InstallOskWindowFile(const std::string &File);

} // namespace sim
