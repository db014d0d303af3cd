// The hosted Graphics Output device: an in-memory frame buffer with several
// modes, Blt, a device path and an EDID; PNG screenshots; the window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/uefi/Uefi.h"
#include "platform/uefi/Protocol/GraphicsOutput.h"

namespace sim {

struct GopModeSize {
  uint32_t Width = 0;
  uint32_t Height = 0;
};

/// 800 x 600, 1024 x 768, 1280 x 1024, 1920 x 1080, 3840 x 2160.
std::vector<GopModeSize> DefaultGopModes();

struct GopOptions {
  std::vector<GopModeSize> Modes = DefaultGopModes();
  uint32_t StartMode = 1;
  /// The display's native size, reported as the EDID's preferred timing;
  /// {0, 0}: the handle carries no EDID protocols.
  GopModeSize Native = {1920, 1080};
};

/// Installs the device on a new handle (device path, Graphics Output, EDID
/// Discovered and Active) in its start mode with a black screen.
/// @retval EFI_INVALID_PARAMETER No mode, a zero-sized mode or a start mode out of range.
/// @retval EFI_ALREADY_STARTED   Installed already.
EFI_STATUS InstallGraphicsOutput(const GopOptions &Options);
void ShutdownGraphicsOutput();
bool GraphicsOutputInstalled();
EFI_HANDLE GopHandle();
EFI_GRAPHICS_OUTPUT_PROTOCOL *GopProtocol();

uint32_t FrameWidth();
uint32_t FrameHeight();
/// Pixels of the current mode as 0x00RRGGBB words (blue in the lowest byte,
/// as EFI_GRAPHICS_OUTPUT_BLT_PIXEL lays them out), row after row.
uint32_t *FramePixels();
/// 0x00RRGGBB at (X, Y); 0 outside the frame.
uint32_t FramePixel(uint32_t X, uint32_t Y);
/// Grows whenever the frame buffer may have changed (Blt, SetMode, text drawn).
uint64_t FrameGeneration();
void MarkFrameChanged();
/// Turns the current mode's whole frame black and marks it changed; whole
/// pages go back to the kernel rather than being written, so a frame not yet
/// drawn on costs nothing to clear.
void ClearFrame();
/// Called after every successful SetMode (the text layer repaints).
void SetModeChangeListener(std::function<void()> Listener);

struct BltCall {
  EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation;
  UINTN SourceX, SourceY, DestinationX, DestinationY, Width, Height, Delta;
  EFI_STATUS Status;
};
/// The last Blt calls (at most 65536), oldest first.
const std::vector<BltCall> &BltLog();
void ClearBltLog();

/// The 128-byte EDID block the device reports (empty without EDID).
const std::vector<uint8_t> &EdidBlock();
/// Builds an EDID 1.4 base block whose first detailed timing is Width x Height.
std::vector<uint8_t> BuildEdid(uint32_t Width, uint32_t Height);

// ---- PNG -------------------------------------------------------------------------

/// Writes 0x00RRGGBB pixels as an 8-bit RGB PNG.
bool WritePng(const std::string &Path, const uint32_t *Pixels, uint32_t Width, uint32_t Height,
              std::string *Error);
/// Reads a PNG of any colour type into 0x00RRGGBB pixels (alpha dropped).
bool ReadPng(const std::string &Path, std::vector<uint32_t> *Pixels, uint32_t *Width,
             uint32_t *Height, std::string *Error);
/// The current frame as a PNG.
bool SaveScreenshot(const std::string &Path, std::string *Error);

// ---- window -----------------------------------------------------------------------

/// True when DISPLAY or WAYLAND_DISPLAY is set and SDL can open its video
/// subsystem.
bool WindowAvailable();
/// Opens the window (once per process; it stays across boots).
bool OpenWindow(std::string *Error);
void CloseWindow();
bool WindowOpen();
/// Pumps the host events into the keyboard and pointer and shows the frame,
/// at most about 60 times a second. Closing the window ends the boot (Halted).
void WindowPoll();
/// Host cursor visibility over the window (the pointer protocol's cursor).
void WindowShowCursor(bool Visible);

} // namespace sim
