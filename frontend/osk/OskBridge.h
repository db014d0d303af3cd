/** @file
  The on-screen keyboard bridge. Another driver offers the keyboard through
  OSK_WINDOW_PROTOCOL; the bridge gives it a substitute Graphics Output whose
  Blt lands in the desktop's embedded window (gOskWindow), and a substitute
  pointer device that reports the pointer only while it is over the
  keyboard's window. Edit boxes show and hide the keyboard through the
  operations below; the page switch hides it for popup pages.

  Without the keyboard driver every operation does nothing: OskBind answers
  EFI_NOT_FOUND and the edit boxes carry on without a keyboard.
**/
#pragma once

#include "frontend/nodes/LayoutNode.h"
#include "gui/controls/EmbeddedWindow.h"
#include "platform/uefi/Protocol/GraphicsOutput.h"
#include "platform/uefi/Protocol/Pointer.h"

/**
  Binds the keyboard once (its substitute pointer, graphics output and start)
  and makes the embedded window under the desktop's page layer once.

  @retval EFI_SUCCESS    The keyboard and its window are ready.
  @retval EFI_NOT_FOUND  No window could be made (the keyboard was let go
                         again), or no keyboard is installed.
  @return LocateProtocol's other failures.
**/
EFI_STATUS OskBind(VOID);

/**
  Toggles the keyboard: binds it, then shows it when its window is hidden
  (gOskVisible becomes 1) or hides it when shown (gOskVisible becomes 0).
  Nothing happens when it cannot be bound.
**/
VOID OskShow(VOID);

/// Shows the bound keyboard's window and puts the embedded window where it is.
VOID OskRedraw(VOID);

/// Hides the keyboard when an edit box showed it, then asks for layout 0; nothing
/// while a popup page keeps it away (gOskSuspended).
VOID OskHide(VOID);

/// TRUE while the bound keyboard reports its window shown.
BOOLEAN OskWindowShown(VOID);

/**
  The page after the popups that kept the keyboard away is shown: the
  keyboard comes back when the user had it up, or when an edit box of Page
  has the focus again; one whose edit box did not get the focus back stays
  hidden and lets its layout go, as the edit box's leaving would have done.
  gOskVisible becomes ShownByUser and gOskSuspended is cleared.
**/
VOID OskBackFromPopup(IN CONST LayoutNode *Page, IN UINT8 ShownByUser);

/**
  Whether the screen point (X, Y) lies strictly inside the shown keyboard
  window (a point on its edge does not) while the embedded window is
  enabled. The keyboard gets the substitute pointer while it does, and none
  otherwise.

  @retval TRUE   The point is the keyboard's.
  @retval FALSE  It is not (or no keyboard is shown).
**/
BOOLEAN OskHitTest(IN INT32 X, IN INT32 Y);

/**
  Setup's end: hides and releases the bound keyboard, detaches the substitute
  graphics output from it and forgets it and its picture.
**/
VOID OskRelease(VOID);

/**
  The substitute pointer's state: the real device's, passed on only while
  the pointer lies strictly inside the shown window.

  @retval EFI_SUCCESS      The state (screen coordinates), or nothing while no keyboard is bound.
  @retval EFI_UNSUPPORTED  The keyboard's window is hidden.
  @retval EFI_NOT_READY    The pointer is outside the window: zeros.
  @return The real device's failure.
**/
EFI_STATUS EFIAPI OskGetPointerState(IN POINTER_DEVICE_PROTOCOL *This, OUT INT32 *X, OUT INT32 *Y,
                                     OUT INT32 *Buttons);

/**
  The substitute pointer's position record, under the rules of OskGetPointerState.

  @retval EFI_SUCCESS      The position, or nothing while no keyboard is bound.
  @retval EFI_UNSUPPORTED  The keyboard's window is hidden.
  @retval EFI_NOT_READY    The pointer is outside the window: zeros.
  @return The real device's failure.
**/
EFI_STATUS EFIAPI OskGetPointerPosition(IN POINTER_DEVICE_PROTOCOL *This,
                                        OUT ORN_POINTER_POSITION *Position);

/**
  The substitute graphics output's QueryMode: the real one's.

  @retval EFI_NOT_READY  Setup has no Graphics Output.
  @return The real QueryMode's status.
**/
EFI_STATUS EFIAPI OskQueryMode(IN EFI_GRAPHICS_OUTPUT_PROTOCOL *This, IN UINT32 ModeNumber,
                               OUT UINTN *SizeOfInfo,
                               OUT EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info);

/**
  The substitute graphics output's SetMode: the real one's.

  @retval EFI_NOT_READY  Setup has no Graphics Output.
  @return The real SetMode's status.
**/
EFI_STATUS EFIAPI OskSetMode(IN EFI_GRAPHICS_OUTPUT_PROTOCOL *This, IN UINT32 ModeNumber);

/**
  The substitute graphics output's Blt, in screen coordinates over the
  keyboard's window. Video to buffer copies the window's pixels out; buffer
  to video copies a block in (the whole window replaces the picture, a
  smaller block keeps the rest of it); a NULL buffer to video hides the
  window. Delta is the byte width of a row of BltBuffer (0: Width pixels).
  Fill and video-to-video do nothing.

  @retval EFI_SUCCESS            Done.
  @retval EFI_NOT_FOUND          There is no embedded window with a surface,
                                 or no keyboard is bound.
  @retval EFI_INVALID_PARAMETER  The block reaches outside the window, is empty, or
                                 Delta is narrower than a row of Width pixels; or a
                                 video-to-buffer copy without a buffer.
  @retval EFI_BAD_BUFFER_SIZE    The keyboard reports a window size beyond the screen.
  @retval EFI_OUT_OF_RESOURCES   No pool for the picture.
**/
EFI_STATUS EFIAPI OskBlt(IN EFI_GRAPHICS_OUTPUT_PROTOCOL *This,
                         IN OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer OPTIONAL,
                         IN EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, IN UINTN SourceX,
                         IN UINTN SourceY, IN UINTN DestinationX, IN UINTN DestinationY,
                         IN UINTN Width, IN UINTN Height, IN UINTN Delta OPTIONAL);
