/** @file
  The POST screen: the boot logo with the OEM badges and the enter-setup
  prompt, the large logo on 4K screens, the POST text view with its small
  logo, the progress bar, the video mode choice, and the boot graphics
  resource table (BGRT) that tells the OS where the logo was drawn.

  All drawing goes through gGop with Blt on 32-bit BGRA pixels. While
  gDirtyRectMode is not 0 every blt grows gDirtyRect, the area that
  GfxCaptureBmp turns into the BGRT's image.
**/
#pragma once

#include "platform/uefi/Protocol/AcpiTable.h"
#include "platform/uefi/Protocol/GraphicsOutput.h"
#include "platform/uefi/Uefi.h"

// Placements (the OEM badging display attributes); above 8 counts as custom.
#define POST_PLACE_LEFT_TOP 0
#define POST_PLACE_CENTER_TOP 1
#define POST_PLACE_RIGHT_TOP 2
#define POST_PLACE_CENTER_RIGHT 3
#define POST_PLACE_RIGHT_BOTTOM 4
#define POST_PLACE_CENTER_BOTTOM 5
#define POST_PLACE_LEFT_BOTTOM 6
#define POST_PLACE_CENTER_LEFT 7
#define POST_PLACE_CENTER 8
#define POST_PLACE_CUSTOM 9

/// A screen this wide or this high is a large (UHD) screen with a logo of its own.
#define UHD_WIDTH 3840
#define UHD_HEIGHT 2160

/// Pixels of a text cell of the POST text view.
#define POST_CELL_WIDTH 8
#define POST_CELL_HEIGHT 19

/// The smallest capture buffer: the OS may keep the image, so it gets room.
#define POST_CAPTURE_MIN_BYTES (4u * 1024 * 1024)

/// Byte of the engine settings variable that selects quiet boot, and its value.
#define POST_QUIET_BOOT_BYTE 80
#define POST_QUIET_BOOT_LOGO 2
/// Size of the engine settings variable (PASSWORD_VARIABLE).
#define POST_ENGINE_SETTINGS_SIZE 81
/// Byte of SIBoardItemControl that enables the enter-setup prompt; its size.
#define POST_PROMPT_ENABLE_BYTE 7
#define POST_BOARD_ITEM_CONTROL_SIZE 29

/// The BGRT's fixed header fields.
#define POST_BGRT_OEM_REVISION 0x01072009u
#define POST_BGRT_CREATOR_REVISION 0x00010013u

extern EFI_GUID gOrnDefaultLogoFileGuid;
extern EFI_GUID gOrnTextLogoFileGuid;
extern EFI_GUID gVelkUhdLogoFileGuid;
extern EFI_GUID gOrnBoardItemControlGuid;
/// "Please press DEL or F2 to enter UEFI BIOS setting".
extern const CHAR16 gPostSetupPrompt[];

/// Quiet boot (engine settings byte 80 = 2) at logo time: the logo is scaled,
/// the BGRT is published and GfxDrawImage changes no mode.
extern BOOLEAN gQuietBootMode;
/// 0 off; 1 the next blt starts a new gDirtyRect; every blt then raises it by one.
extern UINT8 gDirtyRectMode;

/// The union of the rectangles drawn while gDirtyRectMode was on.
typedef struct {
  UINTN Left;
  UINTN Top;
  UINTN Right;
  UINTN Bottom;
} POST_RECT;

extern POST_RECT gDirtyRect;
/// The resolution at which POST drew (read by the option launcher).
extern UINTN gPostScreenWidth;
extern UINTN gPostScreenHeight;

/// Switches the console control to the graphics or the text screen (nothing without one).
VOID GfxSetConsoleScreen(IN BOOLEAN Graphics);

/**
  The current mode's resolution of gGop.

  @retval EFI_SUCCESS            Width and Height are set.
  @retval EFI_UNSUPPORTED        No gGop (or it has no mode information).
  @retval EFI_INVALID_PARAMETER  An output is NULL.
**/
EFI_STATUS GfxGetResolution(OUT UINTN *Width, OUT UINTN *Height);

/**
  Sets the mode of gGop whose |width - Width| + |height - Height| is smallest;
  among equal distances the last mode wins; mode 0 when no mode could be queried.

  @retval EFI_UNSUPPORTED  No gGop.
  @return SetMode's status.
**/
EFI_STATUS GfxSetNearestMode(IN UINTN Width, IN UINTN Height);

/// How much larger than the largest mode, each way, a POST image may be.
#define GFX_IMAGE_SCALE_ALLOWANCE 2

/**
  The most pixels a POST image may have to be decoded at all: the largest
  mode of gGop, GFX_IMAGE_SCALE_ALLOWANCE times as wide and as high (the
  current resolution when no mode can be queried).

  @return The pixel count; 0 without gGop (nothing can be drawn).
**/
UINT64 GfxImagePixelLimit(VOID);

/**
  Copies the whole screen into a new pool buffer (only while gLogoShown).

  @return The buffer (the caller gives it to GfxRestoreScreen), or NULL.
**/
EFI_GRAPHICS_OUTPUT_BLT_PIXEL *GfxSaveScreen(OUT UINTN *Width, OUT UINTN *Height);

/**
  Writes a GfxSaveScreen buffer back (in graphics mode, after a mode change
  when the size differs) and frees it; when the logo is gone meanwhile the
  POST text view is shown instead.
**/
VOID GfxRestoreScreen(IN EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer OPTIONAL, IN UINTN Width,
                      IN UINTN Height);

/// Video fill of a rectangle, only while gLogoShown; clipped by the Blt itself.
VOID GfxFillRect(IN UINTN X, IN UINTN Y, IN UINTN Width, IN UINTN Height,
                 IN EFI_GRAPHICS_OUTPUT_BLT_PIXEL Colour);

/**
  Places a blt image by its placement code (X and Y are offsets from the
  named edge), clips it to the screen, draws it and, while gDirtyRectMode is
  on, grows gDirtyRect.

  @param RowPixels  Pixels per source row.

  @retval EFI_SUCCESS            Drawn (or nothing of it was on the screen).
  @retval EFI_UNSUPPORTED        No gGop.
  @retval EFI_INVALID_PARAMETER  Pixels is NULL.
  @return Blt's failure.
**/
EFI_STATUS GfxDrawBlt(IN EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels, IN UINTN Placement, IN UINTN Width,
                      IN UINTN Height, IN INTN X, IN INTN Y, IN UINTN RowPixels);

/**
  Decodes a BMP or JPEG and draws it: during quiet boot the first image of a
  new dirty rectangle (the logo) is scaled to touch 40 % of the screen; an
  image that does not fit gets a mode change when that is allowed, else it is
  not drawn at all.

  @param[out] ImageWidth   The decoded width (optional).
  @param[out] ImageHeight  The decoded height (optional).

  @retval EFI_SUCCESS      Drawn, or too large to draw.
  @retval EFI_UNSUPPORTED  No gGop, neither BMP nor JPEG, or more pixels than
                           GfxImagePixelLimit (refused before anything is allocated).
  @return The decoder's failure.
**/
EFI_STATUS GfxDrawImage(IN const VOID *Image, IN UINTN ImageSize, IN UINTN Placement, IN INTN X,
                        IN INTN Y, IN BOOLEAN AllowModeChange, OUT UINTN *ImageWidth OPTIONAL,
                        OUT UINTN *ImageHeight OPTIONAL);

/// Bilinear scale in 8.8 fixed point; blue, green and red only. A height of 0 does nothing.
VOID GfxScaleBitmap(IN const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Source, IN UINTN SourceWidth,
                    IN UINTN SourceHeight, OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination,
                    IN UINTN Width, IN UINTN Height);

/// Advances gProgressBar by one step and draws it (nothing when not drawable or full).
VOID GfxDrawProgressBar(VOID);

/**
  Add (Add TRUE) a rectangle to gDirtyRect, or read it (Add FALSE: X, Y,
  Width and Height are set from it).
**/
VOID GfxUnionDirtyRect(IN OUT UINTN *X, IN OUT UINTN *Y, IN OUT UINTN *Width, IN OUT UINTN *Height,
                       IN BOOLEAN Add);

/**
  The area of gDirtyRect as a 24-bit bottom-up BMP in a zeroed pool buffer
  of at least POST_CAPTURE_MIN_BYTES.

  @return The buffer, or NULL (no gGop, an empty rectangle, no memory or a
          failed read of the screen).
**/
VOID *GfxCaptureBmp(VOID);

/// Switches from the logo to the POST text view with its small logo.
VOID GfxShowPostScreen(VOID);

/**
  Chooses the video mode for the logo from the display's EDID: its native
  mode, else one of the same aspect ratio, else 1024 x 768 (rows of the
  before-boot hooks too).

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS EFIAPI PostSetQuietBootMode(VOID);

/**
  Draws the POST logo screen (the default and first row of
  HOOK_SHOW_POST_LOGO): the board's logo, the OEM badges, the BGRT and the
  enter-setup prompt.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS EFIAPI PostDrawLogoScreen(VOID);

/**
  Row of HOOK_SHOW_POST_LOGO: the large logo, only on screens of 3840 x 2160 and more.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS EFIAPI PostDrawUhdLogo(VOID);

/// Decides whether the large-screen image read (Image, Size bytes) is drawn; it may change it.
typedef BOOLEAN (*POST_UHD_IMAGE_CHECK)(UINT8 *Image, UINTN Size);

/**
  On a screen at least UHD_WIDTH wide or UHD_HEIGHT high, reads the raw
  section of the large-screen logo file from the firmware volumes and, when
  Check (optional) accepts it, draws it at placement 5 with the dirty
  rectangle marked while it runs. The buffer is freed unless the drawing
  keeps it (LogoPlacementOverride). A smaller screen, no resolution, a
  missing file or a refused image draw nothing.
**/
VOID PostDrawUhdImage(POST_UHD_IMAGE_CHECK Check);

/**
  Builds a BGRT for Image at (X, Y).

  @param[out] Table  A new pool copy of the 56-byte table.
  @param[out] Size   56.

  @retval EFI_SUCCESS            Built.
  @retval EFI_INVALID_PARAMETER  Table or Size is NULL.
  @retval EFI_OUT_OF_RESOURCES   No memory.
**/
EFI_STATUS BgrtBuild(OUT EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE **Table, OUT UINTN *Size,
                     IN VOID *Image, IN UINTN X, IN UINTN Y, IN BOOLEAN Displayed);

/**
  Builds the BGRT and installs it through the ACPI table protocol; on
  success gBgrtTable and gBgrtTableKey take it and the table owns Image.

  @retval EFI_SUCCESS  Installed.
  @return The protocol's locate or install failure, or BgrtBuild's (nothing kept).
**/
EFI_STATUS BgrtInstall(IN VOID *Image, IN UINTN X, IN UINTN Y, IN BOOLEAN Displayed);

/// Marks the installed BGRT's logo as no longer displayed (once: a second call changes nothing).
VOID BgrtUpdateStatus(VOID);

/// Uninstalls the BGRT; on success frees its image and the table.
VOID BgrtRemove(VOID);
